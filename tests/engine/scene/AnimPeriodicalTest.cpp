/*
 * Drives the periodic clock by hand through spend_time and records what its update and render
 * broadcasters send. The tests cover message order, suspension and picking, the pacing by
 * tick_interval, and the handover of listeners to a new instance. Picking mode, the time source
 * and the current instance are shared static state, so tests that change them put them back to
 * null.
 */
#include "PexaAnimPeriodical.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

class Recorder : public PexaListener
{
public:
    void listen_to_message(long message, void* param) override { received.emplace_back(message, param); }
    std::vector<std::pair<long, void*>> received;
};

uint32_t fake_now = 1000;
uint32_t fake_clock() { return fake_now; }

} // namespace

TEST(AnimPeriodical, EveryTickSendsUpdateThenRenderAndOnlyRenderDuringAPick)
{
    PexaAnimPeriodical clock;
    Recorder r;
    clock.update_broadcaster.addlistener(&r);
    clock.render_broadcaster.addlistener(&r);
    clock.spend_time();
    // Stops the test here if messages are missing, before the indexing below could run past the
    // end.
    ASSERT_EQ(2u, r.received.size());
    EXPECT_EQ(-604, r.received[0].first);
    EXPECT_EQ(nullptr, r.received[0].second);
    EXPECT_EQ(-605, r.received[1].first);
    EXPECT_EQ(nullptr, r.received[1].second);

    // Serves only as a distinctive address to compare; the test never reads through it as a pick
    // request.
    auto* request = reinterpret_cast<PexaPickRequest*>(&r);
    PexaAnimPeriodical::picking_mode = request;
    r.received.clear();
    clock.spend_time();
    // Reset at once, since a leftover request would suppress updates in later ticks.
    PexaAnimPeriodical::picking_mode = nullptr;
    ASSERT_EQ(1u, r.received.size());
    EXPECT_EQ(-605, r.received[0].first);
    EXPECT_EQ(static_cast<void*>(request), r.received[0].second);

    clock.suspended = true;
    r.received.clear();
    clock.spend_time();
    EXPECT_TRUE(r.received.empty());
}

TEST(AnimPeriodical, IntervalYieldsAtMostOneTickPerCall)
{
    PexaTimeCounter::set_millisecs_trap(fake_clock);
    PexaAnimPeriodical clock;
    clock.tick_interval = 10;
    Recorder r;
    clock.render_broadcaster.addlistener(&r);
    clock.spend_time(); // stopped timer: tick and start
    EXPECT_EQ(1u, r.received.size());
    struct Step
    {
        uint32_t advance;
        size_t ticks;
        int32_t remainder;
    } const steps[] = {{10, 1, 0}, {11, 2, 1}, {35, 3, 6}, {3, 3, 9}, {2, 4, 1}};
    // Ticks are cumulative, starting from the one above. The advance plus the old remainder must
    // exceed 10 to tick, and the new remainder is that sum modulo 10: 35 + 1 = 36 gives a single
    // tick and leaves 6, then 3 + 6 = 9 gives none.
    for (auto const& s : steps) {
        fake_now += s.advance;
        clock.spend_time();
        EXPECT_EQ(s.ticks, r.received.size()) << s.advance;
        EXPECT_EQ(s.remainder, clock.tick_remainder) << s.advance;
    }
    PexaTimeCounter::set_millisecs_trap(nullptr);
}

TEST(AnimPeriodical, ReplacingTheInstanceKeepsItsListeners)
{
    PexaAnimPeriodical* first = PexaAnimPeriodical::get_anim_periocial();
    EXPECT_EQ(first, PexaAnimPeriodical::get_anim_periocial());
    Recorder world, renderer;
    first->update_broadcaster.addlistener(&world);
    first->render_broadcaster.addlistener(&renderer);
    auto* second = new PexaAnimPeriodical;
    // The recorders were added only to first, so what they receive from second shows that the
    // listeners moved across.
    PexaAnimPeriodical::replace_anim_periocial(second);
    EXPECT_EQ(second, PexaAnimPeriodical::get_anim_periocial());
    second->spend_time();
    ASSERT_EQ(1u, world.received.size());
    EXPECT_EQ(-604, world.received[0].first);
    ASSERT_EQ(1u, renderer.received.size());
    EXPECT_EQ(-605, renderer.received[0].first);
    PexaAnimPeriodical::replace_anim_periocial(nullptr);
    EXPECT_EQ(nullptr, PexaAnimPeriodical::anim_periodical);
}
