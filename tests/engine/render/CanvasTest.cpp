/*
 * Exercises a pixel canvas from allocation with padded rows and frames through locking, drawing
 * and blending to its stored record, image import and PNG export. Pixels are reached between lock
 * and unlock, and an unlock tells the attached realisations that the picture changed, so the pixel
 * helpers lock around a single word. Expected words come from two packing functions, one per
 * channel order, and flag 4 picks the order. Later cases compare paired runs or push coordinates
 * to the 32-bit limits, and the closing ones check the scopes that guard a canvas while it is
 * read, drawn or remade.
 */
#include "PexaCanvas.h"

#include <gtest/gtest.h>
#include <png.h>

#include <atomic>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "CanvasCopier.h"
#include "PexaCanvasConverter.h"
#include "PexaCanvasDrawScope.h"
#include "PexaEngine.h"
#include "PexaError.h"
#include "PexaMemStream.h"

namespace {

// A realisation that counts the modifications its canvas announces.
class CountingSlave : public PexaCanvasSlave
{
public:
    // The base constructor enters the object in the lists of both the canvas and the engine. The
    // canvas deletes it later, so the tests create it with new and do not delete it.
    CountingSlave(PexaEngine* e, PexaCanvas* c) : PexaCanvasSlave(e, c) {}
    void master_modified() override { ++modified; }
    // A round figure that is easy to find in the canvas's total.
    long get_approximate_size() override { return 1000; }
    int modified = 0;
};

// Both take 8-bit channels and do not mask them, so a larger value would spill into its neighbour.
// Opaque blue is 0x0000FFFF in the first order and 0xFF0000FF in the second.
uint32_t native(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return (r << 24) | (g << 16) | (b << 8) | a; }
uint32_t argb(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return (a << 24) | (r << 16) | (g << 8) | b; }

void set_pixel(PexaCanvas& c, long x, long y, uint32_t word)
{
    // Works on the current frame without a bounds check, so x and y must lie inside the canvas.
    // The step between rows is row_pixels, which can exceed the width.
    c.lock(2);
    c.pixels[y * c.row_pixels + x] = word;
    c.unlock();
}

uint32_t get_pixel(PexaCanvas& c, long x, long y)
{
    // Even this read ends in an unlock, so it counts as a modification for attached realisations.
    c.lock(1);
    uint32_t const w = c.pixels[y * c.row_pixels + x];
    c.unlock();
    return w;
}

std::vector<unsigned char> stream_bytes(PexaMemStream& s)
{
    std::vector<unsigned char> out(s.getsize());
    auto* p = static_cast<unsigned char*>(s.lock());
    // memcpy must not be given a null pointer even for zero bytes, so an empty stream skips the
    // copy.
    if (!out.empty())
        std::memcpy(out.data(), p, out.size());
    s.unlock();
    return out;
}

void load(PexaMemStream& s, std::vector<unsigned char> const& bytes)
{
    // Writing leaves the position at the end; the rewind lets the caller read from the first byte.
    s.write(bytes.data(), bytes.size());
    s.setposition(0, 0);
}

// Decodes a PNG with libpng into RGBA rows.
bool decode_png(std::vector<unsigned char> const& file, png_uint_32& w, png_uint_32& h, std::vector<unsigned char>& rgba)
{
    png_image image;
    // libpng wants the structure zeroed and its version set before the simplified reader starts.
    std::memset(&image, 0, sizeof(image));
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        return false;
    image.format = PNG_FORMAT_RGBA;
    rgba.resize(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, so pixel (x, y) starts at byte (y * w + x) * 4.
    // Finishing also releases what the begin call allocated.
    bool const ok = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
    w = image.width;
    h = image.height;
    return ok;
}

} // namespace

TEST(Canvas, RowsArePaddedToEightPixels)
{
    // Widths round up to a multiple of 8: 1 gives 8, 13 gives 16, and 16 stays. Sizes are in bytes
    // at 4 per pixel, so 13 x 2 takes 16 * 2 * 4 = 128, and two frames of 16 x 3 take 2 * 192 =
    // 384.
    struct Case
    {
        long w, h, frames;
        int32_t row, frame_size;
    } const cases[] = {{1, 5, 1, 8, 32 * 5}, {13, 2, 1, 16, 16 * 2 * 4}, {16, 3, 2, 16, 16 * 3 * 4}};
    for (auto const& k : cases) {
        PexaCanvas c;
        c.create(k.w, k.h, nullptr, static_cast<int>(k.frames));
        EXPECT_EQ(k.row, c.row_pixels);
        EXPECT_EQ(k.frame_size, c.frame_size);
        EXPECT_EQ(k.frame_size * k.frames, c.pixel_memory.getsize());
        // With frame 0 current, pixels equals base. The unlock clears it, so the pointer has to be
        // fetched again under the next lock.
        c.lock(1);
        EXPECT_EQ(reinterpret_cast<uint32_t*>(c.base), c.pixels);
        c.unlock();
        EXPECT_EQ(nullptr, c.pixels);
    }
}

TEST(Canvas, FramesAreAddressedOneAfterAnother)
{
    PexaCanvas c;
    c.create(3, 2, nullptr, 3);
    c.set_current_frame(2);
    // 3 x 2 pads to 8 x 2 words, so a frame is 64 bytes and frame 2 begins at byte 128.
    c.lock(2);
    EXPECT_EQ(reinterpret_cast<uint32_t*>(c.base + 2 * c.frame_size), c.pixels);
    c.unlock();
    PexaARGBColor red(65535, 0, 0, 65535);
    c.fill(red);
    // Painting frame 0 must leave frame 2 alone. Drawing and reading both follow the current
    // frame, so frame 2 is selected again before the check.
    c.set_current_frame(0);
    PexaARGBColor black(0, 0, 0, 0);
    c.fill(black);
    c.set_current_frame(2);
    EXPECT_EQ(native(255, 0, 0, 255), get_pixel(c, 1, 1));
}

TEST(Canvas, SizesThatCannotBeAllocatedLeaveAnEmptyCanvas)
{
    // Negative sides, a width whose padding passes the 32-bit limit, a block of 40,000,000,000
    // bytes, and a zero side. In the last case the height becomes 0 too, not 5.
    long const sizes[][2] = {{-1, 10}, {10, -1}, {0x7FFFFFFF, 2}, {100000, 100000}, {0, 5}};
    for (auto const& s : sizes) {
        PexaCanvas c;
        // The canvas holds a picture first, so the zeros below also show that a refused size drops
        // the old one.
        c.create(4, 4);
        c.create(s[0], s[1]);
        EXPECT_EQ(0, c.width);
        EXPECT_EQ(0, c.height);
        EXPECT_EQ(0, c.pixel_memory.getsize());
        // Drawing into and from an empty canvas does nothing.
        PexaARGBColor white(65535, 65535, 65535, 65535);
        c.fill(white);
        c.draw_line(white, 0, 0, 3, 3);
        PexaCanvas other;
        other.create(4, 4);
        other.draw_full(&c, 0, 0);
        c.draw_full(&other, 0, 0);
    }
}

TEST(Canvas, EveryUnlockMarksEveryRealisationModified)
{
    // The engines are declared before the canvas, so they are destroyed after it.
    PexaEngine engine(3);
    PexaEngine other(3);
    PexaCanvas c;
    c.create(4, 4);
    auto* a = new CountingSlave(&engine, &c);
    auto* b = new CountingSlave(&other, &c);
    c.lock(1);
    c.unlock();
    EXPECT_EQ(1, a->modified);
    EXPECT_EQ(1, b->modified);
    // With nested locks the inner unlock already announces a change while the canvas is still
    // locked, so the counter goes to 2 and then to 3.
    c.lock(1);
    c.lock(1);
    c.unlock();
    EXPECT_EQ(2, a->modified);
    c.unlock();
    EXPECT_EQ(3, a->modified);
    EXPECT_EQ(3, b->modified);
    // 4 x 4 pads to 8 x 4 words, or 128 bytes, so the total is 128 + 136 + 2 * 1000 = 2264.
    EXPECT_EQ(c.pixel_memory.getsize() + 136 + 2000, c.get_approximate_size());

    // An unbalanced unlock neither drives the count negative nor unmaps twice.
    c.unlock();
    // At -1 the next lock would bring the count to 0, and the canvas would look unlocked while in
    // use.
    EXPECT_EQ(0, c.lock_count);
    c.lock(2);
    EXPECT_NE(nullptr, c.pixels);
    c.unlock();

    // A new internal format deletes the realisations; the same one keeps them.
    c.set_internal_pixel_format(0xFFFFFFFF);
    EXPECT_EQ(2u, c.slaves.size());
    // From here on a and b point at deleted objects and must not be used.
    c.set_internal_pixel_format(7);
    EXPECT_TRUE(c.slaves.empty());
    EXPECT_TRUE(engine.slaves.empty());
}

TEST(Canvas, CreateWithASourceScalesOrCopies)
{
    PexaCanvas src;
    src.create(2, 2);
    set_pixel(src, 0, 0, 1);
    set_pixel(src, 1, 0, 2);
    set_pixel(src, 0, 1, 3);
    set_pixel(src, 1, 1, 4);
    PexaCanvas big;
    // Enlarging takes the source pixel at (x / 2, y / 2): target (3, 1) gets source (1, 0), which
    // holds 2.
    big.create(4, 4, &src);
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 4; ++x)
            EXPECT_EQ(get_pixel(src, x / 2, y / 2), get_pixel(big, x, y));
    PexaCanvas same;
    same.create(2, 2, &src);
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 2; ++x)
            EXPECT_EQ(get_pixel(src, x, y), get_pixel(same, x, y));
    // Made again from itself, a canvas is scaled from what it held.
    same.create(4, 4, &same);
    // An ASSERT, because with a wrong size the loop below would read outside the canvas.
    ASSERT_EQ(4, same.width);
    for (long y = 0; y < 4; ++y)
        for (long x = 0; x < 4; ++x)
            EXPECT_EQ(get_pixel(src, x / 2, y / 2), get_pixel(same, x, y));
}

