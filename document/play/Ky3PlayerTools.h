// Shared tools of the player: the seven shared system locks, the sleep and
// the busy wait of the render thread, per-thread scratch buffers, string
// conversions between engine strings, UTF-8 text and script strings, script
// values to and from property lists (user defaults, XML files, module
// defaults), deep copies, compressed blobs and value deltas, the keyword
// tables scripts use for flags and modes, and the player services the
// document runtime asks for (media relinking, screens, sound level capture).
//
// The services that need the player host (busy wait, screens, sound capture,
// relinking) are forwarded to the installed Ky3PlayerHost (Ky3PlayerHost.h);
// without a host they answer as a player with nothing attached would.
#pragma once

#include <plist/plist.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Ky3ScreenDesc.h"
#include "PexaUniString.h"

struct _object;
typedef struct _object PyObject;

class Ky3Lock;
class Ky3PureDocument;
class PexaMemStream;
class PexaPickRequest;
struct PexaPickResult;
class Ky3ScriptModule;
class PexaCanvas;

// The channel a lumakey keys on.
enum Ky3LumakeyType : int {
    ky3_LumakeyDark = 0,
    ky3_LumakeyLight = 1,
    ky3_LumakeyRed = 2,
    ky3_LumakeyGreen = 3,
    ky3_LumakeyBlue = 4,
};

class Ky3PlayerTools {
public:
    // Creates the seven shared recursive locks in the order below. The locks
    // are also created on first use, so calling init is only needed to
    // create them at a known moment (the player host does, at launch).
    static void init();

    // Shared locks, all recursive: the thread that holds one may take it
    // again, and each take is matched by one release. A take waits without
    // limit. Lock order, outermost first: the render lock, the command lock,
    // the document-list lock, a document's function lock
    // (Ky3PurePlayDocument::lock), the event lock; the keyboard and mouse
    // poller takes the active-panel lock, then the document-list lock, then
    // the event lock. A function lock guards only its document's table of
    // functions (the handlers run after it is released); the list lock is
    // never taken where a function lock is held; doing so is reported to
    // the lock-rule handler. No thread waits
    // for another one (a busy wait: startBusyWait, busyWaitUntil, and with
    // them the waits for the main thread) while it holds the command lock,
    // the document-list lock or a function lock: the thread waited for may
    // need them (the main thread queues commands and posts events); doing
    // so is reported to the same handler. Waiting for any of these gives the
    // interpreter lock up (lockReleasingInterpreter). The engine lock stands
    // apart: nothing is taken while it is held.
    //
    // The director's queue of waiting launch and stop commands.
    static void lockCmdDocDirectorThread();
    static void unlockCmdDocDirectorThread();
    // The director's list of running documents.
    static void lockDocAccessDirectorThread();
    static void unlockDocAccessDirectorThread();
    // The input-event queues of the play documents.
    static void lockEventDirectorThread();
    static void unlockEventDirectorThread();
    // Which panel is the active one.
    static void lockActivePanelThread();
    static void unlockActivePanelThread();
    // The list of all panels.
    static void lockPanelListThread();
    static void unlockPanelListThread();
    // One frame tick and every panel render or window display: whoever draws
    // into the shared OpenGL context or changes what a tick walks holds it.
    static void lockRenderThread();
    static void unlockRenderThread();
    // Waits at most seconds for the render lock; true when it was taken (and
    // must be released). Zero, negative or NaN seconds try once.
    static bool tryLockRenderThreadForSecs(float seconds);
    // How many times the calling thread holds the render lock now.
    static int renderThreadLockDepth();

