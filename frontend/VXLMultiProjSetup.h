// The multi-output setup: how the composition is cut into clips and which
// clips go to which of eight output screens, and the window in which the
// user edits it (with the clip editor, VXLMultiProjClipView).
//
// The setup is one property-list dictionary ("ENABLED", "SHOW_INFO_IN_PREVIEW",
// "SNAP", "SCREENS" of eight screens, "CLIPS" of at least one clip, and the
// scripts' output windows under "WINDOWS"), stored as the user default
// "VXL_MULTIOUTPUT" and exchanged as ".vxo" files. A copy goes to the
// scripts' "screenClipUpdate" after every change; "getMultiPanelDict" tells
// where the scripts' output windows are before an export and at quit.
//
// Threads: the window, the clip editor, import, export and storing run on
// the main thread; pyUpdate runs on the render thread every third tick.
// They meet only through the atomics dirty and dirty2 and through lock,
// which guards the copy for the scripts, the one-shot flags and the window
// list waiting for the main thread (held only to swap them, never across a
// script call). setDirty2 is the one wait: at most 20 x 5 ms on the main
// thread, holding nothing, for the render thread to fetch the window list.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>

#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "VexaloPropertyList.h"

class QCheckBox;
class QColorDialog;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class VXLMultiProjClipView;

// What the setup asks of the scripts (render thread). The program's calls
// go to functions of the script module; tests put their own in.
class VXLMultiProjScripts {
public:
    virtual ~VXLMultiProjScripts() = default;
    // The answer of "getMultiPanelDict" when it is a dictionary, else null.
    virtual VexaloPlist getMultiPanelDict();
    // "screenClipUpdate" with the setup.
    virtual void screenClipUpdate(plist_t setup);
};

class VXLMultiProjSetup : public QObject {
    Q_OBJECT
public:
    static constexpr const char* prefsKey = "VXL_MULTIOUTPUT";
    static constexpr int screenCount = 8;

    // Reads the stored setup (the default when there is none, or one without
    // clips or screens), builds the window (not shown), stores the setup and
    // registers as the shared setup. scripts: null for the script module's.
    explicit VXLMultiProjSetup(VXLMultiProjScripts* scripts = nullptr);
    ~VXLMultiProjSetup() override;

    // The one made by the program, or null.
    static VXLMultiProjSetup* sharedSetup();

    // The default setup and a new clip.
    static VexaloPlist defaultSetup();
    static VexaloPlist newClip();
    // Whether a dictionary is a setup this window can show: a non-empty
    // "CLIPS" of clip dictionaries and "SCREENS" of screen dictionaries, and
    // every value it has of the kind its key wants. why says what is wrong.
    static bool isUsableSetup(plist_t setup, std::string& why);
    // Two decimals, halves away from zero; "0" for what prints as no number.
    static std::string floatToStringRound(double value);
    // The width / height of a ratio name; -1 for "Free", 0 for no ratio.
    static double ratioOfTag(int tag);

    // --- The model (main thread) -------------------------------------------
    plist_t setup() const { return setupDict.get(); }
    int clipCount() const;
    // The clip at index, or null.
    plist_t clipDict(int index) const;
    // The current clip's dictionary (never null).
    plist_t currentClipDict() const;
    int currentClipIndex() const { return clip; }
    double currentRatio() const { return ratio; }
    bool snapEnabled() const;

    // --- Window and dictionary ---------------------------------------------
    QWidget* window() const { return mainWindow; }
    VXLMultiProjClipView* clipView() const { return clipPosView; }
    void show();
    void UIToDict();
    void dictToUI();
    void selectClip(int index);
    void applyCurrentClipRatio();
    void applyCurrentClipRatioHeightFirst();
    // Snaps the current clip's edges to those of the other clips (see the
    // clip editor): into "TX", "TY", "TW", "TH" while temporary, else into
    // the clip itself.
    void snapToGrid(bool temporary, bool moveMode);
    void redrawClipView();

