#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "PexaError.h"
#include "PexaFileStream.h"

namespace fs = std::filesystem;

namespace {

// A stream on a relative path of the made-up bundle, or on a full path.
std::unique_ptr<PexaFileStream> streamOn(const std::string& given) {
  auto stream = std::make_unique<PexaFileStream>();
  PexaFilePath path;
  path.setpath(given);
  stream->setpath(&path);
  return stream;
}

void writeString(PexaFileStream& stream, const std::string& text) { stream.write(text.data(), text.size()); }

std::string readString(PexaFileStream& stream, unsigned long count) {
  std::string text(count, '\0');
  stream.read(text.data(), count);
  return text;
}

}  // namespace

TEST(PexaFileStream, ANewStreamIsClosedWithA2048ByteBuffer) {
  PexaFileStream stream;
  EXPECT_FALSE(stream.opened);
  EXPECT_EQ(stream.buffer_size, 2048);
  // Raw operations of a closed stream do nothing.
  char byte = 'x';
  stream.do_read(&byte, 1);
  stream.do_setposition(10, 0);
  stream.do_setsize(5);
  EXPECT_EQ(stream.getsize(), 0u);
  EXPECT_EQ(stream.getposition(), 0);
  EXPECT_EQ(stream.close(), 0);
  // Writing to a closed stream is refused, not lost.
  try {
    stream << 1;
    FAIL() << "a write to a closed stream went nowhere";
  } catch (const PexaError& error) {
    EXPECT_EQ(error.id, 5);
    EXPECT_EQ(error.code, EBADF);
  }
}

TEST_F(BundleTest, ARelativePathOpensBesideTheBundleElseInItsResources) {
  writeText(bundle / "Resources" / "Data" / "a.bin", "inside");
  // Only in the resources: found there with use_resources, not without.
  auto stream = streamOn("Data/a.bin");
  EXPECT_TRUE(stream->fileexists(true));
  EXPECT_FALSE(stream->fileexists(false));
  EXPECT_EQ(stream->open(pxt_ReadPerm, false, false, false), ENOENT);
  EXPECT_FALSE(stream->opened);
  ASSERT_EQ(stream->open(pxt_ReadPerm, false, false, true), 0);
  EXPECT_TRUE(stream->opened);
  EXPECT_TRUE(stream->fileexists(false));  // an open stream exists
  EXPECT_EQ(readString(*stream, 6), "inside");
  EXPECT_EQ(stream->close(), 0);

  // Beside the bundle, that copy wins.
  writeText(root.path / "Data" / "a.bin", "beside");
  EXPECT_TRUE(stream->fileexists(false));
  ASSERT_EQ(stream->open(pxt_ReadPerm, false, false, true), 0);
  EXPECT_EQ(readString(*stream, 6), "beside");
  stream->close();

  // A folder is no file.
  fs::create_directories(root.path / "Folder");
  auto folder = streamOn("Folder");
  EXPECT_FALSE(folder->fileexists(true));
  EXPECT_EQ(folder->open(pxt_ReadPerm, false, false, true), ENOENT);
}

