// Element kinds: mesh, canvas, surface, meta, light, particle and primitive elements draw
// and pick through the renderer interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "Pexa3DShape.h"
#include "Pexa3DShapeElement.h"
#include "PexaCanvas.h"
#include "PexaCanvasElement.h"
#include "PexaLight.h"
#include "PexaMemStream.h"
#include "PexaMetaElement.h"
#include "PexaParticleEmitter.h"
#include "PexaPrimitiveElement.h"
#include "PexaViewPort.h"
#include "RecordingRenderer.h"
#include "SceneTestElements.h"

namespace
{
PexaRect const kView{0, 0, 100, 100};

// A world seen through a viewport at the origin, with one perspective layer.
struct Scene
{
    // Members are destroyed in reverse order, so the viewport goes before the world it is linked
    // into. The layer comes from new and is handed to the world by link.
    PexaWorld world;
    PexaLayer* layer = new PexaLayer();
    PexaViewPort viewport;
    Scene()
    {
        layer->link(&world);
        world.container_link_element(&viewport);
        viewport.unlink_layer();
        viewport.setbounds(const_cast<PexaRect*>(&kView));
    }
    // The viewport is a member and not an object from new, so it leaves the world's list before
    // either of them is destroyed.
    ~Scene() { viewport.unlink(); }

    // Runs a pick pass through the viewport with the given hits and analyses it.
    void pick(PexaPickRequest& request, std::vector<PexaPickHit> hits)
    {
        // The recorder reports the hits it is given, so a test chooses ids and depths itself.
        // Recorder and viewport must point at the same request: the pass fills its results, and
        // analyze_picking_result then chooses the closest one.
        RecordingRenderer r;
        r.pick = &request;
        r.hits = std::move(hits);
        viewport.pick_request = &request;
        viewport.render_viewport(&r);
        // Taken back right after the pass, so that a later render_viewport draws normally and the
        // viewport keeps no pointer to the caller's request.
        viewport.pick_request = nullptr;
        viewport.analyze_picking_result(request);
    }
};

// A square mesh of two triangles facing the camera, 10 units wide.
void make_square(Pexa3DShape& shape, Pexa3DMaterial* material = nullptr)
{
    shape.points = {Pexa3DPoint(-5, -5, 0), Pexa3DPoint(5, -5, 0), Pexa3DPoint(5, 5, 0), Pexa3DPoint(-5, 5, 0)};
    Pexa3DPolygon a, b;
    a.set_triangle();
    b.set_triangle();
    // The two triangles share the diagonal from point 0 to point 2, which runs through the centre
    // of the square. Polygon 0 lies below it and polygon 1 above it.
    uint32_t ia[3] = {0, 1, 2}, ib[3] = {0, 2, 3};
    for (short i = 0; i < 3; i++)
    {
        a.set_point(i, ia[i], false);
        b.set_point(i, ib[i], false);
    }
    a.set_material(material);
    b.set_material(material);
    shape.polygons = {a, b};
    // Needed once points and polygons are complete: the element is rejected by the bounding sphere
    // computed here.
    shape.prepare(pxprep_BoundingSphere | pxprep_DefaultUV);
}

PexaPickHit hit(uint32_t id, float z)
{
    PexaPickHit h;
    h.id = id;
    h.z_min = z;
    h.z_max = z;
    return h;
}

void fill_canvas(PexaCanvas& canvas, long w, long h, uint8_t alpha)
{
    canvas.create(w, h);
    // Pixels are written only between lock and unlock. A row is row_pixels long, which need not
    // equal the width, so the index is built from it. The alpha sits in the lowest byte, below
    // white.
    canvas.lock(2);
    for (long y = 0; y < h; y++)
        for (long x = 0; x < w; x++)
            canvas.pixels[y * canvas.row_pixels + x] = 0xFFFFFF00u | alpha;
    canvas.unlock();
}
} // namespace

