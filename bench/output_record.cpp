// Cost of recording the output to disk, per 1024 x 576 frame: the output
// panel's captureFrame (the frame drawn last, read back from the panel's
// view) into a script canvas kept from frame to frame and the recorder's
// addFrame, as the main document's recording does on every frame it keeps;
// beside it, glReadPixels of the same frame into a canvas made once with the
// same addFrame, and addFrame alone of a canvas ready beforehand (the
// floor). The processing passes (conversion and qtrle encoding) run on a
// thread of their own, as the movie thread does; addFrame waits while more
// than three frames are queued, so the rates include the encoding the queue
// lets through. Items are frames. "CaptureOverReadPixels" runs both ways in
// turns into one movie and reports the recording thread's CPU time of
// captureFrame and addFrame over that of glReadPixels and addFrame as
// "ratio".
//
// The window stands on an X server of the benchmark's own (GLX on Mesa's
// software renderer). Without a window to draw into the program measures
// nothing and fails.
#include <benchmark/benchmark.h>

#include <time.h>

#include <memory>

#include "BenchMain.h"

#include "Ky3AVInput.h"
#include "Ky3PlayerMovieCompress.h"
#include "Ky3PyCanvasClass.h"
#include "MovieRecordingSupport.h"
#include "PexaGL.h"
#include "TestFiles.h"
#include "WindowBenchSupport.h"
#include "VexaloMemorySettings.h"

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

// The CPU time of this thread, in seconds.
double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// A canvas as the scripts make them (Ky3Canvas).
void scriptCanvas(PexaCanvas& canvas)
{
    canvas.set_flags(Ky3PyCanvasClass::newCanvasFlags);
}

// Reads the output window's frame into canvas, made once at its size, with
// the view's context current.
void readPixels(PexaCanvas& canvas)
{
    canvas.lock(2);
    glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(canvas.row_pixels));
    glReadPixels(0, 0, frameWidth, frameHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, canvas.pixels);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    canvas.unlock();
}

// Runs frames(recorder), which runs the benchmark's iterations, into a qtrle
// movie that the processing thread writes; the movie is finished outside
// the timing.
template <class Frames>
void recordWith(benchmark::State& state, Frames frames)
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
        frames(*recorder);
        recorder->terminate();
    }
    if (!recorder->isWritten())
        state.SkipWithError("the recording failed");
    Ky3PlayerMovieCompress::removeDeadCompressors();
    state.SetItemsProcessed(state.iterations());
}

// Runs frame(recorder) once per iteration.
template <class Frame>
void recordFrames(benchmark::State& state, Frame frame)
{
    recordWith(state, [&](Ky3PlayerMovieCompress& recorder) {
        for (auto _ : state)
            frame(recorder);
    });
}

void BM_CaptureFrameAndAddFrame(benchmark::State& state)
{
    PexaCanvas canvas;
    scriptCanvas(canvas);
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
        readPixels(canvas);
        recorder.addFrame(&canvas);
    });
    scene->panel->view->exitGLContext();
}

void BM_CaptureOverReadPixels(benchmark::State& state)
{
    if (scene == nullptr || !scene->panel->view->enterGLContext()) {
        state.SkipWithError("the output window's context cannot be made current");
        return;
    }
    PexaCanvas captured;
    scriptCanvas(captured);
    PexaCanvas read;
    read.set_flags(pxc_CanvasARGB);
    read.create(frameWidth, frameHeight, nullptr, 1);
    recordWith(state, [&](Ky3PlayerMovieCompress& recorder) {
        benchmain::ratioInTurns(
            state,
            [&] {
                const double start = threadSeconds();
                scene->panel->captureFrame(&captured);
                recorder.addFrame(&captured);
                return threadSeconds() - start;
            },
            [&] {
                const double start = threadSeconds();
                readPixels(read);
                recorder.addFrame(&read);
                return threadSeconds() - start;
            });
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
BENCHMARK(BM_CaptureOverReadPixels)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // As the program does: freed frame memory stays with the process.
    VexaloMemorySettings::apply();
    return windowbench::run(argc, argv, "bench_output_record", scene);
}
