// The MIDI filter of the key and MIDI mapping driving module controls.
//
// BM_FilterMidiPacket: per packet, VXLMEditorMapping::filterMidiPacket for a
// controller mapped to one of 128 controls (the data bytes 0 to 127 of
// channel 1 name the 128 sliders of one module): the hand-over to the
// running modules, the key-window read, the two lookups in the script
// module's MIDI table, the descriptor read, the module, window and control
// found under the module lock and the control's midiModified. Its floor,
// BM_LookupAndDriveFloor, makes the two PyDict_GetItem lookups of the same
// entry and the same midiModified call; BM_FilterOverFloor takes the two in
// turns and reports their ratio.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Ky3PlayerMidiManager.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePythonRuntime.h"
#include "ModuleBenchSupport.h"
#include "PanelBenchSupport.h"
#include "ScriptBenchSupport.h"
#include "VXLCtrl.h"
#include "VXLMEditorMapping.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleManager.h"
#include "VXLModuleWindow.h"

namespace {

constexpr int controlCount = 128;

const char* const interfaceSource = R"(
import builtins, sys, types
m = types.ModuleType('vexaloscriptinterface')
exec('''
KEYS = {}
MIDI = {0: {}}
def getKeyDict():
    return KEYS
def getMidiKeyDict():
    return MIDI
def updateKeysMapDisplay():
    pass
''', m.__dict__)
sys.modules['vexaloscriptinterface'] = m
builtins.vexaloscriptinterface = m
)";

// A module window showing the benchmark's panel.
class BenchWindow : public VXLModuleWindow {
public:
    explicit BenchWindow(VXLUIInstance* panel) : panel(panel) {}
    VXLUIInstance* currentInstance() override { return panel; }
    VXLUIInstance* panel;
};

// A director running a main document whose script module holds the MIDI
// table; a module with 128 slider views in its window's panel, each mapped
// to one controller of channel 1; an output window key, map mode 0.
class MappingStage {
public:
    MappingStage()
    {
        PyRun_SimpleString(interfaceSource);
        modulebench::initWithoutStoredModules();
        modulebench::launchEmptyMain(director);
        director.spend_time();
        module = VXLModuleManager::newModule(PexaUniString("Bench"));
        panel = std::make_unique<panelbench::BenchPanel>();
        window = std::make_unique<BenchWindow>(panel.get());
        PyObject* interface = PyImport_ImportModule("vexaloscriptinterface");
        PyObject* midi = interface != nullptr ? PyObject_GetAttrString(interface, "MIDI") : nullptr;
        channelTable = midi != nullptr ? PyDict_GetItem(midi, channelKey) : nullptr;
        for (int i = 0; i < controlCount; ++i) {
            auto* description = new VXLModuleControl();
            description->type = vxl_CtrlHSlider;
            description->uniqueID = ++module->controlIdCounter;
            description->maxValue[0] = 100;
            module->controls.push_back(description);
            auto* view = new VXLCtrl(QRectF(0, i * 4, 40, 4), description, panel.get());
            view->module = module;
            view->itsInstance = panel.get();
            view->setEditMode(false);
            view->registerToReverseDict();
            views.push_back(view);
            dataKeys.push_back(PyLong_FromLong(i));
            const std::string target = VXLMappingDescriptor::make("Bench", description->uniqueID, 0, "");
            PyObject* text = PyUnicode_FromString(target.c_str());
            if (channelTable != nullptr)
                PyDict_SetItem(channelTable, dataKeys.back(), text);
            Py_DECREF(text);
        }
        Py_XDECREF(midi);
        Py_XDECREF(interface);
        midiTable = nullptr;
        mapping.windowOfModule = [this](VXLModule* m) -> VXLModuleWindow* { return m == module ? window.get() : nullptr; };
        VXLMEditorMapping::KeyWindow key;
        key.kind = VXLMEditorMapping::keyWindowOutputPanel;
        mapping.publish(key);
        VXLCtrl::setMapMode(0);
        mapping.updateMappingDict();
        midiTable = mapping.midiDict();
    }
    ~MappingStage()
    {
        for (PyObject* key : dataKeys)
            Py_DECREF(key);
        Py_DECREF(channelKey);
        window.reset();
        panel.reset();
        VXLModuleManager::cleanup();
    }
    MappingStage(const MappingStage&) = delete;
    MappingStage& operator=(const MappingStage&) = delete;

