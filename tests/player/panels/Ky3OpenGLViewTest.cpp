// The output view: the panel render read back from the window (GLX on
// Mesa), capture, mirrors with the will- and did-render functions, the
// resize clear, picks, sub-clipping, the diagnostic colour cycle, the shared
// context and the failures of contexts.
#include "PanelTestSupport.h"

#include <QOpenGLContext>
#include <QtGui/qguiapplication_platform.h>

#include <list>

#include "CanvasCopier.h"
#include "GPUTestFilters.h"
#include "Ky3PBuffer.h"
#include "Ky3PlayerCanvas.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerThreadRates.h"
#include "Ky3PureCanvasElement.h"
#include "Ky3PurePixelFilterList.h"
#include "Ky3PureRenderingContextInfo.h"
#include "Ky3PureWORCamera.h"
#include "PexaViewPort.h"
#include "VexaloMacKeyCodes.h"
#include "VexaloQtGLContext.h"
#include "WaitFor.h"

// Xlib last: its macros clash with Qt names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>

using namespace paneltest;

namespace {

const Rgba red{255, 0, 0, 255};
const Rgba blue{0, 0, 255, 255};
const Rgba green{0, 255, 0, 255};
const Rgba black{0, 0, 0, 255};

// The pool of drawing buffers is freed through the service table, as the
// program installs it; emptied again afterwards.
struct BufferPoolUpkeep {
    BufferPoolUpkeep() { Ky3PlayerServiceHooks::shared().pbufferCleanup = [] { Ky3PBuffer::cleanup(); }; }
    ~BufferPoolUpkeep() { Ky3PlayerServiceHooks::shared().pbufferCleanup = nullptr; }
};

class ViewTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        documents.stopAll(render);
        for (Ky3PlayerWindowPanel* panel : panels)
            render.run([panel] { delete panel; });
        Ky3OpenGLView::contextMaker = defaultMaker;
    }

    // A shown, borderless panel of width x height at (x, 0) of the main
    // screen, with a first 2D layer (cleared to black); kept for TearDown.
    Ky3PlayerWindowPanel* makePanel(const char* name, int width, int height, float x = 0,
                                    Ky3PurePlayDocument* document = nullptr)
    {
        Ky3PlayerWindowPanel* panel = render.run([&] {
            Ky3PlayerWindowPanel* made = newWindowPanel(document, name, PexaFloatRect{x, 0, x + width, float(height)});
            made->createLayer(PexaUniString("base"), ky3_LayerInit2D);
            return made;
        });
        if (document == nullptr)
            panels.push_back(panel);
        EXPECT_TRUE(waitExposed(panel));
        return panel;
    }

    // Draws the panel at once (as the play step does, without swapping) and
    // reads its pixels back.
    bool draw(Ky3PlayerWindowPanel* panel, PexaCanvas& pixels)
    {
        return render.run([&] {
            panel->refresh();
            const bool drew = panel->render(false);
            panel->captureFrame(&pixels);
            return drew;
        });
    }

    // A shown full-screen panel on display (0 or 1) with a first 2D layer;
    // kept for TearDown.
    Ky3PlayerWindowPanel* makeFullScreen(int display)
    {
        Ky3PlayerWindowPanel* panel = render.run([&] {
            auto* made = static_cast<Ky3PlayerWindowPanel*>(Ky3PlayerPanel::createFullscreen(
                nullptr, PexaUniString("F"), display, 0, 0, 0, 0, 0, ky3_AntiAliasingNone, false));
            if (made != nullptr)
                made->createLayer(PexaUniString("base"), ky3_LayerInit2D);
            return made;
        });
        EXPECT_NE(panel, nullptr);
        if (panel != nullptr) {
            EXPECT_TRUE(waitExposed(panel));
        }
        return panel;
    }

    PexaLayer* firstLayer(Ky3PlayerWindowPanel* panel) { return panel->layers.front()->layer; }

    // A canvas of one colour that outlives the panels drawing it.
    PexaCanvas* canvasOf(Rgba color, int width = 4, int height = 4)
    {
        canvases.emplace_back();
        fill_canvas(canvases.back(), width, height, color, true);
        return &canvases.back();
    }

    std::list<PexaCanvas> canvases;
    RenderThread render;
    Documents documents;
    std::vector<Ky3PlayerWindowPanel*> panels;
    const Ky3OpenGLView::ContextMaker defaultMaker = Ky3OpenGLView::contextMaker;
};

}  // namespace

// The world is drawn into the window; the captured canvas's first row is the
// view's top row (10 x 3 view: red on the top row only).
TEST_F(ViewTest, RenderAndCaptureReadTheWindowTopRowFirst)
{
    Ky3PlayerWindowPanel* panel = makePanel("P", 10, 3);
    render.run([&] { addQuad(firstLayer(panel), panel->getWorld(), canvasOf(red), -5, 0.5f, 10, 1); });
    PexaCanvas pixels;
    const double rendersBefore = ky3ThreadValue(Ky3STATS_CUMULATE_RENDER);
    ASSERT_TRUE(draw(panel, pixels));
    ASSERT_EQ(pixels.width, 10);
    ASSERT_EQ(pixels.height, 3);
    for (int x : {0, 9}) {
        EXPECT_TRUE(near_rgba(pixelOf(pixels, x, 0), red)) << x;
        EXPECT_TRUE(near_rgba(pixelOf(pixels, x, 2), black)) << x;
    }
    // A canvas in the other pixel order gets the same colours.
    PexaCanvas native;
    native.set_flags(0);
    render.run([&] { panel->captureFrame(&native); });
    EXPECT_TRUE(near_rgba(pixelOf(native, 3, 0), red));
    // Every panel render is counted for the thread balance window.
    EXPECT_GT(ky3ThreadValue(Ky3STATS_CUMULATE_RENDER), rendersBefore);
}

