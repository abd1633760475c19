// The bitmaps the standard button blits for its check-box and radio-button kinds: 32-bit pixels
// row after row, each 0xAARRGGBB once in native order. They are held with each word's bytes in
// the order alpha, red, green, blue, and `pxf_order_bufdata` puts them into native order once,
// before the first use.
#pragma once

#include <cstdint>

class PexaCanvas;

constexpr int pexa_checkbox_size = 14;
constexpr int pexa_radio_size = 13;

extern uint32_t pxs_CheckboxUpData[pexa_checkbox_size * pexa_checkbox_size];
extern uint32_t pxs_CheckboxDownData[pexa_checkbox_size * pexa_checkbox_size];
extern uint32_t pxs_RadioUpData[pexa_radio_size * pexa_radio_size];
extern uint32_t pxs_RadioDownData[pexa_radio_size * pexa_radio_size];

// Whether the four images are in native order.
extern bool pxg_butdata_ordered;

// Sets the flag, then reverses the bytes of every word of the four images. It does not test
// the flag: callers call it only while the flag is clear.
void pxf_order_bufdata();

// Makes `canvas` a copy of an image in native order (size x size pixels), its pixels in ARGB
// order or in the canvas's native order (blits copy words as they are: the orders must match).
void pxf_widget_image_canvas(uint32_t const* image, int size, PexaCanvas& canvas, bool argb);
