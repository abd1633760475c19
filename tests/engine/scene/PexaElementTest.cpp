// Scene elements: linking into worlds, layers and parents, counters, hierarchical
// transforms, the two-pass render step and the stored record.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "PexaError.h"
#include "PexaMemStream.h"
#include "PexaSceneStream.h"
#include "RecordingRenderer.h"
#include "SceneTestElements.h"

// Follows one small tree through the linking rules. World, layer and parent are separate links,
// and a single call can change several of them. The test deletes by hand just the elements that
// end up in no container.
TEST(PexaElement, LinkingIntoWorldsLayersAndParents)
{
    PexaWorld bare;
    auto* lonely = new PexaElement();
    // This world has no layers, so the element gets its world pointer while its layer stays null.
    bare.container_link_element(lonely);
    EXPECT_EQ(lonely->world, &bare);
    EXPECT_EQ(lonely->layer, nullptr);

    PexaWorld world;
    auto* first = new PexaLayer();
    auto* last = new PexaLayer();
    first->link(&world);
    last->link(&world);
    auto* a = new PexaElement();
    auto* child = new PexaElement();
    auto* grandchild = new PexaElement();
    world.container_link_element(a);
    // An element linked straight into a world joins the layer linked last, at the end of that
    // layer's list. Here that is the second of two layers, and the list was empty, so the position
    // is 0.
    EXPECT_EQ(a->layer, last);
    EXPECT_EQ(a->getPositionInLayer(), 0);
    child->link(a);
    grandchild->link(child);
    EXPECT_EQ(child->parent, a);
    EXPECT_EQ(grandchild->world, &world);
    EXPECT_EQ(child->layer, nullptr);
    // Only elements directly in a world hold a layer. While a parent is set, link_layer changes
    // neither the element nor the layer's list.
    child->link_layer(first);
    EXPECT_EQ(child->layer, nullptr);
    EXPECT_TRUE(first->elements.empty());

    // Moving a sub-tree to another world carries the world pointer down.
    child->link(&bare);
    // Linking again needs no unlink first: the child leaves its old parent's list by itself. The
    // new container is a world and not an element, so the parent pointer becomes null.
    EXPECT_EQ(child->parent, nullptr);
    EXPECT_EQ(grandchild->world, &bare);
    EXPECT_TRUE(a->elements.empty());

    grandchild->unlink();
    EXPECT_EQ(grandchild->world, nullptr);
    // -1 is the answer for an element that is in no container, so callers must check it before
    // using it as an index.
    EXPECT_EQ(grandchild->getPositionInContainer(), -1);
    delete grandchild;

    // A plain container never takes elements.
    PexaElementContainer plain;
    auto* e = new PexaElement();
    e->link(&plain);
    // The refused link leaves the element with the caller, which is why it is deleted by hand
    // below.
    EXPECT_TRUE(plain.elements.empty());
    delete e;

    // Deleting a layer leaves its elements alive and without layer.
    delete last;
    // The element outlives its layer, so the pointer must be cleared on deletion or it would refer
    // to freed memory. The world's list also shrinks from two layers to one.
    EXPECT_EQ(a->layer, nullptr);
    EXPECT_EQ(world.layers.size(), 1u);
}

TEST(PexaElement, PositionsInContainerAndLayer)
{
    OneLayerWorld w;
    PexaElement* e[4];
    for (auto& p : e)
    {
        p = new PexaElement();
        w.world.container_link_element(p);
    }
    // Positions out of range are clamped to the ends. The layer starts as e0 e1 e2 e3; -5 gives e2
    // e0 e1 e3, 40 gives e0 e1 e3 e2, and moving e0 to 2 gives e1 e3 e0 e2.
    e[2]->setPositionInLayer(-5);
    EXPECT_EQ(e[2]->getPositionInLayer(), 0);
    EXPECT_EQ(e[0]->getPositionInLayer(), 1);
    e[2]->setPositionInLayer(40);
    EXPECT_EQ(e[2]->getPositionInLayer(), 3);
    e[0]->setPositionInLayer(2);
    EXPECT_EQ(e[0]->getPositionInLayer(), 2);
    EXPECT_EQ(w.layer->elements.front(), e[1]);
    // The container keeps its own order, untouched by the layer moves above. It is still e0 e1 e2
    // e3 here and becomes e3 e0 e1 e2, which puts e0 at 1.
    e[3]->setPositionInContainer(0);
    EXPECT_EQ(w.world.elements.front(), e[3]);
    EXPECT_EQ(e[0]->getPositionInContainer(), 1);

    e[1]->id = 5;
    auto* deep = new PexaElement();
    deep->id = 7;
    deep->link(e[0]);
    // The search goes down into sub-elements, since this one hangs below e0 and not in the world's
    // own list. An unknown id gives null.
    EXPECT_EQ(w.world.search_by_id(7), deep);
    EXPECT_EQ(w.world.search_by_id(5), e[1]);
    EXPECT_EQ(w.world.search_by_id(9), nullptr);
}

