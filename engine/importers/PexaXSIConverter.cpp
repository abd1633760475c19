/*
 * Reads a dotXSI text into one or more shapes by recursive descent: scan_xsi finds the outer
 * frames, scan_frame walks nested frames and their matrices, and scan_mesh adds points, polygons,
 * normals, texture coordinates and materials to the current target. The handlers share the
 * scanner's cursor and one rule: a block is entered through move_to_block_start and left with its
 * closing brace consumed. The end of the text arrives as an exception, after which convert still
 * finishes the last shape from what was read.
 */
#include "PexaXSIConverter.h"

#include <algorithm>
#include <cstdint>

#include "Pexa3DShape.h"
#include "PexaCanvas.h"
#include "PexaDataBase.h"
#include "PexaError.h"
#include "PexaSceneStream.h"
#include "PexaStringTools.h"

namespace
{
constexpr unsigned long kMaterialType = pexa_fourcc('3', 'D', 'M', 'a');
constexpr unsigned long kCanvasType = pexa_fourcc('C', 'a', 'n', 'v');
} // namespace

PexaXSIConverter::PexaXSIConverter(PexaStreamOperators* stream, Pexa3DShape* target)
    : Pexa3DShapeConverter(stream, target)
{
    // Without this 1.5e-3 would be read as two numbers, and the values after it would land one
    // place too late.
    scan.exponents = true;
}

// ---------------------------------------------------------------- whole file

void PexaXSIConverter::convert()
{
    initial_target = target;
    take_use(initial_target); // as the handed-in target
    take_use(initial_target); // as the current target
    scan.scan_stream(*stream, "dotXSI import ended early", [this] { scan_xsi(); });
    // Runs also when the scan broke off. Errors are reported rather than passed on, so the two
    // uses below are given back in either case.
    if (!target_finalized)
        PexaTextScanner::run_reporting("dotXSI import: the last shape could not be finished",
                                       [this] { finalize_shape(); });
    release_use(target);
    release_use(initial_target);
    target = initial_target;
}

void PexaXSIConverter::scan_xsi()
{
    scan.cursor = scan.start;
    std::string_view word;
    // The loop has no exit of its own: peek throws EndOfData at the end of the text and
    // scan_stream catches it. A stray closing brace just starts the next turn.
    for (;;)
        if (!get_keyword(word) && word == "Frame")
        {
            get_name();
            move_to_block_start();
            scan_frame();
        }
}

// ---------------------------------------------------------------- tokenizer

bool PexaXSIConverter::get_keyword(std::string_view& word)
{
    // Returns true once the closing brace of the current block is consumed, with word left
    // unchanged. An opening brace met here belongs to a word the caller did not handle, so that
    // block is skipped whole; a caller that wants the contents must enter the block before asking
    // for the next word.
    for (;;)
    {
        char const c = scan.peek();
        if (PexaTextScanner::is_space(c))
            scan.advance();
        else if (c == '}')
        {
            scan.advance();
            return true;
        }
        else if (c == '{')
        {
            scan.advance();
            skip_rest_of_block();
        }
        else
            break;
    }
    char const* const first = scan.cursor;
    char const* c = first;
    while (c < scan.end && !PexaTextScanner::is_space(*c) && *c != '{' && *c != '}')
        c++;
    scan.cursor = c;
    word = std::string_view(first, size_t(c - first));
    return false;
}

std::string PexaXSIConverter::get_name()
{
    while (PexaTextScanner::is_space(scan.peek()))
        scan.advance();
    // An unnamed block: going on to get_keyword would skip its contents, or consume the brace that
    // closes the enclosing block.
    if (scan.peek() == '{' || scan.peek() == '}')
        return std::string();
    std::string_view word;
    get_keyword(word);
    return std::string(word);
}

void PexaXSIConverter::move_to_block_start()
{
    scan.move_to_char('{');
    scan.advance();
}

