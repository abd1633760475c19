// Movie streams: opening from the file or a memory copy, the box and the
// first frame, queued commands and their read-back, the play clock at
// several rates with loops and back-and-forth at the selection's ends, the
// frame ring, sleeping and parking, readiness, bad files, teardown, and the
// render thread and the serving thread running together.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "CanvasCopier.h"
#include "Ky3AVInput.h"
#include "Ky3AVMoviePlayer.h"
#include "Ky3Lock.h"
#include "Ky3PlayerMovieStream.h"
#include "Ky3PlayerMovieStreamMem.h"
#include "Ky3PlayerMovieStreamWorker.h"
#include "Ky3PlayerThreadRates.h"
#include "Ky3QTTools.h"
#include "MediaFixtures.h"
#include "MovieStreamTestSupport.h"
#include "PexaEngine.h"
#include "PexaTimeCounter.h"
#include "TestFiles.h"
#include "WaitFor.h"

namespace fs = std::filesystem;

namespace {

// The program clock, moved by the tests.
std::atomic<uint32_t> fakeMillis{100000};
uint32_t fakeClock()
{
    return fakeMillis.load();
}

class FakeClock {
public:
    FakeClock() : saved(PexaTimeCounter::get_millisecs_trap()) { PexaTimeCounter::set_millisecs_trap(fakeClock); }
    ~FakeClock() { PexaTimeCounter::set_millisecs_trap(saved); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;
    void advance(uint32_t ms) { fakeMillis += ms; }

private:
    PexaMillisecTrap saved;
};

// The first pixel of the frame shown (0 without a frame).
uint32_t shownPixel(Ky3PlayerMovieStream& stream)
{
    PexaCanvas* canvas = stream.getMovieCanvas();
    return canvas != nullptr && canvas->pixels != nullptr ? canvas->pixels[0] : 0;
}

bool near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int x = int(a >> shift & 0xFF), y = int(b >> shift & 0xFF);
        if (std::abs(x - y) > tolerance)
            return false;
    }
    return true;
}

// The index of the frame shown (its colour within tolerance), or -1.
int shownIndex(Ky3PlayerMovieStream& stream, int frames, int tolerance = 0)
{
    const uint32_t pixel = shownPixel(stream);
    for (int i = 0; i < frames; ++i)
        if (near(pixel, fixtures::frameColour(i), tolerance))
            return i;
    return -1;
}

fs::path movie(const TempFolder& folder, const std::string& name, const fixtures::MovieSpec& spec)
{
    const fs::path path = folder.path / name;
    EXPECT_TRUE(fixtures::writeMovie(path, spec)) << name;
    return path;
}

// Frames of equal duration in 1/600 s.
fixtures::MovieSpec frames(int count, int duration)
{
    fixtures::MovieSpec spec;
    spec.durations = std::vector<int>(count, duration);
    return spec;
}

// count frames of 20 ticks from an inter-frame encoder (H.264 where there is
// one), a key frame every gop frames.
fixtures::MovieSpec interFrames(int count, int gop)
{
    fixtures::MovieSpec spec = frames(count, 20);
    spec.encoder = avcodec_find_encoder_by_name("libx264") != nullptr ? "libx264" : "mpeg4";
    spec.gop = gop;
    return spec;
}

// A player of the movie at path (null when it does not open).
std::unique_ptr<Ky3AVMoviePlayer> openPlayer(const fs::path& path)
{
    auto input = std::make_unique<Ky3AVInput>();
    auto player = std::make_unique<Ky3AVMoviePlayer>();
    if (!input->openFile(path.string()) || !player->open(std::move(input)))
        return nullptr;
    return player;
}

}  // namespace

TEST(Ky3PlayerMovieStream, OpensFromTheFileWithBoxAndFirstFrameAtTheStoredTime)
{
    TempFolder folder;
    const fs::path path = movie(folder, "ten.mov", frames(10, 20));
    struct Case {
        int width, height;  // requested
        int boxWidth, boxHeight;
    };
    const Case cases[] = {{0, 0, 32, 24}, {16, 0, 16, 24}, {100, 12, 32, 12}, {-5, -5, 32, 24}, {8, 6, 8, 6}};
    for (const Case& c : cases) {
        Stream stream;
        stream->setTimePosition(0.1);  // 60 ticks: frame 3
        EXPECT_TRUE(stream->isOpenPending() == false);
        stream->initMovie(PexaUniString(path.string()), c.width, c.height, pxt_Filter_Linear,
                          pxt_Filter_Linear_Mipmap_Linear, nullptr);
        EXPECT_TRUE(stream->isOpenPending());
        EXPECT_EQ(stream->getMovieCanvas(), nullptr) << "no frame while the open is pending";
        EXPECT_FALSE(stream->isReady(true));
        stream.serve();
        ASSERT_FALSE(stream->hasFailedToOpen());
        EXPECT_FALSE(stream->isOpenPending());
        EXPECT_EQ(stream->getWidth(), 32.0f);
        EXPECT_EQ(stream->getHeight(), 24.0f);
        EXPECT_EQ(stream->getFrameCount(), 10);
        EXPECT_DOUBLE_EQ(stream->getLength(), 200.0 / 600.0);
        EXPECT_EQ(stream->getTimeScale(), 600.0);
        EXPECT_GT(stream->getFileSize(), 0.0);
        EXPECT_FALSE(stream->openedFromMemory());
        PexaCanvas* canvas = stream->getMovieCanvas();
        ASSERT_NE(canvas, nullptr);
        EXPECT_EQ(canvas->width, c.boxWidth);
        EXPECT_EQ(canvas->height, c.boxHeight);
        EXPECT_EQ(canvas->flags, Ky3PlayerMovieStream::frameCanvasFlags);
        EXPECT_EQ(canvas->filtering_min, pxt_Filter_Linear) << "no mipmaps on movie frames";
        EXPECT_EQ(shownIndex(*stream, 10, c.boxWidth == 32 && c.boxHeight == 24 ? 0 : 5), 3) << c.width << " x " << c.height;
        EXPECT_TRUE(stream->isReady(false));
    }
}

