/*
 * Shows screens to scripts and checks what they read. A screen carries its own frame, depth and
 * rate, but its modes are looked up by display index in the installed host, so a host with two
 * displays is in place during each test. Screens are built natively and published under script
 * names, and several results are compared inside the script and read back as one truth value.
 */
#include "Ky3PlayerHost.h"
#include "Ky3PyScreenClass.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;

// Two displays; the second has no modes listed.
class TwoDisplays : public Ky3PlayerHost {
public:
    // The return value tells whether the display exists, apart from whether it has modes: index 1
    // gives true with an empty list, any index but 0 and 1 gives false.
    bool findModeList(int index, std::vector<Ky3DisplayModeDesc>& modes) override
    {
        modes.clear();
        if (index == 0)
            modes = {{1440, 900, 32, 60}, {1024, 768, 32, 75}};
        return index == 0 || index == 1;
    }
};

class Ky3PyScreenClassTest : public ScriptTest {
protected:
    Ky3PyScreenClassTest() { Ky3PlayerHost::install(&host); }
    // The host is a member of the fixture, so it is uninstalled here, before it is destroyed.
    ~Ky3PyScreenClassTest() override { Ky3PlayerHost::install(nullptr); }

    void publish(const char* name, const Ky3ScreenDesc& desc)
    {
        // The dictionary takes its own reference, so the one from newScreen is given back.
        PyObject* screen = Ky3PyScreenClass::newScreen(desc);
        PyDict_SetItemString(scene.scene->pyGlobalDictionary, name, screen);
        Py_DECREF(screen);
    }

    TwoDisplays host;
};

TEST_F(Ky3PyScreenClassTest, AttributesDescribeTheScreen)
{
    publish("main", {0, 0, 0, 1440, 900, 32, 60});
    // The values are index, left, top, right, bottom, depth and rate; this screen starts where
    // main ends, at 1440.
    publish("right", {1, 1440, 0, 2464, 768, 24, 0});
    run("f = main.frame\n"
        "frame = (f.left, f.top, f.right, f.bottom)\n"
        "values = (main.depth, main.hz, right.frame.left, right.hz, main.other)\n"
        "modes = main.modes\n"
        "noModes = right.modes\n"
        "main.depth = 8\n"
        "afterSet = main.depth\n"
        "text = str(main)\n"
        "address = '%x' % id(main)\n"
        "r = repr(main)\n");
    EXPECT_EQ(scene.text("r"), "<Ky3Screen>");
    run("frameSame = frame == (0.0, 0.0, 1440.0, 900.0)\n");
    EXPECT_EQ(scene.get("frameSame"), Py_True);
    run("expected = (32, 60, 1440.0, 0, None)\nsame = values == expected\n"
        "modesSame = modes == [{'WIDTH': 1440, 'HEIGHT': 900, 'DEPTH': 32, 'HZ': 60},"
        " {'WIDTH': 1024, 'HEIGHT': 768, 'DEPTH': 32, 'HZ': 75}]\n");
    EXPECT_EQ(scene.get("same"), Py_True);
    EXPECT_EQ(scene.get("modesSame"), Py_True);
    ASSERT_TRUE(PyList_Check(scene.get("noModes")));
    EXPECT_EQ(PyList_Size(scene.get("noModes")), 0);
    EXPECT_EQ(scene.number("afterSet"), 32.0);
    const std::string address = scene.text("address");
    EXPECT_NE(scene.text("text").find(address), std::string::npos);
    // Cutting at the first closing bracket skips the address.
    EXPECT_EQ(scene.text("text").substr(scene.text("text").find(')')),
              "):\n\tframe = (0,0,1440,900)\n\tdepth = 32\n\thz = 60\n");
}

TEST_F(Ky3PyScreenClassTest, ScreensAreEqualOnlyToThemselves)
{
    const Ky3ScreenDesc desc{0, 0, 0, 800, 600, 24, 60};
    publish("a", desc);
    publish("b", desc);
    // Two screens with the same description still differ. Calling the class gives a screen of
    // zeros, while __new__ alone skips the initialisation and leaves one that reads as None.
    run("c = a\n"
        "results = (a == c, a == b, a != b, a == 3)\n"
        "made = Ky3Screen()\n"
        "madeValues = (made.depth, made.hz, made.frame.right)\n"
        "dead = Ky3Screen.__new__(Ky3Screen)\n"
        "deadValues = (dead.depth, dead.frame)\n");
    run("same = results == (1, 0, 1, 0) and madeValues == (0, 0, 0.0) and deadValues == (None, None)\n");
    EXPECT_EQ(scene.get("same"), Py_True);
}

TEST_F(Ky3PyScreenClassTest, ModesOfADisplayThatDoesNotExistAreNone)
{
    // The host knows no display 5, so modes is None here and not the empty list of a display
    // without modes.
    publish("gone", {5, 0, 0, 10, 10, 32, 0});
    run("modes = gone.modes\n");
    EXPECT_TRUE(scene.isNone("modes"));
}

}  // namespace
