#pragma once

#include <cstdint>

class PexaWindow;

// Event kinds the engine reads: mouse button down and up, and the window events the
// application object hands to the window.
enum : int32_t {
  pxevt_MouseDown = 1,
  pxevt_MouseUp = 2,
  pxevt_WindowRefresh = 7,
  pxevt_WindowClose = 8,
  pxevt_WindowActivated = 9,
  pxevt_WindowDeactivated = 10,
};

// An input event record of the engine's own event loop (message -101): its kind, the mouse
// point in window pixels (x, y), and the window it concerns, if any.
struct PexaEvent {
  int32_t kind = 0;
  int32_t x = 0;
  int32_t y = 0;
  PexaWindow* window = nullptr;
};
