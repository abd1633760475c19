#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3OpenGLView.h"

#include <QColor>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMimeData>
#include <QOpenGLContext>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <list>
#include <optional>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerThreadRates.h"
#include "Ky3PlayerTools.h"
#include "Ky3PlayerWindowPanel.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureRenderingContextInfo.h"
#include "Ky3PureWORCamera.h"
#include "Ky3Window.h"
#include "PexaCanvas.h"
#include "PexaCanvasDrawScope.h"
#include "PexaGL.h"
#include "PexaLayer.h"
#include "PexaViewPort.h"
#include "PexaWorld.h"
#include "VexaloQtGLContext.h"
#include "VexaloX11DisplayLoss.h"

std::atomic<bool> Ky3OpenGLView::clearFrameResizeNotDone{false};

namespace {

Ky3Lock& theGLLock()
{
    static Ky3Lock lock(true);
    return lock;
}

// The shared context's holder, made by the first windowed view and kept
// until the application object goes.
Ky3SharedGLRenderTarget* sharedHolder = nullptr;
QSurfaceFormat sharedFormat;
std::atomic<int> unshared{0};
// The views drawing with a context that shares the shared one.
std::atomic<int> sharingViews{0};

std::vector<Ky3OpenGLView*>& fullScreenViews()
{
    static std::vector<Ky3OpenGLView*> views;
    return views;
}
Ky3OpenGLView* keyFullScreenView = nullptr;

// A mirror item that places its panel in a part of the view: the tuple
// (panel, (left, top, width, height), (x, y, width, height)): the panel is
// drawn into that part (view pixels, from the top left), showing the
// sub-clipping rectangle (its centre and size, in the part's pixels, y
// upwards from its bottom as the view's own sub-clipping rectangle counts
// it) scaled to the whole part. Any other item is the panel itself, drawn
// over the whole view.
struct MirrorPart {
    bool placed = false;
    float part[4] = {0, 0, 0, 0};
    float clip[4] = {0, 0, 0, 0};
};

bool fourNumbers(PyObject* object, float out[4])
{
    if (object == nullptr || !(PyTuple_Check(object) || PyList_Check(object)) || PySequence_Size(object) != 4)
        return false;
    for (Py_ssize_t i = 0; i < 4; ++i) {
        PyObject* item = PySequence_GetItem(object, i);
        const double value = item != nullptr && PyNumber_Check(item) ? PyFloat_AsDouble(item) : -1.0;
        const bool failed = item == nullptr || !PyNumber_Check(item) || PyErr_Occurred() != nullptr;
        Py_XDECREF(item);
        if (failed || !std::isfinite(value)) {
            PyErr_Clear();
            return false;
        }
        out[i] = static_cast<float>(value);
    }
    return true;
}

// The panel's object of a mirror item and where it is drawn (interpreter
// lock held); nullptr for a placed item whose rectangles are not usable
// (non-numbers, an empty part or clip).
PyObject* mirroredObject(PyObject* item, MirrorPart& where)
{
    if (!PyTuple_Check(item))
        return item;
    if (PyTuple_Size(item) != 3 || !fourNumbers(PyTuple_GetItem(item, 1), where.part) ||
        !fourNumbers(PyTuple_GetItem(item, 2), where.clip) || where.part[2] < 1 || where.part[3] < 1 ||
        where.clip[2] <= 0 || where.clip[3] <= 0)
        return nullptr;
    where.placed = true;
    return PyTuple_GetItem(item, 0);
}

// While it lives, every layer of a mirrored world draws into a part of a
// view of height viewHeight: its viewport (the engine counts its top from the
// bottom), and its clears, are the part's; the sub-clipping is the part's.
// The layers' own settings and the sub-clipping are put back at the end.
class MirrorPartDrawing {
public:
    MirrorPartDrawing(std::list<PexaLayer*>& layers, const MirrorPart& where, int viewHeight)
    {
        const int left = static_cast<int>(std::lround(where.part[0]));
        const int top = static_cast<int>(std::lround(where.part[1]));
        const int right = left + static_cast<int>(std::lround(where.part[2]));
        const int bottom = top + static_cast<int>(std::lround(where.part[3]));
        const PexaRect cleared{left, top, right, bottom};
        const PexaRect drawn{left, viewHeight - bottom, right, viewHeight - top};
        for (PexaLayer* layer : layers) {
            saved.push_back({layer, layer->attributes, layer->viewport_rect, layer->color_clear_rect_enabled,
                             layer->color_clear_rect, layer->zbuffer_clear_rect_enabled, layer->zbuffer_clear_rect});
            layer->attributes |= pxlayerf_OwnViewportRect;
            layer->viewport_rect = drawn;
            layer->color_clear_rect_enabled = true;
            layer->color_clear_rect = cleared;
            layer->zbuffer_clear_rect_enabled = true;
            layer->zbuffer_clear_rect = cleared;
        }
        wasClipping = PexaLayer::applyGlobalPickMatrix;
        was[0] = PexaLayer::globalPickX;
        was[1] = PexaLayer::globalPickY;
        was[2] = PexaLayer::globalPickWidth;
        was[3] = PexaLayer::globalPickHeight;
        // A layer reads the pick in view pixels; the play layers count its y
        // upwards from the bottom, as they do the view's own sub-clipping.
        PexaLayer::applyGlobalPickMatrix = true;
        PexaLayer::globalPickX = static_cast<float>(left) + where.clip[0];
        PexaLayer::globalPickY = static_cast<float>(drawn.top) + where.clip[1];
        PexaLayer::globalPickWidth = where.clip[2];
        PexaLayer::globalPickHeight = where.clip[3];
    }
    ~MirrorPartDrawing()
    {
        for (const Saved& s : saved) {
            s.layer->attributes = s.attributes;
            s.layer->viewport_rect = s.viewport;
            s.layer->color_clear_rect_enabled = s.colorRectOn;
            s.layer->color_clear_rect = s.colorRect;
            s.layer->zbuffer_clear_rect_enabled = s.zRectOn;
            s.layer->zbuffer_clear_rect = s.zRect;
        }
        PexaLayer::applyGlobalPickMatrix = wasClipping;
        PexaLayer::globalPickX = was[0];
        PexaLayer::globalPickY = was[1];
        PexaLayer::globalPickWidth = was[2];
        PexaLayer::globalPickHeight = was[3];
    }
    MirrorPartDrawing(const MirrorPartDrawing&) = delete;
    MirrorPartDrawing& operator=(const MirrorPartDrawing&) = delete;

private:
    struct Saved {
        PexaLayer* layer;
        uint32_t attributes;
        PexaRect viewport;
        bool colorRectOn;
        PexaRect colorRect;
        bool zRectOn;
        PexaRect zRect;
    };
    std::vector<Saved> saved;
    bool wasClipping = false;
    float was[4] = {0, 0, 0, 0};
};
// How many full-screen views exist, for the poller's thread.
std::atomic<int> fullScreenCount{0};

void deleteSharedHolder()
{
    delete sharedHolder;
    sharedHolder = nullptr;
}

std::unique_ptr<VexaloQtGLContext> makeViewContext(Ky3Window* window, const QSurfaceFormat& format,
                                                   VexaloQtGLContext* share)
{
    return VexaloQtGLContext::create(window, window->screen(), format, share);
}

// The shared context, where the calling thread may make it current: the
// render thread once a view handed it there (the main thread before); none
// once the window display is lost.
VexaloQtGLContext* sharedContextHere()
{
    VexaloQtGLContext* shared = sharedHolder != nullptr ? sharedHolder->context() : nullptr;
    if (shared == nullptr || !shared->onOwnThread() || VexaloX11DisplayLoss::windowDisplayLost())
        return nullptr;
    return shared;
}

// The context of the shared target, for what is made through that target
// and for the drawing buffers of the GPU filter passes: takes the GL lock and
// makes the shared context current where it lives; leaving makes the context
// that was current before (the drawn view's) current again and gives the
// lock back. Entries nest per thread.
class SharedContextHandle : public PexaGLContext
{
public:
    void enter_context() override
    {
        Ky3OpenGLView::glLock();
        VexaloQtGLContext* shared = sharedContextHere();
        const VexaloQtGLContext::Current before = VexaloQtGLContext::current();
        const bool entered = shared != nullptr && shared->makeCurrent();
        stack.push_back(Entry{before, entered});
    }
    void exit_context() override
    {
        if (stack.empty())
            return;
        const Entry entry = stack.back();
        stack.pop_back();
        if (entry.entered)
            VexaloQtGLContext::restore(entry.before);
        Ky3OpenGLView::glUnlock();
    }
    bool can_enter() const override { return sharedContextHere() != nullptr; }

private:
    struct Entry {
        VexaloQtGLContext::Current before;
        bool entered;
    };
    static thread_local std::vector<Entry> stack;
};
thread_local std::vector<SharedContextHandle::Entry> SharedContextHandle::stack;
SharedContextHandle sharedHandle;

// One-line log of a fault that would repeat every frame.
void logOnce(bool& logged, const char* what)
{
    if (logged)
        return;
    logged = true;
    std::fprintf(stderr, "Vexalo: %s\n", what);
}

// The colours the Shift+Command+Option diagnostic cycles through.
constexpr float debugColors[6][4] = {
    {0, 1, 1, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {1, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 1},
};

// The engine string of a Qt text: its UTF-16 units unchanged.
PexaUniString unitsOf(const QString& text)
{
    PexaUniString units;
    units.set_length(static_cast<int>(text.size()));
    if (units.length > 0)
        std::memcpy(units.ustring, text.utf16(), static_cast<size_t>(units.length) * sizeof(uint16_t));
    return units;
}

// The output view of a panel, when it has one.
Ky3OpenGLView* viewOf(Ky3PlayerPanel* panel)
{
    auto* windowed = dynamic_cast<Ky3PlayerWindowPanel*>(panel);
    return windowed != nullptr ? windowed->view : nullptr;
}

}  // namespace

Ky3OpenGLView::ContextMaker Ky3OpenGLView::contextMaker = makeViewContext;

// --- Context handles and targets ---------------------------------------------------

thread_local std::vector<Ky3ViewGLContext::Entry> Ky3ViewGLContext::stack;

void Ky3ViewGLContext::enter_context()
{
    VexaloQtGLContext* context = view->context.get();
    if (context == nullptr || !context->onOwnThread()) {
        static bool logged = false;
        logOnce(logged, "an output view's OpenGL context was entered from another thread than the render thread");
        stack.push_back(Entry{this, nullptr, false});
        return;
    }
    Ky3OpenGLView::glLock();
    stack.push_back(Entry{this, Ky3PureRenderingContextInfo::renderTarget, true});
    view->makeGLContextCurrent();
}

void Ky3ViewGLContext::exit_context()
{
    // Entries of one thread nest: the last one is this handle's.
    if (stack.empty() || stack.back().handle != this)
        return;
    const Entry entry = stack.back();
    stack.pop_back();
    if (!entry.entered)
        return;
    auto* drawn = dynamic_cast<Ky3GLRenderTarget*>(entry.drawn);
    if (drawn != nullptr && drawn != view->renderTarget && drawn->view != nullptr)
        drawn->view->makeGLContextCurrent();
    Ky3OpenGLView::glUnlock();
}

Ky3GLRenderTarget::Ky3GLRenderTarget(Ky3OpenGLView* owner)
    : PexaPureGLRenderTarget(&owner->contextHandle), view(owner)
{
}

Ky3SharedGLRenderTarget::Ky3SharedGLRenderTarget(std::unique_ptr<VexaloQtGLContext> context)
    : PexaPureGLRenderTarget(&sharedHandle), shared(std::move(context))
{
}

Ky3SharedGLRenderTarget::~Ky3SharedGLRenderTarget() = default;

// --- Shared state ---------------------------------------------------------------------------

VexaloQtGLContext* Ky3OpenGLView::shareContextUniform()
{
    if (sharedHolder == nullptr || unshared.load() != 0)
        return nullptr;
    return sharedHolder->context();
}

QSurfaceFormat Ky3OpenGLView::sharedPixelFormatUniform()
{
    if (sharedHolder == nullptr || unshared.load() != 0)
        return QSurfaceFormat();
    return sharedFormat;
}

Ky3SharedGLRenderTarget* Ky3OpenGLView::sharedTarget()
{
    return sharedHolder;
}

int Ky3OpenGLView::unshareContextNumber()
{
    return unshared.load();
}

void Ky3OpenGLView::glLock()
{
    theGLLock().lock();
}

void Ky3OpenGLView::glUnlock()
{
    theGLLock().unlock();
}

void Ky3OpenGLView::handOverSharedContext(QThread* renderThread)
{
    VexaloQtGLContext* shared = sharedHolder != nullptr ? sharedHolder->context() : nullptr;
    if (shared == nullptr || renderThread == nullptr || shared->qtContext()->thread() == renderThread)
        return;
    if (!shared->onOwnThread()) {
        static bool logged = false;
        logOnce(logged, "the shared OpenGL context is held by another thread; GPU filters are off");
        return;
    }
    if (shared->isCurrent())
        shared->doneCurrent();
    shared->moveToThread(renderThread);
}

void Ky3OpenGLView::handBackSharedContext()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || application->thread() == QThread::currentThread())
        return;
    glLock();
    VexaloQtGLContext* shared = sharedHolder != nullptr ? sharedHolder->context() : nullptr;
    if (shared != nullptr && shared->onOwnThread()) {
        // Once the display is lost the context is not released through its
        // dead connection, but it still goes back: only the thread it lives
        // in can give it away.
        if (!VexaloX11DisplayLoss::windowDisplayLost() && shared->isCurrent())
            shared->doneCurrent();
        shared->moveToThread(application->thread());
    }
    glUnlock();
}

