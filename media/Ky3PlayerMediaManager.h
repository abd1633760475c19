// The one media cache of the process. A stored media names a file; the
// manager loads it into a Ky3PlayerMedia on first use, hands the same loaded
// media to every later user of that path, counts the users' locks and frees
// media nobody locks once memory runs full: lowest cache priority first
// (0 to 3; 4 only by an explicit release), oldest unlock first, at most one a
// second, and then only media idle longer than their minimum idle time unless
// memory is urgently full.
//
// It also keeps the media-information cache: the inspection results of
// files, stored in the user defaults under "VXL_MEDIA_INFO_CACHED", read when
// the manager is made and written whole when it is deleted. An entry is keyed
// by the file's name, creation time and modification time, so a file that
// changes is inspected again.
//
// The director makes the manager at launch (through Ky3PlayerHost's maker,
// which install() sets) and deletes it at exit. Every operation runs on the
// render thread, except the memory test (any thread) and the information
// cache, which has a lock of its own because the front end empties it from
// the main thread. Debug builds check the locks and the automatic release:
// the first thread that takes or gives back a lock or runs the release owns
// the cache until it ends (the render thread; at exit the main thread takes
// over); any other thread is reported as a broken rule
// (Ky3PlayerTools::setLockRuleHandler).
#pragma once

#include <list>
#include <map>
#include <string>
#include <thread>

#include "Ky3PlayerMediaManagerBase.h"
#include "PexaTimeCounter.h"
#include "PexaUniString.h"

class Ky3PlayerMedia;

class Ky3PlayerMediaManager : public Ky3PlayerMediaManagerBase {
public:
    // Keys of the user defaults.
    static constexpr const char* infoCacheKey = "VXL_MEDIA_INFO_CACHED";
    static constexpr const char* infoVersionKey252 = "VXL_MEDIA_INFO_CACHED_V252";
    static constexpr const char* infoVersionKey264 = "VXL_MEDIA_INFO_CACHED_V264";
    // A stored cache with more entries than this is dropped at launch.
    static constexpr std::size_t maxStoredInfoEntries = 4999;
    // The automatic release runs at most once in this many milliseconds.
    static constexpr uint32_t checkIntervalMillisecs = 1000;

    // Loads the information cache from the user defaults.
    Ky3PlayerMediaManager();
    // Writes the information cache back and frees every media.
    ~Ky3PlayerMediaManager() override;

    // The live manager when it is this class, else null.
    static Ky3PlayerMediaManager* getMediaManager();
    // Makes the director create this manager, and installs the media
    // runtime's service hooks: the preloads' passes and the inspection jobs'
    // queue (see the implementation for which thread serves what). Once at
    // start, before the player launches.
    static void install();

    // --- The cache (render thread) -------------------------------------------------
    Ky3PlayerMediaBase* getMedia(Ky3PureAbstractMedia* media) override;
    bool isMediaLoaded(Ky3PureAbstractMedia* media) override;
    void lockMedia(Ky3PlayerMediaBase* media) override;
    void unlockMedia(Ky3PlayerMediaBase* media, bool noTimeStamp) override;
    void checkCache() override;
    void flushCache() override;
    void flushMedia(Ky3PureAbstractMedia* media) override;
    void freeAllMedias() override;
    void setCacheLocked(bool locked) override { cacheLocked = locked; }
    bool isCacheLocked() override { return cacheLocked; }
    int getNMediasLoaded() override { return static_cast<int>(medias.size()); }
    void updateFilteringForMedia(Ky3PureAbstractMedia* media) override;
    void updateMovieStreamSizeForMedia(Ky3PureAbstractMedia* media) override;
    void updateStreamQualityForMedia(Ky3PureAbstractMedia* media) override;
    Ky3PureWORAbstractMedia* createWorldRepresentation(Ky3PureAbstractMedia* media, const PexaUniString& mediaSetName,
                                                       const PexaUniString& mediaName) override;
    // The loaded media of the stored media's path, or null; takes no lock.
    Ky3PlayerMedia* findMediaInMemory(Ky3PureAbstractMedia* media);
    // Number of loaded media nobody locks.
    std::size_t getNUnlockedMedias() const { return unlockedMedias.size(); }
    // The thread that owns the cache now (none before its first use, and
    // after the owner ended).
    static std::thread::id cacheThread();

    // --- Media information (interpreter lock held) -----------------------------
    PyObject* inspectContentDirect(Ky3PureAbstractMedia* media) override;
    PyObject* findCachedMediaInfo(const PexaUniString& path) override;
    void cacheMediaInfo(const PexaUniString& path, PyObject* info) override;
    void uncacheMediaInfo(const PexaUniString& path) override;
    Ky3PlayerASyncMediaInfoBase* createASyncMediaInfo() override;
    // Empties the information cache (any thread; the front end calls it when
    // the folder movie size or the Quartz Composer size changes).
    static void uncacheAllMediaInfo();
    // Number of entries in the information cache.
    static std::size_t cachedMediaInfoCount();
    // The key of the file at path: "name|creation|modification", the times
    // as seconds and nanoseconds (the creation time is the birth time when
    // the file system keeps one, else the change time), links followed.
    // False when the file's attributes cannot be read.
    static bool mediaInfoKey(const PexaUniString& path, std::string& key);

private:
    friend class Ky3PlayerMedia;

    // Removes the media from both collections and deletes it.
    void releaseMedia(Ky3PlayerMedia* media);
    // The automatic release while memory is full (see the class comment);
    // whether it released a media.
    bool releaseWhileMemoryFull(float now);
    // The thread balance window's two counters.
    void writeStatistics();
    static Ky3PlayerMedia* asOurs(Ky3PlayerMediaBase* media);
    // Debug builds: reports a call of what from a thread that does not own
    // the cache.
    static void checkThread(const char* what);

    std::map<std::string, Ky3PlayerMedia*> medias;
    std::list<Ky3PlayerMedia*> unlockedMedias;
    bool cacheLocked = false;
    PexaTimer checkTimer;
};
