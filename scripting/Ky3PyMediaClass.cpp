/*
 * Lets scripts handle a media: each bound function parses its argument tuple, finds the runtime
 * state behind the wrapper, and then works on the stored media or on its loaded counterpart in the
 * media cache. Stored settings are written straight to the stored media, and some setters then
 * tell the media manager about the change. Work on the loaded media goes through a scoped lock
 * that loads it when needed, so functions that should not cause a load first ask whether it is
 * cached. The runtime state is looked up anew in each call, because release can remove it while
 * scripts still hold wrappers. Two method tables bind the functions to their script names, and the
 * constructor hands both to the base class.
 */
#include "Ky3PyMediaClass.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Ky3PlayerMediaBase.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerPreloadMovieBase.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePlayMediaExt.h"
#include "Ky3PyMethodSupport.h"

namespace {

using MediaClass = Ky3PyMediaClass;

// Runs a body through ky3_py_method under this class and the given name. Bodies return null
// whenever they have no object to give, after a successful setter as well as after bad input, so
// null alone does not mean failure here.
template <class Body>
PyObject* method(const char* name, Body&& body)
{
    return ky3_py_method(MediaClass::thisClass, name, std::forward<Body>(body));
}

// The runtime state of a live wrapper that still has its stored media.
Ky3PurePlayMediaExt* live(PyObject* instance)
{
    // Both tests are needed: native gives null for an object that is no Ky3Media, and a runtime
    // state may exist without stored media. Callers may therefore use extension->media without
    // testing it again.
    Ky3PurePlayMediaExt* extension = MediaClass::thisClass->native(instance);
    return extension != nullptr && extension->media != nullptr ? extension : nullptr;
}

// The runtime state of (instance) alone ("O:").
Ky3PurePlayMediaExt* alone(PyObject* args)
{
    PyObject* instance = nullptr;
    if (!ky3_py_parse(args, "O:Ky3Media", &instance))
        return nullptr;
    return live(instance);
}

// The stored media of (instance) alone.
Ky3PureAbstractMedia* storedAlone(PyObject* args)
{
    Ky3PurePlayMediaExt* extension = alone(args);
    return extension != nullptr ? extension->media : nullptr;
}

// (instance, str): the stored media and the text.
Ky3PureAbstractMedia* withKeyword(PyObject* args, std::string& keyword)
{
    PyObject* instance = nullptr;
    const char* text = nullptr;
    if (!ky3_py_parse(args, "Os:Ky3Media", &instance, &text))
        return nullptr;
    // The text is copied before the wrapper is looked up, so keyword can be filled even when the
    // result is null; callers test the media first.
    keyword = text;
    Ky3PurePlayMediaExt* extension = live(instance);
    return extension != nullptr ? extension->media : nullptr;
}

PyObject* newText(const char* text)
{
    return PyUnicode_FromString(text);
}

// ---------------------------------------------------------------- attributes

PyObject* getAttr(PyObject*, PyObject* args)
{
    // An attribute name that matches no branch gives null, as does a wrapper without stored media.
    // The type is turned into its keyword at each read, so it follows a changePath at once.
    return method("__getattr__", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Media", &instance, &name))
            return nullptr;
        Ky3PurePlayMediaExt* extension = live(instance);
        if (extension == nullptr)
            return nullptr;
        Ky3PureAbstractMedia* media = extension->media;
        if (ky3_py_name_is(name, "name"))
            return Ky3PlayerTools::uniToPyString(media->name);
        // The media set is reached through its own runtime state, which hands out a script handle;
        // a media without one gives null.
        if (ky3_py_name_is(name, "mediaSet"))
            return extension->mediaSetExtension != nullptr ? extension->mediaSetExtension->create_handle_instance()
                                                           : nullptr;
        if (ky3_py_name_is(name, "path"))
            return Ky3PlayerTools::uniToPyString(media->path);
        if (ky3_py_name_is(name, "type"))
            return newText(MediaClass::kindKeyword(media->type));
        return nullptr;
    });
}

