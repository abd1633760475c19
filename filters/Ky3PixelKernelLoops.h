// The vector loops of Ky3PixelKernels.h, written once over N lanes of 32
// bits (4: SSE2, 8: AVX2) and compiled into one table per instruction set by
// the files that include this one (Ky3PixelKernels.cpp, and
// Ky3PixelKernelsAVX2.cpp built for AVX2). Everything here has internal
// linkage and includes no library header with code, so nothing built for
// AVX2 can stand in for the plain code at link time.
//
// Only integer arithmetic, lane by lane as the scalar formulas do it
// (unsigned products wrap modulo 2^32, signed shifts keep the sign), so every
// table gives the same words. The last pixels of a run that fill no whole
// vector go through the same vector code via a zero-padded copy.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "Ky3PixelKernels.h"

namespace {
namespace loops {

// Helpers marked with this are expanded inside the kernel that calls them, so the walks make no
// helper call per vector. It is undefined again at the end of the header.
#define KY3_LOOP inline __attribute__((always_inline))

// Left without a definition, so that an N other than 4 or 8 does not compile. U wraps and shifts
// in zeros, S compares and shifts with the sign, and B holds N bytes for the conversions without
// intrinsics.
template <int N>
struct Lanes;
template <>
struct Lanes<4> {
    typedef uint32_t U __attribute__((vector_size(16)));
    typedef int32_t S __attribute__((vector_size(16)));
    typedef uint8_t B __attribute__((vector_size(4)));
};
template <>
struct Lanes<8> {
    typedef uint32_t U __attribute__((vector_size(32)));
    typedef int32_t S __attribute__((vector_size(32)));
    typedef uint8_t B __attribute__((vector_size(8)));
};
using U4 = Lanes<4>::U;

template <class V>
KY3_LOOP V load(const void* p)
{
    V v;
    // Copying the bytes puts no alignment demand on p and breaks no aliasing rule. It reads
    // exactly the size of V, so that many bytes must exist at p.
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

template <class V>
KY3_LOOP void store(void* p, V v)
{
    __builtin_memcpy(p, &v, sizeof v);
}

template <class V, class T>
KY3_LOOP V splat(T x)
{
    // Adding a scalar to a zero vector repeats it in every lane.
    return V{} + x;
}

template <class V>
KY3_LOOP V vmin(V a, V b)
{
    // The comparison and the choice are made per lane, and the lane type decides the order: all
    // bits set is the largest value in U but -1 in S.
    return a < b ? a : b;
}

template <class V>
KY3_LOOP V vmax(V a, V b)
{
    return a > b ? a : b;
}

// --- Bytes and lanes -------------------------------------------------------------

// N bytes, each widened to a lane.
KY3_LOOP Lanes<4>::U widenBytes(const uint8_t* p, Lanes<4>::U*)
{
#if defined(__SSE4_1__)
    // Going through a word touches exactly 4 bytes, so the last pixel of a buffer can be widened
    // without reading past it.
    uint32_t word;
    __builtin_memcpy(&word, p, 4);
    return (Lanes<4>::U)_mm_cvtepu8_epi32(_mm_cvtsi32_si128(int(word)));
#elif defined(__SSE2__)
    uint32_t word;
    __builtin_memcpy(&word, p, 4);
    const __m128i zero = _mm_setzero_si128();
    // Interleaving with zero twice turns a byte b into b, 0 and then b, 0, 0, 0, which is the
    // 32-bit lane b in little-endian order.
    return (Lanes<4>::U)_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(word)), zero), zero);
#else
    return __builtin_convertvector(load<Lanes<4>::B>(p), Lanes<4>::U);
#endif
}

// The low byte of each lane, stored as N bytes.
KY3_LOOP void narrowBytes(Lanes<4>::U v, uint8_t* p)
{
#if defined(__SSE2__)
    // The mask brings every lane into 0 .. 255, where both saturating packs pass it unchanged.
    // Without it a lane of 300 would be stored as 255 instead of its low byte 44.
    __m128i x = (__m128i)(v & 0xFFu);
    x = _mm_packs_epi32(x, x);
    x = _mm_packus_epi16(x, x);
    const uint32_t word = uint32_t(_mm_cvtsi128_si32(x));
    __builtin_memcpy(p, &word, 4);
#else
    store(p, __builtin_convertvector(v & 0xFFu, Lanes<4>::B));
#endif
}

#if defined(__AVX2__)
KY3_LOOP Lanes<8>::U widenBytes(const uint8_t* p, Lanes<8>::U*)
{
    // The 64-bit load reads 8 bytes and no more.
    return (Lanes<8>::U)_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

KY3_LOOP void narrowBytes(Lanes<8>::U v, uint8_t* p)
{
    const __m256i x = (__m256i)(v & 0xFFu);
    // The 256-bit packs work within each 128-bit half and would leave the lanes out of order, so
    // the two halves are packed as separate 128-bit registers, giving lanes 0 to 7 in sequence.
    const __m128i words = _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(words, words));
}
#endif

