#pragma once

#include <cstdint>

#include "PexaRetarget.h"

// Byte copy that allows overlapping ranges; a length below 1 copies nothing.
struct PexaMemTools {
  static void copy(const void* source, void* destination, long length);
};

// Platform half of a moveable block: the block's address (null when empty) and its size.
class PexaMacRtgMoveMem : public PexaRetarget {
public:
  PexaMacRtgMoveMem() : PexaRetarget(3) {}
  ~PexaMacRtgMoveMem() override;

  void* address = nullptr;
  int32_t size = 0;
  // Bytes allocated behind `address`; at least `size`.
  int32_t capacity = 0;
};

// A resizable heap block (canvas pixels, memory stream bytes). The block keeps its address
// until it is resized; `lock` returns it (null when empty) and `lock_count` counts the nesting.
// A non-zero size that cannot be allocated (or does not fit in 31 bits) throws std::bad_alloc;
// after a failed `setsize` the block holds no memory.
class PexaMoveableMem {
public:
  explicit PexaMoveableMem(long size = 0);
  PexaMoveableMem(const PexaMoveableMem&) = delete;
  PexaMoveableMem& operator=(const PexaMoveableMem&) = delete;
  virtual ~PexaMoveableMem();

  virtual long getsize();
  // Resizes to exactly `size` bytes, keeping the common prefix; bytes past the old end are zero.
  virtual void setsize(long size);
  // Grows to `size` bytes when that is larger than the block, keeping spare room behind the end
  // so that a run of small growths (a stream written value by value) costs amortised constant
  // time; `getsize` still reports exactly `size`.
  virtual void grow_to(long size);
  virtual void* lock();
  virtual void unlock();
  virtual void init_retarget();

  int32_t lock_count = 0;
  PexaMacRtgMoveMem* retarget = nullptr;
  int32_t real_size = 0;
};
