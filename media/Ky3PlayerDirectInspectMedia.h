// Inspection jobs: reading a file's size, frame count, duration or a preview
// image for code that must not do it itself (the scripts on the render
// thread). The requester makes a job, adds it to the queue, and either waits
// for it (waitTask, a busy wait) or polls it later (isTaskReady); the thread
// that serves the media work runs the queue (process) and marks each job
// done; the requester then removes and deletes it.
//
// Movies, folders of images and images are inspected by whichever thread
// serves the queue (FFmpeg has no thread affinity); Flash files only by the
// Flash host's thread, which runs processFlash on its periodical pass
// (process leaves them to it, unless no plug-in is loaded).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Ky3PlayerMedia.h"
#include "Ky3PureAbstractMedia.h"
#include "PexaCanvas.h"
#include "PexaUniString.h"

enum ky3player_TaskType : int32_t {
    ky3player_TaskInspectMedia = 0,     // inspect a media of a given kind
    ky3player_TaskTrackMediaTypes = 1,  // list the media types of a movie's tracks
};

class Ky3PlayerDirectInspectMedia {
public:
    // A job inspecting the file of a kind; with both preview sizes at least
    // 1 it also draws a preview (a movie's frame at previewTime, a fraction
    // of its duration) into a canvas of that size, locked until the job is
    // deleted. A size that cannot be allocated gives no preview.
    Ky3PlayerDirectInspectMedia(ky3_MediaType kind, const PexaUniString& path, int previewWidth, int previewHeight,
                                double previewTime);
    // A job of another type (the track media types of a movie).
    Ky3PlayerDirectInspectMedia(ky3player_TaskType type, const PexaUniString& path);
    virtual ~Ky3PlayerDirectInspectMedia();
    Ky3PlayerDirectInspectMedia(const Ky3PlayerDirectInspectMedia&) = delete;
    Ky3PlayerDirectInspectMedia& operator=(const Ky3PlayerDirectInspectMedia&) = delete;

    // Runs the job on the calling thread and marks it done.
    void run();
    // Whether run() belongs to the calling thread: every job but a Flash file
    // while a plug-in is loaded and this is not the Flash host's thread.
    bool runsHere() const;
    // The results as information values.
    Ky3MediaInfoValues values() const;
    PexaCanvas* getPreviewCanvas() const { return previewCanvas.get(); }

    // Set by the serving thread once the results are complete.
    std::atomic<bool> done{false};
    // Taken by a pass that runs the job (under the queue's lock).
    bool claimed = false;
    const ky3player_TaskType taskType;
    const ky3_MediaType mediaKind;
    const PexaUniString path;
    const int previewWidth;
    const int previewHeight;
    const double previewTime;

    // Results (0 for a file that cannot be read).
    int width = 0;
    int height = 0;
    double duration = 0.0;
    double frameDuration = 0.0;
    double fileSize = 0.0;
    int frameCount = 0;
    double fps = 0.0;
    std::string codecName;
    std::vector<uint32_t> trackMediaTypes;

private:
    friend class Ky3PlayerDirectInspectMediaTask;
    // The work of run, without marking the job done.
    void inspect();
    void inspectImage(const std::string& file);

    std::unique_ptr<PexaCanvas> previewCanvas;
};

// The queue of jobs (static): producers add and remove jobs, the serving
// thread runs them. The queue does not own the jobs. Its lock is held only
// to add, remove and claim jobs: a pass claims one job at a time and runs it
// without the lock, so a requester never waits for an inspection to take or
// give up the lock (the render thread takes it with the interpreter held
// and gives the interpreter up while it waits).
class Ky3PlayerDirectInspectMediaTask {
public:
    // At launch and termination. The queue also works without them.
    static void init();
    static void cleanup();
    static void addTask(Ky3PlayerDirectInspectMedia* job);
    // Removes the job's first occurrence; nothing when it is absent. The
    // caller may delete the job afterwards only when it is done or was never
    // claimed (use dropTask otherwise).
    static void removeTask(Ky3PlayerDirectInspectMedia* job);
    // Removes the job and deletes it, at once or, while a pass runs it,
    // once that pass finished it.
    static void dropTask(std::unique_ptr<Ky3PlayerDirectInspectMedia> job);
    static bool isTaskReady(Ky3PlayerDirectInspectMedia* job) { return job->done.load(); }
    // Waits (the busy wait) until the job is done.
    static void waitTask(Ky3PlayerDirectInspectMedia* job);
    // One pass: runs every job not done that belongs to the calling thread.
    static void process();
    // The Flash host's pass: runs the Flash jobs not done.
    static void processFlash();
    // Jobs in the queue.
    static std::size_t taskCount();

private:
    static void pass(bool flashOnly);
};
