/*
 * Keeps several window arrangements as property-list dictionaries, one per slot, and switches
 * between them. Capturing writes module windows and the arranged output panels into the current
 * slot. setWorkspace captures the slot being left, turns the chosen slot into a list of
 * VXLWorkSpaceUpdate records, and applies them once the module lock is released. Rectangles here
 * are y-up, so the top of a QRectF holds the bottom edge on screen. Slots must exist, through
 * ensureSlots or readStoredWorkspaces, before slot is called.
 */
#include "VXLMEditorWorkspaces.h"

#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "Ky3PlayerPanel.h"
#include "Ky3PlayerTools.h"
#include "Ky3PlayerWindowPanel.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayEvent.h"
#include "Ky3Window.h"
#include "VXLModule.h"
#include "VXLModuleManager.h"
#include "VXLModuleWindow.h"
#include "VXLPlistValues.h"
#include "VexaloUserDefaults.h"

const char* const VXLMEditorWorkspaces::currentKey = "VXL_MODULES_CURRENT_WS";
const char* const VXLMEditorWorkspaces::slotsKey = "VXL_MODULES_WS";
// Panels and modules share one dictionary per slot. The prefix keeps a module named "Media" apart
// from the panel stored as "___VXUI_Media".
const char* const VXLMEditorWorkspaces::panelPrefix = "___VXUI_";

namespace {

// These names are compared with panel titles and also form the stored keys, so changing one would
// orphan the positions already saved.
const char* const kMainInterface = "MainInterface";
const char* const kPreview = "Preview";
const char* const kMedia = "Media";

bool isArrangedPanel(const std::string& name)
{
    return name == kMainInterface || name == kPreview || name == kMedia;
}

// The name under which a workspace arranges a panel of that title, or empty.
// The main document titles its windows with the program's name before their
// part ("Vexalo Preview") and, while a learn mode is on, the input mode after
// it ("Vexalo Preview - MIDI").
std::string arrangedName(std::string title)
{
    // The mode is cut off before the program name: "Vexalo Preview - MIDI" becomes "Vexalo
    // Preview", then "Preview".
    const std::size_t mode = title.find(" - ");
    if (mode != std::string::npos)
        title.erase(mode);
    const std::string program = "Vexalo ";
    // rfind with position 0 matches at the start only. A bare "Media" passes unchanged, while
    // "Vexalo Other" ends up as an empty string.
    if (title.rfind(program, 0) == 0)
        title.erase(0, program.size());
    return isArrangedPanel(title) ? title : std::string();
}

// Truncated toward zero and kept within 32 bits.
int64_t truncated(double value)
{
    // NaN and infinities become 0, as converting them to an integer has no defined result.
    if (!std::isfinite(value))
        return 0;
    // Limited before the cast: 3000000000.0 gives 2147483647, and -2.7 gives -2.
    return static_cast<int64_t>(std::trunc(std::fmax(-2147483648.0, std::fmin(2147483647.0, value))));
}

// The value of key in a dictionary when it reads as an integer.
bool readInteger(plist_t dict, const char* key, int& value)
{
    // A fresh problem record for each call, so its count speaks of this key alone. On false, value
    // keeps what the caller put there.
    VXLPlistProblems problems;
    VXLPlistReader reader(dict, problems);
    if (!reader.has(key))
        return false;
    const int32_t read = reader.integer(key, 0);
    if (problems.count != 0)
        return false;  // a value of another kind counts as absent
    value = read;
    return true;
}

bool readBoolean(plist_t dict, const char* key, bool& value)
{
    VXLPlistProblems problems;
    VXLPlistReader reader(dict, problems);
    if (!reader.has(key))
        return false;
    const bool read = reader.boolean(key, false);
    if (problems.count != 0)
        return false;
    value = read;
    return true;
}

// The dictionary under key, or null (absent, or of another kind).
plist_t dictionaryEntry(plist_t dict, const std::string& key)
{
    // The node still belongs to the dictionary and must not be freed by the caller.
    plist_t entry = plist_dict_get_item(dict, key.c_str());
    return entry != nullptr && plist_get_node_type(entry) == PLIST_DICT ? entry : nullptr;
}

void postClick(Ky3PlayerPanel* panel, float x, float y)
{
    // Read once, so that the press and the release carry the same modifiers.
    const uint16_t modifiers = Ky3Window::readCommandKeys();
    for (const int32_t kind : {int32_t(ky3_EventLeftMouseDown), int32_t(ky3_EventLeftMouseUp)}) {
        Ky3PurePlayEvent event;
        event.kind = kind;
        event.panel = panel;
        event.mouseX = x;
        event.mouseY = y;
        event.modifiers = modifiers;
        // Taken anew for each of the two events. The panel is checked again for the release, which
        // is dropped if the panel went after the press.
        Ky3PlayerTools::Hold documents(Ky3PlayerTools::lockDocAccessDirectorThread,
                                       Ky3PlayerTools::unlockDocAccessDirectorThread);
        // The panel was found under the panel-list lock, which is no longer
        // held: the render thread may have closed and deleted it since. Its
        // document is read only while the event register still holds it;
        // the document itself stays while its access lock is held.
        Ky3PurePlayDocument* document = nullptr;
        {
            Ky3PlayerTools::Hold live(Ky3PlayerTools::lockEventDirectorThread,
                                      Ky3PlayerTools::unlockEventDirectorThread);
            if (Ky3PlayerPanel::isLiveEventLocked(panel))
                document = panel->document;
        }
        // The register lock is released by now; the document lock alone covers adding the event.
        if (document != nullptr && document->eventPool != nullptr)
            document->eventPool->addEvent(event);
    }
}

}  // namespace

