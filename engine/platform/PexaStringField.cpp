/*
 * Edits one line of text, kept one byte per character, with a selection that doubles as the caret
 * when its two ends are equal. Keys and edit commands arrive through listen_to_message, presses
 * through clicked, and update_logic drives the blinking, a delayed focus and selection by
 * dragging. Each of these alters text, selection_start, selection_end or scroll and purges the
 * surface, which rebuild_surface draws again. Code that changes the text brings the selection back
 * into range through clamp_selection or check_length, as the drawing and editing code uses both
 * ends as indexes into the text.
 */
#include "PexaStringField.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "PexaCanvas.h"
#include "PexaCanvasFont.h"
#include "PexaClipboard.h"
#include "PexaEvent.h"
#include "PexaEventManager.h"
#include "PexaInputEngine.h"
#include "PexaMoveableMem.h"
#include "PexaPlatformPort.h"
#include "PexaScroller.h"
#include "PexaViewPort.h"
#include "PexaWorld.h"

namespace
{

constexpr uint32_t double_click_ms = 600;
constexpr int64_t blink_ms = 600;
constexpr float edge_scroll_ms = 60.0f;

bool is_word_character(unsigned char c)
{
    // A space passes as well, so a field with the word filter can hold several words.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')
        return true;
    // The accented small letters a-grave to u-diaeresis of the word set, in Latin-1.
    static constexpr unsigned char accented[] = {0xE0, 0xE2, 0xE4, 0xE3, 0xE7, 0xE9, 0xE8, 0xEA, 0xEC,
                                                 0xEE, 0xEF, 0xF2, 0xF4, 0xF6, 0xF5, 0xF9, 0xFB, 0xFC};
    return std::find(std::begin(accented), std::end(accented), c) != std::end(accented);
}

} // namespace

// The one field that is waiting for a delayed focus. clicked moves it to a new field and clears
// the old one's waiting flag; update_logic and the destructor reset it.
PexaStringField* PexaStringField::select_waiting_field = nullptr;

PexaStringField::PexaStringField()
{
    blend_src = pxt_Src_Alpha;
    blend_dst = pxt_Inv_Src_Alpha;
    blend_src_alpha = blend_dst_alpha = pxt_Zero;
    purge_surface();
}

PexaStringField::~PexaStringField()
{
    // The pointer is static and outlives the field, so it would be left dangling.
    if (select_waiting_field == this)
        select_waiting_field = nullptr;
    // Leaves the focus quietly: nothing of the field may be reached any more.
    if (PexaFocus::focus == this)
        PexaFocus::focus = nullptr;
}

void PexaStringField::send(int32_t message)
{
    broadcast_message(message, message_parameter ? message_parameter : this);
}

void PexaStringField::show_caret()
{
    // Showing the caret and restarting its interval together keeps it steady while the user types
    // or moves it.
    caret_shown = true;
    blink_time = pxf_platform_millisecs();
}

void PexaStringField::clamp_selection()
{
    long const n = text_length();
    // The start is limited first because it is the lower bound for the end; afterwards 0 <= start
    // <= end <= length holds. For a text of 3 characters, start 5 and end 1 both become 3.
    selection_start = int32_t(std::clamp<long>(selection_start, 0, n));
    selection_end = int32_t(std::clamp<long>(selection_end, selection_start, n));
}

void PexaStringField::set_string(std::string const& s)
{
    text = s;
    check_length();
    purge_surface();
}

void PexaStringField::check_length()
{
    // A maximum of 0 or less means no limit. The selection is clamped in either case, since the
    // text may have become shorter in some other way.
    if (maximum_length > 0 && text_length() > maximum_length)
    {
        text.resize(std::size_t(maximum_length));
        purge_surface();
    }
    clamp_selection();
}

