// The projection of the OpenGL tests and benchmarks: x and y in pixels of a width x height frame
// from its bottom left corner, z passed through.
#pragma once

#include "PexaMatrix_4x4.h"

inline PexaMatrix_4x4 pexa_pixel_projection(int width, int height)
{
    PexaMatrix_4x4 projection;
    for (auto& row : projection.m)
        for (float& v : row)
            v = 0.0f;
    projection.m[0][0] = 2.0f / static_cast<float>(width);
    projection.m[1][1] = 2.0f / static_cast<float>(height);
    projection.m[2][2] = 1.0f;
    projection.m[3][0] = -1.0f;
    projection.m[3][1] = -1.0f;
    projection.m[3][3] = 1.0f;
    projection.hint = 0;
    return projection;
}
