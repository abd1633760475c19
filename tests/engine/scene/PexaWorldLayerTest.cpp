// Worlds and layers: projections, clearing, depth state, presorted second pass, draw order,
// the rate manager's three modes and pausing.
#include <gtest/gtest.h>

#include "PexaAnimPeriodical.h"
#include "PexaLight.h"
#include "PexaTimeCounter.h"
#include "PexaViewPort.h"
#include "RecordingRenderer.h"
#include "SceneTestElements.h"

namespace
{
PexaRect const kView{0, 0, 200, 100};

// Selects by the common prefix and keeps the order, so a case's expected list also proves that no
// further clear of any kind was made.
std::vector<std::string> clears(RecordingRenderer const& r)
{
    std::vector<std::string> out;
    for (auto const& c : r.calls)
        if (c.rfind("clear_", 0) == 0)
            out.push_back(c);
    return out;
}
} // namespace

TEST(PexaLayer, ClearingFollowsTheAttributesAndRectangles)
{
    struct Case
    {
        uint32_t attributes;
        bool color_rect, z_rect;
        std::vector<std::string> expected;
    };
    // One combined clear is expected when both buffers are cleared whole. It takes no rectangle,
    // so enabling one for the colour alone splits it into two calls, and the depth buffer then
    // gets a null rectangle. The last case asks for both clears on a layer that is not visible.
    Case const cases[] = {
        {pxlayerf_Visible, false, false, {}},
        {pxlayerf_Visible | pxlayerf_ClearColor | pxlayerf_ClearZBuffer, false, false, {"clear_all_buffers(0,0,0,1)"}},
        {pxlayerf_Visible | pxlayerf_ClearColor | pxlayerf_ClearZBuffer, true, false,
         {"clear_colorbuffer(0,0,0,1)(1,2,3,4)", "clear_zbuffer(null)"}},
        {pxlayerf_Visible | pxlayerf_ClearZBuffer, false, true, {"clear_zbuffer(5,6,7,8)"}},
        {pxlayerf_Visible | pxlayerf_ClearColor, false, false, {"clear_colorbuffer(0,0,0,1)(null)"}},
        {pxlayerf_ClearColor | pxlayerf_ClearZBuffer, false, false, {}},
    };
    for (auto const& c : cases)
    {
        OneLayerWorld w;
        w.layer->attributes = c.attributes;
        w.layer->color_clear_rect_enabled = c.color_rect;
        w.layer->color_clear_rect = PexaRect{1, 2, 3, 4};
        w.layer->zbuffer_clear_rect_enabled = c.z_rect;
        w.layer->zbuffer_clear_rect = PexaRect{5, 6, 7, 8};
        RecordingRenderer r;
        PexaMatrix_4x4 camera;
        w.layer->render(&r, kView, camera);
        EXPECT_EQ(clears(r), c.expected) << c.attributes;
        if (!(c.attributes & pxlayerf_Visible))
        {
            // An invisible layer must return before its first renderer call, so not even the state
            // calls may appear.
            EXPECT_TRUE(r.calls.empty());
        }
        // Clearing the depth buffer turns z writing on first.
        long zclear = r.index_of("clear_zbuffer(null)");
        // index_of gives -1 when the call is absent, so among the cases this is entered for the
        // split clear alone. Being above 0 also keeps the index below in range.
        if (zclear > 0)
        {
            EXPECT_EQ(r.calls[size_t(zclear - 1)], "set_zbuffer_write(1)");
        }
    }
}