namespace {

// Gives the shared context back when the thread it was handed to ends
// without having given it back itself.
struct SharedContextReturn {
    ~SharedContextReturn()
    {
        if (armed)
            Ky3OpenGLView::handBackSharedContext();
    }
    bool armed = false;
};

}  // namespace

void Ky3OpenGLView::keepSharedContextUntilThreadEnds()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application == nullptr || application->thread() == QThread::currentThread())
        return;
    VexaloQtGLContext* shared = sharedHolder != nullptr ? sharedHolder->context() : nullptr;
    if (shared == nullptr || !shared->onOwnThread())
        return;
    static thread_local SharedContextReturn atThreadEnd;
    atThreadEnd.armed = true;
}

void Ky3OpenGLView::deleteAllSharedMediaGLImplementations()
{
    if (unshared.load() == 0 && sharedHolder != nullptr)
        sharedHolder->delete_all_implementations();
}

std::vector<Ky3OpenGLView*>& Ky3OpenGLView::fullScreenViewList()
{
    return fullScreenViews();
}

Ky3OpenGLView* Ky3OpenGLView::currentFullScreenResponder()
{
    return keyFullScreenView;
}

bool Ky3OpenGLView::anyFullScreenView()
{
    return fullScreenCount.load() > 0;
}

// --- Life ---------------------------------------------------------------------------------------

