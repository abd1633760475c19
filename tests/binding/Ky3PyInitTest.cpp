/*
 * Checks the registry of binding classes: its classes reach the script module in registration
 * order and are the same objects in a scene, documentation is found by a class or method key, and
 * a registry owns the classes added to it. The first two tests look at the registry that
 * Ky3PyInit::current() returns, together with the "orbisel" module. The last one builds a second,
 * short-lived registry from factories and follows the life of its classes through static counters.
 */
#include "BindingTestClasses.h"
#include "Ky3PyDocSupport.h"
#include "Ky3PyInit.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using scripttest::ScriptTest;

class Ky3PyInitTest : public ScriptTest {};

TEST_F(Ky3PyInitTest, MakesEachClassInOrderIntoTheModuleThatScenesCopy)
{
    ASSERT_NE(Ky3PyInit::current(), nullptr);
    Ky3PyInit& registry = *Ky3PyInit::current();
    // The list is compared whole and in order, so adding or moving a test class means changing it
    // here too.
    const std::vector<std::string> names = {"Ky3TestValue", "Ky3TestOther", "Ky3TestPanel", "Ky3TestThing",
                                            "Ky3TestUnsupervised"};
    PyObject* modules = PyImport_GetModuleDict();
    // The module, its dictionary and the entries read below are borrowed references, so nothing
    // here is released.
    PyObject* module = PyDict_GetItemString(modules, "orbisel");
    ASSERT_NE(module, nullptr);
    PyObject* moduleDict = PyModule_GetDict(module);
    // The module dictionary lists the classes in registration order.
    std::vector<std::string> inModule;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t at = 0;
    // PyDict_Next needs the position to start at 0 and the dictionary to keep its size during the
    // loop.
    while (PyDict_Next(moduleDict, &at, &key, &value)) {
        // A module dictionary also holds entries such as __name__, which are no types and are
        // skipped.
        if (PyType_Check(value))
            inModule.push_back(PyUnicode_AsUTF8(key));
    }
    EXPECT_EQ(inModule, names);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        Ky3PyAbstractClass* bindingClass = registry.find(name);
        ASSERT_NE(bindingClass, nullptr);
        EXPECT_EQ(Ky3PyInit::findClass(name), bindingClass);
        EXPECT_EQ(bindingClass->classObject, PyDict_GetItemString(moduleDict, name.c_str()));
        // A scene's dictionary starts from the module's: the class is there.
        EXPECT_EQ(scene.get(name.c_str()), bindingClass->classObject);
    }
    EXPECT_EQ(Ky3PyInit::findClass("Ky3Nothing"), nullptr);
    EXPECT_EQ(TestValueClass::thisClass, registry.find("Ky3TestValue"));

    run("import orbisel\n"
        "imported = orbisel.Ky3TestValue is Ky3TestValue\n"
        "names = Ky3TestValue.__name__ + ' ' + Ky3TestValue.__module__\n"
        "table = [n for n in ('__init__', '__str__', '__repr__', '__eq__', '__ne__', 'setA', '__setattr__', "
        "'__getattr__') if n in Ky3TestValue.__dict__]\n");
    EXPECT_EQ(scene.get("imported"), Py_True);
    EXPECT_EQ(scene.text("names"), "Ky3TestValue orbisel");
    // The script looks only in the class's own __dict__, so a name such as __eq__ that was merely
    // inherited from object would be missing and the size would fall below 8.
    EXPECT_EQ(PyList_Size(scene.get("table")), 8);
}

TEST_F(Ky3PyInitTest, DocsComeFromTheBundleTableAndFallBackToTheKey)
{
    run("classDoc = Ky3TestValue.__doc__\n"
        "setDoc = Ky3TestValue.setA.__doc__\n"
        "notString = Ky3TestValue.getA.__doc__\n"
        "missing = Ky3TestValue.twin.__doc__\n"
        "otherClass = Ky3TestOther.__doc__\n");
    EXPECT_EQ(scene.text("classDoc"), "A value for the tests.");
    EXPECT_EQ(scene.text("setDoc"), "Sets a, \xc3\xa4.");
    // Without a usable text the key itself is the answer: "Class.method" for a method and the bare
    // class name for a class.
    EXPECT_EQ(scene.text("notString"), "Ky3TestValue.getA");
    EXPECT_EQ(scene.text("missing"), "Ky3TestValue.twin");
    EXPECT_EQ(scene.text("otherClass"), "Ky3TestOther");
    // The texts are cached: the same pointer each time.
    EXPECT_EQ(Ky3PyDocSupport::get_doc("Ky3TestValue.setA"), Ky3PyDocSupport::get_doc("Ky3TestValue.setA"));
}

// A class that makes no script class and counts its deletions.
class CountedClass : public Ky3PyAbstractClass {
public:
    explicit CountedClass(const std::string& name)
        : Ky3PyAbstractClass(name)
    {
    }
    ~CountedClass() override { ++deleted; }
    // Only counts the call, so classObject is not set up here.
    void register_class(Ky3PyInit*) override { ++registered; }
    static int deleted;
    static int registered;
};
int CountedClass::deleted = 0;
int CountedClass::registered = 0;

TEST_F(Ky3PyInitTest, OwnsItsClassesAndRefusesASecondClassOfOneName)
{
    // The counters are static and would carry over from an earlier run of the test in the same
    // process.
    CountedClass::deleted = CountedClass::registered = 0;
    {
        // The constructor calls both factories and registers the results, which accounts for the
        // count of 2 before any addClass.
        Ky3PyInit second({[]() -> Ky3PyAbstractClass* { return new CountedClass("Ky3CountedA"); },
                          []() -> Ky3PyAbstractClass* { return new CountedClass("Ky3CountedB"); }});
        // The registry of the host stays the current one.
        EXPECT_NE(Ky3PyInit::current(), &second);
        EXPECT_EQ(CountedClass::registered, 2);
        EXPECT_TRUE(second.addClass(new CountedClass("Ky3CountedC")));
        // addClass takes ownership even when it refuses: the second "Ky3CountedA" is deleted at
        // once and never registered. A caller must not use or delete the pointer after a false
        // result.
        EXPECT_FALSE(second.addClass(new CountedClass("Ky3CountedA")));
        EXPECT_FALSE(second.addClass(nullptr));
        EXPECT_EQ(CountedClass::registered, 3);
        EXPECT_EQ(CountedClass::deleted, 1);
        EXPECT_EQ(second.classes.size(), 3u);
    }
    // One refused duplicate plus the three classes that the registry deletes at the end of the
    // block.
    EXPECT_EQ(CountedClass::deleted, 4);
}

} // namespace
