/*
 * Drives the live side of the module editor from a 100 ms timer and from menu and editor commands.
 * Commands on one module pass through prepareRun, which finds the addressed module, stores the
 * pages and makes its window; the command then sets request fields on the module or window and
 * returns. Windows come from this object's own map or, once setWindowSource was called, from its
 * callbacks. Where the module lock and windowsLock are both needed, the module lock is taken
 * first. Other threads leave requests in atomic flags or under the keyword lock, and the
 * periodicals pick them up.
 */
#include "VXLMEditorRunning.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <vector>

#include "Ky3PlayerTools.h"
#include "PexaFilePath.h"
#include "VXLCtrl.h"
#include "VXLModule.h"
#include "VXLModuleManager.h"
#include "VXLModuleWindow.h"
#include "VXLModuleWindowServices.h"
#include "VXLScriptEditController.h"
#include "VXLScriptErrorsController.h"

namespace {

bool onGuiThread()
{
    return QCoreApplication::instance() != nullptr && QThread::currentThread() == QCoreApplication::instance()->thread();
}

void bringToFront(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

// One of the two menu images of the bundle, loaded on first use; while the
// file is missing the icon stays empty (said once) and is looked for again.
QIcon menuIcon(QIcon& loaded, bool& told, const char* name)
{
    if (!loaded.isNull())
        return loaded;
    const std::string resources = PexaFilePath::bundle_resources_path();
    const QString path = QString::fromStdString(resources + "/" + name + ".png");
    // An empty resources path counts as missing; otherwise the path would become
    // "/menuPlayIcon.png" at the root of the disk.
    if (resources.empty() || !QFile::exists(path)) {
        if (!told)
            std::fprintf(stderr, "Vexalo - the module menu image %s.png is missing from the bundle\n", name);
        told = true;
        return QIcon();
    }
    loaded = QIcon(path);
    return loaded;
}

}  // namespace

VXLMEditorRunning::VXLMEditorRunning(VXLMEditorRunningHost& host, QObject* parent) : QObject(parent), host(host)
{
    timer = new QTimer(this);
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &VXLMEditorRunning::periodical);
    timer->start();
}

VXLMEditorRunning::~VXLMEditorRunning()
{
    closeAll();
    // The menu has no parent, so it is deleted here. The QPointer reads null if it was already
    // deleted elsewhere, and deleting null does nothing.
    delete menu.data();
}

// --- Module windows ------------------------------------------------------------------------

void VXLMEditorRunning::setWindowSource(std::function<VXLModuleWindow*(VXLModule*)> find,
                                        std::function<VXLModuleWindow*(VXLModule*)> make)
{
    // Set both together: with find alone, makeWindow would put new windows into the own map, where
    // moduleToWindow no longer looks.
    findWindow = std::move(find);
    madeWindow = std::move(make);
}

void VXLMEditorRunning::stopTimer()
{
    timer->stop();
}

VXLModuleWindow* VXLMEditorRunning::moduleToWindow(VXLModule* module)
{
    if (findWindow)
        return findWindow(module);
    // The lock covers the lookup only. The raw pointer handed out lasts until
    // moduleWindowWillClose or closeAll takes the entry out.
    std::lock_guard<std::mutex> hold(windowsLock);
    auto found = module2WindowMap.find(module);
    return found == module2WindowMap.end() ? nullptr : found->second.get();
}

VXLModuleWindow* VXLMEditorRunning::makeWindow(VXLModule* module)
{
    if (VXLModuleWindow* window = moduleToWindow(module))
        return window;
    // showModule calls this while it holds the module lock, so that lock must allow a second hold
    // by the same thread.
    Ky3PlayerTools::Hold modules(VXLModuleManager::lock, VXLModuleManager::unlock);
    if (madeWindow)
        return madeWindow(module);
    auto made = std::make_unique<VXLModuleWindow>(module);
    VXLModuleWindow* window = made.get();
    // Taken after the window is built, because this plain mutex would block its own thread if the
    // constructor looked a window up.
    std::lock_guard<std::mutex> hold(windowsLock);
    module2WindowMap[module] = std::move(made);
    return window;
}

void VXLMEditorRunning::checkWindowReadyForModule(VXLModule* module)
{
    if (module == nullptr)
        return;
    if (!onGuiThread()) {
        QMetaObject::invokeMethod(this, [this, module] {
            VXLModuleWindowServices::whenModulesFree(this, [this, module] {
                // The module may have left the list before this runs, so its pointer is only
                // compared, not followed, until it is found there.
                const auto& list = VXLModuleManager::modules;
                if (std::find(list.begin(), list.end(), module) != list.end())
                    makeWindow(module);
            });
        });
        return;
    }
    makeWindow(module);
}

