// The particle emitter transformer and its emitter: parameters, ageing,
// birth, life curves and the quads built for drawing, without OpenGL
// (drawing without a render target births and builds but draws nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "../engine/scene/RecordingRenderer.h"
#include "Ky3PureWOTPEmitter.h"
#include "Ky3SceneRandom.h"
#include "TransformerTestSupport.h"

namespace {

// Runs a particle emitter transformer through its parameters, its clock and its drawing, and
// checks the emitter's public state after each step. Time and birth are separate: update_logic
// ages the particles and adds rate times elapsed time to accumulator, and a draw turns the whole
// part of it into particles, then rebuilds keys, indices and vertices. A test therefore needs an
// update or a hand-set accumulator, followed by a draw, before it sees new particles. State
// carries over between the steps of one test, while each test starts from a fresh fixture.
class EmitterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The size is uneven on purpose of the checks below: 64 by 32 gives half extents of 32 and
        // 16, so swapped axes would show.
        canvas.create(64, 32, nullptr, 1);
        source.surface = &canvas;
        source.lowSurface = &canvas;
        source.width = 64.0f;
        source.height = 32.0f;
        // Modulate 1 and additive 0 are neutral, so vertex colours come from the emitter alone
        // until a test changes them.
        std::fill(source.modulate, source.modulate + 4, 1.0f);
        std::fill(source.additive, source.additive + 4, 0.0f);
        pemitter.getElement(&source);
    }

    // Draws as a render of a world object at scale 1 would.
    void draw()
    {
        for (int i = 12; i < 18; ++i)
            pemitter.model_cache_key[i] = 1.0f;
        PexaMatrix_4x4 camera;
        PexaMatrix_4x4 projection;
        pemitter.render_geometry(&renderer, model, camera, projection, nullptr, 0);
    }

    Ky3ParticleEmitterObject& emitter() { return *pemitter.emitter; }

    // Members are destroyed in reverse order, so pemitter goes before the source and canvas whose
    // addresses it was given.
    PexaCanvas canvas;
    SurfaceSource source;
    Ky3PureWOTPEmitter pemitter;
    RecordingRenderer renderer;
    PexaMatrix_4x4 model;
};

}  // namespace

