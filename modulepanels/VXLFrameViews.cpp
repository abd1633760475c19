#include "VXLFrameViews.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "VXLViewGeometry.h"

namespace VXLPixelLines {

void line(QPainter& painter, int x0, int y0, int x1, int y1, const QColor& color)
{
    const int x = std::min(x0, x1), y = std::min(y0, y1);
    const QRect r(x, y, std::abs(x1 - x0) + 1, std::abs(y1 - y0) + 1);
    // Qt's raster engine blends a translucent colour row by row and hands a
    // tall rectangle's rows to its thread pool, far dearer than the blend of
    // a line: in bands of a few rows it blends them at once, the same pixels.
    constexpr int band = 32;
    if (color.alpha() == 255 || r.height() <= band) {
        painter.fillRect(r, color);
        return;
    }
    for (int top = r.top(); top <= r.bottom(); top += band)
        painter.fillRect(QRect(r.x(), top, r.width(), std::min(band, r.bottom() - top + 1)), color);
}

void frame(QPainter& painter, int x, int y, int w, int h, const QColor& color)
{
    if (w <= 0 || h <= 0)
        return;
    line(painter, x, y, x + w - 1, y, color);
    line(painter, x, y + h - 1, x + w - 1, y + h - 1, color);
    // The sides without the corners: a translucent colour covers each pixel once.
    if (h > 2) {
        line(painter, x, y + 1, x, y + h - 2, color);
        line(painter, x + w - 1, y + 1, x + w - 1, y + h - 2, color);
    }
}

}  // namespace VXLPixelLines

namespace {

void setUpPassive(QWidget* view)
{
    view->setAttribute(Qt::WA_TransparentForMouseEvents);
    view->setFocusPolicy(Qt::NoFocus);
    view->hide();
}

}  // namespace

VXLFocusView::VXLFocusView(QWidget* parent) : QWidget(parent)
{
    setUpPassive(this);
}

void VXLFocusView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int w = width(), h = height();
    const QColor white(255, 255, 255);
    using VXLPixelLines::line;
    line(painter, 0, 0, 4, 0, white);
    line(painter, 0, 0, 0, 4, white);
    line(painter, w - 1, 0, w - 1, 4, white);
    line(painter, w - 1, 0, w - 5, 0, white);
    line(painter, 0, h - 1, 4, h - 1, white);
    line(painter, 0, h - 1, 0, h - 5, white);
    line(painter, w - 1, h - 1, w - 1, h - 5, white);
    line(painter, w - 1, h - 1, w - 5, h - 1, white);
}

VXLSelectView::VXLSelectView(QWidget* parent) : QWidget(parent)
{
    setUpPassive(this);
}

void VXLSelectView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRect(0, 0, width(), height()), QColor(0, 0, 0, 128));
    VXLPixelLines::frame(painter, 0, 0, width(), height(), QColor(255, 78, 0, 128));
}
