// The media cache: sharing by path, locks and the order of unlocked media,
// the automatic release (its spacing, the priority walk, idle times, urgency,
// the locked cache), the explicit releases, the statistics, and the
// information cache kept in the user defaults.
#include "MediaCacheTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "Ky3PlayerThreadRates.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayMediaExt.h"
#include "Ky3PureWORAbstractMedia.h"

using namespace cachetest;

namespace {

// Flash movies streamed from disk load nothing until a stream is asked for:
// the cheapest media that load.
constexpr int cheapKind = ky3_MediaFlash;

// The tests drive a real manager with the test clock and a set memory state, so idle times and
// check spacing are exact and nothing sleeps. Loading through loadUnlocked leaves a media in the
// cache with no lock on it, which is what the automatic release looks for. The managers are local
// to the tests and go before the fixture's stored media.
class ManagerTest : public MediaCacheTest {
protected:
    // A media of its own path, loaded and unlocked at the clock's time.
    Ky3PlayerMedia* loadUnlocked(Ky3PlayerMediaManager& manager, const std::string& name, int priority = 0,
                                 int kind = cheapKind)
    {
        stored.push_back(storedMedia(kind, folder.path / name));
        auto* media = static_cast<Ky3PlayerMedia*>(manager.getMedia(stored.back().get()));
        EXPECT_NE(media, nullptr);
        // Set while the media is still locked: giving back the last lock can run a release check,
        // which must already see this priority.
        media->setCachePriority(priority);
        manager.unlockMedia(media, false);
        return media;
    }
    bool loaded(Ky3PlayerMediaManager& manager, const std::string& name)
    {
        // Media are found by path, so a fresh description of the same file serves as well as the
        // one that loaded it.
        auto probe = storedMedia(cheapKind, folder.path / name);
        return manager.isMediaLoaded(probe.get());
    }
    // A check that is due: one second after the last.
    static void dueCheck(Ky3PlayerMediaManager& manager)
    {
        advance(1000);
        manager.checkCache();
    }

    // Growing the vector moves the owning pointers and not the media, so the addresses given to
    // the manager stay valid.
    std::vector<std::unique_ptr<Ky3PureAbstractMedia>> stored;
};

}  // namespace

TEST_F(ManagerTest, OneMediaPerPathCountedByLocks)
{
    Ky3PlayerMediaManager manager;
    EXPECT_EQ(Ky3PlayerMediaManager::getMediaManager(), &manager);
    auto first = storedMedia(cheapKind, folder.path / "a.swf");
    auto second = storedMedia(cheapKind, folder.path / "a.swf");
    Ky3PlayerMediaBase* a = manager.getMedia(first.get());
    Ky3PlayerMediaBase* b = manager.getMedia(second.get());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(manager.getNMediasLoaded(), 1);
    // Both calls locked the same media, so it has two locks, while the statistics below count
    // media and show one.
    EXPECT_EQ(a->getLockCount(), 2);
    EXPECT_EQ(ky3ThreadValue(Ky3STATS_TOTAL_MEDIA_CACHED), 1.0);
    EXPECT_EQ(ky3ThreadValue(Ky3STATS_TOTAL_MEDIA_LOCKED), 1.0);
    manager.unlockMedia(a, false);
    manager.unlockMedia(b, false);
    EXPECT_EQ(manager.getNUnlockedMedias(), 1u);
    EXPECT_EQ(ky3ThreadValue(Ky3STATS_TOTAL_MEDIA_LOCKED), 0.0);
    // A lock given back twice is not counted below zero.
    manager.unlockMedia(a, false);
    EXPECT_EQ(a->getLockCount(), 0);
    // This shows that the count stopped at zero: from -1, one more lock would only bring it back
    // to 0 and the media would still count as unlocked.
    manager.lockMedia(a);
    EXPECT_EQ(manager.getNUnlockedMedias(), 0u);
    manager.unlockMedia(a, false);

    // Kinds that do not load give nothing and cache nothing.
    for (int kind : {ky3_MediaUnknown, ky3_MediaSound, ky3_MediaShape, ky3_MediaQuartzComposer}) {
        auto other = storedMedia(kind, folder.path / "other");
        EXPECT_EQ(manager.getMedia(other.get()), nullptr) << kind;
        EXPECT_EQ(manager.createWorldRepresentation(other.get(), "set", "name"), nullptr);
    }
    EXPECT_EQ(manager.getNMediasLoaded(), 1);
}

