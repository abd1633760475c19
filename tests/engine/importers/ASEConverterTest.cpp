// The ASE importer, reading the hand-written models of the ase folder through the mesh reader:
// into a shape outside any database, and into shapes, materials, morph definitions and scene
// elements of a real database on a memory stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "MeshImportSupport.h"
#include "PexaASEConverter.h"
#include "PexaMemStream.h"
#include "PexaTextScanner.h"

namespace
{
// The polygon whose first vertex is that point.
Pexa3DPolygon const* polygon_from(Pexa3DShape const& shape, uint32_t point)
{
    for (auto const& polygon : shape.polygons)
        if (polygon.vertices[0].point == point)
            return &polygon;
    ADD_FAILURE() << "no polygon starts at point " << point;
    return nullptr;
}

std::string material_name(Pexa3DPolygon const* polygon)
{
    return polygon && polygon->material ? chunk_name(*polygon->material) : std::string("(none)");
}

// The shapes the last import finished: chunk name to shape, each with a use taken.
struct ImportedShapes
{
    std::vector<Pexa3DShape*> shapes;
    std::vector<std::string> names;

    explicit ImportedShapes(PexaDataBase& db)
    {
        for (long id : Pexa3DShapeConverter::created_shapes)
        {
            Pexa3DShape* shape = shape_by_id(db, id);
            EXPECT_NE(shape, nullptr);
            shapes.push_back(shape);
            names.push_back(shape ? chunk_name(*shape) : std::string());
        }
    }
    ~ImportedShapes()
    {
        for (Pexa3DShape* shape : shapes)
            if (shape)
                shape->ref_count--;
    }
    Pexa3DShape& named(std::string const& name)
    {
        auto at = std::find(names.begin(), names.end(), name);
        if (at == names.end())
            throw std::runtime_error("no shape " + name);
        return *shapes[size_t(at - names.begin())];
    }
};
} // namespace

// ---------------------------------------------------------------- the lexer

TEST(ASELexer, NumbersAreRunsOfSignsPointsAndDigits)
{
    PexaTextScanner scan;
    scan.load(std::string_view("  1.5e-3 x-.5: 5.7 -- 1.2.3 +7 12"));
    EXPECT_FLOAT_EQ(scan.get_float(), 1.5f);
    EXPECT_FLOAT_EQ(scan.get_float(), -3.0f);
    EXPECT_FLOAT_EQ(scan.get_float(), -0.5f);
    EXPECT_EQ(scan.get_integer(), 5);
    EXPECT_EQ(scan.get_integer(), 0); // "--" holds no number
    EXPECT_FLOAT_EQ(scan.get_float(), 1.2f);
    EXPECT_EQ(scan.get_integer(), 7);
    // The last number ends with the data and is read whole; the next look is the end.
    EXPECT_EQ(scan.get_integer(), 12);
    EXPECT_THROW(scan.get_number(), PexaTextScanner::EndOfData);
}

TEST(ASELexer, StringsKeywordsAndBlocks)
{
    PexaTextScanner scan;
    scan.load(std::string_view("*NAME \"a {b}\" \r\n Blinn\t{ x \"}\" { y } } tail \"open"));
    scan.move_to_char('*');
    EXPECT_EQ(scan.get_string(), "a {b}");
    EXPECT_EQ(scan.get_keyword(), "Blinn");
    scan.skip_block();
    EXPECT_EQ(scan.get_keyword(), "tail");
    EXPECT_THROW(scan.get_string(), PexaTextScanner::EndOfData);
}