void PexaStringField::recalc_size()
{
    if (!font)
        return;
    long const w = 2L * margin + extra_width + font->get_text_length(text);
    // The sum is limited while still a long, before it is narrowed to 16 bits: margin 4, extra 10
    // and a text 80 wide make 98.
    width = int16_t(std::min<long>(w, maximum_width));
}

long PexaStringField::str2pix(long i)
{
    if (i < 1 || !font)
        return 0;
    if (i >= text_length())
        return font->get_text_length(text);
    // Measures the whole text before the position, giving the caret's distance from the start of
    // the text without margin or scroll.
    return font->get_text_length(text.substr(0, std::size_t(i)));
}

long PexaStringField::pix2str(long x)
{
    if (!font)
        return 0;
    long const n = text_length();
    for (long i = 0; i < n; ++i)
        if (font->get_text_length(text.substr(0, std::size_t(i + 1))) > x)
            return i;
    return n;
}

void PexaStringField::scroll_to_selection(bool end)
{
    long const x = str2pix(end ? selection_end : selection_start);
    long const d = x - scroll;
    // The width left for text between the two margins.
    long const room = long(width) - 2L * margin;
    if (d >= 0 && d <= room)
    {
        scroll = std::max(scroll, 0);
        return;
    }
    // Scrolls just far enough: a caret left of the view goes to its left edge, one beyond the
    // right to the right edge. With x = 250, room 100 and scroll 0, the new scroll is 150.
    scroll = int32_t(d < 0 ? x : x - room);
    purge_surface();
    scroll = std::max(scroll, 0);
}

void PexaStringField::erase_selection()
{
    // A bare caret or a selection out of range erases nothing, which lets callers use this without
    // testing for a selection first.
    if (text.empty() || selection_start >= selection_end || selection_start < 0 ||
        selection_end > text_length())
        return;
    text.erase(std::size_t(selection_start), std::size_t(selection_end - selection_start));
    // The caret stays where the erased part began.
    selection_end = selection_start;
    clamp_selection();
    show_caret();
    purge_surface();
    scroll_to_selection(false);
}

void PexaStringField::clip_copy()
{
    if (text.empty() || selection_start >= selection_end || selection_start < 0 ||
        selection_end > text_length())
        return;
    std::string const part = text.substr(std::size_t(selection_start), std::size_t(selection_end - selection_start));
    // The block holds exactly the selected characters with no terminator, so clip_paste has to go
    // by the block's size.
    PexaMoveableMem block(long(part.size()));
    std::memcpy(block.lock(), part.data(), part.size());
    block.unlock();
    PexaClipboard::open();
    PexaClipboard::clear();
    PexaClipboard::add_clip(pxclip_Text, block);
    PexaClipboard::close();
}

void PexaStringField::clip_cut()
{
    // The copy has to come first, as erasing removes the text it reads.
    clip_copy();
    erase_selection();
}

void PexaStringField::clip_paste()
{
    if (!PexaClipboard::clip_exist(pxclip_Text))
        return;
    PexaMoveableMem block;
    if (!PexaClipboard::get_clip(pxclip_Text, block))
        return;
    long const size = block.getsize();
    // The characters are copied into a string while the block is locked.
    std::string pasted(static_cast<char const*>(block.lock()), std::size_t(std::max(size, 0L)));
    block.unlock();
    // Erasing before measuring lets the replaced characters make room: with maximum 10, a text of
    // 8 and 3 of them selected, 5 remain and 5 may be pasted.
    erase_selection();
    clamp_selection();
    // Only what fits under the maximum length goes in; the text after the caret stays.
    if (maximum_length > 0)
        pasted.resize(std::size_t(std::clamp<long>(maximum_length - text_length(), 0, long(pasted.size()))));
    text.insert(std::size_t(selection_start), pasted);
    // The caret ends up behind the pasted part, ready for more typing.
    selection_start = selection_end = selection_start + int32_t(pasted.size());
    check_length();
    clamp_selection();
    scroll_to_selection(false);
    show_caret();
    purge_surface();
}

