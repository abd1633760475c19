// The module editor's module page (window size, flags, title-bar colour,
// texts), its menu states and the jump to a handler error, on the binary's
// own X server over a module runtime.
#include "EditorControllerTestSupport.h"

#include <QCheckBox>
#include <QClipboard>
#include <QColorDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>

#include "StandardErrorFile.h"
#include "VXLScriptKeywordBrowserController.h"
#include "VXLViewGeometry.h"
#include "Ky3PlayerWindowPanel.h"
#include "Ky3Window.h"
#include "VexaloScreenNotices.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

using editortest::EditorFixture;
using editortest::utf8;

namespace {

class ModulePage : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        module = VXLModuleManager::newModule(PexaUniString("Mod"));
        module->windowWidth = 200;
        module->windowHeight = 100;
        module->dirty = false;
        control = describeIn(module, vxl_CtrlKnob, QRectF(10, 50, 20, 20));
        editor->updateAll();
        editor->selectModule(module);
        editor->updateAll();
        editor->setDocumentEdited(false);
    }

    // The y-up frame of the description's view in a panel.
    QRectF frameIn(VXLUIInstance* panel)
    {
        VXLCtrl* view = panel->controlToView(control);
        return view != nullptr ? VXLViewGeometry::frameOf(view) : QRectF();
    }

    static std::string readText(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    VXLModule* module = nullptr;
    VXLModuleControl* control = nullptr;
};

// Typed sizes: at least 64 x 16 (a text that is no number counts as 0), the
// controls keeping their distance from the top edge, in the editor's panel
// and in the module's window.
TEST_F(ModulePage, WindowSizeFields)
{
    editor->checkWindowReadyForModule(module);
    VXLModuleWindow* window = editor->windowOf(module);
    ASSERT_NE(window, nullptr);
    struct Case {
        const char* width;
        const char* height;
        float storedWidth, storedHeight;
    };
    const Case cases[] = {
        {"300", "150", 300, 150}, {"250px", " 180", 250, 180}, {"10", "5", 64, 16}, {"abc", "abc", 64, 16}, {"-5", "0", 64, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " x " + c.height);
        const float previousHeight = module->windowHeight;
        const float topDistance = module->windowHeight - (static_cast<float>(frameIn(editor->uibackground).y()) + 20);
        editor->setDocumentEdited(false);
        module->dirty = false;
        editor->windowWidthField->setText(c.width);
        editor->windowHeightField->setText(c.height);
        editor->windowSizeFieldChanged();
        EXPECT_EQ(module->windowWidth, c.storedWidth);
        EXPECT_EQ(module->windowHeight, c.storedHeight);
        EXPECT_TRUE(module->dirty);
        EXPECT_TRUE(editor->window->isWindowModified());
        EXPECT_EQ(editor->uibackground->size(), QSize(static_cast<int>(c.storedWidth), static_cast<int>(c.storedHeight)));
        EXPECT_EQ(window->size(), QSize(static_cast<int>(c.storedWidth), static_cast<int>(c.storedHeight)));
        // Kept at its distance from the top while it fits below the title bar.
        if (c.storedHeight >= 100 && previousHeight >= 100) {
            EXPECT_FLOAT_EQ(c.storedHeight - (static_cast<float>(frameIn(editor->uibackground).y()) + 20), topDistance);
            EXPECT_FLOAT_EQ(c.storedHeight - (static_cast<float>(frameIn(window->nullInstance()).y()) + 20), topDistance);
            // The description moved too: a panel built again keeps it there.
            EXPECT_FLOAT_EQ(c.storedHeight - (control->y + 20), topDistance);
        }
        // The fields show the stored size at the next refresh.
        editor->updateAll();
        EXPECT_EQ(editor->windowWidthField->text().toStdString(), std::to_string(static_cast<int>(c.storedWidth)));
        EXPECT_EQ(editor->windowHeightField->text().toStdString(), std::to_string(static_cast<int>(c.storedHeight)));
    }
}

