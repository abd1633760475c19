// Test doubles and helpers for the play runtime tests: a recording player
// host with recording MIDI and DMX managers, a recording panel, a builder of
// stored documents, a clock the tests move by hand and access to the script
// log that handlers append to (the builtin LOG list).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <stdexcept>
#include <mutex>
#include <string>
#include <vector>

#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerHost.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerPanel.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "PexaMemStream.h"
#include "PexaTimeCounter.h"
#include "WorldObjectTestSupport.h"

namespace playtest {

// A log shared by the doubles (any thread).
class CallLog {
public:
    void add(const std::string& entry)
    {
        std::lock_guard<std::mutex> hold(mutex);
        entries.push_back(entry);
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::string> out;
        out.swap(entries);
        return out;
    }

private:
    std::mutex mutex;
    std::vector<std::string> entries;
};

inline CallLog& calls()
{
    static CallLog log;
    return log;
}

class RecordingMidiManager : public Ky3PlayerMidiManager {
public:
    void processPackets(Ky3PurePlayDocument* document) override { calls().add("midi:" + document->name); }
    void flush() override { calls().add("midi flush"); }
};

class RecordingDMXManager : public Ky3PlayerDMXManager {
public:
    void processPackets(Ky3PurePlayDocument* document) override { calls().add("dmx:" + document->name); }
};

class RecordingHost : public Ky3PlayerHost {
public:
    Ky3PlayerMidiManager* createMidiManager() override { return new RecordingMidiManager(); }
    Ky3PlayerDMXManager* createDMXManager() override { return new RecordingDMXManager(); }
    bool findPathesForDocument(Ky3PureDocument*, const std::string& folder, bool onlyMissing, bool& changed,
                               const std::vector<PexaUniString>*) override
    {
        calls().add("relink:" + folder + (onlyMissing ? ":missing" : ":all"));
        changed = false;
        if (!relinkThrowsFor.empty() && folder == relinkThrowsFor)
            throw std::runtime_error("relinking failed");
        return folder == relinkFindsAllIn;
    }
    int findNScreens() override { return screens; }
    Ky3SoundAnalysis* getSoundAnalysis() override { return soundAnalysis; }
    void bringAllPanelsToFront() override { calls().add("bringAllPanelsToFront"); }
    std::vector<std::string> getDisplayAcceleratorTypes() override { return acceleratorTypes; }
    void applyLogicPasses(float elapsed) override
    {
        calls().add("logic:" + std::to_string(static_cast<int>(elapsed)));
    }
    void pbufferSpendTime() override { calls().add("pbuffer"); }
    void mouseDownInVexaloMainUI() override { calls().add("mouseDownInVexaloMainUI"); }
    bool eventFilter(Ky3PurePlayEvent* event) override
    {
        if (onFilter)
            onFilter(event);
        return letEventsThrough;
    }
    int layerIDtoLayerPos(int layerID) override
    {
        auto at = layerPositions.find(layerID);
        return at == layerPositions.end() ? -1 : at->second;
    }

