// The stage of the script tests that run on the real media runtime and draw
// with OpenGL: a play document whose panels draw their worlds into a
// headless frame buffer (after the logic pass of the step, as the output
// views do), and, for the media tests, the real media cache made through
// the player host's maker, its user defaults in a temporary file, the
// program clock and the memory test under the test's control, and a thread
// serving the media work while the script, on the render thread's place,
// waits.
#pragma once

#include <memory>
#include <string>

#include "GLTestSupport.h"
#include "Ky3PlayerHost.h"
#include "Ky3PlayerMediaManager.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePeriodical.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PurePlayDocDirector.h"
#include "MediaCacheTestSupport.h"
#include "PanelScriptTestSupport.h"

namespace mediascripttest {

namespace fs = std::filesystem;

// The context handle of the frame: entered only from the thread that made
// it (the render thread's place), as the output views' handles are; an
// entry from any other thread is refused and counted.
class FrameGLContext : public PexaGLContext {
public:
    explicit FrameGLContext(VexaloHeadlessGLContext* made) : context(made) {}
    void enter_context() override
    {
        if (std::this_thread::get_id() != owner)
            ++foreignEntries;
        else
            context->make_current();
    }

    VexaloHeadlessGLContext* context;
    const std::thread::id owner = std::this_thread::get_id();
    std::atomic<int> foreignEntries{0};
};

// A headless frame buffer and the render target drawing into it.
struct GLFrame {
    static constexpr int W = 64;
    static constexpr int H = 48;

    GLFrame() : context(W, H), gl(&context), target(&gl) {}

    // Number of canvas textures the target holds.
    std::size_t textureCount()
    {
        PexaEngineImpMaster::threadlock();
        const std::size_t count = target.slaves.size();
        PexaEngineImpMaster::threadunlock();
        return count;
    }

    // (x, y) from the bottom left; the 2D layers have their origin in the
    // middle of the frame.
    Rgba pixel(int x, int y) const
    {
        uint8_t p[4];
        context.read_pixel(x, y, p);
        return {p[0], p[1], p[2], p[3]};
    }
    Rgba at(int x, int y) const { return pixel(W / 2 + x, H / 2 + y); }

    VexaloHeadlessGLContext context;
    FrameGLContext gl;
    PexaPureGLRenderTarget target;
};

// The frame the panels of the running test draw into.
inline GLFrame* currentFrame = nullptr;

// A panel whose render runs the step's logic pass and draws its world into
// the current frame.
class GLPanel : public paneltest::RecordingPanel {
public:
    using RecordingPanel::RecordingPanel;
    ~GLPanel() override { viewport.unlink(); }
    bool render(bool swap) override
    {
        if (!RecordingPanel::render(swap))
            return false;
        Ky3PurePeriodicalManager::process(16.0f);
        if (world == nullptr || currentFrame == nullptr)
            return false;
        if (!linked) {
            world->container_link_element(&viewport);
            viewport.unlink_layer();
            linked = true;
        }
        PexaRect bounds{0, 0, GLFrame::W, GLFrame::H};
        viewport.setbounds(&bounds);
        currentFrame->target.render_viewport(&viewport);
        return true;
    }

    PexaViewPort viewport;
    bool linked = false;
};

// Panels of the play document draw with OpenGL; "p" is one, with a world
// object "o" bound in the scene, as is the document, "ky3".
class GLPanelScriptTest : public paneltest::PanelScriptTest {
protected:
    GLPanelScriptTest()
    {
        paneltest::makePanelsAs<GLPanel>();
        currentFrame = &frame;
        panel = static_cast<GLPanel*>(make("p"));
        object = panel->createWorldObject(PexaUniString("o"));
        bind("o", object->create_handle_instance());
        bind("ky3", document->create_handle_instance());
    }
    ~GLPanelScriptTest() override
    {
        // The panels, their worlds' objects and the scripts' canvases go
        // while the frame they were drawn into lives.
        document.reset();
        PyDict_Clear(scene.scene->pyGlobalDictionary);
        currentFrame = nullptr;
        EXPECT_EQ(frame.gl.foreignEntries.load(), 0) << "a texture was deleted off the render thread";
    }

    GLFrame frame;
    GLPanel* panel = nullptr;
    Ky3PurePlayWorldObject* object = nullptr;
};

// The real media cache for the running document "doc", whose global scene
// has a media set "clips"; files the test makes in a temporary folder.
class MediaRuntimeScriptTest : public GLPanelScriptTest {
protected:
    MediaRuntimeScriptTest()
    {
        VexaloUserDefaults::standardUserDefaults().setPath((folder.path / "defaults.plist").string());
        PexaTimeCounter::set_millisecs_trap(&cachetest::testClock);
        Ky3PlayerMediaManagerBase::setMemoryProbe(&cachetest::testMemory);
        cachetest::memoryState = 0;
        Ky3PlayerMediaManagerBase::initialMemoryUsed = 0.0;
        Ky3PlayerMediaManager::install();
        manager.reset(dynamic_cast<Ky3PlayerMediaManager*>(Ky3PlayerHost::get()->createMediaManager()));
        Ky3PureScene* global = document->document->globalScene;
        global->name = PexaUniString("global");
        global->createNewMediaSet()->name = PexaUniString("clips");
        previous = Ky3PurePlayDocDirector::currentProcessingDocument;
        Ky3PurePlayDocDirector::currentProcessingDocument = document.get();
    }
    ~MediaRuntimeScriptTest() override
    {
        Ky3PurePlayDocDirector::currentProcessingDocument = previous;
        // The representations give their media back before the cache goes;
        // the work thread ends after it, so every loader it serves is
        // deleted by it.
        document.reset();
        PyDict_Clear(scene.scene->pyGlobalDictionary);
        manager.reset();
        work.reset();
        cachetest::drainMediaWork();
        PexaTimeCounter::set_millisecs_trap(nullptr);
        Ky3PlayerMediaManagerBase::setMemoryProbe(nullptr);
    }

    // The loaded media of a file, or null (no lock taken).
    Ky3PlayerMedia* loaded(const fs::path& path)
    {
        Ky3PureAbstractMedia probe;
        probe.path = PexaUniString(path.string());
        return manager->findMediaInMemory(&probe);
    }
    // A movie of frames 32 x 24 coloured by index (10 frames of 20/600 s).
    fs::path movie(const std::string& name)
    {
        const fs::path file = folder.path / name;
        EXPECT_TRUE(fixtures::writeMovie(file, fixtures::MovieSpec()));
        return file;
    }
    // A folder of PNG images of 16 x 8, each of one colour.
    fs::path imageFolder(const std::string& name, const std::vector<uint32_t>& colours)
    {
        const fs::path made = folder.path / name;
        fs::create_directory(made);
        for (std::size_t i = 0; i < colours.size(); ++i)
            EXPECT_TRUE(fixtures::writeImage(made / ("frame" + std::to_string(i) + ".png"), "png", 16, 8, colours[i]));
        return made;
    }
    static void advance(uint32_t milliseconds) { cachetest::clockNow += milliseconds; }

    TempFolder folder;
    std::unique_ptr<Ky3PlayerMediaManager> manager;
    std::unique_ptr<cachetest::MediaWorkThread> work = std::make_unique<cachetest::MediaWorkThread>();
    Ky3PurePlayDocument* previous = nullptr;
};

// An 8-bit channel of a 0xAARRGGBB word as Rgba.
inline Rgba rgbaOf(uint32_t word)
{
    return {int(word >> 16 & 0xFF), int(word >> 8 & 0xFF), int(word & 0xFF), int(word >> 24)};
}

}  // namespace mediascripttest
