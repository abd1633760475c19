// The application extension: the one object of the front end that the
// player host calls at the fixed points of the program's life (launch, every
// frame tick on the render thread, the main periodical, files handed over,
// script output, activation, quit and termination). It owns the menu command
// queue, the three modes (input, output, mouse), the projects waiting to be
// opened, the launch splash and the front end's windows, and runs the module
// runtime and the module panels through their own extension.
//
// Menu actions never run scripts: they append a command to the queue, and
// the render thread serves the queue on every fifth tick by calling one
// function of the main document per command.
//
// Threads (see ARCHITECTURE.md):
// - main thread: every hook but the tick, the menu actions, the windows.
// - render thread: documentThreadPeriodical, mouseDownInVexaloMainUI, the
//   end of the splash with the keyword import.
// - cmdLock guards the queue, waitingDocumentsLock the waiting projects
//   (taken before cmdLock when both are); each is held only to append or to
//   take everything out, never across a script call. The modes and flags are
//   atomics; the keywords wait under keywordsLock for the main thread.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Ky3PlayerExtension.h"
#include "VXLModulePanelsHostExtension.h"

class Ky3PurePlayDocument;
struct Ky3PlayerDMXPacket;
struct Ky3PlayerMidiPacket;
class VXLFrontWindows;
class VXLInfoController;
class VXLPreferences;
class VXLSoundAnalysisConfigController;
class VXLMultiProjSetup;
class VXLLogicalRecordController;
class VXLRecordToDiskController;

class VXLClientExt : public Ky3PlayerExtension {
public:
    VXLClientExt();
    ~VXLClientExt() override;

    // The extension once launch ran; null before.
    static VXLClientExt* sharedClientExt();

    // --- Hooks of the player host ---------------------------------------------
    // Reads the preferences and makes the menu window.
    void earlyInitialize() override;
    void launchPython() override;
    // The refresher, the splash, the queue, the module runtime, the stored
    // mouse mode; then the tick runs.
    void launch() override;
    // The keywords for the browser, the module runtime's and the editor's
    // main-thread work.
    void mainThreadPeriodical() override;
    // The tick: the splash until a panel of the main document shows, then
    // the module pass every tick, the view refresher every third tick, the
    // commands every fifth tick.
    void documentThreadPeriodical() override;
    // "vxl" projects wait for the tick, "vxo" setups are imported at once
    // (letter case ignored); anything else goes back to the host.
    bool openFile(const std::string& path) override;
    void applicationDidBecomeActive() override;
    // To the script output window; without one, where the host sends it.
    void receiveOutputStdOut(const std::string& text) override;
    // Stops and saves the modules when no quit answer did.
    void prepareForTerminate() override;
    void applicationWillTerminate() override;
    // Past the end's deadline with threads running: the editor's window
    // arrangement and the shared dictionary, when no handler keeps the
    // module lock.
    void applicationWillEndWithThreadsRunning() override;
    // Hands the focused keyword of the main interface to the editor and to
    // every playing module with a KEYWORDEVENT handler.
    void mouseDownInVexaloMainUI() override;
    // ask: the quit question (askQuit); else the plain quit's steps at once.
    bool quitRequested(bool ask) override;

    // A project with changes that were not saved is never replaced or left
    // without a question: Quit, New, Open (the menu's, a project handed over
    // by a second start or by the desktop) first ask Save, Don't Save or
    // Cancel. The main document tells whether its project changed
    // (vexaloscriptinterface.isProjectChanged): the tick reads it every
    // fifth tick for the main thread's questions (projectChanged), and asks
    // it again before it serves "OPEN", "NEW" or "DIRECT_OPEN_FILE". A
    // command the user confirmed this way goes into the queue behind a "!",
    // served without the question. Open's question comes before its
    // dialog; a project the dialog chose after a change made while it was
    // open comes back as "DIRECT_OPEN_FILE" and asks again
    // (readProjectToOpen). Quit asks one question: the module question when
    // a module has unsaved changes, else the project question when the
    // project changed, else "Quit Vexalo?"; the module question's and "Quit
    // Vexalo?"'s answers then look at the project again, last.
    // Quit's looks ask the render thread through the queue, as New and Open
    // do.

    // --- The menu command queue --------------------------------------------
    // Appends a command (a word, or "WORD*argument"); false, and nothing
    // queued, before launch. Any thread.
    bool appendCommand(const std::string& command);
    void callPythonFonction(const std::string& command) { appendCommand(command); }
    // The main document's function a command word calls (the word itself
    // when no row of the table names it).
    static std::string functionForWord(const std::string& word);

