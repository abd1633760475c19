/*
 * Polls the keyboard and mouse through an input engine and turns each change of state into an
 * event in a document's event pool. readEvents drives a pass: keys first, then motion, then the
 * button, with each path ending in deliver, which picks the document and drops input meant for
 * other applications. Panels are reached through the Panels interface, under the panel-list or
 * active-panel lock. Whether one of the program's windows is active is asked over a separate X
 * connection, using the display name and id range that useXDisplay must have stored; until then a
 * focus flag set by the main thread decides.
 */
#include "Ky3PlayerDirectEvents.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "Ky3OpenGLView.h"
#include "Ky3PlayerClient.h"
#include "Ky3PlayerTools.h"
#include "Ky3PlayerWindowPanel.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3PlayerPanel.h"
#include "PexaEngineFactory.h"
#include "PexaMacInputEngine.h"
#include "VexaloX11DisplayLoss.h"

// Xlib last: its macros clash with Qt's names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

// While set, processMouseButton returns before it compares button states, so a change made during
// the dialog is noticed after it.
std::atomic<bool> Ky3PlayerDirectEvents::modalDialogBox{false};
// Written by Ky3PlayerClient::keyWindowChanged; ownWindowActive falls back on it when the X
// display cannot be asked.
std::atomic<bool> Ky3PlayerDirectEvents::focusWindowIsOwn{false};

namespace {

using Hold = Ky3PlayerTools::Hold;

Hold activePanelLock() { return Hold(Ky3PlayerTools::lockActivePanelThread, Ky3PlayerTools::unlockActivePanelThread); }

// The order is the mapping: code n names entry n - 1, so 1 is ESCAPE and 10 is TAB. BACKSPACE
// stands twice on purpose of position, for codes 2 and 5; removing one would shift every later
// key.
const char* const specialKeywords[] = {
    "ESCAPE",   "BACKSPACE", "RETURN",  "DELETE",  "BACKSPACE", "LEFTARROW", "RIGHTARROW", "TOPARROW", "BOTTOMARROW",
    "TAB",      "F1",        "F2",      "F3",      "F4",        "F5",        "F6",         "F7",       "F8",
    "F9",       "F10",       "F11",     "F12",     "F13",       "F14",       "F15",        "KEYPAD0",  "KEYPAD1",
    "KEYPAD2",  "KEYPAD3",   "KEYPAD4", "KEYPAD5", "KEYPAD6",   "KEYPAD7",   "KEYPAD8",    "KEYPAD9",  "KEYPADDOT",
};

// The program's X display and its windows' identifiers (useXDisplay).
struct OwnWindows {
    // Guards the three fields below, which useXDisplay writes and ownWindowActive copies.
    std::mutex lock;
    std::string display;
    unsigned long base = 0;
    unsigned long mask = 0;
};

OwnWindows& ownWindows()
{
    static OwnWindows own;
    return own;
}

// Passes each question on to Ky3PlayerPanel and takes no lock itself: callers hold the panel-list
// lock for the two list questions and the active-panel lock for the others.
class OutputPanels : public Ky3PlayerDirectEvents::Panels {
public:
    bool anyPanel() override { return !Ky3PlayerPanel::panelList.empty(); }
    Ky3PlayerPanel* activePanel() override { return Ky3PlayerPanel::getActivePanel(); }
    bool isMouseInsideFrame(Ky3PlayerPanel* panel) override { return panel->isMouseInsideFrame(); }
    bool isMouseInsideAnyPanel() override
    {
        const std::vector<Ky3PlayerPanel*>& list = Ky3PlayerPanel::panelList;
        return std::any_of(list.begin(), list.end(), [](Ky3PlayerPanel* panel) { return panel->isMouseInsideFrame(); });
    }
    void getRelativeMousePos(Ky3PlayerPanel* panel, float& x, float& y) override { panel->getRelativeMousePos(x, y); }
};

}  // namespace

