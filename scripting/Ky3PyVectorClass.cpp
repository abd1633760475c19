/*
 * Implements the script side of two value types of four floats each, with one set of templates for
 * what both can do. A call arrives as an argument tuple; the method runs inside ky3_py_method,
 * reads its numbers, fetches the native value through the class's thisClass, and then changes it
 * in place or returns a number, a tuple or a new vector. Components can be reached both through
 * the __getattr__ and __setattr__ hooks and through descriptors, and both ways go through the same
 * table of member pointers. The constructors at the end hand the finished tables to the base
 * class.
 */
#include "Ky3PyVectorClass.h"

#include "Ky3PyMethodSupport.h"

#include <cmath>
#include <type_traits>

namespace {

// Member pointers let one loop reach the four components by index for either native type. The
// order must match componentNames, because getAttr, setAttr and describe use one k for both
// tables.
template <class Native>
constexpr float Native::*components[4] = {&Native::x, &Native::y, &Native::z, &Native::w};

constexpr const char* componentNames[4] = {"x", "y", "z", "w"};

// ---- Methods of both classes; Class is Ky3PyVectorClass or Ky3PyPointClass.

template <class Class, class Change>
PyObject* changeByCoords(PyObject* args, const char* method, Change change)
{
    return ky3_py_method(Class::thisClass, method, [&]() -> PyObject* {
        float coords[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const int count = Ky3PyAbstractClass::args_extract_first_4_coords(args, coords);
        auto* value = Class::thisClass->native(ky3_py_instance(args));
        if (value == nullptr)
            return nullptr;
        // Only the first count components change: setting the two coordinates 5 and 6 on (1, 2, 3,
        // 4) gives (5, 6, 3, 4). The subscript binds tighter than ->*, so the member pointer is
        // picked first. decltype(*value) is a reference type, which cannot form a member pointer,
        // hence the remove_reference_t.
        for (int k = 0; k < count; ++k)
            change(value->*components<std::remove_reference_t<decltype(*value)>>[k], coords[k]);
        return nullptr;
    });
}

template <class Class>
PyObject* set(PyObject*, PyObject* args)
{
    return changeByCoords<Class>(args, "set", [](float& component, float given) { component = given; });
}

template <class Class>
PyObject* add(PyObject*, PyObject* args)
{
    return changeByCoords<Class>(args, "add", [](float& component, float given) { component += given; });
}

// Factors go to components by position, and one factor is not spread over the others: a count of 1
// with factor 2 turns (2, 3, 4, 0) into (4, 3, 4, 0).
template <class Class>
PyObject* mul(PyObject*, PyObject* args)
{
    return changeByCoords<Class>(args, "mul", [](float& component, float given) { component *= given; });
}

template <class Class, bool inverse>
PyObject* rotateBy(PyObject* args, const char* method)
{
    return ky3_py_method(Class::thisClass, method, [&]() -> PyObject* {
        float a = 0.0f, b = 0.0f, c = 0.0f;
        const int count = Ky3PyAbstractClass::args_extract_first_3_angles(args, a, b, c);
        auto* value = Class::thisClass->native(ky3_py_instance(args));
        // A single angle does nothing; at least two must have been read. c starts at 0 for a call
        // that gives only two.
        if (value != nullptr && count > 1) {
            if (inverse)
                value->inv_rotate(a, b, c);
            else
                value->rotate(a, b, c);
        }
        return nullptr;
    });
}

template <class Class>
PyObject* rotate(PyObject*, PyObject* args)
{
    return rotateBy<Class, false>(args, "rotate");
}

template <class Class>
PyObject* invRotate(PyObject*, PyObject* args)
{
    return rotateBy<Class, true>(args, "invRotate");
}

template <class Class>
PyObject* getAttr(PyObject*, PyObject* args)
{
    return ky3_py_method(Class::thisClass, "__getattr__", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* name = nullptr;
        // Built once for each Class, on the first call, because the lambda belongs to the template
        // instantiation. Static storage keeps c_str() valid for later calls. In Python's format
        // notation the text after the colon is the name used in error messages.
        static const std::string format = "OO:" + Class::thisClass->name;
        if (!ky3_py_parse(args, format.c_str(), &instance, &name))
            return nullptr;
        auto* value = Class::thisClass->native(instance);
        using Native = std::remove_reference_t<decltype(*value)>;
        // The null test sits in the loop condition, so an instance without a native value ends
        // with the same null as an unknown name.
        for (int k = 0; value != nullptr && k < 4; ++k) {
            if (ky3_py_name_is(name, componentNames[k]))
                return PyFloat_FromDouble(value->*components<Native>[k]);
        }
        return nullptr;
    });
}

template <class Class>
PyObject* setAttr(PyObject*, PyObject* args)
{
    return ky3_py_method(Class::thisClass, "__setattr__", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* name = nullptr;
        float given = 0.0f;
        // "f" converts the value during the parse, before the name is looked at, so a value that
        // does not convert stops the call whichever attribute is meant.
        static const std::string format = "OOf:" + Class::thisClass->name;
        if (!ky3_py_parse(args, format.c_str(), &instance, &name, &given))
            return nullptr;
        auto* value = Class::thisClass->native(instance);
        using Native = std::remove_reference_t<decltype(*value)>;
        // The four names differ, so at most one component is written. Any other name changes
        // nothing.
        for (int k = 0; value != nullptr && k < 4; ++k) {
            if (ky3_py_name_is(name, componentNames[k]))
                value->*components<Native>[k] = given;
        }
        return nullptr;
    });
}