    // --- Menu actions (main thread) -------------------------------------------
    // Each named action of the menus and panels; false when no action has
    // that name.
    bool runAction(const std::string& name);
    // Names of every action, in menu order, and whether one is a menu item.
    static const std::vector<std::string>& actionNames();
    struct MenuState {
        bool enabled = true;
        bool checked = false;
        // The item's text when it has to say more than its own (empty: its
        // own).
        std::string title;
    };
    // Whether the action can be chosen now, its check mark and text: Help
    // only with a document to show, MIDI Mapping saying when MIDI is off.
    MenuState validate(const std::string& name) const;
    // The program's documentation (Documentation.pdf beside the program or
    // in its documentation folder), or an empty path when there is none.
    static std::filesystem::path helpDocument();

    void importMedia() { appendCommand("IMPORTMEDIAS"); }
    void saveAs() { appendCommand("SAVEAS"); }
    void save() { appendCommand("SAVE"); }
    void open() { appendCommand("OPEN"); }
    void duplicate() { appendCommand("DUPLICATE"); }
    // The editor's own while its window is key.
    void clear();
    void clearLayerMedia() { appendCommand("CLEARLAYERMEDIA"); }
    void removeLayer() { appendCommand("REMOVELAYER"); }
    void duplicateLayer() { appendCommand("DUPLICATELAYER"); }
    void addLayer() { appendCommand("ADDLAYER"); }
    void resetLocations() { appendCommand("RESET_WINDOW_LOCATIONS"); }
    void reimportAllMedias() { appendCommand("REIMPORT_ALL_MEDIAS"); }
    void exportMidiMap() { appendCommand("EXPORT_MIDI_MAP"); }
    void importMidiMap() { appendCommand("IMPORT_MIDI_MAP"); }
    void exportKeyMap() { appendCommand("EXPORT_KEY_MAP"); }
    void importKeyMap() { appendCommand("IMPORT_KEY_MAP"); }
    void stopRecordToDisk() { appendCommand("STOP_RECORD_TO_DISK"); }
    void screenshotOutput() { appendCommand("SCREENSHOT_OUTPUT"); }
    void screenshotPreview() { appendCommand("SCREENSHOT_PREVIEW"); }
    void saveLogicalRecord() { appendCommand("SAVE_LOGICAL_RECORD"); }
    void openLogicalRecord() { appendCommand("OPEN_LOGICAL_RECORD"); }

    void showHelp();
    void showAbout();
    void showPreferences();
    void showInfoPanel();
    void showSoundAnalysisConfigPanel();
    void showThreadBalance();
    // The multi-output window in front.
    void showMultiOutput();
    // The record panels in front (the logical one only once the scripts
    // report a logical record).
    void showLogicalRecord();
    void showRecordToDisk();

    void askQuit();
    void doQuit();
    void abortQuit();
    void abortQuitSaveModule();
    void doQuitSaveModules();
    void doQuitDontSaveModules();
    // The answers of askSaveProjectPanel: the project saved first, not
    // saved, or nothing done.
    void doSaveProject();
    void doDontSaveProject();
    void abortSaveProject();

    // The save question when the project changed, else askNewPanel.
    void askNew();
    void askCopyLayerSetPanel() { showPanel("askCopyLayerSet"); }
    void askClearLayerSetPanel() { showPanel("askClearLayerSet"); }
    void askSaveMapAsDefaultSettings() { showPanel("askSaveMapAsDefaultPanel"); }
    void askResetMapSettings() { showPanel("askResetMapPanel"); }
    void askClearMapSettings() { showPanel("askClearMapPanel"); }
    void abortNew() { hidePanel("askNewPanel"); }
    void abortCopyLayerSetPanel() { hidePanel("askCopyLayerSet"); }
    void abortClearLayerSetPanel() { hidePanel("askClearLayerSet"); }
    void abortSaveMapAsDefaultSettings() { hidePanel("askSaveMapAsDefaultPanel"); }
    void abortResetMapSettings() { hidePanel("askResetMapPanel"); }
    void abortClearMapSettings() { hidePanel("askClearMapPanel"); }
    void doNew() { answer("askNewPanel", "NEW"); }
    void doCopyLayerSetPanel() { answer("askCopyLayerSet", "COPY_LAYER_SET"); }
    void doClearLayerSetPanel() { answer("askClearLayerSet", "CLEAR_LAYER_SET"); }
    void doSaveMapAsDefaultSettings() { answer("askSaveMapAsDefaultPanel", "SAVE_MAP_AS_DEFAULT"); }
    void doResetMapSettings() { answer("askResetMapPanel", "RESET_MAP"); }
    void doClearMapSettings() { answer("askClearMapPanel", "CLEAR_MAP"); }

