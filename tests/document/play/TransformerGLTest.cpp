// A matrix of mirrored copies drawn end to end through the OpenGL render port
// into the headless frame buffer and read back copy by copy, then picked
// through the selection buffer; a grid drawn as quads, lines and points
// through its vertex array objects, one per render target; particles
// drawn as quads of the surface.
#include "GLTestSupport.h"
#include "GLWorldStage.h"

#include <memory>

#include "Ky3PureRenderingContextInfo.h"
#include "Ky3PureWORAbstractMedia.h"
#include "Ky3PureWOTGrid.h"
#include "Ky3PureWOTMatrix.h"
#include "Ky3PureWOTPEmitter.h"
#include "Ky3PureWorldObject.h"
#include "WorldObjectTestSupport.h"

TEST_F(GLPortTest, AMatrixOfMirroredCopiesShowsEachCopyTheRightWayRoundAndPicksItsWorldObject)
{
    port()->end_render();
    // An 8 x 8 image of four quadrants: red upper left, green upper right,
    // blue lower left, white lower right.
    const Rgba quadrants[2][2] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 255, 255}}};
    PexaCanvas image;
    fill_canvas(image, 8, 8, quadrants[1][1], true);
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 8; ++x)
            put_pixel(image, x, y, quadrants[y / 4][x / 4]);
    wotest::FakeMedia media(ky3_MediaImage);
    media.image = &image;
    {
        GLWorldStage stage(W, H, true);
        PexaViewPort& viewport = stage.viewport;

        auto* object = new Ky3PureWorldObject();
        object->attachRepresentation(new Ky3PureWORAbstractMedia(&media, PexaUniString("m"), PexaUniString("s")));
        std::unique_ptr<Ky3PureWorldObjectTransformer> made(
            Ky3PureWorldObjectTransformer::createTransformerByName("MATRIX"));
        auto* matrix = dynamic_cast<Ky3PureWOTMatrix*>(made.get());
        ASSERT_NE(matrix, nullptr);
        object->attachTransformer(made.release());
        matrix->columns = 3;
        matrix->rows = 2;
        matrix->scaleToSize = false;
        matrix->columnGap = 4.0f;
        matrix->rowGap = 4.0f;
        matrix->flip[0][1][0] = true;  // mirrored left to right: odd columns of the even row
        matrix->flip[1][0][1] = true;  // upside down: even columns of the odd row
        matrix->flip[0][1][1] = true;  // both: the odd column of the odd row...
        matrix->flip[1][1][1] = true;
        object->PexaWorldPosition::x = -16.0f;
        object->PexaWorldPosition::y = -4.0f;
        stage.world.container_link_element(object);
        EXPECT_EQ(object->getPostTransformerWidth(), 32.0f);
        EXPECT_EQ(object->getPostTransformerHeight(), 20.0f);

        port()->clear_all_buffers(rgba(0, 0, 0));
        {
            Ky3PureRenderingContextInfo::Scope panel(W, H, target.get());
            target->render_viewport(&viewport);
        }
        EXPECT_EQ(Ky3PureRenderingContextInfo::renderTarget, nullptr);
        // The layer's orthographic view has its origin in the middle, y up.
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 3; ++column) {
                const bool flipX = matrix->flip[0][column & 1][row & 1];
                const bool flipY = matrix->flip[1][column & 1][row & 1];
                const int left = W / 2 - 16 + 12 * column;
                const int bottom = H / 2 - 4 + 12 * row;
                const int xs[2] = {left + 2, left + 6};
                const int ys[2] = {bottom + 6, bottom + 2};  // upper, lower
                for (int upper = 0; upper < 2; ++upper)
                    for (int right = 0; right < 2; ++right) {
                        const Rgba expected = quadrants[upper ^ (flipY ? 1 : 0)][right ^ (flipX ? 1 : 0)];
                        EXPECT_TRUE(near_rgba(pixel(xs[right], ys[upper]), expected))
                            << "copy " << column << "," << row << (upper == 0 ? " upper" : " lower")
                            << (right == 1 ? " right" : " left");
                    }
            }
        EXPECT_TRUE(near_rgba(pixel(W / 2 - 6, H / 2), Rgba{0, 0, 0, 255})) << "the gap between two copies";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        PexaPickRequest hit = pick_request_at(W / 2, H / 2);
        {
            Ky3PureRenderingContextInfo::Scope panel(W, H, target.get());
            target->pick_viewport(&viewport, &hit);
        }
        EXPECT_EQ(hit.closest.type, 1);
        EXPECT_EQ(hit.closest.element, object);

        PexaPickRequest miss = pick_request_at(1, 1);
        target->pick_viewport(&viewport, &miss);
        EXPECT_EQ(miss.closest.type, 0);
    }
    ASSERT_TRUE(port()->begin_render());
}

