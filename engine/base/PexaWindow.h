#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "PexaBroadcaster.h"
#include "PexaSupervisor.h"

class PexaEngine;
class PexaRenderer;
class PexaRenderTarget;
class PexaVideoEngine;
struct PexaMenuItem;

// Messages a window broadcasts: being destroyed (parameter the window), its render targets
// changed (the window), its bounds changed (null).
constexpr long kPexaMsgWindowDeleted = -507;
constexpr long kPexaMsgWindowTargetsChanged = -508;
constexpr long kPexaMsgWindowBoundsChanged = -509;

// Window styles.
enum : int32_t {
  pxwin_Bare = 0,
  pxwin_FullScreen = 1,
  pxwin_Single = 2,
};

// One video engine a window is linked to, with the renderer selected on it and the render
// target drawing into the window (owned by the link).
struct PexaWin2Engine {
  PexaVideoEngine* engine = nullptr;
  PexaRenderer* renderer = nullptr;
  PexaRenderTarget* target = nullptr;
};

// The engine's own window: the supervisor of what is drawn in it, the engines attached to it,
// its place on the screen, its title, visibility and back colour, and the process-wide list of
// windows. Every new window and every window that becomes active is the main supervisor. The
// bare window does nothing on the screen; the platform layer's windows (document windows and
// full-screen windows) realise it and link it to video engines. No engine window is opened by
// the player.
class PexaWindow : public PexaListener, public PexaSupervisor, public PexaBroadcaster {
public:
  // Joins `window_list` under the supervisor and becomes the main supervisor.
  explicit PexaWindow(PexaSupervisor* parent = nullptr);
  PexaWindow(const PexaWindow&) = delete;
  PexaWindow& operator=(const PexaWindow&) = delete;
  // Broadcasts -507 and leaves `window_list`; engines still attached forget the window (they
  // belong to whoever made them, unless a platform window destroys its dependencies first).
  ~PexaWindow() override;

  // Everything goes up the supervisor chain.
  void listen_to_message(long message, void* param) override;
  bool update_message_state(long command, bool& enabled, bool& checked) override;

  virtual int32_t get_style() { return pxwin_Bare; }
  // Asks for the window to be deleted by the auto-close periodical.
  virtual void close() { close_requested = true; }
  // A menu array ending with an item of kind 5; null for the default menus.
  virtual void set_menu(const PexaMenuItem*) {}
  virtual void place(long, long) {}
  virtual void set_size(long, long) {}
  virtual void set_max_size(long, long) {}
  virtual void set_min_size(long, long) {}
  virtual void get_max_size(long& w, long& h) { w = h = 0; }
  virtual void get_min_size(long& w, long& h) { w = h = 0; }
  // Broadcasts -509.
  virtual void bounds_changed();
  virtual void activate() {}
  virtual bool is_active() { return false; }
  // Becomes the main supervisor.
  virtual void activated();
  virtual void deactivated() {}
  virtual void refresh() {}
  virtual void set_title(const std::string&) {}
  virtual void show() {}
  virtual void hide() {}
  virtual void link_video_engine(PexaVideoEngine*) {}
  virtual void unlink_video_engine(PexaVideoEngine*) {}
  // Red, green and blue, 16 bits each.
  virtual void set_backcolor(uint16_t red, uint16_t green, uint16_t blue);
  virtual void update_renderer(PexaWin2Engine&) {}
  virtual void destroy_dependencies() {}
  virtual void enter_sleep_mode() {}
  virtual void exit_sleep_mode() {}
  virtual void erase_contexts() {}
  virtual void update_contexts() {}

  // What the event manager asks of the platform part: whether the window has menus, the
  // message of a menu item (false when none), the (menu id << 16 | item) of a command key (0
  // for none), refreshing the menu states, and painting the parts of the window no render
  // port covers.
  virtual bool has_menus() { return false; }
  virtual bool menu_to_message(uint16_t, uint16_t, int32_t& message) {
    message = 0;
    return false;
  }
  virtual long menu_key(char) { return 0; }
  virtual void update_menu_states() {}
  virtual void process_update_region() {}

  // The window system's drawable of the window (an X window id); 0 while there is none.
  virtual uintptr_t get_drawable() { return 0; }

  // The first window of the list whose `is_active` answers true; null when none.
  static PexaWindow* find_active();

  // Every live window in construction order.
  static std::list<PexaWindow*> window_list;

  // Every engine made for the window (engines append and remove themselves).
  std::list<PexaEngine*> engines;
  // One link per linked video engine, in link order.
  std::list<PexaWin2Engine> links;
  // Position of the top left corner of the content on the screen (y down) and size, in pixels.
  int16_t x = 0;
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
  std::string title = "PXT Output";
  bool close_requested = false;
  bool visible = true;
  uint16_t back_red = 0;
  uint16_t back_green = 0;
  uint16_t back_blue = 0;

private:
  std::list<PexaWindow*>::iterator position_in_list;
};
