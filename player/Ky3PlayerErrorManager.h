// Routes script errors to the authoring application: a listener of the
// compile contexts' error broadcaster (message 10, on the thread that runs
// scripts) that writes each running document's new errors into a formatted
// error block and hands it to the player host (addNewPythonError), which
// sends it from the main thread.
//
// Formatted error block, in the engine stream encoding (numbers big-endian):
// the document's name and path as std::string (0xFF 0xFF, a 32-bit byte
// count, the bytes), then the context's errors not sent before: a 32-bit
// count and per error its 32-bit type and its message as an engine string.
//
// Once a document's reported-error count passes 49 its further errors are
// not reported (one report may carry several errors); errors of contexts that
// belong to no running document never are.
#pragma once

#include "PexaListener.h"

class Ky3PlayerClient;

class Ky3PlayerErrorManager : public PexaListener {
public:
    // Listens to Ky3PureCompileScriptContext::compilerErrorBroadcaster.
    explicit Ky3PlayerErrorManager(Ky3PlayerClient* host);

    void listen_to_message(long message, void* param) override;

    static constexpr int maxReportedErrors = 49;

private:
    Ky3PlayerClient* host;
};
