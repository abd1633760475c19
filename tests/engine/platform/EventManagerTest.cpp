// The platform event manager on the scripted port: key translation, key ups made from the held
// keys, command keys to menu messages, clicks and the key focus, filters, window events,
// suspend and resume of full-screen output, and a lost window system.
#include <gtest/gtest.h>

#include "FakePlatformPort.h"
#include "PexaAnimPeriodical.h"
#include "PexaApplication.h"
#include "PexaMacRtgApplication.h"
#include "PexaPlatformEventManager.h"
#include "PexaWindows.h"
#include "VideoEngineDoubles.h"
#include "WidgetTestSupport.h"

namespace
{

// Keeps each message with a copy of the event record it carried.
class EventLog : public PexaListener
{
public:
    // Messages -105 to -101 carry an event record, which is copied so that a test can read it
    // after the call has returned. Other parameters, and a null one in that range, are kept as
    // bare pointers in params. Neither list therefore runs parallel to received.
    void listen_to_message(long message, void* param) override
    {
        received.push_back(message);
        if (message >= -105 && message <= -101 && param)
        {
            PexaEvent* event = static_cast<PexaEvent*>(param);
            events.push_back(*event);
            // The copy is taken before the kind is zeroed, so the log still shows the event as it
            // arrived. The default of 0 for zero_on lies outside the range and so switches this
            // off.
            if (message == zero_on)
                event->kind = 0;
        }
        else
            params.push_back(param);
    }
    std::vector<long> received;
    std::vector<PexaEvent> events;
    std::vector<void*> params;
    long zero_on = 0;
};

// The application's root with a log of what reaches the top of the chain.
class LoggedApplication : public PexaApplication
{
public:
    LoggedApplication() : PexaApplication(0, false) {}
    void listen_to_message(long message, void* param) override
    {
        // Logging comes before the base class acts on the message, so the log holds the record as
        // it reached the application.
        log.listen_to_message(message, param);
        PexaApplication::listen_to_message(message, param);
    }
    // Every command but New is enabled.
    bool update_message_state(long command, bool& enabled, bool& checked) override
    {
        // One disabled command is enough to test that a command key respects the state of its menu
        // item.
        enabled = command != pxmsg_New;
        checked = false;
        return true;
    }
    EventLog log;
};

struct Loop
{
    // The port is the first member because members are built in order and destroyed in reverse: it
    // is installed before the application and the manager are made, and removed after both are
    // gone.
    InstalledFakePort fake;
    LoggedApplication app;
    PexaPlatformEventManager manager;
    EventLog keys;
    EventLog mouse;
    Loop()
    {
        manager.key_broadcaster.addlistener(&keys);
        manager.mouse_broadcaster.addlistener(&mouse);
        // Held keys and the suspend count are static, so what an earlier test left there would
        // otherwise leak into this one, for example as a key up nobody expects.
        PexaPlatformEventManager::held_keys.clear();
        PexaPlatformEventManager::suspend_count = 0;
    }
    // Queues the event and runs one pass.
    void pass(PexaPlatformEvent const& e)
    {
        // Tests queue one event per pass, so whatever the logs gain belongs to that event or to
        // the key map read in the same pass.
        fake.port.events.push_back(e);
        manager.spend_time();
    }
    void pass() { manager.spend_time(); }
};

} // namespace

