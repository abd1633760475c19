#include "Ky3PlayerMovieStream.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>

#include "Ky3AVInput.h"
#include "Ky3AVMoviePlayer.h"
#include "Ky3AVVideoDecoder.h"
#include "Ky3PlayerDecodeWorkers.h"
#include "Ky3PlayerMemoryTrimmer.h"
#include "Ky3Lock.h"
#include "Ky3PlayerMovieStreamMem.h"
#include "Ky3PlayerMovieStreamWorker.h"
#include "Ky3PlayerThreadRates.h"
#include "Ky3PlayerTools.h"
#include "Ky3QTTools.h"
#include "Ky3SysVersion.h"
#include "PexaCanvasDrawScope.h"
#include "PexaEngineDeferredDeletes.h"

std::map<int, Ky3PlayerMovieStream*> Ky3PlayerMovieStream::streams;
int Ky3PlayerMovieStream::keyCounter = 0;
std::function<bool()> Ky3PlayerMovieStream::wakeRefusalProbe;

namespace {

// Set by the first stream: until then the passes have nothing to look at.
std::atomic<bool> anyStreamMade{false};

using Hold = std::lock_guard<Ky3Lock>;

void addFrameChange()
{
    double count = Ky3STATS_CUMULATE_QUICKTIME_FRAMECHANGE.load(std::memory_order_relaxed);
    while (!Ky3STATS_CUMULATE_QUICKTIME_FRAMECHANGE.compare_exchange_weak(count, count + 1.0,
                                                                          std::memory_order_relaxed)) {
    }
}

// QuickTime's 16.16 fixed-point form of a rate, by which two rates are told
// apart.
int64_t fixedRate(double rate)
{
    const double fixed = std::round(rate * 65536.0);
    if (!(fixed > -9.0e18 && fixed < 9.0e18))
        return fixed > 0 ? INT64_MAX : INT64_MIN;
    return static_cast<int64_t>(fixed);
}

// A decoder let go frees what its threads allocated into the C allocator's
// heaps, which keep those pages resident for later use: tens of megabytes for
// every clip swapped out; a stream torn down (its media released) frees its
// movie and canvases. After a pass that parked or tore down a stream, the
// free pages go back to the system, on the trimmer's thread: the serving
// thread only asks.
void giveFreedMemoryBack(bool freed)
{
    if (freed)
        Ky3PlayerMemoryTrimmer::shared().request();
}

}  // namespace

Ky3Lock& Ky3PlayerMovieStream::mapLock()
{
    static Ky3Lock lock(true);
    return lock;
}

Ky3Lock& Ky3PlayerMovieStream::openLock()
{
    static Ky3Lock lock(true);
    return lock;
}

// The key is the first counter value after the last one that no live stream
// holds.
static int nextKey(const std::map<int, Ky3PlayerMovieStream*>& streams, int& counter)
{
    do
        ++counter;
    while (streams.count(counter) != 0);
    return counter;
}

Ky3PlayerMovieStream::Ky3PlayerMovieStream()
    : key((mapLock().lock(), nextKey(streams, keyCounter))),
      servedOnMovieThread(Ky3SysVersion::corevideoEnabled()),
      stateLock(std::make_unique<Ky3Lock>(true)),
      commandLock(std::make_unique<Ky3Lock>(true)),
      bufferLock(std::make_unique<Ky3Lock>(true))
{
    // The map lock was taken to choose the key.
    streams[key] = this;
    anyStreamMade = true;
    mapLock().unlock();
}

Ky3PlayerMovieStream::~Ky3PlayerMovieStream()
{
    {
        Hold open(openLock());
        dieQT();
        dieGL();
    }
    Hold map(mapLock());
    if (memory != nullptr)
        memory->removeUse();
    memory = nullptr;
    streams.erase(key);
}

std::size_t Ky3PlayerMovieStream::streamCount()
{
    Hold map(mapLock());
    return streams.size();
}

