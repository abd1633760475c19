// Meshes drawn through the render port: the two passes, the material light
// modes, polygon flags, extra pass sets and per-polygon picking.
#include "GLTestSupport.h"

#include "Pexa3DShape.h"

namespace
{
// Square polygons of side 16 along the bottom of the frame, one per call of
// add_square, all facing -z; every vertex has its own point, normal and colour.
struct MeshBuilder
{
    // Holds the geometry that grows with every add_square call; tests also edit it directly
    // afterwards, for example to clear its colours or move a point.
    Pexa3DShape shape;

    // Appends four new points, normals and colours, then one polygon that refers to them by index,
    // so no two squares share a vertex and a test can change one without touching its neighbour.
    // The returned reference points into the polygon list: use it at once, because adding another
    // square may move the elements. A null material is accepted and stored as it is.
    Pexa3DPolygon& add_square(float x, Pexa3DMaterial* material, PexaFARGBColor color = rgba(1, 1, 1),
                              bool clockwise = false)
    {
        const float xs[4] = {x, x + 16, x + 16, x};
        const float ys[4] = {0, 0, 16, 16};
        const float us[4] = {0, 1, 1, 0};
        // v runs against y: the corners at y = 0 get v = 1 and those at y = 16 get v = 0.
        const float vs[4] = {1, 1, 0, 0};
        Pexa3DPolygon polygon;
        polygon.set_material(material);
        polygon.normal = Pexa3DVector(0, 0, -1);
        for (int k = 0; k < 4; ++k)
        {
            // Walking the corners as 3, 2, 1, 0 reverses the winding while each corner keeps its
            // own texture coordinates. The normal stays at -z, so a reversed square differs for
            // culling but not for lighting.
            const int i = clockwise ? 3 - k : k;
            Pexa3DPolygonVertex v;
            // Each list's size before the append is the index the new entry will get; the second
            // square therefore uses 4 to 7. These reads must stay ahead of the emplace_back and
            // push_back calls below.
            v.point = static_cast<uint32_t>(shape.points.size());
            v.normal = static_cast<uint32_t>(shape.normals.size());
            v.color = static_cast<uint32_t>(shape.colors.size());
            v.u = us[i];
            v.v = vs[i];
            shape.points.emplace_back(xs[i], ys[i], 0.0f);
            shape.normals.emplace_back(0.0f, 0.0f, -1.0f);
            shape.colors.push_back(color);
            polygon.vertices.push_back(v);
        }
        shape.polygons.push_back(polygon);
        return shape.polygons.back();
    }
};

// Light mode 0 takes the colour from diffuse alone, ignoring vertex colours and lights. Tests
// start from this and change just the fields they are about.
Pexa3DMaterial flat_material(PexaFARGBColor diffuse)
{
    Pexa3DMaterial m;
    m.diffuse = diffuse;
    m.light_mode = 0;
    return m;
}

const Rgba background{0, 0, 0, 255};
} // namespace

using GLMeshTest = GLPortTest;

TEST_F(GLMeshTest, BlendedMaterialsWaitForTheSecondPass)
{
    Pexa3DMaterial opaque = flat_material(rgba(1, 0, 0));
    Pexa3DMaterial blended = flat_material(rgba(0, 1, 0, 0.5f));
    blended.flags = pxmatf_Blended;
    blended.blend_src = pxt_Src_Alpha;
    blended.blend_dst = pxt_Inv_Src_Alpha;
    MeshBuilder mesh;
    mesh.add_square(0, &opaque);
    // The blended square sits between two opaque ones, so the split into passes has to be made per
    // polygon and not by position in the list.
    mesh.add_square(16, &blended);
    mesh.add_square(32, &opaque);
    port()->clear_all_buffers(rgba(0, 0, 0));

    bool second = false;
    // The flag goes in as false to ask for the first pass and comes back true if blended polygons
    // remain. Passing that same variable in again requests the second pass, which resets it.
    port()->draw_shape(&mesh.shape, second, nullptr);
    EXPECT_TRUE(second) << "blended polygons were left for the second pass";
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(pixel(24, 8), background));
    EXPECT_TRUE(near_rgba(pixel(40, 8), Rgba{255, 0, 0, 255}));
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "One / Zero materials draw without blending";

    port()->draw_shape(&mesh.shape, second, nullptr);
    EXPECT_FALSE(second);
    // Half-transparent green over opaque black: green is 0.5 * 255, about 128, and alpha is 0.5 *
    // 0.5 + 1 * 0.5 = 0.75, about 191.
    EXPECT_TRUE(near_rgba(pixel(24, 8), Rgba{0, 128, 0, 191}));
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{255, 0, 0, 255})) << "opaque polygons are not drawn twice";

    // A mesh of blended polygons only: nothing in the first pass.
    MeshBuilder only_blended;
    only_blended.add_square(48, &blended);
    // The flag is an input too, so it is set explicitly to request a first pass.
    second = false;
    port()->draw_shape(&only_blended.shape, second, nullptr);
    EXPECT_TRUE(second);
    EXPECT_TRUE(near_rgba(pixel(56, 8), background));
}