TEST(Pexa3DShapeElement, PickModesYieldResultsPerElementOrPolygon)
{
    Scene scene;
    Pexa3DShape shape;
    make_square(shape);
    auto* e = new Pexa3DShapeElement();
    e->set_shape(&shape);
    EXPECT_EQ(shape.ref_count, 1);
    e->PexaWorldPosition::z = 100;
    scene.world.container_link_element(e);

    // A request of one pixel at (50, 50), the middle of the 100 by 100 view.
    PexaPickRequest elements;
    elements.x = 50;
    elements.y = 50;
    elements.width = elements.height = 1;
    // Only the hit with id 1 yields a result here, at depth 0.4, although the hit with id 0 is
    // nearer. A polygon of -1 means that the element was picked as a whole.
    scene.pick(elements, {hit(1, 0.4f), hit(0, 0.3f)});
    ASSERT_EQ(elements.results.size(), 1u);
    EXPECT_EQ(elements.results.front().sub_info[0].polygon, -1);
    EXPECT_EQ(elements.results.front().sub_info[0].z_min, 0.4f);
    EXPECT_EQ(elements.results.front().viewport, &scene.viewport);
    EXPECT_EQ(elements.closest.element, e);
    EXPECT_EQ(elements.closest.shape, &shape);

    // The copied request brings its old results and closest hit along, so both are emptied before
    // the next pass. In this mode the ids are polygon numbers: two hits give two results, and
    // polygon 0 wins with 0.3 against 0.4.
    PexaPickRequest geometry = elements;
    geometry.results.clear();
    geometry.closest = PexaPickResult();
    geometry.mode = pxpick_Geometry;
    scene.pick(geometry, {hit(1, 0.4f), hit(0, 0.3f)});
    ASSERT_EQ(geometry.results.size(), 2u);
    EXPECT_EQ(geometry.closest.sub_info[0].polygon, 0);

    // In surface mode the pick point at the view centre falls on the square's centre.
    PexaPickRequest surface = geometry;
    surface.results.clear();
    surface.closest = PexaPickResult();
    surface.mode = pxpick_Surface;
    surface.flags = pxpickf_SurfaceHitsOnly;
    // The view centre falls on the diagonal that belongs to both triangles, so the hit on polygon
    // 1 alone must be enough for a surface hit.
    scene.pick(surface, {hit(1, 0.4f)});
    ASSERT_EQ(surface.closest.type, 1);
    EXPECT_EQ(surface.closest.sub_info[0].surface_hit, 1);

    // Picking disabled: no result.
    e->flags |= pxelemf_DisablePicking;
    // Only the results are emptied and checked; the closest hit is still copied from the first
    // request.
    PexaPickRequest none = elements;
    none.results.clear();
    scene.pick(none, {hit(0, 0.1f)});
    EXPECT_TRUE(none.results.empty());
    // Deleting the element gives back its use of the mesh, so the count returns to 0 while the
    // mesh itself stays alive.
    delete e;
    EXPECT_EQ(shape.ref_count, 0);
}

TEST(Pexa3DShapeElement, SphereRejectionAndSecondPass)
{
    // Material, mesh and world are declared in this order so that they die in the opposite one,
    // each before the thing it refers to.
    Pexa3DMaterial blended;
    Pexa3DShape shape;
    OneLayerWorld w;
    blended.flags = pxmatf_Blended;
    make_square(shape, &blended);
    auto* e = new Pexa3DShapeElement();
    e->set_shape(&shape);
    // Far outside the view, the bounding sphere is rejected and nothing is drawn. As the first
    // render records no draw_shape, the same recorder can serve the second render and its list
    // holds the calls of that one alone.
    e->PexaWorldPosition::x = 100000;
    e->PexaWorldPosition::z = 100;
    w.world.container_link_element(e);
    RecordingRenderer r;
    PexaMatrix_4x4 camera;
    w.layer->render(&r, kView, camera);
    EXPECT_TRUE(r.named("draw_shape").empty());

    e->flags |= pxelemf_NoSphereReject;
    w.layer->render(&r, kView, camera);
    // The blended polygons send the element to the layer's second pass.
    EXPECT_EQ(r.named("draw_shape"), (std::vector<std::string>{"draw_shape(first)", "draw_shape(second)"}));
    EXPECT_EQ(e->render_marks & pxrmark_Deferred, pxrmark_Deferred);
}

