// Drawing areas: commands from a module's handlers run by the module runtime,
// replayed on the main thread into layers and checked at pixels; sends to the
// main document's "setLayerToCanvas" (a recording stand-in here) and the
// frame stack; the drawing stream written, stored as a property list,
// read back and adopted; truncated and corrupt streams; copies between areas.
#include <Python.h>

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <QImage>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Ky3PlayerTools.h"
#include "Ky3PyCanvasClass.h"
#include "PanelsTestSupport.h"
#include "PexaCanvas.h"
#include "PexaCanvasFont.h"
#include "PexaImporters.h"
#include "PexaMemStream.h"
#include "TestFiles.h"
#include "VXLCtrlDrawView.h"
#include "VXLCtrlFactory.h"
#include "VXLModuleDrawFunctions.h"
#include "VXLModuleManager.h"
#include "VXLViewGeometry.h"
#include "WaitFor.h"

using panelstest::PanelsFixture;

namespace {

// setLayerToCanvas of the stand-in: records (caption, layer, width, height,
// the canvas's top-left and bottom-left pixels as red, green, blue, alpha).
const char* const interfaceAdditions = R"(
import vexaloscriptinterface as v
def setLayerToCanvas(canvas, caption, position):
    v.CALLS.append(('send', caption, position, canvas.width, canvas.height, canvas.readPixel(0, canvas.height - 1),
                    canvas.readPixel(0, 0)))
v.setLayerToCanvas = setLayerToCanvas
v.STACK = {}
)";

class DrawViews : public PanelsFixture {
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        window->panel->module = module;
        panelstest::registerScriptClasses();
        Ky3PurePythonLock python;
        ASSERT_EQ(PyRun_SimpleString(interfaceAdditions), 0);
    }

    // A drawing area of the module in the window's panel, out of edit mode.
    VXLCtrlDrawView* addArea(const std::string& name, const QRectF& frame = QRectF(10, 10, 40, 30),
                             const std::string& message = "")
    {
        VXLModuleControl* description = describe(vxl_CtrlDrawView, name, frame, message);
        auto* view = dynamic_cast<VXLCtrlDrawView*>(VXLCtrlFactory::make(frame, description, window->panel));
        EXPECT_NE(view, nullptr);
        view->module = module;
        view->itsInstance = window->panel;
        view->setEditMode(false);
        view->registerToReverseDict();
        return view;
    }

    std::string run(const std::string& code) { return runEvent(code); }

    // The main thread's replay (without display), then the script thread's
    // periodical.
    static void replayAndSend(VXLCtrlDrawView* area)
    {
        area->checkForPendingImports();
        area->processCommands(false);
        VXLCtrl::processPyPeriodicals();
    }

    // The composed picture's pixel at a y-up point of an area of height h.
    static QColor at(const QImage& image, int x, int y) { return image.pixelColor(x, image.height() - 1 - y); }

    static std::string sends()
    {
        const std::string text = interfaceValue("[c for c in CALLS if c[0] == 'send']");
        interfaceValue("CALLS");
        return text;
    }
};

TEST_F(DrawViews, CommandsAreDrawnOnlyOnceCommittedInLayersByPriority)
{
    VXLCtrlDrawView* area = addArea("area");
    // An outline waits for its commit.
    EXPECT_EQ(run("module.frameRect('area', 2, 2, 10, 8, 1, 0, 0, 1)\nLOG.append(1)"), "[1]");
    area->processCommands(true);
    EXPECT_TRUE(area->layerImage(PexaUniString("DEFAULT")).isNull());
    run("module.finishDrawings('area')");
    area->processCommands(true);
    QImage picture = VXLCtrlDrawView::composition();
    ASSERT_EQ(picture.size(), QSize(40, 30));
    EXPECT_EQ(at(picture, 2, 2), QColor(255, 0, 0));
    EXPECT_EQ(at(picture, 11, 9), QColor(255, 0, 0));
    EXPECT_EQ(at(picture, 6, 5).alpha(), 0);  // inside the outline

    // A second layer above; erasing part of the first leaves the second.
    run("module.paintRect('area', 0, 0, 20, 20, 0, 0, 1, 1)\n"
        "module.setDrawingsLayer('area', 'top')\n"
        "module.paintRect('area', 15, 0, 10, 10, 0, 1, 0, 1)\n"
        "module.setDrawingsLayer('area', 'DEFAULT')\n"
        "module.enterEraseMode('area')\n"
        "module.paintRect('area', 10, 0, 10, 5, 0, 0, 0, 1)\n"
        "module.exitEraseMode('area')\n"
        "module.finishDrawings('area')\n");
    area->processCommands(true);
    picture = VXLCtrlDrawView::composition();
    EXPECT_EQ(at(picture, 5, 5), QColor(0, 0, 255));     // first layer
    EXPECT_EQ(at(picture, 12, 2).alpha(), 0);            // erased in the first layer only
    EXPECT_EQ(at(picture, 17, 2), QColor(0, 255, 0));    // the top layer over the erased part
    EXPECT_EQ(at(picture, 17, 12), QColor(0, 0, 255));   // first layer above the top one's rectangle
    EXPECT_EQ(at(picture, 22, 5), QColor(0, 255, 0));
    const QImage top = area->layerImage(PexaUniString("top"));
    EXPECT_EQ(at(top, 5, 5).alpha(), 0);

    // Clearing "DEFAULT" leaves "top", which lies above it.
    run("module.clearDrawings('area')\nmodule.finishDrawings('area')");
    area->processCommands(true);
    picture = VXLCtrlDrawView::composition();
    EXPECT_EQ(at(picture, 5, 5).alpha(), 0);
    EXPECT_EQ(at(picture, 17, 2), QColor(0, 255, 0));
    const auto layers = area->layers();
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_LT(layers[0].second, layers[1].second);  // "DEFAULT" below "top"

    // After a reset the first drawing makes the current layer again with
    // priority 0, below any later layer.
    area->resetToDefaults();
    run("module.paintRect('area', 0, 0, 4, 4, 1, 1, 1, 1)\nmodule.finishDrawings('area')");
    area->processCommands(false);
    ASSERT_EQ(area->layers().size(), 1u);
    EXPECT_EQ(area->layers()[0].second, 0.0);
}

