#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3Utility.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Ky3MediaImportTypes.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3PureDocument.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "PexaCanvas.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

std::string str(const fs::path& path)
{
    return path.string();
}

std::string pathOf(const Ky3PureAbstractMedia* media)
{
    return Ky3Utility::uniStringToPath(media->path);
}

Ky3PureAbstractMedia* addMedia(Ky3PureMediaSet* set, const std::string& path, bool missing = false)
{
    Ky3PureAbstractMedia* media = set->createNewMedia();
    media->path = Ky3Utility::pathToUniString(path);
    media->missing = missing;
    return media;
}

} // namespace

TEST(Ky3Utility, NewSizePreserveAspectFitsTheBox)
{
    struct Case {
        int boxWidth, boxHeight, width, height, expectedWidth, expectedHeight;
    } cases[] = {
        {100, 100, 200, 50, 100, 25},
        {100, 100, 50, 200, 25, 100},
        {-100, -100, 200, 50, 100, 25}, // the box's absolute size
        {100, 40, 200, 100, 80, 40},    // too tall once as wide as the box
        {40, 100, 100, 200, 40, 80},    // too wide once as tall as the box
        {400, 400, 20, 10, 400, 200},   // grows to touch the box
        {100, 100, 3, 7, 42, 100},      // truncated, not rounded
        {100, 82, 1, 41, 1, 82},        // single precision: (1/41) x 82 is just below 2 as a float
        {100, 100, 0, 50, 0, 50},       // a size of 0 stays as it is
        {100, 100, 50, 0, 50, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.boxWidth << "x" << c.boxHeight << " " << c.width << "x" << c.height);
        int width = c.width;
        int height = c.height;
        Ky3Utility::newSizePreserveAspect(c.boxWidth, c.boxHeight, width, height);
        EXPECT_EQ(width, c.expectedWidth);
        EXPECT_EQ(height, c.expectedHeight);
    }
}

TEST(Ky3Utility, FindMediaPathTriesThePathBelowTheFolderThenTheSubPaths)
{
    TempFolder base("vexalo-find");
    const fs::path a = base.path;
    writeText(a / "s1" / "deep" / "img.png", "");
    writeText(a / "s2" / "img.png", "");
    writeText(a / "s3" / "img.png", "");
    writeText(a / "other.png", "");
    const Ky3SubPaths walked(str(a));
    const std::vector<std::string> listed = {"s3", "s2"};
    struct Case {
        const char* path;
        std::string walkedFinds;
        std::string listedFinds;
    } cases[] = {
        // The sub-paths in their order: walked ones sorted by name, listed ones as given.
        {"/x/y/img.png", str(a / "s1/deep/img.png"), str(a / "s3/img.png")},
        // Below the folder first, with leading components dropped one at a time.
        {"/x/s2/img.png", str(a / "s2/img.png"), str(a / "s2/img.png")},
        {"/x/y/other.png", str(a / "other.png"), str(a / "other.png")},
        {"/old/s1/deep/img.png", str(a / "s1/deep/img.png"), str(a / "s1/deep/img.png")},
        {"/x/missing.png", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Ky3Utility::findMediaPath(str(a), c.path, walked), c.walkedFinds);
        EXPECT_EQ(Ky3Utility::findMediaPath(str(a), c.path, listed), c.listedFinds);
    }
    // Once /a/y/img.png exists it comes before any sub-path.
    writeText(a / "y" / "img.png", "");
    EXPECT_EQ(Ky3Utility::findMediaPath(str(a), "/x/y/img.png", walked), str(a / "y/img.png"));
}

