#include "Ky3PlayerASyncCanvas.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "Ky3Lock.h"
#include "Ky3PlayerTools.h"
#include "Ky3QTTools.h"

namespace {

constexpr int loadsPerPass = 10;

struct Lists {
    Ky3Lock lock{true};
    std::mutex passLock;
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
    // The render thread makes and releases objects with the interpreter
    // held: it gives it up while it waits.
    explicit Hold(Lists& l) : lists(l) { Ky3PlayerTools::lockReleasingInterpreter(lists.lock); }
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
    // The file is read without the class lock; only the result is set under
    // it (release looks at the canvas).
    std::unique_ptr<PexaCanvas> read = Ky3QTTools::readCanvas(Ky3PlayerTools::convertUniString(path));
    if (read != nullptr) {
        read->filtering_min = filteringMin;
        read->filtering_mag = filteringMag;
        read->set_flags(loadedCanvasFlags);
    }
    Lists& l = lists();
    Hold hold(l);
    canvas = read.release();
    ready.store(true);
}

bool Ky3PlayerASyncCanvas::processASyncCanvases()
{
    if (listsMade.load() == nullptr)
        return false;
    Lists& l = lists();
    // One pass at a time. The class lock is held only to move objects out
    // of the lists; images are read and objects deleted after it (nobody
    // else reaches an object that left both lists: its owner released it).
    std::lock_guard<std::mutex> onePass(l.passLock);
    std::vector<Ky3PlayerASyncCanvas*> gone;
    {
        Hold hold(l);
        // Released objects whose load was attempted go now; the others are
        // deleted when they leave the list of loads.
        for (Ky3PlayerASyncCanvas* object : l.toDelete)
            if (object->ready.load())
                gone.push_back(object);
        l.toDelete.clear();
    }
    for (Ky3PlayerASyncCanvas* object : gone)
        delete object;
    for (int pass = 0; pass < loadsPerPass; ++pass) {
        Ky3PlayerASyncCanvas* next = nullptr;
        gone.clear();
        {
            Hold hold(l);
            while (next == nullptr && !l.toBuild.empty()) {
                Ky3PlayerASyncCanvas* object = l.toBuild.front();
                l.toBuild.erase(l.toBuild.begin());
                if (object->released) {
                    // Released since this pass began: it is in the list of
                    // deletions again.
                    std::erase(l.toDelete, object);
                    gone.push_back(object);
                } else {
                    next = object;
                }
            }
        }
        for (Ky3PlayerASyncCanvas* object : gone)
            delete object;
        if (next == nullptr)
            return false;
        next->load();
    }
    Hold hold(l);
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
