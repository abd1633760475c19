// The panel and layer script classes on real output views: scripts draw,
// clear, capture, sub-clip, mirror and pick, and the pixels read back show
// it. Canvases are "Ky3Canvas" objects, whose native object is a PexaCanvas;
// a caption shows the text a bitmap font drew on the text service.
#include "PanelTestSupport.h"

#include "Ky3PlayerASyncText.h"
#include "Ky3PyCanvasClass.h"
#include "Ky3PyFontImageClass.h"
#include "Ky3PyInit.h"
#include "Ky3PyPanelClass.h"
#include "Ky3PyScriptClasses.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PureWORCanvas.h"

#include <functional>
#include <list>
#include <string>
#include <vector>

using namespace paneltest;

namespace {

const Rgba red{255, 0, 0, 255};
const Rgba blue{0, 0, 255, 255};
const Rgba black{0, 0, 0, 255};

class ScriptPanelViewTest : public ::testing::Test {
protected:
    // The script classes of the player for these tests only: the registry
    // made first is the current one, so a lasting one would hide the
    // classes of a host that a later test of the binary launches.
    static void SetUpTestSuite()
    {
        Ky3PurePythonLock python;
        registry = new Ky3PyInit(Ky3PyScriptClasses::registrationOrder());
    }
    static void TearDownTestSuite()
    {
        Ky3PurePythonLock python;
        delete registry;
        registry = nullptr;
    }
    static inline Ky3PyInit* registry = nullptr;

    void SetUp() override
    {
        // Another test of the binary may have put its own resolver in.
        Ky3PyPanelClass::installPanelResolver();
        Ky3PurePythonLock python;
        globals = PyDict_New();
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
    }
    void TearDown() override
    {
        for (Ky3PlayerWindowPanel* panel : panels)
            render.run([panel] { delete panel; });
        Ky3PurePythonLock python;
        Py_CLEAR(globals);
    }

    // A shown panel of width x height at (x, 0) with a first 2D layer, bound
    // to name in the scripts' globals.
    Ky3PlayerWindowPanel* makePanel(const char* name, int width, int height, float x = 0)
    {
        Ky3PlayerWindowPanel* panel = render.run([&] {
            Ky3PlayerWindowPanel* made = newWindowPanel(nullptr, name, PexaFloatRect{x, 0, x + width, float(height)});
            made->createLayer(PexaUniString("base"), ky3_LayerInit2D);
            Ky3PurePythonLock python;
            PyObject* wrapper = made->create_handle_instance();
            PyDict_SetItemString(globals, name, wrapper);
            Py_DECREF(wrapper);
            return made;
        });
        panels.push_back(panel);
        EXPECT_TRUE(waitExposed(panel));
        return panel;
    }

    // Runs source on the render thread, as a handler runs in a play step.
    void script(const std::string& source)
    {
        const std::string error = render.run([&] {
            Ky3PurePythonLock python;
            PyObject* result = PyRun_String(("import orbisel\n" + source).c_str(), Py_file_input, globals, globals);
            std::string text;
            if (result == nullptr) {
                PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
                PyErr_Fetch(&type, &value, &trace);
                PyObject* shown = value != nullptr ? PyObject_Str(value) : nullptr;
                text = shown != nullptr && PyUnicode_AsUTF8(shown) != nullptr ? PyUnicode_AsUTF8(shown) : "error";
                Py_XDECREF(shown);
                Py_XDECREF(type);
                Py_XDECREF(value);
                Py_XDECREF(trace);
                PyErr_Clear();
            }
            Py_XDECREF(result);
            return text;
        });
        EXPECT_EQ(error, "") << source;
    }

    // The native canvas of a script's Ky3Canvas.
    PexaCanvas* canvasNamed(const char* name)
    {
        Ky3PurePythonLock python;
        return Ky3PyCanvasClass::thisClass->native(PyDict_GetItemString(globals, name));
    }

