// Preloaded movies and folders of images: frames decoded one per sample, the
// movies that fail and fall back to streams, folder frames fitted into the
// folder's frame size, and the rescans that follow the folder's files.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "Ky3PlayerMediaManager.h"
#include "Ky3PlayerPreloadMovie.h"
#include "Ky3QTTools.h"
#include "MediaFixtures.h"
#include "PexaCanvas.h"
#include "PexaTimer.h"
#include "TestFiles.h"

namespace fs = std::filesystem;
using fixtures::frameColour;

namespace {

// A preload that counts its deletion.
class CountedPreload : public Ky3PlayerPreloadMovie {
public:
    CountedPreload(const fs::path& path, int& deletions)
        : Ky3PlayerPreloadMovie(PexaUniString(path.string())), deleted(deletions)
    {
    }

protected:
    ~CountedPreload() override { ++deleted; }

private:
    int& deleted;
};

// The program clock, moved by the tests; each reading may also step it.
std::atomic<uint32_t> clockNow{100000};
std::atomic<uint32_t> clockStep{0};
uint32_t testClock()
{
    return clockNow.fetch_add(clockStep.load());
}

// Memory as full or not, as the test says.
std::atomic<bool> memoryIsFull{false};
bool testMemory(Ky3PlayerMediaManager::MemoryInfo& info)
{
    info.physical = 1000.0;
    info.used = memoryIsFull.load() ? 900.0 : 1.0;
    return true;
}

class PreloadTest : public testing::Test {
protected:
    void SetUp() override
    {
        PexaTimeCounter::set_millisecs_trap(&testClock);
        Ky3PlayerMediaManager::setMemoryProbe(&testMemory);
    }
    void TearDown() override
    {
        PexaTimeCounter::set_millisecs_trap(nullptr);
        Ky3PlayerMediaManager::setMemoryProbe(nullptr);
        Ky3QTTools::alwaysIgnoreSoundChannel = false;
    }

    // Passes until the preload is ready (at most a few hundred).
    static void build(Ky3PlayerPreloadMovie& preload)
    {
        for (int pass = 0; pass < 500 && !preload.isReady(); ++pass)
            Ky3PlayerPreloadMovie::processPreloadMovie();
        ASSERT_TRUE(preload.isReady());
    }
    // A pass after the clock moved by milliseconds.
    static void passAfter(uint32_t milliseconds)
    {
        clockNow += milliseconds;
        Ky3PlayerPreloadMovie::processPreloadMovie();
    }
    static void finish(Ky3PlayerPreloadMovie* preload)
    {
        preload->release();
        Ky3PlayerPreloadMovie::processPreloadMovie();
    }

    static uint32_t pixel(PexaCanvas* canvas, int x, int y)
    {
        canvas->lock(1);
        const uint32_t word = canvas->pixels[y * canvas->row_pixels + x];
        canvas->unlock();
        return word;
    }
    // The colour in the top left corner of every frame.
    static std::vector<uint32_t> frameColours(Ky3PlayerPreloadMovie& preload)
    {
        std::vector<uint32_t> colours;
        for (PexaCanvas* frame : preload.lockFrames())
            colours.push_back(pixel(frame, 0, 0));
        preload.unlockFrames();
        return colours;
    }

    TempFolder folder;
};

} // namespace

