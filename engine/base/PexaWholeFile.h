#pragma once

#include <cstddef>
#include <string>

// Reading a whole file that comes from outside the program (a project, a module file, an output
// setup, the user defaults, a play document) so that the file cannot decide how long the read
// takes or how much memory it gets:
// - only a regular file is read: a folder, a FIFO, a device or a socket is refused before it is
//   opened (a FIFO without a writer blocks its reader, /dev/zero never ends);
// - the file is opened with O_NONBLOCK, so that one that has nothing to give yet (/proc/kmsg, a
//   driver's file in /proc or /sys) fails with EAGAIN instead of holding its reader for ever (on
//   a disk the flag changes nothing);
// - at most the bound is read, whatever the file's size says: a file whose size already says more
//   is refused unread, and one that says less but goes on (a /proc file says 0 bytes, a file grows
//   while it is read) is refused once its bytes passed the bound;
// - a read error (EIO: a failing disk, a dropped share) is a result, never an exception.
class PexaWholeFile {
public:
  enum class result {
    ok,
    missing,      // nothing at the path (ENOENT, ENOTDIR)
    not_regular,  // a folder, a FIFO, a device or a socket
    too_large,    // more bytes than the bound
    failed,       // the system refused to open or read it: the error tells why
  };

  // Reads the file at path into bytes (emptied first, and left empty unless ok). error is the
  // errno value of a failure, else 0.
  static result read(const std::string& path, std::size_t max_size, std::string& bytes, int& error);
  // Reads the first count bytes of the file at path (fewer when it is shorter) by the same rules;
  // a file longer than count is no fault here.
  static result read_head(const std::string& path, std::size_t count, std::string& bytes, int& error);

  // The words for a failure's errno value: the system's own, except for EAGAIN, whose words
  // ("Resource temporarily unavailable") would not tell a user that the file gives no data
  // without waiting for it.
  static std::string error_text(int error);
};
