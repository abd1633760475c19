#include "VXLCanvasPreviews.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Ky3Lock.h"
#include "PexaCanvas.h"

namespace {

struct VXLPendingCanvas {
    int mediaIndex = 0;
    std::unique_ptr<PexaCanvas> canvas; // null when the slot was emptied
};

// The queue's lock lives behind its own guard so that updateCanvas never races init or cleanup
// over the pointer itself.
std::mutex lockPointerGuard;
std::unique_ptr<Ky3Lock> lock;
std::deque<VXLPendingCanvas> pendingCanvas;

// Main thread only.
std::vector<QImage> imagePreview;
std::optional<std::vector<VXLCanvasPreviewListener*>> previewChangedListeners;

// The image of a copy: its pixel words in memory are red, green, blue, alpha;
// with flag 4 the first and third byte of every word are exchanged first.
// Both steps are done in one pass into the image: a QImage ARGB32 holds blue,
// green, red, alpha in memory (little-endian), so the exchanged words are the
// copy's own bytes, and the others have their first and third byte exchanged.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "ARGB32 images are read as blue, green, red, alpha in memory");

uint32_t exchangedWord(uint32_t word)
{
    return (word & 0xff00ff00u) | ((word >> 16) & 0xffu) | ((word & 0xffu) << 16);
}

// The words of a row with their first and third byte exchanged, four at a
// time so that the compiler makes one vector operation of each four.
void exchangeFirstAndThird(const uint32_t* __restrict from, uint32_t* __restrict to, int count)
{
    int x = 0;
    for (; x + 4 <= count; x += 4) {
        to[x] = exchangedWord(from[x]);
        to[x + 1] = exchangedWord(from[x + 1]);
        to[x + 2] = exchangedWord(from[x + 2]);
        to[x + 3] = exchangedWord(from[x + 3]);
    }
    for (; x < count; ++x)
        to[x] = exchangedWord(from[x]);
}

QImage imageFromCopy(PexaCanvas& copy)
{
    QImage image;
    copy.lock(1);
    if (copy.pixels != nullptr && copy.width > 0 && copy.height > 0) {
        image = QImage(copy.width, copy.height, QImage::Format_ARGB32);
        const bool exchanged = (copy.flags & pxc_CanvasARGB) != 0;
        const std::size_t rowBytes = static_cast<std::size_t>(copy.width) * 4;
        for (int y = 0; y < copy.height && !image.isNull(); ++y) {
            const uint32_t* from = copy.pixels + static_cast<std::size_t>(y) * copy.row_pixels;
            if (exchanged)
                std::memcpy(image.scanLine(y), from, rowBytes);
            else
                exchangeFirstAndThird(from, reinterpret_cast<uint32_t*>(image.scanLine(y)), copy.width);
        }
    }
    copy.unlock();
    return image;
}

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
}

void VXLCanvasPreviews::updateCanvas(int index, PexaCanvas* canvas)
{
    // The copy is made before any lock is taken: the render thread only copies the canvas.
    std::unique_ptr<PexaCanvas> copy;
    if (canvas != nullptr) {
        copy = std::make_unique<PexaCanvas>();
        copy->create(canvas->width, canvas->height, canvas, 1);
        copy->set_flags(canvas->flags);
    }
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
    const QImage image = change.canvas ? imageFromCopy(*change.canvas) : QImage();
    imagePreview[index] = image;
    change.canvas.reset();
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
