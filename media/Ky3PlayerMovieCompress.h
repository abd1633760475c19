// The movie recorder: canvases that document scripts hand over one by one
// (typically an output panel read back after each rendered frame) are
// compressed into a QuickTime movie file (".mov", FFmpeg's "mov" muxer with
// the encoder chosen by name, Ky3QTTools::codecNameToType).
//
// A recorder never compresses on the caller's thread: addFrame only copies
// the canvas into the recorder's frame queue; a processing pass (processAll,
// run by the movie thread or the main thread's movie work) opens the file,
// compresses the queued frames and finishes the file. Frames are written at
// the recorder's fixed rate, whatever the moments they were added at: every
// sample lasts trunc(600 / fps) units of the track's time scale of 600.
//
// The file is written to a temporary file in the same folder and renamed
// over the path once the recording is complete, so a recording that cannot
// start leaves no file and an earlier file at the path untouched. The
// file's blocks are allocated ahead of the samples, with room for the
// movie's index: a disk that fills up (or a file size limit) stops the
// recording before a sample that does not fit, and the samples written so
// far are finished into a whole movie at the path. A recording that cannot
// go on (the disk full, a write error, an encoder failure, the temporary
// file or its folder removed) ends at once: what was written is kept as a
// movie at the path (a removed folder is made again), else, when the movie
// cannot be finished, the file as written is kept as "name
// (incomplete).ext" beside it. Every failure is one line on standard error
// and the recorder's failure text, which scripts read as "failure".
//
// Every recorder is kept in one process-wide list from its construction
// until the render thread deletes it (removeDeadCompressors) after it has
// finished, and one that failed only once no script wrapper
// ("Ky3MovieCompressor") holds it any more, so that the script can read why;
// its script wrappers are emptied then.
//
// Threads and locks: the render thread constructs recorders, calls
// addFrame, waitMaxPendingFrames and terminate and deletes finished
// recorders; the processing thread runs processAll. The list lock is held
// for a whole terminateAll or removeDeadCompressors, by processAll only to
// take the list's recorders and to give them back (it compresses without
// it; a finished recorder is deleted once no pass holds it), and taken
// before a recorder's frame queue lock, never after. The queue lock is held
// for a whole processing pass; addFrame and the waits hold it only to append
// or to count, and give the interpreter lock up while they wait for it. The
// waits are busy waits (Ky3PlayerTools::startBusyWait), which give the
// render lock up, so the player goes on while a script waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "Ky3PyHandlerSupervisor.h"
#include "PexaUniString.h"

class Ky3Lock;
class PexaCanvas;

class Ky3PlayerMovieCompress : public Ky3PyHandlerSupervisor {
public:
    // The largest width or height a recording may have.
    static constexpr int maxSide = 16384;
    // Units per second of the video track.
    static constexpr int timeScale = 600;
    // Frames between two key frames.
    static constexpr int keyFrameRate = 5;
    // addFrame waits while more frames than this are queued.
    static constexpr int maxQueuedFrames = 3;

    // Makes the list lock. Called once at launch before any recorder
    // exists; later calls do nothing.
    static void initProcessing();

    // A recorder of the movie file path with the encoder named codecName,
    // the quality indexes (0 lossless to 5 minimum, see qualityForIndex),
    // fps frames per second (25 when fps is not above 0 or not finite) and
    // width x height pixels. Nothing is checked and no file is touched here;
    // the recorder joins the list.
    Ky3PlayerMovieCompress(const PexaUniString& path, const std::string& codecName, int spatialQualityIndex,
                           int temporalQualityIndex, float fps, int width, int height);
    // Leaves the list, frees the queued canvases and what the file's
    // writing holds (a file not finished yet is removed), then empties the
    // script wrappers.
    ~Ky3PlayerMovieCompress() override;

    // Queues a copy of canvas (its size, its pixels, its ARGB flag), then
    // waits while more than maxQueuedFrames frames are queued. The caller
    // keeps its canvas. On a finished recorder the frame is dropped and the
    // call returns at once.
    virtual void addFrame(PexaCanvas* canvas);
    // Asks the recorder to finish its file and waits until it has: the
    // queued frames are compressed first, even when the file has not been
    // opened yet. A recorder that never got a frame finishes at once
    // without a file (one line on standard error).
    virtual void terminate();
    // One processing pass: opens the file on the first pass (queued frames
    // wait for the next), compresses every queued frame on the next ones,
    // and finishes the file on the first pass after terminate with an empty
    // queue; asked to finish before its first pass with no frame queued, it
    // finishes without a file. True when the recorder has nothing left to
    // do for now: it has finished, or its queue is empty and it was not
    // asked to finish.
    virtual bool process();
    // Waits until at most maxFrames frames are queued (0: until every queued
    // frame has been compressed); returns at once, or as soon as the recorder
    // finishes, when it has finished.
    virtual void waitMaxPendingFrames(int maxFrames);

    // Runs process() of every recorder in list order; true only if every one
    // answered true (true for an empty list).
    static bool processAll();
    // Asks every recorder to finish; does not wait.
    static void terminateAll();
    // Deletes every recorder that has finished (on the render thread), but
    // one that failed while a script wrapper still holds it.
    static void removeDeadCompressors();
    // Deletes every recorder that remains (at termination).
    static void cleanupProcessing();

    // The codec quality of a quality index: 0 1024 (lossless), 1 1023
    // (maximum), 2 768 (high), 3 512 (normal), 4 256 (low), 5 0 (minimum),
    // anything else 512.
    static int qualityForIndex(int index);
    // The duration of one sample in units of timeScale: trunc(600 / fps),
    // at least 1.
    static int sampleDuration(float fps);
    // The recorders in the list now.
    static std::size_t pendingCount();

    // State, readable from any thread.
    bool isStarted() const { return started.load(); }
    bool isFinished() const { return finished.load(); }
    bool isTerminateRequested() const { return terminateRequested.load(); }
    // Whether the recording ended with a complete file at the path.
    bool isWritten() const { return written.load(); }
    // Once the recorder has finished early (a failure, not the end asked
    // for): one sentence naming the file, the cause and what was kept of
    // it; empty otherwise.
    std::string failure() const;
    // The frames queued now.
    int queuedFrames();
    // The FFmpeg name of the encoder the file is written with, once started.
    std::string encoderName() const;

    const PexaUniString path;
    const std::string codecName;
    const int spatialQualityIndex;
    const int temporalQualityIndex;
    const int width;
    const int height;
    const float framesPerSecond;

private:
    struct Writer;

    // Opens the file and the encoder; false (the reason in why) on failure.
    bool openFile(std::string& why);
    // Compresses the queued frames (queue lock held); false (the reason in
    // why) on failure, the temporary file's removal included.
    bool compressQueue(std::string& why);
    // Ends the recording (queue lock held). With no cause, the end asked
    // for: the encoder drained, the movie finished and renamed into place.
    // With a cause, an early end: the samples written so far are finished
    // into a movie at the path, else the file written is kept beside it as
    // "name (incomplete).ext"; the failure text and one line on standard
    // error say what happened. A temporary file removed while it was written
    // is copied out of the open file, its folder made again.
    void endFile(std::string cause);
    // Ends a recorder asked to finish before any frame without a file (one
    // line logged); frame queue lock held.
    void finishWithoutFrames();

    std::atomic<bool> started{false};
    std::atomic<bool> terminateRequested{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> written{false};

    std::string failureSaid;  // set before finished

    std::deque<std::unique_ptr<PexaCanvas>> frameQueue;
    std::unique_ptr<Ky3Lock> frameQueueLock;
    std::unique_ptr<Writer> writer;
};