void PexaXSIConverter::skip_rest_of_block()
{
    long open = 1;
    for (;;)
    {
        char const c = scan.peek();
        scan.advance();
        if (c == '{')
            open++;
        else if (c == '}' && --open == 0)
            return;
    }
}

void PexaXSIConverter::advance_to_keychar()
{
    for (char c = scan.peek(); PexaTextScanner::is_space(c) || c == ','; c = scan.peek())
        scan.advance();
}

void PexaXSIConverter::read_to_block_end()
{
    std::string_view word;
    // get_keyword skips nested blocks, so the brace that ends this loop is the block's own.
    while (!get_keyword(word))
    {
    }
}

uint32_t PexaXSIConverter::offset_index(long index, long base)
{
    // UINT32_MAX marks an index that cannot be used: end_mesh drops a polygon with such a point
    // and sets such a normal to 0.
    if (index < 0 || index > long(UINT32_MAX - 1) - base)
        return UINT32_MAX;
    return uint32_t(index + base);
}

long PexaXSIConverter::checked_count(long count, long already)
{
    if (count <= 0)
        return 0;
    // An item takes at least one character, so a count beyond what is left cannot be met: with 50
    // characters left and 10 spoken for, 41 is refused.
    if (count > long(scan.end - scan.cursor) - already)
        throw PexaTextScanner::EndOfData{};
    return count;
}

// ---------------------------------------------------------------- frames

void PexaXSIConverter::scan_frame()
{
    // Nested frames recurse, so the limit keeps a file from using up the call stack.
    if (++depth > max_depth)
        throw PexaError(pxerr_BadFormat, 0, "frames nested too deeply");
    point_transforms.emplace_back();
    normal_transforms.emplace_back();
    std::string_view word;
    while (!get_keyword(word))
    {
        if (word == "Frame")
        {
            get_name();
            move_to_block_start();
            scan_frame();
        }
        else if (word == "FrameTransformMatrix")
            scan_frame_matrix();
        else if (word == "Mesh")
            scan_mesh();
    }
    point_transforms.pop_back();
    normal_transforms.pop_back();
    depth--;
}

void PexaXSIConverter::scan_frame_matrix()
{
    move_to_block_start();
    PexaMatrix_4x4& matrix = point_transforms.back();
    for (auto& row : matrix.m)
        for (float& element : row)
            element = scan.get_float();
    matrix.hint = pxt_MatrixGeneral;
    // A matrix without an inverse gives no way to turn normals, so the frame then counts as
    // identity for points and normals alike.
    if (!matrix.invert(normal_transforms.back()))
    {
        matrix.set_identity();
        normal_transforms.back().set_identity();
    }
    // The matrix's closing brace must be consumed here, or scan_frame would take it for the end of
    // the frame.
    read_to_block_end();
}

void PexaXSIConverter::transform_point(Pexa3DPoint& p) const
{
    float v[4] = {p.x, p.y, p.z, 1.0f};
    // The innermost frame comes first, each outer one working on the result.
    for (auto m = point_transforms.rbegin(); m != point_transforms.rend(); ++m)
        m->multiply(v);
    p = Pexa3DPoint(v[0], v[1], v[2], 1.0f);
}

void PexaXSIConverter::transform_normal(Pexa3DVector& n) const
{
    for (auto m = normal_transforms.rbegin(); m != normal_transforms.rend(); ++m)
    {
        // Scaling shows why the inverse is used: with x doubled, normal (1, 1, 0) becomes (0.5, 1,
        // 0), still at right angles to the edge (1, -1, 0), which is now (2, -1, 0). The fourth
        // row and column are left out, so translation has no effect; the length of the normal may
        // change.
        float const(&N)[4][4] = m->m;
        float const x = N[0][0] * n.x + N[0][1] * n.y + N[0][2] * n.z;
        float const y = N[1][0] * n.x + N[1][1] * n.y + N[1][2] * n.z;
        float const z = N[2][0] * n.x + N[2][1] * n.y + N[2][2] * n.z;
        n = Pexa3DVector(x, y, z, 0.0f);
    }
}

