// Modules and their handlers on the real director, play runtime and
// interpreter: the state table, arguments, instances, control events and
// direct input.

#include <future>
#include <thread>

#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PureAutomaticChange.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3PurePyConsoleBuffer.h"
#include "ModuleTestSupport.h"
#include "VXLHandlerWatchdog.h"

using moduletest::ModuleFixture;

namespace {

using Modules = ModuleFixture;

const std::map<int, std::string> stateLoggers = {
    {vxl_INIT, "LOG.append('INIT')"},
    {vxl_PAUSEEVENT, "LOG.append(('PAUSE', paused))"},
    {vxl_CLEANUP, "LOG.append('CLEANUP')"},
    {vxl_PERIODICAL, "LOG.append('P')"},
};

}  // namespace

// Every change of wanted state runs its handlers in the pass that sees it and
// leaves the module in its new state; a restart compiles every handler again
// from its current text.
TEST_F(Modules, StateTable)
{
    struct Case {
        int from;
        int wanted;
        const char* log;
        int current;
    };
    const Case cases[] = {
        {0, 1, "['INIT*', 'P']", 1},
        {2, 1, "[('PAUSE', 0), 'P']", 1},
        {0, 2, "['INIT*']", 2},
        {1, 2, "[('PAUSE', 1)]", 2},
        {1, 0, "['CLEANUP']", 0},
        {2, 0, "['CLEANUP']", 0},
        {0, 3, "['INIT*', 'P']", 1},
        {1, 3, "['CLEANUP', 'INIT*', 'P']", 1},
        {2, 3, "['CLEANUP', 'INIT*', 'P']", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.wanted));
        VXLModule* module = addModule("State" + std::to_string(&c - cases), stateLoggers, c.from);
        pass();
        EXPECT_EQ(module->currentState, c.from);
        takeScriptLog();
        // A new text that only a fresh compile picks up.
        module->scripts[vxl_INIT] = PexaUniString("LOG.append('INIT*')");
        module->wantedState = c.wanted;
        pass();
        EXPECT_EQ(takeScriptLog(), c.log);
        EXPECT_EQ(module->currentState, c.current);
        EXPECT_EQ(module->wantedState, c.current);
        module->wantedState = vxl_ModuleStopped;
        pass();
        takeScriptLog();
    }
}

// The handlers run under their compile name on the main document's root
// scene; a handler text marked changed is compiled again at the next pass.
TEST_F(Modules, CompileNamesAndRecompiles)
{
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(VXLModule::compileName(PexaUniString("Strobe"), vxl_PERIODICAL)),
              "_VXL_START_Strobe|_VXL_|PERIODICAL_VXL_END_");
    VXLModule* module = addModule("Strobe", {{vxl_PERIODICAL, "LOG.append(1)"}});
    pass();
    ASSERT_NE(module->compiledScripts[vxl_PERIODICAL], nullptr);
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(module->compiledScripts[vxl_PERIODICAL]->functionName),
              "_VXL_START_Strobe|_VXL_|PERIODICAL_VXL_END_");
    const auto& functions = director->getMainDocument()->document->globalScene->actionScripts[ky3_ActionFunction];
    EXPECT_NE(std::find(functions.begin(), functions.end(), module->compiledScripts[vxl_PERIODICAL]), functions.end());
    module->scripts[vxl_PERIODICAL] = PexaUniString("LOG.append(2)");
    pass();
    module->scriptDirty[vxl_PERIODICAL] = true;
    pass();
    EXPECT_EQ(takeScriptLog(), "[1, 1, 2]");
}

