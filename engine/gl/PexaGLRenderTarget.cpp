#include "PexaGLRenderTarget.h"

#include <algorithm>
#include <cstring>

#include "PexaGL.h"
#include "PexaGLCanvas.h"
#include "PexaGLContext.h"
#include "PexaGLRenderPort.h"
#include "PexaRetarget.h"
#include "PexaRenderer.h"
#include "PexaViewPort.h"

namespace
{
constexpr pxt_EngineID gl_engine_id = 3;

} // namespace

// ---------------------------------------------------------------- GL targets

PexaGLRenderTarget::PexaGLRenderTarget(PexaRenderer* owner, PexaWindow* window, PexaGLContext* context)
    : PexaRenderTarget(owner, gl_engine_id, window), gl_context(context)
{
    init_retarget();
}

PexaGLRenderTarget::~PexaGLRenderTarget()
{
    // Every canvas texture enters the context it was made in through its own
    // handle; nothing here depends on the derived target, which is gone.
    delete_all_implementations();
    delete retarget;
    retarget = nullptr;
}

PexaRenderPort* PexaGLRenderTarget::new_port()
{
    return new PexaGLRenderPort(this);
}

void PexaGLRenderTarget::render()
{
    enter_context();
    prepare_context(target_window);
    prepare_first_render();
    for (PexaRenderPort* port : ports)
        port->render();
    if (get_pick_mode() == nullptr)
        flip_buffers();
    exit_context();
}

void PexaGLRenderTarget::prepare_context(PexaWindow*)
{
}

void PexaGLRenderTarget::set_context()
{
}

void PexaGLRenderTarget::enter_context()
{
    if (gl_context != nullptr)
        gl_context->enter_context();
}

void PexaGLRenderTarget::exit_context()
{
    if (gl_context != nullptr)
        gl_context->exit_context();
}

void PexaGLRenderTarget::check_texture_size(long& width, long& height)
{
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (max_size <= 0)
        max_size = 64;
    const long limit = max_size;
    width = std::min(std::max(width, 1L), limit);
    height = std::min(std::max(height, 1L), limit);
    width = std::min(pexa_next_power_of_two(width), limit);
    height = std::min(pexa_next_power_of_two(height), limit);
}

PexaPickRequest* PexaGLRenderTarget::get_pick_mode()
{
    return renderer != nullptr ? renderer->pick_request : nullptr;
}

void PexaGLRenderTarget::init_retarget()
{
    // Targets of this kind draw into a context that someone else owns; they
    // hold no platform half of their own.
}

void PexaGLRenderTarget::flip_buffers()
{
}

bool PexaGLRenderTarget::get_video_bounds(PexaRect&)
{
    // No video engine of this system reports screen bounds to its targets.
    return false;
}

void PexaGLRenderTarget::prepare_first_render()
{
    if (!first_render)
        return;
    first_render = false;
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    max_texture_units = std::clamp(static_cast<int>(units), 1, max_units);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    rectangle_textures = extensions != nullptr && std::strstr(extensions, "GL_EXT_texture_rectangle") != nullptr;
}

// ---------------------------------------------------------------- pure GL targets

PexaPureGLRenderTarget::PexaPureGLRenderTarget(PexaGLContext* context) : PexaGLRenderTarget(nullptr, nullptr, context)
{
    port = new PexaGLRenderPort(this);
}

PexaPickRequest* PexaPureGLRenderTarget::get_pick_mode()
{
    return pick_request;
}

void PexaPureGLRenderTarget::set_pick_mode(PexaPickRequest* request)
{
    pick_request = request;
}

void PexaPureGLRenderTarget::render_viewport(PexaViewPort* viewport)
{
    set_context();
    enter_context();
    prepare_first_render();
    port->set_bounds(viewport->bounds);
    set_pick_mode(nullptr);
    if (port->begin_render())
    {
        viewport->render_viewport(port);
        port->end_render();
    }
    exit_context();
}

void PexaPureGLRenderTarget::pick_viewport(PexaViewPort* viewport, PexaPickRequest* request)
{
    set_context();
    enter_context();
    prepare_first_render();
    port->set_bounds(viewport->bounds);
    set_pick_mode(request);
    viewport->pick_request = request;
    if (port->begin_render())
    {
        viewport->render_viewport(port);
        port->end_render();
    }
    viewport->pick_request = nullptr;
    set_pick_mode(nullptr);
    if (request != nullptr)
        viewport->analyze_picking_result(*request);
    exit_context();
}
