// The pixel filters' entries in the player's service table: the chains' and
// the filtered canvases' lists and the filter catalogue at launch and
// termination, the filtered canvases' pass on the pixel-filter thread, the
// maker of the filtered canvases the representations create and of the GPU
// player canvases they draw GPU-filtered frames into, and the pbuffer pool's
// upkeep and cleanup on the render thread. The program
// installs them before the host launches; tests that run a whole host
// install the same.
#pragma once

struct Ky3PlayerFilterServices {
    static void install();
};
