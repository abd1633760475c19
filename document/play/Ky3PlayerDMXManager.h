// The player's DMX universes: one manager, made by the director, binds each
// universe to at most one device and is the one place through which DMX
// channel values are sent and DMX input is received.
//
// The application's preferences add and remove the devices; scripts send and
// read values through the script class Ky3DMXManager; during each play step
// the received changes go to the document's "dmxInput" handlers with a
// dictionary "universe", "channel", "value" and "time" (the change's arrival
// in seconds of the program clock). A change reaches only the first document
// whose step runs after it arrived.
//
// Locks: the manager lock (recursive) guards the devices; it is taken before
// a device's own lock. Handlers run with it held, so they may send.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Ky3Lock.h"

struct _object;
typedef struct _object PyObject;

class Ky3PurePlayDocument;

// One received change.
struct Ky3PlayerDMXPacket {
    uint16_t channel = 0;  // DMX slot number
    uint8_t value = 0;
    uint8_t universe = 0;  // filled in by the manager
    double time = 0;       // seconds of the program clock at arrival
};

// A DMX interface bound to a universe.
class Ky3PlayerDMXDevice {
public:
    virtual ~Ky3PlayerDMXDevice() = default;
    // Received changes are waiting.
    virtual bool packetsReady() const = 0;
    // Takes every waiting change, oldest first.
    virtual std::vector<Ky3PlayerDMXPacket> dequeuePackets() = 0;
    // A copy of the channel values, index = DMX slot.
    virtual std::vector<uint8_t> getCurrentState() const = 0;
    // Sets one output channel; false when the device refuses.
    virtual bool send(uint16_t channel, uint8_t value) = 0;
    virtual std::string getName() const = 0;
};

// Keeps changes from the scripts: the application front end implements it.
class Ky3PlayerDMXManagerFilter {
public:
    virtual ~Ky3PlayerDMXManagerFilter() = default;
    // True lets the change reach the scripts.
    virtual bool filterPacket(Ky3PlayerDMXPacket* packet) = 0;
};

class Ky3PlayerDMXManager {
public:
    // Empty; becomes the single manager.
    Ky3PlayerDMXManager();
    // Deletes every device and the filter.
    virtual ~Ky3PlayerDMXManager();
    Ky3PlayerDMXManager(const Ky3PlayerDMXManager&) = delete;
    Ky3PlayerDMXManager& operator=(const Ky3PlayerDMXManager&) = delete;

    // The single manager, or null.
    static Ky3PlayerDMXManager* getDMXManager();

    // Deletes the device bound to universe, then binds device (taken) to it;
    // a null device leaves the universe empty.
    void addDevice(int universe, Ky3PlayerDMXDevice* device);
    // Deletes the device of universe; a negative universe deletes them all.
    void removeDevice(int universe);
    // The bound device, or null.
    Ky3PlayerDMXDevice* getDevice(int universe);

    // The device's send; false without a device.
    bool sendDMX(unsigned universe, uint16_t channel, uint8_t value);
    // The device's values; empty without a device.
    std::vector<uint8_t> getDMXValues(unsigned universe);
    // (universe, device name) in ascending universe order.
    std::vector<std::pair<int, std::string>> getUniverseList();

    // Runs the document's "dmxInput" handlers, of its current scene and every
    // scene above, for every change the devices received that the filter
    // lets through; the changes are taken from the devices in any case. One
    // dictionary per device and step serves all its changes. Render thread,
    // interpreter lock held.
    virtual void processPackets(Ky3PurePlayDocument* document);

    // Store a new script integer or float under key (a script string) and
    // drop the reference made for it.
    static void addIntParam(PyObject* key, const int& value, PyObject* dict);
    static void addDoubleParam(PyObject* key, double value, PyObject* dict);

    // Installed once by the front end; the manager owns it.
    std::unique_ptr<Ky3PlayerDMXManagerFilter> filter;

private:
    std::map<int, std::unique_ptr<Ky3PlayerDMXDevice>> devices;
    Ky3Lock lock{true};
};
