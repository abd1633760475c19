/*
 * Presses, drags and drawing for the scroller and the slider meet in each class's
 * compute_knob_rect, which turns a position into pixels for both the hit test and the picture. A
 * press reaches clicked, which either records where a drag began or steps the position at once.
 * During a drag update_logic polls the mouse, and stop_move ends the drag when the button is up.
 * The scroller keeps hpos and vpos fixed while dragging and holds the movement in pending_dx and
 * pending_dy, whereas the slider writes value as it goes. Visible changes purge the surface, and
 * rebuild_surface draws it again from the fields.
 */
#include "PexaScroller.h"

#include <algorithm>

#include "PexaCanvas.h"
#include "PexaInputEngine.h"
#include "PexaViewPort.h"
#include "PexaWorld.h"

PexaInputEngine* pexa_widget_input(PexaElement* element)
{
    return element && element->world ? element->world->get_input_engine() : nullptr;
}

void pexa_widget_size(PexaSurfaceElement& widget, float& w, float& h, int16_t width, int16_t height)
{
    if (pexa_widget_own_size(widget, w, h))
        return;
    w = width;
    h = height;
}

PexaInputEngine* pexa_widget_press(PexaElement* element, PexaPickResult* result, bool mouse_down, int32_t width,
                                   int32_t height, int16_t& x, int16_t& y)
{
    PexaInputEngine* input = pexa_widget_input(element);
    if (!input || !mouse_down || !result || result->sub_info.empty())
        return nullptr;
    // Texture coordinates become widget pixels, cut to whole numbers: u = 0.5 on a width of 201
    // gives x = 100.
    x = int16_t(result->sub_info.front().u * float(width));
    y = int16_t(result->sub_info.front().v * float(height));
    return input;
}

