// DXF import speed: a generated drawing of about 50,000 "3DFACE" triangles over a grid (each
// corner shared by up to six faces, so most corners find their point already in the shape) read
// through the mesh reader into a shape, beside one pass over the same bytes that parses every
// number with strtof, in faces per second. VEXALO_BENCH_SMOKE (set by the test run) makes the
// drawing about 2,000 faces.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "MeshImportBench.h"

namespace
{

long grid_side()
{
    // (side - 1)^2 * 2 faces: 159 gives 49,928, 32 gives 1,922.
    return std::getenv("VEXALO_BENCH_SMOKE") != nullptr ? 32 : 159;
}

long model_faces()
{
    return (grid_side() - 1) * (grid_side() - 1) * 2;
}

// A gently waved grid of triangles, each written with its fourth corner repeated.
std::string make_drawing(long side)
{
    std::string out = "  0\r\nSECTION\r\n  2\r\nENTITIES\r\n";
    char line[128];
    auto corner = [&](int index, long x, long y) {
        double const z = double(((x * 7 + y * 3) % 11) - 5) * 0.1;
        int const n = std::snprintf(line, sizeof line, " 1%d\r\n%.6f\r\n 2%d\r\n%.6f\r\n 3%d\r\n%.6f\r\n", index,
                                    double(x), index, double(y), index, z);
        out.append(line, size_t(n));
    };
    for (long y = 0; y + 1 < side; y++)
        for (long x = 0; x + 1 < side; x++)
            for (int half = 0; half < 2; half++)
            {
                out += "  0\r\n3DFACE\r\n  8\r\nGrid\r\n";
                corner(0, x + half, y);
                corner(1, x + 1, y + half);
                corner(2, x, y + 1);
                corner(3, x, y + 1);
            }
    out += "  0\r\nENDSEC\r\n  0\r\nEOF\r\n";
    return out;
}

std::string const& drawing()
{
    static std::string const text = make_drawing(grid_side());
    return text;
}

void BM_DXFImport(benchmark::State& state)
{
    run_mesh_import(state, drawing(), model_faces(), [](Pexa3DShape const& shape) -> char const* {
        if (long(shape.polygons.size()) != model_faces() || long(shape.points.size()) != grid_side() * grid_side())
            return "the import lost faces or shared no corners";
        return nullptr;
    });
}

// Every run of "-", "." and digits parsed with strtof from a copy of the bytes.
void BM_StrtofPass(benchmark::State& state)
{
    run_strtof_pass(state, drawing(), model_faces());
}

} // namespace

BENCHMARK(BM_DXFImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrtofPass)->Unit(benchmark::kMillisecond);

VEXALO_BENCHMARK_MAIN()
