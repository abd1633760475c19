// The displays of full-screen panels: the list of screens, capturing one for
// a panel, its bounds, and its display modes.
//
// Capturing is the program's own bookkeeping (one full-screen panel per
// display at a time, across every Ky3DirectDisplay); the panel then covers
// the display with a frameless window of its own. Display modes go through
// an installed VexaloDisplayModes (XRandR unless a test installs another).
// Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "PexaRect.h"

class QScreen;
class VexaloDisplayModes;

// One display mode.
struct Ky3DirectDisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 0;
    int32_t refreshRate = 0;
    uint64_t id = 0;  // the system's name of the mode; 0 for none
};

class Ky3DirectDisplay
{
public:
    Ky3DirectDisplay() = default;
    ~Ky3DirectDisplay() = default;
    Ky3DirectDisplay(const Ky3DirectDisplay&) = delete;
    Ky3DirectDisplay& operator=(const Ky3DirectDisplay&) = delete;

    // Reads the active displays (the screens, in the order the application
    // lists them); their number, 0 when there is none.
    uint32_t Init();
    // False for an index not below the count or a display already captured;
    // otherwise the display is captured.
    bool Capture(int index);
    // False for an index not below the count or a display not captured;
    // otherwise the display is released.
    bool Release(int index);
    // Switches to the best mode for the size, depth and refresh rate (the
    // same size, then the nearest refresh rate; a size offered by no mode
    // takes the nearest size); false for an index not below the count or
    // when the switch failed.
    bool SetDisplayMode(int index, float width, float height, int bitsPerPixel, double refreshRate);
    // Switches back to a mode read with getCurrentMode.
    bool RestoreDisplayMode(int index, const Ky3DirectDisplayMode& mode);
    // Bounds (x, y, width, height) in global display coordinates, y downwards
    // from the top left of the main display; all 0 for an index not below
    // the count.
    void GetDisplayBounds(int index, float& x, float& y, float& width, float& height);
    // Empties modes, then appends every mode of the display in the system's
    // order.
    void findDisplayModes(int index, std::vector<Ky3DirectDisplayMode>& modes);
    // The current mode's refresh rate; 0 for an index not below the count.
    int32_t getCurrentHZ(int index);
    bool getCurrentMode(int index, Ky3DirectDisplayMode& mode);

    // The screen of a display, or none.
    QScreen* screen(int index) const;
    uint32_t count() const { return static_cast<uint32_t>(displays.size()); }

    // Installs the display-mode system (null: XRandR again).
    static void setModeSystem(std::unique_ptr<VexaloDisplayModes> modes);
    // Whether a display id is captured by some panel now.
    static bool isCaptured(uint32_t displayID);

private:
    bool valid(int index) const { return index >= 0 && static_cast<size_t>(index) < displays.size(); }

    std::vector<uint32_t> displays;  // display ids, in screen order
};
