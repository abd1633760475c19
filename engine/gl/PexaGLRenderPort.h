// The OpenGL render port: carries out every renderer call with fixed-function,
// immediate-mode OpenGL on the current context of its target, caching the
// switches that elements toggle per element.
#pragma once

#include <cstdint>
#include <vector>

#include "PexaRenderPort.h"
#include "PexaRendererInterface.h"

// These are forward declarations because the header only holds pointers to these types, so code
// that uses their members must include their own headers.
class PexaGLCanvas;
class PexaGLRenderTarget;
class Pexa3DMaterial;

// Being both a port and the renderer interface, one object serves the two sides: the target starts
// and ends its frames, and PexaPureGLRenderTarget hands the same object to the viewport to draw
// through. The OpenGL calls go to whichever context is current, so the target has to make its
// context current and enter it first.
class PexaGLRenderPort : public PexaRenderPort, public PexaRendererInterface
{
public:
    // One light of the port as the port last sent it.
    struct Light
    {
        pxt_LightType type = pxlight_Directional;
        // OpenGL measures the cutoff from the cone's axis and takes 0 to 90 degrees, or exactly
        // 180 for no cone. So 45 gives a cone 90 degrees wide.
        float spot_cutoff = 45.0f;
        // A fourth component of 0 makes OpenGL treat the position as a direction, which fits the
        // directional default type; a light with a place needs a value other than 0 there.
        float position[4] = {0.0f, 0.0f, -1.0f, 0.0f};
        float spot_direction[3] = {0.0f, 0.0f, -1.0f};
    };

    // PexaPureGLRenderTarget makes its port inside its own constructor, when the context need not
    // be current yet, so construction cannot count on working OpenGL calls.
    explicit PexaGLRenderPort(PexaGLRenderTarget* target);
    ~PexaGLRenderPort() override;

    // Prepares the frame; false only when the target's window lies wholly
    // outside the screen.
    virtual bool begin_render();
    // Paired with a begin_render that returned true; the pure target skips both the drawing and
    // this call when begin_render returns false.
    virtual void end_render();
    void render() override;
    void capture_frame(PexaCanvas& canvas) override;

