#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "PexaClassStreamer.h"

class PexaUniString;
class PexaDBObject;
class PexaDataBase;
class PexaFilePath;

// Base of every stream: typed readers and writers implemented once on top of read and write.
//
// Byte forms: numbers by `swap_bytes` (true: most significant byte first); short 2 bytes;
// int and long 4 bytes; float and double their IEEE bytes; bool 16 bits (non-zero reads true);
// char pointers one length byte then the bytes; std::string 0xFF 0xFF, a 4-byte length, the bytes
// (the older one-length-byte form is read too); PexaUniString a 4-byte unit count then the units,
// always high byte first.
//
// Typed reads check the data left in the stream first: reading past the end, or a length or
// count larger than what is left, or a negative one, throws PexaError "Bad format" (id 4)
// before anything is allocated. The raw `read` fills only what exists and reports nothing.
//
// What a stream supplies: the raw `read` and `write` and the positioning below. The typed
// operators are the same for every stream; those of numbers are inline and not virtual, so that
// a stored record costs a few instructions per value rather than calls (see the window below).
class PexaStreamOperators {
public:
  PexaStreamOperators() = default;
  PexaStreamOperators(const PexaStreamOperators&) = delete;
  PexaStreamOperators& operator=(const PexaStreamOperators&) = delete;
  virtual ~PexaStreamOperators() = default;

  virtual void read(void* data, unsigned long count);
  virtual void write(const void* data, unsigned long count);

  virtual PexaStreamOperators& operator>>(std::string* value);
  virtual PexaStreamOperators& operator>>(std::string& value);
  // Reads into the caller's array, which must hold 256 bytes; a NUL follows the bytes.
  virtual PexaStreamOperators& operator>>(char* value);
  virtual PexaStreamOperators& operator>>(unsigned char* value);
  PexaStreamOperators& operator>>(char& value) { value = static_cast<char>(get_bits<uint8_t>()); return *this; }
  PexaStreamOperators& operator>>(unsigned char& value) { value = get_bits<uint8_t>(); return *this; }
  PexaStreamOperators& operator>>(short& value) { value = static_cast<short>(get_bits<uint16_t>()); return *this; }
  PexaStreamOperators& operator>>(unsigned short& value) { value = get_bits<uint16_t>(); return *this; }
  PexaStreamOperators& operator>>(int& value) { value = static_cast<int32_t>(get_bits<uint32_t>()); return *this; }
  PexaStreamOperators& operator>>(unsigned int& value) { value = get_bits<uint32_t>(); return *this; }
  PexaStreamOperators& operator>>(long& value) { value = static_cast<int32_t>(get_bits<uint32_t>()); return *this; }
  PexaStreamOperators& operator>>(unsigned long& value) { value = get_bits<uint32_t>(); return *this; }
  PexaStreamOperators& operator>>(float& value) { value = std::bit_cast<float>(get_bits<uint32_t>()); return *this; }
  PexaStreamOperators& operator>>(double& value) { value = std::bit_cast<double>(get_bits<uint64_t>()); return *this; }
  PexaStreamOperators& operator>>(bool& value) { value = get_bits<uint16_t>() != 0; return *this; }
  virtual PexaStreamOperators& operator>>(PexaUniString& value);
  virtual PexaStreamOperators& operator>>(PexaUniString* value);
  virtual PexaStreamOperators& operator>>(PexaClassStreamer& value);
  virtual PexaStreamOperators& operator>>(PexaClassStreamer* value);

  virtual PexaStreamOperators& operator<<(const std::string* value);
  virtual PexaStreamOperators& operator<<(const std::string& value);
  // At most 255 bytes of the C string are stored.
  virtual PexaStreamOperators& operator<<(const char* value);
  virtual PexaStreamOperators& operator<<(const unsigned char* value);
  PexaStreamOperators& operator<<(char value) { put_bits(static_cast<uint8_t>(value)); return *this; }
  PexaStreamOperators& operator<<(unsigned char value) { put_bits(static_cast<uint8_t>(value)); return *this; }
  PexaStreamOperators& operator<<(short value) { put_bits(static_cast<uint16_t>(value)); return *this; }
  PexaStreamOperators& operator<<(unsigned short value) { put_bits(static_cast<uint16_t>(value)); return *this; }
  PexaStreamOperators& operator<<(int value) { put_bits(static_cast<uint32_t>(value)); return *this; }
  PexaStreamOperators& operator<<(unsigned int value) { put_bits(static_cast<uint32_t>(value)); return *this; }
  PexaStreamOperators& operator<<(long value) { put_bits(static_cast<uint32_t>(value)); return *this; }
  PexaStreamOperators& operator<<(unsigned long value) { put_bits(static_cast<uint32_t>(value)); return *this; }
  PexaStreamOperators& operator<<(float value) { put_bits(std::bit_cast<uint32_t>(value)); return *this; }
  PexaStreamOperators& operator<<(double value) { put_bits(std::bit_cast<uint64_t>(value)); return *this; }
  PexaStreamOperators& operator<<(bool value) { put_bits(static_cast<uint16_t>(value ? 1 : 0)); return *this; }
  virtual PexaStreamOperators& operator<<(const PexaUniString& value);
  virtual PexaStreamOperators& operator<<(const PexaUniString* value);
  virtual PexaStreamOperators& operator<<(PexaClassStreamer& value);
  virtual PexaStreamOperators& operator<<(PexaClassStreamer* value);

