#pragma once

#include <cstdint>

#include "PexaStreamOperators.h"

// A positional stream with an optional write-back buffer (off by default) in front of the raw
// access (`do_...`) that each concrete stream supplies. Positions and sizes are signed 64-bit, so
// files past 2 GB read and write like any other; a position or end that 64 bits cannot hold is
// refused with PexaError "Out of range" (id 3). The buffer is empty when `buffer_start` equals
// `buffer_end`. Destroying the stream frees the buffer without flushing it: a buffering stream
// flushes in its own close and destructor.
class PexaStream : public PexaStreamOperators {
public:
  PexaStream() = default;
  ~PexaStream() override;

  void read(void* data, unsigned long count) override;
  void write(const void* data, unsigned long count) override;
  void setposition(long offset, short mode) override;
  long getposition() override;
  unsigned long getsize() override;
  void setsize(unsigned long size) override;

  // Flushes, replaces the buffer by one of `size` bytes (none for 0) and puts the position at 0.
  virtual void set_buffer_size(long size);
  virtual void flush_buffer();

  virtual void do_read(void* data, unsigned long count);
  virtual void do_write(const void* data, unsigned long count);
  virtual void do_setposition(long offset, short mode);
  virtual long do_getposition();
  virtual unsigned long do_getsize();
  virtual void do_setsize(unsigned long size);
  // Loads the buffer at `position` (flushing it first); `skip_read` leaves its bytes unread.
  virtual void stream2buffer(long position, bool skip_read);

  unsigned char* buffer = nullptr;
  int64_t buffer_size = 0;
  int64_t buffer_start = 0;
  int64_t buffer_end = 0;
  int64_t buffer_pos = 0;
  bool buffer_dirty = false;

private:
  bool buffer_empty() const { return buffer_start == buffer_end; }
  // The raw size as a position (a medium larger than a position can name counts as full).
  int64_t raw_end();
};
