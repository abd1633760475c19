// "Ky3Panel" on headless panels of a play document: wrappers that die with
// their panel, the attribute hooks, frames and levels, content, clearing,
// sub-clipping, mirror lists, render functions and picks as scripts use
// them, and panels that mirror themselves or each other drawn once a step.
#include "Ky3PlayerPanel.h"
#include "Ky3PurePlayLayer.h"
#include "Ky3PyPanelClass.h"
#include "PanelScriptTestSupport.h"
#include "PexaLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using paneltest::PanelScriptTest;
using paneltest::RecordingPanel;

// Adds nothing to its base; it gives the tests below their suite name.
class Ky3PyPanelClassTest : public PanelScriptTest {};

TEST_F(Ky3PyPanelClassTest, WrappersComeFromPanelsAndReadDeadOnceReleased)
{
    run("import orbisel\nbare = orbisel.Ky3Panel()\nbareText = str(bare)\n");
    // A panel object made by a script has no native panel; live ones come from make or
    // create_handle_instance.
    EXPECT_EQ(Ky3PyPanelClass::thisClass->native(scene.get("bare")), nullptr) << "scripts make dead wrappers";
    RecordingPanel* panel = make("p");
    make("q");
    EXPECT_EQ(Ky3PyPanelClass::thisClass->native(scene.get("p")), panel);
    // A second wrapper of the same panel: a different Python object that must compare equal to p
    // and must go dead together with it.
    bind("again", panel->create_handle_instance());
    // Writing frame or an unknown attribute is accepted without effect, and reading an unknown one
    // gives None.
    run("text = str(p)\nr = repr(p)\nsame = (p == again, p != again, p == q, p != q, p == 3)\n"
        "name = p.name\nframe = p.frame\np.frame = 4\nmissing = p.colour\np.colour = 1\n");
    const std::string text = scene.text("text");
    EXPECT_EQ(text.substr(0, 21), "Ky3Panel instance (0x");
    // The last 13 characters are everything after the address, which is not predictable.
    EXPECT_EQ(text.substr(text.size() - 13), "):\n\tname = p\n");
    EXPECT_EQ(scene.text("r"), "<Ky3Panel: p>");
    run("assert same == (1, 0, 0, 1, 0), same\nassert name == 'p'\nassert missing is None\n"
        "assert type(frame).__name__ == 'Ky3Rect' and frame.width == 0\n");
    EXPECT_EQ(panel->wrapperCount(), 2u);

    // The doubled backslash leaves the escape for Python to decode, while the expected text below
    // has it decoded by the C++ compiler.
    run("p.name = 'renamed \\u00e9'\nrenamed = p.name\n");
    EXPECT_EQ(scene.text("renamed"), "renamed \u00e9");

    // Release: the document deletes the panel; every wrapper reads dead.
    run("p.release()\ndead = str(p)\nr = repr(p)\n"
        "answers = [p.getLayers(), p.getFrame(), p.render(), p.getLevel(), p.visible(), p.name, p.frame,"
        " p.createLayer('x', '2D'), p.createWorldObject('o'), p.getMousePosition(), p.isSyphonEnabled(),"
        " p.getPreCompositingMirrorPanels(), p.pick(0, 0, 1, 1, 'GEOMETRY', 0), again.getVBLSync()]\n"
        "p.release()\n");
    // Only q is left in the document. The panel pointer must not be used from here on.
    ASSERT_EQ(document->panels.size(), 1u);
    const std::string dead = scene.text("dead");
    EXPECT_EQ(dead.substr(dead.size() - 5), ") = ?");
    EXPECT_EQ(scene.text("r"), "<Ky3Panel>");
    // Thirteen answers come through p and the last through again, so both wrappers are seen to be
    // dead. The second release in the script above is made on a dead wrapper.
    run("assert answers == [None] * 14, answers\nassert bareText.endswith(') = ?')\n");

    // Stopping the document empties the wrappers of its other panels.
    document->stop();
    run("stopped = q.getLayers()\n");
    EXPECT_TRUE(scene.isNone("stopped"));
    EXPECT_EQ(Ky3PyPanelClass::thisClass->native(scene.get("q")), nullptr);
}

