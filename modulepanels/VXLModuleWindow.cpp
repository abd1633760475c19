/*
 * Runs the window that holds a module's control panels: a null panel that stands in when no
 * instance can be shown, and pooled panels, one for the whole module or one per layer when the
 * module is layer contextual. The render thread polls the host's layer stack into pylayerStackID
 * and pyfocusLayerID and moves instance states at once. updateInstances later copies the polled
 * values, builds and releases panels and chooses the one to show. Where locks nest, the order is
 * module manager, layer stack, pool. The window's place and its hidden state are written back to
 * the module as window events arrive.
 */
#include <Python.h>

#include "VXLModuleWindow.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>

#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3Window.h"
#include "VXLCtrl.h"
#include "VXLFrameViews.h"
#include "VXLFrontEndFocus.h"
#include "VXLFrontEndWindows.h"
#include "VXLModule.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleInstance.h"
#include "VXLModuleInstancePool.h"
#include "VXLModuleManager.h"
#include "VXLScriptInterfaceCallFunction.h"
#include "VXLUIInstance.h"
#include "VXLViewGeometry.h"
#include "VXLViewRefresher.h"

namespace VXLModuleWindowLayers {

// Guards the four layer variables below and pyStackGeneration. As a local static the mutex is
// built on first use, and being recursive it may be taken again by a thread that already holds it.
std::recursive_mutex& layerStackLock()
{
    static std::recursive_mutex lock;
    return lock;
}
// The py pair is what the last poll found; the other pair is the copy panels are chosen from,
// taken by updateInstances and showFocusedLayerHeld. A focus of -1 means no focused layer.
int focusLayerID = -1, pyfocusLayerID = -1;
std::set<int> layerStackID, pylayerStackID;

}  // namespace VXLModuleWindowLayers

using namespace VXLModuleWindowLayers;

namespace {

const int kTitleBar = 22;
// Set by the first window with a module: the polls do nothing before.
std::atomic<bool> layerStackReady{false};
// Counts the GUI thread's instance updates and the windows made: the
// render thread's quick updates are due again after each.
std::atomic<uint64_t> windowUpdates{0};
// Counts the changes of the polled layer stack; guarded by layerStackLock.
uint64_t pyStackGeneration = 0;

// Goes by currentState, not wantedState: a module merely asked to stop still counts as playing
// until currentState changes.
bool stoppedOrPaused(const VXLModule* module)
{
    return module->currentState == vxl_ModuleStopped || module->currentState == vxl_ModulePaused;
}

// Takes the step only when the state is exactly from, so a pair of calls such as Created to
// StartRequested and Idle to Running moves an instance by at most one of them. A panel without an
// instance is passed over.
void setInstanceState(VXLUIInstance* panel, int from, int to)
{
    if (panel->moduleInstance != nullptr && panel->moduleInstance->state == from)
        panel->moduleInstance->state = to;
}

}  // namespace

VXLModuleWindow::VXLModuleWindow(QWidget* parent) : QWidget(parent) {}

// Members are made in the order updateInstances needs them: the pool, then the null panel as
// current, with the focus view as its child. The call to updateInstances comes last and may
// already replace the null panel.
VXLModuleWindow::VXLModuleWindow(VXLModule* module)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint), module(module)
{
    // Must be set before updateInstances below, which returns at once without it.
    layerStackReady = true;
    pool = std::make_unique<VXLModuleInstancePool>(this);
    setGeometry(storedGeometry());
    nullPanel = new VXLUIInstance(this);
    nullPanel->editMode = false;
    nullPanel->setGeometry(0, 0, width(), height());
    // The window bears the module's name, as its title bar does.
    setWindowTitle(QString::fromStdString(Ky3PlayerTools::convertUniString(module->name)));
    nullPanel->setTitle(Ky3PlayerTools::convertUniString(module->name));
    nullPanel->updateAllForModule(module);
    focus = new VXLFocusView(nullPanel);
    focus->hide();
    current = nullPanel;
    nullPanel->setFocus();
    // The module may have been asked to play before its window existed, so the null panel is told
    // here.
    if (module->wantedState == vxl_ModulePlaying)
        nullPanel->noteEnterExitPlay(1);
    // storedGeometry has already given the window its title bar height. The panel gets the same
    // argument as the panels that merely follow in minimize().
    if (module->windowMinimized) {
        minimized = true;
        nullPanel->minimize(true);
    }
    moveWindowInsideScreens();
    ++windowUpdates;
    updateInstances();
}

