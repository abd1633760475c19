#include "PexaWholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Reads at most `wanted` bytes of the regular file at path into bytes. With `whole`, a file whose
// size says more than `limit` is refused unread, and `wanted` is one more than `limit` so that a
// file going on past the bound shows.
PexaWholeFile::result read_file(const std::string& path, std::size_t limit, bool whole, std::string& bytes,
                                int& error) {
  using result = PexaWholeFile::result;
  bytes.clear();
  error = 0;
  // Looked at before it is opened: opening a device can act on it (a tape rewinds, a serial line
  // drops its modem lines), and a FIFO is no file to read whole.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    error = errno;
    return error == ENOENT || error == ENOTDIR ? result::missing : result::failed;
  }
  if (!S_ISREG(info.st_mode)) return result::not_regular;
  if (whole && static_cast<std::size_t>(info.st_size) > limit) return result::too_large;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return error == ENOENT || error == ENOTDIR ? result::missing : result::failed;
  }
  // What was opened is what was looked at (the path may have been replaced meanwhile).
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return result::not_regular;
  }
  const std::size_t wanted = whole ? limit + 1 : limit;
  bytes.reserve(std::min(wanted, static_cast<std::size_t>(info.st_size) + 1));
  char buffer[64 * 1024];
  while (bytes.size() < wanted) {
    // Always a whole buffer: some files take reads of their own unit only
    // (/proc/self/pagemap: 8 bytes); what lies past `wanted` is dropped.
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      break;
    }
    if (got == 0) break;
    const std::size_t kept = std::min(static_cast<std::size_t>(got), wanted - bytes.size());
    // Grown by doubling, but never past what may be kept.
    if (bytes.size() + kept > bytes.capacity())
      bytes.reserve(std::min(wanted, std::max(bytes.size() + kept, 2 * bytes.capacity())));
    bytes.append(buffer, kept);
  }
  ::close(fd);
  const result outcome = error != 0 ? result::failed : bytes.size() > limit ? result::too_large : result::ok;
  if (outcome != result::ok) {
    bytes.clear();
    bytes.shrink_to_fit();
  }
  return outcome;
}

}  // namespace

PexaWholeFile::result PexaWholeFile::read(const std::string& path, std::size_t max_size, std::string& bytes,
                                          int& error) {
  return read_file(path, max_size, true, bytes, error);
}

PexaWholeFile::result PexaWholeFile::read_head(const std::string& path, std::size_t count, std::string& bytes,
                                               int& error) {
  return read_file(path, count, false, bytes, error);
}

std::string PexaWholeFile::error_text(int error) {
  if (error == EAGAIN || error == EWOULDBLOCK) return "it gives no data without waiting for it";
  return std::strerror(error);
}
