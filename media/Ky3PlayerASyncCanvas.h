// One image file loaded into a canvas off the render thread: the render
// thread makes the object (it joins the list of images to load) and later
// looks at it once isReady; the main thread's periodical work loads the
// waiting images (processASyncCanvases, at most 10 per pass, in order of
// arrival) and deletes the released ones.
//
// The owner lets go with release and never touches the object after it: an
// object released before its load is deleted without reading the file. An
// image that cannot be read gives a ready object without canvas. One
// recursive class lock guards both lists; a pass holds it only to move
// objects out of them, and reads the images and deletes objects without it.
#pragma once

#include <atomic>

#include "PexaCanvas.h"
#include "PexaUniString.h"

class Ky3PlayerASyncCanvas {
public:
    // The canvas flags a loaded image gets.
    static constexpr unsigned long loadedCanvasFlags = 6;

    // Queues path for loading.
    explicit Ky3PlayerASyncCanvas(const PexaUniString& path);
    virtual ~Ky3PlayerASyncCanvas();
    Ky3PlayerASyncCanvas(const Ky3PlayerASyncCanvas&) = delete;
    Ky3PlayerASyncCanvas& operator=(const Ky3PlayerASyncCanvas&) = delete;

    // Whether the load was attempted; waitReady busy-waits until it was.
    virtual bool isReady();
    virtual void waitReady();
    // The first call queues the object for deletion (render thread: the
    // textures the render targets made of the image go now, in the render
    // thread's contexts).
    void release();

    // The loaded image (owned), or null.
    PexaCanvas* getCanvas() const { return canvas; }

    // Main thread: deletes released objects, loads waiting ones. True when
    // images are still waiting.
    static bool processASyncCanvases();
    // The number of objects waiting to load and to be deleted (tests).
    static size_t waitingCount();

    // Applied to the canvas when it is loaded; the owner may set them at any
    // time (1, linear, at creation), also while the main thread loads.
    std::atomic<pxt_CanvasFiltering> filteringMin{pxt_Filter_Linear};
    std::atomic<pxt_CanvasFiltering> filteringMag{pxt_Filter_Linear};

private:
    void load();

    PexaCanvas* canvas = nullptr;
    std::atomic<bool> ready{false};
    bool released = false;
    PexaUniString path;
};
