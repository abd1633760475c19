// The scene element with which world objects show a canvas (media images,
// movie and Flash frames, script canvases, live video): a canvas element
// that lets a player canvas holding a GPU image draw itself and otherwise
// draws as its base.
#pragma once

#include "PexaCanvasElement.h"

class Ky3PureCanvasElement : public PexaCanvasElement {
public:
    Ky3PureCanvasElement() = default;
    ~Ky3PureCanvasElement() override = default;

    // The explicit world size when its flag is set; else the shown size of a
    // player canvas (get_widthEx, get_heightEx) or the pixel size of any
    // other canvas; 0 x 0 without a canvas.
    void get_canv_wordsize(float& w, float& h) override;
    // A player canvas holding a GPU image is drawn (and picked) whenever the
    // element is visible; any other canvas as in the base.
    bool render_reject(PexaMatrix_4x4& model, PexaMatrix_4x4& projection, PexaRendererInterface* renderer) override;
    // A player canvas draws itself when it can; otherwise the renderer draws
    // the canvas's pixels.
    void draw_canvas(PexaRendererInterface* renderer, float w, float h) override;
};
