// The example modules the program ships, loaded from the built bundle by the
// program's module extension with their windows, playing in the bundle's
// main document: their controls used in their windows, their effects read
// back through the mixer's keywords and seen in the output window, and
// Layer Fader's panels following their layers.
#include "MainDocumentTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

#include "VXLCtrl.h"
#include "VXLCtrlText.h"
#include "VXLModuleControl.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleInstancePool.h"
#include "VXLModulePanelsHostExtension.h"
#include "VXLModuleWindow.h"
#include "VXLUIInstance.h"

namespace {

class ExamplesInThePlayer : public MainDocumentTest {
protected:
    void SetUp() override
    {
        VXLModuleHostExtension::installServices();
        extension.inner = &modules;
        extension.onLaunchPython = [this] { modules.launchPython(); };
        MainDocumentTest::SetUp();
    }
    void TearDown() override
    {
        stopModules();
        MainDocumentTest::TearDown();
    }

    // The shipped module's window once its panel has a running instance.
    VXLModuleWindow* runningWindow(const char* name)
    {
        VXLModule* module = extension.run([name] { return VXLModuleManager::findByName(PexaUniString(name)); });
        EXPECT_NE(module, nullptr) << name << " is not loaded";
        if (module == nullptr)
            return nullptr;
        EXPECT_FALSE(module->shippedFileName.empty());
        VXLModuleWindow* window = nullptr;
        EXPECT_TRUE(serveUntil([&] {
            window = dynamic_cast<VXLModuleWindow*>(VXLModuleEditorServices::get().moduleToWindow(module));
            if (window == nullptr || window->currentInstance() == nullptr)
                return false;
            VXLModuleInstance* running = window->currentInstance()->moduleInstance;
            return running != nullptr &&
                   extension.run([running] { return running->state == vxl_InstanceRunning; });
        })) << name << " does not run in its window";
        return window;
    }

    // The control of a shipped module running in its window, after a few
    // frames of its passes.
    VXLCtrl* runningControl(const char* module, const char* name)
    {
        VXLModuleWindow* window = runningWindow(module);
        if (window == nullptr)
            return nullptr;
        frames(10);
        VXLCtrl* control = view(window, name);
        EXPECT_NE(control, nullptr) << module << " has no control " << name;
        return control;
    }

    static VXLCtrl* view(VXLModuleWindow* window, const char* name)
    {
        return view(window != nullptr ? window->currentInstance() : nullptr, name);
    }
    static VXLCtrl* view(VXLUIInstance* panel, const char* name)
    {
        if (panel == nullptr || panel->module == nullptr)
            return nullptr;
        for (VXLModuleControl* description : panel->module->controls)
            if (description->name == PexaUniString(name))
                return panel->controlToView(description);
        return nullptr;
    }

    // The focused layer's value behind keyword as a number (a truth value
    // as 1 or 0).
    double focused(const std::string& keyword)
    {
        const std::string repr = value(keyword, 0);
        if (repr == "True" || repr == "False")
            return repr == "True" ? 1 : 0;
        try {
            return std::stod(repr);
        } catch (...) {
            ADD_FAILURE() << keyword << " answered " << repr;
            return NAN;
        }
    }

    // The ids of the layers of the stack that Layer Fader's panel does not
    // show as they are (opacity, x, visible), its panel not running
    // included; "[]" when every panel shows its layer. Panels and layers
    // are read at one moment of the render thread, where both change.
    std::string layersTheirPanelsDoNotShow()
    {
        VXLModuleWindow* window = runningWindow("Layer Fader");
        if (window == nullptr)
            return "no window";
        return extension.run([&] {
            std::string panels;
            for (VXLUIInstance* panel : window->instancePool()->activeInstances()) {
                if (panel->moduleInstance == nullptr || panel->moduleInstance->state != vxl_InstanceRunning)
                    continue;
                double shown[3] = {NAN, NAN, NAN};
                const char* names[3] = {"opacity", "x", "visible"};
                for (int i = 0; i < 3; ++i)
                    if (VXLCtrl* control = view(panel, names[i]))
                        shown[i] = control->floatValueAtIndex(0);
                char entry[128];
                std::snprintf(entry, sizeof entry, "%d: (%.17g, %.17g, %.17g), ", panel->layerID, shown[0], shown[1],
                              shown[2]);
                panels += entry;
            }
            return evaluateInMainDocument(main,
                                          "result = (lambda panels: [s.layerId for s in vexaloscriptinterface.layerSet("
                                          "vexaloscriptinterface.shownSet()) if panels.get(s.layerId) != "
                                          "(float(s.opacity), float(s.x), float(s.visible))])({" +
                                              panels + "})\n",
                                          {})
                .repr;
        });
    }

    // Sets a module's wanted state and waits until it is in it.
    void bringModuleTo(const char* name, int state)
    {
        VXLModule* module = extension.run([name] { return VXLModuleManager::findByName(PexaUniString(name)); });
        ASSERT_NE(module, nullptr);
        extension.run([&] { module->wantedState = state; });
        EXPECT_TRUE(serveUntil([&] { return extension.run([&] { return module->currentState.load() == state; }); }));
    }

