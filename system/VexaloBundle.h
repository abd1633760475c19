// The application bundle on Linux: a folder holding Resources/ (the embedded
// play documents, the script module vexaloscriptinterface, the doc strings of
// the script classes in PythonDocs.plist), with Modules/ and Plug-Ins/ beside
// it. The executable finds it from its own path: the bundle is the folder the
// executable lies in. The environment variable VEXALO_BUNDLE names another
// folder instead, which tests use. Both calls are those of PexaFilePath.
#pragma once

#include <string>

class VexaloBundle {
public:
    // The bundle folder without a trailing slash; "" when neither the
    // environment nor the executable's path gives one.
    static std::string bundlePath();
    // bundlePath() + "/Resources"; "" without a bundle.
    static std::string resourcesPath();
};
