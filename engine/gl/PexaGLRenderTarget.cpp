/*
 * Runs OpenGL frames and picks for a target and manages the life of the context they need. A
 * target of a PexaGLRenderer gets a platform half that owns its context; render makes that context
 * when needed, runs the ports and swaps the buffers. A pure target borrows a context and sends one
 * viewport through one port, to draw or to pick. The context has to be current before
 * prepare_first_render and the ports issue OpenGL calls. All targets share current_context, which
 * must stop naming a context before that context is destroyed.
 */
#include "PexaGLRenderTarget.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "PexaGL.h"
#include "PexaGLCanvas.h"
#include "PexaGLContext.h"
#include "PexaGLRenderPort.h"
#include "PexaGLRenderer.h"
#include "PexaRect.h"
#include "PexaRetarget.h"
#include "PexaVideoEngine.h"
#include "PexaViewPort.h"

void* PexaGLRenderTarget::current_context = nullptr;

namespace
{
constexpr pxt_EngineID gl_engine_id = 3;

// Gives null when any link of the chain is absent, so a target can be built without a renderer, as
// pure targets are.
PexaWindow* renderer_window(PexaRenderer* renderer)
{
    return renderer != nullptr && renderer->video_engine != nullptr ? renderer->video_engine->window : nullptr;
}

} // namespace

// ---------------------------------------------------------------- GL targets

PexaGLRenderTarget::PexaGLRenderTarget(PexaRenderer* owner, PexaWindow* window, PexaGLContext* context)
    : PexaRenderTarget(owner, gl_engine_id, window != nullptr ? window : renderer_window(owner)), gl_context(context)
{
    // Called from a constructor, so this version runs even if a derived class overrides
    // init_retarget.
    init_retarget();
}

PexaGLRenderTarget::~PexaGLRenderTarget()
{
    // Every canvas texture enters the context it was made in through its own
    // handle; nothing here depends on the derived target, which is gone.
    delete_all_implementations();
    // Has to come before the delete, while the half can still tell which context it holds;
    // otherwise the shared record would go on naming a destroyed context.
    if (PexaGLRtgRenderTarget* half = target_half(); half != nullptr && half->native_context() == current_context)
        current_context = nullptr;
    // For a target that owns its context, gl_context points at this same half, so the handle ends
    // here too. The canvas textures had to go first because they are deleted through it.
    delete retarget;
    retarget = nullptr;
}

PexaGLRtgRenderTarget* PexaGLRenderTarget::target_half() const
{
    // The id check is what makes the static_cast valid. A missing half and one with another id
    // both give null, which callers take as having no context of their own.
    return retarget != nullptr && retarget->id == 10 ? static_cast<PexaGLRtgRenderTarget*>(retarget) : nullptr;
}

std::vector<int32_t> PexaGLRenderTarget::pixel_format_attributes() const
{
    // A dynamic_cast of a null renderer gives null, so the fallbacks below also cover a target
    // without one.
    auto* gl_renderer = dynamic_cast<PexaGLRenderer*>(renderer);
    const int32_t renderer_id =
        gl_renderer != nullptr && gl_renderer->retarget != nullptr ? gl_renderer->retarget->renderer_id : 0;
    const uint16_t flags = gl_renderer != nullptr ? gl_renderer->renderer_flags : 0;
    PexaVideoMode* mode = renderer != nullptr && renderer->video_engine != nullptr
                              ? renderer->video_engine->get_current_video_mode()
                              : nullptr;
    const int pixel_depth = mode != nullptr ? mode->pixel_depth : 32;
    const int32_t colour = pixel_depth <= 16 ? 5 : 8;
    const int32_t alpha = pixel_depth <= 16 ? 0 : 8;
    // The list mixes single flags with names followed by a value and stops at pxgl_End, so each
    // value must stay directly behind its name.
    return {pxgl_RendererID, renderer_id, pxgl_AllRenderers, pxgl_SingleRenderer, pxgl_DoubleBuffer, pxgl_NoRecovery,
            pxgl_RedSize,    colour,      pxgl_GreenSize,    colour,              pxgl_BlueSize,    colour,
            pxgl_AlphaSize,  alpha,       pxgl_DepthSize,    pexa_gl_depth_size(flags), pxgl_RGBA, pxgl_End};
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
    // OpenGL's selection mode writes no pixels, so swapping after a pick would show a back buffer
    // that holds no new picture.
    if (get_pick_mode() == nullptr)
        flip_buffers();
    exit_context();
}

void PexaGLRenderTarget::prepare_context(PexaWindow* window)
{
    PexaGLRtgRenderTarget* half = target_half();
    if (window == nullptr)
        return;
    if (half == nullptr)
    {
        // A target of the engine's renderer without a window system to make its context.
        if (!context_failed && dynamic_cast<PexaGLRenderer*>(renderer) != nullptr)
        {
            std::fprintf(stderr, "OpenGL window: no window system is installed to make a context\n");
            // Also keeps the message from being printed again each frame, until erase_context
            // resets the flag.
            context_failed = true;
        }
        return;
    }
    if (!half->has_context())
    {
        if (context_failed)
            return;
        if (!half->create_context(pixel_format_attributes(), window))
        {
            context_failed = true;
            return;
        }
    }
    // Runs on every call, not just after the context is made, so a different window is taken up. A
    // failure here does not set context_failed, so the next call tries again.
    if (!half->attach(window))
        return;
    set_context();
}

