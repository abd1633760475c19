// Canvas textures per render target: kinds, uploads, refreshes, sharing, and
// what the port draws with them.
#include "GLTestSupport.h"

#include <cmath>

#include "Pexa3DShape.h"

namespace
{
struct TextureSize
{
    int width = 0;
    int height = 0;
};

// kind must be the target the texture was created for. The call leaves that binding at 0 on the
// active unit, so whatever was bound there has to be bound again before drawing.
TextureSize texture_size(GLenum kind, unsigned name)
{
    glBindTexture(kind, name);
    TextureSize size;
    glGetTexLevelParameteriv(kind, 0, GL_TEXTURE_WIDTH, &size.width);
    glGetTexLevelParameteriv(kind, 0, GL_TEXTURE_HEIGHT, &size.height);
    glBindTexture(kind, 0);
    return size;
}

// Each pixel gets its own colour from its position.
Rgba pattern(long x, long y)
{
    // x and y have different factors, so swapped axes and mirrored rows show up: (1, 0) gives 37,
    // 5, 137 while (0, 1) gives 11, 53, 43.
    return {int((x * 37 + y * 11) & 255), int((x * 5 + y * 53) & 255), int((x * 97 + y * 3 + 40) & 255), 255};
}

// Compares a surface drawn at its own size at the bottom left of a frame
// (frame_width pixels a row) with the expected texels, canvas row y being
// frame row height - 1 - y. Reports the first few wrong texels and counts them.
template <class Expected>
int wrong_texels(const std::vector<uint32_t>& frame, long frame_width, long width, long height, Expected expected)
{
    int wrong = 0;
    for (long y = 0; y < height; ++y)
    {
        for (long x = 0; x < width; ++x)
        {
            // Frame rows run from the bottom up. For a surface 40 high, canvas row 0 is read from
            // frame row 39. The red channel is in the lowest byte of the word.
            const uint32_t px = frame[static_cast<size_t>((height - 1 - y) * frame_width + x)];
            const Rgba got{int(px & 255), int(px >> 8 & 255), int(px >> 16 & 255), int(px >> 24)};
            // The increment runs for each wrong texel and the comparison limits the messages to
            // three, so the returned count stays complete. It depends on the mismatch test
            // standing first.
            if (!near_rgba(got, expected(x, y), 0) && wrong++ < 3)
                ADD_FAILURE() << "texel " << x << ", " << y << ": " << near_rgba(got, expected(x, y), 0).message();
        }
    }
    return wrong;
}

void fill_pattern(PexaCanvas& canvas, long w, long h, unsigned long flags)
{
    // The flags are set before any pixel is written, because they decide the order of the channels
    // in a word.
    canvas.set_flags(flags);
    canvas.create(w, h, nullptr, 1);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            put_pixel(canvas, x, y, pattern(x, y));
}
} // namespace

using GLCanvasTest = GLPortTest;

