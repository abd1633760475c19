/*
 * Keeps the frames of an image in one memory block and draws into the current frame through the
 * blitter that matches its pixel order. The pointers base and pixels are set by the outermost lock
 * and cleared by the last unlock, so drawing runs under a CanvasLock and finds null when no memory
 * could be mapped. Each unlock also updates the slaves. pixel_mutex is held exclusively where the
 * block is replaced or given up, and shared by a read scope. The canvas is stored as a tagged
 * record, read back from one or from a foreign image format, and exported as PNG.
 */
#include "PexaCanvas.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "PexaBlitter.h"
#include "PexaCRC.h"
#include "PexaCanvasConverter.h"
#include "PexaCanvasFont.h"
#include "PexaCompression.h"
#include "PexaError.h"
#include "PexaMemStream.h"
#include "PexaStreamOperators.h"

namespace {

// Thrown for a record with an impossible size, for data no converter accepts and for a failed
// compression during PNG export.
constexpr pxt_ErrorId kBadFormat = 4;

// Runs fn with the blitter of the canvas's pixel order.
template <class Fn>
void with_blitter(PexaCanvas const& c, Fn&& fn)
{
    // The blitter objects are empty and only carry their type. fn is compiled once for each, so
    // both orders must accept the same calls.
    if (c.is_argb())
        fn(PexaBlitterARGB{});
    else
        fn(PexaBlitter{});
}

// Rotates an ARGB word left by one byte, which moves alpha from the top to the bottom: 0x80112233
// becomes 0x11223380.
uint32_t to_native(uint32_t word, bool argb)
{
    return argb ? (word << 8) | (word >> 24) : word;
}

// Write-locks the canvas for the life of the guard.
class CanvasLock
{
public:
    // The canvas must not be null. Callers here pass 1 for a canvas they only read and 2 for one
    // they change; guards on the same canvas may nest, since only the outermost lock maps memory.
    CanvasLock(PexaCanvas* c, unsigned short access) : canvas(c) { canvas->lock(access); }
    ~CanvasLock() { canvas->unlock(); }
    // A copied guard would unlock the canvas a second time.
    CanvasLock(CanvasLock const&) = delete;
    CanvasLock& operator=(CanvasLock const&) = delete;

private:
    PexaCanvas* canvas;
};

// The pixels a blit reads from. A canvas drawn into itself reads a copy of its frame as it was
// before the call, so rows and pixels already written are never read again as source.
class SourcePixels
{
public:
    // Has to be constructed after the source is locked, since src->pixels is taken at once. The
    // guard must also outlive this object, because without a copy it points straight into the
    // canvas.
    SourcePixels(PexaCanvas const* src, PexaCanvas const* dst) : words(src->pixels)
    {
        if (src == dst && src->pixels) {
            // Copies whole rows with their padding, so the blit can go on using the canvas's own
            // row length for the copy.
            copy.assign(src->pixels, src->pixels + static_cast<size_t>(src->row_pixels) * src->height);
            words = copy.data();
        }
    }
    uint32_t const* get() const { return words; }

private:
    uint32_t const* words;
    std::vector<uint32_t> copy;
};

// Gathers type and data in one stream first because the PNG checksum runs over both, while the
// size field in front counts the data alone. That is why size is written but size + 4 bytes follow
// it.
void write_chunk(PexaStreamOperators& s, char const* type, void const* data, uint32_t size)
{
    PexaMemStream chunk;
    chunk.write(type, 4);
    if (size)
        chunk.write(data, size);
    unsigned char* bytes = static_cast<unsigned char*>(chunk.lock());
    s << static_cast<uint32_t>(size);
    s.write(bytes, size + 4);
    s << static_cast<uint32_t>(PexaCRC::crc(bytes, static_cast<int>(size + 4)));
    chunk.unlock();
}

} // namespace

PexaCanvas::PexaCanvas()
{
    compression = 6;
}

PexaCanvas::~PexaCanvas()
{
    // Must come before purge, which sets the size to 0 and drops the pixels, leaving nothing of
    // the image to store.
    db_update();
    purge();
}