TEST(EventManager, SpecialKeysComeFromTheCharacterThenTheKeyCode)
{
    struct Case
    {
        char c;
        uint8_t code;
        int32_t special;
    };
    Case const cases[] = {
        {3, 0x4C, pxkey_Enter},      {8, 0x33, pxkey_Backspace},  {9, 0x30, pxkey_Tab},
        {13, 0x24, pxkey_Return},    {28, 0x7B, pxkey_LeftArrow}, {29, 0x7C, pxkey_RightArrow},
        {30, 0x7E, pxkey_TopArrow},  {31, 0x7D, pxkey_BottomArrow}, {127, 0x75, pxkey_Delete},
        {27, 0x35, pxkey_Escape},    {16, 0x7A, pxkey_F1},        {16, 0x78, pxkey_F1 + 1},
        {16, 0x63, pxkey_F1 + 2},    {16, 0x76, pxkey_F1 + 3},    {16, 0x60, pxkey_F1 + 4},
        {16, 0x61, pxkey_F1 + 5},    {16, 0x62, pxkey_F1 + 6},    {16, 0x64, pxkey_F1 + 7},
        {16, 0x65, pxkey_F1 + 8},    {16, 0x6D, pxkey_F1 + 9},    {16, 0x67, pxkey_F1 + 10},
        {16, 0x6F, pxkey_F1 + 11},   {16, 0x69, pxkey_F1 + 12},   {16, 0x6B, pxkey_F1 + 13},
        {16, 0x71, pxkey_F15},       {'a', 0x00, pxkey_None},     {' ', 0x31, pxkey_None},
        {13, 0x35, pxkey_Escape},
    };
    // The function keys all send character 16, so just the key code tells them apart. The last
    // case pairs the Return character 13 with the Escape code 0x35 and expects Escape, so the
    // character alone does not settle it. Ordinary characters give pxkey_None.
    for (Case const& c : cases)
        EXPECT_EQ(PexaPlatformEventManager::special_key(c.c, c.code), c.special) << int(c.c) << " " << int(c.code);
}

TEST(EventManager, AHeldKeyGivesOneKeyDownItsRepeatsAndExactlyOneKeyUp)
{
    Loop loop;
    // The port delivers no key up event here; the manager finds a release by reading the key map.
    // The key has to be down in the map before its event is passed, or it would count as released
    // straight away.
    loop.fake.port.hold_key(0x00, true);
    loop.pass(port_key(pxpe_KeyDown, 'a', 0x00, pxmod_Shift));
    loop.pass(port_key(pxpe_AutoKey, 'a', 0x00, pxmod_Shift));
    loop.pass(port_key(pxpe_AutoKey, 'a', 0x00, pxmod_Shift));
    // A pass without an event while the key is still down must add nothing.
    loop.pass();
    EXPECT_EQ(loop.keys.received, (std::vector<long>{-104, -104, -104}));
    // The two repeats belong to the key already remembered, so there is still one entry and later
    // just one key up.
    EXPECT_EQ(PexaPlatformEventManager::held_keys.size(), 1u);
    loop.fake.port.hold_key(0x00, false);
    // The mouse moves before the release is noticed: the key up takes its position from the port
    // at that moment, 12 and 34, but its character and modifiers from the remembered key down.
    loop.fake.port.mouse_x = 12;
    loop.fake.port.mouse_y = 34;
    loop.pass();
    // The second pass checks that the key was forgotten once its key up went out.
    loop.pass();
    EXPECT_EQ(loop.keys.received, (std::vector<long>{-104, -104, -104, -105}));
    PexaEvent const& up = loop.keys.events.back();
    EXPECT_EQ(up.kind, pxevt_KeyUp);
    EXPECT_EQ(up.char_code, 'a');
    EXPECT_EQ(up.modifiers, pxmod_Shift);
    EXPECT_EQ(up.x, 12);
    EXPECT_EQ(up.y, 34);
    EXPECT_TRUE(PexaPlatformEventManager::held_keys.empty());
    // Each key message also reached the main supervisor as -101.
    EXPECT_EQ(std::count(loop.app.log.received.begin(), loop.app.log.received.end(), -101), 4);
}

TEST(EventManager, TheKeyFocusTakesKeysAndAListenerZeroingTheKindStopsTheEvent)
{
    Loop loop;
    EventLog focus;
    loop.manager.key_focus = &focus;
    // This key is not held in the port's map, so its key up follows without any release by the
    // test. Both messages must go to the focus and none to the key broadcaster.
    loop.pass(port_key(pxpe_KeyDown, 'x', 0x07));
    loop.pass();
    EXPECT_EQ(focus.received, (std::vector<long>{-104, -105}));
    EXPECT_TRUE(loop.keys.received.empty());
    loop.manager.key_focus = nullptr;
    loop.keys.zero_on = -104;
    loop.app.log.received.clear();
    // The key is held this time so that no key up can arise in the pass below. Otherwise its -101
    // would fill the log that has to be empty.
    loop.fake.port.hold_key(0x07, true);
    loop.pass(port_key(pxpe_KeyDown, 'x', 0x07));
    EXPECT_TRUE(loop.app.log.received.empty()) << "the zeroed key down stops there";
    loop.fake.port.hold_key(0x07, false);
    loop.pass();
    // A listener stopping the key down does not keep the key from being remembered, so the release
    // still reports itself, and this time nothing zeroes it.
    EXPECT_EQ(loop.app.log.received, (std::vector<long>{-101})) << "its key up still goes";
}

