// Small images of the media loaded in the mixer's slots, for the media buttons of the module
// panels. The render thread hands a slot's canvas over (updateCanvas copies it and queues the
// copy); the main thread serves one queued change per spendTime, turning the copy into a QImage
// and telling every registered listener. Only the queue is shared between the threads, under the
// previews' lock; the images and the listeners belong to the main thread.
#pragma once

#include <QImage>

class PexaCanvas;

// A view that shows a media preview (the media buttons). A listener adds itself when it is made
// and removes itself before it is taken down.
class VXLCanvasPreviewListener {
public:
    virtual ~VXLCanvasPreviewListener() = default;
    // Main thread: the preview of the media changed; a null image when the slot was emptied.
    virtual void canvasPreviewChangedForMedia(int mediaIndex, const QImage& newImage) = 0;
};

class VXLCanvasPreviews {
public:
    static constexpr int firstMediaIndex = 1;
    static constexpr int lastMediaIndex = 998;

    // At launch: the lock and an empty listener list.
    static void init();
    // At termination: every image released, the lock and the listener list given up. Changes
    // queued later are dropped.
    static void cleanup();

    // Render thread: the preview of media `index` becomes a copy of `canvas` (none for a null
    // canvas). Before init or after cleanup the change is dropped.
    static void updateCanvas(int index, PexaCanvas* canvas);
    // Main thread: serves the oldest queued change, if any; an index outside 1..998 is dropped
    // without a listener call.
    static void spendTime();
    // Main thread: the image of a slot; null below 1, past the slots served so far, or when the
    // slot has no preview.
    static QImage getMediaPreview(int index);

    // Main thread; a listener is told once per change, in the order the listeners were added.
    static void addPreviewChangedListener(VXLCanvasPreviewListener* listener);
    static void removePreviewChangedListener(VXLCanvasPreviewListener* listener);
};
