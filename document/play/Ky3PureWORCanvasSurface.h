// What the representations that draw a canvas element share (the media
// representation for images, movies and Flash movies, the canvas and caption
// representations, the live capture): the surface operations on the canvas
// element's fields, the nine surface keyframe tracks, and the filtered render
// surface through a pixel filter canvas made on demand.
//
// A kind answers surfaceElement() with its canvas element when the surface
// operations apply to it, else null; then setters do nothing and getters
// answer 0 or false and leave the array unchanged. Render thread only.
#pragma once

#include <cstdint>

#include "Ky3PureWorldObjectRepresentation.h"

class PexaCanvasElement;
class Ky3PurePixelFilterCanvasBase;

class Ky3PureWORCanvasSurface : public Ky3PureWorldObjectRepresentation {
public:
    explicit Ky3PureWORCanvasSurface(int32_t representationType) : Ky3PureWorldObjectRepresentation(representationType)
    {
    }
    // Deletes the pixel filter canvas when the kind has not done so yet.
    ~Ky3PureWORCanvasSurface() override;

    // Modulate colour four floats; additive colour three (its fourth channel
    // 0); transparency is (6, 7), opacity (1, 0), both with alpha factors 0,
    // and reads as true exactly for source 6 and destination 7;
    // setSurfaceBlendFunc sets the alpha factors to 0.
    void setSurfaceColorModulate(int count, const float* rgba) override;
    int getSurfaceColorModulate(float* rgba) override;
    void setSurfaceColorAdditive(int count, const float* rgb) override;
    int getSurfaceColorAdditive(float* rgb) override;
    void setSurfaceTransparency(bool transparent) override;
    bool getSurfaceTransparency() override;
    void setSurfaceBlendFunc(pxt_BlendFunc src, pxt_BlendFunc dest) override;
    void setSurfaceBlendFuncSeparate(pxt_BlendFunc src, pxt_BlendFunc dest, pxt_BlendFunc srcAlpha,
                                     pxt_BlendFunc destAlpha) override;
    void setSurfaceBlendEquation(pxt_BlendEquation equation) override;
    pxt_BlendFunc getSurfaceBlendFuncSrc() override;
    pxt_BlendFunc getSurfaceBlendFuncDest() override;
    pxt_BlendFunc getSurfaceBlendFuncSrcAlpha() override;
    pxt_BlendFunc getSurfaceBlendFuncDestAlpha() override;
    pxt_BlendEquation getSurfaceBlendEquation() override;

    // Null without a surface element. Unfiltered: the canvas the element
    // shows. Filtered: the pixel filter canvas (made with the element's
    // canvas as source when missing) gives its downscaled result; a player
    // canvas is returned as it is, and the element's canvas when the filter
    // has no result.
    PexaCanvas* getRenderSurface(bool filtered) override;

    // The surface tracks: "surfaceColorModulate_R", "_G", "_B", "_A" (applied
    // together), "surfaceBlendFuncSrc", "surfaceBlendFuncDest",
    // "surfaceBlendFuncSrcAlpha", "surfaceBlendFuncDestAlpha" (truncated;
    // separate factors when an alpha factor is not 0) and
    // "surfaceBlendEquation" (always applied).
    void recordKeyframes(Ky3PureTimeLine* timeLine, double time, bool skipUnchanged) override;
    void applyKeyframes(Ky3PureTimeLine* timeLine, double time) override;

    // Owned; null until pixel filters or a filtered surface are asked for.
    Ky3PurePixelFilterCanvasBase* pixelFilterCanvas = nullptr;

protected:
    // The canvas element the surface operations act on, or null.
    virtual PexaCanvasElement* surfaceElement() = 0;
    // Makes the pixel filter canvas when missing (with source) and
    // registers the periodical again.
    void ensureFilterCanvas(PexaCanvas* source);
    // The filter canvas (made without source when missing) rebuilds its
    // chain from description, and the periodical registers again.
    void buildFilters(PyObject* description);
    // An existing filter canvas gets an empty chain (the canvas stays).
    void emptyFilters();
};