TEST(Ky3SubPaths, ListsEveryFileAndFolderSortedByNameFollowingNoLinks)
{
    TempFolder base("vexalo-walk");
    const fs::path a = base.path;
    writeText(a / "b" / "z.png", "");
    writeText(a / "b" / "c" / "d.png", "");
    writeText(a / "a.png", "");
    writeText(a / "outside" / "held.png", "");
    fs::create_directory_symlink(a, a / "b" / "loop");
    fs::create_directory_symlink(a / "outside", a / "link");
    const Ky3SubPaths walked(str(a));
    EXPECT_EQ(walked.paths(), (std::vector<std::string>{"a.png", "b", "b/c", "b/c/d.png", "b/loop", "b/z.png",
                                                        "link", "outside", "outside/held.png"}));
    // A linked folder is not entered but still looked into: "link" comes before "outside".
    EXPECT_EQ(walked.firstHolding("held.png"), str(a / "link/held.png"));
    EXPECT_EQ(walked.firstHolding("b"), str(a / "b/loop/b"));
    EXPECT_EQ(walked.firstHolding("nothing.png"), "");
    EXPECT_EQ(Ky3SubPaths(str(a / "no such folder")).paths(), std::vector<std::string>());
}

TEST(Ky3SubPaths, AFolderThatCannotBeReadIsListedButNotEntered)
{
    TempFolder base("vexalo-walk");
    const fs::path a = base.path;
    writeText(a / "closed" / "inner" / "x.png", "");
    writeText(a / "open" / "y.png", "");
    ::chmod(a.c_str(), 0755);
    ::chmod((a / "closed").c_str(), 0111); // may be passed through, not listed
    const bool walked = asOrdinaryUser([&] {
        const Ky3SubPaths subPaths(str(a));
        return subPaths.paths() == std::vector<std::string>{"closed", "open", "open/y.png"} &&
               subPaths.firstHolding("inner") == str(a / "closed/inner") && subPaths.firstHolding("x.png").empty();
    });
    ::chmod((a / "closed").c_str(), 0755);
    EXPECT_TRUE(walked);
}

