// System queries of the player tools that need no display: memory figures
// from /proc text, the cursor keywords and modifier keys through the host,
// display modes as script values, files written whole, and pick results as
// dictionaries.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Ky3PlayerHost.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerPanel.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PyWorldObjectClass.h"
#include "PexaMemStream.h"
#include "PexaViewPort.h"
#include "PexaWorld.h"
#include "WorldObjectTestSupport.h"

namespace {

// --- Memory -----------------------------------------------------------------------------------------

std::map<std::string, std::string>& procFiles()
{
    // The map is built on first use and handed out by reference, so a test edits the very entries
    // that readGenerated looks up later.
    static std::map<std::string, std::string> files;
    return files;
}

// A path with no entry counts as a file that cannot be read: the result is false and text stays as
// it was. Tests use this to make one /proc file fail while another still works.
bool readGenerated(const char* path, std::string& text)
{
    const auto found = procFiles().find(path);
    if (found == procFiles().end())
        return false;
    text = found->second;
    return true;
}

// The reader and the memory percentage are process-wide settings. The fixture saves both before a
// test and puts them back afterwards, so that tests outside it, such as the one on the real
// figures, still read the running system.
class MemoryQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        procFiles().clear();
        // Installing a reader returns the one it replaces, which TearDown needs to undo the
        // change.
        previous = Ky3PlayerTools::setProcReader(&readGenerated);
        percent = Ky3PlayerMediaManagerBase::maxMemoryUsagePercent.load();
    }
    void TearDown() override
    {
        Ky3PlayerTools::setProcReader(previous);
        Ky3PlayerMediaManagerBase::maxMemoryUsagePercent = percent;
    }
    // Builds a plausible /proc/meminfo text with figures in kB. A null available leaves the
    // MemAvailable line out but keeps MemFree, so a test can tell whether free memory is taken
    // from the wrong line.
    static std::string meminfo(const char* total, const char* available)
    {
        std::string text = "MemTotal:       " + std::string(total) + " kB\nMemFree:          123456 kB\n";
        if (available != nullptr)
            text += "MemAvailable:   " + std::string(available) + " kB\n";
        return text + "Buffers:           1024 kB\n";
    }
    Ky3PlayerTools::ProcReader previous = nullptr;
    double percent = 0.0;
};

TEST_F(MemoryQueryTest, ParsersReadTheKernelsFormats)
{
    // The expected result is in bytes, with -1 for a figure that is absent or malformed. That
    // keeps a failed lookup apart from a figure of zero.
    struct Case {
        const char* text;
        const char* key;
        double bytes;
    };
    const Case cases[] = {
        {"MemTotal:       16384 kB\nMemAvailable:    8192 kB\n", "MemAvailable", 8192.0 * 1024},
        {"MemTotal:       16384 kB\n", "MemTotal", 16384.0 * 1024},
        {"MemTotal:       16384 kB\n", "MemAvailable", -1.0},
        // The key must be the whole name before the colon.
        {"MemAvailableX:  5 kB\nMemAvailable: 7 kB", "MemAvailable", 7.0 * 1024},
        {"MemTotal: lots kB\n", "MemTotal", -1.0},
        {"MemTotal: 12 MB\n", "MemTotal", -1.0},
        {"", "MemTotal", -1.0},
    };
    // Exact comparison is sound here: whole kB figures times 1024 are represented exactly in a
    // double.
    for (const Case& c : cases)
        EXPECT_EQ(Ky3PlayerTools::meminfoBytes(c.text, c.key), c.bytes) << c.text;

    // The first two statm fields count pages. With 4096-byte pages, 2500000 pages are 10240000000
    // bytes, more than 32 bits can hold, so the product needs 64-bit arithmetic.
    uint64_t size = 0;
    uint64_t resident = 0;
    ASSERT_TRUE(Ky3PlayerTools::statmBytes("2500000 3000 200 1 0 900 0\n", 4096, size, resident));
    EXPECT_EQ(size, 2500000ull * 4096);
    EXPECT_EQ(resident, 3000ull * 4096);
    // The resident count is the second field, so a line with only one number has to be refused.
    EXPECT_FALSE(Ky3PlayerTools::statmBytes("17\n", 4096, size, resident));
    EXPECT_FALSE(Ky3PlayerTools::statmBytes("", 4096, size, resident));
}

