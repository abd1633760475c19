// Colour and grey pickers.
//
// The field, the wheel and the grey ramp draw a picture of their own and
// take the colour of its pixel under the pointer: red, green and blue (or
// the grey level) as byte / 255 into values 0 to 2 (0), in that order,
// whatever the description's ranges. A picture is built once per size in
// an engine canvas (red, green, blue, alpha bytes) and drawn as an image;
// presses on the one-point border, or off the wheel's square, pick nothing.
//
// The system colour picker holds a colour well that opens the shared
// colour dialog; the dialog's colour, mapped into each value's range, sets
// values 0 to 3 (red, green, blue, alpha). Values set by scripts are shown
// by the well as they are, at the next periodical.
#pragma once

#include <QColor>
#include <QImage>

#include <memory>

#include "VXLCtrl.h"

class PexaCanvas;
class QColorDialog;

// The picture picker of one kind.
class VXLCtrlPicturePicker : public VXLCtrl {
    Q_OBJECT
public:
    enum Kind { Field, Wheel, Grey };

    VXLCtrlPicturePicker(const QRectF& frame, VXLModuleControl* description, Kind kind, QWidget* parent = nullptr);
    ~VXLCtrlPicturePicker() override;

    // The colour of a hue position u in [0, 3]: red, yellow, green, cyan,
    // blue, magenta, red at every half.
    struct RGB {
        double r = 0, g = 0, b = 0;
    };
    static RGB hue(double u);
    // The pictures into a canvas (row 0 at the top). The field and the
    // ramp want width > 9 and height > 1, the wheel a radius of 1 or more;
    // otherwise the canvas is left empty.
    static void buildField(PexaCanvas& canvas, int width, int height);
    static void buildGrey(PexaCanvas& canvas, int width, int height);
    static void buildWheel(PexaCanvas& canvas, double radius);

    // The picture as drawn last (null before the first drawing or when the
    // view is too small for one), and how many times one was built.
    const QImage& picture() const { return image; }
    int builds() const { return buildCount; }

    const Kind kind;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The picture for the view's size, built when the size changed.
    void prepare();
    // The pixel of the picture under a widget position: the values set
    // (true), or nothing picked.
    bool pick(const QPointF& position);
    // The event taken by the picker (learn mode included), else the base's.
    bool takes(QMouseEvent* event);

    std::unique_ptr<PexaCanvas> canvas;  // GUI thread
    QImage image;
    int wantedWidth = -1, wantedHeight = -1;
    int buildCount = 0;
};

class VXLCtrlColorPicker : public VXLCtrlPicturePicker {
    Q_OBJECT
public:
    VXLCtrlColorPicker(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr)
        : VXLCtrlPicturePicker(frame, description, Field, parent)
    {
    }
};

class VXLCtrlCColorPicker : public VXLCtrlPicturePicker {
    Q_OBJECT
public:
    VXLCtrlCColorPicker(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr)
        : VXLCtrlPicturePicker(frame, description, Wheel, parent)
    {
    }
};

class VXLCtrlGrayPicker : public VXLCtrlPicturePicker {
    Q_OBJECT
public:
    VXLCtrlGrayPicker(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr)
        : VXLCtrlPicturePicker(frame, description, Grey, parent)
    {
    }
};

class VXLCtrlSysColorPicker;

// The well of a system colour picker: it fills its control, shows the
// colour and, clicked outside edit mode and learn mode, connects itself to
// the shared colour dialog (it is active until the dialog closes or
// another well takes it). In edit mode and learn mode the clicks go on to
// the control.
class VXLModColorWell : public QWidget {
    Q_OBJECT
public:
    VXLModColorWell(const QRectF& frame, VXLCtrlSysColorPicker* controller);
    ~VXLModColorWell() override;

    QColor color() const { return shown; }
    void setColor(const QColor& color);
    bool isActive() const { return active == this; }
    // Connects the well to the dialog and shows it, as a click does.
    void activate();
    void deactivate();

    // The one non-modal dialog of all wells, showing alpha; made at the
    // first use.
    static QColorDialog* sharedDialog();

    VXLCtrlSysColorPicker* superCtrl;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Clicks go to the control in edit mode and while a learn mode is on.
    bool leavesClicks() const;

    QColor shown;
    static VXLModColorWell* active;
};

class VXLCtrlSysColorPicker : public VXLCtrl {
    Q_OBJECT
public:
    VXLCtrlSysColorPicker(const QRectF& frame, VXLModuleControl* description, QWidget* parent = nullptr);

    // The dialog's colour into values 0 to 3, each mapped into its range.
    void valueChanged(const QColor& color);
    // A script's values shown by the well, unmapped.
    void spendTime() override;
    // The well back to the defaults; the values stay.
    void resetToDefaults() override;

    VXLModColorWell* field = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::atomic<bool> defaultsWanted{false};
};
