// The argument readers of Ky3PyAbstractClass.
#include "Ky3PyAbstractClass.h"

#include "PexaARGBColor.h"

#include <climits>

namespace {

// An integer as int; false (no error left set) when item is no integer or
// lies outside the range of int.
bool toInt(PyObject* item, int& value)
{
    // A value beyond long comes back as -1 with overflow set and no error, so only -1 together
    // with an error means a non-integer; a genuine -1 passes.
    int overflow = 0;
    const long number = PyLong_AsLongAndOverflow(item, &overflow);
    if (number == -1 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
    }
    // Where long is wider than int, 3000000000 arrives with overflow 0, so the int range needs its
    // own test before the cast.
    if (overflow != 0 || number < INT_MIN || number > INT_MAX)
        return false;
    value = static_cast<int>(number);
    return true;
}

// Guards the unchecked PySequence_Fast macros used by the readers, which are valid only on a tuple
// or list, subclasses included.
bool isSequence(PyObject* object)
{
    return PyTuple_Check(object) || PyList_Check(object);
}

// Reads the first count items of a tuple or list as floats into out; returns
// how many converted before the first that did not.
int readFloats(PyObject* sequence, float* out, Py_ssize_t count)
{
    const Py_ssize_t size = PySequence_Fast_GET_SIZE(sequence);
    if (count > size)
        count = size;
    int read = 0;
    // A conversion may run script code that shrinks a list: look at the
    // size again before every item.
    while (read < count && read < PySequence_Fast_GET_SIZE(sequence)) {
        // The list may drop this item while its __float__ runs, so a reference of our own keeps it
        // alive through the conversion.
        PyObject* item = Py_NewRef(PySequence_Fast_GET_ITEM(sequence, read));
        const bool converted = ky3_py_float_value(item, out[read]);
        Py_DECREF(item);
        if (!converted)
            break;
        ++read;
    }
    return read;
}

} // namespace

int Ky3PyAbstractClass::args_extract_first_4_coords(PyObject* args, float out[4])
{
    if (!PyTuple_Check(args))
        return 0;
    const Py_ssize_t size = PyTuple_GET_SIZE(args);
    int count = 0;
    for (Py_ssize_t i = 1; i < size && i <= 4; ++i) {
        PyObject* item = PyTuple_GET_ITEM(args, i);
        // A float (which has no instance dictionary) is a number at once.
        if (PyFloat_CheckExact(item)) {
            out[i - 1] = static_cast<float>(PyFloat_AS_DOUBLE(item));
            count = static_cast<int>(i);
            continue;
        }
        // The sequence is read from out[0] again, over numbers already stored: (instance, 1.0,
        // 2.0, (5, 6)) leaves 5 and 6 in the first two places and returns 2.
        if (isSequence(item))
            return readFloats(item, out, 4);
        if (Ky3_CPP_PyObject* holder = Ky3PyObject::holder_of(item)) {
            const Ky3PyAbstractClass* itemClass = holder->bindingClass;
            // A local array keeps out untouched when get_coords fills part of it and then answers
            // false.
            float coords[4];
            // The type name is compared as text, so an instance of a script subclass with another
            // name is refused here although its holder is alive.
            if (holder->cppObject != nullptr && itemClass != nullptr && itemClass->name == Py_TYPE(item)->tp_name &&
                itemClass->get_coords(holder->cppObject, coords)) {
                for (int k = 0; k < 4; ++k)
                    out[k] = coords[k];
                return 4;
            }
            return count;
        }
        if (!ky3_py_float_value(item, out[i - 1]))
            return count;
        count = static_cast<int>(i);
    }
    return count;
}

int Ky3PyAbstractClass::args_extract_first_3_angles(PyObject* args, float& a, float& b, float& c)
{
    a = b = c = 0.0f;
    if (!PyTuple_Check(args))
        return 0;
    const Py_ssize_t size = PyTuple_GET_SIZE(args);
    // An instance alone gives 1, which stays below the result at which callers apply a rotation.
    if (size < 2)
        return static_cast<int>(size);
    float angles[3] = {0.0f, 0.0f, 0.0f};
    int result = 0;
    PyObject* first = PyTuple_GET_ITEM(args, 1);
    if (isSequence(first)) {
        result = readFloats(first, angles, 3);
    } else {
        // The instance is counted here but not in the sequence branch: (instance, 90.0) gives a of
        // about 1.5708 and result 2, while (instance, (90.0,)) gives the same angle and result 1.
        result = static_cast<int>(size);
        for (Py_ssize_t i = 1; i < size && i <= 3; ++i) {
            if (!ky3_py_float_value(PyTuple_GET_ITEM(args, i), angles[i - 1])) {
                angles[i - 1] = 0.0f;
                // Counts the instance and the angles before the bad item: (instance, 10, "x", 30)
                // gives 2, with b and c at 0 because the scan stops there.
                result = static_cast<int>(i);
                break;
            }
        }
    }
    a = angles[0] * ky3_DegreesToRadians;
    b = angles[1] * ky3_DegreesToRadians;
    c = angles[2] * ky3_DegreesToRadians;
    return result;
}

int Ky3PyAbstractClass::args_extract_first_2_indexes(PyObject* object, int& i, int& j)
{
    i = j = 0;
    if (object == nullptr)
        return 0;
    // bool is a subclass of int, so True gives i = 1. An integer outside the range of int gives 0
    // and leaves i at 0, as toInt writes only on success.
    if (PyLong_Check(object))
        return toInt(object, i) ? 1 : 0;
    if (!isSequence(object))
        return 0;
    int* indexes[2] = {&i, &j};
    int read = 0;
    while (read < 2 && read < PySequence_Fast_GET_SIZE(object)) {
        PyObject* item = PySequence_Fast_GET_ITEM(object, read);
        // A non-integer item ends the scan before any script code could run.
        if (!PyLong_Check(item) || !toInt(item, *indexes[read]))
            break;
        ++read;
    }
    return read;
}

int Ky3PyAbstractClass::args_extract_to_float_array(PyObject* object, std::vector<float>& v)
{
    v.clear();
    if (object == nullptr)
        return 0;
    // Only real ints and floats count as a single number; another object with __float__ gives an
    // empty v, though the same object inside a list is converted.
    if (PyLong_Check(object) || PyFloat_Check(object)) {
        float value = 0.0f;
        if (ky3_py_float_value(object, value))
            v.push_back(value);
    } else if (isSequence(object)) {
        // Makes room first so that readFloats can write straight into v, then cuts off what was
        // not read: [1, 2, "x", 4] goes to size 4, reads 2 and ends at size 2.
        v.resize(static_cast<size_t>(PySequence_Fast_GET_SIZE(object)));
        v.resize(static_cast<size_t>(readFloats(object, v.data(), static_cast<Py_ssize_t>(v.size()))));
    }
    return static_cast<int>(v.size());
}

int Ky3PyAbstractClass::args_extract_to_color(PyObject* object, PexaFARGBColor& color)
{
    std::vector<float> values;
    const int read = args_extract_to_float_array(object, values);
    // Padding applies only to missing places: (0.5, 0.25) becomes 0.5, 0.25, 1, 1 and returns 2.
    // Five numbers return 5, the fifth being unused.
    while (values.size() < 4)
        values.push_back(1.0f);
    color.red = values[0];
    color.green = values[1];
    color.blue = values[2];
    color.alpha = values[3];
    return read;
}
