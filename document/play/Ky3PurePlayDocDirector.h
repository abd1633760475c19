// The single object that runs every play document of the process. Other
// threads queue launch and stop commands; the director carries them out at
// the start of its next tick on the render thread, then runs the play step of
// every running document in launch order, deletes the documents that asked to
// quit and sends out the MIDI output of the tick. It owns the media, MIDI and
// DMX managers.
//
// Running documents: `documents` in launch order; the first one is the
// application's main document. The list changes only on the render thread,
// under the document-list lock (Ky3PlayerTools::lockDocAccessDirectorThread),
// so other threads may walk it under that lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Ky3FunctionMarks.h"
#include "PexaTimeCounter.h"

class Ky3PlayerDMXManager;
class Ky3PlayerMediaManagerBase;
class Ky3PlayerMidiManager;
class Ky3PurePlayDocument;
class Ky3SubPaths;
class PexaStream;

enum ky3_DirectorCommand : int32_t {
    ky3_CommandLaunch = 0,
    ky3_CommandStopAll = 1,
    ky3_CommandStop = 2,
};

// A queued command. Copies share the stream; the director deletes it after
// the command ran.
struct Ky3PurePlayDocDirectorWaitingCmd {
    int32_t command = ky3_CommandLaunch;
    std::string name;
    std::string path;            // the document's file path, used to find its media
    PexaStream* stream = nullptr;  // the stored document; null for stop commands
    // The walk of the folder the document's missing media are searched in,
    // made by the thread that queued the launch, so that the render thread
    // does not walk it.
    std::shared_ptr<const Ky3SubPaths> mediaFolder;
};

class Ky3PurePlayDocDirector {
public:
    // Sets sharedDirector; creates the media, MIDI and DMX managers.
    Ky3PurePlayDocDirector();
    // Frees the queued commands, stops every document, deletes the managers.
    virtual ~Ky3PurePlayDocDirector();
    Ky3PurePlayDocDirector(const Ky3PurePlayDocDirector&) = delete;
    Ky3PurePlayDocDirector& operator=(const Ky3PurePlayDocDirector&) = delete;

    // Render thread. A running document of the same name is stopped first.
    // Exceptions of the stored-document reader leave the call; nothing is
    // added then.
    virtual void launch_document(const std::string& name, const std::string& path, PexaStream* stream);
    virtual void stop_all();
    virtual void stop_document(const std::string& name);
    // One tick (render thread, inside the render lock).
    virtual void spend_time();
    virtual void freeAllWaitingCmds();
    virtual void processWaitingCmds();
    // Any thread: marks key in every document running at the next tick.
    // Takes neither the document-list lock nor a function lock, so the main
    // thread may mark while the render thread waits for it.
    virtual void markFonctionToCallRequiredAll(const std::string& key);

    // Any thread. The stream passes to the director with the command. A
    // launch walks the document's media folder here, before it is queued
    // (bounded, see Ky3SubPaths).
    void addWaitingCmd(const Ky3PurePlayDocDirectorWaitingCmd& command);
    void defer_launch_document(const std::string& name, const std::string& path, PexaStream* stream);
    void defer_stop_document(const std::string& name);
    void defer_stop_all();

    // The main document (the first running one), or null.
    Ky3PurePlayDocument* getMainDocument() const;
    // The first running document of that name, or null (render thread).
    Ky3PurePlayDocument* findDocument(const std::string& name) const;

    PexaTimer tickTimer;
    Ky3PlayerMediaManagerBase* mediaManager = nullptr;
    Ky3PlayerMidiManager* midiManager = nullptr;
    Ky3PlayerDMXManager* dmxManager = nullptr;
    float lastElapsed = 0.0f;
    std::vector<Ky3PurePlayDocument*> documents;  // owned, launch order
    std::vector<Ky3PurePlayDocDirectorWaitingCmd> waitingCmds;  // guarded by the command lock

    static Ky3PurePlayDocDirector* sharedDirector;
    // The document whose init or play step runs, or that is being stopped.
    static Ky3PurePlayDocument* currentProcessingDocument;

private:
    Ky3FunctionMarks functionMarks;
    // The marks of markFonctionToCallRequiredAll reach every running
    // document (render thread, before the play steps).
    void passFunctionMarks();
    void removeDocument(Ky3PurePlayDocument* document);
    void runCommand(const Ky3PurePlayDocDirectorWaitingCmd& command);
};
