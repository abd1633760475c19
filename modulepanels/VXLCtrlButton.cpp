/*
 * Runs a button view that acts as a push button, a toggle box or one radio button of an exclusive
 * group. Mouse, learnt keys, learnt MIDI and scripts change the selected flag or the held flags
 * (down, downKey, downMidi), and both the reported value and the drawn colour are worked out from
 * these. Value 0 goes out on a press, value 1 repeatedly while the button is held in continuous
 * mode, value 2 on a push button's release or a group mate's deselection. A new title is only
 * noted at first; the next paint turns it into an image under the recursive lock.
 */
#include <Python.h>

#include "VXLCtrlButton.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <string>

#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3Utility.h"
#include "PexaARGBColor.h"
#include "PexaCanvas.h"
#include "VXLCtrlSupport.h"
#include "VXLFrameViews.h"
#include "VXLModuleControl.h"
#include "VXLModuleManager.h"
#include "VXLUIInstance.h"
#include "VXLViewGeometry.h"
#include "VXLViewRefresher.h"

using namespace VXLCtrlSupport;

VXLCtrlButton::VXLCtrlButton(const QRectF& frame, VXLModuleControl* description, QWidget* parent)
    : VXLCtrl(frame, description, parent)
{
    minHeight = 11;
    showMediaMode = described(description, &VXLModuleControl::previewMediaMode);
    // Both flags start equal: selected is the live state, ctrlSelected the description's state as
    // last seen, so that spendTime can tell a change of the description from one made by the user.
    selected = ctrlSelected = described(description, &VXLModuleControl::selected);
    VXLCanvasPreviews::addPreviewChangedListener(this);
    listening = true;
    setTitle(caption(description));
}

VXLCtrlButton::~VXLCtrlButton()
{
    leavePreviews();
}

// Runs from killNow and again from the destructor; the listening flag makes the second call do
// nothing.
void VXLCtrlButton::leavePreviews()
{
    if (listening)
        VXLCanvasPreviews::removePreviewChangedListener(this);
    listening = false;
}

// Worked out from the description on each call, so a change there takes effect at once. A
// non-empty group wins over the toggle flag, and without a description the button counts as a push
// button. A result other than push therefore implies that control is not null.
VXLCtrlButton::Kind VXLCtrlButton::kind()
{
    if (control == nullptr)
        return Kind::push;
    control->lock();
    const Kind k = control->excGroup.length > 0 ? Kind::radio : control->toggleMode ? Kind::toggle : Kind::push;
    control->unlock();
    return k;
}

// The buttons use three indices: 0 for pressed or on, 1 for the repeats while held, 2 for released
// or off.
double VXLCtrlButton::defaultAt(int index)
{
    return range(control, index).def;
}

// The index is ignored, as a button has one value. Toggle and radio buttons derive it from
// selected and not from the stored values, so selected must be set before anyone is told of a
// change.
double VXLCtrlButton::floatValueAtIndex(int)
{
    if (kind() != Kind::push)
        return selected ? defaultAt(0) : defaultAt(2);
    return down || downKey || downMidi ? floatValue[0].load() : floatValue[2].load();
}

bool VXLCtrlButton::showsAsOn()
{
    if (down || downKey || downMidi)
        return true;
    if (kind() == Kind::push)
        return false;
    // In edit mode the description's state is drawn, so an edit there shows without touching the
    // live state.
    return editMode ? described(control, &VXLModuleControl::selected) : selected.load();
}

// --- Input -----------------------------------------------------------------------------------------

void VXLCtrlButton::mousePressEvent(QMouseEvent* e)
{
    if (learnBlocksInput(this))
        return;
    if (!playsOutsideEditMode(this))
        return VXLCtrl::mousePressEvent(e);
    down = true;
    // Changes the state before the value goes out, so that a reader of floatValueAtIndex during
    // the send gets the new state. For a push button this call does nothing.
    processDownButtonRadioExclude(true, true);
    setFloatValue(defaultAt(0), 0);
    update();
    // Starts the spendTime calls. The release does not end them: spendTime takes the view off the
    // list itself once nothing holds the button.
    setNeedPeriodical(true);
}