// ---------------------------------------------------------------- meshes

void PexaXSIConverter::begin_mesh(std::string const& name)
{
    // The first mesh goes into the shape that is already the target. Later ones get a shape of
    // their own if obj_conv_mode is not 0 and start_new_shape makes one; otherwise they are
    // appended.
    if (first_mesh_pending)
        first_mesh_pending = false;
    else if (obj_conv_mode != 0 && start_new_shape(name, true))
        take_use(target);
    // The file counts each mesh's points and normals from 0, so the sizes before the mesh are the
    // offsets: with 8 points present, index 2 becomes 10.
    point_base = long(target->points.size());
    normal_base = long(target->normals.size());
    polygon_base = long(target->polygons.size());
    target->set_chunk_name(name);
}

void PexaXSIConverter::end_mesh()
{
    PexaMasterLock guard(*target, 3);
    auto& polygons = target->polygons;
    size_t const points = target->points.size();
    size_t const normals = target->normals.size();
    auto const first = polygons.begin() + std::min(polygon_base, long(polygons.size()));
    polygons.erase(std::remove_if(first, polygons.end(),
                                  [&](Pexa3DPolygon const& polygon) {
                                      for (auto const& v : polygon.vertices)
                                          if (v.point < uint32_t(point_base) || v.point >= points)
                                              return true;
                                      return false;
                                  }),
                   polygons.end());
    // The erase may have invalidated first, so the start is worked out again. A bad normal costs
    // no polygon; it falls back to index 0.
    for (auto p = polygons.begin() + std::min(polygon_base, long(polygons.size())); p != polygons.end(); ++p)
        for (auto& v : p->vertices)
            if (v.normal >= normals)
                v.normal = 0;
}

void PexaXSIConverter::check_indices_of_target()
{
    long const saved = point_base;
    long const saved_polygons = polygon_base;
    // With both bases at 0 end_mesh tests each polygon of the target, not just those of the last
    // mesh; the real bases are put back after it.
    point_base = polygon_base = 0;
    end_mesh();
    point_base = saved;
    polygon_base = saved_polygons;
}

void PexaXSIConverter::scan_mesh()
{
    read_mesh([this] {
        read_triples([this](float x, float y, float z) {
            Pexa3DPoint p(x, y, z, 1.0f);
            transform_point(p);
            // Mirrored after the frame matrices, which work in the file's own coordinates;
            // scan_mesh_normals does the same.
            p.z = -p.z;
            PexaMasterLock guard(*target, 3);
            target->points.push_back(p);
        });
        long const mesh_points = long(target->points.size()) - point_base;
        long const faces = scan.get_integer();
        for (long f = 0; f < faces; f++)
        {
            long const corners = scan.get_integer();
            Pexa3DPolygon polygon;
            for (long v = 0; v < corners; v++)
            {
                long const index = scan.get_integer();
                // The index is tested against this mesh's points before the offset, because an
                // offset past them could become valid once more points are added.
                polygon.vertices.emplace_back().point = index < mesh_points ? offset_index(index, point_base) : UINT32_MAX;
            }
            // Added only when all corners are read, so data ending inside a face leaves no partial
            // polygon.
            PexaMasterLock guard(*target, 3);
            target->polygons.push_back(std::move(polygon));
        }
        std::string_view word;
        while (!get_keyword(word))
        {
            if (word == "MeshMaterialList" && mat_conv_mode != 0 && target_database())
                scan_material_list();
            else if (word == "SI_MeshNormals")
                scan_mesh_normals();
            else if (word == "SI_MeshTextureCoords")
                scan_mesh_texture_coords();
        }
    });
}

