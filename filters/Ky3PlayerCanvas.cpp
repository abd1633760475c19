/*
 * Takes an image, either a source canvas's texture or a frame held as a GL texture, through a
 * chain of GPU filters into a pooled buffer, reads the result back into pixel memory when that is
 * wanted, and draws it as textured quads. applyFilters decides what is stale and what is wanted,
 * then runs the GPU pass and the read-back inside one begun buffer pass in the shared context. The
 * want and valid flags carry the outcome to render and to the surface quad calls, which prefer
 * valid pixels, then the result buffer, then the frame's own texture. A surface quad is drawn
 * between start_surface_quad and end_surface_quad, and ended only if the start returned true.
 */
#include "Ky3PlayerCanvas.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Ky3PBuffer.h"
#include "Ky3PlayerHost.h"
#include "Ky3PureFPixCoreImage.h"
#include "Ky3PurePixelFilterList.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PureRenderingContextInfo.h"
#include "PexaGL.h"
#include "PexaGLCanvas.h"
#include "PexaGLContext.h"
#include "PexaGLRenderTarget.h"

namespace {

// Kinds of source texture the pass draws from: one texture of the unscaled
// canvas, a rectangle texture, or a downscaled one. The pass asks for a
// rectangle texture whatever the canvas's flags, so a frame whose sides are
// no powers of two is uploaded as it is rather than rescaled on the CPU at
// every change. A rescaled texture (a canvas with mipmaps, or one made by
// another user) is accepted too, so the texture made is found again.
constexpr unsigned long kSourceKinds = pxglc_Single | pxglc_Rectangle | pxglc_Downscaled;
constexpr unsigned long kSourceOptions = kSourceKinds | pxglc_RectangleWanted;
constexpr unsigned long kSourceAccepted = kSourceKinds | pxglc_Rescaled;

// Callers hand in a static flag of their own, so a message appears once per process and call site,
// however many canvases run into it.
void logOnce(bool& logged, const char* what)
{
    if (logged)
        return;
    logged = true;
    std::fprintf(stderr, "Vexalo - GPU canvas: %s\n", what);
}

// The texture coordinates of an image's corners for a pass quad: row 0 of
// the image at v = 0.
void quadFromImage(const Ky3GPUImage& image, int w, int h)
{
    // Expects the projection of drawInto and the GL_REPLACE environment of beginBuffer: the texel
    // then stands as it is, so no colour is set here.
    glBindTexture(image.target, image.name);
    glEnable(image.target);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(image.maxU, 0);
    glVertex2f(static_cast<float>(w), 0);
    glTexCoord2f(image.maxU, image.maxV);
    glVertex2f(static_cast<float>(w), static_cast<float>(h));
    glTexCoord2f(0, image.maxV);
    glVertex2f(0, static_cast<float>(h));
    glEnd();
    // In fixed-function GL an enabled rectangle target takes precedence over the 2D one, so a
    // target left enabled could hide the texture of a later quad.
    glDisable(image.target);
}

// The base filter of a canvas filtering mode (no mipmap levels).
GLint source_filter(int mode)
{
    return mode == pxt_Filter_Linear || mode == pxt_Filter_Linear_Mipmap_Nearest || mode == pxt_Filter_Linear_Mipmap_Linear
               ? GL_LINEAR
               : GL_NEAREST;
}

// Rectangle textures are addressed in texels and 2D textures from 0 to 1: a 640 x 360 rectangle
// buffer gives maxU 640 and maxV 360, a 2D buffer of that size gives 1 and 1.
Ky3GPUImage imageOf(Ky3PBuffer* buffer)
{
    Ky3GPUImage image;
    image.target = buffer->textureTarget;
    image.name = buffer->textureName;
    image.width = buffer->width;
    image.height = buffer->height;
    image.maxU = buffer->rectangle ? static_cast<float>(buffer->width) : 1.0f;
    image.maxV = buffer->rectangle ? static_cast<float>(buffer->height) : 1.0f;
    return image;
}

// Binds a buffer's frame buffer inside a begun pass with a viewport and a
// projection of its size.
void drawInto(Ky3PBuffer* buffer)
{
    glBindFramebuffer(GL_FRAMEBUFFER, buffer->framebuffer);
    glViewport(0, 0, buffer->width, buffer->height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // One unit is one pixel, with the origin at the lower left, so what is drawn at y = 0 lands in
    // row 0 of the buffer.
    glOrtho(0, buffer->width, 0, buffer->height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    buffer->markUsedTimeStamp();
}

// What a draw in a view's context changes, put back when it ends, so the
// render port's record of the context stays true.
struct ViewTextureState {
    GLint activeUnit = GL_TEXTURE0;
    GLint binding2D = 0;
    GLint bindingRectangle = 0;
    GLboolean enabled2D = GL_FALSE;
    GLboolean enabledRectangle = GL_FALSE;
    GLboolean colourSum = GL_FALSE;
    GLint environment = GL_MODULATE;

    // Call in the view's context before any other state is touched. The active unit is read before
    // the switch to unit 0, because the bindings, enables and environment that follow belong to
    // the active unit.
    void save()
    {
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &binding2D);
        glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE, &bindingRectangle);
        enabled2D = glIsEnabled(GL_TEXTURE_2D);
        enabledRectangle = glIsEnabled(GL_TEXTURE_RECTANGLE);
        colourSum = glIsEnabled(GL_COLOR_SUM);
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &environment);
        // Modulation multiplies the texel by the colour of setColours. The old mode was read just
        // above, so restore can put it back.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
    void restore() const
    {
        // Unit 0 must still be active here, as save left it; the caller's unit therefore comes
        // back last, after the per-unit state.
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(binding2D));
        glBindTexture(GL_TEXTURE_RECTANGLE, static_cast<GLuint>(bindingRectangle));
        enabled2D ? glEnable(GL_TEXTURE_2D) : glDisable(GL_TEXTURE_2D);
        enabledRectangle ? glEnable(GL_TEXTURE_RECTANGLE) : glDisable(GL_TEXTURE_RECTANGLE);
        colourSum ? glEnable(GL_COLOR_SUM) : glDisable(GL_COLOR_SUM);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, environment);
        glActiveTexture(static_cast<GLenum>(activeUnit));
    }
};