TEST(Canvas, ColoursArePackedInTheCanvasOrder)
{
    // Different high bytes make swapped channels visible. Packing keeps the high byte, so 0x1234
    // becomes 0x12; flags 0 gives 0x12569ADE and flag 4 gives 0xDE12569A.
    PexaARGBColor colour(0x1234, 0x5678, 0x9ABC, 0xDEF0);
    struct Case
    {
        unsigned long flags;
        uint32_t word;
    } const cases[] = {{0, native(0x12, 0x56, 0x9A, 0xDE)}, {4, argb(0x12, 0x56, 0x9A, 0xDE)}};
    for (auto const& k : cases) {
        PexaCanvas c;
        c.create(2, 2);
        c.set_flags(k.flags);
        c.fill(colour);
        EXPECT_EQ(k.word, get_pixel(c, 1, 1));
    }
    // Setting flag 4 changes no byte of the pixels.
    PexaCanvas c;
    c.create(2, 1);
    set_pixel(c, 0, 0, 0x11223344);
    c.set_flags(4);
    EXPECT_EQ(0x11223344u, get_pixel(c, 0, 0));
    // The float front end truncates each channel times 65535.
    PexaFARGBColor half{0.5f, 1.0f, 0.0f, 1.0f};
    c.set_flags(0);
    c.fill(half);
    EXPECT_EQ(native(0x7F, 0xFF, 0, 0xFF), get_pixel(c, 1, 0));
}

