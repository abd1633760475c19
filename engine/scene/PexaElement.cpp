/*
 * Keeps the tree of scene elements and the work that walks it: linking, transforms, two-pass
 * drawing, light selection and the stream record. A container owns and deletes its children, and
 * each element stores its position in its owner's list, and in its layer's when it has one, so it
 * can remove itself without a search. Transforms pass from parent to child as a
 * PexaRenderHTransform, which build_local_matrix turns into a matrix. The first render pass leaves
 * marks that steer the second. The write and read methods must keep the same field order.
 */
#include "PexaElement.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "Pexa3DShape.h"
#include "PexaCollision.h"
#include "PexaLayer.h"
#include "PexaLight.h"
#include "PexaRendererInterface.h"
#include "PexaSceneStream.h"
#include "PexaSceneTools.h"
#include "PexaWorld.h"

// ---------------------------------------------------------------- container

PexaElementContainer::~PexaElementContainer()
{
    PexaElementContainer::reset();
}

void PexaElementContainer::reset()
{
    while (!elements.empty())
    {
        PexaElement* e = elements.front();
        delete e; // unlinks itself from this list
    }
}

unsigned long PexaElementContainer::db_get_type() const
{
    return pexa_fourcc('E', 'c', 'o', 'n');
}

long PexaElementContainer::get_approximate_size()
{
    long size = 44;
    for (PexaElement* e : elements)
        size += e->get_approximate_size();
    return size;
}

PexaElement* PexaElementContainer::search_by_id(long id)
{
    // The search goes depth first, a child before its subtree and the subtree before the next
    // sibling, so the first in that order wins among duplicate ids. The starting object itself is
    // not examined.
    for (PexaElement* e : elements)
    {
        if (e->id == id)
            return e;
        if (PexaElement* found = e->search_by_id(id))
            return found;
    }
    return nullptr;
}

// A plain container refuses children by doing nothing; read_class notices this because get_owner
// does not return the container.
void PexaElementContainer::container_link_element(PexaElement*)
{
}

void PexaElementContainer::write_class(PexaStreamOperators& s)
{
    PexaDBObject::write_class(s);
    // The leading zero is read back and dropped. Each child's type code precedes its record,
    // because the reader needs it to pick a builder.
    s << int(0) << int(elements.size());
    for (PexaElement* e : elements)
    {
        s << (unsigned int)e->db_get_type();
        e->write_class(s);
    }
}

namespace
{
// Sub-element records nest once per level; a stored tree deeper than this is refused
// instead of running the reader out of stack.
int const kMaxStoredDepth = 1000;
thread_local int stored_depth = 0;

// Counts one level while it lives, also when an error unwinds the reader. The check comes before
// the increment: with 1000 levels open the next is refused with the counter untouched, and no
// destructor runs for it.
struct StoredDepthGuard
{
    StoredDepthGuard()
    {
        if (stored_depth >= kMaxStoredDepth)
            pexa_throw_error(pxerr_BadFormat);
        stored_depth++;
    }
    ~StoredDepthGuard() { stored_depth--; }
};
} // namespace

void PexaElementContainer::read_class(PexaStreamOperators& s)
{
    StoredDepthGuard depth;
    PexaDBObject::read_class(s);
    // The qualified call drops the old children without running an element's override, which would
    // clear its other fields as well.
    PexaElementContainer::reset();
    pexa_read_i32(s);
    int32_t count = pexa_read_i32(s);
    s.check_count(count, 4);
    for (int32_t i = 0; i < count; i++)
    {
        uint32_t type = pexa_read_u32(s);
        // Stored sub-elements are built by the object database's builders.
        pxt_DBBuilder builder = PexaDataBase::find_builder(type);
        if (!builder)
            pexa_throw_error(pxerr_UnregisteredChunkType);
        PexaDBObject* object = builder();
        PexaElement* child = dynamic_cast<PexaElement*>(object);
        if (!child)
        {
            delete object;
            pexa_throw_error(pxerr_BadFormat);
        }
        // Linking must precede reading: the child's read_class finds its layer through the world
        // pointer set by the link, and if reading fails the child already has an owner that will
        // delete it.
        child->link(this);
        if (child->get_owner() != this)
        {
            // Only elements and worlds take children.
            delete child;
            pexa_throw_error(pxerr_BadFormat);
        }
        child->read_class(s);
    }
}

