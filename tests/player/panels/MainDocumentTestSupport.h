// The bundle's main document launched by a running host with its window, and
// the program's prepared calls evaluated in it: what the main document's tests
// share.
#pragma once

#include "PanelTestSupport.h"

#include "Ky3PlayerExtension.h"
#include "Ky3PlayerCanvasBase.h"
#include "Ky3PlayerFilterServices.h"
#include "Ky3PurePixelFilterCanvasBase.h"
#include "Ky3PlayerMediaServices.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PureCompileScriptContext.h"
#include "Ky3PurePyConsoleBuffer.h"
#include "Ky3SysVersion.h"
#include "MediaFixtures.h"
#include "StandardErrorFile.h"
#include "TestFiles.h"
#include "VXLModule.h"
#include "VXLModuleHostExtension.h"
#include "VXLModuleInstance.h"
#include "VXLModuleManager.h"
#include "VexaloUserDefaults.h"
#include "VXLScriptClasses.h"
#include "WaitFor.h"

#include <atomic>
#include <map>
#include <filesystem>
#include <algorithm>
#include <cctype>

using namespace paneltest;
namespace fs = std::filesystem;

namespace {

const fs::path bundle = VEXALO_APP_BUNDLE;

// The test image as the window shows it: eight colour bars of 128 pixels at
// 75 % (white, yellow, cyan, green, magenta, red, blue, black) above row
// 432, then a dark strip in which the white marker (32 pixels wide) runs
// along rows 536 to 567.
const Rgba barColours[] = {{191, 191, 191, 255}, {191, 191, 0, 255}, {0, 191, 191, 255}, {0, 191, 0, 255},
                           {191, 0, 191, 255},   {191, 0, 0, 255},   {0, 0, 191, 255},   {0, 0, 0, 255}};
const Rgba stripColour{16, 16, 16, 255};
const Rgba black{0, 0, 0, 255};
constexpr int barRow = 200;
constexpr int stripRow = 440;
constexpr int markerRow = 552;

// A pixel of the bar at index, half-way across it.
inline Rgba barAt(PexaCanvas& frame, int index)
{
    return pixelOf(frame, 128 * index + 64, barRow);
}

inline bool isWhite(const Rgba& pixel)
{
    return pixel[0] > 240 && pixel[1] > 240 && pixel[2] > 240;
}

// The left edge of the marker in the frame; -1 when it is not there.
inline int markerLeft(PexaCanvas& frame)
{
    for (int x = 0; x < frame.width; ++x)
        if (isWhite(pixelOf(frame, x, markerRow)))
            return x;
    return -1;
}

// The pixels of the caption's place (the strip above the marker's path,
// where the test image itself is plain) that count.
inline int captionPlace(PexaCanvas& frame, const std::function<bool(const Rgba&)>& counts)
{
    int count = 0;
    for (int y = 434; y < 532; y += 2)
        for (int x = 0; x < frame.width; x += 2)
            count += counts(pixelOf(frame, x, y)) ? 1 : 0;
    return count;
}

// The bright pixels of the caption's place.
inline int captionPixels(PexaCanvas& frame)
{
    return captionPlace(frame, [](const Rgba& pixel) { return pixel[0] > 128 && pixel[1] > 128 && pixel[2] > 128; });
}

// The pixels of the caption's place darker than the strip.
inline int darkerThanTheStrip(PexaCanvas& frame)
{
    return captionPlace(frame, [](const Rgba& pixel) { return pixel[0] < stripColour[0] - 3; });
}

// The host with the interpreter left to the test binary.
class LaunchedClient : public Ky3PlayerClient {
protected:
    bool shiftHeldAtLaunch() override { return false; }
    void finalizeInterpreter() override {}
};

// The extension: runs the test's tasks on the render thread at the end of a
// frame tick, after the frame work of the extension under test (inner) when
// there is one.
class TestExtension : public Ky3PlayerExtension {
public:
    Ky3PlayerExtension* inner = nullptr;