// The active window of an X display, asked on a connection of its own (the
// poller's thread only).
class Ky3PlayerDirectEvents::ActiveWindowQuery {
public:
    ~ActiveWindowQuery()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }
    // Whether the display can be asked (opened on first use; a display that
    // broke answers false from then on).
    bool open(const std::string& name)
    {
        // The display is opened at most once, with the name given then; a failed attempt is not
        // repeated. While the window display is reported lost no attempt is made or counted.
        if (!tried && !VexaloX11DisplayLoss::windowDisplayLost()) {
            tried = true;
            display = XOpenDisplay(name.c_str());
            if (display != nullptr) {
                // Receives the address of lost, so this object must stay in place while the
                // connection is open; ActiveWindowQuery is held by pointer.
                VexaloX11DisplayLoss::tolerate(display, &lost);
                // True asks for the atom only if it already exists. If no client has created it,
                // activeAtom is None and activeWindow uses the input focus.
                activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", True);
            }
        }
        return display != nullptr && !lost.load();
    }
    // The window manager's active window when it tells one (None when no
    // window is active), else the window holding the input focus.
    unsigned long activeWindow()
    {
        if (activeAtom != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            const int status = XGetWindowProperty(display, DefaultRootWindow(display), activeAtom, 0, 1, False,
                                                  XA_WINDOW, &type, &format, &count, &after, &data);
            if (status == Success && type == XA_WINDOW && format == 32 && count == 1 && data != nullptr && !lost) {
                // Xlib hands out format 32 properties as an array of long, even where long has 64
                // bits, so the value is read as unsigned long.
                const unsigned long active = *reinterpret_cast<unsigned long*>(data);
                XFree(data);
                return active;
            }
            // Reached when the reply was not one usable window id; the buffer must still be freed
            // before falling back to the focus.
            if (data != nullptr)
                XFree(data);
        }
        Window focus = None;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        // The focus may also be PointerRoot or None, which are not windows; ownWindowActive rules
        // out both.
        return lost ? None : focus;
    }

private:
    Display* display = nullptr;
    Atom activeAtom = None;
    bool tried = false;
    std::atomic<bool> lost{false};
};

Ky3PlayerDirectEvents::Panels::Panels() = default;
Ky3PlayerDirectEvents::Panels::~Panels() = default;

bool Ky3PlayerDirectEvents::Panels::ownWindowActive()
{
    // A full-screen view settles the question without a request to the X server.
    if (Ky3OpenGLView::anyFullScreenView())
        return true;
    std::string name;
    unsigned long base = 0;
    unsigned long mask = 0;
    {
        OwnWindows& own = ownWindows();
        std::lock_guard<std::mutex> hold(own.lock);
        // Copied out so that the lock is not held during the round trips to the X server.
        name = own.display;
        base = own.base;
        mask = own.mask;
    }
    if (!query)
        query = std::make_unique<ActiveWindowQuery>();
    // Without a stored display name or a working connection, the focus flag kept by the main
    // thread answers instead.
    if (name.empty() || !query->open(name))
        return Ky3PlayerDirectEvents::focusWindowIsOwn.load();
    const unsigned long active = query->activeWindow();
    // The X server gives each client its own id range, so clearing the mask bits leaves the
    // owner's base. With base 0x4400000 and mask 0x1fffff, window 0x4400007 gives 0x4400000 and is
    // ours, while 0x4600007 gives 0x4600000 and is not.
    return active != None && active != PointerRoot && (active & ~mask) == base;
}

void Ky3PlayerDirectEvents::useXDisplay(const std::string& name, unsigned long idBase, unsigned long idMask)
{
    OwnWindows& own = ownWindows();
    std::lock_guard<std::mutex> hold(own.lock);
    own.display = name;
    // The mask bits are removed here so that ownWindowActive can compare with base directly.
    own.base = idBase & ~idMask;
    own.mask = idMask;
}

std::unique_ptr<Ky3PlayerDirectEvents::Panels> Ky3PlayerDirectEvents::outputPanels()
{
    return std::make_unique<OutputPanels>();
}

