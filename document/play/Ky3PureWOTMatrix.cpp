/*
 * Draws one source surface many times as columns, rows and layers, within a single start and end
 * of surface quad drawing. setPyParameters writes the settings straight into the fields through a
 * table of setters, and render_geometry reads them afresh on each call. A render first gets past
 * its early exits, then opens the drawing, computes the corners of each copy and either draws them
 * at once or collects them in the sorter. Collected copies are drawn from the back, extruded ones
 * through drawBox. The size getters use the same per-copy scale as the drawing, so the two must
 * change together.
 */
#include "Ky3PureWOTMatrix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Ky3PlayerCanvasBase.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PureRenderingContextInfo.h"
#include "Ky3PureUtility.h"
#include "Ky3PureWorldObjectRepresentation.h"

namespace {

using Parameter = Ky3WOTParameter<Ky3PureWOTMatrix>;
using Value = Ky3WOTParameterValue;
constexpr Ky3WOTParameterKind integerKey = Ky3WOTParameterKind::integer;
constexpr Ky3WOTParameterKind realKey = Ky3WOTParameterKind::real;
constexpr Ky3WOTParameterKind flagKey = Ky3WOTParameterKind::flag;

// Counts of 0 or less are 1.
int32_t count(const Value& v)
{
    // At least 1 keeps the division by the count in copyScale defined.
    return v.integer > 0 ? v.integer : 1;
}

float real(const Value& v)
{
    return static_cast<float>(v.real);
}

const std::vector<Parameter>& parameters()
{
    // Built once, on the first call, and shared by all matrices; the setters capture nothing and
    // get their matrix as an argument. The flip indexes are axis, odd column, odd row, so
    // MXUNEVEN_MYEVEN of the X axis lands in flip[0][1][0].
    static const std::vector<Parameter> table = {
        {"MATRIX_X_SIZE", integerKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.columns = count(v); }},
        {"MATRIX_Y_SIZE", integerKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.rows = count(v); }},
        {"MATRIX_Z_SIZE", integerKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.layers = count(v); }},
        {"MATRIX_X_SPACE", realKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.columnGap = real(v); }},
        {"MATRIX_Y_SPACE", realKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.rowGap = real(v); }},
        {"MATRIX_Z_SPACE", realKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.layerGap = real(v); }},
        {"MATRIX_FLIP_X_MXEVEN_MYEVEN", flagKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.flip[0][0][0] = v.flag; }},
        {"MATRIX_FLIP_X_MXUNEVEN_MYEVEN", flagKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.flip[0][1][0] = v.flag; }},
        {"MATRIX_FLIP_X_MXEVEN_MYUNEVEN", flagKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.flip[0][0][1] = v.flag; }},
        {"MATRIX_FLIP_X_MXUNEVEN_MYUNEVEN", flagKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.flip[0][1][1] = v.flag; }},
        {"MATRIX_FLIP_Y_MXEVEN_MYEVEN", flagKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.flip[1][0][0] = v.flag; }},
        {"MATRIX_FLIP_Y_MXUNEVEN_MYEVEN", flagKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.flip[1][1][0] = v.flag; }},
        {"MATRIX_FLIP_Y_MXEVEN_MYUNEVEN", flagKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.flip[1][0][1] = v.flag; }},
        {"MATRIX_FLIP_Y_MXUNEVEN_MYUNEVEN", flagKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.flip[1][1][1] = v.flag; }},
        {"MATRIX_SCALE_TO_SIZE", flagKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.scaleToSize = v.flag; }},
        {"MATRIX_EXTRUDE", flagKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.extrude = v.flag; }},
        {"MATRIX_EXTRUDE_SIZE", realKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.extrudeSize = real(v); }},
        {"MATRIX_OFFSETX", realKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.offset[0] = real(v); }},
        {"MATRIX_OFFSETY", realKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.offset[1] = real(v); }},
        {"MATRIX_OFFSETZ", realKey, [](Ky3PureWOTMatrix& m, const Value& v) { m.offset[2] = real(v); }},
    };
    return table;
}