// Holds the view's state from start_surface_quad to end_surface_quad. There is one for all
// canvases, so a surface quad begun on one canvas has to be ended before another begins, or the
// saved state is overwritten.
ViewTextureState surfaceState;

void setColours(const PexaFARGBColor& colour, const PexaFARGBColor& additive)
{
    // The additive part goes into the secondary colour, which shows in the result only while
    // GL_COLOR_SUM is enabled; callers see to that beforehand.
    glNormal3f(0, 0, -1);
    glColor4f(colour.red, colour.green, colour.blue, colour.alpha);
    glSecondaryColor3f(additive.red, additive.green, additive.blue);
}

// False only if all three parts are negative: (-1, -1, -1) turns the sum off, while (0, 0, 0) and
// (-1, 0, -1) keep it on. Alpha plays no part.
bool colourSumWanted(const PexaFARGBColor& additive)
{
    return !(additive.red < 0 && additive.green < 0 && additive.blue < 0);
}

// Draws one quad with four texture coordinate pairs (lower left first).
void quad(const float uv[8], const Pexa3DPoint* const corners[4], GLenum mode)
{
    glBegin(mode);
    for (int i = 0; i < 4; ++i) {
        glTexCoord2f(uv[2 * i], uv[2 * i + 1]);
        glVertex3f(corners[i]->x, corners[i]->y, corners[i]->z);
    }
    glEnd();
}

}  // namespace

// glDeleteTextures works on the current context, so the texture's own context is entered for it.
// With no context, no name, or a context that cannot be entered, the deletion is skipped.
Ky3GLTexture::~Ky3GLTexture()
{
    if (context == nullptr || name == 0 || !context->can_enter())
        return;
    context->enter_context();
    glDeleteTextures(1, &name);
    context->exit_context();
}

// Buffers go back to their pool rather than being deleted, while copyCanvas belongs to this
// object. pixelMemoryAllocated also stands for a lock still held: fallBackToPixels and readBack
// lock the pixels after creating them and leave them locked, so the matching unlock falls here.
Ky3PlayerCanvas::~Ky3PlayerCanvas()
{
    Ky3PBuffer::freeBufferFromPool(pbuffer);
    Ky3PBuffer::freeBufferFromPool(lowresPBuffer);
    delete copyCanvas;
    coreVideoTexture.reset();
    if (pixelMemoryAllocated)
        unlock();
}

PexaGLRenderTarget* Ky3PlayerCanvas::sharedTarget()
{
    return Ky3PlayerHost::get()->sharedGLTarget();
}

// Null if there is no shared target or it has no context; beginBuffer refuses to start in that
// case.
PexaGLContext* Ky3PlayerCanvas::sharedContext()
{
    PexaGLRenderTarget* target = sharedTarget();
    return target != nullptr ? target->gl_context : nullptr;
}

// Tells whether textures of the shared context can be drawn in the view now being rendered: it is
// the shared target itself or shares with it. With no view being drawn the answer is true, even if
// there is no shared target; a view without a shared target gives false.
bool Ky3PlayerCanvas::drawnTargetShares()
{
    PexaEngine* drawn = Ky3PureRenderingContextInfo::renderTarget;
    PexaGLRenderTarget* shared = sharedTarget();
    if (drawn == nullptr || shared == nullptr)
        return drawn == nullptr;
    return drawn == shared || drawn->share_engine == shared;
}

// Handing in the texture already held changes nothing, not even the size or the corners. A
// different one makes every earlier result stale. hasCoreVideoTexture is set even for a null
// texture, which is why code about to use the frame tests the reference as well.
void Ky3PlayerCanvas::setGLTextureRefs(Ky3GLTextureRef texture, float w, float h, const float corners[8])
{
    if (texture == coreVideoTexture)
        return;
    wantPixels = wantGPUResult = pixelsValid = gpuResultValid = lowresValid = usesSourceTexture = copyValid = false;
    hasCoreVideoTexture = true;
    coreVideoTexture = std::move(texture);
    // The size is cut to whole pixels: 1919.6 becomes 1919.
    textureWidth = static_cast<float>(static_cast<int>(w));
    textureHeight = static_cast<float>(static_cast<int>(h));
    for (int i = 0; i < 8; ++i)
        texCoords[i] = corners != nullptr ? corners[i] : 0.0f;
    ++changeCount;
}

// The image's size rather than that of the pixel memory, as long as a texture is the image. The
// two can differ, since readBack sizes the pixels after the result buffer, which beginBuffer may
// have clamped.
int Ky3PlayerCanvas::get_widthEx()
{
    if (hasCoreVideoTexture || usesSourceTexture)
        return static_cast<int>(textureWidth);
    return static_cast<int>(width);
}

