// Sliders and knobs: one number each, value 0 of their control, set through
// the value path only.
//
// A slider maps the pointer's place along its bar to the range and steps
// to its 6-point tick marks with the Left and Right arrows. A knob maps a
// press on its ring (knobs 34 points wide or more) to the clockwise angle
// from 12 o'clock; any other press starts a relative drag of half a percent
// of the range per point, the pointer hidden and moved back to where it
// was whenever it strays more than 16 points. A pointer that goes on from
// where it was instead (one that places itself, as a tablet, a remote
// desktop's or a test tool's does, or one the system did not move) is
// moved back no more in that drag. A plain knob sweeps 270 degrees and
// clamps; a circular one turns fully and wraps.
#pragma once

#include <optional>

#include "VXLCtrl.h"

class VXLCtrlSlider : public VXLCtrl {
    Q_OBJECT
public:
    VXLCtrlSlider(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr);

    // The arrow steps: d tick steps (negative leftwards) from value v, as
    // the new value; a bar length (w - 2 or h - 2) of 0 or less gives min.
    static double tickStep(double v, double min, double max, double length, int d);

    bool vertical = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Pressed or dragged while playing: the value of the pointer's place
    // (true: the event is taken, also while a learn mode ignores it).
    bool takePointer(QMouseEvent* event);
};

class VXLCtrlKnob : public VXLCtrl {
    Q_OBJECT
public:
    VXLCtrlKnob(const QRectF& frame, VXLModuleControl* description, bool circular, QWidget* parent = nullptr);
    ~VXLCtrlKnob() override;

    // A knob value after a step: a plain knob clamps to [min, max]; a
    // circular one with max > min wraps into it; otherwise v as it is.
    static double limit(double v, double min, double max, bool circular);
    // The fraction a press on the ring gives, from the clockwise angle t
    // (in turns from 12 o'clock); false in the bottom quarter of a plain
    // knob.
    static bool ringFraction(double t, bool circular, double& f);

    void releaseAllPendingMouseEvents() override;

    int mxScreenCoords = 0, myScreenCoords = 0;
    bool circular = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Ends a relative drag: the pointer back where it was and shown again.
    void endDrag();
    void setLimited(double v);

    // Where the pointer was when the drag last moved it back to the press,
    // until the first move after that shows which way the pointer goes on.
    std::optional<QPointF> movedBackFrom;
    // The move back's own move to the press is still to come.
    bool moveBackPending = false;
    // The pointer goes on from where it was after a move back: the drag
    // moves it back no more.
    bool pointerPlacesItself = false;
};

namespace VXLCtrlArrows {

// The arrow steps of a key event: -1 per Left, +1 per Right, times the
// event's repeat count; every other key (Up and Down too) counts 0.
int steps(const QKeyEvent* event);

}  // namespace VXLCtrlArrows
