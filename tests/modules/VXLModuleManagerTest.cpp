// The module manager's pass and the script-interface bridge on the real
// director, play runtime and interpreter.

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Ky3PlayerTools.h"
#include "ModuleTestSupport.h"
#include "PexaMemStream.h"
#include "VXLScriptInterfaceCallFunction.h"

using moduletest::ModuleFixture;

namespace {

using ModulePass = ModuleFixture;

}  // namespace

// Call texts name the parameters p0, p1, ... without blanks.
TEST(ScriptInterfaceCall, CallTexts)
{
    struct Case {
        std::initializer_list<VXLScriptInterfaceCallFunctionParamType> types;
        const char* text;
        std::size_t records;
    };
    const Case cases[] = {
        {{vxl_ParamEnd}, "result = vexaloscriptinterface.f()\n", 0},
        {{vxl_ParamInt, vxl_ParamEnd}, "result = vexaloscriptinterface.f(p0)\n", 1},
        {{vxl_ParamString, vxl_ParamObject, vxl_ParamInt, vxl_ParamString, vxl_ParamEnd},
         "result = vexaloscriptinterface.f(p0,p1,p2,p3)\n", 4},
        {{vxl_ParamFloat, vxl_ParamEnd, vxl_ParamInt}, "result = vexaloscriptinterface.f(p0)\n", 1},
    };
    for (const Case& c : cases) {
        VXLScriptInterfaceCallFunction call;
        call.init(PexaUniString("f"), c.types);
        EXPECT_EQ(call.text, c.text);
        EXPECT_EQ(call.params.size(), c.records);
        EXPECT_TRUE(call.prepared);
    }
}

// Calls pass their parameters by type and answer the function's result; a
// raise, or no main document, answers -1. A call marks the main document as
// the processing document only while none is marked.
TEST_F(ModulePass, ScriptInterfaceCalls)
{
    static VXLScriptInterfaceCallFunction echo;
    echo.init(PexaUniString("echo"), {vxl_ParamInt, vxl_ParamFloat, vxl_ParamString, vxl_ParamObject, vxl_ParamEnd});
    echo.params[0].intValue = -3;
    echo.params[1].floatValue = 0.5f;
    echo.params[2].stringValue = Ky3PurePythonRuntime::utf8ToUni("\xC3\xA9t\xC3\xA9");
    {
        Ky3PurePythonLock python;
        echo.params[3].objectValue = Py_None;
    }
    PyObject* result = echo.callFunctionObjResult();
    EXPECT_EQ(repr(result), "(-3, 0.5, '\xC3\xA9t\xC3\xA9', None)");
    Ky3PurePythonRuntime::release(result);
    EXPECT_EQ(Ky3PurePlayDocDirector::currentProcessingDocument, nullptr);

    VXLScriptInterfaceCallFunction fail;
    fail.init(PexaUniString("fail"), {vxl_ParamInt, vxl_ParamEnd});
    fail.params[0].intValue = 9;
    EXPECT_EQ(fail.callFunctionIntResult(), -1);
    EXPECT_EQ(fail.callFunctionFloatResult(), -1.0f);
    VXLScriptInterfaceCallFunction nothing;
    nothing.init(PexaUniString("nothing"), {vxl_ParamEnd});
    result = nothing.callFunctionObjResult();
    EXPECT_EQ(repr(result), "None");
    Ky3PurePythonRuntime::release(result);
    EXPECT_EQ(interfaceValue("CALLS"), "[('echo', -3, 0.5, '\xC3\xA9t\xC3\xA9', None), ('fail', 9), ('fail', 9)]");

    Ky3PurePlayDocument* other = director->getMainDocument();
    Ky3PurePlayDocDirector::currentProcessingDocument = other;
    echo.callFunction();
    EXPECT_EQ(Ky3PurePlayDocDirector::currentProcessingDocument, other);
    Ky3PurePlayDocDirector::currentProcessingDocument = nullptr;
    interfaceValue("CALLS");

    director->stop_all();
    result = echo.callFunctionObjResult();
    EXPECT_EQ(repr(result), "-1");
    Ky3PurePythonRuntime::release(result);
    EXPECT_EQ(interfaceValue("CALLS"), "[]");
    ASSERT_NE(launchMain(), nullptr);
    EXPECT_EQ(echo.callFunctionIntResult(), -1);  // a tuple is no integer
    EXPECT_EQ(interfaceValue("CALLS"), "[('echo', -3, 0.5, '\xC3\xA9t\xC3\xA9', None)]");
}

