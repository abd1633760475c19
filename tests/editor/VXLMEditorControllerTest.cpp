// The module editor over the module runtime: the module list (sorted, added
// (its window, as that of a module file without a window place, clear of
// the others and of the output windows), renamed in place, removed after the
// question, duplicated), the module page and the editor services it
// installs, on the binary's own X server with a module folder of the test's
// own.
#include "EditorControllerTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>

#include <filesystem>
#include <functional>
#include <utility>

#include "Ky3Window.h"
#include "VXLFrontEndWindows.h"
#include "VXLMEditorRunning.h"
#include "VXLScriptKeywordBrowserController.h"
#include "VXLScriptOutputController.h"
#include "VexaloPropertyList.h"

using editortest::EditorFixture;
using editortest::utf8;

namespace {

using ModuleList = EditorFixture;

TEST_F(ModuleList, SortedByNameAndAddedAsUntitled)
{
    VXLModuleManager::newModule(PexaUniString("beta"));
    VXLModuleManager::newModule(PexaUniString("Alpha"));
    VXLModuleManager::sortModules();
    editor->updateAll();
    EXPECT_EQ(listed(), (std::vector<std::string>{"Alpha", "beta"}));
    // Nothing selected: the page without a module, remove and duplicate off.
    EXPECT_EQ(editor->selectionToModule(), nullptr);
    EXPECT_EQ(editor->mainTabView->currentIndex(), 1);
    EXPECT_FALSE(editor->removeModuleButton->isEnabled());
    EXPECT_FALSE(editor->duplicateModuleButton->isEnabled());

    showEditor();
    QTest::mouseClick(editor->addModuleButton, Qt::LeftButton);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Alpha", "beta", "Untitled"}));
    VXLModule* added = editor->selectionToModule();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(name(added), "Untitled");
    EXPECT_EQ(editor->mainTabView->currentIndex(), 0);
    EXPECT_TRUE(editor->removeModuleButton->isEnabled());
    // The name cell is open with its text selected, ready for typing.
    QLineEdit* cell = editor->moduleTableView->findChild<QLineEdit*>();
    ASSERT_NE(cell, nullptr);
    EXPECT_TRUE(cell->isVisible());
    EXPECT_EQ(cell->selectedText(), QString("Untitled"));
    QTest::keyClicks(cell, "zeta");
    // The delegate commits the cell on its next event pass.
    QTest::keyClick(cell, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(listed(), (std::vector<std::string>{"Alpha", "beta", "zeta"}));
    EXPECT_EQ(editor->selectionToModule(), added);

    QTest::mouseClick(editor->addModuleButton, Qt::LeftButton);
    QTest::keyClick(editor->moduleTableView->findChild<QLineEdit*>(), Qt::Key_Escape);
    QApplication::processEvents();
    QTest::mouseClick(editor->addModuleButton, Qt::LeftButton);
    QTest::keyClick(editor->moduleTableView->findChild<QLineEdit*>(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(listed(), (std::vector<std::string>{"Alpha", "beta", "Untitled", "Untitled-1", "zeta"}));
    EXPECT_EQ(name(editor->selectionToModule()), "Untitled-1");
}

// The windows of the shipped modules' column, shown.
std::vector<VXLModuleWindow*> showShippedColumn(VXLMEditorController& editor)
{
    struct Shipped {
        const char* name;
        QRectF frame;  // y-up
    };
    const Shipped shipped[] = {
        {"Layer Fader", {0, 16, 180, 150}}, {"Blink", {0, 182, 180, 100}}, {"Auto Pan", {0, 298, 180, 100}}};
    std::vector<VXLModuleWindow*> shown;
    for (const Shipped& one : shipped) {
        VXLModule* module = VXLModuleManager::newModule(PexaUniString(one.name));
        module->windowX = static_cast<float>(one.frame.x());
        module->windowY = static_cast<float>(one.frame.y());
        module->windowWidth = static_cast<float>(one.frame.width());
        module->windowHeight = static_cast<float>(one.frame.height());
        editor.checkWindowReadyForModule(module);
        VXLModuleWindow* window = editor.windowOf(module);
        if (window == nullptr)
            return {};
        window->show();
        if (!QTest::qWaitForWindowExposed(window, testwait::patienceMs))
            return {};
        shown.push_back(window);
    }
    VXLModuleManager::sortModules();
    editor.updateAll();
    return shown;
}

// A module added with "+" starts stopped; its window, shown through the
// module menu, opens clear of the shown module windows (here those of the
// shipped modules' column, which the screen is too low to continue).
TEST_F(ModuleList, AnAddedModulesWindowOpensClearOfTheOthers)
{
    const std::vector<VXLModuleWindow*> others = showShippedColumn(*editor);
    ASSERT_EQ(others.size(), 3u);
    showEditor();
    QTest::mouseClick(editor->addModuleButton, Qt::LeftButton);
    QTest::keyClick(editor->moduleTableView->findChild<QLineEdit*>(), Qt::Key_Escape);
    VXLModule* added = editor->selectionToModule();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->wantedState, vxl_ModuleStopped);
    EXPECT_EQ(editor->windowOf(added), nullptr);

    editor->running->showModule("Untitled");
    VXLModuleWindow* window = editor->windowOf(added);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testwait::patienceMs));
    EXPECT_TRUE(window->screen()->availableGeometry().contains(window->frameGeometry()));
    for (VXLModuleWindow* other : others)
        EXPECT_FALSE(window->frameGeometry().intersects(other->frameGeometry())) << other->windowTitle().toStdString();
    removeAllModules();
}

// The window of a new module, shown through the module menu, opens clear of
// the shown module windows and of the output windows the front end names
// (here an output right of the column, over the place beside it, and a
// preview at the top right): a module added with "+" and made smaller on
// the Module page, and a module whose file keeps no window place (its window
// opened at the default place, over the Layer Fader).
TEST_F(ModuleList, ANewModulesWindowOpensClearOfTheOthersAndTheOutputs)
{
    const std::vector<QRectF> outputs = {{196, 100, 300, 200}, {512, 380, 128, 96}};  // y-up
    VXLFrontEndWindows::install([outputs] { return outputs; });
    struct Uninstall {
        ~Uninstall() { VXLFrontEndWindows::install(nullptr); }
    } uninstall;
    const std::vector<VXLModuleWindow*> others = showShippedColumn(*editor);
    ASSERT_EQ(others.size(), 3u);
    showEditor();
    struct Case {
        const char* what;
        std::function<VXLModule*()> make;
    };
    const Case cases[] = {
        {"added with +",
         [&] {
             QTest::mouseClick(editor->addModuleButton, Qt::LeftButton);
             QTest::keyClick(editor->moduleTableView->findChild<QLineEdit*>(), Qt::Key_Escape);
             editor->windowWidthField->setText("200");
             editor->windowHeightField->setText("120");
             editor->windowSizeFieldChanged();
             return editor->selectionToModule();
         }},
        {"read from a file without a place",
         [&] {
             VexaloPlist dict(plist_new_dict());
             plist_dict_set_item(dict.get(), "WINDOW_WIDTH", plist_new_real(200));
             plist_dict_set_item(dict.get(), "WINDOW_HEIGHT", plist_new_real(120));
             plist_t preferences = plist_new_dict();
             plist_dict_set_item(preferences, "WINDOW_HIDDEN", plist_new_bool(0));
             plist_dict_set_item(dict.get(), "PREFERENCES", preferences);
             std::filesystem::create_directories(VXLModuleFolders::user());
             EXPECT_TRUE(VexaloPropertyList::writeFile(userFile("Untitled"), dict.get()));
             VXLModule* module = VXLModuleManager::newModule(PexaUniString("Untitled"));
             EXPECT_TRUE(module->open(PexaUniString("Untitled.vxm")));
             VXLModuleManager::sortModules();
             editor->updateAll();
             return module;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VXLModule* module = c.make();
        ASSERT_NE(module, nullptr);
        ASSERT_EQ(name(module), "Untitled");
        editor->running->showModule("Untitled");
        VXLModuleWindow* window = editor->windowOf(module);
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testwait::patienceMs));
        const QRect frame = window->frameGeometry();
        EXPECT_EQ(frame.size(), QSize(200, 120));
        EXPECT_TRUE(window->screen()->availableGeometry().contains(frame));
        for (VXLModuleWindow* other : others)
            EXPECT_FALSE(frame.intersects(other->frameGeometry())) << other->windowTitle().toStdString();
        for (const QRectF& output : outputs)
            EXPECT_FALSE(frame.intersects(Ky3Window::flipScreenRect(output).toRect()));
        editor->moduleWindowWillClose(module);
        editor->uibackground->updateAllForModule(nullptr);
        VXLModuleManager::remove(module);
        editor->updateAll();
    }
    removeAllModules();
}

// The rename of a row, as the list's cell gives it: the name stored (and the
// module's file moved), or the rename refused with a message and the old name
// kept.
TEST_F(ModuleList, RenameCases)
{
    struct Case {
        std::string typed;
        std::string stored;
        bool refused;
    };
    const std::string longest(200, 'n');
    const std::vector<Case> cases = {
        {"Renamed", "Renamed", false},
        {"a/b", "a b", false},
        {"x.y\\z~w*v", "x y z w v", false},
        {"MOD", "Mod", false},  // a change of letter case alone changes nothing
        {"Other", "Other-1", false},
        {"", "Mod", true},
        {"   ", "Mod", true},
        {"a|b", "Mod", true},
        {"tab\there", "Mod", true},
        {"line\nbreak", "Mod", true},
        {longest, longest, false},
        {longest + "n", "Mod", true},
        {[] { std::string s; for (int i = 0; i < 101; ++i) s += "\xC3\xA9"; return s; }(), "Mod", true},  // 202 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("typed: " + c.typed);
        VXLModuleManager::newModule(PexaUniString("Other"));
        VXLModule* module = VXLModuleManager::newModule(PexaUniString("Mod"));
        ASSERT_TRUE(module->save());
        VXLModuleManager::sortModules();
        editor->updateAll();
        const int row = editor->selectModule(module);
        ASSERT_GE(row, 0);
        const bool renamed = editor->moduleList->setData(editor->moduleList->index(row, 0),
                                                        QString::fromStdString(c.typed), Qt::EditRole);
        EXPECT_EQ(renamed, !c.refused);
        EXPECT_EQ(name(module), c.stored);
        EXPECT_EQ(editor->selectionToModule(), module);
        EXPECT_EQ(editor->renameRefusedPanel != nullptr && editor->renameRefusedPanel->isVisible(), c.refused);
        EXPECT_TRUE(std::filesystem::exists(userFile(c.stored)));
        if (c.stored != "Mod") {
            EXPECT_FALSE(std::filesystem::exists(userFile("Mod")));
        }
        // The list stays sorted.
        const std::vector<std::string> rows = listed();
        EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end(), [](const std::string& a, const std::string& b) {
            return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) < 0;
        }));
        if (editor->renameRefusedPanel != nullptr)
            editor->renameRefusedPanel->hide();
        removeAllModules();
    }
}

