// The module editor with its run-time side, workspaces and tool windows: the
// script page's pop-up over the selected module, an error's handler and line
// reached through the editor (from the error window too, which brings the
// editor to the front), resync and stop from the editor's window and
// from a module window, the workspace switch on the editor's own windows,
// the tool windows' calls, the inspector's pick toggle clicked, the quit's
// save storing the inspector first, module windows made on demand, and a
// handler's wrong call of a drawing function listed as its error.
#include "EditorControllerTestSupport.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>

#include <cstdlib>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "PanelsTestSupport.h"
#include "VXLMEditorInspector.h"

#include "VXLMEditorRunning.h"
#include "VXLMEditorWorkspaces.h"
#include "VXLScriptEditController.h"
#include "VXLScriptErrorsController.h"
#include "VXLScriptOutputController.h"
#include "VexaloUserDefaults.h"
#include "WaitFor.h"
#include "XWindows.h"

namespace {

using editortest::EditorFixture;
using editortest::utf8;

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

    // The module starts and runs its handlers for one pass, then stops
    // again (so that its removal does not wait for passes); the errors
    // window takes their errors.
    void runOnce(VXLScriptErrorsController& errors)
    {
        module->newInstance(nullptr, -1)->state = vxl_InstanceStartRequested;
        module->wantedState = vxl_ModulePlaying;
        pass();
        module->wantedState = vxl_ModuleStopped;
        pass();
        errors.periodical();
    }

    // The item of Modules > Show Module that bears name, as the menu is
    // now; null when there is none.
    QAction* showModuleItem(const QString& name)
    {
        editor->updateShowModuleMenu();
        for (QAction* action : editor->running->showModuleMenu()->actions())
            if (action->text() == name)
                return action;
        return nullptr;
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window, testwait::patienceMs));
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
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, testwait::patienceMs));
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testwait::patienceMs));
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


