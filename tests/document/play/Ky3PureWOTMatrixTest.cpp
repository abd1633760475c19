// The transformer factory, the rules every transformer kind shares
// (parameter dictionaries, drawing state, render rejection, pick report) and
// the matrix transformer, drawn into a recording renderer.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../engine/scene/RecordingRenderer.h"
#include "Ky3PlayerCanvasBase.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureRenderingContextInfo.h"
#include "Ky3PureWOTMatrix.h"
#include "Ky3PureWorldObjectRepresentation.h"
#include "TransformerTestSupport.h"
#include "PexaCanvas.h"
#include "PexaViewPort.h"

namespace {

// One recorded quad. For a flat, unmirrored copy the corners run lower left, lower right, upper
// right, upper left.
struct Quad {
    Pexa3DPoint c[4];
    PexaFARGBColor colour;
    PexaFARGBColor additive;
};

// Records the corners and colours of every surface quad and the canvas the
// quads were started with.
class QuadRecorder : public RecordingRenderer {
public:
    // The canvas is noted and the call then passed on to the base, so that the list of calls stays
    // complete for the tests that compare it.
    void start_surface_quad(PexaCanvas* canvas) override
    {
        started = canvas;
        RecordingRenderer::start_surface_quad(canvas);
    }
    void draw_surface_quad(Pexa3DPoint& a, Pexa3DPoint& b, Pexa3DPoint& c, Pexa3DPoint& d,
                           const PexaFARGBColor& colour, const PexaFARGBColor& added) override
    {
        // The corners arrive as references, so they are copied; the caller may change its points
        // for the next quad.
        quads.push_back(Quad{{a, b, c, d}, colour, added});
        RecordingRenderer::draw_surface_quad(a, b, c, d, colour, added);
    }
    PexaCanvas* started = nullptr;
    std::vector<Quad> quads;
};

// A player canvas that may draw its own (GPU) image.
class DrawingPlayerCanvas : public Ky3PlayerCanvasBase {
public:
    int get_widthEx() override { return widthEx; }
    int get_heightEx() override { return heightEx; }
    // The result decides who draws. With true the matrix sends its quads to this canvas; with
    // false it falls back to the renderer. The log shows the path taken and the size asked for.
    bool start_surface_quad(PexaRendererInterface*, bool lowResolution, int w, int h) override
    {
        log.push_back("start(" + std::to_string(lowResolution) + "," + std::to_string(w) + "," +
                      std::to_string(h) + ")");
        return ready;
    }
    void draw_surface_quad(PexaRendererInterface*, Pexa3DPoint&, Pexa3DPoint&, Pexa3DPoint&, Pexa3DPoint&,
                           PexaFARGBColor&, PexaFARGBColor&, pxt_FillMode mode) override
    {
        log.push_back("draw(" + std::to_string(mode) + ")");
    }
    void end_surface_quad(PexaRendererInterface*) override { log.push_back("end"); }
    // The extended size the matrix reads for this canvas. It is chosen so that neither side is a
    // power of two.
    int widthEx = 640;
    int heightEx = 480;
    bool ready = true;
    std::vector<std::string> log;
};

// A matrix over a source, both owned by the fixture.
class MatrixTest : public ::testing::Test {
protected:
    // Sets up a 300 x 200 canvas and a separate 64 x 64 low resolution one, so that a test can
    // tell from the started canvas which of them was used. The call to `getElement` makes `source`
    // the matrix's source; the fixture keeps ownership of both.
    void SetUp() override
    {
        canvas.create(300, 200, nullptr, 1);
        lowCanvas.create(64, 64, nullptr, 1);
        source.surface = &canvas;
        source.lowSurface = &lowCanvas;
        matrix.getElement(&source);
    }
    // The mode is static and would otherwise leak from a failed or finished test into the next
    // one.
    void TearDown() override { Ky3PurePlayDocument::multioutputMode = false; }

    // Each test passes its own recorder, so calls of different draws do not mix unless a test uses
    // the same one twice. Camera and projection are left as constructed.
    void draw(QuadRecorder& renderer)
    {
        PexaMatrix_4x4 camera;
        PexaMatrix_4x4 projection;
        matrix.render_geometry(&renderer, model, camera, projection, nullptr, 0);
    }

    // The matrix points to the source and the source to the canvases. Members are destroyed in
    // reverse order, so each one goes before what it points to.
    PexaCanvas canvas;
    PexaCanvas lowCanvas;
    SurfaceSource source;
    Ky3PureWOTMatrix matrix;
    PexaMatrix_4x4 model;
};

// `what` names the corner in the message, since a failure is reported from this helper and not
// from the calling test.
void expectCorner(const Pexa3DPoint& p, float x, float y, float z, const char* what)
{
    EXPECT_FLOAT_EQ(p.x, x) << what;
    EXPECT_FLOAT_EQ(p.y, y) << what;
    EXPECT_FLOAT_EQ(p.z, z) << what;
}

// ------------------------------------------------------------ script values

}  // namespace

// ------------------------------------------------------------------ factory

TEST(Ky3PureWorldObjectTransformerFactory, CreatesKindsByTheirExactName)
{
    // The factory hands out a plain pointer, which the unique_ptr takes over.
    std::unique_ptr<Ky3PureWorldObjectTransformer> matrix(
        Ky3PureWorldObjectTransformer::createTransformerByName("MATRIX"));
    ASSERT_NE(matrix, nullptr);
    EXPECT_NE(dynamic_cast<Ky3PureWOTMatrix*>(matrix.get()), nullptr);
    EXPECT_EQ(matrix->get_name(), "MATRIX");
    EXPECT_EQ(matrix->owner, nullptr) << "created unattached";
    EXPECT_FALSE(matrix->registered) << "a matrix does not join the periodical pass";
    // Other case, an added space or an empty name must all give nullptr, so the names are compared
    // as they stand.
    for (const char* other : {"matrix", "", "MATRIX ", "Matrix", "NONE"})
        EXPECT_EQ(Ky3PureWorldObjectTransformer::createTransformerByName(other), nullptr) << '"' << other << '"';
}