    // Bookkeeping of the function locks the calling thread holds, for the
    // lock rules above; the document's function lock calls them.
    static void enteredFunctionLock();
    static void leavingFunctionLock();
    // Bookkeeping of the module runtime's lock (which that runtime keeps:
    // each take and each release on the calling thread), for the wait rule
    // of the main thread: the main thread never waits for another thread
    // while it holds the module lock, as the render thread's module pass and
    // the handlers' own takes would wait for it; doing so is reported to the
    // handler below. The render thread's handlers may wait for the main
    // thread while they hold it: the main thread serves those waits while it
    // waits for the lock.
    static void enteredModuleLock();
    static void leavingModuleLock();
    // How many times the calling thread holds the module lock now.
    static int moduleLockDepth();
    // Receives each broken lock rule, in words. The default prints it and,
    // in debug builds, aborts. Returns the handler it replaces.
    using LockRuleHandler = void (*)(const char* rule);
    static LockRuleHandler setLockRuleHandler(LockRuleHandler handler);
    // Hands a broken thread or lock rule, in words, to the handler above.
    static void reportBrokenRule(const char* rule);

    // Takes lock. A thread that holds the interpreter lock gives it up while
    // it waits: the render thread runs scripts while it holds the shared
    // locks and the documents' locks, and must be able to finish them. Every
    // shared lock above is taken this way.
    static void lockReleasingInterpreter(Ky3Lock& lock);
    // Runs wait, with the interpreter lock given up meanwhile when this
    // thread holds it: for a wait of its own (a lock retried between other
    // work) whose holder may need the interpreter to let go.
    static void waitReleasingInterpreter(const std::function<void()>& wait);

    // Suspends the calling thread for seconds; a signal does not cut the
    // sleep short. Zero, negative or NaN seconds return at once.
    static void sleep(double seconds);

    // The calling thread's identity.
    static std::thread::id getThreadID();

    // A block of at least size bytes that only the calling thread uses, kept
    // for the thread and grown (without keeping its contents) when a larger
    // size is asked. second chooses one of two independent blocks per
    // thread. A negative size counts as 0; the result is never null.
    static void* getTempThreadBuffer(int size, bool second);

    // A script changed a thread rate or priority (Ky3PlayerThreadRates.h):
    // the thread balance window shows the new values.
    static void threadBalanceChanged();

    // Holds one of the shared locks for its lifetime, for example
    // Hold hold(lockEventDirectorThread, unlockEventDirectorThread).
    class Hold {
    public:
        Hold(void (*lockFunction)(), void (*unlockFunction)()) : unlock(unlockFunction) { lockFunction(); }
        ~Hold() { unlock(); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        void (*unlock)();
    };

    // Busy wait of code waiting for another thread: start, one short wait
    // per test of the caller's condition, end. On the render thread the
    // render lock (one level) and the interpreter lock are given up from
    // start to end, so the thread it waits for may take them; elsewhere the
    // start and end do nothing.
    static void startBusyWait();
    static void busyWait();
    static void stopBusyWait();
    // The whole busy wait for a flag another thread sets: returns once it is
    // set. The lock rules above are checked even when it is set already.
    static void busyWaitUntil(const std::atomic<bool>& flag);
    // The same for a condition the caller tests (asked again after every
    // short wait).
    static void busyWaitUntil(const std::function<bool()>& condition);

