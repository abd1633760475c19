// Test doubles of the services that world objects and media representations
// call (media, preloaded movie, movie and Flash streams, filter canvas and
// chain, player canvas), driven by the tests, and the registry of the script
// classes that world objects instantiate by name.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <vector>

#include "Ky3PlayerCanvasBase.h"
#include "Ky3PlayerFlashStreamBase.h"
#include "Ky3PlayerMediaBase.h"
#include "Ky3PlayerMovieStreamBase.h"
#include "Ky3PlayerPreloadMovieBase.h"
#include "Ky3PurePixelFilterCanvasBase.h"
#include "Ky3PurePixelFilterListBase.h"
#include "Ky3PyDocumentClass.h"
#include "Ky3PyInit.h"
#include "Ky3PyRectClass.h"
#include "Ky3PyTimeLineClass.h"
#include "Ky3PyVectorClass.h"
#include "Ky3PyWorldObjectClass.h"
#include "Ky3PureWorldObject.h"
#include "Ky3PureWorldObjectRepresentation.h"
#include "PexaElement.h"
#include "PexaCanvas.h"

namespace wotest {

// The registry with the vector, rectangle, document, world-object and timeline classes, made once (after
// the interpreter started) and kept until the process ends.
inline void ensureScriptClasses()
{
    // One registry serves the whole test binary, whichever test made it: the
    // classes it lacks are added to it (a class name is registered once).
    Ky3PyInit* registry = Ky3PyInit::current() != nullptr ? Ky3PyInit::current() : new Ky3PyInit({});
    const struct {
        const char* name;
        Ky3PyAbstractClass* (*create)();
    } classes[] = {{"Ky3Vector", &Ky3PyVectorClass::create},
                   {"Ky3Rect", &Ky3PyRectClass::create},
                   {"Ky3Document", &Ky3PyDocumentClass::create},
                   {"Ky3WorldObject", &Ky3PyWorldObjectClass::create},
                   {"Ky3TimeLine", &Ky3PyTimeLineClass::create}};
    for (const auto& entry : classes)
        if (registry->find(entry.name) == nullptr)
            registry->addClass(entry.create());
}

// A world object that counts its refreshes.
class CountingObject : public Ky3PureWorldObject {
public:
    void panelRefresh() override
    {
        ++refreshes;
        Ky3PureWorldObject::panelRefresh();
    }
    int refreshes = 0;
};

// The representation brings its element up to date as before a render.
inline void render(Ky3PureWorldObjectRepresentation& r)
{
    PexaRenderHTransform h;
    PexaMatrix_4x4 camera, projection;
    r.willRender(h, camera, projection);
}

// A canvas of w x h pixels.
inline void sizeCanvas(PexaCanvas& canvas, long w, long h)
{
    canvas.set_flags(pxc_CanvasARGB);
    canvas.create(w, h, nullptr, 1);
}

class FakePreload : public Ky3PlayerPreloadMovieBase {
public:
    int32_t getPixelWidth() override { return width; }
    int32_t getPixelHeight() override { return height; }
    bool hasFailed() override { return failed; }
    double getFrameDuration() override { return frameDuration; }
    double getLength() override { return length; }
    const std::vector<PexaCanvas*>& lockFrames() override
    {
        ++locks;
        return frames;
    }
    void unlockFrames() override { ++unlocks; }

    int32_t width = 32;
    int32_t height = 16;
    bool failed = false;
    double frameDuration = 0.1;
    double length = 1.0;
    std::vector<PexaCanvas*> frames;
    int locks = 0;
    int unlocks = 0;
};

// Logs every setter in calls ("name(value)").
class FakeMovieStream : public Ky3PlayerMovieStreamBase {
public:
    float getWidth() override { return width; }
    float getHeight() override { return height; }
    double getLength() override { return length; }
    bool hasFailedToOpen() override { return failedToOpen; }
    bool isOpened() override { return opened; }
    void setOpened(bool o) override { opened = o; }
    bool isReady(bool) override { return ready; }
    void waitReady() override { ++waits; }
    bool checkPanelRefresh(bool clear) override
    {
        const bool had = newFrame;
        if (clear)
            newFrame = false;
        return had;
    }
    PexaCanvas* getMovieCanvas() override { return canvas; }
    double getTimePosition() override { return position; }
    void setTimePosition(double s) override { position = s; log("setTimePosition", s); }
    double getTimeRate() override { return rate; }
    void setTimeRate(double r) override { rate = r; log("setTimeRate", r); }
    bool getLoopMode() override { return loop; }
    void setLoopMode(bool l) override { loop = l; log("setLoopMode", l); }
    bool getAutoReverse() override { return autoReverse; }
    void setAutoReverse(bool a) override { autoReverse = a; log("setAutoReverse", a); }
    double getSoundVolume() override { return volume; }
    void setSoundVolume(double v) override { volume = v; log("setSoundVolume", v); }
    double getSoundBalance() override { return balance; }
    void setSoundBalance(double b) override { balance = b; log("setSoundBalance", b); }
    void getMovieSelection(double& s, double& e) override
    {
        s = start;
        e = end;
    }
    void setMovieSelection(double s, double e, bool keep) override
    {
        start = s;
        end = e;
        log("setMovieSelection", s, e, keep);
    }

    void log(const char* name, double a) { calls.push_back(std::string(name) + "(" + text(a) + ")"); }
    void log(const char* name, double a, double b, bool c)
    {
        calls.push_back(std::string(name) + "(" + text(a) + "," + text(b) + "," + (c ? "1" : "0") + ")");
    }
    static std::string text(double v)
    {
        char b[32];
        std::snprintf(b, sizeof b, "%g", v);
        return b;
    }

