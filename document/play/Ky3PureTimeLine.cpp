/*
 * Holds named tracks of keyframes, and edits, searches, streams and converts them to and from
 * Python objects. Lookups by time go through findNearestKeyFrameIterator, which yields the
 * keyframe in force: the last one at or before the time, or the first one if all are later. This
 * relies on each track being in time order: addKeyFrame inserts at the right place, while
 * read_class and initWithDict take keyframes in the order given. The tracks share totalTime;
 * adding a later keyframe stretches it, and setTotalTime trims the tracks to it.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PureTimeLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Ky3PlayerTools.h"
#include "Ky3PurePythonDict.h"
#include "PexaError.h"
#include "PexaStreamOperators.h"

namespace {

// Stream sizes: a track holds at least its name's unit count, the enabled
// flag and the keyframe count; a keyframe is two doubles.
constexpr long minTrackStreamSize = 4 + 2 + 4;
constexpr long keyframeStreamSize = 8 + 8;

void setItem(PyObject* dict, const char* key, PyObject* value)
{
    // Gives up the caller's reference, so a freshly made object can be passed directly; a null
    // value stores nothing.
    Ky3PurePythonDict(dict).setObject(key, value, true);
}

// A number of a dictionary entry: ints (bools included) and floats; anything
// else, or a value no double can hold, gives 0.
double numberOf(PyObject* value)
{
    if (value == nullptr || !(PyLong_Check(value) || PyFloat_Check(value)))
        return 0.0;
    double d = PyFloat_AsDouble(value);
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return 0.0;
    }
    return d;
}

PyObject* itemOf(PyObject* dict, const char* key)
{
    if (dict == nullptr || !PyDict_Check(dict))
        return nullptr;
    PyObject* value = PyDict_GetItemString(dict, key);  // borrowed, never raises
    return value;
}

bool isSequence(PyObject* value)
{
    // Only real lists and tuples pass, because the PySequence_Fast macros used on them read the
    // item storage directly.
    return value != nullptr && (PyList_Check(value) || PyTuple_Check(value));
}

}  // namespace

Ky3PureTimeLineTrack& Ky3PureTimeLine::track(const PexaUniString& name)
{
    // Adds an empty track when the name is unknown, so even a query such as getNKeyframes can make
    // the map grow. References to other tracks stay valid, as map nodes do not move.
    return tracks[name];
}

void Ky3PureTimeLine::read_class(PexaStreamOperators& stream)
{
    tracks.clear();
    int version = 0;
    stream >> version;
    stream >> totalTime;
    int trackCount = 0;
    stream >> trackCount;
    stream.check_count(trackCount, minTrackStreamSize);
    std::map<PexaUniString, Ky3PureTimeLineTrack> read;
    for (int i = 0; i < trackCount; ++i) {
        PexaUniString name;
        Ky3PureTimeLineTrack t;
        stream >> name;
        stream >> t.enabled;
        int k = 0;
        stream >> k;
        // The count is checked before resize, which would otherwise try to allocate whatever
        // number the stream holds.
        stream.check_count(k, keyframeStreamSize);
        t.keyframes.resize(static_cast<std::size_t>(k));
        for (Ky3PureTimeLineKeyframe& kf : t.keyframes)
            stream >> kf.time >> kf.value;
        // A name that occurs twice keeps its last track. The tracks gather in a local map, so the
        // member stays empty until all of them have been read.
        read[name] = std::move(t);
    }
    tracks = std::move(read);
}

void Ky3PureTimeLine::write_class(PexaStreamOperators& stream)
{
    // The leading zero is the version. Order and types here have to mirror read_class, hence the
    // casts of the sizes to int.
    stream << 0;
    stream << totalTime;
    stream << static_cast<int>(tracks.size());
    for (auto& [name, t] : tracks) {
        stream << name;
        stream << t.enabled;
        stream << static_cast<int>(t.keyframes.size());
        for (const Ky3PureTimeLineKeyframe& kf : t.keyframes)
            stream << kf.time << kf.value;
    }
}

void Ky3PureTimeLine::copyFrom(Ky3PureTimeLine* other)
{
    if (other == nullptr || other == this)
        return;
    totalTime = other->totalTime;
    tracks = other->tracks;
}

PyObject* Ky3PureTimeLine::trackToDict(const PexaUniString& name, const Ky3PureTimeLineTrack& t,
                                       double from, double to, bool limit)
{
    PyObject* dict = PyDict_New();
    if (dict == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    setItem(dict, "NAME", Ky3PlayerTools::uniToPyString(name));
    setItem(dict, "ENABLED", PyLong_FromLong(t.enabled ? 1 : 0));
    PyObject* list = PyList_New(0);
    if (list != nullptr) {
        for (const Ky3PureTimeLineKeyframe& kf : t.keyframes) {
            // Both ends belong to the range; keyframes outside it are left out, not moved to its
            // edge.
            if (limit && !(kf.time >= from && kf.time <= to))
                continue;
            PyObject* key = PyDict_New();
            if (key == nullptr)
                break;
            setItem(key, "TIME", PyFloat_FromDouble(kf.time));
            setItem(key, "VALUE", PyFloat_FromDouble(kf.value));
            if (PyList_Append(list, key) != 0)
                PyErr_Clear();
            Py_DECREF(key);
        }
    }
    setItem(dict, "KEYFRAMES", list);
    return dict;
}

PyObject* Ky3PureTimeLine::tracksToList(double from, double to, bool limit, const PexaUniString* only)
{
    PyObject* list = PyList_New(0);
    if (list == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    for (auto& [name, t] : tracks) {
        if (only != nullptr && name != *only)
            continue;
        PyObject* td = trackToDict(name, t, from, to, limit);
        if (td == nullptr)
            continue;
        if (PyList_Append(list, td) != 0)
            PyErr_Clear();
        Py_DECREF(td);
    }
    return list;
}

void Ky3PureTimeLine::convertToDict(PyObject* dict)
{
    if (dict == nullptr || !PyDict_Check(dict))
        return;
    PyDict_Clear(dict);
    setItem(dict, "TOTAL_TIME", PyFloat_FromDouble(totalTime));
    setItem(dict, "TRACKS", tracksToList(0, 0, false, nullptr));
}

void Ky3PureTimeLine::convertToDict(PyObject* dict, double from, double to, PexaUniString* trackName)
{
    if (dict == nullptr || !PyDict_Check(dict))
        return;
    PyDict_Clear(dict);
    // This is the length of the range, while keyframe times stay absolute: a range from 10 to 15
    // gives 5, and a keyframe at 12 is still listed at 12.
    setItem(dict, "TOTAL_TIME", PyFloat_FromDouble(to - from));
    // Uses find because track() would add the unknown name to the timeline. Such a name gives a
    // dictionary without TRACKS.
    if (trackName != nullptr && tracks.find(*trackName) == tracks.end())
        return;
    setItem(dict, "TRACKS", tracksToList(from, to, true, trackName));
}

void Ky3PureTimeLine::initWithDict(PyObject* dict)
{
    clearAllTracks();
    // For null or anything but a dictionary both lookups give null, which leaves no tracks and a
    // total time of 0.
    totalTime = numberOf(itemOf(dict, "TOTAL_TIME"));
    PyObject* list = itemOf(dict, "TRACKS");
    if (!isSequence(list))
        return;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(list);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* entry = PySequence_Fast_GET_ITEM(list, i);
        if (!PyDict_Check(entry))
            continue;
        // Two entries with the same name share one track: the second's keyframes are appended and
        // its enabled flag replaces the first's.
        Ky3PureTimeLineTrack& t = track(Ky3PlayerTools::pyToUniString(itemOf(entry, "NAME")));
        PyObject* enabled = itemOf(entry, "ENABLED");
        t.enabled = enabled != nullptr && (PyLong_Check(enabled) || PyFloat_Check(enabled)) &&
                    numberOf(enabled) != 0.0;
        PyObject* keys = itemOf(entry, "KEYFRAMES");
        if (!isSequence(keys))
            continue;
        const Py_ssize_t k = PySequence_Fast_GET_SIZE(keys);
        for (Py_ssize_t j = 0; j < k; ++j) {
            PyObject* key = PySequence_Fast_GET_ITEM(keys, j);
            if (!PyDict_Check(key))
                continue;
            // Appended without sorting, so the script has to list the keyframes by ascending time.
            t.keyframes.push_back({numberOf(itemOf(key, "TIME")), numberOf(itemOf(key, "VALUE"))});
        }
    }
}

// Returns one flat list of repeating time, name and value, ordered by time across the tracks; two
// keyframes give six items. An empty trackNames means every track, and null or unknown names are
// skipped.
PyObject* Ky3PureTimeLine::convertToFlatList(double from, double to, std::vector<PexaUniString*> trackNames)
{
    std::vector<Ky3TLFlatKeyframe> flat;
    auto collect = [&](const PexaUniString& name, Ky3PureTimeLineTrack& t) {
        for (Ky3PureTimeLineKeyframe& kf : t.keyframes)
            if (kf.time >= from && kf.time <= to)
                flat.push_back({name, &kf});
    };
    if (trackNames.empty()) {
        for (auto& [name, t] : tracks)
            collect(name, t);
    } else {
        for (PexaUniString* name : trackNames) {
            if (name == nullptr)
                continue;
            auto it = tracks.find(*name);
            if (it != tracks.end())
                collect(it->first, it->second);
        }
    }
    // Stable, so keyframes at the same time stay in the order in which their tracks were
    // collected.
    std::stable_sort(flat.begin(), flat.end(), [](const Ky3TLFlatKeyframe& a, const Ky3TLFlatKeyframe& b) {
        return a.keyframe->time < b.keyframe->time;
    });
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(flat.size() * 3));
    if (list == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    Py_ssize_t i = 0;
    for (const Ky3TLFlatKeyframe& f : flat) {
        PyObject* items[3] = {PyFloat_FromDouble(f.keyframe->time), Ky3PlayerTools::uniToPyString(f.name),
                              PyFloat_FromDouble(f.keyframe->value)};
        for (PyObject* item : items) {
            // Each slot must receive an object, since PyList_New left it null. PyList_SET_ITEM
            // takes over a reference, so None needs a new one.
            if (item == nullptr) {
                PyErr_Clear();
                Py_INCREF(Py_None);
                item = Py_None;
            }
            PyList_SET_ITEM(list, i++, item);
        }
    }
    return list;
}

void Ky3PureTimeLine::clearAllTracks()
{
    tracks.clear();
}

void Ky3PureTimeLine::clearAllTracksInTimeRange(double from, double to)
{
    for (auto& entry : tracks)
        clearKeyFramesInTimeRange(entry.first, from, to);
}

bool Ky3PureTimeLine::isTrackEnabled(const PexaUniString& name)
{
    return track(name).enabled;
}

void Ky3PureTimeLine::setTrackEnabled(const PexaUniString& name, bool enabled)
{
    track(name).enabled = enabled;
}

void Ky3PureTimeLine::clearKeyFrames(const PexaUniString& name)
{
    track(name).keyframes.clear();
}

int Ky3PureTimeLine::addKeyFrame(const PexaUniString& name, double time, double value, bool skipUnchanged)
{
    Ky3PureTimeLineTrack& t = track(name);
    // A time that is not a number would break the order of the track.
    if (!t.enabled || std::isnan(time))
        return -1;
    const double at = std::max(time, 0.0);
    if (at > totalTime)
        totalTime = at;
    Keyframes& keys = t.keyframes;
    auto k = findNearestKeyFrameIterator(keys, at);
    // A keyframe at exactly this time is replaced. The erase invalidates k, so the search runs
    // again.
    if (k != keys.end() && k->time == at) {
        keys.erase(k);
        k = findNearestKeyFrameIterator(keys, at);
    } else if (skipUnchanged && k != keys.end() && k->value == value) {
        return -1;
    }
    auto where = keys.end();
    // The new keyframe goes after the one in force, or before the first if it is earlier than all:
    // with keyframes at 1 and 3, time 2 lands at index 1 and time 0.5 at index 0.
    if (k != keys.end())
        where = at > k->time ? k + 1 : k;
    where = keys.insert(where, {at, value});
    return static_cast<int>(where - keys.begin());
}

Ky3PureTimeLineKeyframe* Ky3PureTimeLine::findNearestKeyFrame(const PexaUniString& name, double time)
{
    Keyframes& keys = track(name).keyframes;
    auto k = findNearestKeyFrameIterator(keys, time);
    // The pointer leads into the track's vector and must not be kept once keyframes are added or
    // removed.
    return k == keys.end() ? nullptr : &*k;
}

int Ky3PureTimeLine::findNearestKeyFramePos(const PexaUniString& name, double time)
{
    Keyframes& keys = track(name).keyframes;
    auto k = findNearestKeyFrameIterator(keys, time);
    return k == keys.end() ? -1 : static_cast<int>(k - keys.begin());
}

PyObject* Ky3PureTimeLine::getPyLastValueForAllTracksInTimeRange(double from, double to)
{
    PyObject* dict = PyDict_New();
    if (dict == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    for (auto& [name, t] : tracks) {
        Ky3PureTimeLineKeyframe* k = getLastKeyFrameInTimeRange(t.keyframes, from, to);
        if (k == nullptr)
            continue;
        PyObject* key = Ky3PlayerTools::uniToPyString(name);
        PyObject* value = PyFloat_FromDouble(k->value);
        if (key == nullptr || value == nullptr || PyDict_SetItem(dict, key, value) != 0)
            PyErr_Clear();
        Py_XDECREF(key);
        Py_XDECREF(value);
    }
    return dict;
}

Ky3PureTimeLineKeyframe* Ky3PureTimeLine::getLastKeyFrameInTimeRange(const PexaUniString& name, double from,
                                                                     double to)
{
    return getLastKeyFrameInTimeRange(track(name).keyframes, from, to);
}

Ky3PureTimeLineKeyframe* Ky3PureTimeLine::getLastKeyFrameInTimeRange(Keyframes& keys, double from, double to)
{
    if (keys.empty() || from > to)
        return nullptr;
    auto k = findNearestKeyFrameIterator(keys, to);
    // The search falls back to the first keyframe when all are later, so both ends are tested.
    // With keyframes at 1, 4 and 8, the range 2 to 6 finds the one at 4, while 5 to 7 finds none.
    if (k == keys.end() || !(k->time >= from && k->time <= to))
        return nullptr;
    return &*k;
}

int Ky3PureTimeLine::getNKeyframes(const PexaUniString& name)
{
    return static_cast<int>(track(name).keyframes.size());
}

void Ky3PureTimeLine::removeKeyFrameAtPos(const PexaUniString& name, int pos)
{
    Keyframes& keys = track(name).keyframes;
    if (pos >= 0 && static_cast<std::size_t>(pos) < keys.size())
        keys.erase(keys.begin() + pos);
}

bool Ky3PureTimeLine::getInfoAtPos(const PexaUniString& name, int pos, double& time, double& value)
{
    Ky3PureTimeLineTrack& t = track(name);
    if (!t.enabled)
        return false;
    if (pos >= 0 && static_cast<std::size_t>(pos) < t.keyframes.size()) {
        time = t.keyframes[static_cast<std::size_t>(pos)].time;
        value = t.keyframes[static_cast<std::size_t>(pos)].value;
    }
    // True says only that the track is enabled; for a position outside the track, time and value
    // keep what the caller put in.
    return true;
}

void Ky3PureTimeLine::setValueAtPos(const PexaUniString& name, int pos, double value)
{
    Ky3PureTimeLineTrack& t = track(name);
    if (t.enabled && pos >= 0 && static_cast<std::size_t>(pos) < t.keyframes.size())
        t.keyframes[static_cast<std::size_t>(pos)].value = value;
}

bool Ky3PureTimeLine::getInfoAtTime(const PexaUniString& name, double time, double& value, double& keyTime,
                                    double& keyValue)
{
    Ky3PureTimeLineTrack& t = track(name);
    if (!t.enabled)
        return false;
    // An empty track still returns true, but value is left untouched.
    if (t.keyframes.empty()) {
        keyTime = 0.0;
        keyValue = 0.0;
        return true;
    }
    auto k = findNearestKeyFrameIterator(t.keyframes, std::max(time, 0.0));
    value = keyValue = k->value;
    keyTime = k->time;
    return true;
}

int Ky3PureTimeLine::moveKeyFrameToTime(const PexaUniString& name, int pos, double time)
{
    Ky3PureTimeLineTrack& t = track(name);
    if (!t.enabled || pos < 0 || static_cast<std::size_t>(pos) >= t.keyframes.size())
        return -1;
    // The value is saved before the erase. Passing false for skipUnchanged keeps a keyframe whose
    // value equals its new neighbour's from vanishing; one already at the target time is replaced.
    // Moving the first of 1, 2, 3 to 2.5 leaves 2, 2.5, 3 and returns 1.
    const double value = t.keyframes[static_cast<std::size_t>(pos)].value;
    t.keyframes.erase(t.keyframes.begin() + pos);
    return addKeyFrame(name, time, value, false);
}

void Ky3PureTimeLine::setTotalTime(double t)
{
    totalTime = t;
    removeKeyframesOutsideTotalTime();
}

// Nearest does not mean by distance: with keyframes at 0 and 10, time 9 gives the one at 0, which
// holds until 10.
Ky3PureTimeLine::Keyframes::iterator Ky3PureTimeLine::findNearestKeyFrameIterator(Keyframes& keys, double time)
{
    if (keys.empty())
        return keys.end();
    if (time >= keys.back().time)
        return keys.end() - 1;
    if (time < keys.front().time)
        return keys.begin();
    return binaryFindKeyFrame(keys, time);
}

Ky3PureTimeLine::Keyframes::iterator Ky3PureTimeLine::binaryFindKeyFrame(Keyframes& keys, double time)
{
    if (keys.empty())
        return keys.end();
    std::size_t low = 0;
    std::size_t high = keys.size();
    // Looks for a keyframe that has been reached while its successor has not; totalTime stands in
    // as the last one's successor. For keyframes at 0, 2, 5, 9 and time 6, the first mid is 2: 5
    // is reached and 9 is not, so index 2 is returned.
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        const double next = mid + 1 < keys.size() ? keys[mid + 1].time : totalTime;
        if (time >= keys[mid].time) {
            if (next > time)
                return keys.begin() + static_cast<std::ptrdiff_t>(mid);
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    // Only reached on a track that is not in time order.
    return keys.begin() + static_cast<std::ptrdiff_t>(std::min(low, keys.size() - 1));
}

void Ky3PureTimeLine::removeKeyframesOutsideTotalTime()
{
    for (auto& entry : tracks) {
        Keyframes& keys = entry.second.keyframes;
        // Popping from the back is enough because the latest keyframe comes last. One exactly at
        // totalTime goes too: with a total of 10, keyframes at 9, 10 and 12 leave only 9.
        while (!keys.empty() && keys.back().time >= totalTime)
            keys.pop_back();
    }
}

void Ky3PureTimeLine::clearKeyFramesInTimeRange(const PexaUniString& name, double from, double to)
{
    Keyframes& keys = track(name).keyframes;
    if (keys.empty() || from > to)
        return;
    auto first = from <= keys.front().time ? keys.begin() : findNearestKeyFrameIterator(keys, from);
    auto last = findNearestKeyFrameIterator(keys, to);
    if (first > last)
        return;
    keys.erase(first, last + 1);
}
