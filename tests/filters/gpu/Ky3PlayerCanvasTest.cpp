// The GPU player canvas in headless OpenGL: a shared context holds the
// buffers and source textures, a "view" context that shares its objects
// draws the canvas; pixels are read back from the view and from the canvas's
// memory. Test GPU filters: an invert and a generator.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FilterTestSupport.h"
#include "GPUCanvasTestSupport.h"
#include "GPUTestFilters.h"
#include "GLPixelProjection.h"
#include "GLWorldStage.h"
#include "Ky3PBuffer.h"
#include "Ky3PatchObject.h"
#include "Ky3PureCanvasElement.h"
#include "Ky3PlayerFilterServices.h"
#include "Ky3PlayerCanvas.h"
#include "Ky3PlayerThreadRates.h"
#include "Ky3PurePixelFilterCanvas.h"
#include "Ky3PurePixelFilterList.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PureRenderingContextInfo.h"
#include "PexaCanvas.h"
#include "PexaGLCanvas.h"
#include "PexaGLRenderPort.h"
#include "WaitFor.h"

namespace {

using gputest::BandGenerator;
using gputest::InvertFilter;

constexpr uint32_t red = 0xffff0000u, green = 0xff00ff00u, blue = 0xff0000ffu, white = 0xffffffffu,
                   black = 0xff000000u, grey = 0xff808080u, yellow = 0xffffff00u, cyan = 0xff00ffffu,
                   magenta = 0xffff00ffu, darkGrey = 0xff7f7f7fu;
// The source image, rows top first.
const std::vector<uint32_t> sourceRows = {red, green, blue, white, black, grey, yellow, cyan};
const std::vector<uint32_t> invertedRows = {cyan, magenta, yellow, black, white, darkGrey, blue, red};

void fillSource(PexaCanvas& canvas, const std::vector<uint32_t>& rows)
{
    canvas.set_flags(pxc_CanvasARGB);
    canvas.create(4, 2, nullptr, 1);
    canvas.lock(kPexaLockWrite);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            canvas.pixels[y * canvas.row_pixels + x] = rows[y * 4 + x];
    canvas.unlock();
}

// The canvas's current frame, rows top first.
std::vector<uint32_t> pixelsOf(PexaCanvas& canvas)
{
    std::vector<uint32_t> words;
    canvas.lock(kPexaLockRead);
    for (int y = 0; y < canvas.height; ++y)
        for (int x = 0; x < canvas.width; ++x)
            words.push_back(canvas.pixels[y * canvas.row_pixels + x]);
    canvas.unlock();
    return words;
}

const PexaFARGBColor opaqueWhite{1, 1, 1, 1};
const PexaFARGBColor noAdditive{0, 0, 0, 0};

class GPUCanvas : public ::testing::Test {
protected:
    explicit GPUCanvas(bool sharing = true) : gl(8, 4, sharing), drawing(8, 4, gl.viewTarget.get())
    {
        fillSource(source, sourceRows);
    }
    ~GPUCanvas() override
    {
        canvas.reset();
        list.reset();
        EXPECT_EQ(Ky3PBuffer::allocatedCount(), 0u);
        EXPECT_EQ(gl.errors(), 0u);
    }
    // The chain's GPU filters replaced (owned by the chain from then on).
    void setGPUFilters(std::vector<Ky3PureFPixCoreImage*> filters)
    {
        for (Ky3PureFPixCoreImage* old : list->gpuFilters)
            delete old;
        list->gpuFilters = std::move(filters);
        list->gpuFiltersChanged = true;
    }
    void buildCPU(const std::string& description)
    {
        Ky3PurePythonLock lock;
        filtertest::Ref d(filtertest::eval(description));
        list->build(d.get());
        // build empties the GPU list: the tests set theirs afterwards.
    }
    void apply(bool needPixels, PexaCanvas* from, bool changed = false, bool force = false)
    {
        bool filtersChanged = false;
        canvas->applyFilters(needPixels, filtersChanged, list.get(), from, changed, force);
        gl.view.make_current();
    }
    // Draws the canvas at (0, 0) as 4 x 2 pixels of the view; answers render's
    // answer. Rows of the result top first.
    bool draw(const PexaFARGBColor& additive = noAdditive)
    {
        gl.pixelProjection();
        const bool drawn = canvas->render(nullptr, 0, 0, 4, 2, opaqueWhite, additive);
        EXPECT_TRUE(gl.view.is_current());
        return drawn;
    }
    std::vector<uint32_t> viewRows()
    {
        std::vector<uint32_t> words;
        for (int y = 1; y >= 0; --y)
            for (int x = 0; x < 4; ++x)
                words.push_back(gl.viewPixel(x, y));
        return words;
    }

