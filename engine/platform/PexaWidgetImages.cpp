/*
 * Draws the check-box and radio-button bitmaps in code while static objects are built, then hands
 * out copies of them. The words start in a fixed byte order, alpha first in memory;
 * pxf_order_bufdata must run once before pxf_widget_image_canvas reads them, and a second run on a
 * little-endian processor would undo the first.
 */
#include "PexaWidgetImages.h"

#include <bit>
#include <cmath>

#include "PexaCanvas.h"

uint32_t pxs_CheckboxUpData[pexa_checkbox_size * pexa_checkbox_size];
uint32_t pxs_CheckboxDownData[pexa_checkbox_size * pexa_checkbox_size];
uint32_t pxs_RadioUpData[pexa_radio_size * pexa_radio_size];
uint32_t pxs_RadioDownData[pexa_radio_size * pexa_radio_size];
bool pxg_butdata_ordered = false;

namespace
{

constexpr uint32_t grey(uint32_t n, uint32_t alpha = 255) { return alpha << 24 | n << 16 | n << 8 | n; }

// A pixel as it is held before ordering: its bytes alpha, red, green, blue in memory.
uint32_t held(uint32_t argb)
{
    // On a little-endian processor 0xFF292929 becomes 0x292929FF, which lies in memory as FF 29 29
    // 29.
    return std::endian::native == std::endian::little ? __builtin_bswap32(argb) : argb;
}

void draw_checkbox(uint32_t* image, bool down)
{
    int const n = pexa_checkbox_size;
    for (int y = 0; y < n; ++y)
    {
        for (int x = 0; x < n; ++x)
        {
            uint32_t c = grey(down ? 155 : 206);
            // The outer tests win over the inner ones: at (1, 12) x == 1 decides, so that corner
            // belongs to the top-left bevel. The cross is left with pixels 2 to 11, from (2, 2)
            // and (2, 11) inwards.
            if (x == 0 || y == 0 || x == n - 1 || y == n - 1)
                c = grey(41);
            else if (x == 1 || y == 1)
                c = down ? grey(107) : grey(255);
            else if (x == n - 2 || y == n - 2)
                c = down ? grey(255) : grey(107);
            else if (down && (x == y || x == n - 1 - y))
                c = grey(0);
            image[y * n + x] = held(c);
        }
    }
}

void draw_radio(uint32_t* image, bool down)
{
    int const n = pexa_radio_size;
    double const centre = n / 2.0;
    for (int y = 0; y < n; ++y)
    {
        for (int x = 0; x < n; ++x)
        {
            double const dx = x + 0.5 - centre;
            double const dy = y + 0.5 - centre;
            double const d = std::sqrt(dx * dx + dy * dy);
            uint32_t c = 0;
            // Distances run from pixel centres to the middle at 6.5, outermost ring first: (1, 1)
            // lies 7.07 away and stays transparent, (2, 2) at 5.66 falls in the outline and gets
            // alpha 253. The bevel is light at the upper left when up and at the lower right when
            // down.
            if (d > centre)
                c = 0;
            else if (d > centre - 1.2)
                // The outline's straight runs are opaque; where it turns, nearly.
                c = (std::abs(dx) < 2.5 || std::abs(dy) < 2.5) ? grey(0) : grey(0, 253);
            else if (d > centre - 2.2)
                c = (dx + dy < 0) == !down ? grey(255) : grey(107);
            else if (down && d <= 3.5)
                c = grey(0);
            else
                c = grey(down ? 155 : 206);
            image[y * n + x] = held(c);
        }
    }
}

// The images, drawn before anything runs.
struct DrawnImages
{
    DrawnImages()
    {
        draw_checkbox(pxs_CheckboxUpData, false);
        draw_checkbox(pxs_CheckboxDownData, true);
        draw_radio(pxs_RadioUpData, false);
        draw_radio(pxs_RadioDownData, true);
    }
} const drawn;

void reverse_words(uint32_t* words, int count)
{
    for (int i = 0; i < count; ++i)
        words[i] = __builtin_bswap32(words[i]);
}

} // namespace

void pxf_order_bufdata()
{
    pxg_butdata_ordered = true;
    // Held big-endian: reversed on little-endian processors, as here.
    if constexpr (std::endian::native == std::endian::little)
    {
        reverse_words(pxs_CheckboxUpData, pexa_checkbox_size * pexa_checkbox_size);
        reverse_words(pxs_CheckboxDownData, pexa_checkbox_size * pexa_checkbox_size);
        reverse_words(pxs_RadioUpData, pexa_radio_size * pexa_radio_size);
        reverse_words(pxs_RadioDownData, pexa_radio_size * pexa_radio_size);
    }
}

void pxf_widget_image_canvas(uint32_t const* image, int size, PexaCanvas& canvas, bool argb)
{
    canvas.create(size, size);
    canvas.set_flags(argb ? canvas.flags | pxc_CanvasARGB : canvas.flags & ~uint32_t(pxc_CanvasARGB));
    canvas.lock(kPexaLockWrite);
    if (canvas.pixels)
    {
        for (int y = 0; y < size; ++y)
        {
            for (int x = 0; x < size; ++x)
            {
                uint32_t const word = image[y * size + x];
                // Without argb, alpha moves from the top byte to the lowest: 0xFF9B9B9B becomes
                // 0x9B9B9BFF. Rows step by row_pixels, which may be wider than the image.
                canvas.pixels[y * canvas.row_pixels + x] = argb ? word : (word << 8) | (word >> 24);
            }
        }
    }
    canvas.unlock();
}
