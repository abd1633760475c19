/*
 * Shows a window with three tabs: program and library versions, the DMX device with its channel
 * values, and the MIDI sources. The versions are filled in once by the constructor, while a timer
 * calls update(), which refreshes just the selected tab. A refresh copies the manager's data into
 * members of the window and then resets the table's model. The models hold no data: they ask the
 * window for rows and cells through member function pointers, so the tables read those copies and
 * never a device.
 */
#include "VXLInfoController.h"

#include <QAbstractTableModel>
#include <QCloseEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>
#include <mutex>

#include "Ky3FlashTools.h"
#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerDMXUsbProDevice.h"
#include "Ky3PlayerMidiManager.h"
#include "VexaloVersion.h"

extern "C" {
#include <libavutil/avutil.h>
}

// A table whose rows and cells the window answers.
class VXLInfoTableModel : public QAbstractTableModel {
public:
    using Rows = int (VXLInfoController::*)() const;
    using Cell = QString (VXLInfoController::*)(int, int) const;

    // The window is also the model's QObject parent, so the model is deleted with it and the
    // reference does not outlive its target.
    VXLInfoTableModel(VXLInfoController& owner, Rows rowsOf, Cell cellOf, QStringList titles)
        : QAbstractTableModel(&owner), window(owner), rows(rowsOf), cell(cellOf), headers(std::move(titles))
    {
    }
    // A valid parent is a cell, and in a flat table cells have no children.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : (window.*rows)(); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(headers.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        // The row is checked against the present count, as the lists behind the table change size
        // between refreshes.
        if (!index.isValid() || role != Qt::DisplayRole || index.row() >= (window.*rows)())
            return {};
        return (window.*cell)(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= headers.size())
            return {};
        return headers.at(section);
    }
    // A full reset makes the view ask again for the row count and the cells it shows; a selection
    // in the table is lost with it.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

private:
    VXLInfoController& window;
    Rows rows;
    Cell cell;
    QStringList headers;
};

namespace {

QLabel* label(QWidget* parent, const char* name)
{
    auto* text = new QLabel(parent);
    text->setObjectName(name);
    // Paths and what devices say of themselves: shown as they are, never
    // taken for markup.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return text;
}

// Black text, or red for a failure.
void setText(QLabel* field, const QString& text, bool red = false)
{
    field->setText(text);
    // The colour is set on every call, so a field that was red for a failure turns black again
    // with the next good text.
    field->setStyleSheet(red ? "color: red;" : "color: black;");
}

QTableView* table(QWidget* parent, const char* name, VXLInfoTableModel* model)
{
    auto* view = new QTableView(parent);
    view->setObjectName(name);
    view->setModel(model);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return view;
}

}  // namespace

