// "Ky3WorldObject" and the timelines of world objects: wrappers come only from
// play world objects and die with them; the attribute hooks, placing,
// showing, linking, flags and keyframes as scripts use them.
#include "Ky3PlayerPanel.h"
#include "Ky3PurePlayLayer.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PureTimeLine.h"
#include "Ky3PyLayerClass.h"
#include "Ky3PyTimeLineClass.h"
#include "Ky3PyWorldObjectClass.h"
#include "PexaWorld.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using scripttest::ScriptTest;

// Plain fixture for tests that need no panel; PanelScene builds on it for those that do.
class Ky3PyWorldObjectClassTest : public ScriptTest {};

// A headless panel whose refresh mark a test can clear.
class TestPanel : public Ky3PlayerPanel {
public:
    // The base constructor is not given the world, so it is set in the body. This has to happen
    // before the first world object is created, since objects belong to their panel's world.
    explicit TestPanel(PexaWorld* panelWorld)
        : Ky3PlayerPanel(nullptr, ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect{}, PexaUniString("P"), 0, 0,
                         ky3_AntiAliasingNone, false)
    {
        world = panelWorld;
    }
    // Lets a test forget refreshes caused by its set-up, so that needsRefresh afterwards tells
    // about the calls under test alone.
    void clearRefresh() { refreshMark = false; }
};

// A panel with world objects that the test's scene sees by name.
class PanelScene : public Ky3PyWorldObjectClassTest {
protected:
    PanelScene() : panel(&world) {}
    // Creates a world object in the panel and puts its wrapper into the script globals under the
    // same name. The returned pointer stays good only until the object is released, which a script
    // can do as well.
    Ky3PurePlayWorldObject* make(const char* name)
    {
        Ky3PurePlayWorldObject* object = panel.createWorldObject(PexaUniString(name));
        PyObject* wrapper = object->create_handle_instance();
        PyDict_SetItemString(scene.scene->pyGlobalDictionary, name, wrapper);
        // The dictionary has taken its own reference, so the one from create_handle_instance is
        // given back. Without this a script's del could never free the wrapper.
        Py_DECREF(wrapper);
        return object;
    }
    // Declared before the panel, so that it is built first and destroyed last; the panel keeps a
    // pointer to it.
    PexaWorld world;
    TestPanel panel;
};

TEST_F(Ky3PyWorldObjectClassTest, ATimelineOfAScriptOrOfAWorldObjectWrapsItsOwnTimeline)
{
    run("import orbisel\nmade = orbisel.Ky3TimeLine()\nother = orbisel.Ky3TimeLine()\nsame = made == made\n");
    Ky3PureTimeLine* made = Ky3PyTimeLineClass::thisClass->native(scene.get("made"));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, Ky3PyTimeLineClass::thisClass->native(scene.get("other")));
    EXPECT_EQ(scene.number("same"), 1.0);

    // An object outside any panel can have a timeline too.
    Ky3PureWorldObject object;
    PyObject* held = object.getTimeLineAsPy();
    EXPECT_EQ(Ky3PyTimeLineClass::thisClass->native(held), object.getTimeLine());
    // Needed beside the comparison above, which two null pointers would also pass.
    EXPECT_NE(object.getTimeLine(), nullptr);
    EXPECT_EQ(object.getTimeLineAsPy(), held) << "one timeline per object";
}

