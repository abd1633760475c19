// The preferences panel: a dialog built here as the front end's other
// windows are, each control named after its outlet (objectName), matrices as
// button groups whose ids are their rows or columns.
#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "Ky3PlayerDMX.h"
#include "Ky3PlayerDMXManager.h"
#include "Ky3PlayerDMXUsbProDevice.h"
#include "Ky3PlayerMediaManager.h"
#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerMidiManager.h"
#include "Ky3PlayerVideoCapture.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "Ky3QTTools.h"
#include "Ky3SysVersion.h"
#include "VXLPreferences.h"
#include "VXLPreferencesValues.h"
#include "VexaloFileDialogIcons.h"
#include "VexaloUserDefaults.h"

using namespace VXLPreferencesValues;

// The MIDI sources: column 0 the name, column 1 checked while the source is
// listened to; checking toggles the source in the ignored set.
class VXLPreferencesMidiModel : public QAbstractTableModel {
public:
    // The model keeps no rows of its own: it reads the owner's lists and ignored set at each call,
    // so the owner has to call reload whenever it replaces the lists.
    VXLPreferencesMidiModel(VXLPreferences& owner, QObject* parent) : QAbstractTableModel(parent), preferences(owner) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
        // The table is flat. Qt asks for the children of a row by passing it as the parent, and
        // the answer there must be 0.
        return parent.isValid() ? 0 : static_cast<int>(preferences.mMIDIDeviceIDs.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 2; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const std::size_t row = static_cast<std::size_t>(index.row());
        // An invalid index has row -1, which becomes a huge number in the cast above; both tests
        // keep it away from the vectors.
        if (!index.isValid() || row >= preferences.mMIDIDeviceIDs.size())
            return {};
        if (index.column() == 0)
            return role == Qt::DisplayRole && row < preferences.mMIDIDeviceNames.size()
                       ? QVariant(QString::fromStdString(preferences.mMIDIDeviceNames[row]))
                       : QVariant();
        // The set holds the ignored sources, so the check mark is its opposite: an ID missing from
        // the set shows as checked.
        const bool listened = preferences.mMIDIIgnoredIDs.count(preferences.mMIDIDeviceIDs[row]) == 0;
        if (role == Qt::CheckStateRole)
            return listened ? Qt::Checked : Qt::Unchecked;
        if (role == Qt::EditRole)
            return listened ? 1 : 0;
        return {};
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::NoItemFlags;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Without this flag a view does not turn a click on the box into a setData call.
        if (index.column() == 1)
            flags |= Qt::ItemIsUserCheckable;
        return flags;
    }
    // Toggles the source and disregards the value handed in, so two calls with the same value
    // cancel each other out. Names and other roles cannot be edited.
    bool setData(const QModelIndex& index, const QVariant&, int role) override
    {
        if (!index.isValid() || index.column() != 1 || role != Qt::CheckStateRole)
            return false;
        preferences.enableClicked(index.row());
        // enableClicked changes only the set and tells no view, so the repaint has to be asked for
        // here.
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return section == 0 ? QStringLiteral("MIDI Source") : QStringLiteral("Listen");
    }
    // rescanDevices has already replaced the lists when this runs. The empty reset makes the views
    // drop what they know and ask for rows and data again.
    void reload()
    {
        beginResetModel();
        endResetModel();
    }

private:
    VXLPreferences& preferences;
};

