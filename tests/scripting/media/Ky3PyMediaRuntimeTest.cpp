// "Ky3MediaSet", "Ky3Media" and "Ky3MediaManager" on the real media cache,
// loaded media and inspection jobs, with movies and folders of images the
// tests make: kinds from the files, the locks the cache counts and the idle
// times they stamp or leave, stills of unloaded movies streamed for the call
// only, inspections, the manager's rows, and media drawn by world objects.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <dlfcn.h>

#include "FlashTestSupport.h"
#include "Ky3PyCanvasClass.h"
#include "MediaScriptTestSupport.h"
#include "WaitFor.h"

namespace {

namespace fs = std::filesystem;
using fixtures::frameColour;
using mediascripttest::MediaRuntimeScriptTest;
using mediascripttest::rgbaOf;

// The Flash host on a thread of its own, as the GUI thread is in the
// player: it loads the test plug-in, builds, drives and deletes the Flash
// streams and their memory copies while it lives, and lets the plug-in go.
class FlashHostThread {
public:
    FlashHostThread()
        : handle(dlopen(FLASH_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL)), thread([this] {
              loaded = Ky3FlashTools::init(FLASH_TEST_PLUGIN);
              started = true;
              while (!stop.load()) {
                  passes();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
              passes();
              Ky3FlashTools::cleanup();
          })
    {
        while (!started.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FlashHostThread()
    {
        stop = true;
        thread.join();
        if (handle != nullptr)
            dlclose(handle);
    }
    static void passes()
    {
        for (int pass = 0; pass < 3; ++pass) {
            Ky3PlayerFlashStreamMem::processMemStreamFlash();
            Ky3PlayerFlashStream::processStreams();
        }
    }

    void* handle;
    std::atomic<bool> loaded{false};
    std::atomic<bool> started{false};
    std::atomic<bool> stop{false};
    std::thread thread;
};

// The movies' frame duration.
constexpr double frameSeconds = 20.0 / 600.0;

class MediaRuntime : public MediaRuntimeScriptTest {
protected:
    MediaRuntime()
    {
        run("clips = ky3.getMediaSetList(0)[0]\nmanager = ky3.getMediaManager()\nfolder = '" + folder.path.string() +
            "'\n");
    }
    // The first pixel of a script's Ky3Canvas, 0 without one.
    uint32_t colourOf(const char* name)
    {
        PexaCanvas* canvas = Ky3PyCanvasClass::thisClass->native(scene.get(name));
        return canvas != nullptr && canvas->width > 0 ? cachetest::pixelAt(canvas, 0, 0) : 0;
    }
    float nowSecs() const { return static_cast<float>(cachetest::clockNow.load() * 0.001); }
};

TEST_F(MediaRuntime, CreatedMediaAndNewPathsTakeTheKindOfTheirFile)
{
    movie("clip.mov");
    imageFolder("frames", {0xFF102030u});
    ASSERT_TRUE(fixtures::writeImage(folder.path / "still.png", "png", 8, 8, 0xFF00FF00u));
    writeText(folder.path / "intro.swf", "FWS");
    writeText(folder.path / "tone.wav", "RIFF");
    run("names = ['clip.mov', 'frames', 'still.png', 'intro.swf', 'tone.wav', 'missing.mov']\n"
        "made = [clips.createMedia(n, folder + '/' + n) for n in names]\n"
        "a = [m.type for m in made]\n"
        "b = [manager.nMediasLoaded, [m.isCached() for m in made]]\n"
        "for m in made[:3] + made[4:]:\n    m.cacheLoad()\n"
        "c = [manager.nMediasLoaded, [m.isCached() for m in made], made[5].isReady(), made[5].exportCanvas(0)]\n");
    EXPECT_EQ(repr("a"), "['MOVIE', 'MOVIE', 'IMAGE', 'FLASH', 'SOUND', 'UNKNOWN']");
    EXPECT_EQ(repr("b"), "[0, [0, 0, 0, 0, 0, 0]]") << "a media is loaded only when something uses it";
    EXPECT_EQ(repr("c"), "[3, [1, 1, 1, 0, 0, 0], 0, None]") << "sounds and unknown files do not load";

    // A new path takes its file's kind; the media loaded under the old path
    // stays loaded under it.
    run("clip = made[0]\n"
        "clip.changePath(folder + '/still.png')\nd = [clip.type, clip.isCached()]\n"
        "clip.changePath((folder + '/intro.swf').encode())\ne = clip.type\n"
        "clip.changePath(folder + '/frames')\nf = [clip.type, clip.isCached()]\n"
        "clip.changePath(3)\ng = clip.path == folder + '/frames'\n");
    EXPECT_EQ(repr("d"), "['IMAGE', 1]") << "the image is loaded under its own path";
    EXPECT_EQ(scene.text("e"), "FLASH");
    EXPECT_EQ(repr("f"), "['MOVIE', 1]");
    EXPECT_EQ(repr("g"), "True");
    EXPECT_NE(loaded(folder.path / "clip.mov"), nullptr);
}

// Rows that only ask give their lock back without stamping the media's idle
// time; rows that use the media stamp it. Every row gives its lock back.
TEST_F(MediaRuntime, QueryLocksLeaveTheIdleTimeAndUseLocksStampIt)
{
    const fs::path path = movie("clip.mov");
    run("m = clips.createMedia('clip', folder + '/clip.mov')\nm.setMediaStorage('STREAM')\nm.cacheLoad()\n");
    Ky3PlayerMedia* media = loaded(path);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->lockCount, 0);
    EXPECT_EQ(media->lastUnlockSecs, nowSecs());

    const struct {
        const char* row;
        bool stamps;
        const char* result;  // repr of the row's result
    } rows[] = {
        {"m.waitReady()", true, "None"},
        {"m.isReady()", false, "1"},
        {"m.isCacheLocked()", false, "0"},
        {"m.isCachePurgeable()", false, "1"},
        {"m.setCachePriority(7)", false, "None"},
        {"m.getCachePriority()", false, "4"},
        {"m.getCachedMediaStorage()", true, "'STREAM'"},
        {"m.cacheLoad()", true, "None"},
        {"m.inspectContent()['NFRAMES']", true, "10"},
        {"m.exportCanvas(0.0).width", true, "32"},
        {"m.cacheUnlock()", true, "None"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        const float before = media->lastUnlockSecs;
        advance(1000);
        run(std::string("r = ") + row.row + "\n");
        EXPECT_EQ(repr("r"), row.result);
        EXPECT_EQ(media->lockCount, 0);
        EXPECT_EQ(media->lastUnlockSecs, row.stamps ? nowSecs() : before);
        ASSERT_EQ(loaded(path), media);
    }
    EXPECT_EQ(media->cachePriority, 4);
    EXPECT_EQ(manager->getNUnlockedMedias(), 1u);

    // The script's lasting lock: one however often it is taken.
    run("m.cacheLock()\nm.cacheLock()\nh = [m.isCacheLocked(), m.isCachePurgeable()]\n");
    EXPECT_EQ(repr("h"), "[1, 0]");
    EXPECT_EQ(media->lockCount, 1);
    EXPECT_EQ(manager->getNUnlockedMedias(), 0u);
    run("m.cacheUnlock()\ni = [m.isCacheLocked(), m.isCachePurgeable()]\n");
    EXPECT_EQ(repr("i"), "[0, 1]");
    EXPECT_EQ(media->lockCount, 0);

    // A world object showing it holds a lock of its own: no purge frees it.
    run("o.setMedia(m)\nj = [o.type, m.isCachePurgeable()]\nm.cachePurge()\nk = m.isCached()\n");
    EXPECT_EQ(repr("j"), "['MEDIA_MOVIE', 0]");
    EXPECT_EQ(scene.number("k"), 1.0);
    EXPECT_EQ(media->lockCount, 1);
    run("o.representNull()\nm.cachePurge()\n"
        "l = [m.isCached(), m.getCachedMediaStorage(), m.getMediaStorage(), m.getCachePriority(), manager.nMediasLoaded]\n");
    EXPECT_EQ(repr("l"), "[0, 'UNLOADED', 'STREAM', 4, 0]");
    EXPECT_EQ(loaded(path), nullptr);

    // The next load starts with the stored priority.
    run("m.cacheLoad()\n");
    ASSERT_NE(loaded(path), nullptr);
    EXPECT_EQ(loaded(path)->cachePriority, 4);
}

// A movie that is not loaded and not streamed from disk is loaded for the
// still as a stream and freed again, its stored mode kept; a streamed movie
// stays loaded, and a loaded one is used as it is.
TEST_F(MediaRuntime, StillsOfUnloadedMoviesAreStreamedForTheCallOnly)
{
    const struct {
        const char* file;
        const char* storage;
        bool loadFirst;
        const char* time;
        int frame;
        bool cachedAfter;
        const char* cachedStorage;  // of the loaded media afterwards
    } cases[] = {
        {"a.mov", "FULL_PRELOAD", false, "4.5 * 20.0 / 600.0", 4, false, "UNLOADED"},
        {"b.mov", "STREAM_PRELOAD", false, "7.5 * 20.0 / 600.0", 7, false, "UNLOADED"},
        {"c.mov", "STREAM", false, "2.5 * 20.0 / 600.0", 2, true, "STREAM"},
        {"d.mov", "FULL_PRELOAD", true, "4.5 * 20.0 / 600.0", 4, true, "FULL_PRELOAD"},
        {"e.mov", "STREAM_PRELOAD", true, "1.5 * 20.0 / 600.0", 1, true, "STREAM_PRELOAD"},
        {"f.mov", "FULL_PRELOAD", false, "2", 9, false, "UNLOADED"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        movie(c.file);
        run(std::string("m = clips.createMedia('") + c.file + "', folder + '/" + c.file + "')\n" +
            "m.setMediaStorage('" + c.storage + "')\n" + (c.loadFirst ? "m.cacheLoad()\n" : "") +
            "still = m.exportCanvas(" + c.time + ")\n"
            "a = [still.width, still.height, m.isCached(), m.getMediaStorage(), m.getCachedMediaStorage()]\n");
        EXPECT_EQ(colourOf("still"), frameColour(c.frame));
        EXPECT_EQ(repr("a"), std::string("[32, 24, ") + (c.cachedAfter ? "1" : "0") + ", '" + c.storage + "', '" +
                                 c.cachedStorage + "']");
        Ky3PlayerMedia* media = loaded(folder.path / c.file);
        EXPECT_EQ(media != nullptr, c.cachedAfter);
        if (media != nullptr) {
            EXPECT_EQ(media->lockCount, 0);
        }
    }

    // A folder of images is always preloaded whole: loaded for the still and
    // freed again too.
    imageFolder("frames", {0xFF2040F0u, 0xFF30C010u});
    run("f = clips.createMedia('frames', folder + '/frames')\nf.setMediaStorage('STREAM_PRELOAD')\n"
        "still = f.exportCanvas(0)\nb = [still.width, still.height, f.isCached(), manager.nMediasLoaded]\n"
        "f.cacheLoad()\nc = f.getCachedMediaStorage()\n");
    EXPECT_EQ(colourOf("still"), 0xFF2040F0u);
    EXPECT_EQ(repr("b"), "[16, 8, 0, 3]");
    EXPECT_EQ(scene.text("c"), "FULL_PRELOAD");

    // An image loads whole whatever its stored mode, and stays loaded; its
    // still's first row is the image's bottom row.
    ASSERT_TRUE(fixtures::writeImage(folder.path / "still.png", "png", 6, 4,
                                     [](int, int y) { return y < 2 ? 0xFFFF0000u : 0xFF0000FFu; }));
    run("i = clips.createMedia('still', folder + '/still.png')\ni.setMediaStorage('STREAM')\n"
        "still = i.exportCanvas(3.0)\n"
        "g = [still.width, still.height, still.readPixel(0, 0), still.readPixel(5, 3), i.isCached(),"
        " i.getMediaStorage(), i.getCachedMediaStorage(), i.inspectContent()['WIDTH']]\n");
    EXPECT_EQ(repr("g"), "[6, 4, [0.0, 0.0, 1.0, 1.0], [1.0, 0.0, 0.0, 1.0], 1, 'FULL_PRELOAD', 'FULL_PRELOAD', 6]");

    // A file that is no movie or image gives no still, in either mode, and
    // nothing waits for ever.
    writeText(folder.path / "broken.png", std::string(4096, 'x'));
    run("j = clips.createMedia('broken image', folder + '/broken.png')\n"
        "h = [j.type, j.exportCanvas(0), j.isCached(), j.isReady(), j.inspectContent()['WIDTH']]\n");
    EXPECT_EQ(repr("h"), "['IMAGE', None, 1, 1, 0]");
    writeText(folder.path / "broken.mov", std::string(4096, 'x'));
    run("b = clips.createMedia('broken', folder + '/broken.mov')\nb.setMediaStorage('FULL_PRELOAD')\n"
        "d = [b.type, b.exportCanvas(0.1), b.isCached(), b.getMediaStorage()]\n"
        "b.setMediaStorage('STREAM')\n"
        "e = [b.exportCanvas(0.1), b.isCached(), b.isReady(), b.getCachedMediaStorage(),"
        " b.inspectContent()['NFRAMES']]\n");
    EXPECT_EQ(repr("d"), "['MOVIE', None, 0, 'FULL_PRELOAD']");
    EXPECT_EQ(repr("e"), "[None, 1, 1, 'STREAM', 0]");
}

TEST_F(MediaRuntime, InspectionsAreServedByTheMediaJobs)
{
    movie("clip.mov");
    movie("other.mov");
    imageFolder("frames", {0xFF102030u, 0xFF405060u, 0xFF708090u});
    ASSERT_TRUE(fixtures::writeImage(folder.path / "still.png", "png", 40, 30, 0xFF20C040u));
    run("i = clips.createMedia('still', folder + '/still.png')\ninfo = i.inspectContent()\n"
        "g = [info['TYPE'], info['WIDTH'], info['HEIGHT'], info['MEMORY_USAGE_FULL_PRELOAD'], i.isCached()]\n"
        "m = clips.createMedia('clip', folder + '/clip.mov')\n"
        "f = clips.createMedia('frames', folder + '/frames')\n"
        "info = m.inspectContent()\n"
        "a = [info['TYPE'], info['NFRAMES'], info['WIDTH'], info['HEIGHT'], round(info['TIME_DURATION'], 2),"
        " m.isCached()]\n"
        "info = f.inspectContent()\nb = [info['TYPE'], info['NFRAMES'], info['WIDTH'], info['HEIGHT'], f.isCached()]\n"
        "m.cacheLoad()\ninfo = m.inspectContent()\nc = [info['NFRAMES'], info['WIDTH']]\n");
    EXPECT_EQ(repr("g"), "['IMAGE', 40, 30, 4800.0, 0]");
    EXPECT_EQ(repr("a"), "['MOVIE', 10, 32, 24, 0.33, 0]") << "inspected without loading it";
    EXPECT_EQ(repr("b"), "['MOVIE', 3, 0, 0, 0]") << "a folder's images are read only for a preview";
    EXPECT_EQ(repr("c"), "[10, 32]");

    // The asynchronous inspection: a job of the media work, its result handed
    // out once, with a preview of the frame at that share of the length.
    run("import time\n"
        "o2 = clips.createMedia('other', folder + '/other.mov')\n"
        "o2.inspectContentASync(8, 6, 0.45)\n"
        "result, deadline = None, time.monotonic() + 120\n"
        "while result is None and time.monotonic() < deadline:\n"
        "    time.sleep(0.002)\n"
        "    result = o2.inspectContentASyncResult()\n"
        "preview = result.pop('PREVIEW')\n"
        "d = [result['TYPE'], result['NFRAMES'], result['WIDTH'], round(result['FPS']), preview.width,"
        " preview.height, o2.inspectContentASyncResult(), o2.isCached()]\n"
        "o2.inspectContentASync(4, 4, 0.9)\nagain = o2.inspectContentASyncResult()\n"
        "stored = o2.inspectContent()\n"
        "f = [again['NFRAMES'], again['PREVIEW'].width, stored['NFRAMES'], stored['PREVIEW'].height]\n"
        "lost = clips.createMedia('lost', folder + '/lost.mov')\nlost.inspectContentASync(8, 6, 0.5)\n"
        "e = lost.inspectContentASyncResult()\n");
    EXPECT_EQ(repr("d"), "['MOVIE', 10, 32, 30, 8, 6, None, 0]");
    EXPECT_TRUE(near_rgba(rgbaOf(colourOf("preview")), rgbaOf(frameColour(4)), 3));
    EXPECT_EQ(repr("f"), "[10, 8, 10, 6]") << "the result is kept in the information cache, preview and all";
    EXPECT_EQ(repr("e"), "{'TYPE': 'UNKNOWN', 'MEMORY_USAGE_FULL_PRELOAD': 0.0, 'MEMORY_USAGE_STREAM_PRELOAD': 0.0, "
                         "'MEMORY_USAGE_STREAM': 0.0, 'PREVIEW': None}");
}

TEST_F(MediaRuntime, TheManagerReleasesFlushesRemovesAndRelinks)
{
    for (const char* name : {"a.mov", "b.mov", "c.mov"})
        movie(name);
    run("media = [clips.createMedia(n, folder + '/' + n + '.mov') for n in ('a', 'b', 'c')]\n"
        "for m in media:\n    m.setMediaStorage('STREAM')\n    m.waitReady()\n"
        "media[2].cacheLock()\n");
    EXPECT_EQ(manager->getNMediasLoaded(), 3);

    // Urgently full memory: a locked cache releases nothing, an unlocked one
    // every media nobody holds.
    cachetest::memoryState = 2;
    advance(1000);
    run("manager.lockCache()\nmanager.updateCache()\na = [manager.isCacheLocked(), manager.nMediasLoaded]\n");
    EXPECT_EQ(repr("a"), "[1, 3]");
    advance(1000);
    run("manager.unlockCache()\nmanager.updateCache()\nb = [manager.isCacheLocked(), manager.nMediasLoaded,"
        " [m.isCached() for m in media]]\n");
    EXPECT_EQ(repr("b"), "[0, 1, [0, 0, 1]]");
    cachetest::memoryState = 0;
    run("manager.flushCache()\nc = manager.nMediasLoaded\nmedia[2].cacheUnlock()\nmanager.flushCache()\n"
        "d = manager.nMediasLoaded\n");
    EXPECT_EQ(scene.number("c"), 1.0) << "a flush leaves the media the script holds";
    EXPECT_EQ(scene.number("d"), 0.0);

    // Two world objects show a, one shows b: removing a everywhere takes it
    // from both, and their locks go back to the cache.
    run("o.setMedia(media[0])\no2 = p.createWorldObject('o2')\no2.representMedia('clips', 'a')\n"
        "o3 = p.createWorldObject('o3')\no3.setMedia(media[1])\n"
        "e = [manager.nMediasLoaded, media[0].isCachePurgeable()]\n"
        "gone = manager.removeMediaEverywhere(media[0])\n"
        "f = [[w.name for w in gone], o.type, o2.type, o3.type, media[0].isCachePurgeable(),"
        " manager.removeMediaEverywhere(media[0])]\n");
    EXPECT_EQ(repr("e"), "[2, 0]");
    EXPECT_EQ(repr("f"), "[['o', 'o2'], 'null', 'null', 'MEDIA_MOVIE', 1, []]");
    ASSERT_NE(loaded(folder.path / "a.mov"), nullptr);
    EXPECT_EQ(loaded(folder.path / "a.mov")->lockCount, 0);

    // A missing file is looked for in the folders given, in the sets named
    // (every set when no name is given).
    fs::create_directory(folder.path / "found");
    fs::rename(folder.path / "c.mov", folder.path / "found" / "c.mov");
    imageFolder("found/frames", {0xFF102030u});
    run("lost = clips.createMedia('frames', folder + '/elsewhere/frames')\n"
        "manager.searchMediaFiles([folder + '/found'], ['other set'])\n"
        "g = [media[2].path == folder + '/c.mov', lost.type]\n"
        "manager.searchMediaFiles([(folder + '/found').encode()], [])\n"
        "h = [media[2].path == folder + '/found/c.mov', lost.path == folder + '/found/frames', lost.type,"
        " media[0].path == folder + '/a.mov']\n");
    EXPECT_EQ(repr("g"), "[True, 'UNKNOWN']");
    EXPECT_EQ(repr("h"), "[True, True, 'MOVIE', True]");
}

// Movies and folders of images shown by world objects of a panel that draws
// with OpenGL: the preloaded folder at the frame of the object's time
// position, the streamed movie once its stream reached the frame asked for.
TEST_F(MediaRuntime, WorldObjectsDrawTheMediaTheyShow)
{
    const uint32_t colours[] = {0xFFE01010u, 0xFF10E010u, 0xFF1010E0u};
    imageFolder("frames", {colours[0], colours[1], colours[2]});
    // An image whose top half is red, its bottom half blue.
    ASSERT_TRUE(fixtures::writeImage(folder.path / "still.png", "png", 16, 8,
                                     [](int, int y) { return y < 4 ? 0xFFFF0000u : 0xFF0000FFu; }));
    movie("clip.mov");
    run("f = clips.createMedia('frames', folder + '/frames')\n"
        "m = clips.createMedia('clip', folder + '/clip.mov')\nm.setMediaStorage('STREAM')\n"
        "o.setMedia(f)\no.waitReady()\n"
        "o2 = p.createWorldObject('o2')\no2.setPosition(-32, -24, 0)\no2.representMedia('clips', 'clip')\n"
        "o2.waitReady()\n"
        "i = clips.createMedia('still', folder + '/still.png')\n"
        "o3 = p.createWorldObject('o3')\no3.setPosition(-32, 8, 0)\no3.setMedia(i)\no3.waitReady()\n"
        "a = [o.type, o.width, o.height, o2.type, o2.width, o2.height, o3.type, o3.width, manager.nMediasLoaded]\n");
    EXPECT_EQ(repr("a"), "['MEDIA_MOVIE', 16.0, 8.0, 'MEDIA_MOVIE', 32.0, 24.0, 'MEDIA_IMAGE', 16.0, 3]");
    run("drew = p.render()\n");
    EXPECT_TRUE(near_rgba(frame.at(8, 4), rgbaOf(colours[0])));
    EXPECT_TRUE(near_rgba(frame.at(-16, -12), rgbaOf(frameColour(0))));
    EXPECT_TRUE(near_rgba(frame.at(20, 4), Rgba{0, 0, 0, 255})) << "beside the images";
    EXPECT_TRUE(near_rgba(frame.at(-24, 14), Rgba{255, 0, 0, 255})) << "the image's top at the top";
    EXPECT_TRUE(near_rgba(frame.at(-24, 9), Rgba{0, 0, 255, 255}));

    // The last image of the folder; the fifth frame of the movie, once the
    // stream has read it.
    run("o.setTimePosition(o.getTimeLength() * 0.9)\no2.setTimePosition(4.5 * 20.0 / 600.0)\n");
    const auto deadline = std::chrono::steady_clock::now() + testwait::patience;
    do {
        run("drew = p.render()\n");
        if (near_rgba(frame.at(-16, -12), rgbaOf(frameColour(4))))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(near_rgba(frame.at(-16, -12), rgbaOf(frameColour(4))));
    EXPECT_TRUE(near_rgba(frame.at(8, 4), rgbaOf(colours[2])));

    // An image that leaves the folder leaves the movie at the next scan of
    // the folder.
    fs::remove(folder.path / "frames" / "frame2.png");
    advance(1000);
    const auto rescanned = std::chrono::steady_clock::now() + testwait::patience;
    do {
        run("length = o.getTimeLength()\n");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (scene.number("length") > 0.5 && std::chrono::steady_clock::now() < rescanned);
    EXPECT_NEAR(scene.number("length"), 0.4, 1e-9);

    // Taken away everywhere: nothing drawn, every lock given back.
    run("gone = [len(manager.removeMediaEverywhere(x)) for x in (f, m, i)]\ndrew = p.render()\n");
    EXPECT_EQ(repr("gone"), "[1, 1, 1]");
    EXPECT_TRUE(near_rgba(frame.at(8, 4), Rgba{0, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(frame.at(-16, -12), Rgba{0, 0, 0, 255}));
    EXPECT_TRUE(near_rgba(frame.at(-24, 14), Rgba{0, 0, 0, 255}));
    EXPECT_EQ(loaded(folder.path / "clip.mov")->lockCount, 0);
    EXPECT_EQ(loaded(folder.path / "frames")->lockCount, 0);

    // Freed, the media give their textures up on the render thread; the
    // threads that delete their loaders never enter the render context.
    EXPECT_GT(frame.textureCount(), 0u);
    run("for x in (f, m, i):\n    x.cachePurge()\nn = manager.nMediasLoaded\n");
    EXPECT_EQ(scene.number("n"), 0.0);
    const auto freed = std::chrono::steady_clock::now() + testwait::patience;
    while ((frame.textureCount() > 0 || Ky3PlayerMovieStream::streamCount() > 0 ||
            Ky3PlayerASyncCanvas::waitingCount() > 0) &&
           std::chrono::steady_clock::now() < freed)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(frame.textureCount(), 0u);
    EXPECT_EQ(frame.gl.foreignEntries.load(), 0);
}

}  // namespace

namespace {

// A Flash movie shown by a world object is drawn from the frames its stream
// takes from the plug-in; freed, the media gives their textures up on the
// render thread before the Flash host's thread deletes the stream.
TEST_F(MediaRuntime, AFlashMovieIsDrawnAndGivesItsTexturesUpOnTheRenderThread)
{
    SwfSpec spec;
    spec.xMax = 16 * 20;
    spec.yMax = 8 * 20;
    spec.frames = 4;
    writeBytes(folder.path / "intro.swf", makeSwf(spec));
    auto host = std::make_unique<FlashHostThread>();
    ASSERT_TRUE(host->loaded.load());
    run("fl = clips.createMedia('intro', folder + '/intro.swf')\nfl.setMediaStorage('STREAM')\n"
        "o.setMedia(fl)\no.waitReady()\na = [o.type, o.width, o.height]\n");
    EXPECT_EQ(repr("a"), "['MEDIA_FLASH', 16.0, 8.0]");
    const auto deadline = std::chrono::steady_clock::now() + testwait::patience;
    do {
        run("drew = p.render()\n");
        if (near_rgba(frame.at(8, 4), rgbaOf(flashTestFrameColour(0))))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(near_rgba(frame.at(8, 4), rgbaOf(flashTestFrameColour(0))));
    EXPECT_GT(frame.textureCount(), 0u);

    run("gone = len(manager.removeMediaEverywhere(fl))\nfl.cachePurge()\nb = [gone, fl.isCached()]\n");
    EXPECT_EQ(repr("b"), "[1, 0]");
    const auto freed = std::chrono::steady_clock::now() + testwait::patience;
    while (frame.textureCount() > 0 && std::chrono::steady_clock::now() < freed)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(frame.textureCount(), 0u);
    host.reset();
    EXPECT_EQ(frame.gl.foreignEntries.load(), 0);
}

}  // namespace
