/*
 * Reads and writes one disk file beneath the buffering of PexaStream. `open` chooses the main
 * reference or its alternate and keeps the descriptor in the path's retarget; the do_ methods then
 * work at `mark`, with `end` as the file size they know. The first failure stays in `error`, which
 * `write` throws and `close` returns, until the next `open` clears it.
 */
#include "PexaFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>

#include "PexaError.h"

namespace {

constexpr pxt_ErrorId kOSError = 5;

// True when something that is not a folder exists at `path`.
bool is_file(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

void log_failure(const std::string& path, int code) {
  std::fprintf(stderr, "Writing %s failed: %s\n", path.c_str(), std::strerror(code));
}

}  // namespace

PexaFileStream::PexaFileStream() { set_buffer_size(default_buffer_size); }

PexaFileStream::~PexaFileStream() {
  if (!opened) return;
  // Closing here lets the flush still reach this class's do_write, which the base destructor could
  // no longer call. A destructor returns nothing, so a failure goes to stderr.
  const int code = close();
  if (code != 0) log_failure(path.get_fullpath(), code);
}

void PexaFileStream::fail(int code) {
  if (error == 0) error = code != 0 ? code : EIO;
}

void PexaFileStream::write(const void* data, unsigned long count) {
  if (!opened) throw PexaError(kOSError, EBADF);
  if (error == 0) PexaStream::write(data, count);
  // Tested after the write because do_write reports its failures through `error` alone. An earlier
  // failure skips the write and is thrown again here.
  if (error != 0) throw PexaError(kOSError, error);
}

bool PexaFileStream::getpath(PexaFilePath* target) const {
  if (target == nullptr) return false;
  target->setpath(&path);
  return true;
}

void PexaFileStream::do_read(void* data, unsigned long count) {
  unsigned char* bytes = static_cast<unsigned char*>(data);
  unsigned long done = 0;
  while (opened && done < count) {
    // pread may give fewer bytes than asked, so the loop goes on until the count is met or nothing
    // comes. Asked for 10 bytes with 4 left, it moves `mark` by 4, and the last 6 are zeroed
    // below.
    const ssize_t n = ::pread(descriptor(), bytes + done, count - done, static_cast<off_t>(mark));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<unsigned long>(n);
    mark += n;
  }
  // Bytes the file did not give are zero, never what the buffer held before.
  if (done < count) std::memset(bytes + done, 0, count - done);
}

void PexaFileStream::do_write(const void* data, unsigned long count) {
  if (!opened) return;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  while (count > 0) {
    const ssize_t n = ::pwrite(descriptor(), bytes, count, static_cast<off_t>(mark));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(n < 0 ? errno : EIO);
      return;
    }
    bytes += n;
    count -= static_cast<unsigned long>(n);
    mark += n;
    // Overwriting inside the file leaves `end` alone; with `end` at 100, 20 bytes written at 90
    // make it 110.
    end = std::max(end, mark);
  }
}

void PexaFileStream::do_setposition(long offset, short mode) {
  if (!opened) return;
  int64_t base = 0;
  if (mode == 1) {
    base = end;
    // Mode 1 counts back from the end: with `end` at 100, offset 10 gives 90. The smallest long
    // has no positive counterpart, so the largest stands in for its negation.
    offset = offset == std::numeric_limits<long>::min() ? std::numeric_limits<long>::max() : -offset;
  } else if (mode == 2) {
    base = mark;
  }
  int64_t target = 0;
  if (__builtin_add_overflow(base, static_cast<int64_t>(offset), &target))
    target = offset < 0 ? 0 : std::numeric_limits<int64_t>::max();
  // Positions before the start become 0: `mark` 5 with mode 2 and offset -8 gives 0. Positions
  // past `end` are kept.
  mark = std::max<int64_t>(target, 0);
}

long PexaFileStream::do_getposition() { return opened ? static_cast<long>(mark) : 0; }

unsigned long PexaFileStream::do_getsize() { return opened ? static_cast<unsigned long>(end) : 0; }

