// The keyboard and mouse poller of the direct-input thread. It receives no
// window-system events: each readEvents call compares the state of every key,
// of the mouse position and of the left button with the state seen at the
// call before, and posts one Ky3PurePlayEvent per change into the event queue
// of the document that owns the active output panel. The document's next play
// step runs its keyDown, keyUp, mouseDown, mouseUp, mouseMoved and
// mouseDragged handlers with them.
//
// Keys are named as scripts know them: a character key by the character it
// types with the modifiers held (its "directKey" the character without shift
// or alt), special and modifier keys by the upper-case words of keywordOf.
// With control held no character key posts anything; command does not change
// what a key types.
//
// Lock order when posting: the active-panel lock, then the document-list
// lock (and inside addEvent the event lock); the panel-list lock is taken
// alone. Nothing is posted while another application's window is the
// active one: keys typed there belong to it. Key events without an active
// panel (another window of the program is active) go to the first running
// document, with no panel; mouse events without one are dropped.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "PexaInputEngine.h"

class Ky3PlayerPanel;
class Ky3PurePlayEvent;

class Ky3PlayerDirectEvents {
public:
    // What the poller asks of the output panels.
    class ActiveWindowQuery;
    class Panels {
    public:
        Panels();
        virtual ~Panels();
        // Whether any output panel exists (the caller holds the panel-list lock).
        virtual bool anyPanel() = 0;
        // The active panel, or null (the caller holds the active-panel lock).
        virtual Ky3PlayerPanel* activePanel() = 0;
        // Whether the mouse lies in the panel's frame.
        virtual bool isMouseInsideFrame(Ky3PlayerPanel* panel) = 0;
        // Whether the mouse lies in the frame of any panel (the caller holds
        // the panel-list lock).
        virtual bool isMouseInsideAnyPanel() = 0;
        // The mouse position relative to the panel.
        virtual void getRelativeMousePos(Ky3PlayerPanel* panel, float& x, float& y) = 0;
        // Whether one of the program's own windows is the active window: a
        // full-screen output shows, or the display of useXDisplay names one
        // of the program's windows active (asked on the calling thread's
        // connection, opened on first use), or without such a display,
        // focusWindowIsOwn.
        virtual bool ownWindowActive();

    private:
        std::unique_ptr<ActiveWindowQuery> query;
    };

    // The player's own panels: the panel list, the active panel and each
    // panel's answers about the mouse.
    static std::unique_ptr<Panels> outputPanels();

    // Makes the input engine (the engine factory's, id 1, no window) and
    // takes the keyboard's elements. The panels are reached through panels.
    explicit Ky3PlayerDirectEvents(std::unique_ptr<Panels> panels);
    // Gives the keyboard's elements back and deletes the input engine.
    virtual ~Ky3PlayerDirectEvents();
    Ky3PlayerDirectEvents(const Ky3PlayerDirectEvents&) = delete;
    Ky3PlayerDirectEvents& operator=(const Ky3PlayerDirectEvents&) = delete;

    // One poll: keyboard, mouse motion, mouse button, when any panel exists.
    virtual void readEvents();
    void processKeyboard();
    void processMouseMove();
    void processMouseButton();

    // Finds the keyboard and takes its elements; every key counts as up.
    void prepareInitialMap();
    // A new input engine and new elements (after a layout change).
    void rebuildEngine();

    // The keyword of a special key code (1 to 36) or of a modifier bit (1,
    // 2, 4, 8); empty for any other.
    static std::string keywordOfSpecialKey(uint32_t code);
    static std::string keywordOfModifier(uint32_t bit);

    // Set by the script dialogs while they run modally: the button is not
    // looked at meanwhile.
    static std::atomic<bool> modalDialogBox;
    // Whether the program's focus window is one of its own windows (the main
    // thread sets it whenever Qt's focus window changes, which follows the
    // window manager's active window). The player's panels read it when they
    // have no X display to ask.
    static std::atomic<bool> focusWindowIsOwn;
    // The X display the program's windows live on and the identifiers of its
    // own windows (those whose id masked with ~idMask is idBase: the ones
    // its connection made). The player's panels ask that display, on a
    // connection of the poller's own, which window is active: the window
    // manager's _NET_ACTIVE_WINDOW, else the input focus. Set before the
    // poller starts; an empty name leaves focusWindowIsOwn to decide.
    static void useXDisplay(const std::string& name, unsigned long idBase, unsigned long idMask);
    // The press waits: up to waitChecks checks for a panel to become active,
    // then up to clickWindowMs for the click to reach it, each step
    // sleeping waitStep seconds.
    static constexpr int waitChecks = 100;
    static constexpr double waitStep = 0.04;
    static constexpr long clickWindowMs = 500;

private:
    void releaseEngine();
    void createEngine();
    // Posts event to panel's document when that document runs; a key event
    // without a panel goes to the first running document. The caller holds
    // the active-panel lock; this takes the document-list lock.
    void deliver(Ky3PurePlayEvent& event, Ky3PlayerPanel* panel);
    // Posts a mouse event of kind to panel with the panel-relative position
    // (the caller holds the active-panel lock).
    void postMouse(int32_t kind, Ky3PlayerPanel* panel);
    uint16_t modifiers();

    std::unique_ptr<Panels> panels;
    PexaInputEngine* inputEngine = nullptr;
    PexaHIDElementList* keyElements = nullptr;
    PexaHumanInterfaceDevice* keyboard = nullptr;
    std::vector<bool> keyStates;
    int16_t lastMouseX = -1;  // 65535 as 16 bits: the first poll sees a move
    int16_t lastMouseY = -1;
    bool buttonDown = false;
    bool pressDelivered = false;
    bool polledOnce = false;
    uint32_t lastLayout = 0;
};
