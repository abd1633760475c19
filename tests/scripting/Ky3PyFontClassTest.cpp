// "Ky3Font" as scripts use it: faces and families by name, sizes, traits,
// colours replaced component by component, text sizes from str and UTF-8
// bytes alike, the text of str(), and the "FONT" blocks and deep copies of
// the script value conversions.
#include "Ky3PlayerTools.h"
#include "Ky3PyFontClass.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using scripttest::ScriptTest;

class Ky3PyFontClassTest : public ScriptTest {
protected:
    void SetUp() override { run("import orbisel\nf = orbisel.Ky3Font()\n"); }
    std::vector<double> numbers(const char* name) { return scene.numbers(name); }
};

TEST_F(Ky3PyFontClassTest, FacesFamiliesSizesAndTraits)
{
    // The change of family keeps the bold of the serif face, hence DejaVuSansMono-Bold. A size of
    // -4 is ignored and 12.5 stays; the trait 7 is no string and is ignored as well.
    run("n0 = f.getName()\ns0 = f.getSize()\n"
        "f.convertToName('DejaVuSerif-Bold')\nn1 = f.getName()\nfam = f.getFamilyName()\n"
        "f.convertToFamilyName(b'DejaVu Sans Mono')\nn2 = f.getName()\n"
        "f.setSize(30)\ns1 = f.getSize()\nf.setSize(12.5)\ns2 = f.getSize()\nf.setSize(-4)\ns3 = f.getSize()\n"
        "f.removeTrait('BOLD')\nf.addTrait('ITALIC')\nf.addTrait(7)\nt = f.getTraits()\n");
    EXPECT_EQ(scene.text("n0"), "DejaVuSans");
    EXPECT_EQ(scene.number("s0"), 12.0);
    EXPECT_EQ(scene.text("n1"), "DejaVuSerif-Bold");
    EXPECT_EQ(scene.text("fam"), "DejaVu Serif");
    EXPECT_EQ(scene.text("n2"), "DejaVuSansMono-Bold");
    EXPECT_EQ(scene.number("s1"), 30.0);
    EXPECT_EQ(scene.number("s2"), 12.5);
    EXPECT_EQ(scene.number("s3"), 12.5);
    PyObject* traits = scene.get("t");
    ASSERT_TRUE(traits != nullptr && PyList_Check(traits));
    std::vector<std::string> words;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(traits); ++i)
        words.push_back(PyUnicode_AsUTF8(PyList_GET_ITEM(traits, i)));
    // BOLD is gone and ITALIC added, while FIXED_PITCH was never asked for: it comes with the mono
    // face. The order of the list is part of the check.
    EXPECT_EQ(words, (std::vector<std::string>{"FIXED_PITCH", "ITALIC"}));
}

TEST_F(Ky3PyFontClassTest, SetColorReplacesOnlyTheLeadingComponentsGiven)
{
    // Each call builds on the colour left by the one before. A number, a tuple and a Ky3Vector are
    // all read as leading components, an empty call changes nothing, and 2 and -1 are held to 1
    // and 0.
    run("f.setColor(0.5)\na = f.getColor()\nf.setColor((0.1, 0.2))\nb = f.getColor()\n"
        "v = orbisel.Ky3Vector()\nv.set(0.3, 0.4, 0.5)\nf.setColor(v)\nc = f.getColor()\nf.setColor()\nd = f.getColor()\n"
        "f.setColor(2, -1)\ne = f.getColor()\n");
    EXPECT_EQ(numbers("a"), (std::vector<double>{0.5, 0.0, 0.0, 1.0}));
    // Components are stored as float, and 0.1f widened to double is not the double 0.1, so the
    // expected value takes the same route. 0.5 needs no such care because it is exact in both.
    EXPECT_EQ(numbers("b")[0], static_cast<double>(0.1f));
    EXPECT_EQ(numbers("b")[1], static_cast<double>(0.2f));
    EXPECT_EQ(numbers("b")[2], 0.0);
    EXPECT_EQ(numbers("c")[0], static_cast<double>(0.3f));
    EXPECT_EQ(numbers("d"), numbers("c"));
    EXPECT_EQ(numbers("e")[0], 1.0);
    EXPECT_EQ(numbers("e")[1], 0.0);
}

