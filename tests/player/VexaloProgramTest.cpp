// The built program as a user runs it: without a display it says so and
// exits with 2; with one (the offscreen platform here) it launches the
// bundle's documents, and SIGTERM or SIGINT terminates it as a quit does:
// the documents and modules stop, the modules' preferences are written and
// it exits with 0. On an X display that vanishes it ends in order too.
#include "AuthorServerTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "MediaFixtures.h"
#include "PrivateXServer.h"
#include "ProgramTestSupport.h"
#include "VexaloPropertyList.h"
#include "WaitFor.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

using namespace playertest;
namespace fs = std::filesystem;
namespace protocol = Ky3AuthorProtocol;

namespace {

using programtest::exitsWithin;
using programtest::sanitizerReported;
using programtest::windowsTitled;

// Runs the built program (see programtest::startProgram).
pid_t startProgram(const std::vector<std::string>& extra, const std::string& errorFile,
                   std::vector<std::string> arguments = {}, const std::vector<std::string>& dropped = {})
{
    return programtest::startProgram(VEXALO_PROGRAM, extra, errorFile, std::move(arguments), dropped);
}

// A bundle whose main document notes in the bundle's folder that it entered
// play ("entered": the script module's WHO) and that it was stopped ("exited").
void addNotingDocument(TemporaryBundle& bundle)
{
    bundle.addFile("vexaloscriptinterface.py", "WHO = 'bundle'\n");
    bundle.addDocument("Main.obx",
                       "import os, vexaloscriptinterface\n"
                       "open(os.path.join(os.environ['VEXALO_TEST_DIR'], 'entered'), 'w').write("
                       "vexaloscriptinterface.WHO)\n",
                       "import os\n"
                       "open(os.path.join(os.environ['VEXALO_TEST_DIR'], 'exited'), 'w').write('yes')\n");
}

// Runs the bundle on server's display until its main document noted
// "entered", then ends the server and waits for the program to exit; status
// is its exit status and text its standard error.
::testing::AssertionResult runUntilTheDisplayEnds(PrivateXServer& server, TemporaryBundle& bundle, int& status,
                                                  std::string& text, std::vector<std::string> extra = {})
{
    const std::string errors = (bundle.root / "stderr").string();
    extra.insert(extra.end(), {"DISPLAY=" + server.name(), "VEXALO_BUNDLE=" + bundle.root.string(),
                               "VEXALO_TEST_DIR=" + bundle.root.string()});
    const pid_t pid = startProgram(extra, errors);
    if (pid <= 0)
        return ::testing::AssertionFailure() << "the program did not start";
    const bool entered =
        serveUntil([&] { return std::filesystem::exists(bundle.root / "entered"); }, testwait::patience);
    server.end();
    const ::testing::AssertionResult exited = exitsWithin(pid, status, std::chrono::seconds(120));
    text = readText(errors);
    if (!exited)
        return exited;
    if (!entered)
        return ::testing::AssertionFailure() << "the main document never ran: " << text;
    return ::testing::AssertionSuccess();
}

// The enterPlay script of a document that opens an output window titled
// title (redrawn at every frame when redrawn is set) and then notes title in
// the folder VEXALO_TEST_DIR names.
std::string openingWindow(const std::string& title, bool redrawn = false)
{
    return "import orbisel, os\n"
           "r = orbisel.Ky3Rect()\n"
           "r.set(40, 40, 240, 190)\n"
           "p = ky3.createPanel('" + title + "', 'WINDOW', {}, r, 0)\n" +
           (redrawn ? "p.setAutoRefresh(1)\n" : "") +
           "open(os.path.join(os.environ['VEXALO_TEST_DIR'], '" + title + "'), 'w').write('yes')\n";
}

// Writes a shipped module named name into the bundle: its handlers (kind
// to text, "PERIODICAL" for "SCRIPT_PERIODICAL"), stored as playing with its
// window hidden. Answers the file.
fs::path addPlayingModule(TemporaryBundle& bundle, const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& handlers)
{
    VexaloPlist module(plist_new_dict());
    for (const auto& [kind, text] : handlers)
        plist_dict_set_item(module.get(), ("SCRIPT_" + kind).c_str(), plist_new_string(text.c_str()));
    plist_t preferences = plist_new_dict();
    plist_dict_set_item(preferences, "SCRIPT_STATE", plist_new_string("PLAYING"));
    plist_dict_set_item(preferences, "WINDOW_HIDDEN", plist_new_bool(1));
    plist_dict_set_item(module.get(), "PREFERENCES", preferences);
    const fs::path shipped = bundle.resources() / "Modules" / (name + ".vxm");
    fs::create_directories(shipped.parent_path());
    EXPECT_TRUE(VexaloPropertyList::writeFile(shipped.string(), module.get()));
    return shipped;
}

// A mixer's main document for the tests of modules: it shows the window
// "VexaloTestMain" (the splash ends, and the modules start, once it shows)
// and hands itself to the modules as vexaloscriptinterface.DOCUMENT, whose
// other functions answer 0; exitPlay runs as it stops.
void addMixerDocument(TemporaryBundle& bundle, const std::string& exitPlay = "")
{
    bundle.addFile("vexaloscriptinterface.py", "DOCUMENT = None\n"
                                               "def __getattr__(name):\n"
                                               "    return lambda *arguments: 0\n");
    bundle.addDocument("Main.obx",
                       "global vexaloscriptinterface\nimport vexaloscriptinterface\n"
                       "vexaloscriptinterface.DOCUMENT = ky3\n" +
                           openingWindow("VexaloTestMain"),
                       exitPlay);
}

// A script that notes in the folder VEXALO_TEST_DIR names that it ran
// (name holds "yes").
std::string noting(const std::string& name)
{
    return "import os\nopen(os.path.join(os.environ['VEXALO_TEST_DIR'], '" + name + "'), 'w').write('yes')\n";
}

// A playing module whose PERIODICAL asks for an open dialog at every pass,
// without waiting, and counts the answers that came in "answers", noting
// the last one in "answer"; its CLEANUP notes "cleaned".
void addAskingModule(TemporaryBundle& bundle)
{
    addPlayingModule(bundle, "Asker",
                     {{"PERIODICAL", "import os, vexaloscriptinterface\n"
                                     "asked = globals().setdefault('asked', [])\n"
                                     "asked.append(vexaloscriptinterface.DOCUMENT.runModalSystemPanel('OPEN', {}))\n"
                                     "folder = os.environ['VEXALO_TEST_DIR']\n"
                                     "for panel in [panel for panel in asked if panel.isDone()]:\n"
                                     "    asked.remove(panel)\n"
                                     "    answers = globals().get('answers', 0) + 1\n"
                                     "    open(os.path.join(folder, 'answer'), 'w').write(panel.getResult()['RESULT'])\n"
                                     "    open(os.path.join(folder, 'answers'), 'w').write(str(answers))\n"},
                      {"CLEANUP", noting("cleaned")}});
}

// The first mapped X window of the display titled exactly title, or 0. A
// window listed may be gone when it is looked at (a dialog that closed).
::Window shownWindowTitled(Display* display, const std::string& name, const std::string& title)
{
    std::istringstream ids(windowsTitled(name, title));
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ::Window shown = 0;
    for (std::string id; shown == 0 && std::getline(ids, id);) {
        XWindowAttributes attributes{};
        const ::Window window = std::stoul(id);
        if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable)
            shown = window;
    }
    XSync(display, False);
    XSetErrorHandler(previous);
    return shown;
}

// Whether the stored module file says the module was playing.
bool storedAsPlaying(const fs::path& file)
{
    VexaloPlist stored;
    std::string why;
    if (VexaloPropertyList::readFile(file.string(), stored, why) != VexaloPropertyList::ReadResult::ok)
        return false;
    plist_t state = plist_access_path(stored.get(), 2, "PREFERENCES", "SCRIPT_STATE");
    char* value = nullptr;
    if (state != nullptr && plist_get_node_type(state) == PLIST_STRING)
        plist_get_string_val(state, &value);
    const bool playing = value != nullptr && std::strcmp(value, "PLAYING") == 0;
    std::free(value);
    return playing;
}


// A mapped top-level window with a name, where it stands on the screen.
struct Placed {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
};

// A window's name: its _NET_WM_NAME (UTF-8), else its WM_NAME; empty when
// it has none.
std::string windowName(Display* display, ::Window window)
{
    std::string name;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &items, &left, &data) ==
            Success &&
        data != nullptr && type == utf8 && format == 8)
        name.assign(reinterpret_cast<const char*>(data), items);
    if (data != nullptr)
        XFree(data);
    char* plain = nullptr;
    if (name.empty() && XFetchName(display, window, &plain) != 0 && plain != nullptr)
        name = plain;
    if (plain != nullptr)
        XFree(plain);
    return name;
}

// An X error (a window that went between the listing and a look at it)
// fails the look that met it, instead of ending the test.
int ignoreXError(Display*, XErrorEvent*)
{
    return 0;
}

// The mapped, named top-level windows of the display (without a window
// manager they are the root window's children, placed in its coordinates).
std::vector<Placed> topLevelWindows(Display* display)
{
    std::vector<Placed> found;
    ::Window root = DefaultRootWindow(display), parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    const XErrorHandler previous = XSetErrorHandler(ignoreXError);
    const struct Restore {
        Display* display;
        XErrorHandler previous;
        ~Restore()
        {
            XSync(display, False);
            XSetErrorHandler(previous);
        }
    } restore{display, previous};
    if (XQueryTree(display, root, &root, &parent, &children, &count) == 0)
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
            continue;
        const std::string name = windowName(display, children[i]);
        if (!name.empty())
            found.push_back({name, attributes.x, attributes.y, attributes.width, attributes.height});
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

bool overlap(const Placed& a, int x, int y, int width, int height)
{
    return a.x < x + width && x < a.x + a.width && a.y < y + height && y < a.y + a.height;
}

// What is wrong with the windows the program opens at start on a screen of
// that size; empty when nothing is.
std::string layoutFaults(const std::vector<Placed>& windows, int screenWidth, int screenHeight)
{
    const auto named = [&](const std::string& name) -> const Placed* {
        for (const Placed& window : windows)
            if (window.name == name)
                return &window;
        return nullptr;
    };
    const std::vector<std::string> modules = {"Layer Fader", "Blink", "Auto Pan"};
    std::vector<std::string> names = {"Vexalo Menus", "Vexalo", "Vexalo Preview"};
    names.insert(names.end(), modules.begin(), modules.end());
    for (const std::string& name : names)
        if (named(name) == nullptr)
            return name + " is not on screen";
    const Placed& menus = *named("Vexalo Menus");
    const Placed& output = *named("Vexalo");
    for (const std::string& name : names) {
        const Placed& window = *named(name);
        if (window.x < 0 || window.y < 0 || window.x + window.width > screenWidth ||
            window.y + window.height > screenHeight)
            return name + " lies outside the screen";
        if (name != menus.name && overlap(window, menus.x, menus.y, menus.width, menus.height))
            return name + " covers the menu window";
    }
    for (const std::string& name : modules)
        if (overlap(*named(name), output.x, output.y + output.height / 2, output.width / 2, output.height / 2))
            return name + " covers the output's lower left";
    if (overlap(*named("Vexalo Preview"), output.x, output.y, output.width, output.height))
        return "Vexalo Preview covers the output";
    return "";
}

std::string describe(const std::vector<Placed>& windows)
{
    std::string text;
    for (const Placed& window : windows)
        text += window.name + " at " + std::to_string(window.x) + ", " + std::to_string(window.y) + ", " +
                std::to_string(window.width) + " x " + std::to_string(window.height) + "\n";
    return text;
}

// Whether the main thread of the process sits in a read of file.
bool mainThreadReads(pid_t pid, const fs::path& file)
{
    long call = -1;
    unsigned long descriptor = 0;
    std::istringstream(readText("/proc/" + std::to_string(pid) + "/syscall")) >> call >> std::hex >> descriptor;
    std::error_code error;
    return call == SYS_read &&
           fs::read_symlink("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(descriptor), error) == file;
}

// Every file below folder with what it holds.
std::map<fs::path, std::string> filesBelow(const fs::path& folder)
{
    std::map<fs::path, std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator at(folder, error), end; !error && at != end; at.increment(error))
        if (at->is_regular_file())
            files[at->path()] = readText(at->path());
    return files;
}

}  // namespace

