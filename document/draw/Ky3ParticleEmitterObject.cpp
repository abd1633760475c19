/*
 * Simulates particles on the CPU and draws them as one sorted batch of textured quads.
 * update_logic ages and moves the living ones and accrues fractional births in accumulator;
 * render_geometry then turns whole births into particles, rebuilds vertices and indices, and
 * uploads the vertices to the slave of the current target. The carry flag links the two halves: it
 * tells the next update that a draw has consumed the accrued births. Slaves hold only GL names, so
 * they can be dropped and made again at any draw.
 */
#include "Ky3ParticleEmitterObject.h"

#include <algorithm>
#include <cmath>

#include "Ky3PureRenderingContextInfo.h"
#include "Ky3SceneRandom.h"
#include "Ky3TrigoTable.h"
#include "Pexa3DVector.h"
#include "PexaGL.h"
#include "PexaGLContext.h"
#include "PexaGLRenderTarget.h"

namespace {

// Table entries per radian (16384 / 2pi).
constexpr float tablePerRadian = 2607.5945f;

// A number from -1 to 1 from the emitters' generator.
float uniform()
{
    // A draw of 0 gives -1 and one of 65535 gives 1.
    return static_cast<float>(Ky3SceneRandom::emitters().next()) * 3.0518044e-5f - 1.0f;
}

}  // namespace

Ky3ParticleEmitterObjectSlave::Ky3ParticleEmitterObjectSlave(PexaGLRenderTarget* target,
                                                             Ky3ParticleEmitterObject* emitter)
    : Ky3GLArraySlave(target, emitter)
{
    const auto stride = static_cast<GLsizei>(sizeof(Ky3ParticleVertex));
    // The base constructor left the vertex array and buffer bound, so the enables and pointers are
    // recorded in that vertex array against that buffer. Drawing then needs only to bind the
    // vertex array; refilling the buffer keeps its name, so the pointers stay valid.
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glEnableClientState(GL_SECONDARY_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, stride, reinterpret_cast<const void*>(offsetof(Ky3ParticleVertex, x)));
    glTexCoordPointer(2, GL_FLOAT, stride, reinterpret_cast<const void*>(offsetof(Ky3ParticleVertex, u)));
    glColorPointer(4, GL_FLOAT, stride, reinterpret_cast<const void*>(offsetof(Ky3ParticleVertex, r)));
    glSecondaryColorPointer(3, GL_FLOAT, stride, reinterpret_cast<const void*>(offsetof(Ky3ParticleVertex, sr)));
    unbind();
}

Ky3ParticleEmitterObject::~Ky3ParticleEmitterObject()
{
    delete_imp_slaves();
}

float Ky3ParticleEmitterObject::applyLifeCurve(float value, ky3_ParticleLifeCurve curve, float remaining,
                                               float total)
{
    if (curve == ky3_CurveNone)
        return value;
    // t runs from 0 at birth to 1 at death. With total 2 and remaining 0.5, t is 0.75, and the
    // fade-in-out curve yields half the value; its peak is at t = 0.5.
    const float t = total > 0.0f ? (total - remaining) / total : 1.0f;
    switch (curve) {
    case ky3_CurveFadeIn:
        return value * t;
    case ky3_CurveFadeOut:
        return value * (1.0f - t);
    case ky3_CurveFadeInOut:
        return t < 0.5f ? value * 2.0f * t : value * ((t - 0.5f) * -2.0f + 1.0f);
    default:
        return value;
    }
}