TEST_F(GLMeshTest, LightModesColourPolygonsFromMaterialVerticesOrLights)
{
    port()->set_light_global_ambient(rgba(0, 0, 0));
    port()->start_light_edit();
    port()->enable_light(0);
    port()->set_light_diffuse(0, rgba(1, 1, 1));
    port()->set_light_ambient(0, rgba(0, 0, 0));
    // The light travels along +z, straight against the squares' -z normals, so the diffuse term is
    // at full strength and the lit squares come out as pure blue.
    Pexa3DVector along_z(0, 0, 1);
    port()->set_light_dir(0, along_z);
    port()->end_light_edit();

    Pexa3DMaterial by_material = flat_material(rgba(1, 0, 0));
    Pexa3DMaterial by_vertex = flat_material(rgba(1, 0, 0));
    by_vertex.light_mode = 1;
    Pexa3DMaterial lit = flat_material(rgba(0, 0, 1));
    lit.light_mode = 2;
    lit.ambient = rgba(0, 0, 0);
    lit.specular = rgba(0, 0, 0);
    lit.emission = rgba(0, 0, 0);
    // Copied after the ambient, specular and emission terms are black, so the two lit materials
    // differ in shade mode only.
    Pexa3DMaterial lit_flat = lit;
    lit_flat.shade_mode = 0;
    lit.shade_mode = 1;
    MeshBuilder mesh;
    // All the squares carry green vertices; only the one with light mode 1 may show green.
    mesh.add_square(0, &by_material, rgba(0, 1, 0));
    mesh.add_square(16, &by_vertex, rgba(0, 1, 0));
    mesh.add_square(32, &lit, rgba(0, 1, 0));
    mesh.add_square(48, &lit_flat, rgba(0, 1, 0));
    bool second = false;
    port()->draw_shape(&mesh.shape, second, nullptr);
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{255, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(pixel(24, 8), Rgba{0, 255, 0, 255}));
    EXPECT_TRUE(near_rgba(pixel(40, 8), Rgba{0, 0, 255, 255}));
    EXPECT_TRUE(near_rgba(pixel(56, 8), Rgba{0, 0, 255, 255}));
    EXPECT_TRUE(port()->lighting_on) << "the last material drawn was lit";

    // Vertex colours without a colour list are white.
    MeshBuilder plain;
    plain.add_square(0, &by_vertex);
    // The vertices keep their colour indices 0 to 3, which now point past the end of an empty
    // list.
    plain.shape.colors.clear();
    port()->draw_shape(&plain.shape, second, nullptr);
    EXPECT_FALSE(port()->lighting_on);
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{255, 255, 255, 255}));

    // Flat shading of an unlit material is kept in step with OpenGL after a lit one.
    Pexa3DMaterial flat_unlit = flat_material(rgba(1, 1, 0));
    flat_unlit.shade_mode = 0;
    port()->set_shade_mode(pxshade_Flat);
    MeshBuilder mixed;
    // The lit square must come first, so that the flat one follows a change of lighting and shade
    // mode. The result is read from OpenGL itself, not from the port's own record.
    mixed.add_square(0, &lit);
    mixed.add_square(16, &flat_unlit);
    port()->draw_shape(&mixed.shape, second, nullptr);
    GLint model = 0;
    glGetIntegerv(GL_SHADE_MODEL, &model);
    EXPECT_EQ(model, GL_FLAT);
}

