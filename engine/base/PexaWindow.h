#pragma once

#include <list>

class PexaEngine;

// The engine's own window, reduced to what engines need of it: the list of engines attached to it.
// No engine window is opened in this system.
class PexaWindow {
public:
  PexaWindow() = default;
  PexaWindow(const PexaWindow&) = delete;
  PexaWindow& operator=(const PexaWindow&) = delete;
  // Engines still attached forget the window.
  virtual ~PexaWindow();

  std::list<PexaEngine*> engines;
};
