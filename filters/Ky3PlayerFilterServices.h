// The pixel filters' entries in the player's service table: the chains' list
// and the filter catalogue at launch and termination. The program installs
// them before the host launches; tests that run a whole host install the same.
#pragma once

struct Ky3PlayerFilterServices {
    static void install();
};
