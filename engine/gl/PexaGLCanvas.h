// The OpenGL realisation of a canvas on one render target: a rectangle
// texture, one power-of-two texture (of the canvas or of a rescaled copy), or
// a grid of power-of-two tiles. Writes to the canvas only mark it modified;
// the next user re-uploads before binding.
#pragma once

#include <cstdint>
#include <vector>

#include "PexaCanvas.h"

class PexaGLContext;
class PexaGLRenderTarget;

// Kinds of texture (the slave type), one bit each; the same bits name the
// kinds a caller accepts and the options it allows at creation.
enum : unsigned long
{
    pxglc_Rescaled = 1,     // one power-of-two texture of a rescaled copy
    pxglc_Tiled = 2,        // a grid of power-of-two tiles (option: tiling allowed)
    pxglc_Single = 4,       // one texture of the unscaled power-of-two canvas
    pxglc_Rectangle = 8,    // one rectangle texture of the unscaled canvas
    pxglc_Downscaled = 16,  // one rectangle texture of a downscaled copy (option: downscaling allowed)
    // Option only: a rectangle texture whatever the canvas's rectangle flag
    // (when the target draws them and the canvas uses no mipmaps), so a
    // canvas whose sides are no powers of two is uploaded as it is.
    pxglc_RectangleWanted = 32,
};

// Successive mipmap levels of an image, each half the size of the one before
// (down to 1 x 1); each new pixel is the byte-wise average, rounded down, of
// the pixels it replaces.
class PexaMipmapGenerator
{
public:
    // Copies width x height pixels from a buffer with row_pixels per row.
    PexaMipmapGenerator(const uint32_t* source, long width, long height, long row_pixels);
    // Copies the current frame of the canvas, or the rectangle of it (clipped
    // to the canvas) when one is given. The canvas must be locked.
    explicit PexaMipmapGenerator(PexaCanvas* canvas, const PexaRect* rect = nullptr);

    // Makes the next level; false when the image is already 1 x 1.
    bool generate_next_mipmap();

    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t row_length = 0;
    uint16_t level = 0;
    std::vector<uint32_t> pixels;
};

class PexaGLCanvas : public PexaCanvasSlave
{
public:
    // Becomes the canvas's realisation for the target (keyed by the canvas's
    // current frame) and makes its texture. A caller that cannot draw
    // rectangle textures passes allow_rectangle false. The target must have a
    // context handle (checked in debug builds).
    PexaGLCanvas(PexaGLRenderTarget* target, PexaCanvas* canvas, unsigned long options, bool allow_rectangle = true);
    // Deletes the textures and display list in the context they were made in,
    // whichever context is current and whatever became of the target.
    ~PexaGLCanvas() override;

    void master_modified() override;
    // Makes (create true) or refreshes the textures; a refresh passes the
    // slave's own type as options.
    virtual void create_texture(bool create, unsigned long options);
    virtual void create_subimage(PexaCanvas* canvas, long width, long height, bool create, long texture_width,
                                 long texture_height);
    void create_rect_texture(PexaCanvas* canvas, int width, int height, bool create);
    // Applies the canvas's 2D subdivision to the texture size.
    static void check_texture_subsize(PexaCanvas* canvas, long width, long height, long& texture_width,
                                      long& texture_height);
    unsigned find_internal_format(unsigned long hint) const;

    // A cached drawing of the canvas: false when the display list was made
    // with these nine values (the caller reuses it); else a new list is open
    // for compiling until end_compile.
    bool start_compile_if_required(float x, float y, float z, float w, float h, const PexaFARGBColor& color);
    void end_compile();

    PexaCanvas* canvas() const;

    unsigned texture_name = 0;
    unsigned internal_format = 0;
    unsigned pixel_format = 0;
    unsigned pixel_type = 0;
    std::vector<unsigned> tile_names;
    PexaGLRenderTarget* gl_target = nullptr;
    // The context the names belong to (the target's at creation).
    PexaGLContext* const context;
    int32_t texture_count = 0;
    int32_t tiles_x = 0;
    int32_t tiles_y = 0;
    int32_t tile_shift_x = 0;
    int32_t tile_shift_y = 0;
    int32_t tile_mask_x = 0;
    int32_t tile_mask_y = 0;
    float tile_width = 0.0f;
    float tile_height = 0.0f;
    float last_tile_u = 0.0f;
    float last_tile_v = 0.0f;
    int32_t scaled_width = 0;
    int32_t scaled_height = 0;
    bool modified = false;
    bool priority_zero = false;
    bool rectangle = false;
    unsigned display_list = 0;
    float compile_key[9] = {};
    bool rect_params_set = false;
    int32_t rect_min_filter = 0;
    int32_t rect_mag_filter = 0;
    // Filters and wrap mode the port last set on texture_name (-1 unknown).
    int32_t gl_min_filter = -1;
    int32_t gl_mag_filter = -1;
    int32_t gl_wrap = -1;
    bool client_storage_held = false;
    PexaCanvas* downscaled_canvas = nullptr;
    // Texture uploads since construction (the first one included).
    int upload_count = 0;
    // Whether the 2D textures were last specified with mipmap levels.
    bool uploaded_mipmaps = false;

private:
    void upload_2d(const uint32_t* pixels, long width, long height, long row_pixels, bool create, bool mipmaps);
    void set_priority();
    void choose_pixel_format();
    PexaCanvas* source_canvas = nullptr;
};

// Minification and magnification filters of the canvas filtering codes.
unsigned pexa_gl_filter(int32_t filtering);
// The smallest power of two at or above n (1 for n below 2).
long pexa_next_power_of_two(long n);
