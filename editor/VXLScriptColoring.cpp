/*
 * Turns a script's text into a sorted list of coloured spans, and a kind of span into its red,
 * green and blue. The scan is one forward loop that remembers only the kind of the last token;
 * each branch moves on by at least one unit, so the loop ends on any text. No state outlives a
 * call. Callers may search the spans by position, since each starts at or after the end of the one
 * before.
 */
#include "VXLScriptColoring.h"

#include <algorithm>

namespace VXLScriptColoring {

namespace {

bool isLineBreak(char16_t c) { return c == 10 || c == 13 || c == 0x2028 || c == 0x2029; }

bool isWordUnit(char16_t c) { return !isWhitespace(c) && !isDelimiter(c); }

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// What the token before a sign was: a sign after a number or a word is a
// delimiter ("3+4", "x-1").
enum class Last { other, number, word };

}  // namespace

bool isWhitespace(char16_t c)
{
    switch (c) {
    case 3:
    case 9:
    case 10:
    case 12:
    case 13:
    case 25:
    case 32:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

bool isDelimiter(char16_t c)
{
    // The underscore (95) is outside these ranges, so "my_if" scans as one word and the "if" in it
    // gets no colour.
    return (c >= 33 && c <= 35) || (c >= 37 && c <= 47) || c == 58 || c == 59 || c == 61 || c == 63 || c == 64 ||
           (c >= 91 && c <= 93) || (c >= 123 && c <= 126);
}

bool isKeyword(std::u16string_view word)
{
    static constexpr std::u16string_view keywords[] = {
        u"is",     u"if",     u"or",       u"in",       u"and",         u"del",          u"for",    u"not",
        u"try",    u"def",    u"len",      u"elif",     u"from",        u"else",         u"exec",   u"pass",
        u"self",   u"None",   u"True",     u"raise",    u"break",       u"class",        u"while",  u"yield",
        u"print",  u"False",  u"assert",   u"lambda",   u"return",      u"global",       u"except", u"import",
        u"module", u"vexalo", u"finally",  u"continue", u"classmethod", u"staticmethod",
    };
    // The shortest keywords have 2 units and the longest, "staticmethod", has 12; a keyword
    // outside these bounds would need them widened.
    if (word.size() < 2 || word.size() > 12)
        return false;
    return std::find(std::begin(keywords), std::end(keywords), word) != std::end(keywords);
}

std::vector<VXLColourRun> scan(std::u16string_view text)
{
    std::vector<VXLColourRun> runs;
    const std::size_t n = text.size();
    auto add = [&runs](std::size_t from, std::size_t to, VXLScriptColour colour) {
        runs.push_back({from, to - from, colour});
    };
    Last last = Last::other;
    std::size_t i = 0;
    while (i < n) {
        const char16_t c = text[i];
        // last stays as it was across blanks and line breaks, so in "3 -4" the sign still follows
        // a number and is a delimiter.
        if (isWhitespace(c)) {
            ++i;
            continue;
        }
        // Must come before the single-line strings, which would read the first two quotes as an
        // empty string. The search starts at i + 3 so that no opening quote counts as a closing
        // one.
        if (c == u'"' && i + 3 <= n && text[i + 1] == u'"' && text[i + 2] == u'"') {
            const std::size_t close = text.find(u"\"\"\"", i + 3);
            const std::size_t end = close == std::u16string_view::npos ? n : close + 3;
            add(i, end, VXLScriptColour::string);
            i = end, last = Last::other;
            continue;
        }
        if (c == u'\'' || c == u'"') {
            std::size_t j = i + 1;
            while (j < n && text[j] != c && !isLineBreak(text[j])) {
                if (text[j] == u'\\' && j + 1 < n) {
                    // The unit after a backslash belongs to the string; a
                    // CRLF after it is one line break.
                    j += text[j + 1] == 13 && j + 2 < n && text[j + 2] == 10 ? 3 : 2;
                    continue;
                }
                ++j;
            }
            // A closing quote belongs to the run; a line break that ends an open string does not.
            const std::size_t end = j < n && text[j] == c ? j + 1 : j;
            add(i, end, VXLScriptColour::string);
            i = end, last = Last::other;
            continue;
        }
        if (c == u'#') {
            std::size_t j = i + 1;
            while (j < n && !isLineBreak(text[j]))
                ++j;
            add(i, j, VXLScriptColour::comment);
            i = j, last = Last::other;
            continue;
        }
        const bool next = i + 1 < n && isDigit(text[i + 1]);
        // Stands before the delimiter test because ".", "+" and "-" are delimiters as well. In
        // "x=-1" the "=" sets last to other, so "-1" is one run at 2 with length 2; in "x-1" only
        // the "1" is coloured.
        if (isDigit(c) || (c == u'.' && next) || ((c == u'+' || c == u'-') && next && last == Last::other)) {
            std::size_t j = i + 1;
            while (j < n && (isWordUnit(text[j]) || text[j] == u'.'))
                ++j;
            add(i, j, VXLScriptColour::number);
            i = j, last = Last::number;
            continue;
        }
        if (isDelimiter(c)) {
            ++i, last = Last::other;
            continue;
        }
        std::size_t j = i + 1;
        while (j < n && isWordUnit(text[j]))
            ++j;
        if (isKeyword(text.substr(i, j - i)))
            add(i, j, VXLScriptColour::keyword);
        i = j, last = Last::word;
    }
    return runs;
}

std::array<double, 3> colourOf(VXLScriptColour colour, bool editable)
{
    std::array<double, 3> rgb{0, 0, 0};
    switch (colour) {
    case VXLScriptColour::plain:
        break;
    case VXLScriptColour::number:
        rgb = {0, 0, 1};
        break;
    case VXLScriptColour::comment:
        rgb = {35 / 255.0, 110 / 255.0, 37 / 255.0};
        break;
    case VXLScriptColour::keyword:
        rgb = {118 / 255.0, 15 / 255.0, 80 / 255.0};
        break;
    case VXLScriptColour::string:
        rgb = {137 / 255.0, 19 / 255.0, 21 / 255.0};
        break;
    }
    // Each channel moves half-way: blue (0, 0, 1) becomes (0.45, 0.45, 0.95) and black becomes a
    // grey of 0.45.
    if (!editable)
        for (double& v : rgb)
            v = 0.5 * v + 0.5 * 0.9;
    return rgb;
}

}  // namespace VXLScriptColoring
