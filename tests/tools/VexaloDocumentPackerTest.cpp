// The play-document packer: a source tree goes through the document writer
// and comes back through the reader as the same scenes, scripts and media;
// every fault of a tree names its file and line and leaves the output as it
// was.
#include "VexaloDocumentPacker.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "Ky3PureAbstractMedia.h"
#include "Ky3PureDocument.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "PexaMemStream.h"
#include "TestFiles.h"

namespace fs = std::filesystem;

namespace {

// Turns engine text into UTF-8 bytes, so the expectations compare plain strings, non-ASCII text
// included.
std::string utf8(const PexaUniString &text)
{
    return Ky3PurePythonRuntime::uniToUtf8(text);
}

// Fills a document from packed bytes the way a saved one is read. The stream must go back to its
// start before read_class, because the write before it moved the position past the data.
void readDocument(const std::string &bytes, Ky3PureDocument &document)
{
    PexaMemStream stream;
    stream.write(bytes.data(), bytes.size());
    stream.setposition(0, 0);
    document.read_class(stream);
}

// A tree with every kind of file the packer takes.
void writeFullTree(const fs::path &tree)
{
    // The three keyDown files are written out of order. By plain file name keyDown.py would come
    // last, since '1' and '2' sort before 'p', so the test can tell numeric order from name order.
    writeText(tree / "enterPlay.py", "LOG = ['enter']\n");
    writeText(tree / "keyDown.py", "a = 'first'\n");
    writeText(tree / "keyDown.2.py", "a = 'third'\n");
    writeText(tree / "keyDown.1.py", "a = 'second'\n");
    writeText(tree / "objectDropped.py", "b = attributes\n");
    writeText(tree / "functions" / "menuOpen.py", "print('menuOpen')\n");
    // A two-byte UTF-8 character in the source shows that non-ASCII text survives the trip through
    // engine text and back.
    writeText(tree / "functions" / "applyPreferences.py", "x = 'caf\xC3\xA9'\n");
    writeText(tree / "classes" / "Marker.py", "import math\n\nclass Marker:\n    def at(self):\n        return 1\n");
    // Holds a comment, an empty line, doubled blanks, trailing blanks and a path with a blank in
    // it, which the line parser has to cope with. The entry names a nested scene, so it can be
    // resolved only once the whole tree has been packed.
    writeText(tree / "scene.txt", "# the document\n"
                                  "entry b/inner\n"
                                  "\n"
                                  "media Movies clip Resources/Media/clip.mov\n"
                                  "media Movies still  Resources/Media/a still.png  \n"
                                  "media Other x Resources/none.mov\n");
    writeText(tree / "b" / "inner" / "periodical.py", "t = time\n");
    writeText(tree / "b" / "exitScene.py", "pass\n");
    // Written after b, so that finding a first in the document comes from sorting and not from the
    // order of creation.
    writeText(tree / "a" / "enterScene.py", "pass\n");
}

} // namespace

