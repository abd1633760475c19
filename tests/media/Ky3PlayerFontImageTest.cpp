// Bitmap fonts with a glyph canvas set directly, held from a player media
// or defined from a stored media through a media cache double: measuring,
// drawing (character order, proportional widths, letter spacing, blending
// into a canvas), undefined fonts, duplicates and what they give back.
#include "Ky3PlayerFontImage.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "Ky3Lock.h"
#include "Ky3PlayerMediaBase.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PureAbstractMedia.h"
#include "PexaCanvas.h"

namespace {

constexpr int cell = 8;

// A strip of glyphs whose ink is the glyph's number + 1 columns wide from
// the left of its cell, each glyph in a colour of its own (the glyph number
// in the blue byte).
void makeStrip(PexaCanvas& strip, int glyphs)
{
    strip.set_flags(pxc_CanvasARGB);
    strip.create(cell, cell * glyphs, nullptr, 1);
    strip.lock(3);
    for (int g = 0; g < glyphs; ++g)
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x)
                strip.pixels[(g * cell + y) * strip.row_pixels + x] = x <= g ? 0xFF000000u | unsigned(g + 1) : 0u;
    strip.unlock();
}

// A player media that counts its uses and hands out a canvas (none when
// unreadable); its wait notes whether another thread could take the bitmap
// fonts' lock meanwhile.
class CountingMedia : public Ky3PlayerMediaBase {
public:
    CountingMedia() : Ky3PlayerMediaBase(ky3_MediaType(1), 0) {}
    void lock() override { ++locks; }
    void unlock(bool freeNow) override
    {
        ++unlocks;
        freedNow = freedNow || freeNow;
    }
    bool isReady() override { return true; }
    void waitReady() override
    {
        ++waits;
        std::thread other([this] {
            lockFreeWhileWaiting = Ky3PlayerFontImage::classLock().tryLock();
            if (lockFreeWhileWaiting)
                Ky3PlayerFontImage::classLock().unlock();
        });
        other.join();
    }
    bool hasImageLoader() override { return true; }
    PexaCanvas* getImageCanvas() override { return unreadable ? nullptr : &strip; }
    Ky3PlayerPreloadMovieBase* getPreloadMovie() override { return nullptr; }
    void cancelFailedMoviePreload() override {}
    Ky3PlayerMovieStreamBase* getNewMovieStream() override { return nullptr; }
    void releaseNewMovieStream(Ky3PlayerMovieStreamBase*) override {}
    Ky3PlayerFlashStreamBase* getNewFlashStream() override { return nullptr; }
    void releaseNewFlashStream(Ky3PlayerFlashStreamBase*) override {}
    PexaCanvas strip;
    int locks = 0, unlocks = 0, waits = 0;
    bool freedNow = false;
    bool unreadable = false;
    bool lockFreeWhileWaiting = false;
};

// A media cache whose every image is one counting media.
class ImageCache : public Ky3PlayerMediaManagerBase {
public:
    Ky3PlayerMediaBase* getMedia(Ky3PureAbstractMedia* stored) override
    {
        ++loads;
        if (stored->type != ky3_MediaImage)
            return nullptr;
        image.lock();
        return &image;
    }
    CountingMedia image;
    int loads = 0;
};

Ky3PureAbstractMedia storedMedia(int kind)
{
    Ky3PureAbstractMedia media;
    media.type = kind;
    media.path = PexaUniString("/fonts/strip.png");
    return media;
}

// The glyph number (blue byte) drawn at each column of the first row, 0
// where nothing is drawn.
std::vector<unsigned> firstRow(PexaCanvas& canvas)
{
    std::vector<unsigned> glyphs;
    canvas.lock(1);
    for (int x = 0; x < canvas.width; ++x)
        glyphs.push_back(canvas.pixels[x] >> 24 ? canvas.pixels[x] & 255 : 0);
    canvas.unlock();
    return glyphs;
}

TEST(Ky3PlayerFontImage, TheCharacterTableOrdersTheGlyphsAndWidthsAreProportional)
{
    PexaCanvas strip;
    makeStrip(strip, 3);
    Ky3PlayerFontImage font;
    font.set_font_canvas(&strip, cell, cell, -1);
    font.proportional = true;
    font.create_proportional_tab();
    font.letter_spacing = 1;
    const unsigned short order[] = {'A', 'B', 'C', 0};
    font.set_inverse_table(order);
    float width = 0, height = 0;
    font.stringPixFrame(PexaUniString("CAB"), width, height);
    EXPECT_EQ(width, 3 + 1 + 1 + 1 + 2);
    EXPECT_EQ(height, cell);
    PexaCanvas canvas;
    canvas.set_flags(pxc_CanvasARGB);
    font.stringToCanvas(PexaUniString("CAB"), &canvas, true, ky3_TextAlignCenter);
    ASSERT_EQ(canvas.width, 8);
    EXPECT_EQ(firstRow(canvas), (std::vector<unsigned>{3, 3, 3, 0, 1, 0, 2, 2}));
}

