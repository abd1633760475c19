// Repainting a module panel of 60 controls after every value changed.
//
// BM_PanelRepaint: 15 horizontal sliders, 10 knobs, 15 buttons (push,
// toggle, radio), 10 numeric fields and 10 captions in one panel widget;
// each iteration gives every control a new value 0 and renders the whole
// panel into a QImage; BM_StoppedPanelRepaint does the same with the panel
// stopped (its controls dimmed). Its floor, BM_BarePainterFloor, fills the same image
// with the same shapes (bars, knob bodies with their dot and indicator,
// rounded buttons, field frames with their number) and composites cached
// title images with bare QPainter calls. BM_RepaintOverFloor takes the two
// in turns and reports their ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchMain.h"
#include "Ky3Utility.h"
#include "PanelBenchSupport.h"
#include "PexaCanvas.h"
#include "VXLCtrl.h"
#include "VXLCtrlFactory.h"
#include "VXLCtrlListbox.h"
#include "VXLCtrlPicker.h"
#include "VXLModuleControl.h"

namespace {

// The size is shared by the panel widget and the image it is rendered into, for both stages below.
// The pads, boxes and lines placed by kindsLayout have fixed coordinates that rely on it.
constexpr int panelWidth = 600, panelHeight = 400;

// One run of equal controls: w and h are in pixels, and the counts in the table below add up to
// the 60 controls of the panel.
struct Kind {
    int type;
    int count;
    double w, h;
};
// Both the real controls and the floor's shapes come from this table, because the constructor
// records each frame and type as it goes. A type added here without its own case in timedFloor
// would be drawn there as a bare title image.
const Kind kinds[] = {{vxl_CtrlHSlider, 15, 100, 16}, {vxl_CtrlKnob, 10, 40, 40}, {vxl_CtrlButton, 5, 60, 20},
                      {vxl_CtrlCheckbox, 5, 60, 12},  {vxl_CtrlRadio, 5, 60, 12}, {vxl_CtrlNumField, 10, 50, 16},
                      {vxl_CtrlCaptionG, 10, 80, 10}};

// The panel: the controls laid out in rows, playing.
class PaintStage {
public:
    // With plays false the panel is built the same way but its instance reports a stopped module,
    // which is what BM_StoppedPanelRepaint measures.
    explicit PaintStage(bool plays = true)
        : image(panelWidth, panelHeight, QImage::Format_ARGB32_Premultiplied),
          title(30, 8, QImage::Format_ARGB32_Premultiplied)
    {
        panel.resize(panelWidth, panelHeight);
        // A module panel lives in a window (never shown here): its views find
        // their screen through it, as in the program.
        panel.winId();
        // Views of a playing panel draw in full colour (a stopped one dims them).
        playing.playMode = plays;
        // A plain filled block stands for a rendered title, so the floor pays for compositing an
        // image but not for laying out text.
        title.fill(QColor(138, 145, 154));
        // Controls are packed left to right with 4 pixel gaps, and rowHeight holds the tallest
        // control of the current row. The kinds do not start rows of their own: five sliders end
        // at x = 524, so the first knob still fits beside the third slider row and raises that
        // row's height from 16 to 40.
        double x = 4, y = 4, rowHeight = 0;
        for (const Kind& kind : kinds)
            for (int i = 0; i < kind.count; ++i) {
                // Wrap when the control would pass the right margin at 596. A sixth slider at x =
                // 524 would end at 624, so it moves to x = 4 and, after a row 16 high, 20 pixels
                // further in y.
                if (x + kind.w > panelWidth - 4) {
                    x = 4;
                    y += rowHeight + 4;
                    rowHeight = 0;
                }
                // The view gets the raw pointer before the description is moved into the vector.
                // Moving a unique_ptr leaves the object where it is, so the pointer stays good
                // even when the vector grows.
                auto description = std::make_unique<VXLModuleControl>();
                description->type = kind.type;
                description->caption = PexaUniString("Title");
                description->maxValue[0] = 100;
                description->width = static_cast<float>(kind.w);
                description->height = static_cast<float>(kind.h);
                const QRectF frame(x, y, kind.w, kind.h);
                VXLCtrl* view = VXLCtrlFactory::make(frame, description.get(), &panel);
                view->setEditMode(false);
                view->itsInstance = &playing;
                views.push_back(view);
                frames.push_back(frame);
                types.push_back(kind.type);
                descriptions.push_back(std::move(description));
                x += kind.w + 4;
                rowHeight = std::max(rowHeight, kind.h);
            }
    }

