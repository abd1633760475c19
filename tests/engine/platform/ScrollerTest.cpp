// Scrollers and sliders: knob maths, page and tenth steps, drags followed through the world's
// input engine, and the pixels they paint.
#include <gtest/gtest.h>

#include "PexaScroller.h"
#include "WidgetTestSupport.h"

// Rectangles compared and printed by the checks (found through their global namespace).
bool operator==(PexaRect const& a, PexaRect const& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::ostream& operator<<(std::ostream& out, PexaRect const& r)
{
    return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace
{

Pixel grey(int n, int a = 255) { return {n, n, n, a}; }

} // namespace

TEST(Scroller, TheKnobShowsTheVisiblePartOfBothRanges)
{
    struct Case
    {
        float htotal, hpos, hvisible, vtotal, vpos, vvisible;
        PexaRect knob; // in the area {1, 1, 101, 51}
    };
    Case const cases[] = {
        {100, 0, 100, 100, 0, 100, {1, 1, 101, 51}},      // all visible: the whole area
        {100, 0, 50, 100, 0, 50, {1, 1, 51, 26}},         // the first half
        {100, 50, 50, 100, 50, 50, {51, 26, 101, 51}},    // the second half reaches the end
        {1000, 0, 10, 1000, 990, 10, {1, 41, 11, 51}},    // a tiny knob grows to the minimum, kept inside
        {1000, 995, 10, 100, 0, 100, {91, 1, 101, 51}},   // past the end: shifted back
        {0, 0, 10, 100, 0, 10, {1, 1, 101, 51}},          // no total: the whole area
    };
    for (Case const& c : cases)
    {
        PexaScroller s;
        s.htotal = c.htotal;
        s.hpos = c.hpos;
        s.hvisible = c.hvisible;
        s.vtotal = c.vtotal;
        s.vpos = c.vpos;
        s.vvisible = c.vvisible;
        PexaRect knob;
        s.compute_knob_rect({1, 1, 101, 51}, knob);
        EXPECT_EQ(knob, c.knob) << c.htotal << " " << c.hpos << " " << c.vpos;
    }
}

TEST(Scroller, PageClicksStepByTheVisiblePartAndStopAtTheEnds)
{
    WidgetWorld w;
    auto* s = w.add(new PexaScroller());
    s->width = 102;
    s->height = 52;
    s->htotal = 100;
    s->hvisible = 40;
    s->vtotal = 100;
    s->vvisible = 100;
    s->message = 9;
    MessageLog log;
    s->addlistener(&log);
    struct Case
    {
        int x, y;
        float hpos;
    };
    // The knob of {0, 0, 102, 52} is 40% wide; a click on an edge counts as on it.
    Case const cases[] = {
        {90, 20, 40}, {100, 20, 60}, // near the end: stops at total - visible, still sends
        {10, 20, 20}, {5, 20, 0},
        {0, 20, 0}, // on the knob's edge of the widget's area: no step, still sends
    };
    for (Case const& c : cases)
    {
        PexaPickResult pick = pick_at(c.x, c.y, 102, 52);
        s->clicked(&pick, true);
        EXPECT_EQ(s->hpos, c.hpos) << c.x;
        EXPECT_EQ(s->vpos, 0.0f) << "all visible vertically: clamped";
    }
    EXPECT_EQ(log.received.size(), 5u);
    EXPECT_FALSE(s->dragging);
    EXPECT_EQ(log.received[0], (std::pair<long, void*>(9, static_cast<PexaElement*>(s))));
    // Outside a world with an input engine nothing is clicked.
    PexaScroller alone;
    alone.width = 102;
    alone.height = 52;
    alone.hvisible = 40;
    PexaPickResult pick = pick_at(100, 20, 102, 52);
    alone.clicked(&pick, true);
    EXPECT_EQ(alone.hpos, 0.0f);
}

TEST(Scroller, DraggingTheKnobKeepsAPendingOffsetUntilRelease)
{
    WidgetWorld w;
    auto* s = w.add(new PexaScroller());
    s->width = 102; // 100 pixels of knob area for 100 units: one pixel a unit
    s->height = 102;
    s->hvisible = 20;
    s->vvisible = 20;
    s->message = 3;
    MessageLog log;
    s->addlistener(&log);
    w.input.x = 200;
    w.input.y = 300;
    w.input.down = true;
    PexaPickResult pick = pick_at(5, 5, 102, 102);
    s->clicked(&pick, true);
    ASSERT_TRUE(s->dragging);
    struct Step
    {
        short x, y;
        int16_t dx, dy;
        float hpos, vpos; // as seen
        size_t messages;
    };
    Step const steps[] = {
        {200, 300, 0, 0, 0, 0, 0},     // not moved
        {230, 310, 30, 10, 30, 10, 1}, // moved
        {230, 310, 30, 10, 30, 10, 1}, // the same place: nothing new
        {300, 250, 100, -50, 80, 0, 2}, // seen clamped, kept as moved
    };
    for (Step const& k : steps)
    {
        w.input.x = k.x;
        w.input.y = k.y;
        s->update_logic(0.0f);
        EXPECT_EQ(s->pending_dx, k.dx);
        EXPECT_EQ(s->pending_dy, k.dy);
        EXPECT_EQ(s->get_hpos(), k.hpos);
        EXPECT_EQ(s->get_vpos(), k.vpos);
        EXPECT_EQ(s->hpos, 0.0f) << "stored positions wait for the release";
        EXPECT_EQ(log.received.size(), k.messages);
    }
    w.input.down = false;
    s->update_logic(0.0f);
    EXPECT_FALSE(s->dragging);
    EXPECT_EQ(s->hpos, 80.0f);
    EXPECT_EQ(s->vpos, 0.0f);
    EXPECT_EQ(s->pending_dx, 0);

    // Less than one range unit changes nothing and sends nothing.
    s->hvisible = 2;
    s->htotal = 10; // ten pixels a unit
    s->hpos = 0;
    w.input.down = true;
    w.input.x = 0;
    s->clicked(&pick, true);
    ASSERT_TRUE(s->dragging);
    log.received.clear();
    w.input.x = 7;
    s->update_logic(0.0f);
    EXPECT_TRUE(log.received.empty());
    PexaPickResult release = pick_at(5, 5, 102, 102);
    s->clicked(&release, false);
    EXPECT_FALSE(s->dragging);
    EXPECT_EQ(s->hpos, 0.0f);
}

TEST(Scroller, WithoutRoomOrTotalsNothingMoves)
{
    WidgetWorld w;
    auto* s = w.add(new PexaScroller());
    s->width = 2; // not larger than twice its border
    s->height = 2;
    s->hvisible = 10;
    s->vvisible = 10;
    w.input.down = true;
    PexaPickResult pick = pick_at(1, 1, 2, 2);
    s->clicked(&pick, true);
    if (s->dragging)
    {
        w.input.x = 50;
        w.input.y = 50;
        s->update_logic(0.0f);
        EXPECT_EQ(s->pending_dx, 0);
        EXPECT_EQ(s->pending_dy, 0);
    }
    s->move_knob_to(0, 0, 50, 50);
    EXPECT_EQ(s->hpos, 0.0f);
    s->width = 102;
    s->htotal = 0;
    s->vtotal = 0;
    s->move_knob_to(0, 0, 50, 50);
    EXPECT_EQ(s->hpos, 0.0f);
    EXPECT_EQ(s->vpos, 0.0f);
    // With room and totals the knob is centred on the point.
    s->htotal = 100;
    s->hvisible = 20;
    s->move_knob_to(0, 0, 60, 0);
    EXPECT_EQ(s->hpos, 50.0f);
}

TEST(Scroller, PaintsASunkenTrackAndARaisedKnobWithItsShadow)
{
    PexaScroller s;
    s.width = 42;
    s.height = 22;
    s.htotal = 100;
    s.hvisible = 50;
    s.vtotal = 100;
    s.vvisible = 100;
    s.rebuild_surface();
    PexaCanvas& c = *s.surface;
    ASSERT_EQ(c.width, 42);
    struct Case
    {
        char const* name;
        int x, y;
        Pixel expected;
    };
    // Knob area {1, 1, 41, 21}; knob {1, 1, 21, 21}; dark 102, light 255, knob 238, shadow 51,
    // track 170.
    Case const cases[] = {
        {"track edge top (sunken: dark)", 30, 0, grey(102)},
        {"track edge bottom (sunken: light)", 30, 21, grey(255)},
        {"track inside", 30, 10, grey(170)},
        {"knob top (raised: light)", 10, 1, grey(255)},
        {"knob right edge (raised: dark)", 20, 10, grey(102)},
        {"knob face", 10, 10, grey(238)},
        {"shadow right of the knob", 21, 10, grey(51)},
    };
    for (Case const& k : cases)
        EXPECT_EQ(pixel_at(c, k.x, k.y), k.expected) << k.name;
}

TEST(Slider, KnobPlaceAlongItsAxis)
{
    struct Case
    {
        uint32_t orientation;
        int16_t width, height;
        float maximum, value;
        PexaRect knob;
    };
    Case const cases[] = {
        {pxslider_Horizontal, 108, 20, 100, 0, {0, 0, 8, 20}},
        {pxslider_Horizontal, 108, 20, 100, 50, {50, 0, 58, 20}},
        {pxslider_Horizontal, 108, 20, 100, 100, {100, 0, 108, 20}},
        {pxslider_Vertical, 20, 58, 10, 0, {0, 0, 20, 8}}, // value 0 at the top
        {pxslider_Vertical, 20, 58, 10, 5, {0, 25, 20, 33}},
        {pxslider_Horizontal, 8, 20, 100, 50, {0, 0, 0, 0}},   // not longer than its knob
        {pxslider_Horizontal, 108, 20, 0, 0, {0, 0, 0, 0}},    // no range
        {pxslider_Horizontal, 108, 20, 100, -20, {0, 0, 8, 20}},
    };
    for (Case const& c : cases)
    {
        PexaSlider s;
        s.orientation = c.orientation;
        s.width = c.width;
        s.height = c.height;
        s.maximum = c.maximum;
        s.value = c.value;
        PexaRect knob;
        s.compute_knob_rect({0, 0, c.width, c.height}, knob);
        EXPECT_EQ(knob, c.knob) << c.orientation << " " << c.width << " " << c.value;
    }
}

TEST(Slider, ClicksBesideTheKnobStepATenthAndDragsFollowTheMouse)
{
    WidgetWorld w;
    auto* s = w.add(new PexaSlider());
    s->width = 108;
    s->height = 20;
    s->message = 4;
    MessageLog log;
    s->addlistener(&log);
    struct Case
    {
        float before;
        int x;
        float after;
    };
    Case const cases[] = {
        {0, 50, 10}, {10, 90, 20}, {20, 1, 10}, {10, 1, 0},
        {95, 105, 100}, // held at the maximum, still sent
    };
    for (Case const& c : cases)
    {
        s->value = c.before;
        PexaPickResult pick = pick_at(c.x, 10, 108, 20);
        s->clicked(&pick, true);
        EXPECT_EQ(s->value, c.after) << c.x;
    }
    EXPECT_EQ(log.received.size(), 5u);
    EXPECT_FALSE(s->dragging);

    s->value = 50;
    w.input.x = 400;
    w.input.down = true;
    PexaPickResult on_knob = pick_at(53, 10, 108, 20);
    s->clicked(&on_knob, true);
    ASSERT_TRUE(s->dragging);
    log.received.clear();
    struct Step
    {
        short x;
        float value;
        size_t messages;
    };
    Step const steps[] = {{400, 50, 0}, {410, 60, 1}, {410, 60, 1}, {500, 100, 2}, {300, 0, 3}};
    for (Step const& k : steps)
    {
        w.input.x = k.x;
        s->update_logic(0.0f);
        EXPECT_EQ(s->value, k.value) << k.x;
        EXPECT_EQ(log.received.size(), k.messages);
    }
    w.input.x = 425;
    s->update_logic(0.0f);
    w.input.down = false;
    s->update_logic(0.0f);
    EXPECT_FALSE(s->dragging);
    EXPECT_EQ(s->value, 75.0f);
    s->move_knob_to(0, 0, 24, 0);
    EXPECT_EQ(s->value, 20.0f);
}

TEST(Slider, ASliderNoLongerThanItsKnobHasNoKnobAndNoDrag)
{
    WidgetWorld w;
    auto* s = w.add(new PexaSlider());
    s->width = 8;
    s->height = 20;
    w.input.down = true;
    PexaPickResult pick = pick_at(4, 10, 8, 20);
    s->clicked(&pick, true);
    EXPECT_FALSE(s->dragging);
    s->value = 30;
    s->move_knob_to(0, 0, 4, 0);
    EXPECT_EQ(s->value, 30.0f);
    s->rebuild_surface();
    // The track is drawn, no knob on it.
    EXPECT_EQ(pixel_at(*s->surface, 4, 10), grey(170));
}

TEST(Slider, PaintsATransparentBorderATrackAndAKnobWithItsGrip)
{
    struct Case
    {
        uint32_t orientation;
        int x, y;
        Pixel expected;
    };
    // 40 x 20 horizontal at value 0: track {0, 3, 40, 17}, knob {0, 0, 8, 20}, grip column 3;
    // 20 x 40 vertical: track {3, 0, 17, 40}, knob {0, 0, 20, 8}, grip row 3.
    Case const cases[] = {
        {pxslider_Horizontal, 20, 1, {0, 0, 0, 0}}, {pxslider_Horizontal, 20, 10, grey(170)},
        {pxslider_Horizontal, 20, 3, grey(102)},    {pxslider_Horizontal, 2, 10, grey(204)},
        {pxslider_Horizontal, 3, 10, grey(102)},    {pxslider_Horizontal, 4, 10, grey(255)},
        {pxslider_Horizontal, 0, 10, grey(255)},    {pxslider_Vertical, 1, 20, {0, 0, 0, 0}},
        {pxslider_Vertical, 10, 20, grey(170)},     {pxslider_Vertical, 10, 3, grey(102)},
        {pxslider_Vertical, 10, 4, grey(255)},      {pxslider_Vertical, 10, 0, grey(255)},
    };
    for (Case const& k : cases)
    {
        PexaSlider s;
        s.orientation = k.orientation;
        s.width = k.orientation == pxslider_Vertical ? 20 : 40;
        s.height = k.orientation == pxslider_Vertical ? 40 : 20;
        s.rebuild_surface();
        EXPECT_EQ(pixel_at(*s.surface, k.x, k.y), k.expected) << k.orientation << " at " << k.x << "," << k.y;
    }
}