// ---------------------------------------------------------------- element

PexaElement::PexaElement() = default;

PexaElement::~PexaElement()
{
    // A collision block outlives no element.
    if (cache_block_linked)
        (*cache_block_position)->cache->flush(this);
    db_update();
    // The children are still attached at this point; the container's destructor runs after this
    // body and deletes them.
    PexaElement::unlink();
}

// This code is stored ahead of a child's record and selects its builder on reading, so changing it
// makes stored trees unreadable.
unsigned long PexaElement::db_get_type() const
{
    return pexa_fourcc('E', 'l', 'e', 'm');
}

void PexaElement::reset()
{
    PexaElementContainer::reset();
    position() = PexaWorldPosition();
    angles() = PexaWorldAngle();
    hide_count = 0;
    pause_count = 0;
    id = 0;
    flags = 0;
}

// ---------------------------------------------------------------- linking

void PexaElement::container_link_element(PexaElement* element)
{
    element->element_link(this);
}

// The container decides how to link: an element answers with element_link, while one that does not
// override the call leaves this element where it was.
void PexaElement::link(PexaElementContainer* container)
{
    container->container_link_element(this);
}

// The stored position must survive other insertions and removals in the list. An earlier owner is
// not cleared here, so callers unlink first.
void PexaElement::container_link(PexaElementContainer* container)
{
    container->elements.push_back(this);
    owner_position = std::prev(container->elements.end());
    owner = container;
}

void PexaElement::container_unlink(PexaElementContainer* container)
{
    if (owner == container && container)
    {
        container->elements.erase(owner_position);
        owner = nullptr;
    }
}

void PexaElement::world_link(PexaWorld* w)
{
    unlink();
    container_link(w);
    // The parent must be null before link_layer, which takes no element that has one. The element
    // joins the last layer, or none if the world has no layers.
    parent = nullptr;
    update_world_ptr(w);
    if (!w->layers.empty())
        link_layer(w->layers.back());
}

// The new parent must lie outside this element's own subtree; otherwise the parent chain closes
// into a ring and update_world_ptr does not end.
void PexaElement::element_link(PexaElement* p)
{
    unlink();
    container_link(p);
    parent = p;
    update_world_ptr(p->world);
}

void PexaElement::unlink()
{
    unlink_layer();
    if (owner)
    {
        container_unlink(owner);
        update_world_ptr(nullptr);
        parent = nullptr;
    }
}

void PexaElement::update_world_ptr(PexaWorld* w)
{
    world = w;
    for (PexaElement* e : elements)
        e->update_world_ptr(w);
}

// The old layer is left in any case, so passing null, or calling this on an element with a parent,
// ends with no layer.
void PexaElement::link_layer(PexaLayer* l)
{
    unlink_layer();
    if (parent)
        return;
    layer = l;
    if (l)
    {
        l->elements.push_back(this);
        layer_position = std::prev(l->elements.end());
    }
}

void PexaElement::unlink_layer()
{
    if (layer)
    {
        layer->elements.erase(layer_position);
        layer = nullptr;
    }
}

void PexaElement::setPositionInContainer(long pos)
{
    if (owner)
        pexa_move_in_list(owner->elements, owner_position, pos);
}

long PexaElement::getPositionInContainer()
{
    if (!owner)
        return -1;
    return long(std::distance(owner->elements.begin(), owner_position));
}

void PexaElement::setPositionInLayer(long pos)
{
    if (layer)
        pexa_move_in_list(layer->elements, layer_position, pos);
}

long PexaElement::getPositionInLayer()
{
    if (!layer)
        return -1;
    return long(std::distance(layer->elements.begin(), layer_position));
}

// ---------------------------------------------------------------- state

void PexaElement::update_logic(float)
{
}

// Calls are counted, so two hides need two shows. They have to pair up, because the tests compare
// with zero and a count of -1 hides the element too.
void PexaElement::hide(bool h)
{
    hide_count += h ? 1 : -1;
}

void PexaElement::pause(bool p)
{
    pause_count += p ? 1 : -1;
}

