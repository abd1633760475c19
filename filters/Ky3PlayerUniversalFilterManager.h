// The filter catalogue: every external image filter the program can apply to
// a layer, our GPU filters first ("(CI) " names), then the FreeFrame 1.0
// plug-ins found on disk. Built once on the main thread at launch (init) and
// only read afterwards, apart from the parameters' working values; plug-ins
// stay initialised until cleanup at termination.
//
// FreeFrame plug-ins are shared libraries: a regular file "*.so", or the
// ".so" inside a folder "*.frf" (extensions matched without case); other
// folders are searched at any depth, each listing sorted by name, and a
// folder reached again through a link is not entered twice. The folders are
// /usr/lib/freeframe, /usr/local/lib/freeframe, FreeFrame/ in the user's
// data folder and the bundle's Plug-Ins/; VEXALO_FREEFRAME_PATH (folders
// separated by ':') replaces that list.
//
// The same file describes every filter to scripts (pyGetFiltersDesc) and
// lays out one control per parameter of a filter description
// (pySetupParametersLayout); both need the interpreter lock.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Ky3FreeFrame.h"
#include "Ky3Lock.h"

struct _object;
typedef struct _object PyObject;

// Parameter type codes: the FreeFrame 1.0 codes, and the alpha component.
enum Ky3UniversalParamType : int {
    ky3_ParamBoolean = 0,
    ky3_ParamEvent = 1,
    ky3_ParamRed = 2,
    ky3_ParamGreen = 3,
    ky3_ParamBlue = 4,
    ky3_ParamXPosition = 5,
    ky3_ParamYPosition = 6,
    ky3_ParamStandard = 10,
    ky3_ParamText = 100,
    ky3_ParamAlpha = -1000,
};

struct Ky3PlayerUniversalFilterParam {
    // FreeFrame parameters are filled field by field.
    Ky3PlayerUniversalFilterParam() = default;
    // GPU and built-in parameters. A text parameter (type 100) gets its
    // default text from defaultValue, rounded to 4 decimals.
    Ky3PlayerUniversalFilterParam(const std::string& name, int type, float defaultValue, const std::string& inputKey,
                                  float minValue, float maxValue, bool isRectEnd, bool isRectStart);

    std::string name;
    std::string inputKey;
    int32_t type = ky3_ParamStandard;
    bool isRectEnd = false;
    bool isRectStart = false;
    bool isPosition3Z = false;
    bool isVectorStart = false;
    bool isTransformStart = false;
    int32_t componentIndex = -1;
    std::string defaultText;
    float defaultValue = 0.0f;
    float value = 0.0f;
    float minValue = 0.0f;
    float maxValue = 1.0f;
};

// One catalogue entry. Copies share the library and its entry point; only
// the manager's cleanup closes them.
struct Ky3PlayerUniversalFilter {
    std::string name;
    std::string coreImageName;
    // FreeFrame entries: the dlopen handle of the plug-in library.
    void* bundle = nullptr;
    // Set only for FreeFrame entries.
    Ky3FreeFramePlugMain plugMain = nullptr;
    uint32_t pluginType = 0;
    bool canProcessCopy = false;
    std::map<std::string, int32_t> paramIndexByName;
    std::vector<Ky3PlayerUniversalFilterParam> params;

    // Reads the plug-in's parameters into params and paramIndexByName.
    void initParameters();
    // A new plug-in instance for frames of width x height pixels (under the
    // manager's instanceLock); null when the plug-in fails.
    Ky3FreeFrameInstance newInstance(int width, int height);
    void releaseInstance(Ky3FreeFrameInstance instance);
    // Processes count pixels from source into destination (the same buffer
    // or another); answers the plug-in's result.
    int process(const uint32_t* source, uint32_t* destination, uint32_t count, Ky3FreeFrameInstance instance);
    // Sends one value; a name the entry does not have is not sent (-1). A
    // number for a text parameter is sent as its text (4 decimals at most).
    int setParameter(Ky3FreeFrameInstance instance, const std::string& name, const std::string& text);
    int setParameter(Ky3FreeFrameInstance instance, const std::string& name, float value);

private:
    int sendParameter(Ky3FreeFrameInstance instance, const std::string& name, Ky3FreeFrameMixed value);
};

class Ky3PlayerUniversalFilterManager {
public:
    // Builds the catalogue (main thread, at launch). Once built, init does
    // nothing until cleanup; after cleanup it builds a new catalogue.
    static void init();
    // De-initialises and closes every plug-in and drops the description list
    // (while the interpreter still runs). Entries stay listed.
    static void cleanup();
    // The entry of that display name (the last one listed under it), or
    // null; never inserts.
    static Ky3PlayerUniversalFilter* getFreeFrameByName(const std::string& name);
    // Appends every acceptable plug-in found in the folder tree.
    static void readPluginsInDirectory(const std::string& path);
    // The folders init scans, in order.
    static std::vector<std::string> pluginFolders();

    // A new reference to the one list describing every filter to scripts:
    // the built-in filters, then the catalogue's entries.
    static PyObject* pyGetFiltersDesc();
    // A new list of control placements for a filter description inside the
    // rectangle (x, y, width, height); empty when nothing can be placed.
    static PyObject* pySetupParametersLayout(PyObject* description, float x, float y, float width, float height);

    static std::vector<Ky3PlayerUniversalFilter> freeframes;
    static std::map<std::string, Ky3PlayerUniversalFilter*> ffbyname;
    // Serialises the creation and destruction of plug-in instances.
    static Ky3Lock* instanceLock;

private:
    static bool loadPlugin(const std::string& path);
};

// Names of GPU parameters: 12 bytes at most are kept whole; a longer name
// becomes its first 5 bytes, "..." and its last 5. Null gives "(null)".
std::string ky3_checkTooLongParam(const char* name);
