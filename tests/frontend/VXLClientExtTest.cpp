// The application extension over the module runtime on the real director,
// play runtime and interpreter, with its windows on the binary's own X
// server: the launch and the splash, the document tick with the menu command
// queue served into the main document's functions, the calls into the script
// module, the menus, their states and shortcuts, and the quit answers.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerPanel.h"
#include "Ky3PlayerWindowPanel.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3Window.h"
#include "ModuleTestSupport.h"
#include "VXLClientExt.h"
#include "VXLCtrl.h"
#include "VXLFrontEndFocus.h"
#include "VXLFrontEndWindows.h"
#include "VXLFrontNeighbours.h"
#include "VXLFrontWindows.h"
#include "VXLMenuItemFlags.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleWindow.h"
#include "VXLMultiProjSetup.h"
#include "VXLRecordSettings.h"
#include "VXLViewRefresher.h"
#include "VexaloUserDefaults.h"
#include "WaitFor.h"
#include "XTestKeys.h"

using moduletest::ModuleFixture;

namespace {

// The main document's functions: each appends (message, attributes).
const char* const recordedFunctions[] = {
    "menuOpen", "menuDelete", "menuNew", "menuSaveAs", "menuImportMedias", "menuClearMap", "directOpenFile",
    "menuUpdateInputMode", "menuUpdateMouseMode", "menuUpdateOutput", "applyPreferences", "myWord"};

// The script module's functions the front end calls, added to the stand-in.
const char* const interfaceFunctions = R"(
import vexaloscriptinterface as m
exec('''
TIME = 12.9
FOCUSED = 'layer_opacity'
KEYWORDS = ['a', 7, 'b']
def getTimeRecord():
    CALLS.append(('getTimeRecord',))
    return TIME
def unfocusedControl():
    CALLS.append(('unfocusedControl',))
def getValue(keyword, position, text):
    CALLS.append(('getValue', keyword, position, text))
    return FOCUSED
def getKeywords():
    return KEYWORDS
def startLogicalRender(*values):
    CALLS.append(('startLogicalRender',) + values)
def startRecordToDisk(*values):
    CALLS.append(('startRecordToDisk',) + values)
CHANGED = 0
AFTER_SAVE = 0
def isProjectChanged():
    return CHANGED
ASKS = 0
DIALOG = 0
def isDialogOpen():
    return DIALOG
CHOSEN = ''
def takeProjectToOpen():
    global CHOSEN
    chosen, CHOSEN = CHOSEN, ''
    return chosen
SETUPS = []
# Per setup: how many entries LOG had when it came.
LOGGED = []
WINDOWS = {'panel1': 'Output 1'}
def screenClipUpdate(setup):
    SETUPS.append(setup)
    LOGGED.append(len(LOG))
def getMultiPanelDict():
    return WINDOWS
''', m.__dict__)
)";

VXLClientExt* testedExtension = nullptr;

// QUEUE(text): a script appends a command, as the preferences do.
PyObject* queueCommand(PyObject*, PyObject* args)
{
    const char* text = nullptr;
    if (!PyArg_ParseTuple(args, "s", &text))
        return nullptr;
    return PyBool_FromLong(testedExtension != nullptr && testedExtension->appendCommand(text));
}

// PROCESSING(): whether the running document is marked as the main one.
PyObject* processingMain(PyObject*, PyObject*)
{
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    return PyBool_FromLong(director != nullptr &&
                           Ky3PurePlayDocDirector::currentProcessingDocument == director->getMainDocument());
}

PyMethodDef testBuiltins[] = {{"QUEUE", queueCommand, METH_VARARGS, nullptr},
                              {"PROCESSING", processingMain, METH_NOARGS, nullptr},
                              {nullptr, nullptr, 0, nullptr}};

// A panel whose window shows when the test says so.
class ShownPanel : public Ky3PlayerPanel {
public:
    using Ky3PlayerPanel::Ky3PlayerPanel;
    bool visible() override { return shown; }
    bool shown = false;
};

// Editor services that record what the front end asks of them.
class RecordingEditor : public VXLModuleEditorServices {
public:
    void showInitiallyVisibleWindows() override { asked.push_back("showInitiallyVisibleWindows"); }
    void updateShowModuleMenu() override { asked.push_back("updateShowModuleMenu"); }
    void applyMapsToUI() override { asked.push_back("applyMapsToUI"); }
    void newkeywordSelectedInUI(const std::string& keyword) override { asked.push_back("keyword:" + keyword); }
    void setupKeywords(const std::vector<std::string>& list) override
    {
        std::string text = "keywords:";
        for (const std::string& keyword : list)
            text += keyword + ",";
        asked.push_back(text);
    }
    bool addString(const std::string& text) override
    {
        asked.push_back("output:" + text);
        return true;
    }
    std::vector<std::string> take() { return std::exchange(asked, {}); }
    std::vector<std::string> asked;
};

// Neighbours that record the imports, the setup saves and hand over record
// requests the test queues.
class RecordingNeighbours : public VXLFrontNeighbours {
public:
    bool importFileSetup(const std::string& path) override
    {
        imported.push_back(path);
        return true;
    }
    void multiOutputSaveToPrefs() override { ++setupSaves; }
    bool takeLogicalRender(VXLRecordRenderInfo& info) override { return take(logical, info); }
    bool takeRecordToDisk(VXLRecordRenderInfo& info) override { return take(toDisk, info); }
    static bool take(std::optional<VXLRecordRenderInfo>& pending, VXLRecordRenderInfo& info)
    {
        if (!pending)
            return false;
        info = *pending;
        pending.reset();
        return true;
    }
    std::vector<std::string> imported;
    int setupSaves = 0;
    std::optional<VXLRecordRenderInfo> logical, toDisk;
};

class FrontEnd : public ModuleFixture {
protected:
    void SetUp() override
    {
        ModuleFixture::SetUp();
        {
            Ky3PurePythonLock python;
            PyRun_SimpleString(interfaceFunctions);
            PyObject* builtins = PyImport_ImportModule("builtins");
            for (PyMethodDef* method = testBuiltins; method->ml_name != nullptr; ++method) {
                PyObject* function = PyCFunction_New(method, nullptr);
                PyObject_SetAttrString(builtins, method->ml_name, function);
                Py_DECREF(function);
            }
            Py_DECREF(builtins);
        }
        Ky3PureDocument stored;
        addHandler(stored.globalScene, ky3_ActionEnterPlay, "global vexaloscriptinterface\nimport vexaloscriptinterface\n");
        for (const char* function : recordedFunctions)
            addHandler(stored.globalScene, ky3_ActionFunction, "LOG.append((message, attributes))\n", function);
        // A save leaves the project changed or not as the test says, or
        // (ASKS) opens a dialog that the test answers.
        addHandler(stored.globalScene, ky3_ActionFunction,
                   "LOG.append((message, PROCESSING()))\nm = vexaloscriptinterface\n"
                   "if m.ASKS:\n    m.DIALOG = 1\nelse:\n    m.CHANGED = m.AFTER_SAVE\n",
                   "menuSave");
        addHandler(stored.globalScene, ky3_ActionFunction, "LOG.append(message)\nQUEUE('myWord')\n", "queueMore");
        main = launch(stored, "Main");
        ASSERT_NE(main, nullptr);
        Ky3PlayerPanel::setFactories(
            [](Ky3PurePlayDocument* document, ky3_PanelType type, ky3_PanelBackType back, const PexaFloatRect& frame,
               const PexaUniString& name, int screen, unsigned long flags, ky3_AntiAliasing aa, bool sync) {
                return new ShownPanel(document, type, back, frame, name, screen, flags, aa, sync);
            },
            nullptr);
        panel = static_cast<ShownPanel*>(main->createPanel(PexaUniString("MainInterface"), ky3_PanelType(0),
                                                            ky3_PanelBackType(0), PexaFloatRect(), 0, 0,
                                                            ky3_AntiAliasing(0), false));
        VXLFrontNeighbours::install(&neighbours);
        testedExtension = &extension;
        extension.terminateApplication = [this] { ++terminations; };
        extension.earlyInitialize();
        interfaceValue("CALLS");
        takeScriptLog();
    }

    void TearDown() override
    {
        extension.applicationWillTerminate();
        testedExtension = nullptr;
        VXLFrontNeighbours::install(nullptr);
        VXLModuleEditorServices::install(nullptr);
        ModuleFixture::TearDown();
    }

    // The host's launch, with the test's editor services in place of the
    // module windows'.
    void launchExtension()
    {
        extension.launch();
        VXLModuleEditorServices::install(&editor);
    }

    // One frame tick of the host: the director, then the extension.
    void frame()
    {
        tick();
        extension.documentThreadPeriodical();
    }

    // A render thread ticking frames from its making to its end; frames
    // counts them.
    class Ticking {
    public:
        explicit Ticking(FrontEnd& test) : thread([this, &test] {
            while (!ended) {
                test.frame();
                ++frames;
            }
        })
        {
        }
        ~Ticking()
        {
            ended = true;
            thread.join();
        }
        Ticking(const Ticking&) = delete;
        Ticking& operator=(const Ticking&) = delete;

        std::atomic<int> frames{0};

    private:
        std::atomic<bool> ended{false};
        std::thread thread;
    };