    // What the program does once the interpreter runs (the test's own), and
    // at termination before the host goes.
    std::function<void()> onLaunchPython;
    std::function<void()> onTerminate;

    void earlyInitialize() override {}
    void launchPython() override
    {
        if (onLaunchPython)
            onLaunchPython();
    }
    void launch() override
    {
        if (inner != nullptr)
            inner->launch();
    }
    void mainThreadPeriodical() override {}
    void documentThreadPeriodical() override
    {
        if (inner != nullptr)
            inner->documentThreadPeriodical();
        std::deque<std::function<void()>> now;
        {
            std::lock_guard<std::mutex> hold(mutex);
            now.swap(tasks);
        }
        for (auto& task : now)
            task();
    }
    bool openFile(const std::string&) override { return false; }
    void applicationDidBecomeActive() override {}
    void receiveOutputStdOut(const std::string&) override {}
    void prepareForTerminate() override
    {
        if (inner != nullptr)
            inner->prepareForTerminate();
    }
    void applicationWillTerminate() override
    {
        if (inner != nullptr)
            inner->applicationWillTerminate();
        if (onTerminate)
            onTerminate();
    }

    // Queues task for the render thread; its result comes through the future.
    template <class Task>
    auto post(Task task) -> std::future<decltype(task())>
    {
        using Result = decltype(task());
        auto promise = std::make_shared<std::promise<Result>>();
        std::future<Result> future = promise->get_future();
        std::lock_guard<std::mutex> hold(mutex);
        tasks.push_back([promise, task]() mutable {
            if constexpr (std::is_void_v<Result>) {
                task();
                promise->set_value();
            } else {
                promise->set_value(task());
            }
        });
        return future;
    }

    // Runs task on the render thread and answers its result; the main thread
    // serves the event loop meanwhile.
    template <class Task>
    auto run(Task task) -> decltype(task())
    {
        auto future = post(std::move(task));
        serveUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                   testwait::patience);
        return future.get();
    }

private:
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
};

// One parameter of a prepared call: the type codes of the program's call
// objects (0 integer, 1 float, 2 string, 3 script object, given here as a
// Python expression).
struct Param {
    int type;
    long integer = 0;
    double real = 0;
    std::string text;

    static Param i(long value) { return {0, value, 0, ""}; }
    static Param f(double value) { return {1, 0, value, ""}; }
    static Param s(const std::string& value) { return {2, 0, 0, value}; }
    static Param o(const std::string& expression) { return {3, 0, 0, expression}; }
};

// What a call answered: the result's type name and repr, and what the call
// printed.
struct Answer {
    std::string type;
    std::string repr;
    std::string printed;
};

inline std::string text(PyObject* object, bool asRepr)
{
    PyObject* string = asRepr ? PyObject_Repr(object) : PyObject_Str(object);
    std::string answer = string != nullptr && PyUnicode_AsUTF8(string) != nullptr ? PyUnicode_AsUTF8(string) : "";
    Py_XDECREF(string);
    PyErr_Clear();
    return answer;
}

