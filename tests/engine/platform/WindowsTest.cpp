// Engine windows: the window list and the main supervisor, closing and the auto-close
// periodical, menus, titles, engine links and their messages, full-screen sleep, painting what
// no render port covers, the monitor map and the easy display.
#include <gtest/gtest.h>

#include <algorithm>

#include "FakePlatformPort.h"
#include "PexaApplication.h"
#include "PexaEngineFactory.h"
#include "PexaEventManager.h"
#include "PexaRenderPort.h"
#include "PexaRenderTarget.h"
#include "PexaWidgetBase.h"
#include "PexaWindows.h"
#include "VideoEngineDoubles.h"
#include "WidgetTestSupport.h"

namespace
{

// Keeps every message id the window sends up the chain.
class Chain : public PexaSupervisor
{
public:
    // The message is recorded and not passed on, so the supervisor chain ends here.
    void listen_to_message(long message, void*) override { received.push_back(message); }
    // Answers for every command it is asked about and always writes both flags: only save comes
    // back enabled and only undo comes back checked. Returning true marks the command as answered.
    bool update_message_state(long command, bool& enabled, bool& checked) override
    {
        asked.push_back(command);
        enabled = command == pxmsg_Save;
        checked = command == pxmsg_Undo;
        return true;
    }
    std::vector<long> received;
    std::vector<long> asked;
};

// A focus that knows only the copy command.
class CopyFocus : public PexaFocus
{
public:
    // Returning false for other commands leaves the flags alone and lets the window ask the main
    // supervisor instead. For copy it sets enabled and leaves checked as it was.
    bool update_message_state(long command, bool& enabled, bool&) override
    {
        asked.push_back(command);
        if (command != pxmsg_Copy)
            return false;
        enabled = true;
        return true;
    }
    std::vector<long> asked;
};

// The main display is deliberately not the first card, so code that takes the first one is told
// apart from code that looks for pxcard_MainDevice. It starts at x = 1024, right of the other, and
// lists 640 by 480 at 32 bits twice, 60 before 75, for the refresh rate cases.
std::vector<PexaVideoCard> two_displays()
{
    return {display("Monitor 1", 0, 0, 0, {{1024, 768, 32, 60}, {800, 600, 32, 60}, {800, 600, 16, 75}}),
            display("Monitor 2", pxcard_MainDevice, 1024, 0, {{1280, 1024, 32, 75}, {640, 480, 32, 60}, {640, 480, 32, 75}})};
}

// Installs a factory video maker of scripted engines on the two displays.
struct ScriptedFactory
{
    // The pointers are for inspection only. The window an engine was made for deletes it, so
    // entries go stale once that window is gone.
    std::vector<ScriptedVideoEngine*> made;
    bool no_current_mode = false;
    ScriptedFactory()
    {
        // The maker captures this object and is stored in the shared factory, so it may be called
        // only while the ScriptedFactory lives.
        PexaEngineFactory::get_factory()->video_maker = [this](pxt_EngineID, PexaWindow* window) {
            auto* engine = new ScriptedVideoEngine(window, two_displays());
            // Copied when the engine is made; changing the flag later does not affect engines that
            // already exist.
            engine->no_current_mode = no_current_mode;
            // The accelerated renderer is added second, between the other two, so picking it
            // cannot be the result of taking the first or the last definition.
            engine->add_definition("Pexa Toolkit", 0x1CC, 2);
            engine->add_definition("OpenGL Accelerated Renderer", 0x3FD, 6);
            engine->add_definition("OpenGL Software Renderer", 0x3FC, 2);
            made.push_back(engine);
            return engine;
        };
    }
    // Without this the shared factory would keep a maker that points to a destroyed object, and a
    // later test could call it.
    ~ScriptedFactory() { PexaEngineFactory::get_factory()->video_maker = nullptr; }
};

} // namespace

