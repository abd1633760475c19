// Editing and generating operations of Pexa3DShape.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "Pexa3DShape.h"

namespace
{
float distance(Pexa3DPoint const& a, Pexa3DPoint const& b)
{
    return Pexa3DVector(a.x - b.x, a.y - b.y, a.z - b.z).quick_magnitude();
}

// One use of a point by a vertex of a polygon.
struct Use
{
    // Index into polygons; vertex below is a position inside that polygon's vertex list, not a
    // point index. Both stay valid while only the point and normal numbers are rewritten.
    size_t polygon;
    size_t vertex;
};
} // namespace

// ---------------------------------------------------------------- bounds and placement

void Pexa3DShape::find_cube(float& min_x, float& min_y, float& min_z, float& max_x, float& max_y, float& max_z)
{
    // find_center_offset calls this with its own guard held, so the lock has to allow being taken
    // again by the same thread.
    PexaMasterLock guard(*this, 1);
    min_x = min_y = min_z = max_x = max_y = max_z = 0.0f;
    if (points.empty())
        return;
    // Starting from a real point and not from zero keeps the origin out of the box: points at x 5
    // and 9 give 5 to 9, not 0 to 9.
    min_x = max_x = points[0].x;
    min_y = max_y = points[0].y;
    min_z = max_z = points[0].z;
    for (auto const& p : points)
    {
        min_x = std::min(min_x, p.x);
        min_y = std::min(min_y, p.y);
        min_z = std::min(min_z, p.z);
        max_x = std::max(max_x, p.x);
        max_y = std::max(max_y, p.y);
        max_z = std::max(max_z, p.z);
    }
}

// Measures every point of the mesh, even those no polygon uses. The overload below looks only at
// points reached through polygons, so the two can differ until delete_unused_vertices has run.
void Pexa3DShape::find_center_offset(float& x, float& y, float& z)
{
    PexaMasterLock guard(*this, 1);
    float x0, y0, z0, x1, y1, z1;
    find_cube(x0, y0, z0, x1, y1, z1);
    // The middle of the range: 2 to 6 gives (6 - 2) * 0.5 + 2 = 4.
    x = (x1 - x0) * 0.5f + x0;
    y = (y1 - y0) * 0.5f + y0;
    z = (z1 - z0) * 0.5f + z0;
}

void Pexa3DShape::find_center_offset(Pexa3DPoint& centre, bool selected_only)
{
    PexaMasterLock guard(*this, 1);
    // Tells the first vertex, which starts the box, from later ones, which widen it. If no polygon
    // qualifies, the box stays zero and the centre is the origin.
    bool found = false;
    float x0 = 0, y0 = 0, z0 = 0, x1 = 0, y1 = 0, z1 = 0;
    for (auto const& poly : polygons)
    {
        if (!acted_on(poly, selected_only))
            continue;
        for (auto const& v : poly.vertices)
        {
            Pexa3DPoint const& p = points[v.point];
            if (!found)
            {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                z0 = z1 = p.z;
                found = true;
                continue;
            }
            x0 = std::min(x0, p.x);
            y0 = std::min(y0, p.y);
            z0 = std::min(z0, p.z);
            x1 = std::max(x1, p.x);
            y1 = std::max(y1, p.y);
            z1 = std::max(z1, p.z);
        }
    }
    centre.x = (x1 - x0) * 0.5f + x0;
    centre.y = (y1 - y0) * 0.5f + y0;
    centre.z = (z1 - z0) * 0.5f + z0;
}

// The centre is the middle of the bounding box and the radius reaches the farthest vertex, so the
// sphere encloses the polygons but need not be the smallest one that does. With nothing to act on,
// it is a zero sphere at the origin.
void Pexa3DShape::find_sphere(PexaSphere& sphere, bool selected_only)
{
    PexaMasterLock guard(*this, 1);
    // The centre has to be known before the loop, which measures distances from it.
    find_center_offset(sphere.centre, selected_only);
    sphere.radius = 0.0f;
    for (auto const& poly : polygons)
    {
        if (!acted_on(poly, selected_only))
            continue;
        for (auto const& v : poly.vertices)
            sphere.radius = std::max(sphere.radius, distance(points[v.point], sphere.centre));
    }
}

void Pexa3DShape::compute_global_bsphere()
{
    PexaMasterLock guard(*this, 1);
    global_sphere.centre.x = global_sphere.centre.y = global_sphere.centre.z = 0.0f;
    if (spheres.empty())
        return;
    float sx = 0, sy = 0, sz = 0;
    for (auto const& s : spheres)
    {
        sx += s.centre.x;
        sy += s.centre.y;
        sz += s.centre.z;
    }
    // The centre is the plain average of the sphere centres, whatever their radii. The early
    // return for an empty list keeps this count from being zero.
    float n = float(spheres.size());
    global_sphere.centre.x = sx / n;
    global_sphere.centre.y = sy / n;
    global_sphere.centre.z = sz / n;
    global_sphere.radius = 0.0f;
    // Adding each sphere's own radius makes the result cover whole spheres and not just their
    // centres. Centres at x 0 and 4 with radii 1 and 3 average to 2, and the radius is max(2 + 1,
    // 2 + 3) = 5.
    for (auto const& s : spheres)
        global_sphere.radius = std::max(global_sphere.radius, distance(s.centre, global_sphere.centre) + s.radius);
}

