/*
 * Exposes player panels to Python scripts: geometry, layers, rendering, picking, mirroring and
 * render callbacks. Each call runs inside method(), which parses the arguments, turns the wrapper
 * instance into a Ky3PlayerPanel through native() and forwards to the panel. A null panel means
 * that the wrapper has none behind it, and the call then ends with a null result, which scripts
 * see as None. Small templates stamp out the repetitive functions, and the tables near the end
 * bind them to script names. The class also installs a resolver through which Ky3PlayerPanel can
 * turn a script object into a panel; it is removed again when the registered class object is
 * destroyed.
 */
#include "Ky3PyPanelClass.h"

#include <cmath>
#include <string>
#include <vector>

#include "Ky3PlayerPanel.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayLayer.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PyInit.h"
#include "Ky3PyMethodSupport.h"
#include "Ky3PyRectClass.h"
#include "PexaViewPort.h"

namespace {

using PanelClass = Ky3PyPanelClass;

// The script class whose native objects are canvases (a PexaCanvas each).
const char* const canvasClassName = "Ky3Canvas";

// The name goes to ky3_py_method and need not be the script's name for the call: simple, flagQuery
// and flagSetter each pass one shared text for several script methods.
template <class Body>
PyObject* method(const char* name, Body&& body)
{
    return ky3_py_method(PanelClass::thisClass, name, std::forward<Body>(body));
}

// The panel of (instance) alone ("O:").
Ky3PlayerPanel* alone(PyObject* args)
{
    // Null covers both a failed parse and a wrapper without a panel. Callers treat the two alike,
    // so one null test is enough for them.
    PyObject* instance = nullptr;
    if (!ky3_py_parse(args, "O:Ky3Panel", &instance))
        return nullptr;
    return PanelClass::thisClass->native(instance);
}

// (instance, int) with "Oi:".
Ky3PlayerPanel* withInteger(PyObject* args, int& value)
{
    // The value may already be written when the panel turns out to be null, so callers must test
    // the returned panel before they act on the value.
    PyObject* instance = nullptr;
    if (!ky3_py_parse(args, "Oi:Ky3Panel", &instance, &value))
        return nullptr;
    return PanelClass::thisClass->native(instance);
}

// A new Ky3Rect holding rect (None when the class is missing).
PyObject* newRect(const PexaFloatRect& rect)
{
    if (Ky3PyRectClass::thisClass == nullptr)
        return nullptr;
    PyObject* instance = Ky3PyRectClass::thisClass->newInstance();
    // The rectangle is copied into the new object, so a script that edits it does not move the
    // panel; it has to pass the rectangle to setFrame for that.
    if (PexaFloatRect* made = Ky3PyRectClass::thisClass->native(instance))
        *made = rect;
    return instance;
}

// The rectangle of a live Ky3Rect argument with finite values, copied.
bool rectArgument(PyObject* object, PexaFloatRect& rect)
{
    // The cast from an untyped pointer is right only because the same call names Ky3PyRectClass as
    // the wanted class. One infinite or NaN edge refuses the whole rectangle, and rect then keeps
    // its former contents.
    const auto* given =
        static_cast<const PexaFloatRect*>(Ky3PyAbstractClass::args_extract_cppobject(object, Ky3PyRectClass::thisClass));
    if (given == nullptr || !std::isfinite(given->left) || !std::isfinite(given->top) ||
        !std::isfinite(given->right) || !std::isfinite(given->bottom))
        return false;
    rect = *given;
    return true;
}

PyObject* getAttr(PyObject*, PyObject* args)
{
    return method("__getattr__", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Panel", &instance, &name))
            return nullptr;
        // The panel is looked up before the name is compared, so without a panel even a known
        // attribute answers null.
        Ky3PlayerPanel* panel = PanelClass::thisClass->native(instance);
        if (panel == nullptr)
            return nullptr;
        if (ky3_py_name_is(name, "name"))
            return Ky3PlayerTools::uniToPyString(panel->name);
        // The frame is asked from the panel at each read, so a rectangle the script got earlier
        // does not follow later moves.
        if (ky3_py_name_is(name, "frame")) {
            PexaFloatRect frame;
            panel->getFrame(frame);
            return newRect(frame);
        }
        return nullptr;
    });
}

