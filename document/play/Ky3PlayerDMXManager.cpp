/*
 * Keeps DMX devices in a map by universe and passes values between them and the scripts. Every
 * access to the map takes the one recursive lock, so calls may come from several threads and also
 * from handlers that processPackets is running. Outgoing values go straight to the device, while
 * incoming changes wait there until processPackets takes them, filters them and runs the current
 * scene's handlers with a Python dictionary.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PlayerDMXManager.h"

#include <mutex>

#include "Ky3PureCompileScriptContext.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"

namespace {

Ky3PlayerDMXManager* globalDMXManager = nullptr;

// The four keys of the input dictionary, made once per device and step.
struct InputKeys {
    // Each key is a new reference, or null when Python could not make it; made tells whether all
    // four exist, and the destructor releases those that do.
    InputKeys()
        : universe(PyUnicode_FromString("universe")), channel(PyUnicode_FromString("channel")),
          value(PyUnicode_FromString("value")), time(PyUnicode_FromString("time"))
    {
    }
    ~InputKeys()
    {
        Py_XDECREF(universe);
        Py_XDECREF(channel);
        Py_XDECREF(value);
        Py_XDECREF(time);
    }
    InputKeys(const InputKeys&) = delete;
    InputKeys& operator=(const InputKeys&) = delete;
    bool made() const { return universe != nullptr && channel != nullptr && value != nullptr && time != nullptr; }

    PyObject* universe;
    PyObject* channel;
    PyObject* value;
    PyObject* time;
};

// Takes over the caller's reference to value on every path. PyDict_SetItem adds its own, so after
// the release the dictionary alone keeps the value alive. Errors are cleared, since a pending
// exception would disturb the next Python call.
void setItem(PyObject* key, PyObject* value, PyObject* dict)
{
    if (key == nullptr || value == nullptr || dict == nullptr) {
        Py_XDECREF(value);
        PyErr_Clear();
        return;
    }
    if (PyDict_SetItem(dict, key, value) != 0)
        PyErr_Clear();
    Py_DECREF(value);
}

}  // namespace

Ky3PlayerDMXManager::Ky3PlayerDMXManager()
{
    globalDMXManager = this;
}

Ky3PlayerDMXManager::~Ky3PlayerDMXManager()
{
    removeDevice(-1);
    filter.reset();
    // A manager made later has replaced the pointer, which must then stay.
    if (globalDMXManager == this)
        globalDMXManager = nullptr;
}

Ky3PlayerDMXManager* Ky3PlayerDMXManager::getDMXManager()
{
    return globalDMXManager;
}

void Ky3PlayerDMXManager::addDevice(int universe, Ky3PlayerDMXDevice* device)
{
    // The old device goes first, even when device is null, which is how a universe is emptied.
    removeDevice(universe);
    if (device == nullptr)
        return;
    std::lock_guard<Ky3Lock> hold(lock);
    devices[universe].reset(device);
}

void Ky3PlayerDMXManager::removeDevice(int universe)
{
    std::lock_guard<Ky3Lock> hold(lock);
    if (universe < 0)
        devices.clear();
    else
        devices.erase(universe);
}

// The lock ends with the call, so the returned pointer holds only until the universe is bound
// again or removed.
Ky3PlayerDMXDevice* Ky3PlayerDMXManager::getDevice(int universe)
{
    std::lock_guard<Ky3Lock> hold(lock);
    auto at = devices.find(universe);
    return at != devices.end() ? at->second.get() : nullptr;
}

bool Ky3PlayerDMXManager::sendDMX(unsigned universe, uint16_t channel, uint8_t value)
{
    std::lock_guard<Ky3Lock> hold(lock);
    // A universe above the int range would turn negative in the cast, so it is treated as having
    // no device.
    auto at = universe <= 0x7FFFFFFFu ? devices.find(static_cast<int>(universe)) : devices.end();
    return at != devices.end() && at->second->send(channel, value);
}

std::vector<uint8_t> Ky3PlayerDMXManager::getDMXValues(unsigned universe)
{
    std::lock_guard<Ky3Lock> hold(lock);
    auto at = universe <= 0x7FFFFFFFu ? devices.find(static_cast<int>(universe)) : devices.end();
    return at != devices.end() ? at->second->getCurrentState() : std::vector<uint8_t>();
}

std::vector<std::pair<int, std::string>> Ky3PlayerDMXManager::getUniverseList()
{
    std::lock_guard<Ky3Lock> hold(lock);
    std::vector<std::pair<int, std::string>> list;
    for (const auto& [universe, device] : devices)
        list.emplace_back(universe, device->getName());
    return list;
}

void Ky3PlayerDMXManager::addIntParam(PyObject* key, const int& value, PyObject* dict)
{
    setItem(key, PyLong_FromLong(value), dict);
}

void Ky3PlayerDMXManager::addDoubleParam(PyObject* key, double value, PyObject* dict)
{
    setItem(key, PyFloat_FromDouble(value), dict);
}

void Ky3PlayerDMXManager::processPackets(Ky3PurePlayDocument* document)
{
    if (document == nullptr || document->document == nullptr)
        return;
    Ky3PureCompileScriptContext context;
    std::lock_guard<Ky3Lock> hold(lock);
    for (const auto& [universe, device] : devices) {
        // Idle devices are skipped before any Python object is made for them.
        if (!device->packetsReady())
            continue;
        InputKeys keys;
        PyObject* dict = PyDict_New();
        // The changes are taken before the check below, so a failure does not leave them to pile
        // up in the device.
        std::vector<Ky3PlayerDMXPacket> changes = device->dequeuePackets();
        if (dict == nullptr || !keys.made()) {
            // Without a dictionary the changes are dropped.
            Py_XDECREF(dict);
            PyErr_Clear();
            continue;
        }
        for (Ky3PlayerDMXPacket& change : changes) {
            // Set before the filter runs, so that the filter can judge by universe. It gets a
            // pointer to the change itself, and whatever it alters there reaches the dictionary.
            change.universe = static_cast<uint8_t>(universe);
            if (filter != nullptr && !filter->filterPacket(&change))
                continue;
            context.reset();
            context.document = document->document.get();
            context.pyDocument = document->pyDocument;
            // The same four entries are overwritten for each change, so the handlers must run
            // before the next change is stored.
            addIntParam(keys.universe, change.universe, dict);
            addIntParam(keys.channel, change.channel, dict);
            addIntParam(keys.value, change.value, dict);
            addDoubleParam(keys.time, change.time, dict);
            context.localDict = dict;
            if (Ky3PureScene* scene = document->document->currentScene)
                scene->evalActionScriptHierarchy(ky3_ActionDmxInput, context);
            // The context outlives the dictionary, which is released after the loop, so it must
            // not keep the pointer.
            context.localDict = nullptr;
        }
        Py_DECREF(dict);
    }
}
