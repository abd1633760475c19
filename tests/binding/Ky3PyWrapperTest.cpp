/*
 * Checks the life of wrappers, the script instances that reach a native object through a holder
 * stored in their dictionary under '__ky3__cppobject'. Methods, attributes and the native readers
 * go by the entry present at the time of use, and without a live object they answer None or a
 * neutral value. A value object dies with its last holder, which TestValue::live shows. A
 * supervised object belongs to native code instead: its supervisor counts the wrappers in
 * wrapperCount() and empties them when it dies. Scripts act through run(), then the native side
 * checks the scene's names and the counters.
 */
#include "BindingTestClasses.h"
#include "Ky3PyHandlerSupervisor.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

namespace {

using scripttest::ScriptTest;

class Ky3PyWrapperTest : public ScriptTest {
protected:
    // The counter is static and outlives a test, so each test starts it at 0.
    void SetUp() override { TestValue::live = 0; }
    // Binds a new reference under name in the scene and drops it here.
    void bind(const char* name, PyObject* object)
    {
        // A failed ASSERT leaves only this function, so the calling test goes on without the name
        // being bound.
        ASSERT_NE(object, nullptr);
        // The dictionary takes its own reference. Dropping ours makes the scene the owner, so that
        // a script's del can really end the wrapper and the counts of live wrappers can fall.
        PyDict_SetItemString(scene.scene->pyGlobalDictionary, name, object);
        Py_DECREF(object);
    }
};

TEST_F(Ky3PyWrapperTest, AScriptCallMakesAValueThatTheLastWrapperFrees)
{
    // w = v is a second name for the same instance, not a copy, so the value must survive del v.
    run("v = Ky3TestValue()\n"
        "v.setA(2.5)\n"
        "w = v\n"
        "a = v.getA()\n");
    EXPECT_EQ(TestValue::live, 1);
    EXPECT_EQ(scene.number("a"), 2.5);
    run("del v\n");
    EXPECT_EQ(TestValue::live, 1);
    run("del w\n");
    EXPECT_EQ(TestValue::live, 0);
    // Dropping the holder from the instance frees the value as well.
    run("v = Ky3TestValue()\n"
        "del v.__dict__['__ky3__cppobject']\n"
        "gone = v.getA()\n");
    EXPECT_EQ(TestValue::live, 0);
    EXPECT_TRUE(scene.isNone("gone"));
    // newInstance makes the same kind of instance.
    PyObject* made = TestValueClass::thisClass->newInstance();
    EXPECT_NE(TestValueClass::thisClass->py2cpp_object(made), nullptr);
    EXPECT_EQ(TestValue::live, 1);
    // newInstance returns a new reference, and as nothing else holds this instance, releasing it
    // frees the value too.
    Py_DECREF(made);
    EXPECT_EQ(TestValue::live, 0);
}

TEST_F(Ky3PyWrapperTest, EveryChangeOfTheHolderEntryIsSeenByTheNextUse)
{
    // Each step reads both instances first, so a holder found before is
    // what a stale answer would give.
    run("v = Ky3TestValue()\n"
        "w = Ky3TestValue()\n"
        "v.a = 1\n"
        "w.a = 2\n"
        "first = (v.a, w.a, v.getA())\n"
        "hv = v.__dict__['__ky3__cppobject']\n"
        "hw = w.__dict__['__ky3__cppobject']\n"
        "v.__dict__['__ky3__cppobject'] = hw\n"
        "w.__dict__['__ky3__cppobject'] = hv\n"
        "swapped = (v.a, w.a, v.getA(), w.getA())\n"
        "w.__dict__['own'] = 3\n"
        "v.a = 5\n"
        "untouched = (w.a, w.getA(), hw is v.__dict__['__ky3__cppobject'])\n"
        "v.__dict__['__ky3__cppobject'] = 7\n"
        "notAHolder = (v.a, v.getA())\n"
        "del hv, hw\n");
    // Compares a tuple of the scene item by item: a negative number stands for None, and True
    // counts as 1. PyTuple_GET_ITEM does not check its range, so the list must not be longer than
    // the tuple.
    auto expect = [&](const char* name, std::initializer_list<double> values) {
        PyObject* tuple = scene.get(name);
        ASSERT_TRUE(tuple != nullptr && PyTuple_Check(tuple)) << name;
        Py_ssize_t i = 0;
        for (double value : values) {
            PyObject* item = PyTuple_GET_ITEM(tuple, i);
            if (value < 0)
                EXPECT_EQ(item, Py_None) << name << " " << i;
            else
                EXPECT_EQ(PyFloat_AsDouble(item), value) << name << " " << i;
            ++i;
        }
    };
    expect("first", {1, 2, 1});
    // With the holders exchanged, v reads the 2 set through w and w reads the 1 set through v, by
    // attribute and by method alike.
    expect("swapped", {2, 1, 2, 1});
    // Writing 5 through v changes the value now behind hw, while w keeps its 1. The entry 'own' in
    // w's dictionary must not disturb its holder, and the assignment to v.a must not replace the
    // holder object.
    expect("untouched", {1, 1, 1});
    // The number 7 under the holder's key is not taken for a holder, so both reads give None.
    expect("notAHolder", {-1, -1});
    // v's value went with its replaced entry; w's holder is v's old one.
    EXPECT_EQ(TestValue::live, 1);
    // After del hv, hw the dictionary of w has the last reference to its holder, so clear() also
    // frees the value.
    run("reads = (w.a, w.getA())\n"
        "w.__dict__.clear()\n"
        "cleared = (w.a, w.getA())\n");
    expect("reads", {1, 1});
    expect("cleared", {-1, -1});
    EXPECT_EQ(TestValue::live, 0);
    // Native code and the argument readers find holders the same way.
    run("u = Ky3TestValue()\n"
        "u.a = 4\n"
        "before = (u.a,)\n"
        "arguments = (None, u)\n");
    expect("before", {4});
    float coords[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // One value object fills all four coordinates, the first from its a.
    EXPECT_EQ(Ky3PyAbstractClass::args_extract_first_4_coords(scene.get("arguments"), coords), 4);
    EXPECT_EQ(coords[0], 4.0f);
    EXPECT_NE(TestValueClass::thisClass->py2cpp_object(scene.get("u")), nullptr);
    run("del u.__dict__['__ky3__cppobject']\n");
    // The tuple still contains the same instance, so only a fresh look at its dictionary can give
    // 0 here.
    EXPECT_EQ(Ky3PyAbstractClass::args_extract_first_4_coords(scene.get("arguments"), coords), 0);
    EXPECT_EQ(TestValueClass::thisClass->py2cpp_object(scene.get("u")), nullptr);
    EXPECT_EQ(TestValue::live, 0);
}

TEST_F(Ky3PyWrapperTest, MethodsAreBoundAsTheInterpreterBindsThem)
{
    // An entry a script put into the instance dictionary comes before the
    // class's method of that name, as for any instance.
    run("v = Ky3TestValue()\n"
        "v.setA(2)\n"
        "m = v.getA\n"
        "bound = (type(m).__name__, m.__self__ is v, m == v.getA, m(), Ky3TestValue.getA(v))\n"
        "v.__dict__['getA'] = lambda: 'own'\n"
        "own = v.getA()\n"
        "del v.__dict__['getA']\n"
        "again = v.getA()\n"
        "holder = type(v.__ky3__cppobject).__name__\n");
    PyObject* bound = scene.get("bound");
    ASSERT_TRUE(bound != nullptr && PyTuple_Check(bound));
    // Type, __self__ and equality are those of an ordinary bound method, and calling it gives the
    // same 2.0 as calling the class's function with v as argument.
    EXPECT_STREQ(PyUnicode_AsUTF8(PyTuple_GET_ITEM(bound, 0)), "method");
    EXPECT_EQ(PyTuple_GET_ITEM(bound, 1), Py_True);
    EXPECT_EQ(PyTuple_GET_ITEM(bound, 2), Py_True);
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(bound, 3)), 2.0);
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(bound, 4)), 2.0);
    // The lambda takes no parameter, so this also shows that an entry of the instance dictionary
    // is called without the instance being passed.
    EXPECT_EQ(scene.text("own"), "own");
    EXPECT_EQ(scene.number("again"), 2.0);
    EXPECT_EQ(scene.text("holder"), "Ky3_CPP_PyObjectType");
}