PyObject* setAttr(PyObject*, PyObject* args)
{
    return method("__setattr__", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr, *value = nullptr;
        // "name" is the one attribute that can be written. An assignment to "frame" or to another
        // name ends here without touching the panel.
        if (!ky3_py_parse(args, "OOO:Ky3Panel", &instance, &name, &value) || !ky3_py_name_is(name, "name"))
            return nullptr;
        // The value is converted before the panel is looked up, so the panel pointer is used at
        // once, with no handling of script objects in between.
        const PexaUniString text = Ky3PlayerTools::pyToUniString(value);
        if (Ky3PlayerPanel* panel = PanelClass::thisClass->native(instance))
            panel->setTitle(text);
        return nullptr;
    });
}

PyObject* release(PyObject*, PyObject* args)
{
    return method("release", [&]() -> PyObject* {
        Ky3PlayerPanel* panel = alone(args);
        // The release goes through the panel's document, so a panel without one is left as it is.
        // The pointer must not be used after this call, since the panel may be gone.
        if (panel != nullptr && panel->document != nullptr)
            panel->document->releasePanel(panel);
        return nullptr;
    });
}

// prepareSetFrame and setFrame: (instance, a live Ky3Rect).
template <bool prepare>
PyObject* frameRequest(PyObject*, PyObject* args)
{
    // The template argument selects both the name and the panel operation, so the two script
    // methods share identical argument checks.
    return method(prepare ? "prepareSetFrame" : "setFrame", [&]() -> PyObject* {
        PyObject *instance = nullptr, *rectObject = nullptr;
        PexaFloatRect frame;
        // The rectangle is checked before the panel is looked up; a rectangle with a non-finite
        // edge therefore reaches neither operation.
        if (!ky3_py_parse(args, "OO:Ky3Panel", &instance, &rectObject) || !rectArgument(rectObject, frame))
            return nullptr;
        Ky3PlayerPanel* panel = PanelClass::thisClass->native(instance);
        if (panel == nullptr)
            return nullptr;
        if (prepare)
            panel->prepareSetFrame(frame);
        else
            panel->setFrame(frame);
        return nullptr;
    });
}

PyObject* createLayer(PyObject*, PyObject* args)
{
    return method("createLayer", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr, *kind = nullptr;
        // The kind must be a str, because it is compared as a name below; other types end the call
        // before a layer is made.
        if (!ky3_py_parse(args, "OOO:Ky3Panel", &instance, &name, &kind) || !PyUnicode_Check(kind))
            return nullptr;
        const PexaUniString layerName = Ky3PlayerTools::pyToUniString(name);
        // Just "2D" gives a 2D layer. Any other string, "3D" as well as a misspelt kind, gives a
        // 3D one without an error.
        const ky3_LayerInitType init = ky3_py_name_is(kind, "2D") ? ky3_LayerInit2D : ky3_LayerInit3D;
        Ky3PlayerPanel* panel = PanelClass::thisClass->native(instance);
        if (panel == nullptr)
            return nullptr;
        return panel->createLayer(layerName, init)->create_handle_instance();
    });
}

PyObject* createWorldObject(PyObject*, PyObject* args)
{
    return method("createWorldObject", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Panel", &instance, &name))
            return nullptr;
        const PexaUniString objectName = Ky3PlayerTools::pyToUniString(name);
        Ky3PlayerPanel* panel = PanelClass::thisClass->native(instance);
        // Creation may answer null, so the handle is asked only from an object that exists; the
        // script gets None otherwise.
        Ky3PurePlayWorldObject* object = panel != nullptr ? panel->createWorldObject(objectName) : nullptr;
        return object != nullptr ? object->create_handle_instance() : nullptr;
    });
}

