// Viewports on the platform layer's event loop over the scripted port: a viewport made while the
// event manager exists hears its clicks, becomes the main supervisor on a press in its bounds,
// picks what lies under a click, hands every message to the holder of the keyboard focus (a
// string field types the keys the loop reads) and takes the focus back on a click that lands on
// nothing that keeps it.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "FakePlatformPort.h"
#include "PexaAnimPeriodical.h"
#include "PexaApplication.h"
#include "PexaPlatformEventManager.h"
#include "PexaStringField.h"
#include "PexaViewPort.h"
#include "PexaWindows.h"
#include "WidgetTestSupport.h"

namespace
{

// The engine's renderer as far as a pick needs it: on the render clock's -605 with a request,
// every placed element under the pick point is hit at its depth, on its surface.
class PickingRenderer : public PexaListener
{
public:
    PickingRenderer() { PexaAnimPeriodical::get_anim_periocial()->render_broadcaster.addlistener(this); }
    void place(PexaElement* element, PexaRect where, float depth) { placed.emplace_back(element, where, depth); }
    void listen_to_message(long message, void* param) override
    {
        if (message != pxc_MsgAnimRender || !param)
            return;
        auto* request = static_cast<PexaPickRequest*>(param);
        for (auto const& [element, where, depth] : placed)
        {
            int const x = int(request->x), y = int(request->y);
            if (x < where.left || x >= where.right || y < where.top || y >= where.bottom)
                continue;
            PexaPickResult hit = pick_at(x - where.left, y - where.top, where.right - where.left,
                                         where.bottom - where.top);
            hit.type = 1;
            hit.element = element;
            hit.sub_info.front().z_min = hit.sub_info.front().z_max = depth;
            request->results.push_back(hit);
        }
    }
    std::vector<std::tuple<PexaElement*, PexaRect, float>> placed;
};

// An element that is clicked but never keeps the focus.
class Plain : public PexaElement
{
public:
    void clicked(PexaPickResult*, bool mouse_down) override { clicks.push_back(mouse_down); }
    std::vector<bool> clicks;
};

// What reaches the top of the supervisor chain.
class Root : public PexaApplication
{
public:
    Root() : PexaApplication(0, false) {}
    void listen_to_message(long message, void* param) override
    {
        received.push_back(message);
        PexaApplication::listen_to_message(message, param);
    }
    std::vector<long> received;
};

// The loop with an active window at (100, 200) and, over it, a viewport made after the event
// manager that shows a string field at (10, 10)-(110, 26) and a plain element at (10, 40)-(60, 60).
struct Stage
{
    InstalledFakePort fake;
    Root root;
    PexaPlatformEventManager manager;
    PexaSingleWindow* window = nullptr;
    PickingRenderer renderer;
    CellFont font{10};
    WidgetWorld w;
    PexaStringField* field = nullptr;
    Plain* plain = nullptr;
    PexaViewPort viewport{&root};
    Stage()
    {
        PexaPlatformEventManager::held_keys.clear();
        window = new PexaSingleWindow(&root, true, false);
        window->place(100, 200);
        window->activate();
        field = w.add(new PexaStringField());
        field->font = &font;
        field->auto_size = false;
        field->width = 100;
        field->height = 16;
        plain = w.add(new Plain());
        renderer.place(field, PexaRect{10, 10, 110, 26}, 0.5f);
        renderer.place(plain, PexaRect{10, 40, 60, 60}, 0.5f);
        PexaRect bounds{0, 0, 200, 100};
        viewport.setbounds(&bounds);
        viewport.mouse_flags = pxvpmouse_PickOnDown | pxvpmouse_Activate;
    }
    ~Stage()
    {
        PexaFocus::focus = nullptr;
        delete window;
        if (PexaSupervisor::main_supervisor == &viewport)
            PexaSupervisor::main_supervisor = &root;
    }
    // One pass of the loop with the event; window points are the screen's minus (100, 200).
    void pass(PexaPlatformEvent const& e)
    {
        fake.port.events.push_back(e);
        manager.spend_time();
    }
    void press(int32_t x, int32_t y) { pass(port_event(pxpe_MouseDown, window, 100 + x, 200 + y)); }
    void release(int32_t x, int32_t y) { pass(port_event(pxpe_MouseUp, window, 100 + x, 200 + y)); }
};

} // namespace