TEST_F(GLMeshTest, PolygonFlagsHideAndTwoSidedPolygonsEscapeCulling)
{
    Pexa3DMaterial red = flat_material(rgba(1, 0, 0));
    MeshBuilder mesh;
    mesh.add_square(0, &red).polygon_flags = pxpolyf_Hidden;
    mesh.add_square(16, nullptr);                                              // no material
    mesh.add_square(32, &red, rgba(1, 1, 1), true);                            // clockwise: culled
    mesh.add_square(48, &red, rgba(1, 1, 1), true).polygon_flags = pxpolyf_TwoSided;
    port()->clear_all_buffers(rgba(0, 0, 0));
    bool second = false;
    port()->draw_shape(&mesh.shape, second, nullptr);
    EXPECT_FALSE(second);
    EXPECT_TRUE(near_rgba(pixel(8, 8), background));
    EXPECT_TRUE(near_rgba(pixel(24, 8), background));
    EXPECT_TRUE(near_rgba(pixel(40, 8), background));
    EXPECT_TRUE(near_rgba(pixel(56, 8), Rgba{255, 0, 0, 255}));
    // Depends on the two-sided square being the last one drawn.
    EXPECT_FALSE(port()->culling_on);
}

TEST_F(GLMeshTest, MaterialFillModesAndTheOverride)
{
    Pexa3DMaterial outline = flat_material(rgba(0, 1, 0));
    outline.fill_mode = pxt_FillOutlines;
    Pexa3DMaterial broken = flat_material(rgba(0, 1, 0));
    broken.fill_mode = 7;
    MeshBuilder mesh;
    mesh.add_square(0, &outline);
    mesh.add_square(32, &broken);
    // Moves the first corner of the outlined square slightly inwards; pixel (8, 8) is still well
    // inside the shape, so it shows whether the interior was filled.
    mesh.shape.points[0] = Pexa3DPoint(0.5f, 0.5f, 0);
    port()->clear_all_buffers(rgba(0, 0, 0));
    bool second = false;
    port()->draw_shape(&mesh.shape, second, nullptr);
    EXPECT_TRUE(near_rgba(pixel(8, 8), background)) << "outlined";
    EXPECT_TRUE(near_rgba(pixel(40, 8), background)) << "a fill mode out of range draws nothing";
    // The square with mode 7 is drawn last, yet the port still holds the outline mode of the one
    // before it: an out-of-range value is not taken over.
    EXPECT_EQ(port()->fill_mode, pxt_FillOutlines) << "the material's fill mode became the port's";
    // With the override the port's own fill mode holds.
    port()->set_fill_mode(pxt_FillSolid);
    // The solid mode has to be set again first, because the previous draw left the port on
    // outlines. With the override on, even the material with mode 7 is drawn.
    port()->set_override_material_fill_mode(true);
    port()->draw_shape(&mesh.shape, second, nullptr);
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{0, 255, 0, 255}));
    EXPECT_TRUE(near_rgba(pixel(40, 8), Rgba{0, 255, 0, 255}));
    EXPECT_EQ(port()->fill_mode, pxt_FillSolid);
}

