// Play world objects: the panel's createWorldObject and releaseWorldObject,
// the panel refreshes around their life, their script wrappers, and the
// play document's media update over every world object of its panels.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <memory>

#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerPanel.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePlayLayer.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureWORAbstractMedia.h"
#include "Ky3PyWorldObjectClass.h"
#include "PexaLayer.h"
#include "PexaWorld.h"
#include "PlayRuntimeTestSupport.h"
#include "WorldObjectTestSupport.h"

using namespace wotest;

namespace {

// A headless panel with a world; it counts its refreshes and notes whether
// a watched script wrapper was still alive at the last one.
class WatchingPanel : public Ky3PlayerPanel {
public:
    // The world is assigned in the body because it is a member of the base class and cannot stand
    // in this initializer list. The panel only points at it, so the world must outlive the panel.
    explicit WatchingPanel(PexaWorld* w)
        : Ky3PlayerPanel(nullptr, ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect{}, PexaUniString("P"), 0, 0,
                         ky3_AntiAliasingNone, false)
    {
        world = w;
    }
    // The wrapper is examined before the base class runs, so the note shows its state at the
    // moment of the call. The base refresh still follows, which keeps the panel's normal behaviour
    // in place.
    void refresh() override
    {
        ++refreshes;
        if (watched != nullptr)
            wrapperAliveAtRefresh = Ky3PyWorldObjectClass::thisClass->native(watched) != nullptr;
        Ky3PlayerPanel::refresh();
    }
    int refreshes = 0;
    // A borrowed pointer that holds no reference. Set it back to null before the wrapper is
    // released, or the next refresh would look into a freed object.
    PyObject* watched = nullptr;
    bool wrapperAliveAtRefresh = false;
};

// The order of the members matters. The Python lock is taken first and given up last, and the
// panel is destroyed before the world it points at. SetUp runs after the members are built, so the
// script classes are prepared with the lock held.
class PlayWorldObjectTest : public ::testing::Test {
protected:
    void SetUp() override { ensureScriptClasses(); }
    Ky3PurePythonLock python;
    PexaWorld world;
    std::unique_ptr<WatchingPanel> panel = std::make_unique<WatchingPanel>(&world);
};

}  // namespace

TEST_F(PlayWorldObjectTest, ThePanelMakesItsDefaultLayerAndLinksTheObjectTopLevel)
{
    // The world has no layer yet, so this call has to make one before the object can be drawn. The
    // second object further down finds that layer and reuses it.
    Ky3PurePlayWorldObject* object = panel->createWorldObject(PexaUniString("one"));
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(panel->layers.size(), 1u);
    EXPECT_EQ(panel->layers[0]->layer->name, "default");
    EXPECT_EQ(object->world, &world);
    EXPECT_EQ(object->parent, nullptr);
    EXPECT_EQ(object->layer, world.layers.back());
    EXPECT_EQ(Ky3PlayerTools::convertUniString(object->name), "one");
    EXPECT_EQ(object->panel, panel.get());
    EXPECT_TRUE(panel->needsRefresh()) << "made: the panel redraws";

    Ky3PurePlayWorldObject* second = panel->createWorldObject(PexaUniString("two"));
    EXPECT_EQ(panel->layers.size(), 1u) << "a world with a layer gets no other";
    EXPECT_EQ(second->layer, world.layers.back());
    EXPECT_EQ(panel->worldObjects.size(), 2u);

    // Releasing null must do nothing. The render that follows comes before the real release, so
    // that the refresh mark checked afterwards is not simply the one left by creating the objects.
    panel->releaseWorldObject(nullptr);
    panel->render(false);
    panel->releaseWorldObject(second);
    EXPECT_TRUE(panel->needsRefresh());
    EXPECT_EQ(panel->worldObjects.size(), 1u);
    // The released object has to leave the world's element list too, not just the panel's own
    // list.
    EXPECT_EQ(world.elements.size(), 1u);
}

// A refused creation returns null and leaves nothing behind, not even the default layer.
TEST_F(PlayWorldObjectTest, WithoutAWorldThePanelMakesNoWorldObject)
{
    panel->world = nullptr;
    EXPECT_EQ(panel->createWorldObject(PexaUniString("x")), nullptr);
    EXPECT_TRUE(panel->layers.empty());
}

