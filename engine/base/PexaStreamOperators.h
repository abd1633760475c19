#pragma once

#include <cstdint>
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
  virtual PexaStreamOperators& operator>>(char& value);
  virtual PexaStreamOperators& operator>>(unsigned char& value);
  virtual PexaStreamOperators& operator>>(short& value);
  virtual PexaStreamOperators& operator>>(unsigned short& value);
  virtual PexaStreamOperators& operator>>(int& value);
  virtual PexaStreamOperators& operator>>(unsigned int& value);
  virtual PexaStreamOperators& operator>>(long& value);
  virtual PexaStreamOperators& operator>>(unsigned long& value);
  virtual PexaStreamOperators& operator>>(float& value);
  virtual PexaStreamOperators& operator>>(double& value);
  virtual PexaStreamOperators& operator>>(bool& value);
  virtual PexaStreamOperators& operator>>(PexaUniString& value);
  virtual PexaStreamOperators& operator>>(PexaUniString* value);
  virtual PexaStreamOperators& operator>>(PexaClassStreamer& value);
  virtual PexaStreamOperators& operator>>(PexaClassStreamer* value);

  virtual PexaStreamOperators& operator<<(const std::string* value);
  virtual PexaStreamOperators& operator<<(const std::string& value);
  // At most 255 bytes of the C string are stored.
  virtual PexaStreamOperators& operator<<(const char* value);
  virtual PexaStreamOperators& operator<<(const unsigned char* value);
  virtual PexaStreamOperators& operator<<(char value);
  virtual PexaStreamOperators& operator<<(unsigned char value);
  virtual PexaStreamOperators& operator<<(short value);
  virtual PexaStreamOperators& operator<<(unsigned short value);
  virtual PexaStreamOperators& operator<<(int value);
  virtual PexaStreamOperators& operator<<(unsigned int value);
  virtual PexaStreamOperators& operator<<(long value);
  virtual PexaStreamOperators& operator<<(unsigned long value);
  virtual PexaStreamOperators& operator<<(float value);
  virtual PexaStreamOperators& operator<<(double value);
  virtual PexaStreamOperators& operator<<(bool value);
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

private:
  template <typename T>
  void put_number(T value);
  template <typename T>
  T get_number();
  // Reads a stored length or count and checks `count * unit_size` against what is left.
  int32_t read_count(unsigned long unit_size);
};