// A realisation of a canvas on some engine (a texture, say): counts the
// times it was told of new pixels and whether it was dropped.
struct WatchingSlave : PexaEngineImpSlave {
    WatchingSlave(PexaEngine* engine, PexaEngineImpMaster* master, bool& gone)
        : PexaEngineImpSlave(engine, master), dropped(gone)
    {
    }
    ~WatchingSlave() override { dropped = true; }
    void master_modified() override { ++told; }
    int told = 0;
    bool& dropped;
};

// Captures of one size keep the canvas (its realisations are told of the
// new pixels, not dropped) and show each frame; a canvas of another size is
// made again.
TEST_F(ViewTest, CapturesOfOneSizeKeepTheCanvas)
{
    Ky3PlayerWindowPanel* panel = makePanel("P", 10, 3);
    PexaCanvasElement* quad = nullptr;
    render.run([&] { quad = addQuad(firstLayer(panel), panel->getWorld(), canvasOf(red), -5, 0.5f, 10, 1); });
    bool dropped = false;
    bool smallDropped = false;
    PexaCanvas pixels;
    ASSERT_TRUE(draw(panel, pixels));
    PexaEngine engine(3);
    auto* slave = new WatchingSlave(&engine, &pixels, dropped);
    for (const Rgba& top : {blue, green}) {
        render.run([&] { quad->set_canvas(canvasOf(top)); });
        const int toldBefore = slave->told;
        ASSERT_TRUE(draw(panel, pixels));
        ASSERT_FALSE(dropped);
        EXPECT_GT(slave->told, toldBefore);
        EXPECT_EQ(pixels.width, 10);
        EXPECT_TRUE(near_rgba(pixelOf(pixels, 4, 0), top));
        EXPECT_TRUE(near_rgba(pixelOf(pixels, 4, 2), black));
    }
    // Padding of a kept canvas reads 0, as in one made new.
    pixels.lock(1);
    EXPECT_EQ(pixels.pixels[pixels.row_pixels - 1], 0u);
    pixels.unlock();

    PexaCanvas small;
    small.create(4, 4, nullptr, 1);
    new WatchingSlave(&engine, &small, smallDropped);
    render.run([&] { panel->captureFrame(&small); });
    EXPECT_TRUE(smallDropped);
    EXPECT_EQ(small.width, 10);
    EXPECT_TRUE(near_rgba(pixelOf(small, 4, 0), green));
}

// The rows read top first straight into the canvas (where the context reads
// them so) are the words of the rows read bottom first and turned.
TEST_F(ViewTest, CapturesReadTopFirstOrTurnedGiveTheSameWords)
{
    Ky3PlayerWindowPanel* panel = makePanel("P", 13, 7);
    render.run([&] {
        addQuad(firstLayer(panel), panel->getWorld(), canvasOf(red), -6.5f, 1.5f, 13, 2);
        addQuad(firstLayer(panel), panel->getWorld(), canvasOf(blue), -6.5f, -3.5f, 5, 3);
    });
    PexaCanvas direct;
    ASSERT_TRUE(draw(panel, direct));
    PexaCanvas turned;
    render.run([&] {
        const int invertedRead = panel->view->invertedRead;
        panel->view->invertedRead = 0;
        panel->captureFrame(&turned);
        panel->view->invertedRead = invertedRead;
    });
    ASSERT_EQ(turned.width, direct.width);
    ASSERT_EQ(turned.height, direct.height);
    direct.lock(1);
    turned.lock(1);
    const size_t words = size_t(direct.row_pixels) * size_t(direct.height);
    EXPECT_TRUE(std::equal(direct.pixels, direct.pixels + words, turned.pixels));
    turned.unlock();
    direct.unlock();
    EXPECT_TRUE(near_rgba(pixelOf(direct, 6, 0), red));
    EXPECT_TRUE(near_rgba(pixelOf(direct, 1, 6), blue));
    EXPECT_TRUE(near_rgba(pixelOf(direct, 9, 6), black));
}

// A script's canvas that captures the view may be a filtered layer's source,
// which the pixel-filter thread copies in copy scopes meanwhile: every copy
// holds one whole capture (one colour), never rows of two.
TEST_F(ViewTest, CopiesOfACapturingCanvasHoldOneWholeFrame)
{
    Ky3PlayerWindowPanel* panel = makePanel("P", 96, 64);
    PexaCanvas* const colours[] = {canvasOf(red), canvasOf(blue)};
    PexaCanvasElement* quad = nullptr;
    render.run([&] { quad = addQuad(firstLayer(panel), panel->getWorld(), colours[0], -60, 40, 120, 80); });
    PexaCanvas captured;
    CanvasCopier copier(captured);
    int drawn = 0;
    for (int i = 0; i < 200 || (copier.copies() < 100 && i < 20000); ++i) {
        render.run([&] { quad->set_canvas(colours[(i + 1) % 2]); });
        drawn += draw(panel, captured) ? 1 : 0;
    }
    copier.stop();
    EXPECT_GT(drawn, 0);
    EXPECT_GT(copier.copies(), 0);
    EXPECT_EQ(copier.mixed(), 0) << "of " << copier.copies() << " copies";
}

