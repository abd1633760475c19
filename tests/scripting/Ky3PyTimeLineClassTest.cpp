// "Ky3TimeLine" as scripts use it: tracks made on first use, keyframes added,
// read, moved and removed, the exactly-n argument forms, the track-name forms,
// disabled tracks, the dictionary and flat-list forms, and duplicate.
#include "Ky3PureTimeLine.h"
#include "Ky3PyTimeLineClass.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using scripttest::ScriptTest;

// Gives each test a new timeline held by the script global t. Scripts run later in the same test
// see that global and the imported module, so they need no set-up of their own.
class Ky3PyTimeLineClassTest : public ScriptTest {
protected:
    void SetUp() override { run("import orbisel\nt = orbisel.Ky3TimeLine()\n"); }
    // Answers the C++ timeline behind t, so a test can check state that scripts cannot see, such
    // as the number of tracks. It may be null, so tests assert on it before they read through it.
    Ky3PureTimeLine* timeLine() { return Ky3PyTimeLineClass::thisClass->native(scene.get("t")); }
};

TEST_F(Ky3PyTimeLineClassTest, TracksAreMadeOnFirstUseAndKeyframesGrowTheTotalTime)
{
    // The total starts at 60. A keyframe at 5 s fits and leaves it alone, while one at 75 s raises
    // it to 75. Shortening to 70 cuts the keyframe at 75 s, and shortening to 10 keeps the one at
    // 5 s.
    run("enabled = t.getTrackEnabled('x')\n"
        "a = t.addKeyFrame('x', 5.0, 1.0, 0)\n"
        "total1 = t.getTotalTime()\n"
        "b = t.addKeyFrame('x', 75.0, 2.0, 0)\n"
        "total2 = t.getTotalTime()\n"
        "t.setTotalTime(70)\n"
        "n = t.getNumberOfKeyFrames('x')\n"
        "t.setTotalTime(10.0)\n"
        "total3 = t.getTotalTime()\n");
    // A track that nobody has set up yet reports itself as enabled.
    EXPECT_EQ(scene.number("enabled"), 1.0);
    EXPECT_EQ(scene.number("a"), 0.0);
    EXPECT_EQ(scene.number("total1"), 60.0);
    // addKeyFrame answers the position of the new keyframe in its track, counted from 0, so the
    // second one gets 1.
    EXPECT_EQ(scene.number("b"), 1.0);
    EXPECT_EQ(scene.number("total2"), 75.0);
    EXPECT_EQ(scene.number("n"), 1.0) << "setTotalTime removes the keyframe at 75 s";
    EXPECT_EQ(scene.number("total3"), 10.0);
    ASSERT_NE(timeLine(), nullptr);
    // All calls above name 'x', so using the name again must find the same track and not add
    // another.
    EXPECT_EQ(timeLine()->tracks.size(), 1u);
}

