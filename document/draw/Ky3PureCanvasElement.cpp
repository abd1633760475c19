/*
 * Gives a player canvas first say over its scene element's size, visibility and drawing. Each
 * method casts the element's canvas afresh and goes to the base class when the cast gives null or
 * the player canvas declines, so nothing about the canvas is cached here.
 */
#include "Ky3PureCanvasElement.h"

#include "Ky3PlayerCanvasBase.h"

namespace {
Ky3PlayerCanvasBase* playerCanvas(PexaCanvas* canvas)
{
    // A null canvas also casts to null, so one test covers both cases.
    return dynamic_cast<Ky3PlayerCanvasBase*>(canvas);
}
}  // namespace

void Ky3PureCanvasElement::get_canv_wordsize(float& w, float& h)
{
    Ky3PlayerCanvasBase* player = playerCanvas(canvas);
    if ((canvas_flags & pxcanvf_ExplicitSize) != 0 || player == nullptr) {
        PexaCanvasElement::get_canv_wordsize(w, h);
        return;
    }
    w = static_cast<float>(player->get_widthEx());
    h = static_cast<float>(player->get_heightEx());
}

bool Ky3PureCanvasElement::render_reject(PexaMatrix_4x4& model, PexaMatrix_4x4& projection,
                                         PexaRendererInterface* renderer)
{
    if (hide_count != 0 || canvas == nullptr)
        return true;
    Ky3PlayerCanvasBase* player = playerCanvas(canvas);
    // Skips the base's test, so model and projection play no part here.
    if (player != nullptr && player->ready_for_surface_quad())
        return false;
    return PexaCanvasElement::render_reject(model, projection, renderer);
}

void Ky3PureCanvasElement::draw_canvas(PexaRendererInterface* renderer, float w, float h)
{
    Ky3PlayerCanvasBase* player = playerCanvas(canvas);
    if (player != nullptr && player->render(renderer, offset_x, offset_y, w, h, diffuse, additive))
        return;
    PexaCanvasElement::draw_canvas(renderer, w, h);
}
