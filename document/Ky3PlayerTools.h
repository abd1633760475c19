// Shared tools of the player: the seven shared system locks, the sleep and
// the busy wait of the render thread, per-thread scratch buffers, string
// conversions between engine strings, 8-bit text and script strings, the
// keyword tables scripts use for flags and modes, and the player services the
// document runtime asks for (media relinking, screens, sound level capture).
//
// The services that need the player host (busy wait, screens, sound capture,
// relinking) are forwarded to the installed Ky3PlayerHost (Ky3PlayerHost.h);
// without a host they answer as a player with nothing attached would.
#pragma once

#include <string>
#include <thread>
#include <vector>

#include "PexaUniString.h"

struct _object;
typedef struct _object PyObject;

class Ky3Lock;
class Ky3PureDocument;
class PexaCanvas;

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
    // the event lock. The render thread runs function handlers holding their
    // document's function lock, and a thread marking every document holds
    // the list lock while it takes each function lock: so the list lock is
    // never taken from inside a function run (or anywhere a function lock is
    // held); doing so is reported to the lock-rule handler. Waiting for any
    // of these gives the interpreter lock up (lockReleasingInterpreter). The
    // engine lock stands apart: nothing is taken while it is held.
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
    // Receives each broken lock rule, in words. The default prints it and,
    // in debug builds, aborts. Returns the handler it replaces.
    using LockRuleHandler = void (*)(const char* rule);
    static LockRuleHandler setLockRuleHandler(LockRuleHandler handler);

    // Takes lock. A thread that holds the interpreter lock gives it up while
    // it waits: the render thread runs scripts while it holds the shared
    // locks and the documents' locks, and must be able to finish them. Every
    // shared lock above is taken this way.
    static void lockReleasingInterpreter(Ky3Lock& lock);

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

    // Conversions.
    // 8-bit text made of the low byte of every code unit.
    static std::string convertUniString(const PexaUniString& s);
    // The widened engine string of 8-bit text (null gives the empty string).
    static PexaUniString convertToUniString(const char* text);
    // A new script string. Units 0xFF80..0xFFFF (bytes widened by sign
    // extension) become the Latin-1 characters of their low byte; valid
    // surrogate pairs are joined. Returns a new reference.
    static PyObject* uniToPyString(const PexaUniString& s);
    // The engine string of a script string (str or bytes). Characters
    // 0x80..0xFF become the units a widened byte has (0xFF80..0xFFFF), so a
    // name typed in a script equals the same name read from 8-bit text;
    // characters beyond 0xFFFF become surrogate pairs. Anything else, or
    // null, gives the empty string.
    static PexaUniString pyToUniString(PyObject* object);
    // True when canvas is a player canvas (Ky3PlayerCanvas, which may hold
    // a GPU image instead of pixels); false for null and any other canvas.
    static bool isPlayerCanvasType(PexaCanvas* canvas);

    // Keyword tables.
    static unsigned long stringToMirrorFlag(const std::string& word);
    static std::string mirrorFlagToString(unsigned long flag);
    static unsigned long stringToElementFlag(const std::string& word);
    static std::string elementFlagToString(unsigned long flag);
    static unsigned long stringToLayerFlag(const std::string& word);
    static std::string layerFlagToString(unsigned long flag);
    static int stringToZBufferFunc(const std::string& word);
    static int stringToFillmode(const std::string& word);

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

    // Number of screens attached now.
    static int findNScreens();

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
