/*
 * Uploads the pixels of a canvas to OpenGL and refreshes them later. The constructor settles the
 * formats and whether a rectangle texture may be tried; create_texture then picks the layout by
 * comparing the canvas with the sizes the target allows, and upload_2d sends one image or a chain
 * of mipmap levels. Writes to the canvas just set the modified flag, so create_texture has to run
 * again before the texture shows them. Uploads and the destructor enter the context themselves,
 * while start_compile_if_required expects it to be current. Changed unpack settings go back to
 * GL's defaults, since other uploads share them.
 */
#include "PexaGLCanvas.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "PexaGL.h"
#include "PexaGLContext.h"
#include "PexaGLRenderTarget.h"

namespace
{
// Canvas flags read by the realisation.
constexpr unsigned long flag_priority_zero = 1;
constexpr unsigned long flag_rectangle = 2;
constexpr unsigned long flag_argb = 4;
constexpr unsigned long flag_compressed = 8;

// A minification filter from this code on needs mipmaps.
constexpr int32_t first_mipmap_filter = 2;

// Doubles p while the next power still fits: 100 gives 64 and 64 stays 64. A value below 2 gives
// 1, so a tile side taken from here is at least one pixel.
long largest_power_of_two_at_most(long n)
{
    long p = 1;
    while ((p << 1) <= n)
        p <<= 1;
    return p;
}

// Expects a power of two: 64 gives 6, and shifting by the result equals dividing by the argument.
// Another value would be rounded up (100 gives 7) and would not agree with the masks built from
// the same side.
int32_t log2_of(long power)
{
    int32_t shift = 0;
    while ((1L << shift) < power)
        ++shift;
    return shift;
}

// Needs a current context. When the query fails, size stays 0 and 64 is used, the smallest limit
// OpenGL permits.
GLint max_texture_size()
{
    GLint size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    return size > 0 ? size : 64;
}

// Bits set in both words count in full, differing bits count half. The mask drops the lowest bit
// of each byte so that the shift cannot push it into the byte below. For the bytes 0x05 and 0x08:
// 0x00 + ((0x0D & 0xFE) >> 1) = 0x06, which is 6.5 rounded down.
uint32_t average(uint32_t a, uint32_t b)
{
    // Byte-wise (a + b) / 2 without carries between bytes.
    return (a & b) + (((a ^ b) & 0xFEFEFEFEu) >> 1);
}
} // namespace

