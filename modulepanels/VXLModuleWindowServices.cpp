/*
 * Keeps one floating window per module in a map and drives those windows from a 100 ms timer on
 * the GUI thread. A tick that gets the module lock retires windows whose module has left the
 * module list, makes missing ones in the mode that wants one for every module, and then lets the
 * windows update their panel instances. Other threads look windows up under windowsLock, which is
 * held just long enough to touch the map; windows are built and closed outside it.
 */
#include "VXLModuleWindowServices.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <vector>

#include "VXLCtrl.h"
#include "VXLModule.h"
#include "VXLModuleManager.h"
#include "VXLModuleWindow.h"

VXLModuleWindowServices::VXLModuleWindowServices(Windows windows) : windowsMade(windows)
{
    timer = new QTimer(this);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &VXLModuleWindowServices::periodical);
    timer->start();
}

VXLModuleWindowServices::~VXLModuleWindowServices()
{
    closeAll();
}

bool VXLModuleWindowServices::onGuiThread() const
{
    return QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread();
}

VXLModuleWindowHooks* VXLModuleWindowServices::moduleToWindow(VXLModule* module)
{
    return windowOf(module);
}

VXLModuleWindow* VXLModuleWindowServices::windowOf(VXLModule* module)
{
    std::lock_guard<std::mutex> hold(windowsLock);
    auto found = windows.find(module);
    return found == windows.end() ? nullptr : found->second.get();
}

void VXLModuleWindowServices::pythonThreadPeriodical()
{
    VXLModuleWindow::pythonThreadPeriodicalGlobal();
}

void VXLModuleWindowServices::checkWindowReadyForModule(VXLModule* module)
{
    if (module == nullptr)
        return;
    if (windowsMade == Windows::ForEveryModule) {
        if (!onGuiThread() || windowOf(module) != nullptr)
            return;
        auto window = std::make_unique<VXLModuleWindow>(module);
        if (!module->windowHidden)
            window->show();
        // windowOf takes this non-recursive mutex too, so it is locked for the insertion alone,
        // after the window has been built and shown.
        std::lock_guard<std::mutex> hold(windowsLock);
        windows[module] = std::move(window);
        return;
    }
    if (!onGuiThread()) {
        // The module may be gone by the time the GUI thread gets to it.
        QMetaObject::invokeMethod(this, [this, module] {
            whenModulesFree(this, [this, module] {
                // The captured pointer is compared with the listed modules and not followed until
                // it is found among them. The nested call then runs on the GUI thread and takes
                // the module lock a second time inside whenModulesFree.
                const auto& modules = VXLModuleManager::modules;
                if (std::find(modules.begin(), modules.end(), module) != modules.end())
                    checkWindowReadyForModule(module);
            });
        });
        return;
    }
    if (windowOf(module) != nullptr)
        return;
    // The map changes under the module lock, so that the render thread's
    // walks of the modules see a window whole or not at all.
    VXLModuleManager::lock();
    auto window = std::make_unique<VXLModuleWindow>(module);
    {
        std::lock_guard<std::mutex> hold(windowsLock);
        windows[module] = std::move(window);
    }
    VXLModuleManager::unlock();
}

void VXLModuleWindowServices::resetInstancesOf(VXLModule* module)
{
    VXLModuleManager::lock();
    if (VXLModuleWindow* window = windowOf(module)) {
        // Nothing is rebuilt here: the module's and the window's flags are raised together under
        // the module lock. A module without a window gets neither.
        module->resetInstancesPending = true;
        window->resetAllInstances = true;
    }
    VXLModuleManager::unlock();
}

void VXLModuleWindowServices::whenModulesFree(QObject* context, std::function<void()> work)
{
    if (!VXLModuleManager::tryLock()) {
        // The work moves into the next try, so it runs once. With context as the timer's receiver,
        // a pending try is dropped when context is destroyed.
        QTimer::singleShot(10, context, [context, work = std::move(work)]() mutable {
            whenModulesFree(context, std::move(work));
        });
        return;
    }
    work();
    VXLModuleManager::unlock();
}

void VXLModuleWindowServices::periodical()
{
    if (VXLModuleManager::tryLock()) {
        updateWindows();
        VXLModuleManager::unlock();
    }
    VXLCtrl::processPeriodicals();
}

void VXLModuleWindowServices::updateWindows()
{
    // Windows to retire are moved here so that they close after windowsLock is released; a lookup
    // during their teardown would otherwise block on it.
    std::vector<std::unique_ptr<VXLModuleWindow>> gone;
    {
        std::lock_guard<std::mutex> hold(windowsLock);
        for (auto it = windows.begin(); it != windows.end();) {
            const auto& modules = VXLModuleManager::modules;
            if (std::find(modules.begin(), modules.end(), it->first) == modules.end()) {
                gone.push_back(std::move(it->second));
                it = windows.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& window : gone)
        window->closeWindow();
    gone.clear();
    if (windowsMade == Windows::ForEveryModule)
        for (VXLModule* module : VXLModuleManager::modules)
            checkWindowReadyForModule(module);
    for (VXLModule* module : VXLModuleManager::modules)
        if (VXLModuleWindow* window = windowOf(module))
            window->updateInstances();
    VXLModuleManager::prebuildLayersID.clear();
}

void VXLModuleWindowServices::closeAll()
{
    std::map<VXLModule*, std::unique_ptr<VXLModuleWindow>> all;
    {
        std::lock_guard<std::mutex> hold(windowsLock);
        // Swapping empties the map in one step, so lookups find no window while these close. The
        // destructor's call after an earlier one has nothing left to close.
        all.swap(windows);
    }
    for (auto& [module, window] : all)
        window->closeWindow();
}

std::unique_ptr<VXLModuleWindow> VXLModuleWindowServices::takeWindow(VXLModule* module)
{
    std::lock_guard<std::mutex> hold(windowsLock);
    auto found = windows.find(module);
    if (found == windows.end())
        return nullptr;
    std::unique_ptr<VXLModuleWindow> window = std::move(found->second);
    windows.erase(found);
    return window;
}