// A layer that sorts its first pass draws its meshes from the sorted list; blended
// polygons found there still reach the second pass, also for a mesh below another element.
TEST(Pexa3DShapeElement, SortedFirstPassStillReachesTheSecondPass)
{
    Pexa3DMaterial blended;
    Pexa3DShape shape;
    blended.flags = pxmatf_Blended;
    make_square(shape, &blended);
    for (bool nested : {false, true})
    {
        SCOPED_TRACE(nested);
        for (uint32_t sort : {uint32_t(pxlayerf_SortBackToFront), uint32_t(pxlayerf_SortFrontToBack)})
        {
            // Every combination gets its own world and recorder, so the two expected calls cannot
            // come from an earlier round.
            OneLayerWorld w;
            w.layer->attributes |= sort;
            auto* e = new Pexa3DShapeElement();
            e->set_shape(&shape);
            e->PexaWorldPosition::z = 100;
            if (nested)
            {
                // The holder is a plain element with no mesh of its own, so the second pass has to
                // reach the blended mesh through a parent that gives no reason for it.
                auto* holder = new PexaElement();
                w.world.container_link_element(holder);
                e->link(holder);
            }
            else
                w.world.container_link_element(e);
            RecordingRenderer r;
            PexaMatrix_4x4 camera;
            w.layer->render(&r, kView, camera);
            EXPECT_EQ(r.named("draw_shape"), (std::vector<std::string>{"draw_shape(first)", "draw_shape(second)"}));
        }
    }
}

TEST(PexaCanvasElement, EmptyCanvasIsNeitherDrawnNorPicked)
{
    Scene scene;
    PexaCanvas canvas;
    auto* e = new PexaCanvasElement();
    e->set_canvas(&canvas);
    e->PexaWorldPosition::z = 100;
    scene.world.container_link_element(e);
    RecordingRenderer r;
    scene.viewport.render_viewport(&r);
    EXPECT_TRUE(r.named("draw_surface").empty());
    PexaPickRequest request;
    scene.pick(request, {hit(1, 0.2f)});
    EXPECT_TRUE(request.results.empty());

    // Once the canvas has pixels, the same element is drawn; the last two numbers of the call, 4
    // and 2, are the canvas's size. A second recorder keeps these calls apart from the empty
    // render.
    fill_canvas(canvas, 4, 2, 255);
    RecordingRenderer drawn;
    scene.viewport.render_viewport(&drawn);
    EXPECT_EQ(drawn.named("draw_surface"), std::vector<std::string>{"draw_surface(0,0,0,4,2)"});
    EXPECT_TRUE(drawn.has("set_blend(0)"));
    EXPECT_TRUE(drawn.has("disable_faceculling"));
    // The canvas is declared after the scene and is destroyed before it, so the element has to let
    // go of it here.
    e->set_canvas(nullptr);
}