TEST_F(ModuleList, RenameRetitlesTheModuleWindow)
{
    VXLModule* module = VXLModuleManager::newModule(PexaUniString("Mod"));
    editor->checkWindowReadyForModule(module);
    VXLModuleWindow* window = editor->windowOf(module);
    ASSERT_NE(window, nullptr);
    editor->updateAll();
    const int row = editor->selectModule(module);
    ASSERT_TRUE(editor->moduleList->setData(editor->moduleList->index(row, 0), "New/Name", Qt::EditRole));
    EXPECT_EQ(name(module), "New Name");
    EXPECT_EQ(editor->windowOf(module), window);
    // The editor's panel follows at the next timer pass.
    EXPECT_TRUE(editor->updateAllAndModuleMenu);
    editor->editorPeriodical();
    EXPECT_FALSE(editor->updateAllAndModuleMenu);
    VXLUIInstance reference;
    reference.setTitle("New Name");
    ASSERT_FALSE(reference.titleImage().isNull());
    EXPECT_EQ(window->nullInstance()->titleImage(), reference.titleImage());
    EXPECT_EQ(editor->uibackground->titleImage(), reference.titleImage());
}

// The warnings Qt prints while a test runs.
class QtWarnings {
public:
    QtWarnings() { previous = qInstallMessageHandler(&QtWarnings::keep); }
    ~QtWarnings() { qInstallMessageHandler(previous); }
    static std::vector<std::string>& seen()
    {
        static std::vector<std::string> lines;
        return lines;
    }

private:
    static void keep(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (type != QtDebugMsg && type != QtInfoMsg)
            seen().push_back(text.toStdString());
    }
    QtMessageHandler previous;
};

