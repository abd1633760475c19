// The grid transformer and its patch: parameters, shapes and sizes, texture
// coordinates, the height rebuild (sines, displacement, noise, sound) and
// the element lists, without OpenGL (drawing without a render target builds
// everything but draws nothing).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "../engine/scene/RecordingRenderer.h"
#include "Ky3PlayerHost.h"
#include "Ky3PureWOTGrid.h"
#include "Ky3PurePeriodical.h"
#include "Ky3SceneRandom.h"
#include "Ky3TrigoTable.h"
#include "TransformerTestSupport.h"

namespace {

// A host whose last sound capture the test sets.
class SoundHost : public Ky3PlayerHost {
public:
    // The samples are copied out and kept, so every draw hears the same sound until a test changes
    // `samples`.
    void lowlevelSoundCaptureBuffer(std::vector<float>& out) override { out = samples; }
    std::vector<float> samples;
};

// Fixture that puts a grid over a 400 x 300 source and inspects the patch mesh directly.
// Parameters only mark work to be done; `draw()` makes the grid rebuild heights and element lists,
// so tests set parameters, draw, and then read vertices, keys and indices. `grid` is declared
// after `canvas` and `source`, which it points to, and so is destroyed before them.
class GridTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        canvas.create(400, 300, nullptr, 1);
        source.surface = &canvas;
        source.width = 400.0f;
        source.height = 300.0f;
        grid.getElement(&source);
        Ky3PlayerHost::install(&host);
    }
    // The installed host is a member of the fixture. Without this call the global pointer would
    // outlive it and dangle in the next test.
    void TearDown() override { Ky3PlayerHost::install(nullptr); }

    void draw()
    {
        // Camera and projection are left as constructed; tests move the grid through `model`
        // alone.
        PexaMatrix_4x4 camera;
        PexaMatrix_4x4 projection;
        grid.render_geometry(&renderer, model, camera, projection, nullptr, 0);
    }

    Ky3PatchObject& patch() { return *grid.patch; }

    PexaCanvas canvas;
    SurfaceSource source;
    Ky3PureWOTGrid grid;
    RecordingRenderer renderer;
    PexaMatrix_4x4 model;
    SoundHost host;
};

}  // namespace

