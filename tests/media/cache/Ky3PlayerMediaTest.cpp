// Loaded media: loading by kind and load mode, streams handed out by size and
// filtering and taken back asleep, Flash streams, the script lock, still
// images of preloads and streams, and the information dictionary from the
// loaders, the cache and inspection jobs, with a thread serving the media
// work meanwhile.
#include "MediaCacheTestSupport.h"

#include <cmath>
#include <limits>

using namespace cachetest;
using fixtures::frameColour;

namespace {

class MediaTest : public MediaCacheTest {
protected:
    Ky3PlayerMedia* load(Ky3PlayerMediaManager& manager, Ky3PureAbstractMedia* stored)
    {
        return static_cast<Ky3PlayerMedia*>(manager.getMedia(stored));
    }
    // The colour of a script canvas's top left pixel, 0 without one.
    static uint32_t colourOf(PyObject* canvas)
    {
        PexaCanvas* native = canvas != nullptr ? valuetest::canvasOf(canvas) : nullptr;
        return native != nullptr && native->width > 0 ? pixelAt(native, 0, 0) : 0;
    }
};

}  // namespace

TEST_F(MediaTest, AFolderIsAlwaysAFullPreload)
{
    fs::create_directory(folder.path / "frames");
    ASSERT_TRUE(fixtures::writeImage(folder.path / "frames" / "a.png", "png", 8, 8, 0xFF102030u));
    Ky3PlayerMediaManager manager;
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
    media->updateMovieStreamSize(0, 0);
    EXPECT_EQ(media->getNewMovieStream(), reserved);
    media->updateMovieStreamSize(16, 12);
    media->updateFiltering(pxt_Filter_Nearest, pxt_Filter_Nearest);
    auto* nearest = static_cast<Ky3PlayerMovieStream*>(media->getNewMovieStream());
    EXPECT_NE(nearest, small) << "the filtering must match too";
    EXPECT_EQ(nearest->getMagnification(), pxt_Filter_Nearest);
    media->updateStreamQualityForMedia(ky3_MediaStreamQualityHigh);
    EXPECT_EQ(nearest->quality.load(), 1);
    EXPECT_EQ(reserved->quality.load(), 1);
    EXPECT_EQ(small->quality.load(), 0) << "a free stream gets the quality when it is handed out";
    // A stream the media did not hand out is not taken.
    media->releaseNewMovieStream(small);
    EXPECT_EQ(media->getFreeMovieStreams().size(), 1u);
    media->releaseNewMovieStream(nearest);
    media->releaseNewMovieStream(reserved);
    EXPECT_EQ(media->getFreeMovieStreams().size(), 3u);
    EXPECT_TRUE(media->getUsedMovieStreams().empty());
    manager.unlockMedia(media, false);
    manager.freeAllMedias();
    drainMediaWork();
    EXPECT_EQ(Ky3PlayerMovieStream::streamCount(), 0u) << "the media's streams are deleted with it";
}

TEST_F(MediaTest, LoadModesChooseTheMemoryCopies)
{
    Ky3PlayerMediaManager manager;
    auto streamPreload = storedMedia(ky3_MediaMovie, movie(), 2);
    Ky3PlayerMedia* media = load(manager, streamPreload.get());
    ASSERT_NE(media, nullptr);
    EXPECT_NE(media->getMovieMem(), nullptr);
    EXPECT_TRUE(media->hasMemoryCopy());
    manager.unlockMedia(media, false);
    manager.freeAllMedias();

    auto flash = storedMedia(ky3_MediaFlash, folder.path / "a.swf", 0);
    media = load(manager, flash.get());
    ASSERT_NE(media, nullptr);
    EXPECT_NE(media->getFlashMem(), nullptr);
    Ky3PlayerFlashStreamBase* first = media->getNewFlashStream();
    Ky3PlayerFlashStreamBase* second = media->getNewFlashStream();
    EXPECT_NE(first, second) << "Flash streams are never reused";
    EXPECT_EQ(media->getFlashStreams().size(), 2u);
    media->releaseNewFlashStream(first);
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
    EXPECT_EQ(media->getLockCount(), 2);
    EXPECT_TRUE(media->isUserLocked());
    media->userUnlock();
    EXPECT_FALSE(media->isUserLocked());
    EXPECT_EQ(media->getLockCount(), 1);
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
    const double frame = 20.0 / 600.0;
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
    EXPECT_EQ(number(info, "MEMORY_USAGE_FULL_PRELOAD"), 4.0 * 32 * 24 * 10);
    EXPECT_EQ(number(info, "MEMORY_USAGE_STREAM"), 12.0 * 32 * 24);
    EXPECT_NEAR(number(info, "TIME_DURATION"), 10 * frame, 1e-9);
    Py_XDECREF(info);
    EXPECT_GT(media->getMemorySize(), 0.0);
    manager.unlockMedia(media, false);
    manager.freeAllMedias();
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
    PyObject* canvas = media->createCanvasAtTime(4.5 * 20.0 / 600.0);
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(colourOf(canvas), frameColour(4));
    Py_DECREF(canvas);
    EXPECT_EQ(media->getFreeMovieStreams().size(), 1u) << "the stream came back";
    PyObject* info = media->inspectContent();
    EXPECT_EQ(number(info, "NFRAMES"), 10.0) << repr(info);
    EXPECT_EQ(number(info, "HEIGHT"), 24.0);
    const double fileSize = static_cast<double>(fs::file_size(movie()));
    EXPECT_EQ(number(info, "MEMORY_USAGE_STREAM_PRELOAD"), 12.0 * 32 * 24 + fileSize);
    Py_XDECREF(info);
    manager.unlockMedia(media, false);
}

TEST_F(MediaTest, DirectInspectionWaitsForAJob)
{
    ASSERT_TRUE(fixtures::writeImage(folder.path / "a.png", "png", 40, 30, 0xFF00FF00u));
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
        PyObject* info = manager.inspectContentDirect(stored.get());
        ASSERT_NE(info, nullptr);
        EXPECT_STREQ(PyUnicode_AsUTF8(PyDict_GetItemString(info, "TYPE")), c.type);
        EXPECT_EQ(number(info, "WIDTH"), c.width) << repr(info);
        EXPECT_EQ(number(info, "MEMORY_USAGE_FULL_PRELOAD"), c.full);
        Py_DECREF(info);
    }
    EXPECT_EQ(Ky3PlayerDirectInspectMediaTask::taskCount(), 0u);
}