TEST(Canvas, ReadPixelGivesSixteenBitChannels)
{
    PexaCanvas c;
    c.create(2, 2);
    c.set_flags(4);
    // Reading widens an 8-bit channel by 257: 255 becomes 65535 and 128 becomes 32896.
    set_pixel(c, 1, 1, argb(255, 0, 0, 128));
    // The caller holds the lock across the read_pixel calls, which take their data from pixels.
    c.lock(1);
    PexaARGBColor colour;
    c.read_pixel(colour, 1, 1);
    EXPECT_EQ(65535, colour.red);
    EXPECT_EQ(0, colour.green);
    EXPECT_EQ(0, colour.blue);
    EXPECT_EQ(32896, colour.alpha);
    // Outside the canvas nothing is read.
    c.read_pixel(colour, 2, 0);
    // The colour is cleared, not left as it was: alpha still held 32896 from the read before.
    EXPECT_EQ(0, colour.alpha);
    c.read_pixel(colour, 0, -1);
    EXPECT_EQ(0, colour.red);
    c.unlock();
}

TEST(Canvas, LinesFramesAndEmboss)
{
    PexaCanvas c;
    c.create(8, 8);
    PexaARGBColor clear(0, 0, 0, 0), white(65535, 65535, 65535, 65535);
    c.fill(clear);
    // A line includes its end points, so one that starts and ends on the same pixel paints that
    // pixel.
    c.draw_line(white, 5, 5, 5, 5);
    int count = 0;
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 8; ++x)
            count += get_pixel(c, x, y) != 0;
    EXPECT_EQ(1, count);
    EXPECT_EQ(0xFFFFFFFFu, get_pixel(c, 5, 5));

    // Corners of a blended frame are blended twice.
    c.fill(clear);
    PexaARGBColor half_red(65535, 0, 0, 32896);
    // Right and bottom are exclusive: the frame occupies columns and rows 1 to 4.
    PexaRect r{1, 1, 5, 5};
    c.frame_rect(half_red, r, pxt_Src_Alpha, pxt_Inv_Src_Alpha);
    // The shift by 24 takes red in the default order. One blend at about half alpha gives a red
    // near 128, and the second on a corner lifts it to about 192.
    uint32_t const edge = get_pixel(c, 2, 1), corner = get_pixel(c, 1, 1);
    EXPECT_EQ(0u, get_pixel(c, 2, 2));
    EXPECT_EQ(get_pixel(c, 1, 2), edge);
    EXPECT_GT(corner >> 24, edge >> 24);
    EXPECT_EQ(get_pixel(c, 4, 4), corner);

    // Emboss: light on the left and top, shadow on the right and bottom, the face inside.
    PexaARGBColor light(65535, 65535, 65535, 65535), shadow(0, 0, 0, 65535), face(0, 0, 65535, 65535);
    c.fill(clear);
    c.paint_emboss(r, false, light, shadow, face);
    EXPECT_EQ(native(255, 255, 255, 255), get_pixel(c, 1, 3));
    EXPECT_EQ(native(255, 255, 255, 255), get_pixel(c, 3, 1));
    EXPECT_EQ(native(0, 0, 0, 255), get_pixel(c, 4, 2));
    EXPECT_EQ(native(0, 0, 0, 255), get_pixel(c, 2, 4));
    EXPECT_EQ(native(0, 0, 255, 255), get_pixel(c, 2, 2));
    EXPECT_EQ(0u, get_pixel(c, 5, 5));
    // Passing true swaps light and shadow. The two mixed corners are not compared, since a light
    // and a dark side meet there.
    c.frame_emboss(r, true, light, shadow);
    EXPECT_EQ(native(0, 0, 0, 255), get_pixel(c, 1, 3));
    EXPECT_EQ(native(255, 255, 255, 255), get_pixel(c, 4, 2));
}

TEST(Canvas, DrawFullCopiesOrBlendsAndClips)
{
    PexaCanvas a, b;
    a.create(5, 3);
    b.create(5, 3);
    PexaARGBColor green(0, 65535, 0, 65535), clear(0, 0, 0, 0);
    a.fill(green);
    b.fill(clear);
    b.draw_full(&a, 0, 0);
    EXPECT_EQ(native(0, 255, 0, 255), get_pixel(b, 4, 2));
    b.fill(clear);
    // At offset (3, 2) a 5 x 3 source leaves two visible pixels, (3, 2) and (4, 2). The factors
    // One and One add source to target, and over a cleared target green arrives unchanged.
    b.draw_full(&a, 3, 2, pxt_One, pxt_One, 0xFFFFFFFF);
    EXPECT_EQ(0u, get_pixel(b, 2, 2));
    EXPECT_EQ(native(0, 255, 0, 255), get_pixel(b, 3, 2));
    EXPECT_EQ(0u, get_pixel(b, 3, 1));
}

