// One playing movie on FFmpeg: the video of an opened container with a play
// clock, an active segment, loop modes, and the frame the clock asks for.
// Movie streams (Ky3PlayerMovieStream) drive one each on the thread that
// serves them; the player belongs to that thread alone.
//
// Times are in the video stream's time base ("ticks"; timeScale() ticks a
// second), counted from the stream's first timestamp, so a movie starts at
// time 0 and ends at duration(). The clock is the system's millisecond clock
// (PexaTimeCounter) times the rate since the last change of time or rate.
// The frame shown is the last frame whose time is at or before the clock (the
// first frame while the clock stands before it).
//
// Decoding goes forwards from where it stands as long as at most one key
// frame lies between it and the time asked for (the time is not ahead of the
// next key frame by more than a key-frame interval); other jumps, and times
// before the frames at hand, seek to the key frame at or before that time.
// The decoder runs on as many threads as the codec can use. Playing forwards,
// a run that fell behind skips the frames that are no references of others
// and lie two frames or more before the clock. Decoded frames of the current run are kept in a cache
// bounded by cacheBytes (forwardCacheBytes while the clock does not go
// backwards), so that the clock going backwards (negative rates,
// back-and-forth) finds its frames there, a run of frames from the previous
// key frame being decoded when it does not.
//
// Sound: a sound track attached to the player (Ky3AVSoundTrack) follows the
// clock, the volume and the balance; setRate and setTime fade it out and in
// around the changes a smoothed change wraps (see setSmoothing).
//
// A player nobody watches lets go of what only playing needs (suspend): the
// decoder with its threads, the decoded frames and the sound track. The
// container, the clock and the settings stay, and resume opens the decoder
// again; the next frame asked for is decoded after a seek.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "Ky3AVInput.h"
#include "Ky3AVSoundTrack.h"
#include "Ky3AVVideoDecoder.h"

struct AVFrame;
struct AVStream;

class Ky3AVMoviePlayer {
public:
    // Bytes of decoded frames the cache keeps while the clock goes backwards,
    // and while it stands or goes forwards (it always keeps the two frames
    // around the clock).
    static constexpr int64_t cacheBytes = int64_t(192) << 20;
    static constexpr int64_t forwardCacheBytes = int64_t(24) << 20;
    // Packets read at most while looking for the first frame.
    static constexpr int64_t firstFramePacketBudget = 4096;

    Ky3AVMoviePlayer() = default;
    ~Ky3AVMoviePlayer();
    Ky3AVMoviePlayer(const Ky3AVMoviePlayer&) = delete;
    Ky3AVMoviePlayer& operator=(const Ky3AVMoviePlayer&) = delete;

    // Takes an opened input and opens its video. False (the reason in
    // error()) without video, time base, size or duration, or without a
    // decoder for the video.
    bool open(std::unique_ptr<Ky3AVInput> input);
    const std::string& error() const { return lastError; }
    Ky3AVInput* input() const { return source.get(); }

    double timeScale() const { return scale; }
    int64_t duration() const { return length; }
    int width() const { return realWidth; }
    int height() const { return realHeight; }
    bool hasSoundTrack() const { return soundTrack; }

    // The clock now, held in the active segment (turning at its ends as the
    // loop modes say, or stopping there), truncated to a tick.
    int64_t time();
    // The rate now (back-and-forth turns its sign at the segment's ends;
    // reaching an end without looping sets it to 0).
    double rate();
    // Changes of rate and time: with smoothing on, a sound track attached
    // and a volume above 0, starting, stopping, and jumping while playing
    // to less than 2 ticks from the active segment's start or more than 1000
    // ticks away fade the sound out and back in around the change.
    void setRate(double rate);
    // Moves the clock, held in the active segment.
    void setTime(int64_t time);
    void setSmoothing(bool smooth) { smoothing = smooth; }
    // Moves the clock to the active segment's start.
    void goToBeginning();
    // Loop turns from the end to the start (or the reverse going backwards);
    // palindrome turns the play direction instead.
    void setLoop(bool loop, bool palindrome);
    // The played part: start and length in ticks; start -1: the whole movie.
    void setActiveSegment(int64_t start, int64_t segmentLength);
    void getActiveSegment(int64_t& start, int64_t& segmentLength) const;

