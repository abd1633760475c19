/*
 * Plays Flash movies through plug-in instances and hands their frames to the display. A stream
 * puts itself on the build list when made, and processStreams then builds, updates and deletes
 * streams. The setters only leave requests for that pass: time and rate changes as queued
 * commands, quality as a wanted value; release likewise just marks the end. Frames travel from
 * drawingCanvas through a ring of canvases with a write, a ready and a display index, swapped
 * under swapLock.
 */
#include "Ky3PlayerFlashStream.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <utility>

#include "Ky3FlashTools.h"
#include "Ky3PlayerFlashStreamMem.h"
#include "Ky3PlayerTools.h"
#include "PexaCanvasDrawScope.h"

// Guarded by flashLock. A stream is on the build list from its constructor until a pass has built
// or deleted it, on the active list once built with success, and on the delete list once released.
std::vector<Ky3PlayerFlashStream*> Ky3PlayerFlashStream::flashToBuild;
std::vector<Ky3PlayerFlashStream*> Ky3PlayerFlashStream::flashToDelete;
std::vector<Ky3PlayerFlashStream*> Ky3PlayerFlashStream::flashActive;

namespace {

using Hold = std::lock_guard<Ky3Lock>;

// Arguments of a playing instance; the quality's value is filled in.
const char* const instanceNames[] = {"QUALITY", "LOOP", "allowscriptaccess", "PLAY", "WMODE", "TYPE"};

// Canvas flags of the frame ring: texture reads the pixels in place,
// rectangle texture, pixels in ARGB order.
constexpr unsigned long frameCanvasFlags = pxc_CanvasTexturePriority | pxc_CanvasRectangleTexture | pxc_CanvasARGB;

void eraseFrom(std::vector<Ky3PlayerFlashStream*>& list, Ky3PlayerFlashStream* stream)
{
    list.erase(std::remove(list.begin(), list.end(), stream), list.end());
}

}  // namespace

Ky3Lock& Ky3PlayerFlashStream::flashLock()
{
    static Ky3Lock lock(true);
    return lock;
}

Ky3PlayerFlashStream::Ky3PlayerFlashStream(const PexaUniString& moviePath, pxt_CanvasFiltering magnification,
                                           pxt_CanvasFiltering minification, ky3_MediaStreamQuality quality,
                                           Ky3PlayerFlashStreamMem* memory)
    : path(moviePath),
      filteringMag(magnification),
      filteringMin(minification),
      currentQuality(quality),
      requestedQuality(quality),
      memoryCopy(memory)
{
    if (memoryCopy != nullptr)
        memoryCopy->addUse();
    Hold hold(flashLock());
    // Comes last, because a pass may build the stream as soon as the lock is free.
    flashToBuild.push_back(this);
}

Ky3PlayerFlashStream::~Ky3PlayerFlashStream()
{
    // The instance goes first, while the bitmap, window and drawing canvas it was given still
    // exist.
    if (haveInstance)
        Ky3FlashTools::destroyInstance(&instance, scriptable);
    haveInstance = false;
    {
        Hold hold(swapLock);
        if (framesLocked)
            for (PexaCanvas& canvas : canvases)
                canvas.unlock();
        framesLocked = false;
    }
    releaseDrawingPort();
    if (drawingLocked)
        drawingCanvas.unlock();
    if (memoryCopy != nullptr)
        memoryCopy->removeUse();
}

// Only marks the stream and lists it; a later processStreams deletes it, so the caller must not
// use it afterwards.
void Ky3PlayerFlashStream::release()
{
    Hold hold(flashLock());
    // exchange lets just the first call through. Listed twice, the stream would be deleted twice.
    if (released.exchange(true))
        return;
    {
        Hold frames(swapLock);
        for (PexaCanvas& canvas : canvases)
            canvas.delete_imp_slaves();
    }
    flashToDelete.push_back(this);
}

void Ky3PlayerFlashStream::waitReady()
{
    // built turns true after a failed build as well, so the end of the wait does not mean that the
    // movie runs.
    Ky3PlayerTools::busyWaitUntil(built);
}

bool Ky3PlayerFlashStream::waitingForPreload()
{
    return memoryCopy != nullptr && !memoryCopy->isReady();
}

bool Ky3PlayerFlashStream::checkPanelRefresh(bool clear)
{
    // Reading and clearing in one step keeps a refresh that arrives in between from being lost.
    return clear ? needsPanelRefresh.exchange(false) : needsPanelRefresh.load();
}

