// A FreeFrame plug-in filter of a chain ("(FF) " names): runs the catalogue
// entry of its name on each frame through an instance of the plug-in made for
// the frame's size (row length x rows) and remade when that size changes.
//
// Parameter values from scripts wait by name until the next frame, which
// sends only those that changed, or all of them after a new instance. A
// filter that cannot run (no catalogue entry of its name, or a plug-in that
// makes no instance; the instance is asked for again on every frame, the
// failure logged once) copies the source into a separate destination and
// leaves an in-place run as it is.
//
// The constructor and pyParamToWaitingParams need the interpreter lock; apply
// and importParamFrom run on the thread that runs the chain. lock guards the
// waiting values.
#pragma once

#include <atomic>
#include <map>
#include <string>

#include "Ky3FreeFrame.h"
#include "Ky3Lock.h"
#include "Ky3PureAbstractPixelFilter.h"

struct Ky3PlayerUniversalFilter;

struct Ky3PureFPixUniversalFilterWaitingParameter {
    float value = 0.0f;
    std::string text;
    bool isText = false;
    bool changed = false;
};

class Ky3PureFPixUniversalFilter : public Ky3PureAbstractPixelFilter {
public:
    Ky3PureFPixUniversalFilter();
    // "FILTER" names the catalogue entry, "PARAMETERS" maps parameter names
    // to numbers or texts; anything else is ignored.
    explicit Ky3PureFPixUniversalFilter(PyObject* dict);
    ~Ky3PureFPixUniversalFilter() override;

    // Stores a script dictionary of parameter values as waiting values: texts
    // (str or bytes, as UTF-8) and finite numbers; keys that are not text and
    // other values are skipped.
    void pyParamToWaitingParams(PyObject* params);
    void importParamFrom(Ky3PureAbstractPixelFilter* newer) override;
    void apply(const uint32_t* source, uint32_t* destination, uint32_t count, int rowLength, int rows) override;
    // Sends the waiting values that changed (all after a new instance).
    void applyParameters();
    // True when the filter runs the entry of that display name.
    bool isSameType(const std::string& name) override;

    Ky3PlayerUniversalFilter* entry = nullptr;
    Ky3FreeFrameInstance instance = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    Ky3Lock lock{true};
    std::map<std::string, Ky3PureFPixUniversalFilterWaitingParameter> waitingParams;
    std::atomic<bool> waitingChanged{false};
    std::atomic<bool> resendAll{false};

private:
    void releaseInstance();
    bool failureLogged = false;
};
