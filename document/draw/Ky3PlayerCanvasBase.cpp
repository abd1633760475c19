/*
 * Gives derived canvases defaults that describe a plain pixel canvas: the shown size is the stored
 * size, and each question about a GPU image is answered with false. A caller that gets false from
 * start_surface_quad must not go on to draw quads. The factory kept here lets code obtain a
 * GPU-capable canvas without knowing its class.
 */
#include "Ky3PlayerCanvasBase.h"

int Ky3PlayerCanvasBase::get_widthEx()
{
    return static_cast<int>(width);
}

int Ky3PlayerCanvasBase::get_heightEx()
{
    return static_cast<int>(height);
}

bool Ky3PlayerCanvasBase::ready_for_surface_quad()
{
    return false;
}

bool Ky3PlayerCanvasBase::render(PexaRendererInterface*, float, float, float, float, const PexaFARGBColor&,
                             const PexaFARGBColor&)
{
    return false;
}

bool Ky3PlayerCanvasBase::start_surface_quad(PexaRendererInterface*, bool, int, int)
{
    return false;
}

void Ky3PlayerCanvasBase::draw_surface_quad(PexaRendererInterface*, Pexa3DPoint&, Pexa3DPoint&, Pexa3DPoint&,
                                        Pexa3DPoint&, PexaFARGBColor&, PexaFARGBColor&, pxt_FillMode)
{
}

void Ky3PlayerCanvasBase::end_surface_quad(PexaRendererInterface*) {}

bool Ky3PlayerCanvasBase::getTextBounds(float&, float&, float&, float&, float&, float&, float&, float&, bool)
{
    // The eight references are left untouched, so callers must not read them after false.
    return false;
}

void Ky3PlayerCanvasBase::applyFilters(bool, bool&, Ky3PurePixelFilterListBase*, PexaCanvas*, bool, bool) {}

namespace {
Ky3PlayerCanvasBase::Maker& installedMaker()
{
    static Ky3PlayerCanvasBase::Maker maker;
    return maker;
}
}  // namespace

void Ky3PlayerCanvasBase::setMaker(Maker maker)
{
    // Replaces any earlier maker; passing an empty one makes make() return null again.
    installedMaker() = std::move(maker);
}

Ky3PlayerCanvasBase* Ky3PlayerCanvasBase::make()
{
    return installedMaker() ? installedMaker()() : nullptr;
}
