/*
 * Implements one panel of a module window: it builds control views from the module's control
 * descriptions, stacks and positions them, paints the title bar and handles mouse input and
 * palette drops. The views are Qt children of the panel and can be rebuilt from the descriptions.
 * Play transitions are queued under a lock and carried out by the panel's own timer. While a
 * project's state is shown for a module that does not play, values the user moves are written into
 * the module's pending state. Descriptions, layout and hit tests use y-up coordinates, with the
 * title bar at the upper edge.
 */
#include <Python.h>

#include "VXLUIInstance.h"

#include <QApplication>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <cmath>
#include <cstdio>

#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3Utility.h"
#include "PexaARGBColor.h"
#include "PexaCanvas.h"
#include "VXLCtrl.h"
#include "VXLCtrlDrawView.h"
#include "VXLCtrlFactory.h"
#include "VXLDragDropControlView.h"
#include "VXLFrameViews.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleEditorServices.h"
#include "VXLModuleManager.h"
#include "VXLPlistValues.h"
#include "VXLViewGeometry.h"

namespace {

// Height of the title strip. Sub-views are kept below height() - kTitleBar, and a minimized window
// is exactly this tall.
const int kTitleBar = 22;

QColor rgb(int r, int g, int b, double alpha)
{
    return QColor::fromRgbF(r / 255.0f, g / 255.0f, b / 255.0f, static_cast<float>(alpha));
}

void fill(QPainter& painter, double x, double y, double w, double h, const QColor& color)
{
    painter.fillRect(QRectF(x, y, w, h), color);
}

// The description settings a palette kind gives a new control.
struct PaletteKind {
    const char* kind;
    int type;
    const char* caption;  // null: the description's own
    // Sets default values 0 and 1 to 1.0 and value 2 to 0.0, and chooses the preview media mode.
    bool buttonDefaults;
    bool autoSerialize;
};

// Looked up by the lower-case text a palette drop carries, so the kinds here must be lower case.
// The entries roundboxb2 to roundboxb4 rely on their types following vxl_CtrlRoundBox1 without a
// gap.
const PaletteKind kPaletteKinds[] = {
    {"slider", vxl_CtrlHSlider, nullptr, false, true},
    {"vslider", vxl_CtrlVSlider, nullptr, false, true},
    {"knob", vxl_CtrlKnob, nullptr, false, true},
    {"cknob", vxl_CtrlCKnob, nullptr, false, true},
    {"button", vxl_CtrlButton, "button", true, true},
    {"mediabutton", vxl_CtrlButton, "media", true, true},
    {"radio", vxl_CtrlRadio, "radio", true, true},
    {"checkbox", vxl_CtrlCheckbox, "checkbox", true, true},
    {"colorpick", vxl_CtrlColorPicker, nullptr, false, false},
    {"colorsyspick", vxl_CtrlSysColorPicker, nullptr, false, true},
    {"ccolorpick", vxl_CtrlCColorPicker, nullptr, false, false},
    {"graypick", vxl_CtrlGrayPicker, nullptr, false, true},
    {"pad", vxl_CtrlPad, nullptr, false, true},
    {"captionw", vxl_CtrlCaptionW, nullptr, false, false},
    {"captiong", vxl_CtrlCaptionG, nullptr, false, false},
    {"captionb", vxl_CtrlCaptionB, nullptr, false, false},
    {"numfield", vxl_CtrlNumField, nullptr, false, true},
    {"textfield", vxl_CtrlTextField, "", false, true},
    {"textcaptionw", vxl_CtrlTextCaptionW, "Text Caption", false, false},
    {"textcaptiong", vxl_CtrlTextCaptionG, "Text Caption", false, false},
    {"textcaptionb", vxl_CtrlTextCaptionB, "Text Caption", false, false},
    {"roundboxb1", vxl_CtrlRoundBox1, nullptr, false, false},
    {"roundboxb2", vxl_CtrlRoundBox1 + 1, nullptr, false, false},
    {"roundboxb3", vxl_CtrlRoundBox1 + 2, nullptr, false, false},
    {"roundboxb4", vxl_CtrlRoundBox1 + 3, nullptr, false, false},
    {"roundboxb5", vxl_CtrlRoundBox5, nullptr, false, false},
    {"linehb", vxl_CtrlHLineB, nullptr, false, false},
    {"linehg", vxl_CtrlHLineG, nullptr, false, false},
    {"linevb", vxl_CtrlVLineB, nullptr, false, false},
    {"linevg", vxl_CtrlVLineG, nullptr, false, false},
    {"listbox", vxl_CtrlListBox, nullptr, false, true},
    {"drawview", vxl_CtrlDrawView, nullptr, false, false},
};

}  // namespace