PyObject* setVBLSync(PyObject*, PyObject* args)
{
    return method("setVBLSync", [&]() -> PyObject* {
        int flag = 0;
        // The setter writes the panel's field, while getVBLSync asks a method of the panel. Keep
        // both in step when one of them changes.
        if (Ky3PlayerPanel* panel = withInteger(args, flag))
            panel->vblSync = flag != 0;
        return nullptr;
    });
}

PyObject* getVBLSync(PyObject*, PyObject* args)
{
    return method("getVBLSync", [&]() -> PyObject* {
        Ky3PlayerPanel* panel = alone(args);
        return panel != nullptr ? PyLong_FromLong(panel->getVBLSync() ? 1 : 0) : nullptr;
    });
}

PyObject* swapContentWith(PyObject*, PyObject* args)
{
    return method("swapContentWith", [&]() -> PyObject* {
        PyObject *instance = nullptr, *other = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Panel", &instance, &other))
            return nullptr;
        Ky3PlayerPanel* panel = PanelClass::thisClass->native(instance);
        Ky3PlayerPanel* otherPanel = PanelClass::thisClass->native(other);
        // Both wrappers must have a panel; if either is dead, neither panel changes. Passing the
        // same panel twice is not filtered out here, so the panel's own method has to cope with
        // it.
        if (panel != nullptr && otherPanel != nullptr)
            panel->swapContainWith(otherPanel);
        return nullptr;
    });
}

PyObject* getLayers(PyObject*, PyObject* args)
{
    return method("getLayers", [&]() -> PyObject* {
        Ky3PlayerPanel* panel = alone(args);
        if (panel == nullptr)
            return nullptr;
        // The list is built from a copy of the layer pointers, so a change to the panel's own list
        // while the wrappers are made does not disturb the iteration.
        return ky3_py_wrapper_list(std::vector<Ky3PurePlayLayer*>(panel->layers));
    });
}

// getFrame and getInnerFrame: a new Ky3Rect.
template <bool inner>
PyObject* frameOf(PyObject*, PyObject* args)
{
    return method(inner ? "getInnerFrame" : "getFrame", [&]() -> PyObject* {
        Ky3PlayerPanel* panel = alone(args);
        if (panel == nullptr)
            return nullptr;
        // Both variants fill a local rectangle that newRect then copies, so the script never holds
        // a reference into the panel.
        PexaFloatRect frame;
        if (inner)
            panel->getInnerFrame(frame);
        else
            panel->getFrame(frame);
        return newRect(frame);
    });
}

// The methods of the instance alone whose panel operation answers nothing.
template <void (Ky3PlayerPanel::*operation)()>
PyObject* simple(PyObject*, PyObject* args)
{
    // The panel operation is a template argument because Python's table needs a plain function per
    // row and gives no place to pass a member pointer. Each instantiation is such a function.
    return method("panel operation", [&]() -> PyObject* {
        if (Ky3PlayerPanel* panel = alone(args))
            (panel->*operation)();
        return nullptr;
    });
}

// The methods of the instance alone that answer a flag.
template <bool (Ky3PlayerPanel::*query)()>
PyObject* flagQuery(PyObject*, PyObject* args)
{
    return method("panel query", [&]() -> PyObject* {
        Ky3PlayerPanel* panel = alone(args);
        // The flag is answered as 1 or 0. None is a third outcome and means that there was no
        // panel to ask, which a script testing for mere truth would take as 0.
        return panel != nullptr ? PyLong_FromLong((panel->*query)() ? 1 : 0) : nullptr;
    });
}