template <int N>
KY3_LOOP typename Lanes<N>::U widen(const uint8_t* p)
{
    // The null pointer is never read. Its type alone selects the overload for 4 or 8 lanes.
    return widenBytes(p, static_cast<typename Lanes<N>::U*>(nullptr));
}

// The channels of N / 4 pixels as lanes (blue, green, red, alpha of each),
// and back.
template <int N>
KY3_LOOP typename Lanes<N>::U widenPixels(const uint32_t* p)
{
    // N bytes are read, which is one pixel for N = 4 and two for N = 8.
    return widen<N>(reinterpret_cast<const uint8_t*>(p));
}

template <class U>
KY3_LOOP void narrowPixels(U v, uint32_t* p)
{
    narrowBytes(v, reinterpret_cast<uint8_t*>(p));
}

// --- Walks ----------------------------------------------------------------------

// destination[i] = f(source[i]) over n pixels, N at a time.
template <int N, class F>
KY3_LOOP void eachPixel(const uint32_t* source, uint32_t* destination, size_t n, F f)
{
    using U = typename Lanes<N>::U;
    // f is called once per vector from left to right, the tail included, and a kernel that keeps
    // state between calls (noise) depends on that. Each vector is loaded before its place is
    // stored, so source and destination may be the same buffer.
    size_t i = 0;
    for (; i + N <= n; i += N)
        store(destination + i, f(load<U>(source + i)));
    // With n = 10 and N = 8, one vector is done above and 2 pixels remain. The zero lanes also
    // pass through f, but only n - i words are copied out, so nothing past the end of either
    // buffer is touched.
    if (i < n) {
        uint32_t in[N] = {};
        uint32_t out[N];
        __builtin_memcpy(in, source + i, (n - i) * 4);
        store(out, f(load<U>(in)));
        __builtin_memcpy(destination + i, out, (n - i) * 4);
    }
}

// The same in place over pixels first .. end - 1, f also given the pixels' indices.
template <int N, class F>
KY3_LOOP void eachPixelAt(uint32_t* pixels, size_t first, size_t end, F f)
{
    using U = typename Lanes<N>::U;
    // Lane j starts at first + j and moves on by N with each vector: first = 5 and N = 4 give 5 to
    // 8, then 9 to 12. The tail therefore finds its indices already in place.
    U index;
    for (int j = 0; j < N; ++j)
        index[j] = uint32_t(first) + uint32_t(j);
    size_t i = first;
    for (; i + N <= end; i += N, index += uint32_t(N))
        store(pixels + i, f(load<U>(pixels + i), index));
    if (i < end) {
        uint32_t buffer[N] = {};
        __builtin_memcpy(buffer, pixels + i, (end - i) * 4);
        store(buffer, f(load<U>(buffer), index));
        __builtin_memcpy(pixels + i, buffer, (end - i) * 4);
    }
}

template <class U>
KY3_LOOP U red(U p)
{
    return (p >> 16) & 0xFFu;
}
template <class U>
KY3_LOOP U green(U p)
{
    return (p >> 8) & 0xFFu;
}
template <class U>
KY3_LOOP U blue(U p)
{
    return p & 0xFFu;
}
template <class U>
KY3_LOOP U withAlpha(U p, U alpha)
{
    // Bits of alpha above the low 8 are shifted out of the lane, so a value of 256 would become
    // alpha 0, not 255.
    return (p & 0x00FFFFFFu) | (alpha << 24);
}

// --- Colour and key kernels -------------------------------------------------------

template <class U>
KY3_LOOP U distance(U a, uint32_t b)
{
    // The larger less the smaller: no compare and select of unsigned lanes.
    const U v = splat<U>(b);
    return vmax(a, v) - vmin(a, v);
}

// The distance is the largest of the three channel differences, so the tolerance spans a cube
// around the key colour. Inside it alpha is scaled by (d + 1) / 256: an exact match makes it 0,
// and d = 9 turns 255 into 10 x 255 >> 8 = 9. Pixels outside keep their word unchanged.
template <int N>
void chromaKey(uint32_t r, uint32_t g, uint32_t b, uint32_t tolerance, const uint32_t* source,
               uint32_t* destination, size_t n)
{
    using U = typename Lanes<N>::U;
    eachPixel<N>(source, destination, n, [=](U p) {
        const U d = vmax(vmax(distance(green(p), g), distance(red(p), r)), distance(blue(p), b));
        return d <= splat<U>(tolerance) ? withAlpha(p, ((d + 1u) * (p >> 24)) >> 8) : p;
    });
}

