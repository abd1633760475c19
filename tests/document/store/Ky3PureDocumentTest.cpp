/*
 * Round-trips scene documents through a memory stream and checks the stored layout, the handling
 * of older, newer and damaged data, and the list and tree operations on scenes and media sets.
 * RichDocument supplies a populated tree that writeDocument stores and expectSameScenes compares,
 * while OldStream builds a stream field by field so that a test can pick the version or plant a
 * bad value. Writing and reading share one stream position, so a stream has to be rewound in
 * between. Pointers returned by the create calls belong to the tree they were made in and must not
 * be used once their scene or set has been removed or replaced.
 */
#include "Ky3PureAbstractMedia.h"
#include "Ky3PureClassExtension.h"
#include "Ky3PureDocument.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "PexaError.h"
#include "PexaMemStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Keeps the low byte of each character, so an ASCII name comes out unchanged while a character
// above 0xFF loses its high part. It suits comparison with plain literals, not general conversion.
std::string narrow(const PexaUniString &text)
{
    std::string out;
    for (int i = 0; i < text.length; ++i)
        out += static_cast<char>(text.ustring[i] & 0xFF);
    return out;
}

// Copies the whole content whatever the current position is, so a stream that has already been
// read to its end can still be compared. An empty stream skips the lock and gives an empty vector.
std::vector<unsigned char> bytesOf(PexaMemStream &stream)
{
    std::vector<unsigned char> bytes(stream.getsize());
    if (!bytes.empty()) {
        std::memcpy(bytes.data(), stream.lock(), bytes.size());
        stream.unlock();
    }
    return bytes;
}

void loadBytes(PexaMemStream &stream, const std::vector<unsigned char> &bytes)
{
    if (!bytes.empty())
        stream.write(bytes.data(), bytes.size());
    // The rewind also happens for empty input, which leaves a stream that is at its end from the
    // start.
    stream.setposition(0, 0);
}

// root
//   intro          (flat 0)
//     intro-sub    (flat 1)
//   show           (flat 2)
struct RichDocument {
    // Owns the tree. The three pointers below are borrowed from it and go stale when a test
    // removes those scenes.
    Ky3PureDocument document;
    Ky3PureScene *intro = nullptr;
    Ky3PureScene *introSub = nullptr;
    Ky3PureScene *show = nullptr;

    RichDocument()
    {
        Ky3PureScene *root = document.globalScene;
        root->note = "global note";
        intro = root->createNewSubScene();
        intro->name = "intro";
        introSub = intro->createNewSubScene();
        introSub->name = "intro-sub";
        show = root->createNewSubScene();
        show->name = "show";
        show->note = "second text";

        Ky3PureMediaSet *set = root->createNewMediaSet();
        set->name = "clips";
        Ky3PureAbstractMedia *movie = set->createNewMedia();
        movie->name = "loop";
        movie->path = "/media/loop.mov";
        movie->type = ky3_MediaMovie;
        movie->mediaStorage = 2;
        movie->streamQuality = ky3_MediaStreamQualityHigh;
        movie->missing = true;
        movie->filteringMag = 0;
        movie->filteringMin = 5;
        movie->movieStreamBufferWidth = 640;
        movie->movieStreamBufferHeight = 480;
        Ky3PureAbstractMedia *image = set->createNewMedia();
        image->name = "still";
        image->type = ky3_MediaImage;
        image->path = "caf\xE9.png"; // a byte beyond ASCII
        // A set without media covers the zero count. Being in introSub, it also comes before the
        // root's set when indices run upward.
        Ky3PureMediaSet *empty = introSub->createNewMediaSet();
        empty->name = "nothing";

        // Gives intro one handler in each list. Kind 3, for example, stores 3 and -3, so a
        // negative spare value has to survive the stream as well.
        for (int kind = 0; kind < ky3_ActionScriptTypeCount; ++kind) {
            Ky3PureActionScript *script = intro->createNewActionScript(kind);
            script->setScript(("# handler " + std::to_string(kind) + "\r\nx = 1\n").c_str());
            script->spareValue1 = kind;
            script->spareValue2 = -kind;
        }
        Ky3PureActionScript *function = show->createNewActionScript(ky3_ActionFunction);
        function->functionName = "doIt";
        function->setScript("result = message");
        Ky3PureClassScript *classScript = root->createNewClassScript();
        classScript->name = "Helper";
        classScript->setScript("class Helper:\n    pass\n");
        introSub->createNewClassScript()->name = "Second";

        // The stream holds these two as flat positions, 1 and 2, so a copy is checked by position
        // and not by comparing with these pointers.
        document.currentScene = introSub;
        document.entryScene = show;
        document.extraValue = 2.5;
    }
};

