// The engine's image: width x height 32-bit pixels, rows padded to a multiple of 8 pixels, one or
// more frames one after another. It owns its pixels and its realisations (one texture per render
// target), and every unlock marks those realisations for refresh.
//
// Pixel order: each pixel is one 32-bit word in the machine's byte order. Without flag 4 the
// word is 0xRRGGBBAA (native order); with flag 4 it is 0xAARRGGBB (ARGB order). A canvas never
// converts its pixels: flag 4 only decides how later operations read and write the words.
#pragma once

#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "PexaARGBColor.h"
#include "PexaBlendTable.h"
#include "PexaDBObject.h"
#include "PexaEngine.h"
#include "PexaMoveableMem.h"
#include "PexaRect.h"

class PexaCanvas;
class PexaFont;
class PexaStreamOperators;

// Flags word of a canvas.
enum : unsigned long
{
    pxc_CanvasTexturePriority = 1, // the texture reads the pixels in place, priority 0
    pxc_CanvasRectangleTexture = 2, // a rectangle texture where the target supports one
    pxc_CanvasARGB = 4,             // pixels in ARGB order
    pxc_CanvasCompressed = 8,       // compressed texture format
};

// Texture filtering stored with a canvas.
enum pxt_CanvasFiltering : int32_t
{
    pxt_Filter_Nearest = 0,
    pxt_Filter_Linear = 1,
    pxt_Filter_Nearest_Mipmap_Nearest = 2,
    pxt_Filter_Nearest_Mipmap_Linear = 3,
    pxt_Filter_Linear_Mipmap_Nearest = 4,
    pxt_Filter_Linear_Mipmap_Linear = 5,
};

// Where fonts and other drawers put pixels. The write mask enables red with bits 0-7, green
// 8-15, blue 16-23 and alpha 24-31; 0xFFFFFFFF writes every channel.
class PexaDrawInterface
{
public:
    virtual ~PexaDrawInterface() = default;
    virtual void lock(unsigned short access) = 0;
    virtual void unlock() = 0;
    virtual void draw_full(PexaCanvas* src, long x, long y, pxt_BlendFunc sf, pxt_BlendFunc df,
                           unsigned long mask) = 0;
    virtual void draw(PexaCanvas* src, PexaRect* srect, long x, long y, pxt_BlendFunc sf, pxt_BlendFunc df,
                      unsigned long mask) = 0;
    virtual void draw(PexaCanvas* src, PexaRect* srect, PexaRect* drect, pxt_BlendFunc sf, pxt_BlendFunc df,
                      unsigned long mask) = 0;
    virtual void draw(PexaCanvas* src, PexaRect* drect, pxt_BlendFunc sf, pxt_BlendFunc df, unsigned long mask) = 0;
    virtual void fill(PexaARGBColor& color, PexaRect* rect, pxt_BlendFunc sf, pxt_BlendFunc df,
                      unsigned long mask) = 0;
    virtual void fill_alpha(unsigned char alpha, PexaRect* rect) = 0;
};

class PexaCanvas : public PexaDBObject, public PexaEngineImpMaster, public PexaDrawInterface
{
public:
    static constexpr uint32_t record_tag = 0x70786332; // "pxc2"
    static constexpr uint32_t record_version = 3;
    static constexpr unsigned long object_type = 0x43616E76; // "Canv"

    PexaCanvas();
    PexaCanvas(PexaCanvas const&) = delete;
    PexaCanvas& operator=(PexaCanvas const&) = delete;
    ~PexaCanvas() override;

    // The "pxc2" record; a stream holding an image of another kind goes to the image importers.
    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override;
    // Pixel memory + 136 + the sizes of all realisations.
    long get_approximate_size() override;

    // Replaces the pixels by new, uninitialised ones; with a source, scales the whole source into
    // the whole canvas. A size that cannot be allocated leaves the canvas empty (0 x 0).
    virtual void create(long width, long height, PexaCanvas* source = nullptr, int frames = 1);
    // Deletes every realisation and the pixels; the canvas becomes 0 x 0.
    virtual void purge();

    void draw_full(PexaCanvas* src, long x, long y, pxt_BlendFunc sf = pxt_One, pxt_BlendFunc df = pxt_Zero,
                   unsigned long mask = 0xFFFFFFFF) override;
    void draw(PexaCanvas* src, PexaRect* srect, long x, long y, pxt_BlendFunc sf = pxt_One,
              pxt_BlendFunc df = pxt_Zero, unsigned long mask = 0xFFFFFFFF) override;
    void draw(PexaCanvas* src, PexaRect* srect, PexaRect* drect, pxt_BlendFunc sf = pxt_One,
              pxt_BlendFunc df = pxt_Zero, unsigned long mask = 0xFFFFFFFF) override;
    void draw(PexaCanvas* src, PexaRect* drect, pxt_BlendFunc sf = pxt_One, pxt_BlendFunc df = pxt_Zero,
              unsigned long mask = 0xFFFFFFFF) override;
    void fill(PexaARGBColor& color, PexaRect* rect = nullptr, pxt_BlendFunc sf = pxt_One,
              pxt_BlendFunc df = pxt_Zero, unsigned long mask = 0xFFFFFFFF) override;
    void fill_alpha(unsigned char alpha, PexaRect* rect = nullptr) override;
    // A line including both end points, clipped to the canvas.
    virtual void draw_line(PexaARGBColor& color, long x1, long y1, long x2, long y2, pxt_BlendFunc sf = pxt_One,
                           pxt_BlendFunc df = pxt_Zero);
    // The one-pixel outline of the rectangle; each corner is drawn by two lines.
    virtual void frame_rect(PexaARGBColor& color, PexaRect& rect, pxt_BlendFunc sf = pxt_One,
                            pxt_BlendFunc df = pxt_Zero);
    virtual void paint_emboss(PexaRect& rect, bool inverted, PexaFARGBColor& light, PexaFARGBColor& shadow,
                              PexaFARGBColor& face, pxt_BlendFunc sf = pxt_One, pxt_BlendFunc df = pxt_Zero);
    virtual void frame_emboss(PexaRect& rect, bool inverted, PexaFARGBColor& light, PexaFARGBColor& shadow,
                              pxt_BlendFunc sf = pxt_One, pxt_BlendFunc df = pxt_Zero);
    virtual void paint_emboss(PexaRect& rect, bool inverted, PexaARGBColor& light, PexaARGBColor& shadow,
                              PexaARGBColor& face, pxt_BlendFunc sf = pxt_One, pxt_BlendFunc df = pxt_Zero);
    virtual void frame_emboss(PexaRect& rect, bool inverted, PexaARGBColor& light, PexaARGBColor& shadow,
                              pxt_BlendFunc sf = pxt_One, pxt_BlendFunc df = pxt_Zero);