void VXLMEditorRunning::moduleWindowWillClose(VXLModuleWindow* window)
{
    // Declared outside the locked block so that the window is closed and destroyed after both
    // locks are released. For a window not in the map it stays null and nothing happens.
    std::unique_ptr<VXLModuleWindow> gone;
    {
        Ky3PlayerTools::Hold modules(VXLModuleManager::lock, VXLModuleManager::unlock);
        std::lock_guard<std::mutex> hold(windowsLock);
        for (auto it = module2WindowMap.begin(); it != module2WindowMap.end(); ++it)
            if (it->second.get() == window) {
                gone = std::move(it->second);
                module2WindowMap.erase(it);
                break;
            }
    }
    if (gone && !gone->closingMode)
        gone->closeWindow();
}

QWidget* VXLMEditorRunningHost::keyWindow() { return QApplication::activeWindow(); }

VXLModule* VXLMEditorRunning::selectedWindowToModule()
{
    if (host.isEditorKeyWindow())
        return host.selectionToModule();
    QWidget* key = host.keyWindow();
    // inherits tests the class name through Qt's meta-object, which is what justifies the
    // static_cast.
    if (key != nullptr && key->inherits("VXLModuleWindow"))
        return static_cast<VXLModuleWindow*>(key)->windowModule();
    return nullptr;
}

void VXLMEditorRunning::showInitiallyVisibleWindows()
{
    // Asked for by the render thread's tick at the end of the splash.
    VXLModuleWindowServices::whenModulesFree(this, [this] {
        for (VXLModule* module : VXLModuleManager::modules)
            if (!module->windowHidden)
                if (VXLModuleWindow* window = moduleToWindow(module))
                    bringToFront(window);
    });
}

void VXLMEditorRunning::closeAll()
{
    // The map is emptied before the first closeWindow, so a call back into moduleWindowWillClose
    // finds no entry and does not wait on windowsLock. Windows kept by an outside source are not
    // in this map and stay open.
    std::map<VXLModule*, std::unique_ptr<VXLModuleWindow>> all;
    {
        std::lock_guard<std::mutex> hold(windowsLock);
        all.swap(module2WindowMap);
    }
    for (auto& [module, window] : all)
        window->closeWindow();
}

// --- Module menu ------------------------------------------------------------------------------

QIcon VXLMEditorRunning::moduleRunningMenuIcon()
{
    static QIcon icon;
    static bool told = false;
    return menuIcon(icon, told, "menuPlayIcon");
}

QIcon VXLMEditorRunning::moduleStoppedMenuIcon()
{
    static QIcon icon;
    static bool told = false;
    return menuIcon(icon, told, "menuStopIcon");
}

QMenu* VXLMEditorRunning::showModuleMenu()
{
    // Also true after the menu was deleted elsewhere, since the QPointer then reads null; a new
    // one is made.
    if (menu == nullptr)
        menu = new QMenu(tr("Modules"));
    return menu;
}

void VXLMEditorRunning::updateShowModuleMenu()
{
    const QIcon play = moduleRunningMenuIcon();
    const QIcon stop = moduleStoppedMenuIcon();
    QMenu* items = showModuleMenu();
    items->clear();
    // The list changes only on this thread, so it is read without the lock.
    for (VXLModule* module : VXLModuleManager::modules) {
        const QString title = QString::fromStdString(Ky3PlayerTools::convertUniString(module->name));
        // The image follows the state asked for, not the one reached: a module waiting in
        // vxl_ModuleRestart gets the stop image.
        QAction* action = items->addAction(module->wantedState == vxl_ModulePlaying ? play : stop, title);
        // The action keeps the title rather than the module pointer, so choosing an item whose
        // module has since gone matches nothing instead of following a dead pointer. With equal
        // names the first module in the list is taken.
        connect(action, &QAction::triggered, this, [this, title] { showModule(title); });
    }
}

void VXLMEditorRunning::showModule(const QString& title)
{
    const PexaUniString name = Ky3PlayerTools::convertToUniString(title.toUtf8().constData());
    VXLModuleWindow* window = nullptr;
    {
        // Held over both the search and makeWindow, so the module found cannot leave the list
        // before its window exists.
        Ky3PlayerTools::Hold modules(VXLModuleManager::lock, VXLModuleManager::unlock);
        for (VXLModule* module : VXLModuleManager::modules)
            if (module->name == name) {
                window = makeWindow(module);
                break;
            }
    }
    if (window != nullptr)
        bringToFront(window);
}

// --- Running ----------------------------------------------------------------------------------

VXLModule* VXLMEditorRunning::prepareRun()
{
    VXLModule* module = selectedWindowToModule();
    if (module == nullptr)
        return nullptr;
    // The pages are stored before the caller sets its request, so a restart or resync works with
    // the text now on the page.
    host.flushUIToData();
    if (VXLScriptErrorsController* errors = VXLScriptErrorsController::sharedScriptErrorsController())
        errors->reset();
    checkWindowReadyForModule(module);
    return module;
}

void VXLMEditorRunning::stopScript()
{
    if (VXLModule* module = prepareRun()) {
        // Stopping is a request: the state wanted is noted and the method returns without waiting
        // for the module.
        module->wantedState = vxl_ModuleStopped;
        module->preferencesDirty = true;
    }
}

