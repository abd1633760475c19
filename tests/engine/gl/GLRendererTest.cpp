// The engine's own GL renderer and the targets that own their context: the pixel format they ask
// for, the context operations through a stand-in window system (a headless context per target),
// and the port's clipping to an engine window.
#include "GLTestSupport.h"

#include <cstdio>
#include <string>

#include "PexaGLRenderer.h"
#include "PexaVideoEngine.h"
#include "PexaWindow.h"

namespace
{
struct Journal
{
    int creates = 0;
    int attaches = 0;
    int makes = 0;
    int swaps = 0;
    int updates = 0;
    int destroys = 0;
    // The list from the latest create_context call, kept even when that call fails.
    std::vector<int32_t> attributes;
    bool fail = false;
};

// A window system whose contexts are headless ones.
class HeadlessHalf : public PexaGLRtgRenderTarget
{
public:
    explicit HeadlessHalf(Journal& j) : journal(j) {}
    // Destroys only a context that is still there, so one already erased is not counted twice. It
    // has to happen here: once this destructor is done, a base destructor can no longer reach this
    // class's destroy_context.
    ~HeadlessHalf() override
    {
        if (context)
            destroy_context();
    }
    bool create_context(const std::vector<int32_t>& attributes, PexaWindow*) override
    {
        ++journal.creates;
        journal.attributes = attributes;
        if (journal.fail)
        {
            // One line per refused attempt, so a test can count the lines on stderr.
            std::fprintf(stderr, "OpenGL window: no context\n");
            return false;
        }
        context = std::make_unique<VexaloHeadlessGLContext>(64, 48);
        return true;
    }
    bool attach(PexaWindow*) override
    {
        ++journal.attaches;
        return true;
    }
    bool has_context() const override { return context != nullptr; }
    void* native_context() const override { return context.get(); }
    // Needs a context, unlike is_current, which answers false without one; a target may call it
    // only between create_context and destroy_context.
    bool make_current() override
    {
        ++journal.makes;
        return context->make_current();
    }
    bool is_current() const override { return context && context->is_current(); }
    void swap_buffers() override { ++journal.swaps; }
    void update() override { ++journal.updates; }
    void destroy_context() override
    {
        ++journal.destroys;
        context.reset();
    }

    Journal& journal;
    std::unique_ptr<VexaloHeadlessGLContext> context;
};

class HeadlessRendererHalf : public PexaGLRtgRenderer
{
public:
    HeadlessRendererHalf(PexaVideoMode* mode, PexaRendererDef* definition, Journal& j)
        : PexaGLRtgRenderer(mode, definition), journal(j)
    {
    }
    // Each call gives a half of its own, so targets never share a context, while the halves share
    // the journal.
    PexaGLRtgRenderTarget* new_target_half() override { return new HeadlessHalf(journal); }
    Journal& journal;
};

// A video engine whose screen and display mode the test sets. While has_mode is false it reports
// no mode, which lets the pixel format test reach the default depth.
class ScreenVideoEngine : public PexaVideoEngine
{
public:
    explicit ScreenVideoEngine(PexaWindow* window) : PexaVideoEngine(window) {}
    PexaVideoMode* get_current_video_mode() override { return has_mode ? &mode : nullptr; }
    void get_bounds(PexaRect& bounds) override { bounds = screen; }
    PexaVideoMode mode;
    bool has_mode = false;
    PexaRect screen{0, 0, 640, 480};
};

class SizedWindow : public PexaWindow
{
public:
    SizedWindow(int16_t w, int16_t h)
    {
        width = w;
        height = h;
    }
    // HeadlessHalf ignores the window it is given, so this number never reaches a window system.
    uintptr_t get_drawable() override { return 1; }
};

// Installs the stand-in window system for one test.
class GLRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The lambda keeps the fixture's address, so TearDown has to remove it before the fixture
        // goes.
        PexaGLRenderer::platform_maker = [this](PexaVideoMode* mode, PexaRendererDef* definition) {
            return new HeadlessRendererHalf(mode, definition, journal);
        };
    }
    void TearDown() override
    {
        PexaGLRenderer::platform_maker = nullptr;
        // The renderer is a local of the test body, so it is already gone here, along with targets
        // the test did not delete itself.
        EXPECT_EQ(PexaGLRenderTarget::current_context, nullptr) << "a destroyed context is forgotten";
    }

    Journal journal;
    SizedWindow window{64, 48};
    ScreenVideoEngine engine{&window};
    PexaRendererDef definition{"software", 0x20400};
};
} // namespace

TEST(PexaGLRendererFlags, DepthSizeFollowsTheFlagOrder)
{
    struct Case
    {
        uint16_t flags;
        int32_t depth;
    };
    // When several flags are set, the first one present in the order 2, 8, 4, 16, 1 decides, not
    // the largest depth: 8 | 4 gives 32, 4 | 16 gives 24, and 0xFFFF gives 16 because it contains
    // 2. Flag 32 alone asks for no depth buffer.
    const Case cases[] = {{0, 0},  {1, 8},      {2, 16},       {4, 24},       {8, 32},  {16, 64},
                          {2 | 8, 16}, {8 | 4, 32}, {4 | 16, 24}, {16 | 1, 64}, {32, 0}, {0xFFFF, 16}};
    for (const Case& c : cases)
        EXPECT_EQ(pexa_gl_depth_size(c.flags), c.depth) << c.flags;
}