TEST(EventManager, CommandKeysChooseMenuItemsAndCommandSpaceIsAKey)
{
    Loop loop;
    auto* window = new PexaSingleWindow(&loop.app, true, false);
    window->set_menu(nullptr);
    // The window must be the active one, since a chosen menu command carries the active window as
    // its parameter.
    window->activate();
    struct Case
    {
        char c;
        uint16_t modifiers;
        // A key either becomes a menu command, which reaches the application under its own number,
        // or stays a key event, which arrives as -101 and also goes to the key broadcaster. Shift
        // does not change the command, Alt does not choose one, and Command with k matches no
        // item.
        long to_main;
        bool key_message;
    };
    Case const cases[] = {
        {'s', pxmod_Command, pxmsg_Save, false},
        {'S', pxmod_Command | pxmod_Shift, pxmsg_Save, false},
        {'q', pxmod_Command, kPexaMsgQuit, false},
        {' ', pxmod_Command, -101, true},
        {'k', pxmod_Command, -101, true},
        {'s', pxmod_Alt, -101, true},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.c);
        loop.app.log.received.clear();
        loop.app.log.params.clear();
        loop.keys.received.clear();
        // One of the cases sends the quit command to the application, so the flag is reset before
        // each case.
        loop.app.quit = false;
        // Auto keys are used because a key down would be remembered and, with nothing held in the
        // port's map, bring a key up as a further -101 in this pass or the next. That would spoil
        // the exact lists compared below.
        loop.pass(port_key(pxpe_AutoKey, c.c, 0x01, c.modifiers));
        ASSERT_EQ(loop.app.log.received, (std::vector<long>{c.to_main}));
        EXPECT_EQ(loop.keys.received.size(), c.key_message ? 1u : 0u);
        if (!c.key_message) {
            EXPECT_EQ(loop.app.log.params.back(), static_cast<void*>(window)) << "the active window is the parameter";
        }
    }
    // A disabled item does nothing.
    loop.app.log.received.clear();
    // No pxmsg_New arrives, since update_message_state disables it; the keystroke goes on as an
    // ordinary event and shows up as -101.
    loop.pass(port_key(pxpe_AutoKey, 'n', 0x2D, pxmod_Command));
    EXPECT_EQ(loop.app.log.received, (std::vector<long>{-101}));
    delete window;
}

TEST(EventManager, AClickOnAnInactiveWindowOnlyActivatesIt)
{
    Loop loop;
    auto* window = new PexaSingleWindow(&loop.app, true, false);
    window->place(100, 200);
    // The window is not active yet, so this click is used up by activating it: neither the mouse
    // listeners nor the application hear of it. The same click repeated below is delivered.
    loop.pass(port_event(pxpe_MouseDown, window, 110, 230));
    EXPECT_TRUE(loop.mouse.received.empty());
    EXPECT_TRUE(window->is_active());
    EXPECT_TRUE(loop.app.log.received.empty());
    loop.pass(port_event(pxpe_MouseDown, window, 110, 230));
    loop.pass(port_event(pxpe_MouseUp, window, 111, 231));
    ASSERT_EQ(loop.mouse.received, (std::vector<long>{-102, -103}));
    EXPECT_EQ(loop.mouse.events[0].kind, pxevt_MouseDown);
    EXPECT_EQ(loop.mouse.events[0].window, window);
    // Window coordinates are the screen point less the place of the window: 110 - 100 = 10 and 230
    // - 200 = 30. The record carries both.
    EXPECT_EQ(loop.mouse.events[0].window_x, 10);
    EXPECT_EQ(loop.mouse.events[0].window_y, 30);
    EXPECT_EQ(loop.mouse.events[0].x, 110);
    EXPECT_EQ(loop.app.log.received, (std::vector<long>{-101, -101}));
    // Events of windows that are gone or unknown are ignored.
    PexaWindow* gone = window;
    delete window;
    loop.mouse.received.clear();
    loop.app.log.received.clear();
    // The pointer no longer leads to an object, so the manager may only compare it with the
    // windows it knows and must not follow it. This matters for events still in the queue when
    // their window is deleted.
    loop.pass(port_event(pxpe_MouseDown, gone, 1, 1));
    loop.pass(port_event(pxpe_Update, gone));
    loop.pass(port_event(pxpe_CloseRequest, gone));
    EXPECT_TRUE(loop.mouse.received.empty());
    EXPECT_TRUE(loop.app.log.received.empty());
}

