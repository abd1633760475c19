// The movie recorder: canvases compressed into QuickTime movies off the
// caller's thread, read back with libavformat.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "Ky3PlayerMovieCompress.h"
#include "Ky3PyObject.h"
#include "MovieRecordingSupport.h"
#include "PexaCanvas.h"
#include "TestFiles.h"
#include "WaitFor.h"

namespace fs = std::filesystem;
using recording::makeCanvas;
using recording::Recording;

namespace {

// Frame i of a recording: a gradient with a colour of its own.
uint32_t framePixel(int i, int x, int y)
{
    return 0xFF000000u | uint32_t((x * 5 + i * 40) & 0xFF) << 16 | uint32_t((y * 6 + 30) & 0xFF) << 8 |
           uint32_t((200 - i * 23) & 0xFF);
}

std::vector<uint32_t> expectedPicture(int i, int width, int height)
{
    std::vector<uint32_t> picture;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.push_back(framePixel(i, x, y));
    return picture;
}

// The mean difference of two pictures per channel (alpha left out).
double meanDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return 1e9;
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            sum += std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF));
    return sum / double(a.size() * 3);
}

class MovieCompressTest : public testing::Test {
protected:
    void SetUp() override { Ky3PlayerMovieCompress::initProcessing(); }
    void TearDown() override
    {
        Ky3PlayerMovieCompress::cleanupProcessing();
        EXPECT_EQ(Ky3PlayerMovieCompress::pendingCount(), 0u);
    }

    Ky3PlayerMovieCompress* recorder(const fs::path& file, const std::string& codec, int width, int height,
                                     float fps = 30.0f, int quality = 2)
    {
        return new Ky3PlayerMovieCompress(PexaUniString(file.string()), codec, quality, quality, fps, width, height);
    }

    // Finishes every recorder with passes of the calling thread.
    static void finishAll()
    {
        Ky3PlayerMovieCompress::terminateAll();
        for (int pass = 0; pass < 10 && !Ky3PlayerMovieCompress::processAll(); ++pass) {
        }
    }

    // The names in the folder other than those given.
    std::vector<std::string> otherFiles(const std::vector<std::string>& known)
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path)) {
            const std::string name = entry.path().filename().string();
            if (std::find(known.begin(), known.end(), name) == known.end())
                names.push_back(name);
        }
        return names;
    }

    TempFolder folder{"vexalo-recorder"};
};

