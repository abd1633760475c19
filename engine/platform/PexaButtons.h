// Buttons and captions: scene elements of a world that draw a canvas and take the mouse through
// the logic of PexaAbstractButton.
#pragma once

#include <cstdint>
#include <string>

#include "PexaARGBColor.h"
#include "PexaCanvasElement.h"
#include "PexaWidgetBase.h"

class PexaCanvas;
class PexaFont;

// A button that shows one of three canvases its owner supplies: up, down, and rollover (while
// the mouse is over it in rollover mode). It counts itself in the use count of each canvas it
// holds.
class PexaCanvasButton : public PexaCanvasElement, public PexaAbstractButton
{
public:
    PexaCanvasButton() = default;
    ~PexaCanvasButton() override;

    void listen_to_message(long message, void* param) override;
    void clicked(PexaPickResult* result, bool mouse_down) override;
    virtual void set_canvas_up(PexaCanvas* c);
    virtual void set_canvas_down(PexaCanvas* c);
    // Rollover mode is on exactly while a rollover canvas is set; needs a world.
    virtual void set_canvas_rollover(PexaCanvas* c);
    void select() override;
    void deselect() override;

    PexaCanvas* canvas_up = nullptr;
    PexaCanvas* canvas_down = nullptr;
    PexaCanvas* canvas_rollover = nullptr;

private:
    // Down when selected, else rollover when rolled over (with one) when asked, else up.
    void show_state(bool with_rollover);
};

// Kinds of the standard button.
enum : uint32_t
{
    pxbut_Push = 0,
    pxbut_CheckBox = 1,
    pxbut_Radio = 2,
};

// A push button, check box or radio button that paints itself with a bitmap font.
class PexaStdButton : public PexaSurfaceElement, public PexaAbstractButton
{
public:
    // Automatic purge on; the widget images are put into native order once per process.
    PexaStdButton();
    ~PexaStdButton() override = default;

    void listen_to_message(long message, void* param) override;
    void clicked(PexaPickResult* result, bool mouse_down) override;
    void get_canv_wordsize(float& w, float& h) override;
    void rebuild_surface() override;
    void select() override;
    void deselect() override;

    std::string label;
    uint32_t kind = pxbut_Push;
    int32_t fixed_width = 0;
    int32_t fixed_height = 0;
    PexaFont* font = nullptr;
    PexaFARGBColor outline_color{0.2667f, 0.2667f, 0.2667f, 1.0f};
    PexaFARGBColor highlight_color{0.9333f, 0.9333f, 0.9333f, 1.0f};
    PexaFARGBColor face_color{0.8f, 0.8f, 0.8f, 1.0f};
    PexaFARGBColor pressed_color{0.6667f, 0.6667f, 0.6667f, 1.0f};
    // 0 no pixels, 1 the pixels show the selected state, 2 the unselected one.
    uint32_t drawn_state = 0;

private:
    // Redraws unless the pixels already show the state.
    void redraw_if_changed();
};

// A line of text in a bitmap font, drawn with source alpha blending.
class PexaCaption : public PexaSurfaceElement
{
public:
    PexaCaption();
    ~PexaCaption() override = default;

    // Redraws once its owner raised `changed`.
    void update_logic(float elapsed) override;
    void get_canv_wordsize(float& w, float& h) override;
    void rebuild_surface() override;

    std::string text;
    PexaFont* font = nullptr;
    bool changed = false;
};

// The line height of a font (0 without one).
long pexa_font_line_height(PexaFont* font);
