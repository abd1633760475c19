/*
 * Drives Ky3Vector and Ky3Point from scripts and compares the four components with expected
 * numbers. Scripts leave their results in globals, which the C++ side reads back by name as
 * components, texts or numbers. Where the result depends on the maths library's own conventions,
 * as for angles and rotations, the expected value comes from calling that library directly. Most
 * comparisons are exact, so they also fix the rounding and the unit conversion on the way from
 * script to native code.
 */
#include "Ky3PyVectorClass.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;

// Adds a reader for vectors and points to the script fixture. The scripts use the classes as plain
// globals, without importing the module.
class Ky3PyVectorClassTest : public ScriptTest {
protected:
    // The four components of a Ky3Vector or Ky3Point held by name.
    std::vector<float> components(const char* name)
    {
        PyObject* object = scene.get(name);
        // native answers null for an object of another class, which is why the vector class can be
        // tried first and the point class second.
        const Pexa3DVector* vector = Ky3PyVectorClass::thisClass->native(object);
        if (vector != nullptr)
            return {vector->x, vector->y, vector->z, vector->w};
        const Pexa3DPoint* point = Ky3PyPointClass::thisClass->native(object);
        if (point != nullptr)
            return {point->x, point->y, point->z, point->w};
        // An object that is neither gives an empty list, which fails the comparison with four
        // expected numbers instead of reading through a null pointer.
        return {};
    }
};

