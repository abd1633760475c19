/*
 * Lets scripts drive a movie recorder: create it, feed it canvases, wait for its frames, finish it
 * and read its path or failure text. createMovieCompressor checks the settings, builds the
 * recorder and returns its wrapper; the later calls get the recorder back from that wrapper
 * through native(). Wrappers hold a pointer to the recorder's supervisor part, so each cast has to
 * pass through that type. On a wrapper without a recorder the calls do nothing and the attributes
 * give null.
 */
#include "Ky3PyMovieCompressorClass.h"

#include "Ky3PlayerMovieCompress.h"
#include "Ky3PlayerTools.h"
#include "Ky3PyHandlerSupervisor.h"
#include "Ky3PyInit.h"
#include "Ky3PyMethodSupport.h"
#include "PexaCanvas.h"

#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace {

using CompressorClass = Ky3PyMovieCompressorClass;

// The recorder of a method called with the instance alone, or null.
Ky3PlayerMovieCompress* alone(PyObject* args)
{
    PyObject* instance = nullptr;
    if (!ky3_py_parse(args, "O:", &instance))
        return nullptr;
    return CompressorClass::thisClass->native(instance);
}

PyObject* terminate(PyObject*, PyObject* args)
{
    return ky3_py_method(CompressorClass::thisClass, "terminate", [&]() -> PyObject* {
        // A missing recorder is passed over silently; the script gets the same null result either
        // way.
        if (Ky3PlayerMovieCompress* recorder = alone(args))
            recorder->terminate();
        return nullptr;
    });
}

// addFrame(canvas): the canvas of a "Ky3Canvas" object (an instance of that
// class itself, alive).
PyObject* addFrame(PyObject*, PyObject* args)
{
    return ky3_py_method(CompressorClass::thisClass, "addFrame", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* canvasObject = nullptr;
        if (!ky3_py_parse(args, "OO:", &instance, &canvasObject))
            return nullptr;
        // The canvas class is looked up by its script name on each call. If it isn't registered,
        // canvas stays null and no frame is added.
        const Ky3PyAbstractClass* canvasClass = Ky3PyInit::findClass("Ky3Canvas");
        auto* canvas = canvasClass != nullptr
                           ? static_cast<PexaCanvas*>(Ky3PyAbstractClass::args_extract_cppobject(canvasObject, canvasClass))
                           : nullptr;
        Ky3PlayerMovieCompress* recorder = CompressorClass::thisClass->native(instance);
        if (recorder != nullptr && canvas != nullptr)
            recorder->addFrame(canvas);
        return nullptr;
    });
}

PyObject* waitFramesCompressed(PyObject*, PyObject* args)
{
    return ky3_py_method(CompressorClass::thisClass, "waitFramesCompressed", [&]() -> PyObject* {
        // The 0 is the number of pending frames the wait allows, so it asks for all of them to be
        // done.
        if (Ky3PlayerMovieCompress* recorder = alone(args))
            recorder->waitMaxPendingFrames(0);
        return nullptr;
    });
}

PyObject* getAttr(PyObject*, PyObject* args)
{
    return ky3_py_method(CompressorClass::thisClass, "__getattr__", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* name = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3MovieCompressor", &instance, &name))
            return nullptr;
        Ky3PlayerMovieCompress* recorder = CompressorClass::thisClass->native(instance);
        if (recorder != nullptr && ky3_py_name_is(name, "filepath"))
            return Ky3PlayerTools::uniToPyString(recorder->path);
        if (recorder != nullptr && ky3_py_name_is(name, "failure")) {
            // The text is held in a local because c_str() is read from it below. An empty text
            // means there is nothing to report and falls through to null, so a script can test the
            // attribute for None-like absence.
            const std::string failure = recorder->failure();
            if (!failure.empty())
                return Ky3PlayerTools::uniToPyString(Ky3PlayerTools::convertToUniString(failure.c_str()));
        }
        return nullptr;
    });
}

// Creation has no row here: createMovieCompressor is a separate member that takes its own argument
// tuple.
PyMethodDef compressorMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyMovieCompressorClass),
    KY3_PY_METHOD_ROW("terminate", &terminate),
    KY3_PY_METHOD_ROW("addFrame", &addFrame),
    KY3_PY_METHOD_ROW("waitFramesCompressed", &waitFramesCompressed),
    KY3_PY_END_OF_TABLE,
};

// Assignments change nothing; "filepath" and "failure" are read only.
PyMethodDef compressorAttrMethods[] = {
    KY3_PY_METHOD_ROW("__setattr__", &Ky3PyCommonMethods<Ky3PyMovieCompressorClass>::noAttribute),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr),
    KY3_PY_END_OF_TABLE,
};

