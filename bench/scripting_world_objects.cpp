// A play step whose script moves 1,000 world objects (setPosition, an
// attribute read and rotate on each), beside the same loop over plain Python
// objects holding the same fields. The difference per object is what the
// world-object binding and the panel refresh cost a script per frame.
#include "Ky3PlayerPanel.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PyInit.h"
#include "Ky3PyScriptClasses.h"
#include "PexaWorld.h"
#include "ScriptBenchSupport.h"

namespace {

// Times a script step over 1,000 world objects against the same step over plain Python objects.
// prepare builds a world and a panel, creates the objects through the panel and puts their script
// handles in the list worldObjects; the script text adds plainObjects and the function step. Both
// benchmarks call that one function and differ only in the list they pass.
constexpr int objectCount = 1000;

// A step reads x once and makes two calls per object. The changes add up over the passes: after
// three steps a plain object has x = 3 and anglez = 3, while y and z stay at 2 and 3.
const char* const stepScript = R"(
class PlainObject:
    def __init__(self):
        self.x = self.y = self.z = 0.0
        self.anglex = self.angley = self.anglez = 0.0
    def setPosition(self, x, y, z):
        self.x = float(x); self.y = float(y); self.z = float(z)
    def rotate(self, ax, ay, az):
        self.anglex += ax; self.angley += ay; self.anglez += az

plainObjects = [PlainObject() for i in range(1000)]

def step(objects):
    for o in objects:
        o.setPosition(o.x + 1.0, 2.0, 3.0)
        o.rotate(0.0, 0.0, 1.0)
)";

PyObject* globals = nullptr;
PexaWorld* world = nullptr;
Ky3PlayerPanel* panel = nullptr;

bool prepare()
{
    static Ky3PyInit* registry = new Ky3PyInit(Ky3PyScriptClasses::registrationOrder());
    (void)registry;
    world = new PexaWorld();
    panel = new Ky3PlayerPanel(nullptr, ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect{}, PexaUniString("P"), 0, 0,
                               ky3_AntiAliasingNone, false);
    // The panel is given its world before the first object is created through it.
    panel->world = world;
    globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyObject* wrappers = PyList_New(0);
    for (int i = 0; i < objectCount; ++i) {
        Ky3PurePlayWorldObject* object = panel->createWorldObject(PexaUniString("o"));
        PyObject* wrapper = object != nullptr ? object->create_handle_instance() : nullptr;
        // Both a null pointer and None count as failure. Py_XDECREF accepts null, so one release
        // covers both cases.
        if (wrapper == nullptr || wrapper == Py_None) {
            Py_XDECREF(wrapper);
            Py_DECREF(wrappers);
            return false;
        }
        PyList_Append(wrappers, wrapper);
        // PyList_Append takes its own reference, so the one from create_handle_instance is given
        // up and the list alone keeps the handle for this code.
        Py_DECREF(wrapper);
    }
    PyDict_SetItemString(globals, "worldObjects", wrappers);
    Py_DECREF(wrappers);
    PyObject* result = PyRun_String(stepScript, Py_file_input, globals, globals);
    if (result == nullptr) {
        PyErr_Print();
        return false;
    }
    Py_DECREF(result);
    return true;
}

void runStep(benchmark::State& state, const char* call)
{
    // objectCount also sets the length of worldObjects, but the script writes range(1000) for
    // plainObjects, so both must change together.
    scriptbench::runCall(state, globals, call, objectCount);
}

void BM_MoveWorldObjects(benchmark::State& state) { runStep(state, "step(worldObjects)"); }
void BM_MovePlainObjects(benchmark::State& state) { runStep(state, "step(plainObjects)"); }

BENCHMARK(BM_MoveWorldObjects)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MovePlainObjects)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return scriptbench::main(argc, argv, "scripting_world_objects", prepare, [] {
        // The order matters: the script handles go first, while the panel and its objects still
        // exist, then the panel, which points to the world, and the world last.
        Py_CLEAR(globals);
        delete panel;
        delete world;
    });
}