    gputest::SharedGL gl;
    Ky3PureRenderingContextInfo::Scope drawing;
    PexaCanvas source;
    std::unique_ptr<Ky3PurePixelFilterList> list = std::make_unique<Ky3PurePixelFilterList>();
    std::unique_ptr<Ky3PlayerCanvas> canvas = std::make_unique<Ky3PlayerCanvas>();
};

TEST_F(GPUCanvas, ACanvasWithoutAnImageDoesNothingAndDrawsNothing)
{
    ASSERT_TRUE(gl.valid());
    setGPUFilters({new InvertFilter()});
    apply(true, nullptr);
    apply(false, nullptr, false, true);
    EXPECT_EQ(canvas->pbuffer, nullptr);
    EXPECT_FALSE(canvas->wantPixels || canvas->wantGPUResult || canvas->pixelsValid || canvas->gpuResultValid);
    EXPECT_EQ(canvas->changeCount, 0u);
    EXPECT_TRUE(draw());
    EXPECT_EQ(viewRows(), std::vector<uint32_t>(8, 0u));
    EXPECT_FALSE(canvas->ready_for_surface_quad());
    float u = -1;
    EXPECT_FALSE(canvas->getTextBounds(u, u, u, u, u, u, u, u, false));
    EXPECT_EQ(u, -1);

    // Outside a panel render a source is left alone too.
    PexaEngine* drawn = Ky3PureRenderingContextInfo::renderTarget;
    Ky3PureRenderingContextInfo::renderTarget = nullptr;
    apply(true, &source, true);
    Ky3PureRenderingContextInfo::renderTarget = drawn;
    EXPECT_EQ(canvas->pbuffer, nullptr);
    EXPECT_TRUE(source.slaves.empty()) << "no texture made of the source";
    EXPECT_FALSE(canvas->wantPixels || canvas->usesSourceTexture || canvas->pixelsValid);
    EXPECT_EQ(canvas->changeCount, 0u);
}

TEST_F(GPUCanvas, AnInvertedSourceIsDrawnFromTheBufferThenReadBackWithTheCPUChain)
{
    ASSERT_TRUE(gl.valid());
    auto* invert = new InvertFilter();
    setGPUFilters({invert});
    apply(false, &source, true);
    EXPECT_TRUE(canvas->usesSourceTexture);
    EXPECT_TRUE(canvas->gpuResultValid);
    EXPECT_FALSE(canvas->pixelsValid);
    EXPECT_EQ(invert->runs, 1);
    EXPECT_EQ(invert->preparedWidth, 4);
    EXPECT_EQ(invert->preparedHeight, 2);
    EXPECT_EQ(canvas->get_widthEx(), 4);
    EXPECT_EQ(canvas->get_heightEx(), 2);
    ASSERT_TRUE(draw());
    EXPECT_EQ(viewRows(), invertedRows);

    // Nothing changed: no pass.
    const uint32_t count = canvas->changeCount;
    apply(false, &source);
    EXPECT_EQ(invert->runs, 1);
    EXPECT_EQ(canvas->changeCount, count);

    // Pixels wanted: read back into the next of two frames, CPU chain applied.
    buildCPU("[{'FILTER': '(VX) Crop', 'PARAMETERS': {'Left': 0.25}}]");
    setGPUFilters({invert = new InvertFilter()});
    bool filtersChanged = false;
    canvas->applyFilters(true, filtersChanged, list.get(), &source, false, false);
    gl.view.make_current();
    EXPECT_TRUE(filtersChanged);
    EXPECT_TRUE(canvas->pixelsValid);
    EXPECT_EQ(canvas->nframes, 2);
    EXPECT_EQ(canvas->current_frame, 1);
    EXPECT_EQ(canvas->flags, 7u);
    const std::vector<uint32_t> cropped = {0, 0, yellow, black, 0, 0, blue, red};
    EXPECT_EQ(pixelsOf(*canvas), cropped);
    EXPECT_FALSE(draw());  // the element draws the pixels through the engine

    // A source that changes identity forces a pass without sourceChanged.
    PexaCanvas other;
    fillSource(other, invertedRows);
    apply(false, &other);
    EXPECT_EQ(invert->runs, 2);
    EXPECT_FALSE(canvas->pixelsValid);
    ASSERT_TRUE(draw());
    EXPECT_EQ(viewRows(), sourceRows);

    // A source of another size gets a buffer of its size.
    PexaCanvas wider;
    wider.set_flags(pxc_CanvasARGB);
    wider.create(6, 3, nullptr, 1);
    PexaARGBColor opaqueRed(0xffff, 0, 0, 0xffff);
    wider.lock(kPexaLockWrite);
    wider.fill(opaqueRed);
    wider.unlock();
    apply(true, &wider);
    apply(true, &wider, true);
    ASSERT_EQ(wider.slaves.size(), 1u) << "the source's texture is found again";
    auto* widerTexture = dynamic_cast<PexaGLCanvas*>(wider.slaves.front());
    ASSERT_NE(widerTexture, nullptr);
    EXPECT_EQ(widerTexture->type, pxglc_Rectangle) << "uploaded as it is, not rescaled to powers of two";
    ASSERT_NE(canvas->pbuffer, nullptr);
    EXPECT_EQ(canvas->pbuffer->width, 6);
    EXPECT_EQ(canvas->pbuffer->height, 3);
    EXPECT_EQ(canvas->get_widthEx(), 6);
    // The crop cuts the first quarter of each row of 8 words.
    std::vector<uint32_t> cut;
    for (int row = 0; row < 3; ++row)
        cut.insert(cut.end(), {0, 0, cyan, cyan, cyan, cyan});
    EXPECT_EQ(pixelsOf(*canvas), cut);
}

// Without GPU filters a changed source is drawn and read back again.
TEST_F(GPUCanvas, AChangedSourceIsReadBackAgain)
{
    ASSERT_TRUE(gl.valid());
    apply(true, &source, true);
    ASSERT_TRUE(canvas->pixelsValid);
    EXPECT_EQ(pixelsOf(*canvas), sourceRows);
    fillSource(source, invertedRows);
    apply(true, &source, true);
    ASSERT_TRUE(canvas->pixelsValid);
    EXPECT_EQ(pixelsOf(*canvas), invertedRows);
}

TEST_F(GPUCanvas, AGeneratorIsLaidOverTheImageAndAFilterThatCannotBeBuiltEndsTheChain)
{
    ASSERT_TRUE(gl.valid());
    auto* generator = new BandGenerator(0, 2, 1, 0, 0);
    auto* unbuildable = new InvertFilter();
    unbuildable->buildable = false;
    auto* never = new InvertFilter();
    setGPUFilters({generator, new InvertFilter(), unbuildable, never});
    apply(false, &source, true);
    ASSERT_TRUE(draw());
    EXPECT_EQ(viewRows(), (std::vector<uint32_t>{cyan, cyan, yellow, black, cyan, cyan, blue, red}));
    EXPECT_EQ(generator->runs, 1);
    EXPECT_EQ(never->runs, 0);

    // Three filters: the temporary buffer and the result alternate.
    setGPUFilters({new InvertFilter(), new BandGenerator(3, 4, 0, 0, 1), new InvertFilter()});
    apply(false, &source);
    ASSERT_TRUE(draw());
    EXPECT_EQ(viewRows(), (std::vector<uint32_t>{red, green, blue, yellow, black, grey, yellow, yellow}));

    // No filter can be built: the image unchanged.
    auto* alone = new InvertFilter();
    alone->buildable = false;
    setGPUFilters({alone});
    apply(false, &source);
    ASSERT_TRUE(draw());
    EXPECT_EQ(viewRows(), sourceRows);
}

// A video frame given as a rectangle texture of the shared context whose
// row 0 is the image's top row.
Ky3GLTextureRef frameTexture(gputest::SharedGL& gl, const std::vector<uint32_t>& rows)
{
    gl.shared.make_current();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 4, 2, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, rows.data());
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glFlush();
    gl.view.make_current();
    return std::make_shared<Ky3GLTexture>(&gl.sharedHandle, name, GL_TEXTURE_RECTANGLE);
}

