/*
 * Draws one layer of a world in up to two passes and keeps the layer's place in that world's
 * ordered list. Rendering picks the rectangle and camera, builds the projection, clears the
 * buffers unless picking, sets the renderer state and then walks the elements. Elements either
 * draw at once or collect in a list that is sorted and drawn afterwards, and the marks they leave
 * decide whether a second pass runs. The projection member is shared state: rendering fills it
 * before the elements and the sorted drawing use it. Projecting a world point to view coordinates
 * builds its own matrices, so it needs no earlier render.
 */
#include "PexaLayer.h"

#include <algorithm>
#include <vector>

#include "PexaLight.h"
#include "PexaRendererInterface.h"
#include "PexaSceneTools.h"
#include "PexaViewPort.h"
#include "PexaWorld.h"

bool PexaLayer::applyGlobalPickMatrix = false;
float PexaLayer::globalPickX = 0.0f;
float PexaLayer::globalPickY = 0.0f;
float PexaLayer::globalPickWidth = 0.0f;
float PexaLayer::globalPickHeight = 0.0f;

PexaLayer::~PexaLayer()
{
    // The loop ends because unlink_layer takes the front element out of this list. The elements
    // are detached, not deleted.
    while (!elements.empty())
        elements.front()->unlink_layer();
    unlink();
}

void PexaLayer::link(PexaWorld* w)
{
    // Leaving the old world first keeps the layer in at most one world's list, and makes a null w
    // a plain detach. Appending gives the layer the last draw position.
    unlink();
    if (!w)
        return;
    w->layers.push_back(this);
    world_position = std::prev(w->layers.end());
    world = w;
}

void PexaLayer::unlink()
{
    // The null check makes a second call harmless, which the destructor and link rely on. The
    // iterator is meaningful only while world is set.
    if (world)
    {
        world->layers.erase(world_position);
        world = nullptr;
    }
}

void PexaLayer::setDrawPosition(long pos)
{
    if (world)
        pexa_move_in_list(world->layers, world_position, pos);
}

long PexaLayer::getDrawPosition()
{
    if (!world)
        return -1;
    // Counts from the front of the list, so the cost grows with the number of layers; the first
    // one is 0, and -1 means no world.
    return long(std::distance(world->layers.begin(), world_position));
}

void PexaLayer::set_pick_y_up(bool up)
{
    pick_y_up = up;
}

bool PexaLayer::get_pick_y_up() const
{
    return pick_y_up;
}

void PexaLayer::prepare_projection_matrix(unsigned short flags, PexaMatrix_4x4& out, float width, float height,
                                          float aspect)
{
    // Bit 0 of flags chooses a depth range of 0 to 1 instead of -1 to 1.
    bool z01 = flags & 1;
    switch (projection_type)
    {
    case pxproj_Orthographic:
        // The volume is centred on the origin: a width of 800 spans -400 to 400. Aspect and field
        // of view play no part here.
        if (z01)
            out.set_ortho_z0_1(-width / 2, -height / 2, width / 2, height / 2, near_clip, far_clip);
        else
            out.set_ortho_zn1_1(-width / 2, -height / 2, width / 2, height / 2, near_clip, far_clip);
        break;
    case pxproj_Frustum:
        if (z01)
            out.set_perspective_frustum_z0_1(width, height, near_clip, far_clip, 1.0f);
        else
            out.set_perspective_frustum_zn1_1(width, height, near_clip, far_clip, 1.0f);
        break;
    case pxproj_FieldOfView:
        // Aspect is height over width, so 800 by 600 passes 0.75. The width and height themselves
        // are not used for this type.
        if (z01)
            out.set_perspective_fov_z0_1(field_of_view, near_clip, far_clip, aspect);
        else
            out.set_perspective_fov_zn1_1(field_of_view, near_clip, far_clip, aspect);
        break;
    default: out.set_identity(); break;
    }
}

namespace
{
uint32_t const kSortBits = pxlayerf_SortBackToFront | pxlayerf_SortFrontToBack;

pxt_ZBufferWrite zwrite(uint32_t attributes)
{
    return (attributes & pxlayerf_EnableZBufferWrite) ? pxzw_On : pxzw_Off;
}

pxt_ZBufferTest ztest(uint32_t attributes)
{
    return (attributes & pxlayerf_EnableZBufferTest) ? pxzt_On : pxzt_Off;
}

// projection followed by pick
PexaMatrix_4x4 followed_by(PexaMatrix_4x4 const& first, PexaMatrix_4x4 const& second)
{
    PexaMatrix_4x4 r;
    // The argument order is reversed on purpose: first is applied to a point before second, as the
    // uses with the pick matrix need.
    second.multiply(first, r);
    return r;
}
} // namespace