// --------------------------------------------------------------- parameters

TEST(Ky3PureWOTMatrixParameters, FieldsAndDefaults)
{
    // This matrix has no source. Parameters can be read without one, since they only set fields.
    Ky3PureWOTMatrix m;
    EXPECT_EQ(m.columns, 1);
    EXPECT_EQ(m.rows, 1);
    EXPECT_EQ(m.layers, 1);
    EXPECT_TRUE(m.scaleToSize);
    EXPECT_FALSE(m.extrude);
    EXPECT_EQ(m.extrudeSize, 80.0f);

    setParameters(m, "{'MATRIX_X_SIZE': 4, 'MATRIX_Y_SIZE': 3.9, 'MATRIX_Z_SIZE': 2, 'MATRIX_X_SPACE': 30,"
                     " 'MATRIX_Y_SPACE': 2.5, 'MATRIX_Z_SPACE': -7.5, 'MATRIX_SCALE_TO_SIZE': 0,"
                     " 'MATRIX_EXTRUDE': 5, 'MATRIX_EXTRUDE_SIZE': 12.25, 'MATRIX_OFFSETX': 1,"
                     " 'MATRIX_OFFSETY': -2, 'MATRIX_OFFSETZ': 3.5, 'MATRIX_FLIP_X_MXUNEVEN_MYEVEN': 1,"
                     " 'MATRIX_FLIP_Y_MXEVEN_MYUNEVEN': True}");
    EXPECT_EQ(m.columns, 4);
    EXPECT_EQ(m.rows, 3) << "an integer key truncates like int()";
    EXPECT_EQ(m.layers, 2);
    EXPECT_EQ(m.columnGap, 30.0f) << "a float key accepts integers";
    EXPECT_EQ(m.rowGap, 2.5f);
    EXPECT_EQ(m.layerGap, -7.5f) << "gaps are used unchanged";
    EXPECT_FALSE(m.scaleToSize);
    EXPECT_TRUE(m.extrude) << "a flag is any integer but 0";
    EXPECT_EQ(m.extrudeSize, 12.25f);
    EXPECT_EQ(m.offset[0], 1.0f);
    EXPECT_EQ(m.offset[1], -2.0f);
    EXPECT_EQ(m.offset[2], 3.5f);
    // The indices of `flip` are the axis, then the column's parity, then the row's parity, with 1
    // for uneven. X_MXUNEVEN_MYEVEN is therefore [0][1][0] and Y_MXEVEN_MYUNEVEN is [1][0][1].
    EXPECT_TRUE(m.flip[0][1][0]);
    EXPECT_TRUE(m.flip[1][0][1]);
    // Counting the set flags shows that the two keys reached no other entry of the table.
    int set = 0;
    for (auto& axis : m.flip)
        for (auto& column : axis)
            for (bool f : column)
                set += f ? 1 : 0;
    EXPECT_EQ(set, 2);

    struct Case {
        const char* dictionary;
        int32_t columns;
    };
    // Counts are kept between 1 and INT32_MAX. Python integers have no upper limit, so 10**30 has
    // to be clamped instead of wrapping round, and a negative giant ends at 1 like any other value
    // below it.
    const Case counts[] = {
        {"{'MATRIX_X_SIZE': 0}", 1},
        {"{'MATRIX_X_SIZE': -5}", 1},
        {"{'MATRIX_X_SIZE': 10**30}", INT32_MAX},
        {"{'MATRIX_X_SIZE': -10**30}", 1},
    };
    for (const Case& c : counts) {
        setParameters(m, c.dictionary);
        EXPECT_EQ(m.columns, c.columns) << c.dictionary;
    }
}

TEST(Ky3PureWOTMatrixParameters, WhatIsNotADictionaryOrDoesNotConvertChangesNothing)
{
    Ky3PureWOTMatrix m;
    // Known values, neither of them a default, so that both a wrong change and a reset to the
    // defaults would show.
    setParameters(m, "{'MATRIX_X_SIZE': 3, 'MATRIX_X_SPACE': 4}");
    // These cover values that are not dictionaries, unknown or misspelt keys, keys that are not
    // strings, and values of the wrong type. Text is not parsed as a number: '9' is refused
    // although it looks like one.
    const char* ignored[] = {
        "[('MATRIX_X_SIZE', 9)]",
        "7",
        "None",
        "{'matrix_x_size': 9, 'UNKNOWN': 1, 'MATRIX_X_SIZE ': 9}",
        "{1: 9, b'MATRIX_Y': 2}",
        "{'MATRIX_X_SIZE': '9', 'MATRIX_X_SPACE': 'wide'}",
        "{'MATRIX_X_SIZE': [9], 'MATRIX_X_SPACE': None}",
        "{'MATRIX_X_SIZE': float('nan')}",
    };
    for (const char* d : ignored) {
        setParameters(m, d);
        EXPECT_EQ(m.columns, 3) << d;
        EXPECT_EQ(m.columnGap, 4.0f) << d;
    }
    {
        // The call goes straight to the matrix here, so the test takes the interpreter lock
        // itself. A null dictionary must be ignored like any other unsuitable value.
        Ky3PurePythonLock lock;
        m.setPyParameters(nullptr, nullptr);
    }
    EXPECT_EQ(m.columns, 3);

    // A bad entry is skipped alone; a dictionary subtype is read.
    setParameters(m, "type('D', (dict,), {})({'MATRIX_X_SIZE': 'x', 'MATRIX_Y_SIZE': 5, 'MATRIX_X_SPACE': 2**2000})");
    // The entry before and the entry after the good one both fail to convert, yet the row count
    // between them is taken.
    EXPECT_EQ(m.columns, 3);
    EXPECT_EQ(m.rows, 5);
    EXPECT_EQ(m.columnGap, 4.0f) << "an integer too large for a float does not convert";
}

