// Engine resources stored in an object database and read back with every stored link resolved:
// a textured mesh, an element tree showing it, and the other kinds that link to resources.
#include <gtest/gtest.h>

#include "DataBaseTestSupport.h"
#include "Pexa3DShape.h"
#include "Pexa3DShapeElement.h"
#include "PexaCanvas.h"
#include "PexaCanvasElement.h"
#include "PexaCanvasFont.h"
#include "PexaDataBase.h"
#include "PexaMemStream.h"
#include "PexaMetaElement.h"
#include "PexaPrimitiveElement.h"
#include "PexaSceneStream.h"

namespace
{

// The same codes register the builders and fetch objects by name, so the two uses cannot drift
// apart.
constexpr uint32_t kCanvas = PexaCanvas::object_type;
constexpr uint32_t kFont = PexaCanvasFont::object_type;
constexpr uint32_t kMaterial = pexa_fourcc('3', 'D', 'M', 'a');
constexpr uint32_t kMesh = pexa_fourcc('3', 'D', 'S', 'h');
constexpr uint32_t kElement = pexa_fourcc('E', 'l', 'e', 'm');

// The builders of the kinds stored here, registered for the span of a test.
struct Builders : RegisteredBuilders
{
    // Hands the base a table from kind code to builder function. The kinds in the last four rows
    // are not fetched by name in these tests; they appear as children inside the stored scene, so
    // reading it back needs their builders too.
    Builders()
        : RegisteredBuilders({
              {kCanvas, &PexaCanvas::db_builder},
              {kFont, &PexaCanvasFont::db_builder},
              {kMaterial, &Pexa3DMaterial::db_builder},
              {kMesh, &Pexa3DShape::db_builder},
              {kElement, &build_plain_element},
              {pexa_fourcc('E', '3', 'd', 's'), &Pexa3DShapeElement::db_builder},
              {pexa_fourcc('E', 'c', 'a', 'n'), &PexaCanvasElement::db_builder},
              {pexa_fourcc('E', 'm', 'e', 't'), &PexaMetaElement::db_builder},
              {pexa_fourcc('E', 'p', 'r', 'i'), &PexaPrimitiveElement::db_builder},
          })
    {
    }
};

// Despite the name, the parent may hold several children: index picks one by position. The caller
// must know that it exists, since EXPECT records a failure without stopping. A child of another
// type gives a null pointer and a failure naming the index.
template <class T>
T* only_child(PexaElementContainer* parent, size_t index)
{
    EXPECT_GT(parent->elements.size(), index);
    auto it = parent->elements.begin();
    std::advance(it, index);
    T* child = dynamic_cast<T*>(*it);
    EXPECT_NE(child, nullptr) << index;
    return child;
}

} // namespace

// The first database lives just inside the inner block, and no line there saves the whole file.
// What the second one finds in the stream must therefore be stored by the time the first is
// destroyed. The pointer comparisons show that links resolve to shared objects and not to copies.
TEST(DataBaseRoundTrip, AMeshAndTheTreeShowingItComeBackWithEveryLink)
{
    Builders builders;
    PexaMemStream file;
    {
        PexaDataBase db(&file);
        auto* texture = get<PexaCanvas>(db, kCanvas, "texture");
        texture->compression = 6;
        texture->create(8, 4);
        // Red is full and blue is zero, so swapped channels would show in the pixel checked after
        // reading.
        PexaARGBColor colour(0xFFFF, 0x8000, 0, 0xFFFF);
        texture->fill(colour);
        // Each object fetched from the database is marked by hand, after its last change.
        texture->modified = true;

        auto* material = get<Pexa3DMaterial>(db, kMaterial, "material");
        material->set_texture(texture);
        material->shininess = 12;
        material->modified = true;

        auto* mesh = get<Pexa3DShape>(db, kMesh, "cube");
        mesh->compression = 6;
        mesh->make_cube(2, false);
        mesh->set_material(material);
        PexaExtraTexturePass pass;
        pass.set_texture(texture);
        mesh->pass_sets.push_back(PexaExtraTexturePassSet{pass});
        // Index 0 names the set pushed on the line before; reading refuses an index that names no
        // set.
        mesh->polygons[0].pass_set = 0;
        mesh->modified = true;

        auto* target = get<PexaElement>(db, kElement, "target");
        target->name = "target";
        target->modified = true;

        auto* font = get<PexaCanvasFont>(db, kFont, "font");
        font->set_font_canvas(texture, 2, 2, 2);
        font->modified = true;

        auto* scene = get<PexaElement>(db, kElement, "scene");
        // The children come from new and not from the database, so the second database reaches
        // them just through the scene's tree.
        auto* shown = new Pexa3DShapeElement();
        shown->set_shape(mesh);
        shown->link(scene);
        auto* picture = new PexaCanvasElement();
        picture->set_canvas(texture);
        picture->link(scene);
        auto* primitive = new PexaPrimitiveElement();
        primitive->set_texture(texture);
        primitive->link(scene);
        auto* meta = new PexaMetaElement();
        meta->set_element(target);
        meta->link(shown);
        scene->modified = true;

        // Gives back one use for each object fetched by name above, leaving the uses held by the
        // links.
        for (PexaDBObject* o : std::initializer_list<PexaDBObject*>{texture, material, mesh, target, font, scene})
            o->ref_count--;
    }

    PexaDataBase db(&file);
    // Looks at the chunk's own entry before the mesh is asked for.
    EXPECT_EQ(db.get_chunk(kMesh, std::string("cube"))->compression, 6);
    auto* scene = get<PexaElement>(db, kElement, "scene");
    ASSERT_EQ(scene->elements.size(), 3u);
    auto* shown = only_child<Pexa3DShapeElement>(scene, 0);
    Pexa3DShape* mesh = shown->shape;
    ASSERT_NE(mesh, nullptr);
    // This fetch by name takes a use of the mesh, which the loop at the end of the test returns.
    EXPECT_EQ(mesh, db.get_object(kMesh, std::string("cube"))) << "one object per chunk";
    EXPECT_EQ(mesh->polygons.size(), 6u);
    Pexa3DMaterial* material = mesh->polygons[0].material;
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->shininess, 12);
    for (auto const& polygon : mesh->polygons)
        EXPECT_EQ(polygon.material, material);
    PexaCanvas* texture = material->texture;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 8);
    PexaARGBColor pixel;
    texture->lock(1);
    texture->read_pixel(pixel, 3, 2);
    texture->unlock();
    EXPECT_EQ(pixel.red, 0xFFFF);
    EXPECT_EQ(pixel.blue, 0);
    ASSERT_EQ(mesh->pass_sets.size(), 1u);
    EXPECT_EQ(mesh->pass_sets[0][0].texture, texture);

    EXPECT_EQ(only_child<PexaCanvasElement>(scene, 1)->canvas, texture);
    EXPECT_EQ(only_child<PexaPrimitiveElement>(scene, 2)->texture, texture);
    auto* meta = only_child<PexaMetaElement>(shown, 0);
    ASSERT_NE(meta->element, nullptr);
    EXPECT_EQ(meta->element->name, "target");
    EXPECT_EQ(meta->element, db.get_object(kElement, std::string("target")));
    auto* font = get<PexaCanvasFont>(db, kFont, "font");
    EXPECT_EQ(font->font_canvas, texture);

    // Each holder keeps one use: the texture's are the material's, the pass's, the canvas
    // element's, the primitive's and the font's.
    EXPECT_EQ(texture->ref_count, 5);
    // The material and the texture were reached through pointers alone, so they took no use here
    // and are not in the list.
    for (PexaDBObject* o : std::initializer_list<PexaDBObject*>{scene, mesh, meta->element, font})
        o->ref_count--;
}

