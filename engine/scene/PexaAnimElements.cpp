/*
 * Joins three kinds of scene element to a frame player. On a logic update the player advances, and
 * the mesh and canvas kinds then take over what the current frame holds. The morphing kind keeps
 * its one mesh: update_logic works out how far the current frame has run, and render_draw_shape
 * later uses that factor to blend lists of the current and next frame into static buffers for the
 * renderer. The buffers are common to the morph elements, so one element's lists must be used up
 * before another draws.
 */
#include "PexaAnimElements.h"

#include <cmath>

#include "Pexa3DShape.h"
#include "PexaSceneStream.h"

// ---------------------------------------------------------------- mesh per frame

void Pexa3DShapeAnim::update_logic(float elapsed)
{
    Pexa3DShapeElement::update_logic(elapsed);
    PexaAnim::update_logic(elapsed);
    auto* frame = current_frame_as<Pexa3DShapeAnimFrame>();
    // Comes after the player's update, so the mesh is that of the frame just reached. A current
    // frame of another kind fails the cast and clears the mesh.
    set_shape(frame ? frame->shape : nullptr);
}

void Pexa3DShapeAnim::unlink_shape_from_structure(Pexa3DShape* s)
{
    Pexa3DShapeElement::unlink_shape_from_structure(s);
    if (!def)
        return;
    // The frames have to let go as well, or the next update_logic would put the mesh back through
    // set_shape. The frames belong to the definition, so any other element playing it loses the
    // mesh too.
    for (auto& list : def->sequences)
        for (PexaAnimFrame* f : list)
            if (auto* frame = dynamic_cast<Pexa3DShapeAnimFrame*>(f); frame && frame->shape == s)
                frame->set_shape(nullptr);
}

void Pexa3DShapeAnim::set_anim_def(Pexa3DShapeAnimDef* d)
{
    // The qualified name is needed: a plain set_anim_def would find this class's own method and
    // recurse.
    PexaAnim::set_anim_def(d);
}

// ---------------------------------------------------------------- canvas per frame

void PexaCanvasAnim::update_logic(float elapsed)
{
    PexaAnim::update_logic(elapsed);
    PexaCanvasElement::update_logic(elapsed);
    auto* frame = current_frame_as<PexaCanvasAnimFrame>();
    set_canvas(frame ? frame->canvas : nullptr);
}

void PexaCanvasAnim::set_anim_def(PexaCanvasAnimDef* d)
{
    PexaAnim::set_anim_def(d);
}

// ---------------------------------------------------------------- morphing mesh

std::vector<Pexa3DPoint> Pexa3DMorphAnim::ivertex_buffer;
std::vector<Pexa3DVector> Pexa3DMorphAnim::inormal_buffer;
std::vector<PexaFARGBColor> Pexa3DMorphAnim::icolor_buffer;

Pexa3DMorphAnim::~Pexa3DMorphAnim()
{
    // Called from this destructor because virtual calls made during it still reach this class's
    // overrides; from a base destructor they no longer would.
    db_update();
}

unsigned long Pexa3DMorphAnim::db_get_type() const
{
    return object_type;
}

PexaDBObject* Pexa3DMorphAnim::db_builder()
{
    return new Pexa3DMorphAnim();
}

void Pexa3DMorphAnim::set_anim_def(Pexa3DMorphAnimDef* d)
{
    PexaAnim::set_anim_def(d);
}

void Pexa3DMorphAnim::write_class(PexaStreamOperators& s)
{
    Pexa3DShapeElement::write_class(s);
    // Written as 16 bits, the width pexa_read_u16 takes back. read_class must keep the same order:
    // element record, flags, player record.
    s << (unsigned short)morph_flags;
    PexaAnim::write_class(s);
}

void Pexa3DMorphAnim::read_class(PexaStreamOperators& s)
{
    Pexa3DShapeElement::read_class(s);
    morph_flags = pexa_read_u16(s);
    read_record<Pexa3DMorphAnimDef>(s);
}

void Pexa3DMorphAnim::update_logic(float elapsed)
{
    Pexa3DShapeElement::update_logic(elapsed);
    PexaAnim::update_logic(elapsed);
    PexaAnimFrame* frame = get_current_frame();
    // morph_factor keeps its last value here, which does no harm: without a current frame
    // render_draw_shape passes no lists and does not use it.
    if (!frame)
        return;
    float const duration = effective_duration(frame);
    // With a duration of 200 and 50 remaining, the factor is 1 - 50 / 200 = 0.75. A duration of
    // zero or less gives 0 and avoids the division.
    morph_factor = duration > 0.0f ? 1.0f - remaining / duration : 0.0f;
}

