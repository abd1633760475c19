// The platform video engine on the scripted port: cards and modes, finding the present mode,
// linking, mode switches with their messages, renderer definitions and their cache, renderer
// selection, full screen and offscreen buffers.
#include <gtest/gtest.h>

#include "FakePlatformPort.h"
#include "PexaEngineFactory.h"
#include "PexaGLRenderer.h"
#include "PexaMacVideoEngine.h"
#include "PexaMouseCursor.h"
#include "PexaWindows.h"
#include "WidgetTestSupport.h"

namespace
{

// The argument order here is the field order of the braces in the return, so the id that the port
// reports on a switch comes last, after the refresh rate.
PexaPlatformDisplayMode mode(int w, int h, int depth, uint32_t refresh, uint32_t id)
{
    return {w, h, depth, refresh, id};
}

// Two displays: the first with one unaccelerated renderer, the second (the main one) with one
// accelerated and two unaccelerated renderers.
struct Machine
{
    // The fake has to be declared before the reference below it, because members are initialised
    // in declaration order and port binds to a member of fake.
    InstalledFakePort fake;
    FakePlatformPort& port = fake.port;
    Machine()
    {
        // Both caches are static and outlive an engine, so whatever an earlier test left in them
        // would let the engine skip the renderer queries that these tests count.
        PexaMacVideoEngine::accel_cache.clear();
        PexaMacVideoEngine::renderer_map.clear();
        // Each screen gives its id, whether it is the main display, its left and top, and its
        // modes. Mode ids run from 1 to 6 without repeating across the two displays, so a recorded
        // switch identifies one mode of one display.
        port.screens = {
            {11, false, 0, 0, {mode(1024, 768, 32, 60, 1), mode(800, 600, 32, 60, 2), mode(800, 600, 16, 75, 3)}},
            {22, true, 1024, 0, {mode(1280, 1024, 32, 75, 4), mode(640, 480, 32, 60, 5), mode(640, 480, 32, 75, 6)}},
        };
        // The present mode has to equal a listed mode in size, depth and refresh rate, or linking
        // finds no current mode for the display.
        port.current_modes[11] = mode(1024, 768, 32, 60, 1);
        port.current_modes[22] = mode(1280, 1024, 32, 75, 4);
        // The four values are renderer id, accelerated or not, depth buffer bits and pixel format
        // bits. The last two reappear unchanged in the definitions, for example 0x6 and 0x18 for
        // renderer 0x20402.
        port.renderers[11] = {{0x20400, false, 0x6, 0x18}};
        port.renderers[22] = {{0x20401, false, 0x2, 0x18}, {0x22000, true, 0xE, 0x1A}, {0x20402, false, 0x6, 0x18}};
    }
};

// Only the message numbers are kept, in the order received; the pointer sent along with each is
// dropped, so a whole broadcast can be compared with one list.
std::vector<long> ids(MessageLog const& log)
{
    std::vector<long> out;
    for (auto const& m : log.received)
        out.push_back(m.first);
    return out;
}

std::vector<std::string> names(PexaVideoEngine const& engine)
{
    std::vector<std::string> out;
    for (PexaRendererDef const* def : engine.renderer_defs)
        out.push_back(def->name);
    return out;
}

} // namespace

