// Tolerant reading and plain writing of the values of a property-list
// dictionary, for module files, control descriptions and the pasteboard.
//
// Readers convert as a user expects of a hand-edited file: a number, a
// boolean or numeric text is taken for a number or a truth value ("YES",
// "NO", "true", "false" too); a text only from a string. A value that
// cannot be converted, a real that is not finite or a value of another
// kind gives the caller's absent value and is counted in the reader's
// problems, so that the file's reader logs one line for the whole file.
// Engine strings are stored as UTF-8.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "PexaUniString.h"

// Counts the values a reader could not convert, keeping the first key.
struct VXLPlistProblems {
    int count = 0;
    std::string firstKey;
    void note(const char* key)
    {
        if (count++ == 0)
            firstKey = key;
    }
};

class VXLPlistReader {
public:
    // dict may be null or not a dictionary: every key is then absent.
    VXLPlistReader(plist_t dict, VXLPlistProblems& problems);

    // The node under key, or null.
    plist_t node(const char* key) const;
    bool has(const char* key) const { return node(key) != nullptr; }

    PexaUniString string(const char* key, const PexaUniString& absent) const;
    double real(const char* key, double absent) const;
    // The largest size or distance of a window or control, in points: the
    // largest a Qt widget can be (QWIDGETSIZE_MAX).
    static constexpr double maxExtent = 16777215.0;
    // A size (0 to maxExtent) and a place (-maxExtent to maxExtent) of a
    // window or control: real, a value beyond the range clamped to it.
    double size(const char* key, double absent) const;
    double place(const char* key, double absent) const;
    // The same ranges for a number from elsewhere (a palette drop's data);
    // one that is not finite gives absent.
    static double clampedSize(double value, double absent);
    static double clampedPlace(double value, double absent);
    // Numbers are truncated toward zero and saturated to 32 bits.
    int32_t integer(const char* key, int32_t absent) const;
    bool boolean(const char* key, bool absent) const;

    // The same conversions of one node (not null); false when it does not
    // convert.
    static bool toReal(plist_t node, double& value);
    static bool toBoolean(plist_t node, bool& value);
    // The UTF-8 text of a string node; "" for any other node.
    static std::string stringValue(plist_t node);
    // Whether two nodes (either may be null) hold the same value:
    // dictionaries key by key in any order, arrays item by item, a whole
    // number alike whether stored as an integer or a real.
    static bool sameValue(plist_t a, plist_t b);

private:
    // The dictionary's entries by key, made once: libplist looks keys up
    // one by one.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };
    std::unordered_map<std::string, plist_t, KeyHash, std::equal_to<>> entries;
    VXLPlistProblems& problems;
};

// Writers: each sets key in dict to a new node.
namespace VXLPlistWrite {
void string(plist_t dict, const char* key, const PexaUniString& value);
void real(plist_t dict, const char* key, double value);
void integer(plist_t dict, const char* key, int64_t value);
void boolean(plist_t dict, const char* key, bool value);
}  // namespace VXLPlistWrite