void Ky3PlayerMovieStream::initMovie(const PexaUniString& path, int width, int height,
                                     pxt_CanvasFiltering magnificationFilter, pxt_CanvasFiltering minificationFilter,
                                     Ky3PlayerMovieStreamMem* memoryCopy)
{
    pendingPath = path;
    filePath = Ky3PlayerTools::convertUniString(path);
    requestedWidth = width;
    requestedHeight = height;
    magnification = magnificationFilter;
    minification = minificationFilter;
    realWidth = 0;
    realHeight = 0;
    {
        Hold state(*stateLock);
        appliedAsleep = true;
        resetPending = false;
    }
    if (memoryCopy != nullptr) {
        Hold map(mapLock());
        memory = memoryCopy;
        memory->addUse();
    }
    pendingOpen = true;
}

void Ky3PlayerMovieStream::awake()
{
    Hold state(*stateLock);
    requestedAsleep = false;
    resetPending = true;
    Hold command(*commandLock);
    commands.clear();
}

void Ky3PlayerMovieStream::sleep()
{
    // Nothing draws the frames of an asleep stream: their textures go now, in
    // the render thread's contexts, before the stream is marked asleep: from
    // then on the serving thread may park it and free the canvases.
    deleteFrameTextures();
    if (sleepStepHook != nullptr)
        sleepStepHook(*this);
    Hold state(*stateLock);
    requestedAsleep = true;
    resetPending = true;
    Hold command(*commandLock);
    commands.clear();
}

// --- Commands -------------------------------------------------------------------

void Ky3PlayerMovieStream::queue(const Ky3PlayerMovieStreamCommand& command, bool timeJump)
{
    // The caller holds the command lock.
    commands.push_back(command);
    if (timeJump)
        commandsAppliedNotTasked = true;
}

void Ky3PlayerMovieStream::setTimeRate(double rate)
{
    if (!std::isfinite(rate))
        return;
    Hold command(*commandLock);
    rateValue = rate;
    queue({Ky3PlayerMovieStreamCommand::rate, rate, 0.0, false}, false);
}

void Ky3PlayerMovieStream::setTimePosition(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    Hold command(*commandLock);
    timeValue = seconds;
    queue({Ky3PlayerMovieStreamCommand::time, seconds, 0.0, false}, true);
}

void Ky3PlayerMovieStream::setLoopMode(bool loop)
{
    Hold command(*commandLock);
    loopValue = loop;
    queue({Ky3PlayerMovieStreamCommand::loop, 0.0, 0.0, loop}, false);
}

void Ky3PlayerMovieStream::setAutoReverse(bool autoReverse)
{
    Hold command(*commandLock);
    backAndForthValue = autoReverse;
    queue({Ky3PlayerMovieStreamCommand::backAndForth, 0.0, 0.0, autoReverse}, false);
}

void Ky3PlayerMovieStream::setMovieSelection(double start, double end, bool keepTime)
{
    if (!std::isfinite(start) || !std::isfinite(end))
        return;
    Hold command(*commandLock);
    selectionStart = start;
    selectionEnd = end;
    queue({Ky3PlayerMovieStreamCommand::selection, start, end, keepTime}, false);
}

void Ky3PlayerMovieStream::setSoundVolume(double volume)
{
    if (!std::isfinite(volume))
        return;
    Hold command(*commandLock);
    volumeValue = volume;
    queue({Ky3PlayerMovieStreamCommand::volume, volume, 0.0, false}, false);
}

void Ky3PlayerMovieStream::setSoundBalance(double balance)
{
    if (!std::isfinite(balance))
        return;
    Hold command(*commandLock);
    balanceValue = balance;
    queue({Ky3PlayerMovieStreamCommand::balance, balance, 0.0, false}, false);
}

void Ky3PlayerMovieStream::getMovieSelection(double& start, double& end)
{
    start = selectionStart.load();
    end = selectionEnd.load();
}

