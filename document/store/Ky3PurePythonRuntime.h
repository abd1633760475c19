#pragma once

#include <string>

class PexaUniString;
typedef struct _object PyObject;

// Start-up of the one embedded Python interpreter and the guard every script
// call takes around interpreter work.

class Ky3PurePythonRuntime {
public:
    // Starts the interpreter once for the whole process: no signal handlers,
    // console buffers installed as sys.stdout / sys.stderr, and the interpreter
    // lock released by the calling thread so that any thread can take it with
    // Ky3PurePythonLock. Further calls do nothing. Returns true when the
    // interpreter runs.
    static bool start();
    static bool isRunning();
    // Removes the console buffers and stops the interpreter, from any thread
    // that does not hold the interpreter lock. The interpreter is not started
    // again in this process.
    static void stop();

    // Releases a reference and clears the pointer; takes the interpreter lock
    // for it, so owners may release from any thread. Does nothing for null or
    // when the interpreter does not run.
    static void release(PyObject *&object);

    // Engine text to UTF-8 for the interpreter: every character as itself,
    // surrogate pairs joined; a byte kept as 0xDC00 + byte (0xDC80..0xDCFF, a
    // lone surrogate no character uses) is that byte read as Latin-1, any
    // other lone surrogate U+FFFD. With keepBytes (file paths) a kept byte
    // gives back the very byte, so 8-bit text comes back byte for byte.
    static std::string uniToUtf8(const PexaUniString &text, bool keepBytes = false);
    // UTF-8 from the interpreter back to engine text (UTF-16 units); bytes
    // that are not valid UTF-8 are taken as Latin-1, or with keepBytes kept
    // as 0xDC00 + byte (so uniToUtf8 with keepBytes restores them).
    static PexaUniString utf8ToUni(const std::string &text, bool keepBytes = false);
    // What a byte that begins no valid UTF-8 sequence becomes (widened: 0xDC00 + byte).
    enum class InvalidByte { latin1, widened, replacement /* U+FFFD */ };
    static PexaUniString utf8ToUni(const std::string &text, InvalidByte invalid);

    // Runs the body of a native function that scripts call, so that no C++
    // exception crosses the interpreter's C frames: a failed allocation
    // raises MemoryError, an engine error or any other exception RuntimeError
    // with its text, and the call gives null as a failed Python call does.
    // Every native method and slot that scripts reach runs its body through
    // it (the interpreter lock is held there).
    template <typename Body>
    static PyObject *guardNative(Body &&body) noexcept
    {
        try {
            return body();
        } catch (...) {
            return raiseCurrentException();
        }
    }
    // Sets the Python error of the exception being handled; returns null.
    static PyObject *raiseCurrentException() noexcept;
};

// Holds the interpreter lock (GIL) for its lifetime; usable on any thread,
// also nested.
class Ky3PurePythonLock {
public:
    Ky3PurePythonLock();
    ~Ky3PurePythonLock();
    Ky3PurePythonLock(const Ky3PurePythonLock &) = delete;
    Ky3PurePythonLock &operator=(const Ky3PurePythonLock &) = delete;

private:
    int state;
};
