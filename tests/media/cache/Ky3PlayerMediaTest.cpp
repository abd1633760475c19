// Loaded media: loading by kind and load mode, images loaded by the main
// thread's pass, streams handed out by size and filtering and taken back
// asleep, Flash streams, the script lock, still images of images, preloads
// and streams, and the information dictionary from the
// loaders, the cache and inspection jobs, with a thread serving the media
// work meanwhile.
#include "MediaCacheTestSupport.h"

#include "Ky3PlayerMovieStreamWorker.h"
#include "Ky3PlayerThreadRates.h"
#include "WaitFor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

using namespace cachetest;
using fixtures::frameColour;

namespace {

// Fixture for tests that load through a manager. Each successful load leaves one lock on the
// media, so the test ends by giving it back with unlockMedia before the manager goes out of scope.
class MediaTest : public MediaCacheTest {
protected:
    // The cast is unchecked: it relies on the manager handing out Ky3PlayerMedia objects. A null
    // result passes through, which is why callers assert on it before using the media.
    Ky3PlayerMedia* load(Ky3PlayerMediaManager& manager, Ky3PureAbstractMedia* stored)
    {
        return static_cast<Ky3PlayerMedia*>(manager.getMedia(stored));
    }
    // The colour of a script canvas's top left pixel, 0 without one.
    static uint32_t colourOf(PyObject* canvas)
    {
        PexaCanvas* native = canvas != nullptr ? valuetest::canvasOf(canvas) : nullptr;
        // The width is checked before the pixel is read, so a null or empty canvas yields 0
        // instead of a bad read. A fully transparent black pixel yields 0 too, so tests that need
        // to tell the two apart assert on the canvas first.
        return native != nullptr && native->width > 0 ? pixelAt(native, 0, 0) : 0;
    }
};

}  // namespace

TEST_F(MediaTest, AFolderIsAlwaysAFullPreload)
{
    fs::create_directory(folder.path / "frames");
    ASSERT_TRUE(fixtures::writeImage(folder.path / "frames" / "a.png", "png", 8, 8, 0xFF102030u));
    Ky3PlayerMediaManager manager;
    // Mode 1 asks for streaming, the mode that reserves a stream for a movie file. The folder has
    // to come out as mode 0 all the same, with a preload and no free stream.
    auto stored = storedMedia(ky3_MediaMovie, folder.path / "frames", 1);
    Ky3PlayerMedia* media = load(manager, stored.get());
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->loadMode, 0);
    EXPECT_EQ(media->storageMode, 0);
    EXPECT_NE(media->getPreload(), nullptr);
    EXPECT_TRUE(media->getFreeMovieStreams().empty());
    EXPECT_EQ(media->autoReleaseMinSecs(), 5.0f);
    manager.unlockMedia(media, false);
}