TEST(EventManager, AClickThatMovesTheKeyFocusTellsTheFormerFocus)
{
    Loop loop;
    auto* window = new PexaSingleWindow(&loop.app, true, false);
    // Without this the first click would merely activate the window, and no mouse down would reach
    // the taker.
    window->activate();
    EventLog former;
    // A listener that takes the focus on every mouse down.
    struct Taker : PexaListener
    {
        PexaEventManager* manager = nullptr;
        void listen_to_message(long message, void*) override
        {
            // The focus changes while -102 is being broadcast, so the manager can only tell who
            // holds it after the listeners have run.
            if (message == -102)
                manager->key_focus = this;
        }
    } taker;
    taker.manager = &loop.manager;
    loop.manager.mouse_broadcaster.addlistener(&taker);
    loop.manager.key_focus = &former;
    // The former focus learns of its loss through -109, sent once because the taker now holds the
    // focus in its place.
    loop.pass(port_event(pxpe_MouseDown, window, 20, 60));
    EXPECT_EQ(former.received, (std::vector<long>{-109}));
    EXPECT_EQ(loop.manager.key_focus, &taker);
    loop.pass(port_event(pxpe_MouseDown, window, 20, 60));
    EXPECT_EQ(former.received.size(), 1u) << "the owner taking the focus again sends nothing";
    // With the taker gone, no listener claims the next click. The focus set again below must then
    // end as null, and its owner gets a second -109.
    loop.manager.mouse_broadcaster.removelistener(&taker);
    loop.manager.key_focus = &former;
    loop.pass(port_event(pxpe_MouseDown, window, 20, 60));
    EXPECT_EQ(loop.manager.key_focus, nullptr) << "a click nobody claims clears the focus";
    EXPECT_EQ(former.received.size(), 2u);
    delete window;
}

TEST(EventManager, AFilterClaimingAnEventKeepsItFromTheEngine)
{
    Loop loop;
    struct Claim : PexaListener
    {
        void listen_to_message(long message, void* param) override
        {
            // Every message is counted, so the 1 expected below also proves that the filter is
            // asked once per event.
            ++seen;
            if (message == kPexaMsgFilterEvent)
                static_cast<PexaEventFilterRecord*>(param)->handled = true;
        }
        int seen = 0;
    } claim;
    loop.manager.filter_broadcaster.addlistener(&claim);
    loop.pass(port_key(pxpe_KeyDown, 'a', 0x00));
    EXPECT_EQ(claim.seen, 1);
    EXPECT_TRUE(loop.keys.received.empty());
    EXPECT_TRUE(loop.app.log.received.empty());
    // The filter runs before the key is remembered. If it did not, a claimed key down would still
    // produce a key up later.
    EXPECT_TRUE(PexaPlatformEventManager::held_keys.empty());
}

