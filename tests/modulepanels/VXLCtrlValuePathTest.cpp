// The control views' value path, texts, attributes, serialization,
// periodicals and the view refresher, over the module runtime and the main
// document of the play runtime.
#include <Python.h>

#include <charconv>
#include <thread>

#include "LiveInputTestDoubles.h"

#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerTools.h"
#include "PanelsTestSupport.h"
#include "PexaMemStream.h"
#include "VXLModulePanelsHostExtension.h"
#include "VXLViewGeometry.h"

using panelstest::PanelsFixture;
using panelstest::TestControl;

namespace {

class Refresher : public PanelsFixture {};
class ValuePath : public PanelsFixture {};

Ky3PurePlayDocDirector*& parkedDirector()
{
    static Ky3PurePlayDocDirector* parked = nullptr;
    return parked;
}

PyObject* pyText(const char* text)
{
    Ky3PurePythonLock python;
    return PyUnicode_FromString(text);
}

}  // namespace

// Commands wait for a flush, run in order on the timer's pass, and mark
// only what changed; a view gone meanwhile is skipped; posts from another
// thread arrive whole.
TEST_F(Refresher, CommandsWaitForTheFlushAndMarkOnlyChanges)
{
    TestControl* view = addControl(vxl_CtrlHSlider, "speed", QRectF(10, 20, 40, 20));
    window->show();
    QWidget* panel = window->panel;

    for (int i = 0; i < 3; ++i)
        VXLViewRefresher::refreshView(view);
    VXLViewRefresher::sharedViewRefresher()->update();  // nothing before a flush
    EXPECT_EQ(runRefresher(), (std::vector<QWidget*>{view, view, view}));

    VXLViewRefresher::setFrame(view, QRectF(10, 20, 40, 20));  // its own frame
    VXLViewRefresher::showView(view);                          // already shown
    EXPECT_TRUE(runRefresher().empty());

    VXLViewRefresher::setFrame(view, QRectF(30, 40, 50, 25));
    EXPECT_EQ(runRefresher(), (std::vector<QWidget*>{view, panel}));
    EXPECT_EQ(view->frame(), QRectF(30, 40, 50, 25));
    EXPECT_EQ(view->geometry(), QRect(30, 200 - 40 - 25, 50, 25));

    VXLViewRefresher::hideView(view);
    VXLViewRefresher::hideView(view);  // hidden by then: its parent is not marked again
    EXPECT_EQ(runRefresher(), (std::vector<QWidget*>{panel}));
    EXPECT_TRUE(view->isHidden());

    // Asked for as a panel is bound in a minimized window.
    window->minimized = true;
    VXLViewRefresher::minimizeUIInstance(window->panel);
    runRefresher();
    EXPECT_TRUE(window->panel->minimized);
    window->minimized = false;

    // The y-up frame holds when the panel's height changes.
    window->panel->resize(300, 150);
    EXPECT_EQ(view->geometry(), QRect(30, 150 - 40 - 25, 50, 25));

    TestControl* spare = addControl(vxl_CtrlKnob, "spare", QRectF(200, 20, 30, 30));
    // Minimized, a view only records whether it should be hidden.
    spare->show();
    spare->enterMinimizeMode();
    EXPECT_TRUE(spare->isHidden());
    spare->setHidden(false);
    spare->hide();
    spare->show();
    EXPECT_TRUE(spare->isHidden());
    spare->exitMinimizeMode();
    EXPECT_FALSE(spare->isHidden());
    spare->enterMinimizeMode();
    spare->setHidden(true);
    spare->exitMinimizeMode();
    EXPECT_TRUE(spare->isHidden());

    // The panel's reverse dictionary: registered out of edit mode, left at
    // the end.
    const int id = spare->control->uniqueID;
    EXPECT_EQ(window->panel->findControl(id), spare);
    spare->killNow();
    EXPECT_EQ(window->panel->findControl(id), nullptr);
    spare->moduleNameChanged();
    EXPECT_EQ(window->panel->findControl(id), spare);
    spare->setEditMode(true);
    spare->killNow();
    EXPECT_EQ(window->panel->findControl(id), spare);  // edit-mode views are not in it
    delete spare;
    EXPECT_EQ(window->panel->findControl(id), nullptr);

    auto* gone = new QWidget(panel);
    VXLViewRefresher::refreshView(gone);
    delete gone;
    EXPECT_TRUE(runRefresher().empty());

    std::thread poster([&] {
        for (int i = 0; i < 500; ++i)
            VXLViewRefresher::refreshView(view);
    });
    for (int i = 0; i < 500; ++i)
        VXLViewRefresher::refreshView(panel);
    poster.join();
    const std::vector<QWidget*> marked = runRefresher();
    EXPECT_EQ(std::count(marked.begin(), marked.end(), view), 500);
    EXPECT_EQ(std::count(marked.begin(), marked.end(), panel), 500);
}