    // The value changes are timed together with the drawing. Stepping by 7 modulo 100 gives a
    // value different from the one before on every call (98 is followed by 5) and keeps it below
    // the maximum of 100 set on the controls.
    double timedRepaint()
    {
        const auto start = std::chrono::steady_clock::now();
        value = std::fmod(value + 7.0, 100.0);
        for (VXLCtrl* view : views)
            view->setFloatValue(value, 0);
        QPainter painter(&image);
        // By default render draws the widget's background as well as its children, so the image is
        // not cleared by hand here, while the floor has to fill it with black itself.
        panel.render(&painter);
        painter.end();
        return seconds(start);
    }

    // Advances the same value member as timedRepaint, so when the two are taken in turns the floor
    // draws the value that follows the panel's. Whatever is left set on the painter carries over
    // to the next shape, which is why each case that turns antialiasing on turns it off again.
    double timedFloor()
    {
        const auto start = std::chrono::steady_clock::now();
        value = std::fmod(value + 7.0, 100.0);
        const double f = value / 100.0;
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::black);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const QRectF r = frames[i];
            switch (types[i]) {
            // The bar grows with the value inside a one pixel border: at value 50 a slider 100
            // wide gets 0.5 * 98 = 49 pixels. The outline's rectangle is one pixel smaller because
            // a one pixel pen draws its right and bottom edges just beyond the rectangle given.
            case vxl_CtrlHSlider:
                painter.fillRect(r.adjusted(1, 1, -1, -1), QColor(3, 19, 42));
                painter.fillRect(QRectF(r.x() + 1, r.y(), f * (r.width() - 2), r.height()), QColor(0, 85, 230));
                painter.setPen(QColor(111, 127, 161));
                painter.drawRect(r.adjusted(0, 0, -1, -1));
                break;
            // Angles are in sixteenths of a degree, counted counter-clockwise from three o'clock,
            // so the arc runs from the lower right over the top to the lower left and leaves a
            // quarter open at the bottom. A pen 6 wide on a rectangle inset by 3 just reaches the
            // frame. Nothing in this case depends on the value.
            case vxl_CtrlKnob: {
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setPen(QPen(QColor(40, 61, 88), 6));
                painter.drawArc(r.adjusted(3, 3, -3, -3), -45 * 16, 270 * 16);
                // The odd-even rule makes the small ellipse a hole in the large one, so body and
                // dot cost a single fill. In a 40 pixel knob the body covers y 9 to 31 and the dot
                // y 12 to 16, well inside it.
                QPainterPath body;
                body.setFillRule(Qt::OddEvenFill);
                body.addEllipse(r.adjusted(9, 9, -9, -9));
                body.addEllipse(QRectF(r.center().x() - 2, r.y() + 12, 4, 4));
                painter.fillPath(body, QColor(145, 145, 145));
                painter.setPen(QPen(QColor(145, 145, 145), 2));
                painter.drawLine(r.center() + QPointF(0, r.height() / 2 - 5), r.center() + QPointF(0, r.height() / 2 - 1));
                painter.setRenderHint(QPainter::Antialiasing, false);
                break;
            }
            case vxl_CtrlButton: {
                painter.setRenderHint(QPainter::Antialiasing, true);
                QPainterPath button;
                button.addRoundedRect(r, 4, 4);
                painter.fillPath(button, QColor(0, 85, 230));
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.drawImage(r.topLeft() + QPointF(15, 6), title);
                break;
            }
            case vxl_CtrlCheckbox:
            case vxl_CtrlRadio:
                painter.fillRect(QRectF(r.x() + 1, r.y() + 1, 8, 8), QColor(0, 85, 230));
                painter.drawImage(r.topLeft() + QPointF(17, 2), title);
                break;
            case vxl_CtrlNumField:
                painter.fillRect(r.adjusted(1, 1, -1, -1), QColor(49, 70, 96));
                painter.setPen(QColor(144, 151, 160));
                painter.drawRect(r.adjusted(0, 0, -1, -1));
                // Turning the number into text is part of the timed floor, as a field showing a
                // changed number has to do the same.
                painter.drawText(r.adjusted(2, 0, 0, 0), Qt::AlignVCenter, QString::number(value));
                break;
            default:
                painter.drawImage(r.topLeft(), title);
                break;
            }
        }
        // The painter is ended before the clock is read, as in timedRepaint, so both times cover
        // the same span of a painter's life.
        painter.end();
        return seconds(start);
    }

