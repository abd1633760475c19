// Keys typed on the binary's X server (XTest) as the program gets them: the
// direct-input poller reads the keyboard of the display, posts the keys into
// the main document's queue, the document's play step hands them to the
// editor services' filter and the mapping drives, learns or lets them be,
// for a real module window whose control or text field has the focus.
#include <Python.h>

#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "EditorControllerTestSupport.h"
#include "Ky3PlayerDirectEvents.h"
#include "Ky3PurePlayDocument.h"
#include "MappingTestSupport.h"
#include "PanelsTestSupport.h"
#include "PexaEngineFactory.h"
#include "VXLCtrlButton.h"
#include "VXLCtrlText.h"
#include "VXLMEditorMapping.h"
#include "VXLModulePanelsHostExtension.h"
#include "VXLModuleWindow.h"
#include "VexaloX11KeyboardSource.h"
#include "WaitFor.h"

// Last: Xlib's macros would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using panelstest::PanelsFixture;
using Kind = VXLMEditorMapping::KeyWindowKind;
using mappingtest::mapFunctions;
using mappingtest::MappingServices;

// Output panels as the poller sees them while a module window is active:
// there are some, none is the active one (keys then go to the first
// running document). Whether the program's window is the active one is
// asked of the X display, as the program does.
class NoActivePanel : public Ky3PlayerDirectEvents::Panels {
public:
    bool anyPanel() override { return true; }
    Ky3PlayerPanel* activePanel() override { return nullptr; }
    bool isMouseInsideFrame(Ky3PlayerPanel*) override { return false; }
    bool isMouseInsideAnyPanel() override { return false; }
    void getRelativeMousePos(Ky3PlayerPanel*, float& x, float& y) override { x = y = 0; }
};

bool serveUntil(const std::function<bool()>& done, std::chrono::seconds limit = testwait::patience)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The X side: keys pressed and released with XTest on a connection of the
// test's own, and the poller reading the display as the program's
// direct-input thread does, for Qt's windows.
class KeyTyping {
public:
    void start()
    {
        control = XOpenDisplay(nullptr);
        ASSERT_NE(control, nullptr);
        int event = 0, error = 0, major = 0, minor = 0;
        ASSERT_TRUE(XTestQueryExtension(control, &event, &error, &major, &minor));
        // Keys reach the documents only while a window of Qt's connection
        // is the active one.
        auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        ASSERT_NE(x11, nullptr);
        ASSERT_NE(x11->display(), nullptr);
        auto* own = reinterpret_cast<_XPrivDisplay>(x11->display());
        Ky3PlayerDirectEvents::useXDisplay(DisplayString(x11->display()), own->private3, own->private4);
        savedMaker = PexaEngineFactory::get_factory()->input_maker;
        VexaloX11KeyboardSource::install();
        poller = std::make_unique<Ky3PlayerDirectEvents>(std::make_unique<NoActivePanel>());
    }

    void stop()
    {
        if (control != nullptr) {
            for (const char* name : {"k", "q"})
                XTestFakeKeyEvent(control, XKeysymToKeycode(control, XStringToKeysym(name)), False, 0);
            XCloseDisplay(control);
            control = nullptr;
        }
        poller.reset();
        PexaEngineFactory::get_factory()->input_maker = savedMaker;
        Ky3PlayerDirectEvents::useXDisplay("", 0, 0);
    }

    // Presses or releases the key of an X keysym name on the server and
    // polls until the key is in the document's queue.
    ::testing::AssertionResult type(Ky3PurePlayDocument* document, const char* keysym, bool down)
    {
        if (document == nullptr || document->eventPool->pendingCount() != 0)
            return ::testing::AssertionFailure() << "no document, or one with events waiting";
        XTestFakeKeyEvent(control, XKeysymToKeycode(control, XStringToKeysym(keysym)), down ? True : False, 0);
        XSync(control, False);
        if (!serveUntil([&] {
                poller->readEvents();
                return document->eventPool->pendingCount() != 0;
            }))
            return ::testing::AssertionFailure() << keysym << " did not reach the document";
        return ::testing::AssertionSuccess();
    }

private:
    Display* control = nullptr;
    PexaEngineFactory::Maker savedMaker;
    std::unique_ptr<Ky3PlayerDirectEvents> poller;
};

class TypedKeysTest : public PanelsFixture {
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        {
            Ky3PurePythonLock python;
            PyRun_SimpleString(mapFunctions);
        }
        keyTyping.start();

