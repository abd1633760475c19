/*
 * Answers whether two elements touch and whether a ray meets one, and keeps the world-space data
 * those answers need. A test takes a block per element from the cache, gives it a matrix and
 * global sphere, and can settle the matter by those spheres before costlier data is filled in.
 * Filling goes through the element, whose override calls back into the block. Flags in the block
 * record the finished stages, so later tests resume from there. Each element stores its block's
 * list position, so deleting a block must also clear that link.
 */
#include "PexaCollision.h"

#include <algorithm>
#include <cmath>

#include "Pexa3DShapeElement.h"
#include "PexaElement.h"
#include "PexaMathTools.h"

// ---------------------------------------------------------------- block

PexaCollCacheBlock::~PexaCollCacheBlock()
{
    pexa_set_counted_link(shape, static_cast<Pexa3DShape*>(nullptr));
}

Pexa3DPoint PexaCollCacheBlock::to_world(Pexa3DPoint const& p) const
{
    float v[4] = {p.x, p.y, p.z, 1.0f};
    matrix.multiply(v);
    return Pexa3DPoint(v[0], v[1], v[2], 1.0f);
}

float PexaCollCacheBlock::max_scale() const
{
    // Rows 0 to 2 are where the unit axes land, so their lengths are the scales along those axes;
    // row 3 is the translation and stays out. Axis scales of 1, 2 and 3 give 3, and a radius of 2
    // then grows to 6.
    float largest = 0.0f;
    for (int row = 0; row < 3; row++)
    {
        float const* r = matrix.m[row];
        largest = std::max(largest, std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]));
    }
    return largest;
}

void PexaCollCacheBlock::fill_spheres(std::vector<PexaSphere> const& spheres)
{
    float const grow = max_scale();
    points.clear();
    radii.clear();
    points.reserve(spheres.size());
    radii.reserve(spheres.size());
    for (PexaSphere const& s : spheres)
    {
        points.push_back(to_world(s.centre));
        radii.push_back(s.radius * grow);
    }
}

// Polygons are cut into fans: vertex 0 with vertices i and i + 1 for i from 1 to n - 2.
// A polygon with fewer than three vertices, or one whose material takes no part in
// collisions, yields none; a triangle naming a point the mesh does not have is left out.
void PexaCollCacheBlock::fill_triangles(Pexa3DShape* mesh)
{
    pexa_set_counted_link(shape, mesh);
    points.clear();
    points.reserve(mesh->points.size());
    // All points are converted, even those no triangle uses, so that the mesh's vertex indices
    // work unchanged on the block's points.
    for (Pexa3DPoint const& p : mesh->points)
        points.push_back(to_world(p));
    polygons = &mesh->polygons;
    triangles.clear();
    extents.clear();
    // The extents run parallel to the triangles, so emptying both must drop the flag too;
    // otherwise compute_extents would return early and leave no boxes to index.
    block_flags &= uint16_t(~pxcollf_ExtentsComputed);
    size_t const n_points = points.size();
    for (size_t index = 0; index < mesh->polygons.size(); index++)
    {
        Pexa3DPolygon const& polygon = mesh->polygons[index];
        if (polygon.material && (polygon.material->flags & pxmatf_NoCollision))
            continue;
        auto const& v = polygon.vertices;
        // Comparing i + 1 with the size stays right for an empty polygon, where size - 1 would
        // wrap to a huge unsigned number. Five vertices give the triangles 0 1 2, 0 2 3 and 0 3 4.
        for (size_t i = 1; i + 1 < v.size(); i++)
        {
            // The index counts skipped polygons too, because record_contact uses it on the mesh's
            // full list.
            PexaCollTriangle t{v[0].point, v[i].point, v[i + 1].point, uint32_t(index)};
            if (t.a < n_points && t.b < n_points && t.c < n_points)
                triangles.push_back(t);
        }
    }
}

// ---------------------------------------------------------------- cache

PexaCollisionCache::PexaCollisionCache() = default;

PexaCollisionCache::~PexaCollisionCache()
{
    while (!blocks.empty())
        delete_block(blocks.begin());
}

void PexaCollisionCache::delete_block(std::list<PexaCollCacheBlock*>::iterator it)
{
    PexaCollCacheBlock* block = *it;
    // If the link stayed set, the element's destructor or the next get_cache_block would follow an
    // iterator to an erased entry.
    if (block->element)
        block->element->cache_block_linked = false;
    blocks.erase(it);
    delete block;
}

