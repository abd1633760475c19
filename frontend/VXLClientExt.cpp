/*
 * Runs the front end's menu and panel actions, the host's main-thread hooks and the questions that
 * come before a quit. Actions for the scripts append a command word to a queue under cmdLock,
 * which refuses words until launch opens it; windows and panels are handled directly. A quit goes
 * in stages: askQuit picks the question, the answer stores quitSteps, lookAtProjectForQuit gets a
 * reading of the project, and quitLookedAtProject asks about saving or runs the steps, which end
 * in quitWith. The host has to call earlyInitialize before launch for the splash to have a window,
 * and applicationWillTerminate takes the windows and callbacks down again.
 */
#include "VXLClientExt.h"

#include <QApplication>
#include <QDesktopServices>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include "Ky3PlayerClient.h"
#include "Ky3PlayerHost.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerThreadBalance.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayDocDirector.h"
#include "VXLCanvasPreviews.h"
#include "VXLCtrl.h"
#include "VXLFrontEndFocus.h"
#include "VXLFrontEndWindows.h"
#include "VXLFrontNeighbours.h"
#include "VXLFrontWindows.h"
#include "VXLHandlerWatchdog.h"
#include "VXLInfoController.h"
#include "VXLMenuItemFlags.h"
#include "VXLModule.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleManager.h"
#include "VXLPreferences.h"
#include "VXLRecordSettings.h"
#include "VXLSoundAnalysisConfigController.h"
#include "VXLMultiProjSetup.h"
#include "VXLViewRefresher.h"
#include "VexaloPropertyList.h"
#include "VexaloUserDefaults.h"

