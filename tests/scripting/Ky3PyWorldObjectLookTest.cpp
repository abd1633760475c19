// What "Ky3WorldObject" draws and how, as scripts choose it: the
// representations, the surface keywords and colours, mirror links, media
// time and sound in both argument forms, caption text and the geometry
// transformers, on world objects of headless panels.
#include "../document/WorldObjectTestSupport.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureWORAbstractMedia.h"
#include "Ky3PureWORCamera.h"
#include "Ky3PureWORCaption.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PureWorldObjectTransformer.h"
#include "PanelScriptTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using paneltest::PanelScriptTest;
using paneltest::RecordingPanel;

// Drives one world object of a headless panel through script source and checks the outcome from
// both sides: names the script leaves in the scene, and the native object's own fields. The
// constructor binds the panel as "p" and the object as "o", so a test's source can use them at
// once. Results stay in the scene's dictionary between runs, which lets one run build on the names
// and state of an earlier one. A change that must reach the screen is seen by the panel's refresh
// mark.
class WorldObjectLook : public PanelScriptTest {
protected:
    WorldObjectLook()
    {
        // The panel comes first because made() creates its objects on it.
        panel = make("p");
        object = made("o");
    }
    Ky3PurePlayWorldObject* made(const char* name)
    {
        Ky3PurePlayWorldObject* created = panel->createWorldObject(PexaUniString(name));
        // bind() stores the new wrapper in the scene's dictionary and drops the reference passed
        // in, so the scene alone keeps it here.
        bind(name, created->create_handle_instance());
        return created;
    }
    std::string type(Ky3PureWorldObject* of)
    {
        return Ky3PlayerTools::convertUniString(of->getTypeDescString());
    }
    // Runs source after clearing the refresh mark; whether it refreshed.
    bool refreshes(const std::string& source)
    {
        // Earlier runs may have left the mark set. It is read once after the whole source, so true
        // means at least one statement set it and false means none did.
        panel->clearRefresh();
        run(source);
        return panel->needsRefresh();
    }

    RecordingPanel* panel = nullptr;
    Ky3PurePlayWorldObject* object = nullptr;
};

TEST_F(WorldObjectLook, RepresentationsReplaceEachOtherAndShowInTheType)
{
    EXPECT_TRUE(refreshes("o.representText()\nt = o.type\n"));
    EXPECT_EQ(scene.text("t"), "CAPTION");
    EXPECT_NE(dynamic_cast<Ky3PureWORCaption*>(object->representation), nullptr);

    run("o.representSimpleShape('DIRECTION_AXIS_ARROW', {'ARROW_COLOR': (1, 0, 0, 1)})\nt = o.type\n");
    EXPECT_EQ(scene.text("t"), "SIMPLE_SHAPE");
    // A refused call raises nothing, since run() would report that. It leaves both the shape and
    // the refresh mark as they were.
    EXPECT_FALSE(refreshes("o.representSimpleShape(b'DIRECTION_AXIS_ARROW', None)\n")) << "the name must be a str";
    EXPECT_EQ(type(object), "SIMPLE_SHAPE");

    run("o.representCamera(p)\nt = o.type\n");
    EXPECT_EQ(scene.text("t"), "CAMERA");
    run("o.representCamera(o)\nt = o.type\n");
    EXPECT_EQ(scene.text("t"), "CAMERA") << "a world object is no panel";

    // Unlike the refused arguments above, a capture that can't be opened still takes the camera
    // away, and so the panel is refreshed. The type is then the str "null", not None.
    EXPECT_TRUE(refreshes("o.representVideoCapture(2)\nt = o.type\n"));
    EXPECT_EQ(scene.text("t"), "null") << "no capture channel answers: nothing is drawn";

    // Gives representNull() something to remove.
    run("o.representText()\n");
    EXPECT_TRUE(refreshes("o.representNull()\nt = o.type\n"));
    EXPECT_EQ(scene.text("t"), "null");
    EXPECT_EQ(object->representation, nullptr);

    // The caption is set first so that its removal by the failed lookup can be seen.
    run("o.representText()\no.representMedia('set', 'movie')\nt = o.type\n");
    EXPECT_EQ(scene.text("t"), "null") << "a media the document does not hold removes the representation";
}

