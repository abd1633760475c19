/*
 * Paints an edge-darkening ramp into a canvas. The ramp is computed once per position along the
 * blend direction, packed in the canvas's own pixel format, and then copied into every row or
 * spread across each row. Pixels are written only between lock and unlock.
 */
#include "Ky3BlendingTools.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "PexaARGBColor.h"
#include "PexaCanvas.h"

int Ky3BlendingTools::blend_alpha_gamma(double x, double p, double gamma, double level)
{
    if (x < 0.0)
        return 0;
    if (x > 1.0)
        return 255;
    // Both halves meet at level when x is 0.5. With level 0.5, p 2 and gamma 1, x = 0.25 gives b =
    // 0.125, then 31.875, returned as 31.
    const double b = x < 0.5 ? level * std::pow(2.0 * x, p) : 1.0 - (1.0 - level) * std::pow(2.0 * (1.0 - x), p);
    const double v = std::pow(b, 1.0 / gamma) * 255.0;
    // Out-of-range values keep only their low 8 bits, as an 8-bit channel
    // would; values that are no number at all give 0.
    if (!std::isfinite(v) || std::fabs(v) > 1e9)
        return 0;
    return static_cast<int>(std::trunc(v)) & 0xFF;
}

void Ky3BlendingTools::createBlendingCanvas(PexaCanvas* canvas, int side, int width, int height, double p,
                                            double gammaRed, double gammaGreen, double gammaBlue, double levelRed,
                                            double levelGreen, double levelBlue)
{
    const double parameters[] = {p, gammaRed, gammaGreen, gammaBlue, levelRed, levelGreen, levelBlue};
    if (canvas == nullptr || width <= 0 || height <= 0 ||
        !std::all_of(std::begin(parameters), std::end(parameters), [](double v) { return std::isfinite(v); }))
        return;
    if (side < left || side > bottom)
        side = left;
    const double levels[3] = {std::clamp(levelRed, 0.0, 1.0), std::clamp(levelGreen, 0.0, 1.0),
                              std::clamp(levelBlue, 0.0, 1.0)};
    const double gammas[3] = {gammaRed, gammaGreen, gammaBlue};
    const bool horizontal = side == left || side == right;
    const int n = horizontal ? width : height;

    canvas->create(width, height);
    if (canvas->width != width || canvas->height != height)
        return;  // the pixels could not be had
    canvas->lock(2);
    if (canvas->pixels == nullptr) {
        // The lock is released on this early exit too.
        canvas->unlock();
        return;
    }
    std::vector<uint32_t> ramp(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // With n = 4 the left side samples 0.125, 0.375, 0.625 and 0.875; the right side takes
        // them in reverse.
        const double x = side == left || side == top ? (i + 0.5) / n : (n - i - 0.5) / n;
        uint16_t channel[3];
        // Multiplying by 257 widens 8 bits to 16 exactly: 255 becomes 65535.
        for (int c = 0; c < 3; ++c)
            channel[c] = static_cast<uint16_t>(blend_alpha_gamma(x, p, gammas[c], levels[c]) * 257);
        ramp[static_cast<size_t>(i)] = canvas->pack_color(PexaARGBColor(channel[0], channel[1], channel[2], 0xFFFF));
    }
    for (int row = 0; row < height; ++row) {
        // Rows are row_pixels apart, which need not equal width.
        uint32_t* pixels = canvas->pixels + static_cast<size_t>(row) * static_cast<size_t>(canvas->row_pixels);
        if (horizontal)
            std::copy(ramp.begin(), ramp.end(), pixels);
        else
            std::fill(pixels, pixels + width, ramp[static_cast<size_t>(row)]);
    }
    canvas->unlock();
}