// The stored frame is y-up, with windowY as its lower edge. Minimizing keeps the upper edge: with
// windowY 100 and windowHeight 300, a height of 22 gives y = 100 + 300 - 22 = 378, and 378 + 22 is
// again 400.
QRect VXLModuleWindow::storedGeometry() const
{
    // A minimized window keeps its title bar at the frame's top.
    const int height = module->windowMinimized ? kTitleBar : static_cast<int>(module->windowHeight);
    const QRectF frame(module->windowX, module->windowY + module->windowHeight - height, module->windowWidth, height);
    return Ky3Window::flipScreenRect(frame).toRect();
}

VXLModuleWindow::~VXLModuleWindow()
{
    // closeWindow sets closingMode, so a window closed earlier is not torn down twice.
    if (module != nullptr && !closingMode)
        closeWindow();
}

// The null panel comes first, then the pool's panels. The list is the caller's own copy, and it is
// empty once closeWindow has run.
std::vector<VXLUIInstance*> VXLModuleWindow::allInstances()
{
    std::vector<VXLUIInstance*> all;
    if (nullPanel != nullptr)
        all.push_back(nullPanel);
    if (pool) {
        std::vector<VXLUIInstance*> pooled = pool->getAllInstances();
        all.insert(all.end(), pooled.begin(), pooled.end());
    }
    return all;
}

void VXLModuleWindow::closeWindow()
{
    // Set before anything else: close() below leads to hideEvent, which would otherwise store the
    // window as hidden although the user never hid it.
    closingMode = true;
    if (focus != nullptr) {
        // The focus view is a child of the shown panel, and Qt deletes children with their parent.
        // Deleting it first keeps the pointer from outliving the view.
        delete focus;
        focus = nullptr;
    }
    for (VXLUIInstance* panel : allInstances()) {
        {
            // The control map is emptied under its own lock, which the inner block releases again
            // before killNow runs.
            std::lock_guard<std::recursive_mutex> hold(panel->reverseMap_Lock);
            panel->ctrlDesc2CtrlDict.clear();
        }
        panel->killNow();
    }
    // The pooled panels go before the null panel. With nullPanel and current cleared afterwards, a
    // late setCurrentInstance finds nothing to show and returns.
    pool.reset();
    delete nullPanel;
    nullPanel = nullptr;
    current = nullptr;
    close();
}

// Null stands for the null panel, so callers can pass a failed lookup straight on. Showing the
// panel already shown changes nothing.
void VXLModuleWindow::setCurrentInstance(VXLUIInstance* instance)
{
    if (instance == nullptr)
        instance = nullPanel;
    if (instance == current || instance == nullptr)
        return;
    VXLUIInstance* old = current;
    if (old != nullptr) {
        // Done while the old panel is still shown and current, so that no mouse press stays
        // pending in a hidden panel.
        old->releaseAllPendingMouseEvents();
        old->hide();
    }
    // There is one focus view for all panels, so it moves to the new one. Qt hides a widget whose
    // parent changes; it has to be shown again to be seen.
    if (focus != nullptr)
        focus->setParent(instance);
    current = instance;
    // Hidden panels may have been built or sized differently, so the panel takes the window's
    // present size as it appears.
    instance->setGeometry(0, 0, width(), height());
    instance->show();
    instance->setFocus();
}

// --- Forwarded to every panel instance --------------------------------------------------------

void VXLModuleWindow::noteEnterExitPlay(int playing)
{
    forEachInstance([playing](VXLUIInstance* panel) { panel->noteEnterExitPlay(playing); });
}

void VXLModuleWindow::flushAllValues()
{
    forEachInstance([](VXLUIInstance* panel) { panel->flushAllValues(); });
}

void VXLModuleWindow::checkAllSubViewsPosition()
{
    forEachInstance([](VXLUIInstance* panel) { panel->checkAllSubViewsPosition(); });
}

// Hands newModule to the panels; the window's own module pointer stays as it is.
void VXLModuleWindow::updateAllForModule(VXLModule* newModule)
{
    forEachInstance([newModule](VXLUIInstance* panel) { panel->updateAllForModule(newModule); });
}

void VXLModuleWindow::arrangeAllViews()
{
    forEachInstance([](VXLUIInstance* panel) { panel->arrangeViews(); });
}

void VXLModuleWindow::moduleNameChanged()
{
    forEachInstance([](VXLUIInstance* panel) { panel->moduleNameChanged(); });
}

// The window is frameless, so the system's title and the title drawn by the panels are set
// separately.
void VXLModuleWindow::setTitle(const std::string& title)
{
    setWindowTitle(QString::fromStdString(title));
    forEachInstance([&title](VXLUIInstance* panel) { panel->setTitle(title); });
}