    void askconfirmFullScreenPanel();
    void doConfirmFullScreenPanel();
    void abortconfirmFullScreenPanel();
    void setWindowed() { setOutputMode(0); }
    void setFullscreen() { setOutputMode(1); }
    void setSyphonscreen() { setOutputMode(2); }
    void setMouseModeFree() { setMouseMode(0); }
    void setMouseModeLocked() { setMouseMode(1); }
    void setMouseModeLockedCircular() { setMouseMode(2); }
    void setFullscreenAtStartup();
    void setInputModeNormal() { setInputMode(0); }
    void setInputModeMidi() { setInputMode(inputMode == 1 ? 0 : 1); }
    void setInputModeKeyboard() { setInputMode(inputMode == 2 ? 0 : 2); }

    // --- Input filters (render thread) ----------------------------------------
    // A packet of the main document passes the module editor's filter; true
    // lets it go on to the document's scripts. Other documents' packets pass.
    bool filterMidiPacket(Ky3PlayerMidiPacket* packet);
    bool filterDMXPacket(Ky3PlayerDMXPacket* packet);

    // --- State ----------------------------------------------------------------
    // 0 normal, 1 MIDI mapping, 2 keyboard mapping.
    std::atomic<int> inputMode{0};
    // 0 windowed, 1 full screen, 2 Syphon.
    std::atomic<int> fullscreenMode{0};
    // 0 free, 1 desk, 2 circular desk; a stored value outside 0-2 stays.
    std::atomic<int> mouseMode{0};
    // Set by a module panel that became the key window.
    std::atomic<bool> removeFocusFromVexalo{false};
    std::atomic<bool> fullScreenAtStartup{false};
    std::atomic<bool> splashVisible{false};
    std::atomic<bool> launched{false};
    // The length of the logical record the scripts last reported.
    std::atomic<int> recordTotalTime{0};
    // The main document's project has changes that were not saved, as the
    // tick last read it.
    std::atomic<bool> projectChanged{false};

    // The front end's windows (after earlyInitialize), or null.
    VXLFrontWindows* windows() const { return frontWindows.get(); }
    // Makes the preferences, which then read, apply and store the user's
    // settings at launch (the program makes them before the player starts;
    // without them the front end runs on the settings as they are).
    void makePreferences();
    VXLPreferences* preferences() const { return prefs.get(); }
    // The info and sound-analysis windows once shown, or null.
    VXLInfoController* infoController() const { return infoWindow.get(); }
    VXLSoundAnalysisConfigController* soundAnalysisController() const { return soundAnalysisWindow.get(); }
    // The multi-output setup with its window (made at launch), or null.
    VXLMultiProjSetup* multiOutput() const { return multiOutputSetup.get(); }
    // The two record panels (made at launch), or null.
    VXLLogicalRecordController* logicalRecordController() const { return logicalRecordPanel.get(); }
    VXLRecordToDiskController* recordToDiskController() const { return recordToDiskPanel.get(); }
    // Ends the event loop once a quit answer ran its steps (tests replace it).
    std::function<void()> terminateApplication;

private:
    void setOutputMode(int mode);
    void setMouseMode(int mode);
    void setInputMode(int mode);
    void showPanel(const char* name);
    void hidePanel(const char* name);
    void answer(const char* panel, const char* command);
    // The quit's shared steps: the orderly end begins
    // (Ky3PlayerClient::beginOrderlyEnd), every module stopped (no module
    // lock held while the render thread stops them) and saved, then the end
    // of the event loop. A handler that keeps the module lock past the
    // quit's wait leaves the modules neither stopped nor saved (false).
    bool stopAllModulesBeforeQuitting();
    void quitWith(void (*save)());
    // The plain quit's steps (the "Quit" answer, SIGINT and SIGTERM).
    void quitPlain();
    // The steps of a quit answer: the plain quit's, or the module
    // question's Save or Don't Save.
    enum class QuitSteps { none, plain, saveModules, keepModules };
    // Every quit answer looks at the project last: a project changed (also
    // while a question was open) is asked about first, and the steps run
    // once it is saved or not (Cancel, or a save that did not happen, drops
    // them); an unchanged project quits at once.
    void quitAfterProjectQuestion(QuitSteps steps);
    void runQuitSteps();
    // Quit looks at the project afresh: the render thread reads whether it
    // changed when it serves the queue ("LOOK_AT_PROJECT_FOR_QUIT"; the
    // tick's own reading may be four ticks old) and hands the answer to
    // quitLookedAtProject, which asks "Quit Vexalo?" (question) or the
    // project question, or runs quitSteps (steps). Main thread.
    enum class QuitLook { none, question, steps };
    void lookAtProjectForQuit(QuitLook look);
    void quitLookedAtProject(bool changed);
    // Whether the tick serves the command queue now: launched, the splash
    // gone, a main document running and no handler holding the render
    // thread past its time limit. Main thread.
    bool tickServesCommands() const;
    // Asks the project question before then (a command, or quitAfterSave);
    // a question already waiting takes it as well.
    void askSaveProject(const std::string& then);
    // The project was saved (or the save was cancelled or failed): the
    // waiting steps run (or are dropped).
    void continueAfterSave(bool saved);
    void runAfterQuestion(std::vector<std::string> steps);