    // Counted access to the pixels: 1 read, 2 write. The pixel pointers are valid between the
    // first lock and the last unlock; every unlock marks every realisation modified.
    void lock(unsigned short access) override;
    void unlock() override;

    // Replaces the texture format code; a new code deletes every realisation.
    virtual void set_internal_pixel_format(unsigned long code);
    // Writes the current frame as a PNG file.
    virtual void png_export(PexaStreamOperators& s);
    // Gives the pixel memory up until the next first lock (the contents are lost).
    virtual void free_master_memory();
    virtual void set_2Dsubdivision(long x, long y);
    // Maps and unmaps the pixel memory without the counted lock; the first returns pixels.
    virtual uint32_t* lowLevelLockMemory();
    virtual void lowLevelUnLockMemory();

    // Replaces the flags word under a write lock.
    void set_flags(unsigned long new_flags);
    // Selects the frame that pixels addresses (ignored outside 0 .. nframes - 1).
    void set_current_frame(long frame);

    // Float front ends: each channel times 65535, truncated, then as the integer operation.
    void fill(PexaFARGBColor& color, PexaRect* rect = nullptr, pxt_BlendFunc sf = pxt_One,
              pxt_BlendFunc df = pxt_Zero, unsigned long mask = 0xFFFFFFFF);
    void draw_line(PexaFARGBColor& color, long x1, long y1, long x2, long y2, pxt_BlendFunc sf = pxt_One,
                   pxt_BlendFunc df = pxt_Zero);
    void frame_rect(PexaFARGBColor& color, PexaRect& rect, pxt_BlendFunc sf = pxt_One, pxt_BlendFunc df = pxt_Zero);
    // The font draws the text with this canvas as its destination.
    void draw_string(std::string text, long x, long y, PexaFont* font, pxt_BlendFunc sf = pxt_One,
                     pxt_BlendFunc df = pxt_Zero);
    // One pixel of the current frame as 16-bit channels; the caller holds a lock. Outside the
    // canvas, or without mapped pixels, the colour is all zero.
    void read_pixel(PexaARGBColor& color, long x, long y) const;

    // The pixel word of a colour in this canvas's order (the high byte of each channel).
    uint32_t pack_color(PexaARGBColor const& color) const;
    bool is_argb() const { return (flags & pxc_CanvasARGB) != 0; }

    static PexaDBObject* db_builder();

    int32_t current_frame = 0;
    int32_t nframes = 0;
    int32_t frame_size = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t row_pixels = 0;
    int32_t subdivision_x = -1;
    int32_t subdivision_y = -1;
    PexaMoveableMem pixel_memory;
    uint32_t* pixels = nullptr;
    unsigned char* base = nullptr;
    uint32_t internal_format = 0xFFFFFFFF;
    pxt_CanvasFiltering filtering_min = pxt_Filter_Nearest;
    pxt_CanvasFiltering filtering_mag = pxt_Filter_Nearest;
    bool memory_released = false;
    uint32_t flags = 0;

    // Guards the pixel block and the sizes against readers on other threads (PexaCanvasReadScope):
    // create, purge, free_master_memory, the re-allocation of a first lock and set_current_frame
    // hold it exclusively.
    mutable std::shared_mutex pixel_mutex;

private:
    void purge_unguarded();
    void map_memory();
    void line_locked(uint32_t color, long x1, long y1, long x2, long y2, pxt_BlendFunc sf, pxt_BlendFunc df);
};

// Reads the current frame of a canvas from a thread other than the one that owns it: while the
// scope lives, the canvas is not re-created, purged, released or moved to another frame (those
// wait), and its counted lock is not touched. pixels is null when the canvas holds no pixel
// memory. Take no other canvas's scope inside one.
class PexaCanvasReadScope
{
public:
    explicit PexaCanvasReadScope(PexaCanvas const& canvas);
    PexaCanvasReadScope(PexaCanvasReadScope const&) = delete;
    PexaCanvasReadScope& operator=(PexaCanvasReadScope const&) = delete;

    uint32_t const* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t row_pixels = 0;

private:
    std::shared_lock<std::shared_mutex> hold;
};

// Base of every realisation of a canvas (the texture of one render target).
class PexaCanvasSlave : public PexaEngineImpSlave
{
public:
    PexaCanvasSlave(PexaEngine* engine, PexaCanvas* canvas);
};
