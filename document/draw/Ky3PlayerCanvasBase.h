// The player canvas: a PexaCanvas that may hold an image on the GPU (a video
// frame, or a filtered image) instead of, or besides, its pixels, and that
// can then draw itself. The document runtime reaches such canvases only
// through this class: the canvas element lets a player canvas draw itself,
// the representations size their elements by get_widthEx / get_heightEx, and
// the transformers draw it on many small quads.
//
// This base holds no GPU image: it is an ordinary canvas of pixels that the
// engine draws. The pixel-filter runtime derives the canvas that holds GPU
// images from it (filters/Ky3PlayerCanvas); Ky3PlayerTools::isPlayerCanvasType
// tells any of them apart from plain canvases. Render thread only.
#pragma once

#include <cstdint>
#include <functional>

#include "PexaARGBColor.h"
#include "PexaCanvas.h"
#include "PexaRendererInterface.h"

struct Pexa3DPoint;
class Ky3PurePixelFilterListBase;

class Ky3PlayerCanvasBase : public PexaCanvas {
public:
    Ky3PlayerCanvasBase() = default;
    ~Ky3PlayerCanvasBase() override = default;

    // The size as currently shown: the size of the GPU image while the
    // canvas holds one (rounded to whole pixels), else the stored size.
    virtual int get_widthEx();
    virtual int get_heightEx();

    // True when the canvas holds a GPU image that it draws itself. Base: false.
    virtual bool ready_for_surface_quad();

    // Draws the canvas as one quad at (x, y) of width x height with the
    // modulating colour and the additive colour's red, green and blue, in the
    // renderer's current model view and blending; false asks the caller to
    // draw the canvas's pixels through the engine. Base: false.
    virtual bool render(PexaRendererInterface* renderer, float x, float y, float width, float height,
                        const PexaFARGBColor& colour, const PexaFARGBColor& additive);

    // Many small quads of the GPU image (the transformers' meshes). start
    // binds the image (with lowResolution, a copy scaled to width x height)
    // and answers false when the canvas holds no GPU image; after a true
    // answer the caller draws quads and ends with end_surface_quad. Corners
    // in the order lower left, lower right, upper right, upper left of the
    // image; fill mode 2 fills, 1 outlines, 0 draws the corners. Base: start
    // answers false, the other two do nothing.
    virtual bool start_surface_quad(PexaRendererInterface* renderer, bool lowResolution, int width, int height);
    virtual void draw_surface_quad(PexaRendererInterface* renderer, Pexa3DPoint& p0, Pexa3DPoint& p1,
                                   Pexa3DPoint& p2, Pexa3DPoint& p3, PexaFARGBColor& colour,
                                   PexaFARGBColor& additive, pxt_FillMode mode);
    virtual void end_surface_quad(PexaRendererInterface* renderer);

    // The texture coordinates (u, v) of the image's lower-left, lower-right,
    // upper-right and upper-left corners as the surface quads bind it; false,
    // writing nothing, without a GPU image. Base: false.
    virtual bool getTextBounds(float& u0, float& v0, float& u1, float& v1, float& u2, float& v2, float& u3,
                               float& v3, bool lowResolution);

    // The filter pass on the canvas's image (see the pixel-filter runtime):
    // makes the pixel memory hold the current, filtered image when
    // needPixels or forcePixels is set. Base: nothing (the pixels are the
    // image).
    virtual void applyFilters(bool needPixels, bool& filtersChanged, Ky3PurePixelFilterListBase* filterList,
                              PexaCanvas* source, bool sourceChanged, bool forcePixels);

    // The drawing state (which images are wanted and which are valid) as one
    // word, and that state restored: the grid keeps it across the read-back
    // it forces for its height map. Base: 0, nothing.
    virtual uint32_t saveState() { return 0; }
    virtual void restoreState(uint32_t state) { (void)state; }

    // Grows by one whenever the canvas receives a new image; readers compare
    // it by value.
    uint32_t changeCount = 0;

    // A new canvas that holds GPU images (the filtered canvases draw their
    // GPU-filtered frames into one), or null while the GPU runtime has
    // installed no maker. Render thread.
    using Maker = std::function<Ky3PlayerCanvasBase*()>;
    static void setMaker(Maker maker);
    static Ky3PlayerCanvasBase* make();
};
