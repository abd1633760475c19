// The MIDI system as the player's MIDI manager sees it: the sources it may
// connect, the destinations it may send to, raw MIDI bytes in both
// directions and a signal when the set of devices changed.
//
// VexaloAlsaMidiBackend is the real one (the ALSA sequencer); tests give the
// manager a backend of their own that pushes bytes in and records what is
// sent.
//
// Threads: the receiver and the set-up handler are called on the backend's
// own thread, never while the backend holds a lock of its own, so they may
// call back into the backend. Every other call may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A source or a destination.
struct VexaloMidiEndpoint {
    // Display name: the device (client) name, " - ", the port name.
    std::string name;
    // Stays the same for the same device and port across restarts.
    int32_t uniqueID = 0;
    // The backend's own address of the endpoint.
    uint32_t address = 0;
};

class VexaloMidiBackend {
public:
    // One received message (or piece of a system exclusive message): the
    // reference the source was connected with, its bytes, and the time it
    // arrived in nanoseconds of the monotonic clock.
    using Receiver = std::function<void(int reference, const uint8_t* bytes, std::size_t length, double timeStamp)>;
    // Sources or destinations appeared, vanished or changed.
    using SetupChanged = std::function<void()>;

    VexaloMidiBackend() = default;
    virtual ~VexaloMidiBackend() = default;
    VexaloMidiBackend(const VexaloMidiBackend&) = delete;
    VexaloMidiBackend& operator=(const VexaloMidiBackend&) = delete;

    // Installed once, before the first connection.
    virtual void setReceiver(Receiver receiver) = 0;
    virtual void setSetupChangedHandler(SetupChanged handler) = 0;

    // The sources present now, in the system's order.
    virtual std::vector<VexaloMidiEndpoint> sources() = 0;
    // Delivers what source sends to the receiver with reference; false when
    // the connection failed.
    virtual bool connectSource(const VexaloMidiEndpoint& source, int reference) = 0;
    virtual void disconnectSource(const VexaloMidiEndpoint& source) = 0;

    // The destinations present now, in index order.
    virtual std::vector<VexaloMidiEndpoint> destinations() = 0;
    // Sends one message to the destination of that index; false when there
    // is none or the system refused it.
    virtual bool send(int destinationIndex, const uint8_t* bytes, std::size_t length) = 0;
};
