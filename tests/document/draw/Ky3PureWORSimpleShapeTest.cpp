// The simple shape: the direction arrow built from its attribute
// dictionary (colours, parts, meshes and materials), the shapes that build
// nothing, and the drawing order of the parts, farthest first, seen through
// the recording renderer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "../engine/scene/RecordingRenderer.h"
#include "CanvasTestSupport.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureWORSimpleShape.h"
#include "Ky3PureWorldObject.h"
#include "Pexa3DShape.h"
#include "Pexa3DShapeElement.h"

using cvtest::evaluate;

namespace {

// Evaluates the attribute text as Python, builds the shape from the result and gives up the test's
// own reference to it. The caller must hold the Python lock and owns the returned shape until it
// deletes it or attaches it to a world object.
Ky3PureWORSimpleShape* arrow(const char* attributes, const char* name = "DIRECTION_AXIS_ARROW")
{
    PyObject* dict = evaluate(attributes);
    EXPECT_NE(dict, nullptr) << attributes;
    auto* shape = new Ky3PureWORSimpleShape(name, dict);
    Py_XDECREF(dict);
    // Python keeps a raised error pending until someone clears it, so a lookup or conversion that
    // left one behind would show up in a later, unrelated call.
    EXPECT_EQ(PyErr_Occurred(), nullptr) << "no script error left pending";
    return shape;
}

bool sameColour(const PexaFARGBColor& c, float r, float g, float b, float a)
{
    return c.red == r && c.green == g && c.blue == b && c.alpha == a;
}

// A recording renderer that also keeps the meshes in the order drawn.
class ShapeOrderRenderer : public RecordingRenderer {
public:
    void draw_shape(Pexa3DShape* shape, bool& second, PexaRendererOverrideVertexList* overrides) override
    {
        drawn.push_back(shape);
        RecordingRenderer::draw_shape(shape, second, overrides);
    }
    std::vector<Pexa3DShape*> drawn;
};

std::vector<Pexa3DShape*> subElementShapes(Ky3PureWORSimpleShape& s)
{
    std::vector<Pexa3DShape*> out;
    // The static_cast is unchecked: it holds only while each sub-element of the group is a
    // Pexa3DShapeElement. The list is read live, so calls before and after a draw can give
    // different orders.
    for (PexaElement* e : s.superElement->elements)
        out.push_back(static_cast<Pexa3DShapeElement*>(e)->shape);
    return out;
}

// Draws the group as a world object would, seen through the camera matrix.
void draw(Ky3PureWORSimpleShape& s, ShapeOrderRenderer& renderer, PexaMatrix_4x4& camera)
{
    PexaRenderHTransform h;
    PexaMatrix_4x4 projection;
    // A box from -1000 to 1000 on each axis holds the arrow, whose tip lies 82 units from the
    // origin, under any rotation.
    projection.set_ortho_zn1_1(-1000.0f, -1000.0f, 1000.0f, 1000.0f, -1000.0f, 1000.0f);
    s.superElement->render_marks = 0;
    s.superElement->render(&renderer, h, camera, projection, nullptr, nullptr, 0);
}

}  // namespace