void VXLCtrlButton::mouseMoveEvent(QMouseEvent* e)
{
    if (learnBlocksInput(this) || playsOutsideEditMode(this))
        return;
    VXLCtrl::mouseMoveEvent(e);
}

void VXLCtrlButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (learnBlocksInput(this))
        return;
    if (!playsOutsideEditMode(this))
        return VXLCtrl::mouseReleaseEvent(e);
    down = false;
    // Toggle and radio buttons did all their work on the press, so their release sends nothing.
    if (kind() == Kind::push)
        setFloatValue(defaultAt(2), 2);
    update();
}

void VXLCtrlButton::keyPressEvent(QKeyEvent* e)
{
    if (editMode)
        return VXLCtrl::keyPressEvent(e);
    // An ignored key event is passed on by Qt to the parent widget.
    e->ignore();
}

void VXLCtrlButton::spendTime()
{
    const bool wanted = described(control, &VXLModuleControl::selected);
    // Compares with the last seen description state, not with selected. If the description says
    // off and the user has switched the box on, wanted and ctrlSelected are both false and the
    // user's choice stays.
    if (control != nullptr && wanted != ctrlSelected) {
        selected = ctrlSelected = wanted;
        update();
    }
    if (!down && !downKey && !downMidi) {
        setNeedPeriodical(false);
        return;
    }
    // In continuous mode value 1 goes out again on each periodical pass for as long as the mouse,
    // a key or MIDI holds the button.
    if (described(control, &VXLModuleControl::continuousMode))
        setFloatValue(defaultAt(1), 1);
}

// Applies a press to the state: nothing for a push button, a flip for a toggle, and for a radio
// button the deselection of its group mates before its own selection. A radio button that is
// already on stays on. The lock must be recursive, as prepareSetFloatValueFromScript calls this
// while holding it.
void VXLCtrlButton::processDownButtonRadioExclude(bool sendToScript, bool sendToMap)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    switch (kind()) {
    case Kind::push:
        return;
    case Kind::toggle:
        selected = !selected;
        return;
    case Kind::radio:
        break;
    }
    QWidget* parent = parentWidget();
    if (parent != nullptr && control != nullptr) {
        const PexaUniString group = described(control, &VXLModuleControl::excGroup);
        for (QObject* child : parent->children()) {
            auto* mate = qobject_cast<VXLCtrlButton*>(child);
            // A view of the same description is no rival in the group, so it is left alone.
            if (mate == nullptr || mate == this || mate->control == nullptr || mate->control == control)
                continue;
            // Mates that are already off are skipped, so value 2 goes out only for a button that
            // really changes.
            if (described(mate->control, &VXLModuleControl::excGroup) != group || !mate->selected)
                continue;
            // A mate is changed without its own lock: taking the locks of
            // two buttons of a group in any order could deadlock.
            mate->selected = false;
            mate->setFloatValue(mate->defaultAt(2), 2, sendToScript, sendToMap);
            VXLViewRefresher::refreshView(mate);
        }
    }
    selected = true;
}

void VXLCtrlButton::keyboardModified(bool isDown, int)
{
    learntInput(downKey, isDown);
}

void VXLCtrlButton::midiModified(uint8_t, float value, int)
{
    // A toggle flips on values above 0 only, so the message with value 0 that ends a press does
    // not flip it back. With 1 and then 0, the box flips once.
    learntInput(downMidi, kind() == Kind::toggle ? value > 0 : value != 0);
}

// The flag held is downKey or downMidi, kept apart so that a push button held by both still shows
// as on when one of them lets go. This runs off the GUI thread, hence the redraw through the
// refresher instead of update().
void VXLCtrlButton::learntInput(std::atomic<bool>& held, bool on)
{
    switch (kind()) {
    case Kind::radio:
    case Kind::toggle:
        // As a click: every message selects a radio button; a press flips a
        // toggle box, whose state value goes out under value 0, which the
        // output maps of the box read, on and off alike.
        if (on || kind() == Kind::radio) {
            held = true;
            processDownButtonRadioExclude(true, true);
            setFloatValue(defaultAt(0), 0);
            held = false;
        }
        break;
    case Kind::push:
        held = on;
        if (on) {
            setFloatValue(defaultAt(0), 0);
            setNeedPeriodical(true);
        } else {
            setFloatValue(defaultAt(2), 2);
        }
        break;
    }
    VXLViewRefresher::refreshView(this);
}