const float uprightCorners[8] = {0, 2, 4, 2, 4, 0, 0, 0};

TEST_F(GPUCanvas, AVideoFrameIsDrawnDirectlyCopiedUnchangedForPixelsAndItsTextureDiesWithTheLastHolder)
{
    ASSERT_TRUE(gl.valid());
    Ky3GLTextureRef frame = frameTexture(gl, sourceRows);
    const GLuint name = frame->name;
    canvas->setGLTextureRefs(frame, 4.9f, 2.2f, uprightCorners);
    EXPECT_EQ(canvas->changeCount, 1u);
    canvas->setGLTextureRefs(frame, 4, 2, uprightCorners);  // the same texture: nothing
    EXPECT_EQ(canvas->changeCount, 1u);
    EXPECT_EQ(canvas->get_widthEx(), 4);
    EXPECT_EQ(canvas->get_heightEx(), 2);
    EXPECT_TRUE(canvas->ready_for_surface_quad());

    // Without filters the frame is drawn as it is, modulated and with the
    // additive colour summed unless all of it is negative.
    apply(false, nullptr);
    EXPECT_EQ(canvas->pbuffer, nullptr);
    ASSERT_TRUE(draw());
    EXPECT_EQ(viewRows(), sourceRows);
    ASSERT_TRUE(draw(PexaFARGBColor{-1, -1, -1, 0}));
    EXPECT_EQ(viewRows(), sourceRows);
    ASSERT_TRUE(draw(PexaFARGBColor{0, 0, 1, 0}));
    EXPECT_EQ(gl.viewPixel(0, 1), magenta);
    EXPECT_EQ(gl.viewPixel(1, 1), cyan);

    // An empty GPU list with needPixels: the frame copied and read back, the
    // CPU filters run on it.
    buildCPU("[{'FILTER': '(VX) Crop', 'PARAMETERS': {'Right': 0.25}}]");
    apply(true, nullptr);
    EXPECT_TRUE(canvas->gpuResultValid);
    ASSERT_TRUE(canvas->pixelsValid);
    EXPECT_EQ(pixelsOf(*canvas), (std::vector<uint32_t>{red, green, 0, 0, black, grey, 0, 0}));
    EXPECT_FALSE(draw());

    // Only the canvas holds the texture now; a new frame lets it go.
    frame.reset();
    canvas->setGLTextureRefs(frameTexture(gl, invertedRows), 4, 2, uprightCorners);
    EXPECT_FALSE(canvas->pixelsValid || canvas->gpuResultValid || canvas->wantPixels);
    gl.shared.make_current();
    EXPECT_FALSE(glIsTexture(name) && name != canvas->coreVideoTexture->name);
    gl.view.make_current();
    apply(false, nullptr);
    ASSERT_TRUE(draw());
    EXPECT_EQ(viewRows(), invertedRows);
}