namespace {

// A kind with every sort of key, to show the shared reader's conversions and
// that each entry is applied at once.
struct ProbeKind {
    int32_t number = 0;
    double real = 0.0;
    bool flag = false;
    // A keyword arrives as its place in the word list, so -1 means that none has been set.
    int shape = -1;
    std::vector<std::string> applied;
};

// Each entry notes its key when applied.
template <class Set>
Ky3WOTParameter<ProbeKind> probeKey(Ky3WOTParameterKind kind, Set, std::vector<std::string> words = {})
{
    // The key and the setter both come from the type `Set`, so the lambda needs no capture and
    // makes a fresh setter on each call. The key is noted after the setter has run, so `applied`
    // lists only entries that were converted, in the order they took effect.
    return {Set::key, kind,
            [](ProbeKind& k, const Ky3WOTParameterValue& v) {
                Set{}(k, v);
                k.applied.push_back(Set::key);
            },
            std::move(words)};
}

struct SetNumber {
    static constexpr const char* key = "N";
    void operator()(ProbeKind& k, const Ky3WOTParameterValue& v) const { k.number = v.integer; }
};
struct SetReal {
    static constexpr const char* key = "R";
    // Later entries see the effect of earlier ones.
    void operator()(ProbeKind& k, const Ky3WOTParameterValue& v) const { k.real = v.real + k.number; }
};
struct SetFlag {
    static constexpr const char* key = "F";
    void operator()(ProbeKind& k, const Ky3WOTParameterValue& v) const { k.flag = v.flag; }
};
struct SetShape {
    static constexpr const char* key = "SHAPE";
    void operator()(ProbeKind& k, const Ky3WOTParameterValue& v) const { k.shape = v.keyword; }
};

// The table is built on the first call and then lives until the program ends, so the returned
// reference stays good.
const std::vector<Ky3WOTParameter<ProbeKind>>& probeTable()
{
    static const std::vector<Ky3WOTParameter<ProbeKind>> table = {
        probeKey(Ky3WOTParameterKind::integer, SetNumber{}),
        probeKey(Ky3WOTParameterKind::real, SetReal{}),
        probeKey(Ky3WOTParameterKind::flag, SetFlag{}),
        probeKey(Ky3WOTParameterKind::keyword, SetShape{}, {"FLAT", "CYLINDER_X", "SPHERE"}),
    };
    return table;
}

void readProbe(ProbeKind& kind, const char* expression)
{
    // The lock is held for the whole function, because evaluating, reading and dropping the
    // reference all use the interpreter.
    Ky3PurePythonLock lock;
    PyObject* value = evaluate(expression);
    Ky3PureWOTElement::readParameters(value, kind, probeTable());
    // An entry that does not convert may raise an error inside the interpreter. The reader has to
    // clear it, or it would surface in an unrelated later call.
    EXPECT_EQ(PyErr_Occurred(), nullptr) << expression;
    Py_XDECREF(value);
}

}  // namespace

TEST(Ky3PureWOTElementParameters, EntriesAreConvertedAndAppliedInTheInterpretersOrder)
{
    ProbeKind kind;
    readProbe(kind, "{'R': 0.5, 'N': 7, 'SHAPE': 'SPHERE', 'F': 2}");
    EXPECT_EQ(kind.applied, (std::vector<std::string>{"R", "N", "SHAPE", "F"}));
    // R comes first, while the number is still 0, so the result is 0.5 + 0.
    EXPECT_EQ(kind.real, 0.5);
    EXPECT_EQ(kind.number, 7);
    // SPHERE is the third word of the list, so its index is 2.
    EXPECT_EQ(kind.shape, 2);
    EXPECT_TRUE(kind.flag);

    // Only the log is emptied; the fields keep their values. That is why the shape can be seen to
    // stay at 2 when the lower case word is refused.
    kind.applied.clear();
    readProbe(kind, "{'N': 3, 'R': 1, 'SHAPE': 'sphere', 'F': 0}");
    EXPECT_EQ(kind.applied, (std::vector<std::string>{"N", "R", "F"})) << "a word outside the list is skipped";
    // N was set to 3 before, so R gives 1 + 3 = 4.
    EXPECT_EQ(kind.real, 4.0) << "R saw the N set before it";
    EXPECT_EQ(kind.shape, 2);
    EXPECT_FALSE(kind.flag);

    kind.applied.clear();
    readProbe(kind, "{'SHAPE': 1, 'N': 'seven', 'F': 1.5, 'R': True}");
    // SHAPE needs a word and N does not take text, so both are left out. 1.5 becomes 1 and sets
    // the flag, and True is read as the real number 1.
    EXPECT_EQ(kind.applied, (std::vector<std::string>{"F", "R"}));
    EXPECT_TRUE(kind.flag) << "a flag takes int() of a number";
}

// -------------------------------------------------------------------- sizes