private:
    static double seconds(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // The descriptions outlive the views the panel owns.
    std::vector<std::unique_ptr<VXLModuleControl>> descriptions;
    // Declared before the panel, so it is destroyed after the panel and the views in it, which
    // hold a pointer to it. Moving it below the panel would leave them pointing at a dead instance
    // during teardown.
    panelbench::BenchPanel playing;
    QWidget panel;
    QImage image, title;
    std::vector<VXLCtrl*> views;
    std::vector<QRectF> frames;
    std::vector<int> types;
    double value = 0;
};

// The stage is built once per run, outside the loop, and only the seconds handed to
// SetIterationTime count. The first drawing of the fresh views falls into the first iteration.
void BM_PanelRepaint(benchmark::State& state)
{
    PaintStage stage;
    for (auto _ : state)
        state.SetIterationTime(stage.timedRepaint());
}
BENCHMARK(BM_PanelRepaint)->UseManualTime();

// The same panel stopped: every control dimmed (drawn translucent), as a
// stopped module's window redraws them.
void BM_StoppedPanelRepaint(benchmark::State& state)
{
    PaintStage stage(false);
    for (auto _ : state)
        state.SetIterationTime(stage.timedRepaint());
}
BENCHMARK(BM_StoppedPanelRepaint)->UseManualTime();

void BM_BarePainterFloor(benchmark::State& state)
{
    PaintStage stage;
    for (auto _ : state)
        state.SetIterationTime(stage.timedFloor());
}
BENCHMARK(BM_BarePainterFloor)->UseManualTime();

void BM_RepaintOverFloor(benchmark::State& state)
{
    PaintStage stage;
    // Both sums run over the whole loop and are divided once at the end, so long iterations weigh
    // more than in a mean of per-iteration ratios. The time reported beside the ratio covers one
    // repaint plus one floor.
    double repaint = 0, floor = 0;
    for (auto _ : state) {
        repaint += stage.timedRepaint();
        floor += stage.timedFloor();
    }
    state.counters["ratio"] = floor > 0 ? repaint / floor : 0;
}
BENCHMARK(BM_RepaintOverFloor)->UseRealTime();

// --- List boxes, pickers, pads, boxes and lines -----------------------------------------------
//
// BM_KindsRepaint: a playing panel of 4 list boxes of 20 texts (a scroll
// bar each, the selection moved by a script value), 3 colour fields, 3
// colour wheels and 3 grey ramps (their pictures built at the first
// drawing), 4 XY pads, 6 rounded boxes and 6 separator lines (half of them
// dotted); each iteration gives every list box, picker and pad new values
// and renders the panel into a QImage. Its floor, BM_KindsBarePainterFloor,
// draws the same rows, stripes, highlights and scroll bars, composites the
// same pictures, grids and crosses held as images, and fills and strokes
// the same boxes and lines with bare QPainter calls. BM_KindsRepaintOverFloor
// takes the two in turns and reports their ratio. BM_StoppedKindsRepaint
// repaints the panel stopped.

struct Placed {
    int type;
    // Being a QRect, its right() and bottom() name the last pixel inside, not the edge: y 4 with
    // height 120 gives bottom() 123. The floor's added and subtracted ones below depend on this.
    QRect frame;  // y-down in the panel
    // Corner order is top left, top right, bottom left, bottom right, as cornerPath reads it; the
    // floor uses it for the boxes alone, and dots for the lines alone.
    double radius[4];
    bool dots;
};

