// The kinds of file a user, an administrator or a failing disk can hand the
// program where it expects a property list (a project, a module file, an
// output setup, the user defaults) or a play document (a file of the command
// line or of a second start): each is read, or refused with one line, at
// once. None aborts the program, none holds the thread that reads it, none
// is read past the bound.
#include "PlayerTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "MediaFixtures.h"
#include "VexaloPropertyList.h"

using namespace playertest;
namespace fs = std::filesystem;
using Read = VexaloPropertyList::ReadResult;

namespace {

// A kind of file: how the test makes it in folder (answering its path), what
// the property-list reader answers for it (with its words, when given), and
// what the player does when it is handed the file once its documents play:
// the line it says (nothing when it launches the file).
struct FileKind {
    const char* name;
    std::function<std::string(const fs::path& folder)> make;
    Read read;
    const char* readWords;
    const char* launchLine;  // after "Vexalo: " and the path
};

void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

// Runs call on a thread of its own while this one serves the Qt events, and
// answers whether it returned. One that does not is let go by unblock (a
// FIFO gets a writer that closes at once), so that the test can end.
bool returns(const std::function<void()>& call, const std::function<void()>& unblock)
{
    std::atomic<bool> done{false};
    std::thread worker([&] {
        call();
        done = true;
    });
    const bool returned = serveUntil([&] { return done.load(); });
    if (!returned)
        unblock();
    worker.join();
    return returned;
}

// Opening a FIFO's writing end lets a reader blocked in its open or read go
// on, to the end of its data when the writer closes.
void letReaderOfFIFOGo(const fs::path& fifo)
{
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
}

const std::string propertyList =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict><key>VERSION</key><integer>1"
    "</integer></dict>\n</plist>\n";

const std::vector<FileKind>& fileKinds()
{
    static const std::vector<FileKind> kinds = {
        {"a property list",
         [](const fs::path& folder) {
             writeText(folder / "setup.plist", propertyList);
             return (folder / "setup.plist").string();
         },
         Read::ok, "", "is not a play document"},
        {"a play document",
         [](const fs::path& folder) {
             writeText(folder / "document.obx", storedDocument("LOG.append('launched')"));
             return (folder / "document.obx").string();
         },
         Read::damaged, "", nullptr},
        {"an empty file",
         [](const fs::path& folder) {
             writeText(folder / "empty", "");
             return (folder / "empty").string();
         },
         Read::damaged, "not an XML property list", "is not a play document"},
        // Reading the first page of a process's own memory fails with EIO, as
        // a read of a failing disk or of a dropped share does.
        {"a file whose read fails",
         [](const fs::path& folder) {
             fs::create_symlink("/proc/self/mem", folder / "failing.vxl");
             return (folder / "failing.vxl").string();
         },
         Read::unreadable, "Input/output error", "cannot read the document: Input/output error"},
        {"a FIFO without a writer",
         [](const fs::path& folder) {
             EXPECT_EQ(mkfifo((folder / "fifo").c_str(), 0600), 0) << std::strerror(errno);
             return (folder / "fifo").string();
         },
         Read::unreadable, "not a file", "cannot read the document: not a regular file"},
        {"a device without end", [](const fs::path&) { return std::string("/dev/zero"); }, Read::unreadable,
         "not a file", "cannot read the document: not a regular file"},
        {"a folder",
         [](const fs::path& folder) {
             fs::create_directory(folder / "folder.vxo");
             return (folder / "folder.vxo").string();
         },
         Read::unreadable, "not a file", "cannot read the document: not a regular file"},
        // A document by its first bytes, with a hole up to one byte past the
        // bound (nothing of it is stored on the disk).
        {"a file larger than the bound by its size",
         [](const fs::path& folder) {
             const fs::path path = folder / "large.obx";
             writeText(path, "OBXf");
             fs::resize_file(path, VexaloPropertyList::maxFileSize + 1);
             return path.string();
         },
         Read::damaged, "larger than 256 MB", "cannot read the document: larger than 256 MB"},
        // A file that says 0 bytes and gives 8 bytes for every page of the
        // address space, far more than the bound.
        {"a file larger than the bound that says 0 bytes",
         [](const fs::path& folder) {
             fs::create_symlink("/proc/self/pagemap", folder / "pages.vxm");
             return (folder / "pages.vxm").string();
         },
         Read::damaged, "larger than 256 MB", "is not a play document"},
        {"a movie",
         [](const fs::path& folder) {
             EXPECT_TRUE(fixtures::writeMovie(folder / "clip.mov", fixtures::MovieSpec{}));
             return (folder / "clip.mov").string();
         },
         Read::damaged, "", "is a movie, not a play document: File > Import Media... puts it on a layer"},
    };
    return kinds;
}

// The line the player says for a file: "Vexalo: " with the path after the
// line's first words ("cannot read the document") or before them.
std::string launchLine(const std::string& path, const std::string& words)
{
    const std::string cannot = "cannot read the document";
    if (words.rfind(cannot, 0) == 0)
        return "Vexalo: " + cannot + " " + path + words.substr(cannot.size()) + "\n";
    return "Vexalo: " + path + " " + words + "\n";
}

}  // namespace

// Each kind of file through the reader of property lists and through the
// player's files handed over once its documents play (as a file of a second
// start is): the reader answers at once with the result and words of the
// table, and the player says one line and refuses the file, or launches it
// when it is a play document.
TEST_F(PlayerFixture, EachKindOfFileIsReadOrRefusedAtOnce)
{
    Ky3SysVersion::overrideCorevideo(1);
    recordAllServices(true);
    TemporaryBundle bundle;
    TestClient client;
    client.applicationWillFinishLaunching();
    client.applicationDidFinishLaunching();
    for (const FileKind& kind : fileKinds()) {
        SCOPED_TRACE(kind.name);
        const std::string path = kind.make(bundle.root);
        const auto unblock = [&] { letReaderOfFIFOGo(path); };

        Read read = Read::ok;
        std::string words;
        const bool readReturned = returns(
            [&] {
                VexaloPlist node;
                read = VexaloPropertyList::readFile(path, node, words);
            },
            unblock);
        EXPECT_TRUE(readReturned) << "the read of the property list did not return";
        EXPECT_EQ(read, kind.read) << words;
        if (kind.readWords[0] != '\0') {
            EXPECT_EQ(words, kind.readWords);
        }

        calls().clear();
        bool opened = false;
        testing::internal::CaptureStderr();
        const bool openReturned = returns([&] { opened = client.openFile(path); }, unblock);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(openReturned) << "the player's read did not return";
        std::vector<std::string> launched;
        for (const Call& call : calls().all())
            if (call.name.rfind("launchDocument:", 0) == 0)
                launched.push_back(call.name);
        if (kind.launchLine == nullptr) {
            EXPECT_TRUE(opened);
            EXPECT_EQ(launched, std::vector<std::string>{"launchDocument:" + fs::path(path).filename().string()});
            EXPECT_EQ(log, "");
        } else {
            EXPECT_FALSE(opened);
            EXPECT_TRUE(launched.empty());
            EXPECT_EQ(log, launchLine(path, kind.launchLine));
        }
    }
    client.applicationWillTerminate();
}