// A render draws only when marked or in auto-refresh mode, and not while the
// window is hidden (the mark stays for when it shows).
TEST_F(ViewTest, RendersNeedAMarkAndAWindowOnScreen)
{
    Ky3PlayerWindowPanel* panel = makePanel("P", 16, 16);
    EXPECT_TRUE(render.run([&] { return panel->render(false); })) << "creating the layer marked it";
    EXPECT_FALSE(render.run([&] { return panel->needsRefresh() || panel->render(false); }));
    render.run([&] { panel->setAutoRefresh(true); });
    EXPECT_TRUE(render.run([&] { return panel->needsRefresh() && panel->render(false) && panel->render(false); }));
    render.run([&] {
        panel->setAutoRefresh(false);
        panel->hide();
    });
    ASSERT_TRUE(serveUntil([&] { return !panel->window->canDraw(); }));
    EXPECT_FALSE(render.run([&] {
        panel->refresh();
        return panel->render(false);
    }));
    EXPECT_TRUE(panel->needsRefresh());
    render.run([&] { panel->show(); });
    ASSERT_TRUE(waitExposed(panel));
    EXPECT_TRUE(render.run([&] { return panel->render(false); }));
}

namespace {

// A windowed panel whose script object is its name.
class NamedPanel : public Ky3PlayerWindowPanel {
public:
    using Ky3PlayerWindowPanel::Ky3PlayerWindowPanel;
    PyObject* create_handle_instance() override
    {
        return PyUnicode_FromString(Ky3PlayerTools::convertUniString(name).c_str());
    }
};

}  // namespace

// A panel showing another before its own world: the mirrored panel's
// will-render function runs with the mirror keys and the showing panel as
// source, then the showing panel's own functions run with "MIRROR" 0 only;
// the mirrored world is drawn into the showing view, under its own. Entries
// that stand for no live panel are skipped.
TEST_F(ViewTest, MirrorsAreDrawnBetweenTheirFunctions)
{
    Ky3PlayerPanel::setFactories(
        [](Ky3PurePlayDocument* document, ky3_PanelType type, ky3_PanelBackType back, const PexaFloatRect& frame,
           const PexaUniString& name, int screen, unsigned long flags, ky3_AntiAliasing aa,
           bool sync) -> Ky3PlayerPanel* {
            return new NamedPanel(document, type, back, frame, name, screen, flags, aa, sync);
        },
        nullptr);
    const std::string logAttributes = "LOG.append((message, sorted(attributes.items())))";
    Ky3PurePlayDocument* document =
        documents.launch(render, "doc", {{"willRender", logAttributes}, {"didRender", logAttributes}});
    ASSERT_NE(document, nullptr);
    Ky3PlayerWindowPanel* seen = makePanel("seen", 32, 16, 0, document);
    Ky3PlayerWindowPanel* showing = makePanel("show", 32, 16, 40, document);
    Ky3PlayerWindowPanel::install();
    // The script objects are the panels' names.
    Ky3PlayerPanel::setScriptPanelResolver([document](PyObject* object) -> Ky3PlayerPanel* {
        for (Ky3PlayerPanel* panel : document->panels)
            if (PyUnicode_Check(object) &&
                PyUnicode_CompareWithASCIIString(object, Ky3PlayerTools::convertUniString(panel->name).c_str()) == 0)
                return panel;
        return nullptr;
    });
    render.run([&] {
        // The mirrored panel draws red on its left half; the showing panel's
        // own layer (not cleared) blue on its right half.
        addQuad(firstLayer(seen), seen->getWorld(), canvasOf(red), -16, -8, 16, 16);
        PexaLayer* own = firstLayer(showing);
        own->attributes &= ~pxlayerf_ClearColor;
        addQuad(own, showing->getWorld(), canvasOf(blue), 0, -8, 16, 16);
        for (Ky3PlayerWindowPanel* panel : {seen, showing}) {
            panel->willRenderFunction = PexaUniString("willRender");
            panel->didRenderFunction = PexaUniString("didRender");
        }
        Ky3PurePythonLock python;
        PyObject* list = Py_BuildValue("[sis]", "seen", 7, "nothing");
        showing->setMirrorPanels(false, list);
        Py_DECREF(list);
    });
    takeScriptLog();
    PexaCanvas pixels;
    ASSERT_TRUE(draw(showing, pixels));
    EXPECT_TRUE(near_rgba(pixelOf(pixels, 4, 8), red)) << "the mirrored world";
    EXPECT_TRUE(near_rgba(pixelOf(pixels, 28, 8), blue)) << "its own world on top";
    const std::string mirrored = "[('MIRROR', 1), ('MIRROR_PANEL_SOURCE', 'show'), ('MIRROR_POSITION', 0), "
                                 "('MIRROR_POST_COMPOSITING', 0), ('PANEL', 'seen')]";
    EXPECT_EQ(takeScriptLog(), "[('PANEL_WILL_RENDER', " + mirrored + "), ('PANEL_DID_RENDER', " + mirrored +
                                   "), ('PANEL_WILL_RENDER', [('MIRROR', 0), ('PANEL', 'show')]), "
                                   "('PANEL_DID_RENDER', [('MIRROR', 0), ('PANEL', 'show')])]");
    EXPECT_FALSE(Ky3PlayerPanel::lockRefresh);
    // Drawing the mirrored panel marks the showing one.
    render.run([&] { showing->setRefreshIfCompositeThis(seen); });
    EXPECT_TRUE(showing->needsRefresh());
    documents.stopAll(render);
    Ky3PlayerPanel::setScriptPanelResolver(nullptr);
}