std::vector<Placed> kindsLayout()
{
    std::vector<Placed> placed;
    for (int i = 0; i < 4; ++i)
        placed.push_back({vxl_CtrlListBox, QRect(4 + i * 104, 4, 100, 120), {}, false});
    for (int i = 0; i < 3; ++i) {
        placed.push_back({vxl_CtrlColorPicker, QRect(4 + i * 84, 128, 80, 60), {}, false});
        placed.push_back({vxl_CtrlCColorPicker, QRect(256 + i * 64, 128, 60, 60), {}, false});
        placed.push_back({vxl_CtrlGrayPicker, QRect(448 + i * 44, 128, 40, 60), {}, false});
    }
    for (int i = 0; i < 4; ++i)
        placed.push_back({vxl_CtrlPad, QRect(4 + i * 104, 192, 100, 80), {}, false});
    // The sixth box wraps round to the first type again, which takes the five box types to have
    // consecutive values. Radii differ from box to box, from {2, 0, 2, 4} to {12, 0, 12, 4}, so
    // square and rounded corners both occur.
    for (int i = 0; i < 6; ++i) {
        const double r = 2.0 * (i + 1);
        placed.push_back({vxl_CtrlRoundBox1 + i % 5, QRect(4 + i * 94, 276, 90, 40), {r, 0, r, 4}, false});
    }
    for (int i = 0; i < 3; ++i) {
        placed.push_back({i % 2 ? vxl_CtrlHLineG : vxl_CtrlHLineB, QRect(4 + i * 124, 320, 120, 10), {}, i != 1});
        placed.push_back({i % 2 ? vxl_CtrlVLineG : vxl_CtrlVLineB, QRect(380 + i * 14, 334, 10, 60), {}, i == 1});
    }
    return placed;
}

// Takes components on the 0 to 255 scale as doubles, so that fractional shades such as 52.8 are
// not rounded to whole steps first.
QColor rgb(double r, double g, double b)
{
    QColor c;
    c.setRgbF(static_cast<float>(r / 255), static_cast<float>(g / 255), static_cast<float>(b / 255));
    return c;
}

// The path of a rectangle (y-down) with a radius per corner, as the boxes
// round theirs.
QPainterPath cornerPath(const QRectF& r, const double (&radius)[4])
{
    // The outline runs counter-clockwise from the middle of the top edge, each arc turning 90
    // degrees from where the line before it ended. The arc rectangles are twice the radius wide
    // because arcTo takes the whole ellipse's bounds. With radius 0 the line already ends in the
    // corner and the arc adds nothing.
    QPainterPath path;
    const double tl = radius[0], tr = radius[1], bl = radius[2], br = radius[3];
    path.moveTo(r.center().x(), r.top());
    path.lineTo(r.left() + tl, r.top());
    path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 90, 90);
    path.lineTo(r.left(), r.bottom() - bl);
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 180, 90);
    path.lineTo(r.right() - br, r.bottom());
    path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 270, 90);
    path.lineTo(r.right(), r.top() + tr);
    path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 0, 90);
    path.closeSubpath();
    return path;
}

// The field and the ramp are two pixels smaller than the control, leaving room for the one pixel
// frame drawn round them; the wheel takes a radius instead, 30 for a 60 pixel control. This runs
// in the constructor, so the floor's timed part never pays for building a picture.
QImage pictureOf(int type, int w, int h)
{
    PexaCanvas canvas;
    if (type == vxl_CtrlColorPicker)
        VXLCtrlPicturePicker::buildField(canvas, w - 2, h - 2);
    else if (type == vxl_CtrlGrayPicker)
        VXLCtrlPicturePicker::buildGrey(canvas, w - 2, h - 2);
    else
        VXLCtrlPicturePicker::buildWheel(canvas, std::min(w, h) / 2.0);
    return Ky3Utility::generateNSImageFromCanvas(&canvas);
}

// Holds the real panel and everything the floor needs to imitate it. layout, views and pictures
// run in parallel: the same index means the same control in all three.
class KindsStage {
public:
    static constexpr int listTexts = 20;

