/*
 * Implements the script methods and attributes of a rectangle stored as four float edges. Methods
 * that take coordinates go through changeByCoords, which fills in defaults, lets the reader
 * overwrite them and then applies a small change; methods that compare or combine two rectangles
 * go through withOther. Attribute reads and writes share one table, so an edge and its alias reach
 * the same field, while width and height are worked out from the edges. Reading a script value can
 * run script code, so the rectangle is looked up after such a read rather than kept across it.
 */
#include "Ky3PyRectClass.h"

#include "Ky3PyMethodSupport.h"

#include <algorithm>

namespace {

using RectClass = Ky3PyRectClass;

// The pointer belongs to the instance and can be null, so callers test it before use.
PexaFloatRect* rectOf(PyObject* instance)
{
    return RectClass::thisClass->native(instance);
}

// Runs change with the instance's rectangle and the coordinates the reader
// found, missing ones being what first gives for the rectangle.
template <class First, class Change>
PyObject* changeByCoords(PyObject* args, const char* method, First first, Change change)
{
    return ky3_py_method(RectClass::thisClass, method, [&]() -> PyObject* {
        PyObject* instance = ky3_py_instance(args);
        PexaFloatRect* rect = rectOf(instance);
        if (rect == nullptr)
            return nullptr;
        float coords[4];
        // The defaults go in before the reader runs, because it replaces just the coordinates it
        // finds; without them a missing one would be uninitialised.
        first(*rect, coords);
        const int count = Ky3PyAbstractClass::args_extract_first_4_coords(args, coords);
        // The reader may have run script code: look the rectangle up again.
        rect = rectOf(instance);
        // A count of 0 means that no coordinates were found, and the rectangle then stays as it
        // was.
        if (rect == nullptr || count == 0)
            return nullptr;
        return change(*rect, coords);
    });
}

// x, y, width, height as the rectangle is now.
void currentPlacement(const PexaFloatRect& rect, float* coords)
{
    // Edges 10, 20, 40, 60 give 10, 20, 30, 40.
    coords[0] = rect.left;
    coords[1] = rect.top;
    coords[2] = rect.right - rect.left;
    coords[3] = rect.bottom - rect.top;
}

// Takes x, y, width and height. A missing width or height comes from currentPlacement, so the size
// is kept: with edges 10 to 30, giving just x = 5 results in 5 to 25.
PyObject* set(PyObject*, PyObject* args)
{
    return changeByCoords(args, "set", currentPlacement, [](PexaFloatRect& rect, const float* c) -> PyObject* {
        rect.left = c[0];
        rect.top = c[1];
        // The extents are turned into edges here: 10, 20, 30, 40 is stored as left 10, top 20,
        // right 40, bottom 60. Negative extents are not refused and leave right below left, which
        // empty reports as empty.
        rect.right = c[0] + c[2];
        rect.bottom = c[1] + c[3];
        return nullptr;
    });
}

// Moves the top left corner to a point and keeps the size. A width or height among the coordinates
// is read but has no effect.
PyObject* place(PyObject*, PyObject* args)
{
    return changeByCoords(args, "place", currentPlacement, [](PexaFloatRect& rect, const float* c) -> PyObject* {
        // The size has to be taken before left and top are overwritten. Edges 10 to 30 placed at 0
        // become 0 to 20.
        const float width = rect.right - rect.left;
        const float height = rect.bottom - rect.top;
        rect.left = c[0];
        rect.top = c[1];
        rect.right = c[0] + width;
        rect.bottom = c[1] + height;
        return nullptr;
    });
}

PyObject* move(PyObject*, PyObject* args)
{
    // A missing offset keeps that axis where it is.
    auto noOffset = [](const PexaFloatRect&, float* coords) { coords[0] = coords[1] = coords[2] = coords[3] = 0.0f; };
    return changeByCoords(args, "move", noOffset, [](PexaFloatRect& rect, const float* c) -> PyObject* {
        // Both edges of an axis shift by the same offset, which keeps the size: 10 to 30 moved by
        // 5 is 15 to 35.
        rect.left += c[0];
        rect.right += c[0];
        rect.top += c[1];
        rect.bottom += c[1];
        return nullptr;
    });
}

// Answers 1 or 0 for a point. It changes nothing and shares changeByCoords just for reading the
// coordinates, so a missing y stands for the rectangle's own top.
PyObject* pointInside(PyObject*, PyObject* args)
{
    return changeByCoords(args, "pointInside", currentPlacement, [](PexaFloatRect& rect, const float* c) {
        // The left and top edges belong to the rectangle, the right and bottom ones do not, so a
        // point on the border of two adjoining rectangles is in just one of them. With edges 0 to
        // 10, x = 0 is inside and x = 10 is outside.
        const bool inside = c[0] >= rect.left && c[1] >= rect.top && c[0] < rect.right && c[1] < rect.bottom;
        return PyLong_FromLong(inside ? 1 : 0);
    });
}

// Runs use with the instance's rectangle and the other rectangle argument
// ("OO:Ky3Rect"), an instance of exactly the class Ky3Rect.
template <class Use>
PyObject* withOther(PyObject* args, const char* method, Use use)
{
    return ky3_py_method(RectClass::thisClass, method, [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* other = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Rect", &instance, &other))
            return nullptr;
        // Both rectangles are used as const references, so passing the instance as its own
        // argument works too.
        const PexaFloatRect* rect = rectOf(instance);
        const auto* given =
            static_cast<const PexaFloatRect*>(Ky3PyAbstractClass::args_extract_cppobject(other, RectClass::thisClass));
        if (rect == nullptr || given == nullptr)
            return nullptr;
        return use(instance, *rect, *given);
    });
}

// Makes an instance modelled on the given one and stores value in it. The value must not refer
// into a script object, because making the instance can run script code; both callers pass a
// freshly computed rectangle.
PyObject* newRectLike(PyObject* instance, const PexaFloatRect& value)
{
    PyObject* result = nullptr;
    if (PexaFloatRect* made = RectClass::thisClass->new_value_like(instance, result))
        *made = value;
    return result;
}

PyObject* touch(PyObject*, PyObject* args)
{
    return withOther(args, "touch", [](PyObject*, const PexaFloatRect& r, const PexaFloatRect& o) {
        // The comparisons are strict, so rectangles that share just an edge do not touch: 0 to 10
        // and 10 to 20 give 0.
        const bool overlap = o.right > r.left && o.left < r.right && o.bottom > r.top && o.top < r.bottom;
        return PyLong_FromLong(overlap ? 1 : 0);
    });
}

PyObject* intersect(PyObject*, PyObject* args)
{
    return withOther(args, "intersect", [](PyObject* instance, const PexaFloatRect& r, const PexaFloatRect& o) {
        // The overlap runs from the larger of the near edges to the smaller of the far ones: 0 to
        // 10 and 6 to 20 give 6 to 10. For rectangles that lie apart the result is inverted, for
        // example 12 to 10.
        const PexaFloatRect overlap{std::max(r.left, o.left), std::max(r.top, o.top), std::min(r.right, o.right),
                                    std::min(r.bottom, o.bottom)};
        // An overlap without area makes no rectangle. Written as a negated test, it also turns
        // away a NaN extent.
        if (!(overlap.right - overlap.left > 0.0f && overlap.bottom - overlap.top > 0.0f))
            return static_cast<PyObject*>(nullptr);
        return newRectLike(instance, overlap);
    });
}

PyObject* equal(PyObject*, PyObject* args)
{
    // The edges are compared exactly, with no tolerance, so values that differ by rounding are
    // unequal.
    return withOther(args, "equal", [](PyObject*, const PexaFloatRect& r, const PexaFloatRect& o) {
        const bool same = r.left == o.left && r.top == o.top && r.right == o.right && r.bottom == o.bottom;
        return PyLong_FromLong(same ? 1 : 0);
    });
}

PyObject* unionOf(PyObject*, PyObject* args)
{
    return withOther(args, "union", [](PyObject* instance, const PexaFloatRect& r, const PexaFloatRect& o) {
        // This is the smallest rectangle around both, gap included: 0 to 10 and 20 to 30 give 0 to
        // 30. An empty rectangle still counts with its edges, so an all-zero one stretches the
        // result to the origin.
        return newRectLike(instance, PexaFloatRect{std::min(r.left, o.left), std::min(r.top, o.top),
                                                   std::max(r.right, o.right), std::max(r.bottom, o.bottom)});
    });
}

PyObject* enclosed(PyObject*, PyObject* args)
{
    return withOther(args, "enclosed", [](PyObject*, const PexaFloatRect& r, const PexaFloatRect& o) {
        // Asks whether the instance lies within the argument, not the reverse. Shared edges count
        // as inside, so a rectangle is enclosed by itself.
        const bool inside = r.left >= o.left && r.top >= o.top && !(r.right > o.right) && !(r.bottom > o.bottom);
        return PyLong_FromLong(inside ? 1 : 0);
    });
}

PyObject* empty(PyObject*, PyObject* args)
{
    return ky3_py_method(RectClass::thisClass, "empty", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        if (!ky3_py_parse(args, "O:Ky3Rect", &instance))
            return nullptr;
        const PexaFloatRect* rect = rectOf(instance);
        if (rect == nullptr)
            return nullptr;
        // Inverted edges count as empty as well as equal ones, and one such axis is enough.
        const bool isEmpty = rect->left >= rect->right || rect->top >= rect->bottom;
        return PyLong_FromLong(isEmpty ? 1 : 0);
    });
}

