// The render thread's side of the application extension: the document tick,
// the commands served into the main document's functions, the calls into
// the script module, the end of the splash and the focused keyword.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <QCoreApplication>
#include <QMetaObject>

#include <cctype>
#include <cmath>
#include <cstdio>

#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerPanel.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureCompileScriptContext.h"
#include "Ky3PureDocument.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureScene.h"
#include "Ky3PureScript.h"
#include "VXLClientExt.h"
#include "VXLCtrl.h"
#include "VXLFrontNeighbours.h"
#include "VXLFrontWindows.h"
#include "VXLModule.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleManager.h"
#include "VXLScriptInterfaceCallFunction.h"
#include "VXLViewRefresher.h"
#include "VexaloUserDefaults.h"

namespace {

// The menu command words and the main document's function each calls.
const std::pair<const char*, const char*> commandTable[] = {
    {"IMPORTMEDIAS", "menuImportMedias"},
    {"SAVEAS", "menuSaveAs"},
    {"SAVE", "menuSave"},
    {"OPEN", "menuOpen"},
    {"DUPLICATE", "menuDuplicate"},
    {"CLEAR", "menuDelete"},
    {"SET_INPUT_FACTORY_SETTINGS", "menuSetInputFactorySettings"},
    {"COPY_LAYER_SET", "menuCopyLayerSet"},
    {"CLEARLAYERMEDIA", "menuClearLayer"},
    {"REMOVELAYER", "menuRemoveLayer"},
    {"DUPLICATELAYER", "menuDuplicateLayer"},
    {"ADDLAYER", "menuAddLayer"},
    {"CLEAR_LAYER_SET", "menuClearLayerSet"},
    {"SET_MIDI_MAP_DEFAULT", "menuSaveMidiMapAsDefault"},
    {"SET_KEYBOARD_MAP_DEFAULT", "menuSaveKeyboardMapAsDefault"},
    {"CLEAR_KEYBOARD_PANEL", "menuClearKeyboardMap"},
    {"SAVE_MAP_AS_DEFAULT", "menuSaveMapAsDefaults"},
    {"RESET_MAP", "menuResetMap"},
    {"CLEAR_MAP", "menuClearMap"},
    {"EXPORT_MIDI_MAP", "menuExportMidiMap"},
    {"IMPORT_MIDI_MAP", "menuImportMidiMap"},
    {"EXPORT_KEY_MAP", "menuExportKeyMap"},
    {"IMPORT_KEY_MAP", "menuImportKeyMap"},
    {"RESET_WINDOW_LOCATIONS", "menuResetLocations"},
    {"REIMPORT_ALL_MEDIAS", "menuReimportAllMedia"},
    {"NEW", "menuNew"},
    {"OPEN_LOGICAL_RECORD", "menuOpenLogicalRecord"},
    {"STOP_RECORD_TO_DISK", "menuStopRecordToDisk"},
    {"SCREENSHOT_OUTPUT", "menuScreenshotOutput"},
    {"SCREENSHOT_PREVIEW", "menuScreenshotPreview"},
    {"SAVE_LOGICAL_RECORD", "menuSaveLogicalRecord"},
};

// Works on its own copy, so the caller's text keeps its case. The cast to unsigned char is needed
// because toupper is undefined for negative values, which a plain char can hold for bytes above
// 127.
std::string upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

PexaUniString uni(const std::string& text)
{
    return Ky3PurePythonRuntime::utf8ToUni(text);
}

// A prepared call of the script module: made on first use, reused.
VXLScriptInterfaceCallFunction& prepared(VXLScriptInterfaceCallFunction& call, const char* name,
                                         std::initializer_list<VXLScriptInterfaceCallFunctionParamType> types)
{
    // Once the call is marked prepared, the name and the types are ignored. Each call object must
    // therefore serve one script function only, which is why the callers keep a separate static
    // for each.
    if (!call.prepared)
        call.init(PexaUniString(name), types);
    return call;
}

// A script number truncated toward zero into an int; 0 for what is no
// number, the nearest end for what lies outside.
int truncated(float value)
{
    // NaN compares false with both limits below, so without this test it would reach the cast,
    // which is undefined for it.
    if (std::isnan(value))
        return 0;
    // As a float this limit rounds up to 2147483648, the first value an int cannot hold. The next
    // float below it is 2147483520, which fits, so whatever passes this test is not too large for
    // the cast.
    if (value >= 2147483647.0f)
        return 2147483647;
    // The lowest int is written as a subtraction because 2147483648 itself is no int literal that
    // could be negated.
    if (value <= -2147483648.0f)
        return -2147483647 - 1;
    // The cast drops the fraction toward zero: 12.9 gives 12 and -1.9 gives -1.
    return static_cast<int>(value);
}

// Queues the task for the event loop of the application object's thread and returns without
// waiting. The task runs after the caller has gone on, so it must capture its values by copy. With
// no application object the task is dropped.
void onMainThread(std::function<void()> task)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

}  // namespace

