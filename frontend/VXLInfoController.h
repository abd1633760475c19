// The info window "Info": the versions of the program and of what it
// depends on (FFmpeg for movies, the bundle's Flash plug-in), the DMX
// interface of universe 0 with its values, and the MIDI sources.
//
// Tabs are told apart by the identifier each carries as its tab data: 1
// the versions, 2 DMX, 3 MIDI. The window refreshes the selected tab on a
// timer: every 1.0 s once shown, every 0.1 s on the DMX tab, every 1.0 s on
// the MIDI tab and not at all on another tab once one was chosen; closing
// the window stops it.
//
// Main thread only. The MIDI list is a copy of the MIDI manager's sources
// taken under its packet lock at each refresh.
#pragma once

#include <QWidget>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QTabWidget;
class QTableView;
class QTimer;
class VXLInfoTableModel;

class VXLInfoController : public QWidget {
    Q_OBJECT
public:
    enum TabIdentifier { versionsTab = 1, dmxTab = 2, midiTab = 3 };

    VXLInfoController();
    ~VXLInfoController() override;

    // Starts the 1.0 s timer when none runs, then shows the window.
    void showWindow();
    // The timer for the tab about to be selected (by its identifier).
    void tabViewWillSelect(int identifier);
    // Refreshes the selected tab.
    void update();

    // Rows and cells of the two tables.
    int numberOfDMXRows() const;
    QString dmxValue(int row, int column) const;
    int numberOfMIDIRows() const;
    QString midiValue(int row, int column) const;

    QTabWidget* mTabView = nullptr;
    QLabel* mVexaloVersion = nullptr;
    QLabel* mQuickTimeVersion = nullptr;
    QLabel* mFlashVersion = nullptr;
    QTableView* mDMXValuesTable = nullptr;
    QLabel* mDMXDeviceName = nullptr;
    QLabel* mDMXDeviceMode = nullptr;
    QLabel* mDMXDeviceSerial = nullptr;
    QLabel* mDMXDeviceFirmware = nullptr;
    QTableView* mMIDIDevicesTable = nullptr;
    std::vector<uint8_t> mDMXValues;
    QTimer* mTimer = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    int selectedIdentifier() const;
    void startTimer(int milliseconds);
    void updateDMX();
    void updateMIDI();

    VXLInfoTableModel* dmxModel = nullptr;
    VXLInfoTableModel* midiModel = nullptr;
    // (unique id, name) of each MIDI source at the last refresh.
    std::vector<std::pair<int32_t, std::string>> midiSources;
};
