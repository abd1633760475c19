/*
 * Turns the engine's drawing calls into fixed-function OpenGL commands for one render target.
 * render opens a frame with begin_render, broadcasts the draw message with the port as its
 * argument, and closes with end_render. Fields such as blend_on, zbuffer_write, current_texture
 * and extra_passes mirror GL's state so that repeated settings cost no GL call; a GL change that
 * bypasses them makes later calls skip work that is needed. Textures come from
 * find_canvas_texture, which makes or refreshes the canvas's slave, and geometry is then sent
 * vertex by vertex.
 */
#include "PexaGLRenderPort.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Pexa3DShape.h"
#include "PexaCanvas.h"
#include "PexaGL.h"
#include "PexaGLCanvas.h"
#include "PexaGLRenderTarget.h"
#include "PexaRect.h"
#include "PexaWindow.h"

// Shared by the ports and kept between picks, so it stays at the largest size asked for until the
// last port is destroyed.
std::vector<uint32_t> PexaGLRenderPort::picking_buffer;
int PexaGLRenderPort::nrenderers = 0;

namespace
{
// The engine's blend factor code is the index, so the order is fixed. valid_blend_factor guards
// the range 0 to 10, which these eleven entries cover.
const GLenum blend_factors[] = {GL_ZERO,
                                GL_ONE,
                                GL_DST_COLOR,
                                GL_SRC_COLOR,
                                GL_ONE_MINUS_DST_COLOR,
                                GL_ONE_MINUS_SRC_COLOR,
                                GL_SRC_ALPHA,
                                GL_ONE_MINUS_SRC_ALPHA,
                                GL_DST_ALPHA,
                                GL_ONE_MINUS_DST_ALPHA,
                                GL_SRC_ALPHA_SATURATE};
const GLenum blend_equations[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
// Indexed by the engine's depth function code; set_zbuffer_func refuses codes outside 0 to 7.
const GLenum depth_functions[] = {GL_NEVER, GL_ALWAYS, GL_LESS, GL_LEQUAL, GL_EQUAL, GL_GEQUAL, GL_GREATER, GL_NOTEQUAL};
// Indexed by the draw mode. Points and lines come before the filled primitives, and draw relies on
// that when it compares a mode with pxdraw_LineLoop.
const GLenum draw_primitives[] = {GL_POINTS,    GL_LINES,          GL_LINE_STRIP,   GL_LINE_LOOP,
                                  GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN, GL_POLYGON};

// Texture coordinate just inside the far edge of a texture.
constexpr float edge = 0.9999f;
// Options and accepted kinds of the canvas textures of each caller.
constexpr unsigned long texture_kinds = pxglc_Rescaled | pxglc_Single;
// Rescaled textures are not accepted for surfaces: a canvas that does not fit one texture is cut
// into tiles and keeps its pixels.
constexpr unsigned long surface_kinds = pxglc_Tiled | pxglc_Single | pxglc_Rectangle;
// A quad is one polygon with one texture, so tiles are not accepted here and a canvas that does
// not fit is rescaled.
constexpr unsigned long quad_kinds = pxglc_Rescaled | pxglc_Single | pxglc_Rectangle;
// Material flag of blended materials, drawn in the second pass.
constexpr uint16_t material_blended = 0x1;
constexpr uint16_t polygon_two_sided = 0x2;
constexpr uint16_t polygon_hidden = 0x4;
// Selection records are at most this many entries per expected id.
constexpr unsigned long pick_entries_per_id = 16;
// 4,194,304 ids at 16 entries of 4 bytes each limit the selection buffer to 256 MiB.
constexpr unsigned long max_expected_ids = 1ul << 22;

bool valid_blend_factor(int f)
{
    return f >= 0 && f <= 10;
}

// A range test, so the valid fill modes must stay between points and solid in the enumeration.
bool valid_fill_mode(int m)
{
    return m >= pxt_FillPoints && m <= pxt_FillSolid;
}

void color4(const PexaFARGBColor& c, GLfloat out[4])
{
    out[0] = c.red;
    out[1] = c.green;
    out[2] = c.blue;
    out[3] = c.alpha;
}

// Magnification has no mipmaps: the mipmapped codes magnify with their base filter.
GLenum mag_filter(int32_t filtering)
{
    return (filtering == 1 || filtering == 4 || filtering == 5) ? GL_LINEAR : GL_NEAREST;
}

// Rectangle textures have no mipmap levels, so a mipmap code falls back to its base filter: code 4
// gives GL_LINEAR there and GL_LINEAR_MIPMAP_NEAREST on a 2D texture.
GLenum min_filter(int32_t filtering, bool rectangle)
{
    if (rectangle)
        return mag_filter(filtering);
    return pexa_gl_filter(filtering);
}

// The same corner vertices serve the three fill modes: as points, as a loop around the edge, or as
// a filled face.
GLenum surface_primitive(int fill_mode, bool rectangle)
{
    if (fill_mode == pxt_FillPoints)
        return GL_POINTS;
    if (fill_mode == pxt_FillOutlines)
        return GL_LINE_LOOP;
    return rectangle ? GL_QUADS : GL_POLYGON;
}
} // namespace

PexaGLRenderPort::PexaGLRenderPort(PexaGLRenderTarget* owner) : PexaRenderPort(owner)
{
    ++nrenderers;
}

// clear alone would keep the vector's capacity; shrink_to_fit asks for the memory back as well.
PexaGLRenderPort::~PexaGLRenderPort()
{
    if (--nrenderers == 0)
    {
        picking_buffer.clear();
        picking_buffer.shrink_to_fit();
    }
}

// An unchecked cast; it holds because the constructor accepts nothing but a PexaGLRenderTarget as
// owner.
PexaGLRenderTarget* PexaGLRenderPort::gl_target() const
{
    return static_cast<PexaGLRenderTarget*>(target);
}

// ---------------------------------------------------------------- frame

bool PexaGLRenderPort::begin_render()
{
    PexaWindow* window = gl_target()->target_window;
    PexaRect screen;
    if (window != nullptr && gl_target()->get_video_bounds(screen))
    {
        // A window wholly off the screen is not drawn. Touching edges count as outside: on a
        // screen that ends at 1920, a window at x 1920 is skipped.
        const int x = window->x;
        const int y = window->y;
        if (x >= screen.right || x + window->width <= screen.left || y >= screen.bottom ||
            y + window->height <= screen.top)
            return false;
    }
    apply_viewport();
    // A port that covers part of its window draws only there.
    if (window != nullptr &&
        (bounds.left != 0 || bounds.top != 0 || bounds.right != window->width || bounds.bottom != window->height))
    {
        // clip_box holds x, y, width and height as glScissor takes them, with y counted from the
        // window's bottom. In a window 600 high, a port from row 100 to row 300 gets y 300 and
        // height 200.
        clipping_on = true;
        clip_box[0] = bounds.left;
        clip_box[1] = window->height - bounds.bottom;
        clip_box[2] = bounds.right - bounds.left;
        clip_box[3] = bounds.bottom - bounds.top;
        glEnable(GL_SCISSOR_TEST);
        glScissor(clip_box[0], clip_box[1], clip_box[2], clip_box[3]);
    }
    // Saved after the port's own box is in place, so that enable_clipping_rect(false) goes back to
    // the port's area instead of opening the whole window.
    saved_clipping_on = clipping_on;
    std::copy(clip_box, clip_box + 4, saved_clip_box);
    if (!frame_started)
    {
        // Runs in the port's first drawn frame, because the queries below need a current context.
        frame_started = true;
        // Blend equations are core from OpenGL 1.4 on; the imaging subset
        // need not be listed for them.
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        int major = 0;
        int minor = 0;
        if (version != nullptr)
            std::sscanf(version, "%d.%d", &major, &minor);
        // A version of 1.4 passes by its number, while 1.3 needs the extension in the list. With
        // neither string available imaging is false, and set_blend_equation then ignores its
        // calls.
        imaging = (extensions != nullptr && std::strstr(extensions, "GL_ARB_imaging") != nullptr) ||
                  major > 1 || (major == 1 && minor >= 4);
        // The table's size decides which light numbers light_record accepts. Assigning it resets
        // the records, so light settings have to be made after the first begin_render.
        lights.assign(static_cast<size_t>(std::max(0L, get_max_lights())), Light{});
        for (size_t i = 0; i < lights.size(); ++i)
        {
            // GL transforms the position by the model view matrix in force at this moment.
            send_light_position(static_cast<long>(i), lights[i]);
            glLightfv(GL_LIGHT0 + static_cast<GLenum>(i), GL_SPOT_DIRECTION, lights[i].spot_direction);
        }
    }
    // These two records match the GL state of a new frame: address mode 1 stands for GL_REPEAT and
    // operation 1 for the GL_MODULATE set below.
    texture_address_mode = 1;
    texture_color_operation = 1;
    glEnable(GL_CULL_FACE);
    glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glCullFace(GL_BACK);
    culling_on = true;
    // Texturing is switched off below, so no texture may count as current. Otherwise
    // prepare_material would find last frame's texture already in place and not enable it again.
    current_texture = nullptr;
    current_slave = nullptr;
    const int units = gl_target()->max_texture_units;
    if (units <= 1)
    {
        glDisable(GL_TEXTURE_2D);
    }
    else
    {
        for (int u = 0; u < units; ++u)
        {
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
            glDisable(GL_TEXTURE_2D);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    // Goes with the disabled units: if the old set stayed recorded, the next call with the same
    // set would return early and leave the units off.
    extra_passes = nullptr;
    other_unit_active = false;
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glDisable(GL_FOG);
    return true;
}

void PexaGLRenderPort::end_render()
{
    // Leaves the scissor test off for whatever draws next in this context.
    if (clipping_on)
    {
        clipping_on = false;
        glDisable(GL_SCISSOR_TEST);
    }
}

// A refused frame needs no end_render, since begin_render returns false before it has changed the
// viewport, the scissor box or the records.
void PexaGLRenderPort::render()
{
    if (!begin_render())
        return;
    broadcast_message(kPexaMsgRenderPortDraw, static_cast<PexaRendererInterface*>(this));
    end_render();
}

void PexaGLRenderPort::capture_frame(PexaCanvas& canvas)
{
    PexaGLRenderTarget* t = gl_target();
    t->enter_context();
    t->prepare_context(t->target_window);
    canvas.lock(2);
    // The smaller of port and canvas is copied; a larger canvas keeps its old pixels to the right
    // and below.
    const int w = std::min(bounds.right - bounds.left, canvas.width);
    const int h = std::min(bounds.bottom - bounds.top, canvas.height);
    if (w > 0 && h > 0 && canvas.pixels != nullptr)
    {
        // The same flag and word layouts as in PexaGLCanvas::choose_pixel_format, so a captured
        // canvas can be uploaded again without its channels being swapped.
        const bool argb = (canvas.flags & 4) != 0;
        // Lets GL write the rows row_pixels apart, straight into the canvas, when its rows are
        // longer than the copied width.
        glPixelStorei(GL_PACK_ROW_LENGTH, canvas.row_pixels);
        glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_PACK_SKIP_ROWS, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        const int port_height = bounds.bottom - bounds.top;
        glReadPixels(0, port_height - h, w, h, argb ? GL_BGRA : GL_RGBA,
                     argb ? GL_UNSIGNED_INT_8_8_8_8_REV : GL_UNSIGNED_INT_8_8_8_8, canvas.pixels);
        // Pack settings are context state; leftover values would change the layout of the next
        // read.
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        // OpenGL gives the bottom row first; the canvas keeps its top row first.
        for (int y = 0; y < h / 2; ++y)
            std::swap_ranges(canvas.pixels + y * canvas.row_pixels, canvas.pixels + y * canvas.row_pixels + w,
                             canvas.pixels + (h - 1 - y) * canvas.row_pixels);
    }
    canvas.unlock();
    t->exit_context();
}

unsigned long PexaGLRenderPort::get_requirement_flags()
{
    return 0;
}

void PexaGLRenderPort::get_view_bounds(PexaRect& bounds_out)
{
    bounds_out = bounds;
}

// Has nothing to do: the port passes its commands to GL as its methods are called and keeps no
// queue of its own.
void PexaGLRenderPort::flush_pipeline()
{
}

// ---------------------------------------------------------------- clearing and clipping

void PexaGLRenderPort::apply_viewport()
{
    // The port in its own coordinates, with 0, 0 at its top left. An override is cut to this
    // rectangle; one that lies wholly outside is ignored, and the viewport covers the full port.
    PexaRect r{0, 0, bounds.right - bounds.left, bounds.bottom - bounds.top};
    if (override_viewport_on && override_viewport.bottom > 0 && override_viewport.right > 0 &&
        override_viewport.top < r.bottom && override_viewport.left < r.right)
    {
        r.left = std::max(r.left, override_viewport.left);
        r.top = std::max(r.top, override_viewport.top);
        r.right = std::min(r.right, override_viewport.right);
        r.bottom = std::min(r.bottom, override_viewport.bottom);
    }
    // The port's place in its window (OpenGL counts rows from the bottom), where its clipping is too:
    // a port that does not fill its window would otherwise draw at the window's bottom left corner.
    PexaWindow* window = gl_target()->target_window;
    const int left = window != nullptr ? bounds.left : 0;
    const int bottom = window != nullptr ? window->height - bounds.bottom : 0;
    glViewport(left + r.left, bottom + r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
}

void PexaGLRenderPort::clear_rect(unsigned mask, PexaRect* rect)
{
    // A depth clear must reach the buffer whatever the depth write switch
    // says, and leave the switch as it found it: before the first switch the
    // context's own state is read, and then known.
    if ((mask & GL_DEPTH_BUFFER_BIT) != 0 && zbuffer_write == -1)
    {
        GLboolean writing = GL_TRUE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &writing);
        zbuffer_write = writing ? 1 : 0;
    }
    // The write switch is opened for the clear and closed again below. zbuffer_write is left at 0
    // throughout, so the record matches GL again afterwards.
    const bool force_depth_write = (mask & GL_DEPTH_BUFFER_BIT) != 0 && zbuffer_write == 0;
    if (force_depth_write)
        glDepthMask(GL_TRUE);
    if (rect == nullptr)
    {
        // glClear obeys the scissor test, so with clipping on this clears the clip box and not the
        // whole window.
        glClear(mask);
    }
    else
    {
        // Moves the rectangle from port to window coordinates and cuts it to the port. With the
        // port at left 50 and top 100 in a window 600 high, {0, 0, 20, 10} becomes {50, 100, 70,
        // 110}, and the scissor box starts at y 600 - 110 = 490 with height 10.
        PexaRect r{rect->left + bounds.left, rect->top + bounds.top, rect->right + bounds.left,
                   rect->bottom + bounds.top};
        r.left = std::max(r.left, bounds.left);
        r.top = std::max(r.top, bounds.top);
        r.right = std::min(r.right, bounds.right);
        r.bottom = std::min(r.bottom, bounds.bottom);
        // An empty intersection clears nothing.
        if (r.right > r.left && r.bottom > r.top)
        {
            PexaWindow* window = gl_target()->target_window;
            const int height = window != nullptr ? window->height : bounds.bottom - bounds.top;
            if (clipping_on)
            {
                // Borrows the scissor box for this one clear and then puts clip_box back. The area
                // cleared is the requested part of the port, not its overlap with the clip box.
                glScissor(r.left, height - r.bottom, r.right - r.left, r.bottom - r.top);
                glClear(mask);
                glScissor(clip_box[0], clip_box[1], clip_box[2], clip_box[3]);
            }
            else
            {
                glEnable(GL_SCISSOR_TEST);
                glScissor(r.left, height - r.bottom, r.right - r.left, r.bottom - r.top);
                glClear(mask);
                glDisable(GL_SCISSOR_TEST);
            }
        }
    }
    if (force_depth_write)
        glDepthMask(GL_FALSE);
}

void PexaGLRenderPort::clear_all_buffers(const PexaFARGBColor& color)
{
    glClearColor(color.red, color.green, color.blue, color.alpha);
    clear_rect(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, nullptr);
}

void PexaGLRenderPort::clear_colorbuffer(const PexaFARGBColor& color, PexaRect* rect)
{
    glClearColor(color.red, color.green, color.blue, color.alpha);
    clear_rect(GL_COLOR_BUFFER_BIT, rect);
}

void PexaGLRenderPort::clear_zbuffer(PexaRect* rect)
{
    clear_rect(GL_DEPTH_BUFFER_BIT, rect);
}

// A rectangle whose right lies left of its left gives a width of 0, because glScissor rejects
// negative sizes. The scissor test itself is switched by enable_clipping_rect.
void PexaGLRenderPort::set_clipping_rect(const PexaRect& rect)
{
    clip_box[0] = rect.left;
    clip_box[1] = rect.top;
    clip_box[2] = std::max(0, rect.right - rect.left);
    clip_box[3] = std::max(0, rect.bottom - rect.top);
    glScissor(clip_box[0], clip_box[1], clip_box[2], clip_box[3]);
}

// Switching on uses the box last sent to GL. Switching off falls back to what begin_render saved:
// the port's own box if the port needed one, otherwise no clipping at all.
void PexaGLRenderPort::enable_clipping_rect(bool enable)
{
    if (enable)
    {
        glEnable(GL_SCISSOR_TEST);
        clipping_on = true;
    }
    else if (saved_clipping_on)
    {
        std::copy(saved_clip_box, saved_clip_box + 4, clip_box);
        glEnable(GL_SCISSOR_TEST);
        glScissor(clip_box[0], clip_box[1], clip_box[2], clip_box[3]);
        clipping_on = true;
    }
    else
    {
        glDisable(GL_SCISSOR_TEST);
        clipping_on = false;
    }
}

// Takes effect at once and also lasts into later frames, because begin_render applies the viewport
// with the override still on.
void PexaGLRenderPort::enable_override_viewport_bounds(const PexaRect& rect)
{
    override_viewport = rect;
    override_viewport_on = true;
    apply_viewport();
}

void PexaGLRenderPort::disable_override_viewport_bounds()
{
    override_viewport_on = false;
    apply_viewport();
}

// ---------------------------------------------------------------- depth buffer

void PexaGLRenderPort::set_zbuffer_write(pxt_ZBufferWrite write)
{
    // A record of -1, for a state not yet known, differs from both 0 and 1, so the call then
    // reaches GL whichever value is asked for.
    const int on = write == pxzw_On ? 1 : 0;
    if (on == zbuffer_write)
        return;
    zbuffer_write = on;
    glDepthMask(on ? GL_TRUE : GL_FALSE);
}

void PexaGLRenderPort::set_zbuffer_test(pxt_ZBufferTest test)
{
    const int on = test == pxzt_On ? 1 : 0;
    if (on == zbuffer_test)
        return;
    zbuffer_test = on;
    if (on)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
}

void PexaGLRenderPort::set_zbuffer_func(pxt_ZBufferFunc func)
{
    // A code outside the table is ignored and the previous function stays in force.
    if (func < 0 || func > 7)
        return;
    glDepthFunc(depth_functions[func]);
}

// ---------------------------------------------------------------- matrices and lights

void PexaGLRenderPort::set_model_view(PexaMatrix_4x4& matrix)
{
    // The sixteen floats go over in memory order, which GL reads column by column. The matrix mode
    // is left at GL_MODELVIEW, so code that needs another mode must select it itself.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&matrix.m[0][0]);
}

void PexaGLRenderPort::set_projection(PexaMatrix_4x4& matrix)
{
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(&matrix.m[0][0]);
}

void PexaGLRenderPort::set_lighting(bool on)
{
    if (on == lighting_on)
        return;
    lighting_on = on;
    if (on)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
}

void PexaGLRenderPort::enable_lighting()
{
    set_lighting(true);
}

void PexaGLRenderPort::disable_lighting()
{
    set_lighting(false);
}

// Gives 0 when the query fails, and begin_render then makes an empty light table.
long PexaGLRenderPort::get_max_lights()
{
    GLint count = 0;
    glGetIntegerv(GL_MAX_LIGHTS, &count);
    return count;
}

// Until end_light_edit the model view matrix is the identity, so light positions and directions
// set in between are taken as eye coordinates. The two calls must come in pairs, because the old
// matrix waits on GL's stack.
void PexaGLRenderPort::start_light_edit()
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
}

void PexaGLRenderPort::end_light_edit()
{
    // The mode is selected again because a set_projection in between would make the pop act on the
    // projection stack.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

// The range check for light numbers: callers treat a null result as a request to do nothing, so an
// unknown light raises no GL error. The pointer refers into lights and holds until begin_render
// assigns the table.
PexaGLRenderPort::Light* PexaGLRenderPort::light_record(long light)
{
    if (light < 0 || static_cast<size_t>(light) >= lights.size())
        return nullptr;
    return &lights[static_cast<size_t>(light)];
}

void PexaGLRenderPort::send_light_position(long light, const Light& record)
{
    glLightfv(GL_LIGHT0 + static_cast<GLenum>(light), GL_POSITION, record.position);
}

void PexaGLRenderPort::enable_light(long light)
{
    if (light_record(light) != nullptr)
        glEnable(GL_LIGHT0 + static_cast<GLenum>(light));
}

void PexaGLRenderPort::disable_light(long light)
{
    if (light_record(light) != nullptr)
        glDisable(GL_LIGHT0 + static_cast<GLenum>(light));
}

void PexaGLRenderPort::set_light_type(long light, pxt_LightType type)
{
    Light* record = light_record(light);
    if (record == nullptr || record->type == type)
        return;
    // Recorded before the switch, so a type without a case of its own is remembered but sends
    // nothing to GL.
    record->type = type;
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(light);
    switch (type)
    {
    case pxlight_Point:
        // The fourth component tells GL the kind of light: 1 places it at a point, 0 turns x, y
        // and z into a direction. A cutoff of 180 degrees means light in all directions, without a
        // cone.
        record->position[3] = 1.0f;
        send_light_position(light, *record);
        glLightf(id, GL_SPOT_CUTOFF, 180.0f);
        break;
    case pxlight_Spot:
        record->position[3] = 1.0f;
        send_light_position(light, *record);
        // Uses the cutoff kept in the record, since a time as another type has set GL's value to
        // 180.
        glLightf(id, GL_SPOT_CUTOFF, record->spot_cutoff);
        break;
    case pxlight_Directional:
        record->position[3] = 0.0f;
        send_light_position(light, *record);
        glLightf(id, GL_SPOT_CUTOFF, 180.0f);
        break;
    default:
        break;
    }
}

void PexaGLRenderPort::set_light_pos(long light, Pexa3DPoint& position)
{
    Light* record = light_record(light);
    if (record == nullptr)
        return;
    // The fourth component stays as set_light_type left it, so on a directional light these three
    // values act as a direction.
    record->position[0] = position.x;
    record->position[1] = position.y;
    record->position[2] = position.z;
    send_light_position(light, *record);
}

void PexaGLRenderPort::set_light_dir(long light, Pexa3DVector& direction)
{
    Light* record = light_record(light);
    if (record == nullptr)
        return;
    if (record->type == pxlight_Directional)
    {
        // GL wants the vector towards a directional light, so the direction is reversed: (0, -1,
        // 0) is sent as (0, 1, 0), light from above. The fourth component is already 0 for this
        // type.
        record->position[0] = -direction.x;
        record->position[1] = -direction.y;
        record->position[2] = -direction.z;
        send_light_position(light, *record);
    }
    else
    {
        record->spot_direction[0] = -direction.x;
        record->spot_direction[1] = -direction.y;
        record->spot_direction[2] = -direction.z;
        glLightfv(GL_LIGHT0 + static_cast<GLenum>(light), GL_SPOT_DIRECTION, record->spot_direction);
    }
}

// Common path of the ambient, diffuse and specular setters; parameter is the GL name of the
// colour. A light number without a record is ignored.
void PexaGLRenderPort::send_light_color(long light, unsigned parameter, const PexaFARGBColor& color)
{
    if (light_record(light) == nullptr)
        return;
    GLfloat c[4];
    color4(color, c);
    glLightfv(GL_LIGHT0 + static_cast<GLenum>(light), parameter, c);
}

void PexaGLRenderPort::set_light_ambient(long light, const PexaFARGBColor& color)
{
    send_light_color(light, GL_AMBIENT, color);
}

void PexaGLRenderPort::set_light_diffuse(long light, const PexaFARGBColor& color)
{
    send_light_color(light, GL_DIFFUSE, color);
}

void PexaGLRenderPort::set_light_specular(long light, const PexaFARGBColor& color)
{
    send_light_color(light, GL_SPECULAR, color);
}

void PexaGLRenderPort::set_light_attenuation(long light, float range, float constant, float linear, float quadratic)
{
    if (light_record(light) == nullptr)
        return;
    const GLenum id = GL_LIGHT0 + static_cast<GLenum>(light);
    // The linear factor is scaled by the range: 0.5 with a range of 10 is sent as 0.05. The
    // constant one goes over as given.
    const float values[3] = {constant, linear / range, quadratic / range};
    const GLenum names[3] = {GL_CONSTANT_ATTENUATION, GL_LINEAR_ATTENUATION, GL_QUADRATIC_ATTENUATION};
    // The factors are tested one by one, so a refused one keeps its former value in GL while the
    // others still change.
    for (int i = 0; i < 3; ++i)
        if (values[i] >= 0.0f)  // OpenGL refuses negative factors (and NaN fails the test too)
            glLightf(id, names[i], values[i]);
}

void PexaGLRenderPort::set_light_spot_cutoff(long light, float degrees)
{
    Light* record = light_record(light);
    // These are the cutoffs GL accepts, 0 to 90 or exactly 180. Other values, NaN among them,
    // change neither the record nor GL.
    if (record == nullptr || !((degrees >= 0.0f && degrees <= 90.0f) || degrees == 180.0f))
        return;
    record->spot_cutoff = degrees;
    glLightf(GL_LIGHT0 + static_cast<GLenum>(light), GL_SPOT_CUTOFF, degrees);
}

void PexaGLRenderPort::set_light_spot_exponent(long light, float exponent)
{
    // GL accepts exponents from 0 to 128. The negated test also turns NaN away, which a pair of
    // plain out-of-range comparisons would let through.
    if (light_record(light) == nullptr || !(exponent >= 0.0f && exponent <= 128.0f))
        return;
    glLightf(GL_LIGHT0 + static_cast<GLenum>(light), GL_SPOT_EXPONENT, exponent);
}

void PexaGLRenderPort::set_light_global_ambient(const PexaFARGBColor& color)
{
    GLfloat c[4];
    color4(color, c);
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, c);
}

// Sets both faces alike, so the back of a two-sided polygon, visible with culling off, has the
// same material as its front.
void PexaGLRenderPort::set_material(const PexaFARGBColor& emission, const PexaFARGBColor& diffuse,
                                    const PexaFARGBColor& specular, const PexaFARGBColor& ambient, float shininess)
{
    GLfloat c[4];
    color4(emission, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, c);
    color4(diffuse, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, c);
    color4(specular, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, c);
    color4(ambient, c);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, c);
    // std::clamp returns a NaN unchanged, so it is replaced by 0 first; other values are brought
    // into GL's range of 0 to 128.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::isnan(shininess) ? 0.0f : std::clamp(shininess, 0.0f, 128.0f));
}

// ---------------------------------------------------------------- blending, fill, shade, culling

void PexaGLRenderPort::set_blending(bool on)
{
    // prepare_material comes through here for the materials it prepares, so consecutive ones with
    // the same blending cost no GL call.
    if (on == blend_on)
        return;
    blend_on = on;
    if (on)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
}

void PexaGLRenderPort::set_blend(pxt_Blend blend)
{
    set_blending(blend != pxblend_Off);
}

// Sets the factors without switching blending on. Drawing a mesh with a blended material replaces
// them, because prepare_material sends that material's own factors.
void PexaGLRenderPort::set_blend_func(pxt_BlendFunc source, pxt_BlendFunc destination)
{
    if (!valid_blend_factor(source) || !valid_blend_factor(destination))
        return;
    glBlendFunc(blend_factors[source], blend_factors[destination]);
}

void PexaGLRenderPort::set_blend_func_separate(pxt_BlendFunc source_color, pxt_BlendFunc destination_color,
                                               pxt_BlendFunc source_alpha, pxt_BlendFunc destination_alpha)
{
    // One invalid code drops the whole call, so the four factors change together or not at all.
    if (!valid_blend_factor(source_color) || !valid_blend_factor(destination_color) ||
        !valid_blend_factor(source_alpha) || !valid_blend_factor(destination_alpha))
        return;
    glBlendFuncSeparate(blend_factors[source_color], blend_factors[destination_color], blend_factors[source_alpha],
                        blend_factors[destination_alpha]);
}

void PexaGLRenderPort::set_blend_equation(pxt_BlendEquation equation)
{
    // imaging is found out in the first begin_render; without it the call is ignored and the
    // current equation stays.
    if (!imaging || equation < 0 || equation > 4)
        return;
    glBlendEquation(blend_equations[equation]);
}

void PexaGLRenderPort::set_override_material_fill_mode(bool override_fill)
{
    // While this is on, draw_shape leaves fill_mode alone and also draws materials whose own fill
    // mode is invalid.
    override_material_fill = override_fill;
}

void PexaGLRenderPort::set_fill_mode(pxt_FillMode mode)
{
    // Makes no GL call. The mode picks the primitive at the next glBegin, so outlines and points
    // are drawn from the same vertices as the filled faces.
    if (valid_fill_mode(mode))
        fill_mode = mode;
}

void PexaGLRenderPort::set_shade_mode(pxt_ShadeMode mode)
{
    shade_mode = mode;
    // gl_smooth records what GL holds, apart from the requested shade_mode: prepare_material turns
    // GL to smooth for lit materials without changing shade_mode.
    gl_smooth = mode != pxshade_Flat;
    glShadeModel(gl_smooth ? GL_SMOOTH : GL_FLAT);
}

void PexaGLRenderPort::set_culling(bool on)
{
    // draw_shape calls this once per drawn polygon, so GL is reached just where the two-sided flag
    // changes.
    if (on == culling_on)
        return;
    culling_on = on;
    if (on)
        glEnable(GL_CULL_FACE);
    else
        glDisable(GL_CULL_FACE);
}

void PexaGLRenderPort::enable_faceculling()
{
    set_culling(true);
}

void PexaGLRenderPort::disable_faceculling()
{
    set_culling(false);
}

// ---------------------------------------------------------------- textures

void PexaGLRenderPort::make_unit0_active()
{
    // Texture calls act on the active unit. The flag says whether set_extra_texture_passes has
    // left another one active, so the usual case costs no GL call.
    if (gl_target()->max_texture_units > 1 && other_unit_active)
    {
        glActiveTexture(GL_TEXTURE0);
        other_unit_active = false;
    }
}

// Returns a slave of an accepted kind whose texture holds the canvas's present pixels, or null for
// a missing or empty canvas. Making or refreshing a slave binds textures on the active unit, so
// callers bind the result afterwards. The accepted kinds also decide whether a new slave may try a
// rectangle texture.
PexaGLCanvas* PexaGLRenderPort::find_canvas_texture(PexaCanvas* canvas, unsigned long accepted, unsigned long options)
{
    if (canvas == nullptr || canvas->width <= 0 || canvas->height <= 0)
        return nullptr;
    // The key is the current frame, so a canvas that has moved to another frame does not get the
    // texture of the old one.
    void* key = reinterpret_cast<void*>(static_cast<intptr_t>(canvas->current_frame));
    auto* slave = static_cast<PexaGLCanvas*>(canvas->find_implementation(gl_target(), accepted, key, true));
    // A new slave has uploaded in its constructor and is up to date, so it can be returned without
    // the modified test.
    if (slave == nullptr)
        return new PexaGLCanvas(gl_target(), canvas, options,
                                (accepted & (pxglc_Rectangle | pxglc_Downscaled)) != 0);
    if (slave->modified)
    {
        // The type doubles as the options, so a tiled slave is refreshed as tiles. Clearing the
        // flag comes last because the upload locks the canvas, which marks its slaves modified
        // again.
        slave->create_texture(false, slave->type);
        slave->modified = false;
    }
    return slave;
}

void PexaGLRenderPort::apply_wrap(unsigned gl_target_kind, pxt_TextureAddressMode mode)
{
    const GLint wrap = mode == 1 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    glTexParameteri(gl_target_kind, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(gl_target_kind, GL_TEXTURE_WRAP_T, wrap);
}

// Sends the filters without consulting the slave's records. Those describe the single object
// texture_name, while the tiles of a grid are separate objects with parameters of their own.
void PexaGLRenderPort::bind_texture_params(PexaCanvas* canvas, unsigned gl_target_kind)
{
    glTexParameteri(gl_target_kind, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mag_filter(canvas->filtering_mag)));
    glTexParameteri(gl_target_kind, GL_TEXTURE_MIN_FILTER,
                    static_cast<GLint>(min_filter(canvas->filtering_min, gl_target_kind == GL_TEXTURE_RECTANGLE)));
}

void PexaGLRenderPort::apply_texture_params(PexaGLCanvas* slave, PexaCanvas* canvas, pxt_TextureAddressMode mode)
{
    // The slave remembers what its texture object holds, so a texture drawn
    // again with the same settings costs no parameter changes.
    const GLint mag = static_cast<GLint>(mag_filter(canvas->filtering_mag));
    const GLint min = static_cast<GLint>(min_filter(canvas->filtering_min, false));
    const GLint wrap = mode == 1 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
    if (slave->gl_mag_filter != mag)
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
        slave->gl_mag_filter = mag;
    }
    if (slave->gl_min_filter != min)
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
        slave->gl_min_filter = min;
    }
    if (slave->gl_wrap != wrap)
    {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        slave->gl_wrap = wrap;
    }
}