Ky3OpenGLView::Ky3OpenGLView(Ky3Window* shownIn, Ky3PlayerPanel* owner, const std::string& viewName,
                             ky3_AntiAliasing aa, bool isFullScreen, QThread* renderThread)
    : panel(owner), window(shownIn), fullScreen(isFullScreen), antiAliasing(aa), name(viewName)
{
    theGLLock();  // made by the first view
    world = new PexaWorld();
    viewport = new PexaViewPort();
    viewport->link(world);

    const QSurfaceFormat format = VexaloQtGLContext::viewFormat(antiAliasing, fullScreen);
    window->setFormat(format);
    window->create();
    // Windows and full-screen views alike share the shared context's objects.
    if (sharedHolder == nullptr) {
        // On the main screen (GLX shares nothing across X screens), in the
        // format of a window (no depth buffer), whichever view comes first.
        const QSurfaceFormat windowFormat = VexaloQtGLContext::viewFormat(antiAliasing, false);
        QScreen* mainScreen = QGuiApplication::primaryScreen();
        std::unique_ptr<VexaloQtGLContext> made =
            VexaloQtGLContext::createOffscreen(mainScreen != nullptr ? mainScreen : window->screen(), windowFormat);
        if (made) {
            sharedHolder = new Ky3SharedGLRenderTarget(std::move(made));
            sharedFormat = windowFormat;
            qAddPostRoutine(deleteSharedHolder);
        }
    }
    VexaloQtGLContext* share = sharedHolder != nullptr ? sharedHolder->context() : nullptr;
    context = contextMaker(window, format, share);
    if (context && context->sharesWith(share)) {
        useSharedContext = true;
        ++sharingViews;
        countedSharing = true;
        handOverSharedContext(renderThread);
    } else if (context) {
        // It draws alone (GLX shares nothing across X screens): the shared
        // context is not offered meanwhile.
        ++unshared;
        countedUnshared = true;
    }
    if (fullScreen) {
        refresh = false;
        autoRefresh = false;
        fullScreenViews().push_back(this);
        ++fullScreenCount;
    }
    if (!context)
        logOnce(failureLogged, "an output view has no OpenGL context and draws nothing");
    else if (renderThread != nullptr)
        context->moveToThread(renderThread);
}

