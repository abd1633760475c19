/*
 * Takes filter parameters out of Python dictionaries and gives the pixel filter base class its
 * neutral behaviour. A reader first looks its key up, where a wrong container or a missing key
 * becomes null, then converts the value, where null or an unsuitable type becomes an empty
 * optional. The caller's default is applied only after both steps, so the helpers need not know
 * it. No Python reference is kept past a call.
 */
#include "Ky3PureAbstractPixelFilter.h"

#include <Python.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <optional>

#include "Ky3PixelFilterPool.h"

namespace {

// The value under key on the top level of a dictionary (borrowed), or null.
PyObject* lookUp(PyObject* dict, const char* key)
{
    if (dict == nullptr || !PyDict_Check(dict))
        return nullptr;
    // The reference is borrowed from the dictionary, so nothing here releases it, and it must be
    // converted before the dictionary can change.
    PyObject* value = PyDict_GetItemString(dict, key);
    PyErr_Clear();
    return value;
}

// A number as a float; nothing for NaN, infinities and non-numbers.
std::optional<float> readFloat(PyObject* value)
{
    if (value == nullptr)
        return std::nullopt;
    if (PyLong_Check(value)) {
        int overflow = 0;
        // On overflow this returns -1 without raising, so the sign in overflow has to choose the
        // limit; otherwise a huge positive integer would read as -1.
        long number = PyLong_AsLongAndOverflow(value, &overflow);
        if (overflow != 0)
            number = overflow > 0 ? LONG_MAX : LONG_MIN;
        if (PyErr_Occurred()) {
            PyErr_Clear();
            return std::nullopt;
        }
        return static_cast<float>(number);
    }
    if (PyFloat_Check(value)) {
        const double number = PyFloat_AsDouble(value);
        if (!std::isfinite(number))
            return std::nullopt;
        // Narrowing a double outside the float range is undefined in C++, so it is clamped first:
        // 1e300 becomes FLT_MAX.
        return static_cast<float>(std::fmax(-FLT_MAX, std::fmin(number, FLT_MAX)));
    }
    return std::nullopt;
}

// The bytes of a byte string or the UTF-8 of a text string; nothing for
// other types and for text that cannot be encoded.
std::optional<std::string> readText(PyObject* value)
{
    if (value == nullptr)
        return std::nullopt;
    if (PyBytes_Check(value))
        return std::string(PyBytes_AS_STRING(value), static_cast<size_t>(PyBytes_GET_SIZE(value)));
    if (PyUnicode_Check(value)) {
        Py_ssize_t size = 0;
        // size counts bytes of UTF-8, not characters, and keeps embedded NULs in the copy. The
        // buffer belongs to the Python string, hence the std::string made before returning.
        const char* text = PyUnicode_AsUTF8AndSize(value, &size);
        if (text == nullptr) {
            PyErr_Clear();
            return std::nullopt;
        }
        return std::string(text, static_cast<size_t>(size));
    }
    return std::nullopt;
}

}  // namespace

void Ky3PureAbstractPixelFilter::importParamFrom(Ky3PureAbstractPixelFilter*) {}

void Ky3PureAbstractPixelFilter::spendTime(float) {}

void Ky3PureAbstractPixelFilter::apply(const uint32_t*, uint32_t*, uint32_t, int, int) {}

bool Ky3PureAbstractPixelFilter::isSameType(const std::string&)
{
    return true;
}

float Ky3PureAbstractPixelFilter::getFloatAttributeParam(PyObject* dict, const char* key, float defaultValue)
{
    return readFloat(lookUp(lookUp(dict, "PARAMETERS"), key)).value_or(defaultValue);
}

float Ky3PureAbstractPixelFilter::getFloatAttribute(PyObject* dict, const char* key, float defaultValue)
{
    return readFloat(lookUp(dict, key)).value_or(defaultValue);
}

std::string Ky3PureAbstractPixelFilter::getStrAttribute(PyObject* dict, const char* key,
                                                        const std::string& defaultValue)
{
    return readText(lookUp(dict, key)).value_or(defaultValue);
}

bool Ky3PureAbstractPixelFilter::getBoolAttribute(PyObject* dict, const char* key, bool defaultValue)
{
    PyObject* value = lookUp(dict, key);
    if (value == nullptr)
        return defaultValue;
    if (PyLong_Check(value)) {
        // Any integer beyond a long's range is not 0.
        int overflow = 0;
        const long number = PyLong_AsLongAndOverflow(value, &overflow);
        PyErr_Clear();
        return overflow != 0 || number != 0;
    }
    // The comparison is case-sensitive, so the strings "false" and "0" both read as true.
    if (const std::optional<std::string> text = readText(value))
        return *text != "FALSE";
    return defaultValue;
}

std::optional<float> Ky3PureAbstractPixelFilter::getFloatValue(PyObject* value)
{
    return readFloat(value);
}

bool Ky3PureAbstractPixelFilter::isNewDialect(PyObject* dict)
{
    return lookUp(dict, "PARAMETERS") != nullptr;
}

void Ky3PureAbstractPixelFilter::copyRun(const uint32_t* source, uint32_t* destination, uint32_t count)
{
    // memcpy must not get overlapping ranges, so a filter working in place leaves here, its pixels
    // being already where they belong.
    if (source == destination)
        return;
    Ky3PixelFilterPool::forPixels(count, 1, [&](size_t first, size_t end) {
        std::memcpy(destination + first, source + first, (end - first) * sizeof(uint32_t));
    });
}