void PexaGLRenderPort::set_texture(PexaCanvas* canvas)
{
    make_unit0_active();
    // Looked up before the bind below, because an upload made during the lookup leaves its own
    // texture bound.
    PexaGLCanvas* slave = find_canvas_texture(canvas, texture_kinds, texture_kinds);
    if (slave == nullptr)
    {
        // Also reached for a canvas without area, which therefore draws untextured.
        glDisable(GL_TEXTURE_2D);
        current_texture = nullptr;
        current_slave = nullptr;
        return;
    }
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, slave->texture_name);
    current_texture = canvas;
    current_slave = slave;
    // Texture parameters belong to the bound object, so this has to follow the bind. The mode used
    // is the one last set, possibly before there was a texture.
    apply_texture_params(slave, canvas, texture_address_mode);
}

void PexaGLRenderPort::set_texture_address_mode(pxt_TextureAddressMode mode)
{
    make_unit0_active();
    if (mode == texture_address_mode)
        return;
    texture_address_mode = mode;
    // Without a texture of ours bound the mode waits for the next set_texture:
    // changing whatever texture object is left bound would go behind the back
    // of the slave that records its wrap mode.
    if (current_slave != nullptr)
        apply_texture_params(current_slave, current_texture, mode);
}

void PexaGLRenderPort::set_texture_color_operation(pxt_TextureColorOperation operation)
{
    make_unit0_active();
    if (operation == texture_color_operation)
        return;
    texture_color_operation = operation;
    // With codes other than 1 the texture's colour takes the place of the vertex colour instead of
    // being multiplied by it.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, operation == 1 ? GL_MODULATE : GL_REPLACE);
}

