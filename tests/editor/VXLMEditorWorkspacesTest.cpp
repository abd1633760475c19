// Window workspaces over real windows on the binary's X server: module
// windows (top-level widgets) and three output windows, their frames read
// back y-up; the capture, the switch and its moves, the user defaults
// written and read back, and stored workspaces that are damaged.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Ky3PlayerPanel.h"
#include "TestFiles.h"
#include "VXLMEditorWorkspaces.h"
#include "VXLModule.h"
#include "VXLModuleManager.h"
#include "VXLModuleWindow.h"
#include "VXLPlistValues.h"
#include "VexaloUserDefaults.h"
#include "WaitFor.h"

namespace {

// Captures and restores window arrangements with real windows and a user defaults file in a
// temporary folder. The fixture gives VXLMEditorWorkspaces two callbacks, one from a module to its
// window and one for the list of output panels. A test either captures the current arrangement or
// stores prepared slots, switches the workspace, and then compares frames, module fields and the
// property list. Frames are y-up with the origin at the bottom left, while Qt counts from the top,
// so the helpers convert by the screen height. What was written is read through a second defaults
// object on the same file.
int screenHeight()
{
    return QGuiApplication::primaryScreen()->geometry().height();
}

// A y-up frame as Qt's geometry on the main screen.
QRect qtRect(double x, double y, double width, double height)
{
    // Qt wants the top edge, measured from the top. On a screen 1080 high, y 100 and height 80
    // give 1080 - 100 - 80 = 900.
    return QRect(static_cast<int>(x), static_cast<int>(screenHeight() - y - height), static_cast<int>(width),
                 static_cast<int>(height));
}

// The result belongs to the array and must not be freed; it is valid only as long as the array is.
// Null means that the slot or the key is missing.
plist_t entryOf(plist_t array, int slot, const std::string& key)
{
    plist_t dict = plist_array_get_item(array, static_cast<uint32_t>(slot));
    return dict == nullptr ? nullptr : plist_dict_get_item(dict, key.c_str());
}

// The values of a stored entry as text, "KEY=value" in key order.
std::map<std::string, std::string> valuesOf(plist_t entry)
{
    // A sorted map makes the comparison independent of the order of keys in the dictionary.
    std::map<std::string, std::string> values;
    // A missing entry gives an empty map, so a comparison with expected values fails cleanly
    // instead of reading a null node.
    if (entry == nullptr)
        return values;
    plist_dict_iter iter = nullptr;
    plist_dict_new_iter(entry, &iter);
    for (;;) {
        char* key = nullptr;
        plist_t node = nullptr;
        plist_dict_next_item(entry, iter, &key, &node);
        // The library signals the end of the iteration with a null key.
        if (key == nullptr)
            break;
        // Booleans become words and integers digits, so a value stored with the wrong type does
        // not compare equal.
        if (plist_get_node_type(node) == PLIST_BOOLEAN) {
            uint8_t on = 0;
            plist_get_bool_val(node, &on);
            values[key] = on ? "YES" : "NO";
        } else {
            values[key] = std::to_string(VexaloPropertyList::integerValue(node));
        }
        // The key is a copy made for the caller, whereas the node still belongs to the dictionary.
        free(key);
    }
    free(iter);
    return values;
}

// A dictionary made from "KEY" = integer pairs; "VISIBLE" and "MINIMIZED"
// as booleans.
plist_t dictOf(const std::map<std::string, int>& values)
{
    // The caller owns the new dictionary until it is put into another one, as store() does.
    plist_t dict = plist_new_dict();
    for (const auto& [key, value] : values) {
        if (key == "VISIBLE" || key == "MINIMIZED")
            VXLPlistWrite::boolean(dict, key.c_str(), value != 0);
        else
            VXLPlistWrite::integer(dict, key.c_str(), value);
    }
    return dict;
}

// Two of the three modules have windows, and one of the four output windows, "Other", is not among
// those a workspace arranges. Both odd ones are there to show what is left out.
class Workspaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        defaults = std::make_unique<VexaloUserDefaults>((folder.path / "UserDefaults.plist").string());
        for (const char* name : {"Alpha", "Beta", "Gamma"}) {
            auto* module = new VXLModule();
            module->name = PexaUniString(name);
            VXLModuleManager::modules.push_back(module);
        }
        alpha = VXLModuleManager::modules[0];
        beta = VXLModuleManager::modules[1];
        gamma = VXLModuleManager::modules[2];  // has no window
        // These windows are built without a module; they belong to alpha and beta only through the
        // lookup passed to the workspaces below.
        alphaWindow = std::make_unique<VXLModuleWindow>();
        betaWindow = std::make_unique<VXLModuleWindow>();
        alphaWindow->setGeometry(qtRect(40, 100, 120, 80));
        betaWindow->setGeometry(qtRect(300, 250, 100, 60));
        alphaWindow->show();
        betaWindow->show();
        // Frames and visibility are compared in the tests, so the windows must really be on the
        // server first.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(alphaWindow.get(), testwait::patienceMs));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(betaWindow.get(), testwait::patienceMs));
        for (const char* name : {"MainInterface", "Media", "Preview", "Other"}) {
            auto window = std::make_unique<QWindow>();
            // Without a border the frame read back is the geometry that was set.
            window->setFlags(Qt::Window | Qt::FramelessWindowHint);
            outputs[name] = std::move(window);
        }
        outputs["MainInterface"]->setGeometry(qtRect(10, 300, 200, 150));
        outputs["Media"]->setGeometry(qtRect(250, 20, 150, 100));
        outputs["Preview"]->setGeometry(qtRect(420, 200, 160, 120));
        outputs["Other"]->setGeometry(qtRect(5, 5, 50, 50));
        for (auto& [name, window] : outputs)
            window->show();
        // Both callbacks are evaluated when called, so fractional frames that a test sets later
        // are seen by the next capture or switch.
        workspaces = std::make_unique<VXLMEditorWorkspaces>(
            *defaults,
            [this](VXLModule* module) -> VXLModuleWindow* {
                if (module == alpha)
                    return alphaWindow.get();
                if (module == beta)
                    return betaWindow.get();
                return nullptr;
            },
            [this] { return panels(); });
    }

    void TearDown() override
    {
        // The workspaces object goes first, as it uses the defaults, the windows and callbacks
        // into this fixture.
        workspaces.reset();
        for (VXLModule* module : VXLModuleManager::modules)
            delete module;
        VXLModuleManager::modules.clear();
        VXLModuleManager::scriptToDelete.clear();
    }

    // The output windows as the panel list gives them: each panel's frame
    // (fractional frames where a test asks for them) and its window.
    std::vector<VXLWorkspacePanel> panels()
    {
        std::vector<VXLWorkspacePanel> list;
        // "Other" comes first, so the panels have to be found by name and not by position.
        for (const char* name : {"Other", "MainInterface", "Media", "Preview"}) {
            VXLWorkspacePanel panel;
            panel.name = name;
            panel.window = VXLWorkspaceWindow(outputs[name].get());
            // A real window has whole-number frames; an entry in exactFrames replaces them to test
            // the rounding.
            panel.frame = exactFrames.count(name) != 0 ? exactFrames[name] : panel.window.frame();
            // Records the click as text with whole coordinates, for example "Preview 199,1",
            // instead of sending it to a document.
            panel.click = [this, name](float x, float y) { clicks.push_back(std::string(name) + " " +
                                                                             std::to_string(int(x)) + "," +
                                                                             std::to_string(int(y))); };
            list.push_back(std::move(panel));
        }
        return list;
    }

    QRectF frameOf(const char* output) { return VXLWorkspaceWindow(outputs[output].get()).frame(); }
    static QRectF frameOf(QWidget* window) { return VXLWorkspaceWindow(window).frame(); }

    // Stores slots (index to entries) and the current index as the user
    // defaults hold them, then reads them.
    void store(int currentIndex, const std::map<int, std::map<std::string, std::map<std::string, int>>>& filled)
    {
        // Builds all eight slots, with an empty dictionary for each index not in the map. The
        // array and the dictionaries take over the nodes put into them, so only the outer array is
        // held here.
        VexaloPlist array(plist_new_array());
        for (int i = 0; i < 8; ++i) {
            plist_t dict = plist_new_dict();
            if (filled.count(i) != 0)
                for (const auto& [key, values] : filled.at(i))
                    plist_dict_set_item(dict, key.c_str(), dictOf(values));
            plist_array_append_item(array.get(), dict);
        }
        defaults->setObject(array.get(), VXLMEditorWorkspaces::slotsKey);
        // The node is unsigned, so this helper is for indexes from 0 up; negative ones are stored
        // from XML in the test of damaged data.
        VexaloPlist index(plist_new_uint(static_cast<uint64_t>(currentIndex)));
        defaults->setObject(index.get(), VXLMEditorWorkspaces::currentKey);
        // Reading also makes currentIndex the current workspace, whatever an earlier switch left.
        workspaces->readStoredWorkspaces();
    }

    // What a new store reads back from the file.
    VexaloPlist storedSlots()
    {
        // A new object has nothing in memory, so it can only return what reached the file.
        VexaloUserDefaults fresh(defaults->path());
        return fresh.objectForKey(VXLMEditorWorkspaces::slotsKey);
    }
    int64_t storedIndex()
    {
        VexaloUserDefaults fresh(defaults->path());
        VexaloPlist index = fresh.objectForKey(VXLMEditorWorkspaces::currentKey);
        // -1 stands for no stored index, which keeps it apart from a stored 0.
        return index ? VexaloPropertyList::integerValue(index.get()) : -1;
    }

    // Declared first and so destroyed last, after the defaults whose file lies in it.
    TempFolder folder;
    std::unique_ptr<VexaloUserDefaults> defaults;
    VXLModule* alpha = nullptr;
    VXLModule* beta = nullptr;
    VXLModule* gamma = nullptr;
    std::unique_ptr<VXLModuleWindow> alphaWindow, betaWindow;
    std::map<std::string, std::unique_ptr<QWindow>> outputs;
    std::map<std::string, QRectF> exactFrames;
    std::vector<std::string> clicks;
    std::unique_ptr<VXLMEditorWorkspaces> workspaces;
};

