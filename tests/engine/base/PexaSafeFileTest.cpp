#include "PexaSafeFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder of its own for each test, removed afterwards.
struct Folder {
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "vexalo-safefile-XXXXXX").string();
    path = mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(path)) out.push_back(entry.path().filename().string());
    return out;
  }
  fs::path path;
};

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool write_text(const std::string& path, const char* text, bool finish = true) {
  return PexaSafeFile::write_whole(path, [&](std::FILE* file) {
    std::fputs(text, file);
    return finish;
  });
}

}  // namespace

TEST(PexaSafeFile, ReplacesWholeOrLeavesTheOldFileAsItWas) {
  Folder folder;
  const std::string report = (folder.path / "report.txt").string();
  ASSERT_TRUE(write_text(report, "first"));
  chmod(report.c_str(), 0600);
  ASSERT_TRUE(write_text(report, "second"));
  EXPECT_EQ(contents(report), "second");
  struct stat info {};
  ASSERT_EQ(stat(report.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the replacement keeps the old permissions";

  // An abandoned write, and a target that is a folder, change nothing.
  EXPECT_FALSE(write_text(report, "half", false));
  EXPECT_EQ(contents(report), "second");
  fs::create_directory(folder.path / "taken");
  EXPECT_FALSE(write_text((folder.path / "taken").string(), "text"));
  EXPECT_TRUE(fs::is_directory(folder.path / "taken"));
  EXPECT_FALSE(write_text((folder.path / "missing" / "report.txt").string(), "text"));

  auto names = folder.names();
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"report.txt", "taken"})) << "no temporary file is left";
}

TEST(PexaSafeFile, ANewFileGetsTheModeTheUmaskLeavesAndAnOldFileKeepsItsOwn) {
  struct Case {
    mode_t umask;
    unsigned mode;
  };
  const Case cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {027, 0640}};
  const mode_t before = umask(022);
  for (const Case& c : cases) {
    Folder folder;
    const std::string fresh = (folder.path / "fresh.txt").string();
    umask(c.umask);
    EXPECT_EQ(PexaSafeFile::mode_for(fresh), c.mode) << std::oct << "umask " << c.umask;
    ASSERT_TRUE(write_text(fresh, "new"));
    struct stat info {};
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode) << std::oct << "umask " << c.umask;

    // A file that exists keeps its mode whatever the umask.
    chmod(fresh.c_str(), 0604);
    ASSERT_TRUE(write_text(fresh, "again"));
    ASSERT_EQ(stat(fresh.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u) << std::oct << "umask " << c.umask;
  }
  umask(before);
}

// A write that fails (the file size limit of 4 KB below what is written, as a full disk would stop
// it) is told by its own cause, also when the writer gives up after its fwrite came back short;
// a writer that abandons the file is told as canceled. The old file stays as it was.
TEST(PexaSafeFile, AFailedWriteTellsItsCause) {
  struct Case {
    const char* what;
    std::size_t bytes;
    bool checked;  // the writer gives up when its fwrite comes back short
    bool finish;
    int error;
  };
  const Case cases[] = {
      {"more than the limit, the writer giving up", 64 * 1024, true, true, EFBIG},
      {"more than the limit, the writer going on", 64 * 1024, false, true, EFBIG},
      {"a little, abandoned by the writer", 16, false, false, ECANCELED},
  };
  Folder folder;
  const std::string file = (folder.path / "settings.plist").string();
  ASSERT_TRUE(write_text(file, "old"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text(c.bytes, 'x');
    bool written = true;
    int error = 0;
    {
      const FileSizeLimit limit(4096);
      written = PexaSafeFile::write_whole(file, [&](std::FILE* out) {
        const bool whole = std::fwrite(text.data(), 1, text.size(), out) == text.size();
        return (whole || !c.checked) && c.finish;
      });
      error = errno;
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(error, c.error) << std::strerror(error);
    EXPECT_EQ(contents(file), "old");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"settings.plist"}) << "no temporary file is left";
  }
}