TEST_F(GLCanvasTest, TheKindOfTextureFollowsTheCanvasTheTargetAndTheCaller)
{
    struct Case
    {
        const char* name;
        long width, height;
        unsigned long flags;
        pxt_CanvasFiltering min_filter;
        // A positive value is passed on as the size of the tiles in both directions; otherwise the
        // canvas keeps its default.
        long subdivision;  // -1 none
        unsigned long accepted, options;
        uint32_t kind;
        int tex_width, tex_height;  // of the texture, or of the first tile
        int tiles_x, tiles_y;
        float last_u, last_v;
    };
    // The caller's two masks matter as much as the canvas: the same 640 x 480 canvas is rescaled
    // to 1024 x 512 with 5 and 5, but cut into tiles with 14 and 2. Tiles are powers of two: 640
    // is 512 + 128, which fills its last tile, and 480 is 256 + 224, so the last v is 224 / 256 =
    // 0.875. With tiles of 128, 300 leaves 44 in a tile of 64 and 200 leaves 72 in one of 128.
    const Case cases[] = {
        {"rectangle wanted", 640, 480, pxc_CanvasRectangleTexture, pxt_Filter_Linear, -1, 14, 2, pxglc_Rectangle,
         640, 480, 0, 0, 0, 0},
        {"rectangle with mipmaps", 640, 480, pxc_CanvasRectangleTexture, pxt_Filter_Linear_Mipmap_Linear, -1, 5, 5,
         pxglc_Rescaled, 1024, 512, 0, 0, 0, 0},
        {"rescaled", 640, 480, 0, pxt_Filter_Linear, -1, 5, 5, pxglc_Rescaled, 1024, 512, 0, 0, 0, 0},
        {"tiled", 640, 480, 0, pxt_Filter_Linear, -1, 14, 2, pxglc_Tiled, 512, 256, 2, 2, 1.0f, 0.875f},
        {"power of two", 512, 512, 0, pxt_Filter_Linear, -1, 5, 5, pxglc_Single, 512, 512, 0, 0, 0, 0},
        {"subdivided", 300, 200, 0, pxt_Filter_Linear, 128, 14, 2, pxglc_Tiled, 128, 128, 3, 2, 44.0f / 64.0f,
         72.0f / 128.0f},
        {"too wide, rescaled", 16400, 2, 0, pxt_Filter_Nearest, -1, 5, 5, pxglc_Rescaled, 16384, 2, 0, 0, 0, 0},
        {"too wide, tiled", 16400, 2, 0, pxt_Filter_Nearest, -1, 14, 2, pxglc_Tiled, 16384, 2, 2, 1, 16.0f / 16.0f,
         0.9999f},
        {"too wide, downscaled", 16400, 2, pxc_CanvasRectangleTexture, pxt_Filter_Nearest, -1, 28, 16,
         pxglc_Downscaled, 16384, 2, 0, 0, 0, 0},
    };
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // The width 16400 is meant to exceed the limit by 16, and the expected sizes contain the limit
    // itself. On a driver with another limit they would mean nothing, so the test stops here.
    ASSERT_EQ(max_size, 16384) << "the large cases assume llvmpipe's limit";
    ASSERT_TRUE(target->rectangle_textures);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PexaCanvas canvas;
        fill_canvas(canvas, c.width, c.height, Rgba{10, 20, 30, 255}, true);
        // fill_canvas has written the pixels in ARGB order, so that flag is given again next to
        // the case's own flags.
        canvas.set_flags(c.flags | pxc_CanvasARGB);
        canvas.filtering_min = c.min_filter;
        if (c.subdivision > 0)
            canvas.set_2Dsubdivision(c.subdivision, c.subdivision);
        PexaGLCanvas* slave = port()->find_canvas_texture(&canvas, c.accepted, c.options);
        ASSERT_NE(slave, nullptr);
        EXPECT_EQ(slave->type, c.kind);
        // Asking again with the same masks must find the existing texture and not make a second
        // one.
        EXPECT_EQ(port()->find_canvas_texture(&canvas, c.accepted, c.options), slave) << "found again";
        if (c.kind == pxglc_Tiled)
        {
            EXPECT_EQ(slave->tiles_x, c.tiles_x);
            EXPECT_EQ(slave->tiles_y, c.tiles_y);
            // The tiles are stored in one flat list with one texture name each: 2 x 2 tiles make
            // four names. Only the first tile is measured, as the last ones may be smaller.
            EXPECT_EQ(slave->tile_names.size(), size_t(c.tiles_x * c.tiles_y));
            EXPECT_FLOAT_EQ(slave->last_tile_u, c.last_u);
            EXPECT_FLOAT_EQ(slave->last_tile_v, c.last_v);
            const TextureSize first = texture_size(GL_TEXTURE_2D, slave->tile_names[0]);
            EXPECT_EQ(first.width, c.tex_width);
            EXPECT_EQ(first.height, c.tex_height);
        }
        else
        {
            // Rectangle textures belong to a target of their own in OpenGL. Binding such a name to
            // GL_TEXTURE_2D would be an error, so the target has to follow the kind.
            const GLenum kind =
                (c.kind == pxglc_Rectangle || c.kind == pxglc_Downscaled) ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
            const TextureSize size = texture_size(kind, slave->texture_name);
            EXPECT_EQ(size.width, c.tex_width);
            EXPECT_EQ(size.height, c.tex_height);
        }
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(GLCanvasTest, AnyNumberOfWritesBetweenUsesCostsOneUpload)
{
    PexaCanvas canvas;
    fill_canvas(canvas, 16, 16, Rgba{255, 0, 0, 255}, true);
    port()->set_texture(&canvas);
    // This finds the texture set_texture has just made, so the count of 1 stems from that call and
    // the lookup adds no upload.
    PexaGLCanvas* slave = port()->find_canvas_texture(&canvas, 5, 5);
    ASSERT_NE(slave, nullptr);
    EXPECT_EQ(slave->upload_count, 1);
    port()->set_texture(&canvas);
    EXPECT_EQ(slave->upload_count, 1) << "unchanged: no upload";
    // Three separate writes only mark the texture as modified; the data travels once, at the next
    // use.
    for (int i = 0; i < 3; ++i)
        put_pixel(canvas, i, 0, Rgba{0, 0, 255, 255});
    EXPECT_TRUE(slave->modified);
    port()->set_texture(&canvas);
    EXPECT_EQ(slave->upload_count, 2);
    EXPECT_FALSE(slave->modified);
    port()->set_texture(&canvas);
    EXPECT_EQ(slave->upload_count, 2);
    // The refresh reached the texture.
    port()->set_texture(nullptr);
    port()->draw_surface(&canvas, 0, 0, 0, 16, 16, rgba(1, 1, 1), rgba(-1, -1, -1));
    // The surface is 16 high and its top row is canvas row 0, so the changed texels appear at y =
    // 15.
    EXPECT_TRUE(near_rgba(pixel(0, 15), Rgba{0, 0, 255, 255}));
    EXPECT_TRUE(near_rgba(pixel(5, 15), Rgba{255, 0, 0, 255}));
}

TEST_F(GLCanvasTest, EveryFrameOfACanvasHasItsOwnTexture)
{
    PexaCanvas canvas;
    fill_canvas(canvas, 8, 8, Rgba{255, 0, 0, 255}, true, 2);
    PexaGLCanvas* first = port()->find_canvas_texture(&canvas, 5, 5);
    // The lookup goes by the canvas's current frame, so the same call with the same masks now
    // gives another texture. Both stay attached to the canvas.
    canvas.set_current_frame(1);
    PexaGLCanvas* second = port()->find_canvas_texture(&canvas, 5, 5);
    EXPECT_NE(first, second);
    EXPECT_EQ(canvas.slaves.size(), 2u);
}

TEST_F(GLCanvasTest, SurfacesShowEveryTexelOfEachKindTopRowUp)
{
    struct Case
    {
        const char* name;
        long width, height;
        unsigned long flags;
        long subdivision;
        uint32_t kind;
    };
    // 48 x 40 is cut into 32 + 16 by 32 + 8, and 50 x 37 with tiles of 16 leaves remainders of 2
    // and 5. A canvas of 64 x 64 stays a single texture although a subdivision is set.
    const Case cases[] = {
        {"rectangle", 48, 40, pxc_CanvasRectangleTexture, -1, pxglc_Rectangle},
        {"single", 64, 32, 0, -1, pxglc_Single},
        {"whole tiles", 64, 48, 0, 16, pxglc_Tiled},
        {"power of two with a subdivision", 64, 64, 0, 16, pxglc_Single},
        {"tiles with remainders", 48, 40, 0, -1, pxglc_Tiled},
        {"small tiles with remainders", 50, 37, 0, 16, pxglc_Tiled},
    };
    for (const Case& c : cases)
    {
        for (bool argb : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (argb ? " argb" : " native"));
            PexaCanvas canvas;
            fill_pattern(canvas, c.width, c.height, c.flags | (argb ? static_cast<unsigned long>(pxc_CanvasARGB) : 0ul));
            if (c.subdivision > 0)
                canvas.set_2Dsubdivision(c.subdivision, c.subdivision);
            // Clearing to transparent black removes the previous case's picture, which would
            // otherwise hide a surface that was not drawn.
            port()->clear_colorbuffer(rgba(0, 0, 0, 0), nullptr);
            // The surface has the size of the canvas, so one texel covers one pixel and the
            // comparison can ask for exact colours.
            port()->draw_surface(&canvas, 0, 0, 0, static_cast<float>(c.width), static_cast<float>(c.height),
                                 rgba(1, 1, 1), rgba(-1, -1, -1));
            PexaGLCanvas* slave = port()->find_canvas_texture(&canvas, 14, 2);
            ASSERT_NE(slave, nullptr);
            EXPECT_EQ(slave->type, c.kind);
            EXPECT_EQ(wrong_texels(context->read_pixels(), W, c.width, c.height, pattern), 0);
            // draw_surface must leave texturing off for both targets and no current texture, so
            // that whatever is drawn next is not textured by accident.
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
            EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE));
            EXPECT_EQ(port()->current_texture, nullptr);
        }
    }
}