// Type and mode are template arguments, so the choice is made at compile time and the loop over
// the pixels has no branch for them.
template <int N, int type, int mode>
void lumakeyOf(const uint32_t* source, uint32_t* destination, size_t n)
{
    using U = typename Lanes<N>::U;
    eachPixel<N>(source, destination, n, [](U p) {
        const U r = red(p), g = green(p), b = blue(p);
        // Types 2 to 4 give a low key where one channel exceeds the other two: red 200, green 50
        // and blue 80 under type 2 give 80 + 255 - 200 = 135. Adding 255 before subtracting keeps
        // the unsigned lanes from wrapping, and the cap takes care of pixels where the channel is
        // not the largest.
        const U top = splat<U>(255u);
        U key;
        if constexpr (type == 0)
            key = vmax(vmax(r, g), b);
        else if constexpr (type == 1)
            key = 255u - vmax(vmax(r, g), b);
        else if constexpr (type == 2)
            key = vmin(vmax(g, b) + 255u - r, top);
        else if constexpr (type == 3)
            key = vmin(vmax(r, b) + 255u - g, top);
        else
            key = vmin(vmax(r, g) + 255u - b, top);
        // Mode 0 discards the pixel's own alpha. The other mode scales it by (key + 1) / 256, so
        // key 255 leaves it as it was and key 127 turns 200 into 128 x 200 >> 8 = 100.
        if constexpr (mode == 0)
            return withAlpha(p, key);
        else
            return withAlpha(p, ((key + 1u) * (p >> 24)) >> 8);
    });
}

template <int N, int type>
KY3_LOOP void lumakeyMode(int mode, const uint32_t* source, uint32_t* destination, size_t n)
{
    // Any mode other than 0 multiplies.
    if (mode == 0)
        lumakeyOf<N, type, 0>(source, destination, n);
    else
        lumakeyOf<N, type, 1>(source, destination, n);
}

template <int N>
void lumakey(int type, int mode, const uint32_t* source, uint32_t* destination, size_t n)
{
    // Each case runs its own compiled loop, so the type is tested once per run of pixels. A type
    // outside 0 .. 3 is handled as 4.
    switch (type) {
    case 0:
        lumakeyMode<N, 0>(mode, source, destination, n);
        break;
    case 1:
        lumakeyMode<N, 1>(mode, source, destination, n);
        break;
    case 2:
        lumakeyMode<N, 2>(mode, source, destination, n);
        break;
    case 3:
        lumakeyMode<N, 3>(mode, source, destination, n);
        break;
    default:
        lumakeyMode<N, 4>(mode, source, destination, n);
        break;
    }
}

// The lowest byte of the source becomes the alpha, and the source's other bytes are shifted out.
// The colour is combined whole, so its top byte must be 0 or it would mix into that alpha.
template <int N>
void fillRGB(uint32_t colour, const uint32_t* source, uint32_t* destination, size_t n)
{
    using U = typename Lanes<N>::U;
    eachPixel<N>(source, destination, n, [=](U p) { return (p << 24) | colour; });
}

// Meant for signed lanes: in unsigned ones a negative result would count as a huge value and end
// at 255 instead of 0.
template <class S>
KY3_LOOP S clampChannel(S c)
{
    return vmin(vmax(c, S{}), splat<S>(255));
}

// Each channel is mixed with the pixel's lightness, the midpoint of its smallest and largest
// channel. k = 256 keeps the colour and k = 0 gives grey. With k = 128, the pixel 200, 100, 50 has
// lightness 125 and base 62, and becomes 162, 112, 87. A k above 256 makes the base negative,
// hence the signed lanes and the clamp.
template <int N>
void saturate(int32_t k, const uint32_t* source, uint32_t* destination, size_t n)
{
    using U = typename Lanes<N>::U;
    using S = typename Lanes<N>::S;
    eachPixel<N>(source, destination, n, [=](U p) {
        const S r = (S)red(p), g = (S)green(p), b = (S)blue(p);
        const S lightness = (vmin(vmin(r, g), b) + vmax(vmax(r, g), b)) >> 1;
        const S base = (lightness * (256 - k)) >> 8;
        return (p & 0xFF000000u) | ((U)clampChannel(base + ((r * k) >> 8)) << 16) |
               ((U)clampChannel(base + ((g * k) >> 8)) << 8) | (U)clampChannel(base + ((b * k) >> 8));
    });
}

template <int N>
void channelSums(const uint32_t* source, size_t n, uint64_t sums[3])
{
    using U = typename Lanes<N>::U;
    // A lane takes at most 65536 pixels of 255 before it is emptied.
    constexpr size_t block = size_t(N) << 16;
    // A full lane holds 65536 x 255 = 16711680, well inside 32 bits. The totals are added to what
    // sums already holds, so the caller sets the starting values, and a long row can be summed in
    // several calls.
    for (size_t start = 0; start < n; start += block) {
        const size_t end = n - start < block ? n : start + block;
        U r{}, g{}, b{};
        size_t i = start;
        for (; i + N <= end; i += N) {
            const U p = load<U>(source + i);
            r += red(p);
            g += green(p);
            b += blue(p);
        }
        // Only the last block can leave a tail, as a full block is a multiple of N. The zero
        // padding adds nothing to the sums.
        if (i < end) {
            uint32_t rest[N] = {};
            __builtin_memcpy(rest, source + i, (end - i) * 4);
            const U p = load<U>(rest);
            r += red(p);
            g += green(p);
            b += blue(p);
        }
        for (int j = 0; j < N; ++j) {
            sums[0] += r[j];
            sums[1] += g[j];
            sums[2] += b[j];
        }
    }
}

