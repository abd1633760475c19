// System queries of the player tools: screens and display modes, memory,
// pointer, cursor and modifier keys, files and codecs, and the readers of a
// few kinds of script values. The platform answers come from the installed
// Ky3PlayerHost and the media helpers' entries of the service table.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PlayerTools.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Ky3PlayerHost.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PyAbstractClass.h"
#include "Ky3PyInit.h"
#include "Ky3Utility.h"
#include "PexaMemStream.h"
#include "PexaSafeFile.h"
#include "PexaViewPort.h"

namespace {

// --- /proc ------------------------------------------------------------------------------------

bool readWholeFile(const char* path, std::string& text)
{
    // Emptied before the open, so a path that cannot be opened leaves no text from an earlier call
    // behind.
    text.clear();
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr)
        return false;
    char chunk[4096];
    size_t count = 0;
    while ((count = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        text.append(chunk, count);
    // fread returns 0 both at the end of the file and on an error, and only ferror tells them
    // apart. It has to be asked before fclose ends the stream. After a failure text may hold the
    // part that was read.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed;
}

// Atomic because setProcReader may swap the reader while another thread asks for a figure. It
// holds no null: it starts as readWholeFile, and setProcReader puts that back in place of a null.
std::atomic<Ky3PlayerTools::ProcReader> procReader{&readWholeFile};

bool readProc(const char* path, std::string& text)
{
    return procReader.load()(path, text);
}

// Gives -1.0 both when the file cannot be read and when the key is not found, so callers test for
// a negative figure and not for zero.
double meminfoFigure(const char* key)
{
    std::string text;
    if (!readProc("/proc/meminfo", text))
        return -1.0;
    return Ky3PlayerTools::meminfoBytes(text, key);
}

// sysconf answers -1 when it cannot tell. The fallback of 4096 keeps the page counts of statm
// convertible to bytes, at the price of wrong figures on a system with larger pages.
uint64_t pageSize()
{
    const long size = sysconf(_SC_PAGESIZE);
    if (size > 0)
        return static_cast<uint64_t>(size);
    std::fprintf(stderr, "Ky3PlayerTools::getFreePhysicalRAMSize: cannot find page size...\n");
    return 4096;
}

// --- Cursors ------------------------------------------------------------------------------------

struct CursorKeyword {
    // Matched exactly, upper case and hyphens included.
    const char* word;
    Ky3MouseCursor cursor;
};

// "DEFAULT" only sets; the first word of a cursor is the one read back.
constexpr CursorKeyword cursorKeywords[] = {
    {"ARROW", Ky3MouseCursor::arrow},
    {"DEFAULT", Ky3MouseCursor::arrow},
    {"IBEAM", Ky3MouseCursor::iBeam},
    {"CROSS-HAIR", Ky3MouseCursor::crossHair},
    {"CLOSED-HAND", Ky3MouseCursor::closedHand},
    {"OPEN-HAND", Ky3MouseCursor::openHand},
    {"POINTING-HAND", Ky3MouseCursor::pointingHand},
    {"RESIZE-LEFT", Ky3MouseCursor::resizeLeft},
    {"RESIZE-RIGHT", Ky3MouseCursor::resizeRight},
    {"RESIZE-LEFT-RIGHT", Ky3MouseCursor::resizeLeftRight},
    {"RESIZE-UP", Ky3MouseCursor::resizeUp},
    {"RESIZE-DOWN", Ky3MouseCursor::resizeDown},
    {"RESIZE-UP-DOWN", Ky3MouseCursor::resizeUpDown},
};

// --- Script values ------------------------------------------------------------------------------

// Sets key of dict to value and drops the reference to value; false when
// value is null or the entry could not be set.
bool setStolen(PyObject* dict, const char* key, PyObject* value)
{
    // A null value means that the constructor in the caller's argument failed, so there is no
    // reference to drop.
    if (value == nullptr)
        return false;
    // PyDict_SetItemString takes a reference of its own, so the caller's one is dropped whether or
    // not the entry was set.
    const bool set = PyDict_SetItemString(dict, key, value) == 0;
    Py_DECREF(value);
    return set;
}

// Returns a new reference, or null when an entry could not be made. The && chain stops at the
// first failure, so later values are not even created and none of them leaks.
PyObject* subResultToDictionary(const PexaPickSubResult& sub)
{
    PyObject* dict = PyDict_New();
    if (dict == nullptr)
        return nullptr;
    // SURFACE_V is turned over: a v of 0.25 is handed to the script as 0.75. The widening to
    // double comes before the subtraction, and surface_hit is reduced to 0 or 1.
    const bool complete = setStolen(dict, "MINZ", PyFloat_FromDouble(sub.z_min)) &&
                          setStolen(dict, "MAXZ", PyFloat_FromDouble(sub.z_max)) &&
                          setStolen(dict, "POLYGON", PyLong_FromLong(sub.polygon)) &&
                          setStolen(dict, "SURFACE_HIT", PyLong_FromLong(sub.surface_hit != 0 ? 1 : 0)) &&
                          setStolen(dict, "SURFACE_U", PyFloat_FromDouble(sub.u)) &&
                          setStolen(dict, "SURFACE_V", PyFloat_FromDouble(1.0 - static_cast<double>(sub.v))) &&
                          setStolen(dict, "SURFACE_INV_W", PyFloat_FromDouble(sub.q));
    if (!complete)
        Py_CLEAR(dict);
    return dict;
}

}  // namespace

// --- Screens --------------------------------------------------------------------------------------

void Ky3PlayerTools::findScreenList(std::vector<Ky3ScreenDesc>& screens)
{
    Ky3PlayerHost::get()->findScreenList(screens);
}

// Returns a new reference: None for a negative index or one the host refuses, otherwise a list
// with one dictionary per mode. A mode whose dictionary cannot be completed is left out, so the
// list can be shorter than what the host reported.
PyObject* Ky3PlayerTools::findModeList(int index)
{
    std::vector<Ky3DisplayModeDesc> modes;
    if (index < 0 || !Ky3PlayerHost::get()->findModeList(index, modes))
        return Py_NewRef(Py_None);
    PyObject* list = PyList_New(0);
    if (list == nullptr) {
        PyErr_Clear();
        return Py_NewRef(Py_None);
    }
    for (const Ky3DisplayModeDesc& mode : modes) {
        PyObject* dict = PyDict_New();
        if (dict == nullptr)
            break;
        const bool complete = setStolen(dict, "WIDTH", PyLong_FromLong(mode.width)) &&
                              setStolen(dict, "HEIGHT", PyLong_FromLong(mode.height)) &&
                              setStolen(dict, "DEPTH", PyLong_FromLong(mode.depth)) &&
                              setStolen(dict, "HZ", PyLong_FromLong(mode.hz));
        // PyList_Append adds its own reference, so the dictionary is released below whether it was
        // appended or not.
        if (complete)
            PyList_Append(list, dict);
        Py_DECREF(dict);
    }
    // A failed entry may have left an exception pending. It must not travel back to the script
    // together with a valid list.
    PyErr_Clear();
    return list;
}

// --- Memory ---------------------------------------------------------------------------------------

Ky3PlayerTools::ProcReader Ky3PlayerTools::setProcReader(ProcReader reader)
{
    // The previous reader is returned so that the caller can put it back later. Passing null
    // restores the reading of the real files.
    return procReader.exchange(reader != nullptr ? reader : &readWholeFile);
}

// Finds the line "key:" and turns its kB figure into bytes: "MemTotal: 16384 kB" gives 16384 *
// 1024 = 16777216. Returns -1.0 when the key is absent, the number is missing or the unit is
// another one.
double Ky3PlayerTools::meminfoBytes(const std::string& text, const char* key)
{
    const size_t keyLength = std::strlen(key);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline still counts. start then becomes text.size() + 1, which
        // ends the loop.
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        // The colon must follow the key at once, so "Mem" does not match "MemTotal:". The length
        // test comes first because line[keyLength] has to exist.
        if (line.size() <= keyLength || line.compare(0, keyLength, key) != 0 || line[keyLength] != ':')
            continue;
        unsigned long long kilobytes = 0;
        char unit[8] = {};
        // %7s leaves room for the closing zero in the eight characters of unit. Both the number
        // and the unit are required, hence the 2.
        if (std::sscanf(line.c_str() + keyLength + 1, " %llu %7s", &kilobytes, unit) != 2 ||
            std::strcmp(unit, "kB") != 0)
            return -1.0;
        return static_cast<double>(kilobytes) * 1024.0;
    }
    return -1.0;
}

