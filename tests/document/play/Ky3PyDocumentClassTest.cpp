// "Ky3Document" as the scripts of a running document use it: the global
// "ky3", its attributes and text forms, panels made with keyword attributes,
// scenes changed from handlers, "function" handlers called at once, global
// variables in every scene, dialogs and the text box through the system
// panels, screens, mouse, cursor and files through the player host, the
// answers of a player with nothing attached, and wrappers that read dead
// once their document has stopped.
#include "PlayRuntimeTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Ky3PlayerMovieCompress.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerSystemPanels.h"
#include "Ky3PlayerThreadRates.h"
#include "Ky3PlayerVideoCapture.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "Ky3PlayerTools.h"
#include "Ky3PyDMXManagerClass.h"
#include "Ky3PyDocumentClass.h"
#include "Ky3PyInit.h"
#include "Ky3PyMidiManagerClass.h"
#include "Ky3PyMovieCompressorClass.h"
#include "Ky3PyScreenClass.h"
#include "Ky3PySysModalPanelClass.h"
#include "Ky3QTTools.h"
#include "Ky3SoundAnalysis.h"
#include "TestFiles.h"
#include "VideoCaptureTestSupport.h"

using namespace playtest;

namespace {

// A panel creation as the factory received it.
struct PanelCall {
    ky3_PanelType type;
    ky3_PanelBackType back;
    PexaFloatRect frame;
    int screen;
    unsigned long flags;
    ky3_AntiAliasing antiAliasing;
    bool sync;
};

// A host with a sound analysis.
class SoundHost : public RecordingHost {
public:
    Ky3SoundAnalysis* getSoundAnalysis() override { return &analysis; }
    Ky3SoundAnalysis analysis;
};

// A host with two screens, a pointer and a cursor that records what the
// scripts asked of them.
class SystemHost : public RecordingHost {
public:
    void findScreenList(std::vector<Ky3ScreenDesc>& screens) override
    {
        // The second screen begins where the first ends and reaches above it, so a negative top of
        // -100 has to come through to the scripts unchanged.
        screens = {{0, 0, 0, 1280, 800, 32, 60}, {1, 1280, -100, 3200, 980, 24, 0}};
    }
    bool getMouseScreenCoords(int& x, int& y) override
    {
        x = 12;
        y = -3;
        return true;
    }
    void setMouseScreenCoords(int x, int y) override
    {
        asked.push_back("move:" + std::to_string(x) + "," + std::to_string(y));
    }
    void hideMouseCursor() override { asked.push_back("hide cursor"); }
    void showMouseCursor() override { asked.push_back("show cursor"); }
    void setMouseCursor(Ky3MouseCursor cursor) override
    {
        asked.push_back(std::string("cursor:") + Ky3PlayerTools::mouseCursorKeyword(cursor));
    }
    // Answers the same cursor whatever was set before, so the 'IBEAM' a script reads must come
    // from the host and not from a remembered setting.
    Ky3MouseCursor getMouseCursor() override { return Ky3MouseCursor::iBeam; }
    void revealInFinder(const std::string& path) override { asked.push_back("reveal:" + path); }

    std::vector<std::string> asked;
};

// The system panels' windows: dialogs answered with one chosen path, a text
// box of plain values, all on the calling thread, every call recorded.
class RecordingPanels : public Ky3PlayerSystemPanelsBackend {
public:
    // The recorded text holds the type, the directory, the two switches for multiple selection and
    // choosing files, and the number of file types. "dialog:1:/start:11:2" is thus type 1 in
    // /start with both switches on and two file types. Answering true with a path stands for a
    // user who chose a file.
    bool runDialog(const Ky3PlayerSysModalPanel& request, std::vector<std::string>& chosen) override
    {
        asked.push_back("dialog:" + std::to_string(request.type) + ":" +
                        Ky3PlayerTools::convertUniString(request.directory) + ":" +
                        std::to_string(request.multipleSelection) + std::to_string(request.canChooseFiles) + ":" +
                        std::to_string(request.fileTypes.size()));
        chosen = {"/chosen/file"};
        return true;
    }
    void setTextBox(const Ky3TextBoxValues& values) override { asked.push_back("set:" + values.text); }
    void getTextBox(Ky3TextBoxValues& values) override
    {
        // Changes the text alone; the other values stay as the caller filled them in.
        asked.push_back("get");
        values.text = "typed";
    }
    void showTextBox() override { asked.push_back("show"); }
    void hideTextBox() override { asked.push_back("hide"); }
    // Runs the task at once on the calling thread, so a text box call is in the record before the
    // script goes on to its next line.
    void runOnMainThread(const std::function<void()>& task) override { task(); }

