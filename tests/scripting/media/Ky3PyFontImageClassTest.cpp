// "Ky3FontImage" as the scripts of a running document use it, over the real
// media cache: fonts defined from a glyph strip written as a PNG file and
// loaded by the media work's thread, measured, drawn into a Ky3Canvas and
// through the text service, read back in pixels; other media kinds, media
// that are not found, dead wrappers and wrong classes; the media given
// back when the font and its copies are gone.
#include "Ky3PlayerASyncText.h"
#include "Ky3PlayerMediaBase.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureWORCaption.h"
#include "Ky3PyCanvasClass.h"
#include "Ky3PyFontImageClass.h"
#include "MediaScriptTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The glyph strip: four cells of 6 x 8 pixels, one above the other. Glyph g
// is inked opaque over its g + 1 leftmost columns and every row of its
// cell, in the colour of glyphColour(g); the rest is transparent.
constexpr int cellWidth = 6;
constexpr int cellHeight = 8;
constexpr int glyphCount = 4;

uint32_t glyphColour(int glyph)
{
    return 0xFF0000C8u | static_cast<uint32_t>(40 * (glyph + 1)) << 16;
}

// The glyph whose colour a pixel word has, -1 for a transparent pixel, -2
// for anything else.
int glyphOf(uint32_t pixel)
{
    if ((pixel >> 24) == 0)
        return -1;
    for (int g = 0; g < glyphCount; ++g)
        if (pixel == glyphColour(g))
            return g;
    return -2;
}

// The media set "clips" of the running document holds "strip" (the glyph
// strip), "clip" (a movie), "broken" (an image file that is no image) and
// "spare" (the strip again, under another name and path).
class FontImageScripts : public mediascripttest::MediaRuntimeScriptTest {
protected:
    FontImageScripts()
    {
        const std::filesystem::path strip = folder.path / "strip.png";
        EXPECT_TRUE(fixtures::writeImage(strip, "png", cellWidth, cellHeight * glyphCount, [](int x, int y) {
            const int glyph = y / cellHeight;
            return x <= glyph ? glyphColour(glyph) : 0u;
        }));
        std::filesystem::copy_file(strip, folder.path / "spare.png");
        std::ofstream(folder.path / "broken.png") << "not a picture";
        Ky3PureMediaSet* clips = document->document->globalScene->mediaSets.front();
        stripMedia = addMedia(clips, "strip", "strip.png", ky3_MediaImage);
        clipMedia = addMedia(clips, "clip", "clip.mov", ky3_MediaMovie);
        brokenMedia = addMedia(clips, "broken", "broken.png", ky3_MediaImage);
        spareMedia = addMedia(clips, "spare", "spare.png", ky3_MediaImage);
        run("import orbisel\n"
            "def R(l, t, r, b):\n    x = orbisel.Ky3Rect()\n    x.set(l, t, r - l, b - t)\n    return x\n"
            "def blank(w, h):\n"
            "    c = orbisel.Ky3Canvas()\n    c.setSize(w, h, 0)\n"
            "    c.paintRect(R(0, 0, w, h), [0, 0, 0, 0], 'ONE', 'ZERO')\n    return c\n"
            "strip = ky3.getMedia('clips', 'strip')\n");
    }
    // Captions let go of the text service before it goes.
    ~FontImageScripts() override { Ky3PlayerASyncTextBase::install(nullptr); }

    Ky3PureAbstractMedia* addMedia(Ky3PureMediaSet* set, const char* name, const char* file, int kind)
    {
        Ky3PureAbstractMedia* media = set->createNewMedia();
        media->name = PexaUniString(name);
        media->path = PexaUniString((folder.path / file).string());
        media->type = kind;
        return media;
    }

    // The locks held on the media's loaded media (0 when it is not loaded).
    int locksOf(Ky3PureAbstractMedia* media)
    {
        if (!manager->isMediaLoaded(media))
            return 0;
        Ky3PlayerMediaBase* loaded = manager->getMedia(media);
        const int locks = loaded->getLockCount() - 1;
        manager->unlockMedia(loaded, true);
        return locks;
    }

