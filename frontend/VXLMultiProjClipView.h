// The clip editor of the multi-output window: the composition area with
// its centre, the output frame and the clips of the setup as rectangles.
// A click selects the clip under it; dragging moves the current clip (4),
// resizes it by one of its four 10-point corner handles (0 at (X, Y), 1 at
// (X + WIDTH, Y), 2 at (X + WIDTH, Y + HEIGHT), 3 at (X, Y + HEIGHT)) or
// pans the view outside every clip (5); 6 is idle. Shift keeps a move to
// one axis; the arrow keys nudge the clip by one unit. While a clip is
// dragged its snapped rectangle is held in "TX", "TY", "TW", "TH" and made
// final at the release, when the setup is stored.
//
// Composition units have their origin at the composition centre and y
// upwards; the view maps them with its pan offset and zoom factor:
// the centre at (w / 2 + viewDeltaX, h / 2 + viewDeltaY) of the view's
// y-up coordinates, a unit viewScale points long. Main thread only.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <plist/plist.h>

class QComboBox;
class VXLMultiProjSetup;

class VXLMultiProjClipView : public QWidget {
    Q_OBJECT
public:
    explicit VXLMultiProjClipView(QWidget* parent = nullptr);

    // Zoom by the selected tag of viewPercent: 25, 50, 100, 150, 200 %.
    void viewScaleChanged();
    // The composition centre back to the middle of the view.
    void recenter();

    // The composition centre in y-up view coordinates.
    QPointF centre() const;
    // A clip's rectangle in y-up view coordinates: its snapped one while it
    // is dragged (snapped), else its own.
    QRectF clipRect(plist_t clip, bool snapped) const;
    // The width of the output frame by the preview ratio preference.
    static double outputFrameWidth();

    VXLMultiProjSetup* setupController = nullptr;
    QComboBox* viewPercent = nullptr;
    int dragMode = 6;
    QPointF dragStartPoint;
    QPointF initialDragPoint;
    float initialDragX = 0;
    float initialDragY = 0;
    double viewDeltaX = 0;
    double viewDeltaY = 0;
    double viewScale = 1.0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The press at p (y-up) against the current clip.
    void press(const QPointF& p, bool again);
};
