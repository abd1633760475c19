// The script page's colouring of a 10,000-line script (about 1 MB).
//
// BM_ColourAfterKeystroke: one character typed into the middle of the text
// (and taken out again on the next iteration), which recolours the whole
// text and shows the runs on screen. Its floor, BM_SetPlainTextFloor, gives
// a plain QPlainTextEdit the same text with setPlainText. BM_ColouringOverFloor
// takes the two in turns and reports their ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "BenchMain.h"
#include "VXLScriptEditController.h"

namespace {

constexpr int lineCount = 10000;

// A handler script of lineCount lines of about 100 units each.
const QString& script()
{
    static const QString text = [] {
        QString out;
        for (int i = 0; i < lineCount; ++i) {
            switch (i % 4) {
            case 0:
                out += QString("def step_%1(value, layer):  # scales the layer's alpha by the value\n").arg(i);
                break;
            case 1:
                out += QString("\tif value > 0.%1 and layer in range(1, 11): vexalo.setValue('LAYER_ALPHA', value)\n")
                           .arg(i % 97);
                break;
            case 2:
                out += QString("\t\treturn module.getValue(\"slider_%1\", 0) * 2.5e-3 + len(self.items)  # done\n")
                           .arg(i);
                break;
            default:
                out += QString("\"\"\"Step %1 of the show: reads the sliders, the pads and the lists.\"\"\"\n").arg(i);
            }
        }
        return out;
    }();
    return text;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class Stage {
public:
    Stage()
    {
        page.resize(800, 600);
        page.setPlainText(script());
        page.show();
        floor.resize(800, 600);
        floor.show();
    }

    double timedKeystroke()
    {
        QTextCursor cursor(page.document());
        cursor.setPosition(script().size() / 2);
        const auto start = std::chrono::steady_clock::now();
        if (typed)
            cursor.deleteChar();
        else
            cursor.insertText("x");
        typed = !typed;
        return seconds(start);
    }

    double timedFloor()
    {
        const auto start = std::chrono::steady_clock::now();
        floor.setPlainText(script());
        return seconds(start);
    }

    std::size_t runs() const { return page.colourRuns().size(); }

private:
    VXLScriptEditController page;
    QPlainTextEdit floor;
    bool typed = false;
};

void BM_ColourAfterKeystroke(benchmark::State& state)
{
    Stage stage;
    for (auto _ : state)
        state.SetIterationTime(stage.timedKeystroke());
    state.counters["runs"] = static_cast<double>(stage.runs());
}
BENCHMARK(BM_ColourAfterKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SetPlainTextFloor(benchmark::State& state)
{
    Stage stage;
    for (auto _ : state)
        state.SetIterationTime(stage.timedFloor());
}
BENCHMARK(BM_SetPlainTextFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ColouringOverFloor(benchmark::State& state)
{
    Stage stage;
    double colouring = 0, floor = 0;
    for (auto _ : state) {
        colouring += stage.timedKeystroke();
        floor += stage.timedFloor();
    }
    state.counters["ratio"] = floor > 0 ? colouring / floor : 0;
}
BENCHMARK(BM_ColouringOverFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Widgets on Qt's offscreen platform: nothing needs a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = 1;
    static char name[] = "editor_coloring";
    static char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    return benchmain::main(argc, argv);
}