TEST_F(Workspaces, CaptureWritesModuleAndPanelEntriesTruncatedTowardZero)
{
    beta->currentState = vxl_ModulePlaying;
    betaWindow->minimized = true;
    // A hidden window is still captured with its position; only VISIBLE changes.
    alphaWindow->hide();
    exactFrames["Preview"] = QRectF(10.7, -10.7, 200.6, 100.2);     // right 211.3, top 89.5
    exactFrames["Media"] = QRectF(-20.9, 30.2, 100.5, 50.0);        // right 79.6
    exactFrames["MainInterface"] = QRectF(5.5, 99.9, 100.0, 0.6);   // top 100.5
    workspaces->saveWorkspaceState();
    plist_t all = workspaces->workspaceSlots();
    ASSERT_NE(all, nullptr);
    ASSERT_EQ(plist_array_get_size(all), 8u);

    using Values = std::map<std::string, std::string>;
    // TY is the top edge, 100 + 80 = 180.
    EXPECT_EQ(valuesOf(entryOf(all, 0, "Alpha")),
              (Values{{"MINIMIZED", "NO"}, {"RUNNING", "NO"}, {"TY", "180"}, {"VISIBLE", "NO"}, {"X", "40"}, {"Y", "100"}}));
    // A minimized window that is shown counts as visible, and RUNNING follows the module's current
    // state. The top edge is 250 + 60 = 310.
    EXPECT_EQ(valuesOf(entryOf(all, 0, "Beta")),
              (Values{{"MINIMIZED", "YES"}, {"RUNNING", "YES"}, {"TY", "310"}, {"VISIBLE", "YES"}, {"X", "300"}, {"Y", "250"}}));
    // Without a window there is no position to store, so only the two states remain.
    EXPECT_EQ(valuesOf(entryOf(all, 0, "Gamma")), (Values{{"RUNNING", "NO"}, {"VISIBLE", "NO"}}));
    // The edges are truncated first and the size is taken from them: 211 - 10 = 201 and 89 - (-10)
    // = 99. Truncating the size itself would give 200 and 100.
    EXPECT_EQ(valuesOf(entryOf(all, 0, "___VXUI_Preview")),
              (Values{{"H", "99"}, {"W", "201"}, {"X", "10"}, {"Y", "-10"}}));
    // Truncation goes toward zero, so -20.9 becomes -20 and not -21; the right edge 79.6 becomes
    // 79.
    EXPECT_EQ(valuesOf(entryOf(all, 0, "___VXUI_Media")), (Values{{"RX", "79"}, {"X", "-20"}, {"Y", "30"}}));
    // The top edge 99.9 + 0.6 = 100.5 is added up before it is truncated. Truncating the parts
    // first would give 99.
    EXPECT_EQ(valuesOf(entryOf(all, 0, "___VXUI_MainInterface")), (Values{{"TY", "100"}, {"X", "5"}}));
    EXPECT_EQ(entryOf(all, 0, "___VXUI_Other"), nullptr);
    // The capture fills the current slot only; the others exist but are empty.
    EXPECT_EQ(plist_dict_get_size(plist_array_get_item(all, 1)), 0u);
    // A capture stays in memory.
    EXPECT_FALSE(storedSlots());
    // At quit it is also stored.
    workspaces->saveWorkspaceStateAndStore();
    VexaloPlist stored = storedSlots();
    ASSERT_TRUE(stored);
    EXPECT_EQ(valuesOf(entryOf(stored.get(), 0, "Beta"))["TY"], "310");
    EXPECT_EQ(storedIndex(), 0);
}

