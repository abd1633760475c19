// Edit mode of the control views: the editor's selection, moves and resizes
// with the mouse (snapping to the editor's grid), the arrow keys, the
// position read-out and the focus box.
#include "VXLCtrl.h"

#include <QFont>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "VXLFrameViews.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleEditorServices.h"
#include "VXLUIInstance.h"
#include "VXLViewGeometry.h"
#include "VXLViewRefresher.h"

namespace {

// The editor's window of the module selected in the editor, or null.
VXLModuleWindow* selectedModuleWindow()
{
    VXLModuleEditorServices& services = VXLModuleEditorServices::get();
    VXLModule* module = services.selectionToModule();
    // The cast gives null both when the module has no window and when the window is of another
    // class, so callers have only this one null to test.
    return module != nullptr ? dynamic_cast<VXLModuleWindow*>(services.moduleToWindow(module)) : nullptr;
}

void hideEditorFocusView()
{
    if (VXLModuleWindow* window = selectedModuleWindow())
        if (VXLFocusView* focus = window->focusView())
            focus->hide();
}

// A grid field read as an integer: an optional sign and the digits that
// begin the text after blanks; anything else reads 0.
int gridStep(const std::string& text)
{
    // Reading " -12px" skips the blank, takes the sign and the digits 12 and stops at "p", giving
    // -12. Only one sign is taken, so "--5" gives 0.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    long value = 0;
    // The bound is tested before each digit is added, so the value ends at 9999999 at most and
    // fits an int however long the text is.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && value < 1000000)
        value = value * 10 + (text[i++] - '0');
    return static_cast<int>(negative ? -value : value);
}

// T minus the integer part of T modulo the step, the remainder taking the
// sign of T; steps of 1 or less do not snap.
double snapped(double t, int step)
{
    // This also keeps a zero step, such as from an empty grid field, away from the modulo, which
    // would divide by zero.
    if (step <= 1)
        return t;
    // With a step of 10, 37 becomes 30 and -37 becomes -30, so the pull is towards zero on both
    // sides.
    return t - static_cast<double>(static_cast<long long>(t) % step);
}

// The nearest integer, halves upwards (the integer part of x + 0.5 would
// move a negative whole number up by one).
double integerPartOfHalfUp(double x)
{
    // For -3 this is floor(-2.5) = -3, where cutting off the fraction would give -2.
    return std::floor(x + 0.5);
}

}  // namespace

// --- Selection ---------------------------------------------------------------------------

bool VXLCtrl::isSelected() const
{
    return std::find(activeCtrl.begin(), activeCtrl.end(), this) != activeCtrl.end();
}

// Without keep the list is emptied first, so this view ends up as the sole selection whatever
// inverse says; inverse toggles only together with keep. New views are appended, so the front of
// activeCtrl is the one selected longest.
void VXLCtrl::select(bool keep, bool inverse)
{
    // A view without a description cannot be selected, and the present selection stays as it is
    // even without keep.
    if (control == nullptr)
        return;
    if (!keep) {
        // The repaint has to be asked for before the list is cleared, as afterwards nothing tells
        // which views lose their marks.
        for (VXLCtrl* view : activeCtrl)
            view->update();
        activeCtrl.clear();
    }
    bool added = false;
    // The search comes after the clear, which would have invalidated the iterator used by the
    // erase below.
    auto found = std::find(activeCtrl.begin(), activeCtrl.end(), this);
    if (!inverse) {
        if (found == activeCtrl.end())
            activeCtrl.push_back(this);
        // True also for a view selected before, so the group name field follows the view last
        // clicked.
        added = true;
    } else if (found == activeCtrl.end()) {
        activeCtrl.push_back(this);
        added = true;
    } else {
        activeCtrl.erase(found);
    }
    update();
    VXLModuleEditorServices& services = VXLModuleEditorServices::get();
    if (added) {
        // The name is copied under the description's lock and the field set after the unlock, so
        // the editor is not called with that lock held.
        control->lock();
        const PexaUniString group = control->groupName;
        control->unlock();
        services.setGroupNameField(group);
    }
    services.updateObjAttr();
}