namespace {
// The handler is a plain function with no state of its own, so what it records lives here. The
// other thread is joined before the list is read.
std::vector<std::string> brokenRules;
void recordBrokenRule(const char* rule)
{
    brokenRules.push_back(rule);
}
}  // namespace

// The thread that first uses the cache owns it until it ends; any other
// thread that takes or gives back a lock or runs the automatic release is
// reported (debug builds).
TEST_F(ManagerTest, OnlyTheThreadThatOwnsTheCacheLocksMedia)
{
#ifdef NDEBUG
    GTEST_SKIP() << "the thread is checked in debug builds";
#endif
    brokenRules.clear();
    const auto previous = Ky3PlayerTools::setLockRuleHandler(recordBrokenRule);
    std::unique_ptr<Ky3PlayerMediaManager> manager;
    Ky3PlayerMedia* media = nullptr;
    std::thread::id firstOwner;
    // The manager is made and first used on a thread that then ends. The join also makes the
    // manager and media pointers set there visible to this thread.
    std::thread([&] {
        manager = std::make_unique<Ky3PlayerMediaManager>();
        media = loadUnlocked(*manager, "a.swf");
        firstOwner = Ky3PlayerMediaManager::cacheThread();
    }).join();
    EXPECT_NE(firstOwner, std::thread::id());
    EXPECT_NE(firstOwner, std::this_thread::get_id());
    // A default thread id stands for no owner, which leaves the cache free for the next thread
    // that uses it.
    EXPECT_EQ(Ky3PlayerMediaManager::cacheThread(), std::thread::id()) << "the owner ended";
    ASSERT_NE(media, nullptr);

    // This thread takes the cache over; another one is reported at each call.
    manager->lockMedia(media);
    manager->unlockMedia(media, false);
    EXPECT_EQ(Ky3PlayerMediaManager::cacheThread(), std::this_thread::get_id());
    EXPECT_TRUE(brokenRules.empty());
    // Three calls give four reports: lockMedia one, unlockMedia one for itself and one for the
    // check it runs, and dueCheck the last.
    std::thread([&] {
        manager->lockMedia(media);
        manager->unlockMedia(media, true);
        dueCheck(*manager);
    }).join();
    // Giving the last lock back runs the release too.
    EXPECT_EQ(brokenRules, (std::vector<std::string>{"the media cache's lockMedia runs off the render thread",
                                                     "the media cache's unlockMedia runs off the render thread",
                                                     "the media cache's checkCache runs off the render thread",
                                                     "the media cache's checkCache runs off the render thread"}));
    Ky3PlayerTools::setLockRuleHandler(previous);
    // The manager is destroyed on this thread, which owns the cache by now.
    manager.reset();
}