TEST(Ky3PlayerMovieStream, TimeCommandsRoundToTicksAndStayInTheMovie)
{
    FakeClock clock;
    TempFolder folder;
    // Twelve seconds, one frame a second.
    Stream stream;
    stream.openAwake(movie(folder, "twelve.mov", frames(12, 600)));
    struct Case {
        double seconds;
        int64_t ticks;  // -1: the command is ignored
        int frame;
    };
    const Case cases[] = {
        {10.96, 6576, 10},  {10.9999, 6600, 11}, {0.5, 300, 0},     {20.0, 7199, 11}, {12.0, 7199, 11},
        {-3.0, 0, 0},       {5.0009, 3000, 5},   {5.95, 3570, 5},   {std::nan(""), -1, 5},
        {std::numeric_limits<double>::infinity(), -1, 5},
    };
    for (const Case& c : cases) {
        stream->setTimePosition(c.seconds);
        EXPECT_EQ(stream->isReady(false), c.ticks < 0) << "a paused stream at a new time waits for its frame";
        stream.serve();
        if (c.ticks >= 0)
            EXPECT_EQ(stream->getTimePosition(), static_cast<double>(c.ticks) / 600.0) << c.seconds;
        else
            EXPECT_EQ(stream->getTimePosition(), 3570.0 / 600.0) << "ignored";
        EXPECT_EQ(shownIndex(*stream, 12), c.frame) << c.seconds;
        EXPECT_TRUE(stream->isReady(false));
    }
}

TEST(Ky3PlayerMovieStream, EachPassAppliesTheLastCommandOfEachKindAndIgnoresSentinels)
{
    FakeClock clock;
    TempFolder folder;
    Stream stream;
    stream.openAwake(movie(folder, "twelve.mov", frames(12, 600)));

    stream->setTimePosition(2.0);
    stream->setTimePosition(5.0);
    stream->setTimeRate(3.0);
    stream->setTimeRate(0.0);
    stream->setSoundVolume(0.5);
    stream->setSoundBalance(0.25);
    EXPECT_TRUE(stream->isThereAPendingTimeRateCMD());
    stream.serve();
    EXPECT_FALSE(stream->isThereAPendingTimeRateCMD());
    EXPECT_EQ(stream->getTimePosition(), 5.0);
    EXPECT_EQ(stream->getTimeRate(), 0.0);
    EXPECT_EQ(shownIndex(*stream, 12), 5);
    EXPECT_EQ(stream->getAppliedVolume(), 128);
    EXPECT_EQ(stream->getAppliedBalance(), 0.25);

    struct Case {
        double volume, balance;
        int appliedVolume;
        double appliedBalance;
    };
    const Case cases[] = {
        {Ky3PlayerMovieStream::noVolume, Ky3PlayerMovieStream::noBalance, 128, 0.25},  // nothing changes
        {2.0, 3.0, 512, 1.0},                                                            // balance held to -1..1
        {0.999, -7.0, 255, -1.0},                                                        // volume truncated
        {1000.0, 0.0, 32767, 0.0},                                                       // held to 16 bits
        {std::nan(""), std::nan(""), 32767, 0.0},                                        // ignored
    };
    for (const Case& c : cases) {
        stream->setSoundVolume(c.volume);
        stream->setSoundBalance(c.balance);
        stream.serve();
        EXPECT_EQ(stream->getAppliedVolume(), c.appliedVolume) << c.volume;
        EXPECT_EQ(stream->getAppliedBalance(), c.appliedBalance) << c.balance;
    }

    // Ignored sound: the sound tracks are off and the volume 0.
    Ky3QTTools::alwaysIgnoreSoundChannel = true;
    stream->setSoundVolume(1.0);
    stream.serve();
    Ky3QTTools::alwaysIgnoreSoundChannel = false;
    EXPECT_EQ(stream->getAppliedVolume(), 0);
    EXPECT_FALSE(stream->getSoundTracksEnabled());
}

TEST(Ky3PlayerMovieStream, SelectionsSetTheSegmentAndMoveTheTimeToTheChangedEnd)
{
    FakeClock clock;
    TempFolder folder;
    Stream stream;
    // Ten seconds at 600 ticks a second.
    stream.openAwake(movie(folder, "ten.mov", frames(10, 600)));
    struct Case {
        double start, end;
        bool keepTime;
        int64_t segmentStart, segmentLength, time;
    };
    const Case cases[] = {
        {0.25, 0.5, false, 1500, 1500, 1500},
        {0.25, 0.75, false, 1500, 3000, 4499},    // only the end changed: the time goes to it
        {0.5, 0.75, true, 3000, 1500, 4499},      // the time stays
        {0.0, 1.0, false, -1, 6000, 0},           // the whole movie, from its start
        {0.0, 1.0, false, -1, 6000, 0},
        {-0.5, 2.0, false, 0, 6000, 0},           // held to the movie
        {0.9, 0.5, false, 5400, 1, 5400},         // an empty selection keeps one tick
        {0.9, 0.95, false, 5400, 299, 5698},      // 0.95 - 0.9 is a little less than 0.05
        {std::nan(""), 0.5, false, 5400, 299, 5698},  // ignored
        {0.1, 0.2, true, 600, 600, 1200},         // the time is held in the segment
    };
    for (const Case& c : cases) {
        stream->setMovieSelection(c.start, c.end, c.keepTime);
        stream.serve();
        int64_t start = 0, length = 0;
        stream->getActiveSegment(start, length);
        EXPECT_EQ(start, c.segmentStart) << c.start << " - " << c.end;
        EXPECT_EQ(length, c.segmentLength) << c.start << " - " << c.end;
        EXPECT_EQ(stream->getTimePosition(), static_cast<double>(c.time) / 600.0) << c.start << " - " << c.end;
    }
    double start = 0.0, end = 0.0;
    stream->getMovieSelection(start, end);
    EXPECT_EQ(start, 0.1);
    EXPECT_EQ(end, 0.2);
}

