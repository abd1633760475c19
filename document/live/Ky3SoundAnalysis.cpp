/*
 * Turns captured audio into smoothed octave levels and three aggregates. configure sizes the
 * rings, window and FFT plan and maps octaves to bins. Process then copies each buffer into the
 * rings and, once a full transform length is waiting, transforms channel after channel, averages
 * the magnitudes, derives the octaves and calls publish. All channels share one read and one write
 * position, and one input and spectrum array. Ring and transform work runs outside the mutex,
 * which covers only what the getters copy, so configure must not overlap Process.
 */
#include "Ky3SoundAnalysis.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

namespace {

// FFTW's planner is not thread-safe: every plan is made and destroyed under
// this one lock (executing a plan needs no lock).
std::mutex& fftwPlannerLock()
{
    // A function-local static is built on first use, with initialisation that C++ makes
    // thread-safe.
    static std::mutex lock;
    return lock;
}

bool isPowerOfTwo(uint64_t n)
{
    // n & (n - 1) clears the lowest set bit: 2048 & 2047 is 0, 2560 & 2559 is 2048. Zero would
    // pass that test, so it is excluded first.
    return n != 0 && (n & (n - 1)) == 0;
}

uint64_t nextPowerOfTwo(uint64_t n)
{
    // Gives 1 for 0 and 1, and n itself when it is already a power of two. The callers' values
    // stay below 2^33, so the shift cannot overflow to 0 and loop forever.
    uint64_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

// Largest transform and ring lengths held (2^26 floats per vector).
constexpr uint64_t maxLength = uint64_t(1) << 26;

// The sum of count values (none for count <= 0), in four running sums so
// that it vectorises.
float sumOf(const float* values, int count)
{
    // Floating-point addition may not be reordered by default, so the four lanes are spelled out.
    // For count 10, two rounds take eight values and the last loop adds the other two.
    float lanes[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] += values[i + lane];
    }
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    for (; i < count; ++i)
        sum += values[i];
    return sum;
}

bool validIndex(int index, int count)
{
    return index >= 0 && index < count;
}

}  // namespace

const std::array<float, Ky3SoundAnalysis::numOctaves + 1> Ky3SoundAnalysis::octaveEdges = {
    20.0f, 44.5f, 89.1f, 176.8f, 353.6f, 707.0f, 1414.0f, 2828.0f, 5656.0f, 11314.0f, 22627.0f};

Ky3SoundAnalysis::Ky3SoundAnalysis()
{
    aggregateGains.fill(1.0f);
    aggregateDampings.fill(0.0f);
    // Low: octaves 0-2, middle: 3-5, high: 6-8, of both channels; octave 9
    // is in none.
    for (int a = 0; a < numAggregates; ++a) {
        // Aggregate 1, for example, gets bands 3, 4, 5 and 13, 14, 15.
        for (int o = 3 * a; o < 3 * a + 3; ++o) {
            aggregateSets[a][o] = true;
            aggregateSets[a][o + numOctaves] = true;
        }
    }
}

Ky3SoundAnalysis::~Ky3SoundAnalysis()
{
    unconfigure();
}

// Called with the mutex held by configure, or from the destructor; the planner lock is therefore
// taken inside the mutex, never the other way round. The published bands and aggregate settings
// are left alone.
void Ky3SoundAnalysis::unconfigure()
{
    {
        std::lock_guard<std::mutex> planner(fftwPlannerLock());
        if (fftPlan != nullptr)
            fftwf_destroy_plan(static_cast<fftwf_plan>(fftPlan));
    }
    fftwf_free(fftInput);
    fftwf_free(spectrum);
    // A null plan is what makes isConfigured false, and null pointers keep a later call from
    // freeing the same memory twice.
    fftPlan = nullptr;
    fftInput = nullptr;
    spectrum = nullptr;
    fftSize = 0;
    numChannels = 0;
    channelBuffers.clear();
    ringSize = available = writePos = readPos = hopSize = 0;
}