        // The module's window with a slider and a text field, from 10 to 20,
        // and a check box in toggle mode, on 1 and off 0, whose value 0 goes
        // to the keyword "OPACITY".
        for (auto [type, name, frame] : {std::tuple{int(vxl_CtrlHSlider), "slider", QRectF(20, 20, 100, 20)},
                                         std::tuple{int(vxl_CtrlTextField), "field", QRectF(20, 60, 100, 20)}}) {
            VXLModuleControl* description = describe(type, name, frame);
            for (int i = 0; i < 6; ++i) {
                description->minValue[i] = 10;
                description->maxValue[i] = 20;
            }
        }
        VXLModuleControl* box = describe(vxl_CtrlCheckbox, "box", QRectF(20, 100, 100, 12));
        box->toggleMode = true;
        box->defaultValue[0] = 1;
        box->defaultValue[2] = 0;
        box->getMap(0).data[0].target = PexaUniString("OPACITY");
        moduleWindow = std::make_unique<VXLModuleWindow>(module);
        ASSERT_NE(moduleWindow->currentInstance(), nullptr);
        moduleWindow->currentInstance()->periodical();  // the playing module's panel enters play
        slider = viewNamed("slider");
        field = dynamic_cast<VXLCtrlFieldHolder*>(viewNamed("field"));
        ASSERT_NE(slider, nullptr);
        ASSERT_NE(field, nullptr);

        mapping = std::make_unique<VXLMEditorMapping>();
        mapping->windowOfModule = [this](VXLModule* m) -> VXLModuleWindow* {
            return m == module ? moduleWindow.get() : nullptr;
        };
        services = std::make_unique<MappingServices>(*mapping);
        installInputManagers();
        VXLModuleEditorServices::install(services.get());
        hostExtension.documentThreadPeriodical();

        moduleWindow->show();
        moduleWindow->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(moduleWindow.get(), testwait::patienceMs));
        interfaceValue("CALLS");
    }

    void TearDown() override
    {
        keyTyping.stop();
        VXLModuleEditorServices::install(&editor);
        mapping.reset();
        services.reset();
        if (moduleWindow)
            moduleWindow->closeWindow();
        moduleWindow.reset();
        PanelsFixture::TearDown();
    }

    VXLCtrl* viewNamed(const std::string& name)
    {
        VXLUIInstance* shown = moduleWindow->currentInstance();
        if (shown == nullptr)
            return nullptr;
        for (QWidget* child : shown->subviews())
            if (auto* view = qobject_cast<VXLCtrl*>(child); view != nullptr && view->control->name == PexaUniString(name)) {
                view->setEditMode(false);
                return view;
            }
        return nullptr;
    }

    // The control takes the focus (a text field: its field, which starts
    // its edit) and the mapping has been told.
    void focusOn(VXLCtrl* view)
    {
        QWidget* target = view == field ? field->field() : view;
        target->setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(serveUntil([&] {
            const VXLMEditorMapping::KeyWindow key = mapping->keyWindow();
            return key.kind == Kind::keyWindowModule && key.module == module &&
                   key.controlID == view->control->uniqueID && key.textFieldMode == (view == field);
        })) << "the key window was not published";
    }

    // A key pressed or released on the server, then the main document's
    // play step, which filters it.
    void type(const char* keysym, bool down)
    {
        ASSERT_TRUE(keyTyping.type(director->getMainDocument(), keysym, down));
        tick();
        hostExtension.documentThreadPeriodical();
    }

    static std::string keys() { return interfaceValue("sorted(KEYS.items())"); }
    static void run(const std::string& code)
    {
        Ky3PurePythonLock python;
        PyRun_SimpleString(("import vexaloscriptinterface as m\n" + code).c_str());
    }

    KeyTyping keyTyping;
    std::unique_ptr<VXLModuleWindow> moduleWindow;
    VXLCtrl* slider = nullptr;
    VXLCtrlFieldHolder* field = nullptr;
    std::unique_ptr<VXLMEditorMapping> mapping;
    std::unique_ptr<MappingServices> services;
    VXLModulePanelsHostExtension hostExtension;
};

TEST_F(TypedKeysTest, AMappedKeyDrivesItsControlWhileItsWindowIsActive)
{
    run("m.KEYS['k'] = '" + VXLMappingDescriptor::make("Mod", slider->control->uniqueID, 0, "") + "'");
    focusOn(slider);
    type("k", true);
    EXPECT_EQ(slider->floatValueAtIndex(0), 20);
    type("k", false);
    EXPECT_EQ(slider->floatValueAtIndex(0), 10);
}

TEST_F(TypedKeysTest, AKeyTypedInKeyLearnIsLearntForTheFocusedControl)
{
    mapping->setMapMode(1);
    focusOn(slider);
    const double before = slider->floatValueAtIndex(0);
    type("q", true);
    type("q", false);
    const std::string learnt = VXLMappingDescriptor::make("Mod", slider->control->uniqueID, 0, "");
    EXPECT_EQ(keys(), "[('q', '" + learnt + "')]");
    EXPECT_EQ(interfaceValue("[c for c in CALLS if c[0] == 'updateKeysMapDisplay']"), "[('updateKeysMapDisplay',)]");
    EXPECT_EQ(slider->floatValueAtIndex(0), before) << "a learnt key does not drive its control";
}

