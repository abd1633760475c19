#include "Ky3PlayerMediaManager.h"

#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

std::atomic<Ky3PlayerMediaManager::MemoryProbe> memoryProbe{&Ky3PlayerMediaManager::systemMemoryInfo};

// The "MemAvailable" line of /proc/meminfo, in bytes; 0 when missing.
double availableMemory()
{
    std::FILE* file = std::fopen("/proc/meminfo", "r");
    if (file == nullptr)
        return 0.0;
    char line[256];
    double bytes = 0.0;
    while (std::fgets(line, sizeof line, file) != nullptr) {
        unsigned long long kilobytes = 0;
        if (std::sscanf(line, "MemAvailable: %llu kB", &kilobytes) == 1) {
            bytes = static_cast<double>(kilobytes) * 1024.0;
            break;
        }
    }
    std::fclose(file);
    return bytes;
}

} // namespace

std::atomic<double> Ky3PlayerMediaManager::maxMemoryUsagePercent{90.0};
std::atomic<double> Ky3PlayerMediaManager::initialMemoryUsed{0.0};

Ky3PlayerMediaManager* Ky3PlayerMediaManager::instance = nullptr;

Ky3PlayerMediaManager::Ky3PlayerMediaManager()
{
    instance = this;
}

Ky3PlayerMediaManager::~Ky3PlayerMediaManager()
{
    if (instance == this)
        instance = nullptr;
}

Ky3PlayerMediaManager* Ky3PlayerMediaManager::getMediaManager()
{
    return instance;
}

Ky3PureWORAbstractMedia* Ky3PlayerMediaManager::createWorldRepresentation(Ky3PureAbstractMedia*,
                                                                          const PexaUniString&,
                                                                          const PexaUniString&)
{
    return nullptr;
}

bool Ky3PlayerMediaManager::systemMemoryInfo(MemoryInfo& info)
{
    info = MemoryInfo();
    struct sysinfo system;
    if (sysinfo(&system) == 0) {
        info.physical = static_cast<double>(system.totalram) * system.mem_unit;
        info.available = static_cast<double>(system.freeram + system.bufferram) * system.mem_unit;
    }
    if (const double available = availableMemory(); available > 0.0)
        info.available = available;
    std::FILE* file = std::fopen("/proc/self/statm", "r");
    if (file == nullptr)
        return false;
    unsigned long long size = 0, resident = 0;
    const bool read = std::fscanf(file, "%llu %llu", &size, &resident) == 2;
    std::fclose(file);
    const long page = sysconf(_SC_PAGESIZE);
    if (!read || page <= 0 || !(info.physical > 0.0))
        return false;
    info.used = static_cast<double>(resident) * static_cast<double>(page);
    return true;
}

Ky3PlayerMediaManager::MemoryProbe Ky3PlayerMediaManager::setMemoryProbe(MemoryProbe probe)
{
    return memoryProbe.exchange(probe != nullptr ? probe : &systemMemoryInfo);
}

bool Ky3PlayerMediaManager::physMemFull(bool& urgent)
{
    urgent = false;
    MemoryInfo info;
    if (!memoryProbe.load()(info) || !(info.physical > 0.0))
        return info.available < 209715200.0;
    // The whole of physical memory stands as the ceiling of the process.
    const double ceiling = info.physical;
    const double allowed = info.physical * maxMemoryUsagePercent.load() * 0.01;
    const double growth = std::clamp(info.used - initialMemoryUsed.load(), 0.0, ceiling);
    if (info.used > 0.8 * ceiling || growth > 1.4 * allowed)
        urgent = true;
    if (info.used > 0.7 * ceiling)
        return true;
    return growth > allowed;
}

void Ky3PlayerMediaManager::setInitialMemory()
{
    MemoryInfo info;
    if (memoryProbe.load()(info))
        initialMemoryUsed.store(info.used);
}