// The pick toggle beside the inspector's keyword: clicked, the next keyword
// of the main interface (handed over on another thread) becomes the selected
// control's destination keyword at the next main-thread tick and releases the
// toggle; while the toggle is up, or released again, a keyword changes nothing.
TEST_F(EditorRunning, ThePickToggleTakesTheNextKeywordPickedInTheMainInterface)
{
    VXLModuleControl* field = describeIn(module, vxl_CtrlNumField, QRectF(10, 10, 60, 20), "Amount");
    editor->updateAll();
    showEditor();
    editor->uibackground->controlToView(field)->select(false);
    VXLMEditorInspector* inspector = editor->inspector;
    ASSERT_EQ(inspector->objectAttrTabView->currentIndex(), 1);
    QPushButton* pick = inspector->pickButton;
    ASSERT_TRUE(pick->isVisible());
    // Beside the field it fills.
    EXPECT_EQ(pick->parentWidget(), inspector->attr_uic_dest_keyword->parentWidget());
    EXPECT_LT(std::abs(pick->geometry().center().y() - inspector->attr_uic_dest_keyword->geometry().center().y()), 4);
    EXPECT_GT(pick->geometry().left(), inspector->attr_uic_dest_keyword->geometry().right());

    // The front end's call, from a thread of its own.
    auto pickedInTheMainInterface = [](const std::string& keyword) {
        std::thread render([keyword] { VXLModuleEditorServices::get().newkeywordSelectedInUI(keyword); });
        render.join();
    };
    auto target = [&] { return utf8(field->maps[0].data[0].target); };

    const std::string shownFirst = target();
    struct Step {
        const char* what;
        int clicks;           // on the toggle before the keyword comes
        const char* keyword;  // picked in the main interface
        std::string stored;   // the destination keyword afterwards
    };
    const Step steps[] = {
        {"toggle up: dropped", 0, "LAYER_1_ALPHA", shownFirst},
        {"pressed: taken", 1, "layer_été", "layer_été"},
        {"pressed and released: dropped", 2, "LAYER_2_ALPHA", "layer_été"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (int i = 0; i < step.clicks; ++i)
            QTest::mouseClick(pick, Qt::LeftButton);
        EXPECT_EQ(pick->isChecked(), step.clicks == 1);
        EXPECT_EQ(editor->running->isPickMode(), step.clicks == 1);
        const std::string before = target();
        pickedInTheMainInterface(step.keyword);
        EXPECT_EQ(target(), before);  // nothing before the main thread's tick
        module->dirty = false;
        editor->mainThreadPeriodical();
        EXPECT_EQ(target(), step.stored);
        // Stored as its characters: "layer_été" is 9 units, as the main interface's keyword.
        EXPECT_EQ(field->maps[0].data[0].target.length, QString::fromStdString(step.stored).size());
        EXPECT_EQ(inspector->attr_uic_dest_keyword->text().toStdString(), step.stored);
        EXPECT_EQ(module->dirty, step.clicks == 1);  // stored through the inspector
        EXPECT_FALSE(pick->isChecked());
        EXPECT_FALSE(editor->running->isPickMode());
    }
}

// The quit's save stores what the inspector and the pages show before the
// module files are written.
TEST_F(EditorRunning, SavingAllModulesStoresTheInspectorAndThePagesFirst)
{
    VXLModuleControl* field = describeIn(module, vxl_CtrlNumField, QRectF(10, 10, 60, 20), "Amount");
    editor->updateAll();
    editor->uibackground->controlToView(field)->select(false);
    ASSERT_EQ(editor->inspector->objectAttrTabView->currentIndex(), 1);
    ASSERT_TRUE(module->save());
    // Shown but not yet stored (set as the program does, without an edit).
    editor->inspector->attr_name->setText("Level");
    editor->info_author->setText("someone");
    VXLModuleEditorServices::get().saveAllModules();
    EXPECT_EQ(utf8(field->name), "Level");
    EXPECT_EQ(utf8(module->author), "someone");
    EXPECT_FALSE(module->dirty);
    const std::string file = ::readText(userFile("Runner"));
    EXPECT_NE(file.find("Level"), std::string::npos);
    EXPECT_NE(file.find("someone"), std::string::npos);
}


// A module gets its window only on demand: its file keeps its window's place
// (made hidden, shown once the launch splash is gone unless stored hidden;
// from another thread made on the GUI thread), the module menu asks for it,
// or it is run; the editor's timer makes none; it goes with its module.
TEST_F(EditorRunning, ModuleWindowsAreMadeOnDemandAndGoWithTheirModules)
{
    editor->periodical();
    EXPECT_EQ(editor->windowOf(module), nullptr);

    // Modules read from files that keep their window's place.
    auto load = [](const char* moduleName, bool hidden, bool onAnotherThread) {
        VXLModule* loaded = VXLModuleManager::newModule(PexaUniString(moduleName));
        VexaloPlist file(plist_new_dict());
        plist_dict_set_item(file.get(), "WINDOW_WIDTH", plist_new_real(160));
        plist_dict_set_item(file.get(), "WINDOW_HEIGHT", plist_new_real(80));
        plist_t preferences = plist_new_dict();
        plist_dict_set_item(preferences, "WINDOW_HIDDEN", plist_new_bool(hidden));
        plist_dict_set_item(file.get(), "PREFERENCES", preferences);
        if (onAnotherThread) {
            std::thread other([&] { loaded->initWithLocalDataStruct(file.get(), false); });
            other.join();
        } else {
            loaded->initWithLocalDataStruct(file.get(), false);
        }
        return loaded;
    };
    VXLModule* shown = load("Shown", false, false);
    VXLModule* hidden = load("Hidden", true, false);
    VXLModule* late = load("Late", false, true);
    ASSERT_NE(editor->windowOf(shown), nullptr);
    ASSERT_NE(editor->windowOf(hidden), nullptr);
    EXPECT_EQ(editor->windowOf(late), nullptr);  // not made off the GUI thread
    QCoreApplication::processEvents();
    ASSERT_NE(editor->windowOf(late), nullptr);
    for (VXLModule* made : {shown, hidden, late})
        EXPECT_FALSE(editor->windowOf(made)->isVisible()) << name(made);
    editor->periodical();
    EXPECT_EQ(editor->windowOf(module), nullptr);

    // The launch splash is gone.
    editor->showInitiallyVisibleWindows();
    EXPECT_TRUE(editor->windowOf(shown)->isVisible());
    EXPECT_TRUE(editor->windowOf(late)->isVisible());
    EXPECT_FALSE(editor->windowOf(hidden)->isVisible());
    EXPECT_EQ(editor->windowOf(module), nullptr);

    // The module menu asks for a window.
    QAction* item = showModuleItem("Runner");
    ASSERT_NE(item, nullptr);
    item->trigger();
    VXLModuleWindow* made = editor->windowOf(module);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(made, testwait::patienceMs));
    item->trigger();
    EXPECT_EQ(editor->windowOf(module), made);  // one window per module

    // Removed through the editor, a module takes its window along.
    QPointer<VXLModuleWindow> gone = editor->windowOf(shown);
    editor->selectModule(shown);
    editor->doRemoveModule();
    EXPECT_TRUE(gone.isNull() || !gone->isVisible());
    EXPECT_EQ(editor->windowOf(shown), nullptr);
    // Gone another way, the timer closes it.
    QPointer<VXLModuleWindow> lateWindow = editor->windowOf(late);
    VXLModuleManager::remove(late);
    editor->periodical();
    EXPECT_EQ(editor->windowOf(late), nullptr);
    EXPECT_TRUE(lateWindow.isNull() || !lateWindow->isVisible());
}

