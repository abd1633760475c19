// The filtered copy of one layer surface's image. The representations hand
// it their current image on the render thread (getCanvas) and draw what it
// answers; the pixel-filter thread's pass (idle) runs the CPU part of the
// chain over that image into one of three full-size output canvases (triple
// buffering: the thread writes one, the renderer draws another, the third
// holds the newest finished frame), and into downscaled copies of at most
// 512 x 512 while someone asks for them. GPU filters, and images that live
// on the GPU, are filtered on the render thread by a player canvas.
//
// Threads: getCanvas, getCanvas_Downscaled, isReady, checkRefreshRequired,
// purge_source, clearAllBuffers, construction and destruction on the render
// thread; idle and process on the pixel-filter thread, which shares the
// rows of a chain and of its source's copy with the filter pool's workers
// (kernel code only, no lock of the program). A pass reads its
// source only in readSource, under the canvas's source lock and the
// source's PexaCanvasCopyScope, and only to copy its rows into the chain's
// input (sourceRows): a script drawing into the source (in a
// PexaCanvasDrawScope) or re-creating it waits at most for that copy, never
// for the chain, and the chain never reads pixels being drawn.
// purge_source waits for a running copy only. Output canvases are deleted only on the
// render thread: a pass that finds its source's size changed writes nothing
// and leaves a mark; the next getCanvas drops the outputs and the next pass
// makes them again.
//
// Lock order: the list lock, then a canvas's processLock, then its source
// lock, then the source's copy scope, then its swapLock; the chain's own
// locks come after the source lock and are never taken inside a copy scope.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "Ky3Lock.h"
#include "Ky3PurePixelFilterCanvasBase.h"
#include "Ky3PurePixelFilterList.h"

class Ky3PlayerCanvasBase;

class Ky3PurePixelFilterCanvas : public Ky3PurePixelFilterCanvasBase {
public:
    // source may be null. Enters the list of filtered canvases.
    explicit Ky3PurePixelFilterCanvas(PexaCanvas* source);
    // Leaves the list, then waits for a pass running on it, then drops every
    // output.
    ~Ky3PurePixelFilterCanvas() override;

    // Entry points of the player's launch and termination; the list and its
    // lock last to the end of the process, so both are harmless.
    static void init();
    static void cleanup();
    // Tests: while a trap is set, each output canvas about to be made fails
    // as on running out of memory when the trap answers true.
    static void setAllocationTrap(bool (*trap)());
    // One pass of the pixel-filter thread over every filtered canvas, with
    // the filter pool in place (Ky3PixelFilterPool::shared), so each chain's
    // rows spread over all cores. An allocation failure marks that canvas
    // failed for good; any other exception is logged in one line; the pass
    // goes on. Each pass ends with Ky3PurePixelFilterList::endFilterFrame,
    // so the thread balance window's figures read 0 after a second without
    // filtering.
    static void idle();
    // The living filtered canvases, in the order they were made.
    static std::vector<Ky3PurePixelFilterCanvas*> activeFilters();

    // force: the source's pixels changed since the last call; updateShowSource:
    // showing the unfiltered source while no filtered frame exists follows
    // the chain (shown only without CPU filters).
    PexaCanvas* getCanvas(PexaCanvas* source, bool force, bool updateShowSource) override;
    PexaCanvas* getCanvas_Downscaled() override;
    // Ready without CPU filters, on the GPU path, once a frame was filtered,
    // and when no frame can come: the canvas failed, or the last pass found
    // its source without pixels (until the outputs are dropped or the
    // source is forgotten).
    bool isReady() override;
    bool checkRefreshRequired() override;
    // Forgets the source; when it returns, no pass reads the old source any
    // more (it waits for a copy of its rows running on this canvas).
    void purge_source() override;
    // Drops every output canvas (and the GPU output); the next pass makes
    // them again at the source's size. Waits for a pass running on this canvas.
    virtual void clearAllBuffers();

    Ky3PurePixelFilterList& chain() { return *static_cast<Ky3PurePixelFilterList*>(filterList); }

    // Receives GPU-filtered frames of ordinary sources; made on first need.
    Ky3PlayerCanvasBase* gpuOutput = nullptr;
    // Triple buffers: the indices are a permutation of 0, 1, 2, changed only
    // under swapLock.
    PexaCanvas* outputs[3] = {nullptr, nullptr, nullptr};
    int writeIndex = 0;
    int frontIndex = 2;
    int readyIndex = 1;
    PexaCanvas* downOutputs[3] = {nullptr, nullptr, nullptr};
    int downWriteIndex = 0;
    int downFrontIndex = 2;
    int downReadyIndex = 1;

    // Flags one thread writes and the other reads.
    std::atomic<bool> newFrame{false};
    std::atomic<bool> hasOutput{false};
    std::atomic<bool> forceProcess{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> showSourceWhenEmpty{true};
    std::atomic<bool> newDownFrame{false};
    std::atomic<bool> hasDownOutput{false};
    std::atomic<bool> downscaleWanted{false};
    std::atomic<bool> forceDownscale{false};
    std::atomic<bool> processed{false};
    std::atomic<bool> refreshRequired{true};
    // A pass found the source's size different from the outputs'.
    std::atomic<bool> outputsStale{false};
    // The last pass that read the source found no pixels in it.
    std::atomic<bool> sourceWithoutPixels{false};
    // The program clock (milliseconds) at the last getCanvas_Downscaled.
    std::atomic<uint32_t> downscaleRequestTime{0};

    // Render thread only.
    bool gpuActive = false;
    int lastWidth = 0;
    int lastHeight = 0;
    // The source of the last processing, under sourceLock.
    PexaCanvas* lastSource = nullptr;

    Ky3Lock processLock{true};
    Ky3Lock swapLock{true};

private:
    // Under processLock and swapLock: the six outputs; then the GPU output.
    void deleteAllOutputs();
    // One pass over this canvas.
    void process();
    // Under sourceLock: makes the outputs at the source's size when there
    // are none, and copies the source's rows into sourceRows; answers the
    // output the pass writes, or null when there is nothing to filter.
    PexaCanvas* readSource(PexaCanvas& image);
    // Runs the chain from sourceRows into destination (no lock on the
    // source), then downscales and hands the frame over.
    void filterSource(PexaCanvas* destination);
    // Downscales a frame of w x h pixels (rows of rowPixels) into the
    // downscaled write buffer; without force, stops downscaling once no
    // request came for more than a second.
    void process_downscale(const uint32_t* pixels, int w, int h, int rowPixels, bool force);
    void build_downscaled_canvas(int w, int h);
    // Takes the newest frame of a triple buffer to the front, under swapLock.
    PexaCanvas* takeFront(PexaCanvas* const (&buffers)[3], int& front, int& ready, std::atomic<bool>& fresh);

    // Held while a pass looks at its source and copies it, and while
    // purge_source forgets it.
    std::mutex sourceLock;
    // The chain's input: the source's rows (rows of sourceRowPixels) as the
    // last readSource copied them; the pixel-filter thread's.
    std::vector<uint32_t> sourceRows;
    int sourceRowPixels = 0;
    int sourceRowCount = 0;
};