namespace
{
void mix_points(Pexa3DPoint const* c, Pexa3DPoint const* d, Pexa3DPoint* out, size_t n, float f)
{
    // Between x = 2 and x = 6, a factor of 0.25 gives 2 + 4 * 0.25 = 3.
    for (size_t i = 0; i < n; i++)
        out[i] = Pexa3DPoint(c[i].x + (d[i].x - c[i].x) * f, c[i].y + (d[i].y - c[i].y) * f,
                             c[i].z + (d[i].z - c[i].z) * f, 1.0f);
}

// Interpolated normals are scaled back to length 1 (a zero one stays zero).
void mix_normals(Pexa3DVector const* c, Pexa3DVector const* d, Pexa3DVector* out, size_t n, float f)
{
    for (size_t i = 0; i < n; i++)
    {
        float const x = c[i].x + (d[i].x - c[i].x) * f;
        float const y = c[i].y + (d[i].y - c[i].y) * f;
        float const z = c[i].z + (d[i].z - c[i].z) * f;
        float const length = std::sqrt(x * x + y * y + z * z);
        // Opposite normals such as 1, 0, 0 and -1, 0, 0 cancel out at factor 0.5; the scale of 1
        // then avoids a division by zero.
        float const k = length == 0.0f ? 1.0f : 1.0f / length;
        out[i] = Pexa3DVector(x * k, y * k, z * k, 0.0f);
    }
}

void mix_colors(PexaFARGBColor const* c, PexaFARGBColor const* d, PexaFARGBColor* out, size_t n, float f)
{
    for (size_t i = 0; i < n; i++)
    {
        out[i].red = c[i].red + (d[i].red - c[i].red) * f;
        out[i].green = c[i].green + (d[i].green - c[i].green) * f;
        out[i].blue = c[i].blue + (d[i].blue - c[i].blue) * f;
        out[i].alpha = c[i].alpha + (d[i].alpha - c[i].alpha) * f;
    }
}

// The list the renderer takes in place of the mesh's own n entries of one kind: the
// current frame's when it holds exactly n; when morphing, both frames' interpolated into
// the shared buffer when both hold exactly n; otherwise none.
template <class T, class Mix>
std::vector<T>* override_for(std::vector<T>& current, std::vector<T> const& next, size_t n, bool morph,
                             float factor, std::vector<T>& buffer, Mix mix)
{
    if (!morph)
        return current.size() == n ? &current : nullptr;
    // Both frames must fit the mesh: with n = 8, a current list of 8 and a next list of 6 fall
    // back to the mesh's own entries, not to the current frame's.
    if (current.size() != n || next.size() != n)
        return nullptr;
    if (buffer.size() < n)
        buffer.resize(n);
    mix(current.data(), next.data(), buffer.data(), n, factor);
    return &buffer;
}
} // namespace

void Pexa3DMorphAnim::render_draw_shape(PexaRendererInterface* renderer, Pexa3DShape* s, bool& second)
{
    if (!s)
        return;
    auto* current = current_frame_as<Pexa3DMorphAnimFrame>();
    auto* next = dynamic_cast<Pexa3DMorphAnimFrame*>(get_next_frame());
    if (!current || !next)
    {
        renderer->draw_shape(s, second, nullptr);
        return;
    }
    // Taken before the mesh's list sizes are read and held until the draw returns, as the
    // overrides are matched to those sizes.
    PexaMasterLock guard(*s, 1);
    // A frame that is its own successor, a player not driven by time or a frame without duration
    // has nothing to blend, so the current frame's lists are used as they are.
    bool const morphing = current != next && time_based && effective_duration(current) != 0.0f;
    PexaRendererOverrideVertexList list;
    list.points = override_for(current->points, next->points, s->points.size(),
                               morphing && (morph_flags & pxmorph_Points), morph_factor, ivertex_buffer, mix_points);
    list.normals = override_for(current->normals, next->normals, s->normals.size(),
                                morphing && (morph_flags & pxmorph_Normals), morph_factor, inormal_buffer,
                                mix_normals);
    list.colors = override_for(current->colors, next->colors, s->colors.size(),
                               morphing && (morph_flags & pxmorph_Colors), morph_factor, icolor_buffer, mix_colors);
    renderer->draw_shape(s, second, &list);
}
