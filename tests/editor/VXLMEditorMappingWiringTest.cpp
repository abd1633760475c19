// The key and MIDI mapping inside the module editor: the installed editor's
// filters, displays and map mode are the mapping's, and its key window
// follows the editor's window and its selected module.
#include "EditorControllerTestSupport.h"

#include "Ky3PlayerMidiManager.h"
#include "Ky3PurePlayEvent.h"
#include "WaitFor.h"

using editortest::EditorFixture;

namespace {

class MappingInEditor : public EditorFixture {};

TEST_F(MappingInEditor, TheInstalledEditorMapsThroughItsMapping)
{
    {
        Ky3PurePythonLock python;
        PyRun_SimpleString("import vexaloscriptinterface as m\n"
                           "exec('''\nKEYS = {}\nMIDI = {}\ndef getKeyDict():\n    return KEYS\n"
                           "def getMidiKeyDict():\n    return MIDI\ndef updateKeysMapDisplay():\n    pass\n''', m.__dict__)\n");
    }
    VXLModule* module = VXLModuleManager::newModule(PexaUniString("Mod"));
    VXLModuleControl* slider = describeIn(module, vxl_CtrlHSlider, QRectF(10, 10, 80, 20), "Slider");
    editor->checkWindowReadyForModule(module);
    VXLModuleWindow* window = editor->windowOf(module);
    ASSERT_NE(window, nullptr);
    editor->selectModule(module);
    editor->updateAll();
    showEditor();
    editor->window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor->window, testwait::patienceMs));
    QCoreApplication::processEvents();
    VXLMEditorMapping::KeyWindow key = editor->mapping.keyWindow();
    EXPECT_EQ(key.kind, VXLMEditorMapping::keyWindowEditor);
    EXPECT_EQ(key.module, module);

    VXLModuleEditorServices& services = VXLModuleEditorServices::get();
    ASSERT_EQ(&services, editor.get());
    // While the editor is key, keys stop at the filter and MIDI goes on.
    Ky3PurePlayEvent event;
    event.kind = ky3_EventKeyDown;
    event.key = "k";
    EXPECT_FALSE(services.eventFilter(&event));
    Ky3PlayerMidiPacket packet;
    packet.status = 0x90;
    EXPECT_TRUE(services.filterMidiPacket(&packet));

    // The displays: the module's window shows the key of its slider's value.
    interfaceValue("KEYS.update({'k': '__MODULE__|_vxl_|Mod|_vxl_|" + std::to_string(slider->uniqueID) +
                   "|_vxl_|0|_vxl_|'})");
    services.applyMapsToUI();
    VXLUIInstance* shown = window->currentInstance();
    ASSERT_NE(shown, nullptr);
    VXLCtrl* view = shown->controlToView(slider);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(view->keyMapDescValueIndex(0)), "k");

    services.setMapMode(1);
    EXPECT_EQ(VXLCtrl::mapMode(), 1);
    services.setMapMode(0);
}

}  // namespace