void VXLModuleWindow::applyOffsetToAllSubViewsPosition(const QPointF& offset)
{
    forEachInstance([&offset](VXLUIInstance* panel) { panel->applyOffsetToAllSubViewsPosition(offset); });
}

std::vector<QWidget*> VXLModuleWindow::getControlsMergedInstances()
{
    std::vector<QWidget*> merged;
    forEachInstance([&merged](VXLUIInstance* panel) {
        const std::vector<QWidget*> views = panel->subviews();
        merged.insert(merged.end(), views.begin(), views.end());
    });
    return merged;
}

// Gives the panels a view of the control each and returns the one in the shown panel, the view a
// caller can go on working with; null when there is no shown panel.
VXLCtrl* VXLModuleWindow::addNewView(VXLModuleControl* description)
{
    VXLCtrl* made = nullptr;
    for (VXLUIInstance* panel : allInstances()) {
        VXLCtrl* view = panel->addNewView(description);
        if (panel == current)
            made = view;
    }
    return made;
}

void VXLModuleWindow::setAllInstanceFrame(const QRectF& frame, VXLModuleControl* description)
{
    // A panel without a view of this control is skipped.
    for (VXLUIInstance* panel : allInstances())
        if (VXLCtrl* view = panel->controlToView(description)) {
            VXLViewGeometry::setFrame(view, frame);
            VXLViewRefresher::refreshView(panel);
        }
}

// Takes a y-up screen frame. The other panels need just its size, since a panel fills the window
// from 0, 0; the shown one is sized after the window, from the width and height it really got.
void VXLModuleWindow::setFrameToAll(const QRectF& frame)
{
    for (VXLUIInstance* panel : allInstances())
        if (panel != current)
            panel->setGeometry(0, 0, static_cast<int>(frame.width()), static_cast<int>(frame.height()));
    setGeometry(Ky3Window::flipScreenRect(frame).toRect());
    if (current != nullptr)
        current->setGeometry(0, 0, width(), height());
    repaint();
    moveWindowInsideScreens();
}

void VXLModuleWindow::minimize(bool on)
{
    // Compares with the stored flag, so asking for the state the window already has does nothing.
    if (module == nullptr || nullPanel == nullptr || on == module->windowMinimized)
        return;
    // As the shown panel's minimize box does: the shown panel takes the
    // window with it, the panels of the other instances follow with their
    // controls.
    VXLUIInstance* shown = current != nullptr ? current : nullPanel;
    for (VXLUIInstance* panel : pool->activeInstances())
        if (panel != shown)
            on ? panel->minimize(true) : panel->maximize(true);
    on ? shown->minimize(false) : shown->maximize(false);
}

void VXLModuleWindow::moveWindowInsideScreens()
{
    // Borderless: the window's frame is its content.
    QRectF frame = Ky3Window::flipScreenRect(QRectF(geometry()));
    // Only the corner is applied, so the window keeps its size. The move leads to moveEvent, which
    // stores the corrected place.
    if (Ky3Window::keepFrameOnScreen(frame, QMargins(), screen()))
        move(Ky3Window::flipScreenRect(frame).toRect().topLeft());
}

// --- A new window's place ---------------------------------------------------------------------

