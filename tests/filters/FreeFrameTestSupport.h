// FreeFrame plug-ins for the catalogue and filter tests: folders laid out in
// a temporary folder from the test plug-ins built beside the tests, a
// catalogue built from them, and the calls each plug-in recorded, read
// through dlsym on the catalogue's own handle.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FreeFrameTestPlugin.h"
#include "Ky3GLSLFilter.h"
#include "Ky3PlayerUniversalFilterManager.h"
#include "Ky3PurePythonRuntime.h"

namespace freeframetest {

namespace fs = std::filesystem;

// A temporary folder, removed with everything in it.
struct TempFolder {
    TempFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "vexalo-freeframe-XXXXXX").string();
        path = mkdtemp(pattern.data()) != nullptr ? pattern : std::string();
        EXPECT_FALSE(path.empty());
    }
    ~TempFolder()
    {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Copies a plug-in to relative (folders made as needed); answers the path.
    std::string put(const char* plugin, const std::string& relative) const
    {
        const fs::path target = fs::path(path) / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(plugin, target, fs::copy_options::overwrite_existing);
        return target.string();
    }
    std::string folder(const std::string& relative) const
    {
        const fs::path target = fs::path(path) / relative;
        fs::create_directories(target);
        return target.string();
    }

    std::string path;
};

// Empties the catalogue (closing every plug-in) and builds it from folders.
inline void rebuildCatalogue(const std::vector<std::string>& folders)
{
    Ky3PlayerUniversalFilterManager::cleanup();
    Ky3PlayerUniversalFilterManager::freeframes.clear();
    Ky3PlayerUniversalFilterManager::ffbyname.clear();
    std::string list;
    for (const std::string& folder : folders)
        list += (list.empty() ? "" : ":") + folder;
    setenv("VEXALO_FREEFRAME_PATH", list.c_str(), 1);
    // The GPU filters stay out of the plug-in tests' catalogue.
    static const std::vector<Ky3GPUFilterDeclaration> noGPUFilters;
    Ky3GLSLFilterCatalogue::replaceTable(&noGPUFilters);
    Ky3PlayerUniversalFilterManager::init();
    Ky3GLSLFilterCatalogue::replaceTable(nullptr);
}

// The calls a loaded plug-in recorded.
inline std::vector<FreeFrameTestCall> callsOf(void* handle)
{
    auto calls = reinterpret_cast<FreeFrameTestCallsFunction>(dlsym(handle, freeFrameTestCallsName));
    if (calls == nullptr) {
        ADD_FAILURE() << "not a test plug-in";
        return {};
    }
    const FreeFrameTestCall* first = nullptr;
    const size_t count = calls(&first);
    return std::vector<FreeFrameTestCall>(first, first + count);
}

inline std::vector<uint32_t> codesOf(void* handle)
{
    std::vector<uint32_t> codes;
    for (const FreeFrameTestCall& call : callsOf(handle))
        codes.push_back(call.code);
    return codes;
}

inline void clearCalls(void* handle)
{
    if (auto clear = reinterpret_cast<FreeFrameTestClearFunction>(dlsym(handle, freeFrameTestClearName)))
        clear();
}

inline void failInstances(void* handle, int count)
{
    if (auto fail = reinterpret_cast<FreeFrameTestFailInstancesFunction>(dlsym(handle, freeFrameTestFailInstancesName)))
        fail(count);
}

inline Ky3PlayerUniversalFilter& entryNamed(const std::string& name)
{
    Ky3PlayerUniversalFilter* entry = Ky3PlayerUniversalFilterManager::getFreeFrameByName(name);
    if (entry == nullptr)
        throw std::runtime_error("no catalogue entry " + name);
    return *entry;
}

}  // namespace freeframetest
