/*
 * Sends the update message and then the render message to their listeners, paced by a timer
 * against tick_interval. A single instance, made on demand, holds both broadcasters, and replacing
 * it carries the listeners over. The pick request and quick_refresh are static, so they survive a
 * replacement.
 */
#include "PexaAnimPeriodical.h"

#include <vector>

PexaAnimPeriodical* PexaAnimPeriodical::anim_periodical = nullptr;
PexaPickRequest* PexaAnimPeriodical::picking_mode = nullptr;
bool PexaAnimPeriodical::quick_refresh = false;

namespace {

// Deletes the instance at process exit.
struct AnimPeriodicalGuard
{
    ~AnimPeriodicalGuard() { PexaAnimPeriodical::replace_anim_periocial(nullptr); }
} anim_periodical_guard;

void move_listeners(PexaBroadcaster& from, PexaBroadcaster& to)
{
    // Walks a copy, so the loop stays valid whatever addlistener does to the source list.
    std::vector<PexaListener*> const listeners = from.listeners;
    for (PexaListener* l : listeners)
        if (l)
            to.addlistener(l);
}

} // namespace

PexaAnimPeriodical* PexaAnimPeriodical::get_anim_periocial()
{
    if (!anim_periodical)
        anim_periodical = new PexaAnimPeriodical;
    return anim_periodical;
}

void PexaAnimPeriodical::replace_anim_periocial(PexaAnimPeriodical* p)
{
    PexaAnimPeriodical* const old = anim_periodical;
    if (old == p)
        return;
    if (old && p) {
        move_listeners(old->update_broadcaster, p->update_broadcaster);
        move_listeners(old->render_broadcaster, p->render_broadcaster);
    }
    anim_periodical = p;
    delete old;
}

void PexaAnimPeriodical::broadcast()
{
    if (!picking_mode)
        update_broadcaster.broadcast_message(pxc_MsgAnimUpdate, nullptr);
    render_broadcaster.broadcast_message(pxc_MsgAnimRender, picking_mode);
}

void PexaAnimPeriodical::spend_time()
{
    if (suspended)
        return;
    if (quick_refresh || tick_interval == 0 || picking_mode) {
        broadcast();
        return;
    }
    if (tick_timer.stopped) {
        broadcast();
        tick_timer.start(0);
        return;
    }
    if (tick_interval > 0) {
        // Time left from earlier calls counts too: with an interval of 20, a remainder of 15 and
        // 10 elapsed, t is 25, so one broadcast goes out and 5 carries over. A late call with t =
        // 65 also sends just one.
        int64_t const t = static_cast<int64_t>(tick_timer.get_time()) + tick_remainder;
        tick_remainder = static_cast<int32_t>(t % tick_interval);
        if (t > tick_interval)
            broadcast();
    }
    // Restarted on each timed call, because the time so far now lives in tick_remainder.
    tick_timer.start(0);
}