// The walk lists paths of up to eight components and says once that it
// went no deeper.
TEST(Ky3SubPaths, TheWalkStopsEightFoldersDown)
{
    TempFolder base("vexalo-walk");
    fs::path folder = base.path;
    for (int depth = 1; depth <= 10; ++depth) {
        folder /= "d" + std::to_string(depth);
        writeText(folder / ("f" + std::to_string(depth) + ".png"), "");
    }
    testing::internal::CaptureStderr();
    const Ky3SubPaths walked(str(base.path));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(walked.isComplete());
    EXPECT_EQ(said, "Media search below " + str(base.path) +
                        " gave up (too deep): media further down are not found\n");
    for (int depth = 1; depth <= 10; ++depth) {
        const std::string name = "f" + std::to_string(depth) + ".png";
        // fN.png lies N + 1 components down.
        EXPECT_EQ(walked.firstHolding(name).empty(), depth + 1 > 8) << name;
    }
    EXPECT_EQ(walked.paths().size(), 15u) << "d1 to d8 and f1.png to f7.png";
    testing::internal::CaptureStderr();
    EXPECT_TRUE(Ky3SubPaths(str(base.path / "d1" / "d2" / "d3")).isComplete());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// Moved files are found by their own components below the folder first;
// the others in one walk made for all of them, which says once, when a bound
// stopped it, how many stay missing.
TEST(Ky3Utility, FindMovedFilesWalksOnceForAllOfThem)
{
    TempFolder base("vexalo-walk");
    fs::path folder = base.path;
    for (int depth = 1; depth <= 10; ++depth) {
        folder /= "d" + std::to_string(depth);
        writeText(folder / ("f" + std::to_string(depth) + ".png"), "");
    }
    writeText(base.path / "clips" / "c.mov", "");
    const std::vector<std::string> paths = {"/old/place/clips/c.mov", "/old/f3.png", "/old/f9.png", "/old/gone.png",
                                            "/old/f2.png"};
    testing::internal::CaptureStderr();
    const std::vector<std::string> found = Ky3Utility::findMovedFiles(str(base.path), paths);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(found, (std::vector<std::string>{str(base.path / "clips/c.mov"), str(base.path / "d1/d2/d3/f3.png"), "",
                                               "", str(base.path / "d1/d2/f2.png")}));
    EXPECT_EQ(said, "Media search below " + str(base.path) + " gave up (too deep): 2 media stay missing\n");

    // Found by their components alone: no walk, nothing said.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Ky3Utility::findMovedFiles(str(base.path), {"/x/clips/c.mov"}),
              std::vector<std::string>{str(base.path / "clips/c.mov")});
    EXPECT_EQ(Ky3Utility::findMovedFiles(str(base.path), {}), std::vector<std::string>{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// A walk reads at most maxEntries entries and, every 256 entries, looks
// whether its time is up; past either bound it says which in one line.
TEST(Ky3SubPaths, TheWalkStopsAtItsEntryAndTimeBounds)
{
    TempFolder base("vexalo-walk");
    for (int i = 0; i < 600; ++i)
        writeText(base.path / ("f" + std::to_string(i) + ".png"), "");
    struct Case {
        std::size_t entries;
        double seconds;
        const char* why;  // null: the walk is complete
    };
    const Case cases[] = {
        {100, 1e9, "too many entries"},
        {1000000, 0.0, "out of time"},
        {1000000, 1e9, nullptr},
    };
    const std::size_t entries = Ky3SubPaths::maxEntries;
    const double seconds = Ky3SubPaths::maxSeconds;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why != nullptr ? c.why : "complete");
        Ky3SubPaths::maxEntries = c.entries;
        Ky3SubPaths::maxSeconds = c.seconds;
        testing::internal::CaptureStderr();
        const Ky3SubPaths walked(str(base.path));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(walked.isComplete(), c.why == nullptr);
        if (c.why != nullptr) {
            EXPECT_EQ(said, "Media search below " + str(base.path) + " gave up (" + c.why +
                                "): media further down are not found\n");
        } else {
            EXPECT_EQ(said, "");
            EXPECT_EQ(walked.paths().size(), 600u);
        }
    }
    Ky3SubPaths::maxEntries = entries;
    Ky3SubPaths::maxSeconds = seconds;
}

TEST(Ky3Utility, FindPathesForDocumentRelinksTheMissingMedia)
{
    TempFolder base("vexalo-relink");
    const fs::path folder = base.path;
    writeText(folder / "show.obx", "");
    writeText(folder / "media" / "loop.mov", "");
    writeText(folder / "media" / "still.PNG", "");
    writeText(folder / "other" / "present.gif", "");
    writeText(folder / "b" / "twice.jpg", "");
    writeText(folder / "a" / "twice.jpg", "");
    writeText(folder / "caf\xC3\xA9" / "\xC3\xA9t\xC3\xA9.png", "");

    Ky3PureDocument document;
    Ky3PureScene* root = document.globalScene;
    Ky3PureScene* scene = root->createNewSubScene();
    Ky3PureMediaSet* clips = root->createNewMediaSet();
    clips->name = "clips";
    Ky3PureAbstractMedia* loop = addMedia(clips, "/Users/someone/show/media/loop.mov");
    Ky3PureAbstractMedia* present = addMedia(clips, str(folder / "other" / "present.gif"), true);
    Ky3PureAbstractMedia* twice = addMedia(clips, "/elsewhere/twice.jpg");
    Ky3PureAbstractMedia* accented = addMedia(clips, "/old/\xC3\xA9t\xC3\xA9.png");
    Ky3PureMediaSet* stills = scene->createNewMediaSet();
    stills->name = "stills";
    Ky3PureAbstractMedia* still = addMedia(stills, "/x/still.PNG");
    Ky3PureAbstractMedia* lost = addMedia(stills, "/x/lost.png");

    // From the document file: its folder is searched.
    bool changed = false;
    EXPECT_FALSE(Ky3Utility::findPathesForDocument(&document, str(folder / "show.obx"), false, &changed, nullptr));
    EXPECT_TRUE(changed);
    EXPECT_EQ(pathOf(loop), str(folder / "media" / "loop.mov"));
    EXPECT_EQ(loop->type, ky3_MediaMovie);
    EXPECT_FALSE(loop->missing);
    EXPECT_FALSE(present->missing); // exists where it says
    EXPECT_EQ(pathOf(twice), str(folder / "a" / "twice.jpg")); // sub-paths by name
    EXPECT_EQ(pathOf(accented), str(folder / "caf\xC3\xA9" / "\xC3\xA9t\xC3\xA9.png"));
    // Held as UTF-16 units, so scripts see the same text.
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(accented->path), pathOf(accented));
    EXPECT_EQ(pathOf(still), str(folder / "media" / "still.PNG"));
    EXPECT_EQ(still->type, ky3_MediaImage);
    EXPECT_TRUE(lost->missing);

    // Found once, nothing changes the second time; only-missing leaves found media alone.
    lost->path = PexaUniString();
    EXPECT_FALSE(Ky3Utility::findPathesForDocument(&document, str(folder), true, &changed, nullptr));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(lost->missing);
    stills->removeMedia(lost);
    EXPECT_TRUE(Ky3Utility::findPathesForDocument(&document, str(folder), false, &changed, nullptr));
    EXPECT_FALSE(changed);
}

