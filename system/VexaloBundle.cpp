#include "VexaloBundle.h"

#include "PexaFilePath.h"

// The engine's file paths resolve the bundle; there is one resolution for the whole program.
std::string VexaloBundle::bundlePath()
{
    return PexaFilePath::bundle_path();
}

std::string VexaloBundle::resourcesPath()
{
    return PexaFilePath::bundle_resources_path();
}