TEST_F(Ky3PyWrapperTest, InstancesWithoutALiveValueAnswerNoneAndTheNeutralValues)
{
    // Called with arguments, the class makes an instance without holder;
    // keyword arguments are refused by the interpreter itself.
    run("empty = Ky3TestValue(1, 2)\n"
        "results = (empty.getA(), empty.setA(3), empty.twin(), empty.a, empty == empty, empty != empty)\n"
        "text = str(empty)\n"
        "representation = repr(empty)\n"
        "through = Ky3TestValue.getA(5)\n"
        "foreign = Ky3TestValue.getA(Ky3TestOther())\n"
        "try:\n"
        "    Ky3TestValue(a=1)\n"
        "    keywords = 'accepted'\n"
        "except TypeError:\n"
        "    keywords = 'refused'\n");
    EXPECT_EQ(TestValue::live, 0);
    PyObject* results = scene.get("results");
    ASSERT_TRUE(results != nullptr && PyTuple_Check(results));
    // The first four results are getA, setA, twin and the attribute a. The two comparisons after
    // them are numbers and are checked separately.
    for (Py_ssize_t i = 0; i < 4; ++i)
        EXPECT_EQ(PyTuple_GET_ITEM(results, i), Py_None) << i;
    // Without a live value an instance is not even equal to itself: == gives 0 and != gives 1.
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(results, 4)), 0);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(results, 5)), 1);
    const std::string text = scene.text("text");
    // rfind with position 0 can match only at the start, so this tests the prefix; the address
    // after it differs from run to run.
    EXPECT_EQ(text.rfind("Ky3TestValue instance (0x", 0), 0u) << text;
    // substr throws if the text is shorter than these five characters.
    EXPECT_EQ(text.substr(text.size() - 5), ") = ?");
    EXPECT_EQ(scene.text("representation"), "<Ky3TestValue>");
    // Calling the method through the class with a number, or with an instance of another binding
    // class, gives None and raises nothing.
    EXPECT_TRUE(scene.isNone("through"));
    EXPECT_TRUE(scene.isNone("foreign"));
    EXPECT_EQ(scene.text("keywords"), "refused");
}