// Brings the state in line with a value set by a script; the button's own value is not stored
// here. Index 0 means on when it is not zero, index 2 means on when it is zero: value 2 set to 0
// switches on, set to 1 switches off. Index 1 leaves the state as it is.
void VXLCtrlButton::prepareSetFloatValueFromScript(double v, int i, bool sendToScript, bool sendToMap)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    const Kind k = kind();
    if (k == Kind::push)
        return;
    if (k == Kind::toggle) {
        if (i == 0)
            selected = v != 0;
        else if (i == 2)
            selected = v == 0;
    } else if ((i == 0 && v != 0) || (i == 2 && v == 0)) {
        // Selecting by script also deselects the mates, and the script's two send flags decide
        // whether their value 2 is sent on.
        processDownButtonRadioExclude(sendToScript, sendToMap);
    } else if (i == 0 || i == 2) {
        selected = false;
    }
    VXLViewRefresher::refreshView(this);
}

// --- Attributes and serialization ----------------------------------------------------------------

void VXLCtrlButton::pySetAttribute(const PexaUniString& name, PyObject* param)
{
    if (isAttribute(name, "CAPTION")) {
        if (const std::optional<PexaUniString> text = scriptText(param))
            setTitle(*text);
        return;
    }
    if (isAttribute(name, "SHOW_MEDIA")) {
        long mode = 0;
        {
            Ky3PurePythonLock python;
            // A result of -1 can be a real number or a failure, so the Python error state decides.
            // The error is cleared to keep it from surfacing later in unrelated script code. A
            // null param gives 0, which turns the preview off.
            mode = param != nullptr ? PyLong_AsLong(param) : 0;
            if (PyErr_Occurred()) {
                PyErr_Clear();
                std::fprintf(stderr, "Vexalo - button attribute SHOW_MEDIA: an integer is expected\n");
                return;
            }
        }
        showMediaMode = static_cast<int>(mode);
        VXLViewRefresher::refreshView(this);
        return;
    }
    VXLCtrl::pySetAttribute(name, param);
}

PyObject* VXLCtrlButton::pyGetAttribute(const PexaUniString& name)
{
    if (isAttribute(name, "CAPTION")) {
        PexaUniString text;
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            // A title not yet painted comes first, so a script reads back what it has just set.
            text = hasWaitingText ? waitingText : titleText;
        }
        return scriptString(text);
    }
    if (isAttribute(name, "SHOW_MEDIA")) {
        Ky3PurePythonLock python;
        return PyLong_FromLong(showMediaMode);
    }
    return VXLCtrl::pyGetAttribute(name);
}

// A push button has no lasting state to store.
bool VXLCtrlButton::autoSerialized()
{
    return kind() != Kind::push && VXLCtrl::autoSerialized();
}

void VXLCtrlButton::pyAutoserialize(PyObject* dict)
{
    if (dict == nullptr || !autoSerialized())
        return;
    // The key is the bare id, without the index suffix that the base class adds. control cannot be
    // null here, since kind() reports push without a description.
    const std::string key = std::to_string(control->uniqueID);
    Ky3PurePythonLock python;
    if (!PyDict_Check(dict))
        return;
    PyObject* value = PyLong_FromLong(selected ? 1 : 0);
    PyDict_SetItemString(dict, key.c_str(), value);
    // The dictionary holds its own reference, so the one from PyLong_FromLong is given back.
    Py_XDECREF(value);
}

