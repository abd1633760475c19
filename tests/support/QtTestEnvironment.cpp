// One Qt GUI application for the whole test binary, on the offscreen
// platform: the host's timers, screens and window signals and the text
// drawing of the system fonts need one, no display is needed. A test binary
// adds this file to its sources.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdlib>

namespace {

class QtTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "vexalo_test";
        static char* argv[] = {name, nullptr};
        application = new QGuiApplication(argc, argv);
    }
    void TearDown() override
    {
        delete application;
        application = nullptr;
    }

private:
    QGuiApplication* application = nullptr;
};

const ::testing::Environment* const qtEnvironment = ::testing::AddGlobalTestEnvironment(new QtTestEnvironment);

}  // namespace
