// "Ky3MediaSet", "Ky3Media" and "Ky3MediaManager" as the scripts of a
// running document use them, over a media cache double that counts the
// locks the classes take and give back: media sets and media of the current
// scene, their settings, the cache rows, world objects showing a media and
// wrappers that die with what they wrap.
#include "Ky3PlayerASyncMediaInfoBase.h"
#include "Ky3PlayerMediaBase.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayMediaExt.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PureWORAbstractMedia.h"
#include "Ky3PyMediaClass.h"
#include "PanelScriptTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

class FakeCache;

// A loaded media whose script-visible state the test reads.
class CachedMedia : public Ky3PlayerMediaBase {
public:
    CachedMedia(ky3_MediaType kind, int32_t storage) : Ky3PlayerMediaBase(kind, storage) {}
    void lock() override { ++locks; }
    // The flag is ignored here; FakeCache::unlockMedia records it in the log instead.
    void unlock(bool) override { --locks; }
    bool isReady() override { return ready; }
    void waitReady() override { ++waits; }
    bool hasImageLoader() override { return type == ky3_MediaImage; }
    PexaCanvas* getImageCanvas() override { return nullptr; }
    Ky3PlayerPreloadMovieBase* getPreloadMovie() override { return nullptr; }
    void cancelFailedMoviePreload() override {}
    Ky3PlayerMovieStreamBase* getNewMovieStream() override { return nullptr; }
    void releaseNewMovieStream(Ky3PlayerMovieStreamBase*) override {}
    Ky3PlayerFlashStreamBase* getNewFlashStream() override { return nullptr; }
    void releaseNewFlashStream(Ky3PlayerFlashStreamBase*) override {}
    // However often it is called, the user lock adds a single count: two calls leave locks at 1,
    // and one userUnlock() brings it back to 0. The flag user remembers whether that count is
    // held.
    void userLock() override
    {
        if (!user)
            ++locks;
        user = true;
    }
    void userUnlock() override
    {
        // Without this check, an unlock with no user lock held would take away a count that
        // belongs to another holder.
        if (user)
            --locks;
        user = false;
    }
    bool isUserLocked() override { return user; }
    int getLockCount() override { return locks; }
    int getCachePriority() override { return priority; }
    void setCachePriority(int p) override { priority = p; }
    bool hasMemoryCopy() override { return storageMode == 2; }
    PyObject* createCanvasAtTime(double seconds) override
    {
        // Returns text instead of a canvas, so that a test can read which time was asked for and
        // which storage mode the media was loaded with. Seconds are cut to whole numbers, so 2.5
        // shows as 2.
        return PyUnicode_FromFormat("still %d of mode %d", static_cast<int>(seconds), static_cast<int>(storageMode));
    }
    // The word differs from the one in FakeCache::inspectContentDirect, which shows a test whether
    // the loaded media or the cache itself answered.
    PyObject* inspectContent() override { return Py_BuildValue("{s:s}", "TYPE", "loaded"); }

    // The balance of locks taken and given back. A value of 0 after a script means that no call
    // kept one.
    int locks = 0;
    bool user = false;
    int priority = 0;
    bool ready = true;
    int waits = 0;
};

// An inspection that finishes at once and hands its result out once.
class Inspection : public Ky3PlayerASyncMediaInfoBase {
public:
    // Echoes its arguments as the result, so a test sees that they arrived unchanged and in order.
    void pyInspectMedia(Ky3PureAbstractMedia*, int width, int height, double time) override
    {
        result = Py_BuildValue("(iid)", width, height, time);
    }
    // Passes its reference on to the caller and forgets it. A second call therefore returns null
    // until a new inspection has run.
    PyObject* pyGetResult() override
    {
        PyObject* handed = result;
        result = nullptr;
        return handed;
    }
    // Releases a result that nobody fetched. Py_XDECREF accepts the null left behind by
    // pyGetResult().
    ~Inspection() override { Py_XDECREF(result); }
    PyObject* result = nullptr;
};