TEST(Ky3PlayerMovieStream, FramesFollowTheClockAtEveryRate)
{
    FakeClock clock;
    TempFolder folder;
    // Ten frames of 20 ticks: 200 ticks, a third of a second.
    const fs::path path = movie(folder, "ten.mov", frames(10, 20));
    struct Case {
        double rate;
        double startSeconds;
    };
    const Case cases[] = {{1.0, 0.0}, {2.0, 0.0}, {0.5, 0.05}, {-1.0, 0.33}, {-2.0, 0.3}};
    for (const Case& c : cases) {
        Stream stream;
        stream.openAwake(path);
        stream->setTimePosition(c.startSeconds);
        stream.serve();
        const double start = stream->getTimePosition() * 600.0;
        stream->setTimeRate(c.rate);
        EXPECT_TRUE(stream.serve()) << "playing";
        for (uint32_t elapsed = 7; elapsed <= 840; elapsed += 7) {
            clock.advance(7);
            stream.serve();
            const double ticks = std::clamp(start + c.rate * static_cast<double>(elapsed) * 600.0 / 1000.0, 0.0, 200.0);
            const int frame = std::min(static_cast<int>(std::floor(ticks / 20.0)), 9);
            ASSERT_EQ(shownIndex(*stream, 10), frame) << "rate " << c.rate << " after " << elapsed << " ms";
            ASSERT_NEAR(stream->getTimePosition() * 600.0, std::floor(ticks), 1e-9);
        }
        EXPECT_EQ(stream->getTimeRate(), 0.0) << "stopped at the end without loop";
        EXPECT_FALSE(stream.serve());
    }
}

TEST(Ky3PlayerMovieStream, LoopsAndBackAndForthTurnAtTheSegmentEnds)
{
    FakeClock clock;
    TempFolder folder;
    const fs::path path = movie(folder, "ten.mov", frames(10, 20));
    struct Case {
        bool loop, backAndForth;
        double selectionStart, selectionEnd;
        double rate;
        uint32_t ms;  // after the start of the segment (forwards) or its end (backwards)
        int64_t ticks;
        double rateAfter;
    };
    const Case cases[] = {
        {true, false, 0.0, 1.0, 1.0, 400, 40, 1.0},     // 240 ticks: once round
        {false, true, 0.0, 1.0, 1.0, 400, 160, -1.0},   // 40 past the end: coming back
        {true, true, 0.0, 1.0, 1.0, 400, 160, -1.0},
        {false, true, 0.0, 1.0, 1.0, 800, 80, 1.0},     // back at the start and forwards again
        {false, false, 0.0, 1.0, 1.0, 400, 200, 0.0},   // stopped at the end
        {true, false, 0.25, 0.75, 1.0, 200, 70, 1.0},   // segment 50..150: 170 is 70
        {false, true, 0.25, 0.75, 1.0, 200, 130, -1.0},
        {true, false, 0.25, 0.75, -1.0, 100, 90, -1.0}, // backwards from 150: 90
        {true, false, 0.25, 0.75, -1.0, 300, 70, -1.0}, // 180 back from 150 is 70 round the loop
        {false, true, 0.25, 0.75, -1.0, 300, 130, 1.0}, // 80 before the start: forwards again
        {false, false, 0.25, 0.75, -1.0, 300, 50, 0.0}, // stopped at the start
    };
    for (const Case& c : cases) {
        Stream stream;
        stream.openAwake(path);
        stream->setLoopMode(c.loop);
        stream->setAutoReverse(c.backAndForth);
        stream->setMovieSelection(c.selectionStart, c.selectionEnd, false);
        stream.serve();
        if (c.rate < 0.0) {
            // From the segment's end.
            stream->setTimePosition(c.selectionEnd * 200.0 / 600.0);
            stream.serve();
        }
        const double origin = stream->getTimePosition() * 600.0;
        stream->setTimeRate(c.rate);
        stream.serve();
        clock.advance(c.ms);
        stream.serve();
        EXPECT_EQ(stream->getLoopMode(), c.loop);
        EXPECT_EQ(stream->getAutoReverse(), c.backAndForth);
        EXPECT_EQ(stream->getTimePosition() * 600.0, static_cast<double>(c.ticks))
            << c.loop << c.backAndForth << " " << c.selectionStart << " rate " << c.rate << " from " << origin;
        EXPECT_EQ(stream->getTimeRate(), c.rateAfter);
        EXPECT_EQ(shownIndex(*stream, 10), std::min<int>(static_cast<int>(c.ticks / 20), 9));
    }
}

TEST(Ky3PlayerMovieStream, BackwardsThroughInterFramesShowsEveryFrameTheClockAsksFor)
{
    FakeClock clock;
    TempFolder folder;
    // Key frames every 8 frames, with B-frames: backwards play decodes a run
    // from the previous key frame.
    fixtures::MovieSpec spec = frames(40, 20);
    spec.encoder = "libx264";
    spec.gop = 8;
    if (avcodec_find_encoder_by_name("libx264") == nullptr)
        spec.encoder = "mpeg4";
    const fs::path path = movie(folder, "inter.mov", spec);
    Stream stream;
    stream.openAwake(path);
    ASSERT_FALSE(stream->hasFailedToOpen());
    stream->setTimePosition(799.0 / 600.0);
    stream.serve();
    EXPECT_EQ(shownIndex(*stream, 40, 12), 39);
    stream->setTimeRate(-1.0);
    stream.serve();
    const double start = stream->getTimePosition() * 600.0;
    for (uint32_t elapsed = 10; elapsed <= 1400; elapsed += 10) {
        clock.advance(10);
        stream.serve();
        const double ticks = std::max(start - static_cast<double>(elapsed) * 600.0 / 1000.0, 0.0);
        ASSERT_EQ(shownIndex(*stream, 40, 12), static_cast<int>(ticks / 20.0)) << elapsed << " ms";
    }
    // Forwards again from the start, then a jump across key frames.
    stream->setTimeRate(1.0);
    stream.serve();
    clock.advance(100);
    stream.serve();
    EXPECT_EQ(shownIndex(*stream, 40, 12), 3);
    stream->setTimeRate(0.0);
    stream->setTimePosition(0.9);  // 540 ticks
    stream.serve();
    EXPECT_EQ(shownIndex(*stream, 40, 12), 27);
}

