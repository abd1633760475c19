/*
 * Keeps one process-wide list of sentences behind a mutex; take swaps it with an empty vector
 * under the lock, so each sentence is handed out once.
 */
#include "VexaloScreenNotices.h"

#include <mutex>

namespace {

std::mutex noticesLock;

std::vector<std::string>& waiting()
{
    static std::vector<std::string> notices;
    return notices;
}

}  // namespace

namespace VexaloScreenNotices {

void add(const std::string& text)
{
    std::lock_guard<std::mutex> hold(noticesLock);
    waiting().push_back(text);
}

std::vector<std::string> take()
{
    std::lock_guard<std::mutex> hold(noticesLock);
    std::vector<std::string> taken;
    taken.swap(waiting());
    return taken;
}

}  // namespace VexaloScreenNotices
