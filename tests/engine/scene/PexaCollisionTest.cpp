// Collision tests: the cache of world-space blocks, the preparation of a block, collisions
// across the precision modes and ray tests.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Pexa3DShape.h"
#include "Pexa3DShapeElement.h"
#include "PexaCollision.h"

namespace
{
// Builds one polygon from point indices in the given order. The order matters later, because the
// first index becomes the corner that all triangles of the fan share. The material may be null;
// otherwise it must stay valid for as long as the polygon refers to it.
Pexa3DPolygon fan(std::vector<uint32_t> const& points, Pexa3DMaterial* material = nullptr)
{
    Pexa3DPolygon p;
    p.vertices.resize(points.size());
    for (size_t i = 0; i < points.size(); i++)
        p.vertices[i].point = points[i];
    p.set_material(material);
    return p;
}

// A square from -5 to 5 in x and y at z = 0, one quad polygon, with a bounding sphere
// around it and one collision sphere of radius 1 at each corner.
void make_square(Pexa3DShape& mesh)
{
    // The corners lie sqrt(50) = 7.07 from the centre, so the radius of 7.1 just encloses them.
    // The corner spheres reach further out, to 8.07, and are not fully covered by the bounding
    // sphere.
    mesh.points = {Pexa3DPoint(-5, -5, 0), Pexa3DPoint(5, -5, 0), Pexa3DPoint(5, 5, 0), Pexa3DPoint(-5, 5, 0)};
    mesh.polygons.push_back(fan({0, 1, 2, 3}));
    mesh.bounding_sphere.centre = Pexa3DPoint(0, 0, 0);
    mesh.bounding_sphere.radius = 7.1f;
    for (auto const& p : mesh.points)
        mesh.spheres.push_back(PexaSphere{p, 1.0f});
}

// A mesh element on the shared square at a position, turned about y by `turn`.
std::unique_ptr<Pexa3DShapeElement> placed(Pexa3DShape& mesh, int mode, float x, float y = 0, float z = 0,
                                           float turn = 0)
{
    // The element counts as a user of the mesh, so a test declares the mesh first and lets it die
    // last. Position and angle both have a y, hence the qualified names.
    auto e = std::make_unique<Pexa3DShapeElement>();
    e->set_shape(&mesh);
    e->collision_mode = mode;
    e->PexaWorldPosition::x = x;
    e->PexaWorldPosition::y = y;
    e->PexaWorldPosition::z = z;
    e->PexaWorldAngle::y = turn;
    return e;
}

bool near(Pexa3DPoint const& p, float x, float y, float z)
{
    return std::fabs(p.x - x) < 1e-4f && std::fabs(p.y - y) < 1e-4f && std::fabs(p.z - z) < 1e-4f;
}

float const kQuarterTurn = 1.5707964f;
} // namespace

// ---------------------------------------------------------------- the cache

TEST(PexaCollisionCache, BlocksAreKeptMostRecentFirstUpToTheLimit)
{
    // After 20 requests element 19 is in front and element 0 at the back. Asking for element 0
    // again moves its block forward, so element 1 is the oldest and gives way when element 20
    // needs a block; element 2 is then last.
    PexaCollisionCache cache;
    std::vector<std::unique_ptr<PexaElement>> elements;
    for (int i = 0; i < 21; i++)
        elements.push_back(std::make_unique<PexaElement>());
    PexaCollCacheBlock* first = nullptr;
    for (int i = 0; i < 20; i++)
    {
        PexaCollCacheBlock* b = cache.get_cache_block(elements[size_t(i)].get());
        EXPECT_EQ(b->element, elements[size_t(i)].get());
        EXPECT_EQ(cache.blocks.front(), b);
        if (i == 0)
            first = b;
    }
    // Used again, the first element's block moves to the front and the second is oldest.
    EXPECT_EQ(cache.get_cache_block(elements[0].get()), first);
    EXPECT_EQ(cache.blocks.front(), first);
    EXPECT_EQ(cache.blocks.back()->element, elements[1].get());

    cache.get_cache_block(elements[20].get());
    EXPECT_EQ(cache.blocks.size(), 20u);
    EXPECT_FALSE(elements[1]->cache_block_linked);
    EXPECT_TRUE(elements[0]->cache_block_linked);
    EXPECT_EQ(cache.blocks.back()->element, elements[2].get());

    // A limit of 0 means no limit: element 1 gets a new block and the list grows from 20 to 21
    // instead of dropping its last one.
    cache.max_blocks = 0;
    cache.get_cache_block(elements[1].get());
    EXPECT_EQ(cache.blocks.size(), 21u);
}