// Each channel's distance from its mean is scaled by k / 256. With mean 100 and k = 512, a channel
// of 140 becomes 80 + 100 = 180, and one of 20 becomes -160 + 100 = -60, clamped to 0. The
// distance can be negative, so the lanes must be signed.
template <int N>
void contrast(int32_t k, int32_t meanRed, int32_t meanGreen, int32_t meanBlue, const uint32_t* source,
              uint32_t* destination, size_t n)
{
    using U = typename Lanes<N>::U;
    using S = typename Lanes<N>::S;
    eachPixel<N>(source, destination, n, [=](U p) {
        const S r = clampChannel((((S)red(p) - meanRed) * k >> 8) + meanRed);
        const S g = clampChannel((((S)green(p) - meanGreen) * k >> 8) + meanGreen);
        const S b = clampChannel((((S)blue(p) - meanBlue) * k >> 8) + meanBlue);
        return (p & 0xFF000000u) | ((U)r << 16) | ((U)g << 8) | (U)b;
    });
}

// k0 to k3 scale blue, green, red and alpha in units of 1 / 256. There is no clamp: factors up to
// 256 keep each product inside its byte, while larger ones for the colours can carry into the next
// channel.
template <int N>
void modulate(uint32_t k0, uint32_t k1, uint32_t k2, uint32_t k3, const uint32_t* source, uint32_t* destination,
              size_t n)
{
    using U = typename Lanes<N>::U;
    eachPixel<N>(source, destination, n, [=](U p) {
        // Green and alpha are masked in place instead of being shifted down and up again: green
        // 200 with k1 = 128 gives 25600 = 0x6400, which is 100 already standing in bits 8 to 15.
        return ((blue(p) * k0) >> 8) | ((green(p) * k1) & ~0xFFu) | (((red(p) * k2) >> 8) << 16) |
               (((p >> 24) * k3 & 0xFF00u) << 16);
    });
}

// The bytes of p plus those of up, then less those of down, each step held
// within 0 .. 255 (saturated), N / 4 pixels at a time.
KY3_LOOP Lanes<4>::U addBytesSaturated(Lanes<4>::U p, Lanes<4>::U up, Lanes<4>::U down)
{
#if defined(__SSE2__)
    return (Lanes<4>::U)_mm_subs_epu8(_mm_adds_epu8((__m128i)p, (__m128i)up), (__m128i)down);
#else
    // The cap at 255 comes before the subtraction, as in the saturating instructions: 250 plus 10
    // less 5 gives 250 here, not 255.
    Lanes<4>::U out{};
    for (int lane = 0; lane < 4; ++lane)
        for (int shift = 0; shift < 32; shift += 8) {
            int byte = int((p[lane] >> shift) & 255u) + int((up[lane] >> shift) & 255u);
            byte = (byte > 255 ? 255 : byte) - int((down[lane] >> shift) & 255u);
            out[lane] |= uint32_t(byte < 0 ? 0 : byte) << shift;
        }
    return out;
#endif
}

#if defined(__AVX2__)
KY3_LOOP Lanes<8>::U addBytesSaturated(Lanes<8>::U p, Lanes<8>::U up, Lanes<8>::U down)
{
    return (Lanes<8>::U)_mm256_subs_epu8(_mm256_adds_epu8((__m256i)p, (__m256i)up), (__m256i)down);
}
#endif

// clamp(C + d, 0, 255) of each colour channel is C plus d's size in bytes
// (at most 255, all a channel can gain or lose) added or taken with
// saturation; alpha gains and loses nothing.
template <int N>
void lighten(int32_t d, const uint32_t* source, uint32_t* destination, size_t n)
{
    using U = typename Lanes<N>::U;
    // At most one of gain and loss is not 0. The multiplication repeats the byte in the three
    // colour channels and leaves the alpha byte 0: d = -40 gives gain 0 and loss 0x282828, and d =
    // -256 is held at a loss of 255.
    const uint32_t gain = uint32_t(d > 255 ? 255 : (d < 0 ? 0 : d)) * 0x010101u;
    const uint32_t loss = uint32_t(d < -255 ? 255 : (d > 0 ? 0 : -d)) * 0x010101u;
    const U up = splat<U>(gain), down = splat<U>(loss);
    eachPixel<N>(source, destination, n, [=](U p) { return addBytesSaturated(p, up, down); });
}

// m = 255 leaves every channel as it is, because (C + 1) x 255 >> 8 is C for C from 0 to 255. With
// m = 510, 100 becomes 101 x 510 >> 8 = 201. The largest product for m up to 65536 is 2^24, so no
// lane overflows.
template <int N>
void brighten(uint32_t m, const uint32_t* source, uint32_t* destination, size_t n)
{
    using U = typename Lanes<N>::U;
    eachPixel<N>(source, destination, n, [=](U p) {
        const U top = splat<U>(255u);
        return (p & 0xFF000000u) | (vmin((red(p) + 1u) * m >> 8, top) << 16) |
               (vmin((green(p) + 1u) * m >> 8, top) << 8) | vmin((blue(p) + 1u) * m >> 8, top);
    });
}