TEST_F(PreloadTest, AMovieGivesOneFramePerSample)
{
    const fs::path file = folder.path / "clip.mov";
    fixtures::MovieSpec spec;
    spec.timecode = true;
    ASSERT_TRUE(fixtures::writeMovie(file, spec));
    int deletions = 0;
    auto* preload = new CountedPreload(file, deletions);
    EXPECT_FALSE(preload->isReady());
    build(*preload);
    preload->waitReady();
    ASSERT_FALSE(preload->hasFailed());
    EXPECT_FALSE(preload->isFolder());
    EXPECT_EQ(preload->getPixelWidth(), 32);
    EXPECT_EQ(preload->getPixelHeight(), 24);
    EXPECT_DOUBLE_EQ(preload->getFrameDuration(), 20.0 / 600.0);
    EXPECT_DOUBLE_EQ(preload->getLength(), 10 * 20.0 / 600.0);
    EXPECT_EQ(preload->getFileSize(), static_cast<double>(fs::file_size(file)));
    // Rows of 32 pixels, 4 bytes each, 24 rows, 10 frames.
    EXPECT_EQ(preload->getMemoryEstimate(), 10.0 * 32 * 4 * 24);

    std::vector<uint32_t> expected;
    for (int index = 0; index < 10; ++index)
        expected.push_back(frameColour(index));
    EXPECT_EQ(frameColours(*preload), expected);
    {
        const std::vector<PexaCanvas*>& frames = preload->lockFrames();
        for (PexaCanvas* frame : frames) {
            EXPECT_EQ(frame->flags, 6u);
            EXPECT_EQ(frame->filtering_mag, pxt_Filter_Linear);
            EXPECT_EQ(frame->filtering_min, pxt_Filter_Linear);
        }
        EXPECT_EQ(pixel(frames[4], 31, 23), frameColour(4));
        preload->unlockFrames();
    }
    preload->set_filtering(pxt_Filter_Nearest, pxt_Filter_Linear_Mipmap_Linear);
    for (PexaCanvas* frame : preload->lockFrames()) {
        EXPECT_EQ(frame->filtering_mag, pxt_Filter_Nearest);
        EXPECT_EQ(frame->filtering_min, pxt_Filter_Linear_Mipmap_Linear);
    }
    preload->unlockFrames();

    // The frame for a time: truncated, from 0, never past the last.
    const double frameDuration = preload->getFrameDuration();
    const struct {
        double seconds;
        std::size_t index;
    } times[] = {{-1.0, 0}, {0.0, 0}, {0.05, 1}, {0.2, 6}, {0.33, 9}, {100.0, 9}};
    for (const auto& t : times)
        EXPECT_EQ(Ky3PlayerPreloadMovieBase::frameIndexAt(t.seconds, frameDuration, 9), t.index) << t.seconds;

    finish(preload);
    EXPECT_EQ(deletions, 1);
}

TEST_F(PreloadTest, MoviesThatCannotBePreloadedFailWithoutFrames)
{
    ASSERT_TRUE(fixtures::writeMovie(folder.path / "plain.mov", fixtures::MovieSpec()));
    fixtures::MovieSpec sound;
    sound.sound = true;
    ASSERT_TRUE(fixtures::writeMovie(folder.path / "sound.mov", sound));
    fixtures::MovieSpec irregular;
    irregular.durations = {10, 20, 30, 40, 50, 60};
    ASSERT_TRUE(fixtures::writeMovie(folder.path / "irregular.mov", irregular));
    fixtures::MovieSpec soundOnly;
    soundOnly.video = false;
    soundOnly.sound = true;
    ASSERT_TRUE(fixtures::writeMovie(folder.path / "soundonly.mov", soundOnly));
    writeText(folder.path / "text.mov", "not a movie");
    // PNG frames, the sixth of which is damaged.
    fixtures::MovieSpec png;
    png.encoder = "png";
    ASSERT_TRUE(fixtures::writeMovie(folder.path / "damaged.mov", png));
    {
        std::string bytes = readText(folder.path / "damaged.mov");
        std::size_t at = 0;
        for (int found = 0; found < 6; ++found)
            at = bytes.find("IHDR", at + 1);
        ASSERT_NE(at, std::string::npos);
        for (std::size_t i = at; i < at + 40; ++i)
            bytes[i] = '\x5a';
        writeText(folder.path / "damaged.mov", bytes);
    }

    const struct {
        const char* name;
        bool ignoreSound;
        bool memoryFull;
        bool fails;
    } cases[] = {
        {"plain.mov", false, false, false},    {"sound.mov", false, false, true},
        {"sound.mov", true, false, false},     {"irregular.mov", false, false, true},
        {"soundonly.mov", true, false, true},  {"text.mov", false, false, true},
        {"missing.mov", false, false, true},   {"damaged.mov", false, false, true},
        {"plain.mov", false, true, true},
    };
    for (const auto& c : cases) {
        Ky3QTTools::alwaysIgnoreSoundChannel = c.ignoreSound;
        memoryIsFull = c.memoryFull;
        int deletions = 0;
        auto* preload = new CountedPreload(folder.path / c.name, deletions);
        build(*preload);
        EXPECT_EQ(preload->hasFailed(), c.fails) << c.name;
        EXPECT_EQ(preload->lockFrames().size(), c.fails ? 0u : 10u) << c.name;
        preload->unlockFrames();
        if (c.fails) {
            EXPECT_EQ(preload->getMemoryEstimate(), 0.0) << c.name;
        }
        finish(preload);
        EXPECT_EQ(deletions, 1) << c.name;
    }
    memoryIsFull = false;
}

