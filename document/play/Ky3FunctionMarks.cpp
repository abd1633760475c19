/*
 * Collects distinct keys under a lock until take hands over the whole list, in first-marked order,
 * and leaves it empty.
 */
#include "Ky3FunctionMarks.h"

#include <algorithm>

void Ky3FunctionMarks::mark(const std::string& key)
{
    std::lock_guard<std::mutex> hold(keysLock);
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
        keys.push_back(key);
    marked.store(true, std::memory_order_release);
}

std::vector<std::string> Ky3FunctionMarks::take()
{
    std::vector<std::string> taken;
    // Cleared before the swap, so a key added afterwards still raises the flag.
    if (!marked.exchange(false, std::memory_order_acquire))
        return taken;
    std::lock_guard<std::mutex> hold(keysLock);
    taken.swap(keys);
    return taken;
}
