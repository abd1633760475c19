// Octave analysis of the captured audio input: the energy of 10 octave bands
// for each of two channels and three aggregates (low, middle, high), each
// the mean of a chosen set of those bands with a gain and a damping. Scripts
// read the 23 values to drive visuals; the settings window edits the
// aggregates.
//
// The player host owns the one instance, configures it each time sound
// capture starts (from the capture's rate, channel count and buffer size)
// and feeds it every captured buffer on the capture thread. Each buffer goes
// into a ring per channel; once a transform length N is in, N samples are
// windowed (Hann), transformed with a real FFT (FFTW, single precision) and
// the magnitudes averaged with the previous ones; the octaves are the summed
// magnitudes of their bins in decibels.
//
// Magnitudes are twice those of the plain discrete Fourier transform, and bin
// 0 holds the root of DC² + Nyquist² (times two): the scale of the packed
// transform this analysis has always used, so the band values keep their
// meaning.
//
// Threads: Process runs on the capture thread; the getters and setters on
// any thread. The magnitudes, octaves, bands and aggregate settings are
// guarded by the analysis mutex, so readers never see half-published values.
// configure must not run while Process does (the host configures only while
// capture is stopped); it takes the mutex itself, so readers may go on.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

class Ky3SoundAnalysis {
public:
    static constexpr int numOctaves = 10;
    static constexpr int numAggregates = 3;
    // Octave bands of both channels, 0-9 channel 0, 10-19 channel 1.
    static constexpr int numAggregateBands = 2 * numOctaves;
    // The published values: the 20 octave bands, then the low, middle and
    // high aggregates.
    static constexpr int numBands = numAggregateBands + numAggregates;
    // Octave o spans edge o to edge o + 1, in Hz.
    static const std::array<float, numOctaves + 1> octaveEdges;

    struct OctaveBin {
        int32_t freqIdMin = 0;  // first bin of the octave, -1 for none
        int32_t freqIdMax = 0;  // last bin of the octave, -1 for none
    };

    struct ChannelBuffers {
        std::vector<float> ring;           // ringSize input samples
        std::vector<float> magnitudes;     // N/2 running averages
        std::vector<float> octaves;        // 10 octaves in decibels
        std::vector<float> rawMagnitudes;  // N/2 magnitudes of the last transform
    };

    Ky3SoundAnalysis();
    virtual ~Ky3SoundAnalysis();
    Ky3SoundAnalysis(const Ky3SoundAnalysis&) = delete;
    Ky3SoundAnalysis& operator=(const Ky3SoundAnalysis&) = delete;

    // Prepares the analysis for buffers of at most maxFrames frames of
    // `channels` channels at sampleRate Hz. size 0 or 1 chooses the transform
    // length from the rate (about 1/30 s, never below 2048); a larger size
    // is the length and must be a power of two. Resets the rings; keeps the
    // published bands, the settings and, when the length is unchanged, the
    // averaged magnitudes of the channels kept. false, leaving the analysis
    // unconfigured (Process then ignores buffers), for 0 channels, a rate
    // that is not above 0, a size that is not a power of two, or sizes too
    // large to hold.
    bool configure(unsigned size, unsigned channels, unsigned maxFrames, float sampleRate);
    bool isConfigured() const { return fftPlan != nullptr; }

    // Adds one captured buffer of `frames` frames: buffer c holds channel c
    // as floats. Channels without a buffer (a short list or a null pointer)
    // are left out. true when a new analysis was published. Buffers longer
    // than maxFrames, and every buffer before configure, are dropped (false).
    bool Process(unsigned frames, std::span<const float* const> buffers);

    // Copies taken under the mutex. getOctave and getMagnitude read channel 0
    // for a channel the analysis does not have; both are empty before the
    // first configure.
    std::vector<float> getBands();
    std::vector<float> getOctave(unsigned channel);
    std::vector<float> getMagnitude(unsigned channel);

    // Aggregate settings: aggregate 0-2 (low, middle, high), band 0-19.
    // Indices outside those ranges are ignored (getters answer false or 0).
    // A damping below 0 is stored as 0.
    bool getAggregateSet(int aggregate, int band);
    void setAggregateSet(int aggregate, int band, bool included);
    float getAggregateGain(int aggregate);
    void setAggregateGain(int aggregate, float gain);
    float getAggregateDamping(int aggregate);
    void setAggregateDamping(int aggregate, float damping);

    unsigned getFFTSize() const { return fftSize; }
    unsigned getNumChannels() const { return numChannels; }
    unsigned getMaxFrames() const { return maxFrames; }
    float getSampleRate() const { return sampleRate; }
    unsigned getHopSize() const { return hopSize; }
    unsigned getRingSize() const { return ringSize; }
    unsigned getAvailable() const { return available; }
    const std::array<OctaveBin, numOctaves>& getOctaveBins() const { return octaveBins; }
    const std::vector<float>& getWindow() const { return window; }
    const std::vector<float>& getBinFrequencies() const { return binFrequencies; }

    // Weight of the old magnitudes in their running average (1: the mean of
    // the old and the new); the script parameter "DAMPING". A weight below 0
    // (or not a number) counts as 0.
    std::atomic<float> magnitudeWeight{1.0f};
    // Added to an octave's decibels before scaling; the script parameter
    // "GAIN".
    std::atomic<float> bandOffset{30.0f};

private:
    void unconfigure();
    void computeOctaveBins();
    void transformChannel(ChannelBuffers& channel, unsigned start);
    void publish();

    unsigned fftSize = 0;
    unsigned numChannels = 0;
    unsigned maxFrames = 0;
    float sampleRate = 0.0f;
    std::vector<float> binFrequencies;
    std::vector<float> window;
    void* fftPlan = nullptr;         // fftwf_plan for fftInput -> spectrum
    float* fftInput = nullptr;       // N floats (FFTW's aligned memory)
    float* spectrum = nullptr;       // N/2 + 1 complex values, interleaved
    unsigned ringSize = 0;
    unsigned available = 0;
    unsigned writePos = 0;
    unsigned readPos = 0;
    unsigned hopSize = 0;
    std::vector<ChannelBuffers> channelBuffers;
    std::array<float, numBands> bands{};
    std::array<OctaveBin, numOctaves> octaveBins{};
    std::array<std::array<bool, numAggregateBands>, numAggregates> aggregateSets{};
    std::array<float, numAggregates> aggregateGains{};
    std::array<float, numAggregates> aggregateDampings{};
    std::mutex mutex;
};
