/*
 * Runs frames through a FreeFrame plug-in instance and keeps the parameter values scripts have
 * set. Values collect in waitingParams under lock; for each frame, apply makes or remakes the
 * instance if needed, has applyParameters send what is due, and then lets the plug-in process the
 * pixels. importParamFrom folds a newer filter into this one: with the same entry the running
 * instance stays and only values merge, otherwise the newer filter's entry, instance and values
 * replace the present ones.
 */
#include "Ky3PureFPixUniversalFilter.h"

#include <Python.h>

#include <cstdio>
#include <mutex>

#include "Ky3PlayerTools.h"
#include "Ky3PlayerUniversalFilterManager.h"

namespace {

// A script text (str or bytes) as UTF-8; nothing for other types.
std::optional<std::string> scriptText(PyObject* value)
{
    if (!PyUnicode_Check(value) && !PyBytes_Check(value))
        return std::nullopt;
    return Ky3PlayerTools::convertUniString(Ky3PlayerTools::pyToUniString(value));
}

}  // namespace

Ky3PureFPixUniversalFilter::Ky3PureFPixUniversalFilter() = default;

Ky3PureFPixUniversalFilter::Ky3PureFPixUniversalFilter(PyObject* dict)
{
    // Without a dictionary and a text FILTER, entry stays null and apply merely passes the source
    // through.
    if (dict == nullptr || !PyDict_Check(dict))
        return;
    PyObject* name = PyDict_GetItemString(dict, "FILTER");
    if (name == nullptr || (!PyUnicode_Check(name) && !PyBytes_Check(name)))
        return;
    entry = Ky3PlayerUniversalFilterManager::getFreeFrameByName(getStrAttribute(dict, "FILTER", ""));
    PyObject* params = PyDict_GetItemString(dict, "PARAMETERS");
    if (params != nullptr && PyDict_Check(params))
        pyParamToWaitingParams(params);
}

Ky3PureFPixUniversalFilter::~Ky3PureFPixUniversalFilter()
{
    releaseInstance();
}

// Hands the instance back to the entry that made it, so it must run before entry changes. Clearing
// the pointer makes a second call do nothing.
void Ky3PureFPixUniversalFilter::releaseInstance()
{
    if (entry != nullptr && instance != nullptr)
        entry->releaseInstance(instance);
    instance = nullptr;
}

void Ky3PureFPixUniversalFilter::pyParamToWaitingParams(PyObject* params)
{
    std::lock_guard<Ky3Lock> hold(lock);
    // Raising the flag before the values are stored works because applyParameters takes the same
    // lock before it lowers the flag and reads the map.
    waitingChanged = true;
    Py_ssize_t at = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(params, &at, &key, &value)) {
        const std::optional<std::string> name = scriptText(key);
        if (!name)
            continue;
        Ky3PureFPixUniversalFilterWaitingParameter waiting;
        // Text is tested first, so a string that spells a number still goes to the plug-in as
        // text.
        if (const std::optional<std::string> text = scriptText(value)) {
            waiting.text = *text;
            waiting.isText = true;
        } else if (const std::optional<float> number = getFloatValue(value)) {
            waiting.value = *number;
        } else {
            continue;
        }
        waiting.changed = true;
        waitingParams[*name] = waiting;
    }
    PyErr_Clear();
}

void Ky3PureFPixUniversalFilter::importParamFrom(Ky3PureAbstractPixelFilter* newerFilter)
{
    // The cast is unchecked: the caller must pass a filter of this same class.
    auto* newer = static_cast<Ky3PureFPixUniversalFilter*>(newerFilter);
    std::lock_guard<Ky3Lock> hold(lock);
    std::lock_guard<Ky3Lock> holdNewer(newer->lock);
    if (newer->entry == entry) {
        for (const auto& [name, incoming] : newer->waitingParams) {
            auto found = waitingParams.find(name);
            if (found != waitingParams.end()) {
                Ky3PureFPixUniversalFilterWaitingParameter& present = found->second;
                const bool same = present.isText == incoming.isText &&
                                  (present.isText ? present.text == incoming.text : present.value == incoming.value);
                // An equal value leaves the changed flag as it is, so one still waiting to be sent
                // is not forgotten. Names the newer filter does not mention keep their present
                // values.
                if (same)
                    continue;
                present.value = incoming.value;
                present.text = incoming.text;
                present.isText = incoming.isText;
                present.changed = true;
            } else {
                Ky3PureFPixUniversalFilterWaitingParameter copy = incoming;
                copy.changed = true;
                waitingParams.emplace(name, copy);
            }
            waitingChanged = true;
        }
        return;
    }
    releaseInstance();
    entry = newer->entry;
    instance = newer->instance;
    // Ownership moves with the pointer; otherwise the newer filter's destructor would release an
    // instance this one still runs. Taking its width and height as well keeps apply from remaking
    // it at once.
    newer->instance = nullptr;
    width = newer->width;
    height = newer->height;
    waitingParams = newer->waitingParams;
    waitingChanged = newer->waitingChanged.load();
    resendAll = newer->resendAll.load();
    failureLogged = false;
}

void Ky3PureFPixUniversalFilter::apply(const uint32_t* source, uint32_t* destination, uint32_t count,
                                       int rowLength, int rows)
{
    if (entry == nullptr) {
        copyRun(source, destination, count);
        dirty = false;
        return;
    }
    if (instance == nullptr || static_cast<uint32_t>(rowLength) != width || static_cast<uint32_t>(rows) != height) {
        width = static_cast<uint32_t>(rowLength);
        height = static_cast<uint32_t>(rows);
        releaseInstance();
        instance = entry->newInstance(rowLength, rows);
        if (instance == nullptr) {
            if (!failureLogged) {
                failureLogged = true;
                std::fprintf(stderr, "Vexalo - FreeFrame plug-in %s makes no instance for %dx%d frames\n",
                             entry->name.c_str(), rowLength, rows);
            }
            // Dirty, so the chain runs again and the next frame tries again;
            // the layer shows its source meanwhile.
            copyRun(source, destination, count);
            dirty = true;
            return;
        }
        // The new instance has received no values yet, while those sent to the old one are no
        // longer marked changed, so all must go again.
        resendAll = true;
    }
    // Comes before process so that this frame already uses the new values.
    applyParameters();
    entry->process(source, destination, count, instance);
    dirty = false;
}

void Ky3PureFPixUniversalFilter::applyParameters()
{
    // Both flags are atomic, so a frame with nothing to send skips the lock.
    if (!waitingChanged && !resendAll)
        return;
    std::lock_guard<Ky3Lock> hold(lock);
    // Lowered under the lock that writers hold while raising it: a value stored afterwards raises
    // it again and goes out with a later frame.
    waitingChanged = false;
    const bool all = resendAll;
    for (auto& [name, waiting] : waitingParams) {
        if (!waiting.changed && !all)
            continue;
        // The mark is cleared even when there is no instance to send to; the value still arrives,
        // because apply raises resendAll once it makes one.
        waiting.changed = false;
        if (entry == nullptr || instance == nullptr)
            continue;
        if (waiting.isText)
            entry->setParameter(instance, name, waiting.text);
        else
            entry->setParameter(instance, name, waiting.value);
    }
    resendAll = false;
}

bool Ky3PureFPixUniversalFilter::isSameType(const std::string& name)
{
    return entry != nullptr && entry->name == name;
}
