// What the engine's widgets share: the press, release, toggle, radio and rollover logic of every
// button and radio groups that make toggle buttons mutually exclusive; the keyboard focus they
// take is the engine's (PexaFocus.h).
#pragma once

#include <cstdint>

#include "PexaBroadcaster.h"
#include "PexaFocus.h"

class PexaElement;
class PexaSurfaceElement;
struct PexaPickResult;
struct PexaMouseTrackPick;
class PexaAbstractButton;

// Sent on a radio broadcaster by a toggle button that becomes selected (parameter: the button).
constexpr long kPexaMsgRadioSelected = -400;

// A button's voice towards its radio groups: a button with no listener here is in no group.
class PexaRadioBroadcaster : public PexaBroadcaster
{
public:
    explicit PexaRadioBroadcaster(PexaAbstractButton* button) : owner(button) {}
    PexaAbstractButton* owner;
};

// The logic of a button that an element embeds. The element passes its world's mouse-track
// broadcaster (the one that sends -602) and itself; messages the button broadcasts carry the
// element as parameter.
class PexaAbstractButton : public PexaBroadcaster
{
public:
    PexaAbstractButton() : radio(this) {}

    // Stores the mode; the element listens to the tracker permanently while it is on.
    virtual void set_rollover_mode(bool on, PexaBroadcaster* tracker, PexaElement* owner);
    virtual void enter_rollover() {}
    virtual void exit_rollover() {}
    // A toggle button that is not selected tells its groups (-400), then shows selected.
    virtual void select();
    // A toggle button shows unselected; a push button ignores it.
    virtual void deselect();
    // A press of the mouse on the button (a release is seen by track).
    virtual void clicked(PexaPickResult* pick, bool press, PexaBroadcaster* tracker, PexaElement* owner);
    // A mouse move (-602) while the element listens to the tracker.
    virtual void track(PexaMouseTrackPick* pick, PexaBroadcaster* tracker, PexaElement* owner);

    bool in_radio_group() const { return radio.listener_count() > 0; }

    bool selected = false;
    bool toggle = false;
    bool rollover = false;
    bool tracking = false;
    bool rolled_over = false;
    int32_t click_message = 0;
    int32_t press_message = 0;
    PexaRadioBroadcaster radio;

private:
    void send(int32_t message, PexaElement* owner);
};

// Toggle buttons of which at most one is selected: a member that becomes selected deselects the
// others.
class PexaRadioGroup : public PexaListener
{
public:
    void listen_to_message(long message, void* param) override;
    virtual void add_button(PexaAbstractButton* button);
    virtual void remove_button(PexaAbstractButton* button);
};

// A widget's size when the element decides it: with a fixed size, or once its canvas has pixels.
// False (nothing filled) when the widget measures itself.
bool pexa_widget_own_size(PexaSurfaceElement& widget, float& w, float& h);
