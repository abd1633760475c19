/*
 * Turns the pointer and the arrow keys into the value of a bar slider or a round knob, and draws
 * both. The slider keeps no drag state: a press or move sets the value from its place, and arrows
 * go from tick to tick. On a large knob a press near the rim sets the value by angle; further in,
 * or on a small knob, it starts a relative drag with the pointer hidden and moved back to the
 * press. That drag lasts until endDrag, reached from the release, releaseAllPendingMouseEvents or
 * the destructor.
 */
#include "VXLCtrlSlider.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Ky3PlayerTools.h"
#include "VXLCtrlSupport.h"
#include "VXLFrameViews.h"
#include "VXLModuleControl.h"
#include "VXLViewGeometry.h"
#include "VXLViewRefresher.h"

using namespace VXLCtrlSupport;

namespace VXLCtrlArrows {

// An event may stand for several presses, as its count tells; a count below 1 is taken as one.
int steps(const QKeyEvent* e)
{
    const int count = std::max(1, e->count());
    if (e->key() == Qt::Key_Left)
        return -count;
    if (e->key() == Qt::Key_Right)
        return count;
    return 0;
}

}  // namespace VXLCtrlArrows

namespace {

// The arrow steps a control out of edit mode takes: none while a learn
// mode is on; a key without steps is passed on.
int takenSteps(const VXLCtrl* view, QKeyEvent* e)
{
    if (learnBlocksInput(view))
        return 0;
    const int d = VXLCtrlArrows::steps(e);
    if (d == 0)
        e->ignore();
    return d;
}

}  // namespace

// --- Slider -----------------------------------------------------------------------------------

VXLCtrlSlider::VXLCtrlSlider(const QRectF& frame, VXLModuleControl* description, QWidget* parent)
    : VXLCtrl(frame, description, parent)
{
}

// Moves v to the d-th tick from its place, with ticks 6 points apart along length. The place is
// rounded to a whole point first, with an exact half going down.
double VXLCtrlSlider::tickStep(double v, double min, double max, double length, int d)
{
    const Range r{min, max, min};
    const double f = fraction(v, r);
    const double exact = f * length;
    double pos = std::trunc(exact);
    if (exact - pos > 0.5)
        pos += 1;
    // Between ticks, the floor below already makes the first step to the left. With length 100 and
    // place 20, d = -1 becomes 0 and gives 18, while d = 1 gives 24; from 18 itself, d = -1 gives
    // 12. A result past either end is held there by clampedRatio.
    if (std::fmod(pos, 6.0) != 0 && d < 0)
        d += 1;
    const double newPos = 6 * std::floor(pos / 6) + 6 * d;
    return min + clampedRatio(newPos, length) * (max - min);
}

bool VXLCtrlSlider::takePointer(QMouseEvent* e)
{
    if (learnBlocksInput(this))
        return true;
    if (!playsOutsideEditMode(this))
        return false;
    const QPointF p = VXLViewGeometry::toYUp(this, e->position());
    // The length excludes the border. At width 102 and a range of 0 to 10, x = 50 gives 0.5 and
    // the value 5.
    const double f = vertical ? clampedRatio(p.y(), height() - 2) : clampedRatio(p.x(), width() - 2);
    const Range r = range(control);
    setFloatValue(r.min + f * (r.max - r.min), 0);
    update();
    return true;
}

void VXLCtrlSlider::mousePressEvent(QMouseEvent* e)
{
    if (!takePointer(e))
        VXLCtrl::mousePressEvent(e);
}

void VXLCtrlSlider::mouseMoveEvent(QMouseEvent* e)
{
    if (!takePointer(e))
        VXLCtrl::mouseMoveEvent(e);
}

void VXLCtrlSlider::mouseReleaseEvent(QMouseEvent* e)
{
    // A release sets no value, since the last press or move has done so; it is just kept from the
    // base class.
    if (learnBlocksInput(this) || playsOutsideEditMode(this))
        return;
    VXLCtrl::mouseReleaseEvent(e);
}

