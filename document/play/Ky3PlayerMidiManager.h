// The player's MIDI input and output: one manager, made by the director.
//
// It connects every MIDI source of the system except those the user chose to
// ignore, queues what they send (on the backend's reader thread), hands the
// queued messages to each running document during its play step as the
// dictionaries of its "midiInput" handlers, and sends channel messages to
// destinations chosen by index or by display name. The MIDI system is
// reached through a VexaloMidiBackend (the ALSA sequencer in the program);
// a manager without backend has no sources and no destinations, and every
// send fails.
//
// The MIDI input dictionary: "source" (the source's display name),
// "channel" (0 to 15), "rawEvent" (the status byte), "param1", "param2",
// "timestamp" (nanoseconds of the monotonic clock), "message" (the keyword
// of the status byte, see keywordOfStatus) and "time" (the document's clock
// in seconds). Channels arrive as 0 to 15 and are sent as 1 to 16.
//
// After every rescan caused by a set-up change the manager broadcasts
// message 21 (setupChangedMessage) with itself as the data, on the main
// thread.
//
// Threads and locks: the packet lock guards `sources` and every queue. The
// reader thread takes it to queue, the render thread in processPackets (the
// handlers run with it held) and flush, the main thread in scanSources and
// freeSources. It is not recursive. Sends take no lock of the manager.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "PexaBroadcaster.h"
#include "PexaUniString.h"
#include "VexaloMidiBackend.h"

struct _object;
typedef struct _object PyObject;

class Ky3PurePlayDocument;

// One received message.
struct Ky3PlayerMidiPacket {
    uint8_t status = 0;   // the status byte, or a stray data byte
    uint8_t channel = 0;  // low four bits of a channel or common system status, else 0
    uint8_t param1 = 0;
    uint8_t param2 = 0;
    bool handled = false;   // a document processed it
    double timeStamp = 0;   // nanoseconds of the monotonic clock
};

// One connected source.
struct Ky3PlayerMidiSource {
    std::string name;  // display name, UTF-8
    std::deque<Ky3PlayerMidiPacket> queue;  // oldest first
    VexaloMidiEndpoint endpoint;
    int32_t uniqueID = 0;
};

// Keeps packets from the scripts: the application front end implements it.
class Ky3PlayerMidiManagerFilter {
public:
    virtual ~Ky3PlayerMidiManagerFilter() = default;
    // True lets the packet reach the scripts.
    virtual bool filterPacket(Ky3PlayerMidiPacket* packet) = 0;
};

class Ky3PlayerMidiManager : public PexaBroadcaster {
public:
    // Message broadcast after a rescan caused by a set-up change.
    static constexpr long setupChangedMessage = 21;
    // The most messages a source's queue keeps; the oldest go first. Nothing
    // drains the queues while no document runs.
    static constexpr std::size_t maxQueuedPackets = 4096;

    // Connects every source of the backend (none without one) and becomes
    // the single manager.
    explicit Ky3PlayerMidiManager(std::unique_ptr<VexaloMidiBackend> backend = nullptr);
    // Disconnects every source, closes the backend, deletes the filter.
    ~Ky3PlayerMidiManager() override;

    // The single manager; null before the director made it and after it was
    // deleted.
    static Ky3PlayerMidiManager* getMidiManager();
    // No MIDI system was found (the manager has no backend): no sources, no
    // destinations, until the program starts again.
    bool isOff() const { return !backend; }

    // Disconnects every source; messages still queued are lost.
    virtual void freeSources();
    // Connects every source whose unique id is not ignored again, numbering
    // them from 0 in the backend's order; queued messages are lost.
    virtual void scanSources();
    // Replaces the ignored unique ids and rescans; nothing when they equal
    // the ones in force.
    void ignoreSources(const std::set<long>& ids);
    // Every source of the backend, ignored or not, in the backend's order
    // (none without a backend); for the preferences' list of sources.
    std::vector<VexaloMidiEndpoint> allSources();

    // The display names of the destinations, in index order.
    std::vector<PexaUniString> getDestinationList();

    // Sends one message (render thread). kind is a row of the kind table
    // (0 "NOTE_OFF" to 6 "PITCHBEND"; 7 "SYSTEM" is refused), channel 1 to 16
    // (0 sends on 16); data bytes go out as given. True when the backend took
    // it. Kinds above 7 use their low three bits, except 0xF1 to 0xFF, which
    // are never refused: 0xF3 sends two bytes, the others three.
    bool sendMidiMessage(int destination, uint8_t channel, uint8_t kind, uint8_t param1, uint8_t param2);
    // To the first destination whose display name is exactly name.
    bool sendMidiMessage(const PexaUniString& destination, uint8_t channel, uint8_t kind, uint8_t param1,
                         uint8_t param2);
    // With the kind given by its keyword (exact, upper case); another word
    // sends nothing.
    bool sendMidiMessage(int destination, uint8_t channel, const std::string& kind, uint8_t param1, uint8_t param2);
    bool sendMidiMessage(const PexaUniString& destination, uint8_t channel, const std::string& kind, uint8_t param1,
                         uint8_t param2);

    // Runs the document's "midiInput" handlers, of its current scene and
    // every scene above, once per queued message (handled or not) that the
    // filter lets through, and marks every message handled. The filter is
    // asked once per message and document. Render thread, interpreter lock
    // held.
    virtual void processPackets(Ky3PurePlayDocument* document);
    // Drops the handled messages at the front of every queue (once per tick,
    // after every document's play step). Sends are never queued.
    virtual void flush();

    // Queues the messages in a packet of bytes from the source connected
    // with reference (the backend's receiver). Channel and common system
    // messages take their data bytes; a message cut short queues nothing and
    // its data bytes then count as messages of their own; a system exclusive
    // start queues its first two data bytes and drops the rest of the
    // packet; every other byte is a message of its own. Running status is
    // not recognised.
    void receivePacket(int reference, const uint8_t* bytes, std::size_t length, double timeStamp);
    // The messages a packet of bytes holds, in order (as receivePacket).
    static std::vector<Ky3PlayerMidiPacket> parsePacket(const uint8_t* bytes, std::size_t length, double timeStamp);

    // The "message" keyword of a status byte.
    static const char* keywordOfStatus(uint8_t status);
    // The kind of a keyword, or -1.
    static int kindOfKeyword(const std::string& keyword);

    // Value builders of the input dictionary: store a new script value under
    // key and drop the reference made for it.
    static void addStringParam(const char* key, const char* value, PyObject* dict);
    static void addIntParam(const char* key, int value, PyObject* dict);
    static void addDoubleParam(const char* key, double value, PyObject* dict);

    // Connected sources in connection order; guarded by the packet lock.
    std::vector<Ky3PlayerMidiSource> sources;
    // Installed once by the front end; the manager owns it.
    std::unique_ptr<Ky3PlayerMidiManagerFilter> filter;
    // Unique ids left unconnected.
    std::set<long> ignoredSources;

    // The packet lock (see above).
    std::mutex packetLock;

private:
    // The backend's set-up handler: rescans on the main thread, then
    // broadcasts setupChangedMessage.
    void setupChanged();
    void freeSourcesLocked();

    std::unique_ptr<VexaloMidiBackend> backend;
    // Set-up changes: callbackMutex guards the three flags (never held while
    // the rescan is handed to the host or runs), closing
    // ends their handling at deletion, rescanPending joins the changes
    // announced before a queued rescan runs, and alive tells a queued rescan
    // whether the manager still exists (both live on the main thread).
    std::mutex callbackMutex;
    bool closing = false;
    bool rescanPending = false;
    std::shared_ptr<bool> alive;
};
