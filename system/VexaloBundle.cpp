#include "VexaloBundle.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

std::string VexaloBundle::bundlePath()
{
    const char* given = std::getenv("VEXALO_BUNDLE");
    if (given != nullptr && given[0] != '\0') {
        std::string path(given);
        while (path.size() > 1 && path.back() == '/')
            path.pop_back();
        return path;
    }
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return executable.parent_path().string();
}

std::string VexaloBundle::resourcesPath()
{
    const std::string bundle = bundlePath();
    return bundle.empty() ? std::string() : bundle + "/Resources";
}