namespace {

// Set by launch and cleared by the destructor; atomic, so that a thread other than the main one
// can load it.
std::atomic<VXLClientExt*> sharedClientPtr{nullptr};

// The step after the project question that is no command: the quit.
const std::string quitAfterSave;

// The command of Quit's look at the project: the render thread reads
// whether the project changed and hands the answer back.
const char* const quitLookCommand = "LOOK_AT_PROJECT_FOR_QUIT";

using Action = void (VXLClientExt::*)();

// Every action by name, menu items and panel answers alike.
const std::vector<std::pair<std::string, Action>>& actionTable()
{
    // Null marks a name that is known but does nothing: runAction still returns true for it and
    // validate disables it. The order of the rows is the order actionNames hands out, so a new
    // action goes where its menu item stands.
    static const std::vector<std::pair<std::string, Action>> table = {
        {"showAbout", &VXLClientExt::showAbout},
        {"showPreferences", &VXLClientExt::showPreferences},
        {"showHelp", &VXLClientExt::showHelp},
        {"showModulesManual", nullptr},
        {"showOnlineForum", nullptr},
        {"showInfoPanel", &VXLClientExt::showInfoPanel},
        {"showSoundAnalysisConfigPanel", &VXLClientExt::showSoundAnalysisConfigPanel},
        {"showThreadBalance", &VXLClientExt::showThreadBalance},
        {"askQuit", &VXLClientExt::askQuit},
        {"askNew", &VXLClientExt::askNew},
        {"open", &VXLClientExt::open},
        {"save", &VXLClientExt::save},
        {"saveAs", &VXLClientExt::saveAs},
        {"importMedia", &VXLClientExt::importMedia},
        {"reimportAllMedias", &VXLClientExt::reimportAllMedias},
        {"showLogicalRecord", &VXLClientExt::showLogicalRecord},
        {"showRecordToDisk", &VXLClientExt::showRecordToDisk},
        {"saveLogicalRecord", &VXLClientExt::saveLogicalRecord},
        {"openLogicalRecord", &VXLClientExt::openLogicalRecord},
        {"stopRecordToDisk", &VXLClientExt::stopRecordToDisk},
        {"screenshotOutput", &VXLClientExt::screenshotOutput},
        {"screenshotPreview", &VXLClientExt::screenshotPreview},
        {"duplicate", &VXLClientExt::duplicate},
        {"clear", &VXLClientExt::clear},
        {"askCopyLayerSetPanel", &VXLClientExt::askCopyLayerSetPanel},
        {"askClearLayerSetPanel", &VXLClientExt::askClearLayerSetPanel},
        {"addLayer", &VXLClientExt::addLayer},
        {"duplicateLayer", &VXLClientExt::duplicateLayer},
        {"removeLayer", &VXLClientExt::removeLayer},
        {"clearLayerMedia", &VXLClientExt::clearLayerMedia},
        {"setInputModeNormal", &VXLClientExt::setInputModeNormal},
        {"setInputModeMidi", &VXLClientExt::setInputModeMidi},
        {"setInputModeKeyboard", &VXLClientExt::setInputModeKeyboard},
        {"askSaveMapAsDefaultSettings", &VXLClientExt::askSaveMapAsDefaultSettings},
        {"askResetMapSettings", &VXLClientExt::askResetMapSettings},
        {"askClearMapSettings", &VXLClientExt::askClearMapSettings},
        {"exportMidiMap", &VXLClientExt::exportMidiMap},
        {"importMidiMap", &VXLClientExt::importMidiMap},
        {"exportKeyMap", &VXLClientExt::exportKeyMap},
        {"importKeyMap", &VXLClientExt::importKeyMap},
        {"setWindowed", &VXLClientExt::setWindowed},
        {"askconfirmFullScreenPanel", &VXLClientExt::askconfirmFullScreenPanel},
        {"setSyphonscreen", &VXLClientExt::setSyphonscreen},
        {"setFullscreenAtStartup", &VXLClientExt::setFullscreenAtStartup},
        {"setMouseModeFree", &VXLClientExt::setMouseModeFree},
        {"setMouseModeLocked", &VXLClientExt::setMouseModeLocked},
        {"setMouseModeLockedCircular", &VXLClientExt::setMouseModeLockedCircular},
        {"resetLocations", &VXLClientExt::resetLocations},
        {"showMultiOutput", &VXLClientExt::showMultiOutput},
        // Panel answers.
        {"doQuit", &VXLClientExt::doQuit},
        {"abortQuit", &VXLClientExt::abortQuit},
        {"doQuitSaveModules", &VXLClientExt::doQuitSaveModules},
        {"doQuitDontSaveModules", &VXLClientExt::doQuitDontSaveModules},
        {"abortQuitSaveModule", &VXLClientExt::abortQuitSaveModule},
        {"doSaveProject", &VXLClientExt::doSaveProject},
        {"doDontSaveProject", &VXLClientExt::doDontSaveProject},
        {"abortSaveProject", &VXLClientExt::abortSaveProject},
        {"doNew", &VXLClientExt::doNew},
        {"abortNew", &VXLClientExt::abortNew},
        {"doCopyLayerSetPanel", &VXLClientExt::doCopyLayerSetPanel},
        {"abortCopyLayerSetPanel", &VXLClientExt::abortCopyLayerSetPanel},
        {"doClearLayerSetPanel", &VXLClientExt::doClearLayerSetPanel},
        {"abortClearLayerSetPanel", &VXLClientExt::abortClearLayerSetPanel},
        {"doSaveMapAsDefaultSettings", &VXLClientExt::doSaveMapAsDefaultSettings},
        {"abortSaveMapAsDefaultSettings", &VXLClientExt::abortSaveMapAsDefaultSettings},
        {"doResetMapSettings", &VXLClientExt::doResetMapSettings},
        {"abortResetMapSettings", &VXLClientExt::abortResetMapSettings},
        {"doClearMapSettings", &VXLClientExt::doClearMapSettings},
        {"abortClearMapSettings", &VXLClientExt::abortClearMapSettings},
        {"doConfirmFullScreenPanel", &VXLClientExt::doConfirmFullScreenPanel},
        {"abortconfirmFullScreenPanel", &VXLClientExt::abortconfirmFullScreenPanel},
    };
    return table;
}

// A stored number as an int; false when nothing or no number is stored.
bool storedInt(const char* key, int& value)
{
    VexaloPlist stored = VexaloUserDefaults::standardUserDefaults().objectForKey(key);
    if (!stored)
        return false;
    switch (plist_get_node_type(stored.get())) {
    case PLIST_UINT:
        value = static_cast<int>(VexaloPropertyList::integerValue(stored.get()));
        return true;
    // A stored boolean counts as a number too: true reads as 1, false as 0.
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(stored.get(), &flag);
        value = flag != 0 ? 1 : 0;
        return true;
    }
    case PLIST_REAL: {
        double real = 0;
        plist_get_real_val(stored.get(), &real);
        // Written as a negation so that NaN, for which both comparisons are false, is refused as
        // well. Casting a value outside the range of int would be undefined behaviour.
        if (!(real > -2147483648.0 && real < 2147483648.0))
            return false;
        // The cast cuts towards zero: 1.9 gives 1, and 2147483647.5, which passes the test above,
        // gives 2147483647.
        value = static_cast<int>(real);
        return true;
    }
    default:
        // A number stored as text, such as "1", ends here and is refused; launch then uses
        // storedExists to tell this case from a key that was never stored.
        return false;
    }
}

// True for a stored value of whatever type, for keys whose mere presence decides.
bool storedExists(const char* key)
{
    return static_cast<bool>(VexaloUserDefaults::standardUserDefaults().objectForKey(key));
}

