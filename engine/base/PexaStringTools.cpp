/*
 * Converts numbers to text and back, switching the calling thread to the "C" locale around
 * `snprintf` and `strtod` so that the decimal point is a '.' whatever locale the program has set.
 */
#include "PexaStringTools.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale.h>

namespace {

locale_t c_locale()
{
    // Created on the first call and kept for the life of the program. `newlocale` gives null on
    // failure, and `in_c_locale` then runs its function in the thread's current locale.
    static locale_t const locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Runs fn with the "C" locale on this thread.
template <class Fn>
auto in_c_locale(Fn&& fn)
{
    locale_t const c = c_locale();
    locale_t const previous = c ? uselocale(c) : static_cast<locale_t>(0);
    auto result = fn();
    if (c)
        uselocale(previous);
    return result;
}

std::string format(char const* pattern, auto value)
{
    return in_c_locale([&] {
        char text[64];
        // A negative return from `snprintf` yields an empty string.
        int const n = std::snprintf(text, sizeof(text), pattern, value);
        return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
    });
}

} // namespace

std::string& PexaStringTools::long2string(long value)
{
    static std::string result;
    result = format("%ld", value);
    return result;
}

std::string& PexaStringTools::double2string(double value)
{
    static std::string result;
    result = format("%g", value);
    return result;
}

long PexaStringTools::string2long(std::string const& text)
{
    return std::strtol(text.c_str(), nullptr, 10);
}

double PexaStringTools::string2double(std::string const& text)
{
    return in_c_locale([&] { return std::strtod(text.c_str(), nullptr); });
}