// The field of a cell being edited, once it has the keyboard focus: the
// focus goes to it when the editor's window is active, which the window
// system makes it some time after it showed. Null when it never comes.
QLineEdit* focusedField()
{
    QLineEdit* field = nullptr;
    const bool focused = QTest::qWaitFor(
        [&] { return (field = qobject_cast<QLineEdit*>(QApplication::focusWidget())) != nullptr; },
        testwait::patienceMs);
    return focused ? field : nullptr;
}

// Typed into the list's own cell and ended with Return, as a user does:
// the module takes the name, keeps its row selected, and the list ends its
// edit without a warning from the view, whether the row moves or stays; or
// ended by a click on another row, which stays selected.
TEST_F(ModuleList, RenamingInTheCellEndsTheEditCleanly)
{
    VXLModule* module = VXLModuleManager::newModule(PexaUniString("Mod"));
    VXLModuleManager::newModule(PexaUniString("Other"));
    VXLModuleManager::sortModules();
    editor->updateAll();
    showEditor();
    QtWarnings warnings;
    for (const char* typed : {"Zebra", "Zebra two", "Aardvark"}) {
        SCOPED_TRACE(typed);
        QtWarnings::seen().clear();
        const int row = editor->selectModule(module);
        ASSERT_GE(row, 0);
        const QModelIndex cell = editor->moduleList->index(row, 0);
        editor->moduleTableView->setFocus();
        editor->moduleTableView->edit(cell);
        QLineEdit* field = focusedField();
        ASSERT_NE(field, nullptr);
        field->selectAll();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_TRUE(QTest::qWaitFor([&] { return name(module) == typed; }, testwait::patienceMs)) << name(module);
        EXPECT_EQ(editor->selectionToModule(), module);
        for (QLineEdit* open : editor->moduleTableView->findChildren<QLineEdit*>())
            EXPECT_FALSE(open->isVisible()) << "the cell's editor is closed";
        EXPECT_TRUE(QtWarnings::seen().empty()) << QtWarnings::seen().front();
    }

    // A click on another row ends the edit too: the name is stored (before
    // the click selects, so the row keeps its place here) and the row clicked
    // is selected.
    QtWarnings::seen().clear();
    VXLModule* other = VXLModuleManager::findByName(PexaUniString("Other"));
    ASSERT_NE(other, nullptr);
    editor->moduleTableView->edit(editor->moduleList->index(editor->selectModule(module), 0));
    QLineEdit* field = focusedField();
    ASSERT_NE(field, nullptr);
    field->selectAll();
    QTest::keyClicks(field, "Alpha");
    const auto at = std::find(VXLModuleManager::modules.begin(), VXLModuleManager::modules.end(), other);
    const QRect otherRow = editor->moduleTableView->visualRect(
        editor->moduleList->index(static_cast<int>(at - VXLModuleManager::modules.begin()), 0));
    QTest::mouseClick(editor->moduleTableView->viewport(), Qt::LeftButton, {}, otherRow.center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return name(module) == "Alpha"; }, testwait::patienceMs)) << name(module);
    EXPECT_EQ(editor->selectionToModule(), other);
    EXPECT_TRUE(QtWarnings::seen().empty()) << QtWarnings::seen().front();
}