TEST_F(Ky3PyPanelClassTest, FramesLevelsAndSwitchesReachThePanel)
{
    RecordingPanel* panel = make("p");
    // Defines R in the script, which builds a rectangle from its left, top, right and bottom
    // edges.
    run(paneltest::rectMaker);
    // Each valid call is followed by one that must be ignored: a NaN edge for setFrame and a plain
    // tuple for prepareSetFrame. The checks then still find the first values, such as bottom 40
    // and right 70.
    run("p.setFrame(R(1, 2, 30, 40))\np.prepareSetFrame(R(5, 6, 70, 80))\n"
        "p.setFrame(R(float('nan'), 0, 1, 1))\np.prepareSetFrame((1, 2, 3, 4))\n"
        "inner = p.getInnerFrame()\n");
    EXPECT_EQ(panel->requestedFrame.left, 1.0f);
    EXPECT_EQ(panel->requestedFrame.bottom, 40.0f) << "a rectangle with a NaN changes nothing";
    EXPECT_TRUE(panel->frameChangePending.load());
    EXPECT_EQ(panel->pendingFrame.right, 70.0f);
    run("assert (inner.left, inner.top, inner.right, inner.bottom) == (0, 0, 0, 0)\n");

    // TOP is a second word for FRONT and reads back as FRONT. Matching is case-sensitive: the word
    // front is not taken as FRONT and the level is FLOATING.
    const struct {
        const char* word;
        ky3_PanelLevel level;
        const char* answer;
    } levels[] = {
        {"FRONT", ky3_PanelLevelFront, "FRONT"},     {"TOP", ky3_PanelLevelFront, "FRONT"},
        {"FLOATING", ky3_PanelLevelFloating, "FLOATING"}, {"front", ky3_PanelLevelFloating, "FLOATING"},
        {"NORMAL", ky3_PanelLevelNormal, "NORMAL"},
    };
    for (const auto& each : levels) {
        run(std::string("p.setLevel('") + each.word + "')\nlevel = p.getLevel()\n");
        EXPECT_EQ(panel->level.load(), each.level) << each.word;
        EXPECT_EQ(scene.text("level"), each.answer) << each.word;
    }
    // A level outside the keywords is put in directly, as no script word gives it. The number 3 is
    // no text, so setLevel leaves the 7 in place and getLevel has no word to answer.
    panel->level = static_cast<ky3_PanelLevel>(7);
    run("p.setLevel(3)\nlevel = p.getLevel()\n");
    EXPECT_TRUE(scene.isNone("level")) << "another level has no keyword";

    // The switches read back as 0 or 1, so the 2 given to setVBLSync comes back as 1. On this
    // headless panel Syphon stays off even after it was enabled.
    run("p.setVBLSync(2)\nsync = p.getVBLSync()\np.setAutoRefresh(1)\nauto = p.getAutoRefresh()\n"
        "p.show()\np.activate()\np.hide()\np.setSticky(1)\nshown = p.visible()\n"
        "mouse = p.getMousePosition()\np.enableSyphon(1)\nsyphon = p.isSyphonEnabled()\n");
    EXPECT_TRUE(panel->vblSync);
    EXPECT_TRUE(panel->getAutoRefresh());
    run("assert (sync, auto, shown, syphon) == (1, 1, 0, 0), (sync, auto, shown, syphon)\n"
        "assert mouse == [0.0, 0.0], mouse\n");
    run("p.setAutoRefresh(0)\n");
    EXPECT_FALSE(panel->getAutoRefresh());
}

