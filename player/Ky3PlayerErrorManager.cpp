#include "Ky3PlayerErrorManager.h"

#include <string>

#include "Ky3PlayerClient.h"
#include "Ky3PureCompileScriptContext.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "PexaMemStream.h"

Ky3PlayerErrorManager::Ky3PlayerErrorManager(Ky3PlayerClient* host) : host(host)
{
    Ky3PureCompileScriptContext::compilerErrorBroadcaster.addlistener(this);
}

void Ky3PlayerErrorManager::listen_to_message(long message, void* param)
{
    if (message != Ky3PureCompileScriptContext::compileErrorMessage || param == nullptr)
        return;
    auto* context = static_cast<Ky3PureCompileScriptContext*>(param);
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    if (context->document == nullptr || director == nullptr)
        return;
    // Scripts run on the render thread, the only one that changes the
    // director's list, and it may be inside a document's function lock:
    // the list is read without its lock.
    Ky3PurePlayDocument* running = nullptr;
    for (Ky3PurePlayDocument* document : director->documents)
        if (document->document.get() == context->document) {
            running = document;
            break;
        }
    if (running == nullptr || running->reportedErrorCount > maxReportedErrors)
        return;
    PexaMemStream block;
    block << running->name << running->path;
    running->reportedErrorCount += context->write_errors(block);
    const auto size = static_cast<std::size_t>(block.getsize());
    if (size == 0 || host == nullptr)
        return;
    std::string bytes(static_cast<const char*>(block.lock()), size);
    block.unlock();
    host->addNewPythonError(bytes);
}