TEST(Ky3PlayerMovieStream, OnePassDecodesEveryStreamAtItsOwnClock)
{
    FakeClock clock;
    TempFolder folder;
    const fs::path path = movie(folder, "ten.mov", frames(10, 20));
    struct Case {
        double startSeconds;
        double rate;
    };
    const Case cases[] = {{0.0, 1.0}, {0.1, 0.5}, {0.3, -1.0}, {0.2, 2.0}, {0.05, 0.0}};
    std::vector<std::unique_ptr<Stream>> streams;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        streams.push_back(std::make_unique<Stream>());
        (*streams.back())->initMovie(PexaUniString(path.string()), 0, 0, pxt_Filter_Linear, pxt_Filter_Linear,
                                     nullptr);
        (*streams.back())->awake();
    }
    streams.front()->serve();
    std::vector<double> starts;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        (*streams[i])->setTimePosition(cases[i].startSeconds);
        (*streams[i])->setTimeRate(cases[i].rate);
    }
    streams.front()->serve();
    for (std::size_t i = 0; i < streams.size(); ++i)
        starts.push_back((*streams[i])->getTimePosition() * 600.0);
    for (uint32_t elapsed = 11; elapsed <= 330; elapsed += 11) {
        clock.advance(11);
        streams.front()->serve();
        for (std::size_t i = 0; i < streams.size(); ++i) {
            const double ticks =
                std::clamp(starts[i] + cases[i].rate * static_cast<double>(elapsed) * 0.6, 0.0, 200.0);
            ASSERT_EQ(shownIndex(**streams[i], 10), std::min(static_cast<int>(ticks / 20.0), 9))
                << "stream " << i << " after " << elapsed << " ms";
        }
    }
}

TEST(Ky3PlayerMovieStream, TheRingShowsTheNewestFrameAndRefreshesOnce)
{
    FakeClock clock;
    TempFolder folder;
    Stream stream;
    stream.openAwake(movie(folder, "ten.mov", frames(10, 20)));
    PexaCanvas* first = stream->getMovieCanvas();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shownIndex(*stream, 10), 0);
    EXPECT_EQ(stream->getMovieCanvas(), first) << "no new frame: the same canvas";

    const double changesBefore = Ky3STATS_CUMULATE_QUICKTIME_FRAMECHANGE.load();
    stream->checkPanelRefresh(true);
    stream->setTimePosition(40.0 / 600.0);
    stream.serve();
    stream->setTimePosition(100.0 / 600.0);
    stream.serve();
    EXPECT_EQ(Ky3STATS_CUMULATE_QUICKTIME_FRAMECHANGE.load(), changesBefore + 2.0);
    EXPECT_TRUE(stream->checkPanelRefresh(false));
    EXPECT_TRUE(stream->checkPanelRefresh(false));
    EXPECT_EQ(shownIndex(*stream, 10), 5) << "of two frames made before the look, the newer one";
    EXPECT_TRUE(stream->checkPanelRefresh(true));
    EXPECT_FALSE(stream->checkPanelRefresh(true));
    PexaCanvas* shown = stream->getMovieCanvas();
    EXPECT_EQ(stream->getMovieCanvas(), shown);

    // The same frame again makes no new frame.
    stream->setTimePosition(110.0 / 600.0);
    stream.serve();
    EXPECT_FALSE(stream->checkPanelRefresh(false));
    EXPECT_EQ(stream->getMovieCanvas(), shown);
    EXPECT_EQ(Ky3STATS_CUMULATE_QUICKTIME_FRAMECHANGE.load(), changesBefore + 2.0);
}

TEST(Ky3PlayerMovieStream, SleepAndAwakeResetThePlayStateAndDropQueuedCommands)
{
    FakeClock clock;
    TempFolder folder;
    Stream stream;
    stream.openAwake(movie(folder, "ten.mov", frames(10, 20)));
    stream->setLoopMode(true);
    stream->setAutoReverse(true);
    stream->setTimePosition(0.1);
    stream->setTimeRate(1.0);
    stream.serve();
    EXPECT_EQ(stream->getTimeRate(), 1.0);

    stream->sleep();
    EXPECT_FALSE(stream.serve()) << "asleep: not playing";
    EXPECT_EQ(stream->getTimeRate(), 0.0);
    EXPECT_EQ(stream->getTimePosition(), 0.0);
    EXPECT_FALSE(stream->getLoopMode());
    EXPECT_FALSE(stream->getAutoReverse());
    EXPECT_EQ(shownIndex(*stream, 10), 0);

    // Commands wait while asleep; waking drops them.
    stream->setTimePosition(0.2);
    stream.serve();
    EXPECT_EQ(shownIndex(*stream, 10), 0);
    EXPECT_TRUE(stream->isReady(false)) << "an asleep stream's commands do not hold readiness back";
    stream->awake();
    stream.serve();
    EXPECT_EQ(stream->getTimePosition(), 0.0);
    clock.advance(100);
    stream.serve();
    EXPECT_EQ(stream->getTimePosition(), 0.0) << "the movie stopped when put to sleep";

    // A stream woken with a rate already queued plays at once.
    stream->sleep();
    stream.serve();
    stream->awake();
    stream->setTimeRate(2.0);
    EXPECT_TRUE(stream.serve());
    clock.advance(50);
    stream.serve();
    EXPECT_EQ(stream->getTimePosition(), 60.0 / 600.0);
}

// A texture the render thread made of a frame canvas; counts the live ones,
// and those deleted on another thread than the one that made them.
class FrameTexture : public PexaEngineImpSlave {
public:
    FrameTexture(PexaEngine* target, PexaCanvas* canvas) : PexaEngineImpSlave(target, canvas) { ++live; }
    ~FrameTexture() override
    {
        --live;
        if (std::this_thread::get_id() != madeOn)
            ++deletedElsewhere;
    }
    static inline int live = 0;
    static inline int deletedElsewhere = 0;

private:
    const std::thread::id madeOn = std::this_thread::get_id();
};

// Opens a movie of ten frames and draws it frame by frame: every canvas of
// the ring came on display and got a texture; the number of canvases drawn.
std::size_t openDrawnFrameByFrame(Stream& stream, const TempFolder& folder, PexaEngine& target)
{
    stream.openAwake(movie(folder, "ten.mov", frames(10, 20)));
    std::set<PexaCanvas*> drawn;
    for (int i = 0; i < 6; ++i) {
        stream->setTimePosition(i * 20.0 / 600.0);
        stream.serve();
        PexaCanvas* shown = stream->getMovieCanvas();
        if (drawn.insert(shown).second)
            new FrameTexture(&target, shown);
    }
    return drawn.size();
}

