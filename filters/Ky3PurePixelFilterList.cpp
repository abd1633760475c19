/*
 * Turns script dictionaries into chains of pixel filters and runs them over pixel rows. A rebuild
 * only fills a waiting chain and raises a flag; the swap into the active chain happens the next
 * time a thread locks that chain, usually just before running it, so a long run and a rebuild do
 * not wait for each other. The swap merges by class instead of replacing, which lets filter
 * objects survive a rebuild. Run times gather per thread without a lock and are pooled under one
 * when a thread ends its pass. Each living chain is also listed in a process-wide registry.
 */
#include "Ky3PurePixelFilterList.h"

#include <Python.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <typeinfo>

#include "Ky3PlayerThreadRates.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractPixelFilter.h"
#include "Ky3PureFPixAlphaFilters.h"
#include "Ky3PureFPixBlurFilters.h"
#include "Ky3PureFPixColourFilters.h"
#include "Ky3PureFPixCoreImage.h"
#include "Ky3PureFPixUniversalFilter.h"

namespace {

// Every living chain. Made on first use and never destroyed, so chains that
// outlive static destruction still find it.
struct Registry {
    Ky3Lock lock{true};
    std::vector<Ky3PurePixelFilterList*> chains;
};

Registry& registry()
{
    // Initialisation of a function-local static is thread-safe, so two threads making the first
    // chains at once still get the same registry.
    static Registry* const shared = new Registry;
    return *shared;
}

struct Holding {
    explicit Holding(Ky3Lock& held) : lock(held) { lock.lock(); }
    ~Holding() { lock.unlock(); }
    Ky3Lock& lock;
};

void deleteAll(Ky3PurePixelFilterList::Filters& filters)
{
    for (Ky3PureAbstractPixelFilter* filter : filters)
        delete filter;
    filters.clear();
}

// The filters' time per frame since the last publication, from every
// thread that runs chains: the runs a thread makes in one of its passes (a
// pass of the pixel-filter thread, a render tick) add up to one frame's
// time. Made on first use and never destroyed.
class RunTimes {
public:
    using Clock = std::chrono::steady_clock;

