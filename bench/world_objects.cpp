// Cost of drawing world objects: one render of 500 world objects showing
// small images through their media representations (half of them mirrors of
// the other half, each tinted), beside rendering the same 500 canvas elements
// directly in the same world set-up (the floor). Both render the viewport into
// a headless 640 x 480 frame buffer and wait for it with glFinish; the
// counter is frames per second.
#include <benchmark/benchmark.h>

#include "BenchMain.h"

#include <memory>
#include <vector>

#include "GLWorldStage.h"
#include "Ky3PlayerMediaBase.h"
#include "Ky3PureWORAbstractMedia.h"
#include "Ky3PureWorldObject.h"
#include "PexaCanvasElement.h"
#include "PexaGL.h"
#include "PexaGLRenderTarget.h"
#include "PexaLayer.h"
#include "PexaViewPort.h"
#include "PexaWorld.h"
#include "VexaloHeadlessGLContext.h"

namespace
{
constexpr int frame_width = 640;
constexpr int frame_height = 480;
constexpr int object_count = 500;
constexpr int image_size = 32;

// A loaded image of the media cache.
class ImageMedia : public Ky3PlayerMediaBase
{
public:
    explicit ImageMedia(PexaCanvas* loaded) : Ky3PlayerMediaBase(ky3_MediaImage, 0), image(loaded) {}
    void lock() override {}
    void unlock(bool) override {}
    bool isReady() override { return true; }
    void waitReady() override {}
    bool hasImageLoader() override { return true; }
    PexaCanvas* getImageCanvas() override { return image; }
    Ky3PlayerPreloadMovieBase* getPreloadMovie() override { return nullptr; }
    void cancelFailedMoviePreload() override {}
    Ky3PlayerMovieStreamBase* getNewMovieStream() override { return nullptr; }
    void releaseNewMovieStream(Ky3PlayerMovieStreamBase*) override {}
    Ky3PlayerFlashStreamBase* getNewFlashStream() override { return nullptr; }
    void releaseNewFlashStream(Ky3PlayerFlashStreamBase*) override {}
    PexaCanvas* image;
};

// A world with one orthographic layer and a viewport over the frame.
struct Stage : GLWorldStage
{
    Stage() : GLWorldStage(frame_width, frame_height, true) {}
    // Position of element i on a grid over the frame.
    static void place(PexaElement& e, int i)
    {
        e.PexaWorldPosition::x = float((i % 25) * 24 - frame_width / 2);
        e.PexaWorldPosition::y = float((i / 25) * 22 - frame_height / 2);
    }
};

struct Scene
{
    Scene() : context(frame_width, frame_height)
    {
        if (!context.is_valid())
            return;
        target = std::make_unique<PexaPureGLRenderTarget>(&context);
        target->prepare_first_render();
        canvas.set_flags(pxc_CanvasARGB);
        canvas.create(image_size, image_size, nullptr, 1);
        canvas.lock(2);
        for (int y = 0; y < image_size; ++y)
            for (int x = 0; x < image_size; ++x)
                canvas.pixels[y * canvas.row_pixels + x] = 0xFF000000u | uint32_t(x * 8) << 16 | uint32_t(y * 8);
        canvas.unlock();

        const float tint[4] = {1.0f, 0.5f, 0.5f, 1.0f};
        std::vector<Ky3PureWorldObject*> sources;
        for (int i = 0; i < object_count; ++i)
        {
            auto* object = new Ky3PureWorldObject();
            if (i < object_count / 2)
            {
                object->attachRepresentation(
                    new Ky3PureWORAbstractMedia(&media, PexaUniString("image"), PexaUniString("set")));
                sources.push_back(object);
            }
            else
            {
                object->setMirroringMode(sources[i - object_count / 2]);
                object->mirrorFlags = ky3mirrorf_DisconnectColorModulate;
                object->setSurfaceColorModulate(4, tint);
            }
            Stage::place(*object, i);
            objects.world.container_link_element(object);
        }
        for (int i = 0; i < object_count; ++i)
        {
            auto* element = new PexaCanvasElement();
            element->set_canvas(&canvas);
            Stage::place(*element, i);
            elements.world.container_link_element(element);
        }
    }
    ~Scene()
    {
        if (target)
            target->delete_all_implementations();
    }

    VexaloHeadlessGLContext context;
    std::unique_ptr<PexaPureGLRenderTarget> target;
    PexaCanvas canvas;
    ImageMedia media{&canvas};
    // Declared after the canvas and the media they show.
    Stage objects;
    Stage elements;
};

Scene& scene()
{
    static Scene s;
    return s;
}

void renderStage(benchmark::State& state, Stage& stage)
{
    Scene& s = scene();
    if (!s.context.is_valid())
    {
        state.SkipWithError("no OpenGL context");
        return;
    }
    for (auto _ : state)
    {
        s.target->render_viewport(&stage.viewport);
        glFinish();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_WorldObjectsWithMirrors(benchmark::State& state)
{
    renderStage(state, scene().objects);
}

void BM_CanvasElementsDirectly(benchmark::State& state)
{
    renderStage(state, scene().elements);
}

BENCHMARK(BM_WorldObjectsWithMirrors)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CanvasElementsDirectly)->Unit(benchmark::kMicrosecond);
} // namespace

VEXALO_BENCHMARK_MAIN()