// The cache: images, movies and Flash movies load, keyed by path; every
// lock given back is logged as "query" or "use".
class FakeCache : public Ky3PlayerMediaManagerBase {
public:
    // Returns the media already locked, so the caller owes one unlockMedia() for each non-null
    // result. The kind is tested before the map is touched, because loaded[key] would otherwise
    // leave an empty entry that isMediaLoaded() and getNMediasLoaded() count.
    Ky3PlayerMediaBase* getMedia(Ky3PureAbstractMedia* media) override
    {
        if (media->type != ky3_MediaImage && media->type != ky3_MediaMovie && media->type != ky3_MediaFlash)
            return nullptr;
        const std::string key = Ky3PlayerTools::convertUniString(media->path);
        // Finds the entry or inserts an empty one. Two media with the same path share it, and the
        // first to load decides kind, storage mode and priority.
        std::unique_ptr<CachedMedia>& slot = loaded[key];
        if (slot == nullptr) {
            slot = std::make_unique<CachedMedia>(static_cast<ky3_MediaType>(media->type), media->mediaStorage);
            // The stored priority is copied at load time and not again, so a later change must
            // also be passed to the loaded media. Without a play extension the priority stays 0.
            if (auto* extension = dynamic_cast<Ky3PurePlayMediaExt*>(media->extension))
                slot->priority = extension->cachePriority;
        }
        slot->lock();
        // The map keeps ownership; the pointer is good until flushMedia() erases the entry.
        return slot.get();
    }
    // Takes no lock and writes no log entry, so asking whether a media is loaded leaves no trace
    // in the expected logs.
    bool isMediaLoaded(Ky3PureAbstractMedia* media) override
    {
        return loaded.count(Ky3PlayerTools::convertUniString(media->path)) != 0;
    }
    // A lock given back without a new time stamp was for a mere query; one with a time stamp
    // counts as use of the media.
    void unlockMedia(Ky3PlayerMediaBase* media, bool noTimeStamp) override
    {
        media->unlock(noTimeStamp);
        log.push_back(noTimeStamp ? "query" : "use");
    }
    void checkCache() override { log.push_back("check"); }
    // Records the request and drops nothing, unlike flushMedia(), which really erases.
    void flushCache() override { log.push_back("flush all"); }
    void flushMedia(Ky3PureAbstractMedia* media) override
    {
        // A media that still has a lock stays loaded. Erasing deletes the CachedMedia, so pointers
        // obtained from of() or getMedia() must not be used afterwards.
        auto found = loaded.find(Ky3PlayerTools::convertUniString(media->path));
        if (found != loaded.end() && found->second->locks == 0)
            loaded.erase(found);
    }
    void setCacheLocked(bool locked) override { cacheLocked = locked; }
    bool isCacheLocked() override { return cacheLocked; }
    int getNMediasLoaded() override { return static_cast<int>(loaded.size()); }
    void updateFilteringForMedia(Ky3PureAbstractMedia*) override { log.push_back("filtering"); }
    void updateMovieStreamSizeForMedia(Ky3PureAbstractMedia*) override { log.push_back("size"); }
    void updateStreamQualityForMedia(Ky3PureAbstractMedia*) override { log.push_back("quality"); }
    // The set name comes first here but second in the constructor below; swapping them would
    // exchange mediaName and mediaSetName in the scripts. A media of unknown kind gets no
    // representation.
    Ky3PureWORAbstractMedia* createWorldRepresentation(Ky3PureAbstractMedia* media, const PexaUniString& setName,
                                                       const PexaUniString& mediaName) override
    {
        if (media->type == ky3_MediaUnknown)
            return nullptr;
        return new Ky3PureWORAbstractMedia(nullptr, mediaName, setName);
    }
    PyObject* inspectContentDirect(Ky3PureAbstractMedia*) override
    {
        return Py_BuildValue("{s:s}", "TYPE", "direct");
    }
    // The cache keeps no pointer to the inspection, so deleting it is up to the caller.
    Ky3PlayerASyncMediaInfoBase* createASyncMediaInfo() override { return new Inspection(); }

    // Looks up a loaded media for the test itself, without a lock or a log entry, and gives null
    // when the path is not loaded.
    CachedMedia* of(const std::string& path)
    {
        auto found = loaded.find(path);
        return found != loaded.end() ? found->second.get() : nullptr;
    }
    // Empties the log as it returns it, so that each check sees just the entries made since the
    // previous one.
    std::vector<std::string> takeLog()
    {
        std::vector<std::string> taken;
        taken.swap(log);
        return taken;
    }

    // Holding the media by pointer keeps their addresses fixed while other entries come and go.
    std::map<std::string, std::unique_ptr<CachedMedia>> loaded;
    std::vector<std::string> log;
    bool cacheLocked = false;
};

