// Module windows over the module runtime: creation, hiding, the layer stack
// polled from the main document's script interface on the pass thread, and
// the panel instances that follow it.
#include <Python.h>

#include <QTest>

#include "Ky3PurePythonRuntime.h"
#include "PanelsTestSupport.h"
#include "VXLModuleInstancePool.h"
#include "Ky3PlayerClient.h"
#include "VXLModuleManager.h"
#include "VXLModuleWindow.h"
#include "VXLModuleWindowServices.h"

using panelstest::PanelsFixture;

namespace {

class ModuleWindows : public PanelsFixture {
protected:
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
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
    VXLModule* echo = addModule("Echo", {{vxl_INIT, "LOG.append('init')"}});
    // The module's own unbound instance is not one of the window's.
    for (VXLModuleInstance* own : echo->instances)
        echo->deleteInstance(own);
    echo->layerContextual = true;
    pass();
    ASSERT_EQ(echo->currentState, vxl_ModulePlaying);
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
    ASSERT_TRUE(QTest::qWaitForWindowExposed(shownWindow));
    shownWindow->activateWindow();
    if (QTest::qWaitForWindowActive(shownWindow)) {
        EXPECT_TRUE(Ky3PlayerClient::keyWindowIsOwn());
    }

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
