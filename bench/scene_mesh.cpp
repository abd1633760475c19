// Mesh work that scales with the mesh: generating a sphere with crease normals, merging its
// points, and writing and reading its stored record.
#include <benchmark/benchmark.h>

#include "Pexa3DShape.h"
#include "PexaMemStream.h"

namespace
{
void BM_SphereWithCreaseNormals(benchmark::State& state)
{
    short rings = short(state.range(0));
    for (auto _ : state)
    {
        Pexa3DShape sphere;
        sphere.make_sphere(1.0f, rings, short(rings * 2));
        sphere.compute_normals(0.3f, false);
        benchmark::DoNotOptimize(sphere.normals.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(rings) * rings * 2);
}
BENCHMARK(BM_SphereWithCreaseNormals)->Arg(8)->Arg(16);

void BM_MergePoints(benchmark::State& state)
{
    Pexa3DShape source;
    source.make_sphere(1.0f, short(state.range(0)), short(state.range(0) * 2));
    for (auto _ : state)
    {
        state.PauseTiming();
        Pexa3DShape m;
        m = source;
        m.unshare_selected_vertices();
        state.ResumeTiming();
        m.merge_points(0.001f, false);
        benchmark::DoNotOptimize(m.points.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(source.points.size()));
}
BENCHMARK(BM_MergePoints)->Arg(8)->Arg(24);

void BM_WriteRecord(benchmark::State& state)
{
    Pexa3DShape sphere;
    sphere.make_sphere(1.0f, short(state.range(0)), short(state.range(0) * 2));
    PexaMemStream sized;
    sphere.write_class(sized);
    int64_t bytes = int64_t(sized.getsize());
    for (auto _ : state)
    {
        PexaMemStream s;
        sphere.write_class(s);
        benchmark::DoNotOptimize(s.getsize());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_WriteRecord)->Arg(4)->Arg(8);

void BM_ReadRecord(benchmark::State& state)
{
    Pexa3DShape sphere;
    sphere.make_sphere(1.0f, short(state.range(0)), short(state.range(0) * 2));
    PexaMemStream s;
    sphere.write_class(s);
    int64_t bytes = int64_t(s.getsize());
    for (auto _ : state)
    {
        s.setposition(0, 0);
        Pexa3DShape copy;
        copy.read_class(s);
        benchmark::DoNotOptimize(copy.polygons.data());
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ReadRecord)->Arg(4)->Arg(8);
} // namespace

BENCHMARK_MAIN();