// Only a viewport made while the event manager exists listens to its mouse broadcaster.
TEST(ViewPortFocus, AViewportMadeWithAnEventManagerListensToItsClicks)
{
    PexaViewPort before;
    {
        InstalledFakePort fake;
        Root root;
        PexaPlatformEventManager manager;
        PexaViewPort after;
        auto const& listeners = manager.mouse_broadcaster.listeners;
        EXPECT_NE(std::find(listeners.begin(), listeners.end(), &after), listeners.end());
        EXPECT_EQ(std::find(listeners.begin(), listeners.end(), &before), listeners.end());
        EXPECT_EQ(manager.mouse_broadcaster.listener_count(), 1u);
    }
    EXPECT_EQ(PexaEventManager::event_manager, nullptr);
    EXPECT_TRUE(before.broadcasters.empty());
}

// A press on the field activates the viewport and gives the field the focus; the keys the loop
// reads then reach the field through the viewport, and the viewport hands on every other
// message too.
TEST(ViewPortFocus, TheFocusedFieldTypesWhatTheLoopReadsThroughTheViewport)
{
    Stage s;
    ASSERT_NE(PexaSupervisor::main_supervisor, &s.viewport);
    s.press(30, 15);
    EXPECT_EQ(PexaSupervisor::main_supervisor, &s.viewport) << "a press in its bounds activates it";
    ASSERT_EQ(PexaFocus::focus, s.field);
    s.fake.port.hold_key(0x00, true);
    s.pass(port_key(pxpe_KeyDown, 'a', 0x00));
    s.fake.port.hold_key(0x0B, true);
    s.pass(port_key(pxpe_KeyDown, 'b', 0x0B));
    EXPECT_EQ(s.field->text, "ab");
    // A command of the edit menu reaches the field as well: select all, then clear.
    s.viewport.listen_to_message(-125, nullptr);
    s.viewport.listen_to_message(-124, nullptr);
    EXPECT_EQ(s.field->text, "");
    // Messages the viewport does not handle still climb to the root.
    EXPECT_NE(std::count(s.root.received.begin(), s.root.received.end(), -101), 0);
}

// Where a click lands decides who holds the focus afterwards: a press or release on nothing,
// or a press on an element that does not keep it, takes the focus from the field; a press on
// the field, a release on a plain element and a click outside the viewport leave it.
TEST(ViewPortFocus, AClickOnNothingThatKeepsTheFocusTakesItFromItsHolder)
{
    struct Case
    {
        char const* what;
        bool press;
        int32_t x, y;
        bool focused_after;
        int plain_clicks;
    };
    Case const cases[] = {
        {"press on nothing", true, 150, 80, false, 0},
        {"press on the plain element", true, 20, 50, false, 1},
        {"press on the field", true, 60, 15, true, 0},
        {"release on nothing", false, 150, 80, false, 0},
        {"release on the plain element", false, 20, 50, true, 1},
        {"press outside the viewport", true, 250, 80, true, 0},
    };
    for (Case const& c : cases)
    {
        SCOPED_TRACE(c.what);
        Stage s;
        s.viewport.mouse_flags |= pxvpmouse_PickOnUp;
        s.press(30, 15);
        ASSERT_EQ(PexaFocus::focus, s.field);
        if (c.press)
            s.press(c.x, c.y);
        else
            s.release(c.x, c.y);
        EXPECT_EQ(PexaFocus::focus == s.field, c.focused_after);
        EXPECT_EQ(int(s.plain->clicks.size()), c.plain_clicks);
        if (!s.plain->clicks.empty())
        {
            EXPECT_EQ(s.plain->clicks.front(), c.press);
        }
    }
}

// Without the pick flags a click picks nothing and leaves the focus; the main supervisor hears
// each pick with its request.
TEST(ViewPortFocus, ThePickFlagsChooseTheClicksThatPick)
{
    Stage s;
    s.press(30, 15);
    ASSERT_EQ(PexaFocus::focus, s.field);
    s.root.received.clear();
    s.release(150, 80);
    EXPECT_EQ(PexaFocus::focus, s.field) << "releases do not pick without their flag";
    EXPECT_EQ(std::count(s.root.received.begin(), s.root.received.end(), pxmsg_PickMouseUp), 0);
    s.press(150, 80);
    EXPECT_EQ(PexaFocus::focus, nullptr);
    EXPECT_EQ(std::count(s.root.received.begin(), s.root.received.end(), pxmsg_PickMouseDown), 1)
        << "the pick climbs from the main supervisor";
    s.viewport.mouse_flags = 0;
    s.press(30, 15);
    EXPECT_EQ(PexaFocus::focus, nullptr) << "no pick, no focus";
}