double Ky3PlayerFlashStream::getTimeLength()
{
    const int frames = totalFrames.load();
    const double perSecond = frameRate.load();
    // 120 frames at 24 per second give 5.0 seconds; with either value missing the length is 1.0,
    // not a division by zero.
    return frames > 0 && perSecond > 0.0 ? frames / perSecond : 1.0;
}

void Ky3PlayerFlashStream::setQuality(ky3_MediaStreamQuality quality)
{
    requestedQuality.store(quality);
}

void Ky3PlayerFlashStream::set_filtering(pxt_CanvasFiltering magnification, pxt_CanvasFiltering minification)
{
    Hold hold(swapLock);
    filteringMag = magnification;
    filteringMin = minification;
    for (PexaCanvas& canvas : canvases) {
        canvas.filtering_mag = magnification;
        canvas.filtering_min = minification;
    }
}

void Ky3PlayerFlashStream::setTimePosition(double seconds)
{
    // Times before the start, past the last frame a movie can have, or not a
    // number at all, go to the nearest frame there is.
    const double frame = seconds * frameRate.load();
    // 2.5 seconds at 12 frames per second lead to frame 30. The upper bound is tested before the
    // cast, as converting a double out of range is undefined; a NaN fails both tests and leaves 0.
    int32_t target = 0;
    if (frame >= static_cast<double>(INT32_MAX))
        target = INT32_MAX;
    else if (frame > 0.0)
        target = static_cast<int32_t>(frame);
    Hold hold(cmdLock);
    commands.push_back(flashCmd{flashCmd::gotoFrame, target});
}

void Ky3PlayerFlashStream::setTimeRate(double newRate)
{
    // Stored before the command is queued, since update reads the rate when it carries out
    // commands. The speed itself is not passed on: 0.5 and 2.0 both just mean play.
    rate.store(newRate);
    Hold hold(cmdLock);
    commands.push_back(flashCmd{newRate != 0.0 ? flashCmd::play : flashCmd::stop, 0});
}

// Returns the canvas on display, or null while there is no frame to show. New frames are written
// to another canvas of the ring, so the returned pixels hold still until a later call swaps in a
// new frame.
PexaCanvas* Ky3PlayerFlashStream::getFlashCanvas()
{
    if (notRunning.load())
        return nullptr;
    Hold hold(swapLock);
    if (!haveFrame)
        return nullptr;
    if (newFrame) {
        std::swap(readyIndex, displayIndex);
        newFrame = false;
        canvases[displayIndex].update_imp_slaves();
    }
    return &canvases[displayIndex];
}

int Ky3PlayerFlashStream::invoke(const char* method, const NPVariant* args, uint32_t argCount, NPVariant* result)
{
    return Ky3FlashTools::invoke(&instance, scriptable, method, args, argCount, result);
}

int Ky3PlayerFlashStream::invoke(const char* method, int& result)
{
    return Ky3FlashTools::invoke(&instance, scriptable, method, result);
}

int Ky3PlayerFlashStream::invoke(const char* method, bool& result)
{
    return Ky3FlashTools::invoke(&instance, scriptable, method, result);
}

int Ky3PlayerFlashStream::invokeWithFrame(const char* method, int32_t frame)
{
    return Ky3FlashTools::invokeWithInt(&instance, scriptable, method, frame);
}

// One pass under flashLock, in the order delete, build, update; constructors and release wait for
// it meanwhile. True means that streams are still waiting for their preload.
bool Ky3PlayerFlashStream::processStreams()
{
    Hold hold(flashLock());

    // Every stream in the delete list is released; one not built yet is
    // still in the build list, whose pass deletes it.
    for (Ky3PlayerFlashStream* stream : flashToDelete) {
        eraseFrom(flashActive, stream);
        if (stream->built.load())
            delete stream;
    }
    flashToDelete.clear();

    for (auto it = flashToBuild.begin(); it != flashToBuild.end();) {
        Ky3PlayerFlashStream* stream = *it;
        if (stream->released.load()) {
            delete stream;
            it = flashToBuild.erase(it);
            continue;
        }
        if (stream->waitingForPreload()) {
            ++it;
            continue;
        }
        // A stream whose build failed leaves this list without becoming active, and lives on until
        // it is released.
        if (!stream->built.load() && stream->deferredInit())
            flashActive.insert(flashActive.begin(), stream);
        it = flashToBuild.erase(it);
    }

    for (Ky3PlayerFlashStream* stream : flashActive)
        if (stream->built.load() && !stream->released.load())
            stream->update();

    return !flashToBuild.empty();
}

