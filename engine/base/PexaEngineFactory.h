#pragma once

#include <functional>
#include <vector>

#include "PexaEngine.h"

class PexaWindow;

// Makes the platform engines. Each list of available engine ids (video, sound, input) holds the
// single id 1. Ids 1 and 6 ask for the platform engine of that kind; any other id gives null.
// The platform engines belong to higher layers, which install their makers here; without a maker
// the factory gives null for every id.
class PexaEngineFactory {
public:
  using Maker = std::function<PexaEngine*(pxt_EngineID, PexaWindow*)>;

  virtual ~PexaEngineFactory() = default;

  // The singleton, created on first use and deleted at process exit.
  static PexaEngineFactory* get_factory();

  // 0 unless the id is 1, 4 or 6; otherwise 3 (a display manager that reports its attributes).
  virtual long get_video_engine_attr(pxt_EngineID id);
  // 7 for ids 1 and 6, else 0.
  virtual long get_sound_engine_attr(pxt_EngineID id);
  virtual long get_input_engine_attr(pxt_EngineID id);
  virtual PexaEngine* create_video_engine(pxt_EngineID id, PexaWindow* window);
  virtual PexaEngine* create_sound_engine(pxt_EngineID id, PexaWindow* window);
  virtual PexaEngine* create_input_engine(pxt_EngineID id, PexaWindow* window);

  std::vector<pxt_EngineID> video_engines{1};
  std::vector<pxt_EngineID> sound_engines{1};
  std::vector<pxt_EngineID> input_engines{1};

  Maker video_maker;
  Maker sound_maker;
  Maker input_maker;

private:
  static PexaEngine* make(const Maker& maker, pxt_EngineID id, PexaWindow* window);
};
