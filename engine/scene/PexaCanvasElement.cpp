/*
 * Draws a canvas as a flat quad at the element's offsets and reports picks on it. The logic update
 * derives the offsets from the alignment, render_reject decides whether to draw, and
 * render_geometry sets the renderer's state, calls draw_canvas and, during a pick, turns the hits
 * into a result. The surface element reuses this path with a canvas it owns: drawing restarts a
 * timer, the logic update purges the canvas once that timer passes the delay, and render_reject
 * asks for a rebuild before the next draw.
 */
#include "PexaCanvasElement.h"

#include "Pexa3DShape.h"
#include "PexaCanvas.h"
#include "PexaPickTools.h"
#include "PexaSceneStream.h"
#include "PexaViewPort.h"

void pexa_apply_blend(PexaRendererInterface* renderer, int32_t src, int32_t dst, int32_t src_alpha,
                      int32_t dst_alpha, int32_t equation)
{
    if (src == pxt_One && dst == pxt_Zero && src_alpha == pxt_Zero && dst_alpha == pxt_Zero)
    {
        // The early return leaves the renderer's blend function and equation as they were last
        // set.
        renderer->set_blend(pxblend_Off);
        return;
    }
    renderer->set_blend(pxblend_On);
    if (src_alpha == pxt_Zero && dst_alpha == pxt_Zero)
        renderer->set_blend_func(pxt_BlendFunc(src), pxt_BlendFunc(dst));
    else
        renderer->set_blend_func_separate(pxt_BlendFunc(src), pxt_BlendFunc(dst), pxt_BlendFunc(src_alpha),
                                          pxt_BlendFunc(dst_alpha));
    renderer->set_blend_equation(pxt_BlendEquation(equation));
}

// ---------------------------------------------------------------- canvas element

PexaCanvasElement::~PexaCanvasElement()
{
    // Runs before the canvas link is dropped, so the element still has its canvas during the
    // update.
    db_update();
    set_canvas(nullptr);
}

unsigned long PexaCanvasElement::db_get_type() const
{
    return pexa_fourcc('E', 'c', 'a', 'n');
}

PexaDBObject* PexaCanvasElement::db_builder()
{
    return new PexaCanvasElement();
}

void PexaCanvasElement::set_canvas(PexaCanvas* c)
{
    pexa_set_counted_link(canvas, c);
}

void PexaCanvasElement::reset()
{
    PexaElement::reset();
    diffuse = PexaFARGBColor{1.0f, 1.0f, 1.0f, 1.0f};
    additive = PexaFARGBColor{0.0f, 0.0f, 0.0f, 0.0f};
    offset_x = offset_y = offset_z = 0.0f;
    width = height = 64.0f;
    blend_src = pxt_One;
    blend_dst = blend_src_alpha = blend_dst_alpha = pxt_Zero;
    blend_equation = 0;
    align_h = align_v = 0;
    canvas_flags = 0;
    // Replaces the whole set, so flags left by PexaElement::reset do not survive.
    flags = pxelemf_PixelAlign;
    set_canvas(nullptr);
}

void PexaCanvasElement::get_canv_wordsize(float& w, float& h)
{
    // The explicit size wins even when there is no canvas. Otherwise a canvas of 128 by 32 pixels
    // gives a quad of 128 by 32 units.
    if (canvas_flags & pxcanvf_ExplicitSize)
    {
        w = width;
        h = height;
    }
    else if (canvas)
    {
        w = float(canvas->width);
        h = float(canvas->height);
    }
    else
        w = h = 0.0f;
}

void PexaCanvasElement::compute_auto_align()
{
    float w, h;
    get_canv_wordsize(w, h);
    // With w = 64, mode 1 starts the quad at x = 0, mode 2 ends it there (offset -64) and mode 3
    // centres it (offset -32). Other values keep the stored offset.
    switch (align_h)
    {
    case 1: offset_x = 0.0f; break;
    case 2: offset_x = -w; break;
    case 3: offset_x = -w / 2; break;
    default: break;
    }
    // The modes run the other way from the horizontal ones: with h = 32, mode 1 ends the quad at y
    // = 0 (offset -32) and mode 2 starts it there; mode 3 centres it at -16.
    switch (align_v)
    {
    case 1: offset_y = -h; break;
    case 2: offset_y = 0.0f; break;
    case 3: offset_y = -h / 2; break;
    default: break;
    }
}

