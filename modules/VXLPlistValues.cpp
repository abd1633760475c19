/*
 * Turns the nodes of a property-list dictionary into engine strings, numbers and truth values, and
 * stores such values back as nodes. A reader indexes its dictionary once when built; the keyed
 * getters then look nodes up there and convert them through the static helpers. A missing key
 * quietly gives the caller's fallback, while a node that is present but does not convert is also
 * noted in the problems record. The index holds the dictionary's own nodes, not copies, so the
 * dictionary must outlive the reader, and so must the problems record, which is kept by reference.
 */
#include "VXLPlistValues.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

#include "Ky3PlayerTools.h"
#include "VexaloPropertyList.h"

namespace {

// The number a whole text spells (blanks around it allowed), in the C
// locale's notation; false for anything else or a value that is not finite.
bool numericText(const char* text, double& value)
{
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text == '\0')
        return false;
    // Made once and kept, so that text reads alike whatever locale the process has set: under a
    // decimal-comma locale plain strtod would stop "1.5" after the 1.
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    char* end = nullptr;
    errno = 0;
    const double parsed = cLocale != nullptr ? strtod_l(text, &end, cLocale) : std::strtod(text, &end);
    if (end == text)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\n')
        ++end;
    // Whatever is left after the number decides: "12 " gives 12, but "12pt" fails at the p. An
    // overflowing "1e999" parses to infinity and fails the finite test. On failure value keeps
    // what it held.
    if (*end != '\0' || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

}  // namespace

VXLPlistReader::VXLPlistReader(plist_t dict, VXLPlistProblems& problems) : problems(problems)
{
    if (dict == nullptr || plist_get_node_type(dict) != PLIST_DICT)
        return;
    entries.reserve(plist_dict_get_size(dict));
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(dict, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict, iter, &key, &value);
        if (key == nullptr)
            break;
        if (value != nullptr)
            entries.emplace(key, value);
        // libplist hands out an allocated copy of the key, and the map has made its own string
        // from it by now. The value still belongs to the dictionary and must not be freed here.
        std::free(key);
    }
    std::free(iter);
}

std::string VXLPlistReader::stringValue(plist_t node)
{
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return std::string();
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::string value = text != nullptr ? text : "";
    std::free(text);
    return value;
}

bool VXLPlistReader::sameValue(plist_t a, plist_t b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    const plist_type type = plist_get_node_type(a);
    // Booleans are left out on purpose of the test: integer 3 equals real 3.0, but true does not
    // equal 1, nor does the text "3" equal 3, although toReal would convert them.
    const auto numeric = [](plist_type t) { return t == PLIST_REAL || t == PLIST_UINT; };
    if (type != plist_get_node_type(b)) {
        // A whole number written as an integer or as a real is one value.
        double x = 0, y = 0;
        return numeric(type) && numeric(plist_get_node_type(b)) && toReal(a, x) && toReal(b, y) && x == y;
    }
    if (type == PLIST_ARRAY) {
        const uint32_t size = plist_array_get_size(a);
        if (size != plist_array_get_size(b))
            return false;
        for (uint32_t i = 0; i < size; ++i)
            if (!sameValue(plist_array_get_item(a, i), plist_array_get_item(b, i)))
                return false;
        return true;
    }
    if (type == PLIST_DICT) {
        if (plist_dict_get_size(a) != plist_dict_get_size(b))
            return false;
        // With equal sizes, finding each key of a in b is enough; no second pass over b is needed.
        // A key that b lacks yields null there, which compares unequal to a's node.
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(a, &it);
        bool same = true;
        while (same) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(a, it, &key, &value);
            if (key == nullptr)
                break;
            // A mismatch ends the loop through its condition instead of returning, so that the key
            // and the iterator are still freed.
            same = sameValue(value, plist_dict_get_item(b, key));
            std::free(key);
        }
        std::free(it);
        return same;
    }
    return plist_compare_node_value(a, b) != 0;
}

plist_t VXLPlistReader::node(const char* key) const
{
    // Searching with a string_view works because the map's hash and equality are transparent; no
    // temporary std::string is built for each lookup.
    auto found = entries.find(std::string_view(key));
    return found != entries.end() ? found->second : nullptr;
}

// Precondition: node is not null, which the keyed getters check first. When the result is false,
// value is unchanged.
bool VXLPlistReader::toReal(plist_t node, double& value)
{
    switch (plist_get_node_type(node)) {
    case PLIST_REAL: {
        double real = 0;
        plist_get_real_val(node, &real);
        if (!std::isfinite(real))
            return false;
        value = real;
        return true;
    }
    case PLIST_UINT:
        value = static_cast<double>(VexaloPropertyList::integerValue(node));
        return true;
    case PLIST_BOOLEAN: {
        uint8_t truth = 0;
        plist_get_bool_val(node, &truth);
        value = truth != 0 ? 1 : 0;
        return true;
    }
    case PLIST_STRING:
        return numericText(VXLPlistReader::stringValue(node).c_str(), value);
    default:
        return false;
    }
}