// A key mapped to a check box in toggle mode does what a click does: each
// press flips the box and sends its state under value 0, which the box's
// output map reads, on (1) and off (0) alike; a release sends nothing.
TEST_F(TypedKeysTest, AMappedKeyTogglesACheckBoxOnAndOffAsAClickDoes)
{
    auto* box = dynamic_cast<VXLCtrlButton*>(viewNamed("box"));
    ASSERT_NE(box, nullptr);
    run("m.KEYS['t'] = '" + VXLMappingDescriptor::make("Mod", box->control->uniqueID, 0, "") + "'");
    focusOn(slider);
    setValueCalls();
    struct Press {
        bool down;
        bool selected;
        const char* calls;
    };
    const Press presses[] = {{true, true, "[('OPACITY', 1.0, 'Mod')]"},
                             {false, true, "[]"},
                             {true, false, "[('OPACITY', 0.0, 'Mod')]"},
                             {false, false, "[]"},
                             {true, true, "[('OPACITY', 1.0, 'Mod')]"},
                             {false, true, "[]"}};
    int step = 0;
    for (const Press& press : presses) {
        SCOPED_TRACE(step++);
        type("t", press.down);
        tick();  // the main document serves the map's event
        EXPECT_EQ(box->isSelected(), press.selected);
        EXPECT_EQ(setValueCalls(), press.calls);
    }
    // A click sends the same.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() - 5));
    tick();
    EXPECT_FALSE(box->isSelected());
    EXPECT_EQ(setValueCalls(), "[('OPACITY', 0.0, 'Mod')]");
}

// The key goes into the field, not to the control it is mapped to; once the
// slider has the focus again the same key drives it.
TEST_F(TypedKeysTest, AKeyTypedIntoAFocusedTextFieldIsNotMapped)
{
    run("m.KEYS['k'] = '" + VXLMappingDescriptor::make("Mod", slider->control->uniqueID, 0, "") + "'");
    focusOn(field);
    const double before = slider->floatValueAtIndex(0);
    type("k", true);
    type("k", false);
    EXPECT_TRUE(serveUntil([&] { return field->fieldText().endsWith("k"); })) << field->fieldText().toStdString();
    EXPECT_EQ(slider->floatValueAtIndex(0), before);

    focusOn(slider);
    type("k", true);
    EXPECT_EQ(slider->floatValueAtIndex(0), 20);
    type("k", false);
}

// The installed module editor: its own window of the module, made active
// with the slider focused, and its mapping filtering what the host's
// service table hands over.
class TypedKeysInEditor : public editortest::EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        keyTyping.start();
        VXLModuleHostExtension::installServices();
        host.onFilter = [](Ky3PurePlayEvent* event) { Ky3PlayerServiceHooks::shared().eventFilter(event); };
        interfaceValue("CALLS");
        {
            Ky3PurePythonLock python;
            PyRun_SimpleString(mapFunctions);
        }
    }
    void TearDown() override
    {
        keyTyping.stop();
        host.onFilter = nullptr;
        Ky3PlayerServiceHooks::shared().eventFilter = nullptr;
        EditorFixture::TearDown();
    }
    void type(const char* keysym, bool down)
    {
        ASSERT_TRUE(keyTyping.type(director->getMainDocument(), keysym, down));
        tick();
    }

    KeyTyping keyTyping;
};

TEST_F(TypedKeysInEditor, AMappedKeyDrivesTheControlInTheEditorsModuleWindow)
{
    VXLModule* module = VXLModuleManager::newModule(PexaUniString("Mod"));
    VXLModuleControl* description = describeIn(module, vxl_CtrlHSlider, QRectF(10, 10, 80, 20), "Slider");
    description->minValue[0] = 10;
    description->maxValue[0] = 20;
    editor->checkWindowReadyForModule(module);
    VXLModuleWindow* window = editor->windowOf(module);
    ASSERT_NE(window, nullptr);
    VXLCtrl* slider = window->currentInstance() != nullptr ? window->currentInstance()->controlToView(description) : nullptr;
    ASSERT_NE(slider, nullptr);
    slider->setEditMode(false);
    interfaceValue("KEYS.update({'k': '" + VXLMappingDescriptor::make("Mod", description->uniqueID, 0, "") + "'})");

    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, testwait::patienceMs));
    slider->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(serveUntil([&] {
        const VXLMEditorMapping::KeyWindow key = editor->mapping.keyWindow();
        return key.kind == Kind::keyWindowModule && key.controlID == static_cast<int>(description->uniqueID);
    }));
    type("k", true);
    EXPECT_EQ(slider->floatValueAtIndex(0), 20);
    type("k", false);
    EXPECT_EQ(slider->floatValueAtIndex(0), 10);
}

}  // namespace
