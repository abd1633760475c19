/*
 * Carries the settings of a script compile or run, collects its errors and streams them, and ties
 * the interpreter's error texts back to scripts. generateCompileStringDesc packs the flat
 * positions of a scene and a script between two marks; the decoders find such blocks in an error
 * text and resolveLocation looks the positions up again. That only leads to the right script while
 * document is set and its scenes and scripts keep their order.
 */
#include "Ky3PureCompileScriptContext.h"

#include "Ky3PureDocument.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "PexaBroadcaster.h"
#include "PexaError.h"
#include "PexaStreamOperators.h"
#include "PexaTimeCounter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

PyObject *Ky3PureCompileScriptContext::extraGlobalInstance = nullptr;
std::string Ky3PureCompileScriptContext::extraGlobalInstanceVarName;
PexaBroadcaster Ky3PureCompileScriptContext::compilerErrorBroadcaster;
double Ky3PureCompileScriptContext::total_elapsed = 0;
double Ky3PureCompileScriptContext::n_add_elapsed = 0;
double Ky3PureCompileScriptContext::higher_elapsed = 0;

namespace {

const char blockStart[] = "$##ERROR_STRUCT##$";
const char blockEnd[] = "$##END##$";

} // namespace

Ky3PureCompileScriptContext::Ky3PureCompileScriptContext()
{
    reset();
}

// Clears the state of this context only; the static members, such as the extra global instance and
// the elapsed times, are shared by all contexts and stay.
void Ky3PureCompileScriptContext::reset()
{
    classMode = false;
    executeCode = false;
    localDict = nullptr;
    globalDict = nullptr;
    scene = nullptr;
    actionType = -1;
    broadcastErrors = true;
    useGivenGlobals = false;
    noDocumentGlobals = false;
    document = nullptr;
    pyDocument = nullptr;
    errors.clear();
    runClock = RunClock();
}

uint32_t Ky3PureCompileScriptContext::clockNow()
{
    // The first call reads the clock and later calls repeat that reading, so one run sees one time
    // until readClock() or reset().
    return runClock.read ? runClock.reading : readClock();
}

uint32_t Ky3PureCompileScriptContext::readClock()
{
    runClock.reading = PexaTimeCounter::get_millisecs();
    runClock.read = true;
    return runClock.reading;
}

void Ky3PureCompileScriptContext::addError(int32_t type, const PexaUniString &text)
{
    // The earliest errors are kept; once the list is full, further ones are dropped without a
    // broadcast.
    if (errors.size() >= maxErrors)
        return;
    Ky3PureCompileScriptError error;
    error.type = type;
    error.message = text;
    errors.push_back(error);
    // Sent after the push, so a receiver finds the new error at the end of errors.
    if (broadcastErrors)
        compilerErrorBroadcaster.broadcast_message(compileErrorMessage, this);
}

int Ky3PureCompileScriptContext::write_errors(PexaStreamOperators &stream)
{
    // Without a document not even a count is written. read_errors likewise reads nothing then, so
    // writer and reader must agree on whether a document is set.
    if (!document)
        return 0;
    // The count goes ahead of the entries, hence a pass of its own: with three errors, one of them
    // sent, it writes 2 and then the two others. With none left it still writes 0.
    int32_t count = 0;
    for (const Ky3PureCompileScriptError &error : errors)
        count += error.sent ? 0 : 1;
    stream << count;
    for (Ky3PureCompileScriptError &error : errors) {
        if (error.sent)
            continue;
        stream << error.type << error.message;
        error.sent = true;
    }
    return count;
}

void Ky3PureCompileScriptContext::read_errors(PexaStreamOperators &stream)
{
    if (!document)
        return;
    errors.clear();
    // Each error takes a type and a text count at least.
    uint32_t count = Ky3PureDocument::readStoredCount(stream, 8);
    if (count > 0x7FFFFFFF)
        throw PexaError(4);
    for (uint32_t i = 0; i < count; ++i) {
        Ky3PureCompileScriptError error;
        stream >> error.type >> error.message;
        // What was read back has been sent already by whoever wrote it.
        error.sent = true;
        // Entries beyond maxErrors are read but not kept, so that the stream still ends up behind
        // the whole list.
        if (errors.size() < maxErrors)
            errors.push_back(error);
    }
}

