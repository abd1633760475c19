#pragma once

#include <cstdint>

#include "PexaMoveableMem.h"
#include "PexaStream.h"

// A stream over one growable memory block; it has no buffer. Writing past the end grows the
// stream to exactly the new end (the block keeps spare room behind it, unseen). Producers may also
// set the size and copy into the locked block; consumers lock it to take the bytes out.
//
// The typed operators reach the block directly through the window of PexaStreamOperators (the
// data from the position on, and the spare room behind it for writes). Every operation of the
// stream and of its block first takes in what they did, so positions and sizes are always
// current, and the window follows the block when it moves.
class PexaMemStream : public PexaStream {
public:
  PexaMemStream() = default;

  // Without a buffer (the usual case) these go straight to the block.
  void read(void* data, unsigned long count) override;
  void write(const void* data, unsigned long count) override;
  long bytes_left() override;
  // A memory stream needs no buffer; while one is set the typed operators go through it.
  void set_buffer_size(long size) override;

  void do_read(void* data, unsigned long count) override;
  void do_write(const void* data, unsigned long count) override;
  // Clamps the position to 0 .. size.
  void do_setposition(long offset, short mode) override;
  long do_getposition() override;
  unsigned long do_getsize() override;
  // The position is left as it is; new bytes are zero (and a write past the end zeroes the gap).
  void do_setsize(unsigned long size) override;

  PexaMoveableMem& get_memory() { return memory; }
  void* lock();
  void unlock();

  // The block under the stream. Its size and lock first take in what the typed operators
  // wrote; resizing it moves the stream's window with it.
  class Block final : public PexaMoveableMem {
  public:
    explicit Block(PexaMemStream& stream) : stream(stream) {}
    long getsize() override;
    void setsize(long size) override;
    void grow_to(long size) override;
    void* lock() override;

  private:
    PexaMemStream& stream;
  };
  Block memory{*this};
  // The position. While the window is open the typed operators move the window instead, and
  // each operation of the stream first brings this up to date (getposition always tells it);
  // set it through setposition, or directly only while the block is empty.
  int32_t position = 0;

protected:
  // A class derived from the memory stream gets the window only when it sets this (in its
  // constructor). One whose read or write overrides must see every value (to mark itself
  // changed, say) leaves it false, and the typed operators then call them for each value.
  bool window_in_derived = false;

private:
  // Brings the position (and the end, when writes went past it) up to the window.
  void settle();
  // Points the window at the block from the position on, or clears it.
  void open_window();
  // Settles on construction and reopens the window on destruction, around every operation that
  // moves the position or the block.
  class Moving;
};