namespace
{

// Right and bottom are exclusive: with left 10 and right 20, x = 19 is inside and x = 20 is not.
bool contains(PexaRect const& r, int16_t x, int16_t y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

float clamp_position(float position, float total, float visible)
{
    // The lower bound is applied last, so a view larger than its range rests at 0: position 30,
    // total 50 and visible 80 give min(30, -30) = -30, then 0.
    return std::max(0.0f, std::min(position, total - visible));
}

PexaRect intersect(PexaRect const& a, PexaRect const& b)
{
    // Rectangles that don't overlap come out with right below left or bottom below top, so the
    // result has to be tested with empty() before it is filled.
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

} // namespace

// --- Scroller --------------------------------------------------------------------------------

void PexaScroller::send()
{
    if (message != 0)
        broadcast_message(message, this);
}

// pending_dx is in units of the range, not in pixels. Without a pending offset hpos is returned as
// it stands, unclamped.
float PexaScroller::get_hpos() { return pending_dx == 0 ? hpos : clamp_position(hpos + pending_dx, htotal, hvisible); }

float PexaScroller::get_vpos() { return pending_dy == 0 ? vpos : clamp_position(vpos + pending_dy, vtotal, vvisible); }

void PexaScroller::compute_knob_rect(PexaRect const& area, PexaRect& knob)
{
    // Either total at 0 would make the divisions below fail, so the knob then fills the area on
    // both axes, even if the other axis has a range.
    if (htotal == 0.0f || vtotal == 0.0f)
    {
        knob = area;
        return;
    }
    // Places the knob along one axis in proportion to the range. Start 1, end 101, position 25,
    // visible 50 and total 100 give low = 1 + 25 = 26 and high = 26 + 50 = 76.
    auto axis = [](int32_t start, int32_t end, float position, float visible, float total, int16_t minimum,
                   int32_t& low, int32_t& high) {
        float const extent = float(end - start);
        low = start + int32_t(extent * position / total);
        // A view that reaches the end of the range snaps to the end of the track, since the
        // truncated divisions could otherwise leave a gap of a pixel.
        high = visible + position >= total ? end : low + int32_t(extent * visible / total);
        if (high - low < minimum)
            high = low + minimum;
        // Growing to the minimum size can push the knob past the end, so it is moved back as a
        // whole. On a track from 0 to 100 with minimum 10, a knob at 95 to 100 grows to 105 and
        // ends up at 90 to 100.
        if (high > end)
        {
            low -= high - end;
            high = end;
            // On a track shorter than the minimum the knob covers the whole track instead of
            // starting before it.
            low = std::max(low, start);
        }
    };
    axis(area.left, area.right, hpos, hvisible, htotal, min_knob_width, knob.left, knob.right);
    axis(area.top, area.bottom, vpos, vvisible, vtotal, min_knob_height, knob.top, knob.bottom);
}

void PexaScroller::draw_back(PexaCanvas* c, PexaRect& rect)
{
    c->paint_emboss(rect, true, light_color, dark_color, track_color, pxt_One, pxt_Zero);
}

void PexaScroller::draw_knob(PexaCanvas* c, PexaRect& knob, PexaRect const& area)
{
    c->paint_emboss(knob, false, light_color, dark_color, knob_color, pxt_One, pxt_Zero);
    // The shadow is a one-pixel strip below the knob and one to its right, each shifted by a pixel
    // and cut to the area. A knob touching the bottom or right edge therefore has no strip there,
    // and the border isn't painted over.
    PexaRect below = intersect({knob.left + 1, knob.bottom, knob.right + 1, knob.bottom + 1}, area);
    PexaRect beside = intersect({knob.right, knob.top + 1, knob.right + 1, knob.bottom + 1}, area);
    if (!below.empty())
        c->fill(shadow_color, &below, pxt_One, pxt_Zero, 0xFFFFFFFFul);
    if (!beside.empty())
        c->fill(shadow_color, &beside, pxt_One, pxt_Zero, 0xFFFFFFFFul);
}

bool PexaScroller::isinknob(int16_t x, int16_t y)
{
    PexaRect knob;
    // Uses the same bordered area as rebuild_surface, so the hit test agrees with the knob on
    // screen.
    compute_knob_rect({border, border, width - border, height - border}, knob);
    return contains(knob, x, y);
}

void PexaScroller::move_knob_to(int16_t x0, int16_t y0, int16_t x, int16_t y)
{
    // The track inside the border on both sides, which is the length that corresponds to the full
    // range.
    int32_t const w = width - 2 * border;
    int32_t const h = height - 2 * border;
    if (w > 0 && htotal != 0.0f)
    {
        // Half the knob's proportional length is taken off so that its middle lands on the point.
        // With w = 100, htotal = 200 and hvisible = 50 the knob is 25 long and half is 12, so a
        // point 62 from the origin gives (62 - 12) * 200 / 100 = 100. This changes the position
        // without broadcasting or purging the surface.
        int32_t const half = int32_t(float(w) * hvisible / htotal) / 2;
        hpos = clamp_position(float(x - half - x0) * htotal / float(w), htotal, hvisible);
    }
    if (h > 0 && vtotal != 0.0f)
    {
        int32_t const half = int32_t(float(h) * vvisible / vtotal) / 2;
        vpos = clamp_position(float(y - half - y0) * vtotal / float(h), vtotal, vvisible);
    }
}

void PexaScroller::stop_move()
{
    // Both clicked and update_logic can end the same drag, so a second call has to do nothing.
    if (!dragging)
        return;
    // The offsets are added before they are cleared, which keeps the result of get_hpos and
    // get_vpos the same across the commit. No message is sent, because update_logic already
    // broadcast when it set these offsets.
    hpos = clamp_position(hpos + pending_dx, htotal, hvisible);
    vpos = clamp_position(vpos + pending_dy, vtotal, vvisible);
    pending_dx = pending_dy = 0;
    dragging = false;
    purge_surface();
}

void PexaScroller::clicked(PexaPickResult* result, bool mouse_down)
{
    if (!mouse_down)
    {
        // The drag doesn't depend on this release arriving, since update_logic also ends it when
        // it finds the button up.
        if (pexa_widget_input(this))
            stop_move();
        return;
    }
    int16_t x = 0, y = 0;
    PexaInputEngine* input = pexa_widget_press(this, result, mouse_down, width, height, x, y);
    if (!input)
        return;
    if (isinknob(x, y))
    {
        // The start is kept in the input engine's mouse coordinates, not in the widget pixels x
        // and y, because update_logic subtracts it from later readings of the same kind.
        input->get_mouse_position(drag_start_x, drag_start_y);
        dragging = true;
    }
    else
    {
        PexaRect knob;
        compute_knob_rect({0, 0, width, height}, knob);
        // The axes are tested separately, so a press diagonally off the knob pages both and a
        // press straight above it pages just the vertical one. A step is one visible extent.
        if (x < knob.left)
            hpos -= hvisible;
        else if (x > knob.right)
            hpos += hvisible;
        if (y < knob.top)
            vpos -= vvisible;
        else if (y > knob.bottom)
            vpos += vvisible;
        // A page step may overshoot: hpos 60 with hvisible 30 and htotal 100 goes to 90 and is
        // brought back to 70.
        hpos = clamp_position(hpos, htotal, hvisible);
        vpos = clamp_position(vpos, vtotal, vvisible);
        send();
    }
    purge_surface();
}

void PexaScroller::update_logic(float elapsed)
{
    PexaInputEngine* input = dragging ? pexa_widget_input(this) : nullptr;
    if (input)
    {
        // Offsets are measured from the press each time rather than added up from tick to tick, so
        // rounding doesn't accumulate. They are whole units of the range: 20 pixels on a track of
        // 100 with a total of 250 make 50.
        if (input->mouse_down())
        {
            int16_t x = 0, y = 0;
            input->get_mouse_position(x, y);
            int32_t const w = width - 2 * border;
            int32_t const h = height - 2 * border;
            // An axis without extent has nothing to drag along.
            int16_t const dx = w > 0 ? int16_t(float(x - drag_start_x) * htotal / float(w)) : 0;
            int16_t const dy = h > 0 ? int16_t(float(y - drag_start_y) * vtotal / float(h)) : 0;
            // Listeners are told, and the surface purged, when the offset changes, not on every
            // tick the button is held.
            if (dx != pending_dx || dy != pending_dy)
            {
                pending_dx = dx;
                pending_dy = dy;
                send();
                purge_surface();
            }
        }
        else
            stop_move();
    }
    PexaSurfaceElement::update_logic(elapsed);
}

void PexaScroller::get_canv_wordsize(float& w, float& h)
{
    pexa_widget_size(*this, w, h, width, height);
}

void PexaScroller::rebuild_surface()
{
    if (width <= 0 || height <= 0)
        return;
    surface->create(width, height, nullptr, 1);
    float const saved_h = hpos;
    float const saved_v = vpos;
    // compute_knob_rect reads hpos and vpos directly, so the positions including a drag's offset
    // are put there for the time of the drawing.
    hpos = get_hpos();
    vpos = get_vpos();
    PexaRect back{0, 0, width, height};
    draw_back(surface, back);
    PexaRect const area{border, border, width - border, height - border};
    PexaRect knob;
    compute_knob_rect(area, knob);
    draw_knob(surface, knob, area);
    // Without this restore the pending offset would be added a second time by the next get_hpos or
    // by stop_move.
    hpos = saved_h;
    vpos = saved_v;
}

// --- Slider ----------------------------------------------------------------------------------

PexaSlider::PexaSlider()
{
    // rebuild_surface leaves the strips beside the track with alpha 0, and blending by source
    // alpha lets what lies behind the widget show through there.
    blend_src = pxt_Src_Alpha;
    blend_dst = pxt_Inv_Src_Alpha;
    blend_src_alpha = blend_dst_alpha = pxt_Zero;
}

void PexaSlider::send()
{
    if (message != 0)
        broadcast_message(message, this);
}

// The lower bound wins, so a negative maximum gives 0 rather than a negative value.
float PexaSlider::clamped(float v) const { return std::max(0.0f, std::min(v, maximum)); }

void PexaSlider::compute_knob_rect(PexaRect const& area, PexaRect& knob)
{
    knob = PexaRect{};
    // The knob's leading edge can travel the widget's length less the knob itself. This comes from
    // the widget's own size, not from the area, so callers pass the whole widget as the area.
    int32_t const range = length() - knob_length;
    bool const vertical = orientation == pxslider_Vertical;
    int64_t const extent = vertical ? area.height() : area.width();
    if (area.empty() || range <= 0 || maximum <= 0.0f || extent < knob_length)
        return;
    // A length of 108 and a knob of 8 leave a range of 100, so value 25 of 100 puts the knob at 25
    // to 33. The limits that follow keep the knob on the track when value, a public field, was set
    // out of range: 150 of 100 gives offset 150, cut to 100.
    int32_t offset = int16_t(float(range) * value / maximum);
    if (offset < 0)
        offset = 0;
    if (offset >= range)
        offset = range;
    if (vertical)
        knob = {area.left, area.top + offset, area.right, area.top + offset + knob_length};
    else
        knob = {area.left + offset, area.top, area.left + offset + knob_length, area.bottom};
}

void PexaSlider::draw_back(PexaCanvas* c, PexaRect& rect)
{
    c->paint_emboss(rect, true, light_color, dark_color, track_color, pxt_One, pxt_Zero);
}

void PexaSlider::draw_knob(PexaCanvas* c, PexaRect& knob)
{
    c->paint_emboss(knob, false, light_color, dark_color, knob_color, pxt_One, pxt_Zero);
    // A dark and a light line side by side mark the knob's middle. With knob_length 8 and top 20
    // they take rows 23 and 24 of the rows 20 to 27. As the right edge is exclusive, right - 4
    // lies as far in from the last column as left + 3 does from the first.
    int32_t const h = knob_length / 2;
    if (orientation == pxslider_Vertical)
    {
        long const row = knob.top + h - 1;
        c->draw_line(dark_color, knob.left + 3, row, knob.right - 4, row, pxt_One, pxt_Zero);
        c->draw_line(light_color, knob.left + 3, row + 1, knob.right - 4, row + 1, pxt_One, pxt_Zero);
    }
    else
    {
        long const column = knob.left + h - 1;
        c->draw_line(dark_color, column, knob.top + 3, column, knob.bottom - 4, pxt_One, pxt_Zero);
        c->draw_line(light_color, column + 1, knob.top + 3, column + 1, knob.bottom - 4, pxt_One, pxt_Zero);
    }
}

bool PexaSlider::isinknob(int16_t x, int16_t y)
{
    PexaRect knob;
    // An empty knob contains no point, so a slider too short for its knob can't start a drag.
    compute_knob_rect({0, 0, width, height}, knob);
    return contains(knob, x, y);
}

void PexaSlider::move_knob_to(int16_t x0, int16_t y0, int16_t x, int16_t y)
{
    int32_t const range = length() - knob_length;
    if (range <= 0)
        return;
    bool const vertical = orientation == pxslider_Vertical;
    int32_t const point = vertical ? y : x;
    int32_t const origin = vertical ? y0 : x0;
    // The inverse of compute_knob_rect, with the knob's middle on the point: range 100, maximum
    // 100, a knob of 8 and a point 54 from the origin give 54 - 4 = 50. It sets the value without
    // broadcasting or purging the surface.
    value = clamped(float(point - knob_length / 2 - origin) * maximum / float(range));
}

void PexaSlider::stop_move()
{
    if (!dragging)
        return;
    int32_t const range = length() - knob_length;
    if (pending_offset != 0 && range > 0)
    {
        // Starts from drag_start_value, not from value, because update_logic has already applied
        // the offset to value and it would count twice.
        value = clamped(drag_start_value + float(pending_offset) * maximum / float(range));
        pending_offset = 0;
    }
    dragging = false;
    purge_surface();
}

void PexaSlider::clicked(PexaPickResult* result, bool mouse_down)
{
    if (!mouse_down)
    {
        if (pexa_widget_input(this))
            stop_move();
        return;
    }
    int16_t x = 0, y = 0;
    PexaInputEngine* input = pexa_widget_press(this, result, mouse_down, width, height, x, y);
    if (!input)
        return;
    bool const vertical = orientation == pxslider_Vertical;
    if (isinknob(x, y))
    {
        int16_t mx = 0, my = 0;
        input->get_mouse_position(mx, my);
        drag_start = vertical ? my : mx;
        // The value at the press is the base that update_logic and stop_move add the mouse
        // movement to. Nothing has moved yet, so the return below skips both the message and the
        // purge.
        drag_start_value = value;
        dragging = true;
        return;
    }
    PexaRect knob;
    compute_knob_rect({0, 0, width, height}, knob);
    int16_t const p = vertical ? y : x;
    int32_t const before = vertical ? knob.top : knob.left;
    int32_t const after = vertical ? knob.bottom : knob.right;
    // A press beside the knob steps by a tenth of the maximum, whatever its distance: with maximum
    // 50 the value 48 goes to 53, which is then clamped to 50.
    if (p < before)
        value -= maximum * 0.1f;
    else if (p > after)
        value += maximum * 0.1f;
    value = clamped(value);
    send();
    purge_surface();
}

void PexaSlider::update_logic(float elapsed)
{
    PexaInputEngine* input = dragging ? pexa_widget_input(this) : nullptr;
    if (input)
    {
        if (input->mouse_down())
        {
            int16_t x = 0, y = 0;
            input->get_mouse_position(x, y);
            pending_offset = int16_t((orientation == pxslider_Vertical ? y : x) - drag_start);
            int32_t const range = length() - knob_length;
            if (range > 0)
            {
                // Pixels become value through the knob's range: with range 100 and maximum 200, a
                // drag of 10 pixels from value 50 gives 50 + 20 = 70.
                float const moved = clamped(drag_start_value + float(pending_offset) * maximum / float(range));
                // A mouse that rests, or moves on beyond an end of the track, gives the same
                // clamped value and so causes no message or redraw.
                if (moved != value)
                {
                    value = moved;
                    send();
                    purge_surface();
                }
            }
        }
        else
            stop_move();
    }
    PexaSurfaceElement::update_logic(elapsed);
}

void PexaSlider::get_canv_wordsize(float& w, float& h)
{
    pexa_widget_size(*this, w, h, width, height);
}

void PexaSlider::rebuild_surface()
{
    if (width <= 0 || height <= 0)
        return;
    surface->create(width, height, nullptr, 1);
    PexaARGBColor clear(0, 0, 0, 0);
    surface->fill(clear);
    // The track is inset by 3 pixels on both long sides while the knob uses the full breadth, so
    // the knob stands out beyond it: at height 20 the track covers rows 3 to 16 and the knob 0 to
    // 19. A widget no more than 6 across has no track left to draw.
    PexaRect track = orientation == pxslider_Vertical ? PexaRect{3, 0, width - 3, height}
                                                      : PexaRect{0, 3, width, height - 3};
    if (!track.empty())
        draw_back(surface, track);
    PexaRect knob;
    compute_knob_rect({0, 0, width, height}, knob);
    if (!knob.empty())
        draw_knob(surface, knob);
}
