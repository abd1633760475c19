/*
 * Turns a folder tree into a play document and writes that document as bytes or to a file.
 * packToFile calls packToBytes, which calls pack; packScene then walks the folders recursively,
 * one scene per folder, and hands one PackState down so that the entry scene can be resolved after
 * the walk. Script text is checked for encoding and compiled to find syntax errors, but the
 * compiled code is thrown away and not run. A fault ends the packing with a VexaloPackError, and
 * since the output is written last, a faulty tree does not touch it.
 */
#include "VexaloDocumentPacker.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PureAbstractMedia.h"
#include "Ky3PureCompileScriptContext.h"
#include "Ky3PureDocument.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "Ky3Utility.h"
#include "PexaMemStream.h"
#include "PexaSafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string describe(const fs::path &file, int line, const std::string &message)
{
    std::string text = file.string();
    if (line > 0)
        text += ":" + std::to_string(line);
    return text + ": " + message;
}

// Never returns, so callers need no return after it and may rely on the checked condition in the
// lines that follow.
[[noreturn]] void fail(const fs::path &file, int line, const std::string &message)
{
    throw VexaloPackError(file, line, message);
}

// The 1-based line of a byte offset.
int lineOf(const std::string &text, size_t offset)
{
    return 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
}

// The offset of the first byte that is not part of well-formed UTF-8, as the
// interpreter's strict decoder finds it; npos when all is.
size_t firstInvalidUtf8(const std::string &text)
{
    // The interpreter's lock must be held for all Python calls below; it is released when the
    // function is left.
    Ky3PurePythonLock python;
    PyObject *decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    if (decoded) {
        Py_DECREF(decoded);
        return std::string::npos;
    }
    size_t offset = 0;
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    // Takes the pending exception out of the interpreter; the three references now belong to this
    // function. Normalizing makes value a real exception object, which the query for the start
    // offset needs.
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    Py_ssize_t start = 0;
    if (value && PyUnicodeDecodeError_GetStart(value, &start) == 0)
        offset = static_cast<size_t>(start);
    // Drops an error that the query itself may have raised, so that no later interpreter call
    // starts with one pending.
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    return offset;
}

std::string readWhole(const fs::path &file)
{
    // Binary mode keeps the bytes as they are on disk, so offsets and line ends are those of the
    // file.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        fail(file, 0, std::string("cannot be read: ") + std::strerror(errno));
    std::ostringstream bytes;
    // An empty file sets the fail bit of bytes, not of in, and comes back as empty text without a
    // fault.
    bytes << in.rdbuf();
    if (in.bad())
        fail(file, 0, "cannot be read");
    return bytes.str();
}

}  // namespace

std::string VexaloDocumentPacker::readText(const fs::path &file)
{
    // A leading byte order mark is dropped before anything else looks at the text. It holds no
    // newline, so the line numbers stay right.
    std::string text = readWhole(file);
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    const size_t invalid = firstInvalidUtf8(text);
    if (invalid != std::string::npos)
        fail(file, lineOf(text, invalid), "the text is not UTF-8");
    // A NUL is valid UTF-8 and passes the check above. It has to be refused here because
    // compileToCheck hands the text over as a C string, which would end at the NUL and leave the
    // rest unchecked.
    const size_t nul = text.find('\0');
    if (nul != std::string::npos)
        fail(file, lineOf(text, nul), "the text holds a NUL byte");
    return text;
}

namespace {

// A name taken from the file system as engine text; it must be UTF-8.
PexaUniString nameText(const fs::path &where, const std::string &name)
{
    // File names can be any bytes on Unix, so the name is checked before it is converted. The
    // fault has no line, as it lies in the name and not in the text.
    if (firstInvalidUtf8(name) != std::string::npos)
        fail(where, 0, "the name is not UTF-8");
    return Ky3PurePythonRuntime::utf8ToUni(name);
}

}  // namespace