TEST(PexaElement, CountersAndVisibility)
{
    PexaElement parent;
    auto* child = new PexaElement();
    child->link(&parent);
    // Hiding is counted, not switched. Two hides and one show leave a count of 1, which still
    // hides the child through its parent; the second show brings it to 0.
    parent.hide(true);
    parent.hide(true);
    parent.hide(false);
    EXPECT_FALSE(child->getvisible_extend());
    parent.hide(false);
    EXPECT_TRUE(child->getvisible_extend());
    // The counters are not held at zero, so an unmatched release goes to -1. For hiding, only a
    // count of exactly 0 is visible, so one show too many hides the element just as one hide does.
    child->pause(false);
    EXPECT_EQ(child->pause_count, -1);
    child->hide(false);
    EXPECT_FALSE(child->getvisible_extend());
}

TEST(PexaElement, HiddenElementsAndHideSelfOnly)
{
    OneLayerWorld w;
    std::vector<std::string> log;
    auto* parent = new LoggingElement("parent", &log);
    auto* child = new LoggingElement("child", &log);
    w.world.container_link_element(parent);
    child->link(parent);
    // Leaves the parent with a hide count of 1. Without further flags that suppresses the whole
    // sub-tree, so the child's own count of 0 does not help it.
    parent->hide(true);
    parent->hide(true);
    parent->hide(false);
    RecordingRenderer r;
    PexaMatrix_4x4 camera;
    w.layer->render(&r, PexaRect{0, 0, 100, 100}, camera);
    EXPECT_TRUE(log.empty());
    // The flag limits the hiding to the element itself: the count is still 1, so the parent stays
    // out of the log while its child is drawn.
    parent->flags |= pxelemf_HideSelfOnly;
    w.layer->render(&r, PexaRect{0, 0, 100, 100}, camera);
    EXPECT_EQ(log, std::vector<std::string>{"child"});
}

TEST(PexaElement, SubElementsBeforeOrAfter)
{
    OneLayerWorld w;
    std::vector<std::string> log;
    auto* parent = new LoggingElement("parent", &log);
    w.world.container_link_element(parent);
    (new LoggingElement("a", &log))->link(parent);
    (new LoggingElement("b", &log))->link(parent);
    RecordingRenderer r;
    PexaMatrix_4x4 camera;
    w.layer->render(&r, PexaRect{0, 0, 100, 100}, camera);
    // By default sub-elements are drawn before their parent, siblings in the order they were
    // linked. The flag set below moves the parent to the front and leaves the sibling order alone.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "parent"}));
    log.clear();
    parent->flags |= pxelemf_SubElementsAfter;
    w.layer->render(&r, PexaRect{0, 0, 100, 100}, camera);
    EXPECT_EQ(log, (std::vector<std::string>{"parent", "a", "b"}));
}

