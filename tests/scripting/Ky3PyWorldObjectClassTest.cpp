// The least forms of "Ky3WorldObject" and "Ky3TimeLine": a timeline made by a
// script call or by a world object wraps a timeline of its own; world-object
// wrappers come only from play world objects and die with them.
#include "Ky3PlayerPanel.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PureTimeLine.h"
#include "Ky3PyTimeLineClass.h"
#include "Ky3PyWorldObjectClass.h"
#include "PexaWorld.h"
#include "ScriptTestSupport.h"

#include <gtest/gtest.h>

namespace {

using scripttest::ScriptTest;

class Ky3PyWorldObjectClassTest : public ScriptTest {};

TEST_F(Ky3PyWorldObjectClassTest, ATimelineOfAScriptOrOfAWorldObjectWrapsItsOwnTimeline)
{
    run("import orbisel\nmade = orbisel.Ky3TimeLine()\nother = orbisel.Ky3TimeLine()\nsame = made == made\n");
    Ky3PureTimeLine* made = Ky3PyTimeLineClass::thisClass->native(scene.get("made"));
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made, Ky3PyTimeLineClass::thisClass->native(scene.get("other")));
    EXPECT_EQ(scene.number("same"), 1.0);

    Ky3PureWorldObject object;
    PyObject* held = object.getTimeLineAsPy();
    EXPECT_EQ(Ky3PyTimeLineClass::thisClass->native(held), object.getTimeLine());
    EXPECT_NE(object.getTimeLine(), nullptr);
    EXPECT_EQ(object.getTimeLineAsPy(), held) << "one timeline per object";
}

TEST_F(Ky3PyWorldObjectClassTest, WrappersLiveAsLongAsTheirPlayWorldObject)
{
    run("import orbisel\nbare = orbisel.Ky3WorldObject()\n");
    EXPECT_EQ(Ky3PyWorldObjectClass::thisClass->native(scene.get("bare")), nullptr) << "scripts make dead wrappers";

    PexaWorld world;
    Ky3PlayerPanel panel(nullptr, ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect{}, PexaUniString("P"), 0, 0,
                         ky3_AntiAliasingNone, false);
    panel.world = &world;
    Ky3PurePlayWorldObject* object = panel.createWorldObject(PexaUniString("o"));
    PyObject* wrapper = object->create_handle_instance();
    PyDict_SetItemString(scene.scene->pyGlobalDictionary, "wrapped", wrapper);
    Py_DECREF(wrapper);
    run("text = str(wrapped)\n");
    EXPECT_EQ(Ky3PyWorldObjectClass::thisClass->native(scene.get("wrapped")), static_cast<Ky3PureWorldObject*>(object));
    EXPECT_EQ(object->wrapperCount(), 1u);
    panel.releaseWorldObject(object);
    EXPECT_EQ(Ky3PyWorldObjectClass::thisClass->native(scene.get("wrapped")), nullptr);
    run("del wrapped\n");
}

} // namespace
