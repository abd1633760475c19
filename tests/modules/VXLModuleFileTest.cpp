// Module files in the shipped and the user's folders: what the writer
// stores (read back with libplist and through open), the reader's edge
// cases, corrupt files, shadowing, hiding and free names, renames, removals,
// duplicates and the save operations.

#include <sys/stat.h>

#include <functional>
#include <limits>
#include <vector>

#include "Ky3PlayerTools.h"
#include "ModuleTestSupport.h"
#include "VXLModuleControl.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleFolders.h"
#include "VXLModuleHostExtension.h"
#include "VXLPlistValues.h"
#include "VexaloPropertyList.h"
#include "VexaloScreenNotices.h"

namespace fs = std::filesystem;
using moduletest::ModuleFixture;

namespace {

std::string utf8(const PexaUniString& s)
{
    return Ky3PlayerTools::convertUniString(s);
}

std::string text(plist_t node)
{
    return VXLPlistReader::stringValue(node);
}

// Records the editor's edited mark.
class RecordingEditor : public VXLModuleEditorServices {
public:
    void setDocumentEdited(bool edited) override { marks.push_back(edited); }
    void checkWindowReadyForModule(VXLModule* module) override { windowsAsked.push_back(utf8(module->name)); }
    std::vector<bool> marks;
    std::vector<std::string> windowsAsked;
};

class ModuleFiles : public ModuleFixture {
protected:
    void SetUp() override
    {
        bundle = std::make_unique<ScopedEnvironment>("VEXALO_BUNDLE", (home.path / "bundle").string());
        ModuleFixture::SetUp();
    }
    void TearDown() override
    {
        ModuleFixture::TearDown();
        VXLModuleEditorServices::install(nullptr);
        bundle.reset();
    }

    fs::path shippedDir() const { return home.path / "bundle" / "Resources" / "Modules"; }
    fs::path userDir() const { return home.path / "data" / "vexalo" / "Modules"; }

    // A module file whose dictionary fill makes; fill may be empty.
    static void writeModule(const fs::path& path, const std::function<void(plist_t)>& fill = {})
    {
        fs::create_directories(path.parent_path());
        VexaloPlist dict(plist_new_dict());
        if (fill)
            fill(dict.get());
        ASSERT_TRUE(VexaloPropertyList::writeFile(path.string(), dict.get()));
    }
    // The INIT text, and empty preferences.
    static void withInit(plist_t dict, const char* init)
    {
        plist_dict_set_item(dict, "SCRIPT_INIT", plist_new_string(init));
        plist_dict_set_item(dict, "PREFERENCES", plist_new_dict());
    }

    // The module manager started again, loading both folders.
    static void relaunch()
    {
        VXLModuleManager::cleanup();
        VXLModuleManager::init();
    }

    static std::string names()
    {
        std::string list;
        for (VXLModule* module : VXLModuleManager::modules)
            list += (list.empty() ? "" : ",") + utf8(module->name);
        return list;
    }

    static VexaloPlist readBack(const fs::path& path)
    {
        VexaloPlist node;
        std::string why;
        EXPECT_EQ(VexaloPropertyList::readFile(path.string(), node, why), VexaloPropertyList::ReadResult::ok)
            << path << ": " << why;
        return node;
    }

    std::unique_ptr<ScopedEnvironment> bundle;
};

}  // namespace

