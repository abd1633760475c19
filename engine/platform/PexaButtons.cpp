/*
 * Paints buttons and captions and turns mouse input into changes of picture. Clicks and tracking
 * messages go to PexaAbstractButton together with the world's broadcaster; afterwards the canvas
 * button picks one of its canvases, while the standard button purges its surface if the pixels are
 * out of date. rebuild_surface then paints the current state, and get_canv_wordsize gives the size
 * it paints at. The caption has no mouse logic and waits for its owner to raise `changed`.
 */
#include "PexaButtons.h"

#include "PexaCanvas.h"
#include "PexaCanvasFont.h"
#include "Pexa3DShape.h"
#include "PexaViewPort.h"
#include "PexaWidgetImages.h"
#include "PexaWorld.h"

namespace
{

// Null without a world, so callers test the world or this result before using the broadcaster.
PexaBroadcaster* tracker_of(PexaElement* element) { return element->world ? &element->world->broadcaster : nullptr; }

} // namespace

long pexa_font_line_height(PexaFont* font)
{
    if (!font)
        return 0;
    long cell_width = 0, cell_height = 0, pitch = 0;
    font->get_font_info(cell_width, cell_height, pitch);
    return cell_height;
}

// --- Canvas button ---------------------------------------------------------------------------

PexaCanvasButton::~PexaCanvasButton()
{
    // Clearing a link gives back the use count the button took when that canvas was set.
    pexa_set_counted_link(canvas_up, static_cast<PexaCanvas*>(nullptr));
    pexa_set_counted_link(canvas_down, static_cast<PexaCanvas*>(nullptr));
    pexa_set_counted_link(canvas_rollover, static_cast<PexaCanvas*>(nullptr));
}

// Selection wins over rollover, and without a rollover canvas the up canvas is used. A missing up
// or down canvas is handed on as null.
void PexaCanvasButton::show_state(bool with_rollover)
{
    if (selected)
        set_canvas(canvas_down);
    else if (with_rollover && rolled_over && canvas_rollover)
        set_canvas(canvas_rollover);
    else
        set_canvas(canvas_up);
}

void PexaCanvasButton::set_canvas_up(PexaCanvas* c)
{
    // The link changes even while the button is selected; the new canvas then appears once
    // show_state picks up again.
    pexa_set_counted_link(canvas_up, c);
    if (!selected)
        set_canvas(canvas_up);
}

void PexaCanvasButton::set_canvas_down(PexaCanvas* c)
{
    pexa_set_counted_link(canvas_down, c);
    if (selected)
        set_canvas(canvas_down);
}

void PexaCanvasButton::set_canvas_rollover(PexaCanvas* c)
{
    pexa_set_counted_link(canvas_rollover, c);
    // Without a world the canvas is kept but the rollover mode stays as it was, so call this once
    // the button is in a world.
    if (PexaBroadcaster* tracker = tracker_of(this))
        set_rollover_mode(canvas_rollover != nullptr, tracker, this);
}

void PexaCanvasButton::select()
{
    // The base call has to come first, because show_state reads `selected`.
    PexaAbstractButton::select();
    show_state(false);
}

void PexaCanvasButton::deselect()
{
    PexaAbstractButton::deselect();
    show_state(false);
}

void PexaCanvasButton::clicked(PexaPickResult* result, bool mouse_down)
{
    if (!world)
        return;
    PexaAbstractButton::clicked(result, mouse_down, tracker_of(this), this);
    // The rollover canvas is not considered here; the next tracking message brings it back if the
    // mouse is still over the button.
    show_state(false);
}

void PexaCanvasButton::listen_to_message(long message, void* param)
{
    // A tracking message is used up here when there is a world; without one it goes on to the base
    // like the rest. The cast relies on this message carrying a PexaMouseTrackPick.
    if (message == pxmsg_MouseTrackHit && world)
    {
        track(static_cast<PexaMouseTrackPick*>(param), tracker_of(this), this);
        show_state(true);
        return;
    }
    PexaCanvasElement::listen_to_message(message, param);
}

// --- Standard button -------------------------------------------------------------------------

PexaStdButton::PexaStdButton()
{
    surface_flags |= 0x1;
    if (!pxg_butdata_ordered)
        pxf_order_bufdata();
}

void PexaStdButton::redraw_if_changed()
{
    // With drawn_state 1 and the button no longer selected, 1 differs from 2 and the surface is
    // purged. A drawn_state of 0 matches neither value, so it purges in both states.
    if (drawn_state != (selected ? 1u : 2u))
        purge_surface();
}

void PexaStdButton::select()
{
    PexaAbstractButton::select();
    purge_surface();
}

void PexaStdButton::deselect()
{
    PexaAbstractButton::deselect();
    purge_surface();
}

void PexaStdButton::clicked(PexaPickResult* result, bool mouse_down)
{
    if (world)
        PexaAbstractButton::clicked(result, mouse_down, tracker_of(this), this);
    redraw_if_changed();
}

void PexaStdButton::listen_to_message(long message, void* param)
{
    if (message == pxmsg_MouseTrackHit && world)
    {
        track(static_cast<PexaMouseTrackPick*>(param), tracker_of(this), this);
        redraw_if_changed();
        return;
    }
    PexaSurfaceElement::listen_to_message(message, param);
}

