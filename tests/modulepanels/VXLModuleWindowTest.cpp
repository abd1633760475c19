// Module windows over the module runtime: creation, hiding, the layer stack
// polled from the main document's script interface on the pass thread, the
// panel instances that follow it, what the window forwards to all of them,
// a project's state and minimizing reaching the panels, and the window kept
// within reach of the two screens.
#include <Python.h>

#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <optional>
#include <set>

#include "Ky3PurePythonRuntime.h"
#include "Ky3PlayerClient.h"
#include "PanelsTestSupport.h"
#include "PexaImporters.h"
#include "TestFiles.h"
#include "VXLFrontEndFocus.h"
#include "VXLModuleInstancePool.h"
#include "VXLModuleManager.h"
#include "VXLModuleWindow.h"
#include "VXLModuleWindowServices.h"
#include "VXLViewGeometry.h"
#include "WaitFor.h"

using panelstest::PanelsFixture;

namespace {

class ModuleWindows : public PanelsFixture {
protected:
    // The layer stack the windows last polled is the program's: a test
    // starts from an empty one, not from the stack of the test before.
    void SetUp() override
    {
        PanelsFixture::SetUp();
        program("{}", -1);
        VXLModuleWindow::pythonThreadPeriodicalGlobal();
    }

    // The stack the main document answers (layer id to position) and the
    // focus position; text is a Python expression.
    static void program(const std::string& stack, int focusPosition)
    {
        Ky3PurePythonLock python;
        const std::string code = "import vexaloscriptinterface as v\nv.STACK = " + stack +
                                 "\nv.getStackLayerId = (lambda: dict(v.STACK)) if isinstance(v.STACK, dict) "
                                 "else (lambda: v.STACK)\nv.getFocusLayerPosition = lambda: " +
                                 std::to_string(focusPosition) + "\n";
        ASSERT_EQ(PyRun_SimpleString(code.c_str()), 0);
    }

    // The render thread's poll, the GUI thread's update, then a module pass.
    void frame(VXLModuleWindow& window)
    {
        VXLModuleWindow::pythonThreadPeriodicalGlobal();
        window.updateInstances();
        pass();
    }

    // The built-in font of the built program's bundle (the manager's cleanup
    // drops it).
    static void loadBuiltInFont()
    {
        pxf_install_importers();
        ScopedEnvironment named("VEXALO_BUNDLE", std::string(VEXALO_APP_BUNDLE));
        VXLModuleManager::loadFont();
        ASSERT_NE(VXLModuleManager::font, nullptr);
    }

    // A layer-contextual module with those handlers, playing, without the
    // unbound instance of the fixture's modules.
    VXLModule* contextualModule(const std::string& name, const std::map<int, std::string>& handlers)
    {
        VXLModule* made = addModule(name, handlers);
        for (VXLModuleInstance* own : made->instances)
            made->deleteInstance(own);
        made->layerContextual = true;
        pass();
        EXPECT_EQ(made->currentState, vxl_ModulePlaying);
        return made;
    }

    // The null instance, then the pooled ones.
    static std::vector<VXLUIInstance*> everyInstance(VXLModuleWindow& window)
    {
        std::vector<VXLUIInstance*> all{window.nullInstance()};
        const std::vector<VXLUIInstance*> pooled = window.instancePool()->getAllInstances();
        all.insert(all.end(), pooled.begin(), pooled.end());
        return all;
    }

