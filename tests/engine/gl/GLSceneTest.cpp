// A world drawn and picked end to end: viewport, layer and canvas element
// through the OpenGL target into the headless frame buffer.
#include "GLTestSupport.h"
#include "GLWorldStage.h"

#include "PexaCanvasElement.h"

TEST_F(GLPortTest, AWorldsCanvasElementReachesTheFrameBufferAndThePick)
{
    // The fixture's SetUp left a frame open on this port. It is closed here so that
    // render_viewport can run its own, and opened again at the end because TearDown ends one.
    port()->end_render();
    GLWorldStage stage(W, H, false);
    PexaWorld& world = stage.world;
    PexaViewPort& viewport = stage.viewport;

    PexaCanvas canvas;
    fill_canvas(canvas, 40, 20, Rgba{255, 0, 0, 255}, true);
    auto* element = new PexaCanvasElement();
    element->set_canvas(&canvas);
    element->PexaWorldPosition::z = 100;
    world.container_link_element(element);

    port()->clear_all_buffers(rgba(0, 0, 0));
    target->render_viewport(&viewport);
    EXPECT_TRUE(near_rgba(pixel(W / 2, H / 2), Rgba{255, 0, 0, 255}));
    EXPECT_FALSE(near_rgba(pixel(0, 0), Rgba{255, 0, 0, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    PexaPickRequest hit_request = pick_request_at(W / 2, H / 2);
    target->pick_viewport(&viewport, &hit_request);
    EXPECT_EQ(hit_request.closest.type, 1);
    EXPECT_EQ(hit_request.closest.element, element);

    PexaPickRequest miss_request = pick_request_at(1, 1);
    target->pick_viewport(&viewport, &miss_request);
    EXPECT_EQ(miss_request.closest.type, 0);
    // The request is a local of this test, so the viewport must not keep its address after the
    // pick.
    EXPECT_EQ(viewport.pick_request, nullptr);

    // The canvas is declared after the stage and so is destroyed first; the element, still linked
    // into the stage's world, must let go of it before.
    element->set_canvas(nullptr);
    ASSERT_TRUE(port()->begin_render());
}
