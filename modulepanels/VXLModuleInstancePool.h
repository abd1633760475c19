// The panel instance views of one module window, recycled.
//
// Active views are bound to a running module instance; sleeping views wait
// for reuse. Views are created only on the GUI thread (ten at once for an
// empty pool, so that later layers find views ready); the render thread
// only reuses a sleeping view and hands its frame and minimizing to the
// view refresher. Binding and releasing create and end module instances.
//
// Lock order: the module lock, then the pool's lock (the pool takes the
// module lock itself before its own when it binds or releases).
#pragma once

#include <QRectF>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class QWidget;
class VXLModule;
class VXLUIInstance;

class VXLModuleInstancePool {
public:
    // New views are children of owner (hidden until shown), or top-level
    // widgets without one.
    explicit VXLModuleInstancePool(QWidget* owner = nullptr);
    // Deletes every view; the module instances stay with their module.
    ~VXLModuleInstancePool();
    VXLModuleInstancePool(const VXLModuleInstancePool&) = delete;
    VXLModuleInstancePool& operator=(const VXLModuleInstancePool&) = delete;

    // A view bound to a new module instance of layerID, sized as frame;
    // null on the render thread (pyThread) when no view sleeps.
    VXLUIInstance* newInstance(VXLModule* module, const QRectF& frame, int layerID, bool minimized, bool pyThread);
    // Resets the view and puts it to sleep; its module instance is ended.
    void releaseInstance(VXLUIInstance* view, VXLModule* module, bool minimized);
    void removeAllInstancesFrom(VXLModule* module, bool minimized);
    // The active views, then the sleeping ones.
    std::vector<VXLUIInstance*> getAllInstances();
    std::vector<VXLUIInstance*> activeInstances();
    // The active views themselves: only while holding the pool's lock.
    const std::vector<VXLUIInstance*>& activeWhileLocked() const { return activeUIInstances; }
    size_t sleepingCount();
    // The first active view of that layer, or null.
    VXLUIInstance* findInstanceByLayerID(int layerID);

    void lock() { poolLock.lock(); }
    void unlock() { poolLock.unlock(); }

    // How many views the pools of the program have made: counted once a
    // new view is built whole, with the module lock still held. Any thread.
    static uint64_t viewsMade() { return madeCount.load(); }

private:
    static std::atomic<uint64_t> madeCount;
    QWidget* owner;
    std::recursive_mutex poolLock;
    std::vector<VXLUIInstance*> sleepingUIInstances;  // guarded by poolLock
    std::vector<VXLUIInstance*> activeUIInstances;    // guarded by poolLock
};