TEST(PexaCanvasElement, AutoAlignmentAndBlending)
{
    PexaCanvas canvas;
    fill_canvas(canvas, 40, 20, 255);
    PexaCanvasElement e;
    e.set_canvas(&canvas);
    // Horizontal alignment 3 shifts by half the width and vertical alignment 1 by the full height.
    // The canvas of 40 by 20 gives -20 and -20; with the explicit size of 100 by 50 the offsets
    // become -50 and -50.
    e.align_h = 3;
    e.align_v = 1;
    e.width = 100;
    e.height = 50;
    e.update_logic(0);
    EXPECT_EQ(e.offset_x, -20.0f); // the canvas's pixels count without the explicit size flag
    EXPECT_EQ(e.offset_y, -20.0f);
    e.canvas_flags = pxcanvf_ExplicitSize;
    e.update_logic(0);
    EXPECT_EQ(e.offset_x, -50.0f);
    EXPECT_EQ(e.offset_y, -50.0f);

    struct Case
    {
        int32_t src, dst, src_alpha, dst_alpha;
        std::vector<std::string> calls;
    };
    // One and Zero copy the source unchanged, so blending is simply switched off. Otherwise the
    // alpha factors decide: both Zero means that one function serves colour and alpha, anything
    // else takes the separate call. The equation is passed through as given.
    Case const cases[] = {
        {pxt_One, pxt_Zero, pxt_Zero, pxt_Zero, {"set_blend(0)"}},
        {pxt_Src_Alpha, pxt_Inv_Src_Alpha, pxt_Zero, pxt_Zero,
         {"set_blend(1)", "set_blend_func(6,7)", "set_blend_equation(2)"}},
        {pxt_Src_Alpha, pxt_Inv_Src_Alpha, pxt_One, pxt_Zero,
         {"set_blend(1)", "set_blend_func_separate(6,7,1,0)", "set_blend_equation(2)"}},
    };
    for (auto const& c : cases)
    {
        RecordingRenderer r;
        pexa_apply_blend(&r, c.src, c.dst, c.src_alpha, c.dst_alpha, 2);
        EXPECT_EQ(r.calls, c.calls);
    }

    PexaMemStream s;
    e.blend_src = pxt_Src_Alpha;
    e.diffuse.alpha = 0.25f;
    e.write_class(s);
    s.setposition(0, 0);
    PexaCanvasElement copy;
    copy.read_class(s);
    // Reading must end exactly where writing ended, or the next object in a stream would be read
    // from the wrong place. The canvas is not stored with the element, so the copy has none.
    EXPECT_EQ(s.getposition(), long(s.getsize()));
    EXPECT_EQ(copy.blend_src, pxt_Src_Alpha);
    EXPECT_EQ(copy.diffuse.alpha, 0.25f);
    EXPECT_EQ(copy.width, 100.0f);
    EXPECT_EQ(copy.canvas_flags, pxcanvf_ExplicitSize);
    EXPECT_EQ(copy.canvas, nullptr);
    // reset also gives back the canvas, which is why its count is 0 although the element still
    // exists.
    e.reset();
    EXPECT_EQ(e.flags, pxelemf_PixelAlign);
    EXPECT_EQ(canvas.ref_count, 0);
}