// Every key the writer stores, with its type, read back with libplist; then
// the file read back through open.
TEST_F(ModuleFiles, WrittenKeysAndTheirTypes)
{
    VXLModule* module = VXLModuleManager::newModule(PexaUniString("Strobe"));
    for (int kind = 0; kind < vxl_ScriptTypeCount; ++kind)
        module->scripts[kind] = PexaUniString("LOG.append(" + std::to_string(kind) + ")");
    module->description = Ky3PlayerTools::convertToUniString("Flashes \xE2\x9A\xA1");
    module->shortDescription = PexaUniString("flash");
    module->author = PexaUniString("me");
    module->version = PexaUniString("1.2");
    module->windowWidth = 321;
    module->windowHeight = 123;
    module->windowX = 40;
    module->windowY = 50;
    module->windowHidden = false;
    module->windowMinimized = true;
    module->autoflush = true;
    module->resetDirectKeyPaused = false;
    module->layerContextual = true;
    module->titleBarR = 1;
    module->controlIdCounter = 2;
    for (int i = 0; i < 2; ++i) {
        auto* control = new VXLModuleControl();
        control->uniqueID = i + 1;
        control->name = PexaUniString("c" + std::to_string(i));
        control->type = vxl_CtrlHSlider;
        module->controls.push_back(control);
    }
    plist_dict_set_item(module->preferences(), "SCRIPT_DEFAULTS", plist_new_string("kept"));
    plist_dict_set_item(module->preferences(), "OTHER", plist_new_uint(9));
    module->currentState = vxl_ModulePlaying;
    ASSERT_TRUE(module->save());
    EXPECT_FALSE(module->dirty);
    EXPECT_FALSE(module->preferencesDirty);

    VexaloPlist dict = readBack(userDir() / "Strobe.vxm");
    ASSERT_TRUE(dict);
    std::vector<std::pair<const char*, plist_type>> keys = {
        {"MODULE_CONTROL_ID_COUNTER", PLIST_UINT}, {"WINDOW_WIDTH", PLIST_REAL},
        {"WINDOW_HEIGHT", PLIST_REAL},            {"MODULE_AUTOFLUSH", PLIST_BOOLEAN},
        {"MODULE_RESETDIRECTKEY_PAUSED", PLIST_BOOLEAN}, {"MODULE_LAYER_CONTEXTUAL", PLIST_BOOLEAN},
        {"MODULE_TITLEBAR_R", PLIST_REAL},        {"MODULE_TITLEBAR_G", PLIST_REAL},
        {"MODULE_TITLEBAR_B", PLIST_REAL},        {"PREFERENCES", PLIST_DICT},
        {"DESCRIPTION", PLIST_STRING},            {"SHORT_DESCRIPTION", PLIST_STRING},
        {"AUTHOR", PLIST_STRING},                 {"VERSION", PLIST_STRING},
        {"CONTROLS", PLIST_ARRAY}};
    for (const char* script : {"SCRIPT_INIT", "SCRIPT_MESSAGE", "SCRIPT_PERIODICAL", "SCRIPT_CLEANUP", "SCRIPT_EVENT",
                               "SCRIPT_KEYWORDEVENT", "SCRIPT_PAUSEEVENT", "SCRIPT_SERIALIZE", "SCRIPT_DESERIALIZE"})
        keys.emplace_back(script, PLIST_STRING);
    EXPECT_EQ(plist_dict_get_size(dict.get()), keys.size());
    for (const auto& [key, type] : keys) {
        plist_t node = plist_dict_get_item(dict.get(), key);
        ASSERT_NE(node, nullptr) << key;
        EXPECT_EQ(plist_get_node_type(node), type) << key;
    }
    EXPECT_EQ(text(plist_dict_get_item(dict.get(), "SCRIPT_EVENT")), "LOG.append(4)");
    EXPECT_EQ(text(plist_dict_get_item(dict.get(), "DESCRIPTION")), "Flashes \xE2\x9A\xA1");
    EXPECT_EQ(VexaloPropertyList::integerValue(plist_dict_get_item(dict.get(), "MODULE_CONTROL_ID_COUNTER")), 2);
    EXPECT_EQ(plist_array_get_size(plist_dict_get_item(dict.get(), "CONTROLS")), 2u);
    plist_t prefs = plist_dict_get_item(dict.get(), "PREFERENCES");
    const std::pair<const char*, plist_type> prefKeys[] = {
        {"SCRIPT_STATE", PLIST_STRING}, {"WINDOW_X", PLIST_REAL},        {"WINDOW_Y", PLIST_REAL},
        {"WINDOW_HIDDEN", PLIST_BOOLEAN}, {"WINDOW_MINIMIZED", PLIST_BOOLEAN}, {"SCRIPT_DEFAULTS", PLIST_STRING},
        {"OTHER", PLIST_UINT}};
    EXPECT_EQ(plist_dict_get_size(prefs), std::size(prefKeys));
    for (const auto& [key, type] : prefKeys) {
        plist_t node = plist_dict_get_item(prefs, key);
        ASSERT_NE(node, nullptr) << key;
        EXPECT_EQ(plist_get_node_type(node), type) << key;
    }
    EXPECT_EQ(text(plist_dict_get_item(prefs, "SCRIPT_STATE")), "PLAYING");

    // Through open: everything but autoflush and the title-bar colour.
    VXLModule back;
    back.autoflush = true;
    ASSERT_TRUE(back.open(PexaUniString("Strobe.vxm")));
    EXPECT_EQ(utf8(back.name), "Strobe");
    for (int kind = 0; kind < vxl_ScriptTypeCount; ++kind)
        EXPECT_EQ(utf8(back.scripts[kind]), "LOG.append(" + std::to_string(kind) + ")");
    EXPECT_EQ(utf8(back.description), "Flashes \xE2\x9A\xA1");
    EXPECT_EQ(utf8(back.shortDescription), "flash");
    EXPECT_EQ(utf8(back.author), "me");
    EXPECT_EQ(utf8(back.version), "1.2");
    EXPECT_EQ(back.windowWidth, 321.0f);
    EXPECT_EQ(back.windowHeight, 123.0f);
    EXPECT_EQ(back.windowX, 40.0f);
    EXPECT_EQ(back.windowY, 50.0f);
    EXPECT_FALSE(back.windowHidden);
    EXPECT_TRUE(back.windowMinimized);
    EXPECT_FALSE(back.autoflush);
    EXPECT_FALSE(back.resetDirectKeyPaused);
    EXPECT_TRUE(back.layerContextual);
    EXPECT_EQ(back.titleBarR, 21.0f / 255);
    EXPECT_EQ(back.controlIdCounter, 2);
    ASSERT_EQ(back.controls.size(), 2u);
    EXPECT_EQ(utf8(back.controls[1]->name), "c1");
    EXPECT_EQ(back.controls[1]->uniqueID, 2);
    EXPECT_EQ(text(plist_dict_get_item(back.preferences(), "SCRIPT_DEFAULTS")), "kept");
    EXPECT_EQ(VexaloPropertyList::integerValue(plist_dict_get_item(back.preferences(), "OTHER")), 9);
    EXPECT_EQ(back.wantedState, vxl_ModulePlaying);
    EXPECT_FALSE(back.dirty);
    EXPECT_FALSE(back.preferencesDirty);
}