    // Sound settings for the sound output: volume (256 is full), balance
    // (-1 left to 1 right), whether the sound tracks play.
    void setVolume(int16_t volume);
    int16_t volume() const { return soundVolume; }
    void setBalance(float balance);
    float balance() const { return soundBalance; }
    // Disabled sound tracks are dropped for good.
    void setSoundEnabled(bool enabled);
    bool isSoundEnabled() const { return soundEnabled; }
    // The container's time of the movie's time 0, in seconds.
    double originSeconds() const;
    // Plays the sound track with the movie (false: it does not decode; the
    // movie plays silent).
    bool attachSound(std::unique_ptr<Ky3AVSoundTrack> track);
    Ky3AVSoundTrack* soundTrackPlayer() const { return sound.get(); }
    // Hands the sound track (null without one) to the caller, which lets it
    // go where no lock of its own is held: the movie plays silent.
    std::unique_ptr<Ky3AVSoundTrack> detachSound() { return std::move(sound); }
    // Feeds the sound up to the clock (every pass of the serving thread).
    void serveSound();

    // The frame the clock asks for, decoding what it needs, and whether it
    // differs from the frame this returned last. Null when nothing decodes
    // (or, with a packet budget, when it ran out first). The frame stays
    // valid until the next call.
    const AVFrame* frameForClock(bool& changed, int64_t packetBudget = -1);
    // Drops the decoder (its threads end), the decoded frames and the sound
    // track; frameForClock gives nothing until resume.
    void suspend();
    // Opens the decoder again (false, the reason in error(), when it does not
    // open). The caller attaches the sound track again if it wants one.
    bool resume();
    bool isSuspended() const { return suspended; }
    // Decoded frames in the cache, and their bytes.
    std::size_t cachedFrames() const { return cache.size(); }
    int64_t cachedBytes() const { return cacheUsed; }
    // Seeks made since the movie opened.
    uint64_t seeks() const { return seekCount; }

private:
    struct Cached {
        AVFrame* frame;
        int64_t time;
        int64_t bytes;
        uint64_t serial;
    };

    void updateClock();
    bool smoothed() const;
    void setRawTime(int64_t time);
    void anchor(double time);
    double rawClock() const;
    double segmentStart() const;
    double segmentEnd() const;
    const Cached* frameAt(int64_t time, int64_t packetBudget);
    const Cached* cachedFrameAt(int64_t time) const;
    bool decodeUntilAfter(int64_t time, int64_t packetBudget);
    bool decodesOnTo(int64_t time) const;
    void clearCache();
    void trimCache();
    int64_t frameTime(const AVFrame& frame);

    std::unique_ptr<Ky3AVInput> source;
    Ky3AVVideoDecoder decoder;
    AVStream* video = nullptr;
    std::string lastError;
    double scale = 0.0;
    int64_t firstTimestamp = 0;
    int64_t length = 0;
    int realWidth = 0;
    int realHeight = 0;
    bool soundTrack = false;
    bool suspended = false;

    // The clock: anchorTime (ticks) at anchorMillis, moving at clockRate.
    double anchorTime = 0.0;
    uint32_t anchorMillis = 0;
    double clockRate = 0.0;
    bool looping = false;
    bool palindrome = false;
    int64_t segStart = -1;
    int64_t segLength = 0;

    int16_t soundVolume = 256;
    float soundBalance = 0.0f;
    bool soundEnabled = true;
    bool smoothing = false;
    std::unique_ptr<Ky3AVSoundTrack> sound;
    bool soundJumped = true;

    // The current run of decoded frames, in decoding order; runEnded: the
    // run reached the end of the movie.
    std::deque<Cached> cache;
    int64_t cacheUsed = 0;
    bool runEnded = false;
    // The run covers the clock from runStart (the time it was started for,
    // until frames are dropped from its front) to its last frame.
    int64_t runStart = 0;
    int64_t lastFrameTime = INT64_MIN;
    uint64_t serials = 0;
    uint64_t lastShownSerial = 0;
    uint64_t seekCount = 0;
};
