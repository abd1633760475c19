/*
 * Exercises the canvas that shows a CPU-filtered copy of a source canvas, from both sides of its
 * life. The render side calls getCanvas(), which notes the source and returns either that source,
 * null or the latest finished output, while the static idle() is the pass that runs the filter
 * chains and fills the outputs. Most checks therefore alternate the two: getCanvas() to hand over,
 * idle() to produce, getCanvas() again to collect. Sources belong to the tests, so a canvas must
 * let go of one through purge_source() before it is deleted. One test puts idle() on a thread of
 * its own, the others call it in line.
 */
#include "Ky3PurePixelFilterCanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FilterTestSupport.h"
#include "Ky3PixelFilterPool.h"
#include "Ky3PlayerCanvasBase.h"
#include "Ky3PlayerFilterServices.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerThreadRates.h"
#include "Ky3PureFPixBlurFilters.h"
#include "Ky3PureFPixColourFilters.h"
#include "PexaCanvas.h"
#include "PexaTimeCounter.h"
#include "PixelReference.h"
#include "ScalarReference.h"

namespace {

using filtertest::eval;
using filtertest::Ref;
using Image = std::vector<uint32_t>;

// Never set back between tests, only moved forward, so tests may rely on differences but not on
// the absolute value. Atomic because the trap may be called from whichever thread runs the pass.
std::atomic<uint32_t> fakeNow{100000};

// The program clock moved by the tests, for the canvases' downscale timer.
struct ClockScope {
    ClockScope() { PexaTimeCounter::set_millisecs_trap([] { return fakeNow.load(); }); }
    ~ClockScope() { PexaTimeCounter::set_millisecs_trap(nullptr); }
};

// Takes the list as Python source text and gives its value to the canvas's chain, so a row can
// state its filters in one string.
void build(Ky3PurePixelFilterCanvas& canvas, const char* list)
{
    // Declared before the Python object, so it is destroyed after it: the evaluation, the build
    // and the release of the object all happen with the interpreter lock held.
    Ky3PurePythonLock lock;
    Ref description(eval(list));
    canvas.chain().build(description.get());
}

// An ARGB canvas of random pixels, pad pixels included.
std::unique_ptr<PexaCanvas> randomCanvas(int w, int h, uint32_t seed)
{
    auto canvas = std::make_unique<PexaCanvas>();
    canvas->create(w, h);
    canvas->set_flags(pxc_CanvasARGB);
    // The length uses row_pixels, which may exceed w, so it can only be computed after create().
    // The copy below relies on this same length.
    const Image pixels = pixelref::randomImage(size_t(canvas->row_pixels) * h, seed);
    canvas->lock(2);
    std::memcpy(canvas->pixels, pixels.data(), pixels.size() * 4);
    canvas->unlock();
    return canvas;
}

// Copies whole rows, pad pixels included, so comparing two results also compares the padding and
// needs equal row lengths on both sides.
Image pixelsOf(PexaCanvas* canvas)
{
    canvas->lock(1);
    Image pixels(canvas->pixels, canvas->pixels + size_t(canvas->row_pixels) * canvas->height);
    canvas->unlock();
    return pixels;
}

// The crop of the left half: every pixel in a column left of w / 2 of a row
// of rowPixels becomes 0.
Image cropLeftHalf(Image pixels, int rowPixels)
{
    // The column is the index modulo the row length. With rowPixels 16, indices 0 to 7 become 0, 8
    // to 15 stay, and 16 starts the next row at column 0 again. Callers that pass a width here
    // rely on rows of that width having no padding.
    for (size_t i = 0; i < pixels.size(); ++i)
        if (int(i % rowPixels) < rowPixels / 2)
            pixels[i] = 0;
    return pixels;
}

// Its expected picture is cropLeftHalf() of the source, which leaves zeros at the left of each row
// to recognise a filtered frame by.
const char* const kCrop = "[{'FILTER': '(VX) Crop', 'PARAMETERS': {'Left': 0.5}}]";

// A player canvas that records how it is asked to filter.
class RecordingPlayerCanvas : public Ky3PlayerCanvasBase {
public:
    void applyFilters(bool needPixels, bool& filtersChanged, Ky3PurePixelFilterListBase* list, PexaCanvas* from,
                      bool sourceChanged, bool forcePixels) override
    {
        // filtersChanged arrives by reference but is stored by value and left as it came, so the
        // record shows what the caller passed in. The two pointers are only kept for comparison,
        // not owned.
        calls.push_back({needPixels, filtersChanged, list, from, sourceChanged, forcePixels});
    }
    struct Call {
        bool needPixels, filtersChanged;
        Ky3PurePixelFilterListBase* list;
        PexaCanvas* from;
        bool sourceChanged, forcePixels;
    };
    std::vector<Call> calls;
};

class Ky3PurePixelFilterCanvasTest : public ::testing::Test {
protected:
    // The program's services without its GPU player canvases: the rows
    // that need one install their own maker.
    void SetUp() override
    {
        Ky3PlayerFilterServices::install();
        // Comes after install() so that no maker stays in place, whatever install() has set. A GPU
        // filter then finds no player canvas unless the test provides one.
        Ky3PlayerCanvasBase::setMaker(nullptr);
    }
    void TearDown() override
    {
        // The maker and the factory are static and would otherwise carry over into the next test,
        // including a maker whose lambda refers to a local of a finished scenario.
        Ky3PlayerCanvasBase::setMaker(nullptr);
        Ky3PurePixelFilterCanvasBase::setFactory(nullptr);
    }
    // As a member it is constructed before SetUp() and destroyed after TearDown(), so the fake
    // clock covers the whole test.
    ClockScope clock;
};

TEST_F(Ky3PurePixelFilterCanvasTest, TheProgramMakesFilteredCanvasesAndRunsTheirPass)
{
    std::unique_ptr<Ky3PurePixelFilterCanvasBase> made(Ky3PurePixelFilterCanvasBase::create(nullptr));
    // Gives null both when the factory made nothing and when it made another class, so the
    // assertion below covers both cases. Ownership stays with made.
    auto* canvas = dynamic_cast<Ky3PurePixelFilterCanvas*>(made.get());
    ASSERT_NE(canvas, nullptr);
    const auto living = Ky3PurePixelFilterCanvas::activeFilters();
    EXPECT_NE(std::find(living.begin(), living.end(), canvas), living.end());
    const uint32_t before = canvas->frameCounter.load();
    // Of these four calls only idle may count as a pass: the counter has to end exactly one
    // higher, so neither init nor cleanup may raise it.
    Ky3PlayerServiceHooks::run(Ky3PlayerServiceHooks::shared().pixelFilterCanvasInit);
    Ky3PlayerServiceHooks::run(Ky3PlayerServiceHooks::shared().pixelFilterCanvasIdle);
    Ky3PlayerServiceHooks::run(Ky3PlayerServiceHooks::shared().pixelFilterCanvasCleanup);
    Ky3PlayerServiceHooks::run(Ky3PlayerServiceHooks::shared().pixelFilterCanvasInit);
    EXPECT_EQ(canvas->frameCounter.load(), before + 1) << "every pass raises the counter, even with nothing to do";
    made.reset();
    const auto after = Ky3PurePixelFilterCanvas::activeFilters();
    // The canvas is already destroyed here. Its old address is only compared with the entries of
    // the list and must not be dereferenced.
    EXPECT_EQ(std::find(after.begin(), after.end(), canvas), after.end());
}

// The filtered canvas's behaviour, one scenario per row, each on a fresh
// canvas with idle() called on this thread.
TEST_F(Ky3PurePixelFilterCanvasTest, EdgeCases)
{
    struct Row {
        const char* name;
        std::function<void(Ky3PurePixelFilterCanvas& c)> run;
    };
    const Row rows[] = {
        {"without CPU filters the source itself, ready at once",
         [](Ky3PurePixelFilterCanvas& c) {
             auto source = randomCanvas(16, 4, 1);
             // The third argument is true here and still the source comes back, because the chain
             // has no CPU filters. With filters set, the same call gives null until a frame
             // exists.
             EXPECT_EQ(c.getCanvas(source.get(), false, true), source.get());
             EXPECT_TRUE(c.isReady());
             Ky3PurePixelFilterCanvas::idle();
             EXPECT_EQ(c.outputs[0], nullptr) << "nothing to filter, nothing made";
             EXPECT_EQ(c.getCanvas(source.get(), false, false), source.get());
             // The source is a local of the scenario, while the canvas lives until the end of the
             // loop body that called it. Each scenario therefore ends with this call, before its
             // source is deleted.
             c.purge_source();
         }},
        {"filters set: the source until the first filtered frame, then the filtered frame",
         [](Ky3PurePixelFilterCanvas& c) {
             auto source = randomCanvas(16, 4, 2);
             build(c, kCrop);
             EXPECT_EQ(c.getCanvas(source.get(), false, false), source.get());
             EXPECT_FALSE(c.isReady());
             Ky3PurePixelFilterCanvas::idle();
             EXPECT_TRUE(c.isReady());
             PexaCanvas* out = c.getCanvas(source.get(), false, false);
             ASSERT_NE(out, source.get());
             ASSERT_NE(out, nullptr);
             EXPECT_EQ(out->width, 16);
             EXPECT_EQ(out->height, 4);
             EXPECT_EQ(out->flags, 7u);
             EXPECT_EQ(out->filtering_min, source->filtering_min) << "the output takes the source's filtering";
             EXPECT_EQ(pixelsOf(out), cropLeftHalf(pixelsOf(source.get()), 16));
             // Asking also resets the answer: one new frame is reported once, and the second call
             // gives false although the frame is still shown.
             EXPECT_TRUE(c.checkRefreshRequired());
             EXPECT_FALSE(c.checkRefreshRequired());
             // Nothing changed: the next pass makes no frame.
             Ky3PurePixelFilterCanvas::idle();
             EXPECT_FALSE(c.newFrame.load());
             EXPECT_FALSE(c.checkRefreshRequired());
             EXPECT_EQ(c.getCanvas(source.get(), false, false), out);
             // The pixels changed (force): a new frame in another buffer.
             c.getCanvas(source.get(), true, false);
             Ky3PurePixelFilterCanvas::idle();
             PexaCanvas* next = c.getCanvas(source.get(), false, false);
             // The frame handed out before is still held in out and is read again below, so the
             // pass has to write elsewhere. The source itself did not change, which is why both
             // buffers hold equal pixels.
             EXPECT_NE(next, out);
             EXPECT_EQ(pixelsOf(next), pixelsOf(out));
             c.purge_source();
         }},
        {"showSourceWhenEmpty following the chain: null until the first frame",
         [](Ky3PurePixelFilterCanvas& c) {
             auto source = randomCanvas(16, 4, 3);
             build(c, kCrop);
             // The true in third place ties showSourceWhenEmpty to the chain: as it has a CPU
             // filter, an unfiltered picture must not be shown in the meantime.
             EXPECT_EQ(c.getCanvas(source.get(), false, true), nullptr);
             Ky3PurePixelFilterCanvas::idle();
             EXPECT_NE(c.getCanvas(source.get(), false, true), nullptr);
             c.purge_source();
         }},
        {"a size change drops the outputs; the next pass makes them at the new size",
         [](Ky3PurePixelFilterCanvas& c) {
             auto source = randomCanvas(16, 4, 4);
             build(c, kCrop);
             c.getCanvas(source.get(), false, false);
             Ky3PurePixelFilterCanvas::idle();
             ASSERT_NE(c.getCanvas(source.get(), false, false), source.get());
             auto bigger = randomCanvas(24, 5, 5);
             // Resizes the same object and takes the pixels of bigger. The pointer the canvas
             // knows stays the same, so only the changed size can tell it that its 16 x 4 outputs
             // no longer fit.
             source->create(24, 5, bigger.get());
             EXPECT_EQ(c.getCanvas(source.get(), false, false), source.get()) << "no output until the next pass";
             EXPECT_EQ(c.outputs[0], nullptr);
             Ky3PurePixelFilterCanvas::idle();
             PexaCanvas* out = c.getCanvas(source.get(), false, false);
             ASSERT_NE(out, source.get());
             EXPECT_EQ(out->width, 24);
             EXPECT_EQ(pixelsOf(out), cropLeftHalf(pixelsOf(source.get()), 24));
             c.purge_source();
         }},
        {"a source re-created at another size after getCanvas: the pass writes nothing, the next getCanvas drops "
         "the outputs, the pass after makes them",
         [](Ky3PurePixelFilterCanvas& c) {
             auto source = randomCanvas(16, 4, 6);
             build(c, kCrop);
             c.getCanvas(source.get(), false, false);
             Ky3PurePixelFilterCanvas::idle();
             // The forced request gives the next pass a frame to make. Without it the pass could
             // have nothing to do and would not show how it treats a source that no longer fits.
             PexaCanvas* first = c.getCanvas(source.get(), true, false);
             const Image shown = pixelsOf(first);
             // A script makes the canvas larger after the renderer took it.
             auto larger = randomCanvas(40, 30, 7);
             source->create(40, 30, larger.get());
             Ky3PurePixelFilterCanvas::idle();
             // The pass meets a 40 x 30 source while its outputs are 16 x 4. It only leaves a
             // mark, because the render side may still be reading an output; deleting is left to
             // getCanvas().
             EXPECT_TRUE(c.outputsStale.load());
             EXPECT_EQ(pixelsOf(first), shown);
             EXPECT_EQ(c.outputs[0]->width, 16) << "the pass deletes nothing";
             // The renderer's next call sees the new size anyway; without a
             // size change the mark alone drops the outputs.
             c.lastWidth = 40;
             c.lastHeight = 30;
             EXPECT_EQ(c.getCanvas(source.get(), false, false), source.get());
             EXPECT_EQ(c.outputs[0], nullptr);
             EXPECT_FALSE(c.outputsStale.load());
             Ky3PurePixelFilterCanvas::idle();
             PexaCanvas* out = c.getCanvas(source.get(), false, false);
             ASSERT_NE(out, nullptr);
             EXPECT_EQ(out->width, 40);
             EXPECT_EQ(pixelsOf(out), cropLeftHalf(pixelsOf(source.get()), 40));
             c.purge_source();
         }},
        {"downscaling: null first, then a power-of-two copy of the filtered frame; off after a second without a "
         "request, on again with the next",
         [](Ky3PurePixelFilterCanvas& c) {
             auto source = randomCanvas(640, 480, 8);
             build(c, kCrop);
             c.getCanvas(source.get(), false, false);
             // The request itself makes nothing. It records that a copy is wanted, and the next
             // pass produces it.
             EXPECT_EQ(c.getCanvas_Downscaled(), nullptr);
             EXPECT_TRUE(c.downscaleWanted.load());
             Ky3PurePixelFilterCanvas::idle();
             PexaCanvas* down = c.getCanvas_Downscaled();
             ASSERT_NE(down, nullptr);
             EXPECT_EQ(down->width, 512);
             EXPECT_EQ(down->height, 256);
             EXPECT_EQ(down->flags, 5u);
             const Image small = pixelsOf(down);
             // Index 0 is the left end of the first row, inside the cropped half, while index 511
             // is the right end of that 512 pixel row, outside it. Zero on one side only shows
             // that the crop ran before the scaling.
             EXPECT_EQ(small[0], 0u) << "made from the filtered frame";
             EXPECT_NE(small[511], 0u);
             // Call the time of the last downscale request T. This pass runs at T + 1000 and keeps
             // the copy wanted; the next runs at T + 2001 and gives it up. The forced getCanvas()
             // before each pass provides a frame to work on, and neither call counts as a
             // downscale request.
             fakeNow += 1000;
             c.getCanvas(source.get(), true, false);
             Ky3PurePixelFilterCanvas::idle();
             EXPECT_TRUE(c.downscaleWanted.load()) << "exactly one second still counts";
             fakeNow += 1001;
             c.getCanvas(source.get(), true, false);
             Ky3PurePixelFilterCanvas::idle();
             EXPECT_FALSE(c.downscaleWanted.load());
             // Null because the copy was given up, yet this very call is a new request, so a
             // single pass is enough for the next call to succeed.
             EXPECT_EQ(c.getCanvas_Downscaled(), nullptr);
             Ky3PurePixelFilterCanvas::idle();
             EXPECT_NE(c.getCanvas_Downscaled(), nullptr);
             c.purge_source();
         }},
        {"downscaling without CPU filters copies the source",
         [](Ky3PurePixelFilterCanvas& c) {
             auto source = randomCanvas(300, 200, 9);
             c.getCanvas(source.get(), false, false);
             EXPECT_EQ(c.getCanvas_Downscaled(), nullptr);
             Ky3PurePixelFilterCanvas::idle();
             PexaCanvas* down = c.getCanvas_Downscaled();
             ASSERT_NE(down, nullptr);
             // 300 x 200 ends at the same 512 x 256 as 640 x 480 does, so a small source is
             // enlarged. The size is not simply each side rounded down to a power of two.
             EXPECT_EQ(down->width, 512);
             EXPECT_EQ(down->height, 256);
             EXPECT_EQ(pixelsOf(down)[0], pixelsOf(source.get())[0]);
             c.purge_source();
         }},
        {"a null source gives null and clears hasOutput",
         [](Ky3PurePixelFilterCanvas& c) {
             auto source = randomCanvas(16, 4, 10);
             build(c, kCrop);
             c.getCanvas(source.get(), false, false);
             Ky3PurePixelFilterCanvas::idle();
             // Set by the pass itself, without another getCanvas() to collect the frame.
             EXPECT_TRUE(c.hasOutput.load());
             EXPECT_EQ(c.getCanvas(nullptr, false, false), nullptr);
             EXPECT_FALSE(c.hasOutput.load());
             Ky3PurePixelFilterCanvas::idle();
             // The earlier output must not reappear: the pass in between had no source and made no
             // frame, so the canvas starts over as if nothing had been filtered yet.
             EXPECT_EQ(c.getCanvas(source.get(), false, false), source.get()) << "the source again until a new frame";
             c.purge_source();
         }},
        {"outputs that cannot be made: none kept, failed for good",
         [](Ky3PurePixelFilterCanvas& c) {
             auto source = randomCanvas(16, 4, 11);
             build(c, kCrop);
             c.getCanvas(source.get(), false, false);
             // Sizes whose pixels cannot be allocated, read by the pass.
             const int32_t w = source->width, h = source->height;
             // Only the two fields change; the pixel buffer remains that of 16 x 4. The pass would
             // need 2^40 pixels, or 2^42 bytes at four bytes each, for a single output.
             source->width = 1 << 20;
             source->height = 1 << 20;
             Ky3PurePixelFilterCanvas::idle();
             // Restored before the next getCanvas(), so that call sees the size it knew and does
             // not treat the source as resized, and before anything else relies on the size to
             // read the pixels.
             source->width = w;
             source->height = h;
             EXPECT_TRUE(c.failed.load());
             for (PexaCanvas* out : c.outputs)
                 EXPECT_EQ(out, nullptr);
             c.getCanvas(source.get(), true, false);
             Ky3PurePixelFilterCanvas::idle();
             EXPECT_EQ(c.outputs[0], nullptr) << "never processed again";
             EXPECT_TRUE(c.isReady()) << "no frame can come: nothing to wait for";
             EXPECT_EQ(c.getCanvas(source.get(), false, false), source.get());
             c.purge_source();
         }},
        {"an allocation that fails (the test trap): failed for good, ready, the source or nothing shown",
         [](Ky3PurePixelFilterCanvas& c) {
             auto source = randomCanvas(16, 4, 13);
             build(c, kCrop);
             EXPECT_EQ(c.getCanvas(source.get(), false, true), nullptr);
             EXPECT_FALSE(c.isReady());
             Ky3PurePixelFilterCanvas::setAllocationTrap([] { return true; });
             Ky3PurePixelFilterCanvas::idle();
             // Removed after one pass, so that the missing outputs further down are due to the
             // lasting failed mark and not to a second refused allocation.
             Ky3PurePixelFilterCanvas::setAllocationTrap(nullptr);
             EXPECT_TRUE(c.failed.load());
             EXPECT_TRUE(c.isReady());
             EXPECT_EQ(c.getCanvas(source.get(), true, true), nullptr);
             // Set by hand and followed by a call with false in third place, which leaves the
             // setting alone. The call above passed true and so derived it from the chain, giving
             // null.
             c.showSourceWhenEmpty = true;
             EXPECT_EQ(c.getCanvas(source.get(), true, false), source.get());
             Ky3PurePixelFilterCanvas::idle();
             EXPECT_EQ(c.outputs[0], nullptr);
             c.purge_source();
         }},
        {"a source without pixels: ready after a pass, nothing made; sized later, the next frame is waited for",
         [](Ky3PurePixelFilterCanvas& c) {
             PexaCanvas unsized;
             build(c, kCrop);
             EXPECT_EQ(c.getCanvas(&unsized, false, false), &unsized);
             EXPECT_FALSE(c.isReady()) << "no pass has looked at it yet";
             Ky3PurePixelFilterCanvas::idle();
             // Ready means that there is nothing left to wait for, not that a frame exists: the
             // pass has looked at the source and found no pixels to filter.
             EXPECT_TRUE(c.isReady());
             EXPECT_EQ(c.outputs[0], nullptr);
             EXPECT_EQ(c.getCanvas(&unsized, false, false), &unsized);
             auto drawn = randomCanvas(16, 4, 14);
             unsized.create(16, 4, drawn.get());
             EXPECT_EQ(c.getCanvas(&unsized, true, false), &unsized);
             EXPECT_FALSE(c.isReady()) << "a size change waits for the pass again";
             Ky3PurePixelFilterCanvas::idle();
             EXPECT_TRUE(c.isReady());
             PexaCanvas* out = c.getCanvas(&unsized, false, false);
             ASSERT_NE(out, &unsized);
             EXPECT_EQ(pixelsOf(out), cropLeftHalf(pixelsOf(&unsized), 16));
             c.purge_source();
         }},
        {"a GPU texture source is returned as it is and filtered by its own canvas; the pass ignores it",
         [](Ky3PurePixelFilterCanvas& c) {
             RecordingPlayerCanvas gpu;
             gpu.create(16, 4);
             build(c, kCrop);
             EXPECT_EQ(c.getCanvas(&gpu, true, false), &gpu);
             ASSERT_EQ(gpu.calls.size(), 1u);
             EXPECT_TRUE(gpu.calls[0].needPixels);
             // This is the first request since the chain was built, so its GPU list still counts
             // as changed.
             EXPECT_TRUE(gpu.calls[0].filtersChanged);
             EXPECT_EQ(gpu.calls[0].list, c.filterList);
             // The canvas filters its own picture, so no separate source is passed, and
             // sourceChanged stays false even though the request was forced.
             EXPECT_EQ(gpu.calls[0].from, nullptr);
             EXPECT_FALSE(gpu.calls[0].sourceChanged);
             EXPECT_TRUE(c.isReady());
             // Puts the GPU canvas directly in the pass's way, whatever getCanvas() stored, to
             // check that idle() itself leaves such a source alone. The purge below then also
             // clears this pointer to a local.
             c.source = &gpu;
             Ky3PurePixelFilterCanvas::idle();
             EXPECT_EQ(c.outputs[0], nullptr);
             EXPECT_EQ(c.getCanvas_Downscaled(), nullptr);
             c.purge_source();
         }},
        {"GPU filters go to the installed player canvas with the source; without one the CPU part runs",
         [](Ky3PurePixelFilterCanvas& c) {
             auto source = randomCanvas(16, 4, 12);
             // A mixed chain: the first entry goes to the GPU list, the second is a CPU filter in
             // the other spelling, equal in effect to kCrop. Without a maker only the crop can
             // show.
             build(c, "[{'FILTER': '(CI) Gaussian Blur'}, {'FILTER': 'CROP', 'LEFT': 0.5}]");
             c.getCanvas(source.get(), false, false);
             Ky3PurePixelFilterCanvas::idle();
             PexaCanvas* cpu = c.getCanvas(source.get(), false, false);
             EXPECT_EQ(pixelsOf(cpu), cropLeftHalf(pixelsOf(source.get()), 16));
             RecordingPlayerCanvas* made = nullptr;
             // The lambda writes to the local made, so it may be called only while this scenario
             // runs. This is the last row, and TearDown() removes the maker; a row added after it
             // would have to clear the maker first.
             Ky3PlayerCanvasBase::setMaker([&made] { return made = new RecordingPlayerCanvas(); });
             PexaCanvas* out = c.getCanvas(source.get(), true, false);
             ASSERT_NE(made, nullptr);
             EXPECT_EQ(out, made);
             ASSERT_EQ(made->calls.size(), 1u);
             EXPECT_EQ(made->calls[0].from, source.get());
             EXPECT_TRUE(made->calls[0].sourceChanged);
             EXPECT_TRUE(made->calls[0].needPixels);
             EXPECT_TRUE(c.isReady());
             EXPECT_EQ(c.getCanvas(source.get(), false, false), made) << "made once";
             // The player canvas is called on every request, changed or not, and is told through
             // sourceChanged whether it has to take the source again.
             EXPECT_EQ(made->calls.size(), 2u);
             EXPECT_FALSE(made->calls[1].sourceChanged);
             c.purge_source();
         }},
    };
    // A failed ASSERT inside a scenario returns from its lambda only, so the remaining rows still
    // run. The trace names the row, which the failure's position alone would not.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // idle() takes no canvas and serves the living ones, so each canvas is destroyed before
        // the next row starts and cannot take part in its passes.
        Ky3PurePixelFilterCanvas canvas(nullptr);
        row.run(canvas);
    }
}

