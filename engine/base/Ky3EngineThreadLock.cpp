#include "Ky3EngineThreadLock.h"

#include "Ky3Lock.h"

Ky3Lock* Ky3GetEngineThreadLock() {
  // Made on first use (thread-safe) and never destroyed, so threads still running while the
  // process exits find it intact.
  static Ky3Lock* const lock = new Ky3Lock(true);
  return lock;
}

void Ky3EngineThreadLock() { Ky3GetEngineThreadLock()->lock(); }

void Ky3EngineThreadUnLock() { Ky3GetEngineThreadLock()->unlock(); }
