/*
 * Turns presses and tracked mouse moves into button state and messages, and keeps the toggle
 * buttons of a radio group exclusive. A press on a push button starts tracking, which later moves
 * carry on until the mouse button is up; a toggle button changes at once on the press. Radio
 * groups hear of a selection through the button's own radio broadcaster.
 */
#include "PexaWidgetBase.h"

#include "PexaCanvas.h"
#include "PexaCanvasElement.h"
#include "PexaElement.h"
#include "PexaViewPort.h"

void PexaAbstractButton::send(int32_t message, PexaElement* owner)
{
    if (message != 0)
        broadcast_message(message, owner);
}

void PexaAbstractButton::set_rollover_mode(bool on, PexaBroadcaster* tracker, PexaElement* owner)
{
    if (on == rollover)
        return;
    rollover = on;
    if (!tracker || !owner)
        return;
    if (on)
        tracker->addlistener(owner);
    else
        tracker->removelistener(owner);
}

void PexaAbstractButton::select()
{
    if (!toggle || selected)
        return;
    // The group skips the sender when it deselects, so selected may be set after the broadcast.
    if (in_radio_group())
        radio.broadcast_message(kPexaMsgRadioSelected, this);
    selected = true;
}

void PexaAbstractButton::deselect()
{
    if (toggle)
        selected = false;
}

void PexaAbstractButton::clicked(PexaPickResult*, bool press, PexaBroadcaster* tracker, PexaElement* owner)
{
    if (!press)
        return;
    if (!toggle)
    {
        if (selected)
            return;
        selected = true;
        if (!rollover && tracker && owner)
            tracker->addlistener(owner);
        send(press_message, owner);
        tracking = true;
        return;
    }
    if (!in_radio_group())
    {
        selected = !selected;
        send(click_message, owner);
        return;
    }
    if (selected)
        return;
    radio.broadcast_message(kPexaMsgRadioSelected, this);
    selected = true;
    send(click_message, owner);
}

void PexaAbstractButton::track(PexaMouseTrackPick* pick, PexaBroadcaster* tracker, PexaElement* owner)
{
    if (!pick)
        return;
    bool const hit = pick->hit;
    PexaElement* const under = hit ? pick->request.closest.element : nullptr;
    if (tracking)
    {
        if (rolled_over)
        {
            exit_rollover();
            rolled_over = false;
        }
        if (hit)
        {
            // Runs on each tracked move with a hit, the release included, so press_message repeats
            // while the pointer stays on the button.
            selected = under == owner;
            if (selected)
                send(press_message, owner);
        }
        else
            selected = false;
        if (!pick->button)
        {
            if (click_message != 0 && selected)
                send(click_message, owner);
            // In rollover mode the element stays a listener, since set_rollover_mode added it and
            // takes it out.
            if (!rollover && tracker && owner)
                tracker->removelistener(owner);
            selected = false;
            tracking = false;
        }
    }
    // After a release tracking is already false, so rollover resumes in the same call. The enter
    // and exit hooks run on each such move, not just on a change.
    if (rollover && !pick->button)
    {
        if (hit && under == owner)
        {
            enter_rollover();
            rolled_over = true;
        }
        else
        {
            exit_rollover();
            rolled_over = false;
        }
    }
}

void PexaRadioGroup::listen_to_message(long message, void* param)
{
    if (message != kPexaMsgRadioSelected)
        return;
    // Deselecting changes no listener list: the walk over the members is safe.
    for (PexaBroadcaster* member : broadcasters)
    {
        auto* voice = dynamic_cast<PexaRadioBroadcaster*>(member);
        if (voice && voice->owner && voice->owner != param)
            voice->owner->deselect();
    }
}

void PexaRadioGroup::add_button(PexaAbstractButton* button)
{
    if (button)
        button->radio.addlistener(this);
}

void PexaRadioGroup::remove_button(PexaAbstractButton* button)
{
    if (button)
        button->radio.removelistener(this);
}

bool pexa_widget_own_size(PexaSurfaceElement& widget, float& w, float& h)
{
    if (!(widget.canvas_flags & pxcanvf_ExplicitSize) &&
        !(widget.canvas && widget.canvas->width > 0 && widget.canvas->height > 0))
        return false;
    // The qualified call goes past the widget's own override, which may be what called this
    // function; a virtual call could then recurse without end.
    widget.PexaSurfaceElement::get_canv_wordsize(w, h);
    return true;
}