namespace {

// The position in this table is the button's id in the antiAliasing group, and the text is what
// gets stored. The order must match the titles given in buildPanel.
const char* const antialiasingTexts[] = {"NONE", "MULTISAMPLE_2", "MULTISAMPLE_4", "MULTISAMPLE_6"};
// Indexed by the button ids of previewPanelRatio in the same way. "Custom" must stay at position
// 5, which previewRatioChanged tests for.
const char* const ratioTexts[] = {"4/3", "16/9", "16/10", "8/3", "4/1", "Custom"};
constexpr int sliderSteps = 1000;  // the capture slider's steps from 0 to 1

QLineEdit* lineEdit(QWidget* parent, const char* name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    return field;
}

// A field followed by its unit (a label named after the field, "Unit" added).
QWidget* withUnit(QLineEdit* field, const char* unit)
{
    auto* row = new QWidget(field->parentWidget());
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    // The field moves from the page into the row, so that the layout can manage it; its old parent
    // was needed first, as the parent of the row itself.
    field->setParent(row);
    layout->addWidget(field, 1);
    auto* label = new QLabel(QString::fromUtf8(unit), row);
    label->setObjectName(field->objectName() + "Unit");
    layout->addWidget(label);
    return row;
}

// Makes one radio button per title, with ids counting from 0 in the order given. Other code stores
// these ids or uses them as table positions, so reordering titles changes the meaning of a choice.
// The group also keeps its buttons exclusive among themselves, although several groups share one
// parent widget. The third button of "antiAliasing" is named "antiAliasing_2".
QButtonGroup* buttonGroup(QWidget* parent, QBoxLayout* layout, const char* name,
                          std::initializer_list<const char*> titles)
{
    auto* group = new QButtonGroup(parent);
    group->setObjectName(name);
    int id = 0;
    for (const char* title : titles) {
        auto* button = new QRadioButton(QString::fromUtf8(title), parent);
        button->setObjectName(QString("%1_%2").arg(name).arg(id));
        group->addButton(button, id++);
        layout->addWidget(button);
    }
    return group;
}

// Checks the button with this id; an id without a button leaves the choice as it was. Checking by
// code does not send idClicked, so a caller that depends on previewRatioChanged has to call it
// afterwards.
void select(QButtonGroup* group, int id)
{
    if (QAbstractButton* button = group->button(id))
        button->setChecked(true);
}

// A field's leading integer, as a number field reads it ("" and text give
// 0), saturated to 32 bits.
int fieldInteger(const QLineEdit* field)
{
    const std::string text = field->text().trimmed().toStdString();
    const char* begin = text.c_str();
    // from_chars accepts a minus sign but no plus, so a typed "+640" would otherwise read as 0.
    if (*begin == '+')
        ++begin;
    long long value = 0;
    // Reading stops at the first character that does not belong to the number: "640px" gives 640.
    const auto [end, error] = std::from_chars(begin, text.c_str() + text.size(), value);
    // The number does not even fit 64 bits, and value was left untouched; only the sign still
    // tells which limit to return.
    if (error == std::errc::result_out_of_range)
        return begin[0] == '-' ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    if (error != std::errc())
        return 0;
    // Fits 64 bits but perhaps not 32: "3000000000" becomes 2147483647.
    return static_cast<int>(std::clamp<long long>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A field's leading decimal number; 0 when it holds none.
double fieldReal(const QLineEdit* field)
{
    const std::string text = field->text().trimmed().toStdString();
    const char* begin = text.c_str();
    if (*begin == '+')
        ++begin;
    double value = 0;
    const auto [end, error] = std::from_chars(begin, text.c_str() + text.size(), value);
    // from_chars also accepts "inf" and "nan", which must not reach the stored settings; both come
    // back as 0.
    return error == std::errc() && std::isfinite(value) ? value : 0.0;
}

void setField(QLineEdit* field, long long value)
{
    field->setText(QString::number(value));
}

// A stored top-level integer of the user defaults, or 0.
int storedDefault(const char* key)
{
    VexaloPlist stored = VexaloUserDefaults::standardUserDefaults().objectForKey(key);
    return integerOfNode(stored.get()).value_or(0);
}

// A field whose negative value is written back as its absolute value.
int absoluteField(QLineEdit* field)
{
    const int value = fieldInteger(field);
    // The text is rewritten only for a negative value, so -640 turns into 640 while other input
    // stays as typed.
    if (value < 0)
        setField(field, absolute(value));
    return absolute(value);
}

// A tooltip that shows text as it is: Qt takes a tooltip that looks like
// markup for rich text (and would read the images it names from any path),
// so such a text is given as rich text that says it literally.
QString plainToolTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Escaping makes the markup show as characters, and pre-wrap keeps runs of spaces that rich
    // text would otherwise fold into one.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() + QStringLiteral("</p>");
}

}  // namespace

// Creates the dialog with its five tabs and the bottom row, once; later calls return at once. The
// controls get no stored values here, that is left to fillPanel and fillDMXControls. Connections
// are made at the end, when every control they reach exists, and the two closing calls bring the
// dependent controls in line with the initial choices.
void VXLPreferences::buildPanel()
{
    if (panelWindow != nullptr)
        return;
    // The dialog has no parent widget, so it is deleted explicitly, by applicationWillTerminate or
    // the destructor. Its controls are owned by their Qt parents and go with it.
    auto* dialog = new QDialog();
    // Held in a QPointer that turns null when the dialog dies, which is why so many methods here
    // begin by testing it.
    panelWindow = dialog;
    dialog->setObjectName("preferencesPanel");
    dialog->setWindowTitle("Vexalo Preferences");
    auto* layout = new QVBoxLayout(dialog);
    auto* tabs = new QTabWidget(dialog);
    tabs->setObjectName("preferencesTabs");
    layout->addWidget(tabs);

    // Media.
    auto* media = new QWidget(tabs);
    auto* mediaForm = new QFormLayout(media);
    mediaMemSizeField = lineEdit(media, "mediaMemSizeField");
    mediaRemoveMaxMemoryField = lineEdit(media, "mediaRemoveMaxMemoryField");
    mediaOpenProjectMaxMemField = lineEdit(media, "mediaOpenProjectMaxMemField");
    movieFolderMaxWidthText = lineEdit(media, "movieFolderMaxWidthText");
    movieFolderMaxHeightText = lineEdit(media, "movieFolderMaxHeightText");
    quartzWidthText = lineEdit(media, "quartzWidthText");
    quartzHeightText = lineEdit(media, "quartzHeightText");
    alwaysIgnoreSound = new QCheckBox("Open movies without their sound", media);
    alwaysIgnoreSound->setObjectName("alwaysIgnoreSound");
    smoothSound = new QCheckBox("Smooth sound", media);
    smoothSound->setObjectName("smoothSound");
    mediaForm->addRow("Media memory size:", withUnit(mediaMemSizeField, "MB"));
    mediaForm->addRow("Memory for media:", withUnit(mediaRemoveMaxMemoryField, "% of the memory"));
    mediaForm->addRow("Memory when opening a project:", withUnit(mediaOpenProjectMaxMemField, "MB"));
    mediaForm->addRow("Movie folder width:", movieFolderMaxWidthText);
    mediaForm->addRow("Movie folder height:", movieFolderMaxHeightText);
    mediaForm->addRow("Composition movie width:", quartzWidthText);
    mediaForm->addRow("Composition movie height:", quartzHeightText);
    mediaForm->addRow(alwaysIgnoreSound);
    mediaForm->addRow(smoothSound);
    tabs->addTab(media, "Media");

    // Video capture.
    auto* capture = new QWidget(tabs);
    auto* captureForm = new QFormLayout(capture);
    videoCaptureDevice = new QComboBox(capture);
    videoCaptureDevice->setObjectName("videoCaptureDevice");
    // Users see the numbers 1 to 4, while the item data carries the index 0 to 3 that the keys and
    // arrays use.
    for (int n = 0; n < captureDevices; ++n)
        videoCaptureDevice->addItem(QString("Video Capture %1").arg(n + 1), n);
    videoCaptureDeviceName = new QLabel("None", capture);
    // The name a device gives itself: shown as it is, never taken for markup.
    videoCaptureDeviceName->setTextFormat(Qt::PlainText);
    videoCaptureDeviceName->setObjectName("videoCaptureDeviceName");
    videoCaptureSlider = new QSlider(Qt::Horizontal, capture);
    videoCaptureSlider->setObjectName("videoCaptureSlider");
    // A slider has whole steps only, so a precision between 0 and 1 is scaled by 1000: 0.75 sits
    // at step 750.
    videoCaptureSlider->setRange(0, sliderSteps);
    auto* fpsRow = new QHBoxLayout();
    videoCaptureFPSLevel = buttonGroup(capture, fpsRow, "videoCaptureFPSLevel", {"Low", "Medium", "High"});
    auto* codecRow = new QHBoxLayout();
    videoCaptureCodeAccuracy = buttonGroup(capture, codecRow, "videoCaptureCodeAccuracy", {"Low", "Medium", "High"});
    videoSourceButton = new QPushButton("Video Source...", capture);
    videoSourceButton->setObjectName("videoSourceButton");
    // Push buttons in a dialog are automatic defaults unless told otherwise, and Enter could then
    // press this one instead of OK.
    videoSourceButton->setAutoDefault(false);
    captureForm->addRow("Device:", videoCaptureDevice);
    captureForm->addRow("Source:", videoCaptureDeviceName);
    captureForm->addRow("Precision:", videoCaptureSlider);
    captureForm->addRow("Frame rate:", fpsRow);
    captureForm->addRow("Scaling quality:", codecRow);
    captureForm->addRow(videoSourceButton);
    tabs->addTab(capture, "Video Capture");

    // MIDI.
    auto* midi = new QWidget(tabs);
    auto* midiLayout = new QVBoxLayout(midi);
    auto* mappingRow = new QHBoxLayout();
    // Button 0 means that the default mapping is loaded, but that choice is stored as 1. fillPanel
    // and ok both turn the number round.
    mappingUseDefaultConfig =
        buttonGroup(midi, mappingRow, "mappingUseDefaultConfig", {"Load the default mapping at start", "Start without mapping"});
    midiLayout->addLayout(mappingRow);
    softTakeOverCheckbox = new QCheckBox("Soft takeover of mapped MIDI values", midi);
    softTakeOverCheckbox->setObjectName("softTakeOverCheckbox");
    midiLayout->addWidget(softTakeOverCheckbox);
    midiDevices = new QTableView(midi);
    midiDevices->setObjectName("midiDevices");
    // The table is the model's parent, so the model is deleted together with the panel.
    midiModel = new VXLPreferencesMidiModel(*this, midiDevices);
    midiDevices->setModel(midiModel);
    midiDevices->setSelectionBehavior(QAbstractItemView::SelectRows);
    midiDevices->setSelectionMode(QAbstractItemView::SingleSelection);
    midiDevices->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    midiLayout->addWidget(midiDevices);
    tabs->addTab(midi, "MIDI");

    // DMX.
    auto* dmx = new QWidget(tabs);
    auto* dmxLayout = new QVBoxLayout(dmx);
    dmxDeviceType = new QComboBox(dmx);
    dmxDeviceType->setObjectName("dmxDeviceType");
    dmxDeviceType->addItems({"None", "ENTTEC DMX USB PRO"});
    dmxLayout->addWidget(dmxDeviceType);
    dmxusbproParameters = new QGroupBox("DMX USB Pro", dmx);
    dmxusbproParameters->setObjectName("dmxusbproParameters");
    auto* proLayout = new QVBoxLayout(dmxusbproParameters);
    auto* modeRow = new QHBoxLayout();
    dmxusbproSendMode = buttonGroup(dmxusbproParameters, modeRow, "dmxusbproSendMode", {"Receive", "Send"});
    proLayout->addLayout(modeRow);
    dmxusbproPath = new QComboBox(dmxusbproParameters);
    dmxusbproPath->setObjectName("dmxusbproPath");
    // Editable, so that a path missing from the candidate list can be typed in.
    dmxusbproPath->setEditable(true);
    proLayout->addWidget(dmxusbproPath);
    dmxLayout->addWidget(dmxusbproParameters);
    auto* lanbox = new QGroupBox("LanBox", dmx);
    auto* lanboxLayout = new QVBoxLayout(lanbox);
    auto* slotRow = new QHBoxLayout();
    dmxLanbox = buttonGroup(lanbox, slotRow, "dmxLanbox", {"1", "2", "3", "4", "5", "6"});
    // The LanBox slot and address are neither stored by ok nor filled by fillPanel; they serve
    // only dmxConnect, and the slot starts at the first button.
    select(dmxLanbox, 0);
    lanboxLayout->addLayout(slotRow);
    dmxIPAddress = lineEdit(lanbox, "dmxIPAddress");
    lanboxLayout->addWidget(dmxIPAddress);
    auto* connectButton = new QPushButton("Connect", lanbox);
    connectButton->setObjectName("dmxConnect");
    connectButton->setAutoDefault(false);
    lanboxLayout->addWidget(connectButton);
    dmxLayout->addWidget(lanbox);
    tabs->addTab(dmx, "DMX");

    // Output.
    auto* output = new QWidget(tabs);
    auto* outputLayout = new QVBoxLayout(output);
    auto* aaRow = new QHBoxLayout();
    // These titles stand for the entries of antialiasingTexts, position by position.
    antiAliasing = buttonGroup(output, aaRow, "antiAliasing", {"None", "2x", "4x", "6x"});
    outputLayout->addWidget(new QLabel("Antialiasing:", output));
    outputLayout->addLayout(aaRow);
    auto* ratioColumn = new QVBoxLayout();
    previewPanelRatio = buttonGroup(output, ratioColumn, "previewPanelRatio", {"4/3", "16/9", "16/10", "8/3", "4/1", "Custom"});
    outputLayout->addWidget(new QLabel("Preview ratio:", output));
    outputLayout->addLayout(ratioColumn);
    auto* customRow = new QHBoxLayout();
    previewPanelCustomRatioNumText = lineEdit(output, "previewPanelCustomRatioNumText");
    previewPanelCustomRatioDenText = lineEdit(output, "previewPanelCustomRatioDenText");
    customRow->addWidget(previewPanelCustomRatioNumText);
    customRow->addWidget(new QLabel("/", output));
    customRow->addWidget(previewPanelCustomRatioDenText);
    outputLayout->addLayout(customRow);
    auto* syphonForm = new QFormLayout();
    // Although disabled, both fields are still filled from the dictionary and read back by ok, so
    // the sizes are not lost when the new dictionary replaces the old.
    syphonWidthText = lineEdit(output, "syphonWidthText");
    syphonHeightText = lineEdit(output, "syphonHeightText");
    // No frame-sharing server exists on this platform.
    syphonWidthText->setEnabled(false);
    syphonHeightText->setEnabled(false);
    syphonForm->addRow("Shared output width:", syphonWidthText);
    syphonForm->addRow("Shared output height:", syphonHeightText);
    outputLayout->addLayout(syphonForm);
    screenshotPopup = new QComboBox(output);
    screenshotPopup->setObjectName("screenshotPopup");
    // Item 0 is a placeholder for the current folder, which updateScreenshotPopup fills in; any
    // other item opens the folder chooser.
    screenshotPopup->addItem(QString());
    screenshotPopup->addItem("Other...");
    outputLayout->addWidget(new QLabel("Screenshots:", output));
    outputLayout->addWidget(screenshotPopup);
    tabs->addTab(output, "Output");

    // The restart warning and the answers.
    auto* bottom = new QHBoxLayout();
    warningImage = new QLabel(dialog);
    warningImage->setObjectName("warningImage");
    warningImage->setPixmap(dialog->style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(24, 24));
    warningText = new QLabel("Restart Vexalo for this change to take effect.", dialog);
    warningText->setObjectName("warningText");
    // Both warning labels stay hidden until showRestartWarning finds a changed size.
    warningImage->hide();
    warningText->hide();
    bottom->addWidget(warningImage);
    bottom->addWidget(warningText, 1);
    auto* cancelButton = new QPushButton("Cancel", dialog);
    cancelButton->setObjectName("cancel");
    cancelButton->setAutoDefault(false);
    auto* okButton = new QPushButton("OK", dialog);
    okButton->setObjectName("ok");
    okButton->setDefault(true);
    bottom->addWidget(cancelButton);
    bottom->addWidget(okButton);
    layout->addLayout(bottom);

    connect(okButton, &QPushButton::clicked, this, [this] { ok(); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { cancel(); });
    // Escape and the window's close button reject the dialog, so they take the same path as the
    // Cancel button.
    connect(dialog, &QDialog::rejected, this, [this] { cancel(); });
    // Sent for user clicks only, so code that selects a ratio calls previewRatioChanged itself.
    connect(previewPanelRatio, &QButtonGroup::idClicked, this, [this] { previewRatioChanged(); });
    connect(dmxDeviceType, &QComboBox::currentIndexChanged, this, [this] { dmxDeviceChanged(); });
    // Sent when the index really changes, by the user or by code, and after the combo box already
    // shows the new device.
    connect(videoCaptureDevice, &QComboBox::currentIndexChanged, this, [this] { videoCaptureDeviceChanged(); });
    connect(videoSourceButton, &QPushButton::clicked, this, [this] { showVideoCaptureSetting(); });
    connect(connectButton, &QPushButton::clicked, this, [this] { dmxConnect(); });
    // activated reports user choices only, so setting the index back to 0 in code does not open
    // the chooser again.
    connect(screenshotPopup, &QComboBox::activated, this, [this](int index) {
        if (index != 0)
            showSelectDirectoryPanel();
    });
    // The size fields only: the memory settings take effect with OK.
    for (QLineEdit* field : {movieFolderMaxWidthText, movieFolderMaxHeightText, quartzWidthText, quartzHeightText,
                             syphonWidthText, syphonHeightText})
        connect(field, &QLineEdit::editingFinished, this, [this, field] { showRestartWarning(field); });
    // No ratio is checked yet, so checkedId is -1 and the custom fields start disabled; the DMX
    // group starts hidden, as "None" is selected.
    dmxDeviceChanged();
    previewRatioChanged();
}

void VXLPreferences::reloadMidiTable()
{
    // The MIDI sources can be rescanned while there is no panel, before it is built or after it is
    // deleted.
    if (midiModel != nullptr)
        midiModel->reload();
}

// Sets the controls from dict, with a fallback for each value it lacks, and leaves the store
// alone. The MIDI table and the DMX controls are not covered: show fills those from the running
// managers.
void VXLPreferences::fillPanel(plist_t dict)
{
    if (panelWindow == nullptr)
        return;
    mediaMemSizeField->setText(QString::fromStdString(floatToStringRound(static_cast<float>(number(dict, "MEDIA_SIZE_FOR_MEMORY").value_or(0)))));
    // Any number but 0 selects button 0, "Load the default mapping at start"; 0 selects button 1.
    select(mappingUseDefaultConfig, integer(dict, "MAPPING_USE_DEFAULT_CONFIG").value_or(1) != 0 ? 0 : 1);
    softTakeOverCheckbox->setChecked(integer(dict, "MIDI_SOFT_TAKEOVER").value_or(0) != 0);
    alwaysIgnoreSound->setChecked(integer(dict, "MEDIA_IGNORE_SOUND_CHANNEL").value_or(0) != 0);
    smoothSound->setChecked(integer(dict, "SMOOTH_SOUND").value_or(0) != 0);

    // The controls show one device at a time, so only the keys of the device chosen in the combo
    // box are read.
    const int device = videoCaptureDevice->currentData().toInt();
    // Clamped before scaling so that the step stays within the slider. Rounding matters because ok
    // stores floats: 0.29 comes back as about 0.28999999, which truncation would put at step 289
    // instead of 290.
    videoCaptureSlider->setValue(static_cast<int>(std::lround(
        std::clamp(number(dict, captureKey("CAPTURE_PRECISION", device).c_str()).value_or(1.0), 0.0, 1.0) * sliderSteps)));
    select(videoCaptureFPSLevel, integer(dict, captureKey("CAPTURE_FPS", device).c_str()).value_or(2));
    select(videoCaptureCodeAccuracy, integer(dict, captureKey("CAPTURE_CODECACC", device).c_str()).value_or(2));
    updateVideoCaptureDeviceName();

    // Only the upper end is held for display: a stored 150 shows as 100.
    setField(mediaRemoveMaxMemoryField, std::min(integer(dict, "RELEASE_MEDIA_MEM_PERCENT").value_or(80), 100));
    setField(mediaOpenProjectMaxMemField, integer(dict, "OPEN_PROJECT_MAX_MEM").value_or(128));
    const std::string aa = stringOf(dict, "ANTIALIASING").value_or("NONE");
    // A text that is in no table entry leaves position 0, so an unknown value shows as "None". The
    // ratio below falls back to "4/3" in the same way.
    int column = 0;
    for (int i = 0; i < 4; ++i)
        if (aa == antialiasingTexts[i])
            column = i;
    select(antiAliasing, column);
    const std::string ratio = stringOf(dict, "PREVIEW_RATIO").value_or("4/3");
    int row = 0;
    for (int i = 0; i < 6; ++i)
        if (ratio == ratioTexts[i])
            row = i;
    select(previewPanelRatio, row);
    setField(previewPanelCustomRatioNumText, integer(dict, "PREVIEW_RATIO_VALUE_NUM").value_or(4));
    setField(previewPanelCustomRatioDenText, integer(dict, "PREVIEW_RATIO_VALUE_DEN").value_or(3));
    // Selecting the ratio by code sent no idClicked, so the custom fields are enabled or disabled
    // here.
    previewRatioChanged();

    setField(movieFolderMaxWidthText, integer(dict, "MEDIA_MOVIEFOLDER_MAXWIDTH").value_or(640));
    setField(movieFolderMaxHeightText, integer(dict, "MEDIA_MOVIEFOLDER_MAXHEIGHT").value_or(480));
    setField(syphonWidthText, absolute(integer(dict, "SYPHON_OUTPUT_WIDTH").value_or(640)));
    setField(syphonHeightText, absolute(integer(dict, "SYPHON_OUTPUT_HEIGHT").value_or(480)));
    const int quartzWidth = storedDefault(quartzWidthKey);
    const int quartzHeight = storedDefault(quartzHeightKey);
    // storedDefault gives 0 for a size that was never stored, and that shows as 640, or 480 for
    // the height.
    setField(quartzWidthText, quartzWidth > 0 ? quartzWidth : 640);
    setField(quartzHeightText, quartzHeight > 0 ? quartzHeight : 480);

    // Without a stored folder the one in use is kept.
    mScreenshotPath = stringOf(dict, "SCREENSHOT_FOLDER").value_or(mScreenshotPath);
    updateScreenshotPopup(mScreenshotPath);
}

// Brings every control up to date before the window appears, so edits left over from a cancelled
// session are replaced. Does nothing without a full QApplication, since no widget could be made.
void VXLPreferences::show()
{
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr)
        return;
    buildPanel();
    VexaloPlist stored = storedPreferences();
    if (!stored) {
        setDefaultPreferences();
        stored = storedPreferences();
        // The defaults could not be read back from the store, so a fresh copy fills the panel.
        if (!stored)
            stored = defaultPreferences();
    }
    fillPanel(stored.get());
    // A warning from the last time the panel was open would otherwise still be showing.
    warningImage->hide();
    warningText->hide();
    // Clicks in the MIDI table change the set at once and cancel does not undo them, so the set is
    // taken again from what the manager really ignores. This has to come before rescanDevices,
    // which reloads the table that reads the set.
    if (Ky3PlayerMidiManager* midi = Ky3PlayerMidiManager::getMidiManager())
        mMIDIIgnoredIDs = std::set<int32_t>(midi->ignoredSources.begin(), midi->ignoredSources.end());
    rescanDevices();
    fillDMXControls();
    panelWindow->show();
    panelWindow->raise();
    panelWindow->activateWindow();
}

// Shows the device that is running now, not the one in the dictionary. With several USB Pro
// devices, the first in the order of the universe list is shown.
void VXLPreferences::fillDMXControls()
{
    Ky3PlayerDMXUsbProDevice* found = nullptr;
    if (Ky3PlayerDMXManager* dmx = Ky3PlayerDMXManager::getDMXManager()) {
        for (const auto& [universe, name] : dmx->getUniverseList()) {
            // The cast gives null for a device of another type, and the search goes on.
            found = dynamic_cast<Ky3PlayerDMXUsbProDevice*>(dmx->getDevice(universe));
            if (found != nullptr)
                break;
        }
    }
    // The candidate paths are listed anew each time the panel is shown; without clearing they
    // would pile up.
    dmxusbproPath->clear();
    for (const std::string& path : Ky3PlayerDMXUsbProDevice::candidatePaths())
        dmxusbproPath->addItem(QString::fromStdString(path));
    if (found != nullptr) {
        dmxDeviceType->setCurrentIndex(1);
        select(dmxusbproSendMode, found->isSendMode() ? 1 : 0);
        // Set after the items were added, because the first item added to an empty combo box
        // becomes current and puts its own text in the field. The other branch empties the text
        // for the same reason.
        dmxusbproPath->setEditText(QString::fromStdString(found->getPath()));
    } else {
        dmxDeviceType->setCurrentIndex(0);
        dmxusbproPath->setEditText(QString());
    }
    // Setting an index that is already current sends no signal, so the visibility of the parameter
    // group is updated directly.
    dmxDeviceChanged();
}

// Only hides the panel. The controls keep their contents until show fills them again, and ok uses
// this method to close the panel as well.
void VXLPreferences::cancel()
{
    if (panelWindow != nullptr) {
        // The dialog's rejected signal is connected to this method, so its signals are held back
        // while it hides.
        const QSignalBlocker quiet(panelWindow.data());
        panelWindow->hide();
    }
}

// Builds a whole new dictionary from the controls instead of changing the stored one, so a key
// that is not set here vanishes from the store. Along the way the values are handed to the running
// managers. The dictionary is stored before "applyPreferences" is queued, so that the command
// finds the new settings.
void VXLPreferences::ok()
{
    if (panelWindow == nullptr)
        return;
    VexaloPlist made(plist_new_dict());
    plist_t dict = made.get();
    setReal(dict, "MEDIA_SIZE_FOR_MEMORY", fieldReal(mediaMemSizeField));
    // The reverse of fillPanel: button 0 is stored as 1, anything else as 0.
    setInteger(dict, "MAPPING_USE_DEFAULT_CONFIG", mappingUseDefaultConfig->checkedId() == 0 ? 1 : 0);
    setInteger(dict, "MIDI_SOFT_TAKEOVER", softTakeOverCheckbox->isChecked() ? 1 : 0);
    // initialize replaces a dictionary without this key by the defaults, so leaving it out would
    // lose everything at the next launch.
    setInteger(dict, "VERSION", formatVersion);

    // The controls of the device on show have not reached the arrays yet; the loop below writes
    // the arrays.
    keepShownCaptureDevice();
    for (int n = 0; n < captureDevices; ++n) {
        setReal(dict, captureKey("CAPTURE_PRECISION", n).c_str(), mVideoCapturePrecision[n]);
        setInteger(dict, captureKey("CAPTURE_FPS", n).c_str(), mVideoCaptureFPSLevel[n]);
        setInteger(dict, captureKey("CAPTURE_CODECACC", n).c_str(), mVideoCaptureCodecAccuracy[n]);
    }

    setInteger(dict, "MEDIA_IGNORE_SOUND_CHANNEL", alwaysIgnoreSound->isChecked() ? 1 : 0);
    setInteger(dict, "SMOOTH_SOUND", smoothSound->isChecked() ? 1 : 0);
    const int percent = fieldInteger(mediaRemoveMaxMemoryField);
    // Stored as entered; only the budget in use, set near the end, goes through memoryPercent.
    setInteger(dict, "RELEASE_MEDIA_MEM_PERCENT", percent);
    setInteger(dict, "OPEN_PROJECT_MAX_MEM", fieldInteger(mediaOpenProjectMaxMemField));

    const int row = previewPanelRatio->checkedId();
    // checkedId is -1 when no button is checked, which the range test turns into "4/3".
    setString(dict, "PREVIEW_RATIO", row >= 0 && row < 6 ? ratioTexts[row] : "4/3");
    // Taken as 64-bit numbers so that multiplying a full 32-bit field value by 40 or 10 cannot
    // overflow.
    long long num = fieldInteger(previewPanelCustomRatioNumText);
    long long den = fieldInteger(previewPanelCustomRatioDenText);
    // Kept between 1/10 and 40/1; 0/0 means no ratio at all.
    if (num > 40 * den) {
        // 100/2 lands here, since 100 is more than 80, and so does 4/0, so a zero denominator
        // under a positive number is not stored.
        num = 40;
        den = 1;
    } else if (den > 10 * num) {
        // 1/20 lands here, since 20 is more than 10, as does 0/5.
        num = 1;
        den = 10;
    } else if (num == 0 && den == 0) {
        // Two empty fields also read as 0/0 and get this ratio, because both comparisons above are
        // false for zeros.
        num = 4;
        den = 3;
    }
    setInteger(dict, "PREVIEW_RATIO_VALUE_NUM", num);
    setInteger(dict, "PREVIEW_RATIO_VALUE_DEN", den);

    const int column = antiAliasing->checkedId();
    setString(dict, "ANTIALIASING", column >= 0 && column < 4 ? antialiasingTexts[column] : "NONE");

    // With nothing ignored the key is left out, which initialize reads as an empty set.
    if (!mMIDIIgnoredIDs.empty()) {
        plist_t ids = plist_new_array();
        // IDs can be negative and are stored sign-extended to 64 bits: -5 becomes
        // 18446744073709551611, which gives -5 again when read as signed.
        for (int32_t id : mMIDIIgnoredIDs)
            plist_array_append_item(ids, plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(id))));
        // The dictionary takes over the array and frees it along with itself, so ids must not be
        // freed here.
        plist_dict_set_item(dict, "IGNORED_MIDI_DEVICES", ids);
    }
    // Done outside the test above, so that an empty set is passed on too once the last ignored
    // source has been checked again.
    if (Ky3PlayerMidiManager* midi = Ky3PlayerMidiManager::getMidiManager())
        midi->ignoreSources(std::set<long>(mMIDIIgnoredIDs.begin(), mMIDIIgnoredIDs.end()));

    Ky3PlayerDMXManager* dmx = Ky3PlayerDMXManager::getDMXManager();
    if (dmxDeviceType->currentIndex() == 1) {
        const bool sendMode = dmxusbproSendMode->checkedId() == 1;
        const std::string path = dmxusbproPath->currentText().toStdString();
        if (dmx != nullptr) {
            dmx->removeDevice(-1);
            dmx->addDevice(0, new Ky3PlayerDMXUsbProDevice(path, sendMode));
        }
        // The entry is made even without a DMX manager, so the choice is kept for the next launch.
        // Its four keys and the type text must match what initialize reads.
        plist_t entry = plist_new_dict();
        setInteger(entry, "UNIVERSE", 0);
        setString(entry, "TYPE", "DMXUSBPRO");
        setInteger(entry, "SENDMODE", sendMode ? 1 : 0);
        setString(entry, "PATH", path);
        plist_t devices = plist_new_array();
        plist_array_append_item(devices, entry);
        // Ownership runs from entry to devices to dict; freeing the dictionary frees all three.
        plist_dict_set_item(dict, "DMX_DEVICES", devices);
    } else if (dmx != nullptr) {
        // With "None" chosen the manager is cleared and no "DMX_DEVICES" key is written, so the
        // next launch adds no device.
        dmx->removeDevice(-1);
    }

    const int width = fieldInteger(movieFolderMaxWidthText);
    const int height = fieldInteger(movieFolderMaxHeightText);
    // The sign is stored as entered, while the limits in use below are absolute values, as they
    // are when initialize reads them.
    setInteger(dict, "MEDIA_MOVIEFOLDER_MAXWIDTH", width);
    setInteger(dict, "MEDIA_MOVIEFOLDER_MAXHEIGHT", height);
    setInteger(dict, "SYPHON_OUTPUT_WIDTH", fieldInteger(syphonWidthText));
    setInteger(dict, "SYPHON_OUTPUT_HEIGHT", fieldInteger(syphonHeightText));
    bool uncache = false;
    // Compared with the limits in use, so that the media info is dropped only after a real change.
    if (absolute(width) != Ky3QTTools::movieFolderMaxWidth || absolute(height) != Ky3QTTools::movieFolderMaxHeight) {
        Ky3QTTools::movieFolderMaxWidth = absolute(width);
        Ky3QTTools::movieFolderMaxHeight = absolute(height);
        uncache = true;
    }

    const int quartzWidth = fieldInteger(quartzWidthText);
    const int quartzHeight = fieldInteger(quartzHeightText);
    // Must be worked out before the next lines store the new sizes, or the comparison would find
    // nothing changed.
    const bool quartzChanged = quartzWidth != storedDefault(quartzWidthKey) || quartzHeight != storedDefault(quartzHeightKey);
    VexaloPlist quartz(plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(quartzWidth))));
    VexaloUserDefaults::standardUserDefaults().setObject(quartz.get(), quartzWidthKey);
    quartz.reset(plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(quartzHeight))));
    VexaloUserDefaults::standardUserDefaults().setObject(quartz.get(), quartzHeightKey);
    // Comes after the new limits and sizes are in place, so media info gathered from here on meets
    // the new values.
    if (uncache || quartzChanged)
        Ky3PlayerMediaManager::uncacheAllMediaInfo();

    setString(dict, "SCREENSHOT_FOLDER", mScreenshotPath);
    Ky3QTTools::setScreenshotPath(mScreenshotPath);

    VexaloUserDefaults::standardUserDefaults().setObject(dict, preferencesKey);

    // The panel's values have just been applied, so a launch pass still waiting for the manager is
    // no longer needed. Without a manager the flag stays as it was.
    if (applyCaptureSettings(false))
        captureSettingsPending = false;
    Ky3QTTools::alwaysIgnoreSoundChannel = alwaysIgnoreSound->isChecked();
    Ky3QTTools::qtsmoothSound = smoothSound->isChecked();
    Ky3PlayerMediaManagerBase::maxMemoryUsagePercent = memoryPercent(percent);

    cancel();
    if (queueCommand)
        queueCommand("applyPreferences");
}

