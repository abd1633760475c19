// Our GLSL filters in the GPU pass of the player canvas, in headless OpenGL
// (a shared context and a view that shares it), each beside the bare OpenGL
// it stands for:
// - Filter/<name>: every catalogue filter at its defaults on a 1920 x 1080
//   image through the pass (the shared context entered, the filter built
//   from its description, drawn into a pooled buffer), beside
//   FilterBareGL/<name>: the same filter's passes drawn straight into a
//   frame buffer of one context;
// - Chain/<layers>: a chain of 4 filters on each of 1, 4 and 8 layers of
//   1280 x 720, one frame of every layer per iteration, beside
//   ChainBareGL/<layers>: the same 4 filters ping-ponging between two frame
//   buffers of one context (the floor: the pass should stay within 1.3 x);
//   "fps" counts frames a second, "layersAt60Hz" how many such layers one
//   60 Hz frame holds at the measured speed.
// Every loop waits for the GPU with glFinish.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "BenchMain.h"
#include "FilterBenchSupport.h"
#include "GPUCanvasTestSupport.h"
#include "GPUFilterTestSupport.h"
#include "Ky3GLSLFilter.h"
#include "Ky3PBuffer.h"
#include "Ky3PlayerCanvas.h"
#include "Ky3PlayerUniversalFilterManager.h"
#include "Ky3PureFPixCoreImage.h"
#include "Ky3PurePixelFilterList.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureRenderingContextInfo.h"
#include "PexaCanvas.h"

namespace {

void fillPattern(PexaCanvas& canvas, int w, int h)
{
    canvas.set_flags(pxc_CanvasARGB);
    canvas.create(w, h, nullptr, 1);
    canvas.lock(kPexaLockWrite);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            canvas.pixels[y * canvas.row_pixels + x] = 0xff000000u | ((uint32_t(x) * 7 + uint32_t(y) * 13) & 0xffffffu);
    canvas.unlock();
}

// One pair of contexts and the two source images for every benchmark of the
// binary (made once: making them is slow in the sanitizer build).
struct Stage {
    Stage() : gl(64, 64)
    {
        fillPattern(full, 1920, 1080);
        fillPattern(layer, 1280, 720);
    }
    gputest::SharedGL gl;
    PexaCanvas full;
    PexaCanvas layer;
};
Stage* stage = nullptr;

bool usable(benchmark::State& state)
{
    if (stage->gl.valid() && Ky3PBuffer::abilitiesOf(&stage->gl.sharedHandle).usable)
        return true;
    state.SkipWithError("no headless OpenGL context with frame buffer objects");
    return false;
}

// A chain of GPU filters from a Python list of descriptions.
std::unique_ptr<Ky3PurePixelFilterList> chainOf(const std::string& filters)
{
    auto list = std::make_unique<Ky3PurePixelFilterList>();
    Ky3PurePythonLock lock;
    PyObject* d = filterbench::evaluate(filters);
    list->build(d);
    Py_XDECREF(d);
    return list;
}

// A rectangle texture with a frame buffer, in the current context.
struct BareBuffer {
    BareBuffer(int w, int h, const PexaCanvas* pixels = nullptr) : width(w), height(h)
    {
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        if (pixels != nullptr)
            glPixelStorei(GL_UNPACK_ROW_LENGTH, pixels->row_pixels);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                     pixels != nullptr ? pixels->pixels : nullptr);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, texture, 0);
    }
    ~BareBuffer()
    {
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    Ky3GPUImage image() const
    {
        return {GL_TEXTURE_RECTANGLE, texture, width, height, static_cast<float>(width), static_cast<float>(height)};
    }
    void bind() const
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width, 0, height, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glClear(GL_COLOR_BUFFER_BIT);
    }
    int width;
    int height;
    GLuint texture = 0;
    GLuint framebuffer = 0;
};

// The catalogue filter of an entry, at its defaults and prepared for w x h,
// built in the current context.
std::unique_ptr<Ky3PureFPixCoreImage> preparedFilter(const std::string& description, gputest::SharedGL& gl, int w,
                                                     int h)
{
    std::unique_ptr<Ky3PureFPixCoreImage> filter;
    {
        Ky3PurePythonLock lock;
        PyObject* d = filterbench::evaluate(description);
        filter = std::make_unique<Ky3PureFPixCoreImage>(d);
        Py_XDECREF(d);
    }
    gl.sharedHandle.enter_context();
    const bool built = filter->buildGPU();
    gl.sharedHandle.exit_context();
    if (!built)
        return nullptr;
    filter->prepareParams(w, h);
    return filter;
}

