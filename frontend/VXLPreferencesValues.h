// Reading and completing the values of the preferences dictionary: numbers
// stored as integers (read signed) or finite reals, texts as strings; a
// value of another kind reads as missing. The complete* readers write the
// fallback in place of a missing value and return what the key then holds.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace VXLPreferencesValues {

std::optional<double> number(plist_t dict, const char* key);
// The same of one node (null reads as missing).
std::optional<double> numberOfNode(plist_t node);
std::optional<int> integerOfNode(plist_t node);
// Truncated toward zero and saturated to 32 bits.
std::optional<int> integer(plist_t dict, const char* key);
std::optional<std::string> stringOf(plist_t dict, const char* key);

int completeInteger(plist_t dict, const char* key, int fallback);
double completeReal(plist_t dict, const char* key, double fallback);
std::string completeString(plist_t dict, const char* key, const std::string& fallback);

void setInteger(plist_t dict, const char* key, int64_t value);
void setReal(plist_t dict, const char* key, double value);
void setString(plist_t dict, const char* key, const std::string& value);

// "CAPTURE_FPS" and 2 give "CAPTURE_FPS2".
std::string captureKey(const char* prefix, int device);
// The absolute value, INT_MIN giving INT_MAX.
int absolute(int value);
// The media cache's share of memory: the stored percent within 0 to 100.
double memoryPercent(int stored);
// The numbers of an array as 32-bit ids; other elements are skipped.
std::set<int32_t> idsOfArray(plist_t array);

}  // namespace VXLPreferencesValues
