/*
 * Builds, stores, searches and tears down a tree of scenes, and runs script passes over it. The
 * document owns the tree through globalScene alone; entryScene and currentScene merely point into
 * it, so code that drops scenes also redirects or clears them. In a stream those two pointers
 * become flat positions, indexes in the pre-order that walkBelow produces. The script passes visit
 * scenes in the same parent-first order, and those that take a context put this document into it
 * first.
 */
#include "Ky3PureDocument.h"

#include "Ky3PureCompileScriptContext.h"
#include "Ky3PureScene.h"
#include "PexaError.h"
#include "PexaStreamOperators.h"

#include <algorithm>
#include <memory>

namespace {

// Depth-first pre-order below (not including) scene.
template <typename Visit>
bool walkBelow(Ky3PureScene *scene, Visit &visit)
{
    // A visitor returning true ends the whole walk, as the true is passed up through each level.
    // The visitor travels by reference, so a counter it holds runs on across the recursion.
    for (Ky3PureScene *sub : scene->subScenes) {
        if (visit(sub) || walkBelow(sub, visit))
            return true;
    }
    return false;
}

} // namespace

Ky3PureDocument::Ky3PureDocument()
{
    createGlobalScene();
}

Ky3PureDocument::~Ky3PureDocument()
{
    removeAllScenes();
}

uint32_t Ky3PureDocument::readStoredCount(PexaStreamOperators &stream, long minItemSize)
{
    uint32_t count = 0;
    stream >> count;
    // A minItemSize of zero or less skips the check and returns the count as read.
    if (minItemSize > 0)
        stream.check_count(count, static_cast<unsigned long>(minItemSize));
    return count;
}

void Ky3PureDocument::apply_current_version_to_stream(PexaStreamOperators &stream)
{
    stream.version = currentVersion;
}

void Ky3PureDocument::read_class(PexaStreamOperators &stream)
{
    // Emptying the document before the tag is checked means a wrong tag, thrown outside the try
    // below, also leaves no scenes.
    reset();
    uint32_t readTag = 0;
    stream >> readTag;
    if (readTag != tag)
        throw PexaError(4);
    try {
        // The comparison is unsigned and comes before the cast: a stored 7 gives 4, and 0xFFFFFFFF
        // gives 4 too, not -1.
        uint32_t readVersion = 0;
        stream >> readVersion;
        // Versions past the current one read like it.
        stream.version = readVersion > static_cast<uint32_t>(currentVersion) ? currentVersion
                                                                              : static_cast<int32_t>(readVersion);
        // Creating the root also makes it entry and current scene, the fallback when a stored
        // position finds no scene. The tree must be read before the positions, which are looked up
        // in it.
        createGlobalScene();
        stream >> *globalScene;
        uint32_t position = 0;
        stream >> position;
        if (Ky3PureScene *scene = findSceneByFlatPosition(static_cast<int32_t>(position)))
            currentScene = scene;
        stream >> position;
        if (Ky3PureScene *scene = findSceneByFlatPosition(static_cast<int32_t>(position)))
            entryScene = scene;
        // For a record below version 2, extraValue keeps the value it had before the read.
        if (stream.version >= 2)
            stream >> extraValue;
    } catch (...) {
        // Nothing half-read stays behind.
        removeAllScenes();
        throw;
    }
}

void Ky3PureDocument::write_class(PexaStreamOperators &stream)
{
    stream << tag << static_cast<uint32_t>(currentVersion);
    stream.version = currentVersion;
    if (!globalScene)
        createGlobalScene();
    // The order must match read_class. The root's position -1 is stored as 0xFFFFFFFF and cast
    // back to -1 on reading.
    stream << *globalScene;
    stream << static_cast<uint32_t>(findSceneFlatPosition(currentScene));
    stream << static_cast<uint32_t>(findSceneFlatPosition(entryScene));
    stream << extraValue;
}

void Ky3PureDocument::reset()
{
    removeAllScenes();
}

bool Ky3PureDocument::isCurrentSceneValid()
{
    return globalScene && globalScene->containsScene(currentScene);
}

bool Ky3PureDocument::isEntrySceneValid()
{
    return globalScene && globalScene->containsScene(entryScene);
}

void Ky3PureDocument::setNewGlobalScene(Ky3PureScene *scene)
{
    // Going on with the same scene would delete the very tree being installed. A null scene is
    // accepted and leaves the document without scenes.
    if (scene == globalScene)
        return;
    // A scene of the old tree is taken out of it before the tree goes.
    if (scene && scene->parent && globalScene && globalScene->containsScene(scene)) {
        // Relies on a scene with a parent being listed in that parent's subScenes.
        auto &siblings = scene->parent->subScenes;
        siblings.erase(std::find(siblings.begin(), siblings.end(), scene));
        scene->parent = nullptr;
    }
    removeAllScenes();
    globalScene = entryScene = currentScene = scene;
}

// Of several scenes with the same name, the first in pre-order wins, starting with the global
// scene.
Ky3PureScene *Ky3PureDocument::findSceneByName(const PexaUniString &name)
{
    if (!globalScene)
        return nullptr;
    if (globalScene->name == name)
        return globalScene;
    Ky3PureScene *found = nullptr;
    auto visit = [&](Ky3PureScene *scene) {
        if (scene->name == name)
            found = scene;
        return found != nullptr;
    };
    walkBelow(globalScene, visit);
    return found;
}

