/*
 * Puts one optional buffer between the public calls and the do_ functions that reach the medium.
 * The buffer covers the medium from `buffer_start` to `buffer_end`, `buffer_pos` is the offset of
 * the stream's position in it, and `buffer_dirty` says that it holds changes still to be written.
 * Calls that fit work on the buffer alone; others move it with stream2buffer, which first flushes
 * the old contents. Without a buffer the calls go straight to the do_ functions.
 */
#include "PexaStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "PexaError.h"

namespace {

constexpr pxt_ErrorId kOutOfRange = 3;
constexpr int64_t kMaxPosition = std::numeric_limits<int64_t>::max();

// The position `count` bytes after `position` (never negative), or "Out of range" when 64 bits
// cannot hold it.
int64_t end_of(int64_t position, unsigned long count) {
  // Compared by subtraction, because adding first could overflow.
  if (count > static_cast<unsigned long>(kMaxPosition - position)) throw PexaError(kOutOfRange);
  return position + static_cast<int64_t>(count);
}

// `position` + `offset`, held to 0 .. kMaxPosition.
int64_t offset_from(int64_t position, long offset) {
  int64_t target = 0;
  if (__builtin_add_overflow(position, static_cast<int64_t>(offset), &target))
    return offset < 0 ? 0 : kMaxPosition;
  return std::max<int64_t>(target, 0);
}

}  // namespace

// Pending bytes are not written here, since a derived do_write can no longer be reached; flush
// before destruction.
PexaStream::~PexaStream() { delete[] buffer; }

void PexaStream::do_read(void*, unsigned long) {}
void PexaStream::do_write(const void*, unsigned long) {}
void PexaStream::do_setposition(long, short) {}
long PexaStream::do_getposition() { return 0; }
unsigned long PexaStream::do_getsize() { return 0; }
void PexaStream::do_setsize(unsigned long) {}

int64_t PexaStream::raw_end() {
  return static_cast<int64_t>(std::min<unsigned long>(do_getsize(), static_cast<unsigned long>(kMaxPosition)));
}

void PexaStream::stream2buffer(long position, bool skip_read) {
  if (!buffer) return;
  flush_buffer();
  const int64_t start = std::max<int64_t>(position, 0);
  buffer_start = start;
  // A position past the raw end gives an empty buffer there; what the medium does with the gap
  // when the buffer is flushed is its own affair.
  const int64_t room = std::min(buffer_size, kMaxPosition - start);
  // With a buffer of 100 and a raw end of 250, position 200 covers 200 to 250, and position 300
  // gives the empty range 300 to 300.
  buffer_end = std::max(start, std::min(raw_end(), start + room));
  buffer_pos = 0;
  if (buffer_end != start && !skip_read) {
    do_setposition(start, 0);
    do_read(buffer, static_cast<unsigned long>(buffer_end - buffer_start));
  }
}

void PexaStream::flush_buffer() {
  if (!buffer || !buffer_dirty) return;
  do_setposition(buffer_start, 0);
  // The whole covered range goes out, unchanged bytes included, so it must have been loaded or
  // fully overwritten before.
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
    buffer_size = size;
  }
  // A new buffer begins at position 0, wherever the stream stood.
  buffer_start = buffer_end = buffer_pos = 0;
  buffer_dirty = false;
}

long PexaStream::getposition() {
  if (!buffer) return do_getposition();
  return buffer_start + buffer_pos;
}

unsigned long PexaStream::getsize() {
  const unsigned long raw_size = do_getsize();
  // An empty buffer (also one placed past the end) adds nothing.
  if (!buffer || buffer_empty()) return raw_size;
  return std::max(raw_size, static_cast<unsigned long>(buffer_end));
}

