// Shared steps of the element kinds' picking: surface coordinates of a pick point on a
// projected polygon, and the alpha test of a texel under it.
#pragma once

#include <vector>

#include "PexaMatrix_4x4.h"

class PexaCanvas;
struct PexaPickSubResult;

// One corner of a polygon to project: position and texture coordinates.
struct PexaPickCorner
{
    float x, y, z, u, v;
};

// Fills sub's surface part from the corners projected by model and projection at the
// normalised point (ndc_x, ndc_y): u, v, q and surface_hit 1, or u = v = 0, q = 1 and
// surface_hit 0 when the point does not fall on the polygon.
void pexa_pick_surface(std::vector<PexaPickCorner> const& corners, float ndc_x, float ndc_y, PexaMatrix_4x4& model,
                       PexaMatrix_4x4& projection, PexaPickSubResult& sub);

// Whether the texel at (u, v) of the canvas has a non-zero alpha. A canvas of zero width
// or height has no texel there.
bool pexa_pick_texel_opaque(PexaCanvas* canvas, float u, float v);