TEST_F(PreloadTest, DecodingRunsInSlicesAndReleasedPreloadsGo)
{
    const fs::path file = folder.path / "clip.mov";
    fixtures::MovieSpec spec;
    spec.durations = std::vector<int>(30, 20);
    ASSERT_TRUE(fixtures::writeMovie(file, spec));

    // Every clock reading moves it 20 ms: a slice ends after three frames.
    clockStep = 20;
    int deletions = 0;
    auto* preload = new CountedPreload(file, deletions);
    EXPECT_TRUE(Ky3PlayerPreloadMovie::processPreloadMovie());  // opens
    EXPECT_TRUE(preload->lockFrames().empty());
    preload->unlockFrames();
    EXPECT_TRUE(Ky3PlayerPreloadMovie::processPreloadMovie());
    EXPECT_EQ(preload->lockFrames().size(), 3u);
    preload->unlockFrames();
    EXPECT_FALSE(preload->isReady());

    // Released while it is built: deleted by the next pass.
    preload->release();
    Ky3PlayerPreloadMovie::processPreloadMovie();
    EXPECT_EQ(deletions, 1);
    clockStep = 0;
    EXPECT_FALSE(Ky3PlayerPreloadMovie::processPreloadMovie());
}

TEST_F(PreloadTest, FolderImagesAreFittedIntoTheFirstImagesSize)
{
    const uint32_t red = 0xFFFF0000, green = 0xFF00FF00, blue = 0xFF0000FF;
    ASSERT_TRUE(fixtures::writeImage(folder.path / "a.png", "png", 1280, 960, red));
    ASSERT_TRUE(fixtures::writeImage(folder.path / "b.png", "png", 480, 640, green));
    ASSERT_TRUE(fixtures::writeImage(folder.path / "c.png", "png", 640, 480, blue));
    writeText(folder.path / "broken.png", "no picture");
    writeText(folder.path / "notes.txt", "not an image");

    int deletions = 0;
    auto* preload = new CountedPreload(folder.path, deletions);
    build(*preload);
    ASSERT_FALSE(preload->hasFailed());
    EXPECT_TRUE(preload->isFolder());
    EXPECT_EQ(preload->getPixelWidth(), 640);
    EXPECT_EQ(preload->getPixelHeight(), 480);
    EXPECT_DOUBLE_EQ(preload->getFrameDuration(), 0.2);
    EXPECT_DOUBLE_EQ(preload->getLength(), 0.6);
    EXPECT_EQ(preload->getFileSize(), 0.0);
    EXPECT_EQ(preload->getMemoryEstimate(), 3.0 * 640 * 4 * 480);

    const std::vector<PexaCanvas*>& frames = preload->lockFrames();
    ASSERT_EQ(frames.size(), 3u);
    for (PexaCanvas* frame : frames) {
        EXPECT_EQ(frame->width, 640);
        EXPECT_EQ(frame->height, 480);
        EXPECT_EQ(frame->flags, 6u);
    }
    EXPECT_EQ(pixel(frames[0], 0, 0), red);
    EXPECT_EQ(pixel(frames[0], 639, 479), red);
    // 480 x 640 fitted to 360 x 480, with 140 transparent columns each side.
    EXPECT_EQ(pixel(frames[1], 139, 240), 0u);
    EXPECT_EQ(pixel(frames[1], 140, 240), green);
    EXPECT_EQ(pixel(frames[1], 320, 0), green);
    EXPECT_EQ(pixel(frames[1], 499, 479), green);
    EXPECT_EQ(pixel(frames[1], 500, 240), 0u);
    EXPECT_EQ(pixel(frames[2], 320, 240), blue);
    preload->unlockFrames();
    finish(preload);
    EXPECT_EQ(deletions, 1);
}

