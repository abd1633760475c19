/*
 * Owns exactly one of two mutexes, picked at construction; tryLock, lock and unlock go to the
 * recursive one if it exists, otherwise to the plain one.
 */
#include "Ky3Lock.h"

Ky3Lock::Ky3Lock(bool recursive) {
  if (recursive)
    recursive_mutex = std::make_unique<std::recursive_mutex>();
  else
    plain_mutex = std::make_unique<std::mutex>();
}

Ky3Lock::~Ky3Lock() = default;

bool Ky3Lock::tryLock() { return recursive_mutex ? recursive_mutex->try_lock() : plain_mutex->try_lock(); }

void Ky3Lock::lock() {
  if (recursive_mutex)
    recursive_mutex->lock();
  else
    plain_mutex->lock();
}

void Ky3Lock::unlock() {
  if (recursive_mutex)
    recursive_mutex->unlock();
  else
    plain_mutex->unlock();
}