// Rounds up where largest_power_of_two_at_most rounds down: 100 gives 128 and 128 stays 128.
// create_subimage sizes the texture of a partly filled last tile with it.
long pexa_next_power_of_two(long n)
{
    long p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Codes 2 to 5 read mipmap levels, so a texture given one of them must have been uploaded with its
// levels; first_mipmap_filter is the matching limit on the upload side. Unknown codes fall back to
// GL_NEAREST.
unsigned pexa_gl_filter(int32_t filtering)
{
    switch (filtering)
    {
    case 1: return GL_LINEAR;
    case 2: return GL_NEAREST_MIPMAP_NEAREST;
    case 3: return GL_NEAREST_MIPMAP_LINEAR;
    case 4: return GL_LINEAR_MIPMAP_NEAREST;
    case 5: return GL_LINEAR_MIPMAP_LINEAR;
    default: return GL_NEAREST;
    }
}

// ---------------------------------------------------------------- mipmaps

PexaMipmapGenerator::PexaMipmapGenerator(const uint32_t* source, long w, long h, long row_pixels)
{
    // Sizes are kept in 16 bits, so longer sides are cut to 65,535 and negative ones become 0. The
    // copy is packed: row_length is the copied width, whatever row_pixels was.
    w = std::clamp(w, 0L, 65535L);
    h = std::clamp(h, 0L, 65535L);
    width = static_cast<uint16_t>(w);
    height = static_cast<uint16_t>(h);
    row_length = width;
    pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    for (long y = 0; y < h; ++y)
        std::memcpy(&pixels[static_cast<size_t>(y * w)], source + y * row_pixels, static_cast<size_t>(w) * 4);
}

PexaMipmapGenerator::PexaMipmapGenerator(PexaCanvas* canvas, const PexaRect* rect)
{
    long left = 0;
    long top = 0;
    long right = canvas->width;
    long bottom = canvas->height;
    if (rect != nullptr)
    {
        left = std::max<long>(left, rect->left);
        top = std::max<long>(top, rect->top);
        right = std::min<long>(right, rect->right);
        bottom = std::min<long>(bottom, rect->bottom);
    }
    // A rectangle that misses the canvas, or a canvas without pixels, leaves the generator at 0 x
    // 0 with no pixels; generate_next_mipmap then returns false at once.
    if (right <= left || bottom <= top || canvas->pixels == nullptr)
        return;
    *this = PexaMipmapGenerator(canvas->pixels + top * canvas->row_pixels + left, right - left, bottom - top,
                                canvas->row_pixels);
}

// Halves the image inside its own buffer, first across and then down. row_length stays the width
// of the first level, so an upload of a later level must pass it as the row stride. An odd last
// column or row is dropped and a side of 1 stays 1: 5 x 3 becomes 2 x 1, then 1 x 1.
bool PexaMipmapGenerator::generate_next_mipmap()
{
    if (width <= 1 && height <= 1)
        return false;
    if (width > 1)
    {
        const int half = width / 2;
        for (int y = 0; y < height; ++y)
        {
            uint32_t* row = &pixels[static_cast<size_t>(y) * row_length];
            // Working in place is possible because the pixels read, 2x and 2x + 1, never lie
            // before the one written.
            for (int x = 0; x < half; ++x)
                row[x] = average(row[2 * x], row[2 * x + 1]);
        }
        width = static_cast<uint16_t>(half);
    }
    // Works on rows that are already halved, so width is the new width here and a result combines
    // up to four pixels of the previous level.
    if (height > 1)
    {
        const int half = height / 2;
        for (int y = 0; y < half; ++y)
        {
            uint32_t* out = &pixels[static_cast<size_t>(y) * row_length];
            const uint32_t* a = &pixels[static_cast<size_t>(2 * y) * row_length];
            const uint32_t* b = &pixels[static_cast<size_t>(2 * y + 1) * row_length];
            for (int x = 0; x < width; ++x)
                out[x] = average(a[x], b[x]);
        }
        height = static_cast<uint16_t>(half);
    }
    ++level;
    return true;
}

// ---------------------------------------------------------------- canvas textures

PexaGLCanvas::PexaGLCanvas(PexaGLRenderTarget* target, PexaCanvas* canvas, unsigned long options,
                           bool allow_rectangle)
    : PexaCanvasSlave(target, canvas), gl_target(target), context(target->gl_context), source_canvas(canvas)
{
    assert(context != nullptr && "a GL target that makes canvas textures needs its context handle");
    // The frame number serves as a pointer-sized key. The port's find_canvas_texture builds the
    // same value to look the slave up, so the two conversions must stay alike.
    key = reinterpret_cast<void*>(static_cast<intptr_t>(canvas->current_frame));
    type = 0;
    internal_format = find_internal_format(canvas->internal_format);
    if (canvas->flags & flag_compressed)
        internal_format = GL_COMPRESSED_RGBA_ARB;
    choose_pixel_format();
    priority_zero = (canvas->flags & flag_priority_zero) != 0;
    // Rectangle textures have no mipmap levels, hence the filter test. The flag is provisional:
    // create_texture clears it when the canvas is too large and downscaling is not allowed.
    rectangle = allow_rectangle && ((canvas->flags & flag_rectangle) != 0 || (options & pxglc_RectangleWanted) != 0) &&
                target->rectangle_textures && canvas->filtering_min < first_mipmap_filter;
    create_texture(true, options);
    // The uploads above locked and unlocked the canvas, which marks every
    // realisation modified; this one is up to date.
    modified = false;
}

PexaGLCanvas::~PexaGLCanvas()
{
    if (context != nullptr)
        context->enter_context();
    glFinish();
    if (display_list != 0)
        glDeleteLists(display_list, 1);
    if (texture_name != 0)
        glDeleteTextures(1, &texture_name);
    if (!tile_names.empty())
        glDeleteTextures(static_cast<GLsizei>(tile_names.size()), tile_names.data());
    if (downscaled_canvas != nullptr)
    {
        // Balances the lock taken when create_texture made the copy, which is held as long as the
        // slave lives.
        downscaled_canvas->unlock();
        delete downscaled_canvas;
    }
    if (context != nullptr)
        context->exit_context();
}

PexaCanvas* PexaGLCanvas::canvas() const
{
    return source_canvas;
}

// Makes no GL call, so it needs no current context, and several writes between two draws cost a
// single upload.
void PexaGLCanvas::master_modified()
{
    modified = true;
}

unsigned PexaGLCanvas::find_internal_format(unsigned long hint) const
{
    // The 16-bit screen variants need a renderer's video mode; targets here
    // have none, so they come out as GL_RGBA.
    if (hint == 0xFFFFFFFFul || hint == 0xEFFFFFFFul || hint == 0xDFFFFFFFul)
        return GL_RGBA;
    // The order of the tests ranks the bits: 16, 32, 8, 4, 2, 1. A hint of 6 (4 and 2) therefore
    // gives GL_RGB5_A1, and a hint with none of them gives GL_RGBA.
    if (hint & 16)
        return GL_RGBA;
    if (hint & 32)
        return GL_RGBA4;
    if (hint & 8)
        return GL_RGB;
    if (hint & 4)
        return GL_RGB5_A1;
    if (hint & 2)
        return GL_RGB5;
    if (hint & 1)
        return GL_RGB5_A1;
    return GL_RGBA;
}

void PexaGLCanvas::choose_pixel_format()
{
    // Both pairs describe whole 32-bit words, whatever the machine's byte order: 0xAARRGGBB with
    // the flag and 0xRRGGBBAA without it.
    if (source_canvas->flags & flag_argb)
    {
        pixel_format = GL_BGRA;
        pixel_type = GL_UNSIGNED_INT_8_8_8_8_REV;
    }
    else
    {
        pixel_format = GL_RGBA;
        pixel_type = GL_UNSIGNED_INT_8_8_8_8;
    }
}

// Acts on the object bound to GL_TEXTURE_2D, so it has to follow the bind. Priority 0 makes a
// texture the first candidate to leave texture memory when room is short.
void PexaGLCanvas::set_priority()
{
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, priority_zero ? 0.0f : 1.0f);
}