void VXLPreferences::previewRatioChanged()
{
    if (panelWindow == nullptr)
        return;
    // Button 5 is "Custom", the only choice that uses the two number fields. Disabled fields keep
    // their numbers, and ok stores them whatever the ratio.
    const bool custom = previewPanelRatio->checkedId() == 5;
    previewPanelCustomRatioNumText->setEnabled(custom);
    previewPanelCustomRatioDenText->setEnabled(custom);
}

void VXLPreferences::dmxDeviceChanged()
{
    if (panelWindow != nullptr)
        dmxusbproParameters->setVisible(dmxDeviceType->currentIndex() == 1);
}

// Called when one of the size fields has been edited. Both fields of a pair are compared with the
// values in use, since either may have been changed earlier. An early return leaves a warning that
// is already showing in place; show hides it the next time.
void VXLPreferences::showRestartWarning(QLineEdit* sender)
{
    if (panelWindow == nullptr)
        return;
    if (sender == movieFolderMaxWidthText || sender == movieFolderMaxHeightText) {
        const int width = absoluteField(movieFolderMaxWidthText);
        // With limits of 640 by 480 in use, entering 800 as the width goes on to the warning,
        // while entering 640 again returns below.
        const int height = absoluteField(movieFolderMaxHeightText);
        if (width == Ky3QTTools::movieFolderMaxWidth && height == Ky3QTTools::movieFolderMaxHeight)
            return;
    } else if (sender == quartzWidthText || sender == quartzHeightText) {
        const int width = absoluteField(quartzWidthText);
        const int height = absoluteField(quartzHeightText);
        if (width == storedDefault(quartzWidthKey) && height == storedDefault(quartzHeightKey))
            return;
    } else if (sender == syphonWidthText || sender == syphonHeightText) {
        return;
    }
    warningImage->show();
    warningText->show();
}

