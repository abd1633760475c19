/*
 * Pairs a QOpenGLContext with the surface it draws on and guards calls into Qt by thread and by
 * display state. A format from viewFormat goes into create or createOffscreen, moveToThread hands
 * the result to its drawing thread, and makeCurrent must succeed there before setSwapInterval can
 * work. makeCurrent, doneCurrent and swapBuffers reach Qt only on the thread the context lives in.
 * current and restore bracket such work, so that a caller's own context comes back afterwards.
 */
#include "VexaloQtGLContext.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QThread>

#include <cstdio>
#include <string_view>

#include "VexaloX11DisplayLoss.h"

// The values are requests to the driver; format() tells what a created context really got. An
// antiAliasing outside 2 to 4 leaves the sample count unset, while 3, for example, asks for 4
// samples.
QSurfaceFormat VexaloQtGLContext::viewFormat(int antiAliasing, bool fullScreen)
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    format.setAlphaBufferSize(8);
    format.setDepthBufferSize(fullScreen ? 24 : 0);
    switch (antiAliasing) {
    case 2:
        format.setSamples(2);
        break;
    case 3:
        format.setSamples(4);
        break;
    case 4:
        format.setSamples(6);
        break;
    default:
        break;
    }
    return format;
}

std::unique_ptr<VexaloQtGLContext> VexaloQtGLContext::create(QSurface* surface, QScreen* screen,
                                                             const QSurfaceFormat& format, VexaloQtGLContext* share)
{
    std::unique_ptr<VexaloQtGLContext> made(new VexaloQtGLContext());
    made->surface_ = surface;
    made->context_ = std::make_unique<QOpenGLContext>();
    // Qt reads the format, the screen and the share context when QOpenGLContext::create runs, so
    // all three must be set before it.
    made->context_->setFormat(format);
    if (screen != nullptr)
        made->context_->setScreen(screen);
    if (share != nullptr && share->context_)
        made->context_->setShareContext(share->context_.get());
    if (!made->context_->create()) {
        std::fprintf(stderr, "Vexalo: no OpenGL context can be made for an output view\n");
        return nullptr;
    }
    return made;
}

std::unique_ptr<VexaloQtGLContext> VexaloQtGLContext::createOffscreen(QScreen* screen, const QSurfaceFormat& format)
{
    auto offscreen = std::make_unique<QOffscreenSurface>(screen);
    offscreen->setFormat(format);
    offscreen->create();
    if (!offscreen->isValid()) {
        std::fprintf(stderr, "Vexalo: no offscreen surface for the shared OpenGL context\n");
        return nullptr;
    }
    // create keeps only the raw pointer in surface_. Moving the unique_ptr into offscreen_ below
    // leaves the surface at the same address, so surface_ stays valid as long as this object. If
    // create fails, the local pointer frees the surface on return.
    std::unique_ptr<VexaloQtGLContext> made = create(offscreen.get(), screen, format, nullptr);
    if (made)
        made->offscreen_ = std::move(offscreen);
    return made;
}

VexaloQtGLContext::~VexaloQtGLContext()
{
    if (context_ && context_->thread() == QThread::currentThread() && isCurrent())
        context_->doneCurrent();
    // The context goes before the offscreen surface, because it may still refer to that surface
    // while it is torn down.
    context_.reset();
    offscreen_.reset();
}

bool VexaloQtGLContext::sharesWith(const VexaloQtGLContext* other) const
{
    if (other == nullptr || !context_ || !other->context_)
        return false;
    return QOpenGLContext::areSharing(context_.get(), other->context_.get());
}

bool VexaloQtGLContext::onOwnThread() const
{
    return context_ && context_->thread() == QThread::currentThread();
}

void VexaloQtGLContext::moveToThread(QThread* thread)
{
    if (context_ && thread != nullptr && context_->thread() != thread)
        context_->moveToThread(thread);
}

bool VexaloQtGLContext::makeCurrent()
{
    // Nothing more is drawn through a window display that is gone.
    if (!onOwnThread() || surface_ == nullptr || VexaloX11DisplayLoss::windowDisplayLost())
        return false;
    return context_->makeCurrent(surface_);
}

void VexaloQtGLContext::doneCurrent()
{
    if (onOwnThread())
        context_->doneCurrent();
}

bool VexaloQtGLContext::isCurrent() const
{
    return context_ && QOpenGLContext::currentContext() == context_.get();
}

void VexaloQtGLContext::swapBuffers()
{
    if (onOwnThread() && surface_ != nullptr && !VexaloX11DisplayLoss::windowDisplayLost())
        context_->swapBuffers(surface_);
}

// Works on the drawable that is current, so makeCurrent has to come first. The first of the two
// functions that resolves decides the result: if the MESA one is found and returns non-zero, the
// SGI one is not tried. Both return 0 for success.
bool VexaloQtGLContext::setSwapInterval(int interval)
{
    if (!isCurrent() || VexaloX11DisplayLoss::windowDisplayLost())
        return false;
    // GLX_MESA_swap_control and GLX_SGI_swap_control both act on the
    // current drawable; the first may also turn the interval off.
    using SwapIntervalFunction = int (*)(int);
    for (const char* name : {"glXSwapIntervalMESA", "glXSwapIntervalSGI"}) {
        auto function = reinterpret_cast<SwapIntervalFunction>(context_->getProcAddress(name));
        if (function == nullptr)
            continue;
        if (interval == 0 && std::string_view(name) == "glXSwapIntervalSGI")
            return false;  // SGI cannot turn it off
        return function(interval) == 0;
    }
    return false;
}

QSurfaceFormat VexaloQtGLContext::format() const
{
    return context_ ? context_->format() : QSurfaceFormat();
}

// Qt tracks the current context per thread, so the pair holds for the calling thread only. It owns
// neither pointer: context and surface must both still exist when restore gets them.
VexaloQtGLContext::Current VexaloQtGLContext::current()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    return Current{context, context != nullptr ? context->surface() : nullptr};
}

void VexaloQtGLContext::restore(const Current& current)
{
    if (VexaloX11DisplayLoss::windowDisplayLost())
        return;
    // Nothing was current before, so whatever is current now is released to bring that state back.
    if (current.context == nullptr || current.surface == nullptr) {
        if (QOpenGLContext* now = QOpenGLContext::currentContext())
            now->doneCurrent();
        return;
    }
    // The surface is compared too, since the same context may have been made current on another
    // one meanwhile. When both match, the needless switch is skipped.
    if (QOpenGLContext::currentContext() != current.context || current.context->surface() != current.surface)
        current.context->makeCurrent(current.surface);
}
