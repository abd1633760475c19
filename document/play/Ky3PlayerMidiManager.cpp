/*
 * Moves MIDI messages from the backend into script handlers and sends messages out. The backend's
 * receiver calls receivePacket, which splits the bytes and appends them to the queue of the source
 * picked by its connection index. processPackets turns queued messages into dictionaries for the
 * current scene's handlers and marks them handled; flush then removes them, so it must run after
 * every document has had its turn. A set-up change rebuilds the source list through a task given
 * to the host.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PlayerMidiManager.h"

#include <cstdio>
#include <cstring>

#include "Ky3PlayerHost.h"
#include "Ky3PureCompileScriptContext.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePythonDict.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"

namespace {

Ky3PlayerMidiManager* globalMidiManager = nullptr;

// The kind table: keyword and bytes sent (0: refused).
struct KindRow {
    const char* keyword;
    int length;
};
// The row index is bits 4 to 6 of the status byte, so the order is fixed: 0x90 shifted right by 4
// and masked with 7 gives 1, NOTE_ON. kindOfKeyword and sendMidiMessage rely on the same
// numbering.
constexpr KindRow kinds[8] = {
    {"NOTE_OFF", 3},  {"NOTE_ON", 3},    {"POLY_AFTERTOUCH", 3}, {"CONTROL_CHANGE", 3},
    {"MODE_CHANGE", 2}, {"AFTERTOUCH", 2}, {"PITCHBEND", 3},       {"SYSTEM", 0},
};

// Data bytes of a channel or common system status; 0 for the others.
int dataBytesOf(uint8_t status)
{
    // The mask joins 0xC0 to 0xDF, which carry one data byte: 0xD2 & 0xE0 is 0xC0, while 0x92 &
    // 0xE0 is 0x80 and gives two.
    if (status >= 0x80 && status <= 0xEF)
        return (status & 0xE0) == 0xC0 ? 1 : 2;
    if (status == 0xF1 || status == 0xF3)
        return 1;
    if (status == 0xF2)
        return 2;
    return 0;
}

}  // namespace

Ky3PlayerMidiManager::Ky3PlayerMidiManager(std::unique_ptr<VexaloMidiBackend> midiBackend)
    : backend(std::move(midiBackend)), alive(std::make_shared<bool>(true))
{
    // Both handlers are set before scanSources connects anything, so the first message already
    // finds its receiver. They capture this, which is why the destructor resets the backend while
    // the other members still exist.
    if (backend) {
        backend->setReceiver([this](int reference, const uint8_t* bytes, std::size_t length, double timeStamp) {
            receivePacket(reference, bytes, length, timeStamp);
        });
        backend->setSetupChangedHandler([this] { setupChanged(); });
    }
    scanSources();
    globalMidiManager = this;
}

Ky3PlayerMidiManager::~Ky3PlayerMidiManager()
{
    {
        // Set first, so a change announced during the teardown starts no rescan and one already
        // queued finds alive false.
        std::lock_guard<std::mutex> hold(callbackMutex);
        closing = true;
        *alive = false;
    }
    freeSources();
    // Ends the reader: no message arrives after this.
    backend.reset();
    if (globalMidiManager == this)
        globalMidiManager = nullptr;
}

Ky3PlayerMidiManager* Ky3PlayerMidiManager::getMidiManager()
{
    return globalMidiManager;
}

// --- Sources -------------------------------------------------------------------------------

void Ky3PlayerMidiManager::freeSourcesLocked()
{
    if (backend)
        for (const Ky3PlayerMidiSource& source : sources)
            backend->disconnectSource(source.endpoint);
    sources.clear();
}

void Ky3PlayerMidiManager::freeSources()
{
    std::lock_guard<std::mutex> hold(packetLock);
    freeSourcesLocked();
}

void Ky3PlayerMidiManager::scanSources()
{
    // freeSources takes packetLock itself, and the mutex is not recursive, so this call has to
    // come before the lock below.
    freeSources();
    if (!backend)
        return;
    const std::vector<VexaloMidiEndpoint> present = backend->sources();
    std::lock_guard<std::mutex> hold(packetLock);
    for (const VexaloMidiEndpoint& endpoint : present) {
        if (ignoredSources.count(endpoint.uniqueID) != 0)
            continue;
        Ky3PlayerMidiSource source;
        // Names are kept as UTF-8 of at most 1023 bytes.
        source.name = endpoint.name.substr(0, 1023);
        source.endpoint = endpoint;
        source.uniqueID = endpoint.uniqueID;
        sources.push_back(std::move(source));
        // The reference is the position in sources, not in the backend's list: when the second of
        // three sources is ignored, the third is connected as 1. A message arriving on the reader
        // thread meanwhile waits in receivePacket until the list is complete.
        backend->connectSource(endpoint, static_cast<int>(sources.size() - 1));
    }
}

std::vector<VexaloMidiEndpoint> Ky3PlayerMidiManager::allSources()
{
    if (!backend)
        return {};
    return backend->sources();
}

void Ky3PlayerMidiManager::ignoreSources(const std::set<long>& ids)
{
    if (ids == ignoredSources)
        return;
    ignoredSources = ids;
    scanSources();
}

void Ky3PlayerMidiManager::setupChanged()
{
    std::weak_ptr<bool> living;
    {
        std::lock_guard<std::mutex> hold(callbackMutex);
        if (closing || rescanPending)
            return;
        rescanPending = true;
        living = alive;
    }
    // The lock is given up before the task is handed over: a host may run it at once, on this
    // thread (the built-in one does), and the task takes the lock itself.
    Ky3PlayerHost::get()->performOnMainThread([this, living] {
        // The manager may already be deleted when the task runs, so no member is touched before
        // this test.
        const std::shared_ptr<bool> stillAlive = living.lock();
        if (!stillAlive || !*stillAlive)
            return;
        {
            std::lock_guard<std::mutex> pending(callbackMutex);
            // Cleared before the scan, so a change announced while it runs asks for another
            // rescan.
            rescanPending = false;
        }
        std::fprintf(stderr, "Midi setup changed, rescanning sources\n");
        scanSources();
        broadcast_message(setupChangedMessage, this);
    });
}

// --- Receiving ------------------------------------------------------------------------------

std::vector<Ky3PlayerMidiPacket> Ky3PlayerMidiManager::parsePacket(const uint8_t* bytes, std::size_t length,
                                                                    double timeStamp)
{
    std::vector<Ky3PlayerMidiPacket> packets;
    std::size_t i = 0;
    while (bytes != nullptr && i < length) {
        const uint8_t status = bytes[i];
        Ky3PlayerMidiPacket packet;
        packet.status = status;
        packet.timeStamp = timeStamp;
        const int n = dataBytesOf(status);
        if (n > 0) {
            // For 90 3C alone, 0 + 2 >= 2 holds: nothing is stored for 0x90, and 0x3C becomes a
            // message with status 0x3C. With 90 3C 40, 2 >= 3 fails, and the message gets channel
            // 0, param1 0x3C and param2 0x40.
            if (i + static_cast<std::size_t>(n) >= length) {
                // Cut short: its data bytes follow as messages of their own.
                ++i;
                continue;
            }
            packet.channel = status & 0x0F;
            packet.param1 = bytes[i + 1];
            packet.param2 = n == 2 ? bytes[i + 2] : 0;
            packets.push_back(packet);
            i += static_cast<std::size_t>(n) + 1;
        } else if (status == 0xF0) {
            packet.param1 = i + 1 < length ? bytes[i + 1] : 0;
            packet.param2 = i + 2 < length ? bytes[i + 2] : 0;
            packets.push_back(packet);
            break;
        } else {
            // Real-time bytes and stray data bytes land here, with channel and both parameters
            // left at 0.
            packets.push_back(packet);
            ++i;
        }
    }
    return packets;
}

void Ky3PlayerMidiManager::receivePacket(int reference, const uint8_t* bytes, std::size_t length, double timeStamp)
{
    std::vector<Ky3PlayerMidiPacket> packets = parsePacket(bytes, length, timeStamp);
    std::lock_guard<std::mutex> hold(packetLock);
    // A reference can be out of range once a rescan has shortened the list; its messages are
    // dropped.
    if (reference < 0 || static_cast<std::size_t>(reference) >= sources.size())
        return;
    std::deque<Ky3PlayerMidiPacket>& queue = sources[static_cast<std::size_t>(reference)].queue;
    for (const Ky3PlayerMidiPacket& packet : packets) {
        queue.push_back(packet);
        if (queue.size() > maxQueuedPackets)
            queue.pop_front();
    }
}

const char* Ky3PlayerMidiManager::keywordOfStatus(uint8_t status)
{
    // Statuses 0xF0 to 0xF7 all give row 7, SYSTEM; the real-time statuses from 0xF8 have keywords
    // of their own.
    if (status < 0xF8)
        return kinds[(status >> 4) & 7].keyword;
    switch (status) {
    case 0xF8:
        return "REAL_TIME_CLOCK";
    case 0xFA:
        return "REAL_TIME_START";
    case 0xFB:
        return "REAL_TIME_CONTINUE";
    case 0xFC:
        return "REAL_TIME_STOP";
    case 0xFF:
        return "REAL_TIME_RESET";
    default:
        return "REAL_TIME_UNKNOWN";
    }
}

int Ky3PlayerMidiManager::kindOfKeyword(const std::string& keyword)
{
    for (int kind = 0; kind < 8; ++kind)
        if (keyword == kinds[kind].keyword)
            return kind;
    return -1;
}

// --- Handing over ---------------------------------------------------------------------------

void Ky3PlayerMidiManager::addStringParam(const char* key, const char* value, PyObject* dict)
{
    // The "replace" mode substitutes bytes that are not valid UTF-8, such as a character cut in
    // half by the 1023-byte limit on source names, so the text is still delivered.
    PyObject* text = PyUnicode_DecodeUTF8(value, static_cast<Py_ssize_t>(std::strlen(value)), "replace");
    if (text == nullptr)
        PyErr_Clear();
    Ky3PurePythonDict(dict).setObject(key, text, true);
}

void Ky3PlayerMidiManager::addIntParam(const char* key, int value, PyObject* dict)
{
    Ky3PurePythonDict(dict).setInt(key, value);
}

void Ky3PlayerMidiManager::addDoubleParam(const char* key, double value, PyObject* dict)
{
    Ky3PurePythonDict(dict).setDouble(key, value);
}

void Ky3PlayerMidiManager::processPackets(Ky3PurePlayDocument* document)
{
    if (document == nullptr || document->document == nullptr)
        return;
    Ky3PureCompileScriptContext context;
    // Held while the filter and the handlers run, so neither may call scanSources, freeSources or
    // an ignoreSources that changes the set: each would wait for this same lock.
    std::lock_guard<std::mutex> hold(packetLock);
    for (Ky3PlayerMidiSource& source : sources) {
        for (Ky3PlayerMidiPacket& packet : source.queue) {
            if (filter == nullptr || filter->filterPacket(&packet)) {
                context.reset();
                context.document = document->document.get();
                context.pyDocument = document->pyDocument;
                PyObject* dict = PyDict_New();
                if (dict == nullptr) {
                    PyErr_Clear();
                } else {
                    addStringParam("source", source.name.c_str(), dict);
                    addIntParam("channel", packet.channel, dict);
                    addIntParam("rawEvent", packet.status, dict);
                    addIntParam("param1", packet.param1, dict);
                    addIntParam("param2", packet.param2, dict);
                    addDoubleParam("timestamp", packet.timeStamp, dict);
                    addStringParam("message", keywordOfStatus(packet.status), dict);
                    document->addTimeParam(dict, context);
                    context.localDict = dict;
                    if (Ky3PureScene* scene = document->document->currentScene)
                        scene->evalActionScriptHierarchy(ky3_ActionMidiInput, context);
                    // The context outlives this dictionary, so its pointer is cleared before the
                    // reference is dropped.
                    context.localDict = nullptr;
                    Py_DECREF(dict);
                }
            }
            // Set even when the filter refused the message or no dictionary could be made;
            // otherwise it would stay in the queue and make flush stop in front of it.
            packet.handled = true;
        }
    }
}

void Ky3PlayerMidiManager::flush()
{
    std::lock_guard<std::mutex> hold(packetLock);
    for (Ky3PlayerMidiSource& source : sources) {
        std::deque<Ky3PlayerMidiPacket>& queue = source.queue;
        // New messages are added at the back, so stopping at the first unhandled one keeps those
        // no document has processed: handled, handled, new leaves new.
        while (!queue.empty() && queue.front().handled)
            queue.pop_front();
    }
}

// --- Sending --------------------------------------------------------------------------------

std::vector<PexaUniString> Ky3PlayerMidiManager::getDestinationList()
{
    std::vector<PexaUniString> names;
    if (backend)
        for (const VexaloMidiEndpoint& destination : backend->destinations())
            names.push_back(Ky3PurePythonRuntime::utf8ToUni(destination.name));
    return names;
}

bool Ky3PlayerMidiManager::sendMidiMessage(int destination, uint8_t channel, uint8_t kind, uint8_t param1,
                                           uint8_t param2)
{
    if (!backend || destination < 0)
        return false;
    const int pattern = kind & 7;
    int length = kinds[pattern].length;
    if (kind >= 0xF1)
        length = kind == 0xF3 ? 2 : 3;  // never refused
    if (length == 0)
        return false;
    // Channel 1 with kind 1 gives 0x90, channel 16 with kind 6 gives 0xEF. Channel 0 becomes -1,
    // whose low four bits are 15. For a two-byte kind param2 is in the array but not sent.
    const uint8_t bytes[3] = {static_cast<uint8_t>(0x80 | (pattern << 4) | ((channel - 1) & 0x0F)), param1, param2};
    return backend->send(destination, bytes, static_cast<std::size_t>(length));
}

bool Ky3PlayerMidiManager::sendMidiMessage(const PexaUniString& destination, uint8_t channel, uint8_t kind,
                                           uint8_t param1, uint8_t param2)
{
    if (!backend)
        return false;
    // Names compare as text: a character typed in a script equals the same
    // character of the system's name.
    const std::string wanted = Ky3PurePythonRuntime::uniToUtf8(destination);
    const std::vector<VexaloMidiEndpoint> destinations = backend->destinations();
    for (std::size_t i = 0; i < destinations.size(); ++i)
        if (destinations[i].name == wanted)
            return sendMidiMessage(static_cast<int>(i), channel, kind, param1, param2);
    return false;
}

bool Ky3PlayerMidiManager::sendMidiMessage(int destination, uint8_t channel, const std::string& kind,
                                           uint8_t param1, uint8_t param2)
{
    const int number = kindOfKeyword(kind);
    // The test must come before the cast: -1 would become 255, which the numeric overload does not
    // refuse. SYSTEM passes this test as 7 and is refused there for its length of 0.
    return number >= 0 && sendMidiMessage(destination, channel, static_cast<uint8_t>(number), param1, param2);
}

bool Ky3PlayerMidiManager::sendMidiMessage(const PexaUniString& destination, uint8_t channel, const std::string& kind,
                                           uint8_t param1, uint8_t param2)
{
    const int number = kindOfKeyword(kind);
    // The cast also selects the uint8_t overload, which looks the name up and sends by index.
    return number >= 0 && sendMidiMessage(destination, channel, static_cast<uint8_t>(number), param1, param2);
}