void VXLPreferences::showSelectDirectoryPanel()
{
    if (panelWindow == nullptr)
        return;
    auto* chooser = new QFileDialog(screenshotPopup->window(), "Select", QString::fromStdString(mScreenshotPath));
    chooser->setObjectName("selectDirectoryPanel");
    chooser->setOption(QFileDialog::DontUseNativeDialog);
    VexaloFileDialogIcons::listByNames(chooser);
    chooser->setFileMode(QFileDialog::Directory);
    chooser->setOption(QFileDialog::ShowDirsOnly);
    chooser->setLabelText(QFileDialog::Accept, "Select");
    // The chooser deletes itself once closed, so no pointer to it is kept.
    chooser->setAttribute(Qt::WA_DeleteOnClose);
    // The chooser still exists while finished is being handled, so its selection can be read here.
    // It is sent for a cancelled chooser as well, which is why the result is passed along.
    connect(chooser, &QFileDialog::finished, this, [this, chooser](int result) {
        const QStringList chosen = chooser->selectedFiles();
        selectDirectoryPanelDidEnd(result, chosen.isEmpty() ? QString() : chosen.front());
    });
    // open returns at once and blocks only the panel's window; the answer arrives through the
    // connection above.
    chooser->open();
}

void VXLPreferences::selectDirectoryPanelDidEnd(int result, const QString& folder)
{
    // A cancelled chooser or an empty selection keeps the old folder. An accepted folder is only
    // remembered here, and ok stores it and puts it to use.
    if (result == QDialog::Accepted && !folder.isEmpty()) {
        mScreenshotPath = folder.toStdString();
        updateScreenshotPopup(mScreenshotPath);
    }
    // After a user's choice "Other..." is the current item, so the popup goes back to the folder
    // in either case.
    if (screenshotPopup != nullptr)
        screenshotPopup->setCurrentIndex(0);
}

