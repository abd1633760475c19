// The module editor's window workspaces with the bundle's main document
// running: the preview window is captured into the current workspace and
// placed by the chosen one, and the click a switch posts into the preview
// reaches the main document's mouse handlers.
#include "MainDocumentTestSupport.h"

#include "VXLMEditorWorkspaces.h"
#include "VXLPlistValues.h"

namespace {

class WorkspacesTest : public MainDocumentTest {
protected:
    void SetUp() override
    {
        MainDocumentTest::SetUp();
        if (HasFatalFailure())
            return;
        // The main document's mouse handlers record what reaches them.
        extension.run([&] {
            Ky3PurePythonLock python;
            Ky3PureScene* scene = main->document->currentScene;
            for (auto [kind, word] : {std::pair{int(ky3_ActionMouseDown), "down"}, std::pair{int(ky3_ActionMouseUp), "up"}}) {
                Ky3PureActionScript* script = scene->createNewActionScript(kind);
                script->setScript(PexaUniString(
                    std::string("LOG.append(('") + word +
                    "', panel.name if panel is not None else None, mouseX, mouseY, button))\n"));
                handlers.push_back(script);
            }
        });
        takeLog();
    }
    void TearDown() override
    {
        if (main != nullptr && client) {
            extension.run([&] {
                Ky3PurePythonLock python;
                for (Ky3PureActionScript* script : handlers)
                    main->document->currentScene->removeActionScript(script);
            });
        }
        MainDocumentTest::TearDown();
    }

    // What the handlers recorded (each entry's repr), emptied.
    std::vector<std::string> takeLog()
    {
        return extension.run([] {
            Ky3PurePythonLock python;
            std::vector<std::string> seen;
            PyObject* builtins = PyImport_ImportModule("builtins");
            PyObject* log = PyObject_GetAttrString(builtins, "LOG");
            for (Py_ssize_t i = 0; i < PyList_Size(log); ++i)
                seen.push_back(text(PyList_GetItem(log, i), true));
            PyList_SetSlice(log, 0, PyList_Size(log), nullptr);
            Py_DECREF(log);
            Py_DECREF(builtins);
            return seen;
        });
    }

    // Serves frames until the handlers recorded two entries; those.
    std::vector<std::string> click()
    {
        std::vector<std::string> seen;
        serveUntil([&] {
            for (std::string& entry : takeLog())
                seen.push_back(std::move(entry));
            return seen.size() >= 2;
        });
        return seen;
    }

    // The preview's frame: left, bottom, width, height (y upwards).
    std::vector<int> previewFrame()
    {
        PexaFloatRect frame{};
        extension.run([&] { preview->getFrame(frame); });
        return {static_cast<int>(frame.left), static_cast<int>(frame.top), static_cast<int>(frame.right - frame.left),
                static_cast<int>(frame.bottom - frame.top)};
    }

    // Stores the workspaces: current 0, slot 1 holding the preview at x, y, w, h.
    static void storeWorkspaces(int x, int y, int w, int h)
    {
        VexaloPlist stored(plist_new_array());
        for (int i = 0; i < VXLMEditorWorkspaces::slotCount; ++i)
            plist_array_append_item(stored.get(), plist_new_dict());
        plist_t entry = plist_new_dict();
        for (auto [key, value] : {std::pair{"X", x}, std::pair{"Y", y}, std::pair{"W", w}, std::pair{"H", h}})
            VXLPlistWrite::integer(entry, key, value);
        plist_dict_set_item(plist_array_get_item(stored.get(), 1), "___VXUI_Preview", entry);
        VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
        defaults.setObject(stored.get(), VXLMEditorWorkspaces::slotsKey);
        VexaloPlist current(plist_new_uint(0));
        defaults.setObject(current.get(), VXLMEditorWorkspaces::currentKey);
    }

    // The integer under key of the slot's preview entry; -1 when absent.
    static int storedPreview(int slot, const char* key)
    {
        VexaloPlist stored = VexaloUserDefaults::standardUserDefaults().objectForKey(VXLMEditorWorkspaces::slotsKey);
        if (!stored || plist_get_node_type(stored.get()) != PLIST_ARRAY)
            return -1;
        plist_t entry = plist_dict_get_item(plist_array_get_item(stored.get(), static_cast<uint32_t>(slot)), "___VXUI_Preview");
        if (entry == nullptr)
            return -1;
        VXLPlistProblems problems;
        return VXLPlistReader(entry, problems).integer(key, -1);
    }