// Moves the middle of the bounding box to the origin; translate carries the stored spheres along.
void Pexa3DShape::center()
{
    float x, y, z;
    find_center_offset(x, y, z);
    translate(-x, -y, -z);
}

namespace
{
// Names the side of the bounding box that ends up on the zero plane of its axis: Top, Right and
// Far take the largest y, x and z, while Bottom, Left and Near take the smallest.
enum class Anchor
{
    Top,
    Bottom,
    Left,
    Right,
    Near,
    Far
};

// Takes no lock itself, so callers hold one across the measuring and the move. Only one axis
// changes; the other two keep their place.
void anchor(Pexa3DShape& shape, Anchor a)
{
    float cx, cy, cz, x0, y0, z0, x1, y1, z1;
    shape.find_center_offset(cx, cy, cz);
    shape.find_cube(x0, y0, z0, x1, y1, z1);
    switch (a)
    {
    // Half the height plus the centre is the largest y, so this moves by its negative. For y from
    // 2 to 6 the centre is 4 and the move is -2 - 4 = -6, which gives -4 to 0. Bottom moves by 2 -
    // 4 = -2, which gives 0 to 4.
    case Anchor::Top: shape.translate(0, -(y1 - y0) * 0.5f - cy, 0); break;
    case Anchor::Bottom: shape.translate(0, (y1 - y0) * 0.5f - cy, 0); break;
    case Anchor::Left: shape.translate((x1 - x0) * 0.5f - cx, 0, 0); break;
    case Anchor::Right: shape.translate(-(x1 - x0) * 0.5f - cx, 0, 0); break;
    case Anchor::Near: shape.translate(0, 0, (z1 - z0) * 0.5f - cz); break;
    case Anchor::Far: shape.translate(0, 0, -(z1 - z0) * 0.5f - cz); break;
    }
}
} // namespace

void Pexa3DShape::translate_top()
{
    // Held over the whole operation so that the mesh cannot change between measuring the box and
    // moving it; the other five sides do the same.
    PexaMasterLock guard(*this, 3);
    anchor(*this, Anchor::Top);
}

void Pexa3DShape::translate_bottom()
{
    PexaMasterLock guard(*this, 3);
    anchor(*this, Anchor::Bottom);
}

void Pexa3DShape::translate_left()
{
    PexaMasterLock guard(*this, 3);
    anchor(*this, Anchor::Left);
}

void Pexa3DShape::translate_right()
{
    PexaMasterLock guard(*this, 3);
    anchor(*this, Anchor::Right);
}

void Pexa3DShape::translate_near()
{
    PexaMasterLock guard(*this, 3);
    anchor(*this, Anchor::Near);
}

void Pexa3DShape::translate_far()
{
    PexaMasterLock guard(*this, 3);
    anchor(*this, Anchor::Far);
}

// ---------------------------------------------------------------- transforms

void Pexa3DShape::translate(float dx, float dy, float dz)
{
    PexaMasterLock guard(*this, 2);
    auto move = [=](Pexa3DPoint& p) {
        p.x += dx;
        p.y += dy;
        p.z += dz;
    };
    for (auto& p : points)
        move(p);
    for (auto& s : spheres)
        move(s.centre);
    // Both spheres are stored and not worked out on demand, so they must move with the points or
    // culling would use the old place. Normals are directions and radii are lengths, so neither
    // changes.
    move(bounding_sphere.centre);
    move(global_sphere.centre);
}

void Pexa3DShape::scale(float sx, float sy, float sz)
{
    PexaMasterLock guard(*this, 2);
    // A sphere stays a sphere under uneven scaling, so its radius takes the largest factor to go
    // on enclosing the mesh. Factors 1, 2 and 3 give k = 3.
    float k = std::max(sx, std::max(sy, sz));
    auto mul = [=](Pexa3DPoint& p) {
        p.x *= sx;
        p.y *= sy;
        p.z *= sz;
    };
    for (auto& p : points)
        mul(p);
    for (auto& s : spheres)
    {
        mul(s.centre);
        s.radius *= k;
    }
    mul(bounding_sphere.centre);
    bounding_sphere.radius *= k;
    mul(global_sphere.centre);
    global_sphere.radius *= k;
}

namespace
{
// Turns everything that has a position or a direction, about the origin. Radii stay as they are,
// and because both the shared normals and the polygon normals are turned, neither has to be
// computed again. Takes no lock, so the caller must hold one.
template <bool Inverse>
void turn(Pexa3DShape& shape, float ax, float ay, float az)
{
    auto point = [=](Pexa3DPoint& p) {
        if (Inverse)
            p.inv_rotate(ax, ay, az);
        else
            p.rotate(ax, ay, az);
    };
    auto vector = [=](Pexa3DVector& v) {
        if (Inverse)
            v.inv_rotate(ax, ay, az);
        else
            v.rotate(ax, ay, az);
    };
    for (auto& p : shape.points)
        point(p);
    for (auto& s : shape.spheres)
        point(s.centre);
    point(shape.bounding_sphere.centre);
    point(shape.global_sphere.centre);
    for (auto& n : shape.normals)
        vector(n);
    for (auto& poly : shape.polygons)
        vector(poly.normal);
}
} // namespace