    // The steps after the project question ran: the main document's
    // functions were called calls times and the program ended or not. The
    // ticking then stops, and three more command ticks bring nothing more:
    // no question shows, the functions called were log.
    void expectStepsRan(std::unique_ptr<Ticking>& ticking, QWidget* question, const char* log, std::size_t calls,
                        bool ended)
    {
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return interfaceValue("len(LOG)") == std::to_string(calls) && terminations == (ended ? 1 : 0); },
            testwait::patienceMs));
        ticking.reset();
        for (int round = 0; round < 3; ++round) {
            fiveFrames();
            QCoreApplication::processEvents();
        }
        EXPECT_FALSE(question->isVisible());
        EXPECT_EQ(takeScriptLog(), log);
        EXPECT_EQ(terminations, ended ? 1 : 0);
    }

    // Frames until the commands were served (the fifth tick).
    void fiveFrames()
    {
        for (int i = 0; i < 5; ++i)
            frame();
    }

    void endSplash()
    {
        panel->shown = true;
        frame();
        QCoreApplication::processEvents();
        takeScriptLog();
        interfaceValue("CALLS");
    }

    // The windows the program raises when it comes to the front.
    struct ShownWindows {
        VXLMenuWindow* menus = nullptr;
        QWidget* setup = nullptr;
        std::unique_ptr<VXLModuleWindow> module;
    };
    // Launched, past the splash: the menu window, the multi-output setup's
    // window and a module's window shown and exposed.
    ShownWindows showWindows()
    {
        launchExtension();
        endSplash();
        ShownWindows shown;
        shown.menus = extension.windows()->menuWindow();
        shown.menus->show();
        EXPECT_TRUE(extension.runAction("showMultiOutput"));
        shown.setup = extension.multiOutput()->window();
        shown.module = std::make_unique<VXLModuleWindow>(addModule("Fronted", {}));
        shown.module->show();
        for (QWidget* window :
             {static_cast<QWidget*>(shown.menus), shown.setup, static_cast<QWidget*>(shown.module.get())})
            EXPECT_TRUE(QTest::qWaitForWindowExposed(window, testwait::patienceMs));
        return shown;
    }

    RecordingEditor editor;
    RecordingNeighbours neighbours;
    VXLClientExt extension;
    Ky3PurePlayDocument* main = nullptr;
    ShownPanel* panel = nullptr;
    int terminations = 0;
};

}  // namespace

// Every command reaches its function of the main document on the fifth tick,
// whatever the letter case of its word; "DIRECT_OPEN_FILE" carries its path,
// cut at the first "*" only, its bytes kept; the mode commands send the mode's word; a word
// without a row calls the function of that name; nothing else happens for a
// command without a function or a path.
TEST_F(FrontEnd, CommandsReachTheMainDocumentsFunctions)
{
    EXPECT_FALSE(extension.appendCommand("OPEN")) << "no queue before launch";
    launchExtension();
    endSplash();
    struct Case {
        const char* command;
        int mouseMode, fullscreenMode, inputMode;
        const char* log;
    };
    const Case cases[] = {
        {"open", 0, 0, 0, "[('menuOpen', '')]"},
        {"OPEN", 0, 0, 0, "[('menuOpen', '')]"},
        {"Clear", 0, 0, 0, "[('menuDelete', '')]"},
        {"SAVEAS", 0, 0, 0, "[('menuSaveAs', '')]"},
        {"applyPreferences", 0, 0, 0, "[('applyPreferences', '')]"},
        {"myWord*argument", 0, 0, 0, "[('myWord', '')]"},
        {"DIRECT_OPEN_FILE*/sets/a*b.vxl", 0, 0, 0, "[('directOpenFile', '/sets/a*b.vxl')]"},
        // A name in Latin-1 bytes keeps them, as the script's file functions read them.
        {"DIRECT_OPEN_FILE*/sets/caf\xe9.vxl", 0, 0, 0, "[('directOpenFile', '/sets/caf\\udce9.vxl')]"},
        {"DIRECT_OPEN_FILE", 0, 0, 0, "[]"},
        {"DIRECT_OPEN_FILE*", 0, 0, 0, "[]"},
        {"noSuchFunction", 0, 0, 0, "[]"},
        {"UPDATE_MOUSE_MODE", 2, 0, 0, "[('menuUpdateMouseMode', 'DESK_CIRCULAR')]"},
        {"UPDATE_MOUSE_MODE", 5, 0, 0, "[('menuUpdateMouseMode', 'FREE')]"},
        {"update_full_screen", 0, 2, 0, "[('menuUpdateOutput', 'SYPHONSCREEN')]"},
        {"UPDATE_FULL_SCREEN", 0, 7, 0, "[('menuUpdateOutput', 'WINDOWED')]"},
        {"UPDATE_INPUT_MODE", 0, 0, 2, "[('menuUpdateInputMode', 'KEYBOARD')]"},
        {"menuSave", 0, 0, 0, "[('menuSave', True)]"},
    };
    for (const Case& c : cases) {
        extension.mouseMode = c.mouseMode;
        extension.fullscreenMode = c.fullscreenMode;
        extension.inputMode = c.inputMode;
        ASSERT_TRUE(extension.appendCommand(c.command));
        for (int i = 0; i < 4; ++i)
            frame();
        EXPECT_EQ(takeScriptLog(), "[]") << c.command << ": served before the fifth tick";
        frame();
        EXPECT_EQ(takeScriptLog(), c.log) << c.command;
        EXPECT_EQ(Ky3PurePlayDocDirector::currentProcessingDocument, nullptr);
    }
    EXPECT_EQ(VXLClientExt::functionForWord("set_midi_map_default"), "menuSaveMidiMapAsDefault");
    EXPECT_EQ(VXLClientExt::functionForWord("Save_Logical_Record"), "menuSaveLogicalRecord");

    // Commands keep their order; one a function queues (from the render
    // thread, during the drain) is served on the next fifth tick.
    extension.appendCommand("queueMore");
    extension.appendCommand("NEW");
    fiveFrames();
    EXPECT_EQ(takeScriptLog(), "['queueMore', ('menuNew', '')]");
    fiveFrames();
    EXPECT_EQ(takeScriptLog(), "[('myWord', '')]");
}

// Launch and splash: projects and output setups handed over before launch
// wait (a setup until launch made the setup; one handed over later is
// imported at once); the splash shows and Quit is disabled until a panel of
// the main document shows; only then the keywords are read, the module
// runtime's plug and filters are installed and the module windows shown; the
// module pass runs every tick, the commands, the record calls, the unfocus
// call and the projects every fifth; a mouse-down hands the focused keyword
// on.
TEST_F(FrontEnd, LaunchSplashAndTheTick)
{
    EXPECT_TRUE(extension.openFile("/sets/A.VXL"));
    EXPECT_TRUE(extension.openFile("/sets/second.vxl"));
    EXPECT_TRUE(extension.openFile("/setups/setup.VXO"));
    EXPECT_FALSE(extension.openFile("/movies/movie.mov"));
    EXPECT_EQ(neighbours.imported, std::vector<std::string>{}) << "the setup is made at launch";
    frame();
    EXPECT_EQ(takeScriptLog(), "[]") << "nothing before launch";

    launchExtension();
    EXPECT_EQ(neighbours.imported, std::vector<std::string>{"/setups/setup.VXO"});
    EXPECT_TRUE(extension.openFile("/setups/later.vxo"));
    EXPECT_EQ(neighbours.imported, (std::vector<std::string>{"/setups/setup.VXO", "/setups/later.vxo"}));
    ASSERT_NE(extension.windows(), nullptr);
    EXPECT_TRUE(extension.windows()->panel("splashPanel")->isVisible());
    EXPECT_FALSE(extension.validate("askQuit").enabled);
    VXLModule* module = addModule("Keys", {{vxl_PERIODICAL, "LOG.append('P')"},
                                           {vxl_KEYWORDEVENT, "LOG.append((keyword, param, layer))"}});
    director->midiManager->filter.reset();
    director->dmxManager->filter.reset();
    main->plugFunction = nullptr;
    for (int i = 0; i < 6; ++i)
        frame();
    EXPECT_EQ(takeScriptLog(), "[]") << "the splash tick runs nothing else";
    EXPECT_EQ(main->plugFunction, nullptr);
    EXPECT_FALSE(director->midiManager->filter);

    panel->shown = true;
    frame();
    EXPECT_EQ(takeScriptLog(), "[]");
    EXPECT_EQ(main->plugFunction, &VXLModuleManager::docplugFunc);
    EXPECT_TRUE(director->midiManager->filter);
    EXPECT_TRUE(director->dmxManager->filter);
    EXPECT_TRUE(extension.validate("askQuit").enabled);
    QCoreApplication::processEvents();
    EXPECT_FALSE(extension.windows()->panel("splashPanel")->isVisible());
    extension.mainThreadPeriodical();
    extension.mainThreadPeriodical();
    EXPECT_EQ(editor.take(), (std::vector<std::string>{"showInitiallyVisibleWindows", "keywords:a,b,"}));

    neighbours.logical = VXLRecordRenderInfo{"jpeg", 640, 480, 25, 2, 9, "/out/a.mov", 3, 4};
    neighbours.toDisk = VXLRecordRenderInfo{"png", 320, 240, 30, 0, 0, "/out/b.mov", 5, 6};
    EXPECT_TRUE(VXLFrontEndFocus::removeFocusFromVexalo()) << "a module window became key";
    for (int i = 0; i < 4; ++i)
        frame();
    EXPECT_EQ(interfaceValue("CALLS"), "[]");
    EXPECT_EQ(takeScriptLog(), "['P', 'P', 'P', 'P']");
    frame();
    EXPECT_EQ(takeScriptLog(), "['P', ('directOpenFile', '/sets/A.VXL'), ('directOpenFile', '/sets/second.vxl')]");
    EXPECT_EQ(interfaceValue("CALLS"),
              "[('getTimeRecord',), ('startLogicalRender', 'jpeg', 640, 480, 25, 2, 9, '/out/a.mov', 3, 4), "
              "('startRecordToDisk', 'png', 320, 240, 30, '/out/b.mov', 5, 6), ('unfocusedControl',)]");
    EXPECT_EQ(extension.recordTotalTime, 12);
    EXPECT_EQ(editor.take(), std::vector<std::string>{"applyMapsToUI"});
    EXPECT_FALSE(extension.removeFocusFromVexalo);

    // The record length truncated toward zero; the maps applied once.
    struct Length {
        const char* value;
        int stored;
    };
    for (const Length& length : {Length{"-0.5", 0}, Length{"7.99", 7}, Length{"'text'", -1}, Length{"1e30", 2147483647}}) {
        interfaceValue(std::string("globals().__setitem__('TIME', ") + length.value + ")");
        fiveFrames();
        EXPECT_EQ(extension.recordTotalTime, length.stored) << length.value;
    }
    EXPECT_EQ(editor.take(), std::vector<std::string>{});
    interfaceValue("CALLS");
    takeScriptLog();

    // The focused keyword of the main interface, to the editor and to the
    // playing modules with a KEYWORDEVENT handler; anything but a string
    // does nothing.
    extension.mouseDownInVexaloMainUI();
    EXPECT_EQ(editor.take(), std::vector<std::string>{"keyword:layer_opacity"});
    EXPECT_EQ(takeScriptLog(), "[('ctrl_ui_focusedControl', 'layer_opacity', 0)]");
    EXPECT_EQ(interfaceValue("CALLS"), "[('getValue', 'ctrl_ui_focusedControl', 0, '')]");
    interfaceValue("globals().__setitem__('FOCUSED', 3)");
    extension.mouseDownInVexaloMainUI();
    EXPECT_EQ(editor.take(), std::vector<std::string>{});
    EXPECT_EQ(takeScriptLog(), "[]");
    module->wantedState = vxl_ModuleStopped;

    // A view change posted on the render thread is carried out only after
    // the refresher's flush, which comes every third tick.
    QWidget probe;
    probe.show();
    VXLViewRefresher::hideView(&probe);
    VXLViewRefresher::sharedViewRefresher()->update();
    EXPECT_TRUE(probe.isVisible());
    int frames = 0;
    while (probe.isVisible() && frames < 3) {
        frame();
        ++frames;
        VXLViewRefresher::sharedViewRefresher()->update();
    }
    EXPECT_FALSE(probe.isVisible());
    for (int i = 0; i < 2; ++i) {
        VXLViewRefresher::showView(&probe);
        frame();
        VXLViewRefresher::sharedViewRefresher()->update();
    }
    EXPECT_FALSE(probe.isVisible()) << "two ticks after a flush";
    frame();
    VXLViewRefresher::sharedViewRefresher()->update();
    EXPECT_TRUE(probe.isVisible()) << "the third tick";
    takeScriptLog();

    // Script output goes to the output window.
    extension.receiveOutputStdOut("hello\n");
    EXPECT_EQ(editor.take(), std::vector<std::string>{"output:hello\n"});
}

