/*
 * Shows the attributes of the one selected control in a form and writes the user's edits straight
 * back into that control. The selection count picks the outer page, the control's type picks the
 * sub-page, and showing and storing branch on the same page number so that both touch the same
 * fields. Storing writes the whole visible page, so the fields must have been filled from the
 * control before a store runs. While fields are filled, the shared flag showing is raised, which
 * keeps signals from the fields from storing a half-filled page. A store ends by marking the
 * module dirty and refreshing both views of the control, the selected one and the one in the
 * module's window.
 */
#include "VXLMEditorInspector.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "VXLCtrl.h"
#include "VXLCtrlButton.h"
#include "VXLCtrlListbox.h"
#include "VXLCtrlSupport.h"
#include "VXLCtrlText.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleWindow.h"
#include "VXLUIInstance.h"

using VXLCtrlSupport::fromQString;
using VXLCtrlSupport::toQString;

namespace {

// The same types that subPageOfType sends to sub-page 1; refreshViews uses this to decide which
// views get the caption as a button title. A new button type has to be added in both places.
bool isButtonType(int type)
{
    return type == vxl_CtrlButton || type == vxl_CtrlRadio || type == vxl_CtrlCheckbox;
}

// Matches the types of sub-page 5, whose caption is the text shown inside the view. The CaptionW,
// CaptionG and CaptionB types of sub-page 4 are not among them, so refreshViews sets no field
// string for those.
bool isTextType(int type)
{
    return type == vxl_CtrlTextField || type == vxl_CtrlTextCaptionW || type == vxl_CtrlTextCaptionG ||
           type == vxl_CtrlTextCaptionB;
}

QString text(const PexaUniString& value)
{
    return toQString(value);
}

// A number field shows the stored value rounded; unless the user changed its
// text, the stored value stays as it is. Typed text is read as a float: its
// leading decimal number, 0 without one.
void showNumber(QLineEdit* field, double stored)
{
    field->setText(VXLMEditorInspector::floatToStringRound(static_cast<float>(stored)));
}

// Decides between the stored double and the field's text. The double usually holds more digits
// than the field shows, so reading back an untouched field would lose precision on each store.
double readNumber(const QLineEdit* field, double stored)
{
    // Formats the stored value exactly as showNumber did; equal text means nothing to take over.
    // Text typed to the same rounded form also counts as unchanged.
    if (field->text() == VXLMEditorInspector::floatToStringRound(static_cast<float>(stored)))
        return stored;
    // The cast to float rounds what was typed, and the result is widened again: 0.1 is stored as
    // about 0.10000000149.
    return static_cast<float>(VXLCtrlNumfield::typedNumber(field->text()));
}

// Turns a radius into whole slider steps, radiusSteps to one unit. A radius that is infinite or
// not a number goes to position 0, and a finite one outside the slider is held at the nearer end.
int sliderPosition(double radius)
{
    const double steps = std::round(radius * VXLMEditorInspector::radiusSteps);
    if (!std::isfinite(steps))
        return 0;
    // The clamp comes before the cast because converting a double that does not fit an int is
    // undefined.
    return static_cast<int>(std::clamp(steps, 0.0, double(VXLMEditorInspector::radiusMaximum * VXLMEditorInspector::radiusSteps)));
}

// Moving the slider emits valueChanged, so this is called only with showing raised; otherwise the
// fill would trigger a store.
void showRadius(QSlider* slider, double stored)
{
    slider->setValue(sliderPosition(stored));
}

// Keeps the stored radius while the slider stands where that radius put it. A radius above
// radiusMaximum, shown at the right end, or one between two steps therefore survives edits to
// other fields.
double readRadius(const QSlider* slider, double stored)
{
    if (slider->value() == sliderPosition(stored))
        return stored;
    // A moved slider yields multiples of 1 / radiusSteps, so the finer part of the old radius is
    // gone from then on.
    return static_cast<double>(slider->value()) / VXLMEditorInspector::radiusSteps;
}

// A flag as a check box state: on is 1.
void showFlag(QCheckBox* box, bool on)
{
    box->setChecked(on);
}

// A matrix shows the cell of the stored number, none when it has none.
void showChoice(QButtonGroup* group, int id)
{
    // The button ids are the stored numbers themselves, as matrix hands them out. With three
    // cells, 1 checks the middle one, while 7 finds no button and falls through to clearing the
    // group.
    if (QAbstractButton* button = group->button(id)) {
        button->setChecked(true);
        return;
    }
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for the
    // loop and put back afterwards. Without this the cell of the previously shown control would
    // stay checked and be stored into this one.
    group->setExclusive(false);
    for (QAbstractButton* button : group->buttons())
        button->setChecked(false);
    group->setExclusive(true);
}

// The checked cell when it is one of count (0 to count - 1), else stored.
int readChoice(const QButtonGroup* group, int count, int stored)
{
    // checkedId is -1 when no cell is checked, the state showChoice leaves for a number without a
    // cell. Such a number, say 7 with a count of 3, is then returned unchanged instead of being
    // replaced.
    const int id = group->checkedId();
    return id >= 0 && id < count ? id : stored;
}

QLineEdit* lineEdit(const char* name)
{
    // Created without a parent; it gets one when its row is added to a layout that sits on a page.
    // buildPages depends on that, since it finds the fields to connect with findChildren.
    auto* field = new QLineEdit;
    field->setObjectName(name);
    return field;
}

QCheckBox* checkBox(const char* name, const char* title)
{
    auto* box = new QCheckBox(QString::fromUtf8(title));
    box->setObjectName(name);
    return box;
}

// A matrix of exclusive cells with ids 0, 1, ... laid out in a row or a column.
QButtonGroup* matrix(QWidget* owner, const char* name, std::initializer_list<const char*> titles, bool columns,
                     QLayout*& layout)
{
    // The group belongs to owner, while the cells get their parent from the layout handed back in
    // layout. The caller has to put that layout on a page, or the cells would have no place and no
    // owner.
    auto* group = new QButtonGroup(owner);
    group->setObjectName(name);
    if (columns)
        layout = new QHBoxLayout;
    else
        layout = new QVBoxLayout;
    int id = 0;
    // The position in titles becomes the id and so the number stored in the control: Left, Center,
    // Right give 0, 1, 2. Reordering the titles would change the meaning of stored modules, so new
    // cells belong at the end.
    for (const char* title : titles) {
        auto* cell = new QRadioButton(QString::fromUtf8(title));
        cell->setObjectName(QString::fromUtf8(name) + QString::number(id));
        group->addButton(cell, id++);
        layout->addWidget(cell);
    }
    // The stretch takes up the spare width and keeps the cells packed at the left. The cast holds
    // because columns is also what chose the QHBoxLayout above.
    if (columns)
        static_cast<QHBoxLayout*>(layout)->addStretch(1);
    return group;
}

QSlider* radiusSlider(const char* name)
{
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(name);
    // The range counts steps, not radius units, which is why sliderPosition multiplies by
    // radiusSteps and readRadius divides by it.
    slider->setRange(0, VXLMEditorInspector::radiusMaximum * VXLMEditorInspector::radiusSteps);
    return slider;
}

}  // namespace