// p transformed by the model matrix (a row vector times the matrix).
Pexa3DPoint transformed(const Pexa3DPoint& p, const PexaMatrix_4x4& model)
{
    // The point's own w is ignored: 1 makes it a position, so the translation of the matrix
    // applies.
    float v[4] = {p.x, p.y, p.z, 1.0f};
    model.multiply(v);
    return Pexa3DPoint(v[0], v[1], v[2], v[3]);
}

// Whether the quad p, q, r, s faces away from the eye at the origin:
// ((r - p) x (q - p)) . (p + q + r + s) / 4 > 0, in single precision.
bool facesAway(const Pexa3DPoint& p, const Pexa3DPoint& q, const Pexa3DPoint& r, const Pexa3DPoint& s)
{
    // The order of the corners decides the sign. With p (0,0,5), q (1,0,5), r (1,1,5) and s
    // (0,1,5) the cross product is (0,0,-1) and the centre (0.5,0.5,5), which gives -5: the quad
    // faces the eye. Listed the other way round, the same quad gives +5 and counts as turned away.
    const float ax = r.x - p.x, ay = r.y - p.y, az = r.z - p.z;
    const float bx = q.x - p.x, by = q.y - p.y, bz = q.z - p.z;
    const float nx = ay * bz - az * by;
    const float ny = az * bx - ax * bz;
    const float nz = ax * by - ay * bx;
    const float cx = (p.x + q.x + r.x + s.x) / 4.0f;
    const float cy = (p.y + q.y + r.y + s.y) / 4.0f;
    const float cz = (p.z + q.z + r.z + s.z) / 4.0f;
    return nx * cx + ny * cy + nz * cz > 0.0f;
}

// The six faces of a box as indexes into its points c1, c2, c3, c4 (the
// copy, 0 to 3) and b1, b2, b3, b4 (the copy pushed back by the extrude size,
// 4 to 7): the corners of the orientation test, then the corners drawn.
struct BoxFace {
    int tested[4];
    int drawn[4];
};
// For an unmirrored copy and a positive extrude size, each tested order makes the cross product of
// facesAway point out of the box. A changed order must keep this winding, or near and far faces
// swap. The c3-c4 side is drawn from another starting corner than it is tested, two steps on in
// the same cycle, which turns its image by half a turn but keeps the winding.
constexpr BoxFace boxFaces[6] = {
    {{0, 1, 2, 3}, {0, 1, 2, 3}},  // front
    {{5, 4, 7, 6}, {5, 4, 7, 6}},  // back
    {{4, 0, 3, 7}, {4, 0, 3, 7}},  // side of edge c1-c4
    {{1, 5, 6, 2}, {1, 5, 6, 2}},  // side of edge c2-c3
    {{6, 7, 3, 2}, {3, 2, 6, 7}},  // side of edge c3-c4
    {{4, 5, 1, 0}, {4, 5, 1, 0}},  // side of edge c1-c2
};

}  // namespace

std::string Ky3PureWOTMatrix::get_name()
{
    return "MATRIX";
}

void Ky3PureWOTMatrix::setPyParameters(PyObject* dictionary, Ky3PureWorldObject*)
{
    // The counts are compared before and after reading, so that only a real change allows the
    // message of tooManyCopies again. Setting other keys, or the same counts once more, keeps it
    // quiet.
    const int32_t before[3] = {columns, rows, layers};
    readParameters(dictionary, *this, parameters());
    if (before[0] != columns || before[1] != rows || before[2] != layers)
        tooManyTold = false;
}

int64_t Ky3PureWOTMatrix::copyCount() const
{
    // Two 32-bit counts multiply without overflow in 64 bits. Leaving early when the plane is
    // already too large bounds it to 65536 before the layers are multiplied in; three large counts
    // multiplied at once could overflow.
    const int64_t plane = static_cast<int64_t>(columns) * static_cast<int64_t>(rows);
    if (plane > maxCopies)
        return maxCopies + 1;
    const int64_t all = plane * static_cast<int64_t>(layers);
    return all > maxCopies ? maxCopies + 1 : all;
}