TEST(PexaCollisionCache, FlushingKeepsFlaggedElementsAndBlocksDieWithTheirElements)
{
    auto cache = std::make_unique<PexaCollisionCache>();
    auto kept = std::make_unique<PexaElement>();
    kept->flags = pxelemf_KeepCollisionCache;
    auto dropped = std::make_unique<PexaElement>();
    auto dying = std::make_unique<PexaElement>();
    for (PexaElement* e : {kept.get(), dropped.get(), dying.get()})
        cache->get_cache_block(e);

    // Destroying an element takes its block out of the list, which leaves two. The general flush
    // then drops the unflagged one and leaves the flagged one.
    dying.reset();
    EXPECT_EQ(cache->blocks.size(), 2u);
    cache->flush();
    ASSERT_EQ(cache->blocks.size(), 1u);
    EXPECT_EQ(cache->blocks.front()->element, kept.get());
    EXPECT_FALSE(dropped->cache_block_linked);
    // Flushing one named element ignores the keep flag, and does nothing when the element has no
    // block any more.
    cache->flush(dropped.get());
    cache->flush(kept.get());
    EXPECT_TRUE(cache->blocks.empty());
    EXPECT_FALSE(kept->cache_block_linked);

    // An element lives in one cache at a time, and outlives the cache it was in.
    PexaCollisionCache other;
    cache->get_cache_block(kept.get());
    other.get_cache_block(kept.get());
    EXPECT_TRUE(cache->blocks.empty());
    EXPECT_EQ(other.blocks.size(), 1u);
    cache->get_cache_block(dropped.get());
    cache.reset();
    EXPECT_FALSE(dropped->cache_block_linked);
}

TEST(PexaCollisionCache, APreparedBlockHoldsWorldSpaceData)
{
    Pexa3DShape mesh;
    make_square(mesh);
    PexaElement parent;
    parent.PexaWorldPosition::x = 100;
    // World points are mesh points doubled, then moved by the parent's 100 in x and the element's
    // 20 in y: (1, 1, 0) gives (102, 22, 0) and corner 2 gives (110, 30, 0).
    auto element = placed(mesh, 3, 0, 20, 0);
    element->scale.x = element->scale.y = element->scale.z = 2;
    element->link(&parent);

    PexaCollisionCache cache;
    // take_block prepares only the matrix and the global sphere; fill_block adds the mesh data
    // that the element's mode asks for. The flags are compared as a whole, so data filled too
    // early fails the test as well.
    PexaCollCacheBlock* block = cache.take_block(element.get());
    EXPECT_EQ(block->block_flags, pxcollf_MatrixValid | pxcollf_GlobalSphereValid);
    cache.fill_block(block);
    EXPECT_EQ(block->block_flags, pxcollf_MatrixValid | pxcollf_GlobalSphereValid | pxcollf_TrianglesFilled);
    EXPECT_TRUE(near(block->to_world(Pexa3DPoint(1, 1, 0)), 102, 22, 0));
    EXPECT_TRUE(near(block->global_sphere.centre, 100, 20, 0));
    EXPECT_FLOAT_EQ(block->global_sphere.radius, 14.2f);
    ASSERT_EQ(block->points.size(), 4u);
    EXPECT_TRUE(near(block->points[2], 110, 30, 0));
    EXPECT_EQ(block->polygons, &mesh.polygons);
    EXPECT_EQ(block->triangles.size(), 2u);
    EXPECT_EQ(mesh.ref_count, 2) << "the element's and the block's";

    // The old block was filled with triangles for mode 3. Flushing it gives back its use of the
    // mesh, so the count falls from 2 to 1, and the next block is filled for mode 2 from the
    // start.
    element->collision_mode = 2;
    cache.flush(element.get());
    EXPECT_EQ(mesh.ref_count, 1);
    block = cache.take_block(element.get());
    cache.fill_block(block);
    EXPECT_TRUE(block->block_flags & pxcollf_SpheresFilled);
    ASSERT_EQ(block->radii.size(), 4u);
    EXPECT_EQ(block->radii[0], 2.0f);
    EXPECT_TRUE(near(block->points[0], 90, 10, 0));

    // Without a mesh there is nothing to fill and no sphere.
    element->set_shape(nullptr);
    cache.flush();
    block = cache.take_block(element.get());
    cache.fill_block(block);
    EXPECT_EQ(block->block_flags, pxcollf_MatrixValid);
    element->unlink();
}