TEST_F(Ky3PyTimeLineClassTest, KeyframesAreReadMovedAndRemoved)
{
    // The track starts as 0 s: 10, 1 s: 11, 2 s: 12. The last argument of addKeyFrame, when 1,
    // skips a value equal to the one before it, so 12 at 3 s is not stored. After position 0 is
    // set to 4 and moved to 1.5 s the order is 11, 4, 12, and removing position 2 leaves 11 and 4.
    run("for i in range(3):\n    t.addKeyFrame('x', float(i), 10.0 + i, 0)\n"
        "same = t.addKeyFrame('x', 3.0, 12.0, 1)\n"
        "p = t.timeToKeyFramePos('x', 1.5)\n"
        "p0 = t.timeToKeyFramePos('x', -1.0)\n"
        "pe = t.timeToKeyFramePos('empty', 1.0)\n"
        "v = t.getValueAtTime('x', 1.5)\n"
        "vbefore = t.getValueAtTime('x', -3.0)\n"
        "info = t.getInfoAtTime('x', 1.5)\n"
        "at = t.getInfoAtKeyFramePos('x', 2)\n"
        "outside = t.getValueAtKeyFramePos('x', 3)\n"
        "outsideInfo = t.getInfoAtKeyFramePos('x', -1)\n"
        "setTo = t.setValueAtKeyFramePos('x', 0, 4)\n"
        "v0 = t.getValueAtKeyFramePos('x', 0)\n"
        "moved = t.moveKeyFrame('x', 0, 1.5)\n"
        "badMove = t.moveKeyFrame('x', 7, 1.0)\n"
        "t.removeKeyFrameAtPos('x', 9)\n"
        "t.removeKeyFrameAtPos('x', 2)\n"
        "n = t.getNumberOfKeyFrames('x')\n"
        "last = t.getLastKeyFrameForAllTracksInTimeRange(0.0, 1.7)\n"
        "none = t.getLastKeyFrameForAllTracksInTimeRange(2.0, 1.0)\n");
    EXPECT_EQ(scene.number("same"), -1.0) << "the same value is skipped";
    // A time between two keyframes gives the position of the earlier one: 1.5 lies between 1 s and
    // 2 s, hence 1.
    EXPECT_EQ(scene.number("p"), 1.0);
    // A time before the first keyframe still gives position 0; -1 is kept for a track without
    // keyframes.
    EXPECT_EQ(scene.number("p0"), 0.0);
    EXPECT_EQ(scene.number("pe"), -1.0);
    // Values hold until the next keyframe and are not interpolated, so 1.5 s gives 11 and not
    // 11.5.
    EXPECT_EQ(scene.number("v"), 11.0);
    // Before the first keyframe the first value applies.
    EXPECT_EQ(scene.number("vbefore"), 10.0);
    // The base time is that of the keyframe in force, 1.0, not the 1.5 asked for. The range 0 to
    // 1.7 ends on the moved keyframe at 1.5 s with value 4, and a range whose end lies before its
    // start gives an empty dictionary.
    run("assert info == {'VALUE': 11.0, 'KEYFRAME_BASETIME': 1.0, 'KEYFRAME_BASEVALUE': 11.0}, info\n"
        "assert at == {'VALUE': 12.0, 'TIME': 2.0}, at\n"
        "assert last == {'x': 4.0}, last\n"
        "assert none == {}, none\n");
    // Valid positions here are 0 to 2. Unlike a Python index, -1 does not count from the end but
    // is out of range like 3.
    EXPECT_TRUE(scene.isNone("outside"));
    EXPECT_TRUE(scene.isNone("outsideInfo"));
    EXPECT_EQ(scene.number("setTo"), 4.0);
    EXPECT_EQ(scene.number("v0"), 4.0);
    EXPECT_EQ(scene.number("moved"), 1.0) << "the keyframe at 0 s moves behind the one at 1 s";
    EXPECT_EQ(scene.number("badMove"), -1.0);
    // Removing position 9 did nothing, so just one of the three keyframes is gone.
    EXPECT_EQ(scene.number("n"), 2.0);
}

TEST_F(Ky3PyTimeLineClassTest, DisabledTracksAreReadOnlyByValueAtTime)
{
    // Switching a track off keeps its keyframes. Adding is refused with -1, and reading by time
    // still gives the stored 5, while getInfoAtTime answers zeros and reading by position answers
    // None.
    run("t.addKeyFrame('x', 1.0, 5.0, 0)\n"
        "t.setTrackEnabled('x', 0)\n"
        "enabled = t.getTrackEnabled('x')\n"
        "refused = t.addKeyFrame('x', 2.0, 6.0, 0)\n"
        "v = t.getValueAtTime('x', 3.0)\n"
        "info = t.getInfoAtTime('x', 3.0)\n"
        "byPos = t.getValueAtKeyFramePos('x', 0)\n"
        "stillDisabled = t.getTrackEnabled('x')\n"
        "empty = t.getValueAtTime('y', 3.0)\n");
    EXPECT_EQ(scene.number("enabled"), 0.0);
    EXPECT_EQ(scene.number("refused"), -1.0);
    EXPECT_EQ(scene.number("v"), 5.0);
    run("assert info == {'VALUE': 0.0, 'KEYFRAME_BASETIME': 0.0, 'KEYFRAME_BASEVALUE': 0.0}, info\n");
    EXPECT_TRUE(scene.isNone("byPos"));
    EXPECT_EQ(scene.number("stillDisabled"), 0.0);
    // A track without keyframes reads as 0 at a given time, not as None.
    EXPECT_EQ(scene.number("empty"), 0.0);
}

