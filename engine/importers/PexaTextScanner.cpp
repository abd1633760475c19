/*
 * Holds a whole text in memory and cuts words, quoted strings and numbers out of it with a cursor
 * that moves forward. load must come first, as it sets the cursor and the end that peek tests.
 * Searches go through peek and so leave by EndOfData when nothing is found, while the loops that
 * collect a keyword or a number compare with the end themselves, so that one closing the text is
 * still returned.
 */
#include "PexaTextScanner.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>

#include "PexaError.h"
#include "PexaStreamOperators.h"

void PexaTextScanner::load(PexaStreamOperators& stream)
{
    long const size = std::max(stream.bytes_left(), 0L);
    buffer.reset(new char[static_cast<size_t>(size) + 1]);
    buffer[static_cast<size_t>(size)] = 0;
    if (size > 0)
        stream.read(buffer.get(), static_cast<unsigned long>(size));
    start = cursor = buffer.get();
    end = start + size;
}

void PexaTextScanner::load(std::string_view text)
{
    buffer.reset(new char[text.size() + 1]);
    std::copy(text.begin(), text.end(), buffer.get());
    buffer[text.size()] = 0;
    start = cursor = buffer.get();
    end = start + text.size();
}

void PexaTextScanner::clear()
{
    buffer.reset();
    start = cursor = end = nullptr;
}

void PexaTextScanner::move_to_char(char c)
{
    while (peek() != c)
        advance();
}

void PexaTextScanner::skip_string()
{
    // The step off the opening quote comes first, since move_to_char stays where it is when the
    // cursor is already on the character.
    advance();
    move_to_char('"');
    advance();
}

void PexaTextScanner::skip_block()
{
    long depth = 0;
    for (;;)
    {
        char const c = peek();
        if (c == '"')
        {
            // Braces inside quotes must not change the depth.
            skip_string();
            continue;
        }
        advance();
        if (c == '{')
            depth++;
        else if (c == '}' && --depth <= 0)
            return;
    }
}

void PexaTextScanner::skip_blanks()
{
    for (char c = peek(); c == ' ' || c == '\t'; c = peek())
        advance();
}

std::string_view PexaTextScanner::get_keyword()
{
    while (is_space(peek()))
        advance();
    char const* first = cursor;
    while (cursor < end && !is_space(*cursor))
        ++cursor;
    return {first, static_cast<size_t>(cursor - first)};
}

std::string_view PexaTextScanner::get_string()
{
    move_to_char('"');
    advance();
    char const* first = cursor;
    move_to_char('"');
    std::string_view text(first, static_cast<size_t>(cursor - first));
    advance();
    return text;
}

std::string_view PexaTextScanner::get_number()
{
    while (!is_number_char(peek()))
        advance();
    char const* first = cursor;
    // Signs and points are taken wherever they stand: 1-2 is one run, of which to_long reads 1.
    while (cursor < end && is_number_char(*cursor))
        ++cursor;
    if (exponents && cursor < end && (*cursor == 'e' || *cursor == 'E') && cursor > first &&
        cursor[-1] >= '0' && cursor[-1] <= '9')
    {
        char const* e = cursor + 1;
        if (e < end && (*e == '-' || *e == '+'))
            ++e;
        // The cursor moves past the e only if a digit follows; in 2em the number is 2 and the
        // cursor stays on the e.
        if (e < end && *e >= '0' && *e <= '9')
        {
            while (e < end && *e >= '0' && *e <= '9')
                ++e;
            cursor = e;
        }
    }
    return {first, static_cast<size_t>(cursor - first)};
}

long PexaTextScanner::to_long(std::string_view text)
{
    long value = 0;
    // Text without a leading number and a value too large for long both give 0.
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
        return 0;
    return value;
}

float PexaTextScanner::to_float(std::string_view text)
{
    float value = 0.0f;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
        return 0.0f;
    return value;
}

void PexaTextScanner::report_error(char const* what)
{
    try
    {
        // Throws the caught exception again to sort it by type; outside a catch block this would
        // end the program.
        throw;
    }
    catch (EndOfData const&)
    {
    }
    catch (PexaError const& e)
    {
        std::fprintf(stderr, "%s: %s %s\n", what, PexaError::errortype_to_string(e.id), e.first_text.c_str());
    }
    catch (std::exception const& e)
    {
        std::fprintf(stderr, "%s: %s\n", what, e.what());
    }
    catch (...)
    {
        std::fprintf(stderr, "%s: unknown error\n", what);
    }
}
