/*
 * Lets scripts build, index, combine and invert 4 x 4 matrices held as PexaMatrix_4x4. Setters run
 * through withFloats, withCoords or withAngles, which parse the arguments and pass the matrix to a
 * short lambda; those change the instance in place, while multiply and invert leave it alone and
 * return a new object. Script indices count along rows, but the engine array is stored with the
 * column first, so indexedValue, set and describe share one mapping, 4 * column + row. The hint
 * travels beside the sixteen values as a keyword for scripts.
 */
#include "Ky3PyMatrixClass.h"

#include "Ky3PyMethodSupport.h"
#include "Ky3PyVectorClass.h"

#include <vector>

namespace {

using MatrixClass = Ky3PyMatrixClass;

// The position in this array is the numeric hint: "ROTATE" is 5. hintKeyword and hintOfKeyword
// both use 6 as the last index, so a new keyword means changing those bounds as well.
const char* const hintKeywords[] = {
    "STANDARD", "IDENTITY", "ORTHO_PROJECTION", "PROJECTION", "TRANSLATE", "ROTATE", "ROTATE_TRANSLATE",
};

PexaMatrix_4x4* matrixOf(PyObject* instance)
{
    return MatrixClass::thisClass->native(instance);
}

// The engine float s(k), k from 0 to 15.
float& engineValue(PexaMatrix_4x4& matrix, int k)
{
    // s(k) walks through m one inner array after another: k = 9 is m[2][1]. k is not checked, so
    // callers must keep it within 0 to 15.
    return matrix.m[k / 4][k % 4];
}

float engineValue(const PexaMatrix_4x4& matrix, int k)
{
    return matrix.m[k / 4][k % 4];
}

// The value a script index addresses: an integer k is row k div 4, column
// k mod 4 (C division: a negative k is out of range); a pair (a, b) is
// s(4a + b). Null for an index out of range or of another kind.
float* indexedValue(PexaMatrix_4x4& matrix, PyObject* index)
{
    // Example: the integer 6 gives row 1 and column 2, hence s(9); the pair (2, 1) gives column 2
    // and row 1, the same value. A pair therefore names the column first.
    int i = 0, j = 0;
    const int count = Ky3PyAbstractClass::args_extract_first_2_indexes(index, i, j);
    int column = 0, row = 0;
    if (count == 1) {
        row = i / 4;
        column = i % 4;
    } else if (count == 2) {
        column = i;
        row = j;
    } else {
        return nullptr;
    }
    // This one test covers both forms: 16 gives row 4, -1 gives column -1 and -4 gives row -1, and
    // each is refused.
    if (row < 0 || row > 3 || column < 0 || column > 3)
        return nullptr;
    // The pointer leads into the matrix itself, so setItem can write through it; it is valid only
    // as long as the matrix is.
    return &engineValue(matrix, 4 * column + row);
}

// An index that is out of range gives null and raises no IndexError, which is why register_class
// has to stop iteration.
PyObject* getItem(PyObject*, PyObject* args)
{
    return ky3_py_method(MatrixClass::thisClass, "__getitem__", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* index = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Matrix", &instance, &index))
            return nullptr;
        PexaMatrix_4x4* matrix = matrixOf(instance);
        const float* value = matrix != nullptr ? indexedValue(*matrix, index) : nullptr;
        // The stored float is widened to a Python float, so an item set to 0.1 reads back as
        // 0.10000000149011612.
        return value != nullptr ? PyFloat_FromDouble(*value) : nullptr;
    });
}

