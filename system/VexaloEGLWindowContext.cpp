/*
 * Gives an X11 window a desktop OpenGL context through EGL. create_context picks a config that
 * fits both the wanted pixel format and the window's visual; attach then makes a surface for the
 * window's drawable with that config, make_current binds the two and swap_buffers shows what was
 * drawn. attach fails until create_context has succeeded. The contexts share one X connection and
 * one EGL display, opened at first use, while each object owns its own context and surface.
 */
#include "VexaloEGLWindowContext.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <mutex>

#include "PexaGL.h"
#include "PexaWindow.h"
#include "VexaloX11DisplayLoss.h"

namespace
{
// The EGL display of the default X display, opened and initialised once; it stays open for the
// life of the process (EGL displays are shared: terminating one ends every context on it).
struct SharedDisplay
{
    Display* x_display = nullptr;
    EGLDisplay egl_display = EGL_NO_DISPLAY;
    // Null unless opening failed; then the text that create_context reports.
    const char* failure = nullptr;
};

SharedDisplay& shared_display()
{
    static SharedDisplay shared;
    static std::once_flag opened;
    // Runs once, so a failed opening is not tried again: later calls find the same failure text.
    std::call_once(opened, [] {
        shared.x_display = XOpenDisplay(nullptr);
        if (shared.x_display == nullptr)
        {
            shared.failure = "cannot open the X display";
            return;
        }
        VexaloX11DisplayLoss::tolerate(shared.x_display);
        EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, shared.x_display, nullptr);
        EGLint major = 0;
        EGLint minor = 0;
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        {
            shared.failure = "no EGL display on the X display";
            return;
        }
        // Stored only after initialisation succeeded, so callers need to test just this field.
        shared.egl_display = display;
    });
    return shared;
}

// X errors of the calls in between are recorded instead of ending the process (the handler is
// process-wide: contexts are made on the render thread only).
class XErrorTrap
{
public:
    // The flag is shared by the traps and cleared here, so a trap made inside another would wipe
    // out what the outer one had caught.
    explicit XErrorTrap(Display* display) : display_(display)
    {
        caught() = false;
        previous_ = XSetErrorHandler(&XErrorTrap::handler);
    }
    ~XErrorTrap() { XSetErrorHandler(previous_); }
    // Whether an error came back for the requests sent so far.
    bool failed()
    {
        // Xlib buffers requests and errors come back later; the round trip makes sure that those
        // of earlier requests have arrived before the flag is read.
        XSync(display_, False);
        return caught();
    }

private:
    static int handler(Display*, XErrorEvent*)
    {
        caught() = true;
        return 0;
    }
    static bool& caught()
    {
        static bool value = false;
        return value;
    }
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// EGL_NONE marks an attribute that has no size counterpart in EGL.
EGLint egl_size_attribute(int32_t attribute)
{
    switch (attribute)
    {
    case pxgl_RedSize: return EGL_RED_SIZE;
    case pxgl_GreenSize: return EGL_GREEN_SIZE;
    case pxgl_BlueSize: return EGL_BLUE_SIZE;
    case pxgl_AlphaSize: return EGL_ALPHA_SIZE;
    case pxgl_DepthSize: return EGL_DEPTH_SIZE;
    default: return EGL_NONE;
    }
}

// Tells whether a value follows the attribute in the list. The renderer ID has one that must be
// stepped over, although neither goes into the EGL list.
bool has_value(int32_t attribute)
{
    return attribute == pxgl_RendererID || egl_size_attribute(attribute) != EGL_NONE;
}
} // namespace

// Translates a list that ends at pxgl_End or at its last element into an EGL list that ends with
// EGL_NONE. For example pxgl_RGBA, pxgl_DepthSize, 24, pxgl_End adds EGL_COLOR_BUFFER_TYPE,
// EGL_RGB_BUFFER, EGL_DEPTH_SIZE, 24 to the four fixed entries.
std::vector<int32_t> VexaloEGLWindowContext::egl_config_attributes(const std::vector<int32_t>& attributes)
{
    std::vector<int32_t> config{EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT};
    for (size_t i = 0; i < attributes.size() && attributes[i] != pxgl_End; ++i)
    {
        const int32_t attribute = attributes[i];
        if (attribute == pxgl_RGBA)
        {
            config.insert(config.end(), {EGL_COLOR_BUFFER_TYPE, EGL_RGB_BUFFER});
            continue;
        }
        // An attribute not known here is taken to stand alone: it is dropped, and the next element
        // is read as an attribute.
        if (!has_value(attribute))
            continue;
        // The list broke off where a value was due; the attribute is left out rather than read
        // past the end.
        if (i + 1 >= attributes.size())
            break;
        const int32_t value = attributes[++i];
        const EGLint size = egl_size_attribute(attribute);
        if (size != EGL_NONE)
            config.insert(config.end(), {size, value});
    }
    config.push_back(EGL_NONE);
    return config;
}

VexaloEGLWindowContext::~VexaloEGLWindowContext()
{
    if (context_ != nullptr)
    {
        // glFinish acts on the current context, so this one has to be bound first; its drawing is
        // then complete before it goes.
        make_current();
        glFinish();
        destroy_context();
    }
}

// Returns false in every case, so that callers can report and leave in one statement. Reading the
// EGL error also resets it.
bool VexaloEGLWindowContext::fail(const char* what)
{
    std::fprintf(stderr, "OpenGL window: %s (EGL error 0x%x); the window is not drawn\n", what,
                 static_cast<unsigned>(eglGetError()));
    return false;
}