int Ky3PlayerCanvas::get_heightEx()
{
    if (hasCoreVideoTexture || usesSourceTexture)
        return static_cast<int>(textureHeight);
    return static_cast<int>(height);
}

// True if there is a texture image to draw. After fallBackToPixels the source counts as plain
// pixels, so that route alone does not make this true.
bool Ky3PlayerCanvas::ready_for_surface_quad()
{
    return (hasCoreVideoTexture && coreVideoTexture) || usesSourceTexture;
}

// Packs the eight flags into bits 0 to 7 in the order of this array, which restoreState must
// repeat exactly. With wantPixels and pixelsValid alone set, the state is 1 + 8 = 9.
uint32_t Ky3PlayerCanvas::saveState()
{
    const bool flags[8] = {wantPixels,   wantGPUResult, hasCoreVideoTexture, pixelsValid,
                           gpuResultValid, lowresValid, usesSourceTexture,   copyValid};
    uint32_t state = 0;
    for (int i = 0; i < 8; ++i)
        state |= flags[i] ? (1u << i) : 0u;
    return state;
}

// Brings back the flags and nothing else: textures, buffers, sizes and changeCount stay as they
// are now. The images that the restored valid flags speak of must therefore still be held.
void Ky3PlayerCanvas::restoreState(uint32_t state)
{
    bool* flags[8] = {&wantPixels,   &wantGPUResult, &hasCoreVideoTexture, &pixelsValid,
                      &gpuResultValid, &lowresValid, &usesSourceTexture,   &copyValid};
    for (int i = 0; i < 8; ++i)
        *flags[i] = (state & (1u << i)) != 0;
}

// Makes sure that buffer fits the shared context and the size, begins it and sets up plain
// copying. On true the caller owes the buffer an end(); on false no pass is open for it to end.
// The rectangle wish counts only when a buffer is taken from the pool.
bool Ky3PlayerCanvas::beginBuffer(Ky3PBuffer*& buffer, int w, int h, bool rectangle)
{
    PexaGLContext* context = sharedContext();
    if (context == nullptr)
        return false;
    const auto [cw, ch] = Ky3PBuffer::clampedSize(context, w, h);
    // The comparison uses the clamped size. With the requested one, an image beyond the limit
    // would never match its buffer and would swap it at every call.
    if (buffer != nullptr && (buffer->context != context || buffer->width != cw || buffer->height != ch)) {
        Ky3PBuffer::freeBufferFromPool(buffer);
        buffer = nullptr;
    }
    if (buffer == nullptr)
        buffer = Ky3PBuffer::allocBufferFromPool(context, cw, ch, rectangle);
    if (buffer == nullptr || !buffer->begin())
        return false;
    // Blending, depth test and lighting would mix or drop pixels of the full-size quads drawn in a
    // pass, so they are off; runGPUPass turns blending on for source filters alone.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // The hint belongs to an extension, and without it the enum would raise a GL error.
    if (Ky3PBuffer::abilitiesOf(context).clipVolumeHint)
        glHint(GL_CLIP_VOLUME_CLIPPING_HINT_EXT, GL_FASTEST);
    drawInto(buffer);
    return true;
}

// The result buffer is asked for as a rectangle texture, and render and getTextBounds count on it:
// they address it in pixels.
bool Ky3PlayerCanvas::preparePBufferAndBegin(int w, int h)
{
    return beginBuffer(pbuffer, w, h, true);
}

// The reduced buffer is a 2D texture, which is why getTextBounds gives it coordinates from 0 to 1
// and start_surface_quad sets its filters on GL_TEXTURE_2D.
bool Ky3PlayerCanvas::preparePBufferLowresAndBegin(int w, int h)
{
    return beginBuffer(lowresPBuffer, w, h, false);
}

// The CPU route for a source canvas when no GPU pass can run: the source goes into pixel memory of
// this canvas and the filter list works on it in place.
void Ky3PlayerCanvas::fallBackToPixels(PexaCanvas* source, Ky3PurePixelFilterList* filterList)
{
    // The lock kept on the old pixels has to go before create replaces that memory.
    if (pixelMemoryAllocated) {
        unlock();
        pixelMemoryAllocated = false;
    }
    set_flags(source->flags);
    source->lock(kPexaLockRead);
    create(source->width, source->height, source, 2);
    source->unlock();
    if (width <= 0 || height <= 0)
        return;
    // Set before the lock, so that even on the early return below the held lock is on record and
    // gets its unlock later.
    pixelMemoryAllocated = true;
    lock(kPexaLockRead | kPexaLockWrite);
    if (pixels == nullptr)
        return;
    // The pixel count covers whole rows, padding included: with row_pixels 640 and height 360 it
    // is 230400, even if the image is narrower than 640.
    if (filterList != nullptr)
        filterList->apply(pixels, pixels, static_cast<uint32_t>(row_pixels) * static_cast<uint32_t>(height),
                          row_pixels, height, false);
    update_imp_slaves();
    // From here on the image is pixels. get_widthEx then reports the canvas's own size unless a
    // frame texture is set.
    usesSourceTexture = false;
    textureWidth = static_cast<float>(width);
    textureHeight = static_cast<float>(height);
    pixelsValid = true;
    ++changeCount;
}

