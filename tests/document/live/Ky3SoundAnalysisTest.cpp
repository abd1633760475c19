/*
 * Checks the spectrum analysis by feeding it made-up signals buffer by buffer and reading back its
 * magnitudes, octave levels and bands. Feeder computes samples from the absolute frame index, so a
 * signal runs on unbroken across buffers, and counts the Process calls that publish. Nothing is
 * published before a successful configure; with a transform of 2048 and buffers of 512 frames the
 * fourth buffer gives the first result. Configuring again empties the rings but keeps bands and
 * settings. Tests of exact levels set magnitudeWeight to 0, because the running mean would
 * otherwise mix in the zeros it starts from.
 */
#include "Ky3SoundAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

// Feeds buffers of `frames` frames made by sample(channel, frame index from
// the start) and counts the analyses.
class Feeder {
public:
    // The analysis is held by reference and must outlive the feeder. There is one sample vector
    // per channel, reused for each buffer.
    Feeder(Ky3SoundAnalysis& analysis, unsigned channels, std::function<float(unsigned, uint64_t)> sample)
        : analysis(analysis), sample(std::move(sample)), data(channels)
    {
    }

    // Returns whether this buffer published an analysis.
    bool feed(unsigned frames)
    {
        std::vector<const float*> pointers;
        for (unsigned c = 0; c < data.size(); ++c) {
            // The pointer is taken only after resizing, because a resize may move the samples.
            data[c].resize(frames);
            for (unsigned i = 0; i < frames; ++i)
                data[c][i] = sample(c, position + i);
            pointers.push_back(data[c].data());
        }
        // Advances by the frames fed even when the analysis drops the buffer, so the signal
        // follows the input and not the analyses.
        position += frames;
        const bool published = analysis.Process(frames, pointers);
        analyses += published ? 1 : 0;
        return published;
    }

    void feedMany(unsigned buffers, unsigned frames)
    {
        for (unsigned b = 0; b < buffers; ++b)
            feed(frames);
    }

    int analyses = 0;

private:
    Ky3SoundAnalysis& analysis;
    std::function<float(unsigned, uint64_t)> sample;
    std::vector<std::vector<float>> data;
    uint64_t position = 0;
};

std::function<float(unsigned, uint64_t)> sine(double frequency, double rate, double amplitude = 1.0)
{
    // Captures by value, since the lambda outlives this call; each channel gets the same wave.
    return [=](unsigned, uint64_t i) {
        return float(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(i) / rate));
    };
}

int loudestOctave(const std::vector<float>& octaves)
{
    return int(std::max_element(octaves.begin(), octaves.end()) - octaves.begin());
}

TEST(SoundAnalysis, ConfigureChoosesLengthsFromTheRateAndBufferSize)
{
    struct Case {
        unsigned size, maxFrames;
        float rate;
        unsigned fftSize, hop, ring;
    };
    // A size of 0 or 1 leaves the choice to the rate: 2048 up to 48000 Hz, 4096 at 96000 and 8192
    // at 192000. The hop here is the larger of 512 and the buffer size, and the ring is at least
    // twice the transform, growing to 8192 for buffers of 4096 frames.
    const Case cases[] = {
        {0, 512, 22050.0f, 2048, 512, 4096},   {0, 512, 44100.0f, 2048, 512, 4096},
        {0, 512, 48000.0f, 2048, 512, 4096},   {1, 512, 96000.0f, 4096, 512, 8192},
        {0, 512, 192000.0f, 8192, 512, 16384}, {0, 256, 48000.0f, 2048, 512, 4096},
        {0, 1024, 48000.0f, 2048, 1024, 4096}, {0, 4096, 48000.0f, 2048, 4096, 8192},
        {1024, 512, 48000.0f, 1024, 512, 2048},
    };
    for (const Case& c : cases) {
        Ky3SoundAnalysis analysis;
        SCOPED_TRACE(testing::Message() << c.size << " " << c.maxFrames << " " << c.rate);
        ASSERT_TRUE(analysis.configure(c.size, 2, c.maxFrames, c.rate));
        EXPECT_EQ(analysis.getFFTSize(), c.fftSize);
        EXPECT_EQ(analysis.getHopSize(), c.hop);
        EXPECT_EQ(analysis.getRingSize(), c.ring);
        // Only half the length is kept: the bin at half the rate has no entry of its own but is
        // folded into bin 0.
        EXPECT_EQ(analysis.getMagnitude(1).size(), c.fftSize / 2);
        EXPECT_FLOAT_EQ(analysis.getBinFrequencies()[1], c.rate / float(c.fftSize));
    }
}

