// The drawing surface of one output panel: the engine world and viewport of
// the panel, its render target and its OpenGL context, the panel render with
// the panels it mirrors and the document functions around each render,
// picks, capture, activation and drops.
//
// Contexts: every view, windowed or full-screen, draws with a context of its
// own that shares its objects with one shared context (made by the first
// view on an offscreen surface, kept until the application ends), so a
// texture made once serves every view. Contexts are made on the main thread
// while the render thread waits for the panel, then handed to the render
// thread: every OpenGL call, the targets' enter_context included, runs
// there, under the one recursive GL lock. The first view that shares hands
// the shared context to the render thread too (the GPU filter passes draw
// in it there); it comes back to the main thread when the last sharing view
// lets go of its context or after the render thread's last tick. A view
// whose context could not share (another X screen) counts in
// unshareContextNumber; while one exists the shared context is not offered
// to new views.
//
// Canvas textures die in their own context: a view's render target reaches
// its context through the view's context handle (Ky3ViewGLContext), which
// the textures keep and which lives as long as the view.
#pragma once

#include <QSurfaceFormat>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Ky3Lock.h"
#include "Ky3PlayerPanel.h"
#include "Ky3PurePlayEvent.h"
#include "PexaGLContext.h"
#include "PexaGLRenderTarget.h"

class QMimeData;
class QThread;
class Ky3OpenGLView;
class Ky3Window;
class VexaloQtGLContext;

// The context of a view as its render target and textures enter it: takes
// the GL lock, remembers the target being drawn and makes the view's context
// current; leaving makes the remembered target's context current again and
// gives the lock back. Entered from another thread than the render thread it
// logs once and does nothing.
class Ky3ViewGLContext : public PexaGLContext
{
public:
    explicit Ky3ViewGLContext(Ky3OpenGLView* owner) : view(owner) {}
    void enter_context() override;
    void exit_context() override;

    Ky3OpenGLView* const view;

private:
    // Per entry: the target drawn when it began (or none) and whether the
    // entry took the lock; kept per thread, so an entry refused on another
    // thread never touches the render thread's.
    struct Entry {
        const Ky3ViewGLContext* handle;
        PexaEngine* drawn;
        bool entered;
    };
    static thread_local std::vector<Entry> stack;
};

// The render target of a view.
class Ky3GLRenderTarget : public PexaPureGLRenderTarget
{
public:
    explicit Ky3GLRenderTarget(Ky3OpenGLView* owner);
    Ky3OpenGLView* const view;
};

// The holder of the shared context: the share engine of every windowed
// view's target, so canvas textures are made once for all views.
class Ky3SharedGLRenderTarget : public PexaPureGLRenderTarget
{
public:
    explicit Ky3SharedGLRenderTarget(std::unique_ptr<VexaloQtGLContext> context);
    ~Ky3SharedGLRenderTarget() override;
    VexaloQtGLContext* context() const { return shared.get(); }

private:
    std::unique_ptr<VexaloQtGLContext> shared;
};

class Ky3OpenGLView
{
public:
    // Main thread: makes the world, the viewport and the context for window
    // (made, not shown), which the context is handed to renderThread for.
    Ky3OpenGLView(Ky3Window* window, Ky3PlayerPanel* panel, const std::string& name, ky3_AntiAliasing antiAliasing,
                  bool fullScreen, QThread* renderThread);
    // Main thread, after releaseGL and releaseStandard / releaseFullScreen.
    ~Ky3OpenGLView();
    Ky3OpenGLView(const Ky3OpenGLView&) = delete;
    Ky3OpenGLView& operator=(const Ky3OpenGLView&) = delete;

    // --- Shared state -------------------------------------------------------------
    // The shared context, none before the first windowed view or while a
    // view could not share it.
    static VexaloQtGLContext* shareContextUniform();
    static QSurfaceFormat sharedPixelFormatUniform();
    static Ky3SharedGLRenderTarget* sharedTarget();
    static int unshareContextNumber();
    // The GL lock (recursive), around every use of a context outside a render.
    static void glLock();
    static void glUnlock();
    // Drops every engine texture of the shared context (nothing while a view
    // does not share it); render thread.
    static void deleteAllSharedMediaGLImplementations();
    // Render thread: gives the shared context back to the main thread (the
    // render thread's last tick, after the drawing buffers were freed; and
    // when the last view sharing it lets its context go). A view that shares
    // hands it to its render thread again.
    static void handBackSharedContext();
    // Render thread, once a view was made for it: when the shared context
    // was handed here, this thread gives it back as it ends, whatever ends it
    // (a thread that ends without its last tick, a view let go of from
    // another thread, a lost display): a context cannot be taken back from
    // a thread that is gone.
    static void keepSharedContextUntilThreadEnds();
    static std::vector<Ky3OpenGLView*>& fullScreenViewList();
    static Ky3OpenGLView* currentFullScreenResponder();
    // Whether a full-screen view exists (any thread).
    static bool anyFullScreenView();
    // Set by every panel render and by the window when resized: the next
    // render of a resized view clears its window first, once.
    static std::atomic<bool> clearFrameResizeNotDone;
    // The view's context is made by this function (tests replace it to make
    // contexts that cannot share or cannot be made).
    using ContextMaker = std::unique_ptr<VexaloQtGLContext> (*)(Ky3Window* window, const QSurfaceFormat& format,
                                                                VexaloQtGLContext* share);
    static ContextMaker contextMaker;