unsigned long PexaCanvas::db_get_type() const { return object_type; }

// Counts the pixel block of all frames plus the slaves. The slave list is walked between
// threadlock and threadunlock.
long PexaCanvas::get_approximate_size()
{
    long size = pixel_memory.getsize() + 136;
    threadlock();
    for (PexaEngineImpSlave* slave : slaves)
        size += slave->get_approximate_size();
    threadunlock();
    return size;
}

PexaDBObject* PexaCanvas::db_builder() { return new PexaCanvas; }

void PexaCanvas::purge()
{
    delete_imp_slaves();
    // Taken exclusively, so the call waits until every PexaCanvasReadScope on this canvas has
    // ended before the block goes.
    std::unique_lock<std::shared_mutex> guard(pixel_mutex);
    purge_unguarded();
}

// The caller must hold pixel_mutex exclusively. create already does and therefore calls this
// instead of purge, which would lock the same non-recursive mutex again.
void PexaCanvas::purge_unguarded()
{
    pixel_memory.setsize(0);
    width = height = row_pixels = nframes = current_frame = frame_size = 0;
    pixels = nullptr;
    base = nullptr;
    // An emptied canvas has no block to bring back, so the next lock must not try to size one.
    memory_released = false;
}

void PexaCanvas::create(long w, long h, PexaCanvas* source, int frames)
{
    // A canvas made again from itself is scaled from a copy of what it held before.
    std::unique_ptr<PexaCanvas> before;
    if (source == this && width > 0 && height > 0) {
        before = std::make_unique<PexaCanvas>();
        // Here this is the source of a different canvas, so the nested call does not enter this
        // branch again. Only the current frame is carried over.
        before->create(width, height, this, 1);
        source = before.get();
    }
    delete_imp_slaves();
    std::unique_lock<std::shared_mutex> guard(pixel_mutex);
    purge_unguarded();
    // The old content is gone by now, so a request with a zero or negative size or frame count
    // leaves an empty canvas. That holds for the failures below too: no error is raised, and
    // callers can tell by the width of 0.
    if (w <= 0 || h <= 0 || frames <= 0)
        return;
    // Sizes whose pixel block does not fit the block's 31-bit size cannot be allocated.
    int64_t const rows = (static_cast<int64_t>(w) + 7) & ~int64_t(7);
    int64_t const limit = std::numeric_limits<int32_t>::max();
    // The first test divides instead of multiplying and keeps the product in the second one small,
    // so neither can overflow.
    if (rows > limit / 4 / h || rows * h * 4 > limit / frames)
        return;
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    nframes = frames;
    row_pixels = static_cast<int32_t>(rows);
    current_frame = 0;
    frame_size = static_cast<int32_t>(rows * h * 4);
    try {
        pixel_memory.setsize(static_cast<long>(frame_size) * nframes);
    } catch (std::bad_alloc const&) {
        purge_unguarded();
        return;
    }
    // draw goes through lock, which takes this same mutex when a released block has to be brought
    // back, so it must not be held any longer.
    guard.unlock();
    if (source) {
        // The whole source is stretched over the first frame of the new canvas. With several
        // frames, the others are not drawn.
        PexaRect s{0, 0, source->width, source->height};
        PexaRect d{0, 0, width, height};
        draw(source, &s, &d, pxt_One, pxt_Zero, 0xFFFFFFFF);
    }
}

void PexaCanvas::set_current_frame(long frame)
{
    // A frame number outside the range is ignored and the current frame stays.
    if (frame < 0 || frame >= nframes)
        return;
    std::unique_lock<std::shared_mutex> guard(pixel_mutex);
    current_frame = static_cast<int32_t>(frame);
    // Only a mapped canvas needs its pointer moved. Otherwise map_memory works it out from
    // current_frame at the next lock; frame 2 with 20800 bytes per frame starts at byte 41600.
    if (base)
        pixels = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(frame_size) * current_frame);
}

// Each call takes one lock on pixel_memory that has to be given back. When that yields no address,
// pixels becomes null, which the drawing methods treat as nothing to draw on.
void PexaCanvas::map_memory()
{
    base = static_cast<unsigned char*>(pixel_memory.lock());
    pixels = base ? reinterpret_cast<uint32_t*>(base + static_cast<size_t>(frame_size) * current_frame) : nullptr;
}