    // --- Text conversions --------------------------------------------------
    // Engine strings hold UTF-16 units, every character as itself; a byte of
    // text that is not UTF-8 is kept as the unit 0xDC00 + byte, which no
    // character uses. Every conversion below goes through the interpreter's
    // one engine-text conversion (Ky3PurePythonRuntime::uniToUtf8 and
    // utf8ToUni), so a path typed in a script, stored as an engine string and
    // read back names the same file. The low-byte form of stored 8-bit names is
    // Ky3PureUtility::convertUniString.
    //
    // UTF-8 text of an engine string; escaped bytes come back as the very
    // bytes they were kept for.
    static std::string convertUniString(const PexaUniString& s);
    // The engine string of UTF-8 text (null gives the empty string); a byte
    // that is not UTF-8 is escaped, so convertUniString gives it back.
    static PexaUniString convertToUniString(const char* text);
    // A new script string (str): the engine string's UTF-8 form (escaped
    // bytes read as Latin-1), up to its first U+0000. Returns a new
    // reference; null only when the interpreter is out of memory.
    static PyObject* uniToPyString(const PexaUniString& s);
    // A new script string of a file path's bytes (UTF-8), up to its first
    // zero byte: a byte that is not UTF-8 becomes the lone surrogate 0xDC00 +
    // byte, as the interpreter's own file functions read and write it
    // ("surrogateescape"), and as pyToUniString and convertUniString give
    // back the byte; so the script's os functions and the program's own
    // reach the same file. Null only when the interpreter is out of memory.
    static PyObject* pathToPyString(const std::string& path);
    // The engine string of a script string: a str unit by unit (characters
    // beyond 16 bits as surrogate pairs), a bytes object as
    // convertToUniString of its bytes up to the first zero byte. Anything
    // else, or null, gives the empty string; no script error is raised.
    static PexaUniString pyToUniString(PyObject* object);
    // A number as short decimal text: printed with "%f", read back as a
    // decimal, rounded to places decimals (halves away from zero) and written
    // without trailing zeros or a trailing point, in the "C" locale
    // (0.5 -> "0.5", 1 -> "1", 0.12345 at 4 places -> "0.1235"; a result of
    // zero has no sign). Nothing when the printed text is no decimal number
    // (NaN, infinities).
    static std::optional<std::string> floatToStringRound(double value, int places);
    // True when canvas is a player canvas (Ky3PlayerCanvasBase, which may hold
    // a GPU image instead of pixels); false for null and any other canvas.
    static bool isPlayerCanvasType(PexaCanvas* canvas);

    // --- Script values and property lists (Ky3PlayerToolsValues.cpp) ------
    // Every function below is called with the interpreter lock held, never
    // raises a script error and leaves none set. A value that cannot be
    // converted gives nothing (null), and its entry is left out of the
    // enclosing dictionary or array. Containers nested deeper than
    // maxValueDepth, or holding themselves, convert, copy and diff to
    // nothing at that point instead of running the stack out.
    static constexpr int maxValueDepth = 1000;
    //
    // Script values as property-list values. Types that property lists lack
    // are stored as typed strings:
    //   int (and bool)  "(ky3_INT)" and the value in decimal, saturated to
    //                   32 bits
    //   float           "(ky3_FLOAT)" and printf "%f" of the value
    //   None            "(ky3_NONE)-"
    //   str that Latin-1 can hold, and bytes (up to the first zero byte,
    //                   read as Latin-1)
    //                   "(ky3_ASCII)" and the text
    //   any other str   the text itself, or "(ky3_ASCII)" and the text when
    //                   it begins with one of these prefixes
    // and reading a string tests the prefixes in that order: "(ky3_ASCII)"
    // gives a str of the Latin-1 characters of the rest (of all of them when
    // the rest begins with a prefix), a string without prefix a str of its
    // text. Numbers (integers and booleans included)
    // read back as floats. Ky3Canvas, Ky3Font and Ky3TimeLine instances are
    // stored as tagged blobs (Ky3ScriptValueClasses.h), a virtual content
    // reference to a module control as that control's content ("CTRL"),
    // read back as a stored-data reference, which is written as that
    // content again while no control took it. Tuples read back as lists.
    //
    // The script value of a property-list value of any kind (a new
    // reference), or null.
    static PyObject* nsDictionaryToPyDictionary(plist_t value);
    // The property-list value of a script value (free it with plist_free),
    // or null. allowContainers is not used: containers and script objects
    // are always allowed.
    static plist_t pyDictionaryToNSDictionary(PyObject* value, bool allowContainers = true);
    // The user-defaults entry of key as a script value, or null when there
    // is none.
    static PyObject* prefsToPyDictionary(const PexaUniString& key);
    // Stores a dictionary under key in the user defaults; anything else is
    // ignored.
    static void pyDictionaryToPrefs(const PexaUniString& key, PyObject* value);
    // The dictionary of an XML property-list file, or null when the file
    // cannot be read as a dictionary; why, when given, then says why for the
    // user: "it is not there", "it cannot be read (<the system's words>)",
    // "it is larger than 256 MB", "it is no property list" or "its property
    // list is no dictionary".
    static PyObject* XMLFileToPyDictionary(const PexaUniString& path, std::string* why = nullptr);
    // Writes a dictionary as an XML property list (through a temporary file
    // in the same folder and a rename); false for anything else or a failed
    // write.
    static bool pyDictionaryToXMLFile(const PexaUniString& path, PyObject* value);
    // The module's stored script defaults ("SCRIPT_DEFAULTS" of its
    // preferences), or a new empty dictionary when it has none (or module
    // is null).
    static PyObject* modulePrefsToPyDictionary(Ky3ScriptModule* module);
    // Stores a dictionary as the module's script defaults and marks its
    // preferences changed; anything else is ignored.
    static void pyDictionaryToModulePrefs(Ky3ScriptModule* module, PyObject* value);
    // A deep copy: str, bytes (up to the first zero byte), int and float
    // copied by value (a bool becomes an int); dictionaries, lists and
    // tuples copied element by element; Ky3Canvas, Ky3Font and Ky3TimeLine
    // instances copied with their native object; anything else None.
    // Dictionary keys other than str, bytes, int and float become None. A
    // key found in overrides (a dict; null for none), at any depth, takes
    // the override's value itself, not a copy. A new reference.
    static PyObject* deepCopy(PyObject* value, PyObject* overrides = nullptr);

