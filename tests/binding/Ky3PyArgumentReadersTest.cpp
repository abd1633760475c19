/*
 * Checks how the static readers of Ky3PyAbstractClass turn script values into coordinates, angles,
 * indexes, float arrays and colors. Each test walks a table of script expressions: the scene
 * evaluates one, a reader takes the resulting object, and the returned count, the outputs and the
 * interpreter's error state are compared. The coordinate and angle readers get an argument tuple
 * whose item 0 stands for the instance, while the others get the bare object. Coordinates, angles,
 * indexes and the float array hold marker values before the call, so a case shows whether the
 * reader wrote an element or left it alone.
 */
#include "BindingTestClasses.h"
#include "PexaARGBColor.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;

class Ky3PyArgumentReadersTest : public ScriptTest {
protected:
    void SetUp() override
    {
        // Looking up the holder entry by itself raises KeyError if the plain call made none. The
        // argument in Ky3TestValue(1) leaves dead without a holder, and sub has one but its class
        // is named "Sub".
        run("value = Ky3TestValue()\n"
            "value.a = 10\n"
            "value.__dict__['__ky3__cppobject']\n"
            "other = Ky3TestOther()\n"
            "dead = Ky3TestValue(1)\n"
            "class Sub(Ky3TestValue):\n"
            "    pass\n"
            "sub = Sub()\n"
            "class Floaty:\n"
            "    def __float__(self):\n"
            "        return 7.0\n"
            "floaty = Floaty()\n");
    }
    // The argument tuple of a call: the instance placeholder, then the items
    // of the expression (a tuple).
    PyObject* arguments(const std::string& items)
    {
        // The items are put in parentheses, so "1, 2" becomes (None, 1, 2) and "()" becomes
        // (None,). A single item needs its trailing comma, since "(value)" is no tuple and the
        // addition would fail.
        run("arguments = (None,) + (" + items + ")\n");
        return scene.get("arguments");
    }
};