void Ky3ParticleEmitterObject::update_logic(float elapsed)
{
    // elapsed is in milliseconds and dt in seconds; zero or negative time gives a step of 0.
    const float dt = elapsed > 0.0f ? std::min(elapsed, 1000.0f) * 0.001f : 0.0f;
    // The old amount is added only if a draw came since the last update. Otherwise it is replaced,
    // so births do not pile up while nothing is drawn: at 100 per second, three undrawn updates of
    // 20 ms leave about 2 due, not 6.
    accumulator = dt * particlesPerSecond + (carry ? accumulator : 0.0f);
    carry = false;
    for (auto p = particles.begin(); p != particles.end();) {
        // Ageing comes first, so expired particles are gone before the movement loop; erase
        // returns the next iterator, hence the loop header has no increment.
        p->remaining -= dt;
        if (p->remaining <= 0.0f)
            p = particles.erase(p);
        else
            ++p;
    }
    for (Ky3Particle& p : particles) {
        const float d = dt * p.speed;
        p.x += d * p.dx;
        p.y += d * p.dy;
        p.z += d * p.dz;
        p.fallSpeed += dt * gravity;
        p.y -= p.fallSpeed * p.fallSpeed;
        p.halfWidth = std::max(p.halfWidth, 0.0f);
        p.halfHeight = std::max(p.halfHeight, 0.0f);
    }
}

void Ky3ParticleEmitterObject::generateParticle(PexaMatrix_4x4&, const PexaFARGBColor&, const PexaFARGBColor&)
{
    // The whole frame is turned to the emission direction, then by a random angle of up to
    // cutoffAngleY and cutoffAngleX either way. Its z axis ends up as the flight direction;
    // cutoffs of 0 give every particle the same one.
    Pexa3DAxis axes;
    for (Pexa3DVector* axis : {&axes.x_axis, &axes.y_axis, &axes.z_axis})
        axis->rotate(directionAngleX, directionAngleY, 0.0f);
    const float u1 = uniform();
    axes.rotate(pxt_3DAxis_Y, u1 * cutoffAngleY);
    const float u2 = uniform();
    axes.rotate(pxt_3DAxis_X, u2 * cutoffAngleX);
    // Each draw is stored in its own statement because C++ leaves the evaluation order of function
    // arguments open, and the generator's sequence should map to the same angles everywhere.
    const float u3 = uniform();
    const float u4 = uniform();
    Pexa3DVector offset(0.0f, 0.0f, radius);
    offset.rotate(u3 * pxc_2PI, u4 * pxc_2PI, 0.0f);

    Ky3Particle p{};
    p.x = position[0] + offset.x;
    p.y = position[1] + offset.y;
    p.z = position[2] + offset.z;
    p.dx = axes.z_axis.x;
    p.dy = axes.z_axis.y;
    p.dz = axes.z_axis.z;
    p.ax = angles[0];
    p.ay = angles[1];
    p.az = angles[2];
    p.remaining = life;
    p.total = life;
    p.speed = speed;
    // Half sizes are stored because corners are laid out around the centre: a base of 32 at scale
    // 1 gives 16.
    p.halfWidth = baseWidth * scale[0] * 0.5f;
    p.halfHeight = baseHeight * scale[1] * 0.5f;
    std::copy(modulate, modulate + 4, p.modulate);
    std::copy(additive, additive + 3, p.additive);
    p.fallSpeed = 0.0f;
    particles.push_back(p);
}

size_t Ky3ParticleEmitterObject::emitDue(PexaMatrix_4x4& model, const PexaFARGBColor& surfaceModulate,
                                         const PexaFARGBColor& surfaceAdditive)
{
    size_t due = 0;
    // Testing against the limit before the cast keeps a huge float from being converted to size_t,
    // which would be undefined when out of range.
    if (accumulator >= static_cast<float>(maxBirthsPerDraw))
        due = maxBirthsPerDraw;
    else if (accumulator >= 1.0f)
        due = static_cast<size_t>(accumulator);
    // The inner min keeps the unsigned subtraction from wrapping if the list is ever over the
    // limit. With 65530 alive and 20 due, 6 are born and 14 stay in accumulator.
    due = std::min(due, maxParticles - std::min(particles.size(), maxParticles));
    for (size_t i = 0; i < due; ++i)
        generateParticle(model, surfaceModulate, surfaceAdditive);
    // The fraction survives too: 2.7 births two particles and keeps about 0.7, so low rates still
    // emit over several frames.
    accumulator -= static_cast<float>(due);
    // What cannot be born stays due, within a bound that keeps it finite.
    accumulator = std::min(accumulator, static_cast<float>(maxParticles));
    carry = true;
    return due;
}