void PexaCanvas::lock(unsigned short access)
{
    PexaEngineImpMaster::lock(access);
    // Nested locks reuse the pointers of the outermost one and take no further lock on the memory.
    if (lock_count != 1)
        return;
    // free_master_memory kept the dimensions, so the block can be sized again for all frames. The
    // former pixel values do not come back with it.
    if (memory_released) {
        std::unique_lock<std::shared_mutex> guard(pixel_mutex);
        memory_released = false;
        try {
            pixel_memory.setsize(static_cast<long>(nframes) * frame_size);
        } catch (std::bad_alloc const&) {
            // The pixels stay unmapped; drawing then does nothing.
        }
    }
    map_memory();
}

void PexaCanvas::unlock()
{
    // Noted before the base class changes the count, so that an unlock without a matching lock
    // does not release the pixel memory.
    bool const was_locked = lock_count > 0;
    PexaEngineImpMaster::unlock();
    // Runs at every unlock, nested ones included, and before the memory is released, so the slaves
    // are updated while the pixels are still mapped.
    update_imp_slaves();
    if (was_locked && lock_count == 0) {
        pixel_memory.unlock();
        // The block may also be locked directly, as lowLevelLockMemory does, and such a user still
        // relies on the pointers.
        if (pixel_memory.lock_count == 0) {
            pixels = nullptr;
            base = nullptr;
        }
    }
}

// Maps the current frame without touching the canvas lock count or the slaves, and does not bring
// back a block given up by free_master_memory. Each call needs its own lowLevelUnLockMemory.
uint32_t* PexaCanvas::lowLevelLockMemory()
{
    map_memory();
    return pixels;
}

void PexaCanvas::lowLevelUnLockMemory() { pixel_memory.unlock(); }

// Gives up the pixels but keeps width, height and frame count, from which the next outermost lock
// sizes the block again.
void PexaCanvas::free_master_memory()
{
    std::unique_lock<std::shared_mutex> guard(pixel_mutex);
    pixel_memory.setsize(0);
    memory_released = true;
    // The pointers of a lock held now would lead into the freed block: drawing finds no pixels.
    pixels = nullptr;
    base = nullptr;
}

// Holds the mutex shared for its whole life, so several scopes can read at once while purge,
// create and a frame change wait. It reads the block address directly and leaves the lock count
// and the slaves alone.
PexaCanvasReadScope::PexaCanvasReadScope(PexaCanvas const& canvas) : hold(canvas.pixel_mutex)
{
    auto* const block = static_cast<unsigned char const*>(canvas.pixel_memory.retarget->address);
    // The scope then keeps its initial member values, so a user has to check pixels before
    // reading.
    if (block == nullptr || canvas.memory_released || canvas.nframes <= 0)
        return;
    width = canvas.width;
    height = canvas.height;
    row_pixels = canvas.row_pixels;
    pixels = reinterpret_cast<uint32_t const*>(block + static_cast<size_t>(canvas.frame_size) * canvas.current_frame);
}

void PexaCanvas::set_flags(unsigned long new_flags)
{
    // Nothing here needs the pixels; the guard is taken because its unlock updates the slaves
    // after the change.
    CanvasLock guard(this, 2);
    flags = static_cast<uint32_t>(new_flags);
}

void PexaCanvas::set_2Dsubdivision(long x, long y)
{
    CanvasLock guard(this, 2);
    subdivision_x = static_cast<int32_t>(x);
    subdivision_y = static_cast<int32_t>(y);
}

void PexaCanvas::set_internal_pixel_format(unsigned long code)
{
    // An unchanged code keeps the slaves. A new one deletes them instead of updating them.
    if (static_cast<uint32_t>(code) == internal_format)
        return;
    internal_format = static_cast<uint32_t>(code);
    delete_imp_slaves();
}