bool PexaStringField::update_message_state(long command, bool& enabled, bool&)
{
    // The numbers are those that listen_to_message carries out: -125 selects all, -124 erases,
    // -123 pastes, -122 copies and -121 cuts. The result tells whether the command is one of
    // these, and enabled whether it would do anything now.
    switch (command)
    {
    case -125:
        enabled = !text.empty() && !(selection_start == 0 && selection_end >= text_length());
        return true;
    case -124:
    case -122:
    case -121:
        enabled = selection_start < selection_end;
        return true;
    case -123:
        enabled = PexaClipboard::clip_exist(pxclip_Text);
        return true;
    default:
        return false;
    }
}

void PexaStringField::update_focus(bool on)
{
    if (on)
    {
        caret_shown = true;
        // A negative time tells update_logic to start the blink interval at its next call.
        blink_time = -1;
        if (select_all_on_focus)
        {
            selection_start = 0;
            selection_end = int32_t(text_length());
        }
        purge_surface();
        return;
    }
    // An automatically sized field goes back to showing its text from the beginning once editing
    // ends.
    if (auto_size)
        scroll = 0;
    caret_shown = false;
    purge_surface();
    // Sent last, when the field's own state is already that of an idle one.
    if (end_edit_message != 0)
        send(end_edit_message);
}

void PexaStringField::get_canv_wordsize(float& w, float& h)
{
    if (pexa_widget_own_size(*this, w, h))
        return;
    w = width;
    h = height;
}

bool PexaStringField::before_leading_minus() const
{
    // The character goes at the selection's start, replacing the selection.
    long const n = text_length();
    long const at = std::clamp<long>(selection_start, 0, n);
    long const rest = selection_start >= 0 && selection_start < selection_end && selection_end <= n ? selection_end : at;
    // Guards the number filters against text in front of a sign. In "-5" with the caret at 0,
    // typing 3 would give "3-5", so the answer is true. With the minus itself selected, the
    // character replaces it, the next one is 5 and the answer is false.
    return at == 0 && rest < n && text[std::size_t(rest)] == '-';
}

bool PexaStringField::process_keyfilter(unsigned char c)
{
    // Character 0 is what the window system gives for keys without a
    // character (modifiers, keys outside Latin-1): never text.
    if (c == 0)
        return false;
    bool const digit = c >= '0' && c <= '9';
    switch (filter_kind)
    {
    case pxsf_Integer:
        // The sign is accepted while the text is empty, and the decimal filter takes a point while
        // there is none yet. Both look at the text as it is before key_down erases the selection.
        return !before_leading_minus() && (digit || (c == '-' && text.empty()));
    case pxsf_Decimal:
        return !before_leading_minus() &&
               (digit || (c == '-' && text.empty()) || (c == '.' && text.find('.') == std::string::npos));
    case pxsf_Word:
        return is_word_character(c);
    case pxsf_Text:
        // strchr also finds the string's terminator, so the early return for character 0 is what
        // keeps it from passing here.
        return is_word_character(c) || std::strchr("@-.();,#\"%$*+[]{}!?/\\'_><~", c) != nullptr;
    default:
        return true;
    }
}