PyObject* setAttr(PyObject*, PyObject* args)
{
    return method("__setattr__", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr, *value = nullptr;
        // Only "name" can be written. Setting "path", "type" or "mediaSet" ends here without any
        // change; changePath is the way to alter the path, and the type with it.
        if (!ky3_py_parse(args, "OOO:Ky3Media", &instance, &name, &value) || !ky3_py_name_is(name, "name"))
            return nullptr;
        // The value is converted before the wrapper is looked up, so no pointer to the runtime
        // state is held across the conversion.
        const PexaUniString text = Ky3PlayerTools::pyToUniString(value);
        if (Ky3PurePlayMediaExt* extension = live(instance))
            extension->media->name = text;
        return nullptr;
    });
}

// ---------------------------------------------------------------- stored settings

PyObject* release(PyObject*, PyObject* args)
{
    return method("release", [&]() -> PyObject* {
        Ky3PurePlayMediaExt* extension = alone(args);
        // The media set does the removal, so a media that is not attached to a live set is left as
        // it is.
        if (extension == nullptr || extension->mediaSetExtension == nullptr ||
            extension->mediaSetExtension->mediaSet == nullptr)
            return nullptr;
        // The stored media and its runtime state go: every wrapper dies.
        extension->mediaSetExtension->mediaSet->removeMedia(extension->media);
        // From here on neither extension nor its media may be touched, since the removal has taken
        // both away.
        return nullptr;
    });
}

PyObject* setMediaStorage(PyObject*, PyObject* args)
{
    return method("setMediaStorage", [&]() -> PyObject* {
        std::string keyword;
        Ky3PureAbstractMedia* media = withKeyword(args, keyword);
        if (media == nullptr)
            return nullptr;
        // The stored codes are 0 for full preload, 1 for stream and 2 for stream with preload.
        // "PRELOAD" is an alias that reads back as "FULL_PRELOAD", and an unknown keyword keeps
        // the old value. The manager is not told, so getCachedMediaStorage can differ from this
        // setting for a media that is already loaded.
        if (keyword == "FULL_PRELOAD" || keyword == "PRELOAD")
            media->mediaStorage = 0;
        else if (keyword == "STREAM")
            media->mediaStorage = 1;
        else if (keyword == "STREAM_PRELOAD")
            media->mediaStorage = 2;
        return nullptr;
    });
}

PyObject* getMediaStorage(PyObject*, PyObject* args)
{
    return method("getMediaStorage", [&]() -> PyObject* {
        Ky3PureAbstractMedia* media = storedAlone(args);
        if (media == nullptr)
            return nullptr;
        // An image reports full preload whatever is stored: with mediaStorage 1 it still answers
        // "FULL_PRELOAD", while a movie with 1 answers "STREAM".
        if (media->type == ky3_MediaImage || media->mediaStorage == 0)
            return newText("FULL_PRELOAD");
        return newText(media->mediaStorage == 2 ? "STREAM_PRELOAD" : "STREAM");
    });
}

PyObject* setStreamQuality(PyObject*, PyObject* args)
{
    return method("setStreamQuality", [&]() -> PyObject* {
        std::string keyword;
        Ky3PureAbstractMedia* media = withKeyword(args, keyword);
        if (media == nullptr)
            return nullptr;
        // Any keyword other than "HIGH" selects normal quality, unlike setMediaStorage, where an
        // unknown keyword changes nothing.
        media->streamQuality = keyword == "HIGH" ? ky3_MediaStreamQualityHigh : ky3_MediaStreamQualityNormal;
        // The new value must be stored before this call, because the manager is given only the
        // media and no quality. Without a manager the setting is simply kept.
        if (Ky3PlayerMediaManagerBase* manager = Ky3PlayerMediaManagerBase::getMediaManager())
            manager->updateStreamQualityForMedia(media);
        return nullptr;
    });
}

PyObject* getStreamQuality(PyObject*, PyObject* args)
{
    return method("getStreamQuality", [&]() -> PyObject* {
        Ky3PureAbstractMedia* media = storedAlone(args);
        if (media == nullptr)
            return nullptr;
        return newText(media->streamQuality == ky3_MediaStreamQualityHigh ? "HIGH" : "NORMAL");
    });
}