    // The glyph drawn at each column of a canvas row (rows from the top).
    static std::vector<int> glyphRow(PexaCanvas* canvas, int row)
    {
        std::vector<int> glyphs;
        canvas->lock(1);
        for (int x = 0; x < canvas->width; ++x)
            glyphs.push_back(glyphOf(canvas->pixels[row * canvas->row_pixels + x]));
        canvas->unlock();
        return glyphs;
    }
    // Whether a canvas row (from the top) holds no ink.
    static bool emptyRow(PexaCanvas* canvas, int row)
    {
        const std::vector<int> glyphs = glyphRow(canvas, row);
        return std::all_of(glyphs.begin(), glyphs.end(), [](int g) { return g == -1; });
    }
    PexaCanvas* canvas(const char* name) { return Ky3PyCanvasClass::thisClass->native(scene.get(name)); }

    Ky3PlayerASyncText textService;
    Ky3PureAbstractMedia* stripMedia = nullptr;
    Ky3PureAbstractMedia* clipMedia = nullptr;
    Ky3PureAbstractMedia* brokenMedia = nullptr;
    Ky3PureAbstractMedia* spareMedia = nullptr;
};

TEST_F(FontImageScripts, AFontFromAnImageMediaMeasuresAndDrawsItsCharacterTable)
{
    run("f = orbisel.Ky3FontImage()\n"
        "empty = f.findTextSize('AB')\n"
        "f.define(strip, 6, 8, -1, 5, 1)\n"
        "a = [f.findTextSize('AB'), f.findTextSize(b'AB'), f.findTextSize('A B'), f.findTextSize('')]\n"
        "f.setCharTable('DCBA')\n"
        "b = f.findTextSize('AB')\n"
        "c = blank(16, 10)\n"
        "c.drawText('AB', 2, 8, f, 'CENTER', 1)\n");
    EXPECT_EQ(repr("empty"), "[0.0, 0.0]");
    // Proportional widths measured from the ink: A 1, B 2; the letter
    // spacing between characters, a space its own width.
    EXPECT_EQ(repr("a"), "[[4.0, 8.0], [4.0, 8.0], [9.0, 8.0], [0.0, 8.0]]");
    EXPECT_EQ(repr("b"), "[8.0, 8.0]") << "A is now the fourth glyph, B the third";
    EXPECT_EQ(locksOf(stripMedia), 1);

    // The text's top is canvas row 10 - 1 - 8; alignment and option unused.
    PexaCanvas* drawn = canvas("c");
    EXPECT_TRUE(emptyRow(drawn, 0));
    for (int row = 1; row <= 8; ++row)
        EXPECT_EQ(glyphRow(drawn, row), (std::vector<int>{-1, -1, 3, 3, 3, 3, -1, 2, 2, 2, -1, -1, -1, -1, -1, -1}))
            << row;
    EXPECT_TRUE(emptyRow(drawn, 9));
}

TEST_F(FontImageScripts, TheTextServiceDrawsWithACopyThatHoldsTheMediaUntilItIsGone)
{
    run("f = orbisel.Ky3FontImage()\nf.define(strip, 6, 8, -1, 5, 2)\nf.setCharTable('DCBA')\n");
    const int client = textService.newClientIdentifier();
    textService.newTextCanvas(client, PexaUniString("BAB"), scene.get("f"), true, true, ky3_TextAlignRight);
    EXPECT_EQ(locksOf(stripMedia), 2) << "the copy holds the media too";
    run("del f\n");
    EXPECT_EQ(locksOf(stripMedia), 1) << "the deleted font gave its lock back";
    std::thread([this] { textService.spendTime(); }).join();
    EXPECT_EQ(locksOf(stripMedia), 1) << "the text thread handed the copy back with the result";
    PexaCanvas* drawn = textService.lockAndReturnCanvas(client);
    ASSERT_NE(drawn, nullptr);
    // The copy reads characters in the font's order (D, C, B, A from the top):
    // B 3, spacing 2, A 4, spacing 2, B 3.
    ASSERT_EQ(drawn->width, 14);
    ASSERT_EQ(drawn->height, cellHeight);
    for (int row = 0; row < cellHeight; ++row)
        EXPECT_EQ(glyphRow(drawn, row), (std::vector<int>{2, 2, 2, -1, -1, 3, 3, 3, 3, -1, -1, 2, 2, 2})) << row;
    textService.unlock(client, false);
    EXPECT_EQ(locksOf(stripMedia), 0) << "the copy was deleted here, when the result was taken";
}

