/*
 * Builds an OpenGL context with no window or EGL surface, so a frame buffer object takes the place
 * of the screen. The constructor goes from display to context to frame buffer and stops at the
 * first step that fails, leaving its reason in error_. Since validity needs both context_ and
 * framebuffer_, a half-built object counts as invalid, yet the destructor can still clean it up.
 * Drawing, resizing and reading all use that one frame buffer, and the pixel readers expect this
 * context to be current already.
 */
#include "VexaloHeadlessGLContext.h"

// Must come before the GL headers, which declare the frame buffer functions only when it is
// defined.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdio>

VexaloHeadlessGLContext::VexaloHeadlessGLContext(int width, int height, VexaloHeadlessGLContext* share)
{
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY)
    {
        fail("no surfaceless EGL display");
        return;
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (!eglInitialize(display, &major, &minor))
    {
        fail("EGL initialisation failed");
        return;
    }
    // Stored only once initialisation has succeeded, so after an earlier failure release_current()
    // does nothing.
    display_ = display;
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        fail("EGL has no desktop OpenGL API");
        return;
    }
    const EGLint attributes[] = {EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext shared = share != nullptr && share->context_ != nullptr ? share->context_ : EGL_NO_CONTEXT;
    // A share context that failed to build is refused here; going on would give a context that
    // silently shares nothing.
    if (share != nullptr && shared == EGL_NO_CONTEXT)
    {
        fail("the context to share with was not made");
        return;
    }
    // No config is needed because the context never draws to an EGL surface; the frame buffer
    // object sets the pixel formats.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, shared, attributes);
    if (context == EGL_NO_CONTEXT)
    {
        fail(share != nullptr ? "no OpenGL compatibility context sharing the given one" : "no OpenGL compatibility context");
        return;
    }
    // Stored before the steps that can still fail, so the destructor destroys the context even
    // then.
    context_ = context;
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    {
        fail("cannot make the OpenGL context current");
        return;
    }
    width_ = width;
    height_ = height;
    create_framebuffer();
}

VexaloHeadlessGLContext::~VexaloHeadlessGLContext()
{
    if (context_ != nullptr)
    {
        // GL deletes objects only through a current context. Renderbuffers belong to the share
        // group, so destroying this context alone would not free them while another one shares it.
        if (framebuffer_ != 0 && make_current())
            delete_framebuffer();
        // EGL puts off destroying a context that is still current, so it is released first. The
        // thread ends up with no current context, whichever it had before.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
    }
    // The display stays initialised: EGL displays are shared per process and
    // terminating one would end every other context on it.
}

// Returns false so that callers can return its result directly. The logged code covers EGL only: a
// refused frame buffer size usually shows 0x3000, EGL's success code.
bool VexaloHeadlessGLContext::fail(const std::string& what)
{
    error_ = what;
    std::fprintf(stderr, "OpenGL context: %s (EGL error 0x%x)\n", what.c_str(), (unsigned)eglGetError());
    return false;
}

bool VexaloHeadlessGLContext::create_framebuffer()
{
    if (width_ <= 0 || height_ <= 0)
        return fail("frame buffer size must be positive");
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max_size);
    if (width_ > max_size || height_ > max_size)
        return fail("frame buffer larger than the renderer allows");
    glGenFramebuffers(1, &framebuffer_);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glGenRenderbuffers(1, &color_buffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, color_buffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width_, height_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_buffer_);
    glGenRenderbuffers(1, &depth_buffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_buffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width_, height_);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth_buffer_);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        // Resets framebuffer_ to 0, which makes is_valid() false.
        delete_framebuffer();
        return fail("incomplete frame buffer");
    }
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    // A context first made current without a surface starts with an empty viewport, and a resize
    // needs the new size.
    glViewport(0, 0, width_, height_);
    return true;
}

void VexaloHeadlessGLContext::delete_framebuffer()
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (color_buffer_ != 0)
        glDeleteRenderbuffers(1, &color_buffer_);
    if (depth_buffer_ != 0)
        glDeleteRenderbuffers(1, &depth_buffer_);
    if (framebuffer_ != 0)
        glDeleteFramebuffers(1, &framebuffer_);
    color_buffer_ = depth_buffer_ = framebuffer_ = 0;
}

bool VexaloHeadlessGLContext::make_current()
{
    if (context_ == nullptr)
        return false;
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
        return fail("cannot make the OpenGL context current");
    if (framebuffer_ != 0)
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    return true;
}

void VexaloHeadlessGLContext::release_current()
{
    if (display_ != nullptr)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

bool VexaloHeadlessGLContext::is_current() const
{
    return context_ != nullptr && eglGetCurrentContext() == context_;
}

bool VexaloHeadlessGLContext::resize(int width, int height)
{
    if (!make_current())
        return false;
    // The old buffers go first, so if the new size is refused the context stays but is_valid() is
    // false until a later resize succeeds.
    delete_framebuffer();
    width_ = width;
    height_ = height;
    return create_framebuffer();
}

std::vector<uint32_t> VexaloHeadlessGLContext::read_pixels() const
{
    std::vector<uint32_t> pixels;
    if (!is_valid())
        return pixels;
    // One word a pixel: 640 x 480 gives 307200 words.
    pixels.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    // Pack settings are context state that other code may have changed; these make the rows follow
    // each other without gaps, as the vector's size assumes.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

void VexaloHeadlessGLContext::read_pixel(int x, int y, uint8_t rgba[4]) const
{
    // Cleared first, so an invalid context or a point outside gives four zeros; with width 4, x
    // may be 0 to 3.
    rgba[0] = rgba[1] = rgba[2] = rgba[3] = 0;
    if (!is_valid() || x < 0 || y < 0 || x >= width_ || y >= height_)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_PACK_SKIP_ROWS, 0);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
}