TEST_F(BundleTest, CreateAndReplaceFollowThePermission) {
  // A missing file opened read-only with create is not made.
  auto stream = streamOn("Data/new.bin");
  fs::create_directories(root.path / "Data");
  EXPECT_NE(stream->open(pxt_ReadPerm, true, true, false), 0);
  EXPECT_FALSE(fs::exists(holder("Data/new.bin")));
  // For writing, it is made beside the bundle.
  ASSERT_EQ(stream->open(pxt_WritePerm, false, true, true), 0);
  writeString(*stream, "0123456789");
  EXPECT_EQ(stream->close(), 0);
  EXPECT_EQ(readText(holder("Data/new.bin")), "0123456789");

  // Without replace the old bytes stay and are overwritten from the start, also through the
  // buffer, which reads back what a short write does not cover.
  ASSERT_EQ(stream->open(pxt_WritePerm, false, false, false), 0);
  writeString(*stream, "ab");
  EXPECT_EQ(stream->close(), 0);
  EXPECT_EQ(readText(holder("Data/new.bin")), "ab23456789");

  // Replace empties the file in place: the same file, not a new one.
  struct stat before {};
  ASSERT_EQ(::stat(holder("Data/new.bin").c_str(), &before), 0);
  for (pxt_FilePermission permission : {pxt_WritePerm, pxt_ReadWritePerm}) {
    writeText(holder("Data/new.bin"), "old contents");
    ASSERT_EQ(stream->open(permission, true, false, false), 0);
    EXPECT_EQ(stream->getsize(), 0u);
    EXPECT_EQ(stream->close(), 0);
    EXPECT_EQ(readText(holder("Data/new.bin")), "");
    struct stat after {};
    ASSERT_EQ(::stat(holder("Data/new.bin").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
  }
  // Read-only never replaces.
  writeText(holder("Data/new.bin"), "kept");
  ASSERT_EQ(stream->open(pxt_ReadPerm, true, true, false), 0);
  EXPECT_EQ(stream->close(), 0);
  EXPECT_EQ(readText(holder("Data/new.bin")), "kept");

  // A file that cannot be made fails with the system's reason and leaves the stream closed.
  auto nowhere = streamOn((root.path / "missing folder" / "x").string());
  EXPECT_EQ(nowhere->open(pxt_ReadWritePerm, false, true, false), ENOENT);
  EXPECT_FALSE(nowhere->opened);
}

TEST_F(BundleTest, EachPermissionReadsOrWritesAsItSays) {
  struct Case {
    pxt_FilePermission permission;
    bool reads;
    bool writes;
  } cases[] = {{pxt_WritePerm, false, true}, {pxt_ReadPerm, true, false}, {pxt_ReadWritePerm, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.permission);
    writeText(holder("p.bin"), "abcd");
    auto stream = streamOn("p.bin");
    ASSERT_EQ(stream->open(c.permission, false, false, false), 0);
    if (c.reads) {
      EXPECT_EQ(readString(*stream, 4), "abcd");
    }
    stream->setposition(0, 0);
    bool wrote = true;
    try {
      writeString(*stream, std::string(3000, 'w'));  // passes the buffer, so it reaches the file now
    } catch (const PexaError& error) {
      wrote = false;
      EXPECT_EQ(error.code, EBADF);
    }
    EXPECT_EQ(wrote, c.writes);
    EXPECT_EQ(stream->close(), c.writes ? 0 : EBADF);
    EXPECT_EQ(readText(holder("p.bin")).size(), c.writes ? 3000u : 4u);
  }
}

TEST_F(BundleTest, OpeningAgainClosesFirstAndCloseFlushes) {
  auto stream = streamOn("f.bin");
  ASSERT_EQ(stream->open(pxt_ReadWritePerm, false, true, false), 0);
  writeString(*stream, "buffered");
  // Still in the buffer, though the stream counts it.
  EXPECT_EQ(fs::file_size(holder("f.bin")), 0u);
  EXPECT_EQ(stream->getsize(), 8u);
  // Opening again flushes the old buffer before the file is emptied, so nothing stale lands
  // in the replaced file.
  ASSERT_EQ(stream->open(pxt_ReadWritePerm, true, false, false), 0);
  EXPECT_EQ(stream->getsize(), 0u);
  EXPECT_EQ(stream->getposition(), 0);
  EXPECT_EQ(stream->close(), 0);
  EXPECT_EQ(readText(holder("f.bin")), "");

  ASSERT_EQ(stream->open(pxt_ReadWritePerm, false, false, false), 0);
  writeString(*stream, "kept");
  ASSERT_EQ(stream->open(pxt_ReadPerm, false, false, false), 0);
  EXPECT_EQ(readString(*stream, 4), "kept");
  stream->close();
  EXPECT_FALSE(stream->opened);
}

TEST_F(BundleTest, TypedValuesAndRawOperationsReachTheFile) {
  auto stream = streamOn("typed.bin");
  ASSERT_EQ(stream->open(pxt_ReadWritePerm, true, true, false), 0);
  // More than the buffer holds, written value by value and then as one block.
  for (int i = 0; i < 1000; ++i) *stream << i << static_cast<short>(i) << (i % 2 == 0);
  std::vector<unsigned char> block(5000);
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 7);
  stream->write(block.data(), block.size());
  *stream << std::string("end");
  const unsigned long size = stream->getsize();
  EXPECT_EQ(size, 1000u * 8 + 5000 + 9);
  EXPECT_EQ(stream->close(), 0);
  EXPECT_EQ(fs::file_size(holder("typed.bin")), size);

  ASSERT_EQ(stream->open(pxt_ReadPerm, false, false, false), 0);
  stream->setposition(8 * 500, 0);
  int value = 0;
  short half = 0;
  bool even = false;
  *stream >> value >> half >> even;
  EXPECT_EQ(value, 500);
  EXPECT_EQ(half, 500);
  EXPECT_TRUE(even);
  stream->setposition(9, 1);
  std::string end;
  *stream >> end;
  EXPECT_EQ(end, "end");
  stream->setposition(-(5000 + 9), 2);
  std::vector<unsigned char> back(5000);
  stream->read(back.data(), back.size());
  EXPECT_EQ(back, block);
  stream->close();

  // Raw resizing sets the logical end; raw positioning past it is allowed and writes there
  // leave a hole of zeros.
  ASSERT_EQ(stream->open(pxt_ReadWritePerm, false, false, false), 0);
  stream->set_buffer_size(0);
  stream->setsize(4);
  EXPECT_EQ(stream->getsize(), 4u);
  stream->setposition(8, 0);
  EXPECT_EQ(stream->getposition(), 8);
  writeString(*stream, "Z");
  stream->setposition(-5, 0);
  EXPECT_EQ(stream->getposition(), 0);
  EXPECT_EQ(stream->close(), 0);
  EXPECT_EQ(readText(holder("typed.bin")), std::string("\0\0\0\0\0\0\0\0Z", 9));
}

TEST_F(BundleTest, KillClosesAndDeletesTheMainFile) {
  writeText(holder("gone.bin"), "x");
  writeText(resources("gone.bin"), "stays");
  auto stream = streamOn("gone.bin");
  ASSERT_EQ(stream->open(pxt_ReadWritePerm, false, false, true), 0);
  writeString(*stream, "y");
  EXPECT_EQ(stream->kill(), 0);
  EXPECT_FALSE(stream->opened);
  EXPECT_FALSE(fs::exists(holder("gone.bin")));
  EXPECT_EQ(readText(resources("gone.bin")), "stays");
  EXPECT_EQ(stream->kill(), ENOENT);
}

TEST_F(BundleTest, GetpathCopiesTheStreamsPath) {
  auto stream = streamOn("Data/a.bin");
  PexaFilePath copy;
  EXPECT_TRUE(stream->getpath(&copy));
  EXPECT_EQ(copy.get_fullpath(), holder("Data/a.bin"));
  EXPECT_EQ(copy.retarget->alternate.full_path(), resources("Data/a.bin"));
  EXPECT_FALSE(stream->getpath(nullptr));
}

TEST(PexaFileStream, WriteFailuresAreReportedNeverLost) {
  // Small writes stay in the buffer: close reports what flushing met.
  auto small = streamOn("/dev/full");
  ASSERT_EQ(small->open(pxt_WritePerm, false, false, false), 0);
  *small << 1 << 2.5;
  EXPECT_EQ(small->get_error(), 0);
  EXPECT_EQ(small->close(), ENOSPC);
  EXPECT_EQ(small->get_error(), ENOSPC);

  // A write that flushes reports at once, and every typed writer after it too.
  auto large = streamOn("/dev/full");
  ASSERT_EQ(large->open(pxt_WritePerm, false, false, false), 0);
  const std::vector<unsigned char> block(4096, 1);
  EXPECT_THROW(large->write(block.data(), block.size()), PexaError);
  try {
    *large << 7;
    FAIL() << "a typed write after a failure was taken";
  } catch (const PexaError& error) {
    EXPECT_EQ(error.id, 5);
    EXPECT_EQ(error.code, ENOSPC);
  }
  EXPECT_EQ(large->close(), ENOSPC);

  // A stream dropped with unwritten data says so on standard error.
  testing::internal::CaptureStderr();
  {
    auto dropped = streamOn("/dev/full");
    ASSERT_EQ(dropped->open(pxt_WritePerm, false, false, false), 0);
    *dropped << 1;
  }
  const std::string logged = testing::internal::GetCapturedStderr();
  EXPECT_EQ(logged, "Writing /dev/full failed: No space left on device\n");

  // A fresh open starts without the old error.
  ASSERT_EQ(small->open(pxt_ReadPerm, false, false, false), 0);
  EXPECT_EQ(small->get_error(), 0);
  EXPECT_EQ(small->close(), 0);
}

TEST_F(BundleTest, AFileThatCannotBeReadIsWrittenStraightThrough) {
  // Write permission on a file nobody may read: the buffer cannot read back the bytes it does
  // not overwrite, so the stream writes without it and leaves them alone.
  const fs::path file = root.path / "write-only.bin";
  writeText(file, "0123456789");
  ::chmod(root.path.c_str(), 0755);
  ::chmod(file.c_str(), 0222);
  const bool kept = asOrdinaryUser([&] {
    auto stream = streamOn(file.string());
    if (stream->open(pxt_WritePerm, false, false, false) != 0 || stream->buffer_size != 0) return false;
    writeString(*stream, "ab");
    stream->setposition(5, 0);
    writeString(*stream, "X");
    return stream->close() == 0 && stream->buffer_size == PexaFileStream::default_buffer_size;
  });
  EXPECT_TRUE(kept);
  ::chmod(file.c_str(), 0644);
  EXPECT_EQ(readText(file), "ab234X6789");
}