// Under the alpha check a transparent texel refuses the hit and lets a farther one win; a
// texture of zero size never makes a hit count.
TEST(PexaCanvasElement, AlphaCheckedPicking)
{
    PexaCanvas clear_canvas, solid_canvas, empty_canvas;
    fill_canvas(clear_canvas, 8, 8, 0);
    fill_canvas(solid_canvas, 8, 8, 255);
    PexaCanvasElement front, back;
    front.flags = pxelemf_PickingCheckAlpha;
    back.flags = pxelemf_PickingCheckAlpha;
    PexaPickRequest request;
    PexaPickResult near_hit, far_hit;
    // The results are built by hand, without a render pass. The canvas that is checked is the one
    // named in the result; neither element has a canvas of its own here. The nearer hit at 0.1
    // meets alpha 0 and is refused, so the one at 0.9 wins.
    near_hit.type = far_hit.type = 1;
    near_hit.element = &front;
    near_hit.canvas = &clear_canvas;
    far_hit.element = &back;
    far_hit.canvas = &solid_canvas;
    PexaPickSubResult s;
    s.z_min = 0.1f;
    s.u = 0.5f;
    s.v = 1.75f; // wraps into the canvas
    near_hit.sub_info = {s};
    s.z_min = 0.9f;
    far_hit.sub_info = {s};
    request.results = {near_hit, far_hit};
    PexaViewPort vp;
    vp.analyze_picking_result(request);
    EXPECT_EQ(request.closest.element, &back);

    PexaPickSubResult any;
    // Coordinates below zero have to land inside the canvas as well. Each canvas has the same
    // alpha everywhere, so the answer depends only on a texel being found.
    any.u = -0.25f;
    EXPECT_TRUE(back.validate_closer_hit(far_hit, any));
    PexaPickResult empty = far_hit;
    empty.canvas = &empty_canvas;
    EXPECT_FALSE(back.validate_closer_hit(empty, any));

    // Meshes: a polygon without texture always counts; an empty texture never does.
    Pexa3DShape shape;
    Pexa3DMaterial textured;
    make_square(shape, nullptr);
    Pexa3DShapeElement mesh;
    mesh.set_shape(&shape);
    mesh.flags = pxelemf_PickingCheckAlpha;
    PexaPickResult mesh_hit;
    mesh_hit.type = 1;
    mesh_hit.shape = &shape;
    PexaPickSubResult poly;
    poly.polygon = 1;
    mesh_hit.sub_info = {poly};
    EXPECT_TRUE(mesh.validate_closer_hit(mesh_hit, poly));
    textured.set_texture(&empty_canvas);
    // Sets the material for the polygons of the shape, so the same hit that counted without a
    // texture is now judged by the empty one, and after the next change by the solid one.
    shape.set_material(&textured);
    EXPECT_FALSE(mesh.validate_closer_hit(mesh_hit, poly));
    textured.set_texture(&solid_canvas);
    EXPECT_TRUE(mesh.validate_closer_hit(mesh_hit, poly));
    mesh_hit.shape = nullptr;
    EXPECT_FALSE(mesh.validate_closer_hit(mesh_hit, poly));
    // The material is declared after the shape and is destroyed before it, so the links are undone
    // by hand: shape from material, material from canvas, mesh from shape.
    shape.set_material(nullptr);
    textured.set_texture(nullptr);
    mesh.set_shape(nullptr);
}

namespace
{
class RebuildingSurface : public PexaSurfaceElement
{
public:
    int rebuilds = 0;
    void rebuild_surface() override
    {
        // Stands in for real drawing: the count shows how often a surface was requested, and the
        // width of 16 tells a built surface from a purged one, whose width is 0.
        rebuilds++;
        surface->create(16, 8);
    }
};
} // namespace

TEST(PexaSurfaceElement, RebuildsWhenDrawnAndPurgesWhenIdle)
{
    ManualClock clock;
    OneLayerWorld w;
    auto* e = new RebuildingSurface();
    e->PexaWorldPosition::z = 100;
    e->surface_flags = 0x1;
    // The purge delay is measured from the last draw. After 60 the surface is kept, after 120 the
    // delay of 100 has passed and it is emptied. Clock and update step are moved forward together.
    e->purge_delay = 100;
    w.world.container_link_element(e);
    RecordingRenderer r;
    PexaMatrix_4x4 camera;
    w.layer->render(&r, kView, camera);
    EXPECT_EQ(e->rebuilds, 1);
    EXPECT_EQ(r.named("draw_surface").size(), 1u);
    ManualClock::now += 60;
    e->update_logic(60);
    EXPECT_EQ(e->surface->width, 16);
    ManualClock::now += 60;
    e->update_logic(60);
    EXPECT_EQ(e->surface->width, 0);
    // Not drawn since: the stopped timer purges nothing more.
    ManualClock::now += 1000;
    e->update_logic(1000);
    w.layer->render(&r, kView, camera);
    // Updates alone build nothing. The second rebuild comes from the draw that found the surface
    // purged.
    EXPECT_EQ(e->rebuilds, 2);
}