TEST(Ky3PlayerMovieStream, PutToSleepItDropsItsTexturesAtOnceThenParksOnItsFirstFrame)
{
    FakeClock clock;
    TempFolder folder;
    PexaEngine target(3);
    Stream stream;
    ASSERT_EQ(openDrawnFrameByFrame(stream, folder, target), 3u);
    ASSERT_EQ(FrameTexture::live, 3);

    // The textures go on the thread that gives the stream back, before the
    // serving thread may free a canvas.
    stream->sleep();
    EXPECT_EQ(FrameTexture::live, 0);
    EXPECT_FALSE(stream->isParked());
    stream.serve();
    EXPECT_TRUE(stream->isParked());
    EXPECT_EQ(shownIndex(*stream, 10), 0);
    EXPECT_TRUE(stream->isReady(true));

    // Woken, it decodes again.
    stream->awake();
    stream->setTimePosition(100.0 / 600.0);
    stream.serve();
    EXPECT_FALSE(stream->isParked());
    EXPECT_EQ(shownIndex(*stream, 10), 5);
}

// The serving thread may run a pass at any moment while the render thread
// puts the stream to sleep: a pass between sleep's two steps (run by the
// test's hook, on a thread of its own) finds the textures gone already, so
// that no canvas the serving thread frees still has one.
TEST(Ky3PlayerMovieStream, APassWhileItIsPutToSleepFreesNoCanvasThatHasATexture)
{
    FakeClock clock;
    TempFolder folder;
    PexaEngine target(3);
    Stream stream;
    ASSERT_EQ(openDrawnFrameByFrame(stream, folder, target), 3u);
    FrameTexture::deletedElsewhere = 0;
    struct PassBetweenSleepSteps {
        PassBetweenSleepSteps()
        {
            Ky3PlayerMovieStream::sleepStepHook = [](Ky3PlayerMovieStream& asleep) {
                std::thread([&asleep] { Ky3PlayerMovieStream::processStreams(asleep.isServedOnMovieThread()); })
                    .join();
            };
        }
        ~PassBetweenSleepSteps() { Ky3PlayerMovieStream::sleepStepHook = nullptr; }
    };
    {
        const PassBetweenSleepSteps hook;
        stream->sleep();
    }
    EXPECT_EQ(FrameTexture::live, 0);
    EXPECT_EQ(FrameTexture::deletedElsewhere, 0) << "textures deleted with their canvases by the serving thread";
    stream.serve();
    EXPECT_TRUE(stream->isParked());
    EXPECT_EQ(shownIndex(*stream, 10), 0);
}

TEST(Ky3PlayerMovieStream, OpensFromAReadyMemoryCopyAndWaitsForOneStillLoading)
{
    TempFolder folder;
    // Noise that does not compress: more than one chunk of the copy.
    fixtures::MovieSpec big = frames(10, 20);
    big.width = 320;
    big.height = 240;
    big.encoder = "png";
    big.picture = [](int index, int x, int y) {
        return x == 0 && y == 0 ? fixtures::frameColour(index)
                                : 0xFF000000u | ((uint32_t(x * 7919 + y * 104729 + index * 31) * 2654435761u) >> 8);
    };
    const fs::path path = movie(folder, "memory.mov", big);
    ASSERT_GT(fs::file_size(path), Ky3PlayerMovieStreamMem::chunkBytes);

    auto* copy = new Ky3PlayerMovieStreamMem(PexaUniString(path.string()));
    {
        Stream stream;
        stream->setTimePosition(0.1);
        stream.open(path, 0, 0, copy);
        // Passes before the copy is ready leave the open pending and do nothing else.
        for (int i = 0; i < 3; ++i) {
            stream.serve();
            EXPECT_TRUE(stream->isOpenPending());
            EXPECT_FALSE(stream->isReady(true));
            EXPECT_EQ(stream->getWidth(), 0.0f);
        }
        while (!copy->isReady())
            Ky3PlayerMovieStreamMem::processMemStreamMovie();
        ASSERT_FALSE(copy->isFailed());
        stream.serve();
        EXPECT_FALSE(stream->isOpenPending());
        EXPECT_FALSE(stream->hasFailedToOpen());
        EXPECT_TRUE(stream->openedFromMemory());
        EXPECT_EQ(stream->getFileSize(), static_cast<double>(fs::file_size(path)));
        EXPECT_EQ(shownIndex(*stream, 10), 3);
        // Released by its media, the copy stays while the stream reads it.
        copy->release();
        Ky3PlayerMovieStreamMem::processMemStreamMovie();
        stream->awake();
        stream->setTimePosition(0.3);
        stream.serve();
        EXPECT_EQ(shownIndex(*stream, 10), 9);
    }
    // Once the stream is gone, so is the copy.
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
}

TEST(Ky3PlayerMovieStream, AFailedOrUnreadableMemoryCopyIsDroppedForTheFile)
{
    TempFolder folder;
    const fs::path path = movie(folder, "ten.mov", frames(10, 20));
    writeBytes(folder.path / "empty.mov", {});
    writeBytes(folder.path / "garbage.mov", std::vector<unsigned char>(5000, 0x5A));
    for (const char* copied : {"empty.mov", "garbage.mov"}) {
        auto* copy = new Ky3PlayerMovieStreamMem(PexaUniString((folder.path / copied).string()));
        while (!copy->isReady())
            Ky3PlayerMovieStreamMem::processMemStreamMovie();
        Stream stream;
        stream.open(path, 0, 0, copy);
        copy->release();
        EXPECT_FALSE(stream->hasFailedToOpen()) << copied;
        EXPECT_FALSE(stream->openedFromMemory()) << copied;
        EXPECT_EQ(shownIndex(*stream, 10), 0) << copied;
    }
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
}