TEST(PexaElement, SecondPassMarksAndVisits)
{
    OneLayerWorld w;
    std::vector<std::string> log;
    auto* top = new LoggingElement("top", &log);
    auto* holder = new LoggingElement("holder", &log);
    auto* deferred = new LoggingElement("deferred", &log);
    auto* plain = new LoggingElement("plain", &log);
    w.world.container_link_element(top);
    holder->link(top);
    plain->link(top);
    deferred->link(holder);
    deferred->flags |= pxelemf_SecondPass;
    // Without sorting, so that the draw order is the walk order.
    w.layer->second_pass_attributes = pxlayerf_Visible;
    RecordingRenderer r;
    PexaMatrix_4x4 camera;
    w.layer->render(&r, PexaRect{0, 0, 100, 100}, camera);
    // The first pass skips the deferred element and draws the others, children before parents. The
    // "/2" entry is its draw in the second pass, which comes after even the top element.
    EXPECT_EQ(log, (std::vector<std::string>{"holder", "plain", "top", "deferred/2"}));
    // The marks form a trail from the top to the deferred element: each ancestor on the way is
    // marked as having something deferred below it, while the sibling branch stays at 0.
    EXPECT_EQ(top->render_marks, pxrmark_SubDeferred);
    EXPECT_EQ(holder->render_marks, pxrmark_SubDeferred);
    EXPECT_EQ(deferred->render_marks, pxrmark_Deferred);
    EXPECT_EQ(plain->render_marks, 0);

    // With the second pass off the deferred element is never drawn.
    log.clear();
    w.layer->second_pass_attributes = 0;
    w.layer->render(&r, PexaRect{0, 0, 100, 100}, camera);
    EXPECT_EQ(log, (std::vector<std::string>{"holder", "plain", "top"}));
}

// A parent turned a quarter turn about y carries its child's offset with it.
TEST(PexaElement, HierarchicalTransforms)
{
    OneLayerWorld w;
    std::vector<std::string> log;
    std::vector<PexaMatrix_4x4> models;
    auto* parent = new LoggingElement("parent", &log);
    auto* child = new LoggingElement("child", &log);
    child->models = &models;
    w.world.container_link_element(parent);
    child->link(parent);
    // The base class must be named because position and angle are both bases with members of the
    // same name, such as y, and a bare name would be ambiguous.
    parent->PexaWorldPosition::x = 10;
    parent->PexaWorldAngle::y = 1.5707965f;
    parent->scale = PexaElementScale{2, 2, 2};
    child->PexaWorldPosition::x = 1;

    float x, y, z, ax, ay, az, sx, sy, sz;
    child->get_absolute_info(x, y, z, ax, ay, az, sx, sy, sz);
    // The child's offset (1, 0, 0) is scaled by 2 to (2, 0, 0), turned by the quarter turn to (0,
    // 0, 2), then moved by the parent's 10 along x, giving (10, 0, 2).
    EXPECT_NEAR(x, 10, 1e-4f);
    EXPECT_NEAR(y, 0, 1e-4f);
    EXPECT_NEAR(z, 2, 1e-4f);
    EXPECT_NEAR(ay, 1.5707965f, 1e-4f);
    EXPECT_EQ(sx, 2.0f);

    RecordingRenderer r;
    PexaMatrix_4x4 camera;
    w.layer->render(&r, PexaRect{0, 0, 100, 100}, camera);
    // One matrix is recorded for each draw of the child. The assertion stops the test before an
    // empty vector is indexed.
    ASSERT_EQ(models.size(), 1u);
    Pexa3DPoint origin = transformed(models[0], 0, 0, 0);
    EXPECT_NEAR(origin.x, 10, 1e-4f);
    EXPECT_NEAR(origin.z, 2, 1e-4f);
    PexaMatrix_4x4 world_matrix;
    child->local_to_world_matrix(world_matrix, nullptr);
    Pexa3DPoint same = transformed(world_matrix, 0, 0, 0);
    EXPECT_NEAR(same.x, 10, 1e-4f);
    EXPECT_NEAR(same.z, 2, 1e-4f);

    // The camera follows the local matrix.
    models.clear();
    PexaMatrix_4x4 moved;
    moved.set_translate(0, 0, 100);
    w.layer->render(&r, PexaRect{0, 0, 100, 100}, moved);
    // The child's world z of 2 plus the camera's shift of 100 gives 102. Clearing the vector first
    // makes index 0 the matrix of this render.
    EXPECT_NEAR(transformed(models[0], 0, 0, 0).z, 102, 1e-3f);
}