TEST_F(MediaTest, StreamsAreHandedOutBySizeAndFilteringAndComeBackAsleep)
{
    Ky3PlayerMediaManager manager;
    auto stored = storedMedia(ky3_MediaMovie, movie(), 1);
    Ky3PlayerMedia* media = load(manager, stored.get());
    ASSERT_NE(media, nullptr);
    ASSERT_EQ(media->getFreeMovieStreams().size(), 1u) << "one asleep stream is reserved at load";
    EXPECT_EQ(media->getPreload(), nullptr);
    EXPECT_EQ(media->getMovieMem(), nullptr) << "streams from disk";
    Ky3PlayerMovieStream* reserved = media->getFreeMovieStreams().front();
    // Handing out moves the stream from the free list to the used one. Since the size and
    // filtering still match those of the load, no second stream is made.
    EXPECT_EQ(media->getNewMovieStream(), reserved);
    EXPECT_EQ(media->getUsedMovieStreams().size(), 1u);
    media->releaseNewMovieStream(reserved);
    EXPECT_EQ(media->getFreeMovieStreams().size(), 1u);

    // Another size makes another stream; back at the old size the old one.
    media->updateMovieStreamSize(16, 12);
    auto* small = static_cast<Ky3PlayerMovieStream*>(media->getNewMovieStream());
    EXPECT_NE(small, reserved);
    EXPECT_EQ(small->getRequestedWidth(), 16);
    media->releaseNewMovieStream(small);
    // Zero by zero is the request in force at load, so the reserved stream matches again while the
    // 16 by 12 one stays free.
    media->updateMovieStreamSize(0, 0);
    EXPECT_EQ(media->getNewMovieStream(), reserved);
    media->updateMovieStreamSize(16, 12);
    // At this point the reserved stream is in use and the small one is free. The small one has the
    // right size but the old filtering, so only the filtering can rule it out and force a third
    // stream.
    media->updateFiltering(pxt_Filter_Nearest, pxt_Filter_Nearest);
    auto* nearest = static_cast<Ky3PlayerMovieStream*>(media->getNewMovieStream());
    EXPECT_NE(nearest, small) << "the filtering must match too";
    EXPECT_EQ(nearest->getMagnification(), pxt_Filter_Nearest);
    // The change reaches the two streams in use, nearest and reserved, at once. The small one lies
    // free and keeps 0.
    media->updateStreamQualityForMedia(ky3_MediaStreamQualityHigh);
    EXPECT_EQ(nearest->quality.load(), 1);
    EXPECT_EQ(reserved->quality.load(), 1);
    EXPECT_EQ(small->quality.load(), 0) << "a free stream gets the quality when it is handed out";
    // A stream the media did not hand out is not taken.
    media->releaseNewMovieStream(small);
    EXPECT_EQ(media->getFreeMovieStreams().size(), 1u);
    media->releaseNewMovieStream(nearest);
    media->releaseNewMovieStream(reserved);
    // Three in all: small, which was free throughout, then nearest and reserved as they come back.
    EXPECT_EQ(media->getFreeMovieStreams().size(), 3u);
    EXPECT_TRUE(media->getUsedMovieStreams().empty());
    manager.unlockMedia(media, false);
    // Unlocking alone leaves the media in the cache. Freeing it gives up its streams, and the
    // media work then has to be drained before the stream count can drop to 0.
    manager.freeAllMedias();
    drainMediaWork();
    EXPECT_EQ(Ky3PlayerMovieStream::streamCount(), 0u) << "the media's streams are deleted with it";
}

