// The panels keep the stored frames of controls with y growing upwards from
// the lower left corner of their parent; Qt places widgets from the top
// left. These helpers are the one place where the two meet.
#pragma once

#include <QPointF>
#include <QRect>
#include <QRectF>

class QPainter;
class QString;
class QWidget;
class QImage;

namespace VXLViewGeometry {

// The Qt geometry of a y-up frame inside a parent of that height
// (y_qt = parentHeight - y - h), each coordinate rounded to the nearest
// integer.
QRect toQt(const QRectF& frame, int parentHeight);
// The y-up frame of a widget in its parent: the one kept by setFrame, else
// the one its geometry gives (a widget without parent: y = 0).
QRectF frameOf(const QWidget* widget);
// Sets the widget's geometry from a y-up frame in its parent and keeps the
// frame with the widget (frameOf answers it from then on).
void setFrame(QWidget* widget, const QRectF& frame);
// Places the widget again at its kept frame (after its parent's height
// changed); nothing for a widget without one.
void relayout(QWidget* widget);
// A position in widget coordinates (as events give it) as a y-up point.
QPointF toYUp(const QWidget* widget, const QPointF& position);
// Makes the painter of a widget of that height draw in y-up coordinates.
void beginYUp(QPainter& painter, int height);
// Draws text with the lower left corner of its line box at a y-up point
// (the text itself not mirrored); the painter's font and pen are used.
void drawText(QPainter& painter, const QPointF& lowerLeft, const QString& text);
// Draws an image with its lower left corner at a y-up point, not mirrored.
void drawImage(QPainter& painter, const QPointF& lowerLeft, const QImage& image);

}  // namespace VXLViewGeometry