// Compiles the script's text to find its syntax errors and reports the first with file and line.
// The script must have its source set before the call.
void VexaloDocumentPacker::compileToCheck(Ky3PureScript &script, const fs::path &file, bool classMode)
{
    Ky3PureCompileScriptContext context;
    context.classMode = classMode;
    const std::string text = script.preprocessScript(context);
    // An empty text and one of newlines alone both give npos, so both count as having no class.
    // This must come before the return for empty text, or an empty class file would pass.
    if (classMode && text.find_first_not_of('\n') == std::string::npos)
        fail(file, 0, "holds no class block");
    if (text.empty())
        return;
    Ky3PurePythonLock python;
    PyCompilerFlags flags = _PyCompilerFlags_INIT;
    // The text is UTF-8 by now, so a coding line in the script must not make the compiler decode
    // it differently.
    flags.cf_flags = PyCF_IGNORE_COOKIE;
    // The file path goes in as the name that the interpreter uses for this source; -1 takes the
    // interpreter's own optimization level.
    PyObject *code = Py_CompileStringExFlags(text.c_str(), file.c_str(), Py_file_input, &flags, -1);
    if (code) {
        Py_DECREF(code);
        return;
    }
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    int line = 0;
    std::string message = "does not compile";
    if (value) {
        // The check takes subclasses too, so indentation and tab errors also give their line.
        if (PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject *>(PyExc_SyntaxError))) {
            if (PyObject *number = PyObject_GetAttrString(value, "lineno")) {
                // The attribute need not be a number; the line then stays 0 and is left out of the
                // message.
                if (PyLong_Check(number))
                    line = static_cast<int>(PyLong_AsLong(number));
                Py_DECREF(number);
            }
            if (PyObject *msg = PyObject_GetAttrString(value, "msg")) {
                // The characters belong to msg, so they are copied into message before its
                // reference is dropped.
                if (const char *utf8 = PyUnicode_Check(msg) ? PyUnicode_AsUTF8(msg) : nullptr)
                    message = utf8;
                Py_DECREF(msg);
            }
        } else if (PyObject *textValue = PyObject_Str(value)) {
            if (const char *utf8 = PyUnicode_AsUTF8(textValue))
                message = utf8;
            Py_DECREF(textValue);
        }
    }
    // Attribute lookups and conversions above may have failed in turn; their errors are dropped
    // here.
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    // Comes after the references are released, because it throws; unwinding then gives back the
    // interpreter's lock.
    fail(file, line, message);
}

namespace {

// The handler kind of a name such as "keyDown"; -1 when none.
int handlerKind(const std::string &name)
{
    // Asks the engine for the name of each kind instead of keeping a table here, so the accepted
    // file names follow the engine's list.
    for (int kind = 1; kind < ky3_ActionScriptTypeCount; ++kind) {
        std::string kindName;
        std::vector<std::string> parameters;
        Ky3PureActionScript::getTypeFunctionDef(kind, kindName, parameters);
        if (kindName == name)
            return kind;
    }
    return -1;
}

bool endsWith(const std::string &text, const std::string &end)
{
    // The size is compared first, because the subtraction would wrap around for a text shorter
    // than its ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The entries of a folder, in name order (bytes compared).
std::vector<fs::directory_entry> sortedEntries(const fs::path &folder)
{
    std::vector<fs::directory_entry> entries;
    std::error_code error;
    // Uses the error code forms, so a failed step ends the loop and is reported below with the
    // folder's name; a partial list is not used.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        entries.push_back(*it);
    if (error)
        fail(folder, 0, "cannot be listed: " + error.message());
    // A file system gives its entries in no fixed order. Sorting them makes the same tree give the
    // same document; by bytes, "Z.py" comes before "a.py".
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry &a, const fs::directory_entry &b) {
        return a.path().filename().string() < b.path().filename().string();
    });
    return entries;
}