// A movie whose minification asks for mipmaps (from its stored definition,
// or from a script's setSurfaceFiltering after the load) gets frames filtered
// linearly, the most its streams' frames do; its stream, once used and
// parked, is still the one of the media's filtering: the still at the start
// is copied from it, and the next use gets it back instead of opening the
// movie again (served by the passes alone, and with the stream worker).
TEST_F(MediaTest, AMovieWithMipmapMinificationReusesItsStream)
{
    // A null worker stands for the passes serving the streams alone. Each way of serving runs with
    // both ways of setting the filtering, and each combination has a manager of its own.
    for (Ky3PlayerMovieStreamWorker* worker : streamServings()) {
        SCOPED_TRACE(servingName(worker));
        for (const bool byScript : {false, true}) {
            SCOPED_TRACE(byScript ? "set by a script" : "stored");
            Ky3PlayerMediaManager manager;
            auto stored = storedMedia(ky3_MediaMovie, movie(), 1);
            if (!byScript)
                stored->filteringMin = pxt_Filter_Linear_Mipmap_Linear;
            Ky3PlayerMedia* media = load(manager, stored.get());
            ASSERT_NE(media, nullptr);
            // This comes after the load on purpose: the stream reserved at load was made before
            // the filtering changed, so this case also covers a change made while a stream lies
            // free.
            if (byScript)
                media->updateFiltering(pxt_Filter_Linear, pxt_Filter_Linear_Mipmap_Linear);
            {
                // The serving thread lives only in this block, so it has gone before the media is
                // unlocked and the manager destroyed.
                MediaWorkThread work(worker);
                auto* first = static_cast<Ky3PlayerMovieStream*>(media->getNewMovieStream());
                ASSERT_TRUE(testwait::until([first] { return first->isReady(false); }));
                ASSERT_FALSE(first->hasFailedToOpen());
                PexaCanvas* frame = first->getMovieCanvas();
                ASSERT_NE(frame, nullptr);
                EXPECT_EQ(frame->filtering_min, pxt_Filter_Linear) << "no mipmaps for a stream's frames";
                media->releaseNewMovieStream(first);
                // The media becomes ready only when its free stream is parked again, so this wait
                // covers the park that follows the release.
                ASSERT_TRUE(testwait::until([&] { return media->isReady(); }));
                ASSERT_TRUE(first->isParked());
                // Both counts are taken once the stream is parked. Whatever the still or the
                // second use opens from here on shows as a difference.
                const std::size_t free = media->getFreeMovieStreams().size();
                const std::size_t streams = Ky3PlayerMovieStream::streamCount();
                {
                    // The Python lock is held just for making and dropping the still, not across
                    // the waits above.
                    Ky3PurePythonLock python;
                    PyObject* still = media->createCanvasAtTime(0.0);
                    EXPECT_EQ(colourOf(still), frameColour(0));
                    // The colour check does not stop the test when there is no still, so the
                    // release has to accept null.
                    Py_XDECREF(still);
                }
                EXPECT_TRUE(first->isParked()) << "the still is copied from the parked stream";
                EXPECT_EQ(Ky3PlayerMovieStream::streamCount(), streams) << "the still opened the movie again";
                EXPECT_EQ(media->getNewMovieStream(), first) << "the second use opened the movie again";
                EXPECT_EQ(Ky3PlayerMovieStream::streamCount(), streams);
                media->releaseNewMovieStream(first);
                EXPECT_EQ(media->getFreeMovieStreams().size(), free);
            }
            manager.unlockMedia(media, false);
        }
    }
}

TEST_F(MediaTest, LoadModesChooseTheMemoryCopies)
{
    Ky3PlayerMediaManager manager;
    // Mode 2 still streams, but from a copy of the movie file held in memory, where mode 1 reads
    // from disk and has no such copy.
    auto streamPreload = storedMedia(ky3_MediaMovie, movie(), 2);
    Ky3PlayerMedia* media = load(manager, streamPreload.get());
    ASSERT_NE(media, nullptr);
    EXPECT_NE(media->getMovieMem(), nullptr);
    EXPECT_TRUE(media->hasMemoryCopy());
    manager.unlockMedia(media, false);
    manager.freeAllMedias();

    // Flash gets its memory copy even with mode 0, so the mode does not decide it as it does for a
    // movie.
    auto flash = storedMedia(ky3_MediaFlash, folder.path / "a.swf", 0);
    media = load(manager, flash.get());
    ASSERT_NE(media, nullptr);
    EXPECT_NE(media->getFlashMem(), nullptr);
    Ky3PlayerFlashStreamBase* first = media->getNewFlashStream();
    Ky3PlayerFlashStreamBase* second = media->getNewFlashStream();
    EXPECT_NE(first, second) << "Flash streams are never reused";
    EXPECT_EQ(media->getFlashStreams().size(), 2u);
    media->releaseNewFlashStream(first);
    // Giving the same stream back twice must take out one entry only. The second stream stays
    // listed, which leaves a count of 1.
    media->releaseNewFlashStream(first);
    EXPECT_EQ(media->getFlashStreams().size(), 1u);
    manager.unlockMedia(media, false);
}