void Pexa3DShape::rotate(short ax, short ay, short az)
{
    PexaMasterLock guard(*this, 2);
    turn<false>(*this, float(ax), float(ay), float(az));
}

void Pexa3DShape::inv_rotate(short ax, short ay, short az)
{
    PexaMasterLock guard(*this, 2);
    turn<true>(*this, float(ax), float(ay), float(az));
}

// ---------------------------------------------------------------- per-polygon attributes

void Pexa3DShape::select_all()
{
    PexaMasterLock guard(*this, 2);
    for (auto& poly : polygons)
        poly.polygon_flags |= pxpolyf_Selected;
}

void Pexa3DShape::deselect_all()
{
    PexaMasterLock guard(*this, 2);
    // The complement is computed as an int, so it is cut back to the width of the flags; all the
    // other flag bits survive.
    for (auto& poly : polygons)
        poly.polygon_flags &= uint16_t(~pxpolyf_Selected);
}

void Pexa3DShape::set_material(Pexa3DMaterial* m)
{
    PexaMasterLock guard(*this, 3);
    for (auto& poly : polygons)
        poly.set_material(m);
}

void Pexa3DShape::set_two_sided(bool two_sided)
{
    PexaMasterLock guard(*this, 3);
    for (auto& poly : polygons)
    {
        if (two_sided)
            poly.polygon_flags |= pxpolyf_TwoSided;
        else
            poly.polygon_flags &= uint16_t(~pxpolyf_TwoSided);
    }
}

// ---------------------------------------------------------------- normals

// A polygon of fewer than three vertices, or whose first three points give a zero cross
// product, has no face direction: its normal becomes the zero vector, never NaN.
void Pexa3DShape::compute_polygon_normals(bool selected_only)
{
    PexaMasterLock guard(*this, 2);
    for (auto& poly : polygons)
    {
        if (!acted_on(poly, selected_only))
            continue;
        // Set before the tests below, so that each early continue leaves the zero vector and not a
        // stale normal.
        poly.normal = Pexa3DVector(0.0f, 0.0f, 0.0f);
        if (poly.vertices.size() < 3)
            continue;
        Pexa3DPoint const& p0 = points[poly.vertices[0].point];
        Pexa3DPoint const& p1 = points[poly.vertices[1].point];
        Pexa3DPoint const& p2 = points[poly.vertices[2].point];
        // The normal is (p2 - p0) x (p1 - p0), so vertex order decides which way the polygon
        // faces. For (0,0,0), (1,0,0), (0,1,0) it is (0,0,-1); the reverse order gives (0,0,1).
        // Vertices after the third play no part.
        float ax = p2.x - p0.x, ay = p2.y - p0.y, az = p2.z - p0.z;
        float bx = p1.x - p0.x, by = p1.y - p0.y, bz = p1.z - p0.z;
        Pexa3DVector n(ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx);
        float len = n.quick_magnitude();
        // Written as a negated comparison so that a NaN length is caught too; isfinite catches an
        // overflow to infinity.
        if (!(len > 0.0f) || !std::isfinite(len))
            continue;
        n.normalize();
        poly.normal = n;
    }
}

// Gives each point one normal, the average of the normals of the polygons acted on that use it. It
// reads the stored polygon normals, so compute_polygon_normals must have run since the last change
// of shape. In the full form normal i belongs to point i afterwards.
void Pexa3DShape::compute_normals(bool selected_only)
{
    PexaMasterLock guard(*this, 3);
    std::vector<Pexa3DVector> old;
    // The assignment below wipes the list, yet unselected polygons still refer to the old entries,
    // so a copy is kept for them.
    if (selected_only)
        old = normals;
    // Points that no treated polygon uses keep this default direction.
    normals.assign(points.size(), Pexa3DVector(0.0f, 0.0f, 1.0f, 0.0f));
    std::vector<uint32_t> count(points.size(), 0);
    for (auto& poly : polygons)
    {
        if (!acted_on(poly, selected_only))
            continue;
        for (auto& v : poly.vertices)
        {
            uint32_t p = v.point;
            v.normal = p;
            Pexa3DVector& n = normals[p];
            // The first use clears the default, which would otherwise be added into the sum.
            if (count[p] == 0)
                n.x = n.y = n.z = 0.0f;
            n.x += poly.normal.x;
            n.y += poly.normal.y;
            n.z += poly.normal.z;
            count[p]++;
        }
    }
    for (size_t i = 0; i < normals.size(); i++)
        if (count[i] > 0)
        {
            // Averages the sum: (1,0,0) and (0,1,0) give (0.5, 0.5, 0).
            float k = 1.0f / float(count[i]);
            normals[i].x *= k;
            normals[i].y *= k;
            normals[i].z *= k;
        }
    if (!selected_only)
        return;
    const uint32_t unmapped = std::numeric_limits<uint32_t>::max();
    // Maps an old normal index to its new place, so that unselected vertices which shared an entry
    // still share it afterwards.
    std::vector<uint32_t> remap(old.size(), unmapped);
    for (auto& poly : polygons)
    {
        if (poly.polygon_flags & pxpolyf_Selected)
            continue;
        for (auto& v : poly.vertices)
        {
            uint32_t n = v.normal;
            if (n >= old.size())
                continue;
            // An old normal returns to its own slot if no selected vertex took that slot, and
            // otherwise goes to the end. With 4 points, old normal 2 stays at 2 when point 2 has
            // no selected use; if it has one, the old normal becomes entry 4 and later vertices
            // find it through remap.
            if (remap[n] != unmapped)
                v.normal = remap[n];
            else if (n < points.size() && count[n] == 0)
            {
                normals[n] = old[n];
                remap[n] = n;
            }
            else
            {
                normals.push_back(old[n]);
                remap[n] = uint32_t(normals.size() - 1);
                v.normal = remap[n];
            }
        }
    }
    // Drops the defaults left for points without a use. This can renumber the list, so in the
    // selected form normal i need no longer belong to point i.
    delete_unused_normals();
}

