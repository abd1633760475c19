// The process-wide clock of the engine's logic and render broadcasts: worlds listen to its
// update broadcaster (message -604), renderers to its render broadcaster (message -605).
#pragma once

#include <cstdint>

#include "PexaBroadcaster.h"
#include "PexaPeriodical.h"
#include "PexaTimeCounter.h"

class PexaPickRequest;

constexpr long pxc_MsgAnimUpdate = -604;
constexpr long pxc_MsgAnimRender = -605;

class PexaAnimPeriodical : public PexaPeriodical
{
public:
    PexaAnimPeriodical() = default;
    ~PexaAnimPeriodical() override = default;

    // One tick: -604 on the update broadcaster (not during an engine pick), then -605 with the
    // pick request on the render broadcaster, at most once per tick_interval milliseconds.
    void spend_time() override;

    // The instance, created on first use.
    static PexaAnimPeriodical* get_anim_periocial();
    // Moves the listeners of the current instance to p (when both exist), deletes the current
    // instance and makes p the instance.
    static void replace_anim_periocial(PexaAnimPeriodical* p);

    PexaBroadcaster update_broadcaster;
    PexaBroadcaster render_broadcaster;
    int32_t tick_interval = 0;
    int32_t tick_remainder = 0;
    PexaTimer tick_timer;
    bool suspended = false;

    static PexaAnimPeriodical* anim_periodical;
    static PexaPickRequest* picking_mode;
    static bool quick_refresh;

private:
    void broadcast();
};
