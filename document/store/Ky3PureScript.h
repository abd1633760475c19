#pragma once

// User code of a stored document: handler scripts that run when their kind of
// event happens in their scene, and class scripts that define one class for
// the handlers of their scene and the scenes below it.

#include "PexaClassStreamer.h"
#include "PexaUniString.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _object PyObject;

class Ky3PureCompileScriptContext;

// Handler kinds; a scene keeps one handler list per kind.
enum ky3_ActionScriptType : int32_t {
    ky3_ActionNone = 0,
    ky3_ActionEnterPlay = 1,
    ky3_ActionExitPlay = 2,
    ky3_ActionEnterScene = 3,
    ky3_ActionExitScene = 4,
    ky3_ActionMouseDown = 5,
    ky3_ActionMouseMoved = 6,
    ky3_ActionMouseUp = 7,
    ky3_ActionKeyDown = 8,
    ky3_ActionKeyUp = 9,
    ky3_ActionPeriodical = 10,
    ky3_ActionMouseDragged = 11,
    ky3_ActionFunction = 12,
    ky3_ActionMidiInput = 13,
    ky3_ActionPanelActivated = 14,
    ky3_ActionObjectDropped = 15,
    ky3_ActionObjectDragUpdate = 16,
    ky3_ActionDmxInput = 17,
};

// Number of handler kinds (and of handler lists in a scene).
constexpr int ky3_ActionScriptTypeCount = 18;

inline bool ky3_isActionScriptType(long kind)
{
    return kind >= 0 && kind < ky3_ActionScriptTypeCount;
}

class Ky3PureScript : public PexaClassStreamer {
public:
    Ky3PureScript() = default;
    Ky3PureScript(const Ky3PureScript &) = delete;
    Ky3PureScript &operator=(const Ky3PureScript &) = delete;
    ~Ky3PureScript() override;

    void read_class(PexaStreamOperators &stream) override;
    void write_class(PexaStreamOperators &stream) override;

    // A new dirty script with the same source and no code.
    virtual Ky3PureScript *clone();
    // Compiles when there is no code yet and, when the context asks for it,
    // evaluates. Compile and runtime errors become errors of the context;
    // nothing is thrown. Takes the interpreter lock for the call; does
    // nothing while the interpreter does not run.
    virtual void processScript(Ky3PureCompileScriptContext &context);
    // processScript for a caller that holds the interpreter lock, as the
    // scenes' handler runs do: it spares taking the lock for each handler.
    void processScriptHoldingInterpreter(Ky3PureCompileScriptContext &context);
    virtual void freePythonCode();
    // The source as the interpreter compiles it (UTF-8, LF line ends, in class
    // mode only the first class block); empty when there is nothing to compile.
    virtual std::string preprocessScript(Ky3PureCompileScriptContext &context);
    virtual void addCompileError(Ky3PureCompileScriptContext &context);
    virtual void addEvalError(Ky3PureCompileScriptContext &context);

    // Assigns the source, marks the script dirty and drops its code.
    void setScript(const PexaUniString &text);

    PexaUniString source;
    PyObject *pyCode = nullptr; // owned reference
    bool dirty = true;
    int32_t spareValue1 = 0;
    int32_t spareValue2 = 0;
    bool compileTried = false;

    // When on, a script whose compile was tried once is not compiled again.
    static bool compileOnlyOnceMode;

    // The fewest bytes the base fields take in a stream of any version.
    static constexpr long minStreamSize = 4;

protected:
    void compileAndEvaluate(Ky3PureCompileScriptContext &context);
    // Shared by the readers of the derived classes.
    void readScriptFields(PexaStreamOperators &stream);
    void writeScriptFields(PexaStreamOperators &stream);
};

class Ky3PureActionScript : public Ky3PureScript {
public:
    Ky3PureActionScript() = default;
    explicit Ky3PureActionScript(int32_t kind) : kind(kind) {}

    void read_class(PexaStreamOperators &stream) override;
    void write_class(PexaStreamOperators &stream) override;
    Ky3PureScript *clone() override;
    virtual void copyTo(Ky3PureActionScript &target);

    // Name of a handler kind and the names of the values it receives, in
    // order; kinds outside 1..17 give an empty name and no values.
    static void getTypeFunctionDef(int kind, std::string &name, std::vector<std::string> &parameters);

    int32_t kind = ky3_ActionNone;
    PexaUniString functionName;

    static constexpr long minStreamSize = Ky3PureScript::minStreamSize + 4 + 4;
};

class Ky3PureClassScript : public Ky3PureScript {
public:
    void read_class(PexaStreamOperators &stream) override;
    void write_class(PexaStreamOperators &stream) override;
    Ky3PureScript *clone() override;
    virtual void copyTo(Ky3PureClassScript &target);

    PexaUniString name;

    static constexpr long minStreamSize = Ky3PureScript::minStreamSize + 4;
};