void VXLCtrlButton::pyAutodeserialize(PyObject* dict)
{
    if (dict == nullptr || control == nullptr || !control->getAutoSerialize() || kind() == Kind::push)
        return;
    bool found = false;
    long stored = 0;
    {
        Ky3PurePythonLock python;
        if (PyDict_Check(dict)) {
            // This reference is borrowed from the dictionary and must not be released.
            if (PyObject* value = PyDict_GetItemString(dict, std::to_string(control->uniqueID).c_str())) {
                stored = PyLong_AsLong(value);
                if (PyErr_Occurred())
                    PyErr_Clear();
                else
                    found = true;
            }
        }
    }
    if (found) {
        // Only the low byte counts: 1 gives on, 256 gives off. The state is set before the value
        // is sent, and by now the Python lock has been released.
        selected = (stored & 0xFF) != 0;
        if (selected)
            setFloatValue(defaultAt(0), 0, true);
        else
            setFloatValue(defaultAt(2), 2, true);
    }
    VXLViewRefresher::refreshView(this);
}

void VXLCtrlButton::resetToDefaults()
{
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        bool wanted = false;
        PexaUniString text;
        if (control != nullptr) {
            control->lock();
            // State and caption are read under one hold of the description's lock, so they belong
            // together.
            wanted = control->selected;
            text = control->caption;
            control->unlock();
        }
        // A waiting title counts as shown; otherwise a reset just after setTitle would compare
        // with the outdated text.
        const PexaUniString shown = hasWaitingText ? waitingText : titleText;
        if (selected != wanted || ctrlSelected != wanted || shown != text || down || downKey || downMidi ||
            lastDrawWasEmptyPreview) {
            selected = ctrlSelected = wanted;
            setTitle(text);
            down = downKey = downMidi = false;
            lastDrawWasEmptyPreview = false;
            changed = true;
        }
        scriptMessageChanged();
    }
    if (changed)
        VXLViewRefresher::refreshView(this);
}

void VXLCtrlButton::editorChangedAValue()
{
    if (control != nullptr)
        showMediaMode = described(control, &VXLModuleControl::previewMediaMode);
}

void VXLCtrlButton::killNow()
{
    leavePreviews();
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        titleTextImage = QImage();
        titleText = PexaUniString();
    }
    VXLCtrl::killNow();
}

void VXLCtrlButton::canvasPreviewChangedForMedia(int mediaIndex, const QImage& newImage)
{
    // A redraw is needed only when this button shows that media, and not when an empty preview
    // follows an already drawn empty one.
    if (control != nullptr && showMediaMode == mediaIndex && !(lastDrawWasEmptyPreview && newImage.isNull()))
        VXLViewRefresher::refreshView(this);
}

// --- Titles ---------------------------------------------------------------------------------------------

void VXLCtrlButton::setTitle(const PexaUniString& title)
{
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        waitingText = title;
        hasWaitingText = true;
    }
    VXLViewRefresher::refreshView(this);
}

QImage VXLCtrlButton::titleImage()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return titleTextImage;
}

void VXLCtrlButton::rebuildTitle(const PexaUniString& title)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    titleText = title;
    titleTextImage = QImage();
    if (title.length == 0)
        return;
    const int type = described(control, &VXLModuleControl::type);
    const PexaFARGBColor white{1.0f, 1.0f, 1.0f, 1.0f};
    const PexaFARGBColor grey{138.0f / 255, 145.0f / 255, 154.0f / 255, 1.0f};
    PexaCanvas canvas;
    // White text lies on the filled body of a button; the other types have their text beside the
    // mark, in grey. An empty title has returned above with a null image, which paintEvent skips.
    VXLModuleManager::stringToCanvas(title, &canvas, type == vxl_CtrlButton ? &white : &grey);
    titleTextImage = Ky3Utility::generateNSImageFromCanvas(&canvas);
    VXLViewRefresher::refreshView(this);
}

// --- Drawing ----------------------------------------------------------------------------------------------

