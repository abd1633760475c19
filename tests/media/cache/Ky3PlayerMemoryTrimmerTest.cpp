// Freed memory handed back to the system: a parked stream and the media the
// cache releases each lead to a trim, run by the trimmer's thread, never by
// the thread that serves the streams, by the stream worker or by the render
// thread (the test's). The allocator's trim is replaced by one that notes
// where it runs.
#include "MediaCacheTestSupport.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "Ky3PlayerMemoryTrimmer.h"
#include "VexaloMemorySettings.h"
#include "WaitFor.h"

using namespace cachetest;

namespace {

// The test's steps: a trim notes the step in which it began.
std::atomic<int> step{0};

struct Trim {
    std::thread::id thread;
    int step;
};

std::mutex trimsLock;
std::vector<Trim> trims;

void noteTrim()
{
    std::lock_guard<std::mutex> hold(trimsLock);
    trims.push_back({std::this_thread::get_id(), step.load()});
}

class MemoryTrimmerTest : public MediaCacheTest {
protected:
    void SetUp() override
    {
        MediaCacheTest::SetUp();
        {
            std::lock_guard<std::mutex> hold(trimsLock);
            trims.clear();
        }
        step = 0;
        allocatorTrim = VexaloMemorySettings::replaceTrim(&noteTrim);
        settle();
    }
    void TearDown() override
    {
        MediaCacheTest::TearDown();
        VexaloMemorySettings::replaceTrim(allocatorTrim);
    }

    // Begins the next step: what the test does from here on is the step's.
    static void nextStep() { ++step; }
    // What was asked for until now is trimmed before the next step.
    static void settle()
    {
        nextStep();
        Ky3PlayerMemoryTrimmer::shared().request();
        expectTrimmedIn(step, "what was asked before");
    }

    // Waits for a trim that began in step first or later (after what), and
    // expects every such trim on the trimmer's thread: none on the serving
    // threads named, none on the render thread (the test's).
    static void expectTrimmedIn(int first, const char* what, std::vector<std::thread::id> serving = {})
    {
        const bool trimmed = testwait::until([first] {
            std::lock_guard<std::mutex> hold(trimsLock);
            for (const Trim& trim : trims)
                if (trim.step >= first)
                    return true;
            return false;
        });
        ASSERT_TRUE(trimmed) << "no trim after " << what;
        const std::thread::id trimmer = Ky3PlayerMemoryTrimmer::shared().threadId();
        std::lock_guard<std::mutex> hold(trimsLock);
        for (const Trim& trim : trims) {
            if (trim.step < first)
                continue;
            EXPECT_EQ(trim.thread, trimmer) << "a trim after " << what << " ran off the trimmer's thread";
            EXPECT_NE(trim.thread, std::this_thread::get_id()) << "a trim after " << what << " ran on the render thread";
            for (const std::thread::id& thread : serving)
                EXPECT_NE(trim.thread, thread) << "a trim after " << what << " ran on the serving thread";
        }
    }

    // Runs pass once on a thread of its own, as the media work does; that
    // thread's id.
    template <class Pass>
    static std::thread::id serveOnce(Pass pass)
    {
        std::thread serving(pass);
        const std::thread::id id = serving.get_id();
        serving.join();
        return id;
    }

    // A movie media played for a frame, given back and parked, served by
    // work: its stream. With the stream worker, the park waits while the
    // worker is held: the worker makes it.
    Ky3PlayerMovieStream* playAndPark(Ky3PlayerMediaManager& manager, Ky3PlayerMedia*& media, const MediaWorkThread& work,
                                      Ky3PlayerMovieStreamWorker* worker)
    {
        clip = storedMedia(ky3_MediaMovie, movie(), 2);
        media = static_cast<Ky3PlayerMedia*>(manager.getMedia(clip.get()));
        EXPECT_NE(media, nullptr);
        if (media == nullptr)
            return nullptr;
        auto* stream = static_cast<Ky3PlayerMovieStream*>(media->getNewMovieStream());
        stream->setTimeRate(1.0);
        EXPECT_TRUE(testwait::until([stream] { return stream->isReady(false); }));
        std::optional<HeldStreamWorker> held;
        if (worker != nullptr)
            held.emplace(*worker);
        media->releaseNewMovieStream(stream);
        manager.unlockMedia(media, false);
        if (held) {
            work.waitForPasses(2);
            EXPECT_FALSE(stream->isParked()) << "the passes parked the stream the worker is to park";
            held->release();
        }
        EXPECT_TRUE(testwait::until([stream] { return stream->isParked(); }));
        return stream;
    }

