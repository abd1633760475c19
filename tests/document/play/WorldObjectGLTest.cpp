// A source and its tinted mirror drawn end to end: world, layer, viewport and
// world objects through the OpenGL render port into the headless frame
// buffer, read back pixel by pixel.
#include "GLTestSupport.h"
#include "GLWorldStage.h"

#include "Ky3PureWORAbstractMedia.h"
#include "Ky3PureWORCamera.h"
#include "Ky3PureWorldObject.h"
#include "WorldObjectTestSupport.h"

TEST_F(GLPortTest, ASourceAndItsTintedMirrorReachTheFrameBufferInOneFrame)
{
    port()->end_render();
    // The image outlives the world objects that show it.
    PexaCanvas canvas;
    fill_canvas(canvas, 16, 16, Rgba{255, 255, 255, 255}, true);
    wotest::FakeMedia media(ky3_MediaImage);
    media.image = &canvas;
    {
        GLWorldStage stage(W, H, true);
        PexaWorld& world = stage.world;

        auto* source = new Ky3PureWorldObject();
        source->attachRepresentation(new Ky3PureWORAbstractMedia(&media, PexaUniString("m"), PexaUniString("s")));
        source->PexaWorldPosition::x = -20.0f;
        world.container_link_element(source);
        auto* mirror = new Ky3PureWorldObject();
        mirror->setMirroringMode(source);
        mirror->mirrorFlags = ky3mirrorf_DisconnectColorModulate;
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        mirror->setSurfaceColorModulate(4, red);
        mirror->PexaWorldPosition::x = 4.0f;
        world.container_link_element(mirror);

        port()->clear_all_buffers(rgba(0, 0, 0));
        target->render_viewport(&stage.viewport);
        // The layer's orthographic view has its origin in the middle.
        EXPECT_TRUE(near_rgba(pixel(W / 2 - 12, H / 2 + 8), Rgba{255, 255, 255, 255})) << "the source, untinted";
        EXPECT_TRUE(near_rgba(pixel(W / 2 + 12, H / 2 + 8), Rgba{255, 0, 0, 255})) << "its mirror, tinted red";
        EXPECT_TRUE(near_rgba(pixel(W / 2 - 2, H / 2 + 8), Rgba{0, 0, 0, 255})) << "between them";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        float colour[4] = {};
        source->getSurfaceColorModulate(colour);
        EXPECT_EQ(colour[1], 1.0f) << "the source's colour is back after the frame";
    }
    ASSERT_TRUE(port()->begin_render());
}

TEST_F(GLPortTest, AWorldDrawnThroughACameraIsSeenFromTheMovingWorldObject)
{
    port()->end_render();
    PexaCanvas canvas;
    fill_canvas(canvas, 16, 16, Rgba{255, 255, 255, 255}, true);
    wotest::FakeMedia media(ky3_MediaImage);
    media.image = &canvas;
    {
        GLWorldStage stage(W, H, true);
        PexaWorld& world = stage.world;
        PexaViewPort& viewport = stage.viewport;
        auto* image = new Ky3PureWorldObject();
        image->attachRepresentation(new Ky3PureWORAbstractMedia(&media, PexaUniString("m"), PexaUniString("s")));
        image->PexaWorldPosition::x = -20.0f;
        world.container_link_element(image);
        auto* carrier = new Ky3PureWorldObject();
        auto* camera = new Ky3PureWORCamera(nullptr, carrier);
        carrier->attachRepresentation(camera);
        carrier->localPosition[0] = 5.0f;
        world.container_link_element(carrier);

        // The frame of the view as the output view draws it: the camera
        // places the viewport, the view links it back afterwards.
        auto frame = [&](float carrierX) {
            carrier->PexaWorldPosition::x = carrierX;
            camera->linkViewPortForRender(&viewport);
            EXPECT_EQ(viewport.parent, carrier);
            port()->clear_all_buffers(rgba(0, 0, 0));
            target->render_viewport(&viewport);
            world.container_link_element(&viewport);
            viewport.unlink_layer();
        };
        const Rgba white{255, 255, 255, 255}, black{0, 0, 0, 255};
        // The image spans 16 pixels rightwards from its position.
        frame(0.0f);
        EXPECT_TRUE(near_rgba(pixel(W / 2 - 6, H / 2 + 8), black)) << "seen from x = 5, not from the origin";
        EXPECT_TRUE(near_rgba(pixel(W / 2 - 24, H / 2 + 8), white)) << "the image moved left by 5";
        frame(10.0f);
        EXPECT_TRUE(near_rgba(pixel(W / 2 - 17, H / 2 + 8), black));
        EXPECT_TRUE(near_rgba(pixel(W / 2 - 27, H / 2 + 8), white)) << "the object moved on: the view with it";
        frame(-15.0f);
        EXPECT_TRUE(near_rgba(pixel(W / 2 - 2, H / 2 + 8), white)) << "the image moved right by 10";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    ASSERT_TRUE(port()->begin_render());
}