std::function<void()> VXLUIInstance::textFieldModeChanged;

std::vector<QString> VXLUIInstance::paletteKinds()
{
    std::vector<QString> kinds;
    for (const PaletteKind& entry : kPaletteKinds)
        kinds.push_back(QString::fromLatin1(entry.kind));
    return kinds;
}

VXLModuleControl* VXLUIInstance::newPaletteControl(const QString& name)
{
    const std::string kind = name.toLower().toStdString();
    const PaletteKind* entry = nullptr;
    for (const PaletteKind& candidate : kPaletteKinds)
        if (kind == candidate.kind)
            entry = &candidate;
    // An unknown kind returns before anything is allocated.
    if (entry == nullptr)
        return nullptr;
    auto* description = new VXLModuleControl();
    description->type = entry->type;
    if (entry->caption != nullptr)
        description->caption = PexaUniString(entry->caption);
    if (entry->buttonDefaults) {
        description->defaultValue[0] = description->defaultValue[1] = 1.0;
        description->defaultValue[2] = 0.0;
        description->previewMediaMode = kind == "mediabutton" ? 1 : 0;
    }
    if (kind == "radio")
        description->excGroup = PexaUniString("group 1");
    if (kind == "checkbox")
        description->toggleMode = true;
    if (kind == "colorsyspick")
        for (int i = 0; i < 4; ++i)
            description->defaultValue[i] = 1.0;
    description->setAutoSerialize(entry->autoSerialize);
    // A control's MESSAGE handler runs only for a control with a message:
    // the kinds that send values (and drawing areas, their mouse) get the
    // one the shipped modules use.
    if (description->getNValues() > 0 || entry->type == vxl_CtrlDrawView)
        description->scriptMessage = PexaUniString(kNewControlMessage);
    return description;
}

VXLUIInstance::VXLUIInstance(QWidget* parent) : QWidget(parent)
{
    setAcceptDrops(true);
    setFocusPolicy(Qt::StrongFocus);
    timer = new QTimer(this);
    // This timer is what carries out queued play transitions, so one takes effect up to about 100
    // ms after it was noted, and not at all once killNow has deleted the timer.
    timer->setInterval(100);
    connect(timer, &QTimer::timeout, this, &VXLUIInstance::periodical);
    timer->start();
}

VXLUIInstance::~VXLUIInstance()
{
    // The control views go with the QWidget teardown, after this panel's
    // own members: they must not reach back into it.
    for (VXLCtrl* view : findChildren<VXLCtrl*>())
        if (view->itsInstance == this)
            view->itsInstance = nullptr;
}

// Returns a snapshot of the direct children, so a caller may detach or delete views while walking
// it, as updateAllForModule does.
std::vector<VXLCtrl*> VXLUIInstance::controlViews() const
{
    std::vector<VXLCtrl*> views;
    for (QObject* child : children())
        if (auto* view = qobject_cast<VXLCtrl*>(child))
            views.push_back(view);
    return views;
}

std::vector<QWidget*> VXLUIInstance::subviews() const
{
    std::vector<QWidget*> views;
    // Also takes in widgets that are not controls, such as the selection band, but leaves out
    // children that are top-level windows of their own.
    for (QObject* child : children())
        if (auto* view = qobject_cast<QWidget*>(child); view != nullptr && !view->isWindow())
            views.push_back(view);
    return views;
}

// --- Controls ---------------------------------------------------------------------------------

VXLCtrl* VXLUIInstance::addNewView(VXLModuleControl* description)
{
    if (description == nullptr || description->type <= vxl_CtrlNone || description->type >= vxl_CtrlTypeCount)
        return nullptr;
    const QRectF frame(description->x, description->y, description->width, description->height);
    VXLCtrl* view = VXLCtrlFactory::make(frame, description, this);
    // The view is given its panel, module and edit mode before it registers and enters play, so
    // that those steps find them set.
    view->itsInstance = this;
    view->module = module;
    view->setEditMode(editMode);
    view->registerToReverseDict();
    view->show();
    // A view made while the panel plays must be switched here: updateEnterPlay returns early when
    // playMode is already set, so no later command would reach this view.
    if (playMode)
        view->enterPlay();
    // This has to follow show(), which would otherwise make a hidden control visible again.
    if (description->hidden)
        view->setVisible(false);
    // Qt puts a new child on top of its siblings, so the selection band is raised above it again.
    bringSelectViewToFront();
    return view;
}