void PexaStdButton::get_canv_wordsize(float& w, float& h)
{
    // When this helper answers true, its size stands and neither font nor label is looked at.
    if (pexa_widget_own_size(*this, w, h))
        return;
    if (!font)
    {
        w = h = 0.0f;
        return;
    }
    // For a label 40 wide and a line height of 12, a push button without fixed sizes becomes 64 by
    // 19. Check boxes are never lower than 14 and radio buttons never lower than 13 here, however
    // small the font. Another kind leaves w and h unset.
    long const L = font->get_text_length(label);
    long const S = font->get_text_length(" ");
    long const H = pexa_font_line_height(font);
    switch (kind)
    {
    case pxbut_Push:
        w = float(fixed_width != 0 ? fixed_width : L + 24);
        h = float(fixed_height != 0 ? fixed_height : H + 7);
        break;
    case pxbut_CheckBox:
        w = float(L + 14 + S);
        h = float(H >= 12 ? H + 2 : 14);
        break;
    case pxbut_Radio:
        w = float(L + 13 + S);
        h = float(H >= 11 ? H + 2 : 13);
        break;
    default:
        break;
    }
}

void PexaStdButton::rebuild_surface()
{
    if (!font)
    {
        // 0 records that there are no pixels, so the next redraw_if_changed asks for a new
        // painting whatever the state is.
        drawn_state = 0;
        purge_surface();
        return;
    }
    drawn_state = selected ? 1 : 2;
    long const L = font->get_text_length(label);
    long const H = pexa_font_line_height(font);
    float fw = 0.0f, fh = 0.0f;
    get_canv_wordsize(fw, fh);
    long const w = long(fw);
    long const h = long(fh);
    if (kind == pxbut_CheckBox || kind == pxbut_Radio)
    {
        bool const box = kind == pxbut_CheckBox;
        // Check boxes and radio buttons have a transparent background, so the element is blended
        // by alpha; the push button below covers its whole area and is copied.
        blend_src = pxt_Src_Alpha;
        blend_dst = pxt_Inv_Src_Alpha;
        blend_src_alpha = blend_dst_alpha = pxt_Zero;
        surface->create(w, h, nullptr, 1);
        surface->lock(kPexaLockWrite);
        PexaARGBColor clear(0, 0, 0, 0);
        surface->fill(clear);
        int const size = box ? pexa_checkbox_size : pexa_radio_size;
        uint32_t const* image = box ? (selected ? pxs_CheckboxDownData : pxs_CheckboxUpData)
                                    : (selected ? pxs_RadioDownData : pxs_RadioUpData);
        PexaCanvas picture;
        pxf_widget_image_canvas(image, size, picture, surface->is_argb());
        // Centers the picture vertically: a check box 14 high puts it at row 0, one 20 high at 10
        // - 7 = 3.
        surface->draw_full(&picture, 0, h / 2 - (box ? 7 : 6), pxt_Src_Alpha, pxt_Inv_Src_Alpha, 0xFFFFFFFFul);
        // The label starts 2 pixels beyond the 14 or 13 counted in get_canv_wordsize, so it fits
        // when the font's space is at least 2 wide.
        surface->draw_string(label, box ? 16 : 15, h / 2 - H / 2, font, pxt_Src_Alpha, pxt_Inv_Src_Alpha);
        surface->unlock();
        return;
    }
    if (kind != pxbut_Push)
        return;
    blend_src = pxt_One;
    blend_dst = blend_src_alpha = blend_dst_alpha = pxt_Zero;
    surface->create(w, h, nullptr, 1);
    PexaARGBColor black(0, 0, 0, 65535);
    PexaRect whole{0, 0, int32_t(w), int32_t(h)};
    surface->frame_rect(black, whole, pxt_One, pxt_Zero);
    // One pixel in on each side, so that the emboss leaves the black frame visible.
    PexaRect inside{1, 1, int32_t(w - 1), int32_t(h - 1)};
    // Raised: light top and left edges, dark bottom and right; sunken the other way round.
    surface->paint_emboss(inside, selected, highlight_color, outline_color, selected ? pressed_color : face_color,
                          pxt_One, pxt_Zero);
    // A label wider than the button gets a negative start: width 20 and label 40 give x = -10.
    surface->draw_string(label, w / 2 - L / 2, h / 2 - H / 2, font, pxt_Src_Alpha, pxt_Inv_Src_Alpha);
}

// --- Caption ---------------------------------------------------------------------------------

PexaCaption::PexaCaption()
{
    surface_flags |= 0x1;
    blend_src = pxt_Src_Alpha;
    blend_dst = pxt_Inv_Src_Alpha;
    blend_src_alpha = blend_dst_alpha = pxt_Zero;
}

void PexaCaption::update_logic(float elapsed)
{
    // One raised flag costs one purge. A new text or font without the flag is not noticed here.
    if (changed)
    {
        changed = false;
        purge_surface();
    }
    PexaSurfaceElement::update_logic(elapsed);
}

void PexaCaption::get_canv_wordsize(float& w, float& h)
{
    if (pexa_widget_own_size(*this, w, h))
        return;
    if (!font)
    {
        w = h = 0.0f;
        return;
    }
    w = float(font->get_text_length(text));
    h = float(pexa_font_line_height(font));
}

void PexaCaption::rebuild_surface()
{
    if (!font)
    {
        purge_surface();
        return;
    }
    long const L = font->get_text_length(text);
    long const H = pexa_font_line_height(font);
    surface->create(L, H, nullptr, 1);
    PexaARGBColor clear(0, 0, 0, 0);
    surface->fill(clear);
    // Copied, not blended, so the surface keeps the alpha of the glyphs and blending happens once,
    // when the element is drawn.
    surface->draw_string(text, 0, 0, font, pxt_One, pxt_Zero);
}
