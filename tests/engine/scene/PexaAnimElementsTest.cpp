// Animated element kinds: a mesh per frame, a canvas per frame and a morphing mesh, with
// their updates, offsets, unlinking rules, morph drawing through the renderer interface and
// their stored forms in an object database.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "Pexa3DShape.h"
#include "DataBaseTestSupport.h"
#include "PexaAnimElements.h"
#include "PexaCanvas.h"
#include "PexaDataBase.h"
#include "PexaMemStream.h"
#include "PexaSceneStream.h"
#include "RecordingRenderer.h"

namespace
{
// A triangle mesh with three points, three normals and three colours.
void make_triangle(Pexa3DShape& mesh)
{
    // All three lists get three entries because the polygon below uses the indices 0 to 2 for its
    // points and its colours alike.
    mesh.points = {Pexa3DPoint(0, 0, 0), Pexa3DPoint(1, 0, 0), Pexa3DPoint(0, 1, 0)};
    mesh.normals = {Pexa3DVector(0, 0, 1), Pexa3DVector(0, 0, 1), Pexa3DVector(0, 0, 1)};
    mesh.colors = {PexaFARGBColor{1, 1, 1, 1}, PexaFARGBColor{1, 1, 1, 1}, PexaFARGBColor{1, 1, 1, 1}};
    Pexa3DPolygon p;
    p.set_triangle();
    for (short i = 0; i < 3; i++)
    {
        // Corner i takes point i and colour i, so a corner's index can be read straight as an
        // index into either list.
        p.set_point(i, uint32_t(i), true);
        p.set_vertex_color(i, uint32_t(i));
    }
    mesh.polygons.push_back(p);
}

// A morph frame whose n points sit at x = base + i, normals along x or y, colours grey
// levels base / 10.
void fill_frame(Pexa3DMorphAnimFrame& f, float base, size_t n = 3)
{
    // The lists are emptied first because a frame can be filled twice: the case with four points
    // refills a frame that already holds three and must end with 4 entries, not 7.
    f.points.clear();
    f.normals.clear();
    f.colors.clear();
    for (size_t i = 0; i < n; i++)
    {
        f.points.push_back(Pexa3DPoint(base + float(i), 0, 0));
        // Base 0 gives normals along x and any other base gives normals along y, so two frames
        // filled with 0 and 10 have normals at right angles and a blend of them is easy to
        // predict.
        f.normals.push_back(base == 0 ? Pexa3DVector(1, 0, 0) : Pexa3DVector(0, 1, 0));
        // Base 0 gives black and base 10 gives white, so halfway between them each channel is 0.5.
        // Alpha is 1 in both and must stay 1 in a blend.
        f.colors.push_back(PexaFARGBColor{base / 10, base / 10, base / 10, 1});
    }
}

// A morph element on a triangle, playing two frames of 40 ms (points at 0 and at 10).
struct Morph
{
    // The order of the members matters. The two frames are created by def while the members are
    // being initialised, so def has to be declared before them, and the mesh comes first because
    // it must outlive the element that shows it.
    Pexa3DShape mesh;
    Pexa3DMorphAnimDef def;
    Pexa3DMorphAnimFrame* first = static_cast<Pexa3DMorphAnimFrame*>(def.create_frame(0));
    Pexa3DMorphAnimFrame* second = static_cast<Pexa3DMorphAnimFrame*>(def.create_frame(0));
    std::unique_ptr<Pexa3DMorphAnim> element = std::make_unique<Pexa3DMorphAnim>();
    RecordingRenderer renderer;

    Morph()
    {
        make_triangle(mesh);
        fill_frame(*first, 0);
        fill_frame(*second, 10);
        element->set_shape(&mesh);
        element->set_anim_def(&def);
        element->morph_flags = pxmorph_Points | pxmorph_Normals | pxmorph_Colors;
    }
    // The element gives up its uses of the mesh and the definition while both still exist.
    ~Morph() { element.reset(); }

    void draw()
    {
        bool second_pass = false;
        element->render_draw_shape(&renderer, &mesh, second_pass);
    }
};
} // namespace

// ---------------------------------------------------------------- mesh and canvas per frame

