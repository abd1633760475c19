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

class Ky3PureCompileScriptContext;
class VXLModule;
class VXLModuleWindow;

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
    // The window of a module, or null.
    virtual VXLModuleWindow* moduleToWindow(VXLModule*) { return nullptr; }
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
    // The errors a handler run collected in context, on the render thread.
    // The built-in form prints one line per error on standard error:
    // "Vexalo - module NAME, handler KIND: last line of the error"; the same
    // module and handler is printed at most once a second, the next line
    // counting the ones left out.
    virtual void addContextErrors(VXLModule* module, int kind, const Ky3PureCompileScriptContext& context);

private:
    struct Repeat {
        uint32_t printedAt = 0;
        bool printed = false;
        int leftOut = 0;
    };
    std::mutex repeatsMutex;
    std::map<std::string, Repeat> repeats;
};