    // --- Actions of the window ---------------------------------------------
    void addClip();
    void removeClip();
    void currentClipChanged();
    void clipPosNeedsUpdate();
    void updateClipRatio();
    void hideAllClipPreview() { setAllClipPreview(false); }
    void showAllClipPreview() { setAllClipPreview(true); }
    void resetWindowsLocation();
    // A field's text changed by the user.
    void controlTextDidChange(QLineEdit* field);
    // The well's colour chosen in the colour dialog.
    void setWellColor(const QColor& color);
    QColor wellColor() const;
    // The save and open dialogs (window-modal, not native).
    void exportAction();
    void importAction();

    // --- Files -------------------------------------------------------------
    // Writes the setup, with fresh output windows, through a temporary file
    // and a rename; a failure is told in a message and a log line.
    bool exportFileSetup(const std::string& path);
    // Reads a setup; a file that is no usable setup is refused with one
    // message and one log line, and the current setup stays.
    bool importFileSetup(const std::string& path);

    // --- The scripts -------------------------------------------------------
    // The setup to be sent again (main thread), with the frame of this
    // window under "SETUP_WINDOW" (left, bottom, width, height, y-up
    // screen points) while it shows: the scripts open windows clear of it.
    void setDirty();
    // Asks the render thread for the output windows and waits for them at
    // most about 100 ms (main thread).
    void setDirty2();
    // Stores the setup as the user default.
    void saveToPrefs();
    // Render thread, every third tick: fetches the output windows when
    // asked, sends the setup when it changed.
    void pyUpdate();
    // What the scripts get next (a copy), for the tests; null before setDirty.
    VexaloPlist scriptCopy();

    std::atomic<bool> dirty{false};
    std::atomic<bool> dirty2{false};

    // Outlets.
    QWidget* mainWindow = nullptr;
    VXLMultiProjClipView* clipPosView = nullptr;
    QCheckBox* enabled = nullptr;
    QComboBox* currentClip = nullptr;
    QComboBox* clipRatio = nullptr;
    std::array<QComboBox*, screenCount> output{};
    std::array<QLabel*, screenCount> outputText{};
    std::array<QComboBox*, screenCount> clipToOutput{};
    std::array<QComboBox*, screenCount> clipToOutputB{};
    std::array<QComboBox*, screenCount> clipToOutputC{};
    QCheckBox* showInfoInPreview = nullptr;
    QCheckBox* snapToGridBox = nullptr;
    QCheckBox* showInPreview = nullptr;
    QLineEdit* clipPosX = nullptr;
    QLineEdit* clipPosY = nullptr;
    QLineEdit* clipPosWidth = nullptr;
    QLineEdit* clipPosHeight = nullptr;
    QPushButton* clipPreviewColor = nullptr;
    QLabel* nclipsCaption = nullptr;
    QPushButton* addClipButton = nullptr;
    QPushButton* removeClipButton = nullptr;

private:
    void buildWindow();
    void updateClipsPopup();
    void updateNClips();
    void setAllClipPreview(bool on);
    void applyRatio(bool heightFirst);
    // Moves the output windows the render thread fetched into the setup.
    void takeWindows();
    void storeInPrefs();
    // The well's colour (red, green, blue, alpha from 0 to 1) shown,
    // without telling anyone.
    void showWellColor(const std::array<double, 4>& rgba);
    // A number in a field, two decimals.
    void showNumber(QLineEdit* field, double value);
    // A message in front of the window and one log line.
    void tell(const QString& message);
    // Under lock: the one-shot flag to go out with the next copy.
    void sendOnce(const char* key);

    VexaloPlist setupDict;
    int clip = 0;
    double ratio = 4.0 / 3.0;
    std::array<double, 4> clipRGBA{1, 1, 1, 0.6};
    QLineEdit* typing = nullptr;  // the field whose text the user is changing
    QPointer<QColorDialog> colorDialog;
    VXLMultiProjScripts* scripts;
    VXLMultiProjScripts ownScripts;

    std::mutex lock;
    VexaloPlist pySetupDict;     // lock
    VexaloPlist pendingWindows;  // lock: fetched, not yet in setupDict
    bool winLocationOnce = false;       // lock
    bool resetWinLocationOnce = false;  // lock
};
