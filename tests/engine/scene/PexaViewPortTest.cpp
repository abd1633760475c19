// Viewports: the camera, the layer mask, the closest-hit rules of a pick and the mapping
// from world to view coordinates.
#include <gtest/gtest.h>

#include <cmath>

#include "PexaViewPort.h"
#include "RecordingRenderer.h"
#include "SceneTestElements.h"

namespace
{
// An element that accepts or refuses hits as told.
class Judge : public PexaElement
{
public:
    // Set per element before the analysis; the override ignores the hit it is given, so a case
    // depends on this value alone.
    bool accept = true;
    bool validate_closer_hit(PexaPickResult&, PexaPickSubResult&) override { return accept; }
};

PexaPickResult result_of(PexaElement* e, std::initializer_list<PexaPickSubResult> subs)
{
    // Type 1 stands for a hit in these tests; a request without a winner is expected to end with
    // type 0.
    PexaPickResult r;
    r.type = 1;
    r.element = e;
    r.sub_info = subs;
    return r;
}

// Nearest and farthest depth are equal, so a case is ordered by one number. The default surface of
// 0 counts as not hitting a surface.
PexaPickSubResult sub(float z, int32_t surface = 0, int32_t polygon = -1)
{
    PexaPickSubResult s;
    s.z_min = z;
    s.z_max = z;
    s.surface_hit = surface;
    s.polygon = polygon;
    return s;
}
} // namespace

TEST(PexaViewPort, CameraFromPositionOrParent)
{
    PexaViewPort vp;
    PexaMatrix_4x4 camera;
    // Starts from a wrong hint, so that the identity hint has to come from the call and not from
    // the matrix's initial state.
    camera.hint = pxt_MatrixGeneral;
    vp.compute_camera(camera);
    EXPECT_EQ(camera.hint, pxt_MatrixIdentity);

    vp.PexaWorldPosition::z = -10;
    vp.compute_camera(camera);
    // The camera is the inverse of the viewport's placement: seen from z = -10, the world origin
    // lies 10 ahead.
    EXPECT_NEAR(transformed(camera, 0, 0, 0).z, 10, 1e-5f);

    // A viewport carried by an element sees from the element's absolute frame.
    PexaElement carrier;
    carrier.PexaWorldPosition::x = 5;
    auto* attached = new PexaViewPort();
    attached->link(&carrier);
    attached->PexaWorldPosition::x = 1;
    attached->compute_camera(camera);
    // The carrier's 5 and the viewport's own 1 add up to 6, so the world point at x = 6 lands on
    // the viewport's origin.
    EXPECT_NEAR(transformed(camera, 6, 0, 0).x, 0, 1e-5f);
}

TEST(PexaViewPort, RendersTheLayersItsMaskSelects)
{
    PexaWorld world;
    std::vector<std::string> log;
    PexaLayer* layers[3];
    for (int i = 0; i < 3; i++)
    {
        layers[i] = new PexaLayer();
        layers[i]->link(&world);
        layers[i]->layer_bits = 1u << i;
        auto* e = new LoggingElement("layer" + std::to_string(i), &log);
        // A new element joins the layer linked last, so linking layer and element in turn puts
        // element i into layer i.
        world.container_link_element(e);
    }
    PexaViewPort vp;
    world.container_link_element(&vp);
    // Linking had also placed the viewport in the last layer, which the mask selects. It keeps its
    // world but leaves the drawing list.
    vp.unlink_layer();
    // 0x5 is binary 101. The layers carry bits 1, 2 and 4, so the first and third are drawn and
    // the middle one is left out.
    vp.layer_mask = 0x5;
    vp.PexaWorldPosition::z = -10;
    std::vector<PexaMatrix_4x4> models;
    // The cast holds because the front element is the first one linked, a LoggingElement; the
    // viewport was linked after all of them.
    static_cast<LoggingElement*>(world.elements.front())->models = &models;
    RecordingRenderer r;
    vp.render_viewport(&r);
    EXPECT_EQ(log, (std::vector<std::string>{"layer0", "layer2"}));
    // The elements are seen from the viewport's position.
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(transformed(models[0], 0, 0, 0).z, 10.0f);

    // A pick pass that belongs to another viewport draws nothing here.
    log.clear();
    PexaPickRequest other;
    // The renderer now carries a request that is not this viewport's own, which must make the
    // render return without a single recorded call.
    r.pick = &other;
    r.calls.clear();
    vp.render_viewport(&r);
    EXPECT_TRUE(r.calls.empty());
    // The viewport is a local object, so it is taken out of the world before either of them is
    // destroyed.
    vp.unlink();

    // Without world nothing happens.
    PexaViewPort alone;
    RecordingRenderer quiet;
    alone.render_viewport(&quiet);
    EXPECT_TRUE(quiet.calls.empty());
}