TEST_F(Ky3PyVectorClassTest, NewValuesAndTheirTexts)
{
    run("v = Ky3Vector()\n"
        "p = Ky3Point()\n"
        "vText = str(v)\n"
        "pText = str(p)\n"
        "vAddress = '%x' % id(v)\n"
        "pAddress = '%x' % id(p)\n"
        "reprs = repr(v) + repr(p)\n"
        "v.set(1.5, -2, 1e20, 0.1)\n"
        "numbers = str(v)\n"
        "setDoc = Ky3Vector.set.__doc__\n"
        "classDoc = Ky3Vector.__doc__\n");
    // A new point has w = 1 while a new vector has w = 0; several results below depend on this
    // difference.
    EXPECT_EQ(components("p"), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(scene.text("vText"),
              "Ky3Vector instance (0x" + scene.text("vAddress") + "):\n\tx = 0\n\ty = 0\n\tz = 0\n\tw = 0\n");
    EXPECT_EQ(scene.text("pText"),
              "Ky3Point instance (0x" + scene.text("pAddress") + "):\n\tx = 0\n\ty = 0\n\tz = 0\n\tw = 1\n");
    EXPECT_EQ(scene.text("reprs"), "<Ky3Vector><Ky3Point>");
    // The address in the first line is not captured for this text, so only the component lines are
    // searched for. They show that numbers print in short form: 0.1 stays 0.1 although it is
    // stored as a float.
    const std::string numbers = scene.text("numbers");
    EXPECT_NE(numbers.find("\tx = 1.5\n\ty = -2\n\tz = 1e+20\n\tw = 0.1\n"), std::string::npos) << numbers;
    // Without a doc table the docs are their keys.
    EXPECT_EQ(scene.text("setDoc"), "Ky3Vector.set");
    EXPECT_EQ(scene.text("classDoc"), "Ky3Vector");
}

TEST_F(Ky3PyVectorClassTest, ChangesByCoordinates)
{
    // One script and the x, y, z and w it must leave in v. The loop puts a new zero vector in v
    // first, so no case depends on the one before.
    struct Case {
        const char* script;
        std::vector<float> result;
    };
    // Coordinates that are not given stay as they are: mul(2) on 5, 6, 7, 8 changes x alone to 10.
    // A rectangle supplies its four numbers in order, and a point also passes on its w of 1.
    // Normalizing leaves w out: 3, 4, 0 has length 5 and becomes 0.6, 0.8, 0, while the 9 stays.
    // Arguments that are no coordinates, and unknown attributes such as q, change nothing.
    const Case cases[] = {
        {"v.set(5, 6, 7, 8)\nv.mul(2)", {10, 6, 7, 8}},
        {"v.set(5, 6, 7, 8)\nv.mul(2, 2, 2)", {10, 12, 14, 8}},
        {"v.set(5, 6, 7, 8)\nv.set(1, 2)", {1, 2, 7, 8}},
        {"v.set(5, 6, 7, 8)\nv.add([1, 1, 1, 1])", {6, 7, 8, 9}},
        {"v.set(5, 6, 7, 8)\nv.add(1)", {6, 6, 7, 8}},
        {"r = Ky3Rect()\nr.set(10, 20, 100, 50)\nv.set(r)", {10, 20, 100, 50}},
        {"q = Ky3Point()\nq.set(3, 4)\nv.set(q)", {3, 4, 0, 1}},
        {"v.set(5, 6, 7, 8)\nv.set()", {5, 6, 7, 8}},
        {"v.set(5, 6, 7, 8)\nv.set('a')", {5, 6, 7, 8}},
        {"v.set(5, 6, 7, 8)\nv.set(Ky3Matrix())", {5, 6, 7, 8}},
        {"v.set(3, 4, 0, 9)\nv.normalize()", {0.6f, 0.8f, 0, 9}},
        {"v.set(3, 4, 0, 9)\nv.quickNormalize()", {0.6f, 0.8f, 0, 9}},
        // A zero vector stays zero.
        {"v.normalize()\nv.quickNormalize()", {0, 0, 0, 0}},
        {"v.set(1, -1, 0, 5)\nv.x = 2\nv.w = -1\nv.q = 3", {2, -1, 0, -1}},
        {"v.set(1, 2, 3)\nv.x = 'text'", {1, 2, 3, 0}},
    };
    for (const Case& c : cases) {
        // Names the script in each failure, since all cases share one expectation.
        SCOPED_TRACE(c.script);
        run(std::string("v = Ky3Vector()\n") + c.script + "\n");
        EXPECT_EQ(components("v"), c.result);
    }
}

TEST_F(Ky3PyVectorClassTest, ResultsOfVectors)
{
    // Missing coordinates count as 0, so angleBetween(0, 1) measures against 0, 1, 0 and gives 90
    // degrees, while no coordinate at all gives None. Reflecting 1, -1, 0 at the normal 0, 1, 0
    // turns the y part round and gives 1, 1, 0.
    run("v = Ky3Vector()\n"
        "v.set(1, 0, 0)\n"
        "cross = v.crossProduct(0, 1, 0)\n"
        "crossClass = type(cross).__name__\n"
        "dot = v.dotProduct(3, 4, 5)\n"
        "dotShort = v.dotProduct(3)\n"
        "between = v.angleBetween(0, 1)\n"
        "nothing = v.angleBetween()\n"
        "r = Ky3Vector()\n"
        "r.set(1, -1, 0, 7)\n"
        "reflected = r.reflect(0, 1, 0)\n"
        "m = Ky3Vector()\n"
        "m.set(3, 4, 12)\n"
        "magnitudes = (m.magnitude(), m.quickMagnitude())\n"
        "a = Ky3Vector()\n"
        "a.set(0, 1, 0)\n"
        "angles = a.angle()\n"
        "class MyVector(Ky3Vector):\n"
        "    pass\n"
        "mine = MyVector()\n"
        "mine.set(0, 0, 1)\n"
        "mineCross = type(mine.crossProduct(1, 0, 0)).__name__\n");
    EXPECT_EQ(components("cross"), (std::vector<float>{0, 0, 1, 0}));
    EXPECT_EQ(scene.text("crossClass"), "Ky3Vector");
    EXPECT_EQ(scene.number("dot"), 3.0);
    EXPECT_EQ(scene.number("dotShort"), 3.0);
    EXPECT_FLOAT_EQ(scene.number("between"), 90.0);
    EXPECT_TRUE(scene.isNone("nothing"));
    // The 7 in the source's w is not carried into the result.
    EXPECT_EQ(components("reflected"), (std::vector<float>{1, 1, 0, 0}));
    PyObject* magnitudes = scene.get("magnitudes");
    // The square root of 9 + 16 + 144 is 13, and the quick form must reach the same number here.
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(magnitudes, 0)), 13.0);
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(magnitudes, 1)), 13.0);
    float ax = 0, ay = 0;
    // The native call supplies the angles in radians, so the test fixes the conversion to degrees
    // and not the convention behind the angles. The product is formed in float before widening,
    // because the comparison is exact.
    Pexa3DVector(0, 1, 0).angles(ax, ay);
    PyObject* angles = scene.get("angles");
    // PyTuple_GET_ITEM checks nothing itself, so the type has to be certain first.
    ASSERT_TRUE(angles != nullptr && PyTuple_Check(angles));
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(angles, 0)), static_cast<double>(ax * 57.295773f));
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(angles, 1)), static_cast<double>(ay * 57.295773f));
    // crossProduct builds its result from the class of the object it is called on, so a subclass
    // gets its own kind back.
    EXPECT_EQ(scene.text("mineCross"), "MyVector");
}