PyObject* setMovieStreamBufferSize(PyObject*, PyObject* args)
{
    return method("setMovieStreamBufferSize", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        int width = 0, height = 0;
        if (!ky3_py_parse(args, "Oii:Ky3Media", &instance, &width, &height))
            return nullptr;
        Ky3PurePlayMediaExt* extension = live(instance);
        if (extension == nullptr)
            return nullptr;
        // Both sizes are stored as given, with no range check, and before the manager call, which
        // receives them only through the media.
        extension->media->movieStreamBufferWidth = width;
        extension->media->movieStreamBufferHeight = height;
        if (Ky3PlayerMediaManagerBase* manager = Ky3PlayerMediaManagerBase::getMediaManager())
            manager->updateMovieStreamSizeForMedia(extension->media);
        return nullptr;
    });
}

// The field is a template argument, so each instance is a plain function that fits a method table
// row. All instances run under the shared name "stored setting", not under their script names.
template <int32_t Ky3PureAbstractMedia::*field>
PyObject* storedInteger(PyObject*, PyObject* args)
{
    return method("stored setting", [&]() -> PyObject* {
        Ky3PureAbstractMedia* media = storedAlone(args);
        return media != nullptr ? PyLong_FromLong(media->*field) : nullptr;
    });
}

PyObject* setSurfaceFiltering(PyObject*, PyObject* args)
{
    return method("setSurfaceFiltering", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        const char* magnification = nullptr;
        const char* minification = nullptr;
        if (!ky3_py_parse(args, "Oss:Ky3Media", &instance, &magnification, &minification))
            return nullptr;
        Ky3PurePlayMediaExt* extension = live(instance);
        if (extension == nullptr)
            return nullptr;
        // Magnification comes first in the script call, then minification. Both are set before the
        // manager is told, so it is called once for the pair.
        extension->media->filteringMag = Ky3PlayerTools::stringToFiltering(magnification);
        extension->media->filteringMin = Ky3PlayerTools::stringToFiltering(minification);
        if (Ky3PlayerMediaManagerBase* manager = Ky3PlayerMediaManagerBase::getMediaManager())
            manager->updateFilteringForMedia(extension->media);
        return nullptr;
    });
}

template <int32_t Ky3PureAbstractMedia::*field>
PyObject* filteringKeyword(PyObject*, PyObject* args)
{
    return method("getSurfaceFiltering", [&]() -> PyObject* {
        Ky3PureAbstractMedia* media = storedAlone(args);
        // The temporary string from filteringToString lives until the end of the full expression,
        // long enough for Python to copy its characters.
        return media != nullptr ? PyUnicode_FromString(Ky3PlayerTools::filteringToString(media->*field).c_str())
                                : nullptr;
    });
}

PyObject* changePath(PyObject*, PyObject* args)
{
    return method("changePath", [&]() -> PyObject* {
        // A str (or bytes) path as item 1.
        if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) < 2)
            return nullptr;
        PyObject* pathObject = PyTuple_GET_ITEM(args, 1);
        if (!PyUnicode_Check(pathObject) && !PyBytes_Check(pathObject))
            return nullptr;
        // As in setAttr, the conversion comes before the lookup of the runtime state.
        const PexaUniString path = Ky3PlayerTools::pyToUniString(pathObject);
        Ky3PurePlayMediaExt* extension = live(PyTuple_GET_ITEM(args, 0));
        if (extension == nullptr)
            return nullptr;
        extension->media->path = path;
        // The type is derived again from the new path, so the two stay in step; getMediaStorage
        // and exportCanvas both branch on it.
        extension->media->type = Ky3PlayerTools::findMediaFileType(path);
        return nullptr;
    });
}

// ---------------------------------------------------------------- the media cache

// Whether the media cache holds the stored media's path.
bool loaded(Ky3PureAbstractMedia* media)
{
    // Takes no lock and does not call getMedia, so callers use it to avoid the load that a
    // CallLock would cause. A null media counts as not loaded, which lets cacheUnlock pass its
    // lookup result unchecked.
    Ky3PlayerMediaManagerBase* manager = Ky3PlayerMediaManagerBase::getMediaManager();
    return manager != nullptr && media != nullptr && manager->isMediaLoaded(media);
}

