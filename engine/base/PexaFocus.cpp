/*
 * Moves the single focus pointer between holders, telling the old holder before the new one.
 */
#include "PexaFocus.h"

PexaFocus* PexaFocus::focus = nullptr;

PexaFocus::~PexaFocus()
{
    if (focus == this)
        set_focus(false);
}

void PexaFocus::set_focus(bool on)
{
    if (on)
    {
        if ((focus_flags & 1) || focus == this)
            return;
        if (PexaFocus* previous = focus)
        {
            // Cleared before the call, so the previous holder's callback already finds no holder.
            focus = nullptr;
            previous->update_focus(false);
        }
        focus = this;
        update_focus(true);
        return;
    }
    if (focus != this)
        return;
    focus = nullptr;
    update_focus(false);
}