TEST(SoundAnalysis, ImpossibleConfigurationsLeaveItUnconfigured)
{
    struct Case {
        unsigned size, channels;
        float rate;
    };
    // No channels, a rate that is zero, negative or not a number, and a length that is not a power
    // of two.
    const Case cases[] = {{0, 0, 48000.0f}, {0, 2, 0.0f}, {0, 2, -44100.0f}, {0, 1, NAN}, {1000, 2, 48000.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.channels << " " << c.rate);
        Ky3SoundAnalysis analysis;
        // A good setup comes first, so the failed call has to take it down rather than leave the
        // old one running.
        ASSERT_TRUE(analysis.configure(0, 2, 512, 48000.0f));
        EXPECT_FALSE(analysis.configure(c.size, c.channels, 512, c.rate));
        EXPECT_FALSE(analysis.isConfigured());
        EXPECT_TRUE(analysis.getOctave(0).empty());
        EXPECT_TRUE(analysis.getMagnitude(0).empty());
        Feeder feeder(analysis, 2, sine(1000.0, 48000.0));
        feeder.feedMany(8, 512);
        EXPECT_EQ(feeder.analyses, 0);
        // Ten octaves for each of two channels plus three aggregates make 23 bands.
        EXPECT_EQ(analysis.getBands(), std::vector<float>(23, 0.0f));
    }
}

TEST(SoundAnalysis, BeforeConfigurationNothingIsAnalysed)
{
    Ky3SoundAnalysis analysis;
    EXPECT_TRUE(analysis.getOctave(0).empty());
    EXPECT_TRUE(analysis.getMagnitude(1).empty());
    EXPECT_EQ(analysis.getBands(), std::vector<float>(23, 0.0f));
    Feeder feeder(analysis, 2, sine(1000.0, 48000.0));
    feeder.feedMany(8, 512);
    EXPECT_EQ(feeder.analyses, 0);
}

TEST(SoundAnalysis, OctaveBinsShareTheirEdgeBins)
{
    Ky3SoundAnalysis analysis;
    ASSERT_TRUE(analysis.configure(0, 1, 512, 44100.0f));
    auto bins = analysis.getOctaveBins();
    // A bin is 44100 / 2048 = 21.5 Hz wide, so octave 0 takes 21.5 and 43.1 Hz and octave 1 takes
    // 64.6 and 86.1 Hz. No bin centre falls on the edge between them, so none is shared.
    EXPECT_EQ(bins[0].freqIdMin, 1);
    EXPECT_EQ(bins[0].freqIdMax, 2);
    EXPECT_EQ(bins[1].freqIdMin, 3);
    EXPECT_EQ(bins[1].freqIdMax, 4);
    EXPECT_EQ(bins[9].freqIdMax, 1023);

    // 1 Hz per bin: 707 Hz is the last bin of octave 4 and the first of
    // octave 5; no bin reaches 1414 Hz.
    ASSERT_TRUE(analysis.configure(2048, 1, 512, 2048.0f));
    bins = analysis.getOctaveBins();
    EXPECT_EQ(bins[0].freqIdMin, 20);
    EXPECT_EQ(bins[4].freqIdMax, 707);
    EXPECT_EQ(bins[5].freqIdMin, 707);
    // Octave 5 is cut off at the last bin, and -1 marks octave 6 as having none.
    EXPECT_EQ(bins[5].freqIdMax, 1023);
    EXPECT_EQ(bins[6].freqIdMin, -1);
}