// The words are tried before numbers, ignoring case, so "yes" and "False" convert. Other text must
// be numeric: "0" is false, "2.5" is true and "maybe" fails.
bool VXLPlistReader::toBoolean(plist_t node, bool& value)
{
    if (plist_get_node_type(node) == PLIST_BOOLEAN) {
        uint8_t truth = 0;
        plist_get_bool_val(node, &truth);
        value = truth != 0;
        return true;
    }
    if (plist_get_node_type(node) == PLIST_STRING) {
        const std::string text = VXLPlistReader::stringValue(node);
        for (const char* word : {"YES", "TRUE"})
            if (strcasecmp(text.c_str(), word) == 0)
                return value = true, true;
        for (const char* word : {"NO", "FALSE"})
            if (strcasecmp(text.c_str(), word) == 0)
                return value = false, true;
    }
    double number = 0;
    if (!toReal(node, number))
        return false;
    value = number != 0;
    return true;
}

PexaUniString VXLPlistReader::string(const char* key, const PexaUniString& absent) const
{
    plist_t found = node(key);
    if (found == nullptr)
        return absent;
    // Numbers and booleans are not turned into text; unlike a missing key, they count as a
    // problem.
    if (plist_get_node_type(found) != PLIST_STRING) {
        problems.note(key);
        return absent;
    }
    return Ky3PlayerTools::convertToUniString(VXLPlistReader::stringValue(found).c_str());
}

double VXLPlistReader::real(const char* key, double absent) const
{
    plist_t found = node(key);
    double value = absent;
    if (found != nullptr && !toReal(found, value)) {
        problems.note(key);
        return absent;
    }
    return value;
}

double VXLPlistReader::size(const char* key, double absent) const
{
    return clampedSize(real(key, absent), absent);
}

double VXLPlistReader::place(const char* key, double absent) const
{
    return clampedPlace(real(key, absent), absent);
}

// The fallback is clamped too: a missing size with an absent of -1 comes out as 0, so a negative
// absent cannot serve as a "not set" mark. The finite test must come first, since std::clamp would
// let a NaN through. For example, -5 gives 0 and 20000000 gives 16777215.
double VXLPlistReader::clampedSize(double value, double absent)
{
    return std::clamp(std::isfinite(value) ? value : absent, 0.0, maxExtent);
}

double VXLPlistReader::clampedPlace(double value, double absent)
{
    return std::clamp(std::isfinite(value) ? value : absent, -maxExtent, maxExtent);
}

int32_t VXLPlistReader::integer(const char* key, int32_t absent) const
{
    plist_t found = node(key);
    if (found == nullptr)
        return absent;
    // Stored integers are compared in 64 bits without passing through a double; 3000000000
    // saturates to 2147483647.
    if (plist_get_node_type(found) == PLIST_UINT) {
        const int64_t value = VexaloPropertyList::integerValue(found);
        if (value > std::numeric_limits<int32_t>::max())
            return std::numeric_limits<int32_t>::max();
        if (value < std::numeric_limits<int32_t>::min())
            return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(value);
    }
    double value = 0;
    if (!toReal(found, value)) {
        problems.note(key);
        return absent;
    }
    // The bounds are tested before the cast because converting an out-of-range double to int32_t
    // is undefined. Inside them the cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

bool VXLPlistReader::boolean(const char* key, bool absent) const
{
    plist_t found = node(key);
    bool value = absent;
    if (found != nullptr && !toBoolean(found, value)) {
        problems.note(key);
        return absent;
    }
    return value;
}

namespace VXLPlistWrite {

void string(plist_t dict, const char* key, const PexaUniString& value)
{
    // The dictionary takes ownership of the new node and replaces one already under the key, so
    // nothing is freed here; the other writers work the same way.
    plist_dict_set_item(dict, key, plist_new_string(Ky3PlayerTools::convertUniString(value).c_str()));
}

void real(plist_t dict, const char* key, double value)
{
    // The reader's toReal refuses a real that is not finite, so such a value is stored as 0 and
    // still reads back as a number.
    plist_dict_set_item(dict, key, plist_new_real(std::isfinite(value) ? value : 0.0));
}

void integer(plist_t dict, const char* key, int64_t value)
{
    plist_dict_set_item(dict, key, plist_new_uint(static_cast<uint64_t>(value)));
}

void boolean(plist_t dict, const char* key, bool value)
{
    plist_dict_set_item(dict, key, plist_new_bool(value ? 1 : 0));
}

}  // namespace VXLPlistWrite
