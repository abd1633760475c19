/*
 * Runs MIDI input and output as one ALSA sequencer client with an input port, an output port and a
 * reader thread. The thread polls, decodes waiting events under mutex, then calls the handlers
 * with that lock released. connectSource files a reference under the sender's address, and the
 * reader looks it up to label each message or drop it. send works on the caller's thread, turning
 * bytes into events for one destination. mutex covers the sequencer handle, both converters and
 * the references; handlerMutex covers the two handlers.
 */
#include "VexaloAlsaMidiBackend.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "VexaloAlsaErrorLog.h"

namespace {

constexpr unsigned sourceCapabilities = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned destinationCapabilities = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

// Packs client and port into one key, the port in the low 8 bits: client 128, port 1 gives 0x8001,
// which clientOf and portOf split again.
uint32_t addressOf(int client, int port)
{
    return (static_cast<uint32_t>(client) << 8) | static_cast<uint32_t>(port & 0xFF);
}

int clientOf(uint32_t address)
{
    return static_cast<int>(address >> 8);
}

int portOf(uint32_t address)
{
    return static_cast<int>(address & 0xFF);
}

// Counts from an arbitrary start but is not set back when the wall clock is changed, so
// differences between time stamps stay meaningful.
double monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Whether an announcement says that clients or ports of others came, went or
// changed (subscriptions, which this client makes itself, do not count).
bool announcesSetupChange(const snd_seq_event_t& event, int ownClient)
{
    switch (event.type) {
    case SND_SEQ_EVENT_CLIENT_START:
    case SND_SEQ_EVENT_CLIENT_EXIT:
    case SND_SEQ_EVENT_CLIENT_CHANGE:
    case SND_SEQ_EVENT_PORT_START:
    case SND_SEQ_EVENT_PORT_EXIT:
    case SND_SEQ_EVENT_PORT_CHANGE:
        return event.data.addr.client != ownClient;
    default:
        return false;
    }
}

struct Received {
    int reference;
    std::vector<uint8_t> bytes;
    double timeStamp;
};

}  // namespace

// Hashes the names alone, so an endpoint keeps its ID when its client number changes; two
// endpoints with equal names get equal IDs.
int32_t VexaloAlsaMidiBackend::uniqueIDOf(const std::string& clientName, const std::string& portName)
{
    uint32_t hash = 2166136261u;
    auto add = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 16777619u;
    };
    for (char c : clientName)
        add(static_cast<unsigned char>(c));
    // The zero byte marks where the client name ends; without it "ab" with "c" would hash like "a"
    // with "bc".
    add(0);
    for (char c : portName)
        add(static_cast<unsigned char>(c));
    return static_cast<int32_t>(hash);
}

std::unique_ptr<VexaloAlsaMidiBackend> VexaloAlsaMidiBackend::create(const std::string& clientName)
{
    std::unique_ptr<VexaloAlsaMidiBackend> backend(new VexaloAlsaMidiBackend());
    if (!backend->open(clientName))
        return nullptr;
    // Started only after open has succeeded, because the loop uses seq and wakeFd at once. The raw
    // pointer stays valid since the destructor joins the thread before the object goes.
    backend->reader = std::thread([raw = backend.get()] { raw->readerLoop(); });
    return backend;
}