// A lock on the loaded media (loading it when needed) for the span of a
// call, given back as a query lock (the media's idle time is left alone) or
// a use lock. media is null when the cache cannot load it.
class CallLock {
public:
    enum Kind { Query, Use };
    CallLock(Ky3PureAbstractMedia* stored, Kind kind)
        : manager(Ky3PlayerMediaManagerBase::getMediaManager()), query(kind == Query)
    {
        // Without a manager or a stored media nothing is requested and media stays null, so
        // callers need to test only media.
        if (manager != nullptr && stored != nullptr)
            media = manager->getMedia(stored);
    }
    ~CallLock()
    {
        // One successful getMedia is matched by one unlockMedia on every way out of the caller's
        // scope, early returns included. A non-null media implies a non-null manager, so manager
        // needs no test.
        if (media != nullptr)
            manager->unlockMedia(media, query);
    }
    // A copy would unlock the same media a second time, so copying is ruled out.
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;

    Ky3PlayerMediaManagerBase* manager;
    Ky3PlayerMediaBase* media = nullptr;

private:
    // Passed on to unlockMedia, where true marks the lock as a mere query.
    bool query;
};

PyObject* inspectContentASync(PyObject*, PyObject* args)
{
    return method("inspectContentASync", [&]() -> PyObject* {
        PyObject *instance = nullptr, *widthObject = nullptr, *heightObject = nullptr, *timeObject = nullptr;
        // Width and height must be Python integers, so 64.0 is refused, while time may be any
        // number that Python can turn into a double.
        if (!ky3_py_parse(args, "OOOO:Ky3Media", &instance, &widthObject, &heightObject, &timeObject) ||
            !PyLong_Check(widthObject) || !PyLong_Check(heightObject))
            return nullptr;
        const long long width = ky3_py_integer(widthObject);
        const long long height = ky3_py_integer(heightObject);
        const double time = PyFloat_AsDouble(timeObject);
        // PyFloat_AsDouble reports failure through the Python error state, since its -1.0 could
        // also be a real time. The one test comes after all three conversions and so also catches
        // an error left by the integer ones.
        if (PyErr_Occurred() != nullptr || !std::isfinite(time))
            return nullptr;
        Ky3PurePlayMediaExt* extension = live(instance);
        Ky3PlayerMediaManagerBase* manager = Ky3PlayerMediaManagerBase::getMediaManager();
        if (extension == nullptr || manager == nullptr)
            return nullptr;
        // The inspector is created at the first request and kept in the runtime state, where later
        // requests reuse it and inspectContentASyncResult finds it.
        if (extension->asyncMediaInfo == nullptr)
            extension->asyncMediaInfo.reset(manager->createASyncMediaInfo());
        if (extension->asyncMediaInfo != nullptr)
            extension->asyncMediaInfo->pyInspectMedia(
                extension->media, static_cast<int>(std::clamp<long long>(width, 0, 1 << 16)),
                static_cast<int>(std::clamp<long long>(height, 0, 1 << 16)), time);
        return nullptr;
    });
}

PyObject* inspectContentASyncResult(PyObject*, PyObject* args)
{
    return method("inspectContentASyncResult", [&]() -> PyObject* {
        Ky3PurePlayMediaExt* extension = alone(args);
        // Without an earlier inspectContentASync there is no inspector, and the result is null.
        if (extension == nullptr || extension->asyncMediaInfo == nullptr)
            return nullptr;
        return extension->asyncMediaInfo->pyGetResult();
    });
}

