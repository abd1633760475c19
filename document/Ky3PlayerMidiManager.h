// MIDI input and output of the player, as the director and the play step use
// it. The player host supplies the real manager (Ky3PlayerHost::createMidiManager);
// this base has no sources and sends nothing.
#pragma once

class Ky3PurePlayDocument;

class Ky3PlayerMidiManager {
public:
    Ky3PlayerMidiManager() = default;
    virtual ~Ky3PlayerMidiManager() = default;
    Ky3PlayerMidiManager(const Ky3PlayerMidiManager&) = delete;
    Ky3PlayerMidiManager& operator=(const Ky3PlayerMidiManager&) = delete;

    // Runs the document's "midiInput" handlers for the queued packets.
    virtual void processPackets(Ky3PurePlayDocument*) {}
    // Sends the MIDI output queued during the tick.
    virtual void flush() {}
};