TEST(Windows, NewWindowsJoinTheListAndBecomeTheMainSupervisor)
{
    // Installed before any window is made and destroyed after them, since windows open and close
    // through this port.
    InstalledFakePort fake;
    Chain chain;
    {
        PexaSingleWindow first(&chain, true, false);
        EXPECT_EQ(first.title, "PXT Output");
        EXPECT_TRUE(first.visible);
        EXPECT_EQ(PexaSupervisor::main_supervisor, &first);
        EXPECT_EQ(first.get_style(), pxwin_Single);
        EXPECT_EQ((std::vector<int>{first.x, first.y, first.width, first.height}), (std::vector<int>{16, 50, 320, 320}));
        ASSERT_EQ(fake.port.windows.size(), 1u);
        EXPECT_FALSE(fake.port.windows[0]->full_screen);
        EXPECT_EQ(fake.port.windows[0]->title, "PXT Output");
        EXPECT_EQ(PexaWindow::find_active(), nullptr) << "no window is active yet";
        PexaFullscreenWindow second(&chain, false);
        EXPECT_EQ(PexaSupervisor::main_supervisor, &second);
        EXPECT_EQ(second.get_style(), pxwin_FullScreen);
        // The list keeps the order in which the windows were made, whichever of them is active.
        EXPECT_EQ(PexaWindow::window_list, (std::list<PexaWindow*>{&first, &second}));
        // Being active and being the main supervisor are separate states. activate() sets what
        // find_active returns, and activated(), called by hand below, makes the window the main
        // supervisor again after the second window took that place.
        first.activate();
        EXPECT_EQ(PexaWindow::find_active(), &first);
        first.activated();
        EXPECT_EQ(PexaSupervisor::main_supervisor, &first);
        long max_w, max_h, min_w, min_h;
        first.get_max_size(max_w, max_h);
        first.get_min_size(min_w, min_h);
        EXPECT_EQ((std::vector<long>{max_w, max_h, min_w, min_h}), (std::vector<long>{30000, 30000, 100, 80}));
        first.place(30, 40);
        first.set_size(200, 100);
        EXPECT_EQ((std::vector<int>{first.x, first.y, first.width, first.height}), (std::vector<int>{30, 40, 200, 100}));
    }
    EXPECT_TRUE(PexaWindow::window_list.empty());
    // The port keeps the record of a closed window, so its state can still be read after the
    // block.
    EXPECT_FALSE(fake.port.windows[0]->alive) << "the window-system window is closed with its window";
}

TEST(Windows, ClosingTheOnlyDocumentWindowQuitsAndTheAutoClosePassDeletesClosedWindows)
{
    InstalledFakePort fake;
    // The periodical exists from the start; a pass without windows deletes nothing.
    ASSERT_NE(PexaPeriodical::periodical_list, nullptr);
    EXPECT_NE(std::find(PexaPeriodical::periodical_list->begin(), PexaPeriodical::periodical_list->end(),
                        &PexaAutoCloseWindows::auto_close),
              PexaPeriodical::periodical_list->end());
    EXPECT_TRUE(PexaWindow::window_list.empty());
    PexaAutoCloseWindows::auto_close.spend_time();

    PexaApplication app(0, false);
    // Both windows are made with new because the auto-close pass deletes them.
    auto* one = new PexaSingleWindow(&app, true, false);
    auto* two = new PexaSingleWindow(&app, true, false);
    // Closing only marks the window. The object lives until the next auto-close pass, so it can be
    // read on the next line but not after spend_time.
    one->listen_to_message(pxmsg_Close, nullptr);
    EXPECT_TRUE(one->close_requested);
    EXPECT_FALSE(app.quit) << "one of two windows";
    PexaAutoCloseWindows::auto_close.spend_time();
    EXPECT_EQ(PexaWindow::window_list, (std::list<PexaWindow*>{two}));
    bool enabled = false, checked = false;
    // Close stays enabled for the last window, although closing that one ends the program.
    EXPECT_TRUE(two->update_message_state(pxmsg_Close, enabled, checked));
    EXPECT_TRUE(enabled);
    two->close();
    EXPECT_TRUE(app.quit) << "the only window sends -100 up the chain";
    app.start(); // one pass: the quit flag is set, the periodical deletes the window
    PexaAutoCloseWindows::auto_close.spend_time();
    EXPECT_TRUE(PexaWindow::window_list.empty());
}

