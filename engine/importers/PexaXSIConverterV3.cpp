/*
 * Turns the text of a version 3 scene into points, normals, polygons, materials and curves by
 * scanning the same text three times. The image pass fills `images`, the material pass uses it to
 * resolve texture names and fills `materials` with chunk ids, and the geometry pass looks those
 * ids up for its polygon lists, so the passes depend on their order. In the geometry pass models
 * recurse and share one stack of transforms, which is applied while positions and normals are
 * read; a transform therefore affects only the meshes that follow it.
 */
#include "PexaXSIConverterV3.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>

#include "Pexa3DShape.h"
#include "PexaCanvas.h"
#include "PexaDataBase.h"
#include "PexaError.h"
#include "PexaSceneStream.h"

namespace
{
constexpr unsigned long kMaterialType = pexa_fourcc('3', 'D', 'M', 'a');
constexpr unsigned long kCurveType = pexa_fourcc('C', 'u', 'r', 'v');
// Degrees to radians, as the single-precision value of pi / 180.
constexpr float kDegrees = 0.017453294f;

// The channel a parameter name ends with after `family` ("diffuse.red" of "diffuse."), or null.
float* channel(char const* family, std::string const& name, PexaFARGBColor& colour)
{
    // For "diffuse.red" and the family "diffuse." n is 8 and the rest is "red". A name shorter
    // than the family compares unequal, so substr is not reached with a start beyond the end of
    // the name.
    size_t const n = std::strlen(family);
    if (name.compare(0, n, family) != 0)
        return nullptr;
    std::string const rest = name.substr(n);
    if (rest == "red")
        return &colour.red;
    if (rest == "green")
        return &colour.green;
    if (rest == "blue")
        return &colour.blue;
    if (rest == "alpha")
        return &colour.alpha;
    return nullptr;
}
} // namespace

void PexaXSIConverterV3Transform::prepare()
{
    // The values are negated in place, so prepare must run once per record; a second call would
    // undo the mirroring. Rotation (90, 0, 30) becomes (-90, 0, 30): mirroring z reverses turns
    // about x and y but leaves a turn about z as it is.
    translation[2] = -translation[2];
    rotation[0] = -rotation[0];
    rotation[1] = -rotation[1];
    PexaMatrix_4x4 s, rx, ry, rz, t, a, b, c;
    s.set_scale(scale[0], scale[1], scale[2]);
    rx.set_rotate_x(rotation[0] * kDegrees);
    ry.set_rotate_y(rotation[1] * kDegrees);
    rz.set_rotate_z(rotation[2] * kDegrees);
    t.set_translate(translation[0], translation[1], translation[2]);
    // Each step applies the one before first: S, then Rz, Ry, Rx, then T.
    rz.multiply(s, a);
    ry.multiply(a, b);
    rx.multiply(b, c);
    t.multiply(c, matrix);
}

PexaXSIConverterV3::PexaXSIConverterV3(PexaStreamOperators* stream, Pexa3DShape* target)
    : PexaXSIConverter(stream, target)
{
}

void PexaXSIConverterV3::scan_xsi()
{
    for (void (PexaXSIConverterV3::*pass)() :
         {&PexaXSIConverterV3::scan_images, &PexaXSIConverterV3::scan_materials, &PexaXSIConverterV3::scan_geometry})
    {
        // The cursor only moves forward during a pass, so it is rewound to let the libraries and
        // models stand in any order in the text. Only EndOfData is caught here; another error,
        // such as too deep nesting, leaves the loop and cancels the passes still to come.
        scan.cursor = scan.start;
        try
        {
            (this->*pass)();
        }
        catch (PexaTextScanner::EndOfData const&)
        {
            // The pass read to the end of the data; the next one starts again from the beginning.
        }
    }
}