// Layers whose filters changed are rebuilt once each per pass, in ascending
// order, also when the pass misses the module lock.
TEST_F(ModulePass, DirtyFiltersOncePerLayer)
{
    VXLModuleManager::filtersDirtyPerLayer = {{5, true}, {2, true}, {3, false}};
    pass();
    EXPECT_EQ(interfaceValue("CALLS"), "[('updatePixelFilters', 2), ('updatePixelFilters', 5)]");
    pass();
    EXPECT_EQ(interfaceValue("CALLS"), "[]");
    VXLModuleManager::filtersDirtyPerLayer[3] = true;
    VXLModuleManager::globalPaused = true;
    pass();
    EXPECT_EQ(interfaceValue("CALLS"), "[]");
    VXLModuleManager::globalPaused = false;
    pass();
    EXPECT_EQ(interfaceValue("CALLS"), "[('updatePixelFilters', 3)]");
}

// Modules sort by name ignoring case; new names are made unique; lookups are
// exact.
TEST_F(ModulePass, ListAndNames)
{
    for (const char* name : {"beta", "Alpha", "gamma"})
        VXLModuleManager::newModule(PexaUniString(name));
    VXLModule* copy = VXLModuleManager::newModule(PexaUniString("Alpha"));
    VXLModule* untitled = VXLModuleManager::newModule();
    VXLModule* untitled1 = VXLModuleManager::newModule();
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(copy->name), "Alpha-1");
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(untitled->name), "Untitled");
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(untitled1->name), "Untitled-1");
    VXLModuleManager::sortModules();
    std::string order;
    for (VXLModule* module : VXLModuleManager::modules)
        order += Ky3PurePythonRuntime::uniToUtf8(module->name) + " ";
    EXPECT_EQ(order, "Alpha Alpha-1 beta gamma Untitled Untitled-1 ");
    EXPECT_EQ(VXLModuleManager::findByName(PexaUniString("beta")), VXLModuleManager::modules[2]);
    EXPECT_EQ(VXLModuleManager::findByName(PexaUniString("Beta")), nullptr);
    EXPECT_EQ(Ky3ScriptModuleDirectory::installed()->findByName(PexaUniString("gamma")), VXLModuleManager::modules[3]);
    EXPECT_TRUE(VXLModuleManager::modulesDirty());

    // Control content streams: ids from 1, each taken once.
    const int first = Ky3ScriptModuleDirectory::installed()->storeTemporaryData(std::make_unique<PexaMemStream>());
    const int second = Ky3ScriptModuleDirectory::installed()->storeTemporaryData(std::make_unique<PexaMemStream>());
    EXPECT_EQ(second, first + 1);
    EXPECT_GE(first, 1);
    EXPECT_NE(VXLModuleManager::takeTemporaryData(first), nullptr);
    EXPECT_EQ(VXLModuleManager::takeTemporaryData(first), nullptr);
}

// Objects given up on other threads are released on every 11th pass; the
// pass itself leaves the interpreter's block count flat.
TEST_F(ModulePass, ReleasesAndBlockCount)
{
    addModule("Counter", {{vxl_INIT, "values = {}"},
                          {vxl_PERIODICAL, "for i in range(20):\n    values[i] = elapsed * i\n"},
                          {vxl_MESSAGE, "LOG.append(msg)"}});
    PyObject* given = nullptr;
    {
        Ky3PurePythonLock python;
        given = PyList_New(0);
        Py_INCREF(given);
    }
    VXLModuleManager::deletePyObject(given);
    for (int i = 0; i < 10; ++i)
        pass();
    EXPECT_EQ(Py_REFCNT(given), 2);
    pass();
    EXPECT_EQ(Py_REFCNT(given), 1);
    {
        Ky3PurePythonLock python;
        Py_DECREF(given);
    }
    auto blocks = [] {
        {
            Ky3PurePythonLock python;
            PyRun_SimpleString("import gc, sys, builtins\ngc.collect()\nbuiltins.BLOCKS = sys.getallocatedblocks()\n");
        }
        return std::stol(interfaceValue("__import__('builtins').BLOCKS"));
    };
    for (int i = 0; i < 50; ++i)
        pass();
    const long before = blocks();
    for (int i = 0; i < 500; ++i)
        pass();
    EXPECT_LE(blocks() - before, 20);
}