TEST(PexaAnimElements, AShapeAnimShowsTheCurrentFramesMesh)
{
    // The meshes are declared before the definition, so they are destroyed after it and its frames
    // can still give back their uses.
    Pexa3DShape a, b, own;
    Pexa3DShapeAnimDef def;
    auto* fa = static_cast<Pexa3DShapeAnimFrame*>(def.create_frame(0));
    auto* fb = static_cast<Pexa3DShapeAnimFrame*>(def.create_frame(0));
    fa->set_shape(&a);
    fb->set_shape(&b);
    fb->setoffset(5, 0, 0);
    {
        // The element lives in a scope of its own, so that the last check can count the uses that
        // remain once it is gone.
        Pexa3DShapeAnim element;
        EXPECT_EQ(element.db_get_type(), pexa_fourcc('E', '3', 'd', 's'));
        // A mesh set by hand does not survive an update: what is shown follows the current frame,
        // and without a definition there is none.
        element.set_shape(&own);
        element.update_logic(10);
        EXPECT_EQ(element.shape, nullptr) << "no definition shows no mesh";

        element.set_anim_def(&def);
        EXPECT_EQ(def.ref_count, 1);
        // The first update only starts the player on frame 0. Mesh a is then used twice, by its
        // frame and by the element.
        element.update_logic(0);
        EXPECT_EQ(element.shape, &a);
        EXPECT_EQ(a.ref_count, 2);
        // These 40 ms are the whole duration of the first frame, so the player moves to the second
        // one and the element gives back its use of a, leaving the frame's.
        element.update_logic(40);
        EXPECT_EQ(element.shape, &b);
        EXPECT_EQ(a.ref_count, 1);

        // The frame's offset moves the sub-elements, not the element itself.
        auto* child = new PexaElement();
        child->link(&element);
        float x, y, z, ax, ay, az;
        child->get_absolute_info(x, y, z, ax, ay, az);
        // The element itself stands at 0, so the child's x of 5 comes entirely from the offset of
        // the current frame.
        EXPECT_EQ(x, 5.0f);
        float dx, dy, dz;
        element.get_dynamic_offset(dx, dy, dz);
        EXPECT_EQ(dx, 5.0f);

        // Paused, the element and the player both stop.
        element.pause(true);
        // Both bases have a pause_count of their own, so the name has to be qualified. One call to
        // pause must raise both, or one half of the element would keep running.
        EXPECT_EQ(element.PexaElement::pause_count, 1);
        EXPECT_EQ(element.PexaAnim::pause_count, 1);
        element.update_logic(40);
        EXPECT_EQ(element.shape, &b);
        element.pause(false);

        // Removing a mesh reaches past the element into the frames of its definition: both uses of
        // b go, its count drops to 0, and the frame showing a is left alone.
        element.unlink_shape_from_structure(&b);
        EXPECT_EQ(element.shape, nullptr);
        EXPECT_EQ(fb->shape, nullptr);
        EXPECT_EQ(fa->shape, &a);
        EXPECT_EQ(b.ref_count, 0);

        // A definition leaving the structure leaves the element, not another one's.
        Pexa3DShapeAnimDef other;
        element.unlink_animdef_from_structure(&other);
        EXPECT_EQ(element.def, &def);
        PexaElement root;
        // The call is made on the parent to show that it is passed down to the linked elements.
        element.link(&root);
        root.unlink_animdef_from_structure(&def);
        EXPECT_EQ(element.def, nullptr);
        EXPECT_EQ(def.ref_count, 0);
        // The root is declared later and therefore destroyed first, so the element, which lives on
        // the stack, leaves it beforehand.
        element.unlink();
        element.get_dynamic_offset(dx, dy, dz);
        // Without a current frame there is no offset to add, so the earlier 5 must not linger.
        EXPECT_EQ(dx, 0.0f);
    }
    EXPECT_EQ(a.ref_count, 1);
}