TEST_F(GPUCanvas, SurfaceQuadsDrawTheFilteredImageFullAndReducedAndFillMode3DrawsNothing)
{
    ASSERT_TRUE(gl.valid());
    setGPUFilters({new InvertFilter()});
    apply(false, &source, true);
    float uv[8];
    ASSERT_TRUE(canvas->getTextBounds(uv[0], uv[1], uv[2], uv[3], uv[4], uv[5], uv[6], uv[7], false));
    EXPECT_EQ(std::vector<float>(uv, uv + 8), (std::vector<float>{0, 2, 4, 2, 4, 0, 0, 0}));
    for (int mode : {3, 2}) {
        gl.pixelProjection();
        ASSERT_TRUE(canvas->start_surface_quad(nullptr, false, 0, 0));
        Pexa3DPoint p0(0, 0, 0), p1(4, 0, 0), p2(4, 2, 0), p3(0, 2, 0);
        PexaFARGBColor colour = opaqueWhite, additive = noAdditive;
        canvas->draw_surface_quad(nullptr, p0, p1, p2, p3, colour, additive, static_cast<pxt_FillMode>(mode));
        canvas->end_surface_quad(nullptr);
        EXPECT_EQ(viewRows(), mode == 3 ? std::vector<uint32_t>(8, 0u) : invertedRows);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_RECTANGLE));
        EXPECT_FALSE(glIsEnabled(GL_COLOR_SUM));
    }
    // Reduced: a 2D copy of the asked size, sampled at texel centres.
    gl.pixelProjection();
    ASSERT_TRUE(canvas->start_surface_quad(nullptr, true, 4, 2));
    EXPECT_TRUE(canvas->lowresValid);
    ASSERT_NE(canvas->lowresPBuffer, nullptr);
    EXPECT_FALSE(canvas->lowresPBuffer->rectangle);
    Pexa3DPoint p0(0, 0, 0), p1(4, 0, 0), p2(4, 2, 0), p3(0, 2, 0);
    PexaFARGBColor colour = opaqueWhite, additive = noAdditive;
    canvas->draw_surface_quad(nullptr, p0, p1, p2, p3, colour, additive, static_cast<pxt_FillMode>(2));
    canvas->end_surface_quad(nullptr);
    EXPECT_EQ(viewRows(), invertedRows);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// A buffer whose frame buffer is incomplete: the pass logs and draws
