/*
 * Gives scripts access to a timeline of named tracks with keyframes. Each method runs inside
 * method, reads its arguments through Positional, withTrackName, alone or ky3_py_parse, finds the
 * timeline and passes the work to Ky3PureTimeLine. Arguments that do not fit, or an instance
 * without a timeline, end in a null result with nothing changed. Number conversions can run script
 * code, so the timeline is looked up after them. Results are plain numbers, dictionaries, lists
 * or, for duplicate, a new instance.
 */
#include "Ky3PyTimeLineClass.h"

#include <algorithm>
#include <vector>

#include "Ky3PlayerTools.h"
#include "Ky3PyTextArgument.h"
#include "PexaStringTools.h"

namespace {

using TimeLineClass = Ky3PyTimeLineClass;

// The arguments of the methods that take exactly n items by position (the
// instance at item 0). Every reader answers false, leaving no error set,
// when its item does not convert; the method then does nothing.
class Positional {
public:
    // In the initialisers args means the parameter, not the member. The readers fetch items
    // without checking bounds, so a caller must test the object first; the callers do so with !p
    // at the head of an || chain, which stops before a reader is reached.
    Positional(PyObject* args, Py_ssize_t count)
        : args(args)
        , valid(PyTuple_Check(args) && PyTuple_GET_SIZE(args) == count)
    {
    }
    explicit operator bool() const { return valid; }
    PyObject* item(Py_ssize_t i) const { return PyTuple_GET_ITEM(args, i); }

    // A non-empty track name: a str, or bytes read as 8-bit text.
    bool name(Py_ssize_t i, PexaUniString& out) const
    {
        PyObject* object = item(i);
        if (!PyUnicode_Check(object) && !PyBytes_Check(object))
            return false;
        out = Ky3PlayerTools::pyToUniString(object);
        // An empty name is refused here, unlike in withTrackName. By then out has already been
        // overwritten.
        return out.length > 0;
    }
    bool number(Py_ssize_t i, double& out) const { return toNumber(item(i), out); }
    bool integer(Py_ssize_t i, int& out) const
    {
        // The value -1 is also the error mark of PyLong_AsLong, so the error indicator decides
        // which it is. An integer that does not fit a long ends up here as a failure.
        const long value = PyLong_AsLong(item(i));
        if (value == -1 && PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            return false;
        }
        // Where long is wider than int, a large value is limited instead of wrapped: 5000000000
        // becomes 2147483647. The lower bound is written as a subtraction because 0x80000000 does
        // not fit an int.
        out = static_cast<int>(std::clamp<long>(value, -0x7FFFFFFF - 1, 0x7FFFFFFF));
        return true;
    }

    static bool toNumber(PyObject* object, double& out)
    {
        // Integers and objects with a float conversion are accepted as well as floats. A real -1.0
        // passes, because failure also needs an error to be set; after a failure out holds -1.0.
        out = PyFloat_AsDouble(object);
        if (out == -1.0 && PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            return false;
        }
        return true;
    }

private:
    PyObject* args;
    bool valid;
};

// The timeline of item 0, after the positional arguments were read.
Ky3PureTimeLine* timeLineOf(PyObject* args)
{
    // Call this last: an argument's own conversion method may have run script code, and a pointer
    // fetched earlier could be stale.
    return TimeLineClass::thisClass->native(ky3_py_instance(args));
}

// The track-name forms: (self, str) or (self, bytes), the text argument of
// the script classes. Empty names are accepted.
Ky3PureTimeLine* withTrackName(PyObject* args, PexaUniString& name)
{
    // The format matters just for a bytes name. A str name is taken without counting the
    // arguments, so extra ones after it are ignored.
    PyObject* instance = ky3_py_text_argument(args, "Oy:Ky3TimeLine", name);
    return instance != nullptr ? TimeLineClass::thisClass->native(instance) : nullptr;
}

// The timeline of (self) alone ("O:").
Ky3PureTimeLine* alone(PyObject* args)
{
    PyObject* instance = nullptr;
    if (!ky3_py_parse(args, "O:Ky3TimeLine", &instance))
        return nullptr;
    return TimeLineClass::thisClass->native(instance);
}

// Ties each method to this class, so that the bodies need to give just their script name and their
// work.
template <class Body>
PyObject* method(const char* name, Body&& body)
{
    return ky3_py_method(TimeLineClass::thisClass, name, std::forward<Body>(body));
}

// Sets key to a new reference value (which is dropped).
void put(PyObject* dict, const char* key, PyObject* value)
{
    // The dictionary takes a reference of its own, so the one passed in has to be released
    // afterwards. A null value, from a failed creation, leaves the key out.
    if (value != nullptr)
        PyDict_SetItemString(dict, key, value);
    Py_XDECREF(value);
}

PyObject* setTotalTime(PyObject*, PyObject* args)
{
    return method("setTotalTime", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        double time = 0.0;
        if (!ky3_py_parse(args, "Od:Ky3TimeLine", &instance, &time))
            return nullptr;
        // The lookup follows the parse because the "d" conversion can call a script object's float
        // method.
        if (Ky3PureTimeLine* timeLine = TimeLineClass::thisClass->native(instance))
            timeLine->setTotalTime(time);
        return nullptr;
    });
}