    explicit KindsStage(bool plays = true)
        : image(panelWidth, panelHeight, QImage::Format_ARGB32_Premultiplied), layout(kindsLayout())
    {
        panel.resize(panelWidth, panelHeight);
        playing.playMode = plays;
        QStringList list;
        for (int i = 0; i < listTexts; ++i)
            list << QStringLiteral("Entry %1").arg(i + 1);
        for (const Placed& p : layout) {
            auto description = std::make_unique<VXLModuleControl>();
            description->type = p.type;
            description->width = static_cast<float>(p.frame.width());
            description->height = static_cast<float>(p.frame.height());
            // The texts are joined with commas, which works because no entry contains one. The
            // string is set on every control, whatever its type.
            description->listBoxStringList = PexaUniString(list.join(QLatin1Char(',')).toStdString().c_str());
            description->maxValue[0] = description->maxValue[1] = 100;
            std::copy(std::begin(p.radius), std::end(p.radius), description->radius);
            description->shapeDots = p.dots;
            // The factory takes frames y-up in the panel.
            const QRectF frame(p.frame.x(), panelHeight - p.frame.y() - p.frame.height(), p.frame.width(),
                               p.frame.height());
            VXLCtrl* view = VXLCtrlFactory::make(frame, description.get(), &panel);
            view->setEditMode(false);
            view->itsInstance = &playing;
            views.push_back(view);
            descriptions.push_back(std::move(description));
            // The floor takes its row height from a real list box, so both draw the same number of
            // rows; the 13 given at the member is just a starting value.
            if (p.type == vxl_CtrlListBox)
                rowHeight = static_cast<VXLCtrlListbox*>(view)->rowHeight();
            // Controls without a picture get a null image, which keeps the indices in step with
            // layout.
            pictures.push_back(p.type == vxl_CtrlColorPicker || p.type == vxl_CtrlCColorPicker ||
                                       p.type == vxl_CtrlGrayPicker
                                   ? pictureOf(p.type, p.frame.width(), p.frame.height())
                                   : QImage());
        }
        listFont = QFont(QStringLiteral("DejaVu Sans Mono"));
        listFont.setPixelSize(9);
        for (int i = 0; i < listTexts; ++i)
            texts.push_back(list[i]);
        // The pads' grid and cross as the floor holds them.
        grid = QImage(100, 80, QImage::Format_ARGB32_Premultiplied);
        // Built once at the pads' size of 100 by 80. Vertical lines stand at x 0, 10 and so on,
        // while horizontal ones are counted from the bottom, at y 79, 69 down to 9. The border
        // comes last so that it covers the grid lines along the edges.
        QPainter g(&grid);
        g.fillRect(grid.rect(), Qt::black);
        for (int x = 0; x < 100; x += 10)
            g.fillRect(QRect(x, 0, 1, 80), rgb(0, 35, 76));
        for (int y = 0; y < 80; y += 10)
            g.fillRect(QRect(0, 79 - y, 100, 1), rgb(0, 35, 76));
        g.setPen(rgb(111, 127, 161));
        g.drawRect(0, 0, 99, 79);
        g.end();
        cross = QImage(10, 10, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels, so it has to be cleared before the two diagonals
        // are set; the transparent rest lets the grid show through when the cross is composited.
        cross.fill(Qt::transparent);
        for (int i = 0; i < 10; ++i) {
            cross.setPixelColor(i, i, rgb(111, 127, 161));
            cross.setPixelColor(9 - i, i, rgb(111, 127, 161));
        }
    }

    double timedRepaint()
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        for (std::size_t i = 0; i < views.size(); ++i) {
            switch (layout[i].type) {
            case vxl_CtrlListBox:
                // A script's selection, shown at the next drawing.
                views[i]->setFloatValue(selection, 0, false, false);
                views[i]->setValueChangedFromScript();
                break;
            case vxl_CtrlPad:
                // The two pad values run against each other, so the cross moves along a diagonal;
                // the floor places its own cross from the same pair.
                views[i]->setFloatValue(value, 0);
                views[i]->setFloatValue(100 - value, 1);
                break;
            case vxl_CtrlColorPicker:
            case vxl_CtrlCColorPicker:
                // Pickers are given fractions from 0 up to below 1, unlike the pads, which take
                // the 0 to 100 scale.
                views[i]->setFloatValue(value / 100, 0);
                views[i]->setFloatValue(value / 100, 1);
                views[i]->setFloatValue(value / 100, 2);
                break;
            case vxl_CtrlGrayPicker:
                views[i]->setFloatValue(value / 100, 0);
                break;
            default:
                break;
            }
        }
        QPainter painter(&image);
        panel.render(&painter);
        painter.end();
        return seconds(start);
    }