// The reader's edge cases, one table: a stored dictionary, what the module
// had before, what it has after; and how many values did not convert.
TEST_F(ModuleFiles, ReaderEdgeCases)
{
    struct Case {
        const char* what;
        std::function<void(plist_t)> fill;
        std::function<bool(VXLModule&)> check;
        int problems;
    };
    auto prefsWith = [](const char* state) {
        return [=](plist_t d) {
            plist_t prefs = plist_new_dict();
            if (state != nullptr)
                plist_dict_set_item(prefs, "SCRIPT_STATE", plist_new_string(state));
            plist_dict_set_item(prefs, "WINDOW_X", plist_new_real(7));
            plist_dict_set_item(d, "PREFERENCES", prefs);
        };
    };
    const Case cases[] = {
        {"empty: absent values",
         [](plist_t) {},
         [](VXLModule& m) {
             return m.controlIdCounter == 0 && m.windowWidth == 400 && m.windowHeight == 280 && m.autoflush &&
                    m.resetDirectKeyPaused && !m.layerContextual && m.scripts[vxl_INIT].length == 0 &&
                    utf8(m.scripts[vxl_EVENT]) == "before" && m.controls.empty() &&
                    m.wantedState == vxl_ModuleStopped && m.preferencesDirty;
         },
         0},
        {"autoflush present forces it off",
         [](plist_t d) { plist_dict_set_item(d, "MODULE_AUTOFLUSH", plist_new_bool(1)); },
         [](VXLModule& m) { return !m.autoflush; }, 0},
        {"event text only when present",
         [](plist_t d) { plist_dict_set_item(d, "SCRIPT_EVENT", plist_new_string("new")); },
         [](VXLModule& m) { return utf8(m.scripts[vxl_EVENT]) == "new"; }, 0},
        {"title-bar colour not read",
         [](plist_t d) { plist_dict_set_item(d, "MODULE_TITLEBAR_G", plist_new_real(1)); },
         [](VXLModule& m) { return m.titleBarG == 34.0f / 255; }, 0},
        {"controls with id -1 get the counter + 1",
         [](plist_t d) {
             plist_dict_set_item(d, "MODULE_CONTROL_ID_COUNTER", plist_new_uint(4));
             plist_t controls = plist_new_array();
             for (int64_t id : {-1, 2, -1}) {
                 plist_t control = plist_new_dict();
                 plist_dict_set_item(control, "UNIQUE_ID", plist_new_uint(static_cast<uint64_t>(id)));
                 plist_array_append_item(controls, control);
             }
             plist_dict_set_item(d, "CONTROLS", controls);
         },
         [](VXLModule& m) {
             return m.controls.size() == 3 && m.controls[0]->uniqueID == 5 && m.controls[1]->uniqueID == 2 &&
                    m.controls[2]->uniqueID == 6 && m.controlIdCounter == 6;
         },
         0},
        {"PLAYING starts the module", prefsWith("PLAYING"),
         [](VXLModule& m) { return m.wantedState == vxl_ModulePlaying && m.windowX == 7; }, 0},
        {"STOPPED", prefsWith("STOPPED"), [](VXLModule& m) { return m.wantedState == vxl_ModuleStopped; }, 0},
        {"no state counts as stopped", prefsWith(nullptr),
         [](VXLModule& m) { return m.wantedState == vxl_ModuleStopped && m.windowX == 7; }, 0},
        {"values that do not convert take the absent value",
         [](plist_t d) {
             plist_dict_set_item(d, "WINDOW_WIDTH", plist_new_string("wide"));
             plist_dict_set_item(d, "WINDOW_HEIGHT", plist_new_real(INFINITY));
             plist_dict_set_item(d, "MODULE_LAYER_CONTEXTUAL", plist_new_string("1"));
             plist_dict_set_item(d, "SCRIPT_INIT", plist_new_uint(3));
             plist_t controls = plist_new_array();
             plist_array_append_item(controls, plist_new_string("stray"));
             plist_array_append_item(controls, plist_new_dict());
             plist_dict_set_item(d, "CONTROLS", controls);
             plist_dict_set_item(d, "PREFERENCES", plist_new_string("none"));
         },
         [](VXLModule& m) {
             return m.windowWidth == 400 && m.windowHeight == 280 && m.layerContextual && m.scripts[vxl_INIT].length == 0 &&
                    m.controls.size() == 1 && m.wantedState == vxl_ModuleStopped;
         },
         5},
    };
    for (const Case& c : cases) {
        VexaloPlist dict(plist_new_dict());
        c.fill(dict.get());
        VXLModule module;
        module.autoflush = true;
        module.scripts[vxl_EVENT] = PexaUniString("before");
        module.preferencesDirty = false;
        module.wantedState = vxl_ModuleRestart;
        VXLPlistProblems problems;
        module.initWithLocalDataStruct(dict.get(), true, &problems);
        EXPECT_TRUE(c.check(module)) << c.what;
        EXPECT_EQ(problems.count, c.problems) << c.what;
    }
}