// The modes: the stored mouse mode restored at launch (a value outside 0-2
// stays without a check mark or a command; no number is ignored), full
// screen at startup on the first fifth tick after the splash, and the menu
// states.
TEST_F(FrontEnd, StoredModesAndMenuStates)
{
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    VexaloPlist five(plist_new_uint(5));
    defaults.setObject(five.get(), "VXL_MOUSE_MODE");
    VexaloPlist yes(plist_new_bool(1));
    defaults.setObject(yes.get(), "VXL_FULLSCREEN_ATSTARTUP");
    launchExtension();
    EXPECT_EQ(extension.mouseMode, 5);
    for (const char* item : {"setMouseModeFree", "setMouseModeLocked", "setMouseModeLockedCircular"})
        EXPECT_FALSE(extension.validate(item).checked) << item;
    endSplash();
    fiveFrames();
    EXPECT_EQ(takeScriptLog(), "[('menuUpdateOutput', 'FULLSCREEN')]");
    EXPECT_EQ(extension.fullscreenMode, 1);
    EXPECT_TRUE(extension.validate("askconfirmFullScreenPanel").checked);

    struct Stored {
        plist_t value;
        int mode;
        const char* checked;
    };
    for (const Stored& stored :
         {Stored{plist_new_uint(1), 1, "setMouseModeLocked"}, Stored{plist_new_uint(2), 2, "setMouseModeLockedCircular"},
          Stored{plist_new_string("x"), 0, "setMouseModeFree"}}) {
        VexaloPlist owned(stored.value);
        defaults.setObject(owned.get(), "VXL_MOUSE_MODE");
        VXLClientExt again;
        again.launch();
        VXLModuleEditorServices::install(&editor);
        EXPECT_EQ(again.mouseMode, stored.mode);
        EXPECT_TRUE(again.validate(stored.checked).checked) << stored.checked;
        again.applicationWillTerminate();
        VXLModuleManager::init();
        VXLModuleEditorServices::install(&editor);
    }

    // Input modes: MIDI twice goes back to normal; MIDI then keys.
    struct Input {
        void (VXLClientExt::*action)();
        int mode, mapMode;
    };
    extension.inputMode = 0;
    for (const Input& step : {Input{&VXLClientExt::setInputModeMidi, 1, 2}, Input{&VXLClientExt::setInputModeMidi, 0, 0},
                              Input{&VXLClientExt::setInputModeMidi, 1, 2}, Input{&VXLClientExt::setInputModeKeyboard, 2, 1},
                              Input{&VXLClientExt::setInputModeNormal, 0, 0}}) {
        (extension.*step.action)();
        EXPECT_EQ(extension.inputMode, step.mode);
        EXPECT_EQ(VXLCtrl::mapMode(), step.mapMode);
        EXPECT_EQ(extension.validate("askClearMapSettings").enabled, step.mode != 0);
        EXPECT_EQ(extension.validate("askSaveMapAsDefaultSettings").enabled, step.mode != 0);
        EXPECT_TRUE(extension.validate(step.mode == 0   ? "setInputModeNormal"
                                       : step.mode == 1 ? "setInputModeMidi"
                                                        : "setInputModeKeyboard")
                        .checked);
    }
    takeScriptLog();
    fiveFrames();
    EXPECT_EQ(takeScriptLog(), "[('menuUpdateInputMode', 'NORMAL'), ('menuUpdateInputMode', 'NORMAL'), "
                               "('menuUpdateInputMode', 'NORMAL'), ('menuUpdateInputMode', 'NORMAL'), "
                               "('menuUpdateInputMode', 'NORMAL')]");
    EXPECT_FALSE(extension.validate("setSyphonscreen").enabled);
    EXPECT_FALSE(extension.validate("showOnlineForum").enabled);
    EXPECT_TRUE(extension.validate("askResetMapSettings").enabled);
    EXPECT_TRUE(extension.validate("saveLogicalRecord").enabled);

    // Full screen at startup toggles and is stored; the confirmation is
    // skipped once its check box was ticked.
    ASSERT_TRUE(extension.validate("setFullscreenAtStartup").checked);
    for (const bool expected : {false, true}) {
        extension.setFullscreenAtStartup();
        EXPECT_EQ(extension.validate("setFullscreenAtStartup").checked, expected);
        VexaloPlist stored = defaults.objectForKey("VXL_FULLSCREEN_ATSTARTUP");
        uint8_t flag = 2;
        plist_get_bool_val(stored.get(), &flag);
        EXPECT_EQ(flag, expected ? 1 : 0);
    }
    extension.setWindowed();
    extension.askconfirmFullScreenPanel();
    QWidget* confirm = extension.windows()->panel("confirmFullScreen");
    ASSERT_NE(confirm, nullptr);
    EXPECT_TRUE(confirm->isVisible());
    confirm->findChild<QCheckBox*>("confirmFullScreenDontShowMessageAgain")->setChecked(true);
    QTest::mouseClick(confirm->findChild<QPushButton*>("abortconfirmFullScreenPanel"), Qt::LeftButton);
    EXPECT_FALSE(confirm->isVisible());
    EXPECT_EQ(extension.fullscreenMode, 0);
    extension.askconfirmFullScreenPanel();
    EXPECT_FALSE(confirm->isVisible());
    EXPECT_EQ(extension.fullscreenMode, 1);

    // Record to Disk is checked while the scripts say a recording runs.
    QAction* record = extension.windows()->action("showRecordToDisk");
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->isCheckable());
    for (const bool recording : {true, false}) {
        VXLMenuItemFlags::set("showRecordToDisk", recording);
        extension.windows()->refreshStates();
        EXPECT_EQ(record->isChecked(), recording);
    }
}