// The layers' frames through the pass: sourceChanged asks for a new pass of
// the unchanged texture, and no pixels are read back.
void runLayers(benchmark::State& state, PexaCanvas& source, int layers, const std::string& filters)
{
    if (!usable(state))
        return;
    gputest::SharedGL& gl = stage->gl;
    Ky3PureRenderingContextInfo::Scope drawing(64, 64, gl.viewTarget.get());
    {
        std::vector<std::unique_ptr<Ky3PurePixelFilterList>> lists;
        std::vector<std::unique_ptr<Ky3PlayerCanvas>> canvases;
        for (int i = 0; i < layers; ++i) {
            lists.push_back(chainOf(filters));
            canvases.push_back(std::make_unique<Ky3PlayerCanvas>());
        }
        // Programs compiled and buffers taken from the pool before the loop.
        for (int i = 0; i < layers; ++i) {
            bool changed = false;
            canvases[i]->applyFilters(false, changed, lists[i].get(), &source, true, false);
        }
        for (auto _ : state) {
            for (int i = 0; i < layers; ++i) {
                bool changed = false;
                canvases[i]->applyFilters(false, changed, lists[i].get(), &source, true, false);
            }
            gl.sharedHandle.enter_context();
            glFinish();
            gl.sharedHandle.exit_context();
        }
        if (!canvases.front()->gpuResultValid)
            state.SkipWithError("the pass made no result");
    }
    gl.view.make_current();
}

// The same filters' passes in one context, ping-ponging.
void runBare(benchmark::State& state, PexaCanvas& source, int layers, const std::vector<std::string>& filters)
{
    if (!usable(state))
        return;
    gputest::SharedGL& gl = stage->gl;
    const int width = source.width;
    const int height = source.height;
    {
        std::vector<std::unique_ptr<Ky3PureFPixCoreImage>> prepared;
        for (const std::string& description : filters) {
            prepared.push_back(preparedFilter(description, gl, width, height));
            if (prepared.back() == nullptr) {
                state.SkipWithError("a filter cannot be built");
                return;
            }
        }
        gl.shared.make_current();
        source.lock(kPexaLockRead);
        BareBuffer input(width, height, &source);
        source.unlock();
        BareBuffer a(width, height);
        BareBuffer b(width, height);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        auto frame = [&] {
            Ky3GPUImage current = input.image();
            for (std::size_t i = 0; i < prepared.size(); ++i) {
                const BareBuffer& target = i % 2 == 0 ? a : b;
                target.bind();
                prepared[i]->drawGPU(current, width, height);
                current = target.image();
            }
        };
        frame();  // the stage buffer made before the loop
        for (auto _ : state) {
            for (int layer = 0; layer < layers; ++layer)
                frame();
            glFinish();
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    gl.view.make_current();
}

void countFrames(benchmark::State& state, int layers)
{
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["layersAt60Hz"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * layers / 60.0, benchmark::Counter::kIsRate);
}

const char* const kChain = "[{'FILTER': '(CI) Color Controls', 'PARAMETERS': {'Saturation': 0.7}}, "
                           "{'FILTER': '(CI) Monochrome Tint', 'PARAMETERS': {'Intensity': 0.5}}, "
                           "{'FILTER': '(CI) Twirl', 'PARAMETERS': {'Center X': 0.5, 'Center Y': 0.5}}, "
                           "{'FILTER': '(CI) Crop', 'PARAMETERS': {'Rectangle X1': 0.1, 'Rectangle X2': 0.9}}]";
const std::vector<std::string> kChainFilters = {
    "{'FILTER': '(CI) Color Controls', 'PARAMETERS': {'Saturation': 0.7}}",
    "{'FILTER': '(CI) Monochrome Tint', 'PARAMETERS': {'Intensity': 0.5}}",
    "{'FILTER': '(CI) Twirl', 'PARAMETERS': {'Center X': 0.5, 'Center Y': 0.5}}",
    "{'FILTER': '(CI) Crop', 'PARAMETERS': {'Rectangle X1': 0.1, 'Rectangle X2': 0.9}}"};

void registerAll()
{
    for (const Ky3PlayerUniversalFilter& entry : Ky3PlayerUniversalFilterManager::freeframes) {
        if (entry.name.rfind("(CI) ", 0) != 0)
            continue;
        const std::string label = entry.name.substr(5);
        const std::string description = "{'FILTER': '" + entry.name + "'}";
        benchmark::RegisterBenchmark(("Filter/" + label).c_str(),
                                     [description](benchmark::State& state) {
                                         runLayers(state, stage->full, 1, "[" + description + "]");
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("FilterBareGL/" + label).c_str(),
                                     [description](benchmark::State& state) {
                                         runBare(state, stage->full, 1, {description});
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (int layers : {1, 4, 8}) {
        benchmark::RegisterBenchmark(("Chain/" + std::to_string(layers)).c_str(),
                                     [layers](benchmark::State& state) {
                                         runLayers(state, stage->layer, layers, kChain);
                                         countFrames(state, layers);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("ChainBareGL/" + std::to_string(layers)).c_str(),
                                     [layers](benchmark::State& state) {
                                         runBare(state, stage->layer, layers, kChainFilters);
                                         countFrames(state, layers);
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string format;
    if (!benchmain::initialize(argc, argv, format))
        return 1;
    if (!Ky3PurePythonRuntime::start())
        return 1;
    {
        Ky3PurePythonLock lock;
        gpufiltertest::buildCatalogue(nullptr);
    }
    registerAll();
    stage = new Stage();
    const int status = benchmain::runSpecified("filters_glsl", format.c_str());
    Ky3GLSLFilterCatalogue::releaseContext(&stage->gl.sharedHandle);
    delete stage;
    {
        Ky3PurePythonLock lock;
        Ky3PlayerUniversalFilterManager::cleanup();
    }
    Ky3PurePythonRuntime::stop();
    return status;
}