bool Ky3SoundAnalysis::configure(unsigned size, unsigned channels, unsigned maxFramesIn, float rate)
{
    std::lock_guard<std::mutex> guard(mutex);

    uint64_t n = size;
    if (size <= 1 && rate > 0.0f && std::isfinite(rate)) {
        // About 1/30 s of audio, never below 2048.
        const double frames = std::floor(double(rate) * 0.0333333);
        // At 48000 Hz, 1599 frames round up to 2048; at 96000 Hz, 3199 give 4096. A huge rate
        // skips the conversion and yields a length that the check below rejects.
        const uint64_t p = frames < double(maxLength) ? nextPowerOfTwo(uint64_t(frames)) : maxLength * 2;
        n = p > 2047 ? p : 2048;
    }
    // Fewer than N samples are left over between calls, so N + maxFrames is room enough for one
    // more buffer without overwriting unread ones. A power of two lets positions wrap with a mask:
    // 512 + 2048 gives 4096.
    const uint64_t ring = nextPowerOfTwo(uint64_t(maxFramesIn) + n);
    if (channels == 0 || !(rate > 0.0f) || !std::isfinite(rate) || !isPowerOfTwo(n) || n < 2 ||
        n > maxLength || ring > maxLength) {
        unconfigure();
        return false;
    }

    // The old length and the channel buffers are set aside first, because unconfigure zeroes the
    // one and clears the other.
    const unsigned oldSize = fftSize;
    std::vector<ChannelBuffers> kept;
    kept.swap(channelBuffers);
    unconfigure();
    fftSize = unsigned(n);
    numChannels = channels;
    ringSize = unsigned(ring);
    maxFrames = maxFramesIn;
    sampleRate = rate;
    // The hop must be at least maxFrames: each analysis then removes no less than a call can add,
    // which keeps the leftover below N.
    hopSize = std::max(maxFrames, 512u);

    window.resize(fftSize);
    // Dividing by N - 1 brings the window to 0 at both ends; the n < 2 check above keeps the
    // divisor from being 0.
    for (unsigned i = 0; i < fftSize; ++i)
        window[i] = float(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * double(i) / double(fftSize - 1)));

    fftInput = fftwf_alloc_real(fftSize);
    spectrum = reinterpret_cast<float*>(fftwf_alloc_complex(fftSize / 2 + 1));
    if (fftInput == nullptr || spectrum == nullptr) {
        unconfigure();
        return false;
    }
    {
        std::lock_guard<std::mutex> planner(fftwPlannerLock());
        // The plan is tied to these two arrays, so they must live as long as it does.
        // FFTW_ESTIMATE plans without trial transforms.
        fftPlan = fftwf_plan_dft_r2c_1d(int(fftSize), fftInput, reinterpret_cast<fftwf_complex*>(spectrum),
                                        FFTW_ESTIMATE);
    }
    if (fftPlan == nullptr) {
        unconfigure();
        return false;
    }

    // Channel vectors are resized, not cleared: with an unchanged length the
    // averaged magnitudes of the channels kept go on.
    if (oldSize != fftSize)
        kept.clear();
    kept.resize(numChannels);
    for (ChannelBuffers& channel : kept) {
        channel.ring.assign(ringSize, 0.0f);
        channel.magnitudes.resize(fftSize / 2);
        channel.rawMagnitudes.resize(fftSize / 2);
        channel.octaves.resize(numOctaves);
    }
    channelBuffers.swap(kept);

    binFrequencies.resize(fftSize / 2);
    // At 48000 Hz and N = 2048 the bins lie 23.4375 Hz apart.
    for (unsigned i = 0; i < fftSize / 2; ++i)
        binFrequencies[i] = float(i) * sampleRate / float(fftSize);
    computeOctaveBins();
    return true;
}

// Finds each octave's bins by their centre frequency, both edges included. With bins 23.4375 Hz
// apart, octave 0 (20 to 44.5 Hz) holds only bin 1, and octave 9 holds bins 483 to 965.
void Ky3SoundAnalysis::computeOctaveBins()
{
    const int bins = int(binFrequencies.size());
    for (int o = 0; o < numOctaves; ++o) {
        const float lo = octaveEdges[o];
        const float hi = octaveEdges[o + 1];
        OctaveBin bin{-1, -1};
        for (int i = 0; i < bins; ++i) {
            // An octave that starts above the last bin keeps -1 here and is reported as -1000 dB.
            if (binFrequencies[i] >= lo) {
                bin.freqIdMin = i;
                break;
            }
        }
        // Bin 0 lies at 0 Hz, so a last bin is always found. With wide bins it may fall before the
        // first: at 93.75 Hz spacing octave 0 gets 1 and 0, a count of zero that sumOf accepts.
        for (int i = bins - 1; i >= 0; --i) {
            if (binFrequencies[i] <= hi) {
                bin.freqIdMax = i;
                break;
            }
        }
        octaveBins[o] = bin;
    }
}

