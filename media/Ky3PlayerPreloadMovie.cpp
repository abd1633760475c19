/*
 * Decodes a whole movie, or the images of a folder, into canvases kept in memory.
 * processPreloadMovie() is called repeatedly and works in slices: it deletes released preloads,
 * advances the front of the build queue through process_init_deferred(), then rescans loaded
 * folders. A movie is opened by openMovie() and decoded by later decodeMovie() calls; a folder is
 * loaded by loadFolder() and kept current by scanFolder(). movieLock() guards the static lists and
 * released, frameLock guards changes to frames; where both are held, movieLock() is taken first.
 */
#include "Ky3PlayerPreloadMovie.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <new>

#include "Ky3AVInput.h"
#include "Ky3AVVideoDecoder.h"
#include "Ky3PlayerMediaManager.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3QTTools.h"
#include "Ky3Utility.h"
#include "PexaTimer.h"

extern "C" {
#include <libavformat/avformat.h>
}

std::vector<Ky3PlayerPreloadMovie*> Ky3PlayerPreloadMovie::movieToBuild;
std::vector<Ky3PlayerPreloadMovie*> Ky3PlayerPreloadMovie::movieToDelete;
std::vector<Ky3PlayerPreloadMovie*> Ky3PlayerPreloadMovie::movieFolder;
// Set when loadFolder() runs out of time, so that the folder scan later in the same pass carries
// on with the remaining files without waiting for the rescan interval.
bool Ky3PlayerPreloadMovie::oneInitFolderAborted = false;

namespace {

bool memoryFull()
{
    bool urgent = false;
    return Ky3PlayerMediaManager::physMemFull(urgent);
}

double canvasBytes(const PexaCanvas& canvas)
{
    // Uses row_pixels rather than width, so padding at the end of a row counts too: 1920 pixels a
    // row and 1080 rows give 8,294,400 bytes.
    return static_cast<double>(canvas.row_pixels) * 4.0 * static_cast<double>(canvas.height);
}

// A canvas of width x height, or null when its pixels cannot be had.
std::unique_ptr<PexaCanvas> newFrameCanvas(int width, int height)
{
    auto canvas = std::make_unique<PexaCanvas>();
    canvas->create(width, height, nullptr, 1);
    if (canvas->width != width || canvas->height != height)
        return nullptr;
    return canvas;
}

} // namespace

Ky3Lock& Ky3PlayerPreloadMovie::movieLock()
{
    // Has to be re-entrant: a pass holds it while loadFolder() and the destructor take it again.
    static Ky3Lock lock(true);
    return lock;
}

Ky3PlayerPreloadMovie::Ky3PlayerPreloadMovie(const PexaUniString& moviePath)
    : filePath(Ky3PlayerTools::convertUniString(moviePath))
{
    std::lock_guard<Ky3Lock> hold(movieLock());
    movieToBuild.push_back(this);
}

Ky3PlayerPreloadMovie::~Ky3PlayerPreloadMovie()
{
    closeMovie();
    {
        std::lock_guard<Ky3Lock> hold(frameLock);
        deleteFrames();
        for (PexaCanvas* image : removedImages)
            delete image;
        removedImages.clear();
    }
    std::lock_guard<Ky3Lock> hold(movieLock());
    movieFolder.erase(std::remove(movieFolder.begin(), movieFolder.end(), this), movieFolder.end());
}

void Ky3PlayerPreloadMovie::release()
{
    {
        // Images that left the folder were shown before as well.
        std::lock_guard<Ky3Lock> hold(frameLock);
        for (PexaCanvas* frame : frames)
            frame->delete_imp_slaves();
        for (PexaCanvas* removed : removedImages)
            removed->delete_imp_slaves();
    }
    // frameLock is let go before this lock is taken. A pass takes frameLock while it holds
    // movieLock(), so nesting them the other way round here could deadlock.
    std::lock_guard<Ky3Lock> hold(movieLock());
    if (released)
        return;
    released = true;
    movieToDelete.push_back(this);
}

bool Ky3PlayerPreloadMovie::isReady()
{
    return ready.load();
}

void Ky3PlayerPreloadMovie::waitReady()
{
    Ky3PlayerTools::busyWaitUntil(ready);
}

const std::vector<PexaCanvas*>& Ky3PlayerPreloadMovie::lockFrames()
{
    // The returned reference is good until unlockFrames(), which the caller must call; until then
    // a pass that has to add, remove or delete frames waits.
    frameLock.lock();
    return frames;
}

void Ky3PlayerPreloadMovie::unlockFrames()
{
    frameLock.unlock();
}