void PexaStream::setposition(long offset, short mode) {
  if (!buffer) {
    do_setposition(offset, mode);
    return;
  }
  int64_t target = std::max<int64_t>(offset, 0);  // no medium has bytes before its start
  if (mode == 1) {
    const auto end = static_cast<int64_t>(std::min(getsize(), static_cast<unsigned long>(kMaxPosition)));
    // Mode 1 counts back from the end: offset 10 in 100 bytes gives 90. The smallest long cannot
    // be negated, so it is held to the largest position.
    target = offset == std::numeric_limits<long>::min() ? kMaxPosition : offset_from(end, -offset);
  } else if (mode == 2) {
    target = offset_from(getposition(), offset);
  }
  // A target equal to `buffer_end` stays in the buffer, so appending goes on without a flush.
  if (buffer_empty() || target < buffer_start || target > buffer_end)
    stream2buffer(target, false);
  else
    buffer_pos = target - buffer_start;
}

void PexaStream::write(const void* data, unsigned long count) {
  if (!buffer) {
    do_write(data, count);
    return;
  }
  if (buffer_empty()) stream2buffer(buffer_start, false);
  int64_t position = getposition();
  const int64_t end = end_of(position, count);
  // Measured against the buffer's full size, not `buffer_end`, so a write may extend the covered
  // range.
  if (count <= static_cast<unsigned long>(buffer_size - buffer_pos)) {
    if (count > 0) std::memcpy(buffer + buffer_pos, data, count);
    buffer_pos += static_cast<int64_t>(count);
    buffer_dirty = true;
    buffer_end = std::max(buffer_end, end);
    return;
  }
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  unsigned long remaining = count;
  // With a buffer of 100, 250 bytes go as 100, 100 and 50; the last piece loads the old bytes
  // first so that its flush keeps what follows the 50.
  while (remaining > 0) {
    const unsigned long piece = std::min(remaining, static_cast<unsigned long>(buffer_size));
    // A piece that fills the whole buffer does not need the old contents.
    stream2buffer(position, piece == static_cast<unsigned long>(buffer_size));
    std::memcpy(buffer, bytes, piece);
    buffer_dirty = true;
    bytes += piece;
    remaining -= piece;
    position += static_cast<int64_t>(piece);
    buffer_end = std::max(buffer_end, position);
  }
  buffer_pos = position - buffer_start;
}

void PexaStream::read(void* data, unsigned long count) {
  if (!buffer) {
    do_read(data, count);
    return;
  }
  if (buffer_empty()) stream2buffer(buffer_start, false);
  int64_t position = getposition();
  const int64_t end = end_of(position, count);
  if (end <= buffer_end) {
    if (count > 0) std::memcpy(data, buffer + buffer_pos, count);
    buffer_pos += static_cast<int64_t>(count);
    return;
  }
  if (count > 2 * static_cast<unsigned long>(buffer_size)) {
    // The medium must have the pending bytes before it is read directly. With a buffer of 100, a
    // read of 201 bytes that leaves the buffer comes here, while one of 200 goes in two pieces.
    flush_buffer();
    do_setposition(position, 0);
    do_read(data, count);
    stream2buffer(end, false);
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
    position += static_cast<int64_t>(piece);
  }
  buffer_pos = position - buffer_start;
}

void PexaStream::setsize(unsigned long size) {
  if (!buffer) {
    do_setsize(size);
    return;
  }
  if (size > static_cast<unsigned long>(kMaxPosition)) throw PexaError(kOutOfRange);
  const int64_t new_end = static_cast<int64_t>(size);
  if (size < getsize()) {
    const int64_t position = getposition();
    // Flushed before the cut, as a later flush of the old range could grow the medium again.
    flush_buffer();
    do_setsize(size);
    stream2buffer(std::min(position, new_end), false);
    return;
  }
  if (buffer_empty()) stream2buffer(buffer_start, false);
  if (buffer_size >= new_end - buffer_start) {
    // Only the buffer's end moves; the medium grows at the next flush.
    buffer_end = new_end;
    buffer_dirty = true;
  } else {
    do_setsize(size);
  }
}