    std::vector<std::string> asked;
};

class DocumentClassTest : public PlayRuntimeFixture {
protected:
    void SetUp() override
    {
        PlayRuntimeFixture::SetUp();
        // Both factories note the arguments they are given and hand back a recording panel. The
        // tests can so compare what the keywords of a script turned into without opening a window.
        Ky3PlayerPanel::setFactories(
            [this](Ky3PurePlayDocument* document, ky3_PanelType type, ky3_PanelBackType back,
                   const PexaFloatRect& frame, const PexaUniString& panelName, int screen, unsigned long flags,
                   ky3_AntiAliasing aa, bool sync) {
                panelCalls.push_back({type, back, frame, screen, flags, aa, sync});
                return new RecordingPanel(document, type, back, frame, panelName, screen, flags, aa, sync);
            },
            [this](Ky3PurePlayDocument* document, const PexaUniString& panelName, int display, int width, int height,
                   int depth, int rate, unsigned long flags, ky3_AntiAliasing aa, bool sync) {
                auto* panel = new RecordingPanel(document, panelName, display, width, height, depth, rate, flags,
                                                 aa, sync);
                // Any display other than 0 counts as a failed creation, which lets a script reach
                // the path where a full-screen panel is made and then released.
                panel->creationFailed = display != 0;
                // A full-screen panel has no window type, back or frame, so those fields get
                // fillers and say nothing about the call.
                fullscreenCalls.push_back({ky3_PanelDefault, ky3_PanelBackPlain, {}, display, flags, aa, sync});
                return panel;
            });
    }

    // A document "doc" with scenes "a" (entry) and "b" under the global
    // scene; extra handlers are added by the test before the launch.
    Ky3PurePlayDocument* launchWith(const std::string& enterPlayOfA)
    {
        a = addScene(stored.globalScene, "a");
        b = addScene(stored.globalScene, "b");
        stored.entryScene = a;
        addHandler(a, ky3_ActionEnterScene, "LOG.append('enter a')");
        addHandler(a, ky3_ActionExitScene, "LOG.append('exit a')");
        // Asks for "a" while the change to "b" is still running, so each change to "b" also tests
        // a nested request.
        addHandler(b, ky3_ActionEnterScene, "LOG.append('enter b')\nky3.setCurrentScene('a')");
        addHandler(b, ky3_ActionExitScene, "LOG.append('exit b')");
        // Logs the message, the attributes and the current scene, so the log shows what
        // callFunction passes on and what it fills in for arguments left out.
        addHandler(stored.globalScene, ky3_ActionFunction,
                   "LOG.append(('f', message, attributes, ky3.getCurrentSceneName()))", "f");
        // Added after the handler that logs 'enter a', so that entry comes first in the log and
        // the output of the script follows it.
        if (!enterPlayOfA.empty())
            addHandler(a, ky3_ActionEnterScene, enterPlayOfA);
        return launch(stored, "doc");
    }

    // Runs the script in the entry scene's enterScene handler of a new
    // document, with the manager, screen and dialog classes registered, and
    // gives the log.
    std::string runInDocument(const std::string& script)
    {
        {
            // Made once per process: a class's constructor takes over the
            // class's static pointer.
            Ky3PurePythonLock python;
            const std::pair<const char*, Ky3PyClassFactory> classes[] = {
                {"Ky3MidiManager", &Ky3PyMidiManagerClass::create},
                {"Ky3DMXManager", &Ky3PyDMXManagerClass::create},
                {"Ky3Screen", &Ky3PyScreenClass::create},
                {"Ky3SysModalPanel", &Ky3PySysModalPanelClass::create}};
            for (const auto& [name, create] : classes)
                if (Ky3PyInit::findClass(name) == nullptr)
                    Ky3PyInit::current()->addClass(create());
        }
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this
        // function has to give back the log.
        EXPECT_NE(launchWith(script), nullptr);
        return takeScriptLog();
    }

    Ky3PureDocument stored;
    // Both are null until launchWith has made the scenes.
    Ky3PureScene* a = nullptr;
    Ky3PureScene* b = nullptr;
    std::vector<PanelCall> panelCalls;
    std::vector<PanelCall> fullscreenCalls;
};

}  // namespace

TEST_F(DocumentClassTest, TheGlobalKy3AndItsAttributes)
{
    // An unknown attribute such as ky3.other reads None and raises nothing. The text form contains
    // the id of the wrapper, which is known just inside the script, so the comparison is made
    // there and the log receives its result. A wrapper made without arguments stands for the same
    // document, so it compares equal to ky3.
    Ky3PurePlayDocument* doc = launchWith(
        "LOG.append((ky3.name, ky3.currentScene, ky3.panels, repr(ky3), ky3.getCurrentSceneName(), ky3.other))\n"
        "LOG.append(str(ky3) == 'Ky3Document instance (0x%x):\\n\\tname = doc\\n\\tcurrentScene = a\\n' % id(ky3))\n"
        "made = type(ky3)()\n"
        "LOG.append((made == ky3, made != ky3, ky3.hasSyphon(), ky3.getSyphonServers(), ky3.getPanels()))\n");
    ASSERT_NE(doc, nullptr);
    // The comparisons of two wrappers answer the integers 1 and 0, while hasSyphon answers a real
    // False. The log text tells them apart.
    EXPECT_EQ(takeScriptLog(), "['enter a', ('doc', 'a', [], '<Ky3Document: a>', 'a', None), True, "
                               "(1, 0, False, [], [])]");
}

