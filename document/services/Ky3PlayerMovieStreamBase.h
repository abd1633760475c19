// One user's movie stream: a movie played from its file (or a memory copy of
// it) for one media representation, with a play state of its own. The media
// runtime implements it; a media hands out one per user (getNewMovieStream)
// and takes it back (releaseNewMovieStream). The representation calls it on
// the render thread only; implementations guard what their own threads share.
#pragma once

class PexaCanvas;

class Ky3PlayerMovieStreamBase {
public:
    virtual ~Ky3PlayerMovieStreamBase() = default;

    // Pixel size of the movie (0 until known).
    virtual float getWidth() = 0;
    virtual float getHeight() = 0;
    // Length in seconds.
    virtual double getLength() = 0;
    // The movie file could not be opened (the stream will show nothing).
    virtual bool hasFailedToOpen() = 0;
    // Streams that are not marked opened get opened by the media runtime;
    // marking a failed stream opened keeps it from being tried again.
    virtual bool isOpened() = 0;
    virtual void setOpened(bool opened) = 0;

    // Whether a frame is available (ignoreCommands: answer for the frame in
    // hand, also while commands wait to be applied). waitReady blocks until
    // one is (a busy wait).
    virtual bool isReady(bool ignoreCommands) = 0;
    virtual void waitReady() = 0;
    // True when a new frame arrived since the last clearing call.
    virtual bool checkPanelRefresh(bool clear) = 0;
    // The canvas of the current frame, or null.
    virtual PexaCanvas* getMovieCanvas() = 0;

    // The play state. Times in seconds; rate 1 plays forwards at normal
    // speed, negative rates backwards; the selection is the played part as
    // fractions 0 to 1 of the length (keepPosition: the position stays where
    // it is instead of moving to the changed bound).
    virtual double getTimePosition() = 0;
    virtual void setTimePosition(double seconds) = 0;
    virtual double getTimeRate() = 0;
    virtual void setTimeRate(double rate) = 0;
    virtual bool getLoopMode() = 0;
    virtual void setLoopMode(bool loop) = 0;
    virtual bool getAutoReverse() = 0;
    virtual void setAutoReverse(bool autoReverse) = 0;
    virtual double getSoundVolume() = 0;
    virtual void setSoundVolume(double volume) = 0;
    virtual double getSoundBalance() = 0;
    virtual void setSoundBalance(double balance) = 0;
    virtual void getMovieSelection(double& start, double& end) = 0;
    virtual void setMovieSelection(double start, double end, bool keepPosition) = 0;
};