// The attributes: each name reads and writes one value of the rectangle.
struct RectAttribute {
    const char* name;
    float (*read)(const PexaFloatRect&);
    void (*write)(PexaFloatRect&, float);
};

// Writing an edge moves that edge alone, so the size changes: on 10 to 30, x = 15 leaves a width
// of 15. Writing width or height keeps left or top and moves the opposite edge. A name offered in
// rectAttributeNames needs a row here, or reading it gives null and writing it does nothing.
const RectAttribute rectAttributes[] = {
    {"x", [](const PexaFloatRect& r) { return r.left; }, [](PexaFloatRect& r, float v) { r.left = v; }},
    {"left", [](const PexaFloatRect& r) { return r.left; }, [](PexaFloatRect& r, float v) { r.left = v; }},
    {"y", [](const PexaFloatRect& r) { return r.top; }, [](PexaFloatRect& r, float v) { r.top = v; }},
    {"top", [](const PexaFloatRect& r) { return r.top; }, [](PexaFloatRect& r, float v) { r.top = v; }},
    {"x2", [](const PexaFloatRect& r) { return r.right; }, [](PexaFloatRect& r, float v) { r.right = v; }},
    {"right", [](const PexaFloatRect& r) { return r.right; }, [](PexaFloatRect& r, float v) { r.right = v; }},
    {"y2", [](const PexaFloatRect& r) { return r.bottom; }, [](PexaFloatRect& r, float v) { r.bottom = v; }},
    {"bottom", [](const PexaFloatRect& r) { return r.bottom; }, [](PexaFloatRect& r, float v) { r.bottom = v; }},
    {"width", [](const PexaFloatRect& r) { return r.right - r.left; },
     [](PexaFloatRect& r, float v) { r.right = r.left + v; }},
    {"height", [](const PexaFloatRect& r) { return r.bottom - r.top; },
     [](PexaFloatRect& r, float v) { r.bottom = r.top + v; }},
};