namespace {

class TransformerGLTest : public GLPortTest {
protected:
    // After a transformer drew through its own arrays, the port's next
    // frame draws as it should: a green square on black, no GL error.
    void expectAnOrdinaryDrawAfterwards()
    {
        ASSERT_TRUE(port()->begin_render());
        use_pixel_projection();
        port()->clear_all_buffers(rgba(0, 0, 0));
        std::vector<PexaRenderVertex> quad = textured_quad(8, 8, 16, 16, 1, 1);
        for (PexaRenderVertex& v : quad)
            v.color = PexaFARGBColor{0, 1, 0, 1};
        port()->set_texture(nullptr);
        port()->draw(quad, pxdraw_TriangleFan);
        port()->flush_pipeline();
        EXPECT_TRUE(near_rgba(pixel(16, 16), Rgba{0, 255, 0, 255}));
        EXPECT_TRUE(near_rgba(pixel(30, 30), Rgba{0, 0, 0, 255}));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
};

}  // namespace

TEST_F(TransformerGLTest, AGridDrawsItsSurfaceUprightAsQuadsLinesAndPointsWithOneSlavePerTarget)
{
    port()->end_render();
    // A 32 x 32 image of four quadrants: red upper left, green upper right,
    // blue lower left, white lower right.
    const Rgba quadrants[2][2] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 255, 255}}};
    PexaCanvas image;
    fill_canvas(image, 32, 32, quadrants[1][1], true);
    for (long y = 0; y < 32; ++y)
        for (long x = 0; x < 32; ++x)
            put_pixel(image, x, y, quadrants[y / 16][x / 16]);
    wotest::FakeMedia media(ky3_MediaImage);
    media.image = &image;
    PexaPureGLRenderTarget second(gl.get());
    second.prepare_first_render();
    {
        GLWorldStage stage(W, H, true);
        auto* object = new Ky3PureWorldObject();
        object->attachRepresentation(new Ky3PureWORAbstractMedia(&media, PexaUniString("m"), PexaUniString("s")));
        auto* grid = dynamic_cast<Ky3PureWOTGrid*>(Ky3PureWorldObjectTransformer::createTransformerByName("GRID"));
        ASSERT_NE(grid, nullptr);
        object->attachTransformer(grid);
        Ky3PatchObject& patch = *grid->patch;
        patch.setShape(ky3patch_Flat);
        ASSERT_TRUE(patch.setSize(3, 3));
        object->PexaWorldPosition::x = -16.0f;
        object->PexaWorldPosition::y = -16.0f;
        stage.world.container_link_element(object);
        EXPECT_EQ(object->getPostTransformerWidth(), 32.0f);

        auto render = [&](PexaPureGLRenderTarget& into) {
            port()->clear_all_buffers(rgba(0, 0, 0));
            Ky3PureRenderingContextInfo::Scope panel(W, H, &into);
            into.render_viewport(&stage.viewport);
        };
        render(*target);
        for (int upper = 0; upper < 2; ++upper)
            for (int right = 0; right < 2; ++right) {
                const int x = W / 2 + (right != 0 ? 8 : -8);
                const int y = H / 2 + (upper != 0 ? 8 : -8);
                EXPECT_TRUE(near_rgba(pixel(x, y), quadrants[1 - upper][right]))
                    << (upper != 0 ? "upper" : "lower") << (right != 0 ? " right" : " left");
            }
        EXPECT_TRUE(near_rgba(pixel(W / 2 - 20, H / 2), Rgba{0, 0, 0, 255})) << "outside the grid";
        EXPECT_EQ(patch.slaves.size(), 1u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        const Rgba black{0, 0, 0, 255};
        patch.setFillMode(pxt_FillOutlines);
        grid->pointLineSize = 3.0f;
        render(*target);
        EXPECT_FALSE(near_rgba(pixel(W / 2, H / 2 + 8), black)) << "the middle column's line";
        EXPECT_FALSE(near_rgba(pixel(W / 2 - 8, H / 2), black)) << "the middle row's line";
        EXPECT_TRUE(near_rgba(pixel(W / 2 - 8, H / 2 + 8), black)) << "inside a cell";
        patch.setFillMode(pxt_FillPoints);
        grid->pointLineSize = 4.0f;
        render(*target);
        EXPECT_FALSE(near_rgba(pixel(W / 2, H / 2), black)) << "the middle vertex";
        EXPECT_FALSE(near_rgba(pixel(W / 2 + 15, H / 2 + 15), black)) << "the upper right vertex";
        EXPECT_TRUE(near_rgba(pixel(W / 2, H / 2 + 8), black)) << "between two vertices";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        // A second target gets its own slave; a new size deletes both, each
        // in its target's context.
        render(second);
        EXPECT_EQ(patch.slaves.size(), 2u);
        const int entered = gl->entered;
        ASSERT_TRUE(patch.setSize(4, 4));
        EXPECT_TRUE(patch.slaves.empty());
        EXPECT_EQ(gl->entered, entered + 2);
        EXPECT_EQ(gl->exited, gl->entered);
        render(*target);
        EXPECT_EQ(patch.slaves.size(), 1u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    expectAnOrdinaryDrawAfterwards();
}

TEST_F(TransformerGLTest, ParticlesDrawQuadsOfTheSurfaceAndLeaveThePortAsItWas)
{
    port()->end_render();
    // A 32 x 32 image: red above, blue below.
    PexaCanvas image;
    fill_canvas(image, 32, 32, Rgba{0, 0, 255, 255}, true);
    for (long y = 0; y < 16; ++y)
        for (long x = 0; x < 32; ++x)
            put_pixel(image, x, y, Rgba{255, 0, 0, 255});
    wotest::FakeMedia media(ky3_MediaImage);
    media.image = &image;
    {
        GLWorldStage stage(W, H, true);
        auto* object = new Ky3PureWorldObject();
        object->attachRepresentation(new Ky3PureWORAbstractMedia(&media, PexaUniString("m"), PexaUniString("s")));
        auto* pemitter =
            dynamic_cast<Ky3PureWOTPEmitter*>(Ky3PureWorldObjectTransformer::createTransformerByName("PEMITTER"));
        ASSERT_NE(pemitter, nullptr);
        object->attachTransformer(pemitter);
        Ky3ParticleEmitterObject& emitter = *pemitter->emitter;
        emitter.particlesPerSecond = 0.0f;
        emitter.speed = 0.0f;
        emitter.position[0] = -12.0f;
        emitter.accumulator = 2.0f;  // two particles at the next draw
        stage.world.container_link_element(object);

        port()->clear_all_buffers(rgba(0, 0, 0));
        {
            Ky3PureRenderingContextInfo::Scope panel(W, H, target.get());
            target->render_viewport(&stage.viewport);
        }
        ASSERT_EQ(emitter.particles.size(), 2u);
        EXPECT_EQ(emitter.slaves.size(), 1u);
        // Both particles show the whole image upright, centred 12 px left of
        // the middle.
        EXPECT_TRUE(near_rgba(pixel(W / 2 - 12, H / 2 + 8), Rgba{255, 0, 0, 255})) << "upper half";
        EXPECT_TRUE(near_rgba(pixel(W / 2 - 12, H / 2 - 8), Rgba{0, 0, 255, 255})) << "lower half";
        EXPECT_TRUE(near_rgba(pixel(W / 2 + 8, H / 2), Rgba{0, 0, 0, 255})) << "right of the quads";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        // More particles than the arrays hold: the slave is made again.
        emitter.accumulator = 600.0f;
        {
            Ky3PureRenderingContextInfo::Scope panel(W, H, target.get());
            target->render_viewport(&stage.viewport);
        }
        EXPECT_EQ(emitter.particles.size(), 602u);
        EXPECT_EQ(emitter.slaves.size(), 1u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    expectAnOrdinaryDrawAfterwards();
}