// The pixel-filter thread for real against a render-side loop at frame
// rate: sources handed over as new objects (released only after the
// canvas's counter moved past the hand-over), a script-like canvas
// re-created at another size every frame, chains rebuilt, every shown
// canvas read whole. AddressSanitizer and ThreadSanitizer report what goes
// wrong; the shown frames must be whole crops of some source.
TEST_F(Ky3PurePixelFilterCanvasTest, ThePixelFilterThreadAgainstARenderLoop)
{
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> passes{0};
    // Refers to stop and passes on this stack, so it has to be joined before the function returns.
    // The body uses EXPECT and no ASSERT: an early return would destroy a joinable thread, which
    // ends the program.
    std::thread filterThread([&] {
        while (!stop.load()) {
            Ky3PurePixelFilterCanvas::idle();
            passes.fetch_add(1);
        }
    });
    {
        // The inner block ends while the filter thread is still running, so the destruction of
        // both canvases is also tried against a pass in progress.
        Ky3PurePixelFilterCanvas media(nullptr);
        Ky3PurePixelFilterCanvas script(nullptr);
        build(media, kCrop);
        build(script, "[{'FILTER': 'BOXBLUR'}, {'FILTER': 'ALPHA_LINES'}]");
        auto scriptCanvas = randomCanvas(32, 16, 20);
        std::unique_ptr<PexaCanvas> current = randomCanvas(24, 8, 21);
        struct Pending {
            std::unique_ptr<PexaCanvas> canvas;
            // The value of media.frameCounter read when the canvas was replaced as source.
            uint32_t mark;
        };
        std::vector<Pending> pending;
        // Its value does not matter. Summing makes the loop really read the pixels, so that the
        // sanitizers see those accesses.
        uint32_t checksum = 0;
        // The media width changes on every twentieth frame by 24 + 8 * (frame % 3): 24 at frame 0,
        // 40 at frame 20, 32 at frame 40, then 24 again. In between, the width of the previous
        // source is kept.
        for (int frame = 0; frame < 240; ++frame) {
            // A new media frame, sometimes of another size.
            auto next = randomCanvas(frame % 20 == 0 ? 24 + 8 * (frame % 3) : current->width, 8, 100 + frame);
            PexaCanvas* shown = media.getCanvas(next.get(), false, frame == 0);
            // The order counts: media has taken next before the counter is read, and only then is
            // the old source set aside. A pass under way may still be using that old source, so it
            // cannot be deleted here.
            pending.push_back({std::move(current), media.frameCounter.load()});
            current = std::move(next);
            // The iterator moves in the body, since erase() already returns the following element.
            // Comparing for inequality instead of greater keeps working when the counter wraps
            // around.
            for (auto it = pending.begin(); it != pending.end();)
                it = media.frameCounter.load() != it->mark ? pending.erase(it) : it + 1;
            if (shown != nullptr && shown != current.get()) {
                const Image pixels = pixelsOf(shown);
                // The frame may stem from an earlier source, so there is no single expected
                // picture. Cropping twice equals cropping once, so a finished frame must be
                // unchanged by another crop, while one with unfiltered pixels left in it would
                // differ.
                EXPECT_EQ(pixels, cropLeftHalf(pixels, shown->row_pixels));
            }
            // The script canvas re-created at another size every frame, as
            // a script's setSize does, and shown.
            scriptCanvas->create(16 + 8 * (frame % 4), 8 + frame % 5);
            // Now and then the script lets go of its canvas and takes it again.
            if (frame % 10 == 5)
                script.purge_source();
            if (PexaCanvas* out = script.getCanvas(scriptCanvas.get(), true, false))
                for (uint32_t pixel : pixelsOf(out))
                    checksum += pixel;
            if (PexaCanvas* down = script.getCanvas_Downscaled())
                checksum += pixelsOf(down)[0];
            // Alternates two chains: HBLUR after frames 29, 89, 149 and 209, SMOOTH_BORDER after
            // 59, 119, 179 and 239. The old filters are replaced while a pass may be running them.
            if (frame % 30 == 29)
                build(script, frame % 60 == 29 ? "[{'FILTER': 'HBLUR'}]" : "[{'FILTER': 'SMOOTH_BORDER'}]");
            // Wait for one more pass now and then, so both sides really meet.
            if (frame % 8 == 0) {
                const uint32_t seen = passes.load();
                while (passes.load() == seen)
                    std::this_thread::yield();
            }
        }
        // The wait above happens on 30 of the 240 frames, 0 to 232 in steps of 8, and each lasts
        // until at least one more pass is counted. The check asks for more than these.
        EXPECT_GT(passes.load(), 30u);
        // Needed before the block ends: the sources were declared after the two canvases and are
        // destroyed first, while the filter thread still makes passes.
        media.purge_source();
        script.purge_source();
        (void)checksum;
    }
    stop = true;
    filterThread.join();
}

