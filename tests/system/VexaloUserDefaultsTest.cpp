// The user defaults and XML property lists on real files in a temporary
// folder, read back with libplist.
#include <gtest/gtest.h>

#include <plist/plist.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "VexaloPropertyList.h"
#include "VexaloScreenNotices.h"
#include "VexaloUserDefaults.h"

namespace fs = std::filesystem;

namespace {

// Owns one fresh directory per test and removes it with everything inside on destruction. Tests
// declare it before their stores, so it is destroyed after them and the files outlast the objects
// using them.
class TemporaryFolder {
public:
    TemporaryFolder()
    {
        // A writable array, not a pointer to a literal: mkdtemp replaces the six X characters in
        // place and returns the same buffer, which path copies before the array goes out of scope.
        char pattern[] = "/tmp/vexalo-defaults-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TemporaryFolder()
    {
        // The overload taking an error_code does not throw on a file system error; an exception
        // leaving a destructor would end the test process.
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    // Two copies would both remove the same directory, the first while the other is still in use.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    fs::path path;
};

std::string readText(const fs::path& path)
{
    // Binary and unformatted, so NUL bytes and line ends come back exactly as stored. A file that
    // cannot be opened reads as "".
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeText(const fs::path& path, const std::string& text)
{
    // The stream is a temporary: it is flushed and closed at the end of this statement, so the
    // contents are in the file before the caller goes on. Earlier contents are truncated.
    std::ofstream(path, std::ios::binary) << text;
}

// The string stored under key in the XML dictionary file at path, read with
// libplist itself; "" when there is none.
std::string storedString(const fs::path& path, const char* key)
{
    const std::string text = readText(path);
    plist_t root = nullptr;
    plist_from_xml(text.data(), static_cast<uint32_t>(text.size()), &root);
    std::string value;
    if (root != nullptr && plist_get_node_type(root) == PLIST_DICT) {
        // entry is borrowed from root and goes away with it, while chars is a copy of its own that
        // has to be freed separately.
        plist_t entry = plist_dict_get_item(root, key);
        char* chars = nullptr;
        if (entry != nullptr && plist_get_node_type(entry) == PLIST_STRING)
            plist_get_string_val(entry, &chars);
        value = chars != nullptr ? chars : "";
        std::free(chars);
    }
    plist_free(root);
    return value;
}

VexaloPlist text(const char* value)
{
    // The wrapper owns the new node. Callers pass .get() of a temporary, so that pointer is good
    // until the end of the full expression and no longer.
    return VexaloPlist(plist_new_string(value));
}

std::string stringOf(const VexaloPlist& node)
{
    if (!node || plist_get_node_type(node.get()) != PLIST_STRING)
        return "<none>";
    char* chars = nullptr;
    plist_get_string_val(node.get(), &chars);
    std::string value = chars != nullptr ? chars : "";
    std::free(chars);
    return value;
}

}  // namespace

TEST(VexaloUserDefaults, StoredWholeAsXMLAndReadBack)
{
    TemporaryFolder folder;
    // Neither config nor vexalo exists yet, so the first setObject has to make both folders.
    const fs::path file = folder.path / "config" / "vexalo" / "UserDefaults.plist";
    {
        // The scope ends this store before the file is examined, so the checks below see what it
        // left on disk and not what it held in memory.
        VexaloUserDefaults defaults(file.string());
        EXPECT_FALSE(defaults.objectForKey("missing"));
        EXPECT_TRUE(defaults.setObject(text("one").get(), "first"));
        EXPECT_TRUE(defaults.setObject(text("two").get(), "second"));
        EXPECT_EQ(stringOf(defaults.objectForKey("first")), "one");
        EXPECT_TRUE(defaults.removeObjectForKey("second"));
        // Removing a key that was never there counts as success, not as an error.
        EXPECT_TRUE(defaults.removeObjectForKey("never stored"));
    }
    // The folder was made; the file is an XML property list, without
    // temporary files left beside it.
    EXPECT_EQ(readText(file).rfind("<?xml", 0), 0u);
    EXPECT_EQ(storedString(file, "first"), "one");
    EXPECT_EQ(storedString(file, "second"), "");
    // The distance between the begin and end iterators is the number of entries in the folder: 1
    // is the property list alone.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    // A new object has nothing in memory, so "one" can only come from the file.
    VexaloUserDefaults again(file.string());
    EXPECT_EQ(stringOf(again.objectForKey("first")), "one");
}

TEST(VexaloUserDefaults, EntriesAnotherWriterStoredAreKept)
{
    TemporaryFolder folder;
    const fs::path file = folder.path / "UserDefaults.plist";
    // Two stores on one path stand for two programs. The file is written whole, so if mine wrote
    // its third entry from what it remembered ("mine" alone), "theirs" would be lost; it has to
    // take in the file's current entries first.
    VexaloUserDefaults mine(file.string());
    VexaloUserDefaults theirs(file.string());
    ASSERT_TRUE(mine.setObject(text("a").get(), "mine"));
    ASSERT_TRUE(theirs.setObject(text("b").get(), "theirs"));
    // The other writer's change is seen before this one is written.
    ASSERT_TRUE(mine.setObject(text("c").get(), "again"));
    EXPECT_EQ(storedString(file, "mine"), "a");
    EXPECT_EQ(storedString(file, "theirs"), "b");
    EXPECT_EQ(storedString(file, "again"), "c");
    // mine never set this key: it got it from the file.
    EXPECT_EQ(stringOf(mine.objectForKey("theirs")), "b");
}

// A damaged file is moved aside with one log line and never overwritten;
// the store starts empty.
TEST(VexaloUserDefaults, ADamagedFileIsMovedAside)
{
    TemporaryFolder folder;
    const fs::path file = folder.path / "UserDefaults.plist";
    // 200000 arrays opened and none closed: a reader that recursed once per level would need as
    // many stack frames, so the text has to be refused without that.
    std::string deep = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    for (int i = 0; i < 200000; ++i)
        deep += "<array>";
    using namespace std::string_literals;
    // In order: no XML at all, a text cut off inside a string, a well-formed list whose root is an
    // array and not a dictionary, the deep nesting, and a NUL in a value and in a key. The s
    // suffix keeps the bytes after the NUL; a plain literal would end there.
    const std::string damaged[] = {
        "not a property list",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>x",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><string>x</string></array></plist>",
        deep,
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a</key><string>x\0y</string></dict></plist>"s,
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>a\0b</key><string>x</string></dict></plist>"s,
    };
    // Counts the files already set aside, which stay in the folder from pass to pass. The first is
    // expected as ".damaged", the second as ".damaged-1", the sixth as ".damaged-5", so no earlier
    // copy is overwritten.
    int moved = 0;
    for (const std::string& contents : damaged) {
        SCOPED_TRACE(contents.substr(0, 60));
        writeText(file, contents);
        VexaloUserDefaults defaults(file.string());
        // Older notices are drained and the capture starts after the constructor, so the line and
        // the notice counted below have to come from the first lookup.
        VexaloScreenNotices::take();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(defaults.objectForKey("a"));
        const std::string log = testing::internal::GetCapturedStderr();
        const fs::path aside = folder.path / (moved == 0 ? "UserDefaults.plist.damaged"
                                                         : "UserDefaults.plist.damaged-" + std::to_string(moved));
        ++moved;
        EXPECT_NE(log.find("moved to " + aside.string()), std::string::npos) << log;
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
        // Said on screen once too.
        const std::vector<std::string> notices = VexaloScreenNotices::take();
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_NE(notices[0].find("It was moved to " + aside.string()), std::string::npos) << notices[0];
        EXPECT_EQ(readText(aside), contents);
        EXPECT_FALSE(fs::exists(file));
        // The store works on after the damage: it writes a new file at the old path and leaves the
        // moved one as it was.
        EXPECT_TRUE(defaults.setObject(text("fresh").get(), "a"));
        EXPECT_EQ(storedString(file, "a"), "fresh");
        EXPECT_EQ(readText(aside), contents);
        // Clears the path for the next damaged text but leaves the moved copies, which forces a
        // new number.
        fs::remove(file);
    }
}

// Something that cannot be read is never replaced: changes stay in memory.
TEST(VexaloUserDefaults, AnUnreadableFileIsNeverReplaced)
{
    TemporaryFolder folder;
    const fs::path file = folder.path / "UserDefaults.plist";
    // A directory at the file's path makes reading fail for every user; taking away read
    // permission would not stop root.
    fs::create_directory(file);
    VexaloUserDefaults defaults(file.string());
    testing::internal::CaptureStderr();
    // False means not stored on disk; the value is still held in memory, as the lookup below
    // shows. The second failure adds no second line.
    EXPECT_FALSE(defaults.setObject(text("kept").get(), "a"));
    EXPECT_FALSE(defaults.setObject(text("kept too").get(), "b"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("cannot read the user defaults"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(stringOf(defaults.objectForKey("a")), "kept");
    EXPECT_TRUE(fs::is_directory(file));
}

TEST(VexaloUserDefaults, TheDefaultFileIsInTheConfigurationFolder)
{
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    // Copied, since setenv may invalidate the pointer getenv returned; afterwards saved is
    // compared with null only.
    const std::string restore = saved != nullptr ? saved : "";
    setenv("XDG_CONFIG_HOME", "/somewhere/config", 1);
    EXPECT_EQ(VexaloUserDefaults::defaultPath(), "/somewhere/config/vexalo/UserDefaults.plist");
    // A relative XDG_CONFIG_HOME is ignored, so the path falls back to .config under the home
    // folder.
    setenv("XDG_CONFIG_HOME", "relative", 1);
    const std::string home = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    if (!home.empty() && home[0] == '/') {
        EXPECT_EQ(VexaloUserDefaults::defaultPath(), home + "/.config/vexalo/UserDefaults.plist");
    }
    // Unset and empty are different states, so a variable that was not set is removed again.
    if (saved != nullptr)
        setenv("XDG_CONFIG_HOME", restore.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
}

// No XML text holds a NUL: a string, key or comment holding one is refused
// by the reader (libplist would keep it, then fail on it), in memory and in
// a file, which reads as damaged.
TEST(VexaloPropertyList, TextHoldingANulIsRefused)
{
    using namespace std::string_literals;
    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // The NUL stands in a root string, a key, a comment, a nested string and after the closing
    // tag, so checking the parsed strings alone would not find them all.
    const std::string held[] = {
        head + "<string>a\0b</string></plist>"s,
        head + "<dict><key>a\0b</key><string>x</string></dict></plist>"s,
        head + "<array><string>x</string><!-- \0 --></array></plist>"s,
        head + "<dict><key>a</key><array><string>\0</string></array></dict></plist>"s,
        head + "<string>x</string></plist>\0"s,
    };
    TemporaryFolder folder;
    const fs::path file = folder.path / "held.plist";
    for (const std::string& text : held) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(VexaloPropertyList::fromXML(text));
        writeText(file, text);
        VexaloPlist node;
        std::string error;
        EXPECT_EQ(VexaloPropertyList::readFile(file.string(), node, error), VexaloPropertyList::ReadResult::damaged);
        EXPECT_EQ(error, "a NUL byte in its text");
        EXPECT_FALSE(node);
    }
    // Without the NUL the same texts read, and what is written reads back
    // the same.
    for (const std::string& withNul : {held[0], held[1], held[3]}) {
        // The two texts left out have their NUL in a comment and behind the end, not in a value or
        // key. Erasing one byte turns "a\0b" into "ab" and the nested string into an empty one.
        std::string text = withNul;
        text.erase(text.find('\0'), 1);
        SCOPED_TRACE(text);
        VexaloPlist node = VexaloPropertyList::fromXML(text);
        ASSERT_TRUE(node);
        // Compares two written forms, not the input, whose layout may differ from what toXML
        // writes.
        VexaloPlist again = VexaloPropertyList::fromXML(VexaloPropertyList::toXML(node.get()));
        ASSERT_TRUE(again);
        EXPECT_EQ(VexaloPropertyList::toXML(again.get()), VexaloPropertyList::toXML(node.get()));
    }
}

// libplist 2.2 keeps integers unsigned: they are read back signed.
TEST(VexaloPropertyList, IntegersReadSignedAndDeepNestingRefused)
{
    // As an unsigned 64-bit number -5 is 18446744073709551611, which has to come back as -5; the
    // second value is the largest a signed one holds.
    VexaloPlist list = VexaloPropertyList::fromXML(
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array><integer>-5</integer>"
        "<integer>9223372036854775807</integer></array></plist>");
    ASSERT_TRUE(list);
    EXPECT_EQ(VexaloPropertyList::integerValue(plist_array_get_item(list.get(), 0)), -5);
    EXPECT_EQ(VexaloPropertyList::integerValue(plist_array_get_item(list.get(), 1)), INT64_MAX);

    std::string nested = "<?xml version=\"1.0\"?><plist version=\"1.0\">";
    // Exactly maxDepth arrays, the deepest nesting still accepted.
    for (int i = 0; i < VexaloPropertyList::maxDepth; ++i)
        nested += "<array>";
    for (int i = 0; i < VexaloPropertyList::maxDepth; ++i)
        nested += "</array>";
    nested += "</plist>";
    EXPECT_TRUE(VexaloPropertyList::fromXML(nested));
    // One more array makes the depth maxDepth + 1. The comment before it holds something shaped
    // like a tag, which a scan for depth has to get past.
    nested.insert(nested.find("<array>"), "<!-- <a> --><array>");
    // Closes the added array, so the text stays well-formed and its depth is the reason for the
    // refusal.
    nested.insert(nested.rfind("</array>"), "</array>");
    EXPECT_FALSE(VexaloPropertyList::fromXML(nested));
    EXPECT_FALSE(VexaloPropertyList::fromXML(""));
}
