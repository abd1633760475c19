#pragma once

// A scene of a stored document: named media sets, one handler list per
// handler kind, class scripts and sub-scenes, plus the script dictionaries the
// scene's handlers run in.
//
// Flat indices of media sets, class scripts and handlers of one kind run
// upward: 0..n-1 are this scene's own items, the next ones its parent's, and
// so on up to the global scene.

#include "Ky3PureScript.h"
#include "PexaClassStreamer.h"
#include "PexaUniString.h"

#include <map>
#include <utility>
#include <vector>

typedef struct _object PyObject;

class Ky3PureAbstractMedia;
class Ky3PureCompileScriptContext;
class Ky3PureMediaSet;

class Ky3PureScene : public PexaClassStreamer {
public:
    Ky3PureScene() = default;
    Ky3PureScene(const Ky3PureScene &) = delete;
    Ky3PureScene &operator=(const Ky3PureScene &) = delete;
    ~Ky3PureScene() override;

    void read_class(PexaStreamOperators &stream) override;
    void write_class(PexaStreamOperators &stream) override;

    // Deletes media sets, sub-scenes, handlers and class scripts and frees the
    // class dictionary; name and note stay.
    virtual void reset();
    // Deep copy (media sets, scripts, sub-scenes); the copy has no parent.
    virtual Ky3PureScene *clone();

    // Script evaluation; runs on the render thread, which holds the
    // interpreter lock around the whole pass.
    virtual void evalActionScriptOfThisScene(int kind, Ky3PureCompileScriptContext &context);
    virtual void evalActionScriptHierarchy(int kind, Ky3PureCompileScriptContext &context);
    virtual void buildFunctionMap();
    // The function handler of that name in this scene or the nearest ancestor
    // that has one. The map behind it is rebuilt after any change of which
    // function handlers the scene and its ancestors hold.
    virtual Ky3PureActionScript *findFunction(const PexaUniString &name, Ky3PureScene **scene);
    // Marks the function maps of this scene and of every scene below it for
    // rebuilding. Adding, removing and moving handlers and scenes call it; code
    // that renames a function handler in place calls it too.
    void markFunctionMapsDirty();
    virtual void buildPyClassesOfThisScene(Ky3PureCompileScriptContext &context);
    virtual void buildPyClasses(Ky3PureCompileScriptContext &context);
    virtual bool hasDirtyPyClasses();
    virtual void freePyClasses();
    virtual void freePyClassesAll();
    virtual void buildPyGlobalDictionary();
    virtual void freePyGlobalDictionary();

    // Class scripts.
    virtual Ky3PureClassScript *createNewClassScript();
    virtual Ky3PureClassScript *cloneAndLinkClassScript(Ky3PureClassScript *script, int pos);
    virtual void removeClassScript(Ky3PureClassScript *script);
    virtual int classScriptToPos(Ky3PureClassScript *script);
    virtual Ky3PureClassScript *classScriptByPosition(int pos);
    virtual void removeAllClassScripts();
    virtual int getNFlatClassScripts();
    virtual Ky3PureClassScript *getFlatClassScripts(int index, Ky3PureScene **scene);
    virtual bool isFlatClassScriptsIndexInThisScene(int index);
    virtual int classScriptToFlatPos(Ky3PureClassScript *script);
    virtual void buildFlatListOfClassScript(std::vector<Ky3PureClassScript *> &list);

    // Handler scripts.
    virtual Ky3PureActionScript *createNewActionScript(int kind);
    virtual Ky3PureActionScript *cloneAndLinkActionScript(Ky3PureActionScript *script, int pos);
    virtual void removeActionScript(Ky3PureActionScript *script);
    virtual int actionScriptToPos(Ky3PureActionScript *script);
    virtual int actionScriptToPos(int kind, Ky3PureActionScript *script);
    virtual Ky3PureActionScript *scriptByPosition(int kind, int pos);
    virtual void removeAllActionScripts();
    virtual int getNFlatActionScripts(int kind);
    virtual Ky3PureActionScript *getFlatActionScripts(int kind, int index, Ky3PureScene **scene);
    virtual bool isFlatActionScriptsIndexInThisScene(int kind, int index);
    virtual int actionScriptToFlatPos(int kind, Ky3PureActionScript *script);

    // Media sets.
    virtual void link(Ky3PureMediaSet *set, int pos);
    virtual void link(Ky3PureMediaSet *set);
    virtual void unlink(Ky3PureMediaSet *set);
    virtual Ky3PureMediaSet *createNewMediaSet(int pos);
    virtual Ky3PureMediaSet *createNewMediaSet();
    virtual void removeAllMediaSets();
    virtual void removeMediaSet(Ky3PureMediaSet *set);
    virtual void replaceMediaSet(Ky3PureMediaSet *oldSet, Ky3PureMediaSet *newSet);
    virtual int findSetPosition(Ky3PureMediaSet *set);
    virtual Ky3PureMediaSet *findSetByPosition(int pos);
    virtual void swapSetByPos(int a, int b);
    virtual Ky3PureMediaSet *moveSetByPos(int from, int to);
    virtual int getNFlatMediaSets();
    virtual Ky3PureMediaSet *getFlatMediaSets(int index, Ky3PureScene **scene);
    virtual bool isFlatMediaSetIndexInThisScene(int index);
    virtual Ky3PureAbstractMedia *searchMedia(const PexaUniString &setName, const PexaUniString &mediaName,
                                              Ky3PureMediaSet **set, Ky3PureScene **scene);

    // Sub-scenes.
    virtual void removeAllSubScenes();
    virtual void removeSubScene(Ky3PureScene *scene);
    virtual Ky3PureScene *createNewSubScene();
    virtual int findSubScenePos(Ky3PureScene *scene);
    virtual void moveAllSubScenesToScene(Ky3PureScene *target);
    virtual void link_subscene(Ky3PureScene *scene, int pos);

    // True when scene is this scene or lies anywhere below it.
    bool containsScene(const Ky3PureScene *scene) const;

    std::vector<Ky3PureMediaSet *> mediaSets;
    PexaUniString name;
    PexaUniString note;
    Ky3PureScene *parent = nullptr;
    std::vector<Ky3PureScene *> subScenes;
    std::vector<Ky3PureActionScript *> actionScripts[ky3_ActionScriptTypeCount];
    std::vector<Ky3PureClassScript *> classScripts;
    PyObject *pyClasses = nullptr;          // owned reference, not stored
    PyObject *pyGlobalDictionary = nullptr; // owned reference, not stored
    std::map<PexaUniString, std::pair<Ky3PureActionScript *, Ky3PureScene *>> functionMap;
    bool functionMapDirty = true;

    // The fewest bytes one scene takes in a stream.
    static constexpr long minStreamSize = 4 * 6;
    // Deepest nesting of sub-scenes a stream may hold.
    static constexpr int maxStreamDepth = 256;

private:
    void readScene(PexaStreamOperators &stream, int depth);
    std::vector<Ky3PureActionScript *> *listOfScript(Ky3PureActionScript *script);
};