// The player steps before the canvas element aligns, and the frame's canvas is shown
// after both: the alignment follows the canvas shown since the previous update.
TEST(PexaAnimElements, ACanvasAnimShowsTheCurrentFramesCanvas)
{
    PexaCanvas small, wide;
    small.create(8, 8);
    wide.create(32, 8);
    PexaCanvasAnimDef def;
    auto* fa = static_cast<PexaCanvasAnimFrame*>(def.create_frame(0));
    auto* fb = static_cast<PexaCanvasAnimFrame*>(def.create_frame(0));
    fa->set_canvas(&small);
    fb->set_canvas(&wide);
    // The second frame lasts two updates, so the third update still shows the wide canvas and its
    // own alignment can be seen.
    fb->count_speed = 2;

    PexaCanvasAnim element;
    EXPECT_EQ(element.db_get_type(), pexa_fourcc('E', 'c', 'a', 'n'));
    // With this value the offset is minus the full width of the canvas, so the offset tells which
    // canvas was measured: -8 for the small one, -32 for the wide one.
    element.align_h = 2;
    element.set_anim_def(&def);
    // Counting updates instead of time lets the player step although each update passes 0 elapsed
    // time.
    element.setplay_timebased(false);
    element.update_logic(0);
    EXPECT_EQ(element.canvas, &small);
    // Nothing was shown before the first update, so there was no width to align by and the offset
    // stays 0.
    EXPECT_EQ(element.offset_x, 0.0f);
    element.update_logic(0);
    EXPECT_EQ(element.canvas, &wide);
    // The wide canvas is already shown, but the offset was worked out from the small one, 8 wide.
    // The next update catches up with -32.
    EXPECT_EQ(element.offset_x, -8.0f);
    element.update_logic(0);
    EXPECT_EQ(element.canvas, &wide);
    EXPECT_EQ(element.offset_x, -32.0f);
    // One use belongs to the frame and one to the element.
    EXPECT_EQ(wide.ref_count, 2);

    element.unlink_animdef_from_structure(&def);
    EXPECT_EQ(element.def, nullptr);
    // The update after the definition has gone finds no frame, shows no canvas and gives back the
    // element's use, so only the frame's is left.
    element.update_logic(0);
    EXPECT_EQ(element.canvas, nullptr);
    EXPECT_EQ(wide.ref_count, 1);
}

// ---------------------------------------------------------------- morphing mesh

TEST(PexaAnimElements, MorphFactorFollowsTheTimeSpentOnTheFrame)
{
    Morph m;
    m.element->update_logic(0);
    EXPECT_EQ(m.element->morph_factor, 0.0f);
    m.element->update_logic(10);
    // The factor is the share of the frame's duration already spent: 10 of 40 ms is 0.25.
    EXPECT_EQ(m.element->morph_factor, 0.25f);
    // 50 ms have now passed in all. The first 40 finish frame one and the remaining 10 count
    // towards frame two, so the factor is 0.25 again and not 1.25.
    m.element->update_logic(40);
    EXPECT_EQ(m.element->get_current_frame(), m.second);
    EXPECT_EQ(m.element->morph_factor, 0.25f);
    // A duration of 0 leaves nothing to take a share of, so the factor has to be 0 and not the
    // result of a division by zero.
    m.second->duration = 0;
    m.element->update_logic(10);
    EXPECT_EQ(m.element->morph_factor, 0.0f);
}

// Halfway between the frames each list has a known blend: points at 0 + i and 10 + i meet at 5 +
// i, and black and white meet at 0.5. The buffers holding the results are static, so all morph
// elements share them and each draw overwrites what the previous one left.
TEST(PexaAnimElements, MorphDrawingInterpolatesTheThreeLists)
{
    Morph m;
    m.element->update_logic(0);
    m.element->update_logic(20);
    ASSERT_EQ(m.element->morph_factor, 0.5f);
    m.draw();
    ASSERT_TRUE(m.renderer.override_given);
    EXPECT_EQ(m.renderer.shape_lock_count, 1) << "read-locked while it is drawn";
    EXPECT_EQ(m.renderer.shape_lock_flags, 1);
    // The lock taken for drawing is released again before the call returns.
    EXPECT_EQ(m.mesh.lock_count, 0);
    auto const& o = m.renderer.last_override;
    ASSERT_EQ(o.points, &Pexa3DMorphAnim::ivertex_buffer);
    ASSERT_EQ(o.normals, &Pexa3DMorphAnim::inormal_buffer);
    ASSERT_EQ(o.colors, &Pexa3DMorphAnim::icolor_buffer);
    // The loop runs over the mesh's three points and not over the buffer's size, because a shared
    // buffer may be longer than the mesh.
    for (size_t i = 0; i < 3; i++)
    {
        EXPECT_EQ((*o.points)[i].x, 5.0f + float(i));
        EXPECT_EQ((*o.points)[i].w, 1.0f);
        // The plain blend of (1, 0, 0) and (0, 1, 0) is (0.5, 0.5, 0), which is shorter than 1.
        // Scaled back to unit length, both parts become the square root of 0.5, about 0.707.
        EXPECT_NEAR((*o.normals)[i].x, std::sqrt(0.5f), 1e-6);
        EXPECT_NEAR((*o.normals)[i].y, std::sqrt(0.5f), 1e-6);
        EXPECT_EQ((*o.colors)[i].red, 0.5f);
        EXPECT_EQ((*o.colors)[i].alpha, 1.0f);
    }

    // A longer buffer left by a bigger mesh is reused; only its first entries change.
    Pexa3DMorphAnim::ivertex_buffer.resize(10, Pexa3DPoint(-1, -1, -1));
    m.draw();
    // The buffer keeps its 10 entries. Entries 0 to 2 are rewritten, giving 5 + 2 = 7 at index 2,
    // while index 3 still holds the -1 put there above.
    EXPECT_EQ(Pexa3DMorphAnim::ivertex_buffer.size(), 10u);
    EXPECT_EQ(Pexa3DMorphAnim::ivertex_buffer[2].x, 7.0f);
    EXPECT_EQ(Pexa3DMorphAnim::ivertex_buffer[3].x, -1.0f);
}