TEST(VexaloDocumentPacker, ATreeComesBackThroughTheReader)
{
    TempFolder folder;
    const fs::path tree = folder.path / "Main";
    writeFullTree(tree);
    // The media lines give paths relative to the bundle, which here is the temporary folder.
    // Resources/none.mov is deliberately not created, so its type has to come back as unknown.
    writeText(folder.path / "Resources" / "Media" / "clip.mov", "not looked into");
    writeText(folder.path / "Resources" / "Media" / "a still.png", "not looked into");

    Ky3PureDocument document;
    // The second argument is the bundle folder; with it the packer looks up the type of each media
    // file.
    readDocument(VexaloDocumentPacker::packToBytes(tree, folder.path), document);

    Ky3PureScene &root = *document.globalScene;
    EXPECT_EQ(utf8(root.name), "root");
    // Two child scenes and no more: functions and classes are folders of the tree too, but they
    // add scripts to the scene that holds them.
    ASSERT_EQ(root.subScenes.size(), 2u);
    EXPECT_EQ(utf8(root.subScenes[0]->name), "a") << "child scenes in name order";
    EXPECT_EQ(utf8(root.subScenes[1]->name), "b");
    ASSERT_EQ(root.subScenes[1]->subScenes.size(), 1u);
    Ky3PureScene *inner = root.subScenes[1]->subScenes[0];
    EXPECT_EQ(utf8(inner->name), "inner");
    // The line "entry b/inner" sets both the entry scene and the current scene, and both must
    // point at the same object after reading.
    EXPECT_EQ(document.entryScene, inner);
    EXPECT_EQ(document.currentScene, inner);

    ASSERT_EQ(root.actionScripts[ky3_ActionEnterPlay].size(), 1u);
    EXPECT_EQ(utf8(root.actionScripts[ky3_ActionEnterPlay][0]->source), "LOG = ['enter']\n");
    // The packer sorts by kind and number, with 0 for a name without a number, so the order is
    // keyDown.py (0), keyDown.1.py (1), keyDown.2.py (2).
    const auto &keys = root.actionScripts[ky3_ActionKeyDown];
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(utf8(keys[0]->source), "a = 'first'\n");
    EXPECT_EQ(utf8(keys[1]->source), "a = 'second'\n");
    EXPECT_EQ(utf8(keys[2]->source), "a = 'third'\n");
    EXPECT_EQ(keys[2]->kind, ky3_ActionKeyDown);
    EXPECT_EQ(root.actionScripts[ky3_ActionObjectDropped].size(), 1u);

    const auto &functions = root.actionScripts[ky3_ActionFunction];
    // Functions follow the byte order of their file names, so applyPreferences comes before
    // menuOpen although it was written later.
    ASSERT_EQ(functions.size(), 2u);
    EXPECT_EQ(utf8(functions[0]->functionName), "applyPreferences");
    EXPECT_EQ(utf8(functions[0]->source), "x = 'caf\xC3\xA9'\n");
    EXPECT_EQ(utf8(functions[1]->functionName), "menuOpen");
    Ky3PureScene *holder = nullptr;
    EXPECT_EQ(root.findFunction(PexaUniString("menuOpen"), &holder), functions[1]);

    ASSERT_EQ(root.classScripts.size(), 1u);
    EXPECT_EQ(utf8(root.classScripts[0]->name), "Marker");

    // Three media lines give two sets: the second Movies line joins the set that the first one
    // made, and Other starts a new one.
    ASSERT_EQ(root.mediaSets.size(), 2u);
    const Ky3PureMediaSet &movies = *root.mediaSets[0];
    EXPECT_EQ(utf8(movies.name), "Movies");
    ASSERT_EQ(movies.medias.size(), 2u);
    EXPECT_EQ(utf8(movies.medias[0]->name), "clip");
    EXPECT_EQ(utf8(movies.medias[0]->path), "Resources/Media/clip.mov");
    EXPECT_EQ(movies.medias[0]->type, ky3_MediaMovie);
    EXPECT_EQ(utf8(movies.medias[1]->path), "Resources/Media/a still.png") << "the path is the rest of the line";
    EXPECT_EQ(movies.medias[1]->type, ky3_MediaImage);
    EXPECT_EQ(root.mediaSets[1]->medias.at(0)->type, ky3_MediaUnknown) << "a media not in the bundle yet";

    EXPECT_EQ(root.subScenes[0]->actionScripts[ky3_ActionEnterScene].size(), 1u);
    EXPECT_EQ(root.subScenes[1]->actionScripts[ky3_ActionExitScene].size(), 1u);
    EXPECT_EQ(inner->actionScripts[ky3_ActionPeriodical].size(), 1u);
}

TEST(VexaloDocumentPacker, TheSameTreeGivesTheSameBytesWrittenInPlace)
{
    TempFolder folder;
    const fs::path tree = folder.path / "Main";
    writeFullTree(tree);
    // Each packing in this test leaves the bundle at its default, so the bytes of the different
    // calls can be compared.
    const std::string first = VexaloDocumentPacker::packToBytes(tree);
    EXPECT_EQ(VexaloDocumentPacker::packToBytes(tree), first);

    const fs::path output = folder.path / "Resources" / "Main.obx";
    fs::create_directories(output.parent_path());
    // An output that exists already makes this a replacement, which must leave exactly the new
    // bytes and nothing of the old text.
    writeText(output, "old");
    VexaloDocumentPacker::packToFile(tree, output);
    EXPECT_EQ(readText(output), first);
    std::vector<fs::path> left;
    for (const auto &entry : fs::directory_iterator(output.parent_path()))
        left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{output}) << "no temporary file is left";

    // A changed script changes the bytes.
    writeText(tree / "keyDown.py", "a = 'changed'\n");
    VexaloDocumentPacker::packToFile(tree, output);
    EXPECT_NE(readText(output), first);
}

TEST(VexaloDocumentPacker, AnEmptyTreeIsAnEmptyDocument)
{
    TempFolder folder;
    Ky3PureDocument document;
    // The folder is its own tree here. Without a scene.txt the packer sets no entry scene, and the
    // reader must still give back the global scene as the entry.
    readDocument(VexaloDocumentPacker::packToBytes(folder.path), document);
    EXPECT_EQ(utf8(document.globalScene->name), "root");
    EXPECT_TRUE(document.globalScene->subScenes.empty());
    EXPECT_EQ(document.entryScene, document.globalScene);
}