bool Ky3PlayerMovieStream::isThereAPendingTimeRateCMD()
{
    Hold command(*commandLock);
    for (const Ky3PlayerMovieStreamCommand& c : commands)
        if (c.kind == Ky3PlayerMovieStreamCommand::rate)
            return true;
    return false;
}

// --- Readiness ------------------------------------------------------------------

bool Ky3PlayerMovieStream::isReady(bool ignoreCommands)
{
    if (pendingOpen.load())
        return false;
    if (openFailed.load())
        return true;
    if (!ignoreCommands) {
        bool awakeOrWaking = false;
        {
            Hold state(*stateLock);
            awakeOrWaking = !appliedAsleep || !requestedAsleep;
        }
        if (awakeOrWaking) {
            Hold command(*commandLock);
            if (!commands.empty())
                return false;
            if (rateValue.load() == 0.0 && commandsAppliedNotTasked.load())
                return false;
        }
    }
    return getMovieCanvas() != nullptr;
}

void Ky3PlayerMovieStream::waitReady()
{
    Ky3PlayerTools::busyWaitUntil([this] { return isReady(false); });
}

bool Ky3PlayerMovieStream::commandsDone()
{
    // A movie that failed to open never takes its commands: nothing to wait
    // for.
    if (openFailed.load())
        return true;
    Hold command(*commandLock);
    return commands.empty() && !commandsAppliedNotTasked.load();
}

void Ky3PlayerMovieStream::waitCommandsDone()
{
    Ky3PlayerTools::busyWaitUntil([this] { return commandsDone(); });
}

// --- Frames ---------------------------------------------------------------------

PexaCanvas* Ky3PlayerMovieStream::getMovieCanvas()
{
    if (pendingOpen.load() || !haveFrame.load())
        return nullptr;
    // requestedAsleep is written on this thread only. An asleep stream's ring
    // is left as it is: the serving thread may park it at any time, and it
    // keeps the canvas on display.
    const bool asleep = requestedAsleep;
    PexaCanvas* shown = nullptr;
    bool changed = false;
    {
        Hold swap(*bufferLock);
        if (newFrame.load() && !asleep) {
            std::swap(readyIndex, displayIndex);
            newFrame = false;
            changed = true;
        }
        shown = canvases[displayIndex];
    }
    // The pixels of the new display canvas changed: its textures take them
    // before they are drawn.
    if (changed && shown != nullptr)
        shown->update_imp_slaves();
    return shown;
}

void Ky3PlayerMovieStream::markForDeletion()
{
    deleteFrameTextures();
    markedForDeletion = true;
}

void Ky3PlayerMovieStream::deleteFrameTextures()
{
    // Off the canvases under the lock (once it is let go, the serving thread
    // may free a canvas that a park took out of the ring), deleted after it.
    PexaEngineDeferredDeletes afterTheLock;
    Hold swap(*bufferLock);
    for (PexaCanvas* canvas : canvases)
        if (canvas != nullptr)
            canvas->delete_imp_slaves();
}

bool Ky3PlayerMovieStream::checkPanelRefresh(bool clear)
{
    return clear ? needsPanelRefresh.exchange(false) : needsPanelRefresh.load();
}

namespace {

// A frame canvas as the serving thread frees it (its textures went on the
// render thread).
void freeFrameCanvas(PexaCanvas* canvas)
{
    if (canvas == nullptr)
        return;
    if (canvas->width > 0)
        canvas->unlock();
    delete canvas;
}

}  // namespace

