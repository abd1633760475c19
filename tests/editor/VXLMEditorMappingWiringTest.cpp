// The key and MIDI mapping inside the module editor: the installed editor's
// filters, displays and map mode are the mapping's, and its key window
// follows the editor's window and its selected module.
#include "EditorControllerTestSupport.h"

#include <algorithm>

#include "Ky3PlayerMidiManager.h"
#include "Ky3PurePlayEvent.h"
#include "MappingTestSupport.h"
#include "VXLModuleInstancePool.h"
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

// The learnt keys show on every panel of a module's window, also on the
// panels the window builds after the maps were shown: a new window gets its
// maps at the render thread's next pass, which may come before the GUI
// thread builds the panels of the layers it has just polled.
TEST_F(MappingInEditor, PanelsBuiltAfterTheMapsWereShownShowThemToo)
{
    {
        Ky3PurePythonLock python;
        PyRun_SimpleString("import vexaloscriptinterface as m\n"
                           "exec('''\nKEYS = {}\nMIDI = {}\ndef getKeyDict():\n    return KEYS\n"
                           "def getMidiKeyDict():\n    return MIDI\ndef updateKeysMapDisplay():\n    pass\n"
                           "STACK = {}\ndef getStackLayerId():\n    return STACK\n"
                           "def getFocusLayerPosition():\n    return 0\n''', m.__dict__)\n");
    }
    VXLModule* module = VXLModuleManager::newModule(PexaUniString("Fader"));
    module->layerContextual = true;
    module->wantedState = vxl_ModulePlaying;
    VXLModuleControl* slider = describeIn(module, vxl_CtrlHSlider, QRectF(10, 10, 80, 20), "Slider");
    pass();
    ASSERT_EQ(module->currentState, vxl_ModulePlaying);
    interfaceValue("KEYS.update({'k': '__MODULE__|_vxl_|Fader|_vxl_|" + std::to_string(slider->uniqueID) +
                   "|_vxl_|0|_vxl_|'})");

    editor->checkWindowReadyForModule(module);
    VXLModuleWindow* window = editor->windowOf(module);
    ASSERT_NE(window, nullptr);
    interfaceValue("STACK.update({1: 0, 2: 1})");
    editor->pythonThreadPeriodical();
    editor->periodical();
    ASSERT_EQ(window->instancePool()->activeInstances().size(), 2u) << "the layers' panels";
    editor->pythonThreadPeriodical();
    const std::vector<VXLUIInstance*> panels = window->instancePool()->getAllInstances();
    std::size_t showing = 0;
    for (VXLUIInstance* panel : panels) {
        VXLCtrl* view = panel->controlToView(slider);
        ASSERT_NE(view, nullptr);
        showing += Ky3PurePythonRuntime::uniToUtf8(view->keyMapDescValueIndex(0)) == "k" ? 1 : 0;
    }
    EXPECT_EQ(showing, panels.size()) << "panels that show the key";
}

// A module renamed in the editor keeps its key and MIDI maps: at the render
// thread's next pass their descriptors name it by its new name (their
// control, value and context as they were) and its controls show them;
// those of other modules, one whose name only begins with the old name
// included, stay as they are. The maps then differ from the project saved.
TEST_F(MappingInEditor, ARenamedModulesMapsFollowItsName)
{
    {
        Ky3PurePythonLock python;
        PyRun_SimpleString(mappingtest::mapFunctions);
    }
    VXLModule* module = VXLModuleManager::newModule(PexaUniString("Old"));
    VXLModuleManager::newModule(PexaUniString("Older"));
    VXLModuleControl* slider = describeIn(module, vxl_CtrlHSlider, QRectF(10, 10, 80, 20), "Slider");
    editor->checkWindowReadyForModule(module);
    VXLModuleWindow* window = editor->windowOf(module);
    ASSERT_NE(window, nullptr);
    editor->updateAll();
    const std::string id = std::to_string(slider->uniqueID);
    const auto descriptor = [&](const std::string& name, const std::string& rest) {
        return "'__MODULE__|_vxl_|" + name + "|_vxl_|" + id + "|_vxl_|" + rest + "'";
    };
    interfaceValue("KEYS.update({'k': " + descriptor("Old", "0|_vxl_|") + ", 'j': " + descriptor("Older", "0|_vxl_|") +
                   ", 'x': 'layer_x 5'})");
    interfaceValue("MIDI.update({0: {60: " + descriptor("Old", "1|_vxl_|Shift") + ", 61: " + descriptor("Older", "1") +
                   "}})");
    editor->pythonThreadPeriodical();

    const auto row = std::find(VXLModuleManager::modules.begin(), VXLModuleManager::modules.end(), module);
    ASSERT_TRUE(editor->setModuleName(static_cast<int>(row - VXLModuleManager::modules.begin()), "New"));
    ASSERT_EQ(editortest::utf8(module->name), "New");
    editor->pythonThreadPeriodical();
    EXPECT_EQ(interfaceValue("KEYS['k']"), descriptor("New", "0|_vxl_|"));
    EXPECT_EQ(interfaceValue("KEYS['j']"), descriptor("Older", "0|_vxl_|"));
    EXPECT_EQ(interfaceValue("KEYS['x']"), "'layer_x 5'");
    EXPECT_EQ(interfaceValue("MIDI[0][60]"), descriptor("New", "1|_vxl_|Shift"));
    EXPECT_EQ(interfaceValue("MIDI[0][61]"), descriptor("Older", "1"));
    VXLUIInstance* shown = window->currentInstance();
    ASSERT_NE(shown, nullptr);
    VXLCtrl* view = shown->controlToView(slider);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(Ky3PurePythonRuntime::uniToUtf8(view->keyMapDescValueIndex(0)), "k");
}

}  // namespace
