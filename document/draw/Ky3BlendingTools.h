// Edge-blend masks for overlapping projectors: a canvas that darkens an image
// toward one edge, with a ramp exponent and a gamma and a mid-ramp level per
// colour channel, laid over an output with a multiplying blend so that the
// two overlapping images sum to an even brightness.
#pragma once

class PexaCanvas;

class Ky3BlendingTools {
public:
    // The edge that gets dark.
    enum Side : int { left = 0, right = 1, top = 2, bottom = 3 };

    // Makes canvas width x height and fills it with the ramp, opaque: across
    // the width for the left and right sides, down the height for the top
    // and bottom ones (row 0 the canvas's first row), dark at the named edge,
    // sampled at pixel centres. The levels are clamped to 0..1. Nothing
    // happens for a null canvas, a width or height of 0 or less, or a
    // parameter that is not a finite number; an unknown side counts as left.
    static void createBlendingCanvas(PexaCanvas* canvas, int side, int width, int height, double p, double gammaRed,
                                     double gammaGreen, double gammaBlue, double levelRed, double levelGreen,
                                     double levelBlue);

    // The ramp at x (0 at the dark edge, 1 at the bright one) as 0..255: 0
    // below 0, 255 above 1; else b = level (2x)^p below 0.5 and
    // 1 - (1 - level) (2 (1 - x))^p from there, and b^(1 / gamma) x 255
    // truncated. A result that is not a finite number gives 0.
    static int blend_alpha_gamma(double x, double p, double gamma, double level);
};
