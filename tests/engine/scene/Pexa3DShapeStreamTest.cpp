// The mesh model: counted links, polygons, materials and the "3DSP" record in its versions.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Pexa3DShape.h"
#include "Pexa3DShapeConverter.h"
#include "PexaCanvas.h"
#include "PexaError.h"
#include "PexaMemStream.h"
#include "PexaSceneStream.h"

namespace
{
// Passing true gives each vertex a normal index equal to its point index, so a mesh holding this
// triangle needs normals up to the highest point named.
Pexa3DPolygon triangle(uint32_t a, uint32_t b, uint32_t c)
{
    Pexa3DPolygon p;
    p.set_triangle();
    p.set_point(0, a, true);
    p.set_point(1, b, true);
    p.set_point(2, c, true);
    return p;
}

// A mesh with every array filled, as a generator or an importer leaves it.
void fill_mesh(Pexa3DShape& m)
{
    // Four points, four normals, two colours and one pass set: the table of refused indices
    // further down relies on these counts. The second polygon names point 3 and with it normal 3,
    // so the fourth normal is needed.
    m.points = {Pexa3DPoint(0, 0, 0), Pexa3DPoint(1, 0, 0), Pexa3DPoint(0, 1, 0), Pexa3DPoint(0, 0, 2)};
    m.normals = {Pexa3DVector(0, 0, 1), Pexa3DVector(1, 0, 0), Pexa3DVector(0, 1, 0), Pexa3DVector(0, 0, -1)};
    m.colors = {PexaFARGBColor{1, 0, 0, 1}, PexaFARGBColor{0, 1, 0, 0.5f}};
    Pexa3DPolygon p = triangle(0, 1, 2);
    p.vertices[1].color = 1;
    p.vertices[2].u = 0.25f;
    p.vertices[2].v = 0.75f;
    // Extra coordinates are given to one vertex alone, so a vertex with them and vertices without
    // them lie side by side in the record.
    p.vertices[0].extra_uvs = {PexaExtraTexturePassUV{0.5f, 0.125f}};
    p.user_flags = 0xDEADBEEF;
    p.polygon_flags = pxpolyf_TwoSided;
    p.normal = Pexa3DVector(0, 0, 1);
    p.pass_set = 0;
    m.polygons.push_back(p);
    Pexa3DPolygon q = triangle(0, 2, 3);
    // The value -1 stands for a polygon without a pass set.
    q.pass_set = -1;
    m.polygons.push_back(q);
    PexaSphere s;
    s.centre = Pexa3DPoint(1, 2, 3);
    s.radius = 4;
    m.spheres.push_back(s);
    m.bounding_sphere.centre = Pexa3DPoint(0.5f, 0.5f, 1);
    m.bounding_sphere.radius = 2;
    m.global_sphere.radius = 7;
    m.shape_flags = 0x55;
    PexaExtraTexturePass pass;
    pass.address_mode = 0;
    pass.color_operation = 2;
    // The second pass keeps its defaults, which lets the test tell it from the first one by its
    // address mode.
    m.pass_sets.push_back(PexaExtraTexturePassSet{pass, PexaExtraTexturePass()});
}

void rewind(PexaMemStream& s)
{
    s.setposition(0, 0);
}

// Compares exactly, because a stored float must come back unchanged. The w is compared as well.
bool same_point(Pexa3DPoint const& a, Pexa3DPoint const& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The start of a record of version 0, 1 or 2, up to its one polygon (a two-sided triangle
// in the older form, user flags 77): spheres, three points, the polygon; the normal index
// of vertex i (stored from version 2 on) is normal_of(i).
void write_old_record_start(PexaMemStream& s, int version, std::function<uint32_t(uint32_t)> normal_of)
{
    s << (unsigned int)pexa_fourcc('3', 'D', 'S', 'P') << (unsigned int)version;
    // Two spheres, each a centre of three floats and a radius, without a w.
    for (int i = 0; i < 8; i++)
        s << float(i);
    // Versions 1 and 2 carry a float and a bool here, which version 0 does not have.
    if (version == 1 || version == 2)
        s << 9.0f << true;
    // A count and then three floats per point; the reader supplies w = 1.
    s << 3u << 0.f << 0.f << 0.f << 1.f << 0.f << 0.f << 0.f << 1.f << 0.f;
    s << 1u; // one polygon, older form
    // The first bool makes the polygon two-sided, and 77 is its user flags.
    s << true << false << short(0) << 77u;
    if (version > 0)
        s << 1.0f << 2.0f;
    s << short(0) << (unsigned short)3;
    for (unsigned int i = 0; i < 3; i++)
    {
        // Each vertex has its point index, u and v, followed from version 2 on by a normal index.
        s << i << 0.5f << 0.25f;
        if (version > 1)
            s << normal_of(i);
    }
    // The face normal, then false for no linked material.
    s << 0.f << 0.f << 1.f << false;
}
} // namespace

// The stream belongs to no database, so the material link is written as none, while the arrays and
// plain values must come back as they were.
TEST(Pexa3DShapeStream, RoundTripKeepsEveryArrayAndDropsLinks)
{
    Pexa3DShape written;
    fill_mesh(written);
    Pexa3DMaterial material;
    written.polygons[0].set_material(&material);
    PexaMemStream s;
    written.write_class(s);
    rewind(s);

    Pexa3DShape read;
    read.read_class(s);
    // Ending exactly at the end shows that the reader takes what the writer put, neither less nor
    // more.
    EXPECT_EQ(s.getposition(), long(s.getsize()));
    ASSERT_EQ(read.points.size(), written.points.size());
    for (size_t i = 0; i < read.points.size(); i++)
        EXPECT_TRUE(same_point(read.points[i], written.points[i]));
    ASSERT_EQ(read.normals.size(), 4u);
    EXPECT_EQ(read.normals[3].z, -1.0f);
    // A normal gets w = 0 as a direction, where a point gets w = 1.
    EXPECT_EQ(read.normals[3].w, 0.0f);
    ASSERT_EQ(read.colors.size(), 2u);
    EXPECT_EQ(read.colors[1].alpha, 0.5f);
    ASSERT_EQ(read.polygons.size(), 2u);
    Pexa3DPolygon const& p = read.polygons[0];
    EXPECT_EQ(p.user_flags, 0xDEADBEEFu);
    EXPECT_EQ(p.polygon_flags, pxpolyf_TwoSided);
    EXPECT_EQ(p.pass_set, 0);
    EXPECT_EQ(p.material, nullptr);
    EXPECT_EQ(p.vertices[1].color, 1u);
    EXPECT_EQ(p.vertices[2].u, 0.25f);
    EXPECT_EQ(p.vertices[2].v, 0.75f);
    ASSERT_EQ(p.vertices[0].extra_uvs.size(), 1u);
    EXPECT_EQ(p.vertices[0].extra_uvs[0].v, 0.125f);
    EXPECT_EQ(read.polygons[1].pass_set, -1);
    ASSERT_EQ(read.spheres.size(), 1u);
    EXPECT_TRUE(same_point(read.spheres[0].centre, Pexa3DPoint(1, 2, 3, 1)));
    EXPECT_EQ(read.spheres[0].radius, 4.0f);
    EXPECT_TRUE(same_point(read.bounding_sphere.centre, Pexa3DPoint(0.5f, 0.5f, 1, 1)));
    EXPECT_EQ(read.global_sphere.radius, 7.0f);
    EXPECT_EQ(read.shape_flags, 0x55);
    ASSERT_EQ(read.pass_sets.size(), 1u);
    ASSERT_EQ(read.pass_sets[0].size(), 2u);
    EXPECT_EQ(read.pass_sets[0][0].address_mode, 0);
    EXPECT_EQ(read.pass_sets[0][0].color_operation, 2);
    EXPECT_EQ(read.pass_sets[0][1].address_mode, 1);
    // This member is static, shared by all polygons and not kept per mesh; the read leaves it at
    // the version of the record.
    EXPECT_EQ(Pexa3DPolygon::reading_version, 5);
    // The material was declared after the mesh and so is destroyed before it. The link has to be
    // given up while the material still exists.
    written.polygons[0].set_material(nullptr);
}

TEST(Pexa3DShapeStream, RecordStartsWithTagAndVersion)
{
    Pexa3DShape m;
    PexaMemStream s;
    m.write_class(s);
    unsigned char* bytes = static_cast<unsigned char*>(s.lock());
    // Values are stored with the highest byte first, so version 5 reads 0, 0, 0, 5 and the tag
    // reads in plain order.
    unsigned char const head[8] = {'3', 'D', 'S', 'P', 0, 0, 0, 5};
    EXPECT_EQ(std::memcmp(bytes, head, 8), 0);
    s.unlock();
}

// A version 2 record: spheres followed by an ignored float and bool; the older polygon form
// with normal indices; no colours, flags or pass sets.
TEST(Pexa3DShapeStream, ReadsVersionTwoAndVersionZero)
{
    for (int version : {0, 2})
    {
        PexaMemStream s;
        // The indices run backwards, 2, 1, 0, so a normal index that was really read differs from
        // the point index that stands in for it in version 0.
        write_old_record_start(s, version, [](uint32_t i) { return 2u - i; });
        s << 0u; // spheres
        s << 3u;
        for (int i = 0; i < 9; i++)
            s << 0.5f;
        rewind(s);

        Pexa3DShape m;
        // A colour left over from earlier must go, because reading replaces the content of the
        // mesh; the old record has no colours to put in its place.
        m.colors.push_back(PexaFARGBColor{});
        m.read_class(s);
        SCOPED_TRACE(version);
        EXPECT_EQ(s.getposition(), long(s.getsize()));
        ASSERT_EQ(m.points.size(), 3u);
        EXPECT_EQ(m.points[1].x, 1.0f);
        EXPECT_EQ(m.points[1].w, 1.0f);
        EXPECT_TRUE(m.colors.empty());
        ASSERT_EQ(m.polygons.size(), 1u);
        Pexa3DPolygon const& p = m.polygons[0];
        EXPECT_EQ(p.polygon_flags, pxpolyf_TwoSided);
        EXPECT_EQ(p.user_flags, 77u);
        for (unsigned int i = 0; i < 3; i++)
        {
            EXPECT_EQ(p.vertices[i].point, i);
            // For vertex 0 this is 2 in version 2, where the index is stored, and 0 in version 0,
            // where the point index is used.
            EXPECT_EQ(p.vertices[i].normal, version > 1 ? 2 - i : i);
            EXPECT_EQ(p.vertices[i].color, 0u);
            EXPECT_EQ(p.vertices[i].u, 0.5f);
        }
        EXPECT_EQ(m.normals.size(), 3u);
    }
}

// Old records without normals: versions 0 and 1 store no normal index (the point index
// stands in), so they read as meshes without normals; a stored index of version 2 that
// names no normal is refused.
TEST(Pexa3DShapeStream, OldRecordsWithoutNormals)
{
    for (int version : {0, 1, 2})
    {
        SCOPED_TRACE(version);
        PexaMemStream s;
        write_old_record_start(s, version, [](uint32_t i) { return i; });
        s << 0u << 0u; // no spheres, no normals
        rewind(s);

        Pexa3DShape m;
        if (version > 1)
        {
            // Vertex 1 names normal 1 of an empty array. Index 0 alone would have been accepted,
            // as it stands for a mesh without normals.
            EXPECT_THROW(m.read_class(s), PexaError);
            EXPECT_TRUE(m.polygons.empty());
            continue;
        }
        m.read_class(s);
        ASSERT_EQ(m.polygons.size(), 1u);
        EXPECT_TRUE(m.normals.empty());
        for (unsigned int i = 0; i < 3; i++)
        {
            EXPECT_EQ(m.polygons[0].vertices[i].point, i);
            EXPECT_EQ(m.polygons[0].vertices[i].normal, 0u);
        }
    }
}

// Versions 3 and 4: polygons without extra coordinates or pass set; colours; flags from 4 on.
TEST(Pexa3DShapeStream, ReadsVersionsThreeAndFour)
{
    for (unsigned int version : {3u, 4u})
    {
        SCOPED_TRACE(version);
        PexaMemStream s;
        s << (unsigned int)pexa_fourcc('3', 'D', 'S', 'P') << version;
        for (int i = 0; i < 8; i++)
            s << 0.0f;
        s << 3u << 0.f << 0.f << 0.f << 1.f << 0.f << 0.f << 0.f << 1.f << 0.f;
        // One polygon: its flags, its user flags 5 and then the vertex count, which is an int here
        // and an unsigned short in the older form.
        s << 1u << (unsigned short)pxpolyf_Selected << 5u << 3;
        // Each vertex has point, normal, colour, u and v. All three name normal 0, as the record
        // holds a single normal.
        for (unsigned int i = 0; i < 3; i++)
            s << i << 0u << 1u << 0.5f << 0.25f;
        s << 0.f << 0.f << 1.f << false;
        s << 0u << 1u << 0.f << 0.f << 1.f;
        s << 2u;
        for (int i = 0; i < 8; i++)
            s << 0.5f;
        // The mesh flags end a version 4 record; version 3 stops after the colours and reads as 0.
        if (version == 4)
            s << (unsigned short)9;
        s.setposition(0, 0);
        Pexa3DShape m;
        m.read_class(s);
        EXPECT_EQ(s.getposition(), long(s.getsize()));
        ASSERT_EQ(m.polygons.size(), 1u);
        EXPECT_EQ(m.polygons[0].polygon_flags, pxpolyf_Selected);
        EXPECT_EQ(m.polygons[0].pass_set, -1);
        EXPECT_EQ(m.polygons[0].vertices[2].color, 1u);
        EXPECT_TRUE(m.polygons[0].vertices[2].extra_uvs.empty());
        EXPECT_EQ(m.colors.size(), 2u);
        EXPECT_EQ(m.shape_flags, version == 4 ? 9 : 0);
        EXPECT_TRUE(m.pass_sets.empty());
    }
}

TEST(Pexa3DShapeStream, MaterialRoundTripAndOlderForms)
{
    Pexa3DMaterial a;
    // The modes get differing values, so that two fields read in the wrong order would show.
    a.fill_mode = 1;
    a.light_mode = 2;
    a.blend_src = 6;
    a.blend_dst = 7;
    a.flags = pxmatf_Blended;
    a.emission = PexaFARGBColor{0.1f, 0.2f, 0.3f, 0.4f};
    a.shininess = 12;
    a.texture_address_mode = 0;
    PexaMemStream s;
    a.write_class(s);
    rewind(s);
    Pexa3DMaterial b;
    b.read_class(s);
    EXPECT_EQ(b.fill_mode, 1);
    EXPECT_EQ(b.light_mode, 2);
    EXPECT_EQ(b.blend_src, 6);
    EXPECT_EQ(b.blend_dst, 7);
    EXPECT_EQ(b.flags, pxmatf_Blended);
    EXPECT_EQ(b.emission.alpha, 0.4f);
    EXPECT_EQ(b.emission.red, 0.1f);
    EXPECT_EQ(b.shininess, 12.0f);
    EXPECT_EQ(b.texture_address_mode, 0);

    // Older form, kind 0, transparency 0.25.
    PexaMemStream old;
    // After the first short come the kind, the transparency and, behind a bool, a colour in three
    // 16-bit channels.
    old << short(1) << short(0) << 0.25f << true << (unsigned short)65535 << (unsigned short)0
        << (unsigned short)65535;
    rewind(old);
    Pexa3DMaterial c;
    // Set to other values beforehand, so the zeros expected below must come from the read and not
    // from the defaults.
    c.light_mode = 2;
    c.shade_mode = 1;
    c.read_class(old);
    // Transparency is turned into opacity, 1 - 0.25 = 0.75, and a channel of 65535 becomes 1.0.
    EXPECT_FLOAT_EQ(c.diffuse.alpha, 0.75f);
    EXPECT_EQ(c.light_mode, 0);
    EXPECT_EQ(c.shade_mode, 0);
    EXPECT_EQ(c.diffuse.red, 1.0f);
    EXPECT_EQ(c.diffuse.green, 0.0f);
    EXPECT_EQ(c.flags, pxmatf_OldForm);

    // Older form of a kind above 2 reads as a default material.
    PexaMemStream odd;
    // The record ends right after the kind, so the reader must not ask for more, and the shininess
    // set beforehand has to give way to the default.
    odd << short(0) << short(5);
    rewind(odd);
    Pexa3DMaterial d;
    d.shininess = 3;
    d.read_class(odd);
    EXPECT_EQ(d.shininess, 1.0f);
    EXPECT_FLOAT_EQ(d.diffuse.red, 0.8f);
}

// A polygon counts as one use of its material and a material as one use of its texture. Copies add
// a use, moves keep the number, and a destroyed holder gives its use back. The canvas and the
// material are declared outside the block, so their counts can be read after the holders are gone.
TEST(Pexa3DShapeStream, CountedLinksRiseAndFall)
{
    PexaCanvas canvas;
    Pexa3DMaterial material;
    {
        Pexa3DPolygon p;
        p.set_material(&material);
        EXPECT_EQ(material.ref_count, 1);
        Pexa3DPolygon copy(p);
        EXPECT_EQ(material.ref_count, 2);
        material.set_texture(&canvas);
        EXPECT_EQ(canvas.ref_count, 1);
        // Copying a material takes a use of its texture, not of the material copied from.
        Pexa3DMaterial other(material);
        EXPECT_EQ(canvas.ref_count, 2);
        // A move hands the use over; assigning over a polygon gives its own material's use back.
        Pexa3DPolygon moved(std::move(copy));
        EXPECT_EQ(material.ref_count, 2);
        EXPECT_EQ(moved.material, &material);
        Pexa3DMaterial second;
        Pexa3DPolygon q;
        q.set_material(&second);
        // The second material loses its one use, from 1 to 0. The first stays at 2, now held by p
        // and q.
        q = std::move(moved);
        EXPECT_EQ(second.ref_count, 0);
        EXPECT_EQ(material.ref_count, 2);
        std::vector<Pexa3DPolygon> grown(1, p);
        // Growing reallocates the vector. The filled polygon must reach its new place without a
        // net change, and the 63 new ones hold no material: p, q and the first entry make 3.
        grown.resize(64);
        EXPECT_EQ(material.ref_count, 3);
    }
    EXPECT_EQ(material.ref_count, 0);
    // The copied material has given its use back at the end of the block; the one left is that of
    // the material outside it.
    EXPECT_EQ(canvas.ref_count, 1);
    material.purge();
    EXPECT_EQ(canvas.ref_count, 0);
    EXPECT_EQ(material.texture, nullptr);
    // A count already at 0 is not lowered further.
    Pexa3DPolygon p;
    p.set_material(&material);
    // Forced to 0 while the polygon still holds its link, so that giving up the link has nothing
    // left to subtract.
    material.ref_count = 0;
    p.set_material(nullptr);
    EXPECT_EQ(material.ref_count, 0);
}

TEST(Pexa3DShapeStream, PolygonAndMeshHelpers)
{
    Pexa3DPolygon p;
    p.set_triangle();
    ASSERT_EQ(p.vertices.size(), 3u);
    EXPECT_EQ(p.vertices[2].point, 0u);
    p.vertices.resize(5);
    p.vertices[2].point = 9;
    // Cuts the polygon to three vertices but keeps what the first three held, so point 9 survives.
    p.set_triangle();
    ASSERT_EQ(p.vertices.size(), 3u);
    EXPECT_EQ(p.vertices[2].point, 9u);

    Pexa3DShape m;
    Pexa3DPoint a(1, 2, 3);
    EXPECT_EQ(m.add_vertex(a), 0);
    Pexa3DPoint same(1, 2, 3, 7);
    // Returns the index of an existing point with the same x, y and z. The w of 7 is not compared,
    // so no second entry is made.
    EXPECT_EQ(m.add_vertex(same), 0);
    Pexa3DPoint b(1, 2, 4);
    EXPECT_EQ(m.add_vertex(b), 1);
    EXPECT_EQ(m.points.size(), 2u);

    Pexa3DShape empty;
    empty.bounding_sphere.centre = Pexa3DPoint(5, 5, 5);
    empty.bounding_sphere.radius = 3;
    // With no points the sphere is reset to radius 0 at the origin and does not keep its old
    // values.
    empty.prepare(pxprep_BoundingSphere);
    EXPECT_TRUE(same_point(empty.bounding_sphere.centre, Pexa3DPoint(0, 0, 0, 1)));
    EXPECT_EQ(empty.bounding_sphere.radius, 0.0f);

    // Lock brackets are balanced whatever an operation does.
    m.prepare(0x7F);
    EXPECT_EQ(m.lock_count, 0);
}

// Stored indices that name no entry are refused when the mesh is read, never kept for drawing.
TEST(Pexa3DShapeStream, OutOfRangeIndicesAreRefused)
{
    struct Case
    {
        char const* what;
        // Changes one index in an otherwise valid mesh, so a refusal can have no other cause.
        std::function<void(Pexa3DShape&)> spoil;
    };
    // The spoilt values are mostly the first ones past the end: there are points and normals 0 to
    // 3, colours 0 and 1, and pass set 0. For pass sets -1 is legal, so -2 is the first refused
    // below zero.
    Case const cases[] = {
        {"point", [](Pexa3DShape& m) { m.polygons[0].vertices[0].point = 4; }},
        {"normal", [](Pexa3DShape& m) { m.polygons[0].vertices[1].normal = 4; }},
        {"colour", [](Pexa3DShape& m) { m.polygons[1].vertices[2].color = 2; }},
        {"pass set", [](Pexa3DShape& m) { m.polygons[1].pass_set = 1; }},
        {"negative pass set", [](Pexa3DShape& m) { m.polygons[1].pass_set = -2; }},
        {"colour without colours",
         [](Pexa3DShape& m) {
             m.colors.clear();
             m.polygons[0].vertices[1].color = 1;
         }},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        Pexa3DShape m;
        fill_mesh(m);
        c.spoil(m);
        PexaMemStream s;
        // Writing does not check the indices, which is what lets a spoilt record reach the reader.
        m.write_class(s);
        rewind(s);
        Pexa3DShape read;
        try
        {
            read.read_class(s);
            ADD_FAILURE() << "accepted";
        }
        catch (PexaError const& e)
        {
            EXPECT_EQ(e.id, pxerr_BadFormat);
        }
        // The exception must leave the mesh unlocked and empty, without the points that had been
        // read correctly before the bad index.
        EXPECT_EQ(read.lock_count, 0);
        EXPECT_TRUE(read.polygons.empty());
        EXPECT_TRUE(read.points.empty());
    }
    // Index 0 into an empty normal or colour array is a mesh without them, and is kept.
    Pexa3DShape plain;
    plain.points = {Pexa3DPoint(0, 0, 0), Pexa3DPoint(1, 0, 0), Pexa3DPoint(0, 1, 0)};
    Pexa3DPolygon p;
    p.set_triangle();
    // Passing false leaves the normal index at 0, the one value allowed while the mesh has no
    // normals.
    p.set_point(1, 1, false);
    p.set_point(2, 2, false);
    plain.polygons.push_back(p);
    PexaMemStream s;
    plain.write_class(s);
    rewind(s);
    Pexa3DShape read;
    EXPECT_NO_THROW(read.read_class(s));
    EXPECT_EQ(read.polygons.size(), 1u);
}

// Counts larger than what is left of the input are refused before anything is allocated.
TEST(Pexa3DShapeStream, CountsBeyondTheInputAreRefused)
{
    Pexa3DShape m;
    fill_mesh(m);
    PexaMemStream full;
    m.write_class(full);
    long size = long(full.getsize());
    unsigned char* bytes = static_cast<unsigned char*>(full.lock());
    // The bytes are copied before unlocking, so the string does not depend on the stream's buffer.
    std::string data(reinterpret_cast<char*>(bytes), size_t(size));
    full.unlock();

    // The point count sits after the tag, version and two spheres.
    std::string huge = data;
    // The offset is 4 + 4 + 2 * 16 = 40. The highest byte comes first, so the count of 4 turns
    // into 0x7F000004, over two thousand million points.
    huge[40] = char(0x7F);
    // Every truncation of the record fails cleanly too.
    std::vector<std::string> inputs = {huge};
    // Steps of 7 make the cuts fall at varying places inside the 4-byte fields. The first cut
    // keeps a single byte, less than the tag, and has to be refused as well.
    for (long cut = 1; cut < size; cut += 7)
        inputs.push_back(data.substr(0, size_t(cut)));
    for (auto const& input : inputs)
    {
        PexaMemStream s;
        s.write(input.data(), input.size());
        rewind(s);
        Pexa3DShape read;
        EXPECT_THROW(read.read_class(s), PexaError) << input.size();
        EXPECT_EQ(read.lock_count, 0);
        EXPECT_TRUE(read.polygons.empty());
    }
}

// A stream without the mesh tag goes, unread, to the importer its first bytes call for.
namespace
{
// Records which importer ran. It is shared by the importers below, and the test resets it after
// each case so that an old value cannot pass for a new one.
pxt_MeshFormat noted_kind = pxt_MeshUnknown;

// An importer that notes its kind and fills the mesh with one point.
template <pxt_MeshFormat Kind>
class NotingConverter : public Pexa3DShapeConverter
{
public:
    using Pexa3DShapeConverter::Pexa3DShapeConverter;
    void convert() override
    {
        noted_kind = Kind;
        // The single point proves that convert was given the mesh being read.
        target->points.emplace_back(1.0f, 2.0f, 3.0f, 1.0f);
    }
};

// The makers are installed as plain function pointers, which can carry no data, so the kind goes
// in as a template argument and each kind gets its own function.
template <pxt_MeshFormat Kind>
Pexa3DShapeConverter* make_noting(PexaStreamOperators* stream, Pexa3DShape* shape)
{
    return new NotingConverter<Kind>(stream, shape);
}

// Installs an importer per kind and takes it out again when the object is destroyed, even if the
// test stops early. The table of makers outlives a single test, and the test after this one relies
// on finding those kinds without an importer.
struct InstalledNotingMakers
{
    InstalledNotingMakers()
    {
        Pexa3DShapeConverter::install_maker(pxt_MeshASE, &make_noting<pxt_MeshASE>);
        Pexa3DShapeConverter::install_maker(pxt_MeshXSI, &make_noting<pxt_MeshXSI>);
        Pexa3DShapeConverter::install_maker(pxt_MeshXSI3, &make_noting<pxt_MeshXSI3>);
        Pexa3DShapeConverter::install_maker(pxt_MeshDXF, &make_noting<pxt_MeshDXF>);
    }
    ~InstalledNotingMakers()
    {
        for (pxt_MeshFormat kind : {pxt_MeshASE, pxt_MeshXSI, pxt_MeshXSI3, pxt_MeshDXF})
            Pexa3DShapeConverter::install_maker(kind, nullptr);
    }
};
} // namespace

TEST(Pexa3DShapeStream, ForeignStreamsGoToTheInstalledImporterOfTheirKind)
{
    struct Case
    {
        std::string bytes;
        pxt_MeshFormat kind;
    };
    // The ASE tag must match to its last letter. After "xsi " the first two characters are the
    // major version: 03 and 10 go to the newer importer, while 01, 02 and the malformed 0a go to
    // the older one. What fits neither form, including a header cut short, falls to DXF.
    Case const cases[] = {
        {"*3DSMAX_ASCIIEXPORT\t200", pxt_MeshASE},
        {"*3DSMAX_ASCIIEXPOR", pxt_MeshDXF},
        {"xsi 0300txt 0032\n", pxt_MeshXSI3},
        {"xsi 0101txt 0032\n", pxt_MeshXSI},
        {"xsi 0201txt 0032\n", pxt_MeshXSI},
        {"xsi 1000txt 0032\n", pxt_MeshXSI3},
        {"xsi 0a00txt 0032\n", pxt_MeshXSI},
        {"xsi 02", pxt_MeshDXF},
        {"0\nSECTION\n2\nENTITIES", pxt_MeshDXF},
    };
    InstalledNotingMakers makers;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.bytes);
        PexaMemStream s;
        s.write(c.bytes.data(), c.bytes.size());
        rewind(s);
        EXPECT_EQ(Pexa3DShapeConverter::identify(s), c.kind);
        // Identifying has to put the position back, since the importer reads the same bytes from
        // the start.
        EXPECT_EQ(s.getposition(), 0);

        Pexa3DShape shape;
        // The flag is static and may still be set from an earlier read, so it is cleared to show
        // that this read sets it.
        Pexa3DShapeConverter::converter_used = false;
        shape.read_class(s);
        EXPECT_TRUE(Pexa3DShapeConverter::converter_used);
        EXPECT_EQ(noted_kind, c.kind);
        noted_kind = pxt_MeshUnknown;
        EXPECT_EQ(shape.points.size(), 1u);
        EXPECT_EQ(shape.lock_count, 0);
    }
}