// Writing leaves the position behind the last byte; without the rewind a following read would find
// nothing.
void writeDocument(Ky3PureDocument &document, PexaMemStream &stream)
{
    stream << document;
    stream.setposition(0, 0);
}

// Walks both trees in step, a being the expected side and b the one read from a stream. The size
// checks are ASSERTs because the loops index b with the sizes of a. Such a failure returns from
// the current call alone, so the caller goes on with the next sub-scene.
void expectSameScenes(Ky3PureScene *a, Ky3PureScene *b)
{
    ASSERT_EQ(a->name, b->name);
    EXPECT_EQ(a->note, b->note);
    ASSERT_EQ(a->mediaSets.size(), b->mediaSets.size());
    for (size_t i = 0; i < a->mediaSets.size(); ++i) {
        Ky3PureMediaSet *setA = a->mediaSets[i];
        Ky3PureMediaSet *setB = b->mediaSets[i];
        EXPECT_EQ(setA->name, setB->name);
        ASSERT_EQ(setA->medias.size(), setB->medias.size());
        for (size_t m = 0; m < setA->medias.size(); ++m) {
            Ky3PureAbstractMedia *x = setA->medias[m];
            Ky3PureAbstractMedia *y = setB->medias[m];
            EXPECT_EQ(x->name, y->name);
            EXPECT_EQ(x->path, y->path);
            EXPECT_EQ(x->type, y->type);
            EXPECT_EQ(x->mediaStorage, y->mediaStorage);
            EXPECT_EQ(x->streamQuality, y->streamQuality);
            EXPECT_EQ(x->missing, y->missing);
            EXPECT_EQ(x->filteringMag, y->filteringMag);
            EXPECT_EQ(x->filteringMin, y->filteringMin);
            EXPECT_EQ(x->movieStreamBufferWidth, y->movieStreamBufferWidth);
            EXPECT_EQ(x->movieStreamBufferHeight, y->movieStreamBufferHeight);
        }
    }
    for (int kind = 0; kind < ky3_ActionScriptTypeCount; ++kind) {
        ASSERT_EQ(a->actionScripts[kind].size(), b->actionScripts[kind].size()) << kind;
        for (size_t i = 0; i < a->actionScripts[kind].size(); ++i) {
            Ky3PureActionScript *x = a->actionScripts[kind][i];
            Ky3PureActionScript *y = b->actionScripts[kind][i];
            EXPECT_EQ(x->source, y->source);
            EXPECT_EQ(x->kind, y->kind);
            EXPECT_EQ(x->functionName, y->functionName);
            EXPECT_EQ(x->spareValue1, y->spareValue1);
            EXPECT_EQ(x->spareValue2, y->spareValue2);
            // Checked against true and not against x, because reading has to set the flag whatever
            // the written script held.
            EXPECT_TRUE(y->dirty);
        }
    }
    ASSERT_EQ(a->classScripts.size(), b->classScripts.size());
    for (size_t i = 0; i < a->classScripts.size(); ++i) {
        EXPECT_EQ(a->classScripts[i]->name, b->classScripts[i]->name);
        EXPECT_EQ(a->classScripts[i]->source, b->classScripts[i]->source);
    }
    ASSERT_EQ(a->subScenes.size(), b->subScenes.size());
    for (size_t i = 0; i < a->subScenes.size(); ++i) {
        // Parent pointers differ between two trees, so the link is checked within b itself.
        EXPECT_EQ(b->subScenes[i]->parent, b);
        expectSameScenes(a->subScenes[i], b->subScenes[i]);
    }
}

TEST(Ky3PureDocument, WritesAndReadsBackEqual)
{
    RichDocument rich;
    PexaMemStream stream;
    writeDocument(rich.document, stream);

    Ky3PureDocument copy;
    stream >> copy;
    // Reading leaves the version from the header on the stream. With no bytes left over, the
    // reader consumed exactly what the writer produced.
    EXPECT_EQ(stream.version, 4);
    EXPECT_EQ(stream.bytes_left(), 0);
    expectSameScenes(rich.document.globalScene, copy.globalScene);
    EXPECT_EQ(copy.currentScene, copy.findSceneByFlatPosition(1));
    EXPECT_EQ(copy.entryScene, copy.findSceneByFlatPosition(2));
    EXPECT_EQ(narrow(copy.currentScene->name), "intro-sub");
    EXPECT_EQ(copy.extraValue, 2.5);

    // Written again, the copy gives the very same bytes.
    PexaMemStream again;
    writeDocument(copy, again);
    // Comparing bytes also reveals a stored field that is lost on reading although
    // expectSameScenes does not look at it.
    EXPECT_EQ(bytesOf(stream), bytesOf(again));
}