void Ky3PlayerPreloadMovie::set_filtering(pxt_CanvasFiltering magnification, pxt_CanvasFiltering minification)
{
    std::lock_guard<Ky3Lock> hold(frameLock);
    // Kept as well as applied, because appendFrame() gives these values to frames that are added
    // later.
    filteringMag = magnification;
    filteringMin = minification;
    for (PexaCanvas* frame : frames) {
        frame->filtering_mag = magnification;
        frame->filtering_min = minification;
    }
}

bool Ky3PlayerPreloadMovie::processPreloadMovie()
{
    std::lock_guard<Ky3Lock> hold(movieLock());
    bool worked = false;

    // A released preload still being built is deleted by the build pass.
    for (Ky3PlayerPreloadMovie* preload : movieToDelete)
        if (preload->isReady())
            delete preload;
    movieToDelete.clear();

    while (!movieToBuild.empty()) {
        Ky3PlayerPreloadMovie* preload = movieToBuild.front();
        if (preload->released) {
            movieToBuild.erase(movieToBuild.begin());
            delete preload;
            continue;
        }
        if (!preload->isReady()) {
            preload->process_init_deferred();
            worked = true;
            // Not ready means that opening or a decode slice used up this pass. A movie of three
            // slices takes four passes, and the last of them goes on to the next preload.
            if (!preload->isReady())
                break;
        }
        movieToBuild.erase(movieToBuild.begin());
    }

    static PexaTimer updateFolderTimer;
    if (updateFolderTimer.stopped || updateFolderTimer.get_time() > rescanMillisecs || oneInitFolderAborted) {
        bool complete = true;
        for (Ky3PlayerPreloadMovie* preload : movieFolder)
            if (!preload->released && !preload->scanFolder())
                complete = false;
        // Only a complete scan restarts the interval. A timer that is already due stays due
        // otherwise, so the next pass scans again.
        if (complete)
            updateFolderTimer.start();
        oneInitFolderAborted = false;
    }
    return worked;
}