// Reads the first two page counts of statm. With a page of 4096, "2500 1000" gives 10240000 and
// 4096000 bytes. On failure both outputs keep their old values.
bool Ky3PlayerTools::statmBytes(const std::string& text, uint64_t page, uint64_t& virtualSize,
                                uint64_t& residentSize)
{
    unsigned long long size = 0;
    unsigned long long resident = 0;
    if (std::sscanf(text.c_str(), "%llu %llu", &size, &resident) != 2)
        return false;
    virtualSize = static_cast<uint64_t>(size) * page;
    residentSize = static_cast<uint64_t>(resident) * page;
    return true;
}

// The -1.0 of an unknown figure becomes 0, which the functions below take as "not known".
double Ky3PlayerTools::getPhysicalRAMSize()
{
    return std::max(meminfoFigure("MemTotal"), 0.0);
}

// Uses MemAvailable, the kernel's estimate of what new work can get without swapping, which also
// counts reclaimable caches. Failure is reported on stderr and gives 0, so a caller cannot tell it
// from exhausted memory by the number alone.
double Ky3PlayerTools::getFreePhysicalRAMSize()
{
    const double available = meminfoFigure("MemAvailable");
    if (available < 0.0) {
        std::fprintf(stderr, "Failed to get VM statistics.\n");
        return 0.0;
    }
    return available;
}