// Resetting or reading a surface element drops the canvas link of the canvas element;
// the element still draws its own surface afterwards, holding one use of it.
TEST(PexaSurfaceElement, KeepsItsSurfaceThroughResetAndRead)
{
    struct Case
    {
        char const* name;
        std::function<void(PexaSurfaceElement&)> step;
    };
    Case const cases[] = {
        {"reset", [](PexaSurfaceElement& e) { e.reset(); }},
        {"read", [](PexaSurfaceElement& e) {
             // The width of 32 differs from that of a new element, so finding it in e shows that
             // the data was really read.
             PexaSurfaceElement stored;
             stored.width = 32;
             PexaMemStream s;
             stored.write_class(s);
             s.setposition(0, 0);
             e.read_class(s);
             EXPECT_EQ(e.width, 32.0f);
         }},
    };
    for (auto const& c : cases)
    {
        SCOPED_TRACE(c.name);
        RebuildingSurface e;
        c.step(e);
        e.PexaWorldPosition::z = 100;
        // Looked at before the first draw, so the link must have been restored by reset or read
        // itself. A count of 1 means that restoring it did not add a second use.
        EXPECT_EQ(e.canvas, e.surface);
        EXPECT_EQ(e.surface->ref_count, 1);

        OneLayerWorld w;
        w.world.container_link_element(&e);
        RecordingRenderer r;
        PexaMatrix_4x4 camera;
        w.layer->render(&r, kView, camera);
        EXPECT_EQ(r.named("draw_surface").size(), 1u);
        // The element is on the stack and outlives the world, so it is taken out before the world
        // is destroyed.
        e.unlink();
    }
}

TEST(PexaMetaElement, DrawsItsTargetInItsOwnFrame)
{
    OneLayerWorld w;
    std::vector<std::string> log;
    std::vector<PexaMatrix_4x4> models;
    LoggingElement target("target", &log);
    target.models = &models;
    target.PexaWorldPosition::x = 1;
    auto* meta = new PexaMetaElement();
    meta->set_element(&target);
    meta->PexaWorldPosition::x = 10;
    w.world.container_link_element(meta);
    RecordingRenderer r;
    PexaMatrix_4x4 camera;
    w.layer->render(&r, kView, camera);
    EXPECT_EQ(log, std::vector<std::string>{"target"});
    // The target's own offset of 1 is applied within the frame of the meta element at 10, which
    // gives 11. Afterwards the target has no parent and the meta element no children, so drawing
    // leaves no link behind.
    EXPECT_NEAR(transformed(models[0], 0, 0, 0).x, 11, 1e-5f);
    EXPECT_EQ(target.parent, nullptr);
    EXPECT_TRUE(meta->elements.empty());

    // A deferred target is drawn in the second pass too.
    log.clear();
    // With this flag the target is logged only as target/2, so the first pass leaves it out. The
    // layer's second pass is made visible for this.
    target.flags = pxelemf_SecondPass;
    w.layer->second_pass_attributes = pxlayerf_Visible;
    w.layer->render(&r, kView, camera);
    EXPECT_EQ(log, std::vector<std::string>{"target/2"});
    // The target is declared after the world and is destroyed first, so the meta element must not
    // keep pointing at it.
    meta->set_element(nullptr);
}

