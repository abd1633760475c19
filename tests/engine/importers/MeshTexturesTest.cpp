// Texture import after a mesh import: canvases found in the database by name or read from image
// files (PNGs written by libpng) beside the model file, read through a real file stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ImageFixtures.h"
#include "MeshImportSupport.h"
#include "PexaFileStream.h"
#include "PexaMemStream.h"
#include "TestFiles.h"

namespace
{
std::string texture_name(PexaDataBase& db, char const* material)
{
    if (!db.get_chunk(kMaterialChunk, std::string(material)))
        return "(no material)";
    auto* m = get<Pexa3DMaterial>(db, kMaterialChunk, material);
    std::string name = m->texture ? chunk_name(*m->texture) : std::string("(none)");
    m->ref_count--;
    return name;
}

size_t canvas_chunks(PexaDataBase& db)
{
    PexaFSChunkTypeNode* node = db.get_chunk_type_node(kCanvasChunk);
    return node ? node->get_chunk_list().size() : 0;
}

Bytes bytes_of(std::string const& text)
{
    return Bytes(text.begin(), text.end());
}
} // namespace

// The Wood material names "C:\maps\wood.jpg", the Red one "wood.png".
TEST(MeshTextures, TextureFilesBesideTheModelBecomeCanvasesSharedByName)
{
    Fixture const png = png_fixture(PngLayout{});
    Fixture const gif = gif_fixture(GifLayout{});
    struct Case
    {
        char const* what;
        std::vector<std::pair<char const*, Bytes>> files;
        char const* wood;
        char const* red;
        size_t canvases;
        Picture const* picture;
    } const cases[] = {
        // Found as wood.png beside the model; the second material finds the canvas by its stem.
        {"png", {{"wood.png", png.bytes}}, "wood", "wood", 1, &png.picture},
        // stem.gif is the last file looked for.
        {"gif", {{"wood.gif", gif.bytes}}, "wood", "wood", 1, &gif.picture},
        // The file of the written name comes first, whatever its kind: it cannot be read, so Wood
        // gets no texture and no canvas chunk stays; Red finds wood.png.
        {"jpg first", {{"wood.png", png.bytes}, {"wood.jpg", bytes_of("not an image")}}, "(none)", "wood", 1,
         &png.picture},
        // Without files the materials keep no texture.
        {"nothing", {}, "(none)", "(none)", 0, nullptr},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        SavedConversionSettings settings;
        Pexa3DShapeConverter::texture_conv_mode = 1;
        TempFolder folder;
        writeText(folder.path / "model.ase", ase_model("materials.ase"));
        for (auto const& [name, bytes] : c.files)
            writeBytes(folder.path / name, bytes);

        MeshBuilders builders;
        PexaDataBase::set_cache_size(300000);
        PexaMemStream file;
        PexaDataBase db(&file);
        auto* shape = get<Pexa3DShape>(db, kShapeChunk, "model");
        PexaFileStream model;
        model.path.setpath((folder.path / "model.ase").string());
        ASSERT_EQ(model.open(pxt_ReadPerm, false, false, true), 0);
        db.generate_from_stream(model, shape);
        model.close();
        EXPECT_EQ(PexaDataBase::cache_size, 300000u); // lifted for the import, then restored

        EXPECT_EQ(texture_name(db, "Wood"), c.wood);
        EXPECT_EQ(texture_name(db, "Red"), c.red);
        EXPECT_EQ(texture_name(db, "Blue"), "(none)");
        EXPECT_EQ(canvas_chunks(db), c.canvases);
        ASSERT_EQ(Pexa3DShapeConverter::related_textures.size(), c.canvases);
        if (c.canvases)
        {
            // The canvas was read from the PNG through the canvas reader.
            auto* canvas = get<PexaCanvas>(db, kCanvasChunk, "wood");
            EXPECT_EQ(canvas->get_chunk_id(), Pexa3DShapeConverter::related_textures[0]);
            Picture const read = canvas_picture(*canvas);
            EXPECT_EQ(read.width, c.picture->width);
            EXPECT_EQ(read.height, c.picture->height);
            EXPECT_EQ(read.pixels, c.picture->pixels);
            canvas->ref_count--;
        }
        shape->ref_count--;
    }
}

TEST(MeshTextures, CanvasesOfTheDatabaseComeFirstThenThePathAsWritten)
{
    Fixture const png = png_fixture(PngLayout{});
    TempFolder folder;
    writeBytes(folder.path / "maps" / "grain.png", png.bytes);
    std::string const absolute = (folder.path / "maps" / "grain.png").string();
    std::string model = ase_model("materials.ase");
    model.replace(model.find("C:\\maps\\wood.jpg"), 16, absolute);

    struct Case
    {
        char const* what;
        char const* prefix;
        std::vector<std::string> existing;
        int mode;
        char const* wood;
        char const* red;
        size_t imported;
    } const cases[] = {
        // A model read from memory finds only the path as written; the canvas takes its stem.
        {"path as written", "", {}, 1, "grain", "(none)", 1},
        {"prefixed", "tex_", {}, 1, "tex_grain", "(none)", 1},
        // A canvas of the database named by the file name or the stem is used, nothing is read.
        {"by file name", "", {"grain.png", "wood"}, 1, "grain.png", "wood", 0},
        {"by stem", "tex_", {"tex_grain"}, 1, "tex_grain", "(none)", 0},
        {"switched off", "", {"grain", "wood"}, 0, "(none)", "(none)", 0},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        SavedConversionSettings settings;
        Pexa3DShapeConverter::texture_conv_mode = c.mode;
        Pexa3DShapeConverter::new_texture_prefix = c.prefix;
        MeshBuilders builders;
        PexaMemStream file;
        PexaDataBase db(&file);
        for (std::string const& name : c.existing)
        {
            auto* canvas = get<PexaCanvas>(db, kCanvasChunk, name);
            canvas->modified = true;
            canvas->ref_count--;
        }
        import_chunk(db, model)->ref_count--;
        EXPECT_EQ(texture_name(db, "Wood"), c.wood);
        EXPECT_EQ(texture_name(db, "Red"), c.red);
        EXPECT_EQ(Pexa3DShapeConverter::related_textures.size(), c.imported);
    }
}
