// The project's module state on the real runtime and interpreter: collected
// from every instance, handed back at each instance's INIT, dropped by the
// next load, and copied between layers for a duplicated layer; panel views
// are recording doubles.

#include "Ky3PlayerTools.h"
#include "ModuleTestSupport.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleViews.h"

using moduletest::ModuleFixture;

namespace {

// A panel view whose automatic values are {"slider": value}; it records
// what it is handed back.
class RecordingView : public VXLModulePanelView {
public:
    explicit RecordingView(double value) : value(value) {}
    void noteEnterExitPlay(int) override {}
    void pyAutoserialize(PyObject* outDict) override
    {
        PyObject* number = PyFloat_FromDouble(value);
        PyDict_SetItemString(outDict, "slider", number);
        Py_DECREF(number);
    }
    void pyAutodeserialize(PyObject* given) override
    {
        PyObject* text = PyObject_Repr(given);
        handedBack.emplace_back(text != nullptr ? PyUnicode_AsUTF8(text) : "<error>");
        Py_XDECREF(text);
    }
    bool exportControlContent(int, PexaMemStream&) override { return false; }

    double value;
    std::vector<std::string> handedBack;
};

class ProjectState : public ModuleFixture {
protected:
    // repr of a Python expression over STATE (the given value).
    static std::string over(PyObject* state, const std::string& expression)
    {
        Ky3PurePythonLock python;
        PyObject* globals = PyDict_New();
        PyDict_SetItemString(globals, "STATE", state);
        PyObject* value = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
        const std::string text = value != nullptr ? repr(value) : "<error>";
        PyErr_Clear();
        Py_XDECREF(value);
        Py_DECREF(globals);
        return text;
    }
    static PyObject* evaluate(const std::string& expression)
    {
        Ky3PurePythonLock python;
        PyObject* globals = PyDict_New();
        PyObject* value = PyRun_String(expression.c_str(), Py_eval_input, globals, globals);
        Py_DECREF(globals);
        return value;
    }
    static void release(PyObject* object)
    {
        Ky3PurePythonLock python;
        Py_XDECREF(object);
    }
    static void setInInstance(VXLModuleInstance* instance, const std::string& code)
    {
        Ky3PurePythonLock python;
        instance->initDictionary();
        Py_XDECREF(PyRun_String(code.c_str(), Py_file_input, instance->pyDictionary, instance->pyDictionary));
        PyErr_Clear();
    }
    // A playing layer-bound instance of module on layer.
    static VXLModuleInstance* addInstance(VXLModule* module, int layer, VXLModulePanelView* view)
    {
        VXLModuleInstance* instance = module->newInstance(view, layer);
        instance->state = vxl_InstanceStartRequested;
        return instance;
    }
};

}  // namespace

// Collected: per module name (UTF-8, so names the same in 8 bits stay
// apart) a dictionary by decimal layer id; SERIALIZE's output with the
// view's automatic values replacing a handler's own "__AUTO_SERIALIZE";
// instances never started left out, those about to start without handler
// data.
TEST_F(ProjectState, Collected)
{
    const std::map<int, std::string> handlers = {
        {vxl_INIT, "where = 'set'"},
        {vxl_SERIALIZE, "outDict['where'] = where\noutDict['__AUTO_SERIALIZE'] = 'mine'"}};
    VXLModule* layered = addModule("Layered", handlers);
    layered->layerContextual = true;
    layered->instances[0]->layerID = 2;
    RecordingView view2(0.5), view5(0.25);
    layered->instances[0]->uiInstance = &view2;
    addInstance(layered, 5, &view5);
    VXLModuleInstance* never = layered->newInstance(nullptr, 9);
    VXLModule* single = addModule("Single", handlers);
    // U+0100 and U+0200 share their low byte.
    addModule("a", handlers)->name = Ky3PlayerTools::convertToUniString("\xC4\x80");
    addModule("b", handlers)->name = Ky3PlayerTools::convertToUniString("\xC8\x80");
    pass();
    VXLModuleInstance* starting = addInstance(layered, 6, nullptr);
    EXPECT_EQ(never->state, vxl_InstanceCreated);

    PyObject* state = VXLModuleManager::serializeAll();
    EXPECT_EQ(over(state, "sorted(STATE)"), "['Layered', 'Single', '\xC4\x80', '\xC8\x80']");
    EXPECT_EQ(over(state, "sorted(STATE['Layered'])"), "['2', '5', '6']");
    EXPECT_EQ(over(state, "STATE['Layered']['2']"), "{'where': 'set', '__AUTO_SERIALIZE': {'slider': 0.5}}");
    EXPECT_EQ(over(state, "STATE['Layered']['5']"), "{'where': 'set', '__AUTO_SERIALIZE': {'slider': 0.25}}");
    EXPECT_EQ(over(state, "STATE['Layered']['6']"), "{'__AUTO_SERIALIZE': {}}");
    EXPECT_EQ(over(state, "STATE['Single']"), "{'-1': {'where': 'set', '__AUTO_SERIALIZE': {}}}");
    EXPECT_EQ(over(state, "STATE['\xC8\x80']"), "{'-1': {'where': 'set', '__AUTO_SERIALIZE': {}}}");
    release(state);
    EXPECT_EQ(starting->state, vxl_InstanceStartRequested);
    (void)single;
}

