/*
 * Answers geometric questions in two and three dimensions: where lines and segments cross, what a
 * polygon's depth is at a point, and whether triangles, rays, planes and spheres meet. The
 * functions keep no state between calls and hand further results back through output arguments.
 * Helpers in the unnamed namespace carry the shared steps: `horizontal_rule` settles axis-parallel
 * lines, `find_edges` and `EdgePoint` reduce a polygon to two edges at one height, and
 * `compute_interval` with the coplanar helpers serves the triangle pair test. Three-dimensional
 * vectors are mostly plain arrays of three floats.
 */
#include "PexaMathTools.h"

#include <algorithm>
#include <cmath>

namespace {

// `none` means that the rule does not apply and the next one should be tried; `no` and `yes` are
// final answers.
enum class Decision
{
    none,
    no,
    yes,
};

// Decides the cases where line L is horizontal.
Decision horizontal_rule(float lx1, float ly1, float lx2, float ly2, float mx1, float my1, float mx2, float my2,
                         float& xi, float& yi)
{
    if (ly1 != ly2)
        return Decision::none;
    // Both ends of L are the same point, so L has no direction.
    if (lx1 == lx2)
        return Decision::no;
    if (my1 != my2) {
        yi = ly1;
        // M is treated as an endless line, with no range check: M from (0, 0) to (4, 8) and L at
        // height 2 give xi = 0 + 4 * 2 / 8 = 1.
        xi = mx1 + (mx2 - mx1) * (ly1 - my1) / (my2 - my1);
        return Decision::yes;
    }
    if (my1 != ly1)
        return Decision::no;
    yi = ly1;
    if (mx1 <= lx1 && lx1 <= mx2)
        xi = lx1;
    else if (mx1 <= lx2 && lx2 <= mx2)
        xi = lx2;
    else if (lx1 <= mx1 && lx2 >= mx1)
        xi = mx1;
    else
        xi = mx2;
    return Decision::yes;
}

// The ends may come in either order, and both count as inside.
bool between(float v, float a, float b) { return (a <= v && v <= b) || (b <= v && v <= a); }

// Whether a point known to lie on the segment's line lies on the segment.
bool point_on_segment(float sx1, float sy1, float sx2, float sy2, float px, float py)
{
    // The point shares its x with the first end, so the segment is vertical or the point is that
    // end; y alone decides. The next test does the same with the axes exchanged.
    if (sx1 == px)
        return sy1 == py || between(py, sy1, sy2);
    if (sy1 == py)
        return between(px, sx1, sx2);
    return between(px, sx1, sx2) && between(py, sy1, sy2);
}

// The two edges that the horizontal line y = py meets (strict) or that are not horizontal.
template <class Corner>
bool find_edges(Corner const* c, long n, float py, bool strict, long& a, long& b)
{
    int found = 0;
    for (long i = 0; i < n && found < 2; ++i) {
        Corner const& c0 = c[i];
        Corner const& c1 = c[(i + 1) % n];
        // A horizontal edge has no single x at a height, and `EdgePoint` would divide by its zero
        // height difference.
        if (c0.y == c1.y)
            continue;
        if (strict && !(std::min(c0.y, c1.y) <= py && py <= std::max(c0.y, c1.y)))
            continue;
        (found == 0 ? a : b) = i;
        ++found;
    }
    return found == 2;
}

// Interpolation along edge i at height py.
template <class Corner>
struct EdgePoint
{
    Corner const& c0;
    Corner const& c1;
    float t;
    // t is the fraction of the way from c0 to c1: an edge from y = 0 to y = 4 has t = 0.25 at
    // height 1. The edge must not be horizontal, and the corners must outlive this object, which
    // keeps references to them.
    EdgePoint(Corner const* c, long n, long i, float py)
        : c0(c[i]), c1(c[(i + 1) % n]), t((py - c[i].y) / (c[(i + 1) % n].y - c[i].y))
    {
    }
    // The member pointer lets one fraction serve any float field of the corner, such as x, z or u.
    float at(float Corner::*k) const { return c0.*k + (c1.*k - c0.*k) * t; }
};

void sub(float const* a, float const* b, float* out)
{
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}

float dot(float const* a, float const* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// `out` must not be `a` or `b`, because its first components are written while the inputs are
// still being read. `sub` has no such limit, as it works component by component.
void cross(float const* a, float const* b, float* out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// An absolute bound. The values compared with it come from normals and edges that are not scaled
// to unit length, so they grow with the size of the triangle.
constexpr float kTriEpsilon = 0.000001f;

// Edge-edge test of the coplanar case, in the plane of axes i0, i1.
bool edge_edge(float const* v0, float ax, float ay, float const* u0, float const* u1, int i0, int i1)
{
    float const bx = u0[i0] - u1[i0], by = u0[i1] - u1[i1];
    float const cx = v0[i0] - u0[i0], cy = v0[i1] - u0[i1];
    // The crossing lies at d / f along the first edge and e / f along the second. Comparing d and
    // e with 0 and f checks that both fractions are within 0 to 1 without dividing. For (0, 0)-(2,
    // 2) against (0, 2)-(2, 0), f = -8 and d = e = -4, so both are 0.5. Parallel edges give f = 0
    // and report nothing.
    float const f = ay * bx - ax * by;
    float const d = by * cx - bx * cy;
    if ((f > 0 && d >= 0 && d <= f) || (f < 0 && d <= 0 && d >= f)) {
        float const e = ax * cy - ay * cx;
        if (f > 0) {
            if (e >= 0 && e <= f)
                return true;
        } else if (e <= 0 && e >= f) {
            return true;
        }
    }
    return false;
}

bool edge_against_tri(float const* v0, float const* v1, float const* u0, float const* u1, float const* u2, int i0,
                      int i1)
{
    float const ax = v1[i0] - v0[i0], ay = v1[i1] - v0[i1];
    return edge_edge(v0, ax, ay, u0, u1, i0, i1) || edge_edge(v0, ax, ay, u1, u2, i0, i1) ||
           edge_edge(v0, ax, ay, u2, u0, i0, i1);
}

// The point is inside when it is on the same side of all three edge lines, whichever way round the
// corners run. A point exactly on an edge line gives a zero product and counts as outside.
bool point_in_tri(float const* v0, float const* u0, float const* u1, float const* u2, int i0, int i1)
{
    auto side = [&](float const* p, float const* q) {
        float const a = q[i1] - p[i1];
        float const b = -(q[i0] - p[i0]);
        float const c = -a * p[i0] - b * p[i1];
        return a * v0[i0] + b * v0[i1] + c;
    };
    float const d0 = side(u0, u1), d1 = side(u1, u2), d2 = side(u2, u0);
    return d0 * d1 > 0.0f && d0 * d2 > 0.0f;
}

bool coplanar_tri_tri(float const* n, float const* v0, float const* v1, float const* v2, float const* u0,
                      float const* u1, float const* u2)
{
    // The axis in which the normal is largest is dropped, which keeps the projected triangles as
    // large as possible. A normal of (0, 0, 5) leaves axes 0 and 1.
    float const a0 = std::fabs(n[0]), a1 = std::fabs(n[1]), a2 = std::fabs(n[2]);
    int i0, i1;
    if (a0 > a1) {
        if (a0 > a2) {
            i0 = 1;
            i1 = 2;
        } else {
            i0 = 0;
            i1 = 1;
        }
    } else if (a2 > a1) {
        i0 = 0;
        i1 = 1;
    } else {
        i0 = 0;
        i1 = 2;
    }
    if (edge_against_tri(v0, v1, u0, u1, u2, i0, i1) || edge_against_tri(v1, v2, u0, u1, u2, i0, i1) ||
        edge_against_tri(v2, v0, u0, u1, u2, i0, i1))
        return true;
    // With no edges crossing, one triangle can still lie wholly within the other, so testing one
    // corner of each is enough.
    return point_in_tri(v0, u0, u1, u2, i0, i1) || point_in_tri(u0, v0, v1, v2, i0, i1);
}

// The interval where a triangle meets the other's plane along the projection axis; false when
// every distance is 0 (the triangles are coplanar).
bool compute_interval(float vv0, float vv1, float vv2, float d0, float d1, float d2, float d0d1, float d0d2,
                      float& i0, float& i1)
{
    // `a` is the corner alone on its side of the plane, and the interval ends are where its two
    // edges cross that plane. With positions 0, 4, 8 and distances -1, 1, 1 the ends are 2 and 4.
    // The cases below pick `a` with a distance that is not 0 and differs from the other two, so
    // neither division is by zero.
    auto isect = [&](float a, float b, float c, float da, float db, float dc) {
        i0 = a + (b - a) * da / (da - db);
        i1 = a + (c - a) * da / (da - dc);
    };
    // A positive product puts corners 0 and 1 on the same side, which leaves corner 2 as the one
    // to start from.
    if (d0d1 > 0.0f)
        isect(vv2, vv0, vv1, d2, d0, d1);
    else if (d0d2 > 0.0f)
        isect(vv1, vv0, vv2, d1, d0, d2);
    else if (d1 * d2 > 0.0f || d0 != 0.0f)
        isect(vv0, vv1, vv2, d0, d1, d2);
    else if (d1 != 0.0f)
        isect(vv1, vv0, vv2, d1, d0, d2);
    else if (d2 != 0.0f)
        isect(vv2, vv0, vv1, d2, d0, d1);
    else
        return false;
    return true;
}

float distance_square(float const* a, float const* b)
{
    float d[3];
    sub(a, b, d);
    return dot(d, d);
}

// Squared distance from p to the segment a-b.
float segment_distance_square(float const* p, float const* a, float const* b)
{
    float ab[3], ap[3];
    sub(b, a, ab);
    sub(p, a, ap);
    float const len = dot(ab, ab);
    // Ends that coincide give a length of 0, and the segment is then treated as the point `a`.
    float t = len > 0.0f ? dot(ap, ab) / len : 0.0f;
    // Clamping moves a foot point beyond either end back to that end.
    t = std::clamp(t, 0.0f, 1.0f);
    float const q[3] = {a[0] + ab[0] * t, a[1] + ab[1] * t, a[2] + ab[2] * t};
    return distance_square(p, q);
}

} // namespace

bool PexaMathTools::line_intersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                      float& xi, float& yi)
{
    // The same rule runs four times: on the first line, on the first with x and y exchanged so
    // that it catches a vertical line, and then both ways on the second line. Once all four give
    // `none`, neither line is axis-parallel, and both slopes below have non-zero divisors.
    Decision d = horizontal_rule(x1, y1, x2, y2, x3, y3, x4, y4, xi, yi);
    if (d == Decision::none)
        d = horizontal_rule(y1, x1, y2, x2, y3, x3, y4, x4, yi, xi);
    if (d == Decision::none)
        d = horizontal_rule(x3, y3, x4, y4, x1, y1, x2, y2, xi, yi);
    if (d == Decision::none)
        d = horizontal_rule(y3, x3, y4, x4, y1, x1, y2, x2, yi, xi);
    if (d != Decision::none)
        return d == Decision::yes;
    float const a = (y2 - y1) / (x2 - x1);
    float const b = (y4 - y3) / (x4 - x3);
    // Parallel sloped lines have no single crossing.
    if (a == b)
        return false;
    // This solves the two line equations for x. For (0, 0)-(4, 4) and (0, 4)-(4, 0) the slopes are
    // 1 and -1, giving xi = 4 / 2 = 2 and yi = 2.
    xi = ((y3 - y1) + x1 * a - x3 * b) / (a - b);
    yi = (xi - x1) * a + y1;
    return true;
}

bool PexaMathTools::segment_intersection(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                                         float& xi, float& yi)
{
    if (!line_intersection(x1, y1, x2, y2, x3, y3, x4, y4, xi, yi))
        return false;
    // When this is false, `xi` and `yi` still hold the crossing of the endless lines.
    return point_on_segment(x1, y1, x2, y2, xi, yi) && point_on_segment(x3, y3, x4, y4, xi, yi);
}

bool PexaMathTools::segment_intersection_for(float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                                             float y4, float px, float py)
{
    // The point must already be known to lie on both lines, since only ranges are compared: (3, 1)
    // would pass for the segment (0, 0)-(4, 4).
    return point_on_segment(x1, y1, x2, y2, px, py) && point_on_segment(x3, y3, x4, y4, px, py);
}

bool PexaMathTools::is_point_in_polygon(Pexa3DPoint* corners, long n, Pexa3DPoint* p, float& z)
{
    long ea = 0, eb = 0;
    if (!corners || !p || !find_edges(corners, n, p->y, true, ea, eb))
        return false;
    EdgePoint<Pexa3DPoint> const A(corners, n, ea, p->y), B(corners, n, eb, p->y);
    float const xa = A.at(&Pexa3DPoint::x), xb = B.at(&Pexa3DPoint::x);
    float const px = p->x;
    if (xa == xb) {
        if (px != xa)
            return false;
        z = B.at(&Pexa3DPoint::z);
        return true;
    }
    if (px < std::min(xa, xb) || px > std::max(xa, xb))
        return false;
    float const za = A.at(&Pexa3DPoint::z), zb = B.at(&Pexa3DPoint::z);
    // Weights each depth by the distance to the opposite edge: with z = 10 at x = 2 and z = 30 at
    // x = 6, px = 3 gives (1 * 30 + 3 * 10) / 4 = 15.
    z = ((px - xa) * zb + (xb - px) * za) / (xb - xa);
    return true;
}

bool PexaMathTools::project_point_uv(PexaProjectPointUV* corners, long n, float px, float py, PexaMatrix_4x4& m1,
                                     PexaMatrix_4x4& m2, float& z, float& u, float& v, float& q, bool strict)
{
    if (!corners || n <= 0)
        return false;
    for (long i = 0; i < n; ++i) {
        // The corners are transformed in place, so the caller gets them back projected, and a
        // second call with the same array would transform them again.
        PexaProjectPointUV& c = corners[i];
        float h[4] = {c.x, c.y, c.z, c.w};
        m1.multiply(h);
        m2.multiply(h);
        c.x = h[0];
        c.y = h[1];
        c.z = h[2];
        c.w = h[3];
        if (c.w != 1.0f) {
            // After the division by w, the values u / w, v / w and 1 / w vary linearly across the
            // projected polygon, which u and v themselves do not. z is not divided here.
            c.q = 1.0f / c.w;
            c.x *= c.q;
            c.y *= c.q;
            c.u *= c.q;
            c.v *= c.q;
        } else {
            c.q = 1.0f;
        }
    }
    long ea = 0, eb = 0;
    if (!find_edges(corners, n, py, strict, ea, eb))
        return false;
    using P = PexaProjectPointUV;
    EdgePoint<P> const A(corners, n, ea, py), B(corners, n, eb, py);
    float const xa = A.at(&P::x), xb = B.at(&P::x);
    if (xa == xb) {
        if (px != xa)
            return false;
        z = B.at(&P::z);
        return true;
    }
    // Without `strict` the point may lie outside the two edges, and the values below are then
    // extrapolated.
    if (strict && (px < std::min(xa, xb) || px > std::max(xa, xb)))
        return false;
    auto across = [&](float P::*k) { return (B.at(k) * (px - xa) + A.at(k) * (xb - px)) / (xb - xa); };
    float const qq = across(&P::q), zz = across(&P::z), uu = across(&P::u), vv = across(&P::v);
    q = qq;
    z = zz * qq;
    // Dividing by the interpolated 1 / w recovers the true coordinate. Midway between u = 0 with w
    // = 1 and u = 4 with w = 4, uu = 0.5 and qq = 0.625 give u = 0.8, where plain averaging would
    // give 2.
    u = uu / qq;
    v = vv / qq;
    return true;
}

bool PexaMathTools::tri_tri_intersect(float const* v0, float const* v1, float const* v2, float const* u0,
                                      float const* u1, float const* u2)
{
    float e1[3], e2[3], n1[3], n2[3];
    sub(v1, v0, e1);
    sub(v2, v0, e2);
    cross(e1, e2, n1);
    float const d1 = -dot(n1, v0);
    // Distances close to 0 are set to exactly 0, so a corner that is almost on the plane counts as
    // on it rather than taking a side by rounding.
    auto near_zero = [](float d) { return std::fabs(d) < kTriEpsilon ? 0.0f : d; };
    float const du0 = near_zero(dot(n1, u0) + d1), du1 = near_zero(dot(n1, u1) + d1), du2 = near_zero(dot(n1, u2) + d1);
    float const du0du1 = du0 * du1, du0du2 = du0 * du2;
    // Both products positive means that all three corners lie strictly on one side of the other
    // triangle's plane, so the triangles cannot meet.
    if (du0du1 > 0.0f && du0du2 > 0.0f)
        return false;

    sub(u1, u0, e1);
    sub(u2, u0, e2);
    cross(e1, e2, n2);
    float const d2 = -dot(n2, u0);
    float const dv0 = near_zero(dot(n2, v0) + d2), dv1 = near_zero(dot(n2, v1) + d2), dv2 = near_zero(dot(n2, v2) + d2);
    float const dv0dv1 = dv0 * dv1, dv0dv2 = dv0 * dv2;
    if (dv0dv1 > 0.0f && dv0dv2 > 0.0f)
        return false;

    float dir[3];
    cross(n1, n2, dir);
    int index = 0;
    // The two planes meet in a line along `dir`. Its largest component names the coordinate that
    // changes fastest along the line, so comparing that coordinate alone orders points on it
    // without a full projection.
    float best = std::fabs(dir[0]);
    if (std::fabs(dir[1]) > best) {
        best = std::fabs(dir[1]);
        index = 1;
    }
    if (std::fabs(dir[2]) > best)
        index = 2;

    float is1[2], is2[2];
    if (!compute_interval(v0[index], v1[index], v2[index], dv0, dv1, dv2, dv0dv1, dv0dv2, is1[0], is1[1]))
        return coplanar_tri_tri(n1, v0, v1, v2, u0, u1, u2);
    if (!compute_interval(u0[index], u1[index], u2[index], du0, du1, du2, du0du1, du0du2, is2[0], is2[1]))
        return coplanar_tri_tri(n1, v0, v1, v2, u0, u1, u2);
    // The ends come out in the order of the triangle's edges, not by size, and the overlap test
    // needs the smaller one first.
    if (is1[0] > is1[1])
        std::swap(is1[0], is1[1]);
    if (is2[0] > is2[1])
        std::swap(is2[0], is2[1]);
    // Intervals that share only an end overlap, so triangles that just touch count as meeting.
    return !(is1[1] < is2[0] || is2[1] < is1[0]);
}

bool PexaMathTools::tri_tri_quick_reject(float const* a0, float const* a1, float const* a2, float const* b0,
                                         float const* b1, float const* b2)
{
    for (int k = 0; k < 3; ++k) {
        float const amin = std::min({a0[k], a1[k], a2[k]}), amax = std::max({a0[k], a1[k], a2[k]});
        float const bmin = std::min({b0[k], b1[k], b2[k]}), bmax = std::max({b0[k], b1[k], b2[k]});
        // A gap between the bounding boxes on one axis is proof that the triangles are apart. A
        // false result proves nothing and calls for the full test.
        if (amin > bmax || bmin > amax)
            return true;
    }
    return false;
}

bool PexaMathTools::tri_ray_intersect(float const* orig, float const* dir, float const* p0, float const* p1,
                                      float const* p2, float* t, float* u, float* v)
{
    float e1[3], e2[3], p[3], s[3], qv[3];
    sub(p1, p0, e1);
    sub(p2, p0, e2);
    cross(dir, e2, p);
    float const det = dot(e1, p);
    // The ray runs nearly parallel to the triangle's plane, or the triangle has almost no area.
    // Both signs of `det` pass otherwise, so the triangle is hit from either side.
    if (det > -kTriEpsilon && det < kTriEpsilon)
        return false;
    // `u` and `v` are the weights of p1 and p2 at the hit point, and p0 has the rest, 1 - u - v.
    // They are written before they are tested, so after a false result the outputs may be partly
    // set.
    sub(orig, p0, s);
    *u = dot(s, p) / det;
    if (*u < 0.0f || *u > 1.0f)
        return false;
    cross(s, e1, qv);
    *v = dot(dir, qv) / det;
    if (*v < 0.0f || *u + *v > 1.0f)
        return false;
    *t = dot(e2, qv) / det;
    // `t` counts in lengths of `dir`, which need not be a unit vector; a negative value puts the
    // plane behind the origin of the ray.
    return *t >= 0.0f;
}

void PexaMathTools::find_plane(float const* normal, float const* point, float* plane)
{
    plane[0] = normal[0];
    plane[1] = normal[1];
    plane[2] = normal[2];
    // Makes dot(normal, x) + plane[3] zero for points x of the plane: normal (0, 1, 0) through (5,
    // 2, 7) gives plane[3] = -2.
    plane[3] = -dot(normal, point);
}

bool PexaMathTools::plane_line_intersect(float const* p0, float const* dir, float const* plane, float* out)
{
    float const d = dot(plane, dir);
    if (std::fabs(d) < 1.1920929e-7f)
        return false;
    // `k` may be negative, as this is a line and not a ray. For the plane (0, 1, 0, -2), p0 = (0,
    // 5, 0) and dir = (0, -1, 0), k = -(5 - 2) / -1 = 3, which reaches y = 2.
    float const k = -(dot(plane, p0) + plane[3]) / d;
    out[0] = p0[0] + k * dir[0];
    out[1] = p0[1] + k * dir[1];
    out[2] = p0[2] + k * dir[2];
    return true;
}

float PexaMathTools::tri_area_square(float const* a, float const* b, float const* c)
{
    float const la = std::sqrt(distance_square(a, b));
    float const lb = std::sqrt(distance_square(b, c));
    float const lc = std::sqrt(distance_square(c, a));
    float const s = (la + lb + lc) * 0.5f;
    // Heron's formula without its square root: sides 3, 4, 5 give s = 6 and 6 * 3 * 2 * 1 = 36,
    // the square of the area 6.
    return s * (s - la) * (s - lb) * (s - lc);
}

float PexaMathTools::tri_area(float const* a, float const* b, float const* c)
{
    // Rounding can make the squared area of a flat triangle slightly negative.
    return std::sqrt(std::max(tri_area_square(a, b, c), 0.0f));
}

bool PexaMathTools::sphere_ray_intersect(float const* orig, float const* dir, float const* centre, float r,
                                         short& count, float* t)
{
    float d[3];
    sub(orig, centre, d);
    float const a = dot(dir, dir);
    float const b = dot(dir, d);
    // The quadratic in t is used with half its middle coefficient, so the usual factors 4 and 2
    // drop out. From (-3, 0, 0) along (1, 0, 0) at a unit sphere around the origin, a = 1, b = -3
    // and disc = 9 - 8 = 1, giving t = 2 and t = 4.
    float const disc = b * b - (dot(d, d) - r * r) * a;
    count = 0;
    // A direction of zero length would make the divisions below divide by zero.
    if (a == 0.0f)
        return false;
    if (disc > 0.0f) {
        float const root = std::sqrt(disc);
        float const t1 = (-b - root) / a, t2 = (root - b) / a;
        // `a` is positive, so t1 is the nearer hit. If only t2 is not negative, the ray starts
        // inside the sphere and just leaves it. `t` needs room for two values.
        if (t1 >= 0.0f) {
            count = 2;
            t[0] = t1;
            t[1] = t2;
            return true;
        }
        if (t2 >= 0.0f) {
            count = 1;
            t[0] = t2;
            return true;
        }
    } else if (disc == 0.0f) {
        float const t0 = -b / a;
        if (t0 >= 0.0f) {
            count = 1;
            t[0] = t0;
            return true;
        }
    }
    return false;
}

bool PexaMathTools::tri_sphere_intersect(Pexa3DPoint const& pa, Pexa3DPoint const& pb, Pexa3DPoint const& pc,
                                         Pexa3DPoint const& centre, float r)
{
    float const A[3] = {pa.x, pa.y, pa.z}, B[3] = {pb.x, pb.y, pb.z}, C[3] = {pc.x, pc.y, pc.z};
    float const P[3] = {centre.x, centre.y, centre.z};
    float const r2 = r * r;
    // A corner within or on the sphere settles the question before the search for the nearest
    // point.
    if (distance_square(C, P) <= r2 || distance_square(B, P) <= r2 || distance_square(A, P) <= r2)
        return true;

    float e0[3], e1[3], d[3];
    sub(B, A, e0);
    sub(C, A, e1);
    sub(A, P, d);
    float const a00 = dot(e0, e0), a01 = dot(e0, e1), a11 = dot(e1, e1);
    float const b0 = dot(e0, d), b1 = dot(e1, d), c = dot(d, d);
    float const det = a00 * a11 - a01 * a01;
    // The negated comparison also sends a NaN determinant this way, where the final comparison
    // gives false.
    if (!(det > 0.0f)) {
        // Collinear corners: the triangle is its longest edges.
        float const best = std::min({segment_distance_square(P, A, B), segment_distance_square(P, B, C),
                                     segment_distance_square(P, C, A)});
        return best < r2;
    }
    // The squared distance from the centre to A + s * e0 + t * e1 is smallest at these s and t,
    // still multiplied by `det`. The division waits until the point is known to be inside the
    // triangle; outside it, the branches find the nearest point on the border.
    float s = a01 * b1 - a11 * b0;
    float t = a01 * b0 - a00 * b1;
    auto edge_t = [&](float& out_s, float& out_t, float bb, float aa) {
        // Minimum along one edge from A (out_s is the other parameter, set to 0).
        out_s = 0.0f;
        // `bb` is half the slope of the squared distance at A. If it is not negative, A is the
        // nearest point; if the minimum lies past the far end, that end is.
        out_t = bb >= 0.0f ? 0.0f : (-bb >= aa ? 1.0f : -bb / aa);
    };
    if (s + t <= det) {
        if (s < 0.0f) {
            if (t < 0.0f) {
                if (b0 < 0.0f) {
                    t = 0.0f;
                    s = -b0 >= a00 ? 1.0f : -b0 / a00;
                } else {
                    edge_t(s, t, b1, a11);
                }
            } else {
                edge_t(s, t, b1, a11);
            }
        } else if (t < 0.0f) {
            // The arguments are exchanged here: t is set to 0 and s is searched along the edge
            // A-B.
            edge_t(t, s, b0, a00);
        } else {
            s /= det;
            t /= det;
        }
    } else {
        // The squared length of the edge B-C, on which s + t = 1; `numer / denom` is the position
        // along it, 0 at C and 1 at B.
        float const denom = a00 - 2.0f * a01 + a11;
        if (s < 0.0f) {
            // The comparison chooses between two borders: the edge B-C when `tmp1` is larger, else
            // the edge A-C.
            float const tmp0 = a01 + b0, tmp1 = a11 + b1;
            if (tmp1 > tmp0) {
                float const numer = tmp1 - tmp0;
                s = numer >= denom ? 1.0f : numer / denom;
                t = 1.0f - s;
            } else {
                s = 0.0f;
                t = tmp1 <= 0.0f ? 1.0f : (b1 >= 0.0f ? 0.0f : -b1 / a11);
            }
        } else if (t < 0.0f) {
            float const tmp0 = a01 + b1, tmp1 = a00 + b0;
            if (tmp1 > tmp0) {
                float const numer = tmp1 - tmp0;
                t = numer >= denom ? 1.0f : numer / denom;
                s = 1.0f - t;
            } else {
                t = 0.0f;
                s = tmp1 <= 0.0f ? 1.0f : (b0 >= 0.0f ? 0.0f : -b0 / a00);
            }
        } else {
            float const numer = a11 + b1 - a01 - b0;
            if (numer <= 0.0f) {
                s = 0.0f;
                t = 1.0f;
            } else {
                s = numer >= denom ? 1.0f : numer / denom;
                t = 1.0f - s;
            }
        }
    }
    // The squared distance written out in s and t. For A = (0, 0, 0), B = (4, 0, 0), C = (0, 4, 0)
    // and centre (1, 1, 2), s = t = 0.25 gives -1 - 1 + 6 = 4, the square of the height 2.
    float const dist = s * (a00 * s + a01 * t + 2.0f * b0) + t * (a01 * s + a11 * t + 2.0f * b1) + c;
    return dist < r2;
}
