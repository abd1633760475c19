/*
 * Supplies the canvas behaviour for the case without a GPU image: drawing requests answer false,
 * so callers fall back to the pixels, and the remaining operations do nothing. Canvases that do
 * hold images come from a replaceable factory, which make() calls once setMaker() has installed
 * it.
 */
#include "Ky3PlayerCanvas.h"

int Ky3PlayerCanvas::get_widthEx()
{
    return static_cast<int>(width);
}

int Ky3PlayerCanvas::get_heightEx()
{
    return static_cast<int>(height);
}

bool Ky3PlayerCanvas::ready_for_surface_quad()
{
    return false;
}

bool Ky3PlayerCanvas::render(PexaRendererInterface*, float, float, float, float, const PexaFARGBColor&,
                             const PexaFARGBColor&)
{
    return false;
}

bool Ky3PlayerCanvas::start_surface_quad(PexaRendererInterface*, bool, int, int)
{
    return false;
}

void Ky3PlayerCanvas::draw_surface_quad(PexaRendererInterface*, Pexa3DPoint&, Pexa3DPoint&, Pexa3DPoint&,
                                        Pexa3DPoint&, PexaFARGBColor&, PexaFARGBColor&, pxt_FillMode)
{
}

void Ky3PlayerCanvas::end_surface_quad(PexaRendererInterface*) {}

bool Ky3PlayerCanvas::getTextBounds(float&, float&, float&, float&, float&, float&, float&, float&, bool)
{
    return false;
}

void Ky3PlayerCanvas::applyFilters(bool, bool&, Ky3PurePixelFilterListBase*, PexaCanvas*, bool, bool) {}

namespace {
Ky3PlayerCanvas::Maker& installedMaker()
{
    // A function-local static is constructed on first use, so setMaker() works even during static
    // initialisation.
    static Ky3PlayerCanvas::Maker maker;
    return maker;
}
}  // namespace

void Ky3PlayerCanvas::setMaker(Maker maker)
{
    installedMaker() = std::move(maker);
}

Ky3PlayerCanvas* Ky3PlayerCanvas::make()
{
    // An empty std::function would throw when called, hence the test; null tells the caller that
    // no maker is installed.
    return installedMaker() ? installedMaker()() : nullptr;
}