TEST(PexaElement, ModelCacheFollowsItsInputsAndShapingFlags)
{
    OneLayerWorld w;
    std::vector<PexaMatrix_4x4> models;
    auto* e = new LoggingElement("e");
    e->models = &models;
    w.world.container_link_element(e);
    e->PexaWorldPosition::x = 5;
    RecordingRenderer r;
    PexaMatrix_4x4 camera;
    PexaRect view{0, 0, 100, 100};
    w.layer->render(&r, view, camera);
    EXPECT_TRUE(e->model_cache_valid);
    // Row 3 of the matrix holds the translation, so this plants a y of 42 that no input of the
    // element would produce. Seeing it in the next render proves the cache was used and not
    // rebuilt.
    e->model_cache.m[3][1] = 42; // a reused cache shows through
    w.layer->render(&r, view, camera);
    EXPECT_EQ(transformed(models[1], 0, 0, 0).y, 42.0f);
    e->flags |= pxelemf_NoTranslation;
    w.layer->render(&r, view, camera);
    // The changed flag must make the cache stale. The x of 5 is gone because translation is off,
    // and the planted 42 is gone because the matrix was computed afresh.
    EXPECT_EQ(transformed(models[2], 0, 0, 0).x, 0.0f);
    EXPECT_EQ(transformed(models[2], 0, 0, 0).y, 0.0f);

    // A face-camera element follows the camera on every render.
    e->flags = pxelemf_FaceCamera;
    PexaMatrix_4x4 c1, c2;
    c1.set_translate(0, 0, 10);
    c2.set_translate(0, 0, 20);
    w.layer->render(&r, view, c1);
    w.layer->render(&r, view, c2);
    EXPECT_NEAR(transformed(models[3], 0, 0, 0).z, 10, 1e-5f);
    // Nothing on the element changed between these two renders, so a reused cache would still show
    // 10. The x of 5 is back because the assignment above replaced the flags and dropped the
    // no-translation one.
    EXPECT_NEAR(transformed(models[4], 0, 0, 0).z, 20, 1e-5f);
    EXPECT_NEAR(transformed(models[4], 0, 0, 0).x, 5, 1e-5f);

    // Without camera transform the camera is left out.
    e->flags = pxelemf_DisableCameraTransform;
    w.layer->render(&r, view, c2);
    EXPECT_NEAR(transformed(models[5], 0, 0, 0).z, 0, 1e-5f);
}

TEST(PexaElement, StoredRecordRoundTrip)
{
    // Stored children are created through the builder registered for their type tag, so
    // registration has to come before reading.
    PexaDataBase::register_object(LoggingElement::type_tag, LoggingElement::builder);
    PexaWorld world;
    auto* l0 = new PexaLayer();
    auto* l1 = new PexaLayer();
    l0->link(&world);
    l1->link(&world);
    auto* e = new LoggingElement("root");
    world.container_link_element(e);
    // Linking into the world had put the element in the last layer, l1. Moving it to l0 makes the
    // restored layer distinguishable from the one the copy joins by default.
    e->link_layer(l0);
    e->PexaWorldPosition::y = 3;
    e->PexaWorldAngle::z = 0.5f;
    e->hide_count = 2;
    e->id = 11;
    e->flags = pxelemf_SecondPass | pxelemf_FaceCamera;
    auto* child = new LoggingElement("kid");
    child->id = 12;
    child->link(e);

    PexaMemStream s;
    e->write_class(s);
    s.setposition(0, 0);
    auto* copy = new LoggingElement();
    // The copy needs its world before it is read, as the stored layer is an index into that
    // world's layers.
    world.container_link_element(copy);
    copy->read_class(s);
    // Ending exactly at the end of the stream shows that reader and writer agree on every field,
    // including those not compared below.
    EXPECT_EQ(s.getposition(), long(s.getsize()));
    EXPECT_EQ(copy->name, "root");
    EXPECT_EQ(copy->PexaWorldPosition::y, 3.0f);
    EXPECT_EQ(copy->PexaWorldAngle::z, 0.5f);
    EXPECT_EQ(copy->hide_count, 2);
    EXPECT_EQ(copy->id, 11);
    EXPECT_EQ(copy->flags, e->flags);
    EXPECT_EQ(copy->layer, l0);
    ASSERT_EQ(copy->elements.size(), 1u);
    EXPECT_EQ(copy->elements.front()->name, "kid");
    EXPECT_EQ(copy->elements.front()->parent, copy);
    EXPECT_EQ(copy->elements.front()->world, &world);

    // A layer index past the world's layers links no layer.
    e->link_layer(l1);
    PexaMemStream s2;
    e->write_class(s2);
    // The record holds index 1, and with l1 gone the world has one layer, index 0. Reading it must
    // also drop the copy's earlier link to l0.
    delete l1;
    s2.setposition(0, 0);
    copy->read_class(s2);
    EXPECT_EQ(copy->layer, nullptr);
    // The registry is shared by the whole process, so the entry is removed again for later tests.
    // The second read above still needed it for the stored child.
    PexaDataBase::register_object(LoggingElement::type_tag, nullptr);
}