TEST_F(PanelScene, WrappersLiveAsLongAsTheirPlayWorldObject)
{
    // Calling the class from a script gives a wrapper that stands for no world object, so its
    // native pointer is null.
    run("import orbisel\nbare = orbisel.Ky3WorldObject()\n");
    EXPECT_EQ(Ky3PyWorldObjectClass::thisClass->native(scene.get("bare")), nullptr) << "scripts make dead wrappers";

    Ky3PurePlayWorldObject* object = make("o");
    run("text = str(o)\nother = o.getSuperWorldObject()\nr = repr(o)\n");
    // native answers the base class pointer, hence the cast before comparing.
    EXPECT_EQ(Ky3PyWorldObjectClass::thisClass->native(scene.get("o")), static_cast<Ky3PureWorldObject*>(object));
    EXPECT_EQ(object->wrapperCount(), 1u);
    EXPECT_EQ(scene.text("r"), "<Ky3WorldObject: o>");
    // release called from a script ends the C++ object, so the local pointer must not be used from
    // here on. The wrapper outlives it, reads its attributes as None and loses the name from its
    // repr.
    run("o.release()\ndead = str(o)\nx = o.x\nname = o.name\nr = repr(o)\n");
    EXPECT_TRUE(panel.worldObjects.empty());
    EXPECT_EQ(Ky3PyWorldObjectClass::thisClass->native(scene.get("o")), nullptr);
    const std::string dead = scene.text("dead");
    // The text starts with an address that changes from run to run, so only its last five
    // characters are compared.
    EXPECT_EQ(dead.substr(dead.size() - 5), ") = ?");
    EXPECT_TRUE(scene.isNone("x"));
    EXPECT_TRUE(scene.isNone("name"));
    EXPECT_EQ(scene.text("r"), "<Ky3WorldObject>");
    // A second release on the dead wrapper, and then dropping the wrapper itself, must both pass
    // quietly.
    run("o.release()\ndel o\n");
}

TEST_F(PanelScene, AttributesReadAndWriteTheObjectInScriptUnits)
{
    Ky3PurePlayWorldObject* object = make("o");
    // Creating the object may have marked the panel, so the mark is cleared to test the renaming
    // alone.
    panel.clearRefresh();
    run("o.name = 'renamed'\n");
    EXPECT_FALSE(panel.needsRefresh()) << "a new name does not refresh";
    EXPECT_EQ(object->name, PexaUniString("renamed"));
    // Names are written with a capital axis letter and read with a small one, as both spellings
    // reach the same field. Scripts use degrees and the object stores radians: 90 goes in, about
    // 1.5708 is kept, and 90 comes out. Writing width or an unknown name raises nothing and has no
    // effect.
    run("o.angleX = 90\nax = o.anglex\no.localAngleY = 45\nly = o.localAngley\n"
        "o.x = 3\no.scaleZ = 2.5\no.localScalex = 4\no.localX = -1\n"
        "o.width = 7\nw = o.width\nt = o.type\nm = o.mediaName\nms = o.mediaSetName\n"
        "o.own = 1\nown = o.own\no.y = 'high'\n");
    EXPECT_TRUE(panel.needsRefresh());
    EXPECT_EQ(scene.number("ax"), 90.0);
    EXPECT_EQ(scene.number("ly"), 45.0);
    EXPECT_FLOAT_EQ(object->angles().x, 90.0f * ky3_DegreesToRadians);
    EXPECT_EQ(object->position().x, 3.0f);
    EXPECT_EQ(object->position().y, 0.0f) << "a value that does not convert changes nothing";
    EXPECT_EQ(object->scale.z, 2.5f);
    EXPECT_EQ(object->localScale[0], 4.0f);
    EXPECT_EQ(object->localPosition[0], -1.0f);
    EXPECT_EQ(scene.number("w"), 0.0) << "width is read only";
    // No representation has been attached to this object, so its type reads as 'null' and it has
    // no media names.
    EXPECT_EQ(scene.text("t"), "null");
    EXPECT_TRUE(scene.isNone("m"));
    EXPECT_TRUE(scene.isNone("ms"));
    EXPECT_TRUE(scene.isNone("own")) << "scripts keep no attributes of their own";
}

