// Live video capture: binding of the four channels (stored settings, automatic
// configuration, the settings dialog), sizes and scaling of libavfilter test
// sources, the triple buffer and its dead buffers, rate quality, restarts and
// devices that go away, and the stored settings' format.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

#include "Ky3PlayerHost.h"
#include "Ky3PlayerVideoCapture.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "Ky3PureCanvasElement.h"
#include "Ky3PureWORVideoCapture.h"
#include "Ky3PureWorldObject.h"
#include "PexaCanvas.h"
#include "VideoCaptureTestSupport.h"
#include "WaitFor.h"

using namespace vctest;

namespace {

using State = FakeBackend::State;

// Two devices, the first at /dev/fake0 and the second at /dev/fake1. The state comes back as a
// shared pointer so that a test can still change the list, the feed or failOpen before and after a
// backend has been built on it.
std::shared_ptr<State> twoCameras()
{
    auto state = std::make_shared<State>();
    state->list = {fakeDevice(0, "Cam A"), fakeDevice(1, "Cam B")};
    return state;
}

// The manager owns the backend, but the state stays shared: a test that keeps its own pointer
// steers the running fake through it and reads counters such as opens from it.
std::unique_ptr<Ky3PlayerVideoCaptureManager> managerOver(std::shared_ptr<State> state)
{
    return std::make_unique<Ky3PlayerVideoCaptureManager>(std::make_unique<FakeBackend>(std::move(state)));
}

// What a channel is bound to, as the tests compare it. An automatic binding carries " (auto)"
// after the device's name; an unbound channel has an empty name and -1 for both indexes.
struct Binding {
    std::string name;
    int device;
    int input;
};

// The channel must exist, because getVideoCapture gives null outside the range and the result is
// used unchecked. The indexes are fetched as 16-bit values and widened to int for the comparison.
Binding bindingOf(Ky3PlayerVideoCaptureManager& manager, int channel)
{
    int16_t device = 0;
    int16_t input = 0;
    manager.getVideoCapture(channel)->getDeviceIndexes(&device, &input);
    return {manager.getVideoCapture(channel)->getDeviceName(), device, input};
}

// Only the first channels are compared, as many as the list has entries: a list of two says
// nothing about channels 2 and 3. The trace names the channel when a comparison fails.
void expectBindings(Ky3PlayerVideoCaptureManager& manager, const std::vector<Binding>& expected)
{
    for (int i = 0; i < int(expected.size()); ++i) {
        SCOPED_TRACE("channel " + std::to_string(i));
        const Binding got = bindingOf(manager, i);
        EXPECT_EQ(got.name, expected[i].name);
        EXPECT_EQ(got.device, expected[i].device);
        EXPECT_EQ(got.input, expected[i].input);
    }
}

// Stores settings for a channel as the dialog would.
void storeSettings(int channel, const Ky3VideoCaptureSettings& settings, const std::string& name)
{
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    const std::string bytes = settings.toBytes();
    VexaloPlist data(plist_new_data(bytes.data(), bytes.size()));
    VexaloPlist text(plist_new_string(name.c_str()));
    // The keys count channels from 0, whereas the log lines count them from 1: settings under
    // VXL_VIDEOCAPTURE_SYSDATA2 are reported as #3. The tests store before they build the manager,
    // which binds its channels as it is built.
    defaults.setObject(data.get(), "VXL_VIDEOCAPTURE_SYSDATA" + std::to_string(channel));
    defaults.setObject(text.get(), "VXL_VIDEOCAPTURE_NAME" + std::to_string(channel));
}

bool stored(const std::string& key)
{
    return VexaloUserDefaults::standardUserDefaults().objectForKey(key) != nullptr;
}

// Idles until the channel copied frames more frames (a paced source gives
// them at its rate).
bool captureFrames(Ky3PlayerVideoCaptureManager& manager, Ky3PlayerVideoCapture& channel, uint64_t frames)
{
    // The target is relative to the frames already counted, so the helper also works on a channel
    // that has been running. One idle may copy several frames, hence the test for at least the
    // target. The result is false when patience runs out first.
    const uint64_t target = channel.framesCaptured() + frames;
    return testwait::until(
        [&] {
            manager.idle();
            return channel.framesCaptured() >= target;
        },
        testwait::patience, std::chrono::milliseconds(1));
}

// A representation that counts the buffer changes it hears of.
class CountingRepresentation : public Ky3PureWORVideoCapture {
public:
    using Ky3PureWORVideoCapture::Ky3PureWORVideoCapture;
    void videoCaptureBufferDidChange() override
    {
        // The count comes on top of the base class's own reaction, which still has to run for the
        // representation to behave as usual.
        ++changes;
        Ky3PureWORVideoCapture::videoCaptureBufferDidChange();
    }
    int changes = 0;
};

}  // namespace