long PexaGLRenderPort::get_max_texture_passes()
{
    // Counts unit 0 as well, so a pass set can fill at most one entry less than this.
    return gl_target()->max_texture_units;
}

// Unit 0 keeps its texture and is the active unit again at the end.
void PexaGLRenderPort::disable_extra_units()
{
    const int units = gl_target()->max_texture_units;
    for (int u = 1; u < units; ++u)
    {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
        glDisable(GL_TEXTURE_2D);
    }
    glActiveTexture(GL_TEXTURE0);
    other_unit_active = false;
}

void PexaGLRenderPort::set_extra_texture_passes(PexaExtraTexturePassSet* passes)
{
    const int units = gl_target()->max_texture_units;
    if (units <= 1)
        return;
    make_unit0_active();
    if (passes == nullptr)
    {
        // Without a recorded set the extra units are already off, and the loop over them is saved.
        if (extra_passes != nullptr)
        {
            extra_passes = nullptr;
            disable_extra_units();
        }
        return;
    }
    // Sets are told apart by address: a set changed in place is not sent again until null or
    // another set has come in between.
    if (passes == extra_passes)
        return;
    extra_passes = passes;
    size_t next = 0;
    bool ended = false;
    // Entry 0 goes to unit 1, entry 1 to unit 2 and so on; units beyond the set are switched off.
    // With four units and two entries, units 1 and 2 are textured and unit 3 is disabled.
    for (int u = 1; u < units; ++u)
    {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
        // Set before the lookup below, which may upload: the bind then lands on this unit and
        // leaves the texture of unit 0 alone.
        other_unit_active = true;
        PexaGLCanvas* slave = nullptr;
        const PexaExtraTexturePass* pass = nullptr;
        if (!ended && next < passes->size())
        {
            pass = &(*passes)[next++];
            // An entry without a texture ends the set, and entries after it are not used. An entry
            // whose canvas is empty switches off just its own unit.
            if (pass->texture == nullptr)
                ended = true;
            else
                slave = find_canvas_texture(pass->texture, texture_kinds, texture_kinds);
        }
        if (slave == nullptr)
        {
            glDisable(GL_TEXTURE_2D);
            continue;
        }
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, slave->texture_name);
        apply_texture_params(slave, pass->texture, pass->address_mode);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, pass->color_operation == 1 ? GL_MODULATE : GL_REPLACE);
    }
    glActiveTexture(GL_TEXTURE0);
    other_unit_active = false;
}

