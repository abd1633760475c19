// Movies nobody plays: what a cached movie holds once its streams are given
// back (no decoding thread, a small share of its memory, its first frame at
// once when it plays again), and the cache letting unused movies go under
// memory pressure while a movie on a layer stays. Real movies, their streams
// served by a thread of their own.
#include "MediaCacheTestSupport.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Ky3PureWORAbstractMedia.h"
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

    // Plays the stream at rate 1 from the clock as it stands: the clock only
    // moves once the stream took the rate (a rate taken after a move would
    // start the movie at the moved clock, which then stands still). The frame
    // it showed before (of its open or its wake) is forgotten.
    static void startPlaying(Ky3PlayerMovieStream* stream)
    {
        stream->setTimeRate(1.0);
        ASSERT_TRUE(testwait::until([stream] { return stream->commandsDone(); }));
        stream->checkPanelRefresh(true);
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

// The preferences' memory share, lowered while it lives.
class LoweredMemoryShare {
public:
    explicit LoweredMemoryShare(double percent) { Ky3PlayerMediaManagerBase::maxMemoryUsagePercent = percent; }
    ~LoweredMemoryShare() { Ky3PlayerMediaManagerBase::maxMemoryUsagePercent = saved; }
    LoweredMemoryShare(const LoweredMemoryShare&) = delete;
    LoweredMemoryShare& operator=(const LoweredMemoryShare&) = delete;

private:
    const double saved = Ky3PlayerMediaManagerBase::maxMemoryUsagePercent.load();
};

// A program clock that moves a frame on its own, once, as the stream says its
// commands are done: what a test playing the stream does next (startPlaying,
// then a frame of playFrames).
std::atomic<Ky3PlayerMovieStream*> watchedStream{nullptr};
std::atomic<bool> clockMoved{false};
uint32_t clockMovedOnceCommandsDone()
{
    Ky3PlayerMovieStream* stream = watchedStream.load();
    if (stream != nullptr && !clockMoved.load() && stream->commandsDone()) {
        clockMoved = true;
        stream->checkPanelRefresh(true);
        clockNow += 34;
    }
    return testClock();
}

}  // namespace

