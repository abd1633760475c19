// The control inspector of the module editor: the attribute page of the one
// control selected in the editor's panel.
//
// objectAttrTabView shows page 0 when no control is selected, page 1 when
// exactly one is and page 2 when several are. Page 1 holds the fields every
// control has (name, group, hidden, auto-serialise, script message), the
// page of the control's type (objectSubAttrTabView, sub-pages 0 to 8) and
// the output map of one value slot of one map. objToUI shows the selected
// control's stored description; every edit of a field stores all of them at
// once (uiToObj) into the description, then refreshes the control's view in
// the editor's panel and in the module's window and marks the module as
// changed.
//
// Numbers are shown with floatToStringRound (4 decimals). A number field,
// radius slider or layer pop-up the user did not change keeps the stored
// value as it is, so that editing another field never rounds it.
//
// Main thread only. A description is read and written under its own lock;
// the views are refreshed after it is let go.
#pragma once

#include <QString>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QStackedWidget;
class VXLCtrl;
class VXLModule;
class VXLModuleControl;
class VXLModuleEditorServices;
class VXLUIInstance;

// Where the inspector finds the module selected in the editor and the panel
// its window shows.
class VXLMEditorInspectorSource {
public:
    virtual ~VXLMEditorInspectorSource() = default;
    // The module selected in the editor's list, or null.
    virtual VXLModule* selectedModule() = 0;
    // The panel instance the module's window shows, or null without one.
    virtual VXLUIInstance* windowPanel(VXLModule* module) = 0;
};

// Both through editor services: the given ones, or the installed ones
// (VXLModuleEditorServices::get()) while none are given.
class VXLMEditorServicesInspectorSource : public VXLMEditorInspectorSource {
public:
    VXLModule* selectedModule() override;
    VXLUIInstance* windowPanel(VXLModule* module) override;
    VXLModuleEditorServices* services = nullptr;

private:
    VXLModuleEditorServices& current();
};

class VXLMEditorInspector : public QWidget {
    Q_OBJECT
public:
    // The inspector reads through source (not owned; null: the editor
    // services).
    explicit VXLMEditorInspector(VXLMEditorInspectorSource* source = nullptr, QWidget* parent = nullptr);
    ~VXLMEditorInspector() override;
    // Without a source of its own, it reads through these services (not
    // owned) instead of the installed ones.
    void useServices(VXLModuleEditorServices* services) { servicesSource.services = services; }

    // Number of entries of the two pop-ups of the output map.
    static constexpr int mapCount = 10;
    static constexpr int layerItemCount = 13;

    // "%f" of the value rounded half away from zero to 4 decimals, without
    // trailing zeros; "0" for a value that is no number.
    static QString floatToStringRound(float value);
    // The layer pop-up: item 0 stands for layer -2, item 1 for -1, items 2
    // (a separator) and 3 for layer 0, item i > 3 for layer i - 3; a layer
    // below 0 is item layer + 2, any other item layer + 3.
    static int layerOfItem(int item);
    static int itemOfLayer(int layer);
    // The sub-page of objectSubAttrTabView for a type code.
    static int subPageOfType(int type);

    // The page by the number of selected controls; objToUI for one.
    void updateObjAttr();
    void objToUI() { objToUISameValueList(false); }
    // Shows the selected control; keepValueList keeps the value pop-up and
    // its choice (another map or slot was chosen).
    void objToUISameValueList(bool keepValueList);
    // The value pop-up: one item per value of the selected control, or the
    // single item "NONE".
    void rebuildAttrValueList();
    // Stores every field into the selected control of the selected module
    // and refreshes its views.
    void uiToObj();
    // The actions of the fields: a field changed; a map or slot was chosen;
    // text typed (the module is marked as changed first).
    void attrModified();
    void attrUICMapModified();
    void controlTextDidChange();
    // A keyword picked in the main interface or the keyword browser: the
    // target field takes it and it is stored at once (attrModified).
    void setDestKeyword(const QString& keyword);

    // Page 2 (several controls), where the editor adds its group commands.
    QWidget* multipleSelectionPage() const { return multiplePage; }

    // The pages.
    QStackedWidget* objectAttrTabView;
    QStackedWidget* objectSubAttrTabView;
    // Common fields.
    QLineEdit* attr_name;
    QLineEdit* attr_group;
    QCheckBox* attr_hidden;
    QCheckBox* attr_autoserialize;
    QLineEdit* attr_script_message;
    // Output map.
    QComboBox* attr_uic_map;
    QComboBox* attr_uic_value;
    QLineEdit* attr_uic_dest_keyword;
    // The keyword-picking toggle beside it (the editor connects it; the
    // inspector only lays it out).
    QPushButton* pickButton;
    QComboBox* attr_uic_layer;
    QLineEdit* attr_uic_expression;
    // Sliders, knobs, number fields: slot 0.
    QLineEdit* attr_float_defValue;
    QLineEdit* attr_float_minValue;
    QLineEdit* attr_float_maxValue;
    // Buttons.
    QLineEdit* attr_button_down;
    QLineEdit* attr_button_continuous;
    QLineEdit* attr_button_up;
    QLineEdit* attr_button_excgroup;
    QCheckBox* attr_toggle_button;
    QCheckBox* attr_selected_button;
    QCheckBox* attr_continuous_button;
    QLineEdit* attr_button_label;
    QLineEdit* attr_button_mediaMode;
    // Pads: slots 0 and 1.
    QLineEdit* attr_float_defValue_X;
    QLineEdit* attr_float_minValue_X;
    QLineEdit* attr_float_maxValue_X;
    QLineEdit* attr_float_defValue_Y;
    QLineEdit* attr_float_minValue_Y;
    QLineEdit* attr_float_maxValue_Y;
    // Captions: text and alignment (ids 0 left, 1 centre, 2 right).
    QLineEdit* attr_string_caption;
    QButtonGroup* attr_string_alignement;
    // Text fields and text captions.
    QPlainTextEdit* attr_text_field;
    QCheckBox* attr_text_linefeed;
    QCheckBox* attr_text_live;
    QButtonGroup* attr_text_alignement;
    // Rounded boxes: radii 0 to 3.
    QSlider* attr_shape_radius;
    QSlider* attr_shape_radius2;
    QSlider* attr_shape_radius3;
    QSlider* attr_shape_radius4;
    // Lines.
    QCheckBox* attr_line_dashed;
    // List boxes: ids 0 string list, 1 font list; 0 absolute, 1
    // proportional, 2 text.
    QButtonGroup* attr_listbox_initmode;
    QButtonGroup* attr_listbox_valuemode;
    QLineEdit* attr_listbox_initStringList;

    // Radius sliders run from 0 to this many points, in tenths.
    static constexpr int radiusMaximum = 50;
    static constexpr int radiusSteps = 10;

private:
    // The one selected view, or null unless exactly one control is.
    static VXLCtrl* singleSelectedView();
    void buildPages();
    void refreshViews(VXLCtrl* selectedView, VXLCtrl* windowView, bool scriptMessageChanged);

    VXLMEditorInspectorSource* source;
    VXLMEditorServicesInspectorSource servicesSource;
    QWidget* multiplePage = nullptr;
    // Set while fields are filled, so that their signals store nothing.
    bool showing = false;
};
