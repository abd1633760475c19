// What the mesh importer base gives every importer: texture names, the material merge, new
// shapes in the target's database, the generated scene and the after-work of the destructor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataBaseTestSupport.h"
#include "Pexa3DShape.h"
#include "Pexa3DShapeConverter.h"
#include "PexaAnimElements.h"
#include "PexaCanvas.h"
#include "PexaMemStream.h"

namespace
{
// Drives the mesh importer base step by step on shapes in an in-memory database. The builders are
// registered first, then objects are fetched by type and name, and a HandConverter works on them
// with its target and morph definition set from outside. Results arrive partly in static lists of
// ids shared by all converters, such as created_shapes and related_worldelements, which some tests
// clear or fill themselves. Fetching an object takes a use of it, which the tests give back by
// lowering ref_count.
constexpr uint32_t kShape = pexa_fourcc('3', 'D', 'S', 'h');
constexpr uint32_t kMaterial = pexa_fourcc('3', 'D', 'M', 'a');
constexpr uint32_t kElement = pexa_fourcc('E', 'l', 'e', 'm');

// Makes the object kinds stored by these tests known under their type ids. Each test declares it
// before its database, so it is still there while the database is destroyed.
struct BaseBuilders : RegisteredBuilders
{
    BaseBuilders()
        : RegisteredBuilders({
              {kShape, &Pexa3DShape::db_builder},
              {kMaterial, &Pexa3DMaterial::db_builder},
              {kElement, &build_plain_element},
              {Pexa3DMorphAnimDef::object_type, &Pexa3DMorphAnimDef::db_builder},
          })
    {
    }
};

// An importer whose steps the test drives by hand.
class HandConverter : public Pexa3DShapeConverter
{
public:
    using Pexa3DShapeConverter::Pexa3DShapeConverter;
    using Pexa3DShapeConverter::morph_def;
    using Pexa3DShapeConverter::target;
};

// The settings the tests change, put back afterwards.
struct SavedSettings
{
    // The initialisers read the static settings at construction, so the object must be declared
    // before the first change. Restoring in the destructor also covers a test that an ASSERT
    // leaves early.
    unsigned short flags = Pexa3DShapeConverter::conv_flags;
    int world = Pexa3DShapeConverter::world_conv_mode;
    std::string prefix = Pexa3DShapeConverter::new_texture_prefix;
    ~SavedSettings()
    {
        Pexa3DShapeConverter::conv_flags = flags;
        Pexa3DShapeConverter::world_conv_mode = world;
        Pexa3DShapeConverter::new_texture_prefix = prefix;
    }
};

// get_chunk_name writes into a string passed by reference; returning it lets an expectation use
// the name directly.
std::string chunk_name_of(PexaDBObject const& object)
{
    std::string name;
    object.get_chunk_name(name);
    return name;
}
} // namespace

TEST(ShapeConverterBase, TextureFileNamesAndPrefix)
{
    struct Case
    {
        char const* path;
        char const* file;
        // The name begins after the last backslash, slash or colon. The stem loses a dot with
        // three letters after it, provided something stands before the dot: "a.png" gives "a",
        // while ".png" and "bark.jpeg" stay whole.
        char const* stem;
    } const cases[] = {
        {"C:\\maps\\wood.jpg", "wood.jpg", "wood"},
        {"/textures/brick.png", "brick.png", "brick"},
        {"Disk:Maps:stone.gif", "stone.gif", "stone"},
        {"bark.jpeg", "bark.jpeg", "bark.jpeg"},
        {"a.png", "a.png", "a"},
        {".png", ".png", ".png"},
        {"maps/", "", ""},
        {"", "", ""},
    };
    SavedSettings saved;
    Pexa3DShape shape;
    HandConverter converter(nullptr, &shape);
    for (auto const& c : cases)
    {
        // Preset, so that a path without a file name must actually overwrite both strings to pass.
        std::string file = "old", stem = "old";
        converter.generate_texture_filenames(c.path, file, stem);
        EXPECT_EQ(file, c.file) << c.path;
        EXPECT_EQ(stem, c.stem) << c.path;
    }
    EXPECT_EQ(converter.texture_prefix("wood"), "wood");
    Pexa3DShapeConverter::new_texture_prefix = "tex_";
    EXPECT_EQ(converter.texture_prefix("wood"), "tex_wood");
}

