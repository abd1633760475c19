// The engine's colour types. Every multi-channel type stores red first and alpha last.
#pragma once

#include <cstdint>

// Float colour of renderer calls and of the float drawing front ends, channels 0 to 1.
struct PexaFARGBColor
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 0.0f;
};

// 16-bit integer colour of canvas drawing, channels 0 to 65535.
struct PexaARGBColor
{
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;
    uint16_t alpha = 0;

    PexaARGBColor() = default;
    PexaARGBColor(uint16_t r, uint16_t g, uint16_t b, uint16_t a) : red(r), green(g), blue(b), alpha(a) {}
    // Each channel times 65535, truncated toward zero.
    explicit PexaARGBColor(PexaFARGBColor const& f);

    // Blends other over this by other's alpha; alpha becomes the larger of the two.
    // precise divides by 65535, otherwise the sum is shifted right by 16.
    void apply(PexaARGBColor const& other, bool precise);
    // Adds the colour with the smaller alpha, scaled by its alpha, to the one with the larger alpha.
    void scaled_add(PexaARGBColor const& other, bool precise);
};

// 16-bit colour without alpha, with packers to and from 32-bit and 16-bit (5-5-5) pixel words.
struct PexaRGBColor
{
    uint16_t red = 0;
    uint16_t green = 0;
    uint16_t blue = 0;

    PexaRGBColor() = default;
    PexaRGBColor(uint16_t r, uint16_t g, uint16_t b) : red(r), green(g), blue(b) {}

    uint32_t getrgb32bits() const;
    void setrgb32bits(uint32_t v);
    uint32_t getbgr32bits() const;
    void setbgr32bits(uint32_t v);
    uint8_t getred8bits() const;
    uint8_t getgreen8bits() const;
    uint8_t getblue8bits() const;
    void setred8bits(uint8_t c);
    void setgreen8bits(uint8_t c);
    void setblue8bits(uint8_t c);
    uint16_t getrgb16bits() const;
    void setrgb16bits(uint16_t v);
    uint16_t getbgr16bits() const;
    void setbgr16bits(uint16_t v);

    // Blends other over this by other's alpha; nothing changes when that alpha is 0.
    void apply(PexaARGBColor const& other, bool precise);
};

// One 32-bit word 0xRRGGBBAA through which a canvas pixel is read.
struct PexaPackedRGBAColor
{
    uint32_t value = 0;

    PexaPackedRGBAColor() = default;
    explicit PexaPackedRGBAColor(uint32_t v) : value(v) {}

    // Each 8-bit channel c becomes c * 257.
    void get(uint16_t& alpha, uint16_t& red, uint16_t& green, uint16_t& blue) const;
};
