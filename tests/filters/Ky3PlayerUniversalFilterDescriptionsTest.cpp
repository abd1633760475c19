// Filter descriptions for scripts and the control layout of a description,
// compared as the interpreter prints them.
#include <Python.h>

#include "FilterTestSupport.h"
#include "FreeFrameTestSupport.h"
#include "Ky3PlayerUniversalFilterManager.h"

using namespace freeframetest;
using filtertest::eval;
using filtertest::Ref;

namespace {

std::string reprOf(PyObject* value)
{
    // A null value comes from a failed call or a missing key. Any error it left is cleared,
    // because later interpreter calls must not start with an exception pending, and the comparison
    // then shows "<null>".
    if (value == nullptr) {
        PyErr_Clear();
        return "<null>";
    }
    // The pointer from PyUnicode_AsUTF8 belongs to the string object, so the returned std::string
    // has to be built while text still holds it.
    Ref text(PyObject_Repr(value));
    return text.get() != nullptr ? PyUnicode_AsUTF8(text.get()) : "<no repr>";
}

// Counts the memory blocks the interpreter holds. The collection runs first, as the left operand,
// so unreachable cycles are gone before the count, and its result times 0 adds nothing.
Py_ssize_t allocatedBlocks()
{
    Ref count(eval("__import__('gc').collect() * 0 + __import__('sys').getallocatedblocks()"));
    return PyLong_AsSsize_t(count.get());
}

// A catalogue of the params plug-in and one entry made here with every type
// code and one outside the table.
class FilterDescriptions : public ::testing::Test {
protected:
    // Fixes the positions used below: gain.so sorts before params.so, so they land at 19 and 20
    // behind the 19 built-in filters. The entry made here is appended after the rebuild and
    // becomes 21.
    void SetUp() override
    {
        folder.put(FREEFRAME_TEST_PARAMS, "params.so");
        folder.put(FREEFRAME_TEST_GAIN, "gain.so");
        rebuildCatalogue({folder.path});
        Ky3PlayerUniversalFilter made;
        made.name = "(CI) Made Here";
        // 7 is the code without a type word and is described as ''. For 100 the default is given
        // as text, '0.25', made from the number. 6 has no type 5 to pair with, so it stays a lone
        // XYPOS.
        for (int type : {0, 1, 2, 3, 4, -1000, 10, 7, 100, 6}) {
            made.params.emplace_back("P" + std::to_string(type), type, 0.25f, "", 0.0f, 1.0f, false, false);
        }
        Ky3PlayerUniversalFilterManager::freeframes.push_back(made);
    }
    // The catalogue is static and would carry over into the next test; it is emptied before the
    // folder member is destroyed.
    void TearDown() override { rebuildCatalogue({}); }
    TempFolder folder;
};

}  // namespace