// The script name of a file "<name>.py" of functions/ or classes/.
std::string scriptName(const fs::directory_entry &entry)
{
    const std::string file = entry.path().filename().string();
    // Refuses subfolders, other endings, hidden files and a bare ".py", whose size of 3 would
    // leave an empty name.
    if (!entry.is_regular_file() || !endsWith(file, ".py") || file.size() == 3 || file[0] == '.')
        fail(entry.path(), 0, "unknown file name (a script here is <name>.py)");
    return file.substr(0, file.size() - 3);
}

// Adds one function script per file, named after the file. The script is created in the scene
// before its text is checked, so a fault leaves a half-built scene behind and the document must
// then be dropped.
void packFunctions(const fs::path &folder, Ky3PureScene &scene)
{
    for (const fs::directory_entry &entry : sortedEntries(folder)) {
        const std::string name = scriptName(entry);
        Ky3PureActionScript *script = scene.createNewActionScript(ky3_ActionFunction);
        script->functionName = nameText(entry.path(), name);
        script->setScript(Ky3PurePythonRuntime::utf8ToUni(VexaloDocumentPacker::readText(entry.path())));
        VexaloDocumentPacker::compileToCheck(*script, entry.path(), false);
    }
}

// Works as packFunctions does, but compiles in class mode, where a file without a class block is a
// fault.
void packClasses(const fs::path &folder, Ky3PureScene &scene)
{
    for (const fs::directory_entry &entry : sortedEntries(folder)) {
        const std::string name = scriptName(entry);
        Ky3PureClassScript *script = scene.createNewClassScript();
        script->name = nameText(entry.path(), name);
        script->setScript(Ky3PurePythonRuntime::utf8ToUni(VexaloDocumentPacker::readText(entry.path())));
        VexaloDocumentPacker::compileToCheck(*script, entry.path(), true);
    }
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The next blank-separated word of line from pos; empty at the end.
std::string nextWord(const std::string &line, size_t &pos)
{
    // Moves pos past the word, so calls follow one another: on "media Movies clip" the first gives
    // "media" and leaves pos at 5, the next gives "Movies" and leaves it at 12.
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    const size_t start = pos;
    while (pos < line.size() && !isBlank(line[pos]))
        ++pos;
    return line.substr(start, pos - start);
}

// Gives what is left of the line without the blanks around it. Blanks inside stay, so "  a
// still.png  " becomes "a still.png" and a path may hold them.
std::string rest(const std::string &line, size_t pos)
{
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    size_t end = line.size();
    while (end > pos && isBlank(line[end - 1]))
        --end;
    return line.substr(pos, end - pos);
}

struct PackState {
    Ky3PureDocument *document = nullptr;
    // The folder that media paths are relative to; when empty, media types are not looked up.
    fs::path bundle;
    std::string entry; // folder path of the entry scene, relative to the top
    // File and line of the entry line, kept because a missing scene is noticed only after the
    // walk, when scene.txt is no longer being read.
    fs::path entryFile;
    int entryLine = 0;
};

// Reads the "entry" and "media" lines of one scene folder. Any other line is a fault, except blank
// lines and those whose first word starts with '#'.
void packSceneText(const fs::path &file, Ky3PureScene &scene, bool top, PackState &state)
{
    std::istringstream lines(VexaloDocumentPacker::readText(file));
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Counted before any line is skipped, so that the reported number is the one in the file.
        ++number;
        // getline leaves the carriage return of a Windows line end, which would otherwise become
        // part of the last word or path.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t pos = 0;
        const std::string word = nextWord(line, pos);
        if (word.empty() || word[0] == '#')
            continue;
        if (word == "entry") {
            // The recursion shares one state, so an entry line further down would set the entry of
            // the whole document.
            if (!top)
                fail(file, number, "only the top folder names the entry scene");
            if (!state.entry.empty())
                fail(file, number, "the entry scene is named twice");
            // Takes the whole rest of the line, so folder names with blanks work. The path is only
            // stored here; pack resolves it.
            state.entry = rest(line, pos);
            state.entryFile = file;
            state.entryLine = number;
            if (state.entry.empty())
                fail(file, number, "\"entry\" needs the folder of a scene");
        } else if (word == "media") {
            const std::string setName = nextWord(line, pos);
            const std::string mediaName = nextWord(line, pos);
            const std::string path = rest(line, pos);
            if (setName.empty() || mediaName.empty() || path.empty())
                fail(file, number, "\"media\" needs a set, a media name and a path");
            Ky3PureMediaSet *set = nullptr;
            const PexaUniString setText = Ky3PurePythonRuntime::utf8ToUni(setName);
            // Looks for a set of this name already in the scene, so the lines of one set need not
            // stand together.
            for (Ky3PureMediaSet *candidate : scene.mediaSets)
                if (candidate->name == setText)
                    set = candidate;
            if (!set) {
                set = scene.createNewMediaSet();
                set->name = setText;
            }
            Ky3PureAbstractMedia *media = set->createNewMedia();
            media->name = Ky3PurePythonRuntime::utf8ToUni(mediaName);
            media->path = Ky3PurePythonRuntime::utf8ToUni(path);
            // The media keeps the path as written in the line; the bundle is joined to it just for
            // looking up the type.
            if (!state.bundle.empty())
                media->type = Ky3Utility::findFileType((state.bundle / path).string());
        } else {
            fail(file, number, "unknown line \"" + word + "\" (expected \"entry\" or \"media\")");
        }
    }
}