// Looks the word up without regard to case: "SaveAs" becomes "SAVEAS" and gives "menuSaveAs". A
// word that is not in the table comes back unchanged, in its own case, so a command may also name
// a function of the main document directly.
std::string VXLClientExt::functionForWord(const std::string& word)
{
    const std::string key = upper(word);
    for (const auto& [command, function] : commandTable)
        if (key == command)
            return function;
    return word;
}

// Does its work at three rates: module time and Python periodicals on each tick, the output setup
// and view refresh on each third, and settings, script queries and queued commands on each fifth.
// Nothing happens before the launch or without a main document.
void VXLClientExt::documentThreadPeriodical()
{
    if (!launched)
        return;
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    Ky3PurePlayDocument* main = director != nullptr ? director->getMainDocument() : nullptr;
    if (main == nullptr)
        return;
    // While the splash is up, only its own check runs. Neither counter advances and queued
    // commands stay in the queue until a later tick.
    if (splashVisible) {
        splashVisiblePeriodical(*main);
        return;
    }
    VXLModuleManager::spendTime(false);
    VXLCtrl::processPyPeriodicals();
    // The counter goes 1, 2, 3 and is reset at 3, so this block runs on every third tick,
    // independently of the other counter.
    if (++slowActionsCounter2 > 2) {
        slowActionsCounter2 = 0;
        // The setup waits, marked, for a main document that has the calls.
        if (VXLScriptInterfaceCallFunction::interfaceLoaded())
            VXLFrontNeighbours::get().multiOutputPyUpdate();
        VXLViewRefresher::flush();
    }
    // Ticks one to four end here; the fifth makes the counter 5, passes and resets it. Everything
    // below runs at that slower pace.
    if (++slowActionsCounter <= 4)
        return;
    slowActionsCounter = 0;
    if (!fullScreenAtStartupTested) {
        // Set before the setting is read, so the stored value is looked at once per run, whatever
        // it turns out to be.
        fullScreenAtStartupTested = true;
        fullScreenAtStartup = false;
        VexaloPlist stored = VexaloUserDefaults::standardUserDefaults().objectForKey("VXL_FULLSCREEN_ATSTARTUP");
        // Only a stored boolean counts. A missing entry or one of another type leaves the start
        // windowed.
        if (stored && plist_get_node_type(stored.get()) == PLIST_BOOLEAN) {
            uint8_t flag = 0;
            plist_get_bool_val(stored.get(), &flag);
            fullScreenAtStartup = flag != 0;
        }
        if (fullScreenAtStartup)
            setFullscreen();
    }
    // Asked once, so that the steps below agree on whether the script module can be called in this
    // pass.
    const bool scriptInterface = VXLScriptInterfaceCallFunction::interfaceLoaded();
    if (scriptInterface) {
        updateRecordFunctions();
        readProjectChanged();
    }
    finishSaveForQuestion();
    // The exchange takes the request and clears it in one step, so a request set during the call
    // is kept for the next pass. It stands first in the condition, so a request made while the
    // script interface is not loaded is used up without a call.
    if (removeFocusFromVexalo.exchange(false) && scriptInterface) {
        static VXLScriptInterfaceCallFunction unfocused;
        prepared(unfocused, "unfocusedControl", {}).callFunction();
    }
    if (!mapsAppliedToUI) {
        mapsAppliedToUI = true;
        VXLModuleEditorServices::get().applyMapsToUI();
    }
    // Projects handed over wait while a dialog of the main document is
    // open: its answer belongs to the project that asked. The project its
    // Open dialog chose after a change made while it was open goes the
    // same way, first: the question about the changed project comes now.
    if (!scriptInterface || !readDialogOpen()) {
        // The script is asked before the two locks are taken, so other threads never wait for it
        // on them.
        const std::string chosen = scriptInterface ? readProjectToOpen() : std::string();
        // Both locks are held together, waitingDocumentsLock first, so that the paths move into
        // the command queue as one step. Code that needs both must take them in this same order.
        std::lock_guard<std::mutex> waiting(waitingDocumentsLock);
        std::lock_guard<std::mutex> commands(cmdLock);
        if (!chosen.empty())
            cmdArray.push_back("DIRECT_OPEN_FILE*" + chosen);
        for (const std::string& path : waitingDocuments)
            cmdArray.push_back("DIRECT_OPEN_FILE*" + path);
        waitingDocuments.clear();
    }
    // The queue is taken out whole and served without the lock: a function
    // may queue a command (served at the next fifth tick), and the main
    // thread appends meanwhile without waiting for the scripts.
    std::vector<std::string> commands;
    {
        std::lock_guard<std::mutex> lock(cmdLock);
        commands.swap(cmdArray);
    }
    for (const std::string& command : commands)
        serveCommand(command);
}

