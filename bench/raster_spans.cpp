// Software span rasterizer throughput on one core, in Mpixel/s, beside memset and memcpy of the
// same bytes as the floor. Every span runs at two lengths: a screen row (its bytes stay in the
// first-level cache) and 32768 pixels (64 or 128 KB, past the first-level cache). Depth-tested
// spans draw nearer at every run, so that each pixel passes as in one frame, and the depth buffer
// is refilled outside the timing only when the depths run out.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cstring>
#include <vector>

#include "PexaSegmentRasterizer.h"
#include "PexaTextSegmentRasterizer.h"

namespace {

constexpr int kSpan = 1024;
constexpr int kLongSpan = 32768;

// The span length of a benchmark: its first argument.
uint16_t span(const benchmark::State& state)
{
    // The cast holds both lengths, since 32768 is below 65535, but a length of 65536 would wrap to
    // 0 and leave an empty span.
    return static_cast<uint16_t>(state.range(0));
}

// Benchmark arguments are plain integers, so blend factors travel through the registrations as
// numbers and become the enum only here.
constexpr pxt_BlendFunc bf(int v)
{
    return static_cast<pxt_BlendFunc>(v);
}

// The counter takes the megapixels of a single iteration; the library multiplies them by the
// iteration count and divides by the measured time. For 1024 pixels the value is 0.001024, so a
// million iterations in one second read as 1024 Mpixel/s.
void rate(benchmark::State& state)
{
    state.counters["Mpixel/s"] = benchmark::Counter(span(state) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// A depth buffer that every span passes: each draw starts one depth nearer than the one before
// (depths in 16.16), and the buffer is refilled outside the timing when the depths run out.
class NearingDepth
{
public:
    explicit NearingDepth(size_t length) : z(length) { refill(); }
    uint16_t* data() { return z.data(); }
    // Gives the starting depth for one draw and must be called once per draw inside the timed
    // loop, because it may pause the timer. A second draw at an unchanged depth would fail a
    // strict "less" test against the values the first one wrote.
    uint32_t next(benchmark::State& state)
    {
        // Depth 0 is not handed out: the values run from 0xFFFD down to 1, so a refill comes once
        // in 65533 draws.
        if (depth == 0) {
            state.PauseTiming();
            refill();
            state.ResumeTiming();
        }
        // The shift applies to the value before the decrement, so the first draw gets 0xFFFD0000,
        // which still fits in 32 bits.
        return depth-- << 16;
    }

private:
    void refill()
    {
        // Fills in place without reallocating. Callers pass data() and next() in one argument
        // list, whose evaluation order is unspecified, so the pointer has to stay valid across a
        // refill.
        std::fill(z.begin(), z.end(), 0xFFFF);
        // Starting two below the fill value leaves 0xFFFE free: a span whose depth grows by one
        // whole unit along its length is still nearer than the cleared buffer.
        depth = 0xFFFD;
    }
    std::vector<uint16_t> z;
    uint32_t depth = 0;
};

// A 256 x 256 texture of both texel formats, with transparent, partial and opaque texels.
struct Textures
{
    std::vector<uint32_t> t32;
    std::vector<uint16_t> t16;
    Textures() : t32(256 * 256), t16(256 * 256)
    {
        // The fixed seed gives the same texels in every run, so figures from different runs
        // compare.
        uint32_t x = 12345;
        for (size_t i = 0; i < t32.size(); ++i) {
            // Unsigned overflow wraps, which serves as the generator's modulus of 2^32.
            x = x * 1103515245u + 12345u;
            t32[i] = x;
            // Takes bits 8 to 23, because the lowest bits of such a generator repeat after very
            // few steps.
            t16[i] = static_cast<uint16_t>(x >> 8);
        }
    }
    // Built on the first call and shared afterwards. The benchmarks call it before their loops,
    // which keeps the construction out of the timing.
    static const Textures& get()
    {
        static const Textures t;
        return t;
    }
};

// A slightly perspective span across the texture: w from 1.0 to 1.25 (in 16.16).
struct SpanSetup
{
    int32_t w0 = 65536, w1 = 81920;
    // Works out as 6144, which is 12 * 4 * 128 with 128 = 65536 / 512: the same scale as the end
    // values below, taken at w0.
    int32_t uw0 = 0, vw0 = 3 * 65536 / 128 * 4;
    // The end coordinates are multiplied by the end's own w, as perspective interpolation needs:
    // 81920 / 512 is 160, giving 128000 and 25600. Changing w1 means changing the 81920 here too.
    int32_t uw1 = 200 * 4 * (81920 / 512), vw1 = 40 * 4 * (81920 / 512);
};

template <class T>
void floor_memset(benchmark::State& state)
{
    std::vector<T> dest(span(state));
    for (auto _ : state) {
        std::memset(dest.data(), 0x5A, dest.size() * sizeof(T));
        // Together with the clobber below, this makes the buffer count as observed, so the
        // compiler cannot drop the stores as dead.
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    rate(state);
}

template <class T>
void floor_memcpy(benchmark::State& state)
{
    // Two buffers are touched, so the working set is twice that of memset: 8 KB for 1024 pixels of
    // 32 bits, 256 KB for the long span.
    std::vector<T> src(span(state), 7), dest(span(state));
    for (auto _ : state) {
        std::memcpy(dest.data(), src.data(), dest.size() * sizeof(T));
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    rate(state);
}

BENCHMARK(floor_memset<uint16_t>)->Name("Floor/memset/16")->Arg(kSpan)->Arg(kLongSpan);
BENCHMARK(floor_memset<uint32_t>)->Name("Floor/memset/32")->Arg(kSpan)->Arg(kLongSpan);
BENCHMARK(floor_memcpy<uint16_t>)->Name("Floor/memcpy/16")->Arg(kSpan)->Arg(kLongSpan);
BENCHMARK(floor_memcpy<uint32_t>)->Name("Floor/memcpy/32")->Arg(kSpan)->Arg(kLongSpan);

// Colour fills.
void colour_zbuffer32(benchmark::State& state)
{
    std::vector<uint32_t> dest(span(state));
    NearingDepth z(span(state));
    for (auto _ : state) {
        // The depth is drawn within the call so that every iteration gets a nearer one, and any
        // refill is finished before the rasterizer starts.
        PexaSegmentRasterizer::fill_color_zbuffer32(dest.data(), 0xFF336699, z.data(), z.next(state), 1, span(state),
                                                    static_cast<pxt_ZBufferFunc>(2), static_cast<pxt_ZBufferTest>(1),
                                                    static_cast<pxt_ZBufferWrite>(1));
        benchmark::ClobberMemory();
    }
    rate(state);
}
BENCHMARK(colour_zbuffer32)->Name("Colour/zbuffer_less/32")->Arg(kSpan)->Arg(kLongSpan);

void colour_interpolation(benchmark::State& state)
{
    const bool t16 = state.range(1) == 16;
    // Sized at four bytes a pixel for either format, so one allocation serves both the 16-bit and
    // the 32-bit run.
    std::vector<uint32_t> dest(span(state));
    auto* d = reinterpret_cast<uint8_t*>(dest.data());
    for (auto _ : state) {
        if (t16)
            PexaSegmentRasterizer::fill_color_interpolation16(d, 0, 0x100000, 0xFF0000, 0xF00, 0x800, -0x400,
                                                              span(state));
        else
            PexaSegmentRasterizer::fill_color_interpolation32(d, 0, 0x100000, 0xFF0000, 0xF00, 0x800, -0x400,
                                                              span(state));
        benchmark::ClobberMemory();
    }
    rate(state);
}
// The second list is the target's bit depth, read as range(1); the product with the two lengths
// makes four runs.
BENCHMARK(colour_interpolation)->Name("Colour/interpolation")->ArgsProduct({{kSpan, kLongSpan}, {16, 32}});

void colour_blend(benchmark::State& state)
{
    const int sb = static_cast<int>(state.range(1)), db = static_cast<int>(state.range(2));
    // The destination is not reset between iterations, so each blend works on the result of the
    // one before.
    std::vector<uint32_t> dest(span(state), 0x80808080);
    auto* d = reinterpret_cast<uint8_t*>(dest.data());
    for (auto _ : state) {
        PexaSegmentRasterizer::fill_color_blend32(d, 0x80336699, span(state), bf(sb), bf(db));
        benchmark::ClobberMemory();
    }
    rate(state);
}
// The list order matters: length, source factor, destination factor, matching range(0) to
// range(2). The factor pair is what separates the "alpha" runs from the "general" ones.
BENCHMARK(colour_blend)->Name("Colour/blend32/alpha")->ArgsProduct({{kSpan, kLongSpan}, {6}, {7}});
BENCHMARK(colour_blend)->Name("Colour/blend32/general")->ArgsProduct({{kSpan, kLongSpan}, {3}, {4}});

// Textured spans: copies, the alpha shortcut and the factor functions.
template <bool Target16, bool Tex16>
void text_nomod(benchmark::State& state)
{
    const int sb = static_cast<int>(state.range(1)), db = static_cast<int>(state.range(2));
    const uint16_t n = span(state);
    const Textures& t = Textures::get();
    const SpanSetup s;
    // A byte pointer suits both texel formats, which lets both arms of the plain Tex16 tests below
    // compile in every instantiation.
    const uint8_t* tex =
        Tex16 ? reinterpret_cast<const uint8_t*>(t.t16.data()) : reinterpret_cast<const uint8_t*>(t.t32.data());
    // Log2 of a texture row in bytes: 256 texels of 2 bytes make 512, or 2^9, and 256 of 4 bytes
    // make 1024, or 2^10. It must change with the texture's width.
    const uint32_t v_shift = Tex16 ? 9 : 10;
    std::vector<uint32_t> dest(n, 0x80808080);
    for (auto _ : state) {
        // Target and texel format are template parameters, so the choice of routine is settled at
        // compile time and adds no branch to the timed loop.
        if constexpr (Target16) {
            auto* d = reinterpret_cast<uint16_t*>(dest.data());
            if (Tex16)
                PexaTextSegmentRasterizer::t16_fill_text_flat_nomod_16(d, tex, 255, 255, v_shift, s.uw0, s.vw0, s.w0,
                                                                       s.uw1, s.vw1, s.w1, n, bf(sb), bf(db));
            else
                PexaTextSegmentRasterizer::fill_text_flat_nomod_16(d, tex, 255, 255, v_shift, s.uw0, s.vw0, s.w0, s.uw1,
                                                                   s.vw1, s.w1, n, bf(sb), bf(db));
        } else {
            if (Tex16)
                PexaTextSegmentRasterizer::t16_fill_text_flat_nomod_32(
                    dest.data(), tex, 255, 255, v_shift, s.uw0, s.vw0, s.w0, s.uw1, s.vw1, s.w1, n, bf(sb), bf(db));
            else
                PexaTextSegmentRasterizer::fill_text_flat_nomod_32(dest.data(), tex, 255, 255, v_shift, s.uw0, s.vw0,
                                                                   s.w0, s.uw1, s.vw1, s.w1, n, bf(sb), bf(db));
        }
        benchmark::ClobberMemory();
    }
    rate(state);
}
// The copy, alpha and general runs share one function and differ in their factor pairs: (1, 0),
// (6, 7) and (3, 4).
BENCHMARK(text_nomod<false, false>)->Name("Text/nomod_32/copy")->ArgsProduct({{kSpan, kLongSpan}, {1}, {0}});
BENCHMARK(text_nomod<true, false>)->Name("Text/nomod_16/copy")->ArgsProduct({{kSpan, kLongSpan}, {1}, {0}});
BENCHMARK(text_nomod<true, true>)->Name("Text/t16_nomod_16/copy")->ArgsProduct({{kSpan, kLongSpan}, {1}, {0}});
BENCHMARK(text_nomod<false, false>)->Name("Text/nomod_32/alpha")->ArgsProduct({{kSpan, kLongSpan}, {6}, {7}});
BENCHMARK(text_nomod<true, false>)->Name("Text/nomod_16/alpha")->ArgsProduct({{kSpan, kLongSpan}, {6}, {7}});
BENCHMARK(text_nomod<false, false>)->Name("Text/nomod_32/general")->ArgsProduct({{kSpan, kLongSpan}, {3}, {4}});
BENCHMARK(text_nomod<true, false>)->Name("Text/nomod_16/general")->ArgsProduct({{kSpan, kLongSpan}, {3}, {4}});

void text_generic_zb32(benchmark::State& state)
{
    const int sb = static_cast<int>(state.range(1)), db = static_cast<int>(state.range(2));
    const Textures& t = Textures::get();
    const SpanSetup s;
    std::vector<uint32_t> dest(span(state), 0x80808080);
    NearingDepth z(span(state));
    for (auto _ : state) {
        PexaTextSegmentRasterizer::fill_text_generic_zb32(
            dest.data(), reinterpret_cast<const uint8_t*>(t.t32.data()), 255, 255, 10, s.uw0, s.vw0, s.w0, s.uw1, s.vw1,
            s.w1, 256 << 16, 200 << 16, 256 << 16, 128 << 16, 0, -0x100, 0x80, 0, 0, 10 << 16, 0, 0x400, 0, 0, z.data(),
            z.next(state), 3, static_cast<pxt_ZBufferFunc>(2), static_cast<pxt_ZBufferTest>(1),
            static_cast<pxt_ZBufferWrite>(1), span(state), bf(sb), bf(db));
        benchmark::ClobberMemory();
    }
    rate(state);
}
BENCHMARK(text_generic_zb32)->Name("Text/generic_zb32/copy")->ArgsProduct({{kSpan, kLongSpan}, {1}, {0}});
BENCHMARK(text_generic_zb32)->Name("Text/generic_zb32/alpha")->ArgsProduct({{kSpan, kLongSpan}, {6}, {7}});
// "General" here is the pair (1, 1), not the (3, 4) of the runs above, so figures under that name
// are not for the same blend.
BENCHMARK(text_generic_zb32)->Name("Text/generic_zb32/general")->ArgsProduct({{kSpan, kLongSpan}, {1}, {1}});

} // namespace

VEXALO_BENCHMARK_MAIN()
