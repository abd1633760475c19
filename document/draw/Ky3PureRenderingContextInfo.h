// The panel being drawn, as what draws inside it (world objects,
// transformers, player canvases) needs to know it: set by the output view
// immediately before it renders or picks a world, cleared when the pass is
// over. Render thread only.
//
// A panel render sets it for the span of one pass with a Scope:
//
//     Ky3PureRenderingContextInfo::Scope drawing(width, height, target);
//     target->render_viewport(viewport);   // or pick_viewport(viewport, request)
#pragma once

#include <cstdint>

class PexaEngine;

struct Ky3PureRenderingContextInfo {
    // Pixel size of the view being drawn.
    static int32_t outputWidth;
    static int32_t outputHeight;
    // The OpenGL render target drawn into; none outside a panel render.
    static PexaEngine* renderTarget;

    // Sets the record for its lifetime and puts the previous values back at
    // the end (outside any pass: no render target).
    class Scope {
    public:
        Scope(int32_t width, int32_t height, PexaEngine* target);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        int32_t previousWidth;
        int32_t previousHeight;
        PexaEngine* previousTarget;
    };
};
