// `make install` of the built program into a staging folder (DESTDIR), as a
// package build does: the bundle in lib/vexalo with the command bin/vexalo
// linked to it, the desktop entry, the file types and the icon under share/.
// The installed command tells its version and finds its bundle through the
// link; the desktop entry passes the desktop's validator; the file types,
// compiled by the desktop's tool, name the three kinds of file.
#include <gtest/gtest.h>

#include <QMimeDatabase>
#include <QMimeType>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "PrivateXServer.h"
#include "ProgramTestSupport.h"
#include "TestFiles.h"
#include "WaitFor.h"

namespace fs = std::filesystem;

namespace {

// Runs a shell command line; its standard output and error in output.
int run(const std::string& command, std::string& output)
{
    int status = -1;
    output = programtest::commandOutput(command + " 2>&1", &status);
    return status;
}

std::string quoted(const fs::path& path)
{
    return "'" + path.string() + "'";
}

std::set<std::string> namesIn(const fs::path& folder)
{
    std::set<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

// The tree installed once for every test of the suite.
class Installed : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        staging = new TempFolder("vexalo-install");
        installStatus = run(installCommand("/usr/local", staging->path), installLog);
    }
    static void TearDownTestSuite()
    {
        delete staging;
        staging = nullptr;
    }
    // The command line of `make install` into prefix, staged in destination
    // when one is given.
    static std::string installCommand(const fs::path& prefix, const fs::path& destination = {})
    {
        return (destination.empty() ? "env -u DESTDIR " : "DESTDIR=" + quoted(destination) + " ") +
               quoted(CMAKE_PROGRAM) + " --install " + quoted(VEXALO_BUILD_TREE) + " --prefix " + quoted(prefix);
    }
    void SetUp() override { ASSERT_EQ(installStatus, 0) << installLog; }

    static fs::path prefix() { return staging->path / "usr" / "local"; }

    static inline TempFolder* staging = nullptr;
    static inline int installStatus = -1;
    static inline std::string installLog;
};

}  // namespace

TEST_F(Installed, TheBundleTheCommandAndTheDesktopFiles)
{
    const fs::path bundle = prefix() / "lib" / "vexalo";
    const fs::path built = fs::path(VEXALO_BUILD_TREE) / "app";
    ASSERT_TRUE(fs::is_symlink(prefix() / "bin" / "vexalo"));
    EXPECT_EQ(fs::read_symlink(prefix() / "bin" / "vexalo"), fs::path("../lib/vexalo/vexalo")) << "relative";
    EXPECT_EQ(fs::canonical(prefix() / "bin" / "vexalo"), fs::canonical(bundle / "vexalo"));
    EXPECT_EQ(::access((bundle / "vexalo").c_str(), X_OK), 0);
    // Everything the build lays into the bundle's Resources, and a module
    // file for each example module of the source tree.
    EXPECT_EQ(namesIn(bundle / "Resources"), namesIn(built / "Resources"));
    EXPECT_TRUE(fs::is_regular_file(bundle / "Resources" / "vexaloscriptinterface.py"));
    std::set<std::string> shipped;
    for (const std::string& name : namesIn(fs::path(VEXALO_SOURCE_TREE) / "app" / "resources" / "Modules"))
        shipped.insert(name + ".vxm");
    EXPECT_FALSE(shipped.empty());
    EXPECT_EQ(namesIn(bundle / "Resources" / "Modules"), shipped);
    EXPECT_EQ(readText(bundle / "Resources" / "Main.obx"), readText(built / "Resources" / "Main.obx"));
    for (const char* file : {"share/applications/vexalo.desktop", "share/mime/packages/vexalo.xml",
                             "share/icons/hicolor/scalable/apps/vexalo.svg"})
        EXPECT_TRUE(fs::is_regular_file(prefix() / file)) << file;
    // A staged install leaves the desktop's caches alone: they are the
    // system's, brought up to date when the package is installed there.
    EXPECT_FALSE(fs::exists(prefix() / "share" / "mime" / "mime.cache"));
    EXPECT_FALSE(fs::exists(prefix() / "share" / "applications" / "mimeinfo.cache"));
}

