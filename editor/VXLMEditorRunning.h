// The module editor's run-time side: the module windows (one per module, made
// on demand), running, stopping, restarting and resyncing the module the key
// window addresses, the module menu with its play and stop images, the
// editor's 0.1 s timer, the script-thread tick of the module windows, the
// hand-over of a keyword picked in the main interface, and the saves at quit.
//
// Threads: everything runs on the GUI thread except moduleToWindow (also the
// render thread, during the module pass), pythonThreadPeriodical,
// newkeywordSelectedInUI, setUpdateModuleMenu and resetAllInstances (render
// thread). The window map changes only on the GUI thread under the module
// lock; windowsLock (innermost) is held only to look an entry up, add or
// take it out. The keyword lock guards the picked keyword and its arrival
// flag between the render thread and the GUI thread; pickMode is an atomic
// written on the GUI thread.
//
// Key, MIDI and DMX input reaches the EVENT handlers of the playing modules
// through the editor services' filters: the editor's mapping hands keys and
// MIDI over in its own order, the built-in services hand over DMX and
// everything when no editor is installed.
#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "PexaUniString.h"

class QAction;
class QMenu;
class QTimer;
class QWidget;
class VXLModule;
class VXLModuleWindow;

// What the run-time side asks of the rest of the module editor.
class VXLMEditorRunningHost {
public:
    virtual ~VXLMEditorRunningHost() = default;
    // Whether the editor's window is the key (active) window.
    virtual bool isEditorKeyWindow() = 0;
    // The key window the commands address: the active window (this default),
    // or the window active before the program's menu window while that is
    // active (its menus are chosen there).
    virtual QWidget* keyWindow();
    // The module selected in the editor's list, or null.
    virtual VXLModule* selectionToModule() = 0;
    // The module page and the script page into the selected module.
    virtual void flushUIToData() = 0;
    // The inspector into the selected control.
    virtual void uiToObj() = 0;
    // The index of the script page's handler pop-up.
    virtual int scriptPopupIndex() = 0;
    // Every page shown again from the data.
    virtual void updateAll() = 0;
    // The picked keyword becomes the inspector's destination keyword and is
    // stored into the selected control's output map; the pick button is
    // released.
    virtual void takePickedKeyword(const PexaUniString& keyword) = 0;
};

class VXLMEditorRunning : public QObject {
    Q_OBJECT
public:
    // GUI thread; the 0.1 s timer starts at once.
    explicit VXLMEditorRunning(VXLMEditorRunningHost& host, QObject* parent = nullptr);
    ~VXLMEditorRunning() override;

    // Where the module windows live when the editor keeps them itself: find
    // answers the module's window or null (any thread), make makes it when
    // missing (GUI thread, module lock held) and answers it. Unset, the
    // windows are this object's own.
    void setWindowSource(std::function<VXLModuleWindow*(VXLModule*)> find,
                         std::function<VXLModuleWindow*(VXLModule*)> make);
    // The editor runs periodical() from its own timer instead.
    void stopTimer();

    // --- Module windows ------------------------------------------------------------------
    // The module's window, or null (any thread).
    VXLModuleWindow* moduleToWindow(VXLModule* module);
    // Makes the module's window when it has none (GUI thread; from another
    // thread the window is made on the GUI thread soon after).
    void checkWindowReadyForModule(VXLModule* module);
    // The module of a window being closed loses its window (the module was
    // removed or replaced).
    void moduleWindowWillClose(VXLModuleWindow* window);
    // The module the key window addresses: the list's selection while the
    // editor's window is key, the module of a key module window, else null.
    VXLModule* selectedWindowToModule();
    // Once the launch splash is gone: the windows of the modules not stored
    // as hidden come to the front (GUI thread; once the module lock is free,
    // VXLModuleWindowServices::whenModulesFree).
    void showInitiallyVisibleWindows();
    // Closes every window (before the modules go).
    void closeAll();

    // --- Module menu ----------------------------------------------------------------------
    QMenu* showModuleMenu();
    // One item per module in list order, with the play image when its wanted
    // state is play, else the stop image.
    void updateShowModuleMenu();
    // A module menu item: the module of that exact name gets its window
    // (made when it has none) in front; a title naming none does nothing.
    void showModule(const QString& title);
    // The two images, from the bundle's Resources (loaded on first use).
    static QIcon moduleRunningMenuIcon();
    static QIcon moduleStoppedMenuIcon();

    // --- Running ------------------------------------------------------------------------------
    // Each acts on selectedWindowToModule() (nothing without one), after the
    // pages were stored, the error window cleared and the window made.
    void stopScript();
    void restartScript();
    // The handler the script page shows is compiled again at the module's
    // next pass, without stopping it.
    void resyncScript();
    void stopAllModules();
    // Every module with a window rebuilds its panel instances at its next
    // update while it plays; PERIODICAL waits until then.
    void resetAllInstances();

    // --- Saving (the quit) ---------------------------------------------------------------------
    void saveAllModules();
    void saveAllModulesPrefs();

    // --- Periodicals ---------------------------------------------------------------------------
    // The 0.1 s timer: module windows' instance updates under the module
    // lock (tried once: while the render thread holds it they wait for the
    // next pass), the pre-build set emptied, the requested page and menu
    // updates, then the controls' periodicals.
    void periodical();
    // The player's main-thread work: the keyword hand-over.
    void mainThreadPeriodical();
    // The module pass's start (render thread).
    void pythonThreadPeriodical();
    // A module changed its state (render thread).
    void setUpdateModuleMenu() { updateModuleMenu = true; }
    void setUpdateAllAndModuleMenu() { updateAllAndModuleMenu = true; }

    // --- Keyword picking ---------------------------------------------------------------------
    // The pick button's state: on starts waiting for a keyword, off stops.
    void keywordPicked(bool on);
    // A keyword of the main interface (UTF-8, render thread): kept while
    // waiting, dropped otherwise.
    void newkeywordSelectedInUI(const std::string& keyword);
    bool isPickMode() const { return pickMode; }

private:
    // Stores the pages, clears the error window and makes the window of the
    // module the key window addresses; null when there is none.
    VXLModule* prepareRun();
    VXLModuleWindow* makeWindow(VXLModule* module);

    VXLMEditorRunningHost& host;
    QTimer* timer = nullptr;
    QPointer<QMenu> menu;

    std::mutex windowsLock;
    std::map<VXLModule*, std::unique_ptr<VXLModuleWindow>> module2WindowMap;
    std::function<VXLModuleWindow*(VXLModule*)> findWindow, madeWindow;

    std::atomic<bool> updateAllAndModuleMenu{false};
    std::atomic<bool> updateModuleMenu{false};

    std::atomic<bool> pickMode{false};
    std::recursive_mutex lock;  // the keyword lock
    bool keywordArrived = false;
    PexaUniString keywordPickedString;
};