void Ky3PureDocument::removeAllScenes()
{
    // The pointers are cleared first, so the document already shows no scenes while the tree is
    // destroyed.
    Ky3PureScene *scene = globalScene;
    globalScene = entryScene = currentScene = nullptr;
    delete scene;
}

void Ky3PureDocument::removeScene(Ky3PureScene *scene)
{
    if (!scene || !globalScene)
        return;
    if (scene == globalScene) {
        removeAllScenes();
        createGlobalScene();
        return;
    }
    // Only scenes of this document's tree are removed.
    if (!globalScene->containsScene(scene) || !scene->parent)
        return;
    // Both pointers move to the parent before the removal, while the subtree can still be
    // searched.
    Ky3PureScene *parent = scene->parent;
    if (scene->containsScene(entryScene))
        entryScene = parent;
    if (scene->containsScene(currentScene))
        currentScene = parent;
    parent->removeSubScene(scene);
}

int Ky3PureDocument::findSceneFlatPosition(Ky3PureScene *scene)
{
    if (!globalScene || !scene)
        return -3;
    if (scene == globalScene)
        return -1;
    // With root children A and B, and A1 below A, the positions are A 0, A1 1 and B 2.
    int index = -1;
    int position = -3;
    auto visit = [&](Ky3PureScene *candidate) {
        ++index;
        if (candidate == scene)
            position = index;
        return position >= 0;
    };
    walkBelow(globalScene, visit);
    return position;
}

Ky3PureScene *Ky3PureDocument::findSceneByFlatPosition(int position)
{
    if (position == -1)
        return globalScene;
    if (position == -2)
        return currentScene;
    if (position < 0 || !globalScene)
        return nullptr;
    int index = -1;
    Ky3PureScene *found = nullptr;
    auto visit = [&](Ky3PureScene *candidate) {
        if (++index == position)
            found = candidate;
        return found != nullptr;
    };
    walkBelow(globalScene, visit);
    return found;
}

// The global scene takes entry 0, so a scene at flat position p is entry p + 1 here. Without a
// global scene the list is empty, not null.
std::vector<Ky3PureScene *> *Ky3PureDocument::generateFlatSceneList()
{
    auto *list = new std::vector<Ky3PureScene *>;
    if (!globalScene)
        return list;
    list->push_back(globalScene);
    auto visit = [list](Ky3PureScene *scene) {
        list->push_back(scene);
        return false;
    };
    walkBelow(globalScene, visit);
    return list;
}

void Ky3PureDocument::createGlobalScene()
{
    if (globalScene)
        return;
    globalScene = new Ky3PureScene;
    globalScene->name = "root";
    // Pointers already set are kept.
    if (!entryScene)
        entryScene = globalScene;
    if (!currentScene)
        currentScene = globalScene;
}

// ---- document-wide script passes

namespace {

// Frees the generated list and returns a copy, so a pass runs over the scenes as they stood at its
// start; none may be deleted during it.
std::vector<Ky3PureScene *> flatScenes(Ky3PureDocument &document)
{
    std::unique_ptr<std::vector<Ky3PureScene *>> list(document.generateFlatSceneList());
    return *list;
}

// The rebuilding flag is passed by value: it reaches the scenes below a rebuilt one but not its
// siblings. If A is dirty and its sibling B is not, A's children get true and B gets false.
// Parents are built before the children that inherit from them.
void updateClassesBelow(Ky3PureScene *scene, bool rebuilding, Ky3PureCompileScriptContext &context)
{
    if (scene->hasDirtyPyClasses()) {
        if (!rebuilding) {
            // Everything below a rebuilt scene inherits from it: rebuild it all.
            scene->freePyClassesAll();
            rebuilding = true;
        }
        scene->buildPyClassesOfThisScene(context);
    }
    for (Ky3PureScene *sub : scene->subScenes)
        updateClassesBelow(sub, rebuilding, context);
}

} // namespace

void Ky3PureDocument::updatePyClasses(Ky3PureCompileScriptContext &context)
{
    context.document = this;
    if (globalScene)
        updateClassesBelow(globalScene, false, context);
}

void Ky3PureDocument::compilePyActionScripts(Ky3PureCompileScriptContext &context)
{
    context.document = this;
    context.classMode = false;
    for (Ky3PureScene *scene : flatScenes(*this)) {
        for (int kind = 0; kind < ky3_ActionScriptTypeCount; ++kind) {
            // Scene and kind are set again before each kind's scripts, so processScript finds the
            // place they belong to.
            context.scene = scene;
            context.actionType = kind;
            for (Ky3PureActionScript *script : scene->actionScripts[kind])
                script->processScript(context);
        }
    }
}

void Ky3PureDocument::buildAllPyGlobalDictionaries()
{
    for (Ky3PureScene *scene : flatScenes(*this))
        scene->buildPyGlobalDictionary();
}

// Parents run before their children on exit as well as on enter.
void Ky3PureDocument::executePyEnterExitPlayActionScripts(Ky3PureCompileScriptContext &context, bool enter)
{
    context.document = this;
    for (Ky3PureScene *scene : flatScenes(*this))
        scene->evalActionScriptOfThisScene(enter ? ky3_ActionEnterPlay : ky3_ActionExitPlay, context);
}