TEST(Ky3PlayerMovieStream, BadMoviesFailToOpenAndNeverBlockAWaiter)
{
    TempFolder folder;
    const fs::path good = movie(folder, "good.mov", frames(10, 20));
    const std::string bytes = readText(good);
    std::vector<unsigned char> half(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2));
    writeBytes(folder.path / "truncated.mov", half);
    std::vector<unsigned char> garbage(bytes.begin(), bytes.end());
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<unsigned char>(garbage[i] ^ (i * 131 + 7));
    writeBytes(folder.path / "garbage.mov", garbage);
    writeBytes(folder.path / "empty.mov", {});
    fixtures::MovieSpec soundOnly;
    soundOnly.video = false;
    soundOnly.sound = true;
    movie(folder, "sound.mov", soundOnly);
    // A movie whose frame data are damaged but whose index is whole.
    fixtures::MovieSpec jpeg = frames(10, 20);
    jpeg.encoder = "mjpeg";
    const fs::path damaged = movie(folder, "damaged.mov", jpeg);
    {
        std::string data = readText(damaged);
        for (std::size_t i = 200; i < data.size() / 3; ++i)
            data[i] = static_cast<char>(0xFF);
        writeBytes(damaged, std::vector<unsigned char>(data.begin(), data.end()));
    }

    struct Case {
        const char* name;
        bool fails;
    };
    const Case cases[] = {{"missing.mov", true}, {"empty.mov", true},  {"truncated.mov", true},
                          {"garbage.mov", true}, {"sound.mov", true}, {"damaged.mov", false}};
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        Stream stream;
        stream.open(folder.path / c.name);
        stream->awake();
        stream->setTimeRate(1.0);
        stream->setTimePosition(0.3);
        stream.serve();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(stream->hasFailedToOpen(), c.fails) << c.name;
        EXPECT_TRUE(stream->isReady(false)) << c.name;
        stream->waitReady();
        stream->waitCommandsDone();
        if (c.fails) {
            EXPECT_EQ(stream->getMovieCanvas(), nullptr) << c.name;
            EXPECT_NE(log.find("cannot be played"), std::string::npos) << c.name << ": " << log;
        } else {
            EXPECT_NE(stream->getMovieCanvas(), nullptr) << c.name;
        }
    }
}

