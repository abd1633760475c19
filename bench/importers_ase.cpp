// ASE import speed: a generated model of 100,000 faces (a grid with texture coordinates and the
// per-face vertex normals an export writes) read through the mesh reader into a shape, beside one
// pass over the same bytes that parses every number with strtof, in faces per second.
// VEXALO_BENCH_SMOKE (set by the test run) makes the model 2,000 faces.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "MeshImportBench.h"

namespace
{

long grid_side()
{
    // (side - 1)^2 * 2 faces: 224 gives 100,352, 32 gives 1,922.
    return std::getenv("VEXALO_BENCH_SMOKE") != nullptr ? 32 : 225;
}

void append(std::string& out, char const* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string& out, char const* format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    int const n = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out.append(line, size_t(n));
}

// A gently waved grid, as 3ds Max exports it.
std::string make_model(long side)
{
    long const cells = side - 1;
    long const faces = cells * cells * 2;
    std::string out = "*3DSMAX_ASCIIEXPORT\t200\n*COMMENT \"generated grid\"\n*GEOMOBJECT {\n\t*NODE_NAME \"Grid\"\n";
    out += "\t*NODE_TM {\n\t\t*TM_ROW0 1.0000\t0.0000\t0.0000\n\t\t*TM_ROW1 0.0000\t1.0000\t0.0000\n"
           "\t\t*TM_ROW2 0.0000\t0.0000\t1.0000\n\t\t*TM_ROW3 0.0000\t0.0000\t0.0000\n\t}\n";
    append(out, "\t*MESH {\n\t\t*TIMEVALUE 0\n\t\t*MESH_NUMVERTEX %ld\n\t\t*MESH_NUMFACES %ld\n", side * side, faces);
    out += "\t\t*MESH_VERTEX_LIST {\n";
    for (long y = 0; y < side; y++)
        for (long x = 0; x < side; x++)
            append(out, "\t\t\t*MESH_VERTEX %5ld\t%.4f\t%.4f\t%.4f\n", y * side + x, double(x), double(y),
                   double(((x * 7 + y * 3) % 11) - 5) * 0.1);
    out += "\t\t}\n\t\t*MESH_FACE_LIST {\n";
    auto corners = [side](long f, long c[3]) {
        long const cell = f / 2, x = cell % (side - 1), y = cell / (side - 1), p = y * side + x;
        if (f % 2 == 0)
        {
            c[0] = p;
            c[1] = p + 1;
            c[2] = p + side;
        }
        else
        {
            c[0] = p + 1;
            c[1] = p + side + 1;
            c[2] = p + side;
        }
    };
    long c[3];
    for (long f = 0; f < faces; f++)
    {
        corners(f, c);
        append(out,
               "\t\t\t*MESH_FACE %5ld:    A: %5ld B: %5ld C: %5ld AB:    1 BC:    1 CA:    0\t *MESH_SMOOTHING 1 "
               "\t*MESH_MTLID 0\n",
               f, c[0], c[1], c[2]);
    }
    append(out, "\t\t}\n\t\t*MESH_NUMTVERTEX %ld\n\t\t*MESH_TVERTLIST {\n", side * side);
    for (long v = 0; v < side * side; v++)
        append(out, "\t\t\t*MESH_TVERT %ld\t%.4f\t%.4f\t0.0000\n", v, double(v % side) / double(side - 1),
               double(v / side) / double(side - 1));
    append(out, "\t\t}\n\t\t*MESH_NUMTVFACES %ld\n\t\t*MESH_TFACELIST {\n", faces);
    for (long f = 0; f < faces; f++)
    {
        corners(f, c);
        append(out, "\t\t\t*MESH_TFACE %ld\t%ld\t%ld\t%ld\n", f, c[0], c[1], c[2]);
    }
    out += "\t\t}\n\t\t*MESH_NORMALS {\n";
    for (long f = 0; f < faces; f++)
    {
        corners(f, c);
        append(out, "\t\t\t*MESH_FACENORMAL %ld\t0.0000\t%.4f\t0.9950\n", f, f % 2 ? 0.0998 : -0.0998);
        for (long v : c)
            append(out, "\t\t\t\t*MESH_VERTEXNORMAL %ld\t0.0000\t%.4f\t0.9950\n", v, double(v % 5) * 0.02);
    }
    out += "\t\t}\n\t}\n\t*PROP_MOTIONBLUR 0\n\t*PROP_CASTSHADOW 1\n\t*PROP_RECVSHADOW 1\n}\n";
    return out;
}

std::string const& model()
{
    static std::string const text = make_model(grid_side());
    return text;
}

long model_faces()
{
    return (grid_side() - 1) * (grid_side() - 1) * 2;
}

void BM_ASEImport(benchmark::State& state)
{
    run_mesh_import(state, model(), model_faces(), [](Pexa3DShape const& shape) -> char const* {
        return long(shape.polygons.size()) != model_faces() ? "the import lost faces" : nullptr;
    });
}

// Every run of "-", "." and digits parsed with strtof from a copy of the bytes.
void BM_StrtofPass(benchmark::State& state)
{
    run_strtof_pass(state, model(), model_faces());
}

} // namespace

BENCHMARK(BM_ASEImport)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrtofPass)->Unit(benchmark::kMillisecond);

VEXALO_BENCHMARK_MAIN()