Ky3OpenGLView::~Ky3OpenGLView()
{
    if (countedSharing) {
        --sharingViews;  // its context was never let go of on the render thread
        countedSharing = false;
    }
    if (countedUnshared) {
        int now = unshared.load();
        while (now > 0 && !unshared.compare_exchange_weak(now, now - 1)) {
        }
        countedUnshared = false;
    }
    context.reset();
    // Normally freed by releaseGL on the render thread.
    if (viewport != nullptr && world != nullptr)
        viewport->unlink();
    delete viewport;
    delete world;
}

void Ky3OpenGLView::releaseGL()
{
    glLock();
    const bool own = context && context->onOwnThread();
    if (own)
        makeGLContextCurrent();
    // Every texture of the target enters the context it was made in.
    delete renderTarget;
    renderTarget = nullptr;
    if (viewport != nullptr) {
        viewport->unlink();
        delete viewport;
        viewport = nullptr;
    }
    delete world;
    world = nullptr;
    if (own && countedSharing) {
        countedSharing = false;
        if (--sharingViews == 0) {
            // The last view sharing the shared context: the drawing buffers
            // go while it is still current here, then it goes back.
            Ky3PlayerServiceHooks::run(Ky3PlayerServiceHooks::shared().pbufferCleanup);
            handBackSharedContext();
        }
    }
    if (own) {
        context->doneCurrent();
        context->moveToThread(QCoreApplication::instance() != nullptr ? QCoreApplication::instance()->thread()
                                                                     : nullptr);
    }
    glUnlock();
}