    static std::map<int, int> states(VXLModuleWindow& window)
    {
        std::map<int, int> byLayer;
        for (VXLUIInstance* panel : window.instancePool()->activeInstances())
            byLayer[panel->layerID] = panel->moduleInstance != nullptr ? panel->moduleInstance->state : -9;
        return byLayer;
    }
};

TEST_F(ModuleWindows, CreationCurrentInstanceAndHiding)
{
    module->windowX = 100, module->windowY = 300, module->windowWidth = 220, module->windowHeight = 140;
    VXLModuleWindow window(module);
    EXPECT_TRUE(window.inherits("VXLModuleWindow"));
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window.size(), QSize(220, 140));
    EXPECT_EQ(window.windowTitle(), "Mod") << "the window bears its module's name";
    // A module bound to no layer: one pooled instance, start requested, shown.
    VXLUIInstance* shown = window.currentInstance();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, window.nullInstance());
    ASSERT_NE(shown->moduleInstance, nullptr);
    EXPECT_EQ(shown->moduleInstance->state, vxl_InstanceStartRequested);
    EXPECT_EQ(shown->layerID, -1);
    EXPECT_EQ(window.focusView()->parentWidget(), shown);
    EXPECT_EQ(window.instancePool()->activeInstances().size(), 1u);
    // The next update keeps it.
    window.updateInstances();
    EXPECT_EQ(window.currentInstance(), shown);

    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testwait::patienceMs));
    EXPECT_FALSE(module->windowHidden);
    window.hide();
    EXPECT_TRUE(module->windowHidden);
    window.show();
    EXPECT_FALSE(module->windowHidden);
    // Switching the current instance moves the focus brackets.
    window.setCurrentInstance(nullptr);
    EXPECT_EQ(window.currentInstance(), window.nullInstance());
    EXPECT_EQ(window.focusView()->parentWidget(), window.nullInstance());
    window.closeWindow();
    EXPECT_FALSE(module->windowHidden);
}

TEST_F(ModuleWindows, LayerInstancesFollowTheStack)
{
    VXLModule* echo = contextualModule("Echo", {{vxl_INIT, "LOG.append('init')"}});
    editor.selected = echo;
    program("{}", -1);
    VXLModuleWindow window(echo);
    editor.window = &window;
    EXPECT_EQ(window.currentInstance(), window.nullInstance());

    struct Step {
        const char* stack;
        int focusPosition;
        std::map<int, int> states;  // layer id to instance state after the frame
        int shownLayer;             // -2: the null instance
    };
    const Step steps[] = {
        // Two layers appear: their instances start in that frame; the focus
        // at position 1 is layer 7.
        {"{3: 0, 7: 1}", 1, {{3, 1}, {7, 1}}, 7},
        // Layer 7 leaves: idle and kept; the focus goes to 3.
        {"{3: 0}", 0, {{3, 1}, {7, 0}}, 3},
        // Back again: running without a new INIT; focus on 3.
        {"{3: 0, 7: 1}", 0, {{3, 1}, {7, 1}}, 3},
        // Two ids at the focus position: the last one met wins.
        {"{3: 0, 7: 0}", 0, {{3, 1}, {7, 1}}, 7},
        // No dictionary: every instance idles, none is deleted.
        {"-1", 0, {{3, 0}, {7, 0}}, -2},
        // Empty stack.
        {"{}", -1, {{3, 0}, {7, 0}}, -2},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.stack);
        program(s.stack, s.focusPosition);
        frame(window);
        // The panel of a switched-to layer enters play on its timer.
        for (VXLUIInstance* panel : window.instancePool()->activeInstances())
            panel->periodical();
        window.updateInstances();
        EXPECT_EQ(states(window), s.states);
        VXLUIInstance* shown = window.currentInstance();
        if (s.shownLayer == -2) {
            EXPECT_EQ(shown, window.nullInstance());
        } else {
            ASSERT_NE(shown, window.nullInstance());
            EXPECT_EQ(shown->layerID, s.shownLayer);
        }
    }
    EXPECT_EQ(takeScriptLog(), "['init', 'init']");

    // Deletion marks: one per call, only running or starting instances;
    // the marked instance is given back at the next update and ended.
    program("{3: 0, 7: 1}", 0);
    frame(window);
    ASSERT_EQ(states(window), (std::map<int, int>{{3, 1}, {7, 1}}));
    window.deleteInstanceNotInSet({});
    int marked = 0;
    VXLModuleInstance* ended = nullptr;
    for (VXLUIInstance* panel : window.instancePool()->activeInstances())
        if (panel->contextualDeleteMe) {
            ++marked;
            ended = panel->moduleInstance;
        }
    EXPECT_EQ(marked, 1);
    ASSERT_NE(ended, nullptr);
    EXPECT_EQ(ended->layerID, 3);
    program("{7: 1}", 1);
    frame(window);
    EXPECT_EQ(states(window), (std::map<int, int>{{7, 1}}));
    EXPECT_EQ(window.currentInstance()->layerID, 7);
    window.deleteInstanceWithLayerID(7);
    program("{}", -1);
    window.updateInstances();
    EXPECT_TRUE(window.instancePool()->activeInstances().empty());
    EXPECT_EQ(window.currentInstance(), window.nullInstance());

    // A stopped module keeps its reset request until it plays.
    echo->wantedState = vxl_ModuleStopped;
    pass();
    ASSERT_EQ(echo->currentState, vxl_ModuleStopped);
    window.contextualModeChanged();
    EXPECT_TRUE(window.resetAllInstances);
    editor.window = nullptr;
    window.closeWindow();
}

}  // namespace