// The methods of (instance, int) that switch something.
template <void (Ky3PlayerPanel::*setter)(bool)>
PyObject* flagSetter(PyObject*, PyObject* args)
{
    return method("panel switch", [&]() -> PyObject* {
        int flag = 0;
        // Any integer but 0 switches on, so 2 and -1 act like 1.
        if (Ky3PlayerPanel* panel = withInteger(args, flag))
            (panel->*setter)(flag != 0);
        return nullptr;
    });
}

PyObject* render(PyObject*, PyObject* args)
{
    return method("render", [&]() -> PyObject* {
        Ky3PlayerPanel* panel = alone(args);
        // The argument true is the same one pick uses for its render. The panel's success flag
        // comes back as 1 or 0, so a failed render (0) differs from a dead wrapper (None).
        return panel != nullptr ? PyLong_FromLong(panel->render(true) ? 1 : 0) : nullptr;
    });
}

PyObject* clearColorBuffer(PyObject*, PyObject* args)
{
    return method("clearColorBuffer", [&]() -> PyObject* {
        // Colour components not given are 0, a missing alpha is opaque.
        float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        // For example, the components 1 and 0.5 clear to (1, 0.5, 0, 1). A count of 0 skips the
        // clear altogether, so a call without components does not paint the panel black.
        const int count = Ky3PyAbstractClass::args_extract_first_4_coords(args, colour);
        Ky3PlayerPanel* panel = PanelClass::thisClass->native(ky3_py_instance(args));
        if (panel != nullptr && count > 0)
            panel->clearBuffer(colour[0], colour[1], colour[2], colour[3]);
        return nullptr;
    });
}

// One row pairs a script word with a panel level. setLevel searches the rows by word and getLevel
// by level, so a new level needs a single row to work both ways.
struct LevelWord {
    const char* word;
    ky3_PanelLevel level;
};
constexpr LevelWord levelWords[] = {
    {"NORMAL", ky3_PanelLevelNormal},
    {"FLOATING", ky3_PanelLevelFloating},
    {"FRONT", ky3_PanelLevelFront},
};

PyObject* setLevel(PyObject*, PyObject* args)
{
    return method("setLevel", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        const char* word = nullptr;
        if (!ky3_py_parse(args, "Os:Ky3Panel", &instance, &word))
            return nullptr;
        // The copy makes the comparison below one of text; comparing two char pointers would
        // compare addresses instead.
        const std::string text = word;
        Ky3PlayerPanel* panel = PanelClass::thisClass->native(instance);
        if (panel == nullptr)
            return nullptr;
        // The words differ from each other, so at most one row matches. An unknown word matches
        // none and leaves the level as it was.
        for (const LevelWord& each : levelWords)
            if (text == each.word)
                panel->setLevel(each.level);
        return nullptr;
    });
}

PyObject* getLevel(PyObject*, PyObject* args)
{
    return method("getLevel", [&]() -> PyObject* {
        Ky3PlayerPanel* panel = alone(args);
        if (panel == nullptr)
            return nullptr;
        const ky3_PanelLevel level = panel->getLevel();
        // A level that has no row in the table falls through to the null result instead of getting
        // a wrong word.
        for (const LevelWord& each : levelWords)
            if (level == each.level)
                return PyUnicode_FromString(each.word);
        return nullptr;
    });
}