TEST_F(ModuleList, RemoveAsksThenClosesTheWindowAndDeletesTheFile)
{
    VXLModule* module = VXLModuleManager::newModule(PexaUniString("Gone"));
    VXLModuleManager::newModule(PexaUniString("Kept"));
    ASSERT_TRUE(module->save());
    editor->checkWindowReadyForModule(module);
    QPointer<VXLModuleWindow> window = editor->windowOf(module);
    ASSERT_FALSE(window.isNull());
    editor->updateAll();
    editor->selectModule(module);
    editor->updateAll();
    showEditor();

    // The question first; cancel leaves everything.
    QTest::mouseClick(editor->removeModuleButton, Qt::LeftButton);
    ASSERT_TRUE(editor->deleteModuleConfirmPanel->isVisible());
    EXPECT_EQ(editor->deleteModuleConfirmPanel->windowModality(), Qt::WindowModal);
    QTest::mouseClick(editor->deleteModuleConfirmPanel->findChild<QPushButton*>("abortRemoveModule"), Qt::LeftButton);
    EXPECT_FALSE(editor->deleteModuleConfirmPanel->isVisible());
    EXPECT_EQ(listed(), (std::vector<std::string>{"Gone", "Kept"}));
    EXPECT_TRUE(std::filesystem::exists(userFile("Gone")));

    QTest::mouseClick(editor->removeModuleButton, Qt::LeftButton);
    QTest::mouseClick(editor->deleteModuleConfirmPanel->findChild<QPushButton*>("doRemoveModule"), Qt::LeftButton);
    EXPECT_FALSE(editor->deleteModuleConfirmPanel->isVisible());
    EXPECT_EQ(listed(), (std::vector<std::string>{"Kept"}));
    EXPECT_TRUE(window.isNull());
    EXPECT_EQ(editor->windowOf(module), nullptr);
    EXPECT_FALSE(std::filesystem::exists(userFile("Gone")));
    EXPECT_EQ(editor->uibackground->subviews().size(), 1u);  // the selection frame alone
    // The list's row 0 is now the other module.
    EXPECT_EQ(name(editor->selectionToModule()), "Kept");
}

