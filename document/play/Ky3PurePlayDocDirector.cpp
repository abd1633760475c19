/*
 * Launches, steps and deletes play documents from one per-tick call, spend_time, fed by a command
 * queue that the defer functions fill. A tick that measured some time runs the queued commands,
 * hands the collected function marks to the documents, then steps them. Two locks divide the
 * shared state, one for the queue and one for changes to the document list, and this code holds
 * neither while it builds, initialises, steps or deletes a document. Deletion keeps one order
 * throughout: off the list first, then destroyed.
 */
#include "Ky3PurePlayDocDirector.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerHost.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3Utility.h"
#include "PexaStream.h"

Ky3PurePlayDocDirector* Ky3PurePlayDocDirector::sharedDirector = nullptr;
Ky3PurePlayDocument* Ky3PurePlayDocDirector::currentProcessingDocument = nullptr;

namespace {

class CommandLock : public Ky3PlayerTools::Hold {
public:
    CommandLock() : Hold(Ky3PlayerTools::lockCmdDocDirectorThread, Ky3PlayerTools::unlockCmdDocDirectorThread) {}
};

class DocumentListLock : public Ky3PlayerTools::Hold {
public:
    DocumentListLock()
        : Hold(Ky3PlayerTools::lockDocAccessDirectorThread, Ky3PlayerTools::unlockDocAccessDirectorThread)
    {
    }
};

// Deletes a document with currentProcessingDocument pointing at it.
void deleteDocument(Ky3PurePlayDocument* document)
{
    Ky3PurePlayDocDirector::currentProcessingDocument = document;
    delete document;
    Ky3PurePlayDocDirector::currentProcessingDocument = nullptr;
}

}  // namespace

Ky3PurePlayDocDirector::Ky3PurePlayDocDirector()
{
    sharedDirector = this;
    Ky3PlayerHost* host = Ky3PlayerHost::get();
    mediaManager = host->createMediaManager();
    midiManager = host->createMidiManager();
    dmxManager = host->createDMXManager();
}

Ky3PurePlayDocDirector::~Ky3PurePlayDocDirector()
{
    freeAllWaitingCmds();
    // Documents go before the managers, so their destructors run while the managers still exist.
    // Called from a destructor, stop_all is this class's own version, not an override.
    stop_all();
    delete mediaManager;
    delete midiManager;
    delete dmxManager;
    if (sharedDirector == this)
        sharedDirector = nullptr;
}

Ky3PurePlayDocument* Ky3PurePlayDocDirector::getMainDocument() const
{
    return documents.empty() ? nullptr : documents.front();
}

Ky3PurePlayDocument* Ky3PurePlayDocDirector::findDocument(const std::string& name) const
{
    for (Ky3PurePlayDocument* document : documents)
        if (document->name == name)
            return document;
    return nullptr;
}

void Ky3PurePlayDocDirector::removeDocument(Ky3PurePlayDocument* document)
{
    DocumentListLock hold;
    // Drops only the pointer; the caller still has to delete the document. A document that is not
    // listed leaves the list unchanged.
    documents.erase(std::remove(documents.begin(), documents.end(), document), documents.end());
}

void Ky3PurePlayDocDirector::launch_document(const std::string& name, const std::string& path, PexaStream* stream)
{
    // This comes before the stream check, so a null stream still stops the running document of
    // that name and launches nothing.
    while (findDocument(name) != nullptr)
        stop_document(name);
    if (stream == nullptr)
        return;
    Ky3PurePythonLock python;
    // If the constructor throws, the list has not been touched yet and no document needs removing.
    auto document = std::make_unique<Ky3PurePlayDocument>(name, path, *stream);
    Ky3PurePlayDocument* running = document.get();
    {
        // The lock covers only the insertion. The document is listed before init runs, so
        // findDocument already finds it from there.
        DocumentListLock hold;
        documents.push_back(document.release());
    }
    currentProcessingDocument = running;
    try {
        running->init();
    } catch (...) {
        // A document that cannot start does not stay half started.
        removeDocument(running);
        deleteDocument(running);
        throw;
    }
    currentProcessingDocument = nullptr;
}

void Ky3PurePlayDocDirector::stop_document(const std::string& name)
{
    Ky3PurePlayDocument* document = findDocument(name);
    if (document == nullptr)
        return;
    // Unlisting first, under the list lock, means a thread walking the list under that lock cannot
    // reach a document being destroyed.
    removeDocument(document);
    deleteDocument(document);
}

void Ky3PurePlayDocDirector::stop_all()
{
    while (!documents.empty()) {
        // The front is read afresh each round because removeDocument shifts the list.
        Ky3PurePlayDocument* document = documents.front();
        removeDocument(document);
        deleteDocument(document);
    }
}