void Ky3OpenGLView::releaseStandard()
{
    dead = true;
}

void Ky3OpenGLView::releaseFullScreen()
{
    if (keyFullScreenView == this)
        keyFullScreenView = nullptr;
    if (!fullScreen)
        return;
    std::vector<Ky3OpenGLView*>& views = fullScreenViews();
    const auto gone = std::remove(views.begin(), views.end(), this);
    fullScreenCount -= static_cast<int>(views.end() - gone);
    views.erase(gone, views.end());
    dead = true;
}

void Ky3OpenGLView::deleteAllMediaGLImplementations()
{
    if (renderTarget != nullptr)
        renderTarget->delete_all_implementations();
}

// --- Contexts --------------------------------------------------------------------------------

bool Ky3OpenGLView::makeGLContextCurrent()
{
    return context && context->makeCurrent();
}

bool Ky3OpenGLView::enterGLContext()
{
    glLock();
    if (makeGLContextCurrent())
        return true;
    // Nothing is drawn on a display that is gone, and the program tells the
    // loss itself, once.
    if (!VexaloX11DisplayLoss::windowDisplayLost())
        logOnce(failureLogged, "an output view's OpenGL context cannot be made current; the panel is not drawn");
    glUnlock();
    return false;
}

void Ky3OpenGLView::exitGLContext()
{
    glUnlock();
}

void Ky3OpenGLView::updateSyncVBL(bool force)
{
    const bool wanted = panel->getVBLSync();
    if (!force && wanted == syncVBL)
        return;
    syncVBL = wanted;
    context->setSwapInterval(wanted ? 1 : 0);
}

void Ky3OpenGLView::swapGLContext()
{
    updateSyncVBL(false);
    context->swapBuffers();
}

void Ky3OpenGLView::flipBuffer()
{
    if (!window->canDraw() || !enterGLContext())
        return;
    swapGLContext();
    exitGLContext();
}

void Ky3OpenGLView::clearBuffer(float red, float green, float blue, float alpha)
{
    if (!window->canDraw() || !enterGLContext())
        return;
    glClearColor(red, green, blue, alpha);
    glClear(GL_COLOR_BUFFER_BIT);
    exitGLContext();
}

// --- Panel render -------------------------------------------------------------------------------

bool Ky3OpenGLView::renderStart()
{
    if (pickRequest == nullptr) {
        if (!refresh && !autoRefresh)
            return false;
        if (!window->canDraw())
            return false;  // keeps its mark for when the window shows
        refresh = false;
    }
    if (!enterGLContext())
        return false;
    if (renderTarget == nullptr) {
        renderTarget = new Ky3GLRenderTarget(this);
        if (useSharedContext && sharedHolder != nullptr)
            renderTarget->share_engine = sharedHolder;
        glClearColor(0, 0, 0, 1);
        glDrawBuffer(GL_FRONT);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawBuffer(GL_BACK);
        glClear(GL_COLOR_BUFFER_BIT);
        if (antiAliasing == ky3_AntiAliasingSmooth) {
            for (GLenum smooth : {GL_POINT_SMOOTH, GL_LINE_SMOOTH, GL_POLYGON_SMOOTH})
                glEnable(smooth);
            for (GLenum hint : {GL_POINT_SMOOTH_HINT, GL_LINE_SMOOTH_HINT, GL_POLYGON_SMOOTH_HINT})
                glHint(hint, GL_NICEST);
        } else if (antiAliasing >= ky3_AntiAliasingMultisample2) {
            glEnable(GL_MULTISAMPLE);
            glHint(GL_MULTISAMPLE_FILTER_HINT_NV, GL_NICEST);
            glGetError();  // the filter hint is NVIDIA's; elsewhere it is refused
        }
        updateSyncVBL(true);
    } else {
        updateSyncVBL(false);
    }
    return true;
}

void Ky3OpenGLView::renderEnd(bool swap)
{
    if (pickRequest == nullptr && swap)
        swapGLContext();
    exitGLContext();
}

