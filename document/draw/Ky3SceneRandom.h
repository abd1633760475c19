// The small linear congruential generator of the mesh and particle effects:
// one process-wide state per user (every grid shares one, every particle
// emitter another), seeded with 314159265 at first use, so a document draws
// the same noise at every run. Render thread only.
#pragma once

#include <cstdint>

class Ky3SceneRandom {
public:
    // Steps the state (seed x 1664525 + 32767, modulo 2^32) and answers its
    // upper 16 bits.
    uint32_t next()
    {
        seed = seed * 1664525u + 32767u;
        return seed >> 16;
    }
    // The generator of every grid and the one of every particle emitter.
    static Ky3SceneRandom& grids();
    static Ky3SceneRandom& emitters();

    uint32_t seed = 314159265u;
};
