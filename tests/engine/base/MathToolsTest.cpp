/*
 * Checks the intersection, containment and area helpers for lines, polygons, triangles, planes,
 * rays and spheres on shapes small enough to work out by hand. The return value tells hit from
 * miss, and results come back through output arguments, which some tests preset to see whether a
 * miss writes them. Much of the weight lies on borderline input, such as shapes that are parallel,
 * coplanar, collinear or just touching, where the helpers follow different rules.
 */
#include "PexaMathTools.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(MathTools, LineIntersectionCases)
{
    // l holds x1, y1, x2, y2 of A and then the same of B. In the false cases xi and yi are fillers
    // that the loop does not compare.
    struct Case
    {
        float l[8];
        bool result;
        float xi, yi;
    } const cases[] = {
        // Horizontal segments on one line overlapping: a point of the overlap.
        {{0, 2, 5, 2, 3, 2, 8, 2}, true, 5, 2},
        // Parallel horizontal lines.
        {{0, 1, 5, 1, 0, 2, 5, 2}, false, 0, 0},
        // A vertical A and a sloped B meet at B's point of abscissa x1.
        {{2, -5, 2, 5, 0, 0, 4, 8}, true, 2, 4},
        // A horizontal B crossing a sloped A.
        {{0, 0, 4, 4, -1, 3, 9, 3}, true, 3, 3},
        // Two sloped lines.
        {{0, 0, 2, 2, 0, 2, 2, 0}, true, 1, 1},
        // A line given by one point.
        {{1, 1, 1, 1, 0, 0, 2, 2}, false, 0, 0},
        // Parallel sloped lines.
        {{0, 0, 1, 1, 0, 1, 1, 2}, false, 0, 0},
    };
    for (auto const& k : cases) {
        float xi = -99, yi = -99;
        bool const r = PexaMathTools::line_intersection(k.l[0], k.l[1], k.l[2], k.l[3], k.l[4], k.l[5], k.l[6], k.l[7],
                                                        xi, yi);
        EXPECT_EQ(k.result, r) << k.l[0] << "," << k.l[1] << " " << k.l[4] << "," << k.l[5];
        if (k.result) {
            // For the overlapping horizontals, 0 to 5 and 3 to 8 share 3 to 5, and the point
            // expected is the end at 5.
            EXPECT_FLOAT_EQ(k.xi, xi);
            EXPECT_FLOAT_EQ(k.yi, yi);
        }
    }
}

TEST(MathTools, SegmentsMustHoldTheCrossing)
{
    float xi, yi;
    EXPECT_TRUE(PexaMathTools::segment_intersection(0, 0, 2, 2, 0, 2, 2, 0, xi, yi));
    // The lines y = x and x + y = 8 cross at (4, 4), which B holds, but A ends at (2, 2).
    EXPECT_FALSE(PexaMathTools::segment_intersection(0, 0, 2, 2, 3, 5, 5, 3, xi, yi));
    EXPECT_TRUE(PexaMathTools::segment_intersection(2, -5, 2, 5, 0, 0, 4, 8, xi, yi));
    // The crossing is at (2, 4), and A now stops at y = 3.
    EXPECT_FALSE(PexaMathTools::segment_intersection(2, -5, 2, 3, 0, 0, 4, 8, xi, yi));
    // This form is given the crossing point instead of returning it. (2, 2) lies on both segments,
    // (5, 5) beyond them.
    EXPECT_TRUE(PexaMathTools::segment_intersection_for(0, 0, 4, 4, 0, 4, 4, 0, 2, 2));
    EXPECT_FALSE(PexaMathTools::segment_intersection_for(0, 0, 4, 4, 0, 4, 4, 0, 5, 5));
}

TEST(MathTools, PointInConvexPolygonGivesItsDepth)
{
    // The depth rises from 1 at y = 0 to 3 at y = 4, so at y = 2 it is 2. The point's own z of 0
    // has no part in the result.
    Pexa3DPoint square[4] = {{0, 0, 1}, {4, 0, 1}, {4, 4, 3}, {0, 4, 3}};
    float z = 0;
    Pexa3DPoint inside(2, 2, 0);
    EXPECT_TRUE(PexaMathTools::is_point_in_polygon(square, 4, &inside, z));
    EXPECT_FLOAT_EQ(2.0f, z);
    Pexa3DPoint outside(5, 2, 0);
    EXPECT_FALSE(PexaMathTools::is_point_in_polygon(square, 4, &outside, z));
    Pexa3DPoint above(2, 5, 0);
    EXPECT_FALSE(PexaMathTools::is_point_in_polygon(square, 4, &above, z));
}