    bool ready() const
    {
        return channelTable != nullptr && midiTable != nullptr && PyDict_Check(midiTable) &&
               PyDict_Size(channelTable) == controlCount;
    }

    double timedPacket(int n)
    {
        Ky3PlayerMidiPacket packet;
        packet.status = 0xB0;
        packet.param1 = static_cast<uint8_t>(n % controlCount);
        packet.param2 = static_cast<uint8_t>(n & 0x7F);
        const auto start = std::chrono::steady_clock::now();
        const bool passed = mapping.filterMidiPacket(&packet);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!passed)
            ++driven;
        return seconds;
    }

    double timedFloor(int n)
    {
        const int index = n % controlCount;
        const auto start = std::chrono::steady_clock::now();
        PyObject* notes = PyDict_GetItem(midiTable, channelKey);
        PyObject* entry = notes != nullptr ? PyDict_GetItem(notes, dataKeys[index]) : nullptr;
        benchmark::DoNotOptimize(entry);
        views[index]->midiModified(3, static_cast<float>((n & 0x7F) * 0.007874016), 0);
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    Ky3PurePlayDocDirector director;
    VXLMEditorMapping mapping;
    VXLModule* module = nullptr;
    std::unique_ptr<panelbench::BenchPanel> panel;
    std::unique_ptr<BenchWindow> window;
    std::vector<VXLCtrl*> views;
    PyObject* channelKey = PyLong_FromLong(0);
    std::vector<PyObject*> dataKeys;
    PyObject* channelTable = nullptr;  // borrowed from the script module
    PyObject* midiTable = nullptr;     // borrowed from the mapping
    int64_t driven = 0;                // packets the filter kept: they drove their control
};

template <class Body>
void withMappingStage(benchmark::State& state, Body body)
{
    Ky3PurePythonLock python;
    MappingStage stage;
    if (!stage.ready()) {
        state.SkipWithError("the stage did not start");
        return;
    }
    body(stage);
}

void BM_FilterMidiPacket(benchmark::State& state)
{
    withMappingStage(state, [&](MappingStage& stage) {
        int n = 0;
        for (auto _ : state)
            state.SetIterationTime(stage.timedPacket(n++));
        state.SetItemsProcessed(state.iterations());
        if (stage.driven != static_cast<int64_t>(state.iterations()))
            state.SkipWithError("a packet drove no control");
    });
}
BENCHMARK(BM_FilterMidiPacket)->UseManualTime();

void BM_LookupAndDriveFloor(benchmark::State& state)
{
    withMappingStage(state, [&](MappingStage& stage) {
        int n = 0;
        for (auto _ : state)
            state.SetIterationTime(stage.timedFloor(n++));
        state.SetItemsProcessed(state.iterations());
    });
}
BENCHMARK(BM_LookupAndDriveFloor)->UseManualTime();

void BM_FilterOverFloor(benchmark::State& state)
{
    withMappingStage(state, [&](MappingStage& stage) {
        double filter = 0, floor = 0;
        int n = 0;
        for (auto _ : state) {
            filter += stage.timedPacket(n);
            floor += stage.timedFloor(n++);
        }
        state.counters["ratio"] = floor > 0 ? filter / floor : 0;
    });
}
BENCHMARK(BM_FilterOverFloor)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return panelbench::withOffscreenApplication([&] {
        return scriptbench::main(argc, argv, "editor_mapping", [] { return true; }, [] {});
    });
}
