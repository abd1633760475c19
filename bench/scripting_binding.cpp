// The binding's cost per script call: 100,000 calls each of Ky3Vector.set,
// an attribute read and write, Ky3Matrix.multiply of a vector and
// Ky3MovieTimer.advance, beside the same loops over plain Python classes
// doing the same arithmetic (bare evaluation in the interpreter is the
// floor). The difference per item is the binding's overhead per call.
#include "Ky3PyInit.h"
#include "Ky3PyScriptClasses.h"
#include "ScriptBenchSupport.h"

namespace {

// Compares calls into the bound script classes with the same calls on plain Python classes.
// prepare imports the module, copies its dictionary and runs the script text in that copy, which
// leaves the classes, the objects and the loop functions there as globals. Each benchmark then
// hands runLoop a short call expression that picks a loop function and the object to run it on.
// Bound and plain objects go through the same loop function, so the interpreter's own loop cost is
// in both figures and cancels out in the difference.
constexpr int callsPerLoop = 100000;

// Plain classes doing the arithmetic of the bound ones.
const char* const plainClasses = R"(
class PlainVector:
    def __init__(self):
        self.x = self.y = self.z = self.w = 0.0
    def set(self, x, y, z, w):
        self.x = float(x); self.y = float(y); self.z = float(z); self.w = float(w)

class PlainMatrix:
    def __init__(self):
        self.m = [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], [1.0, 2.0, 3.0, 1.0]]
    def multiply(self, v):
        m = self.m
        r = PlainVector()
        r.x = v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0] + v.w * m[3][0]
        r.y = v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1] + v.w * m[3][1]
        r.z = v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2] + v.w * m[3][2]
        r.w = v.x * m[0][3] + v.y * m[1][3] + v.z * m[2][3] + v.w * m[3][3]
        return r

class PlainTimer:
    def __init__(self):
        self.position = 0.0; self.rate = 1.0; self.length = 10.0
        self.selectionStart = 0.0; self.selectionEnd = 1.0; self.loop = True
    def advance(self, elapsed):
        if self.rate == 0.0 or not self.length > 0.0:
            return
        s = min(max(self.selectionStart, 0.0), 1.0)
        e = max(min(max(self.selectionEnd, 0.0), 1.0), s)
        S = s * self.length; E = e * self.length
        if S == E:
            self.position = S
            return
        p = self.position + elapsed * self.rate
        while p > E:
            p -= E - S
        while p < S:
            p += E - S
        self.position = p

bound = Ky3Vector()
boundMatrix = Ky3Matrix()
boundMatrix.setTranslate(1, 2, 3)
boundMatrix.hint = 'STANDARD'
boundTimer = Ky3MovieTimer()
boundTimer.setTimeLength(10)
boundTimer.setTimeRate(1)
boundTimer.setTimeLoop(1)
plain = PlainVector()
plainMatrix = PlainMatrix()
plainTimer = PlainTimer()

def setLoop(v):
    for i in range(100000):
        v.set(i, 2, 3, 4)

def attributeLoop(v):
    for i in range(100000):
        v.x = v.y + 1.0

def multiplyLoop(m, v):
    for i in range(100000):
        m.multiply(v)

def advanceLoop(t):
    for i in range(100000):
        t.advance(0.016)
)";

// The module's dictionary copy a scene starts from, with the loops above.
PyObject* globals = nullptr;

bool prepare()
{
    // Created on the first call and kept until the process ends. It has to exist before the import
    // below, which looks for the module by name.
    static Ky3PyInit* registry = new Ky3PyInit(Ky3PyScriptClasses::registrationOrder());
    (void)registry;
    PyObject* module = PyImport_ImportModule("orbisel");
    if (module == nullptr)
        return false;
    // PyModule_GetDict returns a borrowed reference, so the copy is taken before the module is
    // released. The copy holds its own references to the classes, and the names the script defines
    // stay out of the module itself.
    globals = PyDict_Copy(PyModule_GetDict(module));
    Py_DECREF(module);
    // The builtins are borrowed and the dictionary takes its own reference, so there is nothing to
    // release here.
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    // The same dictionary serves as globals and locals. That way the functions find names such as
    // PlainVector when they are called later, and so do the call expressions of the benchmarks.
    PyObject* result = PyRun_String(plainClasses, Py_file_input, globals, globals);
    if (result == nullptr) {
        PyErr_Print();
        return false;
    }
    Py_DECREF(result);
    return true;
}

void runLoop(benchmark::State& state, const char* call)
{
    // callsPerLoop is the item count of one evaluation. The script text spells out its own
    // range(100000), so the two numbers must be changed together or the figures per call will be
    // wrong.
    scriptbench::runCall(state, globals, call, callsPerLoop);
}

void BM_VectorSet(benchmark::State& state) { runLoop(state, "setLoop(bound)"); }
void BM_VectorSetPlain(benchmark::State& state) { runLoop(state, "setLoop(plain)"); }
// Each turn does one read of y and one write of x. The loop leaves y alone, so x gets the same
// value every time.
void BM_AttributeReadWrite(benchmark::State& state) { runLoop(state, "attributeLoop(bound)"); }
void BM_AttributeReadWritePlain(benchmark::State& state) { runLoop(state, "attributeLoop(plain)"); }
void BM_MatrixMultiplyVector(benchmark::State& state) { runLoop(state, "multiplyLoop(boundMatrix, bound)"); }
// In a full run the earlier benchmarks leave plain at (3, 2, 3, 4), and the translation row (1, 2,
// 3, 1) is weighted by w = 4, giving (7, 10, 15, 4). The plain method creates a new result vector
// for each call.
void BM_MatrixMultiplyVectorPlain(benchmark::State& state) { runLoop(state, "multiplyLoop(plainMatrix, plain)"); }
void BM_TimerAdvance(benchmark::State& state) { runLoop(state, "advanceLoop(boundTimer)"); }
// The position carries over from call to call. At 0.016 a step on a length of 10, a lap takes
// about 625 calls, so one loop wraps around some 160 times; a position of 9.99 goes to 10.006 and
// wraps to 0.006.
void BM_TimerAdvancePlain(benchmark::State& state) { runLoop(state, "advanceLoop(plainTimer)"); }

BENCHMARK(BM_VectorSet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VectorSetPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttributeReadWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AttributeReadWritePlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatrixMultiplyVector)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatrixMultiplyVectorPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimerAdvance)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TimerAdvancePlain)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The lambda captures nothing and reaches globals directly. It has to run while the
    // interpreter is still alive, because dropping the dictionary destroys Python objects.
    return scriptbench::main(argc, argv, "scripting_binding", prepare, [] { Py_CLEAR(globals); });
}
