// The package check of `make run` (scripts/install-deps --stamp FILE): it asks
// dpkg about every listed package only when the installed packages or the
// list changed since its last success, and a check that found packages
// missing and could not install them leaves no stamp. The script runs as a
// copy beside a list of its own, with dpkg-query, apt-get and sudo replaced
// by stand-ins on PATH and dpkg's records in a folder of the test's own
// (DPKG_ADMINDIR).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "ProgramTestSupport.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

class PackageCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(root() / "scripts");
        fs::copy_file(fs::path(VEXALO_SOURCE_TREE) / "scripts" / "install-deps", script());
        writeText(list(), "libfoo-dev\n# a comment\nbar-tools  # with a comment\n");
        writeText(root() / "dpkg" / "status", "Package: libfoo-dev\n");
        // dpkg-query notes each package it is asked about and answers from
        // the file "answer"; apt-get notes its call and fails to install;
        // sudo runs what it is given.
        tool("dpkg-query", "echo \"$3\" >> '" + (root() / "asked").string() + "'\ncat '" +
                               (root() / "answer").string() + "'\n");
        tool("apt-get", "echo \"$@\" >> '" + (root() / "installs").string() + "'\n[ \"$1\" = update ]\n");
        tool("sudo", "exec \"$@\"\n");
        answer("install ok installed");
        // dpkg's record and the list are older than any stamp made now.
        for (const fs::path& path : {status(), list()})
            fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(10));
    }

    fs::path root() const { return folder.path; }
    fs::path script() const { return root() / "scripts" / "install-deps"; }
    fs::path list() const { return root() / "scripts" / "debian-packages.txt"; }
    fs::path stamp() const { return root() / "build" / "packages-checked"; }
    fs::path status() const { return root() / "dpkg" / "status"; }

    void tool(const std::string& name, const std::string& body)
    {
        const fs::path path = root() / "bin" / name;
        writeText(path, "#!/bin/sh\n" + body);
        fs::permissions(path, fs::perms::owner_all);
    }
    void answer(const std::string& text) { writeText(root() / "answer", text); }

    // Runs the copy (with --stamp unless told otherwise); its exit status,
    // and the packages it asked dpkg about in asked.
    int check(std::string& asked, bool withStamp = true)
    {
        fs::remove(root() / "asked");
        int status = -1;
        const std::string command = "PATH='" + (root() / "bin").string() + ":'\"$PATH\" DPKG_ADMINDIR='" +
                                    (root() / "dpkg").string() + "' '" + script().string() + "'" +
                                    (withStamp ? " --stamp '" + stamp().string() + "'" : "") + " >/dev/null 2>&1";
        programtest::commandOutput(command, &status);
        asked = readText(root() / "asked");
        return status;
    }

    // Makes a file newer than the stamp, both in the past: the stamp 10 s
    // ago, the file 5 s ago.
    void newerThanTheStamp(const fs::path& path)
    {
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(stamp(), now - std::chrono::seconds(10));
        fs::last_write_time(path, now - std::chrono::seconds(5));
    }

    TempFolder folder{"vexalo-install-deps"};
};

}  // namespace

TEST_F(PackageCheck, AskedOnlyWhenThePackagesOrTheListChanged)
{
    const std::string both = "libfoo-dev\nbar-tools\n";
    struct Step {
        const char* what;
        std::function<void()> before;
        bool withStamp;
        const char* asked;
    };
    const Step steps[] = {
        {"first run", [] {}, true, both.c_str()},
        {"nothing changed", [] {}, true, ""},
        {"a package installed or removed", [&] { newerThanTheStamp(status()); }, true, both.c_str()},
        {"nothing changed since", [] {}, true, ""},
        {"the list edited", [&] { newerThanTheStamp(list()); }, true, both.c_str()},
        {"without a stamp, always", [] {}, false, both.c_str()},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.before();
        std::string asked;
        EXPECT_EQ(check(asked, step.withStamp), 0);
        EXPECT_EQ(asked, step.asked);
        EXPECT_TRUE(fs::exists(stamp()));
    }
    EXPECT_FALSE(fs::exists(root() / "installs"));
}

// Packages found missing whose install fails: the run fails, and the next
// run checks again, also once the stamp would be newer than dpkg's record.
TEST_F(PackageCheck, AFailedInstallLeavesNoStamp)
{
    std::string asked;
    ASSERT_EQ(check(asked), 0);
    newerThanTheStamp(status());
    answer("deinstall ok config-files");
    EXPECT_NE(check(asked), 0);
    EXPECT_FALSE(fs::exists(stamp()));
    EXPECT_NE(readText(root() / "installs").find("libfoo-dev bar-tools"), std::string::npos);
    answer("install ok installed");
    EXPECT_EQ(check(asked), 0);
    EXPECT_EQ(asked, "libfoo-dev\nbar-tools\n");
    EXPECT_TRUE(fs::exists(stamp()));
}