// nothing, and nothing counts as a GPU result.
TEST_F(GPUCanvas, AnIncompleteBufferLogsAndNothingIsDrawn)
{
    ASSERT_TRUE(gl.valid());
    setGPUFilters({new InvertFilter()});
    canvas->pbuffer = Ky3PBuffer::allocBufferFromPool(&gl.sharedHandle, 4, 2, true);
    ASSERT_NE(canvas->pbuffer, nullptr);
    canvas->pbuffer->complete = false;
    testing::internal::CaptureStderr();
    apply(true, &source, true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Vexalo - CGL Error: frame buffer incomplete"), std::string::npos) << log;
    EXPECT_FALSE(canvas->gpuResultValid);
    EXPECT_FALSE(canvas->pixelsValid);
    EXPECT_TRUE(draw());
    EXPECT_EQ(viewRows(), std::vector<uint32_t>(8, 0u));
}

// Once read back, surface quads are drawn from the canvas's pixels by the
// view's renderer: full size from the canvas itself, reduced from a copy of
// the asked size that is made once until the image changes.
TEST_F(GPUCanvas, SurfaceQuadsAfterAReadBackDrawThePixelsThroughTheRenderer)
{
    ASSERT_TRUE(gl.valid());
    setGPUFilters({new InvertFilter()});
    apply(true, &source, true);
    ASSERT_TRUE(canvas->pixelsValid);
    gl.viewTarget->prepare_first_render();
    PexaGLRenderPort* port = gl.viewTarget->port;
    PexaRect bounds{0, 0, 8, 4};
    port->set_bounds(bounds);
    ASSERT_TRUE(port->begin_render());
    PexaMatrix_4x4 projection = pexa_pixel_projection(8, 4);
    PexaMatrix_4x4 identity;
    port->set_projection(projection);
    port->set_model_view(identity);
    auto drawQuad = [&](bool reduced, int w, int h) {
        port->clear_colorbuffer(PexaFARGBColor{0, 0, 0, 0}, nullptr);
        EXPECT_TRUE(canvas->start_surface_quad(port, reduced, w, h));
        EXPECT_TRUE(reduced ? canvas->surfaceFromCopy : canvas->surfaceFromPixels);
        Pexa3DPoint p0(0, 0, 0), p1(4, 0, 0), p2(4, 2, 0), p3(0, 2, 0);
        PexaFARGBColor colour = opaqueWhite, additive = noAdditive;
        canvas->draw_surface_quad(port, p0, p1, p2, p3, colour, additive, static_cast<pxt_FillMode>(2));
        canvas->end_surface_quad(port);
        EXPECT_FALSE(canvas->surfaceFromCopy || canvas->surfaceFromPixels);
        return viewRows();
    };
    EXPECT_EQ(drawQuad(false, 0, 0), invertedRows);
    EXPECT_EQ(canvas->copyCanvas, nullptr);

    EXPECT_EQ(drawQuad(true, 4, 2), invertedRows);
    ASSERT_NE(canvas->copyCanvas, nullptr);
    EXPECT_TRUE(canvas->copyValid);
    EXPECT_EQ(canvas->copyCanvas->width, 4);
    EXPECT_EQ(canvas->copyCanvas->height, 2);
    // The copy stands while the image is unchanged: pixels changed behind
    // the canvas's back do not show.
    canvas->lock(kPexaLockWrite);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            canvas->pixels[y * canvas->row_pixels + x] = red;
    canvas->unlock();
    EXPECT_EQ(drawQuad(true, 4, 2), invertedRows);
    // Another size makes the copy anew from the pixels.
    EXPECT_EQ(drawQuad(true, 2, 1), std::vector<uint32_t>(8, red));
    EXPECT_EQ(canvas->copyCanvas->width, 2);
    port->end_render();
    // A new image invalidates the copy.
    apply(true, &source, true);
    EXPECT_FALSE(canvas->copyValid);
    gl.viewTarget->delete_all_implementations();
}

class GPUCanvasInAViewThatDoesNotShare : public GPUCanvas {
protected:
    GPUCanvasInAViewThatDoesNotShare() : GPUCanvas(false) {}
};

TEST_F(GPUCanvasInAViewThatDoesNotShare, TheGPUResultIsReadBackAndDrawnAsPixels)
{
    ASSERT_TRUE(gl.valid());
    setGPUFilters({new InvertFilter()});
    apply(false, &source, true);
    EXPECT_TRUE(canvas->wantPixels);
    ASSERT_TRUE(canvas->pixelsValid);
    EXPECT_EQ(pixelsOf(*canvas), invertedRows);
    EXPECT_FALSE(draw());
}

TEST_F(GPUCanvas, TheMultiOutputModeReadsTheGPUResultBack)
{
    ASSERT_TRUE(gl.valid());
    setGPUFilters({new InvertFilter()});
    const bool before = Ky3PurePlayDocument::multioutputMode;
    Ky3PurePlayDocument::multioutputMode = true;
    apply(false, &source, true);
    Ky3PurePlayDocument::multioutputMode = before;
    ASSERT_TRUE(canvas->pixelsValid);
    EXPECT_EQ(pixelsOf(*canvas), invertedRows);
}

TEST_F(GPUCanvas, WithoutASharedContextTheSourceIsShownUnfilteredWithItsCPUFilters)
{
    ASSERT_TRUE(gl.valid());
    gl.host.target = nullptr;
    buildCPU("[{'FILTER': '(VX) Crop', 'PARAMETERS': {'Left': 0.25}}]");
    setGPUFilters({new InvertFilter()});
    testing::internal::CaptureStderr();
    apply(false, &source, true);
    apply(false, &source, true);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.find("no shared OpenGL context"), log.rfind("no shared OpenGL context")) << log;
    EXPECT_EQ(canvas->pbuffer, nullptr);
    ASSERT_TRUE(canvas->pixelsValid);
    EXPECT_EQ(pixelsOf(*canvas), (std::vector<uint32_t>{0, 0, blue, white, 0, 0, yellow, cyan}));
    EXPECT_FALSE(draw());
}

