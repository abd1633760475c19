/*
 * Gives process-wide access to the media runtime's import type lists, with empty lists as the
 * fallback. install swaps an atomic pointer, and get reads it on each call.
 */
#include "Ky3MediaImportTypes.h"

#include <atomic>

namespace {
std::atomic<const Ky3MediaImportTypes*>& installedLists()
{
    static std::atomic<const Ky3MediaImportTypes*> lists{nullptr};
    return lists;
}

const std::vector<uint32_t>& noTypes()
{
    static const std::vector<uint32_t> none;
    return none;
}
} // namespace

const Ky3MediaImportTypes& Ky3MediaImportTypes::get()
{
    static const Ky3MediaImportTypes builtIn;
    const Ky3MediaImportTypes* lists = installedLists().load();
    return lists != nullptr ? *lists : builtIn;
}

void Ky3MediaImportTypes::install(const Ky3MediaImportTypes* lists)
{
    // The object is not owned, so it must outlive its installation and any reference obtained from
    // get.
    installedLists().store(lists);
}

const std::vector<uint32_t>& Ky3MediaImportTypes::imageImportTypes() const
{
    return noTypes();
}

const std::vector<uint32_t>& Ky3MediaImportTypes::movieImportTypes() const
{
    return noTypes();
}
