// Counted hiding of the menu bar and of the mouse cursor, and the cursor's shape.
#pragma once

#include <cstdint>

class PexaMacHideMBar
{
public:
    // Hides the menu bar when no hide is outstanding, then counts the request.
    static void hide();
    // Takes one request back and shows the menu bar when none is left. Calls must pair: a show
    // without a hide drives the count below 0, and the next hide then does not hide.
    static void show();

    static int32_t hide_count;
};

// Cursor shapes.
using pxt_MouseCursorShape = int32_t;
constexpr pxt_MouseCursorShape pxcursor_Arrow = 0;
constexpr pxt_MouseCursorShape pxcursor_Wait = 1;

class PexaMouseCursor
{
public:
    // Hides the cursor when no hide is outstanding, then counts the request.
    static void hide();
    // Takes one hide back and shows the cursor when none is left; with none outstanding the
    // count stays 0 and nothing happens.
    static void show();
    // Shows the cursor whatever the count; the count becomes 0.
    static void force_show();
    // 0 the arrow, 1 the wait cursor; any other shape changes nothing.
    static void set_shape(pxt_MouseCursorShape shape);

    static int32_t hide_count;
    static pxt_MouseCursorShape shape;
};