// The quit answers as one table: the question asked (the module question
// exactly when a module has unsaved changes), the answer clicked while a real
// render thread ticks, and what it did: modules stopped (without the module
// lock: the render thread stops them), saved, the multi-output setup saved,
// the program ended. A quit without the question (SIGINT, SIGTERM) runs the
// plain quit's steps.
TEST_F(FrontEnd, QuitAnswers)
{
    launchExtension();
    endSplash();
    VXLModule* module = addModule("Running", {{vxl_PERIODICAL, ""}});
    ASSERT_TRUE(module->save());
    struct Case {
        bool dirty;
        const char* panel;  // null: quit without the question
        const char* answer;
        bool stopped, saved, setupSaved, ended;
    };
    const Case cases[] = {
        {false, "askQuitPanel", "abortQuit", false, false, false, false},
        {true, "askQuitPanelSaveModule", "abortQuitSaveModule", false, false, false, false},
        {false, "askQuitPanel", "doQuit", true, true, true, true},
        {true, "askQuitPanelSaveModule", "doQuitSaveModules", true, true, false, true},
        {true, "askQuitPanelSaveModule", "doQuitDontSaveModules", false, false, false, true},
        {true, nullptr, nullptr, true, true, true, true},
        {false, nullptr, nullptr, true, true, true, true},
    };
    for (const Case& c : cases) {
        const std::string label = c.answer != nullptr ? c.answer : c.dirty ? "signal, changed" : "signal";
        module->wantedState = vxl_ModulePlaying;
        for (int i = 0; i < 100 && module->currentState != vxl_ModulePlaying; ++i)
            frame();
        ASSERT_EQ(module->currentState, vxl_ModulePlaying) << label;
        module->wasPlaying = false;
        module->dirty = c.dirty;
        module->preferencesDirty = true;
        const int setupSaves = neighbours.setupSaves;
        terminations = 0;

        std::atomic<bool> answered{false};
        std::thread render([&] {
            while (!answered)
                frame();
        });
        if (c.panel != nullptr) {
            EXPECT_TRUE(extension.quitRequested(true));
            QWidget* shown = extension.windows()->panel(c.panel);
            EXPECT_TRUE(QTest::qWaitFor([&] { return shown->isVisible(); }, testwait::patienceMs)) << label;
            for (const char* other : {"askQuitPanel", "askQuitPanelSaveModule"}) {
                if (std::string(other) != c.panel) {
                    EXPECT_FALSE(extension.windows()->panel(other)->isVisible()) << label;
                }
            }
            QTest::mouseClick(shown->findChild<QPushButton*>(c.answer), Qt::LeftButton);
            EXPECT_FALSE(shown->isVisible()) << label;
            // An answer that quits does so once the tick looked at the project.
            EXPECT_TRUE(QTest::qWaitFor([&] { return terminations == (c.ended ? 1 : 0); }, testwait::patienceMs))
                << label;
        } else {
            EXPECT_TRUE(extension.quitRequested(false));
        }
        answered = true;
        render.join();
        EXPECT_EQ(module->currentState == vxl_ModuleStopped, c.stopped) << label;
        EXPECT_EQ(module->wasPlaying, c.stopped) << label;
        EXPECT_EQ(!module->dirty && !module->preferencesDirty, c.saved) << label;
        EXPECT_EQ(neighbours.setupSaves - setupSaves, c.setupSaved ? 1 : 0) << label;
        EXPECT_EQ(terminations, c.ended ? 1 : 0) << label;
    }
    module->wantedState = vxl_ModuleStopped;
    for (int i = 0; i < 100 && module->currentState != vxl_ModuleStopped; ++i)
        frame();
}

// A project with changes that were not saved is not lost without a
// question: Quit, New, Open, a project handed over and the project Open's
// dialog chose after a change made while it was open first ask Save, Don't
// Save or Cancel in a real panel, answered while a real render thread
// ticks. Save saves first and goes on only when the project was saved (a
// save cancelled in its dialog or failed stops there); Don't Save goes on at
// once; Cancel does nothing. An unchanged project is not asked about.
TEST_F(FrontEnd, AChangedProjectIsNotLostWithoutAQuestion)
{
    launchExtension();
    endSplash();
    QWidget* question = extension.windows()->panel("askSaveProjectPanel");
    ASSERT_NE(question, nullptr);
    struct Case {
        const char* label;
        const char* trigger;
        bool changed;
        const char* answer;  // the button clicked; null: no question
        bool saved;          // the save asked for leaves the project saved
        const char* log;     // the main document's functions called
        std::size_t calls;
        bool ended;
    };
    const Case cases[] = {
        {"quit, don't save", "quit", true, "doDontSaveProject", true, "[]", 0, true},
        {"quit, save", "quit", true, "doSaveProject", true, "[('menuSave', True)]", 1, true},
        {"quit, save cancelled", "quit", true, "doSaveProject", false, "[('menuSave', True)]", 1, false},
        {"quit, cancel", "quit", true, "abortSaveProject", true, "[]", 0, false},
        {"new, don't save", "askNew", true, "doDontSaveProject", true, "[('menuNew', '')]", 1, false},
        {"new, cancel", "askNew", true, "abortSaveProject", true, "[]", 0, false},
        {"open, save", "open", true, "doSaveProject", true, "[('menuSave', True), ('menuOpen', '')]", 2, false},
        {"open, save failed", "open", true, "doSaveProject", false, "[('menuSave', True)]", 1, false},
        {"handed over, cancel", "handOver", true, "abortSaveProject", true, "[]", 0, false},
        {"handed over, don't save", "handOver", true, "doDontSaveProject", true,
         "[('directOpenFile', '/sets/show.vxl')]", 1, false},
        {"open, unchanged", "open", false, nullptr, true, "[('menuOpen', '')]", 1, false},
        {"handed over, unchanged", "handOver", false, nullptr, true, "[('directOpenFile', '/sets/show.vxl')]", 1, false},
        {"chosen after a change, cancel", "chosen", true, "abortSaveProject", true, "[]", 0, false},
        {"chosen after a change, don't save", "chosen", true, "doDontSaveProject", true,
         "[('directOpenFile', '/sets/chosen.vxl')]", 1, false},
        {"chosen after a change undone", "chosen", false, nullptr, true, "[('directOpenFile', '/sets/chosen.vxl')]", 1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        interfaceValue(std::string("globals().update(CHANGED=") + (c.changed ? "1" : "0") +
                       ", AFTER_SAVE=" + (c.saved ? "0" : "1") + ")");
        fiveFrames();
        ASSERT_EQ(extension.projectChanged, c.changed) << "read on the fifth tick";
        takeScriptLog();
        terminations = 0;

        auto ticking = std::make_unique<Ticking>(*this);
        const std::string trigger = c.trigger;
        if (trigger == "quit")
            EXPECT_TRUE(extension.quitRequested(true));
        else if (trigger == "handOver")
            EXPECT_TRUE(extension.openFile("/sets/show.vxl"));
        else if (trigger == "chosen")
            interfaceValue("globals().update(CHOSEN='/sets/chosen.vxl')");
        else
            EXPECT_TRUE(extension.runAction(trigger));
        if (c.answer != nullptr) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return question->isVisible(); }, testwait::patienceMs));
            for (const char* other : {"askQuitPanel", "askNewPanel", "askQuitPanelSaveModule"})
                EXPECT_FALSE(extension.windows()->panel(other)->isVisible()) << other;
            QTest::mouseClick(question->findChild<QPushButton*>(c.answer), Qt::LeftButton);
            EXPECT_FALSE(question->isVisible());
        }
        expectStepsRan(ticking, question, c.log, c.calls, c.ended);
    }
}

// Save answered to the project question, for a project never saved, asks
// where in a dialog of the main document: the steps after it (the quit,
// New, Open) wait while the dialog is open, over every command tick served
// meanwhile, and run in their order once it was answered and the project
// saved; a dialog cancelled (the project still changed) drops them. Real
// panels, a real render thread ticking.
TEST_F(FrontEnd, TheProjectQuestionsSaveWaitsForItsDialog)
{
    launchExtension();
    endSplash();
    QWidget* question = extension.windows()->panel("askSaveProjectPanel");
    ASSERT_NE(question, nullptr);
    struct Case {
        const char* label;
        const char* trigger;
        bool saved;        // the dialog answered and the project saved, else cancelled
        const char* log;   // the main document's functions called once it was answered
        std::size_t calls;
        bool ended;
    };
    const Case cases[] = {
        {"quit, saved", "quit", true, "[('menuSave', True)]", 1, true},
        {"quit, cancelled", "quit", false, "[('menuSave', True)]", 1, false},
        {"new, saved", "askNew", true, "[('menuSave', True), ('menuNew', '')]", 2, false},
        {"open, cancelled", "open", false, "[('menuSave', True)]", 1, false},
        {"open, saved", "open", true, "[('menuSave', True), ('menuOpen', '')]", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        interfaceValue("globals().update(CHANGED=1, ASKS=1, DIALOG=0)");
        fiveFrames();
        takeScriptLog();
        terminations = 0;

        auto ticking = std::make_unique<Ticking>(*this);
        const std::string trigger = c.trigger;
        if (trigger == "quit")
            EXPECT_TRUE(extension.quitRequested(true));
        else
            EXPECT_TRUE(extension.runAction(trigger));
        EXPECT_TRUE(QTest::qWaitFor([&] { return question->isVisible(); }, testwait::patienceMs));
        QTest::mouseClick(question->findChild<QPushButton*>("doSaveProject"), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return interfaceValue("DIALOG") == "1"; }, testwait::patienceMs))
            << "the save did not ask";
        // Five command ticks with the dialog open: nothing goes on.
        const int asked = ticking->frames;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticking->frames >= asked + 25; }, testwait::patienceMs));
        QCoreApplication::processEvents();
        EXPECT_EQ(interfaceValue("LOG"), "[('menuSave', True)]");
        EXPECT_EQ(terminations, 0);
        EXPECT_FALSE(question->isVisible());

        interfaceValue(std::string("globals().update(DIALOG=0, CHANGED=") + (c.saved ? "0" : "1") + ")");
        expectStepsRan(ticking, question, c.log, c.calls, c.ended);
    }
    interfaceValue("globals().update(CHANGED=0, ASKS=0, DIALOG=0)");
}