void PexaXSIConverter::scan_mesh_normals()
{
    move_to_block_start();
    read_triples([this](float x, float y, float z) {
        Pexa3DVector n(x, y, z, 0.0f);
        transform_normal(n);
        n.z = -n.z;
        PexaMasterLock guard(*target, 3);
        target->normals.push_back(n);
    });
    scan_face_entries([&](Pexa3DPolygonVertex& vertex, long index) { vertex.normal = offset_index(index, normal_base); });
    read_to_block_end();
}

void PexaXSIConverter::scan_mesh_texture_coords()
{
    move_to_block_start();
    struct UV
    {
        float u, v;
    };
    std::vector<UV> coordinates;
    long const count = scan.get_integer();
    for (long i = 0; i < count; i++)
    {
        float const u = scan.get_float();
        float const v = scan.get_float();
        coordinates.push_back(UV{u, -v});
    }
    scan_face_entries([&](Pexa3DPolygonVertex& vertex, long index) {
        // A corner with an index outside the list keeps the coordinates it had.
        if (index < 0 || index >= long(coordinates.size()))
            return;
        vertex.u = coordinates[size_t(index)].u;
        vertex.v = coordinates[size_t(index)].v;
    });
    read_to_block_end();
}

// ---------------------------------------------------------------- materials

Pexa3DMaterial* PexaXSIConverter::obtain_material(std::string const& name, bool& fill)
{
    PexaDataBase* db = target_database();
    fill = false;
    if (!db)
        return nullptr;
    // Asked before get_object, which in mode 1 makes a missing material; afterwards old and new
    // could not be told apart.
    bool const exists = db->get_chunk(kMaterialType, name) != nullptr;
    PexaDBObject* object = nullptr;
    // 1 takes an existing material as it is and fills a new one, 2 takes existing ones only and
    // fills none, 3 makes one under a free name, and 4 overwrites the one of that name.
    switch (mat_conv_mode)
    {
    case 1:
        object = db->get_object(kMaterialType, name);
        fill = !exists;
        break;
    case 2:
        if (!exists)
            return nullptr;
        object = db->get_object(kMaterialType, name);
        break;
    case 3:
        object = db->get_object(kMaterialType, free_chunk_name(*db, kMaterialType, name, ".", 0));
        fill = true;
        break;
    case 4:
        object = db->get_object(kMaterialType, name);
        fill = true;
        break;
    default:
        return nullptr;
    }
    auto* material = dynamic_cast<Pexa3DMaterial*>(object);
    if (!material)
        refuse_object(object);
    related_materials.push_back(material->get_chunk_id());
    return material;
}

