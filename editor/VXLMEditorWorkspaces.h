// The module editor's window workspaces: eight stored arrangements of the
// module windows and of three windows of the main interface ("MainInterface",
// "Preview" and "Media"), one of them current.
//
// Stored in the user defaults as "VXL_MODULES_CURRENT_WS" (the current slot,
// 0 to 7) and "VXL_MODULES_WS" (an array of 8 dictionaries). A slot holds an
// entry per module name ("VISIBLE", "MINIMIZED", "X", "Y", "TY", "RUNNING";
// "RX" is read, never written) and an entry per panel, "___VXUI_" + the
// panel's name ("MainInterface": "X", "TY"; "Media": "X", "RX", "Y";
// "Preview": "X", "Y", "W", "H"). Every number is a screen coordinate with y
// upwards, truncated toward zero; windows are read and placed through
// Ky3Window::flipScreenRect, the one place where y-up frames meet Qt's.
//
// Switching stores the present arrangement into the current slot, then
// places the windows as the chosen slot says (a module the slot does not
// know is hidden there) and writes both keys. Main thread only. Lock order:
// the module lock, then the panel-list lock; windows are changed after both
// are released.
#pragma once

#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <string>
#include <vector>

#include "VexaloPropertyList.h"

class Ky3PlayerPanel;
class VXLModule;
class VXLModuleWindow;
class VexaloUserDefaults;

// A window a workspace places: a module window (a top-level widget) or an
// output panel's window. Frames are y-up screen frames.
class VXLWorkspaceWindow {
public:
    VXLWorkspaceWindow() = default;
    explicit VXLWorkspaceWindow(QWidget* widget) : widget(widget) {}
    explicit VXLWorkspaceWindow(QWindow* window) : window(window) {}

    bool exists() const { return widget != nullptr || window != nullptr; }
    QRectF frame() const;
    // The whole frame (redisplayed when display is set).
    void setFrame(const QRectF& frame, bool display);
    bool isVisible() const;
    // Brought to the front and made active, or hidden.
    void makeKeyAndOrderFront();
    void orderOut();
    // Module windows and output panel windows come back within reach of the
    // user; true for those two kinds.
    bool moveInsideScreens();

private:
    QPointer<QWidget> widget;
    QPointer<QWindow> window;
};

// One output panel as a switch sees it.
struct VXLWorkspacePanel {
    std::string name;
    QRectF frame;  // y-up: x, bottom edge, width, height
    VXLWorkspaceWindow window;
    // Posts a left button down, then up, at (x, y) of the panel (y-up from
    // the bottom left of its content) into the panel's document.
    std::function<void(float x, float y)> click;
};

// A window change collected during a switch and applied afterwards.
struct VXLWorkSpaceUpdate {
    enum : int {
        positionGiven = 1,
        visibilityGiven = 2,
        sizeGiven = 4,
        yIsTopEdge = 8,
        xIsRightEdge = 16,
    };
    VXLWorkspaceWindow window;
    std::function<void(float x, float y)> click;  // the "Preview" panel with a size, else empty
    bool visible = false;
    int x = 0, y = 0, width = 0, height = 0;
    int flags = 0;
};

class VXLMEditorWorkspaces {
public:
    static constexpr int slotCount = 8;
    static const char* const currentKey;  // "VXL_MODULES_CURRENT_WS"
    static const char* const slotsKey;    // "VXL_MODULES_WS"
    static const char* const panelPrefix;  // "___VXUI_"

    // windowOf: the module's window, or null. panels: the output panels,
    // read under the panel-list lock (outputPanels when empty).
    VXLMEditorWorkspaces(VexaloUserDefaults& defaults, std::function<VXLModuleWindow*(VXLModule*)> windowOf,
                         std::function<std::vector<VXLWorkspacePanel>()> panels = {});

    // When the editor's window is loaded: the stored slots and current index,
    // when the index is stored. A slots value that is not an array of eight
    // dictionaries is padded with empty ones (items that are no dictionary
    // become empty) and cut to eight; the index is clamped to 0 to 7.
    void readStoredWorkspaces();
    // The present arrangement into the current slot (memory only).
    void saveWorkspaceState();
    // At quit: the capture, then both keys written.
    void saveWorkspaceStateAndStore();
    // The workspace menu's item k (1 to 8) chooses slot k - 1.
    void setWorkspace(int index);
    int currentWorkspace() const { return current; }
    bool isWorkspaceItemChecked(int item) const { return item - 1 == current; }

    // The slots (null before the first read, capture or switch).
    plist_t workspaceSlots() const { return slotArray.get(); }

    // The program's output panels that workspaces arrange, under the
    // panel-list lock, each named by its part: a panel titled "Preview",
    // "Vexalo Preview" or "Vexalo Preview - MIDI" is the "Preview".
    static std::vector<VXLWorkspacePanel> outputPanels();
    // Applies one change (exposed for the editor's own moves).
    static void apply(const VXLWorkSpaceUpdate& change);

private:
    void ensureSlots();
    plist_t slot(int index) const;
    void captureModules(plist_t into);
    void capturePanels(plist_t into);
    void storeDefaults();

    VexaloUserDefaults& defaults;
    std::function<VXLModuleWindow*(VXLModule*)> windowOf;
    std::function<std::vector<VXLWorkspacePanel>()> panels;
    int current = 0;
    VexaloPlist slotArray;
};