PyObject* setItem(PyObject*, PyObject* args)
{
    return ky3_py_method(MatrixClass::thisClass, "__setitem__", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* index = nullptr;
        PyObject* given = nullptr;
        if (!ky3_py_parse(args, "OOO:Ky3Matrix", &instance, &index, &given))
            return nullptr;
        // PyFloat_AsDouble may run a script's __float__, so the number is read before the matrix
        // pointer is fetched.
        const double number = PyFloat_AsDouble(given);
        // -1.0 is both a valid number and the error result, so only a pending Python error tells
        // them apart; without this test -1 could not be stored.
        if (number == -1.0 && PyErr_Occurred() != nullptr)
            return nullptr;
        PexaMatrix_4x4* matrix = matrixOf(instance);
        if (float* value = matrix != nullptr ? indexedValue(*matrix, index) : nullptr)
            *value = static_cast<float>(number);
        return nullptr;
    });
}

// Takes another matrix, which is copied whole, or numbers that are read into a float array. The
// matrix form is tried first.
PyObject* set(PyObject*, PyObject* args)
{
    return ky3_py_method(MatrixClass::thisClass, "set", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* values = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Matrix", &instance, &values))
            return nullptr;
        const auto* other =
            static_cast<const PexaMatrix_4x4*>(Ky3PyAbstractClass::args_extract_cppobject(values, MatrixClass::thisClass));
        if (other != nullptr) {
            if (PexaMatrix_4x4* matrix = matrixOf(instance))
                *matrix = *other;
            return nullptr;
        }
        // The numbers are collected before the instance's matrix is looked up, so the pointer is
        // fresh when the values are written.
        std::vector<float> numbers;
        Ky3PyAbstractClass::args_extract_to_float_array(values, numbers);
        PexaMatrix_4x4* matrix = matrixOf(instance);
        // Numbers come row by row: numbers[6] goes to s(4 * 2 + 1) = s(9), the value that index 6
        // addresses. Fewer than 16 numbers leave the remaining values unchanged, and those after
        // the sixteenth are ignored.
        for (size_t k = 0; matrix != nullptr && k < numbers.size() && k < 16; ++k)
            engineValue(*matrix, static_cast<int>(4 * (k % 4) + k / 4)) = numbers[k];
        return nullptr;
    });
}

// Runs change on the instance's matrix after a parse with format into the
// floats of values (the instance first).
template <class Change>
PyObject* withFloats(PyObject* args, const char* method, const char* format, Change change)
{
    // The addresses of all eight floats are passed whatever the format is; the format decides how
    // many are filled, and the others stay 0. Eight is what setPick needs, so a format with more
    // floats would need a larger array.
    return ky3_py_method(MatrixClass::thisClass, method, [&]() -> PyObject* {
        PyObject* instance = nullptr;
        float f[8] = {};
        if (!ky3_py_parse(args, format, &instance, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &f[6], &f[7]))
            return nullptr;
        if (PexaMatrix_4x4* matrix = matrixOf(instance))
            change(*matrix, f);
        return nullptr;
    });
}

PyObject* setIdentity(PyObject*, PyObject* args)
{
    // The format names the instance alone, so the lambda ignores its float pointer.
    return withFloats(args, "setIdentity", "O:Ky3Matrix", [](PexaMatrix_4x4& m, const float*) { m.set_identity(); });
}

PyObject* setZero(PyObject*, PyObject* args)
{
    return withFloats(args, "setZero", "O:Ky3Matrix", [](PexaMatrix_4x4& m, const float*) {
        for (int k = 0; k < 16; ++k)
            engineValue(m, k) = 0.0f;
        // The values no longer match a special kind of matrix, so the hint goes back to general.
        m.hint = pxt_MatrixGeneral;
    });
}

// Runs change with the coordinates the reader found (missing ones as
// prefilled), when it found any.
template <class Change>
PyObject* withCoords(PyObject* args, const char* method, float missing, Change change)
{
    // missing is the neutral value of the operation: 0 for a translation and 1 for a scale. If
    // setScale finds the single coordinate 2, it scales by (2, 1, 1). With no coordinate found the
    // matrix is unchanged.
    return ky3_py_method(MatrixClass::thisClass, method, [&]() -> PyObject* {
        float c[4] = {missing, missing, missing, missing};
        const int count = Ky3PyAbstractClass::args_extract_first_4_coords(args, c);
        PexaMatrix_4x4* matrix = matrixOf(ky3_py_instance(args));
        if (matrix != nullptr && count > 0)
            change(*matrix, c);
        return nullptr;
    });
}

