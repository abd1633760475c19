/*
 * Ties a scene element to a polygon mesh held through a counted link, draws that mesh and turns
 * renderer hits into pick results. render_reject answers true when there is no mesh, and
 * render_geometry relies on that test because it uses the mesh unchecked. In pick mode the drawing
 * is bracketed by start_picking and end_picking, and the hits then go through
 * process_shape_picking, which adds surface detail when the request asks for it. Saving and
 * loading handle the base class's data before the mesh link.
 */
#include "Pexa3DShapeElement.h"

#include "Pexa3DShape.h"
#include "PexaPickTools.h"
#include "PexaSceneStream.h"
#include "PexaViewPort.h"

Pexa3DShapeElement::~Pexa3DShapeElement()
{
    db_update();
    // Virtual calls made in a destructor stop at this class, so this set_shape runs even if a
    // derived class overrides it.
    set_shape(nullptr);
}

unsigned long Pexa3DShapeElement::db_get_type() const
{
    return pexa_fourcc('E', '3', 'd', 's');
}

PexaDBObject* Pexa3DShapeElement::db_builder()
{
    return new Pexa3DShapeElement();
}

void Pexa3DShapeElement::set_shape(Pexa3DShape* s)
{
    // The link is counted, so the mesh is changed here and not by plain assignment, which would
    // leave the counts behind.
    pexa_set_counted_link(shape, s);
}

Pexa3DShape* Pexa3DShapeElement::get_shape()
{
    return shape;
}

void Pexa3DShapeElement::unlink_shape_from_structure(Pexa3DShape* s)
{
    if (shape == s)
        set_shape(nullptr);
    PexaElement::unlink_shape_from_structure(s);
}

bool Pexa3DShapeElement::find_global_sphere(PexaSphere& sphere)
{
    if (!shape)
        return false;
    sphere = shape->bounding_sphere;
    return true;
}

// True means skip the element. The mesh test must come before the sphere test, which reads the
// mesh.
bool Pexa3DShapeElement::render_reject(PexaMatrix_4x4& model, PexaMatrix_4x4& projection,
                                       PexaRendererInterface* renderer)
{
    if (hide_count != 0 || !shape)
        return true;
    if (renderer->get_pick_mode() && (flags & pxelemf_DisablePicking))
        return true;
    if (flags & pxelemf_NoSphereReject)
        return false;
    return clip_sphere(shape->bounding_sphere.centre, shape->bounding_sphere.radius, model, projection);
}

void Pexa3DShapeElement::render_draw_shape(PexaRendererInterface* renderer, Pexa3DShape* s, bool& second)
{
    renderer->draw_shape(s, second, nullptr);
}

void Pexa3DShapeElement::render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model,
                                         PexaMatrix_4x4& camera, PexaMatrix_4x4& projection,
                                         std::list<PexaLight*>* lights, unsigned short pass)
{
    PexaPickRequest* pick = renderer->get_pick_mode();
    if (pick)
        renderer->start_picking(shape->polygons.size());
    PexaSphere sphere;
    // The fourth component is 1 so that the matrix's translation also moves the centre.
    float c[4] = {shape->bounding_sphere.centre.x, shape->bounding_sphere.centre.y, shape->bounding_sphere.centre.z,
                  1.0f};
    model.multiply(c);
    sphere.centre = Pexa3DPoint(c[0], c[1], c[2], 1.0f);
    sphere.radius = shape->bounding_sphere.radius;
    prepare_lights(renderer, sphere, lights, camera);
    renderer->set_model_view(model);
    bool second = pass & 1;
    // second goes in as the low bit of pass (0 gives false, 1 gives true) and is read again after
    // the call, to decide whether the element is marked as deferred.
    render_draw_shape(renderer, shape, second);
    if (second)
        render_marks |= pxrmark_Deferred;
    if (pick)
    {
        std::vector<PexaPickHit>* hits = renderer->end_picking();
        process_shape_picking(pick, hits, model, projection);
    }
}

void Pexa3DShapeElement::process_shape_picking(PexaPickRequest* request, std::vector<PexaPickHit>* hits,
                                               PexaMatrix_4x4& model, PexaMatrix_4x4& projection)
{
    if (!hits || hits->empty())
        return;
    PexaPickResult base;
    base.type = 1;
    // A hit on a part of a larger element is reported as a hit on its owner.
    base.element = meta_owner ? meta_owner : this;
    base.shape = shape;
    if (request->mode == pxpick_Elements)
    {
        PexaPickSubResult sub;
        // Element mode yields one result however many polygons were hit, with the depths of the
        // first hit in the list.
        sub.z_min = hits->front().z_min;
        sub.z_max = hits->front().z_max;
        base.sub_info.push_back(sub);
        request->results.push_back(base);
        return;
    }
    for (PexaPickHit const& hit : *hits)
    {
        PexaPickResult result = base;
        PexaPickSubResult sub;
        sub.z_min = hit.z_min;
        sub.z_max = hit.z_max;
        sub.polygon = int32_t(hit.id);
        if (request->mode == pxpick_Surface)
            process_polygon_surface_picking(request, &sub, model, projection);
        result.sub_info.push_back(sub);
        request->results.push_back(result);
    }
}

void Pexa3DShapeElement::process_polygon_surface_picking(PexaPickRequest* request, PexaPickSubResult* sub,
                                                         PexaMatrix_4x4& model, PexaMatrix_4x4& projection)
{
    PexaMasterLock guard(*shape, 1);
    std::vector<PexaPickCorner> corners;
    // A polygon index out of range leaves corners empty, and a vertex with a bad point index is
    // left out, so the list can be shorter than the polygon.
    if (sub->polygon >= 0 && size_t(sub->polygon) < shape->polygons.size())
        for (auto const& v : shape->polygons[size_t(sub->polygon)].vertices)
        {
            if (v.point >= shape->points.size())
                continue;
            Pexa3DPoint const& p = shape->points[v.point];
            corners.push_back(PexaPickCorner{p.x, p.y, p.z, v.u, v.v});
        }
    pexa_pick_surface(corners, request->ndc_x, request->ndc_y, model, projection, *sub);
}

bool Pexa3DShapeElement::validate_closer_hit(PexaPickResult& result, PexaPickSubResult&)
{
    if (!(flags & pxelemf_PickingCheckAlpha))
        return true;
    if (!shape || result.shape != shape)
        return false;
    PexaMasterLock guard(*shape, 1);
    // One solid spot is enough: a polygon without material or texture, or an opaque texel, accepts
    // the hit. If every valid entry is transparent, or there is none, the hit is refused.
    for (auto const& sub : result.sub_info)
    {
        if (sub.polygon < 0 || size_t(sub.polygon) >= shape->polygons.size())
            continue;
        Pexa3DMaterial* material = shape->polygons[size_t(sub.polygon)].material;
        if (!material || !material->texture)
            return true;
        if (pexa_pick_texel_opaque(material->texture, sub.u, sub.v))
            return true;
    }
    return false;
}

void Pexa3DShapeElement::write_class(PexaStreamOperators& s)
{
    PexaElement::write_class(s);
    PexaDBObjectStreamLink::write_link(s, shape);
}

void Pexa3DShapeElement::read_class(PexaStreamOperators& s)
{
    PexaElement::read_class(s);
    // The callback captures this element, so the element must still exist when it is called.
    PexaDBObjectStreamLink::read_link<Pexa3DShape>(s, [this](Pexa3DShape* m) { set_shape(m); });
}
