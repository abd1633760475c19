#include "PexaUniString.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "PexaStreamOperators.h"

namespace {

size_t length_to_nul(const std::string& text) {
  const size_t nul = text.find('\0');
  return nul == std::string::npos ? text.size() : nul;
}

}  // namespace

PexaUniString::PexaUniString(const char* text) { widen(text, std::strlen(text)); }

PexaUniString::PexaUniString(const std::string& text) { widen(text.data(), length_to_nul(text)); }

PexaUniString::PexaUniString(const PexaUniString& other) { assign(other); }

PexaUniString::PexaUniString(PexaUniString&& other) noexcept : length(other.length), ustring(other.ustring) {
  other.length = 0;
  other.ustring = nullptr;
}

PexaUniString::~PexaUniString() { delete[] ustring; }

PexaUniString& PexaUniString::operator=(PexaUniString&& other) noexcept {
  if (this != &other) {
    delete[] ustring;
    length = other.length;
    ustring = other.ustring;
    other.length = 0;
    other.ustring = nullptr;
  }
  return *this;
}

PexaUniString& PexaUniString::assign(const PexaUniString& other) {
  if (this == &other) return *this;
  if (length != other.length) {
    delete[] ustring;
    ustring = nullptr;
    length = 0;
    if (other.length > 0) ustring = new uint16_t[other.length];
    length = other.length;
  }
  if (length > 0) std::memcpy(ustring, other.ustring, sizeof(uint16_t) * length);
  return *this;
}

PexaUniString& PexaUniString::assign(const char* text) {
  widen(text, std::strlen(text));
  return *this;
}

PexaUniString& PexaUniString::operator=(const std::string& text) {
  widen(text.data(), length_to_nul(text));
  return *this;
}

// The engine's rule for 8-bit text: each byte sign-extended, so 0x00-0x7F give U+0000-U+007F
// and 0x80-0xFF the units 0xFF80-0xFFFF, which are not the characters those bytes stand for in
// any encoding; keeping the low byte of each unit (the form of stored 8-bit names) gives the
// bytes back. The program hands these constructors and assignments ASCII only: its own keys,
// keywords, names of handlers, messages and events, numbers written as text. Text of the user,
// of files, of Qt or of scripts comes in as characters: UTF-8 through
// Ky3PlayerTools::convertToUniString (a byte that is no UTF-8 kept as 0xDC00 + byte), a QString
// or a script string unit by unit.
void PexaUniString::widen(const char* bytes, size_t count) {
  if (count > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
  set_length(static_cast<int>(count));
  for (size_t i = 0; i < count; ++i)
    ustring[i] = static_cast<uint16_t>(static_cast<int16_t>(static_cast<signed char>(bytes[i])));
}

PexaUniString& PexaUniString::operator+=(const PexaUniString& other) {
  if (other.length < 1) return *this;
  const int32_t old_length = length;
  const int32_t add = other.length;
  if (static_cast<int64_t>(old_length) + add > INT32_MAX) throw std::bad_alloc();
  if (&other == this) {
    set_length(old_length + add);
    std::memcpy(ustring + old_length, ustring, sizeof(uint16_t) * add);
  } else {
    set_length(old_length + add);
    std::memcpy(ustring + old_length, other.ustring, sizeof(uint16_t) * add);
  }
  return *this;
}

void PexaUniString::set_length(int n) {
  if (n <= 0) {
    delete[] ustring;
    ustring = nullptr;
    length = 0;
    return;
  }
  uint16_t* units = new uint16_t[n]();
  const int keep = std::min(length, n);
  if (keep > 0) std::memcpy(units, ustring, sizeof(uint16_t) * keep);
  delete[] ustring;
  ustring = units;
  length = n;
}

bool PexaUniString::operator==(const PexaUniString& other) const {
  if (length != other.length) return false;
  return length == 0 || std::memcmp(ustring, other.ustring, sizeof(uint16_t) * length) == 0;
}

bool PexaUniString::operator<(const PexaUniString& other) const {
  const int32_t common = std::min(length, other.length);
  for (int32_t i = 0; i < common; ++i)
    if (ustring[i] != other.ustring[i]) return ustring[i] < other.ustring[i];
  return length < other.length;
}

void PexaUniString::read_class(PexaStreamOperators& stream) { stream >> *this; }

void PexaUniString::write_class(PexaStreamOperators& stream) { stream << *this; }