TEST_F(PlayWorldObjectTest, DeathRefreshesThePanelFirstThenEmptiesTheWrappers)
{
    Ky3PurePlayWorldObject* object = panel->createWorldObject(PexaUniString("w"));
    // The call returns a new reference that the test owns and gives back with Py_DECREF. Py_None
    // would mean that no wrapper was made.
    PyObject* wrapper = object->create_handle_instance();
    ASSERT_NE(wrapper, Py_None);
    EXPECT_EQ(Ky3PyWorldObjectClass::thisClass->native(wrapper), static_cast<Ky3PureWorldObject*>(object));
    EXPECT_EQ(object->wrapperCount(), 1u);
    // Watching starts before the release because the refresh to be observed happens inside
    // releaseWorldObject.
    panel->watched = wrapper;
    panel->releaseWorldObject(object);
    EXPECT_TRUE(panel->wrapperAliveAtRefresh) << "the panel is refreshed before the wrappers empty";
    EXPECT_EQ(Ky3PyWorldObjectClass::thisClass->native(wrapper), nullptr) << "scripts see a dead object";
    // Creating the next object refreshes the panel again, so the watch must end before the
    // wrapper's reference is dropped.
    panel->watched = nullptr;
    Py_DECREF(wrapper);

    // A wrapper that a script drops leaves its object's set.
    Ky3PurePlayWorldObject* kept = panel->createWorldObject(PexaUniString("k"));
    PyObject* dropped = kept->create_handle_instance();
    // This was the only reference, so Python destroys the wrapper at once and the count is back at
    // 0 on the next line.
    Py_DECREF(dropped);
    EXPECT_EQ(kept->wrapperCount(), 0u);
}

TEST_F(PlayWorldObjectTest, AClosingPanelDeletesItsWorldObjects)
{
    Ky3PurePlayWorldObject* outer = panel->createWorldObject(PexaUniString("outer"));
    Ky3PurePlayWorldObject* inner = panel->createWorldObject(PexaUniString("inner"));
    inner->link(outer);  // nested: the outer object owns it now
    PyObject* wrapper = inner->create_handle_instance();
    // Both objects were created through the panel, but inner now hangs below outer. Closing the
    // panel has to delete each of them once. The world and the wrapper are still alive afterwards,
    // so both can be examined.
    panel.reset();
    EXPECT_TRUE(world.elements.empty());
    EXPECT_EQ(Ky3PyWorldObjectClass::thisClass->native(wrapper), nullptr);
    Py_DECREF(wrapper);
}

TEST_F(PlayWorldObjectTest, ObjectsMirroringEachOtherRefreshOnce)
{
    Ky3PurePlayWorldObject* a = panel->createWorldObject(PexaUniString("a"));
    Ky3PurePlayWorldObject* b = panel->createWorldObject(PexaUniString("b"));
    // The two objects now form a ring. A refresh of a passes to b and must stop there instead of
    // returning to a, otherwise it would never end.
    a->setMirroringMode(b);
    b->setMirroringMode(a);
    // Creating the objects has already refreshed the panel, so the counter starts again here.
    panel->refreshes = 0;
    a->panelRefresh();
    EXPECT_EQ(panel->refreshes, 2) << "each object refreshed its panel once";
    EXPECT_EQ(a->dynamicRepresentation(), nullptr);
}

namespace {

// A media manager whose representations show one media; made after the
// director's, it is the current one while it lives.
class ImageMediaManager : public Ky3PlayerMediaManagerBase {
public:
    explicit ImageMediaManager(FakeMedia& shown) : media(shown) {}
    // The set name arrives before the media name, while the representation takes the media name
    // first. The requested media is ignored and the fixed fake is shown, so its use count covers
    // every representation made here.
    Ky3PureWORAbstractMedia* createWorldRepresentation(Ky3PureAbstractMedia*, const PexaUniString& set,
                                                       const PexaUniString& name) override
    {
        ++made;
        return new Ky3PureWORAbstractMedia(&media, name, set);
    }
    FakeMedia& media;
    int made = 0;
};

class MediaUpdateTest : public playtest::PlayRuntimeFixture {
protected:
    // Outlive the director's panels and their world objects.
    PexaWorld worlds[2];
    FakeMedia image{ky3_MediaImage};
};

}  // namespace

