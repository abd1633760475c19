// A light of a world: selected per element by range and layer key, set up in camera space
// once per layer render.
#pragma once

#include <cstdint>
#include <list>

#include "PexaARGBColor.h"
#include "PexaElement.h"
#include "PexaRendererInterface.h"

class PexaLight : public PexaElement
{
public:
    std::list<PexaLight*>::iterator world_position;
    uint32_t layer_key = 0xFFFFFFFF;
    int32_t type = pxlight_Directional;
    float attenuation_constant = 1.0f;
    float attenuation_linear = 0.0f;
    float attenuation_quadratic = 0.0f;
    float range = 128.0f;
    float spot_cutoff = 0.7853982f;
    float spot_exponent = 0.0f;
    PexaFARGBColor ambient{0.0f, 0.0f, 0.0f, 1.0f};
    PexaFARGBColor diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    PexaFARGBColor specular{1.0f, 1.0f, 1.0f, 1.0f};
    uint16_t render_stamp = 0;
    Pexa3DVector camera_direction{0.0f, 0.0f, 1.0f, 0.0f};
    Pexa3DPoint camera_position{0.0f, 0.0f, 0.0f, 1.0f};

    // Counts layer renders; lights compute their camera-space state once per count.
    static uint16_t current_render_count;
    // The light key of the layer being drawn.
    static uint32_t render_layer_key;

    PexaLight() = default;
    ~PexaLight() override;

    void read_class(PexaStreamOperators& s) override;
    void write_class(PexaStreamOperators& s) override;
    unsigned long db_get_type() const override;
    void unlink() override;
    void update_world_ptr(PexaWorld* w) override;

    void render_compute_light(PexaMatrix_4x4& camera);
    void render_light(long slot, PexaRendererInterface* renderer);

    static PexaDBObject* db_builder();

private:
    PexaWorld* listed_in = nullptr;
};
