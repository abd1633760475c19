/*
 * Keeps one process-wide pointer to the lists in use and falls back to a built-in object whose
 * answers are empty.
 */
#include "Ky3MediaImportTypes.h"

#include <atomic>

namespace {
std::atomic<const Ky3MediaImportTypes*>& installedLists()
{
    static std::atomic<const Ky3MediaImportTypes*> lists{nullptr};
    return lists;
}

const std::vector<std::string>& noTypes()
{
    // Static because callers get a reference, which must stay valid after the return.
    static const std::vector<std::string> none;
    return none;
}
} // namespace

const Ky3MediaImportTypes& Ky3MediaImportTypes::get()
{
    static const Ky3MediaImportTypes builtIn;
    // Loaded once, so a concurrent install(nullptr) cannot slip between the null test and the
    // dereference.
    const Ky3MediaImportTypes* lists = installedLists().load();
    return lists != nullptr ? *lists : builtIn;
}

void Ky3MediaImportTypes::install(const Ky3MediaImportTypes* lists)
{
    installedLists().store(lists);
}

const std::vector<std::string>& Ky3MediaImportTypes::imageImportTypes() const
{
    return noTypes();
}

const std::vector<std::string>& Ky3MediaImportTypes::movieImportTypes() const
{
    return noTypes();
}

std::string Ky3MediaImportTypes::fileTypeOf(const std::string&) const
{
    return {};
}