TEST_F(ManagerTest, ChecksAreSpacedBySecondAndLeaveLockedMedia)
{
    Ky3PlayerMediaManager manager;
    // With memory urgently full the idle time does not matter: free.swf goes after one second,
    // though the next test shows that its kind otherwise stays for three. Only the spacing of the
    // checks is measured here.
    memoryState = 2;
    auto held = storedMedia(cheapKind, folder.path / "held.swf");
    Ky3PlayerMediaBase* locked = manager.getMedia(held.get());  // starts the check timer
    ASSERT_NE(locked, nullptr);
    loadUnlocked(manager, "free.swf");
    advance(999);
    manager.checkCache();
    EXPECT_TRUE(loaded(manager, "free.swf")) << "999 ms after the last check nothing runs";
    advance(1);
    manager.checkCache();
    EXPECT_FALSE(loaded(manager, "free.swf")) << "1000 ms after it the check runs";
    EXPECT_TRUE(loaded(manager, "held.swf"));

    // Neither a check nor a flush frees a locked media; freeAllMedias does.
    dueCheck(manager);
    manager.flushCache();
    manager.flushMedia(held.get());
    EXPECT_TRUE(loaded(manager, "held.swf"));
    // This is the one release here that ignores locks, so the pointer held in locked is not used
    // after it.
    manager.freeAllMedias();
    EXPECT_EQ(manager.getNMediasLoaded(), 0);
    EXPECT_EQ(ky3ThreadValue(Ky3STATS_TOTAL_MEDIA_CACHED), 0.0);
}

TEST_F(ManagerTest, FullMemoryFreesOneMediaIdleLongerThanItsMinimum)
{
    // The cases close in on each minimum from both sides. A movie in mode 1 stays at 59 s and goes
    // at 61 s, movies in the other two modes stay at 5 s and go at 5.5 s, and Flash and images
    // stay at 3 s and go at 3.5 s.
    const struct {
        int kind;
        int loadMode;
        uint32_t idleMillisecs;
        bool freed;
    } cases[] = {
        {ky3_MediaMovie, 1, 59000, false},  {ky3_MediaMovie, 1, 61000, true}, {ky3_MediaMovie, 0, 5000, false},
        {ky3_MediaMovie, 2, 5500, true},    {cheapKind, 1, 3000, false},      {cheapKind, 1, 3500, true},
        {ky3_MediaImage, 0, 3000, false},   {ky3_MediaImage, 0, 3500, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " mode " << c.loadMode << " idle "
                                        << c.idleMillisecs);
        Ky3PlayerMediaManager manager;
        memoryState = 1;
        // The file does not exist, yet the manager gives a media for it: the release depends on
        // the kind, the load mode and the idle time, not on readable content.
        auto media = storedMedia(c.kind, folder.path / "missing.mov", c.loadMode);
        Ky3PlayerMediaBase* loadedMedia = manager.getMedia(media.get());
        ASSERT_NE(loadedMedia, nullptr);
        manager.unlockMedia(loadedMedia, false);
        // Each idle time in the table is longer than the one second between checks, so the check
        // below is due and a media that stays was spared by its idle time.
        advance(c.idleMillisecs);
        manager.checkCache();
        EXPECT_EQ(!manager.isMediaLoaded(media.get()), c.freed);
    }
    // Not urgent: at most one media per check, the oldest unlock first.
    Ky3PlayerMediaManager manager;
    memoryState = 1;
    loadUnlocked(manager, "1.swf");
    loadUnlocked(manager, "2.swf");
    // Both media were unlocked at the same clock time and are idle long enough, so the order of
    // unlocking alone decides that 1.swf goes.
    advance(4000);
    manager.checkCache();
    EXPECT_FALSE(loaded(manager, "1.swf"));
    EXPECT_TRUE(loaded(manager, "2.swf"));
    // Enough memory: nothing goes, after one memory query.
    memoryState = 0;
    // The count starts just before the check, since the loads above may have asked for memory too.
    memoryQueries = 0;
    dueCheck(manager);
    EXPECT_TRUE(loaded(manager, "2.swf"));
    EXPECT_EQ(memoryQueries.load(), 1);
    // No work thread runs in this test, so the work still queued is served here.
    drainMediaWork();
}