TEST_F(Workspaces, ChoosingTheCurrentWorkspaceChangesAndWritesNothing)
{
    workspaces->setWorkspace(0);
    // Null shows that the call returns before it even captures the present arrangement.
    EXPECT_EQ(workspaces->workspaceSlots(), nullptr);
    EXPECT_FALSE(storedSlots());
    EXPECT_EQ(storedIndex(), -1);
    // Menu items count from 1 and workspaces from 0, so item 1 stands for workspace 0.
    EXPECT_TRUE(workspaces->isWorkspaceItemChecked(1));
    EXPECT_FALSE(workspaces->isWorkspaceItemChecked(2));
}

TEST_F(Workspaces, ANeverFilledSlotHidesModuleWindowsAndLeavesTheMainWindows)
{
    const QRectF mainBefore = frameOf("MainInterface"), previewBefore = frameOf("Preview");
    const QRectF alphaBefore = frameOf(alphaWindow.get());
    workspaces->setWorkspace(3);
    EXPECT_EQ(workspaces->currentWorkspace(), 3);
    EXPECT_TRUE(workspaces->isWorkspaceItemChecked(4));
    EXPECT_FALSE(alphaWindow->isVisible());
    EXPECT_FALSE(betaWindow->isVisible());
    EXPECT_TRUE(alpha->windowHidden);
    EXPECT_TRUE(beta->windowHidden);
    // The module is marked hidden even though it has no window to hide.
    EXPECT_TRUE(gamma->windowHidden);
    // Hiding leaves the position as it was.
    EXPECT_EQ(frameOf(alphaWindow.get()), alphaBefore);
    EXPECT_EQ(frameOf("MainInterface"), mainBefore);
    EXPECT_EQ(frameOf("Preview"), previewBefore);
    EXPECT_TRUE(clicks.empty());

    // Both keys are written: slot 0 holds the arrangement from before, slot
    // 3 an entry hiding each module.
    EXPECT_EQ(storedIndex(), 3);
    VexaloPlist stored = storedSlots();
    ASSERT_TRUE(stored);
    ASSERT_EQ(plist_array_get_size(stored.get()), 8u);
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(plist_get_node_type(plist_array_get_item(stored.get(), i)), PLIST_DICT);
    EXPECT_EQ(valuesOf(entryOf(stored.get(), 0, "Alpha"))["VISIBLE"], "YES");
    EXPECT_EQ(valuesOf(entryOf(stored.get(), 0, "Alpha"))["X"], "40");
    EXPECT_EQ(valuesOf(entryOf(stored.get(), 0, "___VXUI_Preview"))["W"], "160");
    // The slot gets only VISIBLE for each module. No position is made up, so a later visit has
    // nothing to move the windows to.
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        EXPECT_EQ(valuesOf(entryOf(stored.get(), 3, name)), (std::map<std::string, std::string>{{"VISIBLE", "NO"}}))
            << name;

    // Back to slot 0: the windows come back where they were.
    alphaWindow->move(0, 0);
    workspaces->setWorkspace(0);
    EXPECT_TRUE(alphaWindow->isVisible());
    EXPECT_TRUE(betaWindow->isVisible());
    EXPECT_FALSE(alpha->windowHidden);
    EXPECT_EQ(frameOf(alphaWindow.get()), alphaBefore);
    // The module's own fields take the y-up origin, not Qt's.
    EXPECT_FLOAT_EQ(alpha->windowX, 40);
    EXPECT_FLOAT_EQ(alpha->windowY, 100);
    EXPECT_EQ(storedIndex(), 0);
}

