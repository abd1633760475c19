// One X server of the binary's own, with two screens, and one QApplication
// on it (xcb) for every widget test of the binary.
#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>

#include "PrivateXServer.h"

namespace {

class PanelsTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        server = std::make_unique<PrivateXServer>(std::vector<std::string>{"640x480x24", "320x240x24"});
        ASSERT_FALSE(server->name().empty()) << "Xvfb did not start";
        server->name_in_display();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "vexalo_test_modulepanels";
        static char* argv[] = {name, nullptr};
        application = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override
    {
        application.reset();
        server.reset();
    }

private:
    std::unique_ptr<PrivateXServer> server;
    std::unique_ptr<QApplication> application;
};

const ::testing::Environment* const panelsEnvironment =
    ::testing::AddGlobalTestEnvironment(new PanelsTestEnvironment);

}  // namespace
