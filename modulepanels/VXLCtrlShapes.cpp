/*
 * Paints filled boxes and separator lines that let input through outside edit mode. The colour is
 * taken from the type once, at construction, while corner radii, direction and dotting are read
 * from the description at each drawing. followEditMode ties the widget's transparency for the
 * mouse to editMode; it runs in the constructor, in setEditMode and at the start of both drawings,
 * and the event handlers pass on what still arrives.
 */
#include "VXLCtrlShapes.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "VXLCtrlSupport.h"
#include "VXLFrameViews.h"
#include "VXLModuleControl.h"
#include "VXLViewGeometry.h"

using namespace VXLCtrlSupport;

VXLCtrlShape::VXLCtrlShape(const QRectF& frame, VXLModuleControl* description, QWidget* parent)
    : VXLCtrl(frame, description, parent)
{
    minHeight = 10;
    const QColor c = colourOfType(described(description, &VXLModuleControl::type, static_cast<int32_t>(vxl_CtrlNone)));
    cr = static_cast<float>(c.red());
    cg = static_cast<float>(c.green());
    cb = static_cast<float>(c.blue());
    followEditMode();
}

// The offsets + 1 to + 3 count on the box types following vxl_CtrlRoundBox1 in order.
// vxl_CtrlVLineB has no case and gets its black from the default.
QColor VXLCtrlShape::colourOfType(int type)
{
    switch (type) {
    case vxl_CtrlRoundBox1:
        return QColor(33, 47, 64);
    case vxl_CtrlRoundBox1 + 1:
        return QColor(33, 53, 79);
    case vxl_CtrlRoundBox1 + 2:
        return QColor(3, 19, 42);
    case vxl_CtrlRoundBox1 + 3:
        return QColor(20, 28, 39);
    case vxl_CtrlRoundBox5:
        return QColor(47, 75, 112);
    case vxl_CtrlHLineG:
    case vxl_CtrlVLineG:
        return QColor(111, 127, 161);
    default:
        return QColor(0, 0, 0);
    }
}

QColor VXLCtrlShape::shapeColour() const
{
    return QColor(static_cast<int>(cr), static_cast<int>(cg), static_cast<int>(cb));
}

void VXLCtrlShape::setEditMode(bool on)
{
    // The base goes first: followEditMode reads editMode.
    VXLCtrl::setEditMode(on);
    followEditMode();
}

// The ignore matters when edit mode ended without setEditMode: until the next drawing the widget
// still receives the mouse.
void VXLCtrlShape::mousePressEvent(QMouseEvent* e)
{
    if (editMode)
        VXLCtrl::mousePressEvent(e);
    else
        e->ignore();
}

void VXLCtrlShape::mouseMoveEvent(QMouseEvent* e)
{
    if (editMode)
        VXLCtrl::mouseMoveEvent(e);
    else
        e->ignore();
}

void VXLCtrlShape::mouseReleaseEvent(QMouseEvent* e)
{
    if (editMode)
        VXLCtrl::mouseReleaseEvent(e);
    else
        e->ignore();
}

// Transparency for the mouse does not cover keys, so here the ignore alone passes them on.
void VXLCtrlShape::keyPressEvent(QKeyEvent* e)
{
    if (editMode)
        VXLCtrl::keyPressEvent(e);
    else
        e->ignore();
}

QPainterPath VXLCtrlRoundbox::bezierPathWithRoundedRectangle(const QRectF& rect)
{
    double r[4] = {0, 0, 0, 0};
    if (control != nullptr) {
        // The four radii are copied under one lock so they belong together; without a description
        // the corners stay square.
        control->lock();
        for (int i = 0; i < 4; ++i)
            r[i] = control->radius[i];
        control->unlock();
    }
    // Corners go counterclockwise from the top left, hence the order 0, 2, 3, 1.
    return roundedPath(rect, r[0], r[2], r[3], r[1]);
}

void VXLCtrlShape::followEditMode()
{
    // The two flags should be opposites, so being equal means the attribute is out of date.
    if (testAttribute(Qt::WA_TransparentForMouseEvents) == editMode)
        setAttribute(Qt::WA_TransparentForMouseEvents, !editMode);
}

void VXLCtrlRoundbox::paintEvent(QPaintEvent*)
{
    followEditMode();
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillPath(bezierPathWithRoundedRectangle(QRectF(0, 0, width(), height())), shapeColour());
    painter.setRenderHint(QPainter::Antialiasing, false);
    finishDrawing(painter);
}

bool VXLCtrlLine::vertical() const
{
    const int type = described(control, &VXLModuleControl::type, static_cast<int32_t>(vxl_CtrlNone));
    return type == vxl_CtrlVLineB || type == vxl_CtrlVLineG;
}

void VXLCtrlLine::paintEvent(QPaintEvent*)
{
    followEditMode();
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int w = width(), h = height();
    const QColor c = shapeColour();
    const bool upright = vertical();
    const int across = upright ? w / 2 : h / 2, length = upright ? h : w;
    if (described(control, &VXLModuleControl::shapeDots, false)) {
        // A point every 3 from the start.
        for (int at = 0; at < length; at += 3) {
            if (upright)
                VXLPixelLines::line(painter, across, at, across, at, c);
            else
                VXLPixelLines::line(painter, at, across, at, across, c);
        }
    } else if (upright) {
        // Both ends are drawn, so the last point is length - 1.
        VXLPixelLines::line(painter, across, 0, across, length - 1, c);
    } else {
        VXLPixelLines::line(painter, 0, across, length - 1, across, c);
    }
    finishDrawing(painter);
}