void VXLPreferences::updateScreenshotPopup(const std::string& path)
{
    if (screenshotPopup == nullptr)
        return;
    const QFileInfo info(QString::fromStdString(path));
    // The last part of the path is shown. It is empty for "/" and for a path that ends in a slash,
    // and then the whole path stands in.
    const QString name = info.fileName().isEmpty() ? info.filePath() : info.fileName();
    screenshotPopup->setItemText(0, name);
    screenshotPopup->setItemData(0, QString::fromStdString(path));
    screenshotPopup->setItemData(0, plainToolTip(QString::fromStdString(path)), Qt::ToolTipRole);
    screenshotPopup->setItemIcon(0, QFileIconProvider().icon(info).pixmap(16, 16));
    screenshotPopup->setCurrentIndex(0);
}

void VXLPreferences::keepShownCaptureDevice()
{
    // This is the device whose values the controls still show. The combo box may already name
    // another one when videoCaptureDeviceChanged calls this.
    const int n = mVideoCaptureDeviceNum;
    if (panelWindow == nullptr || n < 0 || n >= captureDevices)
        return;
    // The cast comes before the division so that it is done in floating point: step 750 gives
    // 0.75, where whole numbers would give 0.
    mVideoCapturePrecision[n] = static_cast<float>(videoCaptureSlider->value()) / sliderSteps;
    // checkedId is -1 when no button is checked, and then the value kept so far stays, here and
    // for the frame rate.
    if (videoCaptureCodeAccuracy->checkedId() >= 0)
        mVideoCaptureCodecAccuracy[n] = videoCaptureCodeAccuracy->checkedId();
    if (videoCaptureFPSLevel->checkedId() >= 0)
        mVideoCaptureFPSLevel[n] = videoCaptureFPSLevel->checkedId();
}