    // A run on this thread that began at start and has just ended.
    void add(Clock::time_point start)
    {
        // No lock is needed: the sum is thread-local, so a frame made of several runs, say 2 ms
        // and 3 ms, grows to 5 ms unseen by other threads until endFrame.
        frameMilliseconds += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    // This thread's pass is over: its runs make one frame.
    void endFrame()
    {
        const Clock::time_point now = Clock::now();
        const double milliseconds = frameMilliseconds;
        frameMilliseconds = 0.0;
        std::lock_guard<std::mutex> hold(lock);
        // Passes without a run are left out of the mean, so idle threads do not pull it down:
        // frames of 4, 0 and 8 ms give a mean of 6 and a longest of 8.
        if (milliseconds > 0.0) {
            total += milliseconds;
            count += 1.0;
            longest = std::max(longest, milliseconds);
        }
        // Called for empty passes too; otherwise the last figures would stay on show after
        // filtering stops.
        publishIfDue(now);
    }

private:
    // Under lock.
    void publishIfDue(Clock::time_point now)
    {
        // The time was read before the lock was taken, so another thread may have published since;
        // the difference is then negative and this call simply returns.
        if (now - since < std::chrono::seconds(1))
            return;
        // With no frame counted the mean is 0 instead of a division by zero. The totals pool the
        // frames of whichever threads ended passes in the interval, and start afresh afterwards.
        ky3SetThreadValue(Ky3_PIXFILTER_THREAD_STATS_MS, count > 0.0 ? total / count : 0.0);
        ky3SetThreadValue(Ky3_PIXFILTER_THREAD_STATS_LONGEST_MS, longest);
        total = count = longest = 0.0;
        since = now;
    }

    static thread_local double frameMilliseconds;
    std::mutex lock;
    Clock::time_point since = Clock::now();
    double total = 0.0;
    double count = 0.0;
    double longest = 0.0;
};

thread_local double RunTimes::frameMilliseconds = 0.0;

RunTimes& runTimes()
{
    static RunTimes* const shared = new RunTimes;
    return *shared;
}

using Maker = Ky3PureAbstractPixelFilter* (*)(PyObject* dict);

// A luma key made like "LUMAKEY", then keyed on a fixed source, multiplying.
template <Ky3LumakeyType keySource>
Ky3PureAbstractPixelFilter* makeFixedLumakey(PyObject* dict)
{
    auto* filter = new Ky3PureFPixLumakey(dict);
    // Set after construction, so these two values win over whatever the constructor took from the
    // dictionary. The object's class is the same as for "LUMAKEY", so a rebuild that goes from one
    // luma key name to another at the same position keeps the object and goes through
    // importParamFrom.
    filter->keySource = keySource;
    filter->mode = ky3_AlphaWriteMultiply;
    return filter;
}

template <typename Filter>
Ky3PureAbstractPixelFilter* make(PyObject* dict)
{
    return new Filter(dict);
}

// The flag is a template argument because a Maker receives nothing but the dictionary; each value
// gives its own function for the table.
template <bool additive>
Ky3PureAbstractPixelFilter* makeLuminosity(PyObject* dict)
{
    return new Ky3PureFPixLuminosity(dict, additive);
}

// The built-in filters by "FILTER" name, old id or display name, matched
// whole, case included.
struct FactoryRow {
    const char* name;
    Maker maker;
};

const FactoryRow kFactory[] = {
    {"LUMAKEY", make<Ky3PureFPixLumakey>},
    {"(VX) Luma Key", makeFixedLumakey<ky3_LumakeyDark>},
    {"(VX) Luma Key Inv.", makeFixedLumakey<ky3_LumakeyLight>},
    {"(VX) Luma Key Red", makeFixedLumakey<ky3_LumakeyRed>},
    {"(VX) Luma Key Green", makeFixedLumakey<ky3_LumakeyGreen>},
    {"(VX) Luma Key Blue", makeFixedLumakey<ky3_LumakeyBlue>},
    {"(VX) Lightness", makeLuminosity<true>},
    {"(VX) Brightness", makeLuminosity<false>},
    {"LUMINOSITY", makeLuminosity<true>},
    {"SATURATE", make<Ky3PureFPixSaturate>},
    {"(VX) Saturation", make<Ky3PureFPixSaturate>},
    {"CONTRAST", make<Ky3PureFPixContrast>},
    {"(VX) Contrast", make<Ky3PureFPixContrast>},
    {"NOISE", make<Ky3PureFPixNoise>},
    {"(VX) Noise", make<Ky3PureFPixNoise>},
    {"CHROMAKEY", make<Ky3PureFPixChromaKey>},
    {"(VX) Chroma Key", make<Ky3PureFPixChromaKey>},
    {"HBLUR", make<Ky3PureFPixHBlur>},
    {"(VX) Blur (Fast X)", make<Ky3PureFPixHBlur>},
    {"BOXBLUR", make<Ky3PureFPixBoxBlur>},
    {"(VX) Blur (Box)", make<Ky3PureFPixBoxBlur>},
    {"ALPHABLUR", make<Ky3PureFPixAlphaBlur>},
    {"(VX) Alpha Blur (Box)", make<Ky3PureFPixAlphaBlur>},
    {"ALPHA_LEVEL", make<Ky3PureFPixAlphaNoiseReducer>},
    {"(VX) Alpha Level", make<Ky3PureFPixAlphaNoiseReducer>},
    {"CROP", make<Ky3PureFPixCrop>},
    {"(VX) Crop", make<Ky3PureFPixCrop>},
    {"ALPHA_CROP", make<Ky3PureFPixAlphaBorder>},
    {"(VX) Alpha Crop", make<Ky3PureFPixAlphaBorder>},
    {"SMOOTH_BORDER", make<Ky3PureFPixSmoothBorder>},
    {"(VX) Smooth Border", make<Ky3PureFPixSmoothBorder>},
    {"ALPHA_LINES", make<Ky3PureFPixAlphaLines>},
    {"(VX) Alpha Lines", make<Ky3PureFPixAlphaLines>},
};

bool startsWith(const std::string& name, const char* prefix)
{
    // compare shortens the range to the text's length, so a text shorter than the prefix, even an
    // empty one, answers false without throwing.
    return name.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

Ky3PurePixelFilterList::Ky3PurePixelFilterList()
{
    Holding hold(registry().lock);
    registry().chains.push_back(this);
}

Ky3PurePixelFilterList::~Ky3PurePixelFilterList()
{
    {
        // Leaving the registry comes first, so allFilters no longer hands out this chain while its
        // filters are being deleted.
        Holding hold(registry().lock);
        auto& chains = registry().chains;
        chains.erase(std::remove(chains.begin(), chains.end(), this), chains.end());
    }
    // Outside the registry's lock: the GPU filters release their dictionaries
    // under the interpreter lock, which a thread making a chain may hold.
    removeAll();
    // removeAll deletes only the active chain, so the filters never swapped in are moved there and
    // deleted by a second call. None of this takes filtersLock or waitingLock: no other thread may
    // still be using the chain.
    activeChain = std::move(waitingFilters);
    waitingFilters.clear();
    removeAll();
    removeGPUFilters();
}

void Ky3PurePixelFilterList::initAll()
{
    registry();
}

void Ky3PurePixelFilterList::cleanupAll() {}

void Ky3PurePixelFilterList::spendTimeAll() {}

std::vector<Ky3PurePixelFilterList*> Ky3PurePixelFilterList::allFilters()
{
    Holding hold(registry().lock);
    // Answers a copy made under the lock, so chains made or destroyed later do not disturb a
    // caller's loop. The copy does not keep the chains alive.
    return registry().chains;
}

void Ky3PurePixelFilterList::endFilterFrame()
{
    runTimes().endFrame();
}

void Ky3PurePixelFilterList::build(PyObject* description)
{
    const bool hadFilters = hasFilters.load();
    // The interpreter lock is given up while the swap holds the waiting lock.
    Ky3PlayerTools::lockReleasingInterpreter(waitingLock);
    // Gives back a lock that is already held, on every way out; Holding would take it a second
    // time.
    struct Release {
        Ky3Lock& lock;
        ~Release() { lock.unlock(); }
    } release{waitingLock};
    // A waiting chain that no thread has swapped in yet is dropped here, so of several builds in a
    // row only the last one takes effect.
    deleteAll(waitingFilters);
    removeGPUFilters();
    // Without a list this value stands, and hasFilters keeps its old value too: a chain that had
    // filters gets a swap with an empty waiting chain, and lockFilters then deletes them and
    // clears hasFilters.
    bool haveFilters = hadFilters;
    if (description != nullptr && PyList_Check(description)) {
        haveFilters = false;
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(description); ++i) {
            PyObject* element = PyList_GET_ITEM(description, i);
            // The list lends its element without a reference of its own for us; holding one keeps
            // the dictionary alive even if Python code run while reading it changes the list. The
            // size is read anew on each turn for the same reason.
            Py_INCREF(element);
            if (buildFilterFromAttributes(element))
                haveFilters = true;
            Py_DECREF(element);
        }
        hasFilters = haveFilters;
    }
    gpuFiltersChanged = true;
    // A list of GPU filters alone, on a chain without CPU filters, asks for no swap and does not
    // mark the chain dirty.
    if (hadFilters || haveFilters) {
        swapPending = true;
        chainDirty = true;
    }
}

bool Ky3PurePixelFilterList::buildFilterFromAttributes(PyObject* dict)
{
    if (dict == nullptr || !PyDict_Check(dict))
        return false;
    // A missing name, another type or a text that cannot be encoded reads
    // as the empty name, which no filter has.
    const std::string name = Ky3PureAbstractPixelFilter::getStrAttribute(dict, "FILTER", "");
    if (startsWith(name, "(CI)")) {
        // Answers false although a filter was made: build counts the true answers to learn whether
        // there are CPU filters. The caller must hold waitingLock, since both lists are written
        // here.
        gpuFilters.push_back(new Ky3PureFPixCoreImage(dict));
        return false;
    }
    if (startsWith(name, "(FF)")) {
        waitingFilters.push_back(new Ky3PureFPixUniversalFilter(dict));
        return true;
    }
    for (const FactoryRow& row : kFactory) {
        if (name == row.name) {
            waitingFilters.push_back(row.maker(dict));
            return true;
        }
    }
    return false;
}

Ky3PurePixelFilterList::Filters& Ky3PurePixelFilterList::lockFilters()
{
    // Stays held when the method returns, until unlockFilters; waitingLock is held only for the
    // swap. Taking them in this order everywhere prevents a deadlock.
    filtersLock.lock();
    Holding hold(waitingLock);
    if (swapPending) {
        swapPending = false;
        tryToUpdateFromWaitingFilters();
        // The merge has moved or deleted each waiting filter and left null in its slot, so only
        // nulls are dropped here.
        waitingFilters.clear();
        hasFilters = !activeChain.empty();
    }
    return activeChain;
}

void Ky3PurePixelFilterList::unlockFilters()
{
    filtersLock.unlock();
}

void Ky3PurePixelFilterList::tryToUpdateFromWaitingFilters()
{
    Filters& w = waitingFilters;
    Filters& a = activeChain;
    const size_t waitingLength = w.size();
    const size_t activeLength = a.size();
    if (waitingLength == 0 && activeLength == 0)
        return;
    size_t i = 0;
    for (;;) {
        // typeid compares the exact run-time class. The active object stays and takes over the new
        // parameters, and the waiting one is deleted. Slots before i are settled in both chains,
        // and i never passes the end of the active chain.
        if (i < w.size() && i < a.size() && typeid(*a[i]) == typeid(*w[i])) {
            a[i]->importParamFrom(w[i]);
            delete w[i];
            w[i] = nullptr;
            ++i;
        } else if (waitingLength == activeLength) {
            if (i >= w.size())
                return;
            delete a[i];
            a[i] = w[i];
            w[i] = nullptr;
            ++i;
        } else if (waitingLength > activeLength) {
            // More filters than before: a mismatch inserts the new one and shifts the old ones
            // back, where they may still match. Active [HBlur, Noise] with waiting [HBlur, Crop,
            // Noise] inserts Crop at 1, then keeps Noise at 2. Old filters left behind the last
            // new one are deleted.
            if (i >= w.size()) {
                for (size_t j = i; j < a.size(); ++j)
                    delete a[j];
                a.resize(i);
                return;
            }
            a.insert(a.begin() + std::ptrdiff_t(i), w[i]);
            w[i] = nullptr;
            ++i;
        } else {
            // Fewer filters than before: a mismatch deletes the old one and compares the next at
            // the same i. Active [HBlur, Crop, Noise] with waiting [HBlur, Noise] drops Crop and
            // keeps Noise. If the old ones run out, the remaining new ones are appended.
            if (i >= a.size()) {
                for (size_t j = i; j < w.size(); ++j) {
                    a.push_back(w[j]);
                    w[j] = nullptr;
                }
                return;
            }
            delete a[i];
            a.erase(a.begin() + std::ptrdiff_t(i));
        }
    }
}

int Ky3PurePixelFilterList::apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength,
                                  int rows, bool copyWhenEmpty)
{
    Filters& chain = lockFilters();
    // Started after the locking, so neither the wait for another run nor the swap counts as filter
    // time.
    const RunTimes::Clock::time_point start = RunTimes::Clock::now();
    if (!chain.empty()) {
        chain.front()->apply(source, destination, count, rowLength, rows);
        for (size_t i = 1; i < chain.size(); ++i)
            chain[i]->apply(destination, destination, count, rowLength, rows);
    } else if (copyWhenEmpty && source != destination && count > 0) {
        std::memcpy(destination, source, size_t(count) * sizeof(uint32_t));
    }
    // A build during the run may have set this mark, which is lost here, but its swapPending stays
    // set, so filtersDirty still answers true.
    chainDirty = false;
    const int run = int(chain.size());
    unlockFilters();
    if (run > 0)
        runTimes().add(start);
    return run;
}

bool Ky3PurePixelFilterList::filtersDirty()
{
    // Answered first without a lock, because filtersLock may be held for a whole run; only the
    // look at the filters' own flags has to wait for it.
    if (chainDirty || swapPending)
        return true;
    Holding hold(filtersLock);
    return std::any_of(activeChain.begin(), activeChain.end(),
                       [](Ky3PureAbstractPixelFilter* filter) { return filter->dirty.load(); });
}

void Ky3PurePixelFilterList::clearDirty()
{
    chainDirty = false;
    lockFilters();
    unlockFilters();
}

std::vector<Ky3PureFPixCoreImage*>& Ky3PurePixelFilterList::grabGPUFilters(bool& changed)
{
    // Reading the mark clears it, so only the first call after a build sees true. That build has
    // deleted the earlier GPU filters, so pointers kept from a previous call must be dropped.
    changed = gpuFiltersChanged;
    gpuFiltersChanged = false;
    return gpuFilters;
}

void Ky3PurePixelFilterList::spendTime() {}

void Ky3PurePixelFilterList::removeAll()
{
    // Takes no lock itself: where another thread could run the chain, the caller must hold
    // filtersLock. The waiting chain is untouched, so a pending swap still brings its filters in
    // and sets hasFilters again.
    deleteAll(activeChain);
    chainDirty = true;
    hasFilters = false;
}

void Ky3PurePixelFilterList::removeGPUFilters()
{
    for (Ky3PureFPixCoreImage* filter : gpuFilters)
        delete filter;
    gpuFilters.clear();
}