bool PexaElement::getvisible_extend()
{
    for (PexaElement* e = this; e; e = e->parent)
        if (e->hide_count != 0)
            return false;
    return true;
}

void PexaElement::listen_to_message(long, void*)
{
}

void PexaElement::clicked(PexaPickResult*, bool)
{
}

bool PexaElement::validate_closer_hit(PexaPickResult&, PexaPickSubResult&)
{
    return true;
}

void PexaElement::get_dynamic_offset(float& dx, float& dy, float& dz)
{
    dx = dy = dz = 0.0f;
}

// The base element has no shape to drop and only passes the call down; an override must pass it on
// as well to reach the subtree.
void PexaElement::unlink_shape_from_structure(Pexa3DShape* shape)
{
    for (PexaElement* e : elements)
        e->unlink_shape_from_structure(shape);
}

void PexaElement::unlink_animdef_from_structure(PexaAnimDef* anim)
{
    for (PexaElement* e : elements)
        e->unlink_animdef_from_structure(anim);
}

// ---------------------------------------------------------------- transforms

void PexaElement::compute_hxform(PexaRenderHTransform& ph, PexaRenderHTransform& out)
{
    float dx, dy, dz;
    get_dynamic_offset(dx, dy, dz);
    float local[3] = {PexaWorldPosition::x + dx, PexaWorldPosition::y + dy, PexaWorldPosition::z + dz};
    out = ph;
    Pexa3DVector const* axis[3] = {&ph.axes.x_axis, &ph.axes.y_axis, &ph.axes.z_axis};
    float const axis_v[3][3] = {{axis[0]->x, axis[0]->y, axis[0]->z},
                                {axis[1]->x, axis[1]->y, axis[1]->z},
                                {axis[2]->x, axis[2]->y, axis[2]->z}};
    for (int c = 0; c < 3; c++)
    {
        float p = ph.position[c];
        for (int a = 0; a < 3; a++)
            p += local[a] * ph.scale[a] * axis_v[a][c];
        out.position[c] = p;
    }
    float own_scale[3] = {scale.x, scale.y, scale.z};
    for (int c = 0; c < 3; c++)
    {
        // The scale now includes this element, while parent_scale and parent_position leave it
        // out, because build_local_matrix applies the element's own scale and position itself.
        out.scale[c] = ph.scale[c] * own_scale[c];
        out.parent_scale[c] = ph.scale[c];
        out.parent_position[c] = ph.position[c];
    }
    out.angles[0] = PexaWorldAngle::x;
    out.angles[1] = PexaWorldAngle::y;
    out.angles[2] = PexaWorldAngle::z;
    // The axes take up the parent's angles, not the element's own, which wait in angles for the
    // next level down. build_local_matrix adds the own rotation separately.
    out.axes.rotate(pxt_3DAxis_Y, -ph.angles[1]);
    out.axes.rotate(pxt_3DAxis_X, -ph.angles[0]);
    out.axes.rotate(pxt_3DAxis_Z, -ph.angles[2]);
}

// Recursing to the top first builds h from the root down, in place, so the caller hands in a fresh
// one and gets back this element's absolute placement.
void PexaElement::compute_hxform_hierarchy(PexaRenderHTransform& h)
{
    if (parent)
        parent->compute_hxform_hierarchy(h);
    float dx, dy, dz;
    get_dynamic_offset(dx, dy, dz);
    float local[3] = {PexaWorldPosition::x + dx, PexaWorldPosition::y + dy, PexaWorldPosition::z + dz};
    float axis_v[3][3] = {{h.axes.x_axis.x, h.axes.x_axis.y, h.axes.x_axis.z},
                          {h.axes.y_axis.x, h.axes.y_axis.y, h.axes.y_axis.z},
                          {h.axes.z_axis.x, h.axes.z_axis.y, h.axes.z_axis.z}};
    float position_new[3];
    // The offset is stretched by the scale and laid along the axes gathered above this element;
    // its own scale and rotation affect only what lies below. Under an unrotated parent at x 10
    // with scale 2, a child at x 3 lands at 10 + 3 * 2 = 16.
    for (int c = 0; c < 3; c++)
    {
        float p = h.position[c];
        for (int a = 0; a < 3; a++)
            p += local[a] * h.scale[a] * axis_v[a][c];
        position_new[c] = p;
    }
    float own_scale[3] = {scale.x, scale.y, scale.z};
    for (int c = 0; c < 3; c++)
    {
        h.position[c] = position_new[c];
        h.scale[c] *= own_scale[c];
        // Unlike in compute_hxform, these receive the element's own finished values, so a
        // transform from here does not suit build_local_matrix.
        h.parent_scale[c] = h.scale[c];
        h.parent_position[c] = h.position[c];
    }
    h.angles[0] = PexaWorldAngle::x;
    h.angles[1] = PexaWorldAngle::y;
    h.angles[2] = PexaWorldAngle::z;
    // The element's own angles are used here, so the finished axes include its rotation, as
    // get_absolute_info needs. Rotations do not commute, so the order Y, X, Z must stay.
    h.axes.rotate(pxt_3DAxis_Y, -PexaWorldAngle::y);
    h.axes.rotate(pxt_3DAxis_X, -PexaWorldAngle::x);
    h.axes.rotate(pxt_3DAxis_Z, -PexaWorldAngle::z);
}

