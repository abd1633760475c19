/*
 * Draws the source representation's image on a deformable grid mesh held in a Ky3PatchObject.
 * Script parameters go through a static key table whose entries write straight into the patch,
 * most of them also marking its vertices as modified. Both size questions and drawing first bring
 * the patch to the source's current size, so either may come first. Drawing then chooses texture
 * bounds to suit the kind of canvas, opens a surface quad, lets the patch draw, and closes the
 * quad and the pick in reverse order.
 */
#include "Ky3PureWOTGrid.h"

#include <algorithm>

#include "Ky3PlayerCanvasBase.h"
#include "Ky3PurePeriodical.h"
#include "Ky3PureRenderingContextInfo.h"
#include "Ky3PureWorldObject.h"
#include "Ky3PureWorldObjectRepresentation.h"
#include "PexaGLCanvas.h"

namespace {

using Parameter = Ky3WOTParameter<Ky3PureWOTGrid>;
using Value = Ky3WOTParameterValue;
constexpr Ky3WOTParameterKind integerKey = Ky3WOTParameterKind::integer;
constexpr Ky3WOTParameterKind realKey = Ky3WOTParameterKind::real;
constexpr Ky3WOTParameterKind flagKey = Ky3WOTParameterKind::flag;
constexpr Ky3WOTParameterKind keywordKey = Ky3WOTParameterKind::keyword;

// Parameters arrive as doubles while the patch is set with floats, so precision beyond a float is
// dropped here.
float real(const Value& v)
{
    return static_cast<float>(v.real);
}

// A key that changes the mesh.
template <class Set>
Parameter meshKey(const char* key, Ky3WOTParameterKind kind, Set)
{
    // The setter is passed only for its type and created anew inside the lambda. The lambda thus
    // captures nothing and converts to the plain function pointer that Apply is, so setters given
    // to this helper must not capture either.
    return {key, kind, [](Ky3PureWOTGrid& g, const Value& v) {
                Set{}(*g.patch, v);
                g.patch->set_vertices_modified();
            }};
}

// A key that changes the mesh and forgets the last displacement surface.
template <class Set>
Parameter forgetKey(const char* key, Set)
{
    // The kind is fixed to a flag, as these keys are switches. The surface is forgotten even when
    // the switch is set to the value it already had.
    return {key, flagKey, [](Ky3PureWOTGrid& g, const Value& v) {
                Set{}(*g.patch, v);
                g.patch->lastDisplacementSurface = nullptr;
                g.patch->set_vertices_modified();
            }};
}

// The fill modes in the order of the keyword list.
constexpr pxt_FillMode fillModes[3] = {pxt_FillSolid, pxt_FillPoints, pxt_FillOutlines};

// Built once on the first call and shared by all grids; entries hold no grid and receive it as an
// argument.
const std::vector<Parameter>& parameters()
{
    using P = Ky3PatchObject;
    // Each size key changes one dimension and reads the other from the patch, so the two combine
    // in either order: from 2 x 2, an X size of 10 and a Y size of 5 give 10 x 5. Sizes below 2
    // are raised to 2. Keyword lists must keep the order of what they index: "LINES" is 2 and
    // picks pxt_FillOutlines, and "CYLINDER_Y" is 2 and is cast directly to ky3patch_Shape.
    static const std::vector<Parameter> table = {
        {"GRID_X_SIZE", integerKey,
         [](Ky3PureWOTGrid& g, const Value& v) { g.patch->setSize(std::max(v.integer, 2), g.patch->rows); }},
        {"GRID_Y_SIZE", integerKey,
         [](Ky3PureWOTGrid& g, const Value& v) { g.patch->setSize(g.patch->columns, std::max(v.integer, 2)); }},
        {"GRID_FILL_MODE", keywordKey,
         [](Ky3PureWOTGrid& g, const Value& v) { g.patch->setFillMode(fillModes[v.keyword]); },
         {"SOLID", "POINTS", "LINES"}},
        meshKey("GRID_SIN_X", flagKey, [](P& p, const Value& v) { p.sinXOn = v.flag; }),
        meshKey("GRID_SIN_Y", flagKey, [](P& p, const Value& v) { p.sinYOn = v.flag; }),
        meshKey("GRID_SIN_X_AMOUNT", realKey, [](P& p, const Value& v) { p.sinXAmount = real(v); }),
        meshKey("GRID_SIN_X_OFFSET", realKey, [](P& p, const Value& v) { p.sinXOffset = real(v); }),
        meshKey("GRID_SIN_X_MUL", realKey, [](P& p, const Value& v) { p.sinXMul = real(v); }),
        meshKey("GRID_SIN_Y_AMOUNT", realKey, [](P& p, const Value& v) { p.sinYAmount = real(v); }),
        meshKey("GRID_SIN_Y_OFFSET", realKey, [](P& p, const Value& v) { p.sinYOffset = real(v); }),
        meshKey("GRID_SIN_Y_MUL", realKey, [](P& p, const Value& v) { p.sinYMul = real(v); }),
        forgetKey("GRID_DMAPPING", [](P& p, const Value& v) { p.displacementOn = v.flag; }),
        forgetKey("GRID_DMAPPING_ALPHA", [](P& p, const Value& v) { p.displacementByAlpha = v.flag; }),
        meshKey("GRID_DMAPPING_AMOUNT", realKey, [](P& p, const Value& v) { p.displacementAmount = real(v); }),
        forgetKey("GRID_RANDOM", [](P& p, const Value& v) { p.randomOn = v.flag; }),
        meshKey("GRID_RANDOM_MIN", realKey, [](P& p, const Value& v) { p.randomMin = real(v); }),
        meshKey("GRID_RANDOM_MAX", realKey, [](P& p, const Value& v) { p.randomMax = real(v); }),
        {"GRID_MAP_SOUND_INPUT", flagKey, [](Ky3PureWOTGrid& g, const Value& v) { g.patch->soundOn = v.flag; }},
        {"GRID_MAP_SOUND_INPUT_VDELAY", flagKey,
         [](Ky3PureWOTGrid& g, const Value& v) { g.patch->soundVerticalDelay = v.flag; }},
        {"GRID_MAP_SOUND_INPUT_AMOUNT", realKey,
         [](Ky3PureWOTGrid& g, const Value& v) { g.patch->soundAmount = real(v); }},
        {"GRID_SHAPE", keywordKey,
         [](Ky3PureWOTGrid& g, const Value& v) { g.patch->setShape(static_cast<ky3patch_Shape>(v.keyword)); },
         {"FLAT", "CYLINDER_X", "CYLINDER_Y", "SPHERE"}},
        {"GRID_POINT_LINE_SIZE", realKey, [](Ky3PureWOTGrid& g, const Value& v) { g.pointLineSize = real(v); }},
        {"GRID_DOUBLE_POINT_LINE_SIZE_WHEN_RES_HIGHER", realKey,
         [](Ky3PureWOTGrid& g, const Value& v) { g.patch->setDoublePointSizeForRes(real(v)); }},
    };
    return table;
}

}  // namespace

