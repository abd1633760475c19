/*
 * Shows a world object's surface as the image of the particles of an emitter. Parameters go
 * through a table of setters, mostly straight into the emitter; the fade flags are kept here and
 * turned into its life curves. Time reaches the emitter through do_update_logic, either from the
 * periodical update while auto animation is on or from a parameter, and each step asks the world
 * object to redraw. A render passes the emitter the source's size and the texture extent, and lets
 * it draw between the start and end of surface quad drawing.
 */
#include "Ky3PureWOTPEmitter.h"

#include <algorithm>

#include "Ky3PlayerCanvasBase.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePeriodical.h"
#include "Ky3PureUtility.h"
#include "Ky3PureWorldObject.h"
#include "Ky3PureWorldObjectRepresentation.h"

namespace {

using Parameter = Ky3WOTParameter<Ky3PureWOTPEmitter>;
using Value = Ky3WOTParameterValue;
constexpr Ky3WOTParameterKind realKey = Ky3WOTParameterKind::real;
constexpr Ky3WOTParameterKind flagKey = Ky3WOTParameterKind::flag;
// Pi / 180: a parameter of 90 degrees reaches the emitter as about 1.5708.
constexpr float radiansPerDegree = 0.017453294f;

float real(const Value& v)
{
    return static_cast<float>(v.real);
}

float radians(const Value& v)
{
    return real(v) * radiansPerDegree;
}

ky3_ParticleLifeCurve curveOf(bool in, bool out)
{
    if (in && out)
        return ky3_CurveFadeInOut;
    if (in)
        return ky3_CurveFadeIn;
    return out ? ky3_CurveFadeOut : ky3_CurveNone;
}

// A float of the emitter.
template <class Set>
Parameter emitterKey(const char* key, Set)
{
    // Only the type of the setter is used: the stored lambda captures nothing and makes a new one
    // with Set{} at each call. A setter passed here must therefore have no captures, since a
    // lambda with captures cannot be default constructed.
    return {key, realKey, [](Ky3PureWOTPEmitter& t, const Value& v) { Set{}(*t.emitter, v); }};
}

// A fade flag; the curves follow.
template <class Set>
Parameter fadeKey(const char* key, Set)
{
    return {key, flagKey, [](Ky3PureWOTPEmitter& t, const Value& v) {
                // The flag has to be set first, because the curves are computed from the stored
                // flags.
                Set{}(t, v.flag);
                t.update_life_curve();
            }};
}

const std::vector<Parameter>& parameters()
{
    using E = Ky3ParticleEmitterObject;
    using T = Ky3PureWOTPEmitter;
    // Built once and shared by all emitters. PEMITTER_ANIMATE_WITH_ELAPSED stores nothing: setting
    // it advances the particles at once by its value times 1000, so 0.04 is a step of 40, whether
    // or not auto animation is on. Negative rates and durations become 0, while the other numbers
    // pass unclamped. Colours are indexed red, green, blue, alpha, so the alpha key writes index
    // 3.
    static const std::vector<Parameter> table = {
        emitterKey("PEMITTER_PARTICLES_PER_SEC",
                   [](E& e, const Value& v) { e.particlesPerSecond = std::max(real(v), 0.0f); }),
        emitterKey("PEMITTER_DURATION", [](E& e, const Value& v) { e.life = std::max(real(v), 0.0f); }),
        emitterKey("PEMITTER_SPEED", [](E& e, const Value& v) { e.speed = real(v); }),
        emitterKey("PEMITTER_CUTOFF_ANGLEY", [](E& e, const Value& v) { e.cutoffAngleY = radians(v); }),
        emitterKey("PEMITTER_CUTOFF_ANGLEX", [](E& e, const Value& v) { e.cutoffAngleX = radians(v); }),
        emitterKey("PEMITTER_RADIUS", [](E& e, const Value& v) { e.radius = real(v); }),
        emitterKey("PEMITTER_GRAVITY", [](E& e, const Value& v) { e.gravity = real(v); }),
        {"PEMITTER_AUTO_ANIMATE", flagKey, [](T& t, const Value& v) { t.autoAnimate = v.flag; }},
        {"PEMITTER_ANIMATE_WITH_ELAPSED", realKey,
         [](T& t, const Value& v) { t.do_update_logic(real(v) * 1000.0f); }},
        emitterKey("PEMITTER_LOCAL_DIR_ANGLE_X", [](E& e, const Value& v) { e.directionAngleX = radians(v); }),
        emitterKey("PEMITTER_LOCAL_DIR_ANGLE_Y", [](E& e, const Value& v) { e.directionAngleY = radians(v); }),
        emitterKey("PEMITTER_LOCAL_X", [](E& e, const Value& v) { e.position[0] = real(v); }),
        emitterKey("PEMITTER_LOCAL_Y", [](E& e, const Value& v) { e.position[1] = real(v); }),
        emitterKey("PEMITTER_LOCAL_Z", [](E& e, const Value& v) { e.position[2] = real(v); }),
        emitterKey("PEMITTER_LOCAL_ANGLE_X", [](E& e, const Value& v) { e.angles[0] = radians(v); }),
        emitterKey("PEMITTER_LOCAL_ANGLE_Y", [](E& e, const Value& v) { e.angles[1] = radians(v); }),
        emitterKey("PEMITTER_LOCAL_ANGLE_Z", [](E& e, const Value& v) { e.angles[2] = radians(v); }),
        emitterKey("PEMITTER_LOCAL_SCALE_X", [](E& e, const Value& v) { e.scale[0] = real(v); }),
        emitterKey("PEMITTER_LOCAL_SCALE_Y", [](E& e, const Value& v) { e.scale[1] = real(v); }),
        emitterKey("PEMITTER_LOCAL_SCALE_Z", [](E& e, const Value& v) { e.scale[2] = real(v); }),
        emitterKey("PEMITTER_LOCAL_MODULATE_ALPHA", [](E& e, const Value& v) { e.modulate[3] = real(v); }),
        emitterKey("PEMITTER_LOCAL_MODULATE_RED", [](E& e, const Value& v) { e.modulate[0] = real(v); }),
        emitterKey("PEMITTER_LOCAL_MODULATE_GREEN", [](E& e, const Value& v) { e.modulate[1] = real(v); }),
        emitterKey("PEMITTER_LOCAL_MODULATE_BLUE", [](E& e, const Value& v) { e.modulate[2] = real(v); }),
        emitterKey("PEMITTER_LOCAL_ADDITIVE_RED", [](E& e, const Value& v) { e.additive[0] = real(v); }),
        emitterKey("PEMITTER_LOCAL_ADDITIVE_GREEN", [](E& e, const Value& v) { e.additive[1] = real(v); }),
        emitterKey("PEMITTER_LOCAL_ADDITIVE_BLUE", [](E& e, const Value& v) { e.additive[2] = real(v); }),
        fadeKey("PEMITTER_LIFE_CURVE_ALPHA_FADE_IN", [](T& t, bool on) { t.alphaFadeIn = on; }),
        fadeKey("PEMITTER_LIFE_CURVE_ALPHA_FADE_OUT", [](T& t, bool on) { t.alphaFadeOut = on; }),
        fadeKey("PEMITTER_LIFE_CURVE_SIZE_FADE_IN", [](T& t, bool on) { t.sizeFadeIn = on; }),
        fadeKey("PEMITTER_LIFE_CURVE_SIZE_FADE_OUT", [](T& t, bool on) { t.sizeFadeOut = on; }),
    };
    return table;
}

}  // namespace

