/*
 * Queues view changes in two stages and applies them on a timer. A posted command has no effect
 * until a flush has moved it on and the next tick has run update. Commands are not merged, so two
 * redraws of one view mark it twice. The static functions reach the one shared object through an
 * atomic pointer and do nothing while it is null.
 */
#include "VXLViewRefresher.h"

#include <QTimer>

#include <atomic>

#include "VXLModuleWindow.h"
#include "VXLUIInstance.h"
#include "VXLViewGeometry.h"

namespace {

std::atomic<VXLViewRefresher*> sharedRefresher{nullptr};

}  // namespace

VXLViewRefresher::VXLViewRefresher()
{
    // The refresher is the timer's parent, so deleting the refresher deletes the timer too.
    timer = new QTimer(this);
    timer->setInterval(25);
    connect(timer, &QTimer::timeout, this, &VXLViewRefresher::update);
    timer->start();
}

void VXLViewRefresher::initViewRefresher()
{
    // The test and the store are separate steps, so calls must come from one thread.
    if (sharedRefresher.load() == nullptr)
        sharedRefresher = new VXLViewRefresher();
}

void VXLViewRefresher::shutdown()
{
    // The pointer is cleared before the delete, so later posts find null, and a second shutdown
    // deletes null, which does nothing.
    delete sharedRefresher.exchange(nullptr);
}

VXLViewRefresher* VXLViewRefresher::sharedViewRefresher()
{
    return sharedRefresher.load();
}

void VXLViewRefresher::post(QWidget* view, int code, const QRectF& rect)
{
    VXLViewRefresher* refresher = sharedRefresher.load();
    if (refresher == nullptr || view == nullptr)
        return;
    refresher->addViewRefresher(VXLViewCommand{QPointer<QWidget>(view), code, rect});
}

void VXLViewRefresher::refreshView(QWidget* view)
{
    post(view, VXLViewCommand::Redraw);
}

void VXLViewRefresher::hideView(QWidget* view)
{
    post(view, VXLViewCommand::Hide);
}

void VXLViewRefresher::showView(QWidget* view)
{
    post(view, VXLViewCommand::Show);
}

void VXLViewRefresher::setFrame(QWidget* view, const QRectF& frame)
{
    post(view, VXLViewCommand::SetFrame, frame);
}

void VXLViewRefresher::minimizeUIInstance(VXLUIInstance* instance)
{
    post(instance, VXLViewCommand::Minimize);
}

void VXLViewRefresher::flush()
{
    VXLViewRefresher* refresher = sharedRefresher.load();
    if (refresher == nullptr)
        return;
    std::lock_guard<std::mutex> hold(refresher->lock);
    // With nothing pending the lists just trade places. Otherwise the new commands go behind the
    // old ones: if A is still pending when B is flushed, update sees A, then B.
    if (refresher->viewsToRefresh.empty()) {
        refresher->viewsToRefresh.swap(refresher->viewsToRefreshWaiting);
        return;
    }
    for (VXLViewCommand& command : refresher->viewsToRefreshWaiting)
        refresher->viewsToRefresh.push_back(std::move(command));
    refresher->viewsToRefreshWaiting.clear();
}

void VXLViewRefresher::addViewRefresher(VXLViewCommand command)
{
    std::lock_guard<std::mutex> hold(lock);
    viewsToRefreshWaiting.push_back(std::move(command));
}

void VXLViewRefresher::mark(QWidget* view)
{
    // Callers pass parentWidget() unchecked, which is null for a top-level view.
    if (view == nullptr)
        return;
    view->update();
    emit marked(view);
}

void VXLViewRefresher::update()
{
    // The views' work runs outside the lock: a view that posts while it is
    // redrawn or moved, or a poster on another thread, never waits for it.
    std::vector<VXLViewCommand> commands;
    {
        std::lock_guard<std::mutex> hold(lock);
        commands.swap(viewsToRefresh);
    }
    for (VXLViewCommand& command : commands) {
        // Looked up for each command, since carrying out an earlier one may have deleted this
        // view.
        QWidget* view = command.view.data();
        if (view == nullptr)
            continue;
        switch (command.command) {
        case VXLViewCommand::Redraw:
            mark(view);
            break;
        case VXLViewCommand::Hide:
            // isHidden tells whether the view itself is hidden, so one inside a hidden parent can
            // still be hidden here.
            if (!view->isHidden()) {
                view->hide();
                // The parent has to repaint the area the view gave up.
                mark(view->parentWidget());
            }
            break;
        case VXLViewCommand::Show:
            if (view->isHidden()) {
                view->show();
                mark(view);
            }
            break;
        case VXLViewCommand::SetFrame: {
            const QRect wanted = view->parentWidget() != nullptr
                                     ? VXLViewGeometry::toQt(command.rect, view->parentWidget()->height())
                                     : QRect(view->x(), view->y(), static_cast<int>(command.rect.width()),
                                             static_cast<int>(command.rect.height()));
            // The comparison is in whole pixels: under a parent, going from x 10.2 to 10.4 neither
            // moves nor marks.
            if (view->geometry() == wanted)
                break;
            VXLViewGeometry::setFrame(view, command.rect);
            mark(view);
            mark(view->parentWidget());
            break;
        }
        case VXLViewCommand::Minimize:
            // Asked for as the render thread bound a pooled panel in a
            // minimized window, which may have been restored since.
            if (auto* instance = qobject_cast<VXLUIInstance*>(view)) {
                auto* window = qobject_cast<VXLModuleWindow*>(instance->window());
                // An instance whose window is not a VXLModuleWindow is minimized as well.
                if (window == nullptr || window->minimized)
                    instance->minimize(true);
            }
            break;
        default:
            break;
        }
    }
}
