// "Ky3Layer" on the play layers of a headless panel: wrappers that die with
// their layer, the name hook, flags by keyword, every setting with the
// refresh it asks for, colours and ranges through the coordinate reader,
// rectangles truncated toward zero, the world objects and the drawing order.
#include "Ky3PlayerPanel.h"
#include "Ky3PurePlayLayer.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PyLayerClass.h"
#include "PanelScriptTestSupport.h"
#include "PexaLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using paneltest::PanelScriptTest;
using paneltest::RecordingPanel;

// Scripts see the panel as p, the 3D layer as l and the 2D layer as m. The member layer is the
// native side of l, which lets a test compare what a script reports with what is stored.
class Ky3PyLayerClassTest : public PanelScriptTest {
protected:
    Ky3PyLayerClassTest() : panel(make("p"))
    {
        run(paneltest::rectMaker);
        run("l = p.createLayer('back', '3D')\nm = p.createLayer('front', '2D')\n");
        // Layers are kept in drawing order and l was created first, so it sits at index 0 with m
        // in front of it.
        layer = panel->layers.at(0)->layer;
    }
    RecordingPanel* panel;
    PexaLayer* layer = nullptr;
};

TEST_F(Ky3PyLayerClassTest, WrappersReadDeadOnceTheLayerIsReleased)
{
    // A Ky3Layer made directly by a script has no native layer behind it. Comparing a layer with
    // something that is no layer, as in l == 0, answers 0 and does not raise.
    run("import orbisel\nbare = orbisel.Ky3Layer()\nsame = (l == p.getLayers()[0], l == m, l != m, l == 0)\n"
        "text = str(l)\nr = repr(l)\nname = l.name\nother = l.colour\n");
    EXPECT_EQ(Ky3PyLayerClass::thisClass->native(scene.get("bare")), nullptr);
    run("assert same == (1, 0, 1, 0), same\nassert other is None\n");
    const std::string text = scene.text("text");
    // The address in the middle varies, so only the first 21 and the last 16 characters are
    // compared.
    EXPECT_EQ(text.substr(0, 21), "Ky3Layer instance (0x");
    EXPECT_EQ(text.substr(text.size() - 16), "):\n\tname = back\n");
    EXPECT_EQ(scene.text("r"), "<Ky3Layer: back>");
    EXPECT_EQ(scene.text("name"), "back");

    // The name: str or bytes, no refresh; anything else is ignored.
    panel->clearRefresh();
    // The refresh flag was cleared just before and is read after all four assignments, so it
    // covers the accepted and the ignored names alike.
    run("l.name = 'renamed'\n");
    EXPECT_EQ(layer->name, "renamed");
    run("l.name = b'bytes'\n");
    EXPECT_EQ(layer->name, "bytes");
    run("l.name = 42\nl.name = None\n");
    EXPECT_EQ(layer->name, "bytes");
    EXPECT_FALSE(panel->needsRefresh()) << "a new name does not refresh";

    // After release each getter answers None, and a second release or a setter does nothing. The
    // member layer still holds the old address here, so it must not be read from this point on.
    run("l.release()\ndead = str(l)\nr = repr(l)\n"
        "answers = [l.getAttributes(), l.getClearColor(), l.getFieldOfView(), l.name, l.getWorldObjects(),"
        " l.getListPosition(), l.isFogEnabled()]\nl.release()\nl.setFarClip(3)\n");
    EXPECT_EQ(panel->layers.size(), 1u);
    const std::string dead = scene.text("dead");
    EXPECT_EQ(dead.substr(dead.size() - 5), ") = ?");
    EXPECT_EQ(scene.text("r"), "<Ky3Layer>");
    run("assert answers == [None] * 7, answers\n");

    // A closing panel takes its layers' wrappers with it.
    run("p.release()\ngone = m.getZBufferFunc()\n");
    EXPECT_TRUE(scene.isNone("gone"));
}