TEST_F(DocumentClassTest, WithoutACurrentSceneTheDocumentShowsNone)
{
    Ky3PurePlayDocument* doc = launchWith("");
    ASSERT_NE(doc, nullptr);
    takeScriptLog();
    Ky3PureScene* current = doc->document->currentScene;
    // Set by hand to reach a state a launched document does not show; the scene is put back below
    // so that the document can go on running.
    doc->document->currentScene = nullptr;
    {
        Ky3PurePythonLock python;
        // This script runs outside any scene, so its globals are built here: ky3 is put in, and
        // LOG is found through the builtins. PyEval_GetBuiltins lends its reference and the
        // dictionary takes one of its own, so there is nothing extra to release.
        PyObject* globals = PyDict_New();
        PyDict_SetItemString(globals, "ky3", doc->pyDocument);
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
        PyObject* done = PyRun_String("LOG.append((repr(ky3), ky3.currentScene, ky3.getCurrentSceneName(),"
                                      " ky3.callFunction('f'), str(ky3).endswith('\\tcurrentScene = None\\n')))",
                                      Py_file_input, globals, globals);
        // PyRun_String answers null when the script raises, so this check means that the script
        // ran to its end.
        EXPECT_NE(done, nullptr);
        Py_XDECREF(done);
        Py_DECREF(globals);
    }
    doc->document->currentScene = current;
    // The log has one entry and none from "f": without a current scene callFunction answers None
    // and the handler does not run.
    EXPECT_EQ(takeScriptLog(), "[('<Ky3Document>', None, None, None, True)]");
}

TEST_F(DocumentClassTest, ScenesChangeOnceEvenFromTheirOwnHandlers)
{
    Ky3PurePlayDocument* doc = launchWith("");
    ASSERT_NE(doc, nullptr);
    // Reading the log also empties it, so the comparison below starts after 'enter a'.
    takeScriptLog();
    {
        Ky3PurePythonLock python;
        PyObject* result = PyObject_CallMethod(doc->pyDocument, "setCurrentScene", "s", "b");
        Py_XDECREF(result);
        EXPECT_EQ(PyErr_Occurred(), nullptr);
        // An unknown scene name leaves everything as it is: no handler adds to the log and "b"
        // remains the current scene.
        result = PyObject_CallMethod(doc->pyDocument, "setCurrentScene", "s", "nowhere");
        Py_XDECREF(result);
    }
    // The enter handler of "b" asks for "a": ignored while the change runs.
    EXPECT_EQ(takeScriptLog(), "['exit a', 'enter b']");
    ASSERT_NE(doc->document->currentScene, nullptr);
    EXPECT_EQ(doc->document->currentScene->name, PexaUniString("b"));
}

TEST_F(DocumentClassTest, FunctionsGlobalsQuitAndThreadRates)
{
    int balanceNotices = 0;
    // The hook refers to a local counter, so it has to be taken out again before the test returns.
    Ky3PlayerServiceHooks::shared().threadBalanceChanged = [&] { ++balanceNotices; };
    // Read before the launch, so the check below can show that the unknown keyword 'NOTHING' did
    // not alter the rate of this other thread.
    const double movieRate = ky3ThreadValue(Ky3_QUICKTIME_THREAD_WAIT_TIME);
    // The unknown function name, the number in place of a name and the variable named 7 leave no
    // trace in the log and raise nothing, or the later lines would be missing from it. The delta
    // between [1, 2] and [1, 3], applied to [1, 2], gives [1, 3] again.
    Ky3PurePlayDocument* doc = launchWith(
        "ky3.callFunction('f')\n"
        "ky3.callFunction('f', 1, {'k': 2})\n"
        "ky3.callFunction('missing')\n"
        "ky3.callFunction(3)\n"
        "ky3.defineGlobalVariable('shared', 42)\n"
        "ky3.defineGlobalVariable(7, 42)\n"
        "ky3.setThreadExecutionPeriodicalSleep('SCRIPT_RENDER', 60)\n"
        "ky3.setThreadExecutionPeriodicalSleep('NOTHING', 5.0)\n"
        "ky3.bringAllPanelsToFront()\n"
        "LOG.append((ky3.deepCopy([1, [2]], None), ky3.deepApplyDelta([1, 2], ky3.deepBuildDelta([1, 2], [1, 3]))))\n"
        "LOG.append((ky3.captureSoundLevel(), ky3.getSoundInputVolume()))\n");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(takeScriptLog(), "['enter a', ('f', None, None, 'a'), ('f', 1, {'k': 2}, 'a'), ([1, [2]], [1, 3]), "
                               "(0.0, 0.0)]");
    // The script passed the integer 60: a rate is taken as an integer as well as a float.
    EXPECT_EQ(ky3ThreadValue(Ky3_RENDER_THREAD_WAIT_TIME), 60.0);
    EXPECT_EQ(ky3ThreadValue(Ky3_QUICKTIME_THREAD_WAIT_TIME), movieRate);
    Ky3PlayerServiceHooks::shared().threadBalanceChanged = nullptr;
    EXPECT_EQ(balanceNotices, 2) << "an unknown thread keyword notifies too";
    const std::vector<std::string> logged = calls().take();
    // Searched for and not compared as a whole, because the record also holds other calls made
    // while the document ran.
    EXPECT_NE(std::find(logged.begin(), logged.end(), "bringAllPanelsToFront"), logged.end());
    {
        Ky3PurePythonLock python;
        // The list is ours to free; the scenes it points to still belong to the document.
        std::unique_ptr<std::vector<Ky3PureScene*>> scenes(doc->document->generateFlatSceneList());
        for (Ky3PureScene* scene : *scenes) {
            // A scene without a dictionary has no place for global variables, so there is nothing
            // to look up.
            if (scene->pyGlobalDictionary == nullptr)
                continue;
            // A borrowed reference, so it is not released here.
            PyObject* value = PyDict_GetItemString(scene->pyGlobalDictionary, "shared");
            ASSERT_NE(value, nullptr);
            EXPECT_EQ(PyLong_AsLong(value), 42);
        }
    }
    // quit: the director removes the document after its step.
    {
        Ky3PurePythonLock python;
        PyObject* result = PyObject_CallMethod(doc->pyDocument, "quit", nullptr);
        Py_XDECREF(result);
    }
    tick();
    EXPECT_EQ(director->findDocument("doc"), nullptr);
}