// A call's arguments hide the dictionary's names of the same name only
// during the call; new argument names stay.
TEST_F(Modules, ArgumentsHiddenOnlyDuringTheCall)
{
    VXLModule* module = addModule("Args", {{vxl_INIT, "msg = 'mine'"}, {vxl_MESSAGE, "LOG.append((msg, param))"}});
    pass();
    {
        Ky3PurePythonLock python;
        PyObject* msg = PyUnicode_FromString("hello");
        PyObject* param = PyLong_FromLong(7);
        module->py_send_message_to_all_instance(msg, param);
        Py_DECREF(msg);
        Py_DECREF(param);
    }
    EXPECT_EQ(takeScriptLog(), "[('hello', 7)]");
    Ky3PurePythonLock python;
    PyObject* dict = module->instances[0]->pyDictionary;
    EXPECT_EQ(repr(PyDict_GetItemString(dict, "msg")), "'mine'");
    EXPECT_EQ(repr(PyDict_GetItemString(dict, "param")), "7");
    EXPECT_EQ(repr(PyDict_GetItemString(dict, "__name__")), "'Vexalo'");
}

// A tick that misses the module lock hands its time to the next pass that
// gets it; "elapsed" is in seconds, in single precision.
TEST_F(Modules, MissedTimeCarriesOver)
{
    VXLModule* module = addModule(
        "Clock", {{vxl_PERIODICAL, "import struct\nLOG.append((round(elapsed * 1000), "
                                   "elapsed == struct.unpack('f', struct.pack('f', elapsed))[0]))"}});
    pass(20);
    EXPECT_EQ(takeScriptLog(), "[(20, True)]");

    std::promise<void> held, release;
    std::future<void> releaseSignal = release.get_future();
    std::thread holder([&] {
        VXLModuleManager::lock();
        held.set_value();
        releaseSignal.wait();
        VXLModuleManager::unlock();
    });
    held.get_future().wait();
    pass(16);
    EXPECT_EQ(takeScriptLog(), "[]");
    release.set_value();
    holder.join();
    pass(17);
    EXPECT_EQ(takeScriptLog(), "[(33, True)]");
    EXPECT_EQ(module->currentState, vxl_ModulePlaying);
}

// The plug callback's forced pass runs state changes and instance starts but
// neither PERIODICAL nor queued control events, and takes the carried-over
// time; while modules are globally paused nothing of the pass runs.
TEST_F(Modules, ForcedAndPausedPasses)
{
    director->getMainDocument()->plugFunction = &VXLModuleManager::docplugFunc;
    VXLModule* module = addModule("Forced", {{vxl_INIT, "LOG.append('INIT')"},
                                             {vxl_PERIODICAL, "LOG.append(round(elapsed * 1000))"},
                                             {vxl_MESSAGE, "LOG.append(msg)"}});
    VXLModuleManager::needImmediatePythonProcess = true;
    tick();
    EXPECT_EQ(takeScriptLog(), "['INIT']");
    EXPECT_FALSE(VXLModuleManager::needImmediatePythonProcess);
    std::thread([&] {
        module->indirect_listen_floatcontrol(PexaUniString("queued"), PexaUniString("c"), PexaUniString("v"), 1,
                                             module->instances[0]);
    }).join();
    VXLModuleManager::needImmediatePythonProcess = true;
    tick();
    EXPECT_EQ(takeScriptLog(), "[]");
    VXLModuleManager::spendTime(false);
    EXPECT_EQ(takeScriptLog(), "[16, 'queued']");

    VXLModuleManager::globalPaused = true;
    VXLModuleManager::markSaveSharedPref = true;
    for (int i = 0; i < 12; ++i)
        pass();
    EXPECT_EQ(takeScriptLog(), "[]");
    EXPECT_TRUE(VXLModuleManager::markSaveSharedPref);
    Ky3PlayerMidiPacket packet;
    packet.status = 0x90;
    module->scripts[vxl_EVENT] = PexaUniString("LOG.append(type)");
    module->callDirectEventScript(packet);
    EXPECT_EQ(takeScriptLog(), "[]");
    VXLModuleManager::globalPaused = false;
    pass(16);
    EXPECT_EQ(takeScriptLog(), "[16]");
    EXPECT_FALSE(VXLModuleManager::markSaveSharedPref);
}

