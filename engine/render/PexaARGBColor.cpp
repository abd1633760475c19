/*
 * Converts the engine's colours between float, 16-bit channels and packed pixel words, and blends
 * them. Channels are worked on at 16 bits; the packers scale them down to 8 or 5 bits by
 * truncation and up again so that the largest code gives 65535. Blending goes through one weighted
 * sum, whose division is either exact or a cheaper shift, as the caller's precise flag says.
 */
#include "PexaARGBColor.h"

#include <algorithm>

namespace {

uint16_t float_channel(float f)
{
    // A half gives 32767.5 and is stored as 32767. The negated comparison below also turns NaN
    // into 0, since a comparison with NaN is false.
    float const v = f * 65535.0f;
    // Out-of-range floats are held to the channel's range instead of overflowing the conversion.
    if (!(v > 0.0f))
        return 0;
    if (v >= 65535.0f)
        return 65535;
    return static_cast<uint16_t>(v);
}

uint16_t divide(uint64_t sum, bool precise)
{
    // The shift divides by 65536 and so comes out slightly low: 65535 * 65535 gives 65535 with the
    // exact division but 65534 with the shift.
    return static_cast<uint16_t>(precise ? sum / 65535u : sum >> 16);
}

uint16_t blend(uint16_t own, uint16_t other, uint16_t a, bool precise)
{
    // The two weights add up to 65535, so the quotient cannot exceed the larger input. Own 1000,
    // other 3000 and a = 32768 sum to 131071000, which gives 2000 precisely and 1999 shifted.
    return divide(uint64_t(own) * (65535u - a) + uint64_t(other) * a, precise);
}

uint32_t to8(uint16_t c) { return uint32_t(c) * 255u / 65535u; }
// The mask lets callers pass a shifted word without clearing its upper bits. The scale is exactly
// 257, so to8 gives the same byte back.
uint16_t from8(uint32_t c) { return static_cast<uint16_t>((c & 255u) * 65535u / 255u); }
uint32_t to5(uint16_t c) { return uint32_t(c) * 31u / 65535u; }
uint16_t from5(uint32_t c) { return static_cast<uint16_t>((c & 31u) * 65535u / 31u); }

} // namespace

PexaARGBColor::PexaARGBColor(PexaFARGBColor const& f)
    : red(float_channel(f.red)), green(float_channel(f.green)), blue(float_channel(f.blue)), alpha(float_channel(f.alpha))
{
}

void PexaARGBColor::apply(PexaARGBColor const& other, bool precise)
{
    uint16_t const a = other.alpha;
    // A transparent colour changes nothing (the shifted division would take one off each channel).
    if (a == 0)
        return;
    alpha = std::max(alpha, a);
    red = blend(red, other.red, a, precise);
    green = blend(green, other.green, a, precise);
    blue = blend(blue, other.blue, a, precise);
}

void PexaARGBColor::scaled_add(PexaARGBColor const& other, bool precise)
{
    // On equal alphas this colour counts as the top one.
    PexaARGBColor const& top = (other.alpha > alpha) ? other : *this;
    PexaARGBColor const& under = (other.alpha > alpha) ? *this : other;
    auto add = [&](uint16_t t, uint16_t u) {
        uint32_t const v = uint32_t(t) + divide(uint64_t(u) * under.alpha, precise);
        return static_cast<uint16_t>(std::min<uint32_t>(v, 65535u));
    };
    // Built in full before the assignment, because top or under refers to this very object.
    PexaARGBColor const result(add(top.red, under.red), add(top.green, under.green), add(top.blue, under.blue), top.alpha);
    *this = result;
}

uint32_t PexaRGBColor::getrgb32bits() const { return (to8(red) << 16) + (to8(green) << 8) + to8(blue); }

void PexaRGBColor::setrgb32bits(uint32_t v)
{
    red = from8(v >> 16);
    green = from8(v >> 8);
    blue = from8(v);
}

uint32_t PexaRGBColor::getbgr32bits() const { return (to8(blue) << 16) + (to8(green) << 8) + to8(red); }

void PexaRGBColor::setbgr32bits(uint32_t v)
{
    red = from8(v);
    green = from8(v >> 8);
    blue = from8(v >> 16);
}

uint8_t PexaRGBColor::getred8bits() const { return static_cast<uint8_t>(to8(red)); }
uint8_t PexaRGBColor::getgreen8bits() const { return static_cast<uint8_t>(to8(green)); }
uint8_t PexaRGBColor::getblue8bits() const { return static_cast<uint8_t>(to8(blue)); }
void PexaRGBColor::setred8bits(uint8_t c) { red = from8(c); }
void PexaRGBColor::setgreen8bits(uint8_t c) { green = from8(c); }
void PexaRGBColor::setblue8bits(uint8_t c) { blue = from8(c); }

uint16_t PexaRGBColor::getrgb16bits() const
{
    return static_cast<uint16_t>((to5(red) << 10) + (to5(green) << 5) + to5(blue));
}

void PexaRGBColor::setrgb16bits(uint16_t v)
{
    // Bit 15 is masked away by from5, so an alpha flag there has no effect.
    red = from5(v >> 10);
    green = from5(v >> 5);
    blue = from5(v);
}

uint16_t PexaRGBColor::getbgr16bits() const
{
    return static_cast<uint16_t>((to5(blue) << 10) + (to5(green) << 5) + to5(red));
}

void PexaRGBColor::setbgr16bits(uint16_t v)
{
    red = from5(v);
    green = from5(v >> 5);
    blue = from5(v >> 10);
}

void PexaRGBColor::apply(PexaARGBColor const& other, bool precise)
{
    uint16_t const a = other.alpha;
    if (a == 0)
        return;
    red = blend(red, other.red, a, precise);
    green = blend(green, other.green, a, precise);
    blue = blend(blue, other.blue, a, precise);
}

void PexaPackedRGBAColor::get(uint16_t& alpha, uint16_t& red, uint16_t& green, uint16_t& blue) const
{
    // 257 spreads a byte over both halves: 0x80 becomes 0x8080 and 255 becomes 65535.
    alpha = static_cast<uint16_t>((value & 255u) * 257u);
    red = static_cast<uint16_t>(((value >> 24) & 255u) * 257u);
    green = static_cast<uint16_t>(((value >> 16) & 255u) * 257u);
    blue = static_cast<uint16_t>(((value >> 8) & 255u) * 257u);
}
