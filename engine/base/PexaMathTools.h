// Static geometry routines: 2D line and segment intersections, point in convex polygon, texture
// coordinates of a screen point on a projected polygon, and the triangle, ray and sphere tests of
// collision detection. Nothing here allocates, keeps state or throws.
#pragma once

#include "PexaMatrix_4x4.h"

// One corner of a polygon for project_point_uv: a homogeneous position, texture coordinates and
// q, which project_point_uv fills with 1 / w.
struct PexaProjectPointUV
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
    float u = 0.0f;
    float v = 0.0f;
    float q = 0.0f;
};

class PexaMathTools
{
public:
    // The crossing point of line A (x1, y1)-(x2, y2) and line B (x3, y3)-(x4, y4); false for
    // parallel lines and for a line given by one point.
    static bool line_intersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                  float& xi, float& yi);
    // As line_intersection, true only when the crossing lies on both segments.
    static bool segment_intersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                     float& xi, float& yi);
    // True when (px, py), taken to lie on both lines, lies on both segments.
    static bool segment_intersection_for(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                         float y4, float px, float py);
    // True when (p.x, p.y) is inside the convex polygon in the x-y plane; z = its depth there.
    static bool is_point_in_polygon(Pexa3DPoint* corners, long n, Pexa3DPoint* p, float& z);
    // Transforms the corners by m1 then m2 (in place) and gives the depth and the perspective
    // correct texture coordinates at the screen point (px, py).
    static bool project_point_uv(PexaProjectPointUV* corners, long n, float px, float py, PexaMatrix_4x4& m1,
                                 PexaMatrix_4x4& m2, float& z, float& u, float& v, float& q, bool strict);
    static bool tri_tri_intersect(float const* p0, float const* p1, float const* p2, float const* q0,
                                  float const* q1, float const* q2);
    // True when the axis-aligned boxes of the two triangles are disjoint.
    static bool tri_tri_quick_reject(float const* a0, float const* a1, float const* a2, float const* b0,
                                     float const* b1, float const* b2);
    // True when the ray hits the triangle at t >= 0 (t in units of dir's length); t, u and v are
    // written as far as the test got.
    static bool tri_ray_intersect(float const* orig, float const* dir, float const* p0, float const* p1,
                                  float const* p2, float* t, float* u, float* v);
    static void find_plane(float const* normal, float const* point, float* plane);
    static bool plane_line_intersect(float const* p0, float const* dir, float const* plane, float* out);
    static float tri_area_square(float const* a, float const* b, float const* c);
    static float tri_area(float const* a, float const* b, float const* c);
    // True with 1 or 2 ray parameters (entry first) where the ray meets the sphere at t >= 0.
    static bool sphere_ray_intersect(float const* orig, float const* dir, float const* centre, float r, short& count,
                                     float* t);
    // True when the sphere touches the triangle.
    static bool tri_sphere_intersect(Pexa3DPoint const& a, Pexa3DPoint const& b, Pexa3DPoint const& c,
                                     Pexa3DPoint const& centre, float r);
};