    // --- Compressed blobs and value deltas (Ky3PlayerToolsDelta.cpp) ------
    // A blob: a 32-bit tag, the raw length (both big-endian) and one zlib
    // stream of the raw bytes at level 6.
    static constexpr uint32_t blobTag(const char (&tag)[5])
    {
        return (uint32_t(uint8_t(tag[0])) << 24) | (uint32_t(uint8_t(tag[1])) << 16) |
               (uint32_t(uint8_t(tag[2])) << 8) | uint32_t(uint8_t(tag[3]));
    }
    // Raw lengths above this are neither written nor read.
    static constexpr uint32_t maxBlobRawLength = 1u << 30;
    // The blob of length bytes into blob; false (logged) when they could not
    // be compressed.
    static bool compressToNSData(const void* bytes, std::size_t length, uint32_t tag, std::string& blob);
    // The raw bytes of a blob of that tag into raw; false (raw empty) when
    // the data is no blob of the tag, or its compressed stream does not
    // inflate to exactly its raw length.
    static bool decompressFromNSData(const std::string& blob, std::string& raw, uint32_t tag);
    // A delta that turns old into new (new reference): None when nothing
    // changed, else a list of operation codes, counts and values:
    //   0 v     replace the value here by v
    //   1 n     the next n walk units are unchanged
    //   2       dictionary key slot: remove this key
    //   3 k v   add this entry (after the dictionary's last key slot)
    //   4       end of the added entries
    //   5       list element slot: remove this element
    //   6 v     list element slot: insert v here (or append it at the end)
    // Dictionary keys are walked in the order of their texts
    // (pyToUniString) compared unit by unit.
    static PyObject* buildDelta(PyObject* oldValue, PyObject* newValue);
    // Applies a delta to value (new reference to the result): dictionaries
    // and lists are changed in place and returned, a changed tuple is
    // replaced by a new one, a replaced value is the delta's. A delta that is
    // not a list gives value back. The delta's skip counts are used up, so a
    // delta applies once (apply copies of it to change several values). A
    // malformed delta (a code that is no integer of 0 to 6, a count that is
    // no positive integer, a missing operand) ends the walk; what was applied
    // stays.
    static PyObject* applyDelta(PyObject* value, PyObject* delta);

