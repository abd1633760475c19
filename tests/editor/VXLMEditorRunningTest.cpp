// The module editor's run-time side on the binary's X server: module windows
// made on demand, the module the key window addresses, stop, restart and
// resync, the module menu and its images, the 0.1 s timer (also inside a
// modal dialog), the keyword picked on another thread, the saves.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Ky3PlayerTools.h"
#include "TestFiles.h"
#include "VXLMEditorRunning.h"
#include "VXLModule.h"
#include "VXLModuleManager.h"
#include "VXLModuleWindow.h"
#include "VXLScriptErrorsController.h"
#include "WaitFor.h"

namespace {

// Runs a VXLMEditorRunning against a host that records what it is asked to do. The fixture puts
// three modules into the manager's global list and builds the object under test on the host. Tests
// then make module windows, activate one and call the script commands, which find their module
// through the key window. Requests that other threads leave are picked up by a later periodical
// pass or by the event loop, so such tests join the thread first and look for the effect
// afterwards. The recorded calls and keywords, the modules' flags and the windows give the
// results.
class RecordingHost : public VXLMEditorRunningHost {
public:
    // With no editorWindow set the editor is never key, so in tests that leave it null only a
    // module window can address a module.
    bool isEditorKeyWindow() override { return editorWindow != nullptr && editorWindow->isActiveWindow(); }
    VXLModule* selectionToModule() override { return selection; }
    void flushUIToData() override { calls.push_back("flushUIToData"); }
    void uiToObj() override { calls.push_back("uiToObj"); }
    int scriptPopupIndex() override { return popupIndex; }
    void updateAll() override { calls.push_back("updateAll"); }
    void takePickedKeyword(const PexaUniString& keyword) override { keywords.push_back(keyword); }

    QWidget* editorWindow = nullptr;
    VXLModule* selection = nullptr;
    int popupIndex = 0;
    // Calls are kept in order, so a test can check the sequence as well as the number.
    std::vector<std::string> calls;
    std::vector<PexaUniString> keywords;
};

// The modules sit in a global list but belong to the fixture: SetUp allocates them and TearDown
// deletes whatever the list still holds. A test that removes a module must therefore delete it
// itself.
class Running : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"Alpha", "Beta", "Gamma"}) {
            auto* module = new VXLModule();
            module->name = PexaUniString(name);
            // Both flags are cleared so that a flag found set later comes from the call being
            // tested and not from the construction of the module.
            module->preferencesDirty = false;
            module->dirty = false;
            VXLModuleManager::modules.push_back(module);
        }
        alpha = VXLModuleManager::modules[0];
        beta = VXLModuleManager::modules[1];
        gamma = VXLModuleManager::modules[2];
        running = std::make_unique<VXLMEditorRunning>(host);
    }

    void TearDown() override
    {
        // The running object goes first, while the modules that its windows and its menu refer to
        // still exist.
        running.reset();
        for (VXLModule* module : VXLModuleManager::modules)
            delete module;
        // The list outlives the test, so it must not keep pointers to the deleted modules for the
        // next one.
        VXLModuleManager::modules.clear();
        VXLModuleManager::scriptToDelete.clear();
        // One test sets this flag. Left on, it would let periodical() serve requests in tests that
        // begin with the manager not started.
        VXLModuleManager::initialized = false;
    }

    // Makes window the active window.
    static void activate(QWidget* window)
    {
        window->show();
        window->raise();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, testwait::patienceMs));
    }

    RecordingHost host;
    VXLModule* alpha = nullptr;
    VXLModule* beta = nullptr;
    VXLModule* gamma = nullptr;
    // Held by pointer so that a test can destroy it midway and look at what remains.
    std::unique_ptr<VXLMEditorRunning> running;
};

TEST_F(Running, WindowsAreMadeOnDemandAndLeaveWithTheirModule)
{
    EXPECT_EQ(running->moduleToWindow(alpha), nullptr);
    running->checkWindowReadyForModule(alpha);
    VXLModuleWindow* window = running->moduleToWindow(alpha);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowModule(), alpha);
    EXPECT_FALSE(window->isVisible());
    // A second request for the same module must keep the first window, which the pointer
    // comparison below shows.
    running->checkWindowReadyForModule(alpha);
    EXPECT_EQ(running->moduleToWindow(alpha), window);
    EXPECT_EQ(running->moduleToWindow(beta), nullptr);

    // From another thread the window comes on the GUI thread.
    std::thread other([this] { running->checkWindowReadyForModule(beta); });
    other.join();
    // The thread has ended, but this GUI thread has not run its event loop since, so the window
    // cannot be there yet. QTRY_VERIFY then processes events until it appears.
    EXPECT_EQ(running->moduleToWindow(beta), nullptr);
    QTRY_VERIFY(running->moduleToWindow(beta) != nullptr);

    // Closing takes out alpha's window alone; beta's entry has to survive.
    running->moduleWindowWillClose(window);
    EXPECT_EQ(running->moduleToWindow(alpha), nullptr);
    EXPECT_NE(running->moduleToWindow(beta), nullptr);
}