// The node belongs to this function from the call on and is freed here: callers pass one freshly
// made and must not use it again.
void store(const char* key, plist_t value)
{
    VexaloUserDefaults::standardUserDefaults().setObject(value, key);
    plist_free(value);
}

}  // namespace

// By default the quit ends Qt's event loop. quitWith tests the function before calling it, so it
// may also be left empty.
VXLClientExt::VXLClientExt()
    : terminateApplication([] { QCoreApplication::quit(); })
{
}

VXLClientExt::~VXLClientExt()
{
    VXLClientExt* self = this;
    // Clears the shared pointer only while it still names this object, so that another instance
    // launched later stays registered. A failed exchange writes the current value into its first
    // argument, hence the local copy.
    sharedClientPtr.compare_exchange_strong(self, nullptr);
    // Widgets outliving the application are left to the process's end.
    if (QCoreApplication::instance() == nullptr) {
        // release() gives up ownership without deleting, so the widgets' destructors do not run
        // when the members go. While the application still exists this is skipped and the members
        // delete their windows as usual.
        static_cast<void>(frontWindows.release());
        static_cast<void>(prefs.release());
        static_cast<void>(infoWindow.release());
        static_cast<void>(soundAnalysisWindow.release());
        static_cast<void>(multiOutputSetup.release());
        static_cast<void>(logicalRecordPanel.release());
        static_cast<void>(recordToDiskPanel.release());
    }
}

VXLClientExt* VXLClientExt::sharedClientExt()
{
    return sharedClientPtr.load();
}

// --- Hooks -----------------------------------------------------------------------

void VXLClientExt::makePreferences()
{
    // A second call keeps the preferences already made. Call it before earlyInitialize, which
    // passes over preferences that do not exist yet. The callback returns false as long as launch
    // has not opened the queue.
    if (!prefs)
        prefs = std::make_unique<VXLPreferences>([this](const std::string& command) { return appendCommand(command); });
}

void VXLClientExt::earlyInitialize()
{
    if (prefs)
        prefs->earlyInitialize();
    modules.earlyInitialize();
    // Widgets need a QApplication; with a plain QCoreApplication frontWindows stays null, which is
    // why the later uses test it.
    if (!frontWindows && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        frontWindows = std::make_unique<VXLFrontWindows>(*this);
}

void VXLClientExt::launchPython()
{
    modules.launchPython();
}

void VXLClientExt::launch()
{
    // Published before the rest of the launch, so that code called from here on already finds the
    // extension.
    sharedClientPtr = this;
    VXLViewRefresher::initViewRefresher();
    // The host launches the embedded documents right after this hook.
    if (frontWindows)
        frontWindows->showSplash();
    // Set even when there is no splash window: until it is cleared, validate keeps Quit disabled
    // and tickServesCommands answers false.
    splashVisible = true;
    {
        std::lock_guard<std::mutex> lock(cmdLock);
        // The queue has to open before the preferences initialize and before setMouseMode runs
        // below, because appendCommand refuses and loses what comes earlier.
        cmdQueueMade = true;
    }
    inputMode = 0;
    if (prefs)
        prefs->initialize();
    VXLCanvasPreviews::init();
    // The multi-output setup: read, stored again and handed to the scripts.
    if (!multiOutputSetup && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr)
        multiOutputSetup = std::make_unique<VXLMultiProjSetup>();
    // The list is moved out first, so the loop walks a vector of its own and the member is left
    // empty. The setups are imported in the order they were handed over, after the multi-output
    // setup was made.
    for (const std::string& path : std::exchange(waitingSetups, {}))
        VXLFrontNeighbours::get().importFileSetup(path);
    // The record panels, whose requests the tick hands to the scripts.
    if (!logicalRecordPanel && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        logicalRecordPanel = std::make_unique<VXLLogicalRecordController>(recordTotalTime);
        recordToDiskPanel = std::make_unique<VXLRecordToDiskController>();
    }
    // The module runtime with the module windows.
    modules.launch();
    VXLModuleEditorServices::get().updateShowModuleMenu();
    // A module window that became key: the next fifth tick unfocuses the
    // main interface's control.
    VXLFrontEndFocus::install([this] {
        // Only raises a flag, because this runs outside the render thread; the flag is atomic for
        // the tick that reads it.
        removeFocusFromVexalo = true;
        return true;
    });
    // A new module window opens clear of the output and the preview.
    VXLFrontEndWindows::install(&VXLFrontWindows::outputFrames);
    mouseMode = 0;
    int stored = 0;
    if (storedInt("VXL_MOUSE_MODE", stored)) {
        // A stored 0, 1 or 2 goes through setMouseMode, which stores it again and queues
        // UPDATE_MOUSE_MODE. Another number, say 7, is only kept in mouseMode: no command is
        // queued, and none of the three mouse items is checked, since validate compares with 0 to
        // 2.
        if (stored >= 0 && stored <= 2)
            setMouseMode(stored);
        else
            mouseMode = stored;
    } else if (storedExists("VXL_MOUSE_MODE")) {
        std::fprintf(stderr, "Vexalo: the stored mouse mode is no number; the mouse stays free\n");
    }
    fullscreenMode = 0;
    // Last, because openFile, quitRequested and tickServesCommands take this flag to mean that
    // everything above is in place.
    launched = true;
}

void VXLClientExt::mainThreadPeriodical()
{
    prepareUIScriptKeywords();
    if (prefs)
        prefs->mainThreadPeriodical();
    modules.mainThreadPeriodical();
    VXLCanvasPreviews::spendTime();
    VXLModuleEditorServices& editor = VXLModuleEditorServices::get();
    editor.keywordBrowserPeriodical();
    editor.mainThreadPeriodical();
}

bool VXLClientExt::openFile(const std::string& path)
{
    std::string extension = std::filesystem::path(path).extension().string();
    // Only the copy of the extension is lowered, so "Show.VXL" matches while its path is passed on
    // unchanged. The lambda takes unsigned char because std::tolower is undefined for the negative
    // values a plain char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".vxl") {
        std::lock_guard<std::mutex> lock(waitingDocumentsLock);
        // The project is only noted here, under its own lock, and this works before launch too;
        // the render thread opens it later.
        waitingDocuments.push_back(path);
        return true;
    }
    if (extension == ".vxo") {
        // The setup is made at launch: a setup of the command line waits
        // for it.
        if (launched)
            VXLFrontNeighbours::get().importFileSetup(path);
        else
            waitingSetups.push_back(path);
        return true;
    }
    // Also reached by a path without an extension.
    return false;
}