TEST_F(ModuleList, DuplicateSelectsTheCopyWithoutEditing)
{
    EXPECT_EQ(editor->selectionToModule(), nullptr);
    editor->duplicateModule();  // nothing without a module
    EXPECT_TRUE(VXLModuleManager::modules.empty());

    VXLModule* module = VXLModuleManager::newModule(PexaUniString("Mod"));
    describeIn(module, vxl_CtrlKnob, QRectF(10, 10, 40, 40));
    module->author = PexaUniString("me");
    editor->updateAll();
    editor->selectModule(module);
    editor->updateAll();
    showEditor();
    // The pages' texts go into the module before it is copied.
    editor->info_version->setText("2.0");
    QTest::mouseClick(editor->duplicateModuleButton, Qt::LeftButton);
    VXLModule* copy = editor->selectionToModule();
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, module);
    EXPECT_EQ(name(copy), "Mod-1");
    EXPECT_EQ(utf8(copy->version), "2.0");
    EXPECT_EQ(utf8(copy->author), "me");
    EXPECT_EQ(copy->controls.size(), 1u);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Mod", "Mod-1"}));
    EXPECT_EQ(editor->moduleTableView->findChild<QLineEdit*>(), nullptr);
    EXPECT_TRUE(editor->window->isWindowModified());
}

// A change of row stores the pages into the module that was selected.
TEST_F(ModuleList, ChangingRowStoresThePagesFirst)
{
    VXLModule* first = VXLModuleManager::newModule(PexaUniString("First"));
    VXLModule* second = VXLModuleManager::newModule(PexaUniString("Second"));
    second->author = PexaUniString("second's");
    editor->updateAll();
    showEditor();
    QTest::mouseClick(editor->moduleTableView->viewport(), Qt::LeftButton, {},
                      editor->moduleTableView->visualRect(editor->moduleList->index(0, 0)).center());
    ASSERT_EQ(editor->selectionToModule(), first);
    editor->info_author->setText("typed");
    editor->info_description->setPlainText("line one\nline two");
    second->scripts[vxl_INIT] = PexaUniString("second = 2\n");
    editor->scriptController->setPlainText("first = 1\n");
    QTest::mouseClick(editor->moduleTableView->viewport(), Qt::LeftButton, {},
                      editor->moduleTableView->visualRect(editor->moduleList->index(1, 0)).center());
    ASSERT_EQ(editor->selectionToModule(), second);
    EXPECT_EQ(utf8(first->author), "typed");
    EXPECT_EQ(utf8(first->description), "line one\nline two");
    EXPECT_EQ(editor->info_author->text(), QString("second's"));
    // The script page too: its text went into the first module, and it shows
    // the second's.
    EXPECT_EQ(utf8(first->scripts[vxl_INIT]), "first = 1\n");
    EXPECT_EQ(utf8(second->scripts[vxl_INIT]), "second = 2\n");
    EXPECT_EQ(editor->scriptController->toPlainText(), QString("second = 2\n"));
    EXPECT_EQ(utf8(second->author), "second's");
}

TEST_F(ModuleList, TheEditorIsTheInstalledServices)
{
    EXPECT_EQ(VXLMEditorController::shareEditorController(), editor.get());
    EXPECT_EQ(&VXLModuleEditorServices::get(), static_cast<VXLModuleEditorServices*>(editor.get()));
    VXLModule* module = VXLModuleManager::newModule(PexaUniString("Mod"));
    editor->updateAll();
    editor->selectModule(module);
    EXPECT_EQ(VXLModuleEditorServices::get().selectionToModule(), module);
    // The edited mark is the window's modified mark.
    module->noteDirty();
    EXPECT_TRUE(editor->window->isWindowModified());
    VXLModuleEditorServices::get().saveAllModules();
    EXPECT_FALSE(editor->window->isWindowModified());
    EXPECT_TRUE(std::filesystem::exists(userFile("Mod")));
    // The program's menu bar gets the item that shows the editor.
    QMenuBar bar;
    QMenu* menu = editor->addModulesMenu(&bar);
    ASSERT_GE(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), QString("Module Editor..."));
    EXPECT_EQ(menu->actions()[1]->text(), QString("Online Library..."));
    menu->actions().front()->trigger();
    EXPECT_TRUE(editor->window->isVisible());
}