TEST_F(DocumentClassTest, PanelsFromKeywordAttributes)
{
    // Panels "w", "o" and "m" come out, the last with each special attribute set. A vector in
    // place of the rectangle and a number in place of the type give None before a factory is
    // called. Of the full-screen panels, "f" takes the default display 0, "g" fails on display 1,
    // and "h" has a number of arguments that fits no form of the call.
    Ky3PurePlayDocument* doc = launchWith(
        "import orbisel\n"
        "r = orbisel.Ky3Rect()\n"
        "r.set(10, 20, 30, 40)\n"
        "LOG.append(ky3.createPanel('w', 'WINDOW', {'SHADOWS': 0, 'FRONT': 1}, r, 2))\n"
        "LOG.append(ky3.createPanel('o', 'OTHER', {}, r, 0))\n"
        "LOG.append(ky3.createPanel('m', 'WINDOW_NORESIZE', {'METAL': 1, 'SYNC': 1, 'HIDDEN': 1,"
        " 'ANTIALIASING': 'MULTISAMPLE_4'}, r, 0))\n"
        "LOG.append(ky3.createPanel('v', 'WINDOW', {}, orbisel.Ky3Vector(), 0))\n"
        "LOG.append(ky3.createPanel('t', 3, {}, r, 0))\n"
        "LOG.append(ky3.createFullScreenPanel('f', {'SYNC': 1}))\n"
        "LOG.append(ky3.createFullScreenPanel('g', {}, 1))\n"
        "LOG.append(ky3.createFullScreenPanel('h', {}, 0, 1, 2, 3))\n"
        "LOG.append(len(ky3.panels))\n");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(takeScriptLog(), "['enter a', 'panel:w', 'panel:o', 'panel:m', None, None, 'panel:f', None, None, 4]");
    ASSERT_EQ(panelCalls.size(), 3u);
    EXPECT_EQ(panelCalls[0].type, ky3_PanelWindow);
    EXPECT_EQ(panelCalls[0].back, ky3_PanelBackPlain);
    // No attributes give 1, as panel "o" shows. SHADOWS 0 takes that 1 away and FRONT adds 4,
    // which leaves 4 here. HIDDEN adds 8 to the 1, which makes the 9 of panel "m"; its METAL goes
    // to the back type and its SYNC to a separate argument.
    EXPECT_EQ(panelCalls[0].flags, 4u);
    EXPECT_EQ(panelCalls[0].screen, 2);
    // The unknown type 'OTHER' is not refused: the panel is made with the default type.
    EXPECT_EQ(panelCalls[1].type, ky3_PanelDefault);
    EXPECT_EQ(panelCalls[1].flags, 1u);
    // Without an ANTIALIASING key the panel takes the default shared by the panels.
    EXPECT_EQ(panelCalls[1].antiAliasing, Ky3PlayerPanel::defaultAntialiasing);
    EXPECT_EQ(panelCalls[2].type, ky3_PanelWindowNoResize);
    EXPECT_EQ(panelCalls[2].back, ky3_PanelBackMetal);
    EXPECT_EQ(panelCalls[2].flags, 9u);
    EXPECT_TRUE(panelCalls[2].sync);
    EXPECT_EQ(panelCalls[2].antiAliasing, ky3_AntiAliasingMultisample4);
    // "f" and "g" reached the factory.
    ASSERT_EQ(fullscreenCalls.size(), 2u) << "four arguments make no panel";
    EXPECT_TRUE(fullscreenCalls[0].sync);
    // The 1 that windows start with is missing here: a full-screen panel begins with no flags.
    EXPECT_EQ(fullscreenCalls[0].flags, 0u);
    EXPECT_EQ(doc->panels.size(), 4u) << "the failed full-screen panel was released";
}

TEST_F(DocumentClassTest, MissingPreferencesRaiseAndWrappersDieWithTheDocument)
{
    Ky3PurePlayDocument* doc = launchWith(
        "try:\n"
        "    ky3.prefsToDictionary('vexalo.test.never.stored.key')\n"
        "    LOG.append('no error')\n"
        "except SystemError:\n"
        "    LOG.append('raised')\n"
        "import builtins\n"
        "builtins.KEPT = type(ky3)()\n");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(takeScriptLog(), "['enter a', 'raised']");
    // The builtins still hold KEPT, so the wrapper lives on after the document it stood for has
    // gone.
    director->stop_document("doc");
    Ky3PurePythonLock python;
    PyObject* builtins = PyImport_ImportModule("builtins");
    PyObject* kept = PyObject_GetAttrString(builtins, "KEPT");
    EXPECT_EQ(Ky3PyDocumentClass::thisClass->native(kept), nullptr) << "every wrapper reads dead";
    PyObject* text = PyObject_Str(kept);
    const std::string shown = PyUnicode_AsUTF8(text);
    // The last five characters are compared, as the text before them depends on the wrapper.
    EXPECT_EQ(shown.substr(shown.size() - 5), ") = ?");
    PyObject* name = PyObject_GetAttrString(kept, "name");
    // An attribute of a dead wrapper reads None and raises no error, so a script that kept it can
    // carry on.
    EXPECT_EQ(name, Py_None);
    Py_XDECREF(name);
    PyObject* request = PyObject_CallMethod(kept, "runModalSystemPanel", "s{}", "OPEN");
    EXPECT_EQ(request, Py_None);
    Py_XDECREF(request);
    EXPECT_EQ(Ky3PlayerSystemPanels::queuedCount(), 0u) << "a dead wrapper queues no dialog";
    // None sets a dead wrapper apart from a live document with nothing attached, for which
    // getScreenList gives an empty list and getMouseCursor gives 'ARROW'.
    for (const char* method : {"getSoundBands", "getSoundAnalysisParameters", "getMidiManager", "getDMXManager",
                               "getScreenList", "getMouseScreenCoordinates", "getMouseCursor", "getScreenshotPath"}) {
        PyObject* answer = PyObject_CallMethod(kept, method, nullptr);
        EXPECT_EQ(answer, Py_None) << method;
        Py_XDECREF(answer);
    }
    Py_DECREF(text);
    Py_DECREF(kept);
    // The builtins are shared by the whole process, so the name is removed before another test
    // could find it.
    PyObject_DelAttrString(builtins, "KEPT");
    Py_DECREF(builtins);
}