// The attributes "x", "y", "z" and "w" as descriptors: component k as a
// float; an assignment converts as "f" does and ignores anything else.
template <class Class>
using NativeOf = std::remove_pointer_t<decltype(Class::thisClass->native(nullptr))>;

template <class Class, int k>
PyObject* getComponent(PyObject* instance, void*)
{
    // This runs outside ky3_py_method, so it tests thisClass itself. It answers None because
    // Python treats a null from a getter with no exception set as an error.
    const auto* value = Class::thisClass != nullptr ? Class::thisClass->native(instance) : nullptr;
    return value != nullptr ? PyFloat_FromDouble(value->*components<NativeOf<Class>>[k]) : Py_NewRef(Py_None);
}

template <class Class, int k>
int setComponent(PyObject* instance, PyObject* given, void*)
{
    float number = 0.0f;
    if (Class::thisClass != nullptr && ky3_py_float_value(given, number)) {
        if (auto* value = Class::thisClass->native(instance))
            value->*components<NativeOf<Class>>[k] = number;
    }
    // Zero tells Python that the assignment went through, also when given did not convert or there
    // was no native value.
    return 0;
}

// The inner parentheses keep the comma between the template arguments from splitting the macro's
// arguments. The last row marks the end, as the table carries no length.
template <class Class>
PyGetSetDef componentAttributes[] = {
    KY3_PY_ATTRIBUTE("x", (&getComponent<Class, 0>), (&setComponent<Class, 0>)),
    KY3_PY_ATTRIBUTE("y", (&getComponent<Class, 1>), (&setComponent<Class, 1>)),
    KY3_PY_ATTRIBUTE("z", (&getComponent<Class, 2>), (&setComponent<Class, 2>)),
    KY3_PY_ATTRIBUTE("w", (&getComponent<Class, 3>), (&setComponent<Class, 3>)),
    KY3_PY_END_OF_ATTRIBUTES,
};

// ---- Methods of Ky3Vector only.

using VectorClass = Ky3PyVectorClass;

// The result can be null, and each caller tests it before use.
Pexa3DVector* vectorOf(PyObject* args)
{
    return VectorClass::thisClass->native(ky3_py_instance(args));
}

PyObject* magnitude(PyObject*, PyObject* args)
{
    return ky3_py_method(VectorClass::thisClass, "magnitude", [&]() -> PyObject* {
        const Pexa3DVector* value = vectorOf(args);
        return value != nullptr ? PyFloat_FromDouble(value->magnitude()) : nullptr;
    });
}

PyObject* quickMagnitude(PyObject*, PyObject* args)
{
    return ky3_py_method(VectorClass::thisClass, "quickMagnitude", [&]() -> PyObject* {
        const Pexa3DVector* value = vectorOf(args);
        return value != nullptr ? PyFloat_FromDouble(value->quick_magnitude()) : nullptr;
    });
}