    float width = 64.0f;
    float height = 48.0f;
    double length = 10.0;
    bool failedToOpen = false;
    bool opened = false;
    bool ready = true;
    bool newFrame = false;
    int waits = 0;
    PexaCanvas* canvas = nullptr;
    double position = 0.0, rate = 0.0, volume = 1.0, balance = 0.0, start = 0.0, end = 1.0;
    bool loop = false, autoReverse = false;
    std::vector<std::string> calls;
};

class FakeFlashStream : public Ky3PlayerFlashStreamBase {
public:
    int32_t getWidth() override { return width; }
    int32_t getHeight() override { return height; }
    bool isReady() override { return ready; }
    void waitReady() override { ++waits; }
    double getTimeRate() override { return rate; }
    void setTimeRate(double r) override { rate = r; }
    void setTimePosition(double s) override { position = s; }
    double getTimeLength() override { return length; }
    bool checkPanelRefresh(bool clear) override
    {
        const bool had = newFrame;
        if (clear)
            newFrame = false;
        return had;
    }
    PexaCanvas* getFlashCanvas() override { return canvas; }

    int32_t width = 40;
    int32_t height = 30;
    bool ready = true;
    bool newFrame = false;
    int waits = 0;
    double rate = 0.0, position = -1.0, length = 5.0;
    PexaCanvas* canvas = nullptr;
};

// A media whose content the test provides; streams are handed out from the
// test's objects and their return is counted.
class FakeMedia : public Ky3PlayerMediaBase {
public:
    explicit FakeMedia(ky3_MediaType kind, int32_t storage = 1) : Ky3PlayerMediaBase(kind, storage) {}
    void lock() override { ++useCount; }
    void unlock(bool) override { --useCount; }
    bool isReady() override { return ready; }
    void waitReady() override { ++waits; }
    bool hasImageLoader() override { return type == ky3_MediaImage; }
    PexaCanvas* getImageCanvas() override { return image; }
    Ky3PlayerPreloadMovieBase* getPreloadMovie() override { return preload; }
    void cancelFailedMoviePreload() override { ++cancels; }
    Ky3PlayerMovieStreamBase* getNewMovieStream() override
    {
        ++streamsTaken;
        return movieStream;
    }
    void releaseNewMovieStream(Ky3PlayerMovieStreamBase* s) override { released.push_back(s); }
    Ky3PlayerFlashStreamBase* getNewFlashStream() override { return flashStream; }
    void releaseNewFlashStream(Ky3PlayerFlashStreamBase* s) override { releasedFlash.push_back(s); }

    int useCount = 0;
    bool ready = true;
    int waits = 0;
    int cancels = 0;
    int streamsTaken = 0;
    PexaCanvas* image = nullptr;
    Ky3PlayerPreloadMovieBase* preload = nullptr;
    Ky3PlayerMovieStreamBase* movieStream = nullptr;
    Ky3PlayerFlashStreamBase* flashStream = nullptr;
    std::vector<Ky3PlayerMovieStreamBase*> released;
    std::vector<Ky3PlayerFlashStreamBase*> releasedFlash;
};

// A chain whose activity the test sets; it counts its builds.
class FakeFilterList : public Ky3PurePixelFilterListBase {
public:
    void build(PyObject* description) override
    {
        ++builds;
        active = description != nullptr;
    }
    bool isActive() override { return active; }
    bool active = false;
    int builds = 0;
};

// A pass-through filter canvas whose readiness, refresh mark and reduced
// result the test drives; the base counts the frames handed to it.
class FakeFilterCanvas : public Ky3PurePixelFilterCanvasBase {
public:
    explicit FakeFilterCanvas(PexaCanvas* source) : Ky3PurePixelFilterCanvasBase(source, new FakeFilterList()) {}
    bool isReady() override { return ready || !filterList->isActive(); }
    bool checkRefreshRequired() override
    {
        const bool had = refresh;
        refresh = false;
        return had;
    }
    PexaCanvas* getCanvas_Downscaled() override { return reduced; }
    FakeFilterList* list() { return static_cast<FakeFilterList*>(filterList); }

    bool ready = false;
    bool refresh = false;
    PexaCanvas* reduced = nullptr;
};

// Installs FakeFilterCanvas as the filter canvas for a scope, keeps the last
// one made and counts them (a new canvas may get a freed one's address).
class FilterCanvasScope {
public:
    FilterCanvasScope()
    {
        Ky3PurePixelFilterCanvasBase::setFactory([this](PexaCanvas* source) {
            ++made;
            last = new FakeFilterCanvas(source);
            return last;
        });
    }
    ~FilterCanvasScope() { Ky3PurePixelFilterCanvasBase::setFactory(nullptr); }
    FilterCanvasScope(const FilterCanvasScope&) = delete;
    FilterCanvasScope& operator=(const FilterCanvasScope&) = delete;
    FakeFilterCanvas* last = nullptr;
    int made = 0;
};

// A player canvas that holds a "GPU image" of its own size when gpu is set:
// it then draws itself (counted) instead of through the engine.
class FakePlayerCanvas : public Ky3PlayerCanvasBase {
public:
    int get_widthEx() override { return gpu ? gpuWidth : Ky3PlayerCanvasBase::get_widthEx(); }
    int get_heightEx() override { return gpu ? gpuHeight : Ky3PlayerCanvasBase::get_heightEx(); }
    bool ready_for_surface_quad() override { return gpu; }
    bool render(PexaRendererInterface*, float, float, float w, float h, const PexaFARGBColor&,
                const PexaFARGBColor&) override
    {
        if (!gpu)
            return false;
        drawnSizes.push_back({w, h});
        return true;
    }
    bool gpu = false;
    int gpuWidth = 100;
    int gpuHeight = 50;
    std::vector<std::pair<float, float>> drawnSizes;
};

}  // namespace wotest