TEST_F(ModulePage, FlagsAndTitleBarColour)
{
    editor->checkWindowReadyForModule(module);
    showEditor();
    EXPECT_FALSE(editor->moduleAutoFlushMode->isChecked());
    EXPECT_TRUE(editor->moduleResetDirectKeysWhenPaused->isChecked());
    editor->moduleAutoFlushMode->click();
    EXPECT_TRUE(module->autoflush);
    editor->moduleResetDirectKeysWhenPaused->click();
    EXPECT_FALSE(module->resetDirectKeyPaused);
    EXPECT_TRUE(module->dirty);
    EXPECT_TRUE(editor->window->isWindowModified());
    editor->moduleLayerContextual->click();
    EXPECT_TRUE(module->layerContextual);
    editor->moduleLayerContextual->click();
    EXPECT_FALSE(module->layerContextual);

    // The colour well's dialog, answered as the user would.
    QTest::mouseClick(editor->moduleTitleBarColor, Qt::LeftButton);
    auto* dialog = editor->window->findChild<QColorDialog*>("titleBarColourDialog");
    ASSERT_NE(dialog, nullptr);
    dialog->setCurrentColor(QColor(255, 128, 0, 40));
    dialog->accept();
    EXPECT_FLOAT_EQ(module->titleBarR, 1.0f);
    EXPECT_NEAR(module->titleBarG, 128.0f / 255, 1e-4);
    EXPECT_FLOAT_EQ(module->titleBarB, 0.0f);
    EXPECT_EQ(editor->titleBarColour(), QColor(255, 128, 0));

    // A refresh shows what the module holds.
    module->autoflush = false;
    module->titleBarR = 0, module->titleBarG = 0, module->titleBarB = 1;
    editor->updateAll();
    EXPECT_FALSE(editor->moduleAutoFlushMode->isChecked());
    EXPECT_EQ(editor->titleBarColour(), QColor(0, 0, 255));
}

TEST_F(ModulePage, TextsMarkAndAreStoredByFlush)
{
    showEditor();
    QTest::keyClicks(editor->info_author, "Ann");
    EXPECT_TRUE(module->dirty);
    EXPECT_TRUE(editor->window->isWindowModified());
    editor->info_version->setText("1.2");
    editor->info_shortDescription->setText("short");
    editor->info_description->setPlainText("long\ntext");
    editor->flushUIToData();
    EXPECT_EQ(utf8(module->author), "Ann");
    EXPECT_EQ(utf8(module->version), "1.2");
    EXPECT_EQ(utf8(module->shortDescription), "short");
    EXPECT_EQ(utf8(module->description), "long\ntext");
    // Stored into the file by the save, read back.
    ASSERT_TRUE(module->save());
    VXLModule read;
    ASSERT_TRUE(read.open(PexaUniString("Mod.vxm")));
    EXPECT_EQ(utf8(read.author), "Ann");
    EXPECT_EQ(utf8(read.description), "long\ntext");
}

// A module file that cannot be written: the old file stays as it was, the
// module stays changed and the editor edited, and the failure is said.
TEST_F(ModulePage, ASaveThatFailsKeepsTheOldFileAndTheMarks)
{
    module->author = PexaUniString("first");
    ASSERT_TRUE(module->save());
    const std::string before = readText(userFile("Mod"));
    ASSERT_GT(before.size(), 200u);
    editor->info_author->setText("second");
    editor->controlTextDidChange();
    ASSERT_TRUE(editor->window->isWindowModified());
    std::string log;
    {
        // Files of the process may not grow past 100 bytes meanwhile.
        testsupport::StandardErrorFile errors;
        struct rlimit was {};
        getrlimit(RLIMIT_FSIZE, &was);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = was;
        small.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &small);
        VXLModuleEditorServices::get().saveAllModules();
        setrlimit(RLIMIT_FSIZE, &was);
        std::signal(SIGXFSZ, oldHandler);
        log = errors.text();
    }
    EXPECT_EQ(readText(userFile("Mod")), before);
    EXPECT_EQ(utf8(module->author), "second");
    EXPECT_TRUE(module->dirty);
    EXPECT_TRUE(editor->window->isWindowModified());
    EXPECT_NE(log.find("module Mod not saved"), std::string::npos) << log;
    // Written once the file may be.
    VXLModuleEditorServices::get().saveAllModules();
    EXPECT_FALSE(module->dirty);
    EXPECT_FALSE(editor->window->isWindowModified());
    EXPECT_NE(readText(userFile("Mod")).find("second"), std::string::npos);
}