void VXLClientExt::applicationDidBecomeActive()
{
    // The program's windows come forward, under its full-screen outputs
    // (each covers its display whole, as the audience sees it); the windows
    // that stay on top (the questions, the alerts) and the modal ones stay
    // above those, where they are answered. Each group keeps the order its
    // windows stand in (Qt's list of them has none), so that an open setup
    // window stays above the module windows under it.
    const auto onTop = [](const QWidget* window) {
        return window->isModal() || window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    };
    // Hidden widgets and those that have no native window yet are left out, since the raising
    // works on QWindow handles.
    std::vector<QWindow*> ordinary, above;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowHandle() != nullptr)
            (onTop(window) ? above : ordinary).push_back(window->windowHandle());
    // Each of the three calls raises its group above the one before, so their order decides which
    // group ends on top.
    Ky3PlayerClient::raiseKeepingTheirOrder(ordinary);
    Ky3PlayerClient::raiseFullScreenWindows();
    Ky3PlayerClient::raiseKeepingTheirOrder(above);
}

void VXLClientExt::receiveOutputStdOut(const std::string& text)
{
    // The editor is offered the text first; the module runtime gets it only when addString returns
    // false.
    if (!VXLModuleEditorServices::get().addString(text))
        modules.receiveOutputStdOut(text);
}

void VXLClientExt::prepareForTerminate()
{
    // A quit that did not come through a quit answer (a lost display, the
    // document server) still stops the modules and keeps their preferences.
    if (!quitStepsRan.exchange(true))
        modules.prepareForTerminate();
}

// The lock is tried and not waited for, because a handler that never gives it back would hang the
// end of the program here. When the try fails, nothing is written.
void VXLClientExt::applicationWillEndWithThreadsRunning()
{
    // The editor's window arrangement and the shared dictionary, unless a
    // handler keeps the module lock (it runs on, or waits in a call).
    if (!VXLModuleManager::tryLock())
        return;
    VXLModuleEditorServices::get().saveWorkspaceState();
    VXLModuleManager::unlock();
    VXLModuleManager::storePendingSharedPrefs();
}

void VXLClientExt::applicationWillTerminate()
{
    // The installed callback captures this object, so it is taken out before the parts it belongs
    // to are torn down.
    VXLFrontEndFocus::install(nullptr);
    VXLFrontEndWindows::install(nullptr);
    VXLModuleEditorServices::get().saveWorkspaceState();
    modules.applicationWillTerminate();
    VXLCanvasPreviews::cleanup();
    if (prefs)
        prefs->applicationWillTerminate();
    // The windows are destroyed here, while the application still exists, and not left to the
    // destructor, which may run after it is gone. The preferences object stays until then.
    infoWindow.reset();
    soundAnalysisWindow.reset();
    frontWindows.reset();
    multiOutputSetup.reset();
    logicalRecordPanel.reset();
    recordToDiskPanel.reset();
    // From here on quitRequested returns false and tickServesCommands no longer counts on the
    // tick.
    launched = false;
}