PyObject* setTranslate(PyObject*, PyObject* args)
{
    // The reader can deliver a fourth coordinate, but only the first three are used.
    return withCoords(args, "setTranslate", 0.0f,
                      [](PexaMatrix_4x4& m, const float* c) { m.set_translate(c[0], c[1], c[2]); });
}

PyObject* setScale(PyObject*, PyObject* args)
{
    return withCoords(args, "setScale", 1.0f, [](PexaMatrix_4x4& m, const float* c) { m.set_scale(c[0], c[1], c[2]); });
}

// Runs change with the angles the reader found when it found more than one.
template <class Change>
PyObject* withAngles(PyObject* args, const char* method, Change change)
{
    // At least two angles are required; with exactly two, the third keeps its starting value 0.
    // The angles are passed on as the reader delivers them, with no conversion here, unlike
    // setRotateX.
    return ky3_py_method(MatrixClass::thisClass, method, [&]() -> PyObject* {
        float a = 0.0f, b = 0.0f, c = 0.0f;
        const int count = Ky3PyAbstractClass::args_extract_first_3_angles(args, a, b, c);
        PexaMatrix_4x4* matrix = matrixOf(ky3_py_instance(args));
        if (matrix != nullptr && count > 1)
            change(*matrix, a, b, c);
        return nullptr;
    });
}

PyObject* setRotate(PyObject*, PyObject* args)
{
    return withAngles(args, "setRotate", [](PexaMatrix_4x4& m, float a, float b, float c) { m.set_rotate(a, b, c); });
}

PyObject* setInvRotate(PyObject*, PyObject* args)
{
    return withAngles(args, "setInvRotate",
                      [](PexaMatrix_4x4& m, float a, float b, float c) { m.set_inv_rotate(a, b, c); });
}

// The angle comes before the axis in the arguments and is in degrees; 90 reaches set_rotate as
// about 1.571. The axis must be a live Ky3Vector, else the matrix stays as it is. Its length is
// not normalized here.
PyObject* setRotateAngleVector(PyObject*, PyObject* args)
{
    return ky3_py_method(MatrixClass::thisClass, "setRotateAngleVector", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* axisObject = nullptr;
        float angle = 0.0f;
        if (!ky3_py_parse(args, "OfO:Ky3Matrix", &instance, &angle, &axisObject))
            return nullptr;
        const auto* axis = static_cast<const Pexa3DVector*>(
            Ky3PyAbstractClass::args_extract_cppobject(axisObject, Ky3PyVectorClass::thisClass));
        PexaMatrix_4x4* matrix = matrixOf(instance);
        if (matrix != nullptr && axis != nullptr)
            matrix->set_rotate(angle * ky3_DegreesToRadians, axis->x, axis->y, axis->z);
        return nullptr;
    });
}

PyObject* setRotateX(PyObject*, PyObject* args)
{
    return withFloats(args, "setRotateX", "Of:Ky3Matrix",
                      [](PexaMatrix_4x4& m, const float* f) { m.set_rotate_x(f[0] * ky3_DegreesToRadians); });
}

PyObject* setRotateY(PyObject*, PyObject* args)
{
    return withFloats(args, "setRotateY", "Of:Ky3Matrix",
                      [](PexaMatrix_4x4& m, const float* f) { m.set_rotate_y(f[0] * ky3_DegreesToRadians); });
}

PyObject* setRotateZ(PyObject*, PyObject* args)
{
    return withFloats(args, "setRotateZ", "Of:Ky3Matrix",
                      [](PexaMatrix_4x4& m, const float* f) { m.set_rotate_z(f[0] * ky3_DegreesToRadians); });
}