bool Ky3PlayerMovieStream::prepareFrameBuffers(int width, int height)
{
    // No mipmaps on this path: the frames get at most linear minification.
    // What was asked for stays as it is: the media compares it with its own
    // filtering to hand the stream out again.
    const pxt_CanvasFiltering frameMinification = std::min(minification, pxt_Filter_Linear);
    // Makes the slots that are empty (all at the open; the two a parked
    // stream let go of when it wakes).
    for (int slot = 0; slot < 3; ++slot) {
        if (canvases[slot] != nullptr)
            continue;
        PexaCanvas* canvas = nullptr;
        try {
            canvas = new PexaCanvas();
            canvas->create(width, height, nullptr, 1);
        } catch (const std::bad_alloc&) {
            delete canvas;
            return false;
        }
        if (canvas->width != width || canvas->height != height) {
            delete canvas;
            return false;
        }
        canvas->set_flags(frameCanvasFlags);
        canvas->filtering_min = frameMinification;
        canvas->filtering_mag = magnification;
        canvas->lock(3);
        Hold swap(*bufferLock);
        canvases[slot] = canvas;
    }
    return true;
}

void Ky3PlayerMovieStream::frameChangedUpdateBuffer(const AVFrame& frame)
{
    if (qtDying)
        return;
    PexaCanvas* canvas = canvases[writeIndex];
    if (canvas == nullptr || canvas->pixels == nullptr)
        return;
    {
        // The canvas was on display until the last swap: a filter pass may still be copying it
        // as its layer's source.
        PexaCanvasDrawScope drawing(*canvas);
        if (!converter->convert(frame, canvas->pixels, canvas->width, canvas->height, canvas->row_pixels))
            return;
    }
    addFrameChange();
    Hold swap(*bufferLock);
    std::swap(writeIndex, readyIndex);
    newFrame = true;
    needsPanelRefresh = true;
    haveFrame = true;
}

bool Ky3PlayerMovieStream::taskMovie(int64_t packetBudget)
{
    movie->serveSound();
    bool changed = false;
    const AVFrame* frame = movie->frameForClock(changed, packetBudget);
    if (frame != nullptr && changed)
        frameChangedUpdateBuffer(*frame);
    return frame != nullptr;
}

void Ky3PlayerMovieStream::dieGL()
{
    if (glDead)
        return;
    PexaCanvas* freed[3] = {nullptr, nullptr, nullptr};
    {
        Hold swap(*bufferLock);
        for (int slot = 0; slot < 3; ++slot) {
            freed[slot] = canvases[slot];
            canvases[slot] = nullptr;
        }
    }
    for (PexaCanvas* canvas : freed)
        freeFrameCanvas(canvas);
    glDead = true;
}

bool Ky3PlayerMovieStream::dieQT()
{
    if (qtDead)
        return true;
    if (!openLock().tryLock()) {
        std::fprintf(stderr, "Warning QT context not freed\n");
        return false;
    }
    qtDying = true;
    movie.reset();
    converter.reset();
    qtDead = true;
    openLock().unlock();
    return true;
}

// --- Serving thread -------------------------------------------------------------