// Takes the high byte of each 16-bit component. Red 0x8000 with alpha 0xFFFF and the rest 0 gives
// 0xFF800000 in ARGB order and 0x800000FF in native order.
uint32_t PexaCanvas::pack_color(PexaARGBColor const& c) const
{
    uint32_t const r = c.red >> 8, g = c.green >> 8, b = c.blue >> 8, a = c.alpha >> 8;
    return is_argb() ? (a << 24) | (r << 16) | (g << 8) | b : (r << 24) | (g << 16) | (b << 8) | a;
}

void PexaCanvas::read_pixel(PexaARGBColor& color, long x, long y) const
{
    // The method does not lock, so the caller must hold a lock; otherwise pixels may be null and
    // every position reads as the default colour, just like one outside the canvas.
    if (!pixels || x < 0 || y < 0 || x >= width || y >= height) {
        color = PexaARGBColor();
        return;
    }
    PexaPackedRGBAColor const packed(to_native(pixels[y * row_pixels + x], is_argb()));
    packed.get(color.alpha, color.red, color.green, color.blue);
}

void PexaCanvas::draw_full(PexaCanvas* src, long x, long y, pxt_BlendFunc sf, pxt_BlendFunc df, unsigned long mask)
{
    if (!src)
        return;
    CanvasLock source_lock(src, 1);
    CanvasLock dest_lock(this, 2);
    if (!src->pixels || !pixels)
        return;
    // Equal widths mean equal row lengths, as create derives one from the other, so the frame can
    // be moved in one piece with its padding. memmove also covers a canvas drawn onto itself,
    // which then needs no copy.
    if (x == 0 && y == 0 && static_cast<uint32_t>(mask) == pxc_AllChannels && sf == pxt_One && df == pxt_Zero &&
        src->width == width && src->height == height) {
        std::memmove(pixels, src->pixels, static_cast<size_t>(height) * row_pixels * 4);
        return;
    }
    SourcePixels const source(src, this);
    // The blitter follows the order of this canvas, and the source words are used without
    // conversion.
    with_blitter(*this, [&](auto blitter) {
        blitter.draw_full(source.get(), src->width, src->row_pixels, src->height, pixels, width, row_pixels, height, x,
                          y, sf, df, static_cast<uint32_t>(mask));
    });
}

// Clips srect in place, so the caller's rectangle may be changed on return. Pixels that could not
// be mapped are caught by the null test in the blitter.
void PexaCanvas::draw(PexaCanvas* src, PexaRect* srect, long x, long y, pxt_BlendFunc sf, pxt_BlendFunc df,
                      unsigned long mask)
{
    if (!src || !srect)
        return;
    CanvasLock source_lock(src, 1);
    CanvasLock dest_lock(this, 2);
    SourcePixels const source(src, this);
    with_blitter(*this, [&](auto blitter) {
        blitter.draw(source.get(), src->width, src->row_pixels, src->height, pixels, width, row_pixels, height, *srect,
                     x, y, sf, df, static_cast<uint32_t>(mask));
    });
}

void PexaCanvas::draw(PexaCanvas* src, PexaRect* srect, PexaRect* drect, pxt_BlendFunc sf, pxt_BlendFunc df,
                      unsigned long mask)
{
    if (!src || !srect || !drect)
        return;
    CanvasLock source_lock(src, 1);
    CanvasLock dest_lock(this, 2);
    SourcePixels const source(src, this);
    with_blitter(*this, [&](auto blitter) {
        blitter.draw(source.get(), src->width, src->row_pixels, src->height, pixels, width, row_pixels, height, *srect,
                     *drect, sf, df, static_cast<uint32_t>(mask));
    });
}

void PexaCanvas::draw(PexaCanvas* src, PexaRect* drect, pxt_BlendFunc sf, pxt_BlendFunc df, unsigned long mask)
{
    if (!src)
        return;
    // Only the size is needed here; the overload called takes the locks and rejects a null drect.
    PexaRect s{0, 0, src->width, src->height};
    draw(src, &s, drect, sf, df, mask);
}