void PexaCollisionCache::flush()
{
    for (auto it = blocks.begin(); it != blocks.end();)
    {
        auto next = std::next(it);
        PexaElement* e = (*it)->element;
        if (!e || !(e->flags & pxelemf_KeepCollisionCache))
            delete_block(it);
        it = next;
    }
}

void PexaCollisionCache::flush(PexaElement* e)
{
    // The position means something only while the link flag is set, hence the order of the checks.
    // pxelemf_KeepCollisionCache is not consulted here, so kept blocks go as well.
    if (e && e->cache_block_linked && (*e->cache_block_position)->cache == this)
        delete_block(e->cache_block_position);
}

PexaCollCacheBlock* PexaCollisionCache::get_cache_block(PexaElement* e)
{
    if (e->cache_block_linked)
    {
        PexaCollisionCache* owner = (*e->cache_block_position)->cache;
        if (owner == this)
        {
            // Splicing moves the list node itself, so the position stored in the element stays
            // valid.
            if (e->cache_block_position != blocks.begin())
                blocks.splice(blocks.begin(), blocks, e->cache_block_position);
            return *e->cache_block_position;
        }
        owner->flush(e);
    }
    blocks.push_front(new PexaCollCacheBlock(this, e));
    // Exceeding a positive limit means at least two blocks exist, so the one dropped from the back
    // is never the new one at the front. A max_blocks of zero or less sets no limit.
    if (max_blocks > 0 && blocks.size() > size_t(max_blocks))
        delete_block(std::prev(blocks.end()));
    e->cache_block_position = blocks.begin();
    e->cache_block_linked = true;
    return blocks.front();
}

void PexaCollisionCache::prepare_block(PexaCollCacheBlock* block)
{
    PexaElement* e = block->element;
    if (!(block->block_flags & pxcollf_MatrixValid))
    {
        e->local_to_world_matrix(block->matrix, nullptr);
        block->block_flags |= pxcollf_MatrixValid;
    }
    if (!(block->block_flags & pxcollf_GlobalSphereValid))
    {
        PexaSphere sphere;
        // The element gives the sphere in its own space. If it has none, the flag stays clear, so
        // it is asked again next time and collide skips the quick rejection.
        if (e->find_global_sphere(sphere))
        {
            block->global_sphere.centre = block->to_world(sphere.centre);
            block->global_sphere.radius = sphere.radius * block->max_scale();
            block->block_flags |= pxcollf_GlobalSphereValid;
        }
    }
}

void PexaCollisionCache::fill_block(PexaCollCacheBlock* block)
{
    PexaElement* e = block->element;
    // Either flag ends the matter, so a changed collision_mode has no effect on a filled block
    // until it is flushed. A refused fill leaves both flags clear and the global sphere, if valid,
    // stands in.
    if (block->block_flags & (pxcollf_SpheresFilled | pxcollf_TrianglesFilled))
        return;
    if (e->collision_mode == 2 && e->fill_coll_bounding_spheres(block))
        block->block_flags |= pxcollf_SpheresFilled;
    else if (e->collision_mode == 3 && e->fill_coll_triangles(block))
        block->block_flags |= pxcollf_TrianglesFilled;
}

PexaCollCacheBlock* PexaCollisionCache::take_block(PexaElement* e)
{
    PexaCollCacheBlock* block = get_cache_block(e);
    prepare_block(block);
    return block;
}

void PexaCollisionCache::record_contact(PexaCollCacheBlock const& block, PexaCollTriangle const& tri, bool a_side)
{
    Pexa3DPoint* slots = a_side ? contact_a : contact_b;
    // The corners are copies and outlive the block, while the polygon kept below is a pointer into
    // the mesh's own list and is good only as long as that list is.
    slots[0] = block.points[tri.a];
    slots[1] = block.points[tri.b];
    slots[2] = block.points[tri.c];
    Pexa3DPolygon* polygon = block.polygons && tri.polygon < block.polygons->size() ? &(*block.polygons)[tri.polygon]
                                                                                     : nullptr;
    (a_side ? polygon_a : polygon_b) = polygon;
}

// ---------------------------------------------------------------- tests

