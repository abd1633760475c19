// Drawing into a canvas that another thread reads meanwhile (a script's canvas that the pixel
// filters read as a layer's source). The owner draws in a PexaCanvasDrawScope; the other thread
// copies the pixels out in a PexaCanvasCopyScope and sees each drawing whole or not at all.
//
// The guards are a fixed table of shared mutexes chosen by the canvas's address, so a canvas
// carries nothing for them: two canvases that share an entry only wait for each other's short
// holds. Order: a draw or copy scope's guard comes before the canvas's pixel mutex (the
// PexaCanvasReadScope inside a copy scope, create, purge and the other exclusive takes); take no
// other canvas's draw or copy scope inside one. A render target's context lock (the program's GL
// lock) comes before the guards, as an output view captures into a canvas in its draw scope with
// its context entered; the canvas's realisations (its textures), whose destructors enter their
// contexts, are therefore deleted after the guard is let go (PexaCanvasRemakeScope), unless the
// context is entered already.
#pragma once

#include <cstdint>
#include <mutex>
#include <shared_mutex>

#include "PexaCanvas.h"
#include "PexaEngineDeferredDeletes.h"

// Held by the owning thread around drawing into, or re-creating, a canvas that another thread may
// copy meanwhile. Everything the canvas's own operations do may run inside it: a copy scope waits
// for nothing while it holds its guard.
class PexaCanvasDrawScope
{
public:
    explicit PexaCanvasDrawScope(PexaCanvas const& canvas);
    PexaCanvasDrawScope(PexaCanvasDrawScope const&) = delete;
    PexaCanvasDrawScope& operator=(PexaCanvasDrawScope const&) = delete;

private:
    std::unique_lock<std::shared_mutex> hold;
};

// A draw scope around re-making or purging a canvas (create, purge): the realisations those delete
// are deleted once the guard is let go.
class PexaCanvasRemakeScope
{
public:
    explicit PexaCanvasRemakeScope(PexaCanvas const& canvas);
    PexaCanvasRemakeScope(PexaCanvasRemakeScope const&) = delete;
    PexaCanvasRemakeScope& operator=(PexaCanvasRemakeScope const&) = delete;

private:
    PexaEngineDeferredDeletes deletesAfterwards;  // ends after the guard
    PexaCanvasDrawScope drawing;
};

// A read scope (PexaCanvasReadScope) that no draw scope of the canvas overlaps: hold it only to
// copy the pixels out, since the owner's drawing waits meanwhile.
class PexaCanvasCopyScope
{
public:
    explicit PexaCanvasCopyScope(PexaCanvas const& canvas);
    PexaCanvasCopyScope(PexaCanvasCopyScope const&) = delete;
    PexaCanvasCopyScope& operator=(PexaCanvasCopyScope const&) = delete;

private:
    std::shared_lock<std::shared_mutex> drawing;

public:
    PexaCanvasReadScope scope;
};
