// Image import speed: a 1920 x 1080 RGBA PNG read through the canvas reader beside libpng's own
// decode of the same bytes, and a 1920 x 1080 GIF beside giflib's DGifSlurp with its colours
// mapped into 32-bit words, in pixels per second. The files are made once by libpng's and
// giflib's encoders.
#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "PexaCanvas.h"
#include "PexaImporters.h"
#include "PexaMemStream.h"

namespace {

constexpr long kWidth = 1920;
constexpr long kHeight = 1080;
// 2,073,600 pixels, the item count of one decode in each benchmark.
constexpr int64_t kPixels = kWidth * kHeight;

using Bytes = std::vector<unsigned char>;

// A hash of the coordinates instead of a random generator, so the images come out the same in
// every run. The unsigned arithmetic wraps by definition.
uint32_t noise(uint32_t x, uint32_t y)
{
    uint32_t h = x * 73856093u ^ y * 19349663u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    return h ^ (h >> 15);
}

// libpng hands over the file in pieces; each is appended to the vector given to png_set_write_fn.
void png_write_bytes(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The bytes are already in the vector, so there is nothing to flush. A null callback would select
// libpng's default, which treats the io pointer as a FILE.
void png_flush_nothing(png_structp) {}

// Smooth gradients with a little noise, as a photograph or a rendered frame holds.
Bytes make_png()
{
    Bytes rgba(static_cast<size_t>(kPixels) * 4);
    for (long y = 0; y < kHeight; ++y)
        for (long x = 0; x < kWidth; ++x) {
            unsigned char* p = &rgba[static_cast<size_t>(y * kWidth + x) * 4];
            uint32_t const n = noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) & 7;
            p[0] = static_cast<unsigned char>(x * 255 / kWidth + n);
            p[1] = static_cast<unsigned char>(y * 255 / kHeight);
            // The cast keeps the low eight bits, so blue repeats its ramp across the image: x =
            // 1024, y = 300 gives 300 + n, stored as 44 + n.
            p[2] = static_cast<unsigned char>(((x * y) >> 10) + n);
            // Alpha runs from 192 to 255, so the image is never fully transparent.
            p[3] = static_cast<unsigned char>(255 - ((x + y) & 63));
        }
    Bytes file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The entries point into rgba, which must not be resized before the image is written.
    std::vector<png_bytep> rows;
    for (long y = 0; y < kHeight; ++y)
        rows.push_back(&rgba[static_cast<size_t>(y * kWidth) * 4]);
    // libpng reports an error by jumping back here with a nonzero result, so this must come before
    // the writing calls below. The write structures are released before the exception leaves.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        throw std::runtime_error("libpng could not write the image");
    }
    png_set_write_fn(png, &file, png_write_bytes, png_flush_nothing);
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return file;
}

// The full length is returned because giflib takes a different count as a failed write.
int gif_write_bytes(GifFileType* gif, GifByteType const* data, int length)
{
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// 256 colours in broad bands with dithering noise, as a converted photograph holds.
Bytes make_gif()
{
    Bytes file;
    int error = 0;
    GifFileType* gif = EGifOpen(&file, gif_write_bytes, &error);
    GifColorType colors[256];
    // Blue wraps at 256: entry 40 is red 40, green 215 and blue 280 - 256 = 24.
    for (int i = 0; i < 256; ++i)
        colors[i] = GifColorType{static_cast<GifByteType>(i), static_cast<GifByteType>(255 - i),
                                 static_cast<GifByteType>(i * 7)};
    ColorMapObject* map = GifMakeMapObject(256, colors);
    // The colours go in as the screen's map. The image descriptor below has no map of its own, so
    // a decoder must use this one.
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
    EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr);
    std::vector<GifPixelType> line(kWidth);
    for (long y = 0; y < kHeight; ++y) {
        // The index rises every 8 columns and every 6 rows, plus noise of 0 to 3, and wraps at
        // 256: x = 800, y = 600 gives 200 to 203.
        for (long x = 0; x < kWidth; ++x)
            line[static_cast<size_t>(x)] = static_cast<GifPixelType>(
                (x / 8 + y / 6 + (noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y)) & 3)) & 255);
        EGifPutLine(gif, line.data(), kWidth);
    }
    // Closing writes the GIF trailer, so the bytes are complete only after this call.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return file;
}

