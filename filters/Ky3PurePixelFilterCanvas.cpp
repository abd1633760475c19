#include "Ky3PurePixelFilterCanvas.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <mutex>
#include <new>
#include <utility>

#include "Ky3PixelFilterPool.h"
#include "Ky3PlayerCanvasBase.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureFPixFilterRuns.h"
#include "Ky3PureUtility.h"
#include "PexaBlitter.h"
#include "PexaCanvas.h"
#include "PexaCanvasDrawScope.h"
#include "PexaTimeCounter.h"

namespace {

// Every living filtered canvas. Made on first use and never destroyed, so
// canvases that outlive static destruction still find it.
struct CanvasList {
    Ky3Lock lock{true};
    std::vector<Ky3PurePixelFilterCanvas*> canvases;
};

CanvasList& canvasList()
{
    static CanvasList* const shared = new CanvasList;
    return *shared;
}

using Holding = std::lock_guard<Ky3Lock>;

// Canvas flags of the outputs: ARGB pixels (4) with texture flags 1 and 2
// for full-size frames, 1 for downscaled ones.
constexpr unsigned long kFullFlags = 7;
constexpr unsigned long kDownFlags = 5;

// The tests' stand-in for running out of memory (setAllocationTrap).
std::atomic<bool (*)()> allocationTrap{nullptr};

// A new output of w x h pixels, linear filtering, locked for its whole life
// so its pixels stay mapped. Throws std::bad_alloc when it cannot be made.
PexaCanvas* makeOutput(int w, int h, unsigned long flags)
{
    if (bool (*trap)() = allocationTrap.load(); trap != nullptr && trap())
        throw std::bad_alloc();
    auto* canvas = new PexaCanvas();
    canvas->create(w, h);
    if (canvas->width != w || canvas->height != h) {
        delete canvas;
        throw std::bad_alloc();
    }
    canvas->set_flags(flags);
    canvas->filtering_min = pxt_Filter_Linear;
    canvas->filtering_mag = pxt_Filter_Linear;
    canvas->lock(3);
    if (canvas->pixels == nullptr) {
        canvas->unlock();
        delete canvas;
        throw std::bad_alloc();
    }
    return canvas;
}

// Makes all three buffers of a triple buffer, or none.
void makeOutputs(PexaCanvas* (&buffers)[3], int w, int h, unsigned long flags)
{
    try {
        for (PexaCanvas*& buffer : buffers)
            buffer = makeOutput(w, h, flags);
    } catch (...) {
        for (PexaCanvas*& buffer : buffers) {
            if (buffer != nullptr)
                buffer->unlock();
            delete buffer;
            buffer = nullptr;
        }
        throw;
    }
}

void deleteOutput(PexaCanvas*& canvas)
{
    if (canvas == nullptr)
        return;
    canvas->unlock();
    delete canvas;
    canvas = nullptr;
}

void takeFiltering(PexaCanvas* canvas, const PexaCanvas* from)
{
    if (canvas->filtering_min != from->filtering_min)
        canvas->filtering_min = from->filtering_min;
    if (canvas->filtering_mag != from->filtering_mag)
        canvas->filtering_mag = from->filtering_mag;
}

}  // namespace

Ky3PurePixelFilterCanvas::Ky3PurePixelFilterCanvas(PexaCanvas* initialSource)
    : Ky3PurePixelFilterCanvasBase(initialSource, new Ky3PurePixelFilterList())
{
    Holding hold(canvasList().lock);
    canvasList().canvases.push_back(this);
}

Ky3PurePixelFilterCanvas::~Ky3PurePixelFilterCanvas()
{
    {
        Holding hold(canvasList().lock);
        auto& canvases = canvasList().canvases;
        canvases.erase(std::remove(canvases.begin(), canvases.end(), this), canvases.end());
    }
    deleteAllOutputs();
}

void Ky3PurePixelFilterCanvas::init()
{
    canvasList();
}

void Ky3PurePixelFilterCanvas::cleanup() {}

void Ky3PurePixelFilterCanvas::setAllocationTrap(bool (*trap)())
{
    allocationTrap = trap;
}

