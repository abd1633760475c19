/*
 * Checks the script side of a document: the function signature belonging to each kind of action
 * script, cloning, the ordered script lists of a scene, function lookup from a scene to the global
 * one, and the sorted variable list with its stream form. The tests build their objects in memory
 * and compare pointers where identity matters, so a clone is never mistaken for its original.
 * Scripts taken out of a scene are not touched again afterwards.
 */
#include "Ky3PureDocument.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "Ky3PureScriptVarList.h"
#include "PexaError.h"
#include "PexaMemStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Ky3PureActionScript, TypeFunctionDefinitions)
{
    struct Case {
        int kind;
        const char *name;
        std::vector<std::string> parameters;
    };
    // The first three kinds have no function and must give an empty name and no parameters; 18
    // lies just past 17, the highest kind listed here.
    const Case cases[] = {
        {0, "", {}},
        {18, "", {}},
        {-1, "", {}},
        {1, "enterPlay", {}},
        {3, "enterScene", {"time"}},
        {10, "periodical", {"elapsed", "time"}},
        {12, "function", {"message", "attributes"}},
        {16, "objectDragUpdate", {"panel", "message", "type", "attributes", "mouseX", "mouseY", "modifiers", "time"}},
        {17, "dmxInput", {"universe", "channel", "value", "time"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // Both outputs start with old content to prove that the call replaces it. Kind 3 must give
        // {"time"}, not {"stale", "time"}, and kind 0 must clear both.
        std::string name = "stale";
        std::vector<std::string> parameters{"stale"};
        Ky3PureActionScript::getTypeFunctionDef(c.kind, name, parameters);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(parameters, c.parameters);
    }
}

TEST(Ky3PureActionScript, CloneCopiesSourceKindAndNameOnly)
{
    Ky3PureActionScript script(ky3_ActionPeriodical);
    script.setScript("x = 1");
    script.functionName = "tick";
    // These three fields are given values a new script does not have, so that copying them by
    // mistake would show. The clone must come out uncompiled: dirty, without code, and with
    // compileTried false.
    script.spareValue1 = 5;
    script.dirty = false;
    script.compileTried = true;
    Ky3PureScript *copy = script.clone();
    // clone() returns the base type; the cast proves that the object behind it is still an action
    // script.
    auto *action = dynamic_cast<Ky3PureActionScript *>(copy);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->kind, ky3_ActionPeriodical);
    EXPECT_EQ(action->functionName, script.functionName);
    EXPECT_EQ(action->source, script.source);
    EXPECT_TRUE(action->dirty);
    EXPECT_EQ(action->pyCode, nullptr);
    EXPECT_EQ(action->spareValue1, 0);
    EXPECT_FALSE(action->compileTried);
    // The clone belongs to the caller, who deletes it.
    delete copy;

    // A class script is identified by name instead of functionName, and its clone must carry that
    // over along with the source.
    Ky3PureClassScript classScript;
    classScript.name = "Helper";
    classScript.setScript("class Helper: pass");
    Ky3PureScript *classCopy = classScript.clone();
    auto *asClass = dynamic_cast<Ky3PureClassScript *>(classCopy);
    ASSERT_NE(asClass, nullptr);
    EXPECT_EQ(asClass->name, classScript.name);
    EXPECT_EQ(asClass->source, classScript.source);
    delete classCopy;
}

TEST(Ky3PureScene, HandlerListOperations)
{
    Ky3PureScene scene;
    // A kind outside the valid range gives null instead of a script.
    EXPECT_EQ(scene.createNewActionScript(18), nullptr);
    EXPECT_EQ(scene.createNewActionScript(-1), nullptr);
    Ky3PureActionScript *a = scene.createNewActionScript(ky3_ActionKeyDown);
    Ky3PureActionScript *b = scene.createNewActionScript(ky3_ActionKeyDown);
    EXPECT_EQ(a->kind, ky3_ActionKeyDown);
    Ky3PureActionScript *front = scene.cloneAndLinkActionScript(b, 0);
    // Position 9 is beyond the three scripts linked by now (front, a, b), so the clone goes to the
    // end, at index 3.
    Ky3PureActionScript *back = scene.cloneAndLinkActionScript(a, 9);
    EXPECT_EQ(scene.actionScripts[ky3_ActionKeyDown], (std::vector<Ky3PureActionScript *>{front, a, b, back}));
    EXPECT_EQ(scene.actionScriptToPos(b), 2);
    // The search covers only the list of the kind passed in, so b, a key-down script, is not found
    // among the key-up ones.
    EXPECT_EQ(scene.actionScriptToPos(ky3_ActionKeyUp, b), -1);
    EXPECT_EQ(scene.scriptByPosition(ky3_ActionKeyDown, 3), back);
    // Index 4 is one past the last of four scripts. Both this and the unknown kind 40 below must
    // give null rather than read outside the lists.
    EXPECT_EQ(scene.scriptByPosition(ky3_ActionKeyDown, 4), nullptr);
    EXPECT_EQ(scene.scriptByPosition(40, 0), nullptr);
    scene.removeActionScript(a);
    EXPECT_EQ(scene.actionScripts[ky3_ActionKeyDown].size(), 3u);
    // This script was never linked to the scene and lives on the stack. Removing it must neither
    // shorten the list nor delete the object.
    Ky3PureActionScript stray(ky3_ActionKeyDown);
    scene.removeActionScript(&stray);
    EXPECT_EQ(scene.actionScripts[ky3_ActionKeyDown].size(), 3u);

    Ky3PureClassScript *c1 = scene.createNewClassScript();
    // Inserting at 0 moves c1 to index 1, which the two checks below confirm from both directions.
    Ky3PureClassScript *c2 = scene.cloneAndLinkClassScript(c1, 0);
    EXPECT_EQ(scene.classScriptToPos(c2), 0);
    EXPECT_EQ(scene.classScriptByPosition(1), c1);
    scene.removeClassScript(c2);
    EXPECT_EQ(scene.classScripts, std::vector<Ky3PureClassScript *>{c1});

    // reset() empties the script lists but leaves the scene's name alone.
    scene.name = "kept";
    scene.reset();
    EXPECT_TRUE(scene.classScripts.empty());
    EXPECT_TRUE(scene.actionScripts[ky3_ActionKeyDown].empty());
    EXPECT_EQ(scene.name, PexaUniString("kept"));
}

TEST(Ky3PureScene, FunctionsOfTheCurrentSceneHideTheGlobalOnes)
{
    Ky3PureDocument document;
    Ky3PureScene *root = document.globalScene;
    Ky3PureScene *current = root->createNewSubScene();
    // Sets the name right after creation, before any search can have seen the script without it.
    auto addFunction = [](Ky3PureScene *scene, const char *name) {
        Ky3PureActionScript *script = scene->createNewActionScript(ky3_ActionFunction);
        script->functionName = name;
        return script;
    };
    Ky3PureActionScript *globalDraw = addFunction(root, "draw");
    Ky3PureActionScript *globalOnly = addFunction(root, "only");
    Ky3PureActionScript *currentDraw = addFunction(current, "draw");
    addFunction(current, "draw"); // the first one of a scene wins

    // Receives the scene in which the function was found, which may not be the one the search
    // began in.
    Ky3PureScene *holder = nullptr;
    EXPECT_EQ(current->findFunction("draw", &holder), currentDraw);
    EXPECT_EQ(holder, current);
    // The current scene has no "only", so the search goes on to the global scene and reports root
    // as the holder.
    EXPECT_EQ(current->findFunction("only", &holder), globalOnly);
    EXPECT_EQ(holder, root);
    EXPECT_EQ(root->findFunction("draw", &holder), globalDraw);
    // The previous search left holder at root, so the null check that follows proves that a failed
    // search clears it.
    EXPECT_EQ(current->findFunction("none", &holder), nullptr);
    EXPECT_EQ(holder, nullptr);

    // Functions added after a search are found; a renamed one after its
    // scene is marked.
    Ky3PureActionScript *late = addFunction(root, "late");
    EXPECT_EQ(current->findFunction("late", nullptr), late);
    // The name is assigned directly on the script, so the scene has to be told through
    // markFunctionMapsDirty(). Marking root, which holds the script, is enough even for searches
    // that start in current.
    late->functionName = "renamed";
    root->markFunctionMapsDirty();
    EXPECT_EQ(current->findFunction("late", nullptr), nullptr);
    EXPECT_EQ(current->findFunction("renamed", nullptr), late);
}

TEST(Ky3PureScriptVarList, KeepsNameOrderAndFirstValue)
{
    Ky3PureScriptVarList list;
    // Inserted out of order on purpose. Sorted, "ab" comes before "abc" because it is a prefix of
    // it, then "abd", and the name starting with 'c' is last.
    EXPECT_TRUE(list.insert("abd", "1"));
    EXPECT_TRUE(list.insert("abc", "2"));
    EXPECT_TRUE(list.insert("ab", "3"));
    EXPECT_TRUE(list.insert("caf\xE9", "4"));
    // A duplicate name is refused, and the value stored first, "2", stays instead of "5".
    EXPECT_FALSE(list.insert("abc", "5"));
    ASSERT_NE(list.find("abc"), nullptr);
    EXPECT_EQ(*list.find("abc"), PexaUniString("2"));
    EXPECT_EQ(list.find("zz"), nullptr);

    PexaMemStream stream;
    stream << list;
    // Writing left the position at the end, so the stream is rewound before it is read.
    stream.setposition(0, 0);
    Ky3PureScriptVarList copy;
    // Put in beforehand to show that reading replaces the list's content rather than adding to it.
    copy.insert("old", "x");
    stream >> copy;
    std::vector<PexaUniString> names;
    for (auto &entry : copy.variables)
        names.push_back(entry.second.name);
    EXPECT_EQ(names, (std::vector<PexaUniString>{"ab", "abc", "abd", "caf\xE9"}));
    EXPECT_EQ(copy.find("old"), nullptr);

    // A stream starting with -1 where a list is expected must be rejected with PexaError.
    PexaMemStream negative;
    negative << -1;
    negative.setposition(0, 0);
    EXPECT_THROW(negative >> copy, PexaError);
}

} // namespace
