// Drawing a 256 x 256 grid (65,025 quads) through its vertex array object
// into a headless context, unchanged from frame to frame (no rebuild, no
// sort), beside a bare glDrawElements of the same vertices and indices from
// a vertex array object made by hand (the floor). Each frame ends with
// glFinish so that the drawing itself is measured.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "Ky3PatchObject.h"
#include "Ky3PureRenderingContextInfo.h"
#include "PexaGL.h"
#include "PexaGLRenderTarget.h"
#include "VexaloHeadlessGLContext.h"

namespace
{
constexpr int frame = 256;

// 256 a side; 32 for the smoke run under CTest.
int gridSide()
{
    return std::getenv("VEXALO_BENCH_SMOKE") != nullptr ? 32 : 256;
}

struct Grid
{
    Grid() : context(frame, frame), side(gridSide())
    {
        if (!context.is_valid())
            return;
        context.make_current();
        target = std::make_unique<PexaPureGLRenderTarget>(&context);
        target->prepare_first_render();
        patch.setShape(ky3patch_Flat);
        patch.setSize(side, side);
        patch.setWorldSize(2.0f, 2.0f);
        const float bounds[8] = {0, 1, 1, 1, 1, 0, 0, 0};
        patch.setTextBounds(bounds, true);
        model.set_world_transform(-1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    ~Grid() { patch.delete_imp_slaves(); }

    VexaloHeadlessGLContext context;
    int side;
    std::unique_ptr<PexaPureGLRenderTarget> target;
    Ky3PatchObject patch;
    PexaMatrix_4x4 model;
};

void BM_GridThroughItsVertexArray(benchmark::State& state)
{
    Grid grid;
    if (!grid.target)
    {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    Ky3PureRenderingContextInfo::Scope panel(frame, frame, grid.target.get());
    PexaMatrix_4x4 camera;
    PexaMatrix_4x4 projection;
    const PexaFARGBColor white{1, 1, 1, 1};
    const PexaFARGBColor none{0, 0, 0, 0};
    for (auto _ : state)
    {
        grid.patch.render_geometry(nullptr, grid.model, camera, projection, nullptr, 0, white, none, 1.0f, nullptr);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * (grid.side - 1) * (grid.side - 1));
}

void BM_BareDrawElements(benchmark::State& state)
{
    Grid grid;
    if (!grid.target)
    {
        state.SkipWithError("no headless OpenGL context");
        return;
    }
    {
        // One draw through the patch builds its heights and index list.
        Ky3PureRenderingContextInfo::Scope panel(frame, frame, grid.target.get());
        PexaMatrix_4x4 camera;
        PexaMatrix_4x4 projection;
        grid.patch.render_geometry(nullptr, grid.model, camera, projection, nullptr, 0, PexaFARGBColor{1, 1, 1, 1},
                                   PexaFARGBColor{}, 1.0f, nullptr);
    }
    GLuint array = 0;
    GLuint buffer = 0;
    glGenVertexArrays(1, &array);
    glGenBuffers(1, &buffer);
    glBindVertexArray(array);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(grid.patch.vertices.size() * sizeof(Ky3PatchVertex)),
                 grid.patch.vertices.data(), GL_STATIC_DRAW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, sizeof(Ky3PatchVertex), reinterpret_cast<const void*>(offsetof(Ky3PatchVertex, x)));
    glTexCoordPointer(2, GL_FLOAT, sizeof(Ky3PatchVertex), reinterpret_cast<const void*>(offsetof(Ky3PatchVertex, u)));
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(&grid.model.m[0][0]);
    for (auto _ : state)
    {
        glDrawElements(GL_QUADS, static_cast<GLsizei>(grid.patch.indexCount), GL_UNSIGNED_INT,
                       grid.patch.indices.data());
        glFinish();
    }
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteVertexArrays(1, &array);
    glDeleteBuffers(1, &buffer);
    state.SetItemsProcessed(state.iterations() * (grid.side - 1) * (grid.side - 1));
}
}  // namespace

BENCHMARK(BM_GridThroughItsVertexArray)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareDrawElements)->Unit(benchmark::kMicrosecond);

VEXALO_BENCHMARK_MAIN()