PyObject* setCachePriority(PyObject*, PyObject* args)
{
    return method("setCachePriority", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        int priority = 0;
        if (!ky3_py_parse(args, "Oi:Ky3Media", &instance, &priority))
            return nullptr;
        Ky3PurePlayMediaExt* extension = live(instance);
        if (extension == nullptr)
            return nullptr;
        // Priorities are held to 0 to 4, so 9 is stored as 4 and -1 as 0. The value is kept in the
        // runtime state, which makes it available while the media is not loaded.
        extension->cachePriority = std::clamp(priority, 0, 4);
        // A loaded media gets the priority at once; one that is not loaded is not loaded just for
        // this.
        if (loaded(extension->media)) {
            CallLock lock(extension->media, CallLock::Query);
            if (lock.media != nullptr)
                lock.media->setCachePriority(extension->cachePriority);
        }
        return nullptr;
    });
}

PyObject* getCachePriority(PyObject*, PyObject* args)
{
    return method("getCachePriority", [&]() -> PyObject* {
        Ky3PurePlayMediaExt* extension = alone(args);
        if (extension == nullptr)
            return nullptr;
        // The loaded media's own priority wins over the one kept in the runtime state, which is
        // the answer only when nothing is loaded. The Python number is built before the lock is
        // given back.
        if (loaded(extension->media)) {
            CallLock lock(extension->media, CallLock::Query);
            if (lock.media != nullptr)
                return PyLong_FromLong(lock.media->getCachePriority());
        }
        return PyLong_FromLong(extension->cachePriority);
    });
}

PyObject* cacheLoad(PyObject*, PyObject* args)
{
    return method("cacheLoad", [&]() -> PyObject* {
        // Constructing the lock is the whole work: it loads the media, and the use lock is given
        // back when the body ends. For a null media it does nothing.
        CallLock lock(storedAlone(args), CallLock::Use);
        return nullptr;
    });
}

PyObject* cacheLock(PyObject*, PyObject* args)
{
    return method("cacheLock", [&]() -> PyObject* {
        CallLock lock(storedAlone(args), CallLock::Use);
        // The user lock is separate from the call's own lock: the latter ends with this body,
        // while the former is left in place for cacheUnlock to undo.
        if (lock.media != nullptr)
            lock.media->userLock();
        return nullptr;
    });
}

PyObject* cacheUnlock(PyObject*, PyObject* args)
{
    return method("cacheUnlock", [&]() -> PyObject* {
        Ky3PureAbstractMedia* media = storedAlone(args);
        // A media that is not loaded has no user lock to give back, and taking a CallLock would
        // load it for nothing.
        if (!loaded(media))
            return nullptr;
        CallLock lock(media, CallLock::Use);
        if (lock.media != nullptr)
            lock.media->userUnlock();
        return nullptr;
    });
}

// A flag of the loaded media under a query lock; 0 when it is not loaded.
template <bool (*ask)(Ky3PlayerMediaBase&)>
PyObject* loadedFlag(PyObject*, PyObject* args)
{
    // The question is a template argument, so one body serves both isCacheLocked and
    // isCachePurgeable. A wrapper without stored media gives null instead of 0.
    return method("cache query", [&]() -> PyObject* {
        Ky3PureAbstractMedia* media = storedAlone(args);
        if (media == nullptr)
            return nullptr;
        bool answer = false;
        if (loaded(media)) {
            CallLock lock(media, CallLock::Query);
            answer = lock.media != nullptr && ask(*lock.media);
        }
        return PyLong_FromLong(answer ? 1 : 0);
    });
}

bool userLocked(Ky3PlayerMediaBase& media)
{
    return media.isUserLocked();
}

// No lock is held apart from the query's own.
bool purgeable(Ky3PlayerMediaBase& media)
{
    // This holds only when called under one lock, as loadedFlag does: a count of 1 is that query
    // itself, while 2 means another holder and gives false.
    return media.getLockCount() <= 1;
}

PyObject* isCached(PyObject*, PyObject* args)
{
    return method("isCached", [&]() -> PyObject* {
        Ky3PureAbstractMedia* media = storedAlone(args);
        // Only asks the cache and takes no lock, so the query itself never loads the media, in
        // contrast to isReady.
        return media != nullptr ? PyLong_FromLong(loaded(media) ? 1 : 0) : nullptr;
    });
}