void Ky3ParticleEmitterObject::prepare_vertices(const PexaMatrix_4x4& model, const PexaFARGBColor& surfaceModulate,
                                                const PexaFARGBColor& surfaceAdditive, float sizeX, float sizeY,
                                                float tw, float th)
{
    const size_t n = particles.size();
    // The index list grows with 512 spare entries, so 100 particles on empty arrays give 912
    // indices and 400 vertices.
    if (indices.size() < 4 * n) {
        delete_imp_slaves();
        indices.resize(4 * n + 512);
    }
    if (vertices.size() < 4 * n) {
        delete_imp_slaves();
        vertices.resize(4 * n);
    }
    keys.resize(n);
    // Corners run lower left, lower right, upper right, upper left, matching xs and ys below; th
    // belongs to the lower edge.
    const float us[4] = {0.0f, tw, tw, 0.0f};
    const float vs[4] = {th, th, 0.0f, 0.0f};
    uint32_t k = 0;
    for (const Ky3Particle& p : particles) {
        float centre[4] = {p.x, p.y, p.z, 1.0f};
        // Only the centre goes through the model matrix. Corner offsets are added afterwards, so a
        // rotation or scale in the model moves the particles without tilting or resizing their
        // quads.
        model.multiply(centre);
        const float alpha =
            applyLifeCurve(surfaceModulate.alpha * p.modulate[3], alphaCurve, p.remaining, p.total);
        const float colour[4] = {surfaceModulate.red * p.modulate[0], surfaceModulate.green * p.modulate[1],
                                 surfaceModulate.blue * p.modulate[2], alpha};
        const float added[3] = {std::min(surfaceAdditive.red + p.additive[0], 1.0f),
                                std::min(surfaceAdditive.green + p.additive[1], 1.0f),
                                std::min(surfaceAdditive.blue + p.additive[2], 1.0f)};
        const float s = applyLifeCurve(1.0f, sizeCurve, p.remaining, p.total);
        const float hw = p.halfWidth * s * sizeX;
        const float hh = p.halfHeight * s * sizeY;
        const int ix = Ky3TrigoTable::index(tablePerRadian * p.ax);
        const int iy = Ky3TrigoTable::index(tablePerRadian * p.ay);
        const int iz = Ky3TrigoTable::index(tablePerRadian * p.az);
        const float sx = Ky3TrigoTable::sinAt(ix), cx = Ky3TrigoTable::cosAt(ix);
        const float sy = Ky3TrigoTable::sinAt(iy), cy = Ky3TrigoTable::cosAt(iy);
        const float sz = Ky3TrigoTable::sinAt(iz), cz = Ky3TrigoTable::cosAt(iz);
        const float xs[4] = {-hw, hw, hw, -hw};
        const float ys[4] = {-hh, -hh, hh, hh};
        for (int c = 0; c < 4; ++c) {
            // About z, then x, then y, as Pexa3DVector::rotate turns.
            const float x1 = xs[c] * cz + ys[c] * sz;
            const float y1 = ys[c] * cz - xs[c] * sz;
            // A corner starts with z = 0, so the turn about x has only y terms.
            const float y2 = y1 * cx;
            const float z1 = -y1 * sx;
            const float x2 = x1 * cy - z1 * sy;
            const float z2 = z1 * cy + x1 * sy;
            Ky3ParticleVertex& v = vertices[4 * k + static_cast<uint32_t>(c)];
            v.x = centre[0] + x2;
            v.y = centre[1] + y2;
            v.z = centre[2] + z2;
            v.u = us[c];
            v.v = vs[c];
            v.r = colour[0], v.g = colour[1], v.b = colour[2], v.a = colour[3];
            v.sr = added[0], v.sg = added[1], v.sb = added[2];
        }
        // Squaring drops the sign of z and negating puts the farthest first in ascending order: z
        // = -10 gives -100, which sorts before the -25 of z = -5.
        keys[k].key = -(centre[2] * centre[2]);
        keys[k].index = k;
        ++k;
    }
    // Blended quads must be drawn back to front. Quads with equal keys may come out in either
    // order.
    std::sort(keys.begin(), keys.end(),
              [](const Ky3ParticleQuadPos& a, const Ky3ParticleQuadPos& b) { return a.key < b.key; });
    size_t at = 0;
    // Only the indices follow the sorted order; vertices stay in list order. Quad 3 contributes
    // indices 12 to 15, and entries past 4n are leftovers that the draw does not reach.
    for (const Ky3ParticleQuadPos& key : keys)
        for (int32_t c = 0; c < 4; ++c)
            indices[at++] = static_cast<int32_t>(4 * key.index) + c;
    prepared = n;
}