TEST_F(Ky3PyFontClassTest, TextSizesAreTheSameFromStrAndUtf8Bytes)
{
    // The doubled backslash leaves the escape for Python to read. The word has 4 characters but 6
    // bytes in UTF-8, so measuring the bytes one by one would not match the str.
    run("a = f.findTextSize('d\\u00e9j\\u00e0')\nb = f.findTextSize('d\\u00e9j\\u00e0'.encode('utf-8'))\n"
        "none = f.findTextSize(3)\n");
    // Stops the test here if the size is not a pair, because the next line indexes into it.
    ASSERT_EQ(numbers("a").size(), 2u);
    EXPECT_GT(numbers("a")[0], 10.0);
    EXPECT_EQ(numbers("a"), numbers("b"));
    EXPECT_TRUE(scene.isNone("none"));
}

TEST_F(Ky3PyFontClassTest, StrReprAndEquality)
{
    // diff uses !=, so 1 means the two fonts differ even though they are separate objects of one
    // class. Setting an unknown attribute raises nothing and stores nothing.
    run("f.setSize(14)\ntext = str(f)\nr = repr(f)\ng = orbisel.Ky3Font()\nsame = (f == f)\ndiff = (f != g)\n"
        "f.anything = 3\nattr = f.anything\n");
    EXPECT_NE(scene.text("text").find("):\n\tname = DejaVuSans\n\tsize = 14\n"), std::string::npos)
        << scene.text("text");
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // check. The address after it changes from run to run and is left out.
    EXPECT_EQ(scene.text("text").rfind("Ky3Font instance (0x", 0), 0u);
    EXPECT_EQ(scene.text("r"), "<Ky3Font>");
    EXPECT_EQ(scene.number("same"), 1.0);
    EXPECT_EQ(scene.number("diff"), 1.0);
    EXPECT_TRUE(scene.isNone("attr"));
}

TEST_F(Ky3PyFontClassTest, FontsAreStoredAsFontBlocksAndDeepCopied)
{
    run("f.convertToName('DejaVuSerif-BoldItalic')\nf.setSize(21)\nf.setColor(0.25, 0.5, 0.75, 0.5)\n"
        "values = [f]\n");
    PyObject* values = scene.get("values");
    // One route goes through a plist and back, the other copies the Python values directly; both
    // must end in a list holding one equal font.
    plist_t stored = Ky3PlayerTools::pyDictionaryToNSDictionary(values);
    ASSERT_NE(stored, nullptr);
    PyObject* back = Ky3PlayerTools::nsDictionaryToPyDictionary(stored);
    // Freed before the result is examined, so the list read back must not depend on the plist.
    plist_free(stored);
    PyObject* copy = Ky3PlayerTools::deepCopy(values);
    for (PyObject* list : {back, copy}) {
        ASSERT_TRUE(list != nullptr && PyList_Check(list) && PyList_GET_SIZE(list) == 1);
        Ky3PlayerFont* font = Ky3PyFontClass::thisClass->native(PyList_GET_ITEM(list, 0));
        ASSERT_NE(font, nullptr);
        // A different native pointer shows that the font was really copied and not shared with the
        // original list.
        EXPECT_NE(font, Ky3PyFontClass::thisClass->native(PyList_GET_ITEM(values, 0)));
        EXPECT_EQ(Ky3PlayerTools::convertUniString(font->getName()), "DejaVuSerif-BoldItalic");
        EXPECT_FLOAT_EQ(font->getSize(), 21.0f);
        float color[4];
        font->getColor(color);
        EXPECT_FLOAT_EQ(color[3], 0.5f);
        EXPECT_FLOAT_EQ(color[2], 0.75f);
    }
    // The native fonts are reached through wrappers in these lists, so the lists are released only
    // after the last read.
    Py_XDECREF(back);
    Py_XDECREF(copy);
}

}  // namespace