VXLInfoController::VXLInfoController()
{
    setObjectName("infoWindow");
    setWindowTitle("Info");
    setWindowFlag(Qt::Window);
    resize(420, 360);
    auto* layout = new QVBoxLayout(this);
    mTabView = new QTabWidget(this);
    mTabView->setObjectName("mTabView");
    layout->addWidget(mTabView);

    auto* versions = new QWidget(mTabView);
    auto* versionsForm = new QFormLayout(versions);
    mVexaloVersion = label(versions, "mVexaloVersion");
    mQuickTimeVersion = label(versions, "mQuickTimeVersion");
    mFlashVersion = label(versions, "mFlashVersion");
    versionsForm->addRow("Vexalo:", mVexaloVersion);
    versionsForm->addRow("FFmpeg:", mQuickTimeVersion);
    versionsForm->addRow("Flash plug-in:", mFlashVersion);
    // Each tab carries its identifier as tab data, and the code elsewhere compares that instead of
    // the index, so the tabs can change order freely.
    mTabView->tabBar()->setTabData(mTabView->addTab(versions, "Versions"), versionsTab);

    auto* dmx = new QWidget(mTabView);
    auto* dmxLayout = new QVBoxLayout(dmx);
    auto* dmxForm = new QFormLayout();
    mDMXDeviceName = label(dmx, "mDMXDeviceName");
    mDMXDeviceMode = label(dmx, "mDMXDeviceMode");
    mDMXDeviceSerial = label(dmx, "mDMXDeviceSerial");
    mDMXDeviceFirmware = label(dmx, "mDMXDeviceFirmware");
    dmxForm->addRow("Device:", mDMXDeviceName);
    dmxForm->addRow("Mode:", mDMXDeviceMode);
    dmxForm->addRow("Serial number:", mDMXDeviceSerial);
    dmxForm->addRow("Firmware:", mDMXDeviceFirmware);
    dmxLayout->addLayout(dmxForm);
    dmxModel = new VXLInfoTableModel(*this, &VXLInfoController::numberOfDMXRows, &VXLInfoController::dmxValue,
                                     {"Channel", "Value"});
    mDMXValuesTable = table(dmx, "mDMXValuesTable", dmxModel);
    dmxLayout->addWidget(mDMXValuesTable);
    mTabView->tabBar()->setTabData(mTabView->addTab(dmx, "DMX"), dmxTab);

    auto* midi = new QWidget(mTabView);
    auto* midiLayout = new QVBoxLayout(midi);
    midiModel = new VXLInfoTableModel(*this, &VXLInfoController::numberOfMIDIRows, &VXLInfoController::midiValue,
                                      {"#", "Unique ID", "Name"});
    mMIDIDevicesTable = table(midi, "mMIDIDevicesTable", midiModel);
    midiLayout->addWidget(mMIDIDevicesTable);
    mTabView->tabBar()->setTabData(mTabView->addTab(midi, "MIDI"), midiTab);

    mTimer = new QTimer(this);
    mTimer->setObjectName("mTimer");
    connect(mTimer, &QTimer::timeout, this, [this] { update(); });
    // Connected after the tabs were added, so the change of current tab caused by the first addTab
    // does not arrive here.
    connect(mTabView, &QTabWidget::currentChanged, this, [this](int index) {
        tabViewWillSelect(mTabView->tabBar()->tabData(index).toInt());
        update();
    });

    // The versions.
    setText(mVexaloVersion, QString::fromUtf8(vexalo::versionString()));
    setText(mQuickTimeVersion, QString::fromUtf8(av_version_info()));
    const std::string flash = Ky3FlashTools::pluginPath();
    std::error_code error;
    // With the error_code argument exists() reports a failing path as false instead of throwing.
    if (!flash.empty() && std::filesystem::exists(flash, error))
        setText(mFlashVersion, QString::fromStdString(flash));
    else
        setText(mFlashVersion, "Not found", true);
    update();
}

VXLInfoController::~VXLInfoController() = default;

void VXLInfoController::showWindow()
{
    // A timer that is running keeps its rate, such as the 100 milliseconds of the DMX tab.
    if (!mTimer->isActive())
        startTimer(1000);
    show();
    raise();
    activateWindow();
}

void VXLInfoController::startTimer(int milliseconds)
{
    mTimer->start(milliseconds);
}

void VXLInfoController::tabViewWillSelect(int identifier)
{
    // The versions do not change while the program runs, so their tab leaves the timer stopped.
    mTimer->stop();
    if (identifier == dmxTab)
        startTimer(100);
    else if (identifier == midiTab)
        startTimer(1000);
}

int VXLInfoController::selectedIdentifier() const
{
    return mTabView->tabBar()->tabData(mTabView->currentIndex()).toInt();
}

void VXLInfoController::update()
{
    switch (selectedIdentifier()) {
    case dmxTab:
        updateDMX();
        break;
    case midiTab:
        updateMIDI();
        break;
    default:
        break;
    }
}