TEST_F(GridTest, DefaultsFactoryAndEveryParameterKey)
{
    // The factory returns a plain pointer that the caller has to own.
    std::unique_ptr<Ky3PureWorldObjectTransformer> made(Ky3PureWorldObjectTransformer::createTransformerByName("GRID"));
    auto* fresh = dynamic_cast<Ky3PureWOTGrid*>(made.get());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->get_name(), "GRID");
    EXPECT_TRUE(fresh->registered) << "a grid joins the periodical pass";
    EXPECT_EQ(Ky3PureWorldObjectTransformer::createTransformerByName("grid"), nullptr);
    Ky3PatchObject& p = *fresh->patch;
    EXPECT_EQ(p.columns, 2);
    EXPECT_EQ(p.rows, 2);
    EXPECT_EQ(p.shape, ky3patch_CylinderX);
    EXPECT_EQ(p.fillMode, pxt_FillSolid);
    EXPECT_EQ(fresh->pointLineSize, 1.0f);
    EXPECT_FALSE(p.sinXOn || p.sinYOn || p.displacementOn || p.randomOn || p.soundOn);
    EXPECT_EQ(fresh->getWidth(), 0.0f) << "no source";
    // `fresh` and `p` point into the object destroyed here and must not be used below.
    made.reset();

    setParameters(grid, "{'GRID_X_SIZE': 1, 'GRID_Y_SIZE': 5}");
    EXPECT_EQ(patch().columns, 2) << "sizes below 2 are raised to 2";
    EXPECT_EQ(patch().rows, 5);
    // 2 x 5 vertices with room for 4 indices each. That covers every fill mode: points need 1 per
    // vertex, and quads and lines both stay below 4 per vertex, since the last column and the top
    // row start fewer elements.
    EXPECT_EQ(patch().vertices.size(), 10u);
    EXPECT_EQ(patch().indices.size(), 40u);

    // Each mesh key marks the vertices modified; the forget keys also let go
    // of the last displacement surface.
    struct MeshKey {
        const char* dictionary;
        bool forgets;
    };
    const MeshKey meshKeys[] = {
        {"{'GRID_SIN_X': 1}", false},         {"{'GRID_SIN_Y': 1}", false},
        {"{'GRID_SIN_X_AMOUNT': 2.5}", false}, {"{'GRID_SIN_X_OFFSET': 0.5}", false},
        {"{'GRID_SIN_X_MUL': 3}", false},      {"{'GRID_SIN_Y_AMOUNT': 4}", false},
        {"{'GRID_SIN_Y_OFFSET': 0.25}", false}, {"{'GRID_SIN_Y_MUL': 2}", false},
        {"{'GRID_DMAPPING': 1}", true},        {"{'GRID_DMAPPING_ALPHA': 1}", true},
        {"{'GRID_DMAPPING_AMOUNT': 7}", false}, {"{'GRID_RANDOM': 1}", true},
        {"{'GRID_RANDOM_MIN': -1}", false},    {"{'GRID_RANDOM_MAX': 1}", false},
    };
    for (const MeshKey& key : meshKeys) {
        // Both marks are set anew for each key, so each key has to show its own effect. The canvas
        // address is only a non-null marker, as nothing is drawn in this test.
        patch().verticesModified = false;
        patch().lastDisplacementSurface = &canvas;
        setParameters(grid, key.dictionary);
        EXPECT_TRUE(patch().verticesModified) << key.dictionary;
        EXPECT_EQ(patch().lastDisplacementSurface, key.forgets ? nullptr : &canvas) << key.dictionary;
    }
    // The keys of the loop all went to the same grid, so their values have added up and can be
    // checked together here.
    EXPECT_TRUE(patch().sinXOn && patch().sinYOn && patch().displacementOn && patch().displacementByAlpha &&
                patch().randomOn);
    EXPECT_EQ(patch().sinXAmount, 2.5f);
    EXPECT_EQ(patch().sinXOffset, 0.5f);
    EXPECT_EQ(patch().sinXMul, 3.0f);
    EXPECT_EQ(patch().sinYAmount, 4.0f);
    EXPECT_EQ(patch().sinYOffset, 0.25f);
    EXPECT_EQ(patch().sinYMul, 2.0f);
    EXPECT_EQ(patch().displacementAmount, 7.0f);
    EXPECT_EQ(patch().randomMin, -1.0f);
    EXPECT_EQ(patch().randomMax, 1.0f);

    patch().verticesModified = false;
    setParameters(grid, "{'GRID_MAP_SOUND_INPUT': 1, 'GRID_MAP_SOUND_INPUT_VDELAY': 1, "
                        "'GRID_MAP_SOUND_INPUT_AMOUNT': 0.5, 'GRID_POINT_LINE_SIZE': 3, "
                        "'GRID_DOUBLE_POINT_LINE_SIZE_WHEN_RES_HIGHER': 1000}");
    EXPECT_FALSE(patch().verticesModified) << "sound takes effect at the next render";
    EXPECT_TRUE(patch().soundOn && patch().soundVerticalDelay);
    EXPECT_EQ(patch().soundAmount, 0.5f);
    EXPECT_EQ(grid.pointLineSize, 3.0f);
    EXPECT_EQ(patch().doubleSizeWidth, 1000.0f);

    const std::pair<const char*, pxt_FillMode> fills[] = {
        {"POINTS", pxt_FillPoints}, {"LINES", pxt_FillOutlines}, {"lines", pxt_FillOutlines}, {"SOLID", pxt_FillSolid}};
    for (const auto& [word, mode] : fills) {
        const std::string dictionary = std::string("{'GRID_FILL_MODE': '") + word + "'}";
        setParameters(grid, dictionary.c_str());
        EXPECT_EQ(patch().fillMode, mode) << word;
    }
    const std::pair<const char*, ky3patch_Shape> shapes[] = {{"FLAT", ky3patch_Flat},
                                                              {"SPHERE", ky3patch_Sphere},
                                                              {"CUBE", ky3patch_Sphere},
                                                              {"CYLINDER_Y", ky3patch_CylinderY},
                                                              {"CYLINDER_X", ky3patch_CylinderX}};
    for (const auto& [word, shape] : shapes) {
        const std::string dictionary = std::string("{'GRID_SHAPE': '") + word + "'}";
        setParameters(grid, dictionary.c_str());
        EXPECT_EQ(patch().shape, shape) << word;
    }

    // A size over the cap is refused: the mesh and its memory stay.
    testing::internal::CaptureStderr();
    setParameters(grid, "{'GRID_X_SIZE': 100000, 'GRID_Y_SIZE': 2049}");
    // The message has to name the cap, so that a script's writer learns which sizes are accepted.
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("2048"), std::string::npos) << told;
    EXPECT_EQ(patch().columns, 2);
    EXPECT_EQ(patch().rows, 5);
    EXPECT_EQ(patch().vertices.size(), 10u);
    // One row over the cap is enough for a refusal, while 2048 itself is accepted: 2048 x 2 gives
    // 4096 vertices and 16384 indices.
    EXPECT_FALSE(patch().setSize(2048, 2049));
    EXPECT_TRUE(patch().setSize(2048, 2));
    EXPECT_EQ(patch().vertices.size(), 4096u);
    EXPECT_EQ(patch().indices.size(), 4u * 4096u);
}