// ((p >> 24) x k) >> 8 in the alpha byte's place: the high 16 bits of each
// lane, A << 8 once the red byte is masked off, times k in 16 bits keeps the
// product's high half, (A x (k mod 2^16)) >> 8, whose low byte is the one of
// (A x k) >> 8 for every k (the product's bits 8 to 15 never depend on k's
// upper half, wrapped or not).
KY3_LOOP Lanes<4>::U scaledAlpha(Lanes<4>::U p, uint32_t k)
{
#if defined(__SSE2__)
    // The factor stands in the high half of each lane only, so the low half multiplies to 0. For A
    // = 200 and k = 128 the high half gives 51200 x 128 >> 16 = 100 in bits 16 to 23, and the
    // shift by 8 lifts it into the alpha byte.
    return (Lanes<4>::U)_mm_mulhi_epu16((__m128i)(p & 0xFF000000u), _mm_set1_epi32(int(k << 16))) << 8;
#else
    return ((p >> 24) * k >> 8) << 24;
#endif
}

#if defined(__AVX2__)
KY3_LOOP Lanes<8>::U scaledAlpha(Lanes<8>::U p, uint32_t k)
{
    return (Lanes<8>::U)_mm256_mulhi_epu16((__m256i)(p & 0xFF000000u), _mm256_set1_epi32(int(k << 16))) << 8;
}
#endif

template <int N>
void scaleAlpha(uint32_t k, const uint32_t* source, uint32_t* destination, size_t n)
{
    using U = typename Lanes<N>::U;
    eachPixel<N>(source, destination, n, [=](U p) { return (p & 0x00FFFFFFu) | scaledAlpha(p, k); });
}

template <int N>
void copy(const uint32_t* source, uint32_t* destination, size_t n)
{
    using U = typename Lanes<N>::U;
    eachPixel<N>(source, destination, n, [](U p) { return p; });
}

// --- Noise ----------------------------------------------------------------------

constexpr uint32_t kNoiseMultiplier = 1664525u;
// noiseJump in Ky3PixelKernels.cpp holds the same multiplier and addend as literals. They must
// change together, or jumping ahead and stepping would give different sequences.
constexpr uint32_t kNoiseAddend = 32767u;

KY3_LOOP uint32_t noiseStep(uint32_t s)
{
    return s * kNoiseMultiplier + kNoiseAddend;
}

// The generator stepped n times as one step s -> s x multiplier + addend.
KY3_LOOP void jump(uint32_t n, uint32_t& multiplier, uint32_t& addend)
{
    // Starts from the step that changes nothing and composes one more step each time; n = 2 gives
    // multiplier M x M and addend A x M + A. The loop is short, since n is at most 8 lanes times
    // the draws per pixel.
    multiplier = 1;
    addend = 0;
    for (uint32_t i = 0; i < n; ++i) {
        multiplier *= kNoiseMultiplier;
        addend = addend * kNoiseMultiplier + kNoiseAddend;
    }
}

// Lane j of the run's vector holds the generator for pixel j: the alpha
// generator steps once a pixel, the colour generator q times; each vector
// moves its lanes N pixels on.
template <int N>
void noise(const Ky3NoiseRun& run, const uint32_t* source, uint32_t* destination, size_t n)
{
    using U = typename Lanes<N>::U;
    U alpha, colour;
    uint32_t a = run.alphaSeed, c = run.colourSeed;
    for (int j = 0; j < N; ++j) {
        // The seeds are the values before the first pixel, so each generator steps before its lane
        // is filled.
        a = noiseStep(a);
        alpha[j] = a;
        c = noiseStep(c);
        colour[j] = c;
        // Skips the pixel's remaining colour draws, so that each lane holds its pixel's first one.
        // With q = 3 the lanes hold draws 1, 4, 7 and so on.
        for (uint32_t extra = 1; extra < run.q; ++extra)
            c = noiseStep(c);
    }
    uint32_t alphaMultiplier, alphaAddend, colourMultiplier, colourAddend;
    jump(N, alphaMultiplier, alphaAddend);
    // A vector covers N pixels, so the colour lanes move by N x q draws and the alpha lanes by N.
    jump(N * run.q, colourMultiplier, colourAddend);
    const uint32_t k = run.k;
    // Maps the generator's top byte t onto k .. 255 for k below 256: k = 128 and t = 100 give (100
    // x 128 + 128 x 256) >> 8 = 178. The top byte is used because the low bits of a generator
    // modulo 2^32 repeat after short periods.
    const auto factor = [k](U s) { return ((s >> 24) * (256 - k) + k * 256) >> 8; };
    const bool toAlpha = run.toAlpha, toColor = run.toColor, mono = run.q == 1;
    // Captured by reference because the generators must advance from one vector to the next. A
    // generator moves only when its channel is being changed.
    eachPixel<N>(source, destination, n, [&](U p) {
        if (toAlpha) {
            p = withAlpha(p, ((factor(alpha) + 1u) * (p >> 24)) >> 8);
            alpha = alpha * alphaMultiplier + alphaAddend;
        }
        if (toColor) {
            const U fr = factor(colour);
            U fg = fr, fb = fr;
            if (!mono) {
                // The green and blue factors come from the two draws after the red one, which were
                // skipped when the lanes were filled. With one draw per pixel all three channels
                // share a factor and the noise is grey.
                const U second = colour * kNoiseMultiplier + kNoiseAddend;
                fg = factor(second);
                fb = factor(second * kNoiseMultiplier + kNoiseAddend);
            }
            // Multiplying by the channel plus 1 lets a factor of 255 return the channel unchanged.
            p = (p & 0xFF000000u) | ((((fr * (red(p) + 1u)) >> 8) & 0xFFu) << 16) |
                ((((fg * (green(p) + 1u)) >> 8) & 0xFFu) << 8) | (((fb * (blue(p) + 1u)) >> 8) & 0xFFu);
            colour = colour * colourMultiplier + colourAddend;
        }
        return p;
    });
}

