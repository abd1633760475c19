/*
 * Runs short scripts in the embedded Python interpreter and checks what reaches the native buffers
 * behind sys.stdout and sys.stderr, then how C++ exceptions become Python errors and how other
 * threads use the interpreter. The two buffers are shared by the tests, so text left by one would
 * show up in the next unless it is reset first. Code that calls the Python API directly holds a
 * Ky3PurePythonLock on its own thread for as long as it does so.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PurePyConsoleBuffer.h"
#include "Ky3PureCompileScriptContext.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScript.h"
#include "PexaError.h"
#include "PexaMemStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// The caller must hold the interpreter lock. Only the given buffer is emptied, so the other one
// keeps what it had. The result of PyRun_SimpleString is ignored because a failing script is a
// valid case here: its traceback is printed to sys.stderr, where a test can read it.
std::string runAndCapture(const char *code, Ky3PurePyConsoleBuffer *buffer)
{
    buffer->reset();
    PyRun_SimpleString(code);
    std::string text;
    buffer->streamToString(text);
    return text;
}

TEST(Ky3PurePyConsoleBuffer, PrintedOutputLandsInOutBuffer)
{
    Ky3PurePythonLock lock;
    // ASSERT, not EXPECT, since the next lines would use a null buffer.
    ASSERT_NE(Ky3PurePyConsoleBuffer::getOutBuffer(), nullptr);
    EXPECT_EQ(runAndCapture("print('abc')", Ky3PurePyConsoleBuffer::getOutBuffer()), "abc\n");
    // Non-ASCII text arrives as UTF-8 bytes.
    EXPECT_EQ(runAndCapture("print('\\u00e9')", Ky3PurePyConsoleBuffer::getOutBuffer()),
              "\xC3\xA9\n");
    // A file name that is not UTF-8, its bytes kept in a str as lone
    // surrogates (os.fsdecode), prints as those bytes.
    EXPECT_EQ(runAndCapture("import os\nprint('opened ' + os.fsdecode(b'caf\\xe9.vxl'))",
                            Ky3PurePyConsoleBuffer::getOutBuffer()),
              "opened caf\xe9.vxl\n");
}

TEST(Ky3PurePyConsoleBuffer, ResetEmptiesTheStreamAndTellStartsAgain)
{
    Ky3PurePythonLock lock;
    auto *out = Ky3PurePyConsoleBuffer::getOutBuffer();
    // Moves the stream on by five characters, so that a reset which failed to rewind would make
    // tell() answer something other than 0 below.
    PyRun_SimpleString("import sys\nsys.stdout.write('hello')");
    out->reset();
    std::string text;
    out->streamToString(text);
    EXPECT_TRUE(text.empty());
    // The position of stdout is reported through stderr: the helper resets only the err buffer
    // here, so stdout is measured just as out->reset() left it.
    EXPECT_EQ(runAndCapture("import sys\nsys.stderr.write(str(sys.stdout.tell()))",
                            Ky3PurePyConsoleBuffer::getErrBuffer()),
              "0");
}

TEST(Ky3PurePyConsoleBuffer, ErrorsLandInErrBuffer)
{
    Ky3PurePythonLock lock;
    std::string text = runAndCapture("raise ValueError('boom')", Ky3PurePyConsoleBuffer::getErrBuffer());
    // Searched for in pieces, because the lines between the header and the final message depend on
    // the Python version.
    EXPECT_NE(text.find("Traceback"), std::string::npos) << text;
    EXPECT_NE(text.find("ValueError: boom"), std::string::npos) << text;
}

TEST(Ky3PurePyConsoleBuffer, StreamObjectAttributes)
{
    Ky3PurePythonLock lock;
    auto *err = Ky3PurePyConsoleBuffer::getErrBuffer();
    // Each answer is written to stderr and followed by '|', so one comparison covers the whole
    // script. Deleting softspace has to fail with AttributeError, while assigning 3 works and
    // reads back as 3. flush() and close() both return None, hence "NoneNone" below.
    const char *code = "import sys\n"
                       "o = sys.stdout\n"
                       "try:\n"
                       "    del o.softspace\n"
                       "except AttributeError as e:\n"
                       "    sys.stderr.write('A:' + str(e) + '|')\n"
                       "o.softspace = 3\n"
                       "sys.stderr.write(str(o.softspace) + '|')\n"
                       "sys.stderr.write(o.__doc__ + '|')\n"
                       "sys.stderr.write(str(o.flush()) + str(o.close()) + '|')\n"
                       "sys.stderr.write(o.write.__doc__)\n";
    EXPECT_EQ(runAndCapture(code, err),
              "A:can't delete Ky3MemBuff attributes|3|"
              "Ky3MemBuff is a python stream used to redirect the Python console.|NoneNone|"
              "Write a string to the buffer<BR>Synopsis:\t.write (string)<BR>Arguments:\t"
              "the string to be written<BR>Returns:\tNone<BR>");
    // write() takes one string only.
    EXPECT_NE(runAndCapture("import sys\nsys.stdout.write(5)", err).find("TypeError"),
              std::string::npos);
}

TEST(Ky3PurePyConsoleBuffer, StreamToStringStopsAtNul)
{
    Ky3PurePythonLock lock;
    auto *out = Ky3PurePyConsoleBuffer::getOutBuffer();
    // The doubled backslash leaves the escape to Python, which builds a five-character str with a
    // NUL in the middle. A real NUL in the C++ literal would end the script text itself. Only "ab"
    // comes back.
    EXPECT_EQ(runAndCapture("import sys\nsys.stdout.write('ab\\0cd')", out), "ab");
}

TEST(Ky3PurePyConsoleBuffer, WritingPastWhatTheBufferHoldsRaisesMemoryError)
{
    // The buffer stands 2 GB in, where the memory stream cannot grow: the
    // script sees MemoryError and goes on instead of ending in silence.
    Ky3PurePythonLock lock;
    auto *out = Ky3PurePyConsoleBuffer::getOutBuffer();
    auto *err = Ky3PurePyConsoleBuffer::getErrBuffer();
    out->reset();
    // runAndCapture is not used for this script, so the err buffer is emptied by hand; the
    // comparison with "caught" is exact.
    err->reset();
    // Sets the position directly, without writing 2 GB. 0x7FFFFFF0 is 16 bytes short of
    // 0x80000000, so the 100 characters printed below would cross that limit.
    out->getStream()->position = 0x7FFFFFF0;
    PyRun_SimpleString("import sys\n"
                       "try:\n"
                       "    print('x' * 100)\n"
                       "except MemoryError:\n"
                       "    sys.stderr.write('caught')\n");
    // Brings the position back to the start; otherwise the later print('after') would begin at the
    // far position too.
    out->reset();
    std::string text;
    err->streamToString(text);
    EXPECT_EQ(text, "caught");
    EXPECT_EQ(runAndCapture("print('after')", out), "after\n");
}

TEST(Ky3PurePythonRuntime, NativeBodiesTurnEveryExceptionIntoAPythonError)
{
    Ky3PurePythonLock lock;
    // A body that throws, with the Python exception class it must turn into and the complete
    // message expected from it.
    struct Case {
        std::function<PyObject *()> body;
        PyObject *type;
        const char *text;
    };
    const Case cases[] = {
        {[]() -> PyObject * { throw std::bad_alloc(); }, PyExc_MemoryError, ""},
        {[]() -> PyObject * { throw PexaError(4); }, PyExc_RuntimeError, "Bad format"},
        {[]() -> PyObject * { throw std::length_error("too long"); }, PyExc_RuntimeError, "too long"},
        {[]() -> PyObject * { throw 7; }, PyExc_RuntimeError, "unknown native error"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Ky3PurePythonRuntime::guardNative(c.body), nullptr);
        // Stops the test if no error is set, because PyErr_ExceptionMatches may only be called
        // while one is.
        ASSERT_NE(PyErr_Occurred(), nullptr);
        EXPECT_TRUE(PyErr_ExceptionMatches(c.type));
        PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
        // PyErr_Fetch clears the error indicator, so the next case starts without a pending error,
        // and hands over the references that are dropped at the end of the loop.
        PyErr_Fetch(&type, &value, &trace);
        PyObject *message = value ? PyObject_Str(value) : nullptr;
        // A missing value counts as an empty message, which is what the bad_alloc case expects.
        // The UTF-8 pointer belongs to message, so message is released only after the comparison.
        EXPECT_STREQ(message ? PyUnicode_AsUTF8(message) : "", c.text);
        Py_XDECREF(message);
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(trace);
    }
    // Without an exception the body's result passes through unchanged, together with its
    // reference, which is released here.
    PyObject *none = Ky3PurePythonRuntime::guardNative([] { Py_RETURN_NONE; });
    EXPECT_EQ(none, Py_None);
    Py_XDECREF(none);
}

TEST(Ky3PurePythonRuntime, ScriptsRunFromAThreadThatDoesNotHoldTheLock)
{
    Ky3PureActionScript script(ky3_ActionFunction);
    script.setScript("import sys\nsys.stdout.write('from a thread')");
    std::string out;
    {
        // The lock lives in its own block so that it is released before the worker starts. Held
        // across join(), it would leave the worker waiting for the lock and this thread waiting
        // for the worker.
        Ky3PurePythonLock lock;
        Ky3PurePyConsoleBuffer::getOutBuffer()->reset();
    }
    std::thread worker([&] {
        Ky3PureCompileScriptContext context;
        context.executeCode = true;
        script.processScript(context);
        // Taken only after processScript() has returned, so the script ran while this thread held
        // no lock of its own.
        Ky3PurePythonLock lock;
        Ky3PurePyConsoleBuffer::getOutBuffer()->streamToString(out);
        Ky3PurePyConsoleBuffer::getOutBuffer()->reset();
    });
    worker.join();
    EXPECT_EQ(out, "from a thread");
    // The compiled code stays with the script after the run.
    EXPECT_NE(script.pyCode, nullptr);
}

TEST(Ky3PurePythonRuntime, LockIsUsableFromAnotherThread)
{
    long result = 0;
    std::thread worker([&result] {
        Ky3PurePythonLock lock;
        // A fresh thread has no running Python frame and so no current globals; PyEval_GetBuiltins
        // still returns the interpreter's builtins, which serve as globals here.
        PyObject *value = PyRun_String("6 * 7", Py_eval_input, PyEval_GetBuiltins(), nullptr);
        if (value) {
            // If evaluation fails, result stays 0 and the check for 42 fails on the main thread.
            result = PyLong_AsLong(value);
            Py_DECREF(value);
        }
    });
    worker.join();
    EXPECT_EQ(result, 42);
    // Calling start() while the interpreter already runs must still report success.
    EXPECT_TRUE(Ky3PurePythonRuntime::start());
    EXPECT_TRUE(Ky3PurePythonRuntime::isRunning());
}

} // namespace
