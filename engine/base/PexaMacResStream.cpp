/*
 * Presents one chunk of a container file as a stream by copying the chunk into memory, working on
 * the copy and putting it back on close. `with_container` is the one way to the file's contents:
 * it loads the whole container, runs a callback and saves only when the callback reports a change.
 * Opening, closing, killing and creating each wrap such a callback in the bookkeeping of the
 * stream's state. The path is shared by the whole process and guarded by a mutex, which does not
 * cover a stream's own state.
 */
#include "PexaMacResStream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <new>
#include <vector>

#include "PexaError.h"
#include "PexaFormattedStream.h"
#include "PexaSafeFile.h"

namespace {

constexpr pxt_ErrorId kOSError = 5;
constexpr std::size_t kMaxNameBytes = 255;

std::mutex& file_mutex() {
  // A function-local static is built on first use, so the path can be set even during the static
  // initialisation of another source file.
  static std::mutex mutex;
  return mutex;
}

std::string& file_name() {
  static std::string name;
  return name;
}

// Runs `work` on the resource file's container, loaded into memory. When `work` returns true the
// container changed and is saved whole through a temporary file. A missing file is an empty
// container when `create` is set. Returns 0 or an errno value (see the header).
int with_container(bool create, const std::function<bool(PexaFormattedStream&)>& work) {
  // The path is copied once, so loading and saving use the same file even if another thread sets a
  // new path in between.
  const std::string path = PexaMacResStream::resource_file();
  if (path.empty()) return ENOENT;
  PexaMemStream bytes;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (errno != ENOENT || !create) return errno;
  } else {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without this check a file that exists but cannot be opened would pass for an empty
    // container, and a change would then be saved over it.
    if (!in.is_open() || in.bad()) return EIO;
    bytes.write(data.data(), data.size());
  }
  bool changed = false;
  try {
    PexaFormattedStream container(&bytes);
    changed = work(container);
    // This stays inside the `try`, so a container that cannot be completed ends in an error code
    // before the file on disk is touched.
    if (changed) container.write_header();
  } catch (const PexaError& error) {
    return error.id == pxerr_BadFormattedStream || error.id == pxerr_NoFormattedStreamHeader ? EBADMSG : EIO;
  } catch (const std::bad_alloc&) {
    return ENOMEM;
  }
  if (!changed) return 0;
  const bool written = PexaSafeFile::write_whole(path, [&bytes](std::FILE* file) {
    const unsigned long size = bytes.getsize();
    const void* data = bytes.lock();
    const bool whole = size == 0 || std::fwrite(data, 1, size, file) == size;
    bytes.unlock();
    return whole;
  });
  // EIO stands in when `errno` is 0, since 0 would read as success.
  return written ? 0 : (errno != 0 ? errno : EIO);
}

void log_failure(int code) {
  std::fprintf(stderr, "Writing the resource file %s failed: %s\n", PexaMacResStream::resource_file().c_str(),
               std::strerror(code));
}

}  // namespace

void PexaMacResStream::set_resource_file(const std::string& path) {
  std::lock_guard<std::mutex> lock(file_mutex());
  file_name() = path;
}

std::string PexaMacResStream::resource_file() {
  std::lock_guard<std::mutex> lock(file_mutex());
  return file_name();
}

PexaMacResStream::~PexaMacResStream() {
  if (!opened) return;
  // In a destructor this call resolves to this class's `close`, so an override in a subclass is
  // not run from here.
  const int code = close();
  if (code != 0) log_failure(code);
}

void PexaMacResStream::write(const void* data, unsigned long count) {
  if (!opened) throw PexaError(kOSError, EBADF);
  PexaStream::write(data, count);
}

void PexaMacResStream::do_read(void* data, unsigned long count) {
  if (opened) resource.do_read(data, count);
}

void PexaMacResStream::do_write(const void* data, unsigned long count) {
  if (!opened) return;
  resource.do_write(data, count);
  // Any write sets the flag, even one that leaves the bytes the same, and makes `close` save the
  // container.
  modified = true;
}

void PexaMacResStream::do_setposition(long offset, short mode) {
  if (opened) resource.do_setposition(offset, mode);
}

long PexaMacResStream::do_getposition() { return opened ? resource.do_getposition() : 0; }

unsigned long PexaMacResStream::do_getsize() { return opened ? resource.do_getsize() : 0; }

void PexaMacResStream::do_setsize(unsigned long size) {
  if (!opened) return;
  resource.do_setsize(size);
  modified = true;
}

int PexaMacResStream::open(unsigned long resource_type, short resource_id) {
  const int closed = close();
  if (closed != 0) log_failure(closed);
  resource.do_setsize(0);
  resource.setposition(0, 0);
  bool found = false;
  // The callback returns false, so opening never rewrites the file. `found` carries out whether
  // the chunk exists, which a code of 0 alone does not tell.
  const int code = with_container(false, [&](PexaFormattedStream& container) {
    found = container.get_chunk(resource_type, resource_id) != nullptr;
    if (found) container.export_chunk(resource_type, resource_id, &resource);
    return false;
  });
  resource.setposition(0, 0);
  if (code != 0 || !found) {
    resource.do_setsize(0);
    return code != 0 ? code : ENOENT;
  }
  type = resource_type;
  id = resource_id;
  modified = false;
  opened = true;
  return 0;
}

int PexaMacResStream::close() {
  if (!opened) return 0;
  int code = 0;
  if (modified) {
    // Creation is allowed here, so a container file removed while the resource was open is made
    // anew.
    code = with_container(true, [this](PexaFormattedStream& container) {
      resource.setposition(0, 0);
      container.import_chunk(&resource, static_cast<long>(resource.do_getsize()), type, id);
      return true;
    });
  }
  // The stream ends closed and empty whatever `code` is; after a failed save the return value is
  // the only sign that the changes did not reach the file.
  opened = false;
  modified = false;
  resource.do_setsize(0);
  resource.setposition(0, 0);
  return code;
}

int PexaMacResStream::kill(unsigned long resource_type, short resource_id) {
  // A changed copy left open would put the chunk back into the file at its own later close.
  if (opened && type == resource_type && id == resource_id) {
    const int closed = close();
    if (closed != 0) log_failure(closed);
  }
  bool found = false;
  const int code = with_container(false, [&](PexaFormattedStream& container) {
    found = container.get_chunk(resource_type, resource_id) != nullptr;
    if (found) container.delete_chunk(resource_type, resource_id);
    return found;
  });
  return code != 0 ? code : (found ? 0 : ENOENT);
}

int PexaMacResStream::create(unsigned long resource_type, short resource_id, const std::string* name,
                             bool replace) {
  const int closed = close();
  if (closed != 0) log_failure(closed);
  // A resource that does not exist gives ENOENT here, which is no obstacle to creating it, so the
  // result is not used.
  if (replace) kill(resource_type, resource_id);
  const std::string chunk_name = name != nullptr ? name->substr(0, kMaxNameBytes) : std::string();
  return with_container(true, [&](PexaFormattedStream& container) {
    // An existing resource is left as it is and the call still returns 0. In either case the
    // stream itself stays closed.
    if (container.get_chunk(resource_type, resource_id) != nullptr) return false;
    container.open_chunk(resource_type, resource_id);
    container.close_chunk();
    container.set_chunk_name(resource_type, resource_id, chunk_name);
    return true;
  });
}
