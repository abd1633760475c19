// The editor services the module panels give the runtime until the module
// editor exists: one window per module, made on the GUI thread when the
// module is loaded and shown unless it was hidden; the windows' 0.1 s
// update; the layer-stack poll once per module pass.
//
// The module editor keeps its windows here too, but makes them on demand:
// a window is made only when asked for (checkWindowReadyForModule; from
// another thread, on the GUI thread soon after) and is not shown by being
// made. Either way a window goes with its module.
#pragma once

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "VXLModuleEditorServices.h"

class QTimer;
class VXLModuleWindow;

class VXLModuleWindowServices : public QObject, public VXLModuleEditorServices {
    Q_OBJECT
public:
    enum class Windows { ForEveryModule, OnDemand };
    // GUI thread; the timer starts at once.
    explicit VXLModuleWindowServices(Windows windows = Windows::ForEveryModule);
    ~VXLModuleWindowServices() override;

    // Any thread.
    VXLModuleWindowHooks* moduleToWindow(VXLModule* module) override;
    VXLModuleWindow* windowOf(VXLModule* module);
    // Render thread, once per module pass.
    void pythonThreadPeriodical() override;
    // A window is made now on the GUI thread, else by the next periodical
    // (on demand: by a call queued to the GUI thread, for a module still
    // listed then).
    void checkWindowReadyForModule(VXLModule* module) override;
    void resetInstancesOf(VXLModule* module) override;

    // GUI thread, every 0.1 s: under the module lock, the windows of modules
    // gone closed, a window for every module without one (not on demand),
    // every window's update, the pre-build set emptied, then the controls'
    // periodicals. The lock is tried once: while the render thread holds it
    // (its handlers may wait for this thread) all but the controls'
    // periodicals wait for the next pass.
    void periodical();
    // GUI thread: runs work under the module lock, at once when the lock is
    // free, else at the first of the tries made every 0.01 s that finds it
    // free; the GUI thread never waits for the lock meanwhile. Nothing once
    // context is gone.
    static void whenModulesFree(QObject* context, std::function<void()> work);
    // Closes every window (before the modules are deleted).
    void closeAll();
    // Takes the module's window out of the map (null when it has none): it
    // is no longer updated, and the caller closes it.
    std::unique_ptr<VXLModuleWindow> takeWindow(VXLModule* module);

private:
    bool onGuiThread() const;
    // The periodical's pass, under the module lock.
    void updateWindows();

    const Windows windowsMade;

    std::mutex windowsLock;  // innermost: held only to look up, add or take out
    std::map<VXLModule*, std::unique_ptr<VXLModuleWindow>> windows;
    QTimer* timer = nullptr;
};