// Numbers of a model may end in an exponent; each reads as one number, and the numbers after it
// keep their places (the texture vertex and the face that follow the vertices).
TEST(ASEImport, NumbersWithAnExponentReadAsOneNumber)
{
    struct Case
    {
        char const* xyz;
        float x, y, z;
    };
    Case const cases[] = {
        {"1.5e-3 2.0000 4.0000", 0.0015f, 2, 4},
        {"1E2 -2.5e+1 3", 100, -25, 3},
        {"-1.25E-2 0 7e0", -0.0125f, 0, 7},
        {"6.02e1 .5e1 -0e5", 60.2f, 5, 0},
        {"2 3 4", 2, 3, 4},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.xyz);
        SavedConversionSettings settings;
        std::string const model = std::string("*3DSMAX_ASCIIEXPORT\t200\n"
                                              "*GEOMOBJECT {\n\t*NODE_NAME \"N\"\n\t*MESH {\n"
                                              "\t\t*MESH_NUMVERTEX 3\n\t\t*MESH_NUMFACES 1\n"
                                              "\t\t*MESH_VERTEX_LIST {\n"
                                              "\t\t\t*MESH_VERTEX 0\t") +
                                  c.xyz +
                                  "\n\t\t\t*MESH_VERTEX 1\t1e1\t0\t0\n"
                                  "\t\t\t*MESH_VERTEX 2\t0\t1.0E+1\t0\n\t\t}\n"
                                  "\t\t*MESH_FACE_LIST {\n"
                                  "\t\t\t*MESH_FACE 0: A: 0 B: 1 C: 2 AB: 1 BC: 1 CA: 0\n\t\t}\n"
                                  "\t\t*MESH_NUMTVERTEX 1\n\t\t*MESH_TVERTLIST {\n"
                                  "\t\t\t*MESH_TVERT 0\t2.5e-1\t5E-1\t0\n\t\t}\n"
                                  "\t\t*MESH_NUMTVFACES 1\n\t\t*MESH_TFACELIST {\n"
                                  "\t\t\t*MESH_TFACE 0\t0\t0\t0\n\t\t}\n\t}\n}\n";
        Pexa3DShape shape;
        import_plain(shape, model);
        ASSERT_EQ(shape.points.size(), 3u);
        // The file's y and z are swapped.
        expect_point(shape.points[0], c.x, c.z, c.y);
        expect_point(shape.points[1], 10, 0, 0);
        expect_point(shape.points[2], 0, 0, 10);
        ASSERT_EQ(shape.polygons.size(), 1u);
        expect_indices_in_range(shape);
        Pexa3DPolygon const& face = shape.polygons[0];
        EXPECT_EQ(face.vertices[1].point, 1u);
        EXPECT_EQ(face.vertices[2].point, 2u);
        EXPECT_FLOAT_EQ(face.vertices[0].u, 0.25f);
        EXPECT_FLOAT_EQ(face.vertices[0].v, -0.5f);
    }
}

// ---------------------------------------------------------------- without a database

TEST(ASEImport, WithoutADatabaseEverythingGoesIntoTheGivenShape)
{
    SavedConversionSettings settings;
    Pexa3DShapeConverter::obj_conv_mode = 1;
    Pexa3DShapeConverter::anim_conv_mode = 1;
    Pexa3DShape shape;
    import_plain(shape, ase_model("objects.ase"));
    EXPECT_TRUE(Pexa3DShapeConverter::converter_used);

    // The file's y and z are swapped.
    ASSERT_EQ(shape.points.size(), 6u);
    expect_point(shape.points[0], 1, 3, 2);
    expect_point(shape.points[2], 7, 10, 8);
    expect_point(shape.points[5], -2, 0, -1.5f);
    ASSERT_EQ(shape.polygons.size(), 2u);
    expect_indices_in_range(shape);

    // The second object's faces count from its own first point and colour.
    Pexa3DPolygon const& left = shape.polygons[0];
    Pexa3DPolygon const& right = shape.polygons[1];
    EXPECT_EQ(left.vertices[1].point, 1u);
    EXPECT_EQ(right.vertices[0].point, 3u);
    EXPECT_EQ(right.vertices[1].point, 5u);
    EXPECT_EQ(right.vertices[2].point, 4u);
    // Texture vertices give u and -v.
    EXPECT_FLOAT_EQ(left.vertices[0].u, 0.25f);
    EXPECT_FLOAT_EQ(left.vertices[0].v, -0.75f);
    EXPECT_FLOAT_EQ(left.vertices[1].v, -0.5f);
    EXPECT_FLOAT_EQ(right.vertices[2].u, 0.5f);
    ASSERT_EQ(shape.colors.size(), 3u);
    EXPECT_EQ(shape.colors[2].blue, 1.0f);
    EXPECT_EQ(left.vertices[0].color, 0u);
    EXPECT_EQ(left.vertices[2].color, 1u);
    EXPECT_EQ(right.vertices[0].color, 2u);
    // No materials without a database; the file gave no normals, so they were computed.
    EXPECT_EQ(left.material, nullptr);
    EXPECT_TRUE(Pexa3DShapeConverter::related_materials.empty());
    ASSERT_EQ(Pexa3DShapeConverter::created_shapes.size(), 1u);
    EXPECT_EQ(Pexa3DShapeConverter::created_shapes[0], 0);
    EXPECT_GE(shape.normals.size(), shape.points.size());

    // Animations are not read either: the morphing object's key frames leave the mesh as it is.
    Pexa3DShape morph;
    import_plain(morph, ase_model("morph.ase"));
    EXPECT_EQ(morph.points.size(), 6u);
    EXPECT_EQ(morph.polygons.size(), 2u);
    EXPECT_TRUE(Pexa3DShapeConverter::related_morphdefs.empty());
    expect_indices_in_range(morph);
}