// Runs use with the instance's vector and the given coordinates (missing
// ones 0) when the reader found at least one.
template <class Use>
PyObject* withCoords(PyObject* args, const char* method, Use use)
{
    return ky3_py_method(VectorClass::thisClass, method, [&]() -> PyObject* {
        float c[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const int count = Ky3PyAbstractClass::args_extract_first_4_coords(args, c);
        Pexa3DVector* value = vectorOf(args);
        // Without a coordinate there is no result at all, so an empty dotProduct call is not
        // mistaken for a product of 0.
        if (value == nullptr || count == 0)
            return nullptr;
        return use(args, *value, c);
    });
}

// A new vector of the instance's class holding (x, y, z), w 0.
PyObject* newVectorLike(PyObject* args, float x, float y, float z)
{
    PyObject* result = nullptr;
    // new_value_like gives back two things: the native vector to fill as its return value, and the
    // Python object through result. If no vector was made, result goes back as the call left it.
    if (Pexa3DVector* made = VectorClass::thisClass->new_value_like(ky3_py_instance(args), result))
        *made = Pexa3DVector(x, y, z, 0.0f);
    return result;
}

PyObject* dotProduct(PyObject*, PyObject* args)
{
    return withCoords(args, "dotProduct", [](PyObject*, Pexa3DVector& v, const float* c) {
        // w and the fourth coordinate stay out of the sum: (1, 2, 3) with (4, 5, 6) gives 4 + 10 +
        // 18 = 32.
        return PyFloat_FromDouble(v.x * c[0] + v.y * c[1] + v.z * c[2]);
    });
}

PyObject* crossProduct(PyObject*, PyObject* args)
{
    return withCoords(args, "crossProduct", [](PyObject* arguments, Pexa3DVector& v, const float* c) {
        // The instance is the left operand, and swapping the operands would flip the sign. (1, 0,
        // 0) with (0, 1, 0) gives (0, 0, 1).
        const float x = v.y * c[2] - v.z * c[1];
        const float y = v.z * c[0] - v.x * c[2];
        const float z = v.x * c[1] - v.y * c[0];
        return newVectorLike(arguments, x, y, z);
    });
}

PyObject* normalize(PyObject*, PyObject* args)
{
    return ky3_py_method(VectorClass::thisClass, "normalize", [&]() -> PyObject* {
        if (Pexa3DVector* value = vectorOf(args)) {
            const float length = value->magnitude();
            // A zero vector stays zero.
            if (length != 0.0f) {
                // For (3, 0, 4) the length is 5 and k is 0.2, which gives (0.6, 0, 0.8). w is not
                // scaled.
                const float k = 1.0f / length;
                value->x *= k;
                value->y *= k;
                value->z *= k;
            }
        }
        return nullptr;
    });
}

PyObject* quickNormalize(PyObject*, PyObject* args)
{
    return ky3_py_method(VectorClass::thisClass, "quickNormalize", [&]() -> PyObject* {
        if (Pexa3DVector* value = vectorOf(args))
            value->normalize();
        return nullptr;
    });
}

PyObject* angleBetween(PyObject*, PyObject* args)
{
    return withCoords(args, "angleBetween", [](PyObject*, Pexa3DVector& v, const float* c) {
        // Only three coordinates take part, and the native angle is turned from radians into
        // degrees.
        return PyFloat_FromDouble(v.angle_between(Pexa3DVector(c[0], c[1], c[2])) * ky3_RadiansToDegrees);
    });
}

PyObject* angle(PyObject*, PyObject* args)
{
    return ky3_py_method(VectorClass::thisClass, "angle", [&]() -> PyObject* {
        const Pexa3DVector* value = vectorOf(args);
        if (value == nullptr)
            return nullptr;
        float a = 0.0f, b = 0.0f;
        // The two angles are written into a and b in radians; the script gets them as a tuple in
        // degrees.
        value->angles(a, b);
        return Py_BuildValue("(dd)", static_cast<double>(a * ky3_RadiansToDegrees),
                             static_cast<double>(b * ky3_RadiansToDegrees));
    });
}

PyObject* reflect(PyObject*, PyObject* args)
{
    return withCoords(args, "reflect", [](PyObject* arguments, Pexa3DVector& v, const float* c) {
        // The result is v - 2(v.c)c, a mirror image when c is a normal of length 1; c is not
        // normalized here. For v = (1, -1, 0) and c = (0, 1, 0), d is 1 and the result is (1, 1,
        // 0).
        const float d = -(v.x * c[0] + v.y * c[1] + v.z * c[2]);
        return newVectorLike(arguments, v.x + 2.0f * c[0] * d, v.y + 2.0f * c[1] * d, v.z + 2.0f * c[2] * d);
    });
}

PyMethodDef vectorMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyVectorClass),
    KY3_PY_METHOD_ROW("set", &set<VectorClass>),
    KY3_PY_METHOD_ROW("magnitude", &magnitude),
    KY3_PY_METHOD_ROW("quickMagnitude", &quickMagnitude),
    KY3_PY_METHOD_ROW("add", &add<VectorClass>),
    KY3_PY_METHOD_ROW("mul", &mul<VectorClass>),
    KY3_PY_METHOD_ROW("dotProduct", &dotProduct),
    KY3_PY_METHOD_ROW("crossProduct", &crossProduct),
    KY3_PY_METHOD_ROW("normalize", &normalize),
    KY3_PY_METHOD_ROW("quickNormalize", &quickNormalize),
    KY3_PY_METHOD_ROW("rotate", &rotate<VectorClass>),
    KY3_PY_METHOD_ROW("invRotate", &invRotate<VectorClass>),
    KY3_PY_METHOD_ROW("angleBetween", &angleBetween),
    KY3_PY_METHOD_ROW("angle", &angle),
    KY3_PY_METHOD_ROW("reflect", &reflect),
    KY3_PY_END_OF_TABLE,
};

