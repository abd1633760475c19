// The module fixture with control views: a module "Mod" with one running
// instance shown by a panel instance view in a module window on the binary's
// own X server, a recording editor with a learn filter, and the view
// refresher.
#pragma once

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Ky3PlayerHost.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PyCanvasClass.h"
#include "Ky3PyInit.h"
#include "Ky3PyScriptClasses.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3PureScript.h"
#include "LiveInputTestDoubles.h"
#include "ModuleTestSupport.h"
#include "VXLCtrl.h"
#include "VXLCtrlFactory.h"
#include "VXLFrameViews.h"
#include "VXLModuleControl.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleHostExtension.h"
#include "VXLModuleInstance.h"
#include "VXLScriptClasses.h"
#include "VXLUIInstance.h"
#include "VXLViewRefresher.h"

namespace panelstest {

// The player host's registry of the binary, then the application's script
// classes, once: the interpreter lives as long as the binary.
inline void registerScriptClasses()
{
    if (Ky3PyInit::current() == nullptr)
        new Ky3PyInit(Ky3PyScriptClasses::registrationOrder());
    if (Ky3PyInit::current()->find("Ky3Canvas") == nullptr)
        Ky3PyInit::current()->addClass(Ky3PyCanvasClass::create());
    if (Ky3PyInit::current()->find("Module") == nullptr) {
        ASSERT_TRUE(VXLScriptClasses::registerAll());
    }
}

// A control that records what the base hands to its subclasses.
class TestControl : public VXLCtrl {
public:
    using VXLCtrl::VXLCtrl;
    void importCtrl(VXLCtrl* source) override { imported.push_back(source); }
    void importFromStoredData(int id) override { storedImports.push_back(id); }
    void spendTime() override
    {
        ++spent;
        if (onSpend)
            onSpend(this);
    }
    void pySpendTime() override
    {
        ++pySpent;
        if (onSpend)
            onSpend(this);
    }
    std::vector<VXLCtrl*> imported;
    std::vector<int> storedImports;
    int spent = 0, pySpent = 0;
    std::function<void(TestControl*)> onSpend;
};

class TestPanel : public VXLUIInstance {
public:
    using VXLUIInstance::VXLUIInstance;
    void noteEnterExitPlay(int) override {}
    void pyAutoserialize(PyObject*) override {}
    void pyAutodeserialize(PyObject*) override {}
    void checkAllSubViewsPosition() override { ++checks; }
    void minimize(bool on) override { minimized = on; }
    int checks = 0;
    bool minimized = false;
};

class TestWindow : public VXLModuleWindow {
public:
    TestWindow()
    {
        setFixedSize(300, 200);
        panel = new TestPanel(this);
        panel->setGeometry(0, 0, 300, 200);
        panel->setAutoFillBackground(true);
        QPalette palette = panel->palette();
        palette.setColor(QPalette::Window, QColor(128, 128, 128));
        panel->setPalette(palette);
        focus = new VXLFocusView(panel);
    }
    void noteEnterExitPlay(int) override {}
    void flushAllValues() override {}
    void deleteInstanceWithLayerID(int) override {}
    void deleteInstanceNotInSet(const std::set<int>&) override {}
    VXLUIInstance* currentInstance() override { return panel; }
    VXLFocusView* focusView() override { return focus; }
    void setAllInstanceFrame(const QRectF& frame, VXLModuleControl*) override { mirrored.push_back(frame); }
    void checkAllSubViewsPosition() override { ++checks; }
    TestPanel* panel;
    VXLFocusView* focus;
    std::vector<QRectF> mirrored;
    int checks = 0;
};

// The editor: its selected module and window, the snap fields, and a learn
// filter driving the controls learnt under a key or a (status, data byte).
class TestEditor : public VXLModuleEditorServices {
public:
    VXLModule* selectionToModule() override { return selected; }
    VXLModuleWindowHooks* moduleToWindow(VXLModule* module) override { return module == selected ? window : nullptr; }
    void updateObjAttr() override { ++inspectorRefreshes; }
    bool snapGridEnabled() override { return snap; }
    std::string snapGridXText() override { return gridX; }
    std::string snapGridYText() override { return gridY; }
    void setGroupNameField(const PexaUniString& name) override { groupName = name; }
    void applyMapsToUI() override { ++mapsApplied; }

