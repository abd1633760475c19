/*
 * Turns the pointer's position over a pad into value 0 (across) and value 1 (up), and draws a grid
 * with a cross at the current values. A press records where it began and hides the cursor, moves
 * set the values, and endPress puts the pointer back and shows the cursor again. The flag
 * mouseIsDown ties these steps together, so that a press is ended once, by the release or by
 * releaseAllPendingMouseEvents. Grid and cross are drawn into named buffers, one pair for playing
 * and one for the dimmed state, which the destructor gives back.
 */
#include "VXLCtrlPad.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "Ky3PlayerTools.h"
#include "VXLCGBuffers.h"
#include "VXLCtrlSupport.h"
#include "VXLFrameViews.h"
#include "VXLModuleControl.h"
#include "VXLViewGeometry.h"

using namespace VXLCtrlSupport;

VXLCtrlPad::VXLCtrlPad(const QRectF& frame, VXLModuleControl* description, QWidget* parent)
    : VXLCtrl(frame, description, parent)
{
    minHeight = 11;
}

VXLCtrlPad::~VXLCtrlPad()
{
    // Ends a press that is still held, so the pointer does not stay hidden and displaced after the
    // view is gone.
    releaseAllPendingMouseEvents();
    for (QString* name : {&bufferGridPlayMode, &bufferGridSleepMode, &bufferCrossPlayMode, &bufferCrossSleepMode})
        VXLCGBuffers::releaseBufferByVar(*name);
}

// Keeps a point on the pad's pixels: at a width of 100, x = 150 becomes 99 and -3 becomes 0. The
// last max covers a width or height of 0, where the upper bound would be -1.
QPointF VXLCtrlPad::clampedPosition(const QPointF& p, double w, double h)
{
    const double x = p.x() < 0 ? 0 : std::min(p.x(), w - 1);
    const double y = p.y() < 0 ? 0 : std::min(p.y(), h - 1);
    return QPointF(std::max(x, 0.0), std::max(y, 0.0));
}

// Also true while learning, so that the handlers keep the event from the base class and then drop
// it themselves.
bool VXLCtrlPad::ownsMouse() const
{
    return learnBlocksInput(this) || playsOutsideEditMode(this);
}

// The last pixel stands for the maximum, hence width - 1. On a pad 101 wide with a range of -1 to
// 1, x = 25 gives -1 + 0.25 * 2 = -0.5.
void VXLCtrlPad::setValues(const QPointF& at)
{
    const Range across = range(control, 0), up = range(control, 1);
    // A pad one point wide or high has no span: the minimum.
    setFloatValue(across.min + clampedRatio(at.x(), width() - 1) * (across.max - across.min), 0);
    setFloatValue(up.min + clampedRatio(at.y(), height() - 1) * (up.max - up.min), 1);
}

QPointF VXLCtrlPad::lockedPosition(QMouseEvent* e) const
{
    QPointF at = clampedPosition(VXLViewGeometry::toYUp(this, e->position()), width(), height());
    if (e->modifiers() & Qt::ShiftModifier) {
        // With Shift, the axis that moved less since the press is held. From (50, 50) to (70, 55)
        // the result is (70, 50). The choice is made anew for each event, and on a tie x is held.
        if (std::fabs(dragVY - at.y()) < std::fabs(dragVX - at.x()))
            at.setY(dragVY);
        else
            at.setX(dragVX);
    }
    return at;
}

void VXLCtrlPad::mousePressEvent(QMouseEvent* e)
{
    if (!ownsMouse())
        return VXLCtrl::mousePressEvent(e);
    if (learnBlocksInput(this))
        return;
    doubleClicked = false;
    const QPointF at = clampedPosition(VXLViewGeometry::toYUp(this, e->position()), width(), height());
    mouseIsDown = true;
    // The start of the press serves twice: as the axis lock's origin and as the reference point of
    // endPress.
    dragVX = static_cast<float>(at.x());
    dragVY = static_cast<float>(at.y());
    setValues(at);
    Ky3PlayerTools::getMouseScreenCoords(mxScreenCoords, myScreenCoords);
    // Hidden over this view while it holds the mouse.
    setCursor(Qt::BlankCursor);
    update();
}

void VXLCtrlPad::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!ownsMouse())
        return VXLCtrl::mouseDoubleClickEvent(e);
    if (learnBlocksInput(this))
        return;
    // Qt delivers the second press of a double click here instead of to mousePressEvent. The flag
    // makes the release that follows return early, before it could move the pointer.
    doubleClicked = true;
    setFloatValue(0.5, 0);
    setFloatValue(0.5, 1);
    update();
}