// One stored slot's entries and where the windows stand after choosing it.
struct MoveCase {
    const char* what;
    // Entry name to its keys and values, in the form store() takes.
    std::map<std::string, std::map<std::string, int>> slot;
    QRectF alpha, media, mainInterface, preview;  // y-up frames expected
    std::vector<std::string> clicks;
};

// A stored far edge wins over the near one and the window keeps its size. TY 300 with height 80
// gives y 220 despite Y 200; RX 400 with width 120 gives x 280. Media lands at 600 - 150 = 450 and
// the main interface at 470 - 150 = 320. Only the preview takes a new size, and a change to it is
// followed by a click one pixel inside its right edge, 200 - 1 = 199.
TEST_F(Workspaces, SwitchesMoveTheWindowsByTheirEdges)
{
    // Before: alpha (40, 100, 120 x 80), media (250, 20, 150 x 100),
    // main (10, 300, 200 x 150), preview (420, 200, 160 x 120).
    const std::vector<MoveCase> cases = {
        {"origin from X and Y",
         {{"Alpha", {{"X", 100}, {"Y", 200}, {"VISIBLE", 1}}}},
         QRectF(100, 200, 120, 80), QRectF(250, 20, 150, 100), QRectF(10, 300, 200, 150), QRectF(420, 200, 160, 120), {}},
        {"top edge from TY",
         {{"Alpha", {{"X", 100}, {"Y", 200}, {"TY", 300}, {"VISIBLE", 1}}}},
         QRectF(100, 220, 120, 80), QRectF(250, 20, 150, 100), QRectF(10, 300, 200, 150), QRectF(420, 200, 160, 120), {}},
        {"right edge from RX",
         {{"Alpha", {{"RX", 400}, {"Y", 50}, {"VISIBLE", 1}}}},
         QRectF(280, 50, 120, 80), QRectF(250, 20, 150, 100), QRectF(10, 300, 200, 150), QRectF(420, 200, 160, 120), {}},
        {"media keeps its right edge, main interface its top edge",
         {{"___VXUI_Media", {{"X", 0}, {"RX", 600}, {"Y", 40}}}, {"___VXUI_MainInterface", {{"X", 30}, {"TY", 470}}}},
         QRectF(40, 100, 120, 80), QRectF(450, 40, 150, 100), QRectF(30, 320, 200, 150), QRectF(420, 200, 160, 120), {}},
        {"main interface without TY stays",
         {{"___VXUI_MainInterface", {{"X", 30}, {"Y", 20}}}},
         QRectF(40, 100, 120, 80), QRectF(250, 20, 150, 100), QRectF(10, 300, 200, 150), QRectF(420, 200, 160, 120), {}},
        {"preview moved and resized is clicked at its right edge",
         {{"___VXUI_Preview", {{"X", 300}, {"Y", 100}, {"W", 200}, {"H", 150}}}},
         QRectF(40, 100, 120, 80), QRectF(250, 20, 150, 100), QRectF(10, 300, 200, 150), QRectF(300, 100, 200, 150),
         {"Preview 199,1"}},
        {"preview resized in place",
         {{"___VXUI_Preview", {{"X", 420}, {"Y", 200}, {"W", 100}, {"H", 90}}}},
         QRectF(40, 100, 120, 80), QRectF(250, 20, 150, 100), QRectF(10, 300, 200, 150), QRectF(420, 200, 100, 90),
         {"Preview 99,1"}},
        {"preview equal to its frame is left alone",
         {{"___VXUI_Preview", {{"X", 420}, {"Y", 200}, {"W", 160}, {"H", 120}}}},
         QRectF(40, 100, 120, 80), QRectF(250, 20, 150, 100), QRectF(10, 300, 200, 150), QRectF(420, 200, 160, 120), {}},
    };
    for (const MoveCase& test : cases) {
        SCOPED_TRACE(test.what);
        // Each case moves windows, so all four are put back before the next one.
        alphaWindow->setGeometry(qtRect(40, 100, 120, 80));
        outputs["Media"]->setGeometry(qtRect(250, 20, 150, 100));
        outputs["MainInterface"]->setGeometry(qtRect(10, 300, 200, 150));
        outputs["Preview"]->setGeometry(qtRect(420, 200, 160, 120));
        clicks.clear();
        // Sets the current workspace back to 0. The previous case left it at 5, and choosing the
        // current one again would do nothing.
        store(0, {{5, test.slot}});
        workspaces->setWorkspace(5);
        // Where the slot has no entry for Alpha the window gets hidden, but its frame must still
        // be the starting one.
        EXPECT_EQ(frameOf(alphaWindow.get()), test.alpha);
        EXPECT_EQ(frameOf("Media"), test.media);
        EXPECT_EQ(frameOf("MainInterface"), test.mainInterface);
        EXPECT_EQ(frameOf("Preview"), test.preview);
        EXPECT_EQ(clicks, test.clicks);
        // The module keeps the origin its window got.
        if (test.slot.count("Alpha") != 0) {
            // Checked only for slots with an Alpha entry, since the others give the module no new
            // origin.
            EXPECT_FLOAT_EQ(alpha->windowX, static_cast<float>(test.alpha.x()));
            EXPECT_FLOAT_EQ(alpha->windowY, static_cast<float>(test.alpha.y()));
        }
    }
}

