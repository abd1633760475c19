// The sound of a playing movie: its first sound stream, read through an
// input of its own (so that the picture's decoding is never disturbed),
// decoded with libavcodec, converted by libswresample to float stereo at the
// output's rate, and fed into a source of the program's sound output
// (VexaloSoundOutput) ahead of the movie clock.
//
// The sound follows the clock: played faster or slower by the rate (the pitch
// follows, as a tape's would), silent while stopped or going backwards, and
// dropped or restarted at the clock when what is heard strays more than
// maxDrift from it. The serving thread calls serve() on every pass; nothing
// here waits on the output.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Ky3AVInput.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
class VexaloSoundSource;

class Ky3AVSoundTrack {
public:
    // Seconds of sound queued ahead of the clock, and the largest distance
    // between what is heard and the clock before the sound is moved to it.
    static constexpr double leadSeconds = 0.15;
    static constexpr double maxDrift = 0.04;

    Ky3AVSoundTrack();
    ~Ky3AVSoundTrack();
    Ky3AVSoundTrack(const Ky3AVSoundTrack&) = delete;
    Ky3AVSoundTrack& operator=(const Ky3AVSoundTrack&) = delete;

    // Takes an opened input of the movie; origin: the movie's time 0 in
    // seconds of the container. False (one log line names the reason) when
    // the input has no sound stream that decodes: the movie plays silent.
    bool open(std::unique_ptr<Ky3AVInput> input, double origin, const std::string& name);

    // Volume (256 is full, negative counts as 0) and balance (-1 left .. 1
    // right) as the gains of the source.
    void setLevels(int volume, float balance);
    // Fades what plays out and what comes next in (a smoothed change).
    void fade();
    // Feeds the output up to leadSeconds ahead of `clock` (seconds of movie
    // time) at `rate`; jumped: the clock moved, the sound follows at once.
    void serve(double clock, double rate, bool jumped);

    // The source in the output (for tests), and whether it is there.
    const std::shared_ptr<VexaloSoundSource>& source() const { return output; }

private:
    bool decodeMore();
    void seek(double time);
    void restart(double clock);

    std::unique_ptr<Ky3AVInput> input;
    AVStream* stream = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    std::shared_ptr<VexaloSoundSource> output;
    double originSeconds = 0.0;
    bool ended = false;
    bool broken = false;

    // Decoded sound at the output rate: pcm (interleaved stereo) from
    // pcmStart seconds of movie time; pcmStart < 0: nothing decoded since
    // the last seek.
    std::vector<float> pcm;
    double pcmStart = -1.0;
    // The movie time of the next frame written to the output.
    double readPosition = 0.0;
    bool feeding = false;
    double lastRate = 0.0;
};