// Installed into the system itself (no DESTDIR), the desktop's caches of
// file types and applications are brought up to date.
TEST_F(Installed, IntoTheSystemTheDesktopCachesAreUpdated)
{
    TempFolder system("vexalo-prefix");
    std::string output;
    ASSERT_EQ(run(installCommand(system.path), output), 0) << output;
    EXPECT_TRUE(fs::is_symlink(system.path / "bin" / "vexalo"));
    EXPECT_TRUE(fs::is_regular_file(system.path / "share" / "mime" / "mime.cache")) << output;
    EXPECT_NE(readText(system.path / "share" / "mime" / "globs2").find(":application/x-vexalo-project:*.vxl"),
              std::string::npos);
    const std::string applications = readText(system.path / "share" / "applications" / "mimeinfo.cache");
    for (const char* type : {"application/x-vexalo-project", "application/x-vexalo-play-document",
                             "application/x-vexalo-output-setup"})
        EXPECT_NE(applications.find(std::string(type) + "=vexalo.desktop;"), std::string::npos) << applications;
}

TEST_F(Installed, TheCommandTellsItsVersion)
{
    std::string output;
    EXPECT_EQ(run(quoted(prefix() / "bin" / "vexalo") + " --version", output), 0) << output;
    EXPECT_EQ(output, "Vexalo " VEXALO_VERSION "\n");
}

TEST_F(Installed, TheDesktopEntryIsValid)
{
    const fs::path entry = prefix() / "share" / "applications" / "vexalo.desktop";
    std::string output;
    EXPECT_EQ(run("desktop-file-validate " + quoted(entry), output), 0) << output;
    EXPECT_EQ(output, "") << "no errors, warnings or hints";
    const std::string text = readText(entry);
    EXPECT_NE(text.find("\nExec=vexalo %F\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nMimeType=application/x-vexalo-project;application/x-vexalo-play-document;"
                        "application/x-vexalo-output-setup;\n"),
              std::string::npos)
        << text;
}

// The installed file types compiled into a data folder of the test's own,
// as the desktop's tool compiles them into the system's: the desktop then
// names each kind by its extension, whatever its case.
TEST_F(Installed, TheFileTypesNameProjectsDocumentsAndSetups)
{
    TempFolder data("vexalo-mime");
    fs::create_directories(data.path / "mime" / "packages");
    fs::copy_file(prefix() / "share" / "mime" / "packages" / "vexalo.xml",
                  data.path / "mime" / "packages" / "vexalo.xml");
    std::string output;
    ASSERT_EQ(run("update-mime-database " + quoted(data.path / "mime"), output), 0) << output;
    ScopedEnvironment home("XDG_DATA_HOME", data.path.string());
    // This process's first look at the file types: the database reads the
    // folders of the environment as it is now.
    const QMimeDatabase types;
    const std::pair<const char*, const char*> cases[] = {
        {"A.VXL", "application/x-vexalo-project"},
        {"/sets/show.vxl", "application/x-vexalo-project"},
        {"b.obx", "application/x-vexalo-play-document"},
        {"s.vxo", "application/x-vexalo-output-setup"},
        {"S.Vxo", "application/x-vexalo-output-setup"},
    };
    for (const auto& [name, type] : cases)
        EXPECT_EQ(types.mimeTypeForFile(name, QMimeDatabase::MatchExtension).name().toStdString(), type) << name;
    EXPECT_EQ(types.mimeTypeForName("application/x-vexalo-project").comment().toStdString(), "Vexalo project");
    EXPECT_EQ(types.mimeTypeForFile("notes.txt", QMimeDatabase::MatchExtension).name().toStdString(), "text/plain");
}

// The installed command, started through its link on a display, finds the
// bundle beside the program it links to: the main document opens the output
// window "Vexalo", and SIGTERM ends it in order.
TEST_F(Installed, TheCommandFindsItsBundleThroughTheLink)
{
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool (scripts/debian-packages.txt) is not installed";
    PrivateXServer server({"1280x800x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TempFolder home("vexalo-installed-run");
    const std::string errors = (home.path / "stderr").string();
    const pid_t pid = programtest::startProgram((prefix() / "bin" / "vexalo").string(), {"DISPLAY=" + server.name()},
                                                errors);
    ASSERT_GT(pid, 0);
    const bool found = testwait::until([&] { return !programtest::windowsTitled(server.name(), "Vexalo").empty(); },
                                       testwait::patience, std::chrono::milliseconds(50));
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(programtest::exitsWithin(pid, status, std::chrono::seconds(120)));
    const std::string text = readText(errors);
    EXPECT_TRUE(found) << "no window named Vexalo: " << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_FALSE(programtest::sanitizerReported(text)) << text;
}