PyObject* enableSubClippingRect(PyObject*, PyObject* args)
{
    return method("enableSubClippingRect", [&]() -> PyObject* {
        float rect[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The four numbers are demanded together, unlike the colour of clearColorBuffer, because
        // no default for a missing edge is assumed. A refused call leaves an earlier clipping
        // rectangle in force.
        if (Ky3PyAbstractClass::args_extract_first_4_coords(args, rect) != 4)
            return nullptr;
        for (float value : rect)
            if (!std::isfinite(value))
                return nullptr;
        Ky3PlayerPanel* panel = PanelClass::thisClass->native(ky3_py_instance(args));
        if (panel == nullptr)
            return nullptr;
        // The flag and the numbers are set together before the refresh, so the redraw it asks for
        // finds the complete rectangle.
        panel->subClipping = true;
        panel->subClipX = rect[0];
        panel->subClipY = rect[1];
        panel->subClipWidth = rect[2];
        panel->subClipHeight = rect[3];
        panel->refresh();
        return nullptr;
    });
}

PyObject* disableSubClippingRect(PyObject*, PyObject* args)
{
    return method("disableSubClippingRect", [&]() -> PyObject* {
        if (Ky3PlayerPanel* panel = alone(args)) {
            // Only the flag is cleared; the four numbers stay in the panel but are replaced at the
            // next enable, which needs a full set again.
            panel->subClipping = false;
            panel->refresh();
        }
        return nullptr;
    });
}

template <bool postCompositing>
PyObject* setMirrors(PyObject*, PyObject* args)
{
    return method("setMirrorPanels", [&]() -> PyObject* {
        PyObject *instance = nullptr, *items = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Panel", &instance, &items))
            return nullptr;
        // The script's object is passed on unopened, so checking its type and its items is up to
        // setMirrorPanels. The template argument tells the panel which of its two mirror sets is
        // meant: false for pre-compositing, true for post-compositing.
        if (Ky3PlayerPanel* panel = PanelClass::thisClass->native(instance))
            panel->setMirrorPanels(postCompositing, items);
        return nullptr;
    });
}

template <bool postCompositing>
PyObject* getMirrors(PyObject*, PyObject* args)
{
    return method("getMirrorPanels", [&]() -> PyObject* {
        Ky3PlayerPanel* panel = alone(args);
        return panel != nullptr ? panel->getMirrorPanels(postCompositing) : nullptr;
    });
}

// setWillRenderFunction and setDidRenderFunction: a str taken as it is,
// or a bytes object as an 8-bit name.
template <bool did>
PyObject* setRenderFunction(PyObject*, PyObject* args)
{
    return method(did ? "setDidRenderFunction" : "setWillRenderFunction", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PexaUniString functionName;
        // The str form is tested by hand before anything is parsed. The size test must come before
        // the item access, because PyTuple_GET_ITEM does no bounds check.
        if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) > 1 && PyUnicode_Check(PyTuple_GET_ITEM(args, 1))) {
            instance = PyTuple_GET_ITEM(args, 0);
            functionName = Ky3PlayerTools::pyToUniString(PyTuple_GET_ITEM(args, 1));
        } else {
            // The 8-bit form: a bytes name.
            PyObject* nameObject = nullptr;
            std::string text;
            if (!ky3_py_parse(args, "OO:Ky3Panel", &instance, &nameObject) || !PyBytes_Check(nameObject) ||
                !ky3_py_text(nameObject, text))
                return nullptr;
            functionName = Ky3PlayerTools::convertToUniString(text.c_str());
        }
        Ky3PlayerPanel* panel = PanelClass::thisClass->native(instance);
        // The conditional yields the member itself, not a copy, so the assignment stores into the
        // chosen field. The function is kept by name; nothing here checks that a function of that
        // name exists.
        if (panel != nullptr)
            (did ? panel->didRenderFunction : panel->willRenderFunction) = functionName;
        return nullptr;
    });
}

// A float item of pick's arguments; false when it does not convert.
bool pickNumber(PyObject* item, float& value)
{
    // PyFloat_AsDouble answers -1.0 both for a real -1.0 and for a failure, so the pending Python
    // error has to decide. A number beyond the float range, such as 1e300, becomes infinite in the
    // narrowing below and is then refused by the finite test in pick.
    const double number = PyFloat_AsDouble(item);
    if (number == -1.0 && PyErr_Occurred() != nullptr)
        return false;
    value = static_cast<float>(number);
    return true;
}

