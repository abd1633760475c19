// Runtime objects that do a little work once per play step, outside the scene
// traversal (media, canvas and caption representations, grid and particle
// transformers). The output views' logic pass processes them all with the
// milliseconds of the last director tick, after the scripts of the step and
// before the panels render. Render thread only.
#pragma once

#include <cstddef>
#include <vector>

class Ky3PurePeriodical {
public:
    Ky3PurePeriodical() = default;
    // Leaves the manager's list when registered.
    virtual ~Ky3PurePeriodical();
    Ky3PurePeriodical(const Ky3PurePeriodical&) = delete;
    Ky3PurePeriodical& operator=(const Ky3PurePeriodical&) = delete;

    // One step's work; elapsed in milliseconds. The base does nothing.
    virtual void update_logic(float elapsed);

    // In the manager's list.
    bool registered = false;
};

class Ky3PurePeriodicalManager {
public:
    // Appends p unless it is registered already.
    static void registerPeriodical(Ky3PurePeriodical* p);
    // Removes p when registered. Safe at any time, also during a pass and for
    // entries other than the one running: a removed entry is not called again.
    static void unregisterPeriodical(Ky3PurePeriodical* p);
    // Calls update_logic(elapsed) of every entry in registration order.
    // Entries registered during the pass run from the next pass on.
    static void process(float elapsed);
    // Number of registered periodicals.
    static std::size_t count();
    // Passes running now (0 outside process, also after an entry threw).
    static int runningPasses() { return passDepth; }

private:
    static std::vector<Ky3PurePeriodical*>& entries();
    static int passDepth;
    static bool holes;
};
