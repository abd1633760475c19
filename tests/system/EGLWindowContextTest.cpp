// GL render targets of the engine's own renderer on X windows: EGL contexts made once, drawn,
// swapped onto the window and erased with the textures made in them. The windows live on an X
// server of the test's own, which becomes $DISPLAY: on a shared one, windows of tests running
// beside these could cover theirs and hide what was swapped onto them.
#include "VexaloEGLWindowContext.h"

// Before the X headers, whose macros (None, Bool, Status) would break it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <EGL/egl.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "PexaCanvas.h"
#include "PexaGL.h"
#include "PexaGLCanvas.h"
#include "PexaGLRenderPort.h"
#include "PexaGLRenderTarget.h"
#include "PexaRenderPort.h"
#include "PexaVideoEngine.h"
#include "PexaMacVideoEngine.h"
#include "PexaWindow.h"
#include "PexaWindows.h"
#include "PrivateXServer.h"
#include "VexaloX11PlatformPort.h"

namespace
{
constexpr int width = 64;
constexpr int height = 48;

// Wraps an X window made elsewhere and does not own it: the fixture destroys the window itself. An
// id of 0 plays a window that has no drawable.
class XWindow : public PexaWindow
{
public:
    explicit XWindow(unsigned long id) : xid(id)
    {
        // Inside the class the plain names mean the inherited fields; the leading colons reach
        // this file's constants.
        this->width = ::width;
        this->height = ::height;
    }
    uintptr_t get_drawable() override { return xid; }
    unsigned long xid;
};

// Draws into every frame of its port: a clear colour, and a canvas over the bottom left quarter.
class Painter : public PexaListener
{
public:
    void listen_to_message(long message, void* parameter) override
    {
        // Other messages are ignored; the parameter is taken for the renderer only once the
        // message is known to be the draw one.
        if (message != kPexaMsgRenderPortDraw)
            return;
        auto* renderer = static_cast<PexaRendererInterface*>(parameter);
        renderer->clear_all_buffers(PexaFARGBColor{0, 0, 1, 1});
        // Corner -1, -1 and size 1 by 1, in coordinates that run from -1 to 1, give the bottom
        // left quarter. In a port of 64 by 48 that is columns 0 to 31 and rows 24 to 47 from the
        // top.
        renderer->draw_surface(canvas, -1, -1, 0, 1, 1, PexaFARGBColor{1, 1, 1, 1}, PexaFARGBColor{-1, -1, -1, 0});
        ++frames;
    }
    PexaCanvas* canvas = nullptr;
    int frames = 0;
};

// One X server serves the whole suite, while each test gets its own connection, window, engine and
// red canvas. The painter is the fixture's too, so its frame count starts at 0 in each test.
class EGLWindowTest : public ::testing::Test
{
protected:
    // Before the first context: the EGL display is opened once, on $DISPLAY.
    static void SetUpTestSuite()
    {
        server = new PrivateXServer();
        server->name_in_display();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        // A fatal failure here skips the test's body but not TearDown, which therefore checks
        // display before using it.
        ASSERT_FALSE(server->name().empty()) << "Xvfb did not start";
        display = XOpenDisplay(server->name().c_str());
        ASSERT_NE(display, nullptr);
        xid = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, width, height, 0, 0, 0);
        XMapWindow(display, xid);
        // Waits until the server has handled the creation and mapping. EGL reaches the window over
        // another connection, where it might otherwise not exist yet.
        XSync(display, False);
        window = std::make_unique<XWindow>(xid);
        engine = std::make_unique<PexaVideoEngine>(window.get());
        VexaloEGLWindowContext::install();
        canvas.set_flags(pxc_CanvasARGB);
        canvas.create(8, 8, nullptr, 1);
        canvas.lock(2);
        // Opaque red, written between lock and unlock. Rows are stepped by row_pixels, which need
        // not equal the width of 8.
        for (long y = 0; y < 8; ++y)
            for (long x = 0; x < 8; ++x)
                canvas.pixels[y * canvas.row_pixels + x] = 0xFFFF0000u;
        canvas.unlock();
        painter.canvas = &canvas;
    }

