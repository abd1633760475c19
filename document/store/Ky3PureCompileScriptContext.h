#pragma once

// The context every caller of scripts builds on its stack: what to compile or
// evaluate, with which dictionaries, and the errors collected on the way.
// Scripts are compiled under an encoded file name that names their scene,
// handler kind and flat index, so that the interpreter's error texts can be
// decoded back to a location.

#include "PexaUniString.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _object PyObject;

class PexaBroadcaster;
class PexaStreamOperators;
class Ky3PureDocument;
class Ky3PureScene;
class Ky3PureScript;

enum ky3_PureCompileScriptErrorType : int32_t {
    ky3_RuntimeScriptError = 1,
    ky3_CompileScriptError = 2,
    ky3_DictionaryScriptError = 3,
};

class Ky3PureCompileScriptError {
public:
    int32_t type = 0;
    PexaUniString message;
    bool sent = false;
};

// Where an error happened: scene, handler kind (0 for a class script), script
// and line in the script's source.
class Ky3PureCompileScriptErrorLocation {
public:
    Ky3PureScene *scene = nullptr;
    int32_t actionType = 0;
    Ky3PureScript *script = nullptr;
    bool classMode = false;
    int32_t line = 0;
};

class Ky3PureCompileScriptContext {
public:
    Ky3PureCompileScriptContext();
    virtual ~Ky3PureCompileScriptContext() = default;

    // With no document nothing is read or written. read_errors throws
    // PexaError "Bad format" on an impossible count or truncated data.
    virtual void read_errors(PexaStreamOperators &stream);
    // Writes the errors not yet sent and marks them sent; returns their count.
    virtual int write_errors(PexaStreamOperators &stream);

    void reset();
    // The millisecond clock as last read in this run of handlers, read now
    // when it was not read yet. Each evaluation ends by reading the clock
    // into the run, so that handlers run one after another are timed from the
    // end of the one before and handed that reading as their time: one
    // reading each. A run ends with reset (which forgets the reading) or when
    // the context goes.
    uint32_t clockNow();
    // The clock read just now, kept as the run's last reading.
    uint32_t readClock();
    // Drops the error when 50 are already collected; otherwise appends it and,
    // with broadcastErrors, broadcasts message 10 with this context.
    void addError(int32_t type, const PexaUniString &text);
    // The encoded file name a script is compiled under.
    std::string generateCompileStringDesc(Ky3PureScript *script);

    bool decodeCompileError(const PexaUniString &text, std::string &message, std::string &codeLine,
                            std::string &caretLine, std::vector<Ky3PureCompileScriptErrorLocation> &locations);
    // One location per traceback entry of the script's files, outermost
    // first, and the exception line as message; of a chained traceback, the
    // last exception (the one that ended the script).
    bool decodeRuntimeError(const PexaUniString &text, std::string &message,
                            std::vector<Ky3PureCompileScriptErrorLocation> &locations);
    // An error text as the interpreter printed it, for a reader: each entry
    // 'File "<encoded name>"' whose name names a script of the document is
    // replaced by what nameOf answers for that script's location (its line
    // left 0); an empty answer, or a name of no script, leaves the entry.
    std::string readableErrorText(
        const std::string &text,
        const std::function<std::string(const Ky3PureCompileScriptErrorLocation &)> &nameOf);

    bool classMode;
    bool executeCode;
    PyObject *localDict;  // borrowed
    PyObject *globalDict; // borrowed
    Ky3PureScene *scene;
    int32_t actionType;
    bool broadcastErrors;
    bool useGivenGlobals;
    bool noDocumentGlobals;
    Ky3PureDocument *document;
    PyObject *pyDocument; // borrowed; bound as the global "ky3"
    std::vector<Ky3PureCompileScriptError> errors;
    // The run's last clock reading (see clockNow).
    struct RunClock {
        bool read = false;
        uint32_t reading = 0;
    };
    RunClock runClock;

    static constexpr size_t maxErrors = 50;
    // Message broadcast by compilerErrorBroadcaster for every new error.
    static constexpr long compileErrorMessage = 10;

    // The application's extra global (its bridge instance under "vxl"),
    // bound beside "ky3"; unset until the application sets it.
    static PyObject *extraGlobalInstance;
    static std::string extraGlobalInstanceVarName;
    static PexaBroadcaster compilerErrorBroadcaster;
    static double total_elapsed;
    static double n_add_elapsed;
    static double higher_elapsed;

private:
    bool resolveLocation(const std::string &block, Ky3PureCompileScriptErrorLocation &location, bool &sceneMissing);
};