// A duplicated layer: the plug callback hands every playing layer-bound
// module's running instance on the source layer to the copy with its running
// instance on the destination layer; a module whose destination instance is
// not running yet makes the callback try again at the next frame. A forced
// pass asked with the duplication marks both layers to be built first.
TEST_F(Modules, LayerDuplicationCopiesRunningInstancesAndRetries)
{
    static std::vector<std::string> copies;
    copies.clear();
    struct Restore {
        decltype(VXLModuleManager::duplicateInstanceState) copy = VXLModuleManager::duplicateInstanceState;
        ~Restore()
        {
            VXLModuleManager::duplicateInstanceState = copy;
            VXLModuleManager::needDuplicateLayer = false;
            VXLModuleManager::needImmediatePythonProcess = false;
        }
    } restore;
    VXLModuleManager::duplicateInstanceState = [](VXLModule* module, VXLModuleInstance* from, VXLModuleInstance* to) {
        copies.push_back(Ky3PurePythonRuntime::uniToUtf8(module->name) + " " + std::to_string(from->layerID) + ">" +
                         std::to_string(to->layerID));
    };
    struct Layered {
        const char* name;
        bool layerContextual;
        int wanted;
        std::vector<int> layers;
    };
    const Layered table[] = {
        {"Both", true, vxl_ModulePlaying, {3, 7}},   {"Late", true, vxl_ModulePlaying, {3}},
        {"Flat", false, vxl_ModulePlaying, {3, 7}},  {"Paused", true, vxl_ModulePaused, {3, 7}},
        {"Elsewhere", true, vxl_ModulePlaying, {5}}, {"Reversed", true, vxl_ModulePlaying, {7}},
    };
    std::map<std::string, VXLModule*> made;
    for (const Layered& row : table) {
        VXLModule* module = addModule(row.name, {{vxl_INIT, "LOG.append('INIT')"}}, row.wanted);
        module->layerContextual = row.layerContextual;
        module->instances[0]->layerID = row.layers[0];
        for (std::size_t i = 1; i < row.layers.size(); ++i)
            module->newInstance(nullptr, row.layers[i])->state = vxl_InstanceStartRequested;
        made[row.name] = module;
    }
    pass();
    pass();
    takeScriptLog();
    // The destination instance of "Late" is asked for now, as the layer copy does.
    made["Late"]->newInstance(nullptr, 7)->state = vxl_InstanceStartRequested;
    const auto duplicate = [] {
        VXLModuleManager::needDuplicateLayerSrc = 3;
        VXLModuleManager::needDuplicateLayerDest = 7;
        VXLModuleManager::needDuplicateLayer = true;
    };
    duplicate();
    VXLModuleManager::docplugFunc(ky3_PlugAfterInput);
    EXPECT_EQ(copies, std::vector<std::string>{"Both 3>7"});
    EXPECT_TRUE(VXLModuleManager::needDuplicateLayer) << "Late's copy waits for its instance";
    copies.clear();
    VXLModuleManager::docplugFunc(ky3_PlugAfterInput);
    EXPECT_EQ(copies, std::vector<std::string>{"Both 3>7"}) << "tried again before Late's instance ran";
    EXPECT_TRUE(VXLModuleManager::needDuplicateLayer);
    copies.clear();
    pass();
    EXPECT_EQ(takeScriptLog(), "['INIT']");
    VXLModuleManager::docplugFunc(ky3_PlugAfterInput);
    EXPECT_EQ(copies, (std::vector<std::string>{"Both 3>7", "Late 3>7"}));
    EXPECT_FALSE(VXLModuleManager::needDuplicateLayer);
    copies.clear();
    VXLModuleManager::docplugFunc(ky3_PlugAfterInput);
    EXPECT_TRUE(copies.empty()) << "nothing asked";
    for (const ky3_DocumentPlugMsg other : {ky3_PlugBeforeEvents, ky3_PlugAfterScripts, ky3_PlugEndOfStep}) {
        duplicate();
        VXLModuleManager::docplugFunc(other);
        EXPECT_TRUE(copies.empty()) << other;
        EXPECT_TRUE(VXLModuleManager::needDuplicateLayer) << other;
    }
    copies.clear();

    // Asked with a forced pass: both layers marked, the pass run, then the copy.
    made["Both"]->newInstance(nullptr, 9)->state = vxl_InstanceStartRequested;
    VXLModuleManager::prebuildLayersID.clear();
    duplicate();
    VXLModuleManager::needImmediatePythonProcess = true;
    VXLModuleManager::docplugFunc(ky3_PlugAfterInput);
    EXPECT_EQ(VXLModuleManager::prebuildLayersID, (std::set<int>{3, 7}));
    EXPECT_EQ(takeScriptLog(), "['INIT']");
    EXPECT_EQ(copies, (std::vector<std::string>{"Both 3>7", "Late 3>7"}));
}