void PexaFileStream::do_setsize(unsigned long size) {
  if (!opened) return;
  // A larger size would not fit the signed off_t it is cast to.
  if (size > static_cast<unsigned long>(std::numeric_limits<off_t>::max())) {
    fail(EFBIG);
    return;
  }
  int result = 0;
  do {
    result = ::ftruncate(descriptor(), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  if (result != 0)
    fail(errno);
  else
    end = static_cast<int64_t>(size);
}

void PexaFileStream::setpath(const PexaFilePath* source) {
  if (opened) {
    const int code = close();
    if (code != 0) log_failure(path.get_fullpath(), code);
  }
  path.setpath(source);
  // setpath copies the whole retarget, including a descriptor that belongs to the source; this
  // stream must not take it for its own.
  path.retarget->file_number = -1;
}

int PexaFileStream::open(pxt_FilePermission permission, bool replace, bool create, bool use_resources) {
  if (opened) {
    const int code = close();
    if (code != 0) log_failure(path.get_fullpath(), code);
  }
  error = 0;
  const PexaMacRtgFilePath& part = *path.retarget;
  const std::string main = part.file.full_path();
  const bool writing = permission != pxt_ReadPerm;
  // The buffer reads back what it does not overwrite, so a file opened for writing is opened for
  // reading too where the file allows it.
  const int access = writing ? O_RDWR : O_RDONLY;
  const bool exists = is_file(main);

  bool unreadable = false;
  // Gives a descriptor, or a negated errno, so that one int carries both outcomes.
  auto open_file = [&](const std::string& file, int flags) {
    int fd = ::open(file.c_str(), access | flags | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EACCES && permission == pxt_WritePerm) {
      fd = ::open(file.c_str(), O_WRONLY | flags | O_CLOEXEC, 0666);
      unreadable = fd >= 0;
    }
    if (fd < 0) return -errno;
    struct stat info {};
    // Opening a folder with O_RDONLY succeeds, so folders are turned away here.
    if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      ::close(fd);
      return -EISDIR;
    }
    return fd;
  };

  int result = -ENOENT;
  if (exists)
    result = open_file(main, writing && replace ? O_TRUNC : 0);
  else if (writing && create)
    result = open_file(main, O_CREAT);
  // The alternate stands in for a missing main file; one that exists but can't be opened keeps its
  // own error.
  if (result < 0 && !is_file(main) && part.alternate_valid && use_resources)
    result = open_file(part.alternate.full_path(), 0);
  if (result < 0) return -result;

  struct stat info {};
  ::fstat(result, &info);
  path.retarget->file_number = result;
  opened = true;
  mark = 0;
  end = info.st_size;
  buffer_start = buffer_end = buffer_pos = 0;
  buffer_dirty = false;
  if (unreadable) {
    // Nothing can be read back: write straight through, never a whole buffer over bytes unseen.
    suspended_buffer_size = static_cast<long>(buffer_size);
    set_buffer_size(0);
  }
  return 0;
}

void PexaFileStream::restore_buffer() {
  if (suspended_buffer_size <= 0) return;
  const long size = suspended_buffer_size;
  suspended_buffer_size = 0;
  set_buffer_size(size);
}

int PexaFileStream::close() {
  if (!opened) return 0;
  // Must run while `opened` is still true, or do_write would drop the buffered bytes.
  flush_buffer();
  if (::close(descriptor()) != 0) fail(errno);
  path.retarget->file_number = -1;
  opened = false;
  buffer_start = buffer_end = buffer_pos = 0;
  buffer_dirty = false;
  restore_buffer();
  return error;
}

bool PexaFileStream::fileexists(bool use_resources) {
  if (opened || is_file(path.get_fullpath())) return true;
  const PexaMacRtgFilePath& part = *path.retarget;
  return use_resources && part.alternate_valid && is_file(part.alternate.full_path());
}

int PexaFileStream::kill() {
  int code = close();
  // The name is removed even after a failed close, whose code then takes precedence.
  if (::unlink(path.get_fullpath().c_str()) != 0 && code == 0) code = errno;
  return code;
}