TEST(Windows, DefaultMenusNumberTheirItemsFromOneWithSeparators)
{
    InstalledFakePort fake;
    // Dropping the quit entry shortens the File menu from 12 items to 10: items 11 and 12 both go,
    // which leaves Print, item 10, as the last.
    for (bool drop_quit : {false, true})
    {
        SCOPED_TRACE(drop_quit);
        PexaSingleWindow window(nullptr, true, false);
        // This has to be set before set_menu, which builds the menus from it. A null table there
        // asks for the default menus.
        window.platform->drop_quit = drop_quit;
        window.set_menu(nullptr);
        auto const& menus = window.platform->menus;
        ASSERT_EQ(menus.size(), 3u);
        EXPECT_EQ(menus[0].id, 1);
        ASSERT_EQ(menus[0].items.size(), 1u);
        EXPECT_EQ(menus[0].items[0].text, "About...");
        EXPECT_EQ(menus[1].title, "File");
        EXPECT_EQ(menus[1].id, 2);
        EXPECT_EQ(menus[2].title, "Edit");
        EXPECT_EQ(menus[1].items.size(), drop_quit ? 10u : 12u);
        EXPECT_EQ(menus[1].items.back().text, drop_quit ? "Print..." : "Quit");
        EXPECT_EQ(menus[2].items.size(), 8u);
        struct Case
        {
            // Both numbers count from 1, while the vectors above are indexed from 0.
            uint16_t menu, item;
            bool found;
            int32_t message;
        };
        // A separator such as item 4 of the File menu is found but carries message 0, so the
        // return value, not the message, tells it from an item that does not exist. Item 9 of the
        // Edit menu lies past its 8 items, and there is no menu 4.
        Case const cases[] = {
            {1, 1, true, pxmsg_About},  {2, 1, true, pxmsg_New},     {2, 4, true, 0},
            {2, 5, true, pxmsg_Save},   {2, 10, true, pxmsg_Print},  {3, 3, true, pxmsg_Copy},
            {3, 8, true, pxmsg_SelectAll}, {3, 9, false, 0},          {4, 1, false, 0},
            {2, 12, !drop_quit, drop_quit ? 0 : int32_t(kPexaMsgQuit)},
        };
        for (Case const& c : cases)
        {
            // Starts at a value no row expects, so a lookup that fails must itself write 0 to
            // pass.
            int32_t message = 99;
            EXPECT_EQ(window.menu_to_message(c.menu, c.item, message), c.found) << c.menu << "/" << c.item;
            EXPECT_EQ(message, c.message) << c.menu << "/" << c.item;
        }
        // The result holds the menu id in the upper 16 bits and the item number in the lower ones:
        // Save is menu 2, item 5, so 2 * 65536 + 5 = 131077. Upper and lower case find the same
        // item, and 0 means no item matches.
        EXPECT_EQ(window.menu_key('s'), 2L << 16 | 5);
        EXPECT_EQ(window.menu_key('S'), 2L << 16 | 5);
        EXPECT_EQ(window.menu_key('q'), drop_quit ? 0L : 2L << 16 | 12);
        EXPECT_EQ(window.menu_key(' '), 0);
        EXPECT_EQ(window.menu_key('k'), 0);
    }
}

TEST(Windows, MenuStatesAskTheFocusFirstThenTheMainSupervisor)
{
    InstalledFakePort fake;
    Chain chain;
    PexaSingleWindow window(&chain, true, false);
    static PexaMenuItem const menu[] = {
        {pxmenu_Title, "Edit", 0, 0, 0},   {pxmenu_Item, "Undo", pxmsg_Undo, 'Z', 1},
        {pxmenu_Separator, nullptr, 0, 0, 0}, {pxmenu_Item, "Copy", pxmsg_Copy, 'C', 0},
        {pxmenu_Item, "Save", pxmsg_Save, 'S', 0}, {pxmenu_End, nullptr, 0, 0, 0},
    };
    window.set_menu(menu);
    // The table's only title lands at index 1, behind the menu the window puts first. The
    // separator takes a place too, so Undo, Copy and Save are items 0, 2 and 3.
    auto& items = window.platform->menus[1].items;
    EXPECT_TRUE(items[0].checked) << "flag bit 0 starts checked";
    CopyFocus focus;
    focus.set_focus(true);
    // For each item the focus is asked first, and the main supervisor, here the window, only if
    // the focus declines. Copy is settled by the focus and never reaches the chain, while Undo and
    // Save do. The separator is not asked about.
    window.update_menu_states();
    EXPECT_EQ(focus.asked, (std::vector<long>{pxmsg_Undo, pxmsg_Copy, pxmsg_Save}));
    EXPECT_EQ(chain.asked, (std::vector<long>{pxmsg_Undo, pxmsg_Save})) << "the window passes them up";
    EXPECT_FALSE(items[0].enabled);
    EXPECT_TRUE(items[0].checked);
    EXPECT_TRUE(items[2].enabled) << "copy from the focus";
    EXPECT_TRUE(items[3].enabled);
    // A disabled item's command key chooses nothing.
    EXPECT_EQ(window.menu_key('z'), 0);
    // The separator counts in the number as well: Copy is the third entry of menu 2, so the key
    // gives 131072 + 3.
    EXPECT_EQ(window.menu_key('c'), 2L << 16 | 3);
    // The focus would still answer for copy, so it is released first; then only the main
    // supervisor could be asked.
    focus.set_focus(false);
    // Without a main supervisor nothing is asked.
    PexaSupervisor::main_supervisor = nullptr;
    chain.asked.clear();
    window.update_menu_states();
    EXPECT_TRUE(chain.asked.empty());
}

