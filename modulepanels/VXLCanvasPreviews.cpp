#include "VXLCanvasPreviews.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "Ky3Lock.h"
#include "Ky3Utility.h"
#include "PexaCanvas.h"

namespace {

// A block of pixel words and how many it holds.
struct VXLPreviewBlock {
    std::unique_ptr<uint32_t[]> words;
    std::size_t capacity = 0;
};

// The block of the last preview image released, kept for the next copy while the previews run: a
// slot's new picture is copied into the pages of the one it replaces instead of fresh ones (fresh
// pages of a large picture cost their faults, milliseconds on a loaded machine). Guarded by its
// own mutex: an image may be released on any thread, and the render thread takes the block.
std::mutex spareGuard;
bool keepSpare = false;
std::unique_ptr<VXLPreviewBlock> spareBlock;

// A block of at least count words: the spare when it fits (and is not more than twice the size),
// else a new one; null when none can be had.
std::unique_ptr<VXLPreviewBlock> blockOf(std::size_t count)
{
    {
        const std::lock_guard<std::mutex> guard(spareGuard);
        if (spareBlock && spareBlock->capacity >= count && spareBlock->capacity / 2 <= count)
            return std::move(spareBlock);
    }
    auto block = std::make_unique<VXLPreviewBlock>();
    block->words.reset(new (std::nothrow) uint32_t[count]);
    block->capacity = block->words ? count : 0;
    return block->words ? std::move(block) : nullptr;
}

// The cleanup of a preview image: its block becomes the spare (the larger of the two is kept).
void releaseBlock(void* released)
{
    std::unique_ptr<VXLPreviewBlock> block(static_cast<VXLPreviewBlock*>(released));
    const std::lock_guard<std::mutex> guard(spareGuard);
    if (keepSpare && (!spareBlock || spareBlock->capacity < block->capacity))
        spareBlock.swap(block);
}

// The copy of a canvas's current frame: its words row after row without padding, in the canvas's
// order. The block becomes the preview image's own pixels: one block of a large picture per change,
// converted where it lies, never a second one made and filled on the main thread.
struct VXLPreviewPixels {
    int width = 0;
    int height = 0;
    bool argb = false;
    std::unique_ptr<VXLPreviewBlock> block; // null for a canvas without pixels

    explicit VXLPreviewPixels(PexaCanvas* canvas) : argb(canvas->is_argb())
    {
        canvas->lock(1);
        if (canvas->pixels != nullptr && canvas->width > 0 && canvas->height > 0) {
            block = blockOf(static_cast<std::size_t>(canvas->width) * canvas->height);
            if (block) {
                width = canvas->width;
                height = canvas->height;
                for (int y = 0; y < height; ++y)
                    std::memcpy(block->words.get() + static_cast<std::size_t>(y) * width,
                                canvas->pixels + static_cast<std::size_t>(y) * canvas->row_pixels,
                                static_cast<std::size_t>(width) * 4);
            }
        }
        canvas->unlock();
    }

    // Converted in place into ARGB32 words, the block handed to the image (released with it).
    QImage takeImage()
    {
        if (!block)
            return QImage();
        uint32_t* pixels = block->words.get();
        Ky3Utility::canvasWordsToARGB32(pixels, pixels, static_cast<std::size_t>(width) * height, argb);
        QImage image(reinterpret_cast<uchar*>(pixels), width, height, width * 4, QImage::Format_ARGB32,
                     &releaseBlock, block.get());
        if (!image.isNull())
            block.release();
        return image;
    }
};

struct VXLPendingCanvas {
    int mediaIndex = 0;
    std::unique_ptr<VXLPreviewPixels> copy; // null when the slot was emptied
};

// The queue's lock lives behind its own guard so that updateCanvas never races init or cleanup
// over the pointer itself.
std::mutex lockPointerGuard;
std::unique_ptr<Ky3Lock> lock;
std::deque<VXLPendingCanvas> pendingCanvas;

// Main thread only.
std::vector<QImage> imagePreview;
std::optional<std::vector<VXLCanvasPreviewListener*>> previewChangedListeners;

} // namespace