// ---------------------------------------------------------------- vertex lists

void PexaGLRenderPort::draw(std::vector<PexaRenderVertex>& vertices, pxt_RenderDrawMode mode)
{
    GLenum primitive;
    // The fill mode overrides the requested primitive: points replace any mode, and outlines turn
    // the filled modes into a single loop through the whole list. Modes that are lines already
    // keep their kind.
    if (fill_mode == pxt_FillPoints)
        primitive = GL_POINTS;
    else if (fill_mode == pxt_FillOutlines && mode > pxdraw_LineLoop)
        primitive = GL_LINE_LOOP;
    else if (mode >= 0 && mode <= 7)
        primitive = draw_primitives[mode];
    else
        return;
    // A recorded set implies at least two units, since set_extra_texture_passes returns early
    // below that; the subtraction cannot go below 1.
    const size_t extra_units = extra_passes != nullptr ? static_cast<size_t>(gl_target()->max_texture_units - 1) : 0;
    glBegin(primitive);
    for (const PexaRenderVertex& v : vertices)
    {
        // The additive part is folded into the vertex colour and cut at 1: red 0.8 with additive
        // 0.5 gives 1.0. Alpha is passed as it is.
        glColor4f(std::min(v.color.red + v.additive_red, 1.0f), std::min(v.color.green + v.additive_green, 1.0f),
                  std::min(v.color.blue + v.additive_blue, 1.0f), v.color.alpha);
        if (current_texture != nullptr)
        {
            glTexCoord2f(v.u, v.v);
            // A vertex may carry fewer pairs than there are units, or more; the smaller count is
            // sent.
            const size_t n = std::min(extra_units, v.extra_uv.size());
            for (size_t k = 0; k < n; ++k)
                glMultiTexCoord2f(GL_TEXTURE1 + static_cast<GLenum>(k), v.extra_uv[k].u, v.extra_uv[k].v);
        }
        if (lighting_on)
            glNormal3f(v.normal_x, v.normal_y, v.normal_z);
        // Comes last because glVertex emits the vertex with the colour, coordinates and normal
        // that are current at that moment.
        glVertex3f(v.point.x, v.point.y, v.point.z);
    }
    glEnd();
}