bool VexaloAlsaMidiBackend::open(const std::string& clientName)
{
    VexaloAlsaMessages messages;
    // Non-blocking mode lets the reader drain the queue until the library reports nothing left,
    // instead of waiting inside the call while it holds mutex.
    const int opened = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (opened < 0) {
        seq = nullptr;
        messages.discard();
        std::fprintf(stderr, "MIDI: no ALSA sequencer (%s); MIDI is off\n", snd_strerror(opened));
        return false;
    }
    snd_seq_set_client_name(seq, clientName.c_str());
    client = snd_seq_client_id(seq);
    inputPort = snd_seq_create_simple_port(seq, "Orbisel Input port",
                                           SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                           SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    outputPort = snd_seq_create_simple_port(seq, "Orbisel Output port",
                                            SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ,
                                            SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The encoder comes last in this chain, so on failure there is never one to free.
    if (client < 0 || inputPort < 0 || outputPort < 0 || wakeFd < 0 || snd_midi_event_new(256, &decoder) < 0 ||
        snd_midi_event_new(256, &encoder) < 0) {
        std::fprintf(stderr, "MIDI: cannot set up the ALSA sequencer client; no MIDI sources or destinations\n");
        if (wakeFd >= 0)
            ::close(wakeFd);
        // The fields are reset because create destroys the object after a failed open, and the
        // destructor would otherwise release the same handles again.
        wakeFd = -1;
        if (decoder != nullptr)
            snd_midi_event_free(decoder);
        decoder = nullptr;
        snd_seq_close(seq);
        seq = nullptr;
        return false;
    }
    // Turns running status off, so that every decoded message starts with its own status byte and
    // can be read without the one before it.
    snd_midi_event_no_status(decoder, 1);
    snd_midi_event_no_status(encoder, 1);
    // Set-up changes come on the system's announce port.
    snd_seq_connect_from(seq, inputPort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE);
    return true;
}

VexaloAlsaMidiBackend::~VexaloAlsaMidiBackend()
{
    // Set before the wake-up, so the reader finds it true when poll returns. The poll has no
    // timeout; without the write the join could wait forever.
    stopping = true;
    if (wakeFd >= 0) {
        const uint64_t one = 1;
        if (::write(wakeFd, &one, sizeof one) < 0) {
            // The counter cannot overflow from one write; nothing to do.
        }
    }
    // The reader uses everything released below, so it has to end first. After a failed open there
    // is no thread to join.
    if (reader.joinable())
        reader.join();
    std::lock_guard<std::mutex> hold(mutex);
    if (decoder != nullptr)
        snd_midi_event_free(decoder);
    if (encoder != nullptr)
        snd_midi_event_free(encoder);
    if (seq != nullptr)
        snd_seq_close(seq);
    if (wakeFd >= 0)
        ::close(wakeFd);
}

void VexaloAlsaMidiBackend::setReceiver(Receiver handler)
{
    std::lock_guard<std::mutex> hold(handlerMutex);
    receiver = std::move(handler);
}

void VexaloAlsaMidiBackend::setSetupChangedHandler(SetupChanged handler)
{
    std::lock_guard<std::mutex> hold(handlerMutex);
    setupChanged = std::move(handler);
}

// Lists the ports that have all the given capability bits. The caller must hold mutex; it is not
// taken here because send already holds it when it calls.
std::vector<VexaloMidiEndpoint> VexaloAlsaMidiBackend::endpoints(unsigned capabilities)
{
    std::vector<VexaloMidiEndpoint> found;
    snd_seq_client_info_t* clientInfo = nullptr;
    snd_seq_port_info_t* portInfo = nullptr;
    snd_seq_client_info_alloca(&clientInfo);
    snd_seq_port_info_alloca(&portInfo);
    // -1 starts the query before the first client; the port query below restarts the same way for
    // each client.
    snd_seq_client_info_set_client(clientInfo, -1);
    while (snd_seq_query_next_client(seq, clientInfo) >= 0) {
        const int other = snd_seq_client_info_get_client(clientInfo);
        if (other == SND_SEQ_CLIENT_SYSTEM || other == client)
            continue;
        const std::string clientName = snd_seq_client_info_get_name(clientInfo);
        snd_seq_port_info_set_client(portInfo, other);
        snd_seq_port_info_set_port(portInfo, -1);
        while (snd_seq_query_next_port(seq, portInfo) >= 0) {
            const unsigned caps = snd_seq_port_info_get_capability(portInfo);
            // Both bits are required: a port that can be read but not subscribed to is no source.
            // Ports marked as not for export are left out too.
            if ((caps & capabilities) != capabilities || (caps & SND_SEQ_PORT_CAP_NO_EXPORT) != 0)
                continue;
            const std::string portName = snd_seq_port_info_get_name(portInfo);
            VexaloMidiEndpoint endpoint;
            endpoint.name = clientName + " - " + portName;
            endpoint.uniqueID = uniqueIDOf(clientName, portName);
            endpoint.address = addressOf(other, snd_seq_port_info_get_port(portInfo));
            found.push_back(std::move(endpoint));
        }
    }
    return found;
}

std::vector<VexaloMidiEndpoint> VexaloAlsaMidiBackend::sources()
{
    std::lock_guard<std::mutex> hold(mutex);
    return endpoints(sourceCapabilities);
}

std::vector<VexaloMidiEndpoint> VexaloAlsaMidiBackend::destinations()
{
    std::lock_guard<std::mutex> hold(mutex);
    return endpoints(destinationCapabilities);
}

bool VexaloAlsaMidiBackend::connectSource(const VexaloMidiEndpoint& source, int reference)
{
    std::lock_guard<std::mutex> hold(mutex);
    // Stored before the connection is made, so the first event from this source already finds its
    // reference. Connecting the same address again replaces the number.
    references[source.address] = reference;
    return snd_seq_connect_from(seq, inputPort, clientOf(source.address), portOf(source.address)) >= 0;
}

void VexaloAlsaMidiBackend::disconnectSource(const VexaloMidiEndpoint& source)
{
    std::lock_guard<std::mutex> hold(mutex);
    references.erase(source.address);
    snd_seq_disconnect_from(seq, inputPort, clientOf(source.address), portOf(source.address));
}

// Addresses the event to one port and sends it directly, past the queues and the output buffer, so
// no flush is needed. The caller holds mutex.
bool VexaloAlsaMidiBackend::sendEvent(void* event, uint32_t address)
{
    auto* ev = static_cast<snd_seq_event_t*>(event);
    snd_seq_ev_set_source(ev, outputPort);
    snd_seq_ev_set_dest(ev, clientOf(address), portOf(address));
    snd_seq_ev_set_direct(ev);
    return snd_seq_event_output_direct(seq, ev) >= 0;
}

bool VexaloAlsaMidiBackend::send(int destinationIndex, const uint8_t* bytes, std::size_t length)
{
    if (bytes == nullptr || length == 0)
        return false;
    std::lock_guard<std::mutex> hold(mutex);
    // The index counts in a list read anew on each call, in the order destinations() gives; when
    // ports come or go, the same index may mean another port.
    const std::vector<VexaloMidiEndpoint> targets = endpoints(destinationCapabilities);
    if (destinationIndex < 0 || static_cast<std::size_t>(destinationIndex) >= targets.size())
        return false;
    const uint32_t address = targets[static_cast<std::size_t>(destinationIndex)].address;
    snd_seq_event_t event;
    if (bytes[0] == 0xF0) {
        // A system exclusive start goes out as the bytes given, ended or not.
        snd_seq_ev_clear(&event);
        // The event only points at the caller's bytes, so it must be sent before this function
        // returns.
        snd_seq_ev_set_sysex(&event, static_cast<unsigned>(length), const_cast<uint8_t*>(bytes));
        return sendEvent(&event, address);
    }
    // Every complete message in the bytes goes out as one event.
    snd_midi_event_reset_encode(encoder);
    bool sentAll = true;
    bool sentAny = false;
    for (std::size_t i = 0; i < length; ++i) {
        snd_seq_ev_clear(&event);
        // The encoder answers 1 only on the byte that completes a message: for 0x90 0x3C 0x40 the
        // first two give 0 and the third sends a note-on.
        if (snd_midi_event_encode_byte(encoder, bytes[i], &event) == 1 && event.type != SND_SEQ_EVENT_NONE) {
            // sendEvent stands first so that later messages still go out after one has failed.
            sentAll = sendEvent(&event, address) && sentAll;
            sentAny = true;
        }
    }
    // Bytes that complete no message, such as a lone 0x90, give false.
    return sentAny && sentAll;
}

void VexaloAlsaMidiBackend::readerLoop()
{
    std::vector<pollfd> fds;
    {
        std::lock_guard<std::mutex> hold(mutex);
        const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
        fds.resize(static_cast<std::size_t>(count > 0 ? count : 0));
        if (count > 0)
            snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(count), POLLIN);
    }
    // Polled beside the sequencer's descriptors so that the destructor can end the wait.
    fds.push_back(pollfd{wakeFd, POLLIN, 0});
    std::vector<uint8_t> buffer(256);
    std::vector<Received> received;
    while (!stopping) {
        for (pollfd& fd : fds)
            fd.revents = 0;
        // A signal may interrupt the wait; the loop then goes on and simply finds the queue empty
        // or not. Other errors end the thread.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (stopping)
            break;
        received.clear();
        bool changed = false;
        {
            // Messages are collected under the lock and delivered after it, so a handler may call
            // send or connectSource without deadlock.
            std::lock_guard<std::mutex> hold(mutex);
            for (;;) {
                snd_seq_event_t* event = nullptr;
                const int result = snd_seq_event_input(seq, &event);
                if (result == -ENOSPC)
                    continue;  // the input pool overran: events were lost, go on with the next
                // An empty queue shows up here as a negative result, which ends the drain.
                if (result < 0 || event == nullptr)
                    break;
                if (event->source.client == SND_SEQ_CLIENT_SYSTEM &&
                    event->source.port == SND_SEQ_PORT_SYSTEM_ANNOUNCE) {
                    changed = announcesSetupChange(*event, client) || changed;
                    continue;
                }
                auto at = references.find(addressOf(event->source.client, event->source.port));
                if (at == references.end())
                    continue;
                // Fixed-size events fit in 16 bytes; a variable one needs its data length on top.
                // With 300 data bytes the room is 316, so the 256-byte buffer grows, and it keeps
                // that size.
                std::size_t room = 16;
                if (snd_seq_ev_is_variable(event))
                    room = event->data.ext.len + 16;
                if (buffer.size() < room)
                    buffer.resize(room);
                snd_midi_event_reset_decode(decoder);
                const long length = snd_midi_event_decode(decoder, buffer.data(), static_cast<long>(buffer.size()), event);
                // The bytes are copied because the next event reuses the buffer. The time stamp is
                // taken at decoding, not from the event.
                if (length > 0)
                    received.push_back(Received{at->second,
                                                std::vector<uint8_t>(buffer.begin(), buffer.begin() + length),
                                                monotonicNanoseconds()});
            }
        }
        // Handlers are copied under their lock and called outside it, so one may replace itself or
        // the other while running.
        Receiver deliver;
        SetupChanged announce;
        {
            std::lock_guard<std::mutex> hold(handlerMutex);
            if (!received.empty())
                deliver = receiver;
            if (changed)
                announce = setupChanged;
        }
        if (deliver)
            for (const Received& message : received)
                deliver(message.reference, message.bytes.data(), message.bytes.size(), message.timeStamp);
        // Several changes in one drain lead to a single call, after the messages of that drain.
        if (announce)
            announce();
    }
}