std::optional<QPointF> VXLModuleWindow::freePlace(const QSizeF& size, const std::vector<QRectF>& shown,
                                                  const QRectF& area, const std::vector<QRectF>& others)
{
    // With nothing to avoid there is no result, and the caller keeps the place it had. The same
    // empty result comes back at the end when no candidate fits the area clear of the shown
    // windows.
    if (shown.empty() && others.empty())
        return std::nullopt;
    // Frames are y-up: a frame's y (QRectF's top()) is its lower edge, its
    // y + height (bottom()) its upper edge. The column starts at the shown
    // windows' left and lower edges.
    qreal left = area.left();
    qreal bottom = area.top();
    if (!shown.empty()) {
        left = shown.front().left();
        bottom = shown.front().top();
        for (const QRectF& frame : shown) {
            left = std::min(left, frame.left());
            bottom = std::min(bottom, frame.top());
        }
        // Shown windows may lie partly outside the area; the column must still start inside it.
        left = std::max(left, area.left());
        bottom = std::max(bottom, area.top());
    }
    // The places worth trying: the column's, the area's edges, and a gap
    // away from each window's edges.
    std::vector<qreal> xs{left, area.left(), area.right() - size.width()};
    std::vector<qreal> ys{bottom, area.top(), area.bottom() - size.height()};
    for (const std::vector<QRectF>* frames : {&shown, &others})
        for (const QRectF& frame : *frames) {
            // For a new window 200 wide and a frame from x = 100 to 300, this tries 300 +
            // windowGap and 100 - windowGap - 200. Places outside the area are sorted out later.
            xs.push_back(frame.right() + windowGap);
            xs.push_back(frame.left() - windowGap - size.width());
            ys.push_back(frame.bottom() + windowGap);
            ys.push_back(frame.top() - windowGap - size.height());
        }
    // Tried column by column from the column's left rightwards, then
    // leftwards from it; in a column from the lower edge up, then downwards.
    const auto tryOrder = [](std::vector<qreal>& values, qreal from) {
        // The key's first part puts values at or beyond from ahead of those below it; the second
        // sorts the former upwards and the latter, negated, downwards. With from = 100, the values
        // 50, 300, 100, 20 become 100, 300, 50, 20.
        std::sort(values.begin(), values.end(), [from](qreal a, qreal b) {
            return std::pair(a < from, a < from ? -a : a) < std::pair(b < from, b < from ? -b : b);
        });
        // Equal values are neighbours after the sort, as unique needs.
        values.erase(std::unique(values.begin(), values.end()), values.end());
    };
    tryOrder(xs, left);
    tryOrder(ys, bottom);
    std::optional<QPointF> best;
    qreal leastCovered = 0;
    for (qreal x : xs)
        for (qreal y : ys) {
            // Overlapping a shown window rules a place out, while covering one of the others only
            // counts against it. Frames that merely touch do not intersect.
            const QRectF frame(QPointF(x, y), size);
            if (!area.contains(frame) ||
                std::any_of(shown.begin(), shown.end(), [&frame](const QRectF& one) { return frame.intersects(one); }))
                continue;
            qreal covered = 0;
            for (const QRectF& other : others) {
                // Frames that lie apart give an empty rectangle and add 0. Where two of the others
                // overlap, the shared part counts twice.
                const QRectF common = frame.intersected(other);
                covered += common.width() * common.height();
            }
            if (covered == 0)
                return QPointF(x, y);
            // Reached only by places that cover something. The strict comparison keeps the earlier
            // of two equals: with 500, 200 and 200 covered, the second place stays.
            if (!best || covered < leastCovered) {
                best = QPointF(x, y);
                leastCovered = covered;
            }
        }
    return best;
}

// Changes just windowX and windowY; the caller moves the window. Both keep their values when there
// is nothing to avoid, no screen or no fitting place.
void VXLModuleWindow::placeNewWindow(VXLModule* module)
{
    // The windows of the modules not stored as hidden, at their places (a
    // window still to be placed has none yet).
    std::vector<QRectF> shown;
    for (VXLModule* other : VXLModuleManager::modules)
        if (other != module && !other->windowHidden && !other->windowUnplaced)
            shown.emplace_back(other->windowX, other->windowY, other->windowWidth, other->windowHeight);
    const std::vector<QRectF> outputs = VXLFrontEndWindows::outputFrames();
    if (shown.empty() && outputs.empty())
        return;
    const QScreen* screen = nullptr;
    // The first shown window decides the screen, by its centre in Qt's y-down coordinates, so new
    // windows gather where the module windows already are. The primary screen serves when that
    // centre lies on none.
    if (!shown.empty())
        screen = QGuiApplication::screenAt(Ky3Window::flipScreenRect(shown.front()).center().toPoint());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    const QRectF area = Ky3Window::flipScreenRect(QRectF(Ky3Window::usableArea(screen)));
    if (const auto place = freePlace(QSizeF(module->windowWidth, module->windowHeight), shown, area, outputs)) {
        module->windowX = static_cast<float>(place->x());
        module->windowY = static_cast<float>(place->y());
    }
}

// --- Window events ----------------------------------------------------------------------------

void VXLModuleWindow::showEvent(QShowEvent* event)
{
    if (module != nullptr) {
        // A window without a place of its own takes a free one as it first
        // shows, among the windows on screen then.
        if (module->windowUnplaced) {
            // Cleared first, so the search runs once: later shows keep the place the user gave the
            // window.
            module->windowUnplaced = false;
            placeNewWindow(module);
            move(storedGeometry().topLeft());
        }
        module->windowHidden = false;
        module->preferencesDirty = true;
    }
    QWidget::showEvent(event);
}

void VXLModuleWindow::hideEvent(QHideEvent* event)
{
    // Hiding that comes from closing is not the user's choice and leaves the stored flag alone.
    if (module != nullptr && !closingMode) {
        module->windowHidden = true;
        module->preferencesDirty = true;
    }
    QWidget::hideEvent(event);
}

