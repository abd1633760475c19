// Software span rasterizer throughput on one core, in Mpixel/s, beside memset and memcpy of the
// same bytes as the floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "PexaSegmentRasterizer.h"
#include "PexaTextSegmentRasterizer.h"

namespace {

constexpr int kSpan = 1024;

constexpr pxt_BlendFunc bf(int v)
{
    return static_cast<pxt_BlendFunc>(v);
}

void rate(benchmark::State& state)
{
    state.counters["Mpixel/s"] = benchmark::Counter(kSpan / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// A 256 x 256 texture of both texel formats, with transparent, partial and opaque texels.
struct Textures
{
    std::vector<uint32_t> t32;
    std::vector<uint16_t> t16;
    Textures() : t32(256 * 256), t16(256 * 256)
    {
        uint32_t x = 12345;
        for (size_t i = 0; i < t32.size(); ++i) {
            x = x * 1103515245u + 12345u;
            t32[i] = x;
            t16[i] = static_cast<uint16_t>(x >> 8);
        }
    }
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
    int32_t uw0 = 0, vw0 = 3 * 65536 / 128 * 4;
    int32_t uw1 = 200 * 4 * (81920 / 512), vw1 = 40 * 4 * (81920 / 512);
};

template <class T>
void floor_memset(benchmark::State& state)
{
    std::vector<T> dest(kSpan);
    for (auto _ : state) {
        std::memset(dest.data(), 0x5A, dest.size() * sizeof(T));
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    rate(state);
}

template <class T>
void floor_memcpy(benchmark::State& state)
{
    std::vector<T> src(kSpan, 7), dest(kSpan);
    for (auto _ : state) {
        std::memcpy(dest.data(), src.data(), dest.size() * sizeof(T));
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    rate(state);
}

BENCHMARK(floor_memset<uint16_t>)->Name("Floor/memset/16");
BENCHMARK(floor_memset<uint32_t>)->Name("Floor/memset/32");
BENCHMARK(floor_memcpy<uint16_t>)->Name("Floor/memcpy/16");
BENCHMARK(floor_memcpy<uint32_t>)->Name("Floor/memcpy/32");

// Colour fills.
void colour_zbuffer32(benchmark::State& state)
{
    std::vector<uint32_t> dest(kSpan);
    std::vector<uint16_t> z(kSpan);
    for (auto _ : state) {
        std::fill(z.begin(), z.end(), 0xFFFF);
        PexaSegmentRasterizer::fill_color_zbuffer32(dest.data(), 0xFF336699, z.data(), 0x10000, 1, kSpan,
                                                    static_cast<pxt_ZBufferFunc>(2), static_cast<pxt_ZBufferTest>(1),
                                                    static_cast<pxt_ZBufferWrite>(1));
        benchmark::ClobberMemory();
    }
    rate(state);
}
BENCHMARK(colour_zbuffer32)->Name("Colour/zbuffer_less/32");

void colour_interpolation(benchmark::State& state)
{
    const bool t16 = state.range(0) == 16;
    std::vector<uint32_t> dest(kSpan);
    auto* d = reinterpret_cast<uint8_t*>(dest.data());
    for (auto _ : state) {
        if (t16)
            PexaSegmentRasterizer::fill_color_interpolation16(d, 0, 0x100000, 0xFF0000, 0xF00, 0x800, -0x400, kSpan);
        else
            PexaSegmentRasterizer::fill_color_interpolation32(d, 0, 0x100000, 0xFF0000, 0xF00, 0x800, -0x400, kSpan);
        benchmark::ClobberMemory();
    }
    rate(state);
}
BENCHMARK(colour_interpolation)->Name("Colour/interpolation")->Arg(16)->Arg(32);

void colour_blend(benchmark::State& state)
{
    const int sb = static_cast<int>(state.range(0)), db = static_cast<int>(state.range(1));
    std::vector<uint32_t> dest(kSpan, 0x80808080);
    auto* d = reinterpret_cast<uint8_t*>(dest.data());
    for (auto _ : state) {
        PexaSegmentRasterizer::fill_color_blend32(d, 0x80336699, kSpan, bf(sb), bf(db));
        benchmark::ClobberMemory();
    }
    rate(state);
}
BENCHMARK(colour_blend)->Name("Colour/blend32/alpha")->Args({6, 7});
BENCHMARK(colour_blend)->Name("Colour/blend32/general")->Args({3, 4});

// Textured spans: copies, the alpha shortcut and the factor functions.
template <bool Target16, bool Tex16>
void text_nomod(benchmark::State& state)
{
    const int sb = static_cast<int>(state.range(0)), db = static_cast<int>(state.range(1));
    const Textures& t = Textures::get();
    const SpanSetup s;
    const uint8_t* tex =
        Tex16 ? reinterpret_cast<const uint8_t*>(t.t16.data()) : reinterpret_cast<const uint8_t*>(t.t32.data());
    const uint32_t v_shift = Tex16 ? 9 : 10;
    std::vector<uint32_t> dest(kSpan, 0x80808080);
    for (auto _ : state) {
        if constexpr (Target16) {
            auto* d = reinterpret_cast<uint16_t*>(dest.data());
            if (Tex16)
                PexaTextSegmentRasterizer::t16_fill_text_flat_nomod_16(d, tex, 255, 255, v_shift, s.uw0, s.vw0, s.w0,
                                                                       s.uw1, s.vw1, s.w1, kSpan, bf(sb), bf(db));
            else
                PexaTextSegmentRasterizer::fill_text_flat_nomod_16(d, tex, 255, 255, v_shift, s.uw0, s.vw0, s.w0, s.uw1,
                                                                   s.vw1, s.w1, kSpan, bf(sb), bf(db));
        } else {
            if (Tex16)
                PexaTextSegmentRasterizer::t16_fill_text_flat_nomod_32(
                    dest.data(), tex, 255, 255, v_shift, s.uw0, s.vw0, s.w0, s.uw1, s.vw1, s.w1, kSpan, bf(sb), bf(db));
            else
                PexaTextSegmentRasterizer::fill_text_flat_nomod_32(dest.data(), tex, 255, 255, v_shift, s.uw0, s.vw0,
                                                                   s.w0, s.uw1, s.vw1, s.w1, kSpan, bf(sb), bf(db));
        }
        benchmark::ClobberMemory();
    }
    rate(state);
}
BENCHMARK(text_nomod<false, false>)->Name("Text/nomod_32/copy")->Args({1, 0});
BENCHMARK(text_nomod<true, false>)->Name("Text/nomod_16/copy")->Args({1, 0});
BENCHMARK(text_nomod<true, true>)->Name("Text/t16_nomod_16/copy")->Args({1, 0});
BENCHMARK(text_nomod<false, false>)->Name("Text/nomod_32/alpha")->Args({6, 7});
BENCHMARK(text_nomod<true, false>)->Name("Text/nomod_16/alpha")->Args({6, 7});
BENCHMARK(text_nomod<false, false>)->Name("Text/nomod_32/general")->Args({3, 4});
BENCHMARK(text_nomod<true, false>)->Name("Text/nomod_16/general")->Args({3, 4});

void text_generic_zb32(benchmark::State& state)
{
    const int sb = static_cast<int>(state.range(0)), db = static_cast<int>(state.range(1));
    const Textures& t = Textures::get();
    const SpanSetup s;
    std::vector<uint32_t> dest(kSpan, 0x80808080);
    std::vector<uint16_t> z(kSpan);
    for (auto _ : state) {
        std::fill(z.begin(), z.end(), 0xFFFF);
        PexaTextSegmentRasterizer::fill_text_generic_zb32(
            dest.data(), reinterpret_cast<const uint8_t*>(t.t32.data()), 255, 255, 10, s.uw0, s.vw0, s.w0, s.uw1, s.vw1,
            s.w1, 256 << 16, 200 << 16, 256 << 16, 128 << 16, 0, -0x100, 0x80, 0, 0, 10 << 16, 0, 0x400, 0, 0, z.data(),
            0x10000, 3, static_cast<pxt_ZBufferFunc>(2), static_cast<pxt_ZBufferTest>(1),
            static_cast<pxt_ZBufferWrite>(1), kSpan, bf(sb), bf(db));
        benchmark::ClobberMemory();
    }
    rate(state);
}
BENCHMARK(text_generic_zb32)->Name("Text/generic_zb32/copy")->Args({1, 0});
BENCHMARK(text_generic_zb32)->Name("Text/generic_zb32/alpha")->Args({6, 7});
BENCHMARK(text_generic_zb32)->Name("Text/generic_zb32/general")->Args({1, 1});

} // namespace

BENCHMARK_MAIN();