// The menu states by action, with the key window and the pages as the table
// says.
TEST_F(ModulePage, MenuStates)
{
    auto enabled = [this](const char* action) { return editor->validateMenuItem(action).enabled; };
    QApplication::clipboard()->clear();
    EXPECT_FALSE(enabled("paste"));
    auto* data = new QMimeData();
    data->setData(VXLModuleControl::pasteboardMimeType, QByteArray(VXLModuleControl::controlArrayToXML({}).c_str()));
    QApplication::clipboard()->setMimeData(data);
    EXPECT_TRUE(enabled("paste"));
    QApplication::clipboard()->setText("plain text");
    EXPECT_FALSE(enabled("paste"));

    EXPECT_FALSE(enabled("copy"));
    EXPECT_FALSE(enabled("cut"));
    editor->uibackground->controlToView(control)->select(true);
    EXPECT_TRUE(enabled("copy"));
    EXPECT_TRUE(enabled("cut"));
    EXPECT_TRUE(enabled("selectAll"));
    EXPECT_TRUE(enabled("stopAllModules"));
    EXPECT_TRUE(enabled("somethingElse"));

    editor->currentWorkSpace = 2;
    EXPECT_TRUE(editor->validateMenuItem("setWorkspace3").checked);
    EXPECT_FALSE(editor->validateMenuItem("setWorkspace1").checked);
    EXPECT_TRUE(enabled("setWorkspace8"));

    EXPECT_FALSE(enabled("saveAllModules"));
    editor->setDocumentEdited(true);
    EXPECT_TRUE(enabled("saveAllModules"));

    // No key window of ours: stop, restart and resync are off.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_EQ(QApplication::activeWindow(), &other);
    EXPECT_FALSE(enabled("stopScript"));
    EXPECT_FALSE(enabled("restartScript"));
    EXPECT_FALSE(enabled("resyncScript"));
    // The editor key: stop and restart; resync only on the script page.
    showEditor();
    QApplication::setActiveWindow(editor->window);
    ASSERT_EQ(QApplication::activeWindow(), editor->window);
    EXPECT_TRUE(enabled("stopScript"));
    EXPECT_TRUE(enabled("restartScript"));
    editor->editorTabView->setCurrentIndex(0);
    EXPECT_FALSE(enabled("resyncScript"));
    editor->editorTabView->setCurrentIndex(1);
    EXPECT_TRUE(enabled("resyncScript"));
    // A module window key: its module, never resync.
    editor->checkWindowReadyForModule(module);
    VXLModuleWindow* window = editor->windowOf(module);
    window->show();
    QApplication::setActiveWindow(window);
    ASSERT_EQ(QApplication::activeWindow(), window);
    EXPECT_EQ(editor->selectedWindowToModule(), module);
    EXPECT_TRUE(enabled("stopScript"));
    EXPECT_FALSE(enabled("resyncScript"));
    window->hide();
}

// The keyword browser's buttons are worked out again when the editor shows
// and whenever its pages change.
TEST_F(ModulePage, KeywordBrowserFollowsThePages)
{
    struct Pages : VXLKeywordEditorTarget {
        VXLEditorPages pages() override
        {
            ++asked;
            return {};
        }
        void insertIntoScript(const std::string&) override {}
        void connectKeyword(const std::string&) override {}
        int asked = 0;
    } target;
    VXLScriptKeywordBrowserController browser;
    ASSERT_EQ(VXLScriptKeywordBrowserController::sharedController(), &browser);
    browser.setTarget(&target);
    const int before = target.asked;
    editor->show();
    EXPECT_GT(target.asked, before);
    const int shown = target.asked;
    editor->editorTabView->setCurrentIndex(1);
    EXPECT_GT(target.asked, shown);
    const int paged = target.asked;
    editor->moduleTableView->clearSelection();
    EXPECT_GT(target.asked, paged);  // no module: the other main page
    browser.setTarget(nullptr);
}

