// A movie whose frames are all decoded into memory (a "full preload"); the
// media representation plays it itself by picking the frame of its own
// position. The media runtime implements it and fills the frames on its own
// threads; the representation reads it on the render thread.
#pragma once

#include <cstdint>
#include <vector>

class PexaCanvas;

class Ky3PlayerPreloadMovie {
public:
    virtual ~Ky3PlayerPreloadMovie() = default;

    // Pixel size of the frames.
    virtual int32_t getPixelWidth() = 0;
    virtual int32_t getPixelHeight() = 0;
    // The preload gave up (the movie then plays from a stream).
    virtual bool hasFailed() = 0;
    // Seconds per frame, and the movie's length in seconds.
    virtual double getFrameDuration() = 0;
    virtual double getLength() = 0;
    // The frames in order, locked against the threads that fill them until
    // unlockFrames; the vector may hold fewer frames than the movie while
    // the preload runs.
    virtual const std::vector<PexaCanvas*>& lockFrames() = 0;
    virtual void unlockFrames() = 0;
};