  // No stored form exists for these; written or read they would silently take another width.
  PexaStreamOperators& operator<<(signed char) = delete;
  PexaStreamOperators& operator>>(signed char&) = delete;
  PexaStreamOperators& operator<<(long long) = delete;
  PexaStreamOperators& operator>>(long long&) = delete;

  // Modes: 0 from the start, 1 back from the end, 2 relative to the current position.
  virtual void setposition(long offset, short mode);
  virtual long getposition();
  virtual unsigned long getsize();
  virtual void setsize(unsigned long size);
  virtual PexaDataBase* get_database();
  virtual bool getpath(PexaFilePath* path) const;

  // Bytes between the position and the end (0 when the position is past the end).
  virtual long bytes_left();
  // For readers of stored formats, before they allocate: throws PexaError "Bad format" when a
  // stored count is negative or `count` records of at least `bytes_each` bytes cannot still be
  // in the stream.
  void check_count(long long count, unsigned long bytes_each);

  PexaDBObject* current_object = nullptr;
  bool swap_bytes = true;
  int32_t version = 0;

protected:
  // Reads exactly `count` bytes or throws "Bad format" when fewer are left.
  void read_exact(void* data, unsigned long count);

  // The direct window: a stream whose bytes at its position lie in memory may point these at
  // them, and the typed operators then copy numbers in place, with no call, while the value fits:
  //   window_next       the byte at the stream's position;
  //   window_read_end   reads may take bytes up to here (the end of the stream's data);
  //   window_write_end  writes may fill bytes up to here, past the end of the data too.
  // A value that does not fit (and every value while `swap_bytes` is false) goes through `read`
  // or `write`, which also do the end-of-data checks, as on a stream without a window.
  // A stream that sets a window takes on three duties: in each of its own operations it first
  // takes window_next as its position (and as its new end, when writes went past the old one);
  // it moves or clears the window whenever the memory under it moves or is freed; and it sets
  // no window while it needs to see every read or write itself. All three null is no window,
  // the default.
  unsigned char* window_next = nullptr;
  unsigned char* window_read_end = nullptr;
  unsigned char* window_write_end = nullptr;

private:
  template <typename Bits>
  static Bits big_endian(Bits bits) {
    if constexpr (std::endian::native == std::endian::big || sizeof(Bits) == 1)
      return bits;
    else if constexpr (sizeof(Bits) == 2)
      return __builtin_bswap16(bits);
    else if constexpr (sizeof(Bits) == 4)
      return __builtin_bswap32(bits);
    else
      return __builtin_bswap64(bits);
  }

  // Writes a number's bits in the stored byte order.
  template <typename Bits>
  void put_bits(Bits bits) {
    unsigned char* const next = window_next;
    if (swap_bytes &&
        reinterpret_cast<std::uintptr_t>(next) + sizeof(Bits) <= reinterpret_cast<std::uintptr_t>(window_write_end))
        [[likely]] {
      // Stored as a number (not copied as bytes): the compiler then knows that the store leaves
      // the window itself alone and keeps it in registers across a run of values.
      typedef Bits Unaligned __attribute__((aligned(1)));
      *reinterpret_cast<Unaligned*>(next) = big_endian(bits);
      window_next = next + sizeof(Bits);
    } else {
      put_bits_through_write(bits);
    }
  }

  // Reads a number's bits in the stored byte order; past the end throws "Bad format".
  template <typename Bits>
  Bits get_bits() {
    unsigned char* const next = window_next;
    if (swap_bytes &&
        reinterpret_cast<std::uintptr_t>(next) + sizeof(Bits) <= reinterpret_cast<std::uintptr_t>(window_read_end))
        [[likely]] {
      Bits bits;
      std::memcpy(&bits, next, sizeof(Bits));
      window_next = next + sizeof(Bits);
      return big_endian(bits);
    }
    return get_bits_through_read<Bits>();
  }

  template <typename Bits>
  void put_bits_through_write(Bits bits);
  template <typename Bits>
  Bits get_bits_through_read();
  // Reads a stored length or count and checks `count * unit_size` against what is left.
  int32_t read_count(unsigned long unit_size);
};
