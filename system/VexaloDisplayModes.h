// Display modes of the screens: listing them, reading the current one and
// switching to another, behind an interface so that the output panels can be
// tested with a recording stand-in (a virtual X server offers one mode and
// cannot switch). The system's implementation talks XRandR.
//
// Displays are numbered as the program's screen list numbers them: the X
// screens in order and, on each, its outputs that show something, the
// primary one first.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct VexaloDisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t refreshRate = 0;  // Hz, rounded; 0 when the system does not know it
    uint64_t id = 0;          // the system's own name of the mode
};

// Where a display sits: its X screen, its top left corner on that screen, and whether it is
// its screen's primary output.
struct VexaloDisplayPlace {
    int screen = 0;
    int32_t left = 0;
    int32_t top = 0;
    bool primary = false;
};

class VexaloDisplayModes
{
public:
    virtual ~VexaloDisplayModes() = default;

    // The modes display offers, in the system's order (empty when it has none
    // or does not exist).
    virtual std::vector<VexaloDisplayMode> modes(int display) = 0;
    // The mode display shows now; false when it cannot be read.
    virtual bool currentMode(int display, VexaloDisplayMode& mode) = 0;
    // Switches display to mode (one of its modes); false when that failed.
    virtual bool setMode(int display, const VexaloDisplayMode& mode) = 0;
    // One place per display, in display order (none when the system lists none).
    virtual std::vector<VexaloDisplayPlace> places() { return {}; }

    // XRandR on the X display the program uses (DISPLAY); each call opens
    // and closes a connection of its own. Never null: without the display or
    // the extension it lists nothing and switches nothing.
    static std::unique_ptr<VexaloDisplayModes> createXRandR();
};
