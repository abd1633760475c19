// The framing of the document server's connections (the per-user local
// socket of Ky3AuthorServerSocket), shared by the server and its clients.
//
// A frame is a 4-byte big-endian length of what follows, a 1-byte method code
// and the method's fields, each a 4-byte big-endian length and that many
// bytes (text is UTF-8). A client sends one request frame per call and gets
// one reply frame with the same method code:
//
//   code  request fields             reply fields
//   1     quit                       -
//   2     nRunningDocuments          count (4 bytes, big-endian, signed)
//   3     stopAllDocuments           -
//   4     isDocumentRunning: name    1 byte, 1 when running
//   5     stopDocument: name         -
//   6     launchDocument: document   1 byte, 1 when queued (0: a bad
//           bytes, name, path        compressed block, nothing launched)
//   7     author greeting            1 byte, 1 when this connection became
//                                    the authoring application
//   8     openFile: path             1 byte, 1 when the player took the file
//                                    (0: not an absolute path, or a NUL in it)
//   9     bringToFront               -
//
// Methods 8 and 9 are a second start's: `vexalo FILE...` while a player of
// the same user runs hands each file to it, or asks it to show its windows.
//
// The connection that greeted then also receives, without replying, the
// frames 0x81 receiveFormattedError (a formatted error block), 0x82
// receiveOutputStdErr (text) and 0x83 receiveOutputStdOut (text).
//
// Sizes are checked before anything is allocated: a frame longer than its
// method allows, a field longer than its cap (documents 256 MiB, names and
// paths 4 KiB), a wrong number of fields or an unknown method ends the
// connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ky3AuthorProtocol {

enum Method : uint8_t {
    quit = 1,
    nRunningDocuments = 2,
    stopAllDocuments = 3,
    isDocumentRunning = 4,
    stopDocument = 5,
    launchDocument = 6,
    authorGreeting = 7,
    openFile = 8,
    bringToFront = 9,
    receiveFormattedError = 0x81,
    receiveOutputStdErr = 0x82,
    receiveOutputStdOut = 0x83,
};

constexpr uint32_t maxDocumentSize = 256u << 20;
constexpr uint32_t maxNameSize = 4096;
// Output pushed to the authoring application: a formatted error block or a
// batch of script output.
constexpr uint32_t maxPushedSize = 64u << 20;

// The frame of a method and its fields.
std::string frame(Method method, const std::vector<std::string_view>& fields);

// The caps of a method's fields, in order; false for an unknown method.
bool fieldCaps(uint8_t method, std::vector<uint32_t>& caps);
// The largest length a frame of that method may declare (its code and its
// fields); 0 for an unknown method.
uint64_t maxFrameLength(uint8_t method);

// Splits a frame's body (the bytes after the length and the code) into
// exactly the method's fields; false, with why in words, when it holds
// another number of fields or a field above its cap.
bool splitFields(uint8_t method, std::string_view body, std::vector<std::string>& fields, std::string& why);

// Big-endian numbers.
void putUInt32(std::string& to, uint32_t value);
uint32_t getUInt32(const char* from);

}  // namespace Ky3AuthorProtocol