// A document named on the command line that opens a window at launch, with
// the bundle's main document opening one too: every start-up shows both
// windows, and SIGTERM ends it with 0. (The launch of one waits for the main
// thread to build its window while the main thread queues the other.)
TEST(VexaloProgram, StartUpsWithADocumentOnTheCommandLineShowBothWindows)
{
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool (scripts/debian-packages.txt) is not installed";
    PrivateXServer server({"1280x800x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("start-up " + std::to_string(run + 1));
        TemporaryBundle bundle;
        bundle.addDocument("Main.obx", openingWindow("VexaloTestMain"));
        const fs::path other = bundle.root / "OTHER.obx";
        const std::string bytes = storedDocument(openingWindow("VexaloTestOther"));
        std::ofstream(other, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        const std::string errors = (bundle.root / "stderr").string();
        const pid_t pid = startProgram({"DISPLAY=" + server.name(), "VEXALO_BUNDLE=" + bundle.root.string(),
                                        "VEXALO_TEST_DIR=" + bundle.root.string()},
                                       errors, {other.string()});
        ASSERT_GT(pid, 0);
        const bool shown = serveUntil(
            [&] {
                return fs::exists(bundle.root / "VexaloTestMain") && fs::exists(bundle.root / "VexaloTestOther") &&
                       !windowsTitled(server.name(), "VexaloTestMain").empty() &&
                       !windowsTitled(server.name(), "VexaloTestOther").empty();
            },
            testwait::patience);
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_TRUE(exitsWithin(pid, status, testwait::patience));
        const std::string text = readText(errors);
        ASSERT_TRUE(shown) << "both windows were not shown: " << text;
        ASSERT_TRUE(WIFEXITED(status)) << text;
        ASSERT_EQ(WEXITSTATUS(status), 0) << text;
        EXPECT_FALSE(sanitizerReported(text)) << text;
    }
}

// Two launches sent to the document server one right after the other, each
// of a document that opens a window: both are answered and both run.
TEST(VexaloProgram, TwoServerLaunchesInARowAreEachAnswered)
{
    PrivateXServer server({"1280x800x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TemporaryBundle bundle;
    bundle.addDocument("Main.obx", "");
    const std::string errors = (bundle.root / "stderr").string();
    const pid_t pid = startProgram({"DISPLAY=" + server.name(), "VEXALO_BUNDLE=" + bundle.root.string(),
                                    "VEXALO_TEST_DIR=" + bundle.root.string()},
                                   errors);
    ASSERT_GT(pid, 0);
    const fs::path socket = bundle.root / "vexalo" / "OrbiselPlayer.sock";
    EXPECT_TRUE(serveUntil([&] { return fs::exists(socket); }, testwait::patience));
    {
        servertest::ServerClient peer(socket);
        ASSERT_TRUE(peer.connected()) << readText(errors);
        for (const char* name : {"First", "Second"}) {
            const std::string stored = servertest::storedDocument(openingWindow(name));
            EXPECT_TRUE(peer.flag(protocol::launchDocument,
                                  {servertest::compressedBlock(stored, static_cast<uint32_t>(stored.size())), name,
                                   std::string("/nowhere/") + name + ".obx"}))
                << name << " was not answered: " << readText(errors);
        }
        const bool both = testwait::until([&] {
            return peer.runningDocuments() == 3 && fs::exists(bundle.root / "First") &&
                   fs::exists(bundle.root / "Second");
        });
        EXPECT_TRUE(both) << readText(errors);
    }
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, testwait::patience));
    ASSERT_TRUE(WIFEXITED(status)) << readText(errors);
    EXPECT_EQ(WEXITSTATUS(status), 0) << readText(errors);
}

TEST(VexaloProgram, WithoutADisplayItSaysSoAndExitsWith2)
{
    TemporaryBundle bundle;
    const std::string errors = (bundle.root / "stderr").string();
    const pid_t pid = startProgram({}, errors);
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, std::chrono::seconds(120)));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const std::string text = readText(errors);
    EXPECT_NE(text.find("cannot open the X display"), std::string::npos) << text;
    EXPECT_NE(text.find("xvfb-run"), std::string::npos) << text;
}

TEST(VexaloProgram, TerminationSignalsStopTheDocumentsAndExit)
{
    // SIGHUP: the terminal that started the program closed.
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TemporaryBundle bundle;
        addNotingDocument(bundle);
        const std::string errors = (bundle.root / "stderr").string();
        const pid_t pid = startProgram({"QT_QPA_PLATFORM=offscreen", "VEXALO_BUNDLE=" + bundle.root.string(),
                                        "VEXALO_TEST_DIR=" + bundle.root.string()},
                                       errors);
        ASSERT_GT(pid, 0);
        const bool entered = serveUntil([&] { return std::filesystem::exists(bundle.root / "entered"); },
                                        testwait::patience);
        kill(pid, signal);
        int status = 0;
        ASSERT_TRUE(exitsWithin(pid, status, std::chrono::seconds(120)));
        const std::string text = readText(errors);
        ASSERT_TRUE(entered) << text;
        EXPECT_EQ(readText(bundle.root / "entered"), "bundle");
        ASSERT_TRUE(WIFEXITED(status)) << text;
        EXPECT_EQ(WEXITSTATUS(status), 0) << text;
        EXPECT_EQ(readText(bundle.root / "exited"), "yes") << "the documents were stopped";
    }
}

// A quit signal the main thread cannot take (it reads the bundle's keyword
// descriptions from a FIFO whose writer writes nothing, standing for a read
// of a stalled network file that never returns) still ends the program:
// after a grace time of a few seconds it ends by the signal, as a process
// that does not handle it ends, saying so in one line; nothing of the
// orderly end runs and no file is written.
TEST(VexaloProgram, AQuitSignalEndsTheProgramWhenTheMainThreadCannotTakeIt)
{
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        TemporaryBundle bundle;
        addNotingDocument(bundle);
        const fs::path held = bundle.resources() / "keywords.strings";
        ASSERT_EQ(mkfifo(held.c_str(), 0600), 0) << std::strerror(errno);
        // The FIFO's writer: the program's open returns, its read waits.
        const int writer = open(held.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0) << std::strerror(errno);
        const std::string errors = (bundle.root / "stderr").string();
        const pid_t pid = startProgram({"QT_QPA_PLATFORM=offscreen", "VEXALO_BUNDLE=" + bundle.root.string(),
                                        "VEXALO_TEST_DIR=" + bundle.root.string()},
                                       errors);
        ASSERT_GT(pid, 0);
        const bool reading = testwait::until([&] { return mainThreadReads(pid, held); });
        const std::map<fs::path, std::string> written = filesBelow(bundle.root);
        kill(pid, signal);
        int status = 0;
        const bool ended = exitsWithin(pid, status, testwait::patience);
        close(writer);
        const std::string text = readText(errors);
        EXPECT_TRUE(reading) << "the main thread did not read the FIFO: " << text;
        ASSERT_TRUE(ended) << text;
        ASSERT_TRUE(WIFSIGNALED(status)) << text;
        EXPECT_EQ(WTERMSIG(status), signal) << text;
        const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
        EXPECT_NE(text.find("the main thread did not take " + name + " within 5 s"), std::string::npos) << text;
        EXPECT_FALSE(sanitizerReported(text)) << text;
        std::map<fs::path, std::string> after = filesBelow(bundle.root);
        after.erase(errors);
        std::map<fs::path, std::string> before = written;
        before.erase(errors);
        EXPECT_EQ(after, before) << "files were written at the end";
    }
}

// A quit signal the main thread took ends the program in order however long
// the end takes: a document that takes longer than the grace time to stop
// stops, and the program exits with 0.
TEST(VexaloProgram, AQuitSignalTakenEndsInOrderHoweverLongTheEndTakes)
{
    TemporaryBundle bundle;
    bundle.addDocument("Main.obx",
                       "import os\nopen(os.path.join(os.environ['VEXALO_TEST_DIR'], 'entered'), 'w').write('yes')\n",
                       "import os, time\ntime.sleep(8)\n"
                       "open(os.path.join(os.environ['VEXALO_TEST_DIR'], 'exited'), 'w').write('yes')\n");
    const std::string errors = (bundle.root / "stderr").string();
    const pid_t pid = startProgram({"QT_QPA_PLATFORM=offscreen", "VEXALO_BUNDLE=" + bundle.root.string(),
                                    "VEXALO_TEST_DIR=" + bundle.root.string()},
                                   errors);
    ASSERT_GT(pid, 0);
    const bool entered = serveUntil([&] { return fs::exists(bundle.root / "entered"); }, testwait::patience);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, testwait::patience));
    const std::string text = readText(errors);
    ASSERT_TRUE(entered) << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_EQ(readText(bundle.root / "exited"), "yes") << "the document was stopped";
    EXPECT_EQ(text.find("did not take"), std::string::npos) << text;
}

// The X server ends under the program (on the X platform): one line says the
// display is gone, the documents stop, and the program exits with the status
// Qt's X platform exits with, 1, with no sanitizer report.
TEST(VexaloProgram, ADisplayThatVanishesEndsItInOrder)
{
    PrivateXServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TemporaryBundle bundle;
    addNotingDocument(bundle);
    int status = 0;
    std::string text;
    ASSERT_TRUE(runUntilTheDisplayEnds(server, bundle, status, text));
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("vexalo: the X display \"" + server.name() + "\" is gone"), std::string::npos) << text;
    EXPECT_EQ(readText(bundle.root / "exited"), "yes") << "the documents were stopped";
    EXPECT_FALSE(sanitizerReported(text)) << text;
}