void PexaXSIConverter::scan_material_list()
{
    move_to_block_start();
    scan.get_integer(); // the number of materials, which their blocks tell
    long const count = scan.get_integer();
    std::vector<long> face_materials;
    for (long i = 0; i < count; i++)
        face_materials.push_back(scan.get_integer());

    std::string const base_name = target_chunk_name();
    // A null stands for a material that obtain_material did not give, so positions still match the
    // indices in the file.
    std::vector<Pexa3DMaterial*> materials;
    // The list's materials go onto the mesh's faces, also when the data ends inside the list.
    auto assign_and_release = [&] {
        {
            PexaMasterLock guard(*target, 3);
            auto& polygons = target->polygons;
            // Entry n of the list belongs to polygon polygon_base + n. This holds only while the
            // mesh still has a polygon for each face, so end_mesh must not have dropped any yet.
            size_t p = size_t(polygon_base);
            for (long index : face_materials)
            {
                if (p >= polygons.size())
                    break;
                if (index >= 0 && index < long(materials.size()) && materials[size_t(index)])
                    polygons[p].set_material(materials[size_t(index)]);
                p++;
            }
        }
        for (Pexa3DMaterial* material : materials)
            release_use(material);
        materials.clear();
    };
    try
    {
        long counter = 0;
        std::string_view word;
        while (!get_keyword(word))
        {
            if (word != "SI_Material")
                continue;
            move_to_block_start();
            float face[4], specular[3], emissive[3], ambient[3];
            for (float& c : face)
                c = scan.get_float();
            float const power = scan.get_float();
            for (float& c : specular)
                c = scan.get_float();
            for (float& c : emissive)
                c = scan.get_float();
            long const model = scan.get_integer();
            for (float& c : ambient)
                c = scan.get_float();
            std::string texture;
            while (!get_keyword(word))
                if (word == "SI_Texture2D")
                {
                    move_to_block_start();
                    texture = scan.get_string();
                    skip_rest_of_block();
                }

            bool fill = false;
            Pexa3DMaterial* material = obtain_material(base_name + "." + PexaStringTools::long2string(counter++), fill);
            // Stored before it is filled, so that assign_and_release gives its use back if a later
            // step throws.
            materials.push_back(material);
            if (!material || !fill)
                continue;
            material->purge();
            PexaCanvas* canvas = find_map(texture);
            if (!texture.empty())
                related_texturefile.push_back(Pexa3DShapeConvTFileName{texture, material->get_chunk_id()});
            material->modified = true;
            material->emission = PexaFARGBColor{emissive[0], emissive[1], emissive[2], 1.0f};
            material->diffuse = PexaFARGBColor{face[0], face[1], face[2], face[3]};
            material->specular = model == 1 ? PexaFARGBColor{0.0f, 0.0f, 0.0f, 1.0f}
                                            : PexaFARGBColor{specular[0], specular[1], specular[2], 1.0f};
            material->ambient = PexaFARGBColor{ambient[0], ambient[1], ambient[2], 1.0f};
            material->shininess = power;
            material->shade_mode = 1;
            material->light_mode = model == 0 ? 0 : 2;
            if (canvas)
            {
                material->set_texture(canvas);
                release_use(canvas);
            }
        }
    }
    catch (...)
    {
        assign_and_release();
        throw;
    }
    assign_and_release();
}

PexaCanvas* PexaXSIConverter::find_map(std::string const& name)
{
    PexaDataBase* db = target_database();
    if (!db || name.empty())
        return nullptr;
    auto canvas_of = [db](std::string const& canvas_name, bool make) -> PexaCanvas* {
        if (!make && !db->get_chunk(kCanvasType, canvas_name))
            return nullptr;
        PexaDBObject* object = db->get_object(kCanvasType, canvas_name);
        auto* canvas = dynamic_cast<PexaCanvas*>(object);
        if (!canvas)
            release_use(object);
        return canvas;
    };
    if (PexaCanvas* canvas = canvas_of(name, false))
        return canvas;
    // C:\tex\wood.pic is looked for as written, then as wood.pic, then as wood.
    size_t const cut = name.find_last_of("\\/:");
    std::string const file = cut == std::string::npos ? name : name.substr(cut + 1);
    if (PexaCanvas* canvas = canvas_of(file, false))
        return canvas;
    if (file.size() <= 4)
        return nullptr;
    // Only a name without a three-letter extension may make a new canvas: marble does, wood.pic
    // does not. The length test before it keeps the subtraction from wrapping below zero.
    if (file[file.size() - 4] != '.')
        return canvas_of(file, true);
    return canvas_of(file.substr(0, file.size() - 4), false);
}

// ---------------------------------------------------------------- completion

void PexaXSIConverter::finalize_shape()
{
    // The check comes before prepare, so that prepare meets no polygon pointing outside the
    // points.
    check_indices_of_target();
    Pexa3DShape& shape = *target;
    shape.prepare(pxprep_SortByMaterial | pxprep_PolygonNormals | pxprep_GlobalSphere | pxprep_BoundingSphere);
    // Normals from the file are kept; they are computed only when the shape has none at all.
    if (shape.normals.empty())
        shape.compute_normals(0.3f, false);
    finish_shape();
}
