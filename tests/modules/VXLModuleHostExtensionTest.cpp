// The interim player extension of the module runtime and the built-in font,
// on the real director, play runtime and interpreter.

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "Ky3DataCruncher.h"
#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerServiceHooks.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayEvent.h"
#include "ModuleTestSupport.h"
#include "PexaARGBColor.h"
#include "PexaCanvas.h"
#include "PexaCanvasFont.h"
#include "PexaImporters.h"
#include "VXLModuleHostExtension.h"
#include "VexaloUserDefaults.h"

namespace fs = std::filesystem;
using moduletest::ModuleFixture;

namespace {

// The module fixture with the user defaults in a file of the test's own.
class HostExtension : public ModuleFixture {
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("vexalo-modules-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        savedDefaults = VexaloUserDefaults::standardUserDefaults().path();
        VexaloUserDefaults::standardUserDefaults().setPath((folder / "UserDefaults.plist").string());
        ModuleFixture::SetUp();
        VXLModuleHostExtension::installServices();
    }
    void TearDown() override
    {
        ModuleFixture::TearDown();
        Ky3PlayerServiceHooks::shared().layerIDtoLayerPos = nullptr;
        Ky3PlayerServiceHooks::shared().eventFilter = nullptr;
        VexaloUserDefaults::standardUserDefaults().setPath(savedDefaults);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    static std::string sharedDictionary()
    {
        Ky3PurePythonLock python;
        PyObject* stored = Ky3PlayerTools::prefsToPyDictionary(PexaUniString(VXLModuleManager::sharedDictKey));
        std::string text = repr(stored);
        Py_XDECREF(stored);
        return text;
    }

    // Stores {'a': a} as the shared dictionary in the user defaults.
    static void storeSharedDictionary(int a)
    {
        Ky3PurePythonLock python;
        PyObject* stored = PyDict_New();
        VXLModule::addIntParam("a", a, stored);
        Ky3PlayerTools::pyDictionaryToPrefs(PexaUniString(VXLModuleManager::sharedDictKey), stored);
        Py_DECREF(stored);
    }

    fs::path folder;
    std::string savedDefaults;
    VXLModuleHostExtension extension;
};

}  // namespace

// Each tick the extension installs the plug callback on the main document and
// the filters on the director's managers and runs the module pass; key, MIDI
// and DMX input of the main document reaches playing modules with EVENT text
// and goes on to the documents.
TEST_F(HostExtension, TicksAndInput)
{
    extension.launch();
    VXLModule* module = addModule("Input", {{vxl_PERIODICAL, "LOG.append('P')"}, {vxl_EVENT, "LOG.append(type)"}});
    addModule("Deaf", {{vxl_EVENT, ""}});
    tick();
    extension.documentThreadPeriodical();
    EXPECT_EQ(takeScriptLog(), "['P']");
    Ky3PurePlayDocument* main = director->getMainDocument();
    EXPECT_EQ(main->plugFunction, &VXLModuleManager::docplugFunc);
    ASSERT_TRUE(director->midiManager->filter);
    ASSERT_TRUE(director->dmxManager->filter);

    Ky3PlayerMidiPacket midi;
    midi.status = 0x90;
    Ky3PlayerDMXPacket dmx;
    Ky3PurePlayEvent key;
    key.kind = 7;
    key.key = "k";
    Ky3PurePlayDocDirector::currentProcessingDocument = main;
    EXPECT_TRUE(director->midiManager->filter->filterPacket(&midi));
    EXPECT_TRUE(director->dmxManager->filter->filterPacket(&dmx));
    EXPECT_TRUE(Ky3PlayerServiceHooks::shared().eventFilter(&key));
    EXPECT_EQ(takeScriptLog(), "['MIDI', 'DMX', 'KEYDOWN']");
    // Input of another document, and of a paused module, reaches no module.
    Ky3PurePlayDocDirector::currentProcessingDocument = nullptr;
    EXPECT_TRUE(director->midiManager->filter->filterPacket(&midi));
    Ky3PurePlayDocDirector::currentProcessingDocument = main;
    module->wantedState = vxl_ModulePaused;
    extension.documentThreadPeriodical();
    EXPECT_TRUE(Ky3PlayerServiceHooks::shared().eventFilter(&key));
    Ky3PurePlayDocDirector::currentProcessingDocument = nullptr;
    EXPECT_EQ(takeScriptLog(), "[]");

    interfaceValue("STACK.update({12: 3})");
    EXPECT_EQ(Ky3PlayerServiceHooks::shared().layerIDtoLayerPos(12), 3);
    EXPECT_EQ(Ky3PlayerServiceHooks::shared().layerIDtoLayerPos(13), -1);
}

// At quit the render thread stores the shared dictionary and stops every
// playing module, which stays recorded as playing; the main thread waits
// for it while the render thread runs its passes.
TEST_F(HostExtension, QuitStoresAndStops)
{
    storeSharedDictionary(1);
    extension.launch();
    VXLModule* module = addModule("Quits", {{vxl_CLEANUP, "LOG.append('CLEANUP')"}});
    pass();
    ASSERT_NE(VXLModuleManager::globalModuleDictionary, nullptr);
    EXPECT_EQ(repr(VXLModuleManager::globalModuleDictionary), "{'a': 1}");
    {
        Ky3PurePythonLock python;
        VXLModule::addIntParam("b", 2, VXLModuleManager::globalModuleDictionary);
    }
    std::atomic<bool> done{false};
    std::thread quitting([&] {
        extension.prepareForTerminate();
        done = true;
    });
    while (!done)
        pass();
    quitting.join();
    EXPECT_EQ(sharedDictionary(), "{'a': 1, 'b': 2}");
    EXPECT_EQ(module->currentState, vxl_ModuleStopped);
    EXPECT_TRUE(module->wasPlaying);
    EXPECT_EQ(takeScriptLog(), "['CLEANUP']");

    // Paused modules: no pass serves the store, the end of the quit does.
    {
        Ky3PurePythonLock python;
        VXLModule::addIntParam("c", 3, VXLModuleManager::globalModuleDictionary);
    }
    VXLModuleManager::globalPaused = true;
    EXPECT_FALSE(VXLModuleManager::saveSharedPrefs());
    EXPECT_EQ(sharedDictionary(), "{'a': 1, 'b': 2}");
    extension.applicationWillTerminate();
    EXPECT_EQ(sharedDictionary(), "{'a': 1, 'b': 2, 'c': 3}");
    EXPECT_TRUE(VXLModuleManager::modules.empty());
}

namespace {

// The fixture's host keeping what is asked of the main thread until the test
// runs it.
class QueueingHost : public playtest::RecordingHost {
public:
    void performOnMainThread(std::function<void()> task) override
    {
        std::lock_guard<std::mutex> hold(lock);
        tasks.push_back(std::move(task));
    }
    // Runs the oldest task; false when none waits.
    bool runOne()
    {
        std::function<void()> task;
        {
            std::lock_guard<std::mutex> hold(lock);
            if (tasks.empty())
                return false;
            task = std::move(tasks.front());
            tasks.erase(tasks.begin());
        }
        task();
        return true;
    }

private:
    std::mutex lock;
    std::vector<std::function<void()>> tasks;
};

}  // namespace

// The shared dictionary is converted by the render thread's pass and written
// into the user defaults by the main thread, never by the render thread; of
// two handed over before the main thread wrote, the last is written. At a
// quit the main thread waits for the render thread's pass to hand it over
// and writes it itself, with no turn of its event loop.
TEST_F(HostExtension, TheMainThreadWritesTheSharedDictionary)
{
    storeSharedDictionary(0);
    QueueingHost queueing;
    Ky3PlayerHost::install(&queueing);
    extension.launch();
    pass();
    ASSERT_NE(VXLModuleManager::globalModuleDictionary, nullptr);
    const auto setShared = [](int value) {
        Ky3PurePythonLock python;
        VXLModule::addIntParam("a", value, VXLModuleManager::globalModuleDictionary);
    };
    const auto handOver = [this, &setShared](int value) {
        setShared(value);
        VXLModuleManager::markSaveSharedPref = true;
        std::thread render([this] { pass(); });
        render.join();
        EXPECT_FALSE(VXLModuleManager::markSaveSharedPref);
    };
    handOver(1);
    EXPECT_EQ(sharedDictionary(), "{'a': 0}") << "written on the render thread";
    handOver(2);
    EXPECT_EQ(sharedDictionary(), "{'a': 0}") << "written on the render thread";
    ASSERT_TRUE(queueing.runOne());
    EXPECT_EQ(sharedDictionary(), "{'a': 2}");
    setShared(3);
    VXLModuleManager::storePendingSharedPrefs();
    ASSERT_TRUE(queueing.runOne());
    EXPECT_EQ(sharedDictionary(), "{'a': 2}") << "nothing asked, nothing written";

    setShared(4);
    std::atomic<bool> done{false};
    std::thread render([&] {
        while (!done)
            pass();
    });
    const bool stored = VXLModuleManager::saveSharedPrefs();
    done = true;
    render.join();
    EXPECT_TRUE(stored);
    EXPECT_EQ(sharedDictionary(), "{'a': 4}");
    while (queueing.runOne()) {
    }
    EXPECT_EQ(sharedDictionary(), "{'a': 4}");
    Ky3PlayerHost::install(&host);
}

namespace {

// The fixture's host, counting the busy waits started (by any thread);
// onWait, when set, runs at each step of a busy wait.
class CountingHost : public playtest::RecordingHost {
public:
    void startBusyWait() override
    {
        ++waitsStarted;
        waiting = true;
    }
    void stopBusyWait() override { waiting = false; }
    void busyWait() override
    {
        if (onWait)
            onWait();
        playtest::RecordingHost::busyWait();
    }
    std::atomic<int> waitsStarted{0};
    std::atomic<bool> waiting{false};
    std::function<void()> onWait;
};

std::string utf8Name(const VXLModule* module)
{
    return Ky3PlayerTools::convertUniString(module->name);
}

// Runs the quit's preparation on a thread of its own while this thread, the
// render thread, runs tick until it has ended; before each tick the builtin
// PASS counts it.
template <typename Tick>
void quitWhileTicking(VXLModuleHostExtension& extension, Tick tick)
{
    {
        Ky3PurePythonLock python;
        PyRun_SimpleString("import builtins\nbuiltins.PASS = 0\n");
    }
    std::atomic<bool> done{false};
    std::thread quitting([&] {
        extension.prepareForTerminate();
        done = true;
    });
    while (!done) {
        {
            Ky3PurePythonLock python;
            PyRun_SimpleString("import builtins\nbuiltins.PASS += 1\n");
        }
        tick();
    }
    quitting.join();
}

}  // namespace

// The quit asks every playing module to stop at once and waits for them
// together: one wait for the shared dictionary, one for all the modules, and
// all of them stop in the same pass. A paused module is left as it is.
TEST_F(HostExtension, QuitStopsEveryModuleInOnePassAndWaitsOnce)
{
    CountingHost counting;
    Ky3PlayerHost::install(&counting);
    extension.launch();
    for (const char* name : {"A", "B", "C"})
        addModule(name, {{vxl_CLEANUP, std::string("LOG.append(('") + name + "', PASS))"}});
    VXLModule* paused = addModule("Paused", {{vxl_CLEANUP, "LOG.append('paused')"}}, vxl_ModulePaused);
    pass();
    for (VXLModule* module : VXLModuleManager::modules)
        ASSERT_EQ(module->currentState, module == paused ? vxl_ModulePaused : vxl_ModulePlaying);

    // The render thread's passes run while the quit waits: a pass that came
    // before the quit looked would serve it first and rightly spare it the
    // wait, which then is not there to count.
    quitWhileTicking(extension, [this, &counting] {
        if (counting.waiting)
            pass();
        else
            std::this_thread::yield();
    });
    Ky3PlayerHost::install(&host);
    EXPECT_EQ(interfaceValue("sorted(name for name, _ in LOG)"), "['A', 'B', 'C']");
    EXPECT_EQ(interfaceValue("len({p for _, p in LOG})"), "1") << "stopped in one pass: " << takeScriptLog();
    EXPECT_EQ(counting.waitsStarted, 2) << "the shared dictionary's wait, then one for every module";
    for (VXLModule* module : VXLModuleManager::modules) {
        SCOPED_TRACE(utf8Name(module));
        EXPECT_EQ(module->currentState, module == paused ? vxl_ModulePaused : vxl_ModuleStopped);
        EXPECT_EQ(module->wasPlaying, module != paused);
    }
}

// After the document server stopped every document no module pass runs, so
// nothing would stop a playing module: the quit does not wait for one (nor
// for the shared dictionary, stored at the end), and a removal does not
// either. The modules stay recorded as playing; no handler runs.
TEST_F(HostExtension, AQuitAfterEveryDocumentStoppedDoesNotWait)
{
    CountingHost counting;
    // Time goes on while something waits (the clock is the test's), so a
    // wait that should not be there ends, and is counted.
    counting.onWait = [] { fakeClock() += 5; };
    Ky3PlayerHost::install(&counting);
    extension.launch();
    VXLModule* first = addModule("First", {{vxl_CLEANUP, "LOG.append('CLEANUP')"}});
    VXLModule* second = addModule("Second", {{vxl_CLEANUP, "LOG.append('CLEANUP')"}});
    VXLModule* removed = addModule("Removed", {{vxl_CLEANUP, "LOG.append('CLEANUP')"}});
    pass();
    director->defer_stop_all();
    pass();
    ASSERT_TRUE(director->documents.empty());
    ASSERT_EQ(removed->currentState, vxl_ModulePlaying);

    VXLModuleManager::remove(removed);
    EXPECT_EQ(VXLModuleManager::findByName(PexaUniString("Removed")), nullptr);
    quitWhileTicking(extension, [this] { pass(); });
    Ky3PlayerHost::install(&host);
    EXPECT_EQ(counting.waitsStarted, 0);
    EXPECT_EQ(takeScriptLog(), "[]");
    for (VXLModule* module : {first, second}) {
        SCOPED_TRACE(utf8Name(module));
        EXPECT_EQ(module->wantedState, vxl_ModuleStopped);
        EXPECT_TRUE(module->wasPlaying);
    }
    // The end of the quit stores the shared dictionary and lets the modules go.
    extension.applicationWillTerminate();
    EXPECT_TRUE(VXLModuleManager::modules.empty());
}

// The built-in font, drawn by the build's program into the bundle, writes
// one line of text into a canvas sized to it; a colour tints each channel by
// its own component in the canvas's word order. Without the font nothing is
// drawn.
TEST_F(HostExtension, StringToCanvas)
{
    pxf_install_importers();
    const fs::path resources = folder / "Resources";
    fs::create_directories(resources);
    ASSERT_EQ(std::system((std::string(VEXALO_FONTSHEET) + " " + (resources / "font.png").string()).c_str()), 0);
    const char* saved = std::getenv("VEXALO_BUNDLE");
    const std::string savedBundle = saved != nullptr ? saved : "";
    setenv("VEXALO_BUNDLE", folder.c_str(), 1);
    VXLModuleManager::loadFont();
    ASSERT_NE(VXLModuleManager::font, nullptr);
    PexaCanvasFont& font = *VXLModuleManager::font;
    EXPECT_EQ(font.cell_width, 22);
    EXPECT_EQ(font.cell_height, 8);
    EXPECT_EQ(font.pitch, 9);
    EXPECT_EQ(font.space_width, 3);
    EXPECT_EQ(font.letter_spacing, 1);
    EXPECT_TRUE(font.proportional);
    EXPECT_LT(font.get_text_length("i"), font.get_text_length("W"));
    // The sheet: white ink, its coverage in alpha alone (soft edges too).
    {
        PexaCanvas& sheet = *VXLModuleManager::fontCanvas;
        sheet.lock(1);
        int soft = 0, notWhite = 0;
        for (int y = 0; y < sheet.height; ++y)
            for (int x = 0; x < sheet.width; ++x) {
                PexaARGBColor c;
                sheet.read_pixel(c, x, y);
                if (c.alpha == 0)
                    continue;
                // 16 bits a channel: 65535 is full.
                soft += c.alpha < 65535 ? 1 : 0;
                notWhite += c.red != 65535 || c.green != 65535 || c.blue != 65535 ? 1 : 0;
            }
        sheet.unlock();
        EXPECT_GT(soft, 100) << "an anti-aliased font";
        EXPECT_EQ(notWhite, 0);
    }

    struct Case {
        uint32_t flags;
        const PexaFARGBColor* color;
        uint32_t keptMask;  // the bits a red tint keeps
    };
    const PexaFARGBColor red{1, 0, 0, 1};
    const Case cases[] = {
        {0, nullptr, 0xFFFFFFFF},
        {0, &red, 0xFF0000FF},           // 0xRRGGBBAA
        {pxc_CanvasARGB, &red, 0xFFFF0000},  // 0xAARRGGBB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        PexaCanvas canvas;
        canvas.create(3, 3, nullptr, 1);
        canvas.set_flags(c.flags);
        VXLModuleManager::stringToCanvas(PexaUniString("Hi W"), &canvas, c.color);
        EXPECT_EQ(canvas.width, font.get_text_length("Hi W"));
        EXPECT_EQ(canvas.height, 8);
        canvas.lock(1);
        int inked = 0;
        bool onlyKept = true;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                const uint32_t pixel = canvas.pixels[y * canvas.row_pixels + x];
                inked += pixel != 0 ? 1 : 0;
                onlyKept = onlyKept && (pixel & ~c.keptMask) == 0;
            }
        canvas.unlock();
        EXPECT_GT(inked, 20);
        EXPECT_TRUE(onlyKept);
    }

    // Without the resource: no font, the canvas left as it is.
    setenv("VEXALO_BUNDLE", (folder / "none").c_str(), 1);
    VXLModuleManager::loadFont();
    EXPECT_EQ(VXLModuleManager::font, nullptr);
    PexaCanvas untouched;
    untouched.create(5, 2, nullptr, 1);
    VXLModuleManager::stringToCanvas(PexaUniString("Hi"), &untouched, nullptr);
    EXPECT_EQ(untouched.width, 5);
    if (saved != nullptr)
        setenv("VEXALO_BUNDLE", savedBundle.c_str(), 1);
    else
        unsetenv("VEXALO_BUNDLE");
}
