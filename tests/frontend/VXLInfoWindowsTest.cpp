// The info window and the sound-analysis settings window as real widgets on
// the binary's X server: the info window over the DMX manager with a USB Pro
// widget on a pseudo-terminal and the MIDI manager with the test backend;
// the sound-analysis window over an analysis fed generated samples.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "DMXUsbProWidget.h"
#include "Ky3FlashTools.h"
#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerDMXUsbProDevice.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3SoundAnalysis.h"
#include "LiveInputTestDoubles.h"
#include "TestFiles.h"
#include "VXLInfoController.h"
#include "VXLSoundAnalysisConfigController.h"
#include "VexaloVersion.h"
#include "WaitFor.h"

extern "C" {
#include <libavutil/avutil.h>
}

namespace {

// The index of the tab with that identifier.
int tabOf(const VXLInfoController& info, int identifier)
{
    for (int i = 0; i < info.mTabView->count(); ++i)
        if (info.mTabView->tabBar()->tabData(i).toInt() == identifier)
            return i;
    return -1;
}

bool red(const QLabel* label)
{
    return label->styleSheet().contains("red");
}

}  // namespace

// The versions; the Flash field shows the bundle's plug-in when it is
// there, else "Not found" in red.
TEST(InfoWindow, Versions)
{
    TempFolder bundle("vexalo-info");
    ScopedEnvironment bundleFolder("VEXALO_BUNDLE", bundle.path.string());
    {
        VXLInfoController info;
        EXPECT_EQ(info.windowTitle(), "Info");
        EXPECT_EQ(info.mVexaloVersion->text(), vexalo::versionString());
        EXPECT_EQ(info.mQuickTimeVersion->text(), av_version_info());
        EXPECT_EQ(info.mFlashVersion->text(), "Not found");
        EXPECT_TRUE(red(info.mFlashVersion));
    }
    const std::string plugin = Ky3FlashTools::pluginPath();
    ASSERT_FALSE(plugin.empty());
    writeText(plugin, "not really a plug-in");
    VXLInfoController info;
    EXPECT_EQ(info.mFlashVersion->text().toStdString(), plugin);
    EXPECT_FALSE(red(info.mFlashVersion));
}

// The DMX tab: the USB Pro device of universe 0 with its serial number
// (last stored byte first), firmware and mode, its values one row per
// channel (513 bytes give 512 rows); a device whose port cannot be opened
// shows "Failed" in red; no device shows "None".
TEST(InfoWindow, TheDmxTab)
{
    Ky3PlayerDMXManager dmx;
    VXLInfoController info;
    info.mTabView->setCurrentIndex(tabOf(info, VXLInfoController::dmxTab));
    EXPECT_EQ(info.mDMXDeviceName->text(), "None");
    EXPECT_EQ(info.mDMXDeviceSerial->text(), "-");
    EXPECT_EQ(info.mDMXValuesTable->model()->rowCount(), 0);

    serialtest::Widget widget;
    widget.parameters = {44, 1, 9, 1, 40};
    widget.serial = {0x78, 0x56, 0x34, 0x12};
    dmx.addDevice(0, new Ky3PlayerDMXUsbProDevice(widget.pty.slavePath, false));
    info.update();
    EXPECT_EQ(info.mDMXDeviceName->text(), "ENTTEC DMX USB PRO");
    EXPECT_EQ(info.mDMXDeviceSerial->text(), "12345678");
    EXPECT_EQ(info.mDMXDeviceFirmware->text(), "1.44");
    EXPECT_EQ(info.mDMXDeviceMode->text(), "Receive");
    EXPECT_FALSE(red(info.mDMXDeviceMode));
    QAbstractItemModel* values = info.mDMXValuesTable->model();
    ASSERT_EQ(info.mDMXValues.size(), 513u);
    EXPECT_EQ(values->rowCount(), 512);
    EXPECT_EQ(values->index(0, 0).data().toString(), "1");
    EXPECT_EQ(values->index(511, 0).data().toString(), "512");

    // A change the widget reports (once the device asked for changes only)
    // reaches the table.
    serialtest::Message configured;
    ASSERT_TRUE(widget.waitFor(8, configured));
    widget.send(serialtest::frame(9, {0, 0x02, 0, 0, 0, 0, 200}));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        dmx.getDevice(0)->dequeuePackets();
        info.update();
        return values->index(0, 1).data().toString() == "200";
    }, testwait::patienceMs));

    dmx.addDevice(0, new Ky3PlayerDMXUsbProDevice("/nonexistent/serial/port", true));
    info.update();
    EXPECT_EQ(info.mDMXDeviceMode->text(), "Failed");
    EXPECT_TRUE(red(info.mDMXDeviceMode));
    EXPECT_EQ(info.mDMXDeviceSerial->text(), "-");
    EXPECT_EQ(info.mDMXDeviceFirmware->text(), "-");
}

// The MIDI tab: one row per connected source with its number, unique id as
// eight hex digits and name.
TEST(InfoWindow, TheMidiTab)
{
    auto midi = std::make_shared<livetest::MidiSystem>();
    midi->sources = {livetest::MidiSystem::endpoint("Keys - Port 1", 0x12ab, 1),
                     livetest::MidiSystem::endpoint("Pads - Port 1", -2, 2)};
    Ky3PlayerMidiManager manager(std::make_unique<livetest::FakeMidiBackend>(midi));
    VXLInfoController info;
    info.mTabView->setCurrentIndex(tabOf(info, VXLInfoController::midiTab));
    QAbstractItemModel* rows = info.mMIDIDevicesTable->model();
    ASSERT_EQ(rows->rowCount(), 2);
    EXPECT_EQ(rows->index(1, 0).data().toString(), "1");
    EXPECT_EQ(rows->index(0, 1).data().toString(), "000012ab");
    EXPECT_EQ(rows->index(1, 1).data().toString(), "fffffffe");
    EXPECT_EQ(rows->index(1, 2).data().toString(), "Pads - Port 1");
    manager.ignoreSources({0x12ab});
    info.update();
    EXPECT_EQ(rows->rowCount(), 1);
}

