/*
 * Keeps the state of a headless output panel and the process-wide register that tells other
 * threads which panels still exist. Both constructors end by registering the panel; the destructor
 * runs closePanel, which takes it out again before it lets go of camera, world objects and layers.
 * The event lock guards the register, so a caller of isLiveEventLocked must hold it. Refresh
 * requests set refreshMark, needsRefresh reports it and render clears it; a closing panel or
 * lockRefresh blocks new marks. create and createFullscreen use an installed factory first and
 * otherwise build this class.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PlayerPanel.h"

#include <algorithm>
#include <unordered_set>

#include "Ky3PlayerTools.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3PureWORCamera.h"

bool Ky3PlayerPanel::lockRefresh = false;

namespace {
Ky3PlayerPanel::WindowedFactory& windowedFactory()
{
    static Ky3PlayerPanel::WindowedFactory factory;
    return factory;
}
Ky3PlayerPanel::FullscreenFactory& fullscreenFactory()
{
    static Ky3PlayerPanel::FullscreenFactory factory;
    return factory;
}

// Panels that have not begun closing; guarded by the event lock.
std::unordered_set<const Ky3PlayerPanel*>& livePanels()
{
    static std::unordered_set<const Ky3PlayerPanel*> panels;
    return panels;
}

// Holds the event lock, which guards the register.
struct RegisterHold : Ky3PlayerTools::Hold {
    // The event lock is recursive, so a thread that already holds it may create or close a panel.
    RegisterHold() : Hold(Ky3PlayerTools::lockEventDirectorThread, Ky3PlayerTools::unlockEventDirectorThread) {}
};
}  // namespace

bool Ky3PlayerPanel::isLiveEventLocked(const Ky3PlayerPanel* panel)
{
    // Only the address is looked up and panel is never dereferenced, so a pointer to a deleted
    // panel may be passed.
    return panel != nullptr && livePanels().count(panel) != 0;
}

void Ky3PlayerPanel::registerLive()
{
    RegisterHold hold;
    livePanels().insert(this);
}

Ky3PlayerPanel::Ky3PlayerPanel(Ky3PurePlayDocument* doc, ky3_PanelType panelType,
                               ky3_PanelBackType, const PexaFloatRect&, const PexaUniString& panelName,
                               int, unsigned long flags, ky3_AntiAliasing aa, bool sync)
    : name(panelName), type(panelType), document(doc), displayLinkSync(sync), windowFlags(flags),
      antiAliasing(aa)
{
    initialized = true;
    alive = true;
    // Registration comes last: whoever finds the panel under the event lock also sees these fields
    // set and isReady true.
    registerLive();
}

Ky3PlayerPanel::Ky3PlayerPanel(Ky3PurePlayDocument* doc, const PexaUniString& panelName, int, int,
                               int, int, int, unsigned long flags, ky3_AntiAliasing aa, bool sync)
    : name(panelName), type(ky3_PanelBorderless), document(doc), displayLinkSync(sync),
      windowFlags(flags), antiAliasing(aa)
{
    initialized = true;
    alive = true;
    registerLive();
}

Ky3PlayerPanel::~Ky3PlayerPanel()
{
    closePanel();
}

void Ky3PlayerPanel::closePanel()
{
    {
        // Once out of the register, no poster reaches this panel any more.
        RegisterHold hold;
        livePanels().erase(this);
        alive = false;
    }
    // From here refresh and setRefreshIfCompositeThis ignore requests, so the teardown below
    // cannot mark the panel again.
    dead = true;
    setCamera(nullptr);
    releaseAllWorldObjects();
    // Each releaseLayer must take its layer out of layers, or this loop would never end.
    while (!layers.empty())
        releaseLayer(layers.back());
    // Queued events must not keep pointing at a panel that is gone.
    if (document != nullptr && document->eventPool != nullptr)
        document->eventPool->panelWillDie(this);
    document = nullptr;
}

void Ky3PlayerPanel::setCamera(Ky3PureWORCamera* newCamera)
{
    // Setting the same camera again skips the detach. Going from A to B clears A's panel and then
    // points B's here; null only detaches.
    if (camera != nullptr && camera != newCamera)
        camera->panel = nullptr;
    camera = newCamera;
    if (camera != nullptr)
        camera->panel = this;
}

void Ky3PlayerPanel::setFactories(WindowedFactory windowed, FullscreenFactory fullscreen)
{
    windowedFactory() = std::move(windowed);
    fullscreenFactory() = std::move(fullscreen);
}

Ky3PlayerPanel* Ky3PlayerPanel::create(Ky3PurePlayDocument* doc, ky3_PanelType panelType,
                                       ky3_PanelBackType backType, const PexaFloatRect& frame,
                                       const PexaUniString& panelName, int screen,
                                       unsigned long flags, ky3_AntiAliasing aa, bool sync)
{
    if (windowedFactory())
        return windowedFactory()(doc, panelType, backType, frame, panelName, screen, flags, aa, sync);
    return new Ky3PlayerPanel(doc, panelType, backType, frame, panelName, screen, flags, aa, sync);
}

Ky3PlayerPanel* Ky3PlayerPanel::createFullscreen(Ky3PurePlayDocument* doc, const PexaUniString& panelName,
                                                 int display, int width, int height, int depth,
                                                 int refreshRate, unsigned long flags,
                                                 ky3_AntiAliasing aa, bool sync)
{
    if (fullscreenFactory())
        return fullscreenFactory()(doc, panelName, display, width, height, depth, refreshRate, flags,
                                   aa, sync);
    return new Ky3PlayerPanel(doc, panelName, display, width, height, depth, refreshRate, flags, aa,
                              sync);
}

bool Ky3PlayerPanel::needsRefresh()
{
    return refreshMark && !dead;
}

void Ky3PlayerPanel::refresh()
{
    if (lockRefresh || dead)
        return;
    refreshMark = true;
}

bool Ky3PlayerPanel::render(bool)
{
    if (dead)
        return false;
    refreshMark = false;
    return true;
}

void Ky3PlayerPanel::setRefreshIfCompositeThis(Ky3PlayerPanel* other)
{
    if (refreshMark || lockRefresh || dead)
        return;
    // Looks only at panels listed directly: if A lists B and B lists C, a call on A with C leaves
    // A unmarked.
    if (std::find(composited.begin(), composited.end(), other) != composited.end())
        refreshMark = true;
}

void Ky3PlayerPanel::flip_buffer() {}

bool Ky3PlayerPanel::getVBLSync()
{
    return vblSync;
}

PexaWorld* Ky3PlayerPanel::getWorld()
{
    return world;
}

PyObject* Ky3PlayerPanel::create_handle_instance()
{
    // The caller gets a reference of its own to release, so None is counted up; this needs the
    // interpreter lock.
    Py_INCREF(Py_None);
    return Py_None;
}

void Ky3PlayerPanel::addComposited(Ky3PlayerPanel* shown)
{
    // Null and duplicates are skipped, so a panel added twice is listed once.
    if (shown != nullptr && std::find(composited.begin(), composited.end(), shown) == composited.end())
        composited.push_back(shown);
}

void Ky3PlayerPanel::removeComposited(Ky3PlayerPanel* shown)
{
    composited.erase(std::remove(composited.begin(), composited.end(), shown), composited.end());
}