// The program's editor brings the script tool windows, whose shared
// instances the services reach; the error window goes to errors through it.
TEST_F(ModuleList, ToolWindowsComeWithTheProgramsEditor)
{
    ASSERT_EQ(VXLScriptOutputController::sharedScriptOutputController(), nullptr);
    editor->makeToolWindows();
    ASSERT_EQ(editor->toolWindows.size(), 3u);
    EXPECT_NE(VXLScriptOutputController::sharedScriptOutputController(), nullptr);
    EXPECT_NE(VXLScriptErrorsController::sharedScriptErrorsController(), nullptr);
    EXPECT_NE(VXLScriptKeywordBrowserController::sharedController(), nullptr);
    EXPECT_TRUE(VXLModuleEditorServices::get().addString("printed\n"));
    QMenuBar bar;
    editor->addModulesMenu(&bar);
    bar.findChild<QAction*>("showScriptOutput")->trigger();
    EXPECT_TRUE(VXLScriptOutputController::sharedScriptOutputController()->isVisible());
    editor.reset();
    EXPECT_EQ(VXLScriptOutputController::sharedScriptOutputController(), nullptr);
    EXPECT_EQ(VXLScriptErrorsController::sharedScriptErrorsController(), nullptr);
    EXPECT_EQ(VXLScriptKeywordBrowserController::sharedController(), nullptr);
}

// The Script Errors window opens beside the editor's window, not over it:
// at the first errors, and from the menu after it was closed over the
// editor.
TEST_F(ModuleList, ScriptErrorsOpenBesideTheEditor)
{
    editor->makeToolWindows();
    VXLScriptErrorsController* errors = VXLScriptErrorsController::sharedScriptErrorsController();
    ASSERT_NE(errors, nullptr);
    // Both small enough to stand side by side on the test's screen.
    const std::pair<QWidget*, QSize> sizes[] = {{editor->window, QSize(300, 280)}, {errors, QSize(280, 200)}};
    for (const auto& [window, size] : sizes) {
        window->layout()->setSizeConstraint(QLayout::SetNoConstraint);
        window->setMinimumSize(0, 0);
        window->resize(size);
    }
    showEditor();
    const QRect area = editor->window->screen()->availableGeometry();
    VXLErrorDescC error;
    error.title = u"Runtime error in \"Blink\" (INIT) at line 2";
    errors->addErrors({error});
    errors->periodical();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(errors, testwait::patienceMs));
    EXPECT_FALSE(errors->frameGeometry().intersects(editor->window->frameGeometry()))
        << "at the first errors";
    EXPECT_TRUE(area.contains(errors->frameGeometry()));

    errors->move(editor->window->pos());
    errors->hide();
    QMenuBar bar;
    editor->addModulesMenu(&bar);
    bar.findChild<QAction*>("showScriptErrors")->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(errors, testwait::patienceMs));
    EXPECT_FALSE(errors->frameGeometry().intersects(editor->window->frameGeometry())) << "from the menu";
    EXPECT_TRUE(area.contains(errors->frameGeometry()));
    errors->hide();
}