// The CPU filters a GPU player canvas runs on the render thread, on the
// pixels read back after its GPU filters or, without a shared context, on a
// copy of the source, count in the thread balance window's "Filter
// ms/frame" as the pixel-filter thread's do: after a second without a run
// it reads 0, after a second of these runs more, with no filtered canvas.
TEST_F(GPUCanvas, ItsCPUFilterRunsCountInTheFilterTimePerFrame)
{
    ASSERT_TRUE(gl.valid());
    buildCPU("[{'FILTER': '(VX) Blur (Box)'}]");
    setGPUFilters({new InvertFilter()});
    for (const bool sharedContext : {true, false}) {
        SCOPED_TRACE(sharedContext ? "read back after the GPU filters" : "without a shared context");
        gl.host.target = sharedContext ? gl.sharedTarget.get() : nullptr;
        ASSERT_TRUE(testwait::until([] {
            Ky3PurePixelFilterCanvas::idle();
            return ky3ThreadValue(Ky3_PIXFILTER_THREAD_STATS_MS) == 0.0;
        }));
        testing::internal::CaptureStderr();  // the lost context's line
        const bool counted = testwait::until([&] {
            const uint32_t runs = canvas->changeCount;
            apply(true, &source, true);
            EXPECT_NE(canvas->changeCount, runs);
            Ky3PurePixelFilterList::endFilterFrame();  // the render tick ends
            return ky3ThreadValue(Ky3_PIXFILTER_THREAD_STATS_MS) > 0.0;
        });
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(counted);
        EXPECT_GE(ky3ThreadValue(Ky3_PIXFILTER_THREAD_STATS_LONGEST_MS), ky3ThreadValue(Ky3_PIXFILTER_THREAD_STATS_MS));
        ASSERT_TRUE(canvas->pixelsValid);
    }
    gl.host.target = gl.sharedTarget.get();
}

}  // namespace