// Movie recorders made by a document: a Ky3MovieCompressor of the path,
// nothing for a codec name that is not a string, and the encoders listed.
TEST_F(DocumentClassTest, MovieRecordersAndTheirEncoders)
{
    Ky3PlayerMovieCompress::initProcessing();
    {
        Ky3PurePythonLock python;
        wotest::ensureScriptClasses();
        if (Ky3PyInit::findClass("Ky3MovieCompressor") == nullptr)
            Ky3PyInit::current()->addClass(Ky3PyMovieCompressorClass::create());
    }
    // The player answers the codec list from the media helpers' encoders.
    Ky3PlayerServiceHooks& services = Ky3PlayerServiceHooks::shared();
    // The hooks are shared by the tests of the process, so the old one is kept here and put back
    // once the script has run.
    const auto savedCodecList = services.codecList;
    services.codecList = [] { return Ky3QTTools::movieEncoderNames(); };
    TempFolder folder("vexalo-document-recorder");
    const std::string path = (folder.path / "take.mov").string();
    // The codec 5 is not a string and gives None in place of a recorder. The path is read once
    // more after terminate, because the wrapper must still answer it then.
    Ky3PurePlayDocument* doc = launchWith(
        "m = ky3.createMovieCompressor('" + path + "', 'qtrle', 2, 2, 25, 16, 16)\n"
        "LOG.append((type(m).__name__, m.filepath, ky3.createMovieCompressor('" + path + "', 5, 2, 2, 25, 16, 16),\n"
        "            'qtrle' in ky3.getMovieCodecList(), 'png' in ky3.getMovieCodecList()))\n"
        "m.terminate()\n"
        "LOG.append(m.filepath)\n");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(takeScriptLog(), "['enter a', ('Ky3MovieCompressor', '" + path + "', None, True, True), '" + path + "']");
    services.codecList = savedCodecList;
    // A terminated recorder stays in the list until the dead ones are removed, which takes the
    // count from 1 to 0. The call with codec 5 added none.
    EXPECT_EQ(Ky3PlayerMovieCompress::pendingCount(), 1u);
    {
        Ky3PurePythonLock python;
        Ky3PlayerMovieCompress::removeDeadCompressors();
    }
    EXPECT_EQ(Ky3PlayerMovieCompress::pendingCount(), 0u);
}

TEST_F(DocumentClassTest, ManagersAndSoundWithNothingAttached)
{
    // Without a sound analysis the 23 bands read as zeros, the parameters are empty and setting
    // them does nothing. Two wrappers of the MIDI manager compare equal, again as the integer 1.
    EXPECT_EQ(runInDocument("LOG.append((ky3.getSoundBands() == (0.0,) * 23, ky3.getSoundAnalysisParameters(),"
                            " ky3.setSoundAnalysisParameters({'GAIN': 1.0})))\n"
                            "LOG.append((type(ky3.getMidiManager()).__name__, type(ky3.getDMXManager()).__name__,"
                            " ky3.getMidiManager() == ky3.getMidiManager()))\n"),
              "['enter a', (True, {}, None), ('Ky3MidiManager', 'Ky3DMXManager', 1)]");
}