QRectF VXLCtrlButton::previewRect(double iw, double ih, double w, double h)
{
    const double rw = w - 2, rh = h - 2;
    double sw = 0, sh = 0;
    if (iw <= 0 || ih <= 0)
        return QRectF(1, 1, 0, 0);
    if (iw > ih) {
        sw = rw;
        sh = rw * ih / iw;
        if (sh > rh) {
            sw = rh * rw / sh;
            sh = rh;
        }
    } else {
        sh = rh;
        sw = rh * iw / ih;
        if (sw > rw) {
            sh = rh * rw / sw;
            sw = rw;
        }
    }
    return QRectF(rw / 2 + 1 - sw / 2, rh / 2 + 1 - sh / 2, sw, sh);
}

void VXLCtrlButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    const double w = width(), h = height();
    const double a = dimAlpha(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        if (hasWaitingText) {
            // Cleared before the rebuild, which asks for another redraw; that paint then finds
            // nothing waiting and does not rebuild again. waitingText is emptied only afterwards,
            // because rebuildTitle gets it by reference.
            hasWaitingText = false;
            rebuildTitle(waitingText);
            waitingText = PexaUniString();
        }
    }
    QImage preview;
    if (showMediaMode > 0) {
        preview = VXLCanvasPreviews::getMediaPreview(showMediaMode);
        // The chequered ground shows through transparent parts of the preview. A dimmed or missing
        // preview gets plain black instead.
        if (!preview.isNull() && a == 1.0) {
            const int right = static_cast<int>(w) + 16, top = static_cast<int>(h) + 16;
            for (int x = 1; x < right; x += 16)
                for (int y = 1; y < top; y += 16)
                    painter.fillRect(QRect(x, y, 16, 16),
                                     (x & 16) == (y & 16) ? QColor(Qt::darkGray) : QColor(Qt::lightGray));
        } else {
            painter.fillRect(QRectF(0, 0, w, h), Qt::black);
        }
    }
    const QColor state = showsAsOn() ? colour(255, 78, 0, a) : colour(0, 85, 230, a);
    lastDrawWasEmptyPreview = false;
    const int type = described(control, &VXLModuleControl::type);
    if (showMediaMode > 0) {
        if (!preview.isNull()) {
            const QRectF target = previewRect(preview.width(), preview.height(), w, h);
            painter.save();
            painter.setOpacity(a);
            // The painter is y-up and would draw the image upside down, so the origin moves to the
            // target's upper edge and the y axis is turned over.
            painter.translate(target.x(), target.y() + target.height());
            painter.scale(1, -1);
            painter.drawImage(QRectF(0, 0, target.width(), target.height()), preview);
            painter.restore();
        } else {
            lastDrawWasEmptyPreview = true;
        }
        // Without antialiasing the frame's lines stay sharp.
        painter.setRenderHint(QPainter::Antialiasing, false);
        VXLPixelLines::frame(painter, 0, 0, static_cast<int>(w), static_cast<int>(h), state);
        painter.setRenderHint(QPainter::Antialiasing, true);
    } else if (type == vxl_CtrlButton) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, w, h), 4, 4);
        paintTranslucent(painter, QRectF(0, 0, w, h), state,
                         [&](QPainter& p, const QColor& c) { p.fillPath(path, c); });
    } else if (type == vxl_CtrlCheckbox) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.fillRect(QRectF(1, 1, 8, 8), state);
        using VXLPixelLines::line;
        line(painter, 1, 0, 9, 0, state);
        line(painter, 1, 9, 9, 9, state);
        line(painter, 0, 1, 0, 9, state);
        line(painter, 9, 1, 9, 9, state);
        painter.setRenderHint(QPainter::Antialiasing, true);
    } else if (type == vxl_CtrlRadio) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(state);
        painter.drawEllipse(QRectF(0, 0, 10, 10));
    }
    const QImage title = titleImage();
    if (!title.isNull()) {
        // Beside a box or circle, which ends at 10, the title starts at 17. On a button it is
        // centred at whole positions: a title 40 wide in a width of 100 gives 30.5, cut to 30.
        QPointF at(17, 2);
        if (type == vxl_CtrlButton)
            at = QPointF(static_cast<int>(w / 2 - title.width() / 2.0 + 0.5),
                         static_cast<int>(h / 2 - title.height() / 2.0 + 1.5));
        VXLViewGeometry::drawImage(painter, at, title);
    }
    finishDrawing(painter);
}