// Without morphing, the current frame's own lists stand in for the mesh's where their
// counts match; a list of another count leaves the mesh's own.
TEST(PexaAnimElements, MorphDrawingWithoutInterpolation)
{
    // Each flag tells whether the list handed to the renderer is expected to be the first frame's
    // own. Where it is false, the list is either the blended buffer or null, which the loop below
    // tells apart.
    struct Case
    {
        char const* name;
        std::function<void(Morph&)> setup;
        bool own_points, own_normals, own_colors;
    };
    Case const cases[] = {
        {"flags 0", [](Morph& m) { m.element->morph_flags = 0; }, true, true, true},
        {"duration 0", [](Morph& m) { m.first->duration = 0; }, true, true, true},
        {"counted",
         [](Morph& m) {
             // Counted frames have no time share to blend by. The count of 5 keeps the first frame
             // current through both updates; with a count of 1 the second update would already
             // move on.
             m.element->setplay_timebased(false);
             m.first->count_speed = 5;
         },
         true, true, true},
        {"points only",
         [](Morph& m) {
             m.element->morph_flags = pxmorph_Points;
             // Two colours against the mesh's three make the counts differ, so the frame's colours
             // cannot be used and null is expected.
             m.first->colors.pop_back();
         },
         false, true, false},
        {"fewer points", [](Morph& m) { fill_frame(*m.second, 10, 4); }, false, false, false},
    };
    for (Case const& c : cases)
    {
        Morph m;
        c.setup(m);
        m.element->update_logic(0);
        // 20 of 40 ms would give a factor of 0.5, so each case would blend if its setup did not
        // prevent it.
        m.element->update_logic(20);
        m.draw();
        ASSERT_TRUE(m.renderer.override_given) << c.name;
        auto const& o = m.renderer.last_override;
        // Here the second frame has 4 entries and the first has 3, so the lists cannot be paired.
        // An override is still given, but all of its lists are null.
        if (std::string(c.name) == "fewer points")
        {
            EXPECT_EQ(o.points, nullptr) << "the mesh's own points";
            EXPECT_EQ(o.normals, nullptr);
            EXPECT_EQ(o.colors, nullptr);
            continue;
        }
        EXPECT_EQ(o.points == &m.first->points, c.own_points) << c.name;
        EXPECT_EQ(o.normals == &m.first->normals, c.own_normals) << c.name;
        EXPECT_EQ(o.colors == &m.first->colors, c.own_colors) << c.name;
        if (!c.own_points)
        {
            EXPECT_EQ(o.points, &Pexa3DMorphAnim::ivertex_buffer) << c.name;
        }
        if (!c.own_colors)
        {
            EXPECT_EQ(o.colors, nullptr) << c.name;
        }
    }

    // No frame to show, or no next one: the mesh as it is.
    Morph none;
    // This element was never updated, so it has no current frame: the mesh is drawn without an
    // override and is left unlocked.
    none.draw();
    EXPECT_FALSE(none.renderer.override_given);
    EXPECT_EQ(none.renderer.calls, (std::vector<std::string>{"draw_shape(first)"}));
    EXPECT_EQ(none.mesh.lock_count, 0);
    bool second = false;
    // Without a mesh nothing is drawn, so the list of calls stays at the one made above.
    none.element->render_draw_shape(&none.renderer, nullptr, second);
    EXPECT_EQ(none.renderer.calls.size(), 1u);

    // One frame: its own lists, without interpolation.
    Morph one;
    // Deleting a frame also takes it out of its definition. The remaining frame has no other frame
    // to blend towards.
    delete one.second;
    one.element->update_logic(0);
    one.element->update_logic(20);
    one.draw();
    EXPECT_EQ(one.renderer.last_override.points, &one.first->points);
}

