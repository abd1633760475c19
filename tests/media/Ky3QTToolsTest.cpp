// Image reading, movie inspection, track types, codecs by name and the
// import-type lists, on files the tests make with FFmpeg.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>

#include "Ky3PureAbstractMedia.h"
#include "Ky3QTTools.h"
#include "Ky3Utility.h"
#include "MediaFixtures.h"
#include "PexaCanvas.h"
#include "TestFiles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

using fixtures::frameColour;

// Whole file as unsigned bytes, so that a test can cut, patch or join them. Each char converts
// modulo 256, so a byte such as 0x89, negative where char is signed, keeps its value.
std::vector<unsigned char> readBytes(const std::filesystem::path& path)
{
    const std::string text = readText(path);
    return std::vector<unsigned char>(text.begin(), text.end());
}

// The pixel word at x, y of a canvas (locked here).
uint32_t pixelAt(PexaCanvas& canvas, int x, int y)
{
    // The lock has to surround the read of the pixels. Rows are row_pixels words apart, not width:
    // on a canvas 13 wide with rows of 16 words, pixel (0, 1) is word 16, and a step of width
    // would read word 13, in the padding of row 0.
    canvas.lock(1);
    const uint32_t word = canvas.pixels[y * canvas.row_pixels + x];
    canvas.unlock();
    return word;
}