TEST(MacVideoEngine, DisplaysBecomeCardsWithFlagsModesAndMasks)
{
    // The machine comes before the engines in each test, because locals are destroyed in reverse
    // order and the engines then go while the port is still installed.
    Machine m;
    PexaMacVideoEngine engine(nullptr, 1);
    ASSERT_EQ(engine.video_cards.size(), 2u);
    PexaVideoCard& first = *engine.video_cards.front();
    PexaVideoCard& second = *engine.video_cards.back();
    EXPECT_EQ(first.name, "Monitor 1");
    EXPECT_EQ(second.name, "Monitor 2");
    EXPECT_EQ(first.flags, 0u);
    EXPECT_EQ(second.flags, pxcard_Accelerated | pxcard_MainDevice);
    EXPECT_EQ(second.left, 1024);
    struct Case
    {
        PexaVideoCard* card;
        std::size_t index;
        int w, h, depth;
        uint32_t refresh, red, green, blue, id;
    };
    // The 16-bit row shows five bits for each colour: 0x7C00, 0x3E0 and 0x1F cover fifteen bits
    // and leave the top one unused. The 32-bit rows have eight bits for each colour.
    Case const cases[] = {
        {&first, 0, 1024, 768, 32, 60, 0xFF0000, 0xFF00, 0xFF, 1},
        {&first, 2, 800, 600, 16, 75, 0x7C00, 0x3E0, 0x1F, 3},
        {&second, 1, 640, 480, 32, 60, 0xFF0000, 0xFF00, 0xFF, 5},
    };
    for (Case const& c : cases)
    {
        PexaVideoMode const& vm = c.card->modes[c.index];
        // Comparing whole vectors makes a failure print every field of the mode at once. The casts
        // are there because a braced list refuses a narrowing conversion from signed values.
        EXPECT_EQ((std::vector<uint32_t>{uint32_t(vm.width), uint32_t(vm.height), uint32_t(vm.pixel_depth), vm.refresh,
                                         vm.red_mask, vm.green_mask, vm.blue_mask, vm.display_mode_id}),
                  (std::vector<uint32_t>{uint32_t(c.w), uint32_t(c.h), uint32_t(c.depth), c.refresh, c.red, c.green, c.blue,
                                         c.id}));
        EXPECT_EQ(vm.card, c.card);
        EXPECT_EQ(vm.flags, 0);
    }
    // A second engine with as many displays takes the accelerated flags from the cache.
    int const queries = m.port.renderer_queries;
    PexaMacVideoEngine again(nullptr, 1);
    // The first engine is still alive, and the static cache alone answers here: it covers two
    // displays and the port again has two screens.
    EXPECT_EQ(m.port.renderer_queries, queries);
    EXPECT_EQ(again.video_cards.back()->flags, pxcard_Accelerated | pxcard_MainDevice);
    // One display more: the search runs again.
    m.port.screens.push_back({33, false, 0, 1024, {mode(640, 480, 32, 0, 7)}});
    PexaMacVideoEngine third(nullptr, 1);
    EXPECT_GT(m.port.renderer_queries, queries);
    EXPECT_EQ(PexaMacVideoEngine::accel_cache.size(), 2u) << "a display without renderer information adds no bit";
}

TEST(MacVideoEngine, RendererDefinitionsAreNamedAndCountedPerKindAndCachedPerDisplay)
{
    Machine m;
    PexaMacVideoEngine engine(nullptr, 1);
    EXPECT_TRUE(engine.renderer_defs.empty()) << "unlinked";
    engine.link(engine.video_cards.back());
    // The software definition comes first, then the port's renderers in their order. Accelerated
    // and unaccelerated ones are counted apart, and only the second of a kind gets a number:
    // 0x20402 becomes "2" although an accelerated renderer stands between it and 0x20401.
    EXPECT_EQ(names(engine), (std::vector<std::string>{"Pexa Toolkit", "OpenGL Software Renderer",
                                                       "OpenGL Accelerated Renderer", "OpenGL Software Renderer 2"}));
    struct Case
    {
        std::size_t index;
        uint32_t kind, attributes, pixel_formats;
        uint16_t zbuffer;
        int32_t id;
    };
    // The attributes of the accelerated renderer differ from those of the other two OpenGL rows in
    // the lowest bit alone, 0x3FD against 0x3FC.
    Case const cases[] = {
        {0, pxrdef_Software, 0x1CC, 0x1D, 2, 0},
        {1, pxrdef_OpenGL, 0x3FC, 0x18, 2, 0x20401},
        {2, pxrdef_OpenGL, 0x3FD, 0x1A, 0xE, 0x22000},
        {3, pxrdef_OpenGL, 0x3FC, 0x18, 6, 0x20402},
    };
    for (Case const& c : cases)
    {
        PexaRendererDef const& d = *engine.renderer_defs[c.index];
        EXPECT_EQ(d.kind, c.kind) << c.index;
        EXPECT_EQ(d.attributes, c.attributes) << c.index;
        EXPECT_EQ(d.pixel_formats, c.pixel_formats) << c.index;
        EXPECT_EQ(d.zbuffer_depths, c.zbuffer) << c.index;
        // The software row has no renderer id to check; its 0 in the table only fills the column.
        if (c.kind == pxrdef_OpenGL) {
            EXPECT_EQ(d.renderer_id, c.id) << c.index;
        }
    }
    // Linking another card replaces the definition list. The name carries no number here although
    // display 22 used it already, so the count starts afresh.
    engine.link(engine.video_cards.front());
    EXPECT_EQ(names(engine), (std::vector<std::string>{"Pexa Toolkit", "OpenGL Software Renderer"}))
        << "counted per display";
    // Cached per display: linking again asks nothing.
    int const queries = m.port.renderer_queries;
    // Both displays have been linked once by now, so the stored definitions of display 22 must
    // serve this link without a single new query.
    engine.link(engine.video_cards.back());
    EXPECT_EQ(m.port.renderer_queries, queries);
    EXPECT_EQ(engine.renderer_defs.size(), 4u);
    // A display without renderer information offers the software definition alone.
    m.port.renderers.erase(11);
    // Display 11 was linked above and its definitions are stored. Without emptying the map, the
    // link below would return the old list and never notice that the renderer is gone.
    PexaMacVideoEngine::renderer_map.clear();
    engine.link(engine.video_cards.front());
    EXPECT_EQ(names(engine), (std::vector<std::string>{"Pexa Toolkit"}));
}

