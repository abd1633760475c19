#include "VexaloGLDrivers.h"

#include <dlfcn.h>
#include <link.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

void VexaloGLDrivers::pinLoaded()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "_dri.so") != nullptr)
                static_cast<std::vector<std::string>*>(found)->push_back(info->dlpi_name);
            return 0;
        },
        &drivers);
    // Each call takes a reference that is never given back, on top of the
    // flag that forbids unloading.
    for (const std::string& driver : drivers)
        dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

bool VexaloGLDrivers::keepFrameMemory()
{
    // The ceilings glibc adapts to on its own once a block that large has
    // been freed: blocks up to 32 MB come from the heap, and the heap is
    // trimmed only when more than twice that is free at its top. Setting
    // either value stops glibc's adapting, so both are set.
    constexpr int heapBlockCeiling = 32 << 20;
    constexpr int keptAtTop = 2 * heapBlockCeiling;
    constexpr int pooledHeaps = 4;
    const bool mapped = mallopt(M_MMAP_THRESHOLD, heapBlockCeiling) == 1;
    const bool trimmed = mallopt(M_TRIM_THRESHOLD, keptAtTop) == 1;
    // Every thread would otherwise get a heap of its own (up to eight a core), and each decoder
    // thread's heap keeps what it held at its top (up to the ceiling above) once the thread has
    // ended: with a few heaps shared by all threads, a clip swapped out leaves megabytes, not tens
    // of them. Decoding and drawing were measured as fast with four.
    const bool shared = mallopt(M_ARENA_MAX, pooledHeaps) == 1;
    return mapped && trimmed && shared;
}