TEST_F(GridTest, ShapesSizesAndTextureCoordinates)
{
    setParameters(grid, "{'GRID_SHAPE': 'FLAT', 'GRID_X_SIZE': 5, 'GRID_Y_SIZE': 4}");
    EXPECT_EQ(grid.getWidth(), 400.0f);
    EXPECT_EQ(grid.getHeight(), 300.0f);
    EXPECT_EQ(grid.getDepth(), 0.0f);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i) {
            // Vertices sit on the edges of the source, so 5 columns leave 4 gaps of 400 / 4 = 100
            // and 4 rows leave 3 gaps of 300 / 3 = 100.
            const Ky3PatchVertex& v = patch().vertex(i, j);
            EXPECT_FLOAT_EQ(v.rx, 100.0f * i);
            EXPECT_FLOAT_EQ(v.ry, 100.0f * j);
            EXPECT_EQ(v.rz, 0.0f);
            EXPECT_EQ(v.nz, -1.0f);
        }

    setParameters(grid, "{'GRID_SHAPE': 'CYLINDER_Y'}");
    // The source's width becomes the circumference, so the diameter is 400 / pi = 127.32. The
    // height is not bent and stays 300.
    EXPECT_NEAR(grid.getWidth(), 127.32f, 0.01f);
    EXPECT_NEAR(grid.getDepth(), 127.32f, 0.01f);
    EXPECT_EQ(grid.getHeight(), 300.0f);
    for (int j = 0; j < 4; ++j) {
        // Five columns make four segments round the cylinder, so column 4 lands on column 0 again.
        // Both are needed because they carry different texture coordinates.
        const Ky3PatchVertex& first = patch().vertex(0, j);
        const Ky3PatchVertex& last = patch().vertex(4, j);
        EXPECT_NEAR(first.rx, last.rx, 1e-3f) << "the cylinder closes";
        EXPECT_NEAR(first.rz, last.rz, 1e-3f);
        EXPECT_NEAR(first.rz, 0.0f, 1e-3f) << "theta 0 lies nearest the eye";
    }
    setParameters(grid, "{'GRID_SHAPE': 'CYLINDER_X'}");
    EXPECT_EQ(grid.getWidth(), 400.0f);
    // Here the height is rolled up: 300 / pi = 95.49 across. The factor in the next check is 1 /
    // (2 pi), which gives the radius 47.75.
    EXPECT_NEAR(grid.getHeight(), 95.49f, 0.01f);
    EXPECT_NEAR(patch().vertex(2, 0).ry, 300.0f * 0.15915494f, 1e-3f) << "row 0 at the radius, nearest the eye";
    EXPECT_NEAR(patch().vertex(2, 0).rz, 0.0f, 1e-3f);
    setParameters(grid, "{'GRID_SHAPE': 'SPHERE'}");
    EXPECT_EQ(grid.getWidth(), 300.0f);
    EXPECT_EQ(grid.getDepth(), 300.0f);
    // With a diameter of 300 the centre lies at (150, 150, 150). Each vertex must be 150 away from
    // it and have a normal of length 1, the vertices at the poles included.
    for (const Ky3PatchVertex& v : patch().vertices) {
        EXPECT_NEAR(std::hypot(v.nx, v.ny, v.nz), 1.0f, 1e-5f);
        EXPECT_NEAR(std::hypot(v.rx - 150.0f, v.ry - 150.0f, v.rz - 150.0f), 150.0f, 1e-2f);
    }

    // Texture coordinates: v by the sign of dv; the same bounds change nothing.
    const float upright[8] = {0, 300, 400, 300, 400, 0, 0, 0};
    // The eight numbers are u, v pairs, starting with the corner of vertex (0, 0) and going round.
    // Coordinates are spread evenly: column 2 of 0 to 4 gets u = 400 * 2 / 4 = 200.
    patch().setTextBounds(upright, false);
    EXPECT_EQ(patch().vertex(0, 0).v, 300.0f);
    EXPECT_EQ(patch().vertex(4, 3).v, 0.0f);
    EXPECT_EQ(patch().vertex(4, 3).u, 400.0f);
    EXPECT_EQ(patch().vertex(2, 1).u, 200.0f);
    // The flag is cleared by hand, so it could only be set again by the repeated call.
    patch().verticesModified = false;
    patch().setTextBounds(upright, false);
    EXPECT_FALSE(patch().verticesModified);
    const float flipped[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    // Now v grows with the rows, from 0 at row 0 to 1 at row 3, the reverse of the upright bounds.
    patch().setTextBounds(flipped, false);
    EXPECT_EQ(patch().vertex(0, 0).v, 0.0f);
    EXPECT_EQ(patch().vertex(0, 3).v, 1.0f);
    // A new size recomputes them and deletes nothing it still needs.
    setParameters(grid, "{'GRID_X_SIZE': 3}");
    // With 3 columns the far corner is vertex (2, 3). It gets the full u and v of the bounds set
    // before, so these are kept across a change of size.
    EXPECT_EQ(patch().vertex(2, 3).u, 1.0f);
    EXPECT_EQ(patch().vertex(2, 3).v, 1.0f);
    EXPECT_NEAR(std::hypot(patch().vertex(1, 1).rx - 150.0f, patch().vertex(1, 1).ry - 150.0f,
                           patch().vertex(1, 1).rz - 150.0f),
                150.0f, 1e-2f)
        << "reshaped";
}

