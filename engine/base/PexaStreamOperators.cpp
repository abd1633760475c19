/*
 * Implements the typed readers and writers for text and class objects, and the slower path a
 * number takes when the in-memory window cannot serve it. Everything ends in the virtual `read`
 * and `write`, so a concrete stream supplies only raw bytes and positioning. Readers take a length
 * first, compare it with `bytes_left`, and only then size their storage and copy. The raw
 * operations here do nothing and report a size of 0, so a typed read on a stream that overrides
 * none of them throws.
 */
#include "PexaStreamOperators.h"

#include <bit>
#include <cstring>
#include <vector>

#include "PexaError.h"
#include "PexaUniString.h"

namespace {

constexpr pxt_ErrorId kBadFormat = 4;

// Reverses the bytes of `size` bytes in place.
void reverse_bytes(unsigned char* bytes, size_t size) {
  // `size` must be at least 1, because `size - 1` is unsigned and would wrap for 0; a single byte
  // leaves the loop at once.
  for (size_t i = 0, j = size - 1; i < j; ++i, --j) std::swap(bytes[i], bytes[j]);
}

bool need_reverse(bool swap_bytes) {
  // With the flag the data is big-endian; without it, the host's own order.
  return swap_bytes && std::endian::native == std::endian::little;
}

}  // namespace

void PexaStreamOperators::read(void*, unsigned long) {}
void PexaStreamOperators::write(const void*, unsigned long) {}
void PexaStreamOperators::setposition(long, short) {}
long PexaStreamOperators::getposition() { return 0; }
unsigned long PexaStreamOperators::getsize() { return 0; }
void PexaStreamOperators::setsize(unsigned long) {}
PexaDataBase* PexaStreamOperators::get_database() { return nullptr; }
bool PexaStreamOperators::getpath(PexaFilePath*) const { return false; }

long PexaStreamOperators::bytes_left() {
  // Example: size 10 at position 4 leaves 6; at position 10 or 12 the answer is 0, not a negative
  // number.
  const long size = static_cast<long>(getsize());
  const long position = getposition();
  return position >= size ? 0 : size - position;
}

// The check comes first because the raw `read` does not report a short read. When it throws,
// `read` has not been called; a count of 0 succeeds even at the end of the stream.
void PexaStreamOperators::read_exact(void* data, unsigned long count) {
  if (count == 0) return;
  if (count > static_cast<unsigned long>(bytes_left())) throw PexaError(kBadFormat);
  read(data, count);
}

template <typename Bits>
void PexaStreamOperators::put_bits_through_write(Bits bits) {
  // On a little-endian host 0x01020304 lies in memory as 04 03 02 01; with `swap_bytes` set it is
  // reversed and written as 01 02 03 04.
  unsigned char bytes[sizeof(Bits)];
  std::memcpy(bytes, &bits, sizeof(Bits));
  if (need_reverse(swap_bytes)) reverse_bytes(bytes, sizeof(Bits));
  write(bytes, sizeof(Bits));
}

template <typename Bits>
Bits PexaStreamOperators::get_bits_through_read() {
  unsigned char bytes[sizeof(Bits)];
  read_exact(bytes, sizeof(Bits));
  if (need_reverse(swap_bytes)) reverse_bytes(bytes, sizeof(Bits));
  Bits bits;
  std::memcpy(&bits, bytes, sizeof(Bits));
  return bits;
}

// The inline number operators in the header call these two templates, whose bodies are visible
// only here. Each width the header uses needs its instantiation, or other translation units fail
// to link.
template void PexaStreamOperators::put_bits_through_write(uint8_t);
template void PexaStreamOperators::put_bits_through_write(uint16_t);
template void PexaStreamOperators::put_bits_through_write(uint32_t);
template void PexaStreamOperators::put_bits_through_write(uint64_t);
template uint8_t PexaStreamOperators::get_bits_through_read();
template uint16_t PexaStreamOperators::get_bits_through_read();
template uint32_t PexaStreamOperators::get_bits_through_read();
template uint64_t PexaStreamOperators::get_bits_through_read();

void PexaStreamOperators::check_count(long long count, unsigned long bytes_each) {
  if (count < 0) throw PexaError(kBadFormat);
  const long left = bytes_left();
  // Dividing what is left avoids an overflow that `count * bytes_each` could have: with 11 bytes
  // left and 2 bytes each, 5 passes and 6 throws. A `bytes_each` of 0 skips this limit and leaves
  // only the test for a negative count.
  if (bytes_each != 0 && static_cast<unsigned long long>(count) > static_cast<unsigned long>(left < 0 ? 0 : left) / bytes_each)
    throw PexaError(kBadFormat);
}

int32_t PexaStreamOperators::read_count(unsigned long unit_size) {
  // The signed cast turns a stored 0xFFFFFFFF into -1, which `check_count` then refuses.
  const int32_t count = static_cast<int32_t>(get_bits<uint32_t>());
  check_count(count, unit_size);
  return count;
}

// ---- readers ----

PexaStreamOperators& PexaStreamOperators::operator>>(std::string* value) { return *this >> *value; }