void VXLCtrl::deselectAll()
{
    for (VXLCtrl* view : activeCtrl)
        view->update();
    activeCtrl.clear();
}

VXLCtrl* VXLCtrl::getSelected()
{
    return activeCtrl.empty() ? nullptr : activeCtrl.front();
}

int VXLCtrl::nSelected()
{
    return static_cast<int>(activeCtrl.size());
}

void VXLCtrl::getAllSelectedToVector(std::vector<VXLCtrl*>& out)
{
    out = activeCtrl;
}

// --- Mouse and keys ------------------------------------------------------------------------

QPointF VXLCtrl::windowPosition(const QPointF& position) const
{
    // Positions are taken in the window because the view itself moves during a drag, which would
    // shift coordinates relative to it. The y axis is turned to count upwards: in a window 600
    // high, a point 150 below the top gives 450.
    const QPointF inWindow = mapTo(window(), position);
    return QPointF(inWindow.x(), window()->height() - inWindow.y());
}

void VXLCtrl::markModuleChanged()
{
    if (VXLModule* selected = VXLModuleEditorServices::get().selectionToModule()) {
        selected->dirty = true;
        selected->noteDirty();
    }
}

void VXLCtrl::mousePressEvent(QMouseEvent* e)
{
    if (!editMode) {
        e->ignore();
        return;
    }
    const bool shift = e->modifiers().testFlag(Qt::ShiftModifier);
    // Shift adds while fewer than two views are selected and toggles from two on, so a Shift click
    // never empties the selection. A plain press on a member of a larger selection keeps it, so
    // that the whole group can be dragged; any other plain press selects this view alone.
    if (shift)
        select(true, nSelected() >= 2);
    else if (nSelected() >= 2 && isSelected())
        select(true, false);
    else
        select(false, false);
    mouseDragOrigin = mouseDrag = windowPosition(e->position());
    mouseDragFrameOrigin = frame().topLeft();
    const QPointF p = VXLViewGeometry::toYUp(this, e->position());
    // A press in the 8 by 8 bottom right corner resizes, with y counted upwards here: for a view
    // 100 wide, x from 92 to 100 and y from 0 to 8.
    resizeMode = p.x() >= width() - 8 && p.x() <= width() && p.y() >= 0 && p.y() <= 8;
    dragMode = true;
    update();
    hideEditorFocusView();
}

void VXLCtrl::mouseMoveEvent(QMouseEvent* e)
{
    if (!editMode) {
        e->ignore();
        return;
    }
    // A view that the press toggled off joins the selection again once it is dragged.
    select(true, false);
    QPointF mouse = windowPosition(e->position());
    if (e->modifiers().testFlag(Qt::ShiftModifier)) {
        // Shift holds the drag to the axis with the larger distance from its start, a tie going to
        // the horizontal. From (100, 100), a mouse at (130, 110) counts as (130, 100). The axis is
        // chosen anew on each move.
        if (std::fabs(mouse.y() - mouseDragOrigin.y()) <= std::fabs(mouse.x() - mouseDragOrigin.x()))
            mouse.setY(mouseDragOrigin.y());
        else
            mouse.setX(mouseDragOrigin.x());
    }
    const QPointF previous = mouseDrag;
    // The position is stored after the Shift lock, so the next step starts from where the
    // selection was really moved to.
    mouseDrag = mouse;
    QPointF step = mouse - previous;
    VXLModuleEditorServices& services = VXLModuleEditorServices::get();
    if (!resizeMode && services.snapGridEnabled()) {
        // Snapping starts from the frame at the press, not from the last step, so moves smaller
        // than the grid add up instead of being lost. With a frame starting at x = 43 and a grid
        // of 10, a mouse 9 to the right gives 52, snapped to 50. The resulting step is applied to
        // the whole selection, so the other views keep their distances rather than snapping
        // themselves.
        QPointF target = mouseDragFrameOrigin + mouse - mouseDragOrigin;
        target.setX(snapped(target.x(), gridStep(services.snapGridXText())));
        target.setY(snapped(target.y(), gridStep(services.snapGridYText())));
        step = target - frame().topLeft();
    }
    if (step != QPointF(0, 0))
        stepSelection(step, this, mouse);
    markModuleChanged();
}