TEST_F(MovieCompressTest, QualityTableAndFrameRates)
{
    const int indexes[] = {0, 1, 2, 3, 4, 5, 6, -1, 1000};
    const int qualities[] = {1024, 1023, 768, 512, 256, 0, 512, 512, 512};
    for (std::size_t i = 0; i < std::size(indexes); ++i)
        EXPECT_EQ(Ky3PlayerMovieCompress::qualityForIndex(indexes[i]), qualities[i]) << indexes[i];

    struct Rate {
        float given;
        float used;
        int units;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Rate rates[] = {{25.0f, 25.0f, 24}, {30.0f, 30.0f, 20}, {29.97f, 29.97f, 20}, {60.0f, 60.0f, 10},
                          {0.0f, 25.0f, 24},  {-3.0f, 25.0f, 24}, {nan, 25.0f, 24},     {inf, 25.0f, 24},
                          {1000.0f, 1000.0f, 1}};
    for (const Rate& rate : rates) {
        Ky3PlayerMovieCompress made(PexaUniString("unused.mov"), "qtrle", 0, 0, rate.given, 8, 8);
        EXPECT_EQ(made.framesPerSecond, rate.used) << rate.given;
        EXPECT_EQ(Ky3PlayerMovieCompress::sampleDuration(made.framesPerSecond), rate.units) << rate.given;
    }
}

// Seven frames through each encoder; the file holds them at the fixed rate
// with a key frame every fifth sample (every sample for intra-only codecs).
TEST_F(MovieCompressTest, RecordingsReadBackWithTheirFramesRateAndKeyFrames)
{
    struct Case {
        const char* name;  // as a script gives it
        AVCodecID codec;
        bool exact;        // lossless pixels
        bool intraOnly;
    };
    const Case cases[] = {
        {"qtrle", AV_CODEC_ID_QTRLE, true, false},     {"Animation", AV_CODEC_ID_QTRLE, true, false},
        {"no such codec", AV_CODEC_ID_QTRLE, true, false}, {"png", AV_CODEC_ID_PNG, true, true},
        {"mjpeg", AV_CODEC_ID_MJPEG, false, true},     {"libx264", AV_CODEC_ID_H264, false, false},
    };
    constexpr int width = 48, height = 32, frames = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.codec == AV_CODEC_ID_H264 && avcodec_find_encoder_by_name("libx264") == nullptr)
            continue;
        const fs::path file = folder.path / (std::string(c.name) + ".mov");
        Ky3PlayerMovieCompress* movie = recorder(file, c.name, width, height);
        ASSERT_TRUE(movie->process());  // opens the file
        ASSERT_TRUE(movie->isStarted());
        for (int i = 0; i < frames; ++i) {
            auto canvas = makeCanvas(width, height, [i](int x, int y) { return framePixel(i, x, y); });
            movie->addFrame(canvas.get());
            if (i % 3 == 2) {
                EXPECT_TRUE(movie->process());
            }
        }
        finishAll();
        ASSERT_TRUE(movie->isFinished());
        ASSERT_TRUE(movie->isWritten());

        Recording got;
        ASSERT_TRUE(recording::readRecording(file.string(), got));
        EXPECT_NE(got.container.find("mov"), std::string::npos);
        EXPECT_EQ(got.streams, 1);
        EXPECT_EQ(got.videoStreams, 1);
        EXPECT_EQ(got.codec, c.codec);
        EXPECT_EQ(got.width, width);
        EXPECT_EQ(got.height, height);
        if (c.codec == AV_CODEC_ID_H264) {
            EXPECT_EQ(got.pixelFormat, AV_PIX_FMT_YUV420P) << "4:2:0, which every player reads";
        }
        EXPECT_EQ(got.timeBase.num, 1);
        EXPECT_EQ(got.timeBase.den, 600);
        EXPECT_EQ(got.durations, std::vector<int64_t>(frames, 20));
        ASSERT_EQ(got.keyFrames.size(), std::size_t(frames));
        for (int i = 0; i < frames; ++i) {
            if (c.intraOnly || c.codec == AV_CODEC_ID_QTRLE) {
                EXPECT_EQ(got.keyFrames[i], c.intraOnly || i % 5 == 0) << i;
            } else if (i % 5 == 0) {
                EXPECT_TRUE(got.keyFrames[i]) << i;  // the encoder may add key frames at cuts
            }
        }
        ASSERT_EQ(got.pictures.size(), std::size_t(frames));
        for (int i = 0; i < frames; ++i) {
            const std::vector<uint32_t> expected = expectedPicture(i, width, height);
            if (c.exact) {
                EXPECT_EQ(got.pictures[i], expected) << "frame " << i;
            } else {
                EXPECT_LT(meanDifference(got.pictures[i], expected), 6.0) << "frame " << i;
            }
        }
        Ky3PlayerMovieCompress::removeDeadCompressors();
    }
    EXPECT_EQ(Ky3PlayerMovieCompress::pendingCount(), 0u);
    EXPECT_TRUE(otherFiles({"qtrle.mov", "Animation.mov", "no such codec.mov", "png.mov", "mjpeg.mov",
                            "libx264.mov"})
                    .empty());
}

// A larger canvas gives its top-left corner; a smaller one changes only its
// own corner and the rest keeps the previous frame; canvases in the native
// order record the same colours; empty canvases give no sample.
TEST_F(MovieCompressTest, FramesCopyTheTopLeftCornerOverThePreviousFrame)
{
    constexpr int width = 32, height = 24;
    const fs::path file = folder.path / "corner.mov";
    Ky3PlayerMovieCompress* movie = recorder(file, "qtrle", width, height, 25.0f);
    movie->process();
    const auto big = [](int x, int y) { return framePixel(1, x, y); };
    const auto small = [](int, int) { return 0xFF10E020u; };
    auto large = makeCanvas(64, 48, big);
    auto corner = makeCanvas(16, 12, small, false);
    PexaCanvas empty;
    movie->addFrame(large.get());
    movie->addFrame(&empty);
    movie->addFrame(corner.get());
    finishAll();
    ASSERT_TRUE(movie->isWritten());

    Recording got;
    ASSERT_TRUE(recording::readRecording(file.string(), got));
    EXPECT_EQ(got.durations, std::vector<int64_t>(2, 24));
    ASSERT_EQ(got.pictures.size(), 2u);
    std::vector<uint32_t> first, second;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            first.push_back(big(x, y));
            second.push_back(x < 16 && y < 12 ? small(x, y) : big(x, y));
        }
    EXPECT_EQ(got.pictures[0], first);
    EXPECT_EQ(got.pictures[1], second);
}