TEST(PexaLayer, StateCallsOfANormalPass)
{
    OneLayerWorld w;
    PexaLayer& l = *w.layer;
    l.attributes = pxlayerf_Visible | pxlayerf_EnableZBufferTest;
    l.clipping_rect_enabled = true;
    l.zbuffer_func = 3;
    l.override_fill_mode = true;
    l.fill_mode = 1;
    l.fog_enabled = true;
    RecordingRenderer r;
    PexaMatrix_4x4 camera;
    // The counter is static and other renders advance it, so the test compares against its value
    // before the call and not against a fixed number.
    uint16_t before = PexaLight::current_render_count;
    l.render(&r, kView, camera);
    // The whole log is compared, so an additional call or two swapped ones fail as well. The
    // attributes hold the z test but no z writing, hence 0 for the write and 1 for the test. The
    // clipping rectangle and the ambient colour are what the layer starts with, as the test sets
    // neither.
    std::vector<std::string> expected = {"disable_override_viewport_bounds",
                                         "set_projection",
                                         "enable_clipping_rect(1)",
                                         "set_clipping_rect(0,0,16,16)",
                                         "set_zbuffer_write(0)",
                                         "set_zbuffer_test(1)",
                                         "set_zbuffer_func(3)",
                                         "set_fill_mode(1)",
                                         "set_override_material_fill_mode(1)",
                                         "enable_fog(1)",
                                         "set_fog_density",
                                         "set_fog_color",
                                         "set_fog_range",
                                         "enable_texture_persp(1)",
                                         "set_light_global_ambient(0.2,0.2,0.2,1)",
                                         "flush_pipeline"};
    EXPECT_EQ(r.calls, expected);
    // The cast makes the sum wrap like the 16-bit counter: 65535 + 1 must compare as 0, whereas
    // plain int arithmetic would give 65536.
    EXPECT_EQ(uint16_t(before + 1), PexaLight::current_render_count);
    EXPECT_EQ(PexaLight::render_layer_key, l.light_key);
}

TEST(PexaLayer, CameraOfTheLayer)
{
    struct Case
    {
        uint32_t attributes;
        float expected_z;
    };
    // The given camera moves by 10, the layer's own by 30.
    Case const cases[] = {
        {pxlayerf_Visible, 10},
        {pxlayerf_Visible | pxlayerf_OwnCamera, 30},
        {pxlayerf_Visible | pxlayerf_DisableCameraTransform, 0},
        {pxlayerf_Visible | pxlayerf_OwnCamera | pxlayerf_DisableCameraTransform, 30},
    };
    for (auto const& c : cases)
    {
        OneLayerWorld w;
        std::vector<PexaMatrix_4x4> models;
        auto* e = new LoggingElement("e");
        e->models = &models;
        w.world.container_link_element(e);
        w.layer->attributes = c.attributes;
        w.layer->camera.set_translate(0, 0, 30);
        PexaMatrix_4x4 given;
        given.set_translate(0, 0, 10);
        RecordingRenderer r;
        w.layer->render(&r, kView, given);
        // Stops the test here if the element was not drawn exactly once, because the next line
        // indexes the vector.
        ASSERT_EQ(models.size(), 1u);
        // The element stands at the origin, so the z of its transformed origin is just the
        // camera's translation.
        EXPECT_EQ(transformed(models[0], 0, 0, 0).z, c.expected_z) << c.attributes;
    }
}

TEST(PexaLayer, ProjectionTypes)
{
    PexaLayer l;
    PexaMatrix_4x4 m;
    l.projection_type = pxproj_Orthographic;
    l.prepare_projection_matrix(0, m, 200, 100, 0.5f);
    EXPECT_EQ(m.hint, pxt_MatrixScaleTranslate);
    // A width of 200 units has to fill the range from -1 to 1, which is 2 long, so x is scaled by
    // 2 / 200 = 0.01.
    EXPECT_FLOAT_EQ(m.m[0][0], 2.0f / 200);
    l.projection_type = pxproj_FieldOfView;
    l.prepare_projection_matrix(0, m, 200, 100, 0.5f);
    EXPECT_EQ(m.hint, pxt_MatrixPerspective);
    // near maps to -1 and far to 1, or 0 and 1 with the renderer's flag.
    Pexa3DPoint p = transformed(m, 0, 0, l.near_clip);
    // The perspective matrix yields homogeneous coordinates, so depth is compared after dividing
    // by w.
    EXPECT_NEAR(p.z / p.w, -1, 1e-4f);
    l.prepare_projection_matrix(1, m, 200, 100, 0.5f);
    p = transformed(m, 0, 0, l.near_clip);
    EXPECT_NEAR(p.z / p.w, 0, 1e-4f);
    l.projection_type = pxproj_Frustum;
    l.prepare_projection_matrix(0, m, 200, 100, 0.5f);
    // The frustum measures the view's width on the near plane: x = 100 there gives 100 * 2 * near
    // / 200 = near.
    EXPECT_FLOAT_EQ(m.m[0][0], 2 * l.near_clip / 200);
    // No projection type has this value here. The matrix still holds the frustum from the step
    // before, so the identity hint shows that the fallback overwrites it.
    l.projection_type = 9;
    l.prepare_projection_matrix(0, m, 200, 100, 0.5f);
    EXPECT_EQ(m.hint, pxt_MatrixIdentity);
}

