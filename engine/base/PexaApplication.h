#pragma once

#include <cstdint>
#include <functional>

#include "PexaSupervisor.h"

class PexaEventManager;
class PexaRetarget;

// Hints for the platform half of the application object.
using pxt_InitAppHints = uint32_t;

// The engine's application object for a stand-alone program: the root supervisor that owns the
// event loop and receives the application-level messages. The platform half (retarget id 1) and
// the platform event loop come from the engine's platform layer through the two makers below;
// the player runs on its own application shell and creates no application object.
class PexaApplication : public PexaSupervisor {
public:
  // A supervisor without parent: creates the event manager; with `with_platform`, runs
  // `init_retarget` with the hints; then becomes `PexaSupervisor::main_supervisor`.
  PexaApplication(pxt_InitAppHints hints, bool with_platform);
  // Deletes the event manager, then the platform half.
  ~PexaApplication() override;

  // -100 sets `quit`. -101 with an event record whose window is set: kinds 7 to 10 call the
  // window's refresh, close, activated and deactivated; other kinds are ignored. The rest goes
  // to the supervisor base.
  void listen_to_message(long message, void* param) override;
  // -100 is enabled (true); the rest as the supervisor base answers.
  bool update_message_state(long command, bool& enabled, bool& checked) override;
  // Runs passes of the periodicals until `quit` is set; the pass that sets it is finished.
  virtual void start();
  // Makes the platform half with the retarget maker (none without a maker).
  virtual void init_retarget(pxt_InitAppHints hints);

  bool quit = false;
  PexaRetarget* retarget = nullptr;
  PexaEventManager* event_manager = nullptr;

  // Installed by the platform layer: the platform half of an application, and its event loop
  // (a plain PexaEventManager without a maker).
  static std::function<PexaRetarget*(pxt_InitAppHints)> retarget_maker;
  static std::function<PexaEventManager*()> event_manager_maker;
};
