// The GPU player canvas in headless OpenGL (a shared context and a view that
// shares it), each beside the bare OpenGL it stands for:
// - Pass/NeedPixels: applyFilters with needPixels on a 1920 x 1080 source
//   whose pixels changed (upload, a textured pass into a drawing buffer,
//   read-back), beside the same upload, textured pass and glReadPixels in
//   bare GL in one context;
// - Elements/16: 16 player canvases drawn by canvas elements of a world
//   through the render port, beside 16 bare textured quads with the
//   element's colours: modulated by its colour, its secondary colour summed
//   (an element's additive colour of 0, 0, 0 keeps the colour sum on);
// - reported: a pass's context switch (begin and end of a buffer), and a new
//   drawing buffer beside one from the pool.
// Every loop waits for the GPU with glFinish. Each side draws one frame
// before its timed loop: the first frame makes the textures, buffers and
// pixel memory and has llvmpipe compile its shader variants, a cost paid
// once when a layer starts, not per frame; with few iterations (a loaded
// machine) it would otherwise stand for most of the figure.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "BenchMain.h"
#include "GLPixelProjection.h"
#include "GLWorldStage.h"
#include "GPUCanvasTestSupport.h"
#include "Ky3PBuffer.h"
#include "Ky3PlayerCanvas.h"
#include "Ky3PureCanvasElement.h"
#include "Ky3PurePixelFilterList.h"
#include "Ky3PureRenderingContextInfo.h"
#include "PexaCanvas.h"

namespace {

constexpr int frameWidth = 1920;
constexpr int frameHeight = 1080;
constexpr int tileSide = 256;

void fillPattern(PexaCanvas& canvas, int w, int h, uint32_t seed)
{
    canvas.set_flags(pxc_CanvasARGB);
    canvas.create(w, h, nullptr, 1);
    canvas.lock(kPexaLockWrite);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            canvas.pixels[y * canvas.row_pixels + x] = 0xff000000u | ((uint32_t(x) * 7 + uint32_t(y) * 13 + seed) & 0xffffffu);
    canvas.unlock();
}

// Marks the canvas changed, as a new frame would.
void touch(PexaCanvas& canvas)
{
    canvas.lock(kPexaLockWrite);
    canvas.pixels[0] ^= 1u;
    canvas.unlock();
}

bool usable(benchmark::State& state, gputest::SharedGL& gl)
{
    if (gl.valid() && Ky3PBuffer::abilitiesOf(&gl.sharedHandle).usable)
        return true;
    state.SkipWithError("no headless OpenGL context with frame buffer objects");
    return false;
}

void BM_PassNeedPixels(benchmark::State& state)
{
    gputest::SharedGL gl(64, 64);
    if (!usable(state, gl))
        return;
    Ky3PureRenderingContextInfo::Scope drawing(64, 64, gl.viewTarget.get());
    PexaCanvas source;
    fillPattern(source, frameWidth, frameHeight, 1);
    Ky3PurePixelFilterList list;
    {
        auto canvas = std::make_unique<Ky3PlayerCanvas>();
        auto frame = [&] {
            touch(source);
            bool changed = false;
            canvas->applyFilters(true, changed, &list, &source, true, false);
            glFinish();
        };
        frame();
        for (auto _ : state)
            frame();
        if (!canvas->pixelsValid)
            state.SkipWithError("the pass read nothing back");
    }
    gl.view.make_current();
}

void BM_PassNeedPixelsBareGL(benchmark::State& state)
{
    gputest::SharedGL gl(64, 64);
    if (!usable(state, gl))
        return;
    PexaCanvas source;
    fillPattern(source, frameWidth, frameHeight, 1);
    std::vector<uint32_t> pixels(static_cast<size_t>(source.row_pixels) * frameHeight);
    GLuint texture = 0;
    GLuint target = 0;
    GLuint framebuffer = 0;
    glGenTextures(1, &texture);
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_RECTANGLE, target);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, frameWidth, frameHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, target, 0);
    glViewport(0, 0, frameWidth, frameHeight);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, frameWidth, 0, frameHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // The source texture is made once (a rectangle texture, as the pass
    // asks of the source canvas); each frame replaces its pixels, as the
    // canvas's texture is refreshed.
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, frameWidth, frameHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 nullptr);
    auto frame = [&] {
        touch(source);
        source.lock(kPexaLockRead);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, source.row_pixels);
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, frameWidth, frameHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                        source.pixels);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        source.unlock();
        glEnable(GL_TEXTURE_RECTANGLE);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2i(0, 0);
        glTexCoord2f(frameWidth, 0);
        glVertex2i(frameWidth, 0);
        glTexCoord2f(frameWidth, frameHeight);
        glVertex2i(frameWidth, frameHeight);
        glTexCoord2f(0, frameHeight);
        glVertex2i(0, frameHeight);
        glEnd();
        glDisable(GL_TEXTURE_RECTANGLE);
        glPixelStorei(GL_PACK_ROW_LENGTH, source.row_pixels);
        glReadPixels(0, 0, frameWidth, frameHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        glFinish();
    };
    frame();
    for (auto _ : state)
        frame();
    glBindFramebuffer(GL_FRAMEBUFFER, gl.view.framebuffer());
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    glDeleteTextures(1, &target);
}

