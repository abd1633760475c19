/*
 * Tracks the current media manager and judges memory pressure for the media cache. physMemFull
 * reads figures through a replaceable probe and compares them with fixed shares of physical memory
 * and with growth since the baseline that setInitialMemory recorded. The probe, the limit and the
 * baseline are atomics.
 */
#include "Ky3PlayerMediaManager.h"

#include <algorithm>
#include <cstdint>

#include "Ky3PlayerTools.h"

namespace {

std::atomic<Ky3PlayerMediaManager::MemoryProbe> memoryProbe{&Ky3PlayerMediaManager::systemMemoryInfo};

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
    // An older manager that dies after a newer one was made must not clear the newer one's
    // pointer.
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
    info.physical = Ky3PlayerTools::getPhysicalRAMSize();
    // Filled in before the step that can fail, because physMemFull falls back on it.
    info.available = Ky3PlayerTools::getFreePhysicalRAMSize();
    uint64_t resident = 0;
    if (!Ky3PlayerTools::getProcessMemoryInfo(nullptr, &resident, nullptr))
        return false;
    info.used = static_cast<double>(resident);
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
    // A probe that fails without setting available leaves 0, which counts as full.
    if (!memoryProbe.load()(info) || !(info.physical > 0.0))
        return info.available < 209715200.0;
    // The whole of physical memory stands as the ceiling of the process.
    const double ceiling = info.physical;
    const double allowed = info.physical * maxMemoryUsagePercent.load() * 0.01;
    const double growth = std::clamp(info.used - initialMemoryUsed.load(), 0.0, ceiling);
    // With 16 GB of physical memory and a limit of 50 percent, allowed is 8 GB: growth above 8 GB
    // is full and above 11.2 GB urgent, while total use is full above 11.2 GB and urgent above
    // 12.8 GB. At 90 percent, 1.4 times allowed exceeds the clamped growth, so only total use can
    // make it urgent.
    if (info.used > 0.8 * ceiling || growth > 1.4 * allowed)
        urgent = true;
    if (info.used > 0.7 * ceiling)
        return true;
    return growth > allowed;
}

void Ky3PlayerMediaManager::setInitialMemory()
{
    MemoryInfo info;
    // A failed probe leaves the earlier baseline in place.
    if (memoryProbe.load()(info))
        initialMemoryUsed.store(info.used);
}
