#include "PexaWindow.h"

#include "PexaEngine.h"

PexaWindow::~PexaWindow() {
  for (PexaEngine* engine : engines) engine->window = nullptr;
}