namespace
{
// r = the matrix that applies first, then second.
PexaMatrix_4x4 then(PexaMatrix_4x4 const& first, PexaMatrix_4x4 const& second)
{
    PexaMatrix_4x4 r;
    second.multiply(first, r);
    return r;
}

// Zero angles return the default matrix untouched, which relies on its being the identity. The two
// helpers below work alike, with 1 as the neutral scale.
PexaMatrix_4x4 rotation(float ax, float ay, float az)
{
    PexaMatrix_4x4 m;
    if (ax != 0.0f || ay != 0.0f || az != 0.0f)
        m.set_rotate(ax, ay, az);
    return m;
}

PexaMatrix_4x4 translation(float x, float y, float z)
{
    PexaMatrix_4x4 m;
    if (x != 0.0f || y != 0.0f || z != 0.0f)
        m.set_translate(x, y, z);
    return m;
}

PexaMatrix_4x4 scaling(float x, float y, float z)
{
    PexaMatrix_4x4 m;
    if (x != 1.0f || y != 1.0f || z != 1.0f)
        m.set_scale(x, y, z);
    return m;
}
} // namespace

// Applies own scale, own rotation, own position, parent scale, the rotation from above and parent
// position, in that order. Without rotation, with own scale 2, own x 3, parent scale 2 and parent
// x 10, a point at x 1 becomes 2, 5, 10 and finally 20. A flag drops a step by leaving its matrix
// at the identity.
void PexaElement::build_local_matrix(PexaRenderHTransform& h, PexaMatrix_4x4* camera, PexaMatrix_4x4& local)
{
    float ax, ay, az;
    Pexa3DAxis axes = h.axes;
    axes.convert(ax, ay, az);
    bool no_rotation = flags & pxelemf_NoRotation;
    PexaMatrix_4x4 rp = no_rotation ? PexaMatrix_4x4() : rotation(ax, ay, az);
    PexaMatrix_4x4 ro =
        no_rotation ? PexaMatrix_4x4() : rotation(PexaWorldAngle::x, PexaWorldAngle::y, PexaWorldAngle::z);
    PexaMatrix_4x4 tp, to;
    if ((flags & pxelemf_FaceCamera) && camera)
    {
        // Only the origin goes through the camera, so the camera's rotation does not turn the
        // geometry. Own and parent positions are simply added, without the parent's scale or
        // rotation, and the result is already in camera space.
        float v[4] = {PexaWorldPosition::x + h.parent_position[0], PexaWorldPosition::y + h.parent_position[1],
                      PexaWorldPosition::z + h.parent_position[2], 1.0f};
        camera->multiply(v);
        tp.set_translate(v[0], v[1], v[2]);
    }
    else if (!(flags & pxelemf_NoTranslation))
    {
        tp = translation(h.parent_position[0], h.parent_position[1], h.parent_position[2]);
        to = translation(PexaWorldPosition::x, PexaWorldPosition::y, PexaWorldPosition::z);
    }
    PexaMatrix_4x4 sp, so;
    if (!(flags & pxelemf_NoScale))
    {
        sp = scaling(h.parent_scale[0], h.parent_scale[1], h.parent_scale[2]);
        so = scaling(scale.x, scale.y, scale.z);
    }
    local = then(then(then(then(then(so, ro), to), sp), rp), tp);
}

