/*
 * Reads typed values out of property list dictionaries, treating a missing key and a node of the
 * wrong type alike as no value. Numeric reads all pass through numberOfNode, and integer results
 * are then narrowed by saturated. The complete* functions write their fallback into the dictionary
 * when no usable value is found, so they can modify the dict they read.
 */
#include "VXLPreferencesValues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "VXLPlistValues.h"
#include "VexaloPropertyList.h"

namespace VXLPreferencesValues {

namespace {

// Drops the fraction, then clamps: -2.9 gives -2 and 1e12 gives 2147483647. The clamp must come
// before the cast, because converting an out-of-range double to int is undefined. NaN would
// survive the clamp, so pass only finite values, as numberOfNode returns.
int saturated(double value)
{
    constexpr double low = std::numeric_limits<int32_t>::min();
    constexpr double high = std::numeric_limits<int32_t>::max();
    return static_cast<int>(std::clamp(std::trunc(value), low, high));
}

}  // namespace

std::optional<double> numberOfNode(plist_t node)
{
    if (node == nullptr)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_UINT:
        return static_cast<double>(VexaloPropertyList::integerValue(node));
    case PLIST_REAL: {
        double real = 0;
        plist_get_real_val(node, &real);
        // Infinity and NaN count as absent, so completeReal replaces them with its fallback.
        if (!std::isfinite(real))
            return std::nullopt;
        return real;
    }
    default:
        return std::nullopt;
    }
}

std::optional<int> integerOfNode(plist_t node)
{
    if (std::optional<double> value = numberOfNode(node))
        return saturated(*value);
    return std::nullopt;
}

std::optional<double> number(plist_t dict, const char* key)
{
    return numberOfNode(plist_dict_get_item(dict, key));
}

std::optional<int> integer(plist_t dict, const char* key)
{
    return integerOfNode(plist_dict_get_item(dict, key));
}

std::optional<std::string> stringOf(plist_t dict, const char* key)
{
    plist_t node = plist_dict_get_item(dict, key);
    if (node == nullptr || plist_get_node_type(node) != PLIST_STRING)
        return std::nullopt;
    char* text = nullptr;
    plist_get_string_val(node, &text);
    std::string value = text != nullptr ? text : "";
    // libplist hands back an allocated copy that the caller must free.
    free(text);
    return value;
}

// A stored value of the wrong type is overwritten, while an out-of-range number is returned
// clamped and stays unchanged in the dict.
int completeInteger(plist_t dict, const char* key, int fallback)
{
    if (std::optional<int> value = integer(dict, key))
        return *value;
    setInteger(dict, key, fallback);
    return fallback;
}

double completeReal(plist_t dict, const char* key, double fallback)
{
    if (std::optional<double> value = number(dict, key))
        return *value;
    setReal(dict, key, fallback);
    return fallback;
}

std::string completeString(plist_t dict, const char* key, const std::string& fallback)
{
    if (std::optional<std::string> value = stringOf(dict, key))
        return *value;
    setString(dict, key, fallback);
    return fallback;
}

void setInteger(plist_t dict, const char* key, int64_t value)
{
    VXLPlistWrite::integer(dict, key, value);
}

void setReal(plist_t dict, const char* key, double value)
{
    VXLPlistWrite::real(dict, key, value);
}

void setString(plist_t dict, const char* key, const std::string& value)
{
    // The dictionary takes ownership of the new node, so it is not freed here.
    plist_dict_set_item(dict, key, plist_new_string(value.c_str()));
}

std::string captureKey(const char* prefix, int device)
{
    return prefix + std::to_string(device);
}

int absolute(int value)
{
    // Negating the minimum int would overflow, so -2147483648 maps to 2147483647.
    return value == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(value);
}

double memoryPercent(int stored)
{
    return static_cast<double>(std::clamp(stored, 0, 100));
}

// Non-numeric elements are skipped, and values that truncate alike merge: 3 and 3.7 yield the
// single id 3.
std::set<int32_t> idsOfArray(plist_t array)
{
    std::set<int32_t> ids;
    for (uint32_t i = 0; i < plist_array_get_size(array); ++i)
        if (std::optional<double> value = numberOfNode(plist_array_get_item(array, i)))
            ids.insert(saturated(*value));
    return ids;
}

}  // namespace VXLPreferencesValues