TEST_F(MemoryQueryTest, FiguresFollowResidentMemoryAgainstPhysicalMemory)
{
    // The queries take the page size from the running system, so the expected values are worked
    // out from sysconf instead of assuming 4096.
    const auto page = static_cast<double>(sysconf(_SC_PAGESIZE));
    procFiles()["/proc/meminfo"] = meminfo("8000000", "3000000");
    // A process that reserved far more address space than it uses.
    procFiles()["/proc/self/statm"] = "50000000 100000 2000 10 0 5000 0\n";
    const double physical = 8000000.0 * 1024;
    // Both names must give the MemTotal figure; the process limit is not a separate, smaller value
    // here.
    EXPECT_EQ(Ky3PlayerTools::getPhysicalRAMSize(), physical);
    EXPECT_EQ(Ky3PlayerTools::getProcessMaxRAMSize(), physical);
    EXPECT_EQ(Ky3PlayerTools::getFreePhysicalRAMSize(), 3000000.0 * 1024);

    uint64_t size = 0;
    uint64_t resident = 0;
    double share = 0.0;
    // The share compares resident memory, not reserved address space, with physical memory. With
    // 4096-byte pages that is 409600000 / 8192000000, or 0.05, while the address space alone would
    // exceed the machine's memory.
    ASSERT_TRUE(Ky3PlayerTools::getProcessMemoryInfo(&size, &resident, &share));
    EXPECT_EQ(static_cast<double>(size), 50000000.0 * page);
    EXPECT_EQ(static_cast<double>(resident), 100000.0 * page);
    EXPECT_DOUBLE_EQ(share, 100000.0 * page / physical);
    // Each output pointer may be null, and asking for none of them still reports success.
    EXPECT_TRUE(Ky3PlayerTools::getProcessMemoryInfo(nullptr, nullptr, nullptr));

    Ky3PlayerMediaManagerBase::maxMemoryUsagePercent = 50.0;
    // The process may use the given percentage of physical memory, less what it already holds.
    // With 4096-byte pages: 4096000000 - 409600000 = 3686400000 bytes.
    EXPECT_DOUBLE_EQ(Ky3PlayerTools::getAvailableRAMSize(), physical * 0.5 - 100000.0 * page);
    // A process already above its share has nothing left, never less.
    Ky3PlayerMediaManagerBase::maxMemoryUsagePercent = 0.001;
    // 0.001 percent of 8192000000 bytes is 81920, far below the resident size, so the plain
    // difference would be negative and the result is held at 0.
    EXPECT_EQ(Ky3PlayerTools::getAvailableRAMSize(), 0.0);

    // The media cache judges memory from the same figures.
    Ky3PlayerMediaManagerBase::MemoryInfo info;
    ASSERT_TRUE(Ky3PlayerMediaManagerBase::systemMemoryInfo(info));
    EXPECT_EQ(info.physical, physical);
    EXPECT_EQ(info.used, 100000.0 * page);
    EXPECT_EQ(info.available, 3000000.0 * 1024);
}

TEST_F(MemoryQueryTest, UnreadableFiguresGiveZeroAndALogLine)
{
    procFiles()["/proc/meminfo"] = meminfo("8000000", nullptr);
    // Standard error is captured because the exact log line is part of what callers get when a
    // figure cannot be read.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Ky3PlayerTools::getFreePhysicalRAMSize(), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to get VM statistics.\n");

    // A recognisable starting value shows whether a failed call writes to its output.
    uint64_t size = 7;
    EXPECT_FALSE(Ky3PlayerTools::getProcessMemoryInfo(&size, nullptr, nullptr)) << "no statm";
    EXPECT_EQ(size, 7u) << "outputs are left untouched";
    EXPECT_EQ(Ky3PlayerTools::getAvailableRAMSize(), 0.0);

    // Now the opposite case: statm is readable but the total is not. The share cannot be worked
    // out without a total, so the whole query fails.
    procFiles().clear();
    procFiles()["/proc/self/statm"] = "100 10\n";
    testing::internal::CaptureStderr();
    EXPECT_EQ(Ky3PlayerTools::getPhysicalRAMSize(), 0.0);
    EXPECT_FALSE(Ky3PlayerTools::getProcessMemoryInfo(&size, nullptr, nullptr)) << "no physical memory";
    EXPECT_EQ(Ky3PlayerTools::getFreePhysicalRAMSize(), 0.0);
    // The text is dropped, but the capture still has to be ended: GoogleTest allows only one
    // capture of standard error at a time.
    testing::internal::GetCapturedStderr();
}