// --- Sources -------------------------------------------------------------------------------

VXLModuleEditorServices& VXLMEditorServicesInspectorSource::current()
{
    // Looked up anew for each request, so nothing here holds on to the global services between
    // calls.
    return services != nullptr ? *services : VXLModuleEditorServices::get();
}

VXLModule* VXLMEditorServicesInspectorSource::selectedModule()
{
    return current().selectionToModule();
}

// Finds the panel that shows the module in its window. The result is null without a module,
// without a window, or when the window is not a VXLModuleWindow, and callers must allow for that.
VXLUIInstance* VXLMEditorServicesInspectorSource::windowPanel(VXLModule* module)
{
    if (module == nullptr)
        return nullptr;
    // A dynamic_cast of a null pointer gives null, so a module without a window needs no test of
    // its own.
    auto* window = dynamic_cast<VXLModuleWindow*>(current().moduleToWindow(module));
    return window != nullptr ? window->currentInstance() : nullptr;
}

// --- Building ------------------------------------------------------------------------------

VXLMEditorInspector::VXLMEditorInspector(VXLMEditorInspectorSource* source, QWidget* parent)
    : QWidget(parent), source(source != nullptr ? source : &servicesSource)
{
    // A null source argument has already been replaced by servicesSource, so the other methods use
    // source without testing it.
    setObjectName("inspector");
    buildPages();
}

VXLMEditorInspector::~VXLMEditorInspector() = default;