bool Ky3SoundAnalysis::Process(unsigned frames, std::span<const float* const> buffers)
{
    if (!isConfigured() || frames > maxFrames)
        return false;

    // Into each channel's ring at writePos, wrapping.
    for (unsigned c = 0; c < numChannels && c < buffers.size(); ++c) {
        const float* in = buffers[c];
        if (in == nullptr)
            continue;
        float* ring = channelBuffers[c].ring.data();
        // With a ring of 4096, writePos 3840 and 512 frames, 256 go to the end and 256 to the
        // start.
        const unsigned first = std::min(frames, ringSize - writePos);
        std::memcpy(ring + writePos, in, first * sizeof(float));
        std::memcpy(ring, in + first, (frames - first) * sizeof(float));
    }
    available += frames;
    writePos = (writePos + frames) & (ringSize - 1);
    if (available < fftSize)
        return false;

    // Saved before readPos moves on. With N = 2048 and a hop of 512, successive transforms share
    // 1536 samples.
    const unsigned start = readPos;
    // A hop longer than what is buffered (buffers shorter than maxFrames
    // when maxFrames exceeds N) consumes only what is there.
    const unsigned consumed = std::min(hopSize, available);
    available -= consumed;
    readPos = (readPos + consumed) & (ringSize - 1);

    // The rings and the transform belong to this thread alone; only what
    // readers see is computed under the mutex.
    for (ChannelBuffers& channel : channelBuffers)
        transformChannel(channel, start);

    std::lock_guard<std::mutex> guard(mutex);
    float weight = magnitudeWeight.load(std::memory_order_relaxed);
    // Written as a negated comparison so that NaN is caught too.
    if (!(weight >= 0.0f) || !std::isfinite(weight))
        weight = 0.0f;
    const unsigned half = fftSize / 2;
    // A weight of 1 averages old and new equally; 3 keeps three quarters of the old.
    const float scale = 1.0f / (weight + 1.0f);
    for (ChannelBuffers& channel : channelBuffers) {
        float* __restrict magnitudes = channel.magnitudes.data();
        const float* __restrict raw = channel.rawMagnitudes.data();
        for (unsigned i = 0; i < half; ++i)
            magnitudes[i] = (magnitudes[i] * weight + raw[i]) * scale;
        for (int o = 0; o < numOctaves; ++o) {
            const OctaveBin bin = octaveBins[o];
            float octave = -1000.0f;
            if (bin.freqIdMin != -1 && bin.freqIdMax != -1) {
                const float sum = sumOf(magnitudes + bin.freqIdMin, bin.freqIdMax - bin.freqIdMin + 1);
                // Guards the logarithm: a silent octave stays at -1000. A sum equal to N gives 0
                // dB, ten times that 10 dB.
                if (sum > 0.0f)
                    octave = 10.0f * std::log10(sum / float(fftSize));
            }
            channel.octaves[o] = octave;
        }
    }
    publish();
    return true;
}

// N samples of the ring from start, windowed and transformed, into the
// channel's raw magnitudes.
void Ky3SoundAnalysis::transformChannel(ChannelBuffers& channel, unsigned start)
{
    // fftInput and spectrum are overwritten for each channel, so the magnitudes must be copied out
    // before the next call.
    const float* __restrict ring = channel.ring.data();
    const float* __restrict hann = window.data();
    float* __restrict input = fftInput;
    const unsigned first = std::min(fftSize, ringSize - start);
    for (unsigned i = 0; i < first; ++i)
        input[i] = ring[start + i] * hann[i];
    for (unsigned i = first; i < fftSize; ++i)
        input[i] = ring[i - first] * hann[i];
    fftwf_execute(static_cast<fftwf_plan>(fftPlan));

    // Twice the transform's magnitudes; bin 0 packs DC and Nyquist.
    const unsigned half = fftSize / 2;
    // DC and Nyquist are purely real for real input, so their imaginary parts are not read.
    const float dc = spectrum[0];
    const float nyquist = spectrum[2 * half];
    channel.rawMagnitudes[0] = 2.0f * std::sqrt(dc * dc + nyquist * nyquist);
    float* __restrict raw = channel.rawMagnitudes.data();
    const float* __restrict bins = spectrum;
    for (unsigned i = 1; i < half; ++i) {
        const float re = bins[2 * i];
        const float im = bins[2 * i + 1];
        raw[i] = 2.0f * std::sqrt(re * re + im * im);
    }
}