float Ky3PureWOTMatrix::copyScale(int32_t count, float size) const
{
    if (!scaleToSize)
        return 1.0f;
    // With 4 copies of size 100 this is 100 / 400 = 0.25. A size of 0 would give 0 / 0, and a huge
    // one can make the product infinite; both take the plain 1 / count below instead.
    const float whole = static_cast<float>(count) * size;
    if (size != 0.0f && std::isfinite(whole))
        return size / whole;
    return 1.0f / static_cast<float>(count);
}

float Ky3PureWOTMatrix::extent(int32_t count, float size, float gap) const
{
    const auto n = static_cast<float>(count);
    // The gaps shrink along with the copies. Four copies of size 100 with a gap of 20 span 3 x 20
    // x 0.25 + 100 = 115; without scaling they span 120 x 4 - 20 = 460.
    if (scaleToSize)
        return (n - 1.0f) * gap * copyScale(count, size) + size;
    return (size + gap) * n - gap;
}

float Ky3PureWOTMatrix::getWidth()
{
    return source != nullptr ? extent(columns, source->getWidth(), columnGap) : 0.0f;
}

float Ky3PureWOTMatrix::getHeight()
{
    return source != nullptr ? extent(rows, source->getHeight(), rowGap) : 0.0f;
}

float Ky3PureWOTMatrix::getDepth()
{
    const auto z = static_cast<float>(layers);
    // Scale to size has no effect on depth, just as the layer step of render_geometry is unscaled.
    // Three layers with a gap of 10 are 3 x 90 - 10 = 260 deep when extruded by 80, and 20 deep
    // when not.
    if (extrude)
        return z * (layerGap + extrudeSize) - layerGap;
    return (z - 1.0f) * layerGap;
}

void Ky3PureWOTMatrix::tooManyCopies()
{
    // Renders repeat with the same settings, so the flag holds the message back until
    // setPyParameters sees other counts.
    if (tooManyTold)
        return;
    tooManyTold = true;
    std::fprintf(stderr, "Matrix transformer: %d x %d x %d copies are more than %lld; nothing is drawn\n", columns,
                 rows, layers, static_cast<long long>(maxCopies));
}