// Uses no fixture, so the real /proc files are read. Their values differ between machines and
// moments, which is why only bounds are checked.
TEST(MemoryQuerySystemTest, TheRealFiguresAreConsistent)
{
    const double physical = Ky3PlayerTools::getPhysicalRAMSize();
    EXPECT_GT(physical, 0.0);
    EXPECT_GT(Ky3PlayerTools::getFreePhysicalRAMSize(), 0.0);
    EXPECT_LE(Ky3PlayerTools::getFreePhysicalRAMSize(), physical);
    uint64_t resident = 0;
    ASSERT_TRUE(Ky3PlayerTools::getProcessMemoryInfo(nullptr, &resident, nullptr));
    EXPECT_GT(resident, 0u);
    EXPECT_LT(static_cast<double>(resident), physical);
}

// --- Pointer, cursor, keys and modes through the host -------------------------------------------------

class RecordingHost : public Ky3PlayerHost {
public:
    // Counting the calls as well as keeping the cursor lets a test tell an ignored keyword from
    // one that sets the same cursor again.
    void setMouseCursor(Ky3MouseCursor c) override
    {
        cursor = c;
        ++cursorSets;
    }
    Ky3MouseCursor getMouseCursor() override { return cursor; }
    // Only display 0 exists. Any other index empties the list and returns false, which the caller
    // must turn into None.
    bool findModeList(int index, std::vector<Ky3DisplayModeDesc>& modes) override
    {
        modes.clear();
        if (index != 0)
            return false;
        modes.push_back({640, 480, 24, 0});
        return true;
    }
    uint16_t getCommandKeysStatus() override { return keys; }
    void revealInFinder(const std::string& path) override { revealed.push_back(path); }

    Ky3MouseCursor cursor = Ky3MouseCursor::arrow;
    int cursorSets = 0;
    uint16_t keys = 0;
    std::vector<std::string> revealed;
};

class HostQueryTest : public ::testing::Test {
protected:
    // The body runs after the host member is built, so the installed pointer refers to a complete
    // object.
    HostQueryTest() { Ky3PlayerHost::install(&host); }
    // The destructor body runs before the members are destroyed, so the global pointer is cleared
    // while the host is still alive.
    ~HostQueryTest() override { Ky3PlayerHost::install(nullptr); }
    RecordingHost host;
};

TEST_F(HostQueryTest, CursorKeywordsAreExactAndDefaultReadsBackAsArrow)
{
    // Rows depend on the ones before them: read is the cursor after all rows so far, and sets is
    // how many calls reach the host for this row alone. An ignored word therefore shows 0 and the
    // previous cursor.
    struct Case {
        const char* set;
        int sets;
        const char* read;
    };
    const Case cases[] = {
        {"IBEAM", 1, "IBEAM"},
        {"arrow", 0, "IBEAM"},  // case-sensitive: nothing changes
        {"DEFAULT", 1, "ARROW"},
        {"CROSS-HAIR", 1, "CROSS-HAIR"},
        {"CUSTOM", 0, "CROSS-HAIR"},  // read only
        {"RESIZE-UP-DOWN", 1, "RESIZE-UP-DOWN"},
        {"RESIZE-LEFT-RIGHT", 1, "RESIZE-LEFT-RIGHT"},
        {"POINTING-HAND", 1, "POINTING-HAND"},
        {"", 0, "POINTING-HAND"},
    };
    for (const Case& c : cases) {
        host.cursorSets = 0;
        Ky3PlayerTools::setMouseCursor(PexaUniString(c.set));
        EXPECT_EQ(host.cursorSets, c.sets) << c.set;
        EXPECT_EQ(Ky3PlayerTools::convertUniString(Ky3PlayerTools::getMouseCursor()), c.read) << c.set;
    }
    // The script keyword cannot select the custom cursor, so it is put into the host directly to
    // check that it reads back.
    host.cursor = Ky3MouseCursor::custom;
    EXPECT_EQ(Ky3PlayerTools::convertUniString(Ky3PlayerTools::getMouseCursor()), "CUSTOM");
}