PyObject* pick(PyObject*, PyObject* args)
{
    return method("pick", [&]() -> PyObject* {
        // The items are read with unchecked macros, so the exact size is what keeps the indices
        // valid: the instance at 0, four numbers at 1 to 4, the mode at 5 and the flag at 6.
        if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) != 7)
            return nullptr;
        float numbers[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (int i = 0; i < 4; ++i)
            if (!pickNumber(PyTuple_GET_ITEM(args, i + 1), numbers[i]) || !std::isfinite(numbers[i]))
                return nullptr;
        // A rectangle of negative size picks nothing.
        if (numbers[2] < 0.0f || numbers[3] < 0.0f)
            return nullptr;
        PyObject* modeItem = PyTuple_GET_ITEM(args, 5);
        if (!PyUnicode_Check(modeItem))
            return nullptr;
        // -1 is also a legal flag, so a conversion failure is recognised by the pending error, as
        // in pickNumber.
        const long flag = PyLong_AsLong(PyTuple_GET_ITEM(args, 6));
        if (flag == -1 && PyErr_Occurred() != nullptr)
            return nullptr;
        PexaPickRequest request;
        request.x = numbers[0];
        request.y = numbers[1];
        // The request takes half sizes: a script rectangle 10 wide and 4 high is stored as 5 and
        // 2, while x and y are passed on unchanged.
        request.width = numbers[2] * 0.5f;
        request.height = numbers[3] * 0.5f;
        // "WORLDOBJECT" gives 0 and "GEOMETRY" gives 1; any other string gives 2 and is not
        // refused.
        request.mode = ky3_py_name_is(modeItem, "WORLDOBJECT") ? 0 : ky3_py_name_is(modeItem, "GEOMETRY") ? 1 : 2;
        request.flags = flag != 0 ? 1 : 0;
        Ky3PlayerPanel* panel = PanelClass::thisClass->native(PyTuple_GET_ITEM(args, 0));
        if (panel == nullptr)
            return nullptr;
        // The request is a local variable and the panel gets its address, so it has to be taken
        // back before this function returns; otherwise the panel would be left with a dangling
        // pointer.
        panel->setPickRequest(&request);
        panel->render(true);
        // The render may have run scripts that closed the panel.
        if (Ky3PlayerPanel* still = PanelClass::thisClass->native(PyTuple_GET_ITEM(args, 0)))
            still->setPickRequest(nullptr);
        // The dictionary is made from the local request, not from the panel, so it can still be
        // built when the panel has gone during the render.
        return Ky3PlayerTools::pickRequestToDictionary(&request);
    });
}

PyObject* getMousePosition(PyObject*, PyObject* args)
{
    return method("getMousePosition", [&]() -> PyObject* {
        Ky3PlayerPanel* panel = alone(args);
        if (panel == nullptr)
            return nullptr;
        float x = 0.0f, y = 0.0f;
        panel->getRelativeMousePos(x, y);
        // The square brackets make Py_BuildValue return a new list of two floats, not a tuple.
        return Py_BuildValue("[dd]", static_cast<double>(x), static_cast<double>(y));
    });
}

PyObject* captureFrame(PyObject*, PyObject* args)
{
    return method("captureFrame", [&]() -> PyObject* {
        PyObject *instance = nullptr, *canvasObject = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Panel", &instance, &canvasObject))
            return nullptr;
        // The canvas class is looked up by name on each call, and the cast relies on its native
        // objects being PexaCanvas. An object that yields no canvas ends in the null test below,
        // and nothing is captured.
        auto* canvas = static_cast<PexaCanvas*>(
            Ky3PyAbstractClass::args_extract_cppobject(canvasObject, Ky3PyInit::findClass(canvasClassName)));
        Ky3PlayerPanel* panel = PanelClass::thisClass->native(instance);
        if (panel != nullptr && canvas != nullptr)
            panel->captureFrame(canvas);
        return nullptr;
    });
}