TEST(Ky3PureWOTMatrixSizes, FollowTheCountsGapsAndSource)
{
    Ky3PureWOTMatrix m;
    EXPECT_EQ(m.getWidth(), 0.0f) << "no source";
    EXPECT_EQ(m.getHeight(), 0.0f);
    EXPECT_EQ(m.getDepth(), 0.0f);
    SurfaceSource source;
    m.getElement(&source);
    EXPECT_EQ(m.getWidth(), 300.0f);
    EXPECT_EQ(m.getHeight(), 200.0f);

    struct Case {
        int columns, rows, layers;
        float columnGap, rowGap, layerGap;
        bool scale, extrude;
        float width, height, depth;
    };
    // Scaling divides copies and gaps by the count: 3 columns are 100 wide with gaps of 30 / 3 =
    // 10, so 3 * 100 + 2 * 10 = 320. Unscaled it is 3 * 300 + 2 * 30 = 960. Two scaled rows give 2
    // * 100 + 5 = 205. Depth is never scaled: flat layers add only their gaps, while boxes add 80
    // each, so two of them with a gap of 10 make 170.
    const Case cases[] = {
        {3, 1, 1, 30, 0, 0, true, false, 320, 200, 0},
        {3, 1, 1, 30, 0, 0, false, false, 960, 200, 0},
        {3, 2, 1, 30, 10, 0, true, false, 320, 205, 0},
        {1, 2, 2, 0, 10, 25, false, false, 300, 410, 25},
        {1, 1, 1, 0, 0, 0, true, true, 300, 200, 80},
        {1, 1, 2, 0, 0, 10, true, true, 300, 200, 170},
        {1, 1, 3, 0, 0, 0, true, false, 300, 200, 0},
    };
    for (const Case& c : cases) {
        m.columns = c.columns;
        m.rows = c.rows;
        m.layers = c.layers;
        m.columnGap = c.columnGap;
        m.rowGap = c.rowGap;
        m.layerGap = c.layerGap;
        m.scaleToSize = c.scale;
        m.extrude = c.extrude;
        EXPECT_FLOAT_EQ(m.getWidth(), c.width) << c.columns << " columns";
        EXPECT_FLOAT_EQ(m.getHeight(), c.height) << c.rows << " rows";
        EXPECT_FLOAT_EQ(m.getDepth(), c.depth) << c.layers << " layers";
    }

    // A source without size: no NaN, just the gaps.
    source.width = 0.0f;
    source.height = 0.0f;
    // Only the scaled gaps remain: three gaps of 8 / 4 = 2 make 6. The division is by the count
    // and never by the source's size, so a size of 0 does no harm.
    m.columns = 4;
    m.columnGap = 8.0f;
    m.rows = 2;
    m.rowGap = 0.0f;
    m.scaleToSize = true;
    EXPECT_FLOAT_EQ(m.getWidth(), 6.0f);
    EXPECT_FLOAT_EQ(m.getHeight(), 0.0f);
}

// ------------------------------------------------------------ shared rules

TEST_F(MatrixTest, DefaultsDrawOneUprightCopyWithTheSurfaceState)
{
    // The matrix keeps its defaults, so this also fixes the order of the calls: the drawing state
    // is set before the quads start, and the start and end calls enclose them.
    QuadRecorder r;
    draw(r);
    const std::vector<std::string> expected = {
        "set_model_view", "disable_lighting", "set_blend(0)", "set_shade_mode(0)", "set_fill_mode(2)",
        "disable_faceculling", "start_surface_quad", "draw_surface_quad", "end_surface_quad",
    };
    EXPECT_EQ(r.calls, expected);
    EXPECT_EQ(r.started, &canvas);
    ASSERT_EQ(r.quads.size(), 1u);
    const Quad& q = r.quads[0];
    expectCorner(q.c[0], 0, 0, 0, "lower left");
    expectCorner(q.c[1], 300, 0, 0, "lower right");
    expectCorner(q.c[2], 300, 200, 0, "upper right");
    expectCorner(q.c[3], 0, 200, 0, "upper left");
    // The colours come from the source, so a matrix looks like the object it repeats. Four
    // different values make swapped channels show.
    EXPECT_EQ(q.colour.red, 1.0f);
    EXPECT_EQ(q.colour.green, 0.5f);
    EXPECT_EQ(q.colour.blue, 0.25f);
    EXPECT_EQ(q.colour.alpha, 0.75f);
    EXPECT_EQ(q.additive.red, 0.1f);
    EXPECT_EQ(q.additive.blue, 0.3f);
    EXPECT_EQ(q.additive.alpha, 0.0f) << "the additive colour carries no alpha";
}

TEST_F(MatrixTest, BlendingFollowsTheSourcesFactors)
{
    struct Case {
        pxt_BlendFunc factors[4];
        std::vector<std::string> calls;
    };
    // Blending is off only for One, Zero with both alpha factors Zero. In the second case the
    // alpha factor One alone turns it on. The separate call is used as soon as either alpha factor
    // is not Zero; otherwise the plain call with two factors is enough.
    const Case cases[] = {
        {{pxt_One, pxt_Zero, pxt_Zero, pxt_Zero}, {"set_blend(0)"}},
        {{pxt_One, pxt_Zero, pxt_One, pxt_Zero},
         {"set_blend(1)", "set_blend_func_separate(1,0,1,0)", "set_blend_equation(2)"}},
        {{pxt_BlendFunc(6), pxt_BlendFunc(7), pxt_Zero, pxt_Zero},
         {"set_blend(1)", "set_blend_func(6,7)", "set_blend_equation(2)"}},
        {{pxt_BlendFunc(6), pxt_BlendFunc(7), pxt_Zero, pxt_One},
         {"set_blend(1)", "set_blend_func_separate(6,7,0,1)", "set_blend_equation(2)"}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i)
            source.blend[i] = c.factors[i];
        QuadRecorder r;
        draw(r);
        // The lookup goes by the start of the name, so it returns the blend function and equation
        // calls as well, in their order.
        EXPECT_EQ(r.named("set_blend"), c.calls) << c.factors[0] << c.factors[1] << c.factors[2] << c.factors[3];
    }
}