bool Ky3PlayerMovieStream::processStreams(bool onMovieThread, Ky3PlayerMovieStreamWorker* worker)
{
    if (!anyStreamMade.load())
        return false;
    std::vector<Ky3PlayerMovieStream*> work;
    std::vector<Ky3PlayerMovieStream*> doomed;
    bool withWorker = false;
    {
        Hold map(mapLock());
        for (const auto& entry : streams) {
            Ky3PlayerMovieStream* stream = entry.second;
            if (stream->servedOnMovieThread != onMovieThread)
                continue;
            // A stream the worker has is left alone, given up or not: it is
            // taken back by the first pass after its step.
            if (stream->handedOver.load()) {
                withWorker = true;
                continue;
            }
            // A stream given up is torn down even while its memory copy
            // still loads; the others wait for the copy.
            if (stream->markedForDeletion.load())
                doomed.push_back(stream);
            else if (stream->memory == nullptr || stream->memory->isReady())
                work.push_back(stream);
        }
    }
    // With a worker, a stream's slow steps are made there: the stream is
    // left out of the passes until the job is done.
    const auto handOver = [worker](Ky3PlayerMovieStream* stream, bool (*step)(Ky3PlayerMovieStream&)) {
        stream->handedOver = true;
        worker->post([stream, step] {
            giveFreedMemoryBack(step(*stream));
            stream->handedOver = false;
        });
    };
    for (Ky3PlayerMovieStream* stream : doomed) {
        if (worker != nullptr) {
            // Torn down by the worker; one that finds the open lock taken is
            // taken back and tried again by a later pass.
            stream->handedOver = true;
            worker->post([stream] {
                if (stream->dieQT()) {
                    delete stream;
                    giveFreedMemoryBack(true);
                } else {
                    stream->handedOver = false;
                }
            });
        } else if (stream->dieQT()) {
            delete stream;
        }
    }

    // Commands are applied here; the decoding of every stream is shared out
    // to the decode workers, and the pass ends when all of it is done. A
    // stream to open or to wake goes to the worker, which makes its whole
    // step.
    bool playing = withWorker;
    std::vector<Ky3PlayerMovieStream*> decoding;
    for (Ky3PlayerMovieStream* stream : work) {
        if (worker != nullptr && (stream->pendingOpen.load() || stream->isWakingUp())) {
            handOver(stream, [](Ky3PlayerMovieStream& handed) { return handed.stepOffThePass(); });
            playing = true;
            continue;
        }
        if (stream->pendingOpen.load() && !stream->deferred_InitMovie())
            continue;
        if (stream->spend_time())
            playing = true;
        if (stream->movie != nullptr && !stream->parked.load())
            decoding.push_back(stream);
    }
    Ky3PlayerDecodeWorkers::shared().run(decoding.size(), [&decoding](std::size_t index) {
        Ky3PlayerMovieStream* stream = decoding[index];
        stream->taskMovie();
        stream->commandsAppliedNotTasked = false;
    });
    // No job of the pass decodes any more: an asleep stream, its first frame
    // on display now, lets its decoder go (on the worker, which waits for
    // the decoder's threads to end).
    bool parked = false;
    for (Ky3PlayerMovieStream* stream : decoding) {
        if (worker == nullptr)
            parked = stream->park() || parked;
        else if (stream->parkWanted())
            handOver(stream, [](Ky3PlayerMovieStream& handed) { return handed.park(); });
    }
    giveFreedMemoryBack(parked || (worker == nullptr && !doomed.empty()));
    return playing;
}

bool Ky3PlayerMovieStream::stepOffThePass()
{
    if (pendingOpen.load() && !deferred_InitMovie())
        return false;
    spend_time();
    if (movie == nullptr || parked.load())
        return false;
    taskMovie();
    commandsAppliedNotTasked = false;
    return park();
}

// The movie time of seconds: at 0 and below the start; the duration at most;
// a tick more when the fraction of a tick is above 0.9; a time at or beyond
// the end on the last tick.
static int64_t ticksOfSeconds(double seconds, double durationSeconds, double scale, int64_t duration)
{
    if (seconds < 0.0)
        return 0;
    const double x = std::min(seconds, durationSeconds) * scale;
    int64_t target = static_cast<int64_t>(x);
    if (x - static_cast<double>(target) > 0.9)
        ++target;
    if (target >= duration)
        target = duration - 1;
    return std::max<int64_t>(target, 0);
}