// The X server ends under a program whose document shows a window redrawn
// at every frame, so that the render thread is drawing through the
// connection when it breaks: the render thread stops at once (it does not
// wait for the main thread to learn of the loss), the program abandons the
// window and its context instead of taking them down through the dead
// connection, and exits with 1 in its orderly end, saying so in one line:
// not through the grace time's watchdog, which would say so in a line of its
// own.
TEST(VexaloProgram, ADisplayLostUnderAWindowEndsItAtOnceInOneLine)
{
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool (scripts/debian-packages.txt) is not installed";
    PrivateXServer server({"1280x800x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TemporaryBundle bundle;
    bundle.addDocument("Main.obx", openingWindow("VexaloTestMain", true));
    const std::string errors = (bundle.root / "stderr").string();
    const pid_t pid = startProgram({"DISPLAY=" + server.name(), "VEXALO_BUNDLE=" + bundle.root.string(),
                                    "VEXALO_TEST_DIR=" + bundle.root.string()},
                                   errors);
    ASSERT_GT(pid, 0);
    const bool shown = serveUntil(
        [&] {
            return fs::exists(bundle.root / "VexaloTestMain") &&
                   !windowsTitled(server.name(), "VexaloTestMain").empty();
        },
        testwait::patience);
    const std::size_t before = readText(errors).size();
    server.end();
    int status = 0;
    const ::testing::AssertionResult exited = exitsWithin(pid, status, testwait::patience);
    const std::string text = readText(errors);
    ASSERT_TRUE(shown) << text;
    ASSERT_TRUE(exited) << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    // What the program said after the loss (the sanitizer build's summary of
    // the suppressions it used is left out).
    std::string after = text.substr(std::min(before, text.size()));
    after = after.substr(0, after.find("-----------------------------------------------------"));
    // On a loaded machine the keyboard reader may first open its own
    // connection after the loss, and says so in a line of its own.
    const std::string lateReader =
        "Keyboard: cannot open the X display \"" + server.name() + "\"; no keys or mouse are read\n";
    if (const std::size_t at = after.find(lateReader); at != std::string::npos)
        after.erase(at, lateReader.size());
    EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 1) << after;
    EXPECT_NE(after.find("vexalo: the X display \"" + server.name() + "\" is gone"), std::string::npos) << after;
    EXPECT_EQ(after.find("did not stop within"), std::string::npos) << "ended by the watchdog: " << after;
    EXPECT_FALSE(sanitizerReported(text)) << text;
}

// The text box of a main document whose modification function reads the box
// (which waits for the main thread) while keys are typed into it through
// XTest: every key reaches the box, the function reads the whole text after
// the last one, and the program still ends in order on SIGTERM. (The main
// thread marks the function at every key while the render thread may be
// running it.)
TEST(VexaloProgram, KeysTypedIntoTheTextBoxWhileItsFunctionReadsIt)
{
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool (scripts/debian-packages.txt) is not installed";
    PrivateXServer server({"1280x800x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TemporaryBundle bundle;
    const std::string bytes = storedDocument(
        "import os\n"
        "ky3.setSystemPanelAttributes('TEXT', {'TEXT': '', 'TEXT_MODIFIED_FUNCTION': 'edited'})\n"
        "ky3.showSystemPanel('TEXT')\n"
        "open(os.path.join(os.environ['VEXALO_TEST_DIR'], 'shown'), 'w').write('yes')\n",
        "", "",
        {{"edited", "import os\n"
                    "folder = os.environ['VEXALO_TEST_DIR']\n"
                    "text = ky3.getSystemPanelAttributes('TEXT')['TEXT']\n"
                    "open(os.path.join(folder, 'read.part'), 'w').write(message + '|' + text)\n"
                    "os.replace(os.path.join(folder, 'read.part'), os.path.join(folder, 'read'))\n"}});
    std::ofstream(bundle.resources() / "Main.obx", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    const std::string errors = (bundle.root / "stderr").string();
    const pid_t pid = startProgram({"DISPLAY=" + server.name(), "VEXALO_BUNDLE=" + bundle.root.string(),
                                    "VEXALO_TEST_DIR=" + bundle.root.string()},
                                   errors);
    ASSERT_GT(pid, 0);
    std::string box;
    const bool shown = serveUntil(
        [&] {
            box = fs::exists(bundle.root / "shown") ? windowsTitled(server.name(), "Text") : "";
            return !box.empty();
        },
        testwait::patience);
    const auto lastRead = [&] { return readText((bundle.root / "read").string()); };
    Display* control = shown ? XOpenDisplay(server.name().c_str()) : nullptr;
    bool typed = false;
    if (control != nullptr) {
        const Window window = std::stoul(box);
        const auto type = [control](const std::string& keys) {
            for (const char key : keys) {
                const std::string name = key == ' ' ? "space" : std::string(1, key);
                const KeyCode code = XKeysymToKeycode(control, XStringToKeysym(name.c_str()));
                XTestFakeKeyEvent(control, code, True, 0);
                XTestFakeKeyEvent(control, code, False, 0);
            }
            XSync(control, False);
        };
        // The box takes the keyboard; the first key typed once it has it
        // shows the function running.
        for (int attempt = 0; attempt < 5 && !typed; ++attempt) {
            XSetInputFocus(control, window, RevertToPointerRoot, CurrentTime);
            type("a");
            typed = serveUntil([&] { return !lastRead().empty(); }, std::chrono::seconds(5));
        }
        if (typed) {
            // The whole text: the "a"s of the attempts, then every key below.
            const std::string prefix = "SYSPANEL_TEXT_MODIFIED|";
            const std::string keys = "typed while it reads";
            type(keys);
            typed = serveUntil(
                [&] {
                    const std::string read = lastRead();
                    if (read.rfind(prefix, 0) != 0 || read.size() <= prefix.size() + keys.size() ||
                        read.compare(read.size() - keys.size(), keys.size(), keys) != 0)
                        return false;
                    const std::string attempts = read.substr(prefix.size(), read.size() - prefix.size() - keys.size());
                    return attempts.find_first_not_of('a') == std::string::npos;
                },
                testwait::patience);
            EXPECT_TRUE(typed) << "last read: " << lastRead() << "\n" << readText(errors);
        }
        XCloseDisplay(control);
    }
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, testwait::patience));
    const std::string text = readText(errors);
    ASSERT_TRUE(shown) << "the text box was not shown: " << text;
    ASSERT_TRUE(typed) << "the typed keys were not read: " << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_FALSE(sanitizerReported(text)) << text;
}

// A document that does not stop when the display is gone does not keep the
// program alive: it ends with 1 after its grace time (shortened here to 2 s)
// and says why.
TEST(VexaloProgram, ADocumentThatDoesNotStopDoesNotOutliveTheDisplay)
{
    PrivateXServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TemporaryBundle bundle;
    bundle.addDocument("Main.obx",
                       "import os\n"
                       "open(os.path.join(os.environ['VEXALO_TEST_DIR'], 'entered'), 'w').write('yes')\n",
                       "import time\ntime.sleep(600)\n");
    int status = 0;
    std::string text;
    ASSERT_TRUE(runUntilTheDisplayEnds(server, bundle, status, text, {"VEXALO_ORDERLY_END_SECONDS=2"}));
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("did not stop within 2 s"), std::string::npos) << text;
    EXPECT_NE(text.find("the program ends without them"), std::string::npos) << text;
}

// With neither an authoring application nor an extension, a script error is
// printed on standard error: a line naming the document, the kind of error,
// the message and where it happened, then the interpreter's traceback.
TEST(VexaloProgram, ScriptErrorsAreSeenOnStandardError)
{
    TemporaryBundle bundle;
    const std::string main = bundle.addDocument("Main.obx", "value = 1\nundefinedName + value\n");
    const std::string errors = (bundle.root / "stderr").string();
    const pid_t pid = startProgram({"QT_QPA_PLATFORM=offscreen", "VEXALO_BUNDLE=" + bundle.root.string()}, errors);
    ASSERT_GT(pid, 0);
    const bool seen = serveUntil([&] { return readText(errors).find("Traceback") != std::string::npos; },
                                 testwait::patience);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, std::chrono::seconds(120)));
    const std::string text = readText(errors);
    ASSERT_TRUE(seen) << text;
    // A document of the bundle runs under its path as its name.
    EXPECT_NE(text.find("Vexalo: script runtime error in \"" + main + "\" (" + main +
                        "): NameError: name 'undefinedName' is not defined (scene \"root\", enterPlay, line 2)\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Traceback"), std::string::npos) << text;
    EXPECT_NE(text.find("\nNameError: name 'undefinedName' is not defined\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
}

// The program serves its documents on the user's socket: the bundle's
// document runs under its path, a compressed block sent by a client joins
// it, and the server's quit stops every document while the program runs on.
TEST(VexaloProgram, ServesItsDocumentsOnTheUserSocket)
{
    TemporaryBundle bundle;
    const std::string main = bundle.addDocument("Main.obx", "");
    const std::string errors = (bundle.root / "stderr").string();
    const pid_t pid = startProgram({"QT_QPA_PLATFORM=offscreen", "VEXALO_BUNDLE=" + bundle.root.string()}, errors);
    ASSERT_GT(pid, 0);
    const fs::path socket = bundle.root / "vexalo" / "OrbiselPlayer.sock";
    EXPECT_TRUE(serveUntil([&] { return fs::exists(socket); }, testwait::patience));
    {
        servertest::ServerClient peer(socket);
        ASSERT_TRUE(peer.connected()) << readText(errors);
        auto waitFor = [&](int32_t count) { return testwait::until([&] { return peer.runningDocuments() == count; }); };
        EXPECT_TRUE(waitFor(1));
        EXPECT_TRUE(peer.flag(protocol::isDocumentRunning, {main}));
        const std::string second = servertest::storedDocument("");
        EXPECT_TRUE(peer.flag(protocol::launchDocument,
                              {servertest::compressedBlock(second, static_cast<uint32_t>(second.size())), "Second",
                               "/nowhere/second.obx"}));
        EXPECT_TRUE(waitFor(2));
        EXPECT_EQ(peer.call(protocol::quit), std::vector<std::string>{});
        EXPECT_TRUE(waitFor(0)) << "the documents stop and the program answers on";
    }
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, std::chrono::seconds(120)));
    ASSERT_TRUE(WIFEXITED(status)) << readText(errors);
    EXPECT_EQ(WEXITSTATUS(status), 0) << readText(errors);
    EXPECT_FALSE(fs::exists(socket));
}