void PexaLayer::render(PexaRendererInterface* renderer, PexaRect const& view, PexaMatrix_4x4& camera_matrix)
{
    if (!(attributes & pxlayerf_Visible))
        return;
    // The rectangle drawn into: the layer's own one, or the view's.
    PexaRect const& drawn_rect = (attributes & pxlayerf_OwnViewportRect) ? viewport_rect : view;
    float width = float(drawn_rect.right - drawn_rect.left);
    float height = float(drawn_rect.bottom - drawn_rect.top);
    if (attributes & pxlayerf_OwnViewportRect)
        renderer->enable_override_viewport_bounds(viewport_rect);
    else
        renderer->disable_override_viewport_bounds();
    // Non-null during a pick render. The same element walk then runs with a narrowed projection
    // and without clearing.
    PexaPickRequest* pick = renderer->get_pick_mode();
    if (pick && (attributes & pxlayerf_DisablePicking))
        return;

    PexaMatrix_4x4 identity;
    // The layer's own camera wins over the disable bit when both are set.
    PexaMatrix_4x4& cam = (attributes & pxlayerf_OwnCamera)                  ? camera
                          : (attributes & pxlayerf_DisableCameraTransform) ? identity
                                                                            : camera_matrix;
    float aspect = width != 0.0f ? height / width : 1.0f;
    prepare_projection_matrix((unsigned short)(renderer->get_requirement_flags() & 0xFFFF), projection, width, height,
                              aspect);
    float left = float(drawn_rect.left), top = float(drawn_rect.top);
    if (applyGlobalPickMatrix && !(attributes & pxlayerf_NoSubClipping))
    {
        // set_pick is given y counted upwards. Unless pick_y_up is set, the stored y counts
        // downwards and is flipped: 100 in a height of 600 becomes 500.
        float y = pick_y_up ? globalPickY : height - globalPickY;
        PexaMatrix_4x4 m;
        m.set_pick(globalPickX, y, globalPickWidth, globalPickHeight, left, top, width, height);
        // The narrowing goes into the member itself, so elements and the sorted drawing see it
        // too.
        projection = followed_by(projection, m);
    }

    if (pick)
    {
        float y = pick_y_up ? pick->y : height - pick->y;
        PexaMatrix_4x4 m;
        m.set_pick(pick->x, y, pick->width, pick->height, left, top, width, height);
        // The pick matrix goes to the renderer only. Elements still receive the projection member
        // without it.
        PexaMatrix_4x4 picked = followed_by(projection, m);
        renderer->set_projection(picked);
        // Maps the pick point to -1 to 1 about the centre, with y upwards. In 800 by 600 with y
        // counted down, the point 600, 150 gives 0.5, 0.5.
        pick->ndc_x = (pick->x - width / 2) / (width / 2);
        pick->ndc_y = pick_y_up ? (pick->y - height / 2) / (height / 2) : (height / 2 - pick->y) / (height / 2);
    }
    else
    {
        renderer->set_projection(projection);
        bool clear_both = (attributes & pxlayerf_ClearColor) && (attributes & pxlayerf_ClearZBuffer);
        // One call can clear both buffers only when neither clear is limited to a rectangle;
        // otherwise each requested clear is made separately.
        if (clear_both && !color_clear_rect_enabled && !zbuffer_clear_rect_enabled)
        {
            renderer->set_zbuffer_write(pxzw_On);
            renderer->clear_all_buffers(clear_color);
        }
        else
        {
            if (attributes & pxlayerf_ClearColor)
                renderer->clear_colorbuffer(clear_color, color_clear_rect_enabled ? &color_clear_rect : nullptr);
            if (attributes & pxlayerf_ClearZBuffer)
            {
                renderer->set_zbuffer_write(pxzw_On);
                renderer->clear_zbuffer(zbuffer_clear_rect_enabled ? &zbuffer_clear_rect : nullptr);
            }
        }
    }

    renderer->enable_clipping_rect(clipping_rect_enabled);
    if (clipping_rect_enabled)
        renderer->set_clipping_rect(clipping_rect);
    // Has to follow the clears, which may have switched depth writing on regardless of the layer's
    // own setting.
    renderer->set_zbuffer_write(zwrite(attributes));
    renderer->set_zbuffer_test(ztest(attributes));
    renderer->set_zbuffer_func(pxt_ZBufferFunc(zbuffer_func));
    if (override_fill_mode)
    {
        renderer->set_fill_mode(pxt_FillMode(fill_mode));
        renderer->set_override_material_fill_mode(true);
    }
    else
        renderer->set_override_material_fill_mode(false);
    renderer->enable_fog(fog_enabled);
    renderer->set_fog_density(fog_density);
    renderer->set_fog_color(fog_color);
    renderer->set_fog_range(fog_start, fog_end);
    renderer->enable_texture_persp(texture_perspective);
    // The counter and the key are static members of PexaLight, so they must be set before the
    // first element of this layer draws.
    PexaLight::current_render_count++;
    PexaLight::render_layer_key = light_key;
    renderer->set_light_global_ambient(light_global_ambient);

    std::list<PexaLight*>* lights = world ? &world->lights : nullptr;
    std::list<PexaRenderPreSortedElement> presort;
    bool sorting = attributes & kSortBits;
    bool marked = false;
    uint16_t const any = pxrmark_Deferred | pxrmark_SubDeferred;
    // Elements may leave the layer while it draws; walk a copy of the list.
    std::vector<PexaElement*> drawn(elements.begin(), elements.end());
    for (PexaElement* e : drawn)
    {
        // Clears marks from an earlier render; otherwise an element no longer deferred would be
        // drawn in the second pass again.
        e->render_marks = 0;
        // A default transform stands in for the parent's: zero position, unit scale and unrotated
        // axes.
        PexaRenderHTransform fresh, h;
        e->compute_hxform(fresh, h);
        e->render(renderer, h, cam, projection, lights, sorting ? &presort : nullptr, 0);
        if (e->render_marks & any)
            marked = true;
    }
    if (sorting)
    {
        // Back to front wins if both sort bits are set.
        render_presorted_element(renderer, &presort, cam, 0, attributes & pxlayerf_SortBackToFront);
        // Elements drawn from the sorted list learn only now that part of them belongs to
        // the second pass; their ancestors are told so that the second pass reaches them.
        for (auto const& entry : presort)
            if (entry.element->render_marks & pxrmark_Deferred)
            {
                marked = true;
                for (PexaElement* p = entry.element->parent; p; p = p->parent)
                    p->render_marks |= pxrmark_SubDeferred;
            }
    }

    // Without marks, or with the visible bit clear in the second word, the second pass is skipped.
    // It changes the depth write and test settings; the other renderer state set above carries
    // over.
    if (marked && (second_pass_attributes & pxlayerf_Visible))
    {
        renderer->set_zbuffer_write(zwrite(second_pass_attributes));
        renderer->set_zbuffer_test(ztest(second_pass_attributes));
        bool sorting2 = second_pass_attributes & kSortBits;
        // Entries of the first pass must go, or they would be drawn again.
        presort.clear();
        for (PexaElement* e : drawn)
        {
            if (!(e->render_marks & any))
                continue;
            PexaRenderHTransform fresh, h;
            e->compute_hxform(fresh, h);
            e->render(renderer, h, cam, projection, lights, sorting2 ? &presort : nullptr, 1);
        }
        if (sorting2)
            render_presorted_element(renderer, &presort, cam, 1,
                                     second_pass_attributes & pxlayerf_SortBackToFront);
    }
    renderer->flush_pipeline();
}

