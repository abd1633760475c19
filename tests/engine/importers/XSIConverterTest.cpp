// The dotXSI importers, reading the hand-written models of the xsi folder through the mesh reader:
// a version 2.01 file (nested frames, a singular frame matrix, materials with a texture, normals
// and texture coordinates) and a version 3.0 file (image and material libraries, two transforms
// in one model and a nested model, polygons of varying sizes, a curve), into a shape outside any
// database and into shapes, materials, canvases and curves of a real database.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "MeshImportSupport.h"
#include "PexaMemStream.h"
#include "PexaTextScanner.h"
#include "PexaXSIConverter.h"
#include "PexaXSIConverterV3.h"

namespace
{
constexpr uint32_t kCurveChunk = pexa_fourcc('C', 'u', 'r', 'v');

using Corners = std::vector<std::array<float, 3>>;

std::string xsi_model(std::string const& name)
{
    return mesh_model("xsi", name);
}

struct XSIBuilders : MeshBuilders
{
    RegisteredBuilders curves{{{kCurveChunk, &PexaCurve::db_builder}}};
};

// A database on a memory stream that holds an empty canvas named "wood", for find_map.
struct DataBaseWithWood
{
    PexaMemStream file;
    PexaDataBase db{&file};
    DataBaseWithWood() { get<PexaCanvas>(db, kCanvasChunk, "wood")->ref_count--; }
};

Corners corners_of(Pexa3DShape const& shape, Pexa3DPolygon const& polygon)
{
    Corners out;
    for (auto const& v : polygon.vertices)
        if (v.point < shape.points.size())
        {
            Pexa3DPoint const& p = shape.points[v.point];
            // Rounded, so that rotations by a float pi / 2 compare.
            out.push_back({std::round(p.x * 1000.0f) / 1000.0f + 0.0f, std::round(p.y * 1000.0f) / 1000.0f + 0.0f,
                           std::round(p.z * 1000.0f) / 1000.0f + 0.0f});
        }
        else
            ADD_FAILURE() << "point index " << v.point << " outside " << shape.points.size();
    return out;
}

// The polygon with these corners (the polygons are sorted by material when a shape is finished).
Pexa3DPolygon const* polygon_at(Pexa3DShape const& shape, Corners const& corners)
{
    for (auto const& polygon : shape.polygons)
        if (corners_of(shape, polygon) == corners)
            return &polygon;
    ADD_FAILURE() << "no polygon at the corners given";
    return nullptr;
}

void expect_near(Pexa3DVector const& v, float x, float y, float z)
{
    EXPECT_NEAR(v.x, x, 1e-5f);
    EXPECT_NEAR(v.y, y, 1e-5f);
    EXPECT_NEAR(v.z, z, 1e-5f);
}

Pexa3DVector normal_of(Pexa3DShape const& shape, Pexa3DPolygonVertex const& v)
{
    EXPECT_LT(v.normal, shape.normals.size());
    return v.normal < shape.normals.size() ? shape.normals[v.normal] : Pexa3DVector();
}

void expect_uv(Pexa3DPolygonVertex const& v, float u, float w)
{
    EXPECT_FLOAT_EQ(v.u, u);
    EXPECT_FLOAT_EQ(v.v, w);
}

void expect_colour(PexaFARGBColor const& c, float r, float g, float b, float a)
{
    EXPECT_FLOAT_EQ(c.red, r);
    EXPECT_FLOAT_EQ(c.green, g);
    EXPECT_FLOAT_EQ(c.blue, b);
    EXPECT_FLOAT_EQ(c.alpha, a);
}

// Every index of every polygon lies within its list.
void expect_sound(Pexa3DShape const& shape)
{
    for (auto const& polygon : shape.polygons)
        for (auto const& v : polygon.vertices)
        {
            ASSERT_LT(v.point, shape.points.size());
            ASSERT_LT(v.normal, shape.normals.size());
        }
}

std::string material_name(Pexa3DPolygon const* polygon)
{
    return polygon && polygon->material ? chunk_name(*polygon->material) : std::string("(none)");
}

// The version 2.01 model's faces: the Box inside both frames (moved by (1, 2, 3), then scaled by
// 2, z mirrored), the Lid inside the singular frame (scaled only).
Corners const kBoxTriangle = {{2, 4, -6}, {4, 4, -6}, {4, 6, -6}};
Corners const kBoxQuad = {{2, 4, -6}, {4, 4, -6}, {4, 6, -6}, {2, 6, -6}};
Corners const kLid = {{0, 0, -2}, {2, 0, -2}, {0, 2, -2}};

void expect_frames_geometry(Pexa3DShape const& box, Pexa3DShape const& lid)
{
    Pexa3DPolygon const* triangle = polygon_at(box, kBoxTriangle);
    Pexa3DPolygon const* quad = polygon_at(box, kBoxQuad);
    ASSERT_TRUE(triangle && quad);
    // Normals through the inverse frames, not renormalised, z mirrored; an index outside the
    // normals (7) is reset to 0.
    expect_vector(normal_of(box, triangle->vertices[0]), 0, 0, -0.5f);
    expect_vector(normal_of(box, triangle->vertices[2]), 0.5f, 0, 0);
    expect_vector(normal_of(box, quad->vertices[0]), 0.5f, 0, 0);
    expect_vector(normal_of(box, quad->vertices[3]), 0, 0, -0.5f);
    // Texture coordinates (u, -v), 1.0e-1 read with its exponent; index 9 leaves the vertex alone.
    expect_uv(triangle->vertices[1], 1.0f, -0.25f);
    expect_uv(triangle->vertices[2], 1.0f, -0.1f);
    expect_uv(quad->vertices[0], 1.0f, -0.1f);
    expect_uv(quad->vertices[2], 0.0f, 0.0f);
    expect_uv(quad->vertices[3], 1.0f, -0.25f);
    EXPECT_NE(polygon_at(lid, kLid), nullptr);
    expect_sound(box);
    expect_sound(lid);
}

// The version 3.0 model: the box mesh turned by 90 degrees about z and moved by (1, 0, -4), then
// scaled by 2; the triangle of the nested model moved by (0, 0, -10) before both.
Corners const kQuad = {{2, 0, -8}, {2, -2, -8}, {4, -2, -8}, {4, 0, -8}};
Corners const kSideA = {{2, 0, -8}, {2, -2, -8}, {3, -1, -10}};
Corners const kSideB = {{2, -2, -8}, {4, -2, -8}, {3, -1, -10}};
Corners const kCap = {{4, -2, -8}, {4, 0, -8}, {3, -1, -10}};
Corners const kTriangle = {{2, 0, -28}, {2, -2, -28}, {4, 0, -28}};

void expect_model_geometry(Pexa3DShape const& box, Pexa3DShape const& tri)
{
    Pexa3DPolygon const* quad = polygon_at(box, kQuad);
    Pexa3DPolygon const* a = polygon_at(box, kSideA);
    Pexa3DPolygon const* b = polygon_at(box, kSideB);
    ASSERT_TRUE(quad && a && b);
    EXPECT_NE(polygon_at(box, kCap), nullptr);
    EXPECT_NE(polygon_at(tri, kTriangle), nullptr);
    // The cap's second polygon names point 9 of a mesh of 5 and is dropped.
    EXPECT_EQ(box.polygons.size() - (&box == &tri ? 1u : 0u), 4u);
    // Normals are turned and scaled, not moved.
    expect_near(normal_of(box, quad->vertices[0]), 0, 0, -2);
    expect_near(normal_of(box, a->vertices[0]), 0, -2, 0);
    expect_near(normal_of(box, b->vertices[1]), 0, -2, 0);
    expect_near(normal_of(box, b->vertices[0]), 0, 0, -2);
    expect_uv(quad->vertices[2], 1.0f, -1.0f);
    expect_uv(a->vertices[2], 0.0f, -1.0f);
    expect_uv(b->vertices[2], 0.0f, 0.0f); // coordinate 7 of 4
    expect_sound(box);
    expect_sound(tri);
}
} // namespace

