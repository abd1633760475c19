#include "PexaStream.h"

#include <algorithm>
#include <cstring>

PexaStream::~PexaStream() { delete[] buffer; }

void PexaStream::do_read(void*, unsigned long) {}
void PexaStream::do_write(const void*, unsigned long) {}
void PexaStream::do_setposition(long, short) {}
long PexaStream::do_getposition() { return 0; }
unsigned long PexaStream::do_getsize() { return 0; }
void PexaStream::do_setsize(unsigned long) {}

void PexaStream::stream2buffer(long position, bool skip_read) {
  if (!buffer) return;
  flush_buffer();
  const long raw_size = static_cast<long>(do_getsize());
  buffer_start = static_cast<int32_t>(position);
  // A position past the raw end gives an empty buffer there; what the medium does with the gap
  // when the buffer is flushed is its own affair.
  buffer_end = static_cast<int32_t>(std::max(position, std::min(raw_size, position + buffer_size)));
  buffer_pos = 0;
  if (buffer_end != position && !skip_read) {
    do_setposition(position, 0);
    do_read(buffer, static_cast<unsigned long>(buffer_end - buffer_start));
  }
}

void PexaStream::flush_buffer() {
  if (!buffer || !buffer_dirty) return;
  do_setposition(buffer_start, 0);
  if (buffer_end > buffer_start) do_write(buffer, static_cast<unsigned long>(buffer_end - buffer_start));
  buffer_dirty = false;
}

void PexaStream::set_buffer_size(long size) {
  flush_buffer();
  delete[] buffer;
  buffer = nullptr;
  buffer_size = 0;
  if (size > 0) {
    buffer = new unsigned char[static_cast<size_t>(size)]();
    buffer_size = static_cast<int32_t>(size);
  }
  buffer_start = buffer_end = buffer_pos = 0;
  buffer_dirty = false;
}

long PexaStream::getposition() {
  if (!buffer) return do_getposition();
  return static_cast<long>(buffer_start) + buffer_pos;
}

unsigned long PexaStream::getsize() {
  const unsigned long raw_size = do_getsize();
  // An empty buffer (also one placed past the end) adds nothing.
  if (!buffer || buffer_empty()) return raw_size;
  return std::max(raw_size, static_cast<unsigned long>(static_cast<uint32_t>(buffer_end)));
}

void PexaStream::setposition(long offset, short mode) {
  if (!buffer) {
    do_setposition(offset, mode);
    return;
  }
  long target = offset;
  if (mode == 1)
    target = static_cast<long>(getsize()) - offset;
  else if (mode == 2)
    target = getposition() + offset;
  if (target < 0) target = 0;  // no medium has bytes before its start
  if (buffer_empty() || target < buffer_start || target > buffer_end)
    stream2buffer(target, false);
  else
    buffer_pos = static_cast<int32_t>(target - buffer_start);
}

void PexaStream::write(const void* data, unsigned long count) {
  if (!buffer) {
    do_write(data, count);
    return;
  }
  if (buffer_empty()) stream2buffer(buffer_start, false);
  if (static_cast<unsigned long>(buffer_pos) + count <= static_cast<unsigned long>(buffer_size)) {
    if (count > 0) std::memcpy(buffer + buffer_pos, data, count);
    buffer_pos += static_cast<int32_t>(count);
    buffer_dirty = true;
    if (buffer_end < buffer_start + buffer_pos) buffer_end = buffer_start + buffer_pos;
    return;
  }
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  long position = getposition();
  unsigned long remaining = count;
  while (remaining > 0) {
    const unsigned long piece = std::min(remaining, static_cast<unsigned long>(buffer_size));
    // A piece that fills the whole buffer does not need the old contents.
    stream2buffer(position, piece == static_cast<unsigned long>(buffer_size));
    std::memcpy(buffer, bytes, piece);
    buffer_dirty = true;
    bytes += piece;
    remaining -= piece;
    position += static_cast<long>(piece);
    if (buffer_end < position) buffer_end = static_cast<int32_t>(position);
  }
  buffer_pos = static_cast<int32_t>(position - buffer_start);
}

void PexaStream::read(void* data, unsigned long count) {
  if (!buffer) {
    do_read(data, count);
    return;
  }
  if (buffer_empty()) stream2buffer(buffer_start, false);
  long position = getposition();
  if (position + static_cast<long>(count) <= buffer_end) {
    if (count > 0) std::memcpy(data, buffer + buffer_pos, count);
    buffer_pos += static_cast<int32_t>(count);
    return;
  }
  if (count > 2 * static_cast<unsigned long>(buffer_size)) {
    flush_buffer();
    do_setposition(position, 0);
    do_read(data, count);
    stream2buffer(position + static_cast<long>(count), false);
    return;
  }
  unsigned char* bytes = static_cast<unsigned char*>(data);
  unsigned long remaining = count;
  while (remaining > 0) {
    const unsigned long piece = std::min(remaining, static_cast<unsigned long>(buffer_size));
    stream2buffer(position, false);
    std::memcpy(bytes, buffer, piece);
    bytes += piece;
    remaining -= piece;
    position += static_cast<long>(piece);
  }
  buffer_pos = static_cast<int32_t>(position - buffer_start);
}

void PexaStream::setsize(unsigned long size) {
  if (!buffer) {
    do_setsize(size);
    return;
  }
  if (size < getsize()) {
    const long position = getposition();
    flush_buffer();
    do_setsize(size);
    stream2buffer(std::min(position, static_cast<long>(size)), false);
    return;
  }
  if (buffer_empty()) stream2buffer(buffer_start, false);
  if (static_cast<unsigned long>(buffer_start) + static_cast<unsigned long>(buffer_size) >= size) {
    buffer_end = static_cast<int32_t>(size);
    buffer_dirty = true;
  } else {
    do_setsize(size);
  }
}