TEST_F(DrawViews, ShapesArcsCapsPathsAndText)
{
    VXLCtrlDrawView* area = addArea("area", QRectF(0, 0, 60, 60));
    run("module.paintArc('area', 30, 30, 20, 0, 90, 1, 0, 0, 1)\n"      // upper right quarter
        "module.bezierNew('area')\n"
        "module.bezierLineTo('area', 5, 5)\n"                            // starts the subpath here
        "module.bezierLineTo('area', 5, 25)\n"
        "module.bezierDraw('area', 4, 'roundline', 0, 1, 0, 1)\n"        // any other text: round caps
        "module.drawLine('area', 40, 5, 50, 5, 4, 0, 0, 1, 1)\n"         // flat caps
        "module.finishDrawings('area')\n");
    area->processCommands(false);
    const QImage picture = VXLCtrlDrawView::composition();
    EXPECT_EQ(at(picture, 40, 40), QColor(255, 0, 0));           // inside the quarter
    EXPECT_EQ(at(picture, 20, 40).alpha(), 0);                   // upper left: not drawn
    EXPECT_EQ(at(picture, 40, 20).alpha(), 0);                   // lower right: not drawn
    EXPECT_EQ(at(picture, 5, 15), QColor(0, 255, 0));            // the path
    EXPECT_GT(at(picture, 5, 4).alpha(), 0);                     // its round cap below the start
    EXPECT_EQ(at(picture, 45, 5), QColor(0, 0, 255));
    EXPECT_EQ(at(picture, 38, 5).alpha(), 0);                    // no cap beyond the line's end

    // Square caps reach beyond the end, flat ones do not.
    run("module.clearDrawings('area')\nmodule.bezierNew('area')\nmodule.bezierMoveTo('area', 10, 30)\n"
        "module.bezierLineTo('area', 20, 30)\nmodule.bezierDraw('area', 4, 'SQUARELINE', 1, 1, 1, 1)\n"
        "module.bezierNew('area')\nmodule.bezierMoveTo('area', 10, 50)\n"
        "module.bezierLineTo('area', 20, 50)\nmodule.bezierDraw('area', 4, 'BUTTLINE', 1, 1, 1, 1)\n"
        "module.finishDrawings('area')\n");
    area->processCommands(false);
    const QImage caps = VXLCtrlDrawView::composition();
    EXPECT_GT(at(caps, 21, 30).alpha(), 0);
    EXPECT_EQ(at(caps, 21, 50).alpha(), 0);
}

TEST_F(DrawViews, TextIsDrawnUprightWithTheBuiltInFont)
{
    pxf_install_importers();
    {
        ScopedEnvironment bundle("VEXALO_BUNDLE", std::string(VEXALO_APP_BUNDLE));
        VXLModuleManager::loadFont();
    }
    ASSERT_NE(VXLModuleManager::font, nullptr);
    VXLCtrlDrawView* area = addArea("area", QRectF(0, 0, 40, 30));
    run("module.drawString('area', 'T', 5, 10, 1, 0, 0, 1)\nmodule.finishDrawings('area')");
    area->processCommands(false);
    const QImage picture = VXLCtrlDrawView::composition();
    // Covered pixels, counted per y-up row; all of them red and none below or
    // left of the text's lower-left corner.
    std::vector<int> rows(30, 0);
    int covered = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) {
            const QColor c = at(picture, x, y);
            if (c.alpha() == 0)
                continue;
            ++covered, ++rows[static_cast<std::size_t>(y)];
            EXPECT_TRUE(x >= 5 && y >= 10 && y < 10 + VXLModuleManager::font->cell_height) << x << "," << y;
            EXPECT_GT(c.red(), 100) << x << "," << y;  // red, its edges softened by the font
            EXPECT_LE(c.green() + c.blue(), 10) << x << "," << y;
        }
    ASSERT_GT(covered, 4);
    // The bar of the "T" is its widest row and lies in the upper half of the
    // rows it covers, above its stem.
    const auto lowest = std::find_if(rows.begin(), rows.end(), [](int n) { return n > 0; }) - rows.begin();
    const auto highest = rows.rend() - std::find_if(rows.rbegin(), rows.rend(), [](int n) { return n > 0; }) - 1;
    const auto widest = std::max_element(rows.begin(), rows.end()) - rows.begin();
    EXPECT_GT(highest, lowest);
    EXPECT_GT(2 * widest, lowest + highest) << "the text is upside down";
}

