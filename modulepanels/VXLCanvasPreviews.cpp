#include "VXLCanvasPreviews.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Ky3Lock.h"
#include "Ky3Utility.h"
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
    const QImage image = change.canvas ? Ky3Utility::generateNSImageFromCanvas(change.canvas.get()) : QImage();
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
