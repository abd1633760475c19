#include "PexaEngine.h"

#include <memory>
#include <utility>
#include <vector>

#include "Ky3EngineThreadLock.h"
#include "PexaEngineDeferredDeletes.h"
#include "PexaWindow.h"

// ---- PexaEngine ----

PexaEngine::PexaEngine(pxt_EngineID id, PexaWindow* owner_window) : engine_id(id), window(owner_window) {
  if (window) position_in_window = window->engines.insert(window->engines.end(), this);
}

PexaEngine::~PexaEngine() {
  broadcast_message(kPexaMsgEngineDeleted, this);
  PexaEngine::delete_all_implementations();
  if (window) window->engines.erase(position_in_window);
}

void PexaEngine::delete_all_implementations() {
  for (;;) {
    PexaEngineImpSlave* slave = nullptr;
    {
      Ky3EngineThreadLocker locked;
      if (slaves.empty()) break;
      slave = slaves.front();
      slave->unlink_locked();
    }
    // Outside the lock: a slave's destructor may release platform resources.
    delete slave;
  }
  if (share_engine) share_engine->delete_all_implementations();
}

// ---- PexaEngineImplementation ----

void PexaEngineImplementation::lock(unsigned short flags) {
  lock_flags = lock_count == 0 ? flags : static_cast<unsigned short>(lock_flags | flags);
  ++lock_count;
}

void PexaEngineImplementation::unlock() {
  --lock_count;
  if (lock_count <= 0) {
    lock_count = 0;
    lock_flags = 0;
  }
}

// ---- PexaEngineImpMaster ----

PexaEngineImpMaster::~PexaEngineImpMaster() { PexaEngineImpMaster::delete_imp_slaves(); }

void PexaEngineImpMaster::unlock() {
  if (lock_count == 1 && (lock_flags & kPexaLockWrite)) update_imp_slaves();
  PexaEngineImplementation::unlock();
}

void PexaEngineImpMaster::update_imp_slaves() {
  Ky3EngineThreadLocker locked;
  for (PexaEngineImpSlave* slave : slaves) slave->master_modified();
}

namespace {

// This thread's deferred deletions: how many PexaEngineDeferredDeletes live, and the slaves they keep
// (made at the first one deferred, let go of as the outermost ends). Trivially destructible, so that a
// thread that used it registers no destructor: such a registration is a C library block that lives as
// long as the thread, which LeakSanitizer (not scanning thread-local storage) calls a leak of every
// thread still running when the process ends.
struct Deferral {
  int depth = 0;
  std::vector<PexaEngineImpSlave*>* doomed = nullptr;
};
thread_local Deferral deferral;

}  // namespace

// Deferred while a PexaEngineDeferredDeletes lives on this thread.
void PexaEngineImpMaster::delete_imp_slaves() {
  std::vector<PexaEngineImpSlave*> doomed;
  {
    Ky3EngineThreadLocker locked;
    doomed.assign(slaves.begin(), slaves.end());
    for (PexaEngineImpSlave* slave : doomed) slave->unlink_locked();
  }
  if (deferral.depth > 0) {
    if (deferral.doomed == nullptr) deferral.doomed = new std::vector<PexaEngineImpSlave*>;
    deferral.doomed->insert(deferral.doomed->end(), doomed.begin(), doomed.end());
    return;
  }
  for (PexaEngineImpSlave* slave : doomed) delete slave;
}

PexaEngineDeferredDeletes::PexaEngineDeferredDeletes() { ++deferral.depth; }

PexaEngineDeferredDeletes::~PexaEngineDeferredDeletes() {
  if (--deferral.depth > 0) return;
  const std::unique_ptr<std::vector<PexaEngineImpSlave*>> doomed(std::exchange(deferral.doomed, nullptr));
  if (doomed == nullptr) return;
  for (PexaEngineImpSlave* slave : *doomed) delete slave;
}

PexaEngineImpSlave* PexaEngineImpMaster::find_implementation(PexaEngine* engine, unsigned long type, void* key,
                                                             bool match_any_bit) {
  while (engine && engine->share_engine) engine = engine->share_engine;
  Ky3EngineThreadLocker locked;
  for (PexaEngineImpSlave* slave : slaves) {
    if (slave->engine != engine || slave->key != key) continue;
    const bool type_matches = match_any_bit ? (slave->type & type) != 0 : slave->type == type;
    if (type_matches) return slave;
  }
  return nullptr;
}

void PexaEngineImpMaster::threadlock() { Ky3EngineThreadLock(); }

void PexaEngineImpMaster::threadunlock() { Ky3EngineThreadUnLock(); }

// ---- PexaEngineImpSlave ----

namespace {

PexaEngine* owning_engine(PexaEngine* engine) { return engine->share_engine ? engine->share_engine : engine; }

}  // namespace

PexaEngineImpSlave::PexaEngineImpSlave(PexaEngine* for_engine, PexaEngineImpMaster* for_master)
    : master(for_master), engine(owning_engine(for_engine)) {
  Ky3EngineThreadLocker locked;
  if (master) position_in_master = master->slaves.insert(master->slaves.end(), this);
  position_in_engine = engine->slaves.insert(engine->slaves.end(), this);
}

PexaEngineImpSlave::~PexaEngineImpSlave() { unlink(); }

void PexaEngineImpSlave::unlink() {
  Ky3EngineThreadLocker locked;
  unlink_locked();
}

void PexaEngineImpSlave::unlink_locked() {
  if (unlinked) return;
  if (master) master->slaves.erase(position_in_master);
  engine->slaves.erase(position_in_engine);
  unlinked = true;
}
