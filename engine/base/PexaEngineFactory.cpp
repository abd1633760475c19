/*
 * Creates engines through makers installed on one shared factory. The three create methods differ
 * in the maker they pass to `make`, which tests the id and the maker before calling it.
 */
#include "PexaEngineFactory.h"

#include <memory>
#include <mutex>

namespace {

// Id 4 reports video attributes (3) yet fails this test, so asking for a video engine with it
// gives null.
bool is_platform_id(pxt_EngineID id) { return id == 1 || id == 6; }

// Deletes the factory at process exit.
struct PexaEngineFactoryAutoDtor {
  std::unique_ptr<PexaEngineFactory> factory;
};

PexaEngineFactoryAutoDtor& auto_dtor() {
  static PexaEngineFactoryAutoDtor holder;
  return holder;
}

}  // namespace

PexaEngineFactory* PexaEngineFactory::get_factory() {
  PexaEngineFactoryAutoDtor& holder = auto_dtor();
  static std::once_flag created;
  // Runs once even when several threads ask first; a second creation would replace the factory and
  // lose the makers installed on it.
  std::call_once(created, [&] { holder.factory = std::make_unique<PexaEngineFactory>(); });
  return holder.factory.get();
}

long PexaEngineFactory::get_video_engine_attr(pxt_EngineID id) { return id == 1 || id == 4 || id == 6 ? 3 : 0; }

long PexaEngineFactory::get_sound_engine_attr(pxt_EngineID id) { return is_platform_id(id) ? 7 : 0; }

long PexaEngineFactory::get_input_engine_attr(pxt_EngineID) { return 0; }

PexaEngine* PexaEngineFactory::make(const Maker& maker, pxt_EngineID id, PexaWindow* window) {
  // Calling an empty std::function throws, so a missing maker has to be caught first.
  if (!is_platform_id(id) || !maker) return nullptr;
  return maker(id, window);
}

PexaEngine* PexaEngineFactory::create_video_engine(pxt_EngineID id, PexaWindow* window) {
  return make(video_maker, id, window);
}

PexaEngine* PexaEngineFactory::create_sound_engine(pxt_EngineID id, PexaWindow* window) {
  return make(sound_maker, id, window);
}

PexaEngine* PexaEngineFactory::create_input_engine(pxt_EngineID id, PexaWindow* window) {
  return make(input_maker, id, window);
}
