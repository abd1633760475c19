/*
 * Gives the player's threads their shared locks, waits and scratch memory, and converts text,
 * keywords and numbers between the engine and Python. Blocking lock takes go through
 * takeReleasingInterpreter, which tries the lock first and gives up the interpreter lock only if
 * it must wait. Thread-local counters record what the calling thread holds; the busy waits and the
 * document-list lock check them and report a broken order to a replaceable handler. The keyword
 * tables share one set of lookup templates for both directions, and the screen, sound and path
 * calls are passed on to Ky3PlayerHost.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PlayerTools.h"

#include "Ky3PlayerCanvasBase.h"

#include <algorithm>
#include <charconv>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "Ky3Lock.h"
#include "Ky3PlayerHost.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3Utility.h"

namespace {

Ky3Lock& cmdDocDirectorLock()
{
    static Ky3Lock lock(true);
    return lock;
}

Ky3Lock& docAccessDirectorLock()
{
    static Ky3Lock lock(true);
    return lock;
}

Ky3Lock& eventDirectorLock()
{
    static Ky3Lock lock(true);
    return lock;
}

// How many document function locks, document-list locks and command locks
// this thread holds.
thread_local int functionLocksHeld = 0;
// Plain integers are enough, since each thread sees and changes only its own copies.
thread_local int listLocksHeld = 0;
thread_local int commandLocksHeld = 0;
// The module lock itself is not taken here; whoever takes it reports through enteredModuleLock and
// leavingModuleLock.
thread_local int moduleLocksHeld = 0;

// The default handler. With NDEBUG defined it only writes the line and the program goes on;
// otherwise it aborts, so the stack shows where the order was broken.
void reportBrokenLockRule(const char* rule)
{
    std::fprintf(stderr, "Lock order broken: %s\n", rule);
#ifndef NDEBUG
    std::abort();
#endif
}

// Atomic because any thread may report while another swaps the handler. It is never null, so it is
// called without a test.
std::atomic<Ky3PlayerTools::LockRuleHandler> lockRuleHandler{reportBrokenLockRule};

// A busy wait begins (or would, had its condition not held already): the
// thread waited for (the main thread building a window, answering a text box
// or a screen query) may need these locks to get there.
void reportWaitUnderLocks()
{
    // Loaded once, so all reports of this call go to the same handler even if it is swapped
    // meanwhile.
    const Ky3PlayerTools::LockRuleHandler report = lockRuleHandler.load();
    // Each lock is tested on its own: a thread that holds two of them makes two reports if the
    // handler returns.
    if (commandLocksHeld > 0)
        report("a thread waits for another thread while it holds the command lock");
    if (listLocksHeld > 0)
        report("a thread waits for another thread while it holds the document-list lock");
    if (functionLocksHeld > 0)
        report("a thread waits for another thread while it holds a document's function lock");
    // The module lock matters only on the main thread; another thread may wait while it holds it.
    // The counter is tested first, so the host is asked only when needed.
    if (moduleLocksHeld > 0 && Ky3PlayerHost::get()->isMainThread())
        report("the main thread waits for another thread while it holds the module lock");
}

Ky3Lock& activePanelLock()
{
    static Ky3Lock lock(true);
    return lock;
}

Ky3Lock& panelListLock()
{
    static Ky3Lock lock(true);
    return lock;
}

// The render lock is recursive and timed; each thread counts its holds.
std::recursive_timed_mutex& renderLock()
{
    static std::recursive_timed_mutex lock;
    return lock;
}

// Counts nested takes too: two takes and one release leave 1, and the thread still owns the lock.
thread_local int renderLockDepth = 0;

// Scratch blocks of every thread, in two maps.
struct TempThreadBuffer {
    std::unique_ptr<char[]> block;
    // The size last asked for when the block was made, so 0 for the one-byte block of an empty
    // request.
    int capacity = 0;
};

// Two maps let one thread use two scratch blocks at the same time. The mutex guards the maps, not
// the contents of the blocks, which belong to one thread each.
struct TempThreadBuffers {
    std::mutex lock;
    std::map<std::thread::id, TempThreadBuffer> buffers[2];
};

TempThreadBuffers& tempThreadBuffers()
{
    static TempThreadBuffers buffers;
    return buffers;
}

// Takes a lock with takeNow (which must not wait) or, failing that, with
// wait; a thread that holds the interpreter lock gives it up while it waits.
template <class TakeNow, class Wait>
bool takeReleasingInterpreter(TakeNow takeNow, Wait wait)
{
    // Trying first means that a free lock is taken without giving up the interpreter, so no other
    // script code runs in between.
    if (takeNow())
        return true;
    bool taken = false;
    // The interpreter lock is taken back when the wait is over, with the new lock already held.
    // That wait can end because other threads that want the same lock through here give up the
    // interpreter too.
    Ky3PlayerTools::waitReleasingInterpreter([&] { taken = wait(); });
    return taken;
}

// The timed take of the render lock. ThreadSanitizer (that of GCC 12) does not
// see a mutex taken through pthread_mutex_clocklock, which try_lock_for uses,
// and would report its unlock as one of an unlocked mutex: its builds wait
// against the system clock instead (pthread_mutex_timedlock, which it sees).
bool tryLockFor(std::recursive_timed_mutex& lock, std::chrono::duration<double> limit)
{
#if defined(__SANITIZE_THREAD__)
    return lock.try_lock_until(std::chrono::system_clock::now() +
                               std::chrono::duration_cast<std::chrono::system_clock::duration>(limit));
#else
    return lock.try_lock_for(limit);
#endif
}

// The value is an unsigned long so that flag bits and enum numbers can share the same lookup
// templates.
struct Keyword {
    const char* word;
    unsigned long value;
};

constexpr Keyword mirrorFlags[] = {
    {"DECONNECT_SURFACE_COLOR_MODULATE", 1},
    {"DECONNECT_SURFACE_BLENDING", 2},
};

constexpr Keyword elementFlags[] = {
    {"DISABLE_ZBUFFER", 4},
    {"SECOND_PASS", 8},
    {"DISABLE_PICKING", 16},
    {"PICKING_CHECK_ALPHA", 32},
    {"DISABLE_CAMERA_TRANSFORM", 256},
    {"FACE_CAMERA", 512},
};

// The same word can have another value here than in elementFlags: DISABLE_PICKING is 128 here and
// 16 there. A word must therefore be looked up in the table of its own kind.
constexpr Keyword layerFlags[] = {
    {"CLEAR_ZBUFFER", 1},
    {"CLEAR_COLOR", 2},
    {"VISIBLE", 4},
    {"ENABLE_ZBUFFER_WRITE", 8},
    {"ENABLE_ZBUFFER_TEST", 16},
    {"SORT_OBJECTS_BACK2FRONT", 32},
    {"SORT_OBJECTS_FRONT2BACK", 64},
    {"DISABLE_PICKING", 128},
    {"DISABLE_CAMERA_TRANSFORM", 256},
    {"SORT_BY_UNTRANSFORMED_Z", 1024},
};

constexpr Keyword zBufferFuncs[] = {
    {"NEVER", 0}, {"ALWAYS", 1}, {"LESS", 2},    {"LEQUAL", 3},
    {"EQUAL", 4}, {"GEQUAL", 5}, {"GREATER", 6}, {"NOTEQUAL", 7},
};

constexpr Keyword fillModes[] = {
    {"POINT", 0},
    {"LINE", 1},
    {"SOLID", 2},
};

constexpr Keyword blendFactors[] = {
    {"ZERO", 0},          {"ONE", 1},           {"DST_COLOR", 2},     {"SRC_COLOR", 3},
    {"INV_DST_COLOR", 4}, {"INV_SRC_COLOR", 5}, {"SRC_ALPHA", 6},     {"INV_SRC_ALPHA", 7},
    {"DST_ALPHA", 8},     {"INV_DST_ALPHA", 9}, {"SRC_ALPHA_SATURATE", 10},
};

constexpr Keyword blendEquations[] = {
    {"ADD", 0}, {"SUBTRACT", 1}, {"REVERSE_SUBTRACT", 2}, {"MIN", 3}, {"MAX", 4},
};

constexpr Keyword filterings[] = {
    {"NEAREST", 0},
    {"LINEAR", 1},
    {"NEAREST_MIPMAP_NEAREST", 2},
    {"NEAREST_MIPMAP_LINEAR", 3},
    {"LINEAR_MIPMAP_NEAREST", 4},
    {"LINEAR_MIPMAP_LINEAR", 5},
};

constexpr Keyword lumakeySources[] = {
    {"DARK", 0}, {"LIGHT", 1}, {"RED", 2}, {"GREEN", 3}, {"BLUE", 4},
};

// The match is exact and case counts: in zBufferFuncs "LEQUAL" gives 3, while "lequal" gives
// otherwise.
template <std::size_t N>
unsigned long wordToValue(const Keyword (&table)[N], const std::string& word, unsigned long otherwise)
{
    for (const Keyword& k : table)
        if (word == k.word)
            return k.value;
    return otherwise;
}

// Compares the whole value and does not test bits: 3 in mirrorFlags equals neither 1 nor 2 and
// gives otherwise. A caller with combined flags has to pass them one at a time.
template <std::size_t N>
std::string valueToWord(const Keyword (&table)[N], unsigned long value, const char* otherwise = "")
{
    for (const Keyword& k : table)
        if (value == k.value)
            return k.word;
    return otherwise;
}

// The enum tables: a negative value is outside every table.
template <std::size_t N>
std::string enumToWord(const Keyword (&table)[N], int value, const char* otherwise = "")
{
    return value < 0 ? std::string(otherwise) : valueToWord(table, static_cast<unsigned long>(value), otherwise);
}

template <std::size_t N>
int wordToEnum(const Keyword (&table)[N], const std::string& word, int otherwise = 0)
{
    return static_cast<int>(wordToValue(table, word, static_cast<unsigned long>(otherwise)));
}

}  // namespace

void Ky3PlayerTools::init()
{
    // Calling each accessor builds its static now instead of at the first use on some thread.
    cmdDocDirectorLock();
    docAccessDirectorLock();
    eventDirectorLock();
    activePanelLock();
    panelListLock();
    renderLock();
    tempThreadBuffers();
}

void Ky3PlayerTools::lockCmdDocDirectorThread()
{
    lockReleasingInterpreter(cmdDocDirectorLock());
    // Counted once the lock is held and uncounted before it is released, so the counter never
    // claims a lock that the thread does not have.
    ++commandLocksHeld;
}

void Ky3PlayerTools::unlockCmdDocDirectorThread()
{
    --commandLocksHeld;
    cmdDocDirectorLock().unlock();
}

void Ky3PlayerTools::lockDocAccessDirectorThread()
{
    // The list lock has to be taken before any function lock. A thread that already holds the list
    // lock may take it again under a function lock, as it then waits for nobody. The report comes
    // before the take, so it appears even if the take then blocks for good.
    if (functionLocksHeld > 0 && listLocksHeld == 0)
        lockRuleHandler.load()("the document-list lock is taken while a document's function lock is held");
    lockReleasingInterpreter(docAccessDirectorLock());
    ++listLocksHeld;
}

void Ky3PlayerTools::unlockDocAccessDirectorThread()
{
    --listLocksHeld;
    docAccessDirectorLock().unlock();
}

// The function locks are taken elsewhere. Each call needs its leavingFunctionLock on the same
// thread, because the counter is thread-local and a missed call would skew every later check
// there.
void Ky3PlayerTools::enteredFunctionLock()
{
    ++functionLocksHeld;
}

void Ky3PlayerTools::leavingFunctionLock()
{
    --functionLocksHeld;
}

void Ky3PlayerTools::enteredModuleLock()
{
    ++moduleLocksHeld;
}

void Ky3PlayerTools::leavingModuleLock()
{
    --moduleLocksHeld;
}

// Tells the calling thread's own holds only, not whether another thread has the lock.
int Ky3PlayerTools::moduleLockDepth()
{
    return moduleLocksHeld;
}

// Returns the handler used until now, so a caller can put it back later. Null brings back the
// default one.
Ky3PlayerTools::LockRuleHandler Ky3PlayerTools::setLockRuleHandler(LockRuleHandler handler)
{
    return lockRuleHandler.exchange(handler != nullptr ? handler : reportBrokenLockRule);
}

void Ky3PlayerTools::reportBrokenRule(const char* rule)
{
    lockRuleHandler.load()(rule);
}

void Ky3PlayerTools::lockEventDirectorThread()
{
    lockReleasingInterpreter(eventDirectorLock());
}

void Ky3PlayerTools::unlockEventDirectorThread()
{
    eventDirectorLock().unlock();
}

void Ky3PlayerTools::lockActivePanelThread()
{
    lockReleasingInterpreter(activePanelLock());
}

void Ky3PlayerTools::unlockActivePanelThread()
{
    activePanelLock().unlock();
}

void Ky3PlayerTools::lockPanelListThread()
{
    lockReleasingInterpreter(panelListLock());
}

void Ky3PlayerTools::unlockPanelListThread()
{
    panelListLock().unlock();
}

void Ky3PlayerTools::lockRenderThread()
{
    std::recursive_timed_mutex& lock = renderLock();
    // The mutex is recursive, so for a thread that already owns it this try succeeds and the
    // interpreter lock is kept.
    takeReleasingInterpreter([&] { return lock.try_lock(); },
                             [&] {
                                 lock.lock();
                                 return true;
                             });
    ++renderLockDepth;
}

void Ky3PlayerTools::unlockRenderThread()
{
    --renderLockDepth;
    renderLock().unlock();
}

bool Ky3PlayerTools::tryLockRenderThreadForSecs(float seconds)
{
    std::recursive_timed_mutex& lock = renderLock();
    bool taken = false;
    // Written as a negation so that NaN, for which every comparison is false, also gets the single
    // try without waiting.
    if (!(seconds > 0.0f)) {
        taken = lock.try_lock();
    } else {
        // Capped at a million seconds, about 11.6 days, because a huge or infinite value would
        // overflow the integer count of the clock.
        const auto limit = std::chrono::duration<double>(std::min(static_cast<double>(seconds), 1.0e6));
        taken = takeReleasingInterpreter([&] { return lock.try_lock(); }, [&] { return tryLockFor(lock, limit); });
    }
    // Only a take that succeeded is counted, and only then may the caller call unlockRenderThread.
    if (taken)
        ++renderLockDepth;
    return taken;
}

int Ky3PlayerTools::renderThreadLockDepth()
{
    return renderLockDepth;
}

// The lambda for the wait returns true because lock() comes back only with the lock held, so there
// is no failure to pass on.
void Ky3PlayerTools::lockReleasingInterpreter(Ky3Lock& lock)
{
    takeReleasingInterpreter([&] { return lock.tryLock(); },
                             [&] {
                                 lock.lock();
                                 return true;
                             });
}

void Ky3PlayerTools::waitReleasingInterpreter(const std::function<void()>& wait)
{
    // The interpreter is asked whether it is initialised before the check for its lock. A thread
    // without that lock simply waits.
    if (Py_IsInitialized() && PyGILState_Check()) {
        // wait runs without the interpreter lock, so it must not touch Python objects. It must not
        // throw either, since the saved state has to be restored on this same thread.
        PyThreadState* state = PyEval_SaveThread();
        wait();
        PyEval_RestoreThread(state);
        return;
    }
    wait();
}

void Ky3PlayerTools::sleep(double seconds)
{
    // Zero, negative and NaN all return at once.
    if (!(seconds > 0.0))
        return;
    // Beyond about thirty years a sleep is a sleep for ever; keep the count
    // inside time_t.
    seconds = std::min(seconds, 1.0e9);
    // Splits the time into whole seconds and nanoseconds: 2.25 gives 2 s and 250000000 ns. The
    // fraction is below one, which keeps the nanoseconds within what nanosleep accepts.
    const double whole = std::trunc(seconds);
    timespec wanted{static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1.0e9)};
    timespec remaining{};
    // A signal ends nanosleep early with EINTR and leaves the rest in remaining; sleeping on with
    // that rest keeps the total time.
    while (nanosleep(&wanted, &remaining) == -1 && errno == EINTR)
        wanted = remaining;
}

std::thread::id Ky3PlayerTools::getThreadID()
{
    return std::this_thread::get_id();
}

// Returns a block that stays valid until the same thread asks the same map for a larger one. After
// a request for 100 bytes, one for 40 returns the same block, and one for 200 replaces it without
// keeping its contents.
void* Ky3PlayerTools::getTempThreadBuffer(int size, bool second)
{
    if (size < 0)
        size = 0;
    TempThreadBuffers& all = tempThreadBuffers();
    TempThreadBuffer* entry = nullptr;
    {
        std::lock_guard<std::mutex> hold(all.lock);
        // A thread's first call creates an empty entry here, which changes the map and so needs
        // the lock.
        entry = &all.buffers[second ? 0 : 1][std::this_thread::get_id()];
    }
    // The entry belongs to this thread; map nodes do not move.
    if (!entry->block || entry->capacity < size) {
        // Frees the old block before asking for the new one. If the allocation throws, the null
        // block makes the next call try again, whatever capacity still says.
        entry->block.reset();
        // At least one byte is allocated, so the caller gets a usable pointer even for size 0.
        entry->block.reset(new char[static_cast<std::size_t>(size > 0 ? size : 1)]);
        entry->capacity = size;
    }
    return entry->block.get();
}

void Ky3PlayerTools::threadBalanceChanged()
{
    Ky3PlayerServiceHooks::run(Ky3PlayerServiceHooks::shared().threadBalanceChanged);
}

void Ky3PlayerTools::startBusyWait()
{
    reportWaitUnderLocks();
    Ky3PlayerHost::get()->startBusyWait();
}

void Ky3PlayerTools::busyWait()
{
    Ky3PlayerHost::get()->busyWait();
}

void Ky3PlayerTools::stopBusyWait()
{
    Ky3PlayerHost::get()->stopBusyWait();
}

void Ky3PlayerTools::busyWaitUntil(const std::atomic<bool>& flag)
{
    busyWaitUntil([&flag] { return flag.load(); });
}

void Ky3PlayerTools::busyWaitUntil(const std::function<bool()>& condition)
{
    if (condition()) {
        // The locks are checked even when no wait is needed, so a broken order shows on every run
        // and not just when the timing makes the thread really wait.
        reportWaitUnderLocks();
        return;
    }
    startBusyWait();
    // Asked again after startBusyWait, since the condition may have come true meanwhile;
    // stopBusyWait still follows, so start and stop stay paired.
    while (!condition())
        busyWait();
    stopBusyWait();
}

std::string Ky3PlayerTools::convertUniString(const PexaUniString& s)
{
    return Ky3PurePythonRuntime::uniToUtf8(s, true);
}

PexaUniString Ky3PlayerTools::convertToUniString(const char* text)
{
    if (text == nullptr)
        return PexaUniString();
    return Ky3PurePythonRuntime::utf8ToUni(text, true);
}

PyObject* Ky3PlayerTools::uniToPyString(const PexaUniString& s)
{
    // One conversion of engine text for every way it reaches the interpreter.
    std::string text = Ky3PurePythonRuntime::uniToUtf8(s);
    // The Python text ends before the first zero character: "ab", zero, "cd" gives "ab".
    const std::size_t end = text.find('\0');
    if (end != std::string::npos)
        text.resize(end);
    // The text is valid UTF-8: decoding fails only when memory runs out.
    PyObject* result = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "ignore");
    // The caller gets null with no exception pending, so testing for null is enough.
    if (result == nullptr)
        PyErr_Clear();
    return result;
}

PyObject* Ky3PlayerTools::pathToPyString(const std::string& path)
{
    // Without a zero byte find returns npos, the largest size_t, and min turns that into the whole
    // length.
    const std::size_t end = std::min(path.find('\0'), path.size());
    // Bytes that are not UTF-8 become lone surrogates, 0xFF for instance U+DCFF, so the same path
    // bytes can be got back by encoding with the same handler.
    PyObject* result = PyUnicode_DecodeUTF8(path.data(), static_cast<Py_ssize_t>(end), "surrogateescape");
    if (result == nullptr)
        PyErr_Clear();
    return result;
}

PexaUniString Ky3PlayerTools::pyToUniString(PyObject* object)
{
    PexaUniString result;
    if (object == nullptr)
        return result;
    if (PyBytes_Check(object))
        return convertToUniString(PyBytes_AS_STRING(object));  // up to the first zero byte
    if (!PyUnicode_Check(object))
        return result;
    const Py_ssize_t n = PyUnicode_GET_LENGTH(object);
    std::vector<unsigned short> units;
    // Reserves one unit per character; the vector grows when characters need two.
    units.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_UCS4 c = PyUnicode_READ_CHAR(object, i);
        if (c > 0xFFFF) {
            // Builds a surrogate pair for characters beyond 16 bits. U+1F600 less 0x10000 is
            // 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200, give 0xDE00.
            c -= 0x10000;
            units.push_back(static_cast<unsigned short>(0xD800 + (c >> 10)));
            units.push_back(static_cast<unsigned short>(0xDC00 + (c & 0x3FF)));
        } else {
            units.push_back(static_cast<unsigned short>(c));
        }
    }
    // The length counts 16-bit units, so a character stored as a pair counts twice. Zero
    // characters inside a str are kept, unlike in the bytes branch.
    result.set_length(static_cast<int>(units.size()));
    if (!units.empty())
        std::memcpy(result.ustring, units.data(), units.size() * sizeof(unsigned short));
    return result;
}

// A null canvas gives false, since dynamic_cast of a null pointer is null.
bool Ky3PlayerTools::isPlayerCanvasType(PexaCanvas* canvas)
{
    return dynamic_cast<Ky3PlayerCanvasBase*>(canvas) != nullptr;
}

// An unknown word gives 0, which sets no bit when the caller combines flags.
unsigned long Ky3PlayerTools::stringToMirrorFlag(const std::string& word)
{
    return wordToValue(mirrorFlags, word, 0);
}

std::string Ky3PlayerTools::mirrorFlagToString(unsigned long flag)
{
    return valueToWord(mirrorFlags, flag);
}

unsigned long Ky3PlayerTools::stringToElementFlag(const std::string& word)
{
    return wordToValue(elementFlags, word, 0);
}

std::string Ky3PlayerTools::elementFlagToString(unsigned long flag)
{
    return valueToWord(elementFlags, flag);
}

unsigned long Ky3PlayerTools::stringToLayerFlag(const std::string& word)
{
    return wordToValue(layerFlags, word, 0);
}

std::string Ky3PlayerTools::layerFlagToString(unsigned long flag)
{
    return valueToWord(layerFlags, flag);
}

// An unknown word gives 0, the same number as "NEVER", so the result does not tell the two apart.
int Ky3PlayerTools::stringToZBufferFunc(const std::string& word)
{
    return wordToEnum(zBufferFuncs, word);
}

std::string Ky3PlayerTools::zbufferFuncToString(int func)
{
    return enumToWord(zBufferFuncs, func);
}

// An unknown word gives 2, "SOLID", whereas the other enum lookups fall back to 0.
int Ky3PlayerTools::stringToFillmode(const std::string& word)
{
    return wordToEnum(fillModes, word, 2);
}

std::string Ky3PlayerTools::fillmodeToString(int mode)
{
    return enumToWord(fillModes, mode);
}

int Ky3PlayerTools::stringToBlend(const std::string& word)
{
    return wordToEnum(blendFactors, word);
}

// A number outside the table gives "ZERO" and not an empty string, so the result is always a word
// that stringToBlend knows.
std::string Ky3PlayerTools::blendToString(int factor)
{
    return enumToWord(blendFactors, factor, "ZERO");
}

int Ky3PlayerTools::stringToBlendEquation(const std::string& word)
{
    return wordToEnum(blendEquations, word);
}

std::string Ky3PlayerTools::blendEquationToString(int equation)
{
    return enumToWord(blendEquations, equation, "ADD");
}

int Ky3PlayerTools::stringToFiltering(const std::string& word)
{
    return wordToEnum(filterings, word);
}

std::string Ky3PlayerTools::filteringToString(int filtering)
{
    return enumToWord(filterings, filtering);
}

int Ky3PlayerTools::stringToLumakey(const std::string& word)
{
    return wordToEnum(lumakeySources, word);
}

std::string Ky3PlayerTools::lumakeyToString(int source)
{
    return enumToWord(lumakeySources, source);
}

bool Ky3PlayerTools::findPathesForDocument(Ky3PureDocument* document, const std::string& folder,
                                           bool onlyMissing, bool& changed,
                                           const std::vector<PexaUniString>* setNames)
{
    return Ky3PlayerHost::get()->findPathesForDocument(document, folder, onlyMissing, changed, setNames);
}

bool Ky3PlayerTools::findPathesForDocument(Ky3PureDocument* document, const PexaUniString& folder,
                                           bool onlyMissing, bool& changed,
                                           const std::vector<PexaUniString>* setNames)
{
    return findPathesForDocument(document, Ky3Utility::uniStringToPath(folder), onlyMissing, changed, setNames);
}

int Ky3PlayerTools::findNScreens()
{
    return Ky3PlayerHost::get()->findNScreens();
}

void Ky3PlayerTools::startSoundLevelCapture()
{
    Ky3PlayerHost::get()->startSoundLevelCapture();
}

void Ky3PlayerTools::stopSoundLevelCapture()
{
    Ky3PlayerHost::get()->stopSoundLevelCapture();
}

float Ky3PlayerTools::getSoundLevel()
{
    return Ky3PlayerHost::get()->getSoundLevel();
}

void Ky3PlayerTools::lowlevelSoundCaptureBuffer(std::vector<float>& samples)
{
    Ky3PlayerHost::get()->lowlevelSoundCaptureBuffer(samples);
}

std::vector<float> Ky3PlayerTools::getSoundCaptureBuffer()
{
    return Ky3PlayerHost::get()->getSoundCaptureBuffer();
}

std::optional<std::string> Ky3PlayerTools::floatToStringRound(double value, int places)
{
    // "%f" without the locale: a sign, digits, a point and six decimals.
    char printed[512];
    // to_chars writes no terminating zero, so end marks the text. The largest double needs 309
    // digits, a sign, a point and six decimals, which fits the buffer.
    const auto [end, error] = std::to_chars(printed, printed + sizeof printed, value, std::chars_format::fixed, 6);
    if (error != std::errc())
        return std::nullopt;
    std::string text(printed, end);
    // The sign is set aside so that rounding works on the magnitude: -2.5 at 0 places becomes -3.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative)
        text.erase(0, 1);
    const size_t point = text.find('.');
    // Infinity and NaN are printed as letters without a point, so they end here with no result.
    if (text.empty() || point == 0 || point == std::string::npos ||
        text.find_first_not_of("0123456789.") != std::string::npos)
        return std::nullopt;
    // The digits are rounded without their point. For 9.996 at 2 places they are "9996000" with
    // one integer digit, and three are kept.
    std::string digits = text.substr(0, point) + text.substr(point + 1);
    size_t integerDigits = point;
    // Only six decimals were printed, so more places cannot be given.
    places = std::clamp(places, 0, 6);
    const size_t kept = integerDigits + static_cast<size_t>(places);
    // Looks at the printed decimals, not the binary value: 1.005 prints as 1.005000 and gives 1.01
    // at 2 places. At 6 places no digit follows, as to_chars has already rounded.
    const bool roundUp = kept < digits.size() && digits[kept] >= '5';
    digits.resize(kept);
    if (roundUp) {
        size_t at = kept;
        // Carries through the nines: "999" becomes "000", and with no digit left a 1 goes in
        // front. That gives "1000" with two integer digits, so 9.996 ends as "10".
        while (at > 0 && digits[at - 1] == '9')
            digits[--at] = '0';
        if (at == 0) {
            digits.insert(digits.begin(), '1');
            ++integerDigits;
        } else {
            ++digits[at - 1];
        }
    }
    std::string integer = digits.substr(0, integerDigits);
    std::string fraction = digits.substr(integerDigits);
    // Removes leading zeros but leaves one digit: for all zeros the search returns npos, and min
    // then limits the erase to all but the last.
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size() - 1));
    // Removes trailing zeros, so "50" becomes "5". For all zeros npos + 1 wraps to 0 and the whole
    // fraction goes, and the point with it.
    fraction.erase(fraction.find_last_not_of('0') + 1);
    std::string result = fraction.empty() ? integer : integer + "." + fraction;
    // A value that rounds to zero loses its sign: -0.001 at 2 places gives "0", not "-0".
    if (negative && result != "0")
        result.insert(result.begin(), '-');
    return result;
}