void PexaCanvasElement::update_logic(float)
{
    // With both modes 0 the offsets stay as they were set or read. Otherwise they are worked out
    // again on each update, so a change of canvas size is followed.
    if (align_h != 0 || align_v != 0)
        compute_auto_align();
}

bool PexaCanvasElement::render_reject(PexaMatrix_4x4&, PexaMatrix_4x4&, PexaRendererInterface* renderer)
{
    if (hide_count != 0 || !canvas || canvas->width == 0 || canvas->height == 0)
        return true;
    // Picking can be disabled for an element that is still drawn normally.
    return renderer->get_pick_mode() && (flags & pxelemf_DisablePicking);
}

void PexaCanvasElement::render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4&,
                                        PexaMatrix_4x4& projection, std::list<PexaLight*>*, unsigned short)
{
    float w, h;
    get_canv_wordsize(w, h);
    PexaPickRequest* pick = renderer->get_pick_mode();
    // A pick draws the same quad between start_picking and end_picking, so the hits match what is
    // seen.
    if (pick)
    {
        renderer->start_picking(1);
        renderer->set_picking_id(1);
    }
    renderer->set_model_view(model);
    renderer->disable_lighting();
    pexa_apply_blend(renderer, blend_src, blend_dst, blend_src_alpha, blend_dst_alpha, blend_equation);
    renderer->set_shade_mode(pxshade_Flat);
    renderer->set_fill_mode(pxt_FillSolid);
    renderer->disable_faceculling();
    draw_canvas(renderer, w, h);
    if (pick)
        process_canvas_picking(pick, renderer->end_picking(), model, projection);
}

void PexaCanvasElement::draw_canvas(PexaRendererInterface* renderer, float w, float h)
{
    renderer->draw_surface(canvas, offset_x, offset_y, offset_z, w, h, diffuse, additive);
}

void PexaCanvasElement::process_canvas_picking(PexaPickRequest* request, std::vector<PexaPickHit>* hits,
                                               PexaMatrix_4x4& model, PexaMatrix_4x4& projection)
{
    // No hits means the quad was missed, and the request gets no result for this element.
    if (!hits || hits->empty())
        return;
    PexaPickResult result;
    result.type = 1;
    // An element that is part of a larger one reports its meta_owner, so the pick names the owner
    // and not the part.
    result.element = meta_owner ? meta_owner : this;
    result.canvas = canvas;
    PexaPickSubResult sub;
    sub.z_min = hits->front().z_min;
    sub.z_max = hits->front().z_max;
    result.sub_info.push_back(sub);
    // Must come before the push_back below, which stores a copy of the result.
    if (request->mode == pxpick_Surface)
        process_canvas_surface_picking(request, result, model, projection);
    request->results.push_back(result);
}

void PexaCanvasElement::process_canvas_surface_picking(PexaPickRequest* request, PexaPickResult& result,
                                                       PexaMatrix_4x4& model, PexaMatrix_4x4& projection)
{
    float w, h;
    get_canv_wordsize(w, h);
    // The corners go round the quad in order. The last number of each falls from 1 at offset_y to
    // 0 at offset_y + h, against the direction of y.
    std::vector<PexaPickCorner> corners = {{offset_x, offset_y, offset_z, 0.0f, 1.0f},
                                           {offset_x + w, offset_y, offset_z, 1.0f, 1.0f},
                                           {offset_x + w, offset_y + h, offset_z, 1.0f, 0.0f},
                                           {offset_x, offset_y + h, offset_z, 0.0f, 0.0f}};
    for (auto& sub : result.sub_info)
        pexa_pick_surface(corners, request->ndc_x, request->ndc_y, model, projection, sub);
}

bool PexaCanvasElement::validate_closer_hit(PexaPickResult& result, PexaPickSubResult& sub)
{
    // Without the alpha flag any hit counts. With it, the hit stands only if the canvas texel at
    // u, v is opaque, and a result without a canvas is refused.
    if (!(flags & pxelemf_PickingCheckAlpha))
        return true;
    if (!result.canvas)
        return false;
    return pexa_pick_texel_opaque(result.canvas, sub.u, sub.v);
}

void PexaCanvasElement::write_class(PexaStreamOperators& s)
{
    PexaElement::write_class(s);
    PexaDBObjectStreamLink::write_link(s, canvas);
    pexa_write_color_argb(s, diffuse);
    s << offset_x << offset_y << offset_z << width << height;
    // Each value is narrowed to 16 bits to match pexa_read_i16, so it must fit a short. read_class
    // relies on this exact order; additive is not part of the record.
    s << short(blend_src) << short(blend_dst) << short(blend_src_alpha) << short(blend_dst_alpha)
      << short(blend_equation) << short(align_h) << short(align_v);
    s << (unsigned short)canvas_flags;
}