// Going to an error stores what the pages hold first, then shows the
// module's script page; a name of no module changes nothing.
TEST_F(ModulePage, ShowScriptError)
{
    VXLModule* other = VXLModuleManager::newModule(PexaUniString("Other"));
    VXLModuleManager::sortModules();
    editor->selectModule(module);
    editor->updateAll();
    editor->info_author->setText("typed, not stored");
    editor->showScriptError(std::u16string(u"Nothing"), vxl_PERIODICAL, 3);
    EXPECT_EQ(editor->selectionToModule(), module);
    EXPECT_EQ(editor->editorTabView->currentIndex(), 0);

    other->scripts[vxl_PERIODICAL] = PexaUniString("a = 1\nb = 2\nc = 3\nd = 4\n");
    editor->scriptController->setPlainText("typed script\n");
    editor->showScriptError(std::u16string(u"Other"), vxl_PERIODICAL, 3);
    EXPECT_EQ(utf8(module->author), "typed, not stored");
    // What the script page held (the first handler) went into the module it
    // showed.
    EXPECT_EQ(utf8(module->scripts[vxl_INIT]), "typed script\n");
    EXPECT_EQ(editor->scriptController->currentScriptType(), vxl_PERIODICAL);
    EXPECT_EQ(editor->scriptController->textCursor().selectedText(), QString("c = 3") + QChar(0x2029));
    EXPECT_EQ(editor->selectionToModule(), other);
    EXPECT_EQ(editor->editorTabView->currentIndex(), 1);
    EXPECT_EQ(editor->editorTabView->currentWidget()->objectName(), QString("2"));
}

// A running module goes on with the handlers it was started with: the script
// page says so, and says nothing while the selected module is stopped.
TEST_F(ModulePage, TheScriptPageSaysARunningModuleNeedsARestart)
{
    VXLModule* other = VXLModuleManager::newModule(PexaUniString("Other"));
    VXLModuleManager::sortModules();
    editor->updateAll();
    showEditor();
    editor->editorTabView->setCurrentIndex(1);
    QLabel* note = editor->restartNote;
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains("Restart Module"));
    const struct {
        const char* what;
        VXLModule* selected;
        int state;
        bool shown;
    } steps[] = {
        {"stopped", module, vxl_ModuleStopped, false},
        {"playing", module, vxl_ModulePlaying, true},
        {"paused", module, vxl_ModulePaused, true},
        {"another module selected", other, vxl_ModulePlaying, false},
        {"back, stopped", module, vxl_ModuleStopped, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        module->currentState = step.state;
        editor->selectModule(step.selected);
        editor->editorPeriodical();
        EXPECT_EQ(note->isVisible(), step.shown);
    }
}

// Failures met before or after the launch (a damaged settings file, a module
// file that cannot be read) are shown on screen once the launch splash is
// gone, in one message box; later ones join it while it is open, and a
// failure is shown once.
TEST_F(ModulePage, FailuresMetAtStartAreShownOnceTheSplashIsGone)
{
    VexaloScreenNotices::take();
    VexaloScreenNotices::add("The settings file was damaged.");
    VexaloScreenNotices::add("The module file x.vxm cannot be read.");
    editor->editorPeriodical();
    EXPECT_EQ(editor->screenNoticeBox, nullptr) << "not before the splash is gone";

    editor->showInitiallyVisibleWindows();
    QMessageBox* box = editor->screenNoticeBox;
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowTitle(), "Vexalo");
    EXPECT_EQ(box->text(), "The settings file was damaged.\n\nThe module file x.vxm cannot be read.");

    VexaloScreenNotices::add("Another one.");
    editor->editorPeriodical();
    EXPECT_EQ(editor->screenNoticeBox, box);
    EXPECT_TRUE(box->text().endsWith("cannot be read.\n\nAnother one."));
    editor->editorPeriodical();
    EXPECT_EQ(box->text().count("Another one."), 1);

    box->button(QMessageBox::Ok)->click();
    EXPECT_FALSE(box->isVisible());
    editor->editorPeriodical();
    EXPECT_FALSE(box->isVisible()) << "nothing new, nothing shown";
    VexaloScreenNotices::add("Later.");
    editor->editorPeriodical();
    ASSERT_NE(editor->screenNoticeBox, nullptr);
    EXPECT_TRUE(editor->screenNoticeBox->isVisible());
    EXPECT_EQ(editor->screenNoticeBox->text(), "Later.");
}