void PexaCanvas::fill(PexaARGBColor& color, PexaRect* rect, pxt_BlendFunc sf, pxt_BlendFunc df, unsigned long mask)
{
    CanvasLock guard(this, 2);
    // The colour is packed once into the canvas's own order, as the blitter expects a ready word.
    uint32_t const word = pack_color(color);
    with_blitter(*this, [&](auto blitter) {
        blitter.fill(word, pixels, width, row_pixels, height, rect, sf, df, static_cast<uint32_t>(mask));
    });
}

void PexaCanvas::fill(PexaFARGBColor& color, PexaRect* rect, pxt_BlendFunc sf, pxt_BlendFunc df, unsigned long mask)
{
    PexaARGBColor c(color);
    fill(c, rect, sf, df, mask);
}

void PexaCanvas::fill_alpha(unsigned char alpha, PexaRect* rect)
{
    CanvasLock guard(this, 2);
    with_blitter(*this, [&](auto blitter) { blitter.fill_alpha(alpha, pixels, width, row_pixels, height, rect); });
}

// The caller must hold the lock, so that several lines can share one and the slaves are updated
// once for all of them.
void PexaCanvas::line_locked(uint32_t color, long x1, long y1, long x2, long y2, pxt_BlendFunc sf, pxt_BlendFunc df)
{
    // The line routine of the blitter writes without testing its destination pointer, so the test
    // has to be made here.
    if (!pixels)
        return;
    PexaRect const clip{0, 0, width, height};
    with_blitter(*this, [&](auto blitter) { blitter.draw_line(pixels, row_pixels, x1, y1, x2, y2, color, &clip, sf, df); });
}

void PexaCanvas::draw_line(PexaARGBColor& color, long x1, long y1, long x2, long y2, pxt_BlendFunc sf,
                           pxt_BlendFunc df)
{
    CanvasLock guard(this, 2);
    line_locked(pack_color(color), x1, y1, x2, y2, sf, df);
}

void PexaCanvas::draw_line(PexaFARGBColor& color, long x1, long y1, long x2, long y2, pxt_BlendFunc sf,
                           pxt_BlendFunc df)
{
    PexaARGBColor c(color);
    draw_line(c, x1, y1, x2, y2, sf, df);
}

void PexaCanvas::frame_rect(PexaARGBColor& color, PexaRect& r, pxt_BlendFunc sf, pxt_BlendFunc df)
{
    CanvasLock guard(this, 2);
    uint32_t const word = pack_color(color);
    // Right and bottom of a rectangle are exclusive, so the last column and row are one less: (0,
    // 0, 10, 5) is framed along column 9 and row 4.
    long const L = r.left, T = r.top, R = long(r.right) - 1, B = long(r.bottom) - 1;
    line_locked(word, L, T, R, T, sf, df);
    line_locked(word, R, T, R, B, sf, df);
    line_locked(word, R, B, L, B, sf, df);
    line_locked(word, L, B, L, T, sf, df);
}

void PexaCanvas::frame_rect(PexaFARGBColor& color, PexaRect& rect, pxt_BlendFunc sf, pxt_BlendFunc df)
{
    PexaARGBColor c(color);
    frame_rect(c, rect, sf, df);
}

void PexaCanvas::frame_emboss(PexaRect& r, bool inverted, PexaARGBColor& light, PexaARGBColor& shadow,
                              pxt_BlendFunc sf, pxt_BlendFunc df)
{
    // The first colour goes to the left and top edges, the second to the right and bottom. The
    // second is drawn later, so with copy factors it wins the two corners where the colours meet.
    PexaARGBColor& first = inverted ? shadow : light;
    PexaARGBColor& second = inverted ? light : shadow;
    long const L = r.left, T = r.top, R = long(r.right) - 1, B = long(r.bottom) - 1;
    draw_line(first, L, B, L, T, sf, df);
    draw_line(first, L, T, R, T, sf, df);
    draw_line(second, R, T, R, B, sf, df);
    draw_line(second, R, B, L, B, sf, df);
}