// Numbers past what they stand for: a full id counter gives the lowest ids no
// control has (the counter stays full), a counter below 0 counts from 0;
// window and control sizes and places past what a window can have are
// clamped. Written and read again, the module is the same.
TEST_F(ModuleFiles, IdsSizesAndPlacesStayInRange)
{
    constexpr int32_t full = std::numeric_limits<int32_t>::max();
    constexpr float most = 16777215.0f;
    struct Case {
        const char* what;
        int64_t counter;
        std::vector<int64_t> storedIds;
        std::vector<int32_t> ids;  // after reading
        int32_t counterAfter;
        int32_t nextId;  // given to a control added then
    };
    const Case cases[] = {
        {"room left", 4, {-1, 2, -1}, {5, 2, 6}, 6, 7},
        {"full", full, {-1, 1, -1, 3, -1}, {2, 1, 4, 3, 5}, full, 6},
        {"one short of full", full - 1, {-1, -1, 5}, {full, 1, 5}, full, 2},
        {"below 0", -5, {-1}, {1}, 1, 2},
        {"far beyond 32 bits", int64_t(1) << 40, {-1}, {1}, full, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VexaloPlist dict(plist_new_dict());
        plist_dict_set_item(dict.get(), "MODULE_CONTROL_ID_COUNTER", plist_new_uint(static_cast<uint64_t>(c.counter)));
        plist_t controls = plist_new_array();
        for (int64_t id : c.storedIds) {
            plist_t control = plist_new_dict();
            plist_dict_set_item(control, "UNIQUE_ID", plist_new_uint(static_cast<uint64_t>(id)));
            plist_array_append_item(controls, control);
        }
        plist_dict_set_item(dict.get(), "CONTROLS", controls);
        VXLModule module;
        module.initWithLocalDataStruct(dict.get(), false);
        std::vector<int32_t> ids;
        for (const VXLModuleControl* control : module.controls)
            ids.push_back(control->uniqueID);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(module.controlIdCounter, c.counterAfter);
        EXPECT_EQ(module.takeControlId(), c.nextId);
    }

    // Sizes and places: the window's, its place in the preferences, a
    // control's frame in a module file and on the pasteboard.
    VexaloPlist dict(plist_new_dict());
    plist_dict_set_item(dict.get(), "WINDOW_WIDTH", plist_new_real(1e300));
    plist_dict_set_item(dict.get(), "WINDOW_HEIGHT", plist_new_real(-1e300));
    plist_t prefs = plist_new_dict();
    plist_dict_set_item(prefs, "WINDOW_X", plist_new_real(-1e300));
    plist_dict_set_item(prefs, "WINDOW_Y", plist_new_real(3e38));
    plist_dict_set_item(dict.get(), "PREFERENCES", prefs);
    plist_t control = plist_new_dict();
    plist_dict_set_item(control, "X", plist_new_real(1e300));
    plist_dict_set_item(control, "Y", plist_new_real(-1e300));
    plist_dict_set_item(control, "WIDTH", plist_new_real(1e39));
    plist_dict_set_item(control, "HEIGHT", plist_new_real(-3));
    plist_t controls = plist_new_array();
    plist_array_append_item(controls, control);
    plist_dict_set_item(dict.get(), "CONTROLS", controls);
    const auto frameOf = [](const VXLModuleControl& c) { return std::vector<float>{c.x, c.y, c.width, c.height}; };
    const std::vector<float> clampedFrame = {most, -most, most, 0};
    VXLModule module;
    module.initWithLocalDataStruct(dict.get(), false);
    EXPECT_EQ(module.windowWidth, most);
    EXPECT_EQ(module.windowHeight, 280.0f);  // 0, which no window can have: a new module's
    EXPECT_EQ(module.windowX, -most);
    EXPECT_EQ(module.windowY, most);
    ASSERT_EQ(module.controls.size(), 1u);
    EXPECT_EQ(frameOf(*module.controls[0]), clampedFrame);
    const auto pasted = VXLModuleControl::controlsFromXML(VexaloPropertyList::toXML(controls));
    ASSERT_EQ(pasted.size(), 1u);
    EXPECT_EQ(frameOf(*pasted[0]), clampedFrame);

    VexaloPlist written(plist_new_dict());
    module.copyToLocalDataStruct(written.get());
    VXLModule again;
    again.initWithLocalDataStruct(written.get(), false);
    EXPECT_EQ(again.windowWidth, module.windowWidth);
    EXPECT_EQ(again.windowHeight, module.windowHeight);
    EXPECT_EQ(again.windowX, module.windowX);
    EXPECT_EQ(again.windowY, module.windowY);
    ASSERT_EQ(again.controls.size(), 1u);
    EXPECT_EQ(frameOf(*again.controls[0]), clampedFrame);
    EXPECT_EQ(again.controls[0]->uniqueID, module.controls[0]->uniqueID);
    EXPECT_EQ(again.controlIdCounter, module.controlIdCounter);
}

// Launch: the user's modules, then the shipped ones no user file shadows
// and that are not hidden; sorted ignoring case; "vxm" in any case; other
// files skipped. Each module knows its files.
TEST_F(ModuleFiles, FoldersAtLaunch)
{
    writeModule(shippedDir() / "gamma.vxm", [](plist_t d) { withInit(d, "shipped gamma"); });
    writeModule(shippedDir() / "Alpha.vxm", [](plist_t d) { withInit(d, "shipped Alpha"); });
    writeModule(shippedDir() / "Hidden.vxm");
    writeModule(shippedDir() / "Strobe.VXM");
    writeText(shippedDir() / "notes.txt", "not a module");
    writeModule(userDir() / "beta.vxm");
    writeModule(userDir() / "alpha.vxm", [](plist_t d) { withInit(d, "user alpha"); });
    // Two user files whose names differ only in case: the first loads, the
    // second is named in one line and left as it is.
    writeModule(userDir() / "twin.vxm");
    writeModule(userDir() / "TWIN.vxm");
    VXLModuleFolders::hide("hidden");
    testing::internal::CaptureStderr();
    relaunch();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(names(), "alpha,beta,gamma,Strobe,TWIN");
    EXPECT_EQ(log, "Vexalo - module file " + userDir().string() +
                       "/twin.vxm not loaded: a module of that name is loaded already\n");
    VXLModule* alpha = VXLModuleManager::findByName(PexaUniString("alpha"));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(utf8(alpha->scripts[vxl_INIT]), "user alpha");
    EXPECT_EQ(alpha->userFileName, "alpha.vxm");
    EXPECT_EQ(alpha->shippedFileName, "Alpha.vxm");
    VXLModule* strobe = VXLModuleManager::findByName(PexaUniString("Strobe"));
    ASSERT_NE(strobe, nullptr);
    EXPECT_EQ(strobe->userFileName, "");
    EXPECT_EQ(strobe->shippedFileName, "Strobe.VXM");
    EXPECT_FALSE(strobe->dirty);

    // Nothing of either folder, or no folders at all: no modules, no error.
    fs::remove_all(userDir());
    fs::remove_all(shippedDir());
    relaunch();
    EXPECT_EQ(names(), "");
}

// Corrupt files: one line naming the file and why, not loaded, the file
// byte for byte as it was, and its name still taken by new, duplicated and
// renamed modules; a corrupt user file also keeps the shipped one of its
// name from loading.
TEST_F(ModuleFiles, CorruptFilesStayAsTheyAre)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string contents;
        const char* why;
    };
    const std::string valid = VexaloPropertyList::toXML(VexaloPlist(plist_new_dict()).get());
    const Case cases[] = {
        {"NotXML", "just some words", "not an XML property list"},
        {"Truncated", valid.substr(0, valid.size() - 12), "not an XML property list"},
        {"Array", VexaloPropertyList::toXML(VexaloPlist(plist_new_array()).get()), "its root is not a dictionary"},
        {"Empty", "", "not an XML property list"},
        {"NulInAText", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SCRIPT_INIT</key>"
                       "<string>a\0b</string></dict></plist>"s, "a NUL byte in its text"},
        {"NulInAKey", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SCRIPT\0INIT</key>"
                      "<string>a</string></dict></plist>"s, "a NUL byte in its text"},
    };
    for (const Case& c : cases)
        writeText(userDir() / (std::string(c.name) + ".vxm"), c.contents);
    fs::create_directories(userDir() / "Folder.vxm");
    writeModule(shippedDir() / "notxml.vxm");
    VexaloScreenNotices::take();
    testing::internal::CaptureStderr();
    relaunch();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(names(), "");
    // Each is said on screen too, once.
    const std::vector<std::string> notices = VexaloScreenNotices::take();
    for (const Case& c : cases) {
        const std::string path = (userDir() / (std::string(c.name) + ".vxm")).string();
        EXPECT_NE(log.find("module file " + path + " not loaded: " + c.why), std::string::npos) << log;
        EXPECT_EQ(readText(path), c.contents) << c.name;
        EXPECT_EQ(std::count_if(notices.begin(), notices.end(),
                                [&](const std::string& notice) {
                                    return notice.find("The module file " + path + " cannot be read (" + c.why + ")") !=
                                           std::string::npos;
                                }),
                  1)
            << c.name;
    }
    EXPECT_NE(log.find((userDir() / "Folder.vxm").string() + " not loaded: not a file"), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::ssize(cases) + 1) << log;

    VXLModule* made = VXLModuleManager::newModule(PexaUniString("notxml"));
    EXPECT_EQ(utf8(made->name), "notxml-1");
    VXLModule* copy = VXLModuleManager::duplicate(VXLModuleManager::newModule(PexaUniString("Array")));
    EXPECT_EQ(utf8(copy->name), "Array-1-1");
    VXLModuleManager::renameModule(copy, PexaUniString("TRUNCATED"));
    EXPECT_EQ(utf8(copy->name), "TRUNCATED-1");
    VXLModuleManager::saveAll();
    for (const Case& c : cases)
        EXPECT_EQ(readText(userDir() / (std::string(c.name) + ".vxm")), c.contents) << c.name;
}

