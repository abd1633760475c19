#include "Ky3PlayerErrorManager.h"

#include <string>
#include <vector>

#include "Ky3PlayerClient.h"
#include "Ky3PureCompileScriptContext.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "PexaMemStream.h"

namespace {

const char* errorKind(int32_t type)
{
    switch (type) {
    case ky3_RuntimeScriptError:
        return "runtime error";
    case ky3_CompileScriptError:
        return "compile error";
    case ky3_DictionaryScriptError:
        return "dictionary error";
    default:
        return "error";
    }
}

// One line per error for a reader of standard error: the document, the kind
// of error, the interpreter's message and where it happened (the innermost
// script entry: scene, handler or class script, line).
std::string readableError(Ky3PureCompileScriptContext& context, const Ky3PurePlayDocument& document,
                          const Ky3PureCompileScriptError& error)
{
    std::string message;
    std::string code;
    std::string caret;
    std::vector<Ky3PureCompileScriptErrorLocation> locations;
    const bool decoded = error.type == ky3_CompileScriptError
                             ? context.decodeCompileError(error.message, message, code, caret, locations)
                             : context.decodeRuntimeError(error.message, message, locations);
    std::string line = "Vexalo: script " + std::string(errorKind(error.type)) + " in \"" + document.name + "\" (" +
                       document.path + "): ";
    if (!decoded || locations.empty()) {
        // Not a script's own text: its last non-empty line says what happened.
        std::string text = Ky3PurePythonRuntime::uniToUtf8(error.message);
        text.erase(text.find_last_not_of("\n ") + 1);
        return line + text.substr(text.rfind('\n') + 1) + "\n";
    }
    const Ky3PureCompileScriptErrorLocation& where = locations.back();
    std::string script;
    if (where.classMode)
        script = "class script \"" + Ky3PurePythonRuntime::uniToUtf8(static_cast<Ky3PureClassScript*>(where.script)->name) + "\"";
    else {
        std::vector<std::string> parameters;
        Ky3PureActionScript::getTypeFunctionDef(where.actionType, script, parameters);
    }
    return line + message + " (scene \"" + Ky3PurePythonRuntime::uniToUtf8(where.scene->name) + "\", " + script +
           ", line " + std::to_string(where.line) + ")\n";
}

}  // namespace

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
    std::string readable;
    for (const Ky3PureCompileScriptError& error : context->errors)
        if (!error.sent)
            readable += readableError(*context, *running, error);
    PexaMemStream block;
    block << running->name << running->path;
    running->reportedErrorCount += context->write_errors(block);
    const auto size = static_cast<std::size_t>(block.getsize());
    if (size == 0 || host == nullptr)
        return;
    std::string bytes(static_cast<const char*>(block.lock()), size);
    block.unlock();
    host->addNewPythonError(bytes, readable);
}
