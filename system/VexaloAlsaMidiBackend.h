// The MIDI backend on the ALSA sequencer: one client with one input port
// and one output port. Sources are the readable ports of the other clients,
// destinations their writable ones, each named "client - port"; a unique id
// is a 32-bit hash of the two names, so it stays the same across restarts.
//
// A reader thread waits on the sequencer, turns every event from a
// connected source back into MIDI bytes (status byte always written) and
// hands them to the receiver with the CLOCK_MONOTONIC time in nanoseconds;
// clients and ports that come, go or change, announced on the system's
// announce port, call the set-up handler. Every sequencer call is made under
// one mutex; the handlers run outside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "VexaloMidiBackend.h"

struct _snd_seq;
struct snd_midi_event;

class VexaloAlsaMidiBackend : public VexaloMidiBackend {
public:
    // Opens the sequencer as a client of that name with the ports
    // "Orbisel Input port" and "Orbisel Output port" and starts the reader.
    // Null when there is no sequencer (no /dev/snd/seq): one line on
    // standard error, with what the library said.
    static std::unique_ptr<VexaloAlsaMidiBackend> create(const std::string& clientName = "MIDI Orbisel Player");
    // Stops and joins the reader, closes the client.
    ~VexaloAlsaMidiBackend() override;

    void setReceiver(Receiver receiver) override;
    void setSetupChangedHandler(SetupChanged handler) override;
    std::vector<VexaloMidiEndpoint> sources() override;
    bool connectSource(const VexaloMidiEndpoint& source, int reference) override;
    void disconnectSource(const VexaloMidiEndpoint& source) override;
    std::vector<VexaloMidiEndpoint> destinations() override;
    bool send(int destinationIndex, const uint8_t* bytes, std::size_t length) override;

    // The sequencer's number of this client.
    int clientId() const { return client; }

    // The unique id of a port: FNV-1a over the client name, a zero byte
    // and the port name.
    static int32_t uniqueIDOf(const std::string& clientName, const std::string& portName);

private:
    VexaloAlsaMidiBackend() = default;
    bool open(const std::string& clientName);
    void readerLoop();
    // The ports of the other clients that have every capability bit of
    // capabilities (under mutex).
    std::vector<VexaloMidiEndpoint> endpoints(unsigned capabilities);
    bool sendEvent(void* event, uint32_t address);

    std::mutex mutex;  // every sequencer call, the coders, references
    _snd_seq* seq = nullptr;
    int client = -1;
    int inputPort = -1;
    int outputPort = -1;
    snd_midi_event* decoder = nullptr;
    snd_midi_event* encoder = nullptr;
    std::map<uint32_t, int> references;  // connected source address -> reference

    std::mutex handlerMutex;  // the two handlers
    Receiver receiver;
    SetupChanged setupChanged;

    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::thread reader;
};
