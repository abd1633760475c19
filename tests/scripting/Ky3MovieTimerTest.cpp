/*
 * Checks a movie clock first as a native record and then through its script class. The native
 * tests fill the record's fields or call its setters, advance it by an elapsed time and compare
 * position and rate. The script test takes similar steps in Python, reads the results from the
 * scene's variables and finally looks at the record behind the instance. A selection's bounds are
 * fractions of the length while the position is a time, so the length has to be set before a
 * selection can place the position as expected.
 */
#include "Ky3MovieTimer.h"
#include "Ky3PyMovieTimerClass.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using scripttest::ScriptTest;

// The fields are written directly instead of through the setters, so no value is clamped or
// refused on the way. The selection keeps its defaults until the case loop sets it.
Ky3MovieTimer timer(double length, double rate, double position, bool loop, bool autoReverse)
{
    Ky3MovieTimer t;
    t.length = length;
    t.rate = rate;
    t.position = position;
    t.loop = loop;
    t.autoReverse = autoReverse;
    return t;
}

TEST(Ky3MovieTimer, AdvanceStopsLoopsOrBouncesInsideTheSelection)
{
    // The selection and the elapsed time are inputs. The last two fields are the position and rate
    // expected after one advance.
    struct Case {
        const char* what;
        Ky3MovieTimer start;
        double selectionStart, selectionEnd, elapsed;
        double position, rate;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Looping 9.5 + 1 = 10.5 over a length of 10 gives 0.5, but landing exactly on 10 stays there.
    // Bouncing folds the path: 5 + 21 = 26 turns at 10 and at 0 and ends at 6 with the rate
    // positive again, while 5 + 31 turns three times and ends at 4, running backwards. In the
    // selection from 2 to 6, 5 + 2.5 = 7.5 wraps to 3.5. In the last case rate times elapsed
    // overflows to infinity, and the step is dropped.
    const Case cases[] = {
        {"a new timer does not run", Ky3MovieTimer(), 0, 1, 1.0, 0, 0},
        {"no length", timer(0, 1, 0, false, false), 0, 1, 1.0, 0, 1},
        {"stops at the end", timer(10, 1, 9.5, false, false), 0, 1, 1.0, 10, 1},
        {"stops at the start backwards", timer(10, -2, 1, false, false), 0, 1, 1.0, 0, -2},
        {"loops", timer(10, 1, 9.5, true, false), 0, 1, 1.0, 0.5, 1},
        {"loops onto the end", timer(10, 1, 9, true, false), 0, 1, 1.0, 10, 1},
        {"loops backwards", timer(10, -1, 0.5, true, false), 0, 1, 1.0, 9.5, -1},
        {"loops many times", timer(10, 1, 0, true, false), 0, 1, 1234.5, 4.5, 1},
        {"loops very many times", timer(10, 1, 0, true, false), 0, 1, 1e9 + 2.5, 2.5, 1},
        {"loops many times onto the end", timer(10, 1, 0, true, false), 0, 1, 1e9, 10, 1},
        {"loops very many times backwards", timer(10, -1, 5, true, false), 0, 1, 1e9 + 2.5, 2.5, -1},
        {"bounces at the end", timer(10, 1, 9.5, false, true), 0, 1, 1.0, 9.5, -1},
        {"bounces at the start", timer(10, -1, 0.5, false, true), 0, 1, 1.0, 0.5, 1},
        {"auto-reverse wins over loop", timer(10, 1, 9.5, true, true), 0, 1, 1.0, 9.5, -1},
        {"bounces twice", timer(10, 1, 5, false, true), 0, 1, 21.0, 6, 1},
        {"bounces three times", timer(10, 1, 5, false, true), 0, 1, 31.0, 4, -1},
        {"bounces very many times", timer(10, 1, 0, false, true), 0, 1, 1e9 + 3, 3, 1},
        {"bounces very many times, odd", timer(10, 1, 0, false, true), 0, 1, 1e9 + 10 + 3, 7, -1},
        {"an end is inside", timer(10, 1, 9, false, true), 0, 1, 1.0, 10, 1},
        {"inside a selection", timer(10, 1, 5, true, false), 0.2, 0.6, 2.5, 3.5, 1},
        {"an empty selection holds the position", timer(10, 1, 7, true, false), 0.2, 0.2, 1.0, 2, 1},
        {"ignores an infinite step", timer(10, 1, 5, true, false), 0, 1, inf, 5, 1},
        {"ignores a NaN step", timer(10, 1, 5, false, true), 0, 1, nan, 5, 1},
        {"ignores an overflowing step", timer(10, 1e300, 5, true, false), 0, 1, 1e300, 5, 1e300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ky3MovieTimer t = c.start;
        t.selectionStart = c.selectionStart;
        t.selectionEnd = c.selectionEnd;
        t.advance(c.elapsed);
        // Doubles near 1e9 lie about 1e-7 apart, so the cases with very long steps need a
        // tolerance. The rate only changes its sign and can be compared exactly.
        EXPECT_NEAR(t.position, c.position, 1e-6);
        EXPECT_EQ(t.rate, c.rate);
    }
}

TEST(Ky3MovieTimer, SelectionsAndSettersKeepTheRecordSound)
{
    Ky3MovieTimer t;
    t.setTimeLength(10);
    // An end before the start pulls the start down to it, so both become 0.3 and the position goes
    // to 0.3 * 10 = 3.
    t.setTimeSelection(0.5, 0.3, false);
    EXPECT_EQ(t.selectionStart, 0.3);
    EXPECT_EQ(t.selectionEnd, 0.3);
    EXPECT_EQ(t.position, 3.0);
    // Changing only the end moves the position to the new end.
    t.setTimeSelection(0.3, 0.8, false);
    EXPECT_EQ(t.position, 8.0);
    // The same selection leaves the position.
    t.setTimePosition(5);
    t.setTimeSelection(0.3, 0.8, false);
    EXPECT_EQ(t.position, 5.0);
    // The bounds are clamped to 0 and 1. Both differ from the selection before, and the position
    // goes to the new start.
    t.setTimeSelection(-1, 2, false);
    EXPECT_EQ(t.selectionStart, 0.0);
    EXPECT_EQ(t.selectionEnd, 1.0);
    EXPECT_EQ(t.position, 0.0);
    // The variant that keeps the time never moves the position; the next
    // advance pulls it back inside.
    t.setTimePosition(9);
    t.setTimeSelection(0.1, 0.5, true);
    EXPECT_EQ(t.position, 9.0);
    t.setTimeRate(1);
    // The time would reach 9.5, beyond the selection's end at 0.5 * 10. Without loop or
    // auto-reverse it stops there.
    t.advance(0.5);
    EXPECT_EQ(t.position, 5.0);

    // The position is clamped to the whole length and not to the selection, which still ends at 5
    // here.
    t.setTimePosition(-3);
    EXPECT_EQ(t.position, 0.0);
    t.setTimePosition(11);
    EXPECT_EQ(t.position, 10.0);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A value that is not finite makes a setter change nothing. One bad bound refuses the whole
    // selection, so the 0.2 below is not taken and the start stays at 0.1.
    t.setTimePosition(nan);
    t.setTimeRate(inf);
    t.setTimeLength(nan);
    t.setTimeSelection(nan, 0.5, false);
    t.setTimeSelection(0.2, -inf, false);
    EXPECT_EQ(t.position, 10.0);
    EXPECT_EQ(t.rate, 1.0);
    EXPECT_EQ(t.length, 10.0);
    EXPECT_EQ(t.selectionStart, 0.1);
    EXPECT_EQ(t.selectionEnd, 0.5);
    // The length changes without moving the position.
    t.setTimeLength(4);
    EXPECT_EQ(t.position, 10.0);
}

class Ky3PyMovieTimerClassTest : public ScriptTest {};

TEST_F(Ky3PyMovieTimerClassTest, ScriptsRunTheClock)
{
    // The first advance finds a new timer with no length and no rate. After the setters, 9.5 + 1
    // bounces back to 9.5 with the rate at -1. The selection from 0.2 then moves the position to
    // 2, and the variant without a time change leaves it there.
    run("t = Ky3MovieTimer()\n"
        "new = (t.getTimePosition(), t.getTimeRate(), t.getTimeLength(), t.getTimeSelectionStart(),\n"
        "       t.getTimeSelectionEnd(), t.getTimeLoop(), t.getTimeRateAutoReverse())\n"
        "t.advance(1.0)\n"
        "t.setTimeLength(10)\n"
        "t.setTimeRate(1)\n"
        "t.setTimePosition(9.5)\n"
        "t.setTimeRateAutoReverse(2)\n"
        "t.advance(1)\n"
        "bounced = (t.getTimePosition(), t.getTimeRate(), t.getTimeRateAutoReverse())\n"
        "t.setTimeRateAutoReverse(0)\n"
        "t.setTimeLoop(1)\n"
        "t.setTimeSelection(0.2, 0.6)\n"
        "moved = t.getTimePosition()\n"
        "t.setTimeSelectionNoTimeChange(0, 1)\n"
        "kept = t.getTimePosition()\n"
        "ignored = (t.setTimeRate('fast'), t.advance(), t.setTimeLoop(1.5), t.whatever)\n"
        "t.whatever = 3\n"
        "u = Ky3MovieTimer()\n"
        "u.setTimeLength(10)\n"
        "u.setTimePosition(2)\n"
        "equal = (t == u, t != u, t == t, Ky3MovieTimer(1) == Ky3MovieTimer(1))\n"
        "text = str(t)\n"
        "address = '%x' % id(t)\n"
        "representation = repr(t)\n");
    PyObject* fresh = scene.get("new");
    // The order is that of the tuple in the script, and the single 1 is the selection's end: a new
    // timer selects its whole length.
    const double newValues[] = {0, 0, 0, 0, 1, 0, 0};
    for (Py_ssize_t i = 0; i < 7; ++i)
        EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(fresh, i)), newValues[i]) << i;
    PyObject* bounced = scene.get("bounced");
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(bounced, 0)), 9.5);
    EXPECT_EQ(PyFloat_AsDouble(PyTuple_GET_ITEM(bounced, 1)), -1.0);
    // The script passed 2, but the flag reads back as 1.
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(bounced, 2)), 1);
    EXPECT_EQ(scene.number("moved"), 2.0);
    EXPECT_EQ(scene.number("kept"), 2.0);
    PyObject* ignored = scene.get("ignored");
    // A wrong type, a missing argument, a fraction for a flag and an unknown attribute all give
    // None instead of raising an exception.
    for (Py_ssize_t i = 0; i < 4; ++i)
        EXPECT_EQ(PyTuple_GET_ITEM(ignored, i), Py_None) << i;
    PyObject* equal = scene.get("equal");
    // t and u differ in rate and loop but share the length 10, the position 2 and the full
    // selection, and they compare as equal.
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(equal, 0)), 1);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(equal, 1)), 0);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(equal, 2)), 1);
    EXPECT_EQ(PyLong_AsLong(PyTuple_GET_ITEM(equal, 3)), 0);
    // str ends with a line break and carries the id in lower-case hexadecimal; repr has neither.
    EXPECT_EQ(scene.text("text"), "Ky3MovieTimer instance (0x" + scene.text("address") + ")\n");
    EXPECT_EQ(scene.text("representation"), "<Ky3MovieTimer>");
    const Ky3MovieTimer* record = Ky3PyMovieTimerClass::thisClass->native(scene.get("t"));
    ASSERT_NE(record, nullptr);
    // Turning auto-reverse off did not turn the rate back, and the refused 'fast' did not replace
    // it. The loop flag likewise outlived the refused 1.5.
    EXPECT_EQ(record->rate, -1.0);
    EXPECT_TRUE(record->loop);
}

} // namespace
