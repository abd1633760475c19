/*
 * Wraps the running play document in a Python object that holds a bare C++ pointer. A single heap
 * type, built on first use, serves both to allocate instances and to recognise them when a script
 * hands an object back. Emptying an instance nulls its pointer, so later lookups yield null
 * although scripts may still hold the object.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PyDocumentClass.h"

#include "Ky3PurePlayDocDirector.h"

namespace {

struct DocumentObject {
    PyObject_HEAD
    Ky3PurePlayDocument* document;
};

PyType_Slot documentSlots[] = {
    {Py_tp_doc, const_cast<char*>("A running play document.")},
    {0, nullptr},
};

PyType_Spec documentSpec = {
    "orbisel.Ky3Document",
    sizeof(DocumentObject),
    0,
    Py_TPFLAGS_DEFAULT,
    documentSlots,
};

// The class, made once and kept for the life of the process.
PyTypeObject* documentType()
{
    static PyObject* type = nullptr;
    if (type == nullptr) {
        type = PyType_FromSpec(&documentSpec);
        // The pointer stays null after a failure, so the next call tries again; the Python error
        // is cleared because callers learn of it only through null.
        if (type == nullptr)
            PyErr_Clear();
    }
    return reinterpret_cast<PyTypeObject*>(type);
}

}  // namespace

PyObject* Ky3PyDocumentClass::newInstance()
{
    PyTypeObject* type = documentType();
    if (type == nullptr)
        return nullptr;
    PyObject* instance = PyType_GenericAlloc(type, 0);
    if (instance == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    reinterpret_cast<DocumentObject*>(instance)->document = Ky3PurePlayDocDirector::currentProcessingDocument;
    return instance;
}

Ky3PurePlayDocument* Ky3PyDocumentClass::py2cpp_object(PyObject* object)
{
    PyTypeObject* type = documentType();
    // The type check must precede the cast, since any other object has a different layout.
    if (object == nullptr || type == nullptr || !PyObject_TypeCheck(object, type))
        return nullptr;
    return reinterpret_cast<DocumentObject*>(object)->document;
}

void Ky3PyDocumentClass::emptyInstance(PyObject* object)
{
    PyTypeObject* type = documentType();
    if (object != nullptr && type != nullptr && PyObject_TypeCheck(object, type))
        reinterpret_cast<DocumentObject*>(object)->document = nullptr;
}
