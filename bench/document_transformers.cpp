// Drawing a 16 x 16 x 4 extruded matrix (1024 boxes, 6144 faces: keys from
// the model matrix, a stable sort, each box's far faces first) into a
// renderer that draws nothing, beside a bare loop that computes the same
// corners and keys, stable-sorts them and hands the same renderer every face
// of every box (the floor).
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <algorithm>
#include <vector>

#include "Ky3PureWOTMatrix.h"
#include "Ky3PureWorldObjectRepresentation.h"
#include "NullRenderer.h"
#include "PexaCanvas.h"

namespace
{
constexpr int columns = 16;
constexpr int rows = 16;
constexpr int layers = 4;

// A 320 x 240 image.
class ImageSource : public Ky3PureWorldObjectRepresentation
{
public:
    ImageSource() : Ky3PureWorldObjectRepresentation(ky3_RepresentationCanvas) { image.create(320, 240, nullptr, 1); }
    float getWidth() override { return 320.0f; }
    float getHeight() override { return 240.0f; }
    // Hands out a pointer to the member image, so the surface lives only as long as this source.
    PexaCanvas* getRenderSurface(bool) override { return &image; }
    PexaCanvas image;
};

// The model matrix of a matrix seen at an angle in front of the eye.
PexaMatrix_4x4 seenAtAnAngle()
{
    // Both benchmarks take their model matrix from here; changing it for one alone would give the
    // two different keys to sort.
    PexaMatrix_4x4 model;
    model.set_world_transform(-160.0f, -120.0f, 900.0f, 0.3f, 0.5f, 0.0f);
    return model;
}

void BM_ExtrudedMatrixRender(benchmark::State& state)
{
    ImageSource source;
    Ky3PureWOTMatrix matrix;
    matrix.columns = columns;
    matrix.rows = rows;
    matrix.layers = layers;
    matrix.columnGap = 10.0f;
    matrix.rowGap = 10.0f;
    matrix.layerGap = 20.0f;
    matrix.extrude = true;
    matrix.flip[0][1][0] = true;
    matrix.getElement(&source);
    NullRenderer renderer;
    PexaMatrix_4x4 model = seenAtAnAngle();
    PexaMatrix_4x4 camera;
    PexaMatrix_4x4 projection;
    for (auto _ : state)
        matrix.render_geometry(&renderer, model, camera, projection, nullptr, 0);
    benchmark::DoNotOptimize(renderer.surface_quads);
    // The renderer counts faces over all iterations, 6144 for each, so 10 iterations must give
    // 61440. The 64-bit casts matter because the product passes the 32-bit limit after 349525
    // iterations.
    if (int64_t(renderer.surface_quads) != int64_t(state.iterations()) * columns * rows * layers * 6)
        state.SkipWithError("not every face was drawn");
    state.SetItemsProcessed(int64_t(state.iterations()) * columns * rows * layers);
}
BENCHMARK(BM_ExtrudedMatrixRender);

// Holds only the front face's corners; the back face is the same four points moved by depth along
// z when the box is drawn.
struct BareCopy
{
    float key;
    float corners[4][3];
};

void BM_BareCornersAndStableSort(benchmark::State& state)
{
    const PexaMatrix_4x4 model = seenAtAnAngle();
    const float fx = 1.0f / columns;
    const float fy = 1.0f / rows;
    const float w = 320.0f * fx;
    const float h = 240.0f * fy;
    const float depth = 20.0f;
    const PexaFARGBColor white{1, 1, 1, 1};
    const PexaFARGBColor none{-1, -1, -1, 0};
    NullRenderer renderer;
    std::vector<BareCopy> copies;
    // Reserved for all 1024 boxes, and clear() keeps the capacity, so filling the vector in the
    // timed loop never reallocates.
    copies.reserve(columns * rows * layers);
    for (auto _ : state)
    {
        copies.clear();
        for (int z = 0; z < layers; ++z)
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x)
                {
                    // The step is the image size plus the gap of 10, scaled to one cell: 330 / 16
                    // = 20.625 across, while a box is 320 / 16 = 20 wide. Column 1 thus spans
                    // 20.625 to 40.625, leaving 0.625 before column 2 at 41.25.
                    const float x0 = 330.0f * fx * float(x);
                    const float y0 = 250.0f * fy * float(y);
                    const float zc = 100.0f * float(z);
                    BareCopy& c = copies.emplace_back();
                    // The corners run around the face, so corners i and i + 1 always share an
                    // edge; the side faces below depend on this order.
                    const float xs[4] = {x0, x0 + w, x0 + w, x0};
                    const float ys[4] = {y0, y0, y0 + h, y0 + h};
                    for (int i = 0; i < 4; ++i)
                    {
                        c.corners[i][0] = xs[i];
                        c.corners[i][1] = ys[i];
                        c.corners[i][2] = zc;
                    }
                    // The fourth component is 1 so that the matrix's translation applies to the
                    // point. The key is the squared distance of the transformed front-face centre
                    // from the origin; leaving out the square root does not change the order.
                    float centre[4] = {x0 + w / 2, y0 + h / 2, zc, 1.0f};
                    model.multiply(centre);
                    c.key = centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2];
                }
        // Smallest key first, so the nearest box is drawn first; boxes with equal keys keep the
        // order of the z, y, x loops.
        std::stable_sort(copies.begin(), copies.end(),
                         [](const BareCopy& a, const BareCopy& b) { return a.key < b.key; });
        // Each box: its front and back faces and the four sides between them.
        for (const BareCopy& c : copies)
        {
            Pexa3DPoint front[4], back[4];
            for (int i = 0; i < 4; ++i)
            {
                front[i] = Pexa3DPoint(c.corners[i][0], c.corners[i][1], c.corners[i][2]);
                back[i] = Pexa3DPoint(c.corners[i][0], c.corners[i][1], c.corners[i][2] + depth);
            }
            // The back face goes round its corners in the opposite direction to the front face.
            renderer.draw_surface_quad(back[1], back[0], back[3], back[2], white, none);
            // Side i joins edge i of the front to the same edge of the back; the modulo closes the
            // ring, so side 3 runs from corner 3 to corner 0.
            for (int i = 0; i < 4; ++i)
                renderer.draw_surface_quad(front[i], back[i], back[(i + 1) % 4], front[(i + 1) % 4], white, none);
            renderer.draw_surface_quad(front[0], front[1], front[2], front[3], white, none);
        }
        benchmark::DoNotOptimize(copies.data());
    }
    // The same count as for the matrix, so the two timings compare only when both hand over every
    // face.
    if (int64_t(renderer.surface_quads) != int64_t(state.iterations()) * columns * rows * layers * 6)
        state.SkipWithError("not every face was drawn");
    state.SetItemsProcessed(int64_t(state.iterations()) * columns * rows * layers);
}
BENCHMARK(BM_BareCornersAndStableSort);

}  // namespace

VEXALO_BENCHMARK_MAIN()