// ---------------------------------------------------------------- binding

TEST(Ky3PlayerVideoCaptureManager, AutomaticConfigurationGivesFreeInputsInOrder)
{
    ScopedDefaults defaults;
    auto manager = managerOver(twoCameras());
    EXPECT_EQ(Ky3PlayerVideoCaptureManager::global(), manager.get());
    ASSERT_EQ(manager->getChannelCount(), 4);
    // Each camera has one input, so the two inputs go to channels 0 and 1 and nothing is left for
    // channels 2 and 3.
    expectBindings(*manager, {{"Cam A (auto)", 0, 0}, {"Cam B (auto)", 1, 0}, {"", -1, -1}, {"", -1, -1}});
    for (int index : {-1, 4, 100})
        EXPECT_EQ(manager->getVideoCapture(index), nullptr) << index;
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(manager->getVideoCapture(i)->isOpen()) << "closed until used";
    EXPECT_FALSE(stored("VXL_VIDEOCAPTURE_SYSDATA0")) << "automatic bindings are not stored";
    // The old manager has to go before the next is made. An assignment alone would build the new
    // one first and destroy the old one after it, so two would exist for a moment around the one
    // global pointer.
    manager.reset();
    EXPECT_EQ(Ky3PlayerVideoCaptureManager::global(), nullptr);

    VexaloPlist flag(plist_new_bool(1));
    VexaloUserDefaults::standardUserDefaults().setObject(flag.get(), "videocapture_noautoconfigure");
    manager = managerOver(twoCameras());
    expectBindings(*manager, {{"", -1, -1}, {"", -1, -1}, {"", -1, -1}, {"", -1, -1}});
}

// The render tick reads the global manager while the main thread builds it:
// it sees nothing until the manager is whole (all four channels), never a
// manager still being built.
TEST(Ky3PlayerVideoCaptureManager, TheRenderTickSeesTheManagerOnlyOnceBuilt)
{
    ScopedDefaults defaults;
    class WatchedBackend : public FakeBackend {
    public:
        using FakeBackend::FakeBackend;
        std::vector<Ky3VideoCaptureDevice> devices() override
        {
            // The manager asks for the device list while it is being constructed, which makes this
            // call a point inside the construction at which the global pointer can be sampled.
            publishedWhileBuilding = Ky3PlayerVideoCaptureManager::global() != nullptr;
            return FakeBackend::devices();
        }
        // It starts as true so that the test also fails if devices() is never called: only a
        // sample that found no global manager can clear it.
        bool publishedWhileBuilding = true;
    };
    ASSERT_EQ(Ky3PlayerVideoCaptureManager::global(), nullptr);
    int channelsSeen = -1;
    // The thread starts before the manager exists and spins on the global pointer, so its first
    // non-null reading comes as close to the publication as possible. A manager published too
    // early could then show fewer than four channels.
    std::thread renderTick([&] {
        Ky3PlayerVideoCaptureManager* seen = nullptr;
        while ((seen = Ky3PlayerVideoCaptureManager::global()) == nullptr) {
        }
        channelsSeen = seen->getChannelCount();
        seen->glThreadProcessDeadBuffers();
    });
    auto backend = std::make_unique<WatchedBackend>(twoCameras());
    // The backend moves into the manager below, so this pointer is good only as long as the
    // manager lives.
    WatchedBackend* watched = backend.get();
    Ky3PlayerVideoCaptureManager manager(std::move(backend));
    // The join comes before channelsSeen, a plain int, is read, and before the manager leaves its
    // scope while the thread might still be using it.
    renderTick.join();
    EXPECT_FALSE(watched->publishedWhileBuilding);
    EXPECT_EQ(channelsSeen, 4);
}

TEST(Ky3PlayerVideoCaptureManager, StoredSettingsBindTheirChannelUnlessTheDeviceChanged)
{
    ScopedDefaults defaults;
    auto state = twoCameras();
    // The second input gives the stored settings of channel 2 something to name. It also leaves
    // three inputs for four channels, so the order of the bindings becomes visible.
    state->list[0].inputs.push_back("Input 1");
    // Channel 2 keeps device 0 input 1; channel 0 names device 1 under a name it no longer has.
    storeSettings(2, {"/dev/fake0", "Cam A", 1, 0, 0}, "Cam A");
    // The path exists, but the device there is now called Cam B, so the settings are passed over
    // and channel 0 takes part in the automatic configuration instead.
    storeSettings(0, {"/dev/fake1", "Old Cam", 0, 0, 0}, "Old Cam");
    auto manager = managerOver(state);
    // Stored settings claim their input first. Channel 2 holds device 0 input 1, so the automatic
    // pass gives 0/0 to channel 0, skips 0/1 as taken, and gives 1/0 to channel 1.
    expectBindings(*manager, {{"Cam A (auto)", 0, 0}, {"Cam B (auto)", 1, 0}, {"Cam A", 0, 1}, {"", -1, -1}});
    EXPECT_TRUE(stored("VXL_VIDEOCAPTURE_SYSDATA0")) << "the stored keys stay";

    // Bytes that are not our settings are ignored with a log line.
    manager.reset();
    VexaloPlist junk(plist_new_data("not a plist", 11));
    VexaloUserDefaults::standardUserDefaults().setObject(junk.get(), "VXL_VIDEOCAPTURE_SYSDATA2");
    testing::internal::CaptureStderr();
    manager = managerOver(state);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("#3 the settings stored under VXL_VIDEOCAPTURE_SYSDATA2 are no capture settings"),
              std::string::npos)
        << log;
    // With channel 2's settings unreadable, no input is claimed in advance: the three inputs go
    // out device by device, 0/0, 0/1 and 1/0, to channels 0, 1 and 2.
    expectBindings(*manager, {{"Cam A (auto)", 0, 0}, {"Cam A (auto)", 0, 1}, {"Cam B (auto)", 1, 0}});
}