TEST_F(GLCanvasTest, SurfaceColourModulatesAndTheAdditiveColourIsAdded)
{
    PexaCanvas canvas;
    fill_canvas(canvas, 8, 8, Rgba{200, 100, 40, 255}, true);
    port()->draw_surface(&canvas, 0, 0, 0, 8, 8, rgba(0.5f, 1, 0.5f), rgba(0.2f, 0, 0));
    // Red is 200 * 0.5 + 0.2 * 255 = 151. Green stays at 100, and blue is 40 * 0.5 = 20.
    EXPECT_TRUE(near_rgba(pixel(4, 4), Rgba{100 + 51, 100, 20, 255}));
    EXPECT_FALSE(glIsEnabled(GL_COLOR_SUM)) << "switched off after the surface";
    // An additive colour without a channel above 0 (all negative, or zero)
    // adds nothing and leaves the colour sum as it was.
    for (const PexaFARGBColor& none : {rgba(-1, -1, -1), rgba(0, 0, 0), rgba(-1, 0, -0.5f)})
        for (bool enabled : {true, false})
        {
            SCOPED_TRACE(std::to_string(none.red) + " " + std::to_string(none.green) + (enabled ? " on" : " off"));
            // The colour sum is switched on from outside to show that a surface without an
            // additive colour neither turns it off nor takes colour from it.
            if (enabled)
                glEnable(GL_COLOR_SUM);
            port()->draw_surface(&canvas, 8, 0, 0, 8, 8, rgba(1, 1, 1), none);
            EXPECT_EQ(glIsEnabled(GL_COLOR_SUM), enabled ? GL_TRUE : GL_FALSE);
            glDisable(GL_COLOR_SUM);
            EXPECT_TRUE(near_rgba(pixel(12, 4), Rgba{200, 100, 40, 255}));
        }
    // Outlines of a surface.
    port()->clear_colorbuffer(rgba(0, 0, 0), nullptr);
    port()->set_fill_mode(pxt_FillOutlines);
    port()->draw_surface(&canvas, 10.5f, 10.5f, 0, 20, 20, rgba(1, 1, 1), rgba(-1, -1, -1));
    // The square runs from 10.5 to 30.5, so its lower edge passes through the centres of pixel row
    // 10, while (20, 20) lies inside and stays empty.
    EXPECT_TRUE(near_rgba(pixel(20, 20), Rgba{0, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(pixel(20, 10), Rgba{200, 100, 40, 255}));
}

TEST_F(GLCanvasTest, SurfaceQuadsDrawFreeQuadsWithOneTexture)
{
    // The flag switches between a rectangle texture and a single one. Rectangle textures are
    // addressed in texels rather than from 0 to 1, so the same quads need other coordinates inside
    // the port.
    for (unsigned long flags : {0ul, static_cast<unsigned long>(pxc_CanvasRectangleTexture)})
    {
        SCOPED_TRACE(flags);
        PexaCanvas canvas;
        fill_pattern(canvas, 32, 16, flags | pxc_CanvasARGB);
        port()->clear_colorbuffer(rgba(0, 0, 0, 0), nullptr);
        port()->start_surface_quad(&canvas);
        // quad_slave holds the texture from start_surface_quad to end_surface_quad, and the quads
        // in between rely on it.
        ASSERT_NE(port()->quad_slave, nullptr);
        EXPECT_EQ(port()->quad_slave->type, flags ? pxglc_Rectangle : pxglc_Single);
        // The corners run counter-clockwise from the bottom left, and this order decides which
        // canvas corner each one shows.
        Pexa3DPoint p1(0, 0, 0), p2(32, 0, 0), p3(32, 16, 0), p4(0, 16, 0);
        port()->draw_surface_quad(p1, p2, p3, p4, rgba(1, 1, 1), rgba(0, 0, 0));
        Pexa3DPoint q1(32, 32, 0), q2(64, 32, 0), q3(64, 64, 0), q4(32, 64, 0);
        port()->draw_surface_quad(q1, q2, q3, q4, rgba(1, 1, 1), rgba(0, 0, 0));
        port()->end_surface_quad();
        EXPECT_FALSE(glIsEnabled(GL_COLOR_SUM));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE));
        EXPECT_EQ(port()->quad_slave, nullptr);
        // The first quad shows the canvas at its own size, top row at the top;
        // the second one scaled.
        EXPECT_TRUE(near_rgba(pixel(3, 15), pattern(3, 0), 0));
        EXPECT_TRUE(near_rgba(pixel(30, 0), pattern(30, 15), 0));
        // The second quad is 32 x 32, twice as high as the canvas, so its top left pixel (32, 63)
        // still shows texel (0, 0).
        EXPECT_TRUE(near_rgba(pixel(32, 63), pattern(0, 0), 0));
        EXPECT_TRUE(near_rgba(pixel(63, 32), pattern(31, 15), 0));
        // Without an open sequence nothing is drawn.
        port()->clear_colorbuffer(rgba(0, 0, 0, 0), nullptr);
        // The sequence was closed above, so there is no texture to draw with and the call must
        // leave the cleared frame alone.
        port()->draw_surface_quad(p1, p2, p3, p4, rgba(1, 1, 1), rgba(0, 0, 0));
        EXPECT_TRUE(near_rgba(pixel(3, 3), Rgba{0, 0, 0, 0}));
    }
}