// Three materials: the first textured, the second and third equal in every field, unless the
// third shares the first one's texture.
TEST(ShapeConverterBase, MaterialMergeByEqualityOrSharedTexture)
{
    struct Case
    {
        // 4 merges materials that are equal in every field, 8 those that share a texture, and 12
        // does both.
        unsigned short flags;
        bool third_textured;
        bool in_database;
        // With flag 4 the third polygon moves to material 1, its equal. With 8 and a shared
        // texture it moves to material 0 although the diffuse colours differ. With 8 and no
        // texture on either, materials 1 and 2 stay apart: having none does not count as sharing.
        std::vector<int> expected; // the material each polygon ends with
    } const cases[] = {
        {0, false, true, {0, 1, 2}},
        {4, false, true, {0, 1, 1}},
        {8, false, true, {0, 1, 2}},
        {8, true, true, {0, 1, 0}},
        {12, true, true, {0, 1, 0}},
        {4, false, false, {0, 1, 2}}, // nothing without a database
    };
    BaseBuilders builders;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.flags) + (c.third_textured ? " textured" : ""));
        PexaMemStream file;
        PexaDataBase db(&file);
        PexaCanvas texture;
        Pexa3DMaterial* m[3];
        for (int i = 0; i < 3; i++)
            m[i] = get<Pexa3DMaterial>(db, kMaterial, "m" + std::to_string(i));
        // Sets the first material apart, so equality alone can't merge it with the others.
        m[0]->diffuse.red = 0.5f;
        m[0]->set_texture(&texture);
        m[1]->shade_mode = m[2]->shade_mode = 1;
        if (c.third_textured)
            m[2]->set_texture(&texture);

        Pexa3DShape plain;
        // The plain shape belongs to no database, which is the case where merging must leave the
        // polygons as they are.
        Pexa3DShape* shape = c.in_database ? get<Pexa3DShape>(db, kShape, "shape") : &plain;
        shape->polygons.resize(3);
        for (int i = 0; i < 3; i++)
            shape->polygons[size_t(i)].set_material(m[i]);
        // The list is static and holds ids, not pointers. Ids left from the previous case would
        // refer to a database that is gone.
        Pexa3DShapeConverter::related_materials.clear();
        for (auto* material : m)
            Pexa3DShapeConverter::related_materials.push_back(material->get_chunk_id());

        Pexa3DShapeConverter::merge_identical_materials(shape, c.flags);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(shape->polygons[size_t(i)].material, m[c.expected[size_t(i)]]) << i;
        // Whatever locking the merge does must be balanced when it returns.
        EXPECT_EQ(shape->lock_count, 0);
        shape->polygons.clear();
        for (auto* material : m)
        {
            // The texture is a local declared after the database and so is destroyed before it.
            // The materials must let go of it first.
            material->set_texture(nullptr);
            material->ref_count--;
        }
        if (c.in_database)
            shape->ref_count--;
    }
}

TEST(ShapeConverterBase, NewShapesAreMadeInTheTargetsDatabase)
{
    BaseBuilders builders;
    SavedSettings saved;
    // Without a database the current target stays.
    Pexa3DShape plain;
    {
        HandConverter converter(nullptr, &plain);
        EXPECT_FALSE(converter.start_new_shape("next", true));
        EXPECT_EQ(converter.target, &plain);
        EXPECT_TRUE(Pexa3DShapeConverter::created_shapes.empty());
    }

    PexaMemStream file;
    PexaDataBase db(&file);
    auto* first = get<Pexa3DShape>(db, kShape, "first");
    // Occupies an id, so the search for a free one has something to step over and ends at 2 for
    // the second shape. The test itself needs no use of this shape.
    get<Pexa3DShape>(db, kShape, "taken")->ref_count--;
    first->ref_count++; // the importer's own use of its target
    {
        HandConverter converter(nullptr, first);
        auto* def = get<Pexa3DMorphAnimDef>(db, Pexa3DMorphAnimDef::object_type, "def");
        // The use taken by fetching the definition passes to the converter, which gives it back
        // when the shape is finished. That is why the count is 0 below without the test lowering
        // it.
        converter.morph_def = def;
        ASSERT_TRUE(converter.start_new_shape("second", true));
        // The one it left was finished and given back; the morph definition too.
        EXPECT_EQ(Pexa3DShapeConverter::created_shapes, std::vector<long>{first->get_chunk_id()});
        // Two uses were held, the test's and the importer's. Finishing the shape gave back the
        // importer's.
        EXPECT_EQ(first->ref_count, 1);
        EXPECT_EQ(def->ref_count, 0);
        EXPECT_EQ(converter.morph_def, nullptr);
        // The new shape took the first free id from the old one's and the name.
        Pexa3DShape* second = converter.target;
        EXPECT_NE(second, first);
        EXPECT_EQ(second->get_chunk_id(), 2);
        EXPECT_EQ(chunk_name_of(*second), "second");
        EXPECT_EQ(second->ref_count, 0);
        EXPECT_TRUE(second->polygons.empty());
        // Without finishing, the shape it leaves keeps its use and is not listed.
        second->ref_count++;
        ASSERT_TRUE(converter.start_new_shape("", false));
        EXPECT_EQ(second->ref_count, 1);
        EXPECT_EQ(Pexa3DShapeConverter::created_shapes.size(), 1u);
        EXPECT_EQ(converter.target->get_chunk_id(), 3);
        second->ref_count--;
        // The destructor still has work to do, so the converter leaves the scope with a target the
        // test holds.
        converter.target = first;
    }
    first->ref_count--;
}

