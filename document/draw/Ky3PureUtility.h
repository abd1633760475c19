// Canvas and text helpers of the player runtime that need no platform
// library.
#pragma once

#include <string>

#include "PexaUniString.h"

class PexaCanvas;

class Ky3PureUtility {
public:
    // Scales the whole image of source into the whole of destination (which
    // keeps its size), each axis on its own: an axis that grows samples the
    // source with linear interpolation (positions d * source / destination,
    // held to the last pixel, blended with the next pixel while one exists);
    // an axis that shrinks or keeps its size drops every source pixel into
    // the destination pixel it falls in and averages them, unweighted. The
    // four 8-bit channels of each word are treated alike and independently
    // (alpha does not weight colour), so either pixel order works. Locks
    // source for reading and destination for writing. Nothing is drawn when
    // either canvas is null or has no pixels.
    static void antiAliasedScaleCopy(PexaCanvas* source, PexaCanvas* destination);

    // The size to which the canvas is scaled down for textures and filter
    // work: its width and height (the size a player canvas shows,
    // get_widthEx and get_heightEx), each taken to the largest power of two
    // not above it, capped at 512. When either side is above 511 that is the
    // result (at least 1 on each side); otherwise each side is rounded up to
    // the next power of two (0 stays 0). 640 x 480 gives 512 x 256, 300 x 200
    // gives 512 x 256, 257 x 3 gives 512 x 4, 1024 x 0 gives 512 x 1. A null
    // canvas gives 0 x 0.
    static void computeDownscaleSize(PexaCanvas* canvas, int& width, int& height);

    // 8-bit text made of the low byte of every code unit: the form of names
    // that the engine keeps as 8-bit text (a play layer's engine layer name).
    // Bytes widened by sign extension come back unchanged; other units lose
    // their high byte. For text that leaves the program (files, scripts,
    // property lists) use the UTF-8 conversions of Ky3PlayerTools. A unit
    // whose low byte is 0 stays in the string; its c_str() ends there.
    static std::string convertUniString(const PexaUniString& text);
};
