/*
 * Runs short Python scripts that build and change Ky3Matrix objects, then compares the outcome
 * with matrices made directly through the engine's own PexaMatrix_4x4 calls. A script leaves its
 * results as named variables in the scene, where the C++ side picks them up as Python objects or
 * as text. For matrices, native() leads from the Python object to the engine matrix behind it, and
 * both sides are flattened to sixteen floats for an exact comparison. The hint is not among those
 * floats, so the tests check it separately.
 */
#include "Ky3PyMatrixClass.h"
#include "Ky3PyVectorClass.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;

class Ky3PyMatrixClassTest : public ScriptTest {
protected:
    // The sixteen engine floats s0 .. s15 of a matrix held by name.
    std::vector<float> engine(const char* name)
    {
        // native() gives null when the name holds no usable matrix. The empty vector returned then
        // makes the comparison fail instead of crashing the test.
        const PexaMatrix_4x4* matrix = Ky3PyMatrixClass::thisClass->native(scene.get(name));
        if (matrix == nullptr)
            return {};
        // Relies on the four rows lying back to back in memory: element 4 * i + j of the vector is
        // m[i][j].
        return std::vector<float>(&matrix->m[0][0], &matrix->m[0][0] + 16);
    }
    std::vector<float> engineOf(const PexaMatrix_4x4& matrix)
    {
        return std::vector<float>(&matrix.m[0][0], &matrix.m[0][0] + 16);
    }
};

TEST_F(Ky3PyMatrixClassTest, ANewMatrixIsTheIdentityWithTheStandardHint)
{
    // The text is taken before setIdentity(), so it shows the hint of a fresh matrix. The address
    // is recorded too, because it differs from run to run and has to be spliced into the expected
    // text.
    run("m = Ky3Matrix()\n"
        "text = str(m)\n"
        "address = '%x' % id(m)\n"
        "first = m.hint\n"
        "m.setIdentity()\n"
        "second = m.hint\n"
        "dead = str(Ky3Matrix(1))\n"
        "deadAddress = '%x' % id(Ky3Matrix)\n");
    EXPECT_EQ(scene.text("text"), "Ky3Matrix instance (0x" + scene.text("address") +
                                      "):\n"
                                      "row 0 = \t\t1\t\t0\t\t0\t\t0\n"
                                      "row 1 = \t\t0\t\t1\t\t0\t\t0\n"
                                      "row 2 = \t\t0\t\t0\t\t1\t\t0\n"
                                      "row 3 = \t\t0\t\t0\t\t0\t\t1\n"
                                      "hint = STANDARD");
    EXPECT_EQ(scene.text("first"), "STANDARD");
    // setIdentity() changes no number here, since a new matrix already holds the identity; the
    // hint is what tells the two states apart.
    EXPECT_EQ(scene.text("second"), "IDENTITY");
    // A constructor argument yields an object without a matrix, whose text ends in a question
    // mark. The last five characters are compared because an address stands before them.
    const std::string dead = scene.text("dead");
    EXPECT_EQ(dead.substr(dead.size() - 5), ") = ?");
}