TEST(Canvas, Pxc2RecordRoundTrip)
{
    PexaCanvas c;
    c.create(3, 2);
    // Red and green carry the pixel's column and row, so a mistake in removing or restoring the
    // row padding shows up.
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 3; ++x)
            set_pixel(c, x, y, native(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 7, 255));
    c.set_flags(5);
    c.set_internal_pixel_format(0x1908);
    c.filtering_min = pxt_Filter_Linear_Mipmap_Linear;
    c.filtering_mag = pxt_Filter_Linear;
    c.set_2Dsubdivision(4, 3);
    PexaMemStream s;
    // The record has 60 bytes, 24 of them pixels, where the canvas in memory holds 2 rows of 32
    // bytes.
    c.write_class(s);
    // Tag, version, size, 3 x 4 bytes per row without padding, then the settings.
    EXPECT_EQ(4u + 4 + 8 + 2 * 12 + 4 + 4 + 8 + 4, s.getsize());
    std::vector<unsigned char> const bytes = stream_bytes(s);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "pxc2", 4));

    PexaMemStream in;
    load(in, bytes);
    PexaCanvas d;
    d.read_class(in);
    EXPECT_EQ(3, d.width);
    EXPECT_EQ(2, d.height);
    EXPECT_EQ(5u, d.flags);
    EXPECT_EQ(0x1908u, d.internal_format);
    EXPECT_EQ(pxt_Filter_Linear_Mipmap_Linear, d.filtering_min);
    EXPECT_EQ(pxt_Filter_Linear, d.filtering_mag);
    EXPECT_EQ(4, d.subdivision_x);
    EXPECT_EQ(3, d.subdivision_y);
    for (long y = 0; y < 2; ++y)
        for (long x = 0; x < 3; ++x)
            EXPECT_EQ(get_pixel(c, x, y), get_pixel(d, x, y));
    // The reader must stop exactly at the end of the record, or data behind it in a longer stream
    // would be misread.
    EXPECT_EQ(in.getsize(), static_cast<unsigned long>(in.getposition()));
}

TEST(Canvas, OlderRecordsKeepTheFieldsTheyLack)
{
    PexaMemStream s;
    // 0x70786332 is the tag pxc2 in ASCII, and the 0 after it is the version. A record of this
    // version ends with its pixels.
    s << uint32_t(0x70786332) << uint32_t(0) << int32_t(1) << int32_t(1);
    uint32_t const pixel = 0x01020304;
    s.write(&pixel, 4);
    s.setposition(0, 0);
    PexaCanvas d;
    // Values set beforehand show what happens to absent fields: flags goes back to 0, while the
    // subdivision of 9 stays.
    d.flags = 4;
    d.subdivision_x = 9;
    d.read_class(s);
    EXPECT_EQ(0u, d.flags);
    EXPECT_EQ(9, d.subdivision_x);
    EXPECT_EQ(0xFFFFFFFFu, d.internal_format);
    EXPECT_EQ(pixel, get_pixel(d, 0, 0));

    // A zero-sized record reads no pixel bytes.
    PexaMemStream z;
    // With width 0 the settings follow the size at once, whatever the height: the 5 is the
    // internal format and the closing 4 the flags.
    z << uint32_t(0x70786332) << uint32_t(3) << int32_t(0) << int32_t(7) << uint32_t(5) << short(1) << short(1)
      << int32_t(-1) << int32_t(-1) << uint32_t(4);
    z.setposition(0, 0);
    d.read_class(z);
    EXPECT_EQ(0, d.width);
    EXPECT_EQ(4u, d.flags);
    EXPECT_EQ(5u, d.internal_format);
}

TEST(Canvas, BadRecordsAreBadFormatAndLeaveTheCanvasEmpty)
{
    // A negative side is refused even beside a zero, where the product alone would look empty.
    // 2^30 x 4 pixels take 2^34 bytes, which cut to 32 bits is 0, so the check needs wider
    // arithmetic. The last two claim more than the stream holds: 40000 bytes against 100, and 16
    // against 15.
    struct Case
    {
        int32_t w, h;
        long pixel_bytes;
    } const cases[] = {
        {-1, 4, 64}, {4, -1, 64}, {-1, 0, 64}, {0, -7, 64}, {0x7FFFFFFF, 0x7FFFFFFF, 64}, {1 << 30, 4, 64},
        {100, 100, 100}, {2, 2, 15},
    };
    for (auto const& k : cases) {
        PexaMemStream s;
        s << uint32_t(0x70786332) << uint32_t(3) << k.w << k.h;
        std::vector<unsigned char> filler(static_cast<size_t>(k.pixel_bytes), 0xAB);
        s.write(filler.data(), filler.size());
        s.setposition(0, 0);
        PexaCanvas c;
        // The old picture must be gone after a failed read, so there has to be one.
        c.create(4, 4);
        try {
            c.read_class(s);
            ADD_FAILURE() << "no error for " << k.w << " x " << k.h;
        } catch (PexaError const& e) {
            EXPECT_EQ(4, e.id);
        }
        EXPECT_EQ(0, c.width);
        EXPECT_EQ(0, c.pixel_memory.getsize());
    }
}

namespace {

// An importer double: records where the stream stood and makes a 1 x 1 canvas.
class RecordingConverter : public PexaCanvasConverter
{
public:
    using PexaCanvasConverter::PexaCanvasConverter;
    // Runs inside read_class once the four signature bytes are consumed, hence the position 4
    // expected below. The 1 x 1 result differs from the 2 x 2 canvas made before the read, so a
    // width of 1 shows that the importer ran.
    void convert() override
    {
        position = stream->getposition();
        canvas->create(1, 1);
    }
    static PexaCanvasConverter* make(PexaStreamOperators* s, PexaCanvas* c) { return new RecordingConverter(s, c); }
    // Static, because read_class has the importer made for it and the test never holds the object.
    static inline long position = -1;
};

} // namespace