void Ky3PureWOTMatrix::render_geometry(PexaRendererInterface* renderer, PexaMatrix_4x4& model, PexaMatrix_4x4&,
                                       PexaMatrix_4x4&, std::list<PexaLight*>*, unsigned short)
{
    if (source == nullptr)
        return;
    PexaCanvas* surface = source->getRenderSurface(false);
    if (surface == nullptr)
        return;
    // Checked before the loops and before any drawing state is set, so an oversized matrix costs
    // neither time nor sorter memory.
    const int64_t copies = copyCount();
    if (copies > maxCopies) {
        tooManyCopies();
        return;
    }
    const float w = source->getWidth();
    const float h = source->getHeight();
    const float fx = copyScale(columns, w);
    const float fy = copyScale(rows, h);
    const float qw = fx * w;
    const float qh = fy * h;

    // Texture resolution. A plain canvas shows its downscaled form, when its
    // representation has one, before any state is set: without it nothing
    // is drawn and no pick is left open.
    const bool lowResolution = !Ky3PurePlayDocument::multioutputMode && copies > 8;
    // The size is computed from the full surface, before a plain canvas may exchange it below.
    // Only a player canvas is given these numbers. A matrix of 2 x 2 x 2 copies still counts as
    // small, one of 3 x 3 x 1 does not.
    int lowWidth = 0;
    int lowHeight = 0;
    Ky3PureUtility::computeDownscaleSize(surface, lowWidth, lowHeight);
    auto* playerCanvas = dynamic_cast<Ky3PlayerCanvasBase*>(surface);
    // A player canvas is not exchanged: it is told the wanted resolution when its drawing starts.
    if (playerCanvas == nullptr && lowResolution) {
        surface = source->getRenderSurface(true);
        if (surface == nullptr)
            return;
    }

    PexaFARGBColor modulate;
    PexaFARGBColor additive;
    // From here on there must be no early return: the drawing has to be ended and the pick handed
    // to reportPick.
    PexaPickRequest* pick = beginSurfaceDrawing(renderer, model, modulate, additive);

    // A player canvas may decline by returning false; the renderer then draws the surface itself.
    // This one flag selects the start, every quad and the end, so that calls of the two ways never
    // mix.
    const bool canvasDraws =
        playerCanvas != nullptr && playerCanvas->start_surface_quad(renderer, lowResolution, lowWidth, lowHeight);
    if (!canvasDraws)
        renderer->start_surface_quad(surface);
    auto draw = [&](Pexa3DPoint& c1, Pexa3DPoint& c2, Pexa3DPoint& c3, Pexa3DPoint& c4) {
        if (canvasDraws)
            playerCanvas->draw_surface_quad(renderer, c1, c2, c3, c4, modulate, additive, pxt_FillSolid);
        else
            renderer->draw_surface_quad(c1, c2, c3, c4, modulate, additive);
    };

    // One layer without extrusion lies in a single plane, where no copy can be behind another, so
    // sorting would gain nothing.
    const bool sorted = layers > 1 || extrude;
    // Cleared for flat matrices too, so sortedCopies is empty after one of them is drawn.
    sorter.clear();
    const float layerStep = extrude ? layerGap + extrudeSize : layerGap;
    // The gap is scaled together with the copy. Width 100, gap 20 and 4 columns scaled to size
    // give a step of 120 x 0.25 = 30 and copies 25 wide; the last one ends at 90 + 25 = 115, as
    // getWidth reports.
    const float columnStep = (w + columnGap) * fx;
    const float rowStep = (h + rowGap) * fy;
    for (int32_t z = 0; z < layers; ++z) {
        const float zc = static_cast<float>(z) * layerStep + offset[2];
        for (int32_t y = 0; y < rows; ++y) {
            const int oddRow = y & 1;
            // The offset is added after scaling, so scale to size moves the copies by the full
            // offset.
            float y0 = rowStep * static_cast<float>(y) + offset[1];
            float y1 = y0 + qh;
            for (int32_t x = 0; x < columns; ++x) {
                const int oddColumn = x & 1;
                const bool flipX = flip[0][oddColumn][oddRow];
                const bool flipY = flip[1][oddColumn][oddRow];
                float x0 = columnStep * static_cast<float>(x) + offset[0];
                float x1 = x0 + qw;
                // Mirroring swaps the positions and leaves the corner order alone: c1 still
                // receives the lower left of the image. A copy from 30 to 55 with flip X has its
                // left image edge at 55.
                const float left = flipX ? x1 : x0;
                const float right = flipX ? x0 : x1;
                const float bottom = flipY ? y1 : y0;
                const float top = flipY ? y0 : y1;
                Pexa3DPoint c1(left, bottom, zc);
                Pexa3DPoint c2(right, bottom, zc);
                Pexa3DPoint c3(right, top, zc);
                Pexa3DPoint c4(left, top, zc);
                if (!sorted) {
                    draw(c1, c2, c3, c4);
                    continue;
                }
                const Pexa3DPoint centre((c1.x + c2.x + c3.x + c4.x) / 4.0f, (c1.y + c2.y + c3.y + c4.y) / 4.0f,
                                         (c1.z + c2.z + c3.z + c4.z) / 4.0f);
                // The centre is that of the front quad, even for an extruded copy. The squared
                // distance orders the copies as the distance would, without a square root.
                const Pexa3DPoint eye = transformed(centre, model);
                Ky3SortedPoly& poly = sorter.emplace_back();
                poly.key = eye.x * eye.x + eye.y * eye.y + eye.z * eye.z;
                // A single mirroring reverses the winding of the corners and two cancel out;
                // drawBox needs this sign to correct its orientation test.
                poly.sign = flipX == flipY ? 1.0f : -1.0f;
                poly.corners[0] = c1;
                poly.corners[1] = c2;
                poly.corners[2] = c3;
                poly.corners[3] = c4;
            }
        }
    }
    if (sorted) {
        // Copies with equal keys keep the order they were made in, but the walk from the end draws
        // them in reverse of it.
        std::stable_sort(sorter.begin(), sorter.end(),
                         [](const Ky3SortedPoly& a, const Ky3SortedPoly& b) { return a.key < b.key; });
        for (auto poly = sorter.rbegin(); poly != sorter.rend(); ++poly) {
            if (extrude) {
                drawBox(*poly, model, draw);
                continue;
            }
            // The draw call takes its corners by non-const reference, so it gets copies and the
            // list that sortedCopies returns stays as it was sorted.
            Pexa3DPoint c[4] = {poly->corners[0], poly->corners[1], poly->corners[2], poly->corners[3]};
            draw(c[0], c[1], c[2], c[3]);
        }
    }

    if (canvasDraws)
        playerCanvas->end_surface_quad(renderer);
    else
        renderer->end_surface_quad();
    reportPick(renderer, pick);
}