    unsigned long get_requirement_flags() override;
    void get_view_bounds(PexaRect& bounds_out) override;
    void clear_all_buffers(const PexaFARGBColor& color) override;
    void clear_colorbuffer(const PexaFARGBColor& color, PexaRect* rect) override;
    // OpenGL clears depth only where depth writes are enabled, so the result depends on the state
    // that set_zbuffer_write controls.
    void clear_zbuffer(PexaRect* rect) override;
    void set_zbuffer_write(pxt_ZBufferWrite write) override;
    void set_zbuffer_test(pxt_ZBufferTest test) override;
    void set_zbuffer_func(pxt_ZBufferFunc func) override;
    void enable_clipping_rect(bool enable) override;
    void set_clipping_rect(const PexaRect& rect) override;
    void set_model_view(PexaMatrix_4x4& matrix) override;
    void set_projection(PexaMatrix_4x4& matrix) override;
    void enable_lighting() override;
    void disable_lighting() override;
    long get_max_lights() override;
    void start_light_edit() override;
    void end_light_edit() override;
    void enable_light(long light) override;
    void disable_light(long light) override;
    void set_light_pos(long light, Pexa3DPoint& position) override;
    void set_light_dir(long light, Pexa3DVector& direction) override;
    void set_light_type(long light, pxt_LightType type) override;
    void set_light_ambient(long light, const PexaFARGBColor& color) override;
    void set_light_diffuse(long light, const PexaFARGBColor& color) override;
    void set_light_specular(long light, const PexaFARGBColor& color) override;
    // Fixed-function OpenGL scales a positional light by 1 / (constant + linear * d + quadratic *
    // d * d). With 1, 0 and 0.25, a point at distance 2 gets 1 / (1 + 1), half the light. OpenGL
    // has no light parameter for a range.
    void set_light_attenuation(long light, float range, float constant, float linear, float quadratic) override;
    void set_light_spot_cutoff(long light, float degrees) override;
    void set_light_spot_exponent(long light, float exponent) override;
    void set_light_global_ambient(const PexaFARGBColor& color) override;
    void enable_faceculling() override;
    void disable_faceculling() override;
    void set_material(const PexaFARGBColor& emission, const PexaFARGBColor& diffuse, const PexaFARGBColor& specular,
                      const PexaFARGBColor& ambient, float shininess) override;
    void set_blend(pxt_Blend blend) override;
    void set_blend_func(pxt_BlendFunc source, pxt_BlendFunc destination) override;
    void set_blend_func_separate(pxt_BlendFunc source_color, pxt_BlendFunc destination_color,
                                 pxt_BlendFunc source_alpha, pxt_BlendFunc destination_alpha) override;
    void set_blend_equation(pxt_BlendEquation equation) override;
    void set_override_material_fill_mode(bool override_fill) override;
    void set_fill_mode(pxt_FillMode mode) override;
    void set_shade_mode(pxt_ShadeMode mode) override;
    void draw(std::vector<PexaRenderVertex>& vertices, pxt_RenderDrawMode mode) override;
    void draw_shape(Pexa3DShape* shape, bool& second_pass, PexaRendererOverrideVertexList* override_list) override;
    void draw_surface(PexaCanvas* canvas, float x, float y, float z, float width, float height,
                      const PexaFARGBColor& color, const PexaFARGBColor& additive) override;
    void start_surface_quad(PexaCanvas* canvas) override;
    void end_surface_quad() override;
    // Takes no canvas, so the quad depends on the one given to start_surface_quad and belongs
    // between that call and end_surface_quad.
    void draw_surface_quad(Pexa3DPoint& p1, Pexa3DPoint& p2, Pexa3DPoint& p3, Pexa3DPoint& p4,
                           const PexaFARGBColor& color, const PexaFARGBColor& additive) override;
    void set_texture(PexaCanvas* canvas) override;
    void set_extra_texture_passes(PexaExtraTexturePassSet* passes) override;
    long get_max_texture_passes() override;
    void set_texture_address_mode(pxt_TextureAddressMode mode) override;
    void set_texture_color_operation(pxt_TextureColorOperation operation) override;
    void flush_pipeline() override;
    // OpenGL wants its selection buffer before selection mode is entered and reports hits only
    // when the mode is left. Ids therefore have to be set between this call and end_picking, and a
    // second pick must wait for the first to end because the buffer is shared.
    void start_picking(unsigned long expected_ids) override;
    std::vector<PexaPickHit>* end_picking() override;
    void set_picking_id(unsigned long id) override;
    PexaPickRequest* get_pick_mode() override;
    void enable_fog(bool enable) override;
    void set_fog_density(float density) override;
    void set_fog_color(const PexaFARGBColor& color) override;
    // OpenGL reads start and end only in linear fog mode and the density only in the exponential
    // modes.
    void set_fog_range(float start, float end) override;
    void enable_texture_persp(bool enable) override;
    void enable_override_viewport_bounds(const PexaRect& rect) override;
    void disable_override_viewport_bounds() override;

    // The canvas's texture for the target, of one of the accepted kinds:
    // found, refreshed when the canvas changed since its last upload, or made
    // with the given options. Null for an empty canvas.
    PexaGLCanvas* find_canvas_texture(PexaCanvas* canvas, unsigned long accepted, unsigned long options);

