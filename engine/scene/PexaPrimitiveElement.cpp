/*
 * Draws a stored vertex list in a single renderer call, using the blend, shading and texture state
 * held by the element. During a pick the same draw is bracketed by start_picking and end_picking,
 * and the hits it returns become one result on the request. The stream methods store the vertices
 * first, then the draw state as 16-bit values, then the texture link, and both sides must keep
 * that order.
 */
#include "PexaPrimitiveElement.h"

#include "PexaCanvasElement.h"
#include "PexaSceneStream.h"
#include "PexaViewPort.h"

PexaPrimitiveElement::~PexaPrimitiveElement()
{
    db_update();
    set_texture(nullptr);
}

unsigned long PexaPrimitiveElement::db_get_type() const
{
    return pexa_fourcc('E', 'p', 'r', 'i');
}

PexaDBObject* PexaPrimitiveElement::db_builder()
{
    return new PexaPrimitiveElement();
}

// Replaces the texture through the counted link helper. Assigning the member directly would bypass
// that counting, which is why the destructor, reset and read_class all come through here.
void PexaPrimitiveElement::set_texture(PexaCanvas* canvas)
{
    pexa_set_counted_link(texture, canvas);
}

void PexaPrimitiveElement::reset()
{
    PexaElement::reset();
    blend_src = pxt_One;
    blend_dst = blend_src_alpha = blend_dst_alpha = pxt_Zero;
    blend_equation = 0;
    draw_mode = 0;
    primitive_flags = 0;
    shade_mode = 0;
    set_texture(nullptr);
    vertices.clear();
}

// A hidden element is skipped in drawing and picking alike, while pxelemf_DisablePicking matters
// only during a pick. No clip test is made, so the vertices are submitted wherever they lie.
bool PexaPrimitiveElement::render_reject(PexaMatrix_4x4&, PexaMatrix_4x4&, PexaRendererInterface* renderer)
{
    if (hide_count != 0)
        return true;
    return renderer->get_pick_mode() && (flags & pxelemf_DisablePicking);
}

void PexaPrimitiveElement::render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4&,
                                           PexaMatrix_4x4&, std::list<PexaLight*>*, unsigned short)
{
    PexaPickRequest* pick = renderer->get_pick_mode();
    if (pick)
    {
        // Picking has to start before the draw, so that the draw is what gets tested. The whole
        // list shares id 0, so hits are not told apart by vertex or face.
        renderer->start_picking(1);
        renderer->set_picking_id(0);
    }
    renderer->set_model_view(model);
    if (primitive_flags & 0x1)
        renderer->enable_faceculling();
    else
        renderer->disable_faceculling();
    renderer->disable_lighting();
    pexa_apply_blend(renderer, blend_src, blend_dst, blend_src_alpha, blend_dst_alpha, blend_equation);
    renderer->set_shade_mode(pxt_ShadeMode(shade_mode));
    renderer->set_fill_mode(pxt_FillSolid);
    renderer->set_texture(texture);
    renderer->set_texture_address_mode(texture_address_mode);
    renderer->set_texture_color_operation(texture_color_operation);
    renderer->set_extra_texture_passes(&extra_passes);
    renderer->draw(vertices, pxt_RenderDrawMode(draw_mode));
    // Evaluating the argument also ends the picking started above, so end_picking must be called
    // even if the hits are not wanted.
    if (pick)
        process_primitive_picking(pick, renderer->end_picking());
}

// Adds at most one result, taken from the first hit; null or empty hits add nothing.
void PexaPrimitiveElement::process_primitive_picking(PexaPickRequest* request, std::vector<PexaPickHit>* hits)
{
    if (!hits || hits->empty())
        return;
    PexaPickResult result;
    result.type = 1;
    // An element drawn on behalf of a meta owner reports that owner as the one picked.
    result.element = meta_owner ? meta_owner : this;
    PexaPickSubResult sub;
    sub.z_min = hits->front().z_min;
    sub.z_max = hits->front().z_max;
    // No surface coordinates are computed here, but the mark is needed:
    // PexaViewPort::analyze_picking_result drops unmarked hits when only surface hits are wanted.
    sub.surface_hit = 1;
    result.sub_info.push_back(sub);
    request->results.push_back(result);
}

void PexaPrimitiveElement::write_class(PexaStreamOperators& s)
{
    PexaElement::write_class(s);
    s << int(vertices.size());
    for (auto const& v : vertices)
    {
        s << v.point.x << v.point.y << v.point.z;
        pexa_write_color_argb(s, v.color);
        s << v.additive_red << v.additive_green << v.additive_blue << v.u << v.v << v.normal_x << v.normal_y
          << v.normal_z;
    }
    s << short(draw_mode) << short(shade_mode) << short(blend_src) << short(blend_dst) << short(blend_src_alpha)
      << short(blend_dst_alpha) << short(blend_equation) << (unsigned short)primitive_flags;
    PexaDBObjectStreamLink::write_link(s, texture);
}

void PexaPrimitiveElement::read_class(PexaStreamOperators& s)
{
    PexaElement::read_class(s);
    int32_t n = pexa_read_i32(s);
    // A stored vertex is 15 floats: 3 for position, 4 for colour, 3 additive, 2 for texture and 3
    // for the normal, which makes 60 bytes. The count is checked before the vector is sized from
    // it.
    s.check_count(n, 60);
    vertices.assign(size_t(n), PexaRenderVertex());
    for (auto& v : vertices)
    {
        v.point.x = pexa_read_float(s);
        v.point.y = pexa_read_float(s);
        v.point.z = pexa_read_float(s);
        pexa_read_color_argb(s, v.color);
        v.additive_red = pexa_read_float(s);
        v.additive_green = pexa_read_float(s);
        v.additive_blue = pexa_read_float(s);
        v.u = pexa_read_float(s);
        v.v = pexa_read_float(s);
        v.normal_x = pexa_read_float(s);
        v.normal_y = pexa_read_float(s);
        v.normal_z = pexa_read_float(s);
    }
    draw_mode = pexa_read_i16(s);
    shade_mode = pexa_read_i16(s);
    blend_src = pexa_read_i16(s);
    blend_dst = pexa_read_i16(s);
    blend_src_alpha = pexa_read_i16(s);
    blend_dst_alpha = pexa_read_i16(s);
    blend_equation = pexa_read_i16(s);
    primitive_flags = pexa_read_u16(s);
    // The link is delivered through a callback, so the loaded canvas is counted by set_texture
    // like any other.
    PexaDBObjectStreamLink::read_link<PexaCanvas>(s, [this](PexaCanvas* c) { set_texture(c); });
}