Ky3PureWOTGrid::Ky3PureWOTGrid() : patch(std::make_unique<Ky3PatchObject>())
{
    // Starts at the same minimum that the size keys enforce, so the patch has a valid size before
    // any parameter arrives.
    patch->setSize(2, 2);
    // Registration brings the periodical calls of update_logic, which sound-driven grids rely on.
    Ky3PurePeriodicalManager::registerPeriodical(this);
}

Ky3PureWOTGrid::~Ky3PureWOTGrid() = default;

std::string Ky3PureWOTGrid::get_name()
{
    return "GRID";
}

void Ky3PureWOTGrid::setPyParameters(PyObject* dictionary, Ky3PureWorldObject*)
{
    readParameters(dictionary, *this, parameters());
}

void Ky3PureWOTGrid::update_logic(float)
{
    Ky3PureWorldObject* worldObject = Ky3PureWorldObjectTransformer::owner;
    // Sound can move the grid without any parameter changing, so a redraw is requested on each
    // pass while it is on. Other grids cause no refresh here.
    if (patch->soundOn && worldObject != nullptr)
        worldObject->panelRefresh();
}

void Ky3PureWOTGrid::sourceChanged()
{
    // The patch cannot tell by itself that its source was exchanged; a new source of the same size
    // would also pass followSourceSize unnoticed.
    patch->set_vertices_modified();
}

void Ky3PureWOTGrid::followSourceSize()
{
    const float w = source->getWidth();
    const float h = source->getHeight();
    // The size is passed on only when it differs, so asking for it repeatedly does not reset an
    // unchanged patch. A source growing from 200 to 240 wide is picked up at the next size
    // question or draw.
    if (patch->worldWidth != w || patch->worldHeight != h)
        patch->setWorldSize(w, h);
}