// Reads the movie's data, makes the canvases, starts the plug-in and publishes the first frame.
// Every path stores notRunning before built, because a thread waiting for built may look at
// notRunning next.
bool Ky3PlayerFlashStream::deferredInit()
{
    int movieWidth = 0;
    int movieHeight = 0;
    double length = 0.0;
    double perSecond = 0.0;
    const NPPluginFuncs* funcs = Ky3FlashTools::pluginFuncs();
    if (!Ky3FlashTools::inspectFlashFile(path, movieWidth, movieHeight, length, perSecond, nullptr) ||
        funcs == nullptr || funcs->newp == nullptr) {
        notRunning.store(true);
        built.store(true);
        return false;
    }
    width = movieWidth;
    height = movieHeight;
    fileLength = length;
    frameRate.store(perSecond);

    drawingCanvas.create(width, height, nullptr, 1);
    drawingCanvas.lock(3);
    drawingLocked = true;
    bool ready = drawingCanvas.pixels != nullptr;
    {
        Hold hold(swapLock);
        for (PexaCanvas& canvas : canvases) {
            canvas.create(width, height, nullptr, 1);
            canvas.filtering_min = filteringMin;
            canvas.filtering_mag = filteringMag;
            canvas.set_flags(frameCanvasFlags);
            canvas.lock(3);
            // The loop goes on after a failure, so that all canvases are locked and one flag
            // covers their unlocking.
            ready = ready && canvas.pixels != nullptr;
        }
        framesLocked = true;
    }

    if (ready && flashInit()) {
        Ky3FlashTools::sendEvent(&instance, ky3_FlashUpdateEvent, true);
        frameChangedUpdateBuffer();
        // The instance was started with PLAY set to true; stopped here, the movie stands still
        // until a play command comes.
        invoke("StopPlay", nullptr, 0, nullptr);
        notRunning.store(false);
        built.store(true);
        return true;
    }
    drawingCanvas.unlock();
    drawingLocked = false;
    drawingCanvas.purge();
    notRunning.store(true);
    built.store(true);
    return false;
}

// Starts the plug-in on the movie, replacing a running instance. update also calls it for a
// quality change, since quality is an argument given at the start. On false no instance is left.
bool Ky3PlayerFlashStream::flashInit()
{
    if (haveInstance) {
        Ky3FlashTools::destroyInstance(&instance, scriptable);
        haveInstance = false;
        releaseDrawingPort();
    }
    instance.pdata = nullptr;
    instance.ndata = this;
    // Matched by position with instanceNames. Each quality but the normal one asks for "high".
    const char* const values[] = {currentQuality != ky3_MediaStreamQualityNormal ? "high" : "low",
                                  "true",
                                  "always",
                                  "true",
                                  "windowed",
                                  Ky3FlashTools::flashMimeType};
    if (!Ky3FlashTools::newInstance(&instance, instanceNames, values, 6)) {
        instance.pdata = nullptr;
        return false;
    }
    haveInstance = true;
    scriptable = Ky3FlashTools::getScriptableObject(&instance);
    // setWindow refuses until prepareDrawingPort has set portReady. A failing step skips the rest,
    // and the instance is undone below.
    if (prepareDrawingPort() && setWindow(width, height) && loadFile(path))
        return true;
    Ky3FlashTools::destroyInstance(&instance, scriptable);
    haveInstance = false;
    releaseDrawingPort();
    instance.pdata = nullptr;
    return false;
}

bool Ky3PlayerFlashStream::prepareDrawingPort()
{
    if (drawingModel != NPDrawingModelCoreGraphics)
        return true;
    if (drawingCanvas.pixels == nullptr)
        return false;
    portReady = true;
    return true;
}

// Forgets the window and bitmap but keeps drawingCanvas, which flashInit uses again for the next
// instance.
void Ky3PlayerFlashStream::releaseDrawingPort()
{
    portReady = false;
    bitmap = Ky3FlashBitmap{};
    window = NPWindow{};
}