bool Ky3OpenGLView::render(bool swap)
{
    if (!renderStart())
        return false;
    const QSize size = window->pixelSize();
    const int width = size.width();
    const int height = size.height();
    const bool frameChanged = width != lastRenderWidth || height != lastRenderHeight;
    lastRenderWidth = width;
    lastRenderHeight = height;
    Ky3STATS_CUMULATE_RENDER.fetch_add(1.0, std::memory_order_relaxed);
    // Nothing is published to other applications: the view draws straight
    // into its window.
    if (panel->subClipping) {
        PexaLayer::applyGlobalPickMatrix = true;
        PexaLayer::globalPickX = panel->subClipX;
        PexaLayer::globalPickY = panel->subClipY;
        PexaLayer::globalPickWidth = panel->subClipWidth;
        PexaLayer::globalPickHeight = panel->subClipHeight;
    }
    renderMirrors(panel->mirrorsBefore, false, width, height, frameChanged);
    callRenderPanelFunctions(panel, true, false, -1, false, panel);
    renderProceed(width, height, renderTarget, pickRequest, frameChanged);
    callRenderPanelFunctions(panel, false, false, -1, false, panel);
    renderMirrors(panel->mirrorsAfter, true, width, height, frameChanged);
    if (panel->subClipping)
        PexaLayer::applyGlobalPickMatrix = false;
    renderEnd(swap);
    return true;
}

void Ky3OpenGLView::renderMirrors(const std::vector<PyObject*>& mirrors, bool postCompositing, int width, int height,
                                  bool frameChanged)
{
    if (mirrors.empty())
        return;
    // The functions run for a mirror may change the list: walk a copy that
    // holds its own references.
    // The items hold their panels' objects: the walked copy's references keep them.
    std::vector<PyObject*> walked;
    std::vector<PyObject*> objects;
    std::vector<MirrorPart> parts(mirrors.size());
    {
        Ky3PurePythonLock python;
        walked = mirrors;
        for (std::size_t i = 0; i < walked.size(); ++i) {
            Py_INCREF(walked[i]);
            objects.push_back(mirroredObject(walked[i], parts[i]));
        }
    }
    for (std::size_t i = 0; i < walked.size(); ++i) {
        Ky3PlayerPanel* shown = Ky3PlayerPanel::livePanelOfScriptObject(objects[i]);
        Ky3OpenGLView* shownView = shown != nullptr ? viewOf(shown) : nullptr;
        if (shownView == nullptr || shownView->world == nullptr)
            continue;
        const int position = static_cast<int>(i);
        callRenderPanelFunctions(shown, true, true, position, postCompositing, panel);
        // The functions may have released the panel shown.
        if (Ky3PlayerPanel::livePanelOfScriptObject(objects[i]) == shown) {
            if (parts[i].placed) {
                std::optional<MirrorPartDrawing> drawing;
                shownView->worldlock.lock();
                drawing.emplace(shownView->world->layers, parts[i], height);
                shownView->worldlock.unlock();
                shownView->renderProceed(width, height, renderTarget, pickRequest, frameChanged);
                shownView->worldlock.lock();
                drawing.reset();
                shownView->worldlock.unlock();
            } else {
                shownView->renderProceed(width, height, renderTarget, pickRequest, frameChanged);
            }
        }
        if (Ky3PlayerPanel::livePanelOfScriptObject(objects[i]) == shown)
            callRenderPanelFunctions(shown, false, true, position, postCompositing, panel);
    }
    Ky3PurePythonLock python;
    for (PyObject* object : walked)
        Py_DECREF(object);
}

void Ky3OpenGLView::renderProceed(int width, int height, Ky3GLRenderTarget* target, PexaPickRequest* pick,
                                  bool frameChanged)
{
    PexaRect bounds{0, 0, width, height};
    viewport->setbounds(&bounds);
    Ky3PureRenderingContextInfo::outputWidth = width;
    Ky3PureRenderingContextInfo::outputHeight = height;
    Ky3PureRenderingContextInfo::renderTarget = target;
    worldlock.lock();
    PexaLayer* cleared = nullptr;
    uint32_t savedAttributes = 0;
    if (frameChanged && !world->layers.empty() && clearFrameResizeNotDone) {
        cleared = world->layers.front();
        savedAttributes = cleared->attributes;
        cleared->attributes |= pxlayerf_ClearColor;
    }
    Ky3PureWORCamera* camera = panel->camera;
    if (camera != nullptr) {
        camera->linkViewPortForRender(viewport);
    } else {
        static_cast<PexaWorldPosition&>(*viewport) = PexaWorldPosition{};
        viewport->angles() = PexaWorldAngle{};
        viewport->scale = PexaElementScale{};
    }
    if (pick != nullptr)
        target->pick_viewport(viewport, pick);
    else
        target->render_viewport(viewport);
    if (camera != nullptr) {
        viewport->link(world);
        viewport->unlink_layer();
    }
    if (cleared != nullptr) {
        cleared->attributes = savedAttributes;
        clearFrameResizeNotDone = false;
    }
    worldlock.unlock();
    // Diagnostic: while Shift, Command and Option are held, every render
    // ends in the next colour of the cycle.
    const uint16_t keys = Ky3Window::lastCommandKeys();
    constexpr uint16_t diagnostic = ky3_ModifierShift | ky3_ModifierCommand | ky3_ModifierAlt;
    if ((keys & diagnostic) == diagnostic && pick == nullptr) {
        const float* color = debugColors[debugSwapColor];
        glClearColor(color[0], color[1], color[2], color[3]);
        glClear(GL_COLOR_BUFFER_BIT);
        debugSwapColor = (debugSwapColor + 1) % 6;
    }
    Ky3PureRenderingContextInfo::renderTarget = nullptr;
}