// --- Windows --------------------------------------------------------------------------------------

QRectF VXLWorkspaceWindow::frame() const
{
    // Qt measures y downward from the top of the screen; the flip gives the y-up rectangle that
    // the workspaces store. With neither a widget nor a window the result is an empty rectangle.
    if (widget != nullptr)
        return Ky3Window::flipScreenRect(QRectF(widget->geometry()));
    if (window != nullptr)
        return Ky3Window::flipScreenRect(QRectF(window->geometry()));
    return QRectF();
}

void VXLWorkspaceWindow::setFrame(const QRectF& frame, bool display)
{
    // The way back from frame: flipped to Qt's direction and rounded to whole pixels.
    const QRect geometry = Ky3Window::flipScreenRect(frame).toRect();
    if (widget != nullptr) {
        widget->setGeometry(geometry);
        if (display)
            widget->update();
    } else if (auto* output = qobject_cast<Ky3Window*>(window.data())) {
        output->setFrameDisplay(geometry, display);
    } else if (window != nullptr) {
        // A plain QWindow has no use for display here and takes only the geometry.
        window->setGeometry(geometry);
    }
}

bool VXLWorkspaceWindow::isVisible() const
{
    if (widget != nullptr)
        return widget->isVisible();
    return window != nullptr && window->isVisible();
}

void VXLWorkspaceWindow::makeKeyAndOrderFront()
{
    if (widget != nullptr) {
        widget->show();
        widget->raise();
        widget->activateWindow();
    } else if (window != nullptr) {
        window->show();
        window->raise();
        window->requestActivate();
    }
}

void VXLWorkspaceWindow::orderOut()
{
    if (widget != nullptr)
        widget->hide();
    else if (window != nullptr)
        window->hide();
}

bool VXLWorkspaceWindow::moveInsideScreens()
{
    // Only these two window classes can move themselves back onto a screen. For others false is
    // returned, and apply then skips its size check.
    if (auto* module = qobject_cast<VXLModuleWindow*>(widget.data())) {
        module->moveWindowInsideScreens();
        return true;
    }
    if (auto* output = qobject_cast<Ky3Window*>(window.data())) {
        output->moveWindowInsideScreens();
        return true;
    }
    return false;
}

// --- Workspaces -----------------------------------------------------------------------------------

