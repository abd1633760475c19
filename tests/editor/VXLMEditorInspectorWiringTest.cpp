// The control inspector inside the module editor: a control selected on the
// editor's panel is shown at once, and an edit reaches the description, the
// editor's panel, the module's window and the editor's modified mark.
#include "EditorControllerTestSupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QStackedWidget>

#include "VXLCtrlText.h"
#include "VXLMEditorInspector.h"

using editortest::EditorFixture;
using editortest::utf8;

namespace {

class InspectorInEditor : public EditorFixture {};

TEST_F(InspectorInEditor, SelectionShowsAndEditsReachEveryView)
{
    VXLModule* module = VXLModuleManager::newModule(PexaUniString("Mod"));
    VXLModuleControl* field = describeIn(module, vxl_CtrlNumField, QRectF(10, 10, 60, 20), "Amount");
    field->minValue[0] = 1;
    field->maxValue[0] = 5;
    VXLModuleControl* knob = describeIn(module, vxl_CtrlKnob, QRectF(10, 60, 30, 30), "Knob");
    editor->checkWindowReadyForModule(module);
    VXLModuleWindow* window = editor->windowOf(module);
    ASSERT_NE(window, nullptr);
    editor->selectModule(module);
    editor->updateAll();
    showEditor();
    VXLMEditorInspector* inspector = editor->inspector;
    ASSERT_NE(inspector, nullptr);
    EXPECT_TRUE(editor->inspectorSlot->isAncestorOf(inspector));
    EXPECT_EQ(inspector->objectAttrTabView->currentIndex(), 0);

    // Selecting on the editor's panel refreshes the inspector.
    editor->uibackground->controlToView(field)->select(false);
    EXPECT_EQ(inspector->objectAttrTabView->currentIndex(), 1);
    EXPECT_EQ(inspector->attr_name->text().toStdString(), "Amount");
    editor->uibackground->controlToView(knob)->select(true);
    EXPECT_EQ(inspector->objectAttrTabView->currentIndex(), 2);
    editor->uibackground->controlToView(field)->select(false);

    module->dirty = false;
    editor->setDocumentEdited(false);
    inspector->attr_float_defValue->setFocus();
    inspector->attr_float_defValue->selectAll();
    QTest::keyClicks(inspector->attr_float_defValue, "-3");
    EXPECT_EQ(field->defaultValue[0], -3);
    EXPECT_TRUE(module->dirty);
    EXPECT_TRUE(editor->window->isWindowModified());
    VXLUIInstance* windowPanel = window->currentInstance();
    ASSERT_NE(windowPanel, nullptr);
    for (VXLCtrl* view : {editor->uibackground->controlToView(field), windowPanel->controlToView(field)}) {
        auto* shown = dynamic_cast<VXLCtrlNumfield*>(view);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->fieldText().toStdString(), "1");
    }

    // A picked keyword is handed to the selected control's output map.
    inspector->setDestKeyword("layer_opacity");
    EXPECT_EQ(utf8(field->maps[0].data[0].target), "layer_opacity");
}

}  // namespace