void VXLUIInstance::updateAllForModule(VXLModule* newModule)
{
    module = newModule;
    for (VXLCtrl* view : controlViews()) {
        // Detaching the view first takes it out of the panel's children before it is stopped.
        // itsInstance stays set through killNow and is cleared before the delete, so that the
        // view's destructor does not reach back into the panel.
        view->setParent(nullptr);
        view->killNow();
        view->itsInstance = nullptr;
        delete view;
    }
    if (module == nullptr)
        return;
    // Views are made in list order, so where two controls overlap the later description lies on
    // top.
    for (VXLModuleControl* description : module->controls)
        addNewView(description);
    if (editMode)
        checkAllSubViewsPosition();
}

// Restacks the panel without rebuilding it, so existing views keep their state. Raising the views
// in list order leaves the last one on top: for controls A, B and C, C ends above B and B above A.
// A description without a view gets one on the way. Widgets that are not controls are remembered
// beforehand and raised at the end, which keeps them above the controls in their former order.
void VXLUIInstance::arrangeViews()
{
    if (module == nullptr)
        return;
    std::vector<QWidget*> above;
    for (QWidget* view : subviews())
        if (qobject_cast<VXLCtrl*>(view) == nullptr)
            above.push_back(view);
    for (VXLModuleControl* description : module->controls) {
        VXLCtrl* view = controlToView(description);
        if (view == nullptr)
            view = addNewView(description);
        if (view != nullptr) {
            view->raise();
            view->setVisible(!description->hidden);
        }
    }
    for (QWidget* view : above)
        view->raise();
}

void VXLUIInstance::setTitle(const std::string& title)
{
    // Dropped first, so an empty title leaves a null image, which paintEvent does not draw.
    titleTextImage = QImage();
    if (!title.empty()) {
        PexaCanvas canvas;
        const PexaFARGBColor colour{138.0f / 255, 145.0f / 255, 154.0f / 255, 1.0f};
        VXLModuleManager::stringToCanvas(Ky3PlayerTools::convertToUniString(title.c_str()), &canvas, &colour);
        titleTextImage = Ky3Utility::generateNSImageFromCanvas(&canvas);
    }
    update();
}

VXLCtrl* VXLUIInstance::controlToView(VXLModuleControl* description)
{
    if (description == nullptr)
        return nullptr;
    for (VXLCtrl* view : controlViews())
        if (view->control == description)
            return view;
    return nullptr;
}

VXLCtrl* VXLUIInstance::findControl(int controlID)
{
    std::lock_guard<std::recursive_mutex> hold(reverseMap_Lock);
    // The map's key is the ID as decimal text: control 7 is found under "7". The lock covers the
    // lookup alone, so it does not keep the returned view alive.
    auto found = ctrlDesc2CtrlDict.find(std::to_string(controlID));
    return found == ctrlDesc2CtrlDict.end() ? nullptr : found->second;
}

void VXLUIInstance::clearAllControlMaps()
{
    std::lock_guard<std::recursive_mutex> hold(reverseMap_Lock);
    // Walks the registered controls rather than the child widgets and empties map slots 0 to 5 of
    // each, holding the map's lock throughout.
    for (auto& entry : ctrlDesc2CtrlDict)
        for (int i = 0; i < 6; ++i) {
            entry.second->setMidiMapDesc(PexaUniString(""), i);
            entry.second->setKeyMapDesc(PexaUniString(""), i);
        }
}

void VXLUIInstance::resetAllToDefaults()
{
    for (VXLCtrl* view : controlViews()) {
        view->quietSetValue = true;
        view->resetToDefaults();
        view->quietSetValue = false;
    }
}

// Shows a project's values for one layer, or the defaults when automatic is null. Each control
// concerned is reset before its values are read, so that nothing of the state shown before carries
// over. Drawing areas are reset but read nothing from the dictionary.
void VXLUIInstance::showValuesHandedBack(PyObject* automatic, int layer)
{
    for (VXLCtrl* view : controlViews()) {
        const bool drawing = dynamic_cast<VXLCtrlDrawView*>(view) != nullptr;
        // A project holds nothing for a control that keeps nothing in it: it
        // goes on showing what it showed (Layer Fader's, its layer).
        if (!drawing && !view->autoSerialized())
            continue;
        view->quietSetValue = true;
        view->resetToDefaults();
        if (automatic != nullptr && !drawing)
            view->pyAutodeserialize(automatic);
        view->quietSetValue = false;
    }
    // From here on keepMovedValue writes the user's moves into this layer's state; -1 stands for
    // the single instance.
    heldStateLayer = layer;
    heldStateShown = true;
}

