#pragma once

#include <cstdint>

#include "PexaMoveableMem.h"
#include "PexaStream.h"

// A stream over one growable memory block; it has no buffer. Writing past the end grows the
// stream to exactly the new end (the block keeps spare room behind it, unseen). Producers may also set the size and copy into the locked block;
// consumers lock it to take the bytes out.
class PexaMemStream : public PexaStream {
public:
  PexaMemStream() = default;

  // Without a buffer (the usual case) these go straight to the block.
  void read(void* data, unsigned long count) override;
  void write(const void* data, unsigned long count) override;
  long bytes_left() override;

  void do_read(void* data, unsigned long count) override;
  void do_write(const void* data, unsigned long count) override;
  // Clamps the position to 0 .. size.
  void do_setposition(long offset, short mode) override;
  long do_getposition() override;
  unsigned long do_getsize() override;
  // The position is left as it is.
  void do_setsize(unsigned long size) override;

  PexaMoveableMem& get_memory() { return memory; }
  void* lock() { return memory.lock(); }
  void unlock() { memory.unlock(); }

  PexaMoveableMem memory;
  int32_t position = 0;
};
