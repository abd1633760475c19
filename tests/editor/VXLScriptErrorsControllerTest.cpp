// The script error window: records from another thread, the bounded lists,
// opening once per reset, the selected error's fields (a long message shown
// whole) and buttons, and going to a traceback entry through the editor (a
// recording stand-in here), also with clicks of the binary's X server (XTest).
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include <thread>
#include <tuple>
#include <vector>

#include "VXLScriptErrorsController.h"
#include "WaitFor.h"
#include "XWindows.h"

namespace {

class RecordingEditor : public VXLScriptErrorTarget {
public:
    void showScriptError(const std::u16string& module, int scriptType, int line) override
    {
        shown.emplace_back(module, scriptType, line);
    }
    std::vector<std::tuple<std::u16string, int, int>> shown;
};

VXLErrorDescC record(int line, bool compile = false)
{
    VXLErrorDescC error;
    error.title = VXLErrorDesc::title(compile, u"Strob\u00e9", compile ? 2 : 1, line);
    error.desc = u"NameError: name 'x' is not defined";
    if (compile)
        error.line1 = u"x = (", error.line2 = u"    ^";
    error.traceback = {{u"Strob\u00e9", 1, line}, {u"Strob\u00e9", 2, 40 + line}};
    return error;
}

class ScriptErrors : public ::testing::Test {
protected:
    void SetUp() override { errors.setTarget(&editor); }
    RecordingEditor editor;
    VXLScriptErrorsController errors;
};

TEST_F(ScriptErrors, TheFirstErrorsOpenTheWindowOnceUntilAReset)
{
    EXPECT_EQ(VXLScriptErrorsController::sharedScriptErrorsController(), &errors);
    EXPECT_FALSE(errors.showsErrors());
    std::thread script([&] { errors.addErrors({record(3)}); });
    script.join();
    errors.periodical();
    EXPECT_TRUE(errors.isVisible());
    EXPECT_TRUE(errors.showsErrors());
    ASSERT_EQ(errors.table()->count(), 1);
    EXPECT_EQ(errors.table()->item(0)->text(), QString::fromUtf8("Runtime error in \"Strob\xc3\xa9\" (MESSAGE) at line 3"));

    errors.hide();
    errors.addErrors({record(4)});
    errors.periodical();
    EXPECT_FALSE(errors.isVisible());  // refreshed, not brought back
    EXPECT_EQ(errors.table()->count(), 2);

    errors.reset();
    EXPECT_EQ(errors.table()->count(), 0);
    EXPECT_FALSE(errors.showsErrors());
    errors.addErrors({record(5)});
    errors.periodical();
    EXPECT_TRUE(errors.isVisible());
    errors.hide();
}

TEST_F(ScriptErrors, TheListsAreBounded)
{
    // A burst of 500 in batches of 10: batches are dropped once 100 wait.
    for (int i = 0; i < 50; ++i)
        errors.addErrors(std::vector<VXLErrorDescC>(10, record(i)));
    errors.periodical();
    EXPECT_EQ(errors.currentErrors().size(), 100u);
    // With 100 shown, pending records are dropped.
    errors.addErrors(std::vector<VXLErrorDescC>(60, record(1)));
    errors.periodical();
    EXPECT_EQ(errors.currentErrors().size(), 100u);
    errors.reset();
    errors.addErrors(std::vector<VXLErrorDescC>(60, record(1)));
    errors.periodical();
    errors.addErrors(std::vector<VXLErrorDescC>(60, record(2)));
    errors.periodical();
    EXPECT_EQ(errors.currentErrors().size(), 120u);
    errors.addErrors({record(3)});
    errors.periodical();
    EXPECT_EQ(errors.currentErrors().size(), 120u);
    errors.hide();
}

TEST_F(ScriptErrors, TheSelectedErrorItsButtonsAndGoingToItsTraceback)
{
    errors.addErrors({record(3, true), record(7), record(9)});
    errors.periodical();
    // No selection: empty fields, both buttons off.
    errors.table()->setCurrentRow(-1);
    EXPECT_EQ(errors.titleField()->text(), "");
    EXPECT_FALSE(errors.previousButton()->isEnabled());
    EXPECT_FALSE(errors.nextButton()->isEnabled());

    errors.table()->setCurrentRow(0);
    EXPECT_EQ(errors.titleField()->text(), "NameError: name 'x' is not defined");
    EXPECT_EQ(errors.textField()->text(), "x = (");
    EXPECT_EQ(errors.textField2()->text(), "    ^");
    EXPECT_FALSE(errors.previousButton()->isEnabled());
    EXPECT_TRUE(errors.nextButton()->isEnabled());
    ASSERT_EQ(errors.popup()->count(), 2);
    EXPECT_EQ(errors.popup()->itemText(0), "\"MESSAGE\" line 3");
    EXPECT_EQ(errors.popup()->itemText(1), "\"PERIODICAL\" line 43");

    errors.popup()->setCurrentIndex(1);
    errors.gotoError();
    errors.nextError();  // row 1, its first entry
    EXPECT_EQ(errors.textField()->text(), "");
    EXPECT_TRUE(errors.previousButton()->isEnabled());
    EXPECT_TRUE(errors.nextButton()->isEnabled());
    errors.nextError();
    EXPECT_FALSE(errors.nextButton()->isEnabled());
    errors.nextError();  // no row after the last: nothing
    EXPECT_EQ(editor.shown, (std::vector<std::tuple<std::u16string, int, int>>{
                                {u"Strob\u00e9", 2, 43}, {u"Strob\u00e9", 1, 7}, {u"Strob\u00e9", 1, 9}}));

    // Without an editor nothing is shown and nothing claims it was.
    errors.setTarget(nullptr);
    errors.gotoError();
    EXPECT_EQ(editor.shown.size(), 3u);
    errors.hide();
}

// A click on an error, with none selected before, fills its fields and its
// traceback menu; a click on Go to Error then goes to the menu's entry.
TEST_F(ScriptErrors, AClickedErrorShowsItsTracebackAndGoesToIt)
{
    errors.addErrors({record(3, true), record(7)});
    errors.periodical();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&errors, testwait::patienceMs));
    ASSERT_TRUE(errors.table()->selectedItems().isEmpty());
    ASSERT_EQ(errors.popup()->count(), 0);

    QListWidget* table = errors.table();
    ASSERT_TRUE(xwindows::click(table->viewport(), table->visualItemRect(table->item(1)).center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !table->selectedItems().isEmpty(); }, testwait::patienceMs));
    EXPECT_EQ(table->row(table->selectedItems().front()), 1);
    EXPECT_EQ(errors.titleField()->text(), "NameError: name 'x' is not defined");
    ASSERT_EQ(errors.popup()->count(), 2);
    EXPECT_EQ(errors.popup()->itemText(0), "\"MESSAGE\" line 7");
    EXPECT_TRUE(errors.previousButton()->isEnabled());

    QPushButton* go = errors.gotoButton();
    ASSERT_TRUE(xwindows::click(go, go->rect().center()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !editor.shown.empty(); }, testwait::patienceMs));
    EXPECT_EQ(editor.shown, (std::vector<std::tuple<std::u16string, int, int>>{{u"Strob\u00e9", 1, 7}}));
    errors.hide();
}

