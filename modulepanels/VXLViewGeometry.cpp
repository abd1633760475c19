/*
 * Converts between y-up frames and Qt's y-down geometry by subtracting from a height, and flips
 * painters to match. setFrame keeps the unrounded frame as a property of the widget; frameOf and
 * relayout read it back, so repeated relayouts add no rounding drift. drawText and drawImage
 * expect a painter already flipped by beginYUp.
 */
#include "VXLViewGeometry.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <cmath>

namespace VXLViewGeometry {

QRect toQt(const QRectF& frame, int parentHeight)
{
    const int x = static_cast<int>(std::lround(frame.x()));
    const int w = static_cast<int>(std::lround(frame.width()));
    const int h = static_cast<int>(std::lround(frame.height()));
    const int y = static_cast<int>(std::lround(frame.y()));
    // With a parent height of 100, y 10.4 and height 20.6 round to 10 and 21, and the top lands at
    // 69.
    return QRect(x, parentHeight - y - h, w, h);
}

namespace {

const char* const frameProperty = "vexaloYUpFrame";

}  // namespace

QRectF frameOf(const QWidget* widget)
{
    const QVariant kept = widget->property(frameProperty);
    if (kept.isValid())
        return kept.toRectF();
    const QRect g = widget->geometry();
    const QWidget* parent = widget->parentWidget();
    if (parent == nullptr)
        return QRectF(g.x(), 0, g.width(), g.height());
    return QRectF(g.x(), parent->height() - g.y() - g.height(), g.width(), g.height());
}

void setFrame(QWidget* widget, const QRectF& frame)
{
    // Stored before the parent test, so a widget without a parent keeps its frame too.
    widget->setProperty(frameProperty, frame);
    const QWidget* parent = widget->parentWidget();
    if (parent == nullptr) {
        widget->resize(static_cast<int>(std::lround(frame.width())), static_cast<int>(std::lround(frame.height())));
        return;
    }
    widget->setGeometry(toQt(frame, parent->height()));
}

void relayout(QWidget* widget)
{
    const QVariant kept = widget->property(frameProperty);
    if (kept.isValid() && widget->parentWidget() != nullptr)
        widget->setGeometry(toQt(kept.toRectF(), widget->parentWidget()->height()));
}

QPointF toYUp(const QWidget* widget, const QPointF& position)
{
    return QPointF(position.x(), widget->height() - position.y());
}

void beginYUp(QPainter& painter, int height)
{
    // The order matters: at height 100, y 10 is first negated, then shifted to 90.
    painter.translate(0, height);
    painter.scale(1, -1);
}

void drawText(QPainter& painter, const QPointF& lowerLeft, const QString& text)
{
    const QFontMetricsF metrics(painter.font());
    painter.save();
    // Back to y-down around the point: the text stands upright on its line.
    painter.translate(lowerLeft);
    painter.scale(1, -1);
    // Lifts the baseline by the descent, so the box's bottom meets the point.
    painter.drawText(QPointF(0, -metrics.descent()), text);
    painter.restore();
}

void drawImage(QPainter& painter, const QPointF& lowerLeft, const QImage& image)
{
    painter.save();
    // The origin moves to the image's top edge, because after the flip its rows run downwards.
    painter.translate(lowerLeft.x(), lowerLeft.y() + image.height());
    painter.scale(1, -1);
    painter.drawImage(QPointF(0, 0), image);
    painter.restore();
}

}  // namespace VXLViewGeometry