// A project handed over while a dialog of the main document is open (an
// import, a save asking where) is opened once the dialog was answered and
// its work done, as it was when the dialog held the render thread: the
// answer never lands in the project handed over.
TEST_F(FrontEnd, AProjectHandedOverWaitsForTheOpenDialog)
{
    launchExtension();
    endSplash();
    interfaceValue("globals().update(CHANGED=0, DIALOG=1)");
    EXPECT_TRUE(extension.openFile("/sets/show.vxl"));
    for (int round = 0; round < 3; ++round)
        fiveFrames();
    EXPECT_EQ(takeScriptLog(), "[]");
    interfaceValue("globals().update(DIALOG=0)");
    fiveFrames();
    EXPECT_EQ(takeScriptLog(), "[('directOpenFile', '/sets/show.vxl')]");
}

// Quit asks one question at a time and looks at the project last: the
// module question comes first when a module has unsaved changes (also when
// the project changed), and its answers, like "Quit Vexalo?"'s, ask about a
// project that changed meanwhile before they quit; the quit then runs the
// steps of the first answer (modules saved or not) once the project was
// saved or not, and Cancel drops it. Real panels, answered while a real
// render thread ticks.
TEST_F(FrontEnd, EveryQuitAnswerLooksAtTheProjectLast)
{
    launchExtension();
    endSplash();
    VXLModule* module = addModule("Edited", {{vxl_PERIODICAL, ""}});
    ASSERT_TRUE(module->save());
    QWidget* projectQuestion = extension.windows()->panel("askSaveProjectPanel");
    struct Case {
        const char* label;
        bool dirty;
        bool changedAtQuit;  // else the project changes while the first question is open
        const char* firstPanel;
        const char* answer;
        const char* projectAnswer;
        const char* log;
        bool modulesSaved, ended;
    };
    const Case cases[] = {
        {"modules saved, then the project not", true, false, "askQuitPanelSaveModule", "doQuitSaveModules",
         "doDontSaveProject", "[]", true, true},
        {"modules not saved, then cancelled", true, false, "askQuitPanelSaveModule", "doQuitDontSaveModules",
         "abortSaveProject", "[]", false, false},
        {"quit, then the project saved", false, false, "askQuitPanel", "doQuit", "doSaveProject",
         "[('menuSave', True)]", false, true},
        {"both changed: the modules first", true, true, "askQuitPanelSaveModule", "doQuitDontSaveModules",
         "doSaveProject", "[('menuSave', True)]", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        module->dirty = c.dirty;
        module->preferencesDirty = true;
        interfaceValue(std::string("globals().update(CHANGED=") + (c.changedAtQuit ? "1" : "0") + ", AFTER_SAVE=0)");
        fiveFrames();
        takeScriptLog();
        terminations = 0;

        auto ticking = std::make_unique<Ticking>(*this);
        EXPECT_TRUE(extension.quitRequested(true));
        QWidget* first = extension.windows()->panel(c.firstPanel);
        EXPECT_TRUE(QTest::qWaitFor([&] { return first->isVisible(); }, testwait::patienceMs));
        EXPECT_FALSE(projectQuestion->isVisible()) << "two questions at once";
        interfaceValue("globals().update(CHANGED=1)");
        EXPECT_TRUE(QTest::qWaitFor([&] { return extension.projectChanged.load(); }, testwait::patienceMs));
        QTest::mouseClick(first->findChild<QPushButton*>(c.answer), Qt::LeftButton);
        EXPECT_FALSE(first->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return projectQuestion->isVisible(); }, testwait::patienceMs))
            << "the project is not looked at";
        EXPECT_EQ(terminations, 0);
        QTest::mouseClick(projectQuestion->findChild<QPushButton*>(c.projectAnswer), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&] { return terminations == (c.ended ? 1 : 0) && !projectQuestion->isVisible(); },
                                    testwait::patienceMs));
        ticking.reset();
        EXPECT_EQ(takeScriptLog(), c.log);
        EXPECT_EQ(terminations, c.ended ? 1 : 0);
        EXPECT_EQ(module->dirty, c.dirty && !c.modulesSaved) << "the modules' answer";
        for (const char* panel : {"askQuitPanel", "askQuitPanelSaveModule", "askSaveProjectPanel"})
            EXPECT_FALSE(extension.windows()->panel(panel)->isVisible()) << panel;
    }
    module->wantedState = vxl_ModuleStopped;
    for (int i = 0; i < 100 && module->currentState != vxl_ModuleStopped; ++i)
        frame();
}

// Quit looks at the project afresh, not at the tick's last reading of it:
// a change made one tick before Quit, before "Quit Vexalo?"'s Quit or
// before the module question's Don't Save is asked about (and Cancel quits
// nothing). The test ticks the frames itself, so the tick's last reading
// is known to come before the change.
TEST_F(FrontEnd, QuitAsksAboutAChangeMadeOneTickBefore)
{
    launchExtension();
    endSplash();
    VXLModule* module = addModule("Edited", {{vxl_PERIODICAL, ""}});
    ASSERT_TRUE(module->save());
    QWidget* projectQuestion = extension.windows()->panel("askSaveProjectPanel");
    QWidget* quitQuestion = extension.windows()->panel("askQuitPanel");
    // The tick reads the project unchanged (its readings fall on known
    // frames once one turned), then the project changes one tick before.
    const auto changeOneTickBefore = [&] {
        for (const bool changed : {true, false}) {
            interfaceValue(std::string("globals().update(CHANGED=") + (changed ? "1" : "0") + ")");
            for (int i = 0; i < 5 && extension.projectChanged != changed; ++i)
                frame();
        }
        interfaceValue("globals().update(CHANGED=1)");
        frame();
        EXPECT_FALSE(extension.projectChanged) << "the tick read the change";
    };
    struct Case {
        const char* label;
        bool dirty;
        const char* firstPanel;  // null: the change comes before Quit itself
        const char* answer;
    };
    const Case cases[] = {
        {"before Quit", false, nullptr, nullptr},
        {"before Quit Vexalo?'s Quit", false, "askQuitPanel", "doQuit"},
        {"before the module question's Don't Save", true, "askQuitPanelSaveModule", "doQuitDontSaveModules"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        module->dirty = c.dirty;
        interfaceValue("globals().update(CHANGED=0, AFTER_SAVE=0)");
        fiveFrames();
        terminations = 0;
        if (c.firstPanel != nullptr) {
            QWidget* first = extension.windows()->panel(c.firstPanel);
            EXPECT_TRUE(extension.quitRequested(true));
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    frame();
                    return first->isVisible();
                },
                testwait::patienceMs));
            changeOneTickBefore();
            QTest::mouseClick(first->findChild<QPushButton*>(c.answer), Qt::LeftButton);
        } else {
            changeOneTickBefore();
            EXPECT_TRUE(extension.quitRequested(true));
        }
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                frame();
                return projectQuestion->isVisible() || quitQuestion->isVisible() || terminations > 0;
            },
            testwait::patienceMs));
        EXPECT_TRUE(projectQuestion->isVisible()) << "the change is not asked about";
        EXPECT_FALSE(quitQuestion->isVisible());
        EXPECT_EQ(terminations, 0);
        QTest::mouseClick(projectQuestion->findChild<QPushButton*>("abortSaveProject"), Qt::LeftButton);
        extension.runAction("abortQuit");
        fiveFrames();
        QCoreApplication::processEvents();
        EXPECT_EQ(terminations, 0);
        EXPECT_EQ(takeScriptLog(), "[]");
    }
    module->dirty = false;
    module->wantedState = vxl_ModuleStopped;
    for (int i = 0; i < 100 && module->currentState != vxl_ModuleStopped; ++i)
        frame();
}

