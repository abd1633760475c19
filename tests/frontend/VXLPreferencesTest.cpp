// The preferences store at launch over the real MIDI manager (with the test
// backend), the DMX manager with a USB Pro widget on a pseudo-terminal, the
// capture manager over libavfilter test sources and user defaults of the
// test's own, read back from the file with libplist.
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>
#include <memory>
#include <string>

#include "DMXUsbProWidget.h"
#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerDMXUsbProDevice.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerVideoCapture.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "Ky3QTTools.h"
#include "Ky3SysVersion.h"
#include "LiveInputTestDoubles.h"
#include "PreferencesTestSupport.h"
#include "VXLPreferences.h"
#include "VideoCaptureTestSupport.h"
#include "VexaloPropertyList.h"
#include "WaitFor.h"

using preftest::PreferencesFixture;
using preftest::xml;

namespace {

class PreferencesStore : public PreferencesFixture {};

struct Expected {
    const char* key;
    const char* value;  // as preftest::text shows it
};

// The defaults table.
const Expected defaultsTable[] = {
    {"VERSION", "260"}, {"MEDIA_SIZE_FOR_MEMORY", "60"}, {"RELEASE_MEDIA_MEM_PERCENT", "60"},
    {"OPEN_PROJECT_MAX_MEM", "128"}, {"MEDIA_IGNORE_SOUND_CHANNEL", "0"}, {"SMOOTH_SOUND", "0"},
    {"MEDIA_MOVIEFOLDER_MAXWIDTH", "640"}, {"MEDIA_MOVIEFOLDER_MAXHEIGHT", "480"}, {"SYPHON_OUTPUT_WIDTH", "640"},
    {"SYPHON_OUTPUT_HEIGHT", "480"}, {"CAPTURE_PRECISION0", "1"}, {"CAPTURE_PRECISION3", "1"}, {"CAPTURE_FPS0", "2"},
    {"CAPTURE_FPS3", "2"}, {"CAPTURE_CODECACC0", "2"}, {"CAPTURE_CODECACC3", "2"},
    {"MAPPING_USE_DEFAULT_CONFIG", "1"}, {"ANTIALIASING", "NONE"}, {"PREVIEW_RATIO", "4/3"},
    {"PREVIEW_RATIO_VALUE_NUM", "4"}, {"PREVIEW_RATIO_VALUE_DEN", "3"}, {"ENGINE", "COREVIDEO"},
    {"MIDI_SOFT_TAKEOVER", "1"}, {"IGNORED_MIDI_DEVICES", "(none)"}, {"DMX_DEVICES", "(none)"},
};

}  // namespace