// Started without a session bus address, the program never lets libdbus
// fork a bus launcher (a child forked from the running program can hang on
// a lock another thread held): twenty starts on an X display, each showing
// a window, end in order on SIGTERM and say nothing of the bus. A stand-in
// launcher first on the PATH notes any start.
TEST(VexaloProgram, WithoutASessionBusAddressNoBusLauncherIsForked)
{
    PrivateXServer server;
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TemporaryBundle bundle;
    bundle.addDocument("Main.obx",
                       "import os, orbisel\n"
                       "frame = orbisel.Ky3Rect()\nframe.set(16, 16, 96, 64)\n"
                       "panel = ky3.createPanel('Bus', 'WINDOW', {}, frame, 0)\n"
                       "open(os.path.join(os.environ['VEXALO_TEST_DIR'], 'entered'), 'w').write("
                       "'shown' if panel is not None else 'no window')\n");
    const fs::path tools = bundle.root / "tools";
    fs::create_directories(tools);
    std::ofstream(tools / "dbus-launch") << "#!/bin/sh\ntouch \"$VEXALO_TEST_DIR/launched\"\nexit 1\n";
    fs::permissions(tools / "dbus-launch", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    const std::string searched = tools.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    for (int start = 1; start <= 20; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        fs::remove(bundle.root / "entered");
        const std::string errors = (bundle.root / "stderr").string();
        const pid_t pid = startProgram({"DISPLAY=" + server.name(), "VEXALO_BUNDLE=" + bundle.root.string(),
                                        "VEXALO_TEST_DIR=" + bundle.root.string(), "PATH=" + searched},
                                       errors, {}, {"DBUS_SESSION_BUS_ADDRESS=", "PATH="});
        ASSERT_GT(pid, 0);
        const bool entered =
            serveUntil([&] { return fs::exists(bundle.root / "entered"); }, testwait::patience);
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_TRUE(exitsWithin(pid, status, std::chrono::seconds(120)));
        std::string text = readText(errors);
        ASSERT_TRUE(entered) << text;
        EXPECT_EQ(readText(bundle.root / "entered"), "shown");
        ASSERT_TRUE(WIFEXITED(status)) << text;
        EXPECT_EQ(WEXITSTATUS(status), 0) << text;
        ASSERT_FALSE(fs::exists(bundle.root / "launched")) << "a bus launcher was started";
        EXPECT_FALSE(sanitizerReported(text)) << text;
        std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
        EXPECT_EQ(text.find("dbus"), std::string::npos) << text;
        EXPECT_EQ(text.find("d-bus"), std::string::npos) << text;
    }
}

// The program with the bundle the build laid beside it, as `make run` starts
// it on a desktop: its main document opens the output window titled
// "Vexalo", which a window tool finds by name, and SIGTERM ends it in order
// with status 0.
TEST(VexaloProgram, TheBuiltBundleOpensTheOutputWindow)
{
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool (scripts/debian-packages.txt) is not installed";
    PrivateXServer server({"1280x800x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TemporaryBundle folder;  // only its folder: the program's own bundle is used
    const std::string errors = (folder.root / "stderr").string();
    const pid_t pid = startProgram({"DISPLAY=" + server.name()}, errors);
    ASSERT_GT(pid, 0);
    const bool found =
        serveUntil([&] { return !windowsTitled(server.name(), "Vexalo").empty(); }, testwait::patience);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, std::chrono::seconds(120)));
    const std::string text = readText(errors);
    EXPECT_TRUE(found) << "no window named Vexalo: " << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_FALSE(sanitizerReported(text)) << text;
}

// Projects with the program's own main document: two named on the command
// line (handed over before the splash ends; the second's name in Latin-1
// bytes, not UTF-8, which the title shows read as Latin-1) and one handed
// over by a second start (a name holding "*") are opened in that order: the
// output window's title names each project opened, never an earlier one
// after a later one, and ends with the name of the last.
TEST(VexaloProgram, ProjectsOfTheCommandLineAndOfASecondStartOpenInOrder)
{
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool (scripts/debian-packages.txt) is not installed";
    PrivateXServer server({"1280x800x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TemporaryBundle folder;  // only its folder: the program's own bundle is used
    // A project of one empty layer in each set.
    const auto project = [&](const std::string& name) {
        std::ofstream(folder.root / name)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
               "<key>VERSION</key><integer>1</integer><key>SETS</key><dict>"
               "<key>A</key><array><dict><key>ID</key><integer>1</integer><key>MEDIA</key><string></string>"
               "</dict></array><key>B</key><array><dict><key>ID</key><integer>2</integer><key>MEDIA</key>"
               "<string></string></dict></array></dict></dict>\n</plist>\n";
        return (folder.root / name).string();
    };
    const std::string first = project("A.VXL"), second = project("b\xe9.vxl"), third = project("third*set.vxl");
    // The output window's titles in the order they were seen.
    std::vector<std::string> titles;
    const auto titledUntil = [&](const std::string& last) {
        return serveUntil(
            [&] {
                std::istringstream names(programtest::commandOutput(
                    "DISPLAY=" + server.name() + " xdotool search --name '^Vexalo - ' getwindowname %@ 2>/dev/null"));
                for (std::string name; std::getline(names, name);)
                    if (titles.empty() || titles.back() != name)
                        titles.push_back(name);
                return !titles.empty() && titles.back() == last;
            },
            testwait::patience);
    };

    const std::vector<std::string> environment = {"DISPLAY=" + server.name()};
    const std::string errors = (folder.root / "stderr").string();
    const pid_t pid = programtest::startProgram(VEXALO_PROGRAM, environment, errors, {first, second});
    ASSERT_GT(pid, 0);
    const bool bothOpened = titledUntil("Vexalo - b\u00e9.vxl");

    const std::string secondErrors = (folder.root / "stderr-second").string();
    const pid_t again = programtest::startProgram(VEXALO_PROGRAM, environment, secondErrors, {third});
    ASSERT_GT(again, 0);
    int secondStatus = -1;
    const bool secondExited = exitsWithin(again, secondStatus, testwait::patience);
    const bool thirdOpened = titledUntil("Vexalo - third*set.vxl");

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, std::chrono::seconds(120)));
    const std::string text = readText(errors);
    std::string seen;
    for (const std::string& title : titles)
        seen += title + "\n";
    EXPECT_TRUE(bothOpened) << seen << text;
    ASSERT_TRUE(secondExited);
    const std::string secondText = readText(secondErrors);
    ASSERT_TRUE(WIFEXITED(secondStatus)) << secondText;
    EXPECT_EQ(WEXITSTATUS(secondStatus), 0) << secondText;
    EXPECT_TRUE(thirdOpened) << seen << text;
    // A.VXL may be replaced by the second before a look sees it.
    if (!titles.empty() && titles.front() == "Vexalo - A.VXL")
        titles.erase(titles.begin());
    EXPECT_EQ(titles, (std::vector<std::string>{"Vexalo - b\u00e9.vxl", "Vexalo - third*set.vxl"})) << seen;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    for (const std::string& log : {text, secondText})
        EXPECT_FALSE(sanitizerReported(log)) << log;
}

// SIGTERM quits as the menu's plain quit does, and so does SIGHUP (the
// terminal that started the program closed): a module of the bundle that
// was playing is stopped (its CLEANUP runs) and its preferences are written
// into the user's module folder, as a playing module, before the program
// exits with 0; the shipped file stays as it was.
TEST(VexaloProgram, TerminationWritesThePlayingModulesPreferences)
{
    for (int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        PrivateXServer server({"1280x800x24"});
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
        TemporaryBundle bundle;
        // A mixer's main document: it imports the script module the program
        // calls (whose functions here answer 0), and the splash ends, and the
        // modules start, once its window shows.
        bundle.addFile("vexaloscriptinterface.py",
                       "import os\n"
                       "def __getattr__(name):\n"
                       "    open(os.path.join(os.environ['VEXALO_TEST_DIR'], 'called'), 'a').write(name + '\\n')\n"
                       "    return lambda *arguments: 0\n");
        bundle.addDocument("Main.obx", "global vexaloscriptinterface\nimport vexaloscriptinterface\n" +
                                           openingWindow("VexaloTestMain"));
        const fs::path shipped =
            addPlayingModule(bundle, "Noting", {{"PERIODICAL", noting("playing")}, {"CLEANUP", noting("cleaned")}});
        ASSERT_FALSE(HasFailure());
        const std::string shippedText = readText(shipped);
        const fs::path saved = bundle.root / "data" / "vexalo" / "Modules" / "Noting.vxm";

        const std::string errors = (bundle.root / "stderr").string();
        const pid_t pid = startProgram({"DISPLAY=" + server.name(), "VEXALO_BUNDLE=" + bundle.root.string(),
                                        "VEXALO_TEST_DIR=" + bundle.root.string()},
                                       errors);
        ASSERT_GT(pid, 0);
        const bool playing = serveUntil([&] { return fs::exists(bundle.root / "playing"); }, testwait::patience);
        const bool savedBefore = fs::exists(saved);
        kill(pid, signal);
        int status = 0;
        ASSERT_TRUE(exitsWithin(pid, status, testwait::patience));
        const std::string text = readText(errors);
        ASSERT_TRUE(playing) << "the module never played: " << text;
        EXPECT_FALSE(savedBefore) << "the preferences were written before the quit";
        ASSERT_TRUE(WIFEXITED(status)) << text;
        EXPECT_EQ(WEXITSTATUS(status), 0) << text;
        EXPECT_FALSE(sanitizerReported(text)) << text;
        EXPECT_EQ(readText(bundle.root / "cleaned"), "yes") << "the module was stopped";
        EXPECT_TRUE(storedAsPlaying(saved)) << saved << " was not written as a playing module: " << text;
        EXPECT_EQ(readText(shipped), shippedText);
    }
}

// A module handler that waits for the main thread while it holds the module
// lock (it fills and shows the text box, as the mixer's alert does) while the
// module windows' timers run on the main thread: the handler returns, each
// time, and SIGTERM then ends the program with 0. The handler keeps waiting
// for the main thread at every frame, so the quit meets it too.
TEST(VexaloProgram, AModuleHandlerThatWaitsForTheMainThreadReturns)
{
    PrivateXServer server({"1280x800x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TemporaryBundle bundle;
    bundle.addFile("vexaloscriptinterface.py", "DOCUMENT = None\n"
                                               "def __getattr__(name):\n"
                                               "    return lambda *arguments: 0\n");
    bundle.addDocument("Main.obx", "global vexaloscriptinterface\nimport vexaloscriptinterface\n"
                                   "vexaloscriptinterface.DOCUMENT = ky3\n" +
                                       openingWindow("VexaloTestMain"));
    // Busy under the lock long enough for a timer to want it, then the
    // text box; the count of returns is noted after each.
    addPlayingModule(bundle, "Alerting",
                     {{"PERIODICAL", "import os, time, vexaloscriptinterface\n"
                                     "time.sleep(0.3)\n"
                                     "returns = globals().get('returns', 0)\n"
                                     "document = vexaloscriptinterface.DOCUMENT\n"
                                     "document.setSystemPanelAttributes('TEXT', {'TEXT': 'round %d' % returns})\n"
                                     "document.showSystemPanel('TEXT')\n"
                                     "returns += 1\n"
                                     "open(os.path.join(os.environ['VEXALO_TEST_DIR'], 'returns'), 'w')"
                                     ".write(str(returns))\n"}});
    ASSERT_FALSE(HasFailure());

    const std::string errors = (bundle.root / "stderr").string();
    const pid_t pid = startProgram({"DISPLAY=" + server.name(), "VEXALO_BUNDLE=" + bundle.root.string(),
                                    "VEXALO_TEST_DIR=" + bundle.root.string()},
                                   errors);
    ASSERT_GT(pid, 0);
    const fs::path returns = bundle.root / "returns";
    const bool returned = serveUntil([&] { return std::atoi(readText(returns).c_str()) >= 3; },
                                     testwait::patience);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, testwait::patience));
    const std::string text = readText(errors);
    EXPECT_TRUE(returned) << "the handler returned " << readText(returns) << " times: " << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_FALSE(sanitizerReported(text)) << text;
}

// One player per user. While the program runs with a project of its command
// line, a second start names another: it hands it over and exits with 0,
// and the running program opens it after the first, each once; a second
// start without files asks the program to the front and exits with 0. Only
// the first process ever runs the main document.
TEST(VexaloProgram, ASecondStartHandsItsFileToTheRunningProgram)
{
    PrivateXServer server({"1280x800x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TemporaryBundle bundle;
    bundle.addFile("vexaloscriptinterface.py", "def __getattr__(name):\n    return lambda *arguments: 0\n");
    const std::string noted = "import os\nopen(os.path.join(os.environ['VEXALO_TEST_DIR'], ";
    const std::string main = servertest::storedDocument(
        "global vexaloscriptinterface\nimport vexaloscriptinterface\n" + noted +
            "'entered'), 'a').write('%d\\n' % os.getpid())\n" + openingWindow("VexaloTestMain"),
        "", "", {{"directOpenFile", noted + "'opened'), 'a').write(attributes + '\\n')\n"}});
    std::ofstream(bundle.resources() / "Main.obx", std::ios::binary)
        .write(main.data(), static_cast<std::streamsize>(main.size()));
    const fs::path first = bundle.root / "A.VXL";
    const fs::path second = bundle.root / "second set.vxl";
    const std::vector<std::string> environment = {"DISPLAY=" + server.name(), "VEXALO_BUNDLE=" + bundle.root.string(),
                                                  "VEXALO_TEST_DIR=" + bundle.root.string()};
    const std::string errors = (bundle.root / "stderr").string();
    const pid_t pid = startProgram(environment, errors, {first.string()});
    ASSERT_GT(pid, 0);
    const fs::path opened = bundle.root / "opened";
    const bool firstOpened =
        serveUntil([&] { return readText(opened) == first.string() + "\n"; }, testwait::patience);

    const std::string secondErrors = (bundle.root / "stderr-second").string();
    const pid_t again = startProgram(environment, secondErrors, {second.string()});
    ASSERT_GT(again, 0);
    int secondStatus = -1;
    const bool secondExited = exitsWithin(again, secondStatus, testwait::patience);
    const bool secondOpened = serveUntil(
        [&] { return readText(opened) == first.string() + "\n" + second.string() + "\n"; }, testwait::patience);
    const std::string frontErrors = (bundle.root / "stderr-front").string();
    const pid_t front = startProgram(environment, frontErrors);
    ASSERT_GT(front, 0);
    int frontStatus = -1;
    const bool frontExited = exitsWithin(front, frontStatus, testwait::patience);

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, testwait::patience));
    const std::string text = readText(errors);
    EXPECT_TRUE(firstOpened) << "the project of the command line was not opened: " << readText(opened) << text;
    ASSERT_TRUE(secondExited);
    ASSERT_TRUE(frontExited);
    const std::string secondText = readText(secondErrors);
    ASSERT_TRUE(WIFEXITED(secondStatus)) << secondText;
    EXPECT_EQ(WEXITSTATUS(secondStatus), 0) << secondText;
    EXPECT_TRUE(secondOpened) << readText(opened) << text;
    EXPECT_EQ(readText(opened), first.string() + "\n" + second.string() + "\n") << "each once, in order";
    const std::string frontText = readText(frontErrors);
    ASSERT_TRUE(WIFEXITED(frontStatus)) << frontText;
    EXPECT_EQ(WEXITSTATUS(frontStatus), 0) << frontText;
    EXPECT_EQ(readText(bundle.root / "entered"), std::to_string(pid) + "\n") << "only the first ran a player";
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    for (const std::string& log : {text, secondText, frontText})
        EXPECT_FALSE(sanitizerReported(log)) << log;
}

// The windows the program opens at start, on screens of the sizes users
// have: the menu window, the output, the preview and the three module
// windows (each titled with its module's name) lie inside the screen, none
// under the menu window, no module window covers the output's lower left and
// the preview covers none of the output.
TEST(VexaloProgram, ItsWindowsOpenInsideTheScreenOffTheMenuWindow)
{
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{1366, 768}, Size{1280, 1024}, Size{1920, 1080}}) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        PrivateXServer server({name + "x24"});
        ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
        Display* display = XOpenDisplay(server.name().c_str());
        ASSERT_NE(display, nullptr);
        TemporaryBundle folder;  // only its folder: the program's own bundle is used
        const std::string errors = (folder.root / "stderr").string();
        const pid_t pid = startProgram({"DISPLAY=" + server.name()}, errors);
        ASSERT_GT(pid, 0);
        std::string seen, fault;
        const bool laidOut = serveUntil(
            [&] {
                const std::vector<Placed> windows = topLevelWindows(display);
                seen = describe(windows);
                fault = layoutFaults(windows, size.width, size.height);
                return fault.empty();
            },
            std::chrono::seconds(90));
        kill(pid, SIGTERM);
        int status = 0;
        ASSERT_TRUE(exitsWithin(pid, status, std::chrono::seconds(120)));
        XCloseDisplay(display);
        const std::string text = readText(errors);
        EXPECT_TRUE(laidOut) << fault << "\n" << seen << text;
        ASSERT_TRUE(WIFEXITED(status)) << text;
        EXPECT_EQ(WEXITSTATUS(status), 0) << text;
        EXPECT_FALSE(sanitizerReported(text)) << text;
    }
}