std::vector<Ky3PurePixelFilterCanvas*> Ky3PurePixelFilterCanvas::activeFilters()
{
    Holding hold(canvasList().lock);
    return canvasList().canvases;
}

void Ky3PurePixelFilterCanvas::idle()
{
    // The chains' rows are shared with the filter workers.
    Ky3PixelFilterPool::Use pool(&Ky3PixelFilterPool::shared());
    CanvasList& list = canvasList();
    for (size_t i = 0;; ++i) {
        Ky3PurePixelFilterCanvas* canvas = nullptr;
        list.lock.lock();
        if (i >= list.canvases.size()) {
            list.lock.unlock();
            break;
        }
        canvas = list.canvases[i];
        canvas->processLock.lock();
        list.lock.unlock();
        try {
            canvas->process();
        } catch (const std::bad_alloc&) {
            canvas->failed = true;
        } catch (const std::exception& error) {
            std::fprintf(stderr, "Vexalo - pixel filters: a filter pass failed: %s\n", error.what());
        } catch (...) {
            std::fprintf(stderr, "Vexalo - pixel filters: a filter pass failed\n");
        }
        canvas->processLock.unlock();
    }
    // The pass's runs make one frame; a second without a run reads 0.
    Ky3PurePixelFilterList::endFilterFrame();
}

void Ky3PurePixelFilterCanvas::process()
{
    // Raised at the end of every pass, whatever it did: a source let go of
    // before the raise is no longer read.
    struct Raise {
        std::atomic<uint32_t>& counter;
        ~Raise() { counter.fetch_add(1); }
    } raise{frameCounter};

    if (failed)
        return;
    PexaCanvas* destination = nullptr;
    {
        std::lock_guard<std::mutex> reading(sourceLock);
        PexaCanvas* const image = source.load();
        if (image != nullptr && Ky3PlayerTools::isPlayerCanvasType(image)) {
            newFrame = false;
            newDownFrame = false;
            return;
        }
        const bool forced = forceProcess.exchange(false);
        const bool forcedDown = forceDownscale.exchange(false);
        if (image == nullptr)
            return;
        Ky3PurePixelFilterList& filters = chain();
        const bool chainDirty = filters.filtersDirty();
        const bool changed = image != lastSource || chainDirty || forced;
        const bool cpuFilters = filters.hasFilters.load();
        if (!cpuFilters || !(changed || (downscaleWanted && forcedDown))) {
            if (downscaleWanted && !cpuFilters && (forcedDown || image != lastSource || chainDirty)) {
                {
                    PexaCanvasCopyScope copying(*image);
                    const PexaCanvasReadScope& scope = copying.scope;
                    if (scope.pixels != nullptr)
                        process_downscale(scope.pixels, scope.width, scope.height, scope.row_pixels, true);
                }
                lastSource = image;
                filters.clearDirty();
            }
            processed = true;
            return;
        }
        lastSource = image;
        destination = readSource(*image);
    }
    if (destination == nullptr)
        return;
    filterSource(destination);
}

PexaCanvas* Ky3PurePixelFilterCanvas::readSource(PexaCanvas& image)
{
    int w = 0;
    int h = 0;
    {
        PexaCanvasReadScope scope(image);
        if (scope.pixels != nullptr) {
            w = scope.width;
            h = scope.height;
        }
    }
    if (outputs[0] == nullptr && w > 0 && h > 0) {
        Holding hold(swapLock);
        try {
            makeOutputs(outputs, w, h, kFullFlags);
        } catch (const std::bad_alloc&) {
            failed = true;
            throw;
        }
    }
    PexaCanvas* const destination = outputs[writeIndex];
    PexaCanvasCopyScope copying(image);
    const PexaCanvasReadScope& scope = copying.scope;
    if (destination == nullptr || scope.pixels == nullptr) {
        // Nothing to filter: the representation shows the source or nothing.
        sourceWithoutPixels = true;
        processed = true;
        return nullptr;
    }
    sourceWithoutPixels = false;
    // The source was re-created at another size since the outputs were
    // made: write nothing; the render thread drops them and the next pass
    // makes them at the new size.
    if (scope.width != destination->width || scope.height != destination->height) {
        outputsStale = true;
        return nullptr;
    }
    sourceRowPixels = scope.row_pixels;
    sourceRowCount = scope.height;
    sourceRows.resize(size_t(scope.row_pixels) * size_t(scope.height));
    Ky3PureFPixFilterRuns::copyRows(scope.pixels, sourceRows.data(), scope.row_pixels, 0, scope.height);
    return destination;
}