// A module file keeps its window's size at its top level. Modules > Show
// Module shows the window of a file that keeps none the window can have
// (none, only among the preferences, 0 or less, less than a point) at a new
// module's size, the size it does keep in the other direction.
TEST_F(EditorRunning, ShowModuleShowsAWindowOfEveryFilesSize)
{
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, double>> top, preferences;
        QSize shown;
    };
    const Case cases[] = {
        {"Top", {{"WINDOW_WIDTH", 160}, {"WINDOW_HEIGHT", 90}}, {}, QSize(160, 90)},
        {"Preferences", {}, {{"WINDOW_WIDTH", 160}, {"WINDOW_HEIGHT", 90}}, QSize(400, 280)},
        {"None", {}, {}, QSize(400, 280)},
        {"Flat", {{"WINDOW_WIDTH", 300}, {"WINDOW_HEIGHT", 0}}, {}, QSize(300, 280)},
        {"Crumb", {{"WINDOW_WIDTH", 0.5}, {"WINDOW_HEIGHT", -20}}, {}, QSize(400, 280)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VXLModule* loaded = VXLModuleManager::newModule(PexaUniString(c.name));
        VexaloPlist file(plist_new_dict());
        plist_t preferences = plist_new_dict();
        for (const auto& [key, value] : c.top)
            plist_dict_set_item(file.get(), key, plist_new_real(value));
        for (const auto& [key, value] : c.preferences)
            plist_dict_set_item(preferences, key, plist_new_real(value));
        plist_dict_set_item(file.get(), "PREFERENCES", preferences);
        loaded->initWithLocalDataStruct(file.get(), false);
        QAction* item = showModuleItem(c.name);
        ASSERT_NE(item, nullptr);
        item->trigger();
        VXLModuleWindow* window = editor->windowOf(loaded);
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, testwait::patienceMs));
        EXPECT_EQ(window->size(), c.shown);
    }
}

// A window made on demand shows the key and MIDI maps of its controls from
// the next module pass on.
TEST_F(EditorRunning, AWindowMadeOnDemandShowsTheMaps)
{
    {
        Ky3PurePythonLock python;
        PyRun_SimpleString("import vexaloscriptinterface as m\n"
                           "exec('''\nKEYS = {}\nMIDI = {}\ndef getKeyDict():\n    return KEYS\n"
                           "def getMidiKeyDict():\n    return MIDI\ndef updateKeysMapDisplay():\n    pass\n''', m.__dict__)\n");
    }
    VXLModuleControl* slider = describeIn(module, vxl_CtrlHSlider, QRectF(10, 10, 80, 20), "Slider");
    const std::string id = std::to_string(slider->uniqueID);
    interfaceValue("KEYS.update({'k': '__MODULE__|_vxl_|Runner|_vxl_|" + id + "|_vxl_|0|_vxl_|'})");
    interfaceValue("MIDI.update({2: {64: '__MODULE__|_vxl_|Runner|_vxl_|" + id + "|_vxl_|0|_vxl_|'}})");
    pass();
    editor->running->showModule("Runner");
    VXLModuleWindow* window = editor->windowOf(module);
    ASSERT_NE(window, nullptr);
    VXLCtrl* view = window->currentInstance()->controlToView(slider);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(view->keyMapDescValueIndex(0)), "");
    pass();
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(view->keyMapDescValueIndex(0)), "k");
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(view->midiMapDescValueIndex(0)), "3/64");
}