TEST_F(GLRendererTest, PixelFormatFollowsTheDisplayAndTheFlags)
{
    PexaGLRenderer renderer(&engine, &definition, 4);
    ASSERT_NE(renderer.retarget, nullptr);
    EXPECT_EQ(renderer.retarget->id, 9);
    EXPECT_EQ(renderer.retarget->renderer_id, 0x20400);
    auto* target = static_cast<PexaGLRenderTarget*>(renderer.new_target());
    EXPECT_EQ(target->target_window, &window) << "targets draw on the video engine's window";
    ASSERT_NE(target->target_half(), nullptr);
    EXPECT_EQ(target->retarget->id, 10);
    EXPECT_EQ(target->gl_context, target->target_half()) << "the half is the target's context handle";

    // Entries 7, 9, 11 and 13 are the red, green, blue and alpha sizes. Entry 15 is the depth
    // size, 24 here from the renderer's flag 4.
    const std::vector<int32_t> deep = {pxgl_RendererID, 0x20400, pxgl_AllRenderers, pxgl_SingleRenderer,
                                       pxgl_DoubleBuffer, pxgl_NoRecovery, pxgl_RedSize, 8, pxgl_GreenSize, 8,
                                       pxgl_BlueSize, 8, pxgl_AlphaSize, 8, pxgl_DepthSize, 24, pxgl_RGBA, pxgl_End};
    EXPECT_EQ(target->pixel_format_attributes(), deep) << "32 bits while no mode is known";
    engine.has_mode = true;
    engine.mode.pixel_depth = 16;
    std::vector<int32_t> shallow = deep;
    // A 16-bit display gets 5 bits per colour and no alpha. The depth entry stays 24, as it
    // follows the flags and not the display.
    shallow[7] = shallow[9] = shallow[11] = 5;
    shallow[13] = 0;
    EXPECT_EQ(target->pixel_format_attributes(), shallow);
    engine.mode.pixel_depth = 24;
    EXPECT_EQ(target->pixel_format_attributes(), deep);
}

TEST_F(GLRendererTest, ContextIsMadeOnceAndFollowsTheTarget)
{
    PexaGLRenderer renderer(&engine, &definition, 2);
    auto* target = static_cast<PexaGLRenderTarget*>(renderer.new_target());
    target->prepare_context(nullptr);
    EXPECT_EQ(journal.creates, 0) << "nothing without a window";

    target->prepare_context(&window);
    // The second call finds the context in place and only attaches it again.
    target->prepare_context(&window);
    EXPECT_EQ(journal.creates, 1);
    EXPECT_EQ(journal.attaches, 2);
    EXPECT_EQ(journal.attributes[15], 16) << "depth from flag 2";
    auto* half = static_cast<HeadlessHalf*>(target->target_half());
    EXPECT_TRUE(half->is_current());
    EXPECT_EQ(PexaGLRenderTarget::current_context, half->native_context());
    const int makes = journal.makes;
    target->set_context();
    EXPECT_EQ(journal.makes, makes) << "already current";
    // Constructing this context makes it current without the target being told, so set_context has
    // to ask the half itself whether it is still current.
    VexaloHeadlessGLContext other(4, 4);
    target->set_context();
    EXPECT_EQ(journal.makes, makes + 1) << "another context became current meanwhile";
    EXPECT_TRUE(half->is_current());

    target->flip_buffers();
    target->update_context();
    EXPECT_EQ(journal.swaps, 1);
    EXPECT_EQ(journal.updates, 1);

    // Erasing frees the canvas textures in the target's own context, even while another one is
    // current: that one keeps its texture of the same name.
    PexaCanvas canvas;
    fill_canvas(canvas, 8, 8, Rgba{255, 0, 0, 255}, true);
    auto* slave = new PexaGLCanvas(target, &canvas, pxglc_Single);
    // Copied now because erase_context takes the slave off the target.
    const GLuint name = slave->texture_name;
    ASSERT_TRUE(glIsTexture(name));
    ASSERT_TRUE(other.make_current());
    // Texture names are counted per context, so generating names here until they reach the slave's
    // gives both contexts a texture of the same number. The bind is needed as well: a generated
    // name is no texture for glIsTexture until it is first bound.
    GLuint others = 0;
    while (others < name)
        glGenTextures(1, &others);
    glBindTexture(GL_TEXTURE_2D, name);
    target->erase_context();
    EXPECT_TRUE(target->slaves.empty());
    EXPECT_EQ(journal.destroys, 1);
    EXPECT_FALSE(target->target_half()->has_context());
    EXPECT_EQ(PexaGLRenderTarget::current_context, nullptr);
    // The erase left the target's context destroyed, and glIsTexture answers for the current
    // context only.
    ASSERT_TRUE(other.make_current());
    EXPECT_TRUE(glIsTexture(name)) << "the other context's texture was left alone";

    // Without a context the operations do nothing; the next prepare makes a new one.
    target->flip_buffers();
    target->update_context();
    target->set_context();
    target->erase_context();
    EXPECT_EQ(journal.swaps, 1);
    EXPECT_EQ(journal.destroys, 1);
    target->prepare_context(&window);
    EXPECT_EQ(journal.creates, 2);
    delete target;
    EXPECT_EQ(journal.destroys, 2) << "deleting the target destroys its context";
}