namespace {

TEST_F(ModuleWindows, InterimServicesMakeAndUpdateTheWindows)
{
    VXLModuleWindowServices services;
    VXLModuleEditorServices::install(&services);
    VXLModule* shown = addModule("Shown", {});
    shown->windowHidden = false;
    module->windowHidden = true;
    services.periodical();
    VXLModuleWindow* hiddenWindow = services.windowOf(module);
    VXLModuleWindow* shownWindow = services.windowOf(shown);
    ASSERT_NE(hiddenWindow, nullptr);
    ASSERT_NE(shownWindow, nullptr);
    EXPECT_EQ(services.moduleToWindow(module), hiddenWindow);
    EXPECT_FALSE(hiddenWindow->isVisible());
    EXPECT_TRUE(shownWindow->isVisible());

    // The host sees an active module window as its own.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shownWindow, testwait::patienceMs));
    // Without a front end nobody takes the focus from the main interface;
    // the front end is asked when a module window becomes key.
    EXPECT_FALSE(VXLFrontEndFocus::removeFocusFromVexalo());
    int asked = 0;
    VXLFrontEndFocus::install([&asked] {
        ++asked;
        return true;
    });
    shownWindow->activateWindow();
    if (QTest::qWaitForWindowActive(shownWindow, testwait::patienceMs)) {
        EXPECT_TRUE(Ky3PlayerClient::keyWindowIsOwn());
        EXPECT_GE(asked, 1);
    }
    VXLFrontEndFocus::install(nullptr);

    // The poll on the pass thread, then the update: the focus layer copied,
    // the pre-build set emptied.
    program("{4: 0}", 0);
    VXLModuleManager::prebuildLayersID = {9};
    services.pythonThreadPeriodical();
    services.periodical();
    EXPECT_EQ(VXLModuleWindow::getFocusLayerID(), 4);
    EXPECT_TRUE(VXLModuleManager::prebuildLayersID.empty());

    // A module gone loses its window at the next periodical.
    VXLModuleManager::lock();
    auto& modules = VXLModuleManager::modules;
    modules.erase(std::find(modules.begin(), modules.end(), shown));
    VXLModuleManager::unlock();
    services.periodical();
    EXPECT_EQ(services.windowOf(shown), nullptr);
    delete shown;
    services.closeAll();
    VXLModuleEditorServices::install(&editor);
}

}  // namespace