// Any of the three pointers may be null. They are written only after every figure is known, so a
// false return leaves the caller's variables untouched.
bool Ky3PlayerTools::getProcessMemoryInfo(uint64_t* virtualSize, uint64_t* residentSize, double* share)
{
    std::string text;
    uint64_t size = 0;
    uint64_t resident = 0;
    if (!readProc("/proc/self/statm", text) || !statmBytes(text, pageSize(), size, resident))
        return false;
    const double physical = getPhysicalRAMSize();
    // An unknown total is 0 here, and the share below divides by it. The call fails even when the
    // caller did not ask for the share.
    if (!(physical > 0.0))
        return false;
    if (virtualSize != nullptr)
        *virtualSize = size;
    if (residentSize != nullptr)
        *residentSize = resident;
    if (share != nullptr)
        *share = static_cast<double>(resident) / physical;
    return true;
}

double Ky3PlayerTools::getProcessMaxRAMSize()
{
    return getPhysicalRAMSize();
}

// What the process may still take under the configured percentage. With 8 GiB of memory, 50
// percent and 1 GiB resident, the result is 4 - 1 = 3 GiB. A process already above its allowance
// gets 0, and so does one whose figures cannot be read.
double Ky3PlayerTools::getAvailableRAMSize()
{
    uint64_t resident = 0;
    if (!getProcessMemoryInfo(nullptr, &resident, nullptr))
        return 0.0;
    const double allowed = getPhysicalRAMSize() * Ky3PlayerMediaManagerBase::maxMemoryUsagePercent.load() * 0.01;
    return std::max(0.0, allowed - static_cast<double>(resident));
}

// --- Pointer, cursor and keys ------------------------------------------------------------------

void Ky3PlayerTools::getMouseScreenCoords(int& x, int& y)
{
    // A host that cannot tell the position may have left x and y half set, so both go to 0
    // together.
    if (!Ky3PlayerHost::get()->getMouseScreenCoords(x, y))
        x = y = 0;
}

void Ky3PlayerTools::setMouseScreenCoords(int x, int y)
{
    Ky3PlayerHost::get()->setMouseScreenCoords(x, y);
}

void Ky3PlayerTools::showMouseCursor()
{
    Ky3PlayerHost::get()->showMouseCursor();
}

void Ky3PlayerTools::hideMouseCursor()
{
    Ky3PlayerHost::get()->hideMouseCursor();
}

// The search is case-sensitive, and cursor is written only on a match.
bool Ky3PlayerTools::mouseCursorOfKeyword(const std::string& keyword, Ky3MouseCursor& cursor)
{
    for (const CursorKeyword& entry : cursorKeywords)
        if (keyword == entry.word) {
            cursor = entry.cursor;
            return true;
        }
    return false;
}

// "CUSTOM" stands for a cursor that has no word in the table. mouseCursorOfKeyword does not know
// it, so setting back a keyword that was read as "CUSTOM" changes nothing.
const char* Ky3PlayerTools::mouseCursorKeyword(Ky3MouseCursor cursor)
{
    for (const CursorKeyword& entry : cursorKeywords)
        if (entry.cursor == cursor)
            return entry.word;
    return "CUSTOM";
}

// An unknown keyword leaves the present cursor as it is. The initial arrow is not a fallback and
// reaches the host only if the keyword names it.
void Ky3PlayerTools::setMouseCursor(const PexaUniString& keyword)
{
    Ky3MouseCursor cursor = Ky3MouseCursor::arrow;
    if (mouseCursorOfKeyword(convertUniString(keyword), cursor))
        Ky3PlayerHost::get()->setMouseCursor(cursor);
}

PexaUniString Ky3PlayerTools::getMouseCursor()
{
    return PexaUniString(mouseCursorKeyword(Ky3PlayerHost::get()->getMouseCursor()));
}