void VXLMEditorRunning::restartScript()
{
    VXLModule* module = prepareRun();
    if (module == nullptr)
        return;
    // On the GUI thread prepareRun has just made the window, so the usual way is through the
    // window's flags, which leaves wantedState untouched. The other branch asks the module
    // directly when there is still no window.
    if (VXLModuleWindow* window = moduleToWindow(module)) {
        window->resetAllInstances = true;
        window->restartModule = true;
        bringToFront(window);
    } else {
        module->wantedState = vxl_ModuleRestart;
        module->preferencesDirty = true;
    }
}

void VXLMEditorRunning::resyncScript()
{
    VXLModule* module = prepareRun();
    if (module == nullptr)
        return;
    // The result indexes scriptDirty; a negative one means that the pop-up entry stands for no
    // handler, and nothing is marked.
    const int kind = VXLScriptEditController::handlerOfPopupIndex(host.scriptPopupIndex());
    if (kind >= 0)
        module->scriptDirty[kind] = true;
}

void VXLMEditorRunning::stopAllModules()
{
    // Unlike stopScript this skips prepareRun: no page is stored, no error cleared and no window
    // made.
    Ky3PlayerTools::Hold modules(VXLModuleManager::lock, VXLModuleManager::unlock);
    for (VXLModule* module : VXLModuleManager::modules) {
        module->wantedState = vxl_ModuleStopped;
        module->preferencesDirty = true;
    }
}

void VXLMEditorRunning::resetAllInstances()
{
    Ky3PlayerTools::Hold modules(VXLModuleManager::lock, VXLModuleManager::unlock);
    for (VXLModule* module : VXLModuleManager::modules)
        if (VXLModuleWindow* window = moduleToWindow(module)) {
            module->resetInstancesPending = true;
            window->resetAllInstances = true;
        }
}

// --- Saving -----------------------------------------------------------------------------------

void VXLMEditorRunning::saveAllModules()
{
    // Inspector first, then pages, then the write, so that saveAll sees edits that were still only
    // in the interface.
    host.uiToObj();
    host.flushUIToData();
    VXLModuleManager::saveAll();
}

void VXLMEditorRunning::saveAllModulesPrefs()
{
    VXLModuleManager::saveAll();
}

// --- Periodicals ------------------------------------------------------------------------------

void VXLMEditorRunning::periodical()
{
    // Requests made before this point stay in their flags and are served by the first pass after
    // initialization.
    if (!VXLModuleManager::initialized)
        return;
    // Tried once: while the render thread holds it the windows are updated
    // at the next pass.
    if (VXLModuleManager::tryLock()) {
        for (VXLModule* module : VXLModuleManager::modules)
            if (VXLModuleWindow* window = moduleToWindow(module))
                window->updateInstances();
        // Emptied only in a pass that got the lock; otherwise the set is kept for a later one.
        VXLModuleManager::prebuildLayersID.clear();
        VXLModuleManager::unlock();
    }
    // exchange reads and clears in one step, so a request set by another thread during the update
    // is not lost.
    if (updateAllAndModuleMenu.exchange(false)) {
        // The full update rebuilds the menu too. Clearing this flag before the work, not after,
        // lets a request that arrives meanwhile pass the test below.
        updateModuleMenu = false;
        host.updateAll();
        updateShowModuleMenu();
    }
    if (updateModuleMenu.exchange(false))
        updateShowModuleMenu();
    VXLCtrl::processPeriodicals();
}

void VXLMEditorRunning::mainThreadPeriodical()
{
    if (!pickMode)
        return;
    PexaUniString keyword;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        if (!keywordArrived)
            return;
        // One keyword ends the pick. The text is copied under the lock and the host is called
        // after it is released.
        pickMode = false;
        keywordArrived = false;
        keyword = keywordPickedString;
    }
    host.takePickedKeyword(keyword);
}

void VXLMEditorRunning::pythonThreadPeriodical()
{
    VXLModuleWindow::pythonThreadPeriodicalGlobal();
}

// --- Keyword picking ------------------------------------------------------------------------

void VXLMEditorRunning::keywordPicked(bool on)
{
    if (on) {
        std::lock_guard<std::recursive_mutex> hold(lock);
        // A pick switched off between arrival and hand-over leaves this flag set; without the
        // reset the next pick would deliver the old keyword at once.
        keywordArrived = false;
        pickMode = true;
    } else {
        pickMode = false;
    }
}

void VXLMEditorRunning::newkeywordSelectedInUI(const std::string& keyword)
{
    if (!pickMode)
        return;
    std::lock_guard<std::recursive_mutex> hold(lock);
    // A second keyword before the hand-over replaces the first.
    keywordArrived = true;
    // UTF-16 from the script's UTF-8, so a keyword with accents arrives whole.
    keywordPickedString = Ky3PlayerTools::convertToUniString(keyword.c_str());
}