TEST_F(GridTest, HeightsFromSinesImageNoiseAndSound)
{
    setParameters(grid, "{'GRID_SHAPE': 'FLAT', 'GRID_X_SIZE': 5, 'GRID_Y_SIZE': 3, "
                        "'GRID_SIN_X': 1, 'GRID_SIN_X_AMOUNT': 10}");
    // Drawing rebuilds the heights and clears the modified mark.
    draw();
    EXPECT_FALSE(patch().verticesModified);
    // The normal is (0, 0, -1): a height h moves a vertex to z = -h.
    EXPECT_NEAR(patch().vertex(0, 1).z, 0.0f, 1e-4f);
    // The five columns span one full sine period: column 1 lies at a quarter, where the height is
    // 10 and z is -10, and column 3 at three quarters, where the height is -10 and z is 10.
    EXPECT_NEAR(patch().vertex(1, 1).z, -10.0f, 1e-4f);
    EXPECT_NEAR(patch().vertex(3, 1).z, 10.0f, 1e-4f);
    // Script values of any size, NaN too, index the table without fault.
    for (const char* offset : {"float('nan')", "1e30", "-1e30", "float('inf')"}) {
        const std::string dictionary = std::string("{'GRID_SIN_X_OFFSET': ") + offset + "}";
        setParameters(grid, dictionary.c_str());
        draw();
        for (const Ky3PatchVertex& v : patch().vertices)
            EXPECT_TRUE(std::isfinite(v.z)) << offset;
    }

    // Displacement: the bottom mesh row reads the image's last row; alpha
    // counts only under its flag.
    canvas.create(5, 3, nullptr, 1);
    // The image has as many pixels as the mesh has vertices, so each vertex reads one pixel of its
    // own. The source still reports 400 x 300, so the shape does not change with the canvas.
    canvas.lock(kPexaLockWrite);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            canvas.pixels[y * canvas.row_pixels + x] = y == 2 ? 0xFFFFFFFFu : 0xFF000000u;
    canvas.unlock();
    setParameters(grid, "{'GRID_SIN_X': 0, 'GRID_DMAPPING': 1, 'GRID_DMAPPING_AMOUNT': 3}");
    draw();
    // With an amount of 3 each full colour channel adds 1. White gives 3 for mesh row 0, and black
    // gives 0 for row 2.
    EXPECT_NEAR(patch().vertex(2, 0).z, -3.0f, 1e-4f);
    EXPECT_NEAR(patch().vertex(2, 2).z, 0.0f, 1e-4f);
    setParameters(grid, "{'GRID_DMAPPING_ALPHA': 1}");
    draw();
    // Alpha is full everywhere and adds 1 more to each vertex: 3 + 1 = 4 for white and 0 + 1 = 1
    // for black.
    EXPECT_NEAR(patch().vertex(2, 0).z, -4.0f, 1e-4f);
    EXPECT_NEAR(patch().vertex(2, 2).z, -1.0f, 1e-4f);
    // An unchanged surface is not read again.
    patch().vertex(2, 2).z = 42.0f;
    // If this draw read the image again, it would overwrite the 42 put in by hand.
    draw();
    EXPECT_EQ(patch().vertex(2, 2).z, 42.0f);

    // Noise: the grids' generator, one step per vertex, row after row.
    setParameters(grid, "{'GRID_DMAPPING': 0, 'GRID_DMAPPING_ALPHA': 0, 'GRID_RANDOM': 1, "
                        "'GRID_RANDOM_MIN': 2, 'GRID_RANDOM_MAX': 4}");
    // This copy has to be taken before the draw, so that both sequences start at the same step.
    Ky3SceneRandom expected = Ky3SceneRandom::grids();
    draw();
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 5; ++i) {
            // The factor is about 1 / 65535, so a step of 0 gives the minimum 2 and a step of
            // 65535 gives 2 + 2 = 4, the maximum. A different visiting order would pair vertices
            // with the wrong steps.
            const float h = 2.0f * 1.5259022e-5f * static_cast<float>(expected.next()) + 2.0f;
            EXPECT_FLOAT_EQ(patch().vertex(i, j).z, -h);
        }

    // Sound: samples across the columns; with vertical delay they enter at
    // the top and move down one row per rebuild; fewer than two samples add
    // nothing.
    setParameters(grid, "{'GRID_RANDOM': 0, 'GRID_MAP_SOUND_INPUT': 1, 'GRID_MAP_SOUND_INPUT_AMOUNT': 2}");
    // Nine samples over five columns put column i on sample 2 * i. Column 1 reads 3, which the
    // amount 2 turns into a height of 6, and column 4 reads 9, which gives 18.
    host.samples = {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f};
    draw();
    EXPECT_FLOAT_EQ(patch().vertex(1, 0).z, -6.0f) << "sample 2 of 9 over 5 columns";
    EXPECT_FLOAT_EQ(patch().vertex(4, 2).z, -18.0f);
    setParameters(grid, "{'GRID_MAP_SOUND_INPUT_VDELAY': 1}");
    // The vertices still hold the sound of the last draw, 18 in column 4. The new samples give 0.5
    // * 2 = 1, so both values can be followed as they move down.
    host.samples.assign(9, 0.5f);
    draw();
    EXPECT_FLOAT_EQ(patch().vertex(4, 2).sound, 1.0f) << "the top row takes the new samples";
    EXPECT_FLOAT_EQ(patch().vertex(4, 1).sound, 18.0f) << "the row below takes the value from above";
    // The old 18 is now in row 0 only, since rows 2 and 1 both hold 1. The third draw pushes it
    // out.
    draw();
    EXPECT_FLOAT_EQ(patch().vertex(4, 0).sound, 18.0f);
    draw();
    EXPECT_FLOAT_EQ(patch().vertex(4, 0).sound, 1.0f) << "rows - 1 rebuilds later the sample reaches row 0";
    for (const std::vector<float>& few : {std::vector<float>{}, std::vector<float>{5.0f}}) {
        // One sample cannot be spread across the columns and an empty buffer has none, so the
        // vertices have to stay on their base shape even though the vertical delay is still on.
        host.samples = few;
        draw();
        for (const Ky3PatchVertex& v : patch().vertices)
            EXPECT_FLOAT_EQ(v.z, v.rz) << few.size() << " samples add nothing";
    }
}