// Smooths across gentle edges and keeps sharp ones. The plain form first gives every point a
// shared normal; then the uses of each point are compared in pairs, and those too far from an
// earlier use get a normal of their own.
void Pexa3DShape::compute_normals(float threshold, bool selected_only)
{
    PexaMasterLock guard(*this, 3);
    compute_normals(selected_only);
    struct Item
    {
        size_t polygon;
        size_t vertex;
        Pexa3DVector n;
        // Starts as the use's own polygon normal, which is why count starts at 1. It gathers only
        // from uses later in the list.
        Pexa3DVector sum;
        uint32_t count = 1;
        bool marked = false;
    };
    std::vector<std::vector<Item>> uses(points.size());
    for (size_t pi = 0; pi < polygons.size(); pi++)
    {
        Pexa3DPolygon const& poly = polygons[pi];
        if (!acted_on(poly, selected_only))
            continue;
        for (size_t vi = 0; vi < poly.vertices.size(); vi++)
            uses[poly.vertices[vi].point].push_back(Item{pi, vi, poly.normal, poly.normal});
    }
    for (size_t p = 0; p < uses.size(); p++)
    {
        auto& list = uses[p];
        if (list.empty())
            continue;
        for (size_t i = 0; i + 1 < list.size(); i++)
            for (size_t j = i + 1; j < list.size(); j++)
            {
                float d = list[i].n.x * list[j].n.x + list[i].n.y * list[j].n.y + list[i].n.z * list[j].n.z;
                // For unit normals d is the cosine of the angle between them, so a threshold of
                // 0.3 joins polygons with d above 0.7, about 45 degrees. The second test keeps
                // polygons more than a right angle apart from joining even if the threshold is
                // above 1.
                if (1.0 - double(d) < double(threshold) && d >= 0.0f)
                {
                    list[i].sum.x += list[j].n.x;
                    list[i].sum.y += list[j].n.y;
                    list[i].sum.z += list[j].n.z;
                    list[i].count++;
                }
                else
                    list[j].marked = true;
            }
        // The entry the point's vertices share (its index moves when the selected form has
        // compacted the normals).
        Pexa3DVector n = list[0].sum;
        float k = 1.0f / float(list[0].count);
        n.x *= k;
        n.y *= k;
        n.z *= k;
        // The first use is never marked, so its average replaces the shared entry that the
        // unmarked uses go on reading.
        normals[polygons[list[0].polygon].vertices[list[0].vertex].normal] = n;
    }
    for (size_t p = 0; p < uses.size(); p++)
        for (auto const& item : uses[p])
        {
            if (!item.marked)
                continue;
            Pexa3DVector n = item.sum;
            float k = 1.0f / float(item.count);
            n.x *= k;
            n.y *= k;
            n.z *= k;
            // Each marked use gets its own entry, even if another holds the same value;
            // merge_normals can fold exact duplicates later.
            normals.push_back(n);
            for (auto& v : polygons[item.polygon].vertices)
                if (v.point == p)
                {
                    v.normal = uint32_t(normals.size() - 1);
                    break;
                }
        }
}

// ---------------------------------------------------------------- compaction

void Pexa3DShape::delete_unused_vertices()
{
    PexaMasterLock guard(*this, 3);
    // Only vertices of polygons count as uses, so a mesh without polygons loses all its points.
    std::vector<char> used(points.size(), 0);
    for (auto const& poly : polygons)
        for (auto const& v : poly.vertices)
            if (v.point < used.size())
                used[v.point] = 1;
    std::vector<uint32_t> remap(points.size(), 0);
    std::vector<Pexa3DPoint> kept;
    // Kept points close up in their old order: if points 0, 2 and 3 are used, they become 0, 1 and
    // 2.
    for (size_t i = 0; i < points.size(); i++)
        if (used[i])
        {
            remap[i] = uint32_t(kept.size());
            kept.push_back(points[i]);
        }
    for (auto& poly : polygons)
        for (auto& v : poly.vertices)
            if (v.point < remap.size())
                v.point = remap[v.point];
    // Comes after the renumbering, so that points and indices change together under the lock.
    points.swap(kept);
}

