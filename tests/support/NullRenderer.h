// A renderer for benchmarks that measure what the scene and the document
// runtime compute, not what OpenGL draws.
#pragma once

#include <vector>

#include "PexaRendererInterface.h"

// Takes every call and draws nothing; it keeps only what shows that the calls
// were made (so a benchmark's work cannot be optimised away).
class NullRenderer : public PexaRendererInterface
{
public:
    // Surface quads received, and the override list of the last shape.
    long surface_quads = 0;
    // The pointer is stored as passed, never read through or freed here, so it is good for
    // comparing but may dangle once the caller's list is gone. It is null until a shape arrives
    // with a list.
    PexaRendererOverrideVertexList* last_override = nullptr;

    // Zero leaves every flag bit clear, so a caller that tests for a requirement finds none.
    unsigned long get_requirement_flags() override { return 0; }
    // The answer is a constant: neither the clipping rectangle nor the override viewport bounds
    // change it, since both are dropped below. Work that depends on the view size therefore stays
    // the same from run to run.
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
    // A fixed limit that nothing here enforces: the light calls ignore their index, so 8 or -1
    // passes as quietly as 0.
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
    // The vertices are neither read, changed nor counted, so work that ends here leaves no trace
    // in the two public fields.
    void draw(std::vector<PexaRenderVertex>&, pxt_RenderDrawMode) override {}
    void draw_surface(PexaCanvas*, float, float, float, float, float, const PexaFARGBColor&,
                      const PexaFARGBColor&) override
    {
    }
    // Starting a batch does not reset the count, and the pairing with the end call is not checked.
    void start_surface_quad(PexaCanvas*) override {}
    void end_surface_quad() override {}
    void draw_surface_quad(Pexa3DPoint&, Pexa3DPoint&, Pexa3DPoint&, Pexa3DPoint&, const PexaFARGBColor&,
                           const PexaFARGBColor&) override
    {
        // A running total over the object's life: two batches of three quads give 6. To measure
        // one pass, zero it first or take the difference.
        ++surface_quads;
    }
    // The bool reference is left as it came, so the caller must set it beforehand. Each call
    // overwrites the pointer: a shape with a list followed by one without leaves null.
    void draw_shape(Pexa3DShape*, bool&, PexaRendererOverrideVertexList* list) override { last_override = list; }
    void start_picking(unsigned long) override {}
    // Null even after start_picking, so a caller must check the pointer before walking the hits.
    std::vector<PexaPickHit>* end_picking() override { return nullptr; }
    void set_picking_id(unsigned long) override {}
    // Null whatever was started, as no pick request is kept here.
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