// --- Alpha noise reducer ------------------------------------------------------------

template <int N>
void thresholdAlpha(int level, int limit, const uint32_t* source, uint8_t* plane, size_t n)
{
    using U = typename Lanes<N>::U;
    using S = typename Lanes<N>::S;
    // Alphas below the limit are scaled down and the others pass unchanged: with level 55 and
    // limit 100, alpha 63 becomes 64 x 200 >> 8 = 50, while 100 stays 100.
    const auto threshold = [=](U p) {
        const S a = (S)(p >> 24);
        return (U)(a < splat<S>(limit) ? ((a + 1) * (255 - level)) >> 8 : a);
    };
    size_t i = 0;
    for (; i + N <= n; i += N)
        narrowBytes(threshold(load<U>(source + i)), plane + i);
    if (i < n) {
        uint32_t in[N] = {};
        uint8_t out[N];
        __builtin_memcpy(in, source + i, (n - i) * 4);
        narrowBytes(threshold(load<U>(in)), out);
        __builtin_memcpy(plane + i, out, n - i);
    }
}

template <int N>
void alphaFromPlane(const uint8_t* plane, const uint32_t* source, uint32_t* destination, size_t n)
{
    using U = typename Lanes<N>::U;
    size_t i = 0;
    for (; i + N <= n; i += N)
        store(destination + i, withAlpha(load<U>(source + i), widen<N>(plane + i)));
    // The plane bytes are padded as well as the pixels, since widening always reads N of them and
    // the plane may end sooner.
    if (i < n) {
        uint32_t in[N] = {};
        uint8_t alphas[N] = {};
        uint32_t out[N];
        __builtin_memcpy(in, source + i, (n - i) * 4);
        __builtin_memcpy(alphas, plane + i, n - i);
        store(out, withAlpha(load<U>(in), widen<N>(alphas)));
        __builtin_memcpy(destination + i, out, (n - i) * 4);
    }
}

// The smoothed alpha of N columns from x on: the mean of the 8 neighbours
// pulls a value above it down.
template <int N>
KY3_LOOP typename Lanes<N>::U settled(int smooth, const uint8_t* above, const uint8_t* row, const uint8_t* below)
{
    using U = typename Lanes<N>::U;
    // Reads columns x - 1 to x + N of the rows above and below and the same span of the row
    // itself, so a column must exist on either side. The centre is left out of the sum, which is
    // at most 8 x 255 = 2040.
    const U sum = widen<N>(above - 1) + widen<N>(above) + widen<N>(above + 1) + widen<N>(row - 1) +
                  widen<N>(row + 1) + widen<N>(below - 1) + widen<N>(below) + widen<N>(below + 1);
    const U mean = sum >> 3;
    const U v = widen<N>(row);
    // Values at or below the mean are kept, so flat areas and dips do not change. The weights add
    // up to 255 while the shift divides by 256: with smooth 128, mean 100 and value 200, the
    // result is (12800 + 25400) >> 8 = 149.
    return v > mean ? (mean * uint32_t(smooth) + v * uint32_t(255 - smooth)) >> 8 : v;
}

template <int N>
void settleRow(int smooth, const uint8_t* above, const uint8_t* row, const uint8_t* below, const uint32_t* source,
               uint32_t* destination, size_t first, size_t end)
{
    using U = typename Lanes<N>::U;
    // Neighbours are read from the plane and never from the destination, so storing a result does
    // not affect the columns after it.
    size_t x = first;
    for (; x + N <= end; x += N)
        store(destination + x, withAlpha(load<U>(source + x), settled<N>(smooth, above + x, row + x, below + x)));
    if (x < end) {
        // The plane bytes from x - 1 to end, the ones after them 0.
        const size_t left = end - x;
        uint8_t a[N + 2] = {}, r[N + 2] = {}, b[N + 2] = {};
        // Index 0 of each copy is column x - 1, which is why the pointers passed on start at 1.
        // The left + 2 bytes include the right neighbour of the last real column, so the zeros
        // after them reach only lanes that are dropped.
        __builtin_memcpy(a, above + x - 1, left + 2);
        __builtin_memcpy(r, row + x - 1, left + 2);
        __builtin_memcpy(b, below + x - 1, left + 2);
        uint32_t in[N] = {};
        uint32_t out[N];
        __builtin_memcpy(in, source + x, left * 4);
        store(out, withAlpha(load<U>(in), settled<N>(smooth, a + 1, r + 1, b + 1)));
        __builtin_memcpy(destination + x, out, left * 4);
    }
}

