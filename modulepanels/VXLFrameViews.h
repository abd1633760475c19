// Two small views of the module panels that never take clicks or the key
// focus: the white corner brackets a module window lays around the control
// that holds the key focus, and the editor's rubber-band rectangle.
#pragma once

#include <QWidget>

class VXLFocusView : public QWidget {
    Q_OBJECT
public:
    // Hidden, transparent for the mouse.
    explicit VXLFocusView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class VXLSelectView : public QWidget {
    Q_OBJECT
public:
    explicit VXLSelectView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

namespace VXLPixelLines {

// A one-point line of a y-up painter from (x0, y0) to (x1, y1), horizontal
// or vertical, covering the pixels at both ends, drawn without antialiasing.
void line(QPainter& painter, int x0, int y0, int x1, int y1, const QColor& color);
// The outline of the pixels (x, y) to (x + w - 1, y + h - 1).
void frame(QPainter& painter, int x, int y, int w, int h, const QColor& color);

}  // namespace VXLPixelLines
