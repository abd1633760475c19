/*
 * Builds timelines in memory and checks how their named tracks store, find, move and cut
 * keyframes, and how they convert to Python dictionaries, flat lists and a binary stream. Lookups
 * follow one rule: the keyframe in effect is the last one at or before the given time, or the
 * first one when the time lies before them all. Tests that touch Python objects take the lock
 * first and give back the references they own. Malformed dictionaries are absorbed without an
 * exception, while impossible counts in a stream throw a PexaError.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "Ky3PurePythonRuntime.h"
#include "Ky3PureTimeLine.h"
#include "PexaError.h"
#include "PexaMemStream.h"

namespace {

const PexaUniString X("X");

// Lists the times in stored order without sorting, so the tests can check the order itself.
// Indexing creates a missing track, so calling this changes the track count for an unknown name.
std::vector<double> times(Ky3PureTimeLine& tl, const PexaUniString& name)
{
    std::vector<double> out;
    for (const Ky3PureTimeLineKeyframe& k : tl.tracks[name].keyframes)
        out.push_back(k.time);
    return out;
}

// Runs a script expression with the given globals and returns its value.
PyObject* eval(const char* expression, PyObject* globals = nullptr)
{
    // The caller must hold the Python lock. One dictionary serves as globals and locals, and it is
    // released here only if it was made here. The result is a new reference, or null after the
    // error has been printed, which also clears it.
    PyObject* g = globals != nullptr ? globals : PyDict_New();
    PyObject* result = PyRun_String(expression, Py_eval_input, g, g);
    if (globals == nullptr)
        Py_DECREF(g);
    if (result == nullptr)
        PyErr_Print();
    return result;
}

// The text is copied into a std::string before the release because the UTF-8 buffer belongs to the
// Python string. Dictionaries print in insertion order, so comparing this text also fixes the
// order of the keys.
std::string repr(PyObject* object)
{
    PyObject* r = PyObject_Repr(object);
    std::string text = PyUnicode_AsUTF8(r);
    Py_DECREF(r);
    return text;
}

}  // namespace

TEST(Ky3PureTimeLine, TotalTimeGrowsWithKeyframesAndCutsThemWhenSet)
{
    Ky3PureTimeLine tl;
    EXPECT_EQ(tl.totalTime, 60.0);
    // Time 75 lies past the default length of 60, so adding the keyframe stretches the timeline to
    // exactly 75. The keyframe then sits right on the end, and setting the total time to the value
    // it already has still removes it.
    EXPECT_EQ(tl.addKeyFrame(X, 75, 1, false), 0);
    EXPECT_EQ(tl.totalTime, 75.0);
    tl.setTotalTime(75);
    EXPECT_EQ(tl.getNKeyframes(X), 0);  // keyframes at or after the total time go
}

TEST(Ky3PureTimeLine, AddKeyFrameRules)
{
    struct Case {
        const char* what;
        double time;
        double value;
        // When set, a value equal to that of the keyframe in effect is not stored. At time 2 that
        // keyframe is (1, 5): value 5 is skipped, while value 6 is inserted at index 1. An exact
        // time match is replaced in either case.
        bool skipUnchanged;
        // The index where the keyframe ended up, or -1 when nothing was stored.
        int expectedIndex;
        std::vector<double> expectedTimes;
    };
    // The track holds (1, 5) and (3, 7) before each case.
    const Case cases[] = {
        {"same value later, skipped", 2, 5, true, -1, {1, 3}},
        {"same value later, not skipped", 2, 5, false, 1, {1, 2, 3}},
        {"other value later", 2, 6, true, 1, {1, 2, 3}},
        {"exact time replaces even when unchanged", 1, 5, true, 0, {1, 3}},
        {"exact time replaces", 3, 9, false, 1, {1, 3}},
        {"before the first", 0.5, 4, true, 0, {0.5, 1, 3}},
        {"after the last", 4, 8, true, 2, {1, 3, 4}},
        {"negative time is stored at 0", -2, 1, false, 0, {0, 1, 3}},
        {"not a number is refused", std::nan(""), 1, false, -1, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a new timeline, so a keyframe stored by one case cannot shift the
        // indexes of the next.
        Ky3PureTimeLine tl;
        tl.addKeyFrame(X, 1, 5, false);
        tl.addKeyFrame(X, 3, 7, false);
        EXPECT_EQ(tl.addKeyFrame(X, c.time, c.value, c.skipUnchanged), c.expectedIndex);
        EXPECT_EQ(times(tl, X), c.expectedTimes);
    }
    Ky3PureTimeLine tl;
    tl.addKeyFrame(X, 1, 5, false);
    // The same time again replaces the value and leaves a single keyframe, so times within a track
    // filled this way stay distinct.
    tl.addKeyFrame(X, 1, 6, false);
    EXPECT_EQ(tl.tracks[X].keyframes[0].value, 6.0);
    // A disabled track refuses new keyframes with -1, although it keeps those it has.
    tl.setTrackEnabled(X, false);
    EXPECT_EQ(tl.addKeyFrame(X, 2, 1, false), -1);
}

TEST(Ky3PureTimeLine, QueriesCreateEnabledTracks)
{
    Ky3PureTimeLine tl;
    // Asking about an unknown name adds that track, enabled and empty. Callers that only want to
    // look must expect the number of tracks to grow.
    EXPECT_TRUE(tl.isTrackEnabled(PexaUniString("never used")));
    EXPECT_EQ(tl.tracks.count(PexaUniString("never used")), 1u);
    EXPECT_EQ(tl.findNearestKeyFrame(PexaUniString("also new"), 3), nullptr);
    EXPECT_EQ(tl.findNearestKeyFramePos(PexaUniString("also new"), 3), -1);
    // Two names were used in three queries, so the second lookup of "also new" found the track
    // made by the first.
    EXPECT_EQ(tl.tracks.size(), 2u);
}

TEST(Ky3PureTimeLine, NearestKeyFrameMatchesALinearSearch)
{
    // The fixed seed gives the same sequence on every run with the same library, so a failure can
    // be repeated.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> when(0, 50);
    for (int round = 0; round < 20; ++round) {
        Ky3PureTimeLine tl;
        // The track sizes run from 1 to 58, which takes in the single keyframe as well as odd and
        // even counts.
        const int n = 1 + round * 3;
        for (int i = 0; i < n; ++i)
            tl.addKeyFrame(X, when(random), i, false);
        const std::vector<Ky3PureTimeLineKeyframe>& keys = tl.tracks[X].keyframes;
        for (int probe = 0; probe < 200; ++probe) {
            // Scaling and shifting turns the range 0 to 50 into -5 to 55, so some probes can fall
            // before the first keyframe and some after the last.
            const double t = when(random) * 1.2 - 5;
            // Starting at 0 gives the expected answer for a time before all keyframes. In a sorted
            // track the last index that passes the test is the one in effect.
            std::size_t expected = 0;
            for (std::size_t i = 0; i < keys.size(); ++i)
                if (keys[i].time <= t)
                    expected = i;
            ASSERT_EQ(tl.findNearestKeyFramePos(X, t), static_cast<int>(expected)) << "t=" << t;
        }
        // Exactly on every keyframe.
        for (std::size_t i = 0; i < keys.size(); ++i)
            ASSERT_EQ(tl.findNearestKeyFramePos(X, keys[i].time), static_cast<int>(i));
    }
}

TEST(Ky3PureTimeLine, GetInfoAtTime)
{
    Ky3PureTimeLine tl;
    tl.addKeyFrame(X, 2, 20, false);
    tl.addKeyFrame(X, 4, 40, false);
    struct Case {
        double time;
        double keyTime;
        double value;
    };
    // Values are held and not interpolated: at 3.9 the answer is still 20, and it changes to 40
    // exactly at 4. Times before 2 take the first keyframe.
    for (const Case& c : {Case{1, 2, 20}, Case{-3, 2, 20}, Case{2, 2, 20}, Case{3.9, 2, 20}, Case{4, 4, 40},
                          Case{100, 4, 40}}) {
        // The value -1 occurs in no keyframe, so an output that was never written shows up.
        double value = -1, keyTime = -1, keyValue = -1;
        EXPECT_TRUE(tl.getInfoAtTime(X, c.time, value, keyTime, keyValue));
        EXPECT_EQ(value, c.value) << c.time;
        EXPECT_EQ(keyValue, c.value) << c.time;
        EXPECT_EQ(keyTime, c.keyTime) << c.time;
    }
    // An enabled empty track leaves the value alone; a disabled one answers false.
    double value = -1, keyTime = -1, keyValue = -1;
    // The answer is true although there is no keyframe. The caller's value survives, while the
    // keyframe's time and value are set to 0. This lets callers pass in a default.
    EXPECT_TRUE(tl.getInfoAtTime(PexaUniString("empty"), 1, value, keyTime, keyValue));
    EXPECT_EQ(value, -1.0);
    EXPECT_EQ(keyTime, 0.0);
    EXPECT_EQ(keyValue, 0.0);
    tl.setTrackEnabled(X, false);
    value = keyTime = keyValue = -1;
    // For a disabled track the outputs keep what the caller had put in them.
    EXPECT_FALSE(tl.getInfoAtTime(X, 3, value, keyTime, keyValue));
    EXPECT_EQ(keyTime, -1.0);
}

TEST(Ky3PureTimeLine, PositionsAndRanges)
{
    Ky3PureTimeLine tl;
    for (double t : {0.0, 5.0, 10.0})
        tl.addKeyFrame(X, t, t * 10, false);

    double time = -1, value = -1;
    EXPECT_TRUE(tl.getInfoAtPos(X, 1, time, value));
    EXPECT_EQ(time, 5.0);
    EXPECT_EQ(value, 50.0);
    time = value = -1;
    EXPECT_TRUE(tl.getInfoAtPos(X, 7, time, value));  // invalid index: outputs unchanged
    EXPECT_EQ(time, -1.0);

    // The keyframe in effect at the end of the range is taken, and it counts only if it is not
    // earlier than the start. At 6 that is the one at 5, which lies inside 4 to 6.
    ASSERT_NE(tl.getLastKeyFrameInTimeRange(X, 4, 6), nullptr);
    EXPECT_EQ(tl.getLastKeyFrameInTimeRange(X, 4, 6)->time, 5.0);
    EXPECT_EQ(tl.getLastKeyFrameInTimeRange(X, 6, 9), nullptr);   // 5 is in effect, before the range
    EXPECT_EQ(tl.getLastKeyFrameInTimeRange(X, 6, 4), nullptr);   // from > to

    // The keyframe at 0 is taken out and put back at 7, between 5 and 10, so its index changes
    // from 0 to 1. Its value 0 goes with it. Callers must go on with the returned index.
    EXPECT_EQ(tl.moveKeyFrameToTime(X, 0, 7), 1);
    EXPECT_EQ(times(tl, X), (std::vector<double>{5, 7, 10}));
    EXPECT_EQ(tl.tracks[X].keyframes[1].value, 0.0);
    // With three keyframes, index 3 is one past the end and is refused.
    EXPECT_EQ(tl.moveKeyFrameToTime(X, 3, 1), -1);

    tl.clearKeyFramesInTimeRange(X, 8, 2);  // from > to: nothing
    EXPECT_EQ(tl.getNKeyframes(X), 3);

    Ky3PureTimeLine clear;
    for (double t : {0.0, 5.0, 10.0})
        clear.addKeyFrame(X, t, 1, false);
    // At time 3 the keyframe at 0 is still in effect, so the cut begins with it and takes 5 as
    // well. Only 10 is left.
    clear.clearKeyFramesInTimeRange(X, 3, 7);  // the keyframe in effect at 3 goes too
    EXPECT_EQ(times(clear, X), std::vector<double>{10});
}

TEST(Ky3PureTimeLine, DictionaryFormRoundTrip)
{
    Ky3PurePythonLock python;
    Ky3PureTimeLine tl;
    tl.addKeyFrame(PexaUniString("pos"), 1, 2, false);
    tl.addKeyFrame(PexaUniString("pos"), 3, 4, false);
    tl.addKeyFrame(PexaUniString("alpha"), 0.5, 1, false);
    tl.setTrackEnabled(PexaUniString("alpha"), false);

    PyObject* dict = PyDict_New();
    // The conversion must empty the dictionary it is given, or this entry would appear in the
    // expected text.
    PyDict_SetItemString(dict, "stale", Py_None);
    tl.convertToDict(dict);
    // Tracks come out in name order, so "alpha" stands before "pos" although it was added later.
    // The enabled flag is written as 0 or 1, and a disabled track keeps its keyframes.
    EXPECT_EQ(repr(dict),
              "{'TOTAL_TIME': 60.0, 'TRACKS': [{'NAME': 'alpha', 'ENABLED': 0, 'KEYFRAMES': "
              "[{'TIME': 0.5, 'VALUE': 1.0}]}, {'NAME': 'pos', 'ENABLED': 1, 'KEYFRAMES': "
              "[{'TIME': 1.0, 'VALUE': 2.0}, {'TIME': 3.0, 'VALUE': 4.0}]}]}");

    Ky3PureTimeLine back;
    back.initWithDict(dict);
    EXPECT_EQ(back.totalTime, 60.0);
    EXPECT_EQ(back.tracks.size(), 2u);
    EXPECT_FALSE(back.tracks[PexaUniString("alpha")].enabled);
    EXPECT_EQ(times(back, PexaUniString("pos")), (std::vector<double>{1, 3}));
    Py_DECREF(dict);
}

TEST(Ky3PureTimeLine, RangeDictionaryListsOnlyTheKeyframesInside)
{
    Ky3PurePythonLock python;
    Ky3PureTimeLine tl;
    for (double t : {0.0, 5.0, 10.0})
        tl.addKeyFrame(X, t, t, false);
    PyObject* dict = PyDict_New();
    // The total time becomes the length of the range, 6 - 4 = 2, while the keyframe keeps its
    // original time 5. A null name selects all tracks.
    tl.convertToDict(dict, 4, 6, nullptr);
    EXPECT_EQ(repr(dict),
              "{'TOTAL_TIME': 2.0, 'TRACKS': [{'NAME': 'X', 'ENABLED': 1, 'KEYFRAMES': "
              "[{'TIME': 5.0, 'VALUE': 5.0}]}]}");
    PexaUniString missing("missing");
    tl.convertToDict(dict, 0, 10, &missing);
    // When the named track does not exist, the TRACKS key is left out altogether instead of
    // holding an empty list.
    EXPECT_EQ(repr(dict), "{'TOTAL_TIME': 10.0}");
    EXPECT_EQ(tl.tracks.count(missing), 0u);  // conversions create no track
    Py_DECREF(dict);
}

TEST(Ky3PureTimeLine, InitWithDictKeepsListOrderAndLookupsEnd)
{
    Ky3PurePythonLock python;
    // The times are out of order on purpose. initWithDict stores keyframes as listed and does not
    // sort them, unlike addKeyFrame.
    PyObject* dict = eval("{'TOTAL_TIME': 9, 'TRACKS': [{'NAME': 'd', 'ENABLED': 1, 'KEYFRAMES': "
                          "[{'TIME': 8, 'VALUE': 1}, {'TIME': 4, 'VALUE': 2}, {'TIME': 6, 'VALUE': 3}, "
                          "{'TIME': 2, 'VALUE': 4}]}]}");
    ASSERT_NE(dict, nullptr);
    Ky3PureTimeLine tl;
    tl.initWithDict(dict);
    const PexaUniString d("d");
    EXPECT_EQ(times(tl, d), (std::vector<double>{8, 4, 6, 2}));
    // On an unsorted track the found keyframe has no useful meaning, but the search must still
    // finish and return one. The step of 0.25 is exact in binary, so the loop probes -1 to 11.75
    // without drift.
    for (double t = -1; t < 12; t += 0.25) {
        Ky3PureTimeLineKeyframe* k = tl.findNearestKeyFrame(d, t);
        ASSERT_NE(k, nullptr);
    }
    Py_DECREF(dict);
}

TEST(Ky3PureTimeLine, MalformedDictionariesNeverRaise)
{
    Ky3PurePythonLock python;
    struct Case {
        // A Python expression given as text, with the number of tracks and the total time that
        // must remain after reading it.
        const char* dict;
        std::size_t tracks;
        double totalTime;
    };
    // 10**400 is a valid Python integer but too large for a double, so converting it raises an
    // error inside Python. True counts as the number 1, and a tuple of tracks is accepted like a
    // list.
    const Case cases[] = {
        {"None", 0, 0},
        {"[1, 2]", 0, 0},
        {"{}", 0, 0},
        {"{'TOTAL_TIME': 'long', 'TRACKS': 'abc'}", 0, 0},
        {"{'TOTAL_TIME': 10**400, 'TRACKS': [1, None, 'x']}", 0, 0},
        {"{'TRACKS': [{'NAME': 5, 'ENABLED': 'yes', 'KEYFRAMES': 3}]}", 1, 0},
        {"{'TRACKS': ({'NAME': 'a', 'KEYFRAMES': [None, {'TIME': 'x'}, {'VALUE': 10**400}, {}]},)}", 1, 0},
        {"{'TOTAL_TIME': True, 'TRACKS': [{'NAME': 'a', 'ENABLED': 2.5}]}", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dict);
        PyObject* dict = eval(c.dict);
        ASSERT_NE(dict, nullptr);
        Ky3PureTimeLine tl;
        // This track and the default length of 60 must be gone afterwards, even when the input is
        // not a dictionary at all.
        tl.addKeyFrame(PexaUniString("old"), 1, 1, false);
        tl.initWithDict(dict);
        // A Python error left pending would surface later in some unrelated call, so the reader
        // has to clear those it causes.
        EXPECT_FALSE(PyErr_Occurred());
        EXPECT_EQ(tl.tracks.size(), c.tracks);
        EXPECT_EQ(tl.totalTime, c.totalTime);
        Py_DECREF(dict);
    }
    // A track without a usable name or enabled flag is disabled; missing numbers are 0.
    PyObject* dict = eval("{'TRACKS': [{'NAME': 'a', 'KEYFRAMES': [None, {'TIME': 'x'}, {'VALUE': 10**400}, {}]}]}");
    Ky3PureTimeLine tl;
    tl.initWithDict(dict);
    const Ky3PureTimeLineTrack& a = tl.tracks[PexaUniString("a")];
    EXPECT_FALSE(a.enabled);
    // Of the four entries, None is not a dictionary and is dropped. The other three are kept with
    // zeros for whatever is missing or cannot be converted.
    ASSERT_EQ(a.keyframes.size(), 3u);
    for (const Ky3PureTimeLineKeyframe& k : a.keyframes) {
        EXPECT_EQ(k.time, 0.0);
        EXPECT_EQ(k.value, 0.0);
    }
    Py_DECREF(dict);
}

TEST(Ky3PureTimeLine, FlatListIsOrderedByTime)
{
    Ky3PurePythonLock python;
    Ky3PureTimeLine tl;
    // The keyframes are added out of order and over two tracks, so the list has to merge the
    // tracks by time and not simply append them.
    tl.addKeyFrame(PexaUniString("a"), 3, 30, false);
    tl.addKeyFrame(PexaUniString("a"), 1, 10, false);
    tl.addKeyFrame(PexaUniString("b"), 2, 20, false);
    tl.addKeyFrame(PexaUniString("b"), 9, 90, false);

    // Each keyframe gives three items in a row: time, track name and value. An empty name list
    // means all tracks, and the range leaves out the keyframe at 9.
    PyObject* all = tl.convertToFlatList(0, 5, {});
    EXPECT_EQ(repr(all), "[1.0, 'a', 10.0, 2.0, 'b', 20.0, 3.0, 'a', 30.0]");
    Py_DECREF(all);

    PexaUniString b("b"), none("none");
    // Names are passed as pointers, so both strings must live through the call. The unknown name
    // adds nothing to the list and creates no track.
    PyObject* some = tl.convertToFlatList(0, 10, {&b, &none});
    EXPECT_EQ(repr(some), "[2.0, 'b', 20.0, 9.0, 'b', 90.0]");
    Py_DECREF(some);
    EXPECT_EQ(tl.tracks.count(none), 0u);

    // At 2.5 track "a" is still on its keyframe at 1, which lies before the range, so "a" is
    // missing from the result. Track "b" has one at 2.
    PyObject* last = tl.getPyLastValueForAllTracksInTimeRange(1.5, 2.5);
    EXPECT_EQ(repr(last), "{'b': 20.0}");
    Py_DECREF(last);
}

TEST(Ky3PureTimeLine, StreamFormRoundTrip)
{
    Ky3PureTimeLine tl;
    tl.totalTime = 12.5;
    tl.addKeyFrame(PexaUniString("a"), 1, 2, false);
    tl.addKeyFrame(PexaUniString("a"), 3, 4, false);
    tl.setTrackEnabled(PexaUniString("b"), false);

    PexaMemStream stream;
    tl.write_class(stream);
    // version, total time, count, "a" (4 + 2), enabled, 2 keyframes, "b" (4 + 2), enabled, 0.
    EXPECT_EQ(stream.getsize(), 4u + 8 + 4 + (6 + 2 + 4 + 32) + (6 + 2 + 4));
    const unsigned char* bytes = static_cast<const unsigned char*>(stream.lock());
    const unsigned char head[] = {0, 0, 0, 0, 0x40, 0x29, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 'a', 0, 1};
    // Comparing raw bytes fixes the stored layout itself. The round trip below would pass with any
    // layout that writer and reader share.
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + sizeof head),
              std::vector<unsigned char>(head, head + sizeof head));
    stream.unlock();

    // Writing left the position at the end, so the stream is rewound before it is read.
    stream.setposition(0, 0);
    Ky3PureTimeLine back;
    // Reading has to replace the old contents, so this track must not be among the two counted
    // below.
    back.addKeyFrame(PexaUniString("gone"), 1, 1, false);
    back.read_class(stream);
    EXPECT_EQ(back.totalTime, 12.5);
    EXPECT_EQ(back.tracks.size(), 2u);
    EXPECT_EQ(times(back, PexaUniString("a")), (std::vector<double>{1, 3}));
    EXPECT_EQ(back.tracks[PexaUniString("a")].keyframes[1].value, 4.0);
    EXPECT_FALSE(back.tracks[PexaUniString("b")].enabled);
}

TEST(Ky3PureTimeLine, AbsurdStreamCountsAreBadFormat)
{
    struct Case {
        const char* what;
        int trackCount;
        int keyframeCount;
        // How many keyframes are really written, as opposed to the count the stream announces.
        int keyframesPresent;
    };
    const Case cases[] = {
        {"negative track count", -1, 0, 0},
        {"huge track count", 0x7FFFFFFF, 0, 0},
        {"negative keyframe count", 1, -5, 0},
        {"huge keyframe count", 1, 0x10000000, 1},
        {"truncated keyframes", 1, 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PexaMemStream stream;
        // The header is written by hand in the order write_class uses: version, total time, number
        // of tracks. A body follows only in the cases that announce one track.
        stream << 0 << 60.0 << c.trackCount;
        if (c.trackCount == 1) {
            stream << PexaUniString("t") << true << c.keyframeCount;
            // Multiplying by 1.0 makes the time a double. A plain int would choose a different
            // stream operator and write fewer bytes.
            for (int i = 0; i < c.keyframesPresent; ++i)
                stream << 1.0 * i << 2.0;
        }
        stream.setposition(0, 0);
        Ky3PureTimeLine tl;
        try {
            // The announced counts cannot be trusted for reserving memory or looping. Each case
            // has to end in an exception, and reaching the next line is the failure.
            tl.read_class(stream);
            ADD_FAILURE() << "no error";
        } catch (const PexaError& e) {
            EXPECT_EQ(e.id, 4);
        }
    }
}