// Asks the script module and also keeps the answer in projectChanged. Only a result of exactly 1
// means changed; without the script interface the project is reported as unchanged and nothing is
// called.
bool VXLClientExt::readProjectChanged()
{
    static VXLScriptInterfaceCallFunction isProjectChanged;
    projectChanged = VXLScriptInterfaceCallFunction::interfaceLoaded() &&
                     prepared(isProjectChanged, "isProjectChanged", {}).callFunctionIntResult() == 1;
    return projectChanged;
}

bool VXLClientExt::readDialogOpen()
{
    static VXLScriptInterfaceCallFunction isDialogOpen;
    return VXLScriptInterfaceCallFunction::interfaceLoaded() &&
           prepared(isDialogOpen, "isDialogOpen", {}).callFunctionIntResult() == 1;
}

// Unlike the two queries above, this one does not check that the script interface is loaded; the
// caller must do so first.
std::string VXLClientExt::readProjectToOpen()
{
    static VXLScriptInterfaceCallFunction takeProjectToOpen;
    return Ky3PurePythonRuntime::uniToUtf8(
        prepared(takeProjectToOpen, "takeProjectToOpen", {}).callFunctionTextResult());
}

// Called right after the save and again on each fifth tick, because the save may have opened a
// dialog whose answer comes later. It does nothing until that dialog is closed.
void VXLClientExt::finishSaveForQuestion()
{
    if (!saveForQuestionOpen || readDialogOpen())
        return;
    // Cleared before the task is queued, so one save continues once.
    saveForQuestionOpen = false;
    // The capture is evaluated here, on the render thread, so the script is not called from the
    // main thread. A project still changed after the save counts as not saved.
    onMainThread([this, saved = !readProjectChanged()] { continueAfterSave(saved); });
}