void VXLUIInstance::keepMovedValue(VXLCtrl* view)
{
    // Leaves without taking any lock when no handed-back state is shown or the control keeps
    // nothing in the project.
    if (!heldStateShown || module == nullptr || view == nullptr || dynamic_cast<VXLCtrlDrawView*>(view) != nullptr ||
        !view->autoSerialized())
        return;
    VXLModuleManager::lock();
    const int layer = heldStateLayer;
    auto held = module->pendingDeserialize.find(layer);
    const bool given = held != module->pendingDeserialize.end();
    // Decides whether a new state may be made where the project gave none. The single instance
    // (-1) always qualifies, a layer only while it is in the polled stack. For example, with no
    // state held for layer 7 and 7 not in the stack, both given and shownLayer are false and the
    // move is not recorded.
    bool shownLayer = layer == -1;
    if (!given && !shownLayer) {
        // Taken after the module lock, as the lock order asks, and released at the end of this
        // block, before the interpreter lock is taken below.
        std::lock_guard<std::recursive_mutex> hold(VXLModuleWindowLayers::layerStackLock());
        shownLayer = VXLModuleWindowLayers::pylayerStackID.count(layer) != 0;
    }
    // Where the project gave no state, the rebuild as the module plays
    // starts the instance from its defaults and a save writes nothing for
    // it: the moved values are all it holds then. Shown is asked again under
    // the module lock, under which the module's playing clears it.
    if (heldStateShown && (given || (module->resetInstancesPending && shownLayer))) {
        Ky3PurePythonLock python;
        // The held state is the opened project's own object: it is replaced
        // by a copy with the values, not changed.
        PyObject* state = !given ? PyDict_New() : PyDict_Check(held->second) ? PyDict_Copy(held->second) : nullptr;
        // A borrowed reference, valid as long as state holds the entry. A held state that is no
        // dictionary leaves state null, and then nothing is written.
        PyObject* was = state != nullptr ? PyDict_GetItemString(state, VXLModuleManager::autoSerializeKey) : nullptr;
        // PyDict_Copy is shallow, so the inner dictionary needs a copy of its own; otherwise the
        // write below would change the project's object through the copied outer one.
        PyObject* automatic = was != nullptr && PyDict_Check(was) ? PyDict_Copy(was) : PyDict_New();
        if (state != nullptr && automatic != nullptr) {
            // The view writes its values into the copy, where the entries of the other controls
            // are kept.
            view->pyAutoserialize(automatic);
            if (PyDict_SetItemString(state, VXLModuleManager::autoSerializeKey, automatic) == 0) {
                if (given) {
                    // Py_SETREF stores the new object before it releases the old one, so code run
                    // by that release finds a valid entry. The map needs a reference of its own
                    // because the local one is dropped below.
                    Py_SETREF(held->second, Py_NewRef(state));
                } else {
                    // No handler's state: the instance takes the values alone.
                    module->pendingDeserialize.emplace(layer, Py_NewRef(state));
                    module->pendingMovedOnly.insert(layer);
                }
                VXLModuleManager::noteControlMovedByUser();
            }
        }
        // PyDict_SetItemString does not take over the caller's reference, so both local ones are
        // released on every path. Py_XDECREF accepts null.
        Py_XDECREF(automatic);
        Py_XDECREF(state);
        // An error left set by the calls above would surface in unrelated Python code run later on
        // this thread.
        PyErr_Clear();
    }
    VXLModuleManager::unlock();
}

void VXLUIInstance::flushAllValues()
{
    for (VXLCtrl* view : controlViews())
        view->flushValues();
}

void VXLUIInstance::moduleNameChanged()
{
    for (VXLCtrl* view : controlViews())
        view->moduleNameChanged();
}

void VXLUIInstance::releaseAllPendingMouseEvents()
{
    for (VXLCtrl* view : controlViews())
        view->releaseAllPendingMouseEvents();
}

void VXLUIInstance::pyAutoserialize(PyObject* outDict)
{
    for (VXLCtrl* view : controlViews())
        view->pyAutoserialize(outDict);
}

void VXLUIInstance::pyAutodeserialize(PyObject* value)
{
    for (VXLCtrl* view : controlViews())
        view->pyAutodeserialize(value);
}

bool VXLUIInstance::exportControlContent(int control, PexaMemStream& stream)
{
    // control is an index into the module's list, not a control ID as in findControl. An index out
    // of range, or a control without a view here, gives false and leaves the stream untouched.
    if (module == nullptr || control < 0 || control >= static_cast<int>(module->controls.size()))
        return false;
    VXLCtrl* view = controlToView(module->controls[control]);
    if (view == nullptr)
        return false;
    view->exportToMemStream(stream);
    return true;
}

