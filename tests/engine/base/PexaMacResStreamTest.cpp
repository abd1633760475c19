/*
 * Checks that a resource stream keeps each resource as a chunk, found by type and id, in one
 * container file named by a static setting. The tests create, open, write and close through
 * PexaMacResStream, then mostly check the result by reading the file with a separate
 * PexaFormattedStream, so that the stream is not its own witness. Edits reach the file when the
 * stream closes, whether close is called directly or by create. Failures of open, create, kill and
 * close come back as errno codes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "PexaError.h"
#include "PexaFileStream.h"
#include "PexaFormattedStream.h"
#include "PexaMacResStream.h"

namespace fs = std::filesystem;

namespace {

const unsigned long kText = fourCC("TEXT");

class ResourceFileTest : public ::testing::Test {
protected:
  // The resource file is a static setting, so it outlives any one stream. Each test points it at
  // its own file and TearDown clears it again, because WithoutAResourceFileNothingOpens requires
  // it to be empty.
  void SetUp() override { PexaMacResStream::set_resource_file(file.string()); }
  void TearDown() override { PexaMacResStream::set_resource_file(""); }

  // The resource as the container file holds it: its bytes and name; false when it is not there.
  bool stored(unsigned long type, long id, std::string& bytes, std::string& name) {
    PexaFileStream stream;
    PexaFilePath path;
    path.setpath(file.string());
    stream.setpath(&path);
    if (stream.open(pxt_ReadPerm, false, false, false) != 0) return false;
    PexaFormattedStream container(&stream);
    // Asked first so that a missing resource ends in false before anything is opened or read.
    if (container.get_chunk(type, id) == nullptr) return false;
    name = container.get_chunk_name(type, id);
    container.open_chunk(type, id);
    // With the chunk open, getsize gives the length of the chunk, not of the whole container, so
    // bytes receives the resource's data alone.
    bytes.assign(container.getsize(), '\0');
    container.read(bytes.data(), bytes.size());
    container.close_chunk();
    return true;
  }

  // Must stay declared before file, whose initialiser reads folder.path: members are initialised
  // in declaration order.
  TempFolder folder{"vexalo-resources"};
  fs::path file = folder.path / "Resources.rsrc";
};

void writeString(PexaMacResStream& stream, const std::string& text) { stream.write(text.data(), text.size()); }

// Needs an open stream. It rewinds before reading because the position may stand elsewhere, for
// example at the end after a write.
std::string readAll(PexaMacResStream& stream) {
  std::string text(stream.getsize(), '\0');
  stream.setposition(0, 0);
  stream.read(text.data(), text.size());
  return text;
}

}  // namespace

TEST(PexaMacResStream, WithoutAResourceFileNothingOpens) {
  ASSERT_EQ(PexaMacResStream::resource_file(), "");
  PexaMacResStream stream;
  EXPECT_EQ(stream.open(kText, 128), ENOENT);
  EXPECT_FALSE(stream.opened);
  EXPECT_EQ(stream.getsize(), 0u);
  EXPECT_EQ(stream.create(kText, 128, nullptr, false), ENOENT);
  // A typed write has no return code to give, so it throws where open and create return ENOENT.
  // Closing a stream that never opened still counts as success.
  EXPECT_THROW(stream << 1, PexaError);
  EXPECT_EQ(stream.close(), 0);
}

TEST_F(ResourceFileTest, ACreatedResourceIsAChunkOfTheContainerFile) {
  PexaMacResStream stream;
  EXPECT_EQ(stream.open(kText, 128), ENOENT);  // no file yet
  const std::string name = "Greeting";
  EXPECT_EQ(stream.create(kText, 128, &name, false), 0);
  std::string bytes, stored_name;
  ASSERT_TRUE(stored(kText, 128, bytes, stored_name));
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(stored_name, "Greeting");

  // Writes grow the resource; closing writes it back under its name.
  ASSERT_EQ(stream.open(kText, 128), 0);
  EXPECT_FALSE(stream.modified);
  writeString(stream, "hello");
  stream << 258;
  EXPECT_TRUE(stream.modified);
  // Five bytes of text and a four-byte int make 9.
  EXPECT_EQ(stream.getsize(), 9u);
  EXPECT_EQ(stream.close(), 0);
  EXPECT_FALSE(stream.opened);
  ASSERT_TRUE(stored(kText, 128, bytes, stored_name));
  // 258 is 0x0102 and is stored high byte first, as 00 00 01 02. The explicit length is needed
  // because the literal contains zero bytes, which would otherwise end the string after "hello".
  EXPECT_EQ(bytes, std::string("hello\0\0\x01\x02", 9));
  EXPECT_EQ(stored_name, "Greeting");
  // Written whole through a temporary file: nothing else is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1);

  // Read back through another stream; the file is not rewritten by a read.
  const auto written = fs::last_write_time(file);
  PexaMacResStream reader;
  ASSERT_EQ(reader.open(kText, 128), 0);
  int value = 0;
  // Skips the 5 bytes of "hello" to land on the int.
  reader.setposition(5, 0);
  reader >> value;
  EXPECT_EQ(value, 258);
  EXPECT_EQ(reader.close(), 0);
  EXPECT_EQ(fs::last_write_time(file), written);
  EXPECT_EQ(reader.open(kText, 129), ENOENT);
}

TEST_F(ResourceFileTest, PositionsAreHeldToTheResourceAndReadsCutAtItsEnd) {
  PexaMacResStream stream;
  ASSERT_EQ(stream.create(kText, 1, nullptr, false), 0);
  ASSERT_EQ(stream.open(kText, 1), 0);
  writeString(stream, "abcd");
  // The size is 4 and each case starts from position 3. Mode 0 counts from the start, mode 1
  // counts back from the end (4 - 1 = 3, while 4 - 9 is held to 0), and mode 2 counts from the
  // current position (3 - 1 = 2).
  struct Case {
    long offset;
    short mode;
    long expected;
  } cases[] = {{10, 0, 4}, {-3, 0, 0}, {1, 1, 3}, {9, 1, 0}, {-1, 2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset << " mode " << c.mode);
    // Resets the position so that the mode 2 case does not depend on where the case before it
    // ended.
    stream.setposition(3, 0);
    stream.setposition(c.offset, c.mode);
    EXPECT_EQ(stream.getposition(), c.expected);
  }
  stream.setposition(2, 0);
  char bytes[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  // Six bytes are asked for with two left after position 2: c and d arrive, the other four x stay
  // untouched, and the position stops at 4.
  stream.read(bytes, sizeof bytes);
  EXPECT_EQ(std::string(bytes, 6), "cdxxxx");
  EXPECT_EQ(stream.getposition(), 4);
  // Resizing is a change too.
  stream.setsize(2);
  EXPECT_EQ(stream.close(), 0);
  ASSERT_EQ(stream.open(kText, 1), 0);
  EXPECT_EQ(readAll(stream), "ab");
}

TEST_F(ResourceFileTest, CreateKeepsAnExistingResourceUnlessReplacingAndKillRemovesIt) {
  PexaMacResStream stream;
  const std::string first = "first";
  const std::string second = "second";
  ASSERT_EQ(stream.create(kText, 5, &first, false), 0);
  ASSERT_EQ(stream.open(kText, 5), 0);
  // No close follows this write, so finding "kept" in the file below shows that create did the
  // closing.
  writeString(stream, "kept");
  // Creating closes the open resource (writing it back) and leaves an existing one as it is.
  EXPECT_EQ(stream.create(kText, 5, &second, false), 0);
  EXPECT_FALSE(stream.opened);
  std::string bytes, name;
  ASSERT_TRUE(stored(kText, 5, bytes, name));
  EXPECT_EQ(bytes, "kept");
  EXPECT_EQ(name, "first");
  // Replacing makes it anew, empty, with the new name, which is cut to 255 bytes.
  const std::string long_name(300, 'n');
  EXPECT_EQ(stream.create(kText, 5, &long_name, true), 0);
  ASSERT_TRUE(stored(kText, 5, bytes, name));
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(name, std::string(255, 'n'));

  // Kill closes this very resource first and removes it; other resources stay.
  ASSERT_EQ(stream.create(kText, 6, nullptr, false), 0);
  // The stream is open on resource 5 with a change pending when kill is called, which shows that
  // closing does not bring the killed resource back.
  ASSERT_EQ(stream.open(kText, 5), 0);
  writeString(stream, "gone");
  EXPECT_EQ(stream.kill(kText, 5), 0);
  EXPECT_FALSE(stream.opened);
  EXPECT_FALSE(stored(kText, 5, bytes, name));
  EXPECT_TRUE(stored(kText, 6, bytes, name));
  EXPECT_EQ(stream.kill(kText, 5), ENOENT);
  EXPECT_EQ(stream.open(kText, 5), ENOENT);
}

TEST_F(ResourceFileTest, AFileOfAnotherKindIsRefusedAndLeftAlone) {
  writeText(file, "this is no container at all");
  PexaMacResStream stream;
  EXPECT_EQ(stream.open(kText, 1), EBADMSG);
  // Even when asked to replace, create does not overwrite a file that it cannot read as a
  // container.
  EXPECT_EQ(stream.create(kText, 1, nullptr, true), EBADMSG);
  EXPECT_EQ(stream.kill(kText, 1), EBADMSG);
  EXPECT_EQ(readText(file), "this is no container at all");
}

TEST_F(ResourceFileTest, AFailedWriteBackLeavesTheOldFile) {
  PexaMacResStream stream;
  ASSERT_EQ(stream.create(kText, 1, nullptr, false), 0);
  const std::string before = readText(file);
  ::chmod(folder.path.c_str(), 0555);  // no new file can be made beside the old one
  ::chmod(file.c_str(), 0666);
  // Root is not held back by permission bits, so the write runs as an ordinary user. Mode 0666
  // lets that user open the old file, leaving the folder as the obstacle. A failed open gives
  // false too, so a true result means that the refusal came from close.
  const bool refused = asOrdinaryUser([&] {
    PexaMacResStream writer;
    if (writer.open(kText, 1) != 0) return false;
    writeString(writer, "lost?");
    return writer.close() == EACCES;
  });
  ::chmod(folder.path.c_str(), 0755);
  EXPECT_TRUE(refused);
  EXPECT_EQ(readText(file), before);
}