// The cached local matrix is reused only while its inputs, including the flags that
// shape it, are unchanged; face-camera elements depend on the camera and are rebuilt
// on every render.
void PexaElement::compute_model_matrix(PexaRenderHTransform& h, PexaMatrix_4x4& camera, PexaMatrix_4x4& out)
{
    float ax, ay, az;
    Pexa3DAxis axes = h.axes;
    axes.convert(ax, ay, az);
    // The key has to hold every number build_local_matrix reads; an input added there but not here
    // would let an outdated matrix be reused. The camera can stay out because it is applied after
    // the cached matrix.
    float key[18] = {PexaWorldPosition::x,
                     PexaWorldPosition::y,
                     PexaWorldPosition::z,
                     PexaWorldAngle::x,
                     PexaWorldAngle::y,
                     PexaWorldAngle::z,
                     h.parent_position[0],
                     h.parent_position[1],
                     h.parent_position[2],
                     ax,
                     ay,
                     az,
                     scale.x,
                     scale.y,
                     scale.z,
                     h.parent_scale[0],
                     h.parent_scale[1],
                     h.parent_scale[2]};
    uint32_t const shaping = pxelemf_NoRotation | pxelemf_NoTranslation | pxelemf_NoScale | pxelemf_FaceCamera;
    bool face_camera = flags & pxelemf_FaceCamera;
    bool reuse = model_cache_valid && !face_camera && (flags & shaping) == cached_flags &&
                 std::memcmp(key, model_cache_key, sizeof key) == 0;
    if (!reuse)
    {
        build_local_matrix(h, &camera, model_cache);
        std::memcpy(model_cache_key, key, sizeof key);
        cached_flags = flags & shaping;
        model_cache_valid = true;
    }
    // A face-camera matrix already contains the camera, and multiplying again would apply it
    // twice.
    if (flags & (pxelemf_DisableCameraTransform | pxelemf_FaceCamera))
        out = model_cache;
    else
        camera.multiply(model_cache, out);
}

// Without a camera, a face-camera element takes the ordinary translation path. The cached matrix
// is neither read nor changed.
void PexaElement::compute_model_matrix(PexaRenderHTransform& h, PexaMatrix_4x4& out)
{
    build_local_matrix(h, nullptr, out);
}

void PexaElement::get_absolute_info(float& px, float& py, float& pz, float& ax, float& ay, float& az)
{
    float sx, sy, sz;
    get_absolute_info(px, py, pz, ax, ay, az, sx, sy, sz);
}

void PexaElement::get_absolute_info(float& px, float& py, float& pz, float& ax, float& ay, float& az, float& sx,
                                    float& sy, float& sz)
{
    PexaRenderHTransform h;
    compute_hxform_hierarchy(h);
    px = h.position[0];
    py = h.position[1];
    pz = h.position[2];
    sx = h.scale[0];
    sy = h.scale[1];
    sz = h.scale[2];
    h.axes.convert(ax, ay, az);
}

// The element's own frame in world space, as the render walk builds it (optionally
// followed by a camera): the transforms of its ancestors from the top down, then the
// element's own local matrix.
void PexaElement::local_to_world_matrix(PexaMatrix_4x4& out, PexaMatrix_4x4* camera)
{
    std::vector<PexaElement*> chain;
    for (PexaElement* e = this; e; e = e->parent)
        chain.push_back(e);
    PexaRenderHTransform h;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        // The target must be a separate object: compute_hxform writes the new angles before it
        // reads the parent's for the axes, so passing h for both would mix the levels.
        PexaRenderHTransform next;
        (*it)->compute_hxform(h, next);
        h = next;
    }
    PexaMatrix_4x4 local;
    compute_model_matrix(h, local);
    if (camera)
        camera->multiply(local, out);
    else
        out = local;
}

void PexaElement::local_to_world(Pexa3DPoint& p, PexaMatrix_4x4* camera)
{
    PexaMatrix_4x4 m;
    local_to_world_matrix(m, camera);
    float v[4] = {p.x, p.y, p.z, 1.0f};
    m.multiply(v);
    p.x = v[0];
    p.y = v[1];
    p.z = v[2];
}

