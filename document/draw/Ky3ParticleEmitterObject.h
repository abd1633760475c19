// The particles of the "PEMITTER" transformer: camera-facing quads, each
// showing the whole surface, born at the emission centre (on a sphere of the
// radius around it) with a random direction inside a cone, flying straight at
// a fixed speed, falling under gravity, fading and shrinking or growing over
// their life and dying when it has run out. Particles live in the emitter's
// own frame.
//
// Ageing happens in update_logic (at most 1 s per call); births happen only
// while drawing, as many as accrued (at most maxBirthsPerDraw per draw, the
// rest kept, and never beyond maxParticles alive), so a huge rate never
// stalls the render thread.
//
// The vertices are an engine resource with one slave per OpenGL render
// target: a vertex array object over a buffer that is orphaned and refilled
// at every draw. The vertex and index arrays only grow; growth deletes every
// slave. Render thread only; slave lists change under the engine lock.
#pragma once

#include <cstdint>
#include <list>
#include <vector>

#include "Ky3GLArraySlave.h"
#include "PexaARGBColor.h"
#include "PexaEngine.h"
#include "PexaMatrix_4x4.h"

class PexaGLContext;
class PexaGLRenderTarget;
class PexaLight;
class PexaRendererInterface;

enum ky3_ParticleLifeCurve : int32_t {
    ky3_CurveNone = 0,
    ky3_CurveFadeIn = 1,
    ky3_CurveFadeOut = 2,
    ky3_CurveFadeInOut = 3,
};

struct Ky3Particle {
    float x, y, z;
    float dx, dy, dz;  // unit direction
    float ax, ay, az;  // angles of the quad, radians
    float remaining;   // life left, seconds
    float total;       // life at birth
    float speed;
    float halfWidth, halfHeight;
    float modulate[4];
    float additive[3];
    float fallSpeed;
};
static_assert(sizeof(Ky3Particle) == 22 * sizeof(float));

// One corner as OpenGL reads it (48 bytes).
struct Ky3ParticleVertex {
    float x, y, z;
    float u, v;
    float r, g, b, a;
    float sr, sg, sb;
};
static_assert(sizeof(Ky3ParticleVertex) == 48);

struct Ky3ParticleQuadPos {
    float key;
    uint32_t index;
};

class Ky3ParticleEmitterObject;

// The particles' realisation on one render target; deletes its names in the
// context it was made in.
class Ky3ParticleEmitterObjectSlave : public Ky3GLArraySlave {
public:
    Ky3ParticleEmitterObjectSlave(PexaGLRenderTarget* target, Ky3ParticleEmitterObject* emitter);
};

class Ky3ParticleEmitterObject : public PexaEngineImpMaster {
public:
    static constexpr size_t maxParticles = 65536;
    static constexpr size_t maxBirthsPerDraw = 8192;

    Ky3ParticleEmitterObject() = default;
    ~Ky3ParticleEmitterObject() override;

    // Ages, moves and removes particles and accrues emission.
    virtual void update_logic(float elapsed);
    // Births the due particles, builds the quads under the model matrix and
    // draws them into the current render target with the texture the caller
    // bound (texture coordinates up to tw, th).
    virtual void render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4& camera,
                                 PexaMatrix_4x4& projection, std::list<PexaLight*>* lights, unsigned short pass,
                                 const PexaFARGBColor& modulate, const PexaFARGBColor& additive, float sizeX,
                                 float sizeY, float sizeZ, float tw, float th);
    // Appends one particle (the arguments are not used).
    void generateParticle(PexaMatrix_4x4& model, const PexaFARGBColor& modulate, const PexaFARGBColor& additive);
    // Births the due particles (see above); answers how many.
    size_t emitDue(PexaMatrix_4x4& model, const PexaFARGBColor& modulate, const PexaFARGBColor& additive);
    // Vertices, keys and the index list of the particles, farthest first.
    void prepare_vertices(const PexaMatrix_4x4& model, const PexaFARGBColor& modulate,
                          const PexaFARGBColor& additive, float sizeX, float sizeY, float tw, float th);
    // value scaled by the curve at the particle's age; a life of 0 counts as
    // over (t = 1).
    static float applyLifeCurve(float value, ky3_ParticleLifeCurve curve, float remaining, float total);

    std::list<Ky3Particle> particles;
    std::vector<Ky3ParticleVertex> vertices;
    std::vector<Ky3ParticleQuadPos> keys;
    std::vector<int32_t> indices;
    float particlesPerSecond = 100.0f;
    float accumulator = 0.0f;
    float life = 2.0f;
    float speed = 600.0f;
    float baseWidth = 32.0f, baseHeight = 32.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float angles[3] = {0.0f, 0.0f, 0.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
    float modulate[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float additive[3] = {0.0f, 0.0f, 0.0f};
    float gravity = 0.0f;
    float cutoffAngleX = 0.0f, cutoffAngleY = 0.0f;
    float directionAngleX = 0.0f, directionAngleY = 0.0f;
    float radius = 0.0f;
    bool carry = false;
    ky3_ParticleLifeCurve alphaCurve = ky3_CurveNone;
    ky3_ParticleLifeCurve sizeCurve = ky3_CurveNone;
    // Particles in the last prepared frame.
    size_t prepared = 0;
};