// Builds the widgets once, in an order that matters: a stacked widget numbers its pages as they
// are added, and updateObjAttr and subPageOfType refer to them by those numbers. The signals are
// connected at the end, when all the fields exist and are children of the inspector.
void VXLMEditorInspector::buildPages()
{
    objectAttrTabView = new QStackedWidget(this);
    objectAttrTabView->setObjectName("objectAttrTabView");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(objectAttrTabView);

    // Page 0: nothing selected.
    auto* nonePage = new QLabel(tr("No control selected"));
    nonePage->setAlignment(Qt::AlignCenter);
    objectAttrTabView->addWidget(nonePage);

    // Page 1: one control.
    auto* onePage = new QWidget;
    auto* oneLayout = new QVBoxLayout(onePage);
    auto* common = new QFormLayout;
    attr_name = lineEdit("attr_name");
    attr_group = lineEdit("attr_group");
    attr_script_message = lineEdit("attr_script_message");
    attr_hidden = checkBox("attr_hidden", "Hidden");
    attr_autoserialize = checkBox("attr_autoserialize", "Auto-serialize");
    common->addRow(tr("Name"), attr_name);
    common->addRow(tr("Group"), attr_group);
    common->addRow(tr("Message"), attr_script_message);
    auto* flags = new QHBoxLayout;
    flags->addWidget(attr_hidden);
    flags->addWidget(attr_autoserialize);
    flags->addStretch(1);
    common->addRow(flags);
    oneLayout->addLayout(common);

    // The sub-pages below must be added in the order of the numbers subPageOfType returns, 0 to 8.
    // Inserting one in the middle would show the wrong fields for the types after it.
    objectSubAttrTabView = new QStackedWidget;
    objectSubAttrTabView->setObjectName("objectSubAttrTabView");
    oneLayout->addWidget(objectSubAttrTabView);

    // Sub-page 0: sliders, knobs, number fields.
    {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        attr_float_defValue = lineEdit("attr_float_defValue");
        attr_float_minValue = lineEdit("attr_float_minValue");
        attr_float_maxValue = lineEdit("attr_float_maxValue");
        form->addRow(tr("Default"), attr_float_defValue);
        form->addRow(tr("Minimum"), attr_float_minValue);
        form->addRow(tr("Maximum"), attr_float_maxValue);
        objectSubAttrTabView->addWidget(page);
    }
    // Sub-page 1: buttons.
    {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        attr_button_label = lineEdit("attr_button_label");
        attr_button_down = lineEdit("attr_button_down");
        attr_button_continuous = lineEdit("attr_button_continuous");
        attr_button_up = lineEdit("attr_button_up");
        attr_button_excgroup = lineEdit("attr_button_excgroup");
        attr_button_mediaMode = lineEdit("attr_button_mediaMode");
        attr_toggle_button = checkBox("attr_toggle_button", "Toggle");
        attr_selected_button = checkBox("attr_selected_button", "Selected");
        attr_continuous_button = checkBox("attr_continuous_button", "Continuous");
        form->addRow(tr("Label"), attr_button_label);
        form->addRow(tr("Down"), attr_button_down);
        form->addRow(tr("Continuous"), attr_button_continuous);
        form->addRow(tr("Up"), attr_button_up);
        form->addRow(tr("Exclusive group"), attr_button_excgroup);
        form->addRow(tr("Media preview"), attr_button_mediaMode);
        auto* boxes = new QHBoxLayout;
        boxes->addWidget(attr_toggle_button);
        boxes->addWidget(attr_selected_button);
        boxes->addWidget(attr_continuous_button);
        boxes->addStretch(1);
        form->addRow(boxes);
        objectSubAttrTabView->addWidget(page);
    }
    // Sub-page 2: types without attributes of their own.
    objectSubAttrTabView->addWidget(new QWidget);
    // Sub-page 3: pads.
    {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        attr_float_defValue_X = lineEdit("attr_float_defValue_X");
        attr_float_minValue_X = lineEdit("attr_float_minValue_X");
        attr_float_maxValue_X = lineEdit("attr_float_maxValue_X");
        attr_float_defValue_Y = lineEdit("attr_float_defValue_Y");
        attr_float_minValue_Y = lineEdit("attr_float_minValue_Y");
        attr_float_maxValue_Y = lineEdit("attr_float_maxValue_Y");
        form->addRow(tr("X default"), attr_float_defValue_X);
        form->addRow(tr("X minimum"), attr_float_minValue_X);
        form->addRow(tr("X maximum"), attr_float_maxValue_X);
        form->addRow(tr("Y default"), attr_float_defValue_Y);
        form->addRow(tr("Y minimum"), attr_float_minValue_Y);
        form->addRow(tr("Y maximum"), attr_float_maxValue_Y);
        objectSubAttrTabView->addWidget(page);
    }
    // Sub-page 4: captions.
    {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        attr_string_caption = lineEdit("attr_string_caption");
        QLayout* cells = nullptr;
        // matrix creates the three cells and returns their layout through cells, which is placed
        // in the form two rows further on. The ids 0 to 2 are what textAlignment stores.
        attr_string_alignement = matrix(this, "attr_string_alignement", {"Left", "Center", "Right"}, true, cells);
        form->addRow(tr("Caption"), attr_string_caption);
        form->addRow(tr("Alignment"), cells);
        objectSubAttrTabView->addWidget(page);
    }
    // Sub-page 5: text fields and text captions.
    {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        // A multi-line editor, because a caption here may contain line breaks, which a QLineEdit
        // cannot hold.
        attr_text_field = new QPlainTextEdit;
        attr_text_field->setObjectName("attr_text_field");
        attr_text_field->setMaximumHeight(80);
        attr_text_linefeed = checkBox("attr_text_linefeed", "Line feeds");
        attr_text_live = checkBox("attr_text_live", "Live");
        QLayout* cells = nullptr;
        attr_text_alignement = matrix(this, "attr_text_alignement", {"Left", "Center", "Right"}, true, cells);
        form->addRow(tr("Text"), attr_text_field);
        auto* boxes = new QHBoxLayout;
        boxes->addWidget(attr_text_linefeed);
        boxes->addWidget(attr_text_live);
        boxes->addStretch(1);
        form->addRow(boxes);
        form->addRow(tr("Alignment"), cells);
        objectSubAttrTabView->addWidget(page);
    }
    // Sub-page 6: rounded boxes.
    {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        attr_shape_radius = radiusSlider("attr_shape_radius");
        attr_shape_radius2 = radiusSlider("attr_shape_radius2");
        attr_shape_radius3 = radiusSlider("attr_shape_radius3");
        attr_shape_radius4 = radiusSlider("attr_shape_radius4");
        form->addRow(tr("Radius 1"), attr_shape_radius);
        form->addRow(tr("Radius 2"), attr_shape_radius2);
        form->addRow(tr("Radius 3"), attr_shape_radius3);
        form->addRow(tr("Radius 4"), attr_shape_radius4);
        objectSubAttrTabView->addWidget(page);
    }
    // Sub-page 7: lines.
    {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        attr_line_dashed = checkBox("attr_line_dashed", "Dotted");
        form->addRow(attr_line_dashed);
        objectSubAttrTabView->addWidget(page);
    }
    // Sub-page 8: list boxes.
    {
        auto* page = new QWidget;
        auto* form = new QFormLayout(page);
        QLayout* initCells = nullptr;
        QLayout* valueCells = nullptr;
        // The ids are the modes refreshViews acts on: 0 fills the list from the string list, 1
        // from the fonts.
        attr_listbox_initmode = matrix(this, "attr_listbox_initmode", {"String list", "Font list"}, false, initCells);
        attr_listbox_valuemode =
            matrix(this, "attr_listbox_valuemode", {"Absolute position", "Proportional position", "Text"}, false,
                   valueCells);
        attr_listbox_initStringList = lineEdit("attr_listbox_initStringList");
        form->addRow(tr("Fill with"), initCells);
        form->addRow(tr("Value"), valueCells);
        form->addRow(tr("Strings"), attr_listbox_initStringList);
        objectSubAttrTabView->addWidget(page);
    }

    // The output map.
    auto* mapBox = new QGroupBox(tr("Output map"));
    auto* mapForm = new QFormLayout(mapBox);
    attr_uic_map = new QComboBox;
    attr_uic_map->setObjectName("attr_uic_map");
    for (int i = 0; i < mapCount; ++i)
        attr_uic_map->addItem(tr("Map %1").arg(i + 1));
    // Left empty here, because its items are the value names of the selected control;
    // rebuildAttrValueList fills it.
    attr_uic_value = new QComboBox;
    attr_uic_value->setObjectName("attr_uic_value");
    attr_uic_dest_keyword = lineEdit("attr_uic_dest_keyword");
    attr_uic_layer = new QComboBox;
    attr_uic_layer->setObjectName("attr_uic_layer");
    // The item order is fixed by layerOfItem and itemOfLayer: item 0 stands for layer -2 and item
    // 1 for layer -1.
    attr_uic_layer->addItem(tr("Focused layer"));
    attr_uic_layer->addItem(tr("No layer"));
    // The separator takes up index 2 as an item of its own, so layer 0 begins at item 3. This is
    // where the 3 in layerItemCount - 3 and in the two conversions comes from.
    attr_uic_layer->insertSeparator(2);
    // Layer i reaches the main interface's layer at position 10 - i.
    for (int layer = 0; layer < layerItemCount - 3; ++layer)
        attr_uic_layer->addItem(tr("Layer %1").arg(10 - layer));
    attr_uic_expression = lineEdit("attr_uic_expression");
    mapForm->addRow(tr("Map"), attr_uic_map);
    mapForm->addRow(tr("Value"), attr_uic_value);
    // Beside the keyword, the toggle that waits for a control of the main
    // interface to be clicked; the editor acts on it.
    pickButton = new QPushButton(tr("Pick"));
    pickButton->setObjectName("pickButton");
    // Being no QCheckBox, it is not caught by the connections below, so toggling it stores nothing
    // in the control.
    pickButton->setCheckable(true);
    pickButton->setToolTip(tr("Click a control of the main interface to take its keyword"));
    auto* keywordRow = new QHBoxLayout;
    keywordRow->addWidget(attr_uic_dest_keyword, 1);
    keywordRow->addWidget(pickButton);
    mapForm->addRow(tr("Keyword"), keywordRow);
    mapForm->addRow(tr("Layer"), attr_uic_layer);
    mapForm->addRow(tr("Expression"), attr_uic_expression);
    oneLayout->addWidget(mapBox);
    oneLayout->addStretch(1);
    objectAttrTabView->addWidget(onePage);

    // Page 2: several controls.
    multiplePage = new QWidget;
    multiplePage->setObjectName("multipleSelectionPage");
    auto* multipleLayout = new QVBoxLayout(multiplePage);
    auto* several = new QLabel(tr("Several controls selected"));
    several->setAlignment(Qt::AlignCenter);
    multipleLayout->addWidget(several);
    objectAttrTabView->addWidget(multiplePage);

    // Every field stores at once; filling them stores nothing.
    for (QLineEdit* field : findChildren<QLineEdit*>())
        connect(field, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
    // QPlainTextEdit has no signal for user edits alone: textChanged is also emitted by
    // setPlainText when the page is filled. The test of showing in controlTextDidChange is what
    // stops that case.
    connect(attr_text_field, &QPlainTextEdit::textChanged, this, [this] { controlTextDidChange(); });
    // clicked comes from the user's clicks and not from setChecked, so filling the boxes sends
    // nothing.
    for (QCheckBox* box : findChildren<QCheckBox*>())
        connect(box, &QCheckBox::clicked, this, [this] { attrModified(); });
    for (QButtonGroup* group : {attr_string_alignement, attr_text_alignement, attr_listbox_initmode,
                                attr_listbox_valuemode})
        connect(group, &QButtonGroup::idClicked, this, [this] { attrModified(); });
    // valueChanged also follows a setValue made by the program, so the sliders rely on showing as
    // the text editor does. In return, dragging stores continuously.
    for (QSlider* slider : {attr_shape_radius, attr_shape_radius2, attr_shape_radius3, attr_shape_radius4})
        connect(slider, &QSlider::valueChanged, this, [this] { attrModified(); });
    connect(attr_uic_layer, &QComboBox::activated, this, [this] { attrModified(); });
    // The map and value lists are not attributes: they choose which record the three fields below
    // them display. They therefore lead to a reload of the fields and not to a store.
    connect(attr_uic_map, &QComboBox::activated, this, [this] { attrUICMapModified(); });
    connect(attr_uic_value, &QComboBox::activated, this, [this] { attrUICMapModified(); });
}

// --- Helpers -------------------------------------------------------------------------------

QString VXLMEditorInspector::floatToStringRound(float value)
{
    // Used both to fill a number field and to test whether its text is unchanged; the two uses
    // must go on formatting alike, or untouched values would be overwritten with rounded ones.
    return VXLCtrlSupport::numberText(value);
}

// Item 0 gives -2, item 1 gives -1, item 3 gives 0 and item 10 gives 7. Item 2 is the separator
// and has no layer. A combo box with nothing chosen reports -1, which callers must filter out
// first.
int VXLMEditorInspector::layerOfItem(int item)
{
    return item > 2 ? item - 3 : item - 2;
}

// The inverse of layerOfItem: -2 gives 0, -1 gives 1, 0 gives 3, skipping the separator. A layer
// below -2 gives a negative item, and a high one may lie past the end of the list, so the caller
// checks the range.
int VXLMEditorInspector::itemOfLayer(int layer)
{
    return layer < 0 ? layer + 2 : layer + 3;
}

// Maps a control type to its index in objectSubAttrTabView. Both the showing and the storing
// switch branch on the result, so moving a type to another page changes both together, but each
// switch needs a case for a new page.
int VXLMEditorInspector::subPageOfType(int type)
{
    switch (type) {
    case vxl_CtrlHSlider:
    case vxl_CtrlVSlider:
    case vxl_CtrlKnob:
    case vxl_CtrlCKnob:
    case vxl_CtrlNumField:
        return 0;
    case vxl_CtrlButton:
    case vxl_CtrlRadio:
    case vxl_CtrlCheckbox:
        return 1;
    case vxl_CtrlPad:
        return 3;
    case vxl_CtrlCaptionW:
    case vxl_CtrlCaptionG:
    case vxl_CtrlCaptionB:
        return 4;
    case vxl_CtrlTextField:
    case vxl_CtrlTextCaptionW:
    case vxl_CtrlTextCaptionG:
    case vxl_CtrlTextCaptionB:
        return 5;
    case vxl_CtrlHLineB:
    case vxl_CtrlHLineG:
    case vxl_CtrlVLineB:
    case vxl_CtrlVLineG:
        return 7;
    case vxl_CtrlListBox:
        return 8;
    default:
        // RoundBox1 to RoundBox5 are tested as a range, which relies on their type numbers lying
        // next to each other. Other types get the empty sub-page 2 and keep only the common fields
        // and the output map.
        return type >= vxl_CtrlRoundBox1 && type <= vxl_CtrlRoundBox5 ? 6 : 2;
    }
}

// Returns the view to show or store, or null when nothing is selected, when more than one view is,
// or when the view has no control. A non-null result can therefore be used with its control
// without further tests.
VXLCtrl* VXLMEditorInspector::singleSelectedView()
{
    VXLCtrl* view = VXLCtrl::getSelected();
    if (view == nullptr || VXLCtrl::nSelected() > 1 || view->control == nullptr)
        return nullptr;
    return view;
}

// --- Showing -------------------------------------------------------------------------------

void VXLMEditorInspector::updateObjAttr()
{
    // With two or more controls selected only the page changes; the fields keep their last
    // contents, and singleSelectedView keeps them from being stored.
    const int selected = VXLCtrl::nSelected();
    if (selected >= 2) {
        objectAttrTabView->setCurrentIndex(2);
    } else if (selected == 1) {
        objectAttrTabView->setCurrentIndex(1);
        objToUI();
    } else {
        objectAttrTabView->setCurrentIndex(0);
    }
}

void VXLMEditorInspector::rebuildAttrValueList()
{
    VXLCtrl* view = singleSelectedView();
    if (view == nullptr)
        return;
    VXLModuleControl* control = view->control;
    // The old state is kept and restored at the end rather than cleared, so a call made while
    // showing is already raised does not lower it for the caller.
    const bool wasShowing = std::exchange(showing, true);
    attr_uic_value->clear();
    control->lock();
    // Held to 6 because a map's records are indexed from 0 to 5 below; further values could not be
    // reached.
    const int values = std::clamp(control->getNValues(), 0, 6);
    // A control without values gets one placeholder item, so the list has an index 0 to select and
    // record 0 is the one shown.
    if (values == 0)
        attr_uic_value->addItem(QStringLiteral("NONE"));
    for (int i = 0; i < values; ++i)
        attr_uic_value->addItem(text(control->getValueName(i)));
    control->unlock();
    // The choice goes back to the first value, since the old index belonged to another list.
    // Callers that want to keep the user's choice must not rebuild.
    attr_uic_value->setCurrentIndex(0);
    showing = wasShowing;
}

// Fills the fields from the control. keepValueList is true when only another map or value was
// chosen: the value names are the same then, and rebuilding the list would throw the user's choice
// back to index 0.
void VXLMEditorInspector::objToUISameValueList(bool keepValueList)
{
    VXLCtrl* view = singleSelectedView();
    if (view == nullptr)
        return;
    if (!keepValueList)
        rebuildAttrValueList();
    VXLModuleControl* control = view->control;
    // Raised before the first field is set. Otherwise setPlainText or a moved slider would store
    // at once, while later fields still hold the previous control's values, and copy those into
    // this control.
    const bool wasShowing = std::exchange(showing, true);

    control->lock();
    attr_name->setText(text(control->name));
    const int type = control->type;
    // Text captions share the sub-page with text fields but do not offer these two boxes. They are
    // still filled below, so that storing writes a caption's own flags back to it.
    attr_text_linefeed->setVisible(type == vxl_CtrlTextField);
    attr_text_live->setVisible(type == vxl_CtrlTextField);
    objectSubAttrTabView->setCurrentIndex(subPageOfType(type));
    switch (subPageOfType(type)) {
    case 0:
        showNumber(attr_float_defValue, control->defaultValue[0]);
        showNumber(attr_float_minValue, control->minValue[0]);
        showNumber(attr_float_maxValue, control->maxValue[0]);
        break;
    case 1:
        showNumber(attr_button_down, control->defaultValue[0]);
        showNumber(attr_button_continuous, control->defaultValue[1]);
        showNumber(attr_button_up, control->defaultValue[2]);
        attr_button_excgroup->setText(text(control->excGroup));
        showFlag(attr_toggle_button, control->toggleMode);
        showFlag(attr_selected_button, control->selected);
        showFlag(attr_continuous_button, control->continuousMode);
        attr_button_label->setText(text(control->caption));
        attr_button_mediaMode->setText(QString::number(control->previewMediaMode));
        break;
    case 3:
        showNumber(attr_float_defValue_X, control->defaultValue[0]);
        showNumber(attr_float_minValue_X, control->minValue[0]);
        showNumber(attr_float_maxValue_X, control->maxValue[0]);
        showNumber(attr_float_defValue_Y, control->defaultValue[1]);
        showNumber(attr_float_minValue_Y, control->minValue[1]);
        showNumber(attr_float_maxValue_Y, control->maxValue[1]);
        break;
    case 4:
        attr_string_caption->setText(text(control->caption));
        showChoice(attr_string_alignement, control->textAlignment);
        break;
    case 5:
        attr_text_field->setPlainText(text(control->caption));
        showFlag(attr_text_linefeed, control->lineFeedMode);
        showFlag(attr_text_live, control->liveMode);
        showChoice(attr_text_alignement, control->textAlignment);
        break;
    case 6:
        showRadius(attr_shape_radius, control->radius[0]);
        showRadius(attr_shape_radius2, control->radius[1]);
        showRadius(attr_shape_radius3, control->radius[2]);
        showRadius(attr_shape_radius4, control->radius[3]);
        break;
    case 7:
        showFlag(attr_line_dashed, control->shapeDots);
        break;
    case 8:
        showChoice(attr_listbox_initmode, control->listBoxInitMode);
        showChoice(attr_listbox_valuemode, control->listBoxValueMode);
        attr_listbox_initStringList->setText(text(control->listBoxStringList));
        break;
    default:
        break;
    }
    attr_group->setText(text(control->groupName));
    showFlag(attr_hidden, control->hidden);
    showFlag(attr_autoserialize, control->getAutoSerialize());
    attr_script_message->setText(text(control->scriptMessage));

    // A combo box without a choice reports -1, which becomes 0 for both the map and the value. The
    // record is a reference into the control, so it is used only until the unlock.
    const VXLModuleControlConnectMapData& record =
        control->getMap(std::max(attr_uic_map->currentIndex(), 0)).data[std::clamp(attr_uic_value->currentIndex(), 0, 5)];
    attr_uic_dest_keyword->setText(text(record.target));
    // A layer without an item of its own shows none and is kept.
    const int item = itemOfLayer(record.layer);
    // For layer -3 the item is -1, and the combo box shows no choice; uiToObj recognises this and
    // leaves the layer alone.
    attr_uic_layer->setCurrentIndex(item >= 0 && item < attr_uic_layer->count() ? item : -1);
    attr_uic_expression->setText(text(record.expression));
    control->unlock();

    showing = wasShowing;
    view->update();
}

// --- Storing -------------------------------------------------------------------------------

void VXLMEditorInspector::uiToObj()
{
    // Writes back all the fields of the page, not only the edited one; the untouched ones still
    // hold what was read from the control. Without a module or a single selected view nothing is
    // stored and nothing is marked dirty.
    VXLModule* module = source->selectedModule();
    VXLCtrl* view = singleSelectedView();
    if (module == nullptr || view == nullptr)
        return;
    VXLModuleControl* control = view->control;

    // Held until the last field is written, so that code taking the same lock does not see a
    // half-stored control.
    control->lock();
    control->name = fromQString(attr_name->text());
    const int type = control->type;
    switch (subPageOfType(type)) {
    case 0:
        control->defaultValue[0] = readNumber(attr_float_defValue, control->defaultValue[0]);
        control->minValue[0] = readNumber(attr_float_minValue, control->minValue[0]);
        control->maxValue[0] = readNumber(attr_float_maxValue, control->maxValue[0]);
        break;
    case 1: {
        control->defaultValue[0] = readNumber(attr_button_down, control->defaultValue[0]);
        control->defaultValue[1] = readNumber(attr_button_continuous, control->defaultValue[1]);
        control->defaultValue[2] = readNumber(attr_button_up, control->defaultValue[2]);
        control->excGroup = fromQString(attr_button_excgroup->text());
        control->toggleMode = attr_toggle_button->isChecked();
        control->selected = attr_selected_button->isChecked();
        control->continuousMode = attr_continuous_button->isChecked();
        control->caption = fromQString(attr_button_label->text());
        // An integer: the leading number of the text, its fraction dropped.
        if (attr_button_mediaMode->text() != QString::number(control->previewMediaMode)) {
            const double typed = std::trunc(VXLCtrlNumfield::typedNumber(attr_button_mediaMode->text()));
            // Clamping first keeps the conversion defined: typed 1e12 is stored as 2147483647, and
            // typed -2.7 has become -2 by the truncation above.
            control->previewMediaMode = static_cast<int32_t>(std::clamp(typed, double(INT_MIN), double(INT_MAX)));
        }
        break;
    }
    case 3:
        control->defaultValue[0] = readNumber(attr_float_defValue_X, control->defaultValue[0]);
        control->minValue[0] = readNumber(attr_float_minValue_X, control->minValue[0]);
        control->maxValue[0] = readNumber(attr_float_maxValue_X, control->maxValue[0]);
        control->defaultValue[1] = readNumber(attr_float_defValue_Y, control->defaultValue[1]);
        control->minValue[1] = readNumber(attr_float_minValue_Y, control->minValue[1]);
        control->maxValue[1] = readNumber(attr_float_maxValue_Y, control->maxValue[1]);
        break;
    case 4:
        control->caption = fromQString(attr_string_caption->text());
        control->textAlignment = readChoice(attr_string_alignement, 3, control->textAlignment);
        break;
    case 5:
        control->caption = fromQString(attr_text_field->toPlainText());
        // Text captions come through here too with both boxes hidden; the boxes hold the caption's
        // own flags from the last fill, so nothing changes for them.
        control->lineFeedMode = attr_text_linefeed->isChecked();
        control->liveMode = attr_text_live->isChecked();
        control->textAlignment = readChoice(attr_text_alignement, 3, control->textAlignment);
        break;
    case 6:
        control->radius[0] = readRadius(attr_shape_radius, control->radius[0]);
        control->radius[1] = readRadius(attr_shape_radius2, control->radius[1]);
        control->radius[2] = readRadius(attr_shape_radius3, control->radius[2]);
        control->radius[3] = readRadius(attr_shape_radius4, control->radius[3]);
        break;
    case 7:
        control->shapeDots = attr_line_dashed->isChecked();
        break;
    case 8:
        control->listBoxInitMode = readChoice(attr_listbox_initmode, 2, control->listBoxInitMode);
        control->listBoxValueMode = readChoice(attr_listbox_valuemode, 3, control->listBoxValueMode);
        control->listBoxStringList = fromQString(attr_listbox_initStringList->text());
        break;
    default:
        break;
    }
    control->groupName = fromQString(attr_group->text());
    control->hidden = attr_hidden->isChecked();
    control->setAutoSerialize(attr_autoserialize->isChecked());
    const PexaUniString message = fromQString(attr_script_message->text());
    // Compared before it is overwritten, so that refreshViews tells the views about a new message
    // only when there is one, and not on every edit of another field.
    const bool messageChanged = message != control->scriptMessage;
    if (messageChanged)
        control->scriptMessage = message;

    // The record is the one picked by the map and value lists, with the same limits as when
    // showing, so the three fields return to where they were read from.
    VXLModuleControlConnectMapData& record =
        control->getMap(std::max(attr_uic_map->currentIndex(), 0)).data[std::clamp(attr_uic_value->currentIndex(), 0, 5)];
    record.target = fromQString(attr_uic_dest_keyword->text());
    // The layer is written only for a real item that differs from the stored one. With no item
    // chosen, index -1, a layer the list cannot show is preserved.
    const int item = attr_uic_layer->currentIndex();
    if (item >= 0 && item != itemOfLayer(record.layer))
        record.layer = layerOfItem(item);
    record.expression = fromQString(attr_uic_expression->text());
    // Released before the module is notified and the views are refreshed; refreshViews takes the
    // lock again for its own reading.
    control->unlock();

    // Set after any store, even if the values turn out equal, since no comparison with the old
    // control is made.
    module->dirty = true;
    module->noteDirty();

    // The control may also be on show in the module's window. If there is no panel, windowView
    // stays null and only the selected view is refreshed.
    VXLUIInstance* panel = source->windowPanel(module);
    VXLCtrl* windowView = panel != nullptr ? panel->controlToView(control) : nullptr;
    refreshViews(view, windowView, messageChanged);
}

// Brings both views in line with the control after a store. selectedView must be non-null and have
// a control; windowView may be null. The control is the shared data, so what differs between the
// views is only their own display state.
void VXLMEditorInspector::refreshViews(VXLCtrl* selectedView, VXLCtrl* windowView, bool scriptMessageChanged)
{
    VXLModuleControl* control = selectedView->control;
    VXLCtrl* views[2] = {selectedView, windowView};
    if (scriptMessageChanged)
        for (VXLCtrl* each : views)
            if (each != nullptr)
                each->scriptMessageChanged();

    // What the loop needs is copied under the lock, and the lock is released before the views are
    // called.
    control->lock();
    const int type = control->type;
    // A default of 150 in a range of 0 to 100 is shown as 100. If the minimum exceeds the maximum,
    // as it can while the user is still typing, the maximum wins: 10 and 5 give 5. std::clamp
    // would be undefined in that case.
    const double shownDefault = std::min(std::max(control->defaultValue[0], control->minValue[0]), control->maxValue[0]);
    const PexaUniString caption = control->caption;
    const int initMode = control->listBoxInitMode;
    const bool hidden = control->hidden;
    control->unlock();

    for (VXLCtrl* each : views) {
        if (each == nullptr)
            continue;
        if (type == vxl_CtrlNumField) {
            // The view shows the default inside the range; the stored
            // default stays as typed.
            each->setFieldStringValue(fromQString(floatToStringRound(static_cast<float>(shownDefault))));
        } else if (isTextType(type)) {
            each->setFieldStringValue(caption);
        } else if (type == vxl_CtrlListBox) {
            // A view of another class is skipped, and an init mode other than 0 or 1 leaves the
            // list as it is.
            if (auto* list = dynamic_cast<VXLCtrlListbox*>(each)) {
                if (initMode == 0)
                    list->setTextsToStringList();
                else if (initMode == 1)
                    list->setTextsToFontList();
            }
        } else if (isButtonType(type)) {
            if (auto* button = dynamic_cast<VXLCtrlButton*>(each)) {
                button->setTitle(caption);
                button->setNeedPeriodical(true);
            }
        }
    }
    if (windowView != nullptr)
        windowView->setHidden(hidden);
    // Both views follow the hidden flag, so ticking Hidden also takes the control out of view in
    // the editor.
    selectedView->setHidden(hidden);

    // Comes after the texts, lists and hidden state are set, so the views learn of the change with
    // their new contents in place.
    selectedView->editorChangedAValue();
    if (windowView != nullptr) {
        windowView->editorChangedAValue();
        windowView->update();
    }
    selectedView->update();
}

// --- Actions -------------------------------------------------------------------------------

void VXLMEditorInspector::attrModified()
{
    // The guard matters for the sliders, whose signal also arrives while objToUISameValueList is
    // filling them.
    if (!showing)
        uiToObj();
}

void VXLMEditorInspector::attrUICMapModified()
{
    // Nothing is stored here, because the fields still hold the record chosen before, and storing
    // would copy it into the newly chosen one. Nothing is lost either, as earlier edits were
    // stored when they were made.
    if (!showing)
        objToUISameValueList(true);
}

void VXLMEditorInspector::controlTextDidChange()
{
    if (showing)
        return;
    // Marks the module before storing, so it counts as changed even when uiToObj returns early
    // because no single view is selected.
    if (VXLModule* module = source->selectedModule()) {
        module->dirty = true;
        module->noteDirty();
    }
    uiToObj();
}

void VXLMEditorInspector::setDestKeyword(const QString& keyword)
{
    // setText does not emit textEdited, so the new keyword would appear in the field without
    // reaching the control. attrModified therefore stores it explicitly, into the record that the
    // map and value lists currently select.
    attr_uic_dest_keyword->setText(keyword);
    attrModified();
}