// ---------------------------------------------------------------- the tokenizer

TEST(XSITokenizer, NumbersKeepTheirExponents)
{
    PexaTextScanner scan;
    scan.exponents = true;
    scan.load(std::string_view("1.5e-3;-2E+2,7e 4.e1 x1e5"));
    EXPECT_FLOAT_EQ(scan.get_float(), 0.0015f);
    EXPECT_FLOAT_EQ(scan.get_float(), -200.0f);
    EXPECT_FLOAT_EQ(scan.get_float(), 7.0f); // an "e" without digits is no exponent
    EXPECT_FLOAT_EQ(scan.get_float(), 4.0f);
    EXPECT_FLOAT_EQ(scan.get_float(), 1.0f);
    EXPECT_FLOAT_EQ(scan.get_float(), 100000.0f);
}

// ---------------------------------------------------------------- version 1.x and 2.x

TEST(XSIImport, FramesNormalsAndCoordinatesWithoutADatabase)
{
    SavedConversionSettings settings;
    for (int mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        Pexa3DShapeConverter::obj_conv_mode = mode; // no database: every mesh into the shape
        Pexa3DShape shape;
        import_plain(shape, xsi_model("frames.xsi"));
        EXPECT_TRUE(Pexa3DShapeConverter::converter_used);
        // The face with point 9 of 4 is dropped.
        EXPECT_EQ(shape.polygons.size(), 3u);
        EXPECT_EQ(shape.points.size(), 7u);
        expect_frames_geometry(shape, shape);
        for (auto const& polygon : shape.polygons)
            EXPECT_EQ(polygon.material, nullptr);
        EXPECT_TRUE(Pexa3DShapeConverter::related_materials.empty());
        EXPECT_EQ(Pexa3DShapeConverter::created_shapes.size(), 1u);
        EXPECT_EQ(shape.ref_count, 0);
        EXPECT_EQ(shape.lock_count, 0);
    }
}