// A running document "doc" (the scene's "ky3"), current while the test
// runs, with a media set "clips" in its global scene holding "one"
// (movie.mov) and "two" (picture.png), and a panel "p" with a world object
// "o".
class MediaClasses : public paneltest::PanelScriptTest {
protected:
    // Builds the set and the world object before any script runs and binds "ky3" and "o" as script
    // names. The current document is global state, so the old value is kept here and put back by
    // the destructor; otherwise a later test could see a document that has been destroyed.
    MediaClasses()
    {
        Ky3PureScene* global = document->document->globalScene;
        global->name = PexaUniString("global");
        clips = global->createNewMediaSet();
        clips->name = PexaUniString("clips");
        one = addMedia(clips, "one", "/media/movie.mov", ky3_MediaMovie);
        addMedia(clips, "two", "/media/picture.png", ky3_MediaImage);
        bind("ky3", document->create_handle_instance());
        panel = make("p");
        object = panel->createWorldObject(PexaUniString("o"));
        bind("o", object->create_handle_instance());
        previous = Ky3PurePlayDocDirector::currentProcessingDocument;
        Ky3PurePlayDocDirector::currentProcessingDocument = document.get();
    }
    ~MediaClasses() override { Ky3PurePlayDocDirector::currentProcessingDocument = previous; }

    // Sets the kind directly, so the paths need not exist on disk. A media that a script creates
    // takes its kind from a real file instead.
    static Ky3PureAbstractMedia* addMedia(Ky3PureMediaSet* set, const char* name, const char* path, int kind)
    {
        Ky3PureAbstractMedia* media = set->createNewMedia();
        media->name = PexaUniString(name);
        media->path = PexaUniString(path);
        media->type = kind;
        return media;
    }

    FakeCache cache;
    Ky3PureMediaSet* clips = nullptr;
    Ky3PureAbstractMedia* one = nullptr;
    paneltest::RecordingPanel* panel = nullptr;
    Ky3PurePlayWorldObject* object = nullptr;
    Ky3PurePlayDocument* previous = nullptr;
};

TEST_F(MediaClasses, SetsAndMediaOfTheCurrentSceneAndTheirAttributes)
{
    // Compares wrappers with both == and is: two lookups of the same media give different Python
    // objects that are equal because they wrap the same thing.
    run("sets = ky3.getMediaSetList(0)\n"
        "clips = sets[0]\n"
        "media = clips.getMediaList()\n"
        "one = ky3.getMedia('clips', 'one')\n"
        "a = [len(sets), clips.name, clips.sceneName, repr(clips), [repr(m) for m in media],"
        " [m.type for m in media], media[0].path, media[0] == one, media[0] is one, one.mediaSet == clips,"
        " one.other, clips.other]\n"
        "text = [str(clips), str(one)]\n"
        "missing = [ky3.getMedia('clips', 'three'), ky3.getMedia('clips', 1), ky3.getMediaSetList('x')]\n"
        "made = ky3.createMediaSet('new')\n"
        "b = [s.name for s in ky3.getMediaSetList(1)]\n"
        "one.name = 'first'\none.path = '/elsewhere'\nclips.name = 'renamed'\nclips.sceneName = 'x'\n"
        "c = [one.name, one.path, clips.name, clips.sceneName, made.getMediaList()]\n");
    EXPECT_EQ(repr("a"), "[1, 'clips', 'global', '<Ky3MediaSet: clips>', ['<Ky3Media: one>', '<Ky3Media: two>'], "
                         "['MOVIE', 'IMAGE'], '/media/movie.mov', 1, False, 1, None, None]");
    PyObject* text = scene.get("text");
    ASSERT_TRUE(text != nullptr && PyList_Check(text));
    // The text begins with an address that changes between runs, so the comparison starts at the
    // first closing parenthesis.
    const std::string setText = PyUnicode_AsUTF8(PyList_GET_ITEM(text, 0));
    const std::string mediaText = PyUnicode_AsUTF8(PyList_GET_ITEM(text, 1));
    EXPECT_EQ(setText.substr(setText.find(')')), "):\n\tname = clips\n");
    EXPECT_EQ(mediaText.substr(mediaText.find(')')), "):\n\tname = one\n\tfilePath = /media/movie.mov\n\ttype = MOVIE\n");
    // An unknown name, a number in place of a name and a string in place of an index all answer
    // None without an exception.
    EXPECT_EQ(repr("missing"), "[None, None, None]");
    EXPECT_EQ(repr("b"), "['clips', 'new']");
    // Both names can be written. Assigning path or sceneName raises nothing and has no effect; the
    // path is changed through changePath().
    EXPECT_EQ(repr("c"), "['first', '/media/movie.mov', 'renamed', 'global', []]");
}

