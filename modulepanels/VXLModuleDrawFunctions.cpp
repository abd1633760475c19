#include "VXLModuleDrawFunctions.h"

#include <initializer_list>
#include <limits>
#include <vector>

#include "Ky3PlayerTools.h"
#include "VXLCtrlDrawView.h"
#include "VXLModule.h"
#include "VXLModulePyClass.h"
#include "VXLScriptArguments.h"

namespace {

// How one argument after the control name is stored: a float into a word,
// an integer into a word, the text, or four colour words (red, green, blue,
// alpha into words 12, 13, 14, 11).
enum class Arg { number, integer, text, colour };
struct Slot {
    Arg kind;
    int word = 0;
};

struct Function {
    const char* name;
    int code;
    std::vector<Slot> arguments;
    float word1 = 0;  // a fixed word 1 (erase mode)
};

const Slot colour{Arg::colour};
const Slot text{Arg::text};
Slot f(int word) { return {Arg::number, word}; }
Slot i(int word) { return {Arg::integer, word}; }

const std::vector<Function>& functions()
{
    static const std::vector<Function> table = {
        {"enterEraseMode", vxl_DrawEraseMode, {}, 1.0f},
        {"exitEraseMode", vxl_DrawEraseMode, {}, 0.0f},
        {"frameRect", vxl_DrawFrameRect, {f(1), f(2), f(3), f(4), colour}},
        {"paintRect", vxl_DrawPaintRect, {f(1), f(2), f(3), f(4), colour}},
        {"frameOval", vxl_DrawFrameOval, {f(1), f(2), f(3), f(4), colour}},
        {"paintOval", vxl_DrawPaintOval, {f(1), f(2), f(3), f(4), colour}},
        {"frameArc", vxl_DrawFrameArc, {f(1), f(2), f(17), f(15), f(16), colour}},
        {"paintArc", vxl_DrawPaintArc, {f(1), f(2), f(17), f(15), f(16), colour}},
        {"drawLine", vxl_DrawLine, {f(1), f(2), f(5), f(6), f(18), colour}},
        {"drawCurve", vxl_DrawCurve, {f(1), f(2), f(5), f(6), f(7), f(8), f(9), f(10), f(18), colour}},
        {"drawString", vxl_DrawString, {text, f(1), f(2), colour}},
        {"clearDrawings", vxl_DrawClear, {}},
        {"finishDrawings", vxl_DrawFinish, {}},
        {"setDrawingsLayer", vxl_DrawSetLayer, {text}},
        {"serializeContent", -1, {}},
        {"deserializeContent", -1, {text}},
        {"addContentToFrameStack", vxl_DrawAddFrame, {}},
        {"removeFrame", vxl_DrawRemoveFrame, {i(1)}},
        {"removeAllFrames", vxl_DrawRemoveAllFrames, {}},
        {"sendFrameToLayer", vxl_DrawSendFrameToLayer, {text, i(1), i(2)}},
        {"bezierLineTo", vxl_DrawBezierLineTo, {f(1), f(2)}},
        {"bezierMoveTo", vxl_DrawBezierMoveTo, {f(1), f(2)}},
        {"bezierDraw", vxl_DrawBezierDraw, {f(18), text, colour}},
        {"bezierNew", vxl_DrawBezierNew, {}},
        {"sendContentToLayer", vxl_DrawSendToLayer, {text, i(1)}},
    };
    return table;
}

Py_ssize_t argumentCount(const Function& function)
{
    Py_ssize_t count = 0;
    for (const Slot& slot : function.arguments)
        count += slot.kind == Arg::colour ? 4 : 1;
    return count + 1;  // the control name first
}

// The interpreter's conversions; what is no number is -1.
float numberOf(PyObject* object)
{
    const double value = PyFloat_AsDouble(object);
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return -1.0f;
    }
    return static_cast<float>(value);
}

// An integer beyond 64 bits is taken as the largest (smallest) one: the
// word is clamped to an int where it is used.
float integerOf(PyObject* object)
{
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return -1.0f;
    }
    if (overflow != 0)
        return overflow > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
    return static_cast<float>(value);
}