    void TearDown() override
    {
        // The engine holds a pointer to the window object and draws on the X window, so it goes
        // before the X window is destroyed. platform_maker is static and would otherwise last into
        // later tests.
        engine.reset();
        PexaGLRenderer::platform_maker = nullptr;
        if (display != nullptr)
        {
            XDestroyWindow(display, xid);
            XCloseDisplay(display);
        }
    }

    // Gives the renderer a target with one port over the whole window, drawn by the fixture's
    // painter. The cast holds because a PexaGLRenderer makes the target. The caller does not
    // delete it: it goes with the renderer.
    PexaGLRenderTarget* make_target(PexaGLRenderer& renderer)
    {
        auto* target = static_cast<PexaGLRenderTarget*>(renderer.new_target());
        PexaRenderPort* port = target->new_port();
        PexaRect bounds{0, 0, width, height};
        port->set_bounds(bounds);
        port->addlistener(&painter);
        return target;
    }

    // A pixel of the window (y down) as 0xRRGGBB, once the swap has reached the server.
    unsigned long window_pixel(int x, int y, unsigned long expected, Window of = 0)
    {
        unsigned long got = 0;
        // A swap shows on the server some time after the call returns, so the pixel is read up to
        // 200 times, 5 ms apart, about a second in all. The last value read is returned even when
        // it is wrong, so a failed check prints the colour found.
        for (int tries = 0; tries < 200; ++tries)
        {
            XImage* image = XGetImage(display, of != 0 ? of : xid, x, y, 1, 1, AllPlanes, ZPixmap);
            if (image != nullptr)
            {
                // Keeps the 24 colour bits; a deeper pixel may carry something above them.
                got = XGetPixel(image, 0, 0) & 0xFFFFFF;
                XDestroyImage(image);
            }
            if (got == expected)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return got;
    }

    Display* display = nullptr;
    Window xid = 0;
    std::unique_ptr<XWindow> window;
    // Declared after window, which it points to, so that it is also destroyed first.
    std::unique_ptr<PexaVideoEngine> engine;
    PexaCanvas canvas;
    Painter painter;
    PexaRendererDef definition{"Mesa", 1};

    static PrivateXServer* server;
};

PrivateXServer* EGLWindowTest::server = nullptr;
} // namespace

// Needs neither an X server nor a context, so it stands outside the fixture. It pins how a list is
// translated: the two leading pairs are put in every result, and EGL_NONE ends it.
TEST(EGLConfigAttributes, PixelFormatBecomesAnEGLConfigRequest)
{
    // The 7 belongs to pxgl_RendererID and must be skipped with it, or it would be read as an
    // attribute. Flags such as pxgl_DoubleBuffer leave nothing in the result, while the sizes pass
    // on with their values. The red size of 99 after pxgl_End must not appear.
    const std::vector<int32_t> format = {pxgl_RendererID, 7, pxgl_AllRenderers, pxgl_SingleRenderer, pxgl_DoubleBuffer,
                                         pxgl_NoRecovery, pxgl_RedSize, 5, pxgl_GreenSize, 5, pxgl_BlueSize, 5,
                                         pxgl_AlphaSize, 0, pxgl_DepthSize, 16, pxgl_RGBA, pxgl_End, pxgl_RedSize, 99};
    const std::vector<int32_t> expected = {EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
                                           EGL_RED_SIZE, 5, EGL_GREEN_SIZE, 5, EGL_BLUE_SIZE, 5, EGL_ALPHA_SIZE, 0,
                                           EGL_DEPTH_SIZE, 16, EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER, EGL_NONE};
    EXPECT_EQ(VexaloEGLWindowContext::egl_config_attributes(format), expected);
    // A list cut short after an attribute that takes a value.
    const std::vector<int32_t> cut = {pxgl_DepthSize};
    // The depth attribute has no value to go with it, so it is dropped whole and nothing is read
    // past the end of the list.
    EXPECT_EQ(VexaloEGLWindowContext::egl_config_attributes(cut),
              (std::vector<int32_t>{EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE}));
}