bool Ky3PlayerMovieStream::deferred_InitMovie()
{
    Hold open(openLock());
    auto input = std::make_unique<Ky3AVInput>();
    bool inputOpen = false;
    if (memory != nullptr) {
        if (!memory->isReady())
            return false;
        if (!memory->isFailed()) {
            fileSize = static_cast<double>(memory->getFileSize());
            inputOpen = memory->openInput(*input);
        }
        if (!inputOpen) {
            // A failed copy, or one FFmpeg cannot read: the file is read.
            Hold map(mapLock());
            memory->removeUse();
            memory = nullptr;
        }
    }
    fromMemory = inputOpen;
    std::string reason;
    if (!inputOpen) {
        if (!input->openFile(filePath))
            reason = input->error();
        else
            fileSize = static_cast<double>(input->sourceSize());
    }
    if (reason.empty()) {
        movie = std::make_unique<Ky3AVMoviePlayer>();
        if (!movie->open(std::move(input)))
            reason = movie->error();
    }
    if (reason.empty()) {
        int count = 0;
        bool constantRate = false;
        double seconds = 0.0, frameDuration = 0.0;
        Ky3QTTools::inspectMovie(*movie->input(), count, constantRate, seconds, frameDuration);
        frameCount = count;
        timeScale = movie->timeScale();
        durationSeconds = static_cast<double>(movie->duration()) / movie->timeScale();

        // Sound: the sound tracks are off when sound is ignored.
        const bool ignoreSound = Ky3QTTools::alwaysIgnoreSoundChannel.load();
        movie->setSoundEnabled(!ignoreSound);
        soundFound = !ignoreSound && movie->hasSoundTrack();
        // A stream opened asleep (a movie loaded, not yet played) takes its
        // sound track when it wakes: the sound output is not started for it.
        bool asleep = true;
        {
            Hold state(*stateLock);
            asleep = requestedAsleep;
        }
        if (soundFound.load() && !asleep)
            attachSoundTrack();

        // The box: the real size, limited by the requested one.
        realWidth = movie->width();
        realHeight = movie->height();
        boxWidth = requestedWidth > 0 && requestedWidth < movie->width() ? requestedWidth : movie->width();
        boxHeight = requestedHeight > 0 && requestedHeight < movie->height() ? requestedHeight : movie->height();
        converter = std::make_unique<Ky3AVCanvasConverter>();
        converter->setScaling(Ky3AVCanvasConverter::Scaling::fastBilinear);
        lastQuality = 0;
        if (!prepareFrameBuffers(boxWidth, boxHeight))
            reason = "no memory for the frames";
    }
    if (reason.empty()) {
        // The first frame is the one at the time position asked for.
        movie->setTime(ticksOfSeconds(timeValue.load(), durationSeconds.load(), movie->timeScale(), movie->duration()));
        if (!taskMovie(Ky3AVMoviePlayer::firstFramePacketBudget))
            reason = "no frame decodes";
    }
    if (!reason.empty()) {
        std::fprintf(stderr, "Movie %s cannot be played: %s\n", filePath.c_str(), reason.c_str());
        movie.reset();
        converter.reset();
        dieGL();
        openFailed = true;
    } else {
        openFailed = false;
    }
    pendingOpen = false;
    return true;
}

void Ky3PlayerMovieStream::attachSoundTrack()
{
    // The sound reads the movie through an input of its own.
    auto soundInput = std::make_unique<Ky3AVInput>();
    const bool soundOpen = fromMemory.load() ? memory->openInput(*soundInput) : soundInput->openFile(filePath);
    auto track = std::make_unique<Ky3AVSoundTrack>();
    if (soundOpen)
        track->open(std::move(soundInput), movie->originSeconds(), filePath);
    else
        track->open(nullptr, 0.0, filePath);
    movie->attachSound(std::move(track));
}

bool Ky3PlayerMovieStream::parkWanted()
{
    Hold state(*stateLock);
    return !parked.load() && movie != nullptr && appliedAsleep && requestedAsleep && !resetPending;
}