// A render after the window was resized clears the window before its first
// layer draws, once; the view keeps its pixels otherwise.
TEST_F(ViewTest, TheFirstRenderAfterAResizeClearsOnce)
{
    Ky3PlayerWindowPanel* panel = makePanel("P", 32, 16);
    render.run([&] {
        firstLayer(panel)->attributes &= ~pxlayerf_ClearColor;
        addQuad(firstLayer(panel), panel->getWorld(), canvasOf(red), -16, -8, 16, 16);
    });
    PexaCanvas pixels;
    ASSERT_TRUE(draw(panel, pixels));
    auto paintGreenAndDraw = [&] {
        render.run([&] { panel->clearBuffer(0, 1, 0, 1); });
        EXPECT_TRUE(draw(panel, pixels));
        EXPECT_TRUE(near_rgba(pixelOf(pixels, 4, 8), red));
    };
    paintGreenAndDraw();
    EXPECT_TRUE(near_rgba(pixelOf(pixels, pixels.width - 4, 8), green)) << "nothing cleared";

    render.run([&] { panel->setFrame({0, 0, 40, 16}); });
    serveMain();
    // Until the X server has resized the window.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    ASSERT_TRUE(serveUntil([&] {
        ::Window root = 0;
        int x = 0;
        int y = 0;
        unsigned int width = 0;
        unsigned int height = 0;
        unsigned int border = 0;
        unsigned int depth = 0;
        XGetGeometry(display, static_cast<::Window>(panel->window->windowID()), &root, &x, &y, &width, &height,
                     &border, &depth);
        return width == 40 && panel->window->pixelSize() == QSize(40, 16);
    }));
    XCloseDisplay(display);
    // The context takes the window's new size at a swap, as every tick's
    // flip does.
    render.run([&] { panel->flip_buffer(); });
    paintGreenAndDraw();
    EXPECT_TRUE(near_rgba(pixelOf(pixels, pixels.width - 4, 8), black)) << "cleared after the resize";
    paintGreenAndDraw();
    EXPECT_TRUE(near_rgba(pixelOf(pixels, pixels.width - 4, 8), green)) << "only once";
}

// A pick render finds the element under the point and draws no frame.
TEST_F(ViewTest, PicksFindTheElementUnderThePoint)
{
    Ky3PlayerWindowPanel* panel = makePanel("P", 32, 16);
    PexaCanvasElement* quad = render.run(
        [&] { return addQuad(firstLayer(panel), panel->getWorld(), canvasOf(red), -16, -8, 16, 16); });
    struct Case {
        float x;
        PexaElement* hit;
    };
    for (const Case& c : {Case{8, quad}, Case{24, nullptr}}) {
        PexaPickRequest request;
        request.x = c.x;
        request.y = 8;
        request.width = 1;
        request.height = 1;
        const bool drew = render.run([&] {
            panel->setPickRequest(&request);
            const bool picked = panel->render(true);
            panel->setPickRequest(nullptr);
            return picked;
        });
        EXPECT_TRUE(drew) << "a pick render needs no mark";
        EXPECT_EQ(request.closest.element, c.hit) << c.x;
    }
}

// Sub-clipping draws only a rectangle of the view's space, scaled to the
// whole view: here the red half fills the view.
TEST_F(ViewTest, SubClippingScalesARectangleToTheView)
{
    Ky3PlayerWindowPanel* panel = makePanel("P", 32, 16);
    render.run([&] {
        addQuad(firstLayer(panel), panel->getWorld(), canvasOf(red), -16, -8, 16, 16);
        addQuad(firstLayer(panel), panel->getWorld(), canvasOf(blue), 0, -8, 16, 16);
        panel->subClipping = true;
        panel->subClipX = 8;
        panel->subClipY = 8;
        panel->subClipWidth = 16;
        panel->subClipHeight = 16;
    });
    PexaCanvas pixels;
    ASSERT_TRUE(draw(panel, pixels));
    for (int x : {1, 30})
        EXPECT_TRUE(near_rgba(pixelOf(pixels, x, 8), red)) << x;
    EXPECT_FALSE(PexaLayer::applyGlobalPickMatrix) << "turned off after the render";
    render.run([&] { panel->subClipping = false; });
    ASSERT_TRUE(draw(panel, pixels));
    EXPECT_TRUE(near_rgba(pixelOf(pixels, 30, 8), blue));
}

