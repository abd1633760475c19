// The control views' value path and the view refresher.
//
// BM_MidiToSetValue: per MIDI message, from the MIDI manager's receivePacket
// (through a test source) over the learn filter, midiModified, the value
// path, the module's MESSAGE handler and two output maps to the main
// document's vexaloscriptinterface.setValue, one director tick per message
// (each tick also runs the map events of the message before). Its floor,
// BM_MessageAndSetValueFloor, evaluates the same MESSAGE code in the same
// instance dictionary and calls setValue twice directly.
// BM_MidiOverFloor takes the two in turns and reports their ratio;
// BM_TickWithoutInput is the tick of the same stage without a message.
//
// BM_RefresherPosts: 20,000 redraw posts a frame spread over 500 widgets,
// cost per post, beside BM_LockedPushBackFloor (the same records appended
// to a std::vector under a mutex); BM_PostsOverFloor reports the ratio.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "Ky3PlayerMidiManager.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePythonRuntime.h"
#include "ModuleBenchSupport.h"
#include "LiveInputTestDoubles.h"
#include "PanelBenchSupport.h"
#include "PexaMemStream.h"
#include "ScriptBenchSupport.h"
#include "VXLCtrl.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleHostExtension.h"
#include "VXLModuleManager.h"
#include "VXLUIInstance.h"
#include "VXLViewRefresher.h"

namespace {

const char* const interfaceSource = R"(
import builtins, sys, types
m = types.ModuleType('vexaloscriptinterface')
exec('''
COUNT = [0]
def setValue(keyword, value, position, moduleName):
    COUNT[0] += 1
    return value
''', m.__dict__)
sys.modules['vexaloscriptinterface'] = m
builtins.vexaloscriptinterface = m
)";

const char* const messageSource = "last = param['value'] * 2\n";

// The editor's learn filter: controller 7 of channel 1 drives the slider.
class LearnFilter : public VXLModuleEditorServices {
public:
    bool filterMidiPacket(Ky3PlayerMidiPacket* packet) override
    {
        if (slider == nullptr || packet->status != 0xB0 || packet->param1 != 7)
            return true;
        slider->midiModified(3, static_cast<float>(packet->param2 * 0.007874016), 0);
        return false;
    }
    VXLCtrl* slider = nullptr;
};

// A director running a main document, a playing module with a MESSAGE
// handler, a slider view of it with two output maps, learnt on a MIDI
// controller of a test source.
class ValuePathStage {
public:
    ValuePathStage()
    {
        PyRun_SimpleString(interfaceSource);
        modulebench::initWithoutStoredModules();
        VXLModuleEditorServices::install(&learn);
        midi = std::make_shared<livetest::MidiSystem>();
        midi->sources = {livetest::MidiSystem::endpoint("Bench - Port 1", 11, 0x1000)};
        delete director.midiManager;
        director.midiManager = new Ky3PlayerMidiManager(std::make_unique<livetest::FakeMidiBackend>(midi));
        modulebench::launchEmptyMain(director);
        module = VXLModuleManager::newModule(PexaUniString("Bench"));
        module->scripts[vxl_MESSAGE] = PexaUniString(messageSource);
        instance = module->newInstance(nullptr, -1);
        instance->state = vxl_InstanceStartRequested;
        module->wantedState = vxl_ModulePlaying;
        director.lastElapsed = 16.0f;
        extension.documentThreadPeriodical();  // the module starts, the MIDI filter is installed

        description = new VXLModuleControl();
        description->type = vxl_CtrlHSlider;
        description->name = PexaUniString("speed");
        description->scriptMessage = PexaUniString("moved");
        description->maps.resize(2);
        description->maps[0].data[0].target = PexaUniString("OPACITY");
        description->maps[1].data[0].target = PexaUniString("X");
        module->controls.push_back(description);
        panel = std::make_unique<panelbench::BenchPanel>();
        panel->moduleInstance = instance;
        instance->uiInstance = panel.get();
        slider = new VXLCtrl(QRectF(10, 10, 80, 20), description, panel.get());
        slider->module = module;
        slider->itsInstance = panel.get();
        slider->setEditMode(false);
        learn.slider = slider;

        code = Py_CompileString(messageSource, "message", Py_file_input);
        PyObject* interface = PyImport_ImportModule("vexaloscriptinterface");
        setValue = interface != nullptr ? PyObject_GetAttrString(interface, "setValue") : nullptr;
        Py_XDECREF(interface);
    }
    ~ValuePathStage()
    {
        Py_XDECREF(code);
        Py_XDECREF(setValue);
        learn.slider = nullptr;
        panel.reset();
        VXLModuleEditorServices::install(nullptr);
        VXLModuleManager::cleanup();
    }
    ValuePathStage(const ValuePathStage&) = delete;
    ValuePathStage& operator=(const ValuePathStage&) = delete;

    bool ready() const { return code != nullptr && setValue != nullptr && module->currentState == vxl_ModulePlaying; }