    PexaLayer* firstLayer(Ky3PlayerWindowPanel* panel) { return panel->layers.front()->layer; }

    PexaCanvas* canvasOf(Rgba color, int width = 4, int height = 4)
    {
        canvases.emplace_back();
        fill_canvas(canvases.back(), width, height, color, true);
        return &canvases.back();
    }

    std::list<PexaCanvas> canvases;
    RenderThread render;
    std::vector<Ky3PlayerWindowPanel*> panels;
    PyObject* globals = nullptr;
};

}  // namespace

// clearColorBuffer clears at once; render draws the world and shows it;
// captureFrame reads the view into a live canvas, top row first.
TEST_F(ScriptPanelViewTest, ScriptsClearDrawAndCaptureTheView)
{
    Ky3PlayerWindowPanel* panel = makePanel("p", 10, 4);
    render.run([&] { addQuad(firstLayer(panel), panel->getWorld(), canvasOf(red), -5, 0, 10, 2); });
    script("drawn = orbisel.Ky3Canvas()\ndrew = p.render()\np.captureFrame(drawn)\n"
           "assert drew == 1\np.captureFrame(3)\n");
    PexaCanvas* drawn = canvasNamed("drawn");
    ASSERT_NE(drawn, nullptr);
    ASSERT_EQ(drawn->width, 10);
    ASSERT_EQ(drawn->height, 4);
    EXPECT_TRUE(near_rgba(pixelOf(*drawn, 2, 0), red)) << "the quad in the upper half";
    EXPECT_TRUE(near_rgba(pixelOf(*drawn, 2, 3), black));
    script("cleared = orbisel.Ky3Canvas()\np.clearColorBuffer(0, 0, 1)\np.captureFrame(cleared)\n");
    PexaCanvas* cleared = canvasNamed("cleared");
    ASSERT_NE(cleared, nullptr);
    for (int y : {0, 3})
        EXPECT_TRUE(near_rgba(pixelOf(*cleared, 5, y), blue)) << y;
}

// Sub-clipping scales a rectangle of the view's space to the view; a panel
// mirroring another draws that panel's world under its own.
TEST_F(ScriptPanelViewTest, SubClippingAndMirrorsShowInThePixels)
{
    Ky3PlayerWindowPanel* seen = makePanel("seen", 32, 16);
    makePanel("showing", 32, 16, 40);
    render.run([&] {
        addQuad(firstLayer(seen), seen->getWorld(), canvasOf(red), -16, -8, 16, 16);
        addQuad(firstLayer(seen), seen->getWorld(), canvasOf(blue), 0, -8, 16, 16);
    });
    script("clipped = orbisel.Ky3Canvas()\nseen.enableSubClippingRect(8, 8, 16, 16)\nseen.render()\n"
           "seen.captureFrame(clipped)\nseen.disableSubClippingRect()\n");
    PexaCanvas* clipped = canvasNamed("clipped");
    ASSERT_NE(clipped, nullptr);
    for (int x : {1, 30})
        EXPECT_TRUE(near_rgba(pixelOf(*clipped, x, 8), red)) << x;

    // The showing panel's own layer keeps what lies under it.
    script("showing.getLayers()[0].setAttributes({'CLEAR_COLOR': 0})\n"
           "showing.setPreCompositingMirrorPanels([seen])\nmirrored = orbisel.Ky3Canvas()\n"
           "showing.render()\nshowing.captureFrame(mirrored)\n");
    PexaCanvas* mirrored = canvasNamed("mirrored");
    ASSERT_NE(mirrored, nullptr);
    EXPECT_TRUE(near_rgba(pixelOf(*mirrored, 4, 8), red));
    EXPECT_TRUE(near_rgba(pixelOf(*mirrored, 28, 8), blue));
}

