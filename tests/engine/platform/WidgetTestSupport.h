// A world for the widget tests: an input engine the test moves by hand, a bitmap font that paints
// each glyph as a solid cell, picks at a pixel and a listener that keeps what widgets broadcast.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "PexaCanvas.h"
#include "PexaCanvasFont.h"
#include "PexaInputEngine.h"
#include "PexaViewPort.h"
#include "PexaWorld.h"

class HandInput : public PexaInputEngine
{
public:
    bool mouse_down() override { return down; }
    void get_mouse_position(short& ox, short& oy) override
    {
        ox = x;
        oy = y;
    }
    bool down = false;
    short x = 0;
    short y = 0;
};

// Glyphs 6 pixels wide and `height` high; each one but the blank is a solid red cell.
class CellFont : public PexaFont
{
public:
    explicit CellFont(long h) : height(h) {}
    void draw_string(std::string text, PexaDrawInterface* dst, long x, long y, pxt_BlendFunc sf,
                     pxt_BlendFunc df) override
    {
        PexaARGBColor red(65535, 0, 0, 65535);
        for (std::size_t i = 0; i < text.size(); ++i)
        {
            if (text[i] == ' ')
                continue;
            PexaRect cell{int32_t(x + 6 * long(i)), int32_t(y), int32_t(x + 6 * long(i) + 6), int32_t(y + height)};
            dst->fill(red, &cell, sf, df, 0xFFFFFFFF);
        }
    }
    long get_text_length(std::string text) override { return 6 * long(text.size()); }
    void get_font_info(long& cell_width, long& cell_height, long& pitch) override
    {
        cell_width = 6;
        cell_height = height;
        pitch = height;
    }
    long height;
};

// Keeps every message it receives.
class MessageLog : public PexaListener
{
public:
    void listen_to_message(long message, void* param) override { received.emplace_back(message, param); }
    std::vector<std::pair<long, void*>> received;
};

// A world with a hand-moved input engine; the world owns the widgets added to it.
struct WidgetWorld
{
    HandInput input;
    PexaWorld world;
    WidgetWorld() { world.set_input_engine(&input); }
    template <class T>
    T* add(T* element)
    {
        element->link(&world);
        return element;
    }
};

// A pick at the pixel (x, y) of a widget of that size.
inline PexaPickResult pick_at(int x, int y, int width, int height)
{
    PexaPickResult result;
    PexaPickSubResult sub;
    sub.u = (float(x) + 0.5f) / float(width);
    sub.v = (float(y) + 0.5f) / float(height);
    sub.surface_hit = 1;
    result.sub_info.push_back(sub);
    return result;
}

// A mouse move over `under` (null: over nothing) with the button down or up.
inline PexaMouseTrackPick track_over(PexaElement* under, bool button)
{
    PexaMouseTrackPick pick;
    pick.hit = under != nullptr;
    pick.request.closest.element = under;
    pick.button = button;
    return pick;
}

// One pixel of a canvas as 8-bit channels (red, green, blue, alpha).
struct Pixel
{
    int r, g, b, a;
    bool operator==(Pixel const&) const = default;
};

inline Pixel pixel_at(PexaCanvas& canvas, long x, long y)
{
    canvas.lock(kPexaLockRead);
    PexaARGBColor c;
    canvas.read_pixel(c, x, y);
    canvas.unlock();
    return {c.red >> 8, c.green >> 8, c.blue >> 8, c.alpha >> 8};
}

inline std::ostream& operator<<(std::ostream& out, Pixel const& p)
{
    return out << "(" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << ")";
}