// A relative media path (as a packed document's scene.txt gives) names a file
// of the bundle, whatever folder the program was started in; one that is not
// in the bundle is looked for by name below the document's folder.
TEST(Ky3Utility, RelativeMediaPathsAreResolvedAgainstTheBundle)
{
    TempFolder base("vexalo-bundle");
    const fs::path bundle = base.path / "bundle";
    writeText(bundle / "Resources" / "Main.obx", "");
    writeText(bundle / "movies" / "loop.mov", "");
    writeText(bundle / "Resources" / "stills" / "moved.png", "");
    writeText(base.path / "elsewhere" / "movies" / "loop.mov", "");
    const char* before = std::getenv("VEXALO_BUNDLE");
    const std::string saved = before != nullptr ? before : "";
    setenv("VEXALO_BUNDLE", str(bundle).c_str(), 1);
    const fs::path startedIn = fs::current_path();
    fs::current_path(base.path / "elsewhere");

    Ky3PureDocument document;
    Ky3PureMediaSet* set = document.globalScene->createNewMediaSet();
    set->name = "movie";
    Ky3PureAbstractMedia* loop = addMedia(set, "movies/loop.mov");
    Ky3PureAbstractMedia* moved = addMedia(set, "old/moved.png");
    Ky3PureAbstractMedia* lost = addMedia(set, "movies/lost.mov");
    bool changed = false;
    EXPECT_FALSE(Ky3Utility::findPathesForDocument(&document, str(bundle / "Resources" / "Main.obx"), false, &changed,
                                                   nullptr));

    fs::current_path(startedIn);
    if (before != nullptr)
        setenv("VEXALO_BUNDLE", saved.c_str(), 1);
    else
        unsetenv("VEXALO_BUNDLE");
    EXPECT_TRUE(changed);
    EXPECT_EQ(pathOf(loop), str(bundle / "movies" / "loop.mov")) << "not the one of the working folder";
    EXPECT_FALSE(loop->missing);
    EXPECT_EQ(pathOf(moved), str(bundle / "Resources" / "stills" / "moved.png"));
    EXPECT_FALSE(moved->missing);
    EXPECT_TRUE(lost->missing);
}