PyObject* getCachedMediaStorage(PyObject*, PyObject* args)
{
    return method("getCachedMediaStorage", [&]() -> PyObject* {
        Ky3PureAbstractMedia* media = storedAlone(args);
        if (media == nullptr)
            return nullptr;
        if (!loaded(media))
            return newText("UNLOADED");
        CallLock lock(media, CallLock::Use);
        // The media was loaded a moment ago, but getMedia can still give null, so the answer falls
        // back to unloaded.
        if (lock.media == nullptr)
            return newText("UNLOADED");
        Ky3PlayerPreloadMovieBase* preload = lock.media->getPreloadMovie();
        // Judged by what the loaded media really holds, not by the stored setting. A preload movie
        // that has failed does not count as a full preload; the memory copy then decides between
        // the two stream answers.
        if (lock.media->hasImageLoader() || (preload != nullptr && !preload->hasFailed()))
            return newText("FULL_PRELOAD");
        return newText(lock.media->hasMemoryCopy() ? "STREAM_PRELOAD" : "STREAM");
    });
}

PyObject* cachePurge(PyObject*, PyObject* args)
{
    return method("cachePurge", [&]() -> PyObject* {
        Ky3PureAbstractMedia* media = storedAlone(args);
        Ky3PlayerMediaManagerBase* manager = Ky3PlayerMediaManagerBase::getMediaManager();
        // Only the cache entry is addressed; the stored media and its settings stay as they are.
        if (media != nullptr && manager != nullptr)
            manager->flushMedia(media);
        return nullptr;
    });
}

PyObject* isReady(PyObject*, PyObject* args)
{
    return method("isReady", [&]() -> PyObject* {
        Ky3PureAbstractMedia* media = storedAlone(args);
        if (media == nullptr)
            return nullptr;
        // There is no loaded test before this lock, so asking for readiness starts the load of an
        // uncached media. The query kind leaves its idle time alone.
        CallLock lock(media, CallLock::Query);
        return PyLong_FromLong(lock.media != nullptr && lock.media->isReady() ? 1 : 0);
    });
}

PyObject* waitReady(PyObject*, PyObject* args)
{
    return method("waitReady", [&]() -> PyObject* {
        // The use lock is held for the whole wait, and a media that is not cached is loaded first.
        CallLock lock(storedAlone(args), CallLock::Use);
        if (lock.media != nullptr)
            lock.media->waitReady();
        return nullptr;
    });
}

PyObject* exportCanvas(PyObject*, PyObject* args)
{
    return method("exportCanvas", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        double seconds = 0.0;
        int whole = 0;
        // A float time is tried first, and the integer form only when that parse fails; a time of
        // 3 read as an integer becomes 3.0 below.
        if (ky3_py_parse(args, "Od:Ky3Media", &instance, &seconds)) {
        } else if (ky3_py_parse(args, "Oi:Ky3Media", &instance, &whole)) {
            seconds = whole;
        } else {
            return nullptr;
        }
        Ky3PurePlayMediaExt* extension = live(instance);
        Ky3PlayerMediaManagerBase* manager = Ky3PlayerMediaManagerBase::getMediaManager();
        if (extension == nullptr || manager == nullptr)
            return nullptr;
        Ky3PureAbstractMedia* media = extension->media;
        // The plain way serves anything that is not a movie, a movie already stored as stream, and
        // a movie already in the cache. What is left is an uncached movie with storage 0 or 2,
        // which would otherwise be preloaded for a single still.
        if (media->type != ky3_MediaMovie || media->mediaStorage == 1 || loaded(media)) {
            CallLock lock(media, CallLock::Use);
            return lock.media != nullptr ? lock.media->createCanvasAtTime(seconds) : nullptr;
        }
        // A movie loaded only for this still: streamed from disk instead of
        // preloaded whole, and freed again afterwards.
        const int32_t stored = media->mediaStorage;
        media->mediaStorage = 1;
        Ky3PlayerMediaBase* still = manager->getMedia(media);
        // The script's setting is put back right after getMedia, before the canvas is made. Script
        // code that runs then sees the true value, and nothing is written to a stored media that
        // it may have released.
        media->mediaStorage = stored;
        if (still == nullptr)
            return nullptr;
        PyObject* canvas = still->createCanvasAtTime(seconds);
        // This lock was taken without a CallLock, so it is given back by hand, also when no canvas
        // could be made. False marks it as a use, not a query.
        manager->unlockMedia(still, false);
        // Making the canvas ran script code: the stored media may be gone.
        if ((extension = live(instance)) != nullptr)
            manager->flushMedia(extension->media);
        return canvas;
    });
}

