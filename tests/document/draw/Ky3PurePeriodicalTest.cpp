/*
 * Checks how the periodical manager keeps its list while updates change it. Probes write their
 * name and elapsed time to a shared log, so the log shows who ran in a pass and in which order. A
 * probe can also carry a one-time action that registers, unregisters, deletes or throws in the
 * middle of a pass; a second pass then shows what the list looks like afterwards. The manager's
 * list is static and shared by the tests, so each test has to leave it empty for the next one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Ky3PurePeriodical.h"

namespace {

// Logs its calls and runs an action on its next update.
class Probe : public Ky3PurePeriodical {
public:
    // The log is held by reference and must outlive the probe, which is why the tests declare it
    // first.
    Probe(std::string probeName, std::vector<std::string>& probeLog) : name(std::move(probeName)), log(probeLog) {}
    void update_logic(float elapsed) override
    {
        // Logged before the action runs, so a probe that deletes itself or throws still appears in
        // that pass. The time is cut to a whole number: 16 gives "a:16".
        log.push_back(name + ":" + std::to_string(static_cast<int>(elapsed)));
        if (action) {
            // The action is moved to a local and the member cleared before the call. The action
            // may delete this probe, and the running closure must not be destroyed with it; for
            // the same reason no member is touched after run().
            auto run = std::move(action);
            action = nullptr;
            run();
        }
    }
    std::string name;
    std::vector<std::string>& log;
    std::function<void()> action;
};

}  // namespace

TEST(Ky3PurePeriodicalManager, RegistersOnceAndUnregistersOnlyWhatIsRegistered)
{
    std::vector<std::string> log;
    Probe a("a", log), b("b", log);
    Ky3PurePeriodicalManager::registerPeriodical(&a);
    Ky3PurePeriodicalManager::registerPeriodical(&a);
    Ky3PurePeriodicalManager::unregisterPeriodical(&b);
    // One entry: the second registration of a adds nothing, and unregistering b, which was not in
    // the list, removes nothing.
    EXPECT_EQ(Ky3PurePeriodicalManager::count(), 1u);
    Ky3PurePeriodicalManager::registerPeriodical(&b);
    Ky3PurePeriodicalManager::process(16);
    EXPECT_EQ(log, (std::vector<std::string>{"a:16", "b:16"}));
    Ky3PurePeriodicalManager::unregisterPeriodical(&a);
    EXPECT_FALSE(a.registered);
    EXPECT_EQ(Ky3PurePeriodicalManager::count(), 1u);
    Ky3PurePeriodicalManager::unregisterPeriodical(&b);
}

TEST(Ky3PurePeriodicalManager, RemovalsDuringAPassAreSafe)
{
    struct Case {
        const char* what;
        // Index of the probe whose update acts, and what it does to whom.
        int actor;
        // Index of the probe that is removed; equal to actor when a probe removes itself.
        int target;
        bool destroy;
        // A target that comes after the actor is missing here already, while one that had its turn
        // before the removal is still logged.
        std::vector<std::string> firstPass;
        std::vector<std::string> secondPass;
    };
    const Case cases[] = {
        {"unregisters itself", 1, 1, false, {"p0:1", "p1:1", "p2:1"}, {"p0:1", "p2:1"}},
        {"unregisters the next one", 0, 1, false, {"p0:1", "p2:1"}, {"p0:1", "p2:1"}},
        {"unregisters an earlier one", 2, 0, false, {"p0:1", "p1:1", "p2:1"}, {"p1:1", "p2:1"}},
        {"deletes the next one", 0, 1, true, {"p0:1", "p2:1"}, {"p0:1", "p2:1"}},
        {"deletes itself", 1, 1, true, {"p0:1", "p1:1", "p2:1"}, {"p0:1", "p2:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> log;
        std::vector<Probe*> probes;
        for (int i = 0; i < 3; ++i) {
            probes.push_back(new Probe("p" + std::to_string(i), log));
            Ky3PurePeriodicalManager::registerPeriodical(probes.back());
        }
        Probe* target = probes[static_cast<std::size_t>(c.target)];
        // The target pointer is captured by value, the rest by reference; the action runs inside
        // the first process call below, while those locals are alive.
        probes[static_cast<std::size_t>(c.actor)]->action = [&, target] {
            if (c.destroy) {
                delete target;
                // Cleared so that the cleanup loop does not delete the probe twice; deleting null
                // does nothing.
                probes[static_cast<std::size_t>(c.target)] = nullptr;
            } else {
                Ky3PurePeriodicalManager::unregisterPeriodical(target);
            }
        };
        Ky3PurePeriodicalManager::process(1);
        EXPECT_EQ(log, c.firstPass);
        log.clear();
        Ky3PurePeriodicalManager::process(1);
        EXPECT_EQ(log, c.secondPass);
        for (Probe* p : probes)
            delete p;
        // Probes still registered when deleted must have left the list through their destructor.
        EXPECT_EQ(Ky3PurePeriodicalManager::count(), 0u);
    }
}

TEST(Ky3PurePeriodicalManager, RegisteredDuringAPassRunsFromTheNextPass)
{
    std::vector<std::string> log;
    Probe a("a", log), late("late", log);
    Ky3PurePeriodicalManager::registerPeriodical(&a);
    // The list grows while it is being walked. The new entry must wait, so the log has no
    // "late:5".
    a.action = [&] { Ky3PurePeriodicalManager::registerPeriodical(&late); };
    Ky3PurePeriodicalManager::process(5);
    Ky3PurePeriodicalManager::process(6);
    EXPECT_EQ(log, (std::vector<std::string>{"a:5", "a:6", "late:6"}));
}

TEST(Ky3PurePeriodicalManager, APeriodicalThatThrowsStillLetsTheListCompact)
{
    std::vector<std::string> log;
    Probe first("first", log), thrower("thrower", log), last("last", log);
    for (Probe* p : {&first, &thrower, &last})
        Ky3PurePeriodicalManager::registerPeriodical(p);
    thrower.action = [&] {
        Ky3PurePeriodicalManager::unregisterPeriodical(&first);
        throw std::runtime_error("update failed");
    };
    // The exception reaches the caller, yet the pass must be closed: no pass counted as running,
    // and the first probe gone from a list of two.
    EXPECT_THROW(Ky3PurePeriodicalManager::process(1), std::runtime_error);
    EXPECT_EQ(Ky3PurePeriodicalManager::runningPasses(), 0);
    EXPECT_EQ(Ky3PurePeriodicalManager::count(), 2u);
    Ky3PurePeriodicalManager::unregisterPeriodical(&thrower);
    log.clear();
    Ky3PurePeriodicalManager::process(2);
    EXPECT_EQ(log, (std::vector<std::string>{"last:2"}));
    Ky3PurePeriodicalManager::unregisterPeriodical(&last);
}
