#include "VXLHandlerWatchdog.h"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <chrono>
#include <cstdio>

#include "Ky3PurePythonRuntime.h"
#include "VXLModule.h"

std::atomic<int> VXLHandlerWatchdog::limitMs{1000};

namespace {

using Clock = std::chrono::steady_clock;

struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    bool running = false;
    // The outermost call in progress; guarded by mutex.
    int depth = 0;
    uint64_t call = 0;  // counts the outermost calls
    bool active = false;
    Clock::time_point startedAt;
    unsigned long threadId = 0;
    VXLModule* module = nullptr;
    int kind = 0;
    bool cut = false;
    // Raises since the first one (the call caught them); the line saying the
    // call still runs is written at the tenth.
    int raisedAgain = 0;
    // The watcher waits without a time limit (no call was active).
    bool idle = false;
};

Watch& watch()
{
    static Watch shared;
    return shared;
}

// The exception raised in a handler that ran too long; interpreter lock held.
PyObject* timeLimitException()
{
    static PyObject* type = nullptr;
    if (type == nullptr) {
        type = PyErr_NewException("vexalo.HandlerTimeLimit", PyExc_BaseException, nullptr);
        if (type == nullptr)
            PyErr_Clear();
    }
    return type;
}

}  // namespace

void VXLHandlerWatchdog::start()
{
    Watch& w = watch();
    std::lock_guard<std::mutex> hold(w.mutex);
    if (w.running)
        return;
    w.running = true;
    w.thread = std::thread(&VXLHandlerWatchdog::run);
}

void VXLHandlerWatchdog::stop()
{
    Watch& w = watch();
    {
        std::lock_guard<std::mutex> hold(w.mutex);
        if (!w.running)
            return;
        w.running = false;
    }
    w.changed.notify_all();
    // The watcher may wait for the interpreter lock: give it up meanwhile.
    const bool holdsInterpreter = Ky3PurePythonRuntime::isRunning() && PyGILState_Check();
    PyThreadState* saved = holdsInterpreter ? PyEval_SaveThread() : nullptr;
    w.thread.join();
    if (saved != nullptr)
        PyEval_RestoreThread(saved);
}

void VXLHandlerWatchdog::callStarted(VXLModule* module, int kind)
{
    timeLimitException();
    Watch& w = watch();
    {
        std::lock_guard<std::mutex> hold(w.mutex);
        if (w.depth++ > 0)
            return;
        ++w.call;
        w.active = true;
        w.cut = false;
        w.startedAt = Clock::now();
        w.threadId = PyThreadState_Get()->thread_id;
        w.module = module;
        w.kind = kind;
        // A watcher in a timed wait sees the new call when it wakes; only an
        // idle one needs waking (which keeps calls free of system calls).
        if (!w.idle)
            return;
    }
    w.changed.notify_all();
}

bool VXLHandlerWatchdog::callEnded()
{
    Watch& w = watch();
    bool cut = false;
    VXLModule* module = nullptr;
    int kind = 0;
    {
        std::lock_guard<std::mutex> hold(w.mutex);
        if (w.depth == 0 || --w.depth > 0)
            return false;
        w.active = false;
        cut = w.cut;
        module = w.module;
        kind = w.kind;
        if (cut) {
            // A raise the call did not meet any more.
            PyThreadState_SetAsyncExc(w.threadId, nullptr);
        }
    }
    // Said only now: a handler that catches the exception runs on until it
    // returns.
    if (cut && module != nullptr) {
        std::fprintf(stderr, "Vexalo - module %s, handler %s: stopped after running %d ms; the module is paused\n",
                     Ky3PurePythonRuntime::uniToUtf8(module->name).c_str(), VXLModule::kindName(kind),
                     limitMs.load());
        std::fflush(stderr);
    }
    // The watcher finds the call ended when its wait runs out.
    return cut;
}

bool VXLHandlerWatchdog::callRunsPastLimit()
{
    Watch& w = watch();
    std::lock_guard<std::mutex> hold(w.mutex);
    return w.active && w.cut;
}

VXLHandlerWatchdog::Suspension::Suspension()
{
    Watch& w = watch();
    std::lock_guard<std::mutex> hold(w.mutex);
    if (w.depth == 0)
        return;
    if (w.cut) {
        refusedCall = true;
        return;
    }
    // The call is set aside: the watcher finds none active, and a handler
    // called meanwhile starts a call of its own.
    suspended = true;
    depth = w.depth;
    module = w.module;
    kind = w.kind;
    threadId = w.threadId;
    spent = Clock::now() - w.startedAt;
    w.depth = 0;
    w.active = false;
}

VXLHandlerWatchdog::Suspension::~Suspension()
{
    if (!suspended)
        return;
    Watch& w = watch();
    {
        std::lock_guard<std::mutex> hold(w.mutex);
        ++w.call;
        w.depth = depth;
        w.active = true;
        w.cut = false;
        w.raisedAgain = 0;
        w.startedAt = Clock::now() - spent;
        w.threadId = threadId;
        w.module = module;
        w.kind = kind;
        if (!w.idle)
            return;
    }
    w.changed.notify_all();
}

void VXLHandlerWatchdog::run()
{
    Watch& w = watch();
    std::unique_lock<std::mutex> lock(w.mutex);
    while (w.running) {
        if (!w.active) {
            w.idle = true;
            w.changed.wait(lock);
            w.idle = false;
            continue;
        }
        const uint64_t call = w.call;
        const Clock::time_point due =
            w.cut ? Clock::now() + std::chrono::milliseconds(100) : w.startedAt + std::chrono::milliseconds(limitMs.load());
        // Calls that end are not announced: the wait runs to its end, and a
        // later call is then watched from its own start.
        if (w.changed.wait_until(lock, due, [&] { return !w.running; }))
            continue;
        if (!w.active || w.call != call)
            continue;
        // The call still runs: raise in it, holding the interpreter lock,
        // which the render thread gives up between its bytecodes. The
        // render thread takes this mutex only with the interpreter lock held,
        // so it is let go while the interpreter lock is taken.
        lock.unlock();
        PyGILState_STATE state = PyGILState_Ensure();
        lock.lock();
        if (w.running && w.active && w.call == call) {
            const bool first = !w.cut;
            w.cut = true;
            w.raisedAgain = first ? 0 : w.raisedAgain + 1;
            if (PyObject* type = timeLimitException())
                PyThreadState_SetAsyncExc(w.threadId, type);
            if (first && w.module != nullptr && w.module->wantedState != vxl_ModuleStopped)
                w.module->wantedState = vxl_ModulePaused;
            // A second after the first raise the call still runs: it catches
            // the exception, or waits in one native call.
            if (w.raisedAgain == 10 && w.module != nullptr) {
                std::fprintf(stderr,
                             "Vexalo - module %s, handler %s: still running past its time limit of %d ms (it catches "
                             "the exception that stops it, or waits in a call); the module is paused, and the "
                             "exception is raised again every 100 ms until the handler returns\n",
                             Ky3PurePythonRuntime::uniToUtf8(w.module->name).c_str(), VXLModule::kindName(w.kind),
                             limitMs.load());
                std::fflush(stderr);
            }
        }
        lock.unlock();
        PyGILState_Release(state);
        lock.lock();
    }
}