TEST(Ky3PlayerVideoCaptureManager, WithoutBackendThereAreNoChannels)
{
    ScopedDefaults defaults;
    testing::internal::CaptureStderr();
    // A null backend is a valid argument: the manager logs it and has no channels. Callers then
    // get null for channel 0 and false from idle, and setting a scale does nothing.
    Ky3PlayerVideoCaptureManager manager(nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no capture backend"), std::string::npos);
    EXPECT_EQ(manager.getChannelCount(), 0);
    EXPECT_EQ(manager.getVideoCapture(0), nullptr);
    EXPECT_FALSE(manager.idle());
    manager.setScale(0, 0.5f);  // nothing to set
}

TEST(Ky3PlayerVideoCaptureManager, ConfirmedDialogStoresTheChannelAndFreesItsInput)
{
    ScopedDefaults defaults;
    storeSettings(0, {"/dev/fake0", "Cam A", 0, 0, 0}, "Cam A");
    auto manager = managerOver(twoCameras());
    expectBindings(*manager, {{"Cam A", 0, 0}, {"Cam B (auto)", 1, 0}});

    int shown = -1;
    std::string preselected;
    // The dialog below captures this by reference, so the same dialog first cancels and, once the
    // flag is set, confirms.
    bool confirm = false;
    Ky3PlayerVideoCaptureManager::setSettingsDialog(
        [&](int channel, const std::vector<Ky3VideoCaptureDevice>& devices, const Ky3VideoCaptureSettings* current,
            Ky3VideoCaptureSettings& chosen) {
            shown = channel;
            preselected = current != nullptr ? current->devicePath : "none";
            EXPECT_EQ(devices.size(), 2u);
            EXPECT_TRUE(manager->getVideoCapture(0)->inSetup) << "every channel is in setup";
            // The device's name is left empty on purpose. The channel is called Cam A afterwards
            // all the same, so the name comes from the device list and not from the dialog's
            // answer.
            chosen = {"/dev/fake0", "", 0, 320, 240};
            return confirm;
        });
    // Cancelled: nothing changes.
    manager->showSysSetup(1);
    EXPECT_EQ(shown, 1);
    // Channel 1 has no stored settings at this point, yet current is not null: it describes the
    // binding that the automatic configuration made.
    EXPECT_EQ(preselected, "/dev/fake1") << "the automatic binding is preselected";
    EXPECT_FALSE(stored("VXL_VIDEOCAPTURE_SYSDATA1"));
    expectBindings(*manager, {{"Cam A", 0, 0}, {"Cam B (auto)", 1, 0}});

    confirm = true;
    manager->showSysSetup(1);
    EXPECT_TRUE(stored("VXL_VIDEOCAPTURE_SYSDATA1"));
    EXPECT_TRUE(stored("VXL_VIDEOCAPTURE_NAME1"));
    EXPECT_FALSE(stored("VXL_VIDEOCAPTURE_SYSDATA0")) << "channel 0 used the same input";
    EXPECT_FALSE(stored("VXL_VIDEOCAPTURE_NAME0"));
    // Channel 1 moves from Cam B to Cam A, and channel 0 loses the input they would share along
    // with its stored keys. Cam B is now free, but it is not handed out here: channel 0 stays
    // unbound until a new manager configures itself.
    expectBindings(*manager, {{"", -1, -1}, {"Cam A", 0, 0}, {"", -1, -1}, {"", -1, -1}});
    ASSERT_TRUE(manager->getVideoCapture(1)->getSettings().has_value());
    EXPECT_EQ(manager->getVideoCapture(1)->getSettings()->width, 320);
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(manager->getVideoCapture(i)->inSetup);

    // A new manager reads it back; a dialog that names no device input is not taken.
    manager.reset();
    manager = managerOver(twoCameras());
    // Channel 1's stored settings claim Cam A, and channel 0, which has none any more, gets the
    // one input still free, Cam B.
    expectBindings(*manager, {{"Cam B (auto)", 1, 0}, {"Cam A", 0, 0}});
    Ky3PlayerVideoCaptureManager::setSettingsDialog(
        [](int, const std::vector<Ky3VideoCaptureDevice>&, const Ky3VideoCaptureSettings* current,
           Ky3VideoCaptureSettings& chosen) {
            EXPECT_NE(current, nullptr);
            // The dialog confirms, but its path is not in the device list. The answer is dropped
            // with a log line and the channel keeps its earlier binding.
            chosen = {"/etc/passwd", "", 0, 0, 0};
            return true;
        });
    testing::internal::CaptureStderr();
    manager->showSysSetup(1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not one of the capture devices"), std::string::npos);
    EXPECT_EQ(bindingOf(*manager, 1).name, "Cam A");
    // The dialog is set by a static function and belongs to no one manager, so it would stay in
    // place for later tests if it were not taken away.
    Ky3PlayerVideoCaptureManager::setSettingsDialog(nullptr);
}

// ---------------------------------------------------------------- capture

TEST(Ky3PlayerVideoCapture, SourcesAreCapturedAtTheirLimitedAndScaledSizes)
{
    struct Case {
        std::string size;
        float scale;
        int sourceW, sourceH, scaledW, scaledH;
    };
    // The first source comes in at 768 x 480, both sides times 0.4, which keeps its 8:5 shape;
    // 1920 x 1080 passes at full size. The scale then works on the source size: 0.5 turns 640 x
    // 480 into a 320 x 240 canvas while the source size stays as it is.
    const Case cases[] = {
        {"1920x1200", 1.0f, 768, 480, 768, 480},
        {"1920x1080", 1.0f, 1920, 1080, 1920, 1080},
        {"640x480", 0.5f, 640, 480, 320, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        ScopedDefaults defaults;
        Ky3PlayerVideoCaptureManager manager(patternBackend({c.size}, false));
        Ky3PlayerVideoCapture* channel = manager.getVideoCapture(0);
        ASSERT_EQ(channel->getDeviceName(), "Pattern " + c.size + " (auto)");
        // The scale is set before the channel opens, so the first open already uses it. On an open
        // channel it would close the channel and hold back the reopening for a second.
        manager.setScale(0, c.scale);
        channel->startCapturing();
        ASSERT_TRUE(captureFrames(manager, *channel, 1));
        EXPECT_TRUE(manager.isRunning());
        EXPECT_EQ(channel->getSourceWidth(), c.sourceW);
        EXPECT_EQ(channel->getSourceHeight(), c.sourceH);
        EXPECT_EQ(channel->getScaledWidth(), c.scaledW);
        EXPECT_EQ(channel->getScaledHeight(), c.scaledH);
        PexaCanvas* frame = channel->getCanvas();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->width, c.scaledW);
        EXPECT_EQ(frame->height, c.scaledH);
        EXPECT_EQ(frame->flags, 7u);
        // This only gives up the use of the channel. The manager stops running at its next idle,
        // which is why one follows before the check.
        channel->stopCapturing();
        manager.idle();
        EXPECT_FALSE(manager.isRunning()) << "stops without users";
    }
}

TEST(Ky3PlayerVideoCapture, PacedPatternsArriveAtTheirRate)
{
    ScopedDefaults defaults;
    std::vector<Ky3LavfiCaptureBackend::Device> devices = {
        {"Patterns", {{"bars", "smptebars=size=160x120:rate=50"}, {"grid", "testsrc=size=80x60:rate=50"}}},
        {"Noise", {{"cells", "cellauto=size=64x48:rate=50"}}}};
    Ky3PlayerVideoCaptureManager manager(std::make_unique<Ky3LavfiCaptureBackend>(devices, true));
    // Inputs are dealt out device by device: both inputs of Patterns come before the one of Noise,
    // so the grid pattern is on channel 1.
    expectBindings(manager, {{"Patterns (auto)", 0, 0}, {"Patterns (auto)", 0, 1}, {"Noise (auto)", 1, 0}, {"", -1, -1}});
    Ky3PlayerVideoCapture* grid = manager.getVideoCapture(1);
    grid->startCapturing();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(captureFrames(manager, *grid, 6));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // At 50 Hz frames are 20 ms apart. The first may come at once, so six frames span five gaps,
    // 100 ms; the limit of 90 ms leaves some room for timing.
    EXPECT_GE(seconds, 0.09) << "six frames of a 50 Hz source take at least 100 ms";
    EXPECT_EQ(grid->getSourceWidth(), 80);
    EXPECT_EQ(manager.getVideoCapture(0)->framesCaptured(), 0u) << "unused channels stay closed";
}

TEST(Ky3PlayerVideoCapture, FramesCrossThroughThreeCanvases)
{
    ScopedDefaults defaults;
    auto state = twoCameras();
    state->width = 64;
    state->height = 32;
    // The feed's frames have the size the device reports, so the first part of the test runs
    // without scaling and pixels can be compared exactly.
    state->feed->frameWidth = 64;
    state->feed->frameHeight = 32;
    auto manager = managerOver(state);
    Ky3PlayerVideoCapture* channel = manager->getVideoCapture(0);
    channel->startCapturing();
    manager->idle();
    ASSERT_TRUE(channel->isOpen());
    EXPECT_EQ(channel->getCanvas(), nullptr) << "no frame yet";
    EXPECT_FALSE(channel->checkPanelRefresh(true));

    // available is the number of frames the fake hands out to the next idle. With 2, further down,
    // a single idle takes both and the count goes from 1 to 3.
    state->feed->available = 1;
    manager->idle();
    PexaCanvas* first = channel->getCanvas();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pixels[0], 0xFF336699u) << "ARGB words as the source gave them";
    // With false the call only looks at the refresh flag; with true it also clears it. That is why
    // the second call still sees the flag and the third does not.
    EXPECT_TRUE(channel->checkPanelRefresh(false));
    EXPECT_TRUE(channel->checkPanelRefresh(true));
    EXPECT_FALSE(channel->checkPanelRefresh(true)) << "cleared";
    EXPECT_EQ(channel->getCanvas(), first) << "no new frame: the same canvas";

    state->feed->colour = 0xFF00FF00;
    state->feed->available = 2;
    manager->idle();
    PexaCanvas* second = channel->getCanvas();
    ASSERT_NE(second, nullptr);
    // The render side may still hold the first canvas, so a new frame has to arrive in another one
    // and not overwrite it.
    EXPECT_NE(second, first);
    // Index 64 * 31 + 63 = 2047 is the last pixel of the 64 x 32 canvas, so the frame was copied
    // down to its end.
    EXPECT_EQ(second->pixels[64 * 31 + 63], 0xFF00FF00u);
    EXPECT_EQ(channel->framesCaptured(), 3u);

    // A frame of another size is scaled into the channel's size.
    state->feed->frameWidth = 128;
    state->feed->frameHeight = 16;
    state->feed->available = 1;
    manager->idle();
    EXPECT_EQ(channel->framesCaptured(), 4u);
    EXPECT_EQ(channel->getCanvas()->width, 64);
}

TEST(Ky3PlayerVideoCapture, RateQualityDropsFramesBeforeScaling)
{
    struct Case {
        int quality;
        std::vector<uint64_t> capturedAfterEachFrame;
    };
    // Quality 0 keeps every third frame: of six, the third and the sixth count, giving 0, 0, 1, 1,
    // 1, 2. Quality 1 keeps every second, 2 keeps all, and 7 behaves like 2.
    const Case cases[] = {{0, {0, 0, 1, 1, 1, 2}}, {1, {0, 1, 1, 2}}, {2, {1, 2, 3}}, {7, {1, 2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rate quality " + std::to_string(c.quality));
        ScopedDefaults defaults;
        auto state = twoCameras();
        auto manager = managerOver(state);
        manager->setRateQuality(0, c.quality);
        manager->setRateQuality(9, 0);  // no such channel
        Ky3PlayerVideoCapture* channel = manager->getVideoCapture(0);
        channel->startCapturing();
        manager->idle();
        for (uint64_t expected : c.capturedAfterEachFrame) {
            // One frame per idle, so that the count can be checked after each frame and shows
            // which ones were dropped, not just how many.
            state->feed->available = 1;
            manager->idle();
            EXPECT_EQ(channel->framesCaptured(), expected);
        }
    }
}

TEST(Ky3PlayerVideoCapture, ScaleChangesReopenAfterASecond)
{
    ScopedDefaults defaults;
    ManualClock clock;
    auto state = twoCameras();
    auto manager = managerOver(state);
    Ky3PlayerVideoCapture* channel = manager->getVideoCapture(0);
    // The representation counts as a user of the channel from its construction, so the next idle
    // opens the channel without a call of startCapturing.
    CountingRepresentation subscriber(channel);  // one user
    manager->idle();
    ASSERT_TRUE(channel->isOpen());
    state->feed->available = 1;
    manager->idle();
    ASSERT_EQ(channel->framesCaptured(), 1u);
    EXPECT_EQ(channel->getScaledWidth(), 640);

    // NaN needs its own place in the list: every ordered comparison with it is false, so a check
    // for values of 0 or below would let it through, as it would infinity.
    const float ignored[] = {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity()};
    for (float scale : ignored)
        manager->setScale(0, scale);
    manager->idle();
    EXPECT_TRUE(channel->isOpen()) << "scales that are no finite number above 0 are ignored";

    manager->setScale(0, 0.5f);
    testing::internal::CaptureStderr();
    manager->idle();
    EXPECT_FALSE(channel->isOpen()) << "a new scale closes the channel";
    EXPECT_EQ(channel->getCanvas(), nullptr);
    // The steps add up to 999 ms, one short of the second the channel has to stay closed. The
    // single millisecond after the loop completes it, and the next idle reopens.
    for (uint32_t step : {0u, 500u, 499u}) {
        clock.advance(step);
        manager->idle();
        EXPECT_FALSE(channel->isOpen()) << "not before a second";
    }
    clock.advance(1);
    manager->idle();
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(channel->isOpen());
    EXPECT_NE(log.find("Ky3PlayerVideoCapture : #1 restarting video channel (this may cause jitter in rendering)"),
              std::string::npos)
        << log;
    // The new scale shows in the scaled width alone, 640 * 0.5 = 320; the source still delivers
    // 640.
    EXPECT_EQ(channel->getScaledWidth(), 320);
    EXPECT_EQ(channel->getSourceWidth(), 640);

    // The replaced buffers wait for the render thread, which tells the subscriber first.
    EXPECT_EQ(subscriber.changes, 0);
    manager->glThreadProcessDeadBuffers();
    EXPECT_EQ(subscriber.changes, 1);
    manager->glThreadProcessDeadBuffers();
    EXPECT_EQ(subscriber.changes, 1) << "told once per change";

    // A codec quality change closes it the same way.
    manager->setCodecQuality(0, 0);
    manager->idle();
    EXPECT_FALSE(channel->isOpen());
}

TEST(Ky3PlayerVideoCapture, DeviceThatGoesAwayIsRetriedOnceASecondWhileInUse)
{
    ScopedDefaults defaults;
    ManualClock clock;
    auto state = twoCameras();
    auto manager = managerOver(state);
    Ky3PlayerVideoCapture* channel = manager->getVideoCapture(1);
    channel->startCapturing();
    manager->idle();
    ASSERT_TRUE(channel->isOpen());
    const int opensBefore = state->opens;

    // gone ends the source that is open, and failOpen makes each new try fail, so the channel
    // stays closed and the tries can be counted.
    state->feed->gone = true;
    state->failOpen = true;
    testing::internal::CaptureStderr();
    manager->idle();
    EXPECT_FALSE(channel->isOpen());
    // Each round holds one try: the idle before the clock moves is too early, the one after it is
    // due. Three rounds therefore give three opens, and more would mean that a closed channel is
    // retried on each idle.
    for (int second = 0; second < 3; ++second) {
        manager->idle();  // starts the timer
        clock.advance(1000);
        manager->idle();  // a try
    }
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("#2 video device /dev/fake1 went away (unplugged); closing the channel"), std::string::npos)
        << log;
    EXPECT_EQ(state->opens - opensBefore, 3) << log;

    state->feed->gone = false;
    state->failOpen = false;
    clock.advance(1000);
    testing::internal::CaptureStderr();
    manager->idle();
    log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(channel->isOpen()) << log;

    // Without users a closed channel is left closed.
    channel->stopCapturing();
    state->feed->gone = true;
    testing::internal::CaptureStderr();
    manager->idle();
    clock.advance(5000);
    manager->idle();
    manager->idle();
    testing::internal::GetCapturedStderr();
    // The three failed tries and the one that worked make four. The five seconds without a user
    // added none.
    EXPECT_EQ(state->opens - opensBefore, 4);
}

TEST(Ky3PlayerVideoCapture, PatternThatEndsClosesTheChannel)
{
    ScopedDefaults defaults;
    std::vector<Ky3LavfiCaptureBackend::Device> devices = {
        {"Short", {{"tenth of a second", "testsrc=size=32x24:rate=100:duration=0.05"}}}};
    Ky3PlayerVideoCaptureManager manager(std::make_unique<Ky3LavfiCaptureBackend>(devices, false));
    Ky3PlayerVideoCapture* channel = manager.getVideoCapture(0);
    channel->startCapturing();
    testing::internal::CaptureStderr();
    // The channel is also closed before its first open, so the loop must not stop on that alone:
    // it goes on until a frame has come and the channel is closed again. It ends there, before a
    // retry could start the pattern anew and add frames, and gives up after 20 passes.
    for (int i = 0; i < 20 && (channel->framesCaptured() == 0 || channel->isOpen()); ++i)
        manager.idle();
    const std::string log = testing::internal::GetCapturedStderr();
    // 0.05 s at 100 frames per second makes 5 frames, and all of them count although the stream
    // ends right behind them.
    EXPECT_EQ(channel->framesCaptured(), 5u);
    EXPECT_FALSE(channel->isOpen());
    EXPECT_NE(log.find("went away (end of stream)"), std::string::npos) << log;
}

// ---------------------------------------------------------------- representation

TEST(Ky3PureWORVideoCapture, ShowsTheSourceSizeAndRefreshesOnNewFrames)
{
    struct CountingObject : Ky3PureWorldObject {
        void panelRefresh() override { ++refreshes; }
        int refreshes = 0;
    };
    ScopedDefaults defaults;
    auto state = twoCameras();
    auto manager = managerOver(state);
    manager->setScale(0, 0.5f);
    // The channel has no user yet, so this idle does not open it, and the representation made
    // below starts out not ready.
    manager->idle();
    Ky3PlayerVideoCapture* channel = manager->getVideoCapture(0);

    CountingObject owner;
    auto* r = new Ky3PureWORVideoCapture(channel);
    owner.attachRepresentation(r);
    EXPECT_EQ(r->type, 2);
    EXPECT_EQ(r->getTypeDescString(), PexaUniString("VIDEO_CAPTURE"));
    EXPECT_FALSE(r->isReady());
    manager->idle();
    EXPECT_TRUE(r->isReady());
    r->waitReady();  // open: at once

    PexaRenderHTransform h;
    PexaMatrix_4x4 camera, projection;
    // This first update takes up whatever refresh attaching and opening may have left. The counter
    // is then reset, so the second update shows that an open channel without a new frame asks for
    // none.
    r->update_logic(16.0f);
    owner.refreshes = 0;
    r->update_logic(16.0f);
    r->willRender(h, camera, projection);
    EXPECT_EQ(r->element->canvas, nullptr) << "no frame yet";
    EXPECT_EQ(owner.refreshes, 0);

    state->feed->available = 1;
    manager->idle();
    r->update_logic(16.0f);
    EXPECT_EQ(owner.refreshes, 1) << "a new frame refreshes the panel";
    r->update_logic(16.0f);
    EXPECT_EQ(owner.refreshes, 1);
    r->willRender(h, camera, projection);
    ASSERT_NE(r->element->canvas, nullptr);
    EXPECT_EQ(r->element->canvas->width, 320);
    // The canvas is 320 wide because of the scale, but the representation reports the source's
    // 640: the scale changes the resolution of the picture and not the size it is drawn at.
    EXPECT_EQ(r->getWidth(), 640.0f);
    EXPECT_EQ(r->getHeight(), 480.0f);
    EXPECT_EQ(r->element->width, 640.0f) << "drawn at the source's size";
    EXPECT_EQ(r->element->height, 480.0f);

    // The last user gone, the channel is taken out of use.
    owner.attachRepresentation(nullptr);
    manager->idle();
    EXPECT_FALSE(channel->active);
    EXPECT_FALSE(manager->isRunning());
}

TEST(Ky3PureWORVideoCapture, WaitReadyReturnsAfterOneIdleOrAThousandSteps)
{
    // Counts the busy-wait steps; at step idleAt the capture thread (a
    // thread of its own) runs one pass.
    class CountingHost : public Ky3PlayerHost {
    public:
        void busyWait() override
        {
            // Steps are counted before the comparison, so idleAt = 0 never matches. The join lets
            // the pass finish within this step, so the waiting code finds its effect as soon as
            // busyWait returns.
            if (++steps == idleAt && pass)
                std::thread(pass).join();
        }
        int steps = 0;
        int idleAt = 0;
        std::function<void()> pass;
    };
    ScopedDefaults defaults;
    auto state = twoCameras();
    // The channel can never open, so waitReady cannot end because the channel is ready. What is
    // left is an idle or the limit of 1000 steps.
    state->failOpen = true;
    auto manager = managerOver(state);
    Ky3PlayerVideoCapture* channel = manager->getVideoCapture(0);
    CountingHost host;
    Ky3PlayerHost::install(&host);
    Ky3PureWORVideoCapture r(channel);
    testing::internal::CaptureStderr();
    r.waitReady();
    EXPECT_EQ(host.steps, 1000) << "no idle came";

    // An idle on the capture thread ends the wait at the next step.
    host.steps = 0;
    host.idleAt = 3;
    host.pass = [&] { manager->idle(); };
    r.waitReady();
    // The idle fails to open the channel and still ends the wait: a pass having been made is
    // enough, success is not needed.
    EXPECT_EQ(host.steps, 3);
    // The installed host is a local object of this test, so it is taken out before it goes out of
    // scope.
    Ky3PlayerHost::install(nullptr);
    testing::internal::GetCapturedStderr();
    // A representation without a channel is never ready, yet waitReady must return and not wait
    // for it; its width is 0.
    Ky3PureWORVideoCapture none(nullptr);
    EXPECT_FALSE(none.isReady());
    none.waitReady();
    EXPECT_EQ(none.getWidth(), 0.0f);
}

// ---------------------------------------------------------------- settings and devices

TEST(Ky3VideoCaptureSettings, StoredFormReadsBackAndRefusesOthers)
{
    const Ky3VideoCaptureSettings settings{"/dev/video2", "USB Camera: Äpfel", 3, 1280, 720};
    Ky3VideoCaptureSettings back;
    ASSERT_TRUE(Ky3VideoCaptureSettings::fromBytes(settings.toBytes(), back));
    EXPECT_EQ(back, settings);

    const std::string head = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>";
    const std::string path = "<key>DevicePath</key><string>/dev/video0</string><key>DeviceName</key><string>C</string>";
    const std::string sizes = "<key>Width</key><integer>0</integer><key>Height</key><integer>0</integer>";
    // Each entry breaks one rule: no plist, an array as root, the input missing, of the wrong
    // type, negative or too large, a width too large, an empty path, or a NUL in a value or key.
    // The NUL is added as a string of its own because a literal turned into a std::string would
    // end there.
    const std::string refused[] = {
        "",
        "not a plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
        head + path + sizes + "</dict></plist>",  // no input
        head + path + "<key>Input</key><string>0</string>" + sizes + "</dict></plist>",
        head + path + "<key>Input</key><integer>-1</integer>" + sizes + "</dict></plist>",
        head + path + "<key>Input</key><integer>99999</integer>" + sizes + "</dict></plist>",
        head + path + "<key>Input</key><integer>0</integer><key>Width</key><integer>100000</integer>"
            "<key>Height</key><integer>0</integer></dict></plist>",
        head + "<key>DevicePath</key><string></string><key>DeviceName</key><string>C</string>"
            "<key>Input</key><integer>0</integer>" + sizes + "</dict></plist>",
        // Text holding a NUL byte.
        head + "<key>DevicePath</key><string>/dev/video0" + std::string(1, '\0') +
            "x</string><key>DeviceName</key><string>C</string><key>Input</key><integer>0</integer>" + sizes +
            "</dict></plist>",
        head + path + "<key>Input" + std::string(1, '\0') + "</key><integer>0</integer>" + sizes + "</dict></plist>",
    };
    for (const std::string& bytes : refused) {
        // It starts with valid settings, so a refusal that had already written some of the fields
        // would be noticed.
        Ky3VideoCaptureSettings untouched = settings;
        EXPECT_FALSE(Ky3VideoCaptureSettings::fromBytes(bytes, untouched)) << bytes;
        EXPECT_EQ(untouched, settings);
    }
    // The same head, path and sizes with a proper input are accepted, so the refusals above come
    // from the one broken part. Width and height of 0 are valid.
    EXPECT_TRUE(Ky3VideoCaptureSettings::fromBytes(head + path + "<key>Input</key><integer>1</integer>" + sizes +
                                                       "</dict></plist>",
                                                   back));
    EXPECT_EQ(back.input, 1);
}

TEST(Ky3VideoCaptureBackend, OnlyListedDeviceInputsOpen)
{
    // Files named like video devices that are none.
    TempFolder folder;
    writeBytes(folder.path / "video0", {1, 2, 3});
    std::filesystem::create_directory(folder.path / "video1");
    // The backend looks for devices in the given folder, where a plain file and a directory bear
    // the names of video devices. Neither is listed, and opening the file by its path is refused
    // as well.
    Ky3V4L2CaptureBackend v4l2(folder.path.string());
    EXPECT_TRUE(v4l2.devices().empty());
    std::string error;
    EXPECT_EQ(v4l2.open({(folder.path / "video0").string(), "", 0, 0, 0}, error), nullptr);
    EXPECT_NE(error.find("no capture device"), std::string::npos) << error;

    auto lavfi = patternBackend({"64x48"}, false);
    ASSERT_EQ(lavfi->devices().size(), 1u);
    EXPECT_EQ(lavfi->devices()[0].path, "lavfi:0");
    EXPECT_EQ(lavfi->open({"lavfi:0", "", 1, 0, 0}, error), nullptr) << "no input 1";
    // testsrc would be a usable filter graph, but open takes only the paths that devices() lists,
    // so text from stored settings never becomes a graph.
    EXPECT_EQ(lavfi->open({"testsrc", "", 0, 0, 0}, error), nullptr) << "a graph is no device";
    auto source = lavfi->open({"lavfi:0", "", 0, 32, 16}, error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->width(), 32) << "a requested size scales the pattern";
    EXPECT_EQ(source->height(), 16);
    const AVFrame* frame = nullptr;
    EXPECT_EQ(source->read(frame), Ky3VideoCaptureSource::Read::frame);
    ASSERT_NE(frame, nullptr);
    // The frame itself is 32 wide although the pattern is 64 x 48, so the scaling to the requested
    // size happens in the source before read returns.
    EXPECT_EQ(frame->width, 32);
}
