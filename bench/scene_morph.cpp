// Morph drawing of a 20,000-point mesh (points, normals and colours interpolated between two
// frames) into a renderer that records nothing, beside a bare interpolate-and-normalise loop
// over the same arrays.
#include <benchmark/benchmark.h>

#include <cmath>

#include "Pexa3DShape.h"
#include "PexaAnimElements.h"

namespace
{
size_t const kPoints = 20000;

// Takes every call and does nothing.
class NullRenderer : public PexaRendererInterface
{
public:
    unsigned long get_requirement_flags() override { return 0; }
    void get_view_bounds(PexaRect& bounds) override { bounds = PexaRect{0, 0, 64, 64}; }
    void clear_all_buffers(const PexaFARGBColor&) override {}
    void clear_colorbuffer(const PexaFARGBColor&, PexaRect*) override {}
    void clear_zbuffer(PexaRect*) override {}
    void set_zbuffer_write(pxt_ZBufferWrite) override {}
    void set_zbuffer_test(pxt_ZBufferTest) override {}
    void set_zbuffer_func(pxt_ZBufferFunc) override {}
    void enable_clipping_rect(bool) override {}
    void set_clipping_rect(const PexaRect&) override {}
    void set_model_view(PexaMatrix_4x4&) override {}
    void set_projection(PexaMatrix_4x4&) override {}
    void enable_lighting() override {}
    void disable_lighting() override {}
    long get_max_lights() override { return 8; }
    void start_light_edit() override {}
    void end_light_edit() override {}
    void enable_light(long) override {}
    void disable_light(long) override {}
    void set_light_type(long, pxt_LightType) override {}
    void set_light_pos(long, Pexa3DPoint&) override {}
    void set_light_dir(long, Pexa3DVector&) override {}
    void set_light_ambient(long, const PexaFARGBColor&) override {}
    void set_light_diffuse(long, const PexaFARGBColor&) override {}
    void set_light_specular(long, const PexaFARGBColor&) override {}
    void set_light_attenuation(long, float, float, float, float) override {}
    void set_light_spot_cutoff(long, float) override {}
    void set_light_spot_exponent(long, float) override {}
    void set_light_global_ambient(const PexaFARGBColor&) override {}
    void set_material(const PexaFARGBColor&, const PexaFARGBColor&, const PexaFARGBColor&, const PexaFARGBColor&,
                      float) override
    {
    }
    void set_blend(pxt_Blend) override {}
    void set_blend_func(pxt_BlendFunc, pxt_BlendFunc) override {}
    void set_blend_func_separate(pxt_BlendFunc, pxt_BlendFunc, pxt_BlendFunc, pxt_BlendFunc) override {}
    void set_blend_equation(pxt_BlendEquation) override {}
    void set_override_material_fill_mode(bool) override {}
    void set_fill_mode(pxt_FillMode) override {}
    void set_shade_mode(pxt_ShadeMode) override {}
    void enable_faceculling() override {}
    void disable_faceculling() override {}
    void set_texture(PexaCanvas*) override {}
    void set_extra_texture_passes(PexaExtraTexturePassSet*) override {}
    long get_max_texture_passes() override { return 4; }
    void set_texture_address_mode(pxt_TextureAddressMode) override {}
    void set_texture_color_operation(pxt_TextureColorOperation) override {}
    void draw(std::vector<PexaRenderVertex>&, pxt_RenderDrawMode) override {}
    void draw_surface(PexaCanvas*, float, float, float, float, float, const PexaFARGBColor&,
                      const PexaFARGBColor&) override
    {
    }
    void start_surface_quad(PexaCanvas*) override {}
    void end_surface_quad() override {}
    void draw_surface_quad(Pexa3DPoint&, Pexa3DPoint&, Pexa3DPoint&, Pexa3DPoint&, const PexaFARGBColor&,
                           const PexaFARGBColor&) override
    {
    }
    void draw_shape(Pexa3DShape*, bool&, PexaRendererOverrideVertexList* list) override
    {
        benchmark::DoNotOptimize(list);
    }
    void start_picking(unsigned long) override {}
    std::vector<PexaPickHit>* end_picking() override { return nullptr; }
    void set_picking_id(unsigned long) override {}
    PexaPickRequest* get_pick_mode() override { return nullptr; }
    void flush_pipeline() override {}
    void enable_fog(bool) override {}
    void set_fog_density(float) override {}
    void set_fog_color(const PexaFARGBColor&) override {}
    void set_fog_range(float, float) override {}
    void enable_texture_persp(bool) override {}
    void enable_override_viewport_bounds(const PexaRect&) override {}
    void disable_override_viewport_bounds() override {}
};

// Frame k's point i lies on a ring; its normal points outwards and up; its colour shades.
void fill(Pexa3DMorphAnimFrame& f, float k)
{
    f.points.resize(kPoints);
    f.normals.resize(kPoints);
    f.colors.resize(kPoints);
    for (size_t i = 0; i < kPoints; i++)
    {
        float const a = float(i) * 0.001f + k;
        f.points[i] = Pexa3DPoint(std::cos(a) * 10, std::sin(a) * 10, k);
        f.normals[i] = Pexa3DVector(std::cos(a), std::sin(a), 0.5f + k);
        f.colors[i] = PexaFARGBColor{k, 1 - k, 0.5f, 1};
    }
}

// A morph element halfway through the first of two frames of a 20,000-point mesh.
struct Scene
{
    Pexa3DShape mesh;
    Pexa3DMorphAnimDef def;
    Pexa3DMorphAnimFrame* first = static_cast<Pexa3DMorphAnimFrame*>(def.create_frame(0));
    Pexa3DMorphAnimFrame* second = static_cast<Pexa3DMorphAnimFrame*>(def.create_frame(0));
    Pexa3DMorphAnim element;

    Scene()
    {
        mesh.points.resize(kPoints);
        mesh.normals.resize(kPoints);
        mesh.colors.resize(kPoints);
        fill(*first, 0);
        fill(*second, 1);
        element.set_shape(&mesh);
        element.set_anim_def(&def);
        element.morph_flags = pxmorph_Points | pxmorph_Normals | pxmorph_Colors;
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
        benchmark::DoNotOptimize(Pexa3DMorphAnim::inormal_buffer.data());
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
    float const f = scene.element.morph_factor;
    Pexa3DMorphAnimFrame const& c = *scene.first;
    Pexa3DMorphAnimFrame const& d = *scene.second;
    for (auto _ : state)
    {
        for (size_t i = 0; i < kPoints; i++)
        {
            points[i].x = c.points[i].x + (d.points[i].x - c.points[i].x) * f;
            points[i].y = c.points[i].y + (d.points[i].y - c.points[i].y) * f;
            points[i].z = c.points[i].z + (d.points[i].z - c.points[i].z) * f;
        }
        for (size_t i = 0; i < kPoints; i++)
        {
            float const x = c.normals[i].x + (d.normals[i].x - c.normals[i].x) * f;
            float const y = c.normals[i].y + (d.normals[i].y - c.normals[i].y) * f;
            float const z = c.normals[i].z + (d.normals[i].z - c.normals[i].z) * f;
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
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kPoints));
}
BENCHMARK(BM_BareInterpolateAndNormalise);
} // namespace

BENCHMARK_MAIN();
