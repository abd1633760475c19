// Project files of the main document: a set of 16 layers (each with a media
// path and two modules' PRE and POST filter lists), a set of one, and 8
// modules' states, through the main document's own project code
// (app/resources/Main/classes/VexaloProject.py, the layer states of
// vexaloscriptinterface) on the program's property-list files, the calls
// behind ky3.dictionaryToFile and ky3.fileToDictionary.
// - BM_SaveOverFloor: the project's dictionary made from the layer states and
//   written, beside the same dictionary written alone (the floor);
// - BM_OpenOverFloor: the file read, checked whole and turned into layer
//   states, beside the file read alone.
// Each takes the two in turns and reports "project_ms", "floor_ms" and their
// "ratio". Loading the media and drawing the layers are not part of it.
#include "ScriptBenchSupport.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Ky3PlayerTools.h"
#include "TestFiles.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

TempFolder* folder = nullptr;
PyObject* globals = nullptr;

bool pathOf(PyObject* text, std::string& path)
{
    const char* utf8 = PyUnicode_Check(text) ? PyUnicode_AsUTF8(text) : nullptr;
    if (utf8 == nullptr)
        return false;
    path = utf8;
    return true;
}

// TO_FILE(path, dictionary) and FROM_FILE(path): the program's property-list files.
PyObject* toFile(PyObject*, PyObject* args)
{
    PyObject *text = nullptr, *dictionary = nullptr;
    std::string path;
    if (!PyArg_ParseTuple(args, "OO", &text, &dictionary) || !pathOf(text, path))
        return nullptr;
    return PyBool_FromLong(Ky3PlayerTools::pyDictionaryToXMLFile(PexaUniString(path), dictionary) ? 1 : 0);
}

PyObject* fromFile(PyObject*, PyObject* text)
{
    std::string path;
    if (!pathOf(text, path))
        return nullptr;
    PyObject* value = Ky3PlayerTools::XMLFileToPyDictionary(PexaUniString(path));
    if (value == nullptr && PyErr_Occurred() == nullptr)
        PyErr_SetString(PyExc_OSError, "the file could not be read");
    return value;
}

PyMethodDef fileMethods[] = {{"TO_FILE", toFile, METH_VARARGS, nullptr},
                             {"FROM_FILE", fromFile, METH_O, nullptr},
                             {nullptr, nullptr, 0, nullptr}};

// The layer states, modules' states and tables of the project, made once.
const char* const stage = R"(
import os, sys
sys.path.insert(0, RESOURCES)
import vexaloscriptinterface as interface
for name in ('VexaloMaps', 'VexaloProject'):
    exec(compile(open(os.path.join(RESOURCES, 'Main', 'classes', name + '.py')).read(), name, 'exec'))
MODULE_NAMES = ['Module %d' % m for m in range(8)]
ORDER = MODULE_NAMES[:2]
def filters(module, layer):
    return [{'FILTER': '(VX) Crop', 'PARAMETERS': {'Left': 0.1 * layer, 'Right': 0.5, 'Name': module}},
            {'FILTER': '(CI) Gaussian Blur', 'PARAMETERS': {'Radius': 2.5 + layer}}]
SETS = {'A': [], 'B': []}
for index in range(17):
    state = interface.LayerState(index + 1, '')
    state.media = os.path.join(FOLDER, 'media', 'clip%02d.mov' % index)
    open(state.media, 'w').close()
    state.x, state.y, state.opacity, state.blend = 4.0 * index, -2.0 * index, 0.5, 'ADD'
    for module in ORDER:
        state.filtersPRE[module] = filters(module, index)
        state.filtersPOST[module] = filters(module, -index)
    SETS['A' if index < 16 else 'B'].append(state)
MODULES = dict((name, {'INSTANCES': dict((layer, dict(('control %d' % c, 0.01 * c * layer)
                                                                        for c in range(24)))
                                         for layer in range(1, 5)),
                       'TEXT': 'a module state of %s' % name}) for name in MODULE_NAMES)
