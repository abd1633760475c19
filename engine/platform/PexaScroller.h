// Two dragging widgets drawn into their own canvas: a two-dimensional scroll box whose knob shows
// the visible part of a horizontal and a vertical range, and a slider between 0 and a maximum.
// A press on the knob starts a drag that the widget follows by polling its world's input engine
// on every logic update; a press beside it steps. Each broadcasts its message (when not 0) with
// itself as parameter on every change.
#pragma once

#include <cstdint>

#include "PexaARGBColor.h"
#include "PexaBroadcaster.h"
#include "PexaCanvasElement.h"
#include "PexaRect.h"
#include "PexaWidgetBase.h"

class PexaCanvas;
class PexaInputEngine;

class PexaScroller : public PexaSurfaceElement, public PexaBroadcaster
{
public:
    PexaScroller() = default;
    ~PexaScroller() override = default;

    void update_logic(float elapsed) override;
    void clicked(PexaPickResult* result, bool mouse_down) override;
    void get_canv_wordsize(float& w, float& h) override;
    void rebuild_surface() override;

    // The positions as the user sees them, with a drag's pending offset.
    virtual float get_hpos();
    virtual float get_vpos();
    virtual void compute_knob_rect(PexaRect const& area, PexaRect& knob);
    virtual void draw_knob(PexaCanvas* c, PexaRect& knob, PexaRect const& area);
    virtual void draw_back(PexaCanvas* c, PexaRect& rect);
    // Centres the knob on the point (relative to the origin); an axis without extent or total
    // moves nothing.
    virtual void move_knob_to(int16_t x0, int16_t y0, int16_t x, int16_t y);
    // Ends a drag, committing its pending offsets.
    virtual void stop_move();
    virtual bool isinknob(int16_t x, int16_t y);

    int32_t message = 0;
    int16_t width = 0;
    int16_t height = 0;
    int16_t min_knob_width = 10;
    int16_t min_knob_height = 10;
    float htotal = 100.0f;
    float hpos = 0.0f;
    float hvisible = 100.0f;
    float vtotal = 100.0f;
    float vpos = 0.0f;
    float vvisible = 100.0f;
    int16_t border = 1;
    int16_t pending_dx = 0;
    int16_t pending_dy = 0;
    PexaFARGBColor light_color{1.0f, 1.0f, 1.0f, 1.0f};
    PexaFARGBColor dark_color{0.4f, 0.4f, 0.4f, 1.0f};
    PexaFARGBColor knob_color{0.9333f, 0.9333f, 0.9333f, 1.0f};
    PexaFARGBColor shadow_color{0.2f, 0.2f, 0.2f, 1.0f};
    PexaFARGBColor track_color{0.6667f, 0.6667f, 0.6667f, 1.0f};
    int16_t drag_start_x = 0;
    int16_t drag_start_y = 0;
    bool dragging = false;

private:
    void send();
};

enum : uint32_t
{
    pxslider_Horizontal = 0,
    pxslider_Vertical = 1,
};

class PexaSlider : public PexaSurfaceElement, public PexaBroadcaster
{
public:
    // Blends by source alpha.
    PexaSlider();
    ~PexaSlider() override = default;

    void update_logic(float elapsed) override;
    void clicked(PexaPickResult* result, bool mouse_down) override;
    void get_canv_wordsize(float& w, float& h) override;
    void rebuild_surface() override;

    virtual void draw_knob(PexaCanvas* c, PexaRect& knob);
    virtual void draw_back(PexaCanvas* c, PexaRect& rect);
    virtual bool isinknob(int16_t x, int16_t y);
    virtual void move_knob_to(int16_t x0, int16_t y0, int16_t x, int16_t y);
    virtual void stop_move();
    // Empty (all 0) when the slider is not longer than its knob, the maximum is not positive, or
    // the area is too short for the knob.
    virtual void compute_knob_rect(PexaRect const& area, PexaRect& knob);

    uint32_t orientation = pxslider_Horizontal;
    int32_t message = 0;
    int16_t width = 0;
    int16_t height = 0;
    float maximum = 100.0f;
    float value = 0.0f;
    float drag_start_value = 0.0f;
    int16_t pending_offset = 0;
    PexaFARGBColor light_color{1.0f, 1.0f, 1.0f, 1.0f};
    PexaFARGBColor dark_color{0.4f, 0.4f, 0.4f, 1.0f};
    PexaFARGBColor knob_color{0.8f, 0.8f, 0.8f, 1.0f};
    PexaFARGBColor track_color{0.6667f, 0.6667f, 0.6667f, 1.0f};
    int16_t drag_start = 0;
    bool dragging = false;
    int32_t knob_length = 8;

private:
    // The widget's length along its axis.
    int32_t length() const { return orientation == pxslider_Vertical ? height : width; }
    float clamped(float v) const;
    void send();
};

// The input engine of the element's world, null outside a world or without one.
PexaInputEngine* pexa_widget_input(PexaElement* element);
// The element's own size (see pexa_widget_own_size), else width x height.
void pexa_widget_size(PexaSurfaceElement& widget, float& w, float& h, int16_t width, int16_t height);
// For a press of the mouse on a widget of that size in a world with an input engine: the input
// engine, and the point of the press (the pick's texture coordinates times the size). Null for a
// release, outside such a world, or for a pick without texture coordinates.
PexaInputEngine* pexa_widget_press(PexaElement* element, PexaPickResult* result, bool mouse_down, int32_t width,
                                   int32_t height, int16_t& x, int16_t& y);