// False tells the host that the extension did not take the quit, as before launch. Without ask
// neither the module question nor the project question comes: quitPlain starts at once and does
// not save the project.
bool VXLClientExt::quitRequested(bool ask)
{
    if (!launched)
        return false;
    if (ask)
        askQuit();
    else
        quitPlain();
    return true;
}

// --- Queue -------------------------------------------------------------------------

bool VXLClientExt::appendCommand(const std::string& command)
{
    // One lock covers both the test and the append. Equal commands are not merged: a word appended
    // twice stands in the queue twice. Callers that wait for an answer must look at the result,
    // since a refused command never brings one.
    std::lock_guard<std::mutex> lock(cmdLock);
    if (!cmdQueueMade)
        return false;
    cmdArray.push_back(command);
    return true;
}

// --- Actions ---------------------------------------------------------------------

const std::vector<std::string>& VXLClientExt::actionNames()
{
    // Built once from the table, so the returned reference stays valid and the names keep the
    // table's order, including those without a function.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const auto& [name, action] : actionTable())
            all.push_back(name);
        return all;
    }();
    return names;
}

// True means that the name is known, not that something happened. The state from validate is not
// consulted, so a disabled item still runs when it is called by name.
bool VXLClientExt::runAction(const std::string& name)
{
    for (const auto& [actionName, action] : actionTable()) {
        if (actionName != name)
            continue;
        if (action != nullptr)
            (this->*action)();
        return true;
    }
    return false;
}

VXLClientExt::MenuState VXLClientExt::validate(const std::string& name) const
{
    // Pairs an item with the mode it shows and the value that checks it. With inputMode at 1,
    // setInputModeMidi is checked and the other two input items are not. A new radio item needs a
    // row here as well as one in the action table.
    static const std::map<std::string, std::pair<const std::atomic<int> VXLClientExt::*, int>> checks = {
        {"setInputModeNormal", {&VXLClientExt::inputMode, 0}},
        {"setInputModeMidi", {&VXLClientExt::inputMode, 1}},
        {"setInputModeKeyboard", {&VXLClientExt::inputMode, 2}},
        {"setWindowed", {&VXLClientExt::fullscreenMode, 0}},
        {"askconfirmFullScreenPanel", {&VXLClientExt::fullscreenMode, 1}},
        {"setSyphonscreen", {&VXLClientExt::fullscreenMode, 2}},
        {"setMouseModeFree", {&VXLClientExt::mouseMode, 0}},
        {"setMouseModeLocked", {&VXLClientExt::mouseMode, 1}},
        {"setMouseModeLockedCircular", {&VXLClientExt::mouseMode, 2}},
    };
    MenuState state;
    // Kept apart from the chain below, so that an item can get its check mark here and still be
    // disabled or retitled there, as setSyphonscreen and setInputModeMidi are. A name found in
    // neither stays enabled and unchecked.
    if (const auto found = checks.find(name); found != checks.end())
        state.checked = (this->*found->second.first).load() == found->second.second;
    if (name == "askQuit")
        state.enabled = !splashVisible;
    else if (name == "askClearMapSettings" || name == "askSaveMapAsDefaultSettings")
        state.enabled = inputMode != 0;
    else if (name == "showLogicalRecord")
        state.enabled = recordTotalTime > 0;
    else if (name == "setFullscreenAtStartup")
        state.checked = fullScreenAtStartup;
    // Checked while the scripts record the output to disk.
    else if (name == "showRecordToDisk")
        state.checked = VXLMenuItemFlags::flagged(name);
    // No Syphon server on this platform; this program has no web pages.
    else if (name == "setSyphonscreen" || name == "showModulesManual" || name == "showOnlineForum")
        state.enabled = false;
    else if (name == "showHelp")
        state.enabled = !helpDocument().empty();
    else if (name == "setInputModeMidi") {
        const Ky3PlayerMidiManager* midi = Ky3PlayerMidiManager::getMidiManager();
        // Without a MIDI manager the item keeps its own text; only a manager that reports itself
        // off changes it.
        if (midi != nullptr && midi->isOff())
            state.title = "MIDI Mapping (MIDI is off: no ALSA sequencer)";
    }
    return state;
}