TEST(XSIImport, MeshesMaterialsAndTexturesInADatabase)
{
    SavedConversionSettings settings;
    Pexa3DShapeConverter::obj_conv_mode = 1;
    MeshBuilders builders;
    DataBaseWithWood base;
    PexaDataBase& db = base.db;
    Pexa3DShape* box = import_chunk(db, xsi_model("frames.xsi"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(chunk_name(*box), "Box");
    ASSERT_EQ(Pexa3DShapeConverter::created_shapes.size(), 2u);
    EXPECT_EQ(Pexa3DShapeConverter::created_shapes[0], box->get_chunk_id());
    Pexa3DShape* lid = shape_by_id(db, Pexa3DShapeConverter::created_shapes[1]);
    ASSERT_NE(lid, nullptr);
    EXPECT_EQ(chunk_name(*lid), "Lid");
    EXPECT_EQ(lid->polygons.size(), 1u);
    EXPECT_EQ(lid->ref_count, 1);
    expect_frames_geometry(*box, *lid);
    // Lid has no normals of its own: they were computed.
    EXPECT_FALSE(lid->normals.empty());

    // Materials named after the mesh; material index 1 on the triangle, 0 on the quad.
    Pexa3DPolygon const* triangle = polygon_at(*box, kBoxTriangle);
    Pexa3DPolygon const* quad = polygon_at(*box, kBoxQuad);
    ASSERT_TRUE(triangle && quad);
    EXPECT_EQ(material_name(triangle), "Box.1");
    EXPECT_EQ(material_name(quad), "Box.0");
    Pexa3DMaterial const& lit = *quad->material;
    expect_colour(lit.diffuse, 1, 0, 0, 1);
    expect_colour(lit.specular, 0, 0, 0, 1); // shading model 1
    expect_colour(lit.emission, 0.1f, 0.1f, 0.1f, 1);
    expect_colour(lit.ambient, 0.2f, 0.2f, 0.2f, 1);
    EXPECT_FLOAT_EQ(lit.shininess, 20.0f);
    EXPECT_EQ(lit.light_mode, 2);
    EXPECT_EQ(lit.shade_mode, 1);
    // The texture C:\maps\wood.pic found the canvas of its stem.
    ASSERT_NE(lit.texture, nullptr);
    EXPECT_EQ(chunk_name(*lit.texture), "wood");
    Pexa3DMaterial const& unlit = *triangle->material;
    expect_colour(unlit.diffuse, 0, 1, 0, 0.5f);
    expect_colour(unlit.specular, 0.3f, 0.3f, 0.3f, 1);
    EXPECT_EQ(unlit.light_mode, 0);
    EXPECT_EQ(unlit.texture, nullptr);
    ASSERT_EQ(Pexa3DShapeConverter::related_texturefile.size(), 1u);
    EXPECT_EQ(Pexa3DShapeConverter::related_texturefile[0].name, "C:\\maps\\wood.pic");
    EXPECT_EQ(Pexa3DShapeConverter::related_texturefile[0].material_id, lit.get_chunk_id());
    EXPECT_EQ(Pexa3DShapeConverter::related_materials.size(), 2u);
    // The materials are held by their polygons only.
    EXPECT_EQ(lit.ref_count, 1);
    EXPECT_EQ(unlit.ref_count, 1);
    lid->ref_count--;
    box->ref_count--;
}

TEST(XSIImport, MaterialsReadBeforeTheDataEndsInsideTheListAreAssigned)
{
    SavedConversionSettings settings;
    MeshBuilders builders;
    PexaMemStream file;
    PexaDataBase db(&file);
    std::string const text = xsi_model("frames.xsi");
    // Cut inside the second material: only the first one (index 0) exists.
    Pexa3DShape* box = import_chunk(db, text.substr(0, text.find("     5.0;")));
    ASSERT_NE(box, nullptr);
    Pexa3DPolygon const* quad = polygon_at(*box, kBoxQuad);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(material_name(quad), "Box.0");
    EXPECT_EQ(material_name(polygon_at(*box, kBoxTriangle)), "(none)");
    if (quad->material)
    {
        EXPECT_EQ(quad->material->ref_count, 1); // its polygon's use only
    }
    box->ref_count--;
}

TEST(XSIImport, MaterialModes)
{
    struct Case
    {
        int mode;
        bool existing;
        std::string quad_material;
        float red; // of the quad's material
    } const cases[] = {
        {1, false, "Box.0", 1.0f},  {1, true, "Box.0", 0.25f},  {2, false, "(none)", 0.0f},
        {2, true, "Box.0", 0.25f},  {3, true, "Box.0.0", 1.0f}, {4, true, "Box.0", 1.0f},
        {0, true, "(none)", 0.0f},  {5, true, "(none)", 0.0f},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.mode) + (c.existing ? " existing" : ""));
        SavedConversionSettings settings;
        Pexa3DShapeConverter::mat_conv_mode = c.mode;
        MeshBuilders builders;
        PexaMemStream file;
        PexaDataBase db(&file);
        if (c.existing)
        {
            auto* old = get<Pexa3DMaterial>(db, kMaterialChunk, "Box.0");
            old->diffuse.red = 0.25f;
            old->ref_count--;
        }
        Pexa3DShape* box = import_chunk(db, xsi_model("frames.xsi"));
        Pexa3DPolygon const* quad = polygon_at(*box, kBoxQuad);
        ASSERT_NE(quad, nullptr);
        EXPECT_EQ(material_name(quad), c.quad_material);
        if (quad->material)
        {
            EXPECT_FLOAT_EQ(quad->material->diffuse.red, c.red);
        }
        box->ref_count--;
    }
}