// Fills the texture bound to GL_TEXTURE_2D. With create, glTexImage2D specifies the storage;
// without it, glTexSubImage2D overwrites levels that must already exist in these sizes.
void PexaGLCanvas::upload_2d(const uint32_t* pixels, long width, long height, long row_pixels, bool create,
                             bool mipmaps)
{
    if (!mipmaps)
    {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(row_pixels));
        if (create)
            glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format), static_cast<GLsizei>(width),
                         static_cast<GLsizei>(height), 0, pixel_format, pixel_type, pixels);
        else
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
                            pixel_format, pixel_type, pixels);
    }
    else
    {
        PexaMipmapGenerator generator(pixels, width, height, row_pixels);
        // The body runs before the first halving, so level 0 is the full image, and the loop ends
        // after the 1 x 1 level. A 4 x 2 image goes up as 4 x 2, 2 x 1 and 1 x 1, the complete
        // chain a mipmap filter requires.
        do
        {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, generator.row_length);
            if (create)
                glTexImage2D(GL_TEXTURE_2D, generator.level, static_cast<GLint>(internal_format), generator.width,
                             generator.height, 0, pixel_format, pixel_type, generator.pixels.data());
            else
                glTexSubImage2D(GL_TEXTURE_2D, generator.level, 0, 0, generator.width, generator.height,
                                pixel_format, pixel_type, generator.pixels.data());
        } while (generator.generate_next_mipmap());
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