TEST(PexaMetaElement, TargetsLeadingBackToTheElementEndTheWalk)
{
    Scene scene;
    std::vector<std::string> log;
    // A meta element whose target is its own parent.
    auto* holder = new LoggingElement("holder", &log);
    scene.world.container_link_element(holder);
    auto* inside = new PexaMetaElement();
    inside->link(holder);
    inside->set_element(holder);
    // Two meta elements, each drawing the other (the second one free, as the
    // elements that meta elements draw are).
    auto* first = new PexaMetaElement();
    auto second = std::make_unique<PexaMetaElement>();
    scene.world.container_link_element(first);
    first->set_element(second.get());
    second->set_element(first);

    RecordingRenderer r;
    scene.viewport.render_viewport(&r);
    EXPECT_EQ(log, std::vector<std::string>{"holder"}) << "drawn once, in its own place";
    // No hits are given: the point is that the pick pass, like the render before it and the
    // updates after it, comes to an end although the targets form a circle.
    PexaPickRequest request;
    request.x = request.y = 50;
    request.width = request.height = 1;
    scene.pick(request, {});
    for (PexaMetaElement* meta : {inside, first, second.get()})
        meta->update_logic(0.1f);

    // Nothing was taken out of its place.
    auto in_world = [&](PexaElement* e) {
        return std::find(scene.world.elements.begin(), scene.world.elements.end(), e) != scene.world.elements.end();
    };
    EXPECT_TRUE(in_world(holder));
    EXPECT_TRUE(in_world(first));
    EXPECT_EQ(inside->parent, holder);
    EXPECT_EQ(holder->elements, std::list<PexaElement*>{inside});
    EXPECT_TRUE(first->elements.empty());
    EXPECT_EQ(second->parent, nullptr);
    // The circle is broken before the objects go, as the second meta element is destroyed ahead of
    // the scene that holds the first.
    for (PexaMetaElement* meta : {inside, first, second.get()})
        meta->set_element(nullptr);
}

TEST(PexaLight, SelectionByRangeKeyAndKind)
{
    PexaWorld world;
    auto* point = new PexaLight();
    point->type = pxlight_Point;
    point->range = 10;
    point->PexaWorldPosition::x = 100;
    auto* directional = new PexaLight();
    auto* keyed = new PexaLight();
    keyed->layer_key = 0x2;
    world.container_link_element(point);
    world.container_link_element(directional);
    world.container_link_element(keyed);
    EXPECT_EQ(world.lights.size(), 3u);

    PexaElement e;
    PexaSphere sphere;
    sphere.radius = 5;
    PexaMatrix_4x4 camera;
    // The keyed light has 0x2 and shares no bit with 0x1, so it is left out. The point light is
    // 100 away, beyond its range of 10 plus the sphere's radius of 5. The directional light alone
    // remains and takes slot 0; the other two of the three slots are switched off.
    PexaLight::render_layer_key = 0x1;
    PexaLight::current_render_count++;
    RecordingRenderer r;
    r.max_lights = 3;
    e.prepare_lights(&r, sphere, &world.lights, camera);
    EXPECT_EQ(r.named("enable_light"), std::vector<std::string>{"enable_light(0)"});
    EXPECT_EQ(r.named("disable_light"), (std::vector<std::string>{"disable_light(1)", "disable_light(2)"}));
    EXPECT_TRUE(r.has("set_light_dir(0)"));

    // Within range the point light is set up with its position and attenuation.
    sphere.centre.x = 90;
    PexaLight::current_render_count++;
    RecordingRenderer near;
    e.prepare_lights(&near, sphere, &world.lights, camera);
    EXPECT_EQ(near.named("enable_light").size(), 2u);
    EXPECT_TRUE(near.has("set_light_pos(0)"));
    EXPECT_TRUE(near.has("set_light_attenuation(0)"));
    EXPECT_NEAR(point->camera_position.x, 100, 1e-4f);

    // A spot light adds its direction, cut-off and exponent.
    directional->type = pxlight_Spot;
    directional->render_stamp = 0;
    RecordingRenderer spot;
    directional->render_compute_light(camera);
    directional->render_light(2, &spot);
    // The whole list is compared, so order matters too. The first number of each call is the slot
    // passed to render_light.
    EXPECT_EQ(spot.calls, (std::vector<std::string>{"set_light_type(2,2)", "set_light_ambient(2)",
                                                    "set_light_diffuse(2)", "set_light_specular(2)",
                                                    "set_light_pos(2)", "set_light_dir(2)",
                                                    "set_light_spot_cutoff(2)", "set_light_spot_exponent(2)",
                                                    "set_light_attenuation(2)"}));
    EXPECT_NEAR(directional->camera_direction.z, 1, 1e-5f);

    delete point;
    EXPECT_EQ(world.lights.size(), 2u);
    // Unlinking removes the light from the world's list just as deleting does, but leaves the
    // object to the caller, who deletes it next.
    keyed->unlink();
    EXPECT_EQ(world.lights.size(), 1u);
    delete keyed;
    // The key is static and shared by all lights, so it is set back to all bits for the tests that
    // run later.
    PexaLight::render_layer_key = 0xFFFFFFFF;
}