TEST(XSIImport, FindMapLooksForTheWholeNameTheFileNameAndTheStem)
{
    struct Case
    {
        std::vector<std::string> canvases;
        std::string texture;
        std::string found; // "" for none
    } const cases[] = {
        {{"C:\\maps\\wood.jpg", "wood.jpg", "wood"}, "C:\\maps\\wood.jpg", "C:\\maps\\wood.jpg"},
        {{"wood.jpg", "wood"}, "C:\\maps\\wood.jpg", "wood.jpg"},
        {{"wood"}, "maps/wood.jpg", "wood"},
        {{"wood"}, "disk:wood.jpg", "wood"},
        {{}, "C:\\maps\\wood.jpg", ""},
        {{}, "a.jpg", ""},      // four characters or fewer
        {{}, "maps/wood.tiff", "wood.tiff"}, // no three-letter extension: made empty
        {{"x"}, "", ""},
    };
    SavedConversionSettings settings;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.texture);
        MeshBuilders builders;
        PexaMemStream file;
        PexaDataBase db(&file);
        for (auto const& name : c.canvases)
            get<PexaCanvas>(db, kCanvasChunk, name)->ref_count--;
        auto* shape = get<Pexa3DShape>(db, kShapeChunk, "holder");
        PexaMemStream empty;
        PexaXSIConverter converter(&empty, shape);
        PexaCanvas* canvas = converter.find_map(c.texture);
        EXPECT_EQ(canvas ? chunk_name(*canvas) : std::string(), c.found);
        if (canvas)
        {
            EXPECT_EQ(canvas->ref_count, 1);
            canvas->ref_count--;
        }
        shape->ref_count--;
    }
}