// ---------------------------------------------------------------- meshes

void PexaGLRenderPort::prepare_material(Pexa3DMaterial* material)
{
    // Texture.
    if (material->texture == nullptr)
    {
        // The test saves a GL call for each untextured material that follows another.
        if (current_texture != nullptr)
            set_texture(nullptr);
    }
    else if (material->texture == current_texture)
    {
        // The texture is bound already, so the two setters are enough, and they skip values that
        // have not changed.
        set_texture_address_mode(material->texture_address_mode);
        set_texture_color_operation(material->texture_color_operation);
    }
    else
    {
        // Written to the field directly: the setter would apply the mode to the texture still
        // bound, the previous material's. set_texture then uses the new value on the new texture.
        texture_address_mode = material->texture_address_mode;
        set_texture_color_operation(material->texture_color_operation);
        set_texture(material->texture);
    }
    // Blending.
    if (material->blend_src == pxt_One && material->blend_dst == pxt_Zero)
    {
        // Factors one and zero replace the target's colour with the source's, which is what
        // drawing without blending does.
        set_blending(false);
    }
    else if (valid_blend_factor(material->blend_src) && valid_blend_factor(material->blend_dst))
    {
        // Both codes must be in the table; otherwise the blending of the previous material stays.
        set_blending(true);
        glBlendFunc(blend_factors[material->blend_src], blend_factors[material->blend_dst]);
    }
    // Lighting and shading.
    material_light_mode = material->light_mode;
    material_flat_lit = false;
    if (material->light_mode == 2)
    {
        set_lighting(true);
        set_material(material->emission, material->diffuse, material->specular, material->ambient,
                     material->shininess);
        // Lit materials run with GL_SMOOTH even when they are flat: draw_shape gets the flat look
        // by sending one normal for the whole polygon. shade_mode is left alone, so just the
        // record of GL's state changes.
        if (!gl_smooth)
        {
            gl_smooth = true;
            glShadeModel(GL_SMOOTH);
        }
        material_flat_lit = material->shade_mode == pxshade_Flat;
    }
    else
    {
        // Without lighting, flat shading is left to GL, which colours a GL_POLYGON by its first
        // vertex. Here the material's shade mode does become the port's.
        set_lighting(false);
        if (material->shade_mode != shade_mode)
        {
            shade_mode = static_cast<pxt_ShadeMode>(material->shade_mode);
        }
        const bool smooth = shade_mode != pxshade_Flat;
        if (smooth != gl_smooth)
        {
            gl_smooth = smooth;
            glShadeModel(smooth ? GL_SMOOTH : GL_FLAT);
        }
    }
}

