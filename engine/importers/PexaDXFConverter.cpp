/*
 * Walks the text twice with the same word loop, so that the points exist before the face records
 * that name them by number. The first pass appends mesh vertices and 3D faces and keeps one record
 * per POLYLINE; the second meets the polylines in the same order and takes the records back one by
 * one to find each mesh's shape and first point. The member target is the shape being written and
 * can change during both passes, so convert keeps the handed-in shape aside and finishes it last.
 */
#include "PexaDXFConverter.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <string>

#include "Pexa3DShape.h"

namespace
{
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

// A face record's index: its absolute value (a negative index marks an invisible edge).
long face_index(std::string_view word)
{
    long const value = PexaDXFConverter::to_long(word);
    // LONG_MIN has no positive counterpart, so negating it would overflow. The 0 given instead
    // lies below the first valid index, and the range check in scan_3dvertexface drops the record.
    if (value == LONG_MIN)
        return 0;
    return value < 0 ? -value : value;
}

bool same_position(Pexa3DPoint const& a, Pexa3DPoint const& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

std::string_view without_plus(std::string_view word)
{
    // std::from_chars accepts a leading minus but no plus, so "+12" would otherwise count as a
    // word without a number.
    if (!word.empty() && word.front() == '+')
        word.remove_prefix(1);
    return word;
}
} // namespace

PexaDXFConverter::PexaDXFConverter(PexaStreamOperators* stream, Pexa3DShape* target)
    : Pexa3DShapeConverter(stream, target)
{
}

// ---------------------------------------------------------------- lines and values

void PexaDXFConverter::skip_line(char const*& cursor, char const* end)
{
    char const* c = cursor;
    while (c < end && *c != '\r' && *c != '\n')
        c++;
    if (c < end && *c == '\r')
    {
        c++;
        if (c < end && *c == '\n')
            c++;
    }
    else if (c < end)
        c++;
    cursor = c;
}

std::string_view PexaDXFConverter::get_line(char const*& cursor, char const* end)
{
    char const* c = cursor;
    while (c < end && is_blank(*c))
        c++;
    char const* const first = c;
    while (c < end && !is_blank(*c) && *c != '\r' && *c != '\n')
        c++;
    // Only the returned word is cut. The cursor goes on from the word's real end, so the cut
    // characters are not taken for another line.
    std::string_view const word(first, std::min(size_t(c - first), max_word));
    cursor = c;
    skip_line(cursor, end);
    return word;
}

long PexaDXFConverter::to_long(std::string_view word)
{
    word = without_plus(word);
    long value = 0;
    // A number too large for long also ends here and gives 0. Characters after the number are
    // ignored, so "12abc" gives 12.
    if (std::from_chars(word.data(), word.data() + word.size(), value).ec != std::errc())
        return 0;
    return value;
}

float PexaDXFConverter::to_float(std::string_view word)
{
    word = without_plus(word);
    float value = 0.0f;
    auto const result = std::from_chars(word.data(), word.data() + word.size(), value);
    if (result.ec == std::errc::result_out_of_range)
        return word.front() == '-' ? -HUGE_VALF : HUGE_VALF;
    if (result.ec != std::errc())
        return 0.0f;
    return value;
}

void PexaDXFConverter::skip_entity()
{
    Group group;
    while (next_group(group))
    {
    }
}

bool PexaDXFConverter::next_group(Group& group)
{
    if (cursor >= scan.end)
        return false;
    group.code = to_long(get_line(cursor, scan.end));
    // The value line of group 0 is left unread because it holds the next entity's name, which the
    // loop in scan_dxf takes as its next word. As to_long gives 0 for a line without a number,
    // such a line ends the entity too.
    if (group.code == 0)
        return false;
    group.value = get_line(cursor, scan.end);
    return true;
}

// ---------------------------------------------------------------- whole file

void PexaDXFConverter::convert()
{
    Pexa3DShape* const initial = target;
    take_use(initial);
    scan.scan_stream(*stream, "DXF import ended early", [this] { scan_dxf(); });
    // The index refers to points by their place in the shape, and finishing a shape drops unused
    // points, so it is given up before that.
    positions.clear();
    indexed_shape = nullptr;

    // The polylines' own shapes are finished at the end (also when the scan stopped early), the
    // handed-in target last.
    auto finish = [this](Pexa3DShape* shape) {
        target = shape;
        PexaTextScanner::run_reporting("DXF import: a shape could not be finished", [this] { finalize_shape(); });
    };
    // With one shape per polyline the first record holds the handed-in shape itself; it is left
    // out here so that it is not finished twice.
    for (Polyline const& polyline : polylines)
        if (polyline.shape && polyline.shape != initial)
            finish(polyline.shape);
    for (Polyline const& polyline : polylines)
        release_use(polyline.shape);
    polylines.clear();
    finish(initial);
    target = initial;
    release_use(initial);
}

void PexaDXFConverter::scan_dxf()
{
    Pexa3DShape* const initial = target;
    for (int pass = 1; pass <= 2; pass++)
    {
        // Both passes start from the same state. In the second, face records met before any
        // polyline therefore count from point 0 of the handed-in shape and may reach all of its
        // points.
        cursor = scan.start;
        target = initial;
        point_base = 0;
        current = nullptr;
        size_t next_polyline = 0;
        while (cursor < scan.end)
        {
            std::string_view const word = get_line(cursor, scan.end);
            if (word == "EOF")
                break;
            if (word == "3DFACE")
            {
                if (pass == 1)
                    scan_3dface();
                else
                    skip_entity();
            }
            else if (word == "VERTEX")
            {
                if (pass == 1)
                    scan_3dvertex();
                else
                    scan_3dvertexface();
            }
            else if (word == "POLYLINE")
            {
                if (pass == 1)
                    scan_polyline();
                else
                {
                    skip_entity();
                    current = nullptr;
                    if (next_polyline < polylines.size())
                    {
                        // The n-th POLYLINE of this pass gets the n-th record of the first, which
                        // works because scan_polyline adds one record for each such word, even
                        // when no shape could be started for it.
                        Polyline const& polyline = polylines[next_polyline++];
                        current = &polyline;
                        point_base = polyline.point_base;
                        // Without a shape of its own the polyline's points went into the shape
                        // that was current, so target stays as it is.
                        if (obj_conv_mode != 0 && polyline.shape)
                            target = polyline.shape;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------- entities

void PexaDXFConverter::scan_polyline()
{
    std::string layer;
    Group group;
    // When group 8 occurs more than once, the last one gives the name.
    while (next_group(group))
        if (group.code == 8)
            layer = group.value;

    Polyline polyline;
    if (obj_conv_mode == 0)
    {
        if (polylines.empty())
            target->set_chunk_name(layer);
    }
    else if (polylines.empty())
    {
        target->set_chunk_name(layer);
        polyline.shape = target;
        take_use(target);
    }
    else if (start_new_shape(layer, false))
    {
        polyline.shape = target;
        take_use(target);
    }
    // Faces count their points from the polyline's first vertex (3D faces read before it may
    // have put points into the same shape).
    polyline.point_base = long(target->points.size());
    polylines.push_back(polyline);
}

void PexaDXFConverter::scan_3dface()
{
    float corner[4][3] = {};
    bool given[4] = {};
    Group group;
    while (next_group(group))
    {
        // The tens of the code choose the axis and the units the corner: code 21 gives axis 1 and
        // index 1, the y of the second corner. Code 8 gives axis -1 and code 62 axis 5, so both
        // are passed over.
        long const axis = group.code / 10 - 1;
        long const index = group.code % 10;
        if (axis < 0 || axis > 2 || index > 3)
            continue;
        corner[index][axis] = to_float(group.value);
        given[index] = true;
    }

    Pexa3DPolygon polygon;
    for (int i = 0; i < 4; i++)
    {
        // A corner counts as given once one of its coordinates was read, the others staying 0. A
        // corner without any is left out instead of becoming a point at the origin.
        if (!given[i])
            continue;
        long const point = add_vertex(Pexa3DPoint(corner[i][0], -corner[i][1], corner[i][2], 1.0f));
        if (!polygon.vertices.empty() && polygon.vertices.back().point == uint32_t(point))
            continue; // the repeated fourth corner of a triangle
        polygon.vertices.emplace_back().point = uint32_t(point);
    }
    // The corners of a face dropped here are already in the shape; those no other face uses go
    // when the shape is finished.
    if (polygon.vertices.size() < 3)
        return;
    PexaMasterLock guard(*target, 3);
    target->polygons.push_back(std::move(polygon));
}

void PexaDXFConverter::scan_3dvertex()
{
    float xyz[3] = {};
    long flags = 0;
    Group group;
    while (next_group(group))
        if (group.code == 10 || group.code == 20 || group.code == 30)
            xyz[group.code / 10 - 1] = to_float(group.value);
        else if (group.code == 70)
            flags = to_long(group.value);
    // The flags are tested after the whole record is read, because group 70 may follow the
    // coordinates. The face records, with flags 128, also end here in the first pass.
    if (flags != 192)
        return;
    PexaMasterLock guard(*target, 3);
    target->points.emplace_back(xyz[0], -xyz[1], xyz[2], 1.0f);
    // This count later limits the indices of the polyline's face records.
    if (!polylines.empty())
        polylines.back().vertex_count++;
}

void PexaDXFConverter::scan_3dvertexface()
{
    long flags = 0;
    long index[3] = {};
    Group group;
    while (next_group(group))
        if (group.code == 70)
            flags = to_long(group.value);
        else if (group.code >= 71 && group.code <= 73)
            index[group.code - 71] = face_index(group.value);
    if (flags != 128)
        return;
    if (index[0] == index[1] || index[1] == index[2] || index[0] == index[2])
        return;
    PexaMasterLock guard(*target, 3);
    auto const& points = target->points;
    // Limits the indices to the polyline's own vertices, since later meshes may have put points
    // into the same shape. With point_base 8 and vertex_count 4, index 3 becomes point 10, while
    // index 5 drops the record although point 12 may exist.
    long count = long(points.size()) - point_base;
    if (current)
        count = std::min(count, current->vertex_count);
    uint32_t point[3];
    for (int i = 0; i < 3; i++)
    {
        if (index[i] < 1 || index[i] > count)
            return;
        point[i] = uint32_t(point_base + index[i] - 1);
    }
    // Mesh vertices are appended without looking for equal ones, so different indices can still
    // name the same position and give a triangle without area.
    if (same_position(points[point[0]], points[point[1]]) || same_position(points[point[1]], points[point[2]]) ||
        same_position(points[point[0]], points[point[2]]))
        return;
    Pexa3DPolygon triangle;
    triangle.set_triangle();
    for (short i = 0; i < 3; i++)
        triangle.set_point(i, point[i], true);
    target->polygons.push_back(std::move(triangle));
}

// ---------------------------------------------------------------- points

long PexaDXFConverter::add_vertex(Pexa3DPoint const& p)
{
    auto key_of = [](Pexa3DPoint const& q, PositionKey& key) {
        // A NaN is not equal to itself but its bits would be, so such a point gets no key and is
        // appended each time.
        if (std::isnan(q.x) || std::isnan(q.y) || std::isnan(q.z))
            return false;
        // Adding 0 makes -0 into 0, so both find the same point.
        key = PositionKey{std::bit_cast<uint32_t>(q.x + 0.0f), std::bit_cast<uint32_t>(q.y + 0.0f),
                          std::bit_cast<uint32_t>(q.z + 0.0f)};
        return true;
    };
    PexaMasterLock guard(*target, 3);
    auto& points = target->points;
    // The index belongs to one shape. It is built anew when target has changed, or when the shape
    // holds fewer points than were indexed.
    if (indexed_shape != target || indexed_points > points.size())
    {
        positions.clear();
        indexed_shape = target;
        indexed_points = 0;
    }
    PositionKey key{};
    // Catches up with points appended without the index, as scan_3dvertex does. Since emplace
    // keeps an existing entry, the lowest point number of a position stays.
    for (; indexed_points < points.size(); indexed_points++)
        if (key_of(points[indexed_points], key))
            positions.emplace(key, uint32_t(indexed_points));
    if (key_of(p, key))
    {
        // The number entered is the one the point gets from the push_back below, so nothing may be
        // appended in between.
        auto const [at, added] = positions.emplace(key, uint32_t(points.size()));
        if (!added)
            return long(at->second);
    }
    points.push_back(p);
    // The new point is already entered, or has no key, so the catching-up loop need not look at it
    // again.
    indexed_points = points.size();
    return long(points.size() - 1);
}

// ---------------------------------------------------------------- completion

void PexaDXFConverter::finalize_shape()
{
    Pexa3DShape& shape = *target;
    shape.prepare(pxprep_SortByMaterial | pxprep_PolygonNormals | pxprep_GlobalSphere | pxprep_DefaultUV |
                  pxprep_BoundingSphere);
    // The normals must exist before finish_shape, which may merge equal ones.
    shape.compute_normals(0.3f, false);
    finish_shape();
}