TEST(Ky3PlayerFontImage, AnUndefinedFontMeasuresNothingAndLeavesTheCanvas)
{
    Ky3PlayerFontImage font;
    float width = 5, height = 5;
    font.stringPixFrame(PexaUniString("abc"), width, height);
    EXPECT_EQ(width, 0.0f);
    EXPECT_EQ(height, 0.0f);
    PexaCanvas canvas;
    canvas.create(3, 2, nullptr, 1);
    font.stringToCanvas(PexaUniString("abc"), &canvas, true, ky3_TextAlignLeft);
    EXPECT_EQ(canvas.width, 3);
    EXPECT_EQ(canvas.height, 2);
    EXPECT_EQ(font.getMedia(), nullptr);
}

TEST(Ky3PlayerFontImage, DuplicatesShareTheMediaAndGiveItBackEach)
{
    CountingMedia media;
    makeStrip(media.strip, 4);
    {
        Ky3PlayerFontImage font;
        media.lock();  // the use the definition takes
        font.holdMedia(&media, media.getImageCanvas(), cell, cell, -1, 5, 2);
        const unsigned short order[] = {'x', 'y', 'z', 'w', 0};
        font.set_inverse_table(order);
        std::unique_ptr<Ky3PlayerFontImage> copy(font.duplicate());
        EXPECT_EQ(copy->getMedia(), &media);
        EXPECT_EQ(media.locks, 2);
        EXPECT_EQ(copy->space_width, 5);
        EXPECT_EQ(copy->letter_spacing, 2);
        EXPECT_EQ(copy->proportional_count, font.proportional_count);
        float a = 0, b = 0, h = 0;
        font.stringPixFrame(PexaUniString("a b"), a, h);
        copy->stringPixFrame(PexaUniString("a b"), b, h);
        // The copy reads characters in the font's own order.
        for (unsigned char c : {'x', 'y', 'z', 'w', 'a'})
            EXPECT_EQ(copy->glyph_of(c), font.glyph_of(c)) << c;
        EXPECT_EQ(b, a);
        EXPECT_GT(b, 0.0f);
        EXPECT_EQ(h, cell);
    }
    EXPECT_EQ(media.unlocks, 2);
    EXPECT_FALSE(media.freedNow) << "given back without freeing it at once";
    EXPECT_EQ(media.strip.ref_count, 0);
}

TEST(Ky3PlayerFontImage, DefiningFromAnImageHoldsItsMediaAndWaitsOutsideTheLock)
{
    ImageCache cache;
    makeStrip(cache.image.strip, 4);
    Ky3PureAbstractMedia image = storedMedia(ky3_MediaImage);
    {
        Ky3PlayerFontImage font;
        font.define(&image, cell, cell, -1, 3, 1);
        EXPECT_EQ(cache.image.waits, 1);
        EXPECT_TRUE(cache.image.lockFreeWhileWaiting) << "the wait does not hold the bitmap fonts' lock";
        EXPECT_EQ(font.getMedia(), &cache.image);
        EXPECT_EQ(cache.image.locks - cache.image.unlocks, 1);
        EXPECT_EQ(cache.image.strip.ref_count, 1);
        float width = 0, height = 0;
        // Default order: glyph 0 is the space's neighbour "!", so measure
        // with spaces only: two spaces and nothing else.
        font.stringPixFrame(PexaUniString("  "), width, height);
        EXPECT_EQ(width, 6.0f) << "the space width given";
        EXPECT_EQ(height, cell);

        // Defining again gives the media back before taking it again.
        font.define(&image, cell, cell, -1, 3, 1);
        EXPECT_EQ(cache.image.locks - cache.image.unlocks, 1);
        EXPECT_EQ(cache.image.strip.ref_count, 1);
    }
    EXPECT_EQ(cache.image.locks, cache.image.unlocks) << "the destroyed font gave its media back";
    EXPECT_FALSE(cache.image.freedNow);
    EXPECT_EQ(cache.image.strip.ref_count, 0);
}