void VXLClientExt::serveCommand(const std::string& queued)
{
    // A command the user confirmed after the project question comes behind
    // a "!"; the others that would replace a changed project ask it first.
    const bool confirmed = !queued.empty() && queued[0] == '!';
    const std::string command = confirmed ? queued.substr(1) : queued;
    // A project path may hold "*": only the first one ends the word.
    const std::size_t star = command.find('*');
    // Without a star the position is npos, and substr then gives the whole command as the word.
    const std::string word = command.substr(0, star);
    const std::string key = upper(word);
    if (key == "SAVE_FOR_QUESTION") {
        callMainFunction("menuSave", "");
        // The flag must be set after the call and before the next line, which returns at once
        // without it. A save that opens no dialog is thus finished in this same tick.
        saveForQuestionOpen = true;
        finishSaveForQuestion();
        return;
    }
    // The script query stands last in the condition, so it is made only for unconfirmed commands
    // that would replace the project.
    if (!confirmed && (key == "OPEN" || key == "NEW" || key == "DIRECT_OPEN_FILE") && readProjectChanged()) {
        // The command is captured by copy, without a mark, since the list it came from is gone by
        // the time the main thread runs the task.
        onMainThread([this, command] { askSaveProject(command); });
        return;
    }
    if (key == "DIRECT_OPEN_FILE") {
        // A missing star or an empty path opens nothing.
        if (star != std::string::npos && star + 1 < command.size())
            callMainFunction("directOpenFile", command.substr(star + 1), true);
    } else if (key == "UPDATE_INPUT_MODE") {
        // Copied once, so both comparisons below see the same value even if the mode changes
        // meanwhile. Values other than 1 and 2 count as NORMAL.
        const int mode = inputMode;
        callMainFunction("menuUpdateInputMode", mode == 1 ? "MIDI" : mode == 2 ? "KEYBOARD" : "NORMAL");
    } else if (key == "UPDATE_MOUSE_MODE") {
        const int mode = mouseMode;
        callMainFunction("menuUpdateMouseMode", mode == 1 ? "DESK" : mode == 2 ? "DESK_CIRCULAR" : "FREE");
    } else if (key == "LOOK_AT_PROJECT_FOR_QUIT") {
        // The answer is fetched here and handed over as a value, so the main thread need not call
        // the script.
        onMainThread([this, changed = readProjectChanged()] { quitLookedAtProject(changed); });
    } else if (key == "UPDATE_FULL_SCREEN") {
        // The setup sent again with the mode's change (setOutputMode) comes
        // first, whichever tick would sync it.
        if (VXLScriptInterfaceCallFunction::interfaceLoaded())
            VXLFrontNeighbours::get().multiOutputPyUpdate();
        const int mode = fullscreenMode;
        callMainFunction("menuUpdateOutput", mode == 1 ? "FULLSCREEN" : mode == 2 ? "SYPHONSCREEN" : "WINDOWED");
    } else if (!word.empty()) {
        // Table commands take no argument: text behind a star is dropped, so "SAVE*x" calls
        // menuSave with an empty text.
        callMainFunction(functionForWord(word), "");
    }
}

// Calls a function of the main document with its own name as the message and the attributes as the
// argument. Without a main document the call is dropped silently.
void VXLClientExt::callMainFunction(const std::string& name, const std::string& attributes, bool path)
{
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    Ky3PurePlayDocument* main = director != nullptr ? director->getMainDocument() : nullptr;
    if (main == nullptr)
        return;
    const PexaUniString function = uni(name);
    // Held to the end of the function, since making the two objects, the call and their release
    // all need the Python lock.
    Ky3PurePythonLock python;
    PyObject* message = Ky3PlayerTools::uniToPyString(function);
    // A path keeps its bytes, so that a name that is not UTF-8 opens.
    PyObject* argument =
        path ? Ky3PlayerTools::pathToPyString(attributes) : Ky3PlayerTools::uniToPyString(uni(attributes));
    // Set for the length of the call only, so that code run by it can find its document;
    // afterwards it goes back to null.
    Ky3PurePlayDocDirector::currentProcessingDocument = main;
    main->callFunction(function, message, argument);
    Ky3PurePlayDocDirector::currentProcessingDocument = nullptr;
    Ky3PurePythonRuntime::release(message);
    Ky3PurePythonRuntime::release(argument);
}