TEST(Canvas, ForeignImagesGoToTheInstalledImportersAndOthersAreBadFormat)
{
    // The signatures PxCv and PxMC share one kind, and JUNK matches none. The unknown kind has to
    // fail in both passes.
    struct Case
    {
        unsigned char bytes[4];
        pxt_ImageSignature kind;
    } const cases[] = {
        {{'S', 0x80, 0xF6, '4'}, pxt_ImagePIC}, {{'G', 'I', 'F', '8'}, pxt_ImageGIF},
        {{0x89, 'P', 'N', 'G'}, pxt_ImagePNG},  {{'P', 'x', 'C', 'v'}, pxt_ImageEngine},
        {{'P', 'x', 'M', 'C'}, pxt_ImageEngine}, {{'J', 'U', 'N', 'K'}, pxt_ImageUnknown},
    };
    for (auto const& k : cases) {
        EXPECT_EQ(k.kind, PexaCanvasConverter::identify(k.bytes));
        // Installed makers are shared by the whole process, so each pass sets or clears the slot
        // of every kind before it reads.
        for (bool installed : {false, true}) {
            // Only the importer of this kind is installed, and only for the second read.
            for (int kind = pxt_ImagePIC; kind < pxt_ImageKinds; ++kind)
                PexaCanvasConverter::install_maker(static_cast<pxt_ImageSignature>(kind),
                                                   installed && kind == k.kind ? &RecordingConverter::make : nullptr);
            PexaMemStream s;
            s.write(k.bytes, 4);
            uint32_t const more = 0;
            s.write(&more, 4);
            s.setposition(0, 0);
            PexaCanvas c;
            c.create(2, 2);
            // A non-zero value, so that the check at the end sees flags return to 0 after success
            // and after failure alike.
            c.set_flags(4);
            // Without this reset a position left by an earlier pass could be taken for a new call.
            RecordingConverter::position = -1;
            if (installed && k.kind != pxt_ImageUnknown) {
                c.read_class(s);
                EXPECT_EQ(4, RecordingConverter::position);
                EXPECT_EQ(1, c.width);
            } else {
                try {
                    c.read_class(s);
                    ADD_FAILURE() << "read foreign data";
                } catch (PexaError const& e) {
                    EXPECT_EQ(4, e.id);
                }
                EXPECT_EQ(-1, RecordingConverter::position);
                EXPECT_EQ(0, c.width);
            }
            EXPECT_EQ(0u, c.flags);
        }
    }
    // Empties the slots again; otherwise the importers would stay installed for tests that run
    // later.
    for (int kind = pxt_ImagePIC; kind < pxt_ImageKinds; ++kind)
        PexaCanvasConverter::install_maker(static_cast<pxt_ImageSignature>(kind), nullptr);
}

TEST(Canvas, PngExportDecodesToTheSamePixels)
{
    for (unsigned long flags : {0ul, 4ul}) {
        PexaCanvas c;
        c.create(2, 1);
        c.set_flags(flags);
        // The same two colours are packed for the channel order in force, so both passes must
        // decode to the same RGBA bytes.
        uint32_t const blue = flags ? argb(0, 0, 255, 255) : native(0, 0, 255, 255);
        uint32_t const green = flags ? argb(0, 255, 0, 128) : native(0, 255, 0, 128);
        set_pixel(c, 0, 0, blue);
        set_pixel(c, 1, 0, green);
        PexaMemStream s;
        c.png_export(s);
        png_uint_32 w = 0, h = 0;
        std::vector<unsigned char> rgba;
        ASSERT_TRUE(decode_png(stream_bytes(s), w, h, rgba));
        EXPECT_EQ(2u, w);
        EXPECT_EQ(1u, h);
        // Half-transparent green comes back as 0, 255, 0, 128: the export does not multiply colour
        // by alpha.
        std::vector<unsigned char> const expected = {0, 0, 255, 255, 0, 255, 0, 128};
        EXPECT_EQ(expected, rgba);
    }

    // A larger canvas with varied pixels and padded rows.
    PexaCanvas big;
    // 37 pads to 40 words per row, while a decoded row holds 37 pixels, so an export that kept the
    // padding would slant the picture. x * 7 reaches 252 and y * 11 reaches 242, so both fit a
    // byte; x * y can pass 255 and is masked.
    big.create(37, 23);
    big.set_flags(4);
    big.lock(2);
    for (long y = 0; y < 23; ++y)
        for (long x = 0; x < 37; ++x)
            big.pixels[y * big.row_pixels + x] =
                argb(static_cast<uint32_t>(x * 7), static_cast<uint32_t>(y * 11), static_cast<uint32_t>((x * y) & 255), 200);
    big.unlock();
    PexaMemStream s;
    big.png_export(s);
    png_uint_32 w = 0, h = 0;
    std::vector<unsigned char> rgba;
    ASSERT_TRUE(decode_png(stream_bytes(s), w, h, rgba));
    ASSERT_EQ(37u, w);
    ASSERT_EQ(23u, h);
    for (long y = 0; y < 23; ++y)
        for (long x = 0; x < 37; ++x) {
            unsigned char const* p = &rgba[static_cast<size_t>((y * 37 + x) * 4)];
            ASSERT_EQ(x * 7, p[0]);
            ASSERT_EQ(y * 11, p[1]);
            ASSERT_EQ((x * y) & 255, p[2]);
            ASSERT_EQ(200, p[3]);
        }
}

TEST(Canvas, FreedMemoryComesBackOnTheNextLock)
{
    PexaCanvas c;
    c.create(4, 4);
    // The block goes but the dimensions stay, which is what lets the next lock allocate it again
    // at the same size.
    c.free_master_memory();
    EXPECT_EQ(0, c.pixel_memory.getsize());
    EXPECT_TRUE(c.memory_released);
    c.lock(2);
    EXPECT_NE(nullptr, c.pixels);
    EXPECT_EQ(c.frame_size, c.pixel_memory.getsize());
    c.unlock();
    EXPECT_FALSE(c.memory_released);

    // Given up while locked: drawing inside that lock finds no pixels instead of the freed block.
    PexaARGBColor red(65535, 0, 0, 65535);
    c.lock(2);
    c.free_master_memory();
    EXPECT_EQ(nullptr, c.pixels);
    c.fill(red);
    c.draw_line(red, 0, 0, 3, 3);
    PexaARGBColor read;
    c.read_pixel(read, 1, 1);
    EXPECT_EQ(0, read.alpha);
    // The unlock is still owed although the block is gone. After it, fill locks for itself and
    // gets new memory.
    c.unlock();
    c.fill(red);
    EXPECT_EQ(native(255, 0, 0, 255), get_pixel(c, 2, 2));
}