void VXLCanvasPreviews::init()
{
    {
        const std::lock_guard<std::mutex> guard(lockPointerGuard);
        if (!lock)
            lock = std::make_unique<Ky3Lock>(true);
    }
    if (!previewChangedListeners)
        previewChangedListeners.emplace();
    const std::lock_guard<std::mutex> guard(spareGuard);
    keepSpare = true;
}

void VXLCanvasPreviews::cleanup()
{
    imagePreview.clear();
    std::deque<VXLPendingCanvas> dropped;
    {
        const std::lock_guard<std::mutex> guard(lockPointerGuard);
        if (lock) {
            const std::lock_guard<Ky3Lock> held(*lock);
            dropped.swap(pendingCanvas);
        }
        lock.reset();
    }
    previewChangedListeners.reset();
    std::unique_ptr<VXLPreviewBlock> spare;
    {
        const std::lock_guard<std::mutex> guard(spareGuard);
        keepSpare = false;
        spare.swap(spareBlock);
    }
}

void VXLCanvasPreviews::updateCanvas(int index, PexaCanvas* canvas)
{
    // The copy is made before the queue's lock is taken: the render thread only copies the canvas
    // (the spare block's mutex is held for a pointer's exchange at most).
    std::unique_ptr<VXLPreviewPixels> copy;
    if (canvas != nullptr)
        copy = std::make_unique<VXLPreviewPixels>(canvas);
    const std::lock_guard<std::mutex> guard(lockPointerGuard);
    if (!lock)
        return;
    const std::lock_guard<Ky3Lock> held(*lock);
    pendingCanvas.push_back(VXLPendingCanvas{index, std::move(copy)});
}

void VXLCanvasPreviews::spendTime()
{
    VXLPendingCanvas change;
    {
        const std::lock_guard<std::mutex> guard(lockPointerGuard);
        if (!lock)
            return;
        const std::lock_guard<Ky3Lock> held(*lock);
        if (pendingCanvas.empty())
            return;
        change = std::move(pendingCanvas.front());
        pendingCanvas.pop_front();
    }
    const int index = change.mediaIndex;
    if (index < firstMediaIndex || index > lastMediaIndex)
        return;
    if (imagePreview.size() <= static_cast<std::size_t>(index))
        imagePreview.resize(static_cast<std::size_t>(index) + 1);
    const QImage image = change.copy ? change.copy->takeImage() : QImage();
    imagePreview[index] = image;
    change.copy.reset();
    if (!previewChangedListeners)
        return;
    // A listener may add or remove listeners during its call: each one still registered when its
    // turn comes is told.
    const std::vector<VXLCanvasPreviewListener*> listeners = *previewChangedListeners;
    for (VXLCanvasPreviewListener* listener : listeners) {
        if (!previewChangedListeners)
            return;
        const auto& live = *previewChangedListeners;
        if (std::find(live.begin(), live.end(), listener) != live.end())
            listener->canvasPreviewChangedForMedia(index, image);
    }
}

QImage VXLCanvasPreviews::getMediaPreview(int index)
{
    if (index < firstMediaIndex || static_cast<std::size_t>(index) >= imagePreview.size())
        return QImage();
    return imagePreview[index];
}

void VXLCanvasPreviews::addPreviewChangedListener(VXLCanvasPreviewListener* listener)
{
    if (listener == nullptr || !previewChangedListeners)
        return;
    auto& live = *previewChangedListeners;
    if (std::find(live.begin(), live.end(), listener) == live.end())
        live.push_back(listener);
}

void VXLCanvasPreviews::removePreviewChangedListener(VXLCanvasPreviewListener* listener)
{
    if (!previewChangedListeners)
        return;
    auto& live = *previewChangedListeners;
    live.erase(std::remove(live.begin(), live.end(), listener), live.end());
}