TEST_F(Workspaces, AModuleTheSlotDidNotKnowIsHidden)
{
    store(0, {{2, {{"Alpha", {{"X", 40}, {"Y", 100}, {"VISIBLE", 1}}}}}});
    workspaces->setWorkspace(2);
    EXPECT_TRUE(alphaWindow->isVisible());
    // Beta was visible and the slot says nothing about it, so the switch hides it and writes that
    // into the slot.
    EXPECT_FALSE(betaWindow->isVisible());
    EXPECT_FALSE(alpha->windowHidden);
    EXPECT_TRUE(beta->windowHidden);
    // The temporary from storedSlots() lives to the end of the whole expression, so the borrowed
    // entry can still be read here.
    EXPECT_EQ(valuesOf(entryOf(storedSlots().get(), 2, "Beta")), (std::map<std::string, std::string>{{"VISIBLE", "NO"}}));
    // A window shown again comes to the front.
    store(2, {{6, {{"Beta", {{"VISIBLE", 1}}}}}});
    // Beta's entry has no position, which is enough to show it where it stands. Alpha, missing
    // from this slot, is hidden in its turn.
    workspaces->setWorkspace(6);
    EXPECT_TRUE(betaWindow->isVisible());
    EXPECT_FALSE(alphaWindow->isVisible());
}

