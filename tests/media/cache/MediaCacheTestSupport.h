// The media cache tests' stage: the interpreter with a stand-in "Ky3Canvas"
// class, the user defaults in a temporary file, the program clock and the
// memory test under the test's control, and a thread that serves the media
// work (preloads, streams, memory copies, inspection jobs), with or without
// the program's stream worker, while the test, in the render thread's place,
// waits.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Ky3PlayerASyncCanvas.h"
#include "Ky3PlayerDirectInspectMedia.h"
#include "Ky3PlayerFlashStream.h"
#include "Ky3PlayerFlashStreamMem.h"
#include "Ky3PlayerMedia.h"
#include "Ky3PlayerMediaManager.h"
#include "Ky3PlayerMovieStream.h"
#include "Ky3PlayerMovieStreamMem.h"
#include "Ky3PlayerMovieStreamWorker.h"
#include "Ky3PlayerPreloadMovie.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3PurePythonRuntime.h"
#include "MediaFixtures.h"
#include "PexaTimeCounter.h"
#include "ScriptValueTestSupport.h"
#include "TestFiles.h"
#include "VexaloUserDefaults.h"
#include "WaitFor.h"

namespace cachetest {

namespace fs = std::filesystem;

// The program clock, which the tests move.
inline std::atomic<uint32_t> clockNow{100000};
inline uint32_t testClock()
{
    return clockNow.load();
}

// Memory as the test says: 0 enough, 1 full, 2 urgently full.
inline std::atomic<int> memoryState{0};
inline std::atomic<int> memoryQueries{0};
inline bool testMemory(Ky3PlayerMediaManagerBase::MemoryInfo& info)
{
    ++memoryQueries;
    info.physical = 1000.0;
    info.used = memoryState == 0 ? 1.0 : memoryState == 1 ? 750.0 : 900.0;
    return true;
}

// Serves the media work on a thread of its own while it lives. With a stream
// worker, the movie streams are served as the program serves them: their
// openings, wakes, parks and teardowns are the worker's, whose last steps are
// waited for once the thread has ended (as the program does when its movie
// thread ends).
class MediaWorkThread {
public:
    explicit MediaWorkThread(Ky3PlayerMovieStreamWorker* streamWorker = nullptr)
        : worker(streamWorker), thread([this] {
              while (!stop.load()) {
                  Ky3PlayerDirectInspectMediaTask::process();
                  Ky3PlayerASyncCanvas::processASyncCanvases();
                  Ky3PlayerPreloadMovie::processPreloadMovie();
                  Ky3PlayerMovieStreamMem::processMemStreamMovie();
                  Ky3PlayerMovieStream::processStreams(false, worker);
                  Ky3PlayerMovieStream::processStreams(true, worker);
                  ++passes;
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~MediaWorkThread()
    {
        stop = true;
        thread.join();
        if (worker != nullptr)
            worker->drain();
    }
    std::thread::id id() const { return thread.get_id(); }
    // Waits until count whole passes were made after the call.
    void waitForPasses(int count) const
    {
        const int first = passes.load();
        EXPECT_TRUE(testwait::until([&] { return passes.load() > first + count; })) << "the passes stopped";
    }

private:
    Ky3PlayerMovieStreamWorker* const worker;
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    std::thread thread;
};

// Keeps the stream worker busy with a job of the test's until released (at
// the latest when it goes): a stream's step handed to the worker meanwhile
// waits, which shows that the worker makes it and the passes do not.
class HeldStreamWorker {
public:
    explicit HeldStreamWorker(Ky3PlayerMovieStreamWorker& held) : worker(held)
    {
        worker.post([this] {
            started = true;
            testwait::until([this] { return released.load(); });
        });
        EXPECT_TRUE(testwait::until([this] { return started.load(); }));
    }
    ~HeldStreamWorker() { release(); }
    HeldStreamWorker(const HeldStreamWorker&) = delete;
    HeldStreamWorker& operator=(const HeldStreamWorker&) = delete;
    // Lets the worker go on, and waits for the steps queued behind the job.
    void release()
    {
        released = true;
        worker.drain();
    }

private:
    Ky3PlayerMovieStreamWorker& worker;
    std::atomic<bool> started{false};
    std::atomic<bool> released{false};
};

// The two ways movie streams are served: by the passes alone, and as the
// program serves them, their slow steps made by the stream worker.
inline std::vector<Ky3PlayerMovieStreamWorker*> streamServings()
{
    return {nullptr, &Ky3PlayerMovieStreamWorker::shared()};
}
inline const char* servingName(Ky3PlayerMovieStreamWorker* worker)
{
    return worker != nullptr ? "with the stream worker" : "by the passes alone";
}

// Runs the passes that delete what the media gave up.
inline void drainMediaWork()
{
    for (int pass = 0; pass < 5; ++pass) {
        Ky3PlayerASyncCanvas::processASyncCanvases();
        Ky3PlayerPreloadMovie::processPreloadMovie();
        Ky3PlayerMovieStreamMem::processMemStreamMovie();
        Ky3PlayerMovieStream::processStreams(false);
        Ky3PlayerMovieStream::processStreams(true);
        Ky3PlayerFlashStream::processStreams();
        Ky3PlayerFlashStreamMem::processMemStreamFlash();
    }
}

// A stored media of a kind, path and load mode.
inline std::unique_ptr<Ky3PureAbstractMedia> storedMedia(int kind, const fs::path& path, int loadMode = 1)
{
    auto media = std::make_unique<Ky3PureAbstractMedia>();
    media->type = kind;
    media->path = PexaUniString(path.string());
    media->mediaStorage = loadMode;
    return media;
}

// The stage of every test: a fresh user defaults file whose version flags
// are already set (so the information cache is used), the clock and the
// memory probe replaced, the stand-in canvas class registered.
class MediaCacheTest : public testing::Test {
protected:
    void SetUp() override
    {
        VexaloUserDefaults::standardUserDefaults().setPath((folder.path / "defaults.plist").string());
        if (setVersionFlags) {
            for (const char* flag : {Ky3PlayerMediaManager::infoVersionKey252, Ky3PlayerMediaManager::infoVersionKey264}) {
                plist_t yes = plist_new_string("YES");
                VexaloUserDefaults::standardUserDefaults().setObject(yes, flag);
                plist_free(yes);
            }
        }
        PexaTimeCounter::set_millisecs_trap(&testClock);
        Ky3PlayerMediaManagerBase::setMemoryProbe(&testMemory);
        memoryState = 0;
        Ky3PlayerMediaManagerBase::initialMemoryUsed = 0.0;
        Ky3PurePythonLock python;
        valuetest::registerStandIns();
    }
    void TearDown() override
    {
        drainMediaWork();
        PexaTimeCounter::set_millisecs_trap(nullptr);
        Ky3PlayerMediaManagerBase::setMemoryProbe(nullptr);
    }

    // Moves the clock.
    static void advance(uint32_t milliseconds) { clockNow += milliseconds; }

    // A movie of frames 32 x 24 coloured by index (10 frames of 20/600 s).
    fs::path movie(const std::string& name = "clip.mov")
    {
        const fs::path file = folder.path / name;
        if (!fs::exists(file)) {
            EXPECT_TRUE(fixtures::writeMovie(file, fixtures::MovieSpec()));
        }
        return file;
    }

    bool setVersionFlags = true;
    TempFolder folder;
};

inline uint32_t pixelAt(PexaCanvas* canvas, int x, int y)
{
    canvas->lock(1);
    const uint32_t word = canvas->pixels[y * canvas->row_pixels + x];
    canvas->unlock();
    return word;
}

// A Python value as text (for messages), interpreter lock held.
inline std::string repr(PyObject* value)
{
    if (value == nullptr)
        return "NULL";
    PyObject* text = PyObject_Repr(value);
    std::string result = text != nullptr ? PyUnicode_AsUTF8(text) : "?";
    Py_XDECREF(text);
    return result;
}

inline double number(PyObject* dict, const char* key)
{
    PyObject* value = dict != nullptr ? PyDict_GetItemString(dict, key) : nullptr;
    return value != nullptr ? PyFloat_AsDouble(value) : -1.0;
}

}  // namespace cachetest
