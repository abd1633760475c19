// The sound output: sources summed and clipped into 16-bit stereo with their
// gains and fades.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "VexaloSoundOutput.h"

namespace {

std::shared_ptr<VexaloSoundSource> constantSource(float left, float right, int frames)
{
    auto source = std::make_shared<VexaloSoundSource>();
    std::vector<float> data;
    for (int f = 0; f < frames; ++f) {
        data.push_back(left);
        data.push_back(right);
    }
    source->write(data.data(), frames);
    return source;
}

TEST(SoundOutput, SourcesAreSummedWithTheirGainsAndClipped)
{
    struct Case {
        float a, b, gainLeft, gainRight;
        int16_t left, right;
    };
    const Case cases[] = {
        {0.25f, 0.25f, 1.0f, 1.0f, 16384, 16384},
        {0.25f, 0.25f, 0.5f, 0.0f, 8192, 0},
        {0.75f, 0.75f, 1.0f, 1.0f, 32767, 32767},     // clipped
        {-0.75f, -0.75f, 1.0f, 1.0f, -32767, -32767},  // clipped
        {0.5f, -0.25f, 1.0f, 1.0f, 8192, 8192},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.gainLeft << " " << c.gainRight);
        auto first = constantSource(c.a, c.a, 100);
        auto second = constantSource(c.b, c.b, 50);
        first->setGains(c.gainLeft, c.gainRight);
        second->setGains(c.gainLeft, c.gainRight);
        std::vector<float> mix;
        std::vector<int16_t> out(2 * 100);
        VexaloSoundOutput::mixPeriod({first, second}, mix, out.data(), 100);
        EXPECT_NEAR(out[0], c.left, 1);
        EXPECT_NEAR(out[1], c.right, 1);
        // The second source ran out: its part is silence.
        EXPECT_NEAR(out[2 * 99], std::lrint(std::clamp(c.a * c.gainLeft, -1.0f, 1.0f) * 32767.0f), 1);
        EXPECT_EQ(first->queuedFrames(), 0);
    }
}

// A fade takes what is queued down to silence over at most fadeFrames
// (dropping the rest), then brings what comes next up from silence.
TEST(SoundOutput, AFadeGoesOutOverWhatIsQueuedThenIn)
{
    const int n = VexaloSoundSource::fadeFrames;
    auto source = constantSource(1.0f, 1.0f, 2 * n);
    source->fadeOutIn();
    EXPECT_EQ(source->queuedFrames(), 0);  // only fade-out frames are left
    const std::vector<float> more(std::size_t(2) * n * 2, 1.0f);
    source->write(more.data(), 2 * n);
    EXPECT_EQ(source->queuedFrames(), 2 * n);
    std::vector<float> mix(std::size_t(3 * n) * 2, 0.0f);
    source->mixInto(mix.data(), 3 * n);
    EXPECT_NEAR(mix[0], 1.0f, 1e-3);
    EXPECT_NEAR(mix[2 * (n / 2)], 0.5f, 1e-3);
    EXPECT_NEAR(mix[2 * (n - 1)], 0.0f, 1e-3);  // the fade-out ends at silence
    EXPECT_NEAR(mix[2 * n], 0.0f, 1e-3);        // and the fade-in starts there
    EXPECT_NEAR(mix[2 * (n + n / 2)], 0.5f, 1e-3);
    EXPECT_NEAR(mix[2 * (2 * n)], 1.0f, 1e-3);
    EXPECT_EQ(source->fades(), 1);
    // Keeping the fade-out on a clear drops only what came after it.
    source->write(more.data(), n);
    source->fadeOutIn();
    source->write(more.data(), n);
    source->clear(true);
    EXPECT_EQ(source->queuedFrames(), 0);
    std::fill(mix.begin(), mix.end(), 0.0f);
    source->mixInto(mix.data(), 3 * n);
    EXPECT_GT(mix[0], 0.9f);
    EXPECT_EQ(mix[2 * n], 0.0f);
}

}  // namespace
