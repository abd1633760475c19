#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PlayerMediaManager.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "Ky3PlayerASyncMediaInfo.h"
#include "Ky3PlayerDirectInspectMedia.h"
#include "Ky3PlayerHost.h"
#include "Ky3PlayerMedia.h"
#include "Ky3PlayerMemoryTrimmer.h"
#include "Ky3PlayerMovieStreamWorker.h"
#include "Ky3PlayerPreloadMovie.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerThreadRates.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3PureWORAbstractMedia.h"
#include "Ky3SysVersion.h"
#include "VexaloUserDefaults.h"

namespace {

// The information cache: a property-list dictionary from entry keys to
// information dictionaries, guarded by its own lock (the front end empties
// it from the main thread while the render thread reads and writes it).
std::mutex& infoLock()
{
    static std::mutex lock;
    return lock;
}
VexaloPlist& cachedMedias()
{
    static VexaloPlist dictionary(plist_new_dict());
    return dictionary;
}

std::string pathString(const PexaUniString& path)
{
    return Ky3PlayerTools::convertUniString(path);
}

// The stored information cache, as this launch starts it: only once both
// version flags were set in earlier launches (one flag per launch).
VexaloPlist loadStoredInfoCache()
{
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    for (const char* flag : {Ky3PlayerMediaManager::infoVersionKey252, Ky3PlayerMediaManager::infoVersionKey264}) {
        if (!defaults.objectForKey(flag)) {
            const VexaloPlist yes(plist_new_string("YES"));
            defaults.setObject(yes.get(), flag);
            return VexaloPlist(plist_new_dict());
        }
    }
    VexaloPlist stored = defaults.objectForKey(Ky3PlayerMediaManager::infoCacheKey);
    if (!stored)
        return VexaloPlist(plist_new_dict());
    if (plist_get_node_type(stored.get()) != PLIST_DICT) {
        std::fprintf(stderr, "Media information cache: the stored cache is not a dictionary, starting empty\n");
        return VexaloPlist(plist_new_dict());
    }
    if (plist_dict_get_size(stored.get()) > Ky3PlayerMediaManager::maxStoredInfoEntries)
        return VexaloPlist(plist_new_dict());
    return stored;
}

// The thread that owns the cache (one manager lives at a time). A thread
// that takes it over leaves a mark that gives it up when the thread ends, so
// that the thread that finishes the program after the render thread can take
// it over.
std::atomic<std::thread::id>& cacheOwner()
{
    static std::atomic<std::thread::id> owner{};
    return owner;
}

struct OwnerMark {
    ~OwnerMark()
    {
        std::thread::id self = std::this_thread::get_id();
        cacheOwner().compare_exchange_strong(self, std::thread::id());
    }
};
thread_local OwnerMark ownerMark;

}  // namespace

Ky3PlayerMediaManager::Ky3PlayerMediaManager()
{
    // The memory trimmer's thread starts with the cache, at launch, not in
    // the middle of a serving pass that first asks for a trim.
    Ky3PlayerMemoryTrimmer::shared();
    // So does the stream worker, which opens and wakes movie streams.
    Ky3PlayerMovieStreamWorker::shared();
    cacheOwner().store(std::thread::id());
    VexaloPlist loaded = loadStoredInfoCache();
    std::lock_guard<std::mutex> hold(infoLock());
    cachedMedias() = std::move(loaded);
}

Ky3PlayerMediaManager::~Ky3PlayerMediaManager()
{
    {
        std::lock_guard<std::mutex> hold(infoLock());
        VexaloUserDefaults::standardUserDefaults().setObject(cachedMedias().get(), infoCacheKey);
    }
    freeAllMedias();
}

Ky3PlayerMediaManager* Ky3PlayerMediaManager::getMediaManager()
{
    return dynamic_cast<Ky3PlayerMediaManager*>(Ky3PlayerMediaManagerBase::getMediaManager());
}