void Ky3PlayerCanvas::drawFrameUpright(int w, int h)
{
    const float tw = static_cast<float>(w);
    const float th = static_cast<float>(h);
    // The coordinate pairs start at the frame's lower left. That corner goes to (0, h) and the
    // frame's upper left to (0, 0), so its top row ends up in row 0, the layout quadFromImage and
    // the filters work with.
    const float corners[8] = {0, th, tw, th, tw, 0, 0, 0};
    glBindTexture(coreVideoTexture->target, coreVideoTexture->name);
    glEnable(coreVideoTexture->target);
    glBegin(GL_QUADS);
    for (int i = 0; i < 4; ++i) {
        glTexCoord2f(texCoords[2 * i], texCoords[2 * i + 1]);
        glVertex2f(corners[2 * i], corners[2 * i + 1]);
    }
    glEnd();
    glDisable(coreVideoTexture->target);
}

// Needs the pass begun on pbuffer. It gathers the filters that build, finds the input image, then
// draws filter after filter so that the final image ends up in pbuffer.
void Ky3PlayerCanvas::runGPUPass(Ky3PurePixelFilterList* filterList, PexaGLCanvas* sourceTexture, int w, int h)
{
    // Clearing to transparent black first gives the result a defined content even if no image is
    // found below.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    PexaGLContext* context = sharedContext();
    std::vector<Ky3PureFPixCoreImage*> filters;
    if (filterList != nullptr) {
        for (Ky3PureFPixCoreImage* filter : filterList->gpuFilters) {
            // Filters behind a failing one are left out too: of A, B and C with B failing, only A
            // runs. Skipping just B would hand C an input it was not meant for.
            if (filter == nullptr || !filter->buildGPU())
                break;  // the chain ends at a filter that cannot be built
            filters.push_back(filter);
        }
    }
    // The input image.
    Ky3GPUImage input;
    // A source texture takes precedence over a frame. Its extent is w x h, which for a downscaled
    // texture is the scaled size chosen in step 5 of applyFilters.
    if (sourceTexture != nullptr && sourceTexture->texture_name != 0) {
        input.target = sourceTexture->rectangle ? GL_TEXTURE_RECTANGLE : GL_TEXTURE_2D;
        input.name = sourceTexture->texture_name;
        input.width = w;
        input.height = h;
        input.maxU = sourceTexture->rectangle ? static_cast<float>(w) : 1.0f;
        input.maxV = sourceTexture->rectangle ? static_cast<float>(h) : 1.0f;
        // Sampled as the source canvas asks, without mipmaps; the texture's
        // record follows, so the render port's knowledge stays true.
        glBindTexture(input.target, input.name);
        const GLint mag = source_filter(lastSource != nullptr ? lastSource->filtering_mag : 0);
        const GLint min = source_filter(lastSource != nullptr ? lastSource->filtering_min : 0);
        glTexParameteri(input.target, GL_TEXTURE_MAG_FILTER, mag);
        glTexParameteri(input.target, GL_TEXTURE_MIN_FILTER, min);
        glTexParameteri(input.target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(input.target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        if (!sourceTexture->rectangle) {
            // These fields mirror what was just set with glTexParameteri. If they kept the old
            // values, code relying on them could skip a change that is needed.
            sourceTexture->gl_mag_filter = mag;
            sourceTexture->gl_min_filter = min;
            sourceTexture->gl_wrap = GL_CLAMP_TO_EDGE;
        } else {
            sourceTexture->rect_params_set = false;
        }
        glBindTexture(input.target, 0);
    } else if (hasCoreVideoTexture && coreVideoTexture) {
        // The frame drawn upright (row 0 at the bottom of the buffer) into a
        // temporary buffer, or straight into the result without filters.
        Ky3PBuffer* copy = filters.empty() ? pbuffer : Ky3PBuffer::reserveTempBuffer(context, w, h);
        if (copy == nullptr)
            return;
        // A temporary buffer may hold an earlier image, so it is cleared as well. The frame is
        // drawn at the buffer's size rather than w x h, which fills it even where the size was
        // clamped.
        drawInto(copy);
        glClear(GL_COLOR_BUFFER_BIT);
        drawFrameUpright(copy->width, copy->height);
        // Without filters the frame is already in the result buffer, and the loop below has
        // nothing to add.
        if (copy == pbuffer) {
            ++changeCount;
            return;
        }
        input = imageOf(copy);
    } else {
        return;  // no image: the cleared buffer stands as the result
    }
    // The filters, in list order, between the result buffer and one
    // temporary buffer of the same size; the last drawing lands in the
    // result buffer.
    Ky3PBuffer* other = nullptr;
    // A texture must not be sampled while it is being drawn into; GL leaves the outcome undefined.
    // A chain of two or more filters, or an input that is the result buffer itself, therefore
    // needs a second buffer. A single filter reading another texture can draw straight into the
    // result.
    if (filters.size() > 1 || (input.name != 0 && !filters.empty() && input.name == pbuffer->textureName)) {
        other = Ky3PBuffer::reserveTempBuffer(context, pbuffer->width, pbuffer->height);
        if (other == pbuffer || other == nullptr)
            other = nullptr;
    }
    Ky3GPUImage current = input;
    for (std::size_t i = 0; i < filters.size(); ++i) {
        Ky3PureFPixCoreImage* filter = filters[i];
        // Alternate so that the last filter draws into the result buffer.
        const std::size_t fromLast = filters.size() - 1 - i;
        // With three filters fromLast runs 2, 1, 0 and the targets are result, other, result; with
        // two they are other, result. The last filter thus ends in the result buffer without a
        // further copy.
        Ky3PBuffer* target = (fromLast % 2 == 0 || other == nullptr) ? pbuffer : other;
        // Steps aside if the planned target holds the current image. Say two filters run and other
        // is the very buffer with the frame copy: the first then draws into the result, the second
        // into other, and the copy after the loop brings the image back.
        if (target->textureName == current.name)
            target = target == pbuffer && other != nullptr ? other : pbuffer;
        filter->prepareParams(w, h);
        drawInto(target);
        glClear(GL_COLOR_BUFFER_BIT);
        bool drawn = false;
        // A source filter makes an image of its own, so the input is laid down first and the
        // filter's drawing is blended over it.
        if (filter->isSource()) {
            quadFromImage(current, target->width, target->height);
            glEnable(GL_BLEND);
            // Alpha has its own factors so that coverage adds up: 0.5 over 0.5 gives 0.5 + 0.5 *
            // 0.5 = 0.75. With the colour factors it would be 0.25 + 0.25 = 0.5, and the result
            // would turn more transparent than either layer.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            filter->drawGPU(current, target->width, target->height);
            glDisable(GL_BLEND);
            // Whatever drawGPU returns, the input is in the target already; drawing it again would
            // cover the filter's image.
            drawn = true;
        } else {
            drawn = filter->drawGPU(current, target->width, target->height);
        }
        // A filter that draws nothing passes its input on unchanged, so the chain is not broken by
        // an empty buffer.
        if (!drawn)
            quadFromImage(current, target->width, target->height);
        current = imageOf(target);
    }
    // Reached with the image outside pbuffer when the targets were swapped, or when a source
    // texture met no filters; in that case this copy is the whole pass.
    if (current.name != pbuffer->textureName) {
        drawInto(pbuffer);
        glClear(GL_COLOR_BUFFER_BIT);
        quadFromImage(current, pbuffer->width, pbuffer->height);
    }
    // Filters may have bound other frame buffers. The result buffer is bound again for what
    // follows in the same pass, such as readBack.
    drawInto(pbuffer);
    ++changeCount;
}

// Copies the result buffer into this canvas's pixels and lets the CPU filters work on them, after
// the GPU ones. Needs the pass begun and pbuffer bound.
void Ky3PlayerCanvas::readBack(Ky3PurePixelFilterList* filterList)
{
    // Pixel memory is kept between calls as long as it has the buffer's size and two frames;
    // otherwise the lock is released and the memory made anew.
    if (width != pbuffer->width || height != pbuffer->height || !pixelMemoryAllocated || nframes != 2) {
        if (pixelMemoryAllocated) {
            unlock();
            pixelMemoryAllocated = false;
        }
        set_flags(pxc_CanvasTexturePriority | 2 | pxc_CanvasARGB);
        create(pbuffer->width, pbuffer->height, nullptr, 2);
        // A failed create shows in the size. pixelsValid stays false, so the next applyFilters
        // call that wants pixels tries again.
        if (width != pbuffer->width || height != pbuffer->height) {
            static bool logged = false;
            logOnce(logged, "no pixel memory for a read-back; the canvas keeps no pixels");
            return;
        }
        pixelMemoryAllocated = true;
        lock(kPexaLockRead | kPexaLockWrite);
    }
    if (pixels == nullptr)
        return;
    // The two frames take turns, 0, 1, 0, so a new read-back goes to the other frame than the last
    // one. The switch comes before pixels is used for writing.
    set_current_frame((current_frame + 1) % nframes);
    pbuffer->readPixels(pixels, false);
    if (filterList != nullptr)
        filterList->apply(pixels, pixels, static_cast<uint32_t>(row_pixels) * static_cast<uint32_t>(height),
                          row_pixels, height, false);
    update_imp_slaves();
    ++changeCount;
    pixelsValid = true;
}

// Brings the results up to date with image, filters and wishes, and does no work if they already
// are. An early return leaves the valid flags of unfinished results false, so a later call takes
// them up again. filtersChanged is set to true where due but not cleared here, so the caller has
// to initialise it. A list of another type than Ky3PurePixelFilterList counts as no filters.
void Ky3PlayerCanvas::applyFilters(bool needPixels, bool& filtersChanged, Ky3PurePixelFilterListBase* listBase,
                                   PexaCanvas* source, bool sourceChanged, bool forcePixels)
{
    auto* filterList = dynamic_cast<Ky3PurePixelFilterList*>(listBase);
    PexaGLRenderTarget* shared = sharedTarget();
    PexaGLContext* context = shared != nullptr ? shared->gl_context : nullptr;
    const bool gpuUsable = context != nullptr && Ky3PBuffer::abilitiesOf(context).usable;

    // 1. The image.
    PexaGLCanvas* sourceTexture = nullptr;
    if (source != nullptr) {
        if (Ky3PureRenderingContextInfo::renderTarget == nullptr || source->width <= 0 || source->height <= 0)
            return;
        if (!gpuUsable) {
            static bool logged = false;
            logOnce(logged, "no shared OpenGL context for GPU filters; the image is shown unfiltered");
            // The CPU route is costly, so it is repeated only for a changed or different source,
            // or when no valid pixels exist.
            if (sourceChanged || source != lastSource || !pixelsValid)
                fallBackToPixels(source, filterList);
            lastSource = source;
            return;
        }
        // Finding, making and refreshing the source texture needs the shared context current. It
        // is left again before the buffer pass, which enters it by its own begin.
        context->enter_context();
        shared->prepare_first_render();  // what the shared context offers, once
        // The frame number travels in a pointer-typed key; it is not an address and must not be
        // dereferenced.
        void* key = reinterpret_cast<void*>(static_cast<intptr_t>(source->current_frame));
        sourceTexture = static_cast<PexaGLCanvas*>(source->find_implementation(shared, kSourceAccepted, key, true));
        if (sourceTexture == nullptr) {
            // Only a local pointer is kept, and the texture is looked up through the source at
            // each call.
            sourceTexture = new PexaGLCanvas(shared, source, kSourceOptions, true);
        } else if (sourceTexture->modified) {
            // The canvas has changed since the upload. The texture is filled again in the kind it
            // already has, and the mark is cleared so that the next call does not upload once
            // more.
            sourceTexture->create_texture(false, sourceTexture->type);
            sourceTexture->modified = false;
        }
        context->exit_context();
        textureWidth = static_cast<float>(source->width);
        textureHeight = static_cast<float>(source->height);
        usesSourceTexture = true;
        // A new image: what was made of the old one is stale too.
        if (sourceChanged || source != lastSource)
            gpuResultValid = pixelsValid = lowresValid = copyValid = false;
        // Set after the comparison above, which needs the previous source. runGPUPass reads the
        // filtering modes from it.
        lastSource = source;
    } else if (forcePixels) {
        // A forced read-back may come without a source; the image of the last call is then used,
        // provided there is one.
        if (!usesSourceTexture && !(hasCoreVideoTexture && coreVideoTexture))
            return;
    } else {
        if (!(hasCoreVideoTexture && coreVideoTexture))
            return;
        usesSourceTexture = false;
    }

    // 2. The filters.
    if (filterList != nullptr) {
        bool changed = false;
        std::vector<Ky3PureFPixCoreImage*>& gpu = filterList->grabGPUFilters(changed);
        // The filters run again if the list changed or if no valid result exists, for instance
        // after a new frame from setGLTextureRefs. An unchanged list over a valid result costs
        // nothing.
        if (!gpu.empty() && (changed || !gpuResultValid)) {
            gpuResultValid = pixelsValid = lowresValid = copyValid = false;
            wantGPUResult = true;
            if (needPixels)
                filtersChanged = true;
        } else if (gpu.empty() && changed) {
            // The last GPU filter is gone. With the wishes and results dropped, a frame can be
            // drawn straight from its own texture again; step 3 sets the wishes anew where they
            // are still needed.
            wantPixels = wantGPUResult = pixelsValid = gpuResultValid = lowresValid = copyValid = false;
            ++changeCount;
        }
        // A CPU chain that changed runs again on the image.
        if (pixelsValid && filterList->filtersDirty())
            pixelsValid = false;
    }

    // 3. What is wanted.
    if (needPixels)
        wantGPUResult = wantPixels = true;
    else
        wantPixels = false;
    // render and the surface quads draw from the result buffer, the frame texture or pixels, not
    // from a source's texture, so a source image needs the pass even without filters.
    if (usesSourceTexture)
        wantGPUResult = true;
    if (forcePixels)
        wantGPUResult = wantPixels = true;
    // Views that do not share the GPU result draw pixels.
    if (wantGPUResult && (Ky3PurePlayDocument::multioutputMode || !drawnTargetShares()))
        wantPixels = true;

    // 4. Nothing to do.
    if (gpuResultValid == wantGPUResult && pixelsValid == wantPixels)
        return;
    // Only a frame or a forced read-back can get here without a usable context; a source canvas
    // has taken the CPU route in step 1.
    if (!gpuUsable) {
        static bool logged = false;
        logOnce(logged, "no shared OpenGL context for GPU filters; the image is shown unfiltered");
        return;
    }

    // 5. The size.
    int w = static_cast<int>(textureWidth);
    int h = static_cast<int>(textureHeight);
    // A downscaled texture holds fewer texels than the canvas: if a 4096 x 4096 canvas has a 2048
    // x 2048 texture, the pass runs at 2048 x 2048.
    if (sourceTexture != nullptr && sourceTexture->scaled_width > 0 && sourceTexture->scaled_height > 0 &&
        sourceTexture->type == pxglc_Downscaled) {
        w = sourceTexture->scaled_width;
        h = sourceTexture->scaled_height;
    }

    // 6. The GPU pass.
    bool begun = false;
    // A result that is valid but no longer wanted also gets past step 4. This test and the one of
    // step 7 then leave it alone.
    if (wantGPUResult && !gpuResultValid) {
        if (!preparePBufferAndBegin(w, h))
            return;
        begun = true;
        if (usesSourceTexture && sourceTexture == nullptr) {
            // A forced read-back of a source no longer given: the last
            // result stands.
        } else {
            runGPUPass(filterList, sourceTexture, w, h);
            gpuResultValid = true;
        }
    }

    // 7. The read-back.
    if (wantPixels && !pixelsValid) {
        // The GPU result was valid before this call, so no pass is open yet. Beginning the buffer
        // binds it without clearing, and at an unchanged size the earlier result is still there to
        // read.
        if (!begun) {
            if (!preparePBufferAndBegin(w, h))
                return;
            begun = true;
        }
        readBack(filterList);
    }

    // The pass ends: the drawn view's context is current again.
    if (begun)
        pbuffer->end();
}

// Works on the texture bound to target, so bind first. Rectangle textures have no mipmap levels
// and GL rejects mipmap filters on them, hence the flag.
void Ky3PlayerCanvas::setTextureFilters(unsigned target, bool mipmapsAllowed)
{
    auto filter = [mipmapsAllowed](int mode) -> GLint {
        if (mipmapsAllowed)
            return static_cast<GLint>(pexa_gl_filter(mode));
        // The mipmap modes fall back on their base filter.
        return mode == pxt_Filter_Linear || mode == pxt_Filter_Linear_Mipmap_Nearest ||
                       mode == pxt_Filter_Linear_Mipmap_Linear
                   ? GL_LINEAR
                   : GL_NEAREST;
    };
    // GL takes only nearest or linear for magnification, so no mipmap filter may be passed on
    // here.
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter(filtering_mag) == GL_LINEAR ? GL_LINEAR : GL_NEAREST);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, filter(filtering_min));
}

