// What the test plug-in (plugin/FlashTestPlugin.cpp) records of the host's
// calls, and how a test steers it. The tests reach the plug-in's state
// through its exported flashTestState().
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "Ky3FlashPluginAPI.h"

// The colour word (alpha in the top byte) the plug-in draws for a frame, as
// the host's canvases hold it.
inline uint32_t flashTestFrameColour(int frame)
{
    return 0xFF000000u | static_cast<uint32_t>(frame & 0xFF) << 16 | 0x40u << 8 | 0x80u;
}

struct FlashTestStream {
    std::string mime;
    std::string url;
    uint32_t end = 0;
    uint16_t type = 0;
    bool seekable = true;
    void* ndata = nullptr;
    void* notifyData = nullptr;
    std::string bytes;
    std::vector<int32_t> offsets;
    bool offsetsInOrder = true;
    int writeReadyCalls = 0;
    std::string asFile;
    int destroyReason = -1;
};

struct FlashTestNotify {
    std::string url;
    int reason;
    void* notifyData;
};

struct FlashTestCall {
    std::string method;
    std::vector<int32_t> intArgs;
};

struct FlashTestInstance {
    NPP npp = nullptr;
    void* ndataAtNew = nullptr;
    std::string mime;
    uint16_t mode = 0;
    std::vector<std::pair<std::string, std::string>> args;
    bool destroyed = false;
    NPWindow window{};
    Ky3FlashBitmap bitmap{};
    int setWindowCalls = 0;
    std::vector<FlashTestStream> streams;
    std::vector<FlashTestNotify> notifies;
    std::vector<FlashTestCall> calls;
    std::vector<Ky3FlashEvent> events;
    int totalFrames = 0;
    double frameRate = 0.0;
    int currentFrame = 0;
    bool playing = false;
    NPObject* scriptable = nullptr;
    // What the host answered while the instance was created.
    NPError setValueResult = -1;
    bool windowInvoked = false;
    bool windowPropertyIsWindow = false;

    std::string arg(const std::string& name) const
    {
        for (const auto& pair : args)
            if (pair.first == name)
                return pair.second;
        return "<none>";
    }
    int countCalls(const std::string& method) const
    {
        int n = 0;
        for (const FlashTestCall& call : calls)
            n += call.method == method ? 1 : 0;
        return n;
    }
};

// How the plug-in behaves; set before the host loads it.
struct FlashTestControl {
    NPError initResult = NPERR_NO_ERROR;
    NPError disableSecurityResult = NPERR_NO_ERROR;
    bool shortTable = false;   // leaves the table size short of the event entry
    bool noNew = false;        // no NPP_New entry
    bool noEvent = false;      // no NPP_HandleEvent entry
    bool noSetWindow = false;  // no NPP_SetWindow entry
    NPError newResult = NPERR_NO_ERROR;
    NPError setWindowResult = NPERR_NO_ERROR;
    NPError newStreamResult = NPERR_NO_ERROR;
    int32_t writeLimit = 0;    // above 0: takes at most this many bytes a write
    bool refuseWrites = false; // answers -1 to every write
    bool scriptable = true;
    intptr_t drawingModel = NPDrawingModelCoreGraphics;
};

struct FlashTestState {
    FlashTestControl control;
    NPNetscapeFuncs browser{};
    uint16_t browserSize = 0;
    uint16_t browserVersion = 0;
    uint16_t pluginTableSizeIn = 0;
    int initCalls = 0;
    int shutdownCalls = 0;
    int disableSecurityCalls = 0;
    std::deque<FlashTestInstance> instances;
    // Calls for instances the plug-in did not create.
    FlashTestInstance stray;
    int liveObjects = 0;

    FlashTestInstance* live(NPP npp)
    {
        for (FlashTestInstance& instance : instances)
            if (instance.npp == npp && !instance.destroyed)
                return &instance;
        return nullptr;
    }
};

extern "C" FlashTestState* flashTestState();
