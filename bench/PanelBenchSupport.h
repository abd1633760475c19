// Shared pieces of the benchmarks that make widgets: the application object
// on Qt's offscreen platform, and a module panel that only holds its views.
#pragma once

#include <QApplication>

#include <cstdlib>

#include "VXLUIInstance.h"

namespace panelbench {

// Runs run() (the benchmark binary's main) with a widgets application on
// the offscreen platform: nothing is shown, no display is needed.
template <class Run>
int withOffscreenApplication(Run run)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qtArgc = 1;
    static char name[] = "vexalo-bench";
    static char* qtArgv[] = {name, nullptr};
    QApplication application(qtArgc, qtArgv);
    return run();
}

// A module panel whose views are the benchmark's; everything else does nothing.
class BenchPanel : public VXLUIInstance {
public:
    void noteEnterExitPlay(int) override {}
    void pyAutoserialize(PyObject*) override {}
    void pyAutodeserialize(PyObject*) override {}
    bool exportControlContent(int, PexaMemStream&) override { return false; }
    void checkAllSubViewsPosition() override {}
    void minimize(bool) override {}
};

}  // namespace panelbench
