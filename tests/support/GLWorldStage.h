// A world to draw end to end with OpenGL (tests and benchmarks): one layer
// and a viewport over the whole frame, and pick requests of one pixel.
#pragma once

#include "PexaLayer.h"
#include "PexaViewPort.h"
#include "PexaWorld.h"

struct GLWorldStage
{
    // An orthographic layer has its origin in the middle of the frame, y up,
    // one unit a pixel.
    GLWorldStage(int width, int height, bool orthographic)
    {
        layer = new PexaLayer();
        layer->link(&world);
        if (orthographic)
        {
            layer->projection_type = pxproj_Orthographic;
            layer->near_clip = -5000.0f;
            layer->far_clip = 5000.0f;
        }
        world.container_link_element(&viewport);
        viewport.unlink_layer();
        PexaRect view{0, 0, width, height};
        viewport.setbounds(&view);
    }
    ~GLWorldStage() { viewport.unlink(); }
    GLWorldStage(const GLWorldStage&) = delete;
    GLWorldStage& operator=(const GLWorldStage&) = delete;

    PexaWorld world;
    PexaLayer* layer = nullptr;  // owned by the world
    PexaViewPort viewport;
};

// A pick request of the pixel at (x, y).
inline PexaPickRequest pick_request_at(float x, float y)
{
    PexaPickRequest request;
    request.x = x;
    request.y = y;
    request.width = 1;
    request.height = 1;
    return request;
}