TEST(Ky3PureDocument, FreshDocumentRoundTrip)
{
    Ky3PureDocument fresh;
    PexaMemStream stream;
    writeDocument(fresh, stream);
    std::vector<unsigned char> bytes = bytesOf(stream);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "OBXf");
    // The version occupies bytes 4 to 7 with the high byte first, so its value 4 sits in the last
    // of them.
    EXPECT_EQ(bytes[7], 4);

    Ky3PureDocument copy;
    // This extra sub-scene must be gone after the read, which replaces the tree instead of adding
    // to it.
    copy.globalScene->createNewSubScene();
    stream >> copy;
    EXPECT_EQ(narrow(copy.globalScene->name), "root");
    EXPECT_TRUE(copy.globalScene->subScenes.empty());
    for (const auto &list : copy.globalScene->actionScripts)
        EXPECT_TRUE(list.empty());
    EXPECT_EQ(copy.entryScene, copy.globalScene);
    EXPECT_EQ(copy.currentScene, copy.globalScene);
    EXPECT_EQ(copy.extraValue, -1.0);
}

// A stream of an older version, written by hand in the layout of that version.
class OldStream {
public:
    // The parameter hides the member of the same name, hence the explicit this. The stored version
    // later decides which optional fields media() and script() write.
    explicit OldStream(uint32_t version)
    {
        stream << Ky3PureDocument::tag << version;
        this->version = version;
    }
    // Ends with the media set count, so the caller must follow with exactly that many sets, then
    // the handler kinds, the class scripts and the sub-scenes, each group led by its count. A
    // wrong count shifts the meaning of the values after it.
    void sceneStart(const char *name, uint32_t mediaSets)
    {
        stream << PexaUniString(name) << PexaUniString("") << mediaSets;
    }
    // Version 0 ends after the missing flag, version 1 adds the two filters and the buffer size,
    // and version 3 adds the stream quality. The casts to short matter, since they fix how many
    // bytes a value takes.
    void media(const char *name)
    {
        stream << static_cast<short>(ky3_MediaSound) << static_cast<short>(0) << PexaUniString(name)
               << PexaUniString("/a.aif") << true;
        if (version >= 1)
            stream << 0 << 4 << 32 << 16;
        if (version >= 3)
            stream << static_cast<short>(1);
    }
    // The spare values sit between the source and the function name, not at the end. A reader that
    // overlooked them would take the 7 for the length of the function name.
    void script(const char *source, int32_t kind)
    {
        stream << PexaUniString(source);
        if (version >= 4)
            stream << 7 << 8;
        stream << PexaUniString("") << kind;
    }
    PexaMemStream stream;
    uint32_t version;
};

TEST(Ky3PureDocument, OlderVersionsKeepDefaults)
{
    // Version 9 is newer than the 4 that the writer stores. The helpers test with >=, so it gets
    // the layout of version 4 and has to be read as such.
    for (uint32_t version : {0u, 1u, 2u, 3u, 4u, 9u}) {
        SCOPED_TRACE(version);
        OldStream old(version);
        old.sceneStart("root", 1);
        old.stream << PexaUniString("set") << 1;
        old.media("sound");
        old.stream << 1u << 1u; // one kind, one script
        old.script("pass", 0);
        old.stream << 0u << 0u; // class scripts, sub-scenes
        // As a signed 32-bit number 0xFFFFFFFF is -1, the flat position of the global scene, used
        // here for both the current and the entry scene.
        old.stream << 0xFFFFFFFFu << 0xFFFFFFFFu;
        if (version >= 2)
            old.stream << 3.0;
        old.stream.setposition(0, 0);

        Ky3PureDocument document;
        old.stream >> document;
        EXPECT_EQ(old.stream.bytes_left(), 0);
        Ky3PureAbstractMedia *media = document.globalScene->mediaSets.at(0)->medias.at(0);
        EXPECT_EQ(media->type, ky3_MediaSound);
        EXPECT_EQ(media->mediaStorage, 0);
        EXPECT_TRUE(media->missing);
        // A version 0 stream has no filter fields, so the defaults 1 and 1 must stay; from version
        // 1 on the stored 0 and 4 replace them.
        EXPECT_EQ(media->filteringMag, version >= 1 ? 0 : 1);
        EXPECT_EQ(media->filteringMin, version >= 1 ? 4 : 1);
        EXPECT_EQ(media->movieStreamBufferWidth, version >= 1 ? 32 : 0);
        EXPECT_EQ(media->movieStreamBufferHeight, version >= 1 ? 16 : 0);
        EXPECT_EQ(media->streamQuality, version >= 3 ? 1 : 0);
        Ky3PureActionScript *script = document.globalScene->actionScripts[0].at(0);
        EXPECT_EQ(script->spareValue1, version >= 4 ? 7 : 0);
        EXPECT_EQ(script->spareValue2, version >= 4 ? 8 : 0);
        EXPECT_EQ(document.extraValue, version >= 2 ? 3.0 : -1.0);
        EXPECT_EQ(document.currentScene, document.globalScene);
        EXPECT_EQ(document.entryScene, document.globalScene);

        // Written back, the spare values are always there.
        PexaMemStream out;
        out << *script;
        // A string takes a four-byte length and two bytes per character, so the four characters
        // end at 4 + 2 * 4 = 12, where the spare values begin.
        out.setposition(4 + 2 * 4, 0); // past the source "pass"
        // Starting from -1 keeps a read that changes nothing from passing as a stored 0.
        int32_t spare1 = -1, spare2 = -1;
        out >> spare1 >> spare2;
        EXPECT_EQ(spare1, script->spareValue1);
        EXPECT_EQ(spare2, script->spareValue2);
    }
}