void VXLUIInstance::checkAllSubViewsPosition()
{
    const double W = width(), H = height();
    bool changed = false;
    for (QWidget* view : subviews()) {
        const QRectF was = VXLViewGeometry::frameOf(view);
        QRectF frame = was;
        // In y-up coordinates QRectF's top is the lower edge, so moveTop sets y. With a panel
        // height of 200 the limit is 178: a view 30 high at y 160 reaches 190 and is moved down to
        // y 148.
        if (frame.y() + frame.height() > H - kTitleBar)
            frame.moveTop(H - kTitleBar - frame.height());
        // A view entirely below or left of the panel is brought back to 0, while one partly
        // outside stays where it is.
        if (frame.y() + frame.height() < 0)
            frame.moveTop(0);
        if (frame.x() + frame.width() < 0)
            frame.moveLeft(0);
        // On the right a view is moved when it starts beyond the edge: with W 300, a view 40 wide
        // at x 310 goes to x 260.
        if (frame.x() > W)
            frame.moveLeft(W - frame.width());
        if (frame != was) {
            VXLViewGeometry::setFrame(view, frame);
            changed = true;
        }
    }
    if (changed)
        update();
}

void VXLUIInstance::applyOffsetToAllSubViewsPosition(const QPointF& offset)
{
    for (QWidget* view : subviews())
        VXLViewGeometry::setFrame(view, VXLViewGeometry::frameOf(view).translated(offset));
    update();
}

void VXLUIInstance::selectCtrlInRect(const QRectF& rect)
{
    // Each call starts from an empty selection, so a control that the shrinking band has left
    // loses its selection again.
    VXLCtrl::deselectAll();
    for (VXLCtrl* view : controlViews())
        if (!view->isHidden() && VXLViewGeometry::frameOf(view).intersects(rect))
            view->select(true);
}

void VXLUIInstance::initSelectView()
{
    if (selectFrame != nullptr)
        return;
    // Made at most once. Until then selectFrame is null, and dragging a band still selects
    // controls but draws no frame. The size set here is replaced by the first mouse move.
    selectFrame = new VXLSelectView(this);
    VXLViewGeometry::setFrame(selectFrame, QRectF(10, 10, 20, 20));
}

void VXLUIInstance::bringSelectViewToFront()
{
    if (selectFrame != nullptr)
        selectFrame->raise();
}

void VXLUIInstance::killNow()
{
    // The timer goes first so that no later tick switches the stopped controls. Setting it to null
    // lets a second call pass. The views stay children of the panel; just the lookup map is
    // emptied.
    if (timer != nullptr) {
        timer->stop();
        delete timer;
        timer = nullptr;
    }
    for (VXLCtrl* view : controlViews())
        view->killNow();
    std::lock_guard<std::recursive_mutex> hold(reverseMap_Lock);
    ctrlDesc2CtrlDict.clear();
}

// --- Play transitions -------------------------------------------------------------------------

void VXLUIInstance::noteEnterExitPlay(int playing)
{
    // Touches no widget and only queues the command, so it can be called from any thread;
    // periodical does the switching.
    std::lock_guard<std::recursive_mutex> hold(th_lock);
    enterExitCmdStack.push_back(playing != 0);
}

void VXLUIInstance::periodical()
{
    std::vector<bool> commands;
    {
        std::lock_guard<std::recursive_mutex> hold(th_lock);
        // Swapping empties the queue at once, so th_lock is not held while the controls switch and
        // a thread noting a command does not wait for them. The order is kept: enter, exit, enter
        // ends in play.
        commands.swap(enterExitCmdStack);
    }
    for (bool enter : commands) {
        if (enter)
            updateEnterPlay();
        else
            updateExitPlay();
    }
}

void VXLUIInstance::updateEnterPlay()
{
    // A repeated enter command is dropped here, and a repeated exit in updateExitPlay, so the
    // existing controls get the two transitions in turn.
    if (playMode)
        return;
    playMode = true;
    for (VXLCtrl* view : controlViews())
        view->enterPlay();
    update();
}

void VXLUIInstance::updateExitPlay()
{
    if (!playMode)
        return;
    playMode = false;
    for (VXLCtrl* view : controlViews())
        view->exitPlay();
    update();
}

// --- Window and panel -------------------------------------------------------------------------

void VXLUIInstance::removeFocusBox()
{
    if (auto* moduleWindow = qobject_cast<VXLModuleWindow*>(window()))
        if (VXLFocusView* focus = moduleWindow->focusView())
            focus->hide();
}

void VXLUIInstance::minimize(bool keepWindowFrame)
{
    setMinimized(true, keepWindowFrame);
}

void VXLUIInstance::maximize(bool keepWindowFrame)
{
    setMinimized(false, keepWindowFrame);
}