const RectAttribute* findAttribute(PyObject* name)
{
    for (const RectAttribute& attribute : rectAttributes) {
        if (ky3_py_name_is(name, attribute.name))
            return &attribute;
    }
    // An unknown name is no error here; getAttr then answers null and setAttr ignores the
    // assignment.
    return nullptr;
}

PyObject* getAttr(PyObject*, PyObject* args)
{
    return ky3_py_method(RectClass::thisClass, "__getattr__", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* name = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Rect", &instance, &name))
            return nullptr;
        const PexaFloatRect* rect = rectOf(instance);
        const RectAttribute* attribute = findAttribute(name);
        return rect != nullptr && attribute != nullptr ? PyFloat_FromDouble(attribute->read(*rect)) : nullptr;
    });
}

// A float as it stands, anything else through the integer conversion;
// false for a value that is neither.
bool readAssignedValue(PyObject* value, float& number)
{
    if (PyFloat_Check(value)) {
        number = static_cast<float>(PyFloat_AS_DOUBLE(value));
        return true;
    }
    PyObject* integer = PyNumber_Index(value);
    // The -1.0 is a mere placeholder. Failure is judged by the error indicator, so an assigned
    // integer -1 is accepted, while a string or an integer too large for a double is refused.
    const double converted = integer != nullptr ? PyLong_AsDouble(integer) : -1.0;
    Py_XDECREF(integer);
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
    }
    number = static_cast<float>(converted);
    return true;
}

