// The engine platform layer's port on X11: the CLIPBOARD selection between two X connections,
// the cursor through XFixes, the in-process clipboard without a display, and the application
// events of the command line and of the quit signals.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <signal.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "PexaAppleEvent.h"
#include "PexaApplication.h"
#include "PexaClipboard.h"
#include "PexaEventManager.h"
#include "PexaFilePath.h"
#include "PexaMouseCursor.h"
#include "PexaMoveableMem.h"
#include "PrivateXServer.h"
#include "VexaloX11PlatformPort.h"

namespace
{

// One private X server for the tests of this file.
PrivateXServer& server()
{
    // Built on the first call and kept until the process exits, so the tests that use it share one
    // server and the others never ask for it.
    static PrivateXServer shared;
    return shared;
}

// Xlib's error handler is a plain function for the whole process, so its count has to be a global.
// Xlib's default handler would end the process instead of letting the test report a failure.
int x_errors = 0;
int count_error(Display*, XErrorEvent*)
{
    ++x_errors;
    return 0;
}

// The main supervisor of a test: keeps the messages and the paths of -131.
class Recorder : public PexaSupervisor
{
public:
    Recorder() { main_supervisor = this; }
    // Gives up the main supervisor's place only if it still holds it, so one set later is left
    // alone.
    ~Recorder() override
    {
        if (main_supervisor == this)
            main_supervisor = nullptr;
    }
    void listen_to_message(long message, void* param) override
    {
        messages.push_back(message);
        // This message's param is a vector of path pointers. Their text is copied, so the recorder
        // doesn't depend on how long the paths live.
        if (message == kPexaMsgOpenDocuments)
            for (PexaFilePath* path : *static_cast<std::vector<PexaFilePath*>*>(param))
                files.push_back(path->get_fullpath());
    }
    std::vector<long> messages;
    std::vector<std::string> files;
};

} // namespace

TEST(PlatformPortX11, TextTravelsThroughTheClipboardSelectionBetweenTwoConnections)
{
    ASSERT_FALSE(server().name().empty());
    VexaloX11PlatformPort owner({}, server().name().c_str());
    VexaloX11PlatformPort reader({}, server().name().c_str());
    ASSERT_TRUE(owner.has_display() && reader.has_display());

    std::string text;
    // Without an owner the request succeeds with empty text, unlike the unanswered request at the
    // end, which returns false.
    ASSERT_TRUE(reader.clipboard_get_text(text));
    EXPECT_EQ(text, "") << "nobody owns the clipboard yet";
    EXPECT_FALSE(reader.clipboard_has_text());

    ASSERT_TRUE(owner.clipboard_put_text("Vexalo \xC3\xA9t\xC3\xA9"));
    // The owner answers requests in its event pass, on a thread of its own here.
    std::atomic<bool> done{false};
    std::thread serving([&] {
        // The short wait lets the loop notice done soon, so the join below doesn't hang.
        while (!done.load())
            owner.wait_and_process_events(20);
    });
    EXPECT_TRUE(reader.clipboard_has_text());
    EXPECT_TRUE(reader.clipboard_get_text(text));
    EXPECT_EQ(text, "Vexalo \xC3\xA9t\xC3\xA9");

    // The other way round, through the engine's clipboard on the reader's side.
    pxf_install_platform(&reader);
    PexaMoveableMem block;
    // Four bytes without a terminating zero: the length of the clip is the size of the block.
    block.setsize(4);
    std::memcpy(block.lock(), "back", 4);
    block.unlock();
    // Goes to the installed platform, so the reader's port now takes the selection over from the
    // owner.
    PexaClipboard::add_clip(pxclip_Text, block);
    done = true;
    // The serving thread must have ended before the reading thread uses owner, so that one thread
    // at a time drives that port.
    serving.join();
    pxf_install_platform(nullptr);
    std::atomic<bool> read{false};
    std::thread reading([&] {
        std::string got;
        EXPECT_TRUE(owner.clipboard_get_text(got));
        EXPECT_EQ(got, "back");
        read = true;
    });
    // The roles are swapped: this thread now answers for the reader. A wrong text can't keep the
    // loop running, because EXPECT carries on and read is still set.
    while (!read.load())
        reader.wait_and_process_events(20);
    reading.join();

    // A clipboard whose owner never answers gives up after a second.
    VexaloX11PlatformPort silent({}, server().name().c_str());
    // Owns the selection, but nothing runs this port's event pass, so the request below stays
    // unanswered.
    ASSERT_TRUE(silent.clipboard_put_text("never served"));
    EXPECT_FALSE(reader.clipboard_get_text(text));
    // The text read earlier must not survive the failed request.
    EXPECT_EQ(text, "");
}