TEST(PexaAnimElements, MorphElementsDropTheirDefinitionAndKeepTheirRecord)
{
    Morph m;
    m.element->unlink_animdef_from_structure(&m.def);
    EXPECT_EQ(m.element->def, nullptr);
    EXPECT_EQ(m.def.ref_count, 0);

    Pexa3DMorphAnim element;
    EXPECT_EQ(element.db_get_type(), 0x45336D61u);
    element.morph_flags = 5;
    element.loop = false;
    element.name = "morph";
    PexaMemStream s;
    element.write_class(s);
    s.setposition(0, 0);
    Pexa3DMorphAnim back;
    back.read_class(s);
    EXPECT_EQ(back.name, "morph");
    EXPECT_EQ(back.morph_flags, 5);
    EXPECT_FALSE(back.loop);
    // No bytes are left over, so reading takes exactly what writing produced. A field added to
    // only one side would show up here.
    EXPECT_EQ(s.bytes_left(), 0);
}

// ---------------------------------------------------------------- in a database

namespace
{
constexpr uint32_t kMesh = pexa_fourcc('3', 'D', 'S', 'h');
constexpr uint32_t kElement = pexa_fourcc('E', 'l', 'e', 'm');

// Pairs each stored type code with the function that makes an object of that type. The tests
// declare it before their databases, so the builders outlast them.
struct AnimBuilders : RegisteredBuilders
{
    AnimBuilders()
        : RegisteredBuilders({
              {kMesh, &Pexa3DShape::db_builder},
              {kElement, &build_plain_element},
              {Pexa3DMorphAnimDef::object_type, &Pexa3DMorphAnimDef::db_builder},
              {Pexa3DShapeAnimDef::object_type, &Pexa3DShapeAnimDef::db_builder},
              {Pexa3DMorphAnim::object_type, &Pexa3DMorphAnim::db_builder},
              {pexa_fourcc('E', '3', 'd', 's'), &Pexa3DShapeElement::db_builder},
          })
    {
    }
};
} // namespace