TEST(SoundAnalysis, WindowIsHann)
{
    Ky3SoundAnalysis analysis;
    ASSERT_TRUE(analysis.configure(0, 1, 512, 48000.0f));
    const std::vector<float>& w = analysis.getWindow();
    ASSERT_EQ(w.size(), 2048u);
    EXPECT_NEAR(w[0], 0.0f, 1e-7);
    EXPECT_NEAR(w[2047], 0.0f, 1e-7);
    // With an even length the peak falls between 1023 and 1024, so neither is quite at the top.
    // The divisor is 2047, not 2048, which brings both ends to zero.
    EXPECT_NEAR(w[1023], 1.0f, 1e-5);
    for (unsigned i = 0; i < 2048; i += 97)
        EXPECT_NEAR(w[i], w[2047 - i], 1e-6);
    EXPECT_NEAR(w[512], 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * 512 / 2047), 1e-6);
}

TEST(SoundAnalysis, AnalysesFollowTheHop)
{
    struct Case {
        unsigned maxFrames, buffers;
        std::vector<int> published;  // buffer numbers (from 1) that publish
    };
    const Case cases[] = {
        // 2048 frames are in after the fourth buffer; each buffer then adds a hop.
        {512, 8, {4, 5, 6, 7, 8}},
        // The hop is 512: every second buffer once 2048 frames are in.
        {256, 14, {8, 10, 12, 14}},
    };
    for (const Case& c : cases) {
        Ky3SoundAnalysis analysis;
        ASSERT_TRUE(analysis.configure(0, 1, c.maxFrames, 48000.0f));
        Feeder feeder(analysis, 1, sine(440.0, 48000.0));
        std::vector<int> published;
        for (int b = 1; b <= int(c.buffers); ++b) {
            if (feeder.feed(c.maxFrames))
                published.push_back(b);
        }
        EXPECT_EQ(published, c.published) << c.maxFrames;
    }
}

TEST(SoundAnalysis, AHopLongerThanWhatIsBufferedConsumesOnlyThat)
{
    Ky3SoundAnalysis analysis;
    ASSERT_TRUE(analysis.configure(0, 1, 4096, 48000.0f));
    ASSERT_EQ(analysis.getHopSize(), 4096u);
    Feeder feeder(analysis, 1, sine(440.0, 48000.0));
    // 2048 frames are enough for an analysis but fewer than the hop of 4096, so all of them are
    // consumed and none remain. Later, 1024 + 4096 = 5120 frames allow a full hop and leave 1024.
    EXPECT_TRUE(feeder.feed(2048));
    EXPECT_EQ(analysis.getAvailable(), 0u);
    EXPECT_FALSE(feeder.feed(1024));
    EXPECT_EQ(analysis.getAvailable(), 1024u);
    EXPECT_TRUE(feeder.feed(4096));
    EXPECT_EQ(analysis.getAvailable(), 1024u);
}

TEST(SoundAnalysis, BuffersLongerThanMaxFramesAreDropped)
{
    Ky3SoundAnalysis analysis;
    ASSERT_TRUE(analysis.configure(0, 1, 512, 48000.0f));
    Feeder feeder(analysis, 1, sine(440.0, 48000.0));
    // 513 is one frame over the configured maximum; the whole buffer is dropped, not its excess
    // alone.
    EXPECT_FALSE(feeder.feed(513));
    EXPECT_EQ(analysis.getAvailable(), 0u);
}

