#pragma once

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