void PexaStringField::key_down(PexaEvent& event)
{
    bool const shift = (event.modifiers & pxmod_Shift) != 0;
    long const n = text_length();
    switch (event.special_key)
    {
    case pxkey_None:
    {
        // Keys held with Command or Control are shortcuts, not text.
        if (event.modifiers & (pxmod_Command | pxmod_Control))
            return;
        auto const c = static_cast<unsigned char>(event.char_code);
        // The selection is erased after the filter has accepted the character, so a refused key
        // leaves the selected text alone.
        if (process_keyfilter(c))
        {
            erase_selection();
            clamp_selection();
            // A full field takes no more characters.
            if (maximum_length <= 0 || text_length() < maximum_length)
            {
                text.insert(std::size_t(selection_start), 1, char(c));
                selection_start = selection_end = selection_start + 1;
            }
        }
        show_caret();
        purge_surface();
        scroll_to_selection(false);
        return;
    }
    case pxkey_Backspace:
    case pxkey_Delete:
        if (!text.empty())
        {
            // A selection is removed as a whole by either key. Otherwise Backspace takes the
            // character before the caret and moves it back, while Delete takes the one after it
            // and the caret stays.
            if (selection_start < selection_end)
                erase_selection();
            else if (event.special_key == pxkey_Backspace && selection_start > 0 && selection_start <= n)
            {
                text.erase(std::size_t(selection_start - 1), 1);
                selection_start = selection_end = selection_start - 1;
            }
            else if (event.special_key == pxkey_Delete && selection_start >= 0 && selection_start < n)
                text.erase(std::size_t(selection_start), 1);
        }
        show_caret();
        purge_surface();
        scroll_to_selection(false);
        return;
    case pxkey_Return:
    case pxkey_Enter:
        set_focus(false);
        return;
    case pxkey_LeftArrow:
        // No anchor is kept for keyboard selection: Shift with Left moves the start, and Shift
        // with Right moves the end. Without Shift, an existing selection collapses to its left end
        // here and to its right end for the right arrow, without a further step.
        if (shift)
            selection_start = std::max(selection_start - 1, 0);
        else if (selection_start == selection_end)
            selection_start = selection_end = std::max(selection_start - 1, 0);
        else
            selection_end = selection_start;
        show_caret();
        purge_surface();
        scroll_to_selection(false);
        return;
    case pxkey_RightArrow:
        show_caret();
        purge_surface();
        if (shift)
        {
            selection_end = int32_t(std::min<long>(selection_end + 1, n));
            // Scrolls to the end of the selection, as that is the side being moved.
            scroll_to_selection(true);
            return;
        }
        if (selection_start == selection_end)
            selection_start = selection_end = int32_t(std::min<long>(selection_end + 1, n));
        else
            selection_start = selection_end = int32_t(std::min<long>(selection_end, n));
        scroll_to_selection(false);
        return;
    case pxkey_TopArrow:
        selection_start = 0;
        // With Shift the end stays put, so the selection reaches from the start of the text to
        // where it ended before.
        if (!shift)
            selection_end = 0;
        show_caret();
        purge_surface();
        scroll_to_selection(false);
        return;
    case pxkey_BottomArrow:
        show_caret();
        purge_surface();
        selection_end = int32_t(n);
        if (shift)
        {
            scroll_to_selection(true);
            return;
        }
        selection_start = int32_t(n);
        scroll_to_selection(false);
        return;
    default:
        return;
    }
}

void PexaStringField::listen_to_message(long message, void* param)
{
    // A field that isn't visible gives up the focus and ignores the message, though its text is
    // still held to the maximum length.
    if (!getvisible_extend())
    {
        if (holds_focus())
            set_focus(false);
        check_length();
        return;
    }
    switch (message)
    {
    case kPexaMsgSystemEvent:
        if (param && holds_focus() && static_cast<PexaEvent*>(param)->kind == pxevt_KeyDown)
            key_down(*static_cast<PexaEvent*>(param));
        break;
    case -121:
        clip_cut();
        break;
    case -122:
        clip_copy();
        break;
    case -123:
        clip_paste();
        break;
    case -124:
        erase_selection();
        break;
    case -125:
        selection_start = 0;
        selection_end = int32_t(text_length());
        purge_surface();
        break;
    case kPexaMsgFocusQuery:
        // The question is answered by writing into the sender's bool.
        if (param)
            *static_cast<bool*>(param) = holds_focus();
        break;
    default:
        break;
    }
    // Runs after each handled or ignored message, so a lowered maximum_length takes effect at the
    // next one.
    check_length();
}