void VXLModuleWindow::moveEvent(QMoveEvent* event)
{
    if (module != nullptr && !closingMode) {
        // geometry() is y-down, the stored place y-up, hence the flip. Only the position is stored
        // here, not the size.
        const QRectF frame = Ky3Window::flipScreenRect(QRectF(geometry()));
        module->windowX = static_cast<float>(frame.x());
        module->windowY = static_cast<float>(frame.y());
        module->preferencesDirty = true;
    }
    QWidget::moveEvent(event);
}

void VXLModuleWindow::changeEvent(QEvent* event)
{
    // Qt sends this event both on gaining and on losing activation; isActiveWindow tells which.
    // After closeWindow there is no current panel to tell.
    if (event->type() == QEvent::ActivationChange && current != nullptr) {
        if (isActiveWindow()) {
            // Keys typed here must not also drive the main interface.
            VXLFrontEndFocus::removeFocusFromVexalo();
        } else {
            // Giving the panel the keyboard focus takes it from the control that held it.
            current->setFocus();
            current->removeFocusBox();
        }
        current->update();
    }
    QWidget::changeEvent(event);
}

// --- Instances --------------------------------------------------------------------------------

void VXLModuleWindow::contextualModeChanged()
{
    // Stays set while the module is stopped or paused, as updateInstances then returns before the
    // rebuild. Until it is cleared the render thread's quick update leaves this window alone.
    resetAllInstances = true;
    updateInstances();
}

// Only marks the panel; updateInstances releases it later. If the layer is still in the stack, a
// following update builds it a fresh panel.
void VXLModuleWindow::deleteInstanceWithLayerID(int layerID)
{
    if (!pool)
        return;
    std::lock_guard<VXLModuleInstancePool> hold(*pool);
    if (VXLUIInstance* panel = pool->findInstanceByLayerID(layerID))
        panel->contextualDeleteMe = true;
}

// Marks at most one panel per call, the first whose instance runs or is about to start on a layer
// missing from the set. Idle instances and the one for the whole module, layer -1, are left.
void VXLModuleWindow::deleteInstanceNotInSet(const std::set<int>& layers)
{
    if (!pool)
        return;
    std::lock_guard<VXLModuleInstancePool> hold(*pool);
    for (VXLUIInstance* panel : pool->activeInstances()) {
        if (panel->layerID == -1 || panel->moduleInstance == nullptr)
            continue;
        const int state = panel->moduleInstance->state;
        if (state != vxl_InstanceRunning && state != vxl_InstanceStartRequested)
            continue;
        if (layers.count(panel->layerID) == 0) {
            panel->contextualDeleteMe = true;
            return;
        }
    }
}