void VXLCtrlSlider::keyPressEvent(QKeyEvent* e)
{
    if (editMode)
        return VXLCtrl::keyPressEvent(e);
    const int d = takenSteps(this, e);
    if (d == 0)
        return;
    const Range r = range(control);
    const double length = vertical ? height() - 2 : width() - 2;
    setFloatValue(tickStep(floatValueAtIndex(0), r.min, r.max, length, d), 0);
    VXLViewRefresher::refreshView(this);
}

void VXLCtrlSlider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int w = width(), h = height();
    const double a = dimAlpha(this);
    painter.fillRect(QRectF(1, 1, w - 2, h - 2), colour(3, 19, 42, a));
    const Range r = range(control);
    const double f = fraction(shownValue(this, r), r);
    const QColor fill = colour(0, 85, 230, a);
    // The fill covers the border's pixels on both long sides, so the border has to be drawn after
    // it.
    if (vertical)
        painter.fillRect(QRectF(0, 1, w, std::round(f * (h - 2))), fill);
    else
        painter.fillRect(QRectF(1, 0, std::round(f * (w - 2)), h), fill);
    // The border of the pixels 0 to w - 1 without its corners, and the
    // inner corner points at half the alpha.
    using VXLPixelLines::line;
    const QColor border = colour(111, 127, 161, a), half = colour(111, 127, 161, a / 2);
    line(painter, 1, 0, w - 2, 0, border);
    line(painter, 1, h - 1, w - 2, h - 1, border);
    line(painter, 0, 1, 0, h - 2, border);
    line(painter, w - 1, 1, w - 1, h - 2, border);
    for (const QPoint& p : {QPoint(1, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2), QPoint(w - 2, 1)})
        line(painter, p.x(), p.y(), p.x(), p.y(), half);
    const int length = vertical ? h : w;
    // Marks stand at the same multiples of 6 that tickStep uses; a length of 20 shows 6 and 12.
    for (int at = 6; at < length - 2; at += 6) {
        if (vertical)
            line(painter, 1, at, 3, at, half);
        else
            line(painter, at, 1, at, 3, half);
    }
    finishDrawing(painter);
}

// --- Knob ---------------------------------------------------------------------------------------

namespace {

constexpr double largeKnob = 34;
// 4/3 in single precision: it stretches the three quarters of a turn that an open ring covers to 0
// to 1.
constexpr double wrapFactor = 1.3333333730697632;

}  // namespace

VXLCtrlKnob::VXLCtrlKnob(const QRectF& frame, VXLModuleControl* description, bool isCircular, QWidget* parent)
    : VXLCtrl(frame, description, parent), circular(isCircular)
{
    squareSize = true;
}

VXLCtrlKnob::~VXLCtrlKnob()
{
    if (dragMode && !editMode)
        endDrag();
}

double VXLCtrlKnob::limit(double v, double min, double max, bool isCircular)
{
    // The ends are put in order first because std::clamp requires it; a range may run downwards.
    if (!isCircular)
        return std::clamp(v, std::min(min, max), std::max(min, max));
    if (!(max > min) || !std::isfinite(v))
        return v;
    const double span = max - min;
    // With a range of 0 to 360, 370 becomes 10, -10 becomes 350, and 720 becomes 360 by the rule
    // below. 360 itself also stays, so the maximum can be reached.
    double wrapped = std::fmod(v - min, span);
    if (wrapped < 0)
        wrapped += span;
    // A whole number of spans above min lands on max, as stepping down by
    // spans does.
    if (wrapped == 0 && v > min)
        return max;
    return min + wrapped;
}

bool VXLCtrlKnob::ringFraction(double t, bool isCircular, double& f)
{
    if (isCircular) {
        f = t;
        return true;
    }
    // t counts turns clockwise from the top, so this is the open quarter at the bottom, where a
    // press has no value.
    if (t >= 0.375 && t <= 0.625)
        return false;
    // Counts from the lower left end of the ring: the top, t = 0, gives -0.625, then 0.375, and f
    // = 0.5.
    double m = std::fmod(t - 0.625, 1.0);
    if (m < 0)
        m += 1.0;
    f = m * wrapFactor;
    return true;
}