// Class script 5 of scene 2 gives
// $##ERROR_STRUCT##$#SCENE=2####CLASSMODE=TRUE####SCRIPT=5###$##END##$. A script of the wrong kind
// gets position -1, and without a scene or document the two marks stand alone; resolveLocation
// refuses both.
std::string Ky3PureCompileScriptContext::generateCompileStringDesc(Ky3PureScript *script)
{
    std::string description = blockStart;
    if (scene && document) {
        description += "#SCENE=" + std::to_string(document->findSceneFlatPosition(scene)) + "###";
        if (classMode) {
            auto *classScript = dynamic_cast<Ky3PureClassScript *>(script);
            description += "#CLASSMODE=TRUE###";
            description += "#SCRIPT=" + std::to_string(classScript ? scene->classScriptToFlatPos(classScript) : -1);
        } else {
            auto *actionScript = dynamic_cast<Ky3PureActionScript *>(script);
            description += "#CLASSMODE=FALSE###";
            description += "#ACTION_TYPE=" + std::to_string(actionType) + "###";
            description +=
                "#SCRIPT=" + std::to_string(actionScript ? scene->actionScriptToFlatPos(actionType, actionScript) : -1);
        }
        description += "###";
    }
    description += blockEnd;
    return description;
}

// ---- decoding error texts back to locations

