// Drawing a mesh of 100,000 triangles (a grid of 50,000 quads, one lit material with smooth
// normals) three ways in the headless context: through its display lists (PexaGL3DShape),
// through the render port's immediate-mode draw_shape, and as one bare glDrawArrays from a buffer
// of the same triangles (the floor). Each frame waits with glFinish; the counter is triangles
// per second. The lists are built before the timing starts.
#include <benchmark/benchmark.h>

#include "BenchMain.h"
#include "VexaloMemorySettings.h"

#include <memory>
#include <vector>

#include "GLPixelProjection.h"
#include "Pexa3DShape.h"
#include "PexaGL.h"
#include "PexaGL3DShape.h"
#include "PexaGLRenderPort.h"
#include "PexaGLRenderTarget.h"
#include "VexaloHeadlessGLContext.h"

namespace
{
// The grid fills this square target: a column is 512 / 250 = 2.048 pixels wide and a row 512 / 200
// = 2.56 high.
constexpr int frame_size = 512;
constexpr int columns = 250;
constexpr int rows = 200;
constexpr double triangles = 2.0 * columns * rows;

struct Scene
{
    // Without a valid context the constructor stops early, leaving target null and the mesh empty,
    // so each benchmark checks the context before it touches either.
    Scene() : context(frame_size, frame_size)
    {
        if (!context.is_valid())
            return;
        material.diffuse = PexaFARGBColor{0.3f, 0.6f, 0.9f, 1.0f};
        material.light_mode = 2;
        material.shade_mode = 1;
        const float step_x = static_cast<float>(frame_size) / columns;
        const float step_y = static_cast<float>(frame_size) / rows;
        // The bounds are inclusive because 250 x 200 quads need 251 x 201 = 50,451 corners. Points
        // and normals are appended together, so one index serves both.
        for (int y = 0; y <= rows; ++y)
            for (int x = 0; x <= columns; ++x)
            {
                shape.points.emplace_back(x * step_x, y * step_y, 0.0f);
                shape.normals.emplace_back(0.2f * static_cast<float>(x % 3), 0.1f * static_cast<float>(y % 2), -1.0f);
            }
        // Row-major index with a stride of columns + 1: at(0, 1) is 251, and the first quad gets
        // the corners 0, 1, 252, 251, in order around its edge.
        auto at = [](int x, int y) { return static_cast<uint32_t>(y * (columns + 1) + x); };
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < columns; ++x)
            {
                Pexa3DPolygon quad;
                quad.set_material(&material);
                quad.normal = Pexa3DVector(0, 0, -1);
                for (uint32_t corner : {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)})
                {
                    Pexa3DPolygonVertex v;
                    v.point = corner;
                    v.normal = corner;
                    quad.vertices.push_back(v);
                }
                // The bare floor draws the same triangles, (0, 1, 2) and (0, 2, 3) of each quad.
                const Pexa3DPoint* p[4];
                // These pointers into shape.points stay good because the points were all added by
                // the loop above; growing the vector here could move them.
                for (int k = 0; k < 4; ++k)
                    p[k] = &shape.points[quad.vertices[static_cast<size_t>(k)].point];
                // Six corners of three floats make 18 floats a quad, 900,000 for the mesh.
                for (int k : {0, 1, 2, 0, 2, 3})
                    floor.insert(floor.end(), {p[k]->x, p[k]->y, p[k]->z});
                shape.polygons.push_back(quad);
            }
        target = std::make_unique<PexaPureGLRenderTarget>(&context);
        target->prepare_first_render();
        PexaRect bounds{0, 0, frame_size, frame_size};
        target->port->set_bounds(bounds);
        projection = pexa_pixel_projection(frame_size, frame_size);
    }
    ~Scene()
    {
        // Runs before the members are destroyed, so the context and the shape still exist here.
        // The target is null when the constructor stopped early.
        if (target)
            target->delete_all_implementations();
    }

    // A frame as the port begins it: projection, one light, cleared buffers.
    PexaGLRenderPort* begin_frame()
    {
        // All three benchmarks start their frames here, so this setup costs each of them the same
        // and the difference lies in the drawing. The caller must finish the frame with
        // end_render.
        PexaGLRenderPort* port = target->port;
        port->begin_render();
        port->set_projection(projection);
        port->set_model_view(identity);
        port->start_light_edit();
        port->enable_light(0);
        port->set_light_diffuse(0, PexaFARGBColor{1, 1, 1, 1});
        Pexa3DVector along_z(0, 0, 1);
        port->set_light_dir(0, along_z);
        port->end_light_edit();
        port->clear_all_buffers(PexaFARGBColor{0, 0, 0, 1});
        return port;
    }

    // Declared before target, so it is destroyed after it: members go in reverse order.
    VexaloHeadlessGLContext context;
    Pexa3DMaterial material;
    Pexa3DShape shape;
    std::vector<float> floor;
    std::unique_ptr<PexaPureGLRenderTarget> target;
    PexaMatrix_4x4 projection;
    PexaMatrix_4x4 identity;
};

