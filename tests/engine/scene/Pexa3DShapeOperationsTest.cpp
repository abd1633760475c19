// Mesh geometry operations: bounds, transforms, normals with creases, merging, compaction,
// quads, flipping, texture mapping and the two generators.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "Pexa3DShape.h"

namespace
{
// Builds a polygon whose vertices name the given points in order. Passing true to set_point makes
// each vertex's normal index equal its point index, so tests that need other normals overwrite
// them afterwards.
Pexa3DPolygon polygon(std::initializer_list<uint32_t> points)
{
    Pexa3DPolygon p;
    p.vertices.resize(points.size());
    short i = 0;
    for (uint32_t pt : points)
        p.set_point(i++, pt, true);
    return p;
}

// The tolerance allows for rounding in rotations and means. The components must be finite too, as
// a NaN fails EXPECT_NEAR.
void expect_vec(Pexa3DVector const& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

void expect_point(Pexa3DPoint const& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}
} // namespace

// Bounds are taken from the points that polygons name, and in the selected form from selected
// polygons alone. With nothing to measure the results are set to zero, not left as they were.
TEST(Pexa3DShapeOperations, BoundsOfEmptyAndSelectedParts)
{
    Pexa3DShape m;
    // The nines show that the outputs are really written for an empty mesh.
    float v[6] = {9, 9, 9, 9, 9, 9};
    m.find_cube(v[0], v[1], v[2], v[3], v[4], v[5]);
    for (float f : v)
        EXPECT_EQ(f, 0.0f);

    // No polygon names the fourth point, so (10, 10, 10) must not stretch the bounds.
    m.points = {Pexa3DPoint(0, 0, 0), Pexa3DPoint(4, 0, 0), Pexa3DPoint(0, 2, 0), Pexa3DPoint(10, 10, 10)};
    m.polygons.push_back(polygon({0, 1, 2}));
    PexaSphere s;
    s.centre = Pexa3DPoint(5, 5, 5);
    s.radius = 5;
    m.find_sphere(s, true);
    expect_point(s.centre, 0, 0, 0);
    EXPECT_EQ(s.radius, 0.0f);
    m.select_all();
    m.find_sphere(s, true);
    // The polygon's box is x 0..4, y 0..2, z 0, so its centre is (2, 1, 0) and the distance to a
    // corner is sqrt(4 + 1).
    expect_point(s.centre, 2, 1, 0);
    EXPECT_NEAR(s.radius, std::sqrt(5.0f), 1e-5f);

    // Without collision spheres the global centre goes to the origin and keeps its radius.
    m.global_sphere.centre = Pexa3DPoint(3, 3, 3);
    m.global_sphere.radius = 6;
    m.compute_global_bsphere();
    expect_point(m.global_sphere.centre, 0, 0, 0);
    EXPECT_EQ(m.global_sphere.radius, 6.0f);
    PexaSphere a, b;
    a.centre = Pexa3DPoint(-2, 0, 0);
    a.radius = 1;
    b.centre = Pexa3DPoint(2, 0, 0);
    b.radius = 3;
    // The centre lies midway between the two sphere centres, not in the middle of the covered
    // range x -3..5, which would be 1. The radius is the largest distance plus radius: 2 + 1 = 3
    // for a, 2 + 3 = 5 for b.
    m.spheres = {a, b};
    m.compute_global_bsphere();
    expect_point(m.global_sphere.centre, 0, 0, 0);
    EXPECT_EQ(m.global_sphere.radius, 5.0f);
}

TEST(Pexa3DShapeOperations, AnchoringMovesOneSideOntoTheOrigin)
{
    struct Case
    {
        // A pointer to a member function, so one loop can run the six operations, each on a fresh
        // mesh.
        void (Pexa3DShape::*op)();
        int axis;
        // The shift along the axis, which is minus the coordinate that has to land on 0. Top takes
        // the largest y, 3, and so moves by -3; near takes the smallest z, -4, and so moves by 4.
        float expected_move;
    };
    // Points span x 2..6, y -1..3, z -4..-2.
    Case const cases[] = {
        {&Pexa3DShape::translate_top, 1, -3},   {&Pexa3DShape::translate_bottom, 1, 1},
        {&Pexa3DShape::translate_left, 0, -2},  {&Pexa3DShape::translate_right, 0, -6},
        {&Pexa3DShape::translate_near, 2, 4},   {&Pexa3DShape::translate_far, 2, 2},
    };
    for (auto const& c : cases)
    {
        Pexa3DShape m;
        m.points = {Pexa3DPoint(2, -1, -4), Pexa3DPoint(6, 3, -2)};
        (m.*c.op)();
        // Measured on the first point alone: a translation moves the points equally, and the other
        // two axes must show no movement.
        float moved[3] = {m.points[0].x - 2, m.points[0].y + 1, m.points[0].z + 4};
        for (int axis = 0; axis < 3; axis++)
            EXPECT_NEAR(moved[axis], axis == c.axis ? c.expected_move : 0.0f, 1e-5f) << c.axis;
    }
    Pexa3DShape m;
    m.points = {Pexa3DPoint(2, -1, -4), Pexa3DPoint(6, 3, -2)};
    // The box centre (4, 1, -3) goes to the origin, which takes (2, -1, -4) to (-2, -2, -1).
    m.center();
    expect_point(m.points[0], -2, -2, -1);
}

// One mesh goes through scaling and then translation, so each expectation builds on the step
// before it.
TEST(Pexa3DShapeOperations, TransformsReachPointsSpheresAndNormals)
{
    Pexa3DShape m;
    m.points = {Pexa3DPoint(1, 0, 0)};
    m.normals = {Pexa3DVector(1, 0, 0)};
    // One point named three times is enough here, as the polygon is wanted just to carry a face
    // normal.
    m.polygons.push_back(polygon({0, 0, 0}));
    m.polygons[0].normal = Pexa3DVector(1, 0, 0);
    PexaSphere s;
    s.centre = Pexa3DPoint(1, 1, 1);
    s.radius = 2;
    m.spheres = {s};
    m.bounding_sphere.radius = 1;

    // A sphere cannot be stretched unevenly, so its radius takes the largest of the three factors:
    // 2 * 3 = 6 and 1 * 3 = 3. Its centre is scaled per axis like a point.
    m.scale(1, 2, 3);
    EXPECT_EQ(m.spheres[0].radius, 6.0f);
    EXPECT_EQ(m.bounding_sphere.radius, 3.0f);
    expect_point(m.spheres[0].centre, 1, 2, 3);
    expect_vec(m.normals[0], 1, 0, 0);

    // Normals are directions, so a translation must leave them alone while points and sphere
    // centres move.
    m.translate(1, 1, 1);
    expect_point(m.points[0], 2, 1, 1);
    expect_point(m.spheres[0].centre, 2, 3, 4);
    expect_vec(m.normals[0], 1, 0, 0);

    Pexa3DShape r;
    r.points = {Pexa3DPoint(1, 0, 0)};
    r.normals = {Pexa3DVector(1, 0, 0)};
    r.rotate(0, 1, 0);
    // One radian about y turns (1, 0, 0) to (cos 1, 0, sin 1) by the engine's convention.
    expect_point(r.points[0], std::cos(1.0f), 0, std::sin(1.0f));
    expect_vec(r.normals[0], std::cos(1.0f), 0, std::sin(1.0f));
    r.points = {Pexa3DPoint(0.3f, -2, 5)};
    r.rotate(1, 2, 3);
    // The inverse expects angles that are already negated. It also has to apply the axes in the
    // reverse order, because rotations about different axes do not commute; negated angles in the
    // same order would not bring the point back.
    r.inv_rotate(-1, -2, -3);
    expect_point(r.points[0], 0.3f, -2, 5);
}

// A face without area has no direction, and dividing by its zero length would give NaN. Such faces
// get the zero vector instead.
TEST(Pexa3DShapeOperations, FaceNormalsIncludingDegeneratePolygons)
{
    Pexa3DShape m;
    m.points = {Pexa3DPoint(0, 0, 0), Pexa3DPoint(0, 1, 0), Pexa3DPoint(1, 0, 0), Pexa3DPoint(2, 0, 0)};
    // This fixes the winding convention: the normal is the edge from point 0 to point 2 crossed
    // with the edge from point 0 to point 1, (1, 0, 0) x (0, 1, 0) = (0, 0, 1).
    m.polygons.push_back(polygon({0, 1, 2}));
    m.polygons.push_back(polygon({0, 2, 3}));    // collinear
    m.polygons.push_back(polygon({0, 1}));       // too few vertices
    m.polygons.push_back(polygon({1, 1, 1}));    // one point
    m.compute_polygon_normals(false);
    expect_vec(m.polygons[0].normal, 0, 0, 1);
    for (size_t i = 1; i < 4; i++)
    {
        Pexa3DVector const& n = m.polygons[i].normal;
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << i;
        expect_vec(n, 0, 0, 0);
    }
    // Smooth normals over degenerate faces stay finite as well.
    m.compute_normals(false);
    for (auto const& n : m.normals)
        EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
}

// A point's normal is the sum of the normals of its faces divided by their number, and is not
// brought back to unit length: points 0 and 1 get (0, 0.5, 0.5).
TEST(Pexa3DShapeOperations, SmoothNormalsAreThePlainMean)
{
    Pexa3DShape m;
    m.points = {Pexa3DPoint(0, 0, 0), Pexa3DPoint(1, 0, 0), Pexa3DPoint(0, 1, 0), Pexa3DPoint(0, 0, 1),
                Pexa3DPoint(9, 9, 9)};
    m.polygons.push_back(polygon({0, 1, 2}));
    m.polygons.push_back(polygon({0, 1, 3}));
    // Set by hand to the opposite of what this winding would give, so the results show that the
    // stored face normals are averaged and not computed again.
    m.polygons[0].normal = Pexa3DVector(0, 0, 1);
    m.polygons[1].normal = Pexa3DVector(0, 1, 0);
    m.compute_normals(false);
    // There is one entry per point, used or not, and each vertex's normal index becomes its point
    // index.
    ASSERT_EQ(m.normals.size(), 5u);
    expect_vec(m.normals[0], 0, 0.5f, 0.5f);
    expect_vec(m.normals[1], 0, 0.5f, 0.5f);
    expect_vec(m.normals[2], 0, 0, 1);
    expect_vec(m.normals[4], 0, 0, 1); // unused point keeps (0, 0, 1)
    EXPECT_EQ(m.polygons[1].vertices[2].normal, 3u);
}

// The two polygons share points 0 and 1, yet the selected one takes its own face normal and not a
// mean with its neighbour. The other polygon's normals must come through with their value, though
// their index may change.
TEST(Pexa3DShapeOperations, SelectedSmoothingKeepsOtherPolygonsNormals)
{
    Pexa3DShape m;
    m.points = {Pexa3DPoint(0, 0, 0), Pexa3DPoint(1, 0, 0), Pexa3DPoint(0, 1, 0), Pexa3DPoint(0, 0, 1)};
    m.normals = {Pexa3DVector(1, 0, 0), Pexa3DVector(0, -1, 0)};
    Pexa3DPolygon sel = polygon({0, 1, 2});
    sel.polygon_flags = pxpolyf_Selected;
    sel.normal = Pexa3DVector(0, 0, 1);
    Pexa3DPolygon other = polygon({0, 1, 3});
    for (auto& v : other.vertices)
        v.normal = 1;
    m.polygons = {sel, other};
    m.compute_normals(true);
    for (auto const& v : m.polygons[1].vertices)
        expect_vec(m.normals[v.normal], 0, -1, 0);
    for (auto const& v : m.polygons[0].vertices)
        expect_vec(m.normals[v.normal], 0, 0, 1);
    // No normal is left unused.
    std::set<uint32_t> used;
    for (auto const& p : m.polygons)
        for (auto const& v : p.vertices)
            used.insert(v.normal);
    // The set holds the distinct indices in use, so equal sizes mean that the old entry (1, 0, 0),
    // which no vertex uses any longer, has been removed.
    EXPECT_EQ(used.size(), m.normals.size());
}

// The selected form compacts the normals before the crease pass; the pass must still write
// each point's shared entry.
TEST(Pexa3DShapeOperations, SelectedCreasesWithUnusedPoints)
{
    Pexa3DShape m;
    // Neither polygon names point 0, so once unused normals are removed an entry's number can no
    // longer be taken for its point's number.
    m.points = {Pexa3DPoint(9, 9, 9), Pexa3DPoint(0, 0, 0), Pexa3DPoint(1, 0, 0), Pexa3DPoint(0, 1, 0),
                Pexa3DPoint(0, 0, 1)};
    m.normals = {Pexa3DVector(0, -1, 0)};
    Pexa3DPolygon sel = polygon({2, 3, 4});
    sel.polygon_flags = pxpolyf_Selected;
    sel.normal = Pexa3DVector(0, 0, 1);
    Pexa3DPolygon kept = polygon({1, 2, 3});
    for (auto& v : kept.vertices)
        v.normal = 0;
    m.polygons = {sel, kept};
    m.compute_normals(0.3f, true);
    // Checked with ASSERT before the loops below use these indices to reach into the normals.
    for (auto const& p : m.polygons)
        for (auto const& v : p.vertices)
            ASSERT_LT(v.normal, m.normals.size());
    for (auto const& v : m.polygons[0].vertices)
        expect_vec(m.normals[v.normal], 0, 0, 1);
    for (auto const& v : m.polygons[1].vertices)
        expect_vec(m.normals[v.normal], 0, -1, 0);
}

// The same crease limit of 0.3 has to keep the faces of a cube apart and join faces lying in one
// plane.
TEST(Pexa3DShapeOperations, CreasesOnCubeAndFlatGrid)
{
    Pexa3DShape cube;
    cube.make_cube(2, false);
    // Each of the 8 corners is shared by 3 faces at right angles, and each face keeps its own
    // normal there: 8 * 3 = 24.
    ASSERT_EQ(cube.normals.size(), 24u);
    for (auto const& p : cube.polygons)
        for (auto const& v : p.vertices)
        {
            Pexa3DVector const& n = cube.normals[v.normal];
            expect_vec(n, p.normal.x, p.normal.y, p.normal.z);
        }

    // A 2 x 2 grid of coplanar quads: one normal per point.
    Pexa3DShape grid;
    for (int y = 0; y < 3; y++)
        for (int x = 0; x < 3; x++)
            grid.points.emplace_back(float(x), float(y), 0.0f);
    for (uint32_t y = 0; y < 2; y++)
        for (uint32_t x = 0; x < 2; x++)
        {
            // The number of the quad's first corner in a grid three points wide. For x = 1, y = 1
            // it is 4, and the quad names points 4, 7, 8 and 5.
            uint32_t a = y * 3 + x;
            grid.polygons.push_back(polygon({a, a + 3, a + 4, a + 1}));
        }
    grid.compute_polygon_normals(false);
    grid.compute_normals(0.3f, false);
    // The four quads have 16 vertices on 9 points; the middle point is shared by all four and
    // still has one entry.
    EXPECT_EQ(grid.normals.size(), 9u);
}

// Each index is replaced once by that of a close earlier point, without following the chain to its
// start; unused entries are then removed and the rest renumbered.
TEST(Pexa3DShapeOperations, MergingPointsChainsAndCompacts)
{
    Pexa3DShape m;
    m.points = {Pexa3DPoint(0, 0, 0), Pexa3DPoint(0.1f, 0, 0), Pexa3DPoint(0.2f, 0, 0), Pexa3DPoint(5, 5, 5)};
    m.polygons.push_back(polygon({0, 1, 3}));
    m.polygons.push_back(polygon({2, 3, 1}));
    // With a limit of 0.15, point 1 goes to point 0 and point 2 goes to point 1, while points 0
    // and 2 are 0.2 apart. Point 1 stays because point 2's vertex now names it, and point 2 drops
    // out. Points 0, 1, 3 become 0, 1, 2, so the second polygon reads 1, 2, 0.
    m.merge_points(0.15f, false);
    ASSERT_EQ(m.points.size(), 3u);
    expect_point(m.points[0], 0, 0, 0);
    expect_point(m.points[1], 0.1f, 0, 0);
    EXPECT_EQ(m.polygons[0].vertices[1].point, 0u);
    EXPECT_EQ(m.polygons[1].vertices[0].point, 1u);
    EXPECT_EQ(m.polygons[1].vertices[1].point, 2u);

    // Fewer than two entries: nothing changes, not even by compaction.
    Pexa3DShape one;
    one.points = {Pexa3DPoint(1, 1, 1)};
    one.normals = {Pexa3DVector(1, 0, 0), Pexa3DVector(1, 0, 0)};
    // There is no polygon here, so a compaction would have deleted the lone point as unused.
    one.merge_points(1, false);
    EXPECT_EQ(one.points.size(), 1u);
    Pexa3DShape single_normal;
    single_normal.normals = {Pexa3DVector(0, 1, 0)};
    single_normal.merge_normals(false);
    EXPECT_EQ(single_normal.normals.size(), 1u);

    // Equal normals merge; the compaction renumbers.
    Pexa3DShape n;
    n.points = {Pexa3DPoint(0, 0, 0)};
    n.normals = {Pexa3DVector(1, 0, 0), Pexa3DVector(0, 1, 0), Pexa3DVector(1, 0, 0)};
    Pexa3DPolygon p = polygon({0, 0, 0});
    p.vertices[0].normal = 0;
    p.vertices[1].normal = 1;
    p.vertices[2].normal = 2;
    n.polygons = {p};
    // Entry 2 equals entry 0, so the third vertex moves to 0. Entry 2 is then unused and removed,
    // and entry 1 keeps its number.
    n.merge_normals(false);
    ASSERT_EQ(n.normals.size(), 2u);
    EXPECT_EQ(n.polygons[0].vertices[2].normal, 0u);
    EXPECT_EQ(n.polygons[0].vertices[1].normal, 1u);
}

TEST(Pexa3DShapeOperations, DeletingUnusedEntriesRenumbers)
{
    Pexa3DShape m;
    m.points = {Pexa3DPoint(0, 0, 0)};
    // The x of each normal holds its original number, which tells afterwards which entries
    // survived.
    for (int i = 0; i < 5; i++)
        m.normals.emplace_back(float(i), 0.0f, 0.0f);
    Pexa3DPolygon p = polygon({0, 0, 0});
    p.vertices[0].normal = 0;
    p.vertices[1].normal = 2;
    p.vertices[2].normal = 4;
    m.polygons = {p};
    // Entries 0, 2 and 4 are in use and close up to 0, 1 and 2 in their old order.
    m.delete_unused_normals();
    ASSERT_EQ(m.normals.size(), 3u);
    EXPECT_EQ(m.polygons[0].vertices[1].normal, 1u);
    EXPECT_EQ(m.polygons[0].vertices[2].normal, 2u);
    EXPECT_EQ(m.normals[2].x, 4.0f);

    Pexa3DShape v;
    v.points = {Pexa3DPoint(0, 0, 0), Pexa3DPoint(1, 0, 0), Pexa3DPoint(2, 0, 0), Pexa3DPoint(3, 0, 0)};
    v.polygons = {polygon({3, 1, 3})};
    // Points 1 and 3 survive in their old order, not in the order the polygon names them: 1
    // becomes 0 and 3 becomes 1.
    v.delete_unused_vertices();
    ASSERT_EQ(v.points.size(), 2u);
    EXPECT_EQ(v.points[0].x, 1.0f);
    EXPECT_EQ(v.polygons[0].vertices[0].point, 1u);
    EXPECT_EQ(v.polygons[0].vertices[1].point, 0u);
}

TEST(Pexa3DShapeOperations, UnsharingGivesSelectedPolygonsTheirOwnPoints)
{
    Pexa3DShape m;
    m.points = {Pexa3DPoint(0, 0, 0), Pexa3DPoint(1, 0, 0), Pexa3DPoint(0, 1, 0), Pexa3DPoint(1, 1, 0)};
    Pexa3DPolygon a = polygon({0, 1, 2});
    Pexa3DPolygon b = polygon({1, 3, 2});
    b.polygon_flags = pxpolyf_Selected;
    m.polygons = {a, b};
    // Points 1 and 2 are shared with the unselected polygon, so the selected one gets copies of
    // them, appended as 4 and 5. Point 3 is its own already and is not copied.
    m.unshare_selected_vertices();
    ASSERT_EQ(m.points.size(), 6u);
    EXPECT_EQ(m.polygons[1].vertices[0].point, 4u);
    EXPECT_EQ(m.polygons[1].vertices[1].point, 3u);
    EXPECT_EQ(m.polygons[1].vertices[2].point, 5u);
    EXPECT_EQ(m.polygons[1].vertices[0].normal, 1u); // normals stay
    expect_point(m.points[5], 0, 1, 0);
    EXPECT_EQ(m.polygons[0].vertices[1].point, 1u);
}

// Two triangles join when they share an edge and their normals agree within the limit. The second
// one's free corner goes between the two shared corners of the first.
TEST(Pexa3DShapeOperations, TrianglesJoinIntoQuads)
{
    Pexa3DShape m;
    // a, b, c, d
    m.points = {Pexa3DPoint(0, 0, 0), Pexa3DPoint(0, 1, 0), Pexa3DPoint(1, 0, 0), Pexa3DPoint(1, 1, 0)};
    Pexa3DPolygon t1 = polygon({0, 1, 2});
    // The shared edge runs from 1 to 2 in the first triangle and from 2 to 1 here, as it does
    // between neighbours of equal winding.
    Pexa3DPolygon t2 = polygon({2, 1, 3});
    float uv[3][2] = {{0, 0}, {0, 1}, {1, 0}};
    for (int i = 0; i < 3; i++)
    {
        t1.vertices[size_t(i)].u = uv[i][0];
        t1.vertices[size_t(i)].v = uv[i][1];
    }
    // Just the free corner gets coordinates. The shared corners of the quad must take theirs from
    // the first triangle.
    t2.vertices[2].u = 1;
    t2.vertices[2].v = 1;
    t1.normal = t2.normal = Pexa3DVector(0, 0, 1);
    // It shares an edge with each of the other triangles, but its normal points along y, so it has
    // to stay a triangle.
    Pexa3DPolygon other = polygon({0, 2, 3});
    other.normal = Pexa3DVector(0, 1, 0);
    m.polygons = {t1, t2, other};
    m.triangles_to_quads(0.01f, false);
    ASSERT_EQ(m.polygons.size(), 2u);
    Pexa3DPolygon const& q = m.polygons[0];
    ASSERT_EQ(q.vertices.size(), 4u);
    uint32_t expected[4] = {0, 1, 3, 2};
    float expected_uv[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (size_t i = 0; i < 4; i++)
    {
        EXPECT_EQ(q.vertices[i].point, expected[i]) << i;
        EXPECT_EQ(q.vertices[i].u, expected_uv[i][0]) << i;
        EXPECT_EQ(q.vertices[i].v, expected_uv[i][1]) << i;
    }
    EXPECT_EQ(m.polygons[1].vertices.size(), 3u);
}

// The point indices are reversed while the texture coordinates stay at their positions in the
// polygon. Flipping also turns the face normal round, with no separate call to compute it again.
TEST(Pexa3DShapeOperations, FlippingReversesIndicesNotCoordinates)
{
    Pexa3DShape m;
    m.points = {Pexa3DPoint(0, 0, 0), Pexa3DPoint(0, 1, 0), Pexa3DPoint(1, 0, 0)};
    Pexa3DPolygon t = polygon({0, 1, 2});
    for (size_t i = 0; i < 3; i++)
        t.vertices[i].u = float(i);
    m.polygons = {t};
    m.compute_polygon_normals(false);
    expect_vec(m.polygons[0].normal, 0, 0, 1);
    m.flip_polygons(false);
    EXPECT_EQ(m.polygons[0].vertices[0].point, 2u);
    EXPECT_EQ(m.polygons[0].vertices[1].point, 1u);
    EXPECT_EQ(m.polygons[0].vertices[2].point, 0u);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(m.polygons[0].vertices[i].u, float(i));
    expect_vec(m.polygons[0].normal, 0, 0, -1);
}

// The projection stretches the texture over the extent of the mesh and writes to the polygons
// whose normal it accepts.
TEST(Pexa3DShapeOperations, TextureMapping)
{
    // A square facing -z, spanning x 0..2 and y 0..4.
    Pexa3DShape m;
    m.points = {Pexa3DPoint(0, 0, 0), Pexa3DPoint(2, 0, 0), Pexa3DPoint(2, 4, 0), Pexa3DPoint(0, 4, 0)};
    m.polygons = {polygon({0, 1, 2, 3})};
    m.polygons[0].normal = Pexa3DVector(0, 0, -1);
    // Here u = x / 2 and v = 1 - y / 4: the corner (0, 0) gets (0, 1) and the corner (2, 4) gets
    // (1, 0).
    m.map_projection(0, 0, 0, 0, 0, 1, 1, 0.5f, false, true);
    auto const& v = m.polygons[0].vertices;
    EXPECT_FLOAT_EQ(v[0].u, 0);
    EXPECT_FLOAT_EQ(v[0].v, 1);
    EXPECT_FLOAT_EQ(v[2].u, 1);
    EXPECT_FLOAT_EQ(v[2].v, 0);

    // A normal perpendicular to z is never chosen, whatever the threshold.
    Pexa3DShape side;
    side = m;
    side.polygons[0].normal = Pexa3DVector(1, 0, 0);
    // The value 7 is a marker: finding it afterwards shows that the polygon was skipped.
    for (auto& vx : side.polygons[0].vertices)
        vx.u = vx.v = 7;
    side.map_projection(0, 0, 0, 0, 0, 1, 1, 5.0f, false, false);
    EXPECT_EQ(side.polygons[0].vertices[0].u, 7.0f);

    // A flat extent in y changes nothing.
    Pexa3DShape flat;
    // The points all have y = 1, so fitting v to the height would divide by zero. The mesh is left
    // alone as a whole, u included.
    flat.points = {Pexa3DPoint(0, 1, 0), Pexa3DPoint(2, 1, 0), Pexa3DPoint(1, 1, 0)};
    flat.polygons = {polygon({0, 1, 2})};
    flat.polygons[0].normal = Pexa3DVector(0, 0, -1);
    flat.polygons[0].vertices[0].u = 7;
    flat.map_projection(0, 0, 0, 0, 0, 1, 1, 0.5f, false, true);
    EXPECT_EQ(flat.polygons[0].vertices[0].u, 7.0f);

    // Offsets, rotations and scaling of the coordinates.
    Pexa3DShape t;
    t.points = {Pexa3DPoint(0, 0, 0)};
    t.polygons = {polygon({0})};
    t.polygons[0].vertices[0].u = 2;
    t.polygons[0].vertices[0].v = 1;
    t.offset_textures(1, -1, false);
    EXPECT_FLOAT_EQ(t.polygons[0].vertices[0].u, 3);
    EXPECT_FLOAT_EQ(t.polygons[0].vertices[0].v, 0);
    // Scales about the centre (1, 0): u = 1 + (3 - 1) * 2 = 5, and v stays 0.
    t.scale_textures(1, 0, 2, 3, false);
    EXPECT_FLOAT_EQ(t.polygons[0].vertices[0].u, 5);
    EXPECT_FLOAT_EQ(t.polygons[0].vertices[0].v, 0);
    // Turns by one radian about (1, 0). The point lies 4 to the right of it, and a positive angle
    // takes v below zero.
    t.rotate_textures(1, 1, 0, false);
    EXPECT_NEAR(t.polygons[0].vertices[0].u, 4 * std::cos(1.0f) + 1, 1e-5f);
    EXPECT_NEAR(t.polygons[0].vertices[0].v, -4 * std::sin(1.0f), 1e-5f);
    // Only selected polygons move in the selected form.
    t.offset_textures(100, 100, true);
    // The polygon is not selected, so u stays at about 3.16.
    EXPECT_LT(t.polygons[0].vertices[0].u, 100.0f);
}

// The inward cube has the same points in the same order; the difference lies in the faces.
TEST(Pexa3DShapeOperations, CubeFacesOutwardsOrInwards)
{
    Pexa3DShape out, in;
    out.make_cube(2, false);
    in.make_cube(2, true);
    ASSERT_EQ(out.points.size(), 8u);
    ASSERT_EQ(out.polygons.size(), 6u);
    for (size_t i = 0; i < 8; i++)
    {
        EXPECT_EQ(std::fabs(out.points[i].x), 1.0f);
        EXPECT_EQ(out.points[i].x, in.points[i].x);
        EXPECT_EQ(out.points[i].y, in.points[i].y);
        EXPECT_EQ(out.points[i].z, in.points[i].z);
    }
    for (auto const& p : out.polygons)
    {
        // The face normal points away from the centre: same sign as the face's points.
        Pexa3DPoint const& c = out.points[p.vertices[0].point];
        // A face at distance 1 from the centre gives a product of 1 for an outward normal,
        // whichever of its corners is taken, and -1 for an inward one.
        EXPECT_GT(p.normal.x * c.x + p.normal.y * c.y + p.normal.z * c.z, 0.0f);
        for (auto const& v : p.vertices)
        {
            EXPECT_GE(v.u, 0.0f);
            EXPECT_LE(v.u, 1.0f);
        }
    }
    for (auto const& p : in.polygons)
    {
        Pexa3DPoint const& c = in.points[p.vertices[0].point];
        EXPECT_LT(p.normal.x * c.x + p.normal.y * c.y + p.normal.z * c.z, 0.0f);
    }
    // The distance from the centre to a corner such as (1, 1, 1).
    EXPECT_NEAR(out.bounding_sphere.radius, std::sqrt(3.0f), 1e-5f);
}

// A sphere has two poles and rings * segments points between them. Each pole is closed by one
// triangle per segment, and neighbouring rings are joined by quads.
TEST(Pexa3DShapeOperations, SphereCounts)
{
    struct Case
    {
        float radius;
        short rings, segments;
        size_t points, triangles, quads;
        float expected_radius;
    };
    // Zeros are raised to the smallest sphere: radius 1, one ring, three segments, so 2 + 3 = 5
    // points and 2 * 3 = 6 triangles. With 3 rings of 8 segments there are 2 * 8 = 16 triangles
    // and (3 - 1) * 8 = 16 quads.
    Case const cases[] = {
        {0, 0, 0, 5, 6, 0, 1},
        {2, 3, 8, 2 + 3 * 8, 16, 16, 2},
    };
    for (auto const& c : cases)
    {
        Pexa3DShape m;
        m.make_sphere(c.radius, c.rings, c.segments);
        EXPECT_EQ(m.points.size(), c.points);
        size_t tris = 0, quads = 0;
        // Picks the counter to raise; a polygon that is not a triangle counts as a quad.
        for (auto const& p : m.polygons)
            (p.vertices.size() == 3 ? tris : quads)++;
        EXPECT_EQ(tris, c.triangles);
        EXPECT_EQ(quads, c.quads);
        for (auto const& p : m.points)
            EXPECT_NEAR(Pexa3DVector(p.x, p.y, p.z).magnitude(), c.expected_radius, 1e-4f);
        // The closing vertices of a ring take u = 1; the poles sit at v 0 and 1.
        bool closing = false;
        for (auto const& p : m.polygons)
            for (auto const& v : p.vertices)
                closing |= v.u == 1.0f;
        EXPECT_TRUE(closing);
        EXPECT_EQ(m.normals.size(), m.points.size());
    }
}