TEST_F(PanelScene, CoordinatesChangeOnlyTheComponentsGiven)
{
    Ky3PurePlayWorldObject* object = make("o");
    // With one coordinate given only x changes.
    run("o.setPosition(5)\n");
    EXPECT_EQ(object->position().x, 5.0f);
    // The fourth number of setPosition is ignored. Moving 1, 2, 3 by the pair 1, 1 gives 2, 3, 3,
    // as the missing z adds nothing. Coordinates may come as separate numbers, a tuple, a list or
    // a vector object, and setScale([2]) leaves y and z at 1.
    run("import orbisel\no.setPosition(1, 2, 3, 4)\no.translate((1, 1))\n"
        "v = orbisel.Ky3Vector()\nv.x = 90\nv.z = 180\no.rotate(v)\n"
        "o.setScale([2])\no.localTranslate(1, 2, 3)\no.setLocalRotate(0, 360)\no.setLocalScale(3, 3, 3)\n");
    EXPECT_EQ(object->position().x, 2.0f);
    EXPECT_EQ(object->position().y, 3.0f);
    EXPECT_EQ(object->position().z, 3.0f);
    EXPECT_FLOAT_EQ(object->angles().x, 90.0f * ky3_DegreesToRadians);
    EXPECT_FLOAT_EQ(object->angles().z, 180.0f * ky3_DegreesToRadians);
    EXPECT_EQ(object->scale.x, 2.0f);
    EXPECT_EQ(object->scale.y, 1.0f);
    EXPECT_EQ(object->localPosition[2], 3.0f);
    EXPECT_FLOAT_EQ(object->localAngle[1], 360.0f * ky3_DegreesToRadians);
    EXPECT_EQ(object->localScale[1], 3.0f);
    run("a = o.angley\nz = o.anglez\n");
    EXPECT_EQ(scene.number("z"), 180.0);

    // The calls above have marked the panel, so the mark is cleared before checking that calls
    // without a usable coordinate leave it alone.
    panel.clearRefresh();
    run("o.setPosition()\no.setRotate('a')\n");
    EXPECT_FALSE(panel.needsRefresh()) << "no coordinate: no change, no refresh";
    EXPECT_EQ(object->position().x, 2.0f);
    // setAngle replaces the angle where rotate adds to it: x stood at 90 and must now read 45, not
    // 135.
    run("o.setAngle(45)\n");
    EXPECT_TRUE(panel.needsRefresh());
    run("a = o.anglex\n");
    EXPECT_EQ(scene.number("a"), 45.0);
}

TEST_F(PanelScene, HideAndShowCountsAndVisibility)
{
    Ky3PurePlayWorldObject* parent = make("parent");
    Ky3PurePlayWorldObject* child = make("child");
    // Hiding from a script stops at a count of 1, so a second hide does not call for a second
    // show.
    run("parent.hide()\nparent.hide()\ncount = 0\n");
    EXPECT_EQ(parent->hide_count, 1) << "hiding a hidden object changes nothing";
    // A script cannot hide the object further, so the C++ method is called directly before the
    // show is tested.
    parent->hide(true);
    run("parent.show()\n");
    EXPECT_EQ(parent->hide_count, 0) << "one show shows it however often it was hidden";
    // Showing an object that is already visible must not take the count below 0, or a later hide
    // would fail to hide it.
    run("parent.show()\n");
    EXPECT_EQ(parent->hide_count, 0);
    // visible(1) also takes the parents into account and gives 0 under a hidden parent, while
    // visible(0) looks at the object alone and gives 1. An argument that is no number gives None.
    run("child.linkToWorldObject(parent)\nparent.hide()\nextended = child.visible(1)\nown = child.visible(0)\n"
        "bad = child.visible('x')\n");
    EXPECT_EQ(child->parent, parent);
    EXPECT_EQ(scene.number("extended"), 0.0);
    EXPECT_EQ(scene.number("own"), 1.0);
    EXPECT_TRUE(scene.isNone("bad"));
}