TEST_F(HostQueryTest, ModeListsAreDictionariesOrNone)
{
    Ky3PurePythonLock python;
    // The list is a new reference and must be released here. The mode taken from it and the values
    // taken from the mode are borrowed, so they are valid only until that release.
    PyObject* modes = Ky3PlayerTools::findModeList(0);
    ASSERT_TRUE(PyList_Check(modes));
    ASSERT_EQ(PyList_Size(modes), 1);
    PyObject* mode = PyList_GET_ITEM(modes, 0);
    for (const auto& [key, value] : std::vector<std::pair<const char*, long>>{
             {"WIDTH", 640}, {"HEIGHT", 480}, {"DEPTH", 24}, {"HZ", 0}}) {
        PyObject* item = PyDict_GetItemString(mode, key);
        ASSERT_NE(item, nullptr) << key;
        EXPECT_TRUE(PyLong_Check(item)) << key;
        EXPECT_EQ(PyLong_AsLong(item), value) << key;
    }
    Py_DECREF(modes);
    // None comes back as a reference of its own, so it is released like any other result.
    for (int index : {1, -1}) {
        PyObject* none = Ky3PlayerTools::findModeList(index);
        EXPECT_EQ(none, Py_None) << index;
        Py_DECREF(none);
    }
    // Without a host there are no displays.
    Ky3PlayerHost::install(nullptr);
    PyObject* none = Ky3PlayerTools::findModeList(0);
    EXPECT_EQ(none, Py_None);
    Py_DECREF(none);
    Ky3PlayerHost::install(&host);
}

TEST_F(HostQueryTest, KeysAndRevealsGoToTheHost)
{
    // The bits pass through unchanged; no key is renamed or masked on the way.
    host.keys = 9;
    EXPECT_EQ(Ky3PlayerTools::get_command_keys_status(), 9);

    // The process number in the folder name keeps test runs in progress at the same time from
    // sharing files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("vexalo-reveal-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "file.txt") << "x";
    Ky3PlayerTools::revealInFinder(Ky3PlayerTools::convertToUniString((folder / "file.txt").c_str()));
    Ky3PlayerTools::revealInFinder(Ky3PlayerTools::convertToUniString((folder / "missing.txt").c_str()));
    Ky3PlayerTools::revealInFinder(Ky3PlayerTools::convertToUniString(folder.c_str()));
    // Three requests were made but only two arrive: the path that does not exist is dropped before
    // the host sees it, while an existing folder is accepted like a file.
    EXPECT_EQ(host.revealed, (std::vector<std::string>{(folder / "file.txt").string(), folder.string()}));
    std::filesystem::remove_all(folder);
}

// --- Files ------------------------------------------------------------------------------------------

TEST(StreamToFileTest, WritesEveryByteAndReplacesTheFileWhole)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("vexalo-stream-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "out.bin";
    // The old content has 27 bytes and the new one 7, so writing over it without truncating would
    // leave a tail that the comparison below would show.
    std::ofstream(file) << "an older and longer content";

    PexaMemStream stream;
    // The length is given explicitly because the text holds a zero byte; without it the string
    // would end after "abc".
    const std::string bytes("abc\0def", 7);
    stream.write(bytes.data(), bytes.size());
    stream.setposition(3, 0);  // the position does not matter
    ASSERT_TRUE(Ky3PlayerTools::streamToFile(Ky3PlayerTools::convertToUniString(file.c_str()), stream));
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);

    PexaMemStream empty;
    EXPECT_TRUE(Ky3PlayerTools::streamToFile(Ky3PlayerTools::convertToUniString((folder / "empty").c_str()), empty));
    EXPECT_EQ(std::filesystem::file_size(folder / "empty"), 0u);

    // A folder that does not exist is not created on the way, so the write fails. An empty path
    // fails too.
    EXPECT_FALSE(Ky3PlayerTools::streamToFile(
        Ky3PlayerTools::convertToUniString((folder / "no-folder" / "x").c_str()), stream));
    EXPECT_FALSE(Ky3PlayerTools::streamToFile(PexaUniString(""), stream));
    std::filesystem::remove_all(folder);
}

// --- Picks ------------------------------------------------------------------------------------------

class PickPanel : public Ky3PlayerPanel {
public:
    explicit PickPanel(PexaWorld* w)
        : Ky3PlayerPanel(nullptr, ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect{}, PexaUniString("P"), 0, 0,
                         ky3_AntiAliasingNone, false)
    {
        // The world is not a parameter of the base constructor, so it is set once the base part is
        // complete.
        world = w;
    }
};