void PexaStringField::clicked(PexaPickResult* result, bool)
{
    int32_t px = 0, py = 0;
    if (result && !result->sub_info.empty())
    {
        px = int32_t(result->sub_info.front().u * float(width));
        py = int32_t(result->sub_info.front().v * float(height));
    }
    uint32_t const now = pxf_platform_millisecs();
    // The unsigned difference stays right when the millisecond counter wraps round. A
    // last_click_time of 0 stands for no click yet.
    bool const soon = last_click_time != 0 && now - last_click_time <= double_click_ms;
    bool const refuses = (focus_flags & 1) != 0;
    // In this mode a single click just sends click_message, and a second one within the
    // double-click time starts editing.
    if (click_to_edit)
    {
        if (soon)
        {
            if (refuses)
                send(refused_click_message);
            else
                set_focus(true);
        }
        else if (click_message != 0)
            send(click_message);
    }
    else if (refuses)
        send(refused_click_message);
    else if (focus_delay != 0.0f && PexaFocus::focus && !holds_focus())
    {
        // The field that has the focus gives it up at once, while this one waits until
        // update_logic sees focus_delay run out. When no field has the focus there is no wait.
        PexaFocus::focus->set_focus(false);
        if (!waiting)
        {
            // The field that waited before must lose its flag too, or it would still take the
            // focus when its own time is up.
            if (select_waiting_field && select_waiting_field != this)
                select_waiting_field->waiting = false;
            select_waiting_field = this;
            waiting = true;
            focus_wait_start = now;
        }
    }
    else
    {
        set_focus(true);
        bool const near = std::abs(px - last_click_x) <= 1 && std::abs(py - last_click_y) <= 1;
        // A double click selects everything, but when everything is selected already the click
        // places the caret instead, so a further click gets out of the full selection.
        bool const all_selected = !text.empty() && selection_start == 0 && selection_end >= text_length();
        if (soon && near && !all_selected)
        {
            selection_start = 0;
            selection_end = int32_t(text_length());
            purge_surface();
        }
        else
            start_selecting(px, py);
    }
    last_click_time = now;
    last_click_x = px;
    last_click_y = py;
}

void PexaStringField::start_selecting(int32_t x, int32_t y)
{
    PexaInputEngine* input = pexa_widget_input(this);
    if (!input)
        return;
    selecting = true;
    // The mouse position is in the input engine's coordinates and x in the field's pixels. Keeping
    // both lets process_selecting turn mouse movement into a position in the field.
    input->get_mouse_position(mouse_start_x, mouse_start_y);
    click_x = x;
    click_y = y;
    scroll_time = 0.0f;
    // Adds the scroll and takes off the margin to get from field to text pixels: x = 34, scroll 20
    // and margin 4 give 50.
    selection_start = selection_end = int32_t(pix2str(x + scroll - margin));
    purge_surface();
}

void PexaStringField::process_selecting(float elapsed)
{
    PexaInputEngine* input = pexa_widget_input(this);
    if (!selecting || !input)
        return;
    // The button is polled, so the drag also ends when it is let go outside the field.
    if (!input->mouse_down())
    {
        selecting = false;
        return;
    }
    short mx = 0, my = 0;
    input->get_mouse_position(mx, my);
    int32_t const dx = mx - mouse_start_x;
    int32_t const px = click_x + dx;
    int32_t const old_scroll = scroll;
    // With the pointer beyond an edge the selection grows by one character for each edge_scroll_ms
    // of elapsed time, and the view follows. In between, the function returns with the selection
    // unchanged.
    if (px < 0 || px > width)
    {
        scroll_time += elapsed;
        if (scroll_time >= edge_scroll_ms)
        {
            if (px < 0)
            {
                selection_start = std::max(selection_start - 1, 0);
                scroll_to_selection(false);
            }
            else
            {
                selection_end = int32_t(std::min<long>(selection_end + 1, text_length()));
                scroll_to_selection(true);
            }
            scroll_time = 0.0f;
        }
        else
            return;
    }
    int32_t const index = int32_t(pix2str(scroll - margin + px));
    // The side of the press on which the mouse lies decides which end follows it.
    if (dx > 0)
        selection_end = index;
    else
        selection_start = index;
    // Shifts both reference points by the distance scrolled, so that the pointer keeps its place
    // in the field while dx counts from the press in the text. After scrolling by 10, click_x 50
    // and mouse start 200 become 40 and 190; a mouse at 210 still gives 60, but dx grows from 10
    // to 20.
    int32_t const moved = scroll - old_scroll;
    click_x -= moved;
    mouse_start_x = int16_t(mouse_start_x - moved);
    clamp_selection();
    purge_surface();
}

