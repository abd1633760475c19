// Filters a source canvas through a chain of pixel filters (on the
// pixel-filter thread and the GPU) and hands the filtered result back to the
// representation that shows it. Representations make one with create(),
// feed it the canvas they would show and show what getCanvas returns.
//
// This base filters nothing: it shows its source as it is, is always ready
// and never asks for a refresh; it counts the frames it was handed. The
// pixel-filter runtime derives the canvas that filters from it and installs
// its maker with setFactory at start. Render thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

class PexaCanvas;
class Ky3PurePixelFilterListBase;

class Ky3PurePixelFilterCanvasBase {
public:
    // source may be null; list is taken over (null: an empty base chain).
    explicit Ky3PurePixelFilterCanvasBase(PexaCanvas* source, Ky3PurePixelFilterListBase* list = nullptr);
    virtual ~Ky3PurePixelFilterCanvasBase();
    Ky3PurePixelFilterCanvasBase(const Ky3PurePixelFilterCanvasBase&) = delete;
    Ky3PurePixelFilterCanvasBase& operator=(const Ky3PurePixelFilterCanvasBase&) = delete;

    // A new filter canvas of the installed kind (this base without one).
    using Factory = std::function<Ky3PurePixelFilterCanvasBase*(PexaCanvas* source)>;
    static void setFactory(Factory factory);
    static Ky3PurePixelFilterCanvasBase* create(PexaCanvas* source);

    // The canvas to show for source: the filtered result, or source itself
    // when nothing filters it. sourceChanged: source holds a new image;
    // firstFrame: no frame was handed before. Counts the frame.
    virtual PexaCanvas* getCanvas(PexaCanvas* source, bool sourceChanged, bool firstFrame);
    // The downscaled filtered result, or null. Base: null.
    virtual PexaCanvas* getCanvas_Downscaled();
    // The filtered result of the last source is available (true when no
    // filter is active).
    virtual bool isReady();
    // True once after a new filtered result (clears the mark). Base: false.
    virtual bool checkRefreshRequired();
    // Forgets the source.
    virtual void purge_source();

    // The chain (owned, never null).
    Ky3PurePixelFilterListBase* filterList;
    // The last source handed over (not owned), or null; read by the thread
    // that filters.
    std::atomic<PexaCanvas*> source;
    // Grows (wrapping) with every frame handed over; a canvas that filters on
    // another thread raises it at the end of each of its passes instead, so a
    // source let go of before a change of this counter is no longer read.
    std::atomic<uint32_t> frameCounter{0};
};