TEST_F(Running, InitiallyVisibleWindowsAndTheModuleMenu)
{
    running->checkWindowReadyForModule(alpha);
    running->checkWindowReadyForModule(beta);
    alpha->windowHidden = false;
    beta->windowHidden = true;
    gamma->windowHidden = false;  // no window: nothing to show
    running->showInitiallyVisibleWindows();
    EXPECT_TRUE(running->moduleToWindow(alpha)->isVisible());
    EXPECT_FALSE(running->moduleToWindow(beta)->isVisible());
    EXPECT_EQ(running->moduleToWindow(gamma), nullptr);

    // Wanted play shows the play image before the module plays.
    beta->wantedState = vxl_ModulePlaying;
    // Names the same bundle from which the expected images are loaded below.
    ScopedEnvironment bundle("VEXALO_BUNDLE", std::string(VEXALO_APP_BUNDLE));
    running->updateShowModuleMenu();
    const QList<QAction*> items = running->showModuleMenu()->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), "Alpha");
    EXPECT_EQ(items[1]->text(), "Beta");
    EXPECT_EQ(items[2]->text(), "Gamma");
    const QImage play(QString(VEXALO_APP_BUNDLE) + "/Resources/menuPlayIcon.png");
    const QImage stop(QString(VEXALO_APP_BUNDLE) + "/Resources/menuStopIcon.png");
    ASSERT_FALSE(play.isNull());
    ASSERT_FALSE(stop.isNull());
    // If the two images were equal, the comparisons further down would pass whichever one the menu
    // had chosen.
    EXPECT_NE(play, stop);
    // Both sides are brought to one pixel format, because QImage comparison takes the format into
    // account and a pixmap may come back in another one.
    const auto imageOf = [](QAction* item) {
        return item->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    EXPECT_EQ(imageOf(items[0]), stop.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(imageOf(items[1]), play.convertToFormat(QImage::Format_ARGB32));
    EXPECT_EQ(imageOf(items[2]), stop.convertToFormat(QImage::Format_ARGB32));

    // Choosing Gamma makes its window and brings it up; a title of no
    // module, or of another letter case, does nothing.
    items[2]->trigger();
    ASSERT_NE(running->moduleToWindow(gamma), nullptr);
    EXPECT_TRUE(running->moduleToWindow(gamma)->isVisible());
    // Beta's window exists but is hidden, so a match that ignored letter case would show up as a
    // visible window.
    running->showModule("beta");
    running->showModule("Nobody");
    EXPECT_FALSE(running->moduleToWindow(beta)->isVisible());
    EXPECT_EQ(VXLModuleManager::modules.size(), 3u);
}

TEST_F(Running, StopRestartAndResyncActOnTheModuleOfTheKeyWindow)
{
    // A plain widget that is neither the editor nor a module window.
    QWidget other;
    other.resize(100, 100);
    QWidget editor;
    editor.resize(100, 100);
    host.editorWindow = &editor;
    // The selection is set from the start, so the null result below is due to the key window and
    // not to a missing selection.
    host.selection = beta;
    alpha->wantedState = vxl_ModulePlaying;
    beta->wantedState = vxl_ModulePlaying;

    // Another window is key: nothing happens.
    activate(&other);
    EXPECT_EQ(running->selectedWindowToModule(), nullptr);
    running->stopScript();
    running->restartScript();
    running->resyncScript();
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(alpha->wantedState, vxl_ModulePlaying);
    EXPECT_EQ(beta->wantedState, vxl_ModulePlaying);
    EXPECT_EQ(running->moduleToWindow(beta), nullptr);

    // The editor is key: its selection, with a window made for it.
    activate(&editor);
    EXPECT_EQ(running->selectedWindowToModule(), beta);
    running->stopScript();
    EXPECT_EQ(beta->wantedState, vxl_ModuleStopped);
    EXPECT_TRUE(beta->preferencesDirty);
    EXPECT_NE(running->moduleToWindow(beta), nullptr);
    // One entry in all: the three calls made while the other window was key added nothing, and
    // stopping flushes the page once.
    EXPECT_EQ(host.calls, std::vector<std::string>{"flushUIToData"});

    // A module window is key: its module.
    running->checkWindowReadyForModule(alpha);
    VXLModuleWindow* alphaWindow = running->moduleToWindow(alpha);
    // The host's selection is still beta, so getting alpha shows that an active module window
    // counts by its own module.
    activate(alphaWindow);
    EXPECT_EQ(running->selectedWindowToModule(), alpha);
    running->restartScript();
    EXPECT_TRUE(alphaWindow->restartModule);
    EXPECT_TRUE(alphaWindow->resetAllInstances);
    EXPECT_TRUE(alphaWindow->isVisible());

    // Resync marks the handler the script page shows.
    const std::vector<std::pair<int, int>> popup = {{0, vxl_INIT}, {1, vxl_MESSAGE}, {2, vxl_EVENT},
        {3, vxl_KEYWORDEVENT}, {4, vxl_PERIODICAL}, {5, vxl_PAUSEEVENT}, {6, vxl_SERIALIZE}, {7, vxl_DESERIALIZE},
        {8, vxl_CLEANUP}, {9, -1}, {-1, -1}};
    for (const auto& [index, kind] : popup) {
        // Cleared in each round, otherwise the mark from the previous index would still be set.
        for (auto& flag : alpha->scriptDirty)
            flag = false;
        host.popupIndex = index;
        running->resyncScript();
        for (int k = 0; k < vxl_ScriptTypeCount; ++k)
            EXPECT_EQ(alpha->scriptDirty[k].load(), k == kind) << "index " << index << " kind " << k;
    }
    // Neither the restart nor the resyncs changed the wanted state; only the flags ask for the
    // work.
    EXPECT_EQ(alpha->wantedState, vxl_ModulePlaying);
}

TEST_F(Running, StoppingClearsTheErrorWindow)
{
    VXLScriptErrorsController errors;
    // Building the controller is enough to make it the shared one, through which the running
    // object reaches it.
    ASSERT_EQ(VXLScriptErrorsController::sharedScriptErrorsController(), &errors);
    running->checkWindowReadyForModule(gamma);
    activate(running->moduleToWindow(gamma));
    errors.addErrors({VXLErrorDescC()});
    errors.periodical();
    // Makes sure the error really arrived, so that the empty list after the stop means it was
    // removed.
    ASSERT_EQ(errors.currentErrors().size(), 1u);
    running->stopScript();
    EXPECT_TRUE(errors.currentErrors().empty());
}

TEST_F(Running, StopAllAndResetAllInstances)
{
    for (VXLModule* module : VXLModuleManager::modules)
        module->wantedState = vxl_ModulePlaying;
    // Only beta gets a window. Stopping must reach all three modules, while resetting instances
    // must reach only the module that has a window.
    running->checkWindowReadyForModule(beta);
    running->stopAllModules();
    for (VXLModule* module : VXLModuleManager::modules) {
        EXPECT_EQ(module->wantedState, vxl_ModuleStopped);
        EXPECT_TRUE(module->preferencesDirty);
    }
    running->resetAllInstances();
    EXPECT_FALSE(alpha->resetInstancesPending);
    EXPECT_TRUE(beta->resetInstancesPending);
    EXPECT_TRUE(running->moduleToWindow(beta)->resetAllInstances);
    EXPECT_FALSE(gamma->resetInstancesPending);
}

TEST_F(Running, TheTimerServesRequestsAlsoInAModalDialog)
{
    // Nothing while the module manager is not started.
    running->setUpdateAllAndModuleMenu();
    running->periodical();
    EXPECT_TRUE(host.calls.empty());

    VXLModuleManager::initialized = true;
    VXLModuleManager::prebuildLayersID = {3, 4};
    running->periodical();
    EXPECT_EQ(host.calls, std::vector<std::string>{"updateAll"});
    EXPECT_EQ(running->showModuleMenu()->actions().size(), 3);
    EXPECT_TRUE(VXLModuleManager::prebuildLayersID.empty());
    // The request was used up by the pass before, so this one adds no second updateAll.
    running->periodical();
    EXPECT_EQ(host.calls.size(), 1u);

    // The script thread asks for the menu: the timer rebuilds it while a
    // modal dialog runs.
    QDialog dialog;
    QTimer watch;
    watch.setInterval(10);
    // Accepts the dialog as soon as the menu has two items, which can only happen if it is rebuilt
    // while exec() is running.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (running->showModuleMenu()->actions().size() == 2)
            dialog.accept();
    });
    // One module fewer makes the rebuild visible: the old menu has three items, the new one two.
    delete VXLModuleManager::modules.back();
    VXLModuleManager::modules.pop_back();
    std::thread script([this] { running->setUpdateModuleMenu(); });
    script.join();
    // The shot fires once exec() runs its event loop, so the watch begins inside the dialog.
    QTimer::singleShot(0, &dialog, [&] { watch.start(); });
    dialog.exec();
    EXPECT_EQ(running->showModuleMenu()->actions().size(), 2);
    // This request was for the menu alone, so updateAll has still been called only once.
    EXPECT_EQ(host.calls.size(), 1u);
}