PyObject* getTotalTime(PyObject*, PyObject* args)
{
    return method("getTotalTime", [&]() -> PyObject* {
        Ky3PureTimeLine* timeLine = alone(args);
        return timeLine != nullptr ? PyFloat_FromDouble(timeLine->totalTime) : nullptr;
    });
}

PyObject* setTrackEnabled(PyObject*, PyObject* args)
{
    return method("setTrackEnabled", [&]() -> PyObject* {
        Positional p(args, 3);
        PexaUniString name;
        int flag = 0;
        // The flag is read as an integer, and whatever is not 0 enables the track, so 2 and -1
        // work like 1.
        if (!p || !p.name(1, name) || !p.integer(2, flag))
            return nullptr;
        if (Ky3PureTimeLine* timeLine = timeLineOf(args))
            timeLine->setTrackEnabled(name, flag != 0);
        return nullptr;
    });
}

PyObject* getTrackEnabled(PyObject*, PyObject* args)
{
    return method("getTrackEnabled", [&]() -> PyObject* {
        PexaUniString name;
        Ky3PureTimeLine* timeLine = withTrackName(args, name);
        // The answer is 1 or 0; null is kept for arguments that do not fit or a missing timeline.
        return timeLine != nullptr ? PyLong_FromLong(timeLine->isTrackEnabled(name) ? 1 : 0) : nullptr;
    });
}

PyObject* clearKeyFrames(PyObject*, PyObject* args)
{
    return method("clearKeyFrames", [&]() -> PyObject* {
        PexaUniString name;
        if (Ky3PureTimeLine* timeLine = withTrackName(args, name))
            timeLine->clearKeyFrames(name);
        return nullptr;
    });
}

// Takes exactly track name, time, value and a skip flag after the instance; the flag cannot be
// left out. The integer that the timeline's addKeyFrame returns becomes the answer.
PyObject* addKeyFrame(PyObject*, PyObject* args)
{
    return method("addKeyFrame", [&]() -> PyObject* {
        Positional p(args, 5);
        PexaUniString name;
        double time = 0.0, value = 0.0;
        int skip = 0;
        if (!p || !p.name(1, name) || !p.number(2, time) || !p.number(3, value) || !p.integer(4, skip))
            return nullptr;
        Ky3PureTimeLine* timeLine = timeLineOf(args);
        return timeLine != nullptr ? PyLong_FromLong(timeLine->addKeyFrame(name, time, value, skip != 0)) : nullptr;
    });
}

// Reads (self, track name, time) for the methods that take exactly three.
Ky3PureTimeLine* trackAndTime(PyObject* args, PexaUniString& name, double& time)
{
    // The name and the time are both read before the timeline is fetched, so a null result covers
    // bad arguments and a missing timeline alike.
    Positional p(args, 3);
    if (!p || !p.name(1, name) || !p.number(2, time))
        return nullptr;
    return timeLineOf(args);
}

// Reads (self, track name, index) for the methods that take exactly three.
Ky3PureTimeLine* trackAndIndex(PyObject* args, PexaUniString& name, int& index)
{
    Positional p(args, 3);
    if (!p || !p.name(1, name) || !p.integer(2, index))
        return nullptr;
    return timeLineOf(args);
}

