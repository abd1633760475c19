// The keyboard focus of the process: at most one holder, told of every change. The engine's
// widgets hold it; a viewport hands every message it receives to the holder and takes the focus
// from it when a click lands on nothing that keeps it.
#pragma once

#include <cstdint>

#include "PexaBroadcaster.h"

// Message a viewport asks a clicked element: the parameter is a bool the element sets when it
// keeps the focus.
constexpr long kPexaMsgFocusQuery = -608;

class PexaFocus : public PexaMessagePort
{
public:
    PexaFocus() = default;
    PexaFocus(PexaFocus const&) = delete;
    PexaFocus& operator=(PexaFocus const&) = delete;
    // Gives the focus up when it still has it.
    ~PexaFocus() override;

    // True takes the focus (unless refused by flag bit 0 or already held), telling the previous
    // holder first; false gives it up when held.
    virtual void set_focus(bool on);
    // Told when the focus comes (true) or goes (false).
    virtual void update_focus(bool) {}

    // Bit 0 refuses the focus.
    uint8_t focus_flags = 0;

    static PexaFocus* focus;
};