TEST(MacVideoEngine, LinkingFindsThePresentModeAndAnUnknownOneGivesNoModeAndNoBounds)
{
    Machine m;
    PexaMacVideoEngine engine(nullptr, 1);
    MessageLog log;
    engine.addlistener(&log);
    engine.link(engine.video_cards.back());
    PexaVideoCard& main = *engine.video_cards.back();
    EXPECT_EQ(engine.get_current_video_mode(), &main.modes[0]);
    EXPECT_EQ(engine.initial_mode, &main.modes[0]);
    PexaRect bounds;
    engine.get_bounds(bounds);
    // The bounds join the card's position with the size of the present mode: 1024 + 1280 = 2304 on
    // the right and 0 + 1024 = 1024 at the bottom.
    EXPECT_EQ((std::vector<int32_t>{bounds.left, bounds.top, bounds.right, bounds.bottom}),
              (std::vector<int32_t>{1024, 0, 2304, 1024}));
    EXPECT_EQ(ids(log), (std::vector<long>{-504}));
    engine.link(&main);
    EXPECT_EQ(ids(log), (std::vector<long>{-504})) << "the same card again broadcasts nothing";
    engine.link(engine.video_cards.front());
    // The unlink of the old card accounts for -505 and -703, the new link for the last -504. No
    // -501 or -500 appears, since no mode was switched that would have to be restored.
    EXPECT_EQ(ids(log), (std::vector<long>{-504, -505, -703, -504})) << "another card unlinks first";
    // The present refresh rate matters: 800 x 600 x 32 at 75 Hz is not a listed mode.
    m.port.current_modes[11] = mode(800, 600, 32, 75, 0);
    // The engine is already linked to this card, and linking the same card again does nothing.
    // Only after an unlink does the next link look up the present mode anew.
    engine.unlink();
    engine.link(engine.video_cards.front());
    EXPECT_EQ(engine.get_current_video_mode(), nullptr);
    engine.get_bounds(bounds);
    EXPECT_TRUE(bounds.left == 0 && bounds.top == 0 && bounds.right == 0 && bounds.bottom == 0);
    // A null mode asks for the initial one. That is null as well here, because the present mode
    // was not found at link time, so the port must not be asked to switch.
    engine.set_mode(nullptr);
    EXPECT_TRUE(m.port.switches.empty()) << "nothing to restore";
    engine.unlink();
    engine.get_bounds(bounds);
    EXPECT_EQ(bounds.right, 0);
}