void PexaStringField::update_logic(float elapsed)
{
    PexaSurfaceElement::update_logic(elapsed);
    uint32_t const now = pxf_platform_millisecs();
    // Comes before the focus test below, because a waiting field doesn't hold the focus yet.
    if (waiting && float(now - focus_wait_start) >= focus_delay)
    {
        if (select_waiting_field == this)
            select_waiting_field = nullptr;
        waiting = false;
        set_focus(true);
    }
    if (!holds_focus())
        return;
    if (!getvisible_extend())
    {
        set_focus(false);
        return;
    }
    if (blink_time < 0)
        blink_time = now;
    if (int64_t(now) - blink_time >= blink_ms)
    {
        caret_shown = !caret_shown;
        blink_time = now;
        purge_surface();
    }
    process_selecting(elapsed);
}

void PexaStringField::draw_selection()
{
    if (!holds_focus())
        return;
    long const n = text_length();
    int32_t const h = height;
    // A full selection colours the whole canvas, margins included, rather than just the columns
    // behind the text.
    if (n > 0 && selection_start == 0 && selection_end >= n)
    {
        surface->fill(selection_color, nullptr, pxt_One, pxt_Zero);
        return;
    }
    // Canvas column of the text's first character, negative once it is scrolled out: margin 4 and
    // scroll 20 give -16.
    long const origin = long(margin) - scroll;
    if (selection_start < selection_end)
    {
        PexaRect columns{int32_t(origin + str2pix(selection_start)), 0, int32_t(origin + str2pix(selection_end)), h};
        surface->fill(selection_color, &columns, pxt_One, pxt_Zero);
        return;
    }
    if (caret_shown)
    {
        int32_t const x = int32_t(origin + str2pix(selection_start));
        PexaRect line{x, 0, x + 1, h};
        surface->fill(caret_color, &line, pxt_One, pxt_Zero);
    }
}

void PexaStringField::draw_text()
{
    // The selection goes first because its fill replaces the pixels it covers, and the text is
    // then blended over it.
    draw_selection();
    surface->draw_string(text, long(margin) - scroll, margin, font, pxt_Src_Alpha, pxt_Inv_Src_Alpha);
}

void PexaStringField::rebuild_surface()
{
    if (!font)
    {
        purge_surface();
        return;
    }
    // Has to come before create, which uses the width set here.
    if (auto_size)
        recalc_size();
    surface->create(width, height, nullptr, 1);
    // An idle field with text shows the text alone, without background or frame. An empty one
    // keeps its box so that the user can still find it.
    if (transparent_when_idle && !holds_focus() && !text.empty())
    {
        PexaARGBColor clear(0, 0, 0, 0);
        surface->fill(clear);
        draw_text();
        return;
    }
    surface->fill(background_color, nullptr, pxt_One, pxt_Zero);
    draw_text();
    PexaRect whole{0, 0, width, height};
    // Drawn last, so that scrolled text running to the edge doesn't cover the frame.
    surface->frame_emboss(whole, true, light_color, dark_color, pxt_One, pxt_Zero);
}