void VXLUIInstance::setMinimized(bool on, bool keepWindowFrame)
{
    // A panel being edited keeps its full size and its controls.
    if (editMode)
        return;
    for (QWidget* view : subviews()) {
        if (auto* control = qobject_cast<VXLCtrl*>(view))
            on ? control->enterMinimizeMode() : control->exitMinimizeMode();
        else
            view->setHidden(false);
    }
    auto* moduleWindow = qobject_cast<VXLModuleWindow*>(window());
    // With keepWindowFrame just the sub-views switch. The window's size, its minimized flag and
    // the module's stored state are left to the one panel that is called without it.
    if (keepWindowFrame || moduleWindow == nullptr)
        return;
    moduleWindow->minimized = on;
    // Minimized, the window is 22 high. On the way back height() may still be that 22, so the
    // module's stored windowHeight is used; without a module the present height stays.
    int fullHeight = on ? kTitleBar : height();
    if (module != nullptr) {
        module->windowMinimized = on;
        module->preferencesDirty = true;
        if (!on)
            fullHeight = static_cast<int>(module->windowHeight);
    }
    removeFocusBox();
    // Qt keeps the top edge of a window when only its height changes.
    moduleWindow->resize(moduleWindow->width(), fullHeight);
    resize(width(), fullHeight);
    moduleWindow->repaint();
}

bool VXLUIInstance::isKeyWindow() const
{
    return window() != nullptr && window()->isActiveWindow();
}

// --- Drawing ----------------------------------------------------------------------------------

void VXLUIInstance::paintEvent(QPaintEvent*)
{
    if (module == nullptr)
        return;
    // ty is the lower edge of the title strip in y-up coordinates.
    const int w = width(), h = height(), ty = h - kTitleBar;
    const bool key = isKeyWindow();
    const QColor titleColour = QColor::fromRgbF(module->titleBarR, module->titleBarG, module->titleBarB, 1.0f);
    const QColor dimmed = QColor::fromRgbF(module->titleBarR * 0.4f, module->titleBarG * 0.4f,
                                           module->titleBarB * 0.4f, 1.0f);
    QColor titleFill = dimmed;
    // These defaults apply to an active window that is paused, or to a panel without an instance
    // outside edit mode. Edit mode and an active playing panel with an instance get the full title
    // colour, the latter with full buttons too. An inactive window with an instance fades its
    // lines and buttons to 0.3.
    double a = 0.3, lineAlpha = 1.0, buttonAlpha = 0.5;
    if (editMode) {
        titleFill = titleColour, a = 1.0, lineAlpha = 1.0, buttonAlpha = 0.5;
    } else if (key && playMode && moduleInstance != nullptr) {
        titleFill = titleColour, a = 1.0, lineAlpha = 1.0, buttonAlpha = 1.0;
    } else if (!key && moduleInstance != nullptr) {
        a = 0.3, lineAlpha = 0.3, buttonAlpha = 0.3;
    }
    const QColor orange = rgb(255, 78, 0, 1.0);
    auto blue = [](double alpha) { return rgb(111, 127, 161, alpha); };

    QPainter painter(this);
    // From here on the painter's origin is the lower left corner, matching the coordinates used
    // for hit tests in mousePressEvent.
    VXLViewGeometry::beginYUp(painter, h);
    painter.setRenderHint(QPainter::Antialiasing, false);
    fill(painter, 0, 0, w, h, Qt::black);
    VXLPixelLines::frame(painter, 0, 0, w, h, blue(a));
    fill(painter, 0, ty, w - 1, 21, titleFill);
    if (!titleTextImage.isNull())
        VXLViewGeometry::drawImage(painter, QPointF(60, ty + 3), titleTextImage);
    // Painted over the title image so that a long title is cut off before the pause and play
    // boxes, which begin at w - 43.
    fill(painter, w - 49, ty, 49, 21, titleFill);
    // Hide box with its dot, minimize box with its bar (a plus sign while
    // minimized).
    VXLPixelLines::frame(painter, 0, ty, 22, 22, blue(buttonAlpha));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(blue(buttonAlpha));
    painter.drawEllipse(QRectF(9, ty + 9, 4, 4));
    painter.setRenderHint(QPainter::Antialiasing, false);
    VXLPixelLines::frame(painter, 21, ty, 23, 22, blue(buttonAlpha));
    fill(painter, 26, ty + 9, 12, 4, blue(buttonAlpha));
    auto* moduleWindow = qobject_cast<VXLModuleWindow*>(window());
    if (moduleWindow != nullptr && moduleWindow->minimized && !editMode)
        fill(painter, 30, ty + 5, 4, 12, blue(buttonAlpha));
    // Play box: the triangle and bar, orange while playing.
    VXLPixelLines::frame(painter, w - 22, ty, 22, 22, blue(lineAlpha));
    const QColor playColour = playMode ? orange : blue(lineAlpha);
    painter.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath triangle;
    // The corners are (w - 11, h - 16), (w - 4, h - 11) and (w - 11, h - 6), a triangle pointing
    // right.
    triangle.moveTo(w - 11, h - 16);
    triangle.lineTo(w - 11 + 7, h - 16 + 5);
    triangle.lineTo(w - 11 + 7 - 7, h - 16 + 5 + 5);
    triangle.closeSubpath();
    painter.fillPath(triangle, playColour);
    painter.setRenderHint(QPainter::Antialiasing, false);
    fill(painter, w - 15, ty + 6, 2, 10, playColour);
    // Pause box: two bars, orange while not playing.
    VXLPixelLines::frame(painter, w - 43, ty, 22, 22, blue(a));
    const QColor pauseColour = playMode ? blue(a) : orange;
    fill(painter, w - 35, ty + 8, 2, 7, pauseColour);
    fill(painter, w - 31, ty + 8, 2, 7, pauseColour);
    // Two nested one-pixel frames make a border two pixels wide while a palette item hovers over
    // the panel.
    if (highlight && editMode) {
        VXLPixelLines::frame(painter, 0, 0, w, h, orange);
        VXLPixelLines::frame(painter, 1, 1, w - 2, h - 2, orange);
    }
}