// A mirror item (panel, part, sub-clipping rectangle) draws the panel into
// that part of the view only, its rectangle scaled to the part: the two
// halves of the showing panel show the seen panel's halves swapped, the
// second one's rectangle raised by half its height: green (the seen layer's
// clear colour) above, which does not reach the first half. An item whose part or rectangle is
// not usable draws nothing.
TEST_F(ScriptPanelViewTest, MirrorsPlacedInPartsShowTheirOwnRectangles)
{
    const Rgba green{0, 255, 0, 255};
    Ky3PlayerWindowPanel* seen = makePanel("seen", 32, 16);
    makePanel("showing", 32, 16, 40);
    render.run([&] {
        addQuad(firstLayer(seen), seen->getWorld(), canvasOf(red), -16, -8, 16, 16);
        addQuad(firstLayer(seen), seen->getWorld(), canvasOf(blue), 0, -8, 16, 16);
    });
    // In a part 16 pixels wide the seen world's x runs from -8 to 8: x 12 of
    // the part is the middle of the blue quad, x 4 of the red one.
    script("seen.getLayers()[0].setAttributes({'CLEAR_COLOR': 1})\n"
           "seen.getLayers()[0].setClearColor(0.0, 1.0, 0.0, 1.0)\n"
           "showing.getLayers()[0].setAttributes({'CLEAR_COLOR': 0})\n"
           "showing.setPreCompositingMirrorPanels([(seen, (0, 0, 16, 16), (12, 8, 8, 16)),\n"
           "                                       (seen, [16, 0, 16, 16], (4, 16, 8, 16))])\n"
           "placed = orbisel.Ky3Canvas()\nshowing.render()\nshowing.captureFrame(placed)\n");
    PexaCanvas* placed = canvasNamed("placed");
    ASSERT_NE(placed, nullptr);
    ASSERT_EQ(placed->width, 32);
    for (int y : {1, 8, 14})
        EXPECT_TRUE(near_rgba(pixelOf(*placed, 4, y), blue)) << "the first part at row " << y;
    EXPECT_TRUE(near_rgba(pixelOf(*placed, 15, 8), blue));
    EXPECT_TRUE(near_rgba(pixelOf(*placed, 20, 12), red));
    EXPECT_TRUE(near_rgba(pixelOf(*placed, 28, 12), red));
    // The second part's rectangle, its centre on the part's top edge (y
    // counted upwards), shows the quads' upper half in its lower half.
    for (int y : {0, 6})
        EXPECT_TRUE(near_rgba(pixelOf(*placed, 24, y), green)) << "the second part's clear at row " << y;
    EXPECT_TRUE(near_rgba(pixelOf(*placed, 24, 12), red));

    script("showing.clearColorBuffer(0, 0, 0)\n"
           "showing.setPreCompositingMirrorPanels([(seen, (0, 0, 0, 16), (8, 8, 8, 8)), (seen, (0, 0, 16, 16), "
           "(8, 8, 0, 8)),\n    (seen, (0, 0, 16, 16), (8, 8, 'wide', 8)), (seen, (0, 0, 16), (8, 8, 8, 8)), (seen,)])\n"
           "unusable = orbisel.Ky3Canvas()\nshowing.render()\nshowing.captureFrame(unusable)\n");
    PexaCanvas* unusable = canvasNamed("unusable");
    ASSERT_NE(unusable, nullptr);
    for (int x : {4, 20})
        EXPECT_TRUE(near_rgba(pixelOf(*unusable, x, 8), black)) << x;
}

