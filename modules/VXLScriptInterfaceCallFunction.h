// A prepared call of one function of the script module
// `vexaloscriptinterface`, evaluated in the main document (the first running
// document). Each caller keeps one as a function-local static, calls init the
// first time it finds it unprepared, fills the parameter records by position
// and calls. A call whose function raised, or that found no
// `vexaloscriptinterface`, answers the integer -1; the error goes the way of
// every script error. Render thread only, interpreter lock taken inside.
//
// The function script belongs to the main document it was made in; when
// another main document runs, the call makes a new one there (the stopped
// document's scripts went with it). With no main document a call answers -1
// without evaluating anything.
//
// Called from a module handler, the call runs outside the handler's time
// limit (VXLHandlerWatchdog::Suspension), so the main document's work is
// done whole; a handler the limit already cut gets -1 and nothing is
// evaluated.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "PexaUniString.h"

typedef struct _object PyObject;

class Ky3PureActionScript;

enum VXLScriptInterfaceCallFunctionParamType : int {
    vxl_ParamInt = 0,
    vxl_ParamFloat = 1,
    vxl_ParamString = 2,
    vxl_ParamObject = 3,
    vxl_ParamEnd = 4,  // ends a type list; never stored
};

struct VXLScriptInterfaceCallFunctionParam {
    VXLScriptInterfaceCallFunctionParamType type = vxl_ParamInt;
    int32_t intValue = 0;
    float floatValue = 0;
    PexaUniString stringValue;
    PyObject* objectValue = nullptr;  // borrowed: the caller keeps it alive for the call
};

class VXLScriptInterfaceCallFunction {
public:
    // Prepares the call of function name with parameters of the types
    // listed, up to the first vxl_ParamEnd.
    void init(const PexaUniString& name, std::initializer_list<VXLScriptInterfaceCallFunctionParamType> types);

    void callFunction();
    // A new reference, owned by the caller.
    PyObject* callFunctionObjResult();
    int32_t callFunctionIntResult();
    float callFunctionFloatResult();
    PexaUniString callFunctionTextResult();
    // The shared body: a new reference.
    PyObject* callFunctionIntern();

    // Whether the main document's scripts see `vexaloscriptinterface`: a
    // main document that is not the mixer's (a document opened alone) is
    // asked nothing, instead of one script error for each call.
    static bool interfaceLoaded();

    // "result = vexaloscriptinterface.NAME(p0,p1,...)\n".
    static std::string callText(const std::string& name, std::size_t parameters);

    bool prepared = false;
    std::vector<VXLScriptInterfaceCallFunctionParam> params;
    std::string text;
    PexaUniString functionName;

private:
    Ky3PureActionScript* script = nullptr;  // in the root scene of the document below
    uint64_t scriptDocumentSerial = 0;
};