// ---------------------------------------------------------------- rendering

bool PexaElement::render_reject(PexaMatrix_4x4&, PexaMatrix_4x4&, PexaRendererInterface* renderer)
{
    // With pxelemf_HideSelfOnly a hidden element gets past the first check in render, so its own
    // drawing is stopped here while its children still appear.
    return renderer->get_pick_mode() != nullptr || hide_count != 0;
}

void PexaElement::render_geometry(PexaRendererInterface*, PexaMatrix_4x4&, PexaMatrix_4x4&, PexaMatrix_4x4&,
                                  std::list<PexaLight*>*, unsigned short)
{
    // Landing here means no override draws anything, so render can skip the matrix and this call
    // from now on.
    no_geometry = true;
}

void PexaElement::render(PexaRendererInterface* renderer, PexaRenderHTransform& h, PexaMatrix_4x4& camera,
                         PexaMatrix_4x4& projection, std::list<PexaLight*>* lights,
                         std::list<PexaRenderPreSortedElement>* presort, unsigned short pass)
{
    if (!(flags & pxelemf_HideSelfOnly) && hide_count != 0)
        return;
    bool draw_self;
    // Bit 0 of pass selects the second pass, where an element draws itself only if the first pass
    // marked it. Marks must be clear before the first pass; render_sub_elements does that for
    // children, and the caller must do it for a top element.
    if (pass & 1)
        draw_self = render_marks & pxrmark_Deferred;
    else if (flags & pxelemf_SecondPass)
    {
        render_marks |= pxrmark_Deferred;
        draw_self = false;
    }
    else
        draw_self = true;

    bool after = flags & pxelemf_SubElementsAfter;
    if (!after)
        render_sub_elements(renderer, h, camera, projection, lights, presort, pass);
    if (draw_self && !no_geometry)
    {
        PexaMatrix_4x4 model;
        compute_model_matrix(h, camera, model);
        if (!render_reject(model, projection, renderer))
        {
            // With a list given, the geometry is only noted with its finished matrix, and drawing
            // is left to whoever works through the list.
            if (presort)
            {
                PexaRenderPreSortedElement entry;
                entry.element = this;
                entry.model = model;
                presort->push_back(entry);
            }
            else
                render_geometry(renderer, model, camera, projection, lights, pass);
        }
    }
    if (after)
        render_sub_elements(renderer, h, camera, projection, lights, presort, pass);
}

void PexaElement::render_sub_elements(PexaRendererInterface* renderer, PexaRenderHTransform& h,
                                      PexaMatrix_4x4& camera, PexaMatrix_4x4& projection,
                                      std::list<PexaLight*>* lights, std::list<PexaRenderPreSortedElement>* presort,
                                      unsigned short pass)
{
    uint16_t const any = pxrmark_Deferred | pxrmark_SubDeferred;
    // The first pass clears each child's marks, renders it and carries marks upwards, so one
    // deferred element leaves pxrmark_SubDeferred on each level above it. The second pass descends
    // only where it finds marks.
    if (!(pass & 1))
    {
        for (PexaElement* c : elements)
        {
            c->render_marks = 0;
            PexaRenderHTransform ch;
            c->compute_hxform(h, ch);
            c->render(renderer, ch, camera, projection, lights, presort, 0);
            if (c->render_marks & any)
                render_marks |= pxrmark_SubDeferred;
        }
        return;
    }
    if (!(render_marks & pxrmark_SubDeferred))
        return;
    for (PexaElement* c : elements)
    {
        if (!(c->render_marks & any))
            continue;
        PexaRenderHTransform ch;
        c->compute_hxform(h, ch);
        c->render(renderer, ch, camera, projection, lights, presort, pass);
    }
}