void Ky3PurePixelFilterCanvas::filterSource(PexaCanvas* destination)
{
    const uint32_t n = uint32_t(sourceRowPixels) * uint32_t(sourceRowCount);
    if (n > 0)
        chain().apply(sourceRows.data(), destination->pixels, n, sourceRowPixels, sourceRowCount, true);
    if (downscaleWanted)
        process_downscale(destination->pixels, destination->width, destination->height, destination->row_pixels,
                          false);
    {
        Holding hold(swapLock);
        std::swap(writeIndex, readyIndex);
        newFrame = true;
        hasOutput = true;
        refreshRequired = true;
    }
    processed = true;
}

void Ky3PurePixelFilterCanvas::process_downscale(const uint32_t* pixels, int w, int h, int rowPixels, bool force)
{
    if (!force && uint32_t(PexaTimeCounter::get_millisecs() - downscaleRequestTime.load()) > 1000) {
        downscaleWanted = false;
        return;
    }
    if (pixels == nullptr || w <= 0 || h <= 0)
        return;
    if (downOutputs[0] == nullptr)
        build_downscaled_canvas(w, h);
    PexaCanvas* const destination = downOutputs[downWriteIndex];
    if (destination == nullptr)
        return;
    const PexaRect whole{0, 0, destination->width, destination->height};
    PexaBlitterARGB::draw(pixels, w, rowPixels, h, destination->pixels, destination->width, destination->row_pixels,
                          destination->height, whole, pxt_One, pxt_Zero, 0xFFFFFFFFu);
    Holding hold(swapLock);
    std::swap(downWriteIndex, downReadyIndex);
    newDownFrame = true;
    hasDownOutput = true;
    refreshRequired = true;
}

void Ky3PurePixelFilterCanvas::build_downscaled_canvas(int w, int h)
{
    PexaCanvas size;
    size.width = w;
    size.height = h;
    int dw = 0;
    int dh = 0;
    Ky3PureUtility::computeDownscaleSize(&size, dw, dh);
    size.width = size.height = 0;
    if (dw <= 0 || dh <= 0)
        return;
    Holding hold(swapLock);
    makeOutputs(downOutputs, dw, dh, kDownFlags);
}

PexaCanvas* Ky3PurePixelFilterCanvas::takeFront(PexaCanvas* const (&buffers)[3], int& front, int& ready,
                                               std::atomic<bool>& fresh)
{
    if (fresh.exchange(false)) {
        std::swap(front, ready);
        if (buffers[front] != nullptr)
            buffers[front]->update_imp_slaves();
    }
    return buffers[front];
}