// The rate is taken before the stream says its commands are done: a test
// moving the clock then (as startPlaying lets it) sees the movie play on, the
// stream opened as it plays (its first frame coming before the rate in the
// same pass), woken from its park with the rate, or woken before the rate
// came. The test thread serves the streams, the clock moving inside the
// passes.
TEST_F(IdleMediaTest, TheClockMovedOnceTheCommandsAreDonePlaysTheMovieOn)
{
    struct Case {
        const char* name;
        bool parkedFirst;
        bool wokenBeforeTheRate;
    };
    const Case cases[] = {
        {"opened as it plays", false, false},
        {"woken with the rate", true, false},
        {"woken before the rate", true, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ky3PureAbstractMedia* clip = stored(hdMovie("clip" + std::to_string(index++) + ".mov", 10));
        Ky3PlayerMediaManager manager;
        auto* media = static_cast<Ky3PlayerMedia*>(manager.getMedia(clip));
        ASSERT_NE(media, nullptr);
        for (int pass = 0; c.parkedFirst && pass < 20 && !media->isReady(); ++pass)
            drainMediaWork();
        ASSERT_EQ(media->isReady(), c.parkedFirst);
        auto* stream = static_cast<Ky3PlayerMovieStream*>(media->getNewMovieStream());
        if (c.wokenBeforeTheRate) {
            drainMediaWork();
            ASSERT_FALSE(stream->isParked());
        }
        stream->setTimeRate(1.0);
        watchedStream = stream;
        clockMoved = false;
        PexaTimeCounter::set_millisecs_trap(&clockMovedOnceCommandsDone);
        for (int pass = 0; pass < 20 && !clockMoved.load(); ++pass)
            drainMediaWork();
        EXPECT_TRUE(clockMoved.load());
        drainMediaWork();
        PexaTimeCounter::set_millisecs_trap(&testClock);
        watchedStream = nullptr;
        EXPECT_TRUE(stream->checkPanelRefresh(true)) << "no frame after the clock moved";
        EXPECT_DOUBLE_EQ(stream->getTimePosition(), 20.0 / 600.0) << "the movie stands at the moved clock";
        media->releaseNewMovieStream(stream);
        manager.unlockMedia(media, false);
        drainMediaWork();
    }
}

TEST_F(IdleMediaTest, AMovieNobodyPlaysHoldsNoDecodingThreadAndATenthOfItsMemory)
{
    Ky3PureAbstractMedia* clip = stored(hdMovie("clip.mov", 60));
    MediaWorkThread work;
    Ky3PlayerMediaManager manager;
    const auto play = [&](int frames) {
        auto* media = static_cast<Ky3PlayerMedia*>(manager.getMedia(clip));
        auto* stream = static_cast<Ky3PlayerMovieStream*>(media->getNewMovieStream());
        startPlaying(stream);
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
    // The resident memory once the C allocator handed back all it holds free
    // (the first play's freed memory as well): what the play adds is then
    // its own.
    malloc_trim(0);
    const double resident = procfigures::residentBytes();

    const auto [media, stream] = play(40);
    const double playing = procfigures::heapBytes() - heap;
    const double residentPlaying = procfigures::residentBytes() - resident;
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
    // What the decoder and its threads freed goes back to the system, not
    // only to the C allocator, which would keep it resident for later use:
    // at least half of what the play added (the heaps' tops, which the
    // allocator keeps, and the first frame stay).
    double residentCached = 0.0;
    EXPECT_TRUE(testwait::until([&] {
        residentCached = procfigures::residentBytes() - resident;
        return residentCached <= 0.5 * residentPlaying;
    })) << "resident bytes added while playing " << residentPlaying << ", still there once cached "
        << residentCached;

    // Played again: the same stream, its first frame on display at once, then
    // on with the clock.
    auto* again = static_cast<Ky3PlayerMovieStream*>(media->getNewMovieStream());
    ASSERT_EQ(again, stream);
    PexaCanvas* first = again->getMovieCanvas();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(near(pixelAt(first, 640, 360), fixtures::frameColour(0), 8));
    startPlaying(again);
    advance(200);
    EXPECT_TRUE(testwait::until(
        [again] { return !near(pixelAt(again->getMovieCanvas(), 640, 360), fixtures::frameColour(0), 8); }));
    EXPECT_FALSE(again->isParked());
    media->releaseNewMovieStream(again);
    manager.unlockMedia(media, false);
}

TEST_F(IdleMediaTest, UnusedMoviesGoOldestFirstAndAMovieOnALayerNeverGoes)
{
    const char* names[] = {"a.mov", "b.mov", "c.mov", "on-layer.mov"};
    std::vector<Ky3PureAbstractMedia*> clips;
    for (const char* name : names)
        clips.push_back(stored(movie(name)));
    MediaWorkThread work;
    Ky3PlayerMediaManager manager;
    const std::size_t streamsBefore = Ky3PlayerMovieStream::streamCount();
    std::vector<Ky3PureWORAbstractMedia*> layers;
    for (Ky3PureAbstractMedia* clip : clips)
        layers.push_back(manager.createWorldRepresentation(clip, "set", clip->path));
    for (Ky3PureWORAbstractMedia* layer : layers) {
        ASSERT_NE(layer, nullptr);
        ASSERT_TRUE(testwait::until([layer] { return layer->isReady(); }));
    }
    // a, b and c leave their layers in that order, a second apart.
    for (int i = 0; i < 3; ++i) {
        advance(1000);
        delete layers[i];
    }
    ASSERT_EQ(manager.getNUnlockedMedias(), 3u);
    const auto loaded = [&] {
        std::string which;
        for (std::size_t i = 0; i < clips.size(); ++i)
            which += manager.isMediaLoaded(clips[i]) ? names[i][0] : '-';
        return which;
    };

    // Memory full, not urgently: one movie a check, the oldest first, once it
    // was idle a minute (a movie streamed from disk).
    memoryState = 1;
    advance(57000);
    manager.checkCache();
    EXPECT_EQ(loaded(), "abco") << "a was idle 59 s";
    for (const char* left : {"-bco", "--co", "---o", "---o"}) {
        advance(2000);
        manager.checkCache();
        EXPECT_EQ(loaded(), left);
    }

    // The preferences' share lowered to almost nothing, the system's own
    // memory test: urgently full, every unused movie goes in one check.
    for (int i = 0; i < 3; ++i)
        manager.unlockMedia(manager.getMedia(clips[i]), false);
    ASSERT_EQ(loaded(), "abco");
    {
        const LoweredMemoryShare lowered(0.001);
        Ky3PlayerMediaManagerBase::setMemoryProbe(nullptr);
        bool urgent = false;
        EXPECT_TRUE(Ky3PlayerMediaManagerBase::physMemFull(urgent));
        EXPECT_TRUE(urgent);
        advance(1000);
        manager.checkCache();
    }
    EXPECT_EQ(loaded(), "---o");

    // The movies that went took their streams with them; the one on its layer
    // plays on.
    ASSERT_TRUE(testwait::until([&] { return Ky3PlayerMovieStream::streamCount() == streamsBefore + 1; }));
    EXPECT_TRUE(layers[3]->isReady());
    delete layers[3];
}
