// Cost of recording the output to disk, per 1024 x 576 frame: the output
// panel's captureFrame (the frame drawn last, read back from the panel's
// view) and the recorder's addFrame, as the main document's recording does
// on every frame it keeps; beside it, glReadPixels of the same frame into a
// canvas made once with the same addFrame, and addFrame alone of a canvas
// ready beforehand (the floor). The processing passes (conversion and
// qtrle encoding) run on a thread of their own, as the movie thread does;
// addFrame waits while more than three frames are queued, so the rates
// include the encoding the queue lets through. Items are frames; compare
// the runs' items per second for the ratio.
//
// The window stands on an X server of the benchmark's own (GLX on Mesa's
// software renderer). Without a window to draw into the program measures
// nothing and fails.
#include <benchmark/benchmark.h>

#include <memory>

#include "Ky3AVInput.h"
#include "Ky3PlayerMovieCompress.h"
#include "MovieRecordingSupport.h"
#include "PexaGL.h"
#include "TestFiles.h"
#include "WindowBenchSupport.h"
#include "VexaloGLDrivers.h"

namespace {

constexpr int frameWidth = 1024;
constexpr int frameHeight = 576;

// The output panel showing one textured quad over the whole window, drawn
// once.
struct Scene : windowbench::OutputWindow {
    Scene() : OutputWindow(frameWidth, frameHeight)
    {
        if (!OutputWindow::ready())
            return;
        picture = recording::makeCanvas(256, 256, [](int x, int y) {
            return 0xFF000000u | uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t((x ^ y) & 255);
        });
        windowbench::addFullWindowQuad(panel, picture.get(), frameWidth, frameHeight);
        panel->refresh();
        drawn = panel->render(false);
        panel->flip_buffer();
    }
    bool ready() const { return OutputWindow::ready() && drawn; }
    // The panel's world shows the picture: the panel goes first.
    ~Scene() { closePanel(); }

    std::unique_ptr<PexaCanvas> picture;
    bool drawn = false;
};

Scene* scene = nullptr;

// Runs frame(recorder) once per iteration into a qtrle movie that the
// processing thread writes; the movie is finished outside the timing.
template <class Frame>
void recordFrames(benchmark::State& state, Frame frame)
{
    if (scene == nullptr) {
        state.SkipWithError("no output window to record");
        return;
    }
    Ky3AVInput::setupLibrary();
    Ky3PlayerMovieCompress::initProcessing();
    TempFolder folder("vexalo-bench-output");
    auto* recorder = new Ky3PlayerMovieCompress(PexaUniString((folder.path / "output.mov").string()), "qtrle", 2, 2,
                                                25.0f, frameWidth, frameHeight);
    {
        recording::ProcessingThread processing;
        for (auto _ : state)
            frame(*recorder);
        recorder->terminate();
    }
    if (!recorder->isWritten())
        state.SkipWithError("the recording failed");
    Ky3PlayerMovieCompress::removeDeadCompressors();
    state.SetItemsProcessed(state.iterations());
}

void BM_CaptureFrameAndAddFrame(benchmark::State& state)
{
    PexaCanvas canvas;
    recordFrames(state, [&](Ky3PlayerMovieCompress& recorder) {
        scene->panel->captureFrame(&canvas);
        recorder.addFrame(&canvas);
    });
}

void BM_ReadPixelsAndAddFrame(benchmark::State& state)
{
    if (scene == nullptr || !scene->panel->view->enterGLContext()) {
        state.SkipWithError("the output window's context cannot be made current");
        return;
    }
    PexaCanvas canvas;
    canvas.set_flags(pxc_CanvasARGB);
    canvas.create(frameWidth, frameHeight, nullptr, 1);
    recordFrames(state, [&](Ky3PlayerMovieCompress& recorder) {
        canvas.lock(2);
        glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(canvas.row_pixels));
        glReadPixels(0, 0, frameWidth, frameHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, canvas.pixels);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        canvas.unlock();
        recorder.addFrame(&canvas);
    });
    scene->panel->view->exitGLContext();
}

void BM_AddFrameAlone(benchmark::State& state)
{
    PexaCanvas canvas;
    if (scene != nullptr)
        scene->panel->captureFrame(&canvas);
    recordFrames(state, [&](Ky3PlayerMovieCompress& recorder) { recorder.addFrame(&canvas); });
}

}  // namespace

BENCHMARK(BM_CaptureFrameAndAddFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadPixelsAndAddFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AddFrameAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // As the program does: freed frame memory stays with the process.
    VexaloGLDrivers::keepFrameMemory();
    return windowbench::run(argc, argv, "bench_output_record", scene);
}
