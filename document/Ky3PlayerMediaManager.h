// The media cache of the player, as the director owns it. The media runtime
// supplies the real manager (Ky3PlayerHost::createMediaManager); this base
// caches nothing.
#pragma once

#include <atomic>

#include "PexaUniString.h"

class Ky3PureAbstractMedia;
class Ky3PureWORAbstractMedia;

class Ky3PlayerMediaManager {
public:
    Ky3PlayerMediaManager();
    virtual ~Ky3PlayerMediaManager();
    Ky3PlayerMediaManager(const Ky3PlayerMediaManager&) = delete;
    Ky3PlayerMediaManager& operator=(const Ky3PlayerMediaManager&) = delete;

    // The single instance (the last one created that still lives), or null.
    static Ky3PlayerMediaManager* getMediaManager();

    // Upkeep of the cache, every tenth frame tick on the render thread.
    virtual void spendTime() {}
    // Frees every loaded media (render thread; no document runs).
    virtual void freeAllMedias() {}
    // A new media representation (owned by the caller) showing the stored
    // media, loaded through the cache, for a world object; the names are the
    // set's and the media's. Render thread. The base loads nothing: null.
    virtual Ky3PureWORAbstractMedia* createWorldRepresentation(Ky3PureAbstractMedia* media,
                                                               const PexaUniString& mediaSetName,
                                                               const PexaUniString& mediaName);

    // --- Memory pressure (any thread) -----------------------------------------
    // What the memory test reads of the system, in bytes.
    struct MemoryInfo {
        double used = 0.0;       // resident size of the process
        double physical = 0.0;   // physical memory of the machine
        double available = 0.0;  // memory the system can still give without swapping
    };
    // Fills info; false when the process's own size cannot be read (available
    // may still be set).
    using MemoryProbe = bool (*)(MemoryInfo& info);
    // The system's figures: /proc/self/statm, sysinfo and /proc/meminfo.
    static bool systemMemoryInfo(MemoryInfo& info);
    // Replaces the probe (tests); null restores the system's. Returns the
    // probe it replaces.
    static MemoryProbe setMemoryProbe(MemoryProbe probe);

    // Whether the media should stop growing: the process has used more than
    // 70 % of physical memory, or has grown since the baseline
    // (initialMemoryUsed) by more than maxMemoryUsagePercent of physical
    // memory. urgent: more than 80 %, or 1.4 times the allowed growth. When
    // the process's size cannot be read: whether less than 200 MiB are
    // available (never urgent).
    static bool physMemFull(bool& urgent);
    // Records the current process size as the baseline of growth.
    static void setInitialMemory();
    // The share of physical memory (percent) the media may grow by; the
    // preferences change it.
    static std::atomic<double> maxMemoryUsagePercent;
    // The baseline, in bytes (0 until setInitialMemory).
    static std::atomic<double> initialMemoryUsed;

private:
    static Ky3PlayerMediaManager* instance;
};