PyObject* setPerspectiveFOV(PyObject*, PyObject* args)
{
    return withFloats(args, "setPerspectiveFOV", "Offff:Ky3Matrix", [](PexaMatrix_4x4& m, const float* f) {
        // Only the first number is an angle and is converted to radians; the other three go
        // through unchanged.
        m.set_perspective_fov_zn1_1(f[0] * ky3_DegreesToRadians, f[1], f[2], f[3]);
    });
}

PyObject* setPerspectiveFrustum(PyObject*, PyObject* args)
{
    return withFloats(args, "setPerspectiveFrustum", "Offfff:Ky3Matrix", [](PexaMatrix_4x4& m, const float* f) {
        // The frustum form has no angle among its numbers, so nothing is converted.
        m.set_perspective_frustum_zn1_1(f[0], f[1], f[2], f[3], f[4]);
    });
}

PyObject* setOrtho(PyObject*, PyObject* args)
{
    return withFloats(args, "setOrtho", "Offffff:Ky3Matrix",
                      [](PexaMatrix_4x4& m, const float* f) { m.set_ortho_zn1_1(f[0], f[1], f[2], f[3], f[4], f[5]); });
}

PyObject* setPick(PyObject*, PyObject* args)
{
    return withFloats(args, "setPick", "Offffffff:Ky3Matrix", [](PexaMatrix_4x4& m, const float* f) {
        m.set_pick(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]);
    });
}

PyObject* setWorldTransform(PyObject*, PyObject* args)
{
    return withFloats(args, "setWorldTransform", "Offffff:Ky3Matrix", [](PexaMatrix_4x4& m, const float* f) {
        // The first three numbers are passed as given, and the last three are angles in degrees
        // that are converted to radians.
        m.set_world_transform(f[0], f[1], f[2], f[3] * ky3_DegreesToRadians, f[4] * ky3_DegreesToRadians,
                              f[5] * ky3_DegreesToRadians);
    });
}

// A new object of other's class holding value, made by binding.
template <class Native, class Binding>
PyObject* newValueLike(Binding* binding, PyObject* other, const Native& value)
{
    // result stays null unless new_value_like fills it. The value is copied into the new object
    // only when its native part was made.
    PyObject* result = nullptr;
    if (Native* made = binding->new_value_like(other, result))
        *made = value;
    return result;
}

// Four values transformed by the matrix, kept in a vector or a point.
template <class Native>
Native transformed(const PexaMatrix_4x4& matrix, const Native& given)
{
    // multiply works in place on an array of four floats, so the values are copied out first and
    // given keeps its own. Native can be any type with x, y, z and w.
    float v[4] = {given.x, given.y, given.z, given.w};
    matrix.multiply(v);
    Native result;
    result.x = v[0];
    result.y = v[1];
    result.z = v[2];
    result.w = v[3];
    return result;
}

// The kind of the argument decides the kind of the result: a matrix gives a matrix, a vector a
// vector, a point a point, each of the argument's own class, script subclasses included. An
// argument of another kind gives null.
PyObject* multiply(PyObject*, PyObject* args)
{
    return ky3_py_method(MatrixClass::thisClass, "multiply", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* other = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Matrix", &instance, &other))
            return nullptr;
        const PexaMatrix_4x4* matrix = matrixOf(instance);
        if (matrix == nullptr)
            return nullptr;
        // Each result is computed before the new object is made: making it
        // may run a script subclass's code.
        if (const auto* factor = static_cast<const PexaMatrix_4x4*>(
                Ky3PyAbstractClass::args_extract_cppobject(other, MatrixClass::thisClass))) {
            // The product has its own storage, so multiplying a matrix by itself does not
            // overwrite a factor while it is being read.
            PexaMatrix_4x4 product;
            matrix->multiply(*factor, product);
            return newValueLike(MatrixClass::thisClass, other, product);
        }
        // transformed is evaluated as an argument, hence before newValueLike starts, which keeps
        // the order described above.
        if (const auto* vector = static_cast<const Pexa3DVector*>(
                Ky3PyAbstractClass::args_extract_cppobject(other, Ky3PyVectorClass::thisClass)))
            return newValueLike(Ky3PyVectorClass::thisClass, other, transformed(*matrix, *vector));
        if (const auto* point = static_cast<const Pexa3DPoint*>(
                Ky3PyAbstractClass::args_extract_cppobject(other, Ky3PyPointClass::thisClass)))
            return newValueLike(Ky3PyPointClass::thisClass, other, transformed(*matrix, *point));
        return nullptr;
    });
}

