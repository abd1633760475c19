// A drawing area of 1280 x 720 drawing 100 lines a frame and sending its
// drawing to a layer every frame.
//
// BM_DrawAreaFrame: each iteration queues a clear, 100 lines of width 2 and a
// send (which commits), replays them on this thread (layer, composition,
// capture) and fills a 1280 x 720 canvas from the capture, as the script
// thread's step does. Its floor, BM_BarePainterFloor, draws the same lines
// with QPainter into a QImage, converts it with convertToFormat(ARGB32) and
// copies it row by row into the canvas. BM_DrawAreaOverFloor takes the two
// in turns and reports their ratio (at most 1.5 is the aim).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "BenchMain.h"
#include "PexaCanvas.h"
#include "VXLCtrlDrawView.h"
#include "VXLModuleControl.h"

namespace {

constexpr int areaWidth = 1280, areaHeight = 720, lineCount = 100;

class DrawStage {
public:
    DrawStage()
    {
        description.type = vxl_CtrlDrawView;
        area = std::make_unique<VXLCtrlDrawView>(QRectF(0, 0, areaWidth, areaHeight), &description);
        area->setEditMode(false);
        canvas.create(areaWidth, areaHeight);
        canvas.set_flags(7);
    }

    // Line i of frame n: from a point on the left edge to one on the right.
    QLineF line(int i) const
    {
        const double y1 = std::fmod(i * 7.3 + frame * 3.0, areaHeight);
        const double y2 = std::fmod(i * 11.1 + frame * 5.0, areaHeight);
        return QLineF(0, y1, areaWidth, y2);
    }

    double timedArea()
    {
        const auto start = std::chrono::steady_clock::now();
        ++frame;
        VXLDrawViewCmd clear;
        clear.code = vxl_DrawClear;
        area->addCommand(clear);
        for (int i = 0; i < lineCount; ++i) {
            const QLineF l = line(i);
            VXLDrawViewCmd c;
            c.code = vxl_DrawLine;
            c.word(1) = static_cast<float>(l.x1()), c.word(2) = static_cast<float>(l.y1());
            c.word(5) = static_cast<float>(l.x2()), c.word(6) = static_cast<float>(l.y2());
            c.word(18) = 2;
            c.setColour(1, 0.5f, 0, 1);
            area->addCommand(c);
        }
        VXLDrawViewCmd send;
        send.code = vxl_DrawSendToLayer;
        send.word(1) = 1;
        area->addCommand(send);
        area->processCommands(false);
        const QImage picture = area->capturedPicture();
        canvas.lock(3);
        VXLCtrlDrawView::bitmapToCanvas(picture.constBits(), picture.depth(), static_cast<int>(picture.bytesPerLine()),
                                        picture.width(), picture.height(), canvas);
        canvas.unlock();
        return seconds(start);
    }

    double timedFloor()
    {
        const auto start = std::chrono::steady_clock::now();
        ++frame;
        QImage image(areaWidth, areaHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setPen(QPen(QColor::fromRgbF(1, 0.5, 0, 1), 2, Qt::SolidLine, Qt::FlatCap));
            for (int i = 0; i < lineCount; ++i)
                painter.drawLine(line(i));
        }
        const QImage converted = image.convertToFormat(QImage::Format_ARGB32);
        canvas.lock(3);
        for (int y = 0; y < areaHeight; ++y)
            std::memcpy(canvas.pixels + static_cast<std::size_t>(y) * canvas.row_pixels, converted.constScanLine(y),
                        static_cast<std::size_t>(areaWidth) * 4);
        canvas.unlock();
        return seconds(start);
    }

private:
    static double seconds(std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    VXLModuleControl description;
    std::unique_ptr<VXLCtrlDrawView> area;
    PexaCanvas canvas;
    int frame = 0;
};

void BM_DrawAreaFrame(benchmark::State& state)
{
    DrawStage stage;
    for (auto _ : state)
        state.SetIterationTime(stage.timedArea());
}
BENCHMARK(BM_DrawAreaFrame)->UseManualTime();

void BM_BarePainterFloor(benchmark::State& state)
{
    DrawStage stage;
    for (auto _ : state)
        state.SetIterationTime(stage.timedFloor());
}
BENCHMARK(BM_BarePainterFloor)->UseManualTime();

void BM_DrawAreaOverFloor(benchmark::State& state)
{
    DrawStage stage;
    double area = 0, floor = 0;
    for (auto _ : state) {
        area += stage.timedArea();
        floor += stage.timedFloor();
    }
    state.counters["ratio"] = floor > 0 ? area / floor : 0;
}
BENCHMARK(BM_DrawAreaOverFloor)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Widgets without a display: nothing here is shown.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = 1;
    static char name[] = "modulepanels_drawview";
    static char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    return benchmain::main(argc, argv);
}
