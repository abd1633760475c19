// The DXF importer, reading the hand-written drawing of the dxf folder (3D faces and two polyface
// meshes on two layers, CR LF lines) and variants of it through the mesh reader: into a shape
// outside any database and into shapes of a real database on a memory stream.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "MeshImportSupport.h"
#include "PexaDXFConverter.h"
#include "PexaMemStream.h"

namespace
{
using Corners = std::vector<std::array<float, 3>>;

std::string dxf_model(std::string const& name)
{
    return mesh_model("dxf", name);
}

std::string replace_all(std::string text, std::string const& from, std::string const& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The drawing up to its "EOF" line.
std::string without_eof(std::string const& text)
{
    return text.substr(0, text.find("  0\r\nEOF"));
}

Corners corners_of(Pexa3DShape const& shape, Pexa3DPolygon const& polygon)
{
    Corners out;
    for (auto const& v : polygon.vertices)
    {
        EXPECT_LT(v.point, shape.points.size());
        if (v.point < shape.points.size())
        {
            Pexa3DPoint const& p = shape.points[v.point];
            out.push_back({p.x, p.y, p.z});
        }
    }
    return out;
}

std::vector<Corners> faces_of(Pexa3DShape const& shape)
{
    std::vector<Corners> out;
    for (auto const& polygon : shape.polygons)
        out.push_back(corners_of(shape, polygon));
    return out;
}

// The 3D faces of the drawing: a triangle written with its fourth corner repeated and a quad
// sharing two of its corners (one written as -0), y negated.
std::vector<Corners> const kFaces = {
    {{0, 0, 0}, {1, 0, 0}, {1, -1, 0}},
    {{1, 0, 0}, {2, 0, 0}, {2, -1, 0}, {1, -1, 0}},
};
// The faces of the "Body" mesh that are kept: 1 2 -3 and the first three of 2 4 3 1.
std::vector<Corners> const kBody = {
    {{0, 0, 5}, {1, 0, 5}, {0, -1, 5}},
    {{1, 0, 5}, {1, -1, 5}, {0, -1, 5}},
};
std::vector<Corners> const kLid = {
    {{0, 0, 7}, {2, 0, 7}, {0, -2, 7}},
};

std::vector<Corners> joined(std::initializer_list<std::vector<Corners>> parts)
{
    std::vector<Corners> out;
    for (auto const& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

void expect_finished(Pexa3DShape const& shape)
{
    // Every point is used, every vertex has a normal, and the spheres were computed.
    std::vector<bool> used(shape.points.size(), false);
    for (auto const& polygon : shape.polygons)
        for (auto const& v : polygon.vertices)
        {
            ASSERT_LT(v.point, shape.points.size());
            ASSERT_LT(v.normal, shape.normals.size());
            used[v.point] = true;
        }
    for (bool u : used)
        EXPECT_TRUE(u);
    if (!shape.polygons.empty())
    {
        EXPECT_GT(shape.bounding_sphere.radius, 0.0f);
    }
}
} // namespace

// ---------------------------------------------------------------- lines and values

TEST(DXFLines, FirstWordsOfLinesEndingInCrLfCrOrLf)
{
    std::string const long_word(300, 'w');
    std::string const text = "  10 x\r\n\tVERTEX\r  \n" + long_word + " tail\n last";
    char const* cursor = text.data();
    char const* const end = text.data() + text.size();
    EXPECT_EQ(PexaDXFConverter::get_line(cursor, end), "10");
    EXPECT_EQ(PexaDXFConverter::get_line(cursor, end), "VERTEX");
    EXPECT_EQ(PexaDXFConverter::get_line(cursor, end), ""); // a line of blanks
    EXPECT_EQ(PexaDXFConverter::get_line(cursor, end), long_word.substr(0, 255));
    EXPECT_EQ(PexaDXFConverter::get_line(cursor, end), "last");
    EXPECT_EQ(cursor, end);
    EXPECT_EQ(PexaDXFConverter::get_line(cursor, end), "");
    EXPECT_EQ(cursor, end);
}

TEST(DXFLines, ValuesReadAsScanfWouldWithZeroForNoNumber)
{
    EXPECT_EQ(PexaDXFConverter::to_long("192"), 192);
    EXPECT_EQ(PexaDXFConverter::to_long("-3"), -3);
    EXPECT_EQ(PexaDXFConverter::to_long("+7"), 7);
    EXPECT_EQ(PexaDXFConverter::to_long("12.9"), 12);
    EXPECT_EQ(PexaDXFConverter::to_long("Body"), 0);
    EXPECT_EQ(PexaDXFConverter::to_long(""), 0);
    EXPECT_FLOAT_EQ(PexaDXFConverter::to_float("1.5E-3"), 0.0015f);
    EXPECT_FLOAT_EQ(PexaDXFConverter::to_float("-2.5e+02"), -250.0f);
    EXPECT_FLOAT_EQ(PexaDXFConverter::to_float("+.5"), 0.5f);
    EXPECT_FLOAT_EQ(PexaDXFConverter::to_float("3."), 3.0f);
    EXPECT_EQ(PexaDXFConverter::to_float("x"), 0.0f);
    EXPECT_EQ(PexaDXFConverter::to_float(""), 0.0f);
}

// ---------------------------------------------------------------- without a database

TEST(DXFImport, FacesAndPolyfaceMeshesGoIntoTheGivenShape)
{
    SavedConversionSettings settings;
    std::string const crlf = dxf_model("meshes.dxf");
    struct Variant
    {
        char const* name;
        std::string text;
    } const variants[] = {
        {"CR LF lines", crlf},
        {"LF lines", replace_all(crlf, "\r\n", "\n")},
        {"CR lines", replace_all(crlf, "\r\n", "\r")},
        {"without EOF", without_eof(crlf)},
        {"LF lines without EOF", replace_all(without_eof(crlf), "\r\n", "\n")},
    };
    for (int mode : {0, 1})
        for (auto const& variant : variants)
        {
            SCOPED_TRACE(std::string(variant.name) + " obj_conv_mode " + std::to_string(mode));
            Pexa3DShapeConverter::obj_conv_mode = mode; // no database: mode 1 cannot start shapes
            Pexa3DShape shape;
            Pexa3DShapeConverter::converter_used = false;
            import_plain(shape, variant.text);
            EXPECT_TRUE(Pexa3DShapeConverter::converter_used);
            EXPECT_EQ(faces_of(shape), joined({kFaces, kBody, kLid}));
            // Shared corners are one point; the Body's unused vertex (equal to its first) is gone.
            EXPECT_EQ(shape.points.size(), 12u);
            expect_finished(shape);
            EXPECT_EQ(shape.lock_count, 0);
            EXPECT_EQ(shape.ref_count, 0);
            ASSERT_EQ(Pexa3DShapeConverter::created_shapes.size(), 1u);
            EXPECT_TRUE(Pexa3DShapeConverter::related_materials.empty());
        }
}

TEST(DXFImport, TextThatIsNoDrawingLeavesTheShapeEmpty)
{
    // (The mesh reader needs the four bytes of its own tag before it hands a stream over.)
    for (std::string const& text : {std::string("hello\r\nEOF\r\n3DFACE\r\n"), std::string("xyzw"),
                                   std::string(4000, 'a') + "\n3DFACE", std::string("3DFACE\n8\n0\n10\n1\n0\n")})
    {
        SCOPED_TRACE(text.substr(0, 20));
        Pexa3DShape shape;
        import_plain(shape, text);
        EXPECT_TRUE(shape.points.empty());
        EXPECT_TRUE(shape.polygons.empty());
        EXPECT_EQ(Pexa3DShapeConverter::created_shapes.size(), 1u);
    }
}

TEST(DXFImport, FaceRecordsBeforeAnyPolylineCountFromTheFirstPoint)
{
    // A mesh without POLYLINE: its vertices and faces still meet in the target.
    std::string const text = "0\nVERTEX\n10\n0\n20\n0\n30\n0\n70\n192\n"
                             "0\nVERTEX\n10\n1\n20\n0\n30\n0\n70\n192\n"
                             "0\nVERTEX\n10\n0\n20\n1\n30\n0\n70\n192\n"
                             "0\nVERTEX\n10\n0\n20\n0\n30\n0\n70\n128\n71\n3\n72\n-1\n73\n2\n0\nEOF\n";
    Pexa3DShape shape;
    import_plain(shape, text);
    EXPECT_EQ(faces_of(shape), (std::vector<Corners>{{{0, -1, 0}, {0, 0, 0}, {1, 0, 0}}}));
}

// ---------------------------------------------------------------- with a database

TEST(DXFImport, OnePolylineAShapeNamedAfterItsLayer)
{
    SavedConversionSettings settings;
    MeshBuilders builders;
    PexaMemStream file;
    PexaDataBase db(&file);
    Pexa3DShapeConverter::obj_conv_mode = 1;
    Pexa3DShapeConverter::world_conv_mode = 1;
    Pexa3DShape* shape = import_chunk(db, dxf_model("meshes.dxf"));
    ASSERT_NE(shape, nullptr);
    // The first polyline fills the given shape (after the faces read before it) and names it.
    EXPECT_EQ(chunk_name(*shape), "Body");
    EXPECT_EQ(faces_of(*shape), joined({kFaces, kBody}));
    expect_finished(*shape);
    ASSERT_EQ(Pexa3DShapeConverter::created_shapes.size(), 2u);
    EXPECT_EQ(Pexa3DShapeConverter::created_shapes[1], shape->get_chunk_id());
    Pexa3DShape* lid = shape_by_id(db, Pexa3DShapeConverter::created_shapes[0]);
    ASSERT_NE(lid, nullptr);
    EXPECT_EQ(chunk_name(*lid), "Lid");
    EXPECT_EQ(faces_of(*lid), kLid);
    EXPECT_EQ(lid->points.size(), 3u);
    expect_finished(*lid);
    EXPECT_EQ(lid->ref_count, 2); // the fetch above and its scene element
    EXPECT_EQ(lid->lock_count, 0);
    lid->ref_count--;
    // One scene element per finished shape.
    EXPECT_EQ(Pexa3DShapeConverter::related_worldelements.size(), 1u);
    EXPECT_TRUE(Pexa3DShapeConverter::related_materials.empty());
    EXPECT_EQ(shape->ref_count, 2);
    shape->ref_count--;
}

TEST(DXFImport, AllPolylinesInOneShapeWithModeZero)
{
    SavedConversionSettings settings;
    MeshBuilders builders;
    PexaMemStream file;
    PexaDataBase db(&file);
    Pexa3DShapeConverter::obj_conv_mode = 0;
    Pexa3DShapeConverter::conv_flags = pxconv_MergeNormals;
    Pexa3DShape* shape = import_chunk(db, replace_all(without_eof(dxf_model("meshes.dxf")), "\r\n", "\n"));
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(chunk_name(*shape), "Body");
    EXPECT_EQ(faces_of(*shape), joined({kFaces, kBody, kLid}));
    expect_finished(*shape);
    EXPECT_EQ(Pexa3DShapeConverter::created_shapes, std::vector<long>{shape->get_chunk_id()});
    shape->ref_count--;
}

// ---------------------------------------------------------------- damaged drawings

TEST(DXFImport, CutOrAlteredDrawingsNeverReadOutsideTheirData)
{
    SavedConversionSettings settings;
    std::string const text = dxf_model("meshes.dxf");
    for (int mode : {0, 1})
    {
        Pexa3DShapeConverter::obj_conv_mode = mode;
        MeshBuilders builders;
        PexaMemStream file;
        PexaDataBase db(&file);
        import_damaged(db, text, 4, 7, [](Pexa3DShape const& shape) { expect_finished(shape); });
    }
}