namespace {

// Every panel instance, the null one first and the sleeping ones too, gets
// what the window forwards; the title is drawn with the built-in font in its
// grey.
TEST_F(ModuleWindows, ForwardsReachEveryInstanceAndTheTitleIsDrawn)
{
    loadBuiltInFont();
    VXLModuleControl* first = describeIn(module, vxl_CtrlKnob, QRectF(10, 10, 20, 20));
    module->windowWidth = 200, module->windowHeight = 120;
    VXLModuleWindow window(module);
    const std::vector<VXLUIInstance*> panels = everyInstance(window);
    ASSERT_EQ(panels.size(), 11u) << "the null instance, one active and nine sleeping";

    // One control per instance, and the focus brackets of the shown one.
    std::vector<QWidget*> merged = window.getControlsMergedInstances();
    ASSERT_EQ(merged.size(), 12u);
    EXPECT_EQ(merged.front()->parentWidget(), window.nullInstance());
    EXPECT_EQ(merged.back()->parentWidget(), panels.back());

    VXLModuleControl* second = describeIn(module, vxl_CtrlKnob, QRectF(40, 10, 20, 20));
    window.updateAllForModule(module);
    EXPECT_EQ(window.getControlsMergedInstances().size(), 23u);
    window.applyOffsetToAllSubViewsPosition(QPointF(5, 7));
    for (VXLUIInstance* panel : panels) {
        ASSERT_NE(panel->controlToView(second), nullptr);
        EXPECT_EQ(VXLViewGeometry::frameOf(panel->controlToView(first)), QRectF(15, 17, 20, 20));
    }

    // A renamed module: every play panel registers its controls again.
    for (VXLUIInstance* panel : panels) {
        std::lock_guard<std::recursive_mutex> hold(panel->reverseMap_Lock);
        panel->ctrlDesc2CtrlDict.clear();
    }
    window.moduleNameChanged();
    for (VXLUIInstance* panel : panels)
        EXPECT_EQ(panel->findControl(second->uniqueID), panel->controlToView(second));

    // The title text: pixels of its grey (138, 145, 154), at some coverage,
    // over the title fill inside the title strip (between its lines and
    // boxes); none without a title.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testwait::patienceMs));
    auto titleInk = [&] {
        const QImage image = grab(window.currentInstance());
        const QColor fill = image.pixelColor(50, 2);
        int inked = 0;
        for (int y = 2; y < 20; ++y)
            for (int x = 46; x < image.width() - 52; ++x) {
                const QColor c = image.pixelColor(x, y);
                const double cover = (c.blue() - fill.blue()) / double(154 - fill.blue());
                inked += cover >= 0.1 && std::abs(c.red() - fill.red() - cover * (138 - fill.red())) <= 4 &&
                         std::abs(c.green() - fill.green() - cover * (145 - fill.green())) <= 4;
            }
        return inked;
    };
    window.setTitle("");
    for (VXLUIInstance* panel : panels)
        EXPECT_TRUE(panel->titleImage().isNull());
    EXPECT_EQ(titleInk(), 0);
    window.setTitle("Renamed");
    EXPECT_EQ(window.windowTitle(), "Renamed");
    ASSERT_NE(window.windowHandle(), nullptr);
    EXPECT_EQ(window.windowHandle()->title(), "Renamed");
    for (VXLUIInstance* panel : panels)
        EXPECT_EQ(panel->titleImage().height(), 8);
    EXPECT_GT(titleInk(), 20);
    window.closeWindow();
}

// A window dragged by its title strip off every screen, from the second
// screen, comes back 16 points below the top of the main screen at x 16;
// the place is recorded in the module.
TEST_F(ModuleWindows, DraggedOffTheSecondScreenComesBack)
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    module->windowWidth = 200, module->windowHeight = 120;
    VXLModuleWindow window(module);
    window.setScreen(screens[1]);
    window.move(20, 30);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testwait::patienceMs));
    ASSERT_EQ(window.screen(), screens[1]);
    ASSERT_EQ(window.pos(), QPoint(20, 30));

    VXLUIInstance* panel = window.currentInstance();
    const QPoint grabbed(100, 10);
    const QPoint away = grabbed - QPoint(3000, 0);
    QTest::mousePress(panel, Qt::LeftButton, {}, grabbed);
    QMouseEvent drag(QEvent::MouseMove, away, panel->mapToGlobal(QPointF(away)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(panel, &drag);
    QTest::mouseRelease(panel, Qt::LeftButton, {}, panel->mapFromGlobal(window.mapToGlobal(grabbed)));
    const QScreen* main = QGuiApplication::primaryScreen();
    const int menuBar = main->availableGeometry().top() - main->geometry().top();
    EXPECT_EQ(window.pos(), QPoint(16, 16 + menuBar));
    EXPECT_EQ(module->windowX, 16.0f);
    EXPECT_EQ(module->windowY, static_cast<float>(main->geometry().height() - 16 - menuBar - 120));
    window.closeWindow();
}

// A project's module state builds the instances of its layers at the next
// update, and the next pass runs INIT, then DESERIALIZE with the layer's
// state, for each.
TEST_F(ModuleWindows, ProjectStateBuildsItsLayersInstances)
{
    VXLModuleWindowServices services;
    VXLModuleEditorServices::install(&services);
    VXLModule* echo = contextualModule(
        "Echo", {{vxl_INIT, "LOG.append('init')"}, {vxl_DESERIALIZE, "LOG.append(('state', inDict['v']))"}});
    program("{}", -1);
    services.pythonThreadPeriodical();
    services.periodical();
    VXLModuleWindow* window = services.windowOf(echo);
    ASSERT_NE(window, nullptr);
    takeScriptLog();

    {
        Ky3PurePythonLock python;
        PyObject* globals = PyDict_New();
        PyObject* stored =
            PyRun_String("{'Echo': {'2': {'v': 2}, '5': {'v': 5}}}", Py_eval_input, globals, globals);
        ASSERT_NE(stored, nullptr);
        VXLModuleManager::deserializeAll(stored);
        Py_DECREF(stored);
        Py_DECREF(globals);
    }
    EXPECT_TRUE(window->resetAllInstances);
    program("{2: 0, 5: 1}", 0);
    services.pythonThreadPeriodical();
    services.periodical();
    EXPECT_EQ(states(*window), (std::map<int, int>{{2, vxl_InstanceStartRequested}, {5, vxl_InstanceStartRequested}}));
    EXPECT_TRUE(VXLModuleManager::prebuildLayersID.empty());
    pass();
    EXPECT_EQ(takeScriptLog(), "['init', ('state', 2), 'init', ('state', 5)]");
    EXPECT_EQ(states(*window), (std::map<int, int>{{2, vxl_InstanceRunning}, {5, vxl_InstanceRunning}}));
    EXPECT_TRUE(echo->pendingDeserialize.empty());
    services.closeAll();
    VXLModuleEditorServices::install(&editor);
}

// A project opened while the instances of the shown layers still wait for
// their INIT: the module pass may start them before the GUI thread rebuilds
// the instances, and those it starts are then replaced. The state goes to
// the instances that replace them, handler state and automatically kept
// control values alike, not to the ones that go.
TEST_F(ModuleWindows, AProjectsStateReachesTheInstancesThatReplaceTheWaitingOnes)
{
    VXLModuleWindowServices services;
    VXLModuleEditorServices::install(&services);
    VXLModule* echo = contextualModule(
        "Echo", {{vxl_INIT, "LOG.append('init')"}, {vxl_DESERIALIZE, "LOG.append(('state', inDict['v']))"}});
    VXLModuleControl* level = describeIn(echo, vxl_CtrlHSlider, QRectF(10, 10, 100, 16));
    program("{2: 0, 5: 1}", 0);
    services.periodical();
    VXLModuleWindow* window = services.windowOf(echo);
    ASSERT_NE(window, nullptr);
    services.pythonThreadPeriodical();
    services.periodical();
    ASSERT_EQ(states(*window), (std::map<int, int>{{2, vxl_InstanceStartRequested}, {5, vxl_InstanceStartRequested}}));
    takeScriptLog();

    {
        const std::string key = "'" + std::to_string(level->uniqueID) + "_0'";
        const std::string text = "{'Echo': {'2': {'v': 2, '__AUTO_SERIALIZE': {" + key + ": 0.25}}, '5': {'v': 5, " +
                                 "'__AUTO_SERIALIZE': {" + key + ": 0.75}}}}";
        Ky3PurePythonLock python;
        PyObject* globals = PyDict_New();
        PyObject* stored = PyRun_String(text.c_str(), Py_eval_input, globals, globals);
        ASSERT_NE(stored, nullptr);
        VXLModuleManager::deserializeAll(stored);
        Py_DECREF(stored);
        Py_DECREF(globals);
    }
    pass();
    EXPECT_EQ(takeScriptLog(), "['init', 'init']") << "the waiting instances start without the state";
    services.pythonThreadPeriodical();
    services.periodical();
    pass();
    EXPECT_EQ(takeScriptLog(), "['init', ('state', 2), 'init', ('state', 5)]");
    EXPECT_EQ(states(*window), (std::map<int, int>{{2, vxl_InstanceRunning}, {5, vxl_InstanceRunning}}));
    std::map<int, double> shown;
    for (VXLUIInstance* panel : window->instancePool()->activeInstances())
        if (VXLCtrl* view = panel->controlToView(level))
            shown[panel->layerID] = view->floatValueAtIndex(0);
    EXPECT_EQ(shown, (std::map<int, double>{{2, 0.25}, {5, 0.75}}));
    EXPECT_TRUE(echo->pendingDeserialize.empty());
    services.closeAll();
    VXLModuleEditorServices::install(&editor);
}

// A contextual module's window showing layer 3's panel, with a slider, and
// the panels of layers 3 and 5 built (played in and shown).
class MinimizedWindows : public ModuleWindows {
protected:
    void SetUp() override
    {
        ModuleWindows::SetUp();
        fader = contextualModule("Fader", {});
        level = describeIn(fader, vxl_CtrlHSlider, QRectF(10, 10, 100, 16));
        editor.selected = fader;
        program("{}", -1);
        window = std::make_unique<VXLModuleWindow>(fader);
        editor.window = window.get();
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), testwait::patienceMs));
        program("{3: 0, 5: 1}", 0);
        frame(*window);
        for (VXLUIInstance* panel : window->instancePool()->activeInstances())
            panel->periodical();
        window->updateInstances();
        ASSERT_EQ(window->currentInstance()->layerID, 3);
        fullHeight = window->height();
    }
    void TearDown() override
    {
        editor.window = nullptr;
        window->closeWindow();
        window.reset();
        ModuleWindows::TearDown();
    }

    // The layers whose panels show the slider, as they would once shown.
    std::set<int> showingControls()
    {
        std::set<int> layers;
        for (VXLUIInstance* panel : window->instancePool()->activeInstances())
            if (panel->controlToView(level)->isVisibleTo(panel))
                layers.insert(panel->layerID);
        return layers;
    }

    VXLModule* fader = nullptr;
    VXLModuleControl* level = nullptr;
    std::unique_ptr<VXLModuleWindow> window;
    int fullHeight = 0;
};