TEST(Windows, TitlesAndMenuTextsOverTheWindowSystemsLimitAreCutAtACharacterBoundary)
{
    // The number kept is in bytes, not characters.
    struct Case
    {
        std::string text;
        std::size_t kept;
    };
    // In UTF-8 this character takes two bytes and the euro sign below takes three, so a cut at a
    // fixed byte count can fall inside either.
    std::string const e_acute = "\xC3\xA9";
    std::string const euro = "\xE2\x82\xAC";
    // The limit is 255 bytes. 254 letters and a two-byte character make 256, so the whole
    // character goes and 254 stay; 253 letters and the same character fit exactly. With 253
    // letters the euro sign would end at byte 256 and is dropped with the b after it, while with
    // 252 it ends at 255 and only the b is lost.
    Case const cases[] = {
        {std::string(255, 'a'), 255},
        {std::string(256, 'a'), 255},
        {std::string(254, 'a') + e_acute, 254},
        {std::string(253, 'a') + e_acute, 255},
        {std::string(253, 'a') + euro + "b", 253},
        {std::string(252, 'a') + euro + "b", 255},
        {"", 0},
    };
    InstalledFakePort fake;
    PexaSingleWindow window(nullptr, true, false);
    for (Case const& c : cases)
    {
        // The same cut must show in the helper's result, in the title the window stores and in the
        // one it gives the port.
        EXPECT_EQ(pxf_platform_text(c.text), c.text.substr(0, c.kept));
        window.set_title(c.text);
        EXPECT_EQ(window.title, c.text.substr(0, c.kept));
        EXPECT_EQ(fake.port.windows[0]->title, c.text.substr(0, c.kept));
    }
}