// Control events from another thread wait for the module's next pass and run
// after PERIODICAL; on the render thread they run at once. Events of an
// instance that is gone are dropped, and a state change drops the queue.
TEST_F(Modules, ListenMessages)
{
    VXLModule* module = addModule("Listen", {{vxl_PERIODICAL, "LOG.append('P')"},
                                             {vxl_MESSAGE, "LOG.append((msg, sorted(param.items())))"}});
    pass();
    takeScriptLog();
    VXLModuleInstance* instance = module->instances[0];
    const PexaUniString msg("m"), control("Ctl"), key("value");
    std::thread([&] {
        module->indirect_listen_floatcontrol(msg, control, key, 0.5, instance);
        module->indirect_listen_textcontrol(msg, control, PexaUniString("TEXT"), PexaUniString("abc"), instance);
        module->indirect_listen_mousecontrol(msg, control, PexaUniString("down"), 1, 2, 3, 4, 5, 6, instance);
        module->indirect_listen_floatcontrol(msg, control, key, 1, nullptr);
    }).join();
    EXPECT_EQ(takeScriptLog(), "[]");
    pass();
    EXPECT_EQ(takeScriptLog(),
              "['P', ('m', [('NAME', 'Ctl'), ('value', 0.5)]), ('m', [('NAME', 'Ctl'), ('TEXT', 'abc')]), "
              "('m', [('ACTION', 'down'), ('NAME', 'Ctl'), ('PRESSURE', 3.0), ('ROTATION', 6.0), ('TILTX', 4.0), "
              "('TILTY', 5.0), ('X', 1.0), ('Y', 2.0)])]");

    // On the render thread: at once.
    module->indirect_listen_floatcontrol(msg, control, key, 2, instance);
    EXPECT_EQ(takeScriptLog(), "[('m', [('NAME', 'Ctl'), ('value', 2.0)])]");

    // A gone instance, and a state change.
    VXLListenMessage gone;
    gone.instanceUniqueID = -5;
    module->process_listen_message(gone);
    std::thread([&] { module->indirect_listen_floatcontrol(msg, control, key, 3, instance); }).join();
    module->wantedState = vxl_ModulePaused;
    pass();
    module->wantedState = vxl_ModulePlaying;
    pass();
    EXPECT_EQ(takeScriptLog(), "['P']");
}