// The default second pass sorts the deferred elements farthest first, with the z test on
// and z writing off.
TEST(PexaLayer, SecondPassDrawsFarthestFirst)
{
    OneLayerWorld w;
    std::vector<std::string> log;
    // Linked in an order that is neither ascending nor descending in depth, so the expected order
    // can't come from the linking order. The first three are deferred, and "solid" stays in the
    // first pass.
    char const* names[] = {"near", "far", "middle", "solid"};
    float depths[] = {100, 900, 500, 300};
    for (int i = 0; i < 4; i++)
    {
        auto* e = new LoggingElement(names[i], &log);
        e->PexaWorldPosition::z = depths[i];
        if (i < 3)
            e->flags |= pxelemf_SecondPass;
        w.world.container_link_element(e);
    }
    RecordingRenderer r;
    PexaMatrix_4x4 camera;
    w.layer->render(&r, kView, camera);
    // "solid" comes first although its depth of 300 lies between the others, since the first pass
    // is finished before the deferred ones are drawn at 900, 500 and 100.
    EXPECT_EQ(log, (std::vector<std::string>{"solid", "far/2", "middle/2", "near/2"}));
    // index_of finds the earliest place where the z test is turned on. The assertion rules out -1
    // and 0, so the entry before it can be read.
    long second = r.index_of("set_zbuffer_test(1)");
    ASSERT_GT(second, 0);
    EXPECT_EQ(r.calls[size_t(second - 1)], "set_zbuffer_write(0)");

    // Front to back in the first pass, by untransformed z with a camera that reverses depth.
    log.clear();
    // The camera turns depths 100 to 900 into -100 to -900, so sorting by transformed z would put
    // "far" first. Sorting by the untransformed value keeps "near" in front.
    w.layer->attributes = pxlayerf_Visible | pxlayerf_SortFrontToBack | pxlayerf_SortByUntransformedZ;
    w.layer->second_pass_attributes = 0;
    // Without the deferral flag all four are drawn in the first pass, so their names are logged
    // without "/2".
    for (PexaElement* e : w.world.elements)
        e->flags = 0;
    PexaMatrix_4x4 flip;
    flip.set_scale(1, 1, -1);
    w.layer->render(&r, kView, flip);
    EXPECT_EQ(log, (std::vector<std::string>{"near", "solid", "middle", "far"}));
}

TEST(PexaLayer, PickPassesApplyThePickMatrixAndNeverClear)
{
    OneLayerWorld w;
    w.layer->attributes |= pxlayerf_ClearColor | pxlayerf_ClearZBuffer;
    PexaPickRequest request;
    request.x = 150;
    request.y = 25;
    request.width = 1;
    request.height = 1;
    RecordingRenderer r;
    // A request returned by the renderer is what turns this render into a pick pass. Both clear
    // flags are set above, yet no clear may be logged.
    r.pick = &request;
    PexaMatrix_4x4 camera;
    w.layer->render(&r, kView, camera);
    EXPECT_TRUE(clears(r).empty());
    // Pixel 150 of 200 maps to 2 * 150 / 200 - 1 = 0.5. For y the direction is reversed, so pixel
    // 25 of 100 gives 1 - 2 * 25 / 100 = 0.5.
    EXPECT_FLOAT_EQ(request.ndc_x, 0.5f);
    EXPECT_FLOAT_EQ(request.ndc_y, 0.5f);
    EXPECT_EQ(w.layer->projection.hint, pxt_MatrixPerspective); // the layer keeps the unpicked one
    // The renderer receives the projection combined with the pick matrix, which no longer has the
    // plain perspective form.
    EXPECT_EQ(r.last_projection.hint, pxt_MatrixGeneral);

    w.layer->set_pick_y_up(true);
    w.layer->render(&r, kView, camera);
    // With y counted upwards the same pixel gives 2 * 25 / 100 - 1 = -0.5.
    EXPECT_FLOAT_EQ(request.ndc_y, -0.5f);

    // A new recorder is needed, because the first one already holds set_projection from the
    // renders above.
    RecordingRenderer refused;
    refused.pick = &request;
    w.layer->attributes |= pxlayerf_DisablePicking;
    w.layer->render(&refused, kView, camera);
    EXPECT_TRUE(refused.named("set_projection").empty());
}