namespace
{
// The spheres one side brings to a test: its bounding spheres, or its one global sphere.
struct SphereSet
{
    Pexa3DPoint const* centres = nullptr;
    float const* radii = nullptr;
    size_t count = 0;
};

bool has_triangles(PexaCollCacheBlock const& b)
{
    return b.block_flags & pxcollf_TrianglesFilled;
}

// A block's spheres: the filled ones, else (without triangles) its valid global sphere.
bool sphere_set(PexaCollCacheBlock const& b, SphereSet& set)
{
    if (b.block_flags & pxcollf_SpheresFilled)
    {
        set = SphereSet{b.points.data(), b.radii.data(), std::min(b.points.size(), b.radii.size())};
        return true;
    }
    // A block with triangles offers no global sphere here, so the coarse shape cannot replace the
    // exact one.
    if (!has_triangles(b) && (b.block_flags & pxcollf_GlobalSphereValid))
    {
        set = SphereSet{&b.global_sphere.centre, &b.global_sphere.radius, 1};
        return true;
    }
    return false;
}

float distance(Pexa3DPoint const& a, Pexa3DPoint const& b)
{
    float const dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

bool spheres_touch(SphereSet const& a, SphereSet const& b)
{
    for (size_t i = 0; i < a.count; i++)
        for (size_t j = 0; j < b.count; j++)
            if (distance(a.centres[i], b.centres[j]) <= a.radii[i] + b.radii[j])
                return true;
    return false;
}

void compute_extents(PexaCollCacheBlock& b)
{
    // Boxes are built on the first test of triangles against triangles, the only one that reads
    // them. Their order must match the triangles, since triangles_touch uses one index for both.
    if (b.block_flags & pxcollf_ExtentsComputed)
        return;
    b.extents.clear();
    b.extents.reserve(b.triangles.size());
    for (PexaCollTriangle const& t : b.triangles)
    {
        Pexa3DPoint const& p = b.points[t.a];
        Pexa3DPoint const& q = b.points[t.b];
        Pexa3DPoint const& r = b.points[t.c];
        b.extents.push_back(PexaCollTriExt{std::max({p.x, q.x, r.x}), std::min({p.x, q.x, r.x}),
                                           std::max({p.y, q.y, r.y}), std::min({p.y, q.y, r.y}),
                                           std::max({p.z, q.z, r.z}), std::min({p.z, q.z, r.z})});
    }
    b.block_flags |= pxcollf_ExtentsComputed;
}

bool boxes_overlap(PexaCollTriExt const& a, PexaCollTriExt const& b)
{
    return a.min_x <= b.max_x && b.min_x <= a.max_x && a.min_y <= b.max_y && b.min_y <= a.max_y &&
           a.min_z <= b.max_z && b.min_z <= a.max_z;
}

bool triangles_touch(PexaCollisionCache& cache, PexaCollCacheBlock& a, PexaCollCacheBlock& b)
{
    compute_extents(a);
    compute_extents(b);
    for (size_t i = 0; i < a.triangles.size(); i++)
    {
        PexaCollTriangle const& ta = a.triangles[i];
        for (size_t j = 0; j < b.triangles.size(); j++)
        {
            if (!boxes_overlap(a.extents[i], b.extents[j]))
                continue;
            PexaCollTriangle const& tb = b.triangles[j];
            // Each corner is passed as the address of its x, so x, y and z must stay adjacent
            // floats in Pexa3DPoint.
            if (PexaMathTools::tri_tri_intersect(&a.points[ta.a].x, &a.points[ta.b].x, &a.points[ta.c].x,
                                                 &b.points[tb.a].x, &b.points[tb.b].x, &b.points[tb.c].x))
            {
                cache.record_contact(a, ta, true);
                cache.record_contact(b, tb, false);
                return true;
            }
        }
    }
    return false;
}

bool triangles_touch_spheres(PexaCollisionCache& cache, PexaCollCacheBlock const& t, SphereSet const& s,
                             bool a_side)
{
    for (PexaCollTriangle const& tri : t.triangles)
        for (size_t i = 0; i < s.count; i++)
            if (PexaMathTools::tri_sphere_intersect(t.points[tri.a], t.points[tri.b], t.points[tri.c],
                                                    s.centres[i], s.radii[i]))
            {
                // Only the triangle side's slots are written; those of the sphere side keep what
                // an earlier test left there.
                cache.record_contact(t, tri, a_side);
                return true;
            }
    return false;
}

// The nearer meeting of the ray with a sphere at or ahead of the origin.
bool ray_meets_sphere(Pexa3DPoint const& origin, Pexa3DVector const& direction, Pexa3DPoint const& centre,
                      float radius, float& distance)
{
    short count = 0;
    float t[2] = {0.0f, 0.0f};
    if (!PexaMathTools::sphere_ray_intersect(&origin.x, &direction.x, &centre.x, radius, count, t))
        return false;
    distance = count == 2 ? std::min(t[0], t[1]) : t[0];
    return true;
}
} // namespace

// ---------------------------------------------------------------- element operations

bool PexaElement::collide(PexaElement* other, PexaCollisionCache* cache)
{
    if (!other || !cache || collision_mode == 0 || other->collision_mode == 0)
        return false;
    PexaCollCacheBlock* a = cache->get_cache_block(this);
    PexaCollCacheBlock* b = cache->get_cache_block(other);
    cache->prepare_block(a);
    cache->prepare_block(b);

    bool sphere_answer = false;
    if ((a->block_flags & pxcollf_GlobalSphereValid) && (b->block_flags & pxcollf_GlobalSphereValid))
    {
        // Spheres that lie apart settle the pair before finer data is filled: radii 1 and 2 with
        // centres 3.5 apart end here. If either sphere is missing, the finer data decides alone.
        if (distance(a->global_sphere.centre, b->global_sphere.centre) >
            a->global_sphere.radius + b->global_sphere.radius)
            return false;
        sphere_answer = true;
    }
    if (collision_mode == 1 && other->collision_mode == 1)
        return sphere_answer;
    cache->fill_block(a);
    cache->fill_block(b);

    // A side in mode 1, or one whose fill was refused, takes part with its global sphere, so a
    // mesh can meet a plain sphere. A side with neither triangles nor spheres meets nothing.
    SphereSet sa, sb;
    bool const a_spheres = sphere_set(*a, sa);
    bool const b_spheres = sphere_set(*b, sb);
    if (has_triangles(*a) && has_triangles(*b))
        return triangles_touch(*cache, *a, *b);
    if (has_triangles(*a) && b_spheres)
        return triangles_touch_spheres(*cache, *a, sb, true);
    if (has_triangles(*b) && a_spheres)
        return triangles_touch_spheres(*cache, *b, sa, false);
    if (a_spheres && b_spheres)
        return spheres_touch(sa, sb);
    return false;
}

bool PexaElement::ray_intersect(Pexa3DPoint& origin, Pexa3DVector& direction, PexaCollisionCache* cache,
                                float& distance)
{
    if (!cache || collision_mode == 0)
        return false;
    PexaCollCacheBlock* block = cache->take_block(this);
    bool answer = false;
    if (block->block_flags & pxcollf_GlobalSphereValid)
    {
        // Meeting the global sphere already writes distance, and a finer hit overwrites it. After
        // a finer miss the sphere's value is still there, so distance counts only when the result
        // is true.
        if (!ray_meets_sphere(origin, direction, block->global_sphere.centre, block->global_sphere.radius, distance))
            return false;
        answer = true;
    }
    if (collision_mode == 1)
        return answer;
    cache->fill_block(block);
    if (block->block_flags & pxcollf_SpheresFilled)
    {
        size_t const n = std::min(block->points.size(), block->radii.size());
        for (size_t i = 0; i < n; i++)
            if (ray_meets_sphere(origin, direction, block->points[i], block->radii[i], distance))
                return true;
        return false;
    }
    if (block->block_flags & pxcollf_TrianglesFilled)
    {
        for (PexaCollTriangle const& tri : block->triangles)
        {
            float t = 0.0f, u = 0.0f, v = 0.0f;
            if (PexaMathTools::tri_ray_intersect(&origin.x, &direction.x, &block->points[tri.a].x,
                                                 &block->points[tri.b].x, &block->points[tri.c].x, &t, &u, &v))
            {
                distance = t;
                cache->record_contact(*block, tri, true);
                return true;
            }
        }
        return false;
    }
    // Without finer data the global sphere answers.
    return answer;
}

// Refusing suits elements without finer data: the tests fall back on the global sphere, or find
// nothing if find_global_sphere refuses too.
bool PexaElement::fill_coll_bounding_spheres(PexaCollCacheBlock*)
{
    return false;
}

bool PexaElement::fill_coll_triangles(PexaCollCacheBlock*)
{
    return false;
}

bool PexaElement::find_global_sphere(PexaSphere&)
{
    return false;
}

bool Pexa3DShapeElement::fill_coll_bounding_spheres(PexaCollCacheBlock* block)
{
    // An empty list is refused instead of being filled as empty, so the global sphere can still
    // answer.
    if (!shape || shape->spheres.empty())
        return false;
    PexaMasterLock guard(*shape, 1);
    block->fill_spheres(shape->spheres);
    return true;
}

bool Pexa3DShapeElement::fill_coll_triangles(PexaCollCacheBlock* block)
{
    if (!shape)
        return false;
    PexaMasterLock guard(*shape, 1);
    // A mesh that yields no triangles still counts as filled, and then nothing meets the element,
    // whatever its global sphere.
    block->fill_triangles(shape);
    return true;
}