TEST(Windows, EngineLinksFollowTheirEnginesRenderersAndTargets)
{
    InstalledFakePort fake;
    auto* window = new PexaSingleWindow(nullptr, true, false);
    MessageLog log;
    window->PexaBroadcaster::addlistener(&log);
    auto* engine = new ScriptedVideoEngine(window, two_displays());
    window->link_video_engine(engine);
    window->link_video_engine(engine);
    ASSERT_EQ(window->links.size(), 1u) << "one link per engine";
    // Linking alone makes no target; that waits until the engine has a renderer.
    EXPECT_EQ(window->links.front().target, nullptr);
    engine->add_definition("d", 0, 2);
    engine->select_renderer(engine->renderer_defs[0], 2);
    // A reference into the window's list, so it follows the link through deselecting and selecting
    // again. It must not be used once unlink_video_engine has removed the entry.
    PexaWin2Engine& link = window->links.front();
    EXPECT_EQ(link.renderer, engine->renderer);
    ASSERT_NE(link.target, nullptr);
    EXPECT_EQ(link.target->target_window, window);
    // Counts only the messages that name this window, and asks for at least two so as not to fix
    // how many are sent while linking and selecting.
    EXPECT_GE(std::count_if(log.received.begin(), log.received.end(),
                            [&](auto const& m) { return m.first == kPexaMsgWindowTargetsChanged && m.second == window; }),
              2);
    // Deselecting deletes the renderer and its target: the link forgets both.
    engine->deselect_renderer();
    EXPECT_EQ(link.renderer, nullptr);
    EXPECT_EQ(link.target, nullptr);
    engine->select_renderer(engine->renderer_defs[0], 2);
    ASSERT_NE(link.target, nullptr);
    // Painting keeps the render ports' rectangles.
    PexaRenderPort* port = link.target->new_port();
    // The order is left, top, right, bottom, so the rectangle kept from painting below has its
    // right edge at 50.
    port->bounds = {10, 10, 50, 40};
    window->process_update_region();
    EXPECT_EQ(fake.port.windows[0]->kept.size(), 1u);
    EXPECT_EQ(fake.port.windows[0]->kept[0].right, 50);
    // Unlinking deletes the target.
    window->unlink_video_engine(engine);
    EXPECT_TRUE(window->links.empty());
    window->link_video_engine(engine);
    // A second engine without a renderer: no painting at all while its link has no target.
    auto* bare = new ScriptedVideoEngine(window, two_displays());
    window->link_video_engine(bare);
    // The count is taken just before the update, so an equal count afterwards shows that painting
    // was skipped entirely, not merely cut down.
    int const paints = fake.port.windows[0]->paints;
    window->process_update_region();
    EXPECT_EQ(fake.port.windows[0]->paints, paints);
    // An engine deleted by other hands leaves its link.
    delete bare;
    EXPECT_EQ(window->links.size(), 1u);
    // The window deletes the engines made for it.
    delete window;
    EXPECT_TRUE(PexaWindow::window_list.empty());
    EXPECT_EQ(log.received.back().first, kPexaMsgWindowDeleted);
}

TEST(Windows, AFullScreenWindowSleepsWhileItsOneEngineIsUnlinked)
{
    InstalledFakePort fake;
    auto* window = new PexaFullscreenWindow(nullptr, true);
    auto& record = *fake.port.windows[0];
    EXPECT_TRUE(record.full_screen);
    // Three states are kept apart: visible is what the owner asked for, sleeping means no engine
    // is driving a display, and the record's shown is what the port really has on the screen.
    EXPECT_TRUE(window->sleeping);
    EXPECT_TRUE(window->visible) << "shown while asleep: visible, not on the screen";
    EXPECT_FALSE(record.shown);
    auto* engine = new ScriptedVideoEngine(window, two_displays());
    auto* second = new ScriptedVideoEngine(window, two_displays());
    window->link_video_engine(engine);
    // The second link is refused without disturbing the first, so the window goes on following
    // only the first engine.
    window->link_video_engine(second);
    EXPECT_EQ(window->links.size(), 1u) << "one engine per full-screen window";
    EXPECT_TRUE(window->sleeping);
    // The last card starts at (1024, 0) and its first mode is 1280 by 1024. The window wakes and
    // takes exactly that rectangle.
    engine->link(engine->video_cards.back());
    EXPECT_FALSE(window->sleeping);
    EXPECT_TRUE(record.shown);
    EXPECT_EQ((std::vector<int>{window->x, window->y, window->width, window->height}),
              (std::vector<int>{1024, 0, 1280, 1024}));
    EXPECT_EQ(record.calls.back(), "select");
    // A mode switch places the window again.
    engine->set_mode(&engine->linked->modes[1]);
    EXPECT_EQ(window->width, 640);
    EXPECT_EQ(record.content.right - record.content.left, 640);
    window->hide();
    EXPECT_FALSE(record.shown);
    window->show();
    // Giving up the display puts the window to sleep and takes it off the screen. The show() that
    // follows cannot bring it back, because sleep outranks visibility.
    engine->unlink();
    EXPECT_TRUE(window->sleeping);
    EXPECT_FALSE(record.shown) << "asleep even though visible";
    window->show();
    EXPECT_FALSE(record.shown);
    delete window;
    EXPECT_TRUE(PexaWindow::window_list.empty());
}

TEST(Windows, AFullScreenWindowWhoseEngineHasNoCurrentModeStaysAsleep)
{
    InstalledFakePort fake;
    auto* window = new PexaFullscreenWindow(nullptr, true);
    auto* engine = new ScriptedVideoEngine(window, two_displays());
    // Has to be set before link, which is when the window looks for a mode to take its size from.
    // Finding none, it has no rectangle to cover and stays asleep.
    engine->no_current_mode = true;
    window->link_video_engine(engine);
    engine->link(engine->video_cards.front());
    EXPECT_TRUE(window->sleeping);
    EXPECT_FALSE(fake.port.windows[0]->shown);
    delete window;
}