TEST_F(GLCanvasTest, TexturedVertexListsUseAddressModeAndColourOperation)
{
    PexaCanvas canvas;
    fill_canvas(canvas, 4, 4, Rgba{0, 255, 0, 255}, false);
    put_pixel(canvas, 0, 0, Rgba{255, 0, 0, 255});
    put_pixel(canvas, 3, 3, Rgba{0, 0, 255, 255});
    port()->set_texture(&canvas);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(port()->current_texture, &canvas);
    // Replace: the vertex colour does not matter.
    port()->set_texture_color_operation(0);
    // Four texels over 16 pixels make blocks of 4 x 4, and the pixels probed here lie inside the
    // two coloured corner blocks.
    quad(0, 0, 16, 16, 0, rgba(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(near_rgba(pixel(1, 14), Rgba{255, 0, 0, 255}));  // u 0, v 0: canvas top left
    EXPECT_TRUE(near_rgba(pixel(14, 1), Rgba{0, 0, 255, 255}));
    // Modulate.
    port()->set_texture_color_operation(1);
    quad(0, 0, 16, 16, 0, rgba(0.5f, 0.5f, 0.5f));
    // The middle of the quad shows green texels, and 255 * 0.5 rounds to 128.
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{0, 128, 0, 255}));
    // Wrap against clamp, with texture coordinates up to 2.
    std::vector<PexaRenderVertex> v = textured_quad(32, 0, 32, 32, 2, 2);
    // Coordinates up to 2 over 32 pixels repeat the canvas each 16 pixels. Pixel 48 is 16 pixels
    // into the quad, where u is just above 1: wrapping gives column 0, clamping column 3.
    port()->set_texture_address_mode(1);
    port()->draw(v, pxdraw_TriangleFan);
    EXPECT_TRUE(near_rgba(pixel(48, 0), Rgba{255, 0, 0, 255})) << "wrapped back to texel (0, 0)";
    port()->set_texture_address_mode(0);
    port()->draw(v, pxdraw_TriangleFan);
    EXPECT_TRUE(near_rgba(pixel(48, 0), Rgba{0, 255, 0, 255})) << "clamped to the last column";
    // Null and empty canvases turn texturing off without an OpenGL error.
    PexaCanvas empty;
    // This canvas was created without any size. It has to behave like null, so no texture may be
    // made for it.
    port()->set_texture(&empty);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_EQ(port()->current_texture, nullptr);
    port()->set_texture(&canvas);
    port()->set_texture(nullptr);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    port()->draw_surface(&empty, 0, 0, 0, 16, 16, rgba(1, 1, 1), rgba(0, 0, 0));
    port()->start_surface_quad(&empty);
    EXPECT_EQ(port()->quad_slave, nullptr);
    // Ending a sequence that never got a texture must be harmless, since callers pair start and
    // end whatever the canvas.
    port()->end_surface_quad();
    EXPECT_TRUE(empty.slaves.empty());
}