    pxt_FillMode fill_mode = pxt_FillSolid;
    pxt_ShadeMode shade_mode = pxshade_Smooth;
    // The cached switches are right only while changes go through the port; a direct glEnable or
    // glDisable elsewhere would leave them out of step with the context.
    bool lighting_on = false;
    bool override_material_fill = false;
    bool clipping_on = false;
    // A clip state is a switch and a box together, so this flag and saved_clip_box have to be kept
    // in step.
    bool saved_clipping_on = false;
    bool blend_on = false;
    bool culling_on = false;
    bool picking_on = false;
    int32_t clip_box[4] = {0, 0, 0, 0};
    int32_t saved_clip_box[4] = {0, 0, 0, 0};
    std::vector<Light> lights;
    PexaCanvas* current_texture = nullptr;
    // The texture belongs to the context it was made in and is freed by the target's
    // erase_context, so the pointer must not be used past that point.
    PexaGLCanvas* current_slave = nullptr;
    pxt_TextureAddressMode texture_address_mode = 1;
    pxt_TextureColorOperation texture_color_operation = 1;
    PexaExtraTexturePassSet* extra_passes = nullptr;
    bool imaging = false;
    PexaGLCanvas* quad_slave = nullptr;
    PexaCanvas* quad_canvas = nullptr;
    // -1 until the first call: the context's own state is not known then.
    int zbuffer_write = -1;
    // Held as an int so that -1 can mean unknown here too; starting at a real setting would claim
    // a state the context may not have.
    int zbuffer_test = -1;
    bool other_unit_active = false;
    std::vector<PexaPickHit> pick_hits;
    bool override_viewport_on = false;
    PexaRect override_viewport{};

    // A selection buffer depth (0 .. 2^32 - 1) mapped to -1 .. 1.
    static float map_pick_depth(uint32_t depth);

    // The selection buffer shared by every GL port, used by one pick at a time.
    static std::vector<uint32_t> picking_buffer;
    // A plain static int shared by the whole process, so code that changes it must run on one
    // thread at a time.
    static int nrenderers;

private:
    // Mesh realisations draw through the port's material preparation and switches.
    friend class PexaGL3DShape;

    // The constructor accepts only a PexaGLRenderTarget, so the target can be used as that type,
    // with members such as max_texture_units that prepare_first_render fills in.
    PexaGLRenderTarget* gl_target() const;
    void apply_viewport();
    // glClear is bounded by the scissor box and not by the viewport, so keeping a clear inside a
    // rectangle depends on the scissor state. The mask is a plain unsigned, as this header
    // includes no OpenGL header.
    void clear_rect(unsigned mask, PexaRect* rect);
    // Records live in a std::vector, whose growth moves them, so a pointer to one should not be
    // kept while lights may be added.
    Light* light_record(long light);
    // OpenGL transforms a light's position and spot direction by the model-view matrix in force at
    // the call and stores the result. Later matrix changes do not move the light; it has to be
    // sent again.
    void send_light_position(long light, const Light& record);
    void send_light_color(long light, unsigned parameter, const PexaFARGBColor& color);
    // Texture binds and parameters act on the active unit, so leaving another unit active would
    // send state meant for unit 0 to the wrong place.
    void make_unit0_active();
    void bind_texture_params(PexaCanvas* canvas, unsigned gl_target_kind);
    // Rectangle textures accept clamping but not repeating wrap modes, so the kind of texture
    // matters as well as the mode.
    void apply_wrap(unsigned gl_target_kind, pxt_TextureAddressMode mode);
    // OpenGL stores wrap and filter settings in the texture object, so one canvas drawn with two
    // address modes needs them set again.
    void apply_texture_params(PexaGLCanvas* slave, PexaCanvas* canvas, pxt_TextureAddressMode mode);
    void set_culling(bool on);
    void set_lighting(bool on);
    void set_blending(bool on);
    void prepare_material(Pexa3DMaterial* material);
    void select_pass_set(Pexa3DShape* shape, int32_t pass_set);
    void disable_extra_units();
    void surface_colors(const PexaFARGBColor& color, const PexaFARGBColor& additive);
    // Rectangle textures are addressed in texels instead of 0 to 1: the right edge of an image 300
    // texels wide is at 300, not at 1.
    void begin_rectangle_params(PexaGLCanvas* slave, PexaCanvas* canvas);
    bool frame_started = false;
    // What glShadeModel last received (shade_mode is what elements asked for).
    bool gl_smooth = true;
    int material_light_mode = 0;
    bool material_flat_lit = false;
};