// The menu window: every action and outlet by name; a menu chosen with the
// mouse on the menu bar, shortcuts in the menu window and in an output
// window; check marks set when a menu shows; a disabled action runs neither
// from its menu nor by its shortcut.
TEST_F(FrontEnd, MenusShortcutsAndOutlets)
{
    launchExtension();
    VXLFrontWindows& windows = *extension.windows();
    VXLMenuWindow* menus = windows.menuWindow();
    ASSERT_NE(menus, nullptr);
    EXPECT_EQ(menus->windowTitle(), "Vexalo Menus");
    EXPECT_TRUE(menus->isVisible());
    for (const char* name :
         {"showAbout", "showHelp", "showModulesManual", "showOnlineForum", "showInfoPanel", "showSoundAnalysisConfigPanel",
          "showThreadBalance", "askQuit", "askNew", "open", "save", "saveAs", "importMedia", "reimportAllMedias",
          "showLogicalRecord", "showRecordToDisk", "saveLogicalRecord", "openLogicalRecord", "stopRecordToDisk",
          "screenshotOutput", "screenshotPreview",
          "duplicate", "clear", "askCopyLayerSetPanel", "askClearLayerSetPanel", "addLayer", "duplicateLayer",
          "removeLayer", "clearLayerMedia", "setInputModeNormal", "setInputModeMidi", "setInputModeKeyboard",
          "askSaveMapAsDefaultSettings", "askResetMapSettings", "askClearMapSettings", "exportMidiMap", "importMidiMap",
          "exportKeyMap", "importKeyMap", "setWindowed", "askconfirmFullScreenPanel", "setSyphonscreen",
          "setFullscreenAtStartup", "setMouseModeFree", "setMouseModeLocked", "setMouseModeLockedCircular",
          "resetLocations", "showMultiOutput"})
        EXPECT_NE(menus->findChild<QAction*>(name), nullptr) << name;
    const std::map<std::string, std::vector<const char*>> answers = {
        {"askQuitPanel", {"doQuit", "abortQuit"}},
        {"askQuitPanelSaveModule", {"doQuitSaveModules", "doQuitDontSaveModules", "abortQuitSaveModule"}},
        {"askNewPanel", {"doNew", "abortNew"}},
        {"askSaveProjectPanel", {"doSaveProject", "doDontSaveProject", "abortSaveProject"}},
        {"askCopyLayerSet", {"doCopyLayerSetPanel", "abortCopyLayerSetPanel"}},
        {"askClearLayerSet", {"doClearLayerSetPanel", "abortClearLayerSetPanel"}},
        {"askSaveMapAsDefaultPanel", {"doSaveMapAsDefaultSettings", "abortSaveMapAsDefaultSettings"}},
        {"askResetMapPanel", {"doResetMapSettings", "abortResetMapSettings"}},
        {"askClearMapPanel", {"doClearMapSettings", "abortClearMapSettings"}},
        {"confirmFullScreen", {"doConfirmFullScreenPanel", "abortconfirmFullScreenPanel"}},
        {"splashPanel", {}},
        {"aboutPanel", {}},
    };
    for (const auto& [outlet, buttons] : answers) {
        QWidget* widget = windows.panel(outlet);
        ASSERT_NE(widget, nullptr) << outlet;
        for (const char* button : buttons)
            EXPECT_NE(widget->findChild<QPushButton*>(button), nullptr) << outlet << " " << button;
    }

    // Quit is disabled during the splash, in its menu and by its shortcut.
    menus->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(menus, testwait::patienceMs));
    QTest::keyClick(menus, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(windows.panel("askQuitPanel")->isVisible());
    endSplash();

    // A confirmation chosen on the menu bar; its answer queues the command.
    QMenuBar* bar = menus->menuBar();
    QAction* fileMenu = bar->actions().at(1);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(fileMenu).center());
    QMenu* menu = fileMenu->menu();
    ASSERT_TRUE(QTest::qWaitFor([&] { return menu->isVisible(); }, testwait::patienceMs));
    QAction* askNew = menus->findChild<QAction*>("askNew");
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(askNew).center());
    QWidget* newPanel = windows.panel("askNewPanel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return newPanel->isVisible(); }, testwait::patienceMs));
    QTest::mouseClick(newPanel->findChild<QPushButton*>("doNew"), Qt::LeftButton);
    EXPECT_FALSE(newPanel->isVisible());
    fiveFrames();
    EXPECT_EQ(takeScriptLog(), "[('menuNew', '')]");

    // Shortcuts: in the menu window, and in an output window.
    menus->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(menus, testwait::patienceMs));
    QTest::keyClick(menus, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    fiveFrames();
    EXPECT_EQ(takeScriptLog(), "[('menuSaveAs', '')]");
    {
        QWindow output;
        output.setObjectName("not an output window");
        QKeyEvent plain(QEvent::KeyPress, Qt::Key_I, Qt::ControlModifier);
        QCoreApplication::sendEvent(&output, &plain);
    }
    fiveFrames();
    EXPECT_EQ(takeScriptLog(), "[]");
    Ky3Window output(QGuiApplication::primaryScreen());
    QKeyEvent press(QEvent::KeyPress, Qt::Key_I, Qt::ControlModifier);
    QCoreApplication::sendEvent(&output, &press);
    fiveFrames();
    EXPECT_EQ(takeScriptLog(), "[('menuImportMedias', '')]");

    // Check marks as a menu shows.
    extension.mouseMode = 1;
    menus->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(menus, testwait::patienceMs));
    QAction* outputMenu = bar->actions().at(4);
    outputMenu->menu()->popup(menus->mapToGlobal(bar->actionGeometry(outputMenu).bottomLeft()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return outputMenu->menu()->isVisible(); }, testwait::patienceMs));
    EXPECT_TRUE(menus->findChild<QAction*>("setMouseModeLocked")->isChecked());
    EXPECT_FALSE(menus->findChild<QAction*>("setMouseModeFree")->isChecked());
    EXPECT_FALSE(menus->findChild<QAction*>("setSyphonscreen")->isEnabled());
    outputMenu->menu()->hide();
    takeScriptLog();
}

// The program's menu keys, typed on the X server, work from every window of
// the program: a module window, a tool window, the menu window; an output
// window offers them too. The Full Screen item chosen again, or Escape in an
// output window, leaves full screen.
TEST_F(FrontEnd, MenuKeysWorkFromEveryWindowOfTheProgram)
{
    XTestKeys keys;
    ASSERT_TRUE(keys.ready());
    VexaloPlist yes(plist_new_string("YES"));
    VexaloUserDefaults::standardUserDefaults().setObject(yes.get(), "vxl_dontshow_fullscreen_message");
    launchExtension();
    endSplash();
    VXLModule* module = addModule("Keys", {});
    VXLModuleWindow moduleWindow(module);
    QWidget tool(nullptr, Qt::Tool);
    tool.resize(120, 80);
    VXLMenuWindow* menus = extension.windows()->menuWindow();
    // A menu another part of the program adds to the bar, as the module
    // editor adds its own.
    QMenu* added = menus->menuBar()->addMenu("Modules");
    QAction* editorItem = added->addAction("Module Editor...");
    editorItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    int editorShown = 0;
    QObject::connect(editorItem, &QAction::triggered, [&] { ++editorShown; });

    // Typed in a window made active, until the condition holds.
    auto typeIn = [&](QWidget* window, const std::vector<const char*>& chord, const std::function<bool()>& done) {
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return ::testing::AssertionFailure() << "the window did not become active";
        keys.chord(chord);
        if (!QTest::qWaitFor(done))
            return ::testing::AssertionFailure() << "the keys did nothing";
        return ::testing::AssertionSuccess();
    };
    // (The question comes once the tick looked at the project.)
    const auto asksToQuit = [&] {
        frame();
        return extension.windows()->panel("askQuitPanel")->isVisible() ||
               extension.windows()->panel("askQuitPanelSaveModule")->isVisible();
    };
    struct Typed {
        const char* what;
        QWidget* window;
        std::vector<const char*> chord;
        std::function<bool()> done;
        const char* served;  // what the scripts get
    };
    const Typed typed[] = {
        {"keyboard mapping in a module window", &moduleWindow, {"Control_L", "k"}, [&] { return extension.inputMode == 2; },
         "[('menuUpdateInputMode', 'KEYBOARD')]"},
        {"MIDI mapping in a tool window", &tool, {"Control_L", "m"}, [&] { return extension.inputMode == 1; },
         "[('menuUpdateInputMode', 'MIDI')]"},
        {"normal input again in the menu window", menus, {"Control_L", "m"}, [&] { return extension.inputMode == 0; },
         "[('menuUpdateInputMode', 'NORMAL')]"},
        {"full screen in a module window", &moduleWindow, {"Control_L", "f"},
         [&] { return extension.fullscreenMode == 1; }, "[('menuUpdateOutput', 'FULLSCREEN')]"},
        {"the same item leaves it, in a tool window", &tool, {"Control_L", "f"},
         [&] { return extension.fullscreenMode == 0; }, "[('menuUpdateOutput', 'WINDOWED')]"},
        {"the added menu's key in a tool window", &tool, {"Control_L", "e"}, [&] { return editorShown == 1; }, "[]"},
        {"quit asks, from a module window", &moduleWindow, {"Control_L", "q"}, asksToQuit, "[]"},
    };
    for (const Typed& t : typed) {
        SCOPED_TRACE(t.what);
        EXPECT_TRUE(typeIn(t.window, t.chord, t.done));
        fiveFrames();
        EXPECT_EQ(takeScriptLog(), t.served);
    }
    for (const char* cancel : {"abortQuit", "abortQuitSaveModule"})
        extension.runAction(cancel);

    // Escape in the full-screen output window.
    extension.runAction("askconfirmFullScreenPanel");
    ASSERT_EQ(extension.fullscreenMode, 1);
    fiveFrames();
    EXPECT_EQ(takeScriptLog(), "[('menuUpdateOutput', 'FULLSCREEN')]");
    Ky3Window output(QGuiApplication::primaryScreen());
    output.resize(100, 80);
    output.show();
    output.requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&output));
    keys.chord({"Escape"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return extension.fullscreenMode == 0; }));
    fiveFrames();
    EXPECT_EQ(takeScriptLog(), "[('menuUpdateOutput', 'WINDOWED')]");
    // Outside full screen Escape leaves the mode alone: the keys that come
    // after it are the only ones served.
    keys.chord({"Escape"});
    keys.chord({"Control_L", "m"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return extension.inputMode == 1; }));
    fiveFrames();
    EXPECT_EQ(takeScriptLog(), "[('menuUpdateInputMode', 'MIDI')]");
    // The added menu's key in the output window, where Qt's own shortcuts
    // do not reach.
    keys.chord({"Control_L", "e"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return editorShown == 2; }));
    moduleWindow.closeWindow();
    delete added;
}