// The methods of (self, track name, time): answers body(timeline, name, time).
template <class Body>
PyObject* atTime(PyObject* args, const char* name, Body body)
{
    return method(name, [&]() -> PyObject* {
        PexaUniString track;
        double time = 0.0;
        Ky3PureTimeLine* timeLine = trackAndTime(args, track, time);
        // The body gets a reference and need not test for null. The track name lives in this
        // frame, so the body must not keep it.
        return timeLine != nullptr ? body(*timeLine, track, time) : nullptr;
    });
}

// The methods of (self, track name, index): answers body(timeline, name, index).
template <class Body>
PyObject* atIndex(PyObject* args, const char* name, Body body)
{
    return method(name, [&]() -> PyObject* {
        PexaUniString track;
        int index = 0;
        Ky3PureTimeLine* timeLine = trackAndIndex(args, track, index);
        return timeLine != nullptr ? body(*timeLine, track, index) : nullptr;
    });
}

PyObject* getValueAtTime(PyObject*, PyObject* args)
{
    return atTime(args, "getValueAtTime", [](Ky3PureTimeLine& timeLine, const PexaUniString& name, double time) {
        // A disabled track is read as if it were enabled.
        const bool enabled = timeLine.isTrackEnabled(name);
        // The earlier state has to be read before this line overwrites it and put back after the
        // lookup, or a mere read would leave a disabled track enabled. An early return in between
        // would do the same.
        timeLine.setTrackEnabled(name, true);
        double value = 0.0, keyTime = 0.0, keyValue = 0.0;
        timeLine.getInfoAtTime(name, time, value, keyTime, keyValue);
        timeLine.setTrackEnabled(name, enabled);
        // The success flag of the lookup is not looked at: value starts at 0.0 and is answered as
        // the lookup left it.
        return PyFloat_FromDouble(value);
    });
}

// Unlike getValueAtTime, this leaves the enabled state alone, so a disabled track is looked up as
// disabled.
PyObject* getInfoAtTime(PyObject*, PyObject* args)
{
    return atTime(args, "getInfoAtTime",
                  [](Ky3PureTimeLine& timeLine, const PexaUniString& name, double time) -> PyObject* {
        double value = 0.0, keyTime = 0.0, keyValue = 0.0;
        // A failed lookup may have filled some of the outputs, so all three are reset. The script
        // still gets a dictionary with its three keys, each holding 0.0.
        if (!timeLine.getInfoAtTime(name, time, value, keyTime, keyValue))
            value = keyTime = keyValue = 0.0;
        PyObject* dict = PyDict_New();
        if (dict == nullptr)
            return nullptr;
        put(dict, "VALUE", PyFloat_FromDouble(value));
        put(dict, "KEYFRAME_BASETIME", PyFloat_FromDouble(keyTime));
        put(dict, "KEYFRAME_BASEVALUE", PyFloat_FromDouble(keyValue));
        return dict;
    });
}

PyObject* clearAllTracks(PyObject*, PyObject* args)
{
    return method("clearAllTracks", [&]() -> PyObject* {
        if (Ky3PureTimeLine* timeLine = alone(args))
            timeLine->clearAllTracks();
        return nullptr;
    });
}

PyObject* clearAllTracksInTimeRange(PyObject*, PyObject* args)
{
    return method("clearAllTracksInTimeRange", [&]() -> PyObject* {
        Positional p(args, 3);
        double from = 0.0, to = 0.0;
        // There is no track name in this form, so the two times are items 1 and 2.
        if (!p || !p.number(1, from) || !p.number(2, to))
            return nullptr;
        if (Ky3PureTimeLine* timeLine = timeLineOf(args))
            timeLine->clearAllTracksInTimeRange(from, to);
        return nullptr;
    });
}

PyObject* timeToKeyFramePos(PyObject*, PyObject* args)
{
    return atTime(args, "timeToKeyFramePos", [](Ky3PureTimeLine& timeLine, const PexaUniString& name, double time) {
        // The answer is a keyframe index, not a time.
        return PyLong_FromLong(timeLine.findNearestKeyFramePos(name, time));
    });
}

PyObject* getNumberOfKeyFrames(PyObject*, PyObject* args)
{
    return method("getNumberOfKeyFrames", [&]() -> PyObject* {
        PexaUniString name;
        Ky3PureTimeLine* timeLine = withTrackName(args, name);
        return timeLine != nullptr ? PyLong_FromLong(timeLine->getNKeyframes(name)) : nullptr;
    });
}

