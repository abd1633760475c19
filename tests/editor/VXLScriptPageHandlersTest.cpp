// The script page over a module's nine handlers: the pop-up's order, the text
// stored before every switch, the jump to an error's handler and line, the
// change marks of typing, and the block commands' menu state.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QTest>

#include <cstring>
#include <string>
#include <vector>

#include "VXLModule.h"
#include "VXLModuleEditorServices.h"
#include "VXLScriptEditController.h"

namespace {

// Stands in for the editor the page asks. Tests set the two fields directly, and a null selected
// means that no module is selected.
class PageEditor : public VXLScriptPageEditor {
public:
    VXLModule* selectionToModule() override { return selected; }
    bool isScriptPageKey() override { return scriptPageKey; }
    VXLModule* selected = nullptr;
    bool scriptPageKey = false;
};

// Records every report, so that a test can tell no report at all from a report of true or false.
class EditedMark : public VXLModuleEditorServices {
public:
    void setDocumentEdited(bool edited) override { marks.push_back(edited); }
    std::vector<bool> marks;
};

// Copies UTF-16 units, not code points, so a character beyond 16 bits adds two to the length.
// set_length comes first because the copy writes into ustring, and an empty text leaves nothing to
// copy.
PexaUniString units(const QString& text)
{
    PexaUniString made;
    made.set_length(static_cast<int>(text.size()));
    if (!text.isEmpty())
        std::memcpy(made.ustring, text.utf16(), sizeof(uint16_t) * static_cast<size_t>(text.size()));
    return made;
}

// The length comes from the script itself, so the text needs no terminator.
QString textOf(const PexaUniString& script)
{
    return QString(reinterpret_cast<const QChar*>(script.ustring), script.length);
}

// The page is declared last and so destroyed first, while the module, editor and marks it works
// with still exist.
class ScriptHandlers : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each text names its own handler in the first line, so the shown text alone tells which
        // script the page holds.
        for (int kind = 0; kind < vxl_ScriptTypeCount; ++kind)
            module.scripts[kind] = units(QString("# %1\nline 2\nline 3\n").arg(VXLModule::kindName(kind)));
        // Cleared after the filling, so a later true comes from what the test does with the page.
        module.dirty = false;
        editor.selected = &module;
        page.setEditor(&editor);
        VXLModuleEditorServices::install(&marks);
    }
    // Runs before the fixture's members are destroyed, so the installed pointer does not outlive
    // marks.
    void TearDown() override { VXLModuleEditorServices::install(nullptr); }

    VXLModule module;
    PageEditor editor;
    EditedMark marks;
    VXLScriptEditController page;
};

TEST_F(ScriptHandlers, ThePopupShowsEachHandlerAndStoresTheTextBeforeASwitch)
{
    QComboBox* popup = page.scriptPopup();
    ASSERT_EQ(popup->count(), 9);
    const char* titles[9] = {"INIT", "MESSAGE", "EVENT", "KEYWORDEVENT", "PERIODICAL", "PAUSEEVENT", "SERIALIZE",
                             "DESERIALIZE", "CLEANUP"};
    for (int index = 0; index < 9; ++index)
        EXPECT_EQ(popup->itemText(index), titles[index]);

    page.scriptToUI();
    EXPECT_EQ(page.toPlainText(), "# INIT\nline 2\nline 3\n");
    // Loading a script into the page must not count as typing.
    EXPECT_TRUE(marks.marks.empty());
    EXPECT_FALSE(module.dirty);

    // Typed text, with an accent and a character beyond 16 bits, goes to
    // INIT when EVENT is chosen.
    const QString typed = QString::fromUtf8("x = \"\xC3\xA9\xF0\x9F\x98\x80\"");
    page.selectAll();
    page.insertPlainText(typed);
    EXPECT_TRUE(module.dirty);
    ASSERT_FALSE(marks.marks.empty());
    EXPECT_TRUE(marks.marks.back());
    popup->setCurrentIndex(2);
    page.currentScriptChanged(2);
    EXPECT_EQ(page.currentScriptType(), vxl_EVENT);
    EXPECT_EQ(page.toPlainText(), "# EVENT\nline 2\nline 3\n");
    EXPECT_EQ(textOf(module.scripts[vxl_INIT]), typed);
    // Five units up to the opening quote, one for the accented letter, two for the pair and one
    // for the closing quote: 9.
    EXPECT_EQ(module.scripts[vxl_INIT].length, 9);  // units, the pair included

    // The pop-up is not moved first: the index passed in picks the handler.
    page.currentScriptChanged(8);
    EXPECT_EQ(page.currentScriptType(), vxl_CLEANUP);
    EXPECT_EQ(page.toPlainText(), "# CLEANUP\nline 2\nline 3\n");

    // An index outside the list stores and changes nothing else.
    page.selectAll();
    page.insertPlainText("cleanup()");
    page.currentScriptChanged(9);
    EXPECT_EQ(page.currentScriptType(), vxl_CLEANUP);
    EXPECT_EQ(textOf(module.scripts[vxl_CLEANUP]), "cleanup()");
    EXPECT_EQ(page.toPlainText(), "cleanup()");
}

