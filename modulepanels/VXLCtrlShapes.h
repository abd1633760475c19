// Decorative controls: rounded boxes and separator lines. They hold no
// values, are never dimmed, and take the mouse and the keys only in edit
// mode (outside it clicks reach whatever lies under them).
//
// A box is filled in its kind's colour with each corner rounded by the
// description's radius of that corner (0 top left, 1 top right, 2 bottom
// left, 3 bottom right). A line runs across the middle of its view,
// horizontally or vertically by its kind, black or grey, solid or dotted
// (one point every 3).
#pragma once

#include <QColor>

#include "VXLCtrl.h"

class VXLCtrlShape : public VXLCtrl {
    Q_OBJECT
public:
    VXLCtrlShape(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr);

    void setEditMode(bool on) override;
    // The kind's colour (0-255 components); black for a type that is none
    // of the boxes and lines.
    static QColor colourOfType(int type);

    float cr = 0, cg = 0, cb = 0;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    QColor shapeColour() const;
    // Outside edit mode the shape is not there for the mouse (also when
    // the edit mode was changed without setEditMode: checked at drawing).
    void followEditMode();
};

class VXLCtrlRoundbox : public VXLCtrlShape {
    Q_OBJECT
public:
    using VXLCtrlShape::VXLCtrlShape;
    // The box's outline over rect, by the description's corner radii.
    QPainterPath bezierPathWithRoundedRectangle(const QRectF& rect);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class VXLCtrlLine : public VXLCtrlShape {
    Q_OBJECT
public:
    using VXLCtrlShape::VXLCtrlShape;
    bool vertical() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