// The opposite of keepShownCaptureDevice: puts the kept values of the current device into the
// controls. It tests neither the panel nor the index, so the caller has to do that first.
void VXLPreferences::showCaptureDevice()
{
    const int n = mVideoCaptureDeviceNum;
    videoCaptureSlider->setValue(static_cast<int>(std::lround(std::clamp(mVideoCapturePrecision[n], 0.0f, 1.0f) * sliderSteps)));
    select(videoCaptureCodeAccuracy, mVideoCaptureCodecAccuracy[n]);
    select(videoCaptureFPSLevel, mVideoCaptureFPSLevel[n]);
}

void VXLPreferences::videoCaptureDeviceChanged()
{
    if (panelWindow == nullptr)
        return;
    // Must come before the device number changes. Going from device 0 to device 1, the slider's
    // position is saved for 0 here; after the change it would overwrite the precision of 1.
    keepShownCaptureDevice();
    const int tag = videoCaptureDevice->currentData().toInt();
    // The number is used as an array position, so anything outside 0 to 3 is refused.
    if (tag < 0 || tag >= captureDevices)
        return;
    mVideoCaptureDeviceNum = tag;
    showCaptureDevice();
    updateVideoCaptureDeviceName();
}

void VXLPreferences::showVideoCaptureSetting()
{
    if (panelWindow == nullptr)
        return;
    if (Ky3PlayerVideoCaptureManager* capture = Ky3PlayerVideoCaptureManager::global())
        capture->showSysSetup(videoCaptureDevice->currentData().toInt());
    // The name is read again in case the set-up gave the device another source.
    updateVideoCaptureDeviceName();
}