// --- Mouse ------------------------------------------------------------------------------------

void VXLUIInstance::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = VXLViewGeometry::toYUp(this, event->position());
    if (editMode) {
        // A press on the empty panel clears the selection and sets the fixed corner of the band
        // that mouseMoveEvent spans.
        VXLCtrl::deselectAll();
        VXLModuleEditorServices::get().updateObjAttr();
        mouseSelectO = p;
        return;
    }
    const double w = width(), ty = height() - kTitleBar, x = p.x(), y = p.y();
    // Outside edit mode only the title strip reacts: with a height of 200, y from 178 to 199.
    if (y < ty || y > ty + 21)
        return;
    // Neighbouring boxes share an edge and the first matching branch wins, so x 21 hides the
    // window. With a width of 300, pause covers 257 to 278 and play 278 to 299, with 278 itself
    // going to play. What remains between 43 and 257 starts a window drag.
    if (x >= 0 && x <= 21) {
        window()->hide();
    } else if (x >= 21 && x <= 43) {
        auto* moduleWindow = qobject_cast<VXLModuleWindow*>(window());
        const bool wasMinimized = moduleWindow != nullptr && moduleWindow->minimized;
        if (module != nullptr) {
            // The module's instance list is read under the module lock, and the panels found are
            // switched after its release, so the controls' changes do not run while it is held.
            VXLModuleManager::lock();
            std::vector<VXLUIInstance*> others;
            for (VXLModuleInstance* instance : module->instances)
                if (auto* panel = dynamic_cast<VXLUIInstance*>(instance->uiInstance); panel != nullptr && panel != this)
                    others.push_back(panel);
            VXLModuleManager::unlock();
            for (VXLUIInstance* panel : others)
                wasMinimized ? panel->maximize(true) : panel->minimize(true);
        }
        // The clicked panel comes last and is the one that resizes the window and stores the new
        // state, so both happen once.
        wasMinimized ? maximize(false) : minimize(false);
    } else if (x >= w - 22 && x <= w - 1) {
        VXLModuleEditorServices::get().UItoScript();
        if (!playMode && module != nullptr) {
            // Records the wish and announces it. playMode is left alone here and changes when a
            // transition arrives through noteEnterExitPlay.
            module->wantedState = vxl_ModulePlaying;
            module->preferencesDirty = true;
            emit wantedStateChanged(vxl_ModulePlaying);
        }
    } else if (x >= w - 43 && x <= w - 22) {
        VXLModuleEditorServices::get().UItoScript();
        if (playMode && module != nullptr) {
            module->wantedState = vxl_ModulePaused;
            module->preferencesDirty = true;
            emit wantedStateChanged(vxl_ModulePaused);
        }
    } else if (x >= 0 && x <= w - 1) {
        // Global positions are kept because the window moves under the pointer, which would shift
        // local ones.
        dragMousePosInit = event->globalPosition();
        dragWindowPosInit = window()->pos();
        dragMode = true;
    }
}

void VXLUIInstance::mouseMoveEvent(QMouseEvent* event)
{
    if (!editMode) {
        if (dragMode) {
            // The window's start position plus the pointer's whole travel: window at 400, press at
            // 500, pointer now at 530 gives 430. Working from the start position keeps rounding
            // from adding up over many moves.
            window()->move((event->globalPosition() + dragWindowPosInit - dragMousePosInit).toPoint());
            if (auto* moduleWindow = qobject_cast<VXLModuleWindow*>(window()))
                moduleWindow->moveWindowInsideScreens();
        }
        return;
    }
    const QPointF q = VXLViewGeometry::toYUp(this, event->position());
    // The smaller coordinate and the absolute difference give a valid rectangle whichever way the
    // band is pulled: from 80 back to 50 gives x 50 and width 30.
    const QRectF band(std::min(mouseSelectO.x(), q.x()), std::min(mouseSelectO.y(), q.y()),
                      std::fabs(q.x() - mouseSelectO.x()), std::fabs(q.y() - mouseSelectO.y()));
    if (selectFrame != nullptr) {
        VXLViewGeometry::setFrame(selectFrame, band);
        selectFrame->show();
        selectFrame->raise();
    }
    selectCtrlInRect(band);
    VXLModuleEditorServices::get().updateObjAttr();
    update();
}

