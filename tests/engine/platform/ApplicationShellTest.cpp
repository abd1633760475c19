// The engine's application shell on a scripted port: set-up hints, application events turned
// into engine messages, the text clipboard, counted hiding of the menu bar and the cursor.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "FakePlatformPort.h"
#include "PexaAppleEvent.h"
#include "PexaApplication.h"
#include "PexaClipboard.h"
#include "PexaEventManager.h"
#include "PexaFilePath.h"
#include "PexaMacRtgApplication.h"
#include "PexaMouseCursor.h"
#include "PexaMoveableMem.h"
#include "PexaSupervisor.h"

namespace
{

// The main supervisor of a test: keeps the messages it receives and the file names of -131.
class RecordingSupervisor : public PexaSupervisor
{
public:
    // Takes over the main supervisor slot without keeping the previous holder, so a test creates
    // one only where no application has to stay registered.
    RecordingSupervisor() { main_supervisor = this; }
    ~RecordingSupervisor() override
    {
        // Gives the slot up only while it still points here: a supervisor registered later stays
        // in place, and no pointer to a destroyed object is left behind.
        if (main_supervisor == this)
            main_supervisor = nullptr;
    }
    void listen_to_message(long message, void* param) override
    {
        // Records the number of every message, but reads param only for kPexaMsgOpenDocuments, the
        // one message for which the cast below is valid.
        messages.push_back(message);
        if (message == kPexaMsgOpenDocuments)
        {
            // Copies the names out as strings, so that the later comparison doesn't depend on how
            // long the sender keeps its path objects.
            std::vector<std::string> names;
            for (PexaFilePath* path : *static_cast<std::vector<PexaFilePath*>*>(param))
                names.push_back(path->get_fullpath());
            files.push_back(names);
        }
    }
    std::vector<long> messages;
    std::vector<std::vector<std::string>> files;
};

// Builds an event for the fake port's queue. An item of std::nullopt stands for an entry that is
// no file; list = false keeps the items but marks the descriptor as no list.
PexaAppleEventDesc open_documents(std::vector<std::optional<std::string>> items, bool list = true)
{
    return {kPexaAEClassCore, kPexaAEOpenDocuments, list, std::move(items)};
}

} // namespace

TEST(ApplicationShell, HintsSetUpEventsCursorAndApplicationEvents)
{
    struct Case
    {
        pxt_InitAppHints hints;
        bool with_platform;
        int resets;
        size_t shapes;
        size_t handlers;
    };
    // The last two rows differ only in the platform flag: without the platform, even the fullest
    // hint resets no events, sets no cursor and installs no handlers.
    Case const cases[] = {
        {pxhint_NoSetUp, true, 0, 0, 0},
        {pxhint_Events, true, 1, 1, 0},
        {pxhint_EventsAndAppleEvents, true, 1, 1, 4},
        {pxhint_EventsAndAppleEvents, false, 0, 0, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "hints " << c.hints << " platform " << c.with_platform);
        // A new port for each row starts its counters at 0. It is declared outside the
        // application's block, so it is still there to show what the application's destructor
        // removed.
        InstalledFakePort fake;
        {
            PexaApplication app(c.hints, c.with_platform);
            EXPECT_EQ(fake.port.event_resets, c.resets);
            EXPECT_EQ(fake.port.shapes.size(), c.shapes);
            EXPECT_EQ(fake.port.handlers.size(), c.handlers);
            EXPECT_EQ(app.retarget != nullptr, c.with_platform);
            if (app.retarget)
            {
                EXPECT_EQ(app.retarget->id, 1);
            }
            // Holds in every row, also with no set-up and without the platform.
            EXPECT_NE(dynamic_cast<PexaPlatformEventManager*>(app.event_manager), nullptr);
            EXPECT_EQ(PexaSupervisor::main_supervisor, &app);
        }
        EXPECT_TRUE(fake.port.handlers.empty()) << "the application takes its handlers with it";
        EXPECT_EQ(PexaAppleEvent::installed, nullptr);
    }
}