void VXLPreferences::updateVideoCaptureDeviceName()
{
    if (videoCaptureDeviceName == nullptr)
        return;
    // Stays empty when there is no capture manager, no device for this number or no device name,
    // and all three show as "None".
    std::string name;
    if (Ky3PlayerVideoCaptureManager* capture = Ky3PlayerVideoCaptureManager::global())
        if (Ky3PlayerVideoCapture* device = capture->getVideoCapture(mVideoCaptureDeviceNum))
            name = device->getDeviceName();
    videoCaptureDeviceName->setText(name.empty() ? QStringLiteral("None") : QString::fromStdString(name));
}

void VXLPreferences::enableClicked(int row)
{
    // The row comes from a table view, and the list may have become shorter since it was drawn.
    if (row < 0 || static_cast<std::size_t>(row) >= mMIDIDeviceIDs.size())
        return;
    const int32_t id = mMIDIDeviceIDs[static_cast<std::size_t>(row)];
    // erase tells how many IDs it removed: 1 means the source was ignored and is now listened to,
    // 0 means it was not in the set and is added. The MIDI manager hears of the change only when
    // ok runs.
    if (mMIDIIgnoredIDs.erase(id) == 0)
        mMIDIIgnoredIDs.insert(id);
}

void VXLPreferences::dmxConnect()
{
    if (panelWindow == nullptr)
        return;
    // Acts at once, without waiting for OK. Should no slot be checked, checkedId is -1 and the
    // first slot, 0, is used.
    Ky3PlayerDMX::startLanbox(std::max(dmxLanbox->checkedId(), 0), dmxIPAddress->text().toStdString());
}
