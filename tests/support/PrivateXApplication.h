// A test binary's own X server and one QApplication on it (xcb), for every
// widget test of the binary: made by the binary's global test environment.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ModalDialogs.h"
#include "PrivateXServer.h"
#include "VexaloGLDrivers.h"

class PrivateXApplication : public ::testing::Environment {
public:
    // screens as PrivateXServer takes them; name: the program name Qt is given.
    PrivateXApplication(std::vector<std::string> screens, const char* name) : screens(std::move(screens)), name(name) {}

    void SetUp() override
    {
        server = std::make_unique<PrivateXServer>(screens);
        ASSERT_FALSE(server->name().empty()) << "Xvfb did not start";
        server->name_in_display();
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        argv[0] = name.data();
        application = std::make_unique<QApplication>(argc, argv);
        modalWatch = std::make_unique<modaldialogs::ModalWatch>();
    }
    void TearDown() override
    {
        // A window drawn through GLX loaded Mesa's driver, which would go with the application's X
        // connection and take the names of its leftovers with it (see VexaloGLDrivers).
        VexaloGLDrivers::pinLoaded();
        modalWatch.reset();
        application.reset();
        server.reset();
    }

private:
    std::vector<std::string> screens;
    std::string name;
    // QApplication keeps references to both for its whole life.
    int argc = 1;
    char* argv[2] = {nullptr, nullptr};
    std::unique_ptr<PrivateXServer> server;
    std::unique_ptr<QApplication> application;
    // No dialog a test leaves unanswered holds the binary.
    std::unique_ptr<modaldialogs::ModalWatch> modalWatch;
};