// The first scope fills a database and closes it, and a second database then reads the same
// stream. Nothing is carried over in memory, so all that is checked afterwards comes from the
// stored records.
TEST(PexaAnimElements, DefinitionsAndAMorphElementComeBackFromADatabase)
{
    AnimBuilders builders;
    PexaMemStream file;
    {
        PexaDataBase db(&file);
        auto* mesh = get<Pexa3DShape>(db, kMesh, "triangle");
        make_triangle(*mesh);
        // The mesh was filled after the database handed it out, so it has to be marked as changed
        // in order to be written.
        mesh->modified = true;
        auto* other = get<Pexa3DShape>(db, kMesh, "other");
        other->modified = true;

        // Put in from outside, the definition's chunk takes its compression.
        auto* morph = new Pexa3DMorphAnimDef();
        // Sequence 0 stays empty and both frames go into sequence 1, so the empty one must be
        // stored too for the index to stay right.
        morph->setnsequences(2);
        fill_frame(*static_cast<Pexa3DMorphAnimFrame*>(morph->create_frame(1)), 0);
        auto* late = static_cast<Pexa3DMorphAnimFrame*>(morph->create_frame(1));
        fill_frame(*late, 10);
        late->setframespeed_tb(50);
        db.set_object(morph, Pexa3DMorphAnimDef::object_type, 7);

        auto* shapes = get<Pexa3DShapeAnimDef>(db, Pexa3DShapeAnimDef::object_type, "shapes");
        static_cast<Pexa3DShapeAnimFrame*>(shapes->create_frame(0))->set_shape(mesh);
        static_cast<Pexa3DShapeAnimFrame*>(shapes->create_frame(0))->set_shape(other);
        shapes->modified = true;

        auto* root = get<PexaElement>(db, kElement, "root");
        // The element gets no key of its own. It is linked under root and stored with it, which is
        // why root is the one marked as changed.
        auto* element = new Pexa3DMorphAnim();
        element->set_shape(mesh);
        element->set_anim_def(morph);
        element->setcurrentframe(1, 1);
        element->morph_flags = pxmorph_Points;
        element->ping_pong = true;
        element->link(root);
        root->modified = true;

        // Each object obtained with get carries a use for the caller, given back here before the
        // database closes. The list's type is spelled out because the pointers have different
        // types and none could be deduced.
        for (PexaDBObject* o : std::initializer_list<PexaDBObject*>{mesh, other, shapes, root})
            o->ref_count--;
    }

    PexaDataBase db(&file);
    EXPECT_EQ(db.get_chunk(Pexa3DMorphAnimDef::object_type, 7L)->compression, 6);
    auto* root = get<PexaElement>(db, kElement, "root");
    ASSERT_EQ(root->elements.size(), 1u);
    auto* element = dynamic_cast<Pexa3DMorphAnim*>(root->elements.front());
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->morph_flags, pxmorph_Points);
    EXPECT_TRUE(element->ping_pong);
    auto* morph = dynamic_cast<Pexa3DMorphAnimDef*>(element->def);
    ASSERT_NE(morph, nullptr);
    EXPECT_EQ(element->current_sequence, 1);
    EXPECT_EQ(element->getcurrentframe_pos(), 1);
    ASSERT_EQ(morph->sequences.size(), 2u);
    ASSERT_EQ(morph->sequences[1].size(), 2u);
    auto* late = static_cast<Pexa3DMorphAnimFrame*>(morph->sequences[1].back());
    // 50 frames per second is 1000 / 50 = 20 ms. In the same way the last point sits at 10 + 2 =
    // 12 and the colour level is 10 / 10 = 1.
    EXPECT_EQ(late->duration, 20.0f);
    ASSERT_EQ(late->points.size(), 3u);
    EXPECT_EQ(late->points[2].x, 12.0f);
    EXPECT_EQ(late->colors[0].red, 1.0f);
    ASSERT_NE(element->shape, nullptr);
    EXPECT_EQ(element->shape->points.size(), 3u);

    auto* shapes = get<Pexa3DShapeAnimDef>(db, Pexa3DShapeAnimDef::object_type, "shapes");
    ASSERT_EQ(shapes->frame_count(), 2);
    auto* first = static_cast<Pexa3DShapeAnimFrame*>(shapes->sequences[0].front());
    auto* second = static_cast<Pexa3DShapeAnimFrame*>(shapes->sequences[0].back());
    // The element and the frame refer to the same stored mesh and must get one shared object, not
    // two copies.
    EXPECT_EQ(first->shape, element->shape);
    ASSERT_NE(second->shape, nullptr);
    // The second mesh was stored without points, which also tells it apart from the triangle.
    EXPECT_TRUE(second->shape->points.empty());
    EXPECT_EQ(first->shape->ref_count, 2) << "the element's and the frame's";

    for (PexaDBObject* o : std::initializer_list<PexaDBObject*>{root, shapes})
        o->ref_count--;
}

// A stored player link to a definition of another kind is refused.
TEST(PexaAnimElements, AMorphElementRefusesAnotherKindOfDefinition)
{
    AnimBuilders builders;
    PexaMemStream file;
    PexaDataBase db(&file);
    auto* shapes = get<Pexa3DShapeAnimDef>(db, Pexa3DShapeAnimDef::object_type, "shapes");
    auto* holder = get<PexaElement>(db, kElement, "holder");
    Pexa3DMorphAnim element;
    // The base's setter accepts a definition of any kind, so the element can write a link that a
    // morph element must not accept when reading.
    element.PexaAnim::set_anim_def(shapes);
    PexaMemStream record;
    // The link is written on behalf of an object in the database. Without one it would come back
    // empty and there would be nothing to refuse.
    record.current_object = holder;
    element.write_class(record);
    record.setposition(0, 0);
    Pexa3DMorphAnim back;
    try
    {
        back.read_class(record);
        ADD_FAILURE() << "read";
    }
    catch (PexaError const& e)
    {
        EXPECT_EQ(e.id, pxerr_BadFormat);
    }
    // The refused definition must not stay attached after the error.
    EXPECT_EQ(back.def, nullptr);
    // The element lets go first, so the use given back on the next line is the last one.
    element.PexaAnim::set_anim_def(nullptr);
    shapes->ref_count--;
    holder->ref_count--;
}