TEST(ApplicationShell, ASecondHandlerSetReplacesTheFirst)
{
    InstalledFakePort fake;
    {
        PexaApplication app(pxhint_EventsAndAppleEvents, true);
        auto* first = static_cast<PexaMacRtgApplication*>(app.retarget)->apple_event;
        ASSERT_EQ(PexaAppleEvent::installed, first);
        // On the heap, because this set has to outlive the application's block; the test deletes
        // it at the end through PexaAppleEvent::installed. The first set put in 4 handlers;
        // creating the second removes those 4 and installs 4 more, hence 4 removals, 8 installs
        // and 4 handlers left.
        auto* second = new PexaAppleEvent();
        EXPECT_EQ(PexaAppleEvent::installed, second);
        EXPECT_EQ(fake.port.removals, 4);
        EXPECT_EQ(fake.port.installs, 8);
        EXPECT_EQ(fake.port.handlers.size(), 4u);
        // The application's own set is gone; deleting the application leaves the second alone.
    }
    EXPECT_NE(PexaAppleEvent::installed, nullptr);
    delete PexaAppleEvent::installed;
    EXPECT_EQ(PexaAppleEvent::installed, nullptr);
    EXPECT_TRUE(fake.port.handlers.empty());
}

TEST(ApplicationShell, WithoutApplicationEventsTheHandlerSetInstallsNothing)
{
    InstalledFakePort fake;
    // Has to come before the handler set is created, since the constructor does the installing.
    // The set still registers itself as the installed one.
    fake.port.events_available = false;
    PexaAppleEvent events;
    EXPECT_EQ(PexaAppleEvent::installed, &events);
    EXPECT_EQ(fake.port.installs, 0);
}

