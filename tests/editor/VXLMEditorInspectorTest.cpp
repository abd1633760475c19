// The control inspector as a real widget on the binary's own X server, over
// real control views: one panel in edit mode as the editor's, one as the
// module window's. Fields are typed into and clicked with QTest; every case
// reads back the stored description and both views.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QStackedWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Ky3PlayerTools.h"
#include "VXLCtrl.h"
#include "VXLCtrlButton.h"
#include "VXLCtrlListbox.h"
#include "VXLCtrlSupport.h"
#include "VXLCtrlText.h"
#include "VXLMEditorInspector.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleWindow.h"
#include "VXLUIInstance.h"
#include "WaitFor.h"

namespace {

// Turns a stored text into a std::string, so that the expectations below can compare it with plain
// literals and print it when they fail.
std::string utf8(const PexaUniString& text)
{
    return Ky3PlayerTools::convertUniString(text);
}

// Supplies the inspector with the module and its window panel in place of the editor. It owns
// neither pointer; the fixture fills them in and may change them between calls. A question about a
// module other than the one held is answered with nullptr.
class TestSource : public VXLMEditorInspectorSource {
public:
    VXLModule* selectedModule() override { return module; }
    VXLUIInstance* windowPanel(VXLModule* asked) override { return asked == module ? window : nullptr; }
    VXLModule* module = nullptr;
    VXLUIInstance* window = nullptr;
};

// Owns one module, two panels that show it and an inspector that reads it through the source. A
// case adds its controls, calls build() so that both panels have views for them, then select() to
// bring one into the inspector. Looking up a view before build() gives select() nothing to work
// on.
class Inspector : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = std::make_unique<VXLModule>();
        // Starts from a clean mark, so that a case which expects false can tell a mere refresh
        // from a store.
        module->dirty = false;
        editorPanel = std::make_unique<VXLUIInstance>();
        editorPanel->resize(400, 280);
        windowPanel = std::make_unique<VXLUIInstance>();
        windowPanel->resize(400, 280);
        // Only this panel is taken out of edit mode; the editor's panel keeps the mode it was
        // constructed with.
        windowPanel->editMode = false;
        source.module = module.get();
        source.window = windowPanel.get();
        inspector = std::make_unique<VXLMEditorInspector>(&source);
        inspector->resize(360, 640);
        inspector->show();
        // Focus, key events and isVisible() depend on a window that is really shown. A failed wait
        // is fatal, so the test body is then skipped, while TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector.get(), testwait::patienceMs));
    }

    // Undoes the setup from the outside in. The selection is reached through a static call and not
    // through a panel, so it is cleared while the selected views still exist. The inspector then
    // goes before the panels, and the module last, because the views show its controls.
    void TearDown() override
    {
        VXLCtrl::deselectAll();
        inspector.reset();
        editorPanel.reset();
        windowPanel.reset();
        module.reset();
    }

    // Appends a control of the given type with a fixed size and a fresh id, taken by raising the
    // module's counter first. No view exists for it until build() runs.
    VXLModuleControl* add(int type)
    {
        auto* control = new VXLModuleControl;
        control->type = type;
        control->uniqueID = ++module->controlIdCounter;
        control->x = 20;
        // The count is read before the control is appended, so the first control lies at y 20, the
        // second at 30 and the third at 40. With a height of 24 neighbours overlap, which does no
        // harm because views are selected by call and not by mouse.
        control->y = 20 + 10 * static_cast<float>(module->controls.size());
        control->width = 80;
        control->height = 24;
        module->controls.push_back(control);
        return control;
    }

    // Both panels show the module's controls.
    void build()
    {
        // Cases that add controls in a loop call this again after each one, before they look up
        // the new control's views.
        editorPanel->updateAllForModule(module.get());
        windowPanel->updateAllForModule(module.get());
    }

    VXLCtrl* editorView(VXLModuleControl* control) { return editorPanel->controlToView(control); }
    VXLCtrl* windowView(VXLModuleControl* control) { return windowPanel->controlToView(control); }

    // Selects the control's editor view (alone, or added) and refreshes the
    // inspector as the editor does.
    void select(VXLModuleControl* control, bool keep = false)
    {
        // The fatal check leaves only this helper, not the calling test, so a missing view is
        // reported here and the caller goes on with the earlier selection.
        VXLCtrl* view = editorView(control);
        ASSERT_NE(view, nullptr);
        view->select(keep);
        // Selecting a view directly is followed by an explicit refresh, since the case plays the
        // editor's part. Without it the pages and fields would still be expected to show the
        // previous selection.
        inspector->updateObjAttr();
    }

    // Replaces the text of a field as the user does.
    static void retype(QLineEdit* field, const QString& text)
    {
        // The field passes through the empty text and each prefix on its way: "5.5" arrives as "",
        // "5", "5." and "5.5". Cases therefore check the stored value only after the last key.
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
    // The same for any characters, each typed as a key that brings its text
    // (QTest's keyClicks knows ASCII keys only).
    static void retypeCharacters(QLineEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        // The key code carries no meaning here; the line edit inserts the text that the event
        // brings. The loop sends one UTF-16 unit per event, which is a whole character for the
        // accented letters used here, but would split a character made of a surrogate pair.
        for (QChar c : text)
            QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    static void retype(QPlainTextEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }

    // Chooses an item of a closed pop-up with the arrow keys, as the user does.
    static void choose(QComboBox* popup, int item)
    {
        popup->setFocus();
        // Steps one key at a time towards the item, so going from 0 to 5 takes five Down keys and
        // makes every selectable item between current for a moment. The guard ends the loop after
        // 40 keys if the item cannot be reached, and the check below then reports it instead of
        // hanging.
        for (int guard = 0; popup->currentIndex() != item && guard < 40; ++guard)
            QTest::keyClick(popup, popup->currentIndex() < item ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(popup->currentIndex(), item);
    }

    // Clicks a check box or matrix cell on its box.
    static void click(QAbstractButton* button)
    {
        // A check box reacts only over its box and label, so the centre of a widget stretched by
        // its layout may miss both. Six pixels in from the left at half height hits the box.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }

    std::unique_ptr<VXLModule> module;
    std::unique_ptr<VXLUIInstance> editorPanel, windowPanel;
    // Declared before the inspector, which holds its address, so that it is destroyed after it.
    TestSource source;
    std::unique_ptr<VXLMEditorInspector> inspector;
};

TEST(InspectorHelpers, FloatToStringRoundKeepsFourPlaces)
{
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.5f, "0.5"},
        {1.0f / 3.0f, "0.3333"},
        {100.0f, "100"},
        {-0.00016f, "-0.0002"},
        {0.00004f, "0"},
        {2.71828f, "2.7183"},
        {std::numeric_limits<float>::quiet_NaN(), "0"},
        {std::numeric_limits<float>::infinity(), "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VXLMEditorInspector::floatToStringRound(c.value).toStdString(), c.text) << c.value;
}

// Items 0 to 2 stand for the item number minus 2, and items from 3 on for the number minus 3, so
// item 5 is layer 2 and item 12 is layer 9.
TEST(InspectorHelpers, LayerItemsMapBothWays)
{
    const int items[][2] = {{0, -2}, {1, -1}, {2, 0}, {3, 0}, {4, 1}, {5, 2}, {12, 9}};
    for (const auto& c : items)
        EXPECT_EQ(VXLMEditorInspector::layerOfItem(c[0]), c[1]) << "item " << c[0];
    // Items 2 and 3 both mean layer 0, so the way back has to settle on one of them: layer 0 gives
    // item 3, and item 2 is never the answer in this table.
    const int layers[][2] = {{-2, 0}, {-1, 1}, {0, 3}, {2, 5}, {9, 12}};
    for (const auto& c : layers)
        EXPECT_EQ(VXLMEditorInspector::itemOfLayer(c[0]), c[1]) << "layer " << c[0];
}

// Page 0 stands for no selection, page 1 for exactly one control and page 2 for several. The
// middle part calls the show and store methods directly, to prove that they themselves hold back
// when more than one control is selected.
TEST_F(Inspector, PageFollowsTheNumberOfSelectedControls)
{
    VXLModuleControl* a = add(vxl_CtrlHSlider);
    VXLModuleControl* b = add(vxl_CtrlKnob);
    build();

    inspector->updateObjAttr();
    EXPECT_EQ(inspector->objectAttrTabView->currentIndex(), 0);
    select(a);
    EXPECT_EQ(inspector->objectAttrTabView->currentIndex(), 1);
    EXPECT_EQ(inspector->attr_name->text().toStdString(), "Untitled");
    select(b, true);
    EXPECT_EQ(inspector->objectAttrTabView->currentIndex(), 2);

    // With two selected neither showing nor storing reaches a description.
    a->name = "first";
    // The description now says "first", yet the field must keep "Untitled", because showing is
    // held back while two controls are selected.
    inspector->objToUI();
    EXPECT_EQ(inspector->attr_name->text().toStdString(), "Untitled");
    // setText fills the fields without any key press, and uiToObj is then called by hand. Neither
    // control may take the new texts, and the module must stay unmarked.
    inspector->attr_name->setText("changed");
    inspector->attr_float_defValue->setText("0.75");
    inspector->uiToObj();
    EXPECT_EQ(utf8(a->name), "first");
    EXPECT_EQ(utf8(b->name), "Untitled");
    EXPECT_EQ(a->defaultValue[0], 0);
    EXPECT_FALSE(module->dirty);

    VXLCtrl::deselectAll();
    inspector->updateObjAttr();
    EXPECT_EQ(inspector->objectAttrTabView->currentIndex(), 0);
}

// Walks through the control types and checks the page number twice for each: from the static
// mapping alone, and from the stacked widget after a real selection.
TEST_F(Inspector, SubPageAndTextBoxesFollowTheType)
{
    const struct {
        int type;
        int page;
    } cases[] = {
        {vxl_CtrlHSlider, 0},     {vxl_CtrlVSlider, 0},      {vxl_CtrlKnob, 0},        {vxl_CtrlCKnob, 0},
        {vxl_CtrlNumField, 0},    {vxl_CtrlButton, 1},       {vxl_CtrlRadio, 1},       {vxl_CtrlCheckbox, 1},
        {vxl_CtrlColorPicker, 2}, {vxl_CtrlCColorPicker, 2}, {vxl_CtrlGrayPicker, 2},  {vxl_CtrlDrawView, 2},
        {vxl_CtrlSysColorPicker, 2}, {vxl_CtrlPad, 3},       {vxl_CtrlCaptionW, 4},    {vxl_CtrlCaptionG, 4},
        {vxl_CtrlCaptionB, 4},    {vxl_CtrlTextField, 5},    {vxl_CtrlTextCaptionW, 5}, {vxl_CtrlTextCaptionG, 5},
        {vxl_CtrlTextCaptionB, 5}, {vxl_CtrlRoundBox1, 6},   {vxl_CtrlRoundBox5, 6},   {vxl_CtrlHLineB, 7},
        {vxl_CtrlVLineG, 7},      {vxl_CtrlListBox, 8},
    };
    std::vector<VXLModuleControl*> controls;
    for (const auto& c : cases)
        controls.push_back(add(c.type));
    build();
    // The type for no control has no view to select, so only the mapping is checked; it shares
    // page 2 with the pickers.
    EXPECT_EQ(VXLMEditorInspector::subPageOfType(vxl_CtrlNone), 2);
    for (size_t i = 0; i < controls.size(); ++i) {
        SCOPED_TRACE(VXLModuleControl::typeWord(cases[i].type));
        EXPECT_EQ(VXLMEditorInspector::subPageOfType(cases[i].type), cases[i].page);
        select(controls[i]);
        EXPECT_EQ(inspector->objectSubAttrTabView->currentIndex(), cases[i].page);
        const bool textField = cases[i].type == vxl_CtrlTextField;
        // isVisible() needs the box's page to be the current one as well, while isHidden() tells
        // whether the box itself was hidden. Both are checked because the text captions share page
        // 5 with the text field: there the page is current, yet the two boxes must be hidden.
        EXPECT_EQ(inspector->attr_text_linefeed->isVisible(), textField && cases[i].page == 5);
        EXPECT_EQ(inspector->attr_text_linefeed->isHidden(), !textField);
        EXPECT_EQ(inspector->attr_text_live->isHidden(), !textField);
    }
}

// Runs each row on a control of its own: one or more user edits, then a look at the description
// with no separate store call between them. Every row must also leave the module marked as
// changed.
TEST_F(Inspector, EveryEditIsStoredAtOnceAndMarksTheModule)
{
    // One row of the table. The edit sees only the inspector and the check sees only the control,
    // so whatever passes between them has gone through the inspector's own storing.
    struct Case {
        const char* what;
        int type;
        std::function<void(VXLMEditorInspector&)> edit;
        std::function<void(VXLModuleControl&)> check;
    };
    // Typed text is converted to the type of its target: "abc" is stored as 0, and "2.7" as the
    // integer 2 because the media mode is a whole number. A button's up value sits at index 2 of
    // the default values.
    const Case cases[] = {
        {"name", vxl_CtrlKnob, [](auto& i) { retype(i.attr_name, "Speed"); },
         [](auto& c) { EXPECT_EQ(utf8(c.name), "Speed"); }},
        {"slider maximum", vxl_CtrlHSlider, [](auto& i) { retype(i.attr_float_maxValue, "5.5"); },
         [](auto& c) { EXPECT_EQ(c.maxValue[0], 5.5); }},
        {"typed text with no number", vxl_CtrlHSlider, [](auto& i) { retype(i.attr_float_maxValue, "abc"); },
         [](auto& c) { EXPECT_EQ(c.maxValue[0], 0); }},
        {"button up value", vxl_CtrlButton, [](auto& i) { retype(i.attr_button_up, "0.25"); },
         [](auto& c) { EXPECT_EQ(c.defaultValue[2], 0.25); }},
        {"button group and label", vxl_CtrlRadio,
         [](auto& i) {
             retype(i.attr_button_excgroup, "modes");
             // Both texts are checked after the second edit, so storing the label must not undo
             // the group typed before it.
             retype(i.attr_button_label, "Go");
         },
         [](auto& c) {
             EXPECT_EQ(utf8(c.excGroup), "modes");
             EXPECT_EQ(utf8(c.caption), "Go");
         }},
        {"media mode as an integer", vxl_CtrlButton, [](auto& i) { retype(i.attr_button_mediaMode, "2.7"); },
         [](auto& c) { EXPECT_EQ(c.previewMediaMode, 2); }},
        {"button flags", vxl_CtrlCheckbox,
         [](auto& i) {
             click(i.attr_toggle_button);
             click(i.attr_continuous_button);
         },
         [](auto& c) {
             EXPECT_TRUE(c.toggleMode);
             EXPECT_TRUE(c.continuousMode);
             // Switching the two mode boxes must leave the control's own on or off state alone.
             EXPECT_FALSE(c.selected);
         }},
        {"pad y minimum", vxl_CtrlPad, [](auto& i) { retype(i.attr_float_minValue_Y, "-1"); },
         [](auto& c) { EXPECT_EQ(c.minValue[1], -1); }},
        {"caption and alignment", vxl_CtrlCaptionG,
         [](auto& i) {
             retype(i.attr_string_caption, "Title");
             // The id of a cell within its button group is the number that is stored, so the cell
             // with id 2 gives alignment 2.
             click(i.attr_string_alignement->button(2));
         },
         [](auto& c) {
             EXPECT_EQ(utf8(c.caption), "Title");
             EXPECT_EQ(c.textAlignment, 2);
         }},
        {"text field flags and alignment", vxl_CtrlTextField,
         [](auto& i) {
             click(i.attr_text_linefeed);
             click(i.attr_text_live);
             click(i.attr_text_alignement->button(1));
         },
         [](auto& c) {
             EXPECT_TRUE(c.lineFeedMode);
             EXPECT_TRUE(c.liveMode);
             EXPECT_EQ(c.textAlignment, 1);
         }},
        {"radius slider", vxl_CtrlRoundBox1 + 1,
         [](auto& i) {
             i.attr_shape_radius3->setFocus();
             QTest::keyClick(i.attr_shape_radius3, Qt::Key_Right);
         },
         [](auto& c) {
             // The third slider belongs to index 2 of the radii. One arrow key moves it by a
             // tenth, from 4.0 to 4.1; the comparison allows for rounding in that step. The first
             // radius must keep its exact value.
             EXPECT_DOUBLE_EQ(c.radius[2], 4.1);
             EXPECT_EQ(c.radius[0], 4.0);
         }},
        {"dotted line", vxl_CtrlHLineG, [](auto& i) { click(i.attr_line_dashed); },
         [](auto& c) { EXPECT_FALSE(c.shapeDots); }},
        {"list box modes", vxl_CtrlListBox,
         [](auto& i) {
             click(i.attr_listbox_initmode->button(1));
             click(i.attr_listbox_valuemode->button(2));
         },
         [](auto& c) {
             EXPECT_EQ(c.listBoxInitMode, 1);
             EXPECT_EQ(c.listBoxValueMode, 2);
         }},
        {"group, auto-serialize and message", vxl_CtrlKnob,
         [](auto& i) {
             retype(i.attr_group, "mixer");
             // The box starts switched on, so one click turns it off and the check below expects
             // false.
             click(i.attr_autoserialize);
             retype(i.attr_script_message, "speed");
         },
         [](auto& c) {
             EXPECT_EQ(utf8(c.groupName), "mixer");
             EXPECT_FALSE(c.getAutoSerialize());
             EXPECT_EQ(utf8(c.scriptMessage), "speed");
         }},
        {"output map of the chosen map and slot", vxl_CtrlPad,
         [](auto& i) {
             // The map and the slot come first because the keyword, expression and layer fields
             // belong to the record those two choose. Typed earlier, the texts would go to map 0,
             // slot 0. Item 5 of the layer pop-up is layer 2.
             choose(i.attr_uic_map, 2);
             choose(i.attr_uic_value, 1);
             retype(i.attr_uic_dest_keyword, "layer_y");
             retype(i.attr_uic_expression, "value=value*2");
             choose(i.attr_uic_layer, 5);
             // Choosing the pop-ups alone stores nothing.
         },
         [](auto& c) {
             const VXLModuleControlConnectMapData& record = c.maps[2].data[1];
             EXPECT_EQ(utf8(record.target), "layer_y");
             EXPECT_EQ(utf8(record.expression), "value=value*2");
             EXPECT_EQ(record.layer, 2);
             // The record that was chosen at first and the neighbouring slot in the same map must
             // both keep the default keyword.
             EXPECT_EQ(utf8(c.maps[0].data[0].target), "NONE");
             EXPECT_EQ(utf8(c.maps[2].data[0].target), "NONE");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VXLModuleControl* control = add(c.type);
        build();
        select(control);
        // Cleared after building and selecting and right before the edit, so that the mark found
        // below can only come from the edit.
        module->dirty = false;
        c.edit(*inspector);
        c.check(*control);
        EXPECT_TRUE(module->dirty);
        VXLCtrl::deselectAll();
    }
}

// The description keeps the number as typed, while the views limit it to the range from 1 to 10.
// So -5 is stored as -5 but shown as 1, and 12.5 is shown as 10.
TEST_F(Inspector, NumberFieldViewsShowTheDefaultInsideItsRange)
{
    VXLModuleControl* field = add(vxl_CtrlNumField);
    field->minValue[0] = 1;
    field->maxValue[0] = 10;
    field->defaultValue[0] = 2;
    build();
    select(field);
    EXPECT_EQ(inspector->attr_float_defValue->text().toStdString(), "2");

    const struct {
        const char* typed;
        // Typed numbers are read as floats and then widened. The third row therefore expects the
        // float 3.14159f, which differs from the double 3.14159 in its later digits.
        double stored;
        const char* shown;
    } cases[] = {{"-5", -5, "1"}, {"12.5", 12.5, "10"}, {"3.14159", 3.14159f, "3.1416"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        retype(inspector->attr_float_defValue, c.typed);
        EXPECT_EQ(field->defaultValue[0], c.stored);
        for (VXLCtrl* view : {editorView(field), windowView(field)}) {
            auto* shown = dynamic_cast<VXLCtrlNumfield*>(view);
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->fieldText().toStdString(), c.shown);
        }
    }
}

// Types into the text field of four kinds of control and looks for the result in the editor's view
// and the window's view alike, without another build() in between.
TEST_F(Inspector, TextsReachBothViews)
{
    VXLModuleControl* caption = add(vxl_CtrlTextCaptionW);
    VXLModuleControl* text = add(vxl_CtrlTextField);
    VXLModuleControl* list = add(vxl_CtrlListBox);
    VXLModuleControl* button = add(vxl_CtrlButton);
    build();

    select(caption);
    retype(inspector->attr_text_field, "Hello");
    EXPECT_EQ(utf8(caption->caption), "Hello");
    for (VXLCtrl* view : {editorView(caption), windowView(caption)})
        EXPECT_EQ(dynamic_cast<VXLCtrlTextCaption*>(view)->shownText().toStdString(), "Hello");

    select(text);
    retype(inspector->attr_text_field, "typed");
    for (VXLCtrl* view : {editorView(text), windowView(text)})
        EXPECT_EQ(dynamic_cast<VXLCtrlFieldHolder*>(view)->fieldText().toStdString(), "typed");

    select(list);
    retype(inspector->attr_listbox_initStringList, "one,two,three");
    EXPECT_EQ(utf8(list->listBoxStringList), "one,two,three");
    for (VXLCtrl* view : {editorView(list), windowView(list)}) {
        const std::vector<PexaUniString> texts = dynamic_cast<VXLCtrlListbox*>(view)->texts();
        // Fatal, because the next line reads index 2, which exists only if the list was split at
        // its two commas.
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(utf8(texts[2]), "three");
    }

    select(button);
    // Read before typing, to show that it is the label edit which gets the views registered for
    // periodical calls.
    EXPECT_FALSE(windowView(button)->periodicalRegistered);
    retype(inspector->attr_button_label, "Fire");
    EXPECT_TRUE(editorView(button)->periodicalRegistered);
    EXPECT_TRUE(windowView(button)->periodicalRegistered);
    VXLCtrl::deselectAll();
    // Withdraws the registration that the label edit caused in both views, before the fixture
    // deletes them.
    for (VXLCtrl* view : {editorView(button), windowView(button)})
        view->setNeedPeriodical(false);
}

// Texts typed into the inspector are stored as their characters, so an
// output map's keyword "layer_été" is the main interface's 9-unit keyword,
// and texts a module file gave keep their units through a store.
TEST_F(Inspector, TextsAreStoredAsTheirCharacters)
{
    const QString accented = QString::fromUtf8("layer_été");
    const PexaUniString units = VXLCtrlSupport::fromQString(accented);
    // Six plain characters and three more make 9 units, with the first accented letter at index 6.
    // As UTF-8 the same text takes 11 bytes, so a store that kept bytes as units would fail on
    // both the length and the value.
    ASSERT_EQ(units.length, 9);
    EXPECT_EQ(units.ustring[6], 0xe9);
    // Pairs a field of the inspector with the place in the description where its text must arrive.
    // The text is returned whole, so that it can be compared unit by unit and not through a
    // conversion.
    struct Case {
        const char* what;
        int type;
        std::function<QLineEdit*(VXLMEditorInspector&)> field;
        std::function<PexaUniString(VXLModuleControl&)> stored;
    };
    const Case cases[] = {
        {"output keyword", vxl_CtrlKnob, [](auto& i) { return i.attr_uic_dest_keyword; },
         [](auto& c) { return c.maps[0].data[0].target; }},
        {"expression", vxl_CtrlKnob, [](auto& i) { return i.attr_uic_expression; },
         [](auto& c) { return c.maps[0].data[0].expression; }},
        {"name", vxl_CtrlHSlider, [](auto& i) { return i.attr_name; }, [](auto& c) { return c.name; }},
        {"group", vxl_CtrlHSlider, [](auto& i) { return i.attr_group; }, [](auto& c) { return c.groupName; }},
        {"message", vxl_CtrlButton, [](auto& i) { return i.attr_script_message; },
         [](auto& c) { return c.scriptMessage; }},
        {"button label", vxl_CtrlButton, [](auto& i) { return i.attr_button_label; },
         [](auto& c) { return c.caption; }},
        {"caption", vxl_CtrlCaptionW, [](auto& i) { return i.attr_string_caption; },
         [](auto& c) { return c.caption; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VXLModuleControl* control = add(c.type);
        build();
        select(control);
        retypeCharacters(c.field(*inspector), accented);
        EXPECT_TRUE(c.stored(*control) == units) << utf8(c.stored(*control)) << " has "
                                                 << c.stored(*control).length << " units";
    }

    // A module file's text (UTF-8 read into characters) is shown and stored
    // back as the same units when another field changes.
    VXLModuleControl* fromFile = add(vxl_CtrlKnob);
    fromFile->name = Ky3PlayerTools::convertToUniString("Fondu \xc3\xa9\xe2\x82\xac");
    // A hex escape takes in every hex digit that follows it. The letter t is none, so the escape
    // before it ends where it should; a letter from a to f in its place would be swallowed.
    fromFile->getMap(0).data[0].target = Ky3PlayerTools::convertToUniString("layer_\xc3\xa9t\xc3\xa9");
    build();
    select(fromFile);
    EXPECT_EQ(inspector->attr_name->text(), QString::fromUtf8("Fondu é€"));
    EXPECT_EQ(inspector->attr_uic_dest_keyword->text(), accented);
    // Only the expression is edited, so the name and the keyword reach the checks below through
    // the store that this edit sets off.
    retype(inspector->attr_uic_expression, "value=value*2");
    EXPECT_TRUE(fromFile->name == VXLCtrlSupport::fromQString(QString::fromUtf8("Fondu é€")));
    EXPECT_TRUE(fromFile->maps[0].data[0].target == units);
}

TEST_F(Inspector, HiddenBoxHidesBothViewsAtOnce)
{
    VXLModuleControl* knob = add(vxl_CtrlKnob);
    build();
    // A view counts as visible only when its panel is shown too. Without these calls the checks
    // for false further down would pass whether or not the box did anything.
    windowPanel->show();
    editorPanel->show();
    select(knob);
    ASSERT_TRUE(editorView(knob)->isVisible());
    ASSERT_TRUE(windowView(knob)->isVisible());

    click(inspector->attr_hidden);
    EXPECT_TRUE(knob->hidden);
    EXPECT_FALSE(editorView(knob)->isVisible());
    EXPECT_FALSE(windowView(knob)->isVisible());

    click(inspector->attr_hidden);
    EXPECT_FALSE(knob->hidden);
    EXPECT_TRUE(editorView(knob)->isVisible());
    EXPECT_TRUE(windowView(knob)->isVisible());
}

// Fields show at most four decimal places, so reading them all back on each store would turn
// 0.123456 into 0.1235. Renaming a control must leave such numbers exactly as they were, and also
// those its page doesn't show or its slider cannot reach.
TEST_F(Inspector, EditingTheNameKeepsStoredNumbers)
{
    VXLModuleControl* picker = add(vxl_CtrlColorPicker);
    picker->defaultValue[0] = 0.123456;
    picker->minValue[0] = -3;
    picker->maxValue[0] = 7.5;
    VXLModuleControl* slider = add(vxl_CtrlHSlider);
    slider->defaultValue[0] = 1.0 / 3.0;
    slider->maxValue[0] = 0.987654321;
    VXLModuleControl* box = add(vxl_CtrlRoundBox1);
    box->radius[1] = 3.14159;
    box->radius[3] = 80;  // beyond the slider's end
    build();

    for (VXLModuleControl* control : {picker, slider, box}) {
        select(control);
        retype(inspector->attr_name, "renamed");
        EXPECT_EQ(utf8(control->name), "renamed");
    }
    EXPECT_EQ(picker->defaultValue[0], 0.123456);
    EXPECT_EQ(picker->minValue[0], -3);
    EXPECT_EQ(picker->maxValue[0], 7.5);
    EXPECT_EQ(slider->defaultValue[0], 1.0 / 3.0);
    EXPECT_EQ(slider->maxValue[0], 0.987654321);
    EXPECT_EQ(box->radius[1], 3.14159);
    EXPECT_EQ(box->radius[3], 80);

    // A field the user did change is read back as a float.
    select(slider);
    EXPECT_EQ(inspector->attr_float_defValue->text().toStdString(), "0.3333");
    retype(inspector->attr_float_defValue, "0.3");
    // The changed field goes through a float, and 0.3f widened to double is not equal to the
    // double 0.3, hence the cast.
    EXPECT_EQ(slider->defaultValue[0], static_cast<double>(0.3f));
}

TEST_F(Inspector, LayerPopUpShowsAndStoresLayers)
{
    VXLModuleControl* knob = add(vxl_CtrlKnob);
    build();
    select(knob);
    // Refers into the control's list of maps, which may move its records when it grows. This case
    // therefore never picks another map.
    VXLModuleControlConnectMapData& record = knob->maps[0].data[0];
    ASSERT_EQ(inspector->attr_uic_layer->count(), VXLMEditorInspector::layerItemCount);

    // Item 2 is left out because it shares layer 0 with item 3.
    const int chosen[][2] = {{0, -2}, {1, -1}, {3, 0}, {5, 2}, {12, 9}};
    for (const auto& c : chosen) {
        choose(inspector->attr_uic_layer, c[0]);
        EXPECT_EQ(record.layer, c[1]) << "item " << c[0];
    }

    const int shown[][2] = {{2, 5}, {-1, 1}, {-2, 0}, {0, 3}};
    for (const auto& c : shown) {
        record.layer = c[0];
        inspector->objToUI();
        EXPECT_EQ(inspector->attr_uic_layer->currentIndex(), c[1]) << "layer " << c[0];
    }

    // A layer without an item shows none and survives other edits.
    record.layer = 40;
    // No item stands for layer 40, so the pop-up shows no choice at all. The edit that follows
    // must not take that -1 for a layer and overwrite the stored 40.
    inspector->objToUI();
    EXPECT_EQ(inspector->attr_uic_layer->currentIndex(), -1);
    retype(inspector->attr_uic_expression, "value=1-value");
    EXPECT_EQ(record.layer, 40);
    EXPECT_EQ(utf8(record.expression), "value=1-value");
}

TEST_F(Inspector, MapBeyondTheControlsMapsShowsDefaultsAndExtendsThem)
{
    VXLModuleControl* slider = add(vxl_CtrlVSlider);
    // Cut down to a single map, so that map 4 lies beyond the end when it is chosen below.
    slider->maps.resize(1);
    slider->maps[0].data[0].target = "layer_x";
    build();
    select(slider);
    EXPECT_EQ(inspector->attr_uic_dest_keyword->text().toStdString(), "layer_x");

    choose(inspector->attr_uic_map, 4);
    EXPECT_EQ(inspector->attr_uic_dest_keyword->text().toStdString(), "NONE");
    EXPECT_EQ(inspector->attr_uic_expression->text().toStdString(), "value=value");
    EXPECT_EQ(inspector->attr_uic_layer->currentIndex(), 3);
    // Showing map 4 needs five entries, so the list grows from one to five. The added entries hold
    // only defaults, and the module must not count as changed.
    EXPECT_EQ(slider->maps.size(), 5u);
    EXPECT_FALSE(module->dirty);

    // Sets the keyword by call and not by typing; it must still land in the chosen map and leave
    // map 0 alone.
    inspector->setDestKeyword("layer_opacity");
    EXPECT_EQ(utf8(slider->maps[4].data[0].target), "layer_opacity");
    EXPECT_EQ(utf8(slider->maps[0].data[0].target), "layer_x");
}

// Checks the names offered for a control's values, in order. A type without values offers the
// single entry "NONE", and its first record must still accept a keyword.
TEST_F(Inspector, ValueListNamesTheValuesOrNone)
{
    const struct {
        int type;
        std::vector<std::string> names;
    } cases[] = {
        {vxl_CtrlButton, {"down", "continuous", "up"}},
        {vxl_CtrlSysColorPicker, {"red", "green", "blue", "alpha"}},
        {vxl_CtrlTextField, {"text"}},
        {vxl_CtrlRoundBox1, {"NONE"}},
        {vxl_CtrlHLineB, {"NONE"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(VXLModuleControl::typeWord(c.type));
        VXLModuleControl* control = add(c.type);
        build();
        select(control);
        std::vector<std::string> names;
        for (int i = 0; i < inspector->attr_uic_value->count(); ++i)
            names.push_back(inspector->attr_uic_value->itemText(i).toStdString());
        EXPECT_EQ(names, c.names);
        if (c.names[0] == "NONE") {
            retype(inspector->attr_uic_dest_keyword, "layer_visible");
            EXPECT_EQ(utf8(control->maps[0].data[0].target), "layer_visible");
        }
        VXLCtrl::deselectAll();
    }
}

// A number outside the cells leaves the group with nothing checked, which Qt reports as id -1.
// Editing another field must keep the 7 and the 5 and not store that -1. The init mode beside it
// still shows its cell 0.
TEST_F(Inspector, MatricesKeepANumberTheyHaveNoCellFor)
{
    VXLModuleControl* caption = add(vxl_CtrlCaptionW);
    caption->textAlignment = 7;
    VXLModuleControl* list = add(vxl_CtrlListBox);
    list->listBoxValueMode = 5;
    build();

    select(caption);
    EXPECT_EQ(inspector->attr_string_alignement->checkedId(), -1);
    retype(inspector->attr_string_caption, "Kept");
    EXPECT_EQ(caption->textAlignment, 7);

    select(list);
    EXPECT_EQ(inspector->attr_listbox_valuemode->checkedId(), -1);
    EXPECT_EQ(inspector->attr_listbox_initmode->checkedId(), 0);
    retype(inspector->attr_listbox_initStringList, "a,b");
    EXPECT_EQ(list->listBoxValueMode, 5);
}

// The editor's services as the controller installs them: the selected
// module and its window showing one panel.
class PanelWindow : public VXLModuleWindow {
public:
    explicit PanelWindow(VXLUIInstance* panel) : panel(panel) {}
    VXLUIInstance* currentInstance() override { return panel; }
    VXLUIInstance* panel;
};

// Answers as the editor would, and records the last edited mark it was sent, so the case can tell
// whether the module reported to these services. The pointers are borrowed.
class TestServices : public VXLModuleEditorServices {
public:
    VXLModule* selectionToModule() override { return module; }
    VXLModuleWindowHooks* moduleToWindow(VXLModule* asked) override { return asked == module ? window : nullptr; }
    void setDocumentEdited(bool on) override { edited = on; }
    VXLModule* module = nullptr;
    VXLModuleWindowHooks* window = nullptr;
    bool edited = false;
};

// Runs the same edit twice, with an inspector that finds its services through the global
// installation and with one that is handed them directly. Either way the click must reach the
// control, the window's view and the module's mark.
TEST_F(Inspector, ServicesSourceReachesTheModuleWindow)
{
    VXLModuleControl* knob = add(vxl_CtrlKnob);
    build();
    windowPanel->show();
    PanelWindow window(windowPanel.get());
    // The installed services, then services given to the inspector alone.
    for (const bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "installed" : "given");
        TestServices services;
        services.module = module.get();
        services.window = &window;
        // Declared after the services, so that it is destroyed before them at the end of each
        // pass.
        VXLMEditorInspector viaServices;
        if (installed)
            VXLModuleEditorServices::install(&services);
        else
            viaServices.useServices(&services);
        viaServices.show();
        // Puts back what the previous pass changed, so that the click has to hide the control
        // again.
        knob->hidden = false;
        module->dirty = false;

        editorView(knob)->select(false);
        viaServices.updateObjAttr();
        EXPECT_EQ(viaServices.objectAttrTabView->currentIndex(), 1);
        click(viaServices.attr_hidden);
        EXPECT_TRUE(knob->hidden);
        EXPECT_TRUE(windowView(knob)->isHidden());
        EXPECT_TRUE(module->dirty);
        // The edited mark is the installed services' own (VXLModule::noteDirty).
        EXPECT_EQ(services.edited, installed);

        // Without a selected module nothing is stored.
        services.module = nullptr;
        click(viaServices.attr_hidden);
        EXPECT_TRUE(knob->hidden);
        // The services live only for one pass of the loop, so the global pointer is cleared before
        // they go. In the second pass nothing was installed and the call changes nothing.
        VXLModuleEditorServices::install(nullptr);
        VXLCtrl::deselectAll();
    }
}

}  // namespace
