// The leak checker does not look into the interpreter (its own caches would
// drown every report), so a reference the play runtime forgets to release is
// caught here instead: the interpreter's count of allocated blocks must stay
// flat over many play steps, event dispatches and function calls.
#include "PlayRuntimeTestSupport.h"

#include "Ky3PurePlayEvent.h"

using namespace playtest;

namespace {

class PythonReferenceLeakTest : public PlayRuntimeFixture {
protected:
    static Py_ssize_t allocatedBlocks()
    {
        Ky3PurePythonLock python;
        PyObject* globals = PyDict_New();
        PyDict_SetItemString(globals, "__builtins__", PyEval_GetBuiltins());
        PyObject* count = PyRun_String("__import__('gc').collect() * 0 + __import__('sys').getallocatedblocks()",
                                       Py_eval_input, globals, globals);
        const Py_ssize_t blocks = count != nullptr ? PyLong_AsSsize_t(count) : -1;
        Py_XDECREF(count);
        Py_DECREF(globals);
        return blocks;
    }
};

}  // namespace

TEST_F(PythonReferenceLeakTest, PlayStepsEventsAndFunctionsKeepTheInterpreterFlat)
{
    Ky3PureDocument stored;
    Ky3PureScene* scene = addScene(stored.globalScene, "running");
    stored.entryScene = scene;
    stored.globalScene->createNewClassScript()->setScript(PexaUniString("class Counter:\n    n = 0\n"));
    addHandler(stored.globalScene, ky3_ActionPeriodical, "total = elapsed * 2 + time\n");
    addHandler(scene, ky3_ActionPeriodical, "names = [str(i) for i in range(5)]\n");
    addHandler(scene, ky3_ActionMouseMoved, "where = (mouseX, mouseY, panel, modifiers['SHIFT'])\n");
    addHandler(scene, ky3_ActionKeyDown, "pressed = key + '!'\nLOG.append(1)\n");
    addHandler(scene, ky3_ActionFunction, "answer = (message, attributes)\n", "fn");
    Ky3PurePlayDocument* doc = launch(stored, "doc");
    ASSERT_NE(doc, nullptr);
    auto* panel = doc->createPanel(PexaUniString("P"), ky3_PanelWindow, ky3_PanelBackPlain, PexaFloatRect(), 0, 0,
                                   ky3_AntiAliasingNone, false);
    doc->registerFonctionToCall("fn", PexaUniString("fn"),
                                [](void*, PyObject*& message, PyObject*& attributes) {
                                    message = PyUnicode_FromString("called");
                                    attributes = Py_BuildValue("{s:i}", "K", 3);
                                },
                                nullptr);

    auto steps = [&](int count) {
        for (int i = 0; i < count; ++i) {
            Ky3PurePlayEvent moved;
            moved.kind = ky3_EventMouseMoved;
            moved.panel = panel;
            moved.mouseX = static_cast<float>(i);
            doc->eventPool->addEvent(moved);
            Ky3PurePlayEvent key;
            key.kind = ky3_EventKeyDown;
            key.key = "k";
            doc->eventPool->addEvent(key);
            doc->markFonctionToCallRequired("fn");
            tick();
            Ky3PurePythonLock python;
            doc->callFunction(PexaUniString("fn"), Py_None, Py_None);
        }
    };
    steps(50);  // the interpreter's caches settle
    EXPECT_EQ(takeScriptLog().substr(0, 7), "[1, 1, ") << "the handlers run";
    const Py_ssize_t before = allocatedBlocks();
    steps(300);
    const Py_ssize_t grown = allocatedBlocks() - before;
    // One forgotten reference per step, event or call would add hundreds.
    EXPECT_LT(grown, 100) << "the interpreter holds " << grown << " more blocks after 300 steps";
}