// The menu window is as wide as all its menus, those added later included
// (none waits behind the bar's extension button), and it is the strip no
// window opens under: a window shown over it, or off the screen, is moved
// inside the screen below it.
TEST_F(FrontEnd, TheMenuWindowShowsEveryMenuAndNoWindowOpensUnderIt)
{
    launchExtension();
    VXLMenuWindow* menus = extension.windows()->menuWindow();
    QMenuBar* bar = menus->menuBar();
    QMenu* added = bar->addMenu("Modules");
    added->addAction("Module Editor...");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menus));
    const auto allShown = [&] {
        for (QAction* action : bar->actions()) {
            const QRect place = bar->actionGeometry(action);
            if (place.isEmpty() || !bar->rect().contains(place))
                return false;
        }
        return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(allShown)) << menus->width();
    EXPECT_EQ(bar->actions().size(), 6);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Ky3Window::menuWindowFrame() == menus->frameGeometry(); }));

    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const int below = menus->frameGeometry().bottom() + 1;
    struct Case {
        const char* what;
        QPoint at;
        QPoint expected;
    };
    const Case cases[] = {
        {"over the menu window", QPoint(0, 0), QPoint(0, below)},
        {"above the screen", QPoint(100, -200), QPoint(100, below)},
        {"past the right edge", QPoint(area.right() - 50, 200), QPoint(area.right() + 1 - 160, 200)},
        {"inside", QPoint(100, 200), QPoint(100, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
        window.resize(160, 100);
        window.move(c.at);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_EQ(window.frameGeometry().topLeft(), c.expected);
    }
    delete added;
}

// The program's questions open on the screen the alerts show on (the menu
// window's, here on either of two X screens), centred below the menu window
// and kept inside the screen's usable area, as the alerts do, each time they
// are asked.
TEST_F(FrontEnd, TheQuestionsOpenCentredAsTheAlertsDo)
{
    launchExtension();
    QWidget* menus = extension.windows()->menuWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menus));
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2);
    for (QScreen* screen : {screens[1], screens[0]}) {
        SCOPED_TRACE(screen->name().toStdString());
        menus->hide();
        menus->setScreen(screen);
        menus->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menus));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Ky3PlayerWindowPanel::alertScreen() == screen; }));
        const QRect area = Ky3Window::usableArea(screen);
        for (int asked = 0; asked < 2; ++asked) {
            for (const char* name : {"askNewPanel", "askSaveProjectPanel", "confirmFullScreen"}) {
                SCOPED_TRACE(name);
                extension.windows()->showPanel(name);
                QWidget* question = extension.windows()->panel(name);
                ASSERT_NE(question, nullptr);
                ASSERT_TRUE(QTest::qWaitForWindowExposed(question));
                EXPECT_EQ(question->screen(), screen);
                // Centred, or where the area is too small, at its top left.
                const auto placed = [&] {
                    const QRect frame = question->frameGeometry();
                    const QPoint off = frame.center() - area.center();
                    const bool across = frame.width() <= area.width() ? std::abs(off.x()) <= 1 : frame.left() == area.left();
                    const bool down = frame.height() <= area.height() ? std::abs(off.y()) <= 1 : frame.top() == area.top();
                    return across && down;
                };
                EXPECT_TRUE(QTest::qWaitFor(placed))
                    << question->frameGeometry().x() << "," << question->frameGeometry().y() << " "
                    << question->frameGeometry().width() << "x" << question->frameGeometry().height() << " in "
                    << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
                extension.windows()->hidePanel(name);
            }
        }
    }
}

// Once launched, the front end tells the module windows where the output
// windows are on screen (a new module window opens clear of them): the
// frames of those shown, in y-up screen points, not those of a hidden one
// nor of one shown full screen; none once the program ends.
TEST_F(FrontEnd, ModuleWindowsKnowTheOutputWindowsOnScreen)
{
    launchExtension();
    Ky3Window output(QGuiApplication::primaryScreen());
    Ky3Window preview(QGuiApplication::primaryScreen());
    Ky3Window hidden(QGuiApplication::primaryScreen());
    Ky3Window fullScreen(QGuiApplication::primaryScreen());
    output.setGeometry(200, 120, 240, 135);
    preview.setGeometry(456, 120, 120, 90);
    hidden.setGeometry(200, 300, 100, 80);
    output.show();
    preview.show();
    fullScreen.showFullScreen();
    for (Ky3Window* window : {&output, &preview, &fullScreen})
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testwait::patienceMs));
    const std::vector<QRectF> expected = {Ky3Window::flipScreenRect(QRectF(output.frameGeometry())),
                                          Ky3Window::flipScreenRect(QRectF(preview.frameGeometry()))};
    std::vector<QRectF> frames = VXLFrontEndWindows::outputFrames();
    std::sort(frames.begin(), frames.end(), [](const QRectF& a, const QRectF& b) { return a.x() < b.x(); });
    EXPECT_EQ(frames, expected);
    extension.applicationWillTerminate();
    EXPECT_TRUE(VXLFrontEndWindows::outputFrames().empty());
}

// The multi-output setup made at launch reaches the scripts' screenClipUpdate
// on a third tick, once per change; the scripts' output windows come back
// into the setup; the menu shows its window.
TEST_F(FrontEnd, MultiOutputSetupAndTheScripts)
{
    launchExtension();
    endSplash();
    VXLMultiProjSetup* setup = extension.multiOutput();
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(VXLMultiProjSetup::sharedSetup(), setup);
    for (int i = 0; i < 6; ++i)
        frame();
    EXPECT_EQ(interfaceValue("len(SETUPS)"), "1");
    EXPECT_EQ(interfaceValue("SETUPS[0]['CLIPS'][0]['WIDTH']"), "640.0");
    EXPECT_EQ(interfaceValue("SETUPS[0]['CLIPS'][0]['RATIO']"), "'4/3'");
    EXPECT_EQ(interfaceValue("len(SETUPS[0]['SCREENS'])"), "8");

    setup->addClip();
    setup->dirty2 = true;
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_FALSE(setup->dirty2);
    EXPECT_EQ(interfaceValue("len(SETUPS)"), "2");
    EXPECT_EQ(interfaceValue("len(SETUPS[1]['CLIPS'])"), "2");
    // The windows go back to the scripts with the next change.
    setup->setDirty();
    for (int i = 0; i < 3; ++i)
        frame();
    EXPECT_EQ(interfaceValue("SETUPS[-1]['WINDOWS']"), "{'panel1': 'Output 1'}");

    EXPECT_TRUE(extension.runAction("showMultiOutput"));
    EXPECT_TRUE(setup->window()->isVisible());
    setup->window()->hide();
}

// Leaving full screen (Output > Windowed, Full Screen chosen again) sends
// the scripts the setup with its window's frame where it stands then, before
// the output mode: the screens that turn into windows open clear of it,
// whichever ticks serve the setups and the commands.
TEST_F(FrontEnd, LeavingFullScreenSendsTheSetupWindowsFrameFirst)
{
    VexaloPlist yes(plist_new_string("YES"));
    VexaloUserDefaults::standardUserDefaults().setObject(yes.get(), "vxl_dontshow_fullscreen_message");
    launchExtension();
    endSplash();
    VXLMultiProjSetup* setup = extension.multiOutput();
    ASSERT_NE(setup, nullptr);
    EXPECT_TRUE(extension.runAction("showMultiOutput"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(setup->window(), testwait::patienceMs));
    // The rounds take different counts of ticks: the mode is served at each
    // place in the cycle of the setups' ticks.
    for (int round = 0; round < 15; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(extension.runAction("askconfirmFullScreenPanel"));
        fiveFrames();
        EXPECT_EQ(takeScriptLog(), "[('menuUpdateOutput', 'FULLSCREEN')]");
        for (int i = 0; i < round % 5; ++i)
            frame();
        const QPoint at(40 + 8 * round, 60);
        setup->window()->move(at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return setup->window()->frameGeometry().topLeft() == at; },
                                    testwait::patienceMs));
        const QRect shown = Ky3Window::flipScreenRect(QRectF(setup->window()->frameGeometry())).toRect();
        interfaceValue("(SETUPS.clear(), LOGGED.clear())");
        EXPECT_TRUE(extension.runAction(round % 2 == 0 ? "setWindowed" : "askconfirmFullScreenPanel"));
        for (int i = 0; i < 5 && interfaceValue("len(LOG)") == "0"; ++i)
            frame();
        EXPECT_EQ(takeScriptLog(), "[('menuUpdateOutput', 'WINDOWED')]");
        const std::string where = "[" + std::to_string(shown.x()) + ", " + std::to_string(shown.y()) + ", " +
                                  std::to_string(shown.width()) + ", " + std::to_string(shown.height()) + "]";
        EXPECT_EQ(interfaceValue("[s.get('SETUP_WINDOW') for s, n in zip(SETUPS, LOGGED) if n == 0][-1:] == [" +
                                 where + "]"),
                  "True")
            << "sent before the mode: " << interfaceValue("[s.get('SETUP_WINDOW') for s in SETUPS]") << ", shown at "
            << where;
    }
    setup->window()->hide();
}