// A failure met at start that the program puts on screen (a damaged
// settings file here, as no sound device later) shows in a message box
// centred on the screen below the menu window, as its alerts are.
TEST(VexaloProgram, AFailureMetAtStartShowsInACentredMessageBox)
{
    const int width = 1366, height = 768;
    PrivateXServer server({std::to_string(width) + "x" + std::to_string(height) + "x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    TemporaryBundle folder;  // only its folder: the program's own bundle is used
    fs::create_directories(folder.root / "config" / "vexalo");
    std::ofstream(folder.root / "config" / "vexalo" / "UserDefaults.plist") << "not a property list";
    const std::string errors = (folder.root / "stderr").string();
    const pid_t pid = startProgram({"DISPLAY=" + server.name()}, errors);
    ASSERT_GT(pid, 0);
    std::string seen;
    Placed box, menus;
    const bool shown = serveUntil(
        [&] {
            const std::vector<Placed> windows = topLevelWindows(display);
            seen = describe(windows);
            bool found = false, bar = false;
            for (const Placed& window : windows) {
                // The output's window bears the program's name too.
                if (window.name == "Vexalo" && window.width < width / 2) {
                    box = window;
                    found = true;
                } else if (window.name == "Vexalo Menus") {
                    menus = window;
                    bar = true;
                }
            }
            return found && bar;
        },
        testwait::patience);
    kill(pid, SIGTERM);
    int status = 0;
    const bool ended = exitsWithin(pid, status, std::chrono::seconds(120));
    XCloseDisplay(display);
    const std::string text = readText(errors);
    ASSERT_TRUE(shown) << seen << text;
    const int top = menus.y + menus.height;
    EXPECT_NEAR(box.x + box.width / 2, width / 2, 1) << seen;
    EXPECT_NEAR(box.y + box.height / 2, (top + height) / 2, 1) << seen;
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ended " << ended << ": " << text;
    EXPECT_FALSE(sanitizerReported(text)) << text;
}

namespace {

// A multi-output setup as a property list's dictionary: one clip, the whole
// composition, shown by the screens of the given numbers (1 to 8) alone.
std::string setupShowingOn(const std::vector<int>& screens)
{
    std::string text = "<dict><key>ENABLED</key><true/><key>CLIPS</key><array><dict>"
                       "<key>X</key><real>-512</real><key>Y</key><real>-288</real>"
                       "<key>WIDTH</key><real>1024</real><key>HEIGHT</key><real>576</real>"
                       "<key>RATIO</key><string>Free</string></dict></array><key>SCREENS</key><array>";
    for (int screen = 1; screen <= 8; ++screen) {
        const bool shows = std::find(screens.begin(), screens.end(), screen) != screens.end();
        text += "<dict><key>TYPE</key><integer>0</integer><key>CLIP</key><integer>" + std::string(shows ? "0" : "-1") +
                "</integer></dict>";
    }
    return text + "</array></dict>";
}

std::string propertyList(const std::string& top)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + top + "</plist>\n";
}

// The mapped window titled name, or null.
const Placed* windowNamed(const std::vector<Placed>& windows, const std::string& name)
{
    for (const Placed& window : windows)
        if (window.name == name)
            return &window;
    return nullptr;
}

// Gives the X window the keyboard and types the keys (X keysym names) as
// one chord.
void typeInto(Display* display, ::Window window, const std::vector<const char*>& chord)
{
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    for (const char* key : chord)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(key)), True, 0);
    for (auto key = chord.rbegin(); key != chord.rend(); ++key)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XStringToKeysym(*key)), False, 0);
    XSync(display, False);
}

}  // namespace

// A ".vxo" output setup named on the command line that starts the program is
// imported once the program made its setup: the screen it shows a clip on
// (the third, which has no display here) opens as a window.
TEST(VexaloProgram, AnOutputSetupOfTheCommandLineIsImportedAtStart)
{
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool (scripts/debian-packages.txt) is not installed";
    PrivateXServer server({"1280x1024x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TemporaryBundle folder;  // only its folder: the program's own bundle is used
    const fs::path setup = folder.root / "stage.vxo";
    std::ofstream(setup) << propertyList(setupShowingOn({3}));
    const std::string errors = (folder.root / "stderr").string();
    const pid_t pid = startProgram({"DISPLAY=" + server.name()}, errors, {setup.string()});
    ASSERT_GT(pid, 0);
    const bool opened =
        serveUntil([&] { return !windowsTitled(server.name(), "Vexalo Output 3").empty(); }, testwait::patience);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, std::chrono::seconds(120)));
    const std::string text = readText(errors);
    EXPECT_TRUE(opened) << "the setup's screen did not open: " << text;
    EXPECT_EQ(text.find("multi-output setup"), std::string::npos) << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_FALSE(sanitizerReported(text)) << text;
}

// A multi-output screen full screen on the display of the menus: the menu
// keys work in it (Ctrl+K starts key mapping, which the preview's title
// names), and Escape in it puts it in a window.
TEST(VexaloProgram, EscapeLeavesAFullScreenMultiOutputScreen)
{
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool (scripts/debian-packages.txt) is not installed";
    PrivateXServer server({"1280x1024x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    TemporaryBundle folder;  // only its folder: the program's own bundle is used
    fs::create_directories(folder.root / "config" / "vexalo");
    std::ofstream(folder.root / "config" / "vexalo" / "UserDefaults.plist")
        << propertyList("<dict><key>VXL_MULTIOUTPUT</key>" + setupShowingOn({1}) + "</dict>");
    const std::string errors = (folder.root / "stderr").string();
    const pid_t pid = startProgram({"DISPLAY=" + server.name()}, errors);
    ASSERT_GT(pid, 0);

    std::string seen;
    // Whether the screen's window is mapped and full screen, or mapped as a
    // smaller window.
    const auto screenShown = [&](bool fullScreen) {
        return serveUntil(
            [&] {
                const std::vector<Placed> windows = topLevelWindows(display);
                seen = describe(windows);
                const Placed* window = windowNamed(windows, "Vexalo Output 1");
                return window != nullptr && (window->width == 1280 && window->height == 1024) == fullScreen;
            },
            testwait::patience);
    };
    const auto typeInScreen = [&](const std::vector<const char*>& chord) {
        const std::string id = windowsTitled(server.name(), "Vexalo Output 1");
        if (!id.empty())
            typeInto(display, std::stoul(id), chord);
    };
    const bool fullAtStart = screenShown(true);
    typeInScreen({"Control_L", "k"});
    const bool mapping = serveUntil([&] { return !windowsTitled(server.name(), "Vexalo Preview - .+").empty(); },
                                    testwait::patience);
    typeInScreen({"Escape"});
    const bool left = screenShown(false);

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, std::chrono::seconds(120)));
    XCloseDisplay(display);
    const std::string text = readText(errors);
    ASSERT_TRUE(fullAtStart) << seen << text;
    EXPECT_TRUE(mapping) << "Ctrl+K in the screen did nothing\n" << text;
    EXPECT_TRUE(left) << "Escape left the screen full screen\n" << seen << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_FALSE(sanitizerReported(text)) << text;
}

