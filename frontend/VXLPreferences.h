// The preferences: the user's application settings, one property-list
// dictionary stored in the user defaults as "VXL_PREFERENCES", and the
// panel in which the user edits them.
//
// At launch (initialize) the dictionary is read; a missing or empty one, one
// without "VERSION" and a value that is no dictionary are replaced by the
// defaults. Every key that has a fallback and is missing, or holds a value
// of another kind, gets its fallback. The settings the program acts on are
// applied (media memory budget, movie size limits and sound options,
// screenshot folder, the four capture devices' settings, ignored MIDI
// sources, the DMX USB Pro devices), the completed dictionary is written
// back and "applyPreferences" is queued for the main document's scripts,
// which apply the rest. The panel's OK (VXLPreferencesPanel.cpp) stores and
// applies a new dictionary the same way.
//
// Numbers are read whether stored as integers or reals; integers are read
// signed. The panel's two Quartz Composer sizes are user defaults of their
// own ("QuartzComposerDefaultMovieWidth", "...Height").
//
// Threads: everything runs on the main thread, the MIDI manager's set-up
// notice included (it rescans there). Capture settings that find no capture
// manager at launch (the movie thread makes it later on the timed path) wait
// and are applied once, by the first main-thread pass that finds one.
#pragma once

#include <QObject>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "PexaBroadcaster.h"
#include "VexaloPropertyList.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QTableView;
class VXLPreferences;
class VXLPreferencesMidiModel;

// Rescans the MIDI sources when the MIDI set-up changed (message 21).
class VXLPreferencesListener : public PexaListener {
public:
    explicit VXLPreferencesListener(VXLPreferences& owner) : preferences(owner) {}
    void listen_to_message(long message, void* param) override;

private:
    VXLPreferences& preferences;
};

class VXLPreferences : public QObject {
    Q_OBJECT
public:
    static constexpr const char* preferencesKey = "VXL_PREFERENCES";
    static constexpr const char* quartzWidthKey = "QuartzComposerDefaultMovieWidth";
    static constexpr const char* quartzHeightKey = "QuartzComposerDefaultMovieHeight";
    static constexpr int formatVersion = 260;
    static constexpr int captureDevices = 4;

    // queue appends a command to the menu command queue (the extension's).
    explicit VXLPreferences(std::function<bool(const std::string&)> queue);
    ~VXLPreferences() override;

    // The one made by the program, or null.
    static VXLPreferences* shared();

    // Before launching finishes: the initial display-link switch.
    void earlyInitialize();
    // Once at launch, after the command queue exists (main thread).
    void initialize();
    // The defaults table, stored as "VXL_PREFERENCES" in place of anything.
    static void setDefaultPreferences();
    // A new dictionary of the defaults table.
    static VexaloPlist defaultPreferences();
    // The stored dictionary (a copy), or null when none or no dictionary.
    static VexaloPlist storedPreferences();
    // The MIDI sources listed again (the table reloads).
    void rescanDevices();
    // Main-thread pass: capture settings that waited for the manager.
    void mainThreadPeriodical();
    // Deletes the panel while the application still exists.
    void applicationWillTerminate();

    // --- The panel (VXLPreferencesPanel.cpp) -----------------------------------
    // Fills and shows the panel; builds it on first use.
    void show();
    // Stores and applies the panel's settings, then closes it.
    void ok();
    void cancel();
    void previewRatioChanged();
    void dmxDeviceChanged();
    void showRestartWarning(QLineEdit* sender);
    void showSelectDirectoryPanel();
    void selectDirectoryPanelDidEnd(int result, const QString& folder);
    void updateScreenshotPopup(const std::string& path);
    void videoCaptureDeviceChanged();
    void showVideoCaptureSetting();
    void updateVideoCaptureDeviceName();
    // Toggles whether the source of a row of the MIDI table is ignored.
    void enableClicked(int row);
    void dmxConnect();
    // Two decimal places, halves away from zero; "0" when value prints as
    // no number.
    static std::string floatToStringRound(float value);

    // The panel, once built (main thread).
    QDialog* panel() const;

    // --- State ------------------------------------------------------------------
    std::vector<std::string> mMIDIDeviceNames;
    std::vector<int32_t> mMIDIDeviceIDs;
    std::set<int32_t> mMIDIIgnoredIDs;
    std::array<float, captureDevices> mVideoCapturePrecision{1.0f, 1.0f, 1.0f, 1.0f};
    std::array<int, captureDevices> mVideoCaptureCodecAccuracy{2, 2, 2, 2};
    std::array<int, captureDevices> mVideoCaptureFPSLevel{2, 2, 2, 2};
    int mVideoCaptureDeviceNum = 0;
    std::string mScreenshotPath;
    // Capture settings waiting for the capture manager.
    bool captureSettingsPending = false;

private:
    friend class VXLPreferencesMidiModel;
    // Applies the capture settings of the four devices (the launch floor of
    // 0.1 on the scale when floored); false without a capture manager.
    bool applyCaptureSettings(bool floored);
    // The panel (VXLPreferencesPanel.cpp).
    void buildPanel();
    // The controls from a dictionary, as show does.
    void fillPanel(plist_t preferences);
    void keepShownCaptureDevice();
    void showCaptureDevice();
    void fillDMXControls();
    void reloadMidiTable();

    std::function<bool(const std::string&)> queueCommand;
    std::unique_ptr<VXLPreferencesListener> mListener;

    QPointer<QDialog> panelWindow;
    VXLPreferencesMidiModel* midiModel = nullptr;
    QLineEdit* mediaMemSizeField = nullptr;
    QLineEdit* mediaRemoveMaxMemoryField = nullptr;
    QLineEdit* mediaOpenProjectMaxMemField = nullptr;
    QButtonGroup* mappingUseDefaultConfig = nullptr;
    QCheckBox* softTakeOverCheckbox = nullptr;
    QTableView* midiDevices = nullptr;
    QCheckBox* alwaysIgnoreSound = nullptr;
    QCheckBox* smoothSound = nullptr;
    QComboBox* videoCaptureDevice = nullptr;
    QSlider* videoCaptureSlider = nullptr;
    QButtonGroup* videoCaptureFPSLevel = nullptr;
    QButtonGroup* videoCaptureCodeAccuracy = nullptr;
    QLabel* videoCaptureDeviceName = nullptr;
    QButtonGroup* antiAliasing = nullptr;
    QButtonGroup* previewPanelRatio = nullptr;
    QLineEdit* previewPanelCustomRatioNumText = nullptr;
    QLineEdit* previewPanelCustomRatioDenText = nullptr;
    QPushButton* videoSourceButton = nullptr;
    QLabel* warningImage = nullptr;
    QLabel* warningText = nullptr;
    QButtonGroup* dmxLanbox = nullptr;
    QLineEdit* dmxIPAddress = nullptr;
    QComboBox* dmxDeviceType = nullptr;
    QGroupBox* dmxusbproParameters = nullptr;
    QButtonGroup* dmxusbproSendMode = nullptr;
    QComboBox* dmxusbproPath = nullptr;
    QLineEdit* movieFolderMaxWidthText = nullptr;
    QLineEdit* movieFolderMaxHeightText = nullptr;
    QLineEdit* quartzWidthText = nullptr;
    QLineEdit* quartzHeightText = nullptr;
    QLineEdit* syphonWidthText = nullptr;
    QLineEdit* syphonHeightText = nullptr;
    QComboBox* screenshotPopup = nullptr;
};