TEST_F(DrawViews, SendsAndTheFrameStack)
{
    VXLCtrlDrawView* area = addArea("area");
    run("module.paintRect('area', 0, 0, 40, 1, 1, 0, 0, 1)\n"
        "module.paintRect('area', 0, 29, 40, 1, 0, 0, 1, 0.5)\n"
        "module.sendContentToLayer('area', 'first', 3)\n"
        "module.sendContentToLayer('area', 'second', 3)\n"
        "module.sendContentToLayer('area', 'other', 12)\n");
    replayAndSend(area);
    // One call per layer with the latest caption; the number the script gave
    // (counted from the top when queued and again when sent); the colour
    // un-premultiplied (top row: blue at half alpha).
    EXPECT_EQ(sends(), "[('send', 'second', 3, 40, 30, [0.0, 0.0, 1.0, 0.5019607843137255], [1.0, 0.0, 0.0, 1.0]), "
                       "('send', 'other', 12, 40, 30, [0.0, 0.0, 1.0, 0.5019607843137255], [1.0, 0.0, 0.0, 1.0])]");
    // No new drawing: the same canvas is sent again without refilling.
    run("module.sendContentToLayer('area', 'again', 3)");
    replayAndSend(area);
    EXPECT_EQ(sends(), "[('send', 'again', 3, 40, 30, [0.0, 0.0, 1.0, 0.5019607843137255], [1.0, 0.0, 0.0, 1.0])]");

    // Frames: three snapshots, clamped removal, sends of a frame.
    run("module.addContentToFrameStack('area')");
    replayAndSend(area);
    run("module.paintRect('area', 0, 0, 40, 1, 0, 1, 0, 1)\nmodule.addContentToFrameStack('area')\n"
        "module.addContentToFrameStack('area')");
    replayAndSend(area);
    ASSERT_EQ(area->frameCount(), 3);
    run("module.sendFrameToLayer('area', 'frame', 1, -3)\nmodule.sendFrameToLayer('area', 'last', 12, 99)");
    replayAndSend(area);
    EXPECT_EQ(sends(), "[('send', 'frame', 1, 40, 30, [0.0, 0.0, 1.0, 0.5019607843137255], [1.0, 0.0, 0.0, 1.0]), "
                       "('send', 'last', 12, 40, 30, [0.0, 0.0, 1.0, 0.5019607843137255], [0.0, 1.0, 0.0, 1.0])]");
    run("module.removeFrame('area', 99)\nmodule.removeFrame('area', -3)");
    replayAndSend(area);
    EXPECT_EQ(area->frameCount(), 1);
    run("module.removeAllFrames('area')\nmodule.removeFrame('area', 0)\nmodule.sendFrameToLayer('area', 'x', 1, 0)");
    replayAndSend(area);
    EXPECT_EQ(area->frameCount(), 0);
    EXPECT_EQ(sends(), "[]");

    // A layer-bound instance sends for its layer's position + 1 (3), counted
    // from the top (8); nothing once the layer left the stack.
    instance->layerID = 7;
    {
        Ky3PurePythonLock python;
        PyRun_SimpleString("import vexaloscriptinterface as v\nv.STACK = {7: 2}\n");
    }
    run("module.sendContentToLayer('area', 'bound', 1)");
    replayAndSend(area);
    EXPECT_EQ(sends(), "[('send', 'bound', 8, 40, 30, [0.0, 0.0, 1.0, 0.5019607843137255], [0.0, 1.0, 0.0, 1.0])]");
    {
        Ky3PurePythonLock python;
        PyRun_SimpleString("import vexaloscriptinterface as v\nv.STACK = {}\n");
    }
    run("module.sendContentToLayer('area', 'gone', 1)");
    replayAndSend(area);
    EXPECT_EQ(sends(), "[]");
    instance->layerID = -1;

    // The script thread queues while the main thread replays: every
    // committed rectangle reaches the layer.
    std::thread script([&] {
        for (int i = 0; i < 200; ++i) {
            VXLDrawViewCmd c;
            c.code = vxl_DrawPaintRect;
            c.word(1) = static_cast<float>(i % 40), c.word(2) = 10, c.word(3) = 1, c.word(4) = 1;
            c.setColour(1, 1, 1, 1);
            area->addCommand(c);
            VXLDrawViewCmd commit;
            commit.code = vxl_DrawFinish;
            area->addCommand(commit);
        }
    });
    for (int i = 0; i < 50; ++i)
        area->processCommands(false);
    script.join();
    area->processCommands(false);
    const QImage picture = VXLCtrlDrawView::composition();
    for (int x = 0; x < 40; ++x)
        EXPECT_EQ(at(picture, x, 10), QColor(255, 255, 255)) << x;
}