// The first launch writes the defaults table; an empty dictionary, one
// without "VERSION" and a value that is no dictionary are replaced by it
// whole; a versioned dictionary keeps its values and takes the fallbacks,
// which differ from the defaults for the memory percent and soft takeover,
// and a value of the wrong kind gets its fallback.
TEST_F(PreferencesStore, LaunchCompletesOrReplacesTheStoredDictionary)
{
    struct Case {
        const char* name;
        const char* stored;  // the XML of "VXL_PREFERENCES", or null
        bool defaults;
    };
    const Case cases[] = {
        {"first launch", nullptr, true},
        {"empty", "<dict/>", true},
        {"unversioned", "<dict><key>OPEN_PROJECT_MAX_MEM</key><integer>999</integer><key>EXTRA</key><string>x</string></dict>", true},
        {"no dictionary", "<array><integer>260</integer></array>", true},
        {"versioned",
         "<dict><key>VERSION</key><integer>1</integer><key>OPEN_PROJECT_MAX_MEM</key><integer>999</integer>"
         "<key>EXTRA</key><string>x</string><key>SMOOTH_SOUND</key><string>yes</string>"
         "<key>MEDIA_MOVIEFOLDER_MAXWIDTH</key><real>320.7</real></dict>",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetStore();
        if (c.stored != nullptr)
            storeXML(c.stored);
        VXLPreferences preferences(queue());
        preferences.initialize();
        VexaloPlist stored = readBack();
        ASSERT_TRUE(stored);
        EXPECT_EQ(commands, std::vector<std::string>{"applyPreferences"});
        EXPECT_EQ(preftest::text(stored.get(), "SCREENSHOT_FOLDER"), Ky3QTTools::defaultScreenshotPath());
        if (c.defaults) {
            for (const Expected& e : defaultsTable)
                EXPECT_EQ(preftest::text(stored.get(), e.key), e.value) << e.key;
            EXPECT_EQ(preftest::text(stored.get(), "EXTRA"), "(none)");
            EXPECT_EQ(Ky3PlayerMediaManagerBase::maxMemoryUsagePercent.load(), 60.0);
            continue;
        }
        EXPECT_EQ(preftest::text(stored.get(), "VERSION"), "1") << "only the presence of VERSION counts";
        EXPECT_EQ(preftest::text(stored.get(), "RELEASE_MEDIA_MEM_PERCENT"), "80");
        EXPECT_EQ(preftest::text(stored.get(), "MIDI_SOFT_TAKEOVER"), "0");
        EXPECT_EQ(preftest::text(stored.get(), "OPEN_PROJECT_MAX_MEM"), "999");
        EXPECT_EQ(preftest::text(stored.get(), "EXTRA"), "x");
        EXPECT_EQ(preftest::text(stored.get(), "SMOOTH_SOUND"), "0") << "a text where a number belongs";
        EXPECT_EQ(preftest::text(stored.get(), "MEDIA_MOVIEFOLDER_MAXWIDTH"), "320.7") << "a real is a number";
        EXPECT_EQ(Ky3QTTools::movieFolderMaxWidth.load(), 320);
        EXPECT_EQ(preftest::text(stored.get(), "MEDIA_SIZE_FOR_MEMORY"), "(none)") << "it has no fallback";
        EXPECT_EQ(preftest::text(stored.get(), "ENGINE"), "(none)");
        for (const char* key : {"MEDIA_IGNORE_SOUND_CHANNEL", "SYPHON_OUTPUT_WIDTH", "CAPTURE_PRECISION2",
                                "CAPTURE_FPS1", "CAPTURE_CODECACC3", "MAPPING_USE_DEFAULT_CONFIG", "ANTIALIASING",
                                "PREVIEW_RATIO", "PREVIEW_RATIO_VALUE_NUM", "PREVIEW_RATIO_VALUE_DEN"})
            EXPECT_NE(preftest::text(stored.get(), key), "(none)") << key;
        EXPECT_EQ(Ky3PlayerMediaManagerBase::maxMemoryUsagePercent.load(), 80.0);
    }
}

// What the program acts on is applied as stored: the memory percent within
// 0 to 100 (the stored value kept), the movie limits as absolute values, the
// sound options, the screenshot folder, the capture settings with the scale
// floored at 0.1 (the stored value kept) and the ignored MIDI sources, of
// which only numbers count.
TEST_F(PreferencesStore, LaunchAppliesTheStoredSettings)
{
    auto midi = std::make_shared<livetest::MidiSystem>();
    midi->sources = {livetest::MidiSystem::endpoint("Keys - Port 1", 12, 1),
                     livetest::MidiSystem::endpoint("Pads - Port 1", 7, 2),
                     livetest::MidiSystem::endpoint("Knobs - Port 1", 99, 3)};
    Ky3PlayerMidiManager midiManager(std::make_unique<livetest::FakeMidiBackend>(midi));
    Ky3PlayerVideoCaptureManager capture(vctest::patternBackend({"160x120"}, false));
    ASSERT_EQ(capture.getChannelCount(), 4);

    struct Case {
        int storedPercent;
        double applied;
    };
    for (const Case c : {Case{250, 100.0}, Case{-5, 0.0}, Case{55, 55.0}}) {
        SCOPED_TRACE(c.storedPercent);
        resetStore();
        storeXML(xml("<key>VERSION</key><integer>260</integer>"
                     "<key>RELEASE_MEDIA_MEM_PERCENT</key><integer>" + std::to_string(c.storedPercent) + "</integer>"
                     "<key>MEDIA_MOVIEFOLDER_MAXWIDTH</key><integer>-800</integer>"
                     "<key>MEDIA_MOVIEFOLDER_MAXHEIGHT</key><integer>600</integer>"
                     "<key>MEDIA_IGNORE_SOUND_CHANNEL</key><integer>1</integer>"
                     "<key>SMOOTH_SOUND</key><integer>1</integer>"
                     "<key>SCREENSHOT_FOLDER</key><string>" + (folder.path / "shots").string() + "</string>"
                     "<key>CAPTURE_PRECISION2</key><real>0.05</real>"
                     "<key>CAPTURE_PRECISION1</key><real>0.5</real>"
                     "<key>CAPTURE_FPS1</key><integer>0</integer>"
                     "<key>CAPTURE_CODECACC3</key><integer>1</integer>"
                     "<key>IGNORED_MIDI_DEVICES</key><array><integer>12</integer><string>x</string>"
                     "<integer>7</integer></array>"));
        VXLPreferences preferences(queue());
        preferences.initialize();
        EXPECT_EQ(Ky3PlayerMediaManagerBase::maxMemoryUsagePercent.load(), c.applied);
        VexaloPlist stored = readBack();
        EXPECT_EQ(preftest::text(stored.get(), "RELEASE_MEDIA_MEM_PERCENT"), std::to_string(c.storedPercent));
        EXPECT_EQ(Ky3QTTools::movieFolderMaxWidth.load(), 800);
        EXPECT_EQ(Ky3QTTools::movieFolderMaxHeight.load(), 600);
        EXPECT_EQ(preftest::text(stored.get(), "MEDIA_MOVIEFOLDER_MAXWIDTH"), "-800");
        EXPECT_TRUE(Ky3QTTools::alwaysIgnoreSoundChannel.load());
        EXPECT_TRUE(Ky3QTTools::qtsmoothSound.load());
        EXPECT_EQ(Ky3QTTools::screenshotPath(), (folder.path / "shots").string());
        EXPECT_FLOAT_EQ(capture.getVideoCapture(2)->requestedScale.load(), 0.1f);
        EXPECT_EQ(preftest::text(stored.get(), "CAPTURE_PRECISION2"), "0.05");
        EXPECT_FLOAT_EQ(capture.getVideoCapture(1)->requestedScale.load(), 0.5f);
        EXPECT_FLOAT_EQ(capture.getVideoCapture(0)->requestedScale.load(), 1.0f);
        EXPECT_EQ(capture.getVideoCapture(1)->rateQuality.load(), 0);
        EXPECT_EQ(capture.getVideoCapture(0)->rateQuality.load(), 2);
        EXPECT_EQ(capture.getVideoCapture(3)->requestedCodecQuality.load(), 1);
        EXPECT_FALSE(preferences.captureSettingsPending);
        EXPECT_EQ(midiManager.ignoredSources, (std::set<long>{7, 12}));
        ASSERT_EQ(midiManager.sources.size(), 1u);
        EXPECT_EQ(midiManager.sources[0].uniqueID, 99);
        // The preferences list every source, ignored or not.
        EXPECT_EQ(preferences.mMIDIDeviceIDs, (std::vector<int32_t>{12, 7, 99}));
        EXPECT_EQ(preferences.mMIDIDeviceNames.at(1), "Pads - Port 1");
        EXPECT_EQ(preferences.mMIDIIgnoredIDs, (std::set<int32_t>{7, 12}));
    }
}

// An "IGNORED_MIDI_DEVICES" that is no array leaves the MIDI manager alone;
// a set-up change reaches the preferences' list through message 21.
TEST_F(PreferencesStore, MidiSourcesFollowTheSetUp)
{
    auto midi = std::make_shared<livetest::MidiSystem>();
    midi->sources = {livetest::MidiSystem::endpoint("Keys - Port 1", 12, 1)};
    Ky3PlayerMidiManager midiManager(std::make_unique<livetest::FakeMidiBackend>(midi));
    midiManager.ignoreSources({12});
    storeXML(xml("<key>VERSION</key><integer>260</integer><key>IGNORED_MIDI_DEVICES</key><integer>5</integer>"));
    VXLPreferences preferences(queue());
    preferences.initialize();
    EXPECT_EQ(midiManager.ignoredSources, (std::set<long>{12}));
    EXPECT_TRUE(preferences.mMIDIIgnoredIDs.empty());
    EXPECT_EQ(preferences.mMIDIDeviceIDs, (std::vector<int32_t>{12}));
    {
        std::lock_guard<std::mutex> hold(midi->mutex);
        midi->sources.push_back(livetest::MidiSystem::endpoint("Drums - In", -3, 4));
    }
    midi->announce();
    EXPECT_TRUE(QTest::qWaitFor([&] { return preferences.mMIDIDeviceIDs.size() == 2; }, testwait::patienceMs));
    EXPECT_EQ(preferences.mMIDIDeviceIDs, (std::vector<int32_t>{12, -3}));
    EXPECT_EQ(preferences.mMIDIDeviceNames.at(1), "Drums - In");
}

// "DMX_DEVICES": absent or no array leaves the devices; an array removes
// them all and makes a USB Pro device, bound to its universe, for each entry
// of that type (other entries skipped).
TEST_F(PreferencesStore, DmxDevicesComeFromTheStoredList)
{
    serialtest::Widget widget;
    ASSERT_TRUE(widget.pty.ok());
    struct Case {
        const char* name;
        std::string devices;  // the XML of the key and its value
        bool fakeKept;
        int proUniverse;  // -1 for none
    };
    const Case cases[] = {
        {"absent", "", true, -1},
        {"no array", "<key>DMX_DEVICES</key><string>x</string>", true, -1},
        {"empty", "<key>DMX_DEVICES</key><array/>", false, -1},
        {"one USB Pro",
         "<key>DMX_DEVICES</key><array><string>x</string>"
         "<dict><key>UNIVERSE</key><integer>2</integer><key>TYPE</key><string>LANBOX</string></dict>"
         "<dict><key>UNIVERSE</key><integer>1</integer><key>TYPE</key><string>DMXUSBPRO</string>"
         "<key>SENDMODE</key><integer>1</integer><key>PATH</key><string>" + widget.pty.slavePath + "</string></dict>"
         "</array>",
         false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetStore();
        Ky3PlayerDMXManager dmx;
        auto record = std::make_shared<livetest::DMXRecord>();
        dmx.addDevice(3, new livetest::FakeDMXDevice(record, "fake"));
        storeXML(xml("<key>VERSION</key><integer>260</integer>" + c.devices));
        VXLPreferences preferences(queue());
        preferences.initialize();
        EXPECT_EQ(dmx.getDevice(3) != nullptr, c.fakeKept);
        EXPECT_EQ(dmx.getDevice(2), nullptr);
        if (c.proUniverse < 0)
            continue;
        auto* pro = dynamic_cast<Ky3PlayerDMXUsbProDevice*>(dmx.getDevice(c.proUniverse));
        ASSERT_NE(pro, nullptr);
        EXPECT_TRUE(pro->isSendMode());
        EXPECT_EQ(pro->getPath(), widget.pty.slavePath);
        EXPECT_FALSE(pro->isFailed());
    }
}

// Capture settings that found no capture manager at launch are applied
// once, by the first main-thread pass that finds one.
TEST_F(PreferencesStore, CaptureSettingsWaitForTheCaptureManager)
{
    storeXML(xml("<key>VERSION</key><integer>260</integer><key>CAPTURE_PRECISION0</key><real>0.25</real>"
                 "<key>CAPTURE_FPS0</key><integer>1</integer>"));
    VXLPreferences preferences(queue());
    ASSERT_EQ(Ky3PlayerVideoCaptureManager::global(), nullptr);
    preferences.initialize();
    EXPECT_TRUE(preferences.captureSettingsPending);
    preferences.mainThreadPeriodical();
    EXPECT_TRUE(preferences.captureSettingsPending);
    Ky3PlayerVideoCaptureManager capture(vctest::patternBackend({"160x120"}, false));
    preferences.mainThreadPeriodical();
    EXPECT_FALSE(preferences.captureSettingsPending);
    EXPECT_FLOAT_EQ(capture.getVideoCapture(0)->requestedScale.load(), 0.25f);
    EXPECT_EQ(capture.getVideoCapture(0)->rateQuality.load(), 1);
    // Once: a script's later change is not overwritten.
    capture.setScale(0, 0.75f);
    preferences.mainThreadPeriodical();
    EXPECT_FLOAT_EQ(capture.getVideoCapture(0)->requestedScale.load(), 0.75f);
}

// Early initialisation sets the initial display-link switch only.
TEST_F(PreferencesStore, EarlyInitializeSetsTheInitialDisplayLinkSwitch)
{
    Ky3SysVersion::corevideoInitialSwitch = false;
    VXLPreferences preferences(queue());
    preferences.earlyInitialize();
    EXPECT_EQ(Ky3SysVersion::corevideoInitialSwitch.load(), Ky3SysVersion::tigerOrHigher());
    EXPECT_FALSE(readBack());
    EXPECT_TRUE(commands.empty());
}
