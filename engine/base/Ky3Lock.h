#pragma once

#include <memory>
#include <mutex>

// The framework's lock: recursive (the same thread may lock again and unlocks as often) or plain,
// chosen at construction.
class Ky3Lock {
public:
  explicit Ky3Lock(bool recursive);
  Ky3Lock(const Ky3Lock&) = delete;
  Ky3Lock& operator=(const Ky3Lock&) = delete;
  virtual ~Ky3Lock();

  // Takes the lock only if it is free at this moment; never waits.
  virtual bool tryLock();
  virtual void lock();
  virtual void unlock();

  bool is_recursive() const { return recursive_mutex != nullptr; }

private:
  std::unique_ptr<std::recursive_mutex> recursive_mutex;
  std::unique_ptr<std::mutex> plain_mutex;
};