Ky3PureWOTPEmitter::Ky3PureWOTPEmitter() : emitter(std::make_unique<Ky3ParticleEmitterObject>())
{
    flags |= pxelemf_DisableCameraTransform;
    // The emitter already exists here, made in the initializer list, so an update coming from the
    // periodical pass finds it.
    Ky3PurePeriodicalManager::registerPeriodical(this);
}

Ky3PureWOTPEmitter::~Ky3PureWOTPEmitter() = default;

std::string Ky3PureWOTPEmitter::get_name()
{
    return "PEMITTER";
}

void Ky3PureWOTPEmitter::setPyParameters(PyObject* dictionary, Ky3PureWorldObject*)
{
    readParameters(dictionary, *this, parameters());
}

void Ky3PureWOTPEmitter::update_life_curve()
{
    // Both curves are rebuilt from all four flags, so the order in which the flags arrive does not
    // matter. Alpha fade in alone gives a fade-in curve; setting fade out later makes it the
    // combined one.
    emitter->alphaCurve = curveOf(alphaFadeIn, alphaFadeOut);
    emitter->sizeCurve = curveOf(sizeFadeIn, sizeFadeOut);
}

void Ky3PureWOTPEmitter::update_logic(float elapsed)
{
    // With auto animation off the particles stand still between renders, and only the parameter
    // that steps them moves them on.
    if (autoAnimate)
        do_update_logic(elapsed);
}

