// The canvas representation: shows a canvas that a script draws into (the
// native canvas of a script "Ky3Canvas" object) or a canvas of its own,
// through a canvas element and optional pixel filters.
//
// States: no canvas; an own canvas (setSize, checkCanvasBufferReady,
// replaceCanvasBuffer); an external script canvas (setExternalCanvas). When
// an external canvas is replaced while pixel filters run, the pixel-filter
// thread may still read it: its script object stays referenced until the
// filter canvas's frame counter has passed the mark taken at the
// replacement, then update_logic releases it (without filters it is
// released at once).
//
// The representation stays in the periodical pass for its whole life.
// Render thread only; the operations on script objects need the
// interpreter lock.
#pragma once

#include <vector>

#include "Ky3PureWORCanvasSurface.h"

class Ky3PureCanvasElement;

class Ky3PureWORCanvas : public Ky3PureWORCanvasSurface {
public:
    Ky3PureWORCanvas();
    // Deletes the element, then the filter canvas; releases the external
    // canvas object (else deletes the own canvas) and every pending one.
    ~Ky3PureWORCanvas() override;

    // "CANVAS".
    PexaUniString getTypeDescString() override;
    // The canvas's pixel size (0 without one); depth 0.
    float getWidth() override;
    float getHeight() override;
    float getDepth() override;
    PexaElement* getElement() override;

    // Stored, and given to the own canvas (an external canvas keeps its own).
    void setSurfaceFiltering(pxt_CanvasFiltering magnification, pxt_CanvasFiltering minification) override;
    pxt_CanvasFiltering getSurfaceFilteringMag() override;
    pxt_CanvasFiltering getSurfaceFilteringMin() override;
    // The canvas content changed (scripts call it after drawing into it).
    void representationModified() override;
    void setSurfacePixelFilters(PyObject* description) override;
    void removeSurfacePixelFilters() override;

    // The element shows the canvas, or the filter canvas's result for it.
    void willRender(PexaRenderHTransform& transform, PexaMatrix_4x4& camera, PexaMatrix_4x4& projection) override;
    // Filter refreshes and deferred releases, then the panel refresh.
    void update_logic(float elapsed) override;
    // Ready without filter canvas, without a canvas (nothing to filter) or
    // when the filter canvas is ready; otherwise hands it the canvas
    // (isReady) or waits until it is ready (waitReady).
    bool isReady() override;
    void waitReady() override;

    // Shows the native canvas of canvasObject (a "Ky3Canvas" object); any
    // other object leaves no canvas.
    virtual void setExternalCanvas(PyObject* canvasObject);
    // A new own canvas of that size (nothing while an external canvas is
    // shown or when the size is the same); a side of 0 or below, or a size
    // no canvas can hold, leaves no canvas.
    virtual void setSize(int width, int height);
    // Makes an empty own canvas when there is none.
    virtual void checkCanvasBufferReady();
    // Takes newCanvas over as the own canvas (the old one is deleted).
    virtual void replaceCanvasBuffer(PexaCanvas* newCanvas);

    Ky3PureCanvasElement* element = nullptr;  // owned
    PexaCanvas* canvas = nullptr;  // owned unless it is the external object's
    bool canvasChanged = false;
    pxt_CanvasFiltering filteringMag = pxt_Filter_Linear;
    pxt_CanvasFiltering filteringMin = pxt_Filter_Linear;
    PyObject* externalCanvasObject = nullptr;  // one reference held
    bool firstFrame = true;
    uint32_t filterFrameMark = 0;
    // Replaced external canvas objects, one reference held each.
    std::vector<PyObject*> pendingReleases;

protected:
    PexaCanvasElement* surfaceElement() override;
    // The canvas the element shows: the canvas, or the filter canvas's
    // result for it.
    PexaCanvas* filteredCanvas();
    // A filter canvas has yet to make the first frame of the canvas.
    bool filterPending();
    // The own canvas's flags word and filtering.
    void prepareOwnCanvas(PexaCanvas* own);
    // Deletes the own canvas after the element let go of it.
    void dropOwnCanvas();
    // Leaves the external canvas: its object goes to pendingReleases while
    // pixel filters run, else it is released at once.
    void letGoOfExternal();
    // Releases every pending external canvas object.
    void releasePending();
};