// ---------------------------------------------------------------- objects and groups

TEST(ASEImport, ObjectsBecomeShapesByTheObjectMode)
{
    struct Case
    {
        char const* model;
        int mode;
        std::vector<std::string> shapes;
        std::vector<size_t> polygons;
    } const cases[] = {
        {"groups.ase", 0, {"model"}, {4}},
        {"groups.ase", 1, {"model", "B", "C", "D"}, {1, 1, 1, 1}},
        {"groups.ase", 2, {"model", "C", "Solo"}, {2, 1, 1}},
        {"objects.ase", 1, {"model", "Right"}, {1, 1}},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(std::string(c.model) + " mode " + std::to_string(c.mode));
        SavedConversionSettings settings;
        Pexa3DShapeConverter::obj_conv_mode = c.mode;
        MeshBuilders builders;
        PexaMemStream file;
        PexaDataBase db(&file);
        Pexa3DShape* model = import_chunk(db, ase_model(c.model));
        ImportedShapes imported(db);
        EXPECT_EQ(imported.names, c.shapes);
        for (size_t i = 0; i < imported.shapes.size() && i < c.polygons.size(); i++)
        {
            EXPECT_EQ(imported.shapes[i]->polygons.size(), c.polygons[i]) << imported.names[i];
            expect_indices_in_range(*imported.shapes[i]);
            EXPECT_TRUE(imported.shapes[i]->modified);
        }
        // The handed-in shape holds the first object (or group) and keeps only the reader's use.
        EXPECT_EQ(imported.shapes[0], model);
        EXPECT_EQ(model->ref_count, 2);
        model->ref_count--;
    }
}

TEST(ASEImport, ASecondObjectInOneShapeIsOffsetByWhatTheShapeHeld)
{
    SavedConversionSettings settings;
    Pexa3DShape shape;
    import_plain(shape, ase_model("groups.ase"));
    ASSERT_EQ(shape.polygons.size(), 4u);
    // Object B's face index 0 is the shape's point 3, the first point of B.
    EXPECT_EQ(shape.polygons[1].vertices[0].point, 3u);
    expect_point(shape.points[3], 10, 0, 0);
    expect_point(shape.points[11], 30, 0, 1);
}

// ---------------------------------------------------------------- normals

TEST(ASEImport, AVertexWithTwoNormalsStaysOnePointWithTwoNormals)
{
    for (unsigned short flags : {0, 2})
    {
        SCOPED_TRACE(flags);
        SavedConversionSettings settings;
        Pexa3DShapeConverter::obj_conv_mode = 1;
        Pexa3DShapeConverter::conv_flags = flags;
        MeshBuilders builders;
        PexaMemStream file;
        PexaDataBase db(&file);
        import_chunk(db, ase_model("normals.ase"))->ref_count--;
        ImportedShapes imported(db);
        ASSERT_EQ(imported.names, (std::vector<std::string>{"model", "Flat", "Turned"}));

        // Roof: its two faces meet at points 0 and 1 with the normals of their own planes (the
        // file's (0, 0, 1) is the engine's (0, 1, 0)).
        Pexa3DShape& roof = imported.named("model");
        expect_indices_in_range(roof);
        EXPECT_EQ(roof.points.size(), 4u);
        Pexa3DPolygon const* up = polygon_from(roof, 0);
        Pexa3DPolygon const* side = polygon_from(roof, 1);
        ASSERT_TRUE(up && side);
        for (int v = 0; v < 3; v++)
        {
            expect_vector(roof.normals[up->vertices[size_t(v)].normal], 0, 1, 0);
            expect_vector(roof.normals[side->vertices[size_t(v)].normal], 0, 0, 1);
        }
        EXPECT_EQ(up->vertices[0].point, side->vertices[1].point);

        // Flat: point 0 has the same normal on both faces; only with bit 1 they share one entry.
        Pexa3DShape& flat = imported.named("Flat");
        expect_indices_in_range(flat);
        EXPECT_EQ(flat.points.size(), 4u);
        ASSERT_EQ(flat.polygons.size(), 2u);
        uint32_t const first = flat.polygons[0].vertices[0].normal;
        uint32_t const second = flat.polygons[1].vertices[0].normal;
        expect_vector(flat.normals[first], 0, 1, 0);
        expect_vector(flat.normals[second], 0, 1, 0);
        EXPECT_EQ(first == second, flags == 2);

        // Turned: normals go through the inverse of the node's turn about z; positions do not.
        Pexa3DShape& turned = imported.named("Turned");
        expect_point(turned.points[1], 1, 0, 0);
        for (auto const& v : turned.polygons.at(0).vertices)
            expect_vector(turned.normals[v.normal], 0, 0, 1);
    }
}