TEST_F(WorldObjectLook, MirroringDrawsTheOtherObjectAndMirroringItselfEndsIt)
{
    Ky3PurePlayWorldObject* source = made("s");
    // Both objects get a caption, so that the test can tell the dropped one of "o" from the one it
    // now shows through "s".
    run("s.representText()\no.representText()\no.representMirror(s)\nt = o.type\n");
    EXPECT_EQ(object->mirrorSource, source);
    EXPECT_EQ(object->representation, nullptr) << "the mirror drops its own representation";
    EXPECT_EQ(scene.text("t"), "MIRROR");
    // The link is followed when asked: the object's own pointer is null, yet the caption of "s" is
    // what it shows.
    EXPECT_EQ(object->dynamicRepresentation(), source->representation);

    // Ending the link doesn't bring back the caption dropped when mirroring began, so the type is
    // "null".
    run("o.representMirror(o)\nt = o.type\n");
    EXPECT_EQ(object->mirrorSource, nullptr);
    EXPECT_EQ(scene.text("t"), "null");

    run("o.representMirror(s)\no.representMirror(None)\n");
    EXPECT_EQ(object->mirrorSource, source) << "an argument that is no world object changes nothing";
    run("o.representNull()\n");
    EXPECT_EQ(object->mirrorSource, nullptr);
}

TEST_F(WorldObjectLook, SurfaceKeywordsColoursAndTransparency)
{
    run("none = [o.getSurfaceColorModulate(), o.getSurfaceColorAdditive()]\n");
    EXPECT_EQ(repr("none"), "[[1.0, 1.0, 1.0, 1.0], [0.0, 0.0, 0.0]]") << "neutral colours without a representation";

    // The fallbacks differ by kind of mistake. The unknown 'src_alpha' turns the source into ZERO
    // while the destination of the same call is still set to ONE; the int 6 refuses the whole
    // call, so the destination stays ONE and doesn't become ZERO. An unknown equation likewise
    // replaces SUBTRACT with ADD.
    run("o.representText()\n"
        "o.setSurfaceBlendFunc('SRC_ALPHA', 'ONE')\n"
        "a = (o.getSurfaceBlendFuncSrc(), o.getSurfaceBlendFuncDest())\n"
        "o.setSurfaceBlendFunc('src_alpha', 'ONE')\n"
        "b = o.getSurfaceBlendFuncSrc()\n"
        "o.setSurfaceBlendFunc(6, 'ZERO')\n"
        "c = o.getSurfaceBlendFuncDest()\n"
        "o.setSurfaceBlendFuncSeparate('ONE', 'DST_COLOR', 'SRC_ALPHA', 'ONE')\n"
        "d = (o.getSurfaceBlendFuncSrc(), o.getSurfaceBlendFuncDest(), o.getSurfaceBlendFuncSrcAlpha(),"
        " o.getSurfaceBlendFuncDestAlpha())\n"
        "o.setSurfaceBlendEquation('SUBTRACT')\n"
        "e = o.getSurfaceBlendEquation()\n"
        "o.setSurfaceBlendEquation('NOT_AN_EQUATION')\n"
        "f = o.getSurfaceBlendEquation()\n");
    EXPECT_EQ(repr("a"), "('SRC_ALPHA', 'ONE')");
    EXPECT_EQ(scene.text("b"), "ZERO") << "keywords are matched exactly";
    EXPECT_EQ(scene.text("c"), "ONE") << "a keyword that is no str changes nothing";
    EXPECT_EQ(repr("d"), "('ONE', 'DST_COLOR', 'SRC_ALPHA', 'ONE')");
    EXPECT_EQ(scene.text("e"), "SUBTRACT");
    EXPECT_EQ(scene.text("f"), "ADD");

    // The source factor was ONE after the separate call above, so reading SRC_ALPHA shows that
    // switching transparency on also changes the blending.
    run("o.setSurfaceTransparency(1)\nt1 = o.getSurfaceTransparency()\ns = o.getSurfaceBlendFuncSrc()\n"
        "o.setSurfaceTransparency('no')\nt2 = o.getSurfaceTransparency()\n"
        "o.setSurfaceTransparency(0)\nt3 = o.getSurfaceTransparency()\n");
    EXPECT_EQ(scene.number("t1"), 1.0);
    EXPECT_EQ(scene.text("s"), "SRC_ALPHA");
    EXPECT_EQ(scene.number("t2"), 1.0) << "the flag must be an int";
    EXPECT_EQ(scene.number("t3"), 0.0);

    // The second modulate call gives one component, so only the first goes from 0.5 to 0.0. The
    // additive colour has three components: the fourth value, 0.9, is dropped, and the later pair
    // replaces the first two and leaves 0.3.
    EXPECT_TRUE(refreshes("o.setSurfaceColorModulate(0.5, 0.25, 0.125, 0.75)\no.setSurfaceColorModulate(0.0)\n"
                          "m = o.getSurfaceColorModulate()\n"
                          "o.setSurfaceColorAdditive([0.1, 0.2, 0.3, 0.9])\no.setSurfaceColorAdditive(0.5, 0.5)\n"
                          "a = o.getSurfaceColorAdditive()\n"));
    EXPECT_EQ(repr("m"), "[0.0, 0.25, 0.125, 0.75]") << "components not given keep their values";
    // Read natively because 0.3 has no exact float value and its repr would show the rounding. The
    // assertion on the count stops the test before an unfilled array is read.
    float additive[3];
    ASSERT_EQ(object->getSurfaceColorAdditive(additive), 3);
    EXPECT_FLOAT_EQ(additive[2], 0.3f);
    EXPECT_FLOAT_EQ(additive[0], 0.5f);
    EXPECT_FALSE(refreshes("o.setSurfaceColorModulate()\n")) << "no component: nothing";

    // The neutral values can't be left over from the caption, whose modulate colour was [0.0,
    // 0.25, 0.125, 0.75]. The last setter is only required not to raise.
    run("o.representCamera(p)\ng = o.getSurfaceColorModulate()\nsrc = o.getSurfaceBlendFuncSrc()\n"
        "tr = o.getSurfaceTransparency()\no.setSurfaceColorModulate(0.5)\n");
    EXPECT_EQ(repr("g"), "[1.0, 1.0, 1.0, 1.0]") << "a camera keeps no surface colour";
    EXPECT_EQ(scene.text("src"), "ZERO");
    EXPECT_EQ(scene.number("tr"), 0.0);
}