TEST(Windows, TheEasyDisplayLinksEveryDisplayOrTheMainOneInTheWantedMode)
{
    InstalledFakePort fake;
    ScriptedFactory factory;
    {
        PexaEasyDisplay easy(nullptr, false, nullptr, 0xFFFF);
        auto* window = dynamic_cast<PexaSingleWindow*>(easy.window);
        ASSERT_NE(window, nullptr);
        EXPECT_FALSE(fake.port.windows.back()->shown) << "hidden until its owner shows it";
        EXPECT_EQ((std::vector<int>{window->x, window->y, window->width, window->height}),
                  (std::vector<int>{40, 80, 600, 400}));
        EXPECT_EQ(window->platform->menus.size(), 3u);
        ASSERT_EQ(easy.monitor_map->engines.size(), 2u);
        EXPECT_EQ(factory.made.size(), 3u) << "one engine counts the displays";
        for (std::size_t i = 0; i < 2; ++i)
        {
            auto* engine = static_cast<ScriptedVideoEngine*>(easy.monitor_map->engines[i]);
            // Every engine has its own card list, so engine i is compared with entry i of its own:
            // the first drives Monitor 1 and the second Monitor 2.
            EXPECT_EQ(engine->linked, *std::next(engine->video_cards.begin(), long(i)));
            ASSERT_NE(engine->selected, nullptr);
            EXPECT_EQ(engine->selected->name, "OpenGL Accelerated Renderer");
            EXPECT_EQ(engine->selected_zbuffer, 6) << "the definition's own depths";
        }
        EXPECT_EQ(window->links.size(), 2u);
        EXPECT_NE(window->links.front().target, nullptr);
    }
    EXPECT_EQ(PexaWindow::window_list.size(), 1u) << "the window stays until it is closed";
    // Destroying the easy display leaves its window behind, so the test deletes it here and the
    // cases below start from an empty list.
    delete PexaWindow::window_list.front();

    struct Case
    {
        char const* name;
        std::vector<PexaEasyDisplayVideoMode> wanted;
        bool no_current_mode;
        int width, refresh;
    };
    // The main display starts at 1280 by 1024 with 75 Hz. A wish for 640 by 480 matches its modes
    // at 60 and 75, and the one with the current rate wins. With no current mode there is no rate
    // to match, so the first listed, 60, is taken. A wish the card lacks leaves the mode as it
    // was.
    Case const cases[] = {
        {"same refresh first", {{640, 480, 32}}, false, 640, 75},
        {"any refresh next", {{640, 480, 32}}, true, 640, 60},
        {"card order before wish order", {{1280, 1024, 32}, {640, 480, 32}}, false, 1280, 75},
        {"no such mode", {{320, 200, 8}}, false, 1280, 75},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set before the easy display is made, because its constructor makes the engine and the
        // engine copies the flag at that moment.
        factory.no_current_mode = c.no_current_mode;
        factory.made.clear();
        // The last argument asks for a depth of 4, which must reach select_renderer instead of the
        // 6 in the accelerated definition.
        auto* easy = new PexaEasyDisplay(nullptr, true, &c.wanted, 4);
        ASSERT_EQ(factory.made.size(), 1u);
        ScriptedVideoEngine* engine = factory.made[0];
        EXPECT_EQ(engine->linked, engine->video_cards.back()) << "the main display";
        if (!c.no_current_mode || c.width != 1280)
        {
            ASSERT_NE(engine->current, nullptr);
            EXPECT_EQ(engine->current->width, c.width);
            EXPECT_EQ(engine->current->refresh, uint32_t(c.refresh));
        }
        EXPECT_EQ(engine->selected_zbuffer, 4);
        // The pointer is saved first because easy cannot be read after its deletion, and the
        // window outlives it and has to be deleted separately.
        PexaWindow* window = easy->window;
        delete easy;
        delete window;
    }
    EXPECT_TRUE(PexaWindow::window_list.empty());
}