TEST_F(ScriptHandlers, AnErrorShowsItsHandlerWithTheLineSelected)
{
    page.scriptToUI();
    page.showScriptError(vxl_PERIODICAL, 2);
    EXPECT_EQ(page.scriptPopup()->currentIndex(), 4);
    EXPECT_EQ(page.currentScriptType(), vxl_PERIODICAL);
    EXPECT_EQ(page.toPlainText(), "# PERIODICAL\nline 2\nline 3\n");
    // Lines count from 1, so 2 is the one after the heading. The selection takes in the line's
    // end, which selectedText gives as U+2029 instead of a newline.
    EXPECT_EQ(page.textCursor().selectedText(), QString("line 2") + QChar(0x2029));

    // A kind outside the nine stores the text and stays.
    page.selectAll();
    page.insertPlainText("p()");
    page.showScriptError(12, 1);
    EXPECT_EQ(page.currentScriptType(), vxl_PERIODICAL);
    EXPECT_EQ(textOf(module.scripts[vxl_PERIODICAL]), "p()");
    EXPECT_EQ(page.scriptPopup()->currentIndex(), 4);
}

TEST_F(ScriptHandlers, WithoutASelectedModuleThePageKeepsItsText)
{
    editor.selected = nullptr;
    page.setPlainText("kept");
    page.scriptToUI();
    EXPECT_EQ(page.toPlainText(), "kept");
    page.UItoScript();
    EXPECT_EQ(textOf(module.scripts[vxl_INIT]), "# INIT\nline 2\nline 3\n");
    // Typing still changes the page, but there is no selected module to mark.
    page.insertPlainText(" more");
    EXPECT_FALSE(module.dirty);
}

TEST_F(ScriptHandlers, BlockCommandsAreEnabledOnlyOnTheKeyScriptPage)
{
    QAction other("Other", nullptr);
    // Both answers are tried, so the state must follow the editor, while an action that is not a
    // block command stays enabled.
    for (const bool key : {false, true}) {
        editor.scriptPageKey = key;
        for (const QAction* command : {page.blockIndentRightAction(), page.blockIndentLeftAction(),
                                       page.blockCommentAction(), page.blockUnCommentAction()})
            EXPECT_EQ(page.validateMenuItem(command), key) << command->text().toStdString();
        EXPECT_TRUE(page.validateMenuItem(&other));
    }
    // scriptPageKey is still true from the loop's last round, so the false here comes from the
    // missing editor alone.
    page.setEditor(nullptr);
    EXPECT_FALSE(page.validateMenuItem(page.blockCommentAction()));

    // The actions act on the page.
    page.setEditor(&editor);
    page.scriptToUI();
    page.selectAll();
    page.blockCommentAction()->trigger();
    // A line that already starts with the sign gets another, and the empty line after the last
    // newline gets none.
    EXPECT_EQ(page.toPlainText(), "## INIT\n#line 2\n#line 3\n");
}

}  // namespace