// 16 canvases of 256 x 256 pixels holding GPU results, drawn by elements.
void BM_Elements(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    gputest::SharedGL gl(frameWidth, frameHeight);
    if (!usable(state, gl))
        return;
    Ky3PureRenderingContextInfo::Scope drawing(frameWidth, frameHeight, gl.viewTarget.get());
    gl.viewTarget->prepare_first_render();
    {
        PexaCanvas source;
        fillPattern(source, tileSide, tileSide, 3);
        std::vector<std::unique_ptr<Ky3PlayerCanvas>> canvases;
        Ky3PurePixelFilterList list;
        // Declared after the canvases its elements draw.
        GLWorldStage stage(frameWidth, frameHeight, true);
        for (int i = 0; i < count; ++i) {
            canvases.push_back(std::make_unique<Ky3PlayerCanvas>());
            bool changed = false;
            canvases.back()->applyFilters(false, changed, &list, &source, true, false);
            auto* element = new Ky3PureCanvasElement();
            element->set_canvas(canvases.back().get());
            stage.world.container_link_element(element);
        }
        gl.view.make_current();
        auto frame = [&] {
            gl.viewTarget->render_viewport(&stage.viewport);
            glFinish();
        };
        frame();
        for (auto _ : state)
            frame();
        if (!canvases.front()->gpuResultValid)
            state.SkipWithError("no GPU result to draw");
    }
    gl.view.make_current();
}

void BM_ElementsBareGL(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    gputest::SharedGL gl(frameWidth, frameHeight);
    if (!usable(state, gl))
        return;
    PexaCanvas source;
    fillPattern(source, tileSide, tileSide, 3);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    source.lock(kPexaLockRead);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, source.row_pixels);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, tileSide, tileSide, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 source.pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    source.unlock();
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    const float half = tileSide / 2.0f;
    auto frame = [&] {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-frameWidth / 2.0, frameWidth / 2.0, -frameHeight / 2.0, frameHeight / 2.0, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        for (int i = 0; i < count; ++i) {
            glLoadIdentity();
            glBindTexture(GL_TEXTURE_RECTANGLE, texture);
            glEnable(GL_TEXTURE_RECTANGLE);
            glColor4f(1, 1, 1, 1);
            glEnable(GL_COLOR_SUM);
            glSecondaryColor3f(0, 0, 0);
            glBegin(GL_QUADS);
            glTexCoord2f(0, tileSide);
            glVertex2f(-half, -half);
            glTexCoord2f(tileSide, tileSide);
            glVertex2f(half, -half);
            glTexCoord2f(tileSide, 0);
            glVertex2f(half, half);
            glTexCoord2f(0, 0);
            glVertex2f(-half, half);
            glEnd();
            glDisable(GL_TEXTURE_RECTANGLE);
            glDisable(GL_COLOR_SUM);
        }
        glFinish();
    };
    frame();
    for (auto _ : state)
        frame();
    glDeleteTextures(1, &texture);
}

// Entering the shared context and binding a buffer, then leaving.
void BM_PassContextSwitch(benchmark::State& state)
{
    gputest::SharedGL gl(64, 64);
    if (!usable(state, gl))
        return;
    Ky3PBuffer* buffer = Ky3PBuffer::allocBufferFromPool(&gl.sharedHandle, 64, 64, true);
    for (auto _ : state) {
        buffer->begin();
        buffer->end();
    }
    delete buffer;
}

// A buffer of 1920 x 1080 made anew (and deleted), or taken from the pool
// and given back.
void BM_BufferNew(benchmark::State& state)
{
    gputest::SharedGL gl(64, 64);
    if (!usable(state, gl))
        return;
    for (auto _ : state) {
        auto* buffer = new Ky3PBuffer(&gl.sharedHandle, frameWidth, frameHeight, true);
        delete buffer;
        glFinish();
    }
}

void BM_BufferPooled(benchmark::State& state)
{
    gputest::SharedGL gl(64, 64);
    if (!usable(state, gl))
        return;
    Ky3PBuffer::freeBufferFromPool(Ky3PBuffer::allocBufferFromPool(&gl.sharedHandle, frameWidth, frameHeight, true));
    for (auto _ : state) {
        Ky3PBuffer* buffer = Ky3PBuffer::allocBufferFromPool(&gl.sharedHandle, frameWidth, frameHeight, true);
        Ky3PBuffer::freeBufferFromPool(buffer);
        glFinish();
    }
}

}  // namespace

BENCHMARK(BM_PassNeedPixels)->Name("Pass/NeedPixels")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PassNeedPixelsBareGL)->Name("Pass/NeedPixelsBareGL")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Elements)->Name("Elements")->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ElementsBareGL)->Name("ElementsBareGL")->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PassContextSwitch)->Name("Pass/ContextSwitch")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BufferNew)->Name("Buffer/New")->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BufferPooled)->Name("Buffer/Pooled")->Unit(benchmark::kMicrosecond)->UseRealTime();

VEXALO_BENCHMARK_MAIN()
