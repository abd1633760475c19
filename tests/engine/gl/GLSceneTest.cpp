// A world drawn and picked end to end: viewport, layer and canvas element
// through the OpenGL target into the headless frame buffer.
#include "GLTestSupport.h"

#include "PexaCanvasElement.h"
#include "PexaLayer.h"
#include "PexaViewPort.h"
#include "PexaWorld.h"

TEST_F(GLPortTest, AWorldsCanvasElementReachesTheFrameBufferAndThePick)
{
    port()->end_render();
    PexaWorld world;
    auto* layer = new PexaLayer();
    layer->link(&world);
    PexaViewPort viewport;
    world.container_link_element(&viewport);
    viewport.unlink_layer();
    PexaRect view{0, 0, W, H};
    viewport.setbounds(&view);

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

    PexaPickRequest hit_request;
    hit_request.x = W / 2;
    hit_request.y = H / 2;
    hit_request.width = 1;
    hit_request.height = 1;
    target->pick_viewport(&viewport, &hit_request);
    EXPECT_EQ(hit_request.closest.type, 1);
    EXPECT_EQ(hit_request.closest.element, element);

    PexaPickRequest miss_request;
    miss_request.x = 1;
    miss_request.y = 1;
    miss_request.width = 1;
    miss_request.height = 1;
    target->pick_viewport(&viewport, &miss_request);
    EXPECT_EQ(miss_request.closest.type, 0);
    EXPECT_EQ(viewport.pick_request, nullptr);

    element->set_canvas(nullptr);
    viewport.unlink();
    ASSERT_TRUE(port()->begin_render());
}