// The keyframe at index of an enabled track: false for a disabled track and
// for an index outside the keyframes.
bool keyFrameAt(Ky3PureTimeLine& timeLine, const PexaUniString& name, int index, double& time, double& value)
{
    // The range is tested first, so getInfoAtPos is not called with an index outside the track.
    // With 3 keyframes the indexes 0 to 2 pass, while -1 and 3 give false.
    return index >= 0 && index < timeLine.getNKeyframes(name) && timeLine.getInfoAtPos(name, index, time, value);
}

PyObject* getValueAtKeyFramePos(PyObject*, PyObject* args)
{
    return atIndex(args, "getValueAtKeyFramePos",
                   [](Ky3PureTimeLine& timeLine, const PexaUniString& name, int index) -> PyObject* {
        double time = 0.0, value = 0.0;
        // A missing keyframe gives null rather than 0.0, which keeps it apart from a keyframe
        // whose value is 0.0.
        return keyFrameAt(timeLine, name, index, time, value) ? PyFloat_FromDouble(value) : nullptr;
    });
}

PyObject* getInfoAtKeyFramePos(PyObject*, PyObject* args)
{
    return atIndex(args, "getInfoAtKeyFramePos",
                   [](Ky3PureTimeLine& timeLine, const PexaUniString& name, int index) -> PyObject* {
        double time = 0.0, value = 0.0;
        // Here a missing keyframe gives no dictionary, whereas getInfoAtTime answers one filled
        // with zeros.
        if (!keyFrameAt(timeLine, name, index, time, value))
            return nullptr;
        PyObject* dict = PyDict_New();
        if (dict == nullptr)
            return nullptr;
        put(dict, "VALUE", PyFloat_FromDouble(value));
        put(dict, "TIME", PyFloat_FromDouble(time));
        return dict;
    });
}

PyObject* setValueAtKeyFramePos(PyObject*, PyObject* args)
{
    return method("setValueAtKeyFramePos", [&]() -> PyObject* {
        Positional p(args, 4);
        PexaUniString name;
        int index = 0;
        double value = 0.0;
        if (!p || !p.name(1, name) || !p.integer(2, index) || !p.number(3, value))
            return nullptr;
        Ky3PureTimeLine* timeLine = timeLineOf(args);
        if (timeLine == nullptr)
            return nullptr;
        timeLine->setValueAtPos(name, index, value);
        // Answers the number read from the arguments; it is not read back from the track.
        return PyFloat_FromDouble(value);
    });
}

PyObject* moveKeyFrame(PyObject*, PyObject* args)
{
    return method("moveKeyFrame", [&]() -> PyObject* {
        Positional p(args, 4);
        PexaUniString name;
        int index = 0;
        double time = 0.0;
        // The third item is the keyframe's present index and the fourth its new time. The index
        // counts as an integer and is limited to the int range like the others.
        if (!p || !p.name(1, name) || !p.integer(2, index) || !p.number(3, time))
            return nullptr;
        Ky3PureTimeLine* timeLine = timeLineOf(args);
        // The integer from moveKeyFrameToTime is handed to the script unchanged.
        return timeLine != nullptr ? PyLong_FromLong(timeLine->moveKeyFrameToTime(name, index, time)) : nullptr;
    });
}

PyObject* removeKeyFrameAtPos(PyObject*, PyObject* args)
{
    return atIndex(args, "removeKeyFrameAtPos",
                   [](Ky3PureTimeLine& timeLine, const PexaUniString& name, int index) -> PyObject* {
        timeLine.removeKeyFrameAtPos(name, index);
        return nullptr;
    });
}

PyObject* duplicate(PyObject*, PyObject* args)
{
    return method("duplicate", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        // An instance without a timeline is turned away before a new instance is made for nothing.
        if (!ky3_py_parse(args, "O:Ky3TimeLine", &instance) || TimeLineClass::thisClass->native(instance) == nullptr)
            return nullptr;
        PyObject* result = nullptr;
        // The new timeline belongs to result, so copy is good just as long as that reference is
        // held.
        Ky3PureTimeLine* copy = TimeLineClass::thisClass->new_value_like(instance, result);
        // Making the copy ran script code: read the source again.
        Ky3PureTimeLine* source = TimeLineClass::thisClass->native(instance);
        // If either side is missing, the half-made instance is released here, since the caller
        // will not receive it.
        if (copy == nullptr || source == nullptr) {
            Py_XDECREF(result);
            return nullptr;
        }
        copy->copyFrom(source);
        return result;
    });
}