TEST_F(GLMeshTest, TexturesAndPassSetsComeFromMaterialsAndPolygons)
{
    PexaCanvas texture, pass;
    fill_canvas(texture, 4, 4, Rgba{255, 255, 128, 255}, true);
    fill_canvas(pass, 4, 4, Rgba{128, 255, 255, 255}, true);
    Pexa3DMaterial textured = flat_material(rgba(1, 1, 1));
    textured.set_texture(&texture);
    MeshBuilder mesh;
    mesh.shape.pass_sets.resize(1);
    mesh.shape.pass_sets[0].resize(1);
    mesh.shape.pass_sets[0][0].set_texture(&pass);
    // The square with a valid set comes first, so the later two also show that its extra pass does
    // not carry over to them.
    mesh.add_square(0, &textured).pass_set = 0;
    mesh.add_square(16, &textured).pass_set = 5;   // no such set: no extra passes
    mesh.add_square(32, &textured).pass_set = -1;
    // The pass set holds one pass, so each vertex gets one extra pair of texture coordinates.
    for (Pexa3DPolygon& p : mesh.shape.polygons)
        for (Pexa3DPolygonVertex& v : p.vertices)
            v.extra_uvs.resize(1);
    bool second = false;
    port()->draw_shape(&mesh.shape, second, nullptr);
    // Texture and pass multiply per channel: 255 * 128 / 255 = 128 for red, 255 for green, and 128
    // * 255 / 255 = 128 for blue.
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{128, 255, 128, 255}));
    EXPECT_TRUE(near_rgba(pixel(24, 8), Rgba{255, 255, 128, 255}));
    EXPECT_TRUE(near_rgba(pixel(40, 8), Rgba{255, 255, 128, 255}));
    EXPECT_EQ(port()->current_texture, &texture);
    // The last square names no set, so no passes stay active after the draw.
    EXPECT_EQ(port()->extra_passes, nullptr);
    // A material without texture switches texturing off.
    Pexa3DMaterial plain = flat_material(rgba(0, 0, 1));
    MeshBuilder untextured;
    untextured.add_square(0, &plain);
    port()->draw_shape(&untextured.shape, second, nullptr);
    EXPECT_EQ(port()->current_texture, nullptr);
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{0, 0, 255, 255}));
    // Detaches the local canvases from the pass set and the material while all of them still
    // exist; the untextured draw above has already cleared the port's current texture.
    mesh.shape.pass_sets.clear();
    textured.set_texture(nullptr);
}

TEST_F(GLMeshTest, PickingNamesEveryPolygonByItsIndex)
{
    Pexa3DMaterial red = flat_material(rgba(1, 0, 0));
    MeshBuilder mesh;
    mesh.add_square(0, &red);
    mesh.add_square(100, &red);  // outside the view
    mesh.add_square(16, &red);
    // Picking is started with the polygon count, and the draw between start_picking and
    // end_picking records hits.
    port()->start_picking(mesh.shape.polygons.size());
    bool second = false;
    port()->draw_shape(&mesh.shape, second, nullptr);
    std::vector<PexaPickHit>* hits = port()->end_picking();
    // Stops the test here on a wrong count, since the lines below index into the list.
    ASSERT_EQ(hits->size(), 2u);
    EXPECT_EQ((*hits)[0].id, 0u);
    // The id is the polygon's place in the mesh, not a running hit number: the square outside the
    // view gives no hit but still uses up index 1.
    EXPECT_EQ((*hits)[1].id, 2u);
}

TEST_F(GLMeshTest, OverrideListsReplaceTheMeshsPointsAndColours)
{
    Pexa3DMaterial by_vertex = flat_material(rgba(1, 0, 0));
    by_vertex.light_mode = 1;
    MeshBuilder mesh;
    mesh.add_square(0, &by_vertex, rgba(1, 0, 0));
    // Works on a copy, so the mesh keeps its points at x = 0 to 16 while the override places the
    // square at 32 to 48. Drawing at pixel 40 and not at 8 shows which list was used.
    std::vector<Pexa3DPoint> moved = mesh.shape.points;
    for (Pexa3DPoint& p : moved)
        p.x += 32;
    // One colour for each of the square's colour indices, 0 to 3.
    std::vector<PexaFARGBColor> blue(4, rgba(0, 0, 1));
    PexaRendererOverrideVertexList override_list;
    override_list.points = &moved;
    override_list.colors = &blue;
    port()->clear_all_buffers(rgba(0, 0, 0));
    bool second = false;
    port()->draw_shape(&mesh.shape, second, &override_list);
    EXPECT_TRUE(near_rgba(pixel(8, 8), background));
    EXPECT_TRUE(near_rgba(pixel(40, 8), Rgba{0, 0, 255, 255}));
    // Indices beyond a (short) override list are skipped, not read.
    moved.resize(2);
    port()->draw_shape(&mesh.shape, second, &override_list);
}
