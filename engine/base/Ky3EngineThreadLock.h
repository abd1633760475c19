#pragma once

class Ky3Lock;

// The process-wide recursive engine lock around every change and search of the engine's
// master/slave lists. The player host creates it at launch, before any engine object exists;
// while it does not exist, locking and unlocking do nothing. Take no other lock while holding it.
void Ky3EngineThreadLock();
void Ky3EngineThreadUnLock();

// Creates the engine lock (once; later calls keep the first) and returns it.
Ky3Lock* Ky3CreateEngineThreadLock();
// Deletes the engine lock; call only when no thread holds or is about to take it.
void Ky3DeleteEngineThreadLock();
// The engine lock, or null before it is created.
Ky3Lock* Ky3GetEngineThreadLock();

// Holds the engine lock for a scope.
class Ky3EngineThreadLocker {
public:
  Ky3EngineThreadLocker() { Ky3EngineThreadLock(); }
  ~Ky3EngineThreadLocker() { Ky3EngineThreadUnLock(); }
  Ky3EngineThreadLocker(const Ky3EngineThreadLocker&) = delete;
  Ky3EngineThreadLocker& operator=(const Ky3EngineThreadLocker&) = delete;
};
