// Running a built program as a user runs it: spawned with an environment of
// the test's own, waited for with a limit, its standard error read back.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace programtest {

// What a shell command line writes on its standard output; its exit status
// in status (-1 when it did not exit) when given.
inline std::string commandOutput(const std::string& command, int* status = nullptr)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        if (status != nullptr)
            *status = -1;
        return output;
    }
    char buffer[4096];
    size_t got = 0;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    const int ended = pclose(pipe);
    if (status != nullptr)
        *status = WIFEXITED(ended) ? WEXITSTATUS(ended) : -1;
    return output;
}

// Runs program with the arguments and the test's environment minus the
// display variables, the user's data and configuration folders and those
// named in dropped (each "NAME="), plus extra; its standard error goes to
// errorFile (its standard output to outputFile when one is named), and its
// document server listens in the folder of errorFile.
inline pid_t startProgram(std::string program, const std::vector<std::string>& extra, const std::string& errorFile,
                          std::vector<std::string> arguments = {}, const std::vector<std::string>& dropped = {},
                          const std::string& outputFile = {})
{
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        const auto named = [&variable](const std::string& name) { return variable.rfind(name, 0) == 0; };
        if (named("DISPLAY=") || named("QT_QPA_PLATFORM=") || named("WAYLAND_DISPLAY=") || named("VEXALO_BUNDLE=") ||
            named("XDG_RUNTIME_DIR=") || named("XDG_DATA_HOME=") || named("XDG_CONFIG_HOME=") ||
            std::any_of(dropped.begin(), dropped.end(), named))
            continue;
        variables.push_back(variable);
    }
    // The user's modules and settings are the test's own: what a run saves
    // at its quit never reaches the next test or the user's.
    const std::string folder = std::filesystem::path(errorFile).parent_path().string();
    variables.push_back("XDG_RUNTIME_DIR=" + folder);
    variables.push_back("XDG_DATA_HOME=" + folder + "/data");
    variables.push_back("XDG_CONFIG_HOME=" + folder + "/config");
    variables.insert(variables.end(), extra.begin(), extra.end());
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{program.data()};
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!outputFile.empty())
        posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(failed, 0) << std::strerror(failed);
    return failed == 0 ? pid : -1;
}

// Waits for the program to exit, at most limit. A program that does not is
// a fault the test reports with its threads' stacks (where gdb is found),
// and is killed instead of holding up the run.
inline ::testing::AssertionResult exitsWithin(pid_t pid, int& status, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (bool last = false; !last;) {
        // The look after the deadline tells an end that came while the
        // poll slept past it.
        last = std::chrono::steady_clock::now() >= deadline;
        const pid_t ended = waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return ::testing::AssertionSuccess();
        if (ended < 0)
            return ::testing::AssertionFailure() << "waitpid: " << std::strerror(errno);
        if (!last)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::string stacks =
        commandOutput("gdb -p " + std::to_string(pid) + " -batch -ex 'thread apply all bt' 2>&1");
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return ::testing::AssertionFailure() << "the program did not exit within " << limit.count() << " s; its threads:\n"
                                         << stacks;
}

// Whether a sanitizer of the debug build reported anything (their exit
// status alone can be the program's own); a script's own "script runtime
// error" line is none.
inline bool sanitizerReported(const std::string& text)
{
    return text.find("Sanitizer") != std::string::npos || text.find(": runtime error:") != std::string::npos;
}

// The X windows titled exactly title on display, as a window tool lists them.
inline std::string windowsTitled(const std::string& display, const std::string& title)
{
    return commandOutput("DISPLAY=" + display + " xdotool search --name '^" + title + "$' 2>/dev/null");
}

}  // namespace programtest