// While Shift, Command (Ctrl) and Option (Alt) are held, each render ends in
// the next colour of the diagnostic cycle.
TEST_F(ViewTest, ShiftCommandOptionCyclesDiagnosticColours)
{
    Ky3PlayerWindowPanel* panel = makePanel("P", 16, 16);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const int keys[] = {0x38, 0x37, 0x3A};  // Shift, Command, Option
    auto press = [&](bool down) {
        for (int key : keys)
            XTestFakeKeyEvent(display, static_cast<unsigned int>(vexalo_x_keycode(key)), down ? True : False,
                              CurrentTime);
        XSync(display, False);
        serveMain();  // the main thread reads the modifiers
    };
    press(true);
    PexaCanvas pixels;
    const Rgba cycle[] = {{0, 255, 255, 255}, blue, green};
    for (const Rgba& expected : cycle) {
        ASSERT_TRUE(draw(panel, pixels));
        EXPECT_TRUE(near_rgba(pixelOf(pixels, 8, 8), expected));
    }
    press(false);
    ASSERT_TRUE(draw(panel, pixels));
    EXPECT_TRUE(near_rgba(pixelOf(pixels, 8, 8), black));
    XCloseDisplay(display);
}

// The main thread reads the modifier keys at every pass, and asks Qt's X
// connection nothing for them: the render thread's OpenGL driver waits for
// replies on that connection at every frame, and two threads waiting for
// replies on one connection as the display goes can leave the X library
// spinning for ever. Each key still reads as the key it is.
TEST_F(ViewTest, TheModifierKeysAreReadWithoutAskingQtsConnection)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* qt = x11->connection();
    Display* control = XOpenDisplay(nullptr);
    ASSERT_NE(control, nullptr);
    const struct {
        int key;
        uint16_t reads;
    } cases[] = {{0x38, ky3_ModifierShift},
                 {0x37, ky3_ModifierCommand},
                 {0x3B, ky3_ModifierControl},
                 {0x3A, ky3_ModifierAlt}};
    Ky3Window::readCommandKeys();  // the first read opens the connection
    for (const auto& each : cases) {
        SCOPED_TRACE(each.key);
        const auto x_key = static_cast<unsigned int>(vexalo_x_keycode(each.key));
        XTestFakeKeyEvent(control, x_key, True, CurrentTime);
        XSync(control, False);
        // Nothing else sends on Qt's connection meanwhile (the test's render
        // thread draws only when asked): the requests between two marks are
        // the reading's.
        const unsigned int before = xcb_no_operation(qt).sequence;
        const uint16_t keys = Ky3Window::readCommandKeys();
        const unsigned int after = xcb_no_operation(qt).sequence;
        XTestFakeKeyEvent(control, x_key, False, CurrentTime);
        XSync(control, False);
        EXPECT_EQ(keys, each.reads);
        EXPECT_EQ(after - before, 1u) << "requests on Qt's connection";
        EXPECT_EQ(Ky3Window::lastCommandKeys(), each.reads);
    }
    EXPECT_EQ(Ky3Window::readCommandKeys(), 0);
    xcb_flush(qt);
    XCloseDisplay(control);
}

// Windowed views share the shared context: a canvas has one texture for
// both, which dies with the first view in its own context; the other view
// makes it again.
TEST_F(ViewTest, WindowedViewsShareTexturesThatDieInTheirContext)
{
    Ky3PlayerWindowPanel* first = makePanel("A", 16, 16);
    Ky3PlayerWindowPanel* second = makePanel("B", 16, 16, 20);
    EXPECT_TRUE(first->view->useSharedContext);
    EXPECT_TRUE(second->view->useSharedContext);
    EXPECT_NE(Ky3OpenGLView::shareContextUniform(), nullptr);
    EXPECT_TRUE(Ky3OpenGLView::sharedPixelFormatUniform().alphaBufferSize() == 8);
    EXPECT_EQ(Ky3OpenGLView::unshareContextNumber(), 0);
    PexaCanvas* shared = canvasOf(red);
    render.run([&] {
        for (Ky3PlayerWindowPanel* panel : {first, second})
            addQuad(firstLayer(panel), panel->getWorld(), shared, -8, -8, 16, 16);
    });
    PexaCanvas pixels;
    ASSERT_TRUE(draw(first, pixels));
    ASSERT_TRUE(draw(second, pixels));
    ASSERT_EQ(shared->slaves.size(), 1u);
    EXPECT_EQ(shared->slaves.front()->engine, Ky3OpenGLView::sharedTarget());

    render.run([&] { delete first; });
    panels.erase(panels.begin());
    EXPECT_TRUE(shared->slaves.empty());
    ASSERT_TRUE(draw(second, pixels));
    EXPECT_TRUE(near_rgba(pixelOf(pixels, 8, 8), red));
    EXPECT_EQ(shared->slaves.size(), 1u);
    // Dropping the shared textures on purpose.
    render.run([] { Ky3PlayerWindowPanel::deleteAllGLImplementations(); });
    EXPECT_TRUE(shared->slaves.empty());
}