    double timedMessage(uint8_t value)
    {
        const auto start = std::chrono::steady_clock::now();
        midi->push(0x1000, {0xB0, 7, value});
        director.spend_time();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double timedTick()
    {
        const auto start = std::chrono::steady_clock::now();
        director.spend_time();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    double timedFloor(uint8_t value)
    {
        const auto start = std::chrono::steady_clock::now();
        PyObject* dict = instance->pyDictionary;
        PyObject* param = Py_BuildValue("{s:s,s:d}", "NAME", "speed", "value", value * 0.007874016);
        PyDict_SetItemString(dict, "param", param);
        Py_DECREF(param);
        Py_XDECREF(PyEval_EvalCode(code, dict, dict));
        for (const char* keyword : {"OPACITY", "X"})
            Py_XDECREF(PyObject_CallFunction(setValue, "sdis", keyword, value * 0.007874016, 0, "Bench"));
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    Ky3PurePlayDocDirector director;
    LearnFilter learn;
    VXLModuleHostExtension extension;
    std::shared_ptr<livetest::MidiSystem> midi;
    VXLModule* module = nullptr;
    VXLModuleInstance* instance = nullptr;
    VXLModuleControl* description = nullptr;
    std::unique_ptr<panelbench::BenchPanel> panel;
    VXLCtrl* slider = nullptr;
    PyObject* code = nullptr;
    PyObject* setValue = nullptr;
};

// Runs body with a started stage, or reports that it did not start.
template <class Body>
void withValuePathStage(benchmark::State& state, Body body)
{
    Ky3PurePythonLock python;
    ValuePathStage stage;
    if (!stage.ready()) {
        state.SkipWithError("the stage did not start");
        return;
    }
    body(stage);
}

void BM_MidiToSetValue(benchmark::State& state)
{
    withValuePathStage(state, [&](ValuePathStage& stage) {
        uint8_t value = 0;
        for (auto _ : state)
            state.SetIterationTime(stage.timedMessage(value++ & 0x7F));
        state.SetItemsProcessed(state.iterations());
    });
}
BENCHMARK(BM_MidiToSetValue)->UseManualTime();

// The director's tick of the same stage without input: the share of the
// path that any tick costs.
void BM_TickWithoutInput(benchmark::State& state)
{
    withValuePathStage(state, [&](ValuePathStage& stage) {
        for (auto _ : state)
            state.SetIterationTime(stage.timedTick());
    });
}
BENCHMARK(BM_TickWithoutInput)->UseManualTime();

void BM_MessageAndSetValueFloor(benchmark::State& state)
{
    withValuePathStage(state, [&](ValuePathStage& stage) {
        uint8_t value = 0;
        for (auto _ : state)
            state.SetIterationTime(stage.timedFloor(value++ & 0x7F));
        state.SetItemsProcessed(state.iterations());
    });
}
BENCHMARK(BM_MessageAndSetValueFloor)->UseManualTime();

void BM_MidiOverFloor(benchmark::State& state)
{
    withValuePathStage(state, [&](ValuePathStage& stage) {
        double path = 0, floor = 0;
        uint8_t value = 0;
        for (auto _ : state) {
            path += stage.timedMessage(value & 0x7F);
            floor += stage.timedFloor(value++ & 0x7F);
        }
        state.counters["ratio"] = floor > 0 ? path / floor : 0;
    });
}
BENCHMARK(BM_MidiOverFloor)->UseRealTime();

constexpr int postsPerFrame = 20000;
constexpr int widgetCount = 500;

class PostStage {
public:
    PostStage()
    {
        VXLViewRefresher::initViewRefresher();
        for (int i = 0; i < widgetCount; ++i)
            widgets.push_back(std::make_unique<QWidget>());
    }
    ~PostStage() { VXLViewRefresher::shutdown(); }
    PostStage(const PostStage&) = delete;
    PostStage& operator=(const PostStage&) = delete;

    double timedPosts()
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < postsPerFrame; ++i)
            VXLViewRefresher::refreshView(widgets[static_cast<std::size_t>(i % widgetCount)].get());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        VXLViewRefresher::flush();
        VXLViewRefresher::sharedViewRefresher()->update();
        return seconds;
    }

    struct Record {
        QWidget* view;
        int command;
        QRectF rect;
    };
    double timedFloor()
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < postsPerFrame; ++i) {
            std::lock_guard<std::mutex> hold(floorLock);
            floorRecords.push_back(Record{widgets[static_cast<std::size_t>(i % widgetCount)].get(), 0, QRectF()});
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::vector<Record> taken;
        {
            std::lock_guard<std::mutex> hold(floorLock);
            taken.swap(floorRecords);
        }
        return seconds;
    }

    std::vector<std::unique_ptr<QWidget>> widgets;
    std::mutex floorLock;
    std::vector<Record> floorRecords;
};

void BM_RefresherPosts(benchmark::State& state)
{
    PostStage stage;
    for (auto _ : state)
        state.SetIterationTime(stage.timedPosts());
    state.SetItemsProcessed(state.iterations() * postsPerFrame);
}
BENCHMARK(BM_RefresherPosts)->UseManualTime();

void BM_LockedPushBackFloor(benchmark::State& state)
{
    PostStage stage;
    for (auto _ : state)
        state.SetIterationTime(stage.timedFloor());
    state.SetItemsProcessed(state.iterations() * postsPerFrame);
}
BENCHMARK(BM_LockedPushBackFloor)->UseManualTime();

void BM_PostsOverFloor(benchmark::State& state)
{
    PostStage stage;
    double posts = 0, floor = 0;
    for (auto _ : state) {
        posts += stage.timedPosts();
        floor += stage.timedFloor();
    }
    state.counters["ratio"] = floor > 0 ? posts / floor : 0;
}
BENCHMARK(BM_PostsOverFloor)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return panelbench::withOffscreenApplication([&] {
        return scriptbench::main(argc, argv, "modulepanels_value_path", [] { return true; }, [] {});
    });
}