void VXLModuleWindow::updateInstances()
{
    // Brings the panels in line with the module's state and the polled layer stack. While stopped
    // or paused it only shows held values; otherwise it rebuilds if asked, matches instances to
    // layers, then picks the panel to show.
    if (!layerStackReady || module == nullptr || !pool)
        return;
    // Called last on both paths, so the module is asked to restart after the panels are dealt
    // with. Clearing the flag makes it a single request.
    auto restart = [this] {
        if (!restartModule)
            return;
        restartModule = false;
        // A stopped or paused module rebuilds its panels once it plays.
        restartRebuildPending = resetAllInstances;
        module->wantedState = vxl_ModuleRestart;
        module->preferencesDirty = true;
    };
    if (stoppedOrPaused(module)) {
        // The count rises with the states handed back, so each is shown once and not at every
        // update.
        if (stateShown != VXLModuleManager::stateHandedBackCount) {
            stateShown = VXLModuleManager::stateHandedBackCount;
            showStateHandedBack();
        }
        showFocusedLayerHeld();
        restart();
        return;
    }
    // Counts as seen while playing, so that an old state is not shown when the module next stops.
    stateShown = VXLModuleManager::stateHandedBackCount;
    {
        // Copied and released before the module lock is taken. The render thread takes the module
        // lock first and this one second; holding this one while waiting for the other could
        // deadlock.
        std::lock_guard<std::recursive_mutex> hold(layerStackLock());
        focusLayerID = pyfocusLayerID;
        layerStackID = pylayerStackID;
    }
    // A minimized window is only as high as its title bar, so new panels get the full stored
    // height instead.
    const QRectF frame(0, 0, width(), minimized ? module->windowHeight : height());
    VXLModuleManager::lock();
    // A held state shown is the rebuilt instances' to take now: a control
    // moved from here on is theirs.
    forEachInstance([](VXLUIInstance* panel) { panel->heldStateShown = false; });
    pool->lock();
    if (resetAllInstances) {
        // A restart gives the panels their controls' defaults, which the
        // project then holds: a change of the project, unless a project
        // being opened gives them its own values.
        if ((restartModule || restartRebuildPending) && !module->resetInstancesPending)
            VXLModuleManager::noteControlMovedByUser();
        restartRebuildPending = false;
        resetAllInstances = false;
        module->resetInstancesPending = false;
        // The null panel takes over before the pool's panels are removed, so neither current nor
        // the focus view is left with a removed one. The -1 below makes the focused layer be
        // chosen anew.
        setCurrentInstance(nullptr);
        displayedFocusLayerID = -1;
        for (VXLUIInstance* panel : pool->getAllInstances())
            if (panel->moduleInstance == nullptr)
                panel->resetAllToDefaults();
        pool->removeAllInstancesFrom(module, minimized);
    }
    if (!module->layerContextual) {
        const std::vector<VXLUIInstance*> active = pool->activeInstances();
        // One instance serves the whole module. A single layer panel left from contextual mode
        // would pass this test too, which is why contextualModeChanged asks for a full reset
        // first.
        if (active.size() != 1) {
            setCurrentInstance(nullptr);
            pool->removeAllInstancesFrom(module, minimized);
            if (VXLUIInstance* panel = pool->newInstance(module, frame, -1, minimized, false)) {
                panel->moduleInstance->state = vxl_InstanceStartRequested;
                setCurrentInstance(panel);
            }
        }
    } else {
        std::map<int, VXLUIInstance*> byLayer;
        for (int id : VXLModuleManager::prebuildLayersID)
            if (pool->findInstanceByLayerID(id) == nullptr)
                if (VXLUIInstance* panel = pool->newInstance(module, frame, id, minimized, false))
                    byLayer[id] = panel;
        // Marked panels are collected here and released after the loop, so the pool does not
        // change while its active panels are walked.
        std::vector<VXLUIInstance*> putAside;
        for (VXLUIInstance* panel : pool->activeInstances()) {
            if (panel->contextualDeleteMe) {
                putAside.push_back(panel);
                continue;
            }
            if (layerStackID.count(panel->layerID) == 0) {
                // A layer that left the stack keeps its panel, and its instance goes idle. When
                // the layer returns, the instance goes from idle straight to running, without a
                // new start request.
                if (panel->moduleInstance != nullptr && panel->moduleInstance->state == vxl_InstanceRunning) {
                    panel->moduleInstance->state = vxl_InstanceIdle;
                    panel->resetAllPendingCommands();
                }
            } else if (!stoppedOrPaused(module)) {
                setInstanceState(panel, vxl_InstanceCreated, vxl_InstanceStartRequested);
                setInstanceState(panel, vxl_InstanceIdle, vxl_InstanceRunning);
            }
            byLayer[panel->layerID] = panel;
        }
        for (VXLUIInstance* panel : putAside) {
            // Taken out of the copied stack, so the loop below builds no replacement in this same
            // round. The next update copies the polled stack again.
            layerStackID.erase(panel->layerID);
            if (panel == current) {
                // Chosen again at once: the focus layer may get a new one.
                setCurrentInstance(nullptr);
                displayedFocusLayerID = -1;
            }
            pool->releaseInstance(panel, module, minimized);
        }
        for (int id : layerStackID) {
            auto found = byLayer.find(id);
            if (found == byLayer.end()) {
                if (VXLUIInstance* panel = pool->newInstance(module, frame, id, minimized, false)) {
                    // The state is tested again because currentState can change on another thread
                    // after the test at the top. An instance made in a stopped module waits as
                    // created until a later update requests its start.
                    panel->moduleInstance->state =
                        stoppedOrPaused(module) ? vxl_InstanceCreated : vxl_InstanceStartRequested;
                    byLayer[id] = panel;
                }
            } else if (!stoppedOrPaused(module)) {
                setInstanceState(found->second, vxl_InstanceCreated, vxl_InstanceStartRequested);
            }
        }
        // Without a panel for the focused layer, displayedFocusLayerID goes to -1, so the next
        // update tries again. When focus moves from layer 3 to 7 and 7's panel is not yet in play,
        // 3 stays both shown and recorded, which also leads to a new try.
        if (displayedFocusLayerID != focusLayerID) {
            auto found = byLayer.find(focusLayerID);
            if (focusLayerID == -1) {
                setCurrentInstance(nullptr);
                displayedFocusLayerID = focusLayerID;
            } else if (found == byLayer.end()) {
                setCurrentInstance(nullptr);
                displayedFocusLayerID = -1;
            } else if (module->currentState == vxl_ModulePlaying && current != nullPanel &&
                       !found->second->playMode) {
                // The shown panel stays until the new one is in play.
            } else {
                setCurrentInstance(found->second);
                displayedFocusLayerID = focusLayerID;
            }
        }
    }
    pool->unlock();
    // Raised before the module lock is released: the poll reads the count under that lock, so it
    // cannot take the lock after this update and miss it.
    ++windowUpdates;
    VXLModuleManager::unlock();
    restart();
}

