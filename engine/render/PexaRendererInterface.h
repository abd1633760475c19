// The drawing interface through which scene elements render: the elements never
// talk to the graphics library, they call these operations on the port they are
// given. PexaGLRenderPort is the implementation that draws with OpenGL.
#pragma once

#include <cstdint>
#include <vector>

#include "Pexa3DVector.h"
#include "PexaBlendTable.h"
#include "PexaARGBColor.h"
#include "PexaMatrix_4x4.h"
#include "PexaRect.h"

class PexaCanvas;
class Pexa3DShape;
class PexaPickRequest;
struct PexaExtraTexturePass;

// Fill modes of the renderer and of mesh materials.
enum pxt_FillMode : int
{
    pxt_FillPoints = 0,
    pxt_FillOutlines = 1,
    pxt_FillSolid = 2,
};

enum pxt_ShadeMode : int32_t
{
    pxshade_Flat = 0,
    pxshade_Smooth = 1,
};

// 0 is off, any other value on.
enum pxt_Blend : int32_t
{
    pxblend_Off = 0,
    pxblend_On = 1,
};

enum pxt_BlendEquation : int32_t
{
    pxbleq_Add = 0,
    pxbleq_Subtract = 1,
    pxbleq_ReverseSubtract = 2,
    pxbleq_Min = 3,
    pxbleq_Max = 4,
};

// 1 is on, any other value off.
enum pxt_ZBufferTest : int32_t
{
    pxzt_Off = 0,
    pxzt_On = 1,
};

// 1 is on, any other value off.
enum pxt_ZBufferWrite : int32_t
{
    pxzw_Off = 0,
    pxzw_On = 1,
};

enum pxt_ZBufferFunc : int32_t
{
    pxzf_Never = 0,
    pxzf_Always = 1,
    pxzf_Less = 2,
    pxzf_LessEqual = 3,
    pxzf_Equal = 4,
    pxzf_GreaterEqual = 5,
    pxzf_Greater = 6,
    pxzf_NotEqual = 7,
};

enum pxt_LightType : int32_t
{
    pxlight_Directional = 0,
    pxlight_Point = 1,
    pxlight_Spot = 2,
};

// Texture addressing: 1 wraps, any other value clamps to the edge.
typedef int pxt_TextureAddressMode;
// Texture colour operation: 1 modulates the texture with the vertex colour,
// any other value replaces it.
typedef int pxt_TextureColorOperation;

enum pxt_RenderDrawMode : int32_t
{
    pxdraw_Points = 0,
    pxdraw_Lines = 1,
    pxdraw_LineStrip = 2,
    pxdraw_LineLoop = 3,
    pxdraw_Triangles = 4,
    pxdraw_TriangleStrip = 5,
    pxdraw_TriangleFan = 6,
    pxdraw_Polygon = 7,
};

// Texture coordinates of one extra texture pass at one vertex.
struct PexaExtraTexturePassUV
{
    float u = 0.0f;
    float v = 0.0f;
    bool operator==(PexaExtraTexturePassUV const& o) const { return u == o.u && v == o.v; }
};

// One vertex of the renderer's draw(): the additive colour is added to the
// diffuse red, green and blue (each sum capped at 1); extra_uv holds the
// coordinates for texture units 1, 2, ... in pass order.
struct PexaRenderVertex
{
    Pexa3DPoint point;
    PexaFARGBColor color{};
    float additive_red = 0.0f;
    float additive_green = 0.0f;
    float additive_blue = 0.0f;
    float u = 0.0f;
    float v = 0.0f;
    float normal_x = 0.0f;
    float normal_y = 0.0f;
    float normal_z = 0.0f;
    uint32_t reserved = 0;
    std::vector<PexaExtraTexturePassUV> extra_uv;
};

// Replacements for a mesh's own points, normals and vertex colours during one
// draw_shape call; a null pointer keeps the mesh's own list.
struct PexaRendererOverrideVertexList
{
    std::vector<Pexa3DPoint>* points = nullptr;
    std::vector<Pexa3DVector>* normals = nullptr;
    std::vector<PexaFARGBColor>* colors = nullptr;
};

// One hit of a pick pass: the picking id that was current when the hit was
// drawn and the depth range of the hit, mapped to -1 .. 1.
struct PexaPickHit
{
    uint32_t id = 0;
    float z_min = 0.0f;
    float z_max = 0.0f;
};

// The extra texture passes drawn on texture units 1, 2, ... in list order (one
// pass set of a mesh, or a primitive element's passes); the pass type itself
// belongs to the mesh model.
typedef std::vector<PexaExtraTexturePass> PexaExtraTexturePassSet;

class PexaRendererInterface
{
public:
    virtual ~PexaRendererInterface() = default;

    virtual unsigned long get_requirement_flags() = 0;
    virtual void get_view_bounds(PexaRect& bounds) = 0;

    // Clears colour and depth of the whole port.
    virtual void clear_all_buffers(const PexaFARGBColor& color) = 0;
    // rect is relative to the port; null clears the whole port.
    virtual void clear_colorbuffer(const PexaFARGBColor& color, PexaRect* rect) = 0;
    virtual void clear_zbuffer(PexaRect* rect) = 0;