// Under the mutex.
void Ky3SoundAnalysis::publish()
{
    const float offset = bandOffset.load(std::memory_order_relaxed);
    std::array<float, numAggregateBands> values;
    for (int k = 0; k < numAggregateBands; ++k) {
        // With a single channel, bands 10-19 repeat channel 0.
        const unsigned c = unsigned(k / numOctaves) < numChannels ? unsigned(k / numOctaves) : 0;
        // With the offset at 30, -30 dB maps to 0 and -10 dB to 1; a silent octave gives -48.5.
        values[k] = (offset + channelBuffers[c].octaves[k % numOctaves]) * 0.05f;
        bands[k] = values[k];
    }
    for (int a = 0; a < numAggregates; ++a) {
        float sum = 0.0f;
        int count = 0;
        for (int k = 0; k < numAggregateBands; ++k) {
            if (aggregateSets[a][k]) {
                sum += values[k];
                ++count;
            }
        }
        const float value = (count > 0 ? sum / float(count) : 0.0f) * aggregateGains[a];
        const float d = aggregateDampings[a];
        // The slot still holds the previous result, which feeds the smoothing: damping 0 takes the
        // new value at once, 3 moves a quarter of the way.
        float& published = bands[numAggregateBands + a];
        published = (d * published + value) / (d + 1.0f);
    }
}

std::vector<float> Ky3SoundAnalysis::getBands()
{
    std::lock_guard<std::mutex> guard(mutex);
    return std::vector<float>(bands.begin(), bands.end());
}

std::vector<float> Ky3SoundAnalysis::getOctave(unsigned channel)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (channelBuffers.empty())
        return {};
    return channelBuffers[channel < channelBuffers.size() ? channel : 0].octaves;
}

std::vector<float> Ky3SoundAnalysis::getMagnitude(unsigned channel)
{
    std::lock_guard<std::mutex> guard(mutex);
    if (channelBuffers.empty())
        return {};
    return channelBuffers[channel < channelBuffers.size() ? channel : 0].magnitudes;
}

bool Ky3SoundAnalysis::getAggregateSet(int aggregate, int band)
{
    if (!validIndex(aggregate, numAggregates) || !validIndex(band, numAggregateBands))
        return false;
    std::lock_guard<std::mutex> guard(mutex);
    return aggregateSets[aggregate][band];
}

void Ky3SoundAnalysis::setAggregateSet(int aggregate, int band, bool included)
{
    if (!validIndex(aggregate, numAggregates) || !validIndex(band, numAggregateBands))
        return;
    std::lock_guard<std::mutex> guard(mutex);
    // Takes effect at the next publish; bands already published are not recomputed.
    aggregateSets[aggregate][band] = included;
}

float Ky3SoundAnalysis::getAggregateGain(int aggregate)
{
    if (!validIndex(aggregate, numAggregates))
        return 0.0f;
    std::lock_guard<std::mutex> guard(mutex);
    return aggregateGains[aggregate];
}

void Ky3SoundAnalysis::setAggregateGain(int aggregate, float gain)
{
    if (!validIndex(aggregate, numAggregates))
        return;
    std::lock_guard<std::mutex> guard(mutex);
    aggregateGains[aggregate] = gain;
}

float Ky3SoundAnalysis::getAggregateDamping(int aggregate)
{
    if (!validIndex(aggregate, numAggregates))
        return 0.0f;
    std::lock_guard<std::mutex> guard(mutex);
    return aggregateDampings[aggregate];
}

void Ky3SoundAnalysis::setAggregateDamping(int aggregate, float damping)
{
    if (!validIndex(aggregate, numAggregates))
        return;
    std::lock_guard<std::mutex> guard(mutex);
    // An infinite or NaN damping would turn the published aggregate into NaN, which the feedback
    // in publish would then keep, so both are stored as 0.
    aggregateDampings[aggregate] = damping >= 0.0f && std::isfinite(damping) ? damping : 0.0f;
}
