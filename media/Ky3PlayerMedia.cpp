/*
 * Keeps the loaders of one stored media: an asynchronous canvas for an image, a preload or a pool
 * of streams for a movie, streams for Flash. initWithDef copies the settings and starts the loader
 * that fits the kind and load mode; isReady and waitReady then cover whatever loaders exist. Movie
 * streams move between a free and a used list as they are handed out and returned, while Flash
 * streams are made and released for each request. Use counts go through the manager, which also
 * caches the information dictionaries by path. Stills and information are read from these loaders,
 * borrowing a stream where none is at hand.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PlayerMedia.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "Ky3PlayerASyncCanvas.h"
#include "Ky3PlayerCanvasBase.h"
#include "Ky3PlayerDirectInspectMedia.h"
#include "Ky3PlayerFlashStream.h"
#include "Ky3PlayerFlashStreamMem.h"
#include "Ky3PlayerMediaManager.h"
#include "Ky3PlayerMovieStream.h"
#include "Ky3PlayerMovieStreamMem.h"
#include "Ky3PlayerPreloadMovie.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayMediaExt.h"
#include "Ky3PyAbstractClass.h"
#include "Ky3PyInit.h"

namespace {

bool isFolder(const PexaUniString& path)
{
    // With an error code the check throws nothing: a path that is missing or cannot be read counts
    // as no folder.
    std::error_code error;
    return std::filesystem::is_directory(Ky3PlayerTools::convertUniString(path), error);
}

// The load mode a stored media gets: a folder is always a full preload.
int32_t loadModeOf(Ky3PureAbstractMedia* media)
{
    if (media->type == ky3_MediaMovie && isFolder(media->path))
        return 0;
    return media->mediaStorage;
}

template <class Item>
bool takeOut(std::vector<Item*>& items, Item* item)
{
    // Removes the pointer only; the item itself lives on and the caller still has to place or
    // release it.
    const auto found = std::find(items.begin(), items.end(), item);
    if (found == items.end())
        return false;
    items.erase(found);
    return true;
}

void putItem(PyObject* dict, const char* key, PyObject* value)
{
    // Takes over the caller's reference to value. The dictionary adds its own, so the one passed
    // in is dropped after the insertion. A value that could not be made leaves its key out and its
    // Python error cleared.
    if (value == nullptr) {
        PyErr_Clear();
        return;
    }
    PyDict_SetItemString(dict, key, value);
    Py_DECREF(value);
}

const char* typeName(int kind, bool asynchronous)
{
    switch (kind) {
    case ky3_MediaImage: return "IMAGE";
    case ky3_MediaSound: return "SOUND";
    case ky3_MediaMovie: return "MOVIE";
    case ky3_MediaShape: return "SHAPE";
    // Matches newInfoDictionary, which gives this kind a size and memory figures only when
    // asynchronous is false.
    case ky3_MediaQuartzComposer: return asynchronous ? "UNKNOWN" : "QUARTZCOMPOSER";
    case ky3_MediaFlash: return "FLASH";
    default: return "UNKNOWN";
    }
}

}  // namespace

// Copies kind and path out of the stored media but starts no loading; that waits for initWithDef.
Ky3PlayerMedia::Ky3PlayerMedia(Ky3PlayerMediaManager* owner, Ky3PureAbstractMedia* media)
    : Ky3PlayerMediaBase(static_cast<ky3_MediaType>(media->type), loadModeOf(media)),
      kind(static_cast<ky3_MediaType>(media->type)), path(media->path), manager(owner)
{
}

Ky3PlayerMedia::~Ky3PlayerMedia()
{
    cleanup();
}

bool Ky3PlayerMedia::initWithDef(Ky3PureAbstractMedia* media)
{
    // Takes the stored mode as it is; the movie case below sets it back to 0 for a folder.
    loadMode = media->mediaStorage;
    streamQuality = static_cast<ky3_MediaStreamQuality>(media->streamQuality);
    magFiltering = static_cast<pxt_CanvasFiltering>(media->filteringMag);
    minFiltering = static_cast<pxt_CanvasFiltering>(media->filteringMin);
    streamWidth = media->movieStreamBufferWidth;
    streamHeight = media->movieStreamBufferHeight;
    // A missing extension or one of another class gives null here, and the priority stays as it
    // was.
    if (auto* state = dynamic_cast<Ky3PurePlayMediaExt*>(media->extension))
        setCachePriority(state->cachePriority);
    switch (kind) {
    case ky3_MediaImage: initAsImageType(); return asyncCanvas != nullptr;
    case ky3_MediaFlash: initAsFlashType(); return true;
    case ky3_MediaMovie:
        // A folder has no single file to stream, so it is preloaded whatever mode was stored.
        if (isFolder(path)) {
            loadMode = 0;
            initAsPreloadMovie();
        } else {
            if (loadMode == 0)
                initAsPreloadMovie();
            // In mode 0 the preload exists by now and no stream is opened. In the other modes a
            // first stream is opened at once, so that it can load before a layer asks for it.
            if (preloadMovie == nullptr)
                reserveNewMovieStream();
        }
        return true;
    default: return false;
    }
}

void Ky3PlayerMedia::initAsImageType()
{
    asyncCanvas = new Ky3PlayerASyncCanvas(path);
    asyncCanvas->filteringMin = minFiltering;
    asyncCanvas->filteringMag = magFiltering;
    // An image the main thread loaded before these were set gets the
    // filtering from getImageCanvas.
}

void Ky3PlayerMedia::initAsFlashType()
{
    // Only the memory copy is prepared here, and not in mode 1; the streams themselves come from
    // getNewFlashStream, which shares this copy among them.
    if (loadMode != 1 && flashMem == nullptr)
        flashMem = new Ky3PlayerFlashStreamMem(path);
}

void Ky3PlayerMedia::initAsPreloadMovie()
{
    preloadMovie = new Ky3PlayerPreloadMovie(path);
    preloadMovie->set_filtering(magFiltering, minFiltering);
}

void Ky3PlayerMedia::cleanup()
{
    // Each pointer is set to null and each list emptied after its release, so a second call finds
    // nothing left to let go.
    if (asyncCanvas != nullptr)
        asyncCanvas->release();
    asyncCanvas = nullptr;
    if (preloadMovie != nullptr)
        preloadMovie->release();
    preloadMovie = nullptr;
    if (movieMem != nullptr)
        movieMem->release();
    movieMem = nullptr;
    if (flashMem != nullptr)
        flashMem->release();
    flashMem = nullptr;
    for (Ky3PlayerFlashStream* stream : flashStreams)
        stream->release();
    flashStreams.clear();
    // Movie streams are marked for deletion instead of released like the other loaders. Both lists
    // must be walked before they are cleared, as they hold the pointers.
    for (Ky3PlayerMovieStream* stream : freeMovieStreams)
        stream->markForDeletion();
    for (Ky3PlayerMovieStream* stream : usedMovieStreams)
        stream->markForDeletion();
    freeMovieStreams.clear();
    usedMovieStreams.clear();
}

// --- Settings -------------------------------------------------------------------------

void Ky3PlayerMedia::updateFiltering(pxt_CanvasFiltering magnification, pxt_CanvasFiltering minification)
{
    // Movie and Flash streams already open keep their old filtering. getNewMovieStream compares it
    // with these fields, so a free stream with the old values is passed over and a new one opened.
    magFiltering = magnification;
    minFiltering = minification;
    if (asyncCanvas != nullptr) {
        asyncCanvas->filteringMin = minification;
        asyncCanvas->filteringMag = magnification;
        getImageCanvas();  // sets both on an image already loaded
    }
    if (preloadMovie != nullptr)
        preloadMovie->set_filtering(magnification, minification);
}

void Ky3PlayerMedia::updateMovieStreamSize(int width, int height)
{
    // Applies to streams opened from now on; a free stream of another requested size no longer
    // matches in getNewMovieStream.
    streamWidth = width;
    streamHeight = height;
}

void Ky3PlayerMedia::updateStreamQualityForMedia(ky3_MediaStreamQuality quality)
{
    streamQuality = quality;
    // Free streams are left out because getNewMovieStream sets the quality on a stream when it
    // hands it out.
    for (Ky3PlayerMovieStream* stream : usedMovieStreams)
        stream->quality = quality;
    for (Ky3PlayerFlashStream* stream : flashStreams)
        stream->setQuality(quality);
}

void Ky3PlayerMedia::setCachePriority(int priority)
{
    // Values outside the range move to its nearest end: 7 becomes 4 and -1 becomes 0.
    cachePriority = std::clamp(priority, 0, 4);
}

float Ky3PlayerMedia::autoReleaseMinSecs() const
{
    // A movie in mode 1 gets 60 seconds, a movie in another mode 5, and the other kinds 3.
    if (kind == ky3_MediaMovie)
        return loadMode == 1 ? 60.0f : 5.0f;
    return 3.0f;
}

double Ky3PlayerMedia::getMemorySize()
{
    // Counts the loaded image and the preloaded frames. Streams and their memory copies are not
    // included, and an image still loading adds 0.
    double size = 0.0;
    if (PexaCanvas* image = getImageCanvas())
        size += static_cast<double>(image->get_approximate_size());
    // The preload's estimate is held between 0 and the largest unsigned 32-bit value before it is
    // added.
    if (preloadMovie != nullptr)
        size += std::clamp(preloadMovie->getMemoryEstimate(), 0.0, 4294967295.0);
    return size;
}

bool Ky3PlayerMedia::hasMemoryCopy()
{
    // A movie copy counts unless it has failed; a Flash copy counts as soon as it exists.
    return (movieMem != nullptr && !movieMem->isFailed()) || flashMem != nullptr;
}

// --- Locks -----------------------------------------------------------------------------

void Ky3PlayerMedia::lock()
{
    // The manager does the counting, so a use count must not be changed around it.
    manager->lockMedia(this);
}

void Ky3PlayerMedia::unlock(bool noTimeStamp)
{
    manager->unlockMedia(this, noTimeStamp);
}

void Ky3PlayerMedia::userLock()
{
    // The flag limits the user to one use count: three calls of userLock followed by one
    // userUnlock leave the count where it began.
    if (userLocked)
        return;
    userLocked = true;
    lock();
}

void Ky3PlayerMedia::userUnlock()
{
    if (!userLocked)
        return;
    // Cleared before unlock, so the flag no longer claims a count that is being given back.
    userLocked = false;
    unlock(false);
}

// --- Loaders -----------------------------------------------------------------------------

PexaCanvas* Ky3PlayerMedia::getImageCanvas()
{
    // The image is the loading thread's until the load was attempted. The
    // media's filtering is set on it here, so that a change made while the
    // main thread was loading it is never lost.
    if (asyncCanvas == nullptr || !asyncCanvas->isReady())
        return nullptr;
    PexaCanvas* image = asyncCanvas->getCanvas();
    if (image != nullptr) {
        image->filtering_min = minFiltering;
        image->filtering_mag = magFiltering;
    }
    return image;
}

Ky3PlayerPreloadMovieBase* Ky3PlayerMedia::getPreloadMovie()
{
    return preloadMovie;
}

bool Ky3PlayerMedia::preloadUsable() const
{
    // A preload that is still loading has not failed and counts as usable, so callers run
    // waitReady first to get a final answer.
    return preloadMovie != nullptr && !preloadMovie->hasFailed();
}

void Ky3PlayerMedia::cancelFailedMoviePreload()
{
    // The use count held here keeps the media in use while its preload is taken away. The preload
    // goes whether it failed or not; later requests are served by streams from getNewMovieStream.
    lock();
    if (preloadMovie != nullptr)
        preloadMovie->release();
    preloadMovie = nullptr;
    unlock(false);
}

void Ky3PlayerMedia::fallBackFromFailedPreload()
{
    // The failed preload stays in place, so this condition would hold at each poll of isReady; the
    // check for empty lists is what limits it to one stream.
    if (preloadMovie != nullptr && preloadMovie->hasFailed() && freeMovieStreams.empty() && usedMovieStreams.empty())
        reserveNewMovieStream();
}

bool Ky3PlayerMedia::isReady()
{
    // This query can open a stream: after a failed preload the media turns unready again until the
    // new stream is parked or has failed.
    fallBackFromFailedPreload();
    // A free stream is ready once it lies parked with its first frame (or
    // failed): a layer that takes it shows that frame at once, and the still
    // at the start is copied from it without waking it.
    for (Ky3PlayerMovieStream* stream : freeMovieStreams)
        if (!stream->isReady(true) || !(stream->isParked() || stream->hasFailedToOpen()))
            return false;
    // A stream in use is awake for its layer and need not be parked, so being ready is enough.
    for (Ky3PlayerMovieStream* stream : usedMovieStreams)
        if (!stream->isReady(true))
            return false;
    if (asyncCanvas != nullptr && !asyncCanvas->isReady())
        return false;
    if (preloadMovie != nullptr && !preloadMovie->isReady())
        return false;
    for (Ky3PlayerFlashStream* stream : flashStreams)
        if (!stream->isReady())
            return false;
    // Loaders that do not exist are skipped, so a media without any counts as ready.
    return true;
}

void Ky3PlayerMedia::waitReady()
{
    // Comes first so that a stream opened in place of a failed preload is waited for in this same
    // call.
    fallBackFromFailedPreload();
    for (Ky3PlayerMovieStream* stream : freeMovieStreams)
        stream->waitReady();
    for (Ky3PlayerMovieStream* stream : usedMovieStreams)
        stream->waitReady();
    if (asyncCanvas != nullptr)
        asyncCanvas->waitReady();
    if (preloadMovie != nullptr)
        preloadMovie->waitReady();
    for (Ky3PlayerFlashStream* stream : flashStreams)
        stream->waitReady();
}

// --- Streams -----------------------------------------------------------------------------

Ky3PlayerMovieStream* Ky3PlayerMedia::reserveNewMovieStream()
{
    // One memory copy is made at the first need and passed to every later stream. In mode 1 none
    // is made here and the stream gets the path with a null copy.
    if (loadMode != 1 && movieMem == nullptr)
        movieMem = new Ky3PlayerMovieStreamMem(path);
    auto* stream = new Ky3PlayerMovieStream();
    stream->initMovie(path, streamWidth, streamHeight, magFiltering, minFiltering, movieMem);
    // The new stream starts out free; getNewMovieStream moves it to the used list when it hands it
    // out.
    freeMovieStreams.push_back(stream);
    return stream;
}

void Ky3PlayerMedia::dropFailedWakes()
{
    // A stream whose wake failed has no decoder any more: handed out, it
    // would show nothing to every later user. It goes, and the next request
    // opens the movie anew.
    std::erase_if(freeMovieStreams, [](Ky3PlayerMovieStream* stream) {
        if (!stream->hasFailedToWake())
            return false;
        // Erasing drops only the pointer, so the stream must be marked while it can still be
        // reached.
        stream->markForDeletion();
        return true;
    });
}

Ky3PlayerMovieStreamBase* Ky3PlayerMedia::getNewMovieStream()
{
    // Must run before the search, or a stream without a decoder could be picked as the match.
    dropFailedWakes();
    const auto matching = std::find_if(freeMovieStreams.begin(), freeMovieStreams.end(),
                                       [this](Ky3PlayerMovieStream* stream) {
                                           // All four settings must agree, since a free stream
                                           // keeps those it was opened with. For example, a stream
                                           // requested at 640 x 360 stays in the list once the
                                           // media asks for 320 x 180.
                                           return stream->getRequestedWidth() == streamWidth &&
                                                  stream->getRequestedHeight() == streamHeight &&
                                                  stream->getMagnification() == magFiltering &&
                                                  stream->getMinification() == minFiltering;
                                       });
    // Opening a stream appends to the list and may move its storage, so the search result is read
    // only when a match exists and not used afterwards.
    Ky3PlayerMovieStream* stream = matching != freeMovieStreams.end() ? *matching : reserveNewMovieStream();
    // Works for both cases, because a stream just reserved is in the free list too.
    takeOut(freeMovieStreams, stream);
    usedMovieStreams.push_back(stream);
    // The quality may have changed while the stream lay free, so it is set before the stream
    // wakes.
    stream->quality = streamQuality;
    stream->awake();
    return stream;
}

void Ky3PlayerMedia::releaseNewMovieStream(Ky3PlayerMovieStreamBase* given)
{
    // Only a stream this media handed out is taken back (and put to sleep).
    const auto found = std::find_if(usedMovieStreams.begin(), usedMovieStreams.end(),
                                    [given](Ky3PlayerMovieStream* stream) { return stream == given; });
    // A stream unknown to this media, or one returned twice, ends here; otherwise it could enter
    // the free list a second time.
    if (found == usedMovieStreams.end())
        return;
    Ky3PlayerMovieStream* stream = *found;
    stream->sleep();
    usedMovieStreams.erase(found);
    freeMovieStreams.push_back(stream);
    // Runs after the stream is back in the free list, so that one whose wake failed during its use
    // is dropped at once.
    dropFailedWakes();
}

Ky3PlayerFlashStreamBase* Ky3PlayerMedia::getNewFlashStream()
{
    // Makes the copy when initAsFlashType did not, for instance after the load mode changed from
    // 1.
    if (loadMode != 1 && flashMem == nullptr)
        flashMem = new Ky3PlayerFlashStreamMem(path);
    auto* stream = new Ky3PlayerFlashStream(path, magFiltering, minFiltering, streamQuality, flashMem);
    // There is no free list for Flash: each request makes a stream, and releaseNewFlashStream ends
    // it.
    flashStreams.push_back(stream);
    return stream;
}

void Ky3PlayerMedia::releaseNewFlashStream(Ky3PlayerFlashStreamBase* given)
{
    const auto found = std::find_if(flashStreams.begin(), flashStreams.end(),
                                    [given](Ky3PlayerFlashStream* stream) { return stream == given; });
    if (found == flashStreams.end())
        return;
    Ky3PlayerFlashStream* stream = *found;
    // Taken out of the list before the release, so that isReady and cleanup cannot reach a stream
    // that was let go.
    flashStreams.erase(found);
    stream->release();
}

// --- Still images and information --------------------------------------------------------

PyObject* Ky3PlayerMedia::newScriptCanvas(PexaCanvas* source)
{
    // The class is looked up by name at run time; without it, or without a source, the result is
    // null with no Python object made.
    Ky3PyAbstractClass* canvasClass = Ky3PyInit::findClass("Ky3Canvas");
    if (source == nullptr || canvasClass == nullptr)
        return nullptr;
    PyObject* instance = canvasClass->newInstance();
    auto* copy = instance != nullptr ? static_cast<PexaCanvas*>(canvasClass->py2cpp_object(instance)) : nullptr;
    if (copy == nullptr) {
        // Callers get a plain null, so the Python error is cleared and an instance without a
        // native canvas is dropped.
        PyErr_Clear();
        Py_XDECREF(instance);
        return nullptr;
    }
    // A source without pixels still gives a canvas object, left as newInstance made it.
    if (source->width > 0 && source->height > 0) {
        copy->create(source->width, source->height, source, 1);
        // A copy that cannot be allocated is no image.
        if (copy->width != source->width || copy->height != source->height) {
            Py_DECREF(instance);
            return nullptr;
        }
    }
    return instance;
}

Ky3PlayerMovieStream* Ky3PlayerMedia::parkedFreeStream()
{
    for (Ky3PlayerMovieStream* stream : freeMovieStreams) {
        // Stays 0 if the stream leaves it alone. A stream whose active segment starts later is
        // parked on another frame than the movie's first and does not qualify.
        int64_t start = 0, length = 0;
        stream->getActiveSegment(start, length);
        // Parked at the beginning of the whole movie, in the size and the
        // filtering a new stream would have.
        if (stream->isParked() && !stream->hasFailedToOpen() && start <= 0 &&
            stream->getRequestedWidth() == streamWidth && stream->getRequestedHeight() == streamHeight &&
            stream->getMagnification() == magFiltering && stream->getMinification() == minFiltering)
            return stream;
    }
    return nullptr;
}

PyObject* Ky3PlayerMedia::createCanvasAtTime(double seconds)
{
    // NaN and infinities become 0 and so ask for the still at the start.
    if (!std::isfinite(seconds))
        seconds = 0.0;
    PyObject* result = nullptr;
    // The still at the start of a streamed movie is the first frame a
    // parked stream keeps: copied without waking the stream, so the caller
    // waits for no decoding.
    if (kind == ky3_MediaMovie && seconds <= 0.0 && preloadMovie == nullptr)
        if (Ky3PlayerMovieStream* parked = parkedFreeStream())
            if (PexaCanvas* frame = parked->getMovieCanvas())
                return newScriptCanvas(frame);
    // After this wait it is known whether a preload failed, which decides between the frames and a
    // stream below.
    waitReady();
    auto copyOf = [&result](PexaCanvas* canvas) {
        if (canvas == nullptr)
            return;
        // A player canvas has its filters applied first, so that the copy is taken from the
        // result.
        if (Ky3PlayerTools::isPlayerCanvasType(canvas)) {
            bool filtersChanged = false;
            static_cast<Ky3PlayerCanvasBase*>(canvas)->applyFilters(false, filtersChanged, nullptr, nullptr, false, true);
        }
        result = newScriptCanvas(canvas);
    };
    if (kind == ky3_MediaImage) {
        copyOf(getImageCanvas());
    } else if (kind == ky3_MediaMovie && preloadUsable()) {
        // The frames stay locked until the copy is made; the unlock below must be reached on every
        // path, also when the list is empty.
        const std::vector<PexaCanvas*>& frames = preloadMovie->lockFrames();
        // The last argument is the highest index, 9 for ten frames. Without the check for an empty
        // list the unsigned subtraction would wrap around.
        if (!frames.empty())
            copyOf(frames[Ky3PlayerPreloadMovieBase::frameIndexAt(seconds, preloadMovie->getFrameDuration(),
                                                                  frames.size() - 1)]);
        preloadMovie->unlockFrames();
    } else if (kind == ky3_MediaMovie) {
        // Borrows a stream from the pool: it is moved to the wanted time, its commands are waited
        // for, and the frame is copied before the return puts it to sleep.
        auto* stream = static_cast<Ky3PlayerMovieStream*>(getNewMovieStream());
        stream->setTimePosition(seconds);
        stream->waitCommandsDone();
        copyOf(stream->getMovieCanvas());
        releaseNewMovieStream(stream);
    }
    // Null for a kind without stills and when no canvas or copy could be had.
    return result;
}

PyObject* Ky3PlayerMedia::newInfoDictionary(int kind, const Ky3MediaInfoValues& values, bool asynchronous)
{
    PyObject* info = PyDict_New();
    if (info == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    putItem(info, "TYPE", PyUnicode_FromString(typeName(kind, asynchronous)));
    // Held as doubles because the products outgrow 32-bit integers: 1920 x 1080 with 300 frames
    // needs 2,488,320,000 bytes.
    const double w = values.width;
    const double h = values.height;
    const double n = values.frameCount;
    const double fileSize = values.fileSize;
    double fullPreload = 0.0;
    double streamPreload = 0.0;
    double stream = 0.0;
    auto putSize = [info](int width, int height) {
        putItem(info, "WIDTH", PyLong_FromLong(width));
        putItem(info, "HEIGHT", PyLong_FromLong(height));
    };
    switch (kind) {
    case ky3_MediaImage:
        putSize(values.width, values.height);
        // Four bytes a pixel, the same in all three modes: 1920 x 1080 gives 8,294,400.
        fullPreload = streamPreload = stream = 4.0 * w * h;
        break;
    case ky3_MediaQuartzComposer:
        if (!asynchronous) {
            putSize(quartzComposerWidth, quartzComposerHeight);
            fullPreload = streamPreload = stream = 4.0 * quartzComposerWidth * quartzComposerHeight;
        }
        break;
    case ky3_MediaMovie:
        putItem(info, "NFRAMES", PyLong_FromLong(values.frameCount));
        putSize(values.width, values.height);
        putItem(info, "TIME_DURATION", PyFloat_FromDouble(values.duration));
        // Only the asynchronous form has FPS for a movie; inspectContent does not fill that value
        // in for movies.
        if (asynchronous)
            putItem(info, "FPS", PyFloat_FromDouble(values.fps));
        // A full preload counts every frame, a stream three frames, plus the file when it is held
        // in memory. For 640 x 360, 100 frames and a file of 1,000,000 bytes: 92,160,000 in full,
        // 3,764,800 with the file, 2,764,800 streamed.
        fullPreload = 4.0 * w * h * n;
        streamPreload = 12.0 * w * h + fileSize;
        stream = 12.0 * w * h;
        break;
    case ky3_MediaFlash:
        putSize(values.width, values.height);
        putItem(info, "FPS", PyFloat_FromDouble(values.fps));
        // Counts four frames' worth of pixels, with the file twice when preloaded and once when
        // streamed: 100 x 100 and a file of 5,000 bytes give 170,000 and 165,000.
        fullPreload = streamPreload = 16.0 * w * h + 2.0 * fileSize;
        stream = 16.0 * w * h + fileSize;
        break;
    default: break;
    }
    // Written for every kind; those without a case above report 0.
    putItem(info, "MEMORY_USAGE_FULL_PRELOAD", PyFloat_FromDouble(fullPreload));
    putItem(info, "MEMORY_USAGE_STREAM_PRELOAD", PyFloat_FromDouble(streamPreload));
    putItem(info, "MEMORY_USAGE_STREAM", PyFloat_FromDouble(stream));
    return info;
}

PyObject* Ky3PlayerMedia::inspectContent()
{
    // A dictionary cached for this path is returned at once, without waiting for the loaders.
    if (PyObject* cached = manager->findCachedMediaInfo(path))
        return cached;
    waitReady();
    Ky3MediaInfoValues values;
    if (kind == ky3_MediaImage) {
        if (PexaCanvas* image = getImageCanvas()) {
            values.width = image->width;
            values.height = image->height;
        }
    } else if (kind == ky3_MediaMovie && preloadUsable()) {
        // The size is taken from the first frame while the frames are locked; an empty list leaves
        // the size alone and the count at 0.
        const std::vector<PexaCanvas*>& frames = preloadMovie->lockFrames();
        values.frameCount = static_cast<int>(frames.size());
        if (!frames.empty()) {
            values.width = frames.front()->width;
            values.height = frames.front()->height;
        }
        preloadMovie->unlockFrames();
        values.duration = preloadMovie->getLength();
        values.fileSize = preloadMovie->getFileSize();
    } else if (kind == ky3_MediaMovie) {
        // Any open stream can tell the movie's figures, so an existing one is read where it lies,
        // without waking it or changing lists.
        Ky3PlayerMovieStream* stream = !usedMovieStreams.empty()   ? usedMovieStreams.front()
                                       : !freeMovieStreams.empty() ? freeMovieStreams.front()
                                                                   : nullptr;
        const bool borrowed = stream == nullptr;
        if (borrowed)
            stream = static_cast<Ky3PlayerMovieStream*>(getNewMovieStream());
        stream->waitReady();
        values.width = static_cast<int>(stream->getWidth());
        values.height = static_cast<int>(stream->getHeight());
        values.frameCount = stream->getFrameCount();
        values.duration = stream->getLength();
        values.fileSize = stream->getFileSize();
        // Only a borrowed stream goes back. Returning one found in the used list would put it to
        // sleep under the layer showing it.
        if (borrowed)
            releaseNewMovieStream(stream);
    } else if (kind == ky3_MediaFlash) {
        const bool borrowed = flashStreams.empty();
        Ky3PlayerFlashStream* stream =
            borrowed ? static_cast<Ky3PlayerFlashStream*>(getNewFlashStream()) : flashStreams.front();
        stream->waitReady();
        values.width = stream->getWidth();
        values.height = stream->getHeight();
        values.fps = stream->getFrameRate();
        values.fileSize = stream->getFileSize();
        // A release ends the stream, so one that was already in the list must be left alone.
        if (borrowed)
            releaseNewFlashStream(stream);
    }
    PyObject* info = newInfoDictionary(kind, values, false);
    manager->cacheMediaInfo(path, info);
    return info;
}

PyObject* Ky3PlayerMedia::inspectContentDirect(Ky3PureAbstractMedia* media)
{
    if (media == nullptr)
        return nullptr;
    // Works without a manager too; the result is then neither looked up nor cached.
    Ky3PlayerMediaManager* manager = Ky3PlayerMediaManager::getMediaManager();
    if (manager != nullptr)
        if (PyObject* cached = manager->findCachedMediaInfo(media->path))
            return cached;
    Ky3MediaInfoValues values;
    const int kind = media->type;
    if (kind == ky3_MediaImage || kind == ky3_MediaMovie || kind == ky3_MediaFlash) {
        // Reads the file through a task, so no player media or loader is created for it.
        Ky3PlayerDirectInspectMedia job(static_cast<ky3_MediaType>(kind), media->path, 0, 0, 0.0);
        Ky3PlayerDirectInspectMediaTask::addTask(&job);
        Ky3PlayerDirectInspectMediaTask::waitTask(&job);
        // The task was given the address of a local object, so it is waited for and removed before
        // that object goes out of scope; the values are read once the wait is over.
        Ky3PlayerDirectInspectMediaTask::removeTask(&job);
        values = job.values();
    }
    PyObject* info = newInfoDictionary(kind, values, false);
    if (manager != nullptr)
        manager->cacheMediaInfo(media->path, info);
    return info;
}