TEST(Ky3Utility, FindPathesForDocumentVisitsOnlyTheNamedSetsAndTheMissingMedia)
{
    TempFolder base("vexalo-relink");
    const fs::path folder = base.path;
    writeText(folder / "x.png", "");

    // Set names compare unit for unit: "cl\u00efps" is not the same as its UTF-8 bytes widened.
    const PexaUniString wide = Ky3PurePythonRuntime::utf8ToUni("cl\xC3\xAFps");
    const PexaUniString widened("cl\xC3\xAFps");
    Ky3PureDocument document;
    Ky3PureMediaSet* named = document.globalScene->createNewMediaSet();
    named->name = wide;
    Ky3PureMediaSet* other = document.globalScene->createNewMediaSet();
    other->name = widened;
    Ky3PureAbstractMedia* missing = addMedia(named, "/old/x.png", true);
    Ky3PureAbstractMedia* markedPresent = addMedia(named, "/old/x.png", false);
    Ky3PureAbstractMedia* empty = addMedia(named, "", false);
    Ky3PureAbstractMedia* elsewhere = addMedia(other, "/old/x.png", false);

    const std::vector<PexaUniString> names = {PexaUniString("clips"), wide};
    bool changed = false;
    EXPECT_TRUE(Ky3Utility::findPathesForDocument(&document, str(folder), true, &changed, &names));
    EXPECT_TRUE(changed);
    EXPECT_EQ(pathOf(missing), str(folder / "x.png"));
    EXPECT_FALSE(missing->missing);
    EXPECT_EQ(pathOf(markedPresent), "/old/x.png"); // not missing: left alone
    EXPECT_FALSE(markedPresent->missing);
    EXPECT_FALSE(empty->missing); // left alone as well
    EXPECT_EQ(pathOf(elsewhere), "/old/x.png");  // in a set not named

    // An empty path is missing and makes the result false even when everything else is found.
    EXPECT_FALSE(Ky3Utility::findPathesForDocument(&document, str(folder), false, &changed, &names));
    EXPECT_EQ(pathOf(markedPresent), str(folder / "x.png"));
    EXPECT_TRUE(empty->missing);
    EXPECT_EQ(pathOf(elsewhere), "/old/x.png");
    named->removeMedia(empty);
    EXPECT_TRUE(Ky3Utility::findPathesForDocument(&document, str(folder), false, nullptr, &names));

    // The player tools run the same search, the folder given as an engine string.
    EXPECT_TRUE(Ky3PlayerTools::findPathesForDocument(&document, Ky3Utility::pathToUniString(str(folder)), false,
                                                      changed, nullptr));
    EXPECT_TRUE(changed);
    EXPECT_EQ(pathOf(elsewhere), str(folder / "x.png"));
}

TEST(Ky3Utility, FindFileTypeByExtensionThenByTheMediaImportLists)
{
    TempFolder base("vexalo-types");
    const fs::path folder = base.path;
    struct Case {
        const char* name;
        int type;
    } cases[] = {
        {"a.MOV", ky3_MediaMovie},  {"a.DxF", ky3_MediaShape}, {"a.swf", ky3_MediaFlash}, {"a.qtz", ky3_MediaMovie},
        {"a.tiff", ky3_MediaImage}, {"a.JPEG", ky3_MediaImage}, {"a.bmp", ky3_MediaImage}, {"a.aif", ky3_MediaSound},
        {"a.mp3", ky3_MediaSound},  {"a.m4v", ky3_MediaMovie}, {"a.divx", ky3_MediaMovie}, {"a.ase", ky3_MediaShape},
        {"a.xsi", ky3_MediaShape},  {"a.txt", ky3_MediaUnknown}, {"noextension", ky3_MediaUnknown},
        {".png", ky3_MediaUnknown}, // a hidden file's name is no extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeText(folder / c.name, "");
        EXPECT_EQ(Ky3Utility::findFileType(str(folder / c.name)), c.type);
        EXPECT_EQ(Ky3Utility::pathToOSType(str(folder / c.name)), 0u);
    }
    EXPECT_EQ(Ky3Utility::findFileType(str(folder)), ky3_MediaMovie); // a folder of images
    EXPECT_EQ(Ky3Utility::findFileType(str(folder / "missing.png")), ky3_MediaUnknown);
    EXPECT_EQ(Ky3Utility::findFileType(""), ky3_MediaUnknown);

    // Without an extension it knows, the media runtime's probe names the type of the content,
    // which its lists tell as an image or a movie; nothing is probed until it installs them.
    struct Lists : Ky3MediaImportTypes {
        const std::vector<std::string>& imageImportTypes() const override { return images; }
        const std::vector<std::string>& movieImportTypes() const override { return movies; }
        std::string fileTypeOf(const std::string& path) const override
        {
            probed.push_back(path);
            return "probed-type";
        }
        std::vector<std::string> images, movies;
        mutable std::vector<std::string> probed;
    } lists;
    EXPECT_TRUE(Ky3MediaImportTypes::get().imageImportTypes().empty());
    EXPECT_TRUE(Ky3MediaImportTypes::get().movieImportTypes().empty());
    EXPECT_EQ(Ky3MediaImportTypes::get().fileTypeOf(str(folder / "a.txt")), "");
    Ky3MediaImportTypes::install(&lists);
    EXPECT_EQ(Ky3Utility::findFileType(str(folder / "a.txt")), ky3_MediaUnknown);
    lists.movies = {"probed-type"};
    EXPECT_EQ(Ky3Utility::findFileType(str(folder / "a.txt")), ky3_MediaMovie);
    lists.images = {"probed-type"};
    EXPECT_EQ(Ky3Utility::findFileType(str(folder / "a.txt")), ky3_MediaImage);
    EXPECT_EQ(Ky3Utility::findFileType(str(folder / "a.mp3")), ky3_MediaSound);
    EXPECT_EQ(lists.probed, std::vector<std::string>(3, str(folder / "a.txt")));  // known extensions are not probed
    Ky3MediaImportTypes::install(nullptr);
    EXPECT_EQ(Ky3Utility::findFileType(str(folder / "a.txt")), ky3_MediaUnknown);
}