TEST(ASEImport, FlagBitZeroRecomputesAndMergesTheNormals)
{
    SavedConversionSettings settings;
    Pexa3DShapeConverter::conv_flags = pxconv_MergeNormals;
    Pexa3DShape shape;
    import_plain(shape, ase_model("normals.ase"));
    expect_indices_in_range(shape);
    for (size_t i = 0; i < shape.normals.size(); i++)
        for (size_t j = i + 1; j < shape.normals.size(); j++)
        {
            Pexa3DVector const& a = shape.normals[i];
            Pexa3DVector const& b = shape.normals[j];
            EXPECT_FALSE(a.x == b.x && a.y == b.y && a.z == b.z) << i << " " << j;
        }
}

// ---------------------------------------------------------------- materials

TEST(ASEImport, MaterialsOfAStandardAMultiSubObjectAndADoubleSidedMaterial)
{
    SavedConversionSettings settings;
    Pexa3DShapeConverter::obj_conv_mode = 1;
    MeshBuilders builders;
    PexaMemStream file;
    PexaDataBase db(&file);
    import_chunk(db, ase_model("materials.ase"))->ref_count--;
    ImportedShapes imported(db);
    ASSERT_EQ(imported.names, (std::vector<std::string>{"model", "Plank", "Card", "Lost"}));

    // One material per standard material and sub-material; the containers and the second side
    // of the double-sided material make none, its first side takes its name.
    std::vector<std::string> taken;
    for (long id : Pexa3DShapeConverter::related_materials)
        taken.push_back(db.get_chunk_name(kMaterialChunk, id));
    EXPECT_EQ(taken, (std::vector<std::string>{"Wood", "Red", "Blue", "Two faced"}));
    for (char const* absent : {"Multi", "Front", "Back"})
        EXPECT_EQ(db.get_chunk(kMaterialChunk, std::string(absent)), nullptr) << absent;

    // Faces take their sub-material by their id; an id beyond the sub-materials leaves none.
    Pexa3DShape& box = imported.named("model");
    EXPECT_EQ(material_name(polygon_from(box, 0)), "Red");
    EXPECT_EQ(material_name(polygon_from(box, 1)), "Blue");
    EXPECT_EQ(material_name(polygon_from(box, 2)), "(none)");
    EXPECT_EQ(material_name(&imported.named("Plank").polygons.at(0)), "Wood");
    EXPECT_EQ(material_name(&imported.named("Card").polygons.at(0)), "Two faced");
    EXPECT_EQ(material_name(&imported.named("Lost").polygons.at(0)), "(none)");

    // A diffuse map makes the diffuse colour white and the ambient grey, the mean of its own.
    Pexa3DMaterial* wood = polygon_from(imported.named("Plank"), 0)->material;
    EXPECT_FLOAT_EQ(wood->diffuse.red, 1.0f);
    EXPECT_FLOAT_EQ(wood->diffuse.blue, 1.0f);
    EXPECT_FLOAT_EQ(wood->diffuse.alpha, 0.75f);
    EXPECT_FLOAT_EQ(wood->ambient.red, 0.6f);
    EXPECT_FLOAT_EQ(wood->ambient.blue, 0.6f);
    EXPECT_FLOAT_EQ(wood->specular.green, 0.8f);
    EXPECT_EQ(wood->shade_mode, 1);
    EXPECT_EQ(wood->light_mode, 2); // the shapes have no vertex colours
    Pexa3DMaterial* blue = polygon_from(box, 1)->material;
    EXPECT_FLOAT_EQ(blue->diffuse.blue, 1.0f);
    EXPECT_FLOAT_EQ(blue->diffuse.red, 0.0f);
    EXPECT_EQ(polygon_from(box, 0)->material->shade_mode, 0); // "Constant"

    // Every finished shape lists the maps again: the map of the double-sided material's second
    // side has no material and is not listed.
    auto const& files = Pexa3DShapeConverter::related_texturefile;
    ASSERT_EQ(files.size(), 8u);
    EXPECT_EQ(files[0].name, "C:\\maps\\wood.jpg");
    EXPECT_EQ(files[0].material_id, wood->get_chunk_id());
    EXPECT_EQ(files[1].name, "wood.png");
    EXPECT_EQ(files[1].material_id, polygon_from(box, 0)->material->get_chunk_id());
}

