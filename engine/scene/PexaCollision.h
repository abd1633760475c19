// Collision tests between elements and ray tests against them, and the cache of the
// world-space data they work on.
//
// Each element chooses the precision of its tests with its collision_mode: 1 its global
// bounding sphere, 2 a set of bounding spheres, 3 the triangles of its mesh (0 takes no
// part). The caller hands a PexaCollisionCache to the tests; it keeps one block of
// world-space data per element, the most recently used first, and drops the least
// recently used block beyond its limit. Blocks are filled once and never marked stale:
// a caller that moves elements, or changes their meshes, flushes their blocks before
// testing again.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "Pexa3DShape.h"
#include "Pexa3DVector.h"
#include "PexaMatrix_4x4.h"

class PexaElement;
class PexaCollisionCache;

// Block flags.
enum : uint16_t
{
    pxcollf_MatrixValid = 0x01,
    pxcollf_GlobalSphereValid = 0x02,
    pxcollf_SpheresFilled = 0x04,
    pxcollf_TrianglesFilled = 0x08,
    pxcollf_ExtentsComputed = 0x10,
};

// The box of one triangle in world space.
struct PexaCollTriExt
{
    float max_x = 0.0f;
    float min_x = 0.0f;
    float max_y = 0.0f;
    float min_y = 0.0f;
    float max_z = 0.0f;
    float min_z = 0.0f;
};

// One fan triangle of a polygon: three indices into the block's points and the index of
// its polygon.
struct PexaCollTriangle
{
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;
    uint32_t polygon = 0;
};

// The world-space collision data of one element.
class PexaCollCacheBlock
{
public:
    PexaCollCacheBlock(PexaCollisionCache* owner, PexaElement* e) : cache(owner), element(e) {}
    ~PexaCollCacheBlock();
    PexaCollCacheBlock(PexaCollCacheBlock const&) = delete;
    PexaCollCacheBlock& operator=(PexaCollCacheBlock const&) = delete;

    // Fills the triangle data from a mesh: its points through `matrix` and the fan
    // triangles of its polygons (those of collision-free materials left out).
    void fill_triangles(Pexa3DShape* shape);
    // Fills the sphere data: centres through `matrix`, radii grown by its largest scale.
    void fill_spheres(std::vector<PexaSphere> const& spheres);
    // Transforms a point by `matrix`.
    Pexa3DPoint to_world(Pexa3DPoint const& p) const;
    // How much `matrix` scales a length at most.
    float max_scale() const;

    PexaCollisionCache* const cache;
    PexaElement* element;
    PexaMatrix_4x4 matrix;
    PexaSphere global_sphere{Pexa3DPoint(0.0f, 0.0f, 0.0f, 1.0f), 1.0f};
    // Mesh points (triangle mode) or sphere centres (sphere mode), in world space.
    std::vector<Pexa3DPoint> points;
    // The polygons of the mesh the triangles come from (triangle mode).
    std::vector<Pexa3DPolygon>* polygons = nullptr;
    std::vector<float> radii;
    uint16_t block_flags = 0;
    // Per triangle, in the order of `triangles`.
    std::vector<PexaCollTriExt> extents;
    // The fan triangles, polygon by polygon, checked against `points`.
    std::vector<PexaCollTriangle> triangles;

private:
    // The mesh whose polygons `polygons` points at, held with a use so that it stays.
    Pexa3DShape* shape = nullptr;
};

class PexaCollisionCache
{
public:
    PexaCollisionCache();
    // Deletes every block, clearing its element's link.
    virtual ~PexaCollisionCache();
    PexaCollisionCache(PexaCollisionCache const&) = delete;
    PexaCollisionCache& operator=(PexaCollisionCache const&) = delete;

    // Deletes every block except those of elements flagged pxelemf_KeepCollisionCache.
    virtual void flush();
    // Deletes the element's block, when it has one here.
    virtual void flush(PexaElement* e);
    // The element's block, made the most recent; a new one drops the least recently used
    // block beyond max_blocks. An element whose block lives in another cache leaves that
    // cache first.
    virtual PexaCollCacheBlock* get_cache_block(PexaElement* e);

    // Gives the block what it lacks of its matrix and its global sphere.
    void prepare_block(PexaCollCacheBlock* block);
    // Asks the element, by its collision_mode, for its spheres (2) or triangles (3), once
    // they are needed and while the block has neither.
    void fill_block(PexaCollCacheBlock* block);
    // The element's block, taken with get_cache_block and prepared.
    PexaCollCacheBlock* take_block(PexaElement* e);

    // Keeps the world triangle and polygon of a triangle contact in the a slots or the
    // b slots.
    void record_contact(PexaCollCacheBlock const& block, PexaCollTriangle const& tri, bool a_side);

    std::list<PexaCollCacheBlock*> blocks;
    int32_t max_blocks = 20;
    Pexa3DPoint contact_a[3];
    Pexa3DPoint contact_b[3];
    Pexa3DPolygon* polygon_a = nullptr;
    Pexa3DPolygon* polygon_b = nullptr;

private:
    void delete_block(std::list<PexaCollCacheBlock*>::iterator it);
};