// A value SERIALIZE writes that the project file cannot give back as it is
// (an integer beyond 32 bits, saved saturated; bytes, saved as text up to
// the first zero byte; a text holding a zero character, saved up to it; at
// any depth) is named with its module and key, once per key, in one line
// on standard error and in the Script Output; the state itself is left as
// the handler wrote it.
TEST_F(ProjectState, ValuesTheProjectCannotGiveBackAreNamed)
{
    class Output : public VXLModuleEditorServices {
    public:
        bool addString(const std::string& text) override
        {
            lines += text;
            return true;
        }
        std::string lines;
    } output;
    VXLModuleEditorServices::install(&output);
    addModule("Stamps", {{vxl_SERIALIZE, "outDict['stamp'] = 1700000000000\n"
                                         "outDict['early'] = -2 ** 40\n"
                                         "outDict['raw'] = b'ab\\x00cd'\n"
                                         "outDict['plain bytes'] = b'abc'\n"
                                         "outDict['note'] = 'a\\x00b'\n"
                                         "outDict['deep'] = {'list': [1, (2, 2 ** 33)], 'fine': 2}\n"
                                         "outDict[2 ** 32] = 'a key too'\n"
                                         "outDict['fine'] = {'n': 2147483647, 'm': -2147483648, 't': 'text', 'f': 2.5,"
                                         " 'b': True}\n"}});
    pass();
    testing::internal::CaptureStderr();
    PyObject* state = VXLModuleManager::serializeAll();
    const std::string printed = testing::internal::GetCapturedStderr();
    const std::string head = "Vexalo - project: module \"Stamps\" (layer -1): \"";
    const std::string saturated = "\" holds an integer beyond 32 bits, which the project saves as ";
    EXPECT_EQ(printed, head + "stamp" + saturated + "2147483647\n" +
                           head + "early" + saturated + "-2147483648\n" +
                           head + "raw\" holds bytes, which the project saves as text up to the first zero byte\n" +
                           head + "plain bytes\" holds bytes, which the project saves as text\n" +
                           head + "note\" holds a text holding a zero character, which the project saves up to it\n" +
                           head + "deep" + saturated + "2147483647\n" +
                           head + "4294967296" + saturated + "2147483647\n");
    EXPECT_EQ(output.lines, printed);
    EXPECT_EQ(over(state, "STATE['Stamps']['-1']['stamp']"), "1700000000000");
    release(state);
    VXLModuleEditorServices::install(nullptr);
}

