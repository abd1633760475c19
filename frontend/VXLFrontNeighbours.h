// What the front end asks of its neighbours that other folders build: the
// multi-output setup and the two record panels. The built-in neighbours
// forward to the shared setup (VXLMultiProjSetup) and to the extension's
// record panels, which launch makes; without them (a run without the
// program's windows) they do nothing, hand over no record request, and say
// in one line that a multi-output setup cannot be imported. Tests install
// neighbours of their own.
#pragma once

#include <string>

// A pending record request of a record panel.
struct VXLRecordRenderInfo {
    std::string codec;
    int width = 0;
    int height = 0;
    int fps = 0;
    int start = 0;  // logical record only
    int end = 0;    // logical record only
    std::string outputFile;
    int spatialQuality = 0;
    int temporalQuality = 0;
};

class VXLFrontNeighbours {
public:
    virtual ~VXLFrontNeighbours() = default;

    // The installed neighbours, or the built-in ones.
    static VXLFrontNeighbours& get();
    // Installs neighbours (not owned); null goes back to the built-in ones.
    static void install(VXLFrontNeighbours* neighbours);

    // The multi-output setup: its sync with the scripts (render thread,
    // every third tick); sent again with the next sync, with its window's
    // frame where it stands now (main thread); stored in the user defaults
    // at quit; a setup file handed to the program, imported (false when it
    // was not).
    virtual void multiOutputPyUpdate();
    virtual void multiOutputResend();
    virtual void multiOutputSaveToPrefs();
    virtual bool importFileSetup(const std::string& path);

    // The record panels hand over a pending request once (render thread);
    // false when none waits or there are no panels.
    virtual bool takeLogicalRender(VXLRecordRenderInfo& info);
    virtual bool takeRecordToDisk(VXLRecordRenderInfo& info);
};