TEST(MathTools, ProjectPointUVInterpolatesPerspectiveCorrectly)
{
    PexaMatrix_4x4 id, none;
    id.set_identity();
    none.set_identity();
    PexaProjectPointUV quad[4];
    float const pos[4][2] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    for (int i = 0; i < 4; ++i) {
        quad[i].x = pos[i][0];
        quad[i].y = pos[i][1];
        quad[i].z = 5;
        quad[i].u = pos[i][0] / 10;
        quad[i].v = pos[i][1] / 10;
    }
    float z = 0, u = 0, v = 0, q = 0;
    ASSERT_TRUE(PexaMathTools::project_point_uv(quad, 4, 2.5f, 7.5f, id, none, z, u, v, q, true));
    // u is x / 10 and v is y / 10 on this quad, so (2.5, 7.5) gives 0.25 and 0.75.
    EXPECT_FLOAT_EQ(0.25f, u);
    EXPECT_FLOAT_EQ(0.75f, v);
    EXPECT_FLOAT_EQ(1.0f, q);
    EXPECT_FLOAT_EQ(5.0f, z);

    // Under a perspective the corners carry 1 / w and the coordinates stay perspective correct.
    PexaProjectPointUV tilted[4];
    float const w[4] = {1, 1, 3, 3};
    for (int i = 0; i < 4; ++i) {
        // x and y are multiplied by w so that dividing by it gives back the square's corners.
        tilted[i].x = pos[i][0] * w[i];
        tilted[i].y = pos[i][1] * w[i];
        tilted[i].w = w[i];
        tilted[i].u = pos[i][0] / 10;
        tilted[i].v = pos[i][1] / 10;
    }
    PexaMatrix_4x4 general;
    general.hint = pxt_MatrixGeneral;
    ASSERT_TRUE(PexaMathTools::project_point_uv(tilted, 4, 5.0f, 5.0f, general, none, z, u, v, q, false));
    // At the centre 1 / w is halfway between 1 and 1/3, so q is 2/3. v / w is halfway between 0
    // and 1/3, so 1/6, and dividing by q gives 0.25, where plain interpolation would give 0.5. u /
    // w is 1/3 there, which gives 0.5.
    EXPECT_NEAR(0.5f, u, 1e-6f);
    EXPECT_NEAR(0.25f, v, 1e-6f);
    EXPECT_NEAR(2.0f / 3.0f, q, 1e-6f);

    // Fewer than two usable edges: false and nothing written.
    PexaProjectPointUV flat[3];
    flat[0].x = 0;
    flat[1].x = 5;
    flat[2].x = 9;
    float zz = -1, uu = -1, vv = -1, qq = -1;
    EXPECT_FALSE(PexaMathTools::project_point_uv(flat, 3, 1, 0, id, none, zz, uu, vv, qq, false));
    EXPECT_EQ(-1.0f, zz);
    EXPECT_EQ(-1.0f, uu);
    EXPECT_EQ(-1.0f, vv);
    EXPECT_EQ(-1.0f, qq);
}

TEST(MathTools, TriangleTriangleIntersection)
{
    float const p0[3] = {0, 0, 0}, p1[3] = {4, 0, 0}, p2[3] = {0, 4, 0};
    // The fixed triangle fills x, y >= 0 with x + y <= 4 in the plane z = 0. The piercing triangle
    // cuts that plane from (1, 1) to (1.5, 1), inside it; the one beside it starts its cut at (5,
    // 5), well past the long edge.
    struct Case
    {
        float q0[3], q1[3], q2[3];
        bool result;
    } const cases[] = {
        {{1, 1, -1}, {1, 1, 1}, {2, 1, 1}, true},      // pierces
        {{1, 1, 1}, {2, 1, 1}, {1, 2, 1}, false},      // above, parallel
        {{5, 5, -1}, {5, 5, 1}, {6, 5, 1}, false},     // crosses the plane beside it
        {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}, true},       // coplanar, inside
        {{5, 5, 0}, {6, 5, 0}, {5, 6, 0}, false},      // coplanar, apart
        {{-1, 1, 0}, {1, 1, 0}, {-1, 2, 0}, true},     // coplanar, edges crossing
        {{4, 0, -1}, {4, 0, 1}, {6, 0, 0}, true},      // touching a corner
    };
    for (auto const& k : cases) {
        EXPECT_EQ(k.result, PexaMathTools::tri_tri_intersect(p0, p1, p2, k.q0, k.q1, k.q2));
        // The arguments are swapped as well, since the answer must not depend on which triangle
        // comes first.
        EXPECT_EQ(k.result, PexaMathTools::tri_tri_intersect(k.q0, k.q1, k.q2, p0, p1, p2));
    }
}