    // Keyword tables: the upper-case words scripts use for the engine's
    // render settings, matched exactly. Flag tables map single bits (a set of
    // several bits has no word). A value outside a table gives "" ("ZERO" for
    // blend factors, "ADD" for blend equations); an unknown word gives 0
    // (fill modes: 2, solid).
    static unsigned long stringToMirrorFlag(const std::string& word);
    static std::string mirrorFlagToString(unsigned long flag);
    static unsigned long stringToElementFlag(const std::string& word);
    static std::string elementFlagToString(unsigned long flag);
    static unsigned long stringToLayerFlag(const std::string& word);
    static std::string layerFlagToString(unsigned long flag);
    static int stringToZBufferFunc(const std::string& word);
    static std::string zbufferFuncToString(int func);
    static int stringToFillmode(const std::string& word);
    static std::string fillmodeToString(int mode);
    static int stringToBlend(const std::string& word);
    static std::string blendToString(int factor);
    static int stringToBlendEquation(const std::string& word);
    static std::string blendEquationToString(int equation);
    static int stringToFiltering(const std::string& word);
    static std::string filteringToString(int filtering);
    static int stringToLumakey(const std::string& word);
    static std::string lumakeyToString(int source);

    // Media relinking (Ky3Utility::findPathesForDocument): searches folder
    // for the document's media (only the missing ones when onlyMissing is
    // set; only the sets named in setNames when given). Returns true when
    // every media considered was found; changed tells whether any path was
    // changed.
    static bool findPathesForDocument(Ky3PureDocument* document, const std::string& folder,
                                      bool onlyMissing, bool& changed,
                                      const std::vector<PexaUniString>* setNames = nullptr);
    static bool findPathesForDocument(Ky3PureDocument* document, const PexaUniString& folder,
                                      bool onlyMissing, bool& changed,
                                      const std::vector<PexaUniString>* setNames = nullptr);

    // --- System queries (Ky3PlayerToolsSystem.cpp) -------------------------
    // Answered by the installed Ky3PlayerHost; never raise a script error.
    //
    // Number of screens attached now.
    static int findNScreens();
    // Clears screens and appends one description per screen, the main screen
    // first (frames y upwards from the bottom left of the main screen).
    static void findScreenList(std::vector<Ky3ScreenDesc>& screens);
    // A new list of dictionaries "WIDTH", "HEIGHT", "DEPTH", "HZ" (int), one
    // per mode of the display at that position of the active displays; None
    // (a new reference) when there is no such display. Interpreter lock held.
    static PyObject* findModeList(int index);

    // Memory, in bytes, read from /proc. Physical memory: "MemTotal" of
    // /proc/meminfo, 0 when it cannot be read.
    static double getPhysicalRAMSize();
    // "MemAvailable" of /proc/meminfo; 0 (and "Failed to get VM statistics."
    // on standard error) when it cannot be read.
    static double getFreePhysicalRAMSize();
    // The process's virtual and resident sizes (/proc/self/statm) and the
    // resident size divided by physical memory; each output may be null.
    // False, outputs untouched, when a figure cannot be read.
    static bool getProcessMemoryInfo(uint64_t* virtualSize, uint64_t* residentSize, double* share);
    // The most the process may use: physical memory.
    static double getProcessMaxRAMSize();
    // max(0, physical x the media manager's maxMemoryUsagePercent x 0.01 -
    // resident size); 0 when the figures cannot be read.
    static double getAvailableRAMSize();
    // Where the /proc files are read from: reader fills text with the whole
    // file at path and answers whether it could. Null restores the file
    // system's. Returns the reader it replaces. Tests give generated text.
    using ProcReader = bool (*)(const char* path, std::string& text);
    static ProcReader setProcReader(ProcReader reader);
    // The parsers of those files. A "Key: N kB" line of /proc/meminfo in
    // bytes, or -1 when the key is missing or malformed.
    static double meminfoBytes(const std::string& text, const char* key);
    // The first two numbers of /proc/self/statm (pages) times pageSize;
    // false when they are missing.
    static bool statmBytes(const std::string& text, uint64_t pageSize, uint64_t& virtualSize, uint64_t& residentSize);

