// Capability tests of the system the player runs on. The system and movie
// toolbox tests answer as a current system does (every version test true but
// the one for exactly the old 7.1.5 toolbox); the processor test counts the
// processors online.
//
// corevideoEnabled chooses the display-link path of the frame tick (else the
// timed render loop): forced when Shift was held at launch (forceCoreImage),
// otherwise taken with more than one processor online.
#pragma once

#include <atomic>

class Ky3SysVersion {
public:
    static bool tigerOrHigher();
    static bool leopardOrHigher();
    static bool qt7OrHigher();
    static bool qt713Higher();
    static bool qt715();
    // More than one processor online when first asked; the answer is kept.
    static bool cpug5orhigher();
    static bool corevideoEnabled();
    static bool coreimageFilter();

    // Set by the player host when Shift is held at launch.
    static std::atomic<bool> forceCoreImage;
    // The initial choice of the display-link path, stored by the front end
    // before launching finishes (from tigerOrHigher); the host's own choice
    // above does not read it.
    static std::atomic<bool> corevideoInitialSwitch;

    // For tests and benchmarks that run one path on any machine: 1 the
    // display-link path, 0 the timed render loop, -1 (at start) the rule
    // above.
    static void overrideCorevideo(int path);
};