TEST_F(Ky3PyMatrixClassTest, IndexesAddressRowsAndColumns)
{
    // Script indexes run along rows as the script sees them, which are the engine's columns: index
    // 4 * r + c is m[c][r]. So t[3] is m[3][0], the x of the translation. A tuple is (column,
    // row), so (3, 0) means index 3 and (0, 3) means index 12. The iter() probe matters because a
    // bad index answers None and raises no IndexError, so iteration by index would find no end.
    run("t = Ky3Matrix()\n"
        "t.setTranslate(1, 2, 3)\n"
        "translated = (t[3], t[(3, 0)], t[7], t[11], t.hint)\n"
        "m = Ky3Matrix()\n"
        "m.set(list(range(1, 17)))\n"
        "rows = [[m[4 * r + c] for c in range(4)] for r in range(4)]\n"
        "picked = (m[1], m[(1, 0)], m[16], m[-1], m[(0, 4)], m[(4, 0)], m[1.0], m['a'], m[()])\n"
        "m[2] = 99\n"
        "m[(0, 3)] = 77\n"
        "m[20] = 5\n"
        "m[0] = 'x'\n"
        "changed = (m[2], m[12], m[0])\n"
        "try:\n"
        "    iter(m)\n"
        "    iterable = True\n"
        "except TypeError:\n"
        "    iterable = False\n");
    PyObject* translated = scene.get("translated");
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(translated, 0)), 1.0);
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(translated, 1)), 1.0);
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(translated, 2)), 2.0);
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(translated, 3)), 3.0);
    EXPECT_STREQ(PyUnicode_AsUTF8(PyTuple_GET_ITEM(translated, 4)), "TRANSLATE");
    // The engine keeps a translation in its last row, at positions 12 to 14 of the flat list,
    // while the script found the same values at 3, 7 and 11.
    EXPECT_EQ(engine("t"), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
    PyObject* rows = scene.get("rows");
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(PyFloat_AsDouble(PyList_GET_ITEM(PyList_GET_ITEM(rows, r), c)), 4 * r + c + 1);
    PyObject* picked = scene.get("picked");
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(picked, 0)), 2.0);
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(picked, 1)), 2.0);
    // Index 16, a negative index, a row or column of 4, a float, a string and an empty tuple read
    // as None without raising an error.
    for (Py_ssize_t i = 2; i < 9; ++i)
        EXPECT_EQ(PyTuple_GET_ITEM(picked, i), Py_None) << i;
    PyObject* changed = scene.get("changed");
    // Writes follow the same index rule: (0, 3) lands on 12. The write to index 20 is ignored, and
    // the string assigned to m[0] leaves the 1 that was there.
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(changed, 0)), 99.0);
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(changed, 1)), 77.0);
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(changed, 2)), 1.0);
    EXPECT_EQ(scene.get("iterable"), Py_False);
}