// The text thread draws caption after caption with copies of a bitmap font
// while the render side locks and unlocks the font's media: every lock of
// the media cache stays on the render side.
TEST_F(FontImageScripts, TheTextThreadDrawsWhileTheRenderSideLocksTheSameMedia)
{
    static std::atomic<int> brokenRules{0};
    brokenRules = 0;
    const auto previous = Ky3PlayerTools::setLockRuleHandler([](const char*) { ++brokenRules; });
    run("f = orbisel.Ky3FontImage()\nf.define(strip, 6, 8, -1, 5, 1)\n");
    Ky3PlayerMediaBase* held = manager->getMedia(stripMedia);
    ASSERT_NE(held, nullptr);
    std::atomic<bool> stop{false};
    std::thread textThread([&] {
        while (!stop.load()) {
            textService.spendTime();
            std::this_thread::yield();
        }
    });
    const int client = textService.newClientIdentifier();
    int drawnRight = 0;
    constexpr int rounds = 300;
    for (int round = 0; round < rounds; ++round) {
        // Every other request replaces one the text thread may be drawing.
        for (int request = 0; request < 1 + round % 2; ++request)
            textService.newTextCanvas(client, PexaUniString("AB"), scene.get("f"), true, false, ky3_TextAlignLeft);
        PexaCanvas* drawn = nullptr;
        while ((drawn = textService.lockAndReturnCanvas(client)) == nullptr) {
            manager->lockMedia(held);
            manager->unlockMedia(held, true);
        }
        drawnRight += drawn->width == 4 && drawn->height == cellHeight;
        textService.unlock(client, false);
    }
    stop = true;
    textThread.join();
    Ky3PlayerTools::setLockRuleHandler(previous);
    EXPECT_EQ(brokenRules.load(), 0) << "a lock of the media cache was taken or given back off the render side";
    EXPECT_EQ(drawnRight, rounds);
    textService.deleteClientIdentifier(client);
    EXPECT_EQ(locksOf(stripMedia), 2) << "the font and the render side's own lock; every copy gave its lock back";
    manager->unlockMedia(held, false);
    run("del f\n");
    EXPECT_EQ(locksOf(stripMedia), 0);
}

TEST_F(FontImageScripts, ACaptionMeasuresWithTheFontAndShowsWhatTheTextThreadDrew)
{
    Ky3PlayerASyncTextBase::install(&textService);
    run("f = orbisel.Ky3FontImage()\nf.define(strip, 6, 8, -1, 5, 1)\nf.setCharTable('DCBA')\n"
        "o.representText()\no.setTextAttributes({'FONT': f})\no.setText('A')\n"
        "measured = [o.width, o.height]\nheld = o.getTextAttributes()['FONT'] == f\n");
    EXPECT_EQ(repr("measured"), "[4.0, 8.0]") << "measured by the font itself, with its character order";
    EXPECT_EQ(repr("held"), "1");
    auto* caption = dynamic_cast<Ky3PureWORCaption*>(object->representation);
    ASSERT_NE(caption, nullptr);
    EXPECT_FALSE(caption->isReady()) << "the text was handed to the text thread";
    textService.spendTime();
    EXPECT_TRUE(caption->isReady());
    ASSERT_NE(caption->canvas, nullptr);
    ASSERT_EQ(caption->canvas->width, 4) << "drawn with a copy in the font's order: A is the fourth glyph";
    for (int row = 0; row < cellHeight; ++row)
        EXPECT_EQ(glyphRow(caption->canvas, row), (std::vector<int>{3, 3, 3, 3})) << row;
}

TEST_F(FontImageScripts, TheSecondFormFindsTheMediaByNameAndAMissingOneChangesNothing)
{
    run("f = orbisel.Ky3FontImage()\n"
        "f.define('clips', b'strip', 6, 8, 8, 5, 1)\na = f.findTextSize('ABCD')\n"
        "f.define('clips', 'missing', 4, 4, -1, 0, 0)\n"
        "f.define('other', 'strip', 4, 4, -1, 0, 0)\n"
        "f.define(1, 2, 4, 4, -1, 0, 0)\n"
        "f.define('clips', 'spare', 4, 4, -1, 0)\n"
        "f.define(strip, 4.5, 4, -1, 0, 0)\n"
        "f.define(strip, 4, 4, -1, 0, 0, 0)\n"
        "f.define(orbisel.Ky3Canvas(), 4, 4, -1, 0, 0)\n"
        "f.define()\n"
        "b = f.findTextSize('ABCD')\n");
    EXPECT_EQ(repr("a"), "[13.0, 8.0]");
    EXPECT_EQ(repr("b"), repr("a")) << "none of the calls changed the font";
    EXPECT_EQ(locksOf(stripMedia), 1);
    EXPECT_FALSE(manager->isMediaLoaded(spareMedia)) << "six arguments do not parse";
}