TEST_F(Running, APickedKeywordArrivesOnlyWhileWaiting)
{
    // Eleven bytes for nine characters: six for "layer_", then two, one and two. A conversion byte
    // by byte would give a length of 11.
    const std::string accented = "layer_\xC3\xA9t\xC3\xA9";  // "layer_été"
    // Idle: dropped.
    std::thread idle([&] { running->newkeywordSelectedInUI("dropped"); });
    idle.join();
    running->mainThreadPeriodical();
    EXPECT_TRUE(host.keywords.empty());

    // Waiting: the keyword from the script thread reaches the field whole
    // and the button is released.
    running->keywordPicked(true);
    EXPECT_TRUE(running->isPickMode());
    // A pass with nothing picked delivers nothing and leaves the waiting state on.
    running->mainThreadPeriodical();
    EXPECT_TRUE(host.keywords.empty());
    std::thread picked([&] { running->newkeywordSelectedInUI(accented); });
    picked.join();
    running->mainThreadPeriodical();
    ASSERT_EQ(host.keywords.size(), 1u);
    EXPECT_EQ(Ky3PlayerTools::convertUniString(host.keywords[0]), accented);
    EXPECT_EQ(host.keywords[0].length, 9);  // one unit per character, not per byte
    EXPECT_FALSE(running->isPickMode());

    // Released while waiting: back to idle.
    running->keywordPicked(true);
    running->keywordPicked(false);
    std::thread late([&] { running->newkeywordSelectedInUI("late"); });
    late.join();
    // Waiting again must not bring up the keyword that came in while idle, so the count stays at
    // one.
    running->keywordPicked(true);
    running->mainThreadPeriodical();
    EXPECT_EQ(host.keywords.size(), 1u);
}