void Ky3PureWOTPEmitter::do_update_logic(float elapsed)
{
    // The step comes before the refresh request, so the redraw shows the new state. Without an
    // owner the particles still advance, but nothing is asked to redraw.
    emitter->update_logic(elapsed);
    if (Ky3PureWorldObject* worldObject = Ky3PureWorldObjectTransformer::owner)
        worldObject->panelRefresh();
}

void Ky3PureWOTPEmitter::render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model,
                                         PexaMatrix_4x4& camera, PexaMatrix_4x4& projection,
                                         std::list<PexaLight*>* lights, unsigned short pass)
{
    // Both early exits come before beginSurfaceDrawing, so no pick is begun that would not be
    // reported.
    if (source == nullptr)
        return;
    PexaCanvas* surface = source->getRenderSurface(true);
    if (surface == nullptr)
        return;
    // Read again at each render, so particles follow a source that changes size. These are the
    // source's sizes, not those of the surface, which may be a downscaled one.
    emitter->baseWidth = source->getWidth();
    emitter->baseHeight = source->getHeight();

    PexaFARGBColor modulate;
    PexaFARGBColor additive;
    PexaPickRequest* pick = beginSurfaceDrawing(renderer, model, modulate, additive);

    // The extent of the image in texture coordinates; 1 x 1 covers an ordinary texture, whose
    // coordinates run from 0 to 1.
    float tw = 1.0f;
    float th = 1.0f;
    auto* playerCanvas = dynamic_cast<Ky3PlayerCanvasBase*>(surface);
    bool canvasDraws = false;
    if (playerCanvas != nullptr) {
        int lowWidth = 0;
        int lowHeight = 0;
        Ky3PureUtility::computeDownscaleSize(surface, lowWidth, lowHeight);
        // Unlike the matrix there is no threshold by number: the reduced size is used whenever
        // multi-output is off.
        const bool lowResolution = !Ky3PurePlayDocument::multioutputMode;
        canvasDraws = playerCanvas->start_surface_quad(renderer, lowResolution, lowWidth, lowHeight);
        float a[8];
        // The order of the conditions matters: the bounds are asked for only once the canvas has
        // started drawing, and the array, which is not initialised, is read only when that call
        // succeeds. The extent is then the second coordinate pair minus the fourth.
        if (canvasDraws && Ky3PurePlayDocument::multioutputMode &&
            playerCanvas->getTextBounds(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], lowResolution)) {
            tw = a[2] - a[6];
            th = a[3] - a[7];
        }
    }
    // Reached for a plain canvas and also for a player canvas that declined to draw.
    if (!canvasDraws) {
        renderer->start_surface_quad(surface);
        // Rectangle textures are addressed in pixels rather than from 0 to 1, so a surface of 640
        // x 360 needs an extent of 640 x 360.
        if ((surface->flags & pxc_CanvasRectangleTexture) != 0) {
            tw = static_cast<float>(surface->width);
            th = static_cast<float>(surface->height);
        }
    }
    // Element scale times parent scale, per axis, as the model matrix of this
    // render was built with.
    const float* key = model_cache_key;
    // The particles get the combined scale as separate factors: an element scale of 2 under a
    // parent scale of 0.5 arrives as 1. The call has to stay between the start above and the
    // matching end below.
    emitter->render_geometry(renderer, model, camera, projection, lights, pass, modulate, additive,
                             key[12] * key[15], key[13] * key[16], key[14] * key[17], tw, th);
    // The side that started the drawing must also end it, before the pick is reported.
    if (canvasDraws)
        playerCanvas->end_surface_quad(renderer);
    else
        renderer->end_surface_quad();
    reportPick(renderer, pick);
}
