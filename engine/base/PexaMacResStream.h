#pragma once

#include <string>

#include "PexaMemStream.h"
#include "PexaStream.h"

// A stream over one resource of the resource file. There are no resource forks here: the resource
// file is a chunk container (PexaFormattedStream) in which a resource is the chunk of its type and
// id, and its name the chunk's name. The file is the one set with set_resource_file; the program
// sets none, so there every open fails.
//
// An open resource is held in memory (`resource`): reads are cut at its end, writes grow it, and
// positions are held to 0 .. its size. Closing a changed resource writes the whole container back
// through a temporary file in the same folder, so a failure leaves the old file as it was.
//
// Results are 0 or an errno value: ENOENT for a missing resource file or resource, EBADMSG for a
// file that is not a well-formed container, else the reason the file could not be written.
class PexaMacResStream : public PexaStream {
public:
  PexaMacResStream() = default;
  // Closes an open resource; a failed write-back is logged on standard error.
  ~PexaMacResStream() override;

  // Writing to a closed resource throws PexaError "OS Error" (id 5) with EBADF.
  void write(const void* data, unsigned long count) override;

  void do_read(void* data, unsigned long count) override;
  void do_write(const void* data, unsigned long count) override;
  void do_setposition(long offset, short mode) override;
  long do_getposition() override;
  unsigned long do_getsize() override;
  void do_setsize(unsigned long size) override;

  // Closes, then loads the resource of that type and id at position 0.
  virtual int open(unsigned long resource_type, short resource_id);
  // Writes a changed resource back to its file and closes; returns how the write went.
  virtual int close();
  // Removes the resource from its file (closing it first when this stream has it open).
  virtual int kill(unsigned long resource_type, short resource_id);
  // Closes; with `replace` kills the resource first; then, unless it exists, adds it empty with the
  // name (at most 255 bytes; none for null).
  virtual int create(unsigned long resource_type, short resource_id, const std::string* name, bool replace);

  // The resource file of every resource stream ("" for none).
  static void set_resource_file(const std::string& path);
  static std::string resource_file();

  bool opened = false;
  bool modified = false;
  PexaMemStream resource;
  unsigned long type = 0;
  short id = 0;
};