// Returns false, with nothing drawn, if the pixels are valid and the image is to be drawn from
// them. True means that there is nothing more to do here, which includes the cases where no image
// could be drawn.
bool Ky3PlayerCanvas::render(PexaRendererInterface*, float x, float y, float w, float h,
                             const PexaFARGBColor& colour, const PexaFARGBColor& additive)
{
    if (pixelsValid)
        return false;
    if (!ready_for_surface_quad())
        return true;
    if (!drawnTargetShares()) {
        static bool logged = false;
        logOnce(logged, "a view that does not share the GPU images draws none before their pixels are read back");
        return true;
    }
    const float* uv = texCoords;
    float bufferCorners[8];
    GLenum target = 0;
    if (gpuResultValid && pbuffer != nullptr) {
        const float pw = static_cast<float>(pbuffer->width);
        const float ph = static_cast<float>(pbuffer->height);
        // Lower left first, like texCoords. Row 0 is the image's top row, so the lower corners
        // have v = ph and the upper ones v = 0.
        const float corners[8] = {0, ph, pw, ph, pw, 0, 0, 0};
        std::copy(corners, corners + 8, bufferCorners);
        uv = bufferCorners;
        target = pbuffer->textureTarget;
    } else if (hasCoreVideoTexture && coreVideoTexture) {
        target = coreVideoTexture->target;
    } else {
        return true;
    }
    // Saved before the first change to the view's state; every path from here on runs through to
    // the restore.
    ViewTextureState state;
    state.save();
    if (colourSumWanted(additive))
        glEnable(GL_COLOR_SUM);
    else
        glDisable(GL_COLOR_SUM);
    if (gpuResultValid && pbuffer != nullptr) {
        pbuffer->use();
    } else {
        glBindTexture(target, coreVideoTexture->name);
        glEnable(target);
    }
    setTextureFilters(target, target == GL_TEXTURE_2D);
    // Texel coordinates must reach the texture unscaled, so the texture matrix is set to identity.
    // ViewTextureState does not cover matrices, hence the push and pop.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    setColours(colour, additive);
    // The order matches the coordinate pairs. For x = 10, y = 20, w = 100, h = 50 the corners are
    // (10, 20), (110, 20), (110, 70) and (10, 70).
    const Pexa3DPoint p0(x, y, 0), p1(x + w, y, 0), p2(x + w, y + h, 0), p3(x, y + h, 0);
    const Pexa3DPoint* const corners[4] = {&p0, &p1, &p2, &p3};
    quad(uv, corners, GL_QUADS);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glDisable(target);
    state.restore();
    return true;
}