// The instance is not changed; the inverse is written to a local matrix and returned as a new
// object of the instance's own class.
PyObject* invert(PyObject*, PyObject* args)
{
    return ky3_py_method(MatrixClass::thisClass, "invert", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        if (!ky3_py_parse(args, "O:Ky3Matrix", &instance))
            return nullptr;
        const PexaMatrix_4x4* matrix = matrixOf(instance);
        PexaMatrix_4x4 inverse;
        // A singular matrix has no inverse: None.
        if (matrix == nullptr || !matrix->invert(inverse))
            return nullptr;
        return newValueLike(MatrixClass::thisClass, instance, inverse);
    });
}

PyObject* getAttr(PyObject*, PyObject* args)
{
    return ky3_py_method(MatrixClass::thisClass, "__getattr__", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* name = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Matrix", &instance, &name))
            return nullptr;
        const PexaMatrix_4x4* matrix = matrixOf(instance);
        // "hint" is the single attribute answered here; another name gives null.
        if (matrix == nullptr || !ky3_py_name_is(name, "hint"))
            return nullptr;
        return PyUnicode_FromString(MatrixClass::hintKeyword(matrix->hint));
    });
}

PyObject* setAttr(PyObject*, PyObject* args)
{
    return ky3_py_method(MatrixClass::thisClass, "__setattr__", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* name = nullptr;
        PyObject* value = nullptr;
        if (!ky3_py_parse(args, "OOO:Ky3Matrix", &instance, &name, &value))
            return nullptr;
        std::string keyword;
        PexaMatrix_4x4* matrix = matrixOf(instance);
        // The text is converted only when the name matches. A keyword that is not in the table is
        // stored as hint 0, "STANDARD". The sixteen values are not touched.
        if (matrix != nullptr && ky3_py_name_is(name, "hint") && ky3_py_text(value, keyword))
            matrix->hint = MatrixClass::hintOfKeyword(keyword);
        return nullptr;
    });
}

// These names are what scripts call; several rows share a helper and differ in the lambda and
// format inside the handler.
PyMethodDef matrixMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyMatrixClass),
    KY3_PY_METHOD_ROW("__setitem__", &setItem),
    KY3_PY_METHOD_ROW("__getitem__", &getItem),
    KY3_PY_METHOD_ROW("set", &set),
    KY3_PY_METHOD_ROW("setIdentity", &setIdentity),
    KY3_PY_METHOD_ROW("setZero", &setZero),
    KY3_PY_METHOD_ROW("setTranslate", &setTranslate),
    KY3_PY_METHOD_ROW("setRotateAngleVector", &setRotateAngleVector),
    KY3_PY_METHOD_ROW("setRotate", &setRotate),
    KY3_PY_METHOD_ROW("setInvRotate", &setInvRotate),
    KY3_PY_METHOD_ROW("setRotateX", &setRotateX),
    KY3_PY_METHOD_ROW("setRotateY", &setRotateY),
    KY3_PY_METHOD_ROW("setRotateZ", &setRotateZ),
    KY3_PY_METHOD_ROW("setScale", &setScale),
    KY3_PY_METHOD_ROW("multiply", &multiply),
    KY3_PY_METHOD_ROW("setPerspectiveFOV", &setPerspectiveFOV),
    KY3_PY_METHOD_ROW("setPerspectiveFrustum", &setPerspectiveFrustum),
    KY3_PY_METHOD_ROW("setOrtho", &setOrtho),
    KY3_PY_METHOD_ROW("setPick", &setPick),
    KY3_PY_METHOD_ROW("setWorldTransform", &setWorldTransform),
    KY3_PY_METHOD_ROW("invert", &invert),
    KY3_PY_END_OF_TABLE,
};