    double timedFloor()
    {
        const auto start = std::chrono::steady_clock::now();
        step();
        QPainter painter(&image);
        painter.fillRect(image.rect(), Qt::black);
        painter.setFont(listFont);
        const QFontMetricsF metrics(listFont);
        for (std::size_t i = 0; i < layout.size(); ++i) {
            const Placed& p = layout[i];
            const QRect r = p.frame;
            switch (p.type) {
            case vxl_CtrlListBox: {
                painter.fillRect(r.adjusted(1, 1, -1, -1), rgb(52.8, 75.2, 102.4));
                for (int row = 0; row < listTexts; ++row) {
                    const double top = r.y() + 1 + row * rowHeight;
                    // Rows below the box are skipped. With a row height of 13 and a box 120 high,
                    // row 9 starts 118 pixels down and is still drawn, while row 10 would start at
                    // 131 and ends the loop.
                    if (top >= r.bottom())
                        break;
                    if (row % 2 == 1)
                        painter.fillRect(QRectF(r.x(), top, r.width(), rowHeight), rgb(42.9, 61.1, 83.2));
                    if (row == selection) {
                        painter.setRenderHint(QPainter::Antialiasing, true);
                        QPainterPath highlight;
                        highlight.addRoundedRect(QRectF(r.x() + 2, top, r.width() - 14, rowHeight), 4, 4);
                        painter.fillPath(highlight, rgb(255, 78, 0));
                        painter.setRenderHint(QPainter::Antialiasing, false);
                    }
                    painter.setPen(row == selection ? rgb(39, 58, 83) : rgb(144, 151, 160));
                    // Drawing text at a point sets its baseline there, so the descent is taken off
                    // to keep the descenders within the row.
                    painter.drawText(QPointF(r.x() + 3, top + rowHeight - metrics.descent()), texts[row]);
                }
                // The thumb's share of the bar is the visible part of the list: with rows of 13,
                // 118 / 260 of 118 pixels, about 54. It stays at the top, as the floor does not
                // scroll.
                const double avail = r.height() - 2, factor = avail / (listTexts * rowHeight);
                painter.fillRect(QRectF(r.right() - 12, r.y() + 1, 13, r.height() - 2), Qt::black);
                painter.setRenderHint(QPainter::Antialiasing, true);
                QPainterPath thumb;
                thumb.addRoundedRect(QRectF(r.right() - 11, r.y() + 1, 10, avail * factor), 4, 4);
                painter.fillPath(thumb, rgb(145, 145, 145));
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.setPen(rgb(144, 151, 160));
                painter.drawRect(r.adjusted(0, 0, -1, -1));
                break;
            }
            case vxl_CtrlColorPicker:
            case vxl_CtrlCColorPicker:
            case vxl_CtrlGrayPicker: {
                painter.setPen(rgb(111, 127, 161));
                painter.drawRect(r.adjusted(0, 0, -1, -1));
                const QImage& picture = pictures[i];
                // A wheel sits on the frame's bottom edge, the other pictures one pixel above it,
                // clear of the frame line.
                const QPoint at = p.type == vxl_CtrlCColorPicker
                                      ? QPoint(r.x(), r.bottom() + 1 - picture.height())
                                      : QPoint(r.x() + 1, r.bottom() - picture.height());
                // Source mode copies the picture's pixels over what is there without blending. The
                // usual mode must come back afterwards, or the transparent pixels of a pad's cross
                // would wipe out the grid beneath them.
                painter.setCompositionMode(QPainter::CompositionMode_Source);
                painter.drawImage(at, picture);
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                break;
            }
            case vxl_CtrlPad:
                painter.drawImage(r.topLeft(), grid);
                // The cross is centred on the value, with y counted up from the bottom. At value
                // 50 in a 100 by 80 pad its centre is 50 pixels across and 40 up, and the 5 taken
                // off each coordinate turns that into the image's corner.
                painter.drawImage(QPointF(r.x() + std::trunc(value / 100 * r.width()) - 5,
                                          r.bottom() + 1 - std::trunc((100 - value) / 100 * r.height()) - 5),
                                  cross);
                break;
            case vxl_CtrlHLineB:
            case vxl_CtrlHLineG:
            case vxl_CtrlVLineB:
            case vxl_CtrlVLineG: {
                const QColor c = p.type == vxl_CtrlHLineG || p.type == vxl_CtrlVLineG ? rgb(111, 127, 161) : Qt::black;
                const bool upright = p.type == vxl_CtrlVLineB || p.type == vxl_CtrlVLineG;
                const int length = upright ? r.height() : r.width();
                const QPoint from = upright ? QPoint(r.x() + r.width() / 2, r.y()) : QPoint(r.x(), r.y() + r.height() / 2);
                if (p.dots) {
                    // One pixel in three is filled, each by its own call: 40 for a horizontal line
                    // of 120 and 20 for a vertical one of 60.
                    for (int at = 0; at < length; at += 3)
                        painter.fillRect(QRect(from + (upright ? QPoint(0, at) : QPoint(at, 0)), QSize(1, 1)), c);
                } else {
                    painter.fillRect(QRect(from, upright ? QSize(1, length) : QSize(length, 1)), c);
                }
                break;
            }
            // The boxes end up here, being the one kind in the layout without a case of its own.
            default: {
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.fillPath(cornerPath(r, p.radius), rgb(33, 47, 64));
                painter.setRenderHint(QPainter::Antialiasing, false);
                break;
            }
            }
        }
        painter.end();
        return seconds(start);
    }

private:
    static double seconds(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    // Called once by each timed part, within its time. The selection moves through rows 0 to 7,
    // which at a row height of 13 all lie inside the box, so the floor always has a highlight to
    // draw.
    void step()
    {
        value = std::fmod(value + 7.0, 100.0);
        selection = (selection + 1) % 8;
    }

    std::vector<std::unique_ptr<VXLModuleControl>> descriptions;
    // As in PaintStage, this and the descriptions stand before the panel so that they outlive its
    // views.
    panelbench::BenchPanel playing;
    QWidget panel;
    QImage image;
    std::vector<Placed> layout;
    std::vector<VXLCtrl*> views;
    std::vector<QImage> pictures;
    QImage grid, cross;
    QFont listFont;
    QStringList texts;
    double rowHeight = 13;
    double value = 0;
    int selection = 0;
};

void BM_KindsRepaint(benchmark::State& state)
{
    KindsStage stage;
    for (auto _ : state)
        state.SetIterationTime(stage.timedRepaint());
}
BENCHMARK(BM_KindsRepaint)->UseManualTime();

// The same panel stopped (its list boxes, pickers and pads dimmed).
void BM_StoppedKindsRepaint(benchmark::State& state)
{
    KindsStage stage(false);
    for (auto _ : state)
        state.SetIterationTime(stage.timedRepaint());
}
BENCHMARK(BM_StoppedKindsRepaint)->UseManualTime();

void BM_KindsBarePainterFloor(benchmark::State& state)
{
    KindsStage stage;
    for (auto _ : state)
        state.SetIterationTime(stage.timedFloor());
}
BENCHMARK(BM_KindsBarePainterFloor)->UseManualTime();

// One stage serves both sides, so value and selection advance twice per iteration and the two draw
// neighbouring states, not the same one.
void BM_KindsRepaintOverFloor(benchmark::State& state)
{
    KindsStage stage;
    double repaint = 0, floor = 0;
    for (auto _ : state) {
        repaint += stage.timedRepaint();
        floor += stage.timedFloor();
    }
    state.counters["ratio"] = floor > 0 ? repaint / floor : 0;
}
BENCHMARK(BM_KindsRepaintOverFloor)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Widgets without a display: nothing here is shown.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // QApplication keeps references to its argument count and strings, so these must live as long
    // as it does. The real arguments go to the benchmark runner alone.
    static int qtArgc = 1;
    static char name[] = "modulepanels_paint";
    static char* qtArgv[] = {name, nullptr};
    // The platform is picked while this is constructed, so the variable has to be set before it,
    // and the stages' widgets need the application to exist before any benchmark runs.
    QApplication application(qtArgc, qtArgv);
    return benchmain::main(argc, argv);
}