namespace {

// A window manager (openbox) on a private X server, for as long as it lives;
// ready() once it manages the screen.
class WindowManager {
public:
    WindowManager(const std::string& display, const fs::path& home)
    {
        fs::create_directories(home);
        std::vector<std::string> variables = {"DISPLAY=" + display, "HOME=" + home.string(),
                                              "XDG_CONFIG_HOME=" + (home / "config").string(),
                                              "XDG_CACHE_HOME=" + (home / "cache").string(), "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        std::string program = "/usr/bin/openbox";
        char* argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~WindowManager()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    // Whether a window manager announces itself on the display's root.
    static bool ready(Display* display)
    {
        return rootWindowProperty(display, "_NET_SUPPORTING_WM_CHECK") != 0;
    }
    // The root's window-valued property name (0 when it has none).
    static ::Window rootWindowProperty(Display* display, const char* name)
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, left = 0;
        unsigned char* data = nullptr;
        ::Window value = 0;
        if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), 0, 1, False,
                               AnyPropertyType, &type, &format, &items, &left, &data) == Success &&
            data != nullptr && format == 32 && items == 1)
            value = static_cast<::Window>(*reinterpret_cast<unsigned long*>(data));
        if (data != nullptr)
            XFree(data);
        return value;
    }

private:
    pid_t pid = -1;
};

// The top-level frame (a child of the root) that holds the window.
::Window frameOf(Display* display, ::Window window)
{
    const ::Window root = DefaultRootWindow(display);
    for (;;) {
        ::Window found = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, window, &found, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            XFree(children);
        if (parent == root || parent == 0)
            return window;
        window = parent;
    }
}

// Where each frame stands in the root's stacking order (higher: nearer the
// top); -1 for one not there.
int stackingPlace(Display* display, ::Window frame)
{
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    int place = -1;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0)
        for (unsigned int i = 0; i < count; ++i)
            if (children[i] == frame)
                place = static_cast<int>(i);
    if (children != nullptr)
        XFree(children);
    return place;
}

}  // namespace

// Under a window manager, a question of the program (Ctrl+N asks one) stays
// above the output when the user clicks the output: the click raises the
// output over the windows opened after it (the preview), not over the
// question.
TEST(VexaloProgram, AQuestionStaysAboveAClickedOutput)
{
    if (access("/usr/bin/xdotool", X_OK) != 0 || access("/usr/bin/openbox", X_OK) != 0)
        GTEST_SKIP() << "xdotool or openbox (scripts/debian-packages.txt) is not installed";
    PrivateXServer server({"1280x1024x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    TemporaryBundle folder;  // only its folder: the program's own bundle is used
    WindowManager manager(server.name(), folder.root / "wm");
    ASSERT_TRUE(testwait::until([&] { return WindowManager::ready(display); })) << "the window manager did not start";
    const std::string errors = (folder.root / "stderr").string();
    const pid_t pid = startProgram({"DISPLAY=" + server.name()}, errors);
    ASSERT_GT(pid, 0);

    // The X windows titled "Vexalo": the output (1024 wide) and the question.
    ::Window output = 0, question = 0;
    const auto find = [&] {
        output = question = 0;
        std::istringstream ids(windowsTitled(server.name(), "Vexalo"));
        for (std::string id; std::getline(ids, id);) {
            XWindowAttributes attributes{};
            const ::Window window = std::stoul(id);
            if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable)
                continue;
            (attributes.width == 1024 ? output : question) = window;
        }
    };
    const bool outputShown = serveUntil(
        [&] {
            find();
            return output != 0;
        },
        testwait::patience);
    if (outputShown)
        typeInto(display, output, {"Control_L", "n"});
    const bool asked = outputShown && serveUntil(
                                          [&] {
                                              find();
                                              return question != 0;
                                          },
                                          testwait::patience);
    // The preview opens after the output: the click comes once it is shown.
    ::Window preview = 0;
    const bool previewShown = asked && serveUntil(
                                           [&] {
                                               preview = 0;
                                               std::istringstream ids(windowsTitled(server.name(), "Vexalo Preview"));
                                               for (std::string id; std::getline(ids, id);) {
                                                   XWindowAttributes attributes{};
                                                   const ::Window window = std::stoul(id);
                                                   if (XGetWindowAttributes(display, window, &attributes) != 0 &&
                                                       attributes.map_state == IsViewable)
                                                       preview = window;
                                               }
                                               return preview != 0;
                                           },
                                           testwait::patience);
    bool handled = false;
    int outputPlace = -1, questionPlace = -1;
    if (previewShown) {
        // A click on a part of the output the question leaves free.
        XWindowAttributes shown{}, asking{};
        ::Window child = 0;
        int x = 0, y = 0, qx = 0, qy = 0;
        XGetWindowAttributes(display, output, &shown);
        XGetWindowAttributes(display, question, &asking);
        XTranslateCoordinates(display, output, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        XTranslateCoordinates(display, question, DefaultRootWindow(display), 0, 0, &qx, &qy, &child);
        const int clickX = qx - x > shown.width / 2 ? x + 20 : x + shown.width - 20;
        XTestFakeMotionEvent(display, DefaultScreen(display), clickX, y + shown.height - 20, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
        // The click raised the output once it stands above the preview,
        // which opened after it.
        handled = serveUntil([&] {
            return stackingPlace(display, frameOf(display, output)) > stackingPlace(display, frameOf(display, preview));
        });
        outputPlace = stackingPlace(display, frameOf(display, output));
        questionPlace = stackingPlace(display, frameOf(display, question));
    }

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, std::chrono::seconds(120)));
    XCloseDisplay(display);
    const std::string text = readText(errors);
    ASSERT_TRUE(outputShown) << text;
    ASSERT_TRUE(asked) << "Ctrl+N asked nothing: " << text;
    ASSERT_TRUE(previewShown) << "no preview window: " << text;
    ASSERT_TRUE(handled) << "the window manager did not take the click";
    EXPECT_GT(questionPlace, outputPlace) << "the clicked output covers the question";
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_FALSE(sanitizerReported(text)) << text;
}

namespace {

// The window's content on the root window: its top left corner and height.
struct OnRoot {
    int x = 0, y = 0, height = 0;
};

OnRoot contentOnRoot(Display* display, ::Window window)
{
    OnRoot at;
    ::Window child = 0;
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) != 0 &&
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &at.x, &at.y, &child) != 0)
        at.height = attributes.height;
    return at;
}

}  // namespace

// Under a window manager, the output window opens with its frame (the title
// bar the window manager adds) clear of the menu window, and a project that
// holds its frame as a save writes it (its content, y upwards) puts it back
// there exactly: the first place counted the content alone, and the frame
// set again moved the window down by its title bar.
TEST(VexaloProgram, UnderAWindowManagerAProjectPutsTheOutputBackWhereItWas)
{
    if (access("/usr/bin/xdotool", X_OK) != 0 || access("/usr/bin/openbox", X_OK) != 0)
        GTEST_SKIP() << "xdotool or openbox (scripts/debian-packages.txt) is not installed";
    const int screenHeight = 1024;
    PrivateXServer server({"1280x1024x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    TemporaryBundle folder;  // only its folder: the program's own bundle is used
    WindowManager manager(server.name(), folder.root / "wm");
    ASSERT_TRUE(testwait::until([&] { return WindowManager::ready(display); })) << "the window manager did not start";
    const std::vector<std::string> environment = {"DISPLAY=" + server.name()};
    const std::string errors = (folder.root / "stderr").string();
    const pid_t pid = programtest::startProgram(VEXALO_PROGRAM, environment, errors);
    ASSERT_GT(pid, 0);

    // The output (the window titled "Vexalo" 1024 wide) and the menu window.
    const auto shown = [&](const std::string& title, int width) -> ::Window {
        std::istringstream ids(windowsTitled(server.name(), title));
        for (std::string id; std::getline(ids, id);) {
            XWindowAttributes attributes{};
            const ::Window window = std::stoul(id);
            if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable &&
                (width == 0 || attributes.width == width))
                return window;
        }
        return 0;
    };
    ::Window output = 0, menus = 0;
    std::string seen;
    const bool clear = serveUntil(
        [&] {
            output = shown("Vexalo", 1024);
            menus = shown("Vexalo Menus", 0);
            if (output == 0 || menus == 0)
                return false;
            const ::Window frame = frameOf(display, output);
            XWindowAttributes framed{};
            if (frame == output || XGetWindowAttributes(display, frame, &framed) == 0)
                return false;
            const OnRoot menu = contentOnRoot(display, menus);
            seen = "the output's frame at y " + std::to_string(framed.y) + ", the menus end at y " +
                   std::to_string(menu.y + menu.height);
            return framed.y >= menu.y + menu.height;
        },
        testwait::patience);
    EXPECT_TRUE(clear) << "the output's title bar lies over the menu window: " << seen;

    bool opened = false, secondExited = false;
    int secondStatus = -1;
    OnRoot before, after;
    if (output != 0) {
        // The project's output frame: where the output is, 8 points further
        // right (seen once it is taken).
        before = contentOnRoot(display, output);
        const fs::path project = folder.root / "show.vxl";
        std::ofstream(project)
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
               "<key>VERSION</key><integer>1</integer><key>SETS</key><dict>"
               "<key>A</key><array><dict><key>ID</key><integer>1</integer><key>MEDIA</key><string></string>"
               "</dict></array><key>B</key><array><dict><key>ID</key><integer>2</integer><key>MEDIA</key>"
               "<string></string></dict></array></dict><key>PANELS</key><dict><key>OUTPUT</key><array><real>"
            << before.x + 8 << "</real><real>" << screenHeight - before.y - before.height
            << "</real><real>1024</real><real>576</real></array></dict></dict>\n</plist>\n";
        const std::string secondErrors = (folder.root / "stderr-second").string();
        const pid_t again = programtest::startProgram(VEXALO_PROGRAM, environment, secondErrors, {project.string()});
        ASSERT_GT(again, 0);
        secondExited = exitsWithin(again, secondStatus, testwait::patience);
        opened = serveUntil(
            [&] {
                after = contentOnRoot(display, output);
                return after.x == before.x + 8;
            },
            testwait::patience);
    }

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, std::chrono::seconds(120)));
    XCloseDisplay(display);
    const std::string text = readText(errors);
    ASSERT_NE(output, 0u) << "no output window: " << text;
    ASSERT_TRUE(secondExited);
    EXPECT_TRUE(WIFEXITED(secondStatus) && WEXITSTATUS(secondStatus) == 0);
    ASSERT_TRUE(opened) << "the project's frame was not taken: the output is at x " << after.x << text;
    EXPECT_EQ(after.y, before.y) << "the project's output frame came back lower or higher";
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_FALSE(sanitizerReported(text)) << text;
}

