// Elements that draw a canvas as a textured quad, and the self-drawn surface element.
#pragma once

#include <cstdint>
#include <vector>

#include "PexaARGBColor.h"
#include "PexaElement.h"
#include "PexaRendererInterface.h"
#include "PexaTimeCounter.h"

class PexaCanvas;
class PexaPickRequest;

// Canvas element flags.
enum : uint16_t
{
    pxcanvf_ExplicitSize = 0x1,   // the quad measures width x height instead of the canvas's pixels
};

class PexaCanvasElement : public PexaElement
{
public:
    PexaCanvas* canvas = nullptr;
    PexaFARGBColor diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    PexaFARGBColor additive{0.0f, 0.0f, 0.0f, 0.0f};
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    float offset_z = 0.0f;
    float width = 64.0f;
    float height = 64.0f;
    int32_t blend_src = pxt_One;
    int32_t blend_dst = pxt_Zero;
    int32_t blend_src_alpha = pxt_Zero;
    int32_t blend_dst_alpha = pxt_Zero;
    int32_t blend_equation = 0;
    int32_t align_h = 0;
    int32_t align_v = 0;
    uint16_t canvas_flags = 0;

    PexaCanvasElement() = default;
    ~PexaCanvasElement() override;

    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override;
    void reset() override;
    void update_logic(float elapsed) override;
    bool render_reject(PexaMatrix_4x4& model, PexaMatrix_4x4& projection, PexaRendererInterface* renderer) override;
    void render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4& camera,
                         PexaMatrix_4x4& projection, std::list<PexaLight*>* lights, unsigned short pass) override;
    bool validate_closer_hit(PexaPickResult& result, PexaPickSubResult& sub) override;

    virtual void set_canvas(PexaCanvas* c);
    virtual void process_canvas_picking(PexaPickRequest* request, std::vector<PexaPickHit>* hits,
                                        PexaMatrix_4x4& model, PexaMatrix_4x4& projection);
    virtual void process_canvas_surface_picking(PexaPickRequest* request, PexaPickResult& result,
                                                PexaMatrix_4x4& model, PexaMatrix_4x4& projection);
    virtual void compute_auto_align();
    virtual void get_canv_wordsize(float& w, float& h);
    // Draws the canvas as the quad of render_geometry (size w x h at the
    // offsets, with the element's colours), after the model matrix, blending
    // and fill state are set. The base draws it through the renderer.
    virtual void draw_canvas(PexaRendererInterface* renderer, float w, float h);

    static PexaDBObject* db_builder();
};

// Sets blending on the renderer from four factors and an equation: off for One, Zero,
// Zero, Zero; the plain function when both alpha factors are Zero, else the separate one.
void pexa_apply_blend(PexaRendererInterface* renderer, int32_t src, int32_t dst, int32_t src_alpha,
                      int32_t dst_alpha, int32_t equation);

// A canvas element that draws a canvas of its own, which it can free while it is not drawn
// and rebuild when it is drawn again.
class PexaSurfaceElement : public PexaCanvasElement
{
public:
    PexaCanvas* surface = nullptr;
    int32_t purge_delay = 5000;
    uint32_t surface_flags = 0;
    // Time since the surface was last drawn; stopped while nothing was drawn.
    PexaTimer draw_timer;

    PexaSurfaceElement();
    ~PexaSurfaceElement() override;

    bool render_reject(PexaMatrix_4x4& model, PexaMatrix_4x4& projection, PexaRendererInterface* renderer) override;
    void render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4& camera,
                         PexaMatrix_4x4& projection, std::list<PexaLight*>* lights, unsigned short pass) override;
    void update_logic(float elapsed) override;
    // The canvas element's reset and record, after which the element draws its own
    // surface again (both drop the canvas link).
    void reset() override;
    void read_class(PexaStreamOperators& s) override;

    virtual void purge_surface();
    // Redraws the surface; empty in the base.
    virtual void rebuild_surface();
};
