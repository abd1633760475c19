/*
 * Keeps the multi-output setup as a property-list dictionary and edits it through a window of
 * fields, pop-ups and a clip view. An edit runs from the widgets into the dictionary (UIToDict),
 * through the ratio and back to the widgets (dictToUI); the two must agree before the current clip
 * changes. setDirty publishes a copy under the lock, which pyUpdate hands to the scripts, while
 * window positions return through pendingWindows and takeWindows. setupDict itself has no lock, so
 * pyUpdate keeps away from it. Python.h precedes the Qt headers, whose slots macro would clash
 * with a Python field of that name.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "VXLMultiProjSetup.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <vector>

#include "Ky3PlayerSystemDialogs.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3Window.h"
#include "PexaUniString.h"
#include "VXLMultiProjClipView.h"
#include "VXLMultiProjValues.h"
#include "VXLScriptInterfaceCallFunction.h"
#include "VexaloFileDialogIcons.h"
#include "VexaloUserDefaults.h"

using namespace VXLMultiProjValues;

namespace {

// Not an owner: the constructor sets it and the destructor clears it. It is atomic so that
// sharedSetup can be read without the lock.
std::atomic<VXLMultiProjSetup*> shared{nullptr};

// The index is the tag in the ratio pop-up, so the order must match the cases of ratioOfTag.
const char* const ratioNames[] = {"4/3", "16/9", "16/10", "8/3", "4/1", "Free"};
const char* const clipKeys[] = {"CLIP", "CLIPB", "CLIPC"};

// The tag of the selected item; -1 without one.
int selectedTag(const QComboBox* box)
{
    // A separator has no data and also reads as -1, the tag of "None", so UIToDict stores -1 for a
    // screen without a clip.
    const int index = box->currentIndex();
    if (index < 0)
        return -1;
    const QVariant data = box->itemData(index);
    return data.isValid() ? data.toInt() : -1;
}

// Selects the item of that tag; without one, the item of tag -1 ("None")
// where there is one, else nothing.
void selectTag(QComboBox* box, int tag)
{
    // Tags are searched because rows differ between the pop-ups. Setting an index from code does
    // not emit activated, so filling the widgets does not start an edit. When neither tag is found
    // the index is -1 and the box shows nothing.
    int index = box->findData(tag);
    if (index < 0)
        index = box->findData(-1);
    box->setCurrentIndex(index);
}

// The float value of a field as a text field gives it: the number its text
// begins with, 0 when it begins with none.
double fieldValue(const QLineEdit* field)
{
    const std::string text = field->text().toStdString();
    // The "C" locale makes the point the decimal sign whatever the user's locale. It is created
    // once and kept for the life of the program. "12abc" reads as 12, while an empty text, "-" and
    // "inf" read as 0.
    static locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", nullptr);
    char* end = nullptr;
    const double value = cLocale != nullptr ? strtod_l(text.c_str(), &end, cLocale) : std::strtod(text.c_str(), &end);
    return end != text.c_str() && std::isfinite(value) ? value : 0.0;
}

QString plistText(plist_t node)
{
    // The text is a copy that must be freed; QString has its own by then. A missing node or one of
    // another type gives an empty string.
    char* text = nullptr;
    if (node != nullptr && plist_get_node_type(node) == PLIST_STRING)
        plist_get_string_val(node, &text);
    const QString result = text != nullptr ? QString::fromUtf8(text) : QString();
    std::free(text);
    return result;
}

int ratioTagOfName(const QString& name)
{
    // Tag 0 needs no test because it is also the answer for a missing or unknown name: such a clip
    // is treated as 4/3.
    for (int tag = 1; tag < 6; ++tag)
        if (name == QLatin1String(ratioNames[tag]))
            return tag;
    return 0;
}

}  // namespace

// --- The scripts --------------------------------------------------------------------------------

VexaloPlist VXLMultiProjScripts::getMultiPanelDict()
{
    if (!VXLScriptInterfaceCallFunction::interfaceLoaded())
        return VexaloPlist();  // not the mixer's main document
    static VXLScriptInterfaceCallFunction call;
    // The call object is static, so the function is prepared once and reused by later calls.
    if (!call.prepared)
        call.init(PexaUniString("getMultiPanelDict"), {vxl_ParamEnd});
    PyObject* result = call.callFunctionObjResult();
    // The result is a Python object, so the lock is held while it is checked, converted and given
    // up. It may be null, which Py_XDECREF accepts.
    Ky3PurePythonLock python;
    VexaloPlist windows;
    if (result != nullptr && PyDict_Check(result))
        windows.reset(Ky3PlayerTools::pyDictionaryToNSDictionary(result));
    Py_XDECREF(result);
    // The caller gets either a dictionary or null, whatever the script returned.
    if (windows && plist_get_node_type(windows.get()) != PLIST_DICT)
        windows.reset();
    return windows;
}

void VXLMultiProjScripts::screenClipUpdate(plist_t setup)
{
    if (!VXLScriptInterfaceCallFunction::interfaceLoaded())
        return;
    static VXLScriptInterfaceCallFunction call;
    if (!call.prepared)
        call.init(PexaUniString("screenClipUpdate"), {vxl_ParamObject, vxl_ParamEnd});
    PyObject* value = nullptr;
    {
        // The lock covers just the conversion and is released at the end of the block, before the
        // script function is called.
        Ky3PurePythonLock python;
        value = Ky3PlayerTools::nsDictionaryToPyDictionary(setup);
    }
    if (value == nullptr)
        return;
    call.params[0].objectValue = value;
    call.callFunction();
    // The call object is static and outlives value, so its pointer is cleared before the reference
    // is dropped. Dropping it needs the Python lock again.
    call.params[0].objectValue = nullptr;
    Ky3PurePythonLock python;
    Py_DECREF(value);
}

// --- The setup ----------------------------------------------------------------------------------

VexaloPlist VXLMultiProjSetup::newClip()
{
    // The clip is centred on the composition's origin: from -320 to 320 across and -240 to 240
    // upwards, which agrees with its ratio of 4/3. The caller owns the result and releases it into
    // the clips array.
    VexaloPlist clip(plist_new_dict());
    setReal(clip.get(), "X", -320);
    setReal(clip.get(), "Y", -240);
    setReal(clip.get(), "WIDTH", 640);
    setReal(clip.get(), "HEIGHT", 480);
    setInteger(clip.get(), "SHOW_IN_PREVIEW", 1);
    setReal(clip.get(), "COLOR_RED", 1);
    setReal(clip.get(), "COLOR_GREEN", 1);
    setReal(clip.get(), "COLOR_BLUE", 1);
    setReal(clip.get(), "COLOR_ALPHA", 0.6);
    plist_dict_set_item(clip.get(), "RATIO", plist_new_string("4/3"));
    return clip;
}

VexaloPlist VXLMultiProjSetup::defaultSetup()
{
    VexaloPlist setup(plist_new_dict());
    plist_dict_set_item(setup.get(), "ENABLED", plist_new_bool(0));
    plist_dict_set_item(setup.get(), "SHOW_INFO_IN_PREVIEW", plist_new_bool(0));
    plist_dict_set_item(setup.get(), "SNAP", plist_new_bool(1));
    plist_t screens = plist_new_array();
    for (int i = 0; i < screenCount; ++i) {
        plist_t screen = plist_new_dict();
        setInteger(screen, "TYPE", 0);
        // Only the first screen starts with a clip, index 0; -1 stands for none.
        setInteger(screen, "CLIP", i == 0 ? 0 : -1);
        setInteger(screen, "CLIPB", -1);
        setInteger(screen, "CLIPC", -1);
        // Appending passes ownership to the array, as setting an item does to a dictionary, so
        // nothing is freed here.
        plist_array_append_item(screens, screen);
    }
    plist_dict_set_item(setup.get(), "SCREENS", screens);
    plist_t clips = plist_new_array();
    plist_array_append_item(clips, newClip().release());
    plist_dict_set_item(setup.get(), "CLIPS", clips);
    return setup;
}

// Checks kinds, not ranges, so that the rest of the code can read the setup without testing node
// types. Absent values are accepted because the readers have defaults for them. Each refusal fills
// why and success leaves it alone; importFileSetup relies on that and looks at why instead of the
// result.
bool VXLMultiProjSetup::isUsableSetup(plist_t setup, std::string& why)
{
    if (setup == nullptr || plist_get_node_type(setup) != PLIST_DICT) {
        why = "it is no dictionary";
        return false;
    }
    for (const char* key : {"ENABLED", "SHOW_INFO_IN_PREVIEW", "SNAP"})
        if (!isNumberOrAbsent(plist_dict_get_item(setup, key))) {
            why = std::string("\"") + key + "\" is no truth value";
            return false;
        }
    plist_t windows = plist_dict_get_item(setup, "WINDOWS");
    if (windows != nullptr && plist_get_node_type(windows) != PLIST_DICT) {
        why = "\"WINDOWS\" is no dictionary";
        return false;
    }
    plist_t clips = plist_dict_get_item(setup, "CLIPS");
    // At least one clip is required because currentClipDict must have one to return.
    if (clips == nullptr || plist_get_node_type(clips) != PLIST_ARRAY || plist_array_get_size(clips) == 0) {
        why = "it has no clips";
        return false;
    }
    for (uint32_t i = 0; i < plist_array_get_size(clips); ++i) {
        plist_t c = plist_array_get_item(clips, i);
        // Once fine is false the && chains skip the lookups, so an entry that is no dictionary is
        // not searched for keys.
        bool fine = c != nullptr && plist_get_node_type(c) == PLIST_DICT;
        for (const char* key : {"X", "Y", "WIDTH", "HEIGHT", "SHOW_IN_PREVIEW", "COLOR_RED", "COLOR_GREEN",
                                "COLOR_BLUE", "COLOR_ALPHA", "TX", "TY", "TW", "TH"})
            fine = fine && isNumberOrAbsent(plist_dict_get_item(c, key));
        plist_t ratioNode = fine ? plist_dict_get_item(c, "RATIO") : nullptr;
        fine = fine && (ratioNode == nullptr || plist_get_node_type(ratioNode) == PLIST_STRING);
        if (!fine) {
            why = "clip " + std::to_string(i + 1) + " holds values of the wrong kind";
            return false;
        }
    }
    plist_t screens = plist_dict_get_item(setup, "SCREENS");
    // The number of screens is not checked: an array shorter or longer than screenCount passes,
    // and the readers go up to the smaller of the two.
    if (screens == nullptr || plist_get_node_type(screens) != PLIST_ARRAY) {
        why = "it has no screens";
        return false;
    }
    for (uint32_t i = 0; i < plist_array_get_size(screens); ++i) {
        plist_t s = plist_array_get_item(screens, i);
        bool fine = s != nullptr && plist_get_node_type(s) == PLIST_DICT;
        for (const char* key : {"TYPE", "CLIP", "CLIPB", "CLIPC"})
            fine = fine && isNumberOrAbsent(plist_dict_get_item(s, key));
        if (!fine) {
            why = "screen " + std::to_string(i + 1) + " holds values of the wrong kind";
            return false;
        }
    }
    return true;
}

std::string VXLMultiProjSetup::floatToStringRound(double value)
{
    // Two decimals at most; when the conversion yields no text, "0" stands in.
    return Ky3PlayerTools::floatToStringRound(value, 2).value_or("0");
}

// Free gives -1, which applyRatio takes as no ratio. An unknown tag, such as -1 for no selection,
// gives 0, on which updateClipRatio keeps the previous ratio.
double VXLMultiProjSetup::ratioOfTag(int tag)
{
    switch (tag) {
    case 0:
        return 4.0 / 3.0;
    case 1:
        return 16.0 / 9.0;
    case 2:
        return 1.6;
    case 3:
        return 8.0 / 3.0;
    case 4:
        return 4.0;
    case 5:
        return -1;
    default:
        return 0;
    }
}

// Without calls from outside the object uses its own. The widgets are built and then filled from
// the dictionary before updateClipRatio runs, because that reads them back: with empty widgets it
// would overwrite the loaded clip with zeros.
VXLMultiProjSetup::VXLMultiProjSetup(VXLMultiProjScripts* scriptCalls)
    : scripts(scriptCalls != nullptr ? scriptCalls : &ownScripts)
{
    VexaloPlist stored = VexaloUserDefaults::standardUserDefaults().objectForKey(prefsKey);
    std::string why;
    const bool usable = isUsableSetup(stored.get(), why);
    if (stored && !usable)
        std::fprintf(stderr, "Vexalo: the stored multi-output setup is replaced by the default: %s\n", why.c_str());
    setupDict = usable ? std::move(stored) : defaultSetup();
    buildWindow();
    clip = 0;
    ratio = 4.0 / 3.0;
    shared = this;
    setDirty();
    updateClipsPopup();
    // The fresh pop-up had no selection for updateClipsPopup to restore, so the first clip is
    // selected here.
    selectTag(currentClip, clip);
    dictToUI();
    updateClipRatio();
    updateNClips();
}

VXLMultiProjSetup::~VXLMultiProjSetup()
{
    VXLMultiProjSetup* self = this;
    // Clears the shared pointer only while it still names this object; a setup created later stays
    // registered.
    shared.compare_exchange_strong(self, nullptr);
    // The dialog has no parent and must be deleted separately; null is fine when it was never
    // opened. Deleting the main window takes its child widgets along, the clip view among them.
    delete colorDialog.data();
    delete mainWindow;
}

VXLMultiProjSetup* VXLMultiProjSetup::sharedSetup()
{
    return shared.load();
}

int VXLMultiProjSetup::clipCount() const
{
    plist_t clips = plist_dict_get_item(setupDict.get(), "CLIPS");
    return clips != nullptr ? static_cast<int>(plist_array_get_size(clips)) : 0;
}

plist_t VXLMultiProjSetup::clipDict(int index) const
{
    // The node returned still belongs to the setup and must not be freed or kept across a removal
    // or an import.
    if (index < 0 || index >= clipCount())
        return nullptr;
    return plist_array_get_item(plist_dict_get_item(setupDict.get(), "CLIPS"), static_cast<uint32_t>(index));
}

plist_t VXLMultiProjSetup::currentClipDict() const
{
    plist_t clips = plist_dict_get_item(setupDict.get(), "CLIPS");
    const int count = clipCount();
    // An index past the end falls back to the last clip. The clamp needs a count of at least 1,
    // which isUsableSetup, defaultSetup and removeClip see to.
    return plist_array_get_item(clips, static_cast<uint32_t>(std::clamp(clip, 0, count - 1)));
}

bool VXLMultiProjSetup::snapEnabled() const
{
    return snapToGridBox->isChecked();
}

// --- The window ---------------------------------------------------------------------------------

void VXLMultiProjSetup::buildWindow()
{
    mainWindow = new QWidget();
    mainWindow->setObjectName(QStringLiteral("multiOutputWindow"));
    mainWindow->setWindowTitle(QStringLiteral("Multi-Output Setup"));
    auto* columns = new QHBoxLayout(mainWindow);
    auto* left = new QGridLayout();
    columns->addLayout(left);
    int row = 0;

    enabled = new QCheckBox(QStringLiteral("Multi-output enabled"));
    left->addWidget(enabled, row++, 0, 1, 4);
    // clicked comes from the user and not from setChecked, so dictToUI can set the boxes without
    // starting another round of edits. The pop-ups use activated for the same reason.
    QObject::connect(enabled, &QCheckBox::clicked, this, [this] { clipPosNeedsUpdate(); });

    currentClip = new QComboBox();
    currentClip->setObjectName(QStringLiteral("currentClip"));
    nclipsCaption = new QLabel();
    addClipButton = new QPushButton(QStringLiteral("+"));
    removeClipButton = new QPushButton(QStringLiteral("-"));
    left->addWidget(currentClip, row, 0, 1, 2);
    left->addWidget(nclipsCaption, row, 2);
    auto* addRemove = new QHBoxLayout();
    addRemove->addWidget(addClipButton);
    addRemove->addWidget(removeClipButton);
    left->addLayout(addRemove, row++, 3);
    QObject::connect(currentClip, &QComboBox::activated, this, [this] { currentClipChanged(); });
    QObject::connect(addClipButton, &QPushButton::clicked, this, [this] { addClip(); });
    QObject::connect(removeClipButton, &QPushButton::clicked, this, [this] { removeClip(); });

    clipRatio = new QComboBox();
    for (int tag = 0; tag < 6; ++tag)
        clipRatio->addItem(QLatin1String(ratioNames[tag]), tag);
    left->addWidget(new QLabel(QStringLiteral("Ratio")), row, 0);
    left->addWidget(clipRatio, row++, 1, 1, 3);
    QObject::connect(clipRatio, &QComboBox::activated, this, [this] { updateClipRatio(); });

    const char* fieldNames[] = {"X", "Y", "Width", "Height"};
    QLineEdit** fields[] = {&clipPosX, &clipPosY, &clipPosWidth, &clipPosHeight};
    for (int i = 0; i < 4; ++i) {
        QLineEdit* field = new QLineEdit();
        *fields[i] = field;
        // Two pairs of label and field to a row: X and Y (i = 0, 1) on the first, Width and Height
        // (i = 2, 3) on the second, with labels in columns 0 and 2.
        left->addWidget(new QLabel(QLatin1String(fieldNames[i])), row + i / 2, (i % 2) * 2);
        left->addWidget(field, row + i / 2, (i % 2) * 2 + 1);
        // textEdited reports typing only. With textChanged the setText in showNumber would call
        // this handler again.
        QObject::connect(field, &QLineEdit::textEdited, this, [this, field] { controlTextDidChange(field); });
    }
    row += 2;

    showInPreview = new QCheckBox(QStringLiteral("Show in preview"));
    clipPreviewColor = new QPushButton();
    clipPreviewColor->setObjectName(QStringLiteral("clipPreviewColor"));
    clipPreviewColor->setFixedSize(40, 20);
    left->addWidget(showInPreview, row, 0, 1, 3);
    left->addWidget(clipPreviewColor, row++, 3);
    QObject::connect(showInPreview, &QCheckBox::clicked, this, [this] { clipPosNeedsUpdate(); });
    QObject::connect(clipPreviewColor, &QPushButton::clicked, this, [this] {
        // Created at the first click and then reused. It has no buttons, so each colour chosen
        // takes effect at once through setWellColor.
        if (colorDialog.isNull()) {
            colorDialog = new QColorDialog();
            colorDialog->setOption(QColorDialog::ShowAlphaChannel, true);
            colorDialog->setOption(QColorDialog::NoButtons, true);
            QObject::connect(colorDialog.data(), &QColorDialog::currentColorChanged, this,
                             [this](const QColor& color) { setWellColor(color); });
        }
        colorDialog->setCurrentColor(wellColor());
        colorDialog->show();
        colorDialog->raise();
    });

    auto* hideAll = new QPushButton(QStringLiteral("Hide all in preview"));
    auto* showAll = new QPushButton(QStringLiteral("Show all in preview"));
    left->addWidget(hideAll, row, 0, 1, 2);
    left->addWidget(showAll, row++, 2, 1, 2);
    QObject::connect(hideAll, &QPushButton::clicked, this, [this] { hideAllClipPreview(); });
    QObject::connect(showAll, &QPushButton::clicked, this, [this] { showAllClipPreview(); });

    // The screens: the type pop-ups and the second and third clips stay as
    // loaded; a plain text shows the first type in place of the pop-up.
    for (int i = 0; i < screenCount; ++i) {
        left->addWidget(new QLabel(QStringLiteral("Screen %1").arg(i + 1)), row, 0);
        // Though hidden, the pop-up holds the screen's type, which UIToDict reads from it: without
        // it a loaded type would be lost at the next edit.
        output[i] = new QComboBox(mainWindow);
        output[i]->addItem(QStringLiteral("1 Clip"), 0);
        output[i]->addItem(QStringLiteral("2 Clips"), 1);
        output[i]->addItem(QStringLiteral("3 Clips"), 2);
        output[i]->hide();
        outputText[i] = new QLabel(output[i]->itemText(0));
        left->addWidget(outputText[i], row, 1);
        QComboBox** boxes[] = {&clipToOutput[i], &clipToOutputB[i], &clipToOutputC[i]};
        for (int k = 0; k < 3; ++k) {
            *boxes[k] = new QComboBox();
            // The first clip goes to column 2; the second and third share column 3, since min(k,
            // 1) is 1 for both and both are hidden below.
            left->addWidget(*boxes[k], row, 2 + std::min(k, 1));
            QObject::connect(*boxes[k], &QComboBox::activated, this, [this] { clipPosNeedsUpdate(); });
        }
        clipToOutputB[i]->hide();
        clipToOutputC[i]->hide();
        ++row;
    }

    showInfoInPreview = new QCheckBox(QStringLiteral("Show info in preview"));
    snapToGridBox = new QCheckBox(QStringLiteral("Snap"));
    left->addWidget(showInfoInPreview, row, 0, 1, 2);
    left->addWidget(snapToGridBox, row++, 2, 1, 2);
    QObject::connect(showInfoInPreview, &QCheckBox::clicked, this, [this] { clipPosNeedsUpdate(); });
    QObject::connect(snapToGridBox, &QCheckBox::clicked, this, [this] { clipPosNeedsUpdate(); });

    auto* importButton = new QPushButton(QStringLiteral("Import..."));
    auto* exportButton = new QPushButton(QStringLiteral("Export..."));
    auto* resetButton = new QPushButton(QStringLiteral("Reset window locations"));
    left->addWidget(importButton, row, 0);
    left->addWidget(exportButton, row, 1);
    left->addWidget(resetButton, row++, 2, 1, 2);
    QObject::connect(importButton, &QPushButton::clicked, this, [this] { importAction(); });
    QObject::connect(exportButton, &QPushButton::clicked, this, [this] { exportAction(); });
    QObject::connect(resetButton, &QPushButton::clicked, this, [this] { resetWindowsLocation(); });
    left->setRowStretch(row, 1);

    auto* right = new QVBoxLayout();
    columns->addLayout(right, 1);
    clipPosView = new VXLMultiProjClipView();
    // The view reads and edits the setup through this pointer; until it is set, it paints plain
    // black and ignores input.
    clipPosView->setupController = this;
    clipPosView->setMinimumSize(480, 360);
    right->addWidget(clipPosView, 1);
    auto* under = new QHBoxLayout();
    auto* percent = new QComboBox();
    // The tags index the scale table in viewScaleChanged, so both lists need the same order. Row
    // 2, 100 %, matches the view's initial scale of 1.0.
    const char* percents[] = {"25 %", "50 %", "100 %", "150 %", "200 %"};
    for (int tag = 0; tag < 5; ++tag)
        percent->addItem(QLatin1String(percents[tag]), tag);
    percent->setCurrentIndex(2);
    clipPosView->viewPercent = percent;
    auto* recenter = new QPushButton(QStringLiteral("Recenter"));
    under->addWidget(percent);
    under->addWidget(recenter);
    under->addStretch(1);
    right->addLayout(under);
    QObject::connect(percent, &QComboBox::activated, clipPosView, [this] { clipPosView->viewScaleChanged(); });
    QObject::connect(recenter, &QPushButton::clicked, clipPosView, [this] { clipPosView->recenter(); });
}

void VXLMultiProjSetup::show()
{
    mainWindow->show();
    mainWindow->raise();
    mainWindow->activateWindow();
}

void VXLMultiProjSetup::redrawClipView()
{
    clipPosView->update();
}

void VXLMultiProjSetup::updateClipsPopup()
{
    const int count = clipCount();
    std::vector<QComboBox*> boxes{currentClip};
    for (int i = 0; i < screenCount; ++i) {
        boxes.push_back(clipToOutput[i]);
        boxes.push_back(clipToOutputB[i]);
        boxes.push_back(clipToOutputC[i]);
    }
    for (QComboBox* box : boxes) {
        // clear() drops the selection, so the tag is read first and selected again once the box is
        // refilled.
        const int tag = selectedTag(box);
        box->clear();
        // "None" and the separator take rows 0 and 1, so clip c is in row c + 2 here but in row c
        // of currentClip. That is why selections go by tag and not by row.
        if (box != currentClip) {
            box->addItem(QStringLiteral("None"), -1);
            box->insertSeparator(1);
        }
        for (int c = 0; c < count; ++c)
            box->addItem(QStringLiteral("Clip %1").arg(c + 1), c);
        // If the clip of that tag is gone, a screen's box falls back to "None", while currentClip,
        // which has no such item, is left without a selection. Its callers then choose a clip.
        selectTag(box, tag);
    }
}

void VXLMultiProjSetup::updateNClips()
{
    nclipsCaption->setText(QStringLiteral("%1 Clip(s)").arg(clipCount()));
}

// Reads every widget into the dictionary, then stores and publishes it. The widgets must therefore
// show the current setup and clip before this runs.
void VXLMultiProjSetup::UIToDict()
{
    plist_t setup = setupDict.get();
    plist_dict_set_item(setup, "ENABLED", plist_new_bool(enabled->isChecked() ? 1 : 0));
    plist_t screens = plist_dict_get_item(setup, "SCREENS");
    const int screenTotal = std::min<int>(screenCount, static_cast<int>(plist_array_get_size(screens)));
    for (int i = 0; i < screenTotal; ++i) {
        plist_t screen = plist_array_get_item(screens, static_cast<uint32_t>(i));
        setInteger(screen, "TYPE", selectedTag(output[i]));
        setInteger(screen, "CLIP", selectedTag(clipToOutput[i]));
        setInteger(screen, "CLIPB", selectedTag(clipToOutputB[i]));
        setInteger(screen, "CLIPC", selectedTag(clipToOutputC[i]));
    }
    plist_dict_set_item(setup, "SHOW_INFO_IN_PREVIEW", plist_new_bool(showInfoInPreview->isChecked() ? 1 : 0));
    plist_dict_set_item(setup, "SNAP", plist_new_bool(snapToGridBox->isChecked() ? 1 : 0));
    // The target is the clip of the member, not the one the pop-up shows. After the user picks
    // another clip, the fields still go to the clip they were showing.
    plist_t c = currentClipDict();
    // Fields show two decimals, so a round trip through the widgets rounds the clip: 177.777...
    // comes back as 177.78.
    setReal(c, "X", fieldValue(clipPosX));
    setReal(c, "Y", fieldValue(clipPosY));
    setReal(c, "WIDTH", fieldValue(clipPosWidth));
    setReal(c, "HEIGHT", fieldValue(clipPosHeight));
    setInteger(c, "SHOW_IN_PREVIEW", showInPreview->isChecked() ? 1 : 0);
    setReal(c, "COLOR_RED", clipRGBA[0]);
    setReal(c, "COLOR_GREEN", clipRGBA[1]);
    setReal(c, "COLOR_BLUE", clipRGBA[2]);
    setReal(c, "COLOR_ALPHA", clipRGBA[3]);
    const int ratioTag = selectedTag(clipRatio);
    // Without a valid selection the name falls back to entry 0, "4/3", so the index stays within
    // the table.
    plist_dict_set_item(c, "RATIO", plist_new_string(ratioNames[ratioTag >= 0 && ratioTag < 6 ? ratioTag : 0]));
    storeInPrefs();
    setDirty();
}

void VXLMultiProjSetup::dictToUI()
{
    plist_t setup = setupDict.get();
    enabled->setChecked(truth(setup, "ENABLED", false));
    plist_t screens = plist_dict_get_item(setup, "SCREENS");
    // A setup may hold fewer screens than the window has rows, or more; the surplus on either side
    // is left alone.
    const int screenTotal = std::min<int>(screenCount, static_cast<int>(plist_array_get_size(screens)));
    const int count = clipCount();
    for (int i = 0; i < screenTotal; ++i) {
        plist_t screen = plist_array_get_item(screens, static_cast<uint32_t>(i));
        QComboBox* boxes[] = {clipToOutput[i], clipToOutputB[i], clipToOutputC[i]};
        for (int k = 0; k < 3; ++k) {
            const int shown = integer(screen, clipKeys[k], -1);
            // A clip that does not exist reads as none.
            selectTag(boxes[k], shown >= 0 && shown < count ? shown : -1);
        }
        const int type = integer(screen, "TYPE", 0);
        selectTag(output[i], type);
        // Type 0 uses one clip, 1 two and 2 three, so the second box is enabled from type 1 and
        // the third at type 2. Any other type leaves the boxes as they were.
        if (type == 0 || type == 1 || type == 2) {
            clipToOutput[i]->setEnabled(true);
            clipToOutputB[i]->setEnabled(type >= 1);
            clipToOutputC[i]->setEnabled(type == 2);
        }
    }
    showInfoInPreview->setChecked(truth(setup, "SHOW_INFO_IN_PREVIEW", false));
    snapToGridBox->setChecked(truth(setup, "SNAP", false));
    plist_t c = currentClipDict();
    showNumber(clipPosX, number(c, "X", 0));
    showNumber(clipPosY, number(c, "Y", 0));
    showNumber(clipPosWidth, number(c, "WIDTH", 0));
    showNumber(clipPosHeight, number(c, "HEIGHT", 0));
    showInPreview->setChecked(number(c, "SHOW_IN_PREVIEW", 0) != 0);
    // Clamped here because clipRGBA is what UIToDict writes back: a colour out of range in a file
    // is thus corrected at the next edit.
    showWellColor({std::clamp(number(c, "COLOR_RED", 1), 0.0, 1.0), std::clamp(number(c, "COLOR_GREEN", 1), 0.0, 1.0),
                   std::clamp(number(c, "COLOR_BLUE", 1), 0.0, 1.0), std::clamp(number(c, "COLOR_ALPHA", 0.6), 0.0, 1.0)});
    selectTag(clipRatio, ratioTagOfName(plistText(plist_dict_get_item(c, "RATIO"))));
}

void VXLMultiProjSetup::showNumber(QLineEdit* field, double value)
{
    const std::string text = floatToStringRound(value);
    // The field the user is typing in keeps what was typed while it stands
    // for the same number ("10." while 10 is shown, "10.125" for 10.13).
    if (field == typing && floatToStringRound(fieldValue(field)) == text)
        return;
    // setText puts the cursor at the end and would disturb someone typing in the middle, hence the
    // exception above.
    field->setText(QString::fromStdString(text));
}

void VXLMultiProjSetup::showWellColor(const std::array<double, 4>& rgba)
{
    // The exact values are kept beside the button, whose style has only 8 bits for each part: an
    // alpha of 0.6 is shown as 153 but stored as 0.6.
    clipRGBA = rgba;
    const QColor colour = wellColor();
    clipPreviewColor->setStyleSheet(QStringLiteral("background-color: rgba(%1, %2, %3, %4); border: 1px solid gray;")
                                        .arg(colour.red())
                                        .arg(colour.green())
                                        .arg(colour.blue())
                                        .arg(colour.alpha()));
}

QColor VXLMultiProjSetup::wellColor() const
{
    QColor colour;
    colour.setRgbF(static_cast<float>(clipRGBA[0]), static_cast<float>(clipRGBA[1]), static_cast<float>(clipRGBA[2]),
                   static_cast<float>(clipRGBA[3]));
    return colour;
}

void VXLMultiProjSetup::setWellColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    // The member is set first because clipPosNeedsUpdate copies it into the current clip.
    showWellColor({rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()});
    clipPosNeedsUpdate();
}

void VXLMultiProjSetup::selectClip(int index)
{
    selectTag(currentClip, index);
    // Selecting from code does not emit activated, so the handler is called directly.
    currentClipChanged();
}

// --- Editing actions ----------------------------------------------------------------------------

void VXLMultiProjSetup::addClip()
{
    // The array takes the clip over. The pop-ups are refilled next so that the new tag exists:
    // with two clips before, the new one has tag 2 and reads "Clip 3". currentClipChanged then
    // saves the fields to the old clip before it switches.
    plist_array_append_item(plist_dict_get_item(setupDict.get(), "CLIPS"), newClip().release());
    updateClipsPopup();
    dictToUI();
    selectTag(currentClip, clipCount() - 1);
    currentClipChanged();
    saveToPrefs();
    updateNClips();
}

void VXLMultiProjSetup::removeClip()
{
    const int count = clipCount();
    // The last remaining clip cannot be removed, which keeps currentClipDict valid.
    if (count < 2)
        return;
    // The clip at the end goes, whichever is current, so the indexes the screens hold for the
    // others stay right.
    plist_array_remove_item(plist_dict_get_item(setupDict.get(), "CLIPS"), static_cast<uint32_t>(count - 1));
    updateClipsPopup();
    // With three clips and the last one current, clip is 2 and becomes 1. Otherwise the current
    // clip is untouched and the pop-up has already restored its tag.
    if (clip >= count - 1) {
        clip = count - 2;
        selectTag(currentClip, clip);
        // The fields showed the clip that is gone: they show the new
        // current clip before they are read back into it.
        dictToUI();
    }
    // Besides the clip this saves the screens: a box that fell back to "None" in updateClipsPopup
    // is now stored as -1.
    currentClipChanged();
    saveToPrefs();
    updateNClips();
}

void VXLMultiProjSetup::currentClipChanged()
{
    // The order matters: the fields are saved while clip still names the old clip, then the index
    // changes and the fields are filled from the new one. updateClipRatio reads them back, so run
    // before dictToUI it would copy the old clip's rectangle over the new one.
    UIToDict();
    const int tag = selectedTag(currentClip);
    if (tag >= 0 && tag < clipCount())
        clip = tag;
    dictToUI();
    updateClipRatio();
    redrawClipView();
}

void VXLMultiProjSetup::clipPosNeedsUpdate()
{
    // The common path for an edit in the window: widgets to dictionary, then the height from the
    // width. Both steps publish the setup, but pyUpdate sends only the latest copy.
    UIToDict();
    applyCurrentClipRatio();
    redrawClipView();
}

void VXLMultiProjSetup::updateClipRatio()
{
    UIToDict();
    const double r = ratioOfTag(selectedTag(clipRatio));
    // 0 means that no known ratio is selected; the ratio in force is kept.
    if (r != 0)
        ratio = r;
    applyCurrentClipRatio();
}

void VXLMultiProjSetup::controlTextDidChange(QLineEdit* field)
{
    typing = field;
    // Clears typing on every way out, the early return included. Left set, it would make
    // showNumber spare this field in later updates too.
    const struct Done {
        QLineEdit*& field;
        ~Done() { field = nullptr; }
    } done{typing};
    // A lone minus sign being typed is left alone.
    const bool loneMinus = field->text() == QLatin1String("-");
    if (field == clipPosHeight) {
        if (loneMinus)
            return;
        // A typed height must set the width before clipPosNeedsUpdate derives the height from the
        // width. At 16/9, typing 100 gives a width shown as 177.78, from which the height returns
        // as 100.001; rounded, that is still 100, so the typed text stays.
        UIToDict();
        applyCurrentClipRatioHeightFirst();
        clipPosNeedsUpdate();
    } else if (field == clipPosWidth || field == clipPosX || field == clipPosY) {
        // "-" reads as 0, so without this test a clip would jump to 0 at the first key of "-320".
        if (!loneMinus)
            clipPosNeedsUpdate();
    } else {
        clipPosNeedsUpdate();
    }
}

void VXLMultiProjSetup::setAllClipPreview(bool on)
{
    // Saves what the widgets show first, since the dictToUI below refills them from the
    // dictionary.
    UIToDict();
    plist_t clips = plist_dict_get_item(setupDict.get(), "CLIPS");
    for (uint32_t i = 0; i < plist_array_get_size(clips); ++i)
        setInteger(plist_array_get_item(clips, i), "SHOW_IN_PREVIEW", on ? 1 : 0);
    // Brings the check box in line with the clips. Otherwise the next UIToDict would write its old
    // state back into the current clip.
    dictToUI();
    setDirty();
}

// Fits the current clip to the ratio, one side leading: the width for most edits, the height when
// it was typed or snapped.
void VXLMultiProjSetup::applyRatio(bool heightFirst)
{
    plist_t c = currentClipDict();
    auto apply = [this, c, heightFirst](const char* widthKey, const char* heightKey) {
        // A side is at least 1 unit before the ratio is applied, so dragging a corner past the
        // opposite one cannot turn the size negative.
        double w = std::max(1.0, number(c, widthKey, 1));
        double h = std::max(1.0, number(c, heightKey, 1));
        // At 16/9 a width of 640 gives a height of 360, and with the height leading 360 gives 640
        // again. Free is -1 and leaves both sides as they are apart from the minimum.
        if (ratio > 0) {
            if (heightFirst)
                w = h * ratio;
            else
                h = w / ratio;
        }
        setReal(c, widthKey, w);
        setReal(c, heightKey, h);
    };
    apply("WIDTH", "HEIGHT");
    // During a drag the snapped rectangle is the one shown, so it gets the same ratio. Outside a
    // drag there is no TW and the step is skipped.
    if (plist_dict_get_item(c, "TW") != nullptr)
        apply("TW", "TH");
    dictToUI();
    setDirty();
    redrawClipView();
}

void VXLMultiProjSetup::applyCurrentClipRatio()
{
    applyRatio(false);
}

void VXLMultiProjSetup::applyCurrentClipRatioHeightFirst()
{
    applyRatio(true);
}

// Fits the current clip's edges to those of the other clips. With temporary set the outcome is
// only a preview in the T keys; without it the clip itself changes. With snapping off nothing is
// written, so a drag then works on the clip's own rectangle alone.
void VXLMultiProjSetup::snapToGrid(bool temporary, bool moveMode)
{
    if (!snapToGridBox->isChecked())
        return;
    plist_t c = currentClipDict();
    Edges e{number(c, "X", 0), number(c, "Y", 0), 0, 0};
    // Position and size become two pairs of edges, x1 to x2 and y1 to y2, and are turned back into
    // a size below.
    e.x2 = e.x1 + number(c, "WIDTH", 0);
    e.y2 = e.y1 + number(c, "HEIGHT", 0);
    std::vector<Edges> others;
    plist_t clips = plist_dict_get_item(setupDict.get(), "CLIPS");
    for (int i = 0; i < clipCount(); ++i) {
        // Left out of the list, as the clip would otherwise be compared with its own edges.
        if (i == clip)
            continue;
        plist_t o = plist_array_get_item(clips, static_cast<uint32_t>(i));
        Edges oe{number(o, "X", 0), number(o, "Y", 0), 0, 0};
        oe.x2 = oe.x1 + number(o, "WIDTH", 0);
        oe.y2 = oe.y1 + number(o, "HEIGHT", 0);
        others.push_back(oe);
    }
    const bool ySnapped = snapEdges(e, others, moveMode);
    if (temporary) {
        // X, Y, WIDTH and HEIGHT keep the unsnapped values, from which the next drag step and the
        // final snap start.
        setReal(c, "TX", e.x1);
        setReal(c, "TY", e.y1);
        setReal(c, "TW", e.x2 - e.x1);
        setReal(c, "TH", e.y2 - e.y1);
    } else {
        // The preview has to go when the clip takes its final values: clipRect prefers TX as long
        // as it exists and would go on drawing the old preview.
        for (const char* key : {"TX", "TY", "TW", "TH"})
            plist_dict_remove_item(c, key);
        setReal(c, "X", e.x1);
        setReal(c, "Y", e.y1);
        setReal(c, "WIDTH", e.x2 - e.x1);
        setReal(c, "HEIGHT", e.y2 - e.y1);
    }
    dictToUI();
    setDirty();
    // After a resize that snapped vertically the height leads, since deriving it from the width
    // would pull the edge off its snapped place. A move leaves the size alone and needs no such
    // step.
    if (ySnapped && !moveMode)
        applyCurrentClipRatioHeightFirst();
    redrawClipView();
}

// --- The scripts and the user defaults ------------------------------------------------------

void VXLMultiProjSetup::setDirty()
{
    // Window positions that have arrived are merged first, so the copy sent to the scripts
    // includes them.
    takeWindows();
    // A deep copy, so editing can go on while pyUpdate reads the published one. It is made before
    // the lock is taken, which is then held only for the exchange.
    VexaloPlist copy(plist_copy(setupDict.get()));
    // While this window shows, the scripts open the screens' windows clear
    // of it (of its buttons at the bottom above all): its frame goes along.
    if (mainWindow != nullptr && mainWindow->isVisible()) {
        const QRectF frame = Ky3Window::flipScreenRect(QRectF(mainWindow->frameGeometry()));
        plist_t place = plist_new_array();
        for (const qreal value : {frame.x(), frame.y(), frame.width(), frame.height()})
            plist_array_append_item(place, plist_new_real(value));
        // Goes into the copy alone: the setup that is stored or exported does not get this key
        // from here.
        plist_dict_set_item(copy.get(), "SETUP_WINDOW", place);
    }
    std::lock_guard<std::mutex> hold(lock);
    pySetupDict = std::move(copy);
    // Set after the copy is in place and under the lock, so a pyUpdate that sees the flag finds
    // this copy or a newer one.
    dirty = true;
}

void VXLMultiProjSetup::sendOnce(const char* key)
{
    {
        // The block ends the lock before setDirty, which takes the same non-recursive mutex and
        // would otherwise deadlock.
        std::lock_guard<std::mutex> hold(lock);
        if (std::strcmp(key, "WIN_LOCATION") == 0)
            winLocationOnce = true;
        else
            resetWinLocationOnce = true;
    }
    setDirty();
}

void VXLMultiProjSetup::setDirty2()
{
    // Asks pyUpdate for the current window positions and waits until it clears the flag, at most
    // 20 x 0.005 s = 0.1 s. If no answer comes in that time, the positions known so far remain.
    dirty2 = true;
    for (int i = 0; i < 20 && dirty2; ++i)
        Ky3PlayerTools::sleep(0.005);
    takeWindows();
}

void VXLMultiProjSetup::takeWindows()
{
    VexaloPlist windows;
    {
        std::lock_guard<std::mutex> hold(lock);
        // Moving empties pendingWindows, so each answer is merged once. The dictionary is changed
        // after the lock is released, as it belongs to the window's side.
        windows = std::move(pendingWindows);
    }
    if (windows)
        plist_dict_set_item(setupDict.get(), "WINDOWS", windows.release());
}

// The scripts' side of the exchange, which must be called repeatedly for edits to reach them. It
// touches the published copy and pendingWindows, not setupDict or the widgets.
void VXLMultiProjSetup::pyUpdate()
{
    if (dirty2) {
        VexaloPlist windows = scripts->getMultiPanelDict();
        if (windows && plist_get_node_type(windows.get()) == PLIST_DICT) {
            std::lock_guard<std::mutex> hold(lock);
            pendingWindows = std::move(windows);
        }
        // Cleared after the answer is in place, so setDirty2 finds it when its wait ends. It is
        // also cleared when the scripts gave nothing, which spares the caller the rest of the
        // wait.
        dirty2 = false;
    }
    // The flag is taken down before the copy is read. An edit arriving in between sets it again
    // and is sent at the next call, at worst twice but not lost.
    if (!dirty.exchange(false))
        return;
    VexaloPlist copy;
    {
        std::lock_guard<std::mutex> hold(lock);
        if (pySetupDict) {
            copy.reset(plist_copy(pySetupDict.get()));
            // The one-time keys go into this copy only and the flags are reset with it, so the
            // next update no longer carries them.
            if (winLocationOnce)
                setInteger(copy.get(), "WIN_LOCATION", 1);
            if (resetWinLocationOnce)
                setInteger(copy.get(), "RESET_WIN_LOCATION", 1);
            winLocationOnce = resetWinLocationOnce = false;
        }
    }
    // Called outside the lock, so a slow script does not hold up setDirty in the window.
    if (copy)
        scripts->screenClipUpdate(copy.get());
}

VexaloPlist VXLMultiProjSetup::scriptCopy()
{
    // The caller owns the copy and may keep it while editing goes on. It is null as long as
    // nothing has been published, and has no one-time keys.
    std::lock_guard<std::mutex> hold(lock);
    return VexaloPlist(pySetupDict ? plist_copy(pySetupDict.get()) : nullptr);
}

void VXLMultiProjSetup::storeInPrefs()
{
    VexaloUserDefaults::standardUserDefaults().setObject(setupDict.get(), prefsKey);
}

void VXLMultiProjSetup::saveToPrefs()
{
    // Merges positions that have arrived so that they are stored too; it does not ask the scripts
    // for new ones.
    takeWindows();
    storeInPrefs();
}

void VXLMultiProjSetup::resetWindowsLocation()
{
    sendOnce("RESET_WIN_LOCATION");
}

// --- Files --------------------------------------------------------------------------------------

void VXLMultiProjSetup::tell(const QString& message)
{
    std::fprintf(stderr, "Vexalo: %s\n", message.toLocal8Bit().constData());
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Multi-Output Setup"), message,
                                QMessageBox::Ok, mainWindow);
    // Names a setup file: shown as it is, never taken for markup.
    box->setTextFormat(Qt::PlainText);
    box->setObjectName(QStringLiteral("multiOutputMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the caller goes on while the message shows, and the box deletes
    // itself when closed.
    box->open();
}

bool VXLMultiProjSetup::exportFileSetup(const std::string& path)
{
    // Fetches the present window positions so that the file has them; this may take up to 0.1 s.
    setDirty2();
    if (VexaloPropertyList::writeFile(path, setupDict.get()))
        return true;
    // Saved at once, since building and showing the message can change errno.
    const int error = errno;
    tell(QStringLiteral("The multi-output setup could not be written to \"%1\": %2")
             .arg(QString::fromStdString(path), QString::fromLocal8Bit(std::strerror(error))));
    return false;
}

// Reads and checks the file completely before anything is replaced, so a refused file leaves the
// setup, the window and the stored defaults as they were.
bool VXLMultiProjSetup::importFileSetup(const std::string& path)
{
    VexaloPlist read;
    std::string error;
    const VexaloPropertyList::ReadResult result = VexaloPropertyList::readFile(path, read, error);
    std::string why;
    if (result == VexaloPropertyList::ReadResult::missing)
        why = "there is no such file";
    else if (result == VexaloPropertyList::ReadResult::unreadable)
        why = error;
    else if (result == VexaloPropertyList::ReadResult::damaged)
        why = "it is no property list";
    else
        isUsableSetup(read.get(), why);
    // An empty why is the sign of success: each failing branch fills it, and isUsableSetup leaves
    // it empty for a usable setup.
    if (!why.empty()) {
        tell(QStringLiteral("\"%1\" is no multi-output setup (%2); the current setup is kept.")
                 .arg(QString::fromStdString(path), QString::fromStdString(why)));
        return false;
    }
    setupDict = std::move(read);
    clip = 0;
    std::vector<QComboBox*> boxes{currentClip};
    for (int i = 0; i < screenCount; ++i)
        for (QComboBox* box : {clipToOutput[i], clipToOutputB[i], clipToOutputC[i]})
            boxes.push_back(box);
    // The selections of the old setup are dropped so that updateClipsPopup does not restore them:
    // row 0 is the first clip in currentClip and "None" in the screens' boxes.
    for (QComboBox* box : boxes)
        box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    updateClipsPopup();
    updateNClips();
    // The widgets must show the new setup before updateClipRatio reads them back, or the old
    // clip's fields would be written into the imported one.
    dictToUI();
    updateClipRatio();
    // Publishes the imported setup with WIN_LOCATION set to 1 for a single update; later edits go
    // out without it.
    sendOnce("WIN_LOCATION");
    storeInPrefs();
    redrawClipView();
    return true;
}

void VXLMultiProjSetup::exportAction()
{
    auto* dialog = new QFileDialog(mainWindow, QStringLiteral("Export Multi-Output Setup"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    VexaloFileDialogIcons::listByNames(dialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    Ky3PlayerSystemDialogs::startInLastFolder(dialog);
    dialog->setNameFilter(QStringLiteral("Multi-output setups (*.vxo)"));
    dialog->setDefaultSuffix(QStringLiteral("vxo"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog runs without blocking, so the export happens here once a file is chosen; on
    // cancel nothing is called.
    QObject::connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        QString path = file;
        // The dialog adds its default suffix only to names that have none, so "show.v2" arrives
        // unchanged and becomes "show.v2.vxo" here. Case is ignored, so "show.VXO" stays as it is.
        if (!path.endsWith(QLatin1String(".vxo"), Qt::CaseInsensitive))
            path += QLatin1String(".vxo");
        exportFileSetup(path.toStdString());
    });
    dialog->open();
}

void VXLMultiProjSetup::importAction()
{
    auto* dialog = new QFileDialog(mainWindow, QStringLiteral("Import Multi-Output Setup"));
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    VexaloFileDialogIcons::listByNames(dialog);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    Ky3PlayerSystemDialogs::startInLastFolder(dialog);
    // Only a file that exists can be chosen; importFileSetup still handles one that has vanished
    // or cannot be read by then.
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    dialog->setNameFilter(QStringLiteral("Multi-output setups (*.vxo)"));
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, this,
                     [this](const QString& file) { importFileSetup(file.toStdString()); });
    dialog->open();
}