TEST_F(ManagerTest, UrgentMemoryFreesByPriorityAndKeepsPriorityFour)
{
    Ky3PlayerMediaManager manager;
    loadUnlocked(manager, "p1-old.swf", 1);
    loadUnlocked(manager, "p0.swf", 0);
    loadUnlocked(manager, "p4.swf", 4);
    loadUnlocked(manager, "p1-new.swf", 1);
    memoryState = 2;
    // Once the media of priority 0 went, memory is still urgently full.
    manager.setCacheLocked(true);
    // The check is due and memory is urgently full, so the cache lock is the only thing that keeps
    // the four media.
    dueCheck(manager);
    EXPECT_EQ(manager.getNMediasLoaded(), 4) << "a locked cache releases nothing";
    manager.setCacheLocked(false);
    dueCheck(manager);
    // One check took priority 0 and both media of priority 1, because memory stayed urgently full
    // all along. Priority 4 stays even then.
    EXPECT_EQ(manager.getNMediasLoaded(), 1);
    EXPECT_TRUE(loaded(manager, "p4.swf"));

    // The walk stops as soon as memory is no longer full.
    loadUnlocked(manager, "q0.swf", 0);
    loadUnlocked(manager, "q1.swf", 1);
    // Static, so that the probe can count without capturing anything. It is set to zero on its own
    // line because a static is initialised only once, even if the test is repeated.
    static int queries;
    queries = 0;
    Ky3PlayerMediaManagerBase::setMemoryProbe([](Ky3PlayerMediaManagerBase::MemoryInfo& info) {
        info.physical = 1000.0;
        // The first query reports 90 percent in use, which starts the walk and frees q0.swf. The
        // second reports 0.1 percent, which ends it before priority 1.
        info.used = ++queries == 1 ? 900.0 : 1.0;
        return true;
    });
    dueCheck(manager);
    EXPECT_FALSE(loaded(manager, "q0.swf"));
    EXPECT_TRUE(loaded(manager, "q1.swf"));
    EXPECT_EQ(queries, 2);
    // flushCache frees every unlocked media, priority 4 too.
    manager.flushCache();
    EXPECT_EQ(manager.getNMediasLoaded(), 0);
}

TEST_F(ManagerTest, QueryLocksKeepTheIdleTime)
{
    Ky3PlayerMediaManager manager;
    Ky3PlayerMedia* media = loadUnlocked(manager, "a.swf");
    const float unlockedAt = media->lastUnlockSecs;
    EXPECT_FLOAT_EQ(unlockedAt, static_cast<float>(clockNow.load() * 0.001));
    advance(2000);
    manager.lockMedia(media);
    // The flag marks a lock taken just to ask something, so the idle time runs on as if the media
    // had not been touched. Otherwise regular queries would keep unused media in the cache.
    manager.unlockMedia(media, true);
    EXPECT_EQ(media->lastUnlockSecs, unlockedAt);
    manager.lockMedia(media);
    manager.unlockMedia(media, false);
    EXPECT_GT(media->lastUnlockSecs, unlockedAt);
}

TEST_F(ManagerTest, TheStoredPriorityAndTheUpdatesReachTheLoadedMedia)
{
    Ky3PlayerMediaManager manager;
    auto stored = storedMedia(cheapKind, folder.path / "a.swf");
    stored->setExtension(new Ky3PurePlayMediaExt(stored.get(), nullptr));
    // The priority is set before the media is loaded, as loading is what carries it over to the
    // cached media.
    static_cast<Ky3PurePlayMediaExt*>(stored->extension)->cachePriority = 3;
    // Nothing loaded: the updates load nothing.
    manager.updateFilteringForMedia(stored.get());
    EXPECT_EQ(manager.getNMediasLoaded(), 0);
    auto* media = static_cast<Ky3PlayerMedia*>(manager.getMedia(stored.get()));
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->getCachePriority(), 3);
    stored->filteringMag = pxt_Filter_Nearest;
    stored->filteringMin = pxt_Filter_Linear_Mipmap_Linear;
    stored->movieStreamBufferWidth = 64;
    stored->movieStreamBufferHeight = 48;
    stored->streamQuality = ky3_MediaStreamQualityHigh;
    // The new values are on the stored media only, and these three calls bring filtering, stream
    // size and quality to the loaded one.
    manager.updateFilteringForMedia(stored.get());
    manager.updateMovieStreamSizeForMedia(stored.get());
    manager.updateStreamQualityForMedia(stored.get());
    EXPECT_EQ(media->magFiltering, pxt_Filter_Nearest);
    EXPECT_EQ(media->minFiltering, pxt_Filter_Linear_Mipmap_Linear);
    EXPECT_EQ(media->streamWidth, 64);
    EXPECT_EQ(media->streamHeight, 48);
    EXPECT_EQ(media->streamQuality, ky3_MediaStreamQualityHigh);
    // Only the lock from getMedia is left. An update that kept a lock of its own would hold the
    // media in the cache for good.
    EXPECT_EQ(media->getLockCount(), 1);
    manager.unlockMedia(media, false);
}