// Timers: 1.0 s once shown, 0.1 s on the DMX tab, 1.0 s on the MIDI tab,
// none on another tab; closing stops it.
TEST(InfoWindow, RefreshTimers)
{
    VXLInfoController info;
    EXPECT_FALSE(info.mTimer->isActive());
    info.showWindow();
    EXPECT_TRUE(info.mTimer->isActive());
    EXPECT_EQ(info.mTimer->interval(), 1000);
    struct Case {
        int identifier;
        int interval;  // 0 for none
    };
    for (const Case c : {Case{VXLInfoController::dmxTab, 100}, Case{VXLInfoController::midiTab, 1000},
                         Case{VXLInfoController::versionsTab, 0}, Case{VXLInfoController::dmxTab, 100}}) {
        info.mTabView->setCurrentIndex(tabOf(info, c.identifier));
        EXPECT_EQ(info.mTimer->isActive(), c.interval != 0) << c.identifier;
        if (c.interval != 0) {
            EXPECT_EQ(info.mTimer->interval(), c.interval) << c.identifier;
        }
    }
    info.close();
    EXPECT_FALSE(info.mTimer->isActive());
}

// 23 meters and 60 check boxes, placed in their boxes and tagged; a check
// box edits its aggregate and band; sliders write the gains and damping; the
// meters follow an analysis fed a generated tone, and stay at 0 while it has
// no values.
TEST(SoundAnalysisWindow, MetersBoxesAndSliders)
{
    Ky3SoundAnalysis analysis;
    VXLSoundAnalysisConfigController window(&analysis);
    for (int i = 0; i < 23; ++i) {
        ASSERT_NE(window.mLevel[i], nullptr);
        EXPECT_EQ(window.mLevel[i]->property("tag").toInt(), i);
        EXPECT_EQ(window.mLevel[i]->size(), QSize(16, 96));
    }
    EXPECT_EQ(window.mLevel[3]->parentWidget(), window.mLeftBox);
    EXPECT_EQ(window.mLevel[3]->x(), 62 + 26 * 3);
    EXPECT_EQ(window.mLevel[3]->toolTip(), "250 Hz");
    EXPECT_EQ(window.mLevel[12]->parentWidget(), window.mRightBox);
    EXPECT_EQ(window.mLevel[12]->x(), 62 + 26 * 2);
    EXPECT_EQ(window.mLevel[21]->parentWidget(), window.mMidBox);
    EXPECT_EQ(window.mLevel[21]->x(), 36);
    QCheckBox* box47 = window.mButton[47];
    EXPECT_EQ(box47->property("tag").toInt(), 47);
    EXPECT_EQ(box47->parentWidget(), window.mLeftBox);
    EXPECT_EQ(box47->x(), 44 + 26 * 7);
    EXPECT_EQ(box47->y(), window.mButton[7]->y() + 52) << "a row of check boxes per aggregate";
    EXPECT_EQ(window.mButton[15]->parentWidget(), window.mRightBox);

    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, testwait::patienceMs));
    EXPECT_EQ(window.mTimer->interval(), 50);
    EXPECT_NEAR(window.sliderValue(window.mMainGain), analysis.bandOffset.load(), 0.1);
    const bool before = analysis.getAggregateSet(2, 7);
    EXPECT_EQ(box47->isChecked(), before);
    QTest::mouseClick(box47, Qt::LeftButton);
    EXPECT_EQ(analysis.getAggregateSet(2, 7), !before);
    EXPECT_EQ(analysis.getAggregateSet(0, 7), analysis.getAggregateSet(0, 7));

    window.setSliderValue(window.mHighGain, 0);
    window.mHighGain->setValue(500);
    EXPECT_FLOAT_EQ(analysis.getAggregateGain(2), static_cast<float>(window.sliderValue(window.mHighGain)));
    EXPECT_GT(analysis.getAggregateGain(2), 0.0f);
    window.mLowDamping->setValue(250);
    EXPECT_FLOAT_EQ(analysis.getAggregateDamping(0), static_cast<float>(window.sliderValue(window.mLowDamping)));
    window.mMainGain->setValue(100);
    EXPECT_FLOAT_EQ(analysis.bandOffset.load(), static_cast<float>(window.sliderValue(window.mMainGain)));
    window.mMainDamping->setValue(0);
    EXPECT_FLOAT_EQ(analysis.magnitudeWeight.load(), 0.0f);

    // Fewer than 23 values before the analysis ran: every meter at 0.
    window.update();
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(window.mLevel[i]->value(), 0.0) << i;
    // A loud 1 kHz tone on both channels.
    ASSERT_TRUE(analysis.configure(0, 2, 4096, 48000.0f));
    std::vector<float> tone(4096);
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = 0.9f * static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * n / 48000.0));
    const float* channels[] = {tone.data(), tone.data()};
    for (int i = 0; i < 4; ++i)
        analysis.Process(4096, channels);
    window.update();
    const std::vector<float> bands = analysis.getBands();
    ASSERT_EQ(bands.size(), 23u);
    EXPECT_GT(window.mLevel[5]->value(), 0.0) << "the 1 kHz band";
    for (int i = 0; i < 23; ++i)
        EXPECT_NEAR(window.mLevel[i]->value(), std::clamp(static_cast<double>(bands[i]), 0.0, 1.0), 1e-6) << i;
    window.close();
    EXPECT_FALSE(window.mTimer->isActive());
}