TEST(PexaParticleEmitter, PoolGrowsByBlocks)
{
    PexaParticleEmitter emitter;
    std::vector<PexaAbstractParticle*> taken;
    // One block holds 128 particles, so the 129th request adds a second block. A freed particle is
    // handed out again before an unused one, which is why the same pointer comes back.
    for (int i = 0; i < 128; i++)
        taken.push_back(emitter.allocate_particle());
    EXPECT_EQ(emitter.blocks.size(), 1u);
    taken.push_back(emitter.allocate_particle());
    EXPECT_EQ(emitter.blocks.size(), 2u);
    EXPECT_EQ(emitter.live.size(), 129u);
    emitter.free_particle(taken[5]);
    EXPECT_EQ(emitter.live.size(), 128u);
    EXPECT_EQ(emitter.allocate_particle(), taken[5]);
    // Drops the blocks, so the pointers in taken must not be used from here on.
    emitter.reset();
    EXPECT_TRUE(emitter.blocks.empty());
    EXPECT_EQ(emitter.particle_size, 0);

    RecordingRenderer r;
    PexaPickRequest request;
    r.pick = &request;
    PexaMatrix_4x4 m;
    EXPECT_TRUE(emitter.render_reject(m, m, &r));
}

TEST(PexaPrimitiveElement, DrawsItsVerticesAndStoresThem)
{
    PexaPrimitiveElement e;
    e.vertices.resize(3);
    e.vertices[1].point = Pexa3DPoint(1, 2, 3);
    e.vertices[1].color = PexaFARGBColor{0.5f, 0.25f, 1, 0.75f};
    e.vertices[2].u = 0.5f;
    e.draw_mode = pxdraw_Triangles;
    e.primitive_flags = 0x1;
    RecordingRenderer r;
    PexaMatrix_4x4 m;
    e.render_geometry(&r, m, m, m, nullptr, 0);
    EXPECT_TRUE(r.has("enable_faceculling"));
    EXPECT_TRUE(r.has("draw(3,4)"));
    // An element without a texture says so explicitly; otherwise a texture set by an earlier draw
    // would remain in use.
    EXPECT_TRUE(r.has("set_texture(null)"));

    PexaMemStream s;
    e.write_class(s);
    s.setposition(0, 0);
    PexaPrimitiveElement copy;
    copy.read_class(s);
    EXPECT_EQ(s.getposition(), long(s.getsize()));
    // The stored values are exact in binary, so they can be compared without a tolerance.
    ASSERT_EQ(copy.vertices.size(), 3u);
    EXPECT_EQ(copy.vertices[1].point.z, 3.0f);
    EXPECT_EQ(copy.vertices[1].color.alpha, 0.75f);
    EXPECT_EQ(copy.vertices[2].u, 0.5f);
    EXPECT_EQ(copy.draw_mode, pxdraw_Triangles);
    EXPECT_EQ(copy.primitive_flags, 0x1);

    // Picking yields one result with a surface hit at (0, 0).
    Scene scene;
    auto* picked = new PexaPrimitiveElement();
    picked->PexaWorldPosition::z = 100;
    scene.world.container_link_element(picked);
    PexaPickRequest request;
    // The element has no vertices. The result comes from the hit handed to the recorder, which is
    // enough to check how a hit is turned into a result.
    scene.pick(request, {hit(0, 0.5f)});
    ASSERT_EQ(request.results.size(), 1u);
    EXPECT_EQ(request.closest.sub_info[0].surface_hit, 1);
}
