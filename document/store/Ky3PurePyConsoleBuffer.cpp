/*
 * Gives scripts a Python object whose write method appends to a native PexaMemStream, and a C++
 * wrapper that installs such an object in sys under a given name. Printed text arrives in
 * memBuffWrite as a str, is stored as UTF-8 bytes, and is later copied out by streamToString or
 * dropped by reset. The Python object owns the stream; the wrapper owns one reference to the
 * object, beside the one sys holds. initOutBuffers makes the pair for stdout and stderr and
 * cleanupOutBuffers gives it up, both while the interpreter is alive.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <structmember.h>

#include "Ky3PurePyConsoleBuffer.h"

#include "Ky3PurePythonRuntime.h"
#include "PexaMemStream.h"

#include <cstring>
#include <memory>

namespace {

// Instance layout of the Python type. PyObject_HEAD has to stay first, because the functions below
// cast freely between PyObject * and this struct.
struct Ky3PurePyMemBuffObject {
    // stream is owned by the instance: newMemBuff creates it and memBuffDealloc deletes it.
    PyObject_HEAD
    PexaMemStream *stream;
    // Exposed to scripts through memBuffMembers as T_INT at this offset, so the C type and that
    // entry must change together.
    int softspace;
};

PyObject *memBuffTell(PyObject *self, PyObject *)
{
    // An object without a stream reports position 0, whereas memBuffWrite raises an error for it.
    auto *buff = reinterpret_cast<Ky3PurePyMemBuffObject *>(self);
    return PyLong_FromLong(buff->stream ? buff->stream->getposition() : 0);
}

// Tries the argument as a str first and encodes it; whatever fails there goes to the "s#" parse,
// which also takes bytes-like objects. With surrogateescape a file name byte 0xE9, held in the str
// as U+DCE9, is written as the single byte 0xE9.
PyObject *memBuffWrite(PyObject *self, PyObject *args)
{
    auto *buff = reinterpret_cast<Ky3PurePyMemBuffObject *>(self);
    const char *text = nullptr;
    // Must be Py_ssize_t: with PY_SSIZE_T_CLEAN defined before Python.h, "s#" stores a length of
    // that type.
    Py_ssize_t size = 0;
    // A str's UTF-8, the bytes of a file name that is not UTF-8 (kept in it
    // as lone surrogates) as they are.
    PyObject *object = nullptr;
    // Keeps the encoded bytes object alive until the function returns, since text points into its
    // storage.
    std::unique_ptr<PyObject, void (*)(PyObject *)> encoded(nullptr, [](PyObject *bytes) { Py_DECREF(bytes); });
    if (PyArg_ParseTuple(args, "U", &object))
        encoded.reset(PyUnicode_AsEncodedString(object, "utf-8", "surrogateescape"));
    // Drops the error of a failed "U" parse or a failed encoding, so that the second parse reports
    // its own.
    PyErr_Clear();
    if (encoded) {
        text = PyBytes_AS_STRING(encoded.get());
        size = PyBytes_GET_SIZE(encoded.get());
    } else if (!PyArg_ParseTuple(args, "s#;STRING", &text, &size)) {
        return nullptr;
    }
    if (!buff->stream) {
        PyErr_SetString(PyExc_IOError, "Internal error: Ky3MemBuff_write");
        return nullptr;
    }
    // A buffer that cannot grow (past 2 GB, or out of memory) raises MemoryError in the script.
    return Ky3PurePythonRuntime::guardNative([&] {
        buff->stream->write(text, static_cast<unsigned long>(size));
        Py_RETURN_NONE;
    });
}

// Serves both flush and close. Closing leaves the stream in place, so a script can still write
// afterwards.
PyObject *memBuffNoOp(PyObject *, PyObject *)
{
    Py_RETURN_NONE;
}

// The arguments must be string literals, because the pieces are joined by literal concatenation.
#define KY3_MEMBUFF_DOC(purpose, synopsis, arguments, returns)                                     \
    purpose "<BR>Synopsis:\t" synopsis "<BR>Arguments:\t" arguments "<BR>Returns:\t" returns "<BR>"

PyMethodDef memBuffMethods[] = {
    {"tell", memBuffTell, METH_NOARGS,
     KY3_MEMBUFF_DOC("Return the current position in the input stream", ".tell()", "none",
                     "an integer value")},
    {"write", memBuffWrite, METH_VARARGS,
     KY3_MEMBUFF_DOC("Write a string to the buffer", ".write (string)", "the string to be written",
                     "None")},
    {"flush", memBuffNoOp, METH_NOARGS,
     KY3_MEMBUFF_DOC("No-op method, for compatibility", ".flush()", "none", "None")},
    {"close", memBuffNoOp, METH_NOARGS,
     KY3_MEMBUFF_DOC("No-op method, for compatibility", ".close()", "none", "None")},
    {nullptr, nullptr, 0, nullptr},
};

PyMemberDef memBuffMembers[] = {
    {const_cast<char *>("softspace"), T_INT, offsetof(Ky3PurePyMemBuffObject, softspace), 0, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

int memBuffSetAttr(PyObject *self, PyObject *name, PyObject *value)
{
    // Python passes an attribute deletion to this slot as a null value.
    if (!value) {
        PyErr_SetString(PyExc_AttributeError, "can't delete Ky3MemBuff attributes");
        return -1;
    }
    return PyObject_GenericSetAttr(self, name, value);
}

void memBuffDealloc(PyObject *self)
{
    auto *buff = reinterpret_cast<Ky3PurePyMemBuffObject *>(self);
    delete buff->stream;
    buff->stream = nullptr;
    // The type is fetched before tp_free, which ends the object's memory. An instance of a heap
    // type holds a reference to its type, and it is given back last.
    PyTypeObject *type = Py_TYPE(self);
    type->tp_free(self);
    Py_DECREF(type);
}

PyType_Slot memBuffSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void *>(memBuffDealloc)},
    {Py_tp_setattro, reinterpret_cast<void *>(memBuffSetAttr)},
    {Py_tp_doc, const_cast<char *>("Ky3MemBuff is a python stream used to redirect the Python console.")},
    {Py_tp_methods, memBuffMethods},
    {Py_tp_members, memBuffMembers},
    {0, nullptr},
};

PyType_Spec memBuffSpec = {"Ky3PurePyMemBuff", sizeof(Ky3PurePyMemBuffObject), 0, Py_TPFLAGS_DEFAULT,
                           memBuffSlots};

// The type lives as long as the interpreter; created on first use.
PyTypeObject *memBuffType = nullptr;

// Returns a new reference, or null with a Python error set, which the wrapper's constructor
// clears.
Ky3PurePyMemBuffObject *newMemBuff()
{
    if (!memBuffType)
        memBuffType = reinterpret_cast<PyTypeObject *>(PyType_FromSpec(&memBuffSpec));
    if (!memBuffType)
        return nullptr;
    auto *buff = PyObject_New(Ky3PurePyMemBuffObject, memBuffType);
    if (!buff)
        return nullptr;
    // PyObject_New initializes just the object header, so both fields need a value before the
    // object is handed out.
    buff->stream = new PexaMemStream;
    buff->softspace = 0;
    return buff;
}

Ky3PurePyMemBuffObject *asMemBuff(PyObject *object)
{
    return reinterpret_cast<Ky3PurePyMemBuffObject *>(object);
}

} // namespace

Ky3PurePyConsoleBuffer *Ky3PurePyConsoleBuffer::outBuffer = nullptr;
Ky3PurePyConsoleBuffer *Ky3PurePyConsoleBuffer::errBuffer = nullptr;

// When no object can be made, sys keeps the stream it had and object stays null, which the other
// methods test for.
Ky3PurePyConsoleBuffer::Ky3PurePyConsoleBuffer(const char *name)
    : object(reinterpret_cast<PyObject *>(newMemBuff()))
{
    if (object)
        PySys_SetObject(name, object);
    else
        PyErr_Clear();
}

Ky3PurePyConsoleBuffer::~Ky3PurePyConsoleBuffer()
{
    // Gives up the wrapper's own reference; the object and its stream live on while sys or a
    // script still refers to them.
    Py_XDECREF(object);
}

void Ky3PurePyConsoleBuffer::reset()
{
    if (object && asMemBuff(object)->stream) {
        asMemBuff(object)->stream->setsize(0);
        asMemBuff(object)->stream->setposition(0, 0);
    }
}

void Ky3PurePyConsoleBuffer::streamToString(std::string &out)
{
    out.clear();
    if (!object || !asMemBuff(object)->stream)
        return;
    PexaMemStream *stream = asMemBuff(object)->stream;
    unsigned long size = stream->getsize();
    if (size == 0)
        return;
    const char *bytes = static_cast<const char *>(stream->lock());
    // The stored bytes need not end in NUL, so the scan is bounded by size: the five bytes
    // "ab\0cd" give "ab". The copy is made before unlock, while the pointer is held.
    out.assign(bytes, strnlen(bytes, size));
    stream->unlock();
}

PexaMemStream *Ky3PurePyConsoleBuffer::getStream()
{
    return object ? asMemBuff(object)->stream : nullptr;
}

void Ky3PurePyConsoleBuffer::initOutBuffers()
{
    // Each buffer is made just when it is missing, so a repeated call keeps the existing ones.
    if (!outBuffer)
        outBuffer = new Ky3PurePyConsoleBuffer("stdout");
    if (!errBuffer)
        errBuffer = new Ky3PurePyConsoleBuffer("stderr");
}

void Ky3PurePyConsoleBuffer::cleanupOutBuffers()
{
    delete outBuffer;
    // Cleared so that getOutBuffer gives null from here on and initOutBuffers could create a new
    // one.
    outBuffer = nullptr;
    delete errBuffer;
    errBuffer = nullptr;
}