TEST(MacVideoEngine, ModeSwitchesAndTheRestoreOnUnlinkBroadcastInOrder)
{
    Machine m;
    PexaMacVideoEngine engine(nullptr, 1);
    MessageLog log;
    engine.addlistener(&log);
    PexaVideoCard& main = *engine.video_cards.back();
    engine.link(&main);
    // A renderer is selected first so that there is a selection to lose: setting the present mode
    // must leave it alone, while a real switch below drops it and sends -703.
    engine.select_renderer(engine.renderer_defs[0], 2);
    log.received.clear();
    engine.set_mode(&main.modes[0]);
    EXPECT_TRUE(log.received.empty()) << "the present mode: no deselection, nothing sent";
    int const queries = m.port.renderer_queries;
    engine.set_mode(&main.modes[2]);
    // The deselection is announced before the two messages of the mode switch, so listeners let go
    // of the renderer first.
    EXPECT_EQ(ids(log), (std::vector<long>{-703, -501, -500}));
    EXPECT_EQ(engine.get_current_video_mode(), &main.modes[2]);
    EXPECT_TRUE(engine.link_flags & PexaMacVideoEngine::mode_changed);
    ASSERT_EQ(m.port.switches.size(), 1u);
    // The port receives the display id and the mode's own id, not its index: modes[2] of display
    // 22 carries id 6.
    EXPECT_EQ(m.port.switches[0], (std::pair<uintptr_t, uint32_t>{22, 6}));
    EXPECT_GT(m.port.renderer_queries, queries) << "the definition cache was emptied";
    // The list is rebuilt as part of the switch and holds the software definition and three
    // renderers again, but pointers taken from it before the switch should not be kept.
    EXPECT_EQ(engine.renderer_defs.size(), 4u);
    log.received.clear();
    engine.unlink();
    // After -505, the restore of the initial mode sends its full -703, -501, -500, and the unlink
    // then sends the -703 that it also sends when no mode has to be restored.
    EXPECT_EQ(ids(log), (std::vector<long>{-505, -703, -501, -500, -703}));
    ASSERT_EQ(m.port.switches.size(), 2u);
    EXPECT_EQ(m.port.switches[1], (std::pair<uintptr_t, uint32_t>{22, 4})) << "the initial mode is back";
    EXPECT_EQ(engine.link_flags, 0);
    EXPECT_EQ(engine.get_current_video_mode(), nullptr);
    EXPECT_TRUE(engine.renderer_defs.empty());
    // Switching back by hand clears the changed flag; unlink then restores nothing.
    engine.link(&main);
    engine.set_mode(&main.modes[1]);
    // Null returns to the initial mode, which is modes[0] here, and so leaves the display as the
    // link found it.
    engine.set_mode(nullptr);
    EXPECT_FALSE(engine.link_flags & PexaMacVideoEngine::mode_changed);
    std::size_t const switches = m.port.switches.size();
    engine.unlink();
    EXPECT_EQ(m.port.switches.size(), switches);
}

TEST(MacVideoEngine, RenderersAreSelectedByKindAndForgottenWhenDeletedElsewhere)
{
    Machine m;
    PexaMacVideoEngine engine(nullptr, 1);
    MessageLog log;
    engine.addlistener(&log);
    engine.link(engine.video_cards.back());
    log.received.clear();
    // The software definition is selected first so that the OpenGL selection below also has to
    // replace an existing one.
    engine.select_renderer(engine.renderer_defs[0], 2);
    EXPECT_EQ(engine.renderer, nullptr) << "the software definition makes no renderer object";
    engine.select_renderer(engine.renderer_defs[2], 2);
    ASSERT_NE(dynamic_cast<PexaGLRenderer*>(engine.renderer), nullptr);
    // The static cast is allowed because the assertion above has already proved the type. The
    // flags are the second argument of select_renderer, handed on to the renderer.
    EXPECT_EQ(static_cast<PexaGLRenderer*>(engine.renderer)->renderer_flags, 2);
    // Two selections send four messages, so -703 is not a sign of deselection alone, and a
    // listener must expect it more than once for each selection.
    EXPECT_EQ(ids(log), (std::vector<long>{-703, -703, -703, -703}));
    // The renderer is deleted behind the engine's back. The engine's pointer must become null
    // through that deletion, or the deselect below would work on freed memory.
    delete engine.renderer;
    EXPECT_EQ(engine.renderer, nullptr);
    engine.deselect_renderer();
}