PyObject* inspectContent(PyObject*, PyObject* args)
{
    return method("inspectContent", [&]() -> PyObject* {
        Ky3PureAbstractMedia* media = storedAlone(args);
        Ky3PlayerMediaManagerBase* manager = Ky3PlayerMediaManagerBase::getMediaManager();
        if (media == nullptr || manager == nullptr)
            return nullptr;
        // An uncached media is inspected by the manager directly, without a CallLock and its
        // getMedia.
        if (!loaded(media))
            return manager->inspectContentDirect(media);
        CallLock lock(media, CallLock::Use);
        return lock.media != nullptr ? lock.media->inspectContent() : nullptr;
    });
}

// Binds script names to functions. Python reads such a table up to its end row, so new rows go
// above it, and the table must outlive the class, which its static storage ensures.
PyMethodDef mediaMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyMediaClass),
    KY3_PY_METHOD_ROW("release", &release),
    KY3_PY_METHOD_ROW("inspectContentASync", &inspectContentASync),
    KY3_PY_METHOD_ROW("inspectContentASyncResult", &inspectContentASyncResult),
    KY3_PY_METHOD_ROW("setMediaStorage", &setMediaStorage),
    KY3_PY_METHOD_ROW("getMediaStorage", &getMediaStorage),
    KY3_PY_METHOD_ROW("setCachePriority", &setCachePriority),
    KY3_PY_METHOD_ROW("getCachePriority", &getCachePriority),
    KY3_PY_METHOD_ROW("setMovieStreamBufferSize", &setMovieStreamBufferSize),
    KY3_PY_METHOD_ROW("getMovieStreamBufferWidth", (&storedInteger<&Ky3PureAbstractMedia::movieStreamBufferWidth>)),
    KY3_PY_METHOD_ROW("getMovieStreamBufferHeight", (&storedInteger<&Ky3PureAbstractMedia::movieStreamBufferHeight>)),
    KY3_PY_METHOD_ROW("setSurfaceFiltering", &setSurfaceFiltering),
    KY3_PY_METHOD_ROW("getSurfaceFilteringMag", (&filteringKeyword<&Ky3PureAbstractMedia::filteringMag>)),
    KY3_PY_METHOD_ROW("getSurfaceFilteringMin", (&filteringKeyword<&Ky3PureAbstractMedia::filteringMin>)),
    KY3_PY_METHOD_ROW("setStreamQuality", &setStreamQuality),
    KY3_PY_METHOD_ROW("getStreamQuality", &getStreamQuality),
    KY3_PY_METHOD_ROW("changePath", &changePath),
    KY3_PY_METHOD_ROW("cacheLoad", &cacheLoad),
    KY3_PY_METHOD_ROW("cacheLock", &cacheLock),
    KY3_PY_METHOD_ROW("cacheUnlock", &cacheUnlock),
    KY3_PY_METHOD_ROW("isCacheLocked", &loadedFlag<&userLocked>),
    KY3_PY_METHOD_ROW("isCached", &isCached),
    KY3_PY_METHOD_ROW("isCachePurgeable", &loadedFlag<&purgeable>),
    KY3_PY_METHOD_ROW("getCachedMediaStorage", &getCachedMediaStorage),
    KY3_PY_METHOD_ROW("cachePurge", &cachePurge),
    KY3_PY_METHOD_ROW("isReady", &isReady),
    KY3_PY_METHOD_ROW("waitReady", &waitReady),
    KY3_PY_METHOD_ROW("exportCanvas", &exportCanvas),
    KY3_PY_METHOD_ROW("inspectContent", &inspectContent),
    KY3_PY_END_OF_TABLE,
};