// Relies on the projection member that render has already prepared. The choice of key comes from
// the first pass word for both passes.
void PexaLayer::render_presorted_element(PexaRendererInterface* renderer,
                                         std::list<PexaRenderPreSortedElement>* list, PexaMatrix_4x4& camera_matrix,
                                         unsigned short pass, bool back_to_front)
{
    for (auto& entry : *list)
    {
        float key = (attributes & pxlayerf_SortByUntransformedZ) ? entry.element->PexaWorldPosition::z
                                                                 : entry.model.m[3][2];
        // The sort is ascending, so negating puts the greatest z first: depths 50 and 200 become
        // -50 and -200, and 200 is drawn first. Equal keys keep their order because list sort is
        // stable.
        entry.key = back_to_front ? -key : key;
    }
    list->sort([](PexaRenderPreSortedElement const& a, PexaRenderPreSortedElement const& b) { return a.key < b.key; });
    std::list<PexaLight*>* lights = world ? &world->lights : nullptr;
    for (auto& entry : *list)
        entry.element->render_geometry(renderer, entry.model, camera_matrix, projection, lights, pass);
}

// Gives coordinates relative to the centre of the rectangle with y upwards. On false, x and y are
// left untouched. The viewport must not be null even if the layer has its own rectangle, since its
// position and angles are read.
bool PexaLayer::world_to_viewport_coords(PexaViewPort* viewport, Pexa3DPoint const& point, float& x, float& y)
{
    float width, height;
    if (attributes & pxlayerf_OwnViewportRect)
    {
        width = float(viewport_rect.right - viewport_rect.left);
        height = float(viewport_rect.bottom - viewport_rect.top);
    }
    else
    {
        width = float(viewport->bounds.right - viewport->bounds.left);
        height = float(viewport->bounds.bottom - viewport->bounds.top);
    }
    PexaMatrix_4x4 c, p;
    c.set_world_transform(viewport->PexaWorldPosition::x, viewport->PexaWorldPosition::y,
                          viewport->PexaWorldPosition::z, viewport->PexaWorldAngle::x, viewport->PexaWorldAngle::y,
                          viewport->PexaWorldAngle::z);
    // Flags of 0 select the -1 to 1 depth range, which lets one test against -w and w serve all
    // three axes below.
    prepare_projection_matrix(0, p, width, height, width != 0.0f ? height / width : 1.0f);
    float v[4] = {point.x, point.y, point.z, 1.0f};
    c.multiply(v);
    p.multiply(v);
    float w = v[3];
    // Written as a negation so that a NaN is refused along with zero and negative w.
    if (!(w > 0.0f))
        return false;
    for (int i = 0; i < 3; i++)
        if (!(v[i] >= -w && v[i] <= w))
            return false;
    // Scales from -1 to 1 to pixels: 0.5 in a width of 800 gives 200.
    x = std::clamp(v[0] / w, -1.0f, 1.0f) * width / 2;
    y = std::clamp(v[1] / w, -1.0f, 1.0f) * height / 2;
    return true;
}