TEST(Ky3PureWORSimpleShape, TheArrowsColoursComeFromItsAttributes)
{
    Ky3PurePythonLock hold;
    struct Case {
        const char* attributes;
        float arrow[4];
        float x[4];
    };
    // A short sequence is filled with ones, not with the default: (0.25, 0.5) gives 0.25, 0.5, 1,
    // 1 although the default blue is 0. A string, a bare number or a sequence holding something
    // other than numbers leaves the whole default in place. A fifth component and keys the shape
    // does not know, including ones that are not strings, have no effect.
    const Case cases[] = {
        {"{}", {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"{'ARROW_COLOR': (0.25, 0.5)}", {0.25f, 0.5f, 1, 1}, {0, 1, 0, 1}},
        {"{'X_AXIS_COLOR': [0, 0, 0, 0.5], 'OTHER': (1, 1)}", {1, 0, 0, 1}, {0, 0, 0, 0.5f}},
        {"{'ARROW_COLOR': 'red', 'X_AXIS_COLOR': 0.5}", {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"{'ARROW_COLOR': (0.5, 'a'), 'X_AXIS_COLOR': [None]}", {1, 0, 0, 1}, {0, 1, 0, 1}},
        {"{3: (0, 0, 0), (1,): 'x', 'ARROW_COLOR': (0, 0, 0, 0, 9)}", {0, 0, 0, 0}, {0, 1, 0, 1}},
        // Components that are NaN or infinite keep the colour's own.
        {"{'ARROW_COLOR': (float('nan'), 0.5, float('inf'), 0.5), 'X_AXIS_COLOR': [-float('inf')] * 4}",
         {1, 0.5f, 0, 0.5f}, {0, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attributes);
        Ky3PureWORSimpleShape* s = arrow(c.attributes);
        ASSERT_EQ(s->materials.size(), 5u) << "head (full and base), then the z, x and y bars";
        const auto& a = c.arrow;
        EXPECT_TRUE(sameColour(s->materials[0]->diffuse, a[0], a[1], a[2], a[3]));
        // Red, green and blue are halved but alpha is not: for (0.25, 0.5) the base is 0.125,
        // 0.25, 0.5 with alpha 1.
        EXPECT_TRUE(sameColour(s->materials[1]->diffuse, a[0] / 2, a[1] / 2, a[2] / 2, a[3])) << "the base in half";
        // The z bar stays red and the y bar blue in every case, so a changed arrow or x colour
        // must not spill over to them.
        EXPECT_TRUE(sameColour(s->materials[2]->diffuse, 1, 0, 0, 1));
        EXPECT_TRUE(sameColour(s->materials[3]->diffuse, c.x[0], c.x[1], c.x[2], c.x[3]));
        EXPECT_TRUE(sameColour(s->materials[4]->diffuse, 0, 0, 1, 1));
        for (Pexa3DMaterial* m : s->materials)
            EXPECT_EQ(m->light_mode, 0) << "unlit";
        delete s;
    }
}

TEST(Ky3PureWORSimpleShape, TheArrowsPartsAndMeshes)
{
    Ky3PurePythonLock hold;
    // Declared after the lock, so it is destroyed first, while the lock is still held; the test
    // does not delete the shape once it is attached.
    Ky3PureWorldObject object;
    Ky3PureWORSimpleShape* s = arrow("{}");
    object.attachRepresentation(s);
    EXPECT_EQ(s->type, ky3_RepresentationSimpleShape);
    EXPECT_EQ(Ky3PlayerTools::convertUniString(s->getTypeDescString()), "SIMPLE_SHAPE");
    EXPECT_EQ(s->getElement(), s->superElement);
    EXPECT_EQ(s->superElement->flags, 0x800u);
    EXPECT_EQ(object.getWidth(), 0.0f);
    EXPECT_EQ(object.getHeight(), 0.0f);
    EXPECT_EQ(object.getDepth(), 0.0f);
    ASSERT_EQ(s->shapes.size(), 4u);
    ASSERT_EQ(s->sortedElements.size(), 4u);
    EXPECT_EQ(subElementShapes(*s), s->shapes) << "head, z, x, y";
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(s->sortedElements[i].element->shape, s->shapes[i]);

    // The head: a pyramid of size 16 (h = 8) moved to z = 50.
    Pexa3DShape* head = s->shapes[0];
    const float points[4][3] = {{0, 0, 82}, {-8, -8, 50}, {8, -8, 50}, {0, 8, 50}};
    ASSERT_EQ(head->points.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(head->points[i].x, points[i][0]) << i;
        EXPECT_EQ(head->points[i].y, points[i][1]) << i;
        EXPECT_EQ(head->points[i].z, points[i][2]) << i;
    }
    // Preparing sorts the triangles by material; each keeps its corners in order.
    std::set<std::vector<uint32_t>> full, base;
    // Sets make the comparison independent of triangle order. With four polygons and four
    // different corner lists expected, each triangle must occur exactly once, and the corner order
    // within it, which gives its winding, is still checked.
    ASSERT_EQ(head->polygons.size(), 4u);
    for (const Pexa3DPolygon& p : head->polygons) {
        std::vector<uint32_t> corners;
        for (const auto& v : p.vertices)
            corners.push_back(v.point);
        (p.material == s->materials[1] ? base : full).insert(corners);
    }
    EXPECT_EQ(base, (std::set<std::vector<uint32_t>>{{1, 2, 3}}));
    EXPECT_EQ(full, (std::set<std::vector<uint32_t>>{{0, 1, 3}, {0, 3, 2}, {0, 2, 1}}));
    EXPECT_GT(head->bounding_sphere.radius, 0.0f) << "prepared";

    // The bars: unit cubes scaled and moved.
    struct Box {
        float min[3], max[3];
    };
    // In the order z, x, y, matching shapes 1 to 3. The z bar ends at 50, where the head's base
    // lies, and each bar is 2 wide.
    const Box boxes[3] = {{{-1, -1, 0}, {1, 1, 50}}, {{0, -1, -1}, {40, 1, 1}}, {{-1, 0, -1}, {1, 40, 1}}};
    for (int b = 0; b < 3; ++b) {
        float lo[3], hi[3];
        s->shapes[b + 1]->find_cube(lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(lo[axis], boxes[b].min[axis], 1e-4f) << "bar " << b << " axis " << axis;
            EXPECT_NEAR(hi[axis], boxes[b].max[axis], 1e-4f) << "bar " << b << " axis " << axis;
        }
        // Materials run one ahead of shapes because the head uses two: bar 0 is shape 1 with
        // material 2.
        for (const Pexa3DPolygon& p : s->shapes[b + 1]->polygons)
            EXPECT_EQ(p.material, s->materials[b + 2]);
    }
}

TEST(Ky3PureWORSimpleShape, OtherNamesAndOtherAttributesBuildNothing)
{
    Ky3PurePythonLock hold;
    // The name has to match exactly, including its case, and the attributes have to be a
    // dictionary; a list, None or a string builds nothing even under the right name.
    const char* cases[][2] = {
        {"{}", "CUBE"}, {"{}", "direction_axis_arrow"}, {"[1, 2]", "DIRECTION_AXIS_ARROW"},
        {"None", "DIRECTION_AXIS_ARROW"}, {"'ARROW_COLOR'", "DIRECTION_AXIS_ARROW"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c[1]) + " " + c[0]);
        Ky3PureWORSimpleShape* s = arrow(c[0], c[1]);
        EXPECT_TRUE(s->shapes.empty());
        EXPECT_TRUE(s->materials.empty());
        EXPECT_TRUE(s->superElement->elements.empty());
        EXPECT_EQ(s->getWidth(), 0.0f);
        ShapeOrderRenderer renderer;
        PexaMatrix_4x4 camera;
        draw(*s, renderer, camera);
        EXPECT_TRUE(renderer.drawn.empty()) << "draws nothing";
        delete s;
    }
    // The name is valid here; what is absent is the attribute object, and a null one builds
    // nothing.
    Ky3PureWORSimpleShape unnamed("DIRECTION_AXIS_ARROW", nullptr);
    EXPECT_TRUE(unnamed.shapes.empty());
}

TEST(Ky3PureWORSimpleShape, ThePartsAreDrawnFarthestFirst)
{
    Ky3PurePythonLock hold;
    Ky3PureWORSimpleShape* s = arrow("{}");
    Pexa3DShape* head = s->shapes[0];
    Pexa3DShape* zBar = s->shapes[1];
    Pexa3DShape* xBar = s->shapes[2];
    Pexa3DShape* yBar = s->shapes[3];

    struct Case {
        const char* view;
        float ax, ay, az;
        // Left empty, the order is computed from the centres. Straight on it is written out
        // because the x and y bars are both centred at z = 0, and this tie has to keep build
        // order, x before y.
        std::vector<Pexa3DShape*> order;  // farthest first
    };
    // Eye space looks along +z: larger z is farther away.
    const Case cases[] = {
        {"straight on", 0.0f, 0.0f, 0.0f, {head, zBar, xBar, yBar}},
        {"from behind and above", 0.4f, 3.141593f, 0.0f, {}},
        {"turned 60 degrees about y", 0.0f, 1.047198f, 0.0f, {}},
        {"from below and aside", -1.2f, 0.3f, 0.0f, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view);
        PexaMatrix_4x4 camera;
        camera.set_rotate(c.ax, c.ay, c.az);
        std::vector<Pexa3DShape*> expected = c.order;
        if (expected.empty()) {
            // The order of the parts' centres in eye space, computed here.
            std::vector<std::pair<float, Pexa3DShape*>> depths;
            for (Pexa3DShape* shape : s->shapes) {
                // The fourth component is 1, so the matrix treats the centre as a point; multiply
                // overwrites v, and v[2] is then its depth.
                float v[4] = {shape->bounding_sphere.centre.x, shape->bounding_sphere.centre.y,
                              shape->bounding_sphere.centre.z, 1.0f};
                camera.multiply(v);
                depths.push_back({v[2], shape});
            }
            std::sort(depths.begin(), depths.end(), [](auto& a, auto& b) { return a.first > b.first; });
            // Rounding could swap parts of nearly equal depth, so a chosen view must keep
            // neighbours more than 0.01 apart.
            for (size_t i = 1; i < depths.size(); ++i)
                ASSERT_GT(depths[i - 1].first - depths[i].first, 0.01f) << "a view without ties";
            for (auto& d : depths)
                expected.push_back(d.second);
        }
        ShapeOrderRenderer renderer;
        // The one shape serves all views, so each draw has to re-sort the order left by the one
        // before.
        draw(*s, renderer, camera);
        EXPECT_EQ(renderer.drawn, expected) << "drawing order";
        EXPECT_EQ(subElementShapes(*s), expected) << "the farthest part is the first sub-element";
    }
    delete s;
}