TEST_F(Running, WindowsKeptByTheEditorAreUsedInPlace)
{
    // The test owns these windows. As a local it is destroyed when the test body ends, before
    // TearDown deletes the modules the windows were made for.
    std::map<VXLModule*, std::unique_ptr<VXLModuleWindow>> kept;
    int made = 0;
    // The first function only looks a window up and may return null; the second makes one where
    // none exists. The counter shows how often the second is used.
    running->setWindowSource(
        [&](VXLModule* module) -> VXLModuleWindow* {
            auto found = kept.find(module);
            return found == kept.end() ? nullptr : found->second.get();
        },
        [&](VXLModule* module) {
            ++made;
            auto& window = kept[module];
            if (!window)
                window = std::make_unique<VXLModuleWindow>(module);
            return window.get();
        });
    running->stopTimer();
    running->showModule("Beta");
    ASSERT_EQ(kept.count(beta), 1u);
    EXPECT_EQ(made, 1);
    EXPECT_EQ(running->moduleToWindow(beta), kept[beta].get());
    EXPECT_TRUE(kept[beta]->isVisible());
    activate(kept[beta].get());
    running->restartScript();
    EXPECT_TRUE(kept[beta]->restartModule);
    EXPECT_EQ(made, 1);  // the window there is used
    running->resetAllInstances();
    EXPECT_TRUE(beta->resetInstancesPending);
    EXPECT_FALSE(alpha->resetInstancesPending);
    // TearDown resets the pointer again, which does nothing on an empty one.
    running.reset();  // closes none of them
    EXPECT_TRUE(kept[beta]->isVisible());
}

TEST_F(Running, SavingAllStoresThePagesFirst)
{
    running->saveAllModules();
    // The order matters: the page goes into the object before the data is flushed.
    EXPECT_EQ(host.calls, (std::vector<std::string>{"uiToObj", "flushUIToData"}));
    host.calls.clear();
    running->saveAllModulesPrefs();
    EXPECT_TRUE(host.calls.empty());
}

}  // namespace
