/*
 * Keeps one process-wide list of objects and calls them in turn with the elapsed time. Each
 * object's registered flag mirrors its place in the list, which makes a second registration or
 * removal do nothing. Removal during a pass only blanks the slot, so the indexes of running loops
 * stay valid, and the outermost pass compacts the list at its end.
 */
#include "Ky3PurePeriodical.h"

#include <algorithm>

int Ky3PurePeriodicalManager::passDepth = 0;
bool Ky3PurePeriodicalManager::holes = false;

Ky3PurePeriodical::~Ky3PurePeriodical()
{
    // Without this the list would keep a dangling pointer for the next pass to call.
    if (registered)
        Ky3PurePeriodicalManager::unregisterPeriodical(this);
}

void Ky3PurePeriodical::update_logic(float) {}

std::vector<Ky3PurePeriodical*>& Ky3PurePeriodicalManager::entries()
{
    static std::vector<Ky3PurePeriodical*> list;
    return list;
}

void Ky3PurePeriodicalManager::registerPeriodical(Ky3PurePeriodical* p)
{
    if (p == nullptr || p->registered)
        return;
    p->registered = true;
    entries().push_back(p);
}

void Ky3PurePeriodicalManager::unregisterPeriodical(Ky3PurePeriodical* p)
{
    if (p == nullptr || !p->registered)
        return;
    std::vector<Ky3PurePeriodical*>& list = entries();
    if (passDepth > 0) {
        // A pass walks the list by index: leave a hole that it skips and
        // that is closed when the pass ends.
        std::replace(list.begin(), list.end(), p, static_cast<Ky3PurePeriodical*>(nullptr));
        holes = true;
    } else {
        list.erase(std::remove(list.begin(), list.end(), p), list.end());
    }
    p->registered = false;
}

namespace {

// One pass over the list: the outermost pass closes the holes left by
// removals when it ends, also when a periodical throws.
class PassScope {
public:
    PassScope(int& depth, bool& holes, std::vector<Ky3PurePeriodical*>& list) : depth(depth), holes(holes), list(list)
    {
        ++depth;
    }
    ~PassScope()
    {
        // When update_logic calls process again, the inner scope only brings the depth from 2 to 1
        // and leaves the holes, since the outer loop is still indexing the list.
        if (--depth == 0 && holes) {
            list.erase(std::remove(list.begin(), list.end(), static_cast<Ky3PurePeriodical*>(nullptr)), list.end());
            holes = false;
        }
    }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

private:
    int& depth;
    bool& holes;
    std::vector<Ky3PurePeriodical*>& list;
};

}  // namespace

void Ky3PurePeriodicalManager::process(float elapsed)
{
    std::vector<Ky3PurePeriodical*>& list = entries();
    // Fixes the end before any call, so entries appended meanwhile lie beyond it. Indexing also
    // survives a push_back that reallocates the list, where an iterator would not.
    const std::size_t n = list.size();
    PassScope pass(passDepth, holes, list);
    for (std::size_t i = 0; i < n && i < list.size(); ++i) {
        Ky3PurePeriodical* p = list[i];
        if (p != nullptr)
            p->update_logic(elapsed);
    }
}

std::size_t Ky3PurePeriodicalManager::count()
{
    const std::vector<Ky3PurePeriodical*>& list = entries();
    return static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](Ky3PurePeriodical* p) { return p != nullptr; }));
}