float Ky3PureWOTGrid::outputSize(int which)
{
    if (source == nullptr)
        return 0.0f;
    // The output size depends on the source size, so the patch must follow it before being asked;
    // otherwise the answer could belong to an earlier image.
    followSourceSize();
    float size[3] = {0.0f, 0.0f, 0.0f};
    patch->getOutputSize(size[0], size[1], size[2]);
    // The index is not checked: it must be 0 for width, 1 for height or 2 for depth, as the three
    // callers below pass.
    return size[which];
}

float Ky3PureWOTGrid::getWidth()
{
    return outputSize(0);
}

float Ky3PureWOTGrid::getHeight()
{
    return outputSize(1);
}

float Ky3PureWOTGrid::getDepth()
{
    return outputSize(2);
}

void Ky3PureWOTGrid::render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4& camera,
                                     PexaMatrix_4x4& projection, std::list<PexaLight*>* lights, unsigned short pass)
{
    // Both early returns come before beginSurfaceDrawing, so no picking is left open when there is
    // nothing to draw.
    if (source == nullptr)
        return;
    PexaCanvas* surface = source->getRenderSurface(false);
    if (surface == nullptr)
        return;
    followSourceSize();

    PexaFARGBColor modulate;
    PexaFARGBColor additive;
    PexaPickRequest* pick = beginSurfaceDrawing(renderer, model, modulate, additive);

    // Player canvases can supply their own bounds and run their own quad; for any other canvas
    // this is null and the renderer's quad is used.
    auto* playerCanvas = dynamic_cast<Ky3PlayerCanvasBase*>(surface);
    bool canvasDraws = false;
    if (playerCanvas != nullptr && playerCanvas->ready_for_surface_quad()) {
        float bounds[8];
        if (playerCanvas->getTextBounds(bounds[0], bounds[1], bounds[2], bounds[3], bounds[4], bounds[5], bounds[6],
                                        bounds[7], false))
            patch->setTextBounds(bounds, false);
        // The canvas may still decline. canvasDraws then stays false, and the fallback below
        // replaces the bounds set just above.
        canvasDraws = playerCanvas->start_surface_quad(renderer, false, 0, 0);
    }
    if (!canvasDraws) {
        if (playerCanvas != nullptr) {
            const auto w = static_cast<float>(playerCanvas->width);
            const auto h = static_cast<float>(playerCanvas->height);
            // Four coordinate pairs in pixels, with the vertical axis running from the height down
            // to 0. A 320 x 240 canvas gives (0, 240), (320, 240), (320, 0), (0, 0).
            const float bounds[8] = {0.0f, h, w, h, w, 0.0f, 0.0f, 0.0f};
            patch->setTextBounds(bounds, false);
            renderer->start_surface_quad(surface);
        } else {
            renderer->start_surface_quad(surface);
            // The frame number itself is carried in the pointer as a lookup key; it is not an
            // address and must not be dereferenced.
            void* frame = reinterpret_cast<void*>(static_cast<intptr_t>(surface->current_frame));
            PexaEngineImpSlave* texture =
                Ky3PureRenderingContextInfo::renderTarget == nullptr
                    ? nullptr
                    : surface->find_implementation(Ky3PureRenderingContextInfo::renderTarget,
                                                   pxglc_Rescaled | pxglc_Single | pxglc_Rectangle, frame, true);
            // Without a render target or a matching texture the patch keeps the bounds it had, and
            // drawing still goes on.
            if (texture != nullptr) {
                // Rectangle textures are addressed in texels, other kinds from 0 to 1. For a 640 x
                // 480 canvas the far corner is thus (640, 480) with a rectangle texture and (1, 1)
                // otherwise.
                const bool rectangle = texture->type == pxglc_Rectangle;
                const float tw = rectangle ? static_cast<float>(surface->width) : 1.0f;
                const float th = rectangle ? static_cast<float>(surface->height) : 1.0f;
                const float bounds[8] = {0.0f, th, tw, th, tw, 0.0f, 0.0f, 0.0f};
                patch->setTextBounds(bounds, false);
            }
        }
    }
    patch->render_geometry(renderer, model, camera, projection, lights, pass, modulate, additive, pointLineSize,
                           surface);
    // The quad must be closed by whichever side opened it. canvasDraws is true only if
    // playerCanvas is non-null and accepted, so the pointer needs no further test.
    if (canvasDraws)
        playerCanvas->end_surface_quad(renderer);
    else
        renderer->end_surface_quad();
    // Comes after the quad is closed so that the whole mesh counts as drawn under the one pick id;
    // with a null pick it does nothing.
    reportPick(renderer, pick);
}