TEST(SoundAnalysis, MissingChannelBuffersAreLeftOut)
{
    Ky3SoundAnalysis analysis;
    ASSERT_TRUE(analysis.configure(0, 2, 512, 48000.0f));
    std::vector<float> left(512);
    for (unsigned i = 0; i < 512; ++i)
        left[i] = float(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
    const float* one[] = {left.data()};
    const float* withNull[] = {left.data(), nullptr};
    int analyses = 0;
    for (int b = 0; b < 4; ++b)
        analyses += analysis.Process(512, one) ? 1 : 0;
    for (int b = 0; b < 4; ++b)
        analyses += analysis.Process(512, withNull) ? 1 : 0;
    analyses += analysis.Process(512, std::span<const float* const>()) ? 1 : 0;
    // The eight buffers publish at the fourth and at each one after it, five times; the empty span
    // still advances the rings by 512 frames and gives the sixth.
    EXPECT_EQ(analyses, 6);
    EXPECT_EQ(loudestOctave(analysis.getOctave(0)), 5);
    // A missing or null channel counts as silence, which reads -1000 dB.
    EXPECT_EQ(analysis.getOctave(1), std::vector<float>(10, -1000.0f));
}

// The magnitudes are twice the plain transform's, and bin 0 is the root of
// DC² + Nyquist² (times two): a constant c and an alternating ±c both give
// about c (N - 1) there, and a bin-centred sine of amplitude A about
// A (N - 1) / 2 at its bin.
TEST(SoundAnalysis, MagnitudesHaveThePackedTransformScale)
{
    const unsigned n = 2048;
    struct Case {
        const char* name;
        std::function<float(unsigned, uint64_t)> sample;
        unsigned bin;
        double expected;
    };
    const double a = 0.5;
    // The Hann window sums to about (N - 1) / 2, so with the doubling the constant reads 0.25 *
    // 2047 = 511.75. A sine puts half its amplitude in each of two mirrored bins, so an amplitude
    // of 0.5 reads 511.75 as well.
    const Case cases[] = {
        {"constant", [](unsigned, uint64_t) { return 0.25f; }, 0, 0.25 * (n - 1)},
        {"alternating", [](unsigned, uint64_t i) { return i % 2 ? -0.25f : 0.25f; }, 0, 0.25 * (n - 1)},
        {"sine at bin 100", sine(100.0 * 48000.0 / n, 48000.0, a), 100, a * (n - 1) / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ky3SoundAnalysis analysis;
        // Weight 0 keeps nothing of the earlier magnitudes, which start at zero and would
        // otherwise halve the first result.
        analysis.magnitudeWeight = 0.0f;
        ASSERT_TRUE(analysis.configure(0, 1, 512, 48000.0f));
        Feeder feeder(analysis, 1, c.sample);
        feeder.feedMany(4, 512);
        ASSERT_EQ(feeder.analyses, 1);
        const std::vector<float> magnitudes = analysis.getMagnitude(0);
        EXPECT_NEAR(magnitudes[c.bin], c.expected, c.expected * 0.01);
    }
}

// A full-scale sine centred on a bin reads about 0 dB in its octave (its bin
// and the two half-height neighbours of the Hann window), a tenth of it about
// -10 dB.
TEST(SoundAnalysis, OctavesAreInDecibels)
{
    for (double amplitude : {1.0, 0.1}) {
        Ky3SoundAnalysis analysis;
        analysis.magnitudeWeight = 0.0f;
        ASSERT_TRUE(analysis.configure(0, 1, 512, 48000.0f));
        // Bin 43 lies at 43 * 48000 / 2048 = 1007.8 Hz, inside octave 5.
        Feeder feeder(analysis, 1, sine(43.0 * 48000.0 / 2048, 48000.0, amplitude));
        feeder.feedMany(4, 512);
        ASSERT_EQ(feeder.analyses, 1);
        const std::vector<float> octaves = analysis.getOctave(0);
        EXPECT_NEAR(octaves[5], 10.0 * std::log10(amplitude), 0.3) << amplitude;
        // A band is the octave level plus the offset of 30, scaled by 0.05: 0 dB gives 1.5 and -10
        // dB gives 1.
        EXPECT_FLOAT_EQ(analysis.getBands()[5], (30.0f + octaves[5]) * 0.05f);
    }
}

TEST(SoundAnalysis, MagnitudesAreARunningMean)
{
    Ky3SoundAnalysis analysis;
    ASSERT_TRUE(analysis.configure(0, 1, 512, 48000.0f));
    Feeder feeder(analysis, 1, [](unsigned, uint64_t) { return 0.25f; });
    const double full = 0.25 * 2047;
    feeder.feedMany(4, 512);
    // With the default weight of 1 the mean is (old + new) / 2: from zero it goes to 1/2 and then
    // to 3/4 of the full value.
    EXPECT_NEAR(analysis.getMagnitude(0)[0], full / 2, full * 0.01);
    feeder.feed(512);
    EXPECT_NEAR(analysis.getMagnitude(0)[0], full * 3 / 4, full * 0.01);
    // The new mean is (old * 3 + new) / 4, so 3/4 goes to 0.8125 of the full value.
    analysis.magnitudeWeight = 3.0f;
    feeder.feed(512);
    EXPECT_NEAR(analysis.getMagnitude(0)[0], (full * 3 / 4 * 3 + full) / 4, full * 0.01);

    // A weight that would divide by zero counts as 0: the magnitudes stay numbers.
    analysis.magnitudeWeight = -1.0f;
    feeder.feed(512);
    EXPECT_NEAR(analysis.getMagnitude(0)[0], full, full * 0.01);
}

TEST(SoundAnalysis, ASineAt1kHzRaisesOctave5AndTheMiddleAggregate)
{
    Ky3SoundAnalysis analysis;
    ASSERT_TRUE(analysis.configure(0, 2, 512, 48000.0f));
    Feeder feeder(analysis, 2, sine(1000.0, 48000.0, 0.5));
    feeder.feedMany(12, 512);
    ASSERT_EQ(feeder.analyses, 9);
    EXPECT_EQ(loudestOctave(analysis.getOctave(0)), 5);
    EXPECT_EQ(loudestOctave(analysis.getOctave(1)), 5);
    const std::vector<float> bands = analysis.getBands();
    ASSERT_EQ(bands.size(), 23u);
    // Bands 0 to 9 are channel 0, 10 to 19 channel 1 and 20 to 22 the low, middle and high
    // aggregates; octave 5 of channel 1 is therefore band 15.
    EXPECT_EQ(std::max_element(bands.begin(), bands.begin() + 10) - bands.begin(), 5);
    EXPECT_EQ(std::max_element(bands.begin() + 10, bands.begin() + 20) - bands.begin(), 15);
    EXPECT_GT(bands[21], bands[20]);
    EXPECT_GT(bands[21], bands[22]);
    // The middle aggregate is the mean of octaves 3-5 of both channels.
    EXPECT_NEAR(bands[21], (bands[3] + bands[4] + bands[5] + bands[13] + bands[14] + bands[15]) / 6, 1e-4);
}

TEST(SoundAnalysis, MonoBandsRepeatChannelZero)
{
    Ky3SoundAnalysis analysis;
    ASSERT_TRUE(analysis.configure(0, 1, 512, 48000.0f));
    Feeder feeder(analysis, 1, sine(300.0, 48000.0));
    feeder.feedMany(4, 512);
    const std::vector<float> bands = analysis.getBands();
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(bands[k], bands[k + 10]) << k;
    EXPECT_EQ(analysis.getOctave(1), analysis.getOctave(0));
}

TEST(SoundAnalysis, AnOctaveWithoutBinsIsMinus1000Decibels)
{
    Ky3SoundAnalysis analysis;
    ASSERT_TRUE(analysis.configure(0, 1, 512, 22050.0f));
    // At 22050 Hz the bins end below 11025 Hz, short of the top octave.
    EXPECT_EQ(analysis.getOctaveBins()[9].freqIdMin, -1);
    Feeder feeder(analysis, 1, sine(1000.0, 22050.0));
    feeder.feedMany(4, 512);
    EXPECT_EQ(analysis.getOctave(0)[9], -1000.0f);
    // (30 - 1000) * 0.05 = -48.5: the band is not clamped at zero.
    EXPECT_FLOAT_EQ(analysis.getBands()[9], -48.5f);
}

TEST(SoundAnalysis, AggregatesTakeGainAndDamping)
{
    Ky3SoundAnalysis analysis;
    ASSERT_TRUE(analysis.configure(0, 1, 512, 48000.0f));
    Feeder feeder(analysis, 1, sine(1000.0, 48000.0, 0.5));
    feeder.feedMany(4, 512);
    std::vector<float> bands = analysis.getBands();
    const float middle = bands[21];
    // The mean over both channels equals that of channel 0, because mono repeats it.
    EXPECT_NEAR(middle, (bands[3] + bands[4] + bands[5]) / 3, 1e-4);

    // The aggregate of high octaves 6-8 of channel 0 only, doubled.
    for (int b = 0; b < 20; ++b)
        analysis.setAggregateSet(2, b, b == 6 || b == 7 || b == 8);
    analysis.setAggregateGain(2, 2.0f);
    // One more buffer is one hop and so one more analysis, computed with the new set and gain.
    feeder.feed(512);
    bands = analysis.getBands();
    EXPECT_NEAR(bands[22], 2.0f * (bands[6] + bands[7] + bands[8]) / 3, 1e-4);

    // No band selected: the aggregate decays by its damping, halving with 1.
    for (int b = 0; b < 20; ++b)
        analysis.setAggregateSet(1, b, false);
    analysis.setAggregateDamping(1, 1.0f);
    float previous = analysis.getBands()[21];
    for (int i = 0; i < 3; ++i) {
        feeder.feed(512);
        const float now = analysis.getBands()[21];
        EXPECT_FLOAT_EQ(now, previous / 2);
        previous = now;
    }
}

TEST(SoundAnalysis, SettingsHaveTheirDefaults)
{
    Ky3SoundAnalysis analysis;
    EXPECT_EQ(analysis.magnitudeWeight, 1.0f);
    EXPECT_EQ(analysis.bandOffset, 30.0f);
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(analysis.getAggregateGain(a), 1.0f);
        EXPECT_EQ(analysis.getAggregateDamping(a), 0.0f);
        // Each aggregate takes three octaves of both channels: 0 to 2, 3 to 5 and 6 to 8. Octave
        // 9, bands 9 and 19, belongs to none.
        for (int b = 0; b < 20; ++b)
            EXPECT_EQ(analysis.getAggregateSet(a, b), b % 10 != 9 && (b % 10) / 3 == a) << a << " " << b;
    }
}

TEST(SoundAnalysis, IndicesOutsideTheTablesAreIgnored)
{
    Ky3SoundAnalysis analysis;
    const int badAggregates[] = {-1, 3, 100};
    const int badBands[] = {-1, 20, 100};
    for (int a : badAggregates) {
        analysis.setAggregateSet(a, 0, true);
        analysis.setAggregateGain(a, 5.0f);
        analysis.setAggregateDamping(a, 5.0f);
        // Reading a bad index gives false or 0, even for the gain, whose default is 1.
        EXPECT_FALSE(analysis.getAggregateSet(a, 0));
        EXPECT_EQ(analysis.getAggregateGain(a), 0.0f);
        EXPECT_EQ(analysis.getAggregateDamping(a), 0.0f);
    }
    for (int b : badBands) {
        analysis.setAggregateSet(0, b, true);
        EXPECT_FALSE(analysis.getAggregateSet(0, b));
    }
    // Nothing else changed.
    EXPECT_TRUE(analysis.getAggregateSet(1, 3));
    EXPECT_FALSE(analysis.getAggregateSet(1, 9));
    EXPECT_EQ(analysis.getAggregateGain(2), 1.0f);

    // A negative damping is stored as 0.
    analysis.setAggregateDamping(0, -1.0f);
    EXPECT_EQ(analysis.getAggregateDamping(0), 0.0f);
}

TEST(SoundAnalysis, ReconfiguringKeepsBandsAndSettings)
{
    Ky3SoundAnalysis analysis;
    ASSERT_TRUE(analysis.configure(0, 2, 512, 48000.0f));
    analysis.setAggregateGain(0, 3.0f);
    analysis.setAggregateSet(0, 9, true);
    Feeder feeder(analysis, 2, sine(1000.0, 48000.0, 0.5));
    feeder.feedMany(5, 512);
    const std::vector<float> bands = analysis.getBands();
    const std::vector<float> magnitudes = analysis.getMagnitude(0);

    // Same length: the averaged magnitudes go on; the rings start again.
    ASSERT_TRUE(analysis.configure(0, 2, 256, 44100.0f));
    // A length of 2048 is chosen at 44100 Hz as at 48000 Hz, so the number of magnitudes does not
    // change.
    EXPECT_EQ(analysis.getAvailable(), 0u);
    EXPECT_EQ(analysis.getBands(), bands);
    EXPECT_EQ(analysis.getMagnitude(0), magnitudes);
    EXPECT_EQ(analysis.getAggregateGain(0), 3.0f);
    EXPECT_TRUE(analysis.getAggregateSet(0, 9));

    // Another length: new magnitudes, same bands.
    ASSERT_TRUE(analysis.configure(0, 1, 512, 96000.0f));
    // 96000 Hz takes a length of 4096, hence 2048 magnitudes, all back at zero.
    EXPECT_EQ(analysis.getMagnitude(0), std::vector<float>(2048, 0.0f));
    EXPECT_EQ(analysis.getBands(), bands);
}

}  // namespace