void PexaXSIConverterV3::find_keyword(std::string_view keyword)
{
    // A closing brace makes get_keyword answer true and is passed over without looking at the
    // word. Without a match the loop is left only by the scanner's end of data, which ends the
    // pass that asked for the keyword.
    std::string_view word;
    while (get_keyword(word) || word != keyword)
    {
    }
}

// ---------------------------------------------------------------- images

void PexaXSIConverterV3::scan_library(std::string_view library, std::string_view entry,
                                      std::function<void(std::string const&)> const& read)
{
    find_keyword(library);
    move_to_block_start();
    long const count = scan.get_integer();
    std::string_view word;
    // Only matching entries are counted, and a count of zero or less reads none. With a count of 3
    // but two entries before the closing brace, the function returns after two.
    for (long read_entries = 0; read_entries < count;)
    {
        if (get_keyword(word))
            return; // the library ended
        if (word != entry)
            continue;
        read_entries++;
        std::string const name = get_name();
        move_to_block_start();
        // `read` has to consume the entry's closing brace, because otherwise the next get_keyword
        // would take that brace for the end of the library.
        read(name);
    }
}

void PexaXSIConverterV3::scan_images()
{
    scan_library("XSI_ImageLibrary", "XSI_Image", [this](std::string const& name) {
        // When an image name occurs twice, the later path replaces the earlier one.
        images[name] = std::string(scan.get_string());
        skip_rest_of_block();
    });
}

// ---------------------------------------------------------------- materials

void PexaXSIConverterV3::scan_materials()
{
    // Without a database `materials` stays empty, and the polygon lists then get no material.
    if (!target_database())
        return;
    last_float = 0.0f;
    last_integer = 0;
    scan_library("SI_MaterialLibrary", "XSI_Material", [this](std::string const& name) {
        bool fill = false;
        Pexa3DMaterial* material = obtain_material(name, fill);
        // The chunk id is kept instead of the pointer because the use on the material is given
        // back before the next entry is read.
        materials[name] = material ? material->get_chunk_id() : -1;
        if (!material || !fill)
        {
            release_use(material);
            skip_rest_of_block();
            return;
        }
        try
        {
            std::string_view word;
            // The loop ends at the brace closing the material, which relies on scan_shader passing
            // its own closing brace. Several shaders in one material write into the same object,
            // so later values win.
            while (!get_keyword(word))
                if (word == "XSI_Shader")
                    scan_shader(*material);
        }
        catch (...)
        {
            // The end of the data arrives here as an exception, and the use must be given back on
            // that path too.
            release_use(material);
            throw;
        }
        release_use(material);
    });
}

