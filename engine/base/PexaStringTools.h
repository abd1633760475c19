// Number and text conversions, always in the "C" locale.
#pragma once

#include <string>

class PexaStringTools
{
public:
    // "%ld"; the result is one shared string, overwritten by the next call: copy it at once.
    static std::string& long2string(long value);
    // "%g"; one shared string of its own, overwritten by the next call.
    static std::string& double2string(double value);
    // The leading decimal number (white space skipped, optional sign); 0 when there is none,
    // held to the range of long.
    static long string2long(std::string const& text);
    // The leading floating-point number; 0 when there is none.
    static double string2double(std::string const& text);
};