void Ky3OpenGLView::callRenderPanelFunctions(Ky3PlayerPanel* shown, bool willRender, bool mirror, int position,
                                             bool postCompositing, Ky3PlayerPanel* source)
{
    if (shown->document == nullptr)
        return;
    const PexaUniString& function = willRender ? shown->willRenderFunction : shown->didRenderFunction;
    if (function.length == 0)
        return;
    Ky3PurePythonLock python;
    PyObject* attributes = PyDict_New();
    if (attributes == nullptr) {
        PyErr_Clear();
        return;
    }
    auto set = [attributes](const char* key, PyObject* value) {
        if (value != nullptr)
            PyDict_SetItemString(attributes, key, value);
        Py_XDECREF(value);
    };
    set("PANEL", shown->create_handle_instance());
    set("MIRROR", PyLong_FromLong(mirror ? 1 : 0));
    if (mirror) {
        set("MIRROR_POST_COMPOSITING", PyLong_FromLong(postCompositing ? 1 : 0));
        set("MIRROR_POSITION", PyLong_FromLong(position));
        if (source != nullptr)
            set("MIRROR_PANEL_SOURCE", source->create_handle_instance());
    }
    PyObject* message = PyUnicode_FromString(willRender ? "PANEL_WILL_RENDER" : "PANEL_DID_RENDER");
    PyErr_Clear();
    Ky3PlayerPanel::lockRefresh = true;
    shown->document->callFunction(function, message, attributes);
    Ky3PlayerPanel::lockRefresh = false;
    Py_XDECREF(message);
    Py_DECREF(attributes);
}

// --- Capture ------------------------------------------------------------------------------------

void Ky3OpenGLView::captureFrame(PexaCanvas* canvas)
{
    if (canvas == nullptr || renderTarget == nullptr || dead)
        return;
    const QSize size = window->pixelSize();
    const int width = size.width();
    const int height = size.height();
    if (width <= 0 || height <= 0)
        return;
    if (!enterGLContext())
        return;
    // The canvas may be a script's, which the pixel filters copy as a layer's
    // source meanwhile: it is re-made and written in its draw scope, so a
    // copy holds one whole frame.
    PexaCanvasDrawScope drawing(*canvas);
    // A canvas of this size keeps its memory (its textures are told of the
    // new pixels when it is unlocked); another is made again.
    const bool kept = canvas->width == width && canvas->height == height && canvas->nframes == 1;
    if (!kept) {
        canvas->create(width, height, nullptr, 1);
        if (canvas->pixels == nullptr && canvas->width == 0) {
            exitGLContext();
            return;  // out of memory: the canvas was left empty
        }
    }
    canvas->lock(3);
    const long row = canvas->row_pixels;
    // OpenGL reads the bottom row first; with GL_MESA_pack_invert it hands
    // the rows top first, straight into the canvas, else they are read into
    // a buffer kept for the next capture of this size and copied upside down.
    if (invertedRead < 0) {
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        invertedRead = extensions != nullptr && std::strstr(extensions, "GL_MESA_pack_invert") != nullptr ? 1 : 0;
    }
    const bool inverted = invertedRead == 1;
    if (!inverted)
        captureRows.resize(static_cast<size_t>(row) * static_cast<size_t>(height));
    uint32_t* const read = inverted ? canvas->pixels : captureRows.data();
    GLint alignment = 0;
    GLint rowLength = 0;
    GLint skipPixels = 0;
    GLint skipRows = 0;
    GLint invert = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glGetIntegerv(GL_PACK_ROW_LENGTH, &rowLength);
    glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
    glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(row));
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    if (inverted) {
        glGetIntegerv(GL_PACK_INVERT_MESA, &invert);
        glPixelStorei(GL_PACK_INVERT_MESA, GL_TRUE);
    }
    glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, read);
    if (inverted)
        glPixelStorei(GL_PACK_INVERT_MESA, invert);
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
    glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
    glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
    // The canvas's first row is the view's top row.
    const bool argb = canvas->is_argb();
    for (int y = 0; y < height; ++y) {
        const uint32_t* from =
            inverted ? canvas->pixels + static_cast<size_t>(y) * static_cast<size_t>(row)
                     : captureRows.data() + static_cast<size_t>(height - 1 - y) * static_cast<size_t>(row);
        uint32_t* to = canvas->pixels + static_cast<size_t>(y) * static_cast<size_t>(row);
        if (!argb) {
            for (int x = 0; x < width; ++x)
                to[x] = (from[x] << 8) | (from[x] >> 24);  // ARGB words as RGBA words
        } else if (from != to) {
            std::memcpy(to, from, static_cast<size_t>(width) * sizeof(uint32_t));
        }
        // The padding of each row stays 0, as in a canvas made new.
        if (kept)
            std::fill(to + width, to + row, 0u);
    }
    canvas->unlock();
    exitGLContext();
}