// --- Horizontal blur ------------------------------------------------------------------

// Channel sums of the 2r + 1 pixels around each one, slid along the row.
void hBlurRow(const uint32_t* padded, uint32_t r, uint32_t weight, uint32_t* out, size_t w)
{
    // The first r padded pixels have one colour, so a multiplication stands for adding them. After
    // the loop the sum covers pixels 0 to 2r - 1, one short of a full window, and the first step
    // along the row adds the last one.
    U4 sum = widenPixels<4>(padded) * r;
    for (uint32_t i = r; i < 2 * r; ++i)
        sum += widenPixels<4>(padded + i);
    const uint32_t* entering = padded + 2 * r;
    for (size_t x = 0; x < w; ++x) {
        sum += widenPixels<4>(entering + x);
        // The weight is a fraction in units of 2^-20. For r = 1, a sum of 300 with weight 349526
        // gives 104857800 >> 20 = 100.
        narrowPixels((sum * weight) >> 20, out + x);
        // The window's leftmost pixel goes out after the output is written, leaving the sum one
        // pixel short again for the next x.
        sum -= widenPixels<4>(padded + x);
    }
}

// --- Box blurs --------------------------------------------------------------------

template <int N>
void addRow4(uint32_t* sums, const uint32_t* entering, const uint32_t* leaving, size_t w)
{
    using U = typename Lanes<N>::U;
    constexpr size_t P = N / 4;  // pixels a vector
    size_t x = 0;
    // Without a leaving row the sums only grow, as while a window is being filled. Testing once
    // here keeps the branch out of the loops.
    if (leaving == nullptr) {
        for (; x + P <= w; x += P)
            store(sums + 4 * x, load<U>(sums + 4 * x) + widenPixels<N>(entering + x));
        // Runs only for N = 8 and an odd w: a vector then holds two pixels, and the last one is
        // added with 4 lanes.
        for (; x < w; ++x)
            store(sums + 4 * x, load<U4>(sums + 4 * x) + widenPixels<4>(entering + x));
        return;
    }
    for (; x + P <= w; x += P)
        store(sums + 4 * x, load<U>(sums + 4 * x) + widenPixels<N>(entering + x) - widenPixels<N>(leaving + x));
    for (; x < w; ++x)
        store(sums + 4 * x, load<U4>(sums + 4 * x) + widenPixels<4>(entering + x) - widenPixels<4>(leaving + x));
}

template <int N>
void addRow1(uint32_t* sums, const uint32_t* entering, const uint32_t* leaving, size_t w)
{
    using U = typename Lanes<N>::U;
    size_t x = 0;
    if (leaving == nullptr) {
        for (; x + N <= w; x += N)
            store(sums + x, load<U>(sums + x) + (load<U>(entering + x) >> 24));
        for (; x < w; ++x)
            sums[x] += entering[x] >> 24;
        return;
    }
    for (; x + N <= w; x += N)
        store(sums + x, load<U>(sums + x) + (load<U>(entering + x) >> 24) - (load<U>(leaving + x) >> 24));
    // The difference may wrap below 0, but adding it modulo 2^32 still gives the right sum.
    for (; x < w; ++x)
        sums[x] += (entering[x] >> 24) - (leaving[x] >> 24);
}

void prefix4(const uint32_t* sums, uint32_t* running, size_t w)
{
    // Every entry includes its own column, so the difference of two entries is the sum of the
    // columns after the first up to and including the second. Each total depends on the one
    // before, so the row is walked one pixel at a time.
    U4 total{};
    for (size_t x = 0; x < w; ++x) {
        total += load<U4>(sums + 4 * x);
        store(running + 4 * x, total);
    }
}

void prefix1(const uint32_t* sums, uint32_t* running, size_t w)
{
    uint32_t total = 0;
    for (size_t x = 0; x < w; ++x) {
        total += sums[x];
        running[x] = total;
    }
}