    // The threads a trim may not run on: the serving thread and the worker.
    static std::vector<std::thread::id> servingThreads(std::thread::id serving, Ky3PlayerMovieStreamWorker* worker)
    {
        if (worker == nullptr)
            return {serving};
        return {serving, worker->threadId()};
    }
    // What a row left (the streams and the copy of the movie its cache gave
    // up) is deleted and trimmed before the next row.
    static void endRow()
    {
        memoryState = 0;
        drainMediaWork();
        settle();
    }

    VexaloMemorySettings::Trim allocatorTrim = nullptr;
    // A movie its media holds in memory.
    std::unique_ptr<Ky3PureAbstractMedia> clip;
};

}  // namespace

TEST_F(MemoryTrimmerTest, AParkedStreamIsTrimmedOffTheServingThread)
{
    for (Ky3PlayerMovieStreamWorker* worker : streamServings()) {
        SCOPED_TRACE(servingName(worker));
        {
            Ky3PlayerMediaManager manager;
            MediaWorkThread work(worker);
            nextStep();
            Ky3PlayerMedia* media = nullptr;
            ASSERT_NE(playAndPark(manager, media, work, worker), nullptr);
            expectTrimmedIn(step, "the park", servingThreads(work.id(), worker));
        }
        endRow();
    }
}

// The cache's release under memory pressure, then the passes of the media
// work that delete the streams and the memory copy the media gave up: each
// is followed by a trim.
TEST_F(MemoryTrimmerTest, WhatAReleasedMediaHeldIsTrimmedOffTheServingThreads)
{
    for (Ky3PlayerMovieStreamWorker* worker : streamServings()) {
        SCOPED_TRACE(servingName(worker));
        {
            Ky3PlayerMediaManager manager;
            const std::size_t streamsBefore = Ky3PlayerMovieStream::streamCount();
            {
                MediaWorkThread work(worker);
                Ky3PlayerMedia* media = nullptr;
                ASSERT_NE(playAndPark(manager, media, work, worker), nullptr);
                ASSERT_TRUE(media->hasMemoryCopy());
            }
            settle();

            nextStep();
            memoryState = 2;
            advance(1000);
            manager.checkCache();
            ASSERT_FALSE(manager.isMediaLoaded(clip.get())) << "the cache kept the movie";
            expectTrimmedIn(step, "the cache's release");

            // With the worker, the pass hands the stream's teardown over: the
            // stream is left until the worker, held, makes it.
            nextStep();
            std::optional<HeldStreamWorker> held;
            if (worker != nullptr)
                held.emplace(*worker);
            const std::thread::id streams = serveOnce([worker] {
                Ky3PlayerMovieStream::processStreams(false, worker);
                Ky3PlayerMovieStream::processStreams(true, worker);
            });
            if (held) {
                EXPECT_EQ(Ky3PlayerMovieStream::streamCount(), streamsBefore + 1)
                    << "the pass tore down the stream the worker is to tear down";
                held->release();
            }
            ASSERT_EQ(Ky3PlayerMovieStream::streamCount(), streamsBefore) << "the released movie's stream is left";
            expectTrimmedIn(step, "the released stream's teardown", servingThreads(streams, worker));

            nextStep();
            const std::thread::id copies = serveOnce([] { Ky3PlayerMovieStreamMem::processMemStreamMovie(); });
            expectTrimmedIn(step, "the memory copy's deletion", {copies});
        }
        endRow();
    }
}