// Evaluates source as a function script of the main document's root scene,
// with the parameters as p0, p1, ... in a fresh locals dictionary, marking
// the main document as the one being processed: what the program's prepared
// calls do. The answer is resultName of the locals, or the integer -1 when
// it is not there (render thread).
inline Answer evaluateInMainDocument(Ky3PurePlayDocument* main, const std::string& source,
                              const std::vector<Param>& params, const char* resultName = "result")
{
    Ky3PurePythonLock python;
    Ky3PureScene* root = main->document->globalScene;
    Ky3PureActionScript* script = root->createNewActionScript(ky3_ActionFunction);
    script->functionName = PexaUniString("testCall");
    script->setScript(PexaUniString(source));
    PyObject* locals = PyDict_New();
    PyObject* builtins = PyDict_New();
    PyDict_SetItemString(builtins, "__builtins__", PyEval_GetBuiltins());
    for (size_t i = 0; i < params.size(); ++i) {
        const Param& param = params[i];
        PyObject* value = param.type == 0   ? PyLong_FromLong(param.integer)
                          : param.type == 1 ? PyFloat_FromDouble(param.real)
                          : param.type == 2 ? PyUnicode_FromString(param.text.c_str())
                                            : PyRun_String(param.text.c_str(), Py_eval_input, builtins, builtins);
        EXPECT_NE(value, nullptr) << param.text;
        PyErr_Clear();
        if (value != nullptr)
            PyDict_SetItemString(locals, ("p" + std::to_string(i)).c_str(), value);
        Py_XDECREF(value);
    }
    // What the call prints, caught on the way.
    PyObject* sys = PyImport_ImportModule("sys");
    PyObject* io = PyImport_ImportModule("io");
    PyObject* saved = PyObject_GetAttrString(sys, "stdout");
    PyObject* caught = PyObject_CallMethod(io, "StringIO", nullptr);
    PyObject_SetAttrString(sys, "stdout", caught);

    Ky3PureCompileScriptContext context;
    context.document = main->document.get();
    context.pyDocument = main->pyDocument;
    context.scene = root;
    context.actionType = ky3_ActionFunction;
    context.executeCode = true;
    context.localDict = locals;
    const bool mark = Ky3PurePlayDocDirector::currentProcessingDocument == nullptr;
    if (mark)
        Ky3PurePlayDocDirector::currentProcessingDocument = main;
    script->processScript(context);
    if (mark)
        Ky3PurePlayDocDirector::currentProcessingDocument = nullptr;

    PyObject_SetAttrString(sys, "stdout", saved);
    PyObject* value = PyObject_CallMethod(caught, "getvalue", nullptr);
    Answer answer;
    answer.printed = value != nullptr ? text(value, false) : "";
    Py_XDECREF(value);
    PyObject* result = PyDict_GetItemString(locals, resultName);
    PyObject* owned = result != nullptr ? Py_NewRef(result) : PyLong_FromLong(-1);
    answer.type = Py_TYPE(owned)->tp_name;
    answer.repr = text(owned, true);
    Py_DECREF(owned);
    Py_DECREF(caught);
    Py_DECREF(saved);
    Py_DECREF(io);
    Py_DECREF(sys);
    Py_DECREF(builtins);
    Py_DECREF(locals);
    root->removeActionScript(script);
    return answer;
}

// The text of the program's prepared call of a function with n parameters.
inline std::string preparedCall(const std::string& function, size_t count)
{
    std::string names;
    for (size_t i = 0; i < count; ++i)
        names += (i > 0 ? "," : "") + std::string("p") + std::to_string(i);
    return "result = vexaloscriptinterface." + function + "(" + names + ")\n";
}

inline size_t lineCount(const std::string& text)
{
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

inline size_t count(const std::string& text, const std::string& words)
{
    size_t found = 0;
    for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + words.size()))
        ++found;
    return found;
}

