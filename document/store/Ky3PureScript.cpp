/*
 * Turns the source text of a script into interpreter code and runs it in dictionaries chosen by
 * the caller's context. processScript takes the interpreter lock, processScriptHoldingInterpreter
 * stops exceptions, and compileAndEvaluate does the work: clean the text, compile it once, keep
 * the result in pyCode and evaluate it on later calls without compiling. Changing the source
 * through setScript or the stream readers drops pyCode, which is what makes the next run compile
 * again. Compile and runtime errors both pass through recordPendingError, which prints them into a
 * console buffer and hands the text to the context.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PureScript.h"

#include "Ky3PureCompileScriptContext.h"
#include "Ky3PurePyConsoleBuffer.h"
#include "Ky3PurePyKey.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "PexaStreamOperators.h"
#include "PexaTimeCounter.h"

// While this is off, a script that failed to compile is compiled again, and its error reported
// again, on each call.
bool Ky3PureScript::compileOnlyOnceMode = false;

Ky3PureScript::~Ky3PureScript()
{
    // A virtual call in a destructor reaches this class's own version, so an override in a derived
    // class would not run here.
    freePythonCode();
}

void Ky3PureScript::setScript(const PexaUniString &text)
{
    source = text;
    dirty = true;
    // compileAndEvaluate compiles only when pyCode is null; code kept here would go on running the
    // old source.
    freePythonCode();
}

void Ky3PureScript::freePythonCode()
{
    Ky3PurePythonRuntime::release(pyCode);
}

void Ky3PureScript::readScriptFields(PexaStreamOperators &stream)
{
    dirty = true;
    // The old code goes before the new source is read, so the two cannot be paired even if reading
    // stops early.
    freePythonCode();
    stream >> source;
    // Streams before version 4 hold no spare values, and reading them would consume bytes of the
    // next field; the members then keep what they had.
    if (stream.version >= 4)
        stream >> spareValue1 >> spareValue2;
}

void Ky3PureScript::writeScriptFields(PexaStreamOperators &stream)
{
    // Both spare values are written unconditionally, which is the layout the reader expects from
    // version 4 on.
    stream << source << spareValue1 << spareValue2;
}

void Ky3PureScript::read_class(PexaStreamOperators &stream)
{
    readScriptFields(stream);
}

void Ky3PureScript::write_class(PexaStreamOperators &stream)
{
    writeScriptFields(stream);
}

Ky3PureScript *Ky3PureScript::clone()
{
    auto *copy = new Ky3PureScript;
    copy->setScript(source);
    return copy;
}

void Ky3PureActionScript::read_class(PexaStreamOperators &stream)
{
    readScriptFields(stream);
    // Same order as in write_class, after the base fields; a change in one needs the same change
    // in the other.
    stream >> functionName >> kind;
}

void Ky3PureActionScript::write_class(PexaStreamOperators &stream)
{
    writeScriptFields(stream);
    stream << functionName << kind;
}

Ky3PureScript *Ky3PureActionScript::clone()
{
    auto *copy = new Ky3PureActionScript;
    copyTo(*copy);
    return copy;
}

void Ky3PureActionScript::copyTo(Ky3PureActionScript &target)
{
    // setScript rather than a plain assignment, so that a target which already has code drops it
    // and becomes dirty. The function name below may change too; for a handler already in a scene
    // the caller then has to call markFunctionMapsDirty, since the script holds no link to its
    // scene.
    target.setScript(source);
    target.kind = kind;
    target.functionName = functionName;
}

void Ky3PureActionScript::getTypeFunctionDef(int kind, std::string &name, std::vector<std::string> &parameters)
{
    struct Def {
        const char *name;
        std::vector<std::string> parameters;
    };
    // The index is the handler kind, so the rows must stay in the order of ky3_ActionScriptType;
    // row 0 only fills the place of ky3_ActionNone. For example, kind 10 gives "periodical" with
    // "elapsed" and "time".
    static const Def defs[ky3_ActionScriptTypeCount] = {
        {"", {}},
        {"enterPlay", {}},
        {"exitPlay", {}},
        {"enterScene", {"time"}},
        {"exitScene", {"time"}},
        {"mouseDown", {"button", "mouseX", "mouseY", "modifiers", "time", "panel"}},
        {"mouseMoved", {"mouseX", "mouseY", "modifiers", "time", "panel"}},
        {"mouseUp", {"button", "mouseX", "mouseY", "modifiers", "time", "panel"}},
        {"keyDown", {"key", "directKey", "isSpecialKey", "modifiers", "time", "panel"}},
        {"keyUp", {"key", "directKey", "isSpecialKey", "modifiers", "time", "panel"}},
        {"periodical", {"elapsed", "time"}},
        {"mouseDragged", {"mouseX", "mouseY", "modifiers", "time", "panel"}},
        {"function", {"message", "attributes"}},
        {"midiInput", {"source", "channel", "message", "param1", "param2", "rawEvent", "time"}},
        {"panelActivated", {"panel", "time"}},
        {"objectDropped", {"panel", "type", "attributes", "mouseX", "mouseY", "modifiers", "time"}},
        {"objectDragUpdate", {"panel", "message", "type", "attributes", "mouseX", "mouseY", "modifiers", "time"}},
        {"dmxInput", {"universe", "channel", "value", "time"}},
    };
    // Cleared before the range check, so a caller that reuses its variables does not see the
    // previous kind's values after an invalid one.
    parameters.clear();
    name.clear();
    if (kind < 1 || kind >= ky3_ActionScriptTypeCount)
        return;
    name = defs[kind].name;
    parameters = defs[kind].parameters;
}

void Ky3PureClassScript::read_class(PexaStreamOperators &stream)
{
    readScriptFields(stream);
    stream >> name;
}

void Ky3PureClassScript::write_class(PexaStreamOperators &stream)
{
    writeScriptFields(stream);
    stream << name;
}

Ky3PureScript *Ky3PureClassScript::clone()
{
    auto *copy = new Ky3PureClassScript;
    copyTo(*copy);
    return copy;
}

void Ky3PureClassScript::copyTo(Ky3PureClassScript &target)
{
    target.setScript(source);
    target.name = name;
}

namespace {

// The document's script object is every handler's global "ky3".
Ky3PurePyKey keyDocument("ky3");

bool isIdentifierByte(char c)
{
    // Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as part of a name. The
    // cast is needed because plain char may be signed, which would make them negative.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Only the first class block: every line before it is reduced to its line end
// and everything after it is dropped, so the block keeps its line numbers.
std::string firstClassBlock(const std::string &text)
{
    std::string out;
    size_t pos = 0;
    const size_t size = text.size();
    for (;;) {
        if (pos >= size)
            return out;
        // The keyword must start in column one and end there, so "classic = 1" is not taken for a
        // class.
        if (text.compare(pos, 5, "class") == 0 && (pos + 5 >= size || !isIdentifierByte(text[pos + 5])))
            break;
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            return out;
        out += '\n';
        pos = end + 1;
    }
    size_t end = text.find('\n', pos);
    while (end != std::string::npos) {
        size_t next = end + 1;
        // Indented lines, empty lines and comment lines continue the block; another character in
        // column one ends it. The loop leaves end at the last line end that belongs to the block,
        // or at npos when the block reaches the end of the text.
        if (next >= size || (text[next] != '\t' && text[next] != ' ' && text[next] != '\n' && text[next] != '#'))
            break;
        end = text.find('\n', next);
    }
    if (end == std::string::npos)
        out.append(text, pos, std::string::npos);
    else
        out.append(text, pos, end + 1 - pos);
    return out;
}

// The 1-based line and column of the first NUL byte, if any.
bool findNulByte(const std::string &text, int &line, int &column)
{
    size_t nul = text.find('\0');
    if (nul == std::string::npos)
        return false;
    line = 1;
    size_t lineStart = 0;
    for (size_t i = 0; i < nul; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    column = static_cast<int>(nul - lineStart) + 1;
    return true;
}

// The interpreter prints no caret under a code line when the error's column
// lies in the line's indentation ("unexpected indent", tab errors): move the
// column onto the first character of code so that the caret line is there.
void moveColumnOutOfIndentation(PyObject *error)
{
    PyObject *lineText = PyObject_GetAttrString(error, "text");
    PyObject *offset = PyObject_GetAttrString(error, "offset");
    if (lineText && PyUnicode_Check(lineText) && offset && (offset == Py_None || PyLong_Check(offset))) {
        Py_ssize_t length = PyUnicode_GET_LENGTH(lineText);
        Py_ssize_t indentation = 0;
        while (indentation < length) {
            Py_UCS4 c = PyUnicode_READ_CHAR(lineText, indentation);
            if (c != ' ' && c != '\t' && c != '\f')
                break;
            ++indentation;
        }
        // A missing offset counts as column 0 and is therefore moved as well.
        long column = offset == Py_None ? 0 : PyLong_AsLong(offset);
        // Offsets are 1-based while indentation is a count, so equality still means the last
        // blank. With two tabs before the code, offsets 0 to 2 become 3 and an offset of 3 stays.
        if (column <= indentation) {
            PyObject *moved = PyLong_FromSsize_t(indentation + 1);
            if (moved) {
                PyObject_SetAttrString(error, "offset", moved);
                Py_DECREF(moved);
            }
        }
    }
    Py_XDECREF(lineText);
    Py_XDECREF(offset);
    // Failed attribute reads or writes leave an error of their own, which must not mix with the
    // one being completed.
    PyErr_Clear();
}

// Errors the compiler (rather than the parser) reports carry no source line,
// since the file they name does not exist; give them the line from the text
// so that every compile error prints its code and caret lines (the caret
// moved out of the indentation where needed).
void completeSyntaxErrorForPrinting(const std::string &text)
{
    if (!PyErr_ExceptionMatches(PyExc_SyntaxError))
        return;
    // Fetching takes the error out of the interpreter, so the attribute calls below run without a
    // pending exception. PyErr_Restore takes the three references back, hence no release here.
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value && PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject *>(PyExc_SyntaxError))) {
        PyObject *current = PyObject_GetAttrString(value, "text");
        PyObject *lineNumber = PyObject_GetAttrString(value, "lineno");
        if (current == Py_None && lineNumber && PyLong_Check(lineNumber)) {
            long wanted = PyLong_AsLong(lineNumber);
            size_t start = 0;
            for (long n = 1; n < wanted && start != std::string::npos; ++n) {
                start = text.find('\n', start);
                if (start != std::string::npos)
                    ++start;
            }
            if (wanted >= 1 && start != std::string::npos && start < text.size()) {
                size_t end = text.find('\n', start);
                std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
                PyObject *lineText = PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), "replace");
                if (lineText) {
                    PyObject_SetAttrString(value, "text", lineText);
                    Py_DECREF(lineText);
                }
            }
        }
        Py_XDECREF(current);
        Py_XDECREF(lineNumber);
        PyErr_Clear();
        moveColumnOutOfIndentation(value);
    }
    PyErr_Restore(type, value, traceback);
}

// Prints the pending error into the error buffer and records its text. The
// error is printed, never handled: SystemExit raised by a script is an error
// of that script like any other.
void recordPendingError(Ky3PureCompileScriptContext &context, int32_t type)
{
    Ky3PurePyConsoleBuffer *buffer = Ky3PurePyConsoleBuffer::getErrBuffer();
    if (!PyErr_Occurred())
        return;
    // Without a buffer there is nowhere to print, so the error is dropped; left pending, it would
    // disturb the next interpreter call.
    if (!buffer || !buffer->getObject()) {
        PyErr_Clear();
        return;
    }
    PyObject *errorType, *value, *traceback;
    PyErr_Fetch(&errorType, &value, &traceback);
    PyErr_NormalizeException(&errorType, &value, &traceback);
    // Normalizing does not attach the traceback to the exception object, so it is set by hand.
    if (traceback && value)
        PyException_SetTraceback(value, traceback);
    // Earlier output is removed first, so the text read back below holds this error alone.
    buffer->reset();
    // Print into the error buffer even when a script replaced sys.stderr.
    PyObject *scriptStderr = PySys_GetObject("stderr");
    // PySys_GetObject returns a borrowed reference, and replacing the entry could free the
    // script's stream before it is put back. If there was no entry, setting null afterwards
    // removes ours again.
    Py_XINCREF(scriptStderr);
    PySys_SetObject("stderr", buffer->getObject());
    if (errorType)
        PyErr_Display(errorType, value, traceback);
    PySys_SetObject("stderr", scriptStderr);
    Py_XDECREF(scriptStderr);
    Py_XDECREF(errorType);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    PyErr_Clear();
    std::string text;
    buffer->streamToString(text);
    if (!text.empty())
        context.addError(type, Ky3PurePythonRuntime::utf8ToUni(text));
}

// A reference this call created and gives up when it ends, however it ends.
struct OwnedReference {
    PyObject *object = nullptr;
    OwnedReference() = default;
    OwnedReference(const OwnedReference &) = delete;
    OwnedReference &operator=(const OwnedReference &) = delete;
    ~OwnedReference() { Py_XDECREF(object); }
};

} // namespace

std::string Ky3PureScript::preprocessScript(Ky3PureCompileScriptContext &context)
{
    if (source.length <= 0)
        return std::string();
    std::string raw = Ky3PurePythonRuntime::uniToUtf8(source);
    std::string text;
    text.reserve(raw.size() + 1);
    // Both "\r\n" and a lone "\r" become one "\n", so "a\r\nb\rc" turns into three lines and line
    // numbers in errors match them.
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r') {
            text += '\n';
            if (i + 1 < raw.size() && raw[i + 1] == '\n')
                ++i;
        } else {
            text += raw[i];
        }
    }
    if (context.classMode)
        text = firstClassBlock(text);
    // The last line gets its line end even when the source lacks one. This also makes the text
    // non-empty for any non-empty source, class mode without a class included.
    text += '\n';
    return text;
}

void Ky3PureScript::addCompileError(Ky3PureCompileScriptContext &context)
{
    recordPendingError(context, ky3_CompileScriptError);
}

void Ky3PureScript::addEvalError(Ky3PureCompileScriptContext &context)
{
    recordPendingError(context, ky3_RuntimeScriptError);
}

void Ky3PureScript::compileAndEvaluate(Ky3PureCompileScriptContext &context)
{
    if (!pyCode) {
        if (compileTried && compileOnlyOnceMode)
            return;
        compileTried = true;
        std::string text = preprocessScript(context);
        if (!text.empty()) {
            std::string description = context.generateCompileStringDesc(this);
            int nulLine = 0, nulColumn = 0;
            // The compile call takes a C string and would stop at the first NUL, silently ignoring
            // the rest, so this case is turned into a syntax error with a position.
            if (findNulByte(text, nulLine, nulColumn)) {
                PyErr_SetString(PyExc_SyntaxError, "source code cannot contain null bytes");
                // Adds file and position to the pending exception, so the exception has to be set
                // first.
                PyErr_SyntaxLocationEx(description.c_str(), nulLine, nulColumn);
            } else {
                // The text is always UTF-8, whatever coding line it holds.
                PyCompilerFlags flags = _PyCompilerFlags_INIT;
                flags.cf_flags = PyCF_IGNORE_COOKIE;
                pyCode = Py_CompileStringExFlags(text.c_str(), description.c_str(), Py_file_input, &flags, -1);
            }
            if (pyCode) {
                // A class script that is about to run stays dirty until its evaluation succeeds,
                // because compiling alone has not yet produced its class.
                if (!(context.classMode && context.executeCode))
                    dirty = false;
            } else {
                completeSyntaxErrorForPrinting(text);
                addCompileError(context);
            }
        }
        if (!pyCode)
            return;
    }
    if (!context.executeCode)
        return;

    OwnedReference ownedLocals;
    // Top-level assignments of the script land in locals. Without a dictionary from the context
    // they go into a temporary one and are gone after the call.
    PyObject *locals = context.localDict;
    if (!locals) {
        locals = ownedLocals.object = PyDict_New();
        if (!locals) {
            PyErr_Clear();
            context.addError(ky3_DictionaryScriptError, PexaUniString());
        }
    }
    OwnedReference ownedGlobals;
    PyObject *globals = nullptr;
    // Handlers of a scene share its global dictionary, so globals set by one are visible to the
    // next. Class mode, a missing scene or useGivenGlobals selects the context's dictionary
    // instead, or a temporary one when that is null.
    if (!context.classMode && context.scene && !context.useGivenGlobals) {
        globals = context.scene->pyGlobalDictionary;
    } else {
        globals = context.globalDict;
        if (!globals) {
            globals = ownedGlobals.object = PyDict_New();
            if (!globals)
                PyErr_Clear();
        }
    }
    if (!globals) {
        context.addError(ky3_DictionaryScriptError, PexaUniString());
    } else if (locals) {
        if (!context.noDocumentGlobals) {
            // Bound again unless it still is (the usual case): a look-up
            // costs less than a store.
            PyObject *const key = keyDocument.get();
            // The look-up returns a borrowed reference and can give null with or without an error,
            // so an error is cleared before the name is bound again.
            if (context.pyDocument && key && PyDict_GetItemWithError(globals, key) != context.pyDocument) {
                if (PyErr_Occurred())
                    PyErr_Clear();
                Py_INCREF(context.pyDocument);
                keyDocument.store(globals, context.pyDocument);
            }
            if (Ky3PureCompileScriptContext::extraGlobalInstance &&
                !Ky3PureCompileScriptContext::extraGlobalInstanceVarName.empty())
                PyDict_SetItemString(globals, Ky3PureCompileScriptContext::extraGlobalInstanceVarName.c_str(),
                                     Ky3PureCompileScriptContext::extraGlobalInstance);
        }
        const uint32_t started = context.clockNow();
        PyObject *result = PyEval_EvalCode(pyCode, globals, locals);
        double elapsed = static_cast<double>(context.readClock() - started);
        // Failed runs count in the timing figures too, since the result is looked at only
        // afterwards.
        Ky3PureCompileScriptContext::n_add_elapsed += 1;
        Ky3PureCompileScriptContext::total_elapsed += elapsed;
        if (elapsed > Ky3PureCompileScriptContext::higher_elapsed)
            Ky3PureCompileScriptContext::higher_elapsed = elapsed;
        if (result) {
            Py_DECREF(result);
            dirty = false;
        } else {
            addEvalError(context);
        }
    }
}

void Ky3PureScript::processScript(Ky3PureCompileScriptContext &context)
{
    // Checked before the lock, which cannot be taken without a running interpreter.
    if (!Py_IsInitialized())
        return;
    // Callers normally hold the interpreter lock already; taking it again
    // keeps a call from any other thread safe.
    Ky3PurePythonLock lock;
    processScriptHoldingInterpreter(context);
}

void Ky3PureScript::processScriptHoldingInterpreter(Ky3PureCompileScriptContext &context)
{
    // An error left over from earlier code would otherwise be taken for one of this script's.
    if (PyErr_Occurred())
        PyErr_Clear();
    try {
        compileAndEvaluate(context);
    } catch (...) {
        // A failure of ours (memory, a listener of the error broadcast) ends
        // this script's run; the caller goes on with the next one.
        PyErr_Clear();
    }
}
