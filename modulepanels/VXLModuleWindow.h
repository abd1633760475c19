// The floating window of one module.
//
// It shows one panel instance at a time: the instance of the layer that has
// the focus (one per layer of the main document's layer stack for a
// layer-contextual module), the single instance of a module bound to no
// layer, or its null instance while the module is stopped or paused or no
// layer instance is to be shown. The render thread polls the layer stack
// and the focus layer once per module pass (pythonThreadPeriodicalGlobal)
// and starts instances in the frame their layer appears; the GUI thread's
// updateInstances builds and retires the panel instances from the pool.
//
// Lock order: the module lock, then layerStackLock, then the pool's lock;
// layerStackLock is never taken while holding the pool's lock.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "VXLModuleViews.h"

class VXLCtrl;
class VXLFocusView;
class VXLModule;
class VXLModuleControl;
class VXLModuleInstancePool;
class VXLUIInstance;

class VXLModuleWindow : public QWidget, public VXLModuleWindowHooks {
    Q_OBJECT
public:
    // A window without a module (a base for stand-ins); it shows nothing.
    explicit VXLModuleWindow(QWidget* parent = nullptr);
    // The window of module: placed at the module's stored frame (y-up screen
    // points), its null instance shown, then kept on a screen and updated;
    // a module without a place of its own (windowUnplaced) has its window
    // take a free one (placeNewWindow) as it first shows.
    explicit VXLModuleWindow(VXLModule* module);
    ~VXLModuleWindow() override;

    // The panel instance shown, or null.
    virtual VXLUIInstance* currentInstance() { return current; }
    // The focus brackets of the window, or null.
    virtual VXLFocusView* focusView() { return focus; }
    VXLUIInstance* nullInstance() const { return nullPanel; }
    VXLModuleInstancePool* instancePool() const { return pool.get(); }
    VXLModule* windowModule() const { return module; }
    // null: the null instance. The old one's pending mouse work is released
    // and the focus brackets move into the new one.
    void setCurrentInstance(VXLUIInstance* instance);

    // Every instance of the module shows the control at that y-up frame.
    virtual void setAllInstanceFrame(const QRectF& frame, VXLModuleControl* description);
    // Every panel instance keeps its control views inside.
    virtual void checkAllSubViewsPosition();
    // The same on every panel instance: the null instance, then the pooled
    // ones (active, then sleeping).
    void updateAllForModule(VXLModule* newModule);
    // The same (VXLUIInstance::arrangeViews) on every panel instance.
    void arrangeAllViews();
    void moduleNameChanged();
    void setTitle(const std::string& title);
    void applyOffsetToAllSubViewsPosition(const QPointF& offset);
    // The subviews of the null instance, then those of every pooled one.
    std::vector<QWidget*> getControlsMergedInstances();
    // The control view built in the current instance for a new description
    // (every instance gets one), or null.
    virtual VXLCtrl* addNewView(VXLModuleControl* description);
    // Keeps the title strip on a screen (after a drag or a frame change).
    virtual void moveWindowInsideScreens();
    // Every instance other than the current one, then the window, take the
    // y-up screen frame.
    void setFrameToAll(const QRectF& frame);
    // Minimized (true) or full (false), as a saved workspace asks: the shown
    // panel and the panels of the module's instances alike.
    void minimize(bool on);
    // Ends every panel instance and closes; hiding is no longer recorded.
    void closeWindow();

    // Where a new module's window opens (frames in y-up screen points),
    // inside area and overlapping none of the shown module windows: the
    // first place, column by column from the shown windows' left edge
    // rightwards (then leftwards), in each from their lower edge up (then
    // down), that overlaps none of the others either (the output windows),
    // a gap away from the windows beside it: above the module column, or
    // beside it where the column or the others leave no room. Where every
    // such place overlaps others, the one that covers the least of them.
    // Nothing when no window is given or no place is clear of the shown ones.
    static std::optional<QPointF> freePlace(const QSizeF& size, const std::vector<QRectF>& shown, const QRectF& area,
                                            const std::vector<QRectF>& others = {});
    // The new module's window takes its free place among the windows of the
    // other modules not stored as hidden and the output windows on screen
    // (VXLFrontEndWindows), on the usable area of the module windows'
    // screen (else the main screen); without one it keeps the place it
    // has. GUI thread.
    static void placeNewWindow(VXLModule* module);
    static constexpr qreal windowGap = 16;

    // The runtime's hooks; noteEnterExitPlay from any thread.
    void noteEnterExitPlay(int playing) override;
    void flushAllValues() override;
    void deleteInstanceWithLayerID(int layerID) override;
    void deleteInstanceNotInSet(const std::set<int>& layers) override;

    // GUI thread, under the module lock: builds and retires instances for
    // the polled layer stack and focus.
    void updateInstances();
    void contextualModeChanged();
    // Render thread, once per module pass: polls "getFocusLayerPosition"
    // and "getStackLayerId", then gives every module's window its quick
    // update. Nothing before the first window exists.
    static void pythonThreadPeriodicalGlobal();
    void pythonQuickContextualUpdate();
    static int getFocusLayerID();

    // Read by the render thread's quick update.
    std::atomic<bool> minimized{false};
    bool resetAllInstances = false;
    bool restartModule = false;
    bool closingMode = false;
    int displayedFocusLayerID = -1;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The module's stored frame as Qt's geometry.
    QRect storedGeometry() const;
    std::vector<VXLUIInstance*> allInstances();
    // A stopped or paused module keeps its instances until it plays again
    // (their handlers run then), but its panels show the state a project
    // handed back at once: each the values its layer's state gives its
    // controls (the null panel those of the module's single instance, or of
    // the focused layer), the defaults where the project holds none; a
    // control the user moves there goes into that state until the module
    // plays (VXLUIInstance::keepMovedValue). Module lock held.
    void showStateHandedBack();
    // The panel shows the state held for the instance of layer (-1: the
    // single instance), the defaults without one. Module lock held.
    void showHeldState(VXLUIInstance* panel, int layer);
    // While the module is stopped or paused the window shows the focused
    // layer's panel, as while it plays, among the panels it has (it makes
    // none before it plays), so that a control moved there (an arrow key, a
    // key or MIDI map) acts on that layer; a layer without a panel is shown
    // by the null panel. Module lock held.
    void showFocusedLayerHeld();
    template <class Each>
    void forEachInstance(Each each)
    {
        for (VXLUIInstance* panel : allInstances())
            each(panel);
    }

    // A restart asked while the module was stopped or paused: its panels are
    // rebuilt once it plays. GUI thread.
    bool restartRebuildPending = false;
    VXLModule* module = nullptr;
    VXLFocusView* focus = nullptr;
    VXLUIInstance* current = nullptr;
    VXLUIInstance* nullPanel = nullptr;
    std::unique_ptr<VXLModuleInstancePool> pool;
    // The count of the states handed back (VXLModuleManager::
    // stateHandedBackCount) that the panels show or that the module took.
    uint64_t stateShown = 0;
};

// The layer stack and focus layer as polled on the render thread and as
// last copied by the GUI thread; guarded by layerStackLock.
namespace VXLModuleWindowLayers {
std::recursive_mutex& layerStackLock();
extern int focusLayerID, pyfocusLayerID;
extern std::set<int> layerStackID, pylayerStackID;
}  // namespace VXLModuleWindowLayers
