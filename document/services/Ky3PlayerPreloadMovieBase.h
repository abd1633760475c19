// A movie whose frames are all decoded into memory (a "full preload"); the
// media representation plays it itself by picking the frame of its own
// position. The media runtime implements it and fills the frames on its own
// threads; the representation reads it on the render thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class PexaCanvas;

class Ky3PlayerPreloadMovieBase {
public:
    virtual ~Ky3PlayerPreloadMovieBase() = default;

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

    // The index of the frame shown at seconds: seconds / frameDuration,
    // truncated; times before 0 (or not a number) show frame 0, and no index
    // goes past lastIndex.
    static std::size_t frameIndexAt(double seconds, double frameDuration, std::size_t lastIndex)
    {
        const double frame = frameDuration > 0.0 ? seconds / frameDuration : 0.0;
        if (!(frame > 0.0))
            return 0;
        if (frame >= static_cast<double>(lastIndex))
            return lastIndex;
        return static_cast<std::size_t>(frame);
    }
};