// What SERIALIZE stores that the project file leaves out is named the same
// way, with its module, layer and key: a value of a type it cannot keep, a
// dictionary key other than a text or a number, a container holding itself
// and containers nested deeper than the file keeps; the depth named is the
// one the writer of script values keeps of a state in the project's
// dictionary.
TEST_F(ProjectState, ValuesTheProjectLeavesOutAreNamed)
{
    addModule("Odd", {{vxl_SERIALIZE, "def f():\n"
                                      "    pass\n"
                                      "outDict['set'] = {1, 2}\n"
                                      "outDict['frozen'] = frozenset([1])\n"
                                      "outDict['complex'] = 1j\n"
                                      "outDict['function'] = f\n"
                                      "outDict['pairs'] = {'fine': 1, (1, 2): 'tuple key'}\n"
                                      "outDict[(3, 4)] = 'a tuple key'\n"
                                      "me = {'a': 1}\n"
                                      "me['me'] = me\n"
                                      "outDict['itself'] = [me]\n"
                                      "deep = []\n"
                                      "for i in range(1500):\n"
                                      "    deep = [deep]\n"
                                      "outDict['deep'] = deep\n"
                                      "outDict['fine'] = [None, 1.5, 'text', (1, 2), {'k': [1], 7: 2.5}]\n"}});
    pass();
    testing::internal::CaptureStderr();
    PyObject* state = VXLModuleManager::serializeAll();
    const std::string printed = testing::internal::GetCapturedStderr();
    const std::string head = "Vexalo - project: module \"Odd\" (layer -1): \"";
    const std::string type = "\" holds a value of type ", left = ", which the project leaves out";
    const std::string tupleKey = "\" holds a key of type tuple, which the project leaves out with its value\n";
    EXPECT_EQ(printed, head + "set" + type + "set" + left + "\n" +
                           head + "frozen" + type + "frozenset" + left + "\n" +
                           head + "complex" + type + "complex" + left + "\n" +
                           head + "function" + type + "function" + left + "\n" +
                           head + "pairs" + tupleKey + head + "(3, 4)" + tupleKey +
                           head + "itself\" holds a dict holding itself" + left + " where it holds itself\n" +
                           head + "deep\" holds lists, tuples and dictionaries nested more than 996 deep" + left +
                           " below that depth\n");

    // The project's dictionary keeps 996 of the nested lists.
    int kept = 0;
    {
        Ky3PurePythonLock python;
        PyObject* project = Py_BuildValue("{s:O}", "MODULES", state);
        ASSERT_NE(project, nullptr);
        plist_t stored = Ky3PlayerTools::pyDictionaryToNSDictionary(project);
        Py_DECREF(project);
        ASSERT_NE(stored, nullptr);
        plist_t node = stored;
        for (const char* key : {"(ky3_ASCII)MODULES", "(ky3_ASCII)Odd", "(ky3_ASCII)-1", "(ky3_ASCII)deep"})
            node = node != nullptr ? plist_dict_get_item(node, key) : nullptr;
        for (; node != nullptr && plist_get_node_type(node) == PLIST_ARRAY; ++kept)
            node = plist_array_get_size(node) > 0 ? plist_array_get_item(node, 0) : nullptr;
        plist_free(stored);
    }
    EXPECT_EQ(kept, 996);
    release(state);
}