// Sorts the folder's entries first and then creates handlers and child scenes, each in a fixed
// order. Function, class and media entries are packed as they are met.
void packScene(const fs::path &folder, Ky3PureScene &scene, bool top, PackState &state)
{
    // Handlers of one kind in order: <kind>.py first, then <kind>.<n>.py by n.
    std::map<std::pair<int, unsigned long>, fs::path> handlers;
    std::vector<fs::path> children;
    for (const fs::directory_entry &entry : sortedEntries(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_directory()) {
            // These two names are reserved at every level, so no scene can be called "functions"
            // or "classes".
            if (name == "functions")
                packFunctions(entry.path(), scene);
            else if (name == "classes")
                packClasses(entry.path(), scene);
            else
                children.push_back(entry.path());
            continue;
        }
        if (name == "scene.txt" && entry.is_regular_file()) {
            packSceneText(entry.path(), scene, top, state);
            continue;
        }
        // Stays -1 for whatever does not fit, so all refused names meet in the one fault below.
        int kind = -1;
        unsigned long order = 0;
        if (entry.is_regular_file() && endsWith(name, ".py")) {
            std::string stem = name.substr(0, name.size() - 3);
            const size_t dot = stem.find('.');
            bool valid = true;
            // For "keyDown.12.py" the stem is cut at its first dot into "keyDown" and "12", which
            // gives order 12. A second dot lands among the digits and is refused.
            if (dot != std::string::npos) {
                const std::string digits = stem.substr(dot + 1);
                // Without a leading zero each number has one spelling; otherwise keyDown.1.py and
                // keyDown.01.py would share a key and one would replace the other, and a 0 would
                // clash with plain keyDown.py. Nine digits fit an unsigned long of 32 bits, so
                // stoul cannot overflow.
                valid = !digits.empty() && digits.size() <= 9 && digits[0] != '0' &&
                        digits.find_first_not_of("0123456789") == std::string::npos;
                if (valid)
                    order = std::stoul(digits);
                stem.resize(dot);
            }
            if (valid)
                kind = handlerKind(stem);
        }
        if (kind < 0)
            fail(entry.path(), 0,
                 "unknown file name (expected <handler kind>.py, <handler kind>.<n>.py, scene.txt, functions/, "
                 "classes/ or a scene folder)");
        // Numbers compare by value, so 2 comes before 10, and gaps do no harm because just the
        // order counts.
        handlers[{kind, order}] = entry.path();
    }
    for (const auto &[key, file] : handlers) {
        Ky3PureActionScript *script = scene.createNewActionScript(key.first);
        script->setScript(Ky3PurePythonRuntime::utf8ToUni(VexaloDocumentPacker::readText(file)));
        VexaloDocumentPacker::compileToCheck(*script, file, false);
    }
    // Children come in name order, as the entries were sorted. The recursive call passes false for
    // top, which forbids an entry line there.
    for (const fs::path &child : children) {
        Ky3PureScene *sub = scene.createNewSubScene();
        sub->name = nameText(child, child.filename().string());
        packScene(child, *sub, false, state);
    }
}

} // namespace