TEST_F(MediaUpdateTest, EveryWorldObjectShowingTheMediaIsFoundDepthFirst)
{
    Ky3PureDocument stored;
    Ky3PurePlayDocument* doc = launch(stored, "doc");
    ASSERT_NE(doc, nullptr);
    Ky3PurePythonLock python;
    ensureScriptClasses();
    ImageMediaManager manager(image);
    Ky3PlayerPanel* panels[2];
    for (int i = 0; i < 2; ++i) {
        panels[i] = doc->createPanel(PexaUniString("P"), ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect(), 0, 0,
                                     ky3_AntiAliasingNone, false);
        panels[i]->world = &worlds[i];
    }
    Ky3PureMediaSet set;
    set.name = PexaUniString("set");
    Ky3PureAbstractMedia media;
    media.name = PexaUniString("clip");
    // Representations are attached directly and not through the manager, so manager.made counts
    // only those that the update itself creates.
    auto show = [&](Ky3PurePlayWorldObject* o, const char* setName, const char* mediaName) {
        o->attachRepresentation(new Ky3PureWORAbstractMedia(&manager.media, PexaUniString(mediaName),
                                                            PexaUniString(setName)));
        return o;
    };
    // Objects 1, 2, 5 and 6 carry both the set and the media name searched for. Object 3 differs
    // in the media and object 4 in the set, so a search that compared just one of the names would
    // find too many.
    Ky3PurePlayWorldObject* first = show(panels[0]->createWorldObject(PexaUniString("1")), "set", "clip");
    Ky3PurePlayWorldObject* nested = show(panels[0]->createWorldObject(PexaUniString("2")), "set", "clip");
    nested->link(first);
    show(panels[0]->createWorldObject(PexaUniString("3")), "set", "other");
    show(panels[0]->createWorldObject(PexaUniString("4")), "other", "clip");
    Ky3PurePlayWorldObject* onSecond = show(panels[1]->createWorldObject(PexaUniString("5")), "set", "clip");
    // The new layer becomes the last one in the second world, so object 6 lands in it while object
    // 5 stays in the default layer. The search therefore has to visit more than one layer of a
    // panel.
    panels[1]->createLayer(PexaUniString("top"), ky3_LayerInit2D);
    Ky3PurePlayWorldObject* inTop = show(panels[1]->createWorldObject(PexaUniString("6")), "set", "clip");

    // The list starts with an entry that is also a match. The result must hold it once, so the
    // update has to empty the list before it collects.
    std::vector<Ky3PureWorldObject*> found{first};
    doc->updateMediaInStructure(&set, &media, ky3_UpdateMediaReplace, found);
    EXPECT_EQ(found, (std::vector<Ky3PureWorldObject*>{first, nested, onSecond, inTop}));
    EXPECT_EQ(manager.made, 4);
    EXPECT_NE(first->representation, nullptr) << "replaced by the media manager's";
    // The cast is valid because the manager above creates exactly this type.
    EXPECT_EQ(static_cast<Ky3PureWORAbstractMedia*>(first->representation)->mediaName, PexaUniString("clip"));
    EXPECT_TRUE(panels[1]->needsRefresh());

    doc->updateMediaInStructure(&set, &media, ky3_UpdateMediaDetach, found);
    EXPECT_EQ(found.size(), 4u);
    EXPECT_EQ(first->representation, nullptr);
    EXPECT_EQ(inTop->representation, nullptr);
    // The list still holds four objects from the previous call. With nothing left to find it must
    // come back empty.
    doc->updateMediaInStructure(&set, &media, ky3_UpdateMediaDetach, found);
    EXPECT_TRUE(found.empty()) << "nothing shows the media any more";
    // Six representations were attached by hand. The replacement dropped four and added four, and
    // detaching dropped four again: 6 - 4 + 4 - 4 = 2.
    EXPECT_EQ(manager.media.useCount, 2) << "only the two other representations still hold the media";
}