PyObject* enableSyphon(PyObject*, PyObject* args)
{
    return method("enableSyphon", [&]() -> PyObject* {
        int flag = 0;
        if (Ky3PlayerPanel* panel = withInteger(args, flag))
            panel->enableSyphon(flag != 0);
        return nullptr;
    });
}

PyObject* isSyphonEnabled(PyObject*, PyObject* args)
{
    return method("isSyphonEnabled", [&]() -> PyObject* {
        Ky3PlayerPanel* panel = alone(args);
        return panel != nullptr ? PyLong_FromLong(panel->isSyphonEnabled() ? 1 : 0) : nullptr;
    });
}

// Scripts call these names, so renaming a row breaks them. For the mirror rows false means
// pre-compositing and true post-compositing; for the render function rows false means will and
// true did. New rows go before the end marker.
PyMethodDef panelMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyPanelClass),
    KY3_PY_METHOD_ROW("release", &release),
    KY3_PY_METHOD_ROW("prepareSetFrame", &frameRequest<true>),
    KY3_PY_METHOD_ROW("setFrame", &frameRequest<false>),
    KY3_PY_METHOD_ROW("createLayer", &createLayer),
    KY3_PY_METHOD_ROW("createWorldObject", &createWorldObject),
    KY3_PY_METHOD_ROW("setVBLSync", &setVBLSync),
    KY3_PY_METHOD_ROW("getVBLSync", &getVBLSync),
    KY3_PY_METHOD_ROW("swapContentWith", &swapContentWith),
    KY3_PY_METHOD_ROW("activate", &simple<&Ky3PlayerPanel::activate>),
    KY3_PY_METHOD_ROW("getLayers", &getLayers),
    KY3_PY_METHOD_ROW("getFrame", &frameOf<false>),
    KY3_PY_METHOD_ROW("getInnerFrame", &frameOf<true>),
    KY3_PY_METHOD_ROW("refresh", &simple<&Ky3PlayerPanel::refresh>),
    KY3_PY_METHOD_ROW("render", &render),
    KY3_PY_METHOD_ROW("clearColorBuffer", &clearColorBuffer),
    KY3_PY_METHOD_ROW("setAutoRefresh", &flagSetter<&Ky3PlayerPanel::setAutoRefresh>),
    KY3_PY_METHOD_ROW("getAutoRefresh", &flagQuery<&Ky3PlayerPanel::getAutoRefresh>),
    KY3_PY_METHOD_ROW("setLevel", &setLevel),
    KY3_PY_METHOD_ROW("getLevel", &getLevel),
    KY3_PY_METHOD_ROW("show", &simple<&Ky3PlayerPanel::show>),
    KY3_PY_METHOD_ROW("hide", &simple<&Ky3PlayerPanel::hide>),
    KY3_PY_METHOD_ROW("visible", &flagQuery<&Ky3PlayerPanel::visible>),
    KY3_PY_METHOD_ROW("enableSubClippingRect", &enableSubClippingRect),
    KY3_PY_METHOD_ROW("disableSubClippingRect", &disableSubClippingRect),
    KY3_PY_METHOD_ROW("setPreCompositingMirrorPanels", &setMirrors<false>),
    KY3_PY_METHOD_ROW("getPreCompositingMirrorPanels", &getMirrors<false>),
    KY3_PY_METHOD_ROW("setPostCompositingMirrorPanels", &setMirrors<true>),
    KY3_PY_METHOD_ROW("getPostCompositingMirrorPanels", &getMirrors<true>),
    KY3_PY_METHOD_ROW("setWillRenderFunction", &setRenderFunction<false>),
    KY3_PY_METHOD_ROW("setDidRenderFunction", &setRenderFunction<true>),
    KY3_PY_METHOD_ROW("pick", &pick),
    KY3_PY_METHOD_ROW("getMousePosition", &getMousePosition),
    KY3_PY_METHOD_ROW("captureFrame", &captureFrame),
    KY3_PY_METHOD_ROW("setSticky", &flagSetter<&Ky3PlayerPanel::setSticky>),
    KY3_PY_METHOD_ROW("enableSyphon", &enableSyphon),
    KY3_PY_METHOD_ROW("isSyphonEnabled", &isSyphonEnabled),
    KY3_PY_END_OF_TABLE,
};

