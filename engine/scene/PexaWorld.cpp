/*
 * Paces a scene's logic updates and walks its element tree. The world registers with a shared
 * broadcaster, and a logic tick message leads to update_logic, which asks the rate manager whether
 * enough time has passed and then hands the frozen elapsed time to the elements, parents before
 * their children. A successful begin_update leaves the rate manager locked, so its caller has to
 * clear the lock afterwards. Pauses nest through a count, and updates run only while it is 0.
 */
#include "PexaWorld.h"

#include "PexaAnimPeriodical.h"
#include "PexaLayer.h"
#include "PexaTimeCounter.h"

// ---------------------------------------------------------------- rate manager

void PexaRateManager::measure()
{
    if (!locked && !stopped)
        elapsed = PexaTimeCounter::get_millisecs() - last_count + initial;
}

void PexaRateManager::stop()
{
    measure();
    stopped = true;
}

void PexaRateManager::start(uint32_t count)
{
    stop();
    initial = count;
    last_count = PexaTimeCounter::get_millisecs();
    stopped = false;
}

bool PexaRateManager::begin_update()
{
    measure();
    locked = true;
    // After a long stall the elements see at most rate_ceil: with the default 500, a gap of 2000
    // ms counts as 500.
    if (rate_ceil != 0 && elapsed > rate_ceil)
        elapsed = rate_ceil;
    // A stopped timer restarts here and skips the floor test, so in mode 1 the first call after a
    // stop succeeds even with 0 elapsed.
    if (stopped)
    {
        uint32_t keep = elapsed;
        start(0);
        elapsed = keep;
    }
    else if (rate_floor != 0 && elapsed < rate_floor)
    {
        locked = false;
        return false;
    }
    if (mode == 2)
    {
        uint32_t e = elapsed;
        if (e == 0)
        {
            rate_auto_framecount = 0;
            rate_auto_ratetotal = 0;
            rate_fixed = 40;
        }
        else if (rate_auto_framecount == 16)
        {
            // The average of 16 samples becomes the new threshold: a total of 320 gives 20. The
            // current sample is not part of it.
            rate_fixed = rate_auto_ratetotal / 16;
            rate_auto_framecount = 0;
            rate_auto_ratetotal = 0;
        }
        else if (e >= 500 && rate_auto_framecount != 0)
        {
            rate_fixed = rate_auto_ratetotal / rate_auto_framecount;
            rate_auto_framecount = 0;
            rate_auto_ratetotal = 0;
        }
        else
        {
            rate_auto_framecount++;
            rate_auto_ratetotal += e;
        }
    }
    if (mode != 0 && mode != 2)
    {
        rate_fixed = elapsed;
        uint32_t keep = elapsed;
        start(0);
        elapsed = keep;
        return true;
    }
    // The clock is not restarted on this path, so short intervals add up: with a threshold of 40,
    // 25 is refused and a later 45 passes whole.
    if (elapsed < rate_fixed)
    {
        locked = false;
        return false;
    }
    uint32_t keep = elapsed;
    start(0);
    elapsed = keep;
    return true;
}

// ---------------------------------------------------------------- world

PexaWorld::PexaWorld()
{
    PexaAnimPeriodical::get_anim_periocial()->update_broadcaster.addlistener(this);
}

PexaWorld::~PexaWorld()
{
    while (!layers.empty())
        delete layers.front(); // leaves the list itself
    PexaElementContainer::reset();
}

void PexaWorld::container_link_element(PexaElement* element)
{
    element->world_link(this);
}

void PexaWorld::listen_to_message(long msg, void* param)
{
    if (msg == pxmsg_LogicTick)
        update_logic();
    else if (msg == pxmsg_EngineDeleted && param && param == static_cast<void*>(input_engine))
        input_engine = nullptr;
}

void PexaWorld::set_input_engine(PexaInputEngine* engine)
{
    input_engine = engine;
}

PexaInputEngine* PexaWorld::get_input_engine()
{
    return input_engine;
}

void PexaWorld::update_logic()
{
    if (pause_count != 0 || !rate.begin_update())
        return;
    update_elements(elements.begin(), elements.end(), float(rate.elapsed));
    mouse_track();
    // Held until here so that elapsed cannot change during the walk; left set, it would keep
    // measure from taking new times.
    rate.locked = false;
}

void PexaWorld::update_elements(std::list<PexaElement*>::iterator first, std::list<PexaElement*>::iterator last,
                                float elapsed)
{
    for (auto it = first; it != last;)
    {
        PexaElement* e = *it;
        // Step on before the update, because deleting e may take its node out of this list.
        ++it;
        e->update_logic(elapsed);
        if (e->flags & pxelemf_AutoDelete)
            delete e;
        else if (!e->elements.empty())
            update_elements(e->elements.begin(), e->elements.end(), elapsed);
    }
}

void PexaWorld::pause_elements(bool p, std::list<PexaElement*>::iterator first, std::list<PexaElement*>::iterator last)
{
    for (auto it = first; it != last; ++it)
    {
        (*it)->pause(p);
        pause_elements(p, (*it)->elements.begin(), (*it)->elements.end());
    }
}

void PexaWorld::pause(bool p)
{
    if (p)
    {
        pause_count++;
        // Only the outermost pause stops the clock and reaches the elements. Zeroing elapsed keeps
        // paused time out of the first update after resuming.
        if (pause_count == 1)
        {
            rate.stop();
            rate.elapsed = 0;
            pause_elements(true, elements.begin(), elements.end());
        }
        return;
    }
    if (pause_count == 1)
    {
        rate.stop();
        rate.elapsed = 0;
        pause_elements(false, elements.begin(), elements.end());
    }
    pause_count--;
}

// The engine's input devices and windows are not linked to worlds here, so there is
// never an input engine to track the mouse with.
void PexaWorld::mouse_track()
{
    if (!get_input_engine())
        return;
}