TEST_F(FilterDescriptions, BuiltInsThenTheCatalogueWithPositionsPaired)
{
    Ky3PurePythonLock lock;
    Ref list(Ky3PlayerUniversalFilterManager::pyGetFiltersDesc());
    // A failure has to stop the test here, since PyList_GET_SIZE and PyList_GET_ITEM below check
    // neither type nor index.
    ASSERT_TRUE(list.get() != nullptr && PyList_Check(list.get()));
    ASSERT_EQ(PyList_GET_SIZE(list.get()), 22);
    const char* const names[] = {
        "(VX) Alpha Blur (Box)", "(VX) Alpha Crop",     "(VX) Alpha Level",     "(VX) Alpha Lines",
        "(VX) Blur (Box)",       "(VX) Blur (Fast X)",  "(VX) Brightness",      "(VX) Contrast",
        "(VX) Chroma Key",       "(VX) Crop",           "(VX) Lightness",       "(VX) Luma Key",
        "(VX) Luma Key Inv.",    "(VX) Luma Key Red",   "(VX) Luma Key Green",  "(VX) Luma Key Blue",
        "(VX) Noise",            "(VX) Saturation",     "(VX) Smooth Border",   "(FF) Test Gain",
        "(FF) Test Params",      "(CI) Made Here",
    };
    for (Py_ssize_t i = 0; i < 22; ++i) {
        PyObject* name = PyDict_GetItemString(PyList_GET_ITEM(list.get(), i), "FILTER");
        EXPECT_EQ(reprOf(name), "'" + std::string(names[i]) + "'") << i;
    }
    // The number is a position in names, so 7 is "(VX) Contrast". Key order is compared as well,
    // because dictionaries print in insertion order. Two position parameters share one entry, with
    // the Y half under NAME2.
    const std::pair<int, std::string> described[] = {
        {0, "[{'NAME': 'Level X', 'TYPE': 'XYPOS', 'DEFAULTVALUE': 0.0, 'NAME2': 'Level Y', 'DEFAULTVALUE2': 0.0}]"},
        {1, "[{'NAME': 'Left', 'TYPE': 'XYPOS', 'DEFAULTVALUE': 0.0, 'NAME2': 'Top', 'DEFAULTVALUE2': 0.0}, "
            "{'NAME': 'Right', 'TYPE': 'XYPOS', 'DEFAULTVALUE': 1.0, 'NAME2': 'Bottom', 'DEFAULTVALUE2': 1.0}, "
            "{'NAME': 'Level', 'TYPE': 'STANDARD', 'DEFAULTVALUE': 0.5}]"},
        {4, "[{'NAME': 'Level X', 'TYPE': 'XYPOS', 'DEFAULTVALUE': 0.0, 'NAME2': 'Level Y', 'DEFAULTVALUE2': 0.0}]"},
        {7, "[{'NAME': 'Boost', 'TYPE': 'BOOLEAN', 'DEFAULTVALUE': 0.0}, "
            "{'NAME': 'Invert', 'TYPE': 'BOOLEAN', 'DEFAULTVALUE': 0.0}, "
            "{'NAME': 'Level', 'TYPE': 'STANDARD', 'DEFAULTVALUE': 0.5}]"},
        {8, "[{'NAME': 'Red', 'TYPE': 'RED', 'DEFAULTVALUE': 0.0}, {'NAME': 'Green', 'TYPE': 'GREEN', 'DEFAULTVALUE': 0.0}, "
            "{'NAME': 'Blue', 'TYPE': 'BLUE', 'DEFAULTVALUE': 0.0}, "
            "{'NAME': 'Tolerance', 'TYPE': 'STANDARD', 'DEFAULTVALUE': 0.0}]"},
        {11, "[]"},
        {16, "[{'NAME': 'Monochromatic', 'TYPE': 'BOOLEAN', 'DEFAULTVALUE': 1.0}, "
             "{'NAME': 'To Color', 'TYPE': 'BOOLEAN', 'DEFAULTVALUE': 1.0}, "
             "{'NAME': 'To Alpha', 'TYPE': 'BOOLEAN', 'DEFAULTVALUE': 0.0}, "
             "{'NAME': 'Level', 'TYPE': 'STANDARD', 'DEFAULTVALUE': 0.5}]"},
        {18, "[]"},
        {19, "[{'NAME': 'Gain', 'TYPE': 'STANDARD', 'DEFAULTVALUE': 0.5}]"},
        // Y, X, X: one pair where the Y stood, then the X left alone.
        {20, "[{'NAME': 'Label', 'TYPE': 'TEXT', 'DEFAULTVALUE': 'hello'}, "
             "{'NAME': 'Pos X', 'TYPE': 'XYPOS', 'DEFAULTVALUE': 0.75, 'NAME2': 'Pos Y', 'DEFAULTVALUE2': 0.25}, "
             "{'NAME': 'Other X', 'TYPE': 'XYPOS', 'DEFAULTVALUE': 0.125}, "
             "{'NAME': 'Red', 'TYPE': 'RED', 'DEFAULTVALUE': 1.0}, "
             "{'NAME': 'Gain', 'TYPE': 'STANDARD', 'DEFAULTVALUE': 0.5}]"},
        {21, "[{'NAME': 'P0', 'TYPE': 'BOOLEAN', 'DEFAULTVALUE': 0.25}, {'NAME': 'P1', 'TYPE': 'EVENT', 'DEFAULTVALUE': 0.25}, "
             "{'NAME': 'P2', 'TYPE': 'RED', 'DEFAULTVALUE': 0.25}, {'NAME': 'P3', 'TYPE': 'GREEN', 'DEFAULTVALUE': 0.25}, "
             "{'NAME': 'P4', 'TYPE': 'BLUE', 'DEFAULTVALUE': 0.25}, {'NAME': 'P-1000', 'TYPE': 'ALPHA', 'DEFAULTVALUE': 0.25}, "
             "{'NAME': 'P10', 'TYPE': 'STANDARD', 'DEFAULTVALUE': 0.25}, {'NAME': 'P7', 'TYPE': '', 'DEFAULTVALUE': 0.25}, "
             "{'NAME': 'P100', 'TYPE': 'TEXT', 'DEFAULTVALUE': '0.25'}, "
             "{'NAME': 'P6', 'TYPE': 'XYPOS', 'DEFAULTVALUE': 0.25}]"},
    };
    for (const auto& [index, parameters] : described) {
        EXPECT_EQ(reprOf(PyDict_GetItemString(PyList_GET_ITEM(list.get(), index), "PARAMETERS")), parameters) << index;
    }
}