TEST(ASEImport, MaterialModesMeetTheMaterialsOfTheDatabase)
{
    struct Case
    {
        int mode;
        char const* prefix;
        std::vector<std::string> existing;
        char const* wood;     // the material the Plank gets
        bool wood_filled;     // its diffuse is the file's (white, from the map)
        size_t materials;     // material chunks after the import
    } const cases[] = {
        {1, "", {"Wood"}, "Wood", false, 4},
        {1, "imp_", {}, "imp_Wood", true, 4},
        {2, "", {"Wood", "Blue"}, "Wood", false, 2},
        {3, "", {"Wood"}, "Wood 2", true, 5},
        {3, "", {"Wood", "Wood 2", "Red"}, "Wood 3", true, 7},
        {4, "imp_", {"imp_Wood"}, "imp_Wood", true, 4},
        {0, "", {}, "(none)", false, 0},
        {9, "", {"Wood"}, "(none)", false, 1},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " prefix " + c.prefix);
        SavedConversionSettings settings;
        Pexa3DShapeConverter::obj_conv_mode = 1;
        Pexa3DShapeConverter::mat_conv_mode = c.mode;
        Pexa3DShapeConverter::new_material_prefix = c.prefix;
        MeshBuilders builders;
        PexaMemStream file;
        PexaDataBase db(&file);
        for (std::string const& name : c.existing)
        {
            auto* old = get<Pexa3DMaterial>(db, kMaterialChunk, name);
            old->diffuse = PexaFARGBColor{0.1f, 0.1f, 0.1f, 1.0f};
            old->modified = true;
            old->ref_count--;
        }
        import_chunk(db, ase_model("materials.ase"))->ref_count--;
        ImportedShapes imported(db);
        Pexa3DPolygon const& plank = imported.named("Plank").polygons.at(0);
        EXPECT_EQ(material_name(&plank), c.wood);
        if (plank.material)
        {
            EXPECT_FLOAT_EQ(plank.material->diffuse.red, c.wood_filled ? 1.0f : 0.1f);
        }
        size_t chunks = 0;
        if (PexaFSChunkTypeNode* node = db.get_chunk_type_node(kMaterialChunk))
            chunks = node->get_chunk_list().size();
        EXPECT_EQ(chunks, c.materials);
    }
}

TEST(ASEImport, MaterialsMadeByTheImportAreColouredByVerticesWhenEveryShapeHasColours)
{
    for (int mode : {0, 1})
    {
        SCOPED_TRACE(mode);
        SavedConversionSettings settings;
        Pexa3DShapeConverter::obj_conv_mode = mode;
        MeshBuilders builders;
        PexaMemStream file;
        PexaDataBase db(&file);
        import_chunk(db, ase_model("objects.ase"))->ref_count--;
        auto* paint = get<Pexa3DMaterial>(db, kMaterialChunk, "Paint");
        EXPECT_EQ(paint->light_mode, 1);
        EXPECT_EQ(paint->shade_mode, 1);
        paint->ref_count--;
    }
}

// ---------------------------------------------------------------- animation and scene