void PexaGLRenderPort::select_pass_set(Pexa3DShape* shape, int32_t pass_set)
{
    // A pass set index outside the mesh's sets switches the extra passes off.
    if (pass_set < 0 || static_cast<size_t>(pass_set) >= shape->pass_sets.size())
    {
        if (extra_passes != nullptr)
            set_extra_texture_passes(nullptr);
        return;
    }
    // The address inside the mesh identifies the set, so neighbouring polygons with the same index
    // cause no texture changes.
    PexaExtraTexturePassSet* set = &shape->pass_sets[static_cast<size_t>(pass_set)];
    if (set != extra_passes)
        set_extra_texture_passes(set);
}

// second_pass goes in as the pass to draw and comes out true when another is due. A caller starts
// with false: materials that are not blended are drawn, and if blended ones were passed over the
// result is true. The second call draws those and returns false. Blended faces thus come after the
// others. A null shape returns with the flag unchanged.
void PexaGLRenderPort::draw_shape(Pexa3DShape* shape, bool& second_pass, PexaRendererOverrideVertexList* override_list)
{
    if (shape == nullptr)
        return;
    shape->lock(1);
    // The overrides are taken array by array; a null array in the list falls back to the mesh's
    // own, so points can be replaced while colours stay.
    const std::vector<Pexa3DPoint>& points =
        override_list != nullptr && override_list->points != nullptr ? *override_list->points : shape->points;
    const std::vector<Pexa3DVector>& normals =
        override_list != nullptr && override_list->normals != nullptr ? *override_list->normals : shape->normals;
    const std::vector<PexaFARGBColor>& colors =
        override_list != nullptr && override_list->colors != nullptr ? *override_list->colors : shape->colors;

    const bool first = !second_pass;
    bool skipped_blended = false;
    // Material work is done at a change of material, so polygons sorted by material cost the
    // least. draw_material and material_fill_valid hold for the whole run.
    const Pexa3DMaterial* last_material = nullptr;
    bool draw_material = false;
    bool material_fill_valid = true;

    for (size_t index = 0; index < shape->polygons.size(); ++index)
    {
        Pexa3DPolygon& polygon = shape->polygons[index];
        // The name is the polygon's index in the mesh, loaded even for polygons skipped below so
        // that numbering does not depend on what is drawn. It replaces a name set through
        // set_picking_id.
        if (picking_on)
            glLoadName(static_cast<GLuint>(index));
        if (polygon.material == nullptr || (polygon.polygon_flags & polygon_hidden))
            continue;
        Pexa3DMaterial* material = polygon.material;
        if (material != last_material)
        {
            last_material = material;
            const bool blended = (material->flags & material_blended) != 0;
            // The first pass takes the materials without the blended flag, the second those with
            // it.
            draw_material = first ? !blended : blended;
            if (first && blended)
                skipped_blended = true;
            if (draw_material)
            {
                prepare_material(material);
                material_fill_valid = valid_fill_mode(material->fill_mode);
                if (!override_material_fill && material_fill_valid)
                    fill_mode = static_cast<pxt_FillMode>(material->fill_mode);
            }
        }
        // A material with an invalid fill mode draws nothing, unless the override supplies the
        // mode.
        if (!draw_material || (!override_material_fill && !material_fill_valid))
            continue;

        // Must come before glBegin, since GL refuses state and binding changes between glBegin and
        // glEnd.
        select_pass_set(shape, polygon.pass_set);
        set_culling((polygon.polygon_flags & polygon_two_sided) == 0);

        glBegin(surface_primitive(fill_mode, false));
        const size_t extra_units =
            extra_passes != nullptr ? static_cast<size_t>(gl_target()->max_texture_units - 1) : 0;
        // One normal serves the polygon when either the port's shade mode or the lit material asks
        // for flat shading. Lit vertices then send no normals of their own.
        const bool per_polygon_normal = material_light_mode == 2 && (shade_mode == pxshade_Flat || material_flat_lit);
        if (material_light_mode == 2 && per_polygon_normal)
            glNormal3f(polygon.normal.x, polygon.normal.y, polygon.normal.z);
        else if (material_light_mode != 1 && material_light_mode != 2)
            glColor4f(material->diffuse.red, material->diffuse.green, material->diffuse.blue, material->diffuse.alpha);
        for (const Pexa3DPolygonVertex& v : polygon.vertices)
        {
            // A vertex with a bad point index is left out and the polygon is drawn from the
            // others.
            if (v.point >= points.size())
                continue;
            if (material_light_mode == 1)
            {
                // A colour index outside the array gives white, so the vertex does not inherit the
                // colour of the one before it.
                if (v.color < colors.size())
                {
                    const PexaFARGBColor& c = colors[v.color];
                    glColor4f(c.red, c.green, c.blue, c.alpha);
                }
                else
                {
                    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
                }
            }
            else if (material_light_mode == 2 && !per_polygon_normal && v.normal < normals.size())
            {
                // With a bad normal index this branch is not taken and the normal sent last stays
                // in force.
                const Pexa3DVector& n = normals[v.normal];
                glNormal3f(n.x, n.y, n.z);
            }
            if (current_texture != nullptr)
            {
                glTexCoord2f(v.u, v.v);
                // Limited by the units and by the pairs the vertex has. Pair 0 belongs to unit 1,
                // matching the order in set_extra_texture_passes.
                const size_t n = std::min(extra_units, v.extra_uvs.size());
                for (size_t k = 0; k < n; ++k)
                    glMultiTexCoord2f(GL_TEXTURE1 + static_cast<GLenum>(k), v.extra_uvs[k].u, v.extra_uvs[k].v);
            }
            const Pexa3DPoint& p = points[v.point];
            glVertex3f(p.x, p.y, p.z);
        }
        glEnd();
    }
    shape->unlock();
    // After a second pass first is false, so the result is false and a caller's loop ends.
    second_pass = first && skipped_blended;
}