// The manager hands out one shared list and keeps a reference of its own until cleanup. The test
// follows that reference by counting the holders before and after.
TEST_F(FilterDescriptions, EveryCallGivesTheSameListUntilCleanupDropsIt)
{
    PyObject* first = nullptr;
    {
        // This lock ends with the block, so cleanup runs without the test holding it; a new one is
        // taken before the count is read.
        Ky3PurePythonLock lock;
        first = Ky3PlayerUniversalFilterManager::pyGetFiltersDesc();
        Ref second(Ky3PlayerUniversalFilterManager::pyGetFiltersDesc());
        EXPECT_EQ(first, second.get());
        // The three holders are first, second and the manager itself.
        EXPECT_EQ(Py_REFCNT(first), 3);
        // What a script changes in the list, every later caller sees.
        PyList_Append(first, Py_None);
        Ref third(Ky3PlayerUniversalFilterManager::pyGetFiltersDesc());
        EXPECT_EQ(PyList_GET_SIZE(third.get()), 23);
    }
    Ky3PlayerUniversalFilterManager::cleanup();
    Ky3PurePythonLock lock;
    // second and third were released with the block, so once the manager lets go, first is the one
    // holder left and keeps the object readable.
    EXPECT_EQ(Py_REFCNT(first), 1) << "cleanup let go of the list";
    Py_DECREF(first);
}

TEST_F(FilterDescriptions, DescriptionsAndLayoutsHoldNoReferencesOnceReleased)
{
    Ky3PurePythonLock lock;
    auto calls = [](int count) {
        for (int i = 0; i < count; ++i) {
            Ref list(Ky3PlayerUniversalFilterManager::pyGetFiltersDesc());
            Ref layout(Ky3PlayerUniversalFilterManager::pySetupParametersLayout(PyList_GET_ITEM(list.get(), 20), 0, 0,
                                                                                 300, 200));
            // Entry 20 has six plug-in parameters but five controls, as Pos Y and Pos X share one.
            // An ASSERT in a lambda leaves just the lambda, not the test.
            ASSERT_EQ(PyList_GET_SIZE(layout.get()), 5);
            Ref none(Ky3PlayerUniversalFilterManager::pySetupParametersLayout(Py_None, 0, 0, 300, 200));
        }
    };
    // Warm-up: the shared list and anything else made once is created here, so it does not count
    // as growth.
    calls(50);
    const Py_ssize_t before = allocatedBlocks();
    calls(1000);
    // One block lost per round would add 1000, far above the limit. The slack of 100 leaves room
    // for blocks the interpreter keeps for itself.
    EXPECT_LT(allocatedBlocks() - before, 100);
    EXPECT_FALSE(PyErr_Occurred());
}

namespace {

// The strings are not owned, so text built at run time must outlive the case that points to it.
struct LayoutCase {
    const char* parameters;  // the "PARAMETERS" list, as a script expression
    float x, y, width, height;
    const char* controls;  // (NAME, FRAME) of each control, as the interpreter prints them
};

// Lays out a description given as script text. A control without a name prints None, while one
// without a frame raises an error and turns the result into "<null>". The caller must hold the
// lock.
std::string layoutOf(const std::string& description, float x, float y, float width, float height)
{
    Ref input(eval(description));
    Ref result(Ky3PlayerUniversalFilterManager::pySetupParametersLayout(input.get(), x, y, width, height));
    EXPECT_FALSE(PyErr_Occurred());
    PyObject* globals = PyDict_New();
    // A dictionary made by hand starts without builtins. Both insertions add a reference of their
    // own, so result stays owned by its Ref after globals is released.
    PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    PyDict_SetItemString(globals, "result", result.get());
    Ref names(PyRun_String("[(c.get('NAME'), c['FRAME']) for c in result]", Py_eval_input, globals, globals));
    Py_DECREF(globals);
    return reprOf(names.get());
}

}  // namespace

