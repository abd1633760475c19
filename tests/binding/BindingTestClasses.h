// Binding classes made for the framework's tests: a value class that counts
// its live values and stands for coordinates, a second value class, a
// supervised class whose supervisors hand out themselves, one whose
// supervisors hand out another object, and an unsupervised class.
#pragma once

#include "Ky3PyAbstractClass.h"
#include "Ky3PyHandlerSupervisor.h"
#include "Ky3PyInit.h"

#include <string>
#include <vector>

struct TestValue {
    static int live;
    float a = 0.0f, b = 0.0f, c = 0.0f, d = 0.0f;
    TestValue() { ++live; }
    TestValue(const TestValue&) = delete;
    ~TestValue() { --live; }
};

// "Ky3TestValue": methods setA (a number), getA, twin (a new value of the
// instance's class with the same a); attribute "a"; equal when a is equal;
// stands for the coordinates a, b, c, d.
class TestValueClass : public Ky3PyClassTail<TestValueClass, Ky3PyValueClass<TestValue>> {
public:
    TestValueClass();
    bool values_equal(const void* x, const void* y) const override;
    std::string describe(const void* object) const override;
    bool get_coords(const void* object, float out[4]) const override;
};

// "Ky3TestOther": a value class with only the common methods.
class TestOtherClass : public Ky3PyClassTail<TestOtherClass, Ky3PyValueClass<TestValue>> {
public:
    TestOtherClass();
};

class TestPanel;

// "Ky3TestPanel": supervised; its supervisors (TestPanel) hand out
// themselves; a script call of the class wraps current (none while null).
// Method id.
class TestPanelClass : public Ky3PyClassTail<TestPanelClass> {
public:
    TestPanelClass();
    void* create_object() override;
    static TestPanel* current;
};

class TestPanel : public Ky3PyHandlerSupervisor {
public:
    explicit TestPanel(int panelId);
    int id;
};

// "Ky3TestThing": supervised; its supervisors (TestThing) hand out the
// TestThing, whose address differs from its supervisor base. Method id.
class TestThingClass : public Ky3PyClassTail<TestThingClass> {
public:
    TestThingClass();
    Ky3PyHandlerSupervisor* find_handle_supervisor(Ky3_CPP_PyObject* holder) override;
};

struct TestThingBase {
    virtual ~TestThingBase() = default;
    int tag = 7;
};

class TestThing : public TestThingBase, public Ky3PyHandlerSupervisor {
public:
    explicit TestThing(int thingId);
    int id;
};

// "Ky3TestUnsupervised": a class with only the common methods that is not
// supervised.
class TestUnsupervisedClass : public Ky3PyClassTail<TestUnsupervisedClass> {
public:
    TestUnsupervisedClass();
};

// The classes in their registration order, and the doc table of the tests.
std::vector<Ky3PyClassFactory> testClasses();
extern const char* const testDocs;