std::filesystem::path VXLClientExt::helpDocument()
{
    const std::filesystem::path folder = std::filesystem::path(QCoreApplication::applicationDirPath().toStdString());
    for (const std::filesystem::path& file :
         {folder / "Documentation.pdf", folder / "documentation" / "Documentation.pdf"}) {
        // The overload with an error code returns false for a missing file or an unreadable
        // folder, where the other one could throw. Nothing is cached, so a document added while
        // the program runs is found at the next call.
        std::error_code failed;
        if (std::filesystem::is_regular_file(file, failed))
            return file;
    }
    return std::filesystem::path();
}

void VXLClientExt::clear()
{
    VXLModuleEditorServices& editor = VXLModuleEditorServices::get();
    if (editor.isEditorKeyWindow())
        editor.clear();
    else
        appendCommand("CLEAR");
}

void VXLClientExt::showHelp()
{
    const std::filesystem::path file = helpDocument();
    // Checked again although the menu disables Help without a document: the file may be gone
    // since, or the action may have been run by name.
    if (file.empty()) {
        std::fprintf(stderr, "Vexalo: no Documentation.pdf beside the program\n");
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string()))))
        std::fprintf(stderr, "Vexalo: %s cannot be opened: no program shows PDF files\n", file.c_str());
}

void VXLClientExt::showAbout()
{
    if (frontWindows)
        frontWindows->showAbout();
}

void VXLClientExt::showPreferences()
{
    if (prefs)
        prefs->show();
}

void VXLClientExt::showInfoPanel()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    // Made on the first call and kept, so later calls bring back the same window.
    if (!infoWindow)
        infoWindow = std::make_unique<VXLInfoController>();
    infoWindow->showWindow();
}

void VXLClientExt::showSoundAnalysisConfigPanel()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    if (!soundAnalysisWindow) {
        // The host is asked only when the window is first made. A controller made without a host
        // gets null and is kept for later calls too.
        Ky3PlayerHost* host = Ky3PlayerHost::get();
        soundAnalysisWindow = std::make_unique<VXLSoundAnalysisConfigController>(host != nullptr ? host->getSoundAnalysis() : nullptr);
    }
    soundAnalysisWindow->showWindow();
}

void VXLClientExt::showThreadBalance()
{
    Ky3PlayerThreadBalance::showWindow();
}

void VXLClientExt::showMultiOutput()
{
    if (multiOutputSetup)
        multiOutputSetup->show();
}

void VXLClientExt::showLogicalRecord()
{
    // The length is tested here as well, because validate only disables the menu item and does not
    // stop a call by name.
    if (logicalRecordPanel && recordTotalTime > 0)
        logicalRecordPanel->show();
}

void VXLClientExt::showRecordToDisk()
{
    if (recordToDiskPanel)
        recordToDiskPanel->show();
}

// Does nothing without front windows, and the caller is not told.
void VXLClientExt::showPanel(const char* name)
{
    if (frontWindows)
        frontWindows->showPanel(name);
}

void VXLClientExt::hidePanel(const char* name)
{
    if (frontWindows)
        frontWindows->hidePanel(name);
}

void VXLClientExt::answer(const char* panel, const char* command)
{
    hidePanel(panel);
    appendCommand(command);
}

// With unsaved modules the project is not looked at yet: the answers to that panel do so through
// quitAfterProjectQuestion. Only a quit without unsaved modules starts with the look.
void VXLClientExt::askQuit()
{
    if (VXLModuleManager::modulesDirty())
        showPanel("askQuitPanelSaveModule");
    else
        lookAtProjectForQuit(QuitLook::question);
}

void VXLClientExt::askNew()
{
    // Uses the tick's last reading and does not wait for a fresh one. With changes, "NEW" waits
    // for the answer to the save question; without, askNewPanel's answer queues it.
    if (projectChanged)
        askSaveProject("NEW");
    else
        showPanel("askNewPanel");
}

void VXLClientExt::askSaveProject(const std::string& then)
{
    // Several steps can wait for one answer. New and then Quit, both chosen before the question is
    // answered, run in that order after a single Save or Don't Save.
    afterProjectQuestion.push_back(then);
    // While a save is already running the panel stays away: the result of that save decides about
    // the added step too.
    if (!savingForQuestion)
        showPanel("askSaveProjectPanel");
}

void VXLClientExt::doSaveProject()
{
    hidePanel("askSaveProjectPanel");
    savingForQuestion = appendCommand("SAVE_FOR_QUESTION");
    // The queue refused the command, so no save will report back. The waiting steps are dropped
    // here, or the answer to a later question would run them.
    if (!savingForQuestion) {
        afterProjectQuestion.clear();
        quitSteps = QuitSteps::none;
    }
}

void VXLClientExt::doDontSaveProject()
{
    hidePanel("askSaveProjectPanel");
    // The list is emptied before the steps run, so none of them can be run again by a later
    // answer.
    runAfterQuestion(std::exchange(afterProjectQuestion, {}));
}

