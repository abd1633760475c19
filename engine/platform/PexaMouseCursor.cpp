/*
 * Passes hide, show and shape requests to the installed platform port: hide calls it only at count
 * 0, show only when its decrement lands on 0, and without a port the counts and shape still
 * change.
 */
#include "PexaMouseCursor.h"

#include "PexaPlatformPort.h"

int32_t PexaMacHideMBar::hide_count = 0;
int32_t PexaMouseCursor::hide_count = 0;
pxt_MouseCursorShape PexaMouseCursor::shape = pxcursor_Arrow;

namespace
{

void show_menu_bar(bool shown)
{
    if (PexaPlatformPort* port = PexaPlatformPort::port())
        port->show_menu_bar(shown);
}

void show_cursor(bool shown)
{
    if (PexaPlatformPort* port = PexaPlatformPort::port())
        port->show_cursor(shown);
}

} // namespace

void PexaMacHideMBar::hide()
{
    if (hide_count == 0)
        show_menu_bar(false);
    ++hide_count;
}

void PexaMacHideMBar::show()
{
    // Two hides need two shows: the first takes the count from 2 to 1 and leaves the bar hidden,
    // the second reaches 0.
    --hide_count;
    if (hide_count == 0)
        show_menu_bar(true);
}

void PexaMouseCursor::hide()
{
    if (hide_count == 0)
        show_cursor(false);
    ++hide_count;
}

void PexaMouseCursor::show()
{
    if (hide_count <= 0)
    {
        hide_count = 0;
        return;
    }
    --hide_count;
    if (hide_count == 0)
        show_cursor(true);
}

void PexaMouseCursor::force_show()
{
    hide_count = 0;
    show_cursor(true);
}

void PexaMouseCursor::set_shape(pxt_MouseCursorShape new_shape)
{
    if (new_shape != pxcursor_Arrow && new_shape != pxcursor_Wait)
        return;
    if (PexaPlatformPort* port = PexaPlatformPort::port())
        port->set_cursor_shape(new_shape);
    // Recorded even when no port took the shape.
    shape = new_shape;
}