// Controls come out grouped by type, not in list order: Level is listed last in the first case but
// placed first. A frame is x, y, width, height, and y falls down a column. The first case spans y
// 58.5 to 141.5, centred on 100 in a height of 200.
TEST(FilterParameterLayout, PlacesControlsByTypeInColumnsCentred)
{
    auto p = [](const char* name, const char* type) {
        return std::string("{'NAME': '") + name + "', 'TYPE': '" + type + "', 'DEFAULTVALUE': 0.0}";
    };
    const std::string boost = p("Boost", "BOOLEAN"), invert = p("Invert", "BOOLEAN"), level = p("Level", "STANDARD");
    const std::string pad = "{'NAME': 'X', 'TYPE': 'XYPOS', 'DEFAULTVALUE': 0.0, 'NAME2': 'Y', 'DEFAULTVALUE2': 0.0}";
    const std::string pad2 = "{'NAME': 'X2', 'TYPE': 'XYPOS', 'DEFAULTVALUE': 1.0, 'NAME2': 'Y2', 'DEFAULTVALUE2': 1.0}";
    // A red component adds a gap of 20 after the colours: the last colour and the text are 92 - 67
    // = 25 apart without it, 102 - 57 = 45 with it. Centring shares this out, so the first colour
    // rises by 10, from 118 to 128.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"[" + boost + "," + invert + "," + level + "]",
         "[('Level', [92.5, 116.5, 25.0, 25.0]), ('Boost', [92.5, 74.5, 115.0, 11.0]), "
         "('Invert', [92.5, 58.5, 115.0, 11.0])]"},
        {"[" + pad + "]", "[('X', [117.5, 17.5, 165.0, 165.0])]"},
        {"[" + pad + "," + pad2 + "," + level + "]",
         "[('Level', [45.0, 143.0, 25.0, 25.0]), ('X', [45.0, 32.0, 80.0, 80.0]), ('X2', [175.0, 32.0, 80.0, 80.0])]"},
        {"[" + p("A", "STANDARD") + "," + p("B", "STANDARD") + "," + p("C", "STANDARD") + "]",
         "[('A', [100.5, 105.5, 25.0, 25.0]), ('B', [174.5, 105.5, 25.0, 25.0]), ('C', [100.5, 69.5, 25.0, 25.0])]"},
        // Colour components without a red one add no gap after their pass.
        {"[" + p("T", "TEXT") + "," + p("B", "BLUE") + "," + p("G", "GREEN") + "]",
         "[('B', [82.5, 118.0, 135.0, 15.0]), ('G', [82.5, 92.0, 135.0, 15.0]), ('T', [82.5, 67.0, 50.0, 14.0])]"},
        {"[" + p("T", "TEXT") + "," + p("B", "BLUE") + "," + p("R", "RED") + "]",
         "[('B', [82.5, 128.0, 135.0, 15.0]), ('R', [82.5, 102.0, 135.0, 15.0]), ('T', [82.5, 57.0, 50.0, 14.0])]"},
        {"[" + p("E", "EVENT") + "," + p("A", "ALPHA") + "," + p("B", "BOOLEAN") + "]",
         "[('B', [82.5, 125.5, 115.0, 11.0]), ('A', [82.5, 85.5, 135.0, 15.0]), ('E', [82.5, 63.5, 115.0, 11.0])]"},
        // No "TYPE": skipped; a word outside the table, or an empty one, ends the walk.
        {"[" + boost + ", {'NAME': 'Untyped', 'DEFAULTVALUE': 0.0}," + invert + "]",
         "[('Boost', [92.5, 102.5, 115.0, 11.0]), ('Invert', [92.5, 86.5, 115.0, 11.0])]"},
        {"[" + boost + ", {'NAME': 'Odd', 'TYPE': 'WHAT'}," + invert + "]", "[('Boost', [92.5, 94.5, 115.0, 11.0])]"},
        {"[" + boost + ", {'NAME': 'Empty', 'TYPE': ''}," + invert + "]", "[('Boost', [92.5, 94.5, 115.0, 11.0])]"},
        {"[" + boost + ", {'NAME': 'Number', 'TYPE': 5}," + invert + "]", "[('Boost', [92.5, 94.5, 115.0, 11.0])]"},
        {"[" + boost + ", 7," + invert + "]",
         "[('Boost', [92.5, 102.5, 115.0, 11.0]), ('Invert', [92.5, 86.5, 115.0, 11.0])]"},
        {"[]", "[]"},
    };
    Ky3PurePythonLock lock;
    for (const auto& [parameters, controls] : cases) {
        EXPECT_EQ(layoutOf("{'FILTER': 'F', 'PARAMETERS': " + parameters + "}", 0, 0, 300, 200), controls)
            << parameters;
    }
}