// The program coming to the front raises its windows (no window manager
// does it here), but a full-screen output stays above the menu window, the
// setup and the module windows, and a question above the output.
TEST_F(FrontEnd, AFullScreenOutputStaysAboveTheWindowsRaisedAtActivation)
{
    XTestKeys keys;
    ASSERT_TRUE(keys.ready());
    const ShownWindows shown = showWindows();
    VXLMenuWindow* menus = shown.menus;
    QWidget* setup = shown.setup;
    VXLModuleWindow& moduleWindow = *shown.module;
    QWidget* question = extension.windows()->panel("confirmFullScreen");
    question->show();
    Ky3Window output(QGuiApplication::primaryScreen());
    output.showFullScreen();
    output.raise();
    for (QWidget* window : {static_cast<QWidget*>(menus), setup, static_cast<QWidget*>(&moduleWindow), question})
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, testwait::patienceMs));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&output, testwait::patienceMs));

    extension.applicationDidBecomeActive();
    const auto place = [&](QWidget* window) { return keys.stackingPlace(window->winId()); };
    const auto stacked = [&] {
        const int shown = keys.stackingPlace(output.winId());
        return shown > place(menus) && shown > place(setup) && shown > place(&moduleWindow) && place(question) > shown;
    };
    EXPECT_TRUE(QTest::qWaitFor(stacked, testwait::patienceMs))
        << "output " << keys.stackingPlace(output.winId()) << ", menus " << place(menus) << ", setup "
        << place(setup) << ", module " << place(&moduleWindow) << ", question " << place(question);
    question->hide();
    setup->hide();
    moduleWindow.closeWindow();
}

// The program coming to the front keeps its windows in the order they stand
// in (no window manager puts them back here): an open setup window stays
// above the module window under it, as after leaving full screen, and under
// one raised over it.
TEST_F(FrontEnd, WindowsRaisedAtActivationKeepTheirOrder)
{
    XTestKeys keys;
    ASSERT_TRUE(keys.ready());
    const ShownWindows shown = showWindows();
    QWidget* moduleWindow = shown.module.get();

    // Qt's requests wait in its connection's buffer: a round trip on it has
    // the server carry out those made before.
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    const auto stacking = [&](const std::vector<QWidget*>& windows) {
        xcb_connection_t* connection = x11->connection();
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        std::vector<int> places;
        for (const QWidget* window : windows)
            places.push_back(keys.stackingPlace(window->winId()));
        return places;
    };
    const struct {
        const char* what;
        std::vector<QWidget*> fromBottom;
    } cases[] = {
        {"the setup above the module window", {shown.menus, moduleWindow, shown.setup}},
        {"the module window above the setup", {shown.setup, moduleWindow, shown.menus}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (QWidget* window : c.fromBottom)
            window->raise();
        const std::vector<int> before = stacking(c.fromBottom);
        ASSERT_TRUE(std::is_sorted(before.begin(), before.end()) && before.front() >= 0);
        extension.applicationDidBecomeActive();
        const std::vector<int> after = stacking(c.fromBottom);
        EXPECT_TRUE(std::is_sorted(after.begin(), after.end()))
            << "from the bottom: " << after[0] << ", " << after[1] << ", " << after[2];
    }
    shown.setup->hide();
    shown.module->closeWindow();
}

// The record panels made at launch hand their requests to the scripts on
// the next fifth tick, once; the logical panel opens only once the scripts
// report a logical record.
TEST_F(FrontEnd, RecordPanelsReachTheScriptsOnce)
{
    launchExtension();
    endSplash();
    // The built-in neighbours, which take the requests from the panels.
    VXLFrontNeighbours::install(nullptr);
    VXLLogicalRecordController* logical = extension.logicalRecordController();
    VXLRecordToDiskController* toDisk = extension.recordToDiskController();
    ASSERT_NE(logical, nullptr);
    ASSERT_NE(toDisk, nullptr);
    EXPECT_FALSE(extension.validate("showLogicalRecord").enabled);
    EXPECT_TRUE(extension.validate("showRecordToDisk").enabled);
    EXPECT_TRUE(extension.runAction("showLogicalRecord"));
    EXPECT_FALSE(logical->recordPanel->isVisible());
    fiveFrames();
    EXPECT_EQ(interfaceValue("CALLS"), "[('getTimeRecord',)]");
    EXPECT_TRUE(extension.validate("showLogicalRecord").enabled);

    EXPECT_TRUE(extension.runAction("showLogicalRecord"));
    ASSERT_TRUE(logical->recordPanel->isVisible());
    EXPECT_EQ(logical->endTime()->text(), "12");
    logical->widthField->setText("640");
    logical->heightField->setText("360");
    logical->fpsField->setText("25");
    logical->outputPathField->setText("/out/logical.mov");
    logical->spatialCompressionSlider->setValue(1);
    logical->timeCompressionSlider->setValue(2);
    logical->codecButton->setCurrentIndex(logical->codecButton->findText("MJPEG (Motion JPEG)"));
    logical->recordButton->click();
    EXPECT_TRUE(extension.runAction("showRecordToDisk"));
    ASSERT_TRUE(toDisk->recordPanel->isVisible());
    EXPECT_EQ(toDisk->widthField->text(), "640") << "the settings both panels share";
    toDisk->outputPathField->setText("/out/disk.mov");
    toDisk->recordButton->click();
    fiveFrames();
    EXPECT_EQ(interfaceValue("CALLS"),
              "[('getTimeRecord',), ('startLogicalRender', 'MJPEG (Motion JPEG)', 640, 360, 25, 0, 12, "
              "'/out/logical.mov', 4, 3), ('startRecordToDisk', 'MJPEG (Motion JPEG)', 640, 360, 25, "
              "'/out/disk.mov', 4, 3)]");
    fiveFrames();
    EXPECT_EQ(interfaceValue("CALLS"), "[('getTimeRecord',)]");
}

// Once the splash is gone, the front end's own filters stand in the
// director's MIDI and DMX managers: a packet of the main document is the
// editor's to pass or keep, a packet of another document passes unasked;
// the input modes tell the editor the map mode.
TEST_F(FrontEnd, TheInputFiltersAskTheEditor)
{
    class FilteringEditor : public RecordingEditor {
    public:
        bool filterMidiPacket(Ky3PlayerMidiPacket* packet) override
        {
            asked.push_back("midi:" + std::to_string(packet->status));
            return pass;
        }
        bool filterDMXPacket(Ky3PlayerDMXPacket* packet) override
        {
            asked.push_back("dmx:" + std::to_string(packet->channel));
            return pass;
        }
        void setMapMode(int mode) override { asked.push_back("mapMode:" + std::to_string(mode)); }
        bool pass = false;
    } filtering;
    launchExtension();
    VXLModuleEditorServices::install(&filtering);
    director->midiManager->filter.reset();
    director->dmxManager->filter.reset();
    frame();
    EXPECT_FALSE(director->midiManager->filter) << "before the splash ends packets are not filtered";
    endSplash();
    ASSERT_TRUE(director->midiManager->filter);
    ASSERT_TRUE(director->dmxManager->filter);
    filtering.take();

    Ky3PlayerMidiPacket midi;
    midi.status = 0x90;
    Ky3PlayerDMXPacket dmx;
    dmx.channel = 7;
    Ky3PurePlayDocDirector::currentProcessingDocument = main;
    for (bool pass : {false, true}) {
        filtering.pass = pass;
        EXPECT_EQ(director->midiManager->filter->filterPacket(&midi), pass);
        EXPECT_EQ(director->dmxManager->filter->filterPacket(&dmx), pass);
    }
    Ky3PurePlayDocDirector::currentProcessingDocument = nullptr;
    filtering.pass = false;
    EXPECT_TRUE(director->midiManager->filter->filterPacket(&midi));
    EXPECT_TRUE(director->dmxManager->filter->filterPacket(&dmx));
    EXPECT_EQ(filtering.take(), (std::vector<std::string>{"midi:144", "dmx:7", "midi:144", "dmx:7"}));

    extension.setInputModeMidi();
    extension.setInputModeKeyboard();
    extension.setInputModeKeyboard();
    EXPECT_EQ(filtering.take(), (std::vector<std::string>{"mapMode:2", "mapMode:1", "mapMode:0"}));
    VXLModuleEditorServices::install(&editor);
}

// What the menus cannot do is said there: Help is disabled without a
// document beside the program, and MIDI Mapping says when MIDI is off (no
// sequencer: the manager has no backend).
TEST_F(FrontEnd, HelpAndMidiItemsSayWhatTheyLack)
{
    launchExtension();
    VXLFrontWindows& windows = *extension.windows();
    QAction* help = windows.menuWindow()->findChild<QAction*>("showHelp");
    QAction* midi = windows.menuWindow()->findChild<QAction*>("setInputModeMidi");
    QAction* keys = windows.menuWindow()->findChild<QAction*>("setInputModeKeyboard");
    ASSERT_NE(help, nullptr);
    ASSERT_NE(midi, nullptr);
    ASSERT_NE(keys, nullptr);

    const std::filesystem::path document =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "Documentation.pdf";
    std::filesystem::remove(document);
    windows.refreshStates();
    EXPECT_FALSE(extension.validate("showHelp").enabled);
    EXPECT_FALSE(help->isEnabled());
    std::ofstream(document) << "%PDF-1.4\n";
    windows.refreshStates();
    EXPECT_TRUE(extension.validate("showHelp").enabled);
    EXPECT_TRUE(help->isEnabled());
    std::filesystem::remove(document);

    ASSERT_NE(Ky3PlayerMidiManager::getMidiManager(), nullptr);
    ASSERT_TRUE(Ky3PlayerMidiManager::getMidiManager()->isOff());
    EXPECT_EQ(midi->text(), "MIDI Mapping (MIDI is off: no ALSA sequencer)");
    EXPECT_EQ(keys->text(), "Keyboard Mapping");
    EXPECT_TRUE(midi->isEnabled());
}