// Reads the polled focus directly, as the copy is refreshed only afterwards by
// showFocusedLayerHeld. The panels are listed under the pool lock but filled after its release, so
// it is not held while waiting for Python.
void VXLModuleWindow::showStateHandedBack()
{
    int focused = -1;
    {
        std::lock_guard<std::recursive_mutex> hold(layerStackLock());
        focused = pyfocusLayerID;
    }
    std::vector<std::pair<VXLUIInstance*, int>> panels{{nullPanel, module->layerContextual ? focused : -1}};
    {
        std::lock_guard<VXLModuleInstancePool> hold(*pool);
        for (VXLUIInstance* panel : pool->activeInstances())
            panels.emplace_back(panel, panel->layerID);
    }
    for (const auto& [panel, layer] : panels)
        showHeldState(panel, layer);
}

void VXLModuleWindow::showHeldState(VXLUIInstance* panel, int layer)
{
    if (panel == nullptr)
        return;
    // PyDict_GetItemString returns a borrowed reference, so the Python lock is held until the
    // panel has taken the values. A layer without a held state passes null on.
    Ky3PurePythonLock python;
    auto given = module->pendingDeserialize.find(layer);
    PyObject* state = given != module->pendingDeserialize.end() ? given->second : nullptr;
    PyObject* automatic =
        state != nullptr && PyDict_Check(state) ? PyDict_GetItemString(state, VXLModuleManager::autoSerializeKey) : nullptr;
    panel->showValuesHandedBack(automatic, layer);
}

// The stopped or paused counterpart of the focus choice in updateInstances: it builds no panel and
// uses those that exist, or else the null panel.
void VXLModuleWindow::showFocusedLayerHeld()
{
    if (!module->layerContextual)
        return;
    {
        std::lock_guard<std::recursive_mutex> hold(layerStackLock());
        focusLayerID = pyfocusLayerID;
        layerStackID = pylayerStackID;
    }
    if (displayedFocusLayerID == focusLayerID && focusLayerID != -1)
        return;
    VXLUIInstance* shown = nullptr;
    if (focusLayerID != -1) {
        std::lock_guard<VXLModuleInstancePool> hold(*pool);
        shown = pool->findInstanceByLayerID(focusLayerID);
        // A panel marked for deletion counts as none, although its release waits until the module
        // plays.
        if (shown != nullptr && shown->contextualDeleteMe)
            shown = nullptr;
    }
    // A layer without a panel of its own is shown by the null panel, with
    // the state held for it where the panels show held states.
    if (shown == nullptr && focusLayerID != -1 && nullPanel->heldStateShown && nullPanel->heldLayer() != focusLayerID)
        showHeldState(nullPanel, focusLayerID);
    setCurrentInstance(shown);
    // As while playing: a layer shown by the null panel gets its own panel
    // as soon as the module plays and builds one.
    displayedFocusLayerID = shown != nullptr ? focusLayerID : -1;
}

// The render thread's share of updateInstances: it pre-builds panels and switches instance states
// without waiting for the GUI thread. Showing, hiding and releasing panels stay with
// updateInstances.
void VXLModuleWindow::pythonQuickContextualUpdate()
{
    if (!layerStackReady || module == nullptr || !pool || resetAllInstances || stoppedOrPaused(module))
        return;
    if (!module->layerContextual)
        return;
    // The module's stored size: the widget's own is the GUI thread's.
    const QRectF frame(0, 0, module->windowWidth, module->windowHeight);
    // The module lock first (the global poll already holds it), then the
    // layer stack, then the pool.
    VXLModuleManager::lock();
    // Held through the loop, since pylayerStackID is read in place rather than copied. A
    // unique_lock allows the release between those of the pool and the modules.
    std::unique_lock<std::recursive_mutex> stack(layerStackLock());
    pool->lock();
    for (int id : VXLModuleManager::prebuildLayersID)
        if (pool->findInstanceByLayerID(id) == nullptr)
            pool->newInstance(module, frame, id, minimized, true);
    for (VXLUIInstance* panel : pool->activeWhileLocked()) {
        if (panel->contextualDeleteMe)
            continue;
        if (pylayerStackID.count(panel->layerID) != 0) {
            setInstanceState(panel, vxl_InstanceCreated, vxl_InstanceStartRequested);
            setInstanceState(panel, vxl_InstanceIdle, vxl_InstanceRunning);
        } else if (panel->moduleInstance != nullptr && panel->moduleInstance->state == vxl_InstanceRunning) {
            panel->moduleInstance->state = vxl_InstanceIdle;
            panel->resetAllPendingCommands();
        }
    }
    pool->unlock();
    stack.unlock();
    VXLModuleManager::unlock();
}

