/*
 * Reads loosely typed script arguments into native values and turns a script's layer number into a
 * stack position. The argument readers report failure by returning false with the output
 * untouched. The layer functions combine two helpers: one gives the stack number of a layer-bound
 * instance, the other counts 1 to 10 from the top.
 */
#include "VXLScriptArguments.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Ky3PlayerTools.h"
#include "VXLModule.h"
#include "VXLModuleInstance.h"

namespace vxlscript {

bool textOf(PyObject* object, PexaUniString& text)
{
    if (object == nullptr)
        return false;
    if (PyUnicode_Check(object)) {
        text = Ky3PlayerTools::pyToUniString(object);
        return true;
    }
    if (PyBytes_Check(object)) {
        const char* bytes = PyBytes_AS_STRING(object);
        text = Ky3PlayerTools::convertToUniString(bytes);
        return true;
    }
    return false;
}

bool intOf(PyObject* object, int& value)
{
    // Python's bool is a subclass of int and would pass PyLong_Check.
    if (object == nullptr || !PyLong_Check(object) || PyBool_Check(object))
        return false;
    int overflow = 0;
    const long long read = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
    }
    // On overflow the call returns -1, which fits an int, so the flag must be tested as well.
    if (overflow != 0 || read < INT_MIN || read > INT_MAX)
        return false;
    value = static_cast<int>(read);
    return true;
}

PexaUniString runningModuleName()
{
    VXLModule* module = VXLModule::processingScriptModule;
    return module != nullptr ? module->name : PexaUniString();
}

int clampedInt(double value)
{
    if (std::isnan(value))
        return 0;
    // Casting a double outside the int range is undefined, so it is clamped first: -3.9 gives -3,
    // 1e12 gives INT_MAX.
    return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

namespace {

// 1..10 count from the top: 11 - layer; any other number stays.
int fromTop(int layer)
{
    return layer >= 1 && layer <= 10 ? 11 - layer : layer;
}

// True for an instance bound to a layer, with that layer's stack position
// plus 1 in number (0 when the layer left the stack).
bool boundLayerNumber(VXLModuleInstance* instance, int& number)
{
    if (instance == nullptr || instance->layerID == -1)
        return false;
    number = std::max(VXLModuleInstance::layerIDtoLayerPos(instance->layerID), -1) + 1;
    return true;
}

}  // namespace

bool layerPositionFor(int scriptLayer, int& position)
{
    return layerPositionFor(VXLModule::getProcessingScriptInstance(), scriptLayer, position);
}

bool layerPositionFor(VXLModuleInstance* instance, int scriptLayer, int& position)
{
    int bound = 0;
    if (boundLayerNumber(instance, bound)) {
        if (bound < 1)
            return false;
        position = bound;
        return true;
    }
    position = fromTop(scriptLayer);
    return true;
}

bool drawingLayerFor(VXLModuleInstance* instance, int scriptLayer, int& layer)
{
    int number = scriptLayer;
    const bool placed = !boundLayerNumber(instance, number) || number >= 1;
    // Unlike in layerPositionFor, a bound layer's number is turned round too: stack position 2
    // gives number 3, then layer 8. A layer off the stack gives 0, which stays.
    layer = fromTop(number);
    return placed;
}

} // namespace vxlscript