unsigned short Ky3PlayerTools::get_command_keys_status()
{
    return Ky3PlayerHost::get()->getCommandKeysStatus();
}

void Ky3PlayerTools::bringAllPanelsToFront()
{
    Ky3PlayerHost::get()->bringAllPanelsToFront();
}

// --- Files, media and codecs --------------------------------------------------------------------

PexaUniString Ky3PlayerTools::getScreenshotPath()
{
    // The entry may be unset, and the caller then gets an empty string.
    const auto& query = Ky3PlayerServiceHooks::shared().screenshotPath;
    return query ? convertToUniString(query().c_str()) : PexaUniString();
}

void Ky3PlayerTools::revealInFinder(const PexaUniString& path)
{
    const std::string file = Ky3Utility::uniStringToPath(path);
    // Only existence is tested, not the right to read. access follows symbolic links, so a link
    // whose target is gone counts as absent.
    if (file.empty() || access(file.c_str(), F_OK) != 0)
        return;
    Ky3PlayerHost::get()->revealInFinder(file);
}

// Writes the whole stream through PexaSafeFile and reports whether that succeeded. An empty path
// is refused before the stream is touched.
bool Ky3PlayerTools::streamToFile(const PexaUniString& path, PexaMemStream& stream)
{
    const std::string file = Ky3Utility::uniStringToPath(path);
    if (file.empty())
        return false;
    const unsigned long size = stream.getsize();
    // An empty stream is neither locked nor unlocked, and the writer then succeeds without writing
    // a byte. The two size tests must stay paired.
    const void* bytes = size > 0 ? stream.lock() : nullptr;
    const bool written = PexaSafeFile::write_whole(file, [&](std::FILE* out) {
        // A short count, as on a full disk, makes the callback report failure.
        return size == 0 || std::fwrite(bytes, 1, size, out) == size;
    });
    if (size > 0)
        stream.unlock();
    return written;
}

// Null when no reader is registered, besides whatever the reader itself returns for the path.
PexaCanvas* Ky3PlayerTools::readCanvas(const PexaUniString& path)
{
    const auto& query = Ky3PlayerServiceHooks::shared().readCanvas;
    return query ? query(Ky3Utility::uniStringToPath(path)) : nullptr;
}

int Ky3PlayerTools::findMediaFileType(const PexaUniString& path)
{
    return Ky3Utility::findFileType(Ky3Utility::uniStringToPath(path));
}

// Returns a new reference, None only if the list itself cannot be made. Without a registered query
// the list is empty. Bytes that are not UTF-8 become replacement characters, so one odd name does
// not cost the script the others.
PyObject* Ky3PlayerTools::buildCodecList()
{
    PyObject* list = PyList_New(0);
    if (list == nullptr) {
        PyErr_Clear();
        return Py_NewRef(Py_None);
    }
    if (const auto& query = Ky3PlayerServiceHooks::shared().codecList)
        for (const std::string& name : query())
            if (PyObject* text = PyUnicode_DecodeUTF8(name.data(), static_cast<Py_ssize_t>(name.size()), "replace")) {
                PyList_Append(list, text);
                Py_DECREF(text);
            }
    PyErr_Clear();
    return list;
}

// --- Script value readers -------------------------------------------------------------------------

int Ky3PlayerTools::pyToFourCoord(PyObject* value, float out[4])
{
    // Returns how many leading coordinates were written to out. The rest of out is not touched, so
    // callers must go by the count: [1, 2, "x", 4] gives 2 and sets out[0] and out[1] only.
    if (value == nullptr)
        return 0;
    if (PyTuple_Check(value) || PyList_Check(value)) {
        // The fast sequence of a list may change while item conversions run
        // script code: take a tuple copy first.
        PyObject* items = PySequence_Tuple(value);
        if (items == nullptr) {
            PyErr_Clear();
            return 0;
        }
        int count = 0;
        // Items after the fourth are ignored, which keeps writes within out.
        const Py_ssize_t size = std::min<Py_ssize_t>(PyTuple_GET_SIZE(items), 4);
        for (Py_ssize_t i = 0; i < size; ++i) {
            const double number = PyFloat_AsDouble(PyTuple_GET_ITEM(items, i));
            // -1.0 is both a valid number and the error result of PyFloat_AsDouble. Only a pending
            // exception marks it as a failure.
            if (number == -1.0 && PyErr_Occurred() != nullptr) {
                PyErr_Clear();
                break;
            }
            out[count++] = static_cast<float>(number);
        }
        Py_DECREF(items);
        return count;
    }
    // A value that is no sequence is tried as a wrapped object of either class. The coordinates go
    // to a local array first, so a refused conversion does not disturb out.
    for (const char* name : {"Ky3Vector", "Ky3Point"}) {
        const Ky3PyAbstractClass* bindingClass = Ky3PyInit::findClass(name);
        if (bindingClass == nullptr)
            continue;
        const void* object = Ky3PyAbstractClass::args_extract_cppobject(value, bindingClass);
        float coords[4];
        if (object != nullptr && bindingClass->get_coords(object, coords)) {
            std::copy(coords, coords + 4, out);
            return 4;
        }
    }
    return 0;
}