void PexaXSIConverterV3::scan_shader(Pexa3DMaterial& material)
{
    get_name();
    material.light_mode = 2;
    scan.get_string(); // the program id
    scan.get_integer();
    long const parameters = std::max(scan.get_integer(), 0L);
    long const connections = std::max(scan.get_integer(), 0L);
    // Connections are read by the same loop as parameters, so the counts are added. Negative
    // counts have become 0 (5 and -1 give 5), and the sum stops at LONG_MAX because signed
    // overflow is undefined. Nothing is allocated from this number.
    long const entries = parameters > LONG_MAX - connections ? LONG_MAX : parameters + connections;
    bool diffuse_in_use = true, specular_in_use = true, incandescence_in_use = true;
    for (long e = 0; e < entries; e++)
    {
        // Each entry is a name, a type and a value, and the type decides how the value is read.
        // This must happen for names that are not used as well, to keep the cursor in step with
        // the entries.
        std::string const name(scan.get_string());
        std::string const type(scan.get_string());
        std::string text;
        if (type == "FLOAT")
            last_float = scan.get_float();
        else if (type == "INTEGER" || type == "BOOLEAN")
            last_integer = scan.get_integer();
        else
            text = scan.get_string();

        float* c = channel("diffuse.", name, material.diffuse);
        if (!c)
            c = channel("ambience.", name, material.ambient);
        if (!c)
            c = channel("specular.", name, material.specular);
        if (!c)
            c = channel("incandescence.", name, material.emission);
        if (!c)
        {
            // "color." is tried last and shares the diffuse colour with "diffuse.", so whichever
            // entry comes later in the shader decides. Only its red channel switches light_mode
            // from 2 to 0.
            c = channel("color.", name, material.diffuse);
            if (name == "color.red")
                material.light_mode = 0;
        }
        if (c)
            *c = last_float;
        else if (name == "shiny")
            material.shininess = last_float;
        else if (name == "diffuse_inuse")
            diffuse_in_use = last_integer != 0;
        else if (name == "specular_inuse")
            specular_in_use = last_integer != 0;
        else if (name == "incand_inuse")
            incandescence_in_use = last_integer != 0;
        else if (name == "tex")
        {
            // An image name missing from the library gives an empty path, for which find_map
            // answers null; the entry is still listed in related_texturefile.
            auto const image = images.find(text);
            std::string const path = image == images.end() ? std::string() : image->second;
            related_texturefile.push_back(Pexa3DShapeConvTFileName{path, material.get_chunk_id()});
            if (PexaCanvas* canvas = find_map(path))
            {
                material.set_texture(canvas);
                release_use(canvas);
            }
        }
    }
    // The flags are applied after all entries because a flag may stand before or after its colour.
    // A diffuse.red of 0.8 with a diffuse_inuse of 0 ends as black with alpha 1.
    PexaFARGBColor const black{0.0f, 0.0f, 0.0f, 1.0f};
    if (!diffuse_in_use)
        material.diffuse = black;
    if (!specular_in_use)
        material.specular = black;
    if (!incandescence_in_use)
        material.emission = black;
    skip_rest_of_block();
    material.modified = true;
}

// ---------------------------------------------------------------- models

void PexaXSIConverterV3::scan_geometry()
{
    // This loop has no exit of its own: it runs until the scanner throws at the end of the data.
    // Nested models are not seen here, since scan_model reads a model to its closing brace.
    std::string_view word;
    for (;;)
        if (!get_keyword(word) && word == "SI_Model")
        {
            move_to_block_start();
            scan_model();
        }
}

void PexaXSIConverterV3::scan_model()
{
    if (++depth > max_depth)
        throw PexaError(pxerr_BadFormat, 0, "models nested too deeply");
    // The stack height at entry lets a model remove just its own transforms. If the outer model
    // has pushed one record, `noted` is 1 for the inner model, which may grow the stack to 2 and
    // cuts it back to 1.
    size_t const noted = transforms.size();
    std::string_view word;
    // Words without a branch need no handling, because the next get_keyword skips their block. The
    // same happens to a curve list when curves are not wanted.
    while (!get_keyword(word))
    {
        if (word == "SI_Model")
        {
            move_to_block_start();
            scan_model();
        }
        else if (word == "SI_Transform")
        {
            move_to_block_start();
            PexaXSIConverterV3Transform record;
            for (float* part : {record.scale, record.rotation, record.translation})
                for (int i = 0; i < 3; i++)
                    part[i] = scan.get_float();
            // The matrix has to be made before the record is copied onto the stack, as transform
            // uses only the stored matrix.
            record.prepare();
            transforms.push_back(record);
            skip_rest_of_block();
        }
        else if (word == "SI_Mesh")
            scan_mesh();
        else if (word == "XSI_CurveList" && curve_conv_mode == 1 && target_database())
            scan_curves();
    }
    while (transforms.size() > noted)
        pop_transform();
    depth--;
}

void PexaXSIConverterV3::transform(float (&v)[4]) const
{
    // The newest record belongs to the innermost model, hence the walk from the back. An empty
    // stack leaves the vector unchanged.
    for (auto record = transforms.rbegin(); record != transforms.rend(); ++record)
        record->matrix.multiply(v);
}