TEST_F(ManagerTest, AWorldRepresentationHoldsItsOwnLock)
{
    Ky3PlayerMediaManager manager;
    auto stored = storedMedia(ky3_MediaMovie, folder.path / "missing.mov");
    Ky3PureWORAbstractMedia* shown = manager.createWorldRepresentation(stored.get(), "set", "name");
    ASSERT_NE(shown, nullptr);
    // Looking a media up this way takes no lock, so the count below is the representation's own.
    Ky3PlayerMedia* media = manager.findMediaInMemory(stored.get());
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->getLockCount(), 1);
    EXPECT_EQ(media->getUsedMovieStreams().size(), 1u);
    // Deleting the representation gives back its lock and its stream. The media stays cached, with
    // the stream in its free list for the next use.
    delete shown;
    EXPECT_EQ(media->getLockCount(), 0);
    EXPECT_EQ(media->getFreeMovieStreams().size(), 1u);
    EXPECT_EQ(manager.getNUnlockedMedias(), 1u);
}

// --- The information cache ------------------------------------------------------

namespace {

// Gives a new reference that the caller releases. The dictionary takes its own reference to the
// value, so the one made here is dropped.
PyObject* infoOf(long width)
{
    PyObject* info = PyDict_New();
    PyObject* value = PyLong_FromLong(width);
    PyDict_SetItemString(info, "WIDTH", value);
    Py_DECREF(value);
    return info;
}

// Gives -1 for no dictionary or no width. Reading through a double accepts both an integer and a
// floating-point value, whichever number type the cache hands back.
long widthIn(PyObject* info)
{
    PyObject* value = info != nullptr ? PyDict_GetItemString(info, "WIDTH") : nullptr;
    return value != nullptr ? static_cast<long>(PyFloat_AsDouble(value)) : -1;
}

class InfoCacheTest : public ManagerTest {
protected:
    fs::path file(const std::string& name)
    {
        const fs::path path = folder.path / name;
        // The file has to exist, as a missing file has no cache key. Its content does not matter,
        // because these tests supply the information themselves.
        writeBytes(path, {1, 2, 3});
        return path;
    }
    static PexaUniString uni(const fs::path& path) { return PexaUniString(path.string()); }
};

class FirstLaunchTest : public InfoCacheTest {
protected:
    // Set in the constructor, which runs before SetUp, so these tests begin without the version
    // flags.
    FirstLaunchTest() { setVersionFlags = false; }
};

}  // namespace