TEST(Ky3PlayerMovieStream, TeardownWaitsForTheOpenLockAndDeletesOnTheServingThread)
{
    TempFolder folder;
    const fs::path path = movie(folder, "ten.mov", frames(10, 20));
    const std::size_t before = Ky3PlayerMovieStream::streamCount();
    auto* stream = new Ky3PlayerMovieStream();
    const bool flag = stream->isServedOnMovieThread();
    stream->initMovie(PexaUniString(path.string()), 0, 0, pxt_Filter_Linear, pxt_Filter_Linear, nullptr);
    EXPECT_EQ(Ky3PlayerMovieStream::streamCount(), before + 1);

    // While another thread holds the open lock, the open waits for it.
    std::atomic<bool> held{false}, letGo{false};
    std::thread holder([&] {
        Ky3PlayerMovieStream::openLock().lock();
        held = true;
        while (!letGo)
            std::this_thread::yield();
        Ky3PlayerMovieStream::openLock().unlock();
    });
    while (!held)
        std::this_thread::yield();
    std::atomic<bool> passDone{false};
    std::thread pass([&] {
        Ky3PlayerMovieStream::processStreams(flag);
        passDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(passDone.load());
    EXPECT_TRUE(stream->isOpenPending());
    letGo = true;
    pass.join();
    holder.join();
    EXPECT_FALSE(stream->isOpenPending());
    EXPECT_FALSE(stream->hasFailedToOpen());

    // A teardown that finds the lock taken logs it and tries again later.
    held = false;
    letGo = false;
    std::thread again([&] {
        Ky3PlayerMovieStream::openLock().lock();
        held = true;
        while (!letGo)
            std::this_thread::yield();
        Ky3PlayerMovieStream::openLock().unlock();
    });
    while (!held)
        std::this_thread::yield();
    stream->markForDeletion();
    testing::internal::CaptureStderr();
    Ky3PlayerMovieStream::processStreams(flag);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Warning QT context not freed"), std::string::npos) << log;
    EXPECT_EQ(Ky3PlayerMovieStream::streamCount(), before + 1);
    letGo = true;
    again.join();
    Ky3PlayerMovieStream::processStreams(flag);
    EXPECT_EQ(Ky3PlayerMovieStream::streamCount(), before);
    // The other thread's passes leave the stream alone.
    auto* other = new Ky3PlayerMovieStream();
    other->markForDeletion();
    Ky3PlayerMovieStream::processStreams(!flag);
    EXPECT_EQ(Ky3PlayerMovieStream::streamCount(), before + 1);
    Ky3PlayerMovieStream::processStreams(flag);
    EXPECT_EQ(Ky3PlayerMovieStream::streamCount(), before);
}

// With the stream worker, a stream's opening and the wake of a parked one are
// made off the passes: while the open waits for the open lock and the wake
// for a decoder the test holds back, the passes go on with the stream that
// plays and leave the other alone; once its step is done, it is opened and
// parked on its first frame, or woken. Parks and teardowns go there too.
TEST(Ky3PlayerMovieStream, TheWorkerOpensAndWakesAStreamWhileThePassesServeTheOthers)
{
    FakeClock clock;
    TempFolder folder;
    const fs::path path = movie(folder, "ten.mov", frames(10, 20));
    Ky3PlayerMovieStreamWorker worker;
    Stream playing;
    playing.openAwake(path);
    playing->setTimeRate(1.0);
    playing.serve();
    ASSERT_EQ(shownIndex(*playing, 10), 0);
    const bool flag = playing->isServedOnMovieThread();
    const auto pass = [&] { return Ky3PlayerMovieStream::processStreams(flag, &worker); };

    // Held back until released, or until the wait helper's limit: a pass
    // that waited for it shows in what it did, not in a hang.
    std::atomic<bool> letGo{false};
    const auto heldBack = [&letGo] { testwait::until([&letGo] { return letGo.load(); }); };
    std::atomic<bool> held{false};
    std::thread holder([&] {
        Ky3PlayerMovieStream::openLock().lock();
        held = true;
        heldBack();
        Ky3PlayerMovieStream::openLock().unlock();
    });
    ASSERT_TRUE(testwait::until([&] { return held.load(); }));

    Stream opening;
    opening->initMovie(PexaUniString(path.string()), 0, 0, pxt_Filter_Linear, pxt_Filter_Linear, nullptr);
    EXPECT_TRUE(pass());
    EXPECT_TRUE(opening->isOpenPending());
    clock.advance(100);
    pass();
    EXPECT_EQ(shownIndex(*playing, 10), 3) << "the playing stream waited for the open";
    EXPECT_TRUE(opening->isOpenPending());
    letGo = true;
    holder.join();
    worker.drain();
    EXPECT_FALSE(opening->isOpenPending());
    EXPECT_FALSE(opening->hasFailedToOpen());
    EXPECT_TRUE(opening->isParked());
    EXPECT_EQ(shownIndex(*opening, 10), 0);

    // The wake, its decoder held back.
    letGo = false;
    std::atomic<bool> waking{false};
    Ky3PlayerMovieStream::wakeRefusalProbe = [&] {
        waking = true;
        heldBack();
        return false;
    };
    opening->awake();
    EXPECT_TRUE(pass());
    ASSERT_TRUE(testwait::until([&] { return waking.load(); }));
    clock.advance(100);
    pass();
    EXPECT_EQ(shownIndex(*playing, 10), 6) << "the playing stream waited for the wake";
    EXPECT_TRUE(opening->isParked());
    letGo = true;
    worker.drain();
    Ky3PlayerMovieStream::wakeRefusalProbe = nullptr;
    EXPECT_FALSE(opening->isParked());
    EXPECT_FALSE(opening->hasFailedToWake());
    opening->setTimeRate(1.0);
    pass();
    clock.advance(40);
    pass();
    EXPECT_EQ(shownIndex(*opening, 10), 1);

    // Its park and a teardown are the worker's too.
    opening->sleep();
    pass();
    worker.drain();
    EXPECT_TRUE(opening->isParked());
    const std::size_t streams = Ky3PlayerMovieStream::streamCount();
    auto* given = new Ky3PlayerMovieStream();
    given->initMovie(PexaUniString(path.string()), 0, 0, pxt_Filter_Linear, pxt_Filter_Linear, nullptr);
    given->markForDeletion();
    pass();
    worker.drain();
    EXPECT_EQ(Ky3PlayerMovieStream::streamCount(), streams);
}

TEST(Ky3PlayerMovieStream, TheRenderThreadAndTheServingThreadRunTogether)
{
    TempFolder folder;
    fixtures::MovieSpec spec = frames(30, 10);
    spec.width = 64;
    spec.height = 48;
    const fs::path path = movie(folder, "thirty.mov", spec);
    auto* copy = new Ky3PlayerMovieStreamMem(PexaUniString(path.string()));

    std::atomic<bool> stop{false};
    std::vector<Ky3PlayerMovieStream*> streams;
    for (int i = 0; i < 3; ++i)
        streams.push_back(new Ky3PlayerMovieStream());
    const bool flag = streams[0]->isServedOnMovieThread();
    std::thread serving([&] {
        while (!stop) {
            Ky3PlayerMovieStreamMem::processMemStreamMovie();
            Ky3PlayerMovieStream::processStreams(flag);
            std::this_thread::yield();
        }
    });
    for (std::size_t i = 0; i < streams.size(); ++i) {
        streams[i]->initMovie(PexaUniString(path.string()), 0, 0, pxt_Filter_Linear, pxt_Filter_Linear,
                              i == 0 ? copy : nullptr);
        streams[i]->awake();
    }
    copy->release();
    for (Ky3PlayerMovieStream* stream : streams)
        stream->waitReady();
    for (int round = 0; round < 200; ++round) {
        for (std::size_t i = 0; i < streams.size(); ++i) {
            Ky3PlayerMovieStream* stream = streams[i];
            switch ((round + static_cast<int>(i)) % 5) {
            case 0: stream->setTimeRate(round % 3 == 0 ? -1.5 : 2.0); break;
            case 1: stream->setTimePosition(round * 0.01); break;
            case 2: stream->setMovieSelection(0.1, 0.8, round % 2 == 0); break;
            case 3: stream->setLoopMode(round % 2 == 0); stream->setAutoReverse(round % 4 == 0); break;
            default: stream->setSoundVolume(0.5); break;
            }
            PexaCanvas* canvas = stream->getMovieCanvas();
            ASSERT_NE(canvas, nullptr);
            const uint32_t pixel = canvas->pixels[canvas->row_pixels * 47 + 63];
            EXPECT_EQ(pixel >> 24, 0xFFu) << "an opaque frame pixel";
            stream->checkPanelRefresh(true);
            stream->isReady(false);
        }
    }
    streams[1]->setTimeRate(0.0);
    streams[1]->setTimePosition(0.15);
    streams[1]->waitCommandsDone();
    streams[1]->waitReady();
    EXPECT_EQ(shownIndex(*streams[1], 30), 9);
    const std::size_t before = Ky3PlayerMovieStream::streamCount();
    for (Ky3PlayerMovieStream* stream : streams)
        stream->markForDeletion();
    while (Ky3PlayerMovieStream::streamCount() > before - streams.size())
        std::this_thread::yield();
    stop = true;
    serving.join();
    Ky3PlayerMovieStreamMem::processMemStreamMovie();
}

TEST(Ky3AVMoviePlayer, ForwardPlayDecodesOnWithoutSeekingAgain)
{
    TempFolder folder;
    const std::unique_ptr<Ky3AVMoviePlayer> opened = openPlayer(movie(folder, "inter.mov", interFrames(24, 8)));
    ASSERT_NE(opened, nullptr);
    Ky3AVMoviePlayer& player = *opened;
    EXPECT_EQ(player.duration(), 480);
    std::size_t cached = 0;
    for (int frame = 0; frame < 24; ++frame) {
        player.setTime(frame * 20 + 5);
        bool changed = false;
        const AVFrame* shown = player.frameForClock(changed);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(changed) << frame;
        EXPECT_GE(player.cachedFrames(), cached) << "frame " << frame << ": the run of decoded frames goes on";
        cached = player.cachedFrames();
        player.frameForClock(changed);
        EXPECT_FALSE(changed) << "the same frame again";
    }
    // A jump back into the run takes its frame from the cache.
    player.setTime(9 * 20);
    bool changed = false;
    EXPECT_NE(player.frameForClock(changed), nullptr);
    EXPECT_TRUE(changed);
    EXPECT_EQ(player.cachedFrames(), cached);
}

namespace {

// The frame a player shows at its clock, as a frame index of 20-tick frames
// (-1 without a frame).
int playerFrame(Ky3AVMoviePlayer& player)
{
    bool changed = false;
    const AVFrame* shown = player.frameForClock(changed);
    if (shown == nullptr)
        return -1;
    const int64_t stamp = shown->best_effort_timestamp != AV_NOPTS_VALUE ? shown->best_effort_timestamp : shown->pts;
    return static_cast<int>(stamp / 20);
}

}  // namespace

TEST(Ky3AVMoviePlayer, DecodesOnThroughOneKeyFrameAndSeeksOnlyFurtherOrBackwards)
{
    if (avcodec_find_encoder_by_name("libx264") == nullptr)
        GTEST_SKIP() << "no H.264 encoder";
    FakeClock clock;
    TempFolder folder;
    const fs::path path = movie(folder, "keys.mov", interFrames(48, 8));
    // The key frames after the first, in movie time (the index counts
    // decoding times, which start the reordering delay earlier).
    std::vector<int64_t> keys;
    {
        Ky3AVInput input;
        ASSERT_TRUE(input.openFile(path.string()));
        AVStream* video = input.videoStream();
        const AVIndexEntry* first = avformat_index_get_entry(video, 0);
        ASSERT_NE(first, nullptr);
        for (int i = 1; i < avformat_index_get_entries_count(video); ++i) {
            const AVIndexEntry* entry = avformat_index_get_entry(video, i);
            if ((entry->flags & AVINDEX_KEYFRAME) != 0)
                keys.push_back(entry->timestamp - first->timestamp);
        }
    }
    ASSERT_GE(keys.size(), 4u);
    ASSERT_GE(keys[0], 60);
    struct Case {
        int64_t from, to;
        uint32_t seeks;
    };
    const Case cases[] = {
        {10, keys[0] - 20, 0},       // no key frame between
        {10, keys[0] + 30, 0},       // one key frame between
        {keys[0] + 10, keys[2] - 10, 0},
        {10, keys[1] + 10, 1},       // ahead of the next key frame by more than an interval
        {10, keys[3] + 10, 1},
        {keys[1] + 10, keys[0] + 30, 1}, // backwards, before the run
        {keys[1] + 10, keys[1] + 15, 0}, // within the frame
    };
    for (const Case& c : cases) {
        const std::unique_ptr<Ky3AVMoviePlayer> opened = openPlayer(path);
        ASSERT_NE(opened, nullptr);
        Ky3AVMoviePlayer& player = *opened;
        player.setTime(c.from);
        ASSERT_EQ(playerFrame(player), c.from / 20);
        const uint64_t before = player.seeks();
        player.setTime(c.to);
        EXPECT_EQ(playerFrame(player), c.to / 20) << c.from << " to " << c.to;
        EXPECT_EQ(player.seeks() - before, c.seeks) << c.from << " to " << c.to;
    }
}

TEST(Ky3AVMoviePlayer, APlayerBehindDropsFramesButShowsTheFrameAtTheClockBothWays)
{
    FakeClock clock;
    TempFolder folder;
    // One key frame: a player behind never seeks forwards.
    const std::unique_ptr<Ky3AVMoviePlayer> opened = openPlayer(movie(folder, "behind.mov", interFrames(96, 100)));
    ASSERT_NE(opened, nullptr);
    Ky3AVMoviePlayer& player = *opened;
    ASSERT_EQ(playerFrame(player), 0);
    // Forwards in steps of 300 ms at rate 2 (360 ticks, 18 frames): the
    // frames between are dropped, the one at the clock shows, and no step
    // seeks.
    player.setRate(2.0);
    const uint64_t seeks = player.seeks();
    for (int step = 1; step <= 4; ++step) {
        clock.advance(300);
        ASSERT_EQ(playerFrame(player), static_cast<int>(player.time() / 20)) << "step " << step;
    }
    EXPECT_EQ(player.seeks(), seeks);
    // Backwards frame by frame through what was decoded: every frame the
    // clock asks for shows, dropped ones too.
    player.setRate(-1.0);
    for (int step = 0; step < 40; ++step) {
        clock.advance(33);
        ASSERT_EQ(playerFrame(player), static_cast<int>(player.time() / 20)) << "back step " << step;
    }
}

// A filtered movie layer's pixel filters may still copy a frame canvas the
// ring has handed back to the serving thread: each copy, taken while the
// serving thread writes new frames into the ring for real, holds one whole
// frame.
TEST(Ky3PlayerMovieStream, CopiesOfTheRingsCanvasesHoldOneWholeFrame)
{
    TempFolder folder;
    fixtures::MovieSpec spec = frames(30, 10);
    spec.width = 160;
    spec.height = 120;
    Stream stream;
    stream.openAwake(movie(folder, "thirty.mov", spec));
    std::atomic<bool> stop{false};
    const bool flag = stream->isServedOnMovieThread();
    std::vector<std::unique_ptr<CanvasCopier>> copiers;
    std::vector<PexaCanvas*> seen;
    {
        std::thread serving([&] {
            while (!stop) {
                Ky3PlayerMovieStream::processStreams(flag);
                std::this_thread::yield();
            }
        });
        stream->setLoopMode(true);
        stream->setTimeRate(8.0);
        // Until every canvas was copied while the ring turns (a loaded
        // machine may start a copier late), within the wait helper's limit.
        const auto deadline = std::chrono::steady_clock::now() + testwait::patience;
        for (int round = 0; std::chrono::steady_clock::now() < deadline; ++round) {
            PexaCanvas* canvas = stream->getMovieCanvas();
            if (canvas != nullptr && std::find(seen.begin(), seen.end(), canvas) == seen.end()) {
                seen.push_back(canvas);
                copiers.push_back(std::make_unique<CanvasCopier>(*canvas));
            }
            int copies = 0;
            bool everyOneCopied = true;
            for (const auto& copier : copiers) {
                copies += copier->copies();
                everyOneCopied = everyOneCopied && copier->copies() > 0;
            }
            if (seen.size() == 3 && everyOneCopied && copies >= 300 && round >= 200)
                break;
            std::this_thread::yield();
        }
        for (const auto& copier : copiers)
            copier->stop();
        stop = true;
        serving.join();
    }
    EXPECT_EQ(seen.size(), 3u) << "the ring's three canvases";
    for (const auto& copier : copiers) {
        EXPECT_GT(copier->copies(), 0);
        EXPECT_EQ(copier->mixed(), 0) << "of " << copier->copies() << " copies";
    }
}
