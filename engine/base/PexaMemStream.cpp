#include "PexaMemStream.h"

#include <algorithm>
#include <cstring>
#include <new>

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
  const long size = memory.getsize();
  return position >= size ? 0 : size - position;
}

void PexaMemStream::do_read(void* data, unsigned long count) {
  const long size = memory.getsize();
  const long available = position >= size ? 0 : size - position;
  const long taken = static_cast<long>(std::min<unsigned long>(count, static_cast<unsigned long>(available)));
  if (taken > 0) {
    const unsigned char* bytes = static_cast<const unsigned char*>(memory.lock());
    std::memcpy(data, bytes + position, static_cast<size_t>(taken));
    memory.unlock();
  }
  position += static_cast<int32_t>(taken);
}

void PexaMemStream::do_write(const void* data, unsigned long count) {
  if (count == 0) return;
  const unsigned long end = static_cast<unsigned long>(position) + count;
  if (end > static_cast<unsigned long>(INT32_MAX)) throw std::bad_alloc();
  if (end > static_cast<unsigned long>(memory.getsize())) memory.grow_to(static_cast<long>(end));
  unsigned char* bytes = static_cast<unsigned char*>(memory.lock());
  std::memcpy(bytes + position, data, count);
  memory.unlock();
  position = static_cast<int32_t>(end);
}

void PexaMemStream::do_setposition(long offset, short mode) {
  const long size = memory.getsize();
  long target = offset;
  if (mode == 1)
    target = size - offset;
  else if (mode == 2)
    target = static_cast<long>(position) + offset;
  position = static_cast<int32_t>(std::clamp(target, 0L, size));
}

long PexaMemStream::do_getposition() { return position; }

unsigned long PexaMemStream::do_getsize() { return static_cast<unsigned long>(memory.getsize()); }

void PexaMemStream::do_setsize(unsigned long size) {
  if (size > static_cast<unsigned long>(INT32_MAX)) throw std::bad_alloc();
  memory.setsize(static_cast<long>(size));
}