    virtual void set_zbuffer_write(pxt_ZBufferWrite write) = 0;
    virtual void set_zbuffer_test(pxt_ZBufferTest test) = 0;
    virtual void set_zbuffer_func(pxt_ZBufferFunc func) = 0;

    virtual void enable_clipping_rect(bool enable) = 0;
    virtual void set_clipping_rect(const PexaRect& rect) = 0;

    virtual void set_model_view(PexaMatrix_4x4& matrix) = 0;
    virtual void set_projection(PexaMatrix_4x4& matrix) = 0;

    virtual void enable_lighting() = 0;
    virtual void disable_lighting() = 0;
    virtual long get_max_lights() = 0;
    // Between these two, light positions and directions are in eye coordinates.
    virtual void start_light_edit() = 0;
    virtual void end_light_edit() = 0;
    virtual void enable_light(long light) = 0;
    virtual void disable_light(long light) = 0;
    virtual void set_light_type(long light, pxt_LightType type) = 0;
    virtual void set_light_pos(long light, Pexa3DPoint& position) = 0;
    virtual void set_light_dir(long light, Pexa3DVector& direction) = 0;
    virtual void set_light_ambient(long light, const PexaFARGBColor& color) = 0;
    virtual void set_light_diffuse(long light, const PexaFARGBColor& color) = 0;
    virtual void set_light_specular(long light, const PexaFARGBColor& color) = 0;
    virtual void set_light_attenuation(long light, float range, float constant, float linear, float quadratic) = 0;
    virtual void set_light_spot_cutoff(long light, float degrees) = 0;
    virtual void set_light_spot_exponent(long light, float exponent) = 0;
    virtual void set_light_global_ambient(const PexaFARGBColor& color) = 0;

    virtual void set_material(const PexaFARGBColor& emission, const PexaFARGBColor& diffuse,
                              const PexaFARGBColor& specular, const PexaFARGBColor& ambient, float shininess) = 0;

    virtual void set_blend(pxt_Blend blend) = 0;
    virtual void set_blend_func(pxt_BlendFunc source, pxt_BlendFunc destination) = 0;
    virtual void set_blend_func_separate(pxt_BlendFunc source_color, pxt_BlendFunc destination_color,
                                         pxt_BlendFunc source_alpha, pxt_BlendFunc destination_alpha) = 0;
    virtual void set_blend_equation(pxt_BlendEquation equation) = 0;

    // When set, meshes keep the port's fill mode instead of their materials'.
    virtual void set_override_material_fill_mode(bool override_fill) = 0;
    virtual void set_fill_mode(pxt_FillMode mode) = 0;
    virtual void set_shade_mode(pxt_ShadeMode mode) = 0;
    virtual void enable_faceculling() = 0;
    virtual void disable_faceculling() = 0;

    // Null switches texturing off.
    virtual void set_texture(PexaCanvas* canvas) = 0;
    // Null switches the extra passes off.
    virtual void set_extra_texture_passes(PexaExtraTexturePassSet* passes) = 0;
    virtual long get_max_texture_passes() = 0;
    virtual void set_texture_address_mode(pxt_TextureAddressMode mode) = 0;
    virtual void set_texture_color_operation(pxt_TextureColorOperation operation) = 0;

    virtual void draw(std::vector<PexaRenderVertex>& vertices, pxt_RenderDrawMode mode) = 0;
    // A canvas facing -z, its first row at y + height; an additive colour whose
    // three channels are all negative adds nothing.
    virtual void draw_surface(PexaCanvas* canvas, float x, float y, float z, float width, float height,
                              const PexaFARGBColor& color, const PexaFARGBColor& additive) = 0;
    virtual void start_surface_quad(PexaCanvas* canvas) = 0;
    virtual void end_surface_quad() = 0;
    // Corners lower left, lower right, upper right, upper left of the image.
    virtual void draw_surface_quad(Pexa3DPoint& p1, Pexa3DPoint& p2, Pexa3DPoint& p3, Pexa3DPoint& p4,
                                   const PexaFARGBColor& color, const PexaFARGBColor& additive) = 0;
    // Draws the polygons of one pass: with second_pass false the polygons of
    // unblended materials (second_pass comes back true when blended ones were
    // skipped), with second_pass true only the blended ones (it comes back false).
    virtual void draw_shape(Pexa3DShape* shape, bool& second_pass, PexaRendererOverrideVertexList* override_list) = 0;

    virtual void start_picking(unsigned long expected_ids) = 0;
    // The hits of the pick begun by start_picking; the list belongs to the renderer.
    virtual std::vector<PexaPickHit>* end_picking() = 0;
    virtual void set_picking_id(unsigned long id) = 0;
    // The pick request of the running pick pass, null when not picking.
    virtual PexaPickRequest* get_pick_mode() = 0;
    virtual void flush_pipeline() = 0;

    virtual void enable_fog(bool enable) = 0;
    virtual void set_fog_density(float density) = 0;
    virtual void set_fog_color(const PexaFARGBColor& color) = 0;
    virtual void set_fog_range(float start, float end) = 0;

    virtual void enable_texture_persp(bool enable) = 0;
    virtual void enable_override_viewport_bounds(const PexaRect& bounds) = 0;
    virtual void disable_override_viewport_bounds() = 0;
};