TEST(ShapeConverterBase, TheGeneratedSceneHoldsAnElementPerFinishedShape)
{
    BaseBuilders builders;
    SavedSettings saved;
    PexaMemStream file;
    PexaDataBase db(&file);
    auto* target = get<Pexa3DShape>(db, kShape, "scene");
    auto* animated = get<Pexa3DShape>(db, kShape, "animated");
    auto* def = get<Pexa3DMorphAnimDef>(db, Pexa3DMorphAnimDef::object_type, "animated");
    {
        // Mode 0 builds no scene even though a shape has been finished, so the list of elements
        // stays empty.
        Pexa3DShapeConverter::world_conv_mode = 0;
        HandConverter converter(nullptr, target);
        converter.finalize_shape();
        converter.generate_world();
        EXPECT_TRUE(Pexa3DShapeConverter::related_worldelements.empty());
        Pexa3DShapeConverter::created_shapes.clear(); // nothing finished: no scene either
        Pexa3DShapeConverter::world_conv_mode = 1;
        converter.generate_world();
        EXPECT_TRUE(Pexa3DShapeConverter::related_worldelements.empty());
    }
    {
        HandConverter converter(nullptr, target);
        converter.finalize_shape();
        // Swapping the target by hand finishes two shapes with one converter, so the scene gets
        // two children in this order.
        converter.target = animated;
        converter.finalize_shape();
        converter.target = target;
        // Pairs the definition's id with the shape's. This link is what makes the second child a
        // morph animation instead of a plain shape element.
        Pexa3DShapeConverter::related_morphdefs.push_back({def->get_chunk_id(), animated->get_chunk_id()});
        // The destructor builds the scene.
    }
    // Checked after the block, because the scene does not exist until the converter is destroyed.
    ASSERT_EQ(Pexa3DShapeConverter::related_worldelements.size(), 1u);
    // Looking the element up by id takes a use, given back at the end. The cast yields null for a
    // missing object or one of another kind.
    auto* root = dynamic_cast<PexaElement*>(db.get_object(kElement, Pexa3DShapeConverter::related_worldelements[0]));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(chunk_name_of(*root), "scene");
    EXPECT_EQ(root->name, "scene(root)");
    EXPECT_TRUE(root->modified);
    ASSERT_EQ(root->elements.size(), 2u);
    // The children follow the order of finishing: the target first, then the animated shape.
    auto* still = dynamic_cast<Pexa3DShapeElement*>(root->elements.front());
    auto* morph = dynamic_cast<Pexa3DMorphAnim*>(root->elements.back());
    ASSERT_TRUE(still && morph);
    EXPECT_EQ(still->shape, target);
    EXPECT_EQ(still->name, "scene");
    EXPECT_EQ(morph->shape, animated);
    EXPECT_EQ(morph->name, "animated");
    EXPECT_EQ(morph->def, def);
    EXPECT_EQ(morph->morph_flags, 7);
    root->ref_count--;
    def->ref_count--;
    animated->ref_count--;
    target->ref_count--;
}