TEST_F(FirstLaunchTest, EachOfTheFirstTwoLaunchesStartsEmptyAndSetsOneFlag)
{
    const fs::path path = file("a.png");
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    Ky3PurePythonLock python;
    for (int launch = 1; launch <= 3; ++launch) {
        SCOPED_TRACE(launch);
        // Each turn's manager stands for one launch: it reads the stored cache when it is made and
        // writes it when it goes at the end of the turn.
        Ky3PlayerMediaManager manager;
        EXPECT_EQ(bool(defaults.objectForKey(Ky3PlayerMediaManager::infoVersionKey252)), true);
        // The first launch sets only the first flag and the second launch adds the other, each
        // starting with an empty cache. The third finds both flags and keeps what was stored.
        EXPECT_EQ(bool(defaults.objectForKey(Ky3PlayerMediaManager::infoVersionKey264)), launch >= 2);
        PyObject* found = manager.findCachedMediaInfo(uni(path));
        EXPECT_EQ(found != nullptr, launch == 3);
        Py_XDECREF(found);
        PyObject* info = infoOf(launch);
        // The third launch offers a width of 3, but the entry of width 2 is already there and
        // stays, as the last check shows.
        manager.cacheMediaInfo(uni(path), info);
        Py_DECREF(info);
    }
    // Nothing is written before the manager goes; then the whole cache.
    Ky3PlayerMediaManager manager;
    PyObject* kept = manager.findCachedMediaInfo(uni(path));
    EXPECT_EQ(widthIn(kept), 2) << "the third launch found the second's entry and kept it";
    Py_XDECREF(kept);
}

TEST_F(InfoCacheTest, EntriesAreKeptUntilTheFileChanges)
{
    const fs::path path = file("clip.mov");
    Ky3PurePythonLock python;
    Ky3PlayerMediaManager manager;
    PyObject* first = infoOf(10);
    PyObject* second = infoOf(20);
    manager.cacheMediaInfo(uni(path), first);
    manager.cacheMediaInfo(uni(path), second);
    PyObject* found = manager.findCachedMediaInfo(uni(path));
    EXPECT_EQ(widthIn(found), 10) << "an entry is never overwritten";
    Py_XDECREF(found);

    // Another modification time is another key.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1234567, 890}};
    // Only the modification time changes, as the access time is left out. The path and the content
    // stay the same, yet the old entry is no longer found.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    EXPECT_EQ(manager.findCachedMediaInfo(uni(path)), nullptr);
    manager.cacheMediaInfo(uni(path), second);
    found = manager.findCachedMediaInfo(uni(path));
    EXPECT_EQ(widthIn(found), 20);
    Py_XDECREF(found);
    std::string key;
    ASSERT_TRUE(Ky3PlayerMediaManager::mediaInfoKey(uni(path), key));
    EXPECT_EQ(key.substr(0, 9), "clip.mov|");
    // The nanoseconds are padded to nine digits, so 890 reads 000000890. The search leaves the
    // rest of the key open.
    EXPECT_NE(key.find("|1234567.000000890"), std::string::npos) << key;

    // Missing files: no key, no entry, nothing stored.
    const fs::path gone = folder.path / "gone.mov";
    manager.cacheMediaInfo(uni(gone), first);
    EXPECT_EQ(manager.findCachedMediaInfo(uni(gone)), nullptr);
    // The two entries are those of the same file at its old and its new modification time. The
    // missing file added none.
    EXPECT_EQ(Ky3PlayerMediaManager::cachedMediaInfoCount(), 2u);

    manager.uncacheMediaInfo(uni(path));
    EXPECT_EQ(manager.findCachedMediaInfo(uni(path)), nullptr);
    Ky3PlayerMediaManager::uncacheAllMediaInfo();
    EXPECT_EQ(Ky3PlayerMediaManager::cachedMediaInfoCount(), 0u);
    Py_DECREF(first);
    Py_DECREF(second);
}

// A reading that failed (no width) is not remembered, so the next
// inspection reads the file again and tells why it fails again; a later
// good reading is then kept.
TEST_F(InfoCacheTest, FailedReadingsAreNotKept)
{
    const fs::path path = file("broken.mov");
    Ky3PurePythonLock python;
    Ky3PlayerMediaManager manager;
    for (long width : {0L, -1L}) {
        SCOPED_TRACE(width);
        PyObject* failed = infoOf(width);
        manager.cacheMediaInfo(uni(path), failed);
        Py_DECREF(failed);
        EXPECT_EQ(manager.findCachedMediaInfo(uni(path)), nullptr);
    }
    // Entries are never overwritten, so a failure kept above would have shut out this good reading
    // for the same key.
    PyObject* good = infoOf(32);
    manager.cacheMediaInfo(uni(path), good);
    Py_DECREF(good);
    PyObject* found = manager.findCachedMediaInfo(uni(path));
    EXPECT_EQ(widthIn(found), 32);
    Py_XDECREF(found);
}

