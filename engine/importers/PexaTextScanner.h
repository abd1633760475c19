// The forward scan of a text model that the mesh importers share: the whole stream is read into
// one buffer in a single read and scanned once, front to back, by a cursor.
//
// Every look at the character under the cursor checks the end first: looking past the last byte
// throws PexaTextScanner::EndOfData, which the importer's own convert catches, keeping what it
// read. Tokens are views into the buffer, valid while the scanner lives; nothing is ever written
// into the buffer.
#pragma once

#include <memory>
#include <string_view>

class PexaStreamOperators;

class PexaTextScanner
{
public:
    // The end of the data was met.
    struct EndOfData
    {
    };

    // Reads what is left of the stream (from its position to its end) in one read and puts the
    // cursor on its first byte. Errors of the stream pass on.
    void load(PexaStreamOperators& stream);
    // Scans the given text instead (copied).
    void load(std::string_view text);
    // Frees the text; the scanner is at its end.
    void clear();

    // The character under the cursor; EndOfData at the end.
    char peek() const
    {
        if (cursor >= end)
            throw EndOfData{};
        return *cursor;
    }
    // One character on (the next peek finds out whether there is one).
    void advance() { ++cursor; }
    bool at_end() const { return cursor >= end; }

    // Moves the cursor onto the next occurrence of c.
    void move_to_char(char c);
    // From an opening double quote, moves past the closing one.
    void skip_string();
    // Moves past the "}" that closes the block opening at the cursor (the "{" may follow blanks),
    // counting nested braces and skipping quoted strings whole; a "}" met before any "{" is
    // taken as that closing brace.
    void skip_block();
    // Moves past blanks and tabs.
    void skip_blanks();
    // Skips blanks, tabs, carriage returns and line feeds, then takes the characters up to the
    // next of them (or the end of the data).
    std::string_view get_keyword();
    // Moves to the next double quote and takes everything up to the following one (no escapes);
    // the cursor ends after the closing quote.
    std::string_view get_string();
    // Skips every character that is not "-", "." or a digit, then takes the longest run of them:
    // "+" is not part of a number, nor is an exponent unless `exponents` is set, so 1.5e-3 reads
    // as 1.5 and then -3, or with `exponents` as 0.0015.
    std::string_view get_number();
    // The next number as a whole number or a float, read as far as the run allows (5.7 reads as
    // the integer 5); 0 when the run holds none (such as "-" or "..").
    long get_integer() { return to_long(get_number()); }
    float get_float() { return to_float(get_number()); }

    // Called inside a catch block: one line on standard error, "<what>: <the error>", for an
    // engine error or another exception (the end of the data is no error and says nothing).
    static void report_error(char const* what);
    // Runs `work`; the end of the data, or an error (reported as report_error does), ends it
    // where it stands.
    template <class Work>
    static void run_reporting(char const* what, Work&& work)
    {
        try
        {
            work();
        }
        catch (...)
        {
            report_error(what);
        }
    }
    // Reads what is left of the stream, runs `scan` over the text as run_reporting does, and
    // frees the text.
    template <class Scan>
    void scan_stream(PexaStreamOperators& stream, char const* what, Scan&& scan)
    {
        run_reporting(what, [&] {
            load(stream);
            scan();
        });
        clear();
    }

    static long to_long(std::string_view text);
    static float to_float(std::string_view text);
    static bool is_number_char(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; }
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    char const* cursor = nullptr;
    char const* start = nullptr;
    char const* end = nullptr;
    // Numbers may end in an exponent ("e" or "E", an optional sign, digits) after a digit.
    bool exponents = false;

private:
    // The text and one spare zero byte after it.
    std::unique_ptr<char[]> buffer;
};
