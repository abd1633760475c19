/*
 * Builds and takes apart the length-prefixed frames exchanged with the document server. frame
 * writes a whole message, while fieldCaps is the one table of request fields that both
 * maxFrameLength and splitFields follow, so a new request method needs its entry there.
 */
#include "Ky3AuthorProtocol.h"

namespace Ky3AuthorProtocol {

void putUInt32(std::string& to, uint32_t value)
{
    to += static_cast<char>(value >> 24);
    to += static_cast<char>(value >> 16);
    to += static_cast<char>(value >> 8);
    to += static_cast<char>(value);
}

uint32_t getUInt32(const char* from)
{
    // Read as unsigned, since a plain char of 0x80 or more could be sign-extended and spoil the
    // higher bytes.
    const auto* bytes = reinterpret_cast<const unsigned char*>(from);
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

std::string frame(Method method, const std::vector<std::string_view>& fields)
{
    // The declared length counts the code byte and the fields with their prefixes, but not its own
    // 4 bytes: stopDocument with "ab" declares 1 + 4 + 2 = 7 and takes 11 bytes.
    uint64_t length = 1;
    for (std::string_view field : fields)
        length += 4 + field.size();
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(4 + length));
    putUInt32(bytes, static_cast<uint32_t>(length));
    bytes += static_cast<char>(method);
    for (std::string_view field : fields) {
        putUInt32(bytes, static_cast<uint32_t>(field.size()));
        bytes.append(field);
    }
    return bytes;
}

bool fieldCaps(uint8_t method, std::vector<uint32_t>& caps)
{
    switch (method) {
    case quit:
    case nRunningDocuments:
    case stopAllDocuments:
    case authorGreeting:
    case bringToFront:
        caps = {};
        return true;
    case isDocumentRunning:
    case stopDocument:
    case openFile:
        caps = {maxNameSize};
        return true;
    case launchDocument:
        caps = {maxDocumentSize, maxNameSize, maxNameSize};
        return true;
    // The pushed output methods, 0x81 to 0x83, also end here.
    default:
        return false;
    }
}

uint64_t maxFrameLength(uint8_t method)
{
    std::vector<uint32_t> caps;
    if (!fieldCaps(method, caps))
        return 0;
    // For openFile this gives 1 + 4 + 4096 = 4101.
    uint64_t length = 1;
    for (uint32_t cap : caps)
        length += 4 + uint64_t(cap);
    return length;
}

bool splitFields(uint8_t method, std::string_view body, std::vector<std::string>& fields, std::string& why)
{
    fields.clear();
    std::vector<uint32_t> caps;
    if (!fieldCaps(method, caps)) {
        why = "unknown method " + std::to_string(method);
        return false;
    }
    for (uint32_t cap : caps) {
        if (body.size() < 4) {
            why = "a field is missing";
            return false;
        }
        const uint32_t size = getUInt32(body.data());
        body.remove_prefix(4);
        // The second test matters because substr would silently shorten a field that runs past the
        // body.
        if (size > cap || size > body.size()) {
            why = "a field of " + std::to_string(size) + " bytes (at most " + std::to_string(cap) + ")";
            return false;
        }
        // Fields split before a later failure stay in the list, so use it only when the result is
        // true.
        fields.emplace_back(body.substr(0, size));
        body.remove_prefix(size);
    }
    if (!body.empty()) {
        why = std::to_string(body.size()) + " bytes after the last field";
        return false;
    }
    return true;
}

}  // namespace Ky3AuthorProtocol
