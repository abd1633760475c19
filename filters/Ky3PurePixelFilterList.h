// A chain of pixel filters built from a script list of filter dictionaries.
//
// build (render thread, interpreter lock held) turns the list into a waiting
// chain of CPU filters and a list of GPU filters; whichever thread runs the
// chain next swaps the waiting chain in (lockFilters, apply, clearDirty),
// keeping every filter object whose class stays at a matching position, so
// filters with costly state keep it across rebuilds. apply runs the active
// chain over a pixel run: the first filter from source to destination, the
// others in place on the destination. The GPU filters are never run here;
// the GPU canvas takes them with grabGPUFilters.
//
// Locks: filtersLock (the active chain, held for a whole run) before
// waitingLock (the waiting chain, the GPU list and what build writes); build
// takes only waitingLock, so a running chain never blocks it. hasFilters,
// swapPending and chainDirty are read by other threads without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Ky3Lock.h"
#include "Ky3PurePixelFilterListBase.h"

class Ky3PureAbstractPixelFilter;
class Ky3PureFPixCoreImage;

class Ky3PurePixelFilterList : public Ky3PurePixelFilterListBase {
public:
    using Filters = std::vector<Ky3PureAbstractPixelFilter*>;

    Ky3PurePixelFilterList();
    ~Ky3PurePixelFilterList() override;

    // Entry points of the player's launch and termination. The list of
    // living chains and its lock last to the end of the process, so both
    // are harmless, also when called twice or late.
    static void initAll();
    static void cleanupAll();
    static void spendTimeAll();
    // The living chains, in the order they were made.
    static std::vector<Ky3PurePixelFilterList*> allFilters();
    // What the CPU filters cost, as the thread balance window shows it
    // (Ky3_PIXFILTER_THREAD_STATS_MS and _LONGEST_MS): the mean and the
    // longest milliseconds per frame since the figures were last published,
    // a frame being the runs of filters (apply) a thread made since its last
    // call of this: a pass of the pixel-filter thread, a render tick (a GPU
    // canvas's CPU filters); 0 when none ran. A call a second or more after
    // the last publication publishes them. Any thread, at the end of each of
    // its passes.
    static void endFilterFrame();

    // Replaces the waiting chain and the GPU filters from a script list of
    // filter dictionaries; anything that is not a dictionary naming a known
    // filter is skipped. No list (null or another type) empties the chain.
    // Needs the interpreter lock.
    void build(PyObject* description) override;
    // True when the chain holds a CPU filter.
    bool isActive() override { return hasFilters.load(); }

    // Runs the active chain (after a pending swap) over count pixels; an
    // empty chain copies source to destination when copyWhenEmpty is set.
    // Answers the number of filters run. A run of filters is timed for the
    // thread balance window, whichever thread runs it: it counts in this
    // thread's frame (endFilterFrame).
    virtual int apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows,
                      bool copyWhenEmpty);
    // The GPU filters of the last build (owned by the chain); changed tells
    // whether a build happened since the last call. Render thread only.
    virtual std::vector<Ky3PureFPixCoreImage*>& grabGPUFilters(bool& changed);
    virtual void spendTime();
    // The factory: adds the filter a dictionary names to the waiting chain
    // (true) or to the GPU list (false); false for anything else.
    virtual bool buildFilterFromAttributes(PyObject* dict);
    // Deletes the active chain's filters.
    virtual void removeAll();

    // The active chain with filtersLock held, after a pending swap; give it
    // back with unlockFilters.
    Filters& lockFilters();
    void unlockFilters();
    // True when the chain changed, a swap is pending or a filter is dirty.
    bool filtersDirty();
    // Marks the chain as run and performs a pending swap without running it.
    void clearDirty();
    void removeGPUFilters();

    Filters waitingFilters;
    Filters activeChain;
    std::vector<Ky3PureFPixCoreImage*> gpuFilters;
    bool gpuFiltersChanged = false;
    Ky3Lock filtersLock{true};
    Ky3Lock waitingLock{true};
    std::atomic<bool> chainDirty{false};
    std::atomic<bool> swapPending{false};
    std::atomic<bool> hasFilters{false};

private:
    // Brings the active chain into line with the waiting chain, keeping the
    // objects whose class stays at a matching position.
    void tryToUpdateFromWaitingFilters();
};
