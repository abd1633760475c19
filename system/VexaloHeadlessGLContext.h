// A headless OpenGL context: EGL on Mesa's surfaceless platform with the desktop
// OpenGL API (compatibility profile), drawing into a frame buffer object of its
// own. Needs no display server; tests and benchmarks render through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PexaGLContext.h"

class VexaloHeadlessGLContext : public PexaGLContext
{
public:
    // Creates the context and a width x height frame buffer (RGBA8 colour,
    // 24-bit depth, 8-bit stencil) and makes it current on this thread. On
    // failure is_valid() is false and error_text() says why (also logged).
    // With share, the new context shares its objects (textures, buffers)
    // with that one.
    VexaloHeadlessGLContext(int width, int height, VexaloHeadlessGLContext* share = nullptr);
    ~VexaloHeadlessGLContext() override;

    VexaloHeadlessGLContext(const VexaloHeadlessGLContext&) = delete;
    VexaloHeadlessGLContext& operator=(const VexaloHeadlessGLContext&) = delete;

    bool is_valid() const { return context_ != nullptr && framebuffer_ != 0; }
    const std::string& error_text() const { return error_; }

    // Makes the context current on the calling thread with its frame buffer bound.
    bool make_current();
    // Leaves the context (no context is current on the thread afterwards).
    void release_current();
    // As the context of render targets: entering makes it current; leaving
    // keeps it current.
    void enter_context() override { make_current(); }
    bool is_current() const;

    // Replaces the frame buffer by one of the new size (contents undefined).
    bool resize(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }
    unsigned framebuffer() const { return framebuffer_; }

    // The frame buffer's pixels as 0xAABBGGRR words in memory byte order R, G,
    // B, A, bottom row first (as OpenGL reads them).
    std::vector<uint32_t> read_pixels() const;
    // One pixel (x, y from the bottom left) as the bytes R, G, B, A.
    void read_pixel(int x, int y, uint8_t rgba[4]) const;

private:
    bool fail(const std::string& what);
    bool create_framebuffer();
    void delete_framebuffer();

    void* display_ = nullptr;
    void* context_ = nullptr;
    unsigned framebuffer_ = 0;
    unsigned color_buffer_ = 0;
    unsigned depth_buffer_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::string error_;
};