TEST_F(GridTest, ElementListsSortingAndPointSizes)
{
    setParameters(grid, "{'GRID_SHAPE': 'FLAT', 'GRID_X_SIZE': 10, 'GRID_Y_SIZE': 5}");
    model.set_world_transform(0.0f, 0.0f, 1000.0f, 0.0f, 0.0f, 0.0f);  // pushed away from the eye
    draw();
    // 10 x 5 vertices enclose 9 x 4 = 36 quads, with 4 indices each.
    EXPECT_EQ(patch().keys.size(), 36u);
    EXPECT_EQ(patch().indexCount, 144u);
    // Farthest first: the first quad drawn is at the far corner (9 - 1, 4 - 1).
    EXPECT_EQ(patch().indices[0], 3u * 10u + 8u);
    // A vertex's number is row * 10 + column. The four corners go round the quad: (8, 3), (9, 3),
    // (9, 4), (8, 4).
    EXPECT_EQ(patch().indices[1], 3u * 10u + 9u);
    EXPECT_EQ(patch().indices[2], 4u * 10u + 9u);
    EXPECT_EQ(patch().indices[3], 4u * 10u + 8u);
    // Entry 140 is the first index of quad 35, the last one drawn, and vertex 0 is its first
    // corner.
    EXPECT_EQ(patch().indices[140], 0u) << "the nearest quad is last";
    for (size_t k = 1; k < patch().keys.size(); ++k)
        EXPECT_LE(patch().keys[k - 1].key, patch().keys[k].key);

    setParameters(grid, "{'GRID_FILL_MODE': 'POINTS'}");
    draw();
    EXPECT_EQ(patch().keys.size(), 50u);
    EXPECT_EQ(patch().indexCount, 50u);
    setParameters(grid, "{'GRID_FILL_MODE': 'LINES'}");
    draw();
    // There are 9 * 5 = 45 lines across and 10 * 4 = 40 upwards, 85 in all, with two indices each.
    EXPECT_EQ(patch().indexCount, 170u) << "2 x 50 - 10 - 5 lines";
    for (const Ky3PatchQuadPos& key : patch().keys) {
        // A line key packs the vertex number together with two flags. The last column has no
        // neighbour to its right and the top row none above, so the flags keep lines from wrapping
        // to the next row or running past the mesh.
        const uint32_t vertex = key.index & ky3patch_VertexMask;
        EXPECT_EQ((key.index & ky3patch_NoRight) != 0, vertex % 10 == 9);
        EXPECT_EQ((key.index & ky3patch_NoUp) != 0, vertex / 10 == 4);
    }

    // Nothing is rebuilt or re-sorted for an unchanged grid under the same
    // matrix; a new matrix re-sorts without rebuilding heights.
    patch().keys[0].key = -1.0f;
    // Both values set by hand are markers: a new sort would replace the key and a height rebuild
    // would replace z.
    patch().vertex(0, 0).z = 42.0f;
    draw();
    EXPECT_EQ(patch().keys[0].key, -1.0f);
    model.set_world_transform(0.0f, 0.0f, 2000.0f, 0.0f, 0.0f, 0.0f);
    draw();
    EXPECT_NE(patch().keys[0].key, -1.0f);
    EXPECT_EQ(patch().vertex(0, 0).z, 42.0f);

    // The point and line size rule.
    EXPECT_EQ(patch().pointLineSize(3.0f, 1024), 3.0f) << "rule off";
    patch().setDoublePointSizeForRes(1000.0f);
    // 1024 is above the limit of 1000, so 3 is doubled to 6; at 800 it is not. Sizes below 1 are
    // raised to 1 in either case.
    EXPECT_EQ(patch().pointLineSize(3.0f, 1024), 6.0f);
    EXPECT_EQ(patch().pointLineSize(3.0f, 800), 3.0f);
    EXPECT_EQ(patch().pointLineSize(0.0f, 800), 1.0f);
    EXPECT_EQ(patch().pointLineSize(0.5f, 800), 1.0f);
    patch().setDoublePointSizeForRes(0.0f);
    EXPECT_EQ(patch().pointLineSize(0.0f, 800), 1.0f) << "OpenGL never gets a size of 0";

    // A grid driven by sound asks its world object to redraw every frame;
    // without an owner nothing happens.
    grid.update_logic(16.0f);
}