void Ky3PlayerPreloadMovie::process_init_deferred()
{
    if (isReady())
        return;
    // movie doubles as the state: openMovie() sets it and closeMovie() clears it, so between
    // passes it is non-null only while decoding remains to be done.
    if (movie) {
        decodeMovie();
        return;
    }
    struct stat status;
    if (stat(filePath.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        loadFolder();
        return;
    }
    openMovie();
}

// ---------------------------------------------------------------- movies

void Ky3PlayerPreloadMovie::openMovie()
{
    struct stat status;
    if (stat(filePath.c_str(), &status) == 0)
        fileSize.store(static_cast<double>(status.st_size));

    movie = std::make_unique<Ky3AVInput>();
    if (!movie->openFile(filePath)) {
        failMovie(movie->error());
        return;
    }
    int width = 0, height = 0;
    if (!Ky3QTTools::findMovieRealSize(*movie, width, height) &&
        (!movie->findStreamInfo() || !Ky3QTTools::findMovieRealSize(*movie, width, height))) {
        failMovie("no picture size");
        return;
    }
    int frameCount = 0;
    bool regular = false;
    double seconds = 0.0, sampleDuration = 0.0;
    if (!Ky3QTTools::inspectMovie(*movie, frameCount, regular, seconds, sampleDuration) || frameCount < 1) {
        failMovie("no video frames");
        return;
    }
    // One sampleDuration stands for the length of each frame, so uneven timing cannot be
    // represented. The negated comparison also refuses NaN.
    if (!regular || !(sampleDuration > 0.0)) {
        failMovie("its frames have no regular duration");
        return;
    }
    std::vector<uint32_t> types;
    Ky3QTTools::buildTrackMediaTypesArray(*movie, types);
    for (uint32_t type : types) {
        if (type == Ky3QTTools::fourCC("vide") || type == Ky3QTTools::fourCC("tmcd"))
            continue;
        // Sound is passed over only while alwaysIgnoreSoundChannel is set; otherwise one sound
        // track is enough to refuse the movie.
        if (type == Ky3QTTools::fourCC("soun") && Ky3QTTools::alwaysIgnoreSoundChannel.load())
            continue;
        failMovie(type == Ky3QTTools::fourCC("soun") ? "it has sound" : "it has tracks other than video");
        return;
    }
    // Every other stream is left unread.
    AVStream* video = movie->videoStream();
    for (unsigned i = 0; i < movie->context()->nb_streams; ++i)
        if (movie->context()->streams[i] != video)
            movie->context()->streams[i]->discard = AVDISCARD_ALL;

    decoder = std::make_unique<Ky3AVVideoDecoder>();
    converter = std::make_unique<Ky3AVCanvasConverter>();
    // libswscale's vector paths: a preload converts every frame of the movie.
    converter->setScaling(Ky3AVCanvasConverter::Scaling::fastBilinear);
    if (!decoder->open(*movie, video)) {
        failMovie(movie->error());
        return;
    }
    frameWidth.store(width);
    frameHeight.store(height);
    frameDuration.store(sampleDuration);
    // The shorter of the two lengths wins: 100 frames of 0.04 s in a movie said to last 4.2 s give
    // 4.0 s.
    duration.store(std::min(seconds, frameCount * sampleDuration));
}

// Each call decodes until its time slice is used up. The time is checked after a frame was added,
// so even a slow movie gains a frame per call unless it ends or fails. The decoder keeps its place
// between calls.
void Ky3PlayerPreloadMovie::decodeMovie()
{
    PexaTimer slice;
    slice.start();
    try {
        for (;;) {
            AVFrame* decoded = decoder->nextFrame();
            // A null frame means either the end or an error, told apart by error(). After an error
            // the frames already decoded are given up too, so a movie is held whole or not at all.
            if (decoded == nullptr) {
                if (!movie->error().empty())
                    failMovie(movie->error());
                else if (frames.empty())
                    failMovie("no frame decodes");
                else {
                    closeMovie();
                    ready.store(true);
                }
                return;
            }
            // Memory that is full counts as memory that ran out: the movie
            // plays from streams instead.
            if (memoryFull()) {
                failMovie("memory is full");
                return;
            }
            std::unique_ptr<PexaCanvas> frame = newFrameCanvas(frameWidth.load(), frameHeight.load());
            if (!frame) {
                failMovie("memory ran out");
                return;
            }
            frame->set_flags(frameCanvasFlags);
            if (!converter->intoCanvas(*decoded, *frame)) {
                failMovie("a frame cannot be converted");
                return;
            }
            appendFrame(frame.release());
            if (slice.get_time() > decodeSliceMillisecs)
                return;
        }
    } catch (const std::bad_alloc&) {
        failMovie("memory ran out");
    }
}

void Ky3PlayerPreloadMovie::failMovie(const std::string& reason)
{
    // Printed before closeMovie(), because the reason may be a reference to the error text held by
    // movie.
    std::fprintf(stderr, "Movie %s cannot be preloaded: %s\n", filePath.c_str(), reason.c_str());
    closeMovie();
    {
        std::lock_guard<Ky3Lock> hold(frameLock);
        deleteFrames();
    }
    failed.store(true);
    ready.store(true);
}

void Ky3PlayerPreloadMovie::closeMovie()
{
    // The decoder was opened on movie, so it is destroyed before it.
    decoder.reset();
    converter.reset();
    movie.reset();
}

void Ky3PlayerPreloadMovie::deleteFrames()
{
    // Callers hold frameLock, since readers use these pointers between lockFrames() and
    // unlockFrames().
    for (PexaCanvas* frame : frames)
        delete frame;
    frames.clear();
    memoryEstimate.store(0.0);
}

// ---------------------------------------------------------------- folders

void Ky3PlayerPreloadMovie::loadFolder()
{
    // A folder does not end failed: it becomes ready even when it cannot be listed or holds no
    // image, and later scans add what turns up.
    folder.store(true);
    PexaTimer slice;
    slice.start();
    std::vector<std::string> names;
    std::string error;
    if (!Ky3QTTools::listFolder(filePath, names, error))
        std::fprintf(stderr, "Movie folder %s cannot be listed: %s\n", filePath.c_str(), error.c_str());
    for (const std::string& name : names) {
        if (memoryFull())
            break;
        const std::string file = filePath + "/" + name;
        knownFiles[file] = readFolderImage(file);
        if (slice.get_time() > folderSliceMillisecs) {
            oneInitFolderAborted = true;
            break;
        }
    }
    {
        std::lock_guard<Ky3Lock> hold(frameLock);
        frameDuration.store(folderFrameDuration);
        duration.store(folderFrameDuration * static_cast<double>(frames.size()));
    }
    ready.store(true);
    std::lock_guard<Ky3Lock> hold(movieLock());
    movieFolder.push_back(this);
}

// Returns false only when the time slice ran out, perhaps with files left. A failed listing or
// full memory returns true, so that neither counts as unfinished work and the interval can start
// again.
bool Ky3PlayerPreloadMovie::scanFolder()
{
    if (!isReady() || !isFolder())
        return true;
    std::vector<std::string> names;
    std::string error;
    if (!Ky3QTTools::listFolder(filePath, names, error))
        return true;
    std::set<std::string> listed;
    for (const std::string& name : names)
        listed.insert(filePath + "/" + name);

    // Files that left: their frames wait among the removed images; files
    // that were no image are forgotten, so that they are read again when
    // they come back.
    for (auto known = knownFiles.begin(); known != knownFiles.end();) {
        if (listed.count(known->first) != 0) {
            ++known;
            continue;
        }
        if (PexaCanvas* canvas = known->second) {
            std::lock_guard<Ky3Lock> hold(frameLock);
            auto frame = std::find(frames.begin(), frames.end(), canvas);
            if (frame != frames.end()) {
                frames.erase(frame);
                removedImages.insert(canvas);
                duration.store(folderFrameDuration * static_cast<double>(frames.size()));
            }
            ++known;
        } else {
            known = knownFiles.erase(known);
        }
    }

    PexaTimer slice;
    slice.start();
    for (const std::string& file : listed) {
        auto known = knownFiles.find(file);
        if (known == knownFiles.end()) {
            if (memoryFull())
                return true;
            // Null is stored for a file that gives no canvas, so it is not read again on each
            // scan. An interrupted scan resumes by the same map, as files already known are not
            // read twice.
            knownFiles[file] = readFolderImage(file);
            if (slice.get_time() > folderSliceMillisecs)
                return false;
        } else if (known->second != nullptr && removedImages.count(known->second) != 0) {
            // The file came back: its frame goes to the end. Its canvas was
            // held (and counted) all along.
            std::lock_guard<Ky3Lock> hold(frameLock);
            removedImages.erase(known->second);
            // With frames a, b and c, b leaving gives a, c, and its return gives a, c, b.
            frames.push_back(known->second);
            duration.store(folderFrameDuration * static_cast<double>(frames.size()));
        }
    }
    return true;
}

PexaCanvas* Ky3PlayerPreloadMovie::readFolderImage(const std::string& file)
{
    if (Ky3Utility::findFileType(file) != ky3_MediaImage)
        return nullptr;
    try {
        std::unique_ptr<PexaCanvas> frame = fitImage(Ky3QTTools::readCanvas(file));
        if (!frame)
            return nullptr;
        PexaCanvas* canvas = frame.release();
        appendFrame(canvas);
        std::lock_guard<Ky3Lock> hold(frameLock);
        // appendFrame() leaves duration alone, since openMovie() has already set it for a movie;
        // for a folder it grows here with each image.
        duration.store(folderFrameDuration * static_cast<double>(frames.size()));
        return canvas;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

std::unique_ptr<PexaCanvas> Ky3PlayerPreloadMovie::fitImage(std::unique_ptr<PexaCanvas> image)
{
    if (!image || image->width <= 0 || image->height <= 0)
        return nullptr;
    // The first usable image sets the frame size for as long as the preload lives; later images
    // are fitted into it.
    if (frameWidth.load() == 0 && frameHeight.load() == 0) {
        int width = image->width, height = image->height;
        Ky3QTTools::fitFolderFrameSize(width, height);
        frameWidth.store(width);
        frameHeight.store(height);
    }
    const int frameW = frameWidth.load(), frameH = frameHeight.load();
    if (image->width == frameW && image->height == frameH)
        return image;
    int width = image->width, height = image->height;
    Ky3Utility::newSizePreserveAspect(frameW, frameH, width, height);
    std::unique_ptr<PexaCanvas> frame = newFrameCanvas(frameW, frameH);
    // The offsets centre the scaled image: one of 1080 x 1080 in a 1920 x 1080 frame goes to x =
    // 960 - 540 = 420 and y = 540 - 540 = 0.
    if (!frame || !Ky3QTTools::drawScaledInto(*image, *frame, width, height, frameW / 2 - width / 2,
                                              frameH / 2 - height / 2))
        return nullptr;
    return frame;
}

void Ky3PlayerPreloadMovie::appendFrame(PexaCanvas* frame)
{
    frame->set_flags(frameCanvasFlags);
    std::lock_guard<Ky3Lock> hold(frameLock);
    frame->filtering_mag = filteringMag;
    frame->filtering_min = filteringMin;
    frames.push_back(frame);
    // The load and the store are two separate steps, so the sum relies on frameLock even though
    // the field is atomic.
    memoryEstimate.store(memoryEstimate.load() + canvasBytes(*frame));
}
