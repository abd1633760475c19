/*
 * Shows the newest frame of a capture channel on a canvas element, through pixel filters when some
 * are set. Construction subscribes to the channel and counts as one user of it, and destruction
 * takes both back. Each render fetches a frame, sends it through the filter canvas and hands the
 * result to the element, while update_logic turns the channel's new-frame flag into a panel
 * refresh and copies the source size. The script description of the filters is kept, so the
 * filters can be built again when the channel replaces its buffers.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PureWORVideoCapture.h"

#include "Ky3PlayerTools.h"
#include "Ky3PlayerVideoCapture.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "Ky3PureCanvasElement.h"
#include "Ky3PurePixelFilterCanvasBase.h"
#include "Ky3PurePixelFilterListBase.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureWorldObject.h"

Ky3PureWORVideoCapture::Ky3PureWORVideoCapture(Ky3PlayerVideoCapture* captureChannel)
    : Ky3PureWORCanvasSurface(ky3_RepresentationCanvas), channel(captureChannel)
{
    element = new Ky3PureCanvasElement();
    // The size comes from the width and height that update_logic sets, not from the canvas: a 1280
    // x 720 source captured at half scale still gives a 1280 x 720 element.
    element->canvas_flags |= pxcanvf_ExplicitSize;
    if (channel != nullptr) {
        channel->subscribe(this);
        channel->startCapturing();
    }
    Ky3PurePeriodicalManager::registerPeriodical(this);
}

Ky3PureWORVideoCapture::~Ky3PureWORVideoCapture()
{
    delete element;
    element = nullptr;
    delete pixelFilterCanvas;
    pixelFilterCanvas = nullptr;
    if (channel != nullptr) {
        channel->stopCapturing();
        channel->unsubscribe(this);
    }
    if (filterDescription != nullptr) {
        // Releasing the last reference can run script code, so the interpreter lock is needed. It
        // is taken only when a description is held.
        Ky3PurePythonLock hold;
        Py_CLEAR(filterDescription);
    }
}

Ky3PureWORVideoCapture* Ky3PureWORVideoCapture::createForChannel(int number)
{
    Ky3PlayerVideoCaptureManager* manager = Ky3PlayerVideoCaptureManager::global();
    Ky3PlayerVideoCapture* channel = manager != nullptr ? manager->getVideoCapture(number) : nullptr;
    return channel != nullptr ? new Ky3PureWORVideoCapture(channel) : nullptr;
}

PexaUniString Ky3PureWORVideoCapture::getTypeDescString()
{
    return PexaUniString("VIDEO_CAPTURE");
}

float Ky3PureWORVideoCapture::getWidth()
{
    return channel != nullptr && element != nullptr ? static_cast<float>(channel->getSourceWidth()) : 0.0f;
}

float Ky3PureWORVideoCapture::getHeight()
{
    return channel != nullptr && element != nullptr ? static_cast<float>(channel->getSourceHeight()) : 0.0f;
}

float Ky3PureWORVideoCapture::getDepth()
{
    return 0.0f;
}

PexaElement* Ky3PureWORVideoCapture::getElement()
{
    return element;
}

PexaCanvasElement* Ky3PureWORVideoCapture::surfaceElement()
{
    return element;
}

// ---------------------------------------------------------------- filters

void Ky3PureWORVideoCapture::keepDescription(PyObject* description)
{
    // The same object again needs no new reference. This is the usual case when
    // videoCaptureBufferDidChange builds the kept filters again.
    if (description == filterDescription)
        return;
    Ky3PurePythonLock hold;
    Py_XINCREF(description);
    // The new description is stored before the old one is released, so code that runs on that
    // release finds a valid pointer.
    Py_XSETREF(filterDescription, description);
}

void Ky3PureWORVideoCapture::setSurfacePixelFilters(PyObject* description)
{
    if (element == nullptr || channel == nullptr)
        return;
    buildFilters(description);
    keepDescription(description);
}

void Ky3PureWORVideoCapture::removeSurfacePixelFilters()
{
    if (element == nullptr || channel == nullptr)
        return;
    emptyFilters();
    // Removed filters stay removed when the channel's buffers change.
    keepDescription(nullptr);
}

void Ky3PureWORVideoCapture::videoCaptureBufferDidChange()
{
    // The filter canvas and the element must both let go of the old frames here, because the
    // channel frees its replaced buffers once its subscribers have been told. Without filters the
    // element stays empty until the next showFrame.
    delete pixelFilterCanvas;
    pixelFilterCanvas = nullptr;
    if (element != nullptr)
        element->set_canvas(nullptr);
    if (filterDescription != nullptr) {
        Ky3PurePythonLock hold;
        // The extra reference keeps the description alive through the rebuild, even if the kept
        // one is replaced meanwhile.
        PyObject* description = Py_NewRef(filterDescription);
        setSurfacePixelFilters(description);
        Py_DECREF(description);
    }
}

// ---------------------------------------------------------------- frames

void Ky3PureWORVideoCapture::showFrame()
{
    // The element drops its canvas first, so it holds none while the channel and the filters
    // choose the next one.
    element->set_canvas(nullptr);
    PexaCanvas* frame = channel != nullptr ? channel->getCanvas() : nullptr;
    // The frame may be null here and still goes to the filter canvas. firstRender stays true until
    // the first willRender has finished, also when isReady calls showFrame.
    if (pixelFilterCanvas != nullptr)
        frame = pixelFilterCanvas->getCanvas(frame, false, firstRender);
    element->set_canvas(frame);
}

void Ky3PureWORVideoCapture::willRender(PexaRenderHTransform&, PexaMatrix_4x4&, PexaMatrix_4x4&)
{
    if (element == nullptr)
        return;
    showFrame();
    firstRender = false;
}

void Ky3PureWORVideoCapture::update_logic(float)
{
    if (channel == nullptr)
        return;
    if (channel->checkPanelRefresh(true))
        modified = true;
    // Copied on every pass, as the size is known only from the channel and may change when it
    // opens another source.
    if (element != nullptr) {
        element->width = static_cast<float>(channel->getSourceWidth());
        element->height = static_cast<float>(channel->getSourceHeight());
    }
    // Without an owner, modified stays set, so a frame that arrived earlier still causes a refresh
    // once there is an owner.
    if (modified && owner != nullptr) {
        modified = false;
        owner->panelRefresh();
    }
}

// ---------------------------------------------------------------- readiness

bool Ky3PureWORVideoCapture::isReady()
{
    if (channel == nullptr)
        return false;
    // More than a query: filters that are not ready yet are given the current frame, so repeated
    // calls keep feeding them before anything is rendered.
    if (pixelFilterCanvas != nullptr && !pixelFilterCanvas->isReady()) {
        if (element != nullptr && pixelFilterCanvas->filterList != nullptr)
            showFrame();
        return false;
    }
    // A channel opens only with a capture backend.
    return channel->isOpen();
}

void Ky3PureWORVideoCapture::waitReady()
{
    if (channel == nullptr || channel->isOpen())
        return;
    Ky3PlayerTools::startBusyWait();
    // Cleared before the loop so that an earlier pass does not end the wait. A pass that fails to
    // open the channel ends it as well, and the step limit covers a capture thread that is not
    // idling at all.
    channel->idled = false;
    for (int step = 0; step < maxWaitSteps && !channel->idled.load() && !channel->isOpen(); ++step)
        Ky3PlayerTools::busyWait();
    Ky3PlayerTools::stopBusyWait();
}