TEST_F(Ky3PyLayerClassTest, FlagsByKeywordNeverListTheViewportAndSubClippingBits)
{
    run("fresh = l.getAttributes()\n");
    run("assert sorted(fresh) == sorted(['CLEAR_ZBUFFER', 'CLEAR_COLOR', 'VISIBLE', 'ENABLE_ZBUFFER_WRITE',"
        " 'ENABLE_ZBUFFER_TEST', 'SORT_OBJECTS_BACK2FRONT', 'SORT_OBJECTS_FRONT2BACK', 'DISABLE_PICKING',"
        " 'DISABLE_CAMERA_TRANSFORM', 'SORT_BY_UNTRANSFORMED_Z']), fresh\n");
    // Set natively so that the script starts from one known bit and the expected word below can be
    // written out in full.
    layer->attributes = pxlayerf_Visible;
    // Only entries with a known keyword and a numeric value count: UNKNOWN, the key 7 and the
    // value 'x' are skipped. The list is ignored as a whole, otherwise VISIBLE would be on again.
    run("l.setAttributes({'CLEAR_COLOR': 1, 'VISIBLE': 0, 'DISABLE_PICKING': True, 'UNKNOWN': 1, 7: 1,"
        " 'SORT_BY_UNTRANSFORMED_Z': 'x'})\n"
        "l.setAttributes(['VISIBLE'])\nl.enableViewportRect()\nl.disableSubClipping()\n"
        "after = l.getAttributes()\nviewport = l.isViewportRectEnabled()\n");
    // Turning sub-clipping off sets a bit, because the flag is stored as its negative. The
    // viewport and sub-clipping bits show here in the native word while the script's dictionary
    // still has 10 keys.
    EXPECT_EQ(layer->attributes, uint32_t{pxlayerf_ClearColor | pxlayerf_DisablePicking | pxlayerf_OwnViewportRect |
                                          pxlayerf_NoSubClipping});
    run("assert len(after) == 10 and after['CLEAR_COLOR'] == 1 and after['VISIBLE'] == 0, after\n"
        "assert viewport == 1\n");
    run("l.disableViewportRect()\nl.enableSubClipping()\nviewport = l.isViewportRectEnabled()\n");
    EXPECT_EQ(layer->attributes, uint32_t{pxlayerf_ClearColor | pxlayerf_DisablePicking});
    EXPECT_EQ(scene.number("viewport"), 0.0);

    layer->second_pass_attributes = 0;
    // Keys may be bytes as well as str, and any non-zero number such as 2 switches a flag on. The
    // second pass has its own word, so the first one must come out unchanged.
    run("l.setAttributesSecondPass({'SORT_OBJECTS_FRONT2BACK': 1, b'VISIBLE': 2})\n"
        "second = l.getAttributesSecondPass()\n");
    EXPECT_EQ(layer->second_pass_attributes, uint32_t{pxlayerf_SortFrontToBack | pxlayerf_Visible});
    EXPECT_EQ(layer->attributes, uint32_t{pxlayerf_ClearColor | pxlayerf_DisablePicking});
    run("assert second['SORT_OBJECTS_FRONT2BACK'] == 1 and second['CLEAR_COLOR'] == 0, second\n");
}