// A workspace that minimizes the window and restores it takes the shown
// panel and the other panels of the module's instances along, as the
// panel's minimize box does.
TEST_F(MinimizedWindows, AWorkspaceTakesThePanelsOfTheInstancesAlong)
{
    window->minimize(true);
    EXPECT_TRUE(window->minimized);
    EXPECT_EQ(window->height(), 22);
    EXPECT_EQ(showingControls(), std::set<int>{});
    window->minimize(false);
    EXPECT_FALSE(window->minimized);
    EXPECT_EQ(window->height(), fullHeight);
    EXPECT_EQ(window->currentInstance()->height(), fullHeight);
    EXPECT_EQ(showingControls(), (std::set<int>{3, 5}));

    // Minimized by the shown panel's box, then restored by a workspace.
    QTest::mouseClick(window->currentInstance(), Qt::LeftButton, {}, QPoint(30, 10));
    ASSERT_TRUE(window->minimized);
    ASSERT_EQ(showingControls(), std::set<int>{});
    window->minimize(false);
    EXPECT_EQ(window->currentInstance()->height(), fullHeight);
    EXPECT_EQ(showingControls(), (std::set<int>{3, 5}));
}

// A panel the render thread binds while the window is minimized has its
// minimizing carried out later by the GUI thread: a window restored
// meanwhile keeps the panel's controls.
TEST_F(MinimizedWindows, APanelBoundWhileMinimizedFollowsTheWindowRestoredMeanwhile)
{
    window->minimize(true);
    VXLModuleManager::prebuildLayersID.insert(9);
    window->pythonQuickContextualUpdate();
    VXLModuleManager::prebuildLayersID.clear();
    ASSERT_NE(window->instancePool()->findInstanceByLayerID(9), nullptr);
    window->minimize(false);
    runRefresher();
    EXPECT_EQ(showingControls(), (std::set<int>{3, 5, 9}));
}