Scene& scene()
{
    // Built on the first call, which each benchmark makes before its timing loop.
    static Scene s;
    return s;
}

void count_triangles(benchmark::State& state)
{
    // kIsRate divides the total by the elapsed time: 50 frames in one second give 5,000,000
    // triangles per second.
    state.counters["triangles/s"] =
        benchmark::Counter(triangles * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DisplayLists(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.context.is_valid())
    {
        state.SkipWithError("no OpenGL context");
        return;
    }
    PexaGL3DShape* lists = PexaGL3DShape::find_or_create(s.target.get(), &s.shape);
    {
        // The lists are prepared inside a complete frame of their own, outside the timed loop.
        PexaGLRenderPort* port = s.begin_frame();
        lists->prepare(1, port);
        port->end_render();
    }
    for (auto _ : state)
    {
        PexaGLRenderPort* port = s.begin_frame();
        bool second = false;
        lists->draw(port, second);
        port->end_render();
        // Blocks until the drawing is done; without it the loop could time little more than the
        // queueing of commands.
        glFinish();
    }
    count_triangles(state);
}

void BM_PortDrawShape(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.context.is_valid())
    {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state)
    {
        PexaGLRenderPort* port = s.begin_frame();
        bool second = false;
        port->draw_shape(&s.shape, second, nullptr);
        port->end_render();
        glFinish();
    }
    count_triangles(state);
}

void BM_BareDrawArrays(benchmark::State& state)
{
    Scene& s = scene();
    if (!s.context.is_valid())
    {
        state.SkipWithError("no OpenGL context");
        return;
    }
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // Uploaded once, 3,600,000 bytes, so the timed loop draws without sending the vertices again.
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(s.floor.size() * sizeof(float)), s.floor.data(),
                 GL_STATIC_DRAW);
    // 900,000 floats / 3 = 300,000 vertices, or 100,000 triangles.
    const GLsizei vertices = static_cast<GLsizei>(s.floor.size() / 3);
    for (auto _ : state)
    {
        PexaGLRenderPort* port = s.begin_frame();
        // The buffer holds positions but no normals, so lighting is turned off and the material's
        // diffuse colour is set directly.
        port->disable_lighting();
        glColor4f(0.3f, 0.6f, 0.9f, 1.0f);
        glEnableClientState(GL_VERTEX_ARRAY);
        // With a buffer bound to GL_ARRAY_BUFFER the null pointer means offset 0 in it, and stride
        // 0 means tightly packed floats.
        glVertexPointer(3, GL_FLOAT, 0, nullptr);
        glDrawArrays(GL_TRIANGLES, 0, vertices);
        glDisableClientState(GL_VERTEX_ARRAY);
        port->end_render();
        glFinish();
    }
    // Unbound so that later vertex pointers to client memory are not taken as buffer offsets.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    count_triangles(state);
}
} // namespace

// Wall time is used because waiting in glFinish may take little CPU time.
BENCHMARK(BM_DisplayLists)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PortDrawShape)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareDrawArrays)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // As the program does: freed frame memory stays with the process.
    VexaloMemorySettings::apply();
    return benchmain::main(argc, argv);
}