void Pexa3DShape::delete_unused_normals()
{
    PexaMasterLock guard(*this, 3);
    std::vector<char> used(normals.size(), 0);
    for (auto const& poly : polygons)
        for (auto const& v : poly.vertices)
            if (v.normal < used.size())
                used[v.normal] = 1;
    // Renumbering all at once gives the same result as removing the unused entries one
    // by one in ascending order and lowering the indices above each.
    std::vector<uint32_t> remap(normals.size(), 0);
    std::vector<Pexa3DVector> kept;
    for (size_t i = 0; i < normals.size(); i++)
        if (used[i])
        {
            remap[i] = uint32_t(kept.size());
            kept.push_back(normals[i]);
        }
    for (auto& poly : polygons)
        for (auto& v : poly.vertices)
            if (v.normal < remap.size())
                v.normal = remap[v.normal];
    normals.swap(kept);
}

// ---------------------------------------------------------------- merging

void Pexa3DShape::merge_points(float tolerance, bool selected_only)
{
    PexaMasterLock guard(*this, 3);
    if (points.size() < 2)
        return;
    // Lists the vertices that refer to each point, so that a merge touches only those. It is
    // indexed by v.point unchecked, so every point index of a treated polygon must be in range.
    std::vector<std::vector<Use>> uses(points.size());
    for (size_t pi = 0; pi < polygons.size(); pi++)
    {
        if (!acted_on(polygons[pi], selected_only))
            continue;
        auto const& vs = polygons[pi].vertices;
        for (size_t vi = 0; vi < vs.size(); vi++)
            uses[vs[vi].point].push_back(Use{pi, vi});
    }
    for (size_t i = 0; i + 1 < points.size(); i++)
        for (size_t j = i + 1; j < points.size(); j++)
        {
            // The tolerance applies to each axis separately and includes equality, so 0 still
            // merges identical points. Nothing is averaged: the point with the lower index keeps
            // its position.
            if (std::fabs(points[i].x - points[j].x) <= tolerance && std::fabs(points[i].y - points[j].y) <= tolerance &&
                std::fabs(points[i].z - points[j].z) <= tolerance)
            {
                for (auto const& u : uses[j])
                {
                    Pexa3DPolygonVertex& v = polygons[u.polygon].vertices[u.vertex];
                    // A vertex already moved to a lower index is left alone, so the first match
                    // wins. With x at 0, 1 and 2 and tolerance 1, uses of point 1 move to 0, then
                    // uses of point 2 move to 1; points 0 and 1 remain.
                    if (v.point == j)
                        v.point = uint32_t(i);
                }
            }
        }
    // Merged points are only removed here, and only if no polygon uses them, so a point still held
    // by an unselected polygon stays.
    delete_unused_vertices();
}

void Pexa3DShape::merge_normals(bool selected_only)
{
    PexaMasterLock guard(*this, 3);
    if (normals.size() < 2)
        return;
    std::vector<std::vector<Use>> uses(normals.size());
    for (size_t pi = 0; pi < polygons.size(); pi++)
    {
        if (!acted_on(polygons[pi], selected_only))
            continue;
        auto const& vs = polygons[pi].vertices;
        // Indexed unchecked, so each treated vertex must hold a valid normal index before this is
        // called.
        for (size_t vi = 0; vi < vs.size(); vi++)
            uses[vs[vi].normal].push_back(Use{pi, vi});
    }
    for (size_t i = 0; i + 1 < normals.size(); i++)
        for (size_t j = i + 1; j < normals.size(); j++)
        {
            Pexa3DVector const& a = normals[i];
            Pexa3DVector const& b = normals[j];
            // Only exact equality counts, with no tolerance and with w included, so nearly equal
            // normals stay apart.
            if (a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w)
                for (auto const& u : uses[j])
                {
                    Pexa3DPolygonVertex& v = polygons[u.polygon].vertices[u.vertex];
                    if (v.normal == j)
                        v.normal = uint32_t(i);
                }
        }
    delete_unused_normals();
}

// Gives selected polygons their own copy of each point they share with unselected ones, so that
// moving the selection no longer drags its neighbours. Unselected polygons keep the old points.
void Pexa3DShape::unshare_selected_vertices()
{
    PexaMasterLock guard(*this, 3);
    std::set<uint32_t> unselected, selected;
    for (auto const& poly : polygons)
        for (auto const& v : poly.vertices)
            ((poly.polygon_flags & pxpolyf_Selected) ? selected : unselected).insert(v.point);
    std::vector<std::pair<uint32_t, uint32_t>> moved;
    uint32_t next = uint32_t(points.size());
    for (uint32_t p : selected)
        if (unselected.count(p))
            moved.emplace_back(p, next++);
    if (moved.empty())
        return;
    for (auto const& m : moved)
        points.push_back(points[m.first]);
    for (auto& poly : polygons)
    {
        if (!(poly.polygon_flags & pxpolyf_Selected))
            continue;
        for (auto& v : poly.vertices)
            for (auto const& m : moved)
                if (v.point == m.first)
                {
                    v.point = m.second;
                    break;
                }
    }
}