TEST_F(DocumentClassTest, SoundAnalysisParametersAreReadAndWrittenByKey)
{
    SoundHost sound;
    // Installed before the document is launched, because the script runs during the launch and
    // must already find the analysis.
    Ky3PlayerHost::install(&sound);
    Ky3SoundAnalysis& analysis = sound.analysis;
    // Each refused value stands beside an accepted one. Of MID_BANDS just 4 is taken: 25 is too
    // high, 'x' is no number, -1 is negative and 2 ** 70 does not fit an integer. HIGH_BANDS is a
    // list and not a tuple, so the old bands stay. The second call passes pairs in place of a
    // dictionary and is ignored as a whole.
    EXPECT_EQ(runInDocument("p = ky3.getSoundAnalysisParameters()\n"
                            "LOG.append(sorted(p.items()))\n"
                            "ky3.setSoundAnalysisParameters({'LOW_BANDS': (2, 1), 'LOW_GAIN': 2, 'MID_GAIN': 0.5,"
                            " 'MID_BANDS': (25, 'x', 4, -1, 2 ** 70), 'HIGH_BANDS': [3], 'GAIN': 10.0, 'DAMPING': 3,"
                            " 'HIGH_DAMPING': 0.25})\n"
                            "ky3.setSoundAnalysisParameters([('GAIN', 1.0)])\n"
                            "LOG.append(len(ky3.getSoundBands()))\n"),
              "['enter a', [('DAMPING', 1.0), ('GAIN', 30.0), ('HIGH_BANDS', (6, 7, 8, 16, 17, 18)), "
              "('HIGH_DAMPING', 0.0), ('HIGH_GAIN', 1.0), ('LOW_BANDS', (0, 1, 2, 10, 11, 12)), ('LOW_DAMPING', 0.0), "
              "('LOW_GAIN', 1.0), ('MID_BANDS', (3, 4, 5, 13, 14, 15)), ('MID_DAMPING', 0.0), ('MID_GAIN', 1.0)], 23]");
    // GAIN is stored as the band offset. A 1.0 here would mean that the list of pairs had been
    // accepted.
    EXPECT_EQ(analysis.bandOffset.load(), 10.0f);
    EXPECT_EQ(analysis.magnitudeWeight.load(), 1.0f) << "an integer is no float";
    EXPECT_EQ(analysis.getAggregateGain(0), 1.0f) << "an integer is no float";
    EXPECT_EQ(analysis.getAggregateGain(1), 0.5f);
    EXPECT_EQ(analysis.getAggregateDamping(2), 0.25f);
    // Aggregates 0, 1 and 2 are low, mid and high. The low bands were given as (2, 1) and replace
    // the old set; they come out as 1, 2 because the loop below goes through the bands in rising
    // order.
    const std::vector<std::pair<int, std::vector<int>>> expectedBands = {
        {0, {1, 2}}, {1, {4}}, {2, {6, 7, 8, 16, 17, 18}}};
    for (const auto& [aggregate, bands] : expectedBands) {
        std::vector<int> included;
        for (int band = 0; band < Ky3SoundAnalysis::numAggregateBands; ++band)
            if (analysis.getAggregateSet(aggregate, band))
                included.push_back(band);
        EXPECT_EQ(included, bands) << "aggregate " << aggregate;
    }
}

// Capture channels as documents reach them: pausing only looks the channel
// up, the scale (a float or an int) reaches an existing channel, anything
// else is ignored.
TEST_F(DocumentClassTest, VideoCaptureScalesAndPauses)
{
    vctest::ScopedDefaults defaults;
    auto state = std::make_shared<vctest::FakeBackend::State>();
    state->list = {vctest::fakeDevice(0, "Cam")};
    Ky3PlayerVideoCaptureManager manager(std::make_unique<vctest::FakeBackend>(state));
    // The first entry holds valid calls beside an unknown channel 9 and a channel given as text.
    // The loop then tries a negative scale, one that is not a number, a text, channel 7 and the
    // text '1'. Each answers None, so a script cannot tell from the result whether its call was
    // taken.
    EXPECT_EQ(runInDocument("LOG.append((ky3.pauseVideoCapture(1), ky3.unpauseVideoCapture(9),"
                            " ky3.pauseVideoCapture('x'), ky3.setVideoCaptureScale(1, 2),"
                            " ky3.setVideoCaptureScale(2, 0.5)))\n"
                            "for bad in ((1, -1.0), (1, float('nan')), (1, 'big'), (7, 3.0), ('1', 3.0)):\n"
                            "    LOG.append(ky3.setVideoCaptureScale(*bad))\n"),
              "['enter a', (None, None, None, None, None), None, None, None, None, None]");
    EXPECT_EQ(manager.getVideoCapture(1)->requestedScale.load(), 2.0f) << "an int is taken; the others ignored";
    EXPECT_EQ(manager.getVideoCapture(2)->requestedScale.load(), 0.5f);
    // No call named channel 0, so it keeps the scale it started with.
    EXPECT_EQ(manager.getVideoCapture(0)->requestedScale.load(), 1.0f);
}

TEST_F(DocumentClassTest, DialogsScreensMouseAndCursorWithNothingAttached)
{
    // A request made with no dialogs attached still gives a panel object, which is not done and
    // has no result. The other questions get harmless defaults: no screens, the pointer at the
    // origin, the arrow and an empty path.
    EXPECT_EQ(runInDocument("r = ky3.runModalSystemPanel('OPEN', {})\n"
                            "LOG.append((type(r).__name__, r.isDone(), r.getResult(),"
                            " ky3.getSystemPanelAttributes('TEXT'),"
                            " ky3.showSystemPanel('TEXT'), ky3.getScreenList()))\n"
                            "LOG.append((ky3.getMouseScreenCoordinates(), ky3.getMouseCursor(),"
                            " ky3.getScreenshotPath(),"
                            " ky3.revealInFinder('/tmp')))\n"),
              "['enter a', ('Ky3SysModalPanel', 0, None, {}, None, []), ([0.0, 0.0], 'ARROW', '', None)]");
    // Without the player's dialogs the request waits, unanswered.
    EXPECT_EQ(Ky3PlayerSystemPanels::queuedCount(), 1u);
    // The queue belongs to the process and not to the document, so the waiting request is dropped
    // here before the next test counts.
    Ky3PlayerSystemPanels::cleanup();
}

