// A movie stream of one test, served by the test's thread.
#pragma once

#include <filesystem>

#include "Ky3PlayerMovieStream.h"
#include "Ky3PlayerMovieStreamMem.h"

namespace fs = std::filesystem;

// A stream of one test, given up (and deleted by a pass) at the end.
class Stream {
public:
    Stream() : stream(new Ky3PlayerMovieStream()) {}
    ~Stream()
    {
        stream->markForDeletion();
        serve();
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    Ky3PlayerMovieStream* operator->() const { return stream; }
    Ky3PlayerMovieStream& operator*() const { return *stream; }
    bool serve() const { return Ky3PlayerMovieStream::processStreams(stream->isServedOnMovieThread()); }
    void open(const fs::path& path, int width = 0, int height = 0, Ky3PlayerMovieStreamMem* memory = nullptr) const
    {
        stream->initMovie(PexaUniString(path.string()), width, height, pxt_Filter_Linear, pxt_Filter_Linear, memory);
        serve();
    }
    // Opens, wakes and applies the wake-up.
    void openAwake(const fs::path& path) const
    {
        open(path);
        stream->awake();
        serve();
    }

private:
    Ky3PlayerMovieStream* stream;
};