TEST(EventManager, WindowEventsReachTheirWindowThroughTheApplication)
{
    Loop loop;
    auto* window = new PexaSingleWindow(&loop.app, true, false);
    auto* other = new PexaSingleWindow(&loop.app, true, false);
    struct Case
    {
        int32_t kind;
        int32_t engine_kind; // 0: nothing reaches the application
    };
    Case const cases[] = {{pxpe_Update, 7}, {pxpe_Activate, 9}, {pxpe_Deactivate, 10}, {pxpe_BoundsChanged, 0}};
    for (Case const& c : cases)
    {
        // The log is emptied before each case, so events[0] below is the record of this one alone.
        // A bounds change is handled without any record for the application.
        loop.app.log.events.clear();
        loop.pass(port_event(c.kind, window, 5, 6));
        if (c.engine_kind == 0)
        {
            EXPECT_TRUE(loop.app.log.events.empty());
            continue;
        }
        ASSERT_EQ(loop.app.log.events.size(), 1u);
        EXPECT_EQ(loop.app.log.events[0].kind, c.engine_kind);
        EXPECT_EQ(loop.app.log.events[0].window, window);
    }
    // The port keeps window records in the order of creation, so index 0 belongs to the first
    // window.
    EXPECT_GE(loop.fake.port.windows[0]->paints, 1) << "the update painted the back colour";
    // The deactivation came after the activation in the table, so this also shows that losing
    // activation does not take the main supervisor away.
    EXPECT_EQ(PexaSupervisor::main_supervisor, window) << "activation";
    // Closing one of two windows asks for its deletion; the last one also quits.
    loop.pass(port_event(pxpe_CloseRequest, window));
    EXPECT_TRUE(window->close_requested);
    EXPECT_FALSE(loop.app.quit);
    // A close request only marks the window; the deletion happens here. It has to run before the
    // second request, so that the other window is the last one when its turn comes and the
    // application quits.
    PexaAutoCloseWindows::auto_close.spend_time();
    loop.pass(port_event(pxpe_CloseRequest, other));
    EXPECT_TRUE(loop.app.quit);
    PexaAutoCloseWindows::auto_close.spend_time();
    EXPECT_TRUE(PexaWindow::window_list.empty());
}

TEST(EventManager, SuspendAndResumeSleepAndWakeFullScreenOutput)
{
    Loop loop;
    PexaAnimPeriodical* animation = PexaAnimPeriodical::get_anim_periocial();
    // Without a full-screen window first in the list nothing happens.
    auto* single = new PexaSingleWindow(&loop.app, true, false);
    loop.pass(port_event(pxpe_Suspend));
    EXPECT_EQ(PexaPlatformEventManager::suspend_count, 0);
    // The single window has to go first, because the manager looks at the first window in the list
    // to decide whether to suspend.
    delete single;

    auto* screen = new PexaFullscreenWindow(&loop.app, true);
    auto* engine = new ScriptedVideoEngine(screen, {display("Monitor 1", pxcard_MainDevice, 0, 0, {{800, 600, 32, 60}})});
    screen->link_video_engine(engine);
    // Linking a card gives the window working output, and the check below makes sure it is awake,
    // so that the sleep seen later comes from the suspend event alone.
    engine->link(engine->video_cards.front());
    ASSERT_FALSE(screen->sleeping);
    // Setting up may have logged messages; the list is emptied so that the last check speaks for
    // the suspend and resume events only.
    loop.app.log.received.clear();
    loop.pass(port_event(pxpe_Resume));
    EXPECT_FALSE(animation->paused) << "a resume without a suspend does nothing";
    loop.pass(port_event(pxpe_Suspend));
    EXPECT_EQ(PexaPlatformEventManager::suspend_count, 1);
    EXPECT_TRUE(animation->paused);
    EXPECT_TRUE(screen->sleeping);
    // The full-screen window was created last, so its record is at the back of the port's list.
    EXPECT_FALSE(loop.fake.port.windows.back()->shown);
    loop.pass(port_event(pxpe_Resume));
    EXPECT_EQ(PexaPlatformEventManager::suspend_count, 0);
    EXPECT_FALSE(animation->paused);
    EXPECT_FALSE(screen->sleeping);
    EXPECT_TRUE(loop.fake.port.windows.back()->shown);
    EXPECT_TRUE(loop.app.log.received.empty()) << "no event record for either";
    delete screen;
}

TEST(EventManager, ALostWindowSystemAsksTheProgramToQuit)
{
    InstalledFakePort fake;
    // The test makes no event manager of its own here, unlike Loop, so the application has to
    // fetch the event itself.
    PexaApplication app(pxhint_Events, true);
    // The event is queued before start because the test gets no turn while the application runs.
    fake.port.events.push_back(port_event(pxpe_ConnectionLost));
    app.start();
    EXPECT_TRUE(app.quit);
    // A fetch must have happened, which rules out that start ended without looking at the queue.
    EXPECT_GE(fake.port.event_fetches, 1);
}
