// The preferences panel as a real dialog on the binary's X server: filled by
// show from the stored dictionary, edited as a user does, confirmed with
// OK, and the stored dictionary read back from the file with libplist.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <memory>

#include "DMXUsbProWidget.h"
#include "FileDialogListing.h"
#include "Ky3PlayerDMX.h"
#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerDMXUsbProDevice.h"
#include "Ky3PlayerMediaManager.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerVideoCapture.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "Ky3QTTools.h"
#include "LiveInputTestDoubles.h"
#include "PreferencesTestSupport.h"
#include "VXLPreferences.h"
#include "VideoCaptureTestSupport.h"
#include "WaitFor.h"

using preftest::text;
using preftest::xml;

namespace {

class PreferencesPanel : public preftest::PreferencesFixture {
protected:
    void SetUp() override
    {
        PreferencesFixture::SetUp();
        midi->sources = {livetest::MidiSystem::endpoint("Keys - Port 1", 12, 1),
                         livetest::MidiSystem::endpoint("Pads - Port 1", 7, 2)};
        midiManager = std::make_unique<Ky3PlayerMidiManager>(std::make_unique<livetest::FakeMidiBackend>(midi));
        dmx = std::make_unique<Ky3PlayerDMXManager>();
        preferences = std::make_unique<VXLPreferences>(queue());
        preferences->earlyInitialize();
        ASSERT_NE(preferences->panel(), nullptr);
    }
    void TearDown() override
    {
        preferences.reset();
        dmx.reset();
        midiManager.reset();
        PreferencesFixture::TearDown();
    }

    template <typename T>
    T* control(const char* name)
    {
        T* found = preferences->panel()->findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QString field(const char* name) { return control<QLineEdit>(name)->text(); }
    int selected(const char* group) { return control<QButtonGroup>(group)->checkedId(); }
    // Shows the panel and waits until it is on the screen.
    void showPanel()
    {
        preferences->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(preferences->panel(), testwait::patienceMs));
    }
    // Brings the tab that holds widget to the front.
    void reveal(QWidget* widget)
    {
        auto* tabs = control<QTabWidget>("preferencesTabs");
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(widget))
                tabs->setCurrentIndex(i);
    }
    // Clicks a button; a check box or radio button on its mark (its label
    // may not fill its width).
    void click(QAbstractButton* button)
    {
        reveal(button);
        const bool marked = qobject_cast<QCheckBox*>(button) != nullptr || qobject_cast<QRadioButton*>(button) != nullptr;
        QTest::mouseClick(button, Qt::LeftButton, {}, marked ? QPoint(6, button->height() / 2) : QPoint());
    }
    void choose(const char* group, int id) { click(control<QButtonGroup>(group)->button(id)); }
    // Types text into a field in place of what it holds, then ends the edit
    // as leaving the field does. (The X server without a window manager
    // does not give the focus back to a window shown again, so the test
    // does not rely on the focus.)
    void type(const char* name, const QString& value)
    {
        QLineEdit* edit = control<QLineEdit>(name);
        reveal(edit);
        ASSERT_TRUE(edit->isEnabled()) << name;
        edit->selectAll();
        QTest::keyClicks(edit, value);
        emit edit->editingFinished();
    }
    void clickOk() { QTest::mouseClick(control<QPushButton>("ok"), Qt::LeftButton); }
    bool warningShown() { return control<QLabel>("warningText")->isVisibleTo(preferences->panel()); }
    bool shownInPanel(const char* name)
    {
        reveal(control<QWidget>(name));
        return control<QWidget>(name)->isVisible();
    }

    std::shared_ptr<livetest::MidiSystem> midi = std::make_shared<livetest::MidiSystem>();
    std::unique_ptr<Ky3PlayerMidiManager> midiManager;
    std::unique_ptr<Ky3PlayerDMXManager> dmx;
    std::unique_ptr<VXLPreferences> preferences;
};

}  // namespace