void Ky3PurePlayDocDirector::spend_time()
{
    const uint32_t measured = tickTimer.get_time();
    tickTimer.start(0);
    const float elapsed = static_cast<float>(measured);
    lastElapsed = elapsed;
    // With no time measured the tick ends here: queued commands and marks stay for a later tick,
    // while lastElapsed is already 0.
    if (measured == 0)
        return;
    Ky3PurePythonLock python;
    processWaitingCmds();
    // Runs after the commands, so a document launched in this tick receives the marks too.
    passFunctionMarks();
    for (std::size_t i = 0; i < documents.size(); ++i) {
        Ky3PurePlayDocument* document = documents[i];
        currentProcessingDocument = document;
        document->play_step(elapsed);
        if (document->quitRequested) {
            removeDocument(document);
            // Steps back so the document that moved into this slot is not skipped. With A, B, C
            // and B quitting at i = 1, the list becomes A, C, i drops to 0 and the loop goes on
            // with C at 1. At i = 0 the unsigned index wraps and the increment brings it back to
            // 0.
            --i;
            deleteDocument(document);
        }
    }
    currentProcessingDocument = nullptr;
    if (midiManager != nullptr)
        midiManager->flush();
}

void Ky3PurePlayDocDirector::freeAllWaitingCmds()
{
    CommandLock hold;
    // Commands still in the queue own their streams, so clearing the vector alone would leak them.
    for (Ky3PurePlayDocDirectorWaitingCmd& command : waitingCmds)
        delete command.stream;
    waitingCmds.clear();
}

void Ky3PurePlayDocDirector::runCommand(const Ky3PurePlayDocDirectorWaitingCmd& command)
{
    switch (command.command) {
    case ky3_CommandStopAll:
        stop_all();
        break;
    case ky3_CommandStop:
        stop_document(command.name);
        break;
    case ky3_CommandLaunch: {
        // Stays alive until launch_document returns, so it spans both the reading of the document
        // and its init.
        const Ky3SubPaths::UseAhead walked(command.mediaFolder);
        launch_document(command.name, command.path, command.stream);
        break;
    }
    default:
        break;
    }
}

void Ky3PurePlayDocDirector::processWaitingCmds()
{
    // The queue is taken whole under the command lock and run after it is
    // released: a launch may wait for the main thread (a panel's window),
    // which may be queuing a command meanwhile. Commands queued while these
    // run (also by the commands themselves) run on the next tick.
    std::vector<Ky3PurePlayDocDirectorWaitingCmd> commands;
    {
        CommandLock hold;
        commands.swap(waitingCmds);
    }
    for (Ky3PurePlayDocDirectorWaitingCmd& command : commands) {
        // Frees the stream on success and failure alike, and also for commands that never read it;
        // stop commands carry null.
        std::unique_ptr<PexaStream> stream(command.stream);
        try {
            runCommand(command);
        } catch (...) {
            // Bad format, a failed allocation on a corrupt document, or any
            // other failure: the document is not opened, the queue goes on.
            std::fprintf(stderr, "Unable to open : %s\n", command.name.c_str());
            std::fflush(stderr);
        }
        command.stream = nullptr;
        currentProcessingDocument = nullptr;
    }
}

void Ky3PurePlayDocDirector::markFonctionToCallRequiredAll(const std::string& key)
{
    functionMarks.mark(key);
}

void Ky3PurePlayDocDirector::passFunctionMarks()
{
    for (const std::string& key : functionMarks.take())
        for (Ky3PurePlayDocument* document : documents)
            document->markFonctionToCallRequired(key);
}

void Ky3PurePlayDocDirector::addWaitingCmd(const Ky3PurePlayDocDirectorWaitingCmd& command)
{
    CommandLock hold;
    waitingCmds.push_back(command);
}

void Ky3PurePlayDocDirector::defer_launch_document(const std::string& name, const std::string& path,
                                                   PexaStream* stream)
{
    Ky3PurePlayDocDirectorWaitingCmd command;
    command.command = ky3_CommandLaunch;
    command.name = name;
    command.path = path;
    command.stream = stream;
    // The walk is done before addWaitingCmd takes the command lock, so a slow folder does not hold
    // up other threads that queue. An empty path leaves mediaFolder null.
    if (!path.empty())
        command.mediaFolder = std::make_shared<const Ky3SubPaths>(Ky3Utility::mediaFolderOf(path));
    addWaitingCmd(command);
}

void Ky3PurePlayDocDirector::defer_stop_document(const std::string& name)
{
    Ky3PurePlayDocDirectorWaitingCmd command;
    command.command = ky3_CommandStop;
    // The name is looked up when the command runs, not here. A launch and then a stop of the same
    // name, queued before one tick, initialise the document and delete it again before any play
    // step.
    command.name = name;
    addWaitingCmd(command);
}

void Ky3PurePlayDocDirector::defer_stop_all()
{
    Ky3PurePlayDocDirectorWaitingCmd command;
    command.command = ky3_CommandStopAll;
    addWaitingCmd(command);
}