// Handed back: held per layer id until that instance's INIT, then
// DESERIALIZE with it and the view given its automatic values; keys that
// are no decimal numbers left out with one line; every module with a window
// flagged for an instance rebuild; the next load drops what no instance took.
TEST_F(ProjectState, HandedBackAtInit)
{
    class Window : public VXLModuleWindowHooks {
    public:
        void noteEnterExitPlay(int) override {}
        void flushAllValues() override {}
        void deleteInstanceWithLayerID(int) override {}
        void deleteInstanceNotInSet(const std::set<int>&) override {}
    } window;
    class Editor : public VXLModuleEditorServices {
    public:
        explicit Editor(VXLModuleWindowHooks* window) : window(window) {}
        VXLModuleWindowHooks* moduleToWindow(VXLModule* module) override
        {
            return module->name == PexaUniString("Windowed") ? window : nullptr;
        }
        VXLModuleWindowHooks* window;
    } editor(&window);
    VXLModuleEditorServices::install(&editor);

    VXLModule* module = addModule("Windowed", {{vxl_INIT, "LOG.append(('INIT', layer))"},
                                               {vxl_DESERIALIZE, "LOG.append(('DESERIALIZE', layer, inDict))"}});
    module->layerContextual = true;
    module->instances[0]->layerID = 2;
    VXLModule* other = addModule("Plain", {});
    pass();
    takeScriptLog();

    PyObject* stored = evaluate(
        "{'Windowed': {'3': {'v': 3, '__AUTO_SERIALIZE': {'slider': 0.75}}, 5: {'v': 5}, 'x': {}, '1.5': {},"
        " ' 4': {}}, 'Elsewhere': {'1': {}}}");
    testing::internal::CaptureStderr();
    VXLModuleManager::deserializeAll(stored);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "Vexalo - project module state: 3 entries whose layer is not a decimal number left out\n");
    release(stored);
    EXPECT_TRUE(module->resetInstancesPending);
    EXPECT_FALSE(other->resetInstancesPending);
    module->resetInstancesPending = false;
    std::vector<int> pending;
    for (const auto& [layer, value] : module->pendingDeserialize)
        pending.push_back(layer);
    EXPECT_EQ(pending, std::vector<int>({3, 5}));
    EXPECT_EQ(VXLModuleManager::prebuildLayersID, std::set<int>({3, 5}));
    EXPECT_TRUE(other->pendingDeserialize.empty());

    RecordingView view3(0), view5(0);
    VXLModuleInstance* three = addInstance(module, 3, &view3);
    VXLModuleInstance* five = addInstance(module, 5, &view5);
    setInInstance(three, "layer = 3");
    setInInstance(five, "layer = 5");
    pass();
    EXPECT_EQ(takeScriptLog(),
              "[('INIT', 3), ('DESERIALIZE', 3, {'v': 3, '__AUTO_SERIALIZE': {'slider': 0.75}}), "
              "('INIT', 5), ('DESERIALIZE', 5, {'v': 5})]");
    EXPECT_EQ(view3.handedBack, std::vector<std::string>({"{'slider': 0.75}"}));
    EXPECT_TRUE(view5.handedBack.empty());
    EXPECT_TRUE(module->pendingDeserialize.empty());

    // A second load drops the states of the first that no instance took.
    for (const char* project : {"{'Windowed': {'8': {'first': 1}}}", "{'Windowed': {'7': {'second': 1}}}"}) {
        stored = evaluate(project);
        VXLModuleManager::deserializeAll(stored);
        release(stored);
    }
    ASSERT_EQ(module->pendingDeserialize.size(), 1u);
    EXPECT_EQ(repr(module->pendingDeserialize.begin()->second), "{'second': 1}");
    EXPECT_EQ(module->pendingDeserialize.begin()->first, 7);
    VXLModuleEditorServices::install(nullptr);
}

// A duplicated layer: the copy waits, retried at each plug call, until the
// destination instance runs; then SERIALIZE of the source, DESERIALIZE of
// the destination with a copy holding the source view's automatic values,
// which the destination view is handed.
TEST_F(ProjectState, LayerCopyWaitsForItsDestination)
{
    VXLModule* module = addModule("Copier", {{vxl_INIT, "LOG.append(('INIT', layer))"},
                                             {vxl_SERIALIZE, "outDict['v'] = [layer]\nLOG.append(('SER', layer))"},
                                             {vxl_DESERIALIZE, "LOG.append(('DES', layer, inDict))"}});
    module->layerContextual = true;
    RecordingView sourceView(0.75), destinationView(0);
    VXLModuleInstance* source = module->instances[0];
    source->layerID = 2;
    source->uiInstance = &sourceView;
    setInInstance(source, "layer = 2");
    pass();
    takeScriptLog();
    VXLModuleInstance* destination = module->newInstance(&destinationView, 7);
    setInInstance(destination, "layer = 7");

    VXLModuleManager::needDuplicateLayerSrc = 2;
    VXLModuleManager::needDuplicateLayerDest = 7;
    VXLModuleManager::needDuplicateLayer = true;
    for (int call = 0; call < 2; ++call) {
        VXLModuleManager::docplugFunc(ky3_PlugAfterInput);
        EXPECT_TRUE(VXLModuleManager::needDuplicateLayer);
    }
    EXPECT_EQ(takeScriptLog(), "[]");
    destination->state = vxl_InstanceStartRequested;
    pass();
    EXPECT_EQ(takeScriptLog(), "[('INIT', 7)]");
    VXLModuleManager::docplugFunc(ky3_PlugAfterInput);
    EXPECT_FALSE(VXLModuleManager::needDuplicateLayer);
    EXPECT_EQ(takeScriptLog(), "[('SER', 2), ('DES', 7, {'v': [2], '__AUTO_SERIALIZE': {'slider': 0.75}})]");
    EXPECT_EQ(destinationView.handedBack, std::vector<std::string>({"{'slider': 0.75}"}));
    VXLModuleManager::docplugFunc(ky3_PlugAfterInput);
    EXPECT_EQ(takeScriptLog(), "[]");
}
