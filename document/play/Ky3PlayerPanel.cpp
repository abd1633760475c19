/*
 * Implements a panel that works without a window and carries the state, live register and closing
 * sequence that derived panels build on. Both constructors end by entering the register and
 * closePanel leaves it first, so a pointer can be checked there before it is followed. Closing
 * then detaches camera, world objects, script wrappers, mirrors, layers and queued events in a
 * fixed order, while the document pointer is still set. Creation goes through a factory when one
 * is installed. Drawing comes down to one mark that refresh sets and render clears.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PlayerPanel.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "Ky3PlayerTools.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3PurePlayLayer.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PureWORCamera.h"
#include "Ky3PyInit.h"

bool Ky3PlayerPanel::lockRefresh = false;
Ky3PlayerPanel* Ky3PlayerPanel::activePanel = nullptr;
std::vector<Ky3PlayerPanel*> Ky3PlayerPanel::panelList;
ky3_AntiAliasing Ky3PlayerPanel::defaultAntialiasing = ky3_AntiAliasingNone;
const char* const Ky3PlayerPanel::scriptClassName = "Ky3Panel";

namespace {
// Built on the first call, so a factory can be installed even during another file's static
// initialisation. An empty function tests false, which create takes as no factory.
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
Ky3PlayerPanel::ScriptPanelResolver& scriptPanelResolver()
{
    static Ky3PlayerPanel::ScriptPanelResolver resolver;
    return resolver;
}

// Panels that have not begun closing; guarded by the event lock.
std::unordered_set<const Ky3PlayerPanel*>& livePanels()
{
    // Holds bare addresses that are compared and not followed, which is why a pointer to a deleted
    // panel can be looked up.
    static std::unordered_set<const Ky3PlayerPanel*> panels;
    return panels;
}

// Holds the event lock, which guards the register.
struct RegisterHold : Ky3PlayerTools::Hold {
    RegisterHold() : Hold(Ky3PlayerTools::lockEventDirectorThread, Ky3PlayerTools::unlockEventDirectorThread) {}
};

// Drops one reference of every object of list and empties it.
void dropReferences(std::vector<PyObject*>& list)
{
    // The caller needs the interpreter lock, because giving up a last reference can run Python
    // code.
    for (PyObject* object : list)
        Py_DECREF(object);
    list.clear();
}
}  // namespace

// Takes no lock itself; the answer is good only while the caller keeps holding the event lock.
bool Ky3PlayerPanel::isLiveEventLocked(const Ky3PlayerPanel* panel)
{
    return panel != nullptr && livePanels().count(panel) != 0;
}

void Ky3PlayerPanel::registerLive()
{
    RegisterHold hold;
    livePanels().insert(this);
}

// Back type, frame and screen index have no effect here; they keep the argument list equal to that
// of the windowed factory.
Ky3PlayerPanel::Ky3PlayerPanel(Ky3PurePlayDocument* doc, ky3_PanelType panelType,
                               ky3_PanelBackType, const PexaFloatRect&, const PexaUniString& panelName,
                               int, unsigned long flags, ky3_AntiAliasing aa, bool sync)
    : Ky3PyHandlerSupervisor(Ky3PyInit::findClass(scriptClassName)), name(panelName), type(panelType), document(doc), displayLinkSync(sync), windowFlags(flags),
      antiAliasing(aa)
{
    // Both flags go up before the panel is registered, so a thread that finds it in the register
    // does not see them still unset. For a derived panel this happens before its own constructor
    // body runs.
    initialized = true;
    alive = true;
    registerLive();
}

// The type is fixed to borderless, and display, size, depth and refresh rate are ignored without a
// window.
Ky3PlayerPanel::Ky3PlayerPanel(Ky3PurePlayDocument* doc, const PexaUniString& panelName, int, int,
                               int, int, int, unsigned long flags, ky3_AntiAliasing aa, bool sync)
    : Ky3PyHandlerSupervisor(Ky3PyInit::findClass(scriptClassName)), name(panelName), type(ky3_PanelBorderless), document(doc), displayLinkSync(sync),
      windowFlags(flags), antiAliasing(aa)
{
    initialized = true;
    alive = true;
    registerLive();
}

Ky3PlayerPanel::~Ky3PlayerPanel()
{
    // Does nothing when a derived destructor has already closed the panel. At this point virtual
    // calls no longer reach derived overrides.
    closePanel();
}

void Ky3PlayerPanel::closePanel()
{
    if (closed)
        return;
    // Set before any work, so a call that comes back here during the steps below returns at once.
    closed = true;
    {
        // Once out of the register, no poster reaches this panel any more.
        RegisterHold hold;
        // Waits for a thread that is using the panel under the event lock. The alive flag falls
        // within the same hold, so register and flag change together for such a thread.
        livePanels().erase(this);
        alive = false;
    }
    // From here refresh and render refuse, so nothing triggered by the teardown can mark the panel
    // again.
    dead = true;
    setCamera(nullptr);
    releaseAllWorldObjects();
    // The interpreter lock is taken only when wrappers or mirrors exist, and not once Python has
    // shut down, when it can no longer be acquired.
    if ((!mirrorsBefore.empty() || !mirrorsAfter.empty() || wrapperCount() != 0) && Py_IsInitialized()) {
        Ky3PurePythonLock python;
        // Scripts find dead wrappers from now on, also while a derived
        // panel still takes its window down.
        empty_all_instances();
        dropReferences(mirrorsBefore);
        dropReferences(mirrorsAfter);
    }
    // The loop ends only because releaseLayer takes the layer out of the list; each pass reads the
    // new last one.
    while (!layers.empty())
        releaseLayer(layers.back());
    // Queued events must not keep pointing at a panel that is gone.
    if (document != nullptr && document->eventPool != nullptr)
        document->eventPool->panelWillDie(this);
    {
        // Test and clear share one hold, so a different panel that has just become active is not
        // wiped out.
        Ky3PlayerTools::Hold hold(Ky3PlayerTools::lockActivePanelThread, Ky3PlayerTools::unlockActivePanelThread);
        if (activePanel == this)
            activePanel = nullptr;
    }
    // Cleared last, since the event pool is reached through it above.
    document = nullptr;
}

void Ky3PlayerPanel::setCamera(Ky3PureWORCamera* newCamera)
{
    // The old camera is unlinked before the field is overwritten. Setting the same camera again
    // skips this and just renews the link.
    if (camera != nullptr && camera != newCamera)
        camera->panel = nullptr;
    camera = newCamera;
    if (camera != nullptr)
        camera->panel = this;
}

void Ky3PlayerPanel::setFactories(WindowedFactory windowed, FullscreenFactory fullscreen)
{
    // Passing an empty function restores headless creation for that kind alone: with an empty
    // first argument, create builds a plain panel while createFullscreen still uses its factory.
    windowedFactory() = std::move(windowed);
    fullscreenFactory() = std::move(fullscreen);
}

Ky3PlayerPanel* Ky3PlayerPanel::create(Ky3PurePlayDocument* doc, ky3_PanelType panelType,
                                       ky3_PanelBackType backType, const PexaFloatRect& frame,
                                       const PexaUniString& panelName, int screen,
                                       unsigned long flags, ky3_AntiAliasing aa, bool sync)
{
    // The factory's result is returned unchecked, so a null from it reaches the caller.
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

// --- Window and frame ----------------------------------------------------------

void Ky3PlayerPanel::swapContainWith(Ky3PlayerPanel* other)
{
    if (other == nullptr || other == this)
        return;
    // Layers and worlds move together, because a layer's drawing position refers to the layer list
    // of its world.
    swapLayersWith(other);
    std::swap(world, other->world);
    refresh();
    other->refresh();
}

void Ky3PlayerPanel::getInnerFrame(PexaFloatRect& frame)
{
    frame = PexaFloatRect{};
}

void Ky3PlayerPanel::getFrame(PexaFloatRect&) {}

void Ky3PlayerPanel::setFrame(const PexaFloatRect& frame)
{
    // A frame is four separate values; the lock keeps a reader that also takes it from mixing old
    // and new edges.
    panelLock.lock();
    requestedFrame = frame;
    panelLock.unlock();
}

void Ky3PlayerPanel::prepareSetFrame(const PexaFloatRect& frame)
{
    // The frame is written before the atomic flag, so a thread that sees the flag set by this call
    // also sees this frame.
    pendingFrame = frame;
    frameChangePending = true;
}

void Ky3PlayerPanel::activate() {}

void Ky3PlayerPanel::show() {}

void Ky3PlayerPanel::hide() {}

bool Ky3PlayerPanel::visible()
{
    return false;
}

void Ky3PlayerPanel::setLevel(ky3_PanelLevel wanted)
{
    level = wanted;
}

ky3_PanelLevel Ky3PlayerPanel::getLevel()
{
    return level;
}

void Ky3PlayerPanel::setSticky(bool) {}

void Ky3PlayerPanel::setTitle(const PexaUniString& title)
{
    name = title;
}

// --- Content -------------------------------------------------------------------------

PexaWorld* Ky3PlayerPanel::getWorld()
{
    return world;
}

PexaViewPort* Ky3PlayerPanel::getViewPort()
{
    return nullptr;
}

// --- Drawing ---------------------------------------------------------------------------

bool Ky3PlayerPanel::needsRefresh()
{
    return refreshMark && !dead;
}

void Ky3PlayerPanel::refresh()
{
    // A request made while refreshes are locked is dropped, not postponed; unlocking does not
    // bring it back.
    if (lockRefresh || dead)
        return;
    refreshMark = true;
}

void Ky3PlayerPanel::setAutoRefresh(bool on)
{
    // Only stored: needsRefresh does not consult it, so whoever drives the ticks must ask
    // getAutoRefresh as well.
    autoRefresh = on;
}

bool Ky3PlayerPanel::getAutoRefresh()
{
    return autoRefresh;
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
    // A panel that is already marked gains nothing from the search, so the resolver calls are
    // saved.
    if (other == nullptr || lockRefresh || dead || needsRefresh())
        return;
    for (const std::vector<PyObject*>* list : {&mirrorsBefore, &mirrorsAfter})
        for (PyObject* object : *list)
            if (livePanelOfScriptObject(object) == other) {
                // One match in either list is enough. The pointer found was only compared, so it
                // does not matter that the event lock has been let go.
                refresh();
                return;
            }
}

void Ky3PlayerPanel::flip_buffer() {}

bool Ky3PlayerPanel::getVBLSync()
{
    return vblSync;
}

void Ky3PlayerPanel::clearBuffer(float, float, float, float) {}

void Ky3PlayerPanel::setPickRequest(PexaPickRequest*) {}

void Ky3PlayerPanel::captureFrame(PexaCanvas*) {}

// --- Mouse and screen -----------------------------------------------------------------

void Ky3PlayerPanel::getRelativeMousePos(float& x, float& y)
{
    x = 0;
    y = 0;
}

bool Ky3PlayerPanel::isMouseInsideFrame()
{
    return false;
}

PexaRect Ky3PlayerPanel::getScreenCoords()
{
    return PexaRect{};
}

// --- Scripts -------------------------------------------------------------------------------

PyObject* Ky3PlayerPanel::create_handle_instance()
{
    // None is returned as a new reference, so the caller releases the result the same way in both
    // cases.
    if (bindingClass == nullptr)
        return Py_NewRef(Py_None);
    return Ky3PyHandlerSupervisor::create_handle_instance();
}

void Ky3PlayerPanel::setMirrorPanels(bool postCompositing, PyObject* items)
{
    std::vector<PyObject*>& list = postCompositing ? mirrorsAfter : mirrorsBefore;
    // Items holds its own references, so an object in both old and new lists survives: going from
    // A, B to B, C, B is dropped and then taken again.
    dropReferences(list);
    if (items != nullptr && PyList_Check(items)) {
        const Py_ssize_t count = PyList_Size(items);
        list.reserve(static_cast<std::size_t>(count));
        for (Py_ssize_t i = 0; i < count; ++i) {
            PyObject* item = PyList_GetItem(items, i);  // borrowed
            // The list only lends the item; without this reference the stored pointer could
            // outlive its object.
            Py_INCREF(item);
            list.push_back(item);
        }
    }
    refresh();
}

PyObject* Ky3PlayerPanel::getMirrorPanels(bool postCompositing) const
{
    const std::vector<PyObject*>& list = postCompositing ? mirrorsAfter : mirrorsBefore;
    PyObject* result = PyList_New(static_cast<Py_ssize_t>(list.size()));
    if (result == nullptr)
        return nullptr;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // PyList_SET_ITEM takes over a reference. Without this increment, deleting the returned
        // list would use up the one the panel holds.
        Py_INCREF(list[i]);
        PyList_SET_ITEM(result, static_cast<Py_ssize_t>(i), list[i]);
    }
    return result;
}

Ky3PlayerPanel* Ky3PlayerPanel::livePanelOfScriptObject(PyObject* object)
{
    if (object == nullptr || !scriptPanelResolver())
        return nullptr;
    // The resolver runs before the event lock is taken, and its answer may be out of date, so it
    // is looked up in the register before being returned.
    Ky3PlayerPanel* panel = scriptPanelResolver()(object);
    if (panel == nullptr)
        return nullptr;
    // The hold ends on return, so the result stays usable only where the panel cannot be closed
    // meanwhile, as on the render thread that deletes panels.
    RegisterHold hold;
    return isLiveEventLocked(panel) ? panel : nullptr;
}

void Ky3PlayerPanel::setScriptPanelResolver(ScriptPanelResolver resolver)
{
    scriptPanelResolver() = std::move(resolver);
}

Ky3PlayerPanel* Ky3PlayerPanel::getActivePanel()
{
    return activePanel;
}