// The mode, the minimum sizes and the square rule come from the view under the mouse and apply to
// every selected view.
void VXLCtrl::stepSelection(const QPointF& step, VXLCtrl* underMouse, const QPointF& mouse)
{
    const std::vector<VXLCtrl*> selection = activeCtrl;
    for (VXLCtrl* view : selection) {
        const QRectF f = view->frame();
        if (underMouse->resizeMode) {
            double w = std::max<double>(f.width() + step.x(), underMouse->minWidth);
            // Frames count y upwards and the lower edge is dragged, so y and height change in
            // opposite ways and the top edge y + h stays put. With y = 50, h = 20 and a step of
            // -5, the result is y = 45, h = 25, the top still at 70.
            double h = f.height() - step.y();
            double y = f.y() + step.y();
            if (h < underMouse->minHeight) {
                // The minimum is also taken from below: y = 62, h = 8 with a minimum of 10 gives y
                // = 60, h = 10, the top staying at 70.
                y = y + h - underMouse->minHeight;
                h = underMouse->minHeight;
            }
            if (underMouse->squareSize) {
                // The axis dragged further since the press sets the side of the square. When it is
                // the width, y moves as well to hold the top edge.
                if (std::fabs(mouse.x() - underMouse->mouseDragOrigin.x()) >=
                    std::fabs(mouse.y() - underMouse->mouseDragOrigin.y())) {
                    y = y + h - w;
                    h = w;
                } else {
                    w = h;
                }
            }
            view->setCtrlFrame(QRectF(f.x(), y, w, h));
        } else {
            view->setCtrlFrame(QRectF(f.x() + step.x(), f.y() + step.y(), f.width(), f.height()));
        }
    }
}

void VXLCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    if (!editMode) {
        e->ignore();
        return;
    }
    // The position checks are made here, once the button is up, and not by mouseMoveEvent itself.
    if (auto* panel = qobject_cast<VXLUIInstance*>(parentWidget()))
        panel->checkAllSubViewsPosition();
    checkAllSubViewsPositionMirrorBackround();
    markModuleChanged();
    dragMode = false;
    update();
}

void VXLCtrl::keyPressEvent(QKeyEvent* e)
{
    if (!editMode) {
        e->ignore();
        return;
    }
    // Arrow keys move by one point without the grid, and Up adds because frames count y upwards.
    QPointF step(0, 0);
    switch (e->key()) {
    case Qt::Key_Up:
        step.ry() += 1;
        break;
    case Qt::Key_Down:
        step.ry() -= 1;
        break;
    case Qt::Key_Left:
        step.rx() -= 1;
        break;
    case Qt::Key_Right:
        step.rx() += 1;
        break;
    default:
        break;
    }
    if (step != QPointF(0, 0)) {
        const std::vector<VXLCtrl*> selection = activeCtrl;
        for (VXLCtrl* view : selection)
            view->setCtrlFrame(view->frame().translated(step));
        if (auto* panel = qobject_cast<VXLUIInstance*>(parentWidget()))
            panel->checkAllSubViewsPosition();
        checkAllSubViewsPositionMirrorBackround();
    }
    markModuleChanged();
}

// --- Geometry ---------------------------------------------------------------------------------

void VXLCtrl::setCtrlFrame(const QRectF& wanted)
{
    // Only the origin is rounded; width and height pass through unchanged.
    const QRectF f(integerPartOfHalfUp(wanted.x()), integerPartOfHalfUp(wanted.y()), wanted.width(),
                   wanted.height());
    // Stored here too because setFrame writes the description in edit mode only.
    storeFrameInDescription(f);
    setFrame(f);
    if (QWidget* parent = parentWidget())
        parent->update();
    // Must come after setFrame, as it reads the new frame back through frame().
    updateFrameMirrorCtrl();
}