// The program's Modules menu acts on the window that was key before the
// menu window: the module selected in the editor, or a module window's.
TEST_F(ModuleList, ModulesMenuActsOnTheWindowKeyBeforeIt)
{
    QMainWindow menus;
    QMenu* menu = editor->addModulesMenu(menus.menuBar());
    menus.show();
    VXLModule* module = VXLModuleManager::newModule(PexaUniString("Mod"));
    editor->updateAll();
    editor->selectModule(module);
    module->wantedState = vxl_ModulePlaying;
    showEditor();
    QApplication::setActiveWindow(editor->window);
    QApplication::setActiveWindow(&menus);
    ASSERT_EQ(QApplication::activeWindow(), &menus);
    EXPECT_TRUE(editor->isEditorKeyWindow());
    EXPECT_EQ(editor->selectedWindowToModule(), module);
    auto item = [&](const char* name) { return menus.findChild<QAction*>(name); };
    ASSERT_NE(item("stopScript"), nullptr);
    emit menu->aboutToShow();
    EXPECT_TRUE(item("stopScript")->isEnabled());
    EXPECT_FALSE(item("saveAllModules")->isEnabled());
    item("stopScript")->trigger();
    EXPECT_EQ(module->wantedState, vxl_ModuleStopped);
    emit menu->aboutToHide();
    // The workspace items carry the current slot's check mark.
    QMenu* workspaces = menus.findChild<QMenu*>("workspaceMenu");
    ASSERT_NE(workspaces, nullptr);
    emit workspaces->aboutToShow();
    for (int n = 1; n <= 8; ++n)
        EXPECT_EQ(item(("setWorkspace" + std::to_string(n)).c_str())->isChecked(), n - 1 == editor->currentWorkSpace);
    // With another window key before the menus, nothing is addressed.
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    QApplication::setActiveWindow(&menus);
    EXPECT_EQ(editor->selectedWindowToModule(), nullptr);
    emit menu->aboutToShow();
    EXPECT_FALSE(item("stopScript")->isEnabled());
    menus.hide();
}

// Restart Module and Stop Module chosen in the Modules menu act on the
// module window that was key before the menu window, as a window manager
// makes the menu window key when its menu bar is clicked.
TEST_F(ModuleList, RestartAndStopFromTheMenuActOnTheModuleWindowKeyBeforeIt)
{
    QMainWindow menus;
    QMenu* menu = editor->addModulesMenu(menus.menuBar());
    menus.show();
    VXLModule* module = VXLModuleManager::newModule(PexaUniString("Mod"));
    editor->updateAll();
    editor->checkWindowReadyForModule(module);
    VXLModuleWindow* window = editor->windowOf(module);
    ASSERT_NE(window, nullptr);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testwait::patienceMs));
    const struct {
        const char* item;
        std::function<bool()> acted;
    } cases[] = {
        {"restartScript", [&] { return window->restartModule && window->resetAllInstances; }},
        {"stopScript", [&] { return module->wantedState == vxl_ModuleStopped; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        module->wantedState = vxl_ModulePlaying;
        window->restartModule = window->resetAllInstances = false;
        QApplication::setActiveWindow(window);
        QApplication::setActiveWindow(&menus);
        ASSERT_EQ(QApplication::activeWindow(), &menus);
        emit menu->aboutToShow();
        QAction* item = menus.findChild<QAction*>(c.item);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->isEnabled());
        item->trigger();
        emit menu->aboutToHide();
        EXPECT_TRUE(c.acted()) << "the menu item did nothing";
    }
    window->hide();
    menus.hide();
}

// The online library window lists the editor's modules, and an installation
// replaces a module through the editor: selection and window first, then the
// new one listed and shown.
TEST_F(ModuleList, OnlineLibraryFollowsTheList)
{
    VXLOnlineLibraryController* library = editor->makeOnlineLibrary();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(editor->makeOnlineLibrary(), library);
    EXPECT_EQ(library->moduleTableView->rowCount(), 0);
    editor->addModule();
    QApplication::processEvents();
    ASSERT_EQ(library->moduleTableView->rowCount(), 1);
    EXPECT_EQ(library->moduleTableView->item(0, 0)->text(), QString("Untitled"));

    VXLModule* old = editor->selectionToModule();
    ASSERT_NE(old, nullptr);
    editor->checkWindowReadyForModule(old);
    ASSERT_NE(editor->windowOf(old), nullptr);
    editor->moduleWillBeReplaced(old);
    EXPECT_EQ(editor->selectionToModule(), nullptr);
    EXPECT_EQ(editor->windowOf(old), nullptr);
    VXLModuleManager::remove(old);
    VXLModule* installed = VXLModuleManager::newModule(PexaUniString("Installed"));
    VXLModuleManager::sortModules();
    editor->moduleInstalled(installed);
    EXPECT_EQ(listed(), (std::vector<std::string>{"Installed"}));
    EXPECT_EQ(library->moduleTableView->item(0, 0)->text(), QString("Installed"));
    ASSERT_NE(editor->windowOf(installed), nullptr);
    EXPECT_TRUE(editor->windowOf(installed)->isVisible());
    editor->windowOf(installed)->hide();
}

}  // namespace