    // The pointer in global screen points (y upwards from the bottom left of
    // the main screen); (0, 0) when it cannot be read.
    static void getMouseScreenCoords(int& x, int& y);
    // Moves the pointer there, for every application.
    static void setMouseScreenCoords(int x, int y);
    // Counted: a script that hides twice and shows once leaves it hidden.
    static void showMouseCursor();
    static void hideMouseCursor();
    // The cursor of a keyword ("DEFAULT" or "ARROW", "IBEAM", "CROSS-HAIR",
    // "CLOSED-HAND", "OPEN-HAND", "POINTING-HAND", "RESIZE-LEFT",
    // "RESIZE-RIGHT", "RESIZE-LEFT-RIGHT", "RESIZE-UP", "RESIZE-DOWN",
    // "RESIZE-UP-DOWN"), matched exactly; any other word changes nothing.
    static void setMouseCursor(const PexaUniString& keyword);
    // The keyword of the current cursor ("ARROW" after "DEFAULT"), "CUSTOM"
    // when it is none of those.
    static PexaUniString getMouseCursor();
    // The keyword table both ways: false for an unknown word; "CUSTOM" for
    // Ky3MouseCursor::custom.
    static bool mouseCursorOfKeyword(const std::string& keyword, Ky3MouseCursor& cursor);
    static const char* mouseCursorKeyword(Ky3MouseCursor cursor);
    // The modifier keys held now on the keyboard: 1 Shift, 2 Command, 4
    // Control, 8 Option.
    static unsigned short get_command_keys_status();
    // Every panel window comes to the front at the main thread's next pass.
    static void bringAllPanelsToFront();

    // Files, media and codecs.
    // The folder where screenshots go ("" without the media helpers).
    static PexaUniString getScreenshotPath();
    // Shows an existing path in the desktop's file manager: a folder opened,
    // a file selected in its folder; nothing for a missing path.
    static void revealInFinder(const PexaUniString& path);
    // Writes every byte of stream into the file at path (through a
    // temporary file in the same folder and a rename); false on failure,
    // leaving an existing file as it was.
    static bool streamToFile(const PexaUniString& path, PexaMemStream& stream);
    // The image file at path as a new canvas (the caller owns it), or null.
    static PexaCanvas* readCanvas(const PexaUniString& path);
    // The media kind of a file (ky3_MediaType).
    static int findMediaFileType(const PexaUniString& path);
    // A new list of str: the movie encoders' names; empty when unknown.
    // Interpreter lock held.
    static PyObject* buildCodecList();

    // Script value readers (interpreter lock held; no error is left set).
    // A tuple or list (or subclass) gives its first four items as floats
    // (items that are no numbers end the reading), an instance of Ky3Vector
    // or Ky3Point its x, y, z, w; anything else 0. Returns the count written
    // from out[0] on; the rest of out is left as it was.
    static int pyToFourCoord(PyObject* value, float out[4]);
    // A list (or subclass): the OR of the masks of its str items "RED"
    // 0x000000FF, "GREEN" 0x0000FF00, "BLUE" 0x00FF0000, "ALPHA" 0xFF000000
    // (other items ignored); anything else 0xFFFFFFFF.
    static uint32_t pyobjectToPixelMask(PyObject* value);
    // A new dictionary: "CLOSER_HIT" (the closest hit's dictionary or None)
    // and "ALL" (the dictionaries of the hits, in order). A hit dictionary
    // holds "WORLDOBJECT" (the script object of the world object hit) and
    // "HITS": per sub-result "MINZ", "MAXZ", "POLYGON", "SURFACE_HIT",
    // "SURFACE_U", "SURFACE_V" (1 minus the stored v: v grows upwards) and
    // "SURFACE_INV_W".
    static PyObject* pickRequestToDictionary(PexaPickRequest* request);
    // The dictionary of one hit, or null when the result is no geometry hit
    // (type 1), has no element, names the viewport itself, or the element
    // is no world object.
    static PyObject* pickResultToDictionary(const PexaPickResult& result);

    // Shared audio-input level capture.
    static void startSoundLevelCapture();
    static void stopSoundLevelCapture();
    static float getSoundLevel();
    // A copy of the last captured samples (one float per sample), made under
    // the capture lock; empty when nothing was captured. The first form
    // copies into the caller's vector (resized to the sample count), so a
    // caller that keeps its vector allocates only when the count changes.
    static void lowlevelSoundCaptureBuffer(std::vector<float>& samples);
    static std::vector<float> getSoundCaptureBuffer();
};