// Prepares one of three ways to draw: through the renderer from pixels, directly from a full-size
// texture, or from a reduced image of w x h. w and h count for low resolution only. On false there
// is nothing to draw or end.
bool Ky3PlayerCanvas::start_surface_quad(PexaRendererInterface* renderer, bool lowResolution, int w, int h)
{
    lowresBound = false;
    if (!ready_for_surface_quad())
        return false;
    if (!lowResolution) {
        if (pixelsValid) {
            if (renderer == nullptr)
                return false;
            renderer->start_surface_quad(this);
            // Tells draw_surface_quad and end_surface_quad to hand over to the renderer, which was
            // started here and must be ended by the same route.
            surfaceFromPixels = true;
            return true;
        }
        if (!drawnTargetShares())
            return false;
        const bool fromBuffer = gpuResultValid && pbuffer != nullptr;
        if (!fromBuffer && !(hasCoreVideoTexture && coreVideoTexture))
            return false;
        surfaceState.save();
        // Enabled in advance, because the additive colour is known only when draw_surface_quad is
        // called.
        glEnable(GL_COLOR_SUM);
        GLenum target = 0;
        if (fromBuffer) {
            pbuffer->use();
            target = pbuffer->textureTarget;
        } else {
            target = coreVideoTexture->target;
            glBindTexture(target, coreVideoTexture->name);
            glEnable(target);
        }
        setTextureFilters(target, target == GL_TEXTURE_2D);
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        return true;
    }
    if (w <= 0 || h <= 0)
        return false;
    if (pixelsValid) {
        if (renderer == nullptr)
            return false;
        if (copyCanvas == nullptr)
            copyCanvas = new PexaCanvas();
        // The reduced copy is kept between calls and made again only for another size, which also
        // makes its content stale.
        if (copyCanvas->width != w || copyCanvas->height != h) {
            copyCanvas->set_flags(pxc_CanvasARGB);
            copyCanvas->create(w, h, nullptr, 1);
            copyValid = false;
        }
        if (copyCanvas->width != w || copyCanvas->height != h)
            return false;
        if (!copyValid) {
            PexaRect whole{0, 0, w, h};
            copyCanvas->lock(kPexaLockWrite);
            lock(kPexaLockRead);
            // One and Zero replace what the copy held, and the white colour leaves the pixels
            // unchanged, so this is a plain scaled copy.
            copyCanvas->draw(this, &whole, pxt_One, pxt_Zero, 0xFFFFFFFFul);
            unlock();
            copyCanvas->unlock();
        }
        copyValid = true;
        renderer->start_surface_quad(copyCanvas);
        surfaceFromCopy = true;
        return true;
    }
    if (!drawnTargetShares())
        return false;
    if (!lowresValid) {
        const bool fromBuffer = gpuResultValid && pbuffer != nullptr;
        if (!fromBuffer && !(hasCoreVideoTexture && coreVideoTexture))
            return false;
        if (!preparePBufferLowresAndBegin(w, h))
            return false;
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        // The reduced image keeps the full one's layout: row 0 at the bottom.
        if (fromBuffer)
            quadFromImage(imageOf(pbuffer), lowresPBuffer->width, lowresPBuffer->height);
        else
            drawFrameUpright(lowresPBuffer->width, lowresPBuffer->height);
        // Ending the pass makes the view's context current again. It has to come before
        // surfaceState.save(), which would otherwise record the state of the shared context.
        lowresPBuffer->end();
    }
    surfaceState.save();
    lowresPBuffer->use();
    glEnable(GL_COLOR_SUM);
    setTextureFilters(GL_TEXTURE_2D, false);
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    lowresValid = true;
    // draw_surface_quad passes this on to getTextBounds, so that the coordinates suit the reduced
    // texture and not the full one.
    lowresBound = true;
    return true;
}

