// The script output window taking 1,000 lines a second: one timer pass (half
// a second) of 500 lines of about 60 units, added one by one and moved into
// the shown window, its text already at its bound of 30720 units.
//
// BM_OutputPass: 500 addString calls and the pass. Its floor,
// BM_AppendPlainTextFloor, appends the same 500 lines with appendPlainText
// to a shown QPlainTextEdit kept to about as many lines (maximumBlockCount).
// BM_OutputOverFloor takes the two in turns and reports their ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "BenchMain.h"
#include "VXLScriptOutputController.h"

namespace {

constexpr int linesPerPass = 500;

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class Stage {
public:
    Stage()
    {
        for (int i = 0; i < linesPerPass; ++i)
            lines.push_back(QString("frame %1: layer 3 alpha 0.%2, the pad at (120, 48) sent\n")
                                .arg(i, 5, 10, QChar('0'))
                                .arg(i % 100, 2, 10, QChar('0')));
        output.stopProcess();
        output.show();
        floor.setMaximumBlockCount(VXLScriptOutputController::keptUnits / lines.front().size());
        floor.resize(480, 320);
        floor.show();
        for (int i = 0; i < 2; ++i)  // both full to their bound
            timedOutput(), timedFloor();
    }

    double timedOutput()
    {
        const auto start = std::chrono::steady_clock::now();
        for (const QString& line : lines)
            output.addString(line);
        output.processWaitingStrings();
        return seconds(start);
    }

    double timedFloor()
    {
        const auto start = std::chrono::steady_clock::now();
        for (const QString& line : lines)
            floor.appendPlainText(line.left(line.size() - 1));
        return seconds(start);
    }

private:
    std::vector<QString> lines;
    VXLScriptOutputController output;
    QPlainTextEdit floor;
};

void BM_OutputPass(benchmark::State& state)
{
    Stage stage;
    for (auto _ : state)
        state.SetIterationTime(stage.timedOutput());
}
BENCHMARK(BM_OutputPass)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AppendPlainTextFloor(benchmark::State& state)
{
    Stage stage;
    for (auto _ : state)
        state.SetIterationTime(stage.timedFloor());
}
BENCHMARK(BM_AppendPlainTextFloor)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_OutputOverFloor(benchmark::State& state)
{
    Stage stage;
    double output = 0, floor = 0;
    for (auto _ : state) {
        output += stage.timedOutput();
        floor += stage.timedFloor();
    }
    state.counters["ratio"] = floor > 0 ? output / floor : 0;
}
BENCHMARK(BM_OutputOverFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Widgets on Qt's offscreen platform: nothing needs a display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = 1;
    static char name[] = "editor_output";
    static char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    return benchmain::main(argc, argv);
}
