// Bitmap fonts with a glyph canvas set directly or held from a player
// media: measuring, drawing (character order, proportional widths, letter
// spacing), undefined fonts, duplicates and what they give back.
#include "Ky3PlayerFontImage.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Ky3PlayerMediaBase.h"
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

// A player media that counts its uses and hands out a canvas.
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
    void waitReady() override {}
    bool hasImageLoader() override { return true; }
    PexaCanvas* getImageCanvas() override { return &strip; }
    Ky3PlayerPreloadMovieBase* getPreloadMovie() override { return nullptr; }
    void cancelFailedMoviePreload() override {}
    Ky3PlayerMovieStreamBase* getNewMovieStream() override { return nullptr; }
    void releaseNewMovieStream(Ky3PlayerMovieStreamBase*) override {}
    Ky3PlayerFlashStreamBase* getNewFlashStream() override { return nullptr; }
    void releaseNewFlashStream(Ky3PlayerFlashStreamBase*) override {}
    PexaCanvas strip;
    int locks = 0, unlocks = 0;
    bool freedNow = false;
};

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
        // The copy keeps the default character order of a new bitmap font.
        EXPECT_NE(copy->glyph_of('x'), font.glyph_of('x'));
        EXPECT_GT(b, 0.0f);
        EXPECT_EQ(h, cell);
    }
    EXPECT_EQ(media.unlocks, 2);
    EXPECT_FALSE(media.freedNow) << "given back without freeing it at once";
    EXPECT_EQ(media.strip.ref_count, 0);
}

}  // namespace
