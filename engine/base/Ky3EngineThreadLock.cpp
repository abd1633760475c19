#include "Ky3EngineThreadLock.h"

#include <atomic>

#include "Ky3Lock.h"

namespace {

std::atomic<Ky3Lock*> engine_lock{nullptr};

}  // namespace

void Ky3EngineThreadLock() {
  if (Ky3Lock* lock = engine_lock.load(std::memory_order_acquire)) lock->lock();
}

void Ky3EngineThreadUnLock() {
  if (Ky3Lock* lock = engine_lock.load(std::memory_order_acquire)) lock->unlock();
}

Ky3Lock* Ky3CreateEngineThreadLock() {
  Ky3Lock* created = new Ky3Lock(true);
  Ky3Lock* expected = nullptr;
  if (!engine_lock.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) {
    delete created;
    return expected;
  }
  return created;
}

void Ky3DeleteEngineThreadLock() { delete engine_lock.exchange(nullptr, std::memory_order_acq_rel); }

Ky3Lock* Ky3GetEngineThreadLock() { return engine_lock.load(std::memory_order_acquire); }