Ky3PlayerDirectEvents::Ky3PlayerDirectEvents(std::unique_ptr<Panels> panelAccess) : panels(std::move(panelAccess))
{
    // The engine must exist before prepareInitialMap can look for a keyboard among its devices.
    createEngine();
    prepareInitialMap();
}

Ky3PlayerDirectEvents::~Ky3PlayerDirectEvents()
{
    releaseEngine();
}

std::string Ky3PlayerDirectEvents::keywordOfSpecialKey(uint32_t code)
{
    // Codes count from 1; 0 and codes past the table give an empty string, which makes
    // processKeyboard drop the key.
    if (code < 1 || code > std::size(specialKeywords))
        return std::string();
    return specialKeywords[code - 1];
}

std::string Ky3PlayerDirectEvents::keywordOfModifier(uint32_t bit)
{
    switch (bit) {
    case 1:
        return "SHIFT";
    case 2:
        return "COMMAND";
    case 4:
        return "CONTROL";
    case 8:
        return "ALT";
    default:
        return std::string();
    }
}

void Ky3PlayerDirectEvents::createEngine()
{
    PexaEngine* engine = PexaEngineFactory::get_factory()->create_input_engine(1, nullptr);
    inputEngine = dynamic_cast<PexaInputEngine*>(engine);
    // An engine of another kind is of no use here, and since inputEngine is null nothing else
    // would delete it.
    if (inputEngine == nullptr)
        delete engine;
}

void Ky3PlayerDirectEvents::releaseEngine()
{
    // The elements came from keyboard->lock(), so they are given back before the engine that lists
    // the device is deleted.
    if (keyElements != nullptr && keyboard != nullptr)
        keyboard->unlock();
    keyElements = nullptr;
    keyboard = nullptr;
    keyStates.clear();
    delete inputEngine;
    inputEngine = nullptr;
}

void Ky3PlayerDirectEvents::prepareInitialMap()
{
    if (inputEngine == nullptr)
        return;
    // The first keyboard in the list is used; further ones are not read.
    for (PexaHumanInterfaceDevice* device : inputEngine->devices) {
        if (device != nullptr && device->kind == pxhid_Keyboard) {
            keyboard = device;
            break;
        }
    }
    if (keyboard == nullptr)
        return;
    keyElements = keyboard->lock();
    // Every key starts as up, so a key held during a rebuild is reported as pressed by the next
    // poll.
    if (keyElements != nullptr)
        keyStates.assign(keyElements->size(), false);
}

void Ky3PlayerDirectEvents::rebuildEngine()
{
    releaseEngine();
    createEngine();
    prepareInitialMap();
}

uint16_t Ky3PlayerDirectEvents::modifiers()
{
    // Keeps the low 16 bits, the width of the event's modifiers field; 0 when there is no engine.
    return inputEngine != nullptr ? static_cast<uint16_t>(inputEngine->get_command_keys_status() & 0xFFFF) : 0;
}

void Ky3PlayerDirectEvents::readEvents()
{
    if (Ky3PlayerWindowPanel::windowsAbandoned())
        return;  // the display is gone: nothing to read, the program ends
    bool any = false;
    {
        // Held just for this question and released before the steps below take the active-panel
        // lock.
        Hold list(Ky3PlayerTools::lockPanelListThread, Ky3PlayerTools::unlockPanelListThread);
        any = panels->anyPanel();
    }
    if (!any)
        return;
    processKeyboard();
    processMouseMove();
    processMouseButton();
}