TEST(Canvas, DrawingACanvasIntoItselfStaysInside)
{
    PexaCanvas c;
    c.create(9, 7);
    PexaARGBColor blue(0, 0, 65535, 65535);
    // One opaque colour everywhere keeps the result known whichever pixels are read, so these
    // calls test the bounds and not the order of copying.
    c.fill(blue);
    c.draw_full(&c, 0, 0);
    c.draw_full(&c, 2, 1, pxt_Src_Alpha, pxt_Inv_Src_Alpha, 0xFFFFFFFF);
    PexaRect part{1, 1, 8, 6};
    c.draw(&c, &part, -1, 2);
    // The target reaches past the 9 x 7 canvas on all four sides, so scaling and clipping work
    // together.
    PexaRect s{0, 0, 9, 7}, d{-4, -4, 20, 20};
    c.draw(&c, &s, &d);
    EXPECT_EQ(native(0, 0, 255, 255), get_pixel(c, 4, 4));
    // Source and destination are one canvas here, so a lock taken for either role has to be given
    // back.
    EXPECT_EQ(0, c.lock_count);
}

TEST(Canvas, FloatFrontEndsMatchTheIntegerOperations)
{
    PexaFARGBColor const f{0.25f, 0.5f, 0.75f, 0.6f};
    PexaARGBColor const i(f);
    // 0.25 * 65535 = 16383.75 is stored as 16383.
    EXPECT_EQ(static_cast<uint16_t>(0.25f * 65535.0f), i.red);
    using Op = void (*)(PexaCanvas&, bool);
    // The flag picks the float or the integer overload for otherwise equal arguments. The lambdas
    // capture nothing, which lets them convert to plain function pointers.
    Op const ops[] = {
        [](PexaCanvas& c, bool fp) {
            PexaFARGBColor x{0.25f, 0.5f, 0.75f, 0.6f};
            PexaARGBColor y(x);
            PexaRect r{1, 1, 6, 5};
            fp ? c.fill(x, &r, pxt_Src_Alpha, pxt_Inv_Src_Alpha) : c.fill(y, &r, pxt_Src_Alpha, pxt_Inv_Src_Alpha);
        },
        [](PexaCanvas& c, bool fp) {
            // Both ends of the line lie outside the 8 x 6 canvas, so clipping is compared as well.
            PexaFARGBColor x{0.25f, 0.5f, 0.75f, 0.6f};
            PexaARGBColor y(x);
            fp ? c.draw_line(x, -3, 0, 9, 7, pxt_Src_Color, pxt_One) : c.draw_line(y, -3, 0, 9, 7, pxt_Src_Color, pxt_One);
        },
        [](PexaCanvas& c, bool fp) {
            PexaFARGBColor x{0.25f, 0.5f, 0.75f, 0.6f};
            PexaARGBColor y(x);
            PexaRect r{0, 0, 8, 6};
            fp ? c.frame_rect(x, r, pxt_Src_Alpha, pxt_Inv_Src_Alpha) : c.frame_rect(y, r, pxt_Src_Alpha, pxt_Inv_Src_Alpha);
        },
        [](PexaCanvas& c, bool fp) {
            PexaFARGBColor l{1, 1, 1, 1}, s{0, 0, 0, 1}, face{0.25f, 0.5f, 0.75f, 0.6f};
            PexaARGBColor il(l), is(s), iface(face);
            PexaRect r{1, 0, 7, 6};
            fp ? c.paint_emboss(r, true, l, s, face, pxt_Src_Alpha, pxt_Inv_Src_Alpha)
               : c.paint_emboss(r, true, il, is, iface, pxt_Src_Alpha, pxt_Inv_Src_Alpha);
        },
    };
    for (auto op : ops)
        for (unsigned long flags : {0ul, 4ul}) {
            PexaCanvas a, b;
            for (PexaCanvas* c : {&a, &b}) {
                c->create(8, 6);
                c->set_flags(flags);
                // Neither black nor opaque, so the blends depend on what lies underneath.
                PexaARGBColor grey(30000, 20000, 10000, 40000);
                c->fill(grey);
            }
            op(a, true);
            op(b, false);
            for (long y = 0; y < 6; ++y)
                for (long x = 0; x < 8; ++x)
                    ASSERT_EQ(get_pixel(b, x, y), get_pixel(a, x, y)) << x << "," << y;
        }
}

