// The front end's filters in the director's MIDI and DMX managers, installed
// once the launch splash is gone: every packet of the main document passes
// the module editor first (through the extension), which hands it to the
// running modules, drives mapped controls and decides whether the
// document's scripts still get it. Render thread, inside a document's play
// step.
#pragma once

#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerMidiManager.h"

class VXLClientExt;

class VXLMidiManagerFilter : public Ky3PlayerMidiManagerFilter {
public:
    // client: not owned; it outlives the filter.
    explicit VXLMidiManagerFilter(VXLClientExt* client) : client(client) {}
    // True: the packet goes on to the document's scripts.
    bool filterPacket(Ky3PlayerMidiPacket* packet) override;

private:
    VXLClientExt* client;
};

class VXLDMXManagerFilter : public Ky3PlayerDMXManagerFilter {
public:
    explicit VXLDMXManagerFilter(VXLClientExt* client) : client(client) {}
    bool filterPacket(Ky3PlayerDMXPacket* packet) override;

private:
    VXLClientExt* client;
};