// The material lives on the stack and the record is a bare memory stream whose current_object is
// not set, so the link has no database to be named in.
TEST(DataBaseRoundTrip, ALinkFromOutsideEveryDatabaseIsStoredAsNone)
{
    Builders builders;
    PexaMemStream file;
    PexaDataBase db(&file);
    auto* texture = get<PexaCanvas>(db, kCanvas, "texture");
    Pexa3DMaterial loose;
    loose.set_texture(texture);
    PexaMemStream record;
    loose.write_class(record);
    Pexa3DMaterial back;
    record.setposition(0, 0);
    back.read_class(record);
    EXPECT_EQ(back.texture, nullptr);
    // A link stored as none still takes up bytes, and the reader has to consume exactly those.
    EXPECT_EQ(record.getposition(), long(record.getsize()));
    loose.set_texture(nullptr);
    texture->ref_count--;
}

TEST(DataBaseRoundTrip, ALinkToAnObjectOfTheWrongKindIsRefused)
{
    Builders builders;
    PexaMemStream file;
    {
        PexaDataBase db(&file);
        auto* element = get<PexaElement>(db, kElement, "not a canvas");
        auto* material = get<Pexa3DMaterial>(db, kMaterial, "material");
        // Stored by hand: the material's texture link names the element's chunk.
        material->modified = true;
        // The ordinary record is stored first, so that there is a chunk to open and overwrite.
        material->db_update();
        db.open_chunk(kMaterial, material->get_chunk_id());
        PexaMemStream body;
        body.current_object = material;
        material->write_class(body);
        // The texture link is the 2-byte flag after the version, five modes, sixteen colour
        // floats, the shininess and the flags.
        size_t const link_at = 2 + 10 + 64 + 4 + 2;
        std::vector<unsigned char> bytes(body.getsize());
        body.setposition(0, 0);
        body.read(bytes.data(), bytes.size());
        PexaMemStream patched;
        patched.write(bytes.data(), link_at);
        patched << true << (unsigned int)kElement << int(element->get_chunk_id());
        // Skips the 2-byte flag of the empty link, which the flag, kind and chunk id written above
        // replace.
        patched.write(bytes.data() + link_at + 2, bytes.size() - link_at - 2);
        std::vector<unsigned char> out(patched.getsize());
        patched.setposition(0, 0);
        patched.read(out.data(), out.size());
        // Emptied before writing, so that nothing of the ordinary record remains in the chunk.
        db.setsize(0);
        db.write(out.data(), out.size());
        db.close_chunk();
        element->ref_count--;
        material->ref_count--;
    }
    PexaDataBase db(&file);
    try
    {
        db.get_object(kMaterial, std::string("material"));
        ADD_FAILURE() << "read";
    }
    catch (PexaError const& e)
    {
        EXPECT_EQ(e.id, pxerr_BadFormat);
    }
    // A refused read must not leave a half-read material registered as loaded.
    EXPECT_FALSE(db.object_loaded(kMaterial, 0));
}