// (self, dictionary): runs exchange with the timeline and the dictionary.
template <class Exchange>
PyObject* withDictionary(PyObject* args, const char* name, Exchange exchange)
{
    // Serves both directions: exchange may fill the dictionary or read from it. The script's own
    // dictionary object is used in place, and the method itself answers null. A mapping that is
    // not a dict is refused.
    return method(name, [&]() -> PyObject* {
        PyObject *instance = nullptr, *dict = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3TimeLine", &instance, &dict) || !PyDict_Check(dict))
            return nullptr;
        if (Ky3PureTimeLine* timeLine = TimeLineClass::thisClass->native(instance))
            exchange(*timeLine, dict);
        return nullptr;
    });
}

PyObject* timeLineToDict(PyObject*, PyObject* args)
{
    return withDictionary(args, "timeLineToDict", [](Ky3PureTimeLine& t, PyObject* d) { t.convertToDict(d); });
}

PyObject* dictToTimeLine(PyObject*, PyObject* args)
{
    return withDictionary(args, "dictToTimeLine", [](Ky3PureTimeLine& t, PyObject* d) { t.initWithDict(d); });
}

PyObject* timeLineToDictRange(PyObject*, PyObject* args)
{
    return method("timeLineToDictRange", [&]() -> PyObject* {
        PyObject *instance = nullptr, *dict = nullptr, *start = nullptr, *end = nullptr, *track = nullptr;
        if (!ky3_py_parse(args, "OOOOO:Ky3TimeLine", &instance, &dict, &start, &end, &track) || !PyDict_Check(dict))
            return nullptr;
        double from = 0.0, to = 0.0;
        // The times arrive as plain objects and are converted before the timeline is fetched,
        // because their conversion can run script code.
        if (!Positional::toNumber(start, from) || !Positional::toNumber(end, to))
            return nullptr;
        // The track argument must be present, but something other than a str or bytes, such as
        // None, means that no single track is chosen; convertToDict then gets a null name.
        const bool named = PyUnicode_Check(track) || PyBytes_Check(track);
        PexaUniString name = named ? Ky3PlayerTools::pyToUniString(track) : PexaUniString();
        if (Ky3PureTimeLine* timeLine = TimeLineClass::thisClass->native(instance))
            timeLine->convertToDict(dict, from, to, named ? &name : nullptr);
        return nullptr;
    });
}

PyObject* timeLineToFlatListRange(PyObject*, PyObject* args)
{
    return method("timeLineToFlatListRange", [&]() -> PyObject* {
        PyObject *instance = nullptr, *start = nullptr, *end = nullptr, *tracks = nullptr;
        if (!ky3_py_parse(args, "OOOO:Ky3TimeLine", &instance, &start, &end, &tracks))
            return nullptr;
        double from = 0.0, to = 0.0;
        if (!Positional::toNumber(start, from) || !Positional::toNumber(end, to))
            return nullptr;
        std::vector<PexaUniString> names;
        if (PyList_Check(tracks)) {
            // The size is read again on each pass, so the loop stays within the list if its length
            // changes meanwhile.
            for (Py_ssize_t i = 0; i < PyList_GET_SIZE(tracks); ++i)
                names.push_back(Ky3PlayerTools::pyToUniString(PyList_GET_ITEM(tracks, i)));
        }
        // The pointers are collected after names is complete. Taken during the first loop they
        // would dangle, as push_back can move the strings to new storage. From here on names must
        // neither grow nor go away before the conversion is done.
        std::vector<PexaUniString*> pointers;
        for (PexaUniString& name : names)
            pointers.push_back(&name);
        Ky3PureTimeLine* timeLine = TimeLineClass::thisClass->native(instance);
        if (timeLine == nullptr)
            return nullptr;
        // A list naming only tracks that do not exist gives an empty list,
        // not every track.
        if (PyList_Check(tracks) && std::none_of(names.begin(), names.end(), [&](const PexaUniString& name) {
                // One known name is enough to go on, and the unknown ones are then passed along
                // with it. An empty list counts as naming no known track, because none_of is true
                // for an empty range, so it gives an empty list too. An argument that is not a
                // list skips this test and goes on without names.
                return timeLine->tracks.count(name) != 0;
            }))
            return PyList_New(0);
        return timeLine->convertToFlatList(from, to, pointers);
    });
}