    std::string relinkThrowsFor;
    std::string relinkFindsAllIn;
    int screens = 1;
    std::vector<std::string> acceleratorTypes;
    bool letEventsThrough = true;
    std::function<void(Ky3PurePlayEvent*)> onFilter;
    std::map<int, int> layerPositions;
    Ky3SoundAnalysis* soundAnalysis = nullptr;
};

// Script objects standing for panels: a capsule of the panel pointer, which
// the resolver installed by installPanelObjects turns back into the panel.
inline PyObject* panelObject(Ky3PlayerPanel* panel)
{
    return PyCapsule_New(panel, "vexalo.testpanel", nullptr);
}

inline void installPanelObjects()
{
    Ky3PlayerPanel::setScriptPanelResolver([](PyObject* object) -> Ky3PlayerPanel* {
        if (!PyCapsule_IsValid(object, "vexalo.testpanel"))
            return nullptr;
        return static_cast<Ky3PlayerPanel*>(PyCapsule_GetPointer(object, "vexalo.testpanel"));
    });
}

// Sets the mirror list of panel to the objects of shown, in order.
inline void showPanels(Ky3PlayerPanel* panel, bool postCompositing, const std::vector<Ky3PlayerPanel*>& shown)
{
    Ky3PurePythonLock python;
    PyObject* list = PyList_New(0);
    for (Ky3PlayerPanel* each : shown) {
        PyObject* object = panelObject(each);
        PyList_Append(list, object);
        Py_DECREF(object);
    }
    panel->setMirrorPanels(postCompositing, list);
    Py_DECREF(list);
}

// A headless panel that logs its renders and flips; its script object is
// the text "panel:NAME".
class RecordingPanel : public Ky3PlayerPanel {
public:
    using Ky3PlayerPanel::Ky3PlayerPanel;
    bool render(bool swap) override
    {
        const bool drew = Ky3PlayerPanel::render(swap);
        calls().add("render:" + label());
        if (onRender) {
            auto run = std::move(onRender);
            onRender = nullptr;
            run();
        }
        return drew;
    }
    void flip_buffer() override { calls().add("flip:" + label()); }
    PyObject* create_handle_instance() override { return PyUnicode_FromString(("panel:" + label()).c_str()); }
    std::string label() const
    {
        std::string text;
        for (int i = 0; i < name.length; ++i)
            text += static_cast<char>(name.ustring[i]);
        return text;
    }
    void setReady(bool ready) { initialized = ready; }
    std::function<void()> onRender;
};

// Installs the recording host and panels, a hand-moved clock, the builtin
// LOG list, and a director; removes them afterwards.
class PlayRuntimeFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        calls().take();
        fakeClock() = 100000;
        PexaTimeCounter::set_millisecs_trap([] { return fakeClock().load(); });
        Ky3PlayerHost::install(&host);
        installPanelObjects();
        Ky3PlayerPanel::setFactories(
            [](Ky3PurePlayDocument* document, ky3_PanelType type, ky3_PanelBackType back, const PexaFloatRect& frame,
               const PexaUniString& panelName, int screen, unsigned long flags, ky3_AntiAliasing aa, bool sync) {
                return new RecordingPanel(document, type, back, frame, panelName, screen, flags, aa, sync);
            },
            nullptr);
        Ky3PurePlayDocument::resetMultioutputDecision();
        {
            Ky3PurePythonLock python;
            PyRun_SimpleString("import builtins\nbuiltins.LOG = []\n");
            wotest::ensureScriptClasses();
        }
        director = new Ky3PurePlayDocDirector();
        director->spend_time();  // the first tick measures nothing and starts the timer
    }

    void TearDown() override
    {
        delete director;
        director = nullptr;
        Ky3PlayerPanel::setFactories(nullptr, nullptr);
        Ky3PlayerPanel::setScriptPanelResolver(nullptr);
        Ky3PlayerHost::install(nullptr);
        PexaTimeCounter::set_millisecs_trap(nullptr);
        Ky3PurePythonLock python;
        PyRun_SimpleString("import builtins\ndel builtins.LOG\n");
    }

    // Moved by the test's thread and read by any thread the test starts.
    static std::atomic<uint32_t>& fakeClock()
    {
        static std::atomic<uint32_t> now{0};
        return now;
    }

    // One director tick after ms milliseconds.
    void tick(uint32_t ms = 16)
    {
        fakeClock() += ms;
        director->spend_time();
    }

    // The builtin LOG list as its repr, emptied.
    static std::string takeScriptLog()
    {
        Ky3PurePythonLock python;
        PyObject* builtins = PyImport_ImportModule("builtins");
        PyObject* log = PyObject_GetAttrString(builtins, "LOG");
        PyObject* r = PyObject_Repr(log);
        std::string text = PyUnicode_AsUTF8(r);
        PyObject* fresh = PyList_New(0);
        PyObject_SetAttrString(builtins, "LOG", fresh);
        Py_DECREF(fresh);
        Py_DECREF(r);
        Py_DECREF(log);
        Py_DECREF(builtins);
        return text;
    }

    // A stored document as the bytes of a stream, ready to launch.
    static PexaStream* streamOf(Ky3PureDocument& document)
    {
        auto* stream = new PexaMemStream();
        document.write_class(*stream);
        stream->setposition(0, 0);
        return stream;
    }

    // Launches a document at once (through the queue and one tick).
    Ky3PurePlayDocument* launch(Ky3PureDocument& stored, const std::string& name, const std::string& path = "")
    {
        director->defer_launch_document(name, path, streamOf(stored));
        tick();
        return director->findDocument(name);
    }

    static Ky3PureActionScript* addHandler(Ky3PureScene* scene, int kind, const std::string& source,
                                           const std::string& functionName = "")
    {
        Ky3PureActionScript* script = scene->createNewActionScript(kind);
        script->setScript(PexaUniString(source));
        if (!functionName.empty())
            script->functionName = PexaUniString(functionName);
        return script;
    }

    static Ky3PureScene* addScene(Ky3PureScene* parent, const std::string& sceneName)
    {
        Ky3PureScene* scene = parent->createNewSubScene();
        scene->name = PexaUniString(sceneName);
        return scene;
    }

    RecordingHost host;
    Ky3PurePlayDocDirector* director = nullptr;
};

}  // namespace playtest
