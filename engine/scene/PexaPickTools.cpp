/*
 * Finds where a pick point lands on a projected polygon and tests whether a canvas texel there
 * shows. Both functions turn unusable input into a plain miss: an empty polygon gives no surface
 * hit, and a null canvas or non-finite coordinates give a texel that is not opaque.
 */
#include "PexaPickTools.h"

#include <cmath>

#include "PexaCanvas.h"
#include "PexaMathTools.h"
#include "PexaViewPort.h"

void pexa_pick_surface(std::vector<PexaPickCorner> const& corners, float ndc_x, float ndc_y, PexaMatrix_4x4& model,
                       PexaMatrix_4x4& projection, PexaPickSubResult& sub)
{
    std::vector<PexaProjectPointUV> points(corners.size());
    for (size_t i = 0; i < corners.size(); i++)
    {
        PexaProjectPointUV& p = points[i];
        p.x = corners[i].x;
        p.y = corners[i].y;
        p.z = corners[i].z;
        p.w = 1.0f;
        p.u = corners[i].u;
        p.v = corners[i].v;
        p.q = 0.0f;
    }
    float z = 0.0f, u = 0.0f, v = 0.0f, q = 1.0f;
    bool ok = !points.empty() && PexaMathTools::project_point_uv(points.data(), long(points.size()), ndc_x, ndc_y,
                                                                 model, projection, z, u, v, q, false);
    if (ok)
    {
        sub.u = u;
        sub.v = v;
        sub.q = q;
        sub.surface_hit = 1;
    }
    else
    {
        sub.u = sub.v = 0.0f;
        sub.q = 1.0f;
        sub.surface_hit = 0;
    }
}

bool pexa_pick_texel_opaque(PexaCanvas* canvas, float u, float v)
{
    if (!canvas)
        return false;
    // Every path from here reaches the unlock below, so keep early returns out of this part.
    canvas->lock(1);
    bool opaque = false;
    long w = canvas->width, h = canvas->height;
    if (w > 0 && h > 0 && canvas->pixels && std::isfinite(u) && std::isfinite(v))
    {
        // Coordinates wrap, so the texture repeats. At width 64, u = 1.25 gives 80 and wraps to
        // 16, while u = -0.25 gives -16, which the correction below turns into 48.
        long x = long(std::fmod(double(u) * double(w), double(w)));
        long y = long(std::fmod(double(v) * double(h), double(h)));
        if (x < 0)
            x += w;
        if (y < 0)
            y += h;
        if (x >= 0 && x < w && y >= 0 && y < h)
        {
            uint32_t pixel = canvas->pixels[y * canvas->row_pixels + x];
            // Alpha sits in the top byte of an ARGB pixel and in the lowest byte otherwise.
            uint32_t alpha = canvas->is_argb() ? (pixel >> 24) : (pixel & 0xFF);
            opaque = alpha != 0;
        }
    }
    canvas->unlock();
    return opaque;
}