// The bundle's main document launched by a running host, with its window.
class MainDocumentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program's media runtime and pixel filters, its user defaults in a file of the test.
        Ky3PlayerMediaServices::install();
        Ky3PlayerFilterServices::install();
        previousDefaults = VexaloUserDefaults::standardUserDefaults().path();
        VexaloUserDefaults::standardUserDefaults().setPath((defaultsFolder.path / "UserDefaults.plist").string());
        Ky3SysVersion::overrideCorevideo(1);
        client = std::make_unique<LaunchedClient>();
        client->pluginClass = &extension;
        client->applicationWillFinishLaunching();
        client->applicationDidFinishLaunching();
        ASSERT_TRUE(serveUntil(
            [&] {
                main = extension.run([] {
                    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
                    return director != nullptr ? director->getMainDocument() : nullptr;
                });
                return main != nullptr;
            },
            testwait::patience))
            << "the main document did not start";
        panel = panelNamed("Vexalo");
        ASSERT_NE(panel, nullptr) << "the output window is not open";
        ASSERT_TRUE(waitExposed(panel));
        preview = panelNamed("Vexalo Preview");
        ASSERT_NE(preview, nullptr) << "the preview window is not open";
        ASSERT_TRUE(waitExposed(preview));
    }

    // The open window panel of that name; nullptr when there is none.
    Ky3PlayerWindowPanel* panelNamed(const std::string& name)
    {
        return extension.run([&] {
            for (Ky3PlayerPanel* candidate : Ky3PlayerPanel::panelList)
                if (candidate->name == PexaUniString(name))
                    return static_cast<Ky3PlayerWindowPanel*>(candidate);
            return static_cast<Ky3PlayerWindowPanel*>(nullptr);
        });
    }
    void TearDown() override
    {
        // Playing modules stop in the main document's passes: stopped after
        // the documents, each would wait out its stop's limit at the quit.
        stopModules();
        // The interpreter outlives this host: the stopped document's cyclic
        // garbage (its class scripts keep "ky3" in their dictionaries) is
        // collected while the script classes still exist.
        if (client) {
            extension.run([] { Ky3PurePlayDocDirector::sharedDirector->stop_all(); });
            extension.run([] {
                Ky3PurePythonLock python;
                PyGC_Collect();
            });
        }
        if (client)
            client->applicationWillTerminate();
        client.reset();
        Ky3SysVersion::overrideCorevideo(-1);
        Ky3PlayerHost::install(&host());
        // The other panel tests run without the media runtime and the pixel filters.
        Ky3PlayerServiceHooks::clear();
        Ky3PurePixelFilterCanvasBase::setFactory(nullptr);
        Ky3PlayerCanvasBase::setMaker(nullptr);
        Ky3PlayerHost::setMediaManagerMaker(nullptr);
        Ky3PlayerWindowPanel::install();
        VexaloUserDefaults::standardUserDefaults().setPath(previousDefaults);
    }

    // Calls a function of the main document as the front end does. A
    // function that asked with a dialog returns at once: the call is over
    // once the dialog was answered and the play step that took the answer
    // did its work, and what that step printed is added.
    Answer menu(const std::string& function, const std::string& attributes = "")
    {
        takeConsole();
        bool asked = false;
        Answer answer = extension.run([&] {
            Answer called = evaluateInMainDocument(main, "ky3.callFunction(p0, p0, p1)\n",
                                                   {Param::s(function), Param::s(attributes)});
            // Looked at in the same task: the play step that takes the
            // dialog's answer (and prints what it does) cannot have come yet.
            asked = evaluateInMainDocument(main, "result = " + std::string(asking) + "\n", {}).repr == "True";
            return called;
        });
        if (asked) {
            EXPECT_TRUE(serveUntil([&] { return !dialogOpen(); })) << function << ": its dialog's answer is not taken";
            answer.printed += takeConsole();
        }
        return answer;
    }

    // Whether the mixer waits for the answer of one of its dialogs.
    bool dialogOpen() { return py(asking) == "True"; }
    static constexpr const char* asking = "mixer is not None and mixer.asking()";

    // The repr of a Python expression evaluated in the main document.
    std::string py(const std::string& expression)
    {
        return extension.run([&] { return evaluateInMainDocument(main, "result = " + expression + "\n", {}); }).repr;
    }

    Answer call(const std::string& function, const std::vector<Param>& params)
    {
        return extension.run([&] { return evaluateInMainDocument(main, preparedCall(function, params.size()), params); });
    }

    // Stops every module while the main document still runs their passes,
    // and waits until each has stopped.
    void stopModules()
    {
        if (!client || main == nullptr)
            return;
        extension.run([] {
            VXLModuleManager::lock();
            for (VXLModule* module : VXLModuleManager::modules)
                module->wantedState = vxl_ModuleStopped;
            VXLModuleManager::unlock();
        });
        EXPECT_TRUE(serveUntil([&] {
            return extension.run([] {
                VXLModuleManager::lock();
                const bool stopped =
                    std::all_of(VXLModuleManager::modules.begin(), VXLModuleManager::modules.end(),
                                [](const VXLModule* module) { return module->currentState == vxl_ModuleStopped; });
                VXLModuleManager::unlock();
                return stopped;
            });
        }));
    }

    // A value behind a keyword, as getValue answers it (repr).
    std::string value(const std::string& keyword, long position = 0)
    {
        return call("getValue", {Param::s(keyword), Param::i(position), Param::s("")}).repr;
    }

    // Posts a key press to the main document and waits until it was handled.
    void press(const std::string& key, bool special = false)
    {
        Ky3PurePlayEvent event;
        event.kind = ky3_EventKeyDown;
        event.panel = panel;
        event.key = key;
        event.directKey = key;
        event.isSpecialKey = special;
        extension.run([&] { main->eventPool->addEvent(event); });
        // Handled in the next play step, before the extension's next tasks.
        extension.run([] {});
        extension.run([] {});
    }

    // The output's frame (or another panel's) as drawn now (after a frame tick).
    std::unique_ptr<PexaCanvas> capture(Ky3PlayerWindowPanel* of = nullptr)
    {
        extension.run([] {});
        auto canvas = std::make_unique<PexaCanvas>();
        Ky3PlayerWindowPanel* shown = of != nullptr ? of : panel;
        extension.run([&] { shown->captureFrame(canvas.get()); });
        return canvas;
    }

    // Drops files on the window, as the panel hands them to the documents.
    void drop(const std::vector<fs::path>& files)
    {
        Ky3PurePlayEvent event;
        event.kind = ky3_EventObjectDropped;
        event.panel = panel;
        event.dropInfo.type = 2;
        for (const fs::path& file : files)
            event.dropInfo.files.push_back(PexaUniString(file.string()));
        extension.run([&] { main->eventPool->addEvent(event); });
    }

    // Drops files and answers what the scripts printed until they said words.
    std::string dropAndRead(const std::vector<fs::path>& files, const std::string& words)
    {
        takeConsole();
        drop(files);
        std::string printed;
        EXPECT_TRUE(serveUntil([&] {
            printed += takeConsole();
            return printed.find(words) != std::string::npos;
        })) << printed;
        return printed;
    }

    // What the scripts printed since the last call: it gathers in the
    // console buffer here (the test installs no output routing).
    std::string takeConsole()
    {
        return extension.run([] {
            Ky3PurePythonLock python;
            std::string text;
            Ky3PurePyConsoleBuffer::getOutBuffer()->streamToString(text);
            Ky3PurePyConsoleBuffer::getOutBuffer()->reset();
            return text;
        });
    }

    // Serves frames until the pixel at x, y comes near expected; false when
    // it does not within the limit (the last pixel seen in seen).
    bool pixelBecomes(int x, int y, const Rgba& expected, Rgba& seen,
                      std::chrono::milliseconds limit = testwait::patience)
    {
        return serveUntil(
            [&] {
                seen = pixelOf(*capture(), x, y);
                return near_rgba(seen, expected, 3);
            },
            limit);
    }

    std::string previousDefaults;
    TempFolder defaultsFolder;
    ScopedEnvironment bundleVariable{"VEXALO_BUNDLE", bundle.string()};
    TestExtension extension;
    std::unique_ptr<LaunchedClient> client;
    Ky3PurePlayDocument* main = nullptr;
    Ky3PlayerWindowPanel* panel = nullptr;
    Ky3PlayerWindowPanel* preview = nullptr;
};

}  // namespace