PyObject* getLastKeyFrameForAllTracksInTimeRange(PyObject*, PyObject* args)
{
    return method("getLastKeyFrameForAllTracksInTimeRange", [&]() -> PyObject* {
        Positional p(args, 3);
        double from = 0.0, to = 0.0;
        if (!p || !p.number(1, from) || !p.number(2, to))
            return nullptr;
        Ky3PureTimeLine* timeLine = timeLineOf(args);
        // The timeline builds the Python object itself, and it is passed on as the result.
        return timeLine != nullptr ? timeLine->getPyLastValueForAllTracksInTimeRange(from, to) : nullptr;
    });
}

// The strings are the names that scripts call; each function also repeats its name when it calls
// method, so a renamed method has to be changed in both places.
PyMethodDef timeLineMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyTimeLineClass),
    KY3_PY_METHOD_ROW("setTotalTime", &setTotalTime),
    KY3_PY_METHOD_ROW("getTotalTime", &getTotalTime),
    KY3_PY_METHOD_ROW("setTrackEnabled", &setTrackEnabled),
    KY3_PY_METHOD_ROW("getTrackEnabled", &getTrackEnabled),
    KY3_PY_METHOD_ROW("clearKeyFrames", &clearKeyFrames),
    KY3_PY_METHOD_ROW("addKeyFrame", &addKeyFrame),
    KY3_PY_METHOD_ROW("getValueAtTime", &getValueAtTime),
    KY3_PY_METHOD_ROW("getInfoAtTime", &getInfoAtTime),
    KY3_PY_METHOD_ROW("clearAllTracks", &clearAllTracks),
    KY3_PY_METHOD_ROW("clearAllTracksInTimeRange", &clearAllTracksInTimeRange),
    KY3_PY_METHOD_ROW("timeToKeyFramePos", &timeToKeyFramePos),
    KY3_PY_METHOD_ROW("getNumberOfKeyFrames", &getNumberOfKeyFrames),
    KY3_PY_METHOD_ROW("getValueAtKeyFramePos", &getValueAtKeyFramePos),
    KY3_PY_METHOD_ROW("getInfoAtKeyFramePos", &getInfoAtKeyFramePos),
    KY3_PY_METHOD_ROW("setValueAtKeyFramePos", &setValueAtKeyFramePos),
    KY3_PY_METHOD_ROW("moveKeyFrame", &moveKeyFrame),
    KY3_PY_METHOD_ROW("removeKeyFrameAtPos", &removeKeyFrameAtPos),
    KY3_PY_METHOD_ROW("duplicate", &duplicate),
    KY3_PY_METHOD_ROW("timeLineToDict", &timeLineToDict),
    KY3_PY_METHOD_ROW("dictToTimeLine", &dictToTimeLine),
    KY3_PY_METHOD_ROW("timeLineToDictRange", &timeLineToDictRange),
    KY3_PY_METHOD_ROW("timeLineToFlatListRange", &timeLineToFlatListRange),
    KY3_PY_METHOD_ROW("getLastKeyFrameForAllTracksInTimeRange", &getLastKeyFrameForAllTracksInTimeRange),
    KY3_PY_END_OF_TABLE,
};

} // namespace

// Timelines have no script attributes, so the shared empty set is passed and the total time is
// reached through getTotalTime and setTotalTime.
Ky3PyTimeLineClass::Ky3PyTimeLineClass()
    : Ky3PyClassTail(timeLineMethods, noAttributes, "Ky3TimeLine")
{
}

std::string Ky3PyTimeLineClass::describe(const void* object) const
{
    // Just the total time is shown; tracks and keyframes are left out of the description.
    const auto* timeLine = static_cast<const Ky3PureTimeLine*>(object);
    return "):\n\ttotalTime = " + PexaStringTools::double2string(timeLine->totalTime) + "\n";
}
