#include "VexaloPropertyList.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "PexaSafeFile.h"
#include "PexaWholeFile.h"

namespace {

// The deepest element nesting of XML text: every start tag opens a level,
// every end tag closes one; comments, processing instructions, declarations
// and character data sections hold no elements. An estimate on the safe
// side for text that is not well-formed.
int elementDepth(const std::string& text, int limit)
{
    int depth = 0;
    int deepest = 0;
    std::size_t at = 0;
    auto skipPast = [&](const char* end) {
        const std::size_t found = text.find(end, at);
        at = found == std::string::npos ? text.size() : found + std::strlen(end);
    };
    while ((at = text.find('<', at)) != std::string::npos) {
        if (text.compare(at, 4, "<!--") == 0) {
            skipPast("-->");
        } else if (text.compare(at, 9, "<![CDATA[") == 0) {
            skipPast("]]>");
        } else if (text.compare(at, 2, "<?") == 0) {
            skipPast("?>");
        } else if (text.compare(at, 2, "<!") == 0) {
            skipPast(">");
        } else if (text.compare(at, 2, "</") == 0) {
            if (depth > 0)
                --depth;
            skipPast(">");
        } else {
            const std::size_t end = text.find('>', at);
            const bool empty = end != std::string::npos && end > at && text[end - 1] == '/';
            if (!empty && ++depth > deepest) {
                deepest = depth;
                if (deepest > limit)
                    return deepest;
            }
            at = end == std::string::npos ? text.size() : end + 1;
        }
    }
    return deepest;
}

}  // namespace

VexaloPlist VexaloPropertyList::fromXML(const std::string& text)
{
    // The plist element itself is one level above its contents. No XML text
    // holds a NUL character; libplist would keep one inside a string and
    // then fail on it (its readers assert that a string ends at its first
    // NUL, and its writer reads past it).
    if (text.empty() || text.size() > maxFileSize || text.find('\0') != std::string::npos ||
        elementDepth(text, maxDepth + 1) > maxDepth + 1)
        return nullptr;
    plist_t node = nullptr;
    plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &node);
    return VexaloPlist(node);
}

std::string VexaloPropertyList::toXML(plist_t node)
{
    char* xml = nullptr;
    uint32_t length = 0;
    if (node != nullptr)
        plist_to_xml(node, &xml, &length);
    std::string text(xml != nullptr ? xml : "", xml != nullptr ? length : 0);
    if (xml != nullptr)
        plist_to_xml_free(xml);
    return text;
}

VexaloPropertyList::ReadResult VexaloPropertyList::readFile(const std::string& path, VexaloPlist& node,
                                                            std::string& error)
{
    node.reset();
    error.clear();
    // Read without waiting and within the bound whatever the file's size
    // says: a module file, a setup or the user defaults are read on the main
    // thread, a project on the render thread.
    std::string text;
    int failure = 0;
    switch (PexaWholeFile::read(path, maxFileSize, text, failure)) {
    case PexaWholeFile::result::ok:
        break;
    case PexaWholeFile::result::missing:
        return ReadResult::missing;
    case PexaWholeFile::result::not_regular:
        error = "not a file";
        return ReadResult::unreadable;
    case PexaWholeFile::result::too_large:
        error = "larger than 256 MB";
        return ReadResult::damaged;
    case PexaWholeFile::result::failed:
        error = PexaWholeFile::error_text(failure);
        return ReadResult::unreadable;
    }
    if (text.find('\0') != std::string::npos) {
        error = "a NUL byte in its text";
        return ReadResult::damaged;
    }
    node = fromXML(text);
    if (!node) {
        error = "not an XML property list";
        return ReadResult::damaged;
    }
    return ReadResult::ok;
}

bool VexaloPropertyList::writeFile(const std::string& path, plist_t node)
{
    const std::string text = toXML(node);
    if (text.empty()) {
        errno = EINVAL;
        return false;
    }
    return PexaSafeFile::write_whole(path, [&](std::FILE* file) {
        return std::fwrite(text.data(), 1, text.size(), file) == text.size();
    });
}

int64_t VexaloPropertyList::integerValue(plist_t node)
{
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    return static_cast<int64_t>(value);
}