// A drawing function called with the wrong arguments stops its handler with
// the TypeError, which the script error window lists at the handler's line.
TEST_F(EditorRunning, ADrawingFunctionCalledWronglyIsListedInScriptErrors)
{
    panelstest::registerScriptClasses();
    VXLScriptErrorsController errors;
    module->scripts[vxl_INIT] = PexaUniString("size = 4\nmodule.paintOval('area', 1, 2)\n");
    runOnce(errors);
    errors.hide();
    ASSERT_EQ(errors.currentErrors().size(), 1u);
    const VXLErrorDescC& error = errors.currentErrors().front();
    EXPECT_EQ(error.title, u"Runtime error in \"Runner\" (INIT) at line 2");
    EXPECT_EQ(error.desc, u"TypeError: paintOval() takes 9 arguments (control, x, y, width, height, red, green, blue, "
                          u"alpha), 3 given");
    EXPECT_EQ(error.traceback, (std::vector<VXLErrorDescLocationC>{{u"Runner", vxl_INIT, 2}}));
}

// Go to Error in the error window (its button, a double click on the error,
// an entry chosen in its traceback pop-up) opens the editor when it is
// closed, brings it in front of the error window when it is open behind it,
// and selects the handler's line with the keyboard in the script page.
TEST_F(EditorRunning, GoToErrorShowsTheLineInTheEditorInFront)
{
    VXLScriptErrorsController errors;
    errors.setTarget(editor.get());
    module->scripts[vxl_INIT] = PexaUniString("pass\n");
    module->scripts[vxl_PERIODICAL] = PexaUniString("a = 1\nb = 2\nc = missing + 1\nd = 4\n");
    runOnce(errors);
    ASSERT_FALSE(errors.currentErrors().empty());
    ASSERT_EQ(errors.currentErrors().front().title, u"Runtime error in \"Runner\" (PERIODICAL) at line 3");
    QListWidget* table = errors.table();

    struct Case {
        const char* how;
        bool editorOpen;
        std::function<void()> go;
    };
    const Case cases[] = {
        {"button, editor behind", true,
         [&] { ASSERT_TRUE(xwindows::click(errors.gotoButton(), errors.gotoButton()->rect().center())); }},
        {"button, editor closed", false,
         [&] { ASSERT_TRUE(xwindows::click(errors.gotoButton(), errors.gotoButton()->rect().center())); }},
        {"double click, editor closed", false,
         [&] {
             ASSERT_TRUE(xwindows::click(table->viewport(), table->visualItemRect(table->item(0)).center(), 2));
         }},
        {"pop-up entry, editor behind", true, [&] { emit errors.popup()->activated(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        editor->window->hide();
        editor->editorTabView->setCurrentIndex(0);
        editor->scriptController->showScriptError(vxl_INIT, 1);
        if (c.editorOpen)
            showEditor();
        errors.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&errors, testwait::patienceMs));
        ASSERT_TRUE(xwindows::raiseAndFocus(&errors));
        ASSERT_TRUE(QTest::qWaitForWindowActive(&errors, testwait::patienceMs));
        table->setCurrentRow(0);
        c.go();
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->window->isVisible(); }, testwait::patienceMs));
        EXPECT_TRUE(QTest::qWaitForWindowActive(editor->window, testwait::patienceMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return xwindows::stacksAbove(editor->window, &errors); },
                                    testwait::patienceMs));
        EXPECT_EQ(editor->editorTabView->currentIndex(), 1);
        EXPECT_EQ(editor->scriptController->currentScriptType(), vxl_PERIODICAL);
        EXPECT_EQ(editor->scriptController->textCursor().selectedText(), QString("c = missing + 1") + QChar(0x2029));
        EXPECT_TRUE(editor->scriptController->hasFocus());
    }
    errors.hide();
}

}  // namespace