TEST(PickDictionaryTest, HitsBecomeDictionariesWithVUpwards)
{
    // The script classes have to exist before the pick results can wrap a world object for Python.
    wotest::ensureScriptClasses();
    // Declared before the world and the panel, and so destroyed after them: the interpreter lock
    // is still held while they go away. The panel in turn goes before the world it points to.
    Ky3PurePythonLock python;
    PexaWorld world;
    auto panel = std::make_unique<PickPanel>(&world);
    Ky3PurePlayWorldObject* object = panel->createWorldObject(PexaUniString("hit"));
    ASSERT_NE(object, nullptr);
    PexaViewPort viewport;

    PexaPickRequest request;
    PexaPickResult hit;
    // Type 1 with an element set is the combination that survives the conversion; the variants
    // below each change one aspect of it.
    hit.type = 1;
    hit.element = object;
    hit.sub_info.push_back({1.5f, 2.5f, 7, 1, 0.25f, 0.125f, 0.5f});
    hit.sub_info.push_back({3.0f, 4.0f, -1, 0, 0.0f, 0.0f, 1.0f});
    // Three results that must be filtered out: another type, no element, and an element that is
    // the viewport itself and not an object in it.
    PexaPickResult wrongType = hit;
    wrongType.type = 0;
    PexaPickResult noElement = hit;
    noElement.element = nullptr;
    PexaPickResult itself = hit;
    itself.viewport = &viewport;
    itself.element = &viewport;
    request.results = {wrongType, hit, noElement, itself};
    request.closest = hit;

    PyObject* dict = Ky3PlayerTools::pickRequestToDictionary(&request);
    ASSERT_TRUE(PyDict_Check(dict));
    PyObject* all = PyDict_GetItemString(dict, "ALL");
    ASSERT_TRUE(all != nullptr && PyList_Check(all));
    ASSERT_EQ(PyList_Size(all), 1) << "only the world object's geometry hit";
    PyObject* closer = PyDict_GetItemString(dict, "CLOSER_HIT");
    ASSERT_TRUE(closer != nullptr && PyDict_Check(closer));
    // The closest hit and the list entries have the same layout, so one loop checks both.
    for (PyObject* entry : {PyList_GET_ITEM(all, 0), closer}) {
        PyObject* wrapper = PyDict_GetItemString(entry, "WORLDOBJECT");
        // The pointer is cast to the base type that native() is compared with, so both sides refer
        // to the same subobject.
        EXPECT_EQ(Ky3PyWorldObjectClass::thisClass->native(wrapper), static_cast<Ky3PureWorldObject*>(object));
        PyObject* hits = PyDict_GetItemString(entry, "HITS");
        ASSERT_TRUE(hits != nullptr && PyList_Check(hits));
        ASSERT_EQ(PyList_Size(hits), 2);
        PyObject* first = PyList_GET_ITEM(hits, 0);
        // V is flipped on the way out: 1 - 0.125 = 0.875. The fractions used are exact in binary,
        // so they can be compared without a tolerance.
        const std::pair<const char*, double> expected[] = {{"MINZ", 1.5},       {"MAXZ", 2.5},
                                                           {"POLYGON", 7},      {"SURFACE_HIT", 1},
                                                           {"SURFACE_U", 0.25}, {"SURFACE_V", 0.875},
                                                           {"SURFACE_INV_W", 0.5}};
        for (const auto& [key, value] : expected) {
            PyObject* item = PyDict_GetItemString(first, key);
            ASSERT_NE(item, nullptr) << key;
            // PyFloat_AsDouble accepts integers as well, which lets one loop check all fields;
            // that POLYGON really is an integer is checked after it.
            EXPECT_EQ(PyFloat_AsDouble(item), value) << key;
        }
        EXPECT_TRUE(PyLong_Check(PyDict_GetItemString(first, "POLYGON")));
        EXPECT_EQ(PyFloat_AsDouble(PyDict_GetItemString(PyList_GET_ITEM(hits, 1), "SURFACE_V")), 1.0);
    }
    Py_DECREF(dict);

    // With nothing usable hit, both keys are still present: CLOSER_HIT holds None and ALL an empty
    // list, so scripts need no test for a missing key.
    PexaPickRequest missed;
    missed.closest = noElement;
    dict = Ky3PlayerTools::pickRequestToDictionary(&missed);
    EXPECT_EQ(PyDict_GetItemString(dict, "CLOSER_HIT"), Py_None);
    EXPECT_EQ(PyList_Size(PyDict_GetItemString(dict, "ALL")), 0);
    Py_DECREF(dict);
    EXPECT_EQ(PyErr_Occurred(), nullptr);
}

}  // namespace
