/*
 * Moves panel views between an active and a sleeping list and ties each active one to a module
 * instance. newInstance takes the view that has slept longest or builds new ones, then binds it;
 * releaseInstance resets the view, unbinds it and appends it to the sleeping list. Both lists
 * share one recursive lock. Binding and releasing also call into the module, so they hold the
 * module lock as well, while the plain readers take the pool's lock alone.
 */
#include "VXLModuleInstancePool.h"

#include <algorithm>

#include "Ky3PlayerTools.h"
#include "VXLModule.h"
#include "VXLModuleInstance.h"
#include "VXLModuleManager.h"
#include "VXLUIInstance.h"
#include "VXLViewRefresher.h"

namespace {

// The module lock, then the pool's, released in the other order.
class BothLocks {
public:
    explicit BothLocks(std::recursive_mutex& pool) : pool(pool)
    {
        // Taking the pool's lock first could deadlock with a thread that holds the module lock and
        // then calls the pool.
        VXLModuleManager::lock();
        pool.lock();
    }
    ~BothLocks()
    {
        pool.unlock();
        VXLModuleManager::unlock();
    }

private:
    std::recursive_mutex& pool;
};

}  // namespace

std::atomic<uint64_t> VXLModuleInstancePool::madeCount{0};

VXLModuleInstancePool::VXLModuleInstancePool(QWidget* owner) : owner(owner) {}

VXLModuleInstancePool::~VXLModuleInstancePool()
{
    std::lock_guard<std::recursive_mutex> hold(poolLock);
    for (auto* list : {&activeUIInstances, &sleepingUIInstances})
        for (VXLUIInstance* view : *list) {
            view->killNow();
            delete view;
        }
}

VXLUIInstance* VXLModuleInstancePool::newInstance(VXLModule* module, const QRectF& frame, int layerID,
                                                  bool minimized, bool pyThread)
{
    if (module == nullptr)
        return nullptr;
    BothLocks hold(poolLock);
    const QRectF size(0, 0, frame.width(), frame.height());
    VXLUIInstance* chosen = nullptr;
    // The GUI thread leaves the last sleeping view for the render thread, which cannot build one.
    // With one view asleep, a GUI call builds another, while a render call takes the sleeper.
    if (sleepingUIInstances.size() > (pyThread ? 0u : 1u)) {
        chosen = sleepingUIInstances.front();
        sleepingUIInstances.erase(sleepingUIInstances.begin());
        activeUIInstances.push_back(chosen);
        if (pyThread) {
            VXLViewRefresher::setFrame(chosen, size);
        } else {
            chosen->setGeometry(0, 0, static_cast<int>(size.width()), static_cast<int>(size.height()));
            chosen->resetAllToDefaults();
        }
    } else if (pyThread) {
        return nullptr;
    } else {
        // The first call makes ten views: nine go to sleep and the tenth is used. The next eight
        // GUI calls reuse sleepers until one is left; after that each call builds a single view,
        // as long as some view is active.
        const int count = activeUIInstances.empty() ? 10 : 1;
        for (int i = 0; i < count; ++i) {
            auto* view = new VXLUIInstance(owner);
            view->hide();
            view->setGeometry(0, 0, static_cast<int>(size.width()), static_cast<int>(size.height()));
            view->editMode = false;
            // Set only when a view is built, not on reuse, so a pool has to stay with one module.
            view->module = module;
            view->setTitle(Ky3PlayerTools::convertUniString(module->name));
            view->updateAllForModule(module);
            // A module that already plays: the new panel enters play with
            // the others (the window forwards later transitions to all).
            if (module->currentState == vxl_ModulePlaying)
                view->noteEnterExitPlay(1);
            if (i + 1 < count)
                sleepingUIInstances.push_back(view);
            else
                chosen = view;
        }
        activeUIInstances.push_back(chosen);
        madeCount += static_cast<uint64_t>(count);
    }
    // The view is already in the active list here, but both locks are still held, so another
    // thread reading the list under the lock does not see it unbound.
    chosen->moduleInstance = module->newInstance(chosen, layerID);
    chosen->layerID = layerID;
    chosen->contextualDeleteMe = false;
    if (minimized) {
        if (pyThread)
            VXLViewRefresher::minimizeUIInstance(chosen);
        else
            chosen->minimize(true);
    }
    return chosen;
}

void VXLModuleInstancePool::releaseInstance(VXLUIInstance* view, VXLModule* module, bool minimized)
{
    if (view == nullptr)
        return;
    BothLocks hold(poolLock);
    // A view that is not active, for instance one released before, is left alone, so a second
    // release does not put it into the sleeping list twice.
    auto found = std::find(activeUIInstances.begin(), activeUIInstances.end(), view);
    if (found == activeUIInstances.end())
        return;
    view->resetAllToDefaults();
    // Undoes the minimizing before the view sleeps, since newInstance minimizes on request but
    // does not restore a reused view.
    if (minimized)
        view->maximize(true);
    sleepingUIInstances.push_back(view);
    activeUIInstances.erase(found);
    if (view->moduleInstance != nullptr && module != nullptr) {
        module->deleteInstance(view->moduleInstance);
        view->moduleInstance->uiInstance = nullptr;
    }
    view->moduleInstance = nullptr;
}

void VXLModuleInstancePool::removeAllInstancesFrom(VXLModule* module, bool minimized)
{
    // Works on a copy because releaseInstance erases from the active list. The pool's lock is
    // dropped before the loop, since releaseInstance takes the module lock first and holding the
    // pool's here would reverse the order.
    std::vector<VXLUIInstance*> active;
    {
        std::lock_guard<std::recursive_mutex> hold(poolLock);
        active = activeUIInstances;
    }
    for (VXLUIInstance* view : active)
        releaseInstance(view, module, minimized);
}

std::vector<VXLUIInstance*> VXLModuleInstancePool::getAllInstances()
{
    std::lock_guard<std::recursive_mutex> hold(poolLock);
    // The caller gets a copy it can walk without the lock; views may change lists meanwhile.
    std::vector<VXLUIInstance*> all = activeUIInstances;
    all.insert(all.end(), sleepingUIInstances.begin(), sleepingUIInstances.end());
    return all;
}

std::vector<VXLUIInstance*> VXLModuleInstancePool::activeInstances()
{
    std::lock_guard<std::recursive_mutex> hold(poolLock);
    return activeUIInstances;
}

size_t VXLModuleInstancePool::sleepingCount()
{
    std::lock_guard<std::recursive_mutex> hold(poolLock);
    return sleepingUIInstances.size();
}

VXLUIInstance* VXLModuleInstancePool::findInstanceByLayerID(int layerID)
{
    std::lock_guard<std::recursive_mutex> hold(poolLock);
    // Sleeping views are not searched: releaseInstance does not itself clear layerID, so one could
    // still carry the number of an ended layer.
    for (VXLUIInstance* view : activeUIInstances)
        if (view->layerID == layerID)
            return view;
    return nullptr;
}
