// The player host's document server, script error manager and the routing
// of script output.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdio>
#include <mutex>
#include <utility>

#include "Ky3AuthorServer.h"
#include "Ky3AuthorServerSocket.h"
#include "Ky3PlayerClient.h"
#include "Ky3PlayerErrorManager.h"
#include "Ky3PlayerExtension.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PurePyConsoleBuffer.h"
#include "Ky3PurePythonRuntime.h"

using OutputLock = std::lock_guard<Ky3Lock>;

// Fills the shared hook table. Each lambda asks getPlayerClient() anew when it fires instead of
// capturing this, so a hook that comes while there is no client does nothing, or answers false for
// authorConnected.
void Ky3PlayerClient::installDocumentServer()
{
    Ky3PlayerServiceHooks& services = Ky3PlayerServiceHooks::shared();
    services.errorManagerInit = [] {
        if (Ky3PlayerClient* host = getPlayerClient())
            host->initErrorManager();
    };
    services.errorManagerCleanup = [] {
        if (Ky3PlayerClient* host = getPlayerClient())
            host->releaseErrorManager();
    };
    services.serverConnectionInit = [] {
        if (Ky3PlayerClient* host = getPlayerClient())
            host->initServerConnection();
    };
    services.serverConnectionRelease = [] {
        if (Ky3PlayerClient* host = getPlayerClient())
            host->releaseServerConnection();
    };
    // Without a client, or before initServerConnection() has made its server, a temporary
    // Ky3AuthorServer takes the document, so a launch does not depend on the connection.
    services.launchDocument = [](const std::string& bytes, const std::string& name, const std::string& path) {
        Ky3PlayerClient* host = getPlayerClient();
        if (host != nullptr && host->authorServer)
            host->authorServer->launchDocument(bytes, name, path);
        else
            Ky3AuthorServer().launchDocument(bytes, name, path);
    };
    services.processPythonOutput = [](bool isErr) {
        if (Ky3PlayerClient* host = getPlayerClient())
            host->processPythonOutput(isErr ? Ky3PurePyConsoleBuffer::getErrBuffer()
                                            : Ky3PurePyConsoleBuffer::getOutBuffer(),
                                      isErr);
    };
    services.processPendingPythonOutput = [] {
        if (Ky3PlayerClient* host = getPlayerClient())
            host->processPendingPythonOutput();
    };
    services.authorConnected = [] {
        Ky3PlayerClient* host = getPlayerClient();
        return host != nullptr && host->authorProxy.load() != nullptr;
    };
}

// May be called again: an existing server and socket are kept. When listen() fails the socket is
// dropped but the server stays, so a later call tries to listen again.
void Ky3PlayerClient::initServerConnection()
{
    if (!authorServer)
        authorServer = std::make_unique<Ky3AuthorServer>();
    if (serverSocket)
        return;
    auto socket = std::make_unique<Ky3AuthorServerSocket>(*authorServer, *this);
    if (socket->listen()) {
        serverSocket = std::move(socket);
    } else {
        std::printf("Cannot initialize OrbiselPlayer server...?!\n");
        std::fflush(stdout);
    }
}

void Ky3PlayerClient::releaseServerConnection()
{
    // The socket goes first because it was built on references to the server and this client;
    // releasing the server before it would leave the socket holding a dangling reference.
    serverSocket.reset();
    authorProxy = nullptr;
    authorServer.reset();
}

void Ky3PlayerClient::initErrorManager()
{
    if (!errorManager)
        errorManager = std::make_unique<Ky3PlayerErrorManager>(this);
}

void Ky3PlayerClient::releaseErrorManager()
{
    errorManager.reset();
}

// Moves what the interpreter has written into the pending lists. Nothing is forwarded here;
// processPendingPythonOutput() does that later.
void Ky3PlayerClient::processPythonOutput(Ky3PurePyConsoleBuffer* buffer, bool isErr)
{
    if (buffer == nullptr || !Ky3PurePythonRuntime::isRunning())
        return;
    std::string text;
    {
        // The interpreter writes the buffer under its lock.
        Ky3PurePythonLock python;
        // Read and reset happen under one hold of the interpreter's lock, otherwise text written
        // between the two would be erased unread. That lock is given up before the output lock is
        // taken, so the two are not nested here.
        buffer->streamToString(text);
        if (text.empty())
            return;
        buffer->reset();
    }
    OutputLock hold(pythonOutputLock);
    (isErr ? pythonOutputBufferErr : pythonOutputBufferStd).push_back(std::move(text));
}

void Ky3PlayerClient::processPendingPythonOutput()
{
    std::vector<std::string> standardOutput;
    std::vector<std::string> standardError;
    std::vector<std::string> formattedErrors;
    std::vector<std::string> readableErrors;
    {
        // Swapping with empty vectors keeps the lock short and hands each text over once, even
        // when two threads drain at the same time.
        OutputLock hold(pythonOutputLock);
        standardOutput.swap(pythonOutputBufferStd);
        standardError.swap(pythonOutputBufferErr);
        formattedErrors.swap(pythonOutputFormattedErr);
        readableErrors.swap(pythonOutputReadableErr);
    }
    // Forwarded outside the lock: a receiver that reports an error of its
    // own does not wait for it.
    Ky3AuthorServerProtocole* proxy = authorProxy.load();
    // Standard output has one receiver, in this order: the extension, the authoring application,
    // the process's own stdout.
    for (const std::string& text : standardOutput) {
        if (pluginClass != nullptr)
            pluginClass->receiveOutputStdOut(text);
        else if (proxy != nullptr)
            proxy->receiveOutputStdOut(text);
        else
            std::printf("%s", text.c_str());
    }
    if (!standardOutput.empty())
        std::fflush(stdout);
    // Formatted blocks are meant for the authoring application alone; without one they are dropped
    // here and the readable lines are printed instead.
    if (proxy != nullptr)
        for (const std::string& block : formattedErrors)
            proxy->receiveFormattedError(block);
    // Without an authoring application nobody else shows the errors (an
    // extension takes standard output only): the user sees them on standard
    // error.
    if (proxy == nullptr && !(readableErrors.empty() && standardError.empty())) {
        for (const std::string& line : readableErrors)
            std::fputs(line.c_str(), stderr);
        for (const std::string& text : standardError)
            std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
    }
}

void Ky3PlayerClient::addNewPythonError(const std::string& block, const std::string& readable)
{
    // Both forms are queued under one hold, so a drain cannot take the block and miss its readable
    // line. An empty readable text queues the block only.
    OutputLock hold(pythonOutputLock);
    pythonOutputFormattedErr.push_back(block);
    if (!readable.empty())
        pythonOutputReadableErr.push_back(readable);
}

// The first application to connect wins: the exchange succeeds only while no proxy is held. A null
// proxy, or a second one while the first is connected, gets false.
bool Ky3PlayerClient::orbiselLaunched(Ky3AuthorServerProtocole* proxy)
{
    Ky3AuthorServerProtocole* none = nullptr;
    return proxy != nullptr && authorProxy.compare_exchange_strong(none, proxy);
}

// Clears the connection only if this proxy holds it. If A is connected and B was refused, B's
// termination leaves A in place.
void Ky3PlayerClient::orbiselTerminated(Ky3AuthorServerProtocole* proxy)
{
    Ky3AuthorServerProtocole* held = proxy;
    authorProxy.compare_exchange_strong(held, nullptr);
}