// The attributes, read and written through the hooks.
PyGetSetDef compressorAttributeNames[] = {
    KY3_PY_HOOK_ATTRIBUTE("filepath"),
    KY3_PY_HOOK_ATTRIBUTE("failure"),
    KY3_PY_END_OF_ATTRIBUTES,
};

} // namespace

Ky3PyMovieCompressorClass::Ky3PyMovieCompressorClass()
    : Ky3PyClassTail(compressorMethods, compressorAttrMethods, "Ky3MovieCompressor", true)
{
    attributes = compressorAttributeNames;
}

std::string Ky3PyMovieCompressorClass::describe(const void* object) const
{
    // The path is read without a test, so object must point at a living recorder; represent() is
    // the one that copes with a missing one.
    const auto* recorder = static_cast<const Ky3PlayerMovieCompress*>(static_cast<const Ky3PyHandlerSupervisor*>(object));
    return "):\n\tfilepath = " + Ky3PlayerTools::convertUniString(recorder->path) + "\n";
}

std::string Ky3PyMovieCompressorClass::represent(PyObject* instance) const
{
    // native() needs a real instance, so null is sorted out first and ends in the bare form.
    const Ky3PlayerMovieCompress* recorder = instance != nullptr ? native(instance) : nullptr;
    if (recorder == nullptr)
        return "<Ky3MovieCompressor>";
    return "<Ky3MovieCompressor: " + Ky3PlayerTools::convertUniString(recorder->path) + ">";
}

// The downcast is static and checks nothing at run time: it relies on wrappers of this class
// pointing only at recorders. A null pointer stays null through both casts, which is what the
// callers test for.
Ky3PlayerMovieCompress* Ky3PyMovieCompressorClass::native(PyObject* instance) const
{
    // The wrappers point at the recorder's supervisor part.
    return static_cast<Ky3PlayerMovieCompress*>(static_cast<Ky3PyHandlerSupervisor*>(py2cpp_object(instance)));
}

namespace {

// An integer argument within the range of int (larger values held to it);
// false for anything that is not an integer.
bool intArgument(PyObject* object, int& value)
{
    // Python's bool is a subclass of int and passes too, as 1 or 0; a float is refused.
    if (!PyLong_Check(object))
        return false;
    const long long number = ky3_py_integer(object);
    // Out-of-range values stop at the limit and don't wrap: 3000000000 becomes 2147483647.
    value = number < INT_MIN ? INT_MIN : number > INT_MAX ? INT_MAX : static_cast<int>(number);
    return true;
}

} // namespace

// Checks all settings before anything is built, and answers each refusal with a new reference to
// None, since no ky3_py_method wraps this body. The document argument is required by the parse but
// not used afterwards.
PyObject* Ky3PyMovieCompressorClass::createMovieCompressor(PyObject* args)
{
    PyObject *document = nullptr, *pathArg = nullptr, *codecArg = nullptr, *spatialArg = nullptr,
             *temporalArg = nullptr, *fpsArg = nullptr, *widthArg = nullptr, *heightArg = nullptr;
    if (!ky3_py_parse(args, "OOOOOOOO:Ky3Document", &document, &pathArg, &codecArg, &spatialArg, &temporalArg,
                      &fpsArg, &widthArg, &heightArg))
        return Py_NewRef(Py_None);
    std::string codec;
    int spatial = 0, temporal = 0, width = 0, height = 0;
    // The frame rate may be a float or an integer, while the sizes and quality values must be
    // integers. No type is demanded of the path.
    if (!ky3_py_text(codecArg, codec) || !intArgument(spatialArg, spatial) || !intArgument(temporalArg, temporal) ||
        !intArgument(widthArg, width) || !intArgument(heightArg, height) ||
        !(PyFloat_Check(fpsArg) || PyLong_Check(fpsArg)))
        return Py_NewRef(Py_None);
    const double fps = PyFloat_AsDouble(fpsArg);
    // PyFloat_AsDouble reports failure through the error state, for example for an integer too
    // large for a double such as 10**400. The error must be cleared, because returning None with
    // an exception still set is itself an error in Python.
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return Py_NewRef(Py_None);
    }
    const PexaUniString path = Ky3PlayerTools::pyToUniString(pathArg);
    auto* recorder = new Ky3PlayerMovieCompress(path, codec, spatial, temporal, static_cast<float>(fps), width, height);
    PyObject* handle = recorder->create_handle_instance();
    // None here means that no wrapper was made, so this function still holds the only pointer and
    // must free the recorder. Otherwise the recorder has to stay alive behind the returned handle.
    if (handle == Py_None)
        delete recorder;  // no script could ever feed or finish it
    return handle;
}
