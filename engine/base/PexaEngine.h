#pragma once

#include <cstdint>
#include <list>

#include "PexaBroadcaster.h"

class PexaWindow;
class PexaEngineImpSlave;

// Engine kind: 1 the platform engines made by the factory, 3 OpenGL render targets, 0 a plain target.
using pxt_EngineID = int32_t;

// Message an engine broadcasts on itself while it is being deleted; the parameter is the engine.
constexpr long kPexaMsgEngineDeleted = -350;

// Access flags of a lock period.
constexpr unsigned short kPexaLockRead = 1;
constexpr unsigned short kPexaLockWrite = 2;

// One device context (a render target with its GL context, a video, sound or input engine).
// It owns the realisations (slaves) that resources made for it. With `share_engine` set, its
// slaves live on that engine instead.
class PexaEngine : public PexaBroadcaster, public PexaListener {
public:
  PexaEngine(pxt_EngineID id, PexaWindow* owner_window = nullptr);
  // Broadcasts -350, deletes every slave, leaves the window's engine list.
  ~PexaEngine() override;

  // Deletes every slave of this engine, then those of its share engine.
  virtual void delete_all_implementations();

  PexaEngine* share_engine = nullptr;
  pxt_EngineID engine_id;
  // Guarded by the engine lock.
  std::list<PexaEngineImpSlave*> slaves;
  PexaWindow* window = nullptr;
  std::list<PexaEngine*>::iterator position_in_window;
};

// Counted lock with access flags (1 read, 2 write). The counters are not atomic: one thread at a
// time locks one object.
class PexaEngineImplementation {
public:
  PexaEngineImplementation() = default;
  PexaEngineImplementation(const PexaEngineImplementation&) = delete;
  PexaEngineImplementation& operator=(const PexaEngineImplementation&) = delete;
  virtual ~PexaEngineImplementation() = default;

  // The first lock of a period sets the flags; nested locks add theirs.
  virtual void lock(unsigned short flags);
  // At 0 the flags are cleared; an unbalanced unlock leaves the count at 0.
  virtual void unlock();
  virtual long get_approximate_size() { return 0; }

  unsigned short lock_flags = 0;
  int32_t lock_count = 0;
};

// A resource with one realisation (slave) per engine, found again by engine, type and key.
// The unlock that ends a lock period holding the write flag tells every slave it changed.
class PexaEngineImpMaster : public PexaEngineImplementation {
public:
  PexaEngineImpMaster() = default;
  // Deletes every slave.
  ~PexaEngineImpMaster() override;

  void unlock() override;
  // Unlinks every slave under the engine lock, then deletes them outside it.
  virtual void delete_imp_slaves();
  // Calls `master_modified` on every slave, under the engine lock.
  virtual void update_imp_slaves();

  // The first slave of this engine (after following its share engines) whose type equals `type`
  // (or, with `match_any_bit`, shares a bit with it) and whose key equals `key`; null if none.
  PexaEngineImpSlave* find_implementation(PexaEngine* engine, unsigned long type, void* key, bool match_any_bit);

  static void threadlock();
  static void threadunlock();

  // Guarded by the engine lock.
  std::list<PexaEngineImpSlave*> slaves;
};

// One realisation of a master on one engine. Either side may delete it; its destructor takes it
// out of both lists.
class PexaEngineImpSlave : public PexaEngineImplementation {
public:
  // Links into both lists; an engine with a share engine hands the slave to that one.
  // The engine must not be null; a null master links the slave into the engine's list only.
  PexaEngineImpSlave(PexaEngine* engine, PexaEngineImpMaster* master);
  ~PexaEngineImpSlave() override;

  // Called when the master ended a write period; only mark yourself for refresh here.
  virtual void master_modified() {}
  // Leaves both lists (once).
  void unlink();

  std::list<PexaEngineImpSlave*>::iterator position_in_engine;
  std::list<PexaEngineImpSlave*>::iterator position_in_master;
  PexaEngineImpMaster* const master;
  PexaEngine* const engine;
  uint32_t type = 0;
  void* key = nullptr;
  bool unlinked = false;

private:
  friend class PexaEngineImpMaster;
  friend class PexaEngine;
  // `unlink` for a caller that holds the engine lock.
  void unlink_locked();
};
