// The live capture representation: a world object shows the newest frame of
// one capture channel (Ky3PlayerVideoCapture) through a canvas element sized
// like the video source (whatever the capture scale), optionally through
// pixel filters. While it exists it is a user of its channel, so the channel
// captures, and a subscriber, so it hears when the channel's buffers change
// (the filters are then built again for the new frames). Every new frame asks
// the panels that show its world object to draw again.
//
// Without a channel it draws nothing and every operation that needs one does
// nothing. Render thread only; the filter descriptions are script objects
// (one reference held).
#pragma once

#include "Ky3PureWORCanvasSurface.h"

class Ky3PlayerVideoCapture;
class Ky3PureCanvasElement;

class Ky3PureWORVideoCapture : public Ky3PureWORCanvasSurface {
public:
    // Uses and subscribes to channel (may be null).
    explicit Ky3PureWORVideoCapture(Ky3PlayerVideoCapture* channel);
    ~Ky3PureWORVideoCapture() override;
    // A new representation of capture channel number of the process's
    // manager; null when there is no such channel (or no manager).
    static Ky3PureWORVideoCapture* createForChannel(int number);

    // Nothing when the channel is open; otherwise waits (busy) for one idle
    // of the channel or its opening, at most maxWaitSteps busy-wait steps.
    void waitReady() override;
    // False without a channel, while the filters are not ready (they get the
    // current frame), and while the channel is closed.
    bool isReady() override;
    // "VIDEO_CAPTURE".
    PexaUniString getTypeDescString() override;
    // The channel's source size (0 without a channel); depth 0.
    float getWidth() override;
    float getHeight() override;
    float getDepth() override;
    PexaElement* getElement() override;

    // The element shows the newest frame (through the filters).
    void willRender(PexaRenderHTransform& transform, PexaMatrix_4x4& camera, PexaMatrix_4x4& projection) override;
    // New frames refresh the panel; the element keeps the source's size.
    void update_logic(float elapsed) override;
    // Kept and built (with a channel); removal forgets the kept description.
    void setSurfacePixelFilters(PyObject* description) override;
    void removeSurfacePixelFilters() override;

    // The channel is about to free the buffers the element may show: the
    // filter canvas goes and the kept filters are built again.
    virtual void videoCaptureBufferDidChange();

    static constexpr int maxWaitSteps = 1000;

    bool firstRender = true;
    Ky3PureCanvasElement* element = nullptr;  // owned
    PyObject* filterDescription = nullptr;   // one reference held
    Ky3PlayerVideoCapture* channel = nullptr;

protected:
    PexaCanvasElement* surfaceElement() override;

private:
    // The element's canvas becomes the channel's frame, through the filters.
    void showFrame();
    // Keeps description (a reference), releasing the previous one.
    void keepDescription(PyObject* description);
};
