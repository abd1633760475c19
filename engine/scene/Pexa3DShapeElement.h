// An element that draws a polygon mesh and picks its polygons.
#pragma once

#include <vector>

#include "PexaElement.h"
#include "PexaRendererInterface.h"

class Pexa3DShape;
class PexaPickRequest;

// The drawing and picking steps are virtual, so a derived element can replace one of them, such as
// how the mesh is drawn, and keep the rest of render_geometry.
class Pexa3DShapeElement : public PexaElement
{
public:
    // Null while the element has no mesh. The field is public, but it should be set through
    // set_shape so that the link count follows.
    Pexa3DShape* shape = nullptr;

    Pexa3DShapeElement() = default;
    ~Pexa3DShapeElement() override;

    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override;
    bool render_reject(PexaMatrix_4x4& model, PexaMatrix_4x4& projection, PexaRendererInterface* renderer) override;
    void render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4& camera,
                         PexaMatrix_4x4& projection, std::list<PexaLight*>* lights, unsigned short pass) override;
    bool validate_closer_hit(PexaPickResult& result, PexaPickSubResult& sub) override;
    void unlink_shape_from_structure(Pexa3DShape* s) override;

    virtual void set_shape(Pexa3DShape* s);
    virtual Pexa3DShape* get_shape();
    // Adds one result per hit, or a single one in element mode; a null or empty hit list adds
    // nothing.
    virtual void process_shape_picking(PexaPickRequest* request, std::vector<PexaPickHit>* hits,
                                       PexaMatrix_4x4& model, PexaMatrix_4x4& projection);
    virtual void process_polygon_surface_picking(PexaPickRequest* request, PexaPickSubResult* sub,
                                                 PexaMatrix_4x4& model, PexaMatrix_4x4& projection);
    // The caller reads second again afterwards, so an override must leave a meaningful value in
    // it.
    virtual void render_draw_shape(PexaRendererInterface* renderer, Pexa3DShape* s, bool& second);

    // The mesh's bounding sphere; false without a mesh.
    bool find_global_sphere(PexaSphere& sphere) override;
    // The mesh's collision spheres, or all its points with a pointer to its polygons.
    bool fill_coll_bounding_spheres(PexaCollCacheBlock* block) override;
    bool fill_coll_triangles(PexaCollCacheBlock* block) override;

    static PexaDBObject* db_builder();
};
