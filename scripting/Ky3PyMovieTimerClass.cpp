/*
 * Lets Python scripts read and change a Ky3MovieTimer through plain functions listed in one method
 * table. A script call enters a small function, which hands a lambda to one of three helpers:
 * withNumbers and withFlag for changes, answer for reads. The helper parses the arguments, finds
 * the timer behind the instance and runs the lambda on it inside ky3_py_method. State lives in the
 * timer record itself, so what a setter stores is what the matching getter reads on a later call.
 * Arguments that do not parse, or an instance without a timer, lead to a null result and leave the
 * timer untouched.
 */
#include "Ky3PyMovieTimerClass.h"

#include "Ky3PyMethodSupport.h"

namespace {

using TimerClass = Ky3PyMovieTimerClass;

// Parses the instance and count numbers ("Od:" / "Odd:") and runs change
// with the timer.
template <int count, class Change>
PyObject* withNumbers(PyObject* args, const char* method, Change change)
{
    return ky3_py_method(TimerClass::thisClass, method, [&]() -> PyObject* {
        PyObject* instance = nullptr;
        // With a count of 1 the format holds a single "d", so the parse fills numbers[0] and
        // leaves numbers[1] at 0.0. The lambda of a one-number method must therefore read n[0]
        // alone.
        double numbers[2] = {0.0, 0.0};
        const char* format = count == 1 ? "Od:Ky3MovieTimer" : "Odd:Ky3MovieTimer";
        if (!ky3_py_parse(args, format, &instance, &numbers[0], &numbers[1]))
            return nullptr;
        // The lambda gets a reference, so the null test has to come first. The result is null
        // whether or not the change ran, and a script cannot tell the two cases apart from it.
        if (Ky3MovieTimer* timer = TimerClass::thisClass->native(instance))
            change(*timer, numbers);
        return nullptr;
    });
}

// Parses the instance and one integer ("Oi:") and runs change with the timer.
template <class Change>
PyObject* withFlag(PyObject* args, const char* method, Change change)
{
    return ky3_py_method(TimerClass::thisClass, method, [&]() -> PyObject* {
        PyObject* instance = nullptr;
        int flag = 0;
        if (!ky3_py_parse(args, "Oi:Ky3MovieTimer", &instance, &flag))
            return nullptr;
        // The integer is reduced to a truth value here: 0 switches off, while 1, 2 or -1 switch
        // on.
        if (Ky3MovieTimer* timer = TimerClass::thisClass->native(instance))
            change(*timer, flag != 0);
        return nullptr;
    });
}

// Parses the instance alone ("O:") and answers read of the timer.
template <class Read>
PyObject* answer(PyObject* args, const char* method, Read read)
{
    return ky3_py_method(TimerClass::thisClass, method, [&]() -> PyObject* {
        PyObject* instance = nullptr;
        if (!ky3_py_parse(args, "O:Ky3MovieTimer", &instance))
            return nullptr;
        // The timer is taken as const, so a lambda passed to this helper can read fields but
        // cannot change them by mistake.
        const Ky3MovieTimer* timer = TimerClass::thisClass->native(instance);
        return timer != nullptr ? read(*timer) : nullptr;
    });
}

PyObject* setTimeRate(PyObject*, PyObject* args)
{
    // Goes through the timer's own setter, while getTimeRate reads the field rate directly; a rule
    // about permitted rates belongs in that setter.
    return withNumbers<1>(args, "setTimeRate", [](Ky3MovieTimer& t, const double* n) { t.setTimeRate(n[0]); });
}

PyObject* getTimeRate(PyObject*, PyObject* args)
{
    return answer(args, "getTimeRate", [](const Ky3MovieTimer& t) { return PyFloat_FromDouble(t.rate); });
}

PyObject* setTimeSelectionNoTimeChange(PyObject*, PyObject* args)
{
    // The last argument, true, is the sole difference from setTimeSelection, which passes false.
    // Swapping the two would exchange the meaning of both script methods.
    return withNumbers<2>(args, "setTimeSelectionNoTimeChange",
                          [](Ky3MovieTimer& t, const double* n) { t.setTimeSelection(n[0], n[1], true); });
}

PyObject* setTimeSelection(PyObject*, PyObject* args)
{
    return withNumbers<2>(args, "setTimeSelection",
                          [](Ky3MovieTimer& t, const double* n) { t.setTimeSelection(n[0], n[1], false); });
}

PyObject* getTimeSelectionStart(PyObject*, PyObject* args)
{
    return answer(args, "getTimeSelectionStart",
                  [](const Ky3MovieTimer& t) { return PyFloat_FromDouble(t.selectionStart); });
}

PyObject* getTimeSelectionEnd(PyObject*, PyObject* args)
{
    return answer(args, "getTimeSelectionEnd", [](const Ky3MovieTimer& t) { return PyFloat_FromDouble(t.selectionEnd); });
}

PyObject* setTimeRateAutoReverse(PyObject*, PyObject* args)
{
    // Unlike the numeric setters this writes the field directly, so no timer code runs at the
    // moment of the switch.
    return withFlag(args, "setTimeRateAutoReverse", [](Ky3MovieTimer& t, bool on) { t.autoReverse = on; });
}

PyObject* getTimeRateAutoReverse(PyObject*, PyObject* args)
{
    // Flags are answered as the integers 1 and 0, the same form that the setter's "i" argument
    // takes, so a script can hand the value straight back.
    return answer(args, "getTimeRateAutoReverse",
                  [](const Ky3MovieTimer& t) { return PyLong_FromLong(t.autoReverse ? 1 : 0); });
}

PyObject* setTimeLoop(PyObject*, PyObject* args)
{
    return withFlag(args, "setTimeLoop", [](Ky3MovieTimer& t, bool on) { t.loop = on; });
}

PyObject* getTimeLoop(PyObject*, PyObject* args)
{
    return answer(args, "getTimeLoop", [](const Ky3MovieTimer& t) { return PyLong_FromLong(t.loop ? 1 : 0); });
}

PyObject* setTimePosition(PyObject*, PyObject* args)
{
    return withNumbers<1>(args, "setTimePosition",
                          [](Ky3MovieTimer& t, const double* n) { t.setTimePosition(n[0]); });
}

PyObject* getTimePosition(PyObject*, PyObject* args)
{
    return answer(args, "getTimePosition", [](const Ky3MovieTimer& t) { return PyFloat_FromDouble(t.position); });
}

PyObject* getTimeLength(PyObject*, PyObject* args)
{
    return answer(args, "getTimeLength", [](const Ky3MovieTimer& t) { return PyFloat_FromDouble(t.length); });
}

PyObject* setTimeLength(PyObject*, PyObject* args)
{
    return withNumbers<1>(args, "setTimeLength", [](Ky3MovieTimer& t, const double* n) { t.setTimeLength(n[0]); });
}

PyObject* advance(PyObject*, PyObject* args)
{
    return withNumbers<1>(args, "advance", [](Ky3MovieTimer& t, const double* n) { t.advance(n[0]); });
}

// Python reads such a table until its end row, so new rows must stand before KY3_PY_END_OF_TABLE.
// The strings are the names scripts call, and changing one breaks the scripts that use it.
PyMethodDef timerMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyMovieTimerClass),
    KY3_PY_METHOD_ROW("setTimeRate", &setTimeRate),
    KY3_PY_METHOD_ROW("getTimeRate", &getTimeRate),
    KY3_PY_METHOD_ROW("setTimeSelectionNoTimeChange", &setTimeSelectionNoTimeChange),
    KY3_PY_METHOD_ROW("setTimeSelection", &setTimeSelection),
    KY3_PY_METHOD_ROW("getTimeSelectionStart", &getTimeSelectionStart),
    KY3_PY_METHOD_ROW("getTimeSelectionEnd", &getTimeSelectionEnd),
    KY3_PY_METHOD_ROW("setTimeRateAutoReverse", &setTimeRateAutoReverse),
    KY3_PY_METHOD_ROW("getTimeRateAutoReverse", &getTimeRateAutoReverse),
    KY3_PY_METHOD_ROW("setTimeLoop", &setTimeLoop),
    KY3_PY_METHOD_ROW("getTimeLoop", &getTimeLoop),
    KY3_PY_METHOD_ROW("setTimePosition", &setTimePosition),
    KY3_PY_METHOD_ROW("getTimePosition", &getTimePosition),
    KY3_PY_METHOD_ROW("getTimeLength", &getTimeLength),
    KY3_PY_METHOD_ROW("setTimeLength", &setTimeLength),
    KY3_PY_METHOD_ROW("advance", &advance),
    KY3_PY_END_OF_TABLE,
};

} // namespace

Ky3PyMovieTimerClass::Ky3PyMovieTimerClass()
    : Ky3PyClassTail(timerMethods, noAttributes, "Ky3MovieTimer")
{
}

// Both pointers are cast unchecked, so they must point at Ky3MovieTimer records. The comparison
// has no tolerance: positions 1.0 and 1.001 differ, while two timers at 1.0 are equal even with
// different rates, lengths or selections.
bool Ky3PyMovieTimerClass::values_equal(const void* a, const void* b) const
{
    return static_cast<const Ky3MovieTimer*>(a)->position == static_cast<const Ky3MovieTimer*>(b)->position;
}
