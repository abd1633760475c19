// The shared FFmpeg reader: files and memory blocks through our own I/O,
// paths never interpreted, nested resources never opened, frames decoded
// and converted into canvases.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "Ky3AVInput.h"
#include "Ky3AVVideoDecoder.h"
#include "Ky3QTTools.h"
#include "MediaFixtures.h"
#include "PexaCanvas.h"
#include "TestFiles.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
}

namespace {

using fixtures::frameColour;

// Copies the word out while the canvas is locked, since the pixels are only read between lock and
// unlock.
uint32_t firstPixel(PexaCanvas& canvas)
{
    canvas.lock(1);
    const uint32_t word = canvas.pixels[0];
    canvas.unlock();
    return word;
}

class AVInputTest : public ::testing::Test {
protected:
    std::filesystem::path movie(const std::string& name)
    {
        fixtures::MovieSpec spec;
        // Six frames starting at 0, 20, 40, 60, 80 and 120, with the end at 160, in units of 1/600
        // second. The last two last twice as long as the others, yet the movie is expected to
        // count as constant at 20 units a frame.
        spec.durations = {20, 20, 20, 20, 40, 40};
        const std::filesystem::path path = folder.path / name;
        EXPECT_TRUE(fixtures::writeMovie(path, spec));
        return path;
    }

    TempFolder folder{"vexalo-avinput"};
};

TEST_F(AVInputTest, MovieInMemoryReadsAndDecodesLikeTheFile)
{
    const std::string text = readText(movie("clip.mov"));
    const std::vector<unsigned char> bytes(text.begin(), text.end());

    Ky3AVInput input;
    ASSERT_TRUE(input.openMemory(bytes.data(), bytes.size(), "clip.mov")) << input.error();
    EXPECT_EQ(input.formatName(), "mov,mp4,m4a,3gp,3g2,mj2");
    EXPECT_EQ(input.sourceSize(), static_cast<int64_t>(bytes.size()));
    int frames = 0;
    bool constant = false;
    double duration = 0, frameDuration = 0;
    ASSERT_TRUE(Ky3QTTools::inspectMovie(input, frames, constant, duration, frameDuration));
    EXPECT_EQ(frames, 6);
    EXPECT_TRUE(constant);
    EXPECT_DOUBLE_EQ(frameDuration, 20 / 600.0);

    Ky3AVVideoDecoder decoder;
    ASSERT_TRUE(decoder.open(input, input.videoStream()));
    Ky3AVCanvasConverter converter;
    // Frame n starts at 20 n for n < 5; 120 falls in frame 4 (80 to 120) no
    // more: frame 5 starts there.
    const struct {
        // Besides the frame edges, 5000 lies past the end at 160 and must give the last frame, and
        // 30 comes after it so that the decoder has to go backwards, to frame 1 (20 to 40).
        int64_t time;
        int frame;
    } times[] = {{0, 0}, {79, 3}, {80, 4}, {119, 4}, {120, 5}, {5000, 5}, {30, 1}};
    for (const auto& t : times) {
        AVFrame* frame = decoder.frameAt(t.time);
        ASSERT_NE(frame, nullptr) << t.time;
        std::unique_ptr<PexaCanvas> canvas = converter.newCanvas(*frame);
        ASSERT_TRUE(canvas);
        EXPECT_EQ(firstPixel(*canvas), frameColour(t.frame)) << t.time;
    }
    // Decoding on from the last position reaches the end.
    int rest = 0;
    // The last request left the decoder at frame 1, so frames 2 to 5 remain. The check after the
    // loop asks once more: the end must go on answering null.
    while (decoder.nextFrame() != nullptr)
        ++rest;
    EXPECT_LE(rest, 5);
    EXPECT_EQ(decoder.nextFrame(), nullptr);
}

TEST_F(AVInputTest, PathsAreNeverInterpretedAndNestedResourcesNeverOpened)
{
    const std::filesystem::path target = movie("target.mov");
    // File names FFmpeg would read as a protocol or an image sequence.
    for (const char* name : {"http:clip.png", "concat:clip.png", "clip%03d.png"}) {
        // Each image has a single colour, so the first pixel is enough to show that the file of
        // exactly this name was read.
        ASSERT_TRUE(fixtures::writeImage(folder.path / name, "png", 4, 4, 0xFF112233));
        std::unique_ptr<PexaCanvas> canvas = Ky3QTTools::readCanvas(folder.path / name);
        ASSERT_TRUE(canvas) << name;
        EXPECT_EQ(firstPixel(*canvas), 0xFF112233u) << name;
    }
    // Lists and playlists naming the movie beside them are refused whole.
    writeText(folder.path / "list.ffconcat", "ffconcat version 1.0\nfile 'target.mov'\n");
    writeText(folder.path / "list.m3u8", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\ntarget.mov\n#EXT-X-ENDLIST\n");
    writeText(folder.path / "session.sdp", "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\n"
                                           "m=video 5004 RTP/AVP 96\na=rtpmap:96 H264/90000\n");
    for (const char* name : {"list.ffconcat", "list.m3u8", "session.sdp"}) {
        int width = 0, height = 0, frames = 0;
        double duration = 0, frameDuration = 0, size = 0;
        EXPECT_FALSE(Ky3QTTools::inspectMovieFile(folder.path / name, width, height, frames, duration, frameDuration,
                                                  size))
            << name;
        EXPECT_EQ(frames, 0) << name;
    }
    // The movie named by the lists has to be there, or their refusal could be due to a missing
    // file.
    EXPECT_TRUE(std::filesystem::exists(target));
}

TEST_F(AVInputTest, FifosAndEmptyBlocksAreRefusedWithoutBlocking)
{
    const std::filesystem::path fifo = folder.path / "pipe.mov";
    // Opening a pipe for reading normally waits for a writer, and there is none here: a reader
    // that did so would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Ky3AVInput input;
    EXPECT_FALSE(input.openFile(fifo));
    EXPECT_FALSE(input.error().empty());
    EXPECT_FALSE(input.openMemory(nullptr, 0, "nothing.mov"));
    // A null block is refused whatever size comes with it, 0 above and 10 here.
    EXPECT_FALSE(input.openMemory(nullptr, 10, "nothing.mov"));
    // After the refused opens the reader still has to answer as a closed one, without a stream to
    // hand out.
    EXPECT_FALSE(input.isOpen());
    EXPECT_EQ(input.videoStream(), nullptr);
    EXPECT_FALSE(input.findStreamInfo());
}

TEST(AVCanvasConverter, APictureNoCanvasCanHoldGivesNull)
{
    // A frame declaring 60000 x 60000 pixels: the canvas refuses the size
    // before any pixel is read.
    Ky3AVFramePtr frame(av_frame_alloc());
    // Only format and size are set and no pixel buffer is attached, so a converter that read
    // pixels before checking the size would read through null. At four bytes a pixel the picture
    // would need 14,400,000,000 bytes, more than 32 bits can count.
    frame->format = AV_PIX_FMT_RGBA;
    frame->width = 60000;
    frame->height = 60000;
    Ky3AVCanvasConverter converter;
    EXPECT_FALSE(converter.newCanvas(*frame));
}

} // namespace