// A control the user moves changes the project as its event is queued and
// again as the pass runs it: a look at the project taken in between (a
// save's, which takes what was noted) leaves the move a change. What runs
// inside an automatic change is none, queued or not.
TEST_F(Modules, AMoveIsAChangeAgainWhenThePassRunsIt)
{
    VXLModule* module = addModule("Moved", {{vxl_MESSAGE, "LOG.append(param['value'])"}});
    pass();
    takeScriptLog();
    VXLModuleInstance* instance = module->instances[0];
    const PexaUniString msg("m"), control("Ctl"), key("value");
    VXLModuleManager::takeControlMovedByUser();
    std::thread([&] { module->indirect_listen_floatcontrol(msg, control, key, 0.5, instance); }).join();
    EXPECT_TRUE(VXLModuleManager::takeControlMovedByUser()) << "queued";
    pass();
    EXPECT_EQ(takeScriptLog(), "[0.5]");
    EXPECT_TRUE(VXLModuleManager::takeControlMovedByUser()) << "run by the pass";
    EXPECT_FALSE(VXLModuleManager::takeControlMovedByUser());

    std::thread([&] {
        const Ky3PureAutomaticChange::Scope automatic;
        module->indirect_listen_floatcontrol(msg, control, key, 0.25, instance);
    }).join();
    {
        const Ky3PureAutomaticChange::Scope automatic;
        module->indirect_listen_floatcontrol(msg, control, key, 0.75, instance);
    }
    pass();
    EXPECT_EQ(takeScriptLog(), "[0.75, 0.25]");
    EXPECT_FALSE(VXLModuleManager::takeControlMovedByUser());
}

// Key, MIDI and DMX input reach EVENT as dictionaries.
TEST_F(Modules, DirectEvents)
{
    VXLModule* module = addModule("Direct", {{vxl_EVENT, "LOG.append((type, sorted(param.items())))"}});
    pass();
    struct MidiCase {
        uint8_t status, channel, param1, param2;
        const char* log;
    };
    const MidiCase midi[] = {
        {0x92, 2, 60, 100,
         "[('MIDI', [('channel', 2), ('message', 'NOTE_ON'), ('param1', 60), ('param2', 100), ('rawEvent', 146), "
         "('timestamp', 5.0)])]"},
        {0xF8, 0, 0, 0,
         "[('MIDI', [('channel', 0), ('message', 'REAL_TIME_CLOCK'), ('param1', 0), ('param2', 0), ('rawEvent', "
         "248), ('timestamp', 5.0)])]"},
        {0xFE, 0, 0, 0,
         "[('MIDI', [('channel', 0), ('message', 'REAL_TIME_UNKNOWN'), ('param1', 0), ('param2', 0), ('rawEvent', "
         "254), ('timestamp', 5.0)])]"},
        {0xB0, 0, 7, 1,
         "[('MIDI', [('channel', 0), ('message', 'CONTROL_CHANGE'), ('param1', 7), ('param2', 1), ('rawEvent', "
         "176), ('timestamp', 5.0)])]"},
    };
    for (const MidiCase& c : midi) {
        Ky3PlayerMidiPacket packet;
        packet.status = c.status;
        packet.channel = c.channel;
        packet.param1 = c.param1;
        packet.param2 = c.param2;
        packet.timeStamp = 5;
        module->callDirectEventScript(packet);
        EXPECT_EQ(takeScriptLog(), c.log);
    }
    Ky3PlayerDMXPacket dmx;
    dmx.universe = 1;
    dmx.channel = 300;
    dmx.value = 255;
    dmx.time = 2.5;
    module->callDirectEventScript(dmx);
    EXPECT_EQ(takeScriptLog(),
              "[('DMX', [('channel', 300), ('timestamp', 2.5), ('universe', 1), ('value', 255)])]");
    struct KeyCase {
        int kind;
        uint16_t modifiers;
        const char* log;
    };
    const KeyCase keys[] = {
        {7, 2 | 8,
         "[('KEYDOWN', [('key', 'a'), ('modifiers', {'SHIFT': 0, 'COMMAND': 1, 'CONTROL': 0, 'ALT': 1})])]"},
        {8, 1, "[('KEYUP', [('key', 'a'), ('modifiers', {'SHIFT': 1, 'COMMAND': 0, 'CONTROL': 0, 'ALT': 0})])]"},
        {5, 0, "[]"},
    };
    for (const KeyCase& c : keys) {
        Ky3PurePlayEvent event;
        event.kind = c.kind;
        event.key = "a";
        event.modifiers = c.modifiers;
        module->callDirectEventScript(event);
        EXPECT_EQ(takeScriptLog(), c.log);
    }
}