// Cancel drops every waiting step, not only the latest one, and with them a quit already answered.
void VXLClientExt::abortSaveProject()
{
    hidePanel("askSaveProjectPanel");
    afterProjectQuestion.clear();
    quitSteps = QuitSteps::none;
}

void VXLClientExt::continueAfterSave(bool saved)
{
    // Cleared first, so that the next project question shows its panel again.
    savingForQuestion = false;
    std::vector<std::string> steps = std::exchange(afterProjectQuestion, {});
    // The steps have already left the member, so after a failed or cancelled save they are simply
    // lost with the local vector. The quit steps are kept apart and need their own reset.
    if (saved)
        runAfterQuestion(std::move(steps));
    else
        quitSteps = QuitSteps::none;
}

void VXLClientExt::runAfterQuestion(std::vector<std::string> steps)
{
    // A confirmed step goes into the queue with a mark in front: "NEW" becomes "!NEW", which is
    // served without asking about the project again. The quit is no command and runs directly.
    for (const std::string& step : steps) {
        if (step == quitAfterSave)
            runQuitSteps();
        else
            appendCommand("!" + step);
    }
}

void VXLClientExt::quitAfterProjectQuestion(QuitSteps steps)
{
    // Stored before the look, because the look may be answered within the same call and would then
    // run these steps at once.
    quitSteps = steps;
    lookAtProjectForQuit(QuitLook::steps);
}

void VXLClientExt::lookAtProjectForQuit(QuitLook look)
{
    // Set before the command is queued, since quitLookedAtProject ignores an answer that finds no
    // look wanted. The command is appended only when the tick serves the queue, so the direct
    // answer from projectChanged leaves no look command behind.
    quitLookWanted = look;
    // Without a tick that serves the queue (no main document, the splash)
    // the last reading answers.
    if (!tickServesCommands() || !appendCommand(quitLookCommand))
        quitLookedAtProject(projectChanged);
}

void VXLClientExt::quitLookedAtProject(bool changed)
{
    // Taking the value out lets a look be answered only once. Quit chosen twice queues two look
    // commands; the first answer uses up the request and the second returns below.
    switch (std::exchange(quitLookWanted, QuitLook::none)) {
    case QuitLook::none:
        // Answered already (Quit chosen twice), or asked by no quit.
        return;
    case QuitLook::question:
        // An unchanged project leads to the plain quit question, and its answer, doQuit, looks
        // once more in case something changed meanwhile.
        if (!changed) {
            showPanel("askQuitPanel");
            return;
        }
        // The save question takes the place of the quit question, so the steps that doQuit would
        // have stored are set here.
        quitSteps = QuitSteps::plain;
        break;
    case QuitLook::steps:
        break;
    }
    // The unchanged branch is reached only from a look for steps, where the user has already
    // answered.
    if (changed)
        askSaveProject(quitAfterSave);
    else
        runQuitSteps();
}

// The answer holds for the moment of the call only; appendCommand may still refuse, and the caller
// tests for that too.
bool VXLClientExt::tickServesCommands() const
{
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    if (!launched || splashVisible || director == nullptr)
        return false;
    // The render thread is held by a handler that runs past its time limit
    // (it catches the exception, or waits in one native call): the tick
    // may not come back.
    if (VXLHandlerWatchdog::callRunsPastLimit())
        return false;
    // The main document is read under the lock for the director's documents, which Hold keeps
    // until the function returns.
    Ky3PlayerTools::Hold documents(Ky3PlayerTools::lockDocAccessDirectorThread,
                                   Ky3PlayerTools::unlockDocAccessDirectorThread);
    return director->getMainDocument() != nullptr;
}

void VXLClientExt::runQuitSteps()
{
    // Reset before the steps run, so that a second call finds none and does nothing.
    switch (std::exchange(quitSteps, QuitSteps::none)) {
    case QuitSteps::plain:
        quitPlain();
        break;
    case QuitSteps::saveModules:
        quitWith([] { VXLModuleEditorServices::get().saveAllModules(); });
        break;
    case QuitSteps::keepModules:
        // Null means more than no saving: quitWith then does not stop the modules either, and
        // quitStepsRan keeps prepareForTerminate from doing it later.
        quitWith(nullptr);
        break;
    case QuitSteps::none:
        break;
    }
}

void VXLClientExt::abortQuit()
{
    // Nothing else needs undoing: the look that showed this panel is used up and set no quit
    // steps.
    hidePanel("askQuitPanel");
}

void VXLClientExt::abortQuitSaveModule()
{
    hidePanel("askQuitPanelSaveModule");
}

