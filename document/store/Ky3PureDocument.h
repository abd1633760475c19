#pragma once

// The stored document: the unit the player runs. A tree of scenes under one
// global scene ("root"), with an entry scene and a current scene pointing into
// it. Stored as an "OBXf" record, version 4.

#include "PexaClassStreamer.h"
#include "PexaUniString.h"

#include <cstdint>
#include <vector>

class Ky3PureCompileScriptContext;
class PexaStreamOperators;
class Ky3PureScene;

class Ky3PureDocument : public PexaClassStreamer {
public:
    // A new document has its global scene, which is entry and current scene.
    Ky3PureDocument();
    Ky3PureDocument(const Ky3PureDocument &) = delete;
    Ky3PureDocument &operator=(const Ky3PureDocument &) = delete;
    ~Ky3PureDocument() override;

    // Throws PexaError "Bad format" (id 4) on a wrong tag, an impossible count
    // or truncated data; the document is then left with no scenes.
    void read_class(PexaStreamOperators &stream) override;
    void write_class(PexaStreamOperators &stream) override;

    virtual void reset();

    // Document-wide script passes; the caller holds the interpreter lock
    // around the whole pass.
    virtual void updatePyClasses(Ky3PureCompileScriptContext &context);
    virtual void compilePyActionScripts(Ky3PureCompileScriptContext &context);
    virtual void buildAllPyGlobalDictionaries();
    virtual void executePyEnterExitPlayActionScripts(Ky3PureCompileScriptContext &context, bool enter);

    virtual bool isCurrentSceneValid();
    virtual bool isEntrySceneValid();
    virtual void setNewGlobalScene(Ky3PureScene *scene);
    virtual Ky3PureScene *findSceneByName(const PexaUniString &name);
    virtual void removeAllScenes();
    // Removing the subtree that holds the entry or current scene points them
    // at the removed scene's parent.
    virtual void removeScene(Ky3PureScene *scene);
    // -1 for the global scene, -3 for a scene not in the tree.
    virtual int findSceneFlatPosition(Ky3PureScene *scene);
    // -1 the global scene, -2 the current scene, else depth-first pre-order
    // below the global scene; null when no scene has the index.
    virtual Ky3PureScene *findSceneByFlatPosition(int position);
    // The global scene, then every scene depth-first pre-order; owned by the
    // caller.
    virtual std::vector<Ky3PureScene *> *generateFlatSceneList();
    virtual void createGlobalScene();

    static void apply_current_version_to_stream(PexaStreamOperators &stream);
    // Reads a stored 32-bit count and checks it against what is left of the
    // stream, taking each item as at least minItemSize bytes; throws PexaError
    // "Bad format" when that many items cannot be there.
    static uint32_t readStoredCount(PexaStreamOperators &stream, long minItemSize);

    Ky3PureScene *entryScene = nullptr;
    Ky3PureScene *currentScene = nullptr;
    Ky3PureScene *globalScene = nullptr; // owned
    double extraValue = -1.0;

    static constexpr uint32_t tag = 0x4F425866; // 'OBXf'
    static constexpr int32_t currentVersion = 4;
};
