// What the module runtime asks of the module editor: the script-thread work
// of the module windows, the window of a module, the module menu, the edited
// mark and the report of handler errors. The built-in services have no
// windows and report each handler error as one line on standard error; the
// editor installs its own.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "PexaUniString.h"

class Ky3PureCompileScriptContext;
class Ky3PurePlayEvent;
struct Ky3PlayerDMXPacket;
struct Ky3PlayerMidiPacket;
class VXLModule;
class VXLModuleWindowHooks;

class VXLModuleEditorServices {
public:
    virtual ~VXLModuleEditorServices() = default;

    // The installed services, or the built-in ones.
    static VXLModuleEditorServices& get();
    // Installs services (not owned); null goes back to the built-in ones.
    // Only while no module pass runs.
    static void install(VXLModuleEditorServices* services);

    // Once per module pass, on the render thread, before the modules run.
    virtual void pythonThreadPeriodical() {}
    // The script editor commits its text to its module (before a panel's
    // play or pause).
    virtual void UItoScript() {}
    // The window of a module, or null.
    virtual VXLModuleWindowHooks* moduleToWindow(VXLModule*) { return nullptr; }
    // The module menu is to be rebuilt (a module changed its state).
    virtual void setUpdateModuleMenu() {}
    // Marks, or clears, the edited mark of the editor's window.
    virtual void setDocumentEdited(bool) {}
    // Makes sure the module has its window entry; called once a module
    // file's preferences were read.
    virtual void checkWindowReadyForModule(VXLModule*) {}
    // Flags every module that has a window for an instance rebuild (its
    // window rebuilds them; PERIODICAL and queued control events wait until
    // then). Takes the module lock.
    virtual void resetAllInstances();
    // The same for one module. Takes the module lock.
    virtual void resetInstancesOf(VXLModule* module);
    // The errors a handler run collected in context, on the render thread.
    // The built-in form prints one line per error on standard error:
    // "Vexalo - module NAME, handler KIND: last line of the error"; the same
    // module and handler is printed at most once a second, the next line
    // counting the ones left out.
    virtual void addContextErrors(VXLModule* module, int kind, const Ky3PureCompileScriptContext& context);

    // What the control views ask of the editor (main thread unless said).
    // The module at the selected row of the editor's list, or null.
    virtual VXLModule* selectionToModule() { return nullptr; }
    // Refreshes the attribute inspector from the control selection.
    virtual void updateObjAttr() {}
    // The snap switch and the texts of the two grid fields (read as
    // integers by the controls).
    virtual bool snapGridEnabled() { return false; }
    virtual std::string snapGridXText() { return std::string(); }
    virtual std::string snapGridYText() { return std::string(); }
    // Shows the group name of the control last added to the selection.
    virtual void setGroupNameField(const PexaUniString&) {}
    // Shows the current key and MIDI mappings on the module controls.
    virtual void applyMapsToUI() {}
    // The filters of key events and MIDI messages of the main document, on
    // the render thread: they hand the input to the running modules' EVENT
    // handlers, drive learnt controls and store descriptions while
    // learning. False keeps the input from the document. The built-in
    // services hand keys (kinds 7 and 8), MIDI and DMX to the modules, learn
    // nothing and let everything through; an editor's own filters hand the
    // input over themselves.
    virtual bool eventFilter(Ky3PurePlayEvent* event);
    virtual bool filterMidiPacket(Ky3PlayerMidiPacket* packet);
    // The same for DMX changes of the main document (render thread).
    virtual bool filterDMXPacket(Ky3PlayerDMXPacket* packet);
    // The front end set the controls' map mode (0 drive, 1 key learn, 2
    // MIDI learn; main thread): the editor redraws its module windows.
    virtual void setMapMode(int) {}

    // What the application front end asks of the editor and its tool
    // windows (main thread unless said). The built-in services have no
    // windows: these do nothing, the saves excepted.
    // Once the launch splash is gone: shows the windows of the modules not
    // stored as hidden.
    virtual void showInitiallyVisibleWindows() {}
    // Rebuilds the module menu.
    virtual void updateShowModuleMenu() {}
    // The quit's saves: every module file marked as changed (the editor
    // first stores what its pages hold), or only the preferences of modules
    // whose preferences changed. Built in: VXLModuleManager::saveAll.
    virtual void saveAllModules();
    virtual void saveAllModulesPrefs();
    // At termination: the arrangement of the editor's windows.
    virtual void saveWorkspaceState() {}
    // Every fourth pass of the player's main periodical.
    virtual void mainThreadPeriodical() {}
    // A keyword picked in the main interface (render thread).
    virtual void newkeywordSelectedInUI(const std::string&) {}
    // Whether the editor's window is the key window.
    virtual bool isEditorKeyWindow() { return false; }
    // The editor's own Clear (while its window is key).
    virtual void clear() {}
    // The keyword browser: the main interface's control keywords, once
    // after the launch splash; its periodical work.
    virtual void setupKeywords(const std::vector<std::string>&) {}
    virtual void keywordBrowserPeriodical() {}
    // The script output window takes text; false when there is none.
    virtual bool addString(const std::string&) { return false; }

private:
    struct Repeat {
        uint32_t printedAt = 0;
        bool printed = false;
        int leftOut = 0;
    };
    std::mutex repeatsMutex;
    std::map<std::string, Repeat> repeats;
};