TEST_F(MovieCompressTest, FramesAddedBeforeTheFirstPassAreCompressedOnTheSecond)
{
    const fs::path file = folder.path / "early.mov";
    Ky3PlayerMovieCompress* movie = recorder(file, "png", 16, 16);
    auto canvas = makeCanvas(16, 16, [](int x, int y) { return framePixel(3, x, y); });
    movie->addFrame(canvas.get());
    movie->addFrame(canvas.get());
    EXPECT_FALSE(movie->process());  // opens the file; the frames wait
    EXPECT_TRUE(movie->isStarted());
    EXPECT_EQ(movie->queuedFrames(), 2);
    EXPECT_TRUE(movie->process());
    EXPECT_EQ(movie->queuedFrames(), 0);
    EXPECT_FALSE(fs::exists(file));  // written under another name until finished
    finishAll();
    Recording got;
    ASSERT_TRUE(recording::readRecording(file.string(), got));
    EXPECT_EQ(got.pictures.size(), 2u);
}

// With a processing thread: the caller is held back to at most three queued
// frames, and terminate compresses everything queued before it returns.
TEST_F(MovieCompressTest, AddFrameIsThrottledAndTerminateDrainsTheQueue)
{
    const fs::path file = folder.path / "threaded.mov";
    Ky3PlayerMovieCompress* movie = recorder(file, "mjpeg", 64, 48, 60.0f);
    constexpr int frames = 12;
    {
        recording::ProcessingThread processing;
        for (int i = 0; i < frames; ++i) {
            auto canvas = makeCanvas(64, 48, [i](int x, int y) { return framePixel(i, x, y); });
            movie->addFrame(canvas.get());
            EXPECT_LE(movie->queuedFrames(), Ky3PlayerMovieCompress::maxQueuedFrames);
        }
        movie->waitMaxPendingFrames(0);
        EXPECT_EQ(movie->queuedFrames(), 0);
        movie->addFrame(makeCanvas(64, 48, [](int x, int y) { return framePixel(12, x, y); }).get());
        movie->terminate();
        EXPECT_TRUE(movie->isFinished());
        EXPECT_TRUE(movie->isWritten());
    }
    Recording got;
    ASSERT_TRUE(recording::readRecording(file.string(), got));
    EXPECT_EQ(got.durations, std::vector<int64_t>(frames + 1, 10));
    ASSERT_EQ(got.pictures.size(), std::size_t(frames + 1));
    EXPECT_LT(meanDifference(got.pictures.back(), expectedPicture(12, 64, 48)), 6.0);
}