void PexaElement::prepare_lights(PexaRendererInterface* renderer, PexaSphere const& sphere,
                                 std::list<PexaLight*>* lights, PexaMatrix_4x4& camera)
{
    if (!lights || lights->empty())
        return;
    long n = renderer->get_max_lights();
    renderer->start_light_edit();
    // Only a light that passes the tests below uses up a slot; when more qualify than fit, the
    // first in the list win.
    long slot = 0;
    for (PexaLight* light : *lights)
    {
        if (slot >= n)
            break;
        if (!(light->layer_key & PexaLight::render_layer_key))
            continue;
        light->render_compute_light(camera);
        if (light->type != pxlight_Directional)
        {
            // The sphere must be in the same space as camera_position. With a radius of 2 and a
            // range of 5, a light farther away than 7 is skipped.
            Pexa3DVector d(light->camera_position.x - sphere.centre.x, light->camera_position.y - sphere.centre.y,
                           light->camera_position.z - sphere.centre.z);
            if (d.quick_magnitude() > sphere.radius + light->range)
                continue;
        }
        renderer->enable_light(slot);
        light->render_light(slot, renderer);
        slot++;
    }
    // Leftover slots are switched off, since they may still hold lights from an earlier element.
    for (long s = slot; s < n; s++)
        renderer->disable_light(s);
    renderer->end_light_edit();
}

// Returns true when the sphere lies wholly beyond one side of the view volume. The radius is not
// scaled by the model matrix, so it must already include any scale. Of p, only the diagonal, the
// last row and m[2][3] are read, so it has to be a projection without skew.
bool PexaElement::clip_sphere(Pexa3DPoint const& centre, float r, PexaMatrix_4x4 const& model,
                              PexaMatrix_4x4 const& p)
{
    float v[4] = {centre.x, centre.y, centre.z, 1.0f};
    model.multiply(v);
    float x = v[0], y = v[1], z = v[2];
    auto const& m = p.m;
    // Taking w at z + r keeps borderline spheres. With m[0][0] and m[2][3] at 1, the other terms
    // 0, z 10 and r 1, w is 11: a centre at x 13 is rejected because 12 > 11, one at x 12 is kept.
    float w = m[2][3] * (z + r) + m[3][3];
    if ((x + r) * m[0][0] + m[3][0] < -w || (x - r) * m[0][0] + m[3][0] > w)
        return true;
    if ((y - r) * m[1][1] + m[3][1] > w || (y + r) * m[1][1] + m[3][1] < -w)
        return true;
    if ((z + r) * m[2][2] + m[3][2] < -w)
        return true;
    // This side tests the point at z - r and needs the w of that same depth, not the one computed
    // above for z + r.
    if ((z - r) * m[2][2] + m[3][2] > m[2][3] * (z - r) + m[3][3])
        return true;
    return false;
}

// ---------------------------------------------------------------- stream record

void PexaElement::write_class(PexaStreamOperators& s)
{
    PexaElementContainer::write_class(s);
    s << PexaWorldPosition::x << PexaWorldPosition::y << PexaWorldPosition::z;
    s << PexaWorldAngle::x << PexaWorldAngle::y << PexaWorldAngle::z;
    s << int(hide_count) << int(id) << (unsigned int)flags;
    s << name;
    // The layer is stored as its place in the world's list, with -1 for none, since a pointer
    // would mean nothing to the reader.
    int index = -1;
    if (layer && world)
    {
        int i = 0;
        for (PexaLayer* l : world->layers)
        {
            if (l == layer)
            {
                index = i;
                break;
            }
            i++;
        }
    }
    s << index;
}

void PexaElement::read_class(PexaStreamOperators& s)
{
    PexaElementContainer::read_class(s);
    PexaWorldPosition::x = pexa_read_float(s);
    PexaWorldPosition::y = pexa_read_float(s);
    PexaWorldPosition::z = pexa_read_float(s);
    PexaWorldAngle::x = pexa_read_float(s);
    PexaWorldAngle::y = pexa_read_float(s);
    PexaWorldAngle::z = pexa_read_float(s);
    hide_count = pexa_read_i32(s);
    id = pexa_read_i32(s);
    flags = pexa_read_u32(s);
    s >> name;
    int32_t index = pexa_read_i32(s);
    // Leaves any layer that linking chose, so the stored index alone decides. Index 2 picks the
    // third layer, and one past the end leaves the element in none; the world's layers must be in
    // place by now.
    unlink_layer();
    if (index >= 0 && world)
    {
        int32_t i = 0;
        for (PexaLayer* l : world->layers)
            if (i++ == index)
            {
                link_layer(l);
                break;
            }
    }
}
