/*
 * Converts and compares values passed between Python scripts and C++: numbers to text, str or
 * bytes to std::string, and script integers to 64 bits. The functions share no state. Those that
 * call into the interpreter clear its error on failure and report through their return value
 * alone.
 */
#include "Ky3PyMethodSupport.h"

#include "PexaStringTools.h"

#include <cstring>

std::string ky3_py_number(double value)
{
    return std::string(PexaStringTools::double2string(value));
}

bool ky3_py_name_is(PyObject* name, const char* text)
{
    if (name == nullptr || !PyUnicode_Check(name))
        return false;
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(name, &size);
    if (utf8 == nullptr) {
        PyErr_Clear();
        return false;
    }
    // The length is compared first, so a name with an embedded null, such as "ab\0c" (4 bytes),
    // never matches "ab".
    return static_cast<size_t>(size) == std::strlen(text) && std::memcmp(utf8, text, static_cast<size_t>(size)) == 0;
}

bool ky3_py_text(PyObject* object, std::string& text)
{
    if (object != nullptr && PyUnicode_Check(object)) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
        if (utf8 == nullptr) {
            PyErr_Clear();
            return false;
        }
        text.assign(utf8, static_cast<size_t>(size));
        return true;
    }
    if (object != nullptr && PyBytes_Check(object)) {
        text.assign(PyBytes_AS_STRING(object), static_cast<size_t>(PyBytes_GET_SIZE(object)));
        return true;
    }
    return false;
}

long long ky3_py_integer(PyObject* object)
{
    if (object == nullptr)
        return -1;
    if (PyFloat_Check(object)) {
        const double value = PyFloat_AS_DOUBLE(object);
        // Written as a negated test so that NaN fails it too; casting NaN or an out-of-range
        // double would be undefined.
        if (!(value > -9.2e18 && value < 9.2e18))
            return -1;
        return static_cast<long long>(value);
    }
    PyObject* index = PyNumber_Index(object);
    if (index == nullptr) {
        PyErr_Clear();
        return -1;
    }
    // The mask call wraps instead of raising an overflow: 2**64 + 5 gives 5.
    const unsigned long long bits = PyLong_AsUnsignedLongLongMask(index);
    Py_DECREF(index);
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return -1;
    }
    return static_cast<long long>(bits);
}

bool ky3_py_same_values(const float* a, const float* b, int count)
{
    for (int k = 0; k < count; ++k) {
        if (a[k] < b[k] || a[k] > b[k])
            return false;
    }
    return true;
}
