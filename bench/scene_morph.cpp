// Morph drawing of a 20,000-point mesh (points, normals and colours interpolated between two
// frames) into a renderer that records nothing, beside a bare interpolate-and-normalise loop
// over the same arrays.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cmath>

#include "NullRenderer.h"
#include "Pexa3DShape.h"
#include "PexaAnimElements.h"

namespace
{
// Times the drawing of a morph between two frames against a hand-written loop that does the
// interpolation on plain vectors. Both benchmarks build their own Scene, which fills the two
// frames, attaches mesh and definition to the element and advances its time. The bare loop then
// takes its factor from that element, so both sides blend the same data by the same amount. Items
// are points in both.
size_t const kPoints = 20000;

// Frame k's point i lies on a ring; its normal points outwards and up; its colour shades.
void fill(Pexa3DMorphAnimFrame& f, float k)
{
    f.points.resize(kPoints);
    f.normals.resize(kPoints);
    f.colors.resize(kPoints);
    for (size_t i = 0; i < kPoints; i++)
    {
        // Neighbouring points are 0.001 radians apart, so 20,000 of them cover 20 radians, a
        // little over three turns. Adding k turns the second frame by one radian, so the two
        // frames differ in x and y as well as in z.
        float const a = float(i) * 0.001f + k;
        f.points[i] = Pexa3DPoint(std::cos(a) * 10, std::sin(a) * 10, k);
        // These normals are deliberately not of unit length: about 1.118 for k = 0 and 1.803 for k
        // = 1. Their z is 0.5 or 1.5, so a blend between the frames cannot come out as a zero
        // vector.
        f.normals[i] = Pexa3DVector(std::cos(a), std::sin(a), 0.5f + k);
        f.colors[i] = PexaFARGBColor{k, 1 - k, 0.5f, 1};
    }
}

// A morph element halfway through the first of two frames of a 20,000-point mesh.
struct Scene
{
    Pexa3DShape mesh;
    Pexa3DMorphAnimDef def;
    // Members are initialised in the order of declaration, so def has to stand above the two
    // frames that are created from it. The cast is unchecked and relies on def returning morph
    // frames.
    Pexa3DMorphAnimFrame* first = static_cast<Pexa3DMorphAnimFrame*>(def.create_frame(0));
    Pexa3DMorphAnimFrame* second = static_cast<Pexa3DMorphAnimFrame*>(def.create_frame(0));
    Pexa3DMorphAnim element;

    Scene()
    {
        // The mesh gets as many points, normals and colours as each frame has; only the sizes are
        // set here, as the varying data is in the frames.
        mesh.points.resize(kPoints);
        mesh.normals.resize(kPoints);
        mesh.colors.resize(kPoints);
        fill(*first, 0);
        fill(*second, 1);
        element.set_shape(&mesh);
        element.set_anim_def(&def);
        element.morph_flags = pxmorph_Points | pxmorph_Normals | pxmorph_Colors;
        // The time is given in two steps, 0 and then 20, and must be set before morph_factor is
        // read or the element is drawn.
        element.update_logic(0);
        element.update_logic(20);
    }
};

void BM_MorphDraw(benchmark::State& state)
{
    Scene scene;
    NullRenderer renderer;
    for (auto _ : state)
    {
        bool second = false;
        scene.element.render_draw_shape(&renderer, &scene.mesh, second);
        // The buffer is reached through the class, so it is shared by all morph elements rather
        // than owned by this one.
        benchmark::DoNotOptimize(Pexa3DMorphAnim::inormal_buffer.data());
        benchmark::DoNotOptimize(renderer.last_override);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints));
}
BENCHMARK(BM_MorphDraw);

void BM_BareInterpolateAndNormalise(benchmark::State& state)
{
    Scene scene;
    std::vector<Pexa3DPoint> points(kPoints);
    std::vector<Pexa3DVector> normals(kPoints);
    std::vector<PexaFARGBColor> colors(kPoints);
    // Copied once before timing, so the loops work with a constant. It must be read after the
    // Scene is built, because the constructor advances the element.
    float const f = scene.element.morph_factor;
    Pexa3DMorphAnimFrame const& c = *scene.first;
    Pexa3DMorphAnimFrame const& d = *scene.second;
    for (auto _ : state)
    {
        for (size_t i = 0; i < kPoints; i++)
        {
            // With f = 0.5, point 0 goes from (10, 0, 0) and (5.40, 8.41, 1) to about (7.70, 4.21,
            // 0.5).
            points[i].x = c.points[i].x + (d.points[i].x - c.points[i].x) * f;
            points[i].y = c.points[i].y + (d.points[i].y - c.points[i].y) * f;
            points[i].z = c.points[i].z + (d.points[i].z - c.points[i].z) * f;
        }
        for (size_t i = 0; i < kPoints; i++)
        {
            float const x = c.normals[i].x + (d.normals[i].x - c.normals[i].x) * f;
            float const y = c.normals[i].y + (d.normals[i].y - c.normals[i].y) * f;
            float const z = c.normals[i].z + (d.normals[i].z - c.normals[i].z) * f;
            // The blend of two normals needs scaling back to length 1. For point 0 at f = 0.5 it
            // is about (0.77, 0.42, 1.0), of length 1.33, so k is about 0.75. There is no test for
            // zero length, as the z of the frames' normals stays positive.
            float const k = 1.0f / std::sqrt(x * x + y * y + z * z);
            normals[i] = Pexa3DVector(x * k, y * k, z * k);
        }
        for (size_t i = 0; i < kPoints; i++)
        {
            colors[i].red = c.colors[i].red + (d.colors[i].red - c.colors[i].red) * f;
            colors[i].green = c.colors[i].green + (d.colors[i].green - c.colors[i].green) * f;
            colors[i].blue = c.colors[i].blue + (d.colors[i].blue - c.colors[i].blue) * f;
            colors[i].alpha = c.colors[i].alpha + (d.colors[i].alpha - c.colors[i].alpha) * f;
        }
        benchmark::DoNotOptimize(points.data());
        benchmark::DoNotOptimize(normals.data());
        benchmark::DoNotOptimize(colors.data());
        // Makes the compiler treat the three arrays as read, so the stores of one pass cannot be
        // dropped because the next pass overwrites them.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints));
}
BENCHMARK(BM_BareInterpolateAndNormalise);
} // namespace

VEXALO_BENCHMARK_MAIN()