// A kind whose importer is not installed is refused as "Bad format", and the mesh stays empty.
TEST(Pexa3DShapeStream, AKindWithoutInstalledImporterIsRefused)
{
    for (std::string const bytes : {"*3DSMAX_ASCIIEXPORT\t200", "xsi 0300txt 0032\n", "0\nSECTION"})
    {
        SCOPED_TRACE(bytes);
        PexaMemStream s;
        s.write(bytes.data(), bytes.size());
        rewind(s);
        Pexa3DShape shape;
        // A converter is handed out even when no importer is installed for the kind; the refusal
        // comes later, when the mesh is read. The caller owns the converter, hence the unique_ptr.
        std::unique_ptr<Pexa3DShapeConverter> chosen(Pexa3DShapeConverter::create_best_converter(&s, &shape));
        ASSERT_NE(chosen, nullptr);
        // Choosing a converter does not move the stream, so the read below can start without
        // rewinding.
        EXPECT_EQ(s.getposition(), 0);
        try
        {
            shape.read_class(s);
            ADD_FAILURE() << "imported";
        }
        catch (PexaError const& e)
        {
            EXPECT_EQ(e.id, pxerr_BadFormat);
        }
        EXPECT_TRUE(Pexa3DShapeConverter::converter_used);
        EXPECT_TRUE(shape.points.empty());
        EXPECT_EQ(shape.lock_count, 0);
    }
}
