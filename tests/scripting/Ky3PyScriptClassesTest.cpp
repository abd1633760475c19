/*
 * Runs short Python scripts against the orbisel module and checks its list of classes from the
 * outside. The first test reads the class names from the module's dictionary, compares names and
 * order, then looks each name up on the C++ side. The second compares classes and methods with the
 * doc table in both directions, so an undocumented method and a stale doc entry both fail.
 */
#include "Ky3PyInit.h"
#include "Ky3PyScriptClasses.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;

class Ky3PyScriptClassesTest : public ScriptTest {};

TEST_F(Ky3PyScriptClassesTest, TheModuleHoldsTheClassesInRegistrationOrder)
{
    // A module's dictionary keeps insertion order, so filtering it for types yields the classes in
    // the order they were added, without functions or constants.
    run("import orbisel\n"
        "order = [name for name, value in vars(orbisel).items() if isinstance(value, type)]\n");
    PyObject* order = scene.get("order");
    // Stops the test here, because the loop below reads the list through this pointer.
    ASSERT_NE(order, nullptr);
    std::vector<std::string> names;
    for (Py_ssize_t i = 0; i < PyList_Size(order); ++i)
        names.push_back(PyUnicode_AsUTF8(PyList_GET_ITEM(order, i)));
    EXPECT_EQ(names, (std::vector<std::string>{"Ky3Vector", "Ky3Point", "Ky3Matrix", "Ky3Rect", "Ky3Document",
                                               "Ky3Panel", "Ky3Layer", "Ky3WorldObject", "Ky3Screen",
                                               "Ky3MediaSet", "Ky3Media", "Ky3MediaManager",
                                               "Ky3MidiManager", "Ky3DMXManager", "Ky3Font",
                                               "Ky3SysModalPanel", "Ky3TimeLine", "Ky3Canvas",
                                               "Ky3MovieCompressor", "Ky3FontImage", "Ky3MovieTimer"}));
    for (const std::string& name : names)
        EXPECT_NE(Ky3PyInit::findClass(name), nullptr) << name;
}

TEST_F(Ky3PyScriptClassesTest, TheShippedDocTableDocumentsEveryClassAndMethod)
{
    // The macro must be a string literal, as it is pasted between the Python quotes by literal
    // concatenation. Keys take the form 'Ky3Vector' for a class and 'Ky3Vector.set' for a method;
    // names starting with two underscores need no entry.
    run("import orbisel, plistlib\n"
        "with open('" VEXALO_DOC_TABLE "', 'rb') as table:\n"
        "    docs = plistlib.load(table)\n"
        "missing = []\n"
        "for name, value in vars(orbisel).items():\n"
        "    if not isinstance(value, type):\n"
        "        continue\n"
        "    keys = [name] + [name + '.' + method for method in vars(value)\n"
        "                     if not method.startswith('__') and callable(getattr(value, method))]\n"
        "    missing += [key for key in keys if key not in docs]\n"
        "# The application adds its own classes at launch.\n"
        "application = ('Vexalo', 'Module', 'VXLBridge')\n"
        "unknown = [key for key in docs if key.split('.')[0] not in vars(orbisel) and key.split('.')[0] not in application]\n");
    // The repr prints the offending keys, so a failure says which entries to add or drop.
    EXPECT_EQ(PyList_Size(scene.get("missing")), 0) << PyUnicode_AsUTF8(PyObject_Repr(scene.get("missing")));
    EXPECT_EQ(PyList_Size(scene.get("unknown")), 0) << PyUnicode_AsUTF8(PyObject_Repr(scene.get("unknown")));
}

} // namespace
