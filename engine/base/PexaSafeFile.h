#pragma once

#include <cstdio>
#include <functional>
#include <string>

// Writing a whole file safely: the bytes go to a new temporary file in the same folder, which is
// flushed to the disk and then renamed over the old file. Until the rename nothing of the old file
// changes, so a failed write (a full disk, a missing folder, an abandoned writer, a crash) never
// leaves a half-written file behind.
class PexaSafeFile {
public:
  // Runs `write` on the open temporary file; it returns false to abandon the file. The new file
  // keeps the old one's permission bits (a new file gets 0666 less the process's umask). Returns
  // false, with the old file as it was and no temporary file left, when anything failed; errno
  // then tells why: the failed write's cause (ENOSPC for a full disk) when `write` gave up after a
  // write of the file failed, ECANCELED when it abandoned the file by itself.
  static bool write_whole(const std::string& path, const std::function<bool(std::FILE*)>& write);

  // The permission bits a file written over `path` gets: the old file's, or 0666 less the
  // process's umask for a new one (what creating the file with open() would give).
  static unsigned mode_for(const std::string& path);
};
