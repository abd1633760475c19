// Meshes realised as display lists: the buffers they are cut into, the strips, and the pixels,
// which must be those of the render port's own draw_shape for the same mesh.
#include "GLTestSupport.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "Pexa3DShape.h"
#include "PexaGL3DShape.h"

namespace
{
// A mesh with the materials and texture it refers to (which outlive it).
struct Scene
{
    // Members are destroyed in reverse order of declaration, so shape goes before the materials
    // and the texture it points to. Keep it declared after them.
    PexaCanvas texture;
    std::vector<std::unique_ptr<Pexa3DMaterial>> materials;
    Pexa3DShape shape;
    bool lights = false;

    // The materials are held by unique_ptr, so the returned pointer stays valid while the vector
    // grows. In the cases below light_mode 0 takes the material's colour, 1 the vertex colours and
    // 2 the lights; shade_mode 1 is smooth and 0 flat.
    Pexa3DMaterial* material(PexaFARGBColor diffuse, int light_mode = 0, int shade_mode = 1)
    {
        materials.push_back(std::make_unique<Pexa3DMaterial>());
        Pexa3DMaterial* m = materials.back().get();
        m->diffuse = diffuse;
        m->light_mode = light_mode;
        m->shade_mode = shade_mode;
        m->ambient = rgba(0, 0, 0);
        m->specular = rgba(0, 0, 0);
        m->emission = rgba(0, 0, 0);
        return m;
    }

    // A polygon through the given corners (x, y pairs, counter-clockwise faces the viewer), each
    // with its own point, normal, colour and texture coordinate.
    Pexa3DPolygon& polygon(std::initializer_list<std::pair<float, float>> corners, Pexa3DMaterial* m,
                           std::vector<PexaFARGBColor> colors = {})
    {
        // The polygon is built as a local and copied into the mesh at the end. Each index is taken
        // from the list's size before the new entry is appended, so it names exactly that entry.
        Pexa3DPolygon p;
        p.set_material(m);
        p.normal = Pexa3DVector(0, 0, -1);
        size_t k = 0;
        for (auto [x, y] : corners)
        {
            Pexa3DPolygonVertex v;
            v.point = static_cast<uint32_t>(shape.points.size());
            v.normal = static_cast<uint32_t>(shape.normals.size());
            v.color = static_cast<uint32_t>(shape.colors.size());
            // Dividing by the frame size of 64 stretches the texture once over the frame: x = 32
            // gives u = 0.5.
            v.u = x / 64.0f;
            v.v = y / 64.0f;
            shape.points.emplace_back(x, y, 0.0f);
            // Tilted normals: lit smooth shading varies across the polygon.
            shape.normals.emplace_back(0.3f * static_cast<float>(k % 2), 0.0f, -1.0f);
            // Colours repeat when there are fewer than corners: five corners with two colours get
            // 0, 1, 0, 1, 0.
            shape.colors.push_back(colors.empty() ? rgba(1, 1, 1) : colors[k % colors.size()]);
            p.vertices.push_back(v);
            ++k;
        }
        shape.polygons.push_back(p);
        // Callers set flags through this reference in the same statement; adding another polygon
        // may move the stored ones.
        return shape.polygons.back();
    }

    // With clockwise set, the same four corners are listed the other way round, so the quad turns
    // its back to the viewer and is culled unless it is two-sided.
    Pexa3DPolygon& quad(float x, float y, float w, float h, Pexa3DMaterial* m, std::vector<PexaFARGBColor> colors = {},
                        bool clockwise = false)
    {
        if (clockwise)
            return polygon({{x, y}, {x, y + h}, {x + w, y + h}, {x + w, y}}, m, colors);
        return polygon({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}}, m, colors);
    }
};

using Builder = std::function<void(Scene&)>;

struct Frame
{
    std::vector<uint32_t> pixels;
    // Whether the first pass reported blended polygons left over for a second one. Both ways of
    // drawing must agree on it.
    bool blended_waited = false;
};

constexpr int size = 64;