// ---------------------------------------------------------------- quads and flipping

void Pexa3DShape::triangles_to_quads(float tolerance, bool selected_only)
{
    PexaMasterLock guard(*this, 3);
    if (polygons.size() < 2)
        return;
    std::vector<size_t> queue;
    for (size_t i = 0; i + 1 < polygons.size(); i++)
    {
        Pexa3DPolygon& t1 = polygons[i];
        if (t1.vertices.size() != 3 || !acted_on(t1, selected_only))
            continue;
        for (size_t j = i + 1; j < polygons.size(); j++)
        {
            Pexa3DPolygon& t2 = polygons[j];
            if (t2.vertices.size() != 3 || !acted_on(t2, selected_only))
                continue;
            float d = t1.normal.x * t2.normal.x + t1.normal.y * t2.normal.y + t1.normal.z * t2.normal.z;
            // Only nearly coplanar triangles facing the same way are joined, judged by the stored
            // polygon normals, which must be up to date.
            if (!(std::fabs(1.0 - double(d)) <= double(tolerance) && d > 0.0f))
                continue;
            if (t1.num_point_shared(t2) != 2)
                continue;
            auto t1_has = [&t1](uint32_t p) {
                for (auto const& v : t1.vertices)
                    if (v.point == p)
                        return true;
                return false;
            };
            // Finds the corner of t2 that t1 lacks; it becomes the quad's fourth corner. Repeated
            // points can leave none, and then the pair is skipped.
            size_t k = 0;
            while (k < 3 && t1_has(t2.vertices[k].point))
                k++;
            if (k == 3)
                continue;
            // The new corner goes into t1 just before the point that follows it in t2, which keeps
            // the winding. For t1 (0, 1, 2) and t2 (2, 1, 3) the corner is 3 and the next point 2,
            // so the quad is (0, 1, 3, 2).
            uint32_t next_point = t2.vertices[(k + 1) % 3].point;
            size_t s = 0;
            while (s < 3 && t1.vertices[s].point != next_point)
                s++;
            if (s == 3)
                continue;
            t1.set_quad();
            // Runs from the back so that no corner is overwritten before it has been copied.
            for (size_t m = 3; m > s; m--)
            {
                Pexa3DPolygonVertex& to = t1.vertices[m];
                Pexa3DPolygonVertex const& from = t1.vertices[m - 1];
                to.point = from.point;
                to.normal = from.normal;
                to.color = from.color;
                to.u = from.u;
                to.v = from.v;
            }
            Pexa3DPolygonVertex const& src = t2.vertices[k];
            t1.vertices[s].point = src.point;
            t1.vertices[s].normal = src.normal;
            t1.vertices[s].color = src.color;
            t1.vertices[s].u = src.u;
            t1.vertices[s].v = src.v;
            // With four vertices t2 fails the triangle tests, so it cannot be joined twice.
            // Erasing it is left until the loops end, since that would shift the indices and
            // references in use here.
            t2.set_quad();
            queue.push_back(j);
            break;
        }
    }
    for (size_t q = 0; q < queue.size(); q++)
    {
        polygons.erase(polygons.begin() + long(queue[q]));
        // Erasing moves later polygons down by one, so larger queued indices follow. A queue of 3,
        // 5 erases 3 and then 4; a queue of 5, 3 needs no change.
        for (size_t r = q + 1; r < queue.size(); r++)
            if (queue[r] > queue[q])
                queue[r]--;
    }
}

void Pexa3DShape::flip_polygons(bool selected_only)
{
    PexaMasterLock guard(*this, 3);
    for (auto& poly : polygons)
    {
        if (!acted_on(poly, selected_only))
            continue;
        size_t n = poly.vertices.size();
        // Swaps from both ends inward, so the middle vertex of an odd count stays: (0, 1, 2)
        // becomes (2, 1, 0).
        for (size_t i = 0; i < n / 2; i++)
        {
            Pexa3DPolygonVertex& a = poly.vertices[i];
            Pexa3DPolygonVertex& b = poly.vertices[n - 1 - i];
            std::swap(a.point, b.point);
            std::swap(a.normal, b.normal);
            std::swap(a.color, b.color);
        }
    }
    // The stored normal depends on vertex order, so it has to be worked out again after the
    // reversal.
    compute_polygon_normals(selected_only);
}

// ---------------------------------------------------------------- texture coordinates