// --- Activation and drops -----------------------------------------------------------------------

void Ky3OpenGLView::postEvent(const Ky3PurePlayEvent& event)
{
    Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockDocAccessDirectorThread,
                              Ky3PlayerTools::unlockDocAccessDirectorThread);
    if (panel->document != nullptr && panel->document->eventPool != nullptr)
        panel->document->eventPool->addEvent(event);
}

void Ky3OpenGLView::windowDidBecomeKey()
{
    Ky3PurePlayEvent event;
    event.kind = ky3_EventPanelActivated;
    event.panel = panel;
    event.modifiers = Ky3Window::readCommandKeys();
    postEvent(event);
    updateActivate(true);
}

void Ky3OpenGLView::windowDidResignKey()
{
    updateActivate(false);
}

void Ky3OpenGLView::updateActivate(bool active)
{
    Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockActivePanelThread, Ky3PlayerTools::unlockActivePanelThread);
    if (active) {
        Ky3PlayerPanel::activePanel = panel;
        if (fullScreen)
            keyFullScreenView = this;
        return;
    }
    if (Ky3PlayerPanel::activePanel == panel)
        Ky3PlayerPanel::activePanel = nullptr;
    if (keyFullScreenView == this)
        keyFullScreenView = nullptr;
}

bool Ky3OpenGLView::dragInfo(const QMimeData* data, int kind, int mode, float x, float y)
{
    Ky3PurePlayEventDropInfo payload;
    bool found = false;
    if (data == nullptr && kind == ky3_EventDragUpdate && mode == 3 && lastDragValid) {
        payload = lastDrag;  // a drag that left carries nothing any more
        found = true;
    } else if (data != nullptr && data->hasColor()) {
        const QColor color = qvariant_cast<QColor>(data->colorData()).toRgb();
        payload.type = 0;
        payload.color[0] = static_cast<float>(color.redF());
        payload.color[1] = static_cast<float>(color.greenF());
        payload.color[2] = static_cast<float>(color.blueF());
        payload.color[3] = static_cast<float>(color.alphaF());
        found = true;
    } else {
        if (data != nullptr && data->hasUrls()) {
            for (const QUrl& url : data->urls())
                if (url.isLocalFile())
                    payload.files.push_back(unitsOf(url.toLocalFile()));
            payload.type = 2;
            found = !payload.files.empty();
        }
        if (!found && data != nullptr && data->hasText()) {
            payload.type = 1;
            payload.text = unitsOf(data->text());
            found = true;
        }
    }
    if (!found)
        return false;
    if (kind == ky3_EventDragUpdate && mode != 3) {
        lastDrag = payload;
        lastDragValid = true;
    } else {
        lastDragValid = false;
    }
    Ky3PurePlayEvent event;
    event.kind = kind;
    event.panel = panel;
    event.mouseX = x;
    event.mouseY = y;
    event.modifiers = Ky3Window::readCommandKeys();
    event.dragPhase = mode;
    event.dropInfo = payload;
    postEvent(event);
    return true;
}

bool Ky3OpenGLView::mouseActivtyOutsideMainPanel() const
{
    if (QGuiApplication::mouseButtons() == Qt::NoButton)
        return false;
    const QWindow* key = QGuiApplication::focusWindow();
    if (QGuiApplication::applicationState() != Qt::ApplicationActive || key == nullptr)
        return true;
    const QPoint at = key->mapFromGlobal(QCursor::pos(key->screen()));
    const QSize size = window->size();
    return at.x() < 0 || at.x() >= size.width() || at.y() < 0 || at.y() >= size.height();
}