// A stored child of a type without builder is refused, never built through a missing builder.
TEST(PexaElement, ChildWithoutBuilderIsError33)
{
    PexaDataBase::register_object(LoggingElement::type_tag, LoggingElement::builder);
    PexaElement parent;
    (new LoggingElement("kid"))->link(&parent);
    PexaMemStream s;
    parent.write_class(s);
    // The builder is removed only after writing, so the record itself is well formed and the
    // missing builder is the sole reason for the refusal.
    PexaDataBase::register_object(LoggingElement::type_tag, nullptr);
    s.setposition(0, 0);
    PexaElement copy;
    try
    {
        copy.read_class(s);
        ADD_FAILURE() << "read";
    }
    catch (PexaError const& e)
    {
        EXPECT_EQ(e.id, pxerr_UnregisteredChunkType);
    }
    EXPECT_TRUE(copy.elements.empty());

    // A child count beyond the input is refused before anything is built.
    PexaMemStream bad;
    // The second number is the child count, 2147483647, with no data after it.
    bad << 0 << 0x7FFFFFFF;
    bad.setposition(0, 0);
    EXPECT_THROW(copy.read_class(bad), PexaError);
}

// Sub-elements nested deeper than any scene holds are refused when read, with an error
// rather than by running out of stack; a tree of ordinary depth reads back whole.
TEST(PexaElement, NestingTooDeepIsRefused)
{
    PexaDataBase::register_object(LoggingElement::type_tag, LoggingElement::builder);
    // The fields that follow the container part of an element without children.
    PexaMemStream leaf;
    LoggingElement().write_class(leaf);
    // The first 8 bytes are the container part: two numbers, the second being a child count of 0.
    // What remains is the element's own fields.
    std::vector<unsigned char> tail(leaf.getsize() - 8);
    leaf.setposition(8, 0);
    leaf.read(tail.data(), tail.size());

    for (int depth : {40, 200000})
    {
        SCOPED_TRACE(depth);
        PexaMemStream s;
        // Each level opens with its container part, a child count of 1 and the child's type tag.
        // The fields of an element follow its children, so the tails come after the innermost
        // level, one for each of the depth + 1 elements including the root.
        for (int i = 0; i < depth; i++)
            s << 0 << 1 << (unsigned int)LoggingElement::type_tag;
        s << 0 << 0;
        for (int i = 0; i <= depth; i++)
            s.write(tail.data(), tail.size());
        s.setposition(0, 0);
        PexaElement root;
        if (depth > 1000)
        {
            EXPECT_THROW(root.read_class(s), PexaError);
            continue;
        }
        root.read_class(s);
        EXPECT_EQ(s.getposition(), long(s.getsize()));
        int levels = 0;
        // Each level has a single child, so following the first one counts the whole chain. The
        // root itself is not counted, hence 40 and not 41.
        for (PexaElementContainer* c = &root; !c->elements.empty(); c = c->elements.front())
            levels++;
        EXPECT_EQ(levels, depth);
    }
    PexaDataBase::register_object(LoggingElement::type_tag, nullptr);
}
