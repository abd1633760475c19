#pragma once

// In-memory streams that stand in for the interpreter's sys.stdout and
// sys.stderr, so that what scripts print and the texts of script errors can be
// collected; and Ky3PurePythonDict, typed access to a script dictionary.

#include <string>

typedef struct _object PyObject;

class PexaMemStream;

class Ky3PurePyConsoleBuffer {
public:
    // Creates the stream object and installs it in the "sys" module under
    // name. The interpreter lock must be held.
    explicit Ky3PurePyConsoleBuffer(const char *name);
    virtual ~Ky3PurePyConsoleBuffer();
    Ky3PurePyConsoleBuffer(const Ky3PurePyConsoleBuffer &) = delete;
    Ky3PurePyConsoleBuffer &operator=(const Ky3PurePyConsoleBuffer &) = delete;

    // Empties the stream (size 0, position 0).
    virtual void reset();
    // The bytes written so far, up to the first NUL byte.
    virtual void streamToString(std::string &out);
    // The memory stream the interpreter writes to.
    virtual PexaMemStream *getStream();

    PyObject *getObject() const { return object; }

    // Called with the interpreter lock held, after the interpreter started
    // and before it stops.
    static void initOutBuffers();
    static void cleanupOutBuffers();
    static Ky3PurePyConsoleBuffer *getOutBuffer() { return outBuffer; }
    static Ky3PurePyConsoleBuffer *getErrBuffer() { return errBuffer; }

private:
    PyObject *object;

    static Ky3PurePyConsoleBuffer *outBuffer;
    static Ky3PurePyConsoleBuffer *errBuffer;
};
