/*
 * Shows one canvas through an element, either a canvas of its own or one borrowed from a script
 * object; a set externalCanvasObject means borrowed, null means owned or none. Changes raise
 * canvasChanged, which goes to the filter canvas along with the frame, and modified, which
 * update_logic turns into a panel refresh. willRender then puts the canvas or its filtered result
 * into the element. Both the element and the filter canvas have to let go of a canvas before it is
 * deleted, which dropOwnCanvas sees to.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PureWORCanvas.h"

#include "Ky3PlayerTools.h"
#include "Ky3PureCanvasElement.h"
#include "Ky3PurePixelFilterCanvasBase.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureWorldObject.h"
#include "Ky3PyAbstractClass.h"
#include "Ky3PyInit.h"

namespace {
// The flags word of the canvases the representation owns: a rectangle
// texture, pixels in ARGB order.
constexpr unsigned long ownCanvasFlags = pxc_CanvasRectangleTexture | pxc_CanvasARGB;
const char* const canvasClassName = "Ky3Canvas";
}  // namespace

Ky3PureWORCanvas::Ky3PureWORCanvas() : Ky3PureWORCanvasSurface(ky3_RepresentationCanvas)
{
    element = new Ky3PureCanvasElement();
    Ky3PurePeriodicalManager::registerPeriodical(this);
}

Ky3PureWORCanvas::~Ky3PureWORCanvas()
{
    delete element;
    element = nullptr;
    // The filter canvas goes before the canvas it may still be reading. Clearing the pointer
    // matters because the base destructor deletes the same field again.
    delete pixelFilterCanvas;
    pixelFilterCanvas = nullptr;
    if (externalCanvasObject == nullptr)
        delete canvas;
    canvas = nullptr;
    // The interpreter lock is taken only when there is a reference to drop, so a representation
    // that holds no script object is destroyed without it.
    if (externalCanvasObject != nullptr || !pendingReleases.empty()) {
        Ky3PurePythonLock hold;
        Py_XDECREF(externalCanvasObject);
        externalCanvasObject = nullptr;
        releasePending();
    }
}

// ---------------------------------------------------------------- description

PexaUniString Ky3PureWORCanvas::getTypeDescString()
{
    return PexaUniString("CANVAS");
}

float Ky3PureWORCanvas::getWidth()
{
    return element != nullptr && canvas != nullptr ? static_cast<float>(canvas->width) : 0.0f;
}

float Ky3PureWORCanvas::getHeight()
{
    return element != nullptr && canvas != nullptr ? static_cast<float>(canvas->height) : 0.0f;
}

float Ky3PureWORCanvas::getDepth()
{
    return 0.0f;
}

PexaElement* Ky3PureWORCanvas::getElement()
{
    return element;
}

PexaCanvasElement* Ky3PureWORCanvas::surfaceElement()
{
    return element;
}

// ---------------------------------------------------------------- surface

void Ky3PureWORCanvas::setSurfaceFiltering(pxt_CanvasFiltering magnification, pxt_CanvasFiltering minification)
{
    filteringMag = magnification;
    filteringMin = minification;
    // A borrowed canvas is left alone, but the stored values still reach the next own canvas
    // through prepareOwnCanvas.
    if (canvas != nullptr && externalCanvasObject == nullptr) {
        canvas->filtering_mag = magnification;
        canvas->filtering_min = minification;
    }
}

pxt_CanvasFiltering Ky3PureWORCanvas::getSurfaceFilteringMag()
{
    return filteringMag;
}

pxt_CanvasFiltering Ky3PureWORCanvas::getSurfaceFilteringMin()
{
    return filteringMin;
}

void Ky3PureWORCanvas::representationModified()
{
    canvasChanged = true;
}

void Ky3PureWORCanvas::setSurfacePixelFilters(PyObject* description)
{
    if (element != nullptr)
        buildFilters(description);
}

void Ky3PureWORCanvas::removeSurfacePixelFilters()
{
    if (element != nullptr)
        emptyFilters();
}

// ---------------------------------------------------------------- canvases

void Ky3PureWORCanvas::prepareOwnCanvas(PexaCanvas* own)
{
    own->set_flags(ownCanvasFlags);
    own->filtering_min = filteringMin;
    own->filtering_mag = filteringMag;
}

void Ky3PureWORCanvas::dropOwnCanvas()
{
    // The element gives up its pointer first, so it is not left pointing at a deleted canvas.
    if (element != nullptr)
        element->set_canvas(nullptr);
    // The pixel-filter thread may be reading it: it lets go first.
    if (pixelFilterCanvas != nullptr && canvas != nullptr)
        pixelFilterCanvas->purge_source();
    delete canvas;
    canvas = nullptr;
}

void Ky3PureWORCanvas::checkCanvasBufferReady()
{
    if (canvas != nullptr)
        return;
    canvas = new PexaCanvas();
    prepareOwnCanvas(canvas);
}

void Ky3PureWORCanvas::replaceCanvasBuffer(PexaCanvas* newCanvas)
{
    // An external canvas belongs to its script object: it is let go of, never deleted.
    if (externalCanvasObject != nullptr)
        letGoOfExternal();
    else
        dropOwnCanvas();
    canvas = newCanvas;
    if (canvas != nullptr)
        prepareOwnCanvas(canvas);
}

void Ky3PureWORCanvas::setSize(int width, int height)
{
    if (externalCanvasObject != nullptr)
        return;
    // Asking for the present size returns early: the pixels are kept and no refresh is requested.
    if (canvas != nullptr && canvas->width == width && canvas->height == height)
        return;
    // The old canvas goes even when the new size is unusable: setSize(0, 50) skips the block below
    // and ends with no canvas, and the refresh still happens.
    dropOwnCanvas();
    if (width > 0 && height > 0) {
        checkCanvasBufferReady();
        canvas->create(width, height, nullptr, 1);
        // A size that no canvas can hold leaves the canvas empty: show none.
        if (canvas->width != width || canvas->height != height)
            dropOwnCanvas();
    }
    canvasChanged = true;
    modified = true;
}

void Ky3PureWORCanvas::releasePending()
{
    // The caller must already hold the interpreter lock; both callers take it just before.
    for (PyObject* object : pendingReleases)
        Py_DECREF(object);
    pendingReleases.clear();
}

void Ky3PureWORCanvas::letGoOfExternal()
{
    if (element != nullptr)
        element->set_canvas(nullptr);
    canvas = nullptr;
    // The pixel-filter thread may still read the canvas: its object stays
    // referenced until the filter has processed a newer frame. Without
    // filters nothing reads it any more.
    if (pixelFilterCanvas != nullptr) {
        pixelFilterCanvas->purge_source();
        // The mark is the counter at the moment of replacement. With a mark of 7, update_logic
        // keeps the object while the counter reads 7 and releases it once it reads 8.
        filterFrameMark = pixelFilterCanvas->frameCounter.load();
        pendingReleases.push_back(externalCanvasObject);
    } else {
        Ky3PurePythonLock hold;
        Py_DECREF(externalCanvasObject);
    }
    externalCanvasObject = nullptr;
}

void Ky3PureWORCanvas::setExternalCanvas(PyObject* canvasObject)
{
    if (externalCanvasObject != nullptr) {
        letGoOfExternal();
    } else {
        // With the filter canvas gone first, dropOwnCanvas has no source to purge and can delete
        // the canvas directly.
        delete pixelFilterCanvas;
        pixelFilterCanvas = nullptr;
        dropOwnCanvas();
    }
    Ky3PyAbstractClass* canvasClass = Ky3PyInit::findClass(canvasClassName);
    if (canvasObject != nullptr && canvasClass != nullptr)
        canvas = static_cast<PexaCanvas*>(canvasClass->py2cpp_object(canvasObject));
    // A reference is taken only when the conversion gave a canvas. Otherwise externalCanvasObject
    // stays null, so setSize works again and the destructor has nothing to release.
    if (canvas != nullptr) {
        externalCanvasObject = canvasObject;
        Py_INCREF(externalCanvasObject);
    }
    canvasChanged = true;
    modified = true;
}

// ---------------------------------------------------------------- frames

PexaCanvas* Ky3PureWORCanvas::filteredCanvas()
{
    if (pixelFilterCanvas == nullptr)
        return canvas;
    return pixelFilterCanvas->getCanvas(canvas, canvasChanged, firstFrame);
}

void Ky3PureWORCanvas::willRender(PexaRenderHTransform&, PexaMatrix_4x4&, PexaMatrix_4x4&)
{
    if (element == nullptr || canvas == nullptr)
        return;
    element->set_canvas(nullptr);
    element->set_canvas(filteredCanvas());
    // The flags are cleared here, after the filter canvas has received them. isReady passes the
    // same flags without clearing them, so the first render still reports the change.
    canvasChanged = false;
    firstFrame = false;
}

void Ky3PureWORCanvas::update_logic(float)
{
    if (pixelFilterCanvas != nullptr) {
        if (pixelFilterCanvas->checkRefreshRequired())
            modified = true;
        const uint32_t counter = pixelFilterCanvas->frameCounter.load();
        // Testing for a difference rather than for a larger value keeps this working when the
        // 32-bit counter wraps to 0.
        if (counter != filterFrameMark) {
            if (!pendingReleases.empty()) {
                Ky3PurePythonLock hold;
                releasePending();
            }
            filterFrameMark = counter;
        }
    }
    // Several changes between two passes give one refresh. Without an owner the flag stays set, so
    // the refresh is made up for once there is one.
    if (modified && owner != nullptr) {
        modified = false;
        owner->panelRefresh();
    }
}

bool Ky3PureWORCanvas::filterPending()
{
    return pixelFilterCanvas != nullptr && canvas != nullptr && !pixelFilterCanvas->isReady();
}

bool Ky3PureWORCanvas::isReady()
{
    if (!filterPending())
        return true;
    // Asking for the filtered canvas hands the source over, so readiness can be reached before
    // anything is rendered. The answer is false even if the filter finishes during this call; the
    // next call reports it.
    filteredCanvas();
    return false;
}

void Ky3PureWORCanvas::waitReady()
{
    if (isReady())
        return;
    Ky3PlayerTools::startBusyWait();
    // The isReady call above has already handed the canvas over, so the loop just polls and does
    // not feed it again.
    while (filterPending())
        Ky3PlayerTools::busyWait();
    Ky3PlayerTools::stopBusyWait();
}