// A filter that notes the pool its apply runs with and changes nothing.
class PoolProbe : public Ky3PureAbstractPixelFilter {
public:
    explicit PoolProbe(std::vector<Ky3PixelFilterPool*>& seen) : pools(seen) {}
    // Has to copy although it changes nothing, because source and destination can be different
    // buffers and the next reader looks at the destination.
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int, int) override
    {
        pools.push_back(Ky3PixelFilterPool::current());
        copyRun(source, destination, count);
        // The chain counts as dirty while one of its filters is, so without this each pass would
        // seem to have changed filters.
        dirty = false;
    }
    std::vector<Ky3PixelFilterPool*>& pools;
};

// The pass runs its chains over all cores (the filter pool in place) with
// the pixels of the plain loops, also when the source changes its size (and
// row padding) between passes.
TEST_F(Ky3PurePixelFilterCanvasTest, ThePassSpreadsItsChainsOverThePoolWithTheSamePixels)
{
    Ky3PurePixelFilterCanvas canvas(nullptr);
    std::vector<Ky3PixelFilterPool*> pools;
    // Created with plain new because the chain takes over its filters and deletes them.
    auto* saturation = new Ky3PureFPixSaturate();
    saturation->level = 0.7f;
    auto* blur = new Ky3PureFPixBoxBlur();
    blur->levelX = 0.3f;
    // Set directly, without build() and the swap that normally activates a chain, so the flag
    // below has to be set by hand as well. Without it the canvas would treat the chain as having
    // no CPU filters.
    canvas.chain().activeChain = {saturation, blur, new PoolProbe(pools)};
    canvas.chain().hasFilters = true;
    uint32_t seed = 5;
    // The third size repeats the first, so buffers must be right after shrinking and growing
    // again. The seed still rises each time, so a frame kept from the first round would not match.
    for (const auto& size : {std::pair{1921, 61}, std::pair{640, 37}, std::pair{1921, 61}}) {
        SCOPED_TRACE(std::to_string(size.first) + " x " + std::to_string(size.second));
        auto source = randomCanvas(size.first, size.second, seed++);
        const Image pixels = pixelsOf(source.get());
        Image expected(pixels.size());
        const uint32_t n = uint32_t(pixels.size());
        // Same order as the chain: saturate first, then the blur in place on that result. Both run
        // over whole rows with their padding, as the comparison covers it too.
        scalarref::saturate(0.7f, pixels.data(), expected.data(), n);
        scalarref::boxBlurFilter(0.3f, 0.1f, false, expected.data(), expected.data(), n, source->row_pixels,
                                 source->height);
        PexaCanvas* shown = nullptr;
        // After a size change the source or null may still come back, so up to three rounds are
        // allowed. The loop ends at the first canvas that is neither.
        for (int pass = 0; pass < 3 && (shown == nullptr || shown == source.get()); ++pass) {
            shown = canvas.getCanvas(source.get(), true, false);
            Ky3PurePixelFilterCanvas::idle();
            shown = canvas.getCanvas(source.get(), false, false);
        }
        ASSERT_NE(shown, source.get());
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(pixelsOf(shown) == expected);
        canvas.purge_source();
    }
    // Without a recorded run the loop below would check nothing and pass.
    ASSERT_FALSE(pools.empty());
    for (Ky3PixelFilterPool* pool : pools)
        EXPECT_EQ(pool, &Ky3PixelFilterPool::shared());
}