// Instances: names, ends and deletions by state, starts while the module
// plays, the layer positions of the main document's stack.
TEST_F(Modules, Instances)
{
    VXLModule* module = addModule("Echo", {{vxl_INIT, "LOG.append(('INIT', name))"},
                                           {vxl_CLEANUP, "LOG.append(('CLEANUP', name))"},
                                           {vxl_DESERIALIZE, "LOG.append(('DESERIALIZE', name, inDict))"}});
    module->layerContextual = true;
    module->instances[0]->layerID = 3;
    VXLModuleInstance* seven = module->newInstance(nullptr, 7);
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(module->instances[0]->getName()), "Echo__|VXLINST|__-1");
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(seven->getName()), "Echo__|VXLINST|__7");
    EXPECT_GT(seven->uniqueID, module->instances[0]->uniqueID);
    {
        Ky3PurePythonLock python;
        module->instances[0]->initDictionary();
        Py_XDECREF(PyRun_String("name = 'three'", Py_file_input, module->instances[0]->pyDictionary,
                                module->instances[0]->pyDictionary));
        seven->initDictionary();
        Py_XDECREF(PyRun_String("name = 'seven'", Py_file_input, seven->pyDictionary, seven->pyDictionary));
        module->pendingDeserialize[7] = PyRun_String("{'kept': 1}", Py_eval_input, seven->pyDictionary,
                                                     seven->pyDictionary);
    }
    pass();
    EXPECT_EQ(takeScriptLog(), "[('INIT', 'three')]");
    seven->state = vxl_InstanceStartRequested;
    pass();
    EXPECT_EQ(takeScriptLog(), "[('INIT', 'seven'), ('DESERIALIZE', 'seven', {'kept': 1})]");
    EXPECT_TRUE(module->pendingDeserialize.empty());

    struct Case {
        int from;
        int to;
    };
    const Case ends[] = {{1, 3}, {0, 3}, {3, 3}, {2, 4}, {4, 4}, {5, 4}};
    for (const Case& c : ends) {
        VXLModuleInstance probe(module, nullptr, 1);
        probe.state = c.from;
        module->deleteInstance(&probe);
        EXPECT_EQ(probe.state, c.to) << "from " << c.from;
    }
    module->deleteInstance(seven);
    pass();
    EXPECT_EQ(takeScriptLog(), "[('CLEANUP', 'seven')]");
    EXPECT_EQ(module->instances.size(), 2u);
    pass();
    EXPECT_EQ(module->instances.size(), 1u);
    EXPECT_EQ(takeScriptLog(), "[]");

    interfaceValue("STACK.update({3: 0, 7: 1})");
    EXPECT_EQ(VXLModuleInstance::layerIDtoLayerPos(7), 1);
    EXPECT_EQ(VXLModuleInstance::layerIDtoLayerPos(3), 0);
    EXPECT_EQ(VXLModuleInstance::layerIDtoLayerPos(4), -1);
}

// A raising handler is reported in one line naming module and handler; the
// pass goes on with the next instance and module.
TEST_F(Modules, RaisingHandlerLeavesTheOthersRunning)
{
    addModule("Broken", {{vxl_PERIODICAL, "LOG.append('broken')\nraise KeyError('oops')"}});
    addModule("Fine", {{vxl_PERIODICAL, "LOG.append('fine')"}});
    testing::internal::CaptureStderr();
    pass();
    pass();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(takeScriptLog(), "['broken', 'fine', 'broken', 'fine']");
    EXPECT_EQ(err, "Vexalo - module Broken, handler PERIODICAL: KeyError: 'oops'\n");
}

