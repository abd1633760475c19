// Python colouring of a handler script: a pure scanner over the whole text
// (16-bit units) that gives the coloured runs, and the colours of each kind.
//
// The scanner goes over the text once, testing at each position, in this
// order: whitespace; a triple-quoted string (to the next three double quotes
// or the end); a string in single or double quotes (to the same quote, or to
// the end of its line, a backslash carrying the next unit, a line break
// included); a comment (to the end of its line); a number (a digit, or "." or
// a sign before a digit; a sign only when the token before it is neither a
// number nor a word, so "3+4" is a number, a delimiter and a number); one of
// the 26 delimiters; else a word, coloured when it is a keyword. Lines end at
// LF, CR, CRLF, U+2028 and U+2029. Nothing the text holds (open strings,
// lone surrogates, control characters) stops the scan.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

enum class VXLScriptColour { plain = 0, number = 1, comment = 2, keyword = 3, string = 4 };

struct VXLColourRun {
    std::size_t start = 0;
    std::size_t length = 0;
    VXLScriptColour colour = VXLScriptColour::plain;
    bool operator==(const VXLColourRun&) const = default;
};

namespace VXLScriptColoring {

// The runs of the text that are not plain, in order, none overlapping.
std::vector<VXLColourRun> scan(std::u16string_view text);

// Red, green, blue from 0 to 1 (alpha is 1); faded half-way to the grey 0.9
// for a text that cannot be edited.
std::array<double, 3> colourOf(VXLScriptColour colour, bool editable);

bool isWhitespace(char16_t c);
bool isDelimiter(char16_t c);
bool isKeyword(std::u16string_view word);

}  // namespace VXLScriptColoring