// Free names across both folders and the loaded modules, case ignored; a
// hidden shipped name is free.
TEST_F(ModuleFiles, FreeNames)
{
    writeModule(shippedDir() / "Untitled.vxm");
    writeModule(shippedDir() / "Gone.vxm");
    writeModule(userDir() / "strobe.VXM");
    VXLModuleFolders::hide("gone");
    relaunch();
    EXPECT_EQ(names(), "strobe,Untitled");
    struct Case {
        const char* wanted;
        const char* given;
    };
    const Case cases[] = {
        {"Untitled", "Untitled-1"}, {"untitled", "untitled-2"}, {"Strobe", "Strobe-1"},
        {"Gone", "Gone"},           {"a/b.c~d*e\\f", "a b c d e f"}, {"", "Untitled-3"},
    };
    for (const Case& c : cases) {
        VXLModule* module = VXLModuleManager::newModule(Ky3PlayerTools::convertToUniString(c.wanted));
        EXPECT_EQ(utf8(module->name), c.given) << c.wanted;
        EXPECT_EQ(VXLModuleManager::findByName(module->name), module);
        EXPECT_TRUE(module->dirty);
    }
    // Appended until the next sort.
    EXPECT_EQ(names(), "strobe,Untitled,Untitled-1,untitled-2,Strobe-1,Gone,a b c d e f,Untitled-3");
    VXLModuleManager::sortModules();
    EXPECT_EQ(names(), "a b c d e f,Gone,strobe,Strobe-1,Untitled,Untitled-1,untitled-2,Untitled-3");
    // Saving under a hidden name takes it off the list.
    ASSERT_TRUE(VXLModuleManager::findByName(PexaUniString("Gone"))->save());
    EXPECT_FALSE(VXLModuleFolders::isHidden("Gone"));
}