TEST_F(MatrixTest, RejectionInNormalAndPickPasses)
{
    PexaPickRequest request;
    struct Case {
        bool hidden, withSource, noPicking;
        bool rejectedNormal, rejectedPick;
    };
    // A hidden matrix and one without a source are rejected in both passes. The flag against
    // picking matters only in the pick pass, so such a matrix is still drawn.
    const Case cases[] = {
        {false, true, false, false, false},
        {true, true, false, true, true},
        {false, false, false, true, true},
        {false, true, true, false, true},
    };
    for (const Case& c : cases) {
        matrix.hide_count = c.hidden ? 1 : 0;
        matrix.source = c.withSource ? &source : nullptr;
        matrix.flags = c.noPicking ? static_cast<uint32_t>(pxelemf_DisablePicking) : 0u;
        QuadRecorder r;
        PexaMatrix_4x4 projection;
        EXPECT_EQ(matrix.render_reject(model, projection, &r), c.rejectedNormal) << c.hidden << c.withSource;
        // A recorder with a request counts as a pick pass. The same matrix is asked twice, so only
        // this pointer makes the difference.
        r.pick = &request;
        EXPECT_EQ(matrix.render_reject(model, projection, &r), c.rejectedPick) << c.hidden << c.withSource;
    }
}

TEST_F(MatrixTest, APickPassReportsTheWorldObjectFromTheFirstHit)
{
    PexaPickRequest request;
    QuadRecorder r;
    r.pick = &request;
    // No hits are set yet, so this draw shows only the picking calls that enclose the drawing.
    draw(r);
    EXPECT_EQ(r.index_of("start_picking(1)"), 0);
    EXPECT_EQ(r.index_of("set_picking_id(1)"), 1);
    EXPECT_EQ(r.calls.back(), "end_picking");
    EXPECT_TRUE(request.results.empty()) << "no hit, no result";

    PexaElement owner;
    matrix.meta_owner = &owner;
    // The second hit has a smaller z than the first, so a result built from the nearest hit or
    // from both would show in the checks below.
    r.hits = {PexaPickHit{}, PexaPickHit{}};
    r.hits[0].z_min = 0.25f;
    r.hits[0].z_max = 0.5f;
    r.hits[1].z_min = 0.0f;
    draw(r);
    ASSERT_EQ(request.results.size(), 1u);
    const PexaPickResult& result = request.results.front();
    EXPECT_EQ(result.type, 1);
    EXPECT_EQ(result.element, &owner);
    EXPECT_EQ(result.viewport, nullptr);
    EXPECT_EQ(result.shape, nullptr);
    EXPECT_EQ(result.canvas, nullptr);
    ASSERT_EQ(result.sub_info.size(), 1u);
    EXPECT_EQ(result.sub_info[0].z_min, 0.25f);
    EXPECT_EQ(result.sub_info[0].z_max, 0.5f);
    EXPECT_EQ(result.sub_info[0].polygon, -1);
    EXPECT_EQ(result.sub_info[0].surface_hit, 0);

    // The recorder still holds its hits and the request its first result, so this draw adds a
    // second one.
    matrix.meta_owner = nullptr;
    draw(r);
    ASSERT_EQ(request.results.size(), 2u);
    EXPECT_EQ(request.results.back().element, &matrix) << "without a world object, the element itself";
}

TEST_F(MatrixTest, NothingIsDrawnWithoutSourceOrSurface)
{
    PexaPickRequest request;
    QuadRecorder r;
    r.pick = &request;
    // A hit is waiting, so a pick pass that started in spite of the missing surface would leave a
    // result behind.
    r.hits.resize(1);
    source.surface = nullptr;
    draw(r);
    // The first draw has a source without a surface, the second has no source at all. Both use the
    // same recorder, whose list must still be empty at the end.
    matrix.source = nullptr;
    draw(r);
    EXPECT_TRUE(r.calls.empty());
    EXPECT_TRUE(request.results.empty());
}

// ------------------------------------------------------------------- layout

TEST_F(MatrixTest, ColumnsWithAndWithoutScaleToSize)
{
    matrix.columns = 3;
    matrix.columnGap = 30.0f;
    struct Case {
        bool scale;
        float width;
        float left[3];
    };
    // Scaled, each copy is 300 / 3 = 100 wide and the gap 30 / 3 = 10, so the copies start every
    // 110. Unscaled they start every 300 + 30 = 330.
    const Case cases[] = {{true, 100, {0, 110, 220}}, {false, 300, {0, 330, 660}}};
    for (const Case& c : cases) {
        matrix.scaleToSize = c.scale;
        QuadRecorder r;
        draw(r);
        ASSERT_EQ(r.quads.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            expectCorner(r.quads[i].c[0], c.left[i], 0, 0, c.scale ? "scaled lower left" : "full lower left");
            expectCorner(r.quads[i].c[2], c.left[i] + c.width, 200, 0, c.scale ? "scaled upper right" : "full");
        }
    }
}