PyMethodDef vectorAttrMethods[] = {
    KY3_PY_METHOD_ROW("__setattr__", &setAttr<VectorClass>),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr<VectorClass>),
    KY3_PY_END_OF_TABLE,
};

using PointClass = Ky3PyPointClass;

// The vector-only functions are bound to VectorClass::thisClass, so they cannot simply be listed
// here; a shared method has to be a template on Class.
PyMethodDef pointMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyPointClass),
    KY3_PY_METHOD_ROW("set", &set<PointClass>),
    KY3_PY_METHOD_ROW("add", &add<PointClass>),
    KY3_PY_METHOD_ROW("mul", &mul<PointClass>),
    KY3_PY_METHOD_ROW("rotate", &rotate<PointClass>),
    KY3_PY_METHOD_ROW("invRotate", &invRotate<PointClass>),
    KY3_PY_END_OF_TABLE,
};

PyMethodDef pointAttrMethods[] = {
    KY3_PY_METHOD_ROW("__setattr__", &setAttr<PointClass>),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr<PointClass>),
    KY3_PY_END_OF_TABLE,
};

} // namespace

template <class Native>
bool Ky3PyCoordinatesClass<Native>::values_equal(const void* a, const void* b) const
{
    // w takes part in the comparison, so (1, 2, 3, 1) and (1, 2, 3, 0) are different. The results
    // of get_coords can be ignored, as this class's version returns true in every case.
    float u[4], v[4];
    get_coords(a, u);
    get_coords(b, v);
    return ky3_py_same_values(u, v, 4);
}

template <class Native>
std::string Ky3PyCoordinatesClass<Native>::describe(const void* object) const
{
    const auto& value = *static_cast<const Native*>(object);
    // The text opens with a closing bracket, so it has to follow text that opened one. One tabbed
    // line per component comes after it.
    std::string text = "):\n";
    for (int k = 0; k < 4; ++k)
        text += std::string("\t") + componentNames[k] + " = " + ky3_py_number(value.*components<Native>[k]) + "\n";
    return text;
}

template <class Native>
bool Ky3PyCoordinatesClass<Native>::get_coords(const void* object, float out[4]) const
{
    const auto& value = *static_cast<const Native*>(object);
    for (int k = 0; k < 4; ++k)
        out[k] = value.*components<Native>[k];
    return true;
}

// The member templates are defined in this source file and not in the header, so they are
// instantiated here for other files to link against. A further native type would need its own
// line.
template class Ky3PyCoordinatesClass<Pexa3DVector>;
template class Ky3PyCoordinatesClass<Pexa3DPoint>;

Ky3PyVectorClass::Ky3PyVectorClass()
    : Ky3PyClassTail(vectorMethods, vectorAttrMethods, "Ky3Vector")
{
    // attributes is inherited, so it is assigned in the body; an initializer list can only name
    // the class's own members and bases.
    attributes = componentAttributes<VectorClass>;
}

Ky3PyPointClass::Ky3PyPointClass()
    : Ky3PyClassTail(pointMethods, pointAttrMethods, "Ky3Point")
{
    attributes = componentAttributes<PointClass>;
}