// The layer number of a send is worked out when the script queues it and
// again when the area makes it: an instance bound to no layer sends to the
// number its script gave; a layer-bound one for its layer's stack position
// + 1, counted from the top. Numbers and frame indexes beyond the int range
// are clamped, not wrapped.
TEST_F(DrawViews, LayerNumbersAndFrameIndexesAsTheScriptGivesThem)
{
    VXLCtrlDrawView* area = addArea("area");
    // A first send makes the layer canvas that frames are taken of.
    run("module.paintRect('area', 0, 0, 40, 30, 1, 0, 0, 1)\nmodule.sendContentToLayer('area', 'first', 1)");
    replayAndSend(area);
    interfaceValue("CALLS");
    run("module.addContentToFrameStack('area')");
    replayAndSend(area);
    ASSERT_EQ(area->frameCount(), 1);
    const struct {
        int stackPosition;  // of the instance's layer; -1: bound to no layer
        const char* call;
        const char* sent;  // caption and layer number
    } cases[] = {
        {-1, "module.sendContentToLayer('area', 'second', 3)", "[('second', 3)]"},
        {-1, "module.sendFrameToLayer('area', 'frame', 4, 0)", "[('frame', 4)]"},
        {0, "module.sendContentToLayer('area', 'bound', 3)", "[('bound', 10)]"},
        {0, "module.sendFrameToLayer('area', 'bound frame', 3, 0)", "[('bound frame', 10)]"},
        {-1, "module.sendContentToLayer('area', 'far', 3000000000)", "[('far', 2147483647)]"},
        {-1, "module.sendFrameToLayer('area', 'below', -3000000000, 2 ** 70)", "[('below', -2147483648)]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        instance->layerID = c.stackPosition < 0 ? -1 : 7;
        {
            Ky3PurePythonLock python;
            ASSERT_EQ(PyRun_SimpleString(("import vexaloscriptinterface as v\nv.STACK = {7: " +
                                          std::to_string(c.stackPosition) + "}\n")
                                             .c_str()),
                      0);
        }
        run(c.call);
        replayAndSend(area);
        EXPECT_EQ(interfaceValue("[c[1:3] for c in CALLS if c[0] == 'send']"), c.sent);
        interfaceValue("CALLS");
    }
    instance->layerID = -1;

    // Frame indexes past either end of the int range remove the last or the
    // first frame.
    run("module.addContentToFrameStack('area')\nmodule.addContentToFrameStack('area')");
    replayAndSend(area);
    ASSERT_EQ(area->frameCount(), 3);
    PyObject* frames[3];
    for (int i = 0; i < 3; ++i)
        frames[i] = area->frameAt(i);
    const struct {
        const char* index;
        std::vector<int> left;  // of the three frames
    } removals[] = {
        {"3000000000", {0, 1}},
        {"-3000000000", {1}},
    };
    for (const auto& r : removals) {
        SCOPED_TRACE(r.index);
        run(std::string("module.removeFrame('area', ") + r.index + ")");
        replayAndSend(area);
        ASSERT_EQ(area->frameCount(), static_cast<int>(r.left.size()));
        for (std::size_t i = 0; i < r.left.size(); ++i) {
            PyObject* frame = area->frameAt(static_cast<int>(i));
            EXPECT_EQ(frame, frames[r.left[i]]) << i;
            Ky3PurePythonLock python;
            Py_XDECREF(frame);
        }
    }
    Ky3PurePythonLock python;
    for (PyObject* frame : frames)
        Py_XDECREF(frame);
}

// A call with the wrong number or kind of arguments raises a TypeError that
// names the function and what it takes, and queues nothing; a name of no
// control, or of a control that is no drawing area, answers None.
TEST_F(DrawViews, WrongArgumentsRaiseATypeErrorAndQueueNothing)
{
    VXLCtrlDrawView* area = addArea("area");
    addControl(vxl_CtrlHSlider, "slider", QRectF(0, 60, 40, 10));
    const struct {
        const char* call;
        const char* error;
    } cases[] = {
        {"paintRect('area', 1, 2, 3)",
         "paintRect() takes 9 arguments (control, x, y, width, height, red, green, blue, alpha), 4 given"},
        {"paintOval('area', 'x', 0, 3, 3, 1, 1, 1, 1)", "paintOval() argument 2 (x) must be a number, not str"},
        {"drawCurve('area', 0, 0, 9, 9, 0, 9, 9, 0, 1, 1, 1, 1, None)",
         "drawCurve() argument 14 (alpha) must be a number, not NoneType"},
        {"finishDrawings()", "finishDrawings() takes 1 argument (control), 0 given"},
        {"finishDrawings(1)", "finishDrawings() argument 1 (control) must be a str, not int"},
        {"drawString('area', 5, 0, 0, 1, 1, 1, 1)", "drawString() argument 2 (text) must be a str, not int"},
        {"sendContentToLayer('area', 3)", "sendContentToLayer() takes 3 arguments (control, caption, layer), 2 given"},
        {"sendContentToLayer('area', 'caption', 2.0)",
         "sendContentToLayer() argument 3 (layer) must be an integer, not float"},
        {"sendFrameToLayer('area', 'caption', 2, '0')",
         "sendFrameToLayer() argument 4 (frame index) must be an integer, not str"},
        {"bezierDraw('area', 1, 'ROUNDLINE', 1, 1, 1)",
         "bezierDraw() takes 7 arguments (control, width, cap style, red, green, blue, alpha), 6 given"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(run(std::string("try:\n    module.") + c.call +
                      "\n    LOG.append('no error')\nexcept TypeError as error:\n    LOG.append(str(error))"),
                  std::string("['") + c.error + "']");
    }
    const std::string log = run(
        "LOG.append((module.paintRect('nothing', 0, 0, 4, 4, 1, 1, 1, 1), module.paintRect('slider', 0, 0, 4, 4,"
        " 1, 1, 1, 1), module.finishDrawings('slider'), module.serializeContent('nothing'),"
        " type(module.serializeContent('slider')).__name__, module.finishDrawings('area')))");
    EXPECT_EQ(log, "[(None, None, None, None, 'str', None)]");
    replayAndSend(area);
    EXPECT_TRUE(area->layerImage(PexaUniString("DEFAULT")).isNull());
    EXPECT_EQ(sends(), "[]");
    // A slider's reference copies nothing into an area.
    run("module.deserializeContent('area', module.serializeContent('slider'))");
    area->checkForPendingImports();
    EXPECT_EQ(area->layers().size(), 1u);
}

// A text argument that cannot be converted for want of memory raises
// MemoryError in the script, which goes on, and the call queues nothing.
TEST_F(DrawViews, ATextThatCannotBeConvertedRaisesMemoryErrorAndQueuesNothing)
{
    VXLCtrlDrawView* area = addArea("area");
    const char* const calls[] = {
        "drawString('area', 'text', 0, 0, 1, 1, 1, 1)",
        "setDrawingsLayer('area', 'upper')",
        "sendContentToLayer('area', 'caption', 1)",
        "sendFrameToLayer('area', 'caption', 1, 0)",
        "bezierDraw('area', 1, 'ROUNDLINE', 1, 1, 1, 1)",
        "deserializeContent('area', 'reference')",
    };
    VXLModuleDrawFunctions::setAllocationTrap([] { return true; });
    for (const char* call : calls) {
        SCOPED_TRACE(call);
        EXPECT_EQ(run(std::string("try:\n    module.") + call +
                      "\n    LOG.append('no error')\nexcept MemoryError:\n    LOG.append('MemoryError')"),
                  "['MemoryError']");
    }
    // Calls without text are not touched; this one lands in the layer the
    // failed setDrawingsLayer left current.
    EXPECT_EQ(run("LOG.append(module.paintRect('area', 0, 0, 4, 4, 1, 0, 0, 1))\nmodule.finishDrawings('area')"),
              "[None]");
    VXLModuleDrawFunctions::setAllocationTrap(nullptr);
    replayAndSend(area);
    EXPECT_EQ(at(area->layerImage(PexaUniString("DEFAULT")), 2, 2), QColor(255, 0, 0));
    EXPECT_TRUE(area->layerImage(PexaUniString("upper")).isNull());
    EXPECT_EQ(sends(), "[]");
}

// The shipped doc table documents every function of the application's
// script classes; a drawing function's doc begins with the arguments its
// TypeError names.
TEST_F(DrawViews, TheDocTableDocumentsEveryFunctionWithItsArguments)
{
    const std::string log = run(
        "import orbisel, plistlib, re\n"
        "with open('" VEXALO_APP_BUNDLE "/Resources/PythonDocs.plist', 'rb') as table:\n"
        "    docs = plistlib.load(table)\n"
        "for name in ('Vexalo', 'Module', 'VXLBridge'):\n"
        "    cls = getattr(orbisel, name)\n"
        "    for method in [name] + [name + '.' + m for m in vars(cls) if not m.startswith('__')]:\n"
        "        if method not in docs:\n"
        "            LOG.append('no doc: ' + method)\n"
        "for function in ('enterEraseMode', 'paintOval', 'frameArc', 'drawLine', 'drawCurve', 'drawString',\n"
        "                 'setDrawingsLayer', 'serializeContent', 'deserializeContent', 'removeFrame',\n"
        "                 'sendFrameToLayer', 'bezierLineTo', 'bezierDraw', 'sendContentToLayer'):\n"
        "    try:\n"
        "        getattr(module, function)()\n"
        "    except TypeError as error:\n"
        "        arguments = re.search(r'arguments? \\((.*)\\)', str(error)).group(1)\n"
        "        doc = docs.get('Module.' + function, '')\n"
        "        if not doc.startswith(function + '(' + arguments + '):'):\n"
        "            LOG.append((function, arguments, doc))\n");
    EXPECT_EQ(log, "[]");
}

TEST_F(DrawViews, DrawingStoredAsPropertyListAndReadBack)
{
    VXLCtrlDrawView* area = addArea("area");
    VXLCtrlDrawView* copy = addArea("copy", QRectF(60, 10, 40, 30));
    run("module.paintRect('area', 0, 0, 10, 10, 1, 0, 0, 1)\n"
        "module.setDrawingsLayer('area', 'upper')\n"
        "module.paintRect('area', 5, 5, 10, 10, 0, 0, 1, 0.5)\n"
        "module.sendContentToLayer('area', 'c', 1)\n"
        "module.addContentToFrameStack('area')\n"
        "module.addContentToFrameStack('area')\n");
    replayAndSend(area);
    ASSERT_EQ(area->frameCount(), 2);
    const auto before = area->layers();

    // SERIALIZE's reference text becomes a "CTRL" blob in the property list,
    // and reading the list back gives a stored-data reference.
    EXPECT_EQ(run("LOG.append(module.serializeContent('area'))"),
              "['<VXLVIRTUALCONTENT><REF>Mod<REF>" + std::to_string(instance->uniqueID) + "<REF>area']");
    std::string reference;
    {
        Ky3PurePythonLock python;
        PyObject* text = PyUnicode_FromString(("<VXLVIRTUALCONTENT><REF>Mod<REF>" +
                                               std::to_string(instance->uniqueID) + "<REF>area")
                                                  .c_str());
        PyObject* state = PyDict_New();
        PyDict_SetItemString(state, "drawing", text);
        VXLModuleManager::lock();
        plist_t list = Ky3PlayerTools::pyDictionaryToNSDictionary(state);
        VXLModuleManager::unlock();
        ASSERT_NE(list, nullptr);
        // The one entry, whatever form the key takes.
        ASSERT_EQ(plist_dict_get_size(list), 1u);
        plist_dict_iter entries = nullptr;
        plist_dict_new_iter(list, &entries);
        char* key = nullptr;
        plist_t blob = nullptr;
        plist_dict_next_item(list, entries, &key, &blob);
        std::free(entries);
        std::free(key);
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(plist_get_node_type(blob), PLIST_DATA);
        PyObject* back = Ky3PlayerTools::nsDictionaryToPyDictionary(list);
        ASSERT_NE(back, nullptr);
        PyObject* stored = PyDict_GetItemString(back, "drawing");
        ASSERT_NE(stored, nullptr);
        reference = PyUnicode_AsUTF8(stored);
        Py_DECREF(back);
        plist_free(list);
        Py_DECREF(state);
        Py_DECREF(text);
    }
    ASSERT_EQ(reference.rfind("<VXLSTOREDTDATA><REF>", 0), 0u) << reference;
    run("module.deserializeContent('copy', '" + reference + "')");
    replayAndSend(copy);
    EXPECT_EQ(copy->layers(), before);
    EXPECT_EQ(copy->frameCount(), 2);
    const QImage upper = copy->layerImage(PexaUniString("upper"));
    ASSERT_FALSE(upper.isNull());
    EXPECT_EQ(at(upper, 7, 7).alpha(), 128);
    EXPECT_EQ(at(upper, 7, 7).blue(), 255);
    EXPECT_EQ(at(copy->layerImage(PexaUniString("DEFAULT")), 2, 2), QColor(255, 0, 0));
    // The store number is used up: a second read changes nothing.
    run("module.clearDrawings('copy')\nmodule.finishDrawings('copy')\n"
        "module.deserializeContent('copy', '" + reference + "')");
    replayAndSend(copy);
    EXPECT_TRUE(copy->layerImage(PexaUniString("DEFAULT")).isNull());

    // A copy from the other area, through its reference text.
    run("module.deserializeContent('copy', module.serializeContent('area'))\n"
        "module.deserializeContent('area', module.serializeContent('area'))");
    replayAndSend(copy);
    EXPECT_EQ(copy->layers(), before);
    EXPECT_EQ(copy->frameCount(), 2);
    EXPECT_EQ(at(copy->layerImage(PexaUniString("DEFAULT")), 2, 2), QColor(255, 0, 0));
}

TEST_F(DrawViews, TruncatedAndCorruptStreamsKeepTheDrawing)
{
    VXLCtrlDrawView* area = addArea("area");
    run("module.paintRect('area', 0, 0, 10, 10, 1, 0, 0, 1)\nmodule.addContentToFrameStack('area')\n"
        "module.sendContentToLayer('area', 'c', 1)\n");
    replayAndSend(area);
    run("module.addContentToFrameStack('area')");
    replayAndSend(area);
    ASSERT_EQ(area->frameCount(), 2);
    PexaMemStream good;
    area->exportToMemStream(good);
    std::string bytes(static_cast<std::size_t>(good.getsize()), '\0');
    std::memcpy(bytes.data(), good.lock(), bytes.size());
    good.unlock();

    VXLCtrlDrawView* target = addArea("target");
    run("module.paintRect('target', 0, 0, 5, 5, 0, 1, 0, 1)\nmodule.finishDrawings('target')");
    target->processCommands(false);
    const auto kept = target->layers();

    auto put32 = [](std::string& s, std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + i] = static_cast<char>(v >> (24 - 8 * i));
    };
    struct Case {
        std::string name;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"wrong tag", "XRVI" + bytes.substr(4)},
        {"empty", ""},
        {"cut in the layer count", bytes.substr(0, 6)},
        {"cut in a layer image", bytes.substr(0, bytes.size() / 3)},
        {"cut in a frame", bytes.substr(0, bytes.size() - 10)},
    };
    std::string hugeCount = bytes;
    put32(hugeCount, 4, 0x7FFFFFFF);
    cases.push_back({"layer count beyond the bytes", hugeCount});
    // The first layer: "DEFAULT" (4 + 14 bytes), priority, flag, then length.
    std::string hugeLength = bytes;
    put32(hugeLength, 8 + 18 + 8 + 4, 0xFFFFFFF0);
    cases.push_back({"image length beyond the bytes", hugeLength});
    std::string badFrame = bytes;
    badFrame.replace(badFrame.rfind("pxc2"), 4, "junk");
    cases.push_back({"frame record that does not read", badFrame});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto stream = std::make_unique<PexaMemStream>();
        if (!c.bytes.empty())
            stream->write(c.bytes.data(), c.bytes.size());
        const int number = VXLCtrl::storeTemporaryData(std::move(stream));
        run("module.deserializeContent('target', '<VXLSTOREDTDATA><REF>" + std::to_string(number) + "')");
        target->checkForPendingImports();
        target->processCommands(false);
        EXPECT_EQ(target->layers(), kept);
        EXPECT_EQ(target->frameCount(), 0);
        EXPECT_EQ(at(target->layerImage(PexaUniString("DEFAULT")), 2, 2), QColor(0, 255, 0));
    }
    // A layer image that does not decode gives a layer without image.
    std::string badImage = bytes;
    const std::size_t image = 8 + 18 + 8 + 4 + 4;
    badImage.replace(image, 8, "notatiff");
    auto stream = std::make_unique<PexaMemStream>();
    stream->write(badImage.data(), badImage.size());
    const int number = VXLCtrl::storeTemporaryData(std::move(stream));
    run("module.deserializeContent('target', '<VXLSTOREDTDATA><REF>" + std::to_string(number) + "')");
    target->checkForPendingImports();
    ASSERT_EQ(target->layers().size(), 1u);
    EXPECT_TRUE(target->layerImage(PexaUniString("DEFAULT")).isNull());
    EXPECT_EQ(target->frameCount(), 2);
}