TEST_F(GLCanvasTest, ExtraPassesModulateOnUpToFourUnits)
{
    ASSERT_EQ(target->max_texture_units, 4) << "llvmpipe's eight units are capped at four";
    PexaCanvas base, a, b, c;
    // The base is white and each extra canvas halves another channel, so a pass that was left out
    // can be told from the channel that stays at 255.
    fill_canvas(base, 4, 4, Rgba{255, 255, 255, 255}, true);
    fill_canvas(a, 4, 4, Rgba{255, 128, 255, 255}, true);
    fill_canvas(b, 4, 4, Rgba{128, 255, 255, 255}, true);
    fill_canvas(c, 4, 4, Rgba{255, 255, 128, 255}, true);
    // Three extra passes plus the base texture use all four units.
    PexaExtraTexturePassSet passes(3);
    passes[0].texture = &a;
    passes[1].texture = &b;
    passes[2].texture = &c;
    port()->set_texture(&base);
    port()->set_extra_texture_passes(&passes);
    // The port keeps the caller's pointer and not a copy, so the set has to outlive its use.
    EXPECT_EQ(port()->extra_passes, &passes);
    // Setting up the passes works on other units, and afterwards unit 0 has to be active again, as
    // later texture calls act on the active one.
    EXPECT_FALSE(port()->other_unit_active);
    std::vector<PexaRenderVertex> v = textured_quad(0, 0, 16, 16, 0, 0);
    // Each vertex carries one extra coordinate for each pass. The canvases are of one colour, so
    // the values do not matter.
    for (PexaRenderVertex& vertex : v)
        vertex.extra_uv.resize(3);
    port()->draw(v, pxdraw_TriangleFan);
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{128, 128, 128, 255}));

    // A pass without canvas ends the list: the units after it are off.
    PexaExtraTexturePassSet cut(3);
    // cut[1] stays without a canvas, so b in cut[2] must be ignored: red stays at 255 where b
    // would have halved it.
    cut[0].texture = &a;
    cut[2].texture = &b;
    port()->set_extra_texture_passes(&cut);
    port()->draw(v, pxdraw_TriangleFan);
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{255, 128, 255, 255}));
    for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE3})
    {
        glActiveTexture(unit);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    }
    // Unit 0 is made active again by hand, because the port's next calls assume it.
    glActiveTexture(GL_TEXTURE0);

    port()->set_extra_texture_passes(nullptr);
    EXPECT_EQ(port()->extra_passes, nullptr);
    glActiveTexture(GL_TEXTURE1);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    glActiveTexture(GL_TEXTURE0);
    port()->draw(v, pxdraw_TriangleFan);
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{255, 255, 255, 255}));

    // On a target with one texture unit extra passes do nothing.
    target->max_texture_units = 1;
    port()->set_extra_texture_passes(&passes);
    EXPECT_EQ(port()->extra_passes, nullptr);
    target->max_texture_units = 4;
}