// Polygons are cut into fans; short polygons, collision-free materials and points the mesh
// does not have yield no triangle.
TEST(PexaCollisionCache, PolygonsAreCutIntoFans)
{
    Pexa3DShape mesh;
    mesh.points.resize(6);
    Pexa3DMaterial ghost;
    ghost.flags = pxmatf_NoCollision;
    // The ghost polygon and the ones with two points or with index 9 of only 6 points give
    // nothing. The five-point polygon gives three triangles around point 0. The last number of
    // each triangle is the place in this list, with skipped polygons counted, so the final one
    // says 4.
    mesh.polygons = {fan({0, 1}), fan({0, 1, 2, 3, 4}), fan({5, 4, 3}, &ghost), fan({2, 3, 9}), fan({1, 2, 3})};
    PexaCollCacheBlock block(nullptr, nullptr);
    block.fill_triangles(&mesh);
    std::vector<std::vector<uint32_t>> seen;
    for (auto const& t : block.triangles)
        seen.push_back({t.a, t.b, t.c, t.polygon});
    EXPECT_EQ(seen, (std::vector<std::vector<uint32_t>>{{0, 1, 2, 1}, {0, 2, 3, 1}, {0, 3, 4, 1}, {1, 2, 3, 4}}));
    // The ghost material is declared after the mesh and is destroyed before it, so the polygon
    // that refers to it has to go first.
    mesh.polygons.clear();
}

// ---------------------------------------------------------------- collide

TEST(PexaCollision, GlobalSpheresDecideFirst)
{
    Pexa3DShape mesh;
    make_square(mesh);
    PexaCollisionCache cache;

    // The radii add up to 14.2 and the centres are 15 apart, so the test ends before fill_block
    // has any work to do. The missing triangle flag in the cached block is the proof.
    auto a = placed(mesh, 3, 0);
    auto far = placed(mesh, 3, 15);
    EXPECT_FALSE(a->collide(far.get(), &cache));
    EXPECT_FALSE(cache.get_cache_block(a.get())->block_flags & pxcollf_TrianglesFilled)
        << "apart global spheres end the test";

    auto b = placed(mesh, 1, 14);
    // 14.2f is exactly twice 7.1f, as doubling a float does not round. This places the spheres
    // precisely on the limit, where the comparison must still say yes.
    auto c = placed(mesh, 1, 14.2f);
    a->collision_mode = 1;
    EXPECT_TRUE(a->collide(b.get(), &cache));
    EXPECT_TRUE(a->collide(c.get(), &cache)) << "touching counts";
    a->collision_mode = 0;
    EXPECT_FALSE(a->collide(b.get(), &cache));
    EXPECT_FALSE(b->collide(a.get(), &cache));
    EXPECT_FALSE(b->collide(nullptr, &cache));
    EXPECT_FALSE(b->collide(c.get(), nullptr));

    // Elements without a sphere of their own never touch at this precision.
    PexaElement plain;
    plain.collision_mode = 1;
    EXPECT_FALSE(b->collide(&plain, &cache));
}

TEST(PexaCollision, FinerTestsAcrossTheModes)
{
    Pexa3DShape mesh;
    make_square(mesh);
    struct Case
    {
        char const* name;
        int mode_a;
        int mode_b;
        float bx, bz, turn;
        bool touch;
    };
    // For corner spheres against a global sphere the limit is 1 + 7.1 = 8.1. At z = 3.5 the
    // distance is sqrt(50 + 12.25) = 7.89 and they touch; at 4.5 it is sqrt(50 + 20.25) = 8.38 and
    // they miss. A square turned by a quarter stands upright in the plane x = bx, so it cuts the
    // other one at 4 and passes its edge, which is at 5, when bx is 6.
    Case const cases[] = {
        // Corner spheres of radius 1: the nearest ones 2.5, 2 and 1 apart.
        {"spheres apart", 2, 2, 12.5f, 0, 0, false},
        {"spheres touch", 2, 2, 12, 0, 0, true},
        {"spheres overlap", 2, 2, 11, 0, 0, true},
        {"squares cross", 3, 3, 4, 0, kQuarterTurn, true},
        {"squares apart", 3, 3, 6, 0, kQuarterTurn, false},
        {"square and spheres", 3, 2, 5.5f, 0, 0, true},
        {"spheres and square", 2, 3, 5.5f, 0, 0, true},
        {"square misses spheres", 3, 2, 0, 1.5f, 0, false},
        {"square and a global sphere", 3, 1, 0, 6, 0, true},
        {"square misses a global sphere", 3, 1, 0, 7.2f, 0, false},
        {"spheres and a global sphere", 2, 1, 0, 3.5f, 0, true},
        {"spheres miss a global sphere", 2, 1, 0, 4.5f, 0, false},
    };
    for (Case const& c : cases)
    {
        // Each case gets its own cache, so no block carries over. The reversed call then works on
        // blocks that the first call has already filled.
        PexaCollisionCache cache;
        auto a = placed(mesh, c.mode_a, 0);
        auto b = placed(mesh, c.mode_b, c.bx, 0, c.bz, c.turn);
        EXPECT_EQ(a->collide(b.get(), &cache), c.touch) << c.name;
        EXPECT_EQ(b->collide(a.get(), &cache), c.touch) << c.name << " the other way";
    }
}