// Draws the mesh (both passes) in a fresh context, through the port or through display lists.
Frame render(const Builder& build, bool through_lists)
{
    // Each call has its own context, so no OpenGL state or list from one way of drawing can reach
    // the other. Locals are destroyed backwards: target goes first, while scene, gl and context
    // still exist.
    VexaloHeadlessGLContext context(size, size);
    EXPECT_TRUE(context.is_valid()) << context.error_text();
    CountingGLContext gl(&context);
    Scene scene;
    build(scene);
    PexaPureGLRenderTarget target(&gl);
    target.prepare_first_render();
    PexaGLRenderPort* port = target.port;
    PexaRect bounds{0, 0, size, size};
    port->set_bounds(bounds);
    EXPECT_TRUE(port->begin_render());
    PexaMatrix_4x4 projection = pexa_pixel_projection(size, size);
    PexaMatrix_4x4 identity;
    port->set_projection(projection);
    port->set_model_view(identity);
    if (scene.lights)
    {
        // Light settings are made between start_light_edit and end_light_edit, and before anything
        // is drawn.
        port->set_light_global_ambient(rgba(0.1f, 0.1f, 0.1f));
        port->start_light_edit();
        port->enable_light(0);
        port->set_light_type(0, pxlight_Point);
        port->set_light_diffuse(0, rgba(1, 1, 1));
        port->set_light_ambient(0, rgba(0, 0, 0));
        // The light stands at negative z, the side the polygon normals point to, so the faces
        // turned to the viewer receive light. Its place near one corner makes the brightness vary
        // over the frame.
        Pexa3DPoint near_corner(-20, -20, -40);
        port->set_light_pos(0, near_corner);
        port->end_light_edit();
    }
    port->clear_all_buffers(rgba(0.1f, 0.2f, 0.3f));

    Frame frame;
    // second serves both ways: it tells draw which pass to draw, and the first pass sets it when
    // blended polygons wait. The value is copied to the result before the second pass runs, as
    // draw gets it by reference again.
    bool second = false;
    auto draw = [&] {
        if (through_lists)
            PexaGL3DShape::find_or_create(&target, &scene.shape)->draw(port, second);
        else
            port->draw_shape(&scene.shape, second, nullptr);
    };
    draw();
    frame.blended_waited = second;
    if (second)
        draw();
    frame.pixels = context.read_pixels();
    port->end_render();
    // OpenGL keeps an error flag until it is read, so this one check covers the drawing calls
    // above.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return frame;
}

// Pixels whose channels differ by more than one step: a triangle interpolates its colours
// across its plane in the order its corners arrive, and a strip hands them over in another order
// than a polygon does, so the last bit may differ along the shared diagonals.
size_t differing_pixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    // Frames of unequal size count as entirely different. The larger size is above 0 here, so the
    // result cannot pass for a match.
    if (a.size() != b.size())
        return std::max(a.size(), b.size());
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((a[i] >> shift) & 255) - int((b[i] >> shift) & 255)) > 1)
            {
                // Leaving the channel loop after the first difference counts a pixel once, however
                // many of its channels differ.
                ++n;
                break;
            }
    return n;
}

// The first pixel stands for the background, so a mesh has to leave the frame's first corner
// uncovered. The vector must not be empty, since front() is read.
size_t background_pixels(const std::vector<uint32_t>& pixels)
{
    return static_cast<size_t>(std::count(pixels.begin(), pixels.end(), pixels.front()));
}

// The triangles a strip draws, each as its three corners in drawing order.
std::vector<std::array<uint16_t, 3>> strip_triangles(const std::vector<uint16_t>& strip)
{
    std::vector<std::array<uint16_t, 3>> out;
    // Writing t + 2 < size() instead of subtracting keeps the unsigned arithmetic from wrapping
    // for strips of fewer than three indices.
    for (size_t t = 0; t + 2 < strip.size(); ++t)
    {
        // In a strip each second triangle comes out with the opposite turn, so its first two
        // corners are swapped back: 0, 1, 2, 3 gives (0, 1, 2) and (2, 1, 3).
        if (t % 2 == 0)
            out.push_back({strip[t], strip[t + 1], strip[t + 2]});
        else
            out.push_back({strip[t + 1], strip[t], strip[t + 2]});
    }
    return out;
}