    // Render thread.
    void splashVisiblePeriodical(Ky3PurePlayDocument& main);
    // The MIDI and DMX filters of the director's managers, once, when the
    // launch splash is gone (VXLInputFilters).
    void installInputFilters();
    void importVexaloScriptKeywords(Ky3PurePlayDocument& main);
    void prepareUIScriptKeywords();
    void updateRecordFunctions();
    void serveCommand(const std::string& command);
    // Asks the main document whether its project changed (and keeps the
    // answer in projectChanged).
    bool readProjectChanged();
    // Whether the main document waits for the answer of one of its dialogs
    // (vexaloscriptinterface.isDialogOpen): from its request until the
    // answer's work is done.
    bool readDialogOpen();
    // The project the main document's Open dialog chose after the user
    // changed the project while it was open, taken once
    // (vexaloscriptinterface.takeProjectToOpen): it goes into the queue as a
    // project handed over, which asks about the changed project first. Empty
    // when there is none.
    std::string readProjectToOpen();
    // The save the project question asked for ("SAVE_FOR_QUESTION"), once it
    // is over, tells the main thread whether the project was saved. A save
    // that asks where is over only once its dialog was answered and the
    // answer's work done (readDialogOpen): the tick looks every fifth tick
    // until then.
    void finishSaveForQuestion();
    // Calls a function of the main document with attributes, as a file path
    // (its bytes kept, Ky3PlayerTools::pathToPyString) when path.
    void callMainFunction(const std::string& name, const std::string& attributes, bool path = false);

    VXLModulePanelsHostExtension modules;
    std::unique_ptr<VXLFrontWindows> frontWindows;
    std::unique_ptr<VXLPreferences> prefs;
    // Made on first use.
    std::unique_ptr<VXLInfoController> infoWindow;
    std::unique_ptr<VXLSoundAnalysisConfigController> soundAnalysisWindow;
    std::unique_ptr<VXLMultiProjSetup> multiOutputSetup;
    std::unique_ptr<VXLLogicalRecordController> logicalRecordPanel;
    std::unique_ptr<VXLRecordToDiskController> recordToDiskPanel;

    std::mutex cmdLock;
    std::vector<std::string> cmdArray;
    bool cmdQueueMade = false;  // cmdLock
    std::mutex waitingDocumentsLock;
    std::vector<std::string> waitingDocuments;
    // Main thread: output setups handed over before launch made the setup.
    std::vector<std::string> waitingSetups;

    // Main thread: the steps waiting for the project question's answer or
    // for the save it asked for.
    std::vector<std::string> afterProjectQuestion;
    bool savingForQuestion = false;
    // The quit answered, waiting for the project question.
    QuitSteps quitSteps = QuitSteps::none;
    // Quit's look at the project asked of the render thread, not answered.
    QuitLook quitLookWanted = QuitLook::none;

    std::mutex keywordsLock;
    std::vector<std::string> scriptKeywords;
    std::atomic<int> scriptKeywordsState{0};  // 0 not read, 1 waiting for the browser, 2 handed over

    // Render thread.
    int slowActionsCounter = 0;
    int slowActionsCounter2 = 0;
    bool fullScreenAtStartupTested = false;
    bool mapsAppliedToUI = false;
    // The save of the project question was asked for and is not over.
    bool saveForQuestionOpen = false;

    // A quit answer stopped (or chose not to stop) the modules.
    std::atomic<bool> quitStepsRan{false};
};