// The attribute hooks have a table of their own, since the constructor passes them apart from the
// ordinary methods.
PyMethodDef mediaAttrMethods[] = {
    KY3_PY_METHOD_ROW("__setattr__", &setAttr),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr),
    KY3_PY_END_OF_TABLE,
};

// The attributes, read and written through the hooks.
PyGetSetDef mediaAttributeNames[] = {
    KY3_PY_HOOK_ATTRIBUTE("name"),
    KY3_PY_HOOK_ATTRIBUTE("mediaSet"),
    KY3_PY_HOOK_ATTRIBUTE("path"),
    KY3_PY_HOOK_ATTRIBUTE("type"),
    KY3_PY_END_OF_ATTRIBUTES,
};

} // namespace

// Hands both method tables to the base class and then sets the attribute list. A new attribute
// needs a row in that list and a branch in getAttr, and one in setAttr too if scripts may write
// it.
Ky3PyMediaClass::Ky3PyMediaClass()
    : Ky3PyClassTail(mediaMethods, mediaAttrMethods, Ky3PurePlayMediaExt::scriptClassName, true)
{
    attributes = mediaAttributeNames;
}

// Builds the long text with name, path and type keyword. It starts with a closing bracket, so it
// continues a line opened by the caller. The pointer is cast to the supervisor part first, as in
// native, because a void pointer carries no type for dynamic_cast to work on.
std::string Ky3PyMediaClass::describe(const void* object) const
{
    const auto* extension =
        dynamic_cast<const Ky3PurePlayMediaExt*>(static_cast<const Ky3PyHandlerSupervisor*>(object));
    if (extension == nullptr || extension->media == nullptr)
        return ") = ?";
    const Ky3PureAbstractMedia& media = *extension->media;
    return "):\n\tname = " + Ky3PlayerTools::convertUniString(media.name) +
           "\n\tfilePath = " + Ky3PlayerTools::convertUniString(media.path) + "\n\ttype = " +
           kindKeyword(media.type) + "\n";
}

// Gives the short form with the name only, and a bare "<Ky3Media>" for a null instance or one
// without stored media, so it can be called on a released wrapper.
std::string Ky3PyMediaClass::represent(PyObject* instance) const
{
    const Ky3PurePlayMediaExt* extension = instance != nullptr ? native(instance) : nullptr;
    if (extension == nullptr || extension->media == nullptr)
        return "<Ky3Media>";
    return "<Ky3Media: " + Ky3PlayerTools::convertUniString(extension->media->name) + ">";
}

// The untyped pointer must first become the supervisor type it was stored as; a direct cast to the
// runtime state could give a wrong address. The dynamic_cast then yields null for a null pointer
// or a supervisor of another kind.
Ky3PurePlayMediaExt* Ky3PyMediaClass::native(PyObject* instance) const
{
    // The wrappers point at the supervisor part of the runtime state.
    return dynamic_cast<Ky3PurePlayMediaExt*>(static_cast<Ky3PyHandlerSupervisor*>(py2cpp_object(instance)));
}

// Gets the runtime state from an object passed as an argument, or null while the class has not
// been set up. Unlike live, it does not test for stored media, so the caller must.
Ky3PurePlayMediaExt* Ky3PyMediaClass::argument(PyObject* object)
{
    if (thisClass == nullptr)
        return nullptr;
    void* native = args_extract_cppobject(object, thisClass);
    return dynamic_cast<Ky3PurePlayMediaExt*>(static_cast<Ky3PyHandlerSupervisor*>(native));
}

// Returns string literals, so the caller never frees the result. A kind outside the listed ones
// reads as "UNKNOWN", which keeps getAttr and describe from meeting a null text.
const char* Ky3PyMediaClass::kindKeyword(int kind)
{
    switch (kind) {
    case ky3_MediaImage:
        return "IMAGE";
    case ky3_MediaSound:
        return "SOUND";
    case ky3_MediaMovie:
        return "MOVIE";
    case ky3_MediaShape:
        return "SHAPE";
    case ky3_MediaQuartzComposer:
        return "QUARTZCOMPOSER";
    case ky3_MediaFlash:
        return "FLASH";
    default:
        return "UNKNOWN";
    }
}