TEST(MathTools, QuickRejectOfTriangleBoxes)
{
    float const a0[3] = {0, 0, 0}, a1[3] = {1, 0, 0}, a2[3] = {0, 1, 0};
    float const t0[3] = {1, 0, 0}, t1[3] = {2, 0, 0}, t2[3] = {2, 1, 0};
    float const f0[3] = {1.5f, 0, 0}, f1[3] = {2, 0, 0}, f2[3] = {2, 1, 0};
    // True means the boxes are apart. Here they share x = 1, and touching is not enough to reject;
    // starting at 1.5 below leaves a gap. A false therefore does not prove a crossing.
    EXPECT_FALSE(PexaMathTools::tri_tri_quick_reject(a0, a1, a2, t0, t1, t2));
    EXPECT_TRUE(PexaMathTools::tri_tri_quick_reject(a0, a1, a2, f0, f1, f2));
}

TEST(MathTools, RayTriangle)
{
    float const p0[3] = {0, 0, 0}, p1[3] = {4, 0, 0}, p2[3] = {0, 4, 0};
    float const orig[3] = {1, 1, 5}, down[3] = {0, 0, -2}, up[3] = {0, 0, 2}, along[3] = {1, 0, 0};
    float t = -1, u = -1, v = -1;
    EXPECT_TRUE(PexaMathTools::tri_ray_intersect(orig, down, p0, p1, p2, &t, &u, &v));
    // t counts in lengths of the direction, which need not be 1: 5 units down at 2 per step is
    // 2.5. u and v are the weights of p1 and p2, 1/4 each, as (1, 1) = 1/4 * (4, 0) + 1/4 * (0,
    // 4).
    EXPECT_FLOAT_EQ(2.5f, t);
    EXPECT_FLOAT_EQ(0.25f, u);
    EXPECT_FLOAT_EQ(0.25f, v);
    // Behind the origin: false, but t, u, v written.
    t = u = v = -1;
    EXPECT_FALSE(PexaMathTools::tri_ray_intersect(orig, up, p0, p1, p2, &t, &u, &v));
    // A negative t marks a triangle behind the origin, so a caller must look at the return value
    // before using t.
    EXPECT_FLOAT_EQ(-2.5f, t);
    EXPECT_FLOAT_EQ(0.25f, u);
    // In the triangle's plane.
    float const in_plane[3] = {1, 1, 0};
    EXPECT_FALSE(PexaMathTools::tri_ray_intersect(in_plane, along, p0, p1, p2, &t, &u, &v));
}

TEST(MathTools, PlanesAndAreas)
{
    float const n[3] = {0, 0, 1}, pt[3] = {0, 0, 2};
    float plane[4];
    PexaMathTools::find_plane(n, pt, plane);
    // The fourth number is minus the dot product of normal and point: -(1 * 2) = -2.
    EXPECT_FLOAT_EQ(-2.0f, plane[3]);
    float const p0[3] = {1, 1, 0}, dir[3] = {0, 0, 4}, flat[3] = {1, 0, 0};
    float out[3];
    EXPECT_TRUE(PexaMathTools::plane_line_intersect(p0, dir, plane, out));
    EXPECT_FLOAT_EQ(2.0f, out[2]);
    // A line parallel to the plane has no single crossing point.
    EXPECT_FALSE(PexaMathTools::plane_line_intersect(p0, flat, plane, out));

    float const a[3] = {0, 0, 0}, b[3] = {3, 0, 0}, c[3] = {0, 4, 0}, d[3] = {6, 0, 0};
    // The legs 3 and 4 give an area of 6, and its square is 36.
    EXPECT_NEAR(36.0f, PexaMathTools::tri_area_square(a, b, c), 1e-3f);
    EXPECT_NEAR(6.0f, PexaMathTools::tri_area(a, b, c), 1e-4f);
    // a, b and d lie on one line. The area is then zero, and rounding must not lead to the root of
    // a negative number.
    EXPECT_FALSE(std::isnan(PexaMathTools::tri_area(a, b, d)));
}

