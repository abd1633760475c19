// DMX input of the player, as the play step uses it. The player host supplies
// the real manager (Ky3PlayerHost::createDMXManager); this base has no devices.
#pragma once

class Ky3PurePlayDocument;

class Ky3PlayerDMXManager {
public:
    Ky3PlayerDMXManager() = default;
    virtual ~Ky3PlayerDMXManager() = default;
    Ky3PlayerDMXManager(const Ky3PlayerDMXManager&) = delete;
    Ky3PlayerDMXManager& operator=(const Ky3PlayerDMXManager&) = delete;

    // Runs the document's "dmxInput" handlers for the queued DMX input.
    virtual void processPackets(Ky3PurePlayDocument*) {}
};