TEST_F(PanelScene, LinkingKeepsOneTreeInOneWorld)
{
    Ky3PurePlayWorldObject* a = make("a");
    Ky3PurePlayWorldObject* b = make("b");
    Ky3PurePlayWorldObject* c = make("c");
    PexaLayer* layer = a->layer;
    ASSERT_NE(layer, nullptr);
    // Builds the chain a, b, c and then tries to hang a below itself and below its own descendant
    // c. Both would close a loop, so both must be refused with the chain unchanged.
    run("b.linkToWorldObject(a)\nc.linkToWorldObject(b)\n"
        "a.linkToWorldObject(a)\na.linkToWorldObject(c)\n"
        "supers = [x.getSuperWorldObject() for x in (a, b, c)]\n"
        "subs = a.getSubWorldObjects()\nlayerOfSub = b.getLayer()\n"
        "rootPos = a.getListPositionInSuperObject()\n");
    EXPECT_EQ(a->parent, nullptr) << "an object never becomes its own descendant";
    EXPECT_EQ(b->parent, a);
    EXPECT_EQ(c->parent, b);
    // Only the root of a tree stands in a layer; an object linked below another gives its layer
    // up, and getLayer answers None for it.
    EXPECT_EQ(b->layer, nullptr);
    run("assert supers[0] is None and supers[1] == a and supers[2] == b\n"
        "assert subs == [b], subs\n");
    EXPECT_TRUE(scene.isNone("layerOfSub"));

    // Another world's object is refused.
    PexaWorld otherWorld;
    TestPanel otherPanel(&otherWorld);
    // The object is wrapped by hand, because make would create it in the fixture's own panel and
    // world.
    Ky3PurePlayWorldObject* foreign = otherPanel.createWorldObject(PexaUniString("f"));
    PyObject* wrapper = foreign->create_handle_instance();
    PyDict_SetItemString(scene.scene->pyGlobalDictionary, "foreign", wrapper);
    Py_DECREF(wrapper);
    run("foreign.linkToWorldObject(a)\n");
    EXPECT_EQ(foreign->parent, nullptr);
    EXPECT_EQ(foreign->world, &otherWorld);

    // Back to the root: the layer of the super object; a super object that
    // is itself a sub-object has none.
    run("b.linkToRoot()\na.linkToRoot()\n");
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(b->layer, layer);
    EXPECT_EQ(c->parent, b);
    // c can now take over a layer, because b became a root in the step before and has one again.
    run("c.linkToRoot()\n");
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_EQ(c->layer, layer);
    // The layer holds a, b and c in the order they arrived, so c is at position 2. For a root
    // object, setListPositionInSuperObject moves it within its layer, here to the front.
    run("p = c.getListPositionInLayer()\nc.setListPositionInSuperObject(0)\nq = c.getListPositionInLayer()\n");
    EXPECT_EQ(scene.number("p"), 2.0);
    EXPECT_EQ(scene.number("q"), 0.0);
    EXPECT_EQ(panel.findLayer(layer), panel.layers.front());
    run("l = a.getLayer()\nname = l.name\n");
    EXPECT_EQ(scene.text("name"), "default");
    EXPECT_EQ(Ky3PyLayerClass::thisClass->native(scene.get("l")), panel.layers.front());
    // Drops the script's reference while the other panel and its world, both local to this test,
    // still exist.
    run("del foreign\n");
}

TEST_F(PanelScene, ElementFlagsByKeyword)
{
    Ky3PurePlayWorldObject* object = make("o");
    // Unknown keys, keys that are not text and values that are not numbers are passed over one by
    // one, and the valid entries beside them still apply. An argument that is no dictionary
    // changes nothing. Flags that are not named keep their state, so clearing SECOND_PASS leaves
    // FACE_CAMERA set.
    run("fresh = o.getAttributes()\n"
        "o.setAttributes({'FACE_CAMERA': 1, 'SECOND_PASS': True, 'UNKNOWN': 1, 3: 1, 'DISABLE_PICKING': 'x'})\n"
        "after = o.getAttributes()\n"
        "o.setAttributes({'SECOND_PASS': 0})\n"
        "o.setAttributes(['FACE_CAMERA'])\n");
    run("assert fresh == {'DISABLE_ZBUFFER': 0, 'SECOND_PASS': 0, 'DISABLE_PICKING': 0, 'PICKING_CHECK_ALPHA': 0,"
        " 'DISABLE_CAMERA_TRANSFORM': 0, 'FACE_CAMERA': 0}, fresh\n"
        "assert after['FACE_CAMERA'] == 1 and after['SECOND_PASS'] == 1 and after['DISABLE_PICKING'] == 0, after\n");
    // Compares the whole field, so it also shows that no other flag is left on: 512 is the bit of
    // FACE_CAMERA alone.
    EXPECT_EQ(object->localFlags, 512u);
}