namespace {

// The fixture's host with the test's thread as the main thread.
class MainThreadHost : public playtest::RecordingHost {
public:
    bool isMainThread() const override { return std::this_thread::get_id() == main; }
    const std::thread::id main = std::this_thread::get_id();
};

std::vector<std::string> brokenRules;

}  // namespace

// Holds of the module lock are counted for each thread: the main thread that
// begins a wait for another thread while it holds the lock (taken by a
// blocking take or a try, once or more) is reported, whether or not the wait
// had to wait; once the lock is let go, or on another thread (the render
// thread's handlers wait for the main thread under it), nothing is. The
// pass's takes are counted the same way and leave nothing held, whether it
// got the lock or found it busy.
TEST_F(ModulePass, TheMainThreadWaitingUnderTheModuleLockIsReported)
{
    MainThreadHost mainHost;
    Ky3PlayerHost::install(&mainHost);
    const auto previous = Ky3PlayerTools::setLockRuleHandler([](const char* rule) { brokenRules.emplace_back(rule); });
    const auto take = [] { VXLModuleManager::lock(); };
    const auto release = [] { VXLModuleManager::unlock(); };
    struct Case {
        const char* what;
        bool onMainThread;
        std::function<void()> take, release;
        bool reported;
    };
    const Case cases[] = {
        {"nothing held", true, [] {}, [] {}, false},
        {"a blocking take", true, take, release, true},
        {"a try", true, [] { EXPECT_TRUE(VXLModuleManager::tryLock()); }, release, true},
        {"taken twice, let go once", true,
         [&] {
             take();
             take();
             release();
         },
         release, true},
        {"taken and let go", true,
         [&] {
             take();
             release();
         },
         [] {}, false},
        {"held by another thread", false, take, release, false},
    };
    for (const Case& held : cases) {
        SCOPED_TRACE(held.what);
        for (bool alreadySet : {true, false}) {
            brokenRules.clear();
            std::atomic<bool> flag{alreadySet};
            const auto waitUnder = [&] {
                held.take();
                std::thread setter([&] { flag = true; });
                Ky3PlayerTools::busyWaitUntil(flag);
                setter.join();
                held.release();
                EXPECT_EQ(Ky3PlayerTools::moduleLockDepth(), 0);
            };
            if (held.onMainThread)
                waitUnder();
            else
                std::thread(waitUnder).join();
            if (!held.reported) {
                EXPECT_TRUE(brokenRules.empty()) << brokenRules.front();
            } else {
                ASSERT_EQ(brokenRules.size(), 1u);
                EXPECT_NE(brokenRules[0].find("module lock"), std::string::npos) << brokenRules[0];
            }
        }
    }

    addModule("Passing", {{vxl_PERIODICAL, "LOG.append('P')"}});
    pass();
    EXPECT_EQ(takeScriptLog(), "['P']");
    EXPECT_EQ(Ky3PlayerTools::moduleLockDepth(), 0);
    std::atomic<bool> holding{false}, done{false};
    std::thread holder([&] {
        VXLModuleManager::lock();
        holding = true;
        while (!done)
            Ky3PlayerTools::sleep(0.001);
        VXLModuleManager::unlock();
    });
    while (!holding)
        Ky3PlayerTools::sleep(0.001);
    pass();
    done = true;
    holder.join();
    EXPECT_EQ(takeScriptLog(), "[]") << "the busy lock was not waited for";
    EXPECT_EQ(Ky3PlayerTools::moduleLockDepth(), 0);
    EXPECT_TRUE(brokenRules.empty());
    Ky3PlayerTools::setLockRuleHandler(previous);
    Ky3PlayerHost::install(&host);
    brokenRules.clear();
}