TEST_F(DrawViews, CanvasFillByDepthAndClampedFrames)
{
    struct Case {
        std::string name;
        int bits;
        std::vector<uchar> pixel;
        uint32_t word;
    };
    const std::vector<Case> cases = {
        {"32 premultiplied", 32, {64, 32, 0, 128}, 0x807F3F00u},
        {"32 transparent as it is", 32, {0, 0, 0, 0}, 0x00000000u},
        {"24", 24, {10, 20, 30}, 0xFF0A141Eu},
        {"16 as 5-6-5", 16, {0x1F, 0xF8}, 0xFFFF0000u | 0x00FFu},
        {"8 grey", 8, {77}, 0xFF4D4D4Du},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PexaCanvas canvas;
        canvas.create(1, 1);
        canvas.lock(3);
        VXLCtrlDrawView::bitmapToCanvas(c.pixel.data(), c.bits, 4, 1, 1, canvas);
        EXPECT_EQ(canvas.pixels[0], c.word);
        canvas.unlock();
    }
    EXPECT_EQ(VXLCtrlDrawView::clampedFrame(-3, 3), 0);
    EXPECT_EQ(VXLCtrlDrawView::clampedFrame(99, 3), 2);
    EXPECT_EQ(VXLCtrlDrawView::clampedFrame(1, 3), 1);
    EXPECT_EQ(VXLCtrlDrawView::clampedFrame(0, 0), -1);
    EXPECT_EQ(VXLCtrlDrawView::clampedFrame(3e9, 3), 2);
    EXPECT_EQ(VXLCtrlDrawView::clampedFrame(-3e9, 3), 0);
    EXPECT_EQ(VXLCtrlDrawView::clampedFrame(std::nan(""), 3), 0);
}