// Under a window manager, each alert opens with its frame in the middle of
// the screen below the menu window, also one opened while others are: a
// project that names a module this machine lacks, opened again and again,
// says so in a new alert each time. The alert was centred with the frame
// Qt had for it before the window manager framed it, which, taken from the
// X window's size at a moment it still had an earlier one, could be
// narrower, even lower, than the window: such an alert opened off the
// middle, to its right and below.
TEST(VexaloProgram, UnderAWindowManagerEveryAlertOpensInTheMiddle)
{
    if (access("/usr/bin/xdotool", X_OK) != 0 || access("/usr/bin/openbox", X_OK) != 0)
        GTEST_SKIP() << "xdotool or openbox (scripts/debian-packages.txt) is not installed";
    const int width = 1366, height = 768, opened = 8;
    PrivateXServer server({std::to_string(width) + "x" + std::to_string(height) + "x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    TemporaryBundle folder;  // only its folder: the program's own bundle is used
    WindowManager manager(server.name(), folder.root / "wm");
    ASSERT_TRUE(testwait::until([&] { return WindowManager::ready(display); })) << "the window manager did not start";
    const fs::path project = folder.root / "show.vxl";
    std::ofstream(project) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>"
                              "<key>VERSION</key><integer>1</integer><key>SETS</key><dict>"
                              "<key>A</key><array><dict><key>ID</key><integer>1</integer><key>MEDIA</key><string>"
                              "</string></dict></array><key>B</key><array><dict><key>ID</key><integer>2</integer>"
                              "<key>MEDIA</key><string></string></dict></array></dict><key>MODULES</key><dict>"
                              "<key>Elsewhere</key><dict><key>-1</key><dict><key>x</key><string>y</string></dict>"
                              "</dict></dict></dict>\n</plist>\n";
    const std::vector<std::string> environment = {"DISPLAY=" + server.name()};
    const std::string errors = (folder.root / "stderr").string();
    const pid_t pid = programtest::startProgram(VEXALO_PROGRAM, environment, errors, {project.string()});
    ASSERT_GT(pid, 0);

    // The frames (children of the root) of the shown windows titled title
    // narrower than the output (1024 wide).
    const auto frames = [&](const std::string& title) {
        std::vector<Placed> found;
        std::istringstream ids(windowsTitled(server.name(), title));
        for (std::string id; std::getline(ids, id);) {
            XWindowAttributes attributes{}, framed{};
            const ::Window window = std::stoul(id);
            const ::Window frame = frameOf(display, window);
            if (XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state == IsViewable &&
                attributes.width < 1024 && frame != window && frame != 0 &&
                XGetWindowAttributes(display, frame, &framed) != 0)
                found.push_back({id, framed.x, framed.y, framed.width + 2 * framed.border_width,
                                 framed.height + 2 * framed.border_width});
        }
        return found;
    };
    std::vector<Placed> alerts, menus;
    int shown = 0;
    for (int open = 1; open <= opened; ++open) {
        if (open > 1) {
            const pid_t again = programtest::startProgram(VEXALO_PROGRAM, environment,
                                                          (folder.root / "stderr-again").string(), {project.string()});
            ASSERT_GT(again, 0);
            int status = -1;
            ASSERT_TRUE(exitsWithin(again, status, testwait::patience));
        }
        if (!serveUntil([&] { return (alerts = frames("Vexalo")).size() == static_cast<std::size_t>(open); },
                        testwait::patience))
            break;
        shown = open;
    }
    menus = frames("Vexalo Menus");

    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, std::chrono::seconds(120)));
    XCloseDisplay(display);
    const std::string text = readText(errors);
    ASSERT_EQ(shown, opened) << "the project's alert did not show each time: " << describe(alerts) << text;
    ASSERT_EQ(menus.size(), 1u) << text;
    // The middle of the screen below the menu window's frame, give or take
    // a title bar (the program knows the menu window's frame from before the
    // window manager added its title bar).
    const Placed& menu = menus.front();
    const int top = menu.y + menu.height;
    for (const Placed& alert : alerts) {
        SCOPED_TRACE("the alert at " + std::to_string(alert.x) + ", " + std::to_string(alert.y) + ", " +
                     std::to_string(alert.width) + " x " + std::to_string(alert.height));
        EXPECT_NEAR(alert.x + alert.width / 2, width / 2, 2);
        EXPECT_NEAR(alert.y + alert.height / 2, (top + height) / 2, 24);
    }
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_FALSE(sanitizerReported(text)) << text;
}

namespace {

// Quits as a user does: Ctrl+Q in the main document's window, then Quit in
// the question "Quit Vexalo?" (its first button has the focus). Whether the
// question showed.
bool quitByTheMenuKey(Display* display, const std::string& name)
{
    if (const ::Window main = shownWindowTitled(display, name, "VexaloTestMain"))
        typeInto(display, main, {"Control_L", "q"});
    ::Window question = 0;
    if (!serveUntil([&] { return (question = shownWindowTitled(display, name, "Vexalo")) != 0; }, testwait::patience))
        return false;
    typeInto(display, question, {"space"});
    return true;
}

}  // namespace