// Renames: cleaned names, a change of letter case alone does nothing, a
// user file is moved without replacing anything, a shipped module is
// written to the user's folder under its new name and its old name hidden.
TEST_F(ModuleFiles, Renames)
{
    writeModule(shippedDir() / "Shipped.vxm", [](plist_t d) { withInit(d, "from the bundle"); });
    writeModule(userDir() / "Mine.vxm", [](plist_t d) { withInit(d, "mine"); });
    writeModule(userDir() / "Taken.vxm", [](plist_t d) { withInit(d, "taken"); });
    const std::string shippedBytes = readText(shippedDir() / "Shipped.vxm");
    relaunch();
    VXLModule* mine = VXLModuleManager::findByName(PexaUniString("Mine"));
    ASSERT_NE(mine, nullptr);
    VXLModuleManager::renameModule(mine, PexaUniString("MINE"));
    EXPECT_EQ(utf8(mine->name), "Mine");
    VXLModuleManager::renameModule(mine, PexaUniString("taken"));
    EXPECT_EQ(utf8(mine->name), "taken-1");
    EXPECT_FALSE(fs::exists(userDir() / "Mine.vxm"));
    EXPECT_EQ(mine->userFileName, "taken-1.vxm");
    EXPECT_EQ(VXLModuleManager::findByName(PexaUniString("taken-1")), mine);
    EXPECT_EQ(VXLModuleManager::findByName(PexaUniString("Mine")), nullptr);
    EXPECT_NE(readText(userDir() / "Taken.vxm").find("taken"), std::string::npos);
    VXLModuleManager::renameModule(mine, PexaUniString("v1.2/final"));
    EXPECT_EQ(utf8(mine->name), "v1 2 final");
    EXPECT_TRUE(fs::exists(userDir() / "v1 2 final.vxm"));

    VXLModule* shipped = VXLModuleManager::findByName(PexaUniString("Shipped"));
    ASSERT_NE(shipped, nullptr);
    VXLModuleManager::renameModule(shipped, PexaUniString("Moved"));
    EXPECT_EQ(readText(shippedDir() / "Shipped.vxm"), shippedBytes);
    EXPECT_TRUE(VXLModuleFolders::isHidden("Shipped"));
    EXPECT_EQ(shipped->shippedFileName, "");
    relaunch();
    EXPECT_EQ(names(), "Moved,Taken,v1 2 final");
    EXPECT_EQ(utf8(VXLModuleManager::findByName(PexaUniString("Moved"))->scripts[vxl_INIT]), "from the bundle");
}

// Removing deletes only a user file; a shipped module, or a user copy
// shadowing one, is hidden.
TEST_F(ModuleFiles, Removals)
{
    writeModule(shippedDir() / "Plain.vxm");
    writeModule(shippedDir() / "Shadowed.vxm");
    writeModule(userDir() / "Shadowed.vxm");
    writeModule(userDir() / "Own.vxm");
    const std::string plainBytes = readText(shippedDir() / "Plain.vxm");
    relaunch();
    for (const char* name : {"Plain", "Shadowed", "Own"})
        VXLModuleManager::remove(VXLModuleManager::findByName(PexaUniString(name)));
    EXPECT_EQ(names(), "");
    EXPECT_EQ(readText(shippedDir() / "Plain.vxm"), plainBytes);
    EXPECT_TRUE(fs::exists(shippedDir() / "Shadowed.vxm"));
    EXPECT_FALSE(fs::exists(userDir() / "Shadowed.vxm"));
    EXPECT_FALSE(fs::exists(userDir() / "Own.vxm"));
    EXPECT_TRUE(VXLModuleFolders::isHidden("plain"));
    EXPECT_TRUE(VXLModuleFolders::isHidden("Shadowed"));
    EXPECT_FALSE(VXLModuleFolders::isHidden("Own"));
    relaunch();
    EXPECT_EQ(names(), "");
}

// A duplicate: a free name beside its source, unsaved, playing at the next
// pass when the source plays.
TEST_F(ModuleFiles, Duplicates)
{
    VXLModule* source = VXLModuleManager::newModule(PexaUniString("Strobe"));
    source->scripts[vxl_INIT] = PexaUniString("LOG.append('INIT')");
    source->layerContextual = true;
    source->currentState = vxl_ModulePlaying;
    auto* control = new VXLModuleControl();
    control->uniqueID = 1;
    source->controls.push_back(control);
    VXLModule* copy = VXLModuleManager::duplicate(source);
    EXPECT_EQ(utf8(copy->name), "Strobe-1");
    EXPECT_EQ(utf8(copy->scripts[vxl_INIT]), "LOG.append('INIT')");
    EXPECT_TRUE(copy->layerContextual);
    EXPECT_EQ(copy->controls.size(), 1u);
    EXPECT_TRUE(copy->dirty);
    EXPECT_EQ(copy->wantedState, vxl_ModulePlaying);
    EXPECT_EQ(VXLModuleManager::findByName(PexaUniString("Strobe-1")), copy);
    EXPECT_EQ(VXLModuleManager::duplicate(copy)->name, PexaUniString("Strobe-1-1"));
}