TEST_F(Workspaces, DamagedStoredWorkspacesArePaddedAndTheIndexClamped)
{
    struct Case {
        const char* what;
        std::string slotsXML;  // the stored "VXL_MODULES_WS" value, "" for none
        std::string indexXML;
        int index;
    };
    // One slot with a single recognizable value, X 7, to see whether its contents survive the
    // repair.
    const std::string dict = "<dict><key>Alpha</key><dict><key>X</key><integer>7</integer></dict></dict>";
    // The index ends up between 0 and 7: 9 becomes 7 and -3 becomes 0. A real is cut to its whole
    // part, 5.9 to 5, and text counts as 0.
    const std::vector<Case> cases = {
        {"three slots", "<array>" + dict + dict + dict + "</array>", "<integer>2</integer>", 2},
        {"no array", "<string>nonsense</string>", "<integer>1</integer>", 1},
        {"no slots stored", "", "<integer>4</integer>", 4},
        {"items of other kinds", "<array><string>a</string>" + dict + "<integer>3</integer></array>", "<integer>9</integer>", 7},
        {"ten slots", "<array>" + dict + dict + dict + dict + dict + dict + dict + dict + dict + dict + "</array>",
         "<integer>-3</integer>", 0},
        {"index as text", "<array>" + dict + "</array>", "<string>x</string>", 0},
        {"index as real", "<array>" + dict + "</array>", "<real>5.9</real>", 5},
    };
    const auto node = [](const std::string& xml) {
        return VexaloPropertyList::fromXML("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + xml +
                                           "</plist>\n");
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // Takes away the previous case's slots, which the case with none stored would otherwise
        // read.
        defaults->removeObjectForKey(VXLMEditorWorkspaces::slotsKey);
        if (!test.slotsXML.empty())
            defaults->setObject(node(test.slotsXML).get(), VXLMEditorWorkspaces::slotsKey);
        defaults->setObject(node(test.indexXML).get(), VXLMEditorWorkspaces::currentKey);
        // A separate object without windows or panels, so only the reading of the stored values
        // matters.
        VXLMEditorWorkspaces read(*defaults, [](VXLModule*) -> VXLModuleWindow* { return nullptr; },
                                  [] { return std::vector<VXLWorkspacePanel>(); });
        read.readStoredWorkspaces();
        EXPECT_EQ(read.currentWorkspace(), test.index);
        ASSERT_NE(read.workspaceSlots(), nullptr);
        // Eight in every case: short or missing arrays are filled up and the ten slots are cut.
        ASSERT_EQ(plist_array_get_size(read.workspaceSlots()), 8u);
        for (uint32_t i = 0; i < 8; ++i)
            EXPECT_EQ(plist_get_node_type(plist_array_get_item(read.workspaceSlots(), i)), PLIST_DICT);
        // Entries kept where they were dictionaries.
        if (test.slotsXML.rfind("<array>" + dict, 0) == 0) {
            // Reached only if the stored array begins with the good dictionary. The case that
            // starts with a string is left out, as its slot 0 had nothing to keep.
            EXPECT_EQ(valuesOf(entryOf(read.workspaceSlots(), 0, "Alpha"))["X"], "7");
        }
        // A switch works on the mended slots.
        read.setWorkspace(test.index == 0 ? 1 : 0);
        // The target always differs from the index just read, because choosing the current
        // workspace writes nothing.
        EXPECT_EQ(storedIndex(), test.index == 0 ? 1 : 0);
    }
}