// True when every channel of the two words differs by at most tolerance.
bool near(uint32_t a, uint32_t b, int tolerance)
{
    // Takes the four 8-bit channels in turn, alpha included. The int casts come before the
    // subtraction because an unsigned difference would wrap: 0x80 against 0x83 has to give 3, not
    // a huge number. With tolerance 3, 0xFF3080C0 and 0xFF3283C0 are near (differences 0, 3, 2,
    // 0).
    for (int shift = 0; shift < 32; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// The array reference of length 5 accepts just four characters and their terminator, so a code of
// another length does not compile. The first character lands in the highest byte: "vide" gives
// 0x76696465. The uint8_t casts keep a negative char from setting the bits above its own byte.
constexpr uint32_t fourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8 |
           uint32_t(uint8_t(code[3]));
}

// A varied picture with alpha: every channel depends on the position.
uint32_t patterned(int x, int y)
{
    // Pixel (1, 1) is 0xEC3208C8: alpha 255 - 19 = 236, then 50, 8 and 200. The channels stay
    // apart only while x * 19 and y * 50 stay within 255, that is up to x = 13 and y = 5; the 13 x
    // 5 picture that is compared word for word keeps to that.
    return uint32_t(255 - x * 19) << 24 | uint32_t(y * 50) << 16 | uint32_t(x * 7 + y) << 8 | 200u;
}

// GoogleTest builds a new fixture object for each test, so every test constructs its own folder,
// and the paths from file() and movie() lie inside it.
class MediaTest : public ::testing::Test {
protected:
    std::filesystem::path file(const std::string& name) const { return folder.path / name; }

    // Writes the movie and returns its path. The check is an EXPECT because an ASSERT returns
    // without a value and so cannot stand in a function that returns one; a failed write is
    // reported with the name and the caller goes on.
    std::filesystem::path movie(const std::string& name, const fixtures::MovieSpec& spec = {})
    {
        const std::filesystem::path path = file(name);
        EXPECT_TRUE(fixtures::writeMovie(path, spec)) << name;
        return path;
    }

    TempFolder folder{"vexalo-media"};
};

// --- Images -------------------------------------------------------------------

TEST_F(MediaTest, PngWithAlphaIsReadWordForWordIntoPaddedRows)
{
    // A width of 13 leaves 3 words of padding in a row of 16. A reader that copied the picture as
    // one block would shift each row after the first, and the position-dependent pattern would
    // show it.
    const auto path = file("alpha.png");
    ASSERT_TRUE(fixtures::writeImage(path, "png", 13, 5, patterned));

    int width = 0, height = 0;
    ASSERT_TRUE(Ky3QTTools::readImageInfo(path, width, height));
    EXPECT_EQ(width, 13);
    EXPECT_EQ(height, 5);

    std::unique_ptr<PexaCanvas> canvas = Ky3QTTools::readCanvas(path);
    ASSERT_TRUE(canvas);
    ASSERT_EQ(canvas->width, 13);
    ASSERT_EQ(canvas->height, 5);
    EXPECT_EQ(canvas->row_pixels, 16);
    EXPECT_TRUE(canvas->is_argb());
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(pixelAt(*canvas, x, y), patterned(x, y)) << x << "," << y;

    Ky3AVFramePtr image = Ky3QTTools::readImage(path, width, height);
    ASSERT_TRUE(image);
    EXPECT_EQ(width, 13);
    EXPECT_EQ(height, 5);
    EXPECT_EQ(image->format, AV_PIX_FMT_RGB32);
    // linesize counts bytes, so the row offset is added to the byte pointer before the cast to
    // words. The other way round it would step four times too far.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 13; ++x)
            ASSERT_EQ(reinterpret_cast<const uint32_t*>(image->data[0] + y * image->linesize[0])[x], patterned(x, y));
}

TEST_F(MediaTest, JpegAndOpaquePngComeOutOpaque)
{
    const uint32_t colour = 0xFF3080C0;
    const struct {
        const char* name;
        const char* encoder;
        // JPEG is lossy, so its channels may be off by up to 3. PNG has to give back the exact
        // colour, also from the file without an extension, where only the content tells the
        // format.
        int tolerance;
    } cases[] = {{"plain.jpg", "mjpeg", 3}, {"plain.png", "png", 0}, {"no-extension", "png", 0}};
    for (const auto& c : cases) {
        const auto path = file(c.name);
        ASSERT_TRUE(fixtures::writeImage(path, c.encoder, 24, 16, [colour](int, int) { return colour; }, false));
        std::unique_ptr<PexaCanvas> canvas = Ky3QTTools::readCanvas(path);
        ASSERT_TRUE(canvas) << c.name;
        EXPECT_EQ(canvas->width, 24);
        EXPECT_EQ(canvas->height, 16);
        for (auto [x, y] : {std::pair{0, 0}, {23, 15}, {11, 7}}) {
            const uint32_t word = pixelAt(*canvas, x, y);
            // Alpha is checked on its own because near() with tolerance 3 would also pass an alpha
            // of 252.
            EXPECT_EQ(word >> 24, 0xFFu) << c.name;
            EXPECT_TRUE(near(word, colour, c.tolerance)) << c.name << std::hex << " " << word;
        }
    }
}

// A PNG whose header declares width x height (its CRC made right again).
std::vector<unsigned char> pngDeclaring(std::vector<unsigned char> png, uint32_t width, uint32_t height)
{
    // Width and height are big-endian words at offsets 16 and 20: 16000 is written as 00 00 3E 80.
    // The vector comes by value, so the caller's bytes stay as they were; it must reach at least
    // to offset 32, where the CRC ends.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<unsigned char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<unsigned char>(height >> (24 - 8 * i));
    }
    // The CRC covers the chunk type and its 13 data bytes, 17 bytes from offset 12, and is stored
    // at 29. It has to be computed after the new sizes are in place; with the old one the file
    // could be turned down as damaged, and its size would not be what is tested.
    const uLong crc = crc32(0, png.data() + 12, 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
    return png;
}

// Checks that the three readers agree on each bad file. Knowing the size is not enough:
// readImageInfo has to refuse files whose header is intact but whose picture cannot be decoded.
TEST_F(MediaTest, UnreadableImagesGiveFalseOrNullWithZeroSizes)
{
    const auto good = file("good.png");
    ASSERT_TRUE(fixtures::writeImage(good, "png", 16, 16, patterned));
    const std::vector<unsigned char> png = readBytes(good);

    writeBytes(file("empty.png"), {});
    // 40 bytes hold the 8-byte signature, the 25-byte header chunk and 7 bytes of the next chunk.
    // The size can be read, the picture data is missing.
    writeBytes(file("truncated.png"), std::vector<unsigned char>(png.begin(), png.begin() + 40));
    std::vector<unsigned char> corrupt = png;
    // Bytes 0 to 40 stay: signature, header chunk, and the length and type of the next chunk. All
    // after that is overwritten by a fixed pattern, so the damage is the same in each run.
    for (std::size_t i = 41; i < corrupt.size(); ++i)
        corrupt[i] = static_cast<unsigned char>(i * 7);
    writeBytes(file("corrupt.png"), corrupt);
    writeText(file("text.png"), "this is not a picture\n");
    // 16000 x 16000: within FFmpeg's own size check, beyond the decoders' limit.
    writeBytes(file("huge.png"), pngDeclaring(png, 16000, 16000));
    // The largest value of a 32-bit int in both directions: the pixel count is far beyond 32 bits,
    // so size arithmetic has to be checked before memory is asked for.
    writeBytes(file("absurd.png"), pngDeclaring(png, 0x7FFFFFFF, 0x7FFFFFFF));
    // A good movie and a directory with an image's name have to be refused as well, though nothing
    // in them is damaged.
    movie("movie.mov");
    std::filesystem::create_directory(file("folder.png"));

    for (const char* name : {"missing.png", "empty.png", "truncated.png", "corrupt.png", "text.png", "huge.png",
                             "absurd.png", "movie.mov", "folder.png"}) {
        SCOPED_TRACE(name);
        const auto path = file(name);
        // Starting from 7 proves that the failing call itself writes the zeros. The sizes are set
        // to 7 again before readImage, since the first call has already cleared them.
        int width = 7, height = 7;
        EXPECT_FALSE(Ky3QTTools::readImageInfo(path, width, height));
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
        width = height = 7;
        EXPECT_FALSE(Ky3QTTools::readImage(path, width, height));
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
        EXPECT_FALSE(Ky3QTTools::readCanvas(path));
    }
}

// --- Movies -------------------------------------------------------------------

struct Inspection {
    // The start values are ones a finished inspection does not give, so a field that was left
    // unwritten fails the comparison with 0 or with the expected value.
    int width = -1, height = -1, frameCount = -1;
    double duration = -1, frameDuration = -1, fileSize = -1, fps = -1;
    std::string codec = "unset";
    bool result = false;
};

// time is a fraction of the movie's length, not seconds: 0.5 means the middle. A null preview asks
// for the numbers only.
Inspection inspect(const std::filesystem::path& path, PexaCanvas* preview = nullptr, double time = 0.0)
{
    Inspection i;
    i.result = Ky3QTTools::inspectMovieFile(path, i.width, i.height, i.frameCount, i.duration, i.frameDuration,
                                            i.fileSize, &i.fps, &i.codec, preview, time);
    return i;
}

// A failed inspection: false, every number 0, the codec name as given.
void expectNothing(const Inspection& i, const std::string& codec)
{
    // A codec of "unset" would mean that the name was not written, so the expected name is given
    // even when it is empty.
    EXPECT_FALSE(i.result);
    EXPECT_EQ(i.width, 0);
    EXPECT_EQ(i.height, 0);
    EXPECT_EQ(i.frameCount, 0);
    EXPECT_EQ(i.duration, 0.0);
    EXPECT_EQ(i.frameDuration, 0.0);
    EXPECT_EQ(i.fileSize, 0.0);
    EXPECT_EQ(i.fps, 0.0);
    EXPECT_EQ(i.codec, codec);
}

TEST_F(MediaTest, MovieFrameStatisticsComeFromTheSampleDurations)
{
    const struct {
        const char* name;
        std::vector<int> durations;  // 1/600 s
        // Up to three different durations give the most frequent one: {10, 20, 30, 20, 10, 20}
        // holds 20 three times, so 20. Four different ones count as not constant and give 0, and a
        // tie between 20 and 30 gives 20.
        int frameDuration;           // expected, 1/600 s; 0: not constant
    } cases[] = {
        {"constant", std::vector<int>(10, 20), 20},
        {"two alternating, tie", {20, 30, 20, 30, 20, 30}, 20},
        {"two, longer more frequent", {30, 20, 30, 30, 20, 30}, 30},
        {"three distinct", {10, 20, 30, 20, 10, 20}, 20},
        {"four distinct", {10, 20, 30, 40, 10, 20}, 0},
        {"one frame", {50}, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::MovieSpec spec;
        spec.durations = c.durations;
        spec.width = 40;
        spec.height = 30;
        const auto path = movie("stats.mov", spec);
        int total = 0;
        for (int d : c.durations)
            total += d;

        const Inspection i = inspect(path);
        ASSERT_TRUE(i.result);
        EXPECT_EQ(i.width, 40);
        EXPECT_EQ(i.height, 30);
        EXPECT_EQ(i.frameCount, static_cast<int>(c.durations.size()));
        // The duration is the sum of the samples even where no constant frame duration is found:
        // "four distinct" adds up to 130 / 600 = 0.217 s. The tolerance leaves room for rounding
        // to milliseconds.
        EXPECT_NEAR(i.duration, total / 600.0, 1e-3);
        EXPECT_DOUBLE_EQ(i.frameDuration, c.frameDuration / 600.0);
        // The rate is the inverse of the frame duration, 600 / 20 = 30 fps, and 0 where that
        // duration is 0, so that nothing is divided by zero.
        EXPECT_DOUBLE_EQ(i.fps, c.frameDuration ? 600.0 / c.frameDuration : 0.0);
        EXPECT_EQ(i.codec, "QuickTime Animation (RLE) video");
        EXPECT_EQ(i.fileSize, static_cast<double>(std::filesystem::file_size(path)));
    }
}

TEST_F(MediaTest, MovieInspectionReadsOtherCodecsAndContainers)
{
    fixtures::MovieSpec png;
    png.encoder = "png";
    png.durations = std::vector<int>(4, 25);
    Inspection i = inspect(movie("png.mov", png));
    ASSERT_TRUE(i.result);
    EXPECT_EQ(i.codec, "PNG (Portable Network Graphics) image");
    EXPECT_EQ(i.frameCount, 4);
    // Samples of 25 / 600 s make 600 / 25 = 24 frames per second.
    EXPECT_DOUBLE_EQ(i.fps, 24.0);

    // Matroska has no index of every sample: its packets are counted.
    fixtures::MovieSpec mkv;
    mkv.container = "matroska";
    // 30 / 600 s is exactly 50 ms. FFmpeg writes Matroska timestamps in milliseconds, so a
    // duration such as 20 / 600 s (33.3 ms) would be rounded unevenly and the rate could not be
    // compared exactly.
    mkv.durations = {30, 30, 30, 30, 30};
    i = inspect(movie("clip.mkv", mkv));
    ASSERT_TRUE(i.result);
    EXPECT_EQ(i.frameCount, 5);
    EXPECT_DOUBLE_EQ(i.fps, 20.0);
    EXPECT_NEAR(i.duration, 0.25, 1e-3);
}

TEST_F(MediaTest, PreviewShowsTheFrameAtTheTimeFittedAndCentred)
{
    fixtures::MovieSpec spec;
    spec.durations = std::vector<int>(9, 20);  // 9 frames, 0.3 s
    const auto path = movie("preview.mov", spec);

    // The frame shown is the one that covers time * 9, counted from 0: 0.5 gives 4.5, so frame 4,
    // and 0.99 gives 8.91, so frame 8. 1.0 would give 9, one past the end, and is held at 8.
    // Finite times outside 0 to 1 go to the nearer end, but NaN and infinity both give the first
    // frame.
    const struct {
        double time;
        int frame;
    } cases[] = {
        {0.5, 4},
        {0.0, 0},
        {1.0, 8},
        {0.99, 8},
        {-1.0, 0},
        {2.0, 8},
        {std::numeric_limits<double>::quiet_NaN(), 0},
        {std::numeric_limits<double>::infinity(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        PexaCanvas preview;
        preview.create(16, 16, nullptr, 1);
        const Inspection i = inspect(path, &preview, c.time);
        ASSERT_TRUE(i.result);
        EXPECT_EQ(i.width, 32);
        EXPECT_EQ(i.height, 24);
        EXPECT_TRUE(preview.is_argb());
        // 32 x 24 fits 16 x 12, two transparent rows above and below.
        for (int y = 0; y < 16; ++y) {
            // Scaling by 16 / 32 gives 12 rows, and (16 - 12) / 2 = 2 rows stay free on each side.
            // Columns 0 and 15 are sampled because the picture has to reach both side edges. Exact
            // comparison works because each frame has a single colour and the movie's codec is
            // lossless.
            const uint32_t expected = y >= 2 && y < 14 ? frameColour(c.frame) : 0u;
            for (int x : {0, 7, 15})
                ASSERT_EQ(pixelAt(preview, x, y), expected) << "row " << y << " column " << x;
        }
    }
}

TEST_F(MediaTest, UnreadableMoviesGiveFalseAndZeros)
{
    const auto good = movie("good.mov");
    const std::vector<unsigned char> bytes = readBytes(good);
    writeBytes(file("empty.mov"), {});
    writeBytes(file("truncated.mov"), std::vector<unsigned char>(bytes.begin(), bytes.begin() + bytes.size() / 2));
    std::vector<unsigned char> corrupt(4096);
    // The pattern is fixed, so each run sees the same bytes. i * 31 alone would repeat every 256
    // bytes; the added i >> 3 shifts each repetition.
    for (std::size_t i = 0; i < corrupt.size(); ++i)
        corrupt[i] = static_cast<unsigned char>(i * 31 + (i >> 3));
    writeBytes(file("corrupt.mov"), corrupt);
    writeText(file("text.mov"), "QuickTime? no.\n");
    fixtures::MovieSpec soundOnly;
    soundOnly.video = false;
    soundOnly.sound = true;
    movie("sound.mov", soundOnly);
    fixtures::MovieSpec noSamples;
    noSamples.durations.clear();
    movie("nosamples.mov", noSamples);  // FFmpeg drops the empty video track
    // Pictures one after another without any timing.
    std::vector<unsigned char> mjpeg;
    // Each JPEG is written to the same file and read back before the next round overwrites it; the
    // bytes are joined into one stream of three pictures.
    for (int n = 0; n < 3; ++n) {
        ASSERT_TRUE(fixtures::writeImage(file("frame.jpg"), "mjpeg", 16, 16, frameColour(n)));
        const auto frame = readBytes(file("frame.jpg"));
        mjpeg.insert(mjpeg.end(), frame.begin(), frame.end());
    }
    writeBytes(file("untimed.mjpeg"), mjpeg);
    std::filesystem::create_directory(file("folder.mov"));

    const struct {
        const char* name;
        // Two kinds of failure are told apart: the name is empty when the file cannot be opened as
        // a movie at all, and "UNKNOWN" when it opens but offers no video that can be measured.
        const char* codec;
    } cases[] = {
        {"missing.mov", ""}, {"empty.mov", ""},   {"truncated.mov", ""},     {"corrupt.mov", ""},
        {"text.mov", ""},    {"folder.mov", ""},  {"sound.mov", "UNKNOWN"}, {"nosamples.mov", "UNKNOWN"},
        {"untimed.mjpeg", "UNKNOWN"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PexaCanvas preview;
        preview.create(8, 8, nullptr, 1);
        // Filling with red first shows that a failed inspection clears the preview to transparent.
        // Without it, a canvas that already held zeros would pass untouched.
        PexaFARGBColor red{1, 0, 0, 1};
        preview.fill(red);
        expectNothing(inspect(file(c.name), &preview, 0.5), c.codec);
        EXPECT_EQ(pixelAt(preview, 3, 3), 0u);
    }
}

TEST_F(MediaTest, TrackTypesNameEveryStreamOfTheMovie)
{
    fixtures::MovieSpec withSound;
    withSound.sound = true;
    fixtures::MovieSpec withTimecode;
    withTimecode.timecode = true;
    fixtures::MovieSpec soundOnly;
    soundOnly.video = false;
    soundOnly.sound = true;
    const struct {
        const char* name;
        fixtures::MovieSpec spec;
        // The types are compared in order, the video track first, then sound or timecode.
        std::vector<uint32_t> types;
    } cases[] = {
        {"plain.mov", {}, {fourCC("vide")}},
        {"sound.mov", withSound, {fourCC("vide"), fourCC("soun")}},
        {"timecode.mov", withTimecode, {fourCC("vide"), fourCC("tmcd")}},
        {"soundonly.mov", soundOnly, {fourCC("soun")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The stale values have to be replaced, not added to: a plain movie must give one entry,
        // not four.
        std::vector<uint32_t> types = {1, 2, 3};
        ASSERT_TRUE(Ky3QTTools::findMovieInfoByPath(movie(c.name, c.spec), types));
        EXPECT_EQ(types, c.types);
        // Extra tracks do not disturb the inspection of the video.
        if (c.spec.video) {
            // movie() above has already written this file. Only video frames count, so the number
            // stays 10 with a sound or timecode track beside them.
            EXPECT_EQ(inspect(file(c.name)).frameCount, 10);
        }
    }
    // On failure the list is emptied too, so a caller cannot take an earlier movie's types for
    // this one's.
    std::vector<uint32_t> types = {1};
    writeText(file("text.mov"), "no movie");
    EXPECT_FALSE(Ky3QTTools::findMovieInfoByPath(file("text.mov"), types));
    EXPECT_TRUE(types.empty());
}

// --- Folders of images -----------------------------------------------------------------

Inspection inspectFolder(const std::filesystem::path& path, PexaCanvas* preview = nullptr)
{
    // The time is fixed at 0.5, yet with a preview the first readable image is expected, not the
    // middle one.
    Inspection i;
    i.result = Ky3QTTools::inspectFolderMovie(path, i.width, i.height, i.frameCount, i.duration, i.frameDuration,
                                              i.fileSize, &i.fps, &i.codec, preview, 0.5);
    return i;
}

// The count goes by name and kind of entry: notes.txt has no image extension, and sub.png has one
// but is a directory. Ten images at 0.2 s each give 2.0 s. Size and file size stay 0 because they
// would need an image to be decoded.
TEST_F(MediaTest, FolderWithoutPreviewCountsItsImagesAndReadsNone)
{
    for (int n = 0; n < 10; ++n)
        ASSERT_TRUE(fixtures::writeImage(file("frame" + std::to_string(n) + ".png"), "png", 8, 6, frameColour(n)));
    writeText(file("notes.txt"), "not a frame");
    std::filesystem::create_directory(file("sub.png"));

    const Inspection i = inspectFolder(folder.path);
    ASSERT_TRUE(i.result);
    EXPECT_EQ(i.frameCount, 10);
    EXPECT_DOUBLE_EQ(i.duration, 2.0);
    EXPECT_DOUBLE_EQ(i.frameDuration, 0.2);
    EXPECT_DOUBLE_EQ(i.fps, 5.0);
    EXPECT_EQ(i.codec, "Image List");
    EXPECT_EQ(i.width, 0);
    EXPECT_EQ(i.height, 0);
    EXPECT_EQ(i.fileSize, 0.0);
}

TEST_F(MediaTest, FolderPreviewShowsTheFirstReadableImageInNameOrder)
{
    const uint32_t first = 0xFF2040A0, second = 0xFFA04020;
    // Two distinct colours tell which file the preview came from: a1.png holds the first, a2.png
    // the second.
    const struct {
        const char* name;
        int width, height;
        std::size_t frames;
        int previewTop, previewBottom;  // rows of the image in a 32 x 32 preview
    } cases[] = {
        // Reduced into 640 x 480; drawn 32 x 24 at row 4.
        {"large", 800, 600, 3, 4, 28},
        // Kept as it is; drawn 32 x 16 at row 8.
        {"small", 100, 50, 3, 8, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path movieFolder = file(c.name);
        std::filesystem::create_directory(movieFolder);
        // Written first, sorted after "a1".
        ASSERT_TRUE(fixtures::writeImage(movieFolder / "a2.png", "png", 20, 20, second));
        ASSERT_TRUE(fixtures::writeImage(movieFolder / "a1.png", "png", c.width, c.height, first));
        // Sorted first but unreadable, so the preview has to pass over it to a1.png. It is still
        // counted, which makes the expected 3 frames.
        writeText(movieFolder / "a0.png", "an image that does not read");

        PexaCanvas preview;
        preview.create(32, 32, nullptr, 1);
        const Inspection i = inspectFolder(movieFolder, &preview);
        ASSERT_TRUE(i.result);
        EXPECT_EQ(i.frameCount, 3);
        // Expected size of these two cases: 800 x 600 shrinks by 0.8 to 640 x 480, and 100 x 50 is
        // not enlarged. The expression is no general fitting rule, since it takes 480 as the
        // height for anything wider than 640.
        const int width = std::min(c.width, 640), height = c.width > 640 ? 480 : c.height;
        EXPECT_EQ(i.width, width);
        EXPECT_EQ(i.height, height);
        // The file size is reckoned from the decoded pictures, 4 bytes a pixel for every frame,
        // and not from the files on disk: 640 * 4 * 480 * 3 = 3686400 bytes, and 60000 for the
        // small one.
        EXPECT_EQ(i.fileSize, double(width) * 4 * height * 3);
        EXPECT_TRUE(preview.is_argb());
        for (int y = 0; y < 32; ++y) {
            const uint32_t expected = y >= c.previewTop && y < c.previewBottom ? first : 0u;
            for (int x : {0, 16, 31})
                ASSERT_EQ(pixelAt(preview, x, y), expected) << "row " << y << " column " << x;
        }
    }
}

TEST_F(MediaTest, UnreadableFolderGivesFalseAndZeros)
{
    PexaCanvas preview;
    preview.create(4, 4, nullptr, 1);
    // A folder that does not exist fails like a movie that does not open: zeros, an empty codec
    // name and a transparent preview.
    expectNothing(inspectFolder(file("missing"), &preview), "");
    EXPECT_EQ(pixelAt(preview, 1, 1), 0u);
}

TEST_F(MediaTest, FilesWithoutAKnownExtensionAreToldByTheirContent)
{
    ASSERT_TRUE(fixtures::writeImage(file("picture"), "png", 4, 4, 0xFF00FF00));
    ASSERT_TRUE(fixtures::writeImage(file("photo.data"), "mjpeg", 8, 8, 0xFF00FF00));
    movie("clip");
    fixtures::MovieSpec mkv;
    mkv.container = "matroska";
    movie("clip.video", mkv);
    writeText(file("notes"), "plain text");
    // Telling files by content needs init() first; the checks after cleanup() show the same
    // picture turning unknown without it.
    Ky3QTTools::init();
    EXPECT_EQ(Ky3Utility::findFileType(file("picture")), ky3_MediaImage);
    EXPECT_EQ(Ky3Utility::findFileType(file("photo.data")), ky3_MediaImage);
    EXPECT_EQ(Ky3Utility::findFileType(file("clip")), ky3_MediaMovie);
    EXPECT_EQ(Ky3Utility::findFileType(file("clip.video")), ky3_MediaMovie);
    EXPECT_EQ(Ky3Utility::findFileType(file("notes")), ky3_MediaUnknown);
    // After cleanup only names tell.
    Ky3QTTools::cleanup();
    EXPECT_EQ(Ky3Utility::findFileType(file("picture")), ky3_MediaUnknown);
    // init() has to work again after cleanup(), and it leaves the content check on for what
    // follows in the same process.
    Ky3QTTools::init();
    EXPECT_EQ(Ky3Utility::findFileType(file("picture")), ky3_MediaImage);
}

// --- Codecs and import types ------------------------------------------------------

TEST(QTToolsCodecs, NamesGiveTheirEncoderAndAnythingElseAnimation)
{
    // libx264 is an optional part of an FFmpeg build, so the expected encoder depends on the
    // library at hand; without it "H.264" falls back like an unknown name.
    const bool haveX264 = avcodec_find_encoder_by_name("libx264") != nullptr;
    const struct {
        const char* name;
        // Both menu names and FFmpeg's own encoder names are taken. "Photo-JPEG" lacks the spaces
        // and so matches nothing, and "aac" and "pcm_s16le" are real encoders but for sound, so
        // they too end at qtrle.
        const char* encoder;
    } cases[] = {
        {"Animation", "qtrle"}, {"Photo - JPEG", "mjpeg"}, {"PNG", "png"},   {"None", "rawvideo"},
        {"H.264", haveX264 ? "libx264" : "qtrle"},     {"png", "png"},     {"mjpeg", "mjpeg"},
        {"qtrle", "qtrle"},     {"animation", "qtrle"},   {"Photo-JPEG", "qtrle"}, {"nonsense", "qtrle"},
        {"", "qtrle"},          {"aac", "qtrle"},         {"pcm_s16le", "qtrle"},
    };
    for (const auto& c : cases) {
        const AVCodec* codec = Ky3QTTools::codecNameToType(c.name);
        // The lookup must give an encoder for any name, even an empty one; the ASSERT stops the
        // test before codec->name would be read through a null pointer.
        ASSERT_NE(codec, nullptr) << c.name;
        EXPECT_STREQ(codec->name, c.encoder) << c.name;
    }
}

TEST(QTToolsCodecs, EncoderListHoldsTheUsableMovieEncoders)
{
    const std::vector<std::string> names = Ky3QTTools::movieEncoderNames();
    for (const char* expected : {"qtrle", "png", "mjpeg", "rawvideo"})
        EXPECT_NE(std::find(names.begin(), names.end(), expected), names.end()) << expected;
    for (const std::string& name : names) {
        const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
        ASSERT_NE(codec, nullptr) << name;
        EXPECT_EQ(codec->type, AVMEDIA_TYPE_VIDEO) << name;
        // Encoders that need a hardware device must stay out of the list, since being built in
        // does not mean that the device is there.
        EXPECT_EQ(codec->capabilities & AV_CODEC_CAP_HARDWARE, 0) << name;
        // Every listed name finds its own encoder.
        EXPECT_EQ(Ky3QTTools::codecNameToType(name), codec) << name;
        // Its long name finds the first listed encoder of that long name.
        for (const std::string& other : names) {
            // Several encoders can share a long name, and then the earliest in the list wins. The
            // search ends at name itself at the latest, and all entries before it passed the null
            // check in earlier rounds, so first can be read here.
            const AVCodec* first = avcodec_find_encoder_by_name(other.c_str());
            if (std::string(first->long_name) == codec->long_name) {
                EXPECT_EQ(Ky3QTTools::codecNameToType(codec->long_name), first) << codec->long_name;
                break;
            }
        }
    }
    EXPECT_STREQ(Ky3QTTools::codecNameToType("QuickTime Animation (RLE) video")->name, "qtrle");
    EXPECT_STREQ(Ky3QTTools::codecNameToType("MJPEG (Motion JPEG)")->name, "mjpeg");
}

TEST(QTToolsInit, ImportTypesAndDevicesAfterInit)
{
    // Calls init() itself, so the lists are filled when this test runs alone, and must bear a call
    // after an earlier test's init().
    Ky3QTTools::init();
    const Ky3QTTools& tools = *Ky3QTTools::getMain();
    // Compares whole names: "mov,mp4,m4a,3gp,3g2,mj2" is the single name of one FFmpeg demuxer, so
    // searching for "mov" would find nothing.
    const auto holds = [](const std::vector<std::string>& list, const char* name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    for (const char* image : {"png_pipe", "jpeg_pipe", "tiff_pipe", "webp_pipe", "psd_pipe", "gif"})
        EXPECT_TRUE(holds(tools.imageImportTypes(), image)) << image;
    for (const char* movie : {"mov,mp4,m4a,3gp,3g2,mj2", "avi", "matroska,webm", "mpegts"})
        EXPECT_TRUE(holds(tools.movieImportTypes(), movie)) << movie;
    // Sound, subtitle, playlist and joining formats are neither pictures nor movies to import, so
    // both lists must leave them out.
    for (const char* neither : {"mp3", "wav", "srt", "hls", "concat"}) {
        EXPECT_FALSE(holds(tools.imageImportTypes(), neither)) << neither;
        EXPECT_FALSE(holds(tools.movieImportTypes(), neither)) << neither;
    }
    // No format may stand in both lists, or a file could count as image and movie at once.
    for (const std::string& name : tools.imageImportTypes())
        EXPECT_FALSE(holds(tools.movieImportTypes(), name.c_str())) << name;
    // The capture devices are registered.
    EXPECT_NE(av_find_input_format("lavfi"), nullptr);
    // Expects that no setScreenshotPath() call came before; in the order of declaration the test
    // that makes one runs later.
    EXPECT_EQ(Ky3QTTools::screenshotPath(), Ky3QTTools::defaultScreenshotPath());
}

TEST(QTToolsSettings, ScreenshotFolderIsTheXdgDesktopElseDesktopInHome)
{
    // Declared before the two variables, so it is destroyed after them and the folder outlives the
    // settings that point into it.
    TempFolder home("vexalo-home");
    ScopedEnvironment homeVariable("HOME", home.path.string());
    ScopedEnvironment config("XDG_CONFIG_HOME", (home.path / "config").string());
    // With no user-dirs.dirs the answer is Desktop under HOME, though this test creates no such
    // folder.
    EXPECT_EQ(Ky3QTTools::defaultScreenshotPath(), (home.path / "Desktop").string());

    // $HOME inside the quoted value has to be replaced by the variable's current value. The file
    // appears after the first call, so the second call only gives the new folder if the path is
    // worked out afresh each time.
    writeText(home.path / "config" / "user-dirs.dirs", "# written by xdg-user-dirs-update\n"
                                                       "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    std::filesystem::create_directory(home.path / "Schreibtisch");
    EXPECT_EQ(Ky3QTTools::defaultScreenshotPath(), (home.path / "Schreibtisch").string());

    Ky3QTTools::setScreenshotPath("/tmp/shots");
    EXPECT_EQ(Ky3QTTools::screenshotPath(), "/tmp/shots");
    // The same 640 x 480 limit shapes the "large" case of the folder preview test, so a new
    // default changes the sizes expected there.
    EXPECT_EQ(Ky3QTTools::movieFolderMaxWidth.load(), 640);
    EXPECT_EQ(Ky3QTTools::movieFolderMaxHeight.load(), 480);
    EXPECT_FALSE(Ky3QTTools::alwaysIgnoreSoundChannel.load());
    EXPECT_FALSE(Ky3QTTools::qtsmoothSound.load());
}

} // namespace