    // Lets the module passes of a few frames run.
    void frames(int count)
    {
        for (int i = 0; i < count; ++i)
            extension.run([] {});
    }

    VXLModulePanelsHostExtension modules;
};

}  // namespace

// Blink flashes the focused layer (the test image, at the bottom) once its
// box is ticked: the layer goes hidden and visible again, the bars with it;
// unticked, the layer stays visible.
TEST_F(ExamplesInThePlayer, BlinkFlashesTheFocusedLayer)
{
    VXLCtrl* box = runningControl("Blink", "blink");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(focused("layer_visible"), 1) << "Blink flashes before its box is ticked";
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 6));

    Rgba seen{};
    EXPECT_TRUE(serveUntil([&] { return focused("layer_visible") == 0; })) << "the layer is never hidden";
    EXPECT_TRUE(pixelBecomes(128 * 1 + 64, barRow, black, seen)) << seen[0] << " " << seen[1] << " " << seen[2];
    EXPECT_TRUE(serveUntil([&] { return focused("layer_visible") == 1; })) << "the layer is never shown again";
    EXPECT_TRUE(pixelBecomes(128 * 1 + 64, barRow, barColours[1], seen))
        << seen[0] << " " << seen[1] << " " << seen[2];

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, 6));
    EXPECT_TRUE(serveUntil([&] { return focused("layer_visible") == 1; }));
    frames(30);
    EXPECT_EQ(focused("layer_visible"), 1) << "Blink goes on once its box is unticked";
    EXPECT_TRUE(near_rgba(barAt(*capture(), 1), barColours[1]));
}

// Auto Pan leaves the focused layer where it is until its speed knob is
// turned; then it moves the layer from side to side on a sine of 256 points,
// the bars with it, and its caption shows the phase.
TEST_F(ExamplesInThePlayer, AutoPanMovesTheFocusedLayerOnASine)
{
    VXLCtrl* knob = runningControl("Auto Pan", "speed");
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(focused("layer_x"), 0) << "Auto Pan moves before its knob is turned";
    QTest::mouseClick(knob, Qt::LeftButton, {}, QPoint(48, 25));  // 3 o'clock on the ring

    // Positions on both sides of the middle, none beyond 256.
    bool left = false, right = false;
    EXPECT_TRUE(serveUntil([&] {
        const double x = focused("layer_x");
        EXPECT_LE(std::fabs(x), 256.0 + 1e-3);
        left = left || x < -16;
        right = right || x > 16;
        return left && right;
    })) << "the layer does not swing: left " << left << ", right " << right;

    // The picture follows: the first bar's left edge is somewhere else than
    // at 0 while the layer is away from the middle.
    EXPECT_TRUE(serveUntil([&] {
        const double x = focused("layer_x");
        if (std::fabs(x) < 64)
            return false;
        std::unique_ptr<PexaCanvas> frame = capture();
        // Where the layer was moved to, the yellow bar's middle lies 64
        // points further than at rest: with more than 64 of movement, the
        // place of the resting middle of the yellow bar shows another bar.
        return !static_cast<bool>(near_rgba(barAt(*frame, 1), barColours[1], 3));
    })) << "the bars do not move";

    // The caption follows the phase.
    auto* phase = dynamic_cast<VXLCtrlCaption*>(view(runningWindow("Auto Pan"), "phase"));
    ASSERT_NE(phase, nullptr);
    std::set<std::string> captions;
    EXPECT_TRUE(serveUntil([&] {
        captions.insert(extension.run([phase] {
            Ky3PurePythonLock python;
            PyObject* caption = phase->pyGetAttribute(PexaUniString("CAPTION"));
            const std::string shown = caption != nullptr ? text(caption, true) : "none";
            Py_XDECREF(caption);
            return shown;
        }));
        return captions.size() >= 3;
    })) << "the phase caption does not change";
    for (const std::string& shown : captions)
        EXPECT_EQ(shown.rfind("'phase ", 0), 0u) << shown;
}