// In the initializers the outer names are the members and the inner ones the parameters. what()
// carries the full text, while file and line stay available by themselves.
VexaloPackError::VexaloPackError(const fs::path &file, int line, const std::string &message)
    : std::runtime_error(describe(file, line, message)), file(file), line(line)
{
}

// Builds the document anew from the tree. After a throw the document may be partly filled and
// should not be used.
void VexaloDocumentPacker::pack(const fs::path &tree, Ky3PureDocument &document, const fs::path &bundle)
{
    std::error_code error;
    // With the error code form a path that does not exist is also reported as a pack fault instead
    // of a file system exception.
    if (!fs::is_directory(tree, error))
        fail(tree, 0, "is not a folder");
    // Whatever the document held is dropped, and the global scene must exist before packScene
    // fills it.
    document.reset();
    document.createGlobalScene();
    PackState state;
    state.document = &document;
    state.bundle = bundle;
    packScene(tree, *document.globalScene, true, state);
    // Without an entry line the entry scene stays as the document itself set it up.
    if (!state.entry.empty()) {
        Ky3PureScene *scene = document.globalScene;
        std::string remaining = state.entry;
        // Goes down one folder per round: "b/inner" looks for "b" under the global scene, then for
        // "inner" under b. A part that is not found makes scene null and ends the loop.
        while (scene && !remaining.empty()) {
            const size_t slash = remaining.find('/');
            const PexaUniString part = Ky3PurePythonRuntime::utf8ToUni(remaining.substr(0, slash));
            remaining = slash == std::string::npos ? std::string() : remaining.substr(slash + 1);
            Ky3PureScene *found = nullptr;
            for (Ky3PureScene *sub : scene->subScenes)
                if (sub->name == part)
                    found = sub;
            scene = found;
        }
        if (!scene)
            fail(state.entryFile, state.entryLine, "no scene folder \"" + state.entry + "\"");
        document.entryScene = scene;
        document.currentScene = scene;
    }
}

std::string VexaloDocumentPacker::packToBytes(const fs::path &tree, const fs::path &bundle)
{
    // The document is local, so a half-built one disappears when pack throws.
    Ky3PureDocument document;
    pack(tree, document, bundle);
    PexaMemStream stream;
    document.write_class(stream);
    // The bytes are copied while the stream is locked, since the pointer is not to be used after
    // unlock.
    std::string bytes(static_cast<const char *>(stream.lock()), static_cast<size_t>(stream.getsize()));
    stream.unlock();
    return bytes;
}

void VexaloDocumentPacker::packToFile(const fs::path &tree, const fs::path &output, const fs::path &bundle)
{
    // The whole tree is packed before the output is opened, which is why a faulty tree leaves an
    // old file as it was.
    const std::string bytes = packToBytes(tree, bundle);
    // The callback returns false when fewer bytes were written than there are, for example on a
    // full disk, so that a short write counts as a failure.
    const bool written = PexaSafeFile::write_whole(output.string(), [&](std::FILE *file) {
        return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    });
    if (!written)
        fail(output, 0, std::string("cannot be written: ") + std::strerror(errno));
}