TEST_F(MediaTest, TheScriptLockIsTakenOnce)
{
    Ky3PlayerMediaManager manager;
    auto stored = storedMedia(ky3_MediaFlash, folder.path / "a.swf");
    Ky3PlayerMedia* media = load(manager, stored.get());
    ASSERT_NE(media, nullptr);
    media->userLock();
    media->userLock();
    // One lock comes from the load and one from the script. The second userLock adds nothing,
    // otherwise this would be 3.
    EXPECT_EQ(media->getLockCount(), 2);
    EXPECT_TRUE(media->isUserLocked());
    media->userUnlock();
    EXPECT_FALSE(media->isUserLocked());
    EXPECT_EQ(media->getLockCount(), 1);
    // A script unlock without a script lock must not use up the lock taken by the load. The count
    // stays at 1, and unlockMedia below still has a lock to give back.
    media->userUnlock();
    EXPECT_EQ(media->getLockCount(), 1);
    manager.unlockMedia(media, false);
}

TEST_F(MediaTest, StillImagesOfAPreloadFollowTheFrameIndexRule)
{
    Ky3PlayerMediaManager manager;
    auto stored = storedMedia(ky3_MediaMovie, movie(), 0);
    Ky3PlayerMedia* media = load(manager, stored.get());
    ASSERT_NE(media, nullptr);
    ASSERT_NE(media->getPreload(), nullptr);
    MediaWorkThread work;
    Ky3PurePythonLock python;
    // One frame lasts 20/600 of a second, a thirtieth, and the movie has ten of them, numbered 0
    // to 9.
    const double frame = 20.0 / 600.0;
    // The index is the time divided by the frame length, rounded down and kept within the movie:
    // 2.5 frames gives 2, and 100 seconds gives the last frame, 9. Negative times give 0. Infinity
    // also gives 0, as NaN does, and not the last frame as a large finite time would.
    const struct {
        double seconds;
        int index;
    } times[] = {{-3.0, 0}, {0.0, 0}, {2.5 * frame, 2}, {100.0, 9}, {std::numeric_limits<double>::quiet_NaN(), 0},
                 {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& t : times) {
        PyObject* canvas = media->createCanvasAtTime(t.seconds);
        ASSERT_NE(canvas, nullptr) << t.seconds;
        EXPECT_EQ(colourOf(canvas), frameColour(t.index)) << t.seconds;
        Py_DECREF(canvas);
    }
    // The information from the preload, then from the cache.
    PyObject* info = media->inspectContent();
    EXPECT_EQ(number(info, "NFRAMES"), 10.0) << repr(info);
    EXPECT_EQ(number(info, "WIDTH"), 32.0);
    // Four bytes for each pixel of all ten frames: 4 x 32 x 24 x 10 = 30720.
    EXPECT_EQ(number(info, "MEMORY_USAGE_FULL_PRELOAD"), 4.0 * 32 * 24 * 10);
    // A stream is counted at 12 bytes a pixel whatever the length of the movie, here 9216, as much
    // as three frames of four bytes a pixel.
    EXPECT_EQ(number(info, "MEMORY_USAGE_STREAM"), 12.0 * 32 * 24);
    EXPECT_NEAR(number(info, "TIME_DURATION"), 10 * frame, 1e-9);
    Py_XDECREF(info);
    EXPECT_GT(media->getMemorySize(), 0.0);
    manager.unlockMedia(media, false);
    manager.freeAllMedias();
    // The information is looked up by path and outlives the media, which has just been freed. It
    // is a reference of the caller's own, released below.
    PyObject* cached = manager.findCachedMediaInfo(stored->path);
    EXPECT_EQ(number(cached, "NFRAMES"), 10.0) << "kept for the next load";
    Py_XDECREF(cached);
}

TEST_F(MediaTest, StillImagesOfAStreamAndItsInformation)
{
    Ky3PlayerMediaManager manager;
    auto stored = storedMedia(ky3_MediaMovie, movie(), 1);
    Ky3PlayerMedia* media = load(manager, stored.get());
    ASSERT_NE(media, nullptr);
    MediaWorkThread work;
    Ky3PurePythonLock python;
    // The time is 0.15 seconds, halfway through frame 4, which runs from about 0.133 to 0.167.
    // Rounding in the division therefore cannot tip it into a neighbouring frame.
    PyObject* canvas = media->createCanvasAtTime(4.5 * 20.0 / 600.0);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(colourOf(canvas), frameColour(4));
    Py_DECREF(canvas);
    EXPECT_EQ(media->getFreeMovieStreams().size(), 1u) << "the stream came back";
    PyObject* info = media->inspectContent();
    EXPECT_EQ(number(info, "NFRAMES"), 10.0) << repr(info);
    EXPECT_EQ(number(info, "HEIGHT"), 24.0);
    const double fileSize = static_cast<double>(fs::file_size(movie()));
    // A stream from memory costs the same 9216 bytes as one from disk, plus the whole movie file.
    EXPECT_EQ(number(info, "MEMORY_USAGE_STREAM_PRELOAD"), 12.0 * 32 * 24 + fileSize);
    Py_XDECREF(info);
    manager.unlockMedia(media, false);
}

// The still at the start of a streamed movie comes from the free stream that
// lies parked with its first frame: copied as it is, the stream neither woken
// nor handed out, so nothing waits for a decoding. The media is ready only
// once its free stream is parked. The stream is served by the passes alone,
// and as the program serves it: opened and parked by the stream worker.
TEST_F(MediaTest, TheStillAtTheStartIsCopiedFromTheParkedStream)
{
    for (Ky3PlayerMovieStreamWorker* worker : streamServings()) {
        SCOPED_TRACE(servingName(worker));
        Ky3PlayerMediaManager manager;
        auto stored = storedMedia(ky3_MediaMovie, movie(), 1);
        Ky3PlayerMedia* media = load(manager, stored.get());
        ASSERT_NE(media, nullptr);
        ASSERT_EQ(media->getFreeMovieStreams().size(), 1u);
        Ky3PlayerMovieStream* reserved = media->getFreeMovieStreams().front();
        {
            // The worker is held before the serving thread starts, so it cannot open the stream
            // before the checks below have seen it pending.
            std::optional<HeldStreamWorker> held;
            if (worker != nullptr)
                held.emplace(*worker);
            MediaWorkThread work(worker);
            if (held) {
                // With the worker held, passes go by and must leave the opening alone. Only after
                // the release can the media become ready.
                work.waitForPasses(2);
                EXPECT_TRUE(reserved->isOpenPending()) << "the passes opened the stream the worker is to open";
                EXPECT_FALSE(media->isReady());
                held->release();
            }
            ASSERT_TRUE(testwait::until([&] { return media->isReady(); }));
            EXPECT_TRUE(reserved->isParked()) << "ready, the free stream lies parked";
            Ky3PurePythonLock python;
            // A negative time and NaN count as the start here too, so they must take the same
            // short way as 0.0 and leave the stream parked.
            for (const double start : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
                SCOPED_TRACE(start);
                // The counter is read just before the still is asked for, so an equal value
                // afterwards shows that no frame change was made for it.
                const double decoded = Ky3STATS_CUMULATE_QUICKTIME_FRAMECHANGE.load();
                PyObject* canvas = media->createCanvasAtTime(start);
                ASSERT_NE(canvas, nullptr);
                EXPECT_EQ(colourOf(canvas), frameColour(0));
                Py_DECREF(canvas);
                EXPECT_TRUE(reserved->isParked()) << "the stream was not woken";
                EXPECT_EQ(Ky3STATS_CUMULATE_QUICKTIME_FRAMECHANGE.load(), decoded) << "no frame was decoded for it";
                EXPECT_TRUE(media->getUsedMovieStreams().empty());
                EXPECT_EQ(media->getFreeMovieStreams().size(), 1u);
            }
        }
        manager.unlockMedia(media, false);
    }
}

// A parked stream whose wake fails (here the decoder refused, as when memory
// runs short) shows nothing; given back, its media drops it, and the next
// user of the clip gets a stream that opens the movie anew and plays. The
// wake is made by the passes alone, and as in the program by the stream
// worker.
TEST_F(MediaTest, AStreamWhoseWakeFailedIsDroppedAndTheClipPlaysOnItsNextUse)
{
    // Wakes are refused while refuse holds, and the refused one notes its
    // thread; the probe goes once the serving thread has ended.
    struct RefusedWakes {
        RefusedWakes()
        {
            // The probe keeps a pointer to this object, so the object has to outlive every thread
            // that may wake a stream. It is declared outside the loop, while the serving threads
            // end with each round of it.
            Ky3PlayerMovieStream::wakeRefusalProbe = [this] {
                if (!refuse.load())
                    return false;
                // The probe runs on the serving thread or the worker while the test's thread reads
                // the result, hence the lock around the thread id and the atomic flag.
                std::lock_guard<std::mutex> hold(lock);
                refusedOn = std::this_thread::get_id();
                return true;
            };
        }
        ~RefusedWakes() { Ky3PlayerMovieStream::wakeRefusalProbe = nullptr; }
        std::thread::id thread()
        {
            std::lock_guard<std::mutex> hold(lock);
            return refusedOn;
        }
        std::atomic<bool> refuse{false};
        std::mutex lock;
        std::thread::id refusedOn;
    } wakes;
    std::atomic<bool>& refuse = wakes.refuse;
    for (Ky3PlayerMovieStreamWorker* worker : streamServings()) {
        SCOPED_TRACE(servingName(worker));
        Ky3PlayerMediaManager manager;
        auto stored = storedMedia(ky3_MediaMovie, movie(), 1);
        Ky3PlayerMedia* media = load(manager, stored.get());
        ASSERT_NE(media, nullptr);
        MediaWorkThread work(worker);
        // Only a parked stream has a wake to refuse, so the test waits for the park first. The
        // list is checked for being empty before its front is read.
        ASSERT_TRUE(testwait::until([&] {
            return !media->getFreeMovieStreams().empty() && media->getFreeMovieStreams().front()->isParked();
        }));

        // Refusal is switched on before the stream is handed out, so that no wake can slip through
        // between the two steps.
        refuse = true;
        auto* failed = static_cast<Ky3PlayerMovieStream*>(media->getNewMovieStream());
        failed->setTimeRate(1.0);
        ASSERT_TRUE(testwait::until([failed] { return failed->hasFailedToOpen(); }));
        // A failed wake also reports as a failure to open, which is what the wait above relies on.
        // This second flag tells the two apart.
        EXPECT_TRUE(failed->hasFailedToWake());
        // Wakes are allowed again before the next stream is asked for, as that one has to play.
        refuse = false;
        EXPECT_EQ(wakes.thread(), worker != nullptr ? worker->threadId() : work.id()) << "the wake ran elsewhere";
        media->releaseNewMovieStream(failed);
        EXPECT_TRUE(media->getFreeMovieStreams().empty()) << "the failed stream is not kept for the next user";

        auto* next = static_cast<Ky3PlayerMovieStream*>(media->getNewMovieStream());
        EXPECT_NE(next, failed);
        next->setTimePosition(4.5 * 20.0 / 600.0);
        // The change of position is carried out by the serving side. Without this wait the canvas
        // could still show an earlier frame than number 4.
        next->waitCommandsDone();
        EXPECT_FALSE(next->hasFailedToOpen());
        PexaCanvas* frame = next->getMovieCanvas();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(pixelAt(frame, 0, 0), frameColour(4)) << "the clip plays";
        media->releaseNewMovieStream(next);
        manager.unlockMedia(media, false);
    }
}

TEST_F(MediaTest, DirectInspectionWaitsForAJob)
{
    ASSERT_TRUE(fixtures::writeImage(folder.path / "a.png", "png", 40, 30, 0xFF00FF00u));
    // Four bytes that are no image. The job must still answer with a dictionary of the right type,
    // with zero for width and memory, instead of failing or never ending.
    writeBytes(folder.path / "broken.png", {1, 2, 3, 4});
    Ky3PlayerMediaManager manager;
    MediaWorkThread work;
    Ky3PurePythonLock python;
    const struct {
        int kind;
        fs::path path;
        const char* type;
        double width;
        double full;
    } cases[] = {
        {ky3_MediaImage, folder.path / "a.png", "IMAGE", 40, 4.0 * 40 * 30},
        {ky3_MediaImage, folder.path / "broken.png", "IMAGE", 0, 0},
        {ky3_MediaMovie, movie(), "MOVIE", 32, 4.0 * 32 * 24 * 10},
        {ky3_MediaQuartzComposer, folder.path / "a.qtz", "QUARTZCOMPOSER", 640, 1228800},
        {ky3_MediaSound, folder.path / "a.aif", "SOUND", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        auto stored = storedMedia(c.kind, c.path);
        // No media is loaded for this: the call works from the stored definition, waits for its
        // job and returns a new reference. The serving thread has to be running by then.
        PyObject* info = manager.inspectContentDirect(stored.get());
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(PyUnicode_AsUTF8(PyDict_GetItemString(info, "TYPE")), c.type);
        EXPECT_EQ(number(info, "WIDTH"), c.width) << repr(info);
        EXPECT_EQ(number(info, "MEMORY_USAGE_FULL_PRELOAD"), c.full);
        Py_DECREF(info);
    }
    // Each job has to be gone once its answer is in, including the one for the broken file.
    EXPECT_EQ(Ky3PlayerDirectInspectMediaTask::taskCount(), 0u);
}

TEST_F(MediaTest, AnImageLoadsOnTheMainThreadWithItsFiltering)
{
    const fs::path file = folder.path / "a.png";
    ASSERT_TRUE(fixtures::writeImage(file, "png", 12, 10, 0xFF3366CCu));
    Ky3PlayerMediaManager manager;
    auto stored = storedMedia(ky3_MediaImage, file);
    // Only the magnification is set. The minification keeps its default, linear, so the checks
    // below show that the two are carried over separately.
    stored->filteringMag = pxt_Filter_Nearest;
    Ky3PlayerMedia* media = load(manager, stored.get());
    ASSERT_NE(media, nullptr);
    ASSERT_NE(media->getASyncCanvas(), nullptr);
    EXPECT_TRUE(media->hasImageLoader());
    EXPECT_EQ(media->getASyncCanvas()->filteringMag.load(), pxt_Filter_Nearest);
    EXPECT_EQ(media->getASyncCanvas()->filteringMin.load(), pxt_Filter_Linear);
    EXPECT_FALSE(media->isReady()) << "nothing before the main thread's pass";
    EXPECT_EQ(media->getImageCanvas(), nullptr);
    EXPECT_EQ(media->getMemorySize(), 0.0);
    EXPECT_EQ(media->autoReleaseMinSecs(), 3.0f);
    {
        MediaWorkThread work;
        Ky3PurePythonLock python;
        // The time means nothing for an image. What matters is that the call returns only when the
        // image is loaded, so the media is ready right after it.
        PyObject* canvas = media->createCanvasAtTime(7.0);
        ASSERT_NE(canvas, nullptr);
        EXPECT_TRUE(media->isReady());
        PexaCanvas* image = media->getImageCanvas();
        ASSERT_NE(image, nullptr);
        PexaCanvas* copy = valuetest::canvasOf(canvas);
        EXPECT_NE(copy, image) << "a copy";
        EXPECT_EQ(copy->width, 12);
        EXPECT_EQ(copy->height, 10);
        EXPECT_EQ(colourOf(canvas), pixelAt(image, 0, 0));
        // The top byte is the alpha, and the file was written opaque.
        EXPECT_EQ(colourOf(canvas) >> 24, 0xFFu);
        Py_DECREF(canvas);
        EXPECT_EQ(image->filtering_mag, pxt_Filter_Nearest);
        EXPECT_EQ(image->filtering_min, pxt_Filter_Linear);
        // The arguments are magnification, then minification. The values are the reverse of those
        // set before, so mixing up the two would show, and the image already loaded has to take
        // them.
        media->updateFiltering(pxt_Filter_Linear, pxt_Filter_Nearest);
        EXPECT_EQ(image->filtering_mag, pxt_Filter_Linear);
        EXPECT_EQ(image->filtering_min, pxt_Filter_Nearest);
        EXPECT_EQ(media->getMemorySize(), static_cast<double>(image->get_approximate_size()));
        EXPECT_GT(media->getMemorySize(), 0.0);
        PyObject* info = media->inspectContent();
        EXPECT_STREQ(PyUnicode_AsUTF8(PyDict_GetItemString(info, "TYPE")), "IMAGE");
        EXPECT_EQ(number(info, "WIDTH"), 12.0) << repr(info);
        EXPECT_EQ(number(info, "HEIGHT"), 10.0);
        EXPECT_EQ(number(info, "MEMORY_USAGE_FULL_PRELOAD"), 4.0 * 12 * 10);
        // An image costs the same streamed as preloaded, 4 x 12 x 10 = 480 bytes, unlike a movie
        // with its 12 bytes a pixel.
        EXPECT_EQ(number(info, "MEMORY_USAGE_STREAM"), 4.0 * 12 * 10);
        Py_XDECREF(info);
    }
    // Freed with the media: the main thread's next pass deletes the image.
    manager.unlockMedia(media, false);
    manager.freeAllMedias();
    // Freeing the media does not delete its image at once: the canvas waits in the queue, and the
    // pass below empties it.
    EXPECT_EQ(Ky3PlayerASyncCanvas::waitingCount(), 1u);
    Ky3PlayerASyncCanvas::processASyncCanvases();
    EXPECT_EQ(Ky3PlayerASyncCanvas::waitingCount(), 0u);
}

TEST_F(MediaTest, ABrokenImageLoadsAsNoImageWithOneLogLine)
{
    const fs::path file = folder.path / "broken.png";
    // The bytes begin like a PNG signature and then go wrong, so the file exists and can be read
    // but not decoded.
    writeBytes(file, {0x89, 'P', 'N', 'G', 1, 2, 3});
    Ky3PlayerMediaManager manager;
    auto stored = storedMedia(ky3_MediaImage, file, 0);
    Ky3PlayerMedia* media = load(manager, stored.get());
    ASSERT_NE(media, nullptr) << "the media exists, it shows nothing";
    // The capture covers just the pass, where the image is decoded, so the single line counted
    // below comes from there and not from the load.
    testing::internal::CaptureStderr();
    Ky3PlayerASyncCanvas::processASyncCanvases();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(file.string()), std::string::npos) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // Ready means that loading has been tried, not that there is an image. Otherwise whoever waits
    // for this media would wait forever.
    EXPECT_TRUE(media->isReady());
    EXPECT_EQ(media->getImageCanvas(), nullptr);
    EXPECT_EQ(media->getMemorySize(), 0.0);
    // With no image to apply it to, a change of filtering must simply do no harm.
    media->updateFiltering(pxt_Filter_Nearest, pxt_Filter_Nearest);
    Ky3PurePythonLock python;
    // Null is the answer for a still when loading has failed. No serving thread runs in this test,
    // so the call must not wait for one either.
    EXPECT_EQ(media->createCanvasAtTime(0.0), nullptr);
    PyObject* info = media->inspectContent();
    EXPECT_EQ(number(info, "WIDTH"), 0.0) << repr(info);
    EXPECT_EQ(number(info, "MEMORY_USAGE_STREAM"), 0.0);
    Py_XDECREF(info);
    manager.unlockMedia(media, false);
}
