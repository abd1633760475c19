/*
 * Starts and stops the embedded interpreter, hands its lock to whichever thread needs it, and
 * converts text and exceptions between the engine and Python. start creates the interpreter and
 * console buffers and then gives the lock up; later work takes it through Ky3PurePythonLock until
 * stop ends the interpreter. The running flag ties these together, as release consults it before
 * touching a reference. The conversion functions use no interpreter state.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PurePythonRuntime.h"

#include "Ky3PurePyConsoleBuffer.h"
#include "PexaError.h"
#include "PexaUniString.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <vector>
#include <mutex>

namespace {
std::once_flag startOnce;
// Set inside the call_once of start, cleared at the end of stop, and read by isRunning and
// release.
bool running = false;
}

bool Ky3PurePythonRuntime::start()
{
    // Concurrent callers wait here for the first one. A failed start returns normally from the
    // lambda, so it counts as done and is not tried again.
    std::call_once(startOnce, [] {
        // When the host already started Python, it is used as it is: no console buffers are
        // installed and the lock is not released here.
        if (Py_IsInitialized()) {
            running = true;
            return;
        }
        PyConfig config;
        PyConfig_InitPythonConfig(&config);
        // Signals such as Ctrl+C stay with the host program, and its command line is not read as
        // Python options.
        config.install_signal_handlers = 0;
        config.parse_argv = 0;
        PyStatus status = Py_InitializeFromConfig(&config);
        // Cleared before the status is tested, so the failure path frees the configuration too.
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
    // There is no matching release, because Py_FinalizeEx destroys the thread states. The buffers
    // go first, since dropping their references needs a living interpreter.
    PyGILState_Ensure();
    Ky3PurePyConsoleBuffer::cleanupOutBuffers();
    Py_FinalizeEx();
    running = false;
}

void Ky3PurePythonRuntime::release(PyObject *&object)
{
    if (!object)
        return;
    // After stop the object's interpreter is gone, so the pointer is just cleared.
    if (running && Py_IsInitialized()) {
        Ky3PurePythonLock lock;
        Py_DECREF(object);
    }
    object = nullptr;
}

namespace {

// Writes one code point in one to four bytes: 0xE9 becomes C3 A9 and 0x20AC becomes E2 82 AC.
void appendUtf8(std::string &out, uint32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// A byte of text that is not UTF-8 kept in engine text: the lone low
// surrogate 0xDC00 + byte, a unit no character uses (the interpreter's own
// escape of such bytes in file names).
constexpr uint32_t escapedByteFirst = 0xDC80, escapedByteLast = 0xDCFF;

// Code points from 0x10000 become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, giving 0xD83D
// and 0xDE00.
void appendUnits(std::vector<uint16_t> &units, uint32_t code)
{
    if (code < 0x10000) {
        units.push_back(static_cast<uint16_t>(code));
    } else {
        code -= 0x10000;
        units.push_back(static_cast<uint16_t>(0xD800 | (code >> 10)));
        units.push_back(static_cast<uint16_t>(0xDC00 | (code & 0x3FF)));
    }
}

} // namespace

std::string Ky3PurePythonRuntime::uniToUtf8(const PexaUniString &text, bool keepBytes)
{
    std::string out;
    out.reserve(static_cast<size_t>(text.length));
    for (int32_t i = 0; i < text.length; ++i) {
        uint32_t unit = text.ustring[i];
        // Pairs are tested first, because the low half of a real pair may itself lie in
        // 0xDC80..0xDCFF. 0xD83D 0xDE00 joins to 0x1F600.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < text.length && text.ustring[i + 1] >= 0xDC00 &&
            text.ustring[i + 1] < 0xE000) {
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (text.ustring[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= escapedByteFirst && unit <= escapedByteLast && keepBytes) {
            // The unit 0xDCE9 gives the byte E9 here, and C3 A9 (U+00E9) in the branch below.
            out += static_cast<char>(unit & 0xFF);
        } else if (unit >= escapedByteFirst && unit <= escapedByteLast) {
            appendUtf8(out, unit & 0xFF);
        } else if (unit >= 0xD800 && unit < 0xE000) {
            appendUtf8(out, 0xFFFD);
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

// Must be called from within a catch block, since the bare throw rethrows the exception in flight.
// bad_alloc is caught ahead of its base std::exception to become MemoryError.
PyObject *Ky3PurePythonRuntime::raiseCurrentException() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return PyErr_NoMemory();
    } catch (const PexaError &error) {
        PyErr_Format(PyExc_RuntimeError, "%s", PexaError::errortype_to_string(error.id));
    } catch (const std::exception &error) {
        PyErr_SetString(PyExc_RuntimeError, error.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "unknown native error");
    }
    return nullptr;
}

PexaUniString Ky3PurePythonRuntime::utf8ToUni(const std::string &text, bool keepBytes)
{
    return utf8ToUni(text, keepBytes ? InvalidByte::widened : InvalidByte::latin1);
}

PexaUniString Ky3PurePythonRuntime::utf8ToUni(const std::string &text, InvalidByte invalid)
{
    std::vector<uint16_t> units;
    units.reserve(text.size());
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const size_t size = text.size();
    size_t i = 0;
    while (i < size) {
        const unsigned char lead = bytes[i];
        size_t extra = 0;
        // C0 and C1 could begin only overlong forms, and F5 upward only values past 0x10FFFF. They
        // leave extra at 0 and so count as invalid, like a stray continuation byte.
        if (lead >= 0xC2 && lead < 0xE0)
            extra = 1;
        else if (lead >= 0xE0 && lead < 0xF0)
            extra = 2;
        else if (lead >= 0xF0 && lead < 0xF5)
            extra = 3;
        // The whole sequence must fit: with two bytes left, a lead that needs two more is invalid.
        bool valid = lead < 0x80 || (extra > 0 && extra < size - i);
        uint32_t code = lead;
        if (valid && extra > 0) {
            // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
            // further bytes. E2 82 AC builds up 0x2, 0x82, 0x20AC.
            code = lead & (0x3F >> extra);
            for (size_t k = 1; valid && k <= extra; ++k) {
                const unsigned char next = bytes[i + k];
                valid = (next & 0xC0) == 0x80;
                code = (code << 6) | (next & 0x3F);
            }
            // Refuses overlong forms such as E0 80 80 and encoded surrogates such as ED A0 80.
            const uint32_t smallest = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
            valid = valid && code >= smallest && code <= 0x10FFFF && (code < 0xD800 || code >= 0xE000);
        }
        if (!valid) {
            switch (invalid) {
            case InvalidByte::latin1: units.push_back(lead); break;
            case InvalidByte::widened: units.push_back(static_cast<uint16_t>(0xDC00 | lead)); break;
            case InvalidByte::replacement: units.push_back(0xFFFD); break;
            }
            // Skips just the one bad byte, so the bytes after it are decoded afresh: in E9 41 the
            // 41 still becomes "A".
            ++i;
            continue;
        }
        appendUnits(units, code);
        i += extra + 1;
    }
    PexaUniString result;
    result.set_length(static_cast<int>(units.size()));
    for (size_t k = 0; k < units.size(); ++k)
        result.ustring[k] = units[k];
    return result;
}

// The state is kept as an int because the header does not include Python.h. It must be released on
// the same thread, innermost lock first, which scoped objects ensure.
Ky3PurePythonLock::Ky3PurePythonLock()
    : state(static_cast<int>(PyGILState_Ensure()))
{
}

Ky3PurePythonLock::~Ky3PurePythonLock()
{
    PyGILState_Release(static_cast<PyGILState_STATE>(state));
}