// The layer number a send is queued with: the script's number in word 1
// converted for the running instance (the area converts it again when it
// makes the send).
int queuedLayer(const VXLDrawViewCmd& command)
{
    int layer = 0;
    vxlscript::drawingLayerFor(VXLModule::getProcessingScriptInstance(), vxlscript::clampedInt(command.word(1)),
                               layer);
    return layer;
}

}  // namespace

namespace VXLModuleDrawFunctions {

template <int Row>
PyObject* call(PyObject*, PyObject* args)
{
    const Function& function = functions()[static_cast<std::size_t>(Row)];
    return ky3_py_method(VXLModulePyClass::thisClass, function.name, [&]() -> PyObject* {
        std::vector<PyObject*> items(static_cast<std::size_t>(argumentCount(function)));
        if (!vxlscript::itemsAfter<VXLModulePyClass>(args, argumentCount(function), items.data()))
            return nullptr;
        VXLDrawViewCmd command;
        command.code = function.code;
        command.word(1) = function.word1;
        PyObject* textObject = nullptr;
        std::size_t next = 1;
        for (const Slot& slot : function.arguments) {
            switch (slot.kind) {
            case Arg::number:
                command.word(slot.word) = numberOf(items[next++]);
                break;
            case Arg::integer:
                command.word(slot.word) = integerOf(items[next++]);
                break;
            case Arg::text:
                textObject = items[next++];
                command.text = Ky3PlayerTools::pyToUniString(textObject);
                break;
            case Arg::colour: {
                const float r = numberOf(items[next]), g = numberOf(items[next + 1]),
                            b = numberOf(items[next + 2]), a = numberOf(items[next + 3]);
                command.setColour(r, g, b, a);
                next += 4;
                break;
            }
            }
        }
        VXLCtrl* view = VXLModulePyClass::runningView(items[0]);
        if (view == nullptr)
            return nullptr;
        if (function.code == -1 && textObject == nullptr)  // serializeContent
            return view->pySerializeContent();
        auto* area = dynamic_cast<VXLCtrlDrawView*>(view);
        if (area == nullptr)
            return nullptr;
        if (function.code == vxl_DrawSendFrameToLayer)
            command.word(1) = static_cast<float>(queuedLayer(command));
        if (function.code == -1)
            area->pyDeserializeContent(textObject);
        else if (function.code == vxl_DrawSendToLayer)
            area->pySendCanvasToLayer(queuedLayer(command), textObject);
        else
            area->addCommand(command);
        return nullptr;
    });
}

template PyObject* call<0>(PyObject*, PyObject*);
template PyObject* call<1>(PyObject*, PyObject*);
template PyObject* call<2>(PyObject*, PyObject*);
template PyObject* call<3>(PyObject*, PyObject*);
template PyObject* call<4>(PyObject*, PyObject*);
template PyObject* call<5>(PyObject*, PyObject*);
template PyObject* call<6>(PyObject*, PyObject*);
template PyObject* call<7>(PyObject*, PyObject*);
template PyObject* call<8>(PyObject*, PyObject*);
template PyObject* call<9>(PyObject*, PyObject*);
template PyObject* call<10>(PyObject*, PyObject*);
template PyObject* call<11>(PyObject*, PyObject*);
template PyObject* call<12>(PyObject*, PyObject*);
template PyObject* call<13>(PyObject*, PyObject*);
template PyObject* call<14>(PyObject*, PyObject*);
template PyObject* call<15>(PyObject*, PyObject*);
template PyObject* call<16>(PyObject*, PyObject*);
template PyObject* call<17>(PyObject*, PyObject*);
template PyObject* call<18>(PyObject*, PyObject*);
template PyObject* call<19>(PyObject*, PyObject*);
template PyObject* call<20>(PyObject*, PyObject*);
template PyObject* call<21>(PyObject*, PyObject*);
template PyObject* call<22>(PyObject*, PyObject*);
template PyObject* call<23>(PyObject*, PyObject*);
template PyObject* call<24>(PyObject*, PyObject*);

}  // namespace VXLModuleDrawFunctions