TEST_F(Ky3PyWrapperTest, StrReprAndEqualityOfLiveValues)
{
    run("v = Ky3TestValue()\n"
        "v.setA(0.5)\n"
        "w = Ky3TestValue()\n"
        "text = str(v)\n"
        "address = '%x' % id(v)\n"
        "before = (v == w, v != w)\n"
        "w.a = 0.5\n"
        "after = (v == w, v != w, v == Ky3TestOther(), v == 0.5)\n"
        "badStr = v.__str__(1)\n"
        "badEq = v.__eq__()\n");
    // In CPython id() is the address of the script object, so the text shows the wrapper's address
    // and not that of the native value.
    EXPECT_EQ(scene.text("text"), "Ky3TestValue instance (0x" + scene.text("address") + "):\n\ta = 0.5\n");
    PyObject* before = scene.get("before");
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(before, 0)), 0);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(before, 1)), 1);
    PyObject* after = scene.get("after");
    // Equality goes by the value of a, so two separate objects match once both have 0.5. An
    // instance of another class and the plain number 0.5 stay unequal.
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(after, 0)), 1);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(after, 1)), 0);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(after, 2)), 0);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(after, 3)), 0);
    // A failed parse prints the address 0.
    EXPECT_EQ(scene.text("badStr"), "Ky3TestValue instance (0x0) = ?");
    // The missing operand gives 0 instead of a TypeError.
    EXPECT_EQ(PyLong_AsLong(scene.get("badEq")), 0);
}