TEST_F(GLRendererTest, AContextThatCannotBeMadeIsAskedForOnce)
{
    journal.fail = true;
    PexaGLRenderer renderer(&engine, &definition, 16);
    auto* target = static_cast<PexaGLRenderTarget*>(renderer.new_target());
    testing::internal::CaptureStderr();
    target->prepare_context(&window);
    // The failure is remembered: neither this call nor render asks the window system again, so the
    // log holds a single line.
    target->prepare_context(&window);
    target->render();
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(journal.creates, 1);
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    EXPECT_EQ(journal.attributes[15], 64);
    target->flip_buffers();
    target->set_context();
    target->update_context();
    // The counters only go up, so a sum of 0 means that none of the three operations reached the
    // half.
    EXPECT_EQ(journal.swaps + journal.updates + journal.makes, 0);
    // Erasing starts afresh.
    target->erase_context();
    journal.fail = false;
    target->prepare_context(&window);
    EXPECT_EQ(journal.creates, 2);
    EXPECT_TRUE(target->target_half()->has_context());
}

// Runs outside the fixture, so no platform_maker is installed and the renderer gets no platform
// half. Its targets then have no half either, and their context operations must cope with that.
TEST(PexaGLRendererPlatform, WithoutAWindowSystemTargetsHaveNoContext)
{
    SizedWindow window(32, 32);
    PexaVideoEngine engine(&window);
    PexaGLRenderer renderer(&engine, nullptr, 0);
    EXPECT_EQ(renderer.retarget, nullptr);
    auto* target = static_cast<PexaGLRenderTarget*>(renderer.new_target());
    EXPECT_EQ(target->retarget, nullptr);
    EXPECT_EQ(target->gl_context, nullptr);
    testing::internal::CaptureStderr();
    target->prepare_context(&window);
    target->prepare_context(&window);
    const std::string logged = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    target->set_context();
    target->flip_buffers();
    target->erase_context();
    PexaRect bounds;
    EXPECT_FALSE(target->get_video_bounds(bounds)) << "the base engine knows no screen";
}

TEST_F(GLRendererTest, PortsClipToTheirPartOfTheWindowAndSkipHiddenWindows)
{
    PexaGLRenderer renderer(&engine, &definition, 4);
    auto* target = static_cast<PexaGLRenderTarget*>(renderer.new_target());
    target->prepare_context(&window);
    target->prepare_first_render();
    auto* port = static_cast<PexaGLRenderPort*>(target->new_port());

    PexaRect whole{0, 0, 64, 48};
    port->set_bounds(whole);
    ASSERT_TRUE(port->begin_render());
    EXPECT_FALSE(port->clipping_on) << "a port over the whole window does not clip";
    port->end_render();

    // GL counts rows from the bottom: with a window 48 high, the rectangle's bottom edge at 20
    // becomes y = 48 - 20 = 28. The size is 40 - 8 = 32 by 20 - 4 = 16.
    PexaRect part{8, 4, 40, 20};
    port->set_bounds(part);
    ASSERT_TRUE(port->begin_render());
    EXPECT_TRUE(port->clipping_on);
    EXPECT_EQ(std::vector<int32_t>(port->clip_box, port->clip_box + 4), (std::vector<int32_t>{8, 28, 32, 16}));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    // Reads the box back from GL, since clip_box only shows what the port worked out.
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{8, 28, 32, 16}));
    port->end_render();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));

    struct Case
    {
        int16_t x, y;
        bool drawn;
    };
    // The 64 by 48 window is drawn if at least one pixel lies on the 640 by 480 screen. At x = -63
    // one column is left, at -64 none; row 479 is the last on the screen, so y = 480 is outside.
    const Case cases[] = {{0, 0, true},    {-63, 0, true},  {-64, 0, false}, {640, 0, false},
                          {0, 479, true},  {0, 480, false}, {0, -48, false}, {600, 450, true}};
    port->set_bounds(whole);
    for (const Case& c : cases)
    {
        window.x = c.x;
        window.y = c.y;
        const bool drawn = port->begin_render();
        EXPECT_EQ(drawn, c.drawn) << c.x << ", " << c.y;
        // A refused begin_render opened no frame, so there is none to end.
        if (drawn)
            port->end_render();
    }
    PexaRect bounds;
    ASSERT_TRUE(target->get_video_bounds(bounds));
    EXPECT_EQ(bounds.right, 640);
    delete target;
}