void Ky3PlayerMediaManager::install()
{
    Ky3PlayerHost::setMediaManagerMaker([]() -> Ky3PlayerMediaManagerBase* { return new Ky3PlayerMediaManager(); });
    Ky3PlayerServiceHooks& services = Ky3PlayerServiceHooks::shared();
    // Preloads are served by the movie thread of the path the player runs:
    // the display-link movie thread's hook, or the older path's movie
    // thread, which runs the main-thread movie work's entry. On the
    // display-link path that entry also runs on the main thread, where it
    // does nothing, so no preload is ever served by two threads.
    services.preloadMoviesMovieThread = [] {
        if (Ky3SysVersion::corevideoEnabled())
            Ky3PlayerPreloadMovie::processPreloadMovie();
    };
    services.preloadMoviesMain = [] {
        return !Ky3SysVersion::corevideoEnabled() && Ky3PlayerPreloadMovie::processPreloadMovie();
    };
    // Inspection jobs: where the host runs the media work (the main thread's
    // movie work on the display-link path, the movie thread on the other).
    services.directInspectMediaTaskInit = [] { Ky3PlayerDirectInspectMediaTask::init(); };
    services.directInspectMediaTaskProcess = [] { Ky3PlayerDirectInspectMediaTask::process(); };
    services.directInspectMediaTaskCleanup = [] { Ky3PlayerDirectInspectMediaTask::cleanup(); };
}

// --- The cache ---------------------------------------------------------------------

Ky3PlayerMedia* Ky3PlayerMediaManager::asOurs(Ky3PlayerMediaBase* media)
{
    return dynamic_cast<Ky3PlayerMedia*>(media);
}

Ky3PlayerMedia* Ky3PlayerMediaManager::findMediaInMemory(Ky3PureAbstractMedia* media)
{
    if (media == nullptr)
        return nullptr;
    const auto found = medias.find(pathString(media->path));
    return found != medias.end() ? found->second : nullptr;
}

bool Ky3PlayerMediaManager::isMediaLoaded(Ky3PureAbstractMedia* media)
{
    return findMediaInMemory(media) != nullptr;
}

Ky3PlayerMediaBase* Ky3PlayerMediaManager::getMedia(Ky3PureAbstractMedia* media)
{
    if (media == nullptr)
        return nullptr;
    if (Ky3PlayerMedia* loaded = findMediaInMemory(media)) {
        lockMedia(loaded);
        return loaded;
    }
    auto* loaded = new Ky3PlayerMedia(this, media);
    if (!loaded->initWithDef(media)) {
        delete loaded;
        return nullptr;
    }
    medias[pathString(loaded->path)] = loaded;
    writeStatistics();
    checkCache();
    return loaded;
}

std::thread::id Ky3PlayerMediaManager::cacheThread()
{
    return cacheOwner().load();
}

void Ky3PlayerMediaManager::checkThread(const char* what)
{
#ifndef NDEBUG
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id owner;
    if (cacheOwner().compare_exchange_strong(owner, self)) {
        static_cast<void>(&ownerMark);  // the mark of this thread exists from here
        return;
    }
    if (owner != self) {
        const std::string rule = std::string("the media cache's ") + what + " runs off the render thread";
        Ky3PlayerTools::reportBrokenRule(rule.c_str());
    }
#else
    static_cast<void>(what);
#endif
}

void Ky3PlayerMediaManager::lockMedia(Ky3PlayerMediaBase* base)
{
    checkThread("lockMedia");
    Ky3PlayerMedia* media = asOurs(base);
    if (media == nullptr)
        return;
    if (media->lockCount == 0)
        unlockedMedias.remove(media);
    ++media->lockCount;
    writeStatistics();
}

void Ky3PlayerMediaManager::unlockMedia(Ky3PlayerMediaBase* base, bool noTimeStamp)
{
    checkThread("unlockMedia");
    Ky3PlayerMedia* media = asOurs(base);
    // A lock that was never taken is not given back.
    if (media == nullptr || media->lockCount <= 0)
        return;
    if (--media->lockCount == 0) {
        if (!noTimeStamp)
            media->lastUnlockSecs = static_cast<float>(PexaTimeCounter::get_millisecs() * 0.001);
        unlockedMedias.push_back(media);
        checkCache();
    }
    writeStatistics();
}