TEST(Canvas, RectanglesAndPointsAcrossTheWholeCoordinateRange)
{
    // Every operation keeps its arithmetic inside its types (the sanitizers check) and draws
    // only inside the canvas; where a visible part is left, it is drawn.
    PexaARGBColor red(65535, 0, 0, 65535);
    struct Case
    {
        char const* name;
        void (*run)(PexaCanvas& dst, PexaCanvas& src, PexaARGBColor& colour);
        bool draws;
    } const cases[] = {
        {"fill", [](PexaCanvas& d, PexaCanvas&, PexaARGBColor& c) {
             // The width is INT32_MAX - INT32_MIN = 2^32 - 1, more than an int32_t can hold.
             PexaRect r{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
             d.fill(c, &r, pxt_One, pxt_Zero, 0xFFFFFFFF);
         }, true},
        {"scaled from a source spanning the range", [](PexaCanvas& d, PexaCanvas& s, PexaARGBColor&) {
             // The four real source columns sit in the middle of the span, so they land near x 2
             // of the target and something must be drawn.
             PexaRect sr{INT32_MIN, 0, INT32_MAX, 4}, dr{0, 0, 4, 4};
             d.draw(&s, &sr, &dr, pxt_One, pxt_Zero, 0xFFFFFFFF);
         }, true},
        {"scaled into the whole range", [](PexaCanvas& d, PexaCanvas& s, PexaARGBColor&) {
             // The canvas is a tiny window at the middle of the target. The source has one colour,
             // so it shows red whichever pixel is sampled.
             PexaRect r{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
             d.draw(&s, &r, pxt_One, pxt_Zero, 0xFFFFFFFF);
         }, true},
        {"point at the far corner", [](PexaCanvas& d, PexaCanvas& s, PexaARGBColor&) {
             PexaRect sr{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
             d.draw(&s, &sr, INT32_MAX, INT32_MIN, pxt_One, pxt_Zero, 0xFFFFFFFF);
         }, false},
        {"full at the far corner", [](PexaCanvas& d, PexaCanvas& s, PexaARGBColor&) {
             // INT32_MAX plus the source width would wrap to a negative x in 32 bits.
             d.draw_full(&s, INT32_MAX, INT32_MIN, pxt_Src_Alpha, pxt_Zero, 0xFFFFFFFF);
         }, false},
        {"diagonal line", [](PexaCanvas& d, PexaCanvas&, PexaARGBColor& c) {
             // Passes through the canvas from (0, 0) to (7, 7), although its ends are about 2^31
             // pixels away.
             d.draw_line(c, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, pxt_One, pxt_Zero);
         }, true},
        {"frame", [](PexaCanvas& d, PexaCanvas&, PexaARGBColor& c) {
             PexaRect r{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
             // The four sides lie far outside, so what shows is the face.
             d.paint_emboss(r, false, c, c, c, pxt_One, pxt_Zero);
         }, true},
    };
    for (auto const& k : cases) {
        PexaCanvas src, dst;
        src.create(4, 4);
        src.fill(red, nullptr, pxt_One, pxt_Zero, 0xFFFFFFFF);
        dst.create(8, 8);
        PexaARGBColor clear(0, 0, 0, 0);
        dst.fill(clear, nullptr, pxt_One, pxt_Zero, 0xFFFFFFFF);
        k.run(dst, src, red);
        bool drawn = false;
        for (long y = 0; y < 8; ++y)
            for (long x = 0; x < 8; ++x)
                drawn = drawn || get_pixel(dst, x, y) != 0;
        EXPECT_EQ(k.draws, drawn) << k.name;
    }
}

TEST(Canvas, DrawingACanvasIntoItselfReadsItAsItWasBeforeTheCall)
{
    // Scrolling, shifting, blending and scaling a canvas into itself give what the same
    // operation gives from an identical second canvas.
    struct Case
    {
        char const* name;
        void (*run)(PexaCanvas& dst, PexaCanvas& src);
    } const cases[] = {
        {"scroll down and right", [](PexaCanvas& d, PexaCanvas& s) { d.draw_full(&s, 2, 1); }},
        {"scroll up and left", [](PexaCanvas& d, PexaCanvas& s) { d.draw_full(&s, -1, -2); }},
        {"blend shifted right", [](PexaCanvas& d, PexaCanvas& s) {
             d.draw_full(&s, 1, 0, pxt_Src_Alpha, pxt_Inv_Src_Alpha, 0xFFFFFFFF);
         }},
        {"general blend shifted down", [](PexaCanvas& d, PexaCanvas& s) {
             d.draw_full(&s, 0, 1, pxt_Src_Color, pxt_One, 0x00FFFFFF);
         }},
        {"part moved down", [](PexaCanvas& d, PexaCanvas& s) {
             PexaRect part{0, 0, 6, 4};
             d.draw(&s, &part, 1, 2);
         }},
        {"enlarged from the corner", [](PexaCanvas& d, PexaCanvas& s) {
             PexaRect from{0, 0, 4, 3}, to{0, 0, 9, 7};
             d.draw(&s, &from, &to);
         }},
    };
    // Neighbouring pixels differ, so reading the wrong one is noticed. Alpha runs from 60 to 220
    // across a row, which makes a blend depend on the pixel it read.
    auto make = [](PexaCanvas& c) {
        c.create(9, 7);
        c.lock(2);
        for (long y = 0; y < 7; ++y)
            for (long x = 0; x < 9; ++x)
                c.pixels[y * c.row_pixels + x] = native(uint32_t(x * 20), uint32_t(y * 30), uint32_t(x + y), uint32_t(60 + x * 20));
        c.unlock();
    };
    for (auto const& k : cases) {
        PexaCanvas self, expected, other;
        make(self);
        make(expected);
        make(other);
        // A plain top-down copy in place would, when scrolling down, write row 0 over row 1 and
        // then read that again for row 2. The reference run has a separate source and cannot pick
        // up its own output.
        k.run(self, self);
        k.run(expected, other);
        for (long y = 0; y < 7; ++y)
            for (long x = 0; x < 9; ++x)
                ASSERT_EQ(get_pixel(expected, x, y), get_pixel(self, x, y)) << k.name << " at " << x << ", " << y;
    }
}

// Another thread reads whole frames in read scopes while this one re-creates the canvas at other
// sizes, gives its memory up, takes it back and moves between frames: every frame a scope shows
// stays whole and allocated for the scope's life (AddressSanitizer reports a read of a freed or
// shorter block).
TEST(Canvas, ReadScopesOnAnotherThreadSeeWholeFramesWhileTheCanvasChanges)
{
    PexaCanvas c;
    c.create(64, 48, nullptr, 2);
    std::atomic<bool> stop{false};
    std::atomic<int> frames_read{0};
    std::atomic<int> bad_geometry{0};
    std::thread reader([&] {
        while (!stop.load()) {
            // The scope lasts for one pass, so the canvas can change between passes. Null pixels
            // mean that the memory is given up at the moment, and the reader tries again.
            PexaCanvasReadScope scope(c);
            if (scope.pixels == nullptr)
                continue;
            if (scope.row_pixels < scope.width || scope.row_pixels % 8 != 0 || scope.height <= 0)
                bad_geometry.fetch_add(1);
            uint32_t sum = 0;
            // Includes the padding, so the full row_pixels * height words are touched.
            for (long i = 0; i < static_cast<long>(scope.row_pixels) * scope.height; ++i)
                sum += scope.pixels[i];
            // The volatile store keeps the compiler from dropping the summing loop and with it the
            // reads.
            volatile uint32_t keep = sum;
            (void)keep;
            frames_read.fetch_add(1);
        }
    });
    struct Size {
        long w, h;
        int frames;
    };
    Size const sizes[] = {{64, 48, 2}, {3, 200, 1}, {300, 2, 3}, {1, 1, 1}, {130, 70, 1}};
    // Run until the reader has read a good number of frames (no clock involved).
    for (int i = 0; i < 400 || frames_read.load() < 200; ++i) {
        // Actions repeat every 4 passes and sizes every 5, so the creates at i = 0, 4, 8, 12 and
        // 16 use sizes 0, 4, 3, 2 and 1. Between two creates the memory is given up, a lock takes
        // it back, and the last frame is selected.
        Size const& s = sizes[i % 5];
        switch (i % 4) {
        case 0: c.create(s.w, s.h, nullptr, s.frames); break;
        case 1: c.free_master_memory(); break;
        case 2: c.lock(2); c.unlock(); break;
        default: c.set_current_frame(c.nframes - 1); break;
        }
        // Bounds the wait in case the reader makes no progress.
        if (i > 100000)
            break;
    }
    // The reader refers to the canvas and the counters, so it has to be joined before the counters
    // are checked and the canvas is destroyed.
    stop.store(true);
    reader.join();
    EXPECT_EQ(0, bad_geometry.load());
    EXPECT_GT(frames_read.load(), 0);
}

// A canvas re-made or purged in a remake scope keeps its realisations until the scope's guard is let
// go: a texture's destructor enters its context, whose lock comes before the guard.
TEST(Canvas, ARemakeScopeDeletesTheRealisationsItDropsAfterItsGuard)
{
    struct Realisation : PexaEngineImpSlave {
        // The counter is held by reference and must outlive the object.
        Realisation(PexaEngine* engine, PexaCanvas* canvas, int& deaths)
            : PexaEngineImpSlave(engine, canvas), deaths(deaths)
        {
        }
        ~Realisation() override { ++deaths; }
        int& deaths;
    };
    struct Case {
        const char* what;
        void (*remake)(PexaCanvas&);
    };
    const Case cases[] = {
        {"purged", [](PexaCanvas& c) { c.purge(); }},
        {"made again at another size", [](PexaCanvas& c) { c.create(64, 32); }},
        {"made again from itself", [](PexaCanvas& c) { c.create(16, 8, &c, 1); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        PexaEngine engine(3);
        PexaCanvas c;
        c.create(32, 16);
        int deaths = 0;
        // The canvas takes the object over, and deaths tells when it is deleted.
        new Realisation(&engine, &c, deaths);
        {
            PexaCanvasRemakeScope remaking(c);
            test.remake(c);
            // The object has left the list but is still alive. Closing this block ends the scope,
            // which then deletes it, so deaths goes from 0 to 1.
            EXPECT_TRUE(c.slaves.empty());
            EXPECT_EQ(deaths, 0);
        }
        EXPECT_EQ(deaths, 1);
    }
}

// Another thread copies the canvas in copy scopes while this one paints it whole in draw scopes,
// one colour after another, and re-creates it now and then: every copy holds one colour only.
TEST(Canvas, CopyScopesSeeEachDrawScopesDrawingWholeOrNotAtAll)
{
    PexaCanvas c;
    c.create(256, 128);
    {
        // Painted before the copier is made, so that its first copy already finds a single colour.
        PexaCanvasDrawScope drawing(c);
        PexaARGBColor black(0, 0, 0, 65535);
        c.fill(black);
    }
    CanvasCopier reader(c);
    for (int i = 0; i < 400 || reader.copies() < 200; ++i) {
        // Held for the whole pass, so that re-creating and filling look like one step; otherwise a
        // copy could catch the new canvas unpainted. It ends with the pass, which gives the copier
        // its turn.
        PexaCanvasDrawScope drawing(c);
        if (i % 50 == 49)
            c.create(256 - i % 3, 128);
        // uint16_t cuts the products: 100 * 997 = 99700 becomes 34164. Blue moves by 7919 a pass,
        // about 30 steps of the stored byte, so successive colours differ.
        PexaARGBColor colour(uint16_t(i * 997), uint16_t(i * 61), uint16_t(i * 7919), 65535);
        c.fill(colour);
        if (i > 100000)
            break;
    }
    // The copier is stopped before its totals are compared, so they no longer change.
    reader.stop();
    EXPECT_EQ(0, reader.mixed()) << "of " << reader.copies() << " copies";
    EXPECT_GT(reader.copies(), 0);
}