TEST_F(PreloadTest, FolderFramesFollowTheFilesAtMostOnceASecond)
{
    std::vector<uint32_t> colours;
    for (int index = 0; index < 12; ++index) {
        colours.push_back(frameColour(index));
        const std::string name = "image" + std::to_string(100 + index) + ".png";
        ASSERT_TRUE(fixtures::writeImage(folder.path / name, "png", 8, 6, colours.back()));
    }
    auto* preload = new Ky3PlayerPreloadMovie(PexaUniString(folder.path.string()));
    build(*preload);
    EXPECT_EQ(frameColours(*preload), colours);
    EXPECT_DOUBLE_EQ(preload->getLength(), 2.4);
    // At 5 frames per second, 0.5 s shows the third image.
    EXPECT_EQ(Ky3PlayerPreloadMovieBase::frameIndexAt(0.5, preload->getFrameDuration(), 11), 2u);
    const double estimate = preload->getMemoryEstimate();

    // A deleted image leaves at the next rescan, about a second after the last.
    passAfter(1000);
    fs::remove(folder.path / "image102.png");
    passAfter(500);
    EXPECT_EQ(preload->lockFrames().size(), 12u);
    preload->unlockFrames();
    passAfter(500);
    std::vector<uint32_t> left = colours;
    left.erase(left.begin() + 2);
    EXPECT_EQ(frameColours(*preload), left);
    EXPECT_DOUBLE_EQ(preload->getLength(), 2.2);

    // Put back, it comes back at the end, after a new image met first in
    // the listing; the put-back frame is the one it had.
    ASSERT_TRUE(fixtures::writeImage(folder.path / "image102.png", "png", 8, 6, 0xFF123456));
    ASSERT_TRUE(fixtures::writeImage(folder.path / "image000.png", "png", 8, 6, 0xFF654321));
    passAfter(1000);
    left.push_back(0xFF654321);
    left.push_back(colours[2]);
    EXPECT_EQ(frameColours(*preload), left);
    EXPECT_DOUBLE_EQ(preload->getLength(), 2.6);
    EXPECT_EQ(preload->getMemoryEstimate(), estimate * 13 / 12);
    finish(preload);
}

TEST_F(PreloadTest, FolderLoadsStopInTheirSliceAndWhileMemoryIsFull)
{
    for (int index = 0; index < 6; ++index)
        ASSERT_TRUE(fixtures::writeImage(folder.path / ("f" + std::to_string(index) + ".png"), "png", 4, 4,
                                         frameColour(index)));

    // Every clock reading moves it 40 ms: the first load reads three images
    // (120 ms), and the rescan right after it goes on at once.
    // (A pass first starts the rescan timer: the rescan comes from the
    // stopped load.)
    Ky3PlayerPreloadMovie::processPreloadMovie();
    clockStep = 40;
    auto* preload = new Ky3PlayerPreloadMovie(PexaUniString(folder.path.string()));
    Ky3PlayerPreloadMovie::processPreloadMovie();
    ASSERT_TRUE(preload->isReady());
    clockStep = 0;
    EXPECT_EQ(frameColours(*preload).size(), 6u);
    finish(preload);

    // Memory full: the folder is ready without frames until memory frees.
    memoryIsFull = true;
    preload = new Ky3PlayerPreloadMovie(PexaUniString(folder.path.string()));
    build(*preload);
    EXPECT_FALSE(preload->hasFailed());
    EXPECT_TRUE(frameColours(*preload).empty());
    passAfter(1000);
    EXPECT_TRUE(frameColours(*preload).empty());
    memoryIsFull = false;
    passAfter(1000);
    EXPECT_EQ(frameColours(*preload).size(), 6u);
    finish(preload);
}