    struct Learnt {
        VXLCtrl* view;
        int index;
        PexaUniString context;
    };
    bool eventFilter(Ky3PurePlayEvent* event) override
    {
        if (event->kind != ky3_EventKeyDown && event->kind != ky3_EventKeyUp)
            return true;
        auto found = keys.find(event->key);
        if (found == keys.end() || !found->second.view->checkMappingContext(found->second.context))
            return true;
        found->second.view->keyboardModified(event->kind == ky3_EventKeyDown, found->second.index);
        return false;
    }
    bool filterMidiPacket(Ky3PlayerMidiPacket* packet) override
    {
        const bool noteOff = (packet->status & 0xF0) == 0x80;
        auto found = midi.find({noteOff ? 0x90 : packet->status & 0xF0, packet->param1});
        if (found == midi.end() || !found->second.view->checkMappingContext(found->second.context))
            return true;
        const float value = noteOff ? 0.0f : static_cast<float>(packet->param2 * 0.007874016);
        found->second.view->midiModified(noteOff ? 0 : (packet->status >> 4) & 7, value, found->second.index);
        return false;
    }

    VXLModule* selected = nullptr;
    VXLModuleWindowHooks* window = nullptr;
    int inspectorRefreshes = 0;
    int mapsApplied = 0;
    bool snap = false;
    std::string gridX, gridY;
    PexaUniString groupName;
    std::map<std::string, Learnt> keys;
    std::map<std::pair<int, int>, Learnt> midi;
};

class PanelsFixture : public moduletest::ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        VXLModuleEditorServices::install(&editor);
        VXLViewRefresher::initViewRefresher();
        module = addModule("Mod", {{vxl_MESSAGE, "LOG.append((msg, dict(param)))"}});
        pass();
        ASSERT_EQ(module->currentState, vxl_ModulePlaying);
        instance = module->instances.front();
        window = std::make_unique<TestWindow>();
        instance->uiInstance = window->panel;
        window->panel->moduleInstance = instance;
        editor.window = window.get();
        takeScriptLog();
        interfaceValue("CALLS");
    }

    void TearDown() override
    {
        VXLCtrl::deselectAll();
        VXLCtrl::setMapMode(0);
        window.reset();
        VXLViewRefresher::shutdown();
        VXLModuleEditorServices::install(nullptr);
        ModuleFixture::TearDown();
        Ky3PlayerServiceHooks::shared().layerIDtoLayerPos = nullptr;
        Ky3PlayerServiceHooks::shared().eventFilter = nullptr;
    }

    // A description of that type added to the module, and its view in the
    // window's panel, out of edit mode and registered.
    TestControl* addControl(int type, const std::string& name, const QRectF& frame, const std::string& message = "moved")
    {
        VXLModuleControl* description = describe(type, name, frame, message);
        auto* view = new TestControl(frame, description, window->panel);
        view->module = module;
        view->itsInstance = window->panel;
        view->setEditMode(false);
        view->registerToReverseDict();
        return view;
    }

    // A description of that type added to the module.
    VXLModuleControl* describe(int type, const std::string& name, const QRectF& frame,
                               const std::string& message = "moved")
    {
        VXLModuleControl* description = describeIn(module, type, frame);
        description->name = PexaUniString(name);
        description->scriptMessage = PexaUniString(message);
        return description;
    }

    // A description of that type at that y-up frame, added to owner with
    // the owner's next control id.
    static VXLModuleControl* describeIn(VXLModule* owner, int type, const QRectF& frame, bool hidden = false)
    {
        auto* description = new VXLModuleControl();
        description->type = type;
        description->uniqueID = ++owner->controlIdCounter;
        description->x = static_cast<float>(frame.x());
        description->y = static_cast<float>(frame.y());
        description->width = static_cast<float>(frame.width());
        description->height = static_cast<float>(frame.height());
        description->hidden = hidden;
        owner->controls.push_back(description);
        return description;
    }

    // Input as the program gets it: the host hands every input event to the
    // service table's filter, and the director's MIDI manager reads the
    // fake source "Keys - Port 1" (unique id 0x1000) of the answered system.
    std::shared_ptr<livetest::MidiSystem> installInputManagers()
    {
        VXLModuleHostExtension::installServices();
        host.onFilter = [](Ky3PurePlayEvent* event) { Ky3PlayerServiceHooks::shared().eventFilter(event); };
        auto midi = std::make_shared<livetest::MidiSystem>();
        midi->sources = {livetest::MidiSystem::endpoint("Keys - Port 1", 11, 0x1000)};
        delete director->midiManager;
        director->midiManager = new Ky3PlayerMidiManager(std::make_unique<livetest::FakeMidiBackend>(midi));
        return midi;
    }

    // The setValue calls of the main document since the last look, as
    // (keyword, value, module name).
    static std::string setValueCalls()
    {
        const std::string text =
            interfaceValue("[(c[1], c[2], c[4]) for c in CALLS if c[0] == 'setValue']");
        interfaceValue("CALLS");
        return text;
    }

    // The refresher's flush and one run of its timer's work; the views it
    // marked.
    std::vector<QWidget*> runRefresher()
    {
        std::vector<QWidget*> marked;
        VXLViewRefresher* refresher = VXLViewRefresher::sharedViewRefresher();
        auto connection = QObject::connect(refresher, &VXLViewRefresher::marked,
                                           [&](QWidget* view) { marked.push_back(view); });
        VXLViewRefresher::flush();
        refresher->update();
        QObject::disconnect(connection);
        return marked;
    }

    // Runs code as the EVENT handler of target (the fixture's module when
    // null) for its first instance; the LOG it left, as its repr.
    std::string runEvent(const std::string& code, VXLModule* target = nullptr)
    {
        VXLModule* m = target != nullptr ? target : module;
        m->scripts[vxl_EVENT] = PexaUniString(code);
        if (m->compiledScripts[vxl_EVENT] != nullptr)
            m->compiledScripts[vxl_EVENT]->setScript(m->scripts[vxl_EVENT]);
        VXLModuleManager::lock();
        m->callScript(vxl_EVENT, nullptr, m->instances.front());
        VXLModuleManager::unlock();
        return takeScriptLog();
    }

    static QImage grab(QWidget* view) { return view->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    TestEditor editor;
    VXLModule* module = nullptr;
    VXLModuleInstance* instance = nullptr;
    std::unique_ptr<TestWindow> window;
};