TEST_F(MatrixTest, RowsAndColumnsInOrderWithOffsetsAndFlipsByParity)
{
    matrix.columns = 3;
    matrix.rows = 2;
    matrix.scaleToSize = false;
    matrix.offset[0] = 5.0f;
    matrix.offset[1] = -5.0f;
    matrix.offset[2] = 2.0f;
    matrix.flip[0][1][0] = true;  // only "MATRIX_FLIP_X_MXUNEVEN_MYEVEN"
    QuadRecorder r;
    draw(r);
    ASSERT_EQ(r.quads.size(), 6u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            // Copies in one layer are drawn row by row, so copy (x, y) is quad y * 3 + x.
            const Quad& q = r.quads[static_cast<std::size_t>(y * 3 + x)];
            const float x0 = 300.0f * static_cast<float>(x) + 5.0f;
            const float y0 = 200.0f * static_cast<float>(y) - 5.0f;
            // The flag asks for an uneven column and an even row. Among 3 x 2 copies that is
            // column 1 of row 0 alone.
            const bool mirrored = y == 0 && x == 1;
            const std::string what = "copy " + std::to_string(x) + "," + std::to_string(y);
            // A mirrored copy covers the same area, but its corners change sides. As each corner
            // keeps its texture coordinate, the picture turns round.
            expectCorner(q.c[0], mirrored ? x0 + 300 : x0, y0, 2, what.c_str());
            expectCorner(q.c[1], mirrored ? x0 : x0 + 300, y0, 2, what.c_str());
            expectCorner(q.c[2], mirrored ? x0 : x0 + 300, y0 + 200, 2, what.c_str());
            expectCorner(q.c[3], mirrored ? x0 + 300 : x0, y0 + 200, 2, what.c_str());
        }

    // Flipped in y: the rows of the corners change places.
    matrix.flip[0][1][0] = false;
    matrix.flip[1][0][1] = true;
    QuadRecorder flippedY;
    draw(flippedY);
    // Quad 3 is column 0 of row 1, which reaches from 200 - 5 = 195 to 395. Flipped in y, its
    // first corner lies at the top. Quad 4 has an uneven column and keeps its first corner at 195.
    expectCorner(flippedY.quads[3].c[0], 5, 395, 2, "even column, odd row, flipped in y");
    expectCorner(flippedY.quads[3].c[3], 5, 195, 2, "");
    expectCorner(flippedY.quads[4].c[0], 305, 195, 2, "odd column, odd row, unchanged");
}

TEST_F(MatrixTest, LayersAreDrawnFarthestFirstKeepingTheOrderOfEqualKeys)
{
    matrix.layers = 2;
    matrix.layerGap = 10.0f;
    matrix.columns = 2;
    matrix.scaleToSize = false;
    matrix.columnGap = 0.0f;
    // The two columns lie either side of the eye: equal keys.
    matrix.offset[0] = -300.0f;
    matrix.offset[1] = -100.0f;
    matrix.offset[2] = 50.0f;
    // Mirrors column 1, whose first corner then lies at its right edge, 300 instead of 0. This
    // explains the values of `expectedLeft` below.
    matrix.flip[0][1][0] = true;
    QuadRecorder r;
    draw(r);
    ASSERT_EQ(r.quads.size(), 4u);
    const auto& sorted = matrix.sortedCopies();
    ASSERT_EQ(sorted.size(), 4u);
    // The key is the squared distance from the eye to the copy's centre. The centres lie at x =
    // -150 and 150, y = 0 and z = 50, which gives 25000 for both columns. Layer 1 is one gap
    // further away at z = 60, which gives 26100.
    EXPECT_FLOAT_EQ(sorted[0].key, 150.0f * 150.0f + 50.0f * 50.0f);
    EXPECT_FLOAT_EQ(sorted[0].key, sorted[1].key);
    EXPECT_FLOAT_EQ(sorted[2].key, 150.0f * 150.0f + 60.0f * 60.0f);
    EXPECT_EQ(sorted[0].sign, 1.0f) << "column 0 unflipped";
    // The sign is -1 when a copy is mirrored along one axis only, because that reverses the
    // direction in which its corners turn.
    EXPECT_EQ(sorted[1].sign, -1.0f) << "column 1 flipped in x only";
    // Drawn from the last: layer 1 column 1, layer 1 column 0, then layer 0.
    const float expectedLeft[4] = {300, -300, 300, -300};
    const float expectedZ[4] = {60, 60, 50, 50};
    // The list is sorted from near to far and walked from its end. Equal keys keep the order they
    // were added in, so column 1 comes before column 0 within a layer.
    for (int i = 0; i < 4; ++i)
        expectCorner(r.quads[static_cast<std::size_t>(i)].c[0], expectedLeft[i], -100, expectedZ[i], "draw order");

    // The key is measured after the model matrix.
    model.set_translate(0.0f, 0.0f, 1000.0f);
    QuadRecorder moved;
    draw(moved);
    // The centre moves from z = 50 to 1050. Measuring before the model matrix would leave the old
    // key, and a turned or moved matrix would then draw its layers in the wrong order.
    EXPECT_FLOAT_EQ(matrix.sortedCopies()[0].key, 150.0f * 150.0f + 1050.0f * 1050.0f);
    // The matrix is handed over once for all copies, not once for each.
    EXPECT_EQ(moved.model_views.size(), 1u);
    EXPECT_EQ(moved.last_model_view.m[3][2], 1000.0f);
}