    std::vector<Ky3PureActionScript*> handlers;
};

}  // namespace

// A switch to a workspace whose preview differs sets the preview's whole
// frame and clicks its bottom right corner (x = width - 1, y = 1) for the
// main document, which then draws the output at the new size; the
// arrangement before the switch is kept in the workspace left, and
// switching back restores it with its own click.
TEST_F(WorkspacesTest, ASwitchPlacesThePreviewAndClicksItsCornerForTheMainDocument)
{
    // The preview opens at the top right of the 1024 x 768 main screen: the
    // output (at its top left) leaves no room beside or under it.
    ASSERT_EQ(previewFrame(), (std::vector<int>{544, 408, 480, 360}));
    storeWorkspaces(100, 120, 320, 180);
    VXLMEditorWorkspaces workspaces(VexaloUserDefaults::standardUserDefaults(), [](VXLModule*) { return nullptr; });
    workspaces.readStoredWorkspaces();

    workspaces.setWorkspace(1);
    EXPECT_TRUE(serveUntil([&] { return previewFrame() == std::vector<int>{100, 120, 320, 180}; }))
        << previewFrame()[0] << " " << previewFrame()[1] << " " << previewFrame()[2] << " " << previewFrame()[3];
    EXPECT_EQ(click(), (std::vector<std::string>{"('down', 'Vexalo Preview', 319.0, 1.0, 'LEFT')",
                                                 "('up', 'Vexalo Preview', 319.0, 1.0, 'LEFT')"}));
    // The slot left holds the preview as it was.
    EXPECT_EQ(storedPreview(0, "X"), 544);
    EXPECT_EQ(storedPreview(0, "Y"), 408);
    EXPECT_EQ(storedPreview(0, "W"), 480);
    EXPECT_EQ(storedPreview(0, "H"), 360);
    // The preview draws the whole output at its new size: 320 x 180.
    EXPECT_TRUE(serveUntil([&] {
        std::unique_ptr<PexaCanvas> shown = capture(preview);
        bool all = shown->width == 320 && shown->height == 180;
        for (int index = 0; index < 8 && all; ++index)
            all = near_rgba(pixelOf(*shown, 40 * index + 20, 60), barColours[index], 3);
        return all;
    })) << "the preview does not show the output at its new size";

    // Back: the preview's place and size as they were.
    workspaces.setWorkspace(0);
    EXPECT_TRUE(serveUntil([&] {
        const std::vector<int> now = previewFrame();
        return now == std::vector<int>{544, 408, 480, 360};
    })) << previewFrame()[0] << " " << previewFrame()[1] << " " << previewFrame()[2] << " " << previewFrame()[3];
    EXPECT_EQ(click(), (std::vector<std::string>{"('down', 'Vexalo Preview', 479.0, 1.0, 'LEFT')",
                                                 "('up', 'Vexalo Preview', 479.0, 1.0, 'LEFT')"}));
    EXPECT_EQ(storedPreview(1, "W"), 320);

    // While a learn mode is on the preview's title names it; it is still
    // the preview the workspaces arrange.
    menu("menuUpdateInputMode", "MIDI");
    EXPECT_TRUE(serveUntil([&] { return preview->window->title() == "Vexalo Preview - MIDI Mapping"; }));
    workspaces.setWorkspace(1);
    EXPECT_TRUE(serveUntil([&] { return previewFrame() == std::vector<int>{100, 120, 320, 180}; }));
    EXPECT_EQ(click(), (std::vector<std::string>{"('down', 'Vexalo Preview - MIDI Mapping', 319.0, 1.0, 'LEFT')",
                                                 "('up', 'Vexalo Preview - MIDI Mapping', 319.0, 1.0, 'LEFT')"}));
    EXPECT_EQ(storedPreview(0, "W"), 480);

    // Choosing the current workspace again moves nothing and clicks nothing.
    workspaces.setWorkspace(1);
    extension.run([] {});
    extension.run([] {});
    EXPECT_TRUE(takeLog().empty());
    EXPECT_EQ(previewFrame(), (std::vector<int>{100, 120, 320, 180}));
}
