/*
 * Runs short scripts on rectangles and compares the outcome with exact numbers, either in the
 * native rectangle or in what the script read from it. The native form holds four edges while
 * scripts mostly give a position and a size, so many expected values are sums of the two. Results
 * travel through script variables, which the fixture and the scene read back after the run.
 */
#include "Ky3PyRectClass.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;

class Ky3PyRectClassTest : public ScriptTest {
protected:
    // Gives left, top, right and bottom. An object without a native rectangle gives an empty
    // vector, which fails the comparison instead of reading through a null pointer.
    std::vector<float> values(const char* name)
    {
        const PexaFloatRect* rect = Ky3PyRectClass::thisClass->native(scene.get(name));
        if (rect == nullptr)
            return {};
        return {rect->left, rect->top, rect->right, rect->bottom};
    }
};

TEST_F(Ky3PyRectClassTest, PlacementByCoordinates)
{
    struct Case {
        const char* script;
        std::vector<float> result;
    };
    // The results are edges: set(10, 20, 100, 50) ends at 10 + 100 = 110 and 20 + 50 = 70. A later
    // set(0) moves the left edge and keeps width 100, so right becomes 100. Single edge attributes
    // move only that edge, while width and height move right and bottom. Values that are no
    // numbers change nothing.
    const Case cases[] = {
        {"r.set(10, 20, 100, 50)", {10, 20, 110, 70}},
        {"r.set(10, 20, 100, 50)\nr.place(0, 0)", {0, 0, 100, 50}},
        {"r.set(10, 20, 100, 50)\nr.place(0, 0)\nr.move(5, 5)", {5, 5, 105, 55}},
        // Missing coordinates keep the rectangle's current values.
        {"r.set(10, 20, 100, 50)\nr.set(0)", {0, 20, 100, 70}},
        {"r.set(10, 20, 100, 50)\nr.set(0, 0, 30)", {0, 0, 30, 50}},
        {"r.set(10, 20, 100, 50)\nr.place(0)", {0, 20, 100, 70}},
        {"r.set(10, 20, 100, 50)\nr.move(5)", {15, 20, 115, 70}},
        {"r.set(10, 20, 100, 50)\nr.move()", {10, 20, 110, 70}},
        {"o = Ky3Rect()\no.set(1, 2, 3, 4)\nr.set(o)", {1, 2, 4, 6}},
        {"v = Ky3Vector()\nv.set(1, 2, 3, 4)\nr.set(v)", {1, 2, 4, 6}},
        {"r.x = 10\nr.width = 30\nr.y2 = 8\nr.height = 4", {10, 0, 40, 4}},
        {"r.left = 1\nr.top = 2\nr.right = 3\nr.bottom = 4.5", {1, 2, 3, 4.5f}},
        {"r.x2 = 5\nr.y = 1\nr.x = 'a'\nr.y = None\nr.z = 3", {0, 1, 5, 0}},
        {"r.x = True\nr.y = 2 ** 70", {1, 1180591620717411303424.0f, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Each case starts from a new rectangle, whose edges are all 0.
        run(std::string("r = Ky3Rect()\n") + c.script + "\n");
        EXPECT_EQ(values("r"), c.result);
    }
}

TEST_F(Ky3PyRectClassTest, AttributesReadTheRectangle)
{
    run("r = Ky3Rect()\n"
        "r.set(10, 20, 30, 40)\n"
        "read = (r.x, r.left, r.y, r.top, r.x2, r.right, r.y2, r.bottom, r.width, r.height, r.depth)\n"
        "text = str(r)\n"
        "address = '%x' % id(r)\n"
        "r.width = 30\n"
        "width = r.width\n");
    PyObject* read = scene.get("read");
    // The four pairs are two names for one edge: right is 10 + 30 and bottom 20 + 40.
    const double expected[] = {10, 10, 20, 20, 40, 40, 60, 60, 30, 40};
    for (Py_ssize_t i = 0; i < 10; ++i)
        EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(read, i)), expected[i]) << i;
    EXPECT_EQ(PyTuple_GET_ITEM(read, 10), Py_None);
    // The printed address is the object's id in hex, so the script supplies it for the comparison.
    EXPECT_EQ(scene.text("text"), "Ky3Rect instance (0x" + scene.text("address") +
                                      "):\n\tx = 10\n\ty = 20\n\tx2 = 40 (width = 30)\n\ty2 = 60 (height = 40)\n");
    EXPECT_EQ(scene.number("width"), 30.0);
}

