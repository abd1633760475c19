#pragma once

class Ky3Lock;

// The process-wide recursive engine lock around every change and search of the engine's
// master/slave lists. It exists from its first use to the end of the process, so every lock
// and unlock pairs up whichever thread comes first. Take no other lock while holding it.
void Ky3EngineThreadLock();
void Ky3EngineThreadUnLock();

// The engine lock itself.
Ky3Lock* Ky3GetEngineThreadLock();

// Holds the engine lock for a scope.
class Ky3EngineThreadLocker {
public:
  Ky3EngineThreadLocker() { Ky3EngineThreadLock(); }
  ~Ky3EngineThreadLocker() { Ky3EngineThreadUnLock(); }
  Ky3EngineThreadLocker(const Ky3EngineThreadLocker&) = delete;
  Ky3EngineThreadLocker& operator=(const Ky3EngineThreadLocker&) = delete;
};