TEST_F(PanelScene, KeyframesAndTheObjectsTimeLine)
{
    Ky3PurePlayWorldObject* object = make("o");
    // The first recording lacks its second argument and the last has a time that does not convert,
    // so only x = 4 at 2 s is stored. Reading at 2.5 s still gives 4, and applying the keyframes
    // at 2 s moves the object back from 9 to 4.
    run("t1 = o.getTimeLine()\nt2 = o.getTimeLine()\nsame = t1 is t2\n"
        "o.recordKeyFramesAtTime(1.0)\nn0 = t1.getNumberOfKeyFrames('x')\n"
        "o.setPosition(4)\no.recordKeyFramesAtTime(2, 0)\n"
        "o.setPosition(9)\no.recordKeyFramesAtTime('late', 0)\n"
        "n = t1.getNumberOfKeyFrames('x')\nv = t1.getValueAtTime('x', 2.5)\n"
        "o.applyKeyFramesAtTime(2.0)\n");
    // Compares identity and not mere equality: both calls must hand out the same wrapper object.
    EXPECT_EQ(scene.get("same"), Py_True);
    EXPECT_EQ(scene.number("n0"), 0.0) << "two arguments record nothing";
    EXPECT_EQ(scene.number("n"), 1.0);
    EXPECT_EQ(scene.number("v"), 4.0);
    EXPECT_EQ(object->position().x, 4.0f);
}

TEST_F(PanelScene, TextFormShowsTheFields)
{
    Ky3PurePlayWorldObject* object = make("o");
    // The fields are set from C++, so the angle is stored in radians and must appear in the text
    // as 90 degrees.
    object->position().x = 1.5f;
    object->angles().y = 90.0f * ky3_DegreesToRadians;
    run("s = str(o)\naddress = '%x' % id(o)\n");
    // The whole text is compared, so adding, renaming or reordering a field in it means changing
    // this test as well.
    EXPECT_EQ(scene.text("s"), "Ky3WorldObject instance (0x" + scene.text("address") +
                                   "):\n\ttype = null\n\tname = o\n\tx = 1.5\n\ty = 0\n\tz = 0\n"
                                   "\tanglex = 0\n\tangley = 90\n\tanglez = 0\n"
                                   "\tscalex = 1\n\tscaley = 1\n\tscalez = 1\n"
                                   "\tlocalx = 0\n\tlocaly = 0\n\tlocalz = 0\n"
                                   "\tlocalAnglex = 0\n\tlocalAngley = 0\n\tlocalAnglez = 0\n"
                                   "\tlocalScalex = 1\n\tlocalScaley = 1\n\tlocalScalez = 1\n"
                                   "\twidth = 0\n\theight = 0\n\tdepth = 0\n");
    // With a representation attached, the surface lines appear right after depth. Only their
    // beginnings and order are checked, not the numbers in the brackets.
    object->attachRepresentation(new Ky3PureWorldObjectRepresentation(ky3_RepresentationMedia + 1));
    run("s = str(o)\n");
    const std::string text = scene.text("s");
    EXPECT_NE(text.find("\tdepth = 0\n\tsurface blend func = ("), std::string::npos) << text;
    EXPECT_NE(text.find(")\n\tsurface color modulate = ("), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
}

} // namespace