TEST_F(DocumentClassTest, DialogsAndTheTextBoxGoToTheSystemPanelsByKeyword)
{
    RecordingPanels panels;
    // The backend is a local object, so it is uninstalled below before it goes out of scope.
    Ky3PlayerSystemPanels::installBackend(&panels);
    // Keywords must be text and match exactly: 'PRINT', b'OPEN' and 'text' have no effect. The 3
    // that stands for the attributes of the save request is tolerated, and that dialog runs with
    // its defaults. For the text box a list in place of a dictionary is ignored, as is the panel
    // name 'OTHER'.
    EXPECT_EQ(runInDocument("import builtins\n"
                            "builtins.OPENED = ky3.runModalSystemPanel('OPEN', {'MULTIPLE_SELECTION': 1,"
                            " 'DIRECTORY': '/start', 'FILE_TYPES': ['mov', 'png']})\n"
                            "builtins.SAVED = ky3.runModalSystemPanel('SAVE', 3)\n"
                            "LOG.append((ky3.runModalSystemPanel('PRINT', {}), ky3.runModalSystemPanel(b'OPEN', {}),"
                            " OPENED.getResult()))\n"
                            "ky3.showSystemPanel('TEXT')\n"
                            "ky3.showSystemPanel('text')\n"
                            "ky3.hideSystemPanel('TEXT')\n"
                            "ky3.hideSystemPanel(1)\n"
                            "ky3.setSystemPanelAttributes('TEXT', {'TEXT': 'new'})\n"
                            "ky3.setSystemPanelAttributes('TEXT', ['TEXT'])\n"
                            "ky3.setSystemPanelAttributes('OTHER', {'TEXT': 'other'})\n"
                            "LOG.append((ky3.getSystemPanelAttributes('TEXT')['TEXT'],"
                            " ky3.getSystemPanelAttributes('OTHER'), ky3.getSystemPanelAttributes(1)))\n"),
              "['enter a', (None, None, None), ('typed', None, None)]");
    // The script has finished and no dialog has been shown yet: a request just joins the queue,
    // which is why getResult was still None inside the script.
    EXPECT_EQ(Ky3PlayerSystemPanels::queuedCount(), 2u) << "an open and a save request";
    // The main thread's pass answers both in request order.
    Ky3PlayerSystemPanels::process_OSThread();
    // Two calls for the two answered requests, after which the queue must be empty.
    Ky3PlayerSystemPanels::process_PythonThread();
    Ky3PlayerSystemPanels::process_PythonThread();
    EXPECT_EQ(Ky3PlayerSystemPanels::queuedCount(), 0u);
    {
        Ky3PurePythonLock python;
        PyRun_SimpleString("import builtins\n"
                           "LOG.append((builtins.OPENED.getResult(), builtins.SAVED.getResult()))\n"
                           "del builtins.OPENED, builtins.SAVED\n");
    }
    // The open request allowed a multiple selection and answers a list under 'FILES', even for one
    // path; the save request answers a single path under 'FILE'.
    EXPECT_EQ(takeScriptLog(),
              "[({'RESULT': 'OK', 'FILES': ['/chosen/file']}, {'RESULT': 'OK', 'FILE': '/chosen/file'})]");
    Ky3PlayerSystemPanels::installBackend(nullptr);
    // The text box calls come first because they ran during the script, the dialogs when the main
    // thread's pass took the queue. The refused calls left nothing between them. "dialog:2::01:0"
    // is the save request without attributes: no directory, a single choice, files allowed and no
    // file types.
    EXPECT_EQ(panels.asked, (std::vector<std::string>{"show", "hide", "set:new", "get", "dialog:1:/start:11:2",
                                                        "dialog:2::01:0"}));
}

namespace {

// The system panels' windows as a user who cancels every dialog: each
// dialog records who asked for it.
class CancellingPanels : public RecordingPanels {
public:
    // Answering false stands for a cancelled dialog; the list of chosen paths is left empty.
    bool runDialog(const Ky3PlayerSysModalPanel& request, std::vector<std::string>&) override
    {
        asked.push_back("dialog of '" + request.asker + "'");
        return false;
    }
};

// Who asks for a dialog now, as the modules name it.
std::string askingNow;

}  // namespace