TEST(Ky3PlayerFontImage, AnythingButALoadedImageLeavesTheFontUndefined)
{
    struct Case {
        int kind;
        bool unreadable;
        int loads;
    };
    // A movie or an unknown kind is never asked of the cache; an image that
    // could not be read is given back.
    for (const Case& c : {Case{ky3_MediaMovie, false, 0}, Case{ky3_MediaUnknown, false, 0}, Case{ky3_MediaImage, true, 1}}) {
        ImageCache cache;
        makeStrip(cache.image.strip, 2);
        Ky3PureAbstractMedia image = storedMedia(ky3_MediaImage);
        Ky3PureAbstractMedia other = storedMedia(c.kind);
        Ky3PlayerFontImage font;
        font.define(&image, cell, cell, -1, cell, 2);
        ASSERT_EQ(font.getMedia(), &cache.image);
        cache.image.unreadable = c.unreadable;
        PexaCanvas canvas;
        canvas.set_flags(pxc_CanvasARGB);
        canvas.create(3, 2, nullptr, 1);
        font.define(&other, cell, cell, -1, cell, 2);
        EXPECT_EQ(font.getMedia(), nullptr) << c.kind;
        EXPECT_EQ(cache.loads, 1 + c.loads) << c.kind;
        EXPECT_EQ(cache.image.locks, cache.image.unlocks) << "the media held is given back: " << c.kind;
        EXPECT_EQ(cache.image.strip.ref_count, 0);
        float width = 1, height = 1;
        font.stringPixFrame(PexaUniString("ab"), width, height);
        EXPECT_EQ(width + height, 0.0f);
        font.stringToCanvas(PexaUniString("ab"), &canvas, false, ky3_TextAlignLeft);
        EXPECT_EQ(canvas.width, 3) << "drawing leaves the canvas as it was";
        font.define(nullptr, cell, cell, -1, cell, 2);
        EXPECT_EQ(font.getMedia(), nullptr);
    }
}

TEST(Ky3PlayerFontImage, WithoutMediaCacheNothingIsDefined)
{
    ASSERT_EQ(Ky3PlayerMediaManagerBase::getMediaManager(), nullptr);
    Ky3PureAbstractMedia image = storedMedia(ky3_MediaImage);
    Ky3PlayerFontImage font;
    font.define(&image, cell, cell, -1, cell, 2);
    EXPECT_EQ(font.getMedia(), nullptr);
}

TEST(Ky3PlayerFontImage, DrawingIntoACanvasBlendsTheGlyphsByTheirAlpha)
{
    PexaCanvas strip;
    strip.set_flags(pxc_CanvasARGB);
    strip.create(2, 2, nullptr, 1);
    strip.lock(3);
    // One glyph: an opaque red column, then a half-transparent green one.
    for (int y = 0; y < 2; ++y) {
        strip.pixels[y * strip.row_pixels] = 0xFFFF0000u;
        strip.pixels[y * strip.row_pixels + 1] = 0x8000FF00u;
    }
    strip.unlock();
    Ky3PlayerFontImage font;
    font.set_font_canvas(&strip, 2, 2, -1);
    font.proportional = true;
    font.create_proportional_tab();
    const unsigned short order[] = {'A', 0};
    font.set_inverse_table(order);
    PexaCanvas canvas;
    canvas.set_flags(pxc_CanvasARGB);
    canvas.create(4, 3, nullptr, 1);
    canvas.lock(3);
    std::fill(canvas.pixels, canvas.pixels + canvas.row_pixels * canvas.height, 0xFF0000FFu);
    canvas.unlock();
    font.drawString(PexaUniString("A"), &canvas, 1, 1);
    canvas.lock(1);
    const auto at = [&](int x, int y) { return canvas.pixels[y * canvas.row_pixels + x]; };
    EXPECT_EQ(at(0, 1), 0xFF0000FFu);
    EXPECT_EQ(at(1, 1), 0xFFFF0000u);
    EXPECT_EQ(at(1, 2), 0xFFFF0000u);
    EXPECT_EQ(at(1, 0), 0xFF0000FFu) << "the text's top is row 1";
    const uint32_t mixed = at(2, 1);
    EXPECT_NEAR(static_cast<int>((mixed >> 8) & 255), 128, 2) << std::hex << mixed;
    EXPECT_NEAR(static_cast<int>(mixed & 255), 127, 2) << std::hex << mixed;
    EXPECT_EQ(at(3, 1), 0xFF0000FFu);
    canvas.unlock();
}

TEST(Ky3PlayerFontImage, TheCharacterOrderGivesEveryCharacterOneGlyph)
{
    PexaCanvas strip;
    makeStrip(strip, 5);
    Ky3PlayerFontImage font;
    font.set_font_canvas(&strip, cell, cell, -1);
    // A character beyond the first plane (a surrogate pair) and a zero
    // each hold one glyph's place; "." (glyph 4) stands for the others.
    PexaUniString order;
    const unsigned short units[] = {'A', 0xD83D, 0xDE00, 0, 'B', '.'};
    order.set_length(6);
    std::copy(units, units + 6, order.ustring);
    font.setCharacterOrder(order);
    EXPECT_EQ(font.glyph_of('A'), 0);
    EXPECT_EQ(font.glyph_of('B'), 3);
    EXPECT_EQ(font.glyph_of('.'), 4);
    EXPECT_EQ(font.glyph_of('Z'), 4);
    font.setCharacterOrder(PexaUniString("xy"));
    EXPECT_EQ(font.glyph_of('y'), 1);
    EXPECT_EQ(font.glyph_of('A'), 0) << "without \".\" the first glyph";
}

}  // namespace