// A view whose context cannot share draws alone and is counted; meanwhile
// the shared context is not offered. Full-screen views share as windows do,
// except on the other X screen (GLX shares nothing across screens); the
// count never goes below 0.
TEST_F(ViewTest, ViewsThatCannotShareAreCounted)
{
    Ky3OpenGLView::contextMaker = [](Ky3Window* window, const QSurfaceFormat& format, VexaloQtGLContext*) {
        return VexaloQtGLContext::create(window, window->screen(), format, nullptr);
    };
    Ky3PlayerWindowPanel* alone = makePanel("alone", 16, 16);
    Ky3OpenGLView::contextMaker = defaultMaker;
    EXPECT_FALSE(alone->view->useSharedContext);
    EXPECT_EQ(Ky3OpenGLView::unshareContextNumber(), 1);
    EXPECT_EQ(Ky3OpenGLView::shareContextUniform(), nullptr);
    PexaCanvas pixels;
    render.run([&] { addQuad(firstLayer(alone), alone->getWorld(), canvasOf(red), -8, -8, 16, 16); });
    ASSERT_TRUE(draw(alone, pixels));
    EXPECT_TRUE(near_rgba(pixelOf(pixels, 8, 8), red));

    Ky3PlayerWindowPanel* elsewhere = makeFullScreen(1);
    ASSERT_NE(elsewhere->view, nullptr);
    EXPECT_FALSE(elsewhere->view->useSharedContext);
    EXPECT_EQ(Ky3OpenGLView::unshareContextNumber(), 2);
    render.run([&] { delete elsewhere; });
    EXPECT_EQ(Ky3OpenGLView::unshareContextNumber(), 1);
    Ky3PlayerWindowPanel* full = makeFullScreen(0);
    ASSERT_NE(full->view, nullptr);
    EXPECT_TRUE(full->view->useSharedContext);
    EXPECT_EQ(Ky3OpenGLView::unshareContextNumber(), 1);
    render.run([&] { delete full; });
    render.run([&] { delete alone; });
    panels.clear();
    EXPECT_EQ(Ky3OpenGLView::unshareContextNumber(), 0);
    EXPECT_NE(Ky3OpenGLView::shareContextUniform(), nullptr);
    Ky3PlayerWindowPanel* again = makePanel("again", 16, 16);
    render.run([&] { delete again; });
    panels.clear();
    EXPECT_EQ(Ky3OpenGLView::unshareContextNumber(), 0);
}

// The first view that shares hands the shared context to the render thread,
// where entering it gives the drawn view's context back when left; when the
// last sharing view lets go of its context the drawing buffers are freed and
// the context goes back to the main thread. A buffer still handed out then
// is dropped without entering it; the next sharing view takes it over again.
TEST_F(ViewTest, TheSharedContextGoesToTheRenderThreadAndBack)
{
    BufferPoolUpkeep upkeep;
    Ky3PlayerWindowPanel* panel = makePanel("P", 8, 4);
    ASSERT_TRUE(panel->view->useSharedContext);
    Ky3SharedGLRenderTarget* shared = Ky3OpenGLView::sharedTarget();
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(host().sharedGLTarget(), nullptr) << "not on the main thread";
    EXPECT_FALSE(shared->gl_context->can_enter());
    PexaCanvas pixels;
    ASSERT_TRUE(draw(panel, pixels));
    Ky3PBuffer* kept = render.run([&]() -> Ky3PBuffer* {
        EXPECT_EQ(host().sharedGLTarget(), shared);
        EXPECT_TRUE(shared->gl_context->can_enter());
        EXPECT_TRUE(panel->view->enterGLContext());
        QOpenGLContext* viewContext = QOpenGLContext::currentContext();
        EXPECT_EQ(viewContext, panel->view->context->qtContext());
        shared->gl_context->enter_context();
        EXPECT_EQ(QOpenGLContext::currentContext(), shared->context()->qtContext());
        shared->gl_context->enter_context();
        shared->gl_context->exit_context();
        EXPECT_EQ(QOpenGLContext::currentContext(), shared->context()->qtContext()) << "entries nest";
        shared->gl_context->exit_context();
        EXPECT_EQ(QOpenGLContext::currentContext(), viewContext);
        panel->view->exitGLContext();
        Ky3PBuffer::freeBufferFromPool(Ky3PBuffer::allocBufferFromPool(shared->gl_context, 4, 4, true));
        Ky3PBuffer::reserveTempBuffer(shared->gl_context, 2, 2);
        return Ky3PBuffer::allocBufferFromPool(shared->gl_context, 8, 8, false);
    });
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Ky3PBuffer::freeCount(), 1u);
    EXPECT_EQ(Ky3PBuffer::tempCount(), 1u);

    render.run([&] { delete panel; });
    panels.clear();
    EXPECT_TRUE(shared->context()->onOwnThread()) << "back on the main thread";
    EXPECT_EQ(Ky3PBuffer::freeCount(), 0u);
    EXPECT_EQ(Ky3PBuffer::tempCount(), 0u);
    render.run([&] {
        EXPECT_EQ(host().sharedGLTarget(), nullptr);
        EXPECT_FALSE(shared->gl_context->can_enter());
        EXPECT_FALSE(kept->begin());
        delete kept;
    });
    EXPECT_EQ(Ky3PBuffer::allocatedCount(), 0u);

    ASSERT_NE(makePanel("again", 8, 4), nullptr);
    EXPECT_TRUE(render.run([&] { return host().sharedGLTarget() == shared; }));
}

