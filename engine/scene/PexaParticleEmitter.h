// An element that keeps a pool of particles, allocated in blocks of 128.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "PexaElement.h"

// The particle base: a kind's particles derive from it; the emitter keeps each particle's
// node in its list of live particles.
struct PexaAbstractParticle
{
    float data[4] = {};
    std::list<PexaAbstractParticle*>::iterator live_position;
};

class PexaParticleEmitter : public PexaElement
{
public:
    std::vector<std::unique_ptr<unsigned char[]>> blocks;
    int32_t particle_size = 0;
    std::list<PexaAbstractParticle*> live;
    std::vector<PexaAbstractParticle*> free;
    float radius = 10000.0f;

    static constexpr int particles_per_block = 128;

    PexaParticleEmitter() = default;
    ~PexaParticleEmitter() override;

    void reset() override;
    bool render_reject(PexaMatrix_4x4& model, PexaMatrix_4x4& projection, PexaRendererInterface* renderer) override;
    void render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4& camera,
                         PexaMatrix_4x4& projection, std::list<PexaLight*>* lights, unsigned short pass) override;

    // Bytes of one particle of this kind.
    virtual int32_t get_sizeof_particle();
    // Draws the live particles; empty in the base.
    virtual void render_particles(PexaRendererInterface* renderer);

    PexaAbstractParticle* allocate_particle();
    void free_particle(PexaAbstractParticle* p);

private:
    void release_blocks();
};