TEST_F(Ky3PyTimeLineClassTest, WrongArgumentsDoNothingAndAnswerNone)
{
    // The last two calls go through the class, to pass an object of another class as self and then
    // no self at all. Both must answer None like the other bad calls and not raise.
    const char* calls[] = {
        "t.addKeyFrame('x', 1.0, 2.0)",          // four items, not five
        "t.addKeyFrame('', 1.0, 2.0, 0)",        // empty name
        "t.addKeyFrame(3, 1.0, 2.0, 0)",         // not a name
        "t.addKeyFrame('x', 'soon', 2.0, 0)",    // a time that does not convert
        "t.addKeyFrame('x', 1.0, None, 0)",      // a value that does not convert
        "t.getValueAtTime('x', 1.0, 2.0)",
        "t.setTrackEnabled('x', 'no')",
        "t.timeToKeyFramePos('x', [])",
        "t.getNumberOfKeyFrames(3)",
        "t.setTotalTime('long')",
        "t.timeLineToDict([])",
        "t.duplicate(1)",
        "orbisel.Ky3TimeLine.getTotalTime(orbisel.Ky3Vector())",
        "orbisel.Ky3TimeLine.getTotalTime()",
    };
    for (const char* call : calls) {
        run(std::string("r = ") + call + "\n");
        EXPECT_TRUE(scene.isNone("r")) << call;
    }
    ASSERT_NE(timeLine(), nullptr);
    // Most of these calls name 'x' or another track, so arguments have to be checked before a
    // track is made; otherwise a failed call would leave an empty track behind.
    EXPECT_TRUE(timeLine()->tracks.empty()) << "no call made a track";
    // The refused setTotalTime('long') must leave the starting total in place.
    EXPECT_EQ(timeLine()->totalTime, 60.0);
}

TEST_F(Ky3PyTimeLineClassTest, TrackNameFormsTakeTextAndBytes)
{
    // The doubled backslashes leave the escapes for Python to resolve. A real zero byte in the C++
    // literal would end the script text at that point.
    run("t.addKeyFrame('\\u00e9t\\u00e9', 1.0, 2.0, 0)\n"
        "t.addKeyFrame(b'raw', 1.0, 2.0, 0)\n"
        "n = t.getNumberOfKeyFrames('\\u00e9t\\u00e9')\n"
        "nRaw = t.getNumberOfKeyFrames(b'raw')\n"
        "zero = t.getNumberOfKeyFrames(b'r\\0aw')\n"
        "emptyName = t.getTrackEnabled('')\n"
        "t.clearKeyFrames(b'raw')\n"
        "cleared = t.getNumberOfKeyFrames('raw')\n");
    EXPECT_EQ(scene.number("n"), 1.0);
    EXPECT_EQ(scene.number("nRaw"), 1.0);
    EXPECT_TRUE(scene.isNone("zero")) << "8-bit text holds no zero byte";
    // addKeyFrame refuses an empty name, but getTrackEnabled accepts one, so the two name checks
    // must not be merged.
    EXPECT_EQ(scene.number("emptyName"), 1.0) << "an empty name is a track of its own here";
    EXPECT_EQ(scene.number("cleared"), 0.0);
}