// Layer Fader's panel of each layer shows that layer's opacity, x and
// visibility whatever changes them, and sends nothing back: after each step
// below every panel shows its own layer, and no change of the mixer came
// from Layer Fader (its controls keep nothing a duplicated layer's panel
// would be handed). A panel made for a layer already changed (the
// duplicated layer's) or that did not run while its layer changed (the
// module stopped or paused) shows the layer once it runs.
TEST_F(ExamplesInThePlayer, LayerFaderShowsItsLayerWhateverChangesIt)
{
    VXLCtrl* blink = runningControl("Blink", "blink");
    ASSERT_NE(blink, nullptr);
    ASSERT_EQ(layersTheirPanelsDoNotShow(), "[]");
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"keys on the focused layer",
         [&] {
             press("2");
             press("-");
             press("h");
             press("LEFTARROW", true);
         }},
        {"a script, on a layer without the focus",
         [&] { py("vexaloscriptinterface.setValue('layer_opacity', 0.25, 1, '')"); }},
        {"another module: Blink flashing the focused layer",
         [&] {
             QTest::mouseClick(blink, Qt::LeftButton, {}, QPoint(4, 6));
             EXPECT_TRUE(serveUntil([&] { return focused("layer_visible") == 1; }));
         }},
        {"another module: Blink switched off", [&] { QTest::mouseClick(blink, Qt::LeftButton, {}, QPoint(4, 6)); }},
        {"Edit > Clear Layer Media", [&] { menu("menuClearLayer"); }},
        {"Edit > Duplicate Layer",
         [&] {
             press("1");
             menu("menuDuplicateLayer");
         }},
        {"keys while Layer Fader is stopped",
         [&] {
             bringModuleTo("Layer Fader", vxl_ModuleStopped);
             press("+");
             press("h");
             press("RIGHTARROW", true);
             bringModuleTo("Layer Fader", vxl_ModulePlaying);
         }},
        {"keys while Layer Fader is paused",
         [&] {
             bringModuleTo("Layer Fader", vxl_ModulePaused);
             press("-");
             press("h");
             press("LEFTARROW", true);
             bringModuleTo("Layer Fader", vxl_ModulePlaying);
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        std::string missed;
        EXPECT_TRUE(serveUntil([&] { return (missed = layersTheirPanelsDoNotShow()) == "[]"; })) << missed;
    }
    EXPECT_EQ(py("[c[1:4] for c in outputs.recorder.changes if c[4] == 'Layer Fader']"), "[]");
}

// A drag of Layer Fader's X knob goes on from where the user has the knob
// whatever the panel follows meanwhile: the mixer takes each value the knob
// sends later than the knob moves (here when the test hands it over), so
// that the layer's change a step made comes back to the panel after the next
// step; the panel leaves the knob where the user put it, and the layer and
// the panel end where the drag ends.
TEST_F(ExamplesInThePlayer, LayerFaderLeavesItsKnobWhereTheUsersDragPutsIt)
{
    VXLCtrl* knob = runningControl("Layer Fader", "x");
    ASSERT_NE(knob, nullptr);
    ASSERT_EQ(focused("layer_x"), 0);
    // The values Layer Fader's controls send wait in HELD.
    py("[setattr(vexaloscriptinterface, 'REAL', vexaloscriptinterface.setValue), "
       "setattr(vexaloscriptinterface, 'HELD', []), "
       "setattr(vexaloscriptinterface, 'setValue', lambda k, v, l, m, i=vexaloscriptinterface: "
       "i.HELD.append((k, v, l, m)) if m == 'Layer Fader' else i.REAL(k, v, l, m))]");
    struct Restore {
        std::function<void()> undo;
        ~Restore() { undo(); }
    } restore{[this] { py("setattr(vexaloscriptinterface, 'setValue', vexaloscriptinterface.REAL)"); }};
    const auto held = [&] { return py("len(vexaloscriptinterface.HELD)"); };
    const auto handOver = [&](const char* count) {
        py("[vexaloscriptinterface.REAL(*vexaloscriptinterface.HELD.pop(0)) for n in range(" + std::string(count) +
           ")]");
    };
    const auto mouse = [knob](QEvent::Type type, const QPointF& at) {
        QMouseEvent event(type, at, knob->mapTo(knob->window(), at), knob->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(knob, &event);
    };
    // Half a percent of the range, 1024, per point: 4 points are 20.48.
    const double step = 1024 * 0.005 * 4;
    mouse(QEvent::MouseButtonPress, {20, 20});
    ASSERT_TRUE(knob->dragMode);
    mouse(QEvent::MouseMove, {24, 20});
    ASSERT_TRUE(serveUntil([&] { return held() == "1"; }));
    mouse(QEvent::MouseMove, {28, 20});
    ASSERT_TRUE(serveUntil([&] { return held() == "2"; }));
    EXPECT_NEAR(knob->floatValueAtIndex(0), 2 * step, 1e-9);
    // The first step's change reaches the layer and the panel.
    handOver("1");
    EXPECT_NEAR(focused("layer_x"), step, 1e-9);
    EXPECT_NEAR(knob->floatValueAtIndex(0), 2 * step, 1e-9) << "the knob is set back under the drag";
    mouse(QEvent::MouseMove, {32, 20});
    EXPECT_NEAR(knob->floatValueAtIndex(0), 3 * step, 1e-9) << "the step starts from an older value";
    ASSERT_TRUE(serveUntil([&] { return held() == "2"; }));
    handOver("2");
    mouse(QEvent::MouseButtonRelease, {32, 20});
    EXPECT_FALSE(knob->dragMode);
    EXPECT_EQ(focused("layer_x"), knob->floatValueAtIndex(0));
    EXPECT_EQ(layersTheirPanelsDoNotShow(), "[]");
}
