/*
 * Manages a tree of scenes in which each scene owns its media sets, handler scripts sorted by
 * kind, class scripts and sub-scenes, and deletes them itself. Lookups walk the parent pointers
 * upward, so a scene also sees what its ancestors hold, with its own items first. Function lookups
 * go through a cached map that has to be marked dirty when function scripts or parents change. For
 * scripts, buildPyClasses fills the class dictionaries from the global scene down,
 * buildPyGlobalDictionary copies the result, and evalActionScriptHierarchy runs the handlers in
 * that same downward order.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PureScene.h"

#include "Ky3PureAbstractMedia.h"
#include "Ky3PureCompileScriptContext.h"
#include "Ky3PureDocument.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePythonRuntime.h"
#include "PexaError.h"
#include "PexaStreamOperators.h"

#include <algorithm>
#include <iterator>
#include <cstdio>

namespace {

// Compares pointers only and never looks into item, so it may be asked about an item that has
// already been deleted. Gives -1 when the item is not in the list.
template <typename T>
int positionIn(const std::vector<T *> &list, const T *item)
{
    auto found = std::find(list.begin(), list.end(), item);
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

// Gives null for a position outside the list, so callers may pass one unchecked.
template <typename T>
T *itemAt(const std::vector<T *> &list, int pos)
{
    return pos >= 0 && pos < static_cast<int>(list.size()) ? list[pos] : nullptr;
}

// Removes item from list and deletes it when it is there.
template <typename T>
void eraseAndDelete(std::vector<T *> &list, T *item)
{
    auto found = std::find(list.begin(), list.end(), item);
    if (found == list.end())
        return;
    // The entry goes before the object does, so the list holds no pointer to a deleted item while
    // the destructor runs.
    list.erase(found);
    delete item;
}

template <typename T>
void deleteAll(std::vector<T *> &list)
{
    // Take the list first: deleting an item must never see a half-cleared list.
    std::vector<T *> items;
    items.swap(list);
    for (T *item : items)
        delete item;
}

// Inserts at pos when 0 <= pos < count, else appends.
template <typename T>
void insertOrAppend(std::vector<T *> &list, T *item, int pos)
{
    if (pos >= 0 && pos < static_cast<int>(list.size()))
        list.insert(list.begin() + pos, item);
    else
        list.push_back(item);
}

// Flat indices run upward: this scene's own items first, then the parent's.
template <typename T, typename ListOf>
T *flatItem(Ky3PureScene *scene, int index, Ky3PureScene **holder, ListOf listOf)
{
    // Cleared first, so that holder is null on each path that finds nothing.
    if (holder)
        *holder = nullptr;
    if (index < 0)
        return nullptr;
    for (; scene; scene = scene->parent) {
        auto &list = listOf(scene);
        if (index < static_cast<int>(list.size())) {
            if (holder)
                *holder = scene;
            return list[index];
        }
        // Makes the index relative to the parent's list. With two own items and three in the
        // parent, index 3 becomes 1 and gives the parent's second item.
        index -= static_cast<int>(list.size());
    }
    return nullptr;
}

// Counts the items of the scene and its ancestors; valid indices for flatItem run from 0 to this
// count less one.
template <typename ListOf>
int flatCount(Ky3PureScene *scene, ListOf listOf)
{
    int count = 0;
    for (; scene; scene = scene->parent)
        count += static_cast<int>(listOf(scene).size());
    return count;
}

// The inverse of flatItem: the position in the holding scene plus the sizes of the lists passed on
// the way up. An item at position 1 of the parent, below a scene with two items, has flat position
// 3.
template <typename T, typename ListOf>
int flatPosition(Ky3PureScene *scene, const T *item, ListOf listOf)
{
    int base = 0;
    for (; scene; scene = scene->parent) {
        auto &list = listOf(scene);
        int pos = positionIn(list, item);
        if (pos >= 0)
            return base + pos;
        base += static_cast<int>(list.size());
    }
    return -1;
}

// The scene and its ancestors, from the global scene down to the scene.
std::vector<Ky3PureScene *> chainFromGlobal(Ky3PureScene *scene)
{
    std::vector<Ky3PureScene *> chain;
    for (; scene; scene = scene->parent)
        chain.push_back(scene);
    std::reverse(chain.begin(), chain.end());
    return chain;
}

} // namespace

// reset leaves the global dictionary alone, so it is released here separately.
Ky3PureScene::~Ky3PureScene()
{
    reset();
    freePyGlobalDictionary();
}

// Walks up from the argument instead of searching down the tree, so the cost is the depth of
// scene. A scene contains itself, which the callers that guard against cycles rely on.
bool Ky3PureScene::containsScene(const Ky3PureScene *scene) const
{
    if (!scene)
        return false;
    for (const Ky3PureScene *walk = scene; walk; walk = walk->parent) {
        if (walk == this)
            return true;
    }
    return false;
}

// Empties the scene but keeps its name, note, parent and global dictionary. The maps are marked
// first, while the sub-scenes still exist, because the maps point to scripts that are about to be
// deleted.
void Ky3PureScene::reset()
{
    markFunctionMapsDirty();
    functionMap.clear();
    freePyClasses();
    deleteAll(mediaSets);
    deleteAll(subScenes);
    for (auto &list : actionScripts)
        deleteAll(list);
    deleteAll(classScripts);
}

// Copies the content deeply and belongs to the caller. The top copy is not linked to this scene's
// parent, while copied sub-scenes point to their new parent. Dictionaries and the function map are
// not copied.
Ky3PureScene *Ky3PureScene::clone()
{
    auto *copy = new Ky3PureScene;
    copy->name = name;
    copy->note = note;
    for (Ky3PureMediaSet *set : mediaSets)
        copy->mediaSets.push_back(set->clone());
    for (int kind = 0; kind < ky3_ActionScriptTypeCount; ++kind) {
        // clone returns a more general pointer type, hence the cast back to the script's own
        // class.
        for (Ky3PureActionScript *script : actionScripts[kind])
            copy->actionScripts[kind].push_back(static_cast<Ky3PureActionScript *>(script->clone()));
    }
    for (Ky3PureClassScript *script : classScripts)
        copy->classScripts.push_back(static_cast<Ky3PureClassScript *>(script->clone()));
    for (Ky3PureScene *sub : subScenes) {
        Ky3PureScene *subCopy = sub->clone();
        subCopy->parent = copy;
        copy->subScenes.push_back(subCopy);
    }
    return copy;
}

// ---- stream form

void Ky3PureScene::read_class(PexaStreamOperators &stream)
{
    readScene(stream, 0);
}

// Replaces the content of the scene with the stored one, in the order write_class puts it out.
// Each item is linked into its list before it is read, so if reading throws, what was read so far
// is still owned by the tree and is freed with it.
void Ky3PureScene::readScene(PexaStreamOperators &stream, int depth)
{
    reset();
    stream >> name >> note;

    uint32_t count = Ky3PureDocument::readStoredCount(stream, Ky3PureMediaSet::minStreamSize);
    for (uint32_t i = 0; i < count; ++i)
        stream >> *createNewMediaSet();

    // Each stored kind takes at least the four bytes of its own script count, hence the 4.
    uint32_t kinds = Ky3PureDocument::readStoredCount(stream, 4);
    for (uint32_t kind = 0; kind < kinds; ++kind) {
        count = Ky3PureDocument::readStoredCount(stream, Ky3PureActionScript::minStreamSize);
        for (uint32_t i = 0; i < count; ++i) {
            if (ky3_isActionScriptType(kind)) {
                stream >> *createNewActionScript(static_cast<int>(kind));
            } else {
                // Kinds this version does not know are read and dropped.
                Ky3PureActionScript skipped;
                stream >> skipped;
            }
        }
    }

    count = Ky3PureDocument::readStoredCount(stream, Ky3PureClassScript::minStreamSize);
    for (uint32_t i = 0; i < count; ++i)
        stream >> *createNewClassScript();

    count = Ky3PureDocument::readStoredCount(stream, minStreamSize);
    // Bounds the recursion for deeply nested data. A scene at maxStreamDepth still loads if it has
    // no sub-scenes; one that has them throws before any is created.
    if (count > 0 && depth >= maxStreamDepth)
        throw PexaError(4);
    for (uint32_t i = 0; i < count; ++i)
        createNewSubScene()->readScene(stream, depth + 1);
}

// Each list is preceded by its size as a uint32_t, and readScene depends on this exact order. The
// number of kinds is stored too, so a reader that knows fewer kinds can still get past the extra
// ones.
void Ky3PureScene::write_class(PexaStreamOperators &stream)
{
    stream << name << note;
    stream << static_cast<uint32_t>(mediaSets.size());
    for (Ky3PureMediaSet *set : mediaSets)
        stream << *set;
    stream << static_cast<uint32_t>(ky3_ActionScriptTypeCount);
    for (const auto &list : actionScripts) {
        stream << static_cast<uint32_t>(list.size());
        for (Ky3PureActionScript *script : list)
            stream << *script;
    }
    stream << static_cast<uint32_t>(classScripts.size());
    for (Ky3PureClassScript *script : classScripts)
        stream << *script;
    stream << static_cast<uint32_t>(subScenes.size());
    for (Ky3PureScene *sub : subScenes)
        stream << *sub;
}

// ---- class scripts

Ky3PureClassScript *Ky3PureScene::createNewClassScript()
{
    // Owned by the scene from the start; the pointer returned is for filling it in.
    classScripts.push_back(new Ky3PureClassScript);
    return classScripts.back();
}

// Links a copy, so the script passed in stays with its owner and may come from another scene. A
// pos outside the list, such as -1, appends.
Ky3PureClassScript *Ky3PureScene::cloneAndLinkClassScript(Ky3PureClassScript *script, int pos)
{
    if (!script)
        return nullptr;
    auto *copy = static_cast<Ky3PureClassScript *>(script->clone());
    insertOrAppend(classScripts, copy, pos);
    return copy;
}

void Ky3PureScene::removeClassScript(Ky3PureClassScript *script)
{
    eraseAndDelete(classScripts, script);
}

int Ky3PureScene::classScriptToPos(Ky3PureClassScript *script)
{
    return positionIn(classScripts, script);
}

Ky3PureClassScript *Ky3PureScene::classScriptByPosition(int pos)
{
    return itemAt(classScripts, pos);
}

void Ky3PureScene::removeAllClassScripts()
{
    deleteAll(classScripts);
}

// These selectors tell the flat helpers which list to use; they return references so that no list
// is copied on the walk upward.
static auto classScriptsOf = [](Ky3PureScene *scene) -> std::vector<Ky3PureClassScript *> & {
    return scene->classScripts;
};

static auto mediaSetsOf = [](Ky3PureScene *scene) -> std::vector<Ky3PureMediaSet *> & { return scene->mediaSets; };

int Ky3PureScene::getNFlatClassScripts()
{
    return flatCount(this, classScriptsOf);
}

Ky3PureClassScript *Ky3PureScene::getFlatClassScripts(int index, Ky3PureScene **scene)
{
    return flatItem<Ky3PureClassScript>(this, index, scene, classScriptsOf);
}

// Own items come first in the flat order, so comparing with the own count is enough. With two own
// scripts, 1 is in this scene and 2 belongs to an ancestor. A negative index also gives true.
bool Ky3PureScene::isFlatClassScriptsIndexInThisScene(int index)
{
    return index < static_cast<int>(classScripts.size());
}

int Ky3PureScene::classScriptToFlatPos(Ky3PureClassScript *script)
{
    return flatPosition(this, script, classScriptsOf);
}

// Same order as the flat indices, so list[i] is what getFlatClassScripts gives for i.
void Ky3PureScene::buildFlatListOfClassScript(std::vector<Ky3PureClassScript *> &list)
{
    list.clear();
    for (Ky3PureScene *scene = this; scene; scene = scene->parent)
        list.insert(list.end(), scene->classScripts.begin(), scene->classScripts.end());
}

// ---- handler scripts

std::vector<Ky3PureActionScript *> *Ky3PureScene::listOfScript(Ky3PureActionScript *script)
{
    if (!script)
        return nullptr;
    // A script normally sits in the list of its own kind; a stored kind that
    // names no list is never used as an index.
    if (ky3_isActionScriptType(script->kind) && positionIn(actionScripts[script->kind], script) >= 0)
        return &actionScripts[script->kind];
    // Finds a script whose kind no longer agrees with the list it was put in.
    for (auto &list : actionScripts) {
        if (positionIn(list, script) >= 0)
            return &list;
    }
    return nullptr;
}

// Gives null for a kind that has no list, so callers must test either the kind or the result.
Ky3PureActionScript *Ky3PureScene::createNewActionScript(int kind)
{
    if (!ky3_isActionScriptType(kind))
        return nullptr;
    actionScripts[kind].push_back(new Ky3PureActionScript(kind));
    // Only function scripts appear in the function maps, so other kinds leave them valid.
    if (kind == ky3_ActionFunction)
        markFunctionMapsDirty();
    return actionScripts[kind].back();
}

// The copy goes into the list of the script's own kind, and the source stays untouched. As with
// class scripts, a pos outside the list appends.
Ky3PureActionScript *Ky3PureScene::cloneAndLinkActionScript(Ky3PureActionScript *script, int pos)
{
    if (!script || !ky3_isActionScriptType(script->kind))
        return nullptr;
    auto *copy = static_cast<Ky3PureActionScript *>(script->clone());
    insertOrAppend(actionScripts[script->kind], copy, pos);
    if (copy->kind == ky3_ActionFunction)
        markFunctionMapsDirty();
    return copy;
}

void Ky3PureScene::removeActionScript(Ky3PureActionScript *script)
{
    auto *list = listOfScript(script);
    if (!list)
        return;
    // Decided by the list the script sits in, not by its kind field, since the two may differ.
    // Without the mark, findFunction could return the deleted script here or in a sub-scene.
    if (list == &actionScripts[ky3_ActionFunction])
        markFunctionMapsDirty();
    eraseAndDelete(*list, script);
}

int Ky3PureScene::actionScriptToPos(Ky3PureActionScript *script)
{
    auto *list = listOfScript(script);
    return list ? positionIn(*list, script) : -1;
}

// Searches only the list of the given kind, whereas the overload above finds the script in
// whichever list holds it.
int Ky3PureScene::actionScriptToPos(int kind, Ky3PureActionScript *script)
{
    return ky3_isActionScriptType(kind) ? positionIn(actionScripts[kind], script) : -1;
}

Ky3PureActionScript *Ky3PureScene::scriptByPosition(int kind, int pos)
{
    return ky3_isActionScriptType(kind) ? itemAt(actionScripts[kind], pos) : nullptr;
}

void Ky3PureScene::removeAllActionScripts()
{
    markFunctionMapsDirty();
    for (auto &list : actionScripts)
        deleteAll(list);
}

int Ky3PureScene::getNFlatActionScripts(int kind)
{
    if (!ky3_isActionScriptType(kind))
        return 0;
    // The lambda returns auto & so that the helper sees the scene's own list and not a copy.
    return flatCount(this, [kind](Ky3PureScene *scene) -> auto & { return scene->actionScripts[kind]; });
}

Ky3PureActionScript *Ky3PureScene::getFlatActionScripts(int kind, int index, Ky3PureScene **scene)
{
    // Clears the output as flatItem does on failure, so callers see the same result for a bad kind
    // as for a bad index.
    if (!ky3_isActionScriptType(kind)) {
        if (scene)
            *scene = nullptr;
        return nullptr;
    }
    return flatItem<Ky3PureActionScript>(this, index, scene,
                                         [kind](Ky3PureScene *s) -> auto & { return s->actionScripts[kind]; });
}

bool Ky3PureScene::isFlatActionScriptsIndexInThisScene(int kind, int index)
{
    // A negative index counts as belonging to this scene, even when the kind is unknown.
    if (index < 0)
        return true;
    return ky3_isActionScriptType(kind) && index < static_cast<int>(actionScripts[kind].size());
}

int Ky3PureScene::actionScriptToFlatPos(int kind, Ky3PureActionScript *script)
{
    if (!ky3_isActionScriptType(kind))
        return -1;
    return flatPosition(this, script, [kind](Ky3PureScene *s) -> auto & { return s->actionScripts[kind]; });
}

// ---- media sets

void Ky3PureScene::link(Ky3PureMediaSet *set, int pos)
{
    // The scene takes ownership, so the set must not be in another scene's list, or both would
    // delete it. Here a negative pos inserts at the front, unlike createNewMediaSet(pos), which
    // appends.
    if (!set)
        return;
    if (pos <= 0)
        mediaSets.insert(mediaSets.begin(), set);
    else if (pos >= static_cast<int>(mediaSets.size()))
        mediaSets.push_back(set);
    else
        mediaSets.insert(mediaSets.begin() + pos, set);
}

void Ky3PureScene::link(Ky3PureMediaSet *set)
{
    if (set)
        mediaSets.push_back(set);
}

// Takes the set out without deleting it; ownership passes back to the caller.
void Ky3PureScene::unlink(Ky3PureMediaSet *set)
{
    auto found = std::find(mediaSets.begin(), mediaSets.end(), set);
    if (found != mediaSets.end())
        mediaSets.erase(found);
}

Ky3PureMediaSet *Ky3PureScene::createNewMediaSet(int pos)
{
    auto *set = new Ky3PureMediaSet;
    insertOrAppend(mediaSets, set, pos);
    return set;
}

Ky3PureMediaSet *Ky3PureScene::createNewMediaSet()
{
    mediaSets.push_back(new Ky3PureMediaSet);
    return mediaSets.back();
}

void Ky3PureScene::removeAllMediaSets()
{
    deleteAll(mediaSets);
}

void Ky3PureScene::removeMediaSet(Ky3PureMediaSet *set)
{
    eraseAndDelete(mediaSets, set);
}

// Puts a copy of newSet in the old position, so the caller keeps newSet. oldSet is deleted, and
// pointers to it end here; nothing happens if it is not in this scene.
void Ky3PureScene::replaceMediaSet(Ky3PureMediaSet *oldSet, Ky3PureMediaSet *newSet)
{
    int pos = positionIn(mediaSets, oldSet);
    if (pos < 0 || !newSet || newSet == oldSet)
        return;
    mediaSets[pos] = newSet->clone();
    delete oldSet;
}

int Ky3PureScene::findSetPosition(Ky3PureMediaSet *set)
{
    return positionIn(mediaSets, set);
}

Ky3PureMediaSet *Ky3PureScene::findSetByPosition(int pos)
{
    return itemAt(mediaSets, pos);
}

// Exchanges the pointers only, so both sets keep their address; a position out of range changes
// nothing.
void Ky3PureScene::swapSetByPos(int a, int b)
{
    int count = static_cast<int>(mediaSets.size());
    if (a == b || a < 0 || b < 0 || a >= count || b >= count)
        return;
    std::swap(mediaSets[a], mediaSets[b]);
}

// Moves by copying: the returned set is a new object and the original is deleted, so pointers to
// it must be renewed. Gives null when nothing moved.
Ky3PureMediaSet *Ky3PureScene::moveSetByPos(int from, int to)
{
    Ky3PureMediaSet *set = itemAt(mediaSets, from);
    if (from == to || !set)
        return nullptr;
    Ky3PureMediaSet *copy = set->clone();
    // The original is still in the list here, so to counts with it. Moving 0 to 2 in A B C gives A
    // B A' C and then B A' C, with the copy ending at position 1; moving 2 to 0 gives C' A B.
    link(copy, to);
    removeMediaSet(set);
    return copy;
}

int Ky3PureScene::getNFlatMediaSets()
{
    return flatCount(this, mediaSetsOf);
}

Ky3PureMediaSet *Ky3PureScene::getFlatMediaSets(int index, Ky3PureScene **scene)
{
    return flatItem<Ky3PureMediaSet>(this, index, scene, mediaSetsOf);
}

bool Ky3PureScene::isFlatMediaSetIndexInThisScene(int index)
{
    return index < static_cast<int>(mediaSets.size());
}

// The nearest scene with a match wins. The outputs are written only on success, so callers must
// look at the returned pointer first.
Ky3PureAbstractMedia *Ky3PureScene::searchMedia(const PexaUniString &setName, const PexaUniString &mediaName,
                                                Ky3PureMediaSet **set, Ky3PureScene **scene)
{
    for (Ky3PureScene *walk = this; walk; walk = walk->parent) {
        for (Ky3PureMediaSet *candidate : walk->mediaSets) {
            // The search goes on after a set of the right name that lacks the medium, so a later
            // set of the same name, or one in an ancestor, can still supply it.
            if (candidate->name != setName)
                continue;
            for (Ky3PureAbstractMedia *media : candidate->medias) {
                if (media->name == mediaName) {
                    if (set)
                        *set = candidate;
                    if (scene)
                        *scene = walk;
                    return media;
                }
            }
        }
    }
    return nullptr;
}

// ---- sub-scenes

void Ky3PureScene::removeAllSubScenes()
{
    deleteAll(subScenes);
}

void Ky3PureScene::removeSubScene(Ky3PureScene *scene)
{
    eraseAndDelete(subScenes, scene);
}

Ky3PureScene *Ky3PureScene::createNewSubScene()
{
    auto *scene = new Ky3PureScene;
    // The parent is set before the scene is returned, so lookups from it reach the ancestors at
    // once.
    scene->parent = this;
    subScenes.push_back(scene);
    return scene;
}

int Ky3PureScene::findSubScenePos(Ky3PureScene *scene)
{
    return positionIn(subScenes, scene);
}

// Hands the sub-scenes to target in their order; those that cannot move stay here.
void Ky3PureScene::moveAllSubScenesToScene(Ky3PureScene *target)
{
    if (!target)
        return;
    std::vector<Ky3PureScene *> moving;
    // Empties the list up front, so the ones that stay can be pushed back during the loop, and
    // target may even be this scene.
    moving.swap(subScenes);
    for (Ky3PureScene *scene : moving) {
        if (scene == target) {
            subScenes.push_back(scene);
            continue;
        }
        // A scene cannot become a child of its own subtree.
        if (scene->containsScene(target)) {
            subScenes.push_back(scene);
            continue;
        }
        scene->parent = target;
        // The moved subtree now inherits functions from other ancestors, so its cached maps no
        // longer hold.
        scene->markFunctionMapsDirty();
        target->subScenes.push_back(scene);
    }
}

void Ky3PureScene::link_subscene(Ky3PureScene *scene, int pos)
{
    // Refuses this scene itself and its ancestors, since linking one would close a loop and the
    // walks along parent would not end.
    if (!scene || scene->containsScene(this))
        return;
    // A pos equal to the count is accepted and means the end. Only this scene's list is changed,
    // so the caller must already have taken the scene out of any former parent's list.
    if (pos >= 0 && pos <= static_cast<int>(subScenes.size()))
        subScenes.insert(subScenes.begin() + pos, scene);
    else
        subScenes.push_back(scene);
    scene->parent = this;
    scene->markFunctionMapsDirty();
}

// ---- functions

void Ky3PureScene::markFunctionMapsDirty()
{
    functionMapDirty = true;
    for (Ky3PureScene *sub : subScenes)
        sub->markFunctionMapsDirty();
}

// Collects the functions visible from this scene. The names are read here, so a later change to a
// functionName goes unnoticed until the map is marked dirty again.
void Ky3PureScene::buildFunctionMap()
{
    functionMap.clear();
    functionMapDirty = false;
    for (Ky3PureScene *scene = this; scene; scene = scene->parent) {
        // emplace keeps an existing entry, and the walk starts at this scene, so a function here
        // hides one of the same name in an ancestor. Within one scene the first in the list wins.
        for (Ky3PureActionScript *script : scene->actionScripts[ky3_ActionFunction])
            functionMap.emplace(script->functionName, std::make_pair(script, scene));
    }
}

// Rebuilds the map on demand, so many changes in a row cost one rebuild. The scene output is the
// one that holds the function, which may be an ancestor.
Ky3PureActionScript *Ky3PureScene::findFunction(const PexaUniString &functionName, Ky3PureScene **scene)
{
    if (functionMapDirty)
        buildFunctionMap();
    auto found = functionMap.find(functionName);
    if (found == functionMap.end()) {
        if (scene)
            *scene = nullptr;
        return nullptr;
    }
    if (scene)
        *scene = found->second.second;
    return found->second.first;
}

// ---- script dictionaries

void Ky3PureScene::freePyClasses()
{
    Ky3PurePythonRuntime::release(pyClasses);
}

void Ky3PureScene::freePyGlobalDictionary()
{
    Ky3PurePythonRuntime::release(pyGlobalDictionary);
}

// Descendants' dictionaries began as copies of this scene's, so they are dropped along with it.
void Ky3PureScene::freePyClassesAll()
{
    freePyClasses();
    for (Ky3PureScene *sub : subScenes)
        sub->freePyClassesAll();
}

// True when there is no dictionary yet, or when a class script was changed or has no compiled
// code. Looks at this scene only; buildPyClasses walks the ancestors.
bool Ky3PureScene::hasDirtyPyClasses()
{
    if (!pyClasses)
        return true;
    for (Ky3PureClassScript *script : classScripts) {
        if (script->dirty || !script->pyCode)
            return true;
    }
    return false;
}

// Rebuilds this scene's class dictionary and runs its class scripts in list order. The parent's
// dictionary should be built first, as this one starts from a copy of it. Without executeCode no
// dictionary is made, and the scripts are processed with those already in the context.
void Ky3PureScene::buildPyClassesOfThisScene(Ky3PureCompileScriptContext &context)
{
    if (!Py_IsInitialized())
        return;
    Ky3PurePythonLock lock;
    freePyClasses();
    context.classMode = true;
    context.scene = this;
    PyObject *previousLocals = context.localDict;
    PyObject *previousGlobals = context.globalDict;
    if (context.executeCode) {
        if (parent && parent->pyClasses) {
            // A copy, so names defined by this scene's classes do not show up in the parent.
            pyClasses = PyDict_Copy(parent->pyClasses);
        } else {
            PyObject *module = PyImport_ImportModule("orbisel");
            if (module) {
                // PyModule_GetDict gives a borrowed reference, so the copy is made before the
                // module is released.
                pyClasses = PyDict_Copy(PyModule_GetDict(module));
                Py_DECREF(module);
            } else {
                // Without the script module the classes start from nothing.
                PyErr_Clear();
                pyClasses = PyDict_New();
            }
        }
        if (!pyClasses)
            PyErr_Clear();
        // Done for the global scene only; sub-scenes get both entries by copying their parent's
        // dictionary.
        if (pyClasses && !parent) {
            PyObject *moduleName = PyUnicode_FromString("Orbisel");
            if (moduleName) {
                PyDict_SetItemString(pyClasses, "__name__", moduleName);
                Py_DECREF(moduleName);
            }
            PyObject *builtins = PyImport_ImportModule("builtins");
            if (!builtins || PyDict_SetItemString(pyClasses, "__builtins__", builtins) < 0) {
                PyErr_Clear();
                std::printf("PYTHON: can't add __builtins__ to classes!\n");
            }
            Py_XDECREF(builtins);
        }
        // One dictionary serves as locals and globals, so that methods of the classes can find the
        // other names defined at the top level of the scripts.
        context.localDict = pyClasses;
        context.globalDict = pyClasses;
    }
    for (Ky3PureClassScript *script : classScripts)
        script->processScript(context);
    // The class dictionary belongs to the scene; the context does not keep it.
    context.localDict = previousLocals;
    context.globalDict = previousGlobals;
}

// Returns without work when neither this scene nor an ancestor is dirty.
void Ky3PureScene::buildPyClasses(Ky3PureCompileScriptContext &context)
{
    Ky3PureScene *dirtyScene = nullptr;
    for (Ky3PureScene *walk = this; walk; walk = walk->parent) {
        if (walk->hasDirtyPyClasses()) {
            dirtyScene = walk;
            break;
        }
    }
    if (!dirtyScene)
        return;
    dirtyScene->freePyClassesAll();
    // Parents come first, because each scene starts from a copy of its parent's pyClasses.
    for (Ky3PureScene *scene : chainFromGlobal(dirtyScene)) {
        // The context gathers errors over several scenes, so only growth counts as a failure of
        // this one. Scenes further down would copy an incomplete dictionary, so the loop stops.
        size_t errorsBefore = context.errors.size();
        scene->buildPyClassesOfThisScene(context);
        if (context.errors.size() > errorsBefore)
            break;
    }
}

// Gives the scene a fresh copy of its class dictionary, so names stored in it later do not alter
// pyClasses. Without pyClasses it stays null, so buildPyClasses has to come first.
void Ky3PureScene::buildPyGlobalDictionary()
{
    freePyGlobalDictionary();
    if (pyClasses) {
        Ky3PurePythonLock lock;
        pyGlobalDictionary = PyDict_Copy(pyClasses);
        if (!pyGlobalDictionary)
            PyErr_Clear();
    }
}

void Ky3PureScene::evalActionScriptOfThisScene(int kind, Ky3PureCompileScriptContext &context)
{
    // The context is set up before the kind is checked, so it describes this scene even when
    // nothing runs.
    context.scene = this;
    context.executeCode = true;
    context.classMode = false;
    context.actionType = kind;
    if (!ky3_isActionScriptType(kind))
        return;
    // A handler may add or remove handlers of its scene: run those that were
    // there when the run began and are still there. A few are noted on the
    // stack, as events run one or two handlers each.
    const std::vector<Ky3PureActionScript *> &live = actionScripts[kind];
    Ky3PureActionScript *few[8];
    std::vector<Ky3PureActionScript *> many;
    Ky3PureActionScript **scripts = few;
    const size_t count = live.size();
    if (count > std::size(few)) {
        many = live;
        scripts = many.data();
    } else {
        std::copy(live.begin(), live.end(), few);
    }
    for (size_t i = 0; i < count; ++i) {
        // Still in its place (the usual case), or anywhere in the list.
        if ((i < live.size() && live[i] == scripts[i]) || positionIn(live, scripts[i]) >= 0)
            scripts[i]->processScriptHoldingInterpreter(context);
    }
}

// Each level points context.scene at its own scene before its handlers run; afterwards the context
// is left on the scene the call began with.
void Ky3PureScene::evalActionScriptHierarchy(int kind, Ky3PureCompileScriptContext &context)
{
    // From the global scene down: the ancestors are all reached before the
    // first handler runs.
    if (parent)
        parent->evalActionScriptHierarchy(kind, context);
    evalActionScriptOfThisScene(kind, context);
}