TEST_F(EGLWindowTest, TargetMakesItsContextOnceDrawsSwapsAndErases)
{
    PexaGLRenderer renderer(engine.get(), &definition, 4);
    PexaGLRenderTarget* target = make_target(renderer);
    EXPECT_EQ(target->target_window, window.get());

    renderer.render();
    ASSERT_NE(target->target_half(), nullptr);
    ASSERT_TRUE(target->target_half()->has_context());
    void* context = target->target_half()->native_context();
    // render leaves the context current, which the GL queries below depend on.
    EXPECT_EQ(PexaGLRenderTarget::current_context, context);
    GLint depth_bits = 0;
    glGetIntegerv(GL_DEPTH_BITS, &depth_bits);
    EXPECT_GE(depth_bits, 24);
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    ASSERT_NE(version, nullptr);
    // A compatibility profile still has the old fixed-function calls; a core one would not carry
    // this word in its version string.
    EXPECT_NE(std::string(version).find("Compatibility"), std::string::npos) << version;
    EXPECT_EQ(painter.frames, 1);

    // The swapped frame is on the window: the canvas at the bottom left, the clear colour elsewhere.
    EXPECT_EQ(window_pixel(4, height - 4, 0xFF0000), 0xFF0000u);
    // Rows count downwards here, so this is the top right corner, outside the canvas's quarter.
    EXPECT_EQ(window_pixel(width - 4, 4, 0x0000FF), 0x0000FFu);

    renderer.render();
    EXPECT_EQ(painter.frames, 2);
    EXPECT_EQ(target->target_half()->native_context(), context) << "the context is made once";
    // Still one after two frames: the second frame reused the texture of the first.
    ASSERT_EQ(target->slaves.size(), 1u) << "the canvas texture";
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Textures live in their context, so the target's list of them must empty along with it. Both
    // the engine's record of the current context and EGL's own must be cleared.
    target->erase_context();
    EXPECT_TRUE(target->slaves.empty()) << "the texture was freed with its context";
    EXPECT_FALSE(target->target_half()->has_context());
    EXPECT_EQ(PexaGLRenderTarget::current_context, nullptr);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);

    // Drawing again makes a new context.
    canvas.lock(2);
    // Green instead of red, so that the pixel check below cannot be met by the earlier frame still
    // on the window.
    for (long y = 0; y < 8; ++y)
        for (long x = 0; x < 8; ++x)
            canvas.pixels[y * canvas.row_pixels + x] = 0xFF00FF00u;
    canvas.unlock();
    renderer.render();
    EXPECT_TRUE(target->target_half()->has_context());
    EXPECT_EQ(window_pixel(4, height - 4, 0x00FF00), 0x00FF00u);
    target->update_context();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EGLWindowTest, AContextThatCannotBeMadeLeavesTheTargetWithout)
{
    // Drawable 0 uses the fixture's engine and window, 1 a window object whose drawable is 0, and
    // any other value is itself taken as the X window id.
    struct Case
    {
        const char* name;
        unsigned short flags;
        unsigned long drawable; // 0: the test's window
    };
    const Case cases[] = {
        {"a 64-bit depth buffer", 16, 0},
        {"a window that does not exist", 4, 0x3FFFFFF},
        {"a window without a drawable", 4, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made in each case, but used only when the drawable is not 0. For 0x3FFFFFF it reports
        // that id, for 1 it reports 0.
        XWindow other(c.drawable == 1 ? 0 : c.drawable);
        PexaVideoEngine other_engine(&other);
        PexaGLRenderer renderer(c.drawable != 0 ? &other_engine : engine.get(), &definition, c.flags);
        PexaGLRenderTarget* target = make_target(renderer);
        testing::internal::CaptureStderr();
        renderer.render();
        // The second frame meets the failure again and must add nothing to the log: exactly one
        // line is expected for both frames.
        renderer.render();
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
        EXPECT_FALSE(target->target_half()->has_context());
        EXPECT_TRUE(target->context_failed);
        // With no context made, each of these calls must come back without making one current.
        target->flip_buffers();
        target->set_context();
        target->update_context();
        target->erase_context();
        EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    }
}

TEST_F(EGLWindowTest, DeletingATargetDestroysItsContext)
{
    auto renderer = std::make_unique<PexaGLRenderer>(engine.get(), &definition, 2);
    PexaGLRenderTarget* target = make_target(*renderer);
    renderer->render();
    ASSERT_TRUE(target->target_half()->has_context());
    ASSERT_EQ(target->slaves.size(), 1u);
    // Nothing erased the context beforehand and a texture is still listed, so destroying the
    // renderer alone has to release both and leave no context current.
    renderer.reset();
    EXPECT_EQ(PexaGLRenderTarget::current_context, nullptr);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST_F(EGLWindowTest, AnEasyDisplayWindowDrawsAFrameThroughTheOpenGLRendererOfItsDisplay)
{
    VexaloX11PlatformPort port({}, server->name().c_str());
    ASSERT_TRUE(port.has_display());
    pxf_install_platform(&port);
    // Both are static and may hold entries from before this platform was installed; emptied, they
    // are filled anew for this display.
    PexaMacVideoEngine::accel_cache.clear();
    PexaMacVideoEngine::renderer_map.clear();
    // Hides the fixture's window of the same name. It is declared outside the block because the
    // window outlives the easy display and is deleted here afterwards.
    PexaWindow* window = nullptr;
    {
        PexaEasyDisplay easy(nullptr, false, nullptr, 0xFFFF);
        window = easy.window;
        window->show();
        ASSERT_EQ(easy.monitor_map->engines.size(), 1u);
        PexaVideoEngine* display_engine = easy.monitor_map->engines[0];
        ASSERT_EQ(display_engine->renderer_defs.size(), 2u);
        EXPECT_EQ(display_engine->renderer_defs[1]->name, "OpenGL Software Renderer");
        // No accelerated renderer: the easy display chose the first definition, which makes no
        // renderer object; the OpenGL one is selected by hand.
        EXPECT_EQ(display_engine->renderer, nullptr);
        // Creates the renderer object that the checks above found missing, and with it the
        // window's link to a render target.
        display_engine->select_renderer(display_engine->renderer_defs[1], 4);
        ASSERT_NE(display_engine->renderer, nullptr);
        ASSERT_EQ(window->links.size(), 1u);
        PexaRenderTarget* target = window->links.front().target;
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->target_window, window);
        // A painter of its own, so its count of 1 speaks for this port alone.
        Painter reader;
        reader.canvas = &canvas;
        // A port inside the window's part on the 320x240 screen, away from its corners: it draws
        // where it lies, its clear colour and its canvas in the same place.
        PexaRenderPort* drawn = target->new_port();
        // Left 8, top 16, right 72, bottom 64. The canvas then covers columns 8 to 39 and rows 40
        // to 63, so the check at (12, 60) falls on it and the one at (68, 20) on the clear colour.
        PexaRect bounds{8, 16, 8 + width, 16 + height};
        drawn->set_bounds(bounds);
        drawn->addlistener(&reader);
        display_engine->renderer->render();
        EXPECT_EQ(reader.frames, 1) << "the port of the window's target drew one frame";
        const auto xwindow = static_cast<Window>(window->get_drawable());
        EXPECT_EQ(window_pixel(8 + 4, 16 + height - 4, 0xFF0000, xwindow), 0xFF0000u) << "the canvas";
        EXPECT_EQ(window_pixel(8 + width - 4, 16 + 4, 0x0000FF, xwindow), 0x0000FFu) << "the clear colour";
        // The engine chose the target's type here, so it is checked at run time, unlike the plain
        // cast in make_target.
        auto* gl_target = dynamic_cast<PexaGLRenderTarget*>(target);
        ASSERT_NE(gl_target, nullptr);
        ASSERT_NE(gl_target->target_half(), nullptr);
        EXPECT_TRUE(gl_target->target_half()->has_context()) << "a context on the easy display's X window";
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    // The easy display is gone by now and has left its window to the caller. The window is deleted
    // while the platform port is still installed, and the port is uninstalled before it goes out
    // of scope.
    delete window;
    pxf_install_platform(nullptr);
}
