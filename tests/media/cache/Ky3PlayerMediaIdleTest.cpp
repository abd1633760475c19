// Movies nobody plays: what a cached movie holds once its streams are given
// back (no decoding thread, a small share of its memory, its first frame at
// once when it plays again). Real movies, their streams served by a thread of
// their own.
#include "MediaCacheTestSupport.h"

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ProcessFigures.h"
#include "WaitFor.h"

using namespace cachetest;

namespace {

bool near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance)
            return false;
    return true;
}

class IdleMediaTest : public MediaCacheTest {
protected:
    // A movie of frames frames of 1/30 s, 1280 x 720, from an inter-frame
    // encoder, a key frame every second.
    fs::path hdMovie(const std::string& name, int frames)
    {
        fixtures::MovieSpec spec;
        spec.encoder = fixtures::interFrameEncoder();
        spec.width = 1280;
        spec.height = 720;
        spec.gop = 30;
        spec.durations = std::vector<int>(static_cast<std::size_t>(frames), 20);
        const fs::path path = folder.path / name;
        EXPECT_TRUE(fixtures::writeMovie(path, spec)) << name;
        return path;
    }

    Ky3PureAbstractMedia* stored(const fs::path& path)
    {
        storedMedias.push_back(storedMedia(ky3_MediaMovie, path));
        return storedMedias.back().get();
    }

    // Moves the program clock a frame at a time and waits for each new frame,
    // taking it as the render thread does.
    static void playFrames(Ky3PlayerMovieStream* stream, int frames)
    {
        for (int i = 0; i < frames; ++i) {
            advance(34);
            ASSERT_TRUE(testwait::until([stream] { return stream->checkPanelRefresh(true); })) << "frame " << i;
            ASSERT_NE(stream->getMovieCanvas(), nullptr);
        }
    }

    std::vector<std::unique_ptr<Ky3PureAbstractMedia>> storedMedias;
};

}  // namespace

TEST_F(IdleMediaTest, AMovieNobodyPlaysHoldsNoDecodingThreadAndATenthOfItsMemory)
{
    Ky3PureAbstractMedia* clip = stored(hdMovie("clip.mov", 60));
    MediaWorkThread work;
    Ky3PlayerMediaManager manager;
    const auto play = [&](int frames) {
        auto* media = static_cast<Ky3PlayerMedia*>(manager.getMedia(clip));
        auto* stream = static_cast<Ky3PlayerMovieStream*>(media->getNewMovieStream());
        stream->setTimeRate(1.0);
        playFrames(stream, frames);
        return std::make_pair(media, stream);
    };
    // What FFmpeg and the decode workers set up once is not the movie's: one
    // play first, and the movie freed.
    const std::size_t streamsBefore = Ky3PlayerMovieStream::streamCount();
    {
        const auto [media, stream] = play(3);
        media->releaseNewMovieStream(stream);
        manager.unlockMedia(media, false);
        manager.flushCache();
        ASSERT_TRUE(testwait::until([&] { return Ky3PlayerMovieStream::streamCount() == streamsBefore; }));
    }
    const std::size_t threads = procfigures::threadCount();
    const double heap = procfigures::heapBytes();

    const auto [media, stream] = play(40);
    const double playing = procfigures::heapBytes() - heap;
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(procfigures::threadCount(), threads) << "the decoder plays on threads of its own";
    }

    // Given back: the cache keeps the movie, which holds no thread and a tenth
    // of its memory at most.
    media->releaseNewMovieStream(stream);
    manager.unlockMedia(media, false);
    ASSERT_TRUE(testwait::until([stream = stream] { return stream->isParked(); }));
    EXPECT_TRUE(manager.isMediaLoaded(clip));
    EXPECT_EQ(procfigures::threadCount(), threads);
    const double cached = procfigures::heapBytes() - heap;
    EXPECT_LE(cached, 0.1 * playing) << "bytes while playing " << playing << ", cached " << cached;

    // Played again: the same stream, its first frame on display at once, then
    // on with the clock.
    auto* again = static_cast<Ky3PlayerMovieStream*>(media->getNewMovieStream());
    ASSERT_EQ(again, stream);
    PexaCanvas* first = again->getMovieCanvas();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(near(pixelAt(first, 640, 360), fixtures::frameColour(0), 8));
    again->setTimeRate(1.0);
    ASSERT_TRUE(testwait::until([again] { return again->isReady(false); }));
    advance(200);
    EXPECT_TRUE(testwait::until(
        [again] { return !near(pixelAt(again->getMovieCanvas(), 640, 360), fixtures::frameColour(0), 8); }));
    EXPECT_FALSE(again->isParked());
    media->releaseNewMovieStream(again);
    manager.unlockMedia(media, false);
}
