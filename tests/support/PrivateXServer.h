// An X server of the test's own (Xvfb on a display it picks itself), for tests that press keys,
// move the pointer, activate windows, need several screens or end the server under a program:
// under `ctest -j` a shared server would mix their input with other tests'.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "WaitFor.h"

extern char** environ;

class PrivateXServer
{
public:
    // screens: one "WIDTHxHEIGHTxDEPTH" per X screen, in order.
    explicit PrivateXServer(const std::vector<std::string>& screens = {"320x240x24"})
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        // The write end stays open in Xvfb, which writes its display number there.
        const int write_end = fcntl(fds[1], F_DUPFD, 3);
        close(fds[1]);
        // -noreset: an X server resets when its last client leaves, and a connection made
        // meanwhile fails; tests open and close their connections one after another.
        std::vector<std::string> arguments = {"Xvfb",      "-displayfd", std::to_string(write_end),
                                              "-nolisten", "tcp",        "-noreset"};
        for (std::size_t i = 0; i < screens.size(); ++i)
        {
            arguments.push_back("-screen");
            arguments.push_back(std::to_string(i));
            arguments.push_back(screens[i]);
        }
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(write_end);
        std::string number;
        pollfd waiting{fds[0], POLLIN, 0};
        char c = 0;
        // However long a loaded machine takes to start it (the limit only ends a wait for a server
        // that never answers).
        const int patience_ms = int(std::chrono::milliseconds(testwait::patience).count());
        while (pid_ > 0 && poll(&waiting, 1, patience_ms) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            name_ = ":" + number;
    }
    ~PrivateXServer()
    {
        if (named_)
        {
            if (had_display_)
                setenv("DISPLAY", previous_display_.c_str(), 1);
            else
                unsetenv("DISPLAY");
        }
        end();
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // ":N", empty when the server did not start.
    const std::string& name() const { return name_; }

    // Names this server in DISPLAY until the object goes; the previous value comes back then.
    void name_in_display()
    {
        if (name_.empty() || named_)
            return;
        const char* before = std::getenv("DISPLAY");
        had_display_ = before != nullptr;
        if (had_display_)
            previous_display_ = before;
        setenv("DISPLAY", name_.c_str(), 1);
        named_ = true;
    }

    // Ends the server now, as a display that vanishes under its clients.
    void end()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
    bool named_ = false;
    bool had_display_ = false;
    std::string previous_display_;
};