// Draws with the route the start has chosen; the corners come lower left first, as getTextBounds
// delivers the coordinates.
void Ky3PlayerCanvas::draw_surface_quad(PexaRendererInterface* renderer, Pexa3DPoint& p0, Pexa3DPoint& p1,
                                        Pexa3DPoint& p2, Pexa3DPoint& p3, PexaFARGBColor& colour,
                                        PexaFARGBColor& additive, pxt_FillMode mode)
{
    if (surfaceFromCopy || surfaceFromPixels) {
        if (renderer != nullptr)
            renderer->draw_surface_quad(p0, p1, p2, p3, colour, additive);
        return;
    }
    if (!ready_for_surface_quad() || pixelsValid)
        return;
    GLenum primitive = 0;
    // Mode 0 draws the four corners as points, 1 the closed outline, 2 the filled quad. Other
    // values draw nothing.
    switch (static_cast<int>(mode)) {
    case 0:
        primitive = GL_POINTS;
        break;
    case 1:
        primitive = GL_LINE_LOOP;
        break;
    case 2:
        primitive = GL_QUADS;
        break;
    default:
        return;
    }
    float uv[8] = {};
    getTextBounds(uv[0], uv[1], uv[2], uv[3], uv[4], uv[5], uv[6], uv[7], lowresBound);
    setColours(colour, additive);
    const Pexa3DPoint* const corners[4] = {&p0, &p1, &p2, &p3};
    quad(uv, corners, primitive);
}