// An existing context is kept and the arguments are then not looked at. The members are set only
// at the end, so a failure on the way leaves the object without a context.
bool VexaloEGLWindowContext::create_context(const std::vector<int32_t>& attributes, PexaWindow* window)
{
    if (context_ != nullptr)
        return true;
    const Window drawable = window != nullptr ? static_cast<Window>(window->get_drawable()) : 0;
    if (drawable == 0)
        return fail("the window has no X drawable");
    SharedDisplay& shared = shared_display();
    if (shared.egl_display == EGL_NO_DISPLAY)
        return fail(shared.failure);
    if (!eglBindAPI(EGL_OPENGL_API))
        return fail("EGL has no desktop OpenGL API");

    XWindowAttributes window_attributes{};
    {
        // A drawable that no longer exists makes the server answer with an error, which by default
        // would end the process. The trap covers this block only.
        XErrorTrap trap(shared.x_display);
        const Status got = XGetWindowAttributes(shared.x_display, drawable, &window_attributes);
        if (trap.failed() || got == 0 || window_attributes.visual == nullptr)
            return fail("the window's X drawable does not exist");
    }
    const EGLint visual = static_cast<EGLint>(XVisualIDFromVisual(window_attributes.visual));

    const std::vector<int32_t> wanted = egl_config_attributes(attributes);
    EGLint count = 0;
    // The first call only counts the matching configs, the second one fetches them.
    if (!eglChooseConfig(shared.egl_display, wanted.data(), nullptr, 0, &count) || count <= 0)
        return fail("no EGL config has the pixel format");
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    eglChooseConfig(shared.egl_display, wanted.data(), configs.data(), count, &count);
    EGLConfig chosen = nullptr;
    // EGL returns the configs in its order of preference, so the first one with the window's
    // visual is taken. A config of another visual would make the surface creation in attach fail.
    for (EGLint i = 0; i < count && chosen == nullptr; ++i)
    {
        EGLint config_visual = 0;
        if (eglGetConfigAttrib(shared.egl_display, configs[static_cast<size_t>(i)], EGL_NATIVE_VISUAL_ID, &config_visual) &&
            config_visual == visual)
            chosen = configs[static_cast<size_t>(i)];
    }
    if (chosen == nullptr)
        return fail("no EGL config with the pixel format draws into the window's visual");

    // The compatibility profile keeps the old fixed-function calls available beside the newer
    // ones.
    const EGLint context_attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                         EGL_NONE};
    EGLContext context = eglCreateContext(shared.egl_display, chosen, EGL_NO_CONTEXT, context_attributes);
    if (context == EGL_NO_CONTEXT)
        return fail("no OpenGL compatibility context");
    display_ = shared.egl_display;
    config_ = chosen;
    context_ = context;
    return true;
}

bool VexaloEGLWindowContext::attach(PexaWindow* window)
{
    if (context_ == nullptr || window == nullptr)
        return false;
    const unsigned long drawable = window->get_drawable();
    if (drawable == 0)
        return false;
    // Attaching the same drawable again costs nothing and leaves the current binding alone.
    if (surface_ != nullptr && drawable == drawable_)
        return true;
    // Unbinds the context if the old surface was current, so make_current has to follow before
    // drawing goes on.
    destroy_surface();
    Window native = static_cast<Window>(drawable);
    // For X11 this call takes a pointer to the window id, not the id itself.
    EGLSurface surface = eglCreatePlatformWindowSurface(display_, config_, &native, nullptr);
    if (surface == EGL_NO_SURFACE)
        return fail("cannot draw into the window's X drawable");
    surface_ = surface;
    drawable_ = drawable;
    return true;
}

bool VexaloEGLWindowContext::make_current()
{
    if (context_ == nullptr)
        return false;
    // Before attach there is no surface; the context is then bound without one.
    EGLSurface surface = surface_ != nullptr ? surface_ : EGL_NO_SURFACE;
    return eglMakeCurrent(display_, surface, surface, context_) == EGL_TRUE;
}

// The surface is compared too: after attach has changed it the answer is false, which tells the
// caller to bind again.
bool VexaloEGLWindowContext::is_current() const
{
    if (context_ == nullptr || eglGetCurrentContext() != context_)
        return false;
    const EGLSurface surface = surface_ != nullptr ? surface_ : EGL_NO_SURFACE;
    return eglGetCurrentSurface(EGL_DRAW) == surface;
}

void VexaloEGLWindowContext::swap_buffers()
{
    if (context_ != nullptr && surface_ != nullptr)
        eglSwapBuffers(display_, surface_);
}

void VexaloEGLWindowContext::destroy_surface()
{
    if (surface_ == nullptr)
        return;
    // A current surface stays alive until it is no longer current.
    if (eglGetCurrentSurface(EGL_DRAW) == surface_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(display_, surface_);
    surface_ = nullptr;
    drawable_ = 0;
}

void VexaloEGLWindowContext::destroy_context()
{
    if (context_ == nullptr)
        return;
    // The context is unbound first, since EGL puts off destroying one that is still current. The
    // EGL display stays open because other contexts may use it.
    if (eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    destroy_surface();
    eglDestroyContext(display_, context_);
    context_ = nullptr;
    config_ = nullptr;
}

// Only stores a function; a new renderer is made at each call of it.
void VexaloEGLWindowContext::install()
{
    PexaGLRenderer::platform_maker = [](PexaVideoMode* mode, PexaRendererDef* definition) -> PexaGLRtgRenderer* {
        return new VexaloEGLRenderer(mode, definition);
    };
}