VXLMEditorWorkspaces::VXLMEditorWorkspaces(VexaloUserDefaults& defaults,
                                           std::function<VXLModuleWindow*(VXLModule*)> windowOf,
                                           std::function<std::vector<VXLWorkspacePanel>()> panels)
    : defaults(defaults), windowOf(std::move(windowOf)), panels(std::move(panels))
{
    // The parameter hides the member of the same name and has been moved from, so the member must
    // be reached through this.
    if (!this->panels)
        this->panels = &VXLMEditorWorkspaces::outputPanels;
}

std::vector<VXLWorkspacePanel> VXLMEditorWorkspaces::outputPanels()
{
    std::vector<VXLWorkspacePanel> found;
    Ky3PlayerTools::Hold list(Ky3PlayerTools::lockPanelListThread, Ky3PlayerTools::unlockPanelListThread);
    for (Ky3PlayerPanel* panel : Ky3PlayerPanel::panelList) {
        VXLWorkspacePanel entry;
        entry.name = arrangedName(Ky3PlayerTools::convertUniString(panel->name));
        if (entry.name.empty())
            continue;
        PexaFloatRect frame{};
        panel->getFrame(frame);
        // left, bottom edge, right, top edge
        entry.frame = QRectF(frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
        // A panel of another class keeps the default window handle but is still listed, so its
        // frame can be captured.
        if (auto* windowed = dynamic_cast<Ky3PlayerWindowPanel*>(panel))
            entry.window = VXLWorkspaceWindow(static_cast<QWindow*>(windowed->window));
        // The lambda keeps a raw panel pointer that may outlive the panel; postClick checks it
        // against the event register before following it.
        entry.click = [panel](float x, float y) { postClick(panel, x, y); };
        found.push_back(std::move(entry));
    }
    return found;
}

void VXLMEditorWorkspaces::readStoredWorkspaces()
{
    // Without a stored number the stored slots are not read either; ensureSlots makes empty ones
    // later.
    VexaloPlist index = defaults.objectForKey(currentKey);
    if (!index)
        return;
    int stored = 0;
    double value = 0;
    if (VXLPlistReader::toReal(index.get(), value))
        stored = static_cast<int>(std::fmax(0.0, std::fmin(slotCount - 1.0, std::trunc(value))));
    else
        std::fprintf(stderr, "Vexalo - the stored workspace number is not a number; workspace 1 is used\n");
    current = stored;

    VexaloPlist stored_slots = defaults.objectForKey(slotsKey);
    // Built to exactly slotCount entries whatever was stored: missing or wrong items become empty
    // dictionaries and surplus ones are dropped. This is what lets slot index without a check.
    VexaloPlist made(plist_new_array());
    int mended = 0;
    const bool isArray = stored_slots && plist_get_node_type(stored_slots.get()) == PLIST_ARRAY;
    const uint32_t size = isArray ? plist_array_get_size(stored_slots.get()) : 0;
    for (uint32_t i = 0; i < static_cast<uint32_t>(slotCount); ++i) {
        plist_t item = i < size ? plist_array_get_item(stored_slots.get(), i) : nullptr;
        if (item != nullptr && plist_get_node_type(item) == PLIST_DICT) {
            // The item belongs to the stored array, which is released at the end of this method,
            // so the new array needs its own copy.
            plist_array_append_item(made.get(), plist_copy(item));
        } else {
            plist_array_append_item(made.get(), plist_new_dict());
            ++mended;
        }
    }
    if (mended != 0 || size > static_cast<uint32_t>(slotCount))
        std::fprintf(stderr, "Vexalo - the stored workspaces were incomplete or damaged; %d of %d were emptied\n",
                     mended, slotCount);
    slotArray = std::move(made);
}

void VXLMEditorWorkspaces::ensureSlots()
{
    // Slots that were read or made earlier are kept.
    if (slotArray)
        return;
    slotArray.reset(plist_new_array());
    for (int i = 0; i < slotCount; ++i)
        plist_array_append_item(slotArray.get(), plist_new_dict());
}

plist_t VXLMEditorWorkspaces::slot(int index) const
{
    // The node is borrowed from slotArray, which must be set; it becomes invalid when the array is
    // replaced.
    return plist_array_get_item(slotArray.get(), static_cast<uint32_t>(index));
}

void VXLMEditorWorkspaces::captureModules(plist_t into)
{
    // Callers hold the module lock for this walk. Entries of modules no longer in the list are
    // left in the slot, so a module that returns under the same name finds its place again.
    for (VXLModule* module : VXLModuleManager::modules) {
        plist_t entry = plist_new_dict();
        VXLModuleWindow* window = windowOf ? windowOf(module) : nullptr;
        if (window != nullptr) {
            const QRectF frame = VXLWorkspaceWindow(window).frame();
            VXLPlistWrite::boolean(entry, "VISIBLE", window->isVisible());
            VXLPlistWrite::boolean(entry, "MINIMIZED", window->minimized);
            VXLPlistWrite::integer(entry, "X", truncated(frame.x()));
            VXLPlistWrite::integer(entry, "Y", truncated(frame.y()));
            // Both edges are kept: a window at y 100 with height 300 stores Y 100 and TY 400.
            // setWorkspace prefers TY, so a window whose height has changed keeps its top edge.
            VXLPlistWrite::integer(entry, "TY", truncated(frame.y() + frame.height()));
        } else {
            // No position is written, so switching back to this slot leaves the place of a window
            // made later alone.
            VXLPlistWrite::boolean(entry, "VISIBLE", false);
        }
        VXLPlistWrite::boolean(entry, "RUNNING", module->currentState == vxl_ModulePlaying);
        // The name is the key, so of two modules with the same name the later one overwrites the
        // entry.
        plist_dict_set_item(into, Ky3PlayerTools::convertUniString(module->name).c_str(), entry);
    }
}

void VXLMEditorWorkspaces::capturePanels(plist_t into)
{
    for (const VXLWorkspacePanel& panel : panels()) {
        // The panel source can be supplied from outside, so the names are checked here again.
        if (!isArrangedPanel(panel.name))
            continue;
        const int64_t left = truncated(panel.frame.left());
        const int64_t bottom = truncated(panel.frame.top());  // y-up: the rectangle's top is the bottom edge
        // Edges are truncated first and sizes taken from them: left 10.6 and width 100.6 give
        // edges 10 and 111 and a W of 101, so X plus W meets the stored right edge.
        const int64_t right = truncated(panel.frame.left() + panel.frame.width());
        const int64_t top = truncated(panel.frame.top() + panel.frame.height());
        plist_t entry = plist_new_dict();
        if (panel.name == kMainInterface) {
            // Only the top left corner is kept; the size of the main interface is not stored.
            VXLPlistWrite::integer(entry, "X", left);
            VXLPlistWrite::integer(entry, "TY", top);
        } else if (panel.name == kMedia) {
            VXLPlistWrite::integer(entry, "X", left);
            // The right edge is what setWorkspace looks for first; X serves when RX is absent.
            VXLPlistWrite::integer(entry, "RX", right);
            VXLPlistWrite::integer(entry, "Y", bottom);
        } else {
            VXLPlistWrite::integer(entry, "X", left);
            VXLPlistWrite::integer(entry, "Y", bottom);
            VXLPlistWrite::integer(entry, "W", right - left);
            VXLPlistWrite::integer(entry, "H", top - bottom);
        }
        plist_dict_set_item(into, (std::string(panelPrefix) + panel.name).c_str(), entry);
    }
}

void VXLMEditorWorkspaces::saveWorkspaceState()
{
    {
        // Guards the module list during the walk; the panels are captured after it is released.
        Ky3PlayerTools::Hold modules(VXLModuleManager::lock, VXLModuleManager::unlock);
        ensureSlots();
        captureModules(slot(current));
    }
    capturePanels(slot(current));
}

void VXLMEditorWorkspaces::saveWorkspaceStateAndStore()
{
    saveWorkspaceState();
    storeDefaults();
}

void VXLMEditorWorkspaces::storeDefaults()
{
    // Needs slotArray, which saveWorkspaceState and setWorkspace have made sure of before they get
    // here.
    VexaloPlist index(plist_new_uint(static_cast<uint64_t>(current)));
    defaults.setObject(index.get(), currentKey);
    defaults.setObject(slotArray.get(), slotsKey);
}

void VXLMEditorWorkspaces::setWorkspace(int index)
{
    // Choosing the current workspace again does nothing: it neither captures nor restores.
    if (index < 0 || index >= slotCount || index == current)
        return;
    std::vector<VXLWorkSpaceUpdate> changes;
    plist_t chosen = nullptr;
    {
        Ky3PlayerTools::Hold modules(VXLModuleManager::lock, VXLModuleManager::unlock);
        ensureSlots();
        // The workspace being left is captured while current still points to it; after the switch
        // its layout would land in the wrong slot.
        captureModules(slot(current));
        capturePanels(slot(current));
        current = index;
        chosen = slot(current);

        for (VXLModule* module : VXLModuleManager::modules) {
            const std::string name = Ky3PlayerTools::convertUniString(module->name);
            plist_t entry = dictionaryEntry(chosen, name);
            if (entry == nullptr) {
                // A module this workspace does not know yet gets an entry that hides it, and the
                // entry stays in the slot for later switches.
                entry = plist_new_dict();
                VXLPlistWrite::boolean(entry, "VISIBLE", false);
                plist_dict_set_item(chosen, name.c_str(), entry);
            }
            VXLModuleWindow* window = windowOf ? windowOf(module) : nullptr;
            if (window == nullptr)
                continue;
            VXLWorkSpaceUpdate change;
            change.window = VXLWorkspaceWindow(window);
            const QRectF frame = change.window.frame();
            int x = 0, y = 0;
            // A stored right edge wins over the left one. captureModules writes no RX, so entries
            // made here take the X branch.
            bool hasX = readInteger(entry, "RX", x);
            if (hasX)
                change.flags |= VXLWorkSpaceUpdate::xIsRightEdge;
            else
                hasX = readInteger(entry, "X", x);
            bool hasY = readInteger(entry, "TY", y);
            if (hasY)
                change.flags |= VXLWorkSpaceUpdate::yIsTopEdge;
            else
                hasY = readInteger(entry, "Y", y);
            // Half a position counts as none, and the window then stays where it is.
            if (hasX && hasY) {
                change.x = x;
                change.y = y;
                change.flags |= VXLWorkSpaceUpdate::positionGiven;
                // The module keeps the origin its window will have (an edge
                // given is turned into the origin with the window's size).
                const double width = frame.width(), height = frame.height();
                module->windowX = static_cast<float>(change.flags & VXLWorkSpaceUpdate::xIsRightEdge ? x - width : x);
                // With TY 400 and a window 300 high, windowY becomes 100.
                module->windowY = static_cast<float>(change.flags & VXLWorkSpaceUpdate::yIsTopEdge ? y - height : y);
                module->windowUnplaced = false;
                module->preferencesDirty = true;
            }
            bool visible = false;
            if (readBoolean(entry, "VISIBLE", visible)) {
                change.visible = visible;
                change.flags |= VXLWorkSpaceUpdate::visibilityGiven;
                // showInitiallyVisibleWindows goes by this same field, so it must agree with the
                // workspace.
                module->windowHidden = !visible;
                module->preferencesDirty = true;
            }
            bool minimized = false;
            if (readBoolean(entry, "MINIMIZED", minimized))
                window->minimize(minimized);
            changes.push_back(std::move(change));
        }
    }

    for (const VXLWorkspacePanel& panel : panels()) {
        if (!isArrangedPanel(panel.name))
            continue;
        plist_t entry = dictionaryEntry(chosen, std::string(panelPrefix) + panel.name);
        if (entry == nullptr)
            continue;
        VXLWorkSpaceUpdate change;
        int x = 0, y = 0;
        bool hasX = false, hasY = false;
        // RX is tried for the media panel alone; without it the panel falls back to X as a left
        // edge.
        if (panel.name == kMedia && readInteger(entry, "RX", x)) {
            hasX = true;
            change.flags |= VXLWorkSpaceUpdate::xIsRightEdge;
        } else {
            hasX = readInteger(entry, "X", x);
        }
        if (panel.name == kMainInterface) {
            hasY = readInteger(entry, "TY", y);
            change.flags |= VXLWorkSpaceUpdate::yIsTopEdge;
        } else {
            hasY = readInteger(entry, "Y", y);
        }
        // A panel without both coordinates is skipped entirely, even if a size was stored.
        if (!hasX || !hasY)
            continue;
        change.window = panel.window;
        change.x = x;
        change.y = y;
        change.flags |= VXLWorkSpaceUpdate::positionGiven;
        int width = 0, height = 0;
        // Only the preview gets its size back, and only when both numbers are there. The click
        // goes with the size, so a record without one does not click.
        if (panel.name == kPreview && readInteger(entry, "W", width) && readInteger(entry, "H", height)) {
            change.width = width;
            change.height = height;
            change.flags |= VXLWorkSpaceUpdate::sizeGiven;
            change.click = panel.click;
        }
        changes.push_back(std::move(change));
    }

    // Runs without the module lock, since showing and moving windows can call back into code that
    // takes it. Module windows come first, then panels.
    for (const VXLWorkSpaceUpdate& change : changes)
        apply(change);
    // Writes the slot just left along with the new current number.
    storeDefaults();
}

void VXLMEditorWorkspaces::apply(const VXLWorkSpaceUpdate& change)
{
    // The record is const and the window methods change their object, so a copy of the handle is
    // used.
    VXLWorkspaceWindow window = change.window;
    if (!window.exists())
        return;
    const QRectF before = window.frame();
    const bool positionGiven = change.flags & VXLWorkSpaceUpdate::positionGiven;
    const bool sizeGiven = change.flags & VXLWorkSpaceUpdate::sizeGiven;
    const double x = change.x, y = change.y, width = change.width, height = change.height;
    bool moved = false, wholeFrame = false;
    if (positionGiven && (x != before.x() || y != before.y())) {
        // With a size given, x and y are taken as the origin and the old size plays no part.
        if (sizeGiven) {
            window.setFrame(QRectF(x, y, width, height), true);
            wholeFrame = true;
        } else if (change.flags & VXLWorkSpaceUpdate::xIsRightEdge) {
            // The right edge becomes the origin: RX 800 with a width of 300 puts the left edge at
            // 500.
            window.setFrame(QRectF(x - before.width(), y, before.width(), before.height()), false);
        } else if (change.flags & VXLWorkSpaceUpdate::yIsTopEdge) {
            // TY 900 with a height of 200 puts the bottom edge at 700.
            window.setFrame(QRectF(x, y - before.height(), before.width(), before.height()), false);
        } else {
            window.setFrame(QRectF(x, y, before.width(), before.height()), false);
        }
        // This branch is reached when the position already fits or none was given, and resizes
        // about the current origin.
        moved = true;
    } else if (sizeGiven && (width != before.width() || height != before.height())) {
        window.setFrame(QRectF(before.x(), before.y(), width, height), true);
        moved = wholeFrame = true;
    }
    // Clicks once the new frame is set, one unit inside the right edge and one above the bottom:
    // at x 639 for a width of 640.
    if (wholeFrame && change.click)
        change.click(static_cast<float>(width - 1), 1.0f);

    if (moved && window.moveInsideScreens()) {
        // Moving a window back onto a screen may have changed its size. The wanted size is then
        // restored at the new origin, and the position is checked once more because the larger
        // frame may stick out again.
        const QSizeF wanted = sizeGiven ? QSizeF(width, height) : before.size();
        const QRectF now = window.frame();
        if (now.size() != wanted) {
            window.setFrame(QRectF(now.topLeft(), wanted), false);
            window.moveInsideScreens();
        }
    }

    // Comes last, so a hidden window is already in place when it appears. A window whose
    // visibility already fits is left alone and not raised again.
    if ((change.flags & VXLWorkSpaceUpdate::visibilityGiven) && change.visible != window.isVisible()) {
        if (change.visible)
            window.makeKeyAndOrderFront();
        else
            window.orderOut();
    }
}