TEST_F(Ky3PyPanelClassTest, LayersAndWorldObjectsJoinThePanel)
{
    RecordingPanel* panel = make("p");
    RecordingPanel* other = make("q");
    // A panel without layers first gets "default".
    run("o = p.createWorldObject('first')\n");
    // The assertion protects the index below; the layer was made by createWorldObject, not by the
    // script.
    ASSERT_EQ(panel->layers.size(), 1u);
    EXPECT_EQ(panel->layers[0]->layer->name, "default");
    EXPECT_EQ(panel->worldObjects.size(), 1u);
    // Layer names may be text or bytes, but the kind must be text: the number 2 gives None and
    // adds no layer. With the default layer that makes four.
    run("a = p.createLayer('flat', '2D')\nb = p.createLayer('deep', '3D')\nc = p.createLayer(b'other', 'plane')\n"
        "none = p.createLayer('bad', 2)\nlayers = p.getLayers()\n"
        "order = [l.name for l in layers]\nsame = layers[1] == a\n");
    ASSERT_EQ(panel->layers.size(), 4u) << "a kind that is no text makes nothing";
    EXPECT_TRUE(scene.isNone("none"));
    EXPECT_EQ(panel->layers[1]->layer->projection_type, pxproj_Orthographic) << "exactly \"2D\" is a 2D layer";
    EXPECT_EQ(panel->layers[2]->layer->projection_type, pxproj_FieldOfView);
    EXPECT_EQ(panel->layers[3]->layer->projection_type, pxproj_FieldOfView) << "any other word is a 3D layer";
    run("assert order == ['default', 'flat', 'deep', 'other'], order\nassert same == 1\n");

    // Kept to show that the swap hands over the world object itself and that a swap with something
    // that is no panel leaves it alone.
    PexaWorld* world = panel->world;
    run("p.swapContentWith(3)\n");
    EXPECT_EQ(panel->world, world);
    run("p.swapContentWith(q)\n");
    EXPECT_EQ(other->layers.size(), 4u);
    // q had no layers, so p ends up with none.
    EXPECT_TRUE(panel->layers.empty());
    EXPECT_EQ(other->world, world);
    // The layers now belong to q: they outlive p and q releases them.
    other->clearRefresh();
    run("p.release()\na.setFarClip(5)\nstill = a.name\na.release()\n");
    EXPECT_TRUE(other->needsRefresh());
    EXPECT_EQ(scene.text("still"), "flat");
    // Releasing the layer through its wrapper takes it out of q, from four layers to three,
    // although it was created by p.
    EXPECT_EQ(other->layers.size(), 3u);
}