TEST_F(MediaClasses, CreatedMediaTakeTheKindOfTheirFileAndDieWithTheirSet)
{
    // The kind of a file is known only when the file exists.
    char pattern[] = "/tmp/vexalo-media-class-XXXXXX";
    // mkdtemp() overwrites the XXXXXX in place. The pattern must therefore be a writable array,
    // and the folder is read from it only after this call.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = pattern;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // script asks for its kind.
    std::ofstream(folder / "intro.swf") << "FWS";
    std::ofstream(folder / "still.png") << "png";
    // The path goes in once as bytes and once as text. Releasing "two" ends one wrapper; releasing
    // the set also ends the wrapper of "one", although that media was not released itself.
    run("folder = '" + folder.string() + "'\n"
        "clips = ky3.getMediaSetList(0)[0]\n"
        "flash = clips.createMedia('f', (folder + '/intro.swf').encode())\n"
        "a = [flash.type, flash.name, flash.path == folder + '/intro.swf', clips.createMedia('x'),"
        " clips.createMedia(1, 'y.png'), len(clips.getMediaList())]\n"
        "flash.changePath(folder + '/still.png')\nb = flash.type\n"
        "two = clips.getMediaList()[1]\ntwo.release()\n"
        "c = [repr(two), two.name, len(clips.getMediaList())]\n"
        "one = clips.getMediaList()[0]\n"
        "clips.release()\n"
        "d = [repr(clips), repr(one), clips.getMediaList(), one.getMediaStorage(), clips.name]\n");
    std::filesystem::remove_all(folder);
    // The count of 3 is "one", "two" and "f": the calls with a missing path and with a number as
    // name added nothing.
    EXPECT_EQ(repr("a"), "['FLASH', 'f', True, None, None, 3]");
    EXPECT_EQ(scene.text("b"), "IMAGE");
    // A wrapper whose media is gone stays a valid Python object, but it loses its name in repr()
    // and answers None.
    EXPECT_EQ(repr("c"), "['<Ky3Media>', None, 2]");
    EXPECT_EQ(repr("d"), "['<Ky3MediaSet>', '<Ky3Media>', None, None, None]");
    EXPECT_TRUE(document->document->globalScene->mediaSets.empty());
    EXPECT_TRUE(cache.loaded.empty()) << "a media is loaded only when something uses it";
}

TEST_F(MediaClasses, StoredSettingsByKeyword)
{
    // PRELOAD is another word for FULL_PRELOAD. Unknown words are handled differently by each
    // setter: the storage mode stays, the stream quality falls back to NORMAL and a filter becomes
    // NEAREST.
    run("one = ky3.getMedia('clips', 'one')\ntwo = ky3.getMedia('clips', 'two')\n"
        "one.setMediaStorage('PRELOAD')\na = one.getMediaStorage()\n"
        "one.setMediaStorage('STREAM_PRELOAD')\nb = one.getMediaStorage()\n"
        "one.setMediaStorage('stream')\nc = one.getMediaStorage()\n"
        "two.setMediaStorage('STREAM')\nd = two.getMediaStorage()\n"
        "one.setStreamQuality('HIGH')\ne = one.getStreamQuality()\n"
        "one.setStreamQuality('BEST')\nf = one.getStreamQuality()\n"
        "one.setSurfaceFiltering('LINEAR', 'bogus')\ng = (one.getSurfaceFilteringMag(), one.getSurfaceFilteringMin())\n"
        "one.setMovieStreamBufferSize(320, 240)\nh = (one.getMovieStreamBufferWidth(), one.getMovieStreamBufferHeight())\n"
        "one.setMovieStreamBufferSize(1.5, 2)\n");
    EXPECT_EQ(scene.text("a"), "FULL_PRELOAD");
    EXPECT_EQ(scene.text("b"), "STREAM_PRELOAD");
    EXPECT_EQ(scene.text("c"), "STREAM_PRELOAD") << "an unknown keyword leaves the mode";
    EXPECT_EQ(scene.text("d"), "FULL_PRELOAD") << "an image always loads whole";
    EXPECT_EQ(scene.text("e"), "HIGH");
    EXPECT_EQ(scene.text("f"), "NORMAL");
    EXPECT_EQ(repr("g"), "('LINEAR', 'NEAREST')");
    EXPECT_EQ(repr("h"), "(320, 240)");
    // The log also covers the last call, whose result is not read back: a width of 1.5 is refused,
    // so there is one "size" and not two. Changing the storage mode notifies nobody.
    EXPECT_EQ(cache.takeLog(), (std::vector<std::string>{"quality", "quality", "filtering", "size"}));
}