TEST(MathTools, SphereRay)
{
    float const centre[3] = {0, 0, 10};
    // Room for two distances, as a ray from outside can enter and leave.
    float t[2];
    short count = -1;
    float const outside[3] = {0, 0, 0}, dir[3] = {0, 0, 1};
    EXPECT_TRUE(PexaMathTools::sphere_ray_intersect(outside, dir, centre, 2, count, t));
    EXPECT_EQ(2, count);
    // Centre at 10 and radius 2: the ray enters at 8 and leaves at 12, nearest first.
    EXPECT_FLOAT_EQ(8.0f, t[0]);
    EXPECT_FLOAT_EQ(12.0f, t[1]);
    float const inside[3] = {0, 0, 9};
    EXPECT_TRUE(PexaMathTools::sphere_ray_intersect(inside, dir, centre, 2, count, t));
    // From inside only the way out lies ahead, at 12 - 9 = 3. The entry behind the origin is not
    // counted.
    EXPECT_EQ(1, count);
    EXPECT_FLOAT_EQ(3.0f, t[0]);
    float const away[3] = {0, 0, -1};
    EXPECT_FALSE(PexaMathTools::sphere_ray_intersect(outside, away, centre, 2, count, t));
    EXPECT_EQ(0, count);
    float const tangent_orig[3] = {2, 0, 0};
    EXPECT_TRUE(PexaMathTools::sphere_ray_intersect(tangent_orig, dir, centre, 2, count, t));
    // At x = 2 the ray just touches the sphere, and the two equal distances count as one.
    EXPECT_EQ(1, count);
    EXPECT_FLOAT_EQ(10.0f, t[0]);
}

TEST(MathTools, TriangleSphere)
{
    Pexa3DPoint const a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    // The rule at exactly distance r differs: a face or an edge there is a miss, a vertex is a
    // hit. Past the long edge, (3, 3) is (6 - 4) / sqrt(2), about 1.414, away, so a radius of 1.5
    // reaches it and 1.4 does not.
    struct Case
    {
        Pexa3DPoint centre;
        float r;
        bool result;
    } const cases[] = {
        {{1, 1, 1}, 1.5f, true},    // above the face
        {{1, 1, 1}, 1.0f, false},   // face exactly at distance r
        {{2, -1, 0}, 1.0f, false},  // edge exactly at distance r
        {{2, -1, 0}, 1.01f, true},  // near the edge
        {{4, 0, 2}, 2.0f, true},    // a vertex exactly on the sphere
        {{-3, -3, 0}, 2.0f, false}, // beyond the corner region
        {{3, 3, 0}, 1.5f, true},    // beyond the hypotenuse
        {{3, 3, 0}, 1.4f, false},
        {{10, 10, 10}, 1.0f, false},
    };
    for (auto const& k : cases)
        EXPECT_EQ(k.result, PexaMathTools::tri_sphere_intersect(a, b, c, k.centre, k.r))
            << k.centre.x << "," << k.centre.y << "," << k.centre.z << " r " << k.r;

    // Collinear corners still give a sound answer.
    Pexa3DPoint const l0(0, 0, 0), l1(2, 0, 0), l2(4, 0, 0);
    // The three corners span no face, so the answer rests on the line from 0 to 4: its distance is
    // 0.5 here, and 2 below, against a radius of 1.
    EXPECT_TRUE(PexaMathTools::tri_sphere_intersect(l0, l1, l2, Pexa3DPoint(3, 0.5f, 0), 1.0f));
    EXPECT_FALSE(PexaMathTools::tri_sphere_intersect(l0, l1, l2, Pexa3DPoint(3, 2.0f, 0), 1.0f));
}