// The dictionary maps layer ids to stack positions, and the focused layer is the id whose position
// matches. With {12: 1, 15: 0} and focus position 0, the ids are 12 and 15 and the focus is 15;
// without a match it is -1.
void VXLModuleWindow::pythonThreadPeriodicalGlobal()
{
    if (!layerStackReady)
        return;
    static VXLScriptInterfaceCallFunction layerPositionScriptInterface;
    static VXLScriptInterfaceCallFunction stackIDScriptInterface;
    if (!layerPositionScriptInterface.prepared)
        layerPositionScriptInterface.init(PexaUniString("getFocusLayerPosition"), {vxl_ParamEnd});
    if (!stackIDScriptInterface.prepared)
        stackIDScriptInterface.init(PexaUniString("getStackLayerId"), {vxl_ParamEnd});
    const int focusPosition = layerPositionScriptInterface.callFunctionIntResult();
    PyObject* stack = stackIDScriptInterface.callFunctionObjResult();
    // Kept between polls: a stack that did not change allocates nothing.
    thread_local std::vector<int> ids;
    ids.clear();
    int focusID = -1;
    uint64_t stackGeneration = 0;
    {
        Ky3PurePythonLock python;
        if (stack != nullptr && PyDict_Check(stack)) {
            PyObject* key;
            PyObject* value;
            Py_ssize_t at = 0;
            while (PyDict_Next(stack, &at, &key, &value)) {
                if (!PyLong_Check(key))
                    continue;
                const int id = static_cast<int>(PyLong_AsLong(key));
                ids.push_back(id);
                if (PyLong_Check(value) && PyLong_AsLong(value) == focusPosition)
                    focusID = id;
            }
        }
        // PyLong_AsLong sets an error for a number too large for a long; left pending, it would
        // surface in some later Python call. The reference to the stack is dropped here, still
        // under the Python lock.
        PyErr_Clear();
        Py_XDECREF(stack);
    }
    {
        std::lock_guard<std::recursive_mutex> hold(layerStackLock());
        // Dictionary order is not sorted, while the set is. Sorting and dropping duplicates lets
        // the two be compared element by element: 15, 12 becomes 12, 15.
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        if (!std::equal(ids.begin(), ids.end(), pylayerStackID.begin(), pylayerStackID.end())) {
            pylayerStackID = std::set<int>(ids.begin(), ids.end());
            ++pyStackGeneration;
        }
        // A change of focus alone does not raise the generation, as the quick updates depend on
        // the stack and not on the focus.
        pyfocusLayerID = focusID;
        stackGeneration = pyStackGeneration;
    }
    VXLModuleManager::lock();
    // The quick updates change nothing while the stack, the modules' states,
    // the windows (as the GUI thread last updated them) and the pre-build
    // set stay as they were at the last round: it is then left out.
    static uint64_t doneStack = 0, doneWindows = 0, doneModules = 0;
    uint64_t modulesSeen = VXLModuleManager::modules.size();
    // Folds the list into one number to compare with the last round's. The state is doubled to
    // leave the lowest bit to layerContextual: state 1 in a contextual module adds 3. Unsigned
    // overflow just wraps around.
    for (VXLModule* module : VXLModuleManager::modules)
        modulesSeen = modulesSeen * 1000003u + reinterpret_cast<uintptr_t>(module) * 8u +
                      static_cast<uint64_t>(module->currentState.load()) * 2u + (module->layerContextual ? 1u : 0u);
    // Read before the updates run, so a window made meanwhile raises the count past the value
    // stored below and the next round is not skipped.
    const uint64_t windowsSeen = windowUpdates.load();
    if (stackGeneration != doneStack || windowsSeen != doneWindows || modulesSeen != doneModules ||
        !VXLModuleManager::prebuildLayersID.empty()) {
        for (VXLModule* module : VXLModuleManager::modules)
            if (auto* window = dynamic_cast<VXLModuleWindow*>(VXLModuleEditorServices::get().moduleToWindow(module)))
                window->pythonQuickContextualUpdate();
        doneStack = stackGeneration, doneWindows = windowsSeen, doneModules = modulesSeen;
    }
    VXLModuleManager::unlock();
}

// Answers from the copy, so the result is the focus as the windows last took it over, not the
// newest poll; -1 when no layer has it.
int VXLModuleWindow::getFocusLayerID()
{
    std::lock_guard<std::recursive_mutex> hold(layerStackLock());
    return focusLayerID;
}