TEST(Ky3PureDocument, UnknownHandlerKindsAreSkipped)
{
    OldStream old(4);
    old.sceneStart("root", 0);
    old.stream << 21u; // more kinds than this version knows
    // Kinds 10 and 20 hold one script each, but only 10 has a list to go into. The script of kind
    // 20 must still be consumed, or its bytes would be taken for the counts that follow.
    for (uint32_t kind = 0; kind < 21; ++kind) {
        bool used = kind == 10 || kind == 20;
        old.stream << (used ? 1u : 0u);
        if (used)
            old.script(kind == 10 ? "tick" : "future", static_cast<int32_t>(kind));
    }
    old.stream << 0u << 1u; // no class scripts, one sub-scene
    old.sceneStart("after", 0);
    old.stream << 0u << 0u << 0u;
    // Position 0 is the first sub-scene, "after". Finding it current, and 1.5 as the extra value,
    // shows that the reader stayed aligned past the skipped script.
    old.stream << 0u << 0u << 1.5;
    old.stream.setposition(0, 0);

    Ky3PureDocument document;
    old.stream >> document;
    EXPECT_EQ(document.globalScene->actionScripts[10].size(), 1u);
    ASSERT_EQ(document.globalScene->subScenes.size(), 1u);
    EXPECT_EQ(narrow(document.globalScene->subScenes[0]->name), "after");
    EXPECT_EQ(document.currentScene, document.globalScene->subScenes[0]);
    EXPECT_EQ(document.extraValue, 1.5);
}

TEST(Ky3PureDocument, StoredKindNamingNoListIsNeverAnIndex)
{
    OldStream old(4);
    old.sceneStart("root", 0);
    old.stream << 1u << 1u;
    old.script("pass", 40); // stored in list 0 with kind 40
    old.stream << 0u << 0u << 0u << 0u << 0.0;
    old.stream.setposition(0, 0);

    Ky3PureDocument document;
    old.stream >> document;
    Ky3PureScene *root = document.globalScene;
    ASSERT_EQ(root->actionScripts[0].size(), 1u);
    Ky3PureActionScript *script = root->actionScripts[0][0];
    // The script keeps its stored kind although it lies in list 0. Operations on it therefore have
    // to search the lists or refuse: the position is found as 0, cloning gives nullptr, and
    // removal still empties the list.
    EXPECT_EQ(script->kind, 40);
    EXPECT_EQ(root->actionScriptToPos(script), 0);
    EXPECT_EQ(root->cloneAndLinkActionScript(script, 0), nullptr);
    root->removeActionScript(script);
    EXPECT_TRUE(root->actionScripts[0].empty());
}

TEST(Ky3PureDocument, WrongTagIsBadFormatAndLeavesTheDocumentReset)
{
    PexaMemStream stream;
    // These bytes spell "OBXg", which differs from the expected "OBXf" in the last letter alone.
    stream << 0x4F425867u << 4u;
    stream.setposition(0, 0);
    RichDocument rich;
    try {
        stream >> rich.document;
        FAIL() << "no error";
    } catch (const PexaError &error) {
        EXPECT_EQ(error.id, 4);
    }
    // Reading stops right behind the four-byte tag and leaves the version unread.
    EXPECT_EQ(stream.getposition(), 4);
    // The document was populated before the read, so the null pointers show that the old content
    // is dropped even when the read fails.
    EXPECT_EQ(rich.document.globalScene, nullptr);
    EXPECT_EQ(rich.document.entryScene, nullptr);
    EXPECT_EQ(rich.document.currentScene, nullptr);
}

TEST(Ky3PureDocument, TruncatedDataIsBadFormatAtEveryLength)
{
    RichDocument rich;
    PexaMemStream full;
    writeDocument(rich.document, full);
    std::vector<unsigned char> bytes = bytesOf(full);
    // Stops one byte short of the full size, since the complete stream is valid. Size 0 is
    // included, where even the tag is absent.
    for (size_t size = 0; size < bytes.size(); ++size) {
        PexaMemStream cut;
        loadBytes(cut, std::vector<unsigned char>(bytes.begin(), bytes.begin() + size));
        // A new document starts with a global scene, so creating one per length makes the null
        // check below prove something about this read.
        Ky3PureDocument document;
        try {
            cut >> document;
            ADD_FAILURE() << "read " << size << " of " << bytes.size() << " bytes";
        } catch (const PexaError &error) {
            EXPECT_EQ(error.id, 4) << size;
        }
        // Nothing half-read stays linked.
        EXPECT_EQ(document.globalScene, nullptr) << size;
    }
}