TEST_F(MatrixTest, ExtrudedCopiesAreBoxesWithTheirFarFacesFirst)
{
    // The offsets centre the 300 x 200 copy on the line of sight, and the default extrusion of 80
    // takes the box from z = 100 to 180. Front corners are called c1 to c4 and the ones behind
    // them b1 to b4.
    matrix.extrude = true;
    matrix.scaleToSize = false;
    matrix.offset[0] = -150.0f;
    matrix.offset[1] = -100.0f;
    matrix.offset[2] = 100.0f;
    QuadRecorder r;
    draw(r);
    // Each box gives six quads. Those turned away from the eye come first, so the faces in front
    // cover them.
    ASSERT_EQ(r.quads.size(), 6u);
    // The box stands straight ahead of the eye: only its front faces it.
    const float back = 180.0f;
    expectCorner(r.quads[0].c[0], 150, -100, back, "back face first: b2");
    expectCorner(r.quads[0].c[1], -150, -100, back, "b1");
    expectCorner(r.quads[0].c[2], -150, 100, back, "b4");
    expectCorner(r.quads[1].c[0], -150, -100, back, "side c1-c4: b1");
    expectCorner(r.quads[1].c[1], -150, -100, 100, "c1");
    expectCorner(r.quads[2].c[0], 150, -100, 100, "side c2-c3: c2");
    expectCorner(r.quads[3].c[0], -150, 100, 100, "side c3-c4: c4");
    expectCorner(r.quads[3].c[2], 150, 100, back, "b3");
    expectCorner(r.quads[4].c[0], -150, -100, back, "side c1-c2: b1");
    // Only the front is turned towards the eye, so it has to be the last of the six.
    expectCorner(r.quads[5].c[0], -150, -100, 100, "front last: c1");
    expectCorner(r.quads[5].c[2], 150, 100, 100, "c3");

    // Mirrored one way, the corners turn round and the sign with them: the
    // far faces still come first.
    matrix.flip[0][0][0] = true;
    QuadRecorder mirrored;
    draw(mirrored);
    ASSERT_EQ(mirrored.quads.size(), 6u);
    // Mirroring swaps left and right, so the faces' corners turn the other way. Unless the sign
    // made up for this, the front would be taken for a far face and drawn first.
    EXPECT_EQ(matrix.sortedCopies()[0].sign, -1.0f);
    expectCorner(mirrored.quads[0].c[0], -150, -100, back, "back first, mirrored: b2");
    expectCorner(mirrored.quads[5].c[0], 150, -100, 100, "front last, mirrored: c1");

    // Two layers of boxes: twelve faces, the far box first.
    matrix.flip[0][0][0] = false;
    matrix.layers = 2;
    QuadRecorder two;
    draw(two);
    ASSERT_EQ(two.quads.size(), 12u);
    // Without a gap the second box stands directly behind the first, from 180 to 260. Its back is
    // drawn first, and the front of the near box at 100 comes last.
    EXPECT_FLOAT_EQ(two.quads[0].c[0].z, 180.0f + 80.0f);
    EXPECT_FLOAT_EQ(two.quads[11].c[0].z, 100.0f);
}

// -------------------------------------------------------- texture resolution

TEST_F(MatrixTest, LargeMatricesUseTheDownscaledSurface)
{
    struct Case {
        int columns, rows, layers;
        bool multiOutput;
        PexaCanvas* expected;
    };
    // Eight copies still use the full canvas, nine use the downscaled one. With several outputs
    // the full canvas is used whatever the count.
    const Case cases[] = {
        {2, 2, 2, false, &canvas},
        {3, 3, 1, false, &lowCanvas},
        {3, 3, 1, true, &canvas},
    };
    for (const Case& c : cases) {
        matrix.columns = c.columns;
        matrix.rows = c.rows;
        matrix.layers = c.layers;
        Ky3PurePlayDocument::multioutputMode = c.multiOutput;
        QuadRecorder r;
        draw(r);
        EXPECT_EQ(r.started, c.expected) << c.columns << "x" << c.rows << "x" << c.layers << " " << c.multiOutput;
        // The choice of canvas must not change how many copies are drawn.
        EXPECT_EQ(r.quads.size(), static_cast<std::size_t>(c.columns * c.rows * c.layers));
    }

    // Without a downscaled surface a plain canvas draws nothing at all.
    Ky3PurePlayDocument::multioutputMode = false;
    source.lowSurface = nullptr;
    // The request would add picking calls to the list, so an empty list shows that the matrix
    // gives up before the pick pass starts.
    PexaPickRequest request;
    QuadRecorder none;
    none.pick = &request;
    draw(none);
    EXPECT_TRUE(none.calls.empty());
}

TEST_F(MatrixTest, APlayerCanvasDrawsItsOwnQuadsAtItsDownscaledSize)
{
    DrawingPlayerCanvas player;
    source.surface = &player;
    matrix.columns = 3;
    // Nine copies are enough for the low resolution, which the first value in the log shows as 1.
    matrix.rows = 3;
    QuadRecorder r;
    draw(r);
    EXPECT_EQ(r.named("start_surface_quad").size(), 0u);
    EXPECT_TRUE(r.quads.empty());
    // One start, nine draws and one end.
    ASSERT_EQ(player.log.size(), 11u);
    // 512 and 256 are the largest powers of two that fit into 640 and 480.
    EXPECT_EQ(player.log.front(), "start(1,512,256)") << "the extended size 640 x 480, scaled down";
    EXPECT_EQ(player.log[1], "draw(2)");
    EXPECT_EQ(player.log.back(), "end");

    // A canvas without GPU image hands its quads to the renderer, itself.
    player.ready = false;
    player.log.clear();
    // One column and three rows make 3 copies, few enough for full resolution. The size passed on
    // stays the downscaled one.
    matrix.columns = 1;
    QuadRecorder handed;
    draw(handed);
    // After a refused start the canvas must get neither draws nor an end; the renderer gets the
    // whole sequence instead.
    EXPECT_EQ(player.log, (std::vector<std::string>{"start(0,512,256)"})) << "3 copies: full resolution";
    EXPECT_EQ(handed.started, &player);
    EXPECT_EQ(handed.quads.size(), 3u);
    EXPECT_EQ(handed.calls.back(), "end_surface_quad");
}

// ---------------------------------------------------------------- bad input