void Ky3PlayerDirectEvents::processKeyboard()
{
    // The elements carry the characters of the layout they were built with.
    // A layout of 0 after another one is a keyboard whose display is gone:
    // a new engine would find no display either (and the program is ending).
    const uint32_t layout = inputEngine != nullptr ? inputEngine->get_keyboard_layout() : 0;
    // The first poll rebuilds the engine even though the constructor made one; later polls do so
    // when the layout changes to another nonzero one.
    if (!polledOnce || (layout != lastLayout && layout != 0)) {
        polledOnce = true;
        rebuildEngine();
        // The new engine tells the layout in its own terms.
        lastLayout = inputEngine != nullptr ? inputEngine->get_keyboard_layout() : 0;
    }
    // Command is left out of the match, so a character key pressed with it is still found; the
    // event itself carries all modifiers.
    const uint16_t combination = modifiers() & (ky3_ModifierShift | ky3_ModifierControl | ky3_ModifierAlt);
    if (keyElements == nullptr)
        return;
    for (std::size_t k = 0; k < keyElements->size() && k < keyStates.size(); ++k) {
        PexaHIDElement* element = (*keyElements)[k].get();
        PexaHIDElementData data;
        element->read_data(data);
        const bool pressed = data.value != 0;
        if (pressed == keyStates[k])
            continue;
        // Stored before the filters below, so a change that is filtered out is not reported late
        // by a following poll.
        keyStates[k] = pressed;
        if (element->kind == pxhide_CharacterKey) {
            // A character element sends just when its modifiers equal those held now. With Shift
            // down, the element for Shift reports the key and the one without modifiers stays
            // silent.
            if (element->modifiers != combination)
                continue;
        } else if (element->alias != element) {
            // An element that refers to another one is skipped, so the key is reported once, by
            // the element that is its own alias.
            continue;
        }
        Ky3PurePlayEvent event;
        event.kind = pressed ? ky3_EventKeyDown : ky3_EventKeyUp;
        // Key events carry no mouse position; -1 in both coordinates marks that.
        event.mouseX = -1.0f;
        event.mouseY = -1.0f;
        event.modifiers = modifiers();
        switch (element->kind) {
        case pxhide_SpecialKey:
            event.key = keywordOfSpecialKey(element->value);
            event.directKey = event.key;
            event.isSpecialKey = true;
            break;
        case pxhide_CommandKey:
            event.key = keywordOfModifier(element->value);
            event.directKey = event.key;
            event.isSpecialKey = true;
            break;
        case pxhide_CharacterKey:
            event.key = pexa_key_character_utf8(element->value);
            // key holds the character of the matched combination, directKey that of the alias
            // element when there is one.
            event.directKey = pexa_key_character_utf8(element->alias != nullptr ? element->alias->value : element->value);
            break;
        default:
            break;
        }
        // Drops unknown codes and element kinds that have no name or character.
        if (event.key.empty())
            continue;
        // Held until deliver returns. The active panel may be null here, in which case deliver
        // gives the key to the first document.
        Hold active = activePanelLock();
        deliver(event, panels->activePanel());
    }
}

void Ky3PlayerDirectEvents::processMouseMove()
{
    if (inputEngine == nullptr)
        return;
    short x = 0;
    short y = 0;
    inputEngine->get_sysmouse_position(x, y);
    if (x == lastMouseX && y == lastMouseY)
        return;
    // Remembered even when no panel is active, so the same position is not reported later when one
    // becomes active.
    lastMouseX = x;
    lastMouseY = y;
    Hold active = activePanelLock();
    // Motion counts as a drag just when the press itself was delivered; a drag begun in another
    // window arrives as plain movement.
    if (Ky3PlayerPanel* panel = panels->activePanel())
        postMouse(pressDelivered ? ky3_EventMouseDragged : ky3_EventMouseMoved, panel);
}