void Ky3PlayerMediaManager::checkCache()
{
    checkThread("checkCache");
    if (checkTimer.stopped)
        checkTimer.start();
    if (checkTimer.get_time() < checkIntervalMillisecs)
        return;
    checkTimer.start();
    const float now = static_cast<float>(PexaTimeCounter::get_millisecs() * 0.001);
    if (cacheLocked)
        return;
    // What the released media let go goes back to the system on the
    // trimmer's thread (the render thread only asks); the movie streams and
    // memory copies they gave up are deleted by later passes of the media
    // work, which ask again.
    if (releaseWhileMemoryFull(now))
        Ky3PlayerMemoryTrimmer::shared().request();
    writeStatistics();
}

bool Ky3PlayerMediaManager::releaseWhileMemoryFull(float now)
{
    bool urgent = false;
    bool released = false;
    for (int priority = 0; priority <= 3; ++priority) {
        auto next = unlockedMedias.begin();
        while (next != unlockedMedias.end()) {
            Ky3PlayerMedia* media = *next;
            if (media->cachePriority != priority) {
                ++next;
                continue;
            }
            if (!physMemFull(urgent))
                return released;
            if (urgent) {
                releaseMedia(media);
                released = true;
                next = unlockedMedias.begin();
                continue;
            }
            if (now - media->lastUnlockSecs > media->autoReleaseMinSecs()) {
                releaseMedia(media);
                return true;
            }
            ++next;
        }
    }
    return released;
}

void Ky3PlayerMediaManager::releaseMedia(Ky3PlayerMedia* media)
{
    medias.erase(pathString(media->path));
    unlockedMedias.remove(media);
    delete media;
}

void Ky3PlayerMediaManager::flushMedia(Ky3PureAbstractMedia* stored)
{
    Ky3PlayerMedia* media = findMediaInMemory(stored);
    if (media == nullptr || media->lockCount != 0)
        return;
    releaseMedia(media);
    writeStatistics();
}

void Ky3PlayerMediaManager::flushCache()
{
    while (!unlockedMedias.empty())
        releaseMedia(unlockedMedias.front());
    writeStatistics();
}

void Ky3PlayerMediaManager::freeAllMedias()
{
    std::map<std::string, Ky3PlayerMedia*> all;
    all.swap(medias);
    unlockedMedias.clear();
    for (auto& entry : all)
        delete entry.second;
    writeStatistics();
}

void Ky3PlayerMediaManager::writeStatistics()
{
    ky3SetThreadValue(Ky3STATS_TOTAL_MEDIA_CACHED, static_cast<double>(medias.size()));
    ky3SetThreadValue(Ky3STATS_TOTAL_MEDIA_LOCKED, static_cast<double>(medias.size() - unlockedMedias.size()));
}

void Ky3PlayerMediaManager::updateFilteringForMedia(Ky3PureAbstractMedia* stored)
{
    if (Ky3PlayerMedia* media = findMediaInMemory(stored))
        media->updateFiltering(static_cast<pxt_CanvasFiltering>(stored->filteringMag),
                               static_cast<pxt_CanvasFiltering>(stored->filteringMin));
}

void Ky3PlayerMediaManager::updateMovieStreamSizeForMedia(Ky3PureAbstractMedia* stored)
{
    if (Ky3PlayerMedia* media = findMediaInMemory(stored))
        media->updateMovieStreamSize(stored->movieStreamBufferWidth, stored->movieStreamBufferHeight);
}

void Ky3PlayerMediaManager::updateStreamQualityForMedia(Ky3PureAbstractMedia* stored)
{
    if (Ky3PlayerMedia* media = findMediaInMemory(stored))
        media->updateStreamQualityForMedia(static_cast<ky3_MediaStreamQuality>(stored->streamQuality));
}

Ky3PureWORAbstractMedia* Ky3PlayerMediaManager::createWorldRepresentation(Ky3PureAbstractMedia* stored,
                                                                          const PexaUniString& mediaSetName,
                                                                          const PexaUniString& mediaName)
{
    Ky3PlayerMediaBase* media = getMedia(stored);
    if (media == nullptr)
        return nullptr;
    auto* representation = new Ky3PureWORAbstractMedia(media, mediaName, mediaSetName);
    unlockMedia(media, false);
    return representation;
}

// --- Media information -------------------------------------------------------------