void PexaCanvas::paint_emboss(PexaRect& r, bool inverted, PexaARGBColor& light, PexaARGBColor& shadow,
                              PexaARGBColor& face, pxt_BlendFunc sf, pxt_BlendFunc df)
{
    frame_emboss(r, inverted, light, shadow, sf, df);
    // Leaves out the one-pixel frame. A rectangle up to two pixels wide or high has no interior
    // left, and fill then draws nothing.
    PexaRect inner{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    fill(face, &inner, sf, df, 0xFFFFFFFF);
}

void PexaCanvas::frame_emboss(PexaRect& r, bool inverted, PexaFARGBColor& light, PexaFARGBColor& shadow,
                              pxt_BlendFunc sf, pxt_BlendFunc df)
{
    // Converted once up front, so the edges are drawn by the integer version and come out the same
    // for equal colours.
    PexaARGBColor l(light), s(shadow);
    frame_emboss(r, inverted, l, s, sf, df);
}

void PexaCanvas::paint_emboss(PexaRect& r, bool inverted, PexaFARGBColor& light, PexaFARGBColor& shadow,
                              PexaFARGBColor& face, pxt_BlendFunc sf, pxt_BlendFunc df)
{
    PexaARGBColor l(light), s(shadow), f(face);
    paint_emboss(r, inverted, l, s, f, sf, df);
}

void PexaCanvas::draw_string(std::string text, long x, long y, PexaFont* font, pxt_BlendFunc sf, pxt_BlendFunc df)
{
    if (font)
        font->draw_string(text, this, x, y, sf, df);
}

// The field order is the stored format and has to agree with read_class. A new field belongs at
// the end under a higher version, so that older records stay readable.
void PexaCanvas::write_class(PexaStreamOperators& s)
{
    PexaDBObject::write_class(s);
    s << record_tag << record_version << width << height;
    if (width != 0 && height != 0) {
        // Rows are stored without padding: at a width of 100, 400 of the 416 bytes of a row. They
        // are read from the start of the block, so frame 0 is stored whichever frame is current.
        size_t const row_bytes = static_cast<size_t>(width) * 4;
        auto* memory = static_cast<unsigned char*>(pixel_memory.lock());
        if (memory) {
            for (int32_t y = 0; y < height; ++y)
                s.write(memory + static_cast<size_t>(y) * row_pixels * 4, row_bytes);
        } else {
            // The pixels were given up: the record keeps its size with blank pixels.
            std::vector<unsigned char> blank(row_bytes, 0);
            for (int32_t y = 0; y < height; ++y)
                s.write(blank.data(), row_bytes);
        }
        // Given back even when no address was returned, because each lock on the memory needs its
        // unlock.
        pixel_memory.unlock();
    }
    s << internal_format << static_cast<short>(filtering_min) << static_cast<short>(filtering_mag) << subdivision_x
      << subdivision_y << flags;
}

void PexaCanvas::read_class(PexaStreamOperators& s)
{
    PexaDBObject::read_class(s);
    // Records before version 3 carry no flags, so the value of an earlier load must not survive.
    flags = 0;
    uint32_t tag = 0;
    s >> tag;
    if (tag != record_tag) {
        purge();
        // Steps back over the four tag bytes, so the converter sees the foreign image from its
        // first byte.
        s.setposition(-4, 2);
        std::unique_ptr<PexaCanvasConverter> importer(PexaCanvasConverter::create_best_converter(&s, this));
        if (!importer)
            throw PexaError(kBadFormat);
        importer->convert();
        compression = 6;
        return;
    }
    uint32_t version = 0;
    int32_t w = 0, h = 0;
    s >> version >> w >> h;
    if (w < 0 || h < 0) {
        // Emptied before the throw, so a caller that catches the error does not go on with the old
        // image.
        purge();
        throw PexaError(kBadFormat);
    }
    if (w == 0 || h == 0) {
        purge();
    } else {
        // The pixel rows must be in the stream before anything is allocated for them.
        uint64_t const left = static_cast<uint64_t>(std::max<long>(s.bytes_left(), 0));
        // Divides so that a huge size in the record cannot overflow the test. With 4000 bytes left
        // and a height of 10, widths up to 100 are accepted.
        if (static_cast<uint64_t>(w) > left / 4 / static_cast<uint64_t>(h)) {
            purge();
            throw PexaError(kBadFormat);
        }
        // May leave the canvas empty when the size is too large or memory runs out, so the code
        // below uses w and h from the record and not the members.
        create(w, h, nullptr, 1);
        size_t const row_bytes = static_cast<size_t>(w) * 4;
        auto* memory = static_cast<unsigned char*>(pixel_memory.lock());
        if (memory) {
            for (int32_t y = 0; y < h; ++y)
                s.read(memory + static_cast<size_t>(y) * row_pixels * 4, row_bytes);
        } else {
            // Skips the rows that have no place to go, so the fields after them are still read
            // from the right position.
            s.setposition(static_cast<long>(row_bytes * static_cast<size_t>(h)), 2);
        }
        pixel_memory.unlock();
    }
    // Fields missing from an older record keep the values they had. The format is assigned
    // directly because create or purge has already deleted the slaves.
    if (version >= 1) {
        short fmin = 0, fmag = 0;
        s >> internal_format >> fmin >> fmag;
        filtering_min = static_cast<pxt_CanvasFiltering>(fmin);
        filtering_mag = static_cast<pxt_CanvasFiltering>(fmag);
    }
    if (version >= 2)
        s >> subdivision_x >> subdivision_y;
    if (version >= 3)
        s >> flags;
}

void PexaCanvas::png_export(PexaStreamOperators& s)
{
    static unsigned char const signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    for (unsigned char b : signature)
        s << b;

    unsigned char header[13];
    // PNG numbers have their highest byte first: 300 is stored as 00 00 01 2C.
    auto put32 = [](unsigned char* p, uint32_t v) {
        p[0] = static_cast<unsigned char>(v >> 24);
        p[1] = static_cast<unsigned char>(v >> 16);
        p[2] = static_cast<unsigned char>(v >> 8);
        p[3] = static_cast<unsigned char>(v);
    };
    put32(header, static_cast<uint32_t>(width));
    put32(header + 4, static_cast<uint32_t>(height));
    header[8] = 8;  // bit depth
    header[9] = 6;  // RGBA
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering
    header[12] = 0; // no interlace
    write_chunk(s, "IHDR", header, sizeof(header));

    std::vector<unsigned char> raw;
    {
        // The lock covers only the reading of the pixels and ends before the compression.
        CanvasLock guard(this, 1);
        raw.reserve(static_cast<size_t>(height) * (1 + 4 * static_cast<size_t>(width)));
        bool const argb = is_argb();
        for (int32_t y = 0; y < height; ++y) {
            // Each PNG row starts with a filter byte, and 0 means unfiltered. A canvas of 100 x 50
            // therefore takes 50 * 401 = 20050 raw bytes.
            raw.push_back(0);
            for (int32_t x = 0; x < width; ++x) {
                // Reads the current frame. Without mapped pixels the image keeps its size and
                // comes out fully transparent.
                uint32_t const p = pixels ? to_native(pixels[static_cast<size_t>(y) * row_pixels + x], argb) : 0;
                raw.push_back(static_cast<unsigned char>(p >> 24));
                raw.push_back(static_cast<unsigned char>(p >> 16));
                raw.push_back(static_cast<unsigned char>(p >> 8));
                raw.push_back(static_cast<unsigned char>(p));
            }
        }
    }
    // Room for the whole zlib stream of the raw image, whatever it compresses to.
    std::vector<unsigned char> packed(compressBound(static_cast<uLong>(raw.size())));
    // Goes in as the room available and is used afterwards as the length of the image data chunk.
    long packed_size = static_cast<long>(packed.size());
    if (PexaCompression::compress(raw.data(), static_cast<long>(raw.size()), packed.data(), packed_size, 6) != 0)
        throw PexaError(kBadFormat);
    write_chunk(s, "IDAT", packed.data(), static_cast<uint32_t>(packed_size));
    write_chunk(s, "IEND", nullptr, 0);
}

// A slave can be made without a canvas; its base then gets a null master.
PexaCanvasSlave::PexaCanvasSlave(PexaEngine* engine, PexaCanvas* canvas)
    : PexaEngineImpSlave(engine, canvas ? static_cast<PexaEngineImpMaster*>(canvas) : nullptr)
{
}
