#include "VXLScriptArguments.h"

#include <climits>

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
    if (object == nullptr || !PyLong_Check(object) || PyBool_Check(object))
        return false;
    int overflow = 0;
    const long long read = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return false;
    }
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

bool layerPositionFor(int scriptLayer, int& position)
{
    return layerPositionFor(VXLModule::getProcessingScriptInstance(), scriptLayer, position);
}

bool layerPositionFor(VXLModuleInstance* instance, int scriptLayer, int& position)
{
    if (instance != nullptr && instance->layerID != -1) {
        const int stackPosition = VXLModuleInstance::layerIDtoLayerPos(instance->layerID);
        if (stackPosition < 0)
            return false;
        position = stackPosition + 1;
        return true;
    }
    position = scriptLayer >= 1 && scriptLayer <= 10 ? 11 - scriptLayer : scriptLayer;
    return true;
}

} // namespace vxlscript