Bytes const& png_file()
{
    // Encoded on first use and kept, so both PNG benchmarks read identical bytes and the encoding
    // stays outside their timed loops.
    static Bytes const file = make_png();
    return file;
}

Bytes const& gif_file()
{
    static Bytes const file = make_gif();
    return file;
}

void finish(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kPixels);
}

// Shared by the PNG and GIF runs, which differ only in the bytes they pass.
void read_through_canvas(benchmark::State& state, Bytes const& file)
{
    pxf_install_importers();
    PexaMemStream s;
    s.write(file.data(), file.size());
    PexaCanvas canvas;
    for (auto _ : state) {
        // Rewinds the stream, which the write above or the previous read has moved on.
        s.setposition(0, 0);
        canvas.read_class(s);
        benchmark::DoNotOptimize(canvas.pixel_memory.real_size);
    }
    // Checks the size left by the last read, after the timing; the pixel values are not compared.
    if (canvas.width != kWidth || canvas.height != kHeight)
        state.SkipWithError("the canvas reader did not read the image");
    finish(state);
}

void BM_PNGCanvasReader(benchmark::State& state) { read_through_canvas(state, png_file()); }

void BM_PNGLibpng(benchmark::State& state)
{
    Bytes const& file = png_file();
    // Allocated once, so the timed loop measures decoding into existing memory.
    Bytes rgba(static_cast<size_t>(kPixels) * 4);
    for (auto _ : state) {
        png_image image;
        // libpng's simplified reader needs the structure zeroed and its version set before the
        // first call.
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
            state.SkipWithError("libpng could not read the image");
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            break;
        }
        // Set after the header is read, which fills in the file's own format, to ask for RGBA
        // output. The row stride of 0 below means tightly packed rows.
        image.format = PNG_FORMAT_RGBA;
        png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr);
        benchmark::DoNotOptimize(rgba.data());
    }
    finish(state);
}

void BM_GIFCanvasReader(benchmark::State& state) { read_through_canvas(state, gif_file()); }

struct GifSource
{
    Bytes const* file;
    size_t position;
};

int gif_read_bytes(GifFileType* gif, GifByteType* data, int length)
{
    auto* source = static_cast<GifSource*>(gif->UserData);
    // Cuts the request to what is left: with 10 bytes remaining, a request for 256 copies 10 and
    // returns 10. The position therefore never passes the end and the subtraction cannot wrap.
    size_t const n = std::min(static_cast<size_t>(length), source->file->size() - source->position);
    std::memcpy(data, source->file->data() + source->position, n);
    source->position += n;
    return static_cast<int>(n);
}

void BM_GIFGiflibSlurp(benchmark::State& state)
{
    Bytes const& file = gif_file();
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * static_cast<size_t>(kHeight));
    for (auto _ : state) {
        // A new cursor at byte 0 for each decode; it must outlive gif, which reads through its
        // address.
        GifSource source{&file, 0};
        int error = 0;
        GifFileType* gif = DGifOpen(&source, gif_read_bytes, &error);
        if (!gif || DGifSlurp(gif) != GIF_OK) {
            state.SkipWithError("giflib could not read the image");
            if (gif)
                DGifCloseFile(gif, &error);
            break;
        }
        // The colours mapped into 32-bit words, as the canvas holds them.
        ColorMapObject const* map = gif->SColorMap != nullptr ? gif->SColorMap : gif->SavedImages[0].ImageDesc.ColorMap;
        // With 256 zeroed entries any byte is a valid index, and colours absent from the map
        // become 0. Entry 40 of the generated palette becomes 0xFF28D718.
        uint32_t table[256] = {};
        for (int i = 0; map != nullptr && i < map->ColorCount && i < 256; ++i)
            table[i] = 0xFF000000u | uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8 |
                       map->Colors[i].Blue;
        // One index byte per pixel, owned by gif, so the mapping has to finish before
        // DGifCloseFile frees it.
        GifByteType const* bits = gif->SavedImages[0].RasterBits;
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = table[bits[i]];
        benchmark::DoNotOptimize(pixels.data());
        DGifCloseFile(gif, &error);
    }
    finish(state);
}

} // namespace

// Without UseRealTime the rates are worked out from CPU time.
BENCHMARK(BM_PNGCanvasReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PNGLibpng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIFCanvasReader)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GIFGiflibSlurp)->Unit(benchmark::kMillisecond);

VEXALO_BENCHMARK_MAIN()