void VXLUIInstance::mouseReleaseEvent(QMouseEvent*)
{
    if (!editMode) {
        dragMode = false;
        if (auto* moduleWindow = qobject_cast<VXLModuleWindow*>(window()))
            moduleWindow->moveWindowInsideScreens();
        return;
    }
    if (selectFrame != nullptr)
        selectFrame->hide();
    if (VXLCtrl* selected = VXLCtrl::getSelected())
        selected->setFocus();
}

// --- Drops from the palette -------------------------------------------------------------------

void VXLUIInstance::dragEnterEvent(QDragEnterEvent* event)
{
    // A panel without an editor takes no drops. An ignored enter event makes Qt withhold the later
    // drop event.
    if (editor == nullptr || !event->mimeData()->hasText() || !(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return;
    }
    highlight = true;
    update();
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void VXLUIInstance::dragLeaveEvent(QDragLeaveEvent*)
{
    highlight = false;
    update();
}

void VXLUIInstance::dropEvent(QDropEvent* event)
{
    // Cleared before any early return, since no leave event follows a drop.
    highlight = false;
    update();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    // source() is null for a drag from another program, so this turns away just the panel's own
    // drags.
    if (editor == nullptr || event->source() == this)
        return;
    setFocus();
    VXLModule* target = editor->selectionToModule();
    if (target == nullptr || !event->mimeData()->hasText())
        return;
    const QString kind = event->mimeData()->text();
    VXLModuleControl* description = newPaletteControl(kind);
    if (description == nullptr) {
        std::fprintf(stderr, "Vexalo - a dropped control kind \"%s\" is unknown; nothing added\n",
                     kind.toLower().toUtf8().constData());
        return;
    }
    // Size and image origin from the palette cell ("width height x y", the
    // pressed point in the cell): the image's top left lies at the drop
    // position less that point; the frame is kept by its lower left. Any
    // program may drop such data: its numbers are held to what a module
    // file holds.
    double cellW = 32, cellH = 32, hotX = 0, hotY = 0;
    const QByteArray cell = event->mimeData()->data(VXLDragDropControlView::cellMimeType);
    // sscanf stops at the first number it cannot read and leaves the rest at their defaults: "48
    // 20" sets the cell size and keeps the pressed point at 0, 0.
    if (!cell.isEmpty())
        std::sscanf(cell.constData(), "%lf %lf %lf %lf", &cellW, &cellH, &hotX, &hotY);
    cellW = VXLPlistReader::clampedSize(std::trunc(cellW), 32);
    cellH = VXLPlistReader::clampedSize(std::trunc(cellH), 32);
    const QPointF topLeft = event->position() - QPointF(VXLPlistReader::clampedPlace(hotX, 0),
                                                        VXLPlistReader::clampedPlace(hotY, 0));
    description->width = static_cast<float>(cellW);
    description->height = static_cast<float>(cellH);
    // Adding 0.5 before floor rounds to the nearest whole point, for negative positions as well.
    description->x = static_cast<float>(VXLPlistReader::clampedPlace(std::floor(topLeft.x() + 0.5), 0));
    // Turns Qt's top-down position into the y-up lower edge: with a panel height of 200, a top
    // left at y 50 and a cell 20 high, y becomes 130.
    description->y =
        static_cast<float>(VXLPlistReader::clampedPlace(std::floor(height() - topLeft.y() - cellH + 0.5), 0));
    // The module's control list is changed under the module lock; the views are made after it is
    // released.
    VXLModuleManager::lock();
    const bool added = target->appendNewControl(description);
    if (added) {
        target->dirty = true;
        target->noteDirty();
    }
    VXLModuleManager::unlock();
    // A control the module did not take gets no view, neither here nor in the module's window.
    if (!added)
        return;
    if (VXLCtrl* view = addNewView(description)) {
        checkAllSubViewsPosition();
        view->setFocus();
        view->select(false);
    }
    // The module's own window shows the same description, so it gets its view at once instead of
    // waiting for a rebuild.
    if (auto* playWindow = dynamic_cast<VXLModuleWindow*>(editor->moduleToWindow(target))) {
        playWindow->addNewView(description);
        playWindow->checkAllSubViewsPosition();
    }
}
