/*
 * Keeps the list of live windows and makes a window the main supervisor when it is constructed or
 * activated. Destruction announces the window while it is still listed and its engines still point
 * to it, then detaches them and leaves the list.
 */
#include "PexaWindow.h"

#include "PexaEngine.h"

std::list<PexaWindow*> PexaWindow::window_list;

PexaWindow::PexaWindow(PexaSupervisor* parent) : PexaSupervisor(parent) {
  // The iterator stays valid while other windows come and go, so the destructor erases without a
  // search.
  position_in_list = window_list.insert(window_list.end(), this);
  main_supervisor = this;
}

PexaWindow::~PexaWindow() {
  broadcast_message(kPexaMsgWindowDeleted, this);
  for (PexaEngine* engine : engines) engine->window = nullptr;
  window_list.erase(position_in_list);
}

void PexaWindow::listen_to_message(long message, void* param) { PexaSupervisor::listen_to_message(message, param); }

bool PexaWindow::update_message_state(long command, bool& enabled, bool& checked) {
  return PexaSupervisor::update_message_state(command, enabled, checked);
}

void PexaWindow::bounds_changed() { broadcast_message(kPexaMsgWindowBoundsChanged, nullptr); }

void PexaWindow::activated() { main_supervisor = this; }

void PexaWindow::set_backcolor(uint16_t red, uint16_t green, uint16_t blue) {
  back_red = red;
  back_green = green;
  back_blue = blue;
}

PexaWindow* PexaWindow::find_active() {
  for (PexaWindow* window : window_list)
    if (window->is_active()) return window;
  return nullptr;
}