TEST(ApplicationShell, OpenDocumentsSendsThePathsInOrder)
{
    struct Case
    {
        char const* name;
        PexaAppleEventDesc event;
        // One inner list for each message expected. An empty outer list therefore means that no
        // message is sent at all, not a message without paths.
        std::vector<std::vector<std::string>> files;
    };
    Case const cases[] = {
        {"three files", open_documents({"/tmp/a.vxl", "/tmp/b.vxl", "/tmp/c.vxl"}),
         {{"/tmp/a.vxl", "/tmp/b.vxl", "/tmp/c.vxl"}}},
        {"stops at an item that is no file", open_documents({"/tmp/a.vxl", std::nullopt, "/tmp/c.vxl"}),
         {{"/tmp/a.vxl"}}},
        {"first item no file", open_documents({std::nullopt, "/tmp/c.vxl"}), {}},
        {"empty list", open_documents({}), {}},
        {"not a list", open_documents({"/tmp/a.vxl"}, false), {}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        InstalledFakePort fake;
        PexaAppleEvent events;
        // Handler set and supervisor must both exist before process_events: one receives the
        // event, the other the message made from it.
        RecordingSupervisor supervisor;
        fake.port.pending.push_back(c.event);
        fake.port.process_events();
        EXPECT_EQ(supervisor.files, c.files);
        EXPECT_EQ(supervisor.messages.size(), c.files.size());
    }
}

TEST(ApplicationShell, QuitEndsTheMainLoopAndNeedsAMainSupervisor)
{
    InstalledFakePort fake;
    {
        PexaApplication app(pxhint_EventsAndAppleEvents, true);
        // The quit is queued behind two other events, and the single pass counted below still
        // reaches it.
        fake.port.pending.push_back({kPexaAEClassCore, kPexaAEOpenApplication, false, {}});
        fake.port.pending.push_back({kPexaAEClassCore, kPexaAEPrintDocuments, false, {}});
        fake.port.pending.push_back({kPexaAEClassCore, kPexaAEQuitApplication, false, {}});
        app.start(); // the event manager's pass delivers the quit
        EXPECT_TRUE(app.quit);
        EXPECT_EQ(fake.port.event_passes, 1);
    }
    // The application took its handlers and its supervisor registration with it, so a new set is
    // needed to try the events with no main supervisor.
    PexaAppleEvent events;
    ASSERT_EQ(PexaSupervisor::main_supervisor, nullptr);
    PexaAppleEventDesc const quit{kPexaAEClassCore, kPexaAEQuitApplication, false, {}};
    EXPECT_EQ(events.ae_quit(quit, nullptr, 0), 0);
    fake.port.pending.push_back(open_documents({"/tmp/a.vxl"}));
    fake.port.process_events(); // nobody to tell: nothing happens
}

TEST(ApplicationShell, TheClipboardCarriesTextOnly)
{
    InstalledFakePort fake;
    PexaMoveableMem block;
    EXPECT_FALSE(PexaClipboard::clip_exist(pxclip_Text));
    // A size other than 0 beforehand shows that a failed fetch from an empty clipboard empties the
    // block.
    block.setsize(5);
    EXPECT_FALSE(PexaClipboard::get_clip(pxclip_Text, block)) << "empty clipboard";
    EXPECT_EQ(block.getsize(), 0);

    PexaMoveableMem text;
    text.setsize(5);
    // Five bytes without a terminating zero, which is why the text is compared by length further
    // down.
    std::memcpy(text.lock(), "hello", 5);
    text.unlock();
    PexaClipboard::add_clip(2, text);
    EXPECT_FALSE(PexaClipboard::clip_exist(pxclip_Text)) << "other types do nothing";
    PexaClipboard::add_clip(pxclip_Text, text);
    EXPECT_TRUE(PexaClipboard::clip_exist(pxclip_Text));
    EXPECT_FALSE(PexaClipboard::clip_exist(2));
    // A size of 3 differs from both the 0 of an empty clipboard and the 5 of the stored text, so
    // either kind of change would show.
    block.setsize(3);
    EXPECT_FALSE(PexaClipboard::get_clip(2, block));
    EXPECT_EQ(block.getsize(), 3) << "other types leave the block alone";
    ASSERT_TRUE(PexaClipboard::get_clip(pxclip_Text, block));
    ASSERT_EQ(block.getsize(), 5);
    EXPECT_EQ(std::string(static_cast<char*>(block.lock()), 5), "hello");
    block.unlock();

    // "hello" is still on the clipboard, so the failure comes from reachability alone. Unlike the
    // empty clipboard, this case keeps the block's size.
    fake.port.clipboard_reachable = false;
    EXPECT_FALSE(PexaClipboard::get_clip(pxclip_Text, block));
    EXPECT_EQ(block.getsize(), 5) << "an unreachable clipboard leaves the block as it was";
    fake.port.clipboard_reachable = true;
    PexaClipboard::clear();
    EXPECT_FALSE(PexaClipboard::clip_exist(pxclip_Text));
}

TEST(ApplicationShell, HidingIsCounted)
{
    enum Op
    {
        Hide,
        Show,
        ForceShow
    };
    struct Case
    {
        char const* name;
        std::vector<Op> ops;
        int32_t count;
        // The calls expected at the port, in order: false hides, true shows. Only a change between
        // 0 and 1, or a forced show, gets there.
        std::vector<bool> calls;
    };
    // In the first row the count goes 1, 2, 1 and only the first step calls the port. The forced
    // show takes it from 2 to 0 with one call.
    Case const cases[] = {
        {"hide twice, show once", {Hide, Hide, Show}, 1, {false}},
        {"then show again", {Hide, Hide, Show, Show}, 0, {false, true}},
        {"extra shows keep 0", {Show, Show, Hide}, 1, {false}},
        {"force show", {Hide, Hide, ForceShow}, 0, {false, true}},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        InstalledFakePort fake;
        // The count is static and would carry over from the row before.
        PexaMouseCursor::hide_count = 0;
        for (Op op : c.ops)
        {
            if (op == Hide)
                PexaMouseCursor::hide();
            else if (op == Show)
                PexaMouseCursor::show();
            else
                PexaMouseCursor::force_show();
        }
        EXPECT_EQ(PexaMouseCursor::hide_count, c.count);
        EXPECT_EQ(fake.port.cursor_calls, c.calls);
    }
    // The menu bar's count goes below 0 on a show without hide: the next hide then hides nothing.
    InstalledFakePort fake;
    PexaMacHideMBar::hide_count = 0;
    PexaMacHideMBar::hide();
    PexaMacHideMBar::hide();
    PexaMacHideMBar::show();
    EXPECT_EQ(fake.port.menu_bar_calls, std::vector<bool>{false});
    // The count stands at 1 here: this show makes it 0 and calls the port, the next makes it -1
    // and the hide brings it back to 0, both without a call.
    PexaMacHideMBar::show();
    PexaMacHideMBar::show();
    PexaMacHideMBar::hide();
    EXPECT_EQ(PexaMacHideMBar::hide_count, 0);
    EXPECT_EQ(fake.port.menu_bar_calls, (std::vector<bool>{false, true}));
    // Runs even if an expectation above failed, so later tests start from 0.
    PexaMacHideMBar::hide_count = 0;
}

TEST(ApplicationShell, CursorShapes)
{
    InstalledFakePort fake;
    PexaMouseCursor::set_shape(pxcursor_Wait);
    EXPECT_EQ(PexaMouseCursor::shape, pxcursor_Wait);
    PexaMouseCursor::set_shape(7);
    EXPECT_EQ(PexaMouseCursor::shape, pxcursor_Wait) << "unknown shapes change nothing";
    PexaMouseCursor::set_shape(pxcursor_Arrow);
    EXPECT_EQ(PexaMouseCursor::shape, pxcursor_Arrow);
    // Two entries for three calls: the unknown 7 never reaches the port.
    EXPECT_EQ(fake.port.shapes, (std::vector<int32_t>{1, 0}));
}