TEST(Ky3Utility, FileReferencesFromFullPaths)
{
    TempFolder base("vexalo-specs");
    const fs::path folder = base.path;
    writeText(folder / "file.bin", "");
    PexaFileSpec spec;
    EXPECT_TRUE(Ky3Utility::pathToFSSpec(str(folder / "file.bin"), spec));
    EXPECT_EQ(spec.folder, str(folder));
    EXPECT_EQ(spec.name, "file.bin");
    EXPECT_TRUE(Ky3Utility::pathToFSSpec(str(folder) + "/", spec)); // a folder
    EXPECT_EQ(spec.full_path(), str(folder));
    EXPECT_FALSE(Ky3Utility::pathToFSSpec(str(folder / "new.bin"), spec));
    EXPECT_FALSE(Ky3Utility::pathToFSSpec("", spec));

    // A file still to be made, in a folder that exists.
    EXPECT_TRUE(Ky3Utility::newFilePathToFSSpec(str(folder / "new.mov"), spec));
    EXPECT_EQ(spec.full_path(), str(folder / "new.mov"));
    EXPECT_FALSE(Ky3Utility::newFilePathToFSSpec(str(folder / "no folder" / "new.mov"), spec));
    EXPECT_FALSE(Ky3Utility::newFilePathToFSSpec("", spec));

    PexaFilePath path;
    path.setpath("Data/a.bin");
    ASSERT_TRUE(path.retarget->alternate_valid);
    EXPECT_TRUE(Ky3Utility::unipathToFilePath(str(folder / "file.bin"), path));
    EXPECT_EQ(path.get_fullpath(), str(folder / "file.bin"));
    EXPECT_FALSE(path.retarget->alternate_valid);
    EXPECT_FALSE(Ky3Utility::unipathToFilePath(str(folder / "missing"), path));
    EXPECT_EQ(path.get_fullpath(), str(folder / "file.bin"));
}

TEST(Ky3Utility, PathsKeepTheirBytesThroughEngineStrings)
{
    const std::string paths[] = {"/tmp/plain.png", "/tmp/caf\xC3\xA9.png", "/tmp/not utf-8 \xE9\xFF.png",
                                 "/tmp/\xEF\xBF\xA5\xEF\xBD\xB1.png", ""};
    Ky3PurePythonLock python;
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        EXPECT_EQ(Ky3Utility::uniStringToPath(Ky3Utility::pathToUniString(path)), path);
        // A script's name of the file, its bytes that are not UTF-8 escaped
        // as the interpreter's own file names have them, names it too.
        PyObject* name = PyUnicode_DecodeUTF8(path.data(), static_cast<Py_ssize_t>(path.size()), "surrogateescape");
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(Ky3Utility::uniStringToPath(Ky3PlayerTools::pyToUniString(name)), path);
        Py_DECREF(name);
    }
}