void VXLCtrlKnob::setLimited(double v)
{
    const Range r = range(control);
    v = limit(v, r.min, r.max, circular);
    // limit hands NaN back, and a circular knob infinities too; they must not reach the value.
    if (std::isfinite(v))
        setFloatValue(v, 0);
}

void VXLCtrlKnob::mousePressEvent(QMouseEvent* e)
{
    if (learnBlocksInput(this))
        return;
    if (!playsOutsideEditMode(this))
        return VXLCtrl::mousePressEvent(e);
    mouseDragOrigin = mouseDrag = e->scenePosition();
    const QPointF p = VXLViewGeometry::toYUp(this, e->position());
    const double w = width(), h = height();
    const double dx = w / 2 - p.x(), dy = p.y() - h / 2;
    const double dist = std::hypot(dx, dy);
    if (dist > w / 2)
        return;
    // The outer 7 points of a large knob set the value at once and start no drag, so later moves
    // do nothing. At width 40 that is a distance above 13 and up to 20.
    if (dist > w / 2 - 7 && w >= largeKnob) {
        double t = std::atan2(dx, dy) / (-2 * std::numbers::pi);
        if (t < 0)
            t += 1;
        double f = 0;
        if (!ringFraction(t, circular, f))
            return;
        const Range r = range(control);
        setFloatValue(r.min + f * (r.max - r.min), 0);
        update();
        return;
    }
    dragMode = true;
    movedBackFrom.reset();
    moveBackPending = pointerPlacesItself = false;
    Ky3PlayerTools::getMouseScreenCoords(mxScreenCoords, myScreenCoords);
    // Hidden over this view while it holds the mouse.
    setCursor(Qt::BlankCursor);
    update();
}

void VXLCtrlKnob::mouseMoveEvent(QMouseEvent* e)
{
    if (learnBlocksInput(this))
        return;
    if (!playsOutsideEditMode(this))
        return VXLCtrl::mouseMoveEvent(e);
    if (!dragMode)
        return;
    // Window positions with y upwards: up increases as right does.
    const QPointF loc = e->scenePosition();
    if (moveBackPending && loc == mouseDragOrigin) {
        // The move back's own move: no step.
        moveBackPending = false;
        return;
    }
    // Say the press was at x = 100 and the pointer was moved back from 120. A next place of 102 is
    // nearer the press and makes a step of 2; one of 121 is nearer 120, makes a step of 1, and
    // ends the moving back for this drag.
    if (movedBackFrom) {
        // A mouse goes on from the press it was moved back to; a pointer
        // that places itself goes on from where it was (its next place lies
        // nearer that), and so does one the move back did not move.
        const QPointF fromThere = loc - *movedBackFrom, fromPress = loc - mouseDragOrigin;
        if (QPointF::dotProduct(fromThere, fromThere) < QPointF::dotProduct(fromPress, fromPress)) {
            pointerPlacesItself = true;
            mouseDrag = *movedBackFrom;
        }
        movedBackFrom.reset();
    }
    const QPointF previous = mouseDrag;
    mouseDrag = loc;
    // The axis is the one with the larger distance from the press, horizontal on a tie, but the
    // step is the change since the last move. At 0.005 of the range per point, 200 points cover
    // it.
    const double step = std::fabs(mouseDragOrigin.x() - loc.x()) >= std::fabs(mouseDragOrigin.y() - loc.y())
                            ? loc.x() - previous.x()
                            : previous.y() - loc.y();
    const Range r = range(control);
    setLimited(floatValueAtIndex(0) + (r.max - r.min) * 0.005 * step);
    update();
    // Moving the pointer back after 16 points keeps a long drag from running into the edge of the
    // screen.
    if (!pointerPlacesItself &&
        (std::fabs(loc.x() - mouseDragOrigin.x()) > 16 || std::fabs(loc.y() - mouseDragOrigin.y()) > 16)) {
        // The warp comes back as a move to the origin: a step of 0.
        Ky3PlayerTools::setMouseScreenCoords(mxScreenCoords, myScreenCoords);
        mouseDrag = mouseDragOrigin;
        movedBackFrom = loc;
        moveBackPending = true;
    }
}