// Each fault of a tree: the file it names, the line, and a word of the message.
TEST(VexaloDocumentPacker, EveryFaultNamesItsFileAndLine)
{
    const struct {
        const char *name;
        const char *file;
        std::string text;
        const char *faulty; // the file the error names, relative to the tree
        // Zero stands for a fault of the whole file, such as an unknown name; the message then
        // carries no line number.
        int line;
        const char *message;
    } cases[] = {
        {"syntax error in a handler", "keyDown.py", "a = 1\nb = 2\nif a\n    pass\n", "keyDown.py", 3, "expected ':'"},
        {"syntax error in a function", "functions/menuOpen.py", "print('x')\n)\n", "functions/menuOpen.py", 2,
         "unmatched"},
        {"syntax error in a class", "classes/Thing.py", "class Thing:\n    def f(self)\n        pass\n",
         "classes/Thing.py", 2, "expected ':'"},
        {"a class file without a class", "classes/Thing.py", "x = 1\n", "classes/Thing.py", 0, "no class"},
        {"syntax error in a child scene", "s/periodical.py", "\n\n\nx = = 1\n", "s/periodical.py", 4, "invalid syntax"},
        {"text that is not UTF-8", "enterPlay.py", "a = 1\nb = '\xE9t\xE9'\n", "enterPlay.py", 2, "not UTF-8"},
        {"a NUL byte", "enterPlay.py", std::string("a = 1\n\0\n", 8), "enterPlay.py", 2, "NUL"},
        {"an unknown handler kind", "keyPressed.py", "pass\n", "keyPressed.py", 0, "unknown file name"},
        {"a handler number with a zero", "keyDown.01.py", "pass\n", "keyDown.01.py", 0, "unknown file name"},
        {"a file that is not a script", "notes.md", "hello\n", "notes.md", 0, "unknown file name"},
        {"the empty kind", ".py", "pass\n", ".py", 0, "unknown file name"},
        {"a non-script among the functions", "functions/readme.txt", "x\n", "functions/readme.txt", 0,
         "unknown file name"},
        {"an unknown line in scene.txt", "scene.txt", "# ok\nmedia A b c.mov\nplay now\n", "scene.txt", 3,
         "unknown line"},
        {"a media line without a path", "scene.txt", "media A b\n", "scene.txt", 1, "needs a set"},
        {"an entry scene that is not there", "scene.txt", "entry nowhere\n", "scene.txt", 1, "no scene folder"},
        {"an entry in a child scene", "s/scene.txt", "entry s\n", "s/scene.txt", 1, "only the top folder"},
    };
    for (const auto &fault : cases) {
        SCOPED_TRACE(fault.name);
        TempFolder folder;
        const fs::path tree = folder.path / "Main";
        // A valid tree to start from. The faulty file is then added to it or replaces
        // enterPlay.py, so the fault is the one thing wrong, and the folder s exists as a child
        // scene.
        writeText(tree / "enterPlay.py", "pass\n");
        writeText(tree / "s" / "enterScene.py", "pass\n");
        writeText(tree / fault.file, fault.text);
        // The output lies beside the tree; inside it, Main.obx would itself be refused as an
        // unknown file name.
        const fs::path output = folder.path / "Main.obx";
        writeText(output, "old");
        try {
            VexaloDocumentPacker::packToFile(tree, output);
            // Reached when nothing was thrown. It records a failure without leaving the test, so
            // the other cases still run.
            ADD_FAILURE() << "packed";
        } catch (const VexaloPackError &error) {
            EXPECT_EQ(error.file, tree / fault.faulty);
            EXPECT_EQ(error.line, fault.line) << error.what();
            const std::string where =
                (tree / fault.faulty).string() + (fault.line > 0 ? ":" + std::to_string(fault.line) : "") + ": ";
            // Searching backwards from position 0 can match at the very start alone, so this is a
            // test for a prefix.
            EXPECT_EQ(std::string(error.what()).rfind(where, 0), 0u) << error.what();
            EXPECT_NE(std::string(error.what()).find(fault.message), std::string::npos) << error.what();
        }
        EXPECT_EQ(readText(output), "old") << "the output stays as it was";
    }
}

// The program as the build runs it: a fault fails with the file and line on
// standard error and status 1; a good tree is written.
TEST(VexaloDocumentPacker, TheProgramFailsTheBuildWithFileAndLine)
{
    TempFolder folder;
    const fs::path tree = folder.path / "Main";
    writeText(tree / "enterPlay.py", "pass\n");
    const fs::path output = folder.path / "out" / "Main.obx";
    fs::create_directories(output.parent_path());
    const fs::path errors = folder.path / "errors";
    // Runs the program through the shell and gives its exit status, or -1 when it did not exit
    // normally, which matches neither expected value. The single quotes keep blanks in the paths
    // together, and each run starts the errors file anew.
    auto run = [&] {
        const std::string command = std::string(VEXALO_PACK_PROGRAM) + " '" + tree.string() + "' '" +
                                    output.string() + "' 2>'" + errors.string() + "'";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run(), 0) << readText(errors);
    // The program must write the same bytes as the library call, so both go through the same
    // packing.
    EXPECT_EQ(readText(output), VexaloDocumentPacker::packToBytes(tree));

    writeText(tree / "keyUp.py", "x = (\n");
    EXPECT_EQ(run(), 1);
    const std::string text = readText(errors);
    EXPECT_EQ(text.rfind((tree / "keyUp.py").string() + ":1: ", 0), 0u) << text;
}
