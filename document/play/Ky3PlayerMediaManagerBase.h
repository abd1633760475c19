// The media cache of the player as the layers below the media runtime see
// it: the director owns one (made by Ky3PlayerHost::createMediaManager), the
// frame tick keeps it up, the document runtime and the script classes load,
// lock and release media through it. The media runtime's
// Ky3PlayerMediaManager is the real cache; this base caches nothing (every
// load gives null) and serves the memory test that every thread may ask.
//
// Every operation but the memory test runs on the render thread.
#pragma once

#include <atomic>

#include "PexaUniString.h"

typedef struct _object PyObject;

class Ky3PlayerASyncMediaInfoBase;
class Ky3PlayerMediaBase;
class Ky3PureAbstractMedia;
class Ky3PureWORAbstractMedia;

class Ky3PlayerMediaManagerBase {
public:
    Ky3PlayerMediaManagerBase();
    virtual ~Ky3PlayerMediaManagerBase();
    Ky3PlayerMediaManagerBase(const Ky3PlayerMediaManagerBase&) = delete;
    Ky3PlayerMediaManagerBase& operator=(const Ky3PlayerMediaManagerBase&) = delete;

    // The single instance (the last one created that still lives), or null.
    static Ky3PlayerMediaManagerBase* getMediaManager();

    // Upkeep of the cache, every tenth frame tick on the render thread: one
    // automatic release (checkCache).
    void spendTime() { checkCache(); }

    // --- The cache ---------------------------------------------------------------
    // Media are keyed by the stored media's path: every stored media with
    // that path shares one loaded media. A loaded media carries a lock
    // count; getMedia and lockMedia each take one lock, which the same user
    // gives back with unlockMedia. Only media nobody locks are freed, except
    // by freeAllMedias.
    //
    // The loaded media of the stored media with one lock taken for the
    // caller, loading it first when needed; null for a kind that does not
    // load (only images, movies and Flash movies do).
    virtual Ky3PlayerMediaBase* getMedia(Ky3PureAbstractMedia* media)
    {
        (void)media;
        return nullptr;
    }
    // Whether the stored media's path is loaded (takes no lock).
    virtual bool isMediaLoaded(Ky3PureAbstractMedia* media)
    {
        (void)media;
        return false;
    }
    virtual void lockMedia(Ky3PlayerMediaBase* media) { (void)media; }
    // Gives one lock back. noTimeStamp (the short locks of script queries)
    // leaves the media's idle time running from its last real use.
    virtual void unlockMedia(Ky3PlayerMediaBase* media, bool noTimeStamp)
    {
        (void)media;
        (void)noTimeStamp;
    }
    // One automatic release pass (at most one a second): frees unlocked media
    // while memory is full, lowest cache priority and oldest unlock first.
    virtual void checkCache() {}
    // Frees every media nobody locks, whatever its priority.
    virtual void flushCache() {}
    // Frees the stored media's loaded media when nobody locks it.
    virtual void flushMedia(Ky3PureAbstractMedia* media) { (void)media; }
    // Frees every loaded media, locked or not (render thread; no document
    // runs).
    virtual void freeAllMedias() {}
    // While locked, the automatic release frees nothing.
    virtual void setCacheLocked(bool locked) { (void)locked; }
    virtual bool isCacheLocked() { return false; }
    // Number of loaded media.
    virtual int getNMediasLoaded() { return 0; }
    // Hand the stored media's filtering, stream buffer size or stream quality
    // (changed by the caller) to its loaded media, if it is loaded.
    virtual void updateFilteringForMedia(Ky3PureAbstractMedia* media) { (void)media; }
    virtual void updateMovieStreamSizeForMedia(Ky3PureAbstractMedia* media) { (void)media; }
    virtual void updateStreamQualityForMedia(Ky3PureAbstractMedia* media) { (void)media; }
    // A new media representation (owned by the caller) showing the stored
    // media, loaded through the cache, for a world object; the names are the
    // set's and the media's. The base loads nothing: null.
    virtual Ky3PureWORAbstractMedia* createWorldRepresentation(Ky3PureAbstractMedia* media,
                                                               const PexaUniString& mediaSetName,
                                                               const PexaUniString& mediaName);

    // --- Media information (interpreter lock held) ---------------------------------
    // The media-information dictionary of a stored media that is not loaded
    // (a new reference; waits for an inspection job). The base: null.
    virtual PyObject* inspectContentDirect(Ky3PureAbstractMedia* media)
    {
        (void)media;
        return nullptr;
    }
    // The information cache, kept between runs: the entry of the file at
    // path as a new dictionary (null: none, or the file is gone or changed),
    // storing an entry (an existing one is kept), removing one.
    virtual PyObject* findCachedMediaInfo(const PexaUniString& path)
    {
        (void)path;
        return nullptr;
    }
    virtual void cacheMediaInfo(const PexaUniString& path, PyObject* info)
    {
        (void)path;
        (void)info;
    }
    virtual void uncacheMediaInfo(const PexaUniString& path) { (void)path; }
    // A new asynchronous inspection for a stored media's runtime state
    // (Ky3PurePlayMediaExt owns it); null in the base.
    virtual Ky3PlayerASyncMediaInfoBase* createASyncMediaInfo() { return nullptr; }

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
    static Ky3PlayerMediaManagerBase* instance;
};