// ---------------------------------------------------------------- canvas surfaces

void PexaGLRenderPort::draw_surface(PexaCanvas* canvas, float x, float y, float z, float width, float height,
                                    const PexaFARGBColor& color, const PexaFARGBColor& additive)
{
    // The secondary colour is clamped at 0: one without a channel above 0 adds
    // nothing, and the colour sum is left as it is.
    const bool color_sum = additive.red > 0.0f || additive.green > 0.0f || additive.blue > 0.0f;
    // Tiling is allowed as an option, so a canvas that does not fit comes back as a grid. The
    // lookup precedes the state changes, and a canvas without a texture returns with nothing to
    // undo.
    PexaGLCanvas* slave = find_canvas_texture(canvas, surface_kinds, pxglc_Tiled);
    if (slave == nullptr)
        return;
    if (color_sum)
        glEnable(GL_COLOR_SUM);
    // Extra units left on from a mesh would go on combining their textures with the surface.
    set_extra_texture_passes(nullptr);
    make_unit0_active();

    // y grows upwards here while canvas rows run downwards, so the first row of the canvas is
    // placed at y + height.
    const float top = y + height;
    GLenum texture_target = GL_TEXTURE_2D;
    if (slave->type == pxglc_Rectangle)
    {
        texture_target = GL_TEXTURE_RECTANGLE;
        glEnable(GL_TEXTURE_RECTANGLE);
        glBindTexture(GL_TEXTURE_RECTANGLE, slave->texture_name);
        begin_rectangle_params(slave, canvas);
        surface_colors(color, additive);
        // Rectangle textures are addressed in texels and not from 0 to 1, so the far corner is the
        // canvas size itself.
        const float w = static_cast<float>(canvas->width);
        const float h = static_cast<float>(canvas->height);
        glBegin(surface_primitive(fill_mode, true));
        glTexCoord2f(0.0f, h);
        glVertex3f(x, y, z);
        glTexCoord2f(w, h);
        glVertex3f(x + width, y, z);
        glTexCoord2f(w, 0.0f);
        glVertex3f(x + width, top, z);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(x, top, z);
        glEnd();
    }
    else if (slave->type == pxglc_Tiled)
    {
        glEnable(GL_TEXTURE_2D);
        surface_colors(color, additive);
        // Units drawn per canvas pixel. A canvas 300 wide drawn 600 wide gives 2: with tiles of
        // 256 the first covers 0 to 512, and the second would end at 1024 but is cut to 600. Its
        // 88 units show the 44 remaining pixels, matching a last_tile_u of 0.6875.
        const float sx = width / static_cast<float>(canvas->width);
        const float sy = height / static_cast<float>(canvas->height);
        size_t next = 0;
        for (int r = 0; r < slave->tiles_y; ++r)
        {
            const float row_top = top - static_cast<float>(r) * sy * slave->tile_height;
            const float row_bottom = top - std::min(static_cast<float>(r + 1) * sy * slave->tile_height, height);
            // The last row or column may fill just part of its texture, so its coordinate stops
            // where the canvas ends; the others run to the edge.
            const float tmax = r == slave->tiles_y - 1 ? slave->last_tile_v : edge;
            for (int c = 0; c < slave->tiles_x; ++c)
            {
                const float left = x + static_cast<float>(c) * sx * slave->tile_width;
                const float right = x + std::min(static_cast<float>(c + 1) * sx * slave->tile_width, width);
                const float smax = c == slave->tiles_x - 1 ? slave->last_tile_u : edge;
                glBindTexture(GL_TEXTURE_2D, slave->tile_names[next++]);
                // Set for each tile at each draw, because the slave keeps no record of the
                // parameters of its tiles.
                bind_texture_params(canvas, GL_TEXTURE_2D);
                // Clamping keeps a linear filter from mixing in the opposite edge, which would
                // show as seams between tiles.
                apply_wrap(GL_TEXTURE_2D, 0);
                glBegin(surface_primitive(fill_mode, false));
                glTexCoord2f(0.0f, 0.0f);
                glVertex3f(left, row_top, z);
                glTexCoord2f(0.0f, tmax);
                glVertex3f(left, row_bottom, z);
                glTexCoord2f(smax, tmax);
                glVertex3f(right, row_bottom, z);
                glTexCoord2f(smax, 0.0f);
                glVertex3f(right, row_top, z);
                glEnd();
            }
        }
    }
    else
    {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, slave->texture_name);
        // Mode 0 clamps at the borders and is recorded in the slave, so a later set_texture with
        // repeat notices the difference.
        apply_texture_params(slave, canvas, 0);
        surface_colors(color, additive);
        glBegin(surface_primitive(fill_mode, false));
        glTexCoord2f(0.0f, edge);
        glVertex3f(x, y, z);
        glTexCoord2f(edge, edge);
        glVertex3f(x + width, y, z);
        glTexCoord2f(edge, 0.0f);
        glVertex3f(x + width, top, z);
        glTexCoord2f(0.0f, 0.0f);
        glVertex3f(x, top, z);
        glEnd();
    }
    glDisable(texture_target);
    if (color_sum)
        glDisable(GL_COLOR_SUM);
    // The binding has changed without set_texture, so the record is dropped and the next material
    // or set_texture call binds afresh.
    current_texture = nullptr;
    current_slave = nullptr;
}

// The secondary colour takes effect while GL_COLOR_SUM is on and is added after texturing: a texel
// of 0.5 with colour 1 and additive 0.2 gives 0.7.
void PexaGLRenderPort::surface_colors(const PexaFARGBColor& color, const PexaFARGBColor& additive)
{
    glNormal3f(0.0f, 0.0f, -1.0f);
    glColor4f(color.red, color.green, color.blue, color.alpha);
    glSecondaryColor3f(additive.red, additive.green, additive.blue);
}