bool Ky3PlayerMovieStream::park()
{
    std::unique_ptr<Ky3AVSoundTrack> sound;
    {
        // Only a stream that is asleep and stays so: the render thread wakes
        // it under the state lock.
        Hold state(*stateLock);
        if (parked.load() || movie == nullptr || !appliedAsleep || !requestedAsleep || resetPending)
            return false;
        sound = movie->detachSound();
        movie->suspend();
        converter.reset();
        // The newest frame (the first one: the pass decoded it at the
        // beginning) goes on display and stays; the other two canvases go.
        // Their textures went when the stream was put to sleep.
        PexaCanvas* freed[2] = {nullptr, nullptr};
        {
            Hold swap(*bufferLock);
            if (newFrame.load()) {
                std::swap(readyIndex, displayIndex);
                newFrame = false;
            }
            freed[0] = canvases[writeIndex];
            freed[1] = canvases[readyIndex];
            canvases[writeIndex] = nullptr;
            canvases[readyIndex] = nullptr;
        }
        for (PexaCanvas* canvas : freed)
            freeFrameCanvas(canvas);
        parked = true;
    }
    // The sound track goes outside the state lock, which the render thread
    // takes to wake the stream.
    sound.reset();
    return true;
}

bool Ky3PlayerMovieStream::unpark()
{
    std::string reason;
    if (wakeRefusalProbe && wakeRefusalProbe())
        reason = "the decoder cannot be opened again";
    else if (!movie->resume())
        reason = movie->error();
    else if (!prepareFrameBuffers(boxWidth, boxHeight))
        reason = "no memory for the frames";
    if (!reason.empty()) {
        // As an open that failed: the stream shows nothing more, its user
        // gives it up, and its media drops it rather than hand it out again.
        // The canvases stay until the stream is deleted.
        std::fprintf(stderr, "Movie %s cannot be played: %s\n", filePath.c_str(), reason.c_str());
        movie.reset();
        converter.reset();
        wakeFailed = true;
        openFailed = true;
        parked = false;
        return false;
    }
    // The sound track comes back as the wake is applied (spend_time).
    converter = std::make_unique<Ky3AVCanvasConverter>();
    converter->setScaling(lastQuality != 0 ? Ky3AVCanvasConverter::Scaling::bicubic
                                           : Ky3AVCanvasConverter::Scaling::fastBilinear);
    parked = false;
    return true;
}

void Ky3PlayerMovieStream::updateLoopMode()
{
    const bool backAndForth = backAndForthValue.load();
    movie->setLoop(loopValue.load() || backAndForth, backAndForth);
}

bool Ky3PlayerMovieStream::isWakingUp()
{
    if (movie == nullptr || !parked.load())
        return false;
    Hold state(*stateLock);
    return !requestedAsleep;
}

bool Ky3PlayerMovieStream::spend_time()
{
    if (movie == nullptr)
        return false;
    // A woken stream takes its decoder back before anything decodes (outside
    // the state lock, which the render thread takes for readiness).
    if (isWakingUp() && !unpark())
        return false;
    movie->setSmoothing(Ky3QTTools::qtsmoothSound.load() && soundFound.load());
    bool soundWanted = false;
    {
        Hold state(*stateLock);
        const int wanted = quality.load();
        if (converter != nullptr && wanted != lastQuality) {
            converter->setScaling(wanted != 0 ? Ky3AVCanvasConverter::Scaling::bicubic
                                              : Ky3AVCanvasConverter::Scaling::fastBilinear);
            lastQuality = wanted;
        }
        if (appliedAsleep != requestedAsleep || resetPending) {
            // Woken, parked or not: the sound track (a parked stream let it go).
            soundWanted = !requestedAsleep && soundFound.load() && movie->isSoundEnabled() &&
                          movie->soundTrackPlayer() == nullptr;
            rateValue = 0.0;
            timeValue = 0.0;
            loopValue = false;
            backAndForthValue = false;
            const bool waking = appliedAsleep && !requestedAsleep;
            if (!(waking && isThereAPendingTimeRateCMD()))
                movie->setRate(0.0);
            movie->goToBeginning();
            updateLoopMode();
            appliedAsleep = requestedAsleep;
            resetPending = false;
        }
    }
    // Outside the state lock: the track opens the movie file again.
    if (soundWanted)
        attachSoundTrack();
    bool playing = false;
    if (!appliedAsleep) {
        processMovieTime();
        playing = rateValue.load() != 0.0;
    }
    return playing;
}

