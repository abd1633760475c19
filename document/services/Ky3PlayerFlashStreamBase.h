// One user's Flash movie stream, as the media representation drives it: its
// size, readiness, rate and position, and the canvas of its current frame.
// The media runtime implements it over its Flash stream (which plays on the
// main thread and hands frames over through its own locking); a media hands
// one out per user (getNewFlashStream) and takes it back
// (releaseNewFlashStream). The representation calls it on the render thread.
#pragma once

#include <cstdint>

class PexaCanvas;

class Ky3PlayerFlashStreamBase {
public:
    virtual ~Ky3PlayerFlashStreamBase() = default;

    // Pixel size of the movie (0 until known).
    virtual int32_t getWidth() = 0;
    virtual int32_t getHeight() = 0;
    // The stream's build was attempted; waitReady blocks until it was (a busy
    // wait).
    virtual bool isReady() = 0;
    virtual void waitReady() = 0;
    // The play rate last asked for (0 stopped).
    virtual double getTimeRate() = 0;
    virtual void setTimeRate(double rate) = 0;
    virtual void setTimePosition(double seconds) = 0;
    // Length in seconds.
    virtual double getTimeLength() = 0;
    // True when a new frame arrived since the last clearing call.
    virtual bool checkPanelRefresh(bool clear) = 0;
    // The canvas of the current frame, or null.
    virtual PexaCanvas* getFlashCanvas() = 0;
};