// With create the texture names are made, otherwise the existing ones are refilled. The layout is
// chosen anew at each call from the canvas size and the options, which is why a refresh passes the
// slave's type: a tiled slave then carries the tiling bit and stays tiled. An empty canvas returns
// before the context is entered.
void PexaGLCanvas::create_texture(bool create, unsigned long options)
{
    PexaCanvas* canvas = source_canvas;
    scaled_width = 0;
    scaled_height = 0;
    if (canvas->width <= 0 || canvas->height <= 0)
        return;
    ++upload_count;
    gl_target->set_context();
    gl_target->enter_context();
    const long max_size = max_texture_size();
    const bool mipmaps = canvas->filtering_min >= first_mipmap_filter;
    // The canvas may have changed its pixel order or its filters since the
    // last upload: the words are read in the order the canvas now declares,
    // and a texture that gains or loses its mipmap levels is specified anew
    // (a refresh can only replace levels that exist).
    choose_pixel_format();
    const bool respecify = create || mipmaps != uploaded_mipmaps;
    uploaded_mipmaps = mipmaps;

    if (rectangle)
    {
        if (canvas->width <= max_size && canvas->height <= max_size)
        {
            create_rect_texture(canvas, canvas->width, canvas->height, create);
            type = pxglc_Rectangle;
            gl_target->exit_context();
            return;
        }
        if (options & pxglc_Downscaled)
        {
            long w = canvas->width;
            long h = canvas->height;
            gl_target->check_texture_size(w, h);
            if (downscaled_canvas == nullptr)
            {
                // Made once and kept locked, so later refreshes draw into the same pixels.
                downscaled_canvas = new PexaCanvas();
                downscaled_canvas->create(w, h, nullptr, 1);
                downscaled_canvas->lock(3);
            }
            scaled_width = static_cast<int32_t>(w);
            scaled_height = static_cast<int32_t>(h);
            PexaRect whole{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
            canvas->lock(1);
            downscaled_canvas->draw(canvas, &whole, pxt_One, pxt_Zero, 0xFFFFFFFFul);
            canvas->unlock();
            create_rect_texture(downscaled_canvas, static_cast<int>(w), static_cast<int>(h), create);
            type = pxglc_Downscaled;
            gl_target->exit_context();
            return;
        }
        // Too large for a rectangle texture and not to be downscaled: the 2D layouts below take
        // over.
        rectangle = false;
    }

    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    long w = canvas->width;
    long h = canvas->height;
    gl_target->check_texture_size(w, h);
    // Sides that come back unchanged from check_texture_size mean that the canvas can be uploaded
    // as it is.
    if (w == canvas->width && h == canvas->height)
    {
        texture_count = 1;
        type = pxglc_Single;
        canvas->lock(1);
        if (create)
            glGenTextures(1, &texture_name);
        glBindTexture(GL_TEXTURE_2D, texture_name);
        set_priority();
        upload_2d(canvas->pixels, w, h, canvas->row_pixels, respecify, mipmaps);
        canvas->unlock();
    }
    else if (!(options & pxglc_Tiled))
    {
        type = pxglc_Rescaled;
        texture_count = 1;
        scaled_width = static_cast<int32_t>(w);
        scaled_height = static_cast<int32_t>(h);
        // A temporary is enough, because GL takes the pixels during the upload and does not refer
        // to them afterwards.
        PexaCanvas copy;
        canvas->lock(1);
        copy.create(w, h, canvas, 1);
        canvas->unlock();
        copy.lock(1);
        if (create)
            glGenTextures(1, &texture_name);
        glBindTexture(GL_TEXTURE_2D, texture_name);
        set_priority();
        upload_2d(copy.pixels, w, h, copy.row_pixels, respecify, mipmaps);
        copy.unlock();
    }
    else
    {
        // Passes respecify instead of create, so tiles that gain or lose their mipmap levels are
        // made anew too.
        create_subimage(canvas, canvas->width, canvas->height, respecify, w, h);
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl_target->exit_context();
}

void PexaGLCanvas::create_rect_texture(PexaCanvas* canvas, int width, int height, bool create)
{
    canvas->lock(1);
    if (create)
    {
        texture_count = 1;
        glGenTextures(1, &texture_name);
    }
    glBindTexture(GL_TEXTURE_RECTANGLE, texture_name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, canvas->row_pixels);
    if (create)
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, static_cast<GLint>(internal_format), width, height, 0, pixel_format,
                     pixel_type, canvas->pixels);
    else
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, width, height, pixel_format, pixel_type, canvas->pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    canvas->unlock();
}

// A subdivision of 0 or less leaves that side alone. A width of 300 with subdivision 128 gives
// 128; a width of 50 gives min(64, 128) = 64, which create_subimage then halves to 32 because 64
// exceeds the canvas.
void PexaGLCanvas::check_texture_subsize(PexaCanvas* canvas, long width, long height, long& texture_width,
                                         long& texture_height)
{
    if (canvas->subdivision_x > 0)
        texture_width = std::min<long>(pexa_next_power_of_two(std::min<long>(width, canvas->subdivision_x)),
                                       canvas->subdivision_x);
    if (canvas->subdivision_y > 0)
        texture_height = std::min<long>(pexa_next_power_of_two(std::min<long>(height, canvas->subdivision_y)),
                                        canvas->subdivision_y);
}

void PexaGLCanvas::create_subimage(PexaCanvas* canvas, long width, long height, bool create, long texture_width,
                                   long texture_height)
{
    check_texture_subsize(canvas, width, height, texture_width, texture_height);
    type = pxglc_Tiled;
    const int32_t old_tiles_x = tiles_x;
    const int32_t old_tiles_y = tiles_y;
    const int32_t old_shift_x = tile_shift_x;
    const int32_t old_shift_y = tile_shift_y;

    // Tile sides are powers of two no longer than the canvas, so that shifts and masks can split
    // coordinates. For a width of 300 and a texture width of 512: 512 exceeds 300, so tile_w is
    // 256, the shift 8, the remainder 44, tiles_x 2 and last_w 64.
    const long tile_w = largest_power_of_two_at_most(texture_width <= width ? texture_width : texture_width / 2);
    const long tile_h = largest_power_of_two_at_most(texture_height <= height ? texture_height : texture_height / 2);
    tile_shift_x = log2_of(tile_w);
    tile_shift_y = log2_of(tile_h);
    tile_mask_x = static_cast<int32_t>(tile_w - 1);
    tile_mask_y = static_cast<int32_t>(tile_h - 1);
    tile_width = static_cast<float>(tile_w);
    tile_height = static_cast<float>(tile_h);
    const long rem_x = width & tile_mask_x;
    const long rem_y = height & tile_mask_y;
    tiles_x = static_cast<int32_t>((width >> tile_shift_x) + (rem_x != 0 ? 1 : 0));
    tiles_y = static_cast<int32_t>((height >> tile_shift_y) + (rem_y != 0 ? 1 : 0));
    texture_count = tiles_x * tiles_y;
    const long last_w = rem_x != 0 ? pexa_next_power_of_two(rem_x) : tile_w;
    const long last_h = rem_y != 0 ? pexa_next_power_of_two(rem_y) : tile_h;
    // A new subdivision changes the grid: the old tiles cannot be refreshed
    // in place, so the grid is made anew.
    if (tiles_x != old_tiles_x || tiles_y != old_tiles_y || tile_shift_x != old_shift_x ||
        tile_shift_y != old_shift_y || tile_names.size() != static_cast<size_t>(texture_count))
        create = true;
    if (create)
    {
        // The old names must be deleted before assign overwrites them, or their textures could no
        // longer be freed.
        if (!tile_names.empty())
            glDeleteTextures(static_cast<GLsizei>(tile_names.size()), tile_names.data());
        tile_names.assign(static_cast<size_t>(texture_count), 0);
        glGenTextures(texture_count, tile_names.data());
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    // The part of the last tile that holds canvas pixels: 44 of 64 columns give 0.6875. A full
    // last tile uses 0.9999, the inset the port uses for the other tiles.
    last_tile_u = rem_x != 0 ? static_cast<float>(rem_x) / static_cast<float>(last_w) : 0.9999f;
    last_tile_v = rem_y != 0 ? static_cast<float>(rem_y) / static_cast<float>(last_h) : 0.9999f;

    // A dense copy of the frame, large enough that every tile (including the
    // power-of-two tail of the last column and row) reads inside it.
    std::vector<uint32_t> dense(static_cast<size_t>(tiles_y << tile_shift_y) *
                                    static_cast<size_t>(tiles_x << tile_shift_x),
                                0);
    canvas->lock(1);
    // Packs the rows width pixels apart, without the canvas's own stride; width is therefore the
    // row length handed to upload_2d below.
    for (long y = 0; y < height; ++y)
        std::memcpy(&dense[static_cast<size_t>(y * width)], canvas->pixels + y * canvas->row_pixels,
                    static_cast<size_t>(width) * 4);
    const bool mipmaps = canvas->filtering_min >= first_mipmap_filter;
    size_t next = 0;
    for (int32_t ty = 0; ty < tiles_y; ++ty)
    {
        const long th = ty == tiles_y - 1 ? last_h : tile_h;
        for (int32_t tx = 0; tx < tiles_x; ++tx)
        {
            const long tw = tx == tiles_x - 1 ? last_w : tile_w;
            // Names are used row by row, starting with the canvas's first row. The port's
            // draw_surface walks the tiles in the same order.
            glBindTexture(GL_TEXTURE_2D, tile_names[next++]);
            set_priority();
            const uint32_t* origin = &dense[static_cast<size_t>((ty << tile_shift_y) * width + (tx << tile_shift_x))];
            upload_2d(origin, tw, th, width, create, mipmaps);
        }
    }
    canvas->unlock();
}

// Compares the floats exactly: a small change of place, size or colour replaces the list, and a
// NaN, being unequal to itself, does so at each call. GL_COMPILE records without drawing, so the
// caller still has to call the list after end_compile.
bool PexaGLCanvas::start_compile_if_required(float x, float y, float z, float w, float h,
                                             const PexaFARGBColor& color)
{
    const float values[9] = {x, y, z, w, h, color.red, color.green, color.blue, color.alpha};
    if (display_list != 0 && std::equal(values, values + 9, compile_key))
        return false;
    if (display_list != 0)
        glDeleteLists(display_list, 1);
    std::copy(values, values + 9, compile_key);
    display_list = glGenLists(1);
    glNewList(display_list, GL_COMPILE);
    return true;
}

void PexaGLCanvas::end_compile()
{
    glEndList();
}
