/*
 * Hands out two separate generators, so draws from one never shift the other.
 */
#include "Ky3SceneRandom.h"

Ky3SceneRandom& Ky3SceneRandom::grids()
{
    static Ky3SceneRandom generator;
    return generator;
}

Ky3SceneRandom& Ky3SceneRandom::emitters()
{
    static Ky3SceneRandom generator;
    return generator;
}