void VXLClientExt::updateRecordFunctions()
{
    static VXLScriptInterfaceCallFunction getTimeRecord;
    // Stored as whole units, so 12.9 is kept as 12.
    recordTotalTime = truncated(prepared(getTimeRecord, "getTimeRecord", {}).callFunctionFloatResult());

    VXLFrontNeighbours& neighbours = VXLFrontNeighbours::get();
    VXLRecordRenderInfo info;
    if (neighbours.takeLogicalRender(info)) {
        static VXLScriptInterfaceCallFunction startLogicalRender;
        // The order of the types must match the indexes filled below: texts at 0 and 6, numbers
        // elsewhere.
        VXLScriptInterfaceCallFunction& call =
            prepared(startLogicalRender, "startLogicalRender",
                     {vxl_ParamString, vxl_ParamInt, vxl_ParamInt, vxl_ParamInt, vxl_ParamInt, vxl_ParamInt,
                      vxl_ParamString, vxl_ParamInt, vxl_ParamInt});
        call.params[0].stringValue = uni(info.codec);
        call.params[1].intValue = info.width;
        call.params[2].intValue = info.height;
        call.params[3].intValue = info.fps;
        call.params[4].intValue = info.start;
        call.params[5].intValue = info.end;
        call.params[6].stringValue = uni(info.outputFile);
        call.params[7].intValue = info.spatialQuality;
        call.params[8].intValue = info.temporalQuality;
        call.callFunction();
    }
    // Emptied so that no value of a logical render just started carries over into the recording
    // below.
    info = VXLRecordRenderInfo();
    if (neighbours.takeRecordToDisk(info)) {
        static VXLScriptInterfaceCallFunction startRecordToDisk;
        // This call has no start and end, so the output file is at index 4 here, not at 6 as
        // above.
        VXLScriptInterfaceCallFunction& call =
            prepared(startRecordToDisk, "startRecordToDisk",
                     {vxl_ParamString, vxl_ParamInt, vxl_ParamInt, vxl_ParamInt, vxl_ParamString, vxl_ParamInt,
                      vxl_ParamInt});
        call.params[0].stringValue = uni(info.codec);
        call.params[1].intValue = info.width;
        call.params[2].intValue = info.height;
        call.params[3].intValue = info.fps;
        call.params[4].stringValue = uni(info.outputFile);
        call.params[5].intValue = info.spatialQuality;
        call.params[6].intValue = info.temporalQuality;
        call.callFunction();
    }
}

// Ends the splash at the first tick on which some panel of the main document is visible; until
// then it only looks.
void VXLClientExt::splashVisiblePeriodical(Ky3PurePlayDocument& main)
{
    bool shown = false;
    for (Ky3PlayerPanel* panel : main.panels)
        if (panel != nullptr && panel->visible()) {
            shown = true;
            break;
        }
    if (!shown)
        return;
    // From the next tick on, the periodical takes its normal path, so the steps below run once per
    // splash.
    splashVisible = false;
    importVexaloScriptKeywords(main);
    installInputFilters();
    // The windows are handled on the main thread. The pointer is tested when the task runs, not
    // when it is queued.
    onMainThread([this] {
        if (frontWindows)
            frontWindows->hideSplash();
        VXLModuleEditorServices::get().showInitiallyVisibleWindows();
    });
    Ky3PlayerMediaManagerBase::setInitialMemory();
}

// Runs a one-line script in the main document's global scene and reads the keyword list from the
// dictionary given as its locals. Without a scene or script interface the list is stored empty,
// but still marked ready.
void VXLClientExt::importVexaloScriptKeywords(Ky3PurePlayDocument& main)
{
    Ky3PureScene* root = main.document ? main.document->globalScene : nullptr;
    main.plugFunction = &VXLModuleManager::docplugFunc;
    std::vector<std::string> keywords;
    if (root != nullptr && VXLScriptInterfaceCallFunction::interfaceLoaded()) {
        Ky3PurePythonLock python;
        Ky3PureActionScript* script = root->createNewActionScript(ky3_ActionFunction);
        // A dictionary of its own receives the script's assignment, so that "kattr" can be read
        // back after the run.
        PyObject* locals = PyDict_New();
        if (script != nullptr && locals != nullptr) {
            script->functionName = PexaUniString("__VEXALO_GET_CTRL_KEYWORDS");
            script->setScript(PexaUniString("kattr = vexaloscriptinterface.getKeywords()\n"));
            Ky3PureCompileScriptContext context;
            context.document = main.document.get();
            context.pyDocument = main.pyDocument;
            context.scene = root;
            context.actionType = ky3_ActionFunction;
            context.executeCode = true;
            context.localDict = locals;
            script->processScript(context);
            // This is a borrowed reference: it is not released here and is valid only while the
            // dictionary lives, hence the release of locals after the loop.
            PyObject* list = PyDict_GetItemString(locals, "kattr");
            if (list != nullptr && PyList_Check(list)) {
                for (Py_ssize_t i = 0; i < PyList_Size(list); ++i) {
                    PyObject* item = PyList_GetItem(list, i);
                    // Items that are not text are skipped; the rest of the list is still used.
                    if (item != nullptr && PyUnicode_Check(item))
                        keywords.push_back(Ky3PurePythonRuntime::uniToUtf8(Ky3PlayerTools::pyToUniString(item)));
                }
            } else if (list != nullptr) {
                std::fprintf(stderr, "Vexalo: the main interface's keywords are no list; the browser gets none\n");
            }
        }
        Py_XDECREF(locals);
        // An error left by the script is cleared while the lock is held, so it does not show up in
        // a later, unrelated Python call.
        PyErr_Clear();
    }
    // The Python lock has been released at the end of the block above, so the two locks are not
    // held together here.
    std::lock_guard<std::mutex> lock(keywordsLock);
    scriptKeywords = std::move(keywords);
    // State 1 means a list is ready to be fetched and 2 that it was passed on. It is set after the
    // list, so a reader that sees 1 finds the new keywords.
    scriptKeywordsState = 1;
}

