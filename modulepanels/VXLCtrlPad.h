// The XY pad: a 10-point grid with a cross; the pointer's place sets value
// 0 (across) and value 1 (up) at once, each mapped into its range, clamped
// to the pad's edges. A double click puts both values at 0.5 as they are.
// While the button is held the pointer is hidden over the pad; at the
// release it is put back over the cross. Shift keeps a drag on the axis it
// moved most along.
//
// Grid and cross are drawn once into shared named buffers (the grid's name
// carries the pad's size and look), and every drawing composites them; the
// cross stands at the values unclamped, clipped by the pad.
#pragma once

#include <QString>

#include "VXLCtrl.h"

class VXLCtrlPad : public VXLCtrl {
    Q_OBJECT
public:
    VXLCtrlPad(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr);
    ~VXLCtrlPad() override;

    // A y-up position clamped to a pad of w x h: 0 below 0, w - 1 (h - 1)
    // beyond.
    static QPointF clampedPosition(const QPointF& p, double w, double h);

    void releaseAllPendingMouseEvents() override;

    int mxScreenCoords = 0, myScreenCoords = 0;
    float dragVX = 0, dragVY = 0;
    bool mouseIsDown = false;
    // The names of the shared buffers held.
    QString bufferGridPlayMode, bufferGridSleepMode, bufferCrossPlayMode, bufferCrossSleepMode;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The event taken by the pad's own handling (also while a learn mode
    // ignores it).
    bool ownsMouse() const;
    // The values of a clamped position, value 0 first.
    void setValues(const QPointF& at);
    QPointF lockedPosition(QMouseEvent* event) const;
    void endPress(const QPointF& at);

    bool doubleClicked = false;
};