// A pick renders with the request and answers the world object under the
// point; beside it nothing is hit.
TEST_F(ScriptPanelViewTest, PicksAnswerTheWorldObjectUnderThePoint)
{
    makePanel("p", 32, 16);
    script("shown = orbisel.Ky3Canvas()\no = p.createWorldObject('target')\n");
    PexaCanvas* shown = canvasNamed("shown");
    ASSERT_NE(shown, nullptr);
    fill_canvas(*shown, 8, 8, red, true);
    render.run([&] {
        Ky3PurePythonLock python;
        auto* object = static_cast<Ky3PurePlayWorldObject*>(panels[0]->worldObjects.front());
        auto* representation = new Ky3PureWORCanvas();
        object->attachRepresentation(representation);
        representation->setExternalCanvas(PyDict_GetItemString(globals, "shown"));
    });
    script("hit = p.pick(16, 8, 2, 2, 'GEOMETRY', 0)\nmiss = p.pick(2, 2, 2, 2, 'WORLDOBJECT', 0)\n"
           "assert hit['CLOSER_HIT']['WORLDOBJECT'] == o, hit\n"
           "assert [h['WORLDOBJECT'].name for h in hit['ALL']] == ['target'], hit\n"
           "assert miss == {'CLOSER_HIT': None, 'ALL': []}, miss\n"
           "assert p.pick(16, 8, -2, 2, 'GEOMETRY', 0) is None\n");
}

// A caption with a bitmap font: the text thread draws the text with a copy
// of the font, and the view shows the glyphs side by side.
TEST_F(ScriptPanelViewTest, ACaptionWithABitmapFontShowsItsGlyphs)
{
    Ky3PlayerASyncText textService;
    Ky3PlayerASyncTextBase::install(&textService);
    // Glyph A, the strip's first cell, solid red; glyph B below it solid blue.
    PexaCanvas glyphs;
    fill_canvas(glyphs, 8, 16, red, true);
    PexaCanvas lower;
    fill_canvas(lower, 8, 8, blue, true);
    glyphs.draw_full(&lower, 0, 8, pxt_One, pxt_Zero, 0xFFFFFFFF);
    // The caption and the font let go of the text service and the strip
    // before they go, however the test ends.
    struct AtExit {
        std::function<void()> run;
        ~AtExit() { run(); }
    } letGo{[this] {
        script("if 'o' in globals():\n    o.representNull()\nglobals().pop('f', None)\n");
        Ky3PlayerASyncTextBase::install(nullptr);
    }};
    makePanel("p", 32, 16);
    script("f = orbisel.Ky3FontImage()\no = p.createWorldObject('caption')\n");
    render.run([&] {
        Ky3PurePythonLock python;
        Ky3PlayerFontImage* font = Ky3PyFontImageClass::thisClass->native(PyDict_GetItemString(globals, "f"));
        ASSERT_NE(font, nullptr);
        font->set_font_canvas(&glyphs, 8, 8, -1);
        font->proportional = true;
        font->create_proportional_tab();
        font->letter_spacing = 0;
    });
    script("o.representText()\no.setTextAttributes({'FONT': f, 'ANTIALIASING': 0})\no.setText('AB')\n"
           "assert o.width == 16 and o.height == 8, (o.width, o.height)\nassert o.isReady() == 0\n");
    textService.spendTime();
    script("assert o.isReady() == 1\nshown = orbisel.Ky3Canvas()\np.render()\np.captureFrame(shown)\n");
    PexaCanvas* shown = canvasNamed("shown");
    ASSERT_NE(shown, nullptr);
    ASSERT_EQ(shown->width, 32);
    // The caption, 16 x 8, with its bottom-left corner at the layer's origin
    // in the middle of the view: the glyphs side by side, nothing around.
    EXPECT_TRUE(near_rgba(pixelOf(*shown, 18, 2), red));
    EXPECT_TRUE(near_rgba(pixelOf(*shown, 23, 6), red));
    EXPECT_TRUE(near_rgba(pixelOf(*shown, 24, 2), blue));
    EXPECT_TRUE(near_rgba(pixelOf(*shown, 30, 6), blue));
    EXPECT_TRUE(near_rgba(pixelOf(*shown, 14, 4), black));
    EXPECT_TRUE(near_rgba(pixelOf(*shown, 20, 9), black));
}
