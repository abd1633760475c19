#pragma once

#include <cstdint>

#include "PexaFilePath.h"
#include "PexaStream.h"

// How a file stream opens its file.
enum pxt_FilePermission : int32_t {
  pxt_WritePerm = 0,
  pxt_ReadPerm = 1,
  pxt_ReadWritePerm = 2,
};

// The buffered typed stream over the data of one file (a 2048-byte buffer from construction on).
// Every raw operation acts on the open file and does nothing (or gives 0) while the stream is
// closed. The stream keeps its own mark and the file's end while open: the end is the file's size
// at `open`, moved by the stream's own writes and resizes (another process writing the same file
// meanwhile is not seen).
//
// Failures are never lost: the first failed write, resize or flush of the open file is kept as
// its error code (an errno value). From then on every `write` (so every typed writer) throws
// PexaError "OS Error" (id 5) with that code, and `close` returns it. A stream destroyed while
// open closes itself and logs such an error on standard error.
class PexaFileStream : public PexaStream {
public:
  static constexpr long default_buffer_size = 2048;

  PexaFileStream();
  ~PexaFileStream() override;

  void write(const void* data, unsigned long count) override;
  bool getpath(PexaFilePath* target) const override;

  void do_read(void* data, unsigned long count) override;
  void do_write(const void* data, unsigned long count) override;
  // Positions are held at 0 from below; past the end is allowed (a write there leaves a hole).
  void do_setposition(long offset, short mode) override;
  long do_getposition() override;
  unsigned long do_getsize() override;
  void do_setsize(unsigned long size) override;

  // Copies `source` into the stream's own path; an open stream is closed first.
  virtual void setpath(const PexaFilePath* source);
  // Closes the stream, then opens the main file, or with `use_resources` its alternate when the
  // main file does not exist. Unless reading only, `replace` empties an existing main file in
  // place and `create` makes a missing one. Returns 0, or the errno of the failure (the stream
  // then stays closed).
  virtual int open(pxt_FilePermission permission, bool replace, bool create, bool use_resources);
  // Flushes and closes an open stream; returns the stream's error code (0 when every write since
  // `open` reached the file).
  virtual int close();
  // True when the stream is open or its main file exists; otherwise, with `use_resources`,
  // whether the alternate exists. Folders do not count.
  virtual bool fileexists(bool use_resources);
  // Closes the stream and deletes the main file; 0, or the first error met.
  virtual int kill();

  // The first failure since `open` (an errno value), or 0.
  int get_error() const { return error; }

  bool opened = false;
  PexaFilePath path;

private:
  int descriptor() const { return path.retarget->file_number; }
  void fail(int code);
  // Back to the buffered form after a write-only open that could not read (see open).
  void restore_buffer();

  int error = 0;
  int64_t mark = 0;
  int64_t end = 0;
  // Buffer size to give back at close when an unreadable file had to be written unbuffered.
  long suspended_buffer_size = 0;
};