namespace {

struct TextLine {
    size_t start = 0;
    size_t end = 0; // at the LF or the end of the text
};

// The line starting at start; false when start is at or past the end.
bool lineAt(const std::string &text, size_t start, TextLine &line)
{
    // A text that ends in LF has no empty last line: for "a" and an LF the next start is 2, the
    // size of the text. An empty line in the middle is a line with start equal to end.
    if (start >= text.size())
        return false;
    line.start = start;
    size_t lf = text.find('\n', start);
    line.end = lf == std::string::npos ? text.size() : lf;
    return true;
}

// Contents of the first encoded block that lies wholly inside [from, limit).
bool findBlock(const std::string &text, size_t from, size_t limit, std::string &block, size_t &blockStop)
{
    size_t begin = text.find(blockStart, from);
    if (begin == std::string::npos || begin >= limit)
        return false;
    // sizeof counts the terminating zero, hence the - 1. The marks must stay arrays, as sizeof of
    // a pointer would give another number.
    size_t contents = begin + sizeof(blockStart) - 1;
    size_t end = text.find(blockEnd, contents);
    // Testing where the closing mark begins is enough: limit is a line end or the end of the text,
    // and the mark holds no LF.
    if (end == std::string::npos || end >= limit)
        return false;
    block = text.substr(contents, end - contents);
    blockStop = end + sizeof(blockEnd) - 1;
    return true;
}

bool variable(const std::string &block, const char *name, std::string &value)
{
    std::string key = std::string("#") + name + "=";
    size_t found = block.find(key);
    if (found == std::string::npos)
        return false;
    // The value runs to the first "###": in "#SCENE=2####CLASSMODE=TRUE" that gives "2" and leaves
    // the fourth # as the start of the next key.
    size_t start = found + key.size();
    size_t end = block.find("###", start);
    value = block.substr(start, end == std::string::npos ? std::string::npos : end - start);
    return true;
}

bool numberVariable(const std::string &block, const char *name, long &value)
{
    std::string text;
    if (!variable(block, name, text))
        return false;
    // Text that does not begin with a number reads as 0, not as a failure.
    value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

// The line number the interpreter printed: after the encoded file name when
// the line holds one (so that a function named "...line" cannot mislead),
// else after the last "line" of the line.
bool lineNumber(const std::string &text, const TextLine &line, size_t from, long &number)
{
    std::string_view view(text.data() + line.start, line.end - line.start);
    size_t offset = from > line.start ? from - line.start : 0;
    size_t found = from > line.start ? view.find("line", offset) : view.rfind("line");
    if (found == std::string_view::npos)
        return false;
    size_t digit = view.find_first_of("0123456789", found);
    if (digit == std::string_view::npos)
        return false;
    number = 0;
    for (; digit < view.size() && view[digit] >= '0' && view[digit] <= '9'; ++digit) {
        number = number * 10 + (view[digit] - '0');
        if (number > 0x7FFFFFFF)
            return false;
    }
    return true;
}

// Where the traceback of the exception that ended the script starts. The
// interpreter prints the exceptions it was handling (or that caused it)
// first, each followed by one of these lines, and that exception last.
size_t lastChainedTraceback(const std::string &text)
{
    static const char *const separators[] = {
        "\nDuring handling of the above exception, another exception occurred:\n",
        "\nThe above exception was the direct cause of the following exception:\n",
    };
    // A chain can mix both kinds of separator, so the later end of the two counts. Without any,
    // the search starts at the beginning of the text.
    size_t start = 0;
    for (const char *separator : separators) {
        size_t found = text.rfind(separator);
        if (found != std::string::npos)
            start = std::max(start, found + std::strlen(separator));
    }
    return start;
}

} // namespace

// Fails for several reasons but sets sceneMissing only when the block names a scene that cannot be
// found, because decodeRuntimeError gives up on that and merely skips the entry otherwise.
// location may be partly filled on failure, so use it only when the answer is true.
bool Ky3PureCompileScriptContext::resolveLocation(const std::string &block,
                                                  Ky3PureCompileScriptErrorLocation &location, bool &sceneMissing)
{
    sceneMissing = false;
    long scenePosition = 0;
    if (!numberVariable(block, "SCENE", scenePosition))
        return false;
    // The range is checked before the cast to int, which could otherwise turn a huge number into
    // the position of some other scene.
    Ky3PureScene *found = document && scenePosition >= -0x7FFFFFFFL && scenePosition <= 0x7FFFFFFFL
                              ? document->findSceneByFlatPosition(static_cast<int>(scenePosition))
                              : nullptr;
    if (!found) {
        sceneMissing = true;
        return false;
    }
    std::string mode;
    long scriptIndex = 0;
    if (!variable(block, "CLASSMODE", mode) || !numberVariable(block, "SCRIPT", scriptIndex))
        return false;
    // Also turns away the -1 that generateCompileStringDesc writes for a script of the wrong kind.
    if (scriptIndex < 0 || scriptIndex > 0x7FFFFFFFL)
        return false;
    location.scene = found;
    location.classMode = mode == "TRUE";
    if (location.classMode) {
        location.actionType = 0;
        location.script = found->getFlatClassScripts(static_cast<int>(scriptIndex), nullptr);
    } else {
        long kind = 0;
        if (!numberVariable(block, "ACTION_TYPE", kind) || !ky3_isActionScriptType(kind))
            return false;
        location.actionType = static_cast<int32_t>(kind);
        location.script = found->getFlatActionScripts(static_cast<int>(kind), static_cast<int>(scriptIndex), nullptr);
    }
    return location.script != nullptr;
}

// Expects four lines: the file entry with the line number, the quoted code, the caret and the
// message. Any missing line makes it fail, and the output strings may be filled by then.
bool Ky3PureCompileScriptContext::decodeCompileError(const PexaUniString &errorText, std::string &message,
                                                     std::string &codeLine, std::string &caretLine,
                                                     std::vector<Ky3PureCompileScriptErrorLocation> &locations)
{
    std::string text = Ky3PurePythonRuntime::uniToUtf8(errorText);
    locations.clear();
    TextLine first, code, caret, last;
    long number = 0;
    if (!lineAt(text, 0, first))
        return false;
    std::string block;
    size_t blockStop = 0;
    bool firstHasBlock = findBlock(text, first.start, first.end, block, blockStop);
    if (!lineNumber(text, first, firstHasBlock ? blockStop : 0, number))
        return false;
    if (!lineAt(text, first.end + 1, code))
        return false;
    codeLine = text.substr(code.start, code.end - code.start);
    if (!lineAt(text, code.end + 1, caret))
        return false;
    caretLine = text.substr(caret.start, caret.end - caret.start);
    if (!lineAt(text, caret.end + 1, last))
        return false;
    message = text.substr(last.start, last.end - last.start);

    // Searches the whole text, so the block may stand on another line than the first, while the
    // line number is still taken from the first line.
    if (!findBlock(text, 0, text.size(), block, blockStop))
        return false;
    Ky3PureCompileScriptErrorLocation location;
    bool sceneMissing = false;
    if (!resolveLocation(block, location, sceneMissing))
        return false;
    location.line = static_cast<int32_t>(number);
    locations.push_back(location);
    return true;
}

// Collects a location for each traceback entry that carries a resolvable block, in the order
// printed, so the innermost call comes last. The first unindented, non-empty line after a location
// is taken as the message and ends the search; further lines of a longer message are not read.
bool Ky3PureCompileScriptContext::decodeRuntimeError(const PexaUniString &errorText, std::string &message,
                                                     std::vector<Ky3PureCompileScriptErrorLocation> &locations)
{
    std::string text = Ky3PurePythonRuntime::uniToUtf8(errorText);
    locations.clear();
    TextLine line;
    for (size_t start = lastChainedTraceback(text); lineAt(text, start, line); start = line.end + 1) {
        std::string block;
        size_t blockStop = 0;
        if (findBlock(text, line.start, line.end, block, blockStop)) {
            long number = 0;
            if (!lineNumber(text, line, blockStop, number))
                return false;
            Ky3PureCompileScriptErrorLocation location;
            bool sceneMissing = false;
            if (resolveLocation(block, location, sceneMissing)) {
                location.line = static_cast<int32_t>(number);
                locations.push_back(location);
            } else if (sceneMissing) {
                return false;
            }
            continue;
        }
        // Entries of other files and the source lines the interpreter quotes
        // are indented; the exception line is not.
        bool indented = line.end > line.start && (text[line.start] == ' ' || text[line.start] == '\t');
        // The "Traceback" heading is not indented either, but it comes before any location, so the
        // test for an empty list keeps it from passing as the message.
        if (!locations.empty() && !indented && line.end > line.start) {
            message = text.substr(line.start, line.end - line.start);
            return true;
        }
    }
    return false;
}

std::string Ky3PureCompileScriptContext::readableErrorText(
    const std::string &text, const std::function<std::string(const Ky3PureCompileScriptErrorLocation &)> &nameOf)
{
    static constexpr std::string_view entry = "File \"";
    std::string readable;
    size_t from = 0;
    std::string block;
    size_t blockStop = 0;
    while (findBlock(text, from, text.size(), block, blockStop)) {
        // findBlock does not tell where the block begins; the same search from the same place
        // finds the same mark.
        const size_t begin = text.find(blockStart, from);
        // The first test keeps the prefix within text not yet copied; without it the subtraction
        // below could fall under zero and wrap.
        const bool quoted = begin >= from + entry.size() &&
                            std::string_view(text).substr(begin - entry.size(), entry.size()) == entry &&
                            blockStop < text.size() && text[blockStop] == '"';
        Ky3PureCompileScriptErrorLocation location;
        bool sceneMissing = false;
        const std::string name = quoted && resolveLocation(block, location, sceneMissing) ? nameOf(location) : "";
        // Blocks that are not quoted, do not resolve or get an empty name are copied unchanged,
        // and the search goes on behind them.
        if (name.empty()) {
            readable.append(text, from, blockStop - from);
            from = blockStop;
            continue;
        }
        readable.append(text, from, begin - entry.size() - from);
        readable += name;
        // Skips the closing quote, which the test of quoted has found at blockStop.
        from = blockStop + 1;
    }
    readable.append(text, from, std::string::npos);
    return readable;
}