TEST_F(DrawViews, MouseReportsOnlyWithAMessageAndEditModePlaceholder)
{
    VXLCtrlDrawView* silent = addArea("silent", QRectF(0, 0, 40, 30), "");
    VXLCtrlDrawView* area = addArea("area", QRectF(50, 0, 40, 30), "drawn");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), testwait::patienceMs));
    QTest::mousePress(silent, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(silent, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mousePress(area, Qt::LeftButton, {}, QPoint(4, 20));
    QTest::mouseMove(area, QPoint(6, 18));
    QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(6, 18));
    pass();
    const std::string log = takeScriptLog();
    EXPECT_NE(log.find("'MOUSEDOWN'"), std::string::npos) << log;
    EXPECT_NE(log.find("'MOUSEUP'"), std::string::npos) << log;
    EXPECT_EQ(log.find("silent"), std::string::npos) << log;
    EXPECT_NE(log.find("'X': 4.0, 'Y': 10.0, 'PRESSURE': 1.0"), std::string::npos) << log;  // y-up

    area->setEditMode(true);
    const QImage placeholder = grab(area);
    EXPECT_EQ(placeholder.pixelColor(1, 1), QColor(Qt::darkGray));
    EXPECT_EQ(placeholder.pixelColor(20, 15), QColor(Qt::red));
    EXPECT_EQ(placeholder.pixelColor(8, 20), QColor(Qt::yellow));
}