TEST(MacVideoEngine, AFullScreenWindowOnTheMainDisplayHidesTheMenuBarWhileLinked)
{
    Machine m;
    // The count is static and shared by the whole process, so the checks compare with its value at
    // the start and not with zero.
    int32_t const hides = PexaMacHideMBar::hide_count;
    auto* window = new PexaFullscreenWindow(nullptr, true);
    auto* engine = new PexaMacVideoEngine(window, 1);
    window->link_video_engine(engine);
    // A quiet link wakes the window but does not enter full screen, even on the main display; the
    // unlink puts the window to sleep again.
    engine->link_quiet(engine->video_cards.back());
    EXPECT_FALSE(engine->full_screen) << "a quiet link";
    EXPECT_FALSE(window->sleeping);
    engine->unlink();
    EXPECT_TRUE(window->sleeping);
    engine->link(engine->video_cards.front());
    EXPECT_FALSE(engine->full_screen) << "not the main display";
    // This goes straight from one card to the other. Full screen needs both a normal link and the
    // main display, and the menu bar is hidden exactly once for it.
    engine->link(engine->video_cards.back());
    EXPECT_TRUE(engine->full_screen);
    EXPECT_EQ(PexaMacHideMBar::hide_count, hides + 1);
    // The window takes over the display's bounds: the card's position 1024, 0 and the size of its
    // present mode, 1280 x 1024.
    EXPECT_EQ((std::vector<int>{window->x, window->y, window->width, window->height}),
              (std::vector<int>{1024, 0, 1280, 1024}));
    engine->unlink();
    EXPECT_FALSE(engine->full_screen);
    // Each hide has to be matched by one release; a count left above the start would keep the bar
    // hidden after the engine is unlinked.
    EXPECT_EQ(PexaMacHideMBar::hide_count, hides);
    delete window;
}

TEST(MacVideoEngine, OffscreenBuffersCountLocksAndDrawIntoWindows)
{
    Machine m;
    PexaSingleWindow window(nullptr, true, false);
    auto* engine = new PexaMacVideoEngine(&window, 1);
    engine->link(engine->video_cards.front());
    struct Case
    {
        pxt_OffscreenBufferPixelFormat format;
        long row_bytes;
    };
    // Rows carry no padding: ten pixels take 20 bytes at 16 bits and 40 bytes at 32 bits.
    for (Case c : {Case{pxob_16Bits, 20}, Case{pxob_32Bits, 40}})
    {
        PexaOffscreenBuffer* buffer = engine->create_offscreen_buffer(10, 4, c.format);
        // Both outputs start with values that are neither null nor zero, so the checks fail if
        // get_pixmap leaves them untouched on an unlocked buffer.
        void* pixels = reinterpret_cast<void*>(1);
        long row = 5;
        buffer->get_pixmap(pixels, row);
        EXPECT_EQ(pixels, nullptr);
        EXPECT_EQ(row, 0);
        buffer->lock();
        buffer->lock();
        buffer->get_pixmap(pixels, row);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(row, c.row_bytes);
        // The mark is written while the buffer is locked and looked for after drawing, which shows
        // that the pixels survive the last unlock.
        static_cast<uint8_t*>(pixels)[0] = 0x5A;
        buffer->unlock();
        buffer->get_pixmap(pixels, row);
        EXPECT_NE(pixels, nullptr) << "still locked once";
        buffer->unlock();
        buffer->get_pixmap(pixels, row);
        EXPECT_EQ(pixels, nullptr);
        buffer->draw(&window, 3, 7);
        // The port logs position, size, row bytes and depth. The buffer is unlocked at this point,
        // so a caller need not hold a lock to draw.
        EXPECT_EQ(m.port.windows[0]->calls.back(),
                  "draw 3 7 10x4 " + std::to_string(c.row_bytes) + " " + (c.format == pxob_16Bits ? "16" : "32"));
        EXPECT_EQ(m.port.windows[0]->first_pixel, 0x5A);
    }
    // The engine keeps both buffers in its own list and the test never deletes them; after the
    // unlink below, pointers to them must not be used.
    EXPECT_EQ(engine->offscreen_buffers.size(), 2u);
    engine->unlink();
    EXPECT_TRUE(engine->offscreen_buffers.empty()) << "unlinking deletes the buffers";
}

TEST(MacVideoEngine, TheInstalledPlatformMakesTheFactorysVideoEngines)
{
    Machine m;
    PexaEngine* made = PexaEngineFactory::get_factory()->create_video_engine(1, nullptr);
    auto* engine = dynamic_cast<PexaMacVideoEngine*>(made);
    // The factory returns the base type, and the cast gives null for any other engine, which stops
    // the test before the pointer is used.
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->engine_id, 1);
    EXPECT_EQ(engine->video_cards.size(), 2u);
    delete made;
    // The factory knows the platform's video engine by the id 1; asking for 2 gives null and not a
    // default engine.
    EXPECT_EQ(PexaEngineFactory::get_factory()->create_video_engine(2, nullptr), nullptr);
}