void PexaCanvasElement::read_class(PexaStreamOperators& s)
{
    PexaElement::read_class(s);
    // The link is set through set_canvas and not assigned directly, so that it goes through the
    // counted link.
    PexaDBObjectStreamLink::read_link<PexaCanvas>(s, [this](PexaCanvas* c) { set_canvas(c); });
    pexa_read_color_argb(s, diffuse);
    offset_x = pexa_read_float(s);
    offset_y = pexa_read_float(s);
    offset_z = pexa_read_float(s);
    width = pexa_read_float(s);
    height = pexa_read_float(s);
    blend_src = pexa_read_i16(s);
    blend_dst = pexa_read_i16(s);
    blend_src_alpha = pexa_read_i16(s);
    blend_dst_alpha = pexa_read_i16(s);
    blend_equation = pexa_read_i16(s);
    align_h = pexa_read_i16(s);
    align_v = pexa_read_i16(s);
    canvas_flags = pexa_read_u16(s);
}

// ---------------------------------------------------------------- surface element

PexaSurfaceElement::PexaSurfaceElement()
{
    surface = new PexaCanvas();
    surface->set_flags(3);
    // surface keeps the element's own canvas apart from the canvas link, which reset and
    // read_class may change, so the link can be restored from it.
    set_canvas(surface);
}

PexaSurfaceElement::~PexaSurfaceElement()
{
    // The link has to go before the delete, or the base destructor would still find the deleted
    // canvas in it.
    set_canvas(nullptr);
    delete surface;
}

bool PexaSurfaceElement::render_reject(PexaMatrix_4x4& model, PexaMatrix_4x4& projection,
                                       PexaRendererInterface* renderer)
{
    if (hide_count != 0)
        return true;
    float w, h;
    get_canv_wordsize(w, h);
    Pexa3DPoint centre(offset_x, offset_y, offset_z, 1.0f);
    // The sphere sits on the quad's offset corner, not its middle, so its radius comes from the
    // full width and height. Clipping first also spares the rebuild of a surface that is out of
    // view.
    if (clip_sphere(centre, Pexa3DVector(w, h, 0.0f).quick_magnitude(), model, projection))
        return true;
    if (surface->width == 0 || surface->height == 0)
    {
        // A purged surface is brought back here, just before it is needed. If the rebuild leaves
        // it without a size, as the empty base method does, the element is not drawn.
        rebuild_surface();
        if (surface->width == 0 || surface->height == 0)
            return true;
    }
    return renderer->get_pick_mode() && (flags & pxelemf_DisablePicking);
}

void PexaSurfaceElement::render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model,
                                         PexaMatrix_4x4& camera, PexaMatrix_4x4& projection,
                                         std::list<PexaLight*>* lights, unsigned short pass)
{
    PexaCanvasElement::render_geometry(renderer, model, camera, projection, lights, pass);
    // Restarts the idle time on each draw, pick passes included, and so also sets a timer stopped
    // by purge_surface running again.
    draw_timer.start(0);
}

void PexaSurfaceElement::update_logic(float elapsed)
{
    // Purging needs flag 0x1 and a running timer: with the delay of 5000, a last draw 5200 ago
    // frees the surface, one 4000 ago does not.
    if ((surface_flags & 0x1) && !draw_timer.stopped && int64_t(draw_timer.get_time()) >= purge_delay &&
        surface->width > 0 && surface->height > 0)
        purge_surface();
    PexaCanvasElement::update_logic(elapsed);
}

void PexaSurfaceElement::reset()
{
    PexaCanvasElement::reset();
    // The base reset has just cleared the link; without this line render_geometry would have no
    // canvas to draw.
    set_canvas(surface);
}

void PexaSurfaceElement::read_class(PexaStreamOperators& s)
{
    PexaCanvasElement::read_class(s);
    set_canvas(surface);
}

void PexaSurfaceElement::purge_surface()
{
    // The time is read while the timer still runs, then the timer is stopped, which keeps
    // update_logic from purging again until the next draw.
    draw_timer.elapsed = draw_timer.get_time();
    draw_timer.stopped = true;
    surface->purge();
}

void PexaSurfaceElement::rebuild_surface()
{
}