TEST(PexaLayer, OwnViewportRectAndSubClipping)
{
    OneLayerWorld w;
    w.layer->attributes |= pxlayerf_OwnViewportRect;
    w.layer->projection_type = pxproj_Orthographic;
    RecordingRenderer r;
    PexaMatrix_4x4 camera;
    w.layer->render(&r, kView, camera);
    EXPECT_TRUE(r.has("enable_override_viewport_bounds(0,0,32,32)"));
    // The projection follows the layer's own 32 wide rectangle instead of the 200 wide view passed
    // to render.
    EXPECT_FLOAT_EQ(r.last_projection.m[0][0], 2.0f / 32);

    // These settings are static and act on other layers too, so they are turned off again at the
    // end. The checks in between are EXPECTs, which don't leave the test early.
    PexaLayer::applyGlobalPickMatrix = true;
    PexaLayer::globalPickX = 50;
    PexaLayer::globalPickY = 50;
    PexaLayer::globalPickWidth = 100;
    PexaLayer::globalPickHeight = 100;
    w.layer->attributes = pxlayerf_Visible | pxlayerf_OwnViewportRect;
    w.layer->render(&r, kView, camera);
    // Unlike a renderer's pick request, the global pick matrix ends up in the layer's stored
    // projection. NoSubClipping keeps it out, and the plain orthographic hint returns.
    EXPECT_EQ(w.layer->projection.hint, pxt_MatrixGeneral);
    w.layer->attributes |= pxlayerf_NoSubClipping;
    w.layer->render(&r, kView, camera);
    EXPECT_EQ(w.layer->projection.hint, pxt_MatrixScaleTranslate);
    PexaLayer::applyGlobalPickMatrix = false;
}

TEST(PexaLayer, DrawOrderInTheWorld)
{
    PexaWorld world;
    PexaLayer* l[3];
    for (auto& p : l)
    {
        p = new PexaLayer();
        p->link(&world);
    }
    EXPECT_EQ(l[2]->getDrawPosition(), 2);
    // A position past the end is clamped to the last one, here 2, and the others move up, so l[1]
    // becomes the front. A negative position is clamped to the front in the same way.
    l[0]->setDrawPosition(99);
    EXPECT_EQ(l[0]->getDrawPosition(), 2);
    EXPECT_EQ(world.layers.front(), l[1]);
    l[0]->setDrawPosition(-1);
    EXPECT_EQ(world.layers.front(), l[0]);
    l[1]->unlink();
    EXPECT_EQ(l[1]->getDrawPosition(), -1);
    // After unlink the layer is no longer in the world's list, so the test deletes it itself.
    delete l[1];
}

namespace
{
// Keeps the elapsed time of each update it gets, so the vector's size tells how many ran and its
// entries what they were told.
class CountingElement : public PexaElement
{
public:
    std::vector<float> updates;
    void update_logic(float elapsed) override { updates.push_back(elapsed); }
};
} // namespace