TEST_F(DrawViews, AnAreaThatGrowsKeepsItsLayersAtTheLowerLeft)
{
    VXLCtrlDrawView* area = addArea("area");
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), testwait::patienceMs));
    run("module.paintRect('area', 0, 0, 10, 10, 1, 0, 0, 1)\nmodule.sendContentToLayer('area', 'small', 12)");
    replayAndSend(area);
    EXPECT_EQ(sends(), "[('send', 'small', 12, 40, 30, [0.0, 0.0, 0.0, 0.0], [1.0, 0.0, 0.0, 1.0])]");

    VXLViewGeometry::setFrame(area, QRectF(10, 10, 60, 50));
    ASSERT_EQ(area->frame().size(), QSizeF(60, 50));
    // The old layer keeps its size: drawing beyond it is lost, and the
    // composition and the layer canvas take the new size.
    run("module.paintRect('area', 50, 40, 5, 5, 0, 1, 0, 1)\nmodule.sendContentToLayer('area', 'grown', 12)");
    replayAndSend(area);
    EXPECT_EQ(sends(), "[('send', 'grown', 12, 60, 50, [0.0, 0.0, 0.0, 0.0], [1.0, 0.0, 0.0, 1.0])]");
    const QImage picture = VXLCtrlDrawView::composition();
    ASSERT_EQ(picture.size(), QSize(60, 50));
    EXPECT_EQ(at(picture, 5, 5), QColor(255, 0, 0));
    EXPECT_EQ(at(picture, 5, 35).alpha(), 0);
    EXPECT_EQ(at(picture, 52, 42).alpha(), 0);
    EXPECT_EQ(area->layerImage(PexaUniString("DEFAULT")).size(), QSize(40, 30));
    // A new layer is made at the new size.
    run("module.setDrawingsLayer('area', 'new')\nmodule.paintRect('area', 50, 40, 5, 5, 0, 1, 0, 1)\n"
        "module.finishDrawings('area')");
    area->processCommands(false);
    EXPECT_EQ(at(VXLCtrlDrawView::composition(), 52, 42), QColor(0, 255, 0));
}

TEST_F(DrawViews, AnAreaNotOnScreenReplaysAndSendsFromThePeriodicals)
{
    // The window is not shown: nothing draws the area, the control
    // periodicals of both threads do its work.
    VXLCtrlDrawView* area = addArea("area");
    VXLCtrlDrawView* copy = addArea("copy", QRectF(60, 10, 40, 30));
    ASSERT_FALSE(area->isVisible());
    run("module.paintRect('area', 0, 0, 40, 30, 0, 0, 1, 1)\nmodule.sendContentToLayer('area', 'hidden', 12)\n"
        "module.addContentToFrameStack('area')");
    VXLCtrl::processPeriodicals();
    VXLCtrl::processPyPeriodicals();
    EXPECT_EQ(sends(), "[('send', 'hidden', 12, 40, 30, [0.0, 0.0, 1.0, 1.0], [0.0, 0.0, 1.0, 1.0])]");
    EXPECT_EQ(area->frameCount(), 1);
    // A copy is adopted by the periodical as well.
    run("module.deserializeContent('copy', module.serializeContent('area'))");
    VXLCtrl::processPeriodicals();
    EXPECT_EQ(copy->frameCount(), 1);
    EXPECT_EQ(at(copy->layerImage(PexaUniString("DEFAULT")), 20, 20), QColor(0, 0, 255));
}

