// Repainting a module panel of 60 controls after every value changed.
//
// BM_PanelRepaint: 15 horizontal sliders, 10 knobs, 15 buttons (push,
// toggle, radio), 10 numeric fields and 10 captions in one panel widget;
// each iteration gives every control a new value 0 and renders the whole
// panel into a QImage. Its floor, BM_BarePainterFloor, fills the same image
// with the same shapes (bars, knob bodies with their dot and indicator,
// rounded buttons, field frames with their number) and composites cached
// title images with bare QPainter calls. BM_RepaintOverFloor takes the two
// in turns and reports their ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "BenchMain.h"
#include "VXLCtrl.h"
#include "VXLCtrlFactory.h"
#include "VXLModuleControl.h"

namespace {

constexpr int panelWidth = 600, panelHeight = 400;

struct Kind {
    int type;
    int count;
    double w, h;
};
const Kind kinds[] = {{vxl_CtrlHSlider, 15, 100, 16}, {vxl_CtrlKnob, 10, 40, 40}, {vxl_CtrlButton, 5, 60, 20},
                      {vxl_CtrlCheckbox, 5, 60, 12},  {vxl_CtrlRadio, 5, 60, 12}, {vxl_CtrlNumField, 10, 50, 16},
                      {vxl_CtrlCaptionG, 10, 80, 10}};

// The panel: the controls laid out in rows, playing.
class PaintStage {
public:
    PaintStage()
        : image(panelWidth, panelHeight, QImage::Format_ARGB32_Premultiplied),
          title(30, 8, QImage::Format_ARGB32_Premultiplied)
    {
        panel.resize(panelWidth, panelHeight);
        title.fill(QColor(138, 145, 154));
        double x = 4, y = 4, rowHeight = 0;
        for (const Kind& kind : kinds)
            for (int i = 0; i < kind.count; ++i) {
                if (x + kind.w > panelWidth - 4) {
                    x = 4;
                    y += rowHeight + 4;
                    rowHeight = 0;
                }
                auto description = std::make_unique<VXLModuleControl>();
                description->type = kind.type;
                description->caption = PexaUniString("Title");
                description->maxValue[0] = 100;
                description->width = static_cast<float>(kind.w);
                description->height = static_cast<float>(kind.h);
                const QRectF frame(x, y, kind.w, kind.h);
                VXLCtrl* view = VXLCtrlFactory::make(frame, description.get(), &panel);
                view->setEditMode(false);
                views.push_back(view);
                frames.push_back(frame);
                types.push_back(kind.type);
                descriptions.push_back(std::move(description));
                x += kind.w + 4;
                rowHeight = std::max(rowHeight, kind.h);
            }
    }

    double timedRepaint()
    {
        const auto start = std::chrono::steady_clock::now();
        value = std::fmod(value + 7.0, 100.0);
        for (VXLCtrl* view : views)
            view->setFloatValue(value, 0);
        QPainter painter(&image);
        panel.render(&painter);
        painter.end();
        return seconds(start);
    }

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
            case vxl_CtrlHSlider:
                painter.fillRect(r.adjusted(1, 1, -1, -1), QColor(3, 19, 42));
                painter.fillRect(QRectF(r.x() + 1, r.y(), f * (r.width() - 2), r.height()), QColor(0, 85, 230));
                painter.setPen(QColor(111, 127, 161));
                painter.drawRect(r.adjusted(0, 0, -1, -1));
                break;
            case vxl_CtrlKnob: {
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.setPen(QPen(QColor(40, 61, 88), 6));
                painter.drawArc(r.adjusted(3, 3, -3, -3), -45 * 16, 270 * 16);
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
                painter.drawText(r.adjusted(2, 0, 0, 0), Qt::AlignVCenter, QString::number(value));
                break;
            default:
                painter.drawImage(r.topLeft(), title);
                break;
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

    // The descriptions outlive the views the panel owns.
    std::vector<std::unique_ptr<VXLModuleControl>> descriptions;
    QWidget panel;
    QImage image, title;
    std::vector<VXLCtrl*> views;
    std::vector<QRectF> frames;
    std::vector<int> types;
    double value = 0;
};

void BM_PanelRepaint(benchmark::State& state)
{
    PaintStage stage;
    for (auto _ : state)
        state.SetIterationTime(stage.timedRepaint());
}
BENCHMARK(BM_PanelRepaint)->UseManualTime();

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
    double repaint = 0, floor = 0;
    for (auto _ : state) {
        repaint += stage.timedRepaint();
        floor += stage.timedFloor();
    }
    state.counters["ratio"] = floor > 0 ? repaint / floor : 0;
}
BENCHMARK(BM_RepaintOverFloor)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Widgets without a display: nothing here is shown.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = 1;
    static char name[] = "modulepanels_paint";
    static char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    return benchmain::main(argc, argv);
}