void PexaXSIConverterV3::pop_transform()
{
    transforms.pop_back();
}

void PexaXSIConverterV3::scan_mesh()
{
    // The coordinates live as long as the mesh and carry texture values from its shape to its
    // polygon lists. A list that comes before the shape finds them empty and keeps the default u
    // and v, and a second shape replaces those of the first.
    std::vector<UV> coordinates;
    read_mesh([&] {
        std::string_view word;
        while (!get_keyword(word))
        {
            if (word == "SI_Shape")
            {
                coordinates.clear();
                move_to_block_start();
                scan_shape(coordinates);
            }
            else if (word == "SI_PolygonList")
            {
                move_to_block_start();
                scan_polygonlist(coordinates);
            }
        }
    });
}

void PexaXSIConverterV3::scan_shape(std::vector<UV>& coordinates)
{
    PexaMasterLock guard(*target, 3);
    // An array of positions or normals: a count, a type word, then x, y, z each; z mirrored, then
    // the model transforms with w (1 moves, 0 does not).
    auto read_array = [this](float w, auto&& append) {
        long const count = scan.get_integer();
        scan.get_string();
        for (long i = 0; i < count; i++)
        {
            // A braced initialiser is evaluated from left to right, so the three reads are certain
            // to be x, y and z. The position (1, 2, 3) enters the transforms as (1, 2, -3, 1).
            float v[4] = {scan.get_float(), scan.get_float(), -scan.get_float(), w};
            transform(v);
            append(v);
        }
    };
    // Whether the shape's block closes before the next array (the brace is passed).
    auto closed = [this] {
        // Blanks and commas must be skipped before peeking. Once the brace has been passed the
        // caller has to return at once, since skip_rest_of_block would then run on to the end of
        // the enclosing mesh.
        advance_to_keychar();
        if (scan.peek() != '}')
            return false;
        scan.advance();
        return true;
    };
    scan.get_integer(); // the number of arrays
    scan.get_string();
    read_array(1.0f, [this](float const(&v)[4]) { target->points.emplace_back(v[0], v[1], v[2], 1.0f); });
    if (closed())
        return;
    read_array(0.0f, [this](float const(&v)[4]) { target->normals.emplace_back(v[0], v[1], v[2], 0.0f); });
    if (closed())
        return;
    long const count = scan.get_integer();
    scan.get_string();
    scan.get_string();
    for (long i = 0; i < count; i++)
    {
        float const u = scan.get_float();
        float const v = scan.get_float();
        coordinates.push_back(UV{u, -v});
    }
    skip_rest_of_block();
}

