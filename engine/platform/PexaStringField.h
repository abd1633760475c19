// The engine's one-line text entry: a surface element of a world that draws its text in a bitmap
// font, takes the keyboard focus, edits its text with the keys of the event manager, selects with
// the mouse (scrolling at the edges), filters typed characters by kind and answers the clipboard
// commands of the edit menu.
#pragma once

#include <cstdint>
#include <string>

#include "PexaARGBColor.h"
#include "PexaCanvasElement.h"
#include "PexaWidgetBase.h"

class PexaFont;
struct PexaEvent;

// Kinds of typed characters a field accepts; any other value accepts every character.
enum : uint32_t
{
    pxsf_Integer = 1, // digits, "-" only first
    pxsf_Decimal = 2, // digits, "-" only first, one "."
    pxsf_Word = 3,    // letters, digits, the blank and the accented letters of the word set
    pxsf_Text = 4,    // a word's characters and common punctuation
};

class PexaStringField : public PexaSurfaceElement, public PexaBroadcaster, public PexaFocus
{
public:
    // Blends with source alpha; nothing is drawn until a font is set.
    PexaStringField();
    ~PexaStringField() override;

    void update_logic(float elapsed) override;
    void listen_to_message(long message, void* param) override;
    void clicked(PexaPickResult* result, bool mouse_down) override;
    void get_canv_wordsize(float& w, float& h) override;
    void rebuild_surface() override;
    void update_focus(bool on) override;

    // Replaces the text (cut to the maximum length).
    virtual void set_string(std::string const& s);
    // Answers for select all (-125), clear (-124), copy (-122), cut (-121) and paste (-123).
    bool update_message_state(long command, bool& enabled, bool& checked) override;
    // Scrolls the text so that the start (false) or the end (true) of the selection shows.
    virtual void scroll_to_selection(bool end);
    virtual void erase_selection();
    virtual void clip_copy();
    virtual void clip_cut();
    virtual void clip_paste();
    virtual void draw_text();
    virtual void draw_selection();
    // The automatic width from the text.
    virtual void recalc_size();
    // Whether the filter kind accepts the typed character (never character
    // 0; in the number kinds nothing goes before a leading "-").
    virtual bool process_keyfilter(unsigned char c);
    virtual void start_selecting(int32_t x, int32_t y);
    virtual void process_selecting(float elapsed);

    // Cuts the text to the maximum length and keeps the selection inside it.
    void check_length();
    // Whether a character typed now would go at position 0, before a "-"
    // that stays.
    bool before_leading_minus() const;
    // Width in pixels of the first i characters.
    long str2pix(long i);
    // The character index under x text pixels.
    long pix2str(long x);

    int32_t refused_click_message = 0;
    int32_t click_message = 0;
    int32_t end_edit_message = 0;
    int16_t width = 0;
    int16_t height = 0;
    int16_t margin = 3;
    PexaFARGBColor light_color{1.0f, 1.0f, 1.0f, 1.0f};
    PexaFARGBColor dark_color{0.4f, 0.4f, 0.4f, 1.0f};
    PexaFARGBColor background_color{0.9333f, 0.9333f, 0.9333f, 1.0f};
    PexaFARGBColor selection_color{0.6667f, 0.6667f, 0.6667f, 1.0f};
    PexaFARGBColor caret_color{0.0f, 0.0f, 0.0f, 1.0f};
    std::string text;
    PexaFont* font = nullptr;
    bool caret_shown = false;
    // Clock milliseconds of the last blink change; -1 before the first.
    int64_t blink_time = -1;
    uint32_t filter_kind = pxsf_Text;
    bool transparent_when_idle = true;
    bool auto_size = true;
    bool click_to_edit = false;
    bool select_all_on_focus = false;
    uint16_t maximum_width = 640;
    uint16_t extra_width = 5;
    // Clock milliseconds of the last click; 0 before the first.
    uint32_t last_click_time = 0;
    // Parameter of the three messages; null sends the field itself.
    void* message_parameter = nullptr;
    // Clock milliseconds when the wait for the focus began.
    uint32_t focus_wait_start = 0;
    float focus_delay = 0.0f;
    bool waiting = false;
    int32_t scroll = 0;
    int32_t selection_start = 0;
    int32_t selection_end = 0;
    bool selecting = false;
    int16_t mouse_start_x = 0;
    int16_t mouse_start_y = 0;
    int32_t click_x = 0;
    int32_t click_y = 0;
    float scroll_time = 0.0f;
    int32_t last_click_x = 0;
    int32_t last_click_y = 0;
    // Characters; 0 leaves the length free.
    int32_t maximum_length = 0;

    // The field waiting for its focus delay, or null.
    static PexaStringField* select_waiting_field;

private:
    void key_down(PexaEvent& event);
    void send(int32_t message);
    void show_caret();
    void clamp_selection();
    bool holds_focus() const { return PexaFocus::focus == this; }
    long text_length() const { return long(text.size()); }
};
