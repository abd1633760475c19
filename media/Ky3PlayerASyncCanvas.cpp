#include "Ky3PlayerASyncCanvas.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "Ky3Lock.h"
#include "Ky3PlayerTools.h"
#include "Ky3QTTools.h"

namespace {

constexpr int loadsPerPass = 10;

struct Lists {
    Ky3Lock lock{true};
    std::vector<Ky3PlayerASyncCanvas*> toBuild;
    std::vector<Ky3PlayerASyncCanvas*> toDelete;
};

// Made by the first object.
std::atomic<Lists*> listsMade{nullptr};

Lists& lists()
{
    static Lists made;
    listsMade.store(&made);
    return made;
}

class Hold {
public:
    explicit Hold(Lists& l) : lists(l) { lists.lock.lock(); }
    ~Hold() { lists.lock.unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

private:
    Lists& lists;
};

}  // namespace

Ky3PlayerASyncCanvas::Ky3PlayerASyncCanvas(const PexaUniString& imagePath)
    : path(imagePath)
{
    Lists& l = lists();
    Hold hold(l);
    l.toBuild.push_back(this);
}

Ky3PlayerASyncCanvas::~Ky3PlayerASyncCanvas()
{
    delete canvas;
}

bool Ky3PlayerASyncCanvas::isReady()
{
    return ready.load();
}

void Ky3PlayerASyncCanvas::waitReady()
{
    Ky3PlayerTools::busyWaitUntil(ready);
}

void Ky3PlayerASyncCanvas::release()
{
    Lists& l = lists();
    Hold hold(l);
    if (released)
        return;
    released = true;
    if (ready.load() && canvas != nullptr)
        canvas->delete_imp_slaves();
    l.toDelete.push_back(this);
}

void Ky3PlayerASyncCanvas::load()
{
    canvas = Ky3QTTools::readCanvas(Ky3PlayerTools::convertUniString(path)).release();
    if (canvas != nullptr) {
        canvas->filtering_min = filteringMin;
        canvas->filtering_mag = filteringMag;
        canvas->set_flags(loadedCanvasFlags);
    }
    ready.store(true);
}

bool Ky3PlayerASyncCanvas::processASyncCanvases()
{
    if (listsMade.load() == nullptr)
        return false;
    Lists& l = lists();
    Hold hold(l);
    // Released objects whose load was attempted go now; the others are
    // deleted from the list of loads.
    for (Ky3PlayerASyncCanvas* object : l.toDelete)
        if (object->ready.load())
            delete object;
    l.toDelete.clear();
    for (int pass = 0; pass < loadsPerPass; ++pass) {
        if (l.toBuild.empty())
            return false;
        while (!l.toBuild.empty()) {
            Ky3PlayerASyncCanvas* object = l.toBuild.front();
            l.toBuild.erase(l.toBuild.begin());
            if (object->released) {
                delete object;
                continue;
            }
            object->load();
            break;
        }
    }
    return !l.toBuild.empty();
}

size_t Ky3PlayerASyncCanvas::waitingCount()
{
    if (listsMade.load() == nullptr)
        return 0;
    Lists& l = lists();
    Hold hold(l);
    return l.toBuild.size() + l.toDelete.size();
}