PexaStreamOperators& PexaStreamOperators::operator>>(std::string& value) {
  // With `swap_bytes` set, 03 41 42 43 and FF FF 00 00 00 03 41 42 43 both read as "ABC". A first
  // byte of 0 is an empty string with nothing after it.
  unsigned char first = get_bits<uint8_t>();
  std::string bytes;
  if (first == 0xFF) {
    const unsigned char second = get_bits<uint8_t>();
    if (second == 0xFF) {
      const int32_t count = read_count(1);
      bytes.resize(static_cast<size_t>(count));
      read_exact(bytes.data(), bytes.size());
    } else {
      // The older form with a length byte of 255: `second` is the first of the bytes.
      if (254 > bytes_left()) throw PexaError(kBadFormat);
      bytes.resize(255);
      bytes[0] = static_cast<char>(second);
      read_exact(bytes.data() + 1, 254);
    }
  } else if (first != 0) {
    if (first > bytes_left()) throw PexaError(kBadFormat);
    bytes.resize(first);
    read_exact(bytes.data(), first);
  }
  // The text ends at the first NUL, but all stored bytes have been consumed, so the stream stands
  // at the next item. `value` is assigned last and keeps its old text if a read above throws.
  const size_t nul = bytes.find('\0');
  if (nul != std::string::npos) bytes.resize(nul);
  value = std::move(bytes);
  return *this;
}

PexaStreamOperators& PexaStreamOperators::operator>>(char* value) {
  return *this >> reinterpret_cast<unsigned char*>(value);
}

PexaStreamOperators& PexaStreamOperators::operator>>(unsigned char* value) {
  const unsigned char count = get_bits<uint8_t>();
  read_exact(value, count);
  // The largest count, 255, puts the NUL at index 255, the last of the 256 bytes the caller
  // provides.
  value[count] = 0;
  return *this;
}

PexaStreamOperators& PexaStreamOperators::operator>>(PexaUniString& value) {
  const int32_t count = read_count(2);
  if (count == 0) {
    value.set_length(0);
    return *this;
  }
  // The units are fetched in one read and joined by hand, so 20 AC gives 0x20AC whatever
  // `swap_bytes` says; only the count before them follows that flag. `value` is resized after the
  // read, so a throw there leaves it unchanged.
  std::vector<unsigned char> bytes(static_cast<size_t>(count) * 2);
  read_exact(bytes.data(), bytes.size());
  value.set_length(count);
  for (int32_t i = 0; i < count; ++i)
    value.ustring[i] = static_cast<uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]);
  return *this;
}

PexaStreamOperators& PexaStreamOperators::operator>>(PexaUniString* value) { return *this >> *value; }

PexaStreamOperators& PexaStreamOperators::operator>>(PexaClassStreamer& value) {
  value.read_class(*this);
  return *this;
}

PexaStreamOperators& PexaStreamOperators::operator>>(PexaClassStreamer* value) { return *this >> *value; }

// ---- writers ----

PexaStreamOperators& PexaStreamOperators::operator<<(const std::string* value) { return *this << *value; }

PexaStreamOperators& PexaStreamOperators::operator<<(const std::string& value) {
  // The reader takes the length as a signed 32-bit number, so a longer string is refused before
  // its first byte is written.
  if (value.size() > static_cast<size_t>(INT32_MAX)) throw PexaError(3);
  put_bits<uint8_t>(0xFF);
  put_bits<uint8_t>(0xFF);
  put_bits(static_cast<uint32_t>(value.size()));
  write(value.data(), value.size());
  return *this;
}

PexaStreamOperators& PexaStreamOperators::operator<<(const char* value) {
  return *this << reinterpret_cast<const unsigned char*>(value);
}

PexaStreamOperators& PexaStreamOperators::operator<<(const unsigned char* value) {
  size_t count = std::strlen(reinterpret_cast<const char*>(value));
  // Clamped before the cast to one byte: a length of 300 would otherwise be stored as 44 and no
  // longer match the bytes that follow.
  if (count > 255) count = 255;
  put_bits(static_cast<uint8_t>(count));
  write(value, count);
  return *this;
}

PexaStreamOperators& PexaStreamOperators::operator<<(const PexaUniString& value) {
  put_bits(static_cast<uint32_t>(value.length));
  // An empty string is its count alone, which matches the reader's early return for 0.
  if (value.length > 0) {
    std::vector<unsigned char> bytes(static_cast<size_t>(value.length) * 2);
    for (int32_t i = 0; i < value.length; ++i) {
      bytes[2 * i] = static_cast<unsigned char>(value.ustring[i] >> 8);
      bytes[2 * i + 1] = static_cast<unsigned char>(value.ustring[i]);
    }
    write(bytes.data(), bytes.size());
  }
  return *this;
}

PexaStreamOperators& PexaStreamOperators::operator<<(const PexaUniString* value) { return *this << *value; }

PexaStreamOperators& PexaStreamOperators::operator<<(PexaClassStreamer& value) {
  value.write_class(*this);
  return *this;
}

PexaStreamOperators& PexaStreamOperators::operator<<(PexaClassStreamer* value) { return *this << *value; }
