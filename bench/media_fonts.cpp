// A 40-character line at 48 points drawn into a canvas by a system font
// (stringToCanvas: measure, draw on a 72 dpi coverage image, fill the canvas
// words), beside the bare QPainter::drawText of the same text into a QImage
// of the same size, the floor. Items are lines.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <cstdlib>

#include "Ky3PlayerFont.h"
#include "PexaCanvas.h"

namespace {

const char* const line = "The quick brown fox jumps over a lazy do";  // 40 characters
constexpr float size = 48.0f;

void BM_StringToCanvas(benchmark::State& state)
{
    Ky3PlayerFont font;
    font.setSize(size);
    font.setColor(1.0f, 1.0f, 1.0f, 1.0f);
    const PexaUniString text(line);
    PexaCanvas canvas;
    canvas.set_flags(pxc_CanvasARGB);
    for (auto _ : state) {
        font.stringToCanvas(text, &canvas, true, ky3_TextAlignLeft);
        benchmark::DoNotOptimize(canvas.pixels);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_QPainterDrawText(benchmark::State& state)
{
    Ky3PlayerFont font;
    font.setSize(size);
    float width = 0, height = 0;
    font.stringPixFrame(PexaUniString(line), width, height);
    QImage image(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)), QImage::Format_Alpha8);
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    const QString text = QString::fromLatin1(line);
    for (auto _ : state) {
        image.fill(0);
        QPainter painter(&image);
        painter.setFont(font.osFont());
        painter.setPen(Qt::black);
        painter.drawText(QRectF(0, 0, image.width(), image.height()), Qt::AlignLeft, text);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_StringToCanvas)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QPainterDrawText)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    std::string format;
    if (!benchmain::initialize(argc, argv, format))
        return 1;
    // Text drawing needs a GUI application; no display is needed.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication application(argc, argv);
    return benchmain::runSpecified("bench_media_fonts", format.c_str());
}
