// Helpers of the mesh import tests: the hand-written models of the ase, dxf and xsi folders, the
// conversion settings restored after each test, the engine's builders registered, a model put into a
// database chunk and read through the mesh reader, and checks of what every import must leave.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DataBaseTestSupport.h"
#include "Pexa3DShape.h"
#include "Pexa3DShapeConverter.h"
#include "Pexa3DShapeElement.h"
#include "PexaAnimElements.h"
#include "PexaCanvas.h"
#include "PexaDataBase.h"

inline constexpr uint32_t kShapeChunk = pexa_fourcc('3', 'D', 'S', 'h');
inline constexpr uint32_t kMaterialChunk = pexa_fourcc('3', 'D', 'M', 'a');
inline constexpr uint32_t kCanvasChunk = pexa_fourcc('C', 'a', 'n', 'v');
inline constexpr uint32_t kElementChunk = pexa_fourcc('E', 'l', 'e', 'm');

// The text of a hand-written model of a folder beside the tests (ase, dxf, xsi).
inline std::string mesh_model(std::string const& folder, std::string const& name)
{
    std::ifstream in(std::string(VEXALO_MESH_FIXTURES) + "/" + folder + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << folder << "/" << name;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text of a model of the ase folder.
inline std::string ase_model(std::string const& name)
{
    return mesh_model("ase", name);
}

// The conversion settings, put back to what they were when the test ends.
struct SavedConversionSettings
{
    int mat = Pexa3DShapeConverter::mat_conv_mode;
    int obj = Pexa3DShapeConverter::obj_conv_mode;
    unsigned short flags = Pexa3DShapeConverter::conv_flags;
    int anim = Pexa3DShapeConverter::anim_conv_mode;
    int texture = Pexa3DShapeConverter::texture_conv_mode;
    int world = Pexa3DShapeConverter::world_conv_mode;
    int curve = Pexa3DShapeConverter::curve_conv_mode;
    std::string material_prefix = Pexa3DShapeConverter::new_material_prefix;
    std::string texture_prefix = Pexa3DShapeConverter::new_texture_prefix;

    ~SavedConversionSettings()
    {
        Pexa3DShapeConverter::mat_conv_mode = mat;
        Pexa3DShapeConverter::obj_conv_mode = obj;
        Pexa3DShapeConverter::conv_flags = flags;
        Pexa3DShapeConverter::anim_conv_mode = anim;
        Pexa3DShapeConverter::texture_conv_mode = texture;
        Pexa3DShapeConverter::world_conv_mode = world;
        Pexa3DShapeConverter::curve_conv_mode = curve;
        Pexa3DShapeConverter::new_material_prefix = material_prefix;
        Pexa3DShapeConverter::new_texture_prefix = texture_prefix;
    }
};

// The builders of every object an import makes or a generated scene holds.
struct MeshBuilders : RegisteredBuilders
{
    MeshBuilders()
        : RegisteredBuilders({
              {kShapeChunk, &Pexa3DShape::db_builder},
              {kMaterialChunk, &Pexa3DMaterial::db_builder},
              {kCanvasChunk, &PexaCanvas::db_builder},
              {kElementChunk, &build_plain_element},
              {Pexa3DMorphAnimDef::object_type, &Pexa3DMorphAnimDef::db_builder},
              {Pexa3DMorphAnim::object_type, &Pexa3DMorphAnim::db_builder},
              {pexa_fourcc('E', '3', 'd', 's'), &Pexa3DShapeElement::db_builder},
          })
    {
    }
};

// Stores the model's bytes in a new shape chunk of that name, then reads the shape from it
// through the mesh reader (as a database does with a chunk that holds a foreign model). The
// shape comes with a use taken.
inline Pexa3DShape* import_chunk(PexaDataBase& db, std::string const& text, std::string const& name = "model")
{
    long id = -1;
    db.open_chunk(kShapeChunk, name, &id);
    db.write(text.data(), text.size());
    db.close_chunk();
    return get<Pexa3DShape>(db, kShapeChunk, name);
}

// Reads a model into a shape outside any database.
inline void import_plain(Pexa3DShape& shape, std::string const& text)
{
    PexaMemStream s;
    s.write(text.data(), text.size());
    s.setposition(0, 0);
    shape.read_class(s);
}

// The shape of a chunk id, with a use taken (released by the caller).
inline Pexa3DShape* shape_by_id(PexaDataBase& db, long id)
{
    return dynamic_cast<Pexa3DShape*>(db.get_object(kShapeChunk, id));
}

inline std::string chunk_name(PexaDBObject const& object)
{
    std::string name;
    object.get_chunk_name(name);
    return name;
}

// Every index of every polygon lies within its list.
inline void expect_indices_in_range(Pexa3DShape const& shape)
{
    for (auto const& polygon : shape.polygons)
    {
        ASSERT_EQ(polygon.vertices.size(), 3u);
        for (auto const& v : polygon.vertices)
        {
            EXPECT_LT(v.point, shape.points.size());
            EXPECT_LT(v.normal, shape.normals.size());
            if (!shape.colors.empty())
            {
                EXPECT_LT(v.color, shape.colors.size());
            }
        }
    }
}

inline void expect_point(Pexa3DPoint const& p, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, z);
}

inline void expect_vector(Pexa3DVector const& v, float x, float y, float z)
{
    EXPECT_FLOAT_EQ(v.x, x);
    EXPECT_FLOAT_EQ(v.y, y);
    EXPECT_FLOAT_EQ(v.z, z);
}

// Damaged models: `text` cut at every `step`-th byte from `first` on is read into shapes outside
// any database, and `text` with one byte changed at every `step`-th offset into new chunks of
// `db`; `check` sees every shape such an import finished, and no import may leave a use behind.
template <class Check>
void import_damaged(PexaDataBase& db, std::string const& text, size_t first, size_t step, Check&& check)
{
    for (size_t cut = first; cut < text.size(); cut += step)
    {
        Pexa3DShape shape;
        import_plain(shape, text.substr(0, cut));
        check(shape);
        EXPECT_EQ(shape.ref_count, 0);
    }
    for (size_t at = first; at < text.size(); at += step)
    {
        std::string altered = text;
        altered[at] = altered[at] == '1' ? '7' : char(~altered[at]);
        Pexa3DShape* shape = import_chunk(db, altered, "altered " + std::to_string(at));
        ASSERT_NE(shape, nullptr);
        check(*shape);
        for (long id : Pexa3DShapeConverter::created_shapes)
            if (Pexa3DShape* made = shape_by_id(db, id))
            {
                check(*made);
                EXPECT_EQ(made->ref_count, made == shape ? 2 : 1);
                made->ref_count--;
            }
        shape->ref_count--;
    }
}