// Frames added and then the end asked for before the first processing pass
// (a script's one handler, or the host's shutdown) are all compressed into
// the file, which is then finished.
TEST_F(MovieCompressTest, FramesQueuedBeforeTheFirstPassAreWrittenWhenTerminated)
{
    struct Case {
        const char* what;
        int frames;
        bool byTheHost;  // terminateAll and passes of the host instead of terminate
    };
    const Case cases[] = {
        {"one frame, terminate", 1, false},
        {"three frames, terminate", 3, false},
        {"two frames, the host's shutdown", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder.path / (std::string(c.what) + ".mov");
        Ky3PlayerMovieCompress* movie = recorder(file, "qtrle", 24, 16, 25.0f);
        for (int i = 0; i < c.frames; ++i)
            movie->addFrame(makeCanvas(24, 16, [i](int x, int y) { return framePixel(i, x, y); }).get());
        EXPECT_FALSE(movie->isStarted());
        if (c.byTheHost) {
            finishAll();
        } else {
            // The first pass comes only once the end was asked for.
            recording::ProcessingThread processing([movie] { return movie->isTerminateRequested(); });
            movie->terminate();
        }
        EXPECT_TRUE(movie->isFinished());
        ASSERT_TRUE(movie->isWritten());
        Recording got;
        ASSERT_TRUE(recording::readRecording(file.string(), got));
        EXPECT_EQ(got.durations, std::vector<int64_t>(std::size_t(c.frames), 24));
        ASSERT_EQ(got.pictures.size(), std::size_t(c.frames));
        for (int i = 0; i < c.frames; ++i)
            EXPECT_EQ(got.pictures[std::size_t(i)], expectedPicture(i, 24, 16)) << "frame " << i;
        Ky3PlayerMovieCompress::removeDeadCompressors();
    }
    EXPECT_EQ(Ky3PlayerMovieCompress::pendingCount(), 0u);
}

// A recorder asked to finish before any frame finishes at once without a
// file and says so in one line; a finished recorder drops frames and never
// makes a caller wait; removing it empties its script wrappers.
TEST_F(MovieCompressTest, TerminateWithoutAFrameReturnsWithoutAFile)
{
    const fs::path file = folder.path / "never.mov";
    Ky3PlayerMovieCompress* movie = recorder(file, "qtrle", 16, 16);
    Ky3_CPP_PyObject holder{};
    holder.cppObject = static_cast<Ky3PyHandlerSupervisor*>(movie);
    movie->register_python_instance(&holder);
    testing::internal::CaptureStderr();
    movie->terminate();  // no processing thread runs
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(movie->isFinished());
    EXPECT_EQ(said, "Movie recorder " + file.string() + ": finished before any frame was added; no file is written\n");
    auto canvas = makeCanvas(16, 16, [](int, int) { return 0xFF336699u; });
    for (int i = 0; i < 6; ++i)
        movie->addFrame(canvas.get());
    movie->waitMaxPendingFrames(0);
    EXPECT_TRUE(Ky3PlayerMovieCompress::processAll());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(otherFiles({}).empty());

    Ky3PlayerMovieCompress* other = recorder(folder.path / "other.mov", "qtrle", 16, 16);
    EXPECT_EQ(Ky3PlayerMovieCompress::pendingCount(), 2u);
    Ky3PlayerMovieCompress::removeDeadCompressors();
    EXPECT_EQ(Ky3PlayerMovieCompress::pendingCount(), 1u);
    EXPECT_EQ(holder.cppObject, nullptr);
    EXPECT_FALSE(other->isFinished());
}

TEST_F(MovieCompressTest, ProcessAllOfNoRecorderIsDone)
{
    EXPECT_TRUE(Ky3PlayerMovieCompress::processAll());
    Ky3PlayerMovieCompress::terminateAll();
    Ky3PlayerMovieCompress::removeDeadCompressors();
    EXPECT_EQ(Ky3PlayerMovieCompress::pendingCount(), 0u);
}

// A recording that cannot be made finishes without a file: the file already
// at the path stays as it was and no temporary file is left.
TEST_F(MovieCompressTest, FailedRecordingsKeepTheOldFile)
{
    struct Case {
        const char* what;
        std::string folderName;  // below the test folder ("" for the folder itself)
        int width;
        int height;
        bool written;
    };
    const Case cases[] = {
        {"a recording that succeeds replaces it", "", 16, 16, true},
        {"no width", "", 0, 16, false},
        {"negative height", "", 16, -4, false},
        {"too wide", "", 16385, 16, false},
        {"a folder that does not exist", "missing", 16, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = folder.path / c.folderName / "movie.mov";
        const std::vector<unsigned char> old{'o', 'l', 'd'};
        if (c.folderName.empty())
            writeBytes(file, old);
        Ky3PlayerMovieCompress* movie = recorder(file, "qtrle", c.width, c.height);
        movie->process();
        auto canvas = makeCanvas(16, 16, [](int, int) { return 0xFF808080u; });
        movie->addFrame(canvas.get());
        finishAll();
        EXPECT_TRUE(movie->isFinished());
        EXPECT_EQ(movie->isWritten(), c.written);
        if (c.folderName.empty()) {
            Recording got;
            EXPECT_EQ(recording::readRecording(file.string(), got), c.written);
            if (!c.written) {
                std::ifstream in(file, std::ios::binary);
                EXPECT_EQ(std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {}), old);
            }
        }
        EXPECT_TRUE(otherFiles({"movie.mov"}).empty());
        Ky3PlayerMovieCompress::removeDeadCompressors();
    }
}

// A recording that cannot go on ends at once and keeps what was written: a
// full disk (a file size limit of 96 KB, met by the allocation ahead of a
// sample) leaves a whole movie of the frames that fit; a folder removed
// while the movie is written is made again and gets the movie of the frames
// written before; a write the system refuses once the room was allocated (the
// limit lowered below what is written) leaves the file as it was written,
// unfinished, beside the path under a name that says so. The failure names
// the file, the cause and what was kept, and the failed recorder stays while
// a script wrapper holds it.
TEST_F(MovieCompressTest, ARecordingThatCannotGoOnKeepsWhatWasWritten)
{
    enum class Fault { fullDisk, folderRemoved, writeRefused };
    struct Case {
        const char* what;
        Fault fault;
        const char* cause;
        const char* kept;  // said of what was kept
    };
    const Case cases[] = {
        {"a full disk", Fault::fullDisk, "(File too large)", "are kept in it"},
        {"its folder removed", Fault::folderRemoved, "(its folder was removed)",
         "are kept in it, its folder made again"},
        {"a write refused", Fault::writeRefused, "File too large", "unfinished (no movie), in "},
    };
    constexpr int width = 64;
    constexpr int height = 48;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path sub = folder.path / c.what;
        fs::create_directories(sub);
        const fs::path file = sub / "take.mov";
        Ky3PlayerMovieCompress* movie = recorder(file, "qtrle", width, height);
        Ky3_CPP_PyObject holder{};
        holder.cppObject = static_cast<Ky3PyHandlerSupervisor*>(movie);
        movie->register_python_instance(&holder);
        int added = 0;
        const auto add = [&](int frames) {
            for (int i = 0; i < frames && !movie->isFinished(); ++i, ++added)
                movie->addFrame(
                    makeCanvas(width, height, [added](int x, int y) { return framePixel(added, x, y); }).get());
        };
        {
            recording::ProcessingThread processing;
            if (c.fault == Fault::fullDisk) {
                const FileSizeLimit limit(96 * 1024);
                add(30);
                movie->terminate();
            } else {
                add(c.fault == Fault::folderRemoved ? 3 : 10);
                movie->waitMaxPendingFrames(0);
                if (c.fault == Fault::folderRemoved) {
                    fs::remove_all(sub);
                    ASSERT_TRUE(testwait::until([&] { return movie->isFinished(); }));
                } else {
                    const FileSizeLimit limit(64 * 1024);
                    add(30);
                    movie->terminate();
                }
            }
        }
        ASSERT_TRUE(movie->isFinished());
        EXPECT_FALSE(movie->isWritten());
        const std::string failure = movie->failure();
        EXPECT_EQ(failure.rfind("the movie " + file.string() + " could not be written (", 0), 0u) << failure;
        EXPECT_NE(failure.find(c.cause), std::string::npos) << failure;
        EXPECT_NE(failure.find(c.kept), std::string::npos) << failure;

        recording::Recording got;
        if (c.fault == Fault::writeRefused) {
            const fs::path incomplete = sub / "take (incomplete).mov";
            EXPECT_FALSE(fs::exists(file));
            EXPECT_NE(failure.find(incomplete.string()), std::string::npos) << failure;
            ASSERT_TRUE(fs::is_regular_file(incomplete));
            EXPECT_GE(fs::file_size(incomplete), 64u * 1024u) << "what was written before the refusal";
            EXPECT_FALSE(recording::readRecording(incomplete.string(), got)) << "no index: no movie";
        } else {
            ASSERT_TRUE(recording::readRecording(file.string(), got));
            // Every frame written before the removal; as many as fit on the full disk.
            const std::size_t frames = c.fault == Fault::folderRemoved ? 3u : got.pictures.size();
            if (c.fault == Fault::fullDisk) {
                EXPECT_GT(frames, 2u);
                EXPECT_LT(frames, std::size_t(added));
            }
            EXPECT_EQ(got.durations, std::vector<int64_t>(frames, 20));
            ASSERT_EQ(got.pictures.size(), frames);
            for (std::size_t i = 0; i < frames; ++i)
                EXPECT_EQ(got.pictures[i], expectedPicture(int(i), width, height)) << "frame " << i;
            if (c.fault == Fault::fullDisk) {
                EXPECT_LE(fs::file_size(file), 96u * 1024u);
            }
        }
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(sub))
            names.push_back(entry.path().filename().string());
        EXPECT_EQ(names.size(), 1u) << "no temporary file stays";

        // The script that holds the recorder can read why until it lets go.
        Ky3PlayerMovieCompress::removeDeadCompressors();
        EXPECT_EQ(Ky3PlayerMovieCompress::pendingCount(), 1u);
        movie->unregister_python_instance(&holder);
        Ky3PlayerMovieCompress::removeDeadCompressors();
        EXPECT_EQ(Ky3PlayerMovieCompress::pendingCount(), 0u);
    }
}

// An encoder that refuses the recording gives way to qtrle once (H.263 has
// a few fixed picture sizes only).
TEST_F(MovieCompressTest, ARefusedEncoderFallsBackToQtrle)
{
    if (avcodec_find_encoder_by_name("h263") == nullptr)
        GTEST_SKIP() << "no H.263 encoder";
    const fs::path file = folder.path / "fallback.mov";
    Ky3PlayerMovieCompress* movie = recorder(file, "h263", 40, 30);
    movie->process();
    EXPECT_EQ(movie->encoderName(), "qtrle");
    movie->addFrame(makeCanvas(40, 30, [](int x, int y) { return framePixel(0, x, y); }).get());
    finishAll();
    Recording got;
    ASSERT_TRUE(recording::readRecording(file.string(), got));
    EXPECT_EQ(got.codec, AV_CODEC_ID_QTRLE);
    ASSERT_EQ(got.pictures.size(), 1u);
    EXPECT_EQ(got.pictures[0], expectedPicture(0, 40, 30));
}

} // namespace