void VXLInfoController::updateDMX()
{
    Ky3PlayerDMXManager* manager = Ky3PlayerDMXManager::getDMXManager();
    // The cast gives null for a missing device as well as for one of another type, and both are
    // shown as "None".
    auto* device = manager != nullptr ? dynamic_cast<Ky3PlayerDMXUsbProDevice*>(manager->getDevice(0)) : nullptr;
    if (device != nullptr) {
        setText(mDMXDeviceName, "ENTTEC DMX USB PRO");
        // A failed device is not asked for its serial number or firmware.
        if (device->isFailed()) {
            setText(mDMXDeviceMode, "Failed", true);
            setText(mDMXDeviceSerial, "-");
            setText(mDMXDeviceFirmware, "-");
        } else {
            const std::array<uint8_t, 4> serial = device->getSerialNumber();
            const std::array<uint8_t, 2> firmware = device->getFirmwareVersion();
            char text[16];
            // The bytes are printed last to first: 78, 56, 34, 12 (hex) become "12345678". Eight
            // digits and the terminator fit in the 16 characters.
            std::snprintf(text, sizeof text, "%02x%02x%02x%02x", serial[3], serial[2], serial[1], serial[0]);
            setText(mDMXDeviceSerial, text);
            std::snprintf(text, sizeof text, "%d.%d", firmware[0], firmware[1]);
            setText(mDMXDeviceFirmware, text);
            setText(mDMXDeviceMode, device->isSendMode() ? "Send" : "Receive");
        }
    } else {
        setText(mDMXDeviceName, "None");
        setText(mDMXDeviceMode, "");
        setText(mDMXDeviceSerial, "-");
        setText(mDMXDeviceFirmware, "-");
    }
    // Read independently of the cast above, so the table can show values even when the device is
    // listed as "None".
    mDMXValues = manager != nullptr ? manager->getDMXValues(0) : std::vector<uint8_t>();
    dmxModel->reload();
}

void VXLInfoController::updateMIDI()
{
    midiSources.clear();
    if (Ky3PlayerMidiManager* manager = Ky3PlayerMidiManager::getMidiManager()) {
        // Held only while the ids and names are copied, and released before the model reloads; the
        // table then works on the copy without the lock.
        std::lock_guard<std::mutex> hold(manager->packetLock);
        for (const Ky3PlayerMidiSource& source : manager->sources)
            midiSources.emplace_back(source.uniqueID, source.name);
    }
    midiModel->reload();
}

int VXLInfoController::numberOfDMXRows() const
{
    // Element 0 is not shown as a channel, so 513 values give 512 rows. The size test keeps an
    // empty vector from wrapping around in the unsigned subtraction.
    return mDMXValues.size() > 1 ? static_cast<int>(mDMXValues.size() - 1) : 0;
}

QString VXLInfoController::dmxValue(int row, int column) const
{
    if (row < 0 || row >= numberOfDMXRows())
        return {};
    // Row 0 is channel 1 and shows element 1. Both branches of the conditional become int, so the
    // byte is written as a number and not as a character.
    return QString::number(column == 0 ? row + 1 : mDMXValues[static_cast<std::size_t>(row) + 1]);
}

int VXLInfoController::numberOfMIDIRows() const
{
    return static_cast<int>(midiSources.size());
}

QString VXLInfoController::midiValue(int row, int column) const
{
    if (row < 0 || row >= numberOfMIDIRows())
        return {};
    const auto& [id, name] = midiSources[static_cast<std::size_t>(row)];
    switch (column) {
    case 0:
        // These rows count from 0, unlike the DMX channels.
        return QString::number(row);
    case 1: {
        char text[16];
        // The cast makes a negative id print as eight digits: -1 becomes ffffffff.
        std::snprintf(text, sizeof text, "%08x", static_cast<uint32_t>(id));
        return text;
    }
    case 2:
        return QString::fromStdString(name);
    default:
        return {};
    }
}

void VXLInfoController::closeEvent(QCloseEvent* event)
{
    // A closed window needs no polling; showWindow starts the timer again.
    mTimer->stop();
    QWidget::closeEvent(event);
}