TEST_F(InfoCacheTest, BadStoredCachesAreDropped)
{
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    // Not a dictionary.
    plist_t text = plist_new_string("garbage");
    defaults.setObject(text, Ky3PlayerMediaManager::infoCacheKey);
    plist_free(text);
    { Ky3PlayerMediaManager manager; EXPECT_EQ(Ky3PlayerMediaManager::cachedMediaInfoCount(), 0u); }
    // Too many entries.
    plist_t many = plist_new_dict();
    // 5000 entries are refused as a whole, while 4999 are kept below, so the limit lies exactly
    // between them.
    for (int i = 0; i < 5000; ++i)
        plist_dict_set_item(many, std::to_string(i).c_str(), plist_new_dict());
    defaults.setObject(many, Ky3PlayerMediaManager::infoCacheKey);
    { Ky3PlayerMediaManager manager; EXPECT_EQ(Ky3PlayerMediaManager::cachedMediaInfoCount(), 0u); }
    plist_dict_remove_item(many, "0");
    defaults.setObject(many, Ky3PlayerMediaManager::infoCacheKey);
    plist_free(many);
    { Ky3PlayerMediaManager manager; EXPECT_EQ(Ky3PlayerMediaManager::cachedMediaInfoCount(), 4999u); }

    // An entry that is no dictionary is dropped when it is looked up.
    const fs::path path = file("a.png");
    std::string key;
    ASSERT_TRUE(Ky3PlayerMediaManager::mediaInfoKey(uni(path), key));
    plist_t stored = plist_new_dict();
    // The dictionary takes over the new string node, so freeing the dictionary frees both.
    plist_dict_set_item(stored, key.c_str(), plist_new_string("not a dictionary"));
    defaults.setObject(stored, Ky3PlayerMediaManager::infoCacheKey);
    plist_free(stored);
    Ky3PurePythonLock python;
    Ky3PlayerMediaManager manager;
    // Loading counts the entry without looking at its type. Only the lookup below finds that it is
    // no dictionary and removes it.
    EXPECT_EQ(Ky3PlayerMediaManager::cachedMediaInfoCount(), 1u);
    EXPECT_EQ(manager.findCachedMediaInfo(uni(path)), nullptr);
    EXPECT_EQ(Ky3PlayerMediaManager::cachedMediaInfoCount(), 0u);
}

TEST_F(InfoCacheTest, TheMainThreadMayEmptyTheCacheWhileItIsUsed)
{
    const fs::path path = file("a.png");
    Ky3PurePythonLock python;
    Ky3PlayerMediaManager manager;
    std::atomic<bool> stop{false};
    // The test thread holds the interpreter lock through the loop and the join, so emptying the
    // cache must manage without that lock, or the two threads would wait for each other.
    std::thread emptier([&stop] {
        while (!stop.load())
            Ky3PlayerMediaManager::uncacheAllMediaInfo();
    });
    PyObject* info = infoOf(7);
    for (int i = 0; i < 300; ++i) {
        manager.cacheMediaInfo(uni(path), info);
        PyObject* found = manager.findCachedMediaInfo(uni(path));
        // Finding nothing is a valid outcome, as the other thread may empty the cache between the
        // two calls. An entry that is found must be whole.
        if (found != nullptr) {
            EXPECT_EQ(widthIn(found), 7);
        }
        Py_XDECREF(found);
    }
    stop = true;
    // The flag is raised first, or the join would never return. The thread must be joined before
    // its object goes, as destroying a running one ends the program.
    emptier.join();
    Py_DECREF(info);
}