// A render thread that ends without having given the shared context back
// gives it back as it ends: after its last sharing view was let go of from
// the main thread (a document deleted there), and with its view still open
// (let go of afterwards). The main thread holds it again and the next render
// thread's view takes it over and can enter it.
TEST_F(ViewTest, ARenderThreadThatEndsGivesTheSharedContextBack)
{
    struct Case {
        const char* what;
        bool letGoFirst;
    };
    const Case cases[] = {
        {"its view let go of from the main thread first", true},
        {"its view still open", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ky3PlayerWindowPanel* open = nullptr;
        Ky3SharedGLRenderTarget* shared = nullptr;
        {
            RenderThread ending;
            open = ending.run([] { return newWindowPanel(nullptr, "ending", PexaFloatRect{0, 0, 8, 4}); });
            ASSERT_TRUE(open->view->useSharedContext);
            shared = Ky3OpenGLView::sharedTarget();
            ASSERT_NE(shared, nullptr);
            EXPECT_TRUE(ending.run([&] { return host().sharedGLTarget() == shared; })) << "handed to it";
            EXPECT_FALSE(shared->context()->onOwnThread());
            if (c.letGoFirst) {
                delete open;
                open = nullptr;
            }
        }
        EXPECT_TRUE(shared->context()->onOwnThread()) << "back on the main thread";
        RenderThread next;
        Ky3PlayerWindowPanel* taking =
            next.run([] { return newWindowPanel(nullptr, "next", PexaFloatRect{20, 0, 28, 4}); });
        EXPECT_TRUE(taking->view->useSharedContext);
        EXPECT_TRUE(next.run([&] { return host().sharedGLTarget() == shared && shared->gl_context->can_enter(); }))
            << "the next render thread takes it over";
        delete open;
        next.run([&] { delete taking; });
        EXPECT_TRUE(shared->context()->onOwnThread()) << "back after its last view";
    }
    render.run([] { host().renderThread = std::this_thread::get_id(); });
}

// A layer's GPU-filtered player canvas (an inverted 4 x 2 image) shows the
// same pixels in a window and in a full-screen view, both drawing from the
// buffer of the shared context, and in a full-screen view on the second X
// screen, which cannot share it and draws the result read back as pixels.
TEST_F(ViewTest, AGPUFilteredCanvasShowsTheSamePixelsInEveryViewAndOnTheSecondScreenThroughReadBack)
{
    BufferPoolUpkeep upkeep;
    const std::vector<uint32_t> sourceRows = {0xffff0000u, 0xff00ff00u, 0xff0000ffu, 0xffffffffu,
                                              0xff000000u, 0xff808080u, 0xffffff00u, 0xff00ffffu};
    std::vector<uint32_t> invertedRows;
    for (uint32_t word : sourceRows)
        invertedRows.push_back(word ^ 0x00ffffffu);
    PexaCanvas* source = new PexaCanvas();
    source->set_flags(pxc_CanvasARGB);
    source->create(4, 2, nullptr, 1);
    source->lock(kPexaLockWrite);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            source->pixels[y * source->row_pixels + x] = sourceRows[static_cast<size_t>(y * 4 + x)];
    source->unlock();
    Ky3PurePixelFilterList list;
    list.gpuFilters = {new gputest::InvertFilter()};
    list.gpuFiltersChanged = true;
    auto* canvas = new Ky3PlayerCanvas();

    Ky3PlayerWindowPanel* window = makePanel("W", 8, 4);
    Ky3PlayerWindowPanel* full = makeFullScreen(0);
    Ky3PlayerWindowPanel* second = makeFullScreen(1);
    ASSERT_TRUE(full != nullptr && second != nullptr);
    panels.push_back(full);
    panels.push_back(second);
    EXPECT_TRUE(window->view->useSharedContext);
    EXPECT_TRUE(full->view->useSharedContext);
    EXPECT_FALSE(second->view->useSharedContext);
    std::vector<Ky3PureCanvasElement*> elements;
    render.run([&] {
        for (Ky3PlayerWindowPanel* panel : {window, full, second}) {
            auto* element = new Ky3PureCanvasElement();
            element->set_canvas(canvas);
            element->canvas_flags |= pxcanvf_ExplicitSize;
            element->width = 4;
            element->height = 2;
            element->PexaWorldPosition::x = -2;
            element->PexaWorldPosition::y = -1;
            panel->getWorld()->container_link_element(element);
            element->link_layer(firstLayer(panel));
            elements.push_back(element);
        }
    });

    bool first = true;
    for (Ky3PlayerWindowPanel* panel : {window, full, second}) {
        SCOPED_TRACE(panel == window ? "window" : panel == full ? "full screen" : "second screen");
        PexaCanvas pixels;
        ASSERT_TRUE(draw(panel, pixels));  // makes the view's render target
        // The layer's pass, as the frame runs it while the view draws.
        render.run([&] {
            ASSERT_TRUE(panel->view->enterGLContext());
            {
                Ky3PureRenderingContextInfo::Scope drawing(pixels.width, pixels.height, panel->view->renderTarget);
                bool filtersChanged = false;
                canvas->applyFilters(false, filtersChanged, &list, source, first, false);
            }
            EXPECT_EQ(QOpenGLContext::currentContext(), panel->view->context->qtContext());
            panel->view->exitGLContext();
        });
        first = false;
        EXPECT_TRUE(canvas->gpuResultValid);
        EXPECT_EQ(canvas->pixelsValid, panel == second);
        ASSERT_TRUE(draw(panel, pixels));
        const int left = pixels.width / 2 - 2;
        const int top = pixels.height / 2 - 1;
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const uint32_t word = invertedRows[static_cast<size_t>(y * 4 + x)];
                const Rgba expected{int((word >> 16) & 0xff), int((word >> 8) & 0xff), int(word & 0xff), 255};
                EXPECT_TRUE(near_rgba(pixelOf(pixels, left + x, top + y), expected)) << x << ", " << y;
            }
        EXPECT_TRUE(near_rgba(pixelOf(pixels, left - 1, top), black));
    }

    render.run([&] {
        for (Ky3PureCanvasElement* element : elements)
            element->set_canvas(nullptr);
        delete canvas;
        delete source;
    });
    for (Ky3PlayerWindowPanel* panel : panels)
        render.run([panel] { delete panel; });
    panels.clear();
    EXPECT_EQ(Ky3PBuffer::allocatedCount() + Ky3PBuffer::freeCount() + Ky3PBuffer::tempCount(), 0u);
}