void Pexa3DShape::map_projection(float ax, float ay, float az, float ou, float ov, float du, float dv, float threshold,
                                 bool selected_only, bool inverse)
{
    PexaMasterLock guard(*this, 2);
    std::vector<size_t> chosen;
    for (size_t i = 0; i < polygons.size(); i++)
    {
        Pexa3DPolygon const& poly = polygons[i];
        if (!acted_on(poly, selected_only))
            continue;
        Pexa3DVector n = poly.normal;
        if (inverse)
            n.inv_rotate(-ax, -ay, -az);
        else
            n.rotate(ax, ay, az);
        double mz = -double(n.z);
        // After turning, a polygon is chosen if it faces towards negative z closely enough. A
        // threshold of 0.5 needs mz of at least 0.5, which for a unit normal means within 60
        // degrees.
        if (mz >= 1.0 - double(threshold) && mz > 0.0)
            chosen.push_back(i);
    }
    // Turns a point by the same rule as the normals above, so that the choice of polygons and
    // their mapping use one view.
    auto turned = [&](uint32_t index) {
        Pexa3DPoint p = points[index];
        if (inverse)
            p.inv_rotate(-ax, -ay, -az);
        else
            p.rotate(ax, ay, az);
        return p;
    };
    // One range is measured over all the chosen polygons, so together they fill the target
    // rectangle instead of each filling it alone.
    bool first = true;
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (size_t i : chosen)
        for (auto const& v : polygons[i].vertices)
        {
            Pexa3DPoint p = turned(v.point);
            if (first)
            {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                first = false;
                continue;
            }
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
    // A range without width or height would divide by zero below, so the old coordinates are kept.
    if (chosen.empty() || x0 == x1 || y0 == y1)
        return;
    float su = du / (x1 - x0);
    float sv = dv / (y1 - y0);
    for (size_t i : chosen)
        for (auto& v : polygons[i].vertices)
        {
            Pexa3DPoint p = turned(v.point);
            // u runs from ou at the smallest x to ou + du at the largest, while v runs against y.
            // For y from 0 to 2 with ov 0 and dv 1, y = 2 gives v = 0 and y = 0 gives v = 1.
            v.u = (p.x - x0) * su + ou;
            v.v = (y0 - p.y) * sv + (ov + dv);
        }
}

void Pexa3DShape::map_cubic(float ou, float ov, float du, float dv, bool selected_only)
{
    // Six views in radians: four quarter turns about y for the sides and two about x for the ends.
    static const float angles[6][3] = {{0, 0, 0},          {0, 1.5707965f, 0}, {0, 3.141593f, 0},
                                       {0, 4.7123895f, 0}, {1.5707965f, 0, 0}, {4.7123895f, 0, 0}};
    // Each view measures its own range, so each side gets the full rectangle. A slanted polygon
    // can pass in more than one view, and the last one then overwrites the others.
    for (auto const& a : angles)
        map_projection(a[0], a[1], a[2], ou, ov, du, dv, 0.5f, selected_only, true);
}

void Pexa3DShape::rotate_textures(short angle, float cu, float cv, bool selected_only)
{
    PexaMasterLock guard(*this, 2);
    float a = float(angle);
    float c = std::cos(a), s = std::sin(a);
    for (auto& poly : polygons)
    {
        if (!acted_on(poly, selected_only))
            continue;
        for (auto& v : poly.vertices)
        {
            // Both offsets are taken before either coordinate is written, because the new v still
            // needs the old u.
            float eu = v.u - cu, ev = v.v - cv;
            v.u = eu * c + ev * s + cu;
            v.v = ev * c - eu * s + cv;
        }
    }
}

// Scales the coordinates about the point (a, b): u by c and v by d.
void Pexa3DShape::scale_textures(float a, float b, float c, float d, bool selected_only)
{
    PexaMasterLock guard(*this, 2);
    for (auto& poly : polygons)
    {
        if (!acted_on(poly, selected_only))
            continue;
        for (auto& v : poly.vertices)
        {
            // The pivot itself does not move: with a = 0.5 and c = 2, u = 0.75 becomes 1.0 and u =
            // 0.5 stays.
            v.u = (v.u - a) * c + a;
            v.v = (v.v - b) * d + b;
        }
    }
}

void Pexa3DShape::offset_textures(float du, float dv, bool selected_only)
{
    PexaMasterLock guard(*this, 2);
    for (auto& poly : polygons)
    {
        if (!acted_on(poly, selected_only))
            continue;
        for (auto& v : poly.vertices)
        {
            // The result is not wrapped, so coordinates may leave the range 0 to 1.
            v.u += du;
            v.v += dv;
        }
    }
}

// ---------------------------------------------------------------- generators

void Pexa3DShape::make_cube(float size, bool inward)
{
    PexaMasterLock guard(*this, 2);
    purge();
    float h = size / 2.0f;
    // Corners 0 to 3 have positive x and 4 to 7 negative x; they are scaled by half the size, so
    // size 2 gives a cube from -1 to 1.
    static const float corners[8][3] = {{1, -1, -1}, {1, -1, 1}, {1, 1, 1},  {1, 1, -1},
                                        {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}};
    for (auto const& c : corners)
        points.emplace_back(c[0] * h, c[1] * h, c[2] * h, 1.0f);
    static const int outward_faces[6][4] = {{7, 4, 0, 3}, {6, 2, 1, 5}, {7, 3, 2, 6},
                                            {5, 1, 0, 4}, {0, 1, 2, 3}, {7, 6, 5, 4}};
    // The same six faces in the same order, each starting at the same corner but wound the other
    // way, so that the normals point into the cube.
    static const int inward_faces[6][4] = {{7, 3, 0, 4}, {6, 5, 1, 2}, {7, 6, 2, 3},
                                           {5, 4, 0, 1}, {0, 3, 2, 1}, {7, 4, 5, 6}};
    auto const& faces = inward ? inward_faces : outward_faces;
    for (auto const& f : faces)
    {
        Pexa3DPolygon poly;
        poly.set_quad();
        for (short i = 0; i < 4; i++)
            poly.set_point(i, unsigned(f[i]), true);
        polygons.push_back(poly);
    }
    prepare(113);
    // Neighbouring faces are at right angles, so their dot product is 0 and 1 - 0 is not below
    // 0.3. All edges stay hard, and each corner ends up with three normals.
    compute_normals(0.3f, false);
    map_cubic(0, 0, 1, 1, false);
}

void Pexa3DShape::make_sphere(float radius, short rings, short segments)
{
    PexaMasterLock guard(*this, 2);
    purge();
    // A radius that is zero, negative or NaN becomes 1. The counts below are raised to at least 1
    // ring and 3 segments, the least that encloses a volume.
    float r = radius > 0.0f ? radius : 1.0f;
    int n = std::max<int>(rings, 1);
    int m = std::max<int>(segments, 3);
    const double pi = double(3.141593f);
    const double two_pi = double(6.283186f);
    // Rings lie between the poles, so n rings cut the half circle into n + 1 steps; a single ring
    // sits on the equator.
    double dlat = pi / double(n + 1);
    double dlon = two_pi / double(m);
    const double inv_two_pi = 1.0 / two_pi;
    const double inv_pi = 1.0 / pi;

    Pexa3DPoint north(0, r, 0, 1), south(0, -r, 0, 1);
    uint32_t north_index = uint32_t(add_vertex(north));
    // ring[j - 1][k]: index of ring point (j, k), k = 0 .. m
    std::vector<std::vector<uint32_t>> ring(size_t(n), std::vector<uint32_t>(size_t(m) + 1));
    for (int j = 1; j <= n; j++)
    {
        Pexa3DPoint base(0, r, 0, 1);
        base.rotate(float(j * dlat), 0, 0);
        for (int k = 0; k <= m; k++)
        {
            Pexa3DPoint p = base;
            // The last point of a ring closes the circle. It uses angle 0 exactly, so that
            // rounding in k * dlon cannot open a gap at the seam.
            if (k != 0 && k != m)
                p.rotate(0, float(k * dlon), 0);
            else
                p.rotate(0, 0.0f, 0);
            ring[size_t(j - 1)][size_t(k)] = uint32_t(add_vertex(p));
        }
    }
    uint32_t south_index = uint32_t(add_vertex(south));

    // Comes to k / m, and uv_v to j / (n + 1). With 8 segments and 3 rings, k = 2 gives u = 0.25
    // and j = 1 gives v = 0.25; k = m gives 1 at the seam.
    auto uv_u = [&](int k) { return float(double(k) * dlon * inv_two_pi); };
    auto uv_v = [&](int j) { return float(double(j) * dlat * inv_pi); };
    struct Corner
    {
        uint32_t point;
        float u, v;
    };
    auto add = [this](std::initializer_list<Corner> corners) {
        Pexa3DPolygon poly;
        // Sized by the number of corners passed, so the same helper builds the triangles at the
        // poles and the quads between rings.
        poly.vertices.resize(corners.size());
        short i = 0;
        for (auto const& c : corners)
        {
            poly.set_point(i, c.point, true);
            poly.vertices[size_t(i)].u = c.u;
            poly.vertices[size_t(i)].v = c.v;
            i++;
        }
        polygons.push_back(poly);
    };
    // j counts from 1, as the poles are not in ring, and k may go up to m.
    auto at = [&](int j, int k) { return Corner{ring[size_t(j - 1)][size_t(k)], uv_u(k), uv_v(j)}; };
    for (int k = 0; k < m; k++)
        add({Corner{north_index, 0.0f, 0.0f}, at(1, k), at(1, k + 1)});
    // The ring points are taken in the opposite order to the north cap, so that the south cap also
    // faces the same side of the surface.
    for (int k = 0; k < m; k++)
        add({Corner{south_index, 0.0f, 1.0f}, at(n, k + 1), at(n, k)});
    // Does nothing for a single ring, where the two caps meet directly. With 3 rings and 8
    // segments it adds 16 quads to the 16 cap triangles.
    for (int j = 1; j < n; j++)
        for (int k = 0; k < m; k++)
            add({at(j, k), at(j + 1, k), at(j + 1, k + 1), at(j, k + 1)});
    prepare(115);
}