// The hooks stand apart from the ordinary methods because the constructor hands them over as a
// separate table. A new attribute needs a branch in getAttr, one in setAttr if it is writable, and
// a row in panelAttributeNames.
PyMethodDef panelAttrMethods[] = {
    KY3_PY_METHOD_ROW("__setattr__", &setAttr),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr),
    KY3_PY_END_OF_TABLE,
};

// The attributes, read and written through the hooks.
PyGetSetDef panelAttributeNames[] = {
    KY3_PY_HOOK_ATTRIBUTE("name"),
    KY3_PY_HOOK_ATTRIBUTE("frame"),
    KY3_PY_END_OF_ATTRIBUTES,
};

} // namespace

Ky3PyPanelClass::Ky3PyPanelClass()
    : Ky3PyClassTail(panelMethods, panelAttrMethods, Ky3PlayerPanel::scriptClassName, true)
{
    // The pointer refers to a table of static lifetime, so it stays valid for as long as the class
    // object exists.
    attributes = panelAttributeNames;
}

// The test lets only the object that is the current thisClass remove the resolver, so destroying
// another instance leaves a working one in place. It works because a derived destructor's body
// runs before the base part is destroyed.
Ky3PyPanelClass::~Ky3PyPanelClass()
{
    // The tail clears thisClass afterwards.
    if (thisClass == this)
        Ky3PlayerPanel::setScriptPanelResolver(nullptr);
}

void Ky3PyPanelClass::register_class(Ky3PyInit* registry)
{
    // The general registration is done first, and the resolver is installed after it, so panels
    // are not offered a lookup through a class that is still being registered.
    Ky3PyClassTail::register_class(registry);
    installPanelResolver();
}

void Ky3PyPanelClass::installPanelResolver()
{
    // The lambda captures nothing and reads thisClass at each call, so it holds no pointer to a
    // particular class object and answers null while there is none.
    Ky3PlayerPanel::setScriptPanelResolver([](PyObject* object) -> Ky3PlayerPanel* {
        return thisClass != nullptr ? thisClass->native(object) : nullptr;
    });
}

std::string Ky3PyPanelClass::describe(const void* object) const
{
    // The untyped pointer is the panel's supervisor part, so it must be cast to that type first
    // and then converted; a direct cast to Ky3PlayerPanel could give a wrong address. The const is
    // cast away because ofSupervisor is given a mutable pointer, but the panel is only read here.
    auto* panel = Ky3PlayerPanel::ofSupervisor(static_cast<Ky3PyHandlerSupervisor*>(const_cast<void*>(object)));
    return "):\n\tname = " + Ky3PlayerTools::convertUniString(panel->name) + "\n";
}

std::string Ky3PyPanelClass::represent(PyObject* instance) const
{
    // A null instance and a wrapper without a panel both take the short form, so printing a dead
    // wrapper never reads a panel's name.
    Ky3PlayerPanel* panel = instance != nullptr ? native(instance) : nullptr;
    if (panel == nullptr)
        return "<Ky3Panel>";
    return "<Ky3Panel: " + Ky3PlayerTools::convertUniString(panel->name) + ">";
}

// This is the one route from a script object to its panel here, and callers rely on null for a
// dead wrapper. The result is a borrowed pointer: look it up again after anything that may run
// scripts, as pick does.
Ky3PlayerPanel* Ky3PyPanelClass::native(PyObject* instance) const
{
    // Wrappers point at the panel's supervisor part.
    return Ky3PlayerPanel::ofSupervisor(static_cast<Ky3PyHandlerSupervisor*>(py2cpp_object(instance)));
}
