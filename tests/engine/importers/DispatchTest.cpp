/*
 * Checks how the engine picks an image importer from the first bytes of a stream and what the
 * canvas holds when none fits. The choice is tested directly by asking create_best_converter for a
 * converter and naming its class with kind_of. The refusals and the repeated installation are
 * tested through read_canvas, which runs the whole canvas reader and turns an error into its id.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ImageFixtures.h"
#include "PexaCanvas.h"
#include "PexaCanvasConverter.h"
#include "PexaGIFConverter.h"
#include "PexaImporters.h"
#include "PexaMemStream.h"
#include "PexaPICConverter.h"
#include "PexaPNGConverter.h"
#include "PexaPXTConverter.h"

namespace {

enum class Kind
{
    None,
    GIF,
    PNG,
    PIC,
    PXT,
};

// None stands both for a null pointer and for a converter of a class that is not listed here.
Kind kind_of(PexaCanvasConverter* c)
{
    if (!c)
        return Kind::None;
    if (dynamic_cast<PexaGIFConverter*>(c))
        return Kind::GIF;
    if (dynamic_cast<PexaPNGConverter*>(c))
        return Kind::PNG;
    if (dynamic_cast<PexaPICConverter*>(c))
        return Kind::PIC;
    if (dynamic_cast<PexaPXTConverter*>(c))
        return Kind::PXT;
    return Kind::None;
}

} // namespace

TEST(ImageDispatch, TheFirstFourBytesChooseTheImporterAndAreConsumed)
{
    struct Case
    {
        Bytes bytes;
        Kind kind;
    } const cases[] = {
        {{'G', 'I', 'F', '8', '9', 'a'}, Kind::GIF},
        {{'G', 'I', 'F', '8', '7', 'a'}, Kind::GIF},
        {{'G', 'I', 'F', '9', '9', 'a'}, Kind::None},
        {{'G', 'I', 'F', '7', '7', 'a'}, Kind::None},
        {{0x89, 'P', 'N', 'G', 0x0D, 0x0A}, Kind::PNG},
        {{0x88, 'P', 'N', 'G', 0x0D, 0x0A}, Kind::None},
        {{0x53, 0x80, 0xF6, 0x34, 0, 0}, Kind::PIC},
        {{'P', 'x', 'C', 'v', 0, 0}, Kind::PXT},
        {{'P', 'x', 'M', 'C', 0, 0}, Kind::PXT},
        {{'P', 'x', 'M', 'c', 0, 0}, Kind::None},
        {{'p', 'x', 'c', '2', 0, 0}, Kind::None},
    };
    for (auto const& k : cases) {
        PexaMemStream s;
        s.write(k.bytes.data(), k.bytes.size());
        // Dispatch reads from the current position, so the stream goes back to its start after the
        // write.
        s.setposition(0, 0);
        PexaCanvas canvas;
        std::unique_ptr<PexaCanvasConverter> importer(PexaCanvasConverter::create_best_converter(&s, &canvas));
        EXPECT_EQ(k.kind, kind_of(importer.get())) << k.bytes[0] << k.bytes[3];
        EXPECT_EQ(4, s.getposition());
    }
    // Fewer than four bytes name no image.
    PexaMemStream s;
    s.write("GIF", 3);
    s.setposition(0, 0);
    PexaCanvas canvas;
    EXPECT_EQ(nullptr, PexaCanvasConverter::create_best_converter(&s, &canvas));
}

TEST(ImageDispatch, UnknownDataIsRefusedAsBadFormatAndLeavesTheCanvasEmpty)
{
    PexaCanvas canvas;
    // Starting from a 3 x 3 canvas shows that the refused read itself brings the width to 0.
    canvas.create(3, 3);
    EXPECT_EQ(4, read_canvas(canvas, Bytes{'J', 'U', 'N', 'K', 0, 0, 0, 0}));
    EXPECT_EQ(0, canvas.width);
    // A fourth byte of 7 instead of 8 is enough for refusal, whatever follows it.
    EXPECT_EQ(4, read_canvas(canvas, Bytes{'G', 'I', 'F', '7', '8', '9', 'a', 0}));
    EXPECT_EQ(0, canvas.width);
}

TEST(ImageDispatch, InstallingAgainKeepsEveryImporter)
{
    pxf_install_importers();
    PexaCanvas canvas;
    Fixture const gif = gif_fixture(GifLayout{});
    EXPECT_EQ(-1, read_canvas(canvas, gif.bytes));
    EXPECT_EQ(gif.picture.pixels, canvas_picture(canvas).pixels);
}
