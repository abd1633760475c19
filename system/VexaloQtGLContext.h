// An OpenGL context of Qt (QOpenGLContext) for an output window or for an
// offscreen surface of its own: the one place where the program's output
// views meet Qt's GL classes (the engine's GL code never includes Qt).
//
// Threads: a context is made on the GUI thread (Qt makes surfaces there),
// then handed with moveToThread to the thread that draws with it; it can be
// made current only on that thread (the thread it "lives" in). Before it is
// deleted on the GUI thread it is handed back from its drawing thread.
#pragma once

#include <memory>

#include <QSurfaceFormat>

class QOffscreenSurface;
class QOpenGLContext;
class QScreen;
class QSurface;
class QThread;

class VexaloQtGLContext
{
public:
    // The pixel format of an output view: double buffered, 8 bits a channel
    // with alpha, the compatibility profile; a depth buffer of 24 bits only
    // for a full-screen view; multisampling with 2, 4 or 6 samples for
    // anti-aliasing 2, 3 and 4 (0 and 1 add nothing).
    static QSurfaceFormat viewFormat(int antiAliasing, bool fullScreen);

    // A context for surface (not owned, made already) on screen, sharing the
    // objects of share when it is given and the system allows. Null (and a
    // log line) when no context can be made.
    static std::unique_ptr<VexaloQtGLContext> create(QSurface* surface, QScreen* screen, const QSurfaceFormat& format,
                                                     VexaloQtGLContext* share);
    // A context on an offscreen surface of its own, sharing nothing.
    static std::unique_ptr<VexaloQtGLContext> createOffscreen(QScreen* screen, const QSurfaceFormat& format);

    ~VexaloQtGLContext();
    VexaloQtGLContext(const VexaloQtGLContext&) = delete;
    VexaloQtGLContext& operator=(const VexaloQtGLContext&) = delete;

    // Whether this context shares its objects with other's.
    bool sharesWith(const VexaloQtGLContext* other) const;
    // Whether the calling thread is the one the context lives in.
    bool onOwnThread() const;
    // Hands the context to thread; only from the thread it lives in.
    void moveToThread(QThread* thread);
    // Makes it current on its surface (own thread only); false on failure,
    // and once the window display is lost (VexaloX11DisplayLoss): from then
    // on the context is neither made current nor swapped.
    bool makeCurrent();
    void doneCurrent();
    bool isCurrent() const;
    // Presents the back buffer of a window surface.
    void swapBuffers();
    // Sets the swap interval of the current context (1: on the vertical
    // blank, 0: at once); false when the system offers no way to.
    bool setSwapInterval(int interval);
    QSurfaceFormat format() const;
    QOpenGLContext* qtContext() const { return context_.get(); }

    // The context current on the calling thread with its surface, as
    // remembered before another context is made current, and made current
    // again (none: nothing stays current) by restore; nothing once the window
    // display is lost.
    struct Current {
        QOpenGLContext* context = nullptr;
        QSurface* surface = nullptr;
    };
    static Current current();
    static void restore(const Current& current);

private:
    VexaloQtGLContext() = default;

    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOffscreenSurface> offscreen_;
    QSurface* surface_ = nullptr;
};