// show fills every control from the stored dictionary: texts of the
// antialiasing and ratio rows (unknown text: row 0), the memory size with two
// decimals, the memory percent capped at 100, the Quartz Composer sizes (640
// and 480 when not positive), the MIDI sources with the ignored ones
// unchecked, the DMX USB Pro device and the serial paths; the warning is
// hidden.
TEST_F(PreferencesPanel, ShowFillsEveryControl)
{
    struct Case {
        const char* antialiasing;
        int column;
        const char* ratio;
        int row;
    };
    const Case cases[] = {{"NONE", 0, "4/3", 0},          {"MULTISAMPLE_2", 1, "16/9", 1},
                          {"MULTISAMPLE_4", 2, "16/10", 2}, {"MULTISAMPLE_6", 3, "8/3", 3},
                          {"SUPER", 0, "4/1", 4},           {"NONE", 0, "Custom", 5},
                          {"NONE", 0, "3/2", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ratio);
        storeXML(xml(std::string("<key>VERSION</key><integer>260</integer>") +
                     "<key>ANTIALIASING</key><string>" + c.antialiasing + "</string>"
                     "<key>PREVIEW_RATIO</key><string>" + c.ratio + "</string>"));
        showPanel();
        EXPECT_EQ(selected("antiAliasing"), c.column);
        EXPECT_EQ(selected("previewPanelRatio"), c.row);
        EXPECT_EQ(control<QLineEdit>("previewPanelCustomRatioNumText")->isEnabled(), c.row == 5);
    }

    serialtest::Widget widget;
    dmx->addDevice(0, new Ky3PlayerDMXUsbProDevice(widget.pty.slavePath, true));
    midiManager->ignoreSources({7});
    VexaloPlist quartz(plist_new_uint(static_cast<uint64_t>(-5)));
    VexaloUserDefaults::standardUserDefaults().setObject(quartz.get(), VXLPreferences::quartzWidthKey);
    storeXML(xml("<key>VERSION</key><integer>260</integer><key>MEDIA_SIZE_FOR_MEMORY</key><real>61.256</real>"
                 "<key>RELEASE_MEDIA_MEM_PERCENT</key><integer>250</integer>"
                 "<key>OPEN_PROJECT_MAX_MEM</key><integer>300</integer>"
                 "<key>MAPPING_USE_DEFAULT_CONFIG</key><integer>0</integer>"
                 "<key>MIDI_SOFT_TAKEOVER</key><integer>1</integer>"
                 "<key>SMOOTH_SOUND</key><integer>1</integer>"
                 "<key>PREVIEW_RATIO_VALUE_NUM</key><integer>21</integer>"
                 "<key>PREVIEW_RATIO_VALUE_DEN</key><integer>9</integer>"
                 "<key>MEDIA_MOVIEFOLDER_MAXWIDTH</key><integer>720</integer>"
                 "<key>SYPHON_OUTPUT_WIDTH</key><integer>-700</integer>"
                 "<key>CAPTURE_PRECISION0</key><real>0.5</real><key>CAPTURE_FPS0</key><integer>1</integer>"
                 "<key>CAPTURE_CODECACC0</key><integer>0</integer>"
                 "<key>SCREENSHOT_FOLDER</key><string>" + folder.path.string() + "</string>"));
    showPanel();
    EXPECT_EQ(field("mediaMemSizeField"), "61.26");
    EXPECT_EQ(field("mediaRemoveMaxMemoryField"), "100");
    EXPECT_EQ(field("mediaOpenProjectMaxMemField"), "300");
    EXPECT_EQ(selected("mappingUseDefaultConfig"), 1);
    EXPECT_TRUE(control<QCheckBox>("softTakeOverCheckbox")->isChecked());
    EXPECT_TRUE(control<QCheckBox>("smoothSound")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("alwaysIgnoreSound")->isChecked());
    EXPECT_EQ(field("previewPanelCustomRatioNumText"), "21");
    EXPECT_EQ(field("previewPanelCustomRatioDenText"), "9");
    EXPECT_EQ(field("movieFolderMaxWidthText"), "720");
    EXPECT_EQ(field("movieFolderMaxHeightText"), "480");
    EXPECT_EQ(field("syphonWidthText"), "700");
    EXPECT_FALSE(control<QLineEdit>("syphonWidthText")->isEnabled());
    EXPECT_EQ(field("quartzWidthText"), "640");
    EXPECT_EQ(field("quartzHeightText"), "480");
    EXPECT_EQ(control<QSlider>("videoCaptureSlider")->value(), 500);
    EXPECT_EQ(selected("videoCaptureFPSLevel"), 1);
    EXPECT_EQ(selected("videoCaptureCodeAccuracy"), 0);
    EXPECT_EQ(control<QLabel>("videoCaptureDeviceName")->text(), "None");
    QComboBox* screenshots = control<QComboBox>("screenshotPopup");
    EXPECT_EQ(screenshots->currentIndex(), 0);
    EXPECT_EQ(screenshots->itemData(0).toString().toStdString(), folder.path.string());
    EXPECT_EQ(screenshots->itemText(0).toStdString(), folder.path.filename().string());
    EXPECT_FALSE(screenshots->itemIcon(0).isNull());
    EXPECT_FALSE(warningShown());

    QAbstractItemModel* sources = control<QTableView>("midiDevices")->model();
    ASSERT_EQ(sources->rowCount(), 2);
    EXPECT_EQ(sources->index(1, 0).data().toString(), "Pads - Port 1");
    EXPECT_EQ(sources->index(0, 1).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(sources->index(1, 1).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);

    EXPECT_EQ(control<QComboBox>("dmxDeviceType")->currentIndex(), 1);
    EXPECT_TRUE(shownInPanel("dmxusbproParameters"));
    EXPECT_EQ(selected("dmxusbproSendMode"), 1);
    EXPECT_EQ(control<QComboBox>("dmxusbproPath")->currentText().toStdString(), widget.pty.slavePath);
    const std::vector<std::string> paths = Ky3PlayerDMXUsbProDevice::candidatePaths();
    EXPECT_EQ(control<QComboBox>("dmxusbproPath")->count(), static_cast<int>(paths.size()));

    // Without a device: none chosen and the USB Pro box hidden.
    dmx->removeDevice(-1);
    showPanel();
    EXPECT_EQ(control<QComboBox>("dmxDeviceType")->currentIndex(), 0);
    EXPECT_FALSE(shownInPanel("dmxusbproParameters"));
    preferences->cancel();
}

// OK stores a new dictionary: keys it does not write are dropped, the
// custom ratio is kept between 1/10 and 40/1 (0/0 becomes 4/3), no ignored
// list while nothing is ignored (the MIDI manager told in any case), the
// edits applied; the panel closes and "applyPreferences" is queued.
// The memory fields say their units, on the right of the number.
TEST_F(PreferencesPanel, TheMemoryFieldsShowTheirUnits)
{
    showPanel();
    struct Unit {
        const char* field;
        const char* unit;
    };
    for (const Unit& u : {Unit{"mediaMemSizeField", "MB"}, Unit{"mediaRemoveMaxMemoryField", "% of the memory"},
                          Unit{"mediaOpenProjectMaxMemField", "MB"}}) {
        QLineEdit* field = control<QLineEdit>(u.field);
        auto* unit = control<QLabel>((std::string(u.field) + "Unit").c_str());
        ASSERT_NE(unit, nullptr);
        reveal(field);
        EXPECT_EQ(unit->text(), u.unit);
        EXPECT_TRUE(unit->isVisibleTo(preferences->panel()));
        EXPECT_GE(unit->mapTo(preferences->panel(), QPoint()).x(),
                  field->mapTo(preferences->panel(), QPoint(field->width(), 0)).x())
            << u.field;
    }
}

TEST_F(PreferencesPanel, OkStoresAndAppliesANewDictionary)
{
    midiManager->ignoreSources({12});
    preferences->initialize();
    commands.clear();
    struct Case {
        const char *num, *den;
        const char *storedNum, *storedDen;
    };
    for (const Case& c : {Case{"100", "2", "40", "1"}, Case{"1", "50", "1", "10"}, Case{"16", "9", "16", "9"},
                          Case{"0", "0", "4", "3"}}) {
        SCOPED_TRACE(std::string(c.num) + "/" + c.den);
        showPanel();
        choose("previewPanelRatio", 5);
        type("previewPanelCustomRatioNumText", c.num);
        type("previewPanelCustomRatioDenText", c.den);
        clickOk();
        EXPECT_FALSE(preferences->panel()->isVisible());
        VexaloPlist stored = readBack();
        EXPECT_EQ(text(stored.get(), "PREVIEW_RATIO"), "Custom");
        EXPECT_EQ(text(stored.get(), "PREVIEW_RATIO_VALUE_NUM"), c.storedNum);
        EXPECT_EQ(text(stored.get(), "PREVIEW_RATIO_VALUE_DEN"), c.storedDen);
    }
    EXPECT_EQ(commands, std::vector<std::string>(4, "applyPreferences"));

    showPanel();
    // The source ignored at launch is listened to again.
    QTableView* table = control<QTableView>("midiDevices");
    QAbstractItemModel* sources = table->model();
    ASSERT_EQ(sources->index(0, 1).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    sources->setData(sources->index(0, 1), Qt::Checked, Qt::CheckStateRole);
    type("mediaMemSizeField", "72.5");
    type("mediaRemoveMaxMemoryField", "150");
    click(control<QCheckBox>("alwaysIgnoreSound"));
    choose("antiAliasing", 3);
    choose("mappingUseDefaultConfig", 1);
    clickOk();
    VexaloPlist stored = readBack();
    EXPECT_EQ(text(stored.get(), "ENGINE"), "(none)");
    EXPECT_EQ(text(stored.get(), "VERSION"), "260");
    EXPECT_EQ(text(stored.get(), "IGNORED_MIDI_DEVICES"), "(none)");
    EXPECT_TRUE(midiManager->ignoredSources.empty());
    EXPECT_EQ(midiManager->sources.size(), 2u);
    EXPECT_EQ(text(stored.get(), "MEDIA_SIZE_FOR_MEMORY"), "72.5");
    EXPECT_EQ(text(stored.get(), "RELEASE_MEDIA_MEM_PERCENT"), "150");
    EXPECT_EQ(Ky3PlayerMediaManagerBase::maxMemoryUsagePercent.load(), 100.0);
    EXPECT_EQ(text(stored.get(), "MEDIA_IGNORE_SOUND_CHANNEL"), "1");
    EXPECT_TRUE(Ky3QTTools::alwaysIgnoreSoundChannel.load());
    EXPECT_EQ(text(stored.get(), "ANTIALIASING"), "MULTISAMPLE_6");
    EXPECT_EQ(text(stored.get(), "MAPPING_USE_DEFAULT_CONFIG"), "0");
    EXPECT_EQ(text(stored.get(), "SCREENSHOT_FOLDER"), Ky3QTTools::defaultScreenshotPath());
    EXPECT_EQ(text(stored.get(), "DMX_DEVICES"), "(none)");

    // Ignoring a source stores its id and tells the MIDI manager.
    showPanel();
    sources->setData(sources->index(1, 1), Qt::Unchecked, Qt::CheckStateRole);
    clickOk();
    stored = readBack();
    plist_t ignored = plist_dict_get_item(stored.get(), "IGNORED_MIDI_DEVICES");
    ASSERT_NE(ignored, nullptr);
    ASSERT_EQ(plist_array_get_size(ignored), 1u);
    EXPECT_EQ(VexaloPropertyList::integerValue(plist_array_get_item(ignored, 0)), 7);
    EXPECT_EQ(midiManager->ignoredSources, (std::set<long>{7}));

    // Cancel keeps what is stored.
    showPanel();
    type("mediaOpenProjectMaxMemField", "999");
    QTest::mouseClick(control<QPushButton>("cancel"), Qt::LeftButton);
    EXPECT_FALSE(preferences->panel()->isVisible());
    EXPECT_EQ(text(readBack().get(), "OPEN_PROJECT_MAX_MEM"), "128");
}

// The DMX device: item 1 replaces every device with one USB Pro device on
// universe 0 and stores it; item 0 removes every device, also one made at
// launch from the stored list.
TEST_F(PreferencesPanel, OkMakesOrRemovesTheDmxDevice)
{
    serialtest::Widget widget;
    storeXML(xml("<key>VERSION</key><integer>260</integer><key>DMX_DEVICES</key><array><dict>"
                 "<key>UNIVERSE</key><integer>4</integer><key>TYPE</key><string>DMXUSBPRO</string>"
                 "<key>SENDMODE</key><integer>0</integer><key>PATH</key><string>" + widget.pty.slavePath +
                 "</string></dict></array>"));
    preferences->initialize();
    ASSERT_NE(dmx->getDevice(4), nullptr);
    showPanel();
    EXPECT_EQ(control<QComboBox>("dmxDeviceType")->currentIndex(), 1);
    EXPECT_EQ(selected("dmxusbproSendMode"), 0);
    choose("dmxusbproSendMode", 1);
    clickOk();
    EXPECT_EQ(dmx->getDevice(4), nullptr);
    auto* pro = dynamic_cast<Ky3PlayerDMXUsbProDevice*>(dmx->getDevice(0));
    ASSERT_NE(pro, nullptr);
    EXPECT_TRUE(pro->isSendMode());
    EXPECT_EQ(pro->getPath(), widget.pty.slavePath);
    VexaloPlist stored = readBack();
    plist_t devices = plist_dict_get_item(stored.get(), "DMX_DEVICES");
    ASSERT_NE(devices, nullptr);
    ASSERT_EQ(plist_array_get_size(devices), 1u);
    plist_t entry = plist_array_get_item(devices, 0);
    EXPECT_EQ(text(entry, "UNIVERSE"), "0");
    EXPECT_EQ(text(entry, "TYPE"), "DMXUSBPRO");
    EXPECT_EQ(text(entry, "SENDMODE"), "1");
    EXPECT_EQ(text(entry, "PATH"), widget.pty.slavePath);

    showPanel();
    control<QComboBox>("dmxDeviceType")->setCurrentIndex(0);
    EXPECT_FALSE(shownInPanel("dmxusbproParameters"));
    clickOk();
    EXPECT_EQ(dmx->getDevice(0), nullptr);
    EXPECT_EQ(text(readBack().get(), "DMX_DEVICES"), "(none)");
}

// The restart warning belongs to the size fields: a negative movie-folder or
// Quartz Composer size becomes its absolute value; sizes equal to the applied
// (or stored) ones and the shared-output sizes never show it, other sizes do;
// the memory settings, which take effect at once, never show it.
TEST_F(PreferencesPanel, RestartWarningRules)
{
    preferences->initialize();
    VexaloPlist width(plist_new_uint(320));
    VexaloUserDefaults::standardUserDefaults().setObject(width.get(), VXLPreferences::quartzWidthKey);
    VexaloPlist height(plist_new_uint(240));
    VexaloUserDefaults::standardUserDefaults().setObject(height.get(), VXLPreferences::quartzHeightKey);
    Ky3QTTools::movieFolderMaxWidth = 800;
    struct Case {
        const char* field;
        const char* typed;
        const char* shown;  // the field's text afterwards
        bool warning;
    };
    const Case cases[] = {
        {"movieFolderMaxWidthText", "-800", "800", false}, {"movieFolderMaxWidthText", "900", "900", true},
        {"quartzWidthText", "-320", "320", false},         {"quartzHeightText", "250", "250", true},
        {"syphonWidthText", "1", "1", false},              {"mediaOpenProjectMaxMemField", "64", "64", false},
        {"mediaMemSizeField", "10", "10", false},          {"mediaRemoveMaxMemoryField", "50", "50", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        showPanel();
        control<QLineEdit>("syphonWidthText")->setEnabled(true);
        type(c.field, c.typed);
        EXPECT_EQ(field(c.field), c.shown);
        EXPECT_EQ(warningShown(), c.warning);
        preferences->cancel();
    }
}

// Changed movie-folder limits or Quartz Composer size empty the media
// information cache and apply the limits; unchanged ones keep it.
TEST_F(PreferencesPanel, ChangedMovieSizesEmptyTheMediaInformationCache)
{
    preferences->initialize();
    VexaloPlist width(plist_new_uint(640));
    VexaloUserDefaults::standardUserDefaults().setObject(width.get(), VXLPreferences::quartzWidthKey);
    VexaloPlist height(plist_new_uint(480));
    VexaloUserDefaults::standardUserDefaults().setObject(height.get(), VXLPreferences::quartzHeightKey);
    auto fillCache = [] {
        VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
        VexaloPlist yes(plist_new_string("YES"));
        defaults.setObject(yes.get(), Ky3PlayerMediaManager::infoVersionKey252);
        defaults.setObject(yes.get(), Ky3PlayerMediaManager::infoVersionKey264);
        VexaloPlist cache(plist_new_dict());
        plist_dict_set_item(cache.get(), "movie|1|2", plist_new_dict());
        defaults.setObject(cache.get(), Ky3PlayerMediaManager::infoCacheKey);
        Ky3PlayerMediaManager loader;
        return Ky3PlayerMediaManager::cachedMediaInfoCount();
    };
    struct Case {
        const char* field;
        const char* typed;
        bool emptied;
    };
    for (const Case& c : {Case{"movieFolderMaxWidthText", "640", false}, Case{"movieFolderMaxHeightText", "360", true},
                          Case{"quartzWidthText", "1024", true}, Case{"quartzWidthText", "1024", false}}) {
        SCOPED_TRACE(std::string(c.field) + " " + c.typed);
        ASSERT_EQ(fillCache(), 1u);
        showPanel();
        type(c.field, c.typed);
        clickOk();
        EXPECT_EQ(Ky3PlayerMediaManager::cachedMediaInfoCount() == 0, c.emptied);
    }
    EXPECT_EQ(Ky3QTTools::movieFolderMaxHeight.load(), 360);
}

// Switching capture devices in the pop-up keeps the edits of both; OK
// stores and applies them (without the launch floor on the scale).
TEST_F(PreferencesPanel, CapturePopUpKeepsTheEditsOfEveryDevice)
{
    Ky3PlayerVideoCaptureManager capture(vctest::patternBackend({"160x120"}, false));
    preferences->initialize();
    showPanel();
    EXPECT_NE(control<QLabel>("videoCaptureDeviceName")->text(), "None") << "device 0 has the pattern";
    QComboBox* devices = control<QComboBox>("videoCaptureDevice");
    devices->setCurrentIndex(1);
    EXPECT_EQ(control<QLabel>("videoCaptureDeviceName")->text(), "None");
    control<QSlider>("videoCaptureSlider")->setValue(50);
    choose("videoCaptureFPSLevel", 0);
    choose("videoCaptureCodeAccuracy", 1);
    devices->setCurrentIndex(0);
    EXPECT_EQ(control<QSlider>("videoCaptureSlider")->value(), 1000);
    EXPECT_EQ(selected("videoCaptureFPSLevel"), 2);
    control<QSlider>("videoCaptureSlider")->setValue(250);
    devices->setCurrentIndex(1);
    EXPECT_EQ(control<QSlider>("videoCaptureSlider")->value(), 50);
    EXPECT_EQ(selected("videoCaptureCodeAccuracy"), 1);
    clickOk();
    VexaloPlist stored = readBack();
    EXPECT_EQ(text(stored.get(), "CAPTURE_PRECISION0"), "0.25");
    EXPECT_EQ(text(stored.get(), "CAPTURE_PRECISION1"), "0.05");
    EXPECT_EQ(text(stored.get(), "CAPTURE_FPS1"), "0");
    EXPECT_EQ(text(stored.get(), "CAPTURE_CODECACC1"), "1");
    EXPECT_EQ(text(stored.get(), "CAPTURE_FPS0"), "2");
    EXPECT_FLOAT_EQ(capture.getVideoCapture(1)->requestedScale.load(), 0.05f);
    EXPECT_EQ(capture.getVideoCapture(1)->rateQuality.load(), 0);
    EXPECT_EQ(capture.getVideoCapture(1)->requestedCodecQuality.load(), 1);
    EXPECT_FLOAT_EQ(capture.getVideoCapture(0)->requestedScale.load(), 0.25f);
}

// The folder chooser is a folder dialog opened over the panel; a chosen
// folder replaces the screenshot folder, a cancel keeps it, and item 0 is
// selected again either way.
TEST_F(PreferencesPanel, TheScreenshotFolderChooser)
{
    preferences->initialize();
    showPanel();
    QComboBox* popup = control<QComboBox>("screenshotPopup");
    const std::string before = preferences->mScreenshotPath;
    preferences->showSelectDirectoryPanel();
    auto* chooser = preferences->panel()->findChild<QFileDialog*>("selectDirectoryPanel");
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(chooser->testOption(QFileDialog::DontUseNativeDialog));
    popup->setCurrentIndex(1);
    chooser->reject();
    EXPECT_EQ(preferences->mScreenshotPath, before);
    EXPECT_EQ(popup->currentIndex(), 0);
    popup->setCurrentIndex(1);
    preferences->selectDirectoryPanelDidEnd(QDialog::Accepted, QString::fromStdString(folder.path.string()));
    EXPECT_EQ(preferences->mScreenshotPath, folder.path.string());
    EXPECT_EQ(popup->currentIndex(), 0);
    EXPECT_EQ(popup->itemData(0).toString().toStdString(), folder.path.string());
    clickOk();
    EXPECT_EQ(text(readBack().get(), "SCREENSHOT_FOLDER"), folder.path.string());
    EXPECT_EQ(Ky3QTTools::screenshotPath(), folder.path.string());
}

// The folder chooser lists a folder, and completes a path typed into it,
// without opening its files (one that does not answer a read would hold
// every window).
TEST_F(PreferencesPanel, TheFolderChooserListsAFolderWithoutOpeningItsFiles)
{
    preferences->initialize();
    showPanel();
    const std::filesystem::path listed = folder.path / "listed";
    filedialogs::fillFolder(listed);
    preferences->showSelectDirectoryPanel();
    auto* chooser = preferences->panel()->findChild<QFileDialog*>("selectDirectoryPanel");
    ASSERT_NE(chooser, nullptr);
    EXPECT_TRUE(filedialogs::listsWithoutOpening(chooser, listed));
    chooser->reject();
}

// The connect button starts the chosen LanBox slot with the typed address.
TEST_F(PreferencesPanel, ConnectStartsTheChosenLanBoxSlot)
{
    Ky3PlayerDMX::init();
    showPanel();
    choose("dmxLanbox", 2);
    control<QLineEdit>("dmxIPAddress")->setText("127.0.0.1");
    click(control<QPushButton>("dmxConnect"));
    EXPECT_EQ(Ky3PlayerDMX::getLanboxStatus(2), Ky3PlayerDMX::statusConnected);
    EXPECT_EQ(Ky3PlayerDMX::getLanboxStatus(0), Ky3PlayerDMX::statusNotStarted);
    choose("dmxLanbox", 3);
    control<QLineEdit>("dmxIPAddress")->setText("not an address");
    click(control<QPushButton>("dmxConnect"));
    EXPECT_EQ(Ky3PlayerDMX::getLanboxStatus(3), Ky3PlayerDMX::statusFailed);
    Ky3PlayerDMX::cleanup();
    preferences->cancel();
}

// The MIDI table follows the set-up while the panel shows.
TEST_F(PreferencesPanel, TheMidiTableFollowsTheSetUp)
{
    preferences->initialize();
    showPanel();
    QAbstractItemModel* sources = control<QTableView>("midiDevices")->model();
    ASSERT_EQ(sources->rowCount(), 2);
    {
        std::lock_guard<std::mutex> hold(midi->mutex);
        midi->sources.pop_back();
    }
    midi->announce();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sources->rowCount() == 1; }, testwait::patienceMs));
    preferences->cancel();
}

// Two decimal places, halves away from zero, "0" for what prints as no
// number.
TEST(PreferencesValues, FloatToStringRound)
{
    struct Case {
        float value;
        const char* text;
    };
    for (const Case& c : {Case{0.5f, "0.5"}, Case{61.256f, "61.26"}, Case{2.0f, "2"}, Case{-1.005f, "-1.01"},
                          Case{0.004f, "0"}, Case{std::nanf(""), "0"}})
        EXPECT_EQ(VXLPreferences::floatToStringRound(c.value), c.text) << c.value;
}