TEST_F(Ky3PyWrapperTest, UnknownAttributesReadNoneAndAssignmentsAreIgnored)
{
    run("v = Ky3TestValue()\n"
        "v.unknown = 5\n"
        "v.a = 'text'\n"
        "read = (v.unknown, v.nothing, v.a, getattr(v, 'x', 'default'))\n"
        "v.a = 4\n"
        "four = v.a\n");
    PyObject* read = scene.get("read");
    ASSERT_TRUE(read != nullptr && PyTuple_Check(read));
    EXPECT_EQ(PyTuple_GET_ITEM(read, 0), Py_None);
    EXPECT_EQ(PyTuple_GET_ITEM(read, 1), Py_None);
    // 'text' does not convert to a number, so a keeps its initial 0.
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(read, 2)), 0.0);
    // getattr uses its default only after an AttributeError. Unknown names read as None without
    // raising one, so 'default' is never returned.
    EXPECT_EQ(PyTuple_GET_ITEM(read, 3), Py_None);
    EXPECT_EQ(scene.number("four"), 4.0);
}

TEST_F(Ky3PyWrapperTest, AttributesAreDescriptorsAndEveryOtherAssignmentIsIgnored)
{
    run("import sys\n"
        "v = Ky3TestValue()\n"
        "kind = type(Ky3TestValue.__dict__['a']).__name__\n"
        "Ky3TestValue.__setattr__(v, 'a', 2)\n"
        "v.__setattr__('unknown', 3)\n"
        "explicit = (v.a, v.unknown)\n"
        "v.__dict__ = {}\n"
        "v.__class__ = Ky3TestOther\n"
        "kept = (v.a, type(v).__name__)\n"
        "try:\n"
        "    del v.a\n"
        "    deleted = 'deleted'\n"
        "except AttributeError:\n"
        "    deleted = 'refused'\n"
        "class Mine(Ky3TestValue):\n"
        "    extra = 'class'\n"
        "    def __init__(self):\n"
        "        Ky3TestValue.__init__(self)\n"
        "        self.own = 1\n"
        "        self.extra = 'instance'\n"
        "        super().__setattr__('a', 6)\n"
        "m = Mine()\n"
        "m.a = m.a + 1\n"
        "mine = (m.a, m.own, m.extra)\n"
        "pending = sys.exc_info()[0] is None\n");
    EXPECT_EQ(scene.text("kind"), "getset_descriptor");
    PyObject* explicitCalls = scene.get("explicit");
    ASSERT_TRUE(explicitCalls != nullptr && PyTuple_Check(explicitCalls));
    // Calling __setattr__ explicitly, through the class or the instance, follows the same rules as
    // a plain assignment: a becomes 2 and unknown is not stored.
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(explicitCalls, 0)), 2.0);
    EXPECT_EQ(PyTuple_GET_ITEM(explicitCalls, 1), Py_None);
    PyObject* kept = scene.get("kept");
    ASSERT_TRUE(kept != nullptr && PyTuple_Check(kept));
    // If the assignment of {} to __dict__ took effect, the holder would go with the old dictionary
    // and a would read None.
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(kept, 0)), 2.0) << "the holder stays in the instance";
    EXPECT_STREQ(PyUnicode_AsUTF8(PyTuple_GET_ITEM(kept, 1)), "Ky3TestValue");
    // Deleting is not ignored like assigning: it raises AttributeError, and the value stays as it
    // was.
    EXPECT_EQ(scene.text("deleted"), "refused");
    // A subclass keeps the slot: its instances store nothing of their own
    // either, and a class attribute is not shadowed.
    PyObject* mine = scene.get("mine");
    ASSERT_TRUE(mine != nullptr && PyTuple_Check(mine));
    // The constructor sets a to 6 through super().__setattr__, then m.a = m.a + 1 reads 6 and
    // writes 7.
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(mine, 0)), 7.0);
    EXPECT_EQ(PyTuple_GET_ITEM(mine, 1), Py_None);
    EXPECT_STREQ(PyUnicode_AsUTF8(PyTuple_GET_ITEM(mine, 2)), "class");
    EXPECT_EQ(scene.get("pending"), Py_True);
}