// The orderly end is bounded: a main document whose exitPlay reads a FIFO
// that nobody writes holds the render thread as the documents stop, and the
// end (here bounded to 2 s) gives up waiting for it: one line names the
// threads that did not stop, what can be written without them is (the
// playing module's preferences, the module editor's window arrangement in
// the user defaults), and the program exits with 1.
TEST(VexaloProgram, AnEndHeldUpByADocumentThatDoesNotStopEndsAtItsBound)
{
    PrivateXServer server({"1280x800x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TemporaryBundle bundle;
    const fs::path held = bundle.root / "held";
    ASSERT_EQ(mkfifo(held.c_str(), 0600), 0) << std::strerror(errno);
    // The FIFO's writer: the document's open returns, its read waits.
    const int writer = open(held.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    addMixerDocument(bundle, noting("stopping") + "open(os.path.join(os.environ['VEXALO_TEST_DIR'], 'held')).read()\n");
    addPlayingModule(bundle, "Noting", {{"PERIODICAL", noting("playing")}});
    ASSERT_FALSE(HasFailure());
    const fs::path saved = bundle.root / "data" / "vexalo" / "Modules" / "Noting.vxm";
    const fs::path defaults = bundle.root / "config" / "vexalo" / "UserDefaults.plist";

    const std::string errors = (bundle.root / "stderr").string();
    const pid_t pid = startProgram({"DISPLAY=" + server.name(), "VEXALO_BUNDLE=" + bundle.root.string(),
                                    "VEXALO_TEST_DIR=" + bundle.root.string(), "VEXALO_ORDERLY_END_SECONDS=2"},
                                   errors);
    ASSERT_GT(pid, 0);
    const bool playing = serveUntil([&] { return fs::exists(bundle.root / "playing"); }, testwait::patience);
    const bool arrangedBefore = readText(defaults).find("VXL_MODULES_WS") != std::string::npos;
    kill(pid, SIGTERM);
    int status = 0;
    const bool ended = exitsWithin(pid, status, testwait::patience);
    close(writer);
    const std::string text = readText(errors);
    ASSERT_TRUE(playing) << "the module never played: " << text;
    ASSERT_TRUE(ended) << text;
    EXPECT_TRUE(fs::exists(bundle.root / "stopping")) << "the documents were not stopped: " << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("did not stop within 2 s of the quit (still running: the render thread"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("did not take"), std::string::npos) << text;
    EXPECT_FALSE(sanitizerReported(text)) << text;
    EXPECT_TRUE(storedAsPlaying(saved)) << saved << " was not written whole: " << text;
    EXPECT_FALSE(arrangedBefore);
    EXPECT_NE(readText(defaults).find("VXL_MODULES_WS"), std::string::npos)
        << "the editor's window arrangement was not written: " << text;
}

// A quit signal arriving once the orderly end has begun, after the event
// loop returned, counts as answered: a first SIGINT ends the program, whose
// main document left the interpreter's end a step that takes 8 s on the
// main thread (longer than the grace time in which the main thread answers
// a signal, as a recording being finished may take), and a SIGTERM sent
// during that step lets the end finish: the program exits with 0, the step
// done.
TEST(VexaloProgram, AQuitSignalDuringTheEndLetsTheEndFinish)
{
    TemporaryBundle bundle;
    bundle.addDocument("Main.obx", "import atexit, os, time\n"
                                   "folder = os.environ['VEXALO_TEST_DIR']\n"
                                   "def last(os=os, time=time, folder=folder):\n"
                                   "    open(os.path.join(folder, 'ending'), 'w').write('yes')\n"
                                   "    time.sleep(8)\n"
                                   "    open(os.path.join(folder, 'ended'), 'w').write('yes')\n"
                                   "atexit.register(last)\n" +
                                       noting("entered"));
    const std::string errors = (bundle.root / "stderr").string();
    const pid_t pid = startProgram({"QT_QPA_PLATFORM=offscreen", "VEXALO_BUNDLE=" + bundle.root.string(),
                                    "VEXALO_TEST_DIR=" + bundle.root.string()},
                                   errors);
    ASSERT_GT(pid, 0);
    const bool entered = serveUntil([&] { return fs::exists(bundle.root / "entered"); }, testwait::patience);
    kill(pid, SIGINT);
    const bool ending = testwait::until([&] { return fs::exists(bundle.root / "ending"); });
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, testwait::patience));
    const std::string text = readText(errors);
    ASSERT_TRUE(entered) << text;
    ASSERT_TRUE(ending) << "the end's last step never ran: " << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_EQ(readText(bundle.root / "ended"), "yes") << "the end was cut short";
    EXPECT_EQ(text.find("did not take"), std::string::npos) << text;
}

// No dialog opens once the end has begun: SIGTERM while a module's open
// dialog shows (its PERIODICAL asks for one at every pass) closes it as
// cancelled, the module's other requests are answered so at once, the
// module stops and its preferences are written, and the program exits
// with 0.
TEST(VexaloProgram, NoDialogOpensOnceTheEndHasBegun)
{
    PrivateXServer server({"1280x800x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    TemporaryBundle bundle;
    addMixerDocument(bundle);
    addAskingModule(bundle);
    ASSERT_FALSE(HasFailure());
    const std::string errors = (bundle.root / "stderr").string();
    const pid_t pid = startProgram({"DISPLAY=" + server.name(), "VEXALO_BUNDLE=" + bundle.root.string(),
                                    "VEXALO_TEST_DIR=" + bundle.root.string()},
                                   errors);
    ASSERT_GT(pid, 0);
    const bool shown = serveUntil([&] { return shownWindowTitled(display, server.name(), "Open") != 0; },
                                  testwait::patience);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, testwait::patience));
    XCloseDisplay(display);
    const std::string text = readText(errors);
    ASSERT_TRUE(shown) << "the module's dialog never showed: " << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_FALSE(sanitizerReported(text)) << text;
    EXPECT_EQ(readText(bundle.root / "answer"), "CANCEL");
    EXPECT_EQ(readText(bundle.root / "cleaned"), "yes") << "the module was not stopped: " << text;
    EXPECT_TRUE(storedAsPlaying(bundle.root / "data" / "vexalo" / "Modules" / "Asker.vxm")) << text;
}

// A handler that catches the exception its time limit raises and runs on
// (an INIT that loops for ever): standard error says it still runs, never
// that it stopped, the program's windows answer meanwhile (the document
// server, served on the main thread, answers; Ctrl+Q asks "Quit Vexalo?"),
// and Quit ends the program at the end's bound (2 s here) with 1, saying
// that the modules were neither stopped nor saved.
TEST(VexaloProgram, AHandlerThatCatchesItsTimeLimitStillLetsTheProgramQuit)
{
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool (scripts/debian-packages.txt) is not installed";
    PrivateXServer server({"1280x800x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    TemporaryBundle bundle;
    addMixerDocument(bundle);
    addPlayingModule(bundle, "Runaway",
                     {{"INIT", "while True:\n"
                               "    try:\n"
                               "        while True:\n"
                               "            pass\n"
                               "    except BaseException:\n"
                               "        pass\n"}});
    ASSERT_FALSE(HasFailure());
    const std::string errors = (bundle.root / "stderr").string();
    const pid_t pid = startProgram({"DISPLAY=" + server.name(), "VEXALO_BUNDLE=" + bundle.root.string(),
                                    "VEXALO_TEST_DIR=" + bundle.root.string(), "VEXALO_ORDERLY_END_SECONDS=2"},
                                   errors);
    ASSERT_GT(pid, 0);
    // The first line about the handler, then the one that says it runs on.
    std::string first;
    const bool told = serveUntil(
        [&] {
            first = readText(errors);
            return first.find("module Runaway, handler INIT:") != std::string::npos;
        },
        testwait::patience);
    const bool runningOn = serveUntil(
        [&] { return readText(errors).find("handler INIT: still running past its time limit") != std::string::npos; },
        testwait::patience);
    int32_t documents = -1;
    {
        servertest::ServerClient peer(bundle.root / "vexalo" / "OrbiselPlayer.sock");
        documents = peer.runningDocuments();
    }
    const bool asked = quitByTheMenuKey(display, server.name());
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, testwait::patience));
    XCloseDisplay(display);
    const std::string text = readText(errors);
    ASSERT_TRUE(told) << text;
    EXPECT_EQ(first.find("stopped after running"), std::string::npos) << "said stopped while it ran: " << first;
    EXPECT_TRUE(runningOn) << text;
    EXPECT_EQ(documents, 1) << "the document server did not answer";
    ASSERT_TRUE(asked) << "Ctrl+Q asked nothing: " << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find("a module handler still runs: the modules are neither stopped nor saved"), std::string::npos)
        << text;
    EXPECT_NE(text.find("did not stop within 2 s of the quit (still running: the render thread"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("stopped after running"), std::string::npos) << text;
    EXPECT_FALSE(sanitizerReported(text)) << text;
}

// A module that asks for an open dialog at every pass: once the user
// cancels its dialog (Escape), its requests (those waiting and those that
// come) are answered as cancelled at once, without a dialog, while it goes
// on asking, and one line says so; the user reaches the program meanwhile:
// Ctrl+Q asks "Quit Vexalo?", and Quit stops the module and ends the program
// with 0.
TEST(VexaloProgram, AModuleAskingForDialogsAgainAndAgainLeavesTheProgramToTheUser)
{
    if (access("/usr/bin/xdotool", X_OK) != 0)
        GTEST_SKIP() << "xdotool (scripts/debian-packages.txt) is not installed";
    PrivateXServer server({"1280x800x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    Display* display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    TemporaryBundle bundle;
    addMixerDocument(bundle);
    addAskingModule(bundle);
    ASSERT_FALSE(HasFailure());
    const std::string errors = (bundle.root / "stderr").string();
    const pid_t pid = startProgram({"DISPLAY=" + server.name(), "VEXALO_BUNDLE=" + bundle.root.string(),
                                    "VEXALO_TEST_DIR=" + bundle.root.string()},
                                   errors);
    ASSERT_GT(pid, 0);
    ::Window dialog = 0;
    const bool shown = serveUntil([&] { return (dialog = shownWindowTitled(display, server.name(), "Open")) != 0; },
                                  testwait::patience);
    if (shown)
        typeInto(display, dialog, {"Escape"});
    // Three answers more, or another dialog.
    const fs::path answers = bundle.root / "answers";
    ::Window again = 0;
    // The module rewrites the file: the count is taken where the wait saw it.
    int answeredTimes = 0;
    const bool answered = shown && serveUntil(
                                       [&] {
                                           const ::Window open = shownWindowTitled(display, server.name(), "Open");
                                           again = open != dialog ? open : 0;
                                           answeredTimes = std::max(answeredTimes, std::atoi(readText(answers).c_str()));
                                           return answeredTimes >= 4 || again != 0;
                                       },
                                       testwait::patience);
    const bool asked = quitByTheMenuKey(display, server.name());
    int status = 0;
    ASSERT_TRUE(exitsWithin(pid, status, testwait::patience));
    XCloseDisplay(display);
    const std::string text = readText(errors);
    ASSERT_TRUE(shown) << "the module's dialog never showed: " << text;
    ASSERT_TRUE(answered) << text;
    EXPECT_EQ(again, 0u) << "a new dialog showed after " << answeredTimes << " answers";
    EXPECT_GE(answeredTimes, 4);
    EXPECT_EQ(readText(bundle.root / "answer"), "CANCEL");
    EXPECT_NE(text.find("module Asker asks for a file dialog again within 2 s of the user cancelling one"),
              std::string::npos)
        << text;
    ASSERT_TRUE(asked) << "Ctrl+Q asked nothing: " << text;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    EXPECT_EQ(readText(bundle.root / "cleaned"), "yes") << "the module was not stopped: " << text;
    EXPECT_FALSE(sanitizerReported(text)) << text;
}

// Files that cannot be read, given where the program reads at start and
// handed to it while it runs: the user defaults, a user's module file, and a
// project, an output setup and a play document of the command line whose
// reads fail with EIO (a process's own memory stands in for a failing disk)
// are each refused with one line while the program starts and runs on; a
// second start that hands it /dev/zero, a FIFO without a writer and a movie
// is answered at once that the program refused them, and exits with 1; the
// program then still answers a second start and ends in order.
TEST(VexaloProgram, FilesThatCannotBeReadAreRefusedAndTheProgramRunsOn)
{
    PrivateXServer server({"1280x800x24"});
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
    TemporaryBundle folder;  // only its folder: the program's own bundle is used
    const auto failing = [](const fs::path& path) {
        fs::create_directories(path.parent_path());
        fs::create_symlink("/proc/self/mem", path);
        return path.string();
    };
    const std::string defaults = failing(folder.root / "config" / "vexalo" / "UserDefaults.plist");
    const std::string module = failing(folder.root / "data" / "vexalo" / "Modules" / "Failing.vxm");
    const std::string project = failing(folder.root / "project.vxl");
    const std::string setup = failing(folder.root / "setup.vxo");
    const std::string document = failing(folder.root / "document");
    const fs::path fifo = folder.root / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    const fs::path movie = folder.root / "clip.mov";
    ASSERT_TRUE(fixtures::writeMovie(movie, fixtures::MovieSpec{}));

    const std::vector<std::string> environment = {"DISPLAY=" + server.name()};
    const std::string errors = (folder.root / "stderr").string();
    const pid_t pid = startProgram(environment, errors, {project, setup, document});
    ASSERT_GT(pid, 0);
    const std::vector<std::string> startLines = {
        "Vexalo: cannot read the user defaults " + defaults + " (Input/output error); changes are not saved\n",
        "Vexalo - module file " + module + " not loaded: Input/output error\n",
        "Vexalo: cannot read the property list " + project + ": Input/output error\n",
        "Vexalo: \"" + setup + "\" is no multi-output setup (Input/output error); the current setup is kept.\n",
        "Vexalo: cannot read the document " + document + ": Input/output error\n"};
    const auto said = [&](const std::vector<std::string>& lines) {
        const std::string text = readText(errors);
        return std::all_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return text.find(line) != std::string::npos; });
    };
    int status = 0;
    bool ended = false;
    const bool started = serveUntil(
        [&] {
            ended = waitpid(pid, &status, WNOHANG) == pid;
            return ended || said(startLines);
        },
        testwait::patience);
    ASSERT_FALSE(ended) << "the program ended at start, status " << status << ": " << readText(errors);

    const std::string handedErrors = (folder.root / "stderr-handed").string();
    const pid_t handing = startProgram(environment, handedErrors, {"/dev/zero", fifo.string(), movie.string()});
    ASSERT_GT(handing, 0);
    int handedStatus = -1;
    const bool handedExited = exitsWithin(handing, handedStatus, testwait::patience);
    // Unblocks a program that opened the FIFO, so that it can end.
    if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0)
        ::close(fd);
    const std::string frontErrors = (folder.root / "stderr-front").string();
    const pid_t front = startProgram(environment, frontErrors);
    ASSERT_GT(front, 0);
    int frontStatus = -1;
    const bool frontExited = exitsWithin(front, frontStatus, testwait::patience);

    kill(pid, SIGTERM);
    ASSERT_TRUE(exitsWithin(pid, status, std::chrono::seconds(120)));
    const std::string text = readText(errors);
    EXPECT_TRUE(started) << text;
    ASSERT_TRUE(handedExited);
    const std::string handedText = readText(handedErrors);
    ASSERT_TRUE(WIFEXITED(handedStatus)) << handedText;
    EXPECT_EQ(WEXITSTATUS(handedStatus), 1) << handedText;
    for (const std::string& file : {std::string("/dev/zero"), fifo.string(), movie.string()})
        EXPECT_NE(handedText.find("vexalo: the running player refused to open " + file + "\n"), std::string::npos)
            << handedText;
    for (const std::string& line :
         {std::string("Vexalo: cannot read the document /dev/zero: not a regular file\n"),
          "Vexalo: cannot read the document " + fifo.string() + ": not a regular file\n",
          "Vexalo: " + movie.string() + " is a movie, not a play document: File > Import Media... puts it on a layer\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
    ASSERT_TRUE(frontExited);
    const std::string frontText = readText(frontErrors);
    EXPECT_TRUE(WIFEXITED(frontStatus) && WEXITSTATUS(frontStatus) == 0) << frontText;
    ASSERT_TRUE(WIFEXITED(status)) << text;
    EXPECT_EQ(WEXITSTATUS(status), 0) << text;
    for (const std::string& log : {text, handedText, frontText})
        EXPECT_FALSE(sanitizerReported(log)) << log;
}