KEYS = dict((chr(ord('a') + k), 'layer_x %d' % k) for k in range(20))
MIDI = dict((channel, dict((note, 'layer_opacity') for note in range(32))) for channel in range(1, 3))
PANELS = {'OUTPUT': (64, 64, 1024, 576), 'PREVIEW': (64, 656, 480, 360)}
PROJECT = os.path.join(FOLDER, 'show.vxl')
ALONE = os.path.join(FOLDER, 'alone.vxl')
def save():
    return TO_FILE(PROJECT, VexaloProject.dictionary(SETS, 'A', MODULES, KEYS, MIDI, PANELS, 1, FOLDER, ORDER))
DICTIONARY = VexaloProject.dictionary(SETS, 'A', MODULES, KEYS, MIDI, PANELS, 1, FOLDER, ORDER)
def saveFloor():
    return TO_FILE(ALONE, DICTIONARY)
def open_():
    project, reason = VexaloProject.read(FROM_FILE(PROJECT), FOLDER)
    if project is None:
        raise ValueError(reason)
    states, missing, order = VexaloProject.layerStates(project, interface.LayerState, {})
    if missing or len(states['A']) != 16:
        raise ValueError('the project did not open whole')
    return True
def openFloor():
    return FROM_FILE(ALONE) is not None
)";

bool prepare()
{
    globals = PyDict_New();
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    for (PyMethodDef* method = fileMethods; method->ml_name != nullptr; ++method) {
        PyObject* function = PyCFunction_New(method, nullptr);
        PyDict_SetItemString(globals, method->ml_name, function);
        Py_XDECREF(function);
    }
    fs::create_directories(folder->path / "media");
    PyObject* resources = PyUnicode_FromString(VEXALO_RESOURCES);
    PyObject* where = PyUnicode_FromString(folder->path.c_str());
    PyDict_SetItemString(globals, "RESOURCES", resources);
    PyDict_SetItemString(globals, "FOLDER", where);
    Py_XDECREF(resources);
    Py_XDECREF(where);
    PyObject* result = PyRun_String(stage, Py_file_input, globals, globals);
    if (result == nullptr) {
        PyErr_Print();
        return false;
    }
    Py_DECREF(result);
    // Both files exist before the first open.
    for (const char* call : {"save()", "saveFloor()"}) {
        PyObject* done = PyRun_String(call, Py_eval_input, globals, globals);
        const bool written = done == Py_True;
        Py_XDECREF(done);
        if (!written) {
            PyErr_Print();
            return false;
        }
    }
    return true;
}

// Seconds one evaluation of call takes; negative when it failed.
double timed(PyObject* code)
{
    const auto start = Clock::now();
    PyObject* result = PyEval_EvalCode(code, globals, globals);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const bool done = result == Py_True;
    Py_XDECREF(result);
    if (!done) {
        PyErr_Print();
        return -1;
    }
    return seconds;
}

void projectOverFloor(benchmark::State& state, const char* project, const char* floor)
{
    Ky3PurePythonLock python;
    PyObject* projectCode = Py_CompileString(project, "bench", Py_eval_input);
    PyObject* floorCode = Py_CompileString(floor, "bench", Py_eval_input);
    double projectTotal = 0, floorTotal = 0;
    for (auto _ : state) {
        const double spent = projectCode != nullptr ? timed(projectCode) : -1;
        const double alone = floorCode != nullptr ? timed(floorCode) : -1;
        if (spent < 0 || alone < 0) {
            state.SkipWithError("the project code or its floor failed");
            break;
        }
        projectTotal += spent;
        floorTotal += alone;
        state.SetIterationTime(spent);
    }
    Py_XDECREF(projectCode);
    Py_XDECREF(floorCode);
    if (state.iterations() == 0 || floorTotal <= 0)
        return;
    const double runs = static_cast<double>(state.iterations());
    state.counters["project_ms"] = projectTotal / runs * 1000;
    state.counters["floor_ms"] = floorTotal / runs * 1000;
    state.counters["ratio"] = projectTotal / floorTotal;
}

void BM_SaveOverFloor(benchmark::State& state)
{
    projectOverFloor(state, "save()", "saveFloor()");
}
BENCHMARK(BM_SaveOverFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OpenOverFloor(benchmark::State& state)
{
    projectOverFloor(state, "open_()", "openFloor()");
}
BENCHMARK(BM_OpenOverFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    TempFolder files("vexalo-bench-project");
    folder = &files;
    return scriptbench::main(argc, argv, "project_io", prepare, [] {
        Py_CLEAR(globals);
        PyErr_Clear();
    });
}