TEST(ASEImport, MorphAnimationsAndTheGeneratedScene)
{
    SavedConversionSettings settings;
    Pexa3DShapeConverter::obj_conv_mode = 1;
    Pexa3DShapeConverter::anim_conv_mode = 1;
    Pexa3DShapeConverter::world_conv_mode = 1;
    MeshBuilders builders;
    PexaMemStream file;
    {
        PexaDataBase db(&file);
        import_chunk(db, ase_model("morph.ase"))->ref_count--;
        ImportedShapes imported(db);
        ASSERT_EQ(imported.names, (std::vector<std::string>{"model", "Blob"}));
        Pexa3DShape& blob = imported.named("Blob");

        ASSERT_EQ(Pexa3DShapeConverter::related_morphdefs.size(), 1u);
        auto const record = Pexa3DShapeConverter::related_morphdefs[0];
        EXPECT_EQ(record.shape_id, blob.get_chunk_id());
        EXPECT_EQ(db.get_chunk_name(Pexa3DMorphAnimDef::object_type, record.morphdef_id), "Blob");
        auto* def = dynamic_cast<Pexa3DMorphAnimDef*>(db.get_object(Pexa3DMorphAnimDef::object_type, record.morphdef_id));
        ASSERT_NE(def, nullptr);
        ASSERT_EQ(def->sequences.size(), 1u);
        ASSERT_EQ(def->sequences[0].size(), 3u);
        // Key frames at 0, 160 and 320 ticks: 33.3 ms each, 30 frames a second; the last keeps the
        // spacing before it.
        int k = 0;
        for (PexaAnimFrame* f : def->sequences[0])
        {
            auto* frame = static_cast<Pexa3DMorphAnimFrame*>(f);
            EXPECT_NEAR(frame->frame_rate, 30.0f, 0.01f) << k;
            EXPECT_NEAR(frame->duration, 33.333f, 0.01f) << k;
            ASSERT_EQ(frame->points.size(), blob.points.size());
            expect_point(frame->points[2], 0, float(2 * k), 2);
            ASSERT_EQ(frame->normals.size(), blob.normals.size());
            expect_vector(frame->normals[0], 0, 1, 0);
            k++;
        }
        def->ref_count--;

        // The scene: a root named after the target holding a mesh element and a morphing one.
        ASSERT_EQ(Pexa3DShapeConverter::related_worldelements.size(), 1u);
        long const root_id = Pexa3DShapeConverter::related_worldelements[0];
        EXPECT_EQ(db.get_chunk_name(kElementChunk, root_id), "model");
    }
    // Everything was written to the database and comes back from it.
    PexaDataBase db(&file);
    auto* root = get<PexaElement>(db, kElementChunk, "model");
    EXPECT_EQ(root->name, "model(root)");
    ASSERT_EQ(root->elements.size(), 2u);
    auto* still = dynamic_cast<Pexa3DShapeElement*>(root->elements.front());
    auto* morph = dynamic_cast<Pexa3DMorphAnim*>(root->elements.back());
    ASSERT_TRUE(still && morph);
    EXPECT_EQ(dynamic_cast<Pexa3DMorphAnim*>(still), nullptr);
    EXPECT_EQ(still->name, "model");
    EXPECT_EQ(morph->name, "Blob");
    EXPECT_EQ(morph->morph_flags, pxmorph_Points | pxmorph_Normals | pxmorph_Colors);
    ASSERT_NE(morph->shape, nullptr);
    EXPECT_EQ(chunk_name(*morph->shape), "Blob");
    ASSERT_NE(morph->def, nullptr);
    EXPECT_EQ(morph->def->frame_count(), 3);
    root->ref_count--;
}

TEST(ASEImport, AnimationModesNameAndFillTheDefinitions)
{
    struct Case
    {
        int mode;
        std::vector<std::string> definitions; // after two imports
        size_t sequences;                     // of the definition named Blob
    } const cases[] = {
        {1, {"Blob"}, 1},
        {2, {"Blob", "Blob.1"}, 1},
        {3, {"Blob"}, 2},
        {4, {}, 0},
        {-1, {}, 0},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.mode);
        SavedConversionSettings settings;
        Pexa3DShapeConverter::obj_conv_mode = 1;
        Pexa3DShapeConverter::anim_conv_mode = c.mode;
        MeshBuilders builders;
        PexaMemStream file;
        PexaDataBase db(&file);
        import_chunk(db, ase_model("morph.ase"), "first")->ref_count--;
        import_chunk(db, ase_model("morph.ase"), "second")->ref_count--;
        std::vector<std::string> names;
        if (PexaFSChunkTypeNode* node = db.get_chunk_type_node(Pexa3DMorphAnimDef::object_type))
            for (auto const& chunk : node->get_chunk_list())
                names.push_back(chunk.name);
        EXPECT_EQ(names, c.definitions);
        if (c.sequences)
        {
            auto* def = get<Pexa3DMorphAnimDef>(db, Pexa3DMorphAnimDef::object_type, "Blob");
            EXPECT_EQ(def->sequences.size(), c.sequences);
            EXPECT_EQ(def->sequences.back().size(), 3u);
            def->ref_count--;
        }
        else
            EXPECT_TRUE(Pexa3DShapeConverter::related_morphdefs.empty());
    }
}

