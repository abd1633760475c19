// An off-screen drawing buffer of the GPU filter passes: a texture (rectangle
// or 2D, RGBA8, clamped to its edges) with a frame buffer object drawing into
// it, both made in the shared OpenGL context of the output views, so the
// texture can be bound in every view's context.
//
// begin enters the shared context and binds the frame buffer; end flushes,
// unbinds it and leaves the shared context, which makes the drawn view's
// context current again. Frame buffer objects are not shared between
// contexts: one is bound only while the shared context is current. use binds
// the texture in whatever context is current (a view's, while it draws).
//
// Buffers are costly to make, so they come from one pool per process: a
// buffer given back is handed out again for a request of the same size and
// texture kind, temporary buffers are kept per size and shared by every pass
// that asks for that size, and the time step (once per play step) deletes at
// most one temporary and one free buffer that went unused for more than ten
// seconds. Render thread only; the pool has no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class PexaGLContext;

class Ky3PBuffer {
public:
    // Makes the texture and the frame buffer in the shared context of the
    // given size (clamped as the pool clamps requests) and stamps the time.
    Ky3PBuffer(PexaGLContext* shareContext, int width, int height, bool rectangle);
    // Deletes the frame buffer and the texture in the shared context; a
    // buffer handed out leaves the pool.
    virtual ~Ky3PBuffer();
    Ky3PBuffer(const Ky3PBuffer&) = delete;
    Ky3PBuffer& operator=(const Ky3PBuffer&) = delete;

    // Enters the shared context and binds the frame buffer; false (logged,
    // the context left again) when the buffer cannot be drawn into.
    virtual bool begin();
    // Flushes, unbinds the frame buffer and leaves the shared context.
    virtual void end();
    // Binds the texture in the current context and enables its target.
    virtual void use();
    // Reads the whole buffer (between begin and end) into destination as
    // 0xAARRGGBB words, rows of the width rounded up to 8 pixels; with flip,
    // the first row read is written last.
    virtual void readPixels(uint32_t* destination, bool flip);

    // More than 10,000 ms passed since the last use.
    bool canBeReleased() const;
    void markUsedTimeStamp();

    // The pool. Requests are clamped first (sides from 1 to the largest the
    // shared context draws), so an oversized request matches the buffer made
    // for it. Null without a usable shared context.
    static Ky3PBuffer* allocBufferFromPool(PexaGLContext* shareContext, int width, int height, bool rectangle);
    // Gives a buffer handed out by allocBufferFromPool back (anything else:
    // nothing).
    static void freeBufferFromPool(Ky3PBuffer* buffer);
    // A buffer of that size for the current pass only: the temporary buffer
    // of that size, or a free 2D buffer of that size (left in the free set),
    // or a new temporary buffer (rectangle texture).
    static Ky3PBuffer* reserveTempBuffer(PexaGLContext* shareContext, int width, int height);
    // Deletes the first idle temporary buffer and the first idle free buffer.
    static void spend_time();
    // Deletes every free and temporary buffer (the render thread's last
    // tick, while the shared context lives). Buffers handed out stay.
    static void cleanup();
    static std::size_t allocatedCount() { return allocatedPBuffers.size(); }
    static std::size_t freeCount() { return freePBuffers.size(); }
    static std::size_t tempCount() { return tempPBuffers.size(); }

    // What the shared context offers: whether it draws into frame buffer
    // objects with OpenGL 2.1 (checked once per context, one log line when
    // not), the largest side a buffer may have, and the clip-volume hint.
    struct Abilities {
        bool usable = false;
        int largestSide = 0;
        bool clipVolumeHint = false;
    };
    static const Abilities& abilitiesOf(PexaGLContext* shareContext);
    // The request clamped into what the context draws.
    static std::pair<int, int> clampedSize(PexaGLContext* shareContext, int width, int height);

    // Prints "Vexalo - CGL Error: <what> at <file>:<line>" for a non-null
    // what; nothing else happens.
    static void checkCGLErrorImplementation(const char* what, const char* file, int line);
    // The GL error names of glGetError, or null for none.
    static const char* glErrorName(unsigned error);

    PexaGLContext* const context;
    int width = 0;
    int height = 0;
    unsigned textureName = 0;
    unsigned framebuffer = 0;
    bool rendered = false;
    bool rectangle = false;
    unsigned textureTarget = 0;
    uint32_t lastUsedTime = 0;
    // Whether begin entered the shared context (end leaves it).
    bool begun = false;
    // The frame buffer is complete.
    bool complete = false;

private:
    struct PBufferComp {
        bool operator()(const std::pair<int, int>& a, const std::pair<int, int>& b) const { return a < b; }
    };
    static std::vector<Ky3PBuffer*> allocatedPBuffers;
    static std::vector<Ky3PBuffer*> freePBuffers;
    static std::map<std::pair<int, int>, Ky3PBuffer*, PBufferComp> tempPBuffers;
};

// Reports the GL error pending in the current context, if any, as the pool's
// errors are reported.
#define KY3_CHECK_GL_ERROR() Ky3PBuffer::checkCGLErrorImplementation(Ky3PBuffer::glErrorName(glGetError()), __FILE__, __LINE__)
