// One frame of 10,000 particles: ageing and moving them, building their
// turned quads and sorting them far to near (Ky3ParticleEmitterObject's
// update_logic and prepare_vertices), beside a bare loop doing the same
// arithmetic on a plain array of particles into a plain vertex array and
// sorting the same keys (the floor).
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Ky3ParticleEmitterObject.h"

namespace
{
constexpr int count = 10000;

// Particles spread in front of the eye, turned a little, living long.
void fill(Ky3ParticleEmitterObject& emitter)
{
    emitter.gravity = 1.0f;
    emitter.alphaCurve = ky3_CurveFadeInOut;
    emitter.sizeCurve = ky3_CurveFadeOut;
    for (int i = 0; i < count; ++i)
    {
        Ky3Particle p{};
        p.x = float(i % 100) * 8.0f;
        p.y = float(i / 100) * 6.0f;
        // 7919 shares no factor with 1000, so each run of 1,000 particles takes every depth from 0
        // to 999 once, in scattered order (0, 919, 838), which gives the sort work to do.
        p.z = float((i * 7919) % 1000);
        p.dz = 1.0f;
        p.ax = 0.1f;
        p.ay = 0.2f;
        p.az = float(i) * 0.001f;
        // Floats near 1e9 are 64 apart, so the bare loop's step of 0.001 leaves remaining
        // unchanged: its t stays 0 however many iterations run.
        p.remaining = p.total = 1e9f;
        p.speed = 10.0f;
        p.halfWidth = p.halfHeight = 16.0f;
        std::fill(p.modulate, p.modulate + 4, 1.0f);
        emitter.particles.push_back(p);
    }
}

void BM_ParticlesUpdateBuildSort(benchmark::State& state)
{
    Ky3ParticleEmitterObject emitter;
    fill(emitter);
    PexaMatrix_4x4 model;
    // The 500 matches the offset the bare loop adds to p.z.
    model.set_world_transform(0.0f, 0.0f, 500.0f, 0.0f, 0.0f, 0.0f);
    const PexaFARGBColor white{1, 1, 1, 1};
    const PexaFARGBColor none{};
    for (auto _ : state)
    {
        emitter.update_logic(1.0f);
        emitter.prepare_vertices(model, white, none, 1.0f, 1.0f, 1.0f, 1.0f);
        benchmark::DoNotOptimize(emitter.indices.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_BareLoop(benchmark::State& state)
{
    Ky3ParticleEmitterObject source;
    fill(source);
    // Copies of the emitter's starting particles, so both benchmarks begin from the same data. The
    // buffers below are sized before timing starts.
    std::vector<Ky3Particle> particles(source.particles.begin(), source.particles.end());
    std::vector<Ky3ParticleVertex> vertices(4 * count);
    std::vector<Ky3ParticleQuadPos> keys(count);
    std::vector<int32_t> indices(4 * count);
    for (auto _ : state)
    {
        const float dt = 0.001f;
        for (Ky3Particle& p : particles)
        {
            p.remaining -= dt;
            const float d = dt * p.speed;
            p.x += d * p.dx;
            p.y += d * p.dy;
            p.z += d * p.dz;
            // The particles are not refilled between iterations, so fallSpeed keeps growing and y
            // drops further each frame.
            p.fallSpeed += dt;
            p.y -= p.fallSpeed * p.fallSpeed;
        }
        for (uint32_t k = 0; k < uint32_t(count); ++k)
        {
            const Ky3Particle& p = particles[k];
            const float cz = p.z + 500.0f;
            const float sx = std::sin(p.ax), cx = std::cos(p.ax);
            const float sy = std::sin(p.ay), cy = std::cos(p.ay);
            const float sz = std::sin(p.az), czz = std::cos(p.az);
            const float t = (p.total - p.remaining) / p.total;
            // Alpha climbs to 1 at half life and falls back: t = 0.25 and t = 0.75 both give 0.5.
            // Size only shrinks, so at t = 0.25 a half width of 16 becomes 12.
            const float a = t < 0.5f ? 2.0f * t : (t - 0.5f) * -2.0f + 1.0f;
            const float hw = p.halfWidth * (1.0f - t);
            const float hh = p.halfHeight * (1.0f - t);
            const float xs[4] = {-hw, hw, hw, -hw};
            const float ys[4] = {-hh, -hh, hh, hh};
            for (int c = 0; c < 4; ++c)
            {
                // Turns the corner about z, then x, then y. The quad is flat, so its own z starts
                // at 0 and the terms with it are left out.
                const float x1 = xs[c] * czz + ys[c] * sz;
                const float y1 = ys[c] * czz - xs[c] * sz;
                const float z1 = -y1 * sx;
                Ky3ParticleVertex& v = vertices[4 * k + uint32_t(c)];
                v.x = p.x + x1 * cy - z1 * sy;
                v.y = p.y + y1 * cx;
                v.z = cz + z1 * cy + x1 * sy;
                v.a = a;
            }
            // Negated so that an ascending sort puts the farthest first: depth 1499 gives
            // -2,247,001, ahead of -250,000 for depth 500. Squaring keeps the order because cz is
            // positive here. The stored k leads back to the quad's vertices after sorting.
            keys[k] = Ky3ParticleQuadPos{-(cz * cz), k};
        }
        std::sort(keys.begin(), keys.end(),
                  [](const Ky3ParticleQuadPos& x, const Ky3ParticleQuadPos& y) { return x.key < y.key; });
        size_t at = 0;
        // The vertices stay in place and only the indices follow the sorted order: quad 3 adds 12,
        // 13, 14 and 15.
        for (const Ky3ParticleQuadPos& key : keys)
            for (int32_t c = 0; c < 4; ++c)
                indices[at++] = int32_t(4 * key.index) + c;
        benchmark::DoNotOptimize(indices.data());
    }
    state.SetItemsProcessed(state.iterations() * count);
}
}  // namespace

BENCHMARK(BM_ParticlesUpdateBuildSort)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareLoop)->Unit(benchmark::kMicrosecond);

VEXALO_BENCHMARK_MAIN()