TEST_F(Ky3PyWrapperTest, ScriptSubclassesAreUnwrappedAndResultsTakeTheirClass)
{
    run("class Mine(Ky3TestValue):\n"
        "    def double(self):\n"
        "        return self.getA() * 2\n"
        "m = Mine()\n"
        "m.setA(1.5)\n"
        "doubled = m.double()\n"
        "t = m.twin()\n"
        "twinClass = type(t).__name__\n"
        "twinA = t.getA()\n"
        "class Skipping(Ky3TestValue):\n"
        "    def __init__(self):\n"
        "        pass\n"
        "s = Skipping()\n"
        "skipped = (s.getA(), Mine().twin() is None, m.twin() is None)\n"
        "class Raising(Ky3TestValue):\n"
        "    def __init__(self, needed):\n"
        "        Ky3TestValue.__init__(self)\n"
        "r = Raising(1)\n"
        "raisingTwin = r.twin()\n");
    EXPECT_EQ(scene.number("doubled"), 3.0);
    // twin makes its result from the class of the instance it is called on, so the script gets a
    // Mine with the same a and not a plain Ky3TestValue.
    EXPECT_EQ(scene.text("twinClass"), "Mine");
    EXPECT_EQ(scene.number("twinA"), 1.5);
    PyObject* skipped = scene.get("skipped");
    // Skipping never calls the base __init__, which is what stores the holder, so its getA gives
    // None.
    EXPECT_EQ(PyTuple_GET_ITEM(skipped, 0), Py_None);
    EXPECT_EQ(PyTuple_GET_ITEM(skipped, 1), Py_False);
    EXPECT_EQ(PyTuple_GET_ITEM(skipped, 2), Py_False);
    // A class that cannot be called without arguments gives no result.
    EXPECT_TRUE(scene.isNone("raisingTwin"));
    // The stricter argument test wants the class's own name.
    EXPECT_EQ(Ky3PyAbstractClass::args_extract_cppobject(scene.get("m"), TestValueClass::thisClass), nullptr);
    // The same instance passes here because py2cpp_object also accepts subclasses; the two tests
    // are not interchangeable.
    EXPECT_NE(TestValueClass::thisClass->py2cpp_object(scene.get("m")), nullptr);
    EXPECT_EQ(Ky3PyAbstractClass::args_extract_cppobject(scene.get("m"), nullptr), nullptr);
}

TEST_F(Ky3PyWrapperTest, ANativeFailureBecomesNoneWithoutCrossingTheInterpreter)
{
    run("v = Ky3TestValue()\n"
        "failed = v.fail()\n");
    // The script continues after the failed call, and the result is an ordinary None that it can
    // test for.
    EXPECT_TRUE(scene.isNone("failed"));
}

TEST_F(Ky3PyWrapperTest, SupervisorsHandOutANewRegisteredWrapperOnEveryCall)
{
    auto panel = std::make_unique<TestPanel>(7);
    bind("p1", panel->create_handle_instance());
    bind("p2", panel->create_handle_instance());
    // There is one wrapper per call although both stand for the same panel.
    EXPECT_EQ(panel->wrapperCount(), 2u);
    run("same = p1 is p2\n"
        "equal = (p1 == p2, p1 != p2)\n"
        "ids = (p1.id(), p2.id())\n"
        "made = Ky3TestPanel()\n"
        "madeId = made.id()\n");
    EXPECT_EQ(scene.get("same"), Py_False);
    PyObject* equal = scene.get("equal");
    // == compares the native objects behind the wrappers, so it gives 1 although p1 is p2 is
    // False.
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(equal, 0)), 1);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(equal, 1)), 0);
    PyObject* ids = scene.get("ids");
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(ids, 0)), 7);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(ids, 1)), 7);
    // A script call of a supervised class wraps nothing.
    EXPECT_TRUE(scene.isNone("madeId"));
    // A wrapper's death unregisters it.
    run("del p2\n");
    EXPECT_EQ(panel->wrapperCount(), 1u);
    // Two panels compare by identity.
    TestPanel other(7);
    bind("q", other.create_handle_instance());
    run("different = p1 == q\n");
    EXPECT_EQ(PyLong_AsLong(scene.get("different")), 0);
}