TEST_F(DrawViews, AutomaticStateNamesTheDrawingUnderTheControlId)
{
    VXLCtrlDrawView* area = addArea("area");
    VXLCtrlDrawView* copy = addArea("copy", QRectF(60, 10, 40, 30));
    run("module.paintRect('area', 0, 0, 10, 10, 1, 0, 0, 1)\nmodule.setDrawingsLayer('area', 'upper')\n"
        "module.paintRect('area', 5, 5, 10, 10, 0, 1, 0, 1)\nmodule.finishDrawings('area')");
    area->processCommands(false);
    const std::string areaKey = std::to_string(area->control->uniqueID);
    const std::string copyKey = std::to_string(copy->control->uniqueID);
    std::string saved;
    {
        Ky3PurePythonLock python;
        PyObject* state = PyDict_New();
        area->pyAutoserialize(state);
        copy->control->setAutoSerialize(false);
        copy->pyAutoserialize(state);
        PyObject* keys = PyObject_Repr(state);
        saved = PyUnicode_AsUTF8(keys);
        Py_DECREF(keys);
        // The area's reference read back by the copy under its own key.
        PyObject* reference = PyDict_GetItemString(state, areaKey.c_str());
        ASSERT_NE(reference, nullptr);
        PyObject* loaded = PyDict_New();
        PyDict_SetItemString(loaded, copyKey.c_str(), reference);
        copy->pyAutodeserialize(loaded);  // automatic state off: nothing
        copy->checkForPendingImports();
        EXPECT_EQ(copy->layers().size(), 1u);
        copy->control->setAutoSerialize(true);
        copy->pyAutodeserialize(loaded);
        Py_DECREF(loaded);
        Py_DECREF(state);
    }
    char id[64];
    std::snprintf(id, sizeof id, "%f", instance->uniqueID);
    EXPECT_EQ(saved, "{'" + areaKey + "': '<VXLVIRTUALCONTENT><REF>Mod<REF>" + id + "<REF>area'}");
    copy->checkForPendingImports();
    EXPECT_EQ(copy->layers(), area->layers());
    EXPECT_EQ(at(copy->layerImage(PexaUniString("upper")), 7, 7), QColor(0, 255, 0));
}

TEST_F(DrawViews, TabletReportsCarryPressureTiltAndRotation)
{
    VXLCtrlDrawView* area = addArea("area", QRectF(0, 0, 40, 30), "drawn");
    const QPointingDevice stylus("stylus", 77, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                                 QInputDevice::Capability::Position | QInputDevice::Capability::Pressure |
                                     QInputDevice::Capability::XTilt | QInputDevice::Capability::YTilt |
                                     QInputDevice::Capability::Rotation,
                                 1, 3);
    auto send = [&](QEvent::Type type, QPointF at, double pressure, Qt::MouseButtons buttons) {
        QTabletEvent event(type, &stylus, at, area->mapToGlobal(at), pressure, 10.0f, -5.0f, 0.0f, 30.0, 0.0f,
                           Qt::NoModifier, Qt::LeftButton, buttons);
        QApplication::sendEvent(area, &event);
        EXPECT_TRUE(event.isAccepted());
    };
    send(QEvent::TabletMove, QPointF(2, 2), 0.0, Qt::NoButton);  // hovering: no report
    send(QEvent::TabletPress, QPointF(4, 20), 0.5, Qt::LeftButton);
    send(QEvent::TabletMove, QPointF(6, 18), 0.75, Qt::LeftButton);
    send(QEvent::TabletRelease, QPointF(6, 18), 0.0, Qt::NoButton);
    pass();
    const std::string log = takeScriptLog();
    auto report = [](const char* action, const char* values) {
        return std::string("('drawn', {'NAME': 'area', ") + values + ", 'ACTION': '" + action + "'})";
    };
    EXPECT_EQ(log, "[" +
                       report("MOUSEDOWN",
                              "'X': 4.0, 'Y': 10.0, 'PRESSURE': 0.5, 'TILTX': 10.0, 'TILTY': -5.0, 'ROTATION': 30.0") +
                       ", " +
                       report("MOUSEDRAGGED",
                              "'X': 6.0, 'Y': 12.0, 'PRESSURE': 0.75, 'TILTX': 10.0, 'TILTY': -5.0, 'ROTATION': 30.0") +
                       ", " +
                       report("MOUSEUP",
                              "'X': 6.0, 'Y': 12.0, 'PRESSURE': 0.0, 'TILTX': 10.0, 'TILTY': -5.0, 'ROTATION': 30.0") +
                       "]");
}

// Two areas copying from each other on the script thread while the main
// thread adopts the copies and replays: both go on, and each area ends with
// one of the two drawings whole.
TEST_F(DrawViews, AreasCopyingFromEachOtherOnTheScriptThreadWhileTheMainThreadAdopts)
{
    VXLCtrlDrawView* a = addArea("a");
    VXLCtrlDrawView* b = addArea("b", QRectF(60, 10, 40, 30));
    run("module.paintRect('a', 0, 0, 10, 10, 1, 0, 0, 1)\nmodule.finishDrawings('a')\n"
        "module.setDrawingsLayer('b', 'upper')\nmodule.paintRect('b', 0, 0, 10, 10, 0, 1, 0, 1)\n"
        "module.finishDrawings('b')");
    a->processCommands(false);
    b->processCommands(false);
    const auto drawingA = a->layers(), drawingB = b->layers();
    ASSERT_NE(drawingA, drawingB);
    std::atomic<bool> done{false};
    std::thread script([&] {
        for (int i = 0; i < 300; ++i) {
            a->importCtrl(b);
            b->importCtrl(a);
        }
        done = true;
    });
    int rounds = 0;
    while (!done || rounds < 10) {
        for (VXLCtrlDrawView* area : {a, b}) {
            area->checkForPendingImports();
            area->processCommands(false);
        }
        ++rounds;
    }
    script.join();
    for (VXLCtrlDrawView* area : {a, b}) {
        area->checkForPendingImports();
        const auto layers = area->layers();
        EXPECT_TRUE(layers == drawingA || layers == drawingB);
        const PexaUniString drawn(layers == drawingA ? "DEFAULT" : "upper");
        const QColor colour = at(area->layerImage(drawn), 5, 5);
        EXPECT_EQ(colour, layers == drawingA ? QColor(255, 0, 0) : QColor(0, 255, 0));
    }
}

}  // namespace
