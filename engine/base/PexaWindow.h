#pragma once

#include <cstdint>
#include <list>

class PexaEngine;

// The engine's own window, reduced to what engines, the application object and the render
// pipeline need of it: the engines attached to it, its place on the screen, the window calls
// of the application's window events and the native drawable a GL context attaches to. The
// platform layer subclasses it; no engine window is opened by the player.
class PexaWindow {
public:
  PexaWindow() = default;
  PexaWindow(const PexaWindow&) = delete;
  PexaWindow& operator=(const PexaWindow&) = delete;
  // Engines still attached forget the window.
  virtual ~PexaWindow();

  // Window events 7 to 10 of the application object.
  virtual void refresh() {}
  virtual void close() {}
  virtual void activated() {}
  virtual void deactivated() {}

  // The window system's drawable of the window (an X window id); 0 while there is none.
  virtual uintptr_t get_drawable() { return 0; }

  std::list<PexaEngine*> engines;
  // Position of the top left corner on the screen (y down) and size, in pixels.
  int16_t x = 0;
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
};
