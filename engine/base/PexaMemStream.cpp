/*
 * Implements a growable byte stream over a moveable memory block, with a pointer window through
 * which bytes can pass without do_read or do_write. While the window is open, window_next holds
 * the real place and position may lag behind, so settle has to run before position or the block's
 * size is relied on. Operations that may change the block or the position run inside a Moving,
 * which settles first and sets the window up again at the end.
 */
#include "PexaMemStream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <typeinfo>

// Because the destructor reopens the window, this also happens when an allocation throws, and on
// the normal path only after position has its final value.
class PexaMemStream::Moving {
public:
  explicit Moving(PexaMemStream& stream) : stream(stream) { stream.settle(); }
  ~Moving() { stream.open_window(); }
  Moving(const Moving&) = delete;
  Moving& operator=(const Moving&) = delete;

private:
  PexaMemStream& stream;
};

// A null window_next means position is already current. The growth calls PexaMoveableMem directly:
// Block::grow_to would build a Moving, which calls settle again, without end.
void PexaMemStream::settle() {
  if (!window_next) return;
  const auto* const bytes = static_cast<const unsigned char*>(memory.retarget->address);
  position = static_cast<int32_t>(window_next - bytes);
  // Writes through the window stay inside the block's spare room: no allocation here.
  if (position > memory.retarget->size) memory.PexaMoveableMem::grow_to(position);
}

void PexaMemStream::open_window() {
  auto* const bytes = static_cast<unsigned char*>(memory.retarget->address);
  // A derived class gets a window only when window_in_derived is set, since window traffic would
  // bypass its do_read and do_write. A position past the end gets none either, because do_write
  // must zero the gap first.
  const bool allowed = window_in_derived || typeid(*this) == typeid(PexaMemStream);
  if (!bytes || buffer || !allowed || position > memory.retarget->size) {
    window_next = window_read_end = window_write_end = nullptr;
    return;
  }
  window_next = bytes + position;
  window_read_end = bytes + memory.retarget->size;
  window_write_end = bytes + memory.retarget->capacity;
}

void PexaMemStream::read(void* data, unsigned long count) {
  if (buffer)
    PexaStream::read(data, count);
  else
    PexaMemStream::do_read(data, count);
}

void PexaMemStream::write(const void* data, unsigned long count) {
  if (buffer)
    PexaStream::write(data, count);
  else
    PexaMemStream::do_write(data, count);
}

long PexaMemStream::bytes_left() {
  if (buffer) return PexaStream::bytes_left();
  settle();
  const long size = memory.retarget->size;
  return position >= size ? 0 : size - position;
}

// The window is settled before the buffer changes and reconsidered afterwards, as open_window
// gives none while buffer is set.
void PexaMemStream::set_buffer_size(long size) {
  const Moving moving(*this);
  PexaStream::set_buffer_size(size);
}

// A short read raises no error here: with size 10 and position 8, a request for 5 copies 2 bytes,
// moves to 10 and leaves the rest of data as it was.
void PexaMemStream::do_read(void* data, unsigned long count) {
  const Moving moving(*this);
  const long size = memory.retarget->size;
  const long available = position >= size ? 0 : size - position;
  const long taken = static_cast<long>(std::min<unsigned long>(count, static_cast<unsigned long>(available)));
  if (taken > 0) {
    const unsigned char* bytes = static_cast<const unsigned char*>(memory.PexaMoveableMem::lock());
    std::memcpy(data, bytes + position, static_cast<size_t>(taken));
    memory.unlock();
  }
  position += static_cast<int32_t>(taken);
}

void PexaMemStream::do_write(const void* data, unsigned long count) {
  if (count == 0) return;
  const Moving moving(*this);
  // Checked before adding, so that no count wraps the end round to a small number.
  if (count > static_cast<unsigned long>(INT32_MAX - static_cast<long>(position))) throw std::bad_alloc();
  const unsigned long end = static_cast<unsigned long>(position) + count;
  // Saved before growing, to find the gap: with size 4, position 7 and 2 bytes to write, the size
  // becomes 9, bytes 4 to 6 are zeroed and 7 and 8 take the data. The lock follows the growth
  // because growing may move the block.
  const long old_end = memory.retarget->size;
  if (end > static_cast<unsigned long>(old_end)) memory.PexaMoveableMem::grow_to(static_cast<long>(end));
  unsigned char* bytes = static_cast<unsigned char*>(memory.PexaMoveableMem::lock());
  // A position left past the end by a shrink: the gap up to it reads as zeros.
  if (position > old_end) std::memset(bytes + old_end, 0, static_cast<size_t>(position - old_end));
  std::memcpy(bytes + position, data, count);
  memory.unlock();
  position = static_cast<int32_t>(end);
}

// Mode 1 counts back from the end, mode 2 on from the current position, any other mode from the
// start. With size 10, mode 1 and offset 3 give 7; mode 2 from 4 with offset -6 is held at 0.
void PexaMemStream::do_setposition(long offset, short mode) {
  const Moving moving(*this);
  const long size = memory.retarget->size;
  long target = offset;
  // An offset so large that the sum overflows lies beyond one end or the other.
  if (mode == 1 && __builtin_sub_overflow(size, offset, &target))
    target = offset < 0 ? size : 0;
  else if (mode == 2 && __builtin_add_overflow(static_cast<long>(position), offset, &target))
    target = offset < 0 ? 0 : size;
  position = static_cast<int32_t>(std::clamp(target, 0L, size));
}

long PexaMemStream::do_getposition() {
  settle();
  return position;
}

unsigned long PexaMemStream::do_getsize() {
  settle();
  return static_cast<unsigned long>(memory.retarget->size);
}

// position is left alone, so after a shrink it may lie past the end; reads then get nothing until
// it is moved or a write fills the gap.
void PexaMemStream::do_setsize(unsigned long size) {
  const Moving moving(*this);
  if (size > static_cast<unsigned long>(INT32_MAX)) throw std::bad_alloc();
  const long old_end = memory.retarget->size;
  if (static_cast<long>(size) <= old_end) {
    memory.PexaMoveableMem::setsize(static_cast<long>(size));
    return;
  }
  // Growing keeps spare room behind the end, as writes do, so that a stream grown in steps
  // moves its block a logarithmic number of times; the new bytes are zeros.
  memory.PexaMoveableMem::grow_to(static_cast<long>(size));
  unsigned char* bytes = static_cast<unsigned char*>(memory.PexaMoveableMem::lock());
  std::memset(bytes + old_end, 0, static_cast<size_t>(static_cast<long>(size) - old_end));
  memory.unlock();
}

// Uses Block::lock rather than the base version, so that bytes written through the window are
// counted in the size before the caller sees the block.
void* PexaMemStream::lock() { return memory.lock(); }

void PexaMemStream::unlock() { memory.unlock(); }

long PexaMemStream::Block::getsize() {
  stream.settle();
  return PexaMoveableMem::getsize();
}

// A resize made on the block itself can move its address, so the stream's window pointers have to
// be rebuilt here too.
void PexaMemStream::Block::setsize(long size) {
  const Moving moving(stream);
  PexaMoveableMem::setsize(size);
}

void PexaMemStream::Block::grow_to(long size) {
  const Moving moving(stream);
  PexaMoveableMem::grow_to(size);
}

void* PexaMemStream::Block::lock() {
  stream.settle();
  return PexaMoveableMem::lock();
}