// A triangle turned to start at its smallest corner (same turning sense).
std::array<uint16_t, 3> canonical(std::array<uint16_t, 3> t)
{
    // Rotating keeps the turning sense where sorting would lose it: (5, 2, 3) becomes (2, 3, 5).
    // The comparisons are strict, so a triangle with repeated corners also ends the loop.
    while (t[0] > t[1] || t[0] > t[2])
        t = {t[1], t[2], t[0]};
    return t;
}

// Triangles of a w x h grid of quads over (w + 1) x (h + 1) points, counter-clockwise.
std::vector<uint16_t> grid_triangles(int w, int h)
{
    std::vector<uint16_t> out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // A row has w + 1 points. For w = 8 the first quad has points 0, 1, 10 and 9, cut into
            // (0, 1, 10) and (0, 10, 9).
            const auto p = [w](int px, int py) { return static_cast<uint16_t>(py * (w + 1) + px); };
            out.insert(out.end(), {p(x, y), p(x + 1, y), p(x + 1, y + 1), p(x, y), p(x + 1, y + 1), p(x, y + 1)});
        }
    return out;
}
} // namespace

TEST(PexaGL3DShapeStrips, EveryTriangleOnceWithItsTurn)
{
    struct Case
    {
        const char* name;
        std::vector<uint16_t> triangles;
        // An upper bound, not an exact count: a better way of joining triangles may use fewer
        // strips without failing the test.
        size_t most_strips;
    };
    const Case cases[] = {
        {"none", {}, 0},
        {"one", {0, 1, 2}, 1},
        {"a quad", {0, 1, 2, 0, 2, 3}, 1},
        {"a fan of six", {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0, 6, 7}, 2},
        {"a grid of 8 x 5 quads", grid_triangles(8, 5), 5},
        {"two apart and a degenerate one", {0, 1, 2, 3, 4, 5, 6, 6, 7}, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto strips = pexa_gl_triangle_strips(c.triangles);
        EXPECT_LE(strips.size(), c.most_strips);
        // A multiset keeps repeats, so a triangle drawn twice or left out makes the two sides
        // unequal. Strips may come in any order and start at any corner.
        std::multiset<std::array<uint16_t, 3>> drawn;
        for (const auto& strip : strips)
        {
            EXPECT_GE(strip.size(), 3u);
            for (const auto& t : strip_triangles(strip))
                drawn.insert(canonical(t));
        }
        std::multiset<std::array<uint16_t, 3>> given;
        // The degenerate triangle (6, 6, 7) is kept on this side, so the strips have to contain it
        // as well instead of dropping it.
        for (size_t i = 0; i + 2 < c.triangles.size(); i += 3)
            given.insert(canonical({c.triangles[i], c.triangles[i + 1], c.triangles[i + 2]}));
        EXPECT_EQ(drawn, given);
    }
}

// Each mesh draws the same pixels through display lists as through the port.
TEST(PexaGL3DShapePixels, ListsDrawWhatThePortDraws)
{
    // The builders capture this vector by reference, so it has to live as long as cases is used.
    const std::vector<PexaFARGBColor> four = {rgba(1, 0, 0), rgba(0, 1, 0), rgba(0, 0, 1), rgba(1, 1, 0)};
    struct Case
    {
        const char* name;
        Builder build;
    };
    const Case cases[] = {
        {"material colours, hidden, material-less, culled and two-sided polygons",
         [](Scene& s) {
             Pexa3DMaterial* red = s.material(rgba(1, 0, 0));
             Pexa3DMaterial* green = s.material(rgba(0, 1, 0));
             s.quad(2, 2, 12, 12, red);
             s.quad(18, 2, 12, 12, green);
             s.quad(34, 2, 12, 12, red).polygon_flags = pxpolyf_Hidden;
             s.quad(50, 2, 12, 12, nullptr);
             // This quad and the next are both clockwise; the flag on the next one alone exempts
             // it from culling.
             s.quad(2, 20, 12, 12, green, {}, true);
             s.quad(18, 20, 12, 12, red, {}, true).polygon_flags = pxpolyf_TwoSided;
             s.quad(34, 20, 12, 12, green);
         }},
        {"smooth vertex colours",
         [&four](Scene& s) {
             Pexa3DMaterial* m = s.material(rgba(1, 1, 1), 1, 1);
             // Three columns and two rows with a step of 20: i = 4 lands at (22, 22).
             for (int i = 0; i < 6; ++i)
                 s.quad(2.0f + 20 * (i % 3), 2.0f + 20 * (i / 3), 18, 18, m, four);
         }},
        {"flat vertex colours",
         [&four](Scene& s) {
             // Flat shading takes a polygon's colour from its first corner, but a strip triangle's
             // colour from its last. Lists made of strips must allow for that to match the port,
             // and corners of different colours reveal it if they do not.
             Pexa3DMaterial* m = s.material(rgba(1, 1, 1), 1, 0);
             s.quad(2, 2, 28, 28, m, four);
             s.polygon({{36, 4}, {60, 8}, {62, 30}, {48, 40}, {34, 26}}, m, {rgba(0, 1, 1), rgba(1, 0, 1)});
         }},
        {"lit, smooth and flat",
         [](Scene& s) {
             // Scene.lights makes render set up the point light. The two materials differ in shade
             // mode, so colours interpolated between corners and one colour per polygon are both
             // compared under the same light.
             s.lights = true;
             Pexa3DMaterial* smooth = s.material(rgba(0.2f, 0.6f, 1), 2, 1);
             Pexa3DMaterial* flat = s.material(rgba(1, 0.5f, 0.2f), 2, 0);
             s.quad(2, 2, 28, 28, smooth);
             s.quad(34, 2, 28, 28, flat);
             s.quad(2, 34, 28, 28, smooth);
         }},
        {"textured",
         [](Scene& s) {
             s.texture.set_flags(pxc_CanvasARGB);
             s.texture.create(8, 8, nullptr, 1);
             s.texture.lock(2);
             // Rows are row_pixels apart, which need not equal the width of 8, so the index is
             // built from that step. The pixels are written between lock and unlock.
             for (long y = 0; y < 8; ++y)
                 for (long x = 0; x < 8; ++x)
                     s.texture.pixels[y * s.texture.row_pixels + x] = ((x + y) % 2) ? 0xFFFF8000u : 0xFF2040C0u;
             s.texture.unlock();
             Pexa3DMaterial* m = s.material(rgba(1, 1, 1));
             m->set_texture(&s.texture);
             s.quad(4, 4, 40, 40, m);
         }},
        {"blended polygons in the second pass",
         [](Scene& s) {
             Pexa3DMaterial* opaque = s.material(rgba(1, 0, 0));
             Pexa3DMaterial* glass = s.material(rgba(0, 1, 0, 0.5f));
             glass->flags = pxmatf_Blended;
             glass->blend_src = pxt_Src_Alpha;
             glass->blend_dst = pxt_Inv_Src_Alpha;
             // Glass is added both before and after the opaque quad, so the split into passes has
             // to follow the material and not the order of the polygons.
             s.quad(2, 2, 20, 20, glass);
             s.quad(30, 2, 20, 20, opaque);
             s.quad(2, 30, 20, 20, glass);
         }},
        {"points",
         [&four](Scene& s) {
             Pexa3DMaterial* m = s.material(rgba(1, 1, 1), 1);
             // The corners lie at half coordinates, the centres of pixels, so rounding does not
             // decide which pixel a point lands on.
             m->fill_mode = pxt_FillPoints;
             s.quad(4.5f, 4.5f, 20, 20, m, four);
             s.polygon({{40.5f, 10.5f}, {60.5f, 12.5f}, {50.5f, 30.5f}}, m, four);
         }},
        {"outlines of triangles",
         [](Scene& s) {
             Pexa3DMaterial* m = s.material(rgba(1, 1, 0));
             // With three corners a polygon is already one triangle, so the outline does not
             // depend on how larger polygons are cut up.
             m->fill_mode = pxt_FillOutlines;
             s.polygon({{4.5f, 4.5f}, {30.5f, 6.5f}, {12.5f, 28.5f}}, m);
             s.polygon({{36.5f, 36.5f}, {60.5f, 40.5f}, {40.5f, 60.5f}}, m);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The builder runs once for each call, so the two ways draw separate but equal scenes.
        const Frame port = render(c.build, false);
        const Frame lists = render(c.build, true);
        ASSERT_EQ(port.pixels.size(), static_cast<size_t>(size * size));
        // Two empty frames would also compare equal; this makes sure that at least one pixel
        // differs from the background.
        EXPECT_LT(background_pixels(port.pixels), port.pixels.size()) << "the mesh drew something";
        EXPECT_EQ(differing_pixels(port.pixels, lists.pixels), 0u);
        EXPECT_EQ(port.blended_waited, lists.blended_waited);
    }
}

namespace
{
class GL3DShapeTest : public GLPortTest
{
protected:
    // The realisation is found again by target and mesh, so repeated calls give the same object.
    // The tests do not delete it.
    PexaGL3DShape* realise(Pexa3DShape& shape) { return PexaGL3DShape::find_or_create(target.get(), &shape); }
};
} // namespace

TEST_F(GL3DShapeTest, PassesSortRunsAndSkip)
{
    Scene s;
    Pexa3DMaterial* a = s.material(rgba(1, 0, 0));
    Pexa3DMaterial* b = s.material(rgba(0, 1, 0, 0.5f));
    b->flags = pxmatf_Blended;
    // The blended quad b splits the opaque ones, yet both plain quads of a must end up in one
    // buffer. The hidden quad, the one without material and the two-cornered polygon must leave no
    // buffer of their own.
    s.quad(0, 0, 4, 4, a);
    s.quad(4, 0, 4, 4, b);
    s.quad(8, 0, 4, 4, a);
    s.quad(12, 0, 4, 4, a).polygon_flags = pxpolyf_Hidden;
    s.quad(16, 0, 4, 4, nullptr);
    s.quad(20, 0, 4, 4, a).polygon_flags = pxpolyf_TwoSided;
    s.quad(24, 0, 4, 4, a).pass_set = 0;
    // The quad above refers to pass set 0, so the mesh needs an entry with that index.
    s.shape.pass_sets.resize(1);
    s.polygon({{28, 0}, {30, 0}}, a); // two corners: no triangle

    PexaGL3DShape* realised = realise(s.shape);
    EXPECT_EQ(realise(s.shape), realised) << "one realisation per target";
    EXPECT_TRUE(realised->dirty);
    // Preparing pass 1 sorts the polygons of both passes into buffers but makes display lists for
    // pass 1 alone, so the blended buffer in pass 0 exists with list name 0.
    realised->prepare(1, port());
    EXPECT_FALSE(realised->dirty);
    EXPECT_TRUE(realised->has_blended);
    ASSERT_EQ(realised->passes[0].size(), 1u);
    EXPECT_EQ(realised->passes[0][0].material, b);
    EXPECT_EQ(realised->passes[0][0].display_list, 0u) << "pass 0 was not asked for";
    // Pass 1: a (two quads), a with pass set 0, a two-sided.
    ASSERT_EQ(realised->passes[1].size(), 3u);
    // Two quads of two triangles with three corners each make 12. A change of two-sidedness or of
    // pass set starts a buffer of its own; -1 means no pass set.
    EXPECT_EQ(realised->passes[1][0].corners.size(), 12u);
    EXPECT_EQ(realised->passes[1][1].pass_set, -1);
    EXPECT_TRUE(realised->passes[1][1].two_sided);
    EXPECT_EQ(realised->passes[1][2].pass_set, 0);
    for (const PexaGLVertexBuffer& buffer : realised->passes[1])
    {
        EXPECT_EQ(buffer.material, a);
        EXPECT_TRUE(glIsList(buffer.display_list));
    }
}

TEST_F(GL3DShapeTest, EqualVerticesAreMerged)
{
    // A 2 x 2 grid of quads over 3 x 3 shared points, one colour, one normal, no texture.
    Scene s;
    Pexa3DMaterial* m = s.material(rgba(1, 1, 1), 1);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            s.shape.points.emplace_back(10.0f * x, 10.0f * y, 0.0f);
    s.shape.colors.push_back(rgba(0, 1, 0));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
        {
            Pexa3DPolygon p;
            p.set_material(m);
            // The corners go round the quad by point index: for x = 1, y = 1 they are 4, 5, 8 and
            // 7.
            for (int corner : {y * 3 + x, y * 3 + x + 1, (y + 1) * 3 + x + 1, (y + 1) * 3 + x})
            {
                // The colour, normal and texture fields keep their defaults, so corners that share
                // a point are equal in every field and can be merged.
                Pexa3DPolygonVertex v;
                v.point = static_cast<uint32_t>(corner);
                p.vertices.push_back(v);
            }
            s.shape.polygons.push_back(p);
        }
    PexaGL3DShape* realised = realise(s.shape);
    realised->prepare(1, port());
    ASSERT_EQ(realised->passes[1].size(), 1u);
    // Sixteen polygon corners shrink to the nine grid points, while the 24 indices for eight
    // triangles remain.
    EXPECT_EQ(realised->passes[1][0].vertices.size(), 9u);
    EXPECT_EQ(realised->passes[1][0].triangles.size(), 24u);
}

TEST_F(GL3DShapeTest, BuffersSplitAt65535Indices)
{
    // 21,846 triangles: one more than a buffer of 65,535 indices holds.
    Scene s;
    Pexa3DMaterial* m = s.material(rgba(1, 1, 1));
    s.shape.points.emplace_back(0.0f, 0.0f, 0.0f);
    s.shape.points.emplace_back(1.0f, 0.0f, 0.0f);
    s.shape.points.emplace_back(0.0f, 1.0f, 0.0f);
    Pexa3DPolygon triangle;
    triangle.set_material(m);
    for (uint32_t k = 0; k < 3; ++k)
    {
        Pexa3DPolygonVertex v;
        v.point = k;
        triangle.vertices.push_back(v);
    }
    // 21,846 triangles need 65,538 indices: the first buffer takes 65,535, which is 21,845 whole
    // triangles, and the last triangle goes to a second one.
    s.shape.polygons.assign(21846, triangle);
    // And one polygon of 30,000 corners, which no buffer holds whole.
    Scene big;
    Pexa3DMaterial* n = big.material(rgba(1, 1, 1));
    Pexa3DPolygon fan;
    fan.set_material(n);
    for (uint32_t k = 0; k < 30000; ++k)
    {
        // The angle ends just below 6.0, short of a full turn, so the points form a convex arc
        // without repeats.
        big.shape.points.emplace_back(std::cos(k * 0.0002f), std::sin(k * 0.0002f), 0.0f);
        Pexa3DPolygonVertex v;
        v.point = k;
        fan.vertices.push_back(v);
    }
    big.shape.polygons.push_back(fan);

    struct Case
    {
        Pexa3DShape* shape;
        std::vector<size_t> indices;
    };
    // A fan of 30,000 corners has 29,998 triangles and 89,994 indices: 65,535 in the first buffer
    // and 24,459 in the second. One polygon may therefore be spread over several buffers.
    const Case cases[] = {{&s.shape, {65535, 3}}, {&big.shape, {65535, 3 * 29998 - 65535}}};
    for (const Case& c : cases)
    {
        PexaGL3DShape* realised = realise(*c.shape);
        realised->prepare(1, port());
        std::vector<size_t> indices;
        for (const PexaGLVertexBuffer& buffer : realised->passes[1])
        {
            indices.push_back(buffer.triangles.size());
            // Vertices are addressed by 16-bit indices, so their number in a buffer has to stay
            // within that range too.
            EXPECT_LE(buffer.vertices.size(), 65535u);
        }
        EXPECT_EQ(indices, c.indices);
    }
}

TEST_F(GL3DShapeTest, ChangedMeshesAreRebuiltAndPurgedListsDeleted)
{
    Scene s;
    Pexa3DMaterial* red = s.material(rgba(1, 0, 0));
    s.quad(0, 0, 16, 16, red);
    PexaGL3DShape* realised = realise(s.shape);
    port()->clear_all_buffers(rgba(0, 0, 0));
    bool second = false;
    // draw prepares the lists itself when the realisation is dirty, so no prepare call is needed
    // before it.
    realised->draw(port(), second);
    EXPECT_FALSE(second);
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{255, 0, 0, 255}));
    // The name is kept by value, because the rebuild below replaces the buffers that hold it.
    const unsigned list = realised->passes[1][0].display_list;

    // A write period of the mesh marks the realisation; the next draw rebuilds it.
    s.shape.lock(kPexaLockWrite);
    for (Pexa3DPoint& p : s.shape.points)
        p.x += 32;
    s.shape.unlock();
    EXPECT_TRUE(realised->dirty);
    port()->clear_all_buffers(rgba(0, 0, 0));
    realised->draw(port(), second);
    // The quad moved from x 0..16 to 32..48, so its old place shows the clear colour and pixel 40
    // is red.
    EXPECT_TRUE(near_rgba(pixel(8, 8), Rgba{0, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(pixel(40, 8), Rgba{255, 0, 0, 255}));
    // The check also relies on the new list having another name than the old one, as a reused name
    // would still be a list.
    EXPECT_FALSE(glIsList(list)) << "the old list was deleted";

    const unsigned rebuilt = realised->passes[1][0].display_list;
    ASSERT_TRUE(glIsList(rebuilt));
    // purge deletes the lists and empties the buffers, and it leaves the realisation dirty so that
    // a later draw builds them again.
    realised->purge();
    EXPECT_FALSE(glIsList(rebuilt));
    EXPECT_TRUE(realised->dirty);
    EXPECT_TRUE(realised->passes[1].empty());

    // A change of the port's state that the lists depend on makes them again.
    Pexa3DMaterial* by_vertex = s.material(rgba(1, 1, 1), 1);
    s.shape.polygons[0].set_material(by_vertex);
    // The polygon was changed without a lock and unlock of the mesh, so the realisation has to be
    // told by hand.
    realised->master_modified();
    realised->draw(port(), second);
    const PexaGLListKey smooth = realised->passes[1][0].key;
    // No one reports this change of the material. The draw must notice it by comparing the key
    // stored with the list with the present state.
    by_vertex->shade_mode = 0;
    realised->draw(port(), second);
    EXPECT_FALSE(realised->passes[1][0].key == smooth);
    EXPECT_TRUE(realised->passes[1][0].key.polygon_colors);
}

TEST_F(GL3DShapeTest, PickingNamesEachPolygon)
{
    Scene s;
    Pexa3DMaterial* m = s.material(rgba(1, 1, 1));
    s.quad(0, 0, 16, 16, m);
    s.quad(20, 0, 16, 16, m);
    PexaGL3DShape* realised = realise(s.shape);
    port()->start_picking(4);
    bool second = false;
    realised->draw(port(), second);
    std::vector<PexaPickHit>* hits = port()->end_picking();
    ASSERT_NE(hits, nullptr);
    // A set drops order and repeats, so the test asks only that each polygon was hit under its own
    // index, 0 or 1.
    std::set<uint32_t> ids;
    for (const PexaPickHit& hit : *hits)
        ids.insert(hit.id);
    EXPECT_EQ(ids, (std::set<uint32_t>{0, 1}));
    // A display list covers many polygons at once and could not give each its own name, so a
    // picking draw goes round the buffers.
    EXPECT_TRUE(realised->passes[1].empty()) << "picking builds no lists";
}
