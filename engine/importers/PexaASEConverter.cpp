/*
 * Turns ASE text, starred keywords with optional brace blocks, into shapes, materials and morph
 * animations. The scan methods mirror the nesting of blocks: they loop on get_next_code until it
 * reports a closing brace, while the end of the data unwinds them all as an exception. Mesh data
 * is appended to the target's lists, and point_base, polygon_base and color_base mark where the
 * current object begins, turning file indices into list indices. Materials must be read before the
 * objects that refer to them, and a transform before the normals it affects. finalize_shape then
 * settles faces, normals and copied points.
 */
#include "PexaASEConverter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "Pexa3DShape.h"
#include "PexaAnimDef.h"
#include "PexaARGBColor.h"
#include "PexaDataBase.h"
#include "PexaError.h"
#include "PexaSceneStream.h"

namespace
{
constexpr unsigned long kMaterialType = pexa_fourcc('3', 'D', 'M', 'a');

// TIMEVALUE ticks (4800 to the second) to milliseconds.
constexpr float kTicksToMilliseconds = 0.20833334f;

// The normal a point gets when the file names none for it.
Pexa3DVector const kDefaultNormal(0.0f, 0.0f, 1.0f, 0.0f);

// The comparison is exact and includes length: (0, 0, 1) and (0, 0, 2) count as different, and w
// is ignored.
bool same_direction(Pexa3DVector const& a, Pexa3DVector const& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// Whether index i (from the file, offset by base) lies in the list's part from base on.
bool in_list(long i, long base, size_t size)
{
    // With base 10 and size 14 the indices 0 to 3 pass. The size is made signed first, so a list
    // shorter than base rejects everything instead of wrapping round.
    return i >= 0 && i < long(size) - base;
}
} // namespace

PexaASEConverter::PexaASEConverter(PexaStreamOperators* stream, Pexa3DShape* target)
    : Pexa3DShapeConverter(stream, target)
{
    // Exporters write small values with an exponent (1.5e-3); each is one number.
    scan.exponents = true;
}

PexaASEConverter::~PexaASEConverter()
{
    // Left to the destructor because the flag is final only once the last shape has been finished;
    // one shape without colours clears it.
    unlock_materials(all_shapes_coloured);
}

// ---------------------------------------------------------------- whole file

void PexaASEConverter::convert()
{
    // Scanning may put other shapes into target, so the one given at construction is remembered,
    // kept in use and put back at the end.
    Pexa3DShape* const constructed = target;
    take_use(constructed);
    try
    {
        scan.load(*stream);
        scan_ase();
    }
    catch (PexaTextScanner::EndOfData const&)
    {
    }
    catch (PexaError const& e)
    {
        std::fprintf(stderr, "ASE import: %s\n", PexaError::errortype_to_string(e.id));
    }
    catch (std::exception const& e)
    {
        std::fprintf(stderr, "ASE import: %s\n", e.what());
    }
    // Codes are views into the scanner's text, so it is dropped only after scanning has returned.
    scan.clear();
    target = constructed;
    release_use(constructed);
}

void PexaASEConverter::scan_ase()
{
    scan.cursor = scan.start;
    point_base = polygon_base = color_base = 0;
    Pexa3DShape* const initial = target;
    // The current shape is held by a use: taken here for the first one, and by scan_group and
    // scan_geomobject for a newly started one. The last shape's use is released at the end.
    take_use(initial);
    try
    {
        std::string_view code;
        bool has_block = false;
        for (;;)
        {
            if (!get_next_code(code, has_block))
                continue; // a "}" with nothing open
            // Without a database, or with mode 0, the list is skipped as a plain block.
            // mat_converts then stays empty and apply_material_ref ignores every reference.
            if (code == "MATERIAL_LIST" && target_database() && mat_conv_mode != 0)
                scan_material_list();
            else if (code == "GEOMOBJECT")
                scan_geomobject();
            else if (code == "GROUP")
                scan_group();
            else
                skip_if_block(has_block);
        }
    }
    catch (PexaTextScanner::EndOfData const&)
    {
        // The normal end: the data ran out.
    }
    catch (PexaError const& e)
    {
        std::fprintf(stderr, "ASE import ended early: %s %s\n", PexaError::errortype_to_string(e.id),
                     e.first_text.c_str());
    }
    catch (std::exception const& e)
    {
        std::fprintf(stderr, "ASE import ended early: %s\n", e.what());
    }
    // Also runs after a scan that ended early, so that what was read becomes a finished shape. It
    // has a try block of its own because the release and the reset of target below must still
    // happen if finishing fails.
    try
    {
        if (!target_finalized)
            finalize_shape();
    }
    catch (PexaError const& e)
    {
        std::fprintf(stderr, "ASE import: the last shape could not be finished: %s\n",
                     PexaError::errortype_to_string(e.id));
    }
    catch (std::exception const& e)
    {
        std::fprintf(stderr, "ASE import: the last shape could not be finished: %s\n", e.what());
    }
    release_use(target);
    target = initial;
}

// ---------------------------------------------------------------- lexer

bool PexaASEConverter::get_next_code(std::string_view& code, bool& has_block)
{
    char const* c = scan.cursor;
    char const* const end = scan.end;
    for (;;)
    {
        // Quotes stop the search as well, so that skip_string can pass the whole string: a star or
        // brace inside a name such as "a}b" must not count as structure.
        while (c < end && *c != '*' && *c != '"' && *c != '}')
            c++;
        scan.cursor = c;
        char const found = scan.peek();
        if (found == '*')
            break;
        if (found == '}')
        {
            scan.advance();
            return false;
        }
        scan.skip_string();
        c = scan.cursor;
    }
    char const* const first = ++c;
    while (c < end && !PexaTextScanner::is_space(*c) && *c != '}')
        c++;
    code = std::string_view(first, size_t(c - first));
    scan.cursor = c;
    scan.skip_blanks();
    // A keyword followed directly by a closing brace has no values; it is dropped and only the end
    // of the block is reported.
    if (scan.peek() == '}')
    {
        scan.advance();
        return false;
    }
    // A block opens on the code's own line, after its values ("*MATERIAL 0 {", "*GROUP "A" {").
    has_block = false;
    c = scan.cursor;
    auto const* line_end = static_cast<char const*>(std::memchr(c, '\n', size_t(end - c)));
    size_t const line = size_t((line_end ? line_end : end) - c);
    // Lines without a brace are settled here; only the others need the slower walk that keeps
    // track of quotes.
    if (!std::memchr(c, '{', line))
        return true;
    bool quoted = false;
    for (char const* e = c + line; c < e; c++)
    {
        // In "*GROUP "a{b" {" the first brace is quoted and only the second opens a block. An
        // unquoted star or closing brace ends the search, because a brace beyond it belongs to
        // something else: in "*A *B {" the block is B's.
        if (*c == '"')
            quoted = !quoted;
        else if (!quoted && (*c == '*' || *c == '}'))
            break;
        else if (!quoted && *c == '{')
        {
            has_block = true;
            break;
        }
    }
    return true;
}

void PexaASEConverter::skip_if_block(bool has_block)
{
    // An unknown block must be passed over whole, or its closing brace would end the caller's loop
    // too early. Plain values need nothing, since the next get_next_code runs past them.
    if (has_block)
        scan.skip_block();
}

// ---------------------------------------------------------------- objects

void PexaASEConverter::scan_group()
{
    // Groups are read by recursion, so this limit bounds the depth of the call stack. The count is
    // not restored on the throw, which ends the scan.
    if (++group_depth > max_group_depth)
        throw PexaError(4, 0, "groups nested too deeply"); // "Bad format"
    std::string const name(scan.get_string());
    // In mode 2 an outermost group makes one shape of all it holds, and nested groups add to it.
    // While first_object_pending is set, the shape already in target takes the group and no new
    // one is started.
    if (obj_conv_mode == 2 && group_depth == 1)
    {
        if (first_object_pending)
            first_object_pending = false;
        else if (start_new_shape(name, true))
            take_use(target);
    }
    std::string_view code;
    bool has_block = false;
    while (get_next_code(code, has_block))
    {
        if (code == "GROUP")
            scan_group();
        else if (code == "GEOMOBJECT")
            scan_geomobject();
        else
            skip_if_block(has_block);
    }
    group_depth--;
}

void PexaASEConverter::scan_geomobject()
{
    // Mode 0 gathers all objects in one shape. In mode 2 only objects outside groups get their
    // own: a group of three objects and two loose ones come to three shapes. The other modes start
    // one for each object.
    if (obj_conv_mode != 0 && (obj_conv_mode != 2 || group_depth == 0))
    {
        if (first_object_pending)
            first_object_pending = false;
        else if (start_new_shape(std::string(), true))
            take_use(target);
    }
    face_material_ids.clear();
    object_vertex_count = 0;
    std::string_view code;
    bool has_block = false;
    // Order inside the object matters: the transform has to precede the mesh whose normals it
    // turns, and a material reference reaches only the faces already read.
    while (get_next_code(code, has_block))
    {
        if (code == "NODE_NAME")
        {
            std::string const name(scan.get_string());
            // The first name found stays; later objects gathered in the same shape do not rename
            // it.
            if (target_chunk_name().empty())
                target->set_chunk_name(name);
        }
        else if (code == "NODE_TM")
            scan_transform();
        else if (code == "MESH")
            scan_mesh();
        else if (code == "MESH_ANIMATION" && anim_conv_mode >= 1 && anim_conv_mode <= 3 && target_database())
            scan_animation();
        else if (code == "MATERIAL_REF")
            apply_material_ref(scan.get_integer());
        else
            skip_if_block(has_block);
    }
    // Moved on only now, because the mesh, its animation and the material reference all count from
    // the object's start. The point count includes copies made for normals: 4 points with 4 copies
    // make the next object's vertex 0 point 8. Texture vertices are numbered afresh in each
    // object, so their list is emptied instead.
    point_base = long(target->points.size());
    polygon_base = long(target->polygons.size());
    color_base = long(target->colors.size());
    texture_vertices.clear();
}

void PexaASEConverter::apply_material_ref(long reference)
{
    // The reference is a position in the file's material list. One outside it leaves the faces as
    // they are.
    if (reference < 0 || reference >= long(mat_converts.size()))
        return;
    PexaASEMatConvert const& conversion = mat_converts[size_t(reference)];
    auto& polygons = target->polygons;
    if (conversion.material)
    {
        for (size_t p = size_t(polygon_base); p < polygons.size(); p++)
            polygons[p].set_material(conversion.material);
        return;
    }
    // Without a material for the whole object, each face picks its own by the id read from
    // MESH_MTLID. Ids beyond the list leave the face unchanged.
    for (PexaASEMatPolyID const& id : face_material_ids)
        if (id.submaterial_id >= 0 && id.submaterial_id < long(conversion.submaterials.size()) &&
            is_object_face(id.polygon))
            polygons[size_t(id.polygon)].set_material(conversion.submaterials[size_t(id.submaterial_id)]);
}

bool PexaASEConverter::is_object_face(long p) const
{
    // Takes an index that already includes polygon_base. With polygon_base 12 and 24 polygons, 12
    // to 23 pass, so an entry cannot reach the faces of an earlier object.
    return p >= polygon_base && p < long(target->polygons.size());
}

void PexaASEConverter::scan_transform()
{
    // Rows the file leaves out keep their identity values.
    node_matrix.set_identity();
    std::string_view code;
    bool has_block = false;
    while (get_next_code(code, has_block))
    {
        int row = -1;
        if (code == "TM_ROW0")
            row = 0;
        else if (code == "TM_ROW1")
            row = 1;
        else if (code == "TM_ROW2")
            row = 2;
        else if (code == "TM_ROW3")
            row = 3;
        if (row < 0)
        {
            skip_if_block(has_block);
            continue;
        }
        for (int column = 0; column < 3; column++)
            node_matrix.m[row][column] = scan.get_float();
        node_matrix.hint = pxt_MatrixGeneral;
    }
    // Inverted into a local, so that a matrix without an inverse leaves the previous inverse in
    // use.
    PexaMatrix_4x4 inverse;
    if (node_matrix.invert(inverse))
        inverse_node_matrix = inverse;
}

// ---------------------------------------------------------------- meshes

std::vector<Pexa3DPoint>& PexaASEConverter::points_out()
{
    // The mesh readers serve both the shape and its animation. While scan_animation has a frame
    // open, this and the two methods below send their data to the frame instead of the shape.
    return in_animation() ? morph_frame->points : target->points;
}

std::vector<Pexa3DVector>& PexaASEConverter::normals_out()
{
    return in_animation() ? morph_frame->normals : target->normals;
}

std::vector<PexaFARGBColor>& PexaASEConverter::colors_out()
{
    return in_animation() ? morph_frame->colors : target->colors;
}

void PexaASEConverter::scan_mesh()
{
    // A frame carries only points, normals and colours; its faces and texture coordinates are
    // skipped, as those of the shape hold for all frames. TIMEVALUE is left in time_value for
    // scan_animation to use after the mesh.
    bool const animation = in_animation();
    std::string_view code;
    bool has_block = false;
    while (get_next_code(code, has_block))
    {
        if (code == "TIMEVALUE")
            time_value = scan.get_integer();
        else if (code == "MESH_VERTEX_LIST")
            scan_vertex_list();
        else if (code == "MESH_FACE_LIST" && !animation)
            scan_face_list();
        else if (code == "MESH_NORMALS")
            scan_normal_list();
        else if (code == "MESH_TVERTLIST" && !animation)
            scan_mapvertex();
        else if (code == "MESH_TFACELIST" && !animation)
            scan_facevertex();
        else if (code == "MESH_CVERTLIST")
            scan_colorvertex();
        else if (code == "MESH_CFACELIST" && !animation)
            scan_colorface_list();
        else
            skip_if_block(has_block);
    }
}

void PexaASEConverter::read_numbered_triple(float (&values)[3])
{
    // The entry's own number is read only to get past it: entries are stored in the order they
    // appear, so later indices rely on the file listing them from 0 without gaps.
    scan.get_number();
    for (float& value : values)
        value = scan.get_float();
}

long PexaASEConverter::read_face_entry(long (&corner)[3])
{
    // Only the face number is shifted: face 2 with polygon_base 12 becomes 14. The corners stay as
    // in the file, because texture and colour indices count from different bases.
    long const face = scan.get_integer() + polygon_base;
    for (long& index : corner)
        index = scan.get_integer();
    return face;
}

void PexaASEConverter::scan_vertex_list()
{
    std::vector<Pexa3DPoint>& points = points_out();
    scan_entries("MESH_VERTEX", [&] {
        float xyz[3];
        read_numbered_triple(xyz);
        // The second and third coordinates change places: (1, 2, 3) is stored as (1, 3, 2).
        // scan_normal_list swaps the same way, and the two must stay alike.
        points.emplace_back(xyz[0], xyz[2], xyz[1], 1.0f);
    });
}

void PexaASEConverter::scan_face_list()
{
    auto& polygons = target->polygons;
    // Counted from the points read so far, so the vertex list has to come before the faces;
    // otherwise every corner is out of range.
    long const object_points = long(target->points.size()) - point_base;
    std::string_view code;
    bool has_block = false;
    while (get_next_code(code, has_block))
    {
        if (code == "MESH_FACE")
        {
            // "0:    A:    0 B:    1 C:    2 AB: ...": the indices follow the second, third and
            // fourth colons.
            long corner[3];
            scan.move_to_char(':');
            scan.advance();
            for (long& index : corner)
            {
                scan.move_to_char(':');
                scan.advance();
                index = scan.get_integer();
            }
            // A face with a corner out of range is still added, with all corners on point 0.
            // Leaving it out would shift the numbers by which normals, texture and colour entries
            // find later faces; reject_bad_faces removes it at the end.
            bool const valid = corner[0] >= 0 && corner[0] < object_points && corner[1] >= 0 &&
                               corner[1] < object_points && corner[2] >= 0 && corner[2] < object_points;
            polygons.emplace_back();
            Pexa3DPolygon& polygon = polygons.back();
            polygon.set_triangle();
            for (short v = 0; v < 3; v++)
                polygon.set_point(v, valid ? (unsigned long)(corner[v] + point_base) : 0UL, true);
        }
        else if (code == "MESH_MTLID")
        {
            long const id = scan.get_integer();
            // The id belongs to the face added last; one that comes before the object's first face
            // is dropped.
            if (long(polygons.size()) > polygon_base)
                face_material_ids.push_back(PexaASEMatPolyID{id, long(polygons.size()) - 1});
        }
        else
            skip_if_block(has_block);
    }
}

void PexaASEConverter::scan_normal_list()
{
    bool const animation = in_animation();
    // Taken before the copies below are added. Frames of the same object reuse the number, since
    // by then the shape's point list holds the copies too.
    if (!animation)
        object_vertex_count = long(target->points.size()) - point_base;
    long const n = std::max(object_vertex_count, 0L);
    // Sharing makes the number of normals depend on their values, which can differ from frame to
    // frame. With animation on, each accepted entry therefore gets a normal of its own, in the
    // shape and in the frames.
    bool const share = (conv_flags & pxconv_ShareNormals) && anim_conv_mode == 0;
    std::vector<PexaASENormalPerVertex> per_vertex(static_cast<size_t>(n));
    // Holds the accepted entries in file order. The entries of one vertex form a chain through it:
    // per_vertex has the two ends, next the links, and a negative index means none.
    std::vector<PexaASENormal> kept;
    // One past the last face, which is_object_face refuses: vertex normals that come before any
    // MESH_FACENORMAL are dropped.
    long current_face = long(target->polygons.size());
    long normals_read = 0;
    std::string_view code;
    bool has_block = false;
    while (get_next_code(code, has_block))
    {
        if (code == "MESH_FACENORMAL")
            current_face = scan.get_integer() + polygon_base;
        else if (code == "MESH_VERTEXNORMAL")
        {
            long const v = scan.get_integer();
            float const x = scan.get_float();
            float const y = scan.get_float();
            float const z = scan.get_float();
            // Counted before the checks, so a list with nothing but unusable entries still gives
            // the object default normals, while an empty list leaves the normals alone.
            normals_read++;
            if (v < 0 || v >= n || !is_object_face(current_face))
                continue;
            // A normal is multiplied by the inverse matrix with its rows, not its columns, which
            // keeps it perpendicular under uneven scaling: a node stretched by 2 along x turns (1,
            // 1, 0) into (0.5, 1, 0). The length is not restored here, and the translation row
            // takes no part.
            float const(&m)[4][4] = inverse_node_matrix.m;
            float const r0 = m[0][0] * x + m[0][1] * y + m[0][2] * z;
            float const r1 = m[1][0] * x + m[1][1] * y + m[1][2] * z;
            float const r2 = m[2][0] * x + m[2][1] * y + m[2][2] * z;
            PexaASENormal entry;
            entry.vertex = v;
            entry.face = current_face;
            entry.normal = Pexa3DVector(r0, r2, r1, 0.0f);
            PexaASENormalPerVertex& list = per_vertex[size_t(v)];
            // Only entries that carry their own normal are considered, so shares leads straight to
            // a carrier, never to another sharer.
            if (share)
                for (long k = list.first; k >= 0; k = kept[size_t(k)].next)
                    if (kept[size_t(k)].shares < 0 && same_direction(kept[size_t(k)].normal, entry.normal))
                    {
                        entry.shares = k;
                        break;
                    }
            // Appending at the tail keeps file order within the chain. The loop below depends on
            // it: a carrier is reached, and its split filled in, before the entries that share it.
            long const index = long(kept.size());
            kept.push_back(entry);
            if (list.last >= 0)
                kept[size_t(list.last)].next = index;
            else
                list.first = index;
            list.last = index;
        }
        else
            skip_if_block(has_block);
    }
    if (normals_read == 0)
        return;

    std::vector<Pexa3DVector>& normals = normals_out();
    // Normal p belongs to point p: a shape whose earlier objects had no normals is filled up to
    // this object's first point (those points get normals computed when the shape is finished).
    if (long(normals.size()) < point_base)
    {
        normals.resize(size_t(point_base), kDefaultNormal);
        if (!animation)
            normals_incomplete = true;
    }
    // A slot for each original point comes first; the normals of the copies follow in step with
    // the copied points. If both lists were level at the object's start, a copy and its normal
    // thus get the same index.
    normals.insert(normals.end(), size_t(n), kDefaultNormal);
    auto& points = target->points;
    auto& polygons = target->polygons;
    // Each distinct normal of a vertex gets a copy of the point (index q) carrying it (index r) on
    // the faces that give it; finalize_shape turns the copies back into their point.
    struct Split
    {
        uint32_t point;
        uint32_t normal;
    };
    // Indexed like kept; only the slots of carriers are filled.
    std::vector<Split> split(animation ? 0 : kept.size());
    // Take 4 points from base 0, where only vertex 2 has normals: A on face 0 and B on face 1.
    // Normal 2 becomes A, point 2 is copied to 4 with A and to 5 with B, face 0 moves its corner
    // to 4 and face 1 to 5. Both copies are recorded as belonging to point 2.
    for (long i = 0; i < n; i++)
    {
        long const first = per_vertex[size_t(i)].first;
        if (first < 0)
            continue;
        size_t const p = size_t(point_base + i);
        normals[p] = kept[size_t(first)].normal;
        for (long k = first; k >= 0; k = kept[size_t(k)].next)
        {
            PexaASENormal const& entry = kept[size_t(k)];
            if (entry.shares < 0)
            {
                normals.push_back(entry.normal);
                // A frame only adds its normals; points and faces were split when the shape's own
                // mesh was read.
                if (animation)
                    continue;
                Pexa3DPoint const copy = points[p];
                split[size_t(k)] = Split{uint32_t(points.size()), uint32_t(normals.size() - 1)};
                points.push_back(copy);
                duplicated_vertices.push_back(PexaASETempDuplicatedVertex{long(p), long(split[size_t(k)].point)});
            }
            else if (animation)
                continue;
            Split const to = split[size_t(entry.shares < 0 ? k : entry.shares)];
            // Corners are matched by the original point. Once moved to a copy, a corner no longer
            // matches, so of several entries for the same face and vertex the first one counts.
            for (auto& vertex : polygons[size_t(entry.face)].vertices)
                if (vertex.point == p)
                {
                    vertex.point = to.point;
                    vertex.normal = to.normal;
                }
        }
    }
}

void PexaASEConverter::scan_mapvertex()
{
    scan_entries("MESH_TVERT", [&] {
        float uvw[3];
        read_numbered_triple(uvw);
        texture_vertices.push_back(PexaASEMapUVW{uvw[0], uvw[1], uvw[2]});
    });
}

void PexaASEConverter::scan_facevertex()
{
    // One such list is enough to keep finalize_shape from asking for default coordinates for the
    // whole shape, including objects that have none.
    texcoords_read = true;
    scan_entries("MESH_TFACE", [&] {
        long corner[3];
        long const face = read_face_entry(corner);
        if (!is_object_face(face))
            return;
        auto& vertices = target->polygons[size_t(face)].vertices;
        for (size_t v = 0; v < 3 && v < vertices.size(); v++)
        {
            // Indices count from the object's own texture vertices and need no base; an unknown
            // one gives 0, 0. The second coordinate changes sign: (0.25, 0.75) is stored as (0.25,
            // -0.75).
            bool const known = corner[v] >= 0 && corner[v] < long(texture_vertices.size());
            vertices[v].u = known ? texture_vertices[size_t(corner[v])].u : 0.0f;
            vertices[v].v = known ? -texture_vertices[size_t(corner[v])].v : 0.0f;
        }
    });
}

void PexaASEConverter::scan_colorvertex()
{
    std::vector<PexaFARGBColor>& colors = colors_out();
    scan_entries("MESH_VERTCOL", [&] {
        float rgb[3];
        read_numbered_triple(rgb);
        colors.push_back(PexaFARGBColor{rgb[0], rgb[1], rgb[2], 1.0f});
    });
}

void PexaASEConverter::scan_colorface_list()
{
    scan_entries("MESH_CFACE", [&] {
        long corner[3];
        long const face = read_face_entry(corner);
        // One bad corner leaves the whole face without these colours, so none is coloured in part.
        // With color_base 8, corner 2 means colour 10.
        size_t const colors = target->colors.size();
        if (!is_object_face(face) || !in_list(corner[0], color_base, colors) ||
            !in_list(corner[1], color_base, colors) || !in_list(corner[2], color_base, colors))
            return;
        auto& polygon = target->polygons[size_t(face)];
        for (short v = 0; v < 3 && v < short(polygon.vertices.size()); v++)
            polygon.set_vertex_color(v, (unsigned long)(corner[v] + color_base));
    });
}

// ---------------------------------------------------------------- materials

void PexaASEConverter::scan_material_list()
{
    scan_entries("MATERIAL", [&] {
        // A negative parent marks a top-level material. Each one adds exactly one entry to
        // mat_converts, even if it yields no material, so that positions match the references in
        // the file.
        parent_material = -1;
        double_sided = false;
        scan_material();
    });
}

Pexa3DMaterial* PexaASEConverter::obtain_material(std::string const& name, bool& is_new)
{
    PexaDataBase& db = *target_database();
    std::string const prefixed = new_material_prefix + name;
    PexaDBObject* object = nullptr;
    is_new = true;
    // Mode 1 reuses a material of the plain name and otherwise makes one under a free prefixed
    // name; 2 accepts only existing ones and may return null; 3 takes a free name each time; 4
    // takes the prefixed name as it is. is_new tells scan_material whether to fill the material
    // in.
    switch (mat_conv_mode)
    {
    case 1:
        if (db.get_chunk(kMaterialType, name))
        {
            object = db.get_object(kMaterialType, name);
            is_new = false;
        }
        else
            object = db.get_object(kMaterialType, free_chunk_name(db, kMaterialType, prefixed, " ", 2));
        break;
    case 2:
        if (!db.get_chunk(kMaterialType, name))
            return nullptr;
        object = db.get_object(kMaterialType, name);
        is_new = false;
        break;
    case 3:
        object = db.get_object(kMaterialType, free_chunk_name(db, kMaterialType, prefixed, " ", 2));
        break;
    case 4:
        // is_new stays true even if the name is already taken, so scan_material empties that
        // material and writes it anew.
        object = db.get_object(kMaterialType, prefixed);
        break;
    default:
        return nullptr;
    }
    auto* material = dynamic_cast<Pexa3DMaterial*>(object);
    if (!material)
        refuse_object(object);
    if (is_new)
        material->modified = true;
    related_materials.push_back(material->get_chunk_id());
    return material;
}

void PexaASEConverter::scan_material()
{
    // Remembered in a local, because parent_material changes while sub-materials are read.
    bool const top = parent_material < 0;
    if (top)
    {
        mat_converts.emplace_back();
        submaterial_counter = 0;
    }
    std::string name;
    bool standard = false;
    bool diffuse_map = false;
    float ambient[3] = {0, 0, 0};
    float diffuse[3] = {0, 0, 0};
    float specular[3] = {0, 0, 0};
    float transparency = 0.0f;
    bool smooth = false;
    auto read_rgb = [this](float(&rgb)[3]) {
        for (float& channel : rgb)
            channel = scan.get_float();
    };

    std::string_view code;
    bool has_block = false;
    while (get_next_code(code, has_block))
    {
        if (code == "MATERIAL_NAME")
        {
            // The string is copied, as it outlives the scanning that follows. A side of a
            // double-sided material goes under the enclosing material's name, since one material
            // stands for both sides.
            name = scan.get_string();
            if (top)
                toplevel_material_name = name;
            else if (double_sided)
                name = toplevel_material_name;
        }
        else if (code == "MATERIAL_CLASS")
        {
            std::string_view const kind = scan.get_string();
            // At the top only "Standard" makes a material; below it any class does, so that
            // sub-materials of other kinds still get one from their colours.
            if (kind == "Standard" || !top)
                standard = true;
            if (top && kind == "Double Sided")
                double_sided = true;
        }
        else if (code == "MATERIAL_AMBIENT")
            read_rgb(ambient);
        else if (code == "MATERIAL_DIFFUSE")
            read_rgb(diffuse);
        else if (code == "MATERIAL_SPECULAR")
            read_rgb(specular);
        else if (code == "MATERIAL_TRANSPARENCY")
            transparency = scan.get_float();
        else if (code == "MATERIAL_SHADING")
            smooth = scan.get_keyword() != "Constant";
        else if (code == "SUBMATERIAL")
        {
            // Inside a sub-material the keyword is passed over: what it holds is read as the
            // enclosing sub-material's.
            if (!top)
                continue;
            parent_material = long(mat_converts.size()) - 1;
            scan_material();
            parent_material = -1;
            // Raised after the sub-material is read, so the first one sees 0 and the second 1.
            submaterial_counter++;
        }
        else if (code == "MAP_DIFFUSE" && standard)
        {
            scan_map();
            // With a map, diffuse becomes white and ambient grey, so that they do not tint the
            // texture: ambient (0.2, 0.4, 0.6) turns into 0.4 in all channels. Colour keywords
            // that come after the map would replace these values again.
            float const mean = (ambient[0] + ambient[1] + ambient[2]) / 3.0f;
            for (int c = 0; c < 3; c++)
            {
                ambient[c] = mean;
                diffuse[c] = 1.0f;
            }
            diffuse_map = true;
        }
        else
            skip_if_block(has_block);
    }

    // A container of sub-materials (or a material without class) makes no material itself.
    if (!standard)
        return;
    PexaASEMatConvert& conversion = mat_converts.back();
    if (!top && double_sided && submaterial_counter >= 1)
        return; // the other sides of a double-sided material: its first side stands for it

    bool is_new = false;
    Pexa3DMaterial* material = obtain_material(name, is_new);
    // A reused material keeps its own settings. A new one is emptied first, then filled;
    // transparency 0.25 becomes a diffuse alpha of 0.75. Without a shading keyword the shade mode
    // is 0.
    if (material && is_new)
    {
        material->purge();
        material->ambient = PexaFARGBColor{ambient[0], ambient[1], ambient[2], 1.0f};
        material->diffuse = PexaFARGBColor{diffuse[0], diffuse[1], diffuse[2], 1.0f - transparency};
        material->specular = PexaFARGBColor{specular[0], specular[1], specular[2], 1.0f};
        material->shade_mode = smooth ? 1 : 0;
        material->light_mode = 2;
    }
    // This material covers all faces of an object that refers to the entry, so apply_material_ref
    // does not look at face ids.
    if (top || double_sided)
    {
        conversion.material = material;
        conversion.is_new = is_new;
    }
    else
    {
        // A null is added too: face ids are positions in this list, and leaving one out would give
        // later ids the wrong material. Both lists must grow together.
        conversion.submaterials.push_back(material);
        conversion.submaterial_new.push_back(is_new);
    }
    if (diffuse_map)
    {
        texture_maps.back().material = material;
        texture_maps.back().used = true;
    }
}

void PexaASEConverter::scan_map()
{
    PexaASEMatMap map;
    std::string_view code;
    bool has_block = false;
    while (get_next_code(code, has_block))
    {
        if (code == "MAP_NAME")
            map.map_name = scan.get_string();
        else if (code == "BITMAP")
            map.bitmap = scan.get_string();
        else if (code == "UVW_U_OFFSET")
            map.u_offset = scan.get_float();
        else if (code == "UVW_V_OFFSET")
            map.v_offset = scan.get_float();
        else if (code == "UVW_U_TILING")
            map.u_tiling = scan.get_float();
        else if (code == "UVW_V_TILING")
            map.v_tiling = scan.get_float();
        else
            skip_if_block(has_block);
    }
    // Stored without a material. scan_material sets it on the last entry once the material is
    // known, so the map must still be the last one then.
    texture_maps.push_back(std::move(map));
}

// ---------------------------------------------------------------- animation

void PexaASEConverter::scan_animation()
{
    PexaDataBase& db = *target_database();
    unsigned long const type = Pexa3DMorphAnimDef::object_type;
    long sequence = 0;
    if (!morph_def)
    {
        std::string const name = target_chunk_name();
        PexaDBObject* object = nullptr;
        // Mode 1 deletes an animation of the shape's name and starts afresh, mode 2 takes a free
        // name, and mode 3 adds to the one of that name.
        if (anim_conv_mode == 1)
        {
            if (PexaFSChunk* old = db.get_chunk(type, name))
                db.delete_object(type, old->id);
            object = db.get_object(type, name);
        }
        else if (anim_conv_mode == 2)
            object = db.get_object(type, free_chunk_name(db, type, name, ".", 1));
        else
            object = db.get_object(type, name);
        morph_def = dynamic_cast<Pexa3DMorphAnimDef*>(object);
        if (!morph_def)
            refuse_object(object);
        if (anim_conv_mode == 1)
            morph_def->setnsequences(0);
        // An animation with 2 sequences grows to 3 and the frames go into index 2, leaving the
        // earlier ones alone.
        if (anim_conv_mode == 3)
            morph_def->setnsequences(morph_def->sequences.size() + 1);
        else
            morph_def->setnsequences(1);
        morph_def->modified = true;
        related_morphdefs.push_back(Pexa3DShapeConvMorphDef{morph_def->get_chunk_id(), target->get_chunk_id()});
    }
    // A later animation of the same shape goes on in the sequence of the first.
    sequence = long(morph_def->sequences.size()) - 1;
    morph_def->modified = true;

    time_value = 0;
    PexaAnimFrame* previous = nullptr;
    float t0 = 0.0f;
    // Each MESH block inside the animation becomes one frame.
    scan_entries("MESH", [&] {
        auto* frame = static_cast<Pexa3DMorphAnimFrame*>(morph_def->create_frame(sequence));
        morph_frame = frame;
        // The frame must be closed even when the data ends inside it; otherwise the mesh readers
        // would go on writing to it instead of the shape.
        try
        {
            scan_mesh();
        }
        catch (...)
        {
            morph_frame = nullptr;
            throw;
        }
        morph_frame = nullptr;
        if (!previous)
        {
            frame->setframespeed_tb(0.0f);
            t0 = 0.0f;
        }
        else
        {
            // Speeds are frames per second: a step of 160 ticks is about 33.3 ms and gives 30. A
            // frame takes the speed of the step that leads to it, which the next frame then
            // replaces with that of the step after it; the last frame keeps the former.
            float const t = float(time_value) * kTicksToMilliseconds;
            // Frames that do not move forward in time get no time of their own.
            float const speed = t > t0 ? 1000.0f / (t - t0) : 0.0f;
            previous->setframespeed_tb(speed);
            frame->setframespeed_tb(speed);
            t0 = t;
        }
        previous = frame;
    });
}

// ---------------------------------------------------------------- completion

void PexaASEConverter::reject_bad_faces()
{
    auto& polygons = target->polygons;
    // Faces that use a point twice have no area. They can go only now, when no more entries refer
    // to faces by number. Points are compared by index, so two points in the same place still
    // pass.
    std::erase_if(polygons, [](Pexa3DPolygon const& polygon) {
        auto const& v = polygon.vertices;
        return v.size() < 3 || v[0].point == v[1].point || v[1].point == v[2].point || v[0].point == v[2].point;
    });
}

void PexaASEConverter::prepare_maps()
{
    // Maps without a material are passed over, such as those of a second side that made none.
    for (PexaASEMatMap const& map : texture_maps)
        if (map.material)
            related_texturefile.push_back(Pexa3DShapeConvTFileName{map.bitmap, map.material->get_chunk_id()});
}

void PexaASEConverter::merge_duplicated_vertices()
{
    if (duplicated_vertices.empty())
        return;
    // Maps each copy to its point, with -1 for the rest: 4 points and copies 4 and 5 of point 2
    // give -1, -1, -1, -1, 2, 2, and a corner on 5 goes back to 2. Copies are known by index, so
    // points must not be renumbered before this.
    std::vector<long> original(target->points.size(), -1);
    for (PexaASETempDuplicatedVertex const& d : duplicated_vertices)
        if (d.copy >= 0 && d.copy < long(original.size()))
            original[size_t(d.copy)] = d.point;
    for (auto& polygon : target->polygons)
        for (short v = 0; v < short(polygon.vertices.size()); v++)
        {
            uint32_t const point = polygon.vertices[size_t(v)].point;
            if (point < original.size() && original[point] >= 0)
                polygon.set_point(v, (unsigned long)original[point], false);
        }
}

void PexaASEConverter::finalize_shape()
{
    Pexa3DShape& shape = *target;
    bool const own_normals = (conv_flags & pxconv_MergeNormals) && anim_conv_mode == 0;
    // Worked out first, because the steps below change both lists and their sizes would no longer
    // tell whether normals were missing.
    bool const missing_normals = normals_incomplete || shape.normals.size() < shape.points.size();

    reject_bad_faces();
    prepare_maps();
    unsigned short flags = pxprep_SortByMaterial | pxprep_PolygonNormals | pxprep_GlobalSphere | pxprep_BoundingSphere;
    if (own_normals)
        flags |= pxprep_SmoothNormals;
    if (!texcoords_read)
        flags |= pxprep_DefaultUV;
    shape.prepare(flags);
    // Once the corners are back on their original points, no face uses the copies, and the next
    // call can remove them.
    merge_duplicated_vertices();
    shape.delete_unused_vertices();
    if (own_normals)
        shape.merge_normals(false);
    else if (missing_normals && !shape.polygons.empty())
        shape.compute_normals(0.3f, false);

    reset_for_next_shape();
    // The flag is never set again here: one shape without colours decides for all materials in
    // unlock_materials.
    if (shape.colors.empty())
        all_shapes_coloured = false;
    shape.modified = true;
    Pexa3DShapeConverter::finalize_shape();
}

void PexaASEConverter::reset_for_next_shape()
{
    // A new shape starts with empty lists, so the bases must return to 0; an old base of 8 would
    // make the first object's vertices look missing.
    texcoords_read = false;
    point_base = polygon_base = color_base = 0;
    normals_incomplete = false;
    face_material_ids.clear();
    texture_vertices.clear();
    duplicated_vertices.clear();
}

void PexaASEConverter::unlock_materials(bool all_coloured)
{
    auto give_back = [all_coloured](Pexa3DMaterial* material, bool is_new) {
        if (!material)
            return;
        // Only materials filled in by this conversion are changed; reused ones are just given
        // back.
        if (all_coloured && is_new)
        {
            material->light_mode = 1;
            material->modified = true;
        }
        release_use(material);
    };
    for (PexaASEMatConvert const& conversion : mat_converts)
    {
        give_back(conversion.material, conversion.is_new);
        for (size_t s = 0; s < conversion.submaterials.size(); s++)
            give_back(conversion.submaterials[s], conversion.submaterial_new[s]);
    }
    // Emptied so that a second call cannot release the same uses again.
    mat_converts.clear();
}
