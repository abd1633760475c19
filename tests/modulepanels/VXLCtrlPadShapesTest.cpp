// XY pads, rounded boxes and separator lines as real widgets.
#include <Python.h>

#include <QTest>

#include "PanelsTestSupport.h"
#include "VXLCGBuffers.h"
#include "VXLCtrlPad.h"
#include "VXLCtrlShapes.h"
#include "VXLCtrlSlider.h"
#include "VXLCtrlSupport.h"

namespace {

using panelstest::PointerHost;

class Pads : public panelstest::ControlsFixture {
protected:
    void SetUp() override
    {
        ControlsFixture::SetUp();
        Ky3PlayerHost::install(&pointer);
    }
    void TearDown() override
    {
        Ky3PlayerHost::install(&host);
        ControlsFixture::TearDown();
    }

    VXLCtrlPad* pad(const QRectF& frame)
    {
        auto* view = make<VXLCtrlPad>(vxl_CtrlPad, "pad", frame, 0, 127, 0.25 * 127);
        view->control->minValue[1] = -1;
        view->control->maxValue[1] = 1;
        view->control->defaultValue[1] = 0.5;
        return view;
    }

    PointerHost pointer;
};

class Shapes : public panelstest::ControlsFixture {};

}  // namespace

// Positions clamp to the edges and map into each range; Shift keeps the
// axis moved most; the release puts the pointer back over the cross; a
// double click sets 0.5 and 0.5 and leaves the pointer shown.
TEST_F(Pads, PositionsShiftDoubleClickAndPointer)
{
    VXLCtrlPad* view = pad(QRectF(10, 10, 200, 100));
    EXPECT_EQ(view->minHeight, 11);
    pass();
    takeScriptLog();

    struct Move {
        QPointF at;  // widget position
        double x, y;
    };
    mouse(view, QEvent::MouseButtonPress, QPointF(50, 50));
    EXPECT_TRUE(view->mouseIsDown);
    EXPECT_EQ(view->cursor().shape(), Qt::BlankCursor);
    const Move moves[] = {
        {{50, 50}, 50 / 199.0 * 127, -1 + 50 / 99.0 * 2},
        {{-30, 300}, 0, -1},  // beyond the lower left: the minimums
        {{400, -50}, 127, 1}, // beyond the upper right: the maximums
        {{199, 0}, 127, 1},   // the last point inside
    };
    for (const Move& m : moves) {
        SCOPED_TRACE(m.at.x());
        mouse(view, QEvent::MouseMove, m.at);
        EXPECT_NEAR(view->floatValueAtIndex(0), m.x, 1e-9);
        EXPECT_NEAR(view->floatValueAtIndex(1), m.y, 1e-9);
    }
    mouse(view, QEvent::MouseButtonRelease, QPointF(100, 50));
    ASSERT_EQ(pointer.warps.size(), 1u);
    EXPECT_EQ(pointer.warps.back(), QPoint(500 - 50 + 100, 300 - 50 + 50));
    EXPECT_FALSE(view->mouseIsDown);
    EXPECT_FALSE(view->testAttribute(Qt::WA_SetCursor));
    pass();
    const std::string log = takeScriptLog();
    EXPECT_LT(log.find("'x'"), log.find("'y'")) << log;

    // Shift: 30 right and 5 up since the press changes value 0 only.
    mouse(view, QEvent::MouseButtonPress, QPointF(50, 50));
    const double y0 = view->floatValueAtIndex(1);
    mouse(view, QEvent::MouseMove, QPointF(80, 45), Qt::ShiftModifier);
    EXPECT_NEAR(view->floatValueAtIndex(0), 80 / 199.0 * 127, 1e-9);
    EXPECT_EQ(view->floatValueAtIndex(1), y0);
    mouse(view, QEvent::MouseMove, QPointF(52, 20), Qt::ShiftModifier);  // mostly up now
    EXPECT_NEAR(view->floatValueAtIndex(0), 50 / 199.0 * 127, 1e-9);
    EXPECT_NEAR(view->floatValueAtIndex(1), -1 + 80 / 99.0 * 2, 1e-9);
    mouse(view, QEvent::MouseButtonRelease, QPointF(52, 20));
    EXPECT_EQ(pointer.warps.back(), QPoint(500 - 50 + 52, 300 - 50 + 80));

    // A double click (press, release, double click, release): 0.5 and 0.5
    // whatever the ranges, the pointer shown.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease})
        mouse(view, type, QPointF(150, 20));
    EXPECT_EQ(view->floatValueAtIndex(0), 0.5);
    EXPECT_EQ(view->floatValueAtIndex(1), 0.5);
    EXPECT_FALSE(view->mouseIsDown);
    EXPECT_FALSE(view->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(pointer.warps.size(), 3u);  // the first click's release only

    // The panel's release puts the pointer back where it was pressed.
    pointer.at = QPoint(40, 60);
    mouse(view, QEvent::MouseButtonPress, QPointF(10, 10));
    window->panel->releaseAllPendingMouseEvents();
    EXPECT_EQ(pointer.warps.back(), QPoint(40, 60));
    EXPECT_FALSE(view->mouseIsDown);
    EXPECT_FALSE(view->testAttribute(Qt::WA_SetCursor));

    // A learn mode takes the mouse away.
    VXLCtrl::setMapMode(1);
    mouse(view, QEvent::MouseButtonPress, QPointF(150, 50));
    EXPECT_FALSE(view->mouseIsDown);
    VXLCtrl::setMapMode(0);

    // A pad one point wide and one high: the minimums, no division by 0.
    auto* thin = make<VXLCtrlPad>(vxl_CtrlPad, "thin", QRectF(220, 10, 1, 1), 3, 9, 5);
    thin->resize(1, 1);
    mouse(thin, QEvent::MouseButtonPress, QPointF(0, 0));
    EXPECT_EQ(thin->floatValueAtIndex(0), 3);
    EXPECT_EQ(thin->floatValueAtIndex(1), 0);
    mouse(thin, QEvent::MouseButtonRelease, QPointF(0, 0));
}

// Grid and cross in shared named buffers by size and look; the cross at
// the values, unclamped; the defaults in edit mode.
TEST_F(Pads, GridAndCrossBuffers)
{
    VXLCtrlPad* view = pad(QRectF(10, 10, 200, 100));
    view->floatValue[0] = 63.5;  // half of 0 to 127
    view->floatValue[1] = 0;     // half of -1 to 1
    const QColor grey(111, 127, 161), dark(0, 35, 76);
    EXPECT_TRUE(near(pixel(view, 0, 0), 111, 127, 161));
    EXPECT_TRUE(near(pixel(view, 10, 33), 0, 35, 76));  // a grid line
    EXPECT_TRUE(near(pixel(view, 33, 20), 0, 35, 76));
    EXPECT_TRUE(near(pixel(view, 33, 33), 0, 0, 0));
    EXPECT_EQ(view->bufferGridPlayMode, "CTRL_padPlay_200.100");
    EXPECT_EQ(view->bufferCrossPlayMode, "CTRL_padCrossPlay");
    EXPECT_NE(VXLCGBuffers::getBuffer("CTRL_padPlay_200.100"), nullptr);
    // The cross from (95, 45): its diagonals through (97, 47) and (101, 48).
    EXPECT_TRUE(near(pixel(view, 97, 47), 111, 127, 161));
    EXPECT_TRUE(near(pixel(view, 101, 48), 111, 127, 161));
    EXPECT_TRUE(near(pixel(view, 97, 48), 0, 0, 0));

    // A second pad of the same size and look shares the grid.
    VXLCtrlPad* twin = pad(QRectF(10, 120, 200, 100));
    grab(twin);
    EXPECT_EQ(twin->bufferGridPlayMode, view->bufferGridPlayMode);

    // Beyond its range the cross is outside the pad, not at its edge.
    view->floatValue[0] = 2 * 127;
    EXPECT_TRUE(near(pixel(view, 197, 47), 0, 0, 0));
    view->floatValue[0] = 127;  // at the maximum: the cross's left half shows
    EXPECT_TRUE(near(pixel(view, 197, 47), 111, 127, 161));

    // Paused: the paused buffers, dimmed.
    window->panel->playMode = false;
    EXPECT_TRUE(near(pixel(view, 33, 20), 0, 14, 30, 2));
    EXPECT_EQ(view->bufferGridSleepMode, "CTRL_padPaused_200.100");
    EXPECT_EQ(view->bufferCrossSleepMode, "CTRL_padCrossPaused");

    // Edit mode: full colours, the cross at the defaults (0.25, 0.75).
    view->setEditMode(true);
    EXPECT_TRUE(near(pixel(view, 45 + 2, 70 + 2), 111, 127, 161));
    delete twin;
    delete view;
    EXPECT_EQ(VXLCGBuffers::getBuffer("CTRL_padPlay_200.100"), nullptr);
}

// Colours by kind, the corner radii in their order, lines across the
// middle, dotted every 3; never dimmed; clicks fall through outside edit
// mode.
TEST_F(Shapes, BoxesLinesAndClicks)
{
    struct Box {
        int type;
        double radius[4];  // "RADIUS_0" to "RADIUS_3"
        bool topLeft, bottomLeft, bottomRight, topRight;  // rounded
        QColor colour;
    };
    const Box boxes[] = {
        {vxl_CtrlRoundBox1, {0, 0, 0, 0}, false, false, false, false, QColor(33, 47, 64)},
        {vxl_CtrlRoundBox1 + 1, {0, 10, 0, 10}, false, false, true, true, QColor(33, 53, 79)},
        {vxl_CtrlRoundBox1 + 2, {10, 0, 0, 0}, true, false, false, false, QColor(3, 19, 42)},
        {vxl_CtrlRoundBox1 + 3, {0, 0, 10, 0}, false, true, false, false, QColor(20, 28, 39)},
        {vxl_CtrlRoundBox5, {8, 8, 8, 8}, true, true, true, true, QColor(47, 75, 112)},
    };
    window->panel->playMode = false;  // never dimmed
    int x = 2;
    for (const Box& b : boxes) {
        SCOPED_TRACE(b.type);
        auto* box = make<VXLCtrlRoundbox>(b.type, "box", QRectF(x, 150, 50, 40));
        x += 56;
        for (int i = 0; i < 4; ++i)
            box->control->radius[i] = b.radius[i];
        EXPECT_EQ(box->minHeight, 10);
        const QColor& c = b.colour;
        auto corner = [&](int px, int py, bool rounded) {
            const QColor got = pixel(box, px, py);
            if (rounded)
                EXPECT_TRUE(near(got, 128, 128, 128)) << px << "," << py;
            else
                EXPECT_TRUE(near(got, c.red(), c.green(), c.blue())) << px << "," << py;
        };
        corner(0, 39, b.topLeft);
        corner(0, 0, b.bottomLeft);
        corner(49, 0, b.bottomRight);
        corner(49, 39, b.topRight);
        EXPECT_TRUE(near(pixel(box, 25, 20), c.red(), c.green(), c.blue()));
    }

    struct Line {
        int type;
        QRectF frame;
        bool dotted;
        QPoint on[3], off[2];
        QColor colour;
    };
    const Line lines[] = {
        {vxl_CtrlHLineG, QRectF(2, 10, 100, 10), false, {{0, 5}, {50, 5}, {99, 5}}, {{50, 4}, {50, 6}}, QColor(111, 127, 161)},
        {vxl_CtrlVLineB, QRectF(110, 10, 10, 100), false, {{5, 0}, {5, 50}, {5, 99}}, {{4, 50}, {6, 50}}, QColor(0, 0, 0)},
        {vxl_CtrlHLineB, QRectF(130, 10, 100, 10), true, {{0, 5}, {3, 5}, {99, 5}}, {{1, 5}, {98, 5}}, QColor(0, 0, 0)},
        {vxl_CtrlVLineG, QRectF(240, 10, 10, 100), true, {{5, 0}, {5, 51}, {5, 99}}, {{5, 1}, {5, 50}}, QColor(111, 127, 161)},
    };
    for (const Line& l : lines) {
        SCOPED_TRACE(l.type);
        VXLModuleControl* d = describe(l.type, "line", l.frame);
        d->shapeDots = l.dotted;
        auto* view = place<VXLCtrlLine>(d, l.frame);
        for (const QPoint& p : l.on)
            EXPECT_TRUE(near(pixel(view, p.x(), p.y()), l.colour.red(), l.colour.green(), l.colour.blue()))
                << p.x() << "," << p.y();
        for (const QPoint& p : l.off)
            EXPECT_TRUE(near(pixel(view, p.x(), p.y()), 128, 128, 128)) << p.x() << "," << p.y();
    }
    window->panel->playMode = true;

    // A box over a slider: the slider takes the click outside edit mode;
    // in edit mode the box is selected.
    auto* slider = make<VXLCtrlSlider>(vxl_CtrlHSlider, "under", QRectF(10, 100, 62, 16), 0, 60, 0);
    auto* box = make<VXLCtrlRoundbox>(vxl_CtrlRoundBox1, "over", QRectF(10, 100, 62, 16));
    box->raise();
    const QPoint inside = box->mapTo(window->panel, QPoint(30, 8));
    QWidget* hit = window->panel->childAt(inside);
    ASSERT_EQ(hit, slider);
    QTest::mouseClick(hit, Qt::LeftButton, {}, QPoint(30, 8));
    EXPECT_DOUBLE_EQ(slider->floatValueAtIndex(0), 30);
    box->setEditMode(true);
    hit = window->panel->childAt(inside);
    ASSERT_EQ(hit, box);
    QTest::mouseClick(hit, Qt::LeftButton, {}, QPoint(30, 8));
    EXPECT_TRUE(box->isSelected());
    EXPECT_DOUBLE_EQ(slider->floatValueAtIndex(0), 30);
}