// Undoes what the start set up, by the same route. Without a successful start it would write old
// values of surfaceState into the context.
void Ky3PlayerCanvas::end_surface_quad(PexaRendererInterface* renderer)
{
    if (surfaceFromCopy || surfaceFromPixels) {
        if (renderer != nullptr)
            renderer->end_surface_quad();
    } else {
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        surfaceState.restore();
    }
    // The start sets the two surfaceFrom flags but does not clear them, so a flag left standing
    // would send the next quad to the renderer.
    surfaceFromCopy = surfaceFromPixels = false;
    lowresBound = false;
}

// Gives the coordinates of the four corners, lower left first, in the units of the texture that is
// drawn. If there is no image it returns false and leaves the arguments untouched.
bool Ky3PlayerCanvas::getTextBounds(float& u0, float& v0, float& u1, float& v1, float& u2, float& v2, float& u3,
                                    float& v3, bool lowResolution)
{
    if (!ready_for_surface_quad())
        return false;
    float uv[8] = {};
    if (!lowResolution && gpuResultValid && pbuffer != nullptr) {
        const float pw = static_cast<float>(pbuffer->width);
        const float ph = static_cast<float>(pbuffer->height);
        // In pixels, as the result buffer is a rectangle texture: at 640 x 360 the pairs are (0,
        // 360), (640, 360), (640, 0) and (0, 0).
        const float c[8] = {0, ph, pw, ph, pw, 0, 0, 0};
        std::copy(c, c + 8, uv);
    } else if (lowResolution && lowresValid) {
        // The reduced buffer is a 2D texture holding the image upright.
        const float c[8] = {0, 1, 1, 1, 1, 0, 0, 0};
        std::copy(c, c + 8, uv);
    } else if (!lowResolution && !pixelsValid && !usesSourceTexture) {
        // No result and no pixels yet: the frame is drawn from its own texture, with the corners
        // it was delivered with.
        std::copy(texCoords, texCoords + 8, uv);
    } else {
        // What remains, such as valid pixels without a GPU result, gets the full image size in
        // pixels.
        const float c[8] = {0, textureHeight, textureWidth, textureHeight, textureWidth, 0, 0, 0};
        std::copy(c, c + 8, uv);
    }
    u0 = uv[0], v0 = uv[1], u1 = uv[2], v1 = uv[3], u2 = uv[4], v2 = uv[5], u3 = uv[6], v3 = uv[7];
    return true;
}
