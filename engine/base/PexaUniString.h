#pragma once

#include <cstdint>
#include <string>

#include "PexaClassStreamer.h"

// The engine's text: 16-bit code units, copied by value; callers read `length` and index `ustring`.
// From char* and std::string each byte is sign-extended (0xE9 becomes 0xFFE9, not U+00E9; the low byte
// gives it back): ASCII only there; other text via Ky3PlayerTools::convertToUniString (UTF-8) or by units.
class PexaUniString : public PexaClassStreamer {
public:
  PexaUniString() = default;
  PexaUniString(const char* text);
  PexaUniString(const std::string& text);
  PexaUniString(const PexaUniString& other);
  PexaUniString(PexaUniString&& other) noexcept;
  ~PexaUniString() override;

  PexaUniString& assign(const PexaUniString& other);
  PexaUniString& assign(const char* text);
  PexaUniString& operator=(const PexaUniString& other) { return assign(other); }
  PexaUniString& operator=(PexaUniString&& other) noexcept;
  PexaUniString& operator=(const char* text) { return assign(text); }
  PexaUniString& operator=(const std::string& text);
  PexaUniString& operator+=(const PexaUniString& other);

  // Resizes to n units keeping the common prefix; new units are zero.
  void set_length(int n);

  bool operator==(const PexaUniString& other) const;
  bool operator!=(const PexaUniString& other) const { return !(*this == other); }
  // Lexicographic by unsigned unit value; a proper prefix sorts first.
  bool operator<(const PexaUniString& other) const;

  void read_class(PexaStreamOperators& stream) override;
  void write_class(PexaStreamOperators& stream) override;

  int32_t length = 0;
  uint16_t* ustring = nullptr;

private:
  void widen(const char* bytes, size_t count);
};
