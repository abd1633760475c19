// The module editor with its run-time side, workspaces and tool windows: the
// script page's pop-up over the selected module, an error's handler and line
// reached through the editor, resync and stop from the editor's window and
// from a module window, the workspace switch on the editor's own windows,
// and the tool windows' calls.
#include "EditorControllerTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QTabWidget>

#include "VXLMEditorRunning.h"
#include "VXLMEditorWorkspaces.h"
#include "VXLScriptEditController.h"
#include "VXLScriptOutputController.h"
#include "VexaloUserDefaults.h"

namespace {

using editortest::EditorFixture;

class EditorRunning : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        module = VXLModuleManager::newModule(PexaUniString("Runner"));
        module->scripts[vxl_INIT] = PexaUniString("init()\n");
        module->scripts[vxl_PERIODICAL] = PexaUniString("a = 1\nb = 2\n");
        editor->updateAll();
        editor->selectModule(module);
        editor->updateAll();
    }
    void TearDown() override
    {
        removeAllModules();
        EditorFixture::TearDown();
    }

    VXLModule* module = nullptr;
};

TEST_F(EditorRunning, TheScriptPageShowsTheSelectedModulesHandlers)
{
    showEditor();
    VXLScriptEditController* page = editor->scriptController;
    QComboBox* popup = page->scriptPopup();
    editor->editorTabView->setCurrentIndex(0);
    EXPECT_FALSE(popup->isVisible());
    editor->editorTabView->setCurrentIndex(1);
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(page->toPlainText(), "init()\n");

    // Typed text is the module's once the editor stores its pages.
    page->selectAll();
    page->insertPlainText("start()\n");
    EXPECT_TRUE(editor->window->isWindowModified());
    editor->flushUIToData();
    EXPECT_EQ(editortest::utf8(module->scripts[vxl_INIT]), "start()\n");

    // An error in PERIODICAL at line 2.
    editor->showScriptError(module->name, vxl_PERIODICAL, 2);
    EXPECT_EQ(editor->editorTabView->currentIndex(), 1);
    EXPECT_EQ(popup->currentIndex(), 4);
    EXPECT_EQ(page->textCursor().selectedText(), QString("b = 2") + QChar(0x2029));

    // Resync from the editor's window recompiles the handler shown.
    editor->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window));
    EXPECT_TRUE(editor->validateMenuItem("resyncScript").enabled);
    EXPECT_TRUE(page->validateMenuItem(page->blockCommentAction()));
    for (auto& flag : module->scriptDirty)
        flag = false;
    editor->resyncScript();
    EXPECT_TRUE(module->scriptDirty[vxl_PERIODICAL]);
    EXPECT_FALSE(module->scriptDirty[vxl_INIT]);
}

TEST_F(EditorRunning, StopFromAModuleWindowAndTheModuleMenu)
{
    module->wantedState = vxl_ModulePlaying;
    editor->checkWindowReadyForModule(module);
    VXLModuleWindow* window = editor->windowOf(module);
    ASSERT_NE(window, nullptr);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    editor->updateShowModuleMenu();
    ASSERT_EQ(editor->running->showModuleMenu()->actions().size(), 1);
    EXPECT_EQ(editor->running->showModuleMenu()->actions()[0]->text(), "Runner");
    editor->stopScript();
    EXPECT_EQ(module->wantedState, vxl_ModuleStopped);
    EXPECT_EQ(editor->windowOf(module), window);  // the editor's window, not a second one
}

TEST_F(EditorRunning, WorkspacesArrangeTheEditorsModuleWindows)
{
    editor->checkWindowReadyForModule(module);
    VXLModuleWindow* window = editor->windowOf(module);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    EXPECT_TRUE(editor->validateMenuItem("setWorkspace1").checked);
    editor->setWorkspace(2);
    EXPECT_TRUE(editor->validateMenuItem("setWorkspace3").checked);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(module->windowHidden);
    editor->setWorkspace(0);
    EXPECT_TRUE(window->isVisible());
    // The quit's capture is stored.
    editor->saveWorkspaceState();
    VexaloPlist stored = VexaloUserDefaults::standardUserDefaults().objectForKey(VXLMEditorWorkspaces::slotsKey);
    ASSERT_TRUE(stored);
    plist_t entry = plist_dict_get_item(plist_array_get_item(stored.get(), 0), "Runner");
    ASSERT_NE(entry, nullptr);
    uint8_t visible = 0;
    plist_get_bool_val(plist_dict_get_item(entry, "VISIBLE"), &visible);
    EXPECT_TRUE(visible);
}

TEST_F(EditorRunning, TheToolWindowsTakeTheServicesCalls)
{
    EXPECT_FALSE(VXLModuleEditorServices::get().addString("lost\n"));
    VXLScriptOutputController output;
    EXPECT_TRUE(VXLModuleEditorServices::get().addString("kept\n"));
    output.processWaitingStrings();
    EXPECT_EQ(output.currentText(), "kept\n");
}

}  // namespace