void PexaXSIConverterV3::scan_polygonlist(std::vector<UV> const& coordinates)
{
    PexaMasterLock guard(*target, 3);
    // The list gives the vertex counts of all polygons first, then all point indices, then all
    // normal indices, then all texture indices. The polygons are therefore created in full before
    // any index is stored.
    long const count = scan.get_integer();
    std::string const attributes(scan.get_string());
    std::string const material_name(scan.get_string());
    bool const with_normals = attributes.find("NORMAL") != std::string::npos;
    bool const with_coordinates = attributes.find("TEX_COORD_UV") != std::string::npos;
    scan.get_integer(); // the number of vertices, which the polygons' counts tell

    Pexa3DPolygon model;
    // A name the material library did not list gives no material.
    auto const entry = materials.find(material_name);
    if (PexaDataBase* db = target_database(); db && entry != materials.end())
    {
        // An unused material is recorded as -1, so the id is looked up before the object is
        // requested. An object of another class becomes null through the cast, and its use is
        // still released.
        if (db->get_chunk(kMaterialType, entry->second))
        {
            PexaDBObject* object = db->get_object(kMaterialType, entry->second);
            model.set_material(dynamic_cast<Pexa3DMaterial*>(object));
            release_use(object);
        }
    }
    auto& polygons = target->polygons;
    // The target may already hold polygons of earlier lists or meshes; the loops and the clean-up
    // below start at this index to leave them alone.
    size_t const first = polygons.size();
    long vertices = 0;
    try
    {
        for (long i = 0; i < count; i++)
        {
            // The running total is passed along so that the limit covers the whole list and not
            // just one polygon.
            long const corners = checked_count(scan.get_integer(), vertices);
            vertices += corners;
            // The model polygon is rebuilt only when the count changes: 4, 4, 3 rebuilds it twice.
            // Its vertices stay at their defaults because indices are written only into the
            // copies.
            if (size_t(corners) != model.vertices.size())
                model.vertices.assign(size_t(corners), Pexa3DPolygonVertex{});
            polygons.push_back(model);
        }
    }
    catch (...)
    {
        // None of this list's polygons has point indices yet, so all of them go.
        polygons.erase(polygons.begin() + long(first), polygons.end());
        throw;
    }
    // Polygons whose points the data does not give are not kept.
    size_t given = first;
    try
    {
        // `given` moves on only after a polygon has all its points. If polygons 10 to 14 are being
        // read and the data ends inside 12, then 10 and 11 stay and 12 to 14 are erased.
        for (; given < polygons.size(); given++)
            for (auto& v : polygons[given].vertices)
                v.point = offset_index(scan.get_integer(), point_base);
    }
    catch (...)
    {
        polygons.erase(polygons.begin() + long(given), polygons.end());
        throw;
    }
    if (with_normals)
        for (size_t p = first; p < polygons.size(); p++)
            for (auto& v : polygons[p].vertices)
                v.normal = offset_index(scan.get_integer(), normal_base);
    if (with_coordinates)
        for (size_t p = first; p < polygons.size(); p++)
            for (auto& v : polygons[p].vertices)
            {
                // The index is read even when it turns out to be out of range, to keep later
                // corners aligned. Such a corner keeps its default u and v.
                long const t = scan.get_integer();
                if (t >= 0 && t < long(coordinates.size()))
                {
                    v.u = coordinates[size_t(t)].u;
                    v.v = coordinates[size_t(t)].v;
                }
            }
    skip_rest_of_block();
}

// ---------------------------------------------------------------- curves

void PexaXSIConverterV3::scan_curves()
{
    // The caller has checked that there is a database, which this dereference relies on.
    PexaDataBase& db = *target_database();
    move_to_block_start();
    std::string_view word;
    while (!get_keyword(word))
    {
        if (word != "SI_NurbsCurve")
            continue;
        PexaDBObject* object = db.get_object(kCurveType, get_name());
        auto* curve = dynamic_cast<PexaCurve*>(object);
        if (!curve)
            refuse_object(object);
        // The id is noted before the points are read, so a curve cut short by the end of the data
        // is listed too.
        created_curves.push_back(curve->get_chunk_id());
        try
        {
            move_to_block_start();
            scan.get_integer(); // degree
            scan.get_integer(); // closed
            // This field may be a quoted word or a number. The cursor must stand on its first
            // character for the peek to tell them apart.
            advance_to_keychar();
            if (scan.peek() == '"')
                scan.get_string(); // parameterisation, written as a word
            else
                scan.get_integer();
            long const knots = scan.get_integer();
            for (long k = 0; k < knots; k++)
                scan.get_integer();
            long const points = scan.get_integer();
            for (long i = 0; i < points; i++)
            {
                float const x = scan.get_float();
                float const y = scan.get_float();
                float const z = scan.get_float();
                float const w = scan.get_float();
                // The mark is set with each point, so a curve that breaks off midway still counts
                // as modified; the assignment after the loop covers a curve without points.
                curve->points.emplace_back(x, y, -z, w);
                curve->modified = true;
            }
            curve->modified = true;
            skip_rest_of_block();
        }
        catch (...)
        {
            release_use(curve);
            throw;
        }
        release_use(curve);
    }
}