// A column fills from the top until the height is used up. The next one starts 165 further right
// if the width allows it, otherwise the remaining controls are dropped.
TEST(FilterParameterLayout, ColumnsTheRectangleAndItsEdges)
{
    auto p = [](const char* name, const char* type) {
        return std::string("{'NAME': '") + name + "', 'TYPE': '" + type + "', 'DEFAULTVALUE': 0.0}";
    };
    const std::string four = "[" + p("a", "BOOLEAN") + "," + p("b", "BOOLEAN") + "," + p("c", "BOOLEAN") + "," +
                             p("d", "BOOLEAN") + "]";
    // At width 120 the column of 115 leaves 2.5 on either side. In the second case the columns
    // span x 70 to 350, centred on 210 = 10 + 400 / 2, and y 36.5 to 63.5, centred on 50 = 20 + 60
    // / 2.
    const LayoutCase cases[] = {
        // Too narrow for a second column: the rest is left out.
        {four.c_str(), 0, 0, 120, 60, "[('a', [2.5, 32.5, 115.0, 11.0]), ('b', [2.5, 16.5, 115.0, 11.0])]"},
        // Wide enough: a second column beside the first.
        {four.c_str(), 10, 20, 400, 60,
         "[('a', [70.0, 52.5, 115.0, 11.0]), ('b', [70.0, 36.5, 115.0, 11.0]), ('c', [235.0, 52.5, 115.0, 11.0]), "
         "('d', [235.0, 36.5, 115.0, 11.0])]"},
    };
    Ky3PurePythonLock lock;
    for (const LayoutCase& c : cases) {
        EXPECT_EQ(layoutOf(std::string("{'PARAMETERS': ") + c.parameters + "}", c.x, c.y, c.width, c.height),
                  c.controls)
            << c.parameters << " in " << c.width << "x" << c.height;
    }
}

// Unsuitable input gives an empty list, not null and not an exception. "PARAMETERS" has to be a
// real list: the tuple here holds a usable entry and is still refused.
TEST(FilterParameterLayout, InputsThatAreNoDescriptionGiveAnEmptyList)
{
    Ky3PurePythonLock lock;
    const char* const inputs[] = {"None", "[1]", "{}", "{'PARAMETERS': None}", "{'PARAMETERS': ({'TYPE': 'TEXT'},)}",
                                  "{'PARAMETERS': {'TYPE': 'TEXT'}}"};
    for (const char* input : inputs) {
        Ref description(eval(input));
        Ref result(Ky3PlayerUniversalFilterManager::pySetupParametersLayout(description.get(), 0, 0, 300, 200));
        EXPECT_EQ(reprOf(result.get()), "[]") << input;
    }
    // Controls copy the keys the description has, and only those.
    Ref description(eval("{'PARAMETERS': [{'TYPE': 'TEXT'}, {'NAME': 'n', 'TYPE': 'XYPOS', 'NAME2': 'm', "
                         "'DEFAULTVALUE2': 2, 'OTHER': 1}]}"));
    // The printed order is the copying order: DEFAULTVALUE2 precedes NAME2 although the
    // description has them the other way round, and FRAME comes last. A missing NAME or
    // DEFAULTVALUE does not stop a control from being placed.
    Ref result(Ky3PlayerUniversalFilterManager::pySetupParametersLayout(description.get(), 0, 0, 300, 200));
    EXPECT_EQ(reprOf(result.get()),
              "[{'TYPE': 'TEXT', 'FRAME': [25.0, 161.0, 50.0, 14.0]}, "
              "{'NAME': 'n', 'TYPE': 'XYPOS', 'DEFAULTVALUE2': 2, 'NAME2': 'm', 'FRAME': [125.0, 25.0, 150.0, 150.0]}]");
    EXPECT_FALSE(PyErr_Occurred());
}
