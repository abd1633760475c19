// XML property lists through libplist: files read whole and checked before
// the parser sees them, and written whole through a temporary file and a
// rename. The user defaults, module files, exported settings and script
// values are stored this way.
//
// libplist parses and frees nested containers recursively, so a document
// nested deeper than maxDepth is refused before it reaches the parser (our
// own writers never nest that deep). Integers: libplist 2.2 keeps every
// integer in an unsigned node, so a stored -5 reads as 2^64 - 5; read them
// with integerValue.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <memory>
#include <string>

// Owns a plist node and frees it with plist_free.
struct VexaloPlistFree {
    void operator()(void* node) const
    {
        if (node != nullptr)
            plist_free(node);
    }
};
using VexaloPlist = std::unique_ptr<void, VexaloPlistFree>;

class VexaloPropertyList {
public:
    // Containers nested deeper than this are refused on reading.
    static constexpr int maxDepth = 1100;
    // Files larger than this are refused on reading.
    static constexpr std::size_t maxFileSize = 256u << 20;

    // The property list of XML text, or null when the text is not one (not
    // XML, damaged, nested too deep, holding a NUL byte).
    static VexaloPlist fromXML(const std::string& text);
    // The XML text of a property list.
    static std::string toXML(plist_t node);

    // Outcome of reading a file.
    enum class ReadResult { ok, missing, unreadable, damaged };
    // Reads the file at path into node, by PexaWholeFile's rules (a regular
    // file only, never waiting for data, never past maxFileSize). missing:
    // no such file; unreadable: the file exists but cannot be read (not a
    // regular file, a read error, no data without waiting; error tells why,
    // in words); damaged: its contents are no property list, hold a NUL
    // byte, or are too large (by its size or by the bytes read).
    static ReadResult readFile(const std::string& path, VexaloPlist& node, std::string& error);
    // Writes node as an XML property list to path through a temporary file
    // in the same folder and a rename; false (errno tells why) when that
    // failed, leaving any old file as it was.
    static bool writeFile(const std::string& path, plist_t node);

    // The signed value of an integer node (see above).
    static int64_t integerValue(plist_t node);
};