// Colour components that are NaN or infinite are ignored: each keeps the
// colour's own value, and the finite components given still apply.
TEST_F(WorldObjectLook, ColourComponentsThatAreNotFiniteKeepTheOldColour)
{
    run("o.representText()\nnan, inf = float('nan'), float('inf')\n");
    // One script statement and the repr of both colours after it, so a setter that touched the
    // other colour would be noticed.
    struct Case {
        const char* row;
        const char* modulate;
        const char* additive;
    };
    // The colours are sums of powers of two, exact as floats, so their reprs can be compared as
    // text. In the third row only the second and fourth components are finite: 0.25 becomes 1.0
    // and 0.75 becomes 0.0.
    const Case cases[] = {
        {"o.setSurfaceColorModulate(nan)", "[0.5, 0.25, 0.125, 0.75]", "[0.25, 0.375, 0.625]"},
        {"o.setSurfaceColorModulate(inf, -inf, nan, inf)", "[0.5, 0.25, 0.125, 0.75]", "[0.25, 0.375, 0.625]"},
        {"o.setSurfaceColorModulate([nan, 1, -inf, 0])", "[0.5, 1.0, 0.125, 0.0]", "[0.25, 0.375, 0.625]"},
        {"o.setSurfaceColorAdditive(nan, inf, -inf)", "[0.5, 0.25, 0.125, 0.75]", "[0.25, 0.375, 0.625]"},
        {"o.setSurfaceColorAdditive((inf, 0.5))", "[0.5, 0.25, 0.125, 0.75]", "[0.25, 0.5, 0.625]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // Both colours are set anew for each row, as the rows share one object and would otherwise
        // start from the previous row's result.
        run("o.setSurfaceColorModulate(0.5, 0.25, 0.125, 0.75)\no.setSurfaceColorAdditive(0.25, 0.375, 0.625)\n" +
            std::string(c.row) + "\nm = o.getSurfaceColorModulate()\na = o.getSurfaceColorAdditive()\n");
        EXPECT_EQ(repr("m"), c.modulate);
        EXPECT_EQ(repr("a"), c.additive);
    }
}

TEST_F(WorldObjectLook, FilteringIsKeptByCanvasKindsAndReadAsNearestElsewhere)
{
    // Without a representation the filtering reads as None, whereas the colours read as neutral
    // values.
    run("none = o.getSurfaceFilteringMag()\no.setSurfaceFiltering('LINEAR', 'LINEAR')\n");
    EXPECT_TRUE(scene.isNone("none"));
    // Each keyword is judged by itself: the valid first one is kept though the second is unknown.
    EXPECT_TRUE(refreshes("o.representText()\no.setSurfaceFiltering('LINEAR', 'UNKNOWN')\n"
                          "f = (o.getSurfaceFilteringMag(), o.getSurfaceFilteringMin())\n"));
    EXPECT_EQ(repr("f"), "('LINEAR', 'NEAREST')") << "an unknown keyword gives the default";
    run("o.representCamera(p)\no.setSurfaceFiltering('LINEAR', 'LINEAR')\nc = o.getSurfaceFilteringMag()\n"
        "o.setSurfaceFiltering(1, 2)\n");
    EXPECT_EQ(scene.text("c"), "NEAREST");
}

TEST_F(WorldObjectLook, MirrorAttributesLetTwoMirrorsOfOneSourceDiffer)
{
    made("s");
    made("m2");
    run("a = o.getMirrorAttributes()\n");
    EXPECT_EQ(repr("a"), "{'DECONNECT_SURFACE_COLOR_MODULATE': 0, 'DECONNECT_SURFACE_BLENDING': 0}");
    // The flag gives "o" a modulate colour of its own, so its 0.5 values don't reach "s". "m2" has
    // no flag set, and its 0.25 goes through to the first component of "s". Unknown and non-str
    // keys are skipped without spoiling the valid one; the final list is only required not to
    // raise.
    run("s.representText()\no.representMirror(s)\nm2.representMirror(s)\n"
        "o.setMirrorAttributes({'DECONNECT_SURFACE_COLOR_MODULATE': 1, 'NOT_A_FLAG': 1, 3: 1})\n"
        "o.setSurfaceColorModulate(0.5, 0.5, 0.5, 0.5)\n"
        "m2.setSurfaceColorModulate(0.25)\n"
        "mine = o.getSurfaceColorModulate()\nsource = s.getSurfaceColorModulate()\n"
        "a = o.getMirrorAttributes()\n"
        "o.setMirrorAttributes([1])\n");
    EXPECT_EQ(repr("mine"), "[0.5, 0.5, 0.5, 0.5]");
    EXPECT_EQ(repr("source"), "[0.25, 1.0, 1.0, 1.0]") << "the other mirror acts on the source";
    EXPECT_EQ(repr("a"), "{'DECONNECT_SURFACE_COLOR_MODULATE': 1, 'DECONNECT_SURFACE_BLENDING': 0}");
    run("o.setMirrorAttributes({'DECONNECT_SURFACE_COLOR_MODULATE': 0})\n");
    EXPECT_EQ(object->mirrorFlags, 0u);
}

// A world object showing a movie of the test's double, played as a stream.
class MediaTime : public WorldObjectLook {
protected:
    MediaTime() : media(ky3_MediaMovie, 1)
    {
        // The media only points at the stream, which this fixture owns.
        media.movieStream = &stream;
        stream.opened = true;
    }
    // The representation lets go of the media before the media goes.
    ~MediaTime() override { object->detachRepresentation(); }
    void showMovie()
    {
        object->attachRepresentation(new Ky3PureWORAbstractMedia(&media, PexaUniString("m"), PexaUniString("s")));
    }
    // Declared before the media that points at it, so it is destroyed after it. Both go before the
    // base class deletes the document, which is why the destructor has to detach the
    // representation.
    wotest::FakeMovieStream stream;
    wotest::FakeMedia media;
};

TEST_F(MediaTime, WithoutARepresentationTheGettersAnswerZero)
{
    // Numbers read as zero, with the two switches as ints, while text and its attributes read as
    // None.
    run("v = [o.getTimeLength(), o.getTimePosition(), o.getTimeRate(), o.getTimeLoop(),"
        " o.getTimeRateAutoReverse(), o.getTimeSelectionStart(), o.getTimeSelectionEnd(),"
        " o.getSoundVolume(), o.getSoundBalance()]\n"
        "texts = [o.getText(), o.getTextAttributes()]\n");
    EXPECT_EQ(repr("v"), "[0.0, 0.0, 0.0, 0, 0, 0.0, 0.0, 0.0, 0.0]");
    EXPECT_EQ(repr("texts"), "[None, None]");
    EXPECT_TRUE(refreshes("o.setTimePosition(1.0)\n")) << "the position refreshes also without one";
    EXPECT_TRUE(refreshes("o.setTimeSelection(0.1, 0.2)\n"));
    EXPECT_FALSE(refreshes("o.setTimeRate(1.0)\no.setSoundVolume(0.5)\no.setTimeLoop(1)\n"));
}

TEST_F(MediaTime, TimeAndSoundGoToTheMovieInBothArgumentForms)
{
    showMovie();
    // Drops whatever attaching the movie may have called, so the list below holds the script's
    // calls only.
    stream.calls.clear();
    EXPECT_TRUE(refreshes("o.setTimePosition(2.5)\n"));
    // Ints and floats are both taken as numbers. The switch value 5 arrives as 1, and the last
    // argument of setMovieSelection tells the two selection calls apart: 0 for the plain one, 1
    // for the one without a time change.
    run("o.setTimePosition(3)\n"
        "o.setTimeRate(2)\no.setTimeRate(-0.5)\n"
        "o.setSoundVolume(0.25)\no.setSoundBalance(-1)\n"
        "o.setTimeLoop(1)\no.setTimeRateAutoReverse(5)\n"
        "o.setTimeSelection(0.25, 0.75)\no.setTimeSelectionNoTimeChange(0, 1)\n");
    const std::vector<std::string> expected = {
        "setTimePosition(2.5)", "setTimePosition(3)",           "setTimeRate(2)",
        "setTimeRate(-0.5)",    "setSoundVolume(0.25)",         "setSoundBalance(-1)",
        "setLoopMode(1)",       "setAutoReverse(1)",            "setMovieSelection(0.25,0.75,0)",
        "setMovieSelection(0,1,1)"};
    EXPECT_EQ(stream.calls, expected);
    run("v = [o.getTimeLength(), o.getTimePosition(), o.getTimeRate(), o.getTimeLoop(),"
        " o.getTimeRateAutoReverse(), o.getTimeSelectionStart(), o.getTimeSelectionEnd(),"
        " o.getSoundVolume(), o.getSoundBalance()]\n");
    EXPECT_EQ(repr("v"), "[10.0, 3.0, -0.5, 1, 1, 0.0, 1.0, 0.25, -1.0]");

    stream.calls.clear();
    // One bad value drops the whole selection, (nan, 0.5) included, unlike colours, where the
    // finite components still apply.
    run("nan = float('nan')\ninf = float('inf')\n"
        "o.setTimePosition(nan)\no.setTimeRate(inf)\no.setSoundVolume(nan)\no.setSoundBalance(-inf)\n"
        "o.setTimeSelection(nan, 0.5)\no.setTimePosition('1')\no.setTimeLoop('yes')\n");
    EXPECT_TRUE(stream.calls.empty()) << "values that are not finite numbers are ignored";

    run("f = o.getSurfaceFilteringMag()\n");
    EXPECT_EQ(scene.text("f"), "NEAREST") << "a movie keeps no filtering of its own";
}

TEST_F(WorldObjectLook, CaptionsTakeTextAndAttributes)
{
    run("o.setText('ignored')\n");
    // The doubled backslashes leave the escapes for Python to read. The list of pairs would make a
    // valid dict, yet it is ignored and ALIGNMENT stays CENTER.
    run("o.representText()\no.setText('h\\u00e9llo \\u20ac')\nt1 = o.getText()\n"
        "o.setText(b'bytes')\nt2 = o.getText()\no.setText(42)\nt3 = o.getText()\n"
        "o.setTextAttributes({'ALIGNMENT': 'CENTER', 'ANTIALIASING': 1})\n"
        "o.setTextAttributes([('ALIGNMENT', 'RIGHT')])\n"
        "a = o.getTextAttributes()\n");
    EXPECT_EQ(scene.text("t1"), "h\u00e9llo \u20ac");
    EXPECT_EQ(scene.text("t2"), "bytes");
    EXPECT_EQ(scene.text("t3"), "bytes") << "a number is no text";
    // Borrowed, like the item taken from it below, so neither is released.
    PyObject* attributes = scene.get("a");
    ASSERT_TRUE(attributes != nullptr && PyDict_Check(attributes));
    PyObject* alignment = PyDict_GetItemString(attributes, "ALIGNMENT");
    ASSERT_NE(alignment, nullptr);
    EXPECT_STREQ(PyUnicode_AsUTF8(alignment), "CENTER") << "a list is no dict";
    run("o.representCamera(p)\no.setText('x')\nt = o.getText()\n");
    EXPECT_EQ(scene.text("t"), "") << "other representations keep no text";
}

TEST_F(WorldObjectLook, TransformersByNameAndSizesAfterThem)
{
    run("a = o.getTransformer()\no.attachTransformer('SPIRAL')\nb = o.getTransformer()\n");
    EXPECT_EQ(scene.text("a"), "NONE");
    EXPECT_EQ(scene.text("b"), "NONE");
    EXPECT_TRUE(refreshes("o.attachTransformer('GRID')\nc = o.getTransformer()\n"));
    EXPECT_EQ(scene.text("c"), "GRID");
    // Kept to compare identity: the name alone couldn't tell an untouched grid from a new one.
    Ky3PureWorldObjectTransformer* grid = object->transformer;
    run("o.attachTransformer('unknown')\nd = o.getTransformer()\n");
    EXPECT_EQ(object->transformer, grid) << "another name leaves the current one";
    EXPECT_TRUE(refreshes("o.updateTransformer({'GRID_X_SIZE': 4, 'GRID_FILL_MODE': 'LINES'})\n"));
    run("o.attachTransformer('MATRIX')\ne = o.getTransformer()\n");
    EXPECT_EQ(scene.text("e"), "MATRIX");
    run("o.attachTransformer('PEMITTER')\nf = o.getTransformer()\no.removeTransformer()\ng = o.getTransformer()\n"
        "sizes = [o.getPostTransformerWidth(), o.getPostTransformerHeight(), o.getPostTransformerDepth()]\n");
    EXPECT_EQ(scene.text("f"), "PEMITTER");
    EXPECT_EQ(scene.text("g"), "NONE");
    EXPECT_EQ(object->transformer, nullptr);
    EXPECT_EQ(repr("sizes"), "[0.0, 0.0, 0.0]");
    EXPECT_TRUE(refreshes("o.updateTransformer({})\n")) << "refreshed also without a transformer";
}

TEST_F(WorldObjectLook, ModificationsAndPixelFiltersNeedARepresentation)
{
    // All three calls share one run, so a false result clears each of them.
    EXPECT_FALSE(refreshes("o.representationModified()\no.setSurfacePixelFilters([])\n"
                           "o.removeSurfacePixelFilters()\n"));
    run("o.representText()\no.attachTransformer('GRID')\n");
    // The calls are now run one by one, as a shared run would pass if just one of them refreshed.
    EXPECT_TRUE(refreshes("o.representationModified()\n"));
    EXPECT_TRUE(refreshes("o.setSurfacePixelFilters(None)\n"));
    EXPECT_TRUE(refreshes("o.removeSurfacePixelFilters()\n"));
}

TEST_F(WorldObjectLook, DeadWrappersAndStrangersGetNone)
{
    run("import orbisel\nbare = orbisel.Ky3WorldObject()\n");
    // The wrapper "o" outlives its native object in the scene; from here on the test uses only the
    // wrapper.
    panel->releaseWorldObject(object);
    // A live but empty object answers neutral colours, "NONE" or zero to some of these getters, so
    // None tells a dead or never connected wrapper from an empty one.
    run("r = [o.representText(), o.getSurfaceColorModulate(), o.getTransformer(), o.getTimeLength(),"
        " o.getMirrorAttributes(), o.getText(), bare.getSurfaceBlendFuncSrc(), bare.getTimeLoop(),"
        " o.setMedia(), o.representMedia(bare, 'a', 'b')]\n");
    EXPECT_EQ(repr("r"), "[None, None, None, None, None, None, None, None, None, None]");
}

}  // namespace