TEST(PlatformPortX11, TheCursorIsHiddenThroughXFixesAndTakesItsShapes)
{
    ASSERT_FALSE(server().name().empty());
    VexaloX11PlatformPort port({}, server().name().c_str());
    ASSERT_TRUE(port.has_display());
    Display* observer = XOpenDisplay(server().name().c_str());
    ASSERT_NE(observer, nullptr);
    x_errors = 0;
    XErrorHandler const previous = XSetErrorHandler(&count_error);

    auto image_size = [&] {
        // Read over a second connection, so it shows what the server holds and not what the port
        // believes. A failed read gives 0 by 0.
        XFixesCursorImage* image = XFixesGetCursorImage(observer);
        std::pair<int, int> size{image ? image->width : 0, image ? image->height : 0};
        if (image)
            XFree(image);
        return size;
    };
    port.set_cursor_shape(pxcursor_Wait);
    // The server keeps no order between two connections: without waiting here, the observer could
    // read the cursor before the change arrives.
    XSync(port.x_display(), False);
    auto const watch = image_size();
    port.set_cursor_shape(pxcursor_Arrow);
    XSync(port.x_display(), False);
    auto const arrow = image_size();
    EXPECT_NE(watch, arrow) << "the watch and the arrow are different cursors";
    // Rules out a failed first read, which would also differ from the arrow.
    EXPECT_NE(watch, std::make_pair(0, 0));

    pxf_install_platform(&port);
    // The count is static and may carry over from elsewhere, so it starts from a known zero.
    PexaMouseCursor::hide_count = 0;
    PexaMouseCursor::hide();
    PexaMouseCursor::hide();
    PexaMouseCursor::show();
    XSync(port.x_display(), False);
    // Hides and shows are counted: 0, 1, 2, then back to 1, so one more show is needed to balance
    // them.
    EXPECT_EQ(PexaMouseCursor::hide_count, 1);
    PexaMouseCursor::show();
    // X errors arrive some time after the request that caused them. The sync brings in the
    // outstanding ones before x_errors is checked.
    XSync(port.x_display(), False);
    pxf_install_platform(nullptr);
    EXPECT_EQ(x_errors, 0) << "the server took every XFixes request";

    XSetErrorHandler(previous);
    XCloseDisplay(observer);
}

TEST(PlatformPortX11, WithoutADisplayTheClipboardLivesInTheProcess)
{
    VexaloX11PlatformPort port({}, "/nonexistent/vexalo-display:0");
    ASSERT_FALSE(port.has_display());
    std::string text = "stale";
    // An empty clipboard is a success that overwrites the old text, not a failure that leaves it.
    EXPECT_TRUE(port.clipboard_get_text(text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(port.clipboard_put_text("kept"));
    EXPECT_TRUE(port.clipboard_has_text());
    EXPECT_TRUE(port.clipboard_get_text(text));
    EXPECT_EQ(text, "kept");
    port.clipboard_clear();
    EXPECT_FALSE(port.clipboard_has_text());
    port.show_cursor(false); // nothing to hide: no effect, no failure
    port.set_cursor_shape(1);
}

TEST(PlatformPortX11, FilesOfTheCommandLineAndTheQuitSignalsBecomeMessages)
{
    struct sigaction before{};
    // With a null new action this only reads the current one, before the port and the application
    // exist.
    sigaction(SIGTERM, nullptr, &before);
    VexaloX11PlatformPort port({"/tmp/one.vxl", "/tmp/two.vxl"}, "/nonexistent/vexalo-display:0");
    pxf_install_platform(&port);
    {
        // The inner block destroys the recorder and then the application while the platform is
        // still installed.
        PexaApplication app(2, true);
        Recorder recorder;
        port.process_events();
        EXPECT_EQ(recorder.files, (std::vector<std::string>{"/tmp/one.vxl", "/tmp/two.vxl"}));
        port.process_events();
        EXPECT_EQ(recorder.files.size(), 2u) << "the files are opened once";
        for (int signal_number : {SIGTERM, SIGINT})
        {
            // Emptied for each signal, so the comparison below demands exactly one quit message
            // from each.
            recorder.messages.clear();
            // Returns only after the handler has run in this thread, so the signal has been caught
            // before the wait starts.
            raise(signal_number);
            port.wait_and_process_events(1000);
            EXPECT_EQ(recorder.messages, std::vector<long>{kPexaMsgQuit}) << signal_number;
        }
    }
    pxf_install_platform(nullptr);
    // Without handlers the signals are back to what they were.
    struct sigaction current{};
    sigaction(SIGTERM, nullptr, &current);
    // The port is still alive here, so the old handler is back before its destructor runs.
    EXPECT_EQ(current.sa_handler, before.sa_handler);
}
