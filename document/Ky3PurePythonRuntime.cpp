/*
 * Starts the embedded interpreter at most once per process and leaves its lock free, so that
 * Ky3PurePythonLock can take it on any thread until stop finalizes the interpreter.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PurePythonRuntime.h"

#include "Ky3PurePyConsoleBuffer.h"

#include <cstdio>
#include <mutex>

namespace {
std::once_flag startOnce;
bool running = false;
}

bool Ky3PurePythonRuntime::start()
{
    // The first attempt is final: after a failed start, or after stop, later calls skip this block
    // and return false.
    std::call_once(startOnce, [] {
        if (Py_IsInitialized()) {
            running = true;
            return;
        }
        PyConfig config;
        PyConfig_InitPythonConfig(&config);
        config.install_signal_handlers = 0;
        config.parse_argv = 0;
        PyStatus status = Py_InitializeFromConfig(&config);
        PyConfig_Clear(&config);
        if (PyStatus_Exception(status)) {
            std::fprintf(stderr, "Python: the interpreter could not start: %s\n",
                         status.err_msg ? status.err_msg : "unknown error");
            return;
        }
        Ky3PurePyConsoleBuffer::initOutBuffers();
        running = true;
        // The starting thread gives the interpreter lock up; every script
        // call takes it back with Ky3PurePythonLock.
        PyEval_SaveThread();
    });
    return running;
}

bool Ky3PurePythonRuntime::isRunning()
{
    return running;
}

void Ky3PurePythonRuntime::stop()
{
    if (!running)
        return;
    // Finalizing needs the interpreter lock; there is no matching release because the interpreter
    // is gone afterwards.
    PyGILState_Ensure();
    Ky3PurePyConsoleBuffer::cleanupOutBuffers();
    Py_FinalizeEx();
    running = false;
}

Ky3PurePythonLock::Ky3PurePythonLock()
    : state(static_cast<int>(PyGILState_Ensure()))
{
}

Ky3PurePythonLock::~Ky3PurePythonLock()
{
    // Restores the state saved on entry, so a nested guard leaves the outer one's hold intact.
    PyGILState_Release(static_cast<PyGILState_STATE>(state));
}