TEST_F(Ky3PyArgumentReadersTest, FirstFourCoordinates)
{
    struct Case {
        const char* items;
        int count;
        // All four elements after the call, where -1 means that the reader did not write there.
        std::vector<float> out;
    };
    const Case cases[] = {
        {"()", 0, {-1, -1, -1, -1}},
        {"1, 2", 2, {1, 2, -1, -1}},
        {"1, 2, 3, 4, 5", 4, {1, 2, 3, 4}},
        {"True, 2.5", 2, {1, 2.5f, -1, -1}},
        {"0.5, 1.5, 2.5, 3.5, 4.5", 4, {0.5f, 1.5f, 2.5f, 3.5f}},
        {"0.5, 'x'", 1, {0.5f, -1, -1, -1}},
        {"0.5, value", 4, {10, 0, 0, 0}},
        {"[5, 6, 7],", 3, {5, 6, 7, -1}},
        {"(5, 6, 7, 8, 9),", 4, {5, 6, 7, 8}},
        {"[],", 0, {-1, -1, -1, -1}},
        // A sequence after numbers ends the scan and writes from out[0].
        {"1, (8, 9)", 2, {8, 9, -1, -1}},
        {"value,", 4, {10, 0, 0, 0}},
        {"1, value", 4, {10, 0, 0, 0}},
        // A binding instance that stands for no coordinates, a dead one or a
        // script subclass (named otherwise) ends the scan.
        {"1, other, 3", 1, {1, -1, -1, -1}},
        {"dead, 2", 0, {-1, -1, -1, -1}},
        {"sub,", 0, {-1, -1, -1, -1}},
        // Objects with their own number conversion are numbers.
        {"floaty,", 1, {7, -1, -1, -1}},
        // An item that does not convert ends the scan with the count so far.
        {"1, 'x', 3", 1, {1, -1, -1, -1}},
        {"[1, 'x', 3],", 1, {1, -1, -1, -1}},
        {"None,", 0, {-1, -1, -1, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        float out[4] = {-1, -1, -1, -1};
        // The count stops at 4 even for five items, because out has room for no more.
        EXPECT_EQ(Ky3PyAbstractClass::args_extract_first_4_coords(arguments(c.items), out), c.count);
        EXPECT_EQ(std::vector<float>(out, out + 4), c.out);
        // An item that fails to convert, such as 'x', must not leave an exception pending, or it
        // would surface in a later, unrelated interpreter call.
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }
}

TEST_F(Ky3PyArgumentReadersTest, FirstThreeAngles)
{
    struct Case {
        const char* items;
        // For plain numbers this is one more than the leading numbers, including those past the
        // third: "90," gives 2 and five numbers give 6. For a sequence it is the length, at most
        // 3.
        int count;
        std::vector<float> degrees;
    };
    const Case cases[] = {
        {"()", 1, {0, 0, 0}},
        {"90,", 2, {90, 0, 0}},
        {"90, 45, 30", 4, {90, 45, 30}},
        {"1, 2, 3, 4, 5", 6, {1, 2, 3}},
        // One item in a list gives the count 1: callers apply nothing.
        {"[90],", 1, {90, 0, 0}},
        {"[90, 45],", 2, {90, 45, 0}},
        {"(1, 2, 3, 4),", 3, {1, 2, 3}},
        {"[],", 0, {0, 0, 0}},
        {"90, 'x', 30", 2, {90, 0, 0}},
        {"'x',", 1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        // Unlike coordinates, angles that were not given come back as 0, so the -1 must be gone
        // from all three.
        float a = -1, b = -1, d = -1;
        EXPECT_EQ(Ky3PyAbstractClass::args_extract_first_3_angles(arguments(c.items), a, b, d), c.count);
        EXPECT_EQ(a, c.degrees[0] * 0.017453294f);
        EXPECT_EQ(b, c.degrees[1] * 0.017453294f);
        EXPECT_EQ(d, c.degrees[2] * 0.017453294f);
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }
    float a = 0, b = 0, d = 0;
    Ky3PyAbstractClass::args_extract_first_3_angles(arguments("90,"), a, b, d);
    // Pins the product 90 * 0.017453294f as a literal; the float nearest to pi / 2 is one step
    // lower, about 1.5707964.
    EXPECT_EQ(a, 1.5707965f);
}

TEST_F(Ky3PyArgumentReadersTest, FirstTwoIndexes)
{
    struct Case {
        const char* object;
        int count;
        int i, j;
    };
    // Only integers count: 2.0 is refused although it is whole, and 2 ** 40 does not fit an int
    // and counts as no index. In (1, 'a') the first index is kept and the count is 1.
    const Case cases[] = {
        {"3", 1, 3, 0},
        {"-1", 1, -1, 0},
        {"(2, 1)", 2, 2, 1},
        {"[2, 1, 5]", 2, 2, 1},
        {"(2,)", 1, 2, 0},
        {"()", 0, 0, 0},
        {"2.0", 0, 0, 0},
        {"'a'", 0, 0, 0},
        {"(1, 'a')", 1, 1, 0},
        {"2 ** 40", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        run(std::string("index = ") + c.object + "\n");
        // The marker is -9 because -1 is a valid index in the table. Both outputs are set to 0
        // where no index is found.
        int i = -9, j = -9;
        EXPECT_EQ(Ky3PyAbstractClass::args_extract_first_2_indexes(scene.get("index"), i, j), c.count);
        EXPECT_EQ(i, c.i);
        EXPECT_EQ(j, c.j);
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }
}

TEST_F(Ky3PyArgumentReadersTest, FloatArraysAndColors)
{
    struct Case {
        const char* object;
        std::vector<float> values;
        // Channels without a value are expected at 1, so 0.5 alone gives red 0.5 with green, blue
        // and alpha at 1.
        PexaFARGBColor color;
    };
    const Case cases[] = {
        {"0.5", {0.5f}, {0.5f, 1, 1, 1}},
        {"2", {2}, {2, 1, 1, 1}},
        {"(0.1, 0.2, 0.3)", {0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f, 1}},
        {"[0.1, 0.2, 0.3, 0.4, 0.5]", {0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, {0.1f, 0.2f, 0.3f, 0.4f}},
        {"[]", {}, {1, 1, 1, 1}},
        {"'red'", {}, {1, 1, 1, 1}},
        {"value", {}, {1, 1, 1, 1}},
        {"[0.5, None, 0.2]", {0.5f}, {0.5f, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object);
        run(std::string("given = ") + c.object + "\n");
        // The two old elements must vanish, which shows that the reader replaces the content and
        // does not append to it.
        std::vector<float> values{9, 9};
        EXPECT_EQ(Ky3PyAbstractClass::args_extract_to_float_array(scene.get("given"), values),
                  static_cast<int>(c.values.size()));
        EXPECT_EQ(values, c.values);
        PexaFARGBColor color;
        // The count is the number of values read, not of channels set: five numbers return 5
        // although the color takes four.
        EXPECT_EQ(Ky3PyAbstractClass::args_extract_to_color(scene.get("given"), color),
                  static_cast<int>(c.values.size()));
        EXPECT_EQ(color.red, c.color.red);
        EXPECT_EQ(color.green, c.color.green);
        EXPECT_EQ(color.blue, c.color.blue);
        EXPECT_EQ(color.alpha, c.color.alpha);
        EXPECT_EQ(PyErr_Occurred(), nullptr);
    }
}

} // namespace
