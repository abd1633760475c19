// An element that draws a raw vertex list.
#pragma once

#include <cstdint>
#include <vector>

#include "Pexa3DShape.h"
#include "PexaElement.h"
#include "PexaRendererInterface.h"

// Holds the vertices together with the render state they are drawn with. The draw, shade and blend
// settings are plain integers cast to renderer types when drawing, and write_class narrows them to
// 16 bits, so their values must fit in a short.
class PexaPrimitiveElement : public PexaElement
{
public:
    std::vector<PexaRenderVertex> vertices;
    int32_t draw_mode = pxdraw_Points;
    // Counted link; change it through set_texture only.
    PexaCanvas* texture = nullptr;
    uint16_t primitive_flags = 0;   // 0x1 face culling on
    int32_t shade_mode = 0;
    // One and zero as factors take the source whole and drop the destination, so by default the
    // vertices overwrite what is behind them.
    int32_t blend_src = pxt_One;
    int32_t blend_dst = pxt_Zero;
    int32_t blend_src_alpha = pxt_Zero;
    int32_t blend_dst_alpha = pxt_Zero;
    int32_t blend_equation = 0;
    int32_t texture_address_mode = 1;
    int32_t texture_color_operation = 1;
    PexaExtraTexturePassSet extra_passes;

    PexaPrimitiveElement() = default;
    ~PexaPrimitiveElement() override;

    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override;
    void reset() override;
    bool render_reject(PexaMatrix_4x4& model, PexaMatrix_4x4& projection, PexaRendererInterface* renderer) override;
    void render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4& camera,
                         PexaMatrix_4x4& projection, std::list<PexaLight*>* lights, unsigned short pass) override;

    virtual void set_texture(PexaCanvas* canvas);
    // Turns the hits of one draw into a result on the request; hits may be null.
    virtual void process_primitive_picking(PexaPickRequest* request, std::vector<PexaPickHit>* hits);

    static PexaDBObject* db_builder();
};