TEST_F(Workspaces, NothingIsReadWithoutAStoredIndex)
{
    VexaloPlist array(plist_new_array());
    // The slots are stored without an index. The index decides whether anything is read, so the
    // slots stay null.
    defaults->setObject(array.get(), VXLMEditorWorkspaces::slotsKey);
    workspaces->readStoredWorkspaces();
    EXPECT_EQ(workspaces->workspaceSlots(), nullptr);
    EXPECT_EQ(workspaces->currentWorkspace(), 0);
}

TEST(WorkspacePanels, TheProgramsPanelListGivesTheThreeArrangedPanels)
{
    // The panel is built without a real window, so the list can be tested with no output open.
    const auto headless = [](const char* name) {
        return new Ky3PlayerPanel(nullptr, ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect{}, PexaUniString(name), 0,
                                  0, ky3_AntiAliasingNone, false);
    };
    Ky3PlayerPanel* other = headless("Other");
    Ky3PlayerPanel* preview = headless("Preview");
    Ky3PlayerPanel* media = headless("Media");
    Ky3PlayerPanel::panelList = {other, preview, media};
    const std::vector<VXLWorkspacePanel> found = VXLMEditorWorkspaces::outputPanels();
    // The list is global, so it is emptied before the panels are deleted; the entries already
    // found have to manage without it.
    Ky3PlayerPanel::panelList.clear();
    // "Other" is skipped and no main interface is in the list; the two that remain keep the order
    // of the panel list.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "Preview");
    EXPECT_EQ(found[1].name, "Media");
    // A panel without a window: nothing to place, and a click has no
    // document to go to.
    EXPECT_FALSE(found[0].window.exists());
    found[0].click(10, 1);
    VXLWorkSpaceUpdate change;
    change.window = found[0].window;
    // Asks for a move although there is no window, which apply() has to pass over.
    change.flags = VXLWorkSpaceUpdate::positionGiven;
    VXLMEditorWorkspaces::apply(change);
    delete other;
    delete preview;
    delete media;
    // The render thread may close a panel between the list being read and
    // the click: the click then reaches nothing (and reads no freed panel).
    found[0].click(10, 1);
    found[1].click(10, 1);
}

}  // namespace