TEST_F(GLCanvasTest, MipmappedCanvasesAverageWhenMinified)
{
    PexaCanvas canvas;
    canvas.set_flags(pxc_CanvasARGB);
    canvas.create(64, 64, nullptr, 1);
    // A checkerboard of single texels averages to 127 in each channel at any smaller level.
    // Without mipmaps, a surface reduced by eight would pick a few texels and come out nearer to
    // black or white.
    for (long y = 0; y < 64; ++y)
        for (long x = 0; x < 64; ++x)
            put_pixel(canvas, x, y, ((x + y) & 1) ? Rgba{255, 255, 255, 255} : Rgba{0, 0, 0, 255});
    canvas.filtering_min = pxt_Filter_Linear_Mipmap_Linear;
    canvas.filtering_mag = pxt_Filter_Linear_Mipmap_Linear;  // magnification has no mipmaps: taken as linear
    port()->draw_surface(&canvas, 0, 0, 0, 8, 8, rgba(1, 1, 1), rgba(-1, -1, -1));
    const Rgba px = pixel(4, 4);
    EXPECT_NEAR(px[0], 127, 3);
    // A refresh re-uploads every level.
    put_pixel(canvas, 0, 0, Rgba{255, 255, 255, 255});
    port()->draw_surface(&canvas, 0, 0, 0, 8, 8, rgba(1, 1, 1), rgba(-1, -1, -1));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(MipmapGenerator, HalvesDownToOnePixelAveragingBytesRoundedDown)
{
    std::vector<uint32_t> row(256);
    for (size_t i = 0; i < row.size(); ++i)
        row[i] = (i & 1) ? 0xFFFFFFFFu : 0u;
    // The arguments are the pixels, the width, the height and the length of a row in pixels.
    PexaMipmapGenerator generator(row.data(), 256, 1, 256);
    std::vector<std::pair<int, int>> sizes{{generator.width, generator.height}};
    while (generator.generate_next_mipmap())
        sizes.emplace_back(generator.width, generator.height);
    // 256 halves eight times down to 1, which makes nine sizes with the original. The height is
    // already 1 and stays there.
    ASSERT_EQ(sizes.size(), 9u);
    EXPECT_EQ(sizes[1], (std::pair<int, int>{128, 1}));
    EXPECT_EQ(sizes.back(), (std::pair<int, int>{1, 1}));
    EXPECT_EQ(generator.level, 8);
    // The first step averages 0 and 255 to 127, rounded down; later steps average equal values and
    // keep it.
    EXPECT_EQ(generator.pixels[0], 0x7F7F7F7Fu) << "255 and 0 average to 127 in every byte";
    // At 1 x 1 there is nothing left to halve, and the false result is what ends the loop above.
    EXPECT_FALSE(generator.generate_next_mipmap());

    // Rows are averaged too, and a 3 x 2 image ends at 1 x 1.
    const uint32_t image[6] = {0x10203040u, 0x30405060u, 0xFFFFFFFFu, 0x50607080u, 0x70809000u, 0u};
    PexaMipmapGenerator small(image, 3, 2, 3);
    ASSERT_TRUE(small.generate_next_mipmap());
    EXPECT_EQ(small.width, 1);
    EXPECT_EQ(small.height, 1);
    // A width of 3 halves to 1, so the third column is left out and four pixels are averaged.
    // Their lowest bytes 0x40, 0x60, 0x80 and 0 add up to 0x120, and a quarter of that is 0x48.
    EXPECT_EQ(small.pixels[0], 0x40506048u);
}

TEST_F(GLCanvasTest, ViewsSharingAnEngineShareOneTexturePerCanvas)
{
    PexaPureGLRenderTarget shared(gl.get());
    shared.prepare_first_render();
    // This target is held by pointer so that it can be closed in the middle of the test.
    auto second = std::make_unique<PexaPureGLRenderTarget>(gl.get());
    second->prepare_first_render();
    target->share_engine = &shared;
    second->share_engine = &shared;
    PexaCanvas canvas;
    fill_canvas(canvas, 8, 8, Rgba{1, 2, 3, 255}, true);
    PexaGLCanvas* slave = port()->find_canvas_texture(&canvas, 5, 5);
    ASSERT_NE(slave, nullptr);
    // The texture is attached to the shared engine and not to the view that asked for it, which is
    // why the second view finds the same one.
    EXPECT_EQ(slave->engine, &shared);
    EXPECT_EQ(second->port->find_canvas_texture(&canvas, 5, 5), slave);
    EXPECT_EQ(canvas.slaves.size(), 1u);
    const unsigned name = slave->texture_name;
    EXPECT_TRUE(glIsTexture(name));
    // Closing one view frees the shared textures; the other makes them again on next use.
    second.reset();
    // Closing the view removes the entry from the canvas as well as the OpenGL texture, so no
    // stale pointer stays behind for the view that lives on; slave must not be used after this.
    EXPECT_TRUE(canvas.slaves.empty());
    EXPECT_FALSE(glIsTexture(name));
    EXPECT_NE(port()->find_canvas_texture(&canvas, 5, 5), nullptr);
    EXPECT_EQ(canvas.slaves.size(), 1u);
    // shared is a local and goes away before the fixture's target, so the target must stop
    // referring to it first.
    target->share_engine = nullptr;
    shared.delete_all_implementations();
}

TEST_F(GLCanvasTest, DeletingACanvasFreesItsTexturesInTheTargetsContext)
{
    auto canvas = std::make_unique<PexaCanvas>();
    fill_canvas(*canvas, 300, 200, Rgba{1, 2, 3, 255}, true);
    PexaGLCanvas* tiles = port()->find_canvas_texture(canvas.get(), 14, 2);
    ASSERT_EQ(tiles->type, pxglc_Tiled);
    // The names are copied, because the object that holds them disappears together with the
    // canvas.
    const std::vector<unsigned> names = tiles->tile_names;
    const int entered = gl->entered;
    canvas.reset();
    // A canvas can be deleted while any context is current, so the target has to enter its own
    // before it deletes the textures. The growing counter shows that it did.
    EXPECT_GT(gl->entered, entered);
    for (unsigned name : names)
        EXPECT_FALSE(glIsTexture(name));
    EXPECT_TRUE(target->slaves.empty());
}

TEST_F(GLCanvasTest, CaptureFrameReadsThePortTopRowFirstInTheCanvasOrder)
{
    port()->clear_colorbuffer(rgba(0, 0, 1), nullptr);
    // y = H - 8 is the top of the frame, since OpenGL counts rows from the bottom; the capture has
    // to turn this into canvas row 0.
    quad(0, H - 8, 8, 8, 0, rgba(1, 0, 0));  // top left of the frame
    quad(W - 8, 0, 8, 8, 0, rgba(0, 1, 0));  // bottom right
    for (bool argb : {false, true})
    {
        PexaCanvas canvas;
        fill_canvas(canvas, W, H, Rgba{0, 0, 0, 0}, argb);
        port()->capture_frame(canvas);
        canvas.lock(1);
        PexaARGBColor c;
        canvas.read_pixel(c, 2, 2);
        // read_pixel gives 16 bits for each channel, and the shift leaves the upper 8 for
        // comparison.
        EXPECT_EQ((std::array<int, 4>{c.red >> 8, c.green >> 8, c.blue >> 8, c.alpha >> 8}),
                  (std::array<int, 4>{255, 0, 0, 255}))
            << (argb ? "argb" : "native");
        canvas.read_pixel(c, W - 2, H - 2);
        EXPECT_EQ((std::array<int, 4>{c.red >> 8, c.green >> 8, c.blue >> 8, c.alpha >> 8}),
                  (std::array<int, 4>{0, 255, 0, 255}));
        canvas.read_pixel(c, 30, 30);
        EXPECT_EQ(c.blue >> 8, 255);
        canvas.unlock();
    }
    // A canvas smaller than the port takes the top left part.
    PexaCanvas small;
    fill_canvas(small, 4, 4, Rgba{0, 0, 0, 0}, true);
    port()->capture_frame(small);
    small.lock(1);
    PexaARGBColor c;
    // Both probed corners are red because the copy starts at the top row. A copy from the bottom
    // left would give blue.
    small.read_pixel(c, 0, 0);
    EXPECT_EQ(c.red >> 8, 255);
    small.read_pixel(c, 3, 3);
    EXPECT_EQ(c.red >> 8, 255);
    small.unlock();
}

TEST_F(GLCanvasTest, SurfacesAndTexturedListsSharingATextureKeepTheirOwnWrapModes)
{
    PexaCanvas canvas;
    fill_canvas(canvas, 4, 4, Rgba{0, 255, 0, 255}, true);
    put_pixel(canvas, 0, 0, Rgba{255, 0, 0, 255});
    std::vector<PexaRenderVertex> v = textured_quad(0, 0, 32, 32, 2, 2);
    // The second round starts with the texture as the surface and the clamped list left it, so it
    // shows whether set_texture puts the wrap mode back.
    for (int round = 0; round < 2; ++round)
    {
        port()->set_texture(&canvas);  // address mode 1: wrap
        port()->draw(v, pxdraw_TriangleFan);
        EXPECT_TRUE(near_rgba(pixel(16, 0), Rgba{255, 0, 0, 255})) << "round " << round;
        port()->set_texture(nullptr);
        // The surface clamps the same texture object...
        port()->draw_surface(&canvas, 40, 0, 0, 8, 8, rgba(1, 1, 1), rgba(-1, -1, -1));
        port()->set_texture(&canvas);
        port()->set_texture_address_mode(0);
        port()->draw(v, pxdraw_TriangleFan);
        EXPECT_TRUE(near_rgba(pixel(16, 0), Rgba{0, 255, 0, 255})) << "round " << round;
        // Mode 1 is restored, because the next round expects wrapping without setting it.
        port()->set_texture_address_mode(1);
        port()->set_texture(nullptr);
    }
    EXPECT_EQ(port()->find_canvas_texture(&canvas, 14, 2), port()->find_canvas_texture(&canvas, 5, 5));
}

TEST_F(GLCanvasTest, AnAddressModeSetWithoutATextureWaitsForTheNextOne)
{
    PexaCanvas a;
    fill_canvas(a, 4, 4, Rgba{0, 255, 0, 255}, true);
    put_pixel(a, 0, 0, Rgba{255, 0, 0, 255});
    PexaCanvas b;
    fill_canvas(b, 4, 4, Rgba{0, 0, 255, 255}, true);
    port()->set_texture(&a);
    port()->set_texture(nullptr);
    // With no texture bound, the mode can only be remembered. b takes it when it is set and is
    // then switched to 1, so a has to come back with wrapping.
    port()->set_texture_address_mode(0);
    port()->set_texture(&b);
    port()->set_texture_address_mode(1);
    port()->set_texture(&a);
    std::vector<PexaRenderVertex> v = textured_quad(0, 0, 32, 32, 2, 2);
    port()->draw(v, pxdraw_TriangleFan);
    // Repeated: the second copy of the texture starts with its corner texel.
    EXPECT_TRUE(near_rgba(pixel(16, 0), Rgba{255, 0, 0, 255}));
}

TEST_F(GLCanvasTest, RefreshesFollowANewSubdivisionFilterOrPixelOrder)
{
    struct Case
    {
        const char* name;
        long width, height;
        long subdivision_before, subdivision_after;  // -1 none
        pxt_CanvasFiltering filter_before, filter_after;
        bool argb_after;
    };
    // The default tiles of 48 x 40 are 2 x 2, and tiles of 16 make 3 x 3, so a refresh cannot
    // reuse the old set of textures. A changed mipmap filter needs levels to be added or no longer
    // used.
    const Case cases[] = {
        {"finer tiles", 48, 40, -1, 16, pxt_Filter_Nearest, pxt_Filter_Nearest, true},
        {"coarser tiles", 50, 37, 16, -1, pxt_Filter_Nearest, pxt_Filter_Nearest, true},
        {"tiles gain mipmaps", 48, 40, -1, -1, pxt_Filter_Nearest, pxt_Filter_Nearest_Mipmap_Nearest, true},
        {"single texture gains mipmaps", 32, 16, -1, -1, pxt_Filter_Nearest, pxt_Filter_Nearest_Mipmap_Nearest, true},
        {"single texture loses mipmaps", 32, 16, -1, -1, pxt_Filter_Nearest_Mipmap_Nearest, pxt_Filter_Nearest,
         true},
        {"pixel order changes", 32, 16, -1, -1, pxt_Filter_Nearest, pxt_Filter_Nearest, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PexaCanvas canvas;
        fill_pattern(canvas, c.width, c.height, pxc_CanvasARGB);
        canvas.filtering_min = c.filter_before;
        if (c.subdivision_before > 0)
            canvas.set_2Dsubdivision(c.subdivision_before, c.subdivision_before);
        const float w = static_cast<float>(c.width);
        const float h = static_cast<float>(c.height);
        // This first draw creates the textures with the old settings, so the draw after the
        // changes has to refresh them.
        port()->draw_surface(&canvas, 0, 0, 0, w, h, rgba(1, 1, 1), rgba(-1, -1, -1));
        // The words are written in the order the canvas will declare.
        canvas.set_flags(c.argb_after ? static_cast<unsigned long>(pxc_CanvasARGB) : 0ul);
        // The new content is the pattern with x and y swapped. It differs from the old almost
        // everywhere off the diagonal, so a tile that kept its old data is noticed.
        for (long y = 0; y < c.height; ++y)
            for (long x = 0; x < c.width; ++x)
                put_pixel(canvas, x, y, pattern(y, x));
        // The filter and the tile size change after the last pixel was written. The refresh has to
        // read them when the canvas is next used, not when it was marked as modified.
        canvas.filtering_min = c.filter_after;
        canvas.set_2Dsubdivision(c.subdivision_after, c.subdivision_after);
        port()->clear_colorbuffer(rgba(0, 0, 0, 0), nullptr);
        port()->draw_surface(&canvas, 0, 0, 0, w, h, rgba(1, 1, 1), rgba(-1, -1, -1));
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const auto swapped = [](long x, long y) { return pattern(y, x); };
        EXPECT_EQ(wrong_texels(context->read_pixels(), W, c.width, c.height, swapped), 0);
    }
}

TEST_F(GLCanvasTest, InternalFormatHintsAndCompressionUploadAndRefreshCleanly)
{
    struct Case
    {
        unsigned long flags;
        uint32_t hint;
        long width, height;
    };
    const Case cases[] = {
        {pxc_CanvasCompressed, 0xFFFFFFFF, 64, 32},
        {pxc_CanvasCompressed | pxc_CanvasRectangleTexture, 0xFFFFFFFF, 50, 37},
        {pxc_CanvasCompressed, 0xFFFFFFFF, 50, 37},
        {0, 32, 16, 16},
        {0, 8, 16, 16},
        {0, 4, 16, 16},
        {0, 2, 16, 16},
        {pxc_CanvasTexturePriority, 0xEFFFFFFF, 16, 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hint);
        PexaCanvas canvas;
        fill_canvas(canvas, c.width, c.height, Rgba{255, 255, 255, 255}, true);
        canvas.set_flags(c.flags | pxc_CanvasARGB);
        canvas.set_internal_pixel_format(c.hint);
        port()->draw_surface(&canvas, 0, 0, 0, 8, 8, rgba(1, 1, 1), rgba(-1, -1, -1));
        // The tolerance of 8 leaves room for compressed formats and formats of few bits, which do
        // not store colours exactly.
        EXPECT_TRUE(near_rgba(pixel(4, 4), Rgba{255, 255, 255, 255}, 8));
        // One changed texel forces a refresh of a texture that already has its internal format.
        // This path is checked for OpenGL errors, not for its pixels.
        put_pixel(canvas, 0, 0, Rgba{0, 0, 0, 255});
        port()->draw_surface(&canvas, 0, 0, 0, 8, 8, rgba(1, 1, 1), rgba(-1, -1, -1));
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}
