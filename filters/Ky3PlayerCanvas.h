// The player canvas that holds GPU images: a video frame given as an OpenGL
// texture, or the engine texture of an ordinary source canvas it stands for.
// It runs a layer's GPU filters on that image into a pooled buffer
// (Ky3PBuffer), reads the result back into its own pixel memory only when
// someone needs pixels (CPU filters, scripts, height maps, views that cannot
// share textures), and draws whichever form is current.
//
// Render thread only, inside a panel render (Ky3PureRenderingContextInfo
// names the target drawn). Passes run in the shared OpenGL context of the
// output views (Ky3PlayerHost::sharedGLTarget) and never touch a view's GL
// state; drawing binds the buffer's texture in the view's context and puts
// back what it changed.
#pragma once

#include <cstdint>
#include <memory>

#include "Ky3PlayerCanvasBase.h"

class Ky3PBuffer;
class Ky3PurePixelFilterList;
class PexaGLContext;
class PexaGLRenderTarget;
class PexaGLCanvas;
struct Ky3GPUImage;

// An OpenGL texture of the shared context handed to player canvases (a video
// frame); the last holder's release deletes it in that context.
class Ky3GLTexture {
public:
    Ky3GLTexture(PexaGLContext* context, unsigned name, unsigned target) : context(context), name(name), target(target)
    {
    }
    ~Ky3GLTexture();
    Ky3GLTexture(const Ky3GLTexture&) = delete;
    Ky3GLTexture& operator=(const Ky3GLTexture&) = delete;

    PexaGLContext* const context;
    const unsigned name;
    const unsigned target;
};
using Ky3GLTextureRef = std::shared_ptr<Ky3GLTexture>;

class Ky3PlayerCanvas : public Ky3PlayerCanvasBase {
public:
    Ky3PlayerCanvas() = default;
    // Gives both buffers back to the pool, deletes the copy, lets go of the
    // texture and unlocks the pixel memory.
    ~Ky3PlayerCanvas() override;

    // A new video frame: the texture, its size (truncated to whole pixels)
    // and the texture coordinates of its lower-left, lower-right, upper-right
    // and upper-left corners. Nothing for the texture already held.
    virtual void setGLTextureRefs(Ky3GLTextureRef texture, float width, float height, const float corners[8]);

    int get_widthEx() override;
    int get_heightEx() override;
    bool ready_for_surface_quad() override;
    void applyFilters(bool needPixels, bool& filtersChanged, Ky3PurePixelFilterListBase* filterList, PexaCanvas* source,
                      bool sourceChanged, bool forcePixels) override;
    bool render(PexaRendererInterface* renderer, float x, float y, float width, float height,
                const PexaFARGBColor& colour, const PexaFARGBColor& additive) override;
    bool start_surface_quad(PexaRendererInterface* renderer, bool lowResolution, int width, int height) override;
    void draw_surface_quad(PexaRendererInterface* renderer, Pexa3DPoint& p0, Pexa3DPoint& p1, Pexa3DPoint& p2,
                           Pexa3DPoint& p3, PexaFARGBColor& colour, PexaFARGBColor& additive,
                           pxt_FillMode mode) override;
    void end_surface_quad(PexaRendererInterface* renderer) override;
    bool getTextBounds(float& u0, float& v0, float& u1, float& v1, float& u2, float& v2, float& u3, float& v3,
                       bool lowResolution) override;
    uint32_t saveState() override;
    void restoreState(uint32_t state) override;

    // Begins the full-size buffer (taken from the pool at w x h; given back
    // and taken anew when the size changed) with the pass's GL state; false
    // (nothing begun) without a usable shared context or buffer.
    bool preparePBufferAndBegin(int w, int h);
    // The same for the reduced buffer (a 2D texture).
    bool preparePBufferLowresAndBegin(int w, int h);

    // State flags.
    bool wantPixels = false;
    bool wantGPUResult = false;
    bool hasCoreVideoTexture = false;
    bool pixelsValid = false;
    bool gpuResultValid = false;
    bool lowresValid = false;
    bool usesSourceTexture = false;
    bool copyValid = false;
    bool surfaceFromCopy = false;
    bool surfaceFromPixels = false;

    Ky3GLTextureRef coreVideoTexture;
    float textureWidth = 0.0f;
    float textureHeight = 0.0f;
    float texCoords[8] = {};
    Ky3PBuffer* pbuffer = nullptr;
    bool pixelMemoryAllocated = false;
    bool lowresBound = false;
    Ky3PBuffer* lowresPBuffer = nullptr;
    PexaCanvas* lastSource = nullptr;
    PexaCanvas* copyCanvas = nullptr;

private:
    // The shared context's target and context, or null.
    static PexaGLRenderTarget* sharedTarget();
    static PexaGLContext* sharedContext();
    // Whether the target drawn shows textures of the shared context.
    static bool drawnTargetShares();
    bool beginBuffer(Ky3PBuffer*& buffer, int w, int h, bool rectangle);
    // The video frame drawn white over w x h pixels of the buffer bound,
    // image row 0 at the bottom (the layout of every buffer and canvas).
    void drawFrameUpright(int w, int h);
    // The GPU pass into the begun buffer.
    void runGPUPass(Ky3PurePixelFilterList* filterList, PexaGLCanvas* sourceTexture, int w, int h);
    // The canvas's pixels as the source's (CPU filters applied) when no
    // GPU pass can run.
    void fallBackToPixels(PexaCanvas* source, Ky3PurePixelFilterList* filterList);
    // Read-back into the next frame of the two-frame pixel memory.
    void readBack(Ky3PurePixelFilterList* filterList);
    void setTextureFilters(unsigned target, bool mipmapsAllowed);
};
