// Timelines: named tracks of keyframes (a time in seconds and a number).
// Values are stepped: between two keyframes the earlier one is in effect.
// World objects record and apply their state through one; scripts create
// their own, edit them and convert them to and from dictionaries and flat
// lists. Render thread only; the operations that make script objects need the
// interpreter lock.
#pragma once

#include <map>
#include <vector>

#include "PexaClassStreamer.h"
#include "PexaUniString.h"

struct _object;
typedef struct _object PyObject;

struct Ky3PureTimeLineKeyframe {
    double time = 0.0;  // seconds
    double value = 0.0;
};

struct Ky3PureTimeLineTrack {
    std::vector<Ky3PureTimeLineKeyframe> keyframes;  // ascending time
    bool enabled = true;
};

// One keyframe of a flat list: the track name and the keyframe.
struct Ky3TLFlatKeyframe {
    PexaUniString name;
    Ky3PureTimeLineKeyframe* keyframe = nullptr;
};

// Every operation that takes a track name (other than the dictionary and
// flat-list conversions) creates the track, empty and enabled, when it does
// not exist, queries included.
class Ky3PureTimeLine : public PexaClassStreamer {
public:
    using Keyframes = std::vector<Ky3PureTimeLineKeyframe>;

    Ky3PureTimeLine() = default;
    ~Ky3PureTimeLine() override = default;

    // Stream form: i32 version 0, f64 total time, i32 track count, then per
    // track its name, bool enabled, i32 keyframe count and (time, value)
    // pairs of f64. Reading checks every count against the bytes left and
    // throws PexaError "Bad format" for an impossible one.
    void read_class(PexaStreamOperators& stream) override;
    void write_class(PexaStreamOperators& stream) override;

    virtual void copyFrom(Ky3PureTimeLine* other);

    // Dictionary form: {"TOTAL_TIME": float, "TRACKS": [{"NAME": str,
    // "ENABLED": 0 or 1, "KEYFRAMES": [{"TIME": float, "VALUE": float}]}]}.
    virtual void convertToDict(PyObject* dict);
    // Reads the dictionary form; missing or malformed entries give zeros,
    // disabled tracks or no tracks. Keyframes are taken in list order.
    virtual void initWithDict(PyObject* dict);
    // The keyframes within [from, to] (absolute times) of every track, or of
    // the named track only (no "TRACKS" when it does not exist);
    // "TOTAL_TIME" = to - from.
    virtual void convertToDict(PyObject* dict, double from, double to, PexaUniString* track);
    // A new list of (time, name, value) triples flattened into one list, for
    // the keyframes within [from, to] of the named tracks that exist (all
    // tracks when none are named), ordered by time.
    virtual PyObject* convertToFlatList(double from, double to, std::vector<PexaUniString*> trackNames);

    virtual void clearAllTracks();
    virtual void clearAllTracksInTimeRange(double from, double to);
    virtual bool isTrackEnabled(const PexaUniString& name);
    virtual void setTrackEnabled(const PexaUniString& name, bool enabled);
    virtual void clearKeyFrames(const PexaUniString& name);
    // Inserts (max(time, 0), value) and returns its index, or -1 for a
    // disabled track, for a value already in effect at that time when
    // skipUnchanged is set, and for a time that is not a number. A keyframe
    // at the same time is replaced. Raises totalTime to the time.
    virtual int addKeyFrame(const PexaUniString& name, double time, double value, bool skipUnchanged);
    // The keyframe in effect at time (the first one before it), null when
    // the track is empty.
    virtual Ky3PureTimeLineKeyframe* findNearestKeyFrame(const PexaUniString& name, double time);
    virtual int findNearestKeyFramePos(const PexaUniString& name, double time);
    // A new dictionary from track name to the value of each track's
    // getLastKeyFrameInTimeRange; tracks without one are left out.
    virtual PyObject* getPyLastValueForAllTracksInTimeRange(double from, double to);
    // The keyframe in effect at to, when its time lies within [from, to].
    virtual Ky3PureTimeLineKeyframe* getLastKeyFrameInTimeRange(const PexaUniString& name, double from,
                                                                double to);
    virtual int getNKeyframes(const PexaUniString& name);
    virtual void removeKeyFrameAtPos(const PexaUniString& name, int pos);
    virtual bool getInfoAtPos(const PexaUniString& name, int pos, double& time, double& value);
    virtual void setValueAtPos(const PexaUniString& name, int pos, double value);
    virtual bool getInfoAtTime(const PexaUniString& name, double time, double& value, double& keyTime,
                               double& keyValue);
    virtual int moveKeyFrameToTime(const PexaUniString& name, int pos, double time);
    virtual void setTotalTime(double t);
    // The keyframe in effect at time, or keyframes.end() for an empty track.
    virtual Keyframes::iterator findNearestKeyFrameIterator(Keyframes& keyframes, double time);
    virtual void removeKeyframesOutsideTotalTime();

    // Binary search for the last keyframe at or before time, on a track with
    // at least two keyframes and time within them. Always ends, also on a
    // track that is not sorted.
    Keyframes::iterator binaryFindKeyFrame(Keyframes& keyframes, double time);
    Ky3PureTimeLineKeyframe* getLastKeyFrameInTimeRange(Keyframes& keyframes, double from, double to);
    void clearKeyFramesInTimeRange(const PexaUniString& name, double from, double to);

    std::map<PexaUniString, Ky3PureTimeLineTrack> tracks;
    double totalTime = 60.0;

private:
    Ky3PureTimeLineTrack& track(const PexaUniString& name);
    PyObject* trackToDict(const PexaUniString& name, const Ky3PureTimeLineTrack& track, double from,
                          double to, bool limit);
    // A new list of track dictionaries (only the named track when given).
    PyObject* tracksToList(double from, double to, bool limit, const PexaUniString* only);
};
