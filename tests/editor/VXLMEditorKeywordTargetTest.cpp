// The module editor as the keyword browser's target: the browser's buttons
// follow the editor's window and pages, Insert types the keyword at the
// script page's cursor and Keyword Connect stores it as the selected
// control's output target.
#include "EditorControllerTestSupport.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTextCursor>

#include "VXLMEditorInspector.h"
#include "VXLScriptKeywordBrowserController.h"

using editortest::EditorFixture;
using editortest::utf8;

namespace {

// Each test starts with one selected module holding two knobs and with a keyword already chosen in
// the browser, so a test only has to set the page and the control selection before it calls the
// browser.
class KeywordTarget : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        module = VXLModuleManager::newModule(PexaUniString("Mod"));
        first = describeIn(module, vxl_CtrlKnob, QRectF(10, 60, 30, 30), "First");
        second = describeIn(module, vxl_CtrlKnob, QRectF(60, 60, 30, 30), "Second");
        editor->makeToolWindows();
        // Fetched after the editor's tool windows are made. The fixture doesn't own this browser:
        // it goes when the editor is reset, so the pointer must not be used after that.
        browser = VXLScriptKeywordBrowserController::sharedController();
        ASSERT_NE(browser, nullptr);
        browser->setupKeywords({"LAYER_ALPHA", "LAYER_SPEED"});
        // The path holds the keyword's parts as split at the underscore: LAYER, then ALPHA, gives
        // the LAYER_ALPHA that the insert tests expect.
        browser->selectPath({"LAYER", "ALPHA"});
        editor->selectModule(module);
        editor->updateAll();
    }

    void select(std::initializer_list<VXLModuleControl*> controls)
    {
        VXLCtrl::deselectAll();
        bool keep = false;
        for (VXLModuleControl* control : controls) {
            // The first control is selected with false and later ones with true, which adds them
            // to the selection: {first, second} ends with both selected.
            editor->uibackground->controlToView(control)->select(keep);
            keep = true;
        }
        // Runs once after the loop, so the inspector also follows an empty list, for which no
        // control's select is called.
        editor->updateObjAttr();
    }

    VXLModule* module = nullptr;
    VXLModuleControl* first = nullptr;
    VXLModuleControl* second = nullptr;
    VXLScriptKeywordBrowserController* browser = nullptr;
};

TEST_F(KeywordTarget, ButtonsFollowTheEditorsPages)
{
    EXPECT_EQ(browser->target(), editor.get());
    struct Case {
        const char* what;
        bool shown;
        bool moduleSelected;
        int editorPage;
        int selectedControls;
        bool enabled;
        const char* title;
    };
    // The rows share one editor, so each sets window, module, page and selection anew and relies
    // on nothing left by the row before. Page 1 is the script, page 0 the layout.
    const Case cases[] = {
        {"window hidden", false, true, 1, 0, false, "Insert"},
        {"script page", true, true, 1, 0, true, "Insert"},
        {"layout page, nothing selected", true, true, 0, 0, false, "Insert"},
        {"layout page, one control", true, true, 0, 1, true, "Keyword Connect"},
        {"layout page, two controls", true, true, 0, 2, false, "Insert"},
        {"no module", true, false, 0, 0, false, "Insert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.shown)
            showEditor();
        else
            editor->window->hide();
        if (c.moduleSelected) {
            editor->selectModule(module);
            editor->updateAll();
        } else {
            editor->moduleTableView->clearSelection();
        }
        editor->editorTabView->setCurrentIndex(c.editorPage);
        if (c.selectedControls == 1)
            select({first});
        else if (c.selectedControls == 2)
            select({first, second});
        else
            select({});
        // The buttons are recomputed only once the whole state of the row is in place.
        browser->updateButtons();
        EXPECT_EQ(browser->insertButton()->isEnabled(), c.enabled);
        EXPECT_EQ(browser->insertAndCloseButton()->isEnabled(), c.enabled);
        EXPECT_EQ(browser->insertButton()->text().toStdString(), c.title);
    }
}

TEST_F(KeywordTarget, InsertTypesAtTheScriptCursor)
{
    showEditor();
    editor->editorTabView->setCurrentIndex(1);
    editor->scriptController->setPlainText("a = \nb = 2\n");
    QTextCursor cursor = editor->scriptController->textCursor();
    // Position 4 is just behind "a = ", before the line break. The keyword has 11 characters, so
    // the cursor must end at 15.
    cursor.setPosition(4);
    editor->scriptController->setTextCursor(cursor);
    // Cleared after the text is set up, so that the mark checked at the end comes from the
    // insertion.
    module->dirty = false;
    browser->insert();
    EXPECT_EQ(editor->scriptController->toPlainText().toStdString(), "a = LAYER_ALPHA\nb = 2\n");
    EXPECT_EQ(editor->scriptController->textCursor().position(), 15);
    EXPECT_TRUE(module->dirty);
}

TEST_F(KeywordTarget, ConnectStoresTheSelectedControlsTarget)
{
    showEditor();
    editor->editorTabView->setCurrentIndex(0);
    // The second knob is used so that a target stored with the module's first control instead
    // would show.
    select({second});
    // Kept beforehand, so the check holds whatever target a new control starts with.
    const std::string firstTarget = utf8(first->maps[0].data[0].target);
    browser->insert();
    EXPECT_EQ(editor->inspector->attr_uic_dest_keyword->text().toStdString(), "LAYER_ALPHA");
    EXPECT_EQ(utf8(second->maps[0].data[0].target), "LAYER_ALPHA");
    EXPECT_EQ(utf8(first->maps[0].data[0].target), firstTarget);
    // Nothing is typed into the script.
    EXPECT_EQ(editor->scriptController->toPlainText().toStdString().find("LAYER_ALPHA"), std::string::npos);
}

// A browser made before the editor gets it as its target, and keeps no
// target of it once the editor goes.
TEST_F(KeywordTarget, TargetFollowsTheEditor)
{
    // The services let go of the editor before it is destroyed, so they never hold a dangling
    // pointer; the same order is kept below.
    VXLModuleEditorServices::install(nullptr);
    editor.reset();  // its own browser goes with it
    ASSERT_EQ(VXLScriptKeywordBrowserController::sharedController(), nullptr);
    // With no shared browser left, this one registers itself as the shared one on construction,
    // before the new editor exists.
    VXLScriptKeywordBrowserController own;
    ASSERT_EQ(VXLScriptKeywordBrowserController::sharedController(), &own);
    editor = std::make_unique<VXLMEditorController>();
    VXLModuleEditorServices::install(editor.get());
    EXPECT_EQ(own.target(), editor.get());
    VXLModuleEditorServices::install(nullptr);
    editor.reset();
    EXPECT_EQ(own.target(), nullptr);
    // Updating without a target must work and leave Insert disabled.
    own.updateButtons();
    EXPECT_FALSE(own.insertButton()->isEnabled());
}

}  // namespace