// The traceback pop-up, filled after the window opened, is wide enough for
// each of its entries: an entry is never cut.
TEST_F(ScriptErrors, TheTracebackPopUpShowsItsEntriesWhole)
{
    VXLErrorDescC error = record(12);
    error.traceback = {{u"Strob\u00e9", 1, 12}, {u"Strob\u00e9", 5, 1234}};  // MESSAGE, KEYWORDEVENT
    errors.addErrors({error});
    errors.periodical();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&errors, testwait::patienceMs));
    errors.table()->setCurrentRow(0);
    QComboBox* popup = errors.popup();
    ASSERT_EQ(popup->count(), 2);
    for (int entry = 0; entry < popup->count(); ++entry) {
        SCOPED_TRACE(popup->itemText(entry).toStdString());
        popup->setCurrentIndex(entry);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents();
        // The part of the pop-up that shows the chosen entry's text.
        QStyleOptionComboBox option;
        option.initFrom(popup);
        option.editable = false;
        option.currentText = popup->currentText();
        const QRect text =
            popup->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, popup);
        EXPECT_GE(text.width(), popup->fontMetrics().horizontalAdvance(popup->currentText()));
    }
    errors.hide();
}

// Where the window opens beside the module editor (frames in Qt's
// coordinates, under a menu window 30 high): right of it, else left of it,
// else on the side with more room, at the screen's edge; level with its top,
// kept inside the screen.
TEST(ScriptErrorsPlace, BesideTheEditor)
{
    struct Case {
        const char* what;
        QRect editor;
        QRect area;
        QPoint place;
    };
    const QSize size(520, 360);
    const QRect small(0, 30, 1366, 738), large(0, 30, 1920, 1050);
    const Case cases[] = {
        {"right of it", {0, 30, 700, 640}, small, {716, 30}},
        {"left of it", {660, 30, 700, 640}, small, {124, 30}},
        {"more room at its right", {0, 30, 1140, 640}, small, {846, 30}},
        {"more room at its left", {226, 30, 1140, 640}, small, {0, 30}},
        {"its top kept inside", {0, 500, 400, 300}, small, {416, 408}},
        {"1920 x 1080", {0, 30, 1140, 640}, large, {1156, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(VXLScriptErrorsController::besideEditor(size, c.editor, c.area), c.place);
    }
}

// A long message wraps in the selected error's field, whole, inside a window
// that stays within its screen: neither the message nor a long source line
// of a compile error widens the window past the screen's edge.
TEST_F(ScriptErrors, ALongMessageIsShownWhole)
{
    std::u16string words;
    for (int i = 0; i < 80; ++i)
        words += u"word" + QString::number(i).toStdU16String() + u" ";
    VXLErrorDescC longMessage = record(3);
    longMessage.desc = u"NameError: " + words;
    VXLErrorDescC longLine = record(4, true);
    longLine.line1 = u"x = (" + words;
    errors.addErrors({longMessage, longLine});
    errors.periodical();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&errors, testwait::patienceMs));
    const QRect screen = errors.screen()->availableGeometry();
    QLabel* message = errors.titleField();
    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        errors.table()->setCurrentRow(row);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return message->text() == QString::fromStdU16String(errors.currentErrors()[row].desc); },
            testwait::patienceMs));
        // The field is large enough for all of its text once the window
        // laid it out again, inside the window, which stays within its screen.
        const auto whole = [&] {
            return message->wordWrap() ? message->height() >= message->heightForWidth(message->width())
                                       : message->width() >= message->sizeHint().width();
        };
        EXPECT_TRUE(QTest::qWaitFor(whole, testwait::patienceMs));
        // The layouts' requests (the page's, then the window's) are served.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::sendPostedEvents();
        EXPECT_TRUE(errors.rect().contains(QRect(message->mapTo(&errors, QPoint()), message->size())));
        EXPECT_LE(errors.frameGeometry().width(), screen.width());
    }
    errors.hide();
}

}  // namespace