// The panel's layers are listed as they are drawn, after every move of one
// of them in the drawing order.
TEST_F(Ky3PyPanelClassTest, LayersAreListedInDrawingOrder)
{
    RecordingPanel* panel = make("p");
    // The layers start in the order of their creation, abc, and L lets the moves address them by
    // name.
    run("L = {n: p.createLayer(n, '2D') for n in 'abc'}\n");
    struct Case {
        const char* move;
        const char* order;  // the names of getLayers
    };
    // Each move starts from the order the one before it left, so the rows can't be rearranged.
    // Positions out of range are limited to the ends: from bac, -4 keeps b first, and 99 moves it
    // last, giving acb.
    const Case cases[] = {
        {"L['c'].setListPosition(0)", "cab"},  {"L['c'].setListPosition(0)", "cab"},
        {"L['c'].setListPosition(2)", "abc"},  {"L['a'].setListPosition(1)", "bac"},
        {"L['b'].setListPosition(-4)", "bac"}, {"L['b'].setListPosition(99)", "acb"},
        {"L['b'].setListPosition(1)", "abc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.move);
        run(std::string(c.move) + "\nnames = ''.join(l.name for l in p.getLayers())\n"
                                   "positions = [l.getListPosition() for l in p.getLayers()]\n");
        EXPECT_EQ(scene.text("names"), c.order);
        // Each layer's own position must agree with its index in the list, without gaps after a
        // move.
        run("assert positions == [0, 1, 2], positions\n");
        std::string drawn;
        for (PexaLayer* layer : panel->getWorld()->layers)
            drawn += layer->name;
        EXPECT_EQ(drawn, c.order) << "the world draws its layers in the listed order";
    }
}

TEST_F(Ky3PyPanelClassTest, ClearColourGivesFourComponents)
{
    RecordingPanel* panel = make("p");
    run(paneltest::rectMaker);
    // Missing green and blue become 0 and a missing alpha becomes 1, so a single 1 is opaque red.
    // A rectangle gives x, y, width and height: edges 1, 2, 4, 8 become 1, 2, 3, 6. No argument
    // and a text clear nothing.
    const struct {
        const char* arguments;
        std::vector<float> colour;  // empty: no clear
    } cases[] = {
        {"1", {1, 0, 0, 1}},
        {"0.5, 0.25", {0.5f, 0.25f, 0, 1}},
        {"0.1, 0.2, 0.3", {0.1f, 0.2f, 0.3f, 1}},
        {"(1, 1, 1, 0.5)", {1, 1, 1, 0.5f}},
        {"R(1, 2, 4, 8)", {1, 2, 3, 6}},
        {"", {}},
        {"'red'", {}},
    };
    for (const auto& each : cases) {
        // The panel collects its clears, so the list is emptied to see only this case's call.
        panel->clears.clear();
        run(std::string("p.clearColorBuffer(") + each.arguments + ")\n");
        if (each.colour.empty()) {
            EXPECT_TRUE(panel->clears.empty()) << each.arguments;
        } else {
            ASSERT_EQ(panel->clears.size(), 1u) << each.arguments;
            for (int i = 0; i < 4; ++i)
                EXPECT_FLOAT_EQ(panel->clears[0][i], each.colour[i]) << each.arguments << " component " << i;
        }
    }
}

TEST_F(Ky3PyPanelClassTest, SubClippingTakesExactlyFourValues)
{
    RecordingPanel* panel = make("p");
    run(paneltest::rectMaker);
    // Starts without a pending refresh, so the refused calls can be shown to request none.
    panel->clearRefresh();
    // Three values are too few, and an infinite one refuses the whole call.
    run("p.enableSubClippingRect(1, 2, 3)\np.enableSubClippingRect(1, 2, 3, float('inf'))\n");
    EXPECT_FALSE(panel->subClipping);
    EXPECT_FALSE(panel->needsRefresh());
    // The rectangle's edges are turned into a position and a size: 110 - 10 gives width 100 and 70
    // - 20 gives height 50.
    run("p.enableSubClippingRect(R(10, 20, 110, 70))\n");
    EXPECT_TRUE(panel->subClipping);
    EXPECT_EQ(panel->subClipX, 10.0f);
    EXPECT_EQ(panel->subClipY, 20.0f);
    EXPECT_EQ(panel->subClipWidth, 100.0f);
    EXPECT_EQ(panel->subClipHeight, 50.0f);
    EXPECT_TRUE(panel->needsRefresh());
    // A list is taken as x, y, width and height directly, so the height is the 4 itself and not 4
    // - 2.
    run("p.enableSubClippingRect([1, 2, 3, 4])\n");
    EXPECT_EQ(panel->subClipHeight, 4.0f);
    // Cleared again because switching the clipping off must request a refresh of its own.
    panel->clearRefresh();
    run("p.disableSubClippingRect()\n");
    EXPECT_FALSE(panel->subClipping);
    EXPECT_TRUE(panel->needsRefresh());
}

TEST_F(Ky3PyPanelClassTest, MirrorListsKeepTheObjectsGiven)
{
    RecordingPanel* panel = make("p");
    make("q");
    // The lists give back the very objects, in order, with repeats and with things that are no
    // panels, hence the tests with is rather than equality.
    run("token = object()\np.setPreCompositingMirrorPanels([q, token, q])\n"
        "pre = p.getPreCompositingMirrorPanels()\np.setPostCompositingMirrorPanels([p])\n"
        "post = p.getPostCompositingMirrorPanels()\n"
        "assert pre[0] is q and pre[1] is token and pre[2] is q and len(pre) == 3, pre\n"
        "assert post[0] is p\n");
    ASSERT_EQ(panel->mirrorsBefore.size(), 3u);
    // q was made second and is therefore panel 1 of the document. The token stays in the list but
    // resolves to no panel.
    EXPECT_EQ(Ky3PlayerPanel::livePanelOfScriptObject(panel->mirrorsBefore[0]), document->panels[1]);
    EXPECT_EQ(Ky3PlayerPanel::livePanelOfScriptObject(panel->mirrorsBefore[1]), nullptr);
    run("p.setPreCompositingMirrorPanels((q,))\nempty = p.getPreCompositingMirrorPanels()\n"
        "assert empty == [], empty\n");
    EXPECT_TRUE(panel->mirrorsBefore.empty()) << "a tuple empties the list";
}

// A panel in its own mirror list, and two panels mirroring each other, are
// drawn once per play step, and the step ends.
TEST_F(Ky3PyPanelClassTest, PanelsMirroringThemselvesOrEachOtherAreDrawnOnceAStep)
{
    RecordingPanel* self = make("s");
    RecordingPanel* a = make("a");
    RecordingPanel* b = make("b");
    // s is in both of its own lists, while a and b point at each other from opposite lists, which
    // closes a cycle of two.
    run("s.setPreCompositingMirrorPanels([s])\ns.setPostCompositingMirrorPanels([s])\n"
        "a.setPreCompositingMirrorPanels([b])\nb.setPostCompositingMirrorPanels([a])\n");
    for (int step = 1; step <= 2; ++step) {
        // The script refreshes only s and a; b has to be drawn because of its link with a.
        run("s.refresh()\na.refresh()\n");
        document->play_step(16);
        // The counts are not reset between steps, so being equal to the step number means exactly
        // one drawing in each.
        EXPECT_EQ(self->renders, step);
        EXPECT_EQ(a->renders, step);
        EXPECT_EQ(b->renders, step) << "b shows a and is drawn after it";
    }
}

TEST_F(Ky3PyPanelClassTest, RenderFunctionsTakeEitherTextForm)
{
    RecordingPanel* panel = make("p");
    run("p.setWillRenderFunction('before')\np.setDidRenderFunction(b'after')\n");
    EXPECT_EQ(panel->willRenderFunction, PexaUniString("before"));
    EXPECT_EQ(panel->didRenderFunction, PexaUniString("after"));
    // The number is ignored, but an empty text is still text and removes the name.
    run("p.setWillRenderFunction(5)\np.setDidRenderFunction('')\n");
    EXPECT_EQ(panel->willRenderFunction, PexaUniString("before")) << "a name that is no text changes nothing";
    EXPECT_EQ(panel->didRenderFunction.length, 0);
}

TEST_F(Ky3PyPanelClassTest, PicksRenderWithTheRequestAndAnswerItsHits)
{
    RecordingPanel* panel = make("p");
    // WORLDOBJECT and GEOMETRY give modes 0 and 1, and any other text, even the lowercase word,
    // gives 2. Five arguments, a mode that is no text, a negative width, a NaN, an infinity or a
    // text as coordinate refuse the pick.
    const struct {
        const char* arguments;
        int mode;  // -1: no pick
    } cases[] = {
        {"10, 20, 8, 6, 'WORLDOBJECT', 1", 0},
        {"10, 20, 8, 6, 'GEOMETRY', 0", 1},
        {"10, 20, 8, 6, 'geometry', 0", 2},
        {"10, 20, 8, 6, 'GEOMETRY'", -1},
        {"10, 20, 8, 6, 3, 0", -1},
        {"10, 20, -8, 6, 'GEOMETRY', 0", -1},
        {"float('nan'), 20, 8, 6, 'GEOMETRY', 0", -1},
        {"10, 20, float('inf'), 6, 'GEOMETRY', 0", -1},
        {"'x', 20, 8, 6, 'GEOMETRY', 0", -1},
    };
    for (const auto& each : cases) {
        panel->picks.clear();
        panel->renders = 0;
        run(std::string("found = p.pick(") + each.arguments + ")\n");
        if (each.mode < 0) {
            EXPECT_TRUE(scene.isNone("found")) << each.arguments;
            // A refused pick must stop before it renders.
            EXPECT_EQ(panel->renders, 0) << each.arguments;
            continue;
        }
        ASSERT_EQ(panel->picks.size(), 1u) << each.arguments;
        const paneltest::PickSeen& seen = panel->picks[0];
        EXPECT_EQ(seen.mode, each.mode) << each.arguments;
        EXPECT_EQ(seen.x, 10.0f);
        EXPECT_EQ(seen.y, 20.0f);
        EXPECT_EQ(seen.width, 4.0f) << "half the width";
        EXPECT_EQ(seen.height, 3.0f) << "half the height";
        // The panel points to the request only while the pick is rendering; a pointer left behind
        // would make later renders look like picks.
        EXPECT_EQ(panel->pickRequest, nullptr) << "the request ends with the pick";
        // Nothing is hit in the empty panel, yet the answer is a full dictionary, unlike the None
        // of a refused pick.
        run("assert found == {'CLOSER_HIT': None, 'ALL': []}, found\n");
    }
    run("p.pick(1, 2, 3, 4, 'GEOMETRY', 7)\n");
    // Flags are reduced to 0 or 1, so 7 arrives as 1. The last table row emptied the list and
    // recorded nothing, which makes this pick element 0.
    EXPECT_EQ(panel->picks.at(0).flags, 1);
}

TEST_F(Ky3PyPanelClassTest, CaptureNeedsALiveCanvas)
{
    RecordingPanel* panel = make("p");
    // A rectangle, None and a number are no canvases: the call answers None and the panel is not
    // rendered.
    run("import orbisel\np.captureFrame(orbisel.Ky3Rect())\np.captureFrame(None)\nresult = p.captureFrame(3)\n");
    EXPECT_TRUE(scene.isNone("result"));
    EXPECT_EQ(panel->renders, 0);
}

}  // namespace