// Passes the imported keywords to the editor services once per import and returns at once when
// there is nothing new.
void VXLClientExt::prepareUIScriptKeywords()
{
    if (scriptKeywordsState != 1)
        return;
    std::vector<std::string> keywords;
    {
        std::lock_guard<std::mutex> lock(keywordsLock);
        // Copied under the lock, so that the setup below runs without holding it.
        keywords = scriptKeywords;
    }
    scriptKeywordsState = 2;
    VXLModuleEditorServices::get().setupKeywords(keywords);
}

// Asks the script module for the focused control, selects that keyword in the editor and tells the
// playing modules through their keyword event.
void VXLClientExt::mouseDownInVexaloMainUI()
{
    if (!VXLScriptInterfaceCallFunction::interfaceLoaded())
        return;
    static VXLScriptInterfaceCallFunction getValue;
    VXLScriptInterfaceCallFunction& call = prepared(getValue, "getValue", {vxl_ParamString, vxl_ParamInt, vxl_ParamString});
    call.params[0].stringValue = PexaUniString("ctrl_ui_focusedControl");
    call.params[1].intValue = 0;
    call.params[2].stringValue = PexaUniString("");
    PyObject* result = call.callFunctionObjResult();
    // Taken only after the call, and needed from here on because the result object is examined,
    // shared and released.
    Ky3PurePythonLock python;
    // No result or one that is not text ends the function; the reference is still given back.
    if (result == nullptr || !PyUnicode_Check(result)) {
        Py_XDECREF(result);
        return;
    }
    const PexaUniString keyword = Ky3PlayerTools::pyToUniString(result);
    VXLModuleEditorServices::get().newkeywordSelectedInUI(Ky3PurePythonRuntime::uniToUtf8(keyword));
    PyObject* parameters = PyDict_New();
    if (parameters != nullptr) {
        PyObject* name = PyUnicode_FromString("ctrl_ui_focusedControl");
        PyObject* layer = PyLong_FromLong(0);
        // The dictionary takes its own reference to each value, so name and layer are released
        // right after, while result is kept until the end.
        PyDict_SetItemString(parameters, "keyword", name);
        PyDict_SetItemString(parameters, "param", result);
        PyDict_SetItemString(parameters, "layer", layer);
        Py_XDECREF(name);
        Py_XDECREF(layer);
        // Taken while the Python lock is held, and kept so that the module list stays the same
        // during the loop.
        VXLModuleManager::lock();
        // Modules that are not playing or have no keyword event script are passed over. The others
        // are all handed the same dictionary object.
        for (VXLModule* module : VXLModuleManager::modules)
            if (module->currentState == vxl_ModulePlaying && module->scripts[vxl_KEYWORDEVENT].length > 0)
                module->callScript(vxl_KEYWORDEVENT, parameters, nullptr);
        VXLModuleManager::unlock();
        Py_DECREF(parameters);
    }
    PyErr_Clear();
    Py_DECREF(result);
}
