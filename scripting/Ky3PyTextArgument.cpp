/*
 * Reads a method's text from either a str or bytes, trying the str form first; the bytes form also
 * checks the argument count through the format, which the str form does not.
 */
#include "Ky3PyTextArgument.h"

#include "Ky3PlayerTools.h"
#include "Ky3PyAbstractClass.h"

PyObject* ky3_py_text_argument(PyObject* args, const char* format, PexaUniString& text)
{
    if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) > 1 && PyUnicode_Check(PyTuple_GET_ITEM(args, 1))) {
        text = Ky3PlayerTools::pyToUniString(PyTuple_GET_ITEM(args, 1));
        return PyTuple_GET_ITEM(args, 0);
    }
    PyObject* instance = nullptr;
    const char* bytes = nullptr;
    if (!ky3_py_parse(args, format, &instance, &bytes))
        return nullptr;
    text = Ky3PlayerTools::convertToUniString(bytes);
    return instance;
}