// Every setter, its effect read back, and whether it refreshes the panel.
TEST_F(Ky3PyLayerClassTest, SettersReadBackAndRefreshWhereTheyShould)
{
    // The cases run in order on one layer, and many build on the one before. An unknown keyword is
    // not ignored but selects a fixed value: 'ortho' after 'ORTHO' turns the layer back to
    // PERSPECTIVE, and that counts as a change that refreshes.
    const struct {
        const char* script;
        // A Python expression that is placed behind an assert, so it must be a single expression;
        // the rectangle checks use a lambda to call the getter once.
        const char* check;
        // False for input that is refused, such as one or three numbers for the fog range or a
        // rectangle with a NaN or 1e12 in it, and also for disabling fog or the clipping
        // rectangle.
        bool refreshes;
    } cases[] = {
        {"l.setFieldOfView(90)", "abs(l.getFieldOfView() - 1.5707965) < 1e-5", true},
        {"l.setFieldOfView('x')", "abs(l.getFieldOfView() - 1.5707965) < 1e-5", false},
        {"l.setProjectionType('ORTHO')", "l.getProjectionType() == 'ORTHO'", true},
        {"l.setProjectionType('ortho')", "l.getProjectionType() == 'PERSPECTIVE'", true},
        {"l.setFarClip(500)", "l.getFarClip() == 500.0", true},
        {"l.setNearClip(0.5)", "l.getNearClip() == 0.5", true},
        {"l.setZBufferFunc('ALWAYS')", "l.getZBufferFunc() == 'ALWAYS'", true},
        {"l.setZBufferFunc('SOMETIMES')", "l.getZBufferFunc() == 'NEVER'", true},
        {"l.setOverrideFillMode('LINE')", "l.getOverrideFillMode() == 'LINE'", true},
        {"l.setOverrideFillMode('WIRE')", "l.getOverrideFillMode() == 'SOLID'", true},
        {"l.setOverrideFillMode('DEFAULT')", "l.getOverrideFillMode() == 'DEFAULT'", true},
        {"l.enableClippingRect()", "l.isClippingRectEnabled() == 1", true},
        {"l.disableClippingRect()", "l.isClippingRectEnabled() == 0", false},
        {"l.enableFog()", "l.isFogEnabled() == 1", true},
        {"l.disableFog()", "l.isFogEnabled() == 0", false},
        {"l.setFogDensity(2)", "l.getFogDensity() == 2.0", true},
        {"l.setFogRange(5)", "l.getFogRange() == [100.0, 1000.0]", false},
        {"l.setFogRange(5, 50, 60)", "l.getFogRange() == [100.0, 1000.0]", false},
        {"l.setFogRange(5, 50)", "l.getFogRange() == [5.0, 50.0]", true},
        {"l.setFogRange([7, 70])", "l.getFogRange() == [7.0, 70.0]", true},
        {"l.setClearColor(0.5)", "l.getClearColor() == [0.5, 0.0, 0.0, 1.0]", true},
        {"l.setClearColor((0.25, 0.5, 0.75))", "l.getClearColor() == [0.25, 0.5, 0.75, 1.0]", true},
        {"l.setClearColor()", "l.getClearColor() == [0.25, 0.5, 0.75, 1.0]", false},
        {"l.setLightGlobalAmbient(1, 1)", "[round(v, 5) for v in l.getLightGlobalAmbient()] == [1.0, 1.0, 0.2, 1.0]", true},
        {"l.setFogColor(0, 0, 0, 0)", "l.getFogColor() == [0.0, 0.0, 0.0, 0.0]", true},
        {"l.setClippingRect(R(10.7, 20.2, 100.9, 50.5))",
         "(lambda r: (r.left, r.top, r.right, r.bottom))(l.getClippingRect()) == (10, 20, 100, 50)", true},
        {"l.setClippingRect(R(-10.7, float('nan'), 1, 2))",
         "(lambda r: (r.left, r.top, r.right, r.bottom))(l.getClippingRect()) == (10, 20, 100, 50)", false},
        {"l.setClippingRect(R(0, 0, 1e12, 2))",
         "(lambda r: (r.left, r.top, r.right, r.bottom))(l.getClippingRect()) == (10, 20, 100, 50)", false},
        {"l.setClippingRect((1, 2, 3, 4))",
         "(lambda r: (r.left, r.top, r.right, r.bottom))(l.getClippingRect()) == (10, 20, 100, 50)", false},
        {"l.setViewportRect(R(-1.9, 2.9, 64, 48))",
         "(lambda r: (r.left, r.top, r.right, r.bottom))(l.getViewportRect()) == (-1, 2, 64, 48)", true},
        {"l.setListPosition(1)", "l.getListPosition() == 1 and m.getListPosition() == 0", true},
    };
    for (const auto& each : cases) {
        // Cleared for each case so that the flag tells about this script alone. The getter in the
        // check runs before the flag is read, so a getter that refreshed would be caught too.
        panel->clearRefresh();
        run(std::string(each.script) + "\nassert " + each.check + "\n");
        EXPECT_EQ(panel->needsRefresh(), each.refreshes) << each.script;
    }
    // The last case moved l to position 1, so index 0 of the panel's list is now m; the pointer
    // saved by the fixture still leads to l. Cutting turns 10.7 into 10 and -1.9 into -1, where
    // rounding down would lead to -2.
    EXPECT_EQ(layer->clipping_rect.left, 10);
    EXPECT_EQ(layer->viewport_rect.left, -1) << "truncated toward zero";
}

TEST_F(Ky3PyLayerClassTest, WorldObjectsAreTheRootObjectsOfTheLayer)
{
    // createWorldObject names no layer, and the new objects turn up in m, not in l. Once b is
    // linked to a it is no longer a root, so m lists a alone.
    run("a = p.createWorldObject('a')\nb = p.createWorldObject('b')\nb.linkToWorldObject(a)\n"
        "inFront = [o.name for o in m.getWorldObjects()]\ninBack = l.getWorldObjects()\n");
    run("assert inFront == ['a'], inFront\nassert inBack == []\n");
}

}  // namespace