void VXLCtrlPad::mouseMoveEvent(QMouseEvent* e)
{
    if (!ownsMouse())
        return VXLCtrl::mouseMoveEvent(e);
    if (learnBlocksInput(this) || !(e->buttons() & Qt::LeftButton))
        return;
    setValues(lockedPosition(e));
    update();
}

void VXLCtrlPad::mouseReleaseEvent(QMouseEvent* e)
{
    if (!ownsMouse())
        return VXLCtrl::mouseReleaseEvent(e);
    if (learnBlocksInput(this))
        return;
    if (doubleClicked) {
        doubleClicked = false;
        return;
    }
    // A release can come without a recorded press, for instance when the press was dropped during
    // learning.
    if (!mouseIsDown)
        return;
    endPress(lockedPosition(e));
    update();
}

// Pressed at x = 50 with the screen point at 400 and released at x = 70, the pointer goes to 400 -
// 50 + 70 = 420.
void VXLCtrlPad::endPress(const QPointF& at)
{
    // Back over the cross: the saved screen point moved as far as the
    // cross moved since the press.
    const double x = mxScreenCoords - dragVX + at.x(), y = myScreenCoords - dragVY + at.y();
    Ky3PlayerTools::setMouseScreenCoords(static_cast<int>(std::trunc(x)), static_cast<int>(std::trunc(y)));
    unsetCursor();
    mouseIsDown = false;
}

void VXLCtrlPad::releaseAllPendingMouseEvents()
{
    if (!mouseIsDown)
        return;
    // Passing the start point itself cancels the movement, so the pointer returns to where it was
    // pressed. A second call does nothing because endPress has cleared mouseIsDown.
    endPress(QPointF(dragVX, dragVY));
}

void VXLCtrlPad::keyPressEvent(QKeyEvent* e)
{
    if (editMode)
        VXLCtrl::keyPressEvent(e);
}

void VXLCtrlPad::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int w = width(), h = height();
    const bool playing = dimAlpha(this) == 1;
    const double a = playing ? 1 : 0.4;
    const QColor line = colour(0, 35, 76, a), border = colour(111, 127, 161, a);

    // The size is part of the name because the grid depends on it. The cross is 10 by 10 at any
    // size, so its names carry none.
    const QString gridName = QString::asprintf(playing ? "CTRL_padPlay_%d.%d" : "CTRL_padPaused_%d.%d", w, h);
    const QImage* grid = VXLCGBuffers::prepareBufferByVar(
        playing ? bufferGridPlayMode : bufferGridSleepMode, gridName,
        [=](QPainter& p) {
            p.setRenderHint(QPainter::Antialiasing, false);
            p.fillRect(QRectF(0, 0, w, h), Qt::black);
            for (int x = 0; x < w; x += 10)
                VXLPixelLines::line(p, x, 0, x, h - 1, line);
            for (int y = 0; y < h; y += 10)
                VXLPixelLines::line(p, 0, y, w - 1, y, line);
            VXLPixelLines::frame(p, 0, 0, w, h, border);
        },
        w, h);
    VXLCGBuffers::drawBuffer(painter, grid, 0, 0);

    const QImage* cross = VXLCGBuffers::prepareBufferByVar(
        playing ? bufferCrossPlayMode : bufferCrossSleepMode,
        QLatin1String(playing ? "CTRL_padCrossPlay" : "CTRL_padCrossPaused"),
        [=](QPainter& p) {
            // The two diagonals, pixel by pixel.
            for (int i = 0; i < 10; ++i) {
                p.fillRect(QRect(i, i, 1, 1), border);
                p.fillRect(QRect(9 - i, i, 1, 1), border);
            }
        },
        10, 10);
    const Range across = range(control, 0), up = range(control, 1);
    // Edit mode shows the default position instead of the current values.
    const double c0 = editMode ? across.def : floatValueAtIndex(0);
    const double c1 = editMode ? up.def : floatValueAtIndex(1);
    // Unclamped: a value outside its range puts the cross outside the pad.
    const double fx = fraction(c0, across, false), fy = fraction(c1, up, false);
    auto place = [](double f, int side) {
        // The clamp keeps extreme values within what the drawing can take, and subtracting 5
        // centres the 10 point cross: 0.5 on a side of 101 gives 50 - 5 = 45.
        const double at = std::trunc(f * side);
        return static_cast<float>(std::clamp(at, -1.0e6, 1.0e6) - 5);
    };
    VXLCGBuffers::drawBuffer(painter, cross, place(fx, w), place(fy, h));
    finishDrawing(painter);
}