// A view without a context draws nothing and reports it; its context entered
// from another thread than the render thread does nothing either.
TEST_F(ViewTest, ContextsThatCannotBeUsedDrawNothing)
{
    Ky3PlayerWindowPanel* panel = makePanel("P", 16, 16);
    Ky3PlayerWindowPanel* blind = nullptr;
    {
        Ky3OpenGLView::contextMaker = [](Ky3Window*, const QSurfaceFormat&, VexaloQtGLContext*) {
            return std::unique_ptr<VexaloQtGLContext>();
        };
        blind = makePanel("blind", 16, 16, 20);
        Ky3OpenGLView::contextMaker = defaultMaker;
    }
    PexaCanvas pixels;
    EXPECT_FALSE(draw(blind, pixels));
    EXPECT_EQ(pixels.width, 0) << "nothing captured";
    render.run([&] {
        blind->flip_buffer();
        blind->clearBuffer(1, 1, 1, 1);
    });

    // The main thread enters the render thread's context: nothing happens.
    panel->view->contextHandle.enter_context();
    EXPECT_EQ(QOpenGLContext::currentContext(), nullptr);
    auto other = std::async(std::launch::async, [] {
        Ky3OpenGLView::glLock();
        Ky3OpenGLView::glUnlock();
    });
    EXPECT_EQ(other.wait_for(testwait::patience), std::future_status::ready) << "the GL lock was not taken";
    panel->view->contextHandle.exit_context();
    EXPECT_TRUE(draw(panel, pixels));
}

// The VBL flag becomes the swap interval of the context at the next swap.
TEST_F(ViewTest, TheVBLFlagFollowsThePanel)
{
    Ky3PlayerWindowPanel* panel = makePanel("P", 16, 16);
    EXPECT_FALSE(render.run([&] { return panel->getVBLSync(); }));
    render.run([&] {
        panel->vblSync = true;
        panel->refresh();
        panel->render(false);
        panel->flip_buffer();
    });
    EXPECT_TRUE(panel->view->syncVBL);
    EXPECT_TRUE(render.run([&] { return panel->getVBLSync(); }));
}

// Two panels exchange what they show: layers, worlds and viewports.
TEST_F(ViewTest, PanelsSwapTheirContent)
{
    Ky3PlayerWindowPanel* first = makePanel("A", 16, 16);
    Ky3PlayerWindowPanel* second = makePanel("B", 16, 16, 20);
    render.run([&] {
        addQuad(firstLayer(first), first->getWorld(), canvasOf(red), -8, -8, 16, 16);
        addQuad(firstLayer(second), second->getWorld(), canvasOf(blue), -8, -8, 16, 16);
    });
    PexaWorld* firstWorld = first->getWorld();
    Ky3PurePlayLayer* firstLayerBefore = first->layers.front();
    render.run([&] { first->swapContainWith(second); });
    EXPECT_EQ(second->getWorld(), firstWorld);
    EXPECT_EQ(second->view->world, firstWorld);
    EXPECT_EQ(second->layers.front(), firstLayerBefore);
    EXPECT_EQ(firstLayerBefore->panel, second) << "a layer belongs to the panel that holds it";
    EXPECT_TRUE(first->needsRefresh());
    EXPECT_TRUE(second->needsRefresh());
    PexaCanvas pixels;
    ASSERT_TRUE(draw(first, pixels));
    EXPECT_TRUE(near_rgba(pixelOf(pixels, 8, 8), blue));
    ASSERT_TRUE(draw(second, pixels));
    EXPECT_TRUE(near_rgba(pixelOf(pixels, 8, 8), red));
}

namespace {

// A camera that records the viewports it was asked to carry.
class RecordingCamera : public Ky3PureWORCamera {
public:
    RecordingCamera() : Ky3PureWORCamera(nullptr, nullptr) {}
    void linkViewPortForRender(PexaViewPort* viewport) override { linked.push_back(viewport); }
    std::vector<PexaViewPort*> linked;
};

}  // namespace

// A panel's camera places the viewport for each render; the viewport is
// linked back into the world afterwards. Closing the panel clears the
// camera's panel.
TEST_F(ViewTest, TheCameraPlacesTheViewportForEachRender)
{
    Ky3PlayerWindowPanel* panel = makePanel("P", 16, 16);
    RecordingCamera camera;
    render.run([&] { panel->setCamera(&camera); });
    PexaCanvas pixels;
    ASSERT_TRUE(draw(panel, pixels));
    ASSERT_EQ(camera.linked, std::vector<PexaViewPort*>{panel->getViewPort()});
    EXPECT_EQ(panel->getViewPort()->world, panel->getWorld());
    EXPECT_EQ(panel->getViewPort()->layer, nullptr);
    render.run([&] { delete panel; });
    panels.clear();
    EXPECT_EQ(camera.panel, nullptr);
}