bool Ky3PlayerFlashStream::setWindow(int windowWidth, int windowHeight)
{
    if (released.load() || drawingModel != NPDrawingModelCoreGraphics || !portReady)
        return false;
    Ky3FlashTools::makeBitmapWindow(drawingCanvas, windowWidth, windowHeight, bitmap, window);
    const NPPluginFuncs* funcs = Ky3FlashTools::pluginFuncs();
    return funcs != nullptr && funcs->setwindow != nullptr && funcs->setwindow(&instance, &window) == NPERR_NO_ERROR;
}

bool Ky3PlayerFlashStream::loadFile(const PexaUniString& file)
{
    const std::string filePath = Ky3PlayerTools::convertUniString(file);
    const unsigned char* bytes = nullptr;
    std::size_t count = 0;
    // A preload that failed is no error here: bytes stays null, and streamMovie gets only the
    // file's path to work with.
    if (memoryCopy != nullptr && memoryCopy->isReady() && !memoryCopy->isFailed()) {
        bytes = memoryCopy->getData();
        count = memoryCopy->getSize();
    }
    const bool loaded = Ky3FlashTools::streamMovie(&instance, "file://" + filePath, filePath, bytes, count);
    int frames = 0;
    invoke("TotalFrames", frames);
    totalFrames.store(frames);
    return loaded;
}

bool Ky3PlayerFlashStream::update()
{
    const NPPluginFuncs* funcs = Ky3FlashTools::pluginFuncs();
    if (notRunning.load() || !built.load() || released.load() || funcs == nullptr || funcs->event == nullptr)
        return false;

    // The plug-in is called without the command lock, so the render thread
    // never waits for it.
    std::deque<flashCmd> queued;
    {
        Hold hold(cmdLock);
        // Takes all commands in their order; those posted from now on wait for the next pass.
        queued.swap(commands);
    }
    bool seek = false;
    for (const flashCmd& command : queued) {
        switch (command.kind) {
        case flashCmd::play:
            invoke("Play", nullptr, 0, nullptr);
            break;
        case flashCmd::stop:
            invoke("StopPlay", nullptr, 0, nullptr);
            break;
        case flashCmd::gotoFrame:
            invokeWithFrame("GotoFrame", command.frame);
            // A running movie is told to play on after the jump; a paused one stays on the new
            // frame, and seek lets it through to the drawing below.
            if (rate.load() != 0.0)
                invoke("Play", nullptr, 0, nullptr);
            seek = true;
            break;
        default:
            break;
        }
    }

    bool qualityChanged = false;
    const ky3_MediaStreamQuality wanted = requestedQuality.load();
    if (wanted != currentQuality) {
        currentQuality = wanted;
        int frame = 0;
        // Asked before flashInit destroys the instance that knows the frame; the new one is sent
        // there below.
        invoke("CurrentFrame", frame);
        if (!flashInit()) {
            notRunning.store(true);
            return false;
        }
        invokeWithFrame("GotoFrame", frame);
        if (rate.load() != 0.0) {
            invoke("Play", nullptr, 0, nullptr);
            seek = true;
        }
        qualityChanged = true;
    }

    // A paused movie is not drawn.
    if (rate.load() == 0.0 && !seek && !qualityChanged)
        return true;

    // needsRedraw is tested after this event, so a request raised while the plug-in handles it is
    // served in the same pass.
    Ky3FlashTools::sendEvent(&instance, ky3_FlashNullEvent, true);
    if (needsRedraw.load()) {
        Ky3FlashTools::sendEvent(&instance,
                                 drawingModel != NPDrawingModelQuickDraw ? ky3_FlashUpdateEvent : ky3_FlashNullEvent,
                                 true);
        frameChangedUpdateBuffer();
    }
    return true;
}

// Copies the drawn picture into the write canvas without swapLock, which is needed only to publish
// it by swapping indexes.
void Ky3PlayerFlashStream::frameChangedUpdateBuffer()
{
    if (released.load())
        return;
    {
        // The canvas was on display until the last swap: a filter pass may still be copying it.
        PexaCanvasDrawScope drawing(canvases[writeIndex]);
        Ky3FlashTools::copyBitmapToCanvas(drawingCanvas, canvases[writeIndex]);
    }
    Hold hold(swapLock);
    // With write 0, ready 1 and display 2, this gives write 1 and ready 0, and getFlashCanvas then
    // makes 0 the display and 2 the ready one. A second frame before that call replaces the unseen
    // one.
    std::swap(writeIndex, readyIndex);
    newFrame = true;
    haveFrame = true;
    needsRedraw.store(false);
    needsPanelRefresh.store(true);
}