TEST_F(EmitterTest, DefaultsFactoryAndEveryParameterKey)
{
    std::unique_ptr<Ky3PureWorldObjectTransformer> made(
        Ky3PureWorldObjectTransformer::createTransformerByName("PEMITTER"));
    auto* fresh = dynamic_cast<Ky3PureWOTPEmitter*>(made.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->get_name(), "PEMITTER");
    EXPECT_TRUE(fresh->registered);
    EXPECT_NE(fresh->flags & pxelemf_DisableCameraTransform, 0u);
    EXPECT_TRUE(fresh->autoAnimate);
    // No source has been handed to this one, so its width is 0 while the emitter still has its
    // default baseWidth.
    EXPECT_EQ(fresh->getWidth(), 0.0f);
    const Ky3ParticleEmitterObject& e = *fresh->emitter;
    EXPECT_EQ(e.particlesPerSecond, 100.0f);
    EXPECT_EQ(e.life, 2.0f);
    EXPECT_EQ(e.speed, 600.0f);
    EXPECT_EQ(e.baseWidth, 32.0f);
    EXPECT_EQ(e.scale[0], 1.0f);
    EXPECT_EQ(e.modulate[3], 1.0f);
    EXPECT_EQ(e.alphaCurve, ky3_CurveNone);
    // fresh and e both point into this object, so neither may be used from here on.
    made.reset();

    setParameters(pemitter,
                  "{'PEMITTER_PARTICLES_PER_SEC': -5, 'PEMITTER_DURATION': -1, 'PEMITTER_SPEED': 7, "
                  "'PEMITTER_CUTOFF_ANGLEY': 90, 'PEMITTER_CUTOFF_ANGLEX': 45, 'PEMITTER_RADIUS': 3, "
                  "'PEMITTER_GRAVITY': 9, 'PEMITTER_LOCAL_DIR_ANGLE_X': 180, 'PEMITTER_LOCAL_DIR_ANGLE_Y': -90, "
                  "'PEMITTER_LOCAL_X': 1, 'PEMITTER_LOCAL_Y': 2, 'PEMITTER_LOCAL_Z': 3, "
                  "'PEMITTER_LOCAL_ANGLE_X': 10, 'PEMITTER_LOCAL_ANGLE_Y': 20, 'PEMITTER_LOCAL_ANGLE_Z': 30, "
                  "'PEMITTER_LOCAL_SCALE_X': 2, 'PEMITTER_LOCAL_SCALE_Y': 3, 'PEMITTER_LOCAL_SCALE_Z': 4, "
                  "'PEMITTER_LOCAL_MODULATE_ALPHA': 0.5, 'PEMITTER_LOCAL_MODULATE_RED': 0.1, "
                  "'PEMITTER_LOCAL_MODULATE_GREEN': 0.2, 'PEMITTER_LOCAL_MODULATE_BLUE': 0.3, "
                  "'PEMITTER_LOCAL_ADDITIVE_RED': 0.4, 'PEMITTER_LOCAL_ADDITIVE_GREEN': 0.6, "
                  "'PEMITTER_LOCAL_ADDITIVE_BLUE': 0.7, 'PEMITTER_AUTO_ANIMATE': 0}");
    // The negative rate and duration passed in, -5 and -1, are stored as 0.
    EXPECT_EQ(emitter().particlesPerSecond, 0.0f);
    EXPECT_EQ(emitter().life, 0.0f);
    EXPECT_EQ(emitter().speed, 7.0f);
    // Angles arrive in degrees and are kept in radians: 90 becomes about 1.5708.
    EXPECT_FLOAT_EQ(emitter().cutoffAngleY, 90.0f * 0.017453294f);
    EXPECT_FLOAT_EQ(emitter().cutoffAngleX, 45.0f * 0.017453294f);
    EXPECT_EQ(emitter().radius, 3.0f);
    EXPECT_EQ(emitter().gravity, 9.0f);
    EXPECT_FLOAT_EQ(emitter().directionAngleX, 180.0f * 0.017453294f);
    EXPECT_FLOAT_EQ(emitter().directionAngleY, -90.0f * 0.017453294f);
    const float position[3] = {1, 2, 3};
    const float angles[3] = {10, 20, 30};
    const float scale[3] = {2, 3, 4};
    // Stored as red, green, blue, alpha, so the 0.5 given first in the dictionary ends up at index
    // 3.
    const float modulate[4] = {0.1f, 0.2f, 0.3f, 0.5f};
    const float additive[3] = {0.4f, 0.6f, 0.7f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(emitter().position[i], position[i]);
        EXPECT_FLOAT_EQ(emitter().angles[i], angles[i] * 0.017453294f);
        EXPECT_EQ(emitter().scale[i], scale[i]);
        EXPECT_FLOAT_EQ(emitter().additive[i], additive[i]);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(emitter().modulate[i], modulate[i]);
    EXPECT_FALSE(pemitter.autoAnimate);

    // Curves from the fade flags.
    struct Fades {
        const char* dictionary;
        ky3_ParticleLifeCurve alpha;
        ky3_ParticleLifeCurve size;
    };
    // The rows are applied in turn to the same emitter and build on each other, so their order
    // matters. Row two sets only fade out, yet gives FadeInOut because fade in is still on from
    // row one; row three clears fade in and leaves FadeOut, which row four keeps for alpha.
    const Fades fades[] = {
        {"{'PEMITTER_LIFE_CURVE_ALPHA_FADE_IN': 1}", ky3_CurveFadeIn, ky3_CurveNone},
        {"{'PEMITTER_LIFE_CURVE_ALPHA_FADE_OUT': 1}", ky3_CurveFadeInOut, ky3_CurveNone},
        {"{'PEMITTER_LIFE_CURVE_ALPHA_FADE_IN': 0, 'PEMITTER_LIFE_CURVE_SIZE_FADE_OUT': 1}", ky3_CurveFadeOut,
         ky3_CurveFadeOut},
        {"{'PEMITTER_LIFE_CURVE_SIZE_FADE_IN': 1}", ky3_CurveFadeOut, ky3_CurveFadeInOut},
    };
    for (const Fades& f : fades) {
        setParameters(pemitter, f.dictionary);
        EXPECT_EQ(emitter().alphaCurve, f.alpha) << f.dictionary;
        EXPECT_EQ(emitter().sizeCurve, f.size) << f.dictionary;
    }

    // Animating with an elapsed time ages at once, auto animate off too;
    // the periodical pass does nothing while auto animate is off.
    setParameters(pemitter, "{'PEMITTER_PARTICLES_PER_SEC': 10, 'PEMITTER_DURATION': 5}");
    // With auto animate on, one second at 10 a second would have accrued 10.
    pemitter.update_logic(1000.0f);
    EXPECT_EQ(emitter().accumulator, 0.0f);
    // This value is in seconds, unlike the milliseconds of update_logic: 0.5 s at 10 a second
    // accrues 5, which the next draw births.
    setParameters(pemitter, "{'PEMITTER_ANIMATE_WITH_ELAPSED': 0.5}");
    EXPECT_FLOAT_EQ(emitter().accumulator, 5.0f);
    draw();
    EXPECT_EQ(emitter().particles.size(), 5u);
    setParameters(pemitter, "{'PEMITTER_ANIMATE_WITH_ELAPSED': 2}");
    EXPECT_FLOAT_EQ(emitter().particles.front().remaining, 4.0f) << "one update ages by at most 1 s";
}

TEST_F(EmitterTest, AgeingBirthAndLifeCurves)
{
    // 100 a second at 16 ms frames: 1.6 a frame, the fraction carried.
    const size_t expected[10] = {1, 2, 1, 2, 2, 1, 2, 1, 2, 2};
    // The accumulator reads 1.6, births 1 and keeps 0.6; then 2.2 births 2 and keeps 0.2; then 1.8
    // births 1, and so on. The ten frames last 160 ms, well under the 2 s life, so no death
    // disturbs the count.
    for (size_t frame = 0; frame < 10; ++frame) {
        const size_t before = emitter().particles.size();
        emitter().update_logic(16.0f);
        draw();
        EXPECT_EQ(emitter().particles.size() - before, expected[frame]) << "frame " << frame;
    }
    EXPECT_EQ(emitter().particles.size(), 16u);
    // Defaults: the size of the source, along +z from the centre.
    for (const Ky3Particle& p : emitter().particles) {
        EXPECT_EQ(p.halfWidth, 32.0f);
        EXPECT_EQ(p.halfHeight, 16.0f);
        EXPECT_NEAR(p.dz, 1.0f, 1e-6f);
        EXPECT_NEAR(p.dx, 0.0f, 1e-6f);
    }
    // Two updates without a draw discard the first one's accrual.
    emitter().update_logic(16.0f);
    emitter().update_logic(16.0f);
    // The result is 1.6 and not 3.2, so a stretch without drawing does not end in a burst of
    // births.
    EXPECT_FLOAT_EQ(emitter().accumulator, 1.6f);

    // Ageing is capped at 1 s per update; gravity squares the fall speed.
    emitter().particles.clear();
    // With a rate of 0, updates accrue nothing, and the accumulator set by hand decides how many
    // are born. Speed 0 leaves gravity as the only thing that moves the particle.
    emitter().particlesPerSecond = 0.0f;
    emitter().speed = 0.0f;
    emitter().gravity = 100.0f;
    emitter().accumulator = 1.0f;
    draw();
    ASSERT_EQ(emitter().particles.size(), 1u);
    Ky3Particle& p = emitter().particles.front();
    // Gravity 100 over 0.1 s adds 10 to the fall speed per update. The speed is raised before the
    // move, so y already drops by 100 in the first update, then by 400 and 900.
    for (float fall : {10.0f, 20.0f, 30.0f}) {
        const float y = p.y;
        emitter().update_logic(100.0f);
        EXPECT_FLOAT_EQ(p.fallSpeed, fall);
        EXPECT_FLOAT_EQ(y - p.y, fall * fall);
    }
    emitter().update_logic(3000.0f);
    ASSERT_EQ(emitter().particles.size(), 1u);
    // From a life of 2 s, three updates took 0.3 and the 3 s one only 1, leaving 0.7.
    EXPECT_NEAR(p.remaining, 0.7f, 1e-5f);
    // One second exceeds the 0.7 left, so the particle is removed; p must not be read after this.
    emitter().update_logic(1000.0f);
    EXPECT_TRUE(emitter().particles.empty());

    // The cone and the sphere: directions stay within the cone, positions on
    // the sphere, drawn from the emitters' generator.
    emitter().cutoffAngleX = 0.0f;
    // Fields set directly take radians. With the x angle at 0, the direction can only swing about
    // y.
    emitter().cutoffAngleY = 0.5f;
    emitter().radius = 10.0f;
    // Held by value and taken before the draw, so it yields the same numbers the birth is about to
    // use.
    Ky3SceneRandom replay = Ky3SceneRandom::emitters();
    emitter().accumulator = 1.0f;
    draw();
    const Ky3Particle& born = emitter().particles.back();
    // The first number drawn decides the turn about y: it is scaled and shifted to u1, then
    // multiplied by the cutoff of 0.5.
    const float u1 = static_cast<float>(replay.next()) * 3.0518044e-5f - 1.0f;
    EXPECT_NEAR(born.dx, std::sin(u1 * 0.5f), 1e-5f) << "turned about y";
    EXPECT_NEAR(born.dz, std::cos(u1 * 0.5f), 1e-5f);
    EXPECT_NEAR(std::hypot(born.x, born.y, born.z), 10.0f, 1e-4f);

    // Life curves.
    using E = Ky3ParticleEmitterObject;
    // The arguments are value, curve, time remaining and life. Remaining equal to life means just
    // born, so 1.5 of 2 is a quarter of the way through: fade in gives 0.25 and fade out 0.75.
    EXPECT_FLOAT_EQ(E::applyLifeCurve(1.0f, ky3_CurveFadeInOut, 2.0f, 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(E::applyLifeCurve(1.0f, ky3_CurveFadeInOut, 1.0f, 2.0f), 1.0f);
    EXPECT_FLOAT_EQ(E::applyLifeCurve(1.0f, ky3_CurveFadeInOut, 0.0f, 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(E::applyLifeCurve(1.0f, ky3_CurveFadeIn, 1.5f, 2.0f), 0.25f);
    EXPECT_FLOAT_EQ(E::applyLifeCurve(1.0f, ky3_CurveFadeOut, 1.5f, 2.0f), 0.75f);
    EXPECT_FLOAT_EQ(E::applyLifeCurve(0.5f, ky3_CurveNone, 1.5f, 2.0f), 0.5f);
    EXPECT_FLOAT_EQ(E::applyLifeCurve(1.0f, ky3_CurveFadeOut, 0.0f, 0.0f), 0.0f) << "a life of 0 is over";

    // A huge rate births at most the cap per draw and keeps the rest; live
    // particles are capped.
    emitter().particles.clear();
    emitter().particlesPerSecond = 1e30f;
    emitter().life = 0.0f;
    emitter().radius = 0.0f;
    emitter().update_logic(16.0f);
    draw();
    EXPECT_EQ(emitter().particles.size(), E::maxBirthsPerDraw);
    EXPECT_TRUE(std::isfinite(emitter().accumulator));
    for (const Ky3ParticleVertex& v : emitter().vertices)
        EXPECT_TRUE(std::isfinite(v.a) && std::isfinite(v.x)) << "a life of 0 draws no NaN";
    // No update runs between these draws, so nothing dies and the large remainder keeps feeding
    // births until the cap on live particles stops them.
    for (int i = 0; i < 10; ++i)
        draw();
    EXPECT_EQ(emitter().particles.size(), E::maxParticles);
    emitter().update_logic(16.0f);
    EXPECT_TRUE(emitter().particles.empty()) << "a life of 0 dies at the next update";
}

// Draws once to birth three particles, edits them in place, then draws again so that the arrays
// are rebuilt from known positions and ages.
TEST_F(EmitterTest, QuadsColoursOrderAndGrowingArrays)
{
    emitter().particlesPerSecond = 0.0f;
    emitter().speed = 0.0f;
    // Changed after getElement was called, yet the vertices below show these values.
    source.modulate[0] = 0.5f;
    source.modulate[3] = 0.8f;
    source.additive[0] = 0.7f;
    emitter().modulate[0] = 0.5f;
    emitter().additive[0] = 0.6f;
    emitter().additive[1] = 0.25f;
    emitter().angles[2] = 1.5707964f;  // a quarter turn about z
    emitter().alphaCurve = ky3_CurveFadeIn;
    emitter().accumulator = 3.0f;
    draw();
    ASSERT_EQ(emitter().particles.size(), 3u);
    // Spread them along z: the farthest comes first.
    float z[3] = {100.0f, 300.0f, 200.0f};
    int k = 0;
    for (Ky3Particle& p : emitter().particles) {
        p.z = z[k++];
        p.remaining = 1.0f;  // half the life: fade in gives 0.5
    }
    model.set_world_transform(5.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    draw();
    // Keys are sorted ascending on the negated square of the distance, so z 300 (index 1) leads
    // with -90000, followed by 200 (index 2) and 100 (index 0).
    EXPECT_EQ(emitter().keys[0].index, 1u);
    EXPECT_EQ(emitter().keys[1].index, 2u);
    EXPECT_EQ(emitter().keys[2].index, 0u);
    EXPECT_FLOAT_EQ(emitter().keys[0].key, -90000.0f);
    // Only the indices follow the sorted order; vertices stay in particle order, four to each. The
    // first quad is particle 1, starting at vertex 4, and the last is particle 0, ending at vertex
    // 3. The index array is sized 512 beyond the 12 in use.
    EXPECT_EQ(emitter().indices[0], 4);
    EXPECT_EQ(emitter().indices[11], 3);
    EXPECT_EQ(emitter().indices.size(), 4u * 3u + 512u);
    const Ky3ParticleVertex& v = emitter().vertices[0];
    // Source and emitter modulate multiply: 0.5 * 0.5 = 0.25. Alpha also takes the life curve, 0.8
    // * 1 * 0.5 = 0.4. Additive colours are summed, so red reaches 1.3 before the clamp.
    EXPECT_FLOAT_EQ(v.r, 0.25f);
    EXPECT_FLOAT_EQ(v.g, 1.0f);
    EXPECT_FLOAT_EQ(v.a, 0.4f);
    EXPECT_FLOAT_EQ(v.sr, 1.0f) << "additive clamped at 1";
    EXPECT_FLOAT_EQ(v.sg, 0.25f);
    // The lower-left corner (-32, -16) turned a quarter about z, moved by the
    // model matrix.
    float centre[4] = {0.0f, 0.0f, 100.0f, 1.0f};
    model.multiply(centre);
    // Makes sure the model matrix really moves the point; otherwise the checks below would pass
    // without it.
    EXPECT_NE(centre[0], 0.0f);
    // A positive z angle maps (x, y) to (y, -x), which takes (-32, -16) to (-16, 32).
    EXPECT_NEAR(v.x, centre[0] - 16.0f, 1e-3f);
    EXPECT_NEAR(v.y, centre[1] + 32.0f, 1e-3f);
    EXPECT_NEAR(v.z, centre[2], 1e-3f);
    EXPECT_EQ(v.u, 0.0f);
    EXPECT_EQ(v.v, 1.0f) << "the image upright";
    // Vertex 2 is the corner diagonally opposite vertex 0, so both texture coordinates are
    // swapped.
    EXPECT_EQ(emitter().vertices[2].u, 1.0f);
    EXPECT_EQ(emitter().vertices[2].v, 0.0f);

    // Angles of any size, NaN too, index the tables safely.
    for (Ky3Particle& p : emitter().particles)
        p.ax = std::numeric_limits<float>::quiet_NaN(), p.ay = 1e30f, p.az = -1e30f;
    draw();
    EXPECT_TRUE(std::isfinite(emitter().vertices[0].x));
    // Arrays only grow.
    emitter().particles.pop_back();
    draw();
    // Two particles need only 8 vertices, but the 12 from before are kept. keys does follow the
    // live count, so it gives the number of quads, not vertices.
    EXPECT_EQ(emitter().vertices.size(), 12u);
    EXPECT_EQ(emitter().keys.size(), 2u);
}