// The hooks serve the names listed in matrixAttributeNames; a further attribute needs a row there
// and a case in both getAttr and setAttr.
PyMethodDef matrixAttrMethods[] = {
    KY3_PY_METHOD_ROW("__setattr__", &setAttr),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr),
    KY3_PY_END_OF_TABLE,
};

// The attributes, read and written through the hooks.
PyGetSetDef matrixAttributeNames[] = {
    KY3_PY_HOOK_ATTRIBUTE("hint"),
    KY3_PY_END_OF_ATTRIBUTES,
};

} // namespace

Ky3PyMatrixClass::Ky3PyMatrixClass()
    : Ky3PyClassTail(matrixMethods, matrixAttrMethods, "Ky3Matrix")
{
    attributes = matrixAttributeNames;
}

void Ky3PyMatrixClass::register_class(Ky3PyInit* registry)
{
    // The base class goes first: the line below needs the classObject that registration makes.
    // Setting __iter__ to None is Python's way of declaring a type not iterable. If that fails,
    // the error is cleared so that it does not stay pending after registration.
    Ky3PyClassTail::register_class(registry);
    // Indexing would make the interpreter iterate a matrix by __getitem__
    // until an IndexError that never comes: a matrix is not iterable.
    if (classObject != nullptr && PyObject_SetAttrString(classObject, "__iter__", Py_None) < 0)
        PyErr_Clear();
}

// The caller receives a matrix allocated with new and takes ownership of it. The hint is set
// explicitly, so a fresh script matrix starts as general.
void* Ky3PyMatrixClass::create_object()
{
    auto* matrix = new PexaMatrix_4x4();
    matrix->hint = pxt_MatrixGeneral;
    return matrix;
}

// Compares the sixteen values, read as one run starting at m[0][0]; the hint takes no part, so two
// matrices with different hints can be equal.
bool Ky3PyMatrixClass::values_equal(const void* a, const void* b) const
{
    return ky3_py_same_values(&static_cast<const PexaMatrix_4x4*>(a)->m[0][0],
                              &static_cast<const PexaMatrix_4x4*>(b)->m[0][0], 16);
}

std::string Ky3PyMatrixClass::describe(const void* object) const
{
    const auto& matrix = *static_cast<const PexaMatrix_4x4*>(object);
    std::string text = "):\n";
    for (int row = 0; row < 4; ++row) {
        text += "row " + std::to_string(row) + " = ";
        // The mapping is the one used for script indices: row 1, column 2 prints s(9), which a
        // script reads with index 6.
        for (int column = 0; column < 4; ++column)
            text += "\t\t" + ky3_py_number(engineValue(matrix, 4 * column + row));
        text += "\n";
    }
    // The text ends with the keyword, without a newline after it.
    return text + "hint = " + hintKeyword(matrix.hint);
}

const char* Ky3PyMatrixClass::hintKeyword(int hint)
{
    // A hint outside 0 to 6 is shown as "STANDARD", so the array is not read past its end.
    return hint >= 0 && hint <= 6 ? hintKeywords[hint] : hintKeywords[0];
}

// The reverse of hintKeyword, with an exact, case-sensitive match: "TRANSLATE" gives 4, while
// "translate" falls through to 0.
int Ky3PyMatrixClass::hintOfKeyword(const std::string& keyword)
{
    for (int hint = 0; hint <= 6; ++hint) {
        if (keyword == hintKeywords[hint])
            return hint;
    }
    return 0;
}
