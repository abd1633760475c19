// A morphing mesh drawn through the render port: halfway through a frame its square stands
// halfway between the two frames' positions, in the colour halfway between theirs.
#include "GLTestSupport.h"

#include "Pexa3DShape.h"
#include "PexaAnimElements.h"

namespace
{
// A square of side 16 at x, y = 0 .. 16, facing -z, in one colour per vertex.
void square_frame(Pexa3DMorphAnimFrame& frame, float x, PexaFARGBColor color)
{
    const float xs[4] = {x, x + 16, x + 16, x};
    const float ys[4] = {0, 0, 16, 16};
    for (int i = 0; i < 4; ++i)
    {
        frame.points.emplace_back(xs[i], ys[i], 0.0f);
        frame.normals.emplace_back(0.0f, 0.0f, -1.0f);
        frame.colors.push_back(color);
    }
}
} // namespace

using GLMorphTest = GLPortTest;

TEST_F(GLMorphTest, HalfwayThroughAFrameTheMeshStandsBetweenItsTwoPositions)
{
    Pexa3DMaterial coloured;
    coloured.light_mode = 1;
    Pexa3DShape mesh;
    Pexa3DPolygon polygon;
    polygon.set_material(&coloured);
    for (uint32_t i = 0; i < 4; ++i)
    {
        Pexa3DPolygonVertex v;
        v.point = v.normal = v.color = i;
        polygon.vertices.push_back(v);
    }
    mesh.polygons.push_back(polygon);
    mesh.points.resize(4);
    mesh.normals.resize(4);
    mesh.colors.resize(4);

    Pexa3DMorphAnimDef def;
    square_frame(*static_cast<Pexa3DMorphAnimFrame*>(def.create_frame(0)), 0, rgba(1, 0, 0));
    square_frame(*static_cast<Pexa3DMorphAnimFrame*>(def.create_frame(0)), 32, rgba(0, 0, 1));
    Pexa3DMorphAnim element;
    element.set_shape(&mesh);
    element.set_anim_def(&def);
    element.morph_flags = pxmorph_Points | pxmorph_Normals | pxmorph_Colors;
    element.update_logic(0);
    element.update_logic(20);
    ASSERT_EQ(element.morph_factor, 0.5f);

    port()->clear_all_buffers(rgba(0, 0, 0));
    bool second = false;
    element.render_draw_shape(port(), &mesh, second);
    EXPECT_TRUE(near_rgba(pixel(24, 8), Rgba{128, 0, 128, 255}));
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{0, 0, 0, 255})) << "the first frame's place is left";
    EXPECT_TRUE(near_rgba(pixel(40, 8), Rgba{0, 0, 0, 255})) << "the second frame's place is not reached";
    EXPECT_EQ(mesh.lock_count, 0);

    // At the start of the next frame it stands at that frame's own place, in its colour.
    element.update_logic(20);
    port()->clear_all_buffers(rgba(0, 0, 0));
    element.render_draw_shape(port(), &mesh, second);
    EXPECT_TRUE(near_rgba(pixel(40, 8), Rgba{0, 0, 255, 255}));
    EXPECT_TRUE(near_rgba(pixel(24, 8), Rgba{0, 0, 0, 255}));
    element.set_shape(nullptr);
    polygon.set_material(nullptr);
    mesh.polygons.clear();
}