template <int N>
void boxMeans4(const uint32_t* running, size_t w, size_t ex, uint32_t weight, uint32_t* out)
{
    using U = typename Lanes<N>::U;
    constexpr size_t P = N / 4;
    // w must be greater than 2 x ex. Means are computed only for columns ex to w - ex - 1, where
    // both running sums lie inside the row, and the edge columns need at least one of them to
    // copy.
    const size_t end = w - ex;
    size_t x = ex;
    // Running sums may wrap over a long row; the unsigned difference stays right as long as the
    // box's own sum, times the weight, fits in 32 bits.
    for (; x + P <= end; x += P)
        narrowPixels((load<U>(running + 4 * (x + ex)) - load<U>(running + 4 * (x - ex))) * weight >> 20, out + x);
    for (; x < end; ++x)
        narrowPixels((load<U4>(running + 4 * (x + ex)) - load<U4>(running + 4 * (x - ex))) * weight >> 20, out + x);
    // The edges come last because they repeat the first and last computed means.
    for (x = 0; x < ex; ++x)
        out[x] = out[ex];
    for (x = end; x < w; ++x)
        out[x] = out[end - 1];
}

template <int N>
void boxMeans1(const uint32_t* running, const uint32_t* in, size_t w, size_t ex, uint32_t weight, uint32_t* out)
{
    using U = typename Lanes<N>::U;
    const size_t end = w - ex;
    const auto mean = [weight](U high, U low) { return ((high - low) * weight >> 20) & 0xFFu; };
    size_t x = ex;
    for (; x + N <= end; x += N)
        store(out + x, withAlpha(load<U>(in + x), mean(load<U>(running + x + ex), load<U>(running + x - ex))));
    // The two running sums are padded separately, as a full vector at x + ex could read past the
    // end of the row.
    if (x < end) {
        const size_t left = end - x;
        uint32_t high[N] = {}, low[N] = {}, colours[N] = {}, result[N];
        __builtin_memcpy(high, running + x + ex, left * 4);
        __builtin_memcpy(low, running + x - ex, left * 4);
        __builtin_memcpy(colours, in + x, left * 4);
        store(result, withAlpha(load<U>(colours), mean(load<U>(high), load<U>(low))));
        __builtin_memcpy(out + x, result, left * 4);
    }
    // Only the alpha is repeated outwards; the edge pixels keep their own colours from the input.
    // Both alphas are read from the finished middle columns before the edges are written.
    const U first = splat<U>(out[ex] >> 24), last = splat<U>(out[end - 1] >> 24);
    eachPixel<N>(in, out, ex, [first](U p) { return withAlpha(p, first); });
    eachPixel<N>(in + end, out + end, ex, [last](U p) { return withAlpha(p, last); });
}

template <int N>
void boxAlpha(const Ky3BoxRowAlpha& alpha, size_t w, size_t ex, uint32_t* out)
{
    using U = typename Lanes<N>::U;
    const size_t end = w - ex;
    const uint32_t midK = alpha.midK, midShift = alpha.midShift;
    // A factor of 1 with no shift would return each alpha unchanged, so the pass is skipped.
    // Otherwise midK = 3 and midShift = 2 turn alpha 200 into 600 >> 2 = 150.
    if (midK != 1 || midShift != 0)
        eachPixelAt<N>(out, ex, end, [=](U p, U) { return withAlpha(p, (p >> 24) * midK >> midShift & 0xFFu); });
    const uint32_t columnStep = alpha.columnStep, bandK = alpha.bandK, bandShift = alpha.bandShift;
    // The band value of a column: its distance from the outer edge times the step of its alpha.
    const auto banded = [=](U p, U distance) {
        // The step is a fraction in units of 2^-24: alpha 128 with columnStep 65536 makes 2^23,
        // half a unit per column, so distance 4 gives a band value of 2. The products are taken in
        // 32 bits and must fit there.
        const U band = (distance * ((p >> 24) * columnStep)) >> 24;
        return withAlpha(p, (band * bandK) >> bandShift & 0xFFu);
    };
    // Distances run from 0 to ex - 1 on the left and from ex down to 1 on the right, so column 0
    // gets alpha 0.
    eachPixelAt<N>(out, 0, ex, [&](U p, U x) { return banded(p, x); });
    const uint32_t width = uint32_t(w);
    eachPixelAt<N>(out, end, w, [&](U p, U x) { return banded(p, width - x); });
}

// --- The table ---------------------------------------------------------------------

template <int N>
constexpr Ky3PixelKernelTable makeTable(const char* name)
{
    // The entries fill Ky3PixelKernelTable by position, so their order must match its members.
    // Several neighbours share a signature, such as addRow4 and addRow1, and the compiler would
    // accept them swapped. hBlurRow, prefix4 and prefix1 take no N and use 4 lanes or one at most.
    return {
        name,
        chromaKey<N>,
        lumakey<N>,
        fillRGB<N>,
        saturate<N>,
        channelSums<N>,
        contrast<N>,
        modulate<N>,
        lighten<N>,
        brighten<N>,
        scaleAlpha<N>,
        noise<N>,
        copy<N>,
        thresholdAlpha<N>,
        alphaFromPlane<N>,
        settleRow<N>,
        hBlurRow,
        addRow4<N>,
        addRow1<N>,
        prefix4,
        prefix1,
        boxMeans4<N>,
        boxMeans1<N>,
        boxAlpha<N>,
    };
}

#undef KY3_LOOP

}  // namespace loops
}  // namespace