void VXLCtrlKnob::mouseReleaseEvent(QMouseEvent* e)
{
    if (learnBlocksInput(this))
        return;
    if (!playsOutsideEditMode(this))
        return VXLCtrl::mouseReleaseEvent(e);
    if (!dragMode)
        return;
    endDrag();
    update();
}

// Relies on the screen place stored by the press, so callers check dragMode first. Clearing it
// makes a second call through them harmless.
void VXLCtrlKnob::endDrag()
{
    dragMode = false;
    Ky3PlayerTools::setMouseScreenCoords(mxScreenCoords, myScreenCoords);
    unsetCursor();
}

void VXLCtrlKnob::releaseAllPendingMouseEvents()
{
    if (dragMode && !editMode)
        endDrag();
}

void VXLCtrlKnob::keyPressEvent(QKeyEvent* e)
{
    if (editMode)
        return VXLCtrl::keyPressEvent(e);
    const int d = takenSteps(this, e);
    if (d == 0)
        return;
    const Range r = range(control);
    setLimited(floatValueAtIndex(0) + (r.max - r.min) * 0.005 * d);
    VXLViewRefresher::refreshView(this);
}

void VXLCtrlKnob::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    painter.setRenderHint(QPainter::Antialiasing, true);
    const double w = width(), h = height();
    const double a = dimAlpha(this);
    const bool large = w >= largeKnob;
    // Degrees clockwise from the top. An open knob runs from 225 at the lower left over the top to
    // 495, that is 135, at the lower right; ringFraction has to keep to the same ends, 0.625 and
    // 0.375 of a turn.
    const double start = circular ? 0 : 225, span = circular ? 360 : 270;
    const QRectF bounds(-1, -1, w + 2, h + 2);
    if (large) {
        paintTranslucent(painter, bounds, colour(40, 61, 88, a), [&](QPainter& p, const QColor& c) {
            QPen ring(c, 6);
            ring.setCapStyle(Qt::FlatCap);
            p.setPen(ring);
            p.setBrush(Qt::NoBrush);
            if (circular) {
                p.drawEllipse(QRectF(3, 3, w - 6, h - 6));
            } else {
                // From 315 degrees counterclockwise to 225 (y up): the bottom
                // quarter stays open. Qt's arc angles run the other way here.
                const double radius = w / 2 - 3;
                const QRectF box(w / 2 - radius, h / 2 - radius, 2 * radius, 2 * radius);
                QPainterPath arc;
                arc.arcMoveTo(box, -315);
                arc.arcTo(box, -315, -270);
                p.drawPath(arc);
            }
        });
    }
    const QRectF body = large ? QRectF(9, 9, w - 18, h - 18) : QRectF(0, 0, w, h);
    const Range r = range(control);
    const double f = fraction(shownValue(this, r), r, false);
    const double theta = (std::clamp(f, 0.0, 1.0) * span + start) * std::numbers::pi / 180;
    // (0, y) turned clockwise by theta, about the centre.
    auto turned = [&](double y) { return QPointF(w / 2 + y * std::sin(theta), h / 2 + y * std::cos(theta)); };
    QPainterPath path;
    // With this rule the small circle inside the body becomes a hole, not a second filled shape.
    path.setFillRule(Qt::OddEvenFill);
    path.addEllipse(body);
    const QPointF dot = turned(body.height() / 2 - 4);
    path.addEllipse(QRectF(dot.x() - 2, dot.y() - 2, 4, 4));
    const QColor face = dragMode ? colour(255, 78, 0, a) : colour(145, 145, 145, a);
    painter.setPen(Qt::NoPen);
    paintTranslucent(painter, bounds, face, [&](QPainter& p, const QColor& c) { p.fillPath(path, c); });
    if (large) {
        // The mark lies on the ring, which takes up the outer 6 points.
        QPen indicator(face, 2);
        indicator.setCapStyle(Qt::FlatCap);
        painter.setPen(indicator);
        painter.drawLine(turned(h / 2 - 5), turned(h / 2 - 1));
    }
    finishDrawing(painter);
}