TEST_F(MediaClasses, CacheRowsTakeQueryAndUseLocks)
{
    // Priorities are held between 0 and 4, so 7 becomes 4 and -1 becomes 0. The final 3 is set
    // while nothing is loaded and has to wait for the next load.
    run("one = ky3.getMedia('clips', 'one')\n"
        "a = [one.isCached(), one.getCachedMediaStorage(), one.isCacheLocked(), one.isCachePurgeable(),"
        " one.getCachePriority()]\n"
        "one.setCachePriority(7)\nb = one.getCachePriority()\n"
        "one.setCachePriority(-1)\nc = one.getCachePriority()\none.setCachePriority(3)\n");
    EXPECT_EQ(repr("a"), "[0, 'UNLOADED', 0, 0, 0]");
    EXPECT_EQ(scene.number("b"), 4.0);
    EXPECT_EQ(scene.number("c"), 0.0);
    EXPECT_TRUE(cache.takeLog().empty()) << "nothing was loaded for the queries";

    run("one.cacheLoad()\n");
    CachedMedia* loaded = cache.of("/media/movie.mov");
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->priority, 3) << "the next load starts with the stored priority";
    // cacheLoad() locks the media to load it and gives the lock back before returning; the single
    // "use" below is that lock.
    EXPECT_EQ(loaded->locks, 0);
    EXPECT_EQ(cache.takeLog(), std::vector<std::string>{"use"});

    run("d = [one.isCached(), one.isCachePurgeable(), one.getCachedMediaStorage(), one.isReady()]\n"
        "one.setCachePriority(1)\n"
        "one.cacheLock()\none.cacheLock()\ne = [one.isCacheLocked(), one.isCachePurgeable()]\n"
        "one.cacheUnlock()\nf = one.isCacheLocked()\n"
        "one.waitReady()\n");
    // isCachePurgeable() takes a query lock of its own while it looks and still answers 1, so that
    // lock must not count as a reason to keep the media.
    EXPECT_EQ(repr("d"), "[1, 1, 'STREAM', 1]");
    // With the media loaded, a new priority reaches it at once, without another load.
    EXPECT_EQ(loaded->priority, 1);
    EXPECT_EQ(repr("e"), "[1, 0]");
    EXPECT_EQ(scene.number("f"), 0.0) << "two lasting locks are one";
    EXPECT_EQ(loaded->locks, 0);
    EXPECT_EQ(loaded->waits, 1);
    // isCachePurgeable, getCachedMediaStorage, isReady, setCachePriority,
    // cacheLock twice, isCacheLocked, isCachePurgeable, cacheUnlock,
    // isCacheLocked, waitReady.
    EXPECT_EQ(cache.takeLog(), (std::vector<std::string>{"query", "use", "query", "query", "use", "use", "query",
                                                         "query", "use", "query", "use"}));

    // This destroys the CachedMedia behind loaded, so that pointer must not be read from here on.
    // The purge works because the locks are back at 0.
    run("one.cachePurge()\ng = one.isCached()\n");
    EXPECT_EQ(scene.number("g"), 0.0);
}

TEST_F(MediaClasses, AStillOfAnUnloadedMovieStreamsItForTheCallOnly)
{
    run("one = ky3.getMedia('clips', 'one')\ntwo = ky3.getMedia('clips', 'two')\n"
        "one.setMediaStorage('FULL_PRELOAD')\n"
        "a = [one.exportCanvas(2.5), one.isCached(), one.getMediaStorage(), one.exportCanvas('x')]\n"
        "b = [one.inspectContent(), two.exportCanvas(1), two.inspectContent()]\n");
    // The still comes from a real load, yet afterwards the movie is not cached and its stored mode
    // is unchanged. The lock must be given back before the flush, since flushMedia() keeps a
    // locked media.
    EXPECT_EQ(repr("a"), "['still 2 of mode 1', 0, 'FULL_PRELOAD', None]");
    // The movie is no longer loaded, so the cache inspects it directly. The picture stays loaded
    // after its still, so the loaded media answers.
    EXPECT_EQ(repr("b"), "[{'TYPE': 'direct'}, 'still 1 of mode 1', {'TYPE': 'loaded'}]");
    // The three locks belong to the two stills and the picture's inspection. The call with 'x'
    // fails before it takes a lock, and the direct inspection needs none.
    EXPECT_EQ(cache.takeLog(), (std::vector<std::string>{"use", "use", "use"}));
}