    // --- Render thread ----------------------------------------------------------------
    // The panel render: mirrors before, the own world, mirrors after, each
    // with the will- and did-render functions around it; swaps when asked and
    // no pick runs. NO when nothing was drawn.
    bool render(bool swap);
    // Draws this view's world into target at the size of the drawing view.
    void renderProceed(int width, int height, Ky3GLRenderTarget* target, PexaPickRequest* pick, bool frameChanged);
    void flipBuffer();
    void clearBuffer(float red, float green, float blue, float alpha);
    // Reads the pixels into canvas, its first row the view's top row.
    void captureFrame(PexaCanvas* canvas);
    void deleteAllMediaGLImplementations();
    // Makes the context current under the GL lock; false (logged once) when
    // it cannot be made current.
    bool enterGLContext();
    void exitGLContext();
    bool makeGLContextCurrent();
    // Frees everything that lives in the context (render target, world,
    // viewport) and hands the context back to the main thread.
    void releaseGL();

    // --- Main thread ----------------------------------------------------------------------
    void releaseStandard();
    void releaseFullScreen();
    // The window became (YES) or stopped being the key window.
    void windowDidBecomeKey();
    void windowDidResignKey();
    void updateActivate(bool active);
    // A drag over the window: kind 11 with mode 1 (entered), 2 (moved), 3
    // (left) or kind 10 (dropped) with mode 0, at location (window
    // coordinates, y upwards). Colour, files and text (the first found)
    // become the payload and a play event is posted; false (nothing posted)
    // without any of them. A drag that left posts the payload last seen.
    bool dragInfo(const QMimeData* data, int kind, int mode, float x, float y);
    // Whether a mouse button is held while the pointer is away from the key
    // window's content (as large as this view), or while the program is not
    // active or has no key window; false with every button up.
    bool mouseActivtyOutsideMainPanel() const;

    // --- Fields -----------------------------------------------------------------------------
    PexaWorld* world = nullptr;
    PexaViewPort* viewport = nullptr;
    Ky3GLRenderTarget* renderTarget = nullptr;
    Ky3Lock worldlock{true};
    Ky3PlayerPanel* panel = nullptr;
    Ky3Window* window = nullptr;
    PexaPickRequest* pickRequest = nullptr;
    bool dead = false;
    bool syncVBL = false;
    std::atomic<bool> refresh{false};
    std::atomic<bool> autoRefresh{false};
    bool useSharedContext = false;
    bool fullScreen = false;
    int lastRenderWidth = -1;
    int lastRenderHeight = -1;
    int32_t debugSwapColor = 0;
    ky3_AntiAliasing antiAliasing = ky3_AntiAliasingNone;
    std::string name;
    std::unique_ptr<VexaloQtGLContext> context;
    Ky3ViewGLContext contextHandle{this};
    // captureFrame's read buffer, kept from one capture to the next, and
    // whether the context reads rows top first (GL_MESA_pack_invert; -1: not
    // asked yet, 0: no, the rows go through the buffer). Render thread.
    std::vector<uint32_t> captureRows;
    int invertedRead = -1;

private:
    bool renderStart();
    void renderEnd(bool swap);
    void callRenderPanelFunctions(Ky3PlayerPanel* shown, bool willRender, bool mirror, int position,
                                  bool postCompositing, Ky3PlayerPanel* source);
    void renderMirrors(const std::vector<PyObject*>& mirrors, bool postCompositing, int width, int height,
                       bool frameChanged);
    void swapGLContext();
    void updateSyncVBL(bool force);
    void postEvent(const Ky3PurePlayEvent& event);
    // Main thread, by a view that shares: hands the shared context to the
    // view's render thread unless it is there already.
    void handOverSharedContext(QThread* renderThread);

    bool failureLogged = false;
    bool countedUnshared = false;
    bool countedSharing = false;
    Ky3PurePlayEventDropInfo lastDrag;
    bool lastDragValid = false;
};
