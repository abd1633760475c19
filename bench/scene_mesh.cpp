// Mesh work that scales with the mesh: generating a sphere with crease normals, merging its
// points, and writing and reading its stored record, beside the floors in the same run: a bare
// loop over the same point arrays computing the same normals with the same angle test between
// the polygons around each point, and a memcpy of the record bytes.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Pexa3DShape.h"
#include "PexaMemStream.h"

namespace
{
// The sphere of the benchmarks: rings, and twice as many segments.
void make_sphere(Pexa3DShape& sphere, int rings)
{
    sphere.make_sphere(1.0f, short(rings), short(rings * 2));
}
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

// Face normals and crease normals of a ready sphere.
void BM_CreaseNormals(benchmark::State& state)
{
    Pexa3DShape sphere;
    make_sphere(sphere, int(state.range(0)));
    for (auto _ : state)
    {
        sphere.compute_polygon_normals(false);
        sphere.compute_normals(0.3f, false);
        benchmark::DoNotOptimize(sphere.normals.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(sphere.points.size()));
}
BENCHMARK(BM_CreaseNormals)->Arg(8)->Arg(16);

// The same sphere as bare arrays: the points, and each polygon's point indices one after another.
struct BareMesh
{
    std::vector<float> xyz;
    std::vector<uint32_t> corners;
    std::vector<uint32_t> first_corner;  // per polygon, and one past the last
    std::vector<float> face;              // a normal per polygon
    std::vector<float> sum;               // a normal per point
    std::vector<uint32_t> count;
    std::vector<uint32_t> first_use;      // per point, and one past the last: its polygons in uses
    std::vector<uint32_t> uses;
    uint32_t sharp = 0;                   // pairs of polygons that meet at a sharper angle

    explicit BareMesh(Pexa3DShape const& shape)
    {
        for (Pexa3DPoint const& p : shape.points)
            xyz.insert(xyz.end(), {p.x, p.y, p.z});
        for (Pexa3DPolygon const& poly : shape.polygons)
        {
            first_corner.push_back(uint32_t(corners.size()));
            for (Pexa3DPolygonVertex const& v : poly.vertices)
                corners.push_back(v.point);
        }
        first_corner.push_back(uint32_t(corners.size()));
        face.resize(3 * shape.polygons.size());
        sum.resize(xyz.size());
        count.resize(shape.points.size());
        std::vector<std::vector<uint32_t>> around(shape.points.size());
        for (size_t f = 0; f + 1 < first_corner.size(); ++f)
            for (uint32_t k = first_corner[f]; k < first_corner[f + 1]; ++k)
                around[corners[k]].push_back(uint32_t(f));
        for (auto const& list : around)
        {
            first_use.push_back(uint32_t(uses.size()));
            uses.insert(uses.end(), list.begin(), list.end());
        }
        first_use.push_back(uint32_t(uses.size()));
    }

    // Each point's normal is the mean of the normals of the polygons around it that meet its
    // first polygon at an angle within the threshold, every pair of them tested as the crease
    // normals are; on a sphere this fine no edge is sharper, so it is the mean of them all.
    void compute(float threshold)
    {
        size_t const polygons = first_corner.size() - 1;
        for (size_t f = 0; f < polygons; ++f)
        {
            uint32_t const* c = &corners[first_corner[f]];
            float const* p0 = &xyz[3 * c[0]];
            float const* p1 = &xyz[3 * c[1]];
            float const* p2 = &xyz[3 * c[2]];
            float const ax = p2[0] - p0[0], ay = p2[1] - p0[1], az = p2[2] - p0[2];
            float const bx = p1[0] - p0[0], by = p1[1] - p0[1], bz = p1[2] - p0[2];
            float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
            float const length = std::sqrt(nx * nx + ny * ny + nz * nz);
            if (length > 0.0f)
            {
                nx /= length;
                ny /= length;
                nz /= length;
            }
            face[3 * f] = nx;
            face[3 * f + 1] = ny;
            face[3 * f + 2] = nz;
        }
        sharp = 0;
        for (size_t p = 0; p + 1 < first_use.size(); ++p)
        {
            uint32_t const begin = first_use[p], end = first_use[p + 1];
            if (begin == end)
                continue;
            float const* first = &face[3 * uses[begin]];
            float n[3] = {first[0], first[1], first[2]};
            uint32_t within = 1;
            for (uint32_t i = begin; i + 1 < end; ++i)
                for (uint32_t j = i + 1; j < end; ++j)
                {
                    float const* a = &face[3 * uses[i]];
                    float const* b = &face[3 * uses[j]];
                    float const d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
                    if (1.0 - double(d) < double(threshold) && d >= 0.0f)
                    {
                        if (i == begin)
                        {
                            n[0] += b[0];
                            n[1] += b[1];
                            n[2] += b[2];
                            ++within;
                        }
                    }
                    else
                        ++sharp;
                }
            float const k = 1.0f / float(within);
            sum[3 * p] = n[0] * k;
            sum[3 * p + 1] = n[1] * k;
            sum[3 * p + 2] = n[2] * k;
            count[p] = within;
        }
    }
};

void BM_CreaseNormalsFloor(benchmark::State& state)
{
    Pexa3DShape sphere;
    make_sphere(sphere, int(state.range(0)));
    BareMesh bare(sphere);
    // A floor that computed other normals would measure something else.
    bare.compute(0.3f);
    for (Pexa3DPolygon const& poly : sphere.polygons)
        for (Pexa3DPolygonVertex const& v : poly.vertices)
        {
            Pexa3DVector const& n = sphere.normals[v.normal];
            float const* m = &bare.sum[3 * v.point];
            if (std::fabs(n.x - m[0]) > 1e-5f || std::fabs(n.y - m[1]) > 1e-5f || std::fabs(n.z - m[2]) > 1e-5f)
            {
                std::fprintf(stderr, "bench_scene_mesh: the floor's normals differ from the sphere's\n");
                std::exit(1);
            }
        }
    for (auto _ : state)
    {
        bare.compute(0.3f);
        benchmark::DoNotOptimize(bare.sum.data());
        benchmark::DoNotOptimize(bare.sharp);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(sphere.points.size()));
}
BENCHMARK(BM_CreaseNormalsFloor)->Arg(8)->Arg(16);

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

// The record's bytes copied as they are.
void BM_RecordMemcpyFloor(benchmark::State& state)
{
    Pexa3DShape sphere;
    make_sphere(sphere, int(state.range(0)));
    PexaMemStream s;
    sphere.write_class(s);
    std::vector<unsigned char> record(s.getsize()), copy(s.getsize());
    std::memcpy(record.data(), s.lock(), record.size());
    s.unlock();
    for (auto _ : state)
    {
        std::memcpy(copy.data(), record.data(), record.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(record.size()));
}
BENCHMARK(BM_RecordMemcpyFloor)->Arg(4)->Arg(8);
} // namespace

VEXALO_BENCHMARK_MAIN()
