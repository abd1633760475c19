// Keeps the OpenGL drivers loaded until the process ends. The GLX library
// unloads its driver when the X connection that loaded it closes (Qt's, when
// the application object goes); the driver's own leftovers would then be
// reported under no module, where the leak suppressions of the driver cannot
// find them. Call it before that connection closes.
#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

inline void pinLoadedGLDrivers()
{
    std::vector<std::string> drivers;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* found) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "_dri.so") != nullptr)
                static_cast<std::vector<std::string>*>(found)->push_back(info->dlpi_name);
            return 0;
        },
        &drivers);
    for (const std::string& driver : drivers)
        dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}