TEST_F(MediaClasses, AsynchronousInspectionsHandTheirResultOutOnce)
{
    // Asks once before any inspection and twice after one. The last request passes 64.0 as the
    // width and must not start an inspection, or c would hold a tuple.
    run("one = ky3.getMedia('clips', 'one')\n"
        "a = one.inspectContentASyncResult()\n"
        "one.inspectContentASync(64, 48, 0.5)\n"
        "b = [one.inspectContentASyncResult(), one.inspectContentASyncResult()]\n"
        "one.inspectContentASync(64.0, 48, 0.5)\nc = one.inspectContentASyncResult()\n");
    EXPECT_TRUE(scene.isNone("a"));
    EXPECT_EQ(repr("b"), "[(64, 48, 0.5), None]");
    EXPECT_TRUE(scene.isNone("c")) << "width and height are integers";
}

TEST_F(MediaClasses, TheManagerWrapsTheOneCache)
{
    // One wrapper comes from the document and one from the module's constructor. Locking through
    // the first and asking the second shows that both reach the same cache. Writes to
    // nMediasLoaded are ignored.
    run("m = ky3.getMediaManager()\n"
        "import orbisel\nother = orbisel.Ky3MediaManager()\n"
        "a = [m == other, repr(m), m.nMediasLoaded, m.isCacheLocked(), m.other]\n"
        "m.nMediasLoaded = 5\nm.nMediasLoaded = 'x'\n"
        "m.lockCache()\nb = other.isCacheLocked()\nm.updateCache()\nm.flushCache()\nm.unlockCache()\n"
        "ky3.getMedia('clips', 'two').cacheLoad()\n"
        "c = [m.nMediasLoaded, str(m).split(')')[1]]\n");
    EXPECT_EQ(repr("a"), "[1, '<Ky3MediaManager>', 0, 0, None]");
    EXPECT_EQ(scene.number("b"), 1.0);
    EXPECT_FALSE(cache.cacheLocked);
    EXPECT_EQ(repr("c"), "[1, '\\n\\tnMediasLoaded = 1\\n']");
    // updateCache() is logged as "check" and flushCache() as "flush all"; the final "use" is the
    // picture being loaded.
    EXPECT_EQ(cache.takeLog(), (std::vector<std::string>{"check", "flush all", "use"}));
}

TEST_F(MediaClasses, WorldObjectsShowMediaAndLoseThemEverywhere)
{
    run("one = ky3.getMedia('clips', 'one')\n"
        "o.setMedia(one)\na = [o.type, o.mediaName, o.mediaSetName]\n"
        "o.representText()\no.representMedia('clips', 'two')\nb = [o.type, o.mediaName]\n"
        "m = ky3.getMediaManager()\n"
        "gone = m.removeMediaEverywhere(ky3.getMedia('clips', 'two'))\n"
        "c = [len(gone), gone[0] == o, o.type, m.removeMediaEverywhere(one), m.removeMediaEverywhere(o)]\n"
        "m.searchMediaFiles(['/nowhere'], [])\nm.searchMediaFiles('/nowhere', [])\n"
        "o.setMedia(o)\nd = o.type\n");
    EXPECT_EQ(repr("a"), "['media (null)', 'one', 'clips']");
    EXPECT_EQ(repr("b"), "['media (null)', 'two']");
    // The call returns the world objects that lost their representation, here just o. A media
    // shown nowhere gives an empty list, while an argument that is no media gives None.
    EXPECT_EQ(repr("c"), "[1, 1, 'null', [], None]");
    EXPECT_EQ(scene.text("d"), "null") << "the two-item form with no media leaves the representation";
}

TEST_F(MediaClasses, WithoutARunningDocumentTheSearchesDoNothing)
{
    // The destructor restores the earlier document, so the test need not do it.
    Ky3PurePlayDocDirector::currentProcessingDocument = nullptr;
    run("m = ky3.getMediaManager()\n"
        "a = [m.removeMediaEverywhere(ky3.getMedia('clips', 'one')), m.searchMediaFiles([], [])]\n"
        "o.representText()\no.representMedia('clips', 'one')\nb = o.type\n");
    // None here differs from the empty list that a search with a running document gives when it
    // finds nothing.
    EXPECT_EQ(repr("a"), "[None, None]");
    EXPECT_EQ(scene.text("b"), "null");
}

}  // namespace