template <class DrawQuad>
void Ky3PureWOTMatrix::drawBox(const Ky3SortedPoly& poly, const PexaMatrix_4x4& model, DrawQuad& draw)
{
    // The eye-space points serve the orientation test alone. What is drawn are the untransformed
    // points, as for a flat copy.
    Pexa3DPoint points[8];
    Pexa3DPoint eye[8];
    for (int i = 0; i < 4; ++i) {
        points[i] = poly.corners[i];
        points[i + 4] = poly.corners[i];
        points[i + 4].z += extrudeSize;
    }
    for (int i = 0; i < 8; ++i)
        eye[i] = transformed(points[i], model);
    float factor[6];
    for (int f = 0; f < 6; ++f) {
        const int* t = boxFaces[f].tested;
        // A copy mirrored one way has reversed winding, so facesAway answers the opposite, and the
        // sign of -1 turns that back. A front face towards the eye thus gets -1 whether mirrored
        // or not.
        factor[f] = (facesAway(eye[t[0]], eye[t[1]], eye[t[2]], eye[t[3]]) ? 1.0f : -1.0f) * poly.sign;
    }
    // Two passes over the same table: first the faces with a positive factor, then the rest. Each
    // face meets exactly one pass, so a box is always six quads.
    for (const bool far : {true, false})
        for (int f = 0; f < 6; ++f) {
            if ((factor[f] > 0.0f) != far)
                continue;
            const int* d = boxFaces[f].drawn;
            Pexa3DPoint c[4] = {points[d[0]], points[d[1]], points[d[2]], points[d[3]]};
            draw(c[0], c[1], c[2], c[3]);
        }
}

bool Ky3PureWOTMatrix::use_lowres_texture(Pexa3DPoint p1, Pexa3DPoint p2, PexaMatrix_4x4& m1, PexaMatrix_4x4& m2,
                                          float width, float height)
{
    // Both points came by value, so they can be changed in place without touching the caller's.
    Pexa3DPoint* ends[2] = {&p1, &p2};
    for (Pexa3DPoint* p : ends) {
        float v[4] = {p->x, p->y, p->z, p->w};
        m1.multiply(v);
        m2.multiply(v);
        *p = Pexa3DPoint(v[0], v[1], std::max(v[2], 0.1f), v[3]);
        transform_homogenous_coord(*p);
        p->x *= static_cast<float>(Ky3PureRenderingContextInfo::outputWidth);
        p->y *= static_cast<float>(Ky3PureRenderingContextInfo::outputHeight);
    }
    // Comparing squares avoids the root. For a texture of 100 x 50 the limit is 1.4 x 12500 =
    // 17500, a distance of about 132 pixels.
    const float dx = p2.x - p1.x;
    const float dy = p2.y - p1.y;
    return dx * dx + dy * dy < 1.4f * (width * width + height * height);
}

void Ky3PureWOTMatrix::addPolygonWithValue(Ky3PolygonSorter& sorter, const Pexa3DPoint& c1, const Pexa3DPoint& c2,
                                           const Pexa3DPoint& c3, const Pexa3DPoint& c4, float value)
{
    // The reference is valid only until the next append, which may move the vector's elements.
    Ky3SortedPoly& poly = sorter.emplace_back();
    poly.key = value;
    poly.corners[0] = c1;
    poly.corners[1] = c2;
    poly.corners[2] = c3;
    poly.corners[3] = c4;
}

void Ky3PureWOTMatrix::transform_homogenous_coord(Pexa3DPoint& p)
{
    if (p.w == 0.0f)
        return;
    // w itself stays as it is, so a second call on the same point would divide again.
    p.x /= p.w;
    p.y /= p.w;
    p.z /= p.w;
}
