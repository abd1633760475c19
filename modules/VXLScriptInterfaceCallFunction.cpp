/*
 * Calls a named script function by running a one-line script in the main document's root scene.
 * init prepares the line and the parameter records; callFunctionIntern binds the records to the
 * locals p0, p1 and so on, runs the line and picks up the local named result. The public call
 * variants share that body and differ in what they do with the reference it returns. The script
 * object is kept between calls and made anew when the main document's launch serial changes.
 */
#include "VXLScriptInterfaceCallFunction.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PlayerTools.h"
#include "Ky3PureCompileScriptContext.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "VXLHandlerWatchdog.h"

namespace {

// Given both when the script is created and as the context's action type, so the two must stay the
// same value.
constexpr int functionHandlerKind = 12;

PyObject* minusOne()
{
    return PyLong_FromLong(-1);
}

}  // namespace

// For the name "play" and 2 parameters this gives "result = vexaloscriptinterface.play(p0,p1)" and
// a newline. The names result and pN must match the locals that callFunctionIntern fills and
// reads.
std::string VXLScriptInterfaceCallFunction::callText(const std::string& name, std::size_t parameters)
{
    std::string text = "result = vexaloscriptinterface." + name + "(";
    for (std::size_t i = 0; i < parameters; ++i) {
        if (i > 0)
            text += ",";
        text += "p" + std::to_string(i);
    }
    return text + ")\n";
}

void VXLScriptInterfaceCallFunction::init(const PexaUniString& name,
                                          std::initializer_list<VXLScriptInterfaceCallFunctionParamType> types)
{
    functionName = name;
    // Rebuilding the records resets their values, so callers fill them in after init, not before.
    params.clear();
    for (VXLScriptInterfaceCallFunctionParamType type : types) {
        if (type == vxl_ParamEnd)
            break;
        VXLScriptInterfaceCallFunctionParam param;
        param.type = type;
        params.push_back(param);
    }
    text = callText(Ky3PurePythonRuntime::uniToUtf8(name), params.size());
    // Forgetting the script makes the next call create one from the new text.
    script = nullptr;
    scriptDocumentSerial = 0;
    prepared = true;
}

PyObject* VXLScriptInterfaceCallFunction::callFunctionIntern()
{
    Ky3PurePythonLock python;
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    Ky3PurePlayDocument* main = director != nullptr ? director->getMainDocument() : nullptr;
    Ky3PureScene* root = main != nullptr && main->document ? main->document->globalScene : nullptr;
    if (!prepared || root == nullptr)
        return minusOne();
    // The main document's work asked for by a module handler is never cut
    // half done by the handler's time limit; a handler the limit already
    // cut asks for nothing more.
    const VXLHandlerWatchdog::Suspension untimed;
    if (untimed.refused())
        return minusOne();
    // The serial is compared before the pointer is used, because the pointer alone cannot tell
    // whether the document owning the script is still there.
    if (script == nullptr || scriptDocumentSerial != main->launchSerial) {
        // The script of an earlier main document went with it.
        script = root->createNewActionScript(functionHandlerKind);
        // script stays null here, so the next call tries to create it again.
        if (script == nullptr)
            return minusOne();
        script->functionName = functionName;
        script->setScript(Ky3PurePythonRuntime::utf8ToUni(text));
        scriptDocumentSerial = main->launchSerial;
    }

    PyObject* locals = PyDict_New();
    if (locals == nullptr) {
        PyErr_Clear();
        return minusOne();
    }
    Ky3PureCompileScriptContext context;
    context.document = main->document.get();
    context.pyDocument = main->pyDocument;
    context.scene = root;
    context.actionType = functionHandlerKind;
    context.executeCode = true;
    context.localDict = locals;
    for (std::size_t i = 0; i < params.size(); ++i) {
        const VXLScriptInterfaceCallFunctionParam& param = params[i];
        PyObject* value = nullptr;
        switch (param.type) {
        case vxl_ParamInt:
            value = PyLong_FromLong(param.intValue);
            break;
        case vxl_ParamFloat:
            value = PyFloat_FromDouble(static_cast<double>(param.floatValue));
            break;
        case vxl_ParamString:
            value = Ky3PlayerTools::uniToPyString(param.stringValue);
            break;
        case vxl_ParamObject:
            value = param.objectValue;
            // The record only borrows its object. This extra reference balances the Py_DECREF
            // below, which treats the four parameter types alike.
            Py_XINCREF(value);
            break;
        default:
            break;
        }
        if (value != nullptr) {
            // The dictionary takes its own reference, so ours is dropped afterwards. A parameter
            // without a value is simply left out of the locals.
            PyDict_SetItemString(locals, ("p" + std::to_string(i)).c_str(), value);
            Py_DECREF(value);
        }
        // An error left by a failed conversion must not be pending when the script starts.
        PyErr_Clear();
    }
    // A call made while a document is already being processed leaves that mark alone; only the
    // call that set the mark clears it.
    const bool mark = Ky3PurePlayDocDirector::currentProcessingDocument == nullptr;
    if (mark)
        Ky3PurePlayDocDirector::currentProcessingDocument = main;
    script->processScript(context);
    if (mark)
        Ky3PurePlayDocDirector::currentProcessingDocument = nullptr;
    // This reference is borrowed from locals, so it is raised before locals is released; otherwise
    // the result could die with the dictionary. A script that stopped before the assignment leaves
    // no result, and -1 stands in.
    PyObject* result = PyDict_GetItemString(locals, "result");
    if (result != nullptr)
        Py_INCREF(result);
    else
        result = minusOne();
    Py_DECREF(locals);
    return result;
}