TEST_F(Ky3PyWrapperTest, ADyingSupervisorEmptiesEveryWrapper)
{
    auto panel = std::make_unique<TestPanel>(3);
    auto thing = std::make_unique<TestThing>(4);
    bind("p", panel->create_handle_instance());
    bind("t", thing->create_handle_instance());
    bind("t2", thing->create_handle_instance());
    EXPECT_EQ(thing->wrapperCount(), 2u);
    // The list adds a second reference to each wrapper, so a del of the name alone does not end
    // one; t2 dies only when pop() also removes it from the end of the list.
    run("before = (p.id(), t.id())\n"
        "keep = [p, t, t2]\n");
    PyObject* before = scene.get("before");
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(before, 0)), 3);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(before, 1)), 4);
    // A supervisor that hands out another object finds itself again when a
    // wrapper dies.
    run("del t2\n"
        "keep.pop()\n");
    EXPECT_EQ(thing->wrapperCount(), 1u);

    // The native objects go first while scripts still hold p and t. From here on, the wrappers
    // must not reach the freed memory.
    panel.reset();
    thing.reset();
    run("after = (p.id(), t.id(), p == p, p.whatever, str(p).endswith(') = ?'))\n");
    PyObject* after = scene.get("after");
    EXPECT_EQ(PyTuple_GET_ITEM(after, 0), Py_None);
    EXPECT_EQ(PyTuple_GET_ITEM(after, 1), Py_None);
    // As with an empty value, a wrapper whose object is gone is not equal to itself.
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(after, 2)), 0);
    EXPECT_EQ(PyTuple_GET_ITEM(after, 3), Py_None);
    EXPECT_EQ(PyTuple_GET_ITEM(after, 4), Py_True);
    // Dropping the dead wrappers later frees only their holders.
    run("del p, t, keep\n");
}

TEST_F(Ky3PyWrapperTest, AScriptCallOfASupervisedClassJoinsTheSupervisorOfItsObject)
{
    auto panel = std::make_unique<TestPanel>(5);
    // While this is set, a script call of Ky3TestPanel wraps the given panel, as the ids of 5
    // show.
    TestPanelClass::current = panel.get();
    run("made = Ky3TestPanel()\n"
        "other = Ky3TestPanel()\n"
        "ids = (made.id(), other.id())\n");
    // The static pointer outlives the test, so it is cleared before the panel is freed.
    TestPanelClass::current = nullptr;
    PyObject* ids = scene.get("ids");
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(ids, 0)), 5);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(ids, 1)), 5);
    // Wrappers made by a script call are counted just like those from create_handle_instance.
    EXPECT_EQ(panel->wrapperCount(), 2u);
    run("del other\n");
    EXPECT_EQ(panel->wrapperCount(), 1u);
    // The supervisor's death empties the script-made wrapper too.
    panel.reset();
    run("after = made.id()\n"
        "del made\n");
    EXPECT_TRUE(scene.isNone("after"));
}

TEST_F(Ky3PyWrapperTest, AnUnsupervisedClassHandsOutNoWrapper)
{
    Ky3PyHandlerSupervisor unbound(TestUnsupervisedClass::thisClass);
    // A supervisor without a class can be constructed; it hands out None like the unsupervised
    // one.
    Ky3PyHandlerSupervisor missing(nullptr);
    std::fflush(stderr);
    PyObject* first = unbound.create_handle_instance();
    PyObject* second = missing.create_handle_instance();
    EXPECT_EQ(first, Py_None);
    EXPECT_EQ(second, Py_None);
    EXPECT_EQ(unbound.wrapperCount(), 0u);
    // None is returned as a new reference, just as a wrapper would be, so a caller releases the
    // result in both cases.
    Py_DECREF(first);
    Py_DECREF(second);
    // Holders that are not registered are ignored.
    unbound.unregister_python_instance(nullptr);
    Ky3PyHandlerSupervisor::set_instance_empty(nullptr);
}

} // namespace