// Records where the pointer is read and moved to.
class PointerHost : public Ky3PlayerHost {
public:
    bool getMouseScreenCoords(int& x, int& y) override
    {
        x = at.x();
        y = at.y();
        return true;
    }
    void setMouseScreenCoords(int x, int y) override { warps.emplace_back(x, y); }
    QPoint at{500, 300};
    std::vector<QPoint> warps;
};

// Control views made by the factory in a shown, playing panel.
class ControlsFixture : public PanelsFixture {
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        window->show();
        window->panel->playMode = true;
    }

    // The view the panel would build for a description of that type and
    // range, out of edit mode and registered.
    template <typename View>
    View* make(int type, const std::string& name, const QRectF& frame, double min = 0, double max = 1,
               double def = 0)
    {
        VXLModuleControl* description = describe(type, name, frame);
        description->minValue[0] = min;
        description->maxValue[0] = max;
        description->defaultValue[0] = def;
        return place<View>(description, frame);
    }

    // The view of a description made by the factory, out of edit mode,
    // registered and shown.
    template <typename View>
    View* place(VXLModuleControl* description, const QRectF& frame)
    {
        VXLCtrl* view = VXLCtrlFactory::make(frame, description, window->panel);
        view->module = module;
        view->itsInstance = window->panel;
        view->setEditMode(false);
        view->registerToReverseDict();
        view->show();
        auto* typed = dynamic_cast<View*>(view);
        EXPECT_NE(typed, nullptr);
        return typed;
    }

    // The panel's pixel at a y-up point of the view.
    QColor pixel(QWidget* view, int x, int yUp)
    {
        const QImage image = grab(window->panel);
        return image.pixelColor(view->mapTo(window->panel, QPoint(x, view->height() - 1 - yUp)));
    }

    static void key(QWidget* view, Qt::Key which, int count = 1)
    {
        QKeyEvent event(QEvent::KeyPress, which, Qt::NoModifier, QString(), false, static_cast<quint16>(count));
        QApplication::sendEvent(view, &event);
    }

    // A mouse event at a view position, with the left button held.
    static void mouse(QWidget* view, QEvent::Type type, const QPointF& at,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        const QPointF scene = view->mapTo(view->window(), at);
        QMouseEvent event(type, at, scene, view->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, modifiers);
        QApplication::sendEvent(view, &event);
    }

    static void focus(QWidget* field, bool in)
    {
        QFocusEvent event(in ? QEvent::FocusIn : QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(field, &event);
    }

    static bool near(const QColor& c, int r, int g, int b, int tolerance = 3)
    {
        return std::abs(c.red() - r) <= tolerance && std::abs(c.green() - g) <= tolerance &&
               std::abs(c.blue() - b) <= tolerance;
    }
};


}  // namespace panelstest