PyObject* Ky3PlayerMediaManager::inspectContentDirect(Ky3PureAbstractMedia* media)
{
    return Ky3PlayerMedia::inspectContentDirect(media);
}

Ky3PlayerASyncMediaInfoBase* Ky3PlayerMediaManager::createASyncMediaInfo()
{
    return new Ky3PlayerASyncMediaInfo();
}

bool Ky3PlayerMediaManager::mediaInfoKey(const PexaUniString& path, std::string& key)
{
    const std::string file = pathString(path);
    struct statx attributes {};
    if (file.empty() || statx(AT_FDCWD, file.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &attributes) != 0)
        return false;
    const statx_timestamp created = (attributes.stx_mask & STATX_BTIME) != 0 ? attributes.stx_btime
                                                                              : attributes.stx_ctime;
    const statx_timestamp& modified = attributes.stx_mtime;
    const std::size_t slash = file.find_last_of('/');
    const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
    char times[96];
    std::snprintf(times, sizeof times, "|%" PRId64 ".%09" PRIu32 "|%" PRId64 ".%09" PRIu32,
                  static_cast<int64_t>(created.tv_sec), created.tv_nsec, static_cast<int64_t>(modified.tv_sec),
                  modified.tv_nsec);
    key = name + times;
    return true;
}

PyObject* Ky3PlayerMediaManager::findCachedMediaInfo(const PexaUniString& path)
{
    std::string key;
    if (!mediaInfoKey(path, key))
        return nullptr;
    VexaloPlist entry;
    {
        std::lock_guard<std::mutex> hold(infoLock());
        plist_t found = plist_dict_get_item(cachedMedias().get(), key.c_str());
        if (found == nullptr)
            return nullptr;
        entry.reset(plist_copy(found));
    }
    PyObject* info = Ky3PlayerTools::nsDictionaryToPyDictionary(entry.get());
    if (info != nullptr && PyDict_Check(info))
        return info;
    Py_XDECREF(info);
    std::fprintf(stderr, "Media information cache: the entry of %s does not convert, dropped\n", key.c_str());
    std::lock_guard<std::mutex> hold(infoLock());
    plist_dict_remove_item(cachedMedias().get(), key.c_str());
    return nullptr;
}

void Ky3PlayerMediaManager::cacheMediaInfo(const PexaUniString& path, PyObject* info)
{
    std::string key;
    if (info == nullptr || !PyDict_Check(info) || !mediaInfoKey(path, key))
        return;
    // A file that could not be read is not remembered: the next inspection
    // reads it again (it may have been repaired) and says again why it fails.
    PyObject* width = PyDict_GetItemString(info, "WIDTH");
    if (width != nullptr && PyNumber_Check(width)) {
        const double value = PyFloat_AsDouble(width);
        if (PyErr_Occurred())
            PyErr_Clear();
        else if (value <= 0)
            return;
    }
    {
        std::lock_guard<std::mutex> hold(infoLock());
        if (plist_dict_get_item(cachedMedias().get(), key.c_str()) != nullptr)
            return;
    }
    VexaloPlist converted(Ky3PlayerTools::pyDictionaryToNSDictionary(info));
    if (!converted || plist_get_node_type(converted.get()) != PLIST_DICT)
        return;
    std::lock_guard<std::mutex> hold(infoLock());
    // An entry is never overwritten, also not one stored meanwhile.
    if (plist_dict_get_item(cachedMedias().get(), key.c_str()) == nullptr)
        plist_dict_set_item(cachedMedias().get(), key.c_str(), converted.release());
}

void Ky3PlayerMediaManager::uncacheMediaInfo(const PexaUniString& path)
{
    std::string key;
    if (!mediaInfoKey(path, key))
        return;
    std::lock_guard<std::mutex> hold(infoLock());
    plist_dict_remove_item(cachedMedias().get(), key.c_str());
}

void Ky3PlayerMediaManager::uncacheAllMediaInfo()
{
    std::lock_guard<std::mutex> hold(infoLock());
    cachedMedias().reset(plist_new_dict());
}

std::size_t Ky3PlayerMediaManager::cachedMediaInfoCount()
{
    std::lock_guard<std::mutex> hold(infoLock());
    return plist_dict_get_size(cachedMedias().get());
}