TEST(PexaViewPort, ClosestHitRules)
{
    Judge near_refuses, plain, other;
    near_refuses.accept = false;
    struct Case
    {
        char const* what;
        int32_t mode;
        uint16_t flags;
        std::vector<PexaPickResult> results;
        PexaElement* winner;
        float z;
    };
    // Every sub-hit competes by its depth. In the first case 0.2 beats both 0.5 and the 0.7 of the
    // same element. On equal depth the earlier result stays, so a later hit must be strictly
    // nearer. The surface flag filters only in mode 2; in mode 1 the hit at 0.1 without a surface
    // still wins.
    std::vector<Case> cases = {
        {"nearest wins", 0, 0, {result_of(&plain, {sub(0.5f)}), result_of(&other, {sub(0.2f), sub(0.7f)})}, &other,
         0.2f},
        {"first of equal depth stays", 0, 0, {result_of(&plain, {sub(0.3f)}), result_of(&other, {sub(0.3f)})}, &plain,
         0.3f},
        {"a refusal lets a farther hit win", 0, 0,
         {result_of(&near_refuses, {sub(0.1f)}), result_of(&plain, {sub(0.6f)})}, &plain, 0.6f},
        {"surface hits only in surface mode", 2, pxpickf_SurfaceHitsOnly,
         {result_of(&other, {sub(0.1f, 0)}), result_of(&plain, {sub(0.8f, 1)})}, &plain, 0.8f},
        {"the flag means nothing outside surface mode", 1, pxpickf_SurfaceHitsOnly,
         {result_of(&other, {sub(0.1f, 0)}), result_of(&plain, {sub(0.8f, 1)})}, &other, 0.1f},
        {"nothing hit", 0, 0, {}, nullptr, 0},
        {"everything refused", 0, 0, {result_of(&near_refuses, {sub(0.1f)})}, nullptr, 0},
    };
    PexaViewPort vp;
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.what);
        PexaPickRequest request;
        request.mode = c.mode;
        request.flags = c.flags;
        request.results.assign(c.results.begin(), c.results.end());
        // Preset to a hit, so the cases without a winner prove that the analysis resets a stale
        // result.
        request.closest.type = 1;
        bool found = vp.analyze_picking_result(request);
        EXPECT_EQ(found, c.winner != nullptr);
        if (!c.winner)
        {
            EXPECT_EQ(request.closest.type, 0);
            continue;
        }
        EXPECT_EQ(request.closest.type, 1);
        EXPECT_EQ(request.closest.element, c.winner);
        // Only the winning sub-hit is kept, even when its element reported several.
        ASSERT_EQ(request.closest.sub_info.size(), 1u);
        EXPECT_EQ(request.closest.sub_info[0].z_min, c.z);
        // A second analysis describes the same hit once.
        vp.analyze_picking_result(request);
        // The description must be replaced and not appended to, or repeated analysis would grow
        // the list.
        EXPECT_EQ(request.closest.sub_info.size(), 1u);
    }
}

TEST(PexaViewPort, WorldToViewportCoordinates)
{
    PexaWorld world;
    auto* layer = new PexaLayer();
    layer->link(&world);
    PexaViewPort vp;
    PexaRect bounds{0, 0, 200, 100};
    vp.setbounds(&bounds);
    float x = 0, y = 0;
    // On the axis, in front of the camera: the view centre.
    EXPECT_TRUE(layer->world_to_viewport_coords(&vp, Pexa3DPoint(0, 0, 100), x, y));
    EXPECT_NEAR(x, 0, 1e-4f);
    EXPECT_NEAR(y, 0, 1e-4f);
    // Half the view height up at a distance where the vertical half-angle reaches it.
    float z = 100;
    // The tangent of half the angle gives the half height of the view at this distance, and the
    // point sits at half of that. Half of the 100 high bounds is 50, so the expected y is 25,
    // measured from the centre.
    float up = z * std::tan(layer->field_of_view / 2) / 2;
    EXPECT_TRUE(layer->world_to_viewport_coords(&vp, Pexa3DPoint(0, up, z), x, y));
    EXPECT_NEAR(y, 25, 1e-2f);
    // Behind the near plane, and behind the camera.
    EXPECT_FALSE(layer->world_to_viewport_coords(&vp, Pexa3DPoint(0, 0, 5), x, y));
    EXPECT_FALSE(layer->world_to_viewport_coords(&vp, Pexa3DPoint(0, 0, -50), x, y));
    // At the camera itself the depth is 0, which leaves nothing to divide by, so the point must be
    // refused as well.
    EXPECT_FALSE(layer->world_to_viewport_coords(&vp, Pexa3DPoint(0, 0, 0), x, y));
}

TEST(PexaViewPort, ActivationAndMessages)
{
    PexaViewPort vp;
    PexaRect bounds{10, 10, 20, 20};
    vp.setbounds(&bounds);
    // This pointer is shared by the whole process. It is put back below so that it does not refer
    // to the local viewport after the test.
    PexaSupervisor* before = PexaSupervisor::main_supervisor;
    // The right edge is outside and the left edge inside: x = 20 activates nothing, while x = 10
    // does.
    vp.check_mouse_activate(20, 15);
    EXPECT_EQ(PexaSupervisor::main_supervisor, before);
    vp.check_mouse_activate(10, 19);
    EXPECT_EQ(PexaSupervisor::main_supervisor, &vp);
    PexaSupervisor::main_supervisor = before;

    // The engine's own pick finds no engine renderer here and hits nothing.
    PexaPickRequest request;
    EXPECT_FALSE(vp.pick(request));
    EXPECT_EQ(request.closest.type, 0);
    // The request is a local of the caller, so the viewport must let go of it even when the pick
    // fails.
    EXPECT_EQ(vp.pick_request, nullptr);

    // Overwrites only the current bounds. The message computes them again from the rectangle given
    // to setbounds, which brings the right edge back to 20.
    vp.bounds = PexaRect{0, 0, 1, 1};
    vp.listen_to_message(pxmsg_WindowBoundsChanged, nullptr);
    EXPECT_EQ(vp.bounds.right, 20);
}