PexaCanvas* Ky3PurePixelFilterCanvas::getCanvas(PexaCanvas* given, bool force, bool updateShowSource)
{
    Ky3PurePixelFilterList& filters = chain();
    if (updateShowSource)
        showSourceWhenEmpty = !filters.hasFilters.load();
    if (outputsStale.exchange(false))
        clearAllBuffers();
    if (given != nullptr) {
        const bool onGPU = Ky3PlayerTools::isPlayerCanvasType(given);
        auto* player = onGPU ? static_cast<Ky3PlayerCanvasBase*>(given) : nullptr;
        const int w = onGPU ? player->get_widthEx() : given->width;
        const int h = onGPU ? player->get_heightEx() : given->height;
        if (w != lastWidth || h != lastHeight) {
            clearAllBuffers();
            lastWidth = w;
            lastHeight = h;
        }
        if (onGPU) {
            player->applyFilters(filters.hasFilters.load(), force, &filters, nullptr, false, false);
            gpuActive = true;
            newDownFrame = false;
            newFrame = false;
            return given;
        }
        if (!filters.gpuFilters.empty()) {
            if (gpuOutput == nullptr)
                gpuOutput = Ky3PlayerCanvasBase::make();
            if (gpuOutput != nullptr) {
                takeFiltering(gpuOutput, given);
                const bool sourceChanged = force;
                gpuOutput->applyFilters(filters.hasFilters.load(), force, &filters, given, sourceChanged, false);
                gpuActive = true;
                newDownFrame = false;
                newFrame = false;
                return gpuOutput;
            }
            static std::atomic<bool> told{false};
            if (!told.exchange(true))
                std::fprintf(stderr, "Vexalo - pixel filters: no GPU canvas is available, GPU filters are ignored\n");
        }
        gpuActive = false;
    }
    if (force) {
        forceProcess = true;
        forceDownscale = true;
    }
    source = given;
    if (given == nullptr) {
        hasDownOutput = false;
        hasOutput = false;
        return nullptr;
    }
    if (!filters.hasFilters.load()) {
        hasOutput = false;
        newFrame = false;
        showSourceWhenEmpty = true;
        return given;
    }
    Holding hold(swapLock);
    if (outputs[0] == nullptr || !hasOutput)
        return showSourceWhenEmpty ? given : nullptr;
    PexaCanvas* front = takeFront(outputs, frontIndex, readyIndex, newFrame);
    takeFiltering(front, given);
    return front;
}

PexaCanvas* Ky3PurePixelFilterCanvas::getCanvas_Downscaled()
{
    PexaCanvas* const image = source.load();
    if (image != nullptr && Ky3PlayerTools::isPlayerCanvasType(image))
        return nullptr;
    downscaleRequestTime = PexaTimeCounter::get_millisecs();
    if (!downscaleWanted) {
        hasDownOutput = false;
        newDownFrame = false;
        downscaleWanted = true;
        forceDownscale = true;
        return nullptr;
    }
    Holding hold(swapLock);
    if (downOutputs[0] == nullptr || !hasDownOutput)
        return nullptr;
    PexaCanvas* front = takeFront(downOutputs, downFrontIndex, downReadyIndex, newDownFrame);
    if (image != nullptr)
        takeFiltering(front, image);
    return front;
}

bool Ky3PurePixelFilterCanvas::isReady()
{
    // A canvas that failed, or whose source has no pixels, makes no frame
    // however long one waits: the representation shows the source or nothing.
    if (gpuActive || !chain().hasFilters.load() || failed || sourceWithoutPixels)
        return true;
    Holding hold(swapLock);
    if (outputs[0] == nullptr)
        return false;
    return processed.load();
}

bool Ky3PurePixelFilterCanvas::checkRefreshRequired()
{
    return refreshRequired.exchange(false);
}

void Ky3PurePixelFilterCanvas::purge_source()
{
    source = nullptr;
    // Waits for a pass that may still read the old source (never longer
    // than its copy); a canvas made later at its address is then new to the
    // next pass.
    std::lock_guard<std::mutex> reading(sourceLock);
    lastSource = nullptr;
    sourceWithoutPixels = false;
}

void Ky3PurePixelFilterCanvas::clearAllBuffers()
{
    deleteAllOutputs();
    // The next pass makes the outputs again even when nothing else changed;
    // until then the representation may wait for it.
    sourceWithoutPixels = false;
    forceProcess = true;
}

void Ky3PurePixelFilterCanvas::deleteAllOutputs()
{
    // The buffers are taken out under the locks and deleted after them: deleting a canvas
    // drops its textures, which enters a GL context, and the render thread takes these locks
    // inside a view's GL lock (getCanvas), so the GL lock must never be taken under them.
    PexaCanvas* doomed[6] = {};
    {
        Holding hold(processLock);
        Holding swap(swapLock);
        for (int i = 0; i < 3; ++i) {
            std::swap(doomed[i], outputs[i]);
            std::swap(doomed[3 + i], downOutputs[i]);
        }
    }
    for (PexaCanvas*& canvas : doomed)
        deleteOutput(canvas);
    delete gpuOutput;
    gpuOutput = nullptr;
}
