/*
 * Owns one resizable heap block: its address, size and allocated room live in the object behind
 * `retarget`, and a resize updates them together. setsize gives an exact size with zeroed new
 * bytes, while grow_to leaves spare room and does not clear the bytes it adds. A resize that
 * reallocates may move the block even while it is locked, since lock only counts and returns the
 * address.
 */
#include "PexaMoveableMem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

void PexaMemTools::copy(const void* source, void* destination, long length) {
  if (length < 1) return;
  std::memmove(destination, source, static_cast<size_t>(length));
}

PexaMacRtgMoveMem::~PexaMacRtgMoveMem() { std::free(address); }

PexaMoveableMem::PexaMoveableMem(long size) {
  init_retarget();
  try {
    setsize(size);
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the retarget is freed
    // here.
    delete retarget;
    throw;
  }
}

PexaMoveableMem::~PexaMoveableMem() { delete retarget; }

void PexaMoveableMem::init_retarget() {
  if (!retarget) retarget = new PexaMacRtgMoveMem();
}

long PexaMoveableMem::getsize() { return retarget->size; }

void PexaMoveableMem::setsize(long size) {
  if (size <= 0) {
    std::free(retarget->address);
    retarget->address = nullptr;
    retarget->size = 0;
    retarget->capacity = 0;
    if (size < 0) throw std::bad_alloc();
    return;
  }
  if (size > INT32_MAX) {
    setsize(0);
    throw std::bad_alloc();
  }
  void* grown = std::realloc(retarget->address, static_cast<size_t>(size));
  if (!grown) {
    // A failed realloc leaves the old block allocated, so it is freed here before the throw.
    setsize(0);
    throw std::bad_alloc();
  }
  // The bytes past the old end are zero, never what the heap held there before (another
  // block's data, or spare room the old block never showed).
  const long kept = retarget->size;
  if (size > kept) std::memset(static_cast<unsigned char*>(grown) + kept, 0, static_cast<size_t>(size - kept));
  retarget->address = grown;
  retarget->size = static_cast<int32_t>(size);
  retarget->capacity = static_cast<int32_t>(size);
}

void PexaMoveableMem::grow_to(long size) {
  if (size <= retarget->size) return;
  if (size <= retarget->capacity) {
    retarget->size = static_cast<int32_t>(size);
    return;
  }
  if (size > INT32_MAX) {
    setsize(0);
    throw std::bad_alloc();
  }
  // Up to INT32_MAX the room at least doubles, from 256 on: capacity 256 and size 257 give 512,
  // while size 1000 gives 1000.
  const long doubled = std::min<long>(INT32_MAX, std::max<long>(256, 2L * retarget->capacity));
  const long room = std::max(size, doubled);
  void* grown = std::realloc(retarget->address, static_cast<size_t>(room));
  if (!grown) {
    setsize(size);  // no spare room to be had: fall back to the exact size
    return;
  }
  retarget->address = grown;
  retarget->size = static_cast<int32_t>(size);
  retarget->capacity = static_cast<int32_t>(room);
}

void* PexaMoveableMem::lock() {
  ++lock_count;
  return retarget->address;
}

void PexaMoveableMem::unlock() { --lock_count; }
