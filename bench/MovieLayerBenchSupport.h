// What the benchmarks of movie layers share: ticks of the real clock, a
// thread that runs a pass at a fixed period (the movie thread, the
// pixel-filter thread), clips made by a child process, movie streams opened
// and set playing in a loop, and the render port's frame of layers drawn over
// the whole frame buffer.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Ky3PlayerMovieStream.h"
#include "PexaGLRenderPort.h"

namespace layerbench {

using Clock = std::chrono::steady_clock;

// Waits for the next multiple of period after start (ticks missed are
// skipped, as a display's are).
inline void waitForNextTick(Clock::time_point start, Clock::duration period)
{
    const auto now = Clock::now();
    std::this_thread::sleep_until(start + ((now - start) / period + 1) * period);
}

// A thread that runs pass once every period until it is destroyed.
class PacedThread {
public:
    template <class Pass>
    PacedThread(std::chrono::milliseconds period, Pass pass)
        : thread([this, period, pass] {
              const auto start = Clock::now();
              while (!stop.load()) {
                  pass();
                  waitForNextTick(start, period);
              }
          })
    {
    }
    ~PacedThread()
    {
        stop = true;
        thread.join();
    }
    PacedThread(const PacedThread&) = delete;
    PacedThread& operator=(const PacedThread&) = delete;

private:
    std::atomic<bool> stop{false};
    std::thread thread;
};

// The clips make makes in folder, made by a child process (the encoder's
// threads and memory stay out of the benchmark's process), then listed by
// make itself, which finds them made; empty when they cannot be made.
inline std::vector<std::filesystem::path> madeApart(
    std::vector<std::filesystem::path> (*make)(const std::filesystem::path&), const std::filesystem::path& folder)
{
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0)
        _exit(make(folder).empty() ? 1 : 0);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return make(folder);
}

// Streams of the movies at paths, opened awake and served twice on this
// thread, then playing at rate 1 in a loop; failed tells whether one did not
// open. The caller marks them for deletion.
inline std::vector<Ky3PlayerMovieStream*> playLooping(const std::vector<std::string>& paths, bool& failed)
{
    std::vector<Ky3PlayerMovieStream*> streams;
    for (const std::string& path : paths) {
        auto* stream = new Ky3PlayerMovieStream();
        stream->initMovie(PexaUniString(path), 0, 0, pxt_Filter_Linear, pxt_Filter_Linear, nullptr);
        stream->awake();
        streams.push_back(stream);
    }
    if (streams.empty())
        return streams;
    const bool flag = streams[0]->isServedOnMovieThread();
    Ky3PlayerMovieStream::processStreams(flag);
    Ky3PlayerMovieStream::processStreams(flag);
    failed = false;
    for (Ky3PlayerMovieStream* stream : streams) {
        failed = failed || stream->hasFailedToOpen();
        stream->setLoopMode(true);
        stream->setTimeRate(1.0);
    }
    return streams;
}

// A frame of layers through the render port: begun cleared to black with the
// pixel projection, no lighting and no depth test; each layer's canvas drawn
// over the whole frame, white, without an additive colour.
struct LayerFrame {
    LayerFrame(PexaGLRenderPort* renderPort, PexaMatrix_4x4& projection) : port(renderPort)
    {
        const PexaFARGBColor black{0, 0, 0, 1};
        PexaMatrix_4x4 identity;
        port->begin_render();
        port->clear_all_buffers(black);
        port->set_projection(projection);
        port->set_model_view(identity);
        port->disable_lighting();
        port->set_zbuffer_test(pxzt_Off);
    }
    ~LayerFrame() { port->end_render(); }
    LayerFrame(const LayerFrame&) = delete;
    LayerFrame& operator=(const LayerFrame&) = delete;

    void draw(PexaCanvas* canvas, int width, int height)
    {
        const PexaFARGBColor white{1, 1, 1, 1};
        const PexaFARGBColor noAdditive{-1, -1, -1, 0};
        port->draw_surface(canvas, 0, 0, 0, width, height, white, noAdditive);
    }

    PexaGLRenderPort* port;
};

}  // namespace layerbench