// ---------------------------------------------------------------- bad input

TEST(ASEImport, EntriesThatNameNothingAreDropped)
{
    SavedConversionSettings settings;
    Pexa3DShape shape;
    import_plain(shape, ase_model("damaged.ase"));
    expect_indices_in_range(shape);
    ASSERT_EQ(shape.points.size(), 4u);
    // 1.5e-3 is one number: the vertex is (0.0015, 2, 4).
    expect_point(shape.points[3], 0.0015f, 4, 2);

    // Faces with a point outside the object and the face with a repeated point are gone.
    ASSERT_EQ(shape.polygons.size(), 2u);
    Pexa3DPolygon const* first = polygon_from(shape, 0);
    Pexa3DPolygon const* fourth = polygon_from(shape, 1);
    ASSERT_TRUE(first && fourth);
    EXPECT_EQ(fourth->vertices[1].point, 3u);

    // Texture vertices beyond the list give (0, 0); faces beyond the object are not touched.
    EXPECT_FLOAT_EQ(first->vertices[0].u, 0.5f);
    EXPECT_FLOAT_EQ(first->vertices[0].v, -0.25f);
    EXPECT_FLOAT_EQ(first->vertices[1].u, 0.0f);
    EXPECT_FLOAT_EQ(fourth->vertices[1].v, 0.0f);
    EXPECT_FLOAT_EQ(fourth->vertices[2].u, 0.5f);
    // Colour faces with a colour or face outside their lists are dropped whole.
    EXPECT_EQ(first->vertices[1].color, 1u);
    for (auto const& v : fourth->vertices)
        EXPECT_EQ(v.color, 0u);
    // Vertex normals before any face normal, of an unknown face or vertex are dropped.
    for (auto const& v : first->vertices)
        expect_vector(shape.normals[v.normal], 0, 1, 0);
    for (auto const& v : fourth->vertices)
        expect_vector(shape.normals[v.normal], 1, 0, 0);
}

TEST(ASEImport, EveryCutOfAModelImportsWhatCameBeforeIt)
{
    SavedConversionSettings settings;
    Pexa3DShapeConverter::obj_conv_mode = 1;
    Pexa3DShapeConverter::anim_conv_mode = 1;
    for (char const* name : {"objects.ase", "normals.ase", "materials.ase", "morph.ase", "damaged.ase"})
    {
        std::string const model = ase_model(name);
        for (size_t length = 19; length < model.size(); length += 11)
        {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(length));
            Pexa3DShape shape;
            ASSERT_NO_THROW(import_plain(shape, model.substr(0, length)));
            expect_indices_in_range(shape);
        }
    }
    // Into a database, where materials, shapes and definitions are made on the way.
    MeshBuilders builders;
    for (char const* name : {"materials.ase", "morph.ase"})
    {
        std::string const model = ase_model(name);
        for (size_t length = 19; length < model.size(); length += 97)
        {
            SCOPED_TRACE(std::string(name) + " in a database, cut at " + std::to_string(length));
            PexaMemStream file;
            PexaDataBase db(&file);
            Pexa3DShape* shape = import_chunk(db, model.substr(0, length));
            ImportedShapes imported(db);
            for (Pexa3DShape* s : imported.shapes)
                expect_indices_in_range(*s);
            shape->ref_count--;
        }
    }
}

TEST(ASEImport, GroupsNestedTooDeeplyEndTheImportThere)
{
    SavedConversionSettings settings;
    std::string model = ase_model("groups.ase");
    for (int depth = 0; depth < 100000; depth++)
        model += "*GROUP \"deep\" {\n";
    model += ase_model("objects.ase").substr(19);
    Pexa3DShape shape;
    import_plain(shape, model);
    // The four objects before the deep groups are kept, the ones below them not read.
    EXPECT_EQ(shape.polygons.size(), 4u);
    expect_indices_in_range(shape);
}