TEST_F(Ky3PyVectorClassTest, RotationsApplyOnlyWithMoreThanOneAngleCounted)
{
    // A list holding one angle turns nothing, whereas a plain 90 turns the vector like 90, 0, 0.
    // The y value is saved in between, because the second call would hide a wrong first one.
    run("v = Ky3Vector()\n"
        "v.set(0, 1, 0)\n"
        "v.rotate([90])\n"
        "unchanged = (v.x, v.y, v.z)\n"
        "v.rotate(90)\n"
        "p = Ky3Point()\n"
        "p.set(0, 1, 0)\n"
        "p.rotate(90, 0, 0)\n"
        "p.invRotate(90, 0, 0)\n");
    PyObject* unchanged = scene.get("unchanged");
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(unchanged, 1)), 1.0);
    Pexa3DVector expected(0, 1, 0);
    // The comparison is exact, so this literal has to be the very float that the script's 90
    // degrees become; a closer value of half pi could fail.
    expected.rotate(1.5707965f, 0, 0);
    EXPECT_EQ(components("v"), (std::vector<float>{expected.x, expected.y, expected.z, 0}));
    // Turning forth and back may leave rounding errors, so the expected point goes through the
    // same two native calls instead of being written as 0, 1, 0.
    Pexa3DPoint point(0, 1, 0);
    point.rotate(1.5707965f, 0, 0);
    point.inv_rotate(1.5707965f, 0, 0);
    EXPECT_EQ(components("p"), (std::vector<float>{point.x, point.y, point.z, 1}));
}

TEST_F(Ky3PyVectorClassTest, EqualityComparesAllFourComponents)
{
    // The two vectors first agree in all components and then differ in w alone. A new point and a
    // new vector are unequal, as their w values are 1 and 0.
    run("a = Ky3Vector()\n"
        "b = Ky3Vector()\n"
        "a.set(1, 2, 3, 4)\n"
        "b.set(1, 2, 3, 4)\n"
        "same = (a == b, a != b)\n"
        "b.w = 5\n"
        "wDiffers = a == b\n"
        "p = Ky3Point()\n"
        "q = Ky3Point()\n"
        "points = (p == q, p == Ky3Vector(), Ky3Vector() == Ky3Vector())\n");
    PyObject* same = scene.get("same");
    // PyLong_AsLong also reads Python's True and False, as bool is a kind of int, so the check
    // holds for either form of answer.
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(same, 0)), 1);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(same, 1)), 0);
    EXPECT_EQ(PyLong_AsLong(scene.get("wDiffers")), 0);
    PyObject* points = scene.get("points");
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(points, 0)), 1);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(points, 1)), 0);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(points, 2)), 1);
}

} // namespace