// Saving: saveAll writes a changed module whole and only the preferences of
// one whose preferences alone changed; a shipped module goes whole to the
// user's folder, also for a preferences-only save; the edited mark is
// cleared only when every save succeeded.
TEST_F(ModuleFiles, SaveAll)
{
    RecordingEditor editor;
    VXLModuleEditorServices::install(&editor);
    writeModule(shippedDir() / "Shipped.vxm", [](plist_t d) { withInit(d, "shipped"); });
    writeModule(userDir() / "Mine.vxm", [](plist_t d) { withInit(d, "on disk"); });
    relaunch();
    EXPECT_EQ(editor.windowsAsked, std::vector<std::string>({"Mine", "Shipped"}));
    VXLModule* shipped = VXLModuleManager::findByName(PexaUniString("Shipped"));
    VXLModule* mine = VXLModuleManager::findByName(PexaUniString("Mine"));
    VXLModule* fresh = VXLModuleManager::newModule(PexaUniString("Fresh"));
    shipped->scripts[vxl_INIT] = PexaUniString("edited in memory");
    shipped->windowX = 77;
    shipped->preferencesDirty = true;
    mine->scripts[vxl_INIT] = PexaUniString("edited too");
    mine->dirty = true;
    VXLModuleManager::saveAll();
    EXPECT_EQ(editor.marks, std::vector<bool>({false}));
    for (VXLModule* module : {shipped, mine, fresh})
        EXPECT_FALSE(module->dirty || module->preferencesDirty) << utf8(module->name);
    VexaloPlist stored = readBack(userDir() / "Shipped.vxm");
    ASSERT_TRUE(stored);
    EXPECT_EQ(text(plist_dict_get_item(stored.get(), "SCRIPT_INIT")), "shipped");
    double x = 0;
    plist_get_real_val(plist_dict_get_item(plist_dict_get_item(stored.get(), "PREFERENCES"), "WINDOW_X"), &x);
    EXPECT_EQ(x, 77);
    EXPECT_EQ(text(plist_dict_get_item(readBack(userDir() / "Mine.vxm").get(), "SCRIPT_INIT")), "edited too");
    EXPECT_TRUE(fs::exists(userDir() / "Fresh.vxm"));
    EXPECT_FALSE(VXLModuleManager::modulesDirty());
}

