/*
 * Implements the colour, blending, pixel filter and keyframe handling shared by representations
 * that draw through a canvas element. The surface settings live in the element that surfaceElement
 * returns, not here; when it returns null, setters do nothing and getters give neutral values. The
 * filter canvas is made on first need and owned here, and making it also registers the
 * representation for periodical updates. Keyframes go through the same getters and setters, so
 * recording and applying follow what a derived class provides.
 */
#include "Ky3PureWORCanvasSurface.h"

#include <array>
#include <limits>

#include "Ky3PlayerTools.h"
#include "Ky3PurePixelFilterCanvasBase.h"
#include "Ky3PurePixelFilterListBase.h"
#include "Ky3PureTimeLine.h"
#include "PexaCanvasElement.h"

namespace {

// A keyframe value as an integer: truncated, saturated, 0 when not a number.
int32_t truncated(double value)
{
    // NaN is the one value that differs from itself.
    if (!(value == value))
        return 0;
    // The limits are tested before the cast because converting an out-of-range double to an
    // integer is undefined. 2.9 gives 2, -2.9 gives -2 and 3e9 gives 2147483647.
    if (value >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The values index both trackNames and the array in recordKeyframes, so the three must keep the
// same order. The four modulate tracks must stay adjacent, since applyKeyframes reaches them by
// adding a channel number to the first.
enum SurfaceTrack {
    trackModulateR,
    trackModulateG,
    trackModulateB,
    trackModulateA,
    trackBlendSrc,
    trackBlendDest,
    trackBlendSrcAlpha,
    trackBlendDestAlpha,
    trackBlendEquation,
    trackCount,
};

const std::array<PexaUniString, trackCount>& trackNames()
{
    // Built on the first call and then shared, so the strings are not made again for each recorded
    // or applied frame.
    static const std::array<PexaUniString, trackCount> names = {
        PexaUniString("surfaceColorModulate_R"),   PexaUniString("surfaceColorModulate_G"),
        PexaUniString("surfaceColorModulate_B"),   PexaUniString("surfaceColorModulate_A"),
        PexaUniString("surfaceBlendFuncSrc"),      PexaUniString("surfaceBlendFuncDest"),
        PexaUniString("surfaceBlendFuncSrcAlpha"), PexaUniString("surfaceBlendFuncDestAlpha"),
        PexaUniString("surfaceBlendEquation"),
    };
    return names;
}

}  // namespace

Ky3PureWORCanvasSurface::~Ky3PureWORCanvasSurface()
{
    delete pixelFilterCanvas;
    pixelFilterCanvas = nullptr;
}

void Ky3PureWORCanvasSurface::setSurfaceColorModulate(int, const float* rgba)
{
    // The count argument is ignored: rgba must hold four floats whatever the caller passes.
    if (PexaCanvasElement* e = surfaceElement())
        e->diffuse = PexaFARGBColor{rgba[0], rgba[1], rgba[2], rgba[3]};
}

int Ky3PureWORCanvasSurface::getSurfaceColorModulate(float* rgba)
{
    PexaCanvasElement* e = surfaceElement();
    // The result is the number of floats written. At 0 the buffer is untouched, so callers have to
    // initialise it themselves.
    if (e == nullptr)
        return 0;
    rgba[0] = e->diffuse.red;
    rgba[1] = e->diffuse.green;
    rgba[2] = e->diffuse.blue;
    rgba[3] = e->diffuse.alpha;
    return 4;
}

void Ky3PureWORCanvasSurface::setSurfaceColorAdditive(int, const float* rgb)
{
    if (PexaCanvasElement* e = surfaceElement())
        e->additive = PexaFARGBColor{rgb[0], rgb[1], rgb[2], 0.0f};
}

int Ky3PureWORCanvasSurface::getSurfaceColorAdditive(float* rgb)
{
    PexaCanvasElement* e = surfaceElement();
    if (e == nullptr)
        return 0;
    rgb[0] = e->additive.red;
    rgb[1] = e->additive.green;
    rgb[2] = e->additive.blue;
    return 3;
}

void Ky3PureWORCanvasSurface::setSurfaceTransparency(bool transparent)
{
    if (transparent)
        setSurfaceBlendFunc(pxt_Src_Alpha, pxt_Inv_Src_Alpha);
    else
        setSurfaceBlendFunc(pxt_One, pxt_Zero);
}

bool Ky3PureWORCanvasSurface::getSurfaceTransparency()
{
    PexaCanvasElement* e = surfaceElement();
    // Only the colour factors are compared; separate alpha factors do not affect the answer.
    return e != nullptr && e->blend_src == pxt_Src_Alpha && e->blend_dst == pxt_Inv_Src_Alpha;
}

void Ky3PureWORCanvasSurface::setSurfaceBlendFunc(pxt_BlendFunc src, pxt_BlendFunc dest)
{
    // A zero pair for alpha stands for no separate alpha blending, and applyKeyframes reads it the
    // same way.
    setSurfaceBlendFuncSeparate(src, dest, pxt_Zero, pxt_Zero);
}

void Ky3PureWORCanvasSurface::setSurfaceBlendFuncSeparate(pxt_BlendFunc src, pxt_BlendFunc dest,
                                                          pxt_BlendFunc srcAlpha, pxt_BlendFunc destAlpha)
{
    if (PexaCanvasElement* e = surfaceElement()) {
        e->blend_src = src;
        e->blend_dst = dest;
        e->blend_src_alpha = srcAlpha;
        e->blend_dst_alpha = destAlpha;
    }
}

void Ky3PureWORCanvasSurface::setSurfaceBlendEquation(pxt_BlendEquation equation)
{
    if (PexaCanvasElement* e = surfaceElement())
        e->blend_equation = equation;
}

pxt_BlendFunc Ky3PureWORCanvasSurface::getSurfaceBlendFuncSrc()
{
    PexaCanvasElement* e = surfaceElement();
    return e != nullptr ? pxt_BlendFunc(e->blend_src) : pxt_Zero;
}

pxt_BlendFunc Ky3PureWORCanvasSurface::getSurfaceBlendFuncDest()
{
    PexaCanvasElement* e = surfaceElement();
    return e != nullptr ? pxt_BlendFunc(e->blend_dst) : pxt_Zero;
}

pxt_BlendFunc Ky3PureWORCanvasSurface::getSurfaceBlendFuncSrcAlpha()
{
    PexaCanvasElement* e = surfaceElement();
    return e != nullptr ? pxt_BlendFunc(e->blend_src_alpha) : pxt_Zero;
}

pxt_BlendFunc Ky3PureWORCanvasSurface::getSurfaceBlendFuncDestAlpha()
{
    PexaCanvasElement* e = surfaceElement();
    return e != nullptr ? pxt_BlendFunc(e->blend_dst_alpha) : pxt_Zero;
}

pxt_BlendEquation Ky3PureWORCanvasSurface::getSurfaceBlendEquation()
{
    PexaCanvasElement* e = surfaceElement();
    // Without an element the equation reads as add and the factors above read as zero, which are
    // also the values recordKeyframes then stores.
    return e != nullptr ? pxt_BlendEquation(e->blend_equation) : pxbleq_Add;
}

PexaCanvas* Ky3PureWORCanvasSurface::getRenderSurface(bool filtered)
{
    PexaCanvasElement* e = surfaceElement();
    if (e == nullptr)
        return nullptr;
    PexaCanvas* shown = e->canvas;
    if (!filtered)
        return shown;
    // A filtered request makes the filter canvas even when no filters were set, because the
    // reduced picture below comes from it.
    ensureFilterCanvas(shown);
    if (Ky3PlayerTools::isPlayerCanvasType(shown))
        return shown;
    PexaCanvas* reduced = pixelFilterCanvas->getCanvas_Downscaled();
    // Until a reduced picture exists, the caller gets the full canvas, which may itself be null.
    return reduced != nullptr ? reduced : shown;
}

void Ky3PureWORCanvasSurface::ensureFilterCanvas(PexaCanvas* source)
{
    // An existing filter canvas is kept and source is then ignored; it matters only at creation.
    if (pixelFilterCanvas != nullptr)
        return;
    pixelFilterCanvas = Ky3PurePixelFilterCanvasBase::create(source);
    Ky3PurePeriodicalManager::registerPeriodical(this);
}

void Ky3PureWORCanvasSurface::buildFilters(PyObject* description)
{
    // No source is given here; the filter canvas gets its frames later from the derived class.
    ensureFilterCanvas(nullptr);
    pixelFilterCanvas->filterList->build(description);
    // A kind may have left the manager while nothing could change.
    Ky3PurePeriodicalManager::registerPeriodical(this);
}

void Ky3PureWORCanvasSurface::emptyFilters()
{
    // Building from null empties the list but keeps the filter canvas, so later filters can reuse
    // it.
    if (pixelFilterCanvas != nullptr)
        pixelFilterCanvas->filterList->build(nullptr);
}

void Ky3PureWORCanvasSurface::recordKeyframes(Ky3PureTimeLine* timeLine, double time, bool skipUnchanged)
{
    const auto& names = trackNames();
    // The zeros are what gets recorded when there is no element to read a colour from.
    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    getSurfaceColorModulate(colour);
    const double values[trackCount] = {
        colour[0],
        colour[1],
        colour[2],
        colour[3],
        static_cast<double>(getSurfaceBlendFuncSrc()),
        static_cast<double>(getSurfaceBlendFuncDest()),
        static_cast<double>(getSurfaceBlendFuncSrcAlpha()),
        static_cast<double>(getSurfaceBlendFuncDestAlpha()),
        static_cast<double>(getSurfaceBlendEquation()),
    };
    for (int track = 0; track < trackCount; ++track)
        timeLine->addKeyFrame(names[track], time, values[track], skipUnchanged);
}

void Ky3PureWORCanvasSurface::applyKeyframes(Ky3PureTimeLine* timeLine, double time)
{
    const auto& names = trackNames();
    double keyTime = 0.0;
    double keyValue = 0.0;
    // The value of a track at time, starting at current (kept by a disabled
    // or empty track).
    auto valueAt = [&](int track, double current) {
        timeLine->getInfoAtTime(names[track], time, current, keyTime, keyValue);
        return current;
    };

    float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    getSurfaceColorModulate(colour);
    // Channel 2, for example, reads the track surfaceColorModulate_B. A track without a usable key
    // gives back the current channel, so it is written unchanged.
    for (int channel = 0; channel < 4; ++channel)
        colour[channel] = static_cast<float>(valueAt(trackModulateR + channel, colour[channel]));
    setSurfaceColorModulate(4, colour);

    // The four factors are read before any is set, because the setters below write all four at
    // once and would change the current values that later reads start from. A value between two
    // keys is cut to a whole number: 3.7 selects factor 3.
    const auto src = pxt_BlendFunc(truncated(valueAt(trackBlendSrc, getSurfaceBlendFuncSrc())));
    const auto dest = pxt_BlendFunc(truncated(valueAt(trackBlendDest, getSurfaceBlendFuncDest())));
    const auto srcAlpha = pxt_BlendFunc(truncated(valueAt(trackBlendSrcAlpha, getSurfaceBlendFuncSrcAlpha())));
    const auto destAlpha = pxt_BlendFunc(truncated(valueAt(trackBlendDestAlpha, getSurfaceBlendFuncDestAlpha())));
    // One nonzero alpha factor is enough to choose the separate form; otherwise the plain call
    // sets both alpha factors to zero.
    if (srcAlpha != pxt_Zero || destAlpha != pxt_Zero)
        setSurfaceBlendFuncSeparate(src, dest, srcAlpha, destAlpha);
    else
        setSurfaceBlendFunc(src, dest);
    setSurfaceBlendEquation(pxt_BlendEquation(truncated(valueAt(trackBlendEquation, getSurfaceBlendEquation()))));
}
