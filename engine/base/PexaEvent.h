#pragma once

#include <cstdint>

class PexaWindow;

// Event kinds: 0 none, mouse button down and up, key down and up, and the window events the
// application object hands to the window.
enum : int32_t {
  pxevt_None = 0,
  pxevt_MouseDown = 1,
  pxevt_MouseUp = 2,
  pxevt_KeyDown = 5,
  pxevt_KeyUp = 6,
  pxevt_WindowRefresh = 7,
  pxevt_WindowClose = 8,
  pxevt_WindowActivated = 9,
  pxevt_WindowDeactivated = 10,
};

// Modifier bits of an event.
enum : uint16_t {
  pxmod_Shift = 1,
  pxmod_Command = 2,
  pxmod_Control = 4,
  pxmod_Alt = 8,
};

// Keys without a character of their own, as the engine names them.
enum pxt_SpecialKey : int32_t {
  pxkey_None = 0,
  pxkey_Escape = 1,
  pxkey_Backspace = 2,
  pxkey_Return = 3,
  pxkey_Delete = 4,
  pxkey_Enter = 5,
  pxkey_LeftArrow = 6,
  pxkey_RightArrow = 7,
  pxkey_TopArrow = 8,
  pxkey_BottomArrow = 9,
  pxkey_Tab = 10,
  pxkey_F1 = 11,  // F1 to F15 are 11 to 25
  pxkey_F15 = 25,
  pxkey_Keypad0 = 26,  // keypad 0 to 9 are 26 to 35
  pxkey_KeypadDot = 36,
};

// An input event record of the engine's own event loop (message -101). A new record is all zero.
struct PexaEvent {
  int32_t kind = 0;
  uint16_t modifiers = 0;
  int32_t special_key = 0;
  char char_code = 0;
  // Mouse position on the screen, and the same minus the window's left and top.
  int32_t x = 0;
  int32_t y = 0;
  int32_t window_x = 0;
  int32_t window_y = 0;
  PexaWindow* window = nullptr;
};