namespace {

// The grid's height map forces the canvas's pixels and keeps its drawing
// state: the next draw still comes from the GPU result.
TEST_F(GPUCanvas, TheGridsHeightMapReadsTheGPUResultAndKeepsTheDrawingState)
{
    ASSERT_TRUE(gl.valid());
    setGPUFilters({new InvertFilter()});
    apply(false, &source, true);
    ASSERT_TRUE(canvas->gpuResultValid);
    const uint32_t drawingState = canvas->saveState();
    Ky3PatchObject grid;
    ASSERT_TRUE(grid.setSize(4, 2));
    grid.displacementOn = true;
    grid.displacementAmount = 3.0f;
    grid.rebuild_heights(canvas.get());
    gl.view.make_current();
    EXPECT_EQ(canvas->saveState(), drawingState);
    EXPECT_FALSE(canvas->pixelsValid);
    // Row 0 of the mesh is the image's bottom row; each height is the sum of
    // the colour channels over 255.
    const float expected[2][4] = {{3, 381.0f / 255.0f, 1, 1}, {2, 2, 2, 0}};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i) {
            const Ky3PatchVertex& p = grid.vertex(i, j);
            const float h = (p.x - p.rx) * p.nx + (p.y - p.ry) * p.ny + (p.z - p.rz) * p.nz;
            EXPECT_NEAR(h, expected[j][i], 1e-4) << i << ", " << j;
        }
    ASSERT_TRUE(draw());
    EXPECT_EQ(viewRows(), invertedRows);
}

}  // namespace

namespace {

// A layer's filtered canvas with GPU filters on an ordinary source shows the
// GPU player canvas the program's maker makes, drawn from its buffer.
TEST_F(GPUCanvas, AFilteredCanvasShowsItsGPUFiltersThroughAGPUPlayerCanvas)
{
    ASSERT_TRUE(gl.valid());
    Ky3PlayerFilterServices::install();
    {
        Ky3PurePixelFilterCanvas filtered(nullptr);
        auto* chain = dynamic_cast<Ky3PurePixelFilterList*>(filtered.filterList);
        ASSERT_NE(chain, nullptr);
        chain->gpuFilters = {new InvertFilter()};
        chain->gpuFiltersChanged = true;
        auto* shown = dynamic_cast<Ky3PlayerCanvas*>(filtered.getCanvas(&source, true, false));
        gl.view.make_current();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(filtered.isReady());
        gl.pixelProjection();
        ASSERT_TRUE(shown->render(nullptr, 0, 0, 4, 2, opaqueWhite, noAdditive));
        EXPECT_EQ(viewRows(), invertedRows);
        EXPECT_EQ(filtered.getCanvas(&source, false, false), shown);
        gl.view.make_current();
        filtered.purge_source();
    }
    Ky3PlayerCanvasBase::setMaker(nullptr);
    Ky3PurePixelFilterCanvasBase::setFactory(nullptr);
}

}  // namespace

namespace {

// The document runtime's canvas element draws a GPU player canvas through
// the render port of the view's target: the filtered image from the buffer,
// then its pixels once they were read back.
TEST_F(GPUCanvas, ACanvasElementDrawsThePlayerCanvasThroughThePort)
{
    ASSERT_TRUE(gl.valid());
    setGPUFilters({new InvertFilter()});
    apply(false, &source, true);
    gl.viewTarget->prepare_first_render();
    {
        GLWorldStage stage(8, 4, true);
        auto* element = new Ky3PureCanvasElement();
        element->set_canvas(canvas.get());
        stage.world.container_link_element(element);
        auto centre = [&] {
            // The 4 x 2 image with its lower-left corner at the world's
            // origin, the middle of the 8 x 4 view; top row first.
            std::vector<uint32_t> words;
            for (int y = 3; y >= 2; --y)
                for (int x = 4; x < 8; ++x)
                    words.push_back(gl.viewPixel(x, y));
            return words;
        };
        gl.view.make_current();
        gl.pixelProjection();
        gl.viewTarget->render_viewport(&stage.viewport);
        EXPECT_EQ(centre(), invertedRows);
        EXPECT_EQ(gl.viewPixel(0, 0), 0u);

        apply(true, &source);
        ASSERT_TRUE(canvas->pixelsValid);
        gl.pixelProjection();
        gl.viewTarget->render_viewport(&stage.viewport);
        EXPECT_EQ(centre(), invertedRows);
        gl.viewTarget->delete_all_implementations();
    }
}

}  // namespace
