#include "VXLModuleDrawFunctions.h"

#include <atomic>
#include <initializer_list>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "VXLCtrlDrawView.h"
#include "VXLModule.h"
#include "VXLModulePyClass.h"
#include "VXLScriptArguments.h"

namespace {

// How one argument after the control name is read and stored: a number
// into a word, an integer into a word, the text, any object (a reference
// that is no text does nothing), or the four colour numbers (red, green,
// blue, alpha into words 12, 13, 14, 11).
enum class Arg { number, integer, text, reference, colour };
struct Slot {
    Arg kind;
    int word = 0;
    const char* name = "";
};

// One argument as a call takes it: its name and how it is read.
struct Parameter {
    const char* name;
    Arg kind;
};

struct Function {
    const char* name;
    int code;
    std::vector<Slot> arguments;
    float word1 = 0;  // a fixed word 1 (erase mode)
    // What a call takes, in order: the control name, then the arguments
    // with the colour as its four numbers.
    std::vector<Parameter> parameters = {};
};

const Slot colour{Arg::colour};
Slot f(int word, const char* name) { return {Arg::number, word, name}; }
Slot i(int word, const char* name) { return {Arg::integer, word, name}; }
Slot text(const char* name) { return {Arg::text, 0, name}; }

std::vector<Parameter> parametersOf(const std::vector<Slot>& arguments)
{
    std::vector<Parameter> parameters = {{"control", Arg::text}};
    for (const Slot& slot : arguments) {
        if (slot.kind != Arg::colour) {
            parameters.push_back({slot.name, slot.kind});
            continue;
        }
        for (const char* channel : {"red", "green", "blue", "alpha"})
            parameters.push_back({channel, Arg::number});
    }
    return parameters;
}

const std::vector<Function>& functions()
{
    static const std::vector<Function> table = [] {
        const std::vector<Slot> rectangle = {f(1, "x"), f(2, "y"), f(3, "width"), f(4, "height"), colour};
        const std::vector<Slot> arc = {f(1, "centre x"), f(2, "centre y"), f(17, "radius"), f(15, "start angle"),
                                       f(16, "end angle"), colour};
        std::vector<Function> made = {
            {"enterEraseMode", vxl_DrawEraseMode, {}, 1.0f},
            {"exitEraseMode", vxl_DrawEraseMode, {}, 0.0f},
            {"frameRect", vxl_DrawFrameRect, rectangle},
            {"paintRect", vxl_DrawPaintRect, rectangle},
            {"frameOval", vxl_DrawFrameOval, rectangle},
            {"paintOval", vxl_DrawPaintOval, rectangle},
            {"frameArc", vxl_DrawFrameArc, arc},
            {"paintArc", vxl_DrawPaintArc, arc},
            {"drawLine", vxl_DrawLine, {f(1, "x1"), f(2, "y1"), f(5, "x2"), f(6, "y2"), f(18, "width"), colour}},
            {"drawCurve",
             vxl_DrawCurve,
             {f(1, "x1"), f(2, "y1"), f(5, "x2"), f(6, "y2"), f(7, "c1x"), f(8, "c1y"), f(9, "c2x"), f(10, "c2y"),
              f(18, "width"), colour}},
            {"drawString", vxl_DrawString, {text("text"), f(1, "x"), f(2, "y"), colour}},
            {"clearDrawings", vxl_DrawClear, {}},
            {"finishDrawings", vxl_DrawFinish, {}},
            {"setDrawingsLayer", vxl_DrawSetLayer, {text("layer name")}},
            {"serializeContent", -1, {}},
            {"deserializeContent", -1, {{Arg::reference, 0, "reference"}}},
            {"addContentToFrameStack", vxl_DrawAddFrame, {}},
            {"removeFrame", vxl_DrawRemoveFrame, {i(1, "frame index")}},
            {"removeAllFrames", vxl_DrawRemoveAllFrames, {}},
            {"sendFrameToLayer", vxl_DrawSendFrameToLayer, {text("caption"), i(1, "layer"), i(2, "frame index")}},
            {"bezierLineTo", vxl_DrawBezierLineTo, {f(1, "x"), f(2, "y")}},
            {"bezierMoveTo", vxl_DrawBezierMoveTo, {f(1, "x"), f(2, "y")}},
            {"bezierDraw", vxl_DrawBezierDraw, {f(18, "width"), text("cap style"), colour}},
            {"bezierNew", vxl_DrawBezierNew, {}},
            {"sendContentToLayer", vxl_DrawSendToLayer, {text("caption"), i(1, "layer")}},
        };
        for (Function& function : made)
            function.parameters = parametersOf(function.arguments);
        return made;
    }();
    return table;
}

std::string signatureOf(const std::vector<Parameter>& parameters)
{
    std::string text;
    for (const Parameter& parameter : parameters)
        text += (text.empty() ? "" : ", ") + std::string(parameter.name);
    return text;
}

// The tests' stand-in for running out of memory (setAllocationTrap).
std::atomic<bool (*)()> allocationTrap{nullptr};

// A call's arguments as read: the instance, the control name, the text or
// reference and the command with its words set.
struct Call {
    PyObject* instance = nullptr;
    PyObject* control = nullptr;
    PyObject* textObject = nullptr;
    VXLDrawViewCmd command;
};

// Reads one argument of a kind; false, with no error left set, when it is
// not of that kind. A number takes the interpreter's float conversion, an
// integer its integer conversion (beyond 64 bits it is taken as the
// largest or smallest one; the word is clamped to an int where it is used).
bool readArgument(Arg kind, PyObject* object, float& word)
{
    switch (kind) {
    case Arg::number: {
        const double value = PyFloat_AsDouble(object);
        if (PyErr_Occurred() != nullptr)
            break;
        word = static_cast<float>(value);
        return true;
    }
    case Arg::integer: {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(object, &overflow);
        if (PyErr_Occurred() != nullptr)
            break;
        if (overflow != 0)
            word = overflow > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
        else
            word = static_cast<float>(value);
        return true;
    }
    case Arg::text:
        return PyUnicode_Check(object) || PyBytes_Check(object);
    case Arg::reference:
    case Arg::colour:
        return true;
    }
    PyErr_Clear();
    return false;
}

const char* kindName(Arg kind)
{
    switch (kind) {
    case Arg::number:
        return "a number";
    case Arg::integer:
        return "an integer";
    default:
        return "a str";
    }
}

// Reads the arguments of a call of function (args: the instance first) as
// the interpreter's own functions do: false, with a TypeError naming the
// function and what it takes, when their number or a kind is wrong.
bool readCall(const Function& function, PyObject* args, Call& call)
{
    const std::vector<Parameter>& parameters = function.parameters;
    const Py_ssize_t given = PyTuple_Check(args) ? PyTuple_GET_SIZE(args) - 1 : -1;
    if (given != static_cast<Py_ssize_t>(parameters.size())) {
        PyErr_Format(PyExc_TypeError, "%s() takes %zu argument%s (%s), %zd given", function.name, parameters.size(),
                     parameters.size() == 1 ? "" : "s", signatureOf(parameters).c_str(), given < 0 ? 0 : given);
        return false;
    }
    call.instance = PyTuple_GET_ITEM(args, 0);
    call.command.code = function.code;
    call.command.word(1) = function.word1;
    float colour[4] = {0, 0, 0, 0};
    std::size_t next = 0;  // parameter
    const auto read = [&](float& word) {
        const Parameter& parameter = parameters[next];
        PyObject* object = PyTuple_GET_ITEM(args, static_cast<Py_ssize_t>(next) + 1);
        ++next;
        if (readArgument(parameter.kind, object, word))
            return object;
        PyErr_Format(PyExc_TypeError, "%s() argument %zu (%s) must be %s, not %.200s", function.name, next,
                     parameter.name, kindName(parameter.kind), Py_TYPE(object)->tp_name);
        return static_cast<PyObject*>(nullptr);
    };
    float unused = 0;
    call.control = read(unused);
    if (call.control == nullptr)
        return false;
    for (const Slot& slot : function.arguments) {
        if (slot.kind == Arg::colour) {
            for (float& channel : colour)
                if (read(channel) == nullptr)
                    return false;
            call.command.setColour(colour[0], colour[1], colour[2], colour[3]);
            continue;
        }
        PyObject* object = read(slot.kind == Arg::text || slot.kind == Arg::reference ? unused
                                                                                      : call.command.word(slot.word));
        if (object == nullptr)
            return false;
        if (slot.kind == Arg::text || slot.kind == Arg::reference) {
            call.textObject = object;
            if (bool (*trap)() = allocationTrap.load(); trap != nullptr && trap())
                throw std::bad_alloc();
            call.command.text = Ky3PlayerTools::pyToUniString(object);
        }
    }
    return true;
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
    Call read;
    // The arguments are read before the binding's guard: a text too large to
    // convert raises MemoryError here, and no exception reaches the
    // interpreter.
    try {
        if (!readCall(function, args, read))
            return nullptr;  // the TypeError
    } catch (...) {
        return Ky3PurePythonRuntime::raiseCurrentException();
    }
    return ky3_py_method(VXLModulePyClass::thisClass, function.name, [&]() -> PyObject* {
        if (VXLModulePyClass::thisClass->py2cpp_object(read.instance) == nullptr)
            return nullptr;
        VXLCtrl* view = VXLModulePyClass::runningView(read.control);
        if (view == nullptr)
            return nullptr;
        if (function.code == -1 && read.textObject == nullptr)  // serializeContent
            return view->pySerializeContent();
        auto* area = dynamic_cast<VXLCtrlDrawView*>(view);
        if (area == nullptr)
            return nullptr;
        VXLDrawViewCmd& command = read.command;
        if (function.code == vxl_DrawSendFrameToLayer)
            command.word(1) = static_cast<float>(queuedLayer(command));
        if (function.code == -1)
            area->pyDeserializeContent(read.textObject);
        else if (function.code == vxl_DrawSendToLayer)
            area->pySendCanvasToLayer(queuedLayer(command), read.textObject);
        else
            area->addCommand(command);
        return nullptr;
    });
}

void setAllocationTrap(bool (*trap)())
{
    allocationTrap = trap;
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