void Ky3PlayerDirectEvents::processMouseButton()
{
    if (inputEngine == nullptr)
        return;
    bool down = inputEngine->mouse_down();
    if (modalDialogBox.load())
        return;
    if (Ky3PlayerClient::menuMode())
        down = false;
    // Only changes go on. buttonDown is stored even if the press is then not delivered, so one
    // press is examined once.
    if (down == buttonDown)
        return;
    buttonDown = down;

    if (!down) {
        {
            Hold active = activePanelLock();
            Ky3PlayerPanel* panel = panels->activePanel();
            // A mouse-up is sent only after a delivered mouse-down, and goes to the panel that is
            // active now.
            if (panel != nullptr && pressDelivered)
                postMouse(ky3_EventLeftMouseUp, panel);
        }
        pressDelivered = false;
        return;
    }

    Ky3PlayerPanel* first = nullptr;
    {
        Hold active = activePanelLock();
        first = panels->activePanel();
        // The usual case: the press is inside the active panel and goes out at once.
        if (first != nullptr && panels->isMouseInsideFrame(first)) {
            postMouse(ky3_EventLeftMouseDown, first);
            pressDelivered = true;
            return;
        }
    }
    {
        Hold list(Ky3PlayerTools::lockPanelListThread, Ky3PlayerTools::unlockPanelListThread);
        if (!panels->isMouseInsideAnyPanel())
            return;  // the click belongs to another window
    }

    // A panel that is not active yet was clicked: its window is being
    // activated on the main thread. Keys and motion go on being polled.
    bool activated = false;
    // The first check comes without a sleep, so at most waitChecks - 1 pauses are taken before
    // giving up. The active-panel lock is released between checks, leaving the main thread free to
    // activate the panel.
    for (int check = 0; check < waitChecks && !activated; ++check) {
        if (check > 0) {
            Ky3PlayerTools::sleep(waitStep);
            processKeyboard();
            processMouseMove();
        }
        Hold active = activePanelLock();
        activated = panels->activePanel() != nullptr;
    }
    if (!activated)
        return;

    const auto start = std::chrono::steady_clock::now();
    Ky3PlayerTools::sleep(waitStep);
    for (;;) {
        {
            Hold active = activePanelLock();
            Ky3PlayerPanel* panel = panels->activePanel();
            // Waits for a panel other than the one active at the press, with the mouse inside it,
            // so the old panel does not receive the click.
            if (panel != nullptr && panel != first && panels->isMouseInsideFrame(panel)) {
                postMouse(ky3_EventLeftMouseDown, panel);
                pressDelivered = true;
            }
        }
        Ky3PlayerTools::sleep(waitStep);
        // After clickWindowMs the press is dropped. The button is not polled during this wait, so
        // a release shows up in a later readEvents, after the mouse-down.
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(clickWindowMs))
            break;
        processKeyboard();
        processMouseMove();
        if (pressDelivered)
            break;
    }
}

void Ky3PlayerDirectEvents::postMouse(int32_t kind, Ky3PlayerPanel* panel)
{
    Ky3PurePlayEvent event;
    event.kind = kind;
    // The caller holds the active-panel lock and passes a panel that is not null.
    panels->getRelativeMousePos(panel, event.mouseX, event.mouseY);
    event.modifiers = modifiers();
    deliver(event, panel);
}

void Ky3PlayerDirectEvents::deliver(Ky3PurePlayEvent& event, Ky3PlayerPanel* panel)
{
    const bool key = event.kind == ky3_EventKeyDown || event.kind == ky3_EventKeyUp;
    // Without an active panel a mouse event has no frame to refer to and is dropped, while key
    // events go on to the first document.
    if (panel == nullptr && !key)
        return;
    if (!panels->ownWindowActive())
        return;  // typed into, or moved over, another application's window
    // Taken while the caller already holds the active-panel lock; code that needs both must keep
    // this order to avoid a deadlock.
    Hold documents(Ky3PlayerTools::lockDocAccessDirectorThread, Ky3PlayerTools::unlockDocAccessDirectorThread);
    Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector;
    if (director == nullptr || director->documents.empty())
        return;
    Ky3PurePlayDocument* target = nullptr;
    if (panel == nullptr) {
        target = director->documents.front();
    } else {
        const auto& running = director->documents;
        // The panel's document is accepted just if it is among the running ones. The pointers are
        // compared before target is used, so a document no longer in the list is not touched.
        if (std::find(running.begin(), running.end(), panel->document) != running.end())
            target = panel->document;
    }
    event.panel = panel;
    if (target != nullptr && target->eventPool != nullptr)
        target->eventPool->addEvent(event);
}