TEST(PexaWorld, RateManagerModes)
{
    // Declared before the worlds and the rate manager, so it outlives them and the real clock
    // comes back last. Time runs on from block to block, while each block starts with fresh rate
    // state.
    ManualClock clock;
    {
        // Mode 1 with floor 1: two updates within one millisecond run one.
        PexaWorld world;
        auto* e = new CountingElement();
        world.container_link_element(e);
        world.update_logic();
        world.update_logic();
        EXPECT_EQ(e->updates.size(), 1u);
        ManualClock::now += 16;
        world.update_logic();
        ASSERT_EQ(e->updates.size(), 2u);
        EXPECT_EQ(e->updates[1], 16.0f);
        EXPECT_EQ(world.rate.rate_fixed, 16u);
        ManualClock::now += 900; // above the ceiling
        world.update_logic();
        // The 900 ms are cut to 500, so a long stall does not reach the elements as one huge step.
        EXPECT_EQ(e->updates.back(), 500.0f);
    }
    {
        // Mode 0 at 40 ms: nothing until 40 ms have passed, then the whole elapsed time.
        PexaWorld world;
        world.rate.mode = 0;
        auto* e = new CountingElement();
        world.container_link_element(e);
        world.update_logic();
        ManualClock::now += 25;
        world.update_logic();
        EXPECT_TRUE(e->updates.empty());
        ManualClock::now += 20;
        world.update_logic();
        ASSERT_EQ(e->updates.size(), 1u);
        // 25 ms stay below the 40 and run nothing. At 25 + 20 = 45 a single update gets all 45,
        // with no remainder held back.
        EXPECT_EQ(e->updates[0], 45.0f);
    }
    {
        // Mode 2 regulates the frame time from the mean of 16 frames.
        PexaRateManager rate;
        rate.mode = 2;
        // An arbitrary start value, there to show that the refused first call replaces it.
        rate.rate_fixed = 7;
        EXPECT_FALSE(rate.begin_update()); // no time yet: back to 40 ms
        EXPECT_EQ(rate.rate_fixed, 40u);
        for (int i = 0; i < 17; i++)
        {
            // All frames last 50 ms, so the mean is 50 whichever 16 of the 17 are averaged.
            ManualClock::now += 50;
            EXPECT_TRUE(rate.begin_update()) << i;
            // begin_update is called here without the rest of a world update, so the lock is
            // released by hand before the next round.
            rate.locked = false;
        }
        EXPECT_EQ(rate.rate_fixed, 50u);
    }
}

TEST(PexaWorld, PausingCountsAndStopsUpdates)
{
    ManualClock clock;
    PexaWorld world;
    auto* e = new CountingElement();
    auto* child = new CountingElement();
    world.container_link_element(e);
    child->link(e);
    world.pause(true);
    EXPECT_EQ(e->pause_count, 1);
    // The pause goes down the tree: the child is counted too although it is linked to e and not to
    // the world itself.
    EXPECT_EQ(child->pause_count, 1);
    ManualClock::now += 100;
    world.update_logic();
    EXPECT_TRUE(e->updates.empty());
    world.pause(false);
    EXPECT_EQ(child->pause_count, 0);
    // Moves the clock past the 1 ms floor, as an update in the same millisecond would be skipped.
    ManualClock::now += 1;
    world.update_logic();
    ASSERT_EQ(e->updates.size(), 1u);
    EXPECT_EQ(e->updates[0], 0.0f); // the first update after a resume sees no elapsed time
    EXPECT_EQ(child->updates.size(), 1u);

    // Resuming a world that is not paused makes the count negative and pauses it.
    world.pause(false);
    EXPECT_EQ(world.pause_count, -1);
    ManualClock::now += 50;
    world.update_logic();
    // Still the one update from before: a count of -1 stops updates just as a positive one does.
    EXPECT_EQ(e->updates.size(), 1u);
}

TEST(PexaWorld, AutoDeleteAndTickMessage)
{
    ManualClock clock;
    PexaWorld world;
    auto* doomed = new CountingElement();
    // The assignment replaces all other flags. The element also gets a child, so a whole subtree
    // has to go.
    doomed->flags = pxelemf_AutoDelete;
    (new CountingElement())->link(doomed);
    auto* kept = new CountingElement();
    world.container_link_element(doomed);
    world.container_link_element(kept);
    // The engine clock's logic tick reaches the world.
    PexaAnimPeriodical::get_anim_periocial()->update_broadcaster.broadcast_message(pxmsg_LogicTick, nullptr);
    // The test did not subscribe the world to the broadcaster, so the world must have done that
    // itself. The doomed pointer is not used after the tick.
    ASSERT_EQ(world.elements.size(), 1u);
    EXPECT_EQ(world.elements.front(), kept);
    // kept was linked after the removed element, so removing during the walk must not skip the one
    // that follows.
    EXPECT_EQ(kept->updates.size(), 1u);
}