// A module that stops while the panel of a new layer is being made.
class StopsWhileMakingAPanel : public VXLModule {
public:
    VXLModuleInstance* newInstance(VXLModulePanelView* view, int layerID) override
    {
        if (layerID == stopAtLayer) {
            // What the pass thread does meanwhile.
            wantedState = vxl_ModuleStopped;
            currentState = vxl_ModuleStopped;
        }
        return VXLModule::newInstance(view, layerID);
    }
    int stopAtLayer = -100;
};

// The editor's restart is handed to the module at the next update, whether
// it plays or is stopped, and the next pass starts it again. A new layer's
// instance made while the module stops stays new until the module plays;
// the first poll then asks it to start.
TEST_F(ModuleWindows, RestartAndANewLayerWhileStopped)
{
    VXLModule* again = addModule("Again", {{vxl_INIT, "LOG.append('init')"}, {vxl_CLEANUP, "LOG.append('cleanup')"}});
    for (VXLModuleInstance* own : again->instances)
        again->deleteInstance(own);
    pass();
    VXLModuleWindow window(again);
    pass();
    struct Case {
        int state;
        const char* log;
    };
    const Case cases[] = {{vxl_ModulePlaying, "['cleanup', 'init']"}, {vxl_ModuleStopped, "['init']"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        again->wantedState = c.state;
        pass();
        ASSERT_EQ(again->currentState, c.state);
        takeScriptLog();
        again->preferencesDirty = false;
        window.restartModule = true;
        window.updateInstances();
        EXPECT_FALSE(window.restartModule);
        EXPECT_EQ(again->wantedState, vxl_ModuleRestart);
        EXPECT_TRUE(again->preferencesDirty);
        pass();
        EXPECT_EQ(again->currentState, vxl_ModulePlaying);
        EXPECT_EQ(again->wantedState, vxl_ModulePlaying);
        EXPECT_EQ(takeScriptLog(), c.log);
    }
    window.closeWindow();

    auto* late = new StopsWhileMakingAPanel();
    late->setAndCheckName(PexaUniString("Late"));
    late->scripts[vxl_INIT] = PexaUniString("LOG.append('init')");
    late->layerContextual = true;
    late->wantedState = vxl_ModulePlaying;
    VXLModuleManager::lock();
    VXLModuleManager::modules.push_back(late);
    VXLModuleManager::modulesByName[late->name] = late;
    VXLModuleManager::unlock();
    pass();
    ASSERT_EQ(late->currentState, vxl_ModulePlaying);
    program("{3: 0}", 0);
    VXLModuleWindow::pythonThreadPeriodicalGlobal();
    VXLModuleWindow lateWindow(late);
    editor.selected = late;
    editor.window = &lateWindow;
    frame(lateWindow);
    ASSERT_EQ(states(lateWindow), (std::map<int, int>{{3, vxl_InstanceRunning}}));

    late->stopAtLayer = 9;
    program("{3: 0, 9: 1}", 0);
    frame(lateWindow);
    ASSERT_EQ(late->currentState, vxl_ModuleStopped);
    EXPECT_EQ(states(lateWindow).at(9), vxl_InstanceCreated);
    frame(lateWindow);
    EXPECT_EQ(states(lateWindow).at(9), vxl_InstanceCreated) << "stopped: no start";
    late->stopAtLayer = -100;
    late->wantedState = vxl_ModulePlaying;
    pass();
    ASSERT_EQ(late->currentState, vxl_ModulePlaying);
    takeScriptLog();
    EXPECT_EQ(states(lateWindow).at(9), vxl_InstanceCreated);
    // The stack is the same, the module's state is not: the next poll's
    // quick update asks the instance to start, before any GUI update.
    VXLModuleWindow::pythonThreadPeriodicalGlobal();
    EXPECT_EQ(states(lateWindow).at(9), vxl_InstanceStartRequested);
    pass();
    EXPECT_EQ(states(lateWindow).at(9), vxl_InstanceRunning);
    EXPECT_EQ(takeScriptLog(), "['init']");
    editor.window = nullptr;
    lateWindow.closeWindow();
}

// A new module's window opens in the column of the shown ones, above the
// highest, or beside the column when the column is full to the area's top,
// overlapping none of them (frames y-up, as modules keep them). It opens
// clear of the output windows too (here the output and the preview as the
// program lays them out at its first start on screens of those sizes, under
// a menu window 30 high): right of the module column under the output where
// the screen has room; where it has none, clear of the module windows where
// it covers the least of the output windows (on 1366 x 768, the output's
// lower right corner).
TEST(NewModuleWindows, OpenClearOfTheShownOnes)
{
    // The shipped modules' column: Layer Fader at the bottom, Blink, Auto Pan.
    const std::vector<QRectF> shipped = {{0, 16, 180, 150}, {0, 182, 180, 100}, {0, 298, 180, 100}};
    const QSizeF untitled(400, 280);
    struct Case {
        const char* what;
        std::vector<QRectF> shown;
        QRectF area;
        std::optional<QPointF> place;
        std::vector<QRectF> outputs = {};
        bool overOutputs = false;
    };
    const Case cases[] = {
        {"above the column", shipped, {0, 0, 1280, 994}, QPointF(0, 414)},
        {"beside a full column", shipped, {0, 0, 1280, 600}, QPointF(196, 16)},
        {"beside a window the width reaches",
         {{0, 16, 180, 500}, {196, 16, 300, 560}},
         {0, 0, 1280, 600},
         QPointF(512, 16)},
        {"the area's edges", {{-50, -20, 180, 100}}, {10, 30, 1000, 700}, QPointF(10, 96)},
        {"no room", shipped, {0, 0, 500, 600}, std::nullopt},
        {"no window shown", {}, {0, 0, 1280, 994}, std::nullopt},
        {"1920 x 1080, under the output", shipped, {0, 0, 1920, 1050}, QPointF(196, 16),
         {{196, 474, 1024, 576}, {1236, 690, 480, 360}}},
        {"1280 x 1024, right of the preview under the output", shipped, {0, 0, 1280, 994}, QPointF(692, 16),
         {{196, 418, 1024, 576}, {196, 42, 480, 360}}},
        {"1366 x 768, no room beside the output windows", shipped, {0, 0, 1366, 738}, QPointF(966, 0),
         {{196, 162, 1024, 576}, {1236, 640, 130, 98}}, true},
        {"output windows, no module window", {}, {0, 0, 1920, 1050}, QPointF(0, 0), {{196, 474, 1024, 576}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<QPointF> place = VXLModuleWindow::freePlace(untitled, c.shown, c.area, c.outputs);
        ASSERT_EQ(place.has_value(), c.place.has_value());
        if (!place)
            continue;
        EXPECT_EQ(*place, *c.place) << place->x() << ", " << place->y();
        const QRectF frame(*place, untitled);
        EXPECT_TRUE(c.area.contains(frame));
        for (const QRectF& other : c.shown)
            EXPECT_FALSE(frame.intersects(other));
        const bool overOutputs = std::any_of(c.outputs.begin(), c.outputs.end(),
                                             [&frame](const QRectF& output) { return frame.intersects(output); });
        EXPECT_EQ(overOutputs, c.overOutputs);
    }
}

}  // namespace