// A value that is no list selects all channels, while an empty list selects none. ["RED", "ALPHA"]
// gives 0x000000FF | 0xFF000000 = 0xFF0000FF. Unknown words and items that are no str are skipped,
// and repeated words change nothing.
uint32_t Ky3PlayerTools::pyobjectToPixelMask(PyObject* value)
{
    if (value == nullptr || !PyList_Check(value))
        return 0xFFFFFFFFu;
    static constexpr struct {
        const char* word;
        uint32_t mask;
    } channels[] = {{"RED", 0x000000FFu}, {"GREEN", 0x0000FF00u}, {"BLUE", 0x00FF0000u}, {"ALPHA", 0xFF000000u}};
    uint32_t mask = 0;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(value); ++i) {
        PyObject* item = PyList_GET_ITEM(value, i);
        if (!PyUnicode_Check(item))
            continue;
        const char* word = PyUnicode_AsUTF8(item);
        // A str with a lone surrogate has no UTF-8 form. The exception is cleared because the item
        // is merely skipped.
        if (word == nullptr) {
            PyErr_Clear();
            continue;
        }
        for (const auto& channel : channels)
            if (std::strcmp(word, channel.word) == 0)
                mask |= channel.mask;
    }
    return mask;
}

// Returns a new dictionary, or null for a hit that scripts are not told about: another type, no
// element, the viewport itself or an element that is no Ky3PurePlayWorldObject. Null is also the
// answer when memory runs out, with no exception left pending in that case.
PyObject* Ky3PlayerTools::pickResultToDictionary(const PexaPickResult& result)
{
    if (result.type != 1 || result.element == nullptr ||
        result.element == static_cast<PexaElement*>(result.viewport))
        return nullptr;
    auto* worldObject = dynamic_cast<Ky3PurePlayWorldObject*>(result.element);
    if (worldObject == nullptr)
        return nullptr;
    PyObject* hits = PyList_New(0);
    if (hits == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    for (const PexaPickSubResult& sub : result.sub_info)
        if (PyObject* dict = subResultToDictionary(sub)) {
            PyList_Append(hits, dict);
            Py_DECREF(dict);
        }
    PyObject* handle = worldObject->create_handle_instance();
    PyObject* dict = PyDict_New();
    // The dictionary takes references of its own to the handle and the list, so the local ones are
    // dropped below on success and failure alike.
    const bool complete = dict != nullptr && PyDict_SetItemString(dict, "WORLDOBJECT", handle) == 0 &&
                          PyDict_SetItemString(dict, "HITS", hits) == 0;
    Py_DECREF(handle);
    Py_DECREF(hits);
    if (!complete) {
        Py_XDECREF(dict);
        PyErr_Clear();
        return nullptr;
    }
    return dict;
}

// Builds "CLOSER_HIT" from the closest result, or None, and "ALL" from the results that
// pickResultToDictionary accepts, in their order. A null request gives None and an empty list, so
// a script can read both keys without testing for them first.
PyObject* Ky3PlayerTools::pickRequestToDictionary(PexaPickRequest* request)
{
    PyObject* all = PyList_New(0);
    PyObject* dict = PyDict_New();
    if (all == nullptr || dict == nullptr) {
        Py_XDECREF(all);
        Py_XDECREF(dict);
        PyErr_Clear();
        // With no memory for the two containers, an empty dictionary is tried as a last resort. It
        // has neither key, and it can itself be null.
        return PyDict_New();
    }
    if (request != nullptr)
        for (const PexaPickResult& result : request->results)
            if (PyObject* hit = pickResultToDictionary(result)) {
                PyList_Append(all, hit);
                Py_DECREF(hit);
            }
    PyObject* closer = request != nullptr ? pickResultToDictionary(request->closest) : nullptr;
    // setStolen consumes closer and all even when it fails, so neither may be released afterwards.
    setStolen(dict, "CLOSER_HIT", closer != nullptr ? closer : Py_NewRef(Py_None));
    setStolen(dict, "ALL", all);
    PyErr_Clear();
    return dict;
}