TEST_F(Ky3PyRectClassTest, ComparisonsWithOtherRectangles)
{
    run("def rect(x, y, w, h):\n"
        "    r = Ky3Rect()\n"
        "    r.set(x, y, w, h)\n"
        "    return r\n"
        "a = rect(0, 0, 10, 10)\n"
        "edge = rect(10, 0, 10, 10)\n"
        "over = rect(5, 5, 10, 10)\n"
        "inner = rect(2, 2, 8, 8)\n"
        "touches = (a.touch(edge), a.touch(over), a.touch(a))\n"
        "edgeOverlap = a.intersect(edge)\n"
        "overlap = a.intersect(over)\n"
        "united = a.union(over)\n"
        "equals = (a.equal(rect(0, 0, 10, 10)), a.equal(over), a == rect(0, 0, 10, 10), a == over)\n"
        "empties = (a.empty(), rect(0, 0, 0, 5).empty(), rect(0, 0, 5, -1).empty())\n"
        "enclosure = (inner.enclosed(a), a.enclosed(inner), a.enclosed(a))\n"
        "inside = (a.pointInside(0, 0), a.pointInside(10, 5), a.pointInside(9.5, 9.5), a.pointInside(5))\n"
        "class MyRect(Ky3Rect):\n"
        "    pass\n"
        "mine = MyRect()\n"
        "mine.set(0, 0, 4, 4)\n"
        "foreign = (a.touch(mine), a.union(Ky3Vector()), a.touch(5), mine.touch(a))\n"
        "mineUnion = type(mine.union(a)).__name__\n");
    // None is turned into -1, which keeps a refused argument apart from the answers 0 and 1.
    auto ints = [&](const char* name) {
        std::vector<long> out;
        PyObject* tuple = scene.get(name);
        for (Py_ssize_t i = 0; tuple != nullptr && i < PyTuple_Size(tuple); ++i) {
            PyObject* item = PyTuple_GET_ITEM(tuple, i);
            out.push_back(item == Py_None ? -1 : PyLong_AsLong(item));
        }
        return out;
    };
    // a ends at 10 where edge begins, and a shared edge is no contact; for the same reason the
    // intersection below is None.
    EXPECT_EQ(ints("touches"), (std::vector<long>{0, 1, 1}));
    EXPECT_TRUE(scene.isNone("edgeOverlap"));
    EXPECT_EQ(values("overlap"), (std::vector<float>{5, 5, 10, 10}));
    EXPECT_EQ(values("united"), (std::vector<float>{0, 0, 15, 15}));
    EXPECT_EQ(ints("equals"), (std::vector<long>{1, 0, 1, 0}));
    // A width of zero or a negative height already makes a rectangle empty.
    EXPECT_EQ(ints("empties"), (std::vector<long>{0, 1, 1}));
    // Shared edges count as enclosed: inner ends at 2 + 8 = 10, just like a.
    EXPECT_EQ(ints("enclosure"), (std::vector<long>{1, 0, 1}));
    // The left and top edges belong to the rectangle but the right one doesn't, so x 0 is inside
    // and x 10 is not.
    EXPECT_EQ(ints("inside"), (std::vector<long>{1, 0, 1, 1}));
    // Rectangle arguments must be of exactly the class Ky3Rect.
    EXPECT_EQ(ints("foreign"), (std::vector<long>{-1, -1, -1, 1}));
    // The caller may be of a subclass, and the union then has the caller's class.
    EXPECT_EQ(scene.text("mineUnion"), "MyRect");
}

} // namespace