PyObject* setAttr(PyObject*, PyObject* args)
{
    return ky3_py_method(RectClass::thisClass, "__setattr__", [&]() -> PyObject* {
        if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) != 3)
            return nullptr;
        float number = 0.0f;
        // The value is converted before the rectangle is looked up, because the integer conversion
        // can run script code.
        if (!readAssignedValue(PyTuple_GET_ITEM(args, 2), number))
            return nullptr;
        PexaFloatRect* rect = rectOf(PyTuple_GET_ITEM(args, 0));
        const RectAttribute* attribute = findAttribute(PyTuple_GET_ITEM(args, 1));
        if (rect != nullptr && attribute != nullptr)
            attribute->write(*rect, number);
        return nullptr;
    });
}

// The script name "union" is a keyword in C++, hence the function name unionOf.
PyMethodDef rectMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyRectClass),
    KY3_PY_METHOD_ROW("set", &set),
    KY3_PY_METHOD_ROW("place", &place),
    KY3_PY_METHOD_ROW("move", &move),
    KY3_PY_METHOD_ROW("touch", &touch),
    KY3_PY_METHOD_ROW("intersect", &intersect),
    KY3_PY_METHOD_ROW("equal", &equal),
    KY3_PY_METHOD_ROW("union", &unionOf),
    KY3_PY_METHOD_ROW("empty", &empty),
    KY3_PY_METHOD_ROW("enclosed", &enclosed),
    KY3_PY_METHOD_ROW("pointInside", &pointInside),
    KY3_PY_END_OF_TABLE,
};

PyMethodDef rectAttrMethods[] = {
    KY3_PY_METHOD_ROW("__setattr__", &setAttr),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr),
    KY3_PY_END_OF_TABLE,
};

// The attributes, read and written through the hooks.
PyGetSetDef rectAttributeNames[] = {
    KY3_PY_HOOK_ATTRIBUTE("x"),
    KY3_PY_HOOK_ATTRIBUTE("left"),
    KY3_PY_HOOK_ATTRIBUTE("y"),
    KY3_PY_HOOK_ATTRIBUTE("top"),
    KY3_PY_HOOK_ATTRIBUTE("x2"),
    KY3_PY_HOOK_ATTRIBUTE("right"),
    KY3_PY_HOOK_ATTRIBUTE("y2"),
    KY3_PY_HOOK_ATTRIBUTE("bottom"),
    KY3_PY_HOOK_ATTRIBUTE("width"),
    KY3_PY_HOOK_ATTRIBUTE("height"),
    KY3_PY_END_OF_ATTRIBUTES,
};

} // namespace

Ky3PyRectClass::Ky3PyRectClass()
    : Ky3PyClassTail(rectMethods, rectAttrMethods, "Ky3Rect")
{
    // The base constructor takes the method tables but not the attribute names, so they are set
    // here.
    attributes = rectAttributeNames;
}

bool Ky3PyRectClass::values_equal(const void* a, const void* b) const
{
    const auto& r = *static_cast<const PexaFloatRect*>(a);
    const auto& o = *static_cast<const PexaFloatRect*>(b);
    const float first[4] = {r.left, r.top, r.right, r.bottom};
    const float second[4] = {o.left, o.top, o.right, o.bottom};
    return ky3_py_same_values(first, second, 4);
}

std::string Ky3PyRectClass::describe(const void* object) const
{
    const auto& r = *static_cast<const PexaFloatRect*>(object);
    // Shows the stored edges with the size derived from them: left 10 and right 30 print as x = 10
    // and x2 = 30 (width = 20).
    return "):\n\tx = " + ky3_py_number(r.left) + "\n\ty = " + ky3_py_number(r.top) + "\n\tx2 = " +
           ky3_py_number(r.right) + " (width = " + ky3_py_number(r.right - r.left) + ")\n\ty2 = " +
           ky3_py_number(r.bottom) + " (height = " + ky3_py_number(r.bottom - r.top) + ")\n";
}

bool Ky3PyRectClass::get_coords(const void* object, float out[4]) const
{
    // Gives the size rather than the far edges, so a rectangle passed to set is copied exactly as
    // four separate numbers would be.
    currentPlacement(*static_cast<const PexaFloatRect*>(object), out);
    return true;
}
