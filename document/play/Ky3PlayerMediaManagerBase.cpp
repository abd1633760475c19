/*
 * Registers the current media manager and decides, from process and machine memory figures,
 * whether media may keep growing. physMemFull gets its figures from a replaceable probe and
 * compares them with fixed shares of physical memory and with the growth since the baseline stored
 * by setInitialMemory. Probe, limit and baseline are atomics, so threads read them without a lock.
 */
#include "Ky3PlayerMediaManagerBase.h"

#include <algorithm>
#include <cstdint>

#include "Ky3PlayerTools.h"

namespace {

std::atomic<Ky3PlayerMediaManagerBase::MemoryProbe> memoryProbe{&Ky3PlayerMediaManagerBase::systemMemoryInfo};

} // namespace

std::atomic<double> Ky3PlayerMediaManagerBase::maxMemoryUsagePercent{90.0};
std::atomic<double> Ky3PlayerMediaManagerBase::initialMemoryUsed{0.0};

Ky3PlayerMediaManagerBase* Ky3PlayerMediaManagerBase::instance = nullptr;

Ky3PlayerMediaManagerBase::Ky3PlayerMediaManagerBase()
{
    instance = this;
}

Ky3PlayerMediaManagerBase::~Ky3PlayerMediaManagerBase()
{
    // A manager created later may have replaced this one, and its registration must survive.
    if (instance == this)
        instance = nullptr;
}

Ky3PlayerMediaManagerBase* Ky3PlayerMediaManagerBase::getMediaManager()
{
    return instance;
}

Ky3PureWORAbstractMedia* Ky3PlayerMediaManagerBase::createWorldRepresentation(Ky3PureAbstractMedia*,
                                                                          const PexaUniString&,
                                                                          const PexaUniString&)
{
    return nullptr;
}

bool Ky3PlayerMediaManagerBase::systemMemoryInfo(MemoryInfo& info)
{
    info = MemoryInfo();
    info.physical = Ky3PlayerTools::getPhysicalRAMSize();
    info.available = Ky3PlayerTools::getFreePhysicalRAMSize();
    uint64_t resident = 0;
    // The available figure is already filled here, so physMemFull can still use it when this read
    // fails.
    if (!Ky3PlayerTools::getProcessMemoryInfo(nullptr, &resident, nullptr))
        return false;
    info.used = static_cast<double>(resident);
    return true;
}

Ky3PlayerMediaManagerBase::MemoryProbe Ky3PlayerMediaManagerBase::setMemoryProbe(MemoryProbe probe)
{
    return memoryProbe.exchange(probe != nullptr ? probe : &systemMemoryInfo);
}

bool Ky3PlayerMediaManagerBase::physMemFull(bool& urgent)
{
    urgent = false;
    MemoryInfo info;
    if (!memoryProbe.load()(info) || !(info.physical > 0.0))
        return info.available < 209715200.0;
    // The whole of physical memory stands as the ceiling of the process.
    const double ceiling = info.physical;
    const double allowed = info.physical * maxMemoryUsagePercent.load() * 0.01;
    // A process now below its baseline counts as no growth. With 16 GB of physical memory and a
    // limit of 50 percent, allowed is 8 GB: growth of 9 GB reports full, and urgent needs more
    // than 11.2 GB of growth or 12.8 GB of use.
    const double growth = std::clamp(info.used - initialMemoryUsed.load(), 0.0, ceiling);
    if (info.used > 0.8 * ceiling || growth > 1.4 * allowed)
        urgent = true;
    if (info.used > 0.7 * ceiling)
        return true;
    return growth > allowed;
}

void Ky3PlayerMediaManagerBase::setInitialMemory()
{
    MemoryInfo info;
    if (memoryProbe.load()(info))
        initialMemoryUsed.store(info.used);
}