// The value is stored (and translated) in every case; it travels to the
// MESSAGE handler and, once per output map with a target, into the main
// document only outside edit mode, when not quiet, and from a panel with a
// module instance.
TEST_F(ValuePath, StoresAndSendsToMessageAndOutputMaps)
{
    TestControl* view = addControl(vxl_CtrlHSlider, "speed", QRectF(10, 10, 80, 20));
    VXLModuleControl* description = view->control;
    description->maps.resize(2);
    description->maps[0].data[0].target = PexaUniString("OPACITY");
    description->maps[1].data[0].target = PexaUniString("NONE");
    description->getMap(2).data[0].target = PexaUniString("X of layer");
    description->maps[2].data[0].expression = PexaUniString("value = value * 2");
    const std::string message = "[('moved', {'NAME': 'speed', 'value': 0.25})]";
    const std::string maps = "[('OPACITY', 0.25, 'Mod'), ('X', 0.5, 'Mod')]";

    struct Case {
        const char* what;
        std::function<void()> before, after;
        bool sendToScript, sendToMap;
        std::string log, calls;
    };
    const Case cases[] = {
        {"user input", [] {}, [] {}, true, true, message, maps},
        {"no script", [] {}, [] {}, false, true, "[]", maps},
        {"no maps", [] {}, [] {}, true, false, message, "[]"},
        {"edit mode", [&] { view->setEditMode(true); }, [&] { view->setEditMode(false); }, true, true, "[]", "[]"},
        {"quiet", [&] { view->quietSetValue = true; }, [&] { view->quietSetValue = false; }, true, true, "[]", "[]"},
        {"no panel", [&] { view->itsInstance = nullptr; }, [&] { view->itsInstance = window->panel; }, true, true,
         "[]", "[]"},
        {"no module instance", [&] { window->panel->moduleInstance = nullptr; },
         [&] { window->panel->moduleInstance = instance; }, true, true, "[]", "[]"},
        {"no running document",
         [] { std::swap(Ky3PurePlayDocDirector::sharedDirector, parkedDirector()); },
         [] { std::swap(Ky3PurePlayDocDirector::sharedDirector, parkedDirector()); }, true, true, message, "[]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view->floatValue[0] = 0;
        c.before();
        // User input comes from the GUI thread, not the render thread.
        std::thread input([&] { view->setFloatValue(0.25, 0, c.sendToScript, c.sendToMap); });
        input.join();
        c.after();
        EXPECT_EQ(view->floatValueAtIndex(0), 0.25);
        pass();
        pass();
        EXPECT_EQ(takeScriptLog(), c.log);
        EXPECT_EQ(setValueCalls(), c.calls);
    }

    // Indices outside 0-5 store and send nothing; 5 works, and grows the
    // output maps to six.
    testing::internal::CaptureStderr();
    view->setFloatValue(0.75, 6);
    view->setFloatValue(0.75, -1);
    const std::string lines = testing::internal::GetCapturedStderr();
    EXPECT_NE(lines.find("Index out of bounds for control value"), std::string::npos);
    view->setFloatValue(0.5, 5);
    EXPECT_EQ(view->floatValueAtIndex(5), 0.5);
    EXPECT_EQ(description->maps.size(), 6u);
    pass();
    EXPECT_EQ(setValueCalls(), "[]");
    EXPECT_EQ(takeScriptLog(), "[('moved', {'NAME': 'speed', 'value': 0.5})]");

    // An empty script message still serves the maps.
    description->scriptMessage = PexaUniString("");
    view->scriptMessageChanged();
    view->setFloatValue(0.25, 0);
    pass();
    EXPECT_EQ(takeScriptLog(), "[]");
    EXPECT_EQ(setValueCalls(), maps);

    // A reset sends the changed defaults to the maps only; a flush sends
    // every stored value to the maps again.
    description->scriptMessage = PexaUniString("moved");
    description->defaultValue[0] = 1;
    view->resetToDefaults();
    view->flushValues();
    pass();
    EXPECT_EQ(takeScriptLog(), "[]");
    EXPECT_EQ(setValueCalls(), "[('OPACITY', 1.0, 'Mod'), ('X', 2.0, 'Mod'), ('OPACITY', 1.0, 'Mod'), ('X', 2.0, 'Mod')]");
    EXPECT_EQ(Ky3PlayerTools::convertUniString(view->scriptMessage()), "moved");
}

// Texts reach MESSAGE under the value's plain name, never the maps; script
// attributes in any letter case; automatic serialization keys; content
// strings naming a control of this or another panel instance.
TEST_F(ValuePath, TextsAttributesSerializationAndContent)
{
    TestControl* pad = addControl(vxl_CtrlPad, "pad", QRectF(10, 10, 60, 60));
    pad->control->groupName = PexaUniString("grp");
    pad->control->getMap(0).data[1].target = PexaUniString("OPACITY");
    TestControl* other = addControl(vxl_CtrlPad, "pad", QRectF(80, 10, 60, 60));
    TestControl* field = addControl(vxl_CtrlTextField, "label", QRectF(10, 80, 100, 20), "typed");
    window->show();

    field->setTextValue(PexaUniString("hello"), 0, true);
    pad->setTextValue(PexaUniString("quiet"), 1, false);
    field->setTextValue(PexaUniString("never"), 6, true);
    pass();
    const std::string key = Ky3PlayerTools::convertUniString(field->control->getValueName(0));
    EXPECT_EQ(takeScriptLog(), "[('typed', {'NAME': 'label', '" + key + "': 'hello'})]");
    EXPECT_EQ(setValueCalls(), "[]");
    EXPECT_EQ(Ky3PlayerTools::convertUniString(field->getTextValueAt(0)), "hello");
    EXPECT_EQ(Ky3PlayerTools::convertUniString(pad->getTextValueAt(1)), "quiet");
    EXPECT_EQ(pad->getTextValueAt(2).length, 0);

    auto get = [&](TestControl* view, const char* name) {
        PyObject* value = view->pyGetAttribute(PexaUniString(name));
        const std::string text = repr(value);
        Ky3PurePythonLock python;
        Py_XDECREF(value);
        return text;
    };
    auto set = [&](TestControl* view, const char* name, const char* expression) {
        Ky3PurePythonLock python;
        PyObject* globals = PyDict_New();
        PyObject* value = PyRun_String(expression, Py_eval_input, globals, globals);
        view->pySetAttribute(PexaUniString(name), value);
        Py_XDECREF(value);
        Py_DECREF(globals);
    };
    set(pad, "frame", "(10.5, 20.4, 100, 30)");
    runRefresher();
    EXPECT_EQ(get(pad, "FRAME"), "[11.0, 20.0, 100.0, 30.0]");
    EXPECT_EQ(pad->control->x, 10.0f);  // the description keeps its frame out of edit mode
    set(pad, "FRAME", "[-20.0, -0.5, 60, 60.7]");
    runRefresher();
    EXPECT_EQ(get(pad, "FRAME"), "[-20.0, 0.0, 60.0, 61.0]");
    set(pad, "FRAME", "(1, 2, 3)");
    set(pad, "FRAME", "'1234'");
    EXPECT_TRUE(runRefresher().empty());
    set(pad, "Hidden", "1");
    runRefresher();
    EXPECT_EQ(get(pad, "HIDDEN"), "1");
    set(pad, "HIDDEN", "0");
    runRefresher();
    EXPECT_EQ(get(pad, "hidden"), "0");
    set(pad, "SCRIPT_MESSAGE", "'pushed'");
    EXPECT_EQ(get(pad, "script_message"), "'pushed'");
    set(pad, "MAPPING_CONTEXT", "'drums'");
    EXPECT_EQ(get(pad, "MAPPING_CONTEXT"), "'drums'");
    set(pad, "COLOR", "1");
    EXPECT_EQ(get(pad, "COLOR"), "None");

    // Automatic serialization: "<id>_<i>" for the learnable values.
    pad->setFloatValue(0.25, 0, false, false);
    pad->setFloatValue(0.75, 1, false, false);
    PyObject* saved = nullptr;
    {
        Ky3PurePythonLock python;
        saved = PyDict_New();
    }
    pad->pyAutoserialize(saved);
    const std::string id = std::to_string(pad->control->uniqueID);
    EXPECT_EQ(repr(saved), "{'" + id + "_0': 0.25, '" + id + "_1': 0.75}");
    other->control->uniqueID = pad->control->uniqueID;
    other->pyAutodeserialize(saved);
    EXPECT_EQ(other->floatValueAtIndex(1), 0.75);
    EXPECT_TRUE(other->valueChangedFromScript);
    pass();
    EXPECT_EQ(takeScriptLog(), "[('moved', {'NAME': 'pad', 'x': 0.25}), ('moved', {'NAME': 'pad', 'y': 0.75})]");
    pad->control->setAutoSerialize(false);
    {
        Ky3PurePythonLock python;
        PyDict_Clear(saved);
    }
    pad->pyAutoserialize(saved);
    EXPECT_EQ(repr(saved), "{}");
    {
        Ky3PurePythonLock python;
        Py_DECREF(saved);
    }

    // Content strings.
    PyObject* content = pad->pySerializeContent();
    char idText[64];
    std::snprintf(idText, sizeof idText, "%f", instance->uniqueID);
    EXPECT_EQ(repr(content), std::string("'<VXLVIRTUALCONTENT><REF>Mod<REF>") + idText + "<REF>pad'");
    struct Case {
        std::string text;
        std::vector<VXLCtrl*> imported;
        std::vector<int> stored;
    };
    const Case cases[] = {
        {"<VXLVIRTUALCONTENT><REF>Mod<REF>-1000.000000<REF>grp/pad", {pad}, {}},
        {std::string("<VXLVIRTUALCONTENT><REF>Mod<REF>") + idText + "<REF>grp/pad", {pad}, {}},
        {"<VXLVIRTUALCONTENT><REF>Mod<REF>-1000.000000<REF>pad", {pad}, {}},  // the first named pad
        {"<VXLVIRTUALCONTENT><REF>Mod<REF>-1000.000000<REF>nogroup/pad", {}, {}},
        {"<VXLVIRTUALCONTENT><REF>Mod<REF>12345.000000<REF>grp/pad", {}, {}},
        {"<VXLVIRTUALCONTENT><REF>Mod<REF>-1000.000000", {}, {}},
        {"<VXLSTOREDTDATA><REF>7", {}, {7}},
        {"<VXLSTOREDTDATA><REF>7<REF>8", {}, {}},
        {"plain words", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        other->imported.clear();
        other->storedImports.clear();
        PyObject* text = pyText(c.text.c_str());
        testing::internal::CaptureStderr();
        other->pyDeserializeContent(text);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(other->imported, c.imported);
        EXPECT_EQ(other->storedImports, c.stored);
        Ky3PurePythonLock python;
        Py_XDECREF(text);
    }
    // A control never imports from itself.
    PyObject* self = pyText("<VXLVIRTUALCONTENT><REF>Mod<REF>-1000.000000<REF>grp/pad");
    pad->pyDeserializeContent(self);
    EXPECT_TRUE(pad->imported.empty());
    {
        Ky3PurePythonLock python;
        Py_XDECREF(self);
        Py_XDECREF(content);
    }
    // "name/" is a name without group; a name that is not a string finds nothing.
    PyObject* number = nullptr;
    {
        Ky3PurePythonLock python;
        number = PyLong_FromLong(3);
    }
    EXPECT_EQ(pad->ctrlFromName(number, -1000), nullptr);
    {
        Ky3PurePythonLock python;
        Py_XDECREF(number);
    }

    // The temporary data store: an id is taken once, rewound.
    auto stream = std::make_unique<PexaMemStream>();
    const char bytes[] = "abc";
    stream->write(bytes, 3);
    const int stored = VXLCtrl::storeTemporaryData(std::move(stream));
    EXPECT_GE(stored, 1);
    std::unique_ptr<PexaMemStream> back = VXLCtrl::getStoredTemporaryData(stored);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getposition(), 0);
    EXPECT_FALSE(VXLCtrl::getStoredTemporaryData(stored));
}

// Both periodical sets run in address order; a view may leave, or take
// another out, during its own call. The extension runs the script-thread
// set after each module pass and flushes the refresher every third tick.
TEST_F(ValuePath, PeriodicalsAndTheExtension)
{
    std::vector<TestControl*> views;
    for (int i = 0; i < 4; ++i) {
        views.push_back(addControl(vxl_CtrlHSlider, "v" + std::to_string(i), QRectF(10, 10 + 25 * i, 80, 20)));
        views.back()->setNeedPeriodical(true);
        views.back()->setNeedPyPeriodical(true);
    }
    std::vector<TestControl*> sorted = views;
    std::sort(sorted.begin(), sorted.end());
    std::vector<TestControl*> order;
    for (TestControl* view : views)
        view->onSpend = [&](TestControl* self) {
            order.push_back(self);
            if (self == sorted[0])
                self->setNeedPeriodical(false);  // leaves during its own call
            if (self == sorted[1] && sorted[3] != nullptr) {
                sorted[2]->setNeedPeriodical(false);  // the next one leaves
                delete sorted[3];                      // and the last one goes
                sorted[3] = nullptr;
            }
        };
    VXLCtrl::processPeriodicals();
    EXPECT_EQ(order, (std::vector<TestControl*>{sorted[0], sorted[1]}));
    order.clear();
    VXLCtrl::processPeriodicals();
    EXPECT_EQ(order, (std::vector<TestControl*>{sorted[1]}));
    for (TestControl* view : sorted)
        if (view != nullptr)
            view->onSpend = nullptr;

    VXLModulePanelsHostExtension extension;
    VXLViewRefresher::shutdown();
    extension.launch();
    ASSERT_NE(VXLViewRefresher::sharedViewRefresher(), nullptr);
    std::vector<QWidget*> marked;
    QObject::connect(VXLViewRefresher::sharedViewRefresher(), &VXLViewRefresher::marked,
                     [&](QWidget* view) { marked.push_back(view); });
    const int pySpentBefore = sorted[0]->pySpent;
    for (int tick = 1; tick <= 3; ++tick) {
        VXLViewRefresher::refreshView(sorted[0]);
        this->tick();
        extension.documentThreadPeriodical();
        VXLViewRefresher::sharedViewRefresher()->update();
        EXPECT_EQ(marked.size(), tick < 3 ? 0u : 3u) << "tick " << tick;
    }
    EXPECT_EQ(sorted[0]->pySpent, pySpentBefore + 3);
}

// Learnt keys posted into the main document's queue and MIDI bytes from a
// source reach the editor's learn filter on the render thread, which drives
// the control in its mapping context; the values travel like user input.
TEST_F(ValuePath, LearntKeysAndMidi)
{
    TestControl* slider = addControl(vxl_CtrlHSlider, "speed", QRectF(10, 10, 80, 20));
    slider->control->minValue[0] = 0;
    slider->control->maxValue[0] = 10;
    slider->control->getMap(0).data[0].target = PexaUniString("OPACITY");
    const std::shared_ptr<livetest::MidiSystem> midi = installInputManagers();
    VXLModulePanelsHostExtension extension;
    extension.documentThreadPeriodical();
    editor.keys["k"] = {slider, 0, PexaUniString("")};
    editor.midi[{0xB0, 7}] = {slider, 0, PexaUniString("")};
    editor.midi[{0x90, 60}] = {slider, 0, PexaUniString("")};

    auto key = [&](int kind) {
        Ky3PurePlayEvent event;
        event.kind = kind;
        event.key = "k";
        director->getMainDocument()->eventPool->addEvent(event);
        tick();
        extension.documentThreadPeriodical();
    };
    auto bytes = [&](std::vector<uint8_t> message) {
        EXPECT_TRUE(midi->push(0x1000, message));
        tick();
        extension.documentThreadPeriodical();
    };
    key(ky3_EventKeyDown);
    EXPECT_EQ(slider->floatValueAtIndex(0), 10.0);
    key(ky3_EventKeyUp);
    EXPECT_EQ(slider->floatValueAtIndex(0), 0.0);
    bytes({0xB0, 7, 64});
    EXPECT_EQ(slider->floatValueAtIndex(0), static_cast<double>(static_cast<float>(10 * (64 * 0.007874016))));
    bytes({0x80, 60, 0});
    EXPECT_EQ(slider->floatValueAtIndex(0), 0.0);
    // Input learnt in another mapping context no longer acts.
    slider->setCurrentMappingContext(PexaUniString("drums"));
    key(ky3_EventKeyDown);
    EXPECT_EQ(slider->floatValueAtIndex(0), 0.0);
    tick();
    extension.documentThreadPeriodical();
    char midiValue[64];
    *std::to_chars(midiValue, midiValue + sizeof midiValue - 1,
                   static_cast<double>(static_cast<float>(10 * (64 * 0.007874016)))).ptr = 0;
    EXPECT_EQ(takeScriptLog(), std::string("[('moved', {'NAME': 'speed', 'value': 10.0}), ") +
                                   "('moved', {'NAME': 'speed', 'value': 0.0}), ('moved', {'NAME': 'speed', 'value': " +
                                   midiValue + "}), ('moved', {'NAME': 'speed', 'value': 0.0})]");
    EXPECT_EQ(setValueCalls(), std::string("[('OPACITY', 10.0, 'Mod'), ('OPACITY', 0.0, 'Mod'), ('OPACITY', ") +
                                   midiValue + ", 'Mod'), ('OPACITY', 0.0, 'Mod')]");
}