bool VXLClientExt::stopAllModulesBeforeQuitting()
{
    // An empty result means that the modules could not be stopped, and quitWith then skips the
    // save.
    return VXLModuleManager::stopAllBeforeQuitting().has_value();
}

// save is a plain function pointer, so only a lambda without captures can be passed; null asks for
// no saving.
void VXLClientExt::quitWith(void (*save)())
{
    // The program's end begins: no dialog opens from here, and the end's
    // waits are bounded.
    if (Ky3PlayerClient* client = Ky3PlayerClient::getPlayerClient())
        client->beginOrderlyEnd();
    // A module is saved only under the module lock, which a handler that
    // does not return keeps.
    if (save != nullptr && stopAllModulesBeforeQuitting())
        save();
    // Set before the event loop is told to end, so that prepareForTerminate leaves the modules
    // alone. It is set even when stopping them failed, so the end does not try a second time.
    quitStepsRan = true;
    if (terminateApplication)
        terminateApplication();
}

void VXLClientExt::doQuit()
{
    hidePanel("askQuitPanel");
    quitAfterProjectQuestion(QuitSteps::plain);
}

void VXLClientExt::quitPlain()
{
    // Done before quitWith, which ends the event loop.
    VXLFrontNeighbours::get().multiOutputSaveToPrefs();
    quitWith([] { VXLModuleEditorServices::get().saveAllModulesPrefs(); });
}

void VXLClientExt::doQuitSaveModules()
{
    hidePanel("askQuitPanelSaveModule");
    quitAfterProjectQuestion(QuitSteps::saveModules);
}

void VXLClientExt::doQuitDontSaveModules()
{
    hidePanel("askQuitPanelSaveModule");
    quitAfterProjectQuestion(QuitSteps::keepModules);
}

// Works as a switch: mode 1 goes back to 0. On the way in, the panel is skipped as soon as the key
// exists, whatever value it holds.
void VXLClientExt::askconfirmFullScreenPanel()
{
    // Chosen again while the output is full screen, it leaves full screen:
    // the full-screen output covers the menus and nothing else leads back.
    if (fullscreenMode == 1)
        setWindowed();
    else if (storedExists("vxl_dontshow_fullscreen_message"))
        setFullscreen();
    else
        showPanel("confirmFullScreen");
}

void VXLClientExt::doConfirmFullScreenPanel()
{
    // Called for the work both answers share: remembering the box and hiding the panel.
    abortconfirmFullScreenPanel();
    setFullscreen();
}

void VXLClientExt::abortconfirmFullScreenPanel()
{
    // Cancelling with the box ticked is remembered as well. The stored text does not matter, as
    // only the key's presence is tested.
    if (frontWindows && frontWindows->dontShowFullScreenMessageAgain())
        store("vxl_dontshow_fullscreen_message", plist_new_string("YES"));
    hidePanel("confirmFullScreen");
}

void VXLClientExt::setFullscreenAtStartup()
{
    // A switch with no panel of its own; the new value is stored at once and checks the menu item
    // through validate.
    fullScreenAtStartup = !fullScreenAtStartup;
    store("VXL_FULLSCREEN_ATSTARTUP", plist_new_bool(fullScreenAtStartup ? 1 : 0));
}

void VXLClientExt::setOutputMode(int mode)
{
    // The command word below carries no value, so the member has to hold the new mode before the
    // word is queued. The same holds for the mouse and input modes.
    fullscreenMode = mode;
    // The multi-output screens that leave full screen open clear of the
    // setup window where it stands now: the setup goes to the scripts again
    // with its frame, ahead of the mode (serveCommand). Leaving full screen
    // is a menu choice or a key, on the main thread.
    if (mode != 1)
        VXLFrontNeighbours::get().multiOutputResend();
    appendCommand("UPDATE_FULL_SCREEN");
}

void VXLClientExt::setMouseMode(int mode)
{
    mouseMode = mode;
    // Stored as an unsigned number, so mode must not be negative; launch and the three mouse
    // actions pass 0 to 2.
    store("VXL_MOUSE_MODE", plist_new_uint(static_cast<uint64_t>(mode)));
    appendCommand("UPDATE_MOUSE_MODE");
}

void VXLClientExt::setInputMode(int mode)
{
    inputMode = mode;
    appendCommand("UPDATE_INPUT_MODE");
    // The editor's map mode: 2 learns MIDI, 1 keys.
    const int mapMode = mode == 1 ? 2 : mode == 2 ? 1 : 0;
    // The two numberings cross: input mode 1 (MIDI) becomes map mode 2, input mode 2 (keyboard)
    // becomes 1, and 0 stays 0. Both receivers get the same number and have to stay in step.
    VXLCtrl::setMapMode(mapMode);
    VXLModuleEditorServices::get().setMapMode(mapMode);
}