TEST_F(FontImageScripts, AMovieOrAnUnreadableImageGivesTheHeldMediaBackAndLeavesTheFontEmpty)
{
    for (const char* other : {"clip", "broken"}) {
        run(std::string("f = orbisel.Ky3FontImage()\nf.define(strip, 6, 8, -1, 5, 1)\n"
                        "f.define(ky3.getMedia('clips', '") +
            other +
            "'), 6, 8, -1, 5, 1)\n"
            "a = f.findTextSize('AB')\n"
            "c = blank(4, 8)\nc.drawText('AB', 0, 7, f, 'LEFT', 0)\n");
        EXPECT_EQ(repr("a"), "[0.0, 0.0]") << other;
        EXPECT_EQ(locksOf(stripMedia), 0) << other;
        for (int row = 0; row < 8; ++row)
            EXPECT_TRUE(emptyRow(canvas("c"), row)) << other << " drew nothing";
    }
    EXPECT_FALSE(manager->isMediaLoaded(clipMedia)) << "a movie is never loaded for a font";
    EXPECT_EQ(locksOf(brokenMedia), 0) << "the unreadable image was given back";
    run("del f\n");
}

TEST_F(FontImageScripts, WrongClassesDeadMediaAndBadArgumentsGiveNone)
{
    run("f = orbisel.Ky3FontImage()\ng = orbisel.Ky3FontImage()\n"
        "spare = ky3.getMedia('clips', 'spare')\nspare.release()\n"
        "f.define(spare, 6, 8, -1, 5, 1)\n"
        "other = orbisel.Ky3Font()\n"
        "a = [orbisel.Ky3FontImage.findTextSize(other, 'A'), orbisel.Ky3FontImage.setCharTable(other, 'A'),\n"
        "     orbisel.Ky3FontImage.define(other, strip, 6, 8, -1, 5, 1), f.findTextSize(5), f.setCharTable(None),\n"
        "     f.findTextSize(), f.nothing]\n"
        "f.size = 3.0\n"
        "b = [f.size, f == f, f == g, f != g, f == other, repr(f)]\n"
        "text = str(f)\n"
        "c = blank(4, 4)\nc.drawText('A', 0, 3, g, 'LEFT', 0)\nc.drawText('A', 0, 3, other.getName(), 'LEFT', 0)\n");
    EXPECT_EQ(repr("a"), "[None, None, None, None, None, None, None]");
    EXPECT_EQ(repr("b"), "[None, 1, 0, 1, 0, '<Ky3FontImage>']");
    const std::string text = scene.text("text");
    EXPECT_EQ(text.rfind("Ky3FontImage instance (0x", 0), 0u) << text;
    EXPECT_EQ(text.substr(text.size() - 2), ")\n") << text;
    EXPECT_FALSE(manager->isMediaLoaded(stripMedia)) << "no define reached the cache";
    for (int row = 0; row < 4; ++row)
        EXPECT_TRUE(emptyRow(canvas("c"), row));
}

TEST_F(FontImageScripts, OddCellGeometryNeverDrawsOutsideTheCanvases)
{
    // Cell sizes, strides and spacings from scripts: zero, negative, larger
    // than the strip; each font is measured, drawn into a canvas at its
    // edges and through the text service.
    const char* const geometries[] = {"0, 0, -1, 0, 0",      "-3, -8, -7, -5, -100000", "100, 300, 3, 7, 1",
                                      "6, 8, 0, 2000000000, 2000000000", "6, 40, -1, 5, -3"};
    const int client = textService.newClientIdentifier();
    for (const char* geometry : geometries) {
        run(std::string("f = orbisel.Ky3FontImage()\nf.define(strip, ") + geometry +
            ")\n"
            "size = f.findTextSize('AB CD')\n"
            "c = blank(8, 8)\n"
            "for x, y in ((0, 7), (-3, 2), (5, 20), (7, -1), (-1000000000, 1000000000)):\n"
            "    c.drawText('ABCD ', x, y, f, 'LEFT', 0)\n");
        textService.newTextCanvas(client, PexaUniString("AB CD"), scene.get("f"), true, false, ky3_TextAlignLeft);
        textService.spendTime();
        if (textService.lockAndReturnCanvas(client) != nullptr)
            textService.unlock(client, false);
        EXPECT_EQ(scene.numbers("size").size(), 2u) << geometry;
        EXPECT_EQ(canvas("c")->width, 8) << geometry;
    }
    run("del f\n");
    EXPECT_EQ(locksOf(stripMedia), 0);
}

}  // namespace
