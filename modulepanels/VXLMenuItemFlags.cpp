/*
 * Keeps a process-wide set of names behind one mutex, so threads can change and query it
 * concurrently. Adding a present name or removing an absent one changes nothing.
 */
#include "VXLMenuItemFlags.h"

#include <mutex>
#include <set>

namespace {

std::mutex& flagsLock()
{
    static std::mutex lock;
    return lock;
}

std::set<std::string>& flaggedItems()
{
    static std::set<std::string> items;
    return items;
}

}  // namespace

void VXLMenuItemFlags::set(const std::string& name, bool on)
{
    std::lock_guard<std::mutex> hold(flagsLock());
    if (on)
        flaggedItems().insert(name);
    else
        flaggedItems().erase(name);
}

bool VXLMenuItemFlags::flagged(const std::string& name)
{
    std::lock_guard<std::mutex> hold(flagsLock());
    return flaggedItems().count(name) != 0;
}
