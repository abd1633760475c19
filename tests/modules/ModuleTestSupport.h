// A module runtime over the play runtime's test doubles: the module manager
// started, a main document whose root scene binds a test stand-in of the
// script module `vexaloscriptinterface` (it records its calls in CALLS and
// answers the layer stack STACK), and modules whose handlers append to the
// builtin LOG list. The user's module folder ($XDG_DATA_HOME) and the user
// defaults are the test's own, empty at the start.
#pragma once

#include <memory>

#include "PlayRuntimeTestSupport.h"
#include "TestFiles.h"
#include "VXLModule.h"
#include "VXLModuleManager.h"
#include "VexaloUserDefaults.h"

namespace moduletest {

inline const char* const scriptInterfaceSource = R"(
import sys, types
m = types.ModuleType('vexaloscriptinterface')
exec('''
CALLS = []
STACK = {}
def getStackLayerId():
    return dict(STACK)
def updatePixelFilters(position):
    CALLS.append(('updatePixelFilters', position))
def setValue(keyword, value, position, moduleName):
    CALLS.append(('setValue', keyword, value, position, moduleName))
    return value
def echo(*values):
    CALLS.append(('echo',) + values)
    return values
def fail(*values):
    CALLS.append(('fail',) + values)
    raise ValueError('failing on purpose')
def nothing():
    pass
''', m.__dict__)
sys.modules['vexaloscriptinterface'] = m
)";

class ModuleFixture : public playtest::PlayRuntimeFixture {
protected:
    void SetUp() override
    {
        dataHome = std::make_unique<ScopedEnvironment>("XDG_DATA_HOME", (home.path / "data").string());
        savedDefaultsPath = VexaloUserDefaults::standardUserDefaults().path();
        VexaloUserDefaults::standardUserDefaults().setPath((home.path / "UserDefaults.plist").string());
        PlayRuntimeFixture::SetUp();
        {
            Ky3PurePythonLock python;
            PyRun_SimpleString(scriptInterfaceSource);
        }
        VXLModuleManager::init();
        ASSERT_NE(launchMain(), nullptr);
    }

    void TearDown() override
    {
        VXLModuleManager::cleanup();
        PlayRuntimeFixture::TearDown();
        VexaloUserDefaults::standardUserDefaults().setPath(savedDefaultsPath);
        dataHome.reset();
    }

    TempFolder home{"vexalo-modules"};
    std::unique_ptr<ScopedEnvironment> dataHome;
    std::string savedDefaultsPath;

    // Launches (or relaunches) the main document, with that periodical
    // handler when one is given.
    Ky3PurePlayDocument* launchMain(const std::string& periodical = "")
    {
        Ky3PureDocument stored;
        addHandler(stored.globalScene, ky3_ActionEnterPlay,
                   "global vexaloscriptinterface\nimport vexaloscriptinterface\n");
        if (!periodical.empty())
            addHandler(stored.globalScene, ky3_ActionPeriodical, periodical);
        return launch(stored, "Main");
    }

    // One director tick, then the module pass of that tick.
    void pass(uint32_t ms = 16)
    {
        tick(ms);
        VXLModuleManager::spendTime(false);
    }

    // A module with those handler texts and one instance, not bound to a
    // layer, asked to start.
    static VXLModule* addModule(const std::string& name, const std::map<int, std::string>& handlers,
                                int wanted = vxl_ModulePlaying)
    {
        VXLModule* module = VXLModuleManager::newModule(PexaUniString(name));
        for (const auto& [kind, text] : handlers)
            module->scripts[kind] = PexaUniString(text);
        VXLModuleInstance* instance = module->newInstance(nullptr, -1);
        instance->state = vxl_InstanceStartRequested;
        module->wantedState = wanted;
        return module;
    }

    // A Python expression evaluated in the stand-in module, as its repr;
    // "CALLS" empties the call list.
    static std::string interfaceValue(const std::string& expression)
    {
        Ky3PurePythonLock python;
        PyObject* module = PyImport_ImportModule("vexaloscriptinterface");
        PyObject* value = module != nullptr ? PyRun_String(expression.c_str(), Py_eval_input,
                                                           PyModule_GetDict(module), PyModule_GetDict(module))
                                            : nullptr;
        std::string text = "<error>";
        if (value != nullptr) {
            PyObject* r = PyObject_Repr(value);
            text = PyUnicode_AsUTF8(r);
            Py_DECREF(r);
        }
        PyErr_Clear();
        if (expression == "CALLS" && module != nullptr)
            PyRun_SimpleString("import vexaloscriptinterface\nvexaloscriptinterface.CALLS[:] = []\n");
        Py_XDECREF(value);
        Py_XDECREF(module);
        return text;
    }

    static std::string repr(PyObject* object)
    {
        Ky3PurePythonLock python;
        if (object == nullptr)
            return "<null>";
        PyObject* r = PyObject_Repr(object);
        std::string text = r != nullptr ? PyUnicode_AsUTF8(r) : "<error>";
        Py_XDECREF(r);
        PyErr_Clear();
        return text;
    }
};

}  // namespace moduletest
