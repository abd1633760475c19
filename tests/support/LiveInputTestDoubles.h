// Test doubles of the live inputs: a MIDI backend whose sources and
// destinations the test sets, which pushes bytes into the manager the way the
// ALSA reader does and records what is sent; and a DMX device with a queue of
// changes the test fills and a record of what was sent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Ky3PlayerDMXManager.h"
#include "VexaloMidiBackend.h"

namespace livetest {

// What the test and the fake backend share; the manager owns the backend.
struct MidiSystem {
    std::mutex mutex;
    std::vector<VexaloMidiEndpoint> sources;
    std::vector<VexaloMidiEndpoint> destinations;
    std::map<uint32_t, int> connected;  // address -> reference
    int connects = 0;
    int disconnects = 0;
    std::vector<std::pair<int, std::vector<uint8_t>>> sent;  // destination index, bytes
    bool refuseSends = false;
    VexaloMidiBackend::Receiver receiver;
    VexaloMidiBackend::SetupChanged setupChanged;

    static VexaloMidiEndpoint endpoint(const std::string& name, int32_t uniqueID, uint32_t address)
    {
        VexaloMidiEndpoint e;
        e.name = name;
        e.uniqueID = uniqueID;
        e.address = address;
        return e;
    }

    // The source at address sends bytes, as the reader thread hands them
    // over; false when it is not connected.
    bool push(uint32_t address, const std::vector<uint8_t>& bytes, double timeStamp = 1000.0)
    {
        VexaloMidiBackend::Receiver deliver;
        int reference = -1;
        {
            std::lock_guard<std::mutex> hold(mutex);
            auto at = connected.find(address);
            if (at == connected.end())
                return false;
            reference = at->second;
            deliver = receiver;
        }
        if (deliver)
            deliver(reference, bytes.data(), bytes.size(), timeStamp);
        return static_cast<bool>(deliver);
    }

    // Announces a set-up change, as the reader thread does.
    void announce()
    {
        VexaloMidiBackend::SetupChanged handler;
        {
            std::lock_guard<std::mutex> hold(mutex);
            handler = setupChanged;
        }
        if (handler)
            handler();
    }

    std::vector<std::pair<int, std::vector<uint8_t>>> takeSent()
    {
        std::lock_guard<std::mutex> hold(mutex);
        std::vector<std::pair<int, std::vector<uint8_t>>> out;
        out.swap(sent);
        return out;
    }
};

class FakeMidiBackend : public VexaloMidiBackend {
public:
    explicit FakeMidiBackend(std::shared_ptr<MidiSystem> midiSystem) : system(std::move(midiSystem)) {}
    ~FakeMidiBackend() override
    {
        std::lock_guard<std::mutex> hold(system->mutex);
        system->receiver = nullptr;
        system->setupChanged = nullptr;
        system->connected.clear();
    }

    void setReceiver(Receiver receiver) override
    {
        std::lock_guard<std::mutex> hold(system->mutex);
        system->receiver = std::move(receiver);
    }
    void setSetupChangedHandler(SetupChanged handler) override
    {
        std::lock_guard<std::mutex> hold(system->mutex);
        system->setupChanged = std::move(handler);
    }
    std::vector<VexaloMidiEndpoint> sources() override
    {
        std::lock_guard<std::mutex> hold(system->mutex);
        return system->sources;
    }
    bool connectSource(const VexaloMidiEndpoint& source, int reference) override
    {
        std::lock_guard<std::mutex> hold(system->mutex);
        system->connected[source.address] = reference;
        ++system->connects;
        return true;
    }
    void disconnectSource(const VexaloMidiEndpoint& source) override
    {
        std::lock_guard<std::mutex> hold(system->mutex);
        system->connected.erase(source.address);
        ++system->disconnects;
    }
    std::vector<VexaloMidiEndpoint> destinations() override
    {
        std::lock_guard<std::mutex> hold(system->mutex);
        return system->destinations;
    }
    bool send(int destinationIndex, const uint8_t* bytes, std::size_t length) override
    {
        std::lock_guard<std::mutex> hold(system->mutex);
        if (system->refuseSends || destinationIndex < 0 ||
            static_cast<std::size_t>(destinationIndex) >= system->destinations.size())
            return false;
        system->sent.emplace_back(destinationIndex, std::vector<uint8_t>(bytes, bytes + length));
        return true;
    }

private:
    std::shared_ptr<MidiSystem> system;
};

// A DMX device whose received changes the test queues.
struct DMXRecord {
    std::mutex mutex;
    std::vector<Ky3PlayerDMXPacket> waiting;
    std::vector<std::pair<uint16_t, uint8_t>> sent;
    std::vector<uint8_t> values = std::vector<uint8_t>(513, 0);
    bool refuse = false;
    int deleted = 0;

    // A change the device received.
    void queue(uint16_t channel, uint8_t value, double time = 1.5)
    {
        std::lock_guard<std::mutex> hold(mutex);
        waiting.push_back(Ky3PlayerDMXPacket{channel, value, 0, time});
    }
};

class FakeDMXDevice : public Ky3PlayerDMXDevice {
public:
    FakeDMXDevice(std::shared_ptr<DMXRecord> deviceRecord, std::string deviceName)
        : record(std::move(deviceRecord)), name(std::move(deviceName))
    {
    }
    ~FakeDMXDevice() override
    {
        std::lock_guard<std::mutex> hold(record->mutex);
        ++record->deleted;
    }
    bool packetsReady() const override
    {
        std::lock_guard<std::mutex> hold(record->mutex);
        return !record->waiting.empty();
    }
    std::vector<Ky3PlayerDMXPacket> dequeuePackets() override
    {
        std::lock_guard<std::mutex> hold(record->mutex);
        std::vector<Ky3PlayerDMXPacket> out;
        out.swap(record->waiting);
        return out;
    }
    std::vector<uint8_t> getCurrentState() const override
    {
        std::lock_guard<std::mutex> hold(record->mutex);
        return record->values;
    }
    bool send(uint16_t channel, uint8_t value) override
    {
        std::lock_guard<std::mutex> hold(record->mutex);
        if (record->refuse)
            return false;
        record->sent.emplace_back(channel, value);
        return true;
    }
    std::string getName() const override { return name; }

private:
    std::shared_ptr<DMXRecord> record;
    std::string name;
};

}  // namespace livetest
