// The set-up a player test binary makes once for all its tests: an X server
// of its own with the given screens (or, without screens, Qt's offscreen
// platform), one Qt application on it (widgets or GUI only), the interpreter
// when asked, then the binary's own start (its host, its script classes);
// torn down in the reverse order. A binary registers one:
//   const auto* environment = ::testing::AddGlobalTestEnvironment(new PlayerTestEnvironment({...}));
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ky3PurePythonRuntime.h"
#include "ModalDialogs.h"
#include "PrivateXServer.h"

struct PlayerTestSetup {
    const char* name = "vexalo_test";   // the application's name
    std::vector<std::string> screens;    // the X server's screens; none: the offscreen platform
    bool widgets = false;                // a QApplication rather than a QGuiApplication
    bool interpreter = false;            // starts the interpreter after the application
    std::function<void()> start;         // the binary's own set-up, last
    std::function<void()> stop;          // its tear-down, first
    std::function<void()> stopped;       // after the interpreter stopped, before the application goes
};

class PlayerTestEnvironment : public ::testing::Environment {
public:
    explicit PlayerTestEnvironment(PlayerTestSetup setup) : setup(std::move(setup)) {}

    void SetUp() override
    {
        if (!setup.screens.empty()) {
            server = std::make_unique<PrivateXServer>(setup.screens);
            ASSERT_FALSE(server->name().empty()) << "Xvfb did not start";
            setenv("DISPLAY", server->name().c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
        } else {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        name = setup.name;
        argv[0] = name.data();
        if (setup.widgets) {
            application = std::make_unique<QApplication>(argc, argv);
            modalWatch = std::make_unique<modaldialogs::ModalWatch>();
        } else
            application = std::make_unique<QGuiApplication>(argc, argv);
        if (server)
            QGuiApplication::setQuitOnLastWindowClosed(false);
        if (setup.interpreter) {
            ASSERT_TRUE(Ky3PurePythonRuntime::start());
        }
        if (setup.start)
            setup.start();
    }

    void TearDown() override
    {
        if (setup.stop)
            setup.stop();
        if (setup.interpreter)
            Ky3PurePythonRuntime::stop();
        if (setup.stopped)
            setup.stopped();
        modalWatch.reset();
        application.reset();
        server.reset();
    }

private:
    PlayerTestSetup setup;
    std::unique_ptr<PrivateXServer> server;
    std::unique_ptr<QGuiApplication> application;
    // No dialog a test leaves unanswered holds the binary.
    std::unique_ptr<modaldialogs::ModalWatch> modalWatch;
    // Qt keeps references to the command line for the application's life.
    std::string name;
    int argc = 1;
    char* argv[2] = {nullptr, nullptr};
};