// The box of those failures stays centred in the usable area of its screen
// as notices join it, and inside that area once it would be higher: its title
// bar and its OK button stay on screen, and its text scrolls.
TEST_F(ModulePage, TheFailureBoxStaysCentredOnTheScreenAsItGrows)
{
    VexaloScreenNotices::take();
    editor->showInitiallyVisibleWindows();
    const QRect area = Ky3Window::usableArea(Ky3PlayerWindowPanel::alertScreen());
    ASSERT_FALSE(area.isEmpty());
    const struct {
        int notices;
        bool fills;  // the whole height of the area
    } steps[] = {{1, false}, {6, false}, {40, true}, {1, true}};
    int added = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(added + step.notices);
        for (int n = 0; n < step.notices; ++n, ++added)
            VexaloScreenNotices::add("The module file /home/performer/Modules/broken " + std::to_string(added) +
                                     ".vxm cannot be read (its root is not a dictionary).");
        editor->editorPeriodical();
        QMessageBox* box = editor->screenNoticeBox;
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isVisible());
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        ASSERT_NE(ok, nullptr);
        const auto okFrame = [&] { return QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()); };
        const auto placed = [&] {
            const QRect frame = box->frameGeometry();
            const QPoint off = frame.center() - area.center();
            const bool centred = std::abs(off.x()) <= 1 && (step.fills ? frame.height() >= area.height() - 1
                                                                         : std::abs(off.y()) <= 1);
            return centred && area.contains(frame) && area.contains(okFrame());
        };
        EXPECT_TRUE(QTest::qWaitFor(placed, testwait::patienceMs))
            << box->frameGeometry().x() << "," << box->frameGeometry().y() << " " << box->frameGeometry().width()
            << "x" << box->frameGeometry().height() << ", OK at " << okFrame().y() << ", area " << area.y() << "+"
            << area.height();
    }
    editor->screenNoticeBox->button(QMessageBox::Ok)->click();
}

// Notices that join the failures' box once it scrolls its text (short
// ones, in a narrow box) wrap: a long one stays as wide as the scrolling
// view, which never scrolls sideways.
TEST_F(ModulePage, NoticesJoiningTheScrollingFailureBoxWrap)
{
    VexaloScreenNotices::take();
    editor->showInitiallyVisibleWindows();
    const std::string longNotice = "The module file /home/performer/Modules/Visuals/Feedback Tunnel.vxm cannot be read "
                                   "(its root is not a dictionary, and its PREFERENCES hold no window size that can "
                                   "be shown); it is left out of the Modules menu until it is mended.";
    for (int n = 0; n < 60; ++n)
        VexaloScreenNotices::add("Module " + std::to_string(n) + " is damaged.");
    editor->editorPeriodical();
    QMessageBox* box = editor->screenNoticeBox;
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    auto* scroll = box->findChild<QScrollArea*>();
    auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(scroll, nullptr) << "sixty notices scroll";
    ASSERT_NE(label, nullptr);
    for (int later = 0; later < 2; ++later) {
        SCOPED_TRACE(later);
        VexaloScreenNotices::add(longNotice);
        editor->editorPeriodical();
        EXPECT_TRUE(label->wordWrap());
        const auto wraps = [&] {
            return label->width() <= scroll->viewport()->width() && !scroll->horizontalScrollBar()->isVisible();
        };
        EXPECT_TRUE(QTest::qWaitFor(wraps, testwait::patienceMs))
            << label->width() << " wide in a view " << scroll->viewport()->width() << " wide";
    }
    box->button(QMessageBox::Ok)->click();
}

}  // namespace
