// The player tools' readers of script values that need the script classes:
// four coordinates and channel masks.
#include "Ky3PlayerTools.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;

class PlayerToolsReadersTest : public ScriptTest {};

// The reader stores leading numbers until the first item that is not one, or until four are
// stored, and returns how many it stored. For [1, 'x', 3] that is 1, and the 3 is not reached.
TEST_F(PlayerToolsReadersTest, FourCoordinates)
{
    struct Case {
        const char* value;
        int count;
        std::vector<float> out;  // from a start of 9, 9, 9, 9
    };
    const Case cases[] = {
        {"[1, 2, 3, 4, 5, 6]", 4, {1, 2, 3, 4}},
        {"(7.5,)", 1, {7.5f, 9, 9, 9}},
        {"()", 0, {9, 9, 9, 9}},
        {"[1, 'x', 3]", 1, {1, 9, 9, 9}},
        {"p", 4, {1, 2, 3, 4}},
        {"v", 4, {-1, 0.5f, 0, 1}},
        {"{'x': 1}", 0, {9, 9, 9, 9}},
        {"'1234'", 0, {9, 9, 9, 9}},
        {"r", 0, {9, 9, 9, 9}},  // a rectangle stands for no point here
        {"Sub([3, 2])", 2, {3, 2, 9, 9}},
    };
    run("p = Ky3Point()\np.set(1, 2, 3, 4)\nv = Ky3Vector()\nv.set(-1, 0.5, 0, 1)\nr = Ky3Rect()\n"
        "class Sub(list): pass\n");
    for (const Case& c : cases) {
        run(std::string("value = ") + c.value + "\n");
        // The array is filled again for each case, so a 9 left in it shows an entry the reader did
        // not write.
        float out[4] = {9, 9, 9, 9};
        EXPECT_EQ(Ky3PlayerTools::pyToFourCoord(scene.get("value"), out), c.count) << c.value;
        EXPECT_EQ(std::vector<float>(out, out + 4), c.out) << c.value;
    }
    // A null value counts as no coordinates.
    float out[4] = {9, 9, 9, 9};
    EXPECT_EQ(Ky3PlayerTools::pyToFourCoord(nullptr, out), 0);
}

// Each channel named in a list opens one byte: GREEN and BLUE the inner two, RED and ALPHA the
// outer two. Lower-case names, bytes and numbers in the list add nothing. A value that is not a
// list, even a tuple, opens all channels, while an empty list opens none.
TEST_F(PlayerToolsReadersTest, ChannelMasks)
{
    struct Case {
        const char* value;
        uint32_t mask;
    };
    const Case cases[] = {
        {"['RED', 'ALPHA', 3]", 0xFF0000FFu},
        {"'RED'", 0xFFFFFFFFu},
        {"[]", 0u},
        {"['GREEN', 'BLUE', 'green', b'RED']", 0x00FFFF00u},
        {"('RED',)", 0xFFFFFFFFu},
        {"None", 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        run(std::string("value = ") + c.value + "\n");
        EXPECT_EQ(Ky3PlayerTools::pyobjectToPixelMask(scene.get("value")), c.mask) << c.value;
    }
}

}  // namespace