// ---------------------------------------------------------------- version 3

TEST(XSI3Import, ModelsWithoutADatabase)
{
    SavedConversionSettings settings;
    Pexa3DShapeConverter::curve_conv_mode = 1;
    Pexa3DShape shape;
    import_plain(shape, xsi_model("model.xsi"));
    expect_model_geometry(shape, shape);
    for (auto const& polygon : shape.polygons)
        EXPECT_EQ(polygon.material, nullptr);
    EXPECT_TRUE(Pexa3DShapeConverter::created_curves.empty());
    EXPECT_TRUE(Pexa3DShapeConverter::related_texturefile.empty());
    EXPECT_EQ(shape.ref_count, 0);
}

TEST(XSI3Import, LibrariesModelsAndCurvesInADatabase)
{
    SavedConversionSettings settings;
    Pexa3DShapeConverter::obj_conv_mode = 1;
    Pexa3DShapeConverter::curve_conv_mode = 1;
    XSIBuilders builders;
    DataBaseWithWood base;
    PexaDataBase& db = base.db;
    Pexa3DShape* box = import_chunk(db, xsi_model("model.xsi"));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(chunk_name(*box), "MSH-box");
    ASSERT_EQ(Pexa3DShapeConverter::created_shapes.size(), 2u);
    Pexa3DShape* tri = shape_by_id(db, Pexa3DShapeConverter::created_shapes[1]);
    ASSERT_NE(tri, nullptr);
    EXPECT_EQ(chunk_name(*tri), "MSH-tri");
    expect_model_geometry(*box, *tri);

    // Polygon lists find their materials by the file's names.
    Pexa3DPolygon const* quad = polygon_at(*box, kQuad);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(material_name(quad), "Paint");
    EXPECT_EQ(material_name(polygon_at(*box, kCap)), "Flat");
    EXPECT_EQ(material_name(polygon_at(*tri, kTriangle)), "(none)");
    Pexa3DMaterial const& paint = *quad->material;
    expect_colour(paint.diffuse, 0.5f, 0.25f, 0.15f, 1.0f);
    expect_colour(paint.specular, 1.0f, 0, 0, 1); // "COLOR" typed: the last float read
    expect_colour(paint.emission, 0, 0, 0, 1);    // incand_inuse 0
    EXPECT_FLOAT_EQ(paint.shininess, 30.0f);
    EXPECT_EQ(paint.light_mode, 2);
    ASSERT_NE(paint.texture, nullptr);
    EXPECT_EQ(chunk_name(*paint.texture), "wood");
    Pexa3DMaterial const& flat = *polygon_at(*box, kCap)->material;
    expect_colour(flat.diffuse, 0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(flat.light_mode, 0);

    auto* dark = get<Pexa3DMaterial>(db, kMaterialChunk, "Dark");
    expect_colour(dark->diffuse, 0, 0, 0, 1); // diffuse_inuse 0
    expect_colour(dark->ambient, 0.3f, 0.2f, 0.2f, 1);
    EXPECT_EQ(dark->texture, nullptr);
    EXPECT_EQ(dark->ref_count, 1); // the fetch above only
    // Texture files: the image table's path, or nothing for an image the library lacks.
    ASSERT_EQ(Pexa3DShapeConverter::related_texturefile.size(), 2u);
    EXPECT_EQ(Pexa3DShapeConverter::related_texturefile[0].name, "maps/wood.png");
    EXPECT_EQ(Pexa3DShapeConverter::related_texturefile[0].material_id, paint.get_chunk_id());
    EXPECT_EQ(Pexa3DShapeConverter::related_texturefile[1].name, "");
    EXPECT_EQ(Pexa3DShapeConverter::related_texturefile[1].material_id, dark->get_chunk_id());
    dark->ref_count--;

    // The curve: control points with z mirrored, without the model's transforms.
    ASSERT_EQ(Pexa3DShapeConverter::created_curves.size(), 1u);
    auto* curve = dynamic_cast<PexaCurve*>(db.get_object(kCurveChunk, Pexa3DShapeConverter::created_curves[0]));
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(chunk_name(*curve), "CRV-path");
    ASSERT_EQ(curve->points.size(), 3u);
    expect_point(curve->points[1], 1, 2, -3);
    EXPECT_FLOAT_EQ(curve->points[2].w, 0.5f);
    EXPECT_EQ(curve->ref_count, 1);
    curve->ref_count--;
    tri->ref_count--;
    box->ref_count--;
}

TEST(XSI3Import, ModeZeroJoinsTheMeshesThroughTheBases)
{
    SavedConversionSettings settings;
    XSIBuilders builders;
    PexaMemStream file;
    PexaDataBase db(&file);
    Pexa3DShape* shape = import_chunk(db, xsi_model("model.xsi"));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(chunk_name(*shape), "MSH-tri");
    EXPECT_EQ(shape->polygons.size(), 5u);
    expect_model_geometry(*shape, *shape);
    EXPECT_TRUE(Pexa3DShapeConverter::created_curves.empty()); // curve_conv_mode 0
    shape->ref_count--;
}

// ---------------------------------------------------------------- damaged files

TEST(XSIImport, NestingDeeperThanTheLimitEndsTheImport)
{
    SavedConversionSettings settings;
    for (bool v3 : {false, true})
    {
        SCOPED_TRACE(v3 ? "version 3" : "version 2");
        std::string const open = v3 ? "SI_Model m {\n" : "Frame f {\n";
        std::string const mesh = v3 ? "SI_Mesh a { SI_Shape s { 1, \"O\", 3, \"POSITION\", 0,0,0, 1,0,0, 0,1,0, }\n"
                                      "SI_PolygonList p { 1, \"\", \"\", 3, 3, 0,1,2, } }\n"
                                    : "Mesh a { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }\n";
        std::string text = v3 ? "xsi 0300txt 0032\n" : "xsi 0201txt 0032\n";
        text += open + mesh;
        for (long i = 0; i < 200; i++)
            text += open;
        text += mesh;
        for (long i = 0; i < 201; i++)
            text += "}\n";
        Pexa3DShape shape;
        import_plain(shape, text);
        EXPECT_EQ(shape.polygons.size(), 1u); // the mesh before the deep nesting
    }
}

TEST(XSIImport, CountsBeyondTheDataAllocateNothing)
{
    SavedConversionSettings settings;
    struct Case
    {
        std::string text;
        size_t polygons;
    } const cases[] = {
        // The second polygon's count exceeds what the rest of the text can hold: the list is dropped.
        {"xsi 0300txt 0032\nSI_Model m { SI_Mesh a { SI_Shape s { 1, \"O\", 3, \"POSITION\", 0,0,0, 1,0,0, 0,1,0, }\n"
         "SI_PolygonList p { 3, \"NORMAL\", \"\", 3, 3, 2000000000, 2000000000, 0,1,2, } } }\n",
         0},
        // The second face's indices run to the end of the data: the first face stays.
        {"xsi 0201txt 0032\nFrame f { Mesh a { 3; 0;0;0;, 1;0;0;, 0;1;0;; 2; 3;0,1,2;, 2000000000;0,1; } }\n", 1},
    };
    for (auto const& c : cases)
    {
        Pexa3DShape shape;
        import_plain(shape, c.text);
        EXPECT_EQ(shape.polygons.size(), c.polygons);
        expect_sound(shape);
    }
}

TEST(XSIImport, CutOrAlteredFilesNeverReadOutsideTheirData)
{
    SavedConversionSettings settings;
    Pexa3DShapeConverter::curve_conv_mode = 1;
    for (char const* name : {"frames.xsi", "model.xsi"})
        for (int mode : {0, 1})
        {
            SCOPED_TRACE(std::string(name) + " mode " + std::to_string(mode));
            Pexa3DShapeConverter::obj_conv_mode = mode;
            std::string const text = xsi_model(name);
            XSIBuilders builders;
            DataBaseWithWood base;
            PexaDataBase& db = base.db;
            import_damaged(db, text, 8, 23, [](Pexa3DShape const& shape) { expect_sound(shape); });
        }
}