void Ky3PlayerMovieStream::processMovieTime()
{
    if (pendingOpen.load() || movie == nullptr)
        return;
    const double scale = movie->timeScale();
    const int64_t duration = movie->duration();
    const double seconds = durationSeconds.load();

    bool haveTime = false, haveRate = false, haveLoop = false, haveBackAndForth = false;
    double time = 0.0, rate = 0.0;
    bool loop = false, backAndForth = false;
    double volume = noVolume, balance = noBalance;
    double selStart = noSelection, selEnd = noSelection;
    bool keepTime = false;
    {
        Hold command(*commandLock);
        for (const Ky3PlayerMovieStreamCommand& c : commands) {
            switch (c.kind) {
            case Ky3PlayerMovieStreamCommand::rate: rate = c.value; haveRate = true; break;
            case Ky3PlayerMovieStreamCommand::loop: loop = c.flag; haveLoop = true; break;
            case Ky3PlayerMovieStreamCommand::time: time = c.value; haveTime = true; break;
            case Ky3PlayerMovieStreamCommand::backAndForth: backAndForth = c.flag; haveBackAndForth = true; break;
            case Ky3PlayerMovieStreamCommand::volume: volume = c.value; break;
            case Ky3PlayerMovieStreamCommand::balance: balance = c.value; break;
            case Ky3PlayerMovieStreamCommand::selection:
                selStart = c.value;
                selEnd = c.value2;
                keepTime = c.flag;
                break;
            default: break;
            }
            commandsAppliedNotTasked = true;
        }
        commands.clear();
    }

    if (haveTime)
        movie->setTime(ticksOfSeconds(time, seconds, scale, duration));

    if (haveRate && fixedRate(rate) != fixedRate(movie->rate()))
        movie->setRate(rate);

    if (haveLoop)
        loopValue = loop;
    if (haveBackAndForth)
        backAndForthValue = backAndForth;
    if (haveLoop || haveBackAndForth)
        updateLoopMode();

    if (volume != noVolume) {
        if (Ky3QTTools::alwaysIgnoreSoundChannel.load()) {
            movie->setSoundEnabled(false);
            volume = 0.0;
        }
        const double v = std::trunc(volume * 256.0);
        movie->setVolume(static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0)));
    }
    if (balance != noBalance)
        movie->setBalance(static_cast<float>(std::clamp(balance, -1.0, 1.0)));

    if (selStart != noSelection && selEnd != noSelection) {
        int64_t firstTick = 0;
        int64_t ticks = duration;
        if (selStart == 0.0 && selEnd == 1.0) {
            movie->setActiveSegment(-1, 0);
        } else {
            const double start = selStart < 0.0 ? 0.0 : std::min(selStart, 1.0);
            double part = selEnd - start;
            if (part < 0.0)
                part = 0.0;
            if (start + part > 1.0)
                part = 1.0 - start;
            firstTick = std::min(static_cast<int64_t>(start * seconds * scale), duration - 1);
            ticks = std::max<int64_t>(static_cast<int64_t>(seconds * scale * part), 1);
            movie->setActiveSegment(firstTick, ticks);
        }
        if (!keepTime) {
            if (selStart != previousSelectionStart)
                movie->setTime(firstTick > 0 ? firstTick : 0);
            else if (selEnd != previousSelectionEnd)
                movie->setTime(std::min(firstTick + ticks - 1, duration - 1));
        }
        previousSelectionStart = selStart;
        previousSelectionEnd = selEnd;
    }

    readBack();
}

void Ky3PlayerMovieStream::readBack()
{
    rateValue = movie->rate();
    timeValue = static_cast<double>(movie->time()) / movie->timeScale();
    appliedVolume = movie->volume();
    appliedBalance = movie->balance();
    soundTracksEnabled = movie->isSoundEnabled();
    int64_t start = 0, length = 0;
    movie->getActiveSegment(start, length);
    segmentStart = start;
    segmentLength = length;
}
