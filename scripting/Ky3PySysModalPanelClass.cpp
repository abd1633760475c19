/*
 * Lets scripts wait for a system dialog, poll it, fetch its answer and raise it. Each method
 * passes through withRequest, which finds the request behind the instance and hands it to a short
 * body; a body that returns null has no value to report.
 */
#include "Ky3PySysModalPanelClass.h"

namespace {

using PanelClass = Ky3PySysModalPanelClass;

// Runs use with the instance's request ("O:"); None for a dead instance.
template <class Use>
PyObject* withRequest(PyObject* args, const char* method, Use use)
{
    return ky3_py_method(PanelClass::thisClass, method, [&]() -> PyObject* {
        PyObject* instance = nullptr;
        if (!ky3_py_parse(args, "O:Ky3SysModalPanel", &instance))
            return nullptr;
        Ky3PlayerSysModalPanel* request = PanelClass::thisClass->native(instance);
        // The reference given to use stays good just as long as the instance lives, which matters
        // to a body that gives up the interpreter lock.
        return request != nullptr ? use(*request) : nullptr;
    });
}

PyObject* waitDone(PyObject*, PyObject* args)
{
    return withRequest(args, "waitDone", [&](Ky3PlayerSysModalPanel& request) -> PyObject* {
        // The instance is held for the wait: the lock of the interpreter is
        // given up meanwhile and another thread could drop the last
        // reference.
        PyObject* instance = Py_NewRef(ky3_py_instance(args));
        // The reference must be taken before this call and dropped after it, since request lives
        // inside the held instance.
        request.waitDone();
        Py_DECREF(instance);
        return nullptr;
    });
}

PyObject* isDone(PyObject*, PyObject* args)
{
    // Answers at once with 1 or 0, so a script can poll instead of blocking in waitDone.
    return withRequest(args, "isDone",
                       [](Ky3PlayerSysModalPanel& request) { return PyLong_FromLong(request.isDone() ? 1 : 0); });
}

PyObject* getResult(PyObject*, PyObject* args)
{
    // The object from the request is passed on as the method's own result.
    return withRequest(args, "getResult", [](Ky3PlayerSysModalPanel& request) { return request.getResult(); });
}

PyObject* bringToFront(PyObject*, PyObject* args)
{
    return withRequest(args, "bringToFront", [](Ky3PlayerSysModalPanel& request) -> PyObject* {
        Ky3PlayerSystemPanels::bringToFront(request);
        return nullptr;
    });
}

PyMethodDef panelMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PySysModalPanelClass),
    KY3_PY_METHOD_ROW("waitDone", &waitDone),
    KY3_PY_METHOD_ROW("isDone", &isDone),
    KY3_PY_METHOD_ROW("getResult", &getResult),
    KY3_PY_METHOD_ROW("bringToFront", &bringToFront),
    KY3_PY_END_OF_TABLE,
};

}  // namespace

Ky3PySysModalPanelClass::Ky3PySysModalPanelClass()
    : Ky3PyClassTail(panelMethods, noAttributes, "Ky3SysModalPanel")
{
}