void Ky3ParticleEmitterObject::render_geometry(PexaRendererInterface*, PexaMatrix_4x4& model, PexaMatrix_4x4&,
                                               PexaMatrix_4x4&, std::list<PexaLight*>*, unsigned short,
                                               const PexaFARGBColor& surfaceModulate,
                                               const PexaFARGBColor& surfaceAdditive, float sizeX, float sizeY,
                                               float, float tw, float th)
{
    // Births come before the empty check, otherwise an emitter with no particles could never
    // start.
    emitDue(model, surfaceModulate, surfaceAdditive);
    if (particles.empty())
        return;
    prepare_vertices(model, surfaceModulate, surfaceAdditive, sizeX, sizeY, tw, th);
    auto* target = dynamic_cast<PexaGLRenderTarget*>(Ky3PureRenderingContextInfo::renderTarget);
    if (target == nullptr)
        return;
    // The lookup must follow prepare_vertices, which may delete the slaves when its arrays grow; a
    // pointer fetched earlier could dangle.
    Ky3ParticleEmitterObjectSlave* slave = nullptr;
    if (PexaEngineImpSlave* found = find_implementation(target, 0, nullptr, false))
        slave = dynamic_cast<Ky3ParticleEmitterObjectSlave*>(found);
    if (slave == nullptr)
        slave = new Ky3ParticleEmitterObjectSlave(target, this);

    const size_t n = prepared;
    glBindVertexArray(slave->vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, slave->buffer);
    // Passing null reallocates the storage, so the GL need not wait for an earlier draw still
    // reading the old contents. The size covers the whole array, while only the 4n corners in use
    // are uploaded.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Ky3ParticleVertex)), nullptr,
                 GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(4 * n * sizeof(Ky3ParticleVertex)),
                    vertices.data());
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The secondary colour carries the additive part and needs colour sum enabled; the caller's
    // setting is put back after the draw.
    const GLboolean colourSum = glIsEnabled(GL_COLOR_SUM);
    glEnable(GL_COLOR_SUM);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The vertices already include the model transform, so the model view must be identity or it
    // would apply twice.
    glLoadIdentity();
    glNormal3f(0.0f, 0.0f, -1.0f);
    // No element buffer is bound in this vertex array, so the indices are read straight from
    // client memory.
    glDrawElements(GL_QUADS, static_cast<GLsizei>(4 * n), GL_UNSIGNED_INT, indices.data());
    glPopMatrix();
    if (colourSum == GL_FALSE)
        glDisable(GL_COLOR_SUM);
    glBindVertexArray(0);
    // The colour arrays leave the current colours undefined.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glSecondaryColor3f(0.0f, 0.0f, 0.0f);
}