TEST(Ky3PureDocument, AbsurdCountsFailFast)
{
    struct Case {
        const char *what;
        uint32_t mediaSets;
        int32_t medias;
        uint32_t kinds;
    };
    // The values sit at the edges of 32-bit arithmetic: 0xFFFFFFFF is -1 when taken as signed,
    // 0x7FFFFFFF is the largest signed number, and 0x40000000 elements of four bytes make 2^32,
    // which wraps to 0 in 32 bits.
    const Case cases[] = {
        {"media sets", 0xFFFFFFFFu, 0, 18},
        {"media sets", 0x7FFFFFFFu, 0, 18},
        {"negative medias", 1, -1, 18},
        {"medias", 1, 0x7FFFFFFF, 18},
        {"kinds", 0, 0, 0xFFFFFFFFu},
        {"kinds", 0, 0, 0x40000000u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OldStream old(4);
        old.sceneStart("root", c.mediaSets);
        // The media count is reached only through a set, so the rows that test it announce one set
        // and write its name first. The rows with a huge set count go straight on to the filler.
        if (c.mediaSets == 1)
            old.stream << PexaUniString("set") << c.medias;
        old.stream << c.kinds;
        // Adds 256 bytes of zeros, so the reader has something to consume after the bad count and
        // does not simply meet the end of the stream at once.
        for (int i = 0; i < 64; ++i)
            old.stream << 0u;
        old.stream.setposition(0, 0);
        Ky3PureDocument document;
        EXPECT_THROW(old.stream >> document, PexaError);
        EXPECT_EQ(document.globalScene, nullptr);
    }
}

TEST(Ky3PureDocument, DeepNestingIsRefused)
{
    OldStream old(4);
    // Goes ten levels past the limit. The stream is otherwise complete, with matching counts and
    // the closing values, so the depth is the one reason left for the error.
    const int depth = Ky3PureScene::maxStreamDepth + 10;
    for (int i = 0; i < depth; ++i) {
        old.sceneStart("s", 0);
        // No handler kinds, no class scripts and one sub-scene, which is the next scene written.
        old.stream << 0u << 0u << 1u;
    }
    old.sceneStart("leaf", 0);
    old.stream << 0u << 0u << 0u;
    old.stream << 0u << 0u << 0.0;
    old.stream.setposition(0, 0);
    Ky3PureDocument document;
    EXPECT_THROW(old.stream >> document, PexaError);
    EXPECT_EQ(document.globalScene, nullptr);
}

TEST(Ky3PureDocument, FlatPositions)
{
    RichDocument rich;
    Ky3PureDocument &doc = rich.document;
    EXPECT_EQ(doc.findSceneFlatPosition(doc.globalScene), -1);
    EXPECT_EQ(doc.findSceneFlatPosition(rich.intro), 0);
    EXPECT_EQ(doc.findSceneFlatPosition(rich.introSub), 1);
    EXPECT_EQ(doc.findSceneFlatPosition(rich.show), 2);
    // A scene outside the tree gives -3, which keeps it apart from -1 for the global scene. On
    // lookup -2 stands for the current scene, while -3 finds nothing.
    Ky3PureScene stray;
    EXPECT_EQ(doc.findSceneFlatPosition(&stray), -3);
    EXPECT_EQ(doc.findSceneByFlatPosition(-1), doc.globalScene);
    EXPECT_EQ(doc.findSceneByFlatPosition(-2), doc.currentScene);
    EXPECT_EQ(doc.findSceneByFlatPosition(2), rich.show);
    EXPECT_EQ(doc.findSceneByFlatPosition(3), nullptr);
    EXPECT_EQ(doc.findSceneByFlatPosition(-3), nullptr);

    // The caller owns the returned vector. It starts with the global scene, so an index is the
    // flat position plus one: show has position 2 and index 3.
    std::unique_ptr<std::vector<Ky3PureScene *>> list(doc.generateFlatSceneList());
    EXPECT_EQ(*list, (std::vector<Ky3PureScene *>{doc.globalScene, rich.intro, rich.introSub, rich.show}));
    EXPECT_EQ(doc.findSceneByName("intro-sub"), rich.introSub);
    EXPECT_EQ(doc.findSceneByName("root"), doc.globalScene);
    EXPECT_EQ(doc.findSceneByName("none"), nullptr);

    // A position beyond the tree leaves the global scene current.
    PexaMemStream stream;
    // The stray has no place in the tree to store. The copy must fall back for the current scene
    // without disturbing the entry scene.
    doc.currentScene = &stray;
    writeDocument(doc, stream);
    Ky3PureDocument copy;
    stream >> copy;
    EXPECT_EQ(copy.currentScene, copy.globalScene);
    EXPECT_EQ(narrow(copy.entryScene->name), "show");
    // stray is declared after rich and so is destroyed first; the document must not still point at
    // it by then.
    doc.currentScene = doc.globalScene;
}

TEST(Ky3PureDocument, FlatScriptAndSetIndicesRunUpward)
{
    RichDocument rich;
    Ky3PureScene *root = rich.document.globalScene;
    Ky3PureScene *sub = rich.introSub;
    // Counting starts with the scene's own scripts and then climbs: "Second" in introSub is 0,
    // intro has none, and "Helper" in the root is 1. The holder argument receives the scene in
    // which the script was found.
    EXPECT_EQ(sub->getNFlatClassScripts(), 2);
    Ky3PureScene *holder = nullptr;
    EXPECT_EQ(sub->getFlatClassScripts(0, &holder), sub->classScripts[0]);
    EXPECT_EQ(holder, sub);
    EXPECT_EQ(sub->getFlatClassScripts(1, &holder), root->classScripts[0]);
    EXPECT_EQ(holder, root);
    EXPECT_EQ(sub->getFlatClassScripts(2, &holder), nullptr);
    EXPECT_EQ(sub->classScriptToFlatPos(root->classScripts[0]), 1);
    // The path up from show leads to the root and does not pass introSub, so that script has no
    // index here.
    EXPECT_EQ(rich.show->classScriptToFlatPos(sub->classScripts[0]), -1);
    EXPECT_TRUE(sub->isFlatClassScriptsIndexInThisScene(0));
    EXPECT_FALSE(sub->isFlatClassScriptsIndexInThisScene(1));
    // A negative index also counts as belonging to this scene, so a true result does not prove
    // that the index names a script.
    EXPECT_TRUE(sub->isFlatClassScriptsIndexInThisScene(-4));

    // Handlers of kind 3: intro has one, its sub-scene none.
    EXPECT_EQ(sub->getNFlatActionScripts(3), 1);
    EXPECT_EQ(sub->getFlatActionScripts(3, 0, &holder), rich.intro->actionScripts[3][0]);
    EXPECT_EQ(holder, rich.intro);
    EXPECT_EQ(sub->actionScriptToFlatPos(3, rich.intro->actionScripts[3][0]), 0);
    // A kind outside the lists gives nullptr, or a count of 0, instead of reaching beyond the
    // array.
    EXPECT_EQ(sub->getFlatActionScripts(18, 0, &holder), nullptr);
    EXPECT_EQ(sub->getNFlatActionScripts(-1), 0);

    std::vector<Ky3PureClassScript *> flat;
    sub->buildFlatListOfClassScript(flat);
    EXPECT_EQ(flat, (std::vector<Ky3PureClassScript *>{sub->classScripts[0], root->classScripts[0]}));

    EXPECT_EQ(sub->getNFlatMediaSets(), 2);
    EXPECT_EQ(sub->getFlatMediaSets(1, &holder), root->mediaSets[0]);
    EXPECT_EQ(holder, root);
}

TEST(Ky3PureDocument, SearchMediaFindsAnAncestorsSet)
{
    RichDocument rich;
    Ky3PureMediaSet *set = nullptr;
    Ky3PureScene *scene = nullptr;
    // introSub holds just the empty set "nothing", so the search climbs through intro to the root
    // and reports the set and scene it ended in.
    Ky3PureAbstractMedia *media = rich.introSub->searchMedia("clips", "still", &set, &scene);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(narrow(media->name), "still");
    EXPECT_EQ(set, rich.document.globalScene->mediaSets[0]);
    EXPECT_EQ(scene, rich.document.globalScene);
    EXPECT_EQ(rich.introSub->searchMedia("clips", "none", &set, &scene), nullptr);
    // "loop" exists, but in "clips"; the set name has to match as well. The two output arguments
    // may be null in this call.
    EXPECT_EQ(rich.introSub->searchMedia("nothing", "loop", nullptr, nullptr), nullptr);
}

TEST(Ky3PureDocument, RemovingTheSubtreeOfEntryAndCurrentKeepsThemLive)
{
    RichDocument rich;
    Ky3PureDocument &doc = rich.document;
    // The entry scene lies below the removed scene and the current scene is the removed one
    // itself. Both must move to the global scene, as their old targets are gone afterwards.
    doc.entryScene = rich.introSub;
    doc.currentScene = rich.intro;
    doc.removeScene(rich.intro);
    EXPECT_EQ(doc.entryScene, doc.globalScene);
    EXPECT_EQ(doc.currentScene, doc.globalScene);
    EXPECT_TRUE(doc.isEntrySceneValid());
    EXPECT_TRUE(doc.isCurrentSceneValid());
    EXPECT_EQ(doc.globalScene->subScenes, std::vector<Ky3PureScene *>{rich.show});

    // A scene of another tree is left alone.
    Ky3PureDocument other;
    Ky3PureScene *foreign = other.globalScene->createNewSubScene();
    doc.removeScene(foreign);
    EXPECT_EQ(other.globalScene->subScenes.size(), 1u);

    // Removing the global scene gives a fresh one.
    doc.removeScene(doc.globalScene);
    ASSERT_NE(doc.globalScene, nullptr);
    EXPECT_EQ(narrow(doc.globalScene->name), "root");
    EXPECT_EQ(doc.entryScene, doc.globalScene);
    EXPECT_EQ(doc.currentScene, doc.globalScene);

    // Handed over to the document, so the test does not delete it.
    Ky3PureScene *fresh = new Ky3PureScene;
    doc.setNewGlobalScene(fresh);
    EXPECT_EQ(doc.globalScene, fresh);
    EXPECT_EQ(doc.currentScene, fresh);

    // A scene of the tree itself can become the new global scene.
    Ky3PureScene *inner = fresh->createNewSubScene()->createNewSubScene();
    inner->name = "inner";
    // inner lies two levels below the present global scene. It has to be cut from that tree to
    // outlive it, hence the null parent, and fresh is not used again after this call.
    doc.setNewGlobalScene(inner);
    EXPECT_EQ(doc.globalScene, inner);
    EXPECT_EQ(inner->parent, nullptr);
    EXPECT_EQ(doc.findSceneByName("inner"), inner);
}

// Counts destructions in a variable of the test, which shows who owns an extension and when it is
// deleted. The counter is held by reference and must outlive the extensions.
class CountingExtension : public Ky3PureClassExtension {
public:
    explicit CountingExtension(int &deleted) : deleted(deleted) {}
    ~CountingExtension() override { ++deleted; }
    int &deleted;
};

TEST(Ky3PureMediaSet, ListOperationsAndExtensions)
{
    // Declared outside the inner block because set and assigned delete their extensions when that
    // block ends, which takes the count from 1 to 3.
    int deleted = 0;
    {
        Ky3PureMediaSet set;
        set.name = "s";
        Ky3PureAbstractMedia *a = set.createNewMedia();
        // A position below zero goes to the front and one past the end goes to the back, giving
        // front, a, back.
        Ky3PureAbstractMedia *front = set.createNewMedia(-5);
        Ky3PureAbstractMedia *back = set.createNewMedia(99);
        EXPECT_EQ(set.medias, (std::vector<Ky3PureAbstractMedia *>{front, a, back}));
        EXPECT_EQ(set.findMediaPosition(back), 2);
        EXPECT_EQ(set.findMediaByPosition(3), nullptr);
        EXPECT_EQ(set.findMediaByPosition(-1), nullptr);

        a->name = "a";
        a->path = "/x";
        a->setExtension(new CountingExtension(deleted));
        set.setExtension(new CountingExtension(deleted));

        // A copy never shares the extension.
        std::unique_ptr<Ky3PureMediaSet> copy(set.clone());
        EXPECT_EQ(copy->name, set.name);
        ASSERT_EQ(copy->medias.size(), 3u);
        EXPECT_EQ(copy->medias[1]->path, a->path);
        EXPECT_EQ(copy->medias[1]->extension, nullptr);
        EXPECT_EQ(copy->extension, nullptr);
        Ky3PureAbstractMedia assigned;
        assigned.setExtension(new CountingExtension(deleted));
        assigned = *a;
        // Assignment copies the fields but leaves assigned with its own extension. The count of 1
        // after a is removed confirms this, since a deletion during the assignment would have made
        // it 2.
        EXPECT_NE(assigned.extension, a->extension);
        EXPECT_EQ(assigned.name, a->name);

        set.removeMedia(a);
        EXPECT_EQ(deleted, 1);
        // Not in the list and living on the stack, so removeMedia has to ignore it and not delete
        // it.
        Ky3PureAbstractMedia stray;
        set.removeMedia(&stray);
        EXPECT_EQ(set.medias.size(), 2u);
    }
    EXPECT_EQ(deleted, 3);
}

TEST(Ky3PureScene, MediaSetOperations)
{
    Ky3PureScene scene;
    Ky3PureMediaSet *a = scene.createNewMediaSet();
    a->name = "a";
    // Position 7 lies past the end, so b is appended; c then goes in at 0, giving c, a, b.
    Ky3PureMediaSet *b = scene.createNewMediaSet(7);
    b->name = "b";
    Ky3PureMediaSet *c = scene.createNewMediaSet(0);
    c->name = "c";
    EXPECT_EQ(scene.mediaSets, (std::vector<Ky3PureMediaSet *>{c, a, b}));

    scene.swapSetByPos(0, 2);
    EXPECT_EQ(scene.mediaSets, (std::vector<Ky3PureMediaSet *>{b, a, c}));
    // Index 3 is one past the last set, and the swap leaves the list as it was.
    scene.swapSetByPos(0, 3);
    EXPECT_EQ(scene.mediaSets, (std::vector<Ky3PureMediaSet *>{b, a, c}));

    // From b, a, c the list becomes b, a, moved, c, and then a, moved, c once the old entry is
    // gone. The returned pointer is the one to use afterwards, not b.
    Ky3PureMediaSet *moved = scene.moveSetByPos(0, 2);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(narrow(moved->name), "b");
    // Linked before the old position 2, then the original left position 0.
    EXPECT_EQ(scene.findSetPosition(moved), 1);
    EXPECT_EQ(scene.mediaSets.size(), 3u);
    // Moving a set to its own position or from a position outside the list gives nullptr.
    EXPECT_EQ(scene.moveSetByPos(1, 1), nullptr);
    EXPECT_EQ(scene.moveSetByPos(5, 0), nullptr);

    Ky3PureMediaSet replacement;
    replacement.name = "r";
    // The scene stores a copy, which is why the local replacement can be passed and why its
    // address is not found in the list. The pointer a is not used after this.
    scene.replaceMediaSet(a, &replacement);
    EXPECT_EQ(narrow(scene.findSetByPosition(0)->name), "r");
    EXPECT_NE(scene.findSetByPosition(0), &replacement);
    scene.replaceMediaSet(scene.findSetByPosition(0), nullptr);
    EXPECT_EQ(scene.mediaSets.size(), 3u);

    Ky3PureMediaSet *unlinked = scene.findSetByPosition(1);
    // Unlinking takes the set out without deleting it, so it can be linked again; the position -3
    // then puts it at the front.
    scene.unlink(unlinked);
    EXPECT_EQ(scene.findSetPosition(unlinked), -1);
    scene.link(unlinked, -3);
    EXPECT_EQ(scene.findSetPosition(unlinked), 0);
    scene.removeMediaSet(unlinked);
    EXPECT_EQ(scene.mediaSets.size(), 2u);
}

TEST(Ky3PureScene, SubSceneOperationsAndClone)
{
    Ky3PureDocument document;
    Ky3PureScene *root = document.globalScene;
    Ky3PureScene *a = root->createNewSubScene();
    Ky3PureScene *b = root->createNewSubScene();
    Ky3PureScene *aChild = a->createNewSubScene();
    aChild->createNewActionScript(ky3_ActionPeriodical)->setScript("x = 1");
    aChild->createNewMediaSet()->createNewMedia()->name = "m";

    // The target b is itself a sub-scene of root. It has to stay where it is while its sibling a
    // moves below it.
    root->moveAllSubScenesToScene(b);
    EXPECT_EQ(root->subScenes, std::vector<Ky3PureScene *>{b});
    EXPECT_EQ(b->subScenes, std::vector<Ky3PureScene *>{a});
    EXPECT_EQ(a->parent, b);

    // A scene never becomes its own descendant.
    aChild->link_subscene(b, 0);
    // The tree is now root, b, a, aChild. Linking b below aChild would close a loop, so the call
    // changes nothing.
    EXPECT_EQ(b->parent, root);

    // The caller owns the clone. Its sub-scenes must name their copied parents, not the ones in
    // the source tree.
    std::unique_ptr<Ky3PureScene> copy(b->clone());
    ASSERT_EQ(copy->subScenes.size(), 1u);
    Ky3PureScene *copiedChild = copy->subScenes[0]->subScenes.at(0);
    EXPECT_EQ(copiedChild->parent, copy->subScenes[0]);
    EXPECT_EQ(copiedChild->actionScripts[ky3_ActionPeriodical].at(0)->source, PexaUniString("x = 1"));
    EXPECT_EQ(narrow(copiedChild->mediaSets.at(0)->medias.at(0)->name), "m");

    EXPECT_EQ(b->findSubScenePos(a), 0);
    b->removeSubScene(a);
    EXPECT_TRUE(b->subScenes.empty());

    Ky3PureScene loose;
    root->link_subscene(&loose, 0);
    EXPECT_EQ(loose.parent, root);
    // loose takes the front and b moves to position 1, so erasing the first entry below drops
    // loose and keeps b. As a local it is destroyed before the document, which must not hold it by
    // then.
    EXPECT_EQ(root->findSubScenePos(&loose), 0);
    root->subScenes.erase(root->subScenes.begin()); // hand it back before it goes out of scope
}

} // namespace
