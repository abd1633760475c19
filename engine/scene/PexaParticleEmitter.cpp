/*
 * Hands out particles from pooled blocks, so that most allocations only move a pointer from the
 * free list to the live list. Each slot is constructed once, when its block is made, and freeing a
 * particle merely returns its slot. Memory goes back only in release_blocks, which empties both
 * lists and leaves earlier particle pointers dangling. Drawing sets a plain unlit state and leaves
 * the particles to render_particles.
 */
#include "PexaParticleEmitter.h"

#include <new>

#include "Pexa3DShape.h"
#include "PexaRendererInterface.h"

PexaParticleEmitter::~PexaParticleEmitter()
{
    release_blocks();
}

int32_t PexaParticleEmitter::get_sizeof_particle()
{
    return int32_t(sizeof(PexaAbstractParticle));
}

void PexaParticleEmitter::render_particles(PexaRendererInterface*)
{
}

// Destroys every slot, live or free, because all were constructed with their block. It steps by
// particle_size, so reset must call it before zeroing that size.
void PexaParticleEmitter::release_blocks()
{
    for (auto& block : blocks)
        for (int i = 0; i < particles_per_block; i++)
            reinterpret_cast<PexaAbstractParticle*>(block.get() + size_t(i) * size_t(particle_size))
                ->~PexaAbstractParticle();
    blocks.clear();
    live.clear();
    free.clear();
}

void PexaParticleEmitter::reset()
{
    PexaElement::reset();
    release_blocks();
    radius = 10000.0f;
    particle_size = 0;
}

PexaAbstractParticle* PexaParticleEmitter::allocate_particle()
{
    if (particle_size == 0)
    {
        // Every particle holds at least the base record, aligned for it.
        size_t size = std::max<size_t>(size_t(get_sizeof_particle()), sizeof(PexaAbstractParticle));
        size_t align = alignof(std::max_align_t);
        // Rounds up to a multiple of the alignment, so every slot in a block starts aligned: 40
        // bytes at alignment 16 become 48.
        particle_size = int32_t((size + align - 1) / align * align);
    }
    if (free.empty())
    {
        std::unique_ptr<unsigned char[]> block(new unsigned char[size_t(particle_size) * particles_per_block]);
        for (int i = 0; i < particles_per_block; i++)
            free.push_back(new (block.get() + size_t(i) * size_t(particle_size)) PexaAbstractParticle());
        blocks.push_back(std::move(block));
    }
    // The slot freed last is reused first. It is not constructed again, so its data still holds
    // what the previous use left.
    PexaAbstractParticle* p = free.back();
    free.pop_back();
    live.push_back(p);
    p->live_position = std::prev(live.end());
    return p;
}

// The particle must be live, since its stored iterator is erased from the live list.
void PexaParticleEmitter::free_particle(PexaAbstractParticle* p)
{
    live.erase(p->live_position);
    free.push_back(p);
}

bool PexaParticleEmitter::render_reject(PexaMatrix_4x4& model, PexaMatrix_4x4& projection,
                                        PexaRendererInterface* renderer)
{
    if (hide_count != 0 || renderer->get_pick_mode())
        return true;
    return clip_sphere(Pexa3DPoint(0.0f, 0.0f, 0.0f, 1.0f), radius, model, projection);
}

void PexaParticleEmitter::render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4&,
                                          PexaMatrix_4x4&, std::list<PexaLight*>*, unsigned short)
{
    renderer->set_model_view(model);
    renderer->disable_faceculling();
    renderer->disable_lighting();
    renderer->set_blend(pxblend_Off);
    renderer->set_shade_mode(pxshade_Flat);
    renderer->set_fill_mode(pxt_FillSolid);
    renderer->set_texture(nullptr);
    render_particles(renderer);
}