TEST_F(Ky3PyTimeLineClassTest, DictionaryAndFlatListForms)
{
    // Track b is made first to show that the output does not follow the order of creation, and it
    // is disabled to show that its keyframes are still exported. The key 'stale' shows that
    // timeLineToDict empties the dictionary it is given.
    run("t.addKeyFrame('b', 2.0, 20.0, 0)\n"
        "t.addKeyFrame('a', 1.0, 10.0, 0)\n"
        "t.addKeyFrame('a', 3.0, 30.0, 0)\n"
        "t.setTrackEnabled('b', 0)\n"
        "d = {'stale': 1}\n"
        "t.timeLineToDict(d)\n"
        "r = {}\n"
        "t.timeLineToDictRange(r, 1.0, 2.0, 'a')\n"
        "missing = {}\n"
        "t.timeLineToDictRange(missing, 0.0, 5.0, 'zz')\n"
        "flat = t.timeLineToFlatListRange(0.0, 2.0, None)\n"
        "flatA = t.timeLineToFlatListRange(0.0, 5.0, ['a', 'zz'])\n"
        "flatNone = t.timeLineToFlatListRange(0.0, 5.0, ['zz'])\n"
        "u = orbisel.Ky3TimeLine()\n"
        "u.dictToTimeLine(d)\n"
        "back = {}\n"
        "u.timeLineToDict(back)\n");
    // In the range form the total is the length of the range, 2 - 1 = 1, while keyframe times stay
    // unshifted. Both ends count: the range 0 to 2 includes b at 2 s. The flat list holds time,
    // name and value in turn, ordered by time across tracks. Unknown names are left out, and with
    // none found the dictionary has no 'TRACKS' key.
    run("assert d == {'TOTAL_TIME': 60.0, 'TRACKS': ["
        "{'NAME': 'a', 'ENABLED': 1, 'KEYFRAMES': [{'TIME': 1.0, 'VALUE': 10.0}, {'TIME': 3.0, 'VALUE': 30.0}]},"
        "{'NAME': 'b', 'ENABLED': 0, 'KEYFRAMES': [{'TIME': 2.0, 'VALUE': 20.0}]}]}, d\n"
        "assert r == {'TOTAL_TIME': 1.0, 'TRACKS': ["
        "{'NAME': 'a', 'ENABLED': 1, 'KEYFRAMES': [{'TIME': 1.0, 'VALUE': 10.0}]}]}, r\n"
        "assert missing == {'TOTAL_TIME': 5.0}, missing\n"
        "assert flat == [1.0, 'a', 10.0, 2.0, 'b', 20.0], flat\n"
        "assert flatA == [1.0, 'a', 10.0, 3.0, 'a', 30.0], flatA\n"
        "assert flatNone == [], flatNone\n"
        "assert back == d, back\n");
}

TEST_F(Ky3PyTimeLineClassTest, DuplicateCopiesIntoANewTimeline)
{
    // The original is cleared after the copy is made, so a copy that shared its tracks would lose
    // the keyframe. The subclass part checks that duplicate makes an object of the caller's own
    // class.
    run("t.addKeyFrame('x', 1.0, 2.0, 0)\n"
        "t.setTotalTime(30)\n"
        "c = t.duplicate()\n"
        "t.clearAllTracks()\n"
        "n = c.getNumberOfKeyFrames('x')\n"
        "total = c.getTotalTime()\n"
        "different = c != t\n"
        "class Sub(orbisel.Ky3TimeLine):\n    pass\n"
        "s = Sub()\n"
        "sc = s.duplicate()\n"
        "subclassed = type(sc) is Sub\n");
    EXPECT_EQ(scene.number("n"), 1.0);
    EXPECT_EQ(scene.number("total"), 30.0);
    EXPECT_EQ(scene.number("different"), 1.0);
    // Python has a single True object, so comparing pointers is enough.
    EXPECT_EQ(scene.get("subclassed"), Py_True);
}

TEST_F(Ky3PyTimeLineClassTest, TextFormsAndAttributes)
{
    // Calling __new__ alone skips __init__ and leaves a wrapper without a timeline, whose text
    // ends in a question mark. Setting an unknown attribute raises nothing, but the value is not
    // kept and reads back as None.
    run("s = str(t)\naddress = '%x' % id(t)\nr = repr(t)\nt.anything = 3\na = t.anything\n"
        "dead = orbisel.Ky3TimeLine.__new__(orbisel.Ky3TimeLine)\nds = str(dead)\n");
    EXPECT_EQ(scene.text("s"), "Ky3TimeLine instance (0x" + scene.text("address") + "):\n\ttotalTime = 60\n");
    EXPECT_EQ(scene.text("r"), "<Ky3TimeLine>");
    EXPECT_TRUE(scene.isNone("a"));
    EXPECT_NE(scene.text("ds").find(") = ?"), std::string::npos) << scene.text("ds");
}

} // namespace