bool VXLScriptInterfaceCallFunction::interfaceLoaded()
{
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    Ky3PurePlayDocument* main = director != nullptr ? director->getMainDocument() : nullptr;
    Ky3PureScene* root = main != nullptr && main->document ? main->document->globalScene : nullptr;
    if (root == nullptr || root->pyGlobalDictionary == nullptr)
        return false;
    Ky3PurePythonLock python;
    PyObject* globals = root->pyGlobalDictionary;
    if (PyDict_GetItemString(globals, "vexaloscriptinterface") != nullptr)
        return true;
    // Or among the built-in names the scripts see.
    PyObject* builtins = PyDict_GetItemString(globals, "__builtins__");
    // Python may store either the builtins module or its dictionary under this name, so a module
    // is first reduced to its dictionary.
    if (builtins != nullptr && PyModule_Check(builtins))
        builtins = PyModule_GetDict(builtins);
    return builtins != nullptr && PyDict_Check(builtins) &&
           PyDict_GetItemString(builtins, "vexaloscriptinterface") != nullptr;
}

void VXLScriptInterfaceCallFunction::callFunction()
{
    // Even the -1 of a failed call is a new reference, so it has to be released although nobody
    // looks at it.
    PyObject* result = callFunctionIntern();
    Ky3PurePythonRuntime::release(result);
}

PyObject* VXLScriptInterfaceCallFunction::callFunctionObjResult()
{
    return callFunctionIntern();
}

namespace {

// The result converted, -1 when it does not convert; the reference dropped.
template <typename Number>
Number convertedResult(PyObject* result, Number (*convert)(PyObject*))
{
    // The lock taken inside callFunctionIntern ended when it returned, so converting and releasing
    // the result need it again.
    Ky3PurePythonLock python;
    Number value = result != nullptr ? convert(result) : Number(-1);
    // The converters report failure through Python's error state, which is cleared so that it does
    // not surface in later Python code. A caller cannot tell a failed call from a function that
    // really returned -1.
    if (PyErr_Occurred()) {
        PyErr_Clear();
        value = Number(-1);
    }
    Py_XDECREF(result);
    return value;
}

}  // namespace

int32_t VXLScriptInterfaceCallFunction::callFunctionIntResult()
{
    return static_cast<int32_t>(convertedResult<long>(callFunctionIntern(), &PyLong_AsLong));
}

float VXLScriptInterfaceCallFunction::callFunctionFloatResult()
{
    return static_cast<float>(convertedResult<double>(callFunctionIntern(), &PyFloat_AsDouble));
}

PexaUniString VXLScriptInterfaceCallFunction::callFunctionTextResult()
{
    PyObject* result = callFunctionIntern();
    Ky3PurePythonLock python;
    // The -1 of a failed call is not a text, so failure shows as an empty string here.
    PexaUniString text = result != nullptr && PyUnicode_Check(result) ? Ky3PlayerTools::pyToUniString(result)
                                                                       : PexaUniString();
    Py_XDECREF(result);
    return text;
}