// A canvas's pixels are words, 0xRRGGBBAA or, with the ARGB flag,
// 0xAARRGGBB: the image shows the colours those words hold, alpha not
// premultiplied, from the current frame, whatever order the machine keeps
// the bytes of a word in.
TEST(Ky3Utility, ACanvasBecomesAnImageOfTheColoursItsWordsHold)
{
    EXPECT_TRUE(Ky3Utility::generateNSImageFromCanvas(nullptr).isNull());
    PexaCanvas empty;
    EXPECT_TRUE(Ky3Utility::generateNSImageFromCanvas(&empty).isNull());
    struct Case {
        bool argb;
        int width;
    };
    // Widths below, at and past the four pixels converted at a time.
    for (const Case c : {Case{false, 3}, Case{true, 3}, Case{false, 9}, Case{true, 9}}) {
        SCOPED_TRACE(std::string(c.argb ? "ARGB words" : "RGBA words") + ", width " + std::to_string(c.width));
        PexaCanvas canvas;
        canvas.create(c.width, 2, nullptr, 2);
        if (c.argb)
            canvas.set_flags(pxc_CanvasARGB);
        const auto colourAt = [](int x, int y, int frame) {
            return qRgba(10 * x + frame, 20 * y, 200, x == 0 ? 0 : 128);
        };
        canvas.lock(2);
        for (int frame = 0; frame < 2; ++frame) {
            canvas.set_current_frame(frame);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < c.width; ++x) {
                    const QRgb colour = colourAt(x, y, frame);
                    const uint32_t r = qRed(colour), g = qGreen(colour), b = qBlue(colour), a = qAlpha(colour);
                    canvas.pixels[y * canvas.row_pixels + x] =
                        c.argb ? a << 24 | r << 16 | g << 8 | b : r << 24 | g << 16 | b << 8 | a;
                }
        }
        canvas.set_current_frame(1);
        canvas.unlock();
        const QImage image = Ky3Utility::generateNSImageFromCanvas(&canvas);
        ASSERT_EQ(image.format(), QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(c.width, 2));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < c.width; ++x)
                EXPECT_EQ(image.pixel(x, y), colourAt(x, y, 1)) << x << ", " << y;
        EXPECT_EQ(canvas.lock_count, 0);
    }
}

TEST(Ky3Utility, ACanvasIsDrawnIntoTheCurrentPainter)
{
    PexaCanvas canvas;
    canvas.create(2, 2, nullptr, 1);
    canvas.lock(2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            // 0xRRGGBBAA
            canvas.pixels[y * canvas.row_pixels + x] =
                0xff0000ffu | static_cast<uint32_t>(100 * x) << 16 | static_cast<uint32_t>(100 * y) << 8;
        }
    canvas.unlock();

    QImage target(8, 8, QImage::Format_ARGB32);
    target.fill(Qt::black);
    // No painter made current: nothing is drawn.
    Ky3Utility::drawCanvasToCurrentGraphicsContext(&canvas, 1, 1);
    {
        QPainter painter(&target);
        painter.translate(2, 0);
        Ky3CurrentPainter current(&painter);
        EXPECT_EQ(Ky3CurrentPainter::get(), &painter);
        Ky3Utility::drawCanvasToCurrentGraphicsContext(&canvas, 3, 4); // in the painter's coordinates
        Ky3Utility::drawCanvasToCurrentGraphicsContext(nullptr, 0, 0);
    }
    EXPECT_EQ(Ky3CurrentPainter::get(), nullptr);
    EXPECT_EQ(target.pixel(5, 4), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(6, 4), qRgb(255, 100, 0));
    EXPECT_EQ(target.pixel(5, 5), qRgb(255, 0, 100));
    EXPECT_EQ(target.pixel(6, 5), qRgb(255, 100, 100));
    EXPECT_EQ(target.pixel(4, 4), qRgb(0, 0, 0));
    EXPECT_EQ(target.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(canvas.lock_count, 0);
}