// The time of the pixel-filter thread's filter runs reaches the thread
// balance window's figures about once a second: the mean and the longest of
// the runs, 0 once a second of passes goes by without one.
TEST_F(Ky3PurePixelFilterCanvasTest, ThePassTimePerFrameIsMeasured)
{
    Ky3PurePixelFilterCanvas canvas(nullptr);
    build(canvas, "[{'FILTER': '(VX) Blur (Box)'}]");
    auto source = randomCanvas(320, 180, 9);
    // Both figures are cleared first, so that a value above 0 can only come from the passes made
    // here.
    ky3SetThreadValue(Ky3_PIXFILTER_THREAD_STATS_MS, 0.0);
    ky3SetThreadValue(Ky3_PIXFILTER_THREAD_STATS_LONGEST_MS, 0.0);
    // Forces a frame for each pass so that there is always a run to measure. fakeNow stands still
    // during this test, so the loop can end only because the measuring does not depend on that
    // clock.
    while (ky3ThreadValue(Ky3_PIXFILTER_THREAD_STATS_MS) == 0.0) {
        canvas.getCanvas(source.get(), true, false);
        Ky3PurePixelFilterCanvas::idle();
    }
    EXPECT_GT(ky3ThreadValue(Ky3_PIXFILTER_THREAD_STATS_MS), 0.0);
    // The longest run can never be below the mean: runs of 2 and 4 ms give a mean of 3 and a
    // longest of 4. With a single run both are equal.
    EXPECT_GE(ky3ThreadValue(Ky3_PIXFILTER_THREAD_STATS_LONGEST_MS), ky3ThreadValue(Ky3_PIXFILTER_THREAD_STATS_MS));
    // No getCanvas() here, so the source stays unchanged and the passes have nothing to filter;
    // the figures then fall back to 0.
    while (ky3ThreadValue(Ky3_PIXFILTER_THREAD_STATS_MS) != 0.0)
        Ky3PurePixelFilterCanvas::idle();
    EXPECT_EQ(ky3ThreadValue(Ky3_PIXFILTER_THREAD_STATS_LONGEST_MS), 0.0);
    canvas.purge_source();
}

}  // namespace