// Failed saves: a regular file where the user's Modules folder should be
// (the tests run as root, so rights would not stop a write), and a
// preferences-only save of a module that has no file. Both flags stay, the
// edited mark stays, and the reason is logged.
TEST_F(ModuleFiles, FailedSavesKeepTheirFlags)
{
    RecordingEditor editor;
    VXLModuleEditorServices::install(&editor);
    fs::create_directories(userDir().parent_path());
    writeText(userDir(), "in the way");
    VXLModule* module = VXLModuleManager::newModule(PexaUniString("Blocked"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(module->save());
    VXLModuleManager::saveAll();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(module->dirty);
    EXPECT_TRUE(module->preferencesDirty);
    EXPECT_TRUE(VXLModuleManager::modulesDirty());
    EXPECT_TRUE(editor.marks.empty());
    EXPECT_NE(log.find("module Blocked not saved"), std::string::npos) << log;
    EXPECT_NE(log.find("Not a directory"), std::string::npos) << log;
    EXPECT_EQ(readText(userDir()), "in the way");

    fs::remove(userDir());
    module->dirty = false;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(module->save_preferences_to_disk());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("preferences of module Blocked not saved"),
              std::string::npos);
    EXPECT_TRUE(module->preferencesDirty);
    EXPECT_FALSE(fs::exists(userDir() / "Blocked.vxm"));
}

// A preferences-only save whose write fails keeps preferencesDirty (and the
// shipped file as it was); once the folder can be made it succeeds.
TEST_F(ModuleFiles, FailedPreferencesSaveKeepsItsFlag)
{
    writeModule(shippedDir() / "Shipped.vxm", [](plist_t d) { withInit(d, "shipped"); });
    const std::string shippedBytes = readText(shippedDir() / "Shipped.vxm");
    relaunch();
    VXLModule* module = VXLModuleManager::findByName(PexaUniString("Shipped"));
    ASSERT_NE(module, nullptr);
    module->windowX = 12;
    module->preferencesDirty = true;
    fs::create_directories(userDir().parent_path());
    writeText(userDir(), "in the way");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(module->save_preferences_to_disk());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Not a directory"), std::string::npos);
    EXPECT_TRUE(module->preferencesDirty);
    EXPECT_EQ(readText(shippedDir() / "Shipped.vxm"), shippedBytes);
    fs::remove(userDir());
    EXPECT_TRUE(module->save_preferences_to_disk());
    EXPECT_FALSE(module->preferencesDirty);
    EXPECT_EQ(readText(shippedDir() / "Shipped.vxm"), shippedBytes);
    EXPECT_EQ(module->userFileName, "Shipped.vxm");
}

// A module stored as playing starts at the first pass; stopped by the quit
// sequence it keeps "PLAYING", which the quit sequence saves with its other
// preferences, and it starts again at the next launch.
TEST_F(ModuleFiles, PlayingAtQuitStartsAgain)
{
    writeModule(userDir() / "Player.vxm", [](plist_t d) {
        plist_dict_set_item(d, "SCRIPT_INIT", plist_new_string("LOG.append('INIT')"));
        plist_dict_set_item(d, "SCRIPT_CLEANUP", plist_new_string("LOG.append('CLEANUP')"));
        plist_t prefs = plist_new_dict();
        plist_dict_set_item(prefs, "SCRIPT_STATE", plist_new_string("PLAYING"));
        plist_dict_set_item(d, "PREFERENCES", prefs);
    });
    relaunch();
    VXLModule* module = VXLModuleManager::findByName(PexaUniString("Player"));
    ASSERT_NE(module, nullptr);
    module->newInstance(nullptr, -1)->state = vxl_InstanceStartRequested;
    pass();
    EXPECT_EQ(takeScriptLog(), "['INIT']");
    EXPECT_EQ(module->currentState, vxl_ModulePlaying);

    // The quit sequence's stop, served by the pass: stopAndWait(true).
    module->wasPlaying = true;
    module->wantedState = vxl_ModuleStopped;
    module->preferencesDirty = true;
    module->windowY = 99;
    pass();
    EXPECT_EQ(takeScriptLog(), "['CLEANUP']");
    // Paused modules: no pass would store the shared dictionary, so the
    // quit sequence does not wait for one.
    VXLModuleManager::globalPaused = true;
    VXLModuleHostExtension extension;
    extension.prepareForTerminate();
    VXLModuleManager::globalPaused = false;
    EXPECT_FALSE(module->preferencesDirty);
    VexaloPlist stored = readBack(userDir() / "Player.vxm");
    plist_t prefs = plist_dict_get_item(stored.get(), "PREFERENCES");
    EXPECT_EQ(text(plist_dict_get_item(prefs, "SCRIPT_STATE")), "PLAYING");
    EXPECT_EQ(text(plist_dict_get_item(stored.get(), "SCRIPT_INIT")), "LOG.append('INIT')");
    double y = 0;
    plist_get_real_val(plist_dict_get_item(prefs, "WINDOW_Y"), &y);
    EXPECT_EQ(y, 99);
    relaunch();
    EXPECT_EQ(VXLModuleManager::findByName(PexaUniString("Player"))->wantedState, vxl_ModulePlaying);
}

// A shipped module stays in the bundle until its preferences really change:
// showing its window, stopping it before quitting and the quit's save leave
// the user's folder empty; a moved window, a default set by a script or a
// stop of a module shipped playing copy it whole, once each.
TEST_F(ModuleFiles, AShippedModuleIsCopiedOnlyForARealChange)
{
    struct Case {
        const char* name;
        std::function<void(VXLModule&)> change;  // none: nothing really changes
    };
    const Case cases[] = {
        {"Untouched", {}},
        {"Moved", [](VXLModule& m) { m.windowX = 77; }},
        {"Defaulted",
         [](VXLModule& m) { plist_dict_set_item(m.preferencesDict, "DEFAULT_SPEED", plist_new_real(0.5)); }},
        {"Stopped", [](VXLModule& m) { m.wasPlaying = false; }},
    };
    for (const Case& c : cases)
        writeModule(shippedDir() / (std::string(c.name) + ".vxm"), [](plist_t d) {
            plist_dict_set_item(d, "SCRIPT_INIT", plist_new_string("shipped"));
            plist_t prefs = plist_new_dict();
            // As a hand-written file may hold them: a whole number as an integer.
            plist_dict_set_item(prefs, "SCRIPT_STATE", plist_new_string("PLAYING"));
            plist_dict_set_item(prefs, "WINDOW_X", plist_new_uint(40));
            plist_dict_set_item(prefs, "WINDOW_Y", plist_new_real(120));
            plist_dict_set_item(prefs, "WINDOW_HIDDEN", plist_new_bool(0));
            plist_dict_set_item(prefs, "WINDOW_MINIMIZED", plist_new_bool(0));
            plist_dict_set_item(d, "PREFERENCES", prefs);
        });
    relaunch();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VXLModule* module = VXLModuleManager::findByName(PexaUniString(c.name));
        ASSERT_NE(module, nullptr);
        EXPECT_FALSE(module->preferencesDirty);
        // Its window shown and the stop before quitting, as the program does them.
        module->windowHidden = false;
        module->wasPlaying = true;
        module->preferencesDirty = true;
        if (c.change)
            c.change(*module);
    }
    VXLModuleManager::globalPaused = true;
    VXLModuleHostExtension extension;
    extension.prepareForTerminate();
    VXLModuleManager::globalPaused = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VXLModule* module = VXLModuleManager::findByName(PexaUniString(c.name));
        EXPECT_FALSE(module->preferencesDirty);
        const fs::path copied = userDir() / (std::string(c.name) + ".vxm");
        EXPECT_EQ(fs::exists(copied), static_cast<bool>(c.change));
        EXPECT_EQ(module->userFileName, c.change ? std::string(c.name) + ".vxm" : "");
        if (c.change) {
            VexaloPlist stored = readBack(copied);
            EXPECT_EQ(text(plist_dict_get_item(stored.get(), "SCRIPT_INIT")), "shipped");
        }
    }
    VexaloPlist moved = readBack(userDir() / "Moved.vxm");
    double x = 0;
    plist_get_real_val(plist_dict_get_item(plist_dict_get_item(moved.get(), "PREFERENCES"), "WINDOW_X"), &x);
    EXPECT_EQ(x, 77);
    VexaloPlist stopped = readBack(userDir() / "Stopped.vxm");
    EXPECT_EQ(text(plist_dict_get_item(plist_dict_get_item(stopped.get(), "PREFERENCES"), "SCRIPT_STATE")), "STOPPED");
    VexaloPlist defaulted = readBack(userDir() / "Defaulted.vxm");
    EXPECT_NE(plist_dict_get_item(plist_dict_get_item(defaulted.get(), "PREFERENCES"), "DEFAULT_SPEED"), nullptr);

    // Saving again after the copy writes the user file, not the bundle.
    const std::string shippedBytes = readText(shippedDir() / "Moved.vxm");
    VXLModule* moduleMoved = VXLModuleManager::findByName(PexaUniString("Moved"));
    moduleMoved->windowX = 78;
    moduleMoved->preferencesDirty = true;
    EXPECT_TRUE(moduleMoved->save_preferences_to_disk());
    EXPECT_EQ(readText(shippedDir() / "Moved.vxm"), shippedBytes);
    // Untouched still has nothing in the user's folder after a second save.
    VXLModule* untouched = VXLModuleManager::findByName(PexaUniString("Untouched"));
    untouched->preferencesDirty = true;
    EXPECT_TRUE(untouched->save_preferences_to_disk());
    EXPECT_FALSE(fs::exists(userDir() / "Untouched.vxm"));
}