// The traceback the interpreter prints for a handler's error (standard error
// shows it) names module and handler, not the names handlers are compiled
// under; the error the editor services get keeps those, to be decoded.
TEST_F(Modules, PrintedTracebacksNameModuleAndHandler)
{
    struct Case {
        const char* what;
        int kind;
        const char* text;
        const char* entry;  // in the printed traceback
    };
    const Case cases[] = {
        {"run-time error", vxl_PERIODICAL, "a = 1\nb = 2\nc = missing + 1\n",
         "  Module \"Strobe\", handler PERIODICAL, line 3, in <module>\n"},
        {"compile error", vxl_INIT, "a = (\n", "  Module \"Strobe\", handler INIT, line 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VXLModule* module = addModule("Strobe", {{c.kind, c.text}});
        testing::internal::CaptureStderr();
        pass();
        testing::internal::GetCapturedStderr();
        std::string printed;
        {
            Ky3PurePythonLock python;
            Ky3PurePyConsoleBuffer::getErrBuffer()->streamToString(printed);
        }
        EXPECT_NE(printed.find(c.entry), std::string::npos) << printed;
        EXPECT_EQ(printed.find("ERROR_STRUCT"), std::string::npos) << printed;
        module->wantedState = vxl_ModuleStopped;
        pass();
        VXLModuleManager::remove(module);
    }
}

// The handlers and calls of a main document that stopped are never touched:
// a relaunched main document gets new ones.
TEST_F(Modules, RelaunchedMainDocument)
{
    VXLModule* module = addModule("Again", {{vxl_PERIODICAL, "LOG.append('P')"}});
    pass();
    EXPECT_EQ(takeScriptLog(), "['P']");
    EXPECT_EQ(VXLModuleInstance::layerIDtoLayerPos(1), -1);
    interfaceValue("STACK.update({1: 4})");
    director->stop_all();
    EXPECT_EQ(VXLModuleInstance::layerIDtoLayerPos(1), -1);
    pass();
    EXPECT_EQ(takeScriptLog(), "[]");
    ASSERT_NE(launchMain(), nullptr);
    takeScriptLog();
    pass();
    EXPECT_EQ(takeScriptLog(), "['P']");
    const auto& functions = director->getMainDocument()->document->globalScene->actionScripts[ky3_ActionFunction];
    EXPECT_NE(std::find(functions.begin(), functions.end(), module->compiledScripts[vxl_PERIODICAL]), functions.end());
    EXPECT_EQ(VXLModuleInstance::layerIDtoLayerPos(1), 4);
}

// A handler that runs past the time limit is cut (also when it catches
// exceptions), reported in one line, and its module paused; later modules
// and the play step go on.
TEST_F(Modules, LoopingHandlerIsCut)
{
    ASSERT_NE(launchMain("LOG.append('step')"), nullptr);
    takeScriptLog();
    VXLHandlerWatchdog::limitMs = 50;
    VXLModule* looper = addModule("Looper", {{vxl_PERIODICAL, "LOG.append('loop')\n"
                                                              "try:\n"
                                                              "    while True:\n"
                                                              "        n = 1\n"
                                                              "except BaseException:\n"
                                                              "    LOG.append('caught')\n"
                                                              "while True: pass\n"},
                                             {vxl_PAUSEEVENT, "LOG.append(('PAUSE', paused))"}});
    addModule("Later", {{vxl_PERIODICAL, "LOG.append('later')"}});
    testing::internal::CaptureStderr();
    pass();
    const std::string err = testing::internal::GetCapturedStderr();
    VXLHandlerWatchdog::limitMs = 1000;
    EXPECT_EQ(takeScriptLog(), "['step', 'loop', 'caught', 'later']");
    EXPECT_EQ(err, "Vexalo - module Looper, handler PERIODICAL: stopped after running 50 ms; the module is paused\n");
    EXPECT_EQ(looper->wantedState, vxl_ModulePaused);
    pass();
    EXPECT_EQ(takeScriptLog(), "['step', ('PAUSE', 1), 'later']");
    EXPECT_EQ(looper->currentState, vxl_ModulePaused);
}