void PexaGLRenderPort::begin_rectangle_params(PexaGLCanvas* slave, PexaCanvas* canvas)
{
    // Rectangle textures do not allow GL_REPEAT, so clamping is set once per texture. The texture
    // must be bound before this call.
    if (!slave->rect_params_set)
    {
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    // The slave keeps the canvas's filter codes here, separate from the GL values recorded for its
    // 2D texture.
    if (!slave->rect_params_set || slave->rect_min_filter != canvas->filtering_min ||
        slave->rect_mag_filter != canvas->filtering_mag)
    {
        bind_texture_params(canvas, GL_TEXTURE_RECTANGLE);
        slave->rect_min_filter = canvas->filtering_min;
        slave->rect_mag_filter = canvas->filtering_mag;
    }
    slave->rect_params_set = true;
}

// Opens a series of quads with one texture: draw_surface_quad may follow any number of times, and
// end_surface_quad closes it. The colour sum is switched on for the whole series, since the
// additive colours arrive with the quads. When the canvas gives no texture, quad_slave is null and
// the quads draw nothing.
void PexaGLRenderPort::start_surface_quad(PexaCanvas* canvas)
{
    glEnable(GL_COLOR_SUM);
    set_extra_texture_passes(nullptr);
    make_unit0_active();
    quad_slave = find_canvas_texture(canvas, quad_kinds, pxglc_Single);
    quad_canvas = quad_slave != nullptr ? canvas : nullptr;
    if (quad_slave == nullptr)
        return;
    if (quad_slave->type == pxglc_Rectangle)
    {
        glEnable(GL_TEXTURE_RECTANGLE);
        glBindTexture(GL_TEXTURE_RECTANGLE, quad_slave->texture_name);
        begin_rectangle_params(quad_slave, canvas);
    }
    else
    {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, quad_slave->texture_name);
        apply_texture_params(quad_slave, canvas, 0);
    }
}

// The points go around the quad: p1 gets the canvas's bottom left, p2 its bottom right, p3 its top
// right and p4 its top left. Other orders turn or mirror the picture.
void PexaGLRenderPort::draw_surface_quad(Pexa3DPoint& p1, Pexa3DPoint& p2, Pexa3DPoint& p3, Pexa3DPoint& p4,
                                         const PexaFARGBColor& color, const PexaFARGBColor& additive)
{
    if (quad_slave == nullptr)
        return;
    surface_colors(color, additive);
    const bool rectangle = quad_slave->type == pxglc_Rectangle;
    // Texels for a rectangle texture, a fraction just below 1 for a 2D one.
    const float w = rectangle ? static_cast<float>(quad_canvas->width) : edge;
    const float h = rectangle ? static_cast<float>(quad_canvas->height) : edge;
    glBegin(surface_primitive(fill_mode, rectangle));
    glTexCoord2f(0.0f, h);
    glVertex3f(p1.x, p1.y, p1.z);
    glTexCoord2f(w, h);
    glVertex3f(p2.x, p2.y, p2.z);
    glTexCoord2f(w, 0.0f);
    glVertex3f(p3.x, p3.y, p3.z);
    glTexCoord2f(0.0f, 0.0f);
    glVertex3f(p4.x, p4.y, p4.z);
    glEnd();
}

// Also needed when start_surface_quad found no texture, because the colour sum was switched on
// before the lookup.
void PexaGLRenderPort::end_surface_quad()
{
    glDisable(GL_COLOR_SUM);
    if (quad_slave != nullptr)
        glDisable(quad_slave->type == pxglc_Rectangle ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D);
    current_texture = nullptr;
    current_slave = nullptr;
    quad_slave = nullptr;
    quad_canvas = nullptr;
}

// ---------------------------------------------------------------- picking

void PexaGLRenderPort::start_picking(unsigned long expected_ids)
{
    // glSelectBuffer is not allowed in selection mode, so a pick still open is ended first and its
    // hits are dropped.
    if (picking_on)
        glRenderMode(GL_RENDER);
    picking_on = true;
    // An expectation of 0 becomes 1, so the buffer has at least 16 entries; 100 ids give 1,600.
    const unsigned long ids = std::clamp(expected_ids, 1ul, max_expected_ids);
    const size_t size = static_cast<size_t>(ids * pick_entries_per_id);
    if (size > picking_buffer.size())
        picking_buffer.assign(size, 0);
    // Passes the size for this request, though the buffer may be larger from an earlier one.
    glSelectBuffer(static_cast<GLsizei>(size), picking_buffer.data());
    glRenderMode(GL_SELECT);
    glInitNames();
    // glLoadName replaces the top of the name stack and is an error on an empty one, so a first
    // name is pushed here.
    glPushName(0);
}

void PexaGLRenderPort::set_picking_id(unsigned long id)
{
    glLoadName(static_cast<GLuint>(id));
}

// Leaves selection mode and turns the raw records into hits. The result points to a member that
// the next end_picking clears, so it has to be used or copied before then.
std::vector<PexaPickHit>* PexaGLRenderPort::end_picking()
{
    picking_on = false;
    pick_hits.clear();
    // The return value is the number of records, or negative when the buffer overflowed; an
    // overflow thus yields no hits.
    const GLint records = glRenderMode(GL_RENDER);
    if (records <= 0)
        return &pick_hits;
    const size_t size = picking_buffer.size();
    size_t at = 0;
    // A record is the number of names, the least and greatest depth, then the names. An entry run
    // of 1, z, z, 7 gives id 7 and moves at from 0 to 4. The bounds tests stop at a record that
    // would reach past the buffer.
    for (GLint r = 0; r < records && at + 3 <= size; ++r)
    {
        const uint32_t names = picking_buffer[at];
        if (at + 3 + names > size)
            break;
        PexaPickHit hit;
        // The first name is the bottom of the stack, which is the one loaded while the stack is a
        // single name deep.
        hit.id = names > 0 ? picking_buffer[at + 3] : 0;
        hit.z_min = map_pick_depth(picking_buffer[at + 1]);
        hit.z_max = map_pick_depth(picking_buffer[at + 2]);
        pick_hits.push_back(hit);
        at += 3 + names;
    }
    return &pick_hits;
}

// Maps the unsigned range of selection depths to -1 to 1: 0 gives -1 and 0x80000000 gives 0.
float PexaGLRenderPort::map_pick_depth(uint32_t depth)
{
    // In single precision: 2^32 - 1 rounds to 2^32 and so maps to exactly 1.
    return static_cast<float>(depth) * 0x1p-31f - 1.0f;
}

PexaPickRequest* PexaGLRenderPort::get_pick_mode()
{
    return gl_target()->get_pick_mode();
}

// ---------------------------------------------------------------- fog and hints

void PexaGLRenderPort::enable_fog(bool enable)
{
    // Has to be called in each frame that wants fog, because begin_render switches it off. The
    // linear mode takes its limits from set_fog_range.
    if (enable)
    {
        glEnable(GL_FOG);
        glFogi(GL_FOG_MODE, GL_LINEAR);
        glHint(GL_FOG_HINT, GL_DONT_CARE);
    }
    else
    {
        glDisable(GL_FOG);
    }
}

void PexaGLRenderPort::set_fog_density(float density)
{
    // GL refuses a negative density; the comparison also keeps NaN out.
    if (density >= 0.0f)
        glFogf(GL_FOG_DENSITY, density);
}

void PexaGLRenderPort::set_fog_color(const PexaFARGBColor& color)
{
    GLfloat c[4];
    color4(color, c);
    glFogfv(GL_FOG_COLOR, c);
}

// Linear fog leaves a share of (end - distance) / (end - start) of the colour: with 10 and 30, a
// point at distance 20 keeps half.
void PexaGLRenderPort::set_fog_range(float start, float end)
{
    glFogf(GL_FOG_START, start);
    glFogf(GL_FOG_END, end);
}

// A hint that drivers may ignore. begin_render asks for the nicest again, so the choice lasts for
// the current frame.
void PexaGLRenderPort::enable_texture_persp(bool enable)
{
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, enable ? GL_NICEST : GL_FASTEST);
}