// Does nothing for a target that draws into someone else's context, since target_half is null
// there; enter_context is what reaches such a context.
void PexaGLRenderTarget::set_context()
{
    PexaGLRtgRenderTarget* half = target_half();
    if (half == nullptr || !half->has_context())
        return;
    // The record alone is not trusted: another context (an output view's, a
    // canvas texture's) may have been made current since.
    if (half->native_context() != current_context || !half->is_current())
        half->make_current();
    current_context = half->native_context();
}

void PexaGLRenderTarget::erase_context()
{
    PexaGLRtgRenderTarget* half = target_half();
    // Reset before the early return, because a target whose context could not be made has none to
    // destroy and still needs to be allowed another try.
    context_failed = false;
    if (half == nullptr || !half->has_context())
        return;
    // Deleting OpenGL names acts on the current context, so this one is made current before the
    // realisations are freed.
    half->make_current();
    delete_all_implementations();
    glFinish();
    if (half->native_context() == current_context)
        current_context = nullptr;
    half->destroy_context();
}

void PexaGLRenderTarget::update_context()
{
    PexaGLRtgRenderTarget* half = target_half();
    if (half == nullptr || !half->has_context())
        return;
    glFinish();
    half->update();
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

// With a maximum of 2048, a width of 300 becomes 512, 3000 becomes 2048 and 0 becomes 1.
void PexaGLRenderTarget::check_texture_size(long& width, long& height)
{
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    // The size stays 0 when the query writes nothing, as without a current context. 64 is the
    // smallest maximum that the OpenGL standard permits.
    if (max_size <= 0)
        max_size = 64;
    const long limit = max_size;
    width = std::min(std::max(width, 1L), limit);
    height = std::min(std::max(height, 1L), limit);
    // The second clamp matters when the limit is not a power of two: with a limit of 1000, 600
    // rounds up to 1024 and is cut back to 1000.
    width = std::min(pexa_next_power_of_two(width), limit);
    height = std::min(pexa_next_power_of_two(height), limit);
}

PexaPickRequest* PexaGLRenderTarget::get_pick_mode()
{
    return renderer != nullptr ? renderer->pick_request : nullptr;
}

void PexaGLRenderTarget::init_retarget()
{
    // Targets given a context draw into one that someone else owns.
    auto* gl_renderer = dynamic_cast<PexaGLRenderer*>(renderer);
    if (gl_context != nullptr || gl_renderer == nullptr || gl_renderer->retarget == nullptr)
        return;
    PexaGLRtgRenderTarget* half = gl_renderer->retarget->new_target_half();
    // The half is kept under two roles: retarget is the pointer the destructor deletes, gl_context
    // the handle used to enter and leave.
    retarget = half;
    gl_context = half;
}

void PexaGLRenderTarget::flip_buffers()
{
    PexaGLRtgRenderTarget* half = target_half();
    if (half != nullptr && half->has_context())
        half->swap_buffers();
}

bool PexaGLRenderTarget::get_video_bounds(PexaRect& bounds)
{
    if (renderer == nullptr || renderer->video_engine == nullptr)
        return false;
    PexaRect screen;
    renderer->video_engine->get_bounds(screen);
    // Returning before the assignment leaves the caller's rectangle untouched when there is no
    // screen.
    if (screen.empty())
        return false;
    bounds = screen;
    return true;
}

void PexaGLRenderTarget::prepare_first_render()
{
    if (!first_render)
        return;
    first_render = false;
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    // A report of 8 units becomes 4 and a report of 0 becomes 1, so the count stays within 1 to
    // max_units.
    max_texture_units = std::clamp(static_cast<int>(units), 1, max_units);
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // glGetString returns null when no context is current, and strstr must not be given null.
    rectangle_textures = extensions != nullptr && std::strstr(extensions, "GL_EXT_texture_rectangle") != nullptr;
}

// ---------------------------------------------------------------- pure GL targets

PexaPureGLRenderTarget::PexaPureGLRenderTarget(PexaGLContext* context) : PexaGLRenderTarget(nullptr, nullptr, context)
{
    // The null renderer passed to the base means init_retarget makes no platform half, so this
    // target never owns a context.
    port = new PexaGLRenderPort(this);
}

PexaPickRequest* PexaPureGLRenderTarget::get_pick_mode()
{
    // Replaces the base lookup through the renderer, which this target does not have.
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
    // Outside the branch, so that enter_context is matched even when begin_render returns false.
    exit_context();
}

void PexaPureGLRenderTarget::pick_viewport(PexaViewPort* viewport, PexaPickRequest* request)
{
    set_context();
    enter_context();
    prepare_first_render();
    port->set_bounds(viewport->bounds);
    set_pick_mode(request);
    // The request goes to the target as well as the viewport, so both report pick mode while the
    // port draws.
    viewport->pick_request = request;
    if (port->begin_render())
    {
        viewport->render_viewport(port);
        port->end_render();
    }
    viewport->pick_request = nullptr;
    set_pick_mode(nullptr);
    // Runs after both pick requests are cleared, so the request is passed as an argument. It also
    // runs when begin_render returned false; a null request gives an ordinary drawing pass with no
    // analysis.
    if (request != nullptr)
        viewport->analyze_picking_result(*request);
    exit_context();
}