void VXLCtrl::storeFrameInDescription(const QRectF& f)
{
    if (control == nullptr)
        return;
    // All four values change under one lock, so a reader that takes it never meets a half-changed
    // frame.
    control->lock();
    control->x = static_cast<float>(f.x());
    control->y = static_cast<float>(f.y());
    control->width = static_cast<float>(f.width());
    control->height = static_cast<float>(f.height());
    control->unlock();
}

void VXLCtrl::setFrame(const QRectF& f)
{
    if (editMode)
        storeFrameInDescription(f);
    VXLViewGeometry::setFrame(this, f);
}

void VXLCtrl::updateFrameMirrorCtrl()
{
    if (VXLModuleWindow* window = selectedModuleWindow()) {
        window->setFocus(Qt::OtherFocusReason);
        window->setAllInstanceFrame(frame(), control);
    }
}

void VXLCtrl::checkAllSubViewsPositionMirrorBackround()
{
    if (VXLModuleWindow* window = selectedModuleWindow())
        window->checkAllSubViewsPosition();
}

void VXLCtrl::drawEditSelection(QPainter& painter, const QRectF& r)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QColor orange(255, 78, 0);
    // The square has the size of the corner that mousePressEvent takes for a resize.
    painter.fillRect(QRectF(r.width() - 8, r.y(), 8, 8), orange);
    VXLPixelLines::frame(painter, static_cast<int>(r.x()), static_cast<int>(r.y()), static_cast<int>(r.width()),
                         static_cast<int>(r.height()), orange);
    if (dragMode) {
        painter.fillRect(QRectF(0, 0, r.width(), 16), QColor(0, 0, 0, 128));
        QFont font(QStringLiteral("DejaVu Sans Mono"));
        font.setPixelSize(9);
        painter.setFont(font);
        painter.setPen(orange);
        const QString text = resizeMode
                                 ? QStringLiteral("w=%1 h=%2").arg(static_cast<int>(r.width())).arg(static_cast<int>(r.height()))
                                 : QStringLiteral("x=%1 y=%2").arg(static_cast<int>(frame().x())).arg(static_cast<int>(frame().y()));
        VXLViewGeometry::drawText(painter, QPointF(3, 1), text);
    }
    painter.restore();
}

// --- Focus box ---------------------------------------------------------------------------------

void VXLCtrl::focusInEvent(QFocusEvent* e)
{
    QWidget::focusInEvent(e);
    // Done here because setFocusBox returns at once in edit mode.
    if (editMode)
        hideEditorFocusView();
    setFocusBox(true);
}

void VXLCtrl::focusOutEvent(QFocusEvent* e)
{
    QWidget::focusOutEvent(e);
    setFocusBox(false);
}

void VXLCtrl::setFocusBox(bool on)
{
    QWidget* top = window();
    // The class name test is what makes the static_cast below valid.
    if (top == this || editMode || !top->inherits("VXLModuleWindow"))
        return;
    VXLFocusView* focus = static_cast<VXLModuleWindow*>(top)->focusView();
    if (focus == nullptr)
        return;
    if (!on) {
        focus->hide();
        return;
    }
    QRect box = geometry().adjusted(-2, -2, 2, 2);
    QWidget* from = parentWidget();
    QWidget* to = focus->parentWidget();
    // The geometry is in the parent's coordinates, so when the box lives in another parent its
    // corner is mapped through the common window. The size needs no mapping.
    if (from != nullptr && to != nullptr && from != to)
        box.moveTopLeft(to->mapFrom(top, from->mapTo(top, box.topLeft())));
    // An invalid QVariant removes the dynamic property, so it does not linger beside the geometry
    // set directly below.
    focus->setProperty("vexaloYUpFrame", QVariant());
    focus->setGeometry(box);
    focus->show();
    focus->raise();
    VXLViewRefresher::refreshView(focus);
}
