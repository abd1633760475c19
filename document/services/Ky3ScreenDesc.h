// What scripts and the document runtime learn of the screens and the pointer:
// one screen's description, one display mode, and the system cursors that
// scripts name by keyword. The modifier keys use the bits of
// Ky3PurePlayEvent.h (ky3_ModifierShift and the others).
#pragma once

#include <cstdint>

// One screen as scripts see it. Frames are in global screen points, y
// upwards, origin at the bottom left of the main screen, whole numbers.
struct Ky3ScreenDesc {
    int index = 0;   // position in the list of screens (0: the main screen)
    float x1 = 0.0f;  // left
    float y1 = 0.0f;  // bottom
    float x2 = 0.0f;  // x1 + width
    float y2 = 0.0f;  // y1 + height
    int depth = 0;    // bits per pixel
    int hz = 0;       // refresh rate of the display at the same position; 0 when unknown
};

// One mode of a display.
struct Ky3DisplayModeDesc {
    int width = 0;
    int height = 0;
    int depth = 0;
    int hz = 0;
};

// The cursors scripts choose by keyword (Ky3PlayerTools::setMouseCursor).
enum class Ky3MouseCursor : int {
    arrow,
    iBeam,
    crossHair,
    closedHand,
    openHand,
    pointingHand,
    resizeLeft,
    resizeRight,
    resizeLeftRight,
    resizeUp,
    resizeDown,
    resizeUpDown,
    custom,  // any other cursor; never set by a keyword
};
