// The attribute tables of every script class of "orbisel": each class has a
// descriptor for exactly its attribute names, reads give the attribute's type,
// read-only attributes ignore assignments, and names a class does not have
// read as None and ignore assignments (no AttributeError).
#include "Ky3PyScriptClasses.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;

class Ky3PyAttributeTablesTest : public ScriptTest {
protected:
    // The names of value's list in the scene, in order.
    std::vector<std::string> texts(const char* name)
    {
        std::vector<std::string> result;
        PyObject* list = scene.get(name);
        for (Py_ssize_t i = 0; list != nullptr && PyList_Check(list) && i < PyList_GET_SIZE(list); ++i)
            result.push_back(PyUnicode_AsUTF8(PyList_GET_ITEM(list, i)));
        return result;
    }
};

const std::vector<std::string> vectorNames = {"w", "x", "y", "z"};
const std::vector<std::string> worldObjectNames = {
    "angleX", "angleY", "angleZ", "anglex", "angley", "anglez", "depth", "height", "localAngleX", "localAngleY",
    "localAngleZ", "localAnglex", "localAngley", "localAnglez", "localScaleX", "localScaleY", "localScaleZ",
    "localScalex", "localScaley", "localScalez", "localX", "localY", "localZ", "localx", "localy", "localz",
    "mediaName", "mediaSetName", "name", "scaleX", "scaleY", "scaleZ", "scalex", "scaley", "scalez", "type",
    "width", "x", "y", "z"};

TEST_F(Ky3PyAttributeTablesTest, EveryClassHasADescriptorForEachOfItsAttributesAndNoOther)
{
    const std::map<std::string, std::vector<std::string>> tables = {
        {"Ky3Vector", vectorNames},
        {"Ky3Point", vectorNames},
        {"Ky3Matrix", {"hint"}},
        {"Ky3Rect", {"bottom", "height", "left", "right", "top", "width", "x", "x2", "y", "y2"}},
        {"Ky3Document", {"currentScene", "name", "panels"}},
        {"Ky3Panel", {"frame", "name"}},
        {"Ky3Layer", {"name"}},
        {"Ky3WorldObject", worldObjectNames},
        {"Ky3Screen", {"depth", "frame", "hz", "modes"}},
        {"Ky3MediaSet", {"name", "sceneName"}},
        {"Ky3Media", {"mediaSet", "name", "path", "type"}},
        {"Ky3MediaManager", {"nMediasLoaded"}},
        {"Ky3MidiManager", {}},
        {"Ky3DMXManager", {}},
        {"Ky3Font", {}},
        {"Ky3SysModalPanel", {}},
        {"Ky3TimeLine", {}},
        {"Ky3Canvas", {"height", "width"}},
        {"Ky3MovieCompressor", {"failure", "filepath"}},
        {"Ky3FontImage", {}},
        {"Ky3MovieTimer", {}},
    };
    run("import orbisel\n"
        "classes = [name for name, value in vars(orbisel).items() if isinstance(value, type)]\n");
    EXPECT_EQ(texts("classes").size(), tables.size());
    for (const std::string& name : texts("classes")) {
        SCOPED_TRACE(name);
        run("names = sorted(key for key, value in vars(orbisel." + name +
            ").items() if type(value).__name__ == 'getset_descriptor' and not key.startswith('__'))\n");
        ASSERT_TRUE(tables.count(name));
        EXPECT_EQ(texts("names"), tables.at(name));
    }
}

// One attribute of an instance a script makes: the type its read gives, and
// what reading it gives after an assignment (the same as before for a
// read-only attribute; an assignment that does not convert changes nothing).
struct AttributeRow {
    const char* make;      // the expression that makes the instance
    const char* name;      // the attribute
    const char* type;      // the type name of the first read
    const char* assigned;  // the expression assigned
    const char* after;     // repr of the read after the assignment
};

TEST_F(Ky3PyAttributeTablesTest, ReadsGiveTheAttributesTypeAndReadOnlyAttributesIgnoreAssignments)
{
    const AttributeRow rows[] = {
        {"Ky3Vector()", "x", "float", "2", "2.0"},
        {"Ky3Vector()", "w", "float", "'text'", "0.0"},
        {"Ky3Point()", "w", "float", "Half()", "0.5"},
        {"Ky3Point()", "z", "float", "True", "1.0"},
        {"Ky3Rect()", "width", "float", "30", "30.0"},
        {"Ky3Rect()", "bottom", "float", "2.5", "2.5"},
        {"Ky3Matrix()", "hint", "str", "'TRANSLATE'", "'TRANSLATE'"},
        {"Ky3Matrix()", "hint", "str", "4", "'STANDARD'"},
        {"Ky3Canvas()", "width", "int", "5", "0"},
        {"Ky3Screen()", "depth", "int", "5", "0"},
        {"Ky3Screen()", "frame", "Ky3Rect", "None", "<Ky3Rect>"},
        // Wrappers a script makes of native-owned objects hold nothing: every
        // attribute reads None.
        {"Ky3WorldObject()", "x", "NoneType", "1", "None"},
        {"Ky3WorldObject()", "name", "NoneType", "'a'", "None"},
        {"Ky3Document()", "panels", "NoneType", "[]", "None"},
        {"Ky3Panel()", "frame", "NoneType", "Ky3Rect()", "None"},
        {"Ky3Layer()", "name", "NoneType", "'a'", "None"},
        {"Ky3Media()", "path", "NoneType", "'a'", "None"},
        {"Ky3MediaSet()", "sceneName", "NoneType", "'a'", "None"},
        {"Ky3MovieCompressor()", "filepath", "NoneType", "'a'", "None"},
    };
    run("class Half:\n"
        "    def __float__(self):\n"
        "        return 0.5\n");
    for (const AttributeRow& row : rows) {
        SCOPED_TRACE(std::string(row.make) + "." + row.name);
        run(std::string("o = ") + row.make + "\n" + "kind = type(o." + row.name + ").__name__\n" + "o." + row.name +
            " = " + row.assigned + "\n" + "after = repr(o." + row.name + ")\n");
        EXPECT_EQ(scene.text("kind"), row.type);
        EXPECT_EQ(scene.text("after"), row.after);
    }
}

TEST_F(Ky3PyAttributeTablesTest, NamesAClassDoesNotHaveReadNoneAndCannotBeStored)
{
    const char* const makers[] = {"Ky3Vector()", "Ky3Rect()", "Ky3Matrix()", "Ky3Canvas()", "Ky3TimeLine()",
                                  "Ky3MovieTimer()", "Ky3WorldObject()", "Ky3Document()"};
    for (const char* make : makers) {
        SCOPED_TRACE(make);
        run(std::string("o = ") + make + "\n" +
            "before = o.nothing\n"
            "o.nothing = 3\n"
            "setattr(o, 'other', 4)\n"
            "after = (o.nothing, o.other, 'nothing' in o.__dict__, hasattr(o, 'nothing'))\n");
        EXPECT_TRUE(scene.isNone("before"));
        PyObject* after = scene.get("after");
        ASSERT_TRUE(after != nullptr && PyTuple_Check(after));
        EXPECT_EQ(PyTuple_GET_ITEM(after, 0), Py_None);
        EXPECT_EQ(PyTuple_GET_ITEM(after, 1), Py_None);
        EXPECT_EQ(PyTuple_GET_ITEM(after, 2), Py_False);
        EXPECT_EQ(PyTuple_GET_ITEM(after, 3), Py_True);
    }
}

} // namespace
