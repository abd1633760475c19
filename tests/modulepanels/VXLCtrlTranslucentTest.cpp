// Translucent control shapes drawn through a coverage image, and tall
// translucent frame lines drawn in bands: the pixels of a direct drawing in
// the same colour, on the same destination.
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "VXLCtrlSupport.h"
#include "VXLFrameViews.h"

namespace {

// A destination with a different colour in every pixel, so that the blend
// with what lies below is compared too.
QImage destination()
{
    // Red steps by 7 and green by 11, both odd, so neither repeats modulo 256 within the image and
    // no two pixels share a colour. qRgb sets alpha to 255, so the destination is opaque.
    QImage image(90, 70, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 7) & 255, (y * 11) & 255, (x * y) & 255));
    return image;
}

using Draw = std::function<void(QPainter&, const QColor&)>;

}  // namespace

// Runs 3 shapes through 3 painter setups in 4 colours, 36 cases, drawing each twice on fresh
// destinations and counting the pixels that differ.
TEST(TranslucentShapes, GiveThePixelsOfADirectDrawing)
{
    const QRectF box(3, 3, 34, 34);
    QPainterPath arc;
    // Without this move, arcTo would join the path's start at (0, 0) to the arc with a line. The
    // arc runs clockwise from 45 to 135 degrees, leaving a 90-degree gap at low y, which the y-up
    // setups show at the bottom.
    arc.arcMoveTo(box, -315);
    arc.arcTo(box, -315, -270);
    QPainterPath body;
    // The dot lies wholly inside the larger ellipse, so odd-even filling leaves it as a hole;
    // winding fill would cover it.
    body.setFillRule(Qt::OddEvenFill);
    body.addEllipse(QRectF(9, 9, 22, 22));
    body.addEllipse(QRectF(17.3, 24.1, 4, 4));
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(0, 0, 60, 20), 4, 4);
    const auto ring = [](const QPainterPath& path) -> Draw {
        // The path is captured by value because the callback outlives this call's reference.
        return [path](QPainter& p, const QColor& c) {
            QPen pen(c, 6);
            pen.setCapStyle(Qt::FlatCap);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            p.drawPath(path);
        };
    };
    const auto fill = [](const QPainterPath& path) -> Draw {
        return [path](QPainter& p, const QColor& c) { p.fillPath(path, c); };
    };
    struct Shape {
        const char* name;
        Draw draw;
        // In the shape's own coordinates, before the setup's transform. The ring's pen reaches 3
        // units either side of its box, so it covers 0 to 40, and the bounds leave one unit more
        // around it.
        QRectF bounds;
    };
    const Shape shapes[] = {
        {"knob ring", ring(arc), QRectF(-1, -1, 42, 42)},
        {"knob body and dot", fill(body), QRectF(-1, -1, 42, 42)},
        {"button", fill(rounded), QRectF(0, 0, 60, 20)},
    };
    struct Setup {
        const char* name;
        std::function<void(QPainter&)> apply;
    };
    const Setup setups[] = {
        {"y up", [](QPainter& p) {
             p.translate(10, 50);
             p.scale(1, -1);
         }},
        {"y up, half-pixel place, clipped", [](QPainter& p) {
             // Set before the transform, so the clip is in image pixels: columns 12 to 41, rows 8
             // to 32, which cuts into all three shapes.
             p.setClipRect(QRect(12, 8, 30, 25));
             p.translate(10.5, 47.25);
             p.scale(1, -1);
         }},
        {"y down, no antialiasing", [](QPainter& p) {
             p.setRenderHint(QPainter::Antialiasing, false);
             p.translate(20, 5);
         }},
    };
    const QColor colours[] = {VXLCtrlSupport::colour(40, 61, 88, 0.4), VXLCtrlSupport::colour(145, 145, 145, 0.4),
                              VXLCtrlSupport::colour(255, 78, 0, 0.4), VXLCtrlSupport::colour(0, 85, 230, 1)};
    for (const Shape& shape : shapes)
        for (const Setup& setup : setups)
            for (const QColor& colour : colours) {
                SCOPED_TRACE(std::string(shape.name) + ", " + setup.name + ", alpha " +
                             std::to_string(colour.alpha()));
                QImage direct = destination(), composited = destination();
                {
                    QPainter p(&direct);
                    p.setRenderHint(QPainter::Antialiasing, true);
                    // Applied after the hint above, since one setup turns antialiasing off again.
                    setup.apply(p);
                    shape.draw(p, colour);
                }
                {
                    QPainter p(&composited);
                    p.setRenderHint(QPainter::Antialiasing, true);
                    setup.apply(p);
                    VXLCtrlSupport::paintTranslucent(p, shape.bounds, colour, shape.draw);
                }
                // Two untouched images would also match, so a shape clipped away or never drawn
                // must fail here.
                ASSERT_NE(direct, destination()) << "the shape is drawn";
                int differing = 0;
                for (int y = 0; y < direct.height(); ++y)
                    for (int x = 0; x < direct.width(); ++x)
                        differing += direct.pixel(x, y) != composited.pixel(x, y) ? 1 : 0;
                EXPECT_EQ(differing, 0);
            }
}

// A frame as tall as a list box, in a translucent colour: its sides drawn in
// bands give the pixels of one rectangle per side, with and without a clip.
TEST(TranslucentShapes, TallFrameLinesGiveThePixelsOfOneRectanglePerSide)
{
    const QColor colours[] = {VXLCtrlSupport::colour(144, 151, 160, 0.4), VXLCtrlSupport::colour(144, 151, 160, 1)};
    for (bool clipped : {false, true})
        for (const QColor& colour : colours) {
            SCOPED_TRACE(std::string(clipped ? "clipped" : "whole") + ", alpha " + std::to_string(colour.alpha()));
            QImage banded(90, 160, QImage::Format_ARGB32_Premultiplied), whole = banded;
            for (QImage* image : {&banded, &whole})
                for (int y = 0; y < image->height(); ++y)
                    for (int x = 0; x < image->width(); ++x)
                        image->setPixel(x, y, qRgb((x * 7) & 255, (y * 11) & 255, (x * y) & 255));
            const auto setUp = [clipped](QPainter& p) {
                // An L-like union rather than one rectangle: the left side shows in rows 10 to
                // 109, the right in rows 60 to 149. The top and bottom lines land on rows 3 and
                // 152, outside it.
                if (clipped)
                    p.setClipRegion(QRegion(0, 10, 50, 100) + QRegion(40, 60, 50, 90));
                p.translate(0, 155);
                p.scale(1, -1);
            };
            {
                QPainter p(&banded);
                setUp(p);
                VXLPixelLines::frame(p, 3, 2, 80, 150, colour);
            }
            {
                QPainter p(&whole);
                setUp(p);
                // The sides start at y 3 and are 148 tall, 150 less the two lines, so no corner is
                // blended twice, which would show in a translucent colour.
                p.fillRect(QRect(3, 2, 80, 1), colour);
                p.fillRect(QRect(3, 151, 80, 1), colour);
                p.fillRect(QRect(3, 3, 1, 148), colour);
                p.fillRect(QRect(82, 3, 1, 148), colour);
            }
            EXPECT_TRUE(banded == whole);
        }
}