TEST_F(Ky3PyMatrixClassTest, SettersBuildTheEngineMatrices)
{
    struct Case {
        const char* script;
        PexaMatrix_4x4 expected;
    };
    // Starts from a default engine matrix and applies one builder to it, so that an expected value
    // can be written inline in the table.
    auto made = [](auto build) {
        PexaMatrix_4x4 matrix;
        build(matrix);
        return matrix;
    };
    // Scripts give angles in degrees and the engine takes radians: 90 * k is about 1.5708. It
    // stays a float because the results are compared without a tolerance.
    const float k = 0.017453294f;
    // Several rows pin default arguments: setTranslate(4) fills y and z with 0, whereas
    // setScale(2, 3) fills z with 1. Rotation angles may come as separate numbers or as one list
    // of three.
    const Case cases[] = {
        {"m.setZero()", made([](PexaMatrix_4x4& m) {
             // The corner m[3][3] has to be cleared separately for an all-zero matrix. The hint
             // expected from setZero() is the one set_scale() leaves.
             m.set_scale(0, 0, 0);
             m.m[3][3] = 0;
         })},
        {"m.setTranslate(4)", made([](PexaMatrix_4x4& m) { m.set_translate(4, 0, 0); })},
        {"m.setScale(2, 3)", made([](PexaMatrix_4x4& m) { m.set_scale(2, 3, 1); })},
        {"m.setRotateZ(90)", made([&](PexaMatrix_4x4& m) { m.set_rotate_z(90 * k); })},
        {"m.setRotateX(30)", made([&](PexaMatrix_4x4& m) { m.set_rotate_x(30 * k); })},
        {"m.setRotateY(30)", made([&](PexaMatrix_4x4& m) { m.set_rotate_y(30 * k); })},
        {"m.setRotate(10, 20, 30)", made([&](PexaMatrix_4x4& m) { m.set_rotate(10 * k, 20 * k, 30 * k); })},
        {"m.setInvRotate([10, 20, 30])", made([&](PexaMatrix_4x4& m) { m.set_inv_rotate(10 * k, 20 * k, 30 * k); })},
        {"v = Ky3Vector()\nv.set(0, 0, 1)\nm.setRotateAngleVector(45, v)",
         made([&](PexaMatrix_4x4& m) { m.set_rotate(45 * k, 0, 0, 1); })},
        {"m.setPerspectiveFOV(60, 1, 100, 0.75)",
         made([&](PexaMatrix_4x4& m) { m.set_perspective_fov_zn1_1(60 * k, 1, 100, 0.75f); })},
        {"m.setPerspectiveFrustum(2, 1.5, 1, 100, 1)",
         made([](PexaMatrix_4x4& m) { m.set_perspective_frustum_zn1_1(2, 1.5f, 1, 100, 1); })},
        {"m.setOrtho(0, 0, 640, 480, -1, 1)", made([](PexaMatrix_4x4& m) { m.set_ortho_zn1_1(0, 0, 640, 480, -1, 1); })},
        {"m.setPick(10, 20, 4, 4, 0, 0, 640, 480)",
         made([](PexaMatrix_4x4& m) { m.set_pick(10, 20, 4, 4, 0, 0, 640, 480); })},
        {"m.setWorldTransform(1, 2, 3, 10, 20, 30)",
         made([&](PexaMatrix_4x4& m) { m.set_world_transform(1, 2, 3, 10 * k, 20 * k, 30 * k); })},
        // Nothing happens without coordinates or angles, or with one listed angle.
        {"m.setTranslate()\nm.setRotate([45])\nm.setRotateX('a')\nm.setRotateAngleVector(45, Ky3Point())",
         made([](PexaMatrix_4x4& m) { m.hint = 0; })},
        {"o = Ky3Matrix()\no.setTranslate(1, 2, 3)\nm.set(o)", made([](PexaMatrix_4x4& m) { m.set_translate(1, 2, 3); })},
        {"m.set(Ky3Vector())\nm.set('text')", made([](PexaMatrix_4x4& m) { m.hint = 0; })},
        {"m.set(5)", made([](PexaMatrix_4x4& m) {
             // A lone number replaces the first float and leaves the rest of the identity as it
             // was.
             m.m[0][0] = 5;
             m.hint = 0;
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // A fresh m for each row keeps one case from building on the result of the one before.
        run(std::string("m = Ky3Matrix()\n") + c.script + "\n");
        EXPECT_EQ(engine("m"), engineOf(c.expected));
        // Stops here on a null matrix, because the next line reads through the pointer.
        const PexaMatrix_4x4* matrix = Ky3PyMatrixClass::thisClass->native(scene.get("m"));
        ASSERT_NE(matrix, nullptr);
        EXPECT_EQ(matrix->hint, c.expected.hint);
    }
}

TEST_F(Ky3PyMatrixClassTest, MultiplyAndInvertMakeNewValues)
{
    run("m = Ky3Matrix()\n"
        "m.setTranslate(1, 2, 3)\n"
        "v = Ky3Vector()\n"
        "v.set(1, 1, 1, 0)\n"
        "p = Ky3Point()\n"
        "p.set(1, 1, 1)\n"
        "mv = m.multiply(v)\n"
        "mp = m.multiply(p)\n"
        "classes = (type(mv).__name__, type(mp).__name__)\n"
        "s = Ky3Matrix()\n"
        "s.setScale(2, 2, 2)\n"
        "ms = m.multiply(s)\n"
        "inverse = m.invert()\n"
        "singular = Ky3Matrix()\n"
        "singular.setZero()\n"
        "noInverse = singular.invert()\n"
        "others = (m.multiply(5), m.multiply(Ky3Rect()))\n"
        "i = Ky3Matrix()\n"
        "i.set(list(range(16)))\n"
        "i.hint = 'IDENTITY'\n"
        "shortcut = i.multiply(p)\n"
        "class MyMatrix(Ky3Matrix):\n"
        "    pass\n"
        "mine = MyMatrix()\n"
        "mineInverse = type(mine.invert()).__name__\n"
        "mineProduct = m.multiply(mine)\n");
    // Reads a result as a vector first and then as a point, so one helper serves both classes.
    // Anything else gives an empty list, which matches no expected value.
    auto four = [&](const char* name) {
        const Pexa3DVector* v = Ky3PyVectorClass::thisClass->native(scene.get(name));
        if (v != nullptr)
            return std::vector<float>{v->x, v->y, v->z, v->w};
        const Pexa3DPoint* p = Ky3PyPointClass::thisClass->native(scene.get(name));
        return p != nullptr ? std::vector<float>{p->x, p->y, p->z, p->w} : std::vector<float>{};
    };
    // A direction is not moved by a translation; a point is.
    EXPECT_EQ(four("mv"), (std::vector<float>{1, 1, 1, 0}));
    // With w = 1 the translation is added once: 1 + 1, 1 + 2 and 1 + 3. With w = 0, as in v, it
    // drops out.
    EXPECT_EQ(four("mp"), (std::vector<float>{2, 3, 4, 1}));
    // The operand keeps its values, so multiply() must write its result to a new object.
    EXPECT_EQ(four("v"), (std::vector<float>{1, 1, 1, 0}));
    PyObject* classes = scene.get("classes");
    EXPECT_STREQ(PyUnicode_AsUTF8(PyTuple_GET_ITEM(classes, 0)), "Ky3Vector");
    EXPECT_STREQ(PyUnicode_AsUTF8(PyTuple_GET_ITEM(classes, 1)), "Ky3Point");
    PexaMatrix_4x4 translate, scale, product, inverse;
    translate.set_translate(1, 2, 3);
    scale.set_scale(2, 2, 2);
    // The order of the factors matters: scaling by 2 after the move gives a translation of (2, 4,
    // 6), scaling before it leaves (1, 2, 3). The script's m.multiply(s) must match the engine's
    // m.multiply(s).
    translate.multiply(scale, product);
    EXPECT_EQ(engine("ms"), engineOf(product));
    translate.invert(inverse);
    EXPECT_EQ(engine("inverse"), engineOf(inverse));
    // An all-zero matrix has no inverse, and the script gets None for it instead of an exception.
    EXPECT_TRUE(scene.isNone("noInverse"));
    PyObject* others = scene.get("others");
    EXPECT_EQ(PyTuple_GET_ITEM(others, 0), Py_None);
    EXPECT_EQ(PyTuple_GET_ITEM(others, 1), Py_None);
    // The identity hint makes the engine leave the vector as it is.
    EXPECT_EQ(four("shortcut"), (std::vector<float>{1, 1, 1, 1}));
    // invert() returns an object of the caller's own class, so a subclass survives it.
    EXPECT_EQ(scene.text("mineInverse"), "MyMatrix");
    // Only a Ky3Matrix of exactly that class is multiplied.
    EXPECT_TRUE(scene.isNone("mineProduct"));
}

TEST_F(Ky3PyMatrixClassTest, TheHintAttributeAndEquality)
{
    // The setter takes text or bytes. A number is ignored and keeps the old hint, but an unknown
    // word is not ignored: it resets the hint to STANDARD.
    run("m = Ky3Matrix()\n"
        "hints = []\n"
        "for word in ('IDENTITY', 'ORTHO_PROJECTION', 'PROJECTION', 'TRANSLATE', 'ROTATE', 'ROTATE_TRANSLATE',\n"
        "             'STANDARD'):\n"
        "    m.hint = word\n"
        "    hints.append(m.hint)\n"
        "m.hint = 'ROTATE'\n"
        "m.hint = 4\n"
        "afterNumber = m.hint\n"
        "m.hint = b'TRANSLATE'\n"
        "afterBytes = m.hint\n"
        "m.hint = 'NONSENSE'\n"
        "afterUnknown = m.hint\n"
        "m.other = 3\n"
        "other = m.other\n"
        "a = Ky3Matrix()\n"
        "b = Ky3Matrix()\n"
        "b.setIdentity()\n"
        "equalIgnoringHint = (a == b, a != b)\n"
        "b[0] = 2\n"
        "differ = a == b\n");
    PyObject* hints = scene.get("hints");
    const char* expected[] = {"IDENTITY", "ORTHO_PROJECTION", "PROJECTION", "TRANSLATE", "ROTATE", "ROTATE_TRANSLATE",
                              "STANDARD"};
    for (Py_ssize_t i = 0; i < 7; ++i)
        EXPECT_STREQ(PyUnicode_AsUTF8(PyList_GET_ITEM(hints, i)), expected[i]);
    EXPECT_EQ(scene.text("afterNumber"), "ROTATE");
    EXPECT_EQ(scene.text("afterBytes"), "TRANSLATE");
    EXPECT_EQ(scene.text("afterUnknown"), "STANDARD");
    // Assigning an attribute the class does not know raises nothing and stores nothing, so reading
    // it back gives None.
    EXPECT_TRUE(scene.isNone("other"));
    PyObject* equal = scene.get("equalIgnoringHint");
    // One matrix has the hint STANDARD and the other IDENTITY, yet they are equal because their
    // numbers are.
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(equal, 0)), 1);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(equal, 1)), 0);
    EXPECT_EQ(PyLong_AsLong(scene.get("differ")), 0);
    // A hint word outside the table reads as STANDARD.
    EXPECT_STREQ(Ky3PyMatrixClass::hintKeyword(9), "STANDARD");
    EXPECT_STREQ(Ky3PyMatrixClass::hintKeyword(-1), "STANDARD");
}

} // namespace