TEST(PexaCollision, TriangleContactsAreKeptOnTheirSide)
{
    Pexa3DShape mesh;
    make_square(mesh);
    PexaCollisionCache cache;
    auto a = placed(mesh, 3, 0);
    auto b = placed(mesh, 3, 4, 0, 0, kQuarterTurn);
    ASSERT_TRUE(a->collide(b.get(), &cache));
    EXPECT_EQ(cache.polygon_a, &mesh.polygons[0]);
    EXPECT_EQ(cache.polygon_b, &mesh.polygons[0]);
    // Both triangles of the fan start at corner 0, so the first contact point is the same
    // whichever of them is hit.
    EXPECT_TRUE(near(cache.contact_a[0], -5, -5, 0));
    // The turned square stands in the plane x = 4.
    for (auto const& p : cache.contact_b)
        EXPECT_NEAR(p.x, 4, 1e-4);

    // Triangles against spheres: the contact goes to the side with the triangles.
    PexaCollisionCache spheres;
    // A new cache starts without contacts, so polygon_a stays null when the element with the
    // spheres is the caller. Swapping caller and argument moves the triangle contact from side b
    // to side a.
    auto s = placed(mesh, 2, 5.5f);
    ASSERT_TRUE(s->collide(a.get(), &spheres));
    EXPECT_EQ(spheres.polygon_b, &mesh.polygons[0]);
    EXPECT_EQ(spheres.polygon_a, nullptr);
    ASSERT_TRUE(a->collide(s.get(), &spheres));
    EXPECT_EQ(spheres.polygon_a, &mesh.polygons[0]);
}

// ---------------------------------------------------------------- rays

TEST(PexaCollision, RaysMeetSpheresAndTheFirstFanTriangle)
{
    Pexa3DShape mesh;
    make_square(mesh);
    PexaCollisionCache cache;
    auto e = placed(mesh, 1, 0, 0, 10);
    Pexa3DPoint origin(0, 0, 0);
    Pexa3DVector ahead(0, 0, 1);
    float distance = -1;
    ASSERT_TRUE(e->ray_intersect(origin, ahead, &cache, distance));
    EXPECT_NEAR(distance, 10 - 7.1f, 1e-4);
    // From inside the sphere the distance runs to the point where the ray leaves it, 7.1 from the
    // centre, and not back to the entry point.
    Pexa3DPoint inside(0, 0, 10);
    ASSERT_TRUE(e->ray_intersect(inside, ahead, &cache, distance));
    EXPECT_NEAR(distance, 7.1f, 1e-4);
    Pexa3DVector back(0, 0, -1);
    EXPECT_FALSE(e->ray_intersect(origin, back, &cache, distance));

    // Triangles: the first fan triangle of the polygon that the ray meets.
    e->collision_mode = 3;
    // The fan is cut along the diagonal x = y. The point (2, 1) lies below it, in triangle 0, 1,
    // 2, while (-2, 1) lies above it, in triangle 0, 2, 3, so the second contact point tells the
    // two apart.
    Pexa3DPoint above(2, 1, 0);
    ASSERT_TRUE(e->ray_intersect(above, ahead, &cache, distance));
    EXPECT_NEAR(distance, 10, 1e-4);
    EXPECT_EQ(cache.polygon_a, &mesh.polygons[0]);
    EXPECT_TRUE(near(cache.contact_a[1], 5, -5, 10));
    EXPECT_TRUE(near(cache.contact_a[2], 5, 5, 10));
    Pexa3DPoint upper(-2, 1, 0);
    ASSERT_TRUE(e->ray_intersect(upper, ahead, &cache, distance));
    EXPECT_TRUE(near(cache.contact_a[1], 5, 5, 10)) << "the second triangle of the fan";
    Pexa3DPoint beside(6, 0, 0);
    EXPECT_FALSE(e->ray_intersect(beside, ahead, &cache, distance)) << "inside the global sphere only";

    // Spheres: the first one met.
    e->collision_mode = 2;
    // The cached block still holds triangles from mode 3, so it is dropped before the element is
    // tested by its spheres.
    cache.flush();
    // The ray passes through the centre of the sphere at corner 2 and enters it at 10 - 1 = 9. It
    // is 7.07 from the middle, just within the global sphere that is tested first.
    Pexa3DPoint corner(5, 5, 0);
    ASSERT_TRUE(e->ray_intersect(corner, ahead, &cache, distance));
    EXPECT_NEAR(distance, 9, 1e-4);
    EXPECT_FALSE(e->ray_intersect(beside, ahead, &cache, distance));

    e->collision_mode = 0;
    EXPECT_FALSE(e->ray_intersect(origin, ahead, &cache, distance));
}
