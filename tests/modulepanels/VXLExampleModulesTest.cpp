// The example modules the program ships: read from the built bundle's
// Resources/Modules, started at once, their windows shown, their controls
// built by kind, and their controls and handlers driving the mixer's
// keywords.
#include <Python.h>

#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Ky3PurePythonRuntime.h"
#include "PanelsTestSupport.h"
#include "VXLCtrlButton.h"
#include "VXLCtrlSlider.h"
#include "VXLCtrlText.h"
#include "VXLModuleControl.h"
#include "VXLModuleFolders.h"
#include "VXLModuleWindow.h"
#include "VXLModuleWindowServices.h"

using panelstest::PanelsFixture;

namespace {

class ExampleModules : public PanelsFixture {
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        const char* saved = std::getenv("VEXALO_BUNDLE");
        hadBundle = saved != nullptr;
        if (hadBundle)
            savedBundle = saved;
        setenv("VEXALO_BUNDLE", VEXALO_APP_BUNDLE, 1);
        VXLModuleManager::loadModules();
    }
    void TearDown() override
    {
        if (hadBundle)
            setenv("VEXALO_BUNDLE", savedBundle.c_str(), 1);
        else
            unsetenv("VEXALO_BUNDLE");
        PanelsFixture::TearDown();
    }

    static VXLModule* named(const char* name)
    {
        auto found = VXLModuleManager::modulesByName.find(PexaUniString(name));
        return found == VXLModuleManager::modulesByName.end() ? nullptr : found->second;
    }

    // The module shown by the test window's panel, playing, with one running
    // instance not bound to a layer.
    VXLModuleInstance* show(VXLModule* shown)
    {
        VXLUIInstance* panel = window->panel;
        panel->editMode = false;
        panel->playMode = true;
        panel->updateAllForModule(shown);
        VXLModuleInstance* running = shown->newInstance(panel, -1);
        running->state = vxl_InstanceStartRequested;
        panel->moduleInstance = running;
        pass();
        pass();
        return running;
    }

    VXLCtrl* view(const char* name)
    {
        for (VXLModuleControl* description : window->panel->module->controls)
            if (description->name == PexaUniString(name))
                return window->panel->controlToView(description);
        return nullptr;
    }

    std::string savedBundle;
    bool hadBundle = false;
};

}  // namespace

TEST_F(ExampleModules, LoadFromTheBundleStartAndShowTheirWindows)
{
    struct Shipped {
        const char* name;
        bool contextual;
        int controls;
        // The controls whose values a project keeps (every one but the
        // captions, and Layer Fader's, which show their layer: the project
        // keeps the layer).
        std::vector<std::string> kept;
    };
    const Shipped shipped[] = {{"Layer Fader", true, 5, {}},
                               {"Blink", false, 3, {"blink", "rate"}},
                               {"Auto Pan", false, 3, {"speed"}}};
    for (const Shipped& s : shipped) {
        SCOPED_TRACE(s.name);
        VXLModule* example = named(s.name);
        ASSERT_NE(example, nullptr);
        EXPECT_EQ(example->shippedFileName, std::string(s.name) + ".vxm");
        EXPECT_TRUE(example->userFileName.empty());  // read only: nothing copied until it changes
        EXPECT_EQ(example->layerContextual, s.contextual);
        EXPECT_EQ(example->wantedState.load(), vxl_ModulePlaying);
        EXPECT_FALSE(example->windowHidden);
        EXPECT_EQ(static_cast<int>(example->controls.size()), s.controls);
        std::vector<std::string> kept;
        for (VXLModuleControl* control : example->controls)
            if (control->getAutoSerialize())
                kept.push_back(Ky3PurePythonRuntime::uniToUtf8(control->name));
        EXPECT_EQ(kept, s.kept);
        // On the first screen.
        EXPECT_GE(example->windowX, 0);
        EXPECT_LE(example->windowX + example->windowWidth, 640);
    }
    EXPECT_EQ(VXLModuleFolders::shipped(), std::string(VEXALO_APP_BUNDLE) + "/Resources/Modules");

    // Each control is built by its kind.
    show(named("Layer Fader"));
    EXPECT_TRUE(static_cast<VXLCtrlSlider*>(view("opacity"))->vertical);
    EXPECT_NE(dynamic_cast<VXLCtrlKnob*>(view("x")), nullptr);
    EXPECT_NE(dynamic_cast<VXLCtrlButton*>(view("visible")), nullptr);
    EXPECT_NE(dynamic_cast<VXLCtrlCaption*>(view("opacityLabel")), nullptr);
    grab(window->panel);
    show(named("Blink"));
    EXPECT_NE(dynamic_cast<VXLCtrlButton*>(view("blink")), nullptr);
    EXPECT_NE(dynamic_cast<VXLCtrlNumfield*>(view("rate")), nullptr);
    show(named("Auto Pan"));
    EXPECT_NE(dynamic_cast<VXLCtrlKnob*>(view("speed")), nullptr);
    EXPECT_NE(dynamic_cast<VXLCtrlCaption*>(view("phase")), nullptr);

    // The program's window services show a window for each, on the screen.
    {
        VXLModuleWindowServices services;
        VXLModuleEditorServices::install(&services);
        services.periodical();
        for (const Shipped& s : shipped) {
            SCOPED_TRACE(s.name);
            VXLModuleWindow* shown = services.windowOf(named(s.name));
            ASSERT_NE(shown, nullptr);
            EXPECT_TRUE(shown->isVisible());
            EXPECT_TRUE(QRect(0, 0, 640, 480).contains(shown->frameGeometry()));
        }
        // Shown where they were shipped to show, playing: nothing really
        // changed, so the quit's save leaves them in the bundle.
        for (const Shipped& s : shipped) {
            SCOPED_TRACE(s.name);
            VXLModule* example = named(s.name);
            EXPECT_EQ(example->currentState.load(), vxl_ModulePlaying);
            EXPECT_TRUE(example->save_preferences_to_disk());
            EXPECT_TRUE(example->userFileName.empty());
            EXPECT_FALSE(std::filesystem::exists(VXLModuleFolders::user() + "/" + s.name + ".vxm"));
        }
        services.closeAll();
        VXLModuleEditorServices::install(&editor);
    }
}

// The fader's controls drive the layer's opacity, position and visibility
// through their output maps.
TEST_F(ExampleModules, LayerFaderControlsReachTheMixer)
{
    show(named("Layer Fader"));
    setValueCalls();
    QTest::mouseClick(view("opacity"), Qt::LeftButton, {}, QPoint(8, 100 - 49));  // half-way up
    QTest::mouseClick(view("x"), Qt::LeftButton, {}, QPoint(38, 20));            // 3 o'clock on the ring
    QTest::mouseClick(view("visible"), Qt::LeftButton, {}, QPoint(4, 6));         // off
    pass();
    pass();
    // x: -512 + 0.625 x 1.3333333730697632 x 1024.
    EXPECT_EQ(setValueCalls(), "[('layer_opacity', 0.5, 'Layer Fader'), ('layer_x', 341.33335876464844, 'Layer "
                               "Fader'), ('layer_visible', 0.0, 'Layer Fader')]");
}