// Once the user cancelled a module's dialog, the requests that module asks
// for again are answered as cancelled at once, without a dialog (the one it
// made while the dialog showed as well), with one line on standard error;
// another module's requests and the document's own still show their
// dialogs.
TEST_F(DocumentClassTest, AModuleAskingAgainAfterTheUserCancelledItsDialogGetsNone)
{
    CancellingPanels panels;
    Ky3PlayerSystemPanels::installBackend(&panels);
    // The function is called when a request needs the name of its asker, so changing askingNow is
    // enough to let another module ask.
    Ky3PlayerSystemPanels::installAskerName([] { return askingNow; });
    askingNow = "module Asker";
    // Both requests are queued before any dialog shows, so the second is the one made too early to
    // know of the cancel. The builtins keep the document and the requests within reach of the
    // scripts run from the test.
    EXPECT_EQ(runInDocument("import builtins\n"
                            "builtins.KY3 = ky3\n"
                            "builtins.ASKED = [ky3.runModalSystemPanel('OPEN', {}) for _ in range(2)]\n"),
              "['enter a']");
    // Makes one more request outside the document's handlers, under the name askingNow has at that
    // moment.
    const auto ask = [] {
        Ky3PurePythonLock python;
        PyRun_SimpleString("import builtins\nbuiltins.ASKED.append(builtins.KY3.runModalSystemPanel('OPEN', {}))\n");
    };
    Ky3PlayerSystemPanels::process_OSThread();
    EXPECT_EQ(panels.asked, std::vector<std::string>{"dialog of 'module Asker'"}) << "the second waited its turn";
    // Both calls have to come within 2 seconds of the cancel, the span named in the expected line.
    // The capture covers two refusals to show that they produce one line together.
    testing::internal::CaptureStderr();
    ask();
    ask();
    const std::string said = testing::internal::GetCapturedStderr();
    askingNow = "module Other";
    ask();
    // An empty name means that the document itself is asking, and it is not held back by the
    // cancel of a module.
    askingNow.clear();
    ask();
    Ky3PlayerSystemPanels::process_OSThread();
    {
        Ky3PurePythonLock python;
        // Six requests: two from the script, two refused at once, one of the other module and one
        // of the document. They all read as done and cancelled, so a script cannot tell a refused
        // request from a dialog the user closed.
        PyRun_SimpleString("import builtins\n"
                           "LOG.append([(panel.isDone(), panel.getResult()['RESULT']) for panel in builtins.ASKED])\n"
                           "del builtins.KY3, builtins.ASKED\n");
    }
    // The asker name, the backend and the queue outlive the document, and the backend is a local
    // object, so all three are reset before the comparisons.
    Ky3PlayerSystemPanels::installAskerName(nullptr);
    Ky3PlayerSystemPanels::installBackend(nullptr);
    Ky3PlayerSystemPanels::cleanup();
    EXPECT_EQ(panels.asked, (std::vector<std::string>{"dialog of 'module Asker'", "dialog of 'module Other'",
                                                        "dialog of ''"}));
    EXPECT_EQ(takeScriptLog(), "[[(1, 'CANCEL'), (1, 'CANCEL'), (1, 'CANCEL'), (1, 'CANCEL'), (1, 'CANCEL'), "
                               "(1, 'CANCEL')]]");
    EXPECT_EQ(said, "Vexalo - module Asker asks for a file dialog again within 2 s of the user cancelling one: its "
                    "requests are answered as cancelled until it asks for none for 2 s\n");
}

TEST_F(DocumentClassTest, ScreensMouseCursorAndFilesGoThroughTheHost)
{
    SystemHost system;
    Ky3PlayerHost::install(&system);
    Ky3PlayerServiceHooks& services = Ky3PlayerServiceHooks::shared();
    const auto savedScreenshotPath = services.screenshotPath;
    // The accented letters are two bytes each in UTF-8. They must come out of the script's text as
    // the same bytes.
    services.screenshotPath = [] { return std::string("/tmp/shots \xc3\xa9t\xc3\xa9"); };
    TempFolder folder("vexalo-document-reveal");
    // The script writes the same name with a Python escape for the accented letter, so the
    // recorded path proves the conversion to UTF-8 on the way to the host.
    const std::string file = (folder.path / "f\xc3\xa9.txt").string();
    { std::ofstream(file) << "x"; }
    const std::string dir = folder.path.string();
    // Valid and refused calls alternate. A coordinate of 5.5, the cursor names 'arrow' and None, a
    // path with a zero byte, a path that does not exist and the number 4 must all pass without an
    // error and without reaching the host. A path is taken as text or as bytes.
    EXPECT_EQ(runInDocument("LOG.append([(s.frame.left, s.frame.top, s.frame.right, s.frame.bottom, s.depth, s.hz)"
                            " for s in ky3.getScreenList()])\n"
                            "LOG.append((ky3.getMouseScreenCoordinates(), ky3.getMouseCursor(),"
                            " ky3.getScreenshotPath()))\n"
                            "ky3.setMouseScreenCoordinates(5, 700)\n"
                            "ky3.setMouseScreenCoordinates(5.5, 700)\n"
                            "ky3.hideMouseCursor()\n"
                            "ky3.showMouseCursor()\n"
                            "ky3.setMouseCursor('CROSS-HAIR')\n"
                            "ky3.setMouseCursor('DEFAULT')\n"
                            "ky3.setMouseCursor('arrow')\n"
                            "ky3.setMouseCursor(None)\n"
                            "ky3.revealInFinder('" + dir + "/f\\u00e9.txt')\n"
                            "ky3.revealInFinder('" + dir + "'.encode())\n"
                            "ky3.revealInFinder(b'" + dir + "\\0')\n"
                            "ky3.revealInFinder('" + dir + "/missing')\n"
                            "ky3.revealInFinder(4)\n"),
              "['enter a', [(0.0, 0.0, 1280.0, 800.0, 32, 60), (1280.0, -100.0, 3200.0, 980.0, 24, 0)], "
              "([12.0, -3.0], 'IBEAM', '/tmp/shots \xc3\xa9t\xc3\xa9')]");
    services.screenshotPath = savedScreenshotPath;
    // Seven entries, one for each accepted call. 'DEFAULT' arrives as the arrow, while 'arrow' in
    // small letters left nothing, so cursor names are matched with their case.
    EXPECT_EQ(system.asked, (std::vector<std::string>{"move:5,700", "hide cursor", "show cursor", "cursor:CROSS-HAIR",
                                                        "cursor:ARROW", "reveal:" + file, "reveal:" + dir}));
}