TEST_F(MatrixTest, AMatrixOverTheCapDrawsNothingAndSaysSoOnce)
{
    for (const int32_t count : {300, INT32_MAX}) {
        matrix.columns = count;
        matrix.rows = count;
        matrix.layers = count;
        // INT32_MAX cubed does not fit into 64 bits, so the count has to be limited and not wrap
        // to a small or negative number that would pass the cap.
        EXPECT_GT(matrix.copyCount(), Ky3PureWOTMatrix::maxCopies);
        // This leaves one layer, and the matrix is still over the cap: 300 * 300 makes 90000
        // copies.
        setParameters(matrix, "{'MATRIX_Z_SIZE': 1}");  // a new setting may be told again
        testing::internal::CaptureStderr();
        QuadRecorder r;
        draw(r);
        draw(r);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(r.calls.empty());
        // One line for two draws: the message must not be repeated with each frame.
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
    }
    matrix.columns = 256;
    matrix.rows = 256;
    matrix.layers = 1;
    EXPECT_EQ(matrix.copyCount(), 65536);
}

TEST_F(MatrixTest, ASourceWithoutSizeDrawsNoVisibleCopy)
{
    source.width = 0.0f;
    source.height = 0.0f;
    matrix.columns = 3;
    matrix.rows = 2;
    matrix.columnGap = 10.0f;
    QuadRecorder r;
    // The copies are still made, and each has collapsed. The gaps alone place them, so no division
    // by the size may creep in.
    draw(r);
    ASSERT_EQ(r.quads.size(), 6u);
    for (const Quad& q : r.quads) {
        for (const Pexa3DPoint& p : q.c)
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        // Equal x on the lower corners and equal y on the left ones mean a quad without width and
        // height.
        EXPECT_EQ(q.c[0].x, q.c[1].x);
        EXPECT_EQ(q.c[0].y, q.c[3].y);
    }
    EXPECT_TRUE(std::isfinite(matrix.getWidth()));
    EXPECT_TRUE(std::isfinite(matrix.getHeight()));
}

// ----------------------------------------------------------- helpers kept

TEST(Ky3PureWOTMatrixHelpers, LowResolutionTestSortedEntriesAndHomogeneousPoints)
{
    // The panel's size is what turns the points into pixels, so it has to be set before the tests
    // of the resolution.
    Ky3PureRenderingContextInfo::Scope panel(100, 50, nullptr);
    Ky3PureWOTMatrix m;
    PexaMatrix_4x4 identity;
    PexaMatrix_4x4 half;
    half.set_scale(0.5f, 0.5f, 1.0f);
    // (0, 0) and (0.1, 0.1) span 10 x 5 pixels after the output's scale: 125 squared pixels.
    EXPECT_TRUE(m.use_lowres_texture(Pexa3DPoint(0, 0, 1), Pexa3DPoint(0.1f, 0.1f, 1), identity, identity, 10, 0));
    // The last values but one bracket the limit: a span of 125 counts as small at 10 and no longer
    // at 9.
    EXPECT_FALSE(m.use_lowres_texture(Pexa3DPoint(0, 0, 1), Pexa3DPoint(0.1f, 0.1f, 1), identity, identity, 9, 0));
    // Both matrices apply: halved, 31.25 squared pixels.
    EXPECT_TRUE(m.use_lowres_texture(Pexa3DPoint(0, 0, 1), Pexa3DPoint(0.1f, 0.1f, 1), half, identity, 5, 0));
    // Halving both axes quarters the squared span to 31.25, and the limit moves down to between
    // 4.7 and 5.
    EXPECT_FALSE(m.use_lowres_texture(Pexa3DPoint(0, 0, 1), Pexa3DPoint(0.1f, 0.1f, 1), half, identity, 4.7f, 0));

    Ky3PolygonSorter sorter;
    Ky3PureWOTMatrix::addPolygonWithValue(sorter, Pexa3DPoint(1, 2, 3), Pexa3DPoint(4, 5, 6), Pexa3DPoint(7, 8, 9),
                                          Pexa3DPoint(10, 11, 12), 42.0f);
    // The given value is stored as the sort key unchanged, and the corners keep their order.
    ASSERT_EQ(sorter.size(), 1u);
    EXPECT_EQ(sorter[0].key, 42.0f);
    EXPECT_EQ(sorter[0].corners[3].y, 11.0f);

    Pexa3DPoint p(2, 4, 6, 2);
    Ky3PureWOTMatrix::transform_homogenous_coord(p);
    // x, y and z are divided by w = 2.
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.y, 2.0f);
    EXPECT_EQ(p.z, 3.0f);
    Pexa3DPoint atInfinity(2, 4, 6, 0);
    Ky3PureWOTMatrix::transform_homogenous_coord(atInfinity);
    // A point with w = 0 has no finite position. It is left as it is instead of being divided by
    // zero.
    EXPECT_EQ(atInfinity.x, 2.0f);
}

TEST(Ky3PureRenderingContextInfo, AScopeSetsThePanelAndPutsTheOldOneBack)
{
    EXPECT_EQ(Ky3PureRenderingContextInfo::renderTarget, nullptr);
    int storage = 0;
    // Only the address is needed, as a value to recognise. Nothing here may use the target as an
    // engine.
    auto* target = reinterpret_cast<PexaEngine*>(&storage);
    {
        Ky3PureRenderingContextInfo::Scope panel(640, 480, target);
        EXPECT_EQ(Ky3PureRenderingContextInfo::outputWidth, 640);
        EXPECT_EQ(Ky3PureRenderingContextInfo::outputHeight, 480);
        EXPECT_EQ(Ky3PureRenderingContextInfo::renderTarget, target);
    }
    // The scope's destructor has put the earlier target back. Later draws would otherwise still
    // see a panel that is gone.
    EXPECT_EQ(Ky3PureRenderingContextInfo::renderTarget, nullptr);
}
