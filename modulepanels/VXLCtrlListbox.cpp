/*
 * Shows a list of texts with one selected row and turns clicks, learnt input and script values
 * into that selection. Input handlers change the selection under the list's lock, build a
 * Published snapshot there and send it once the lock is released. Script values go the other way:
 * paintEvent takes them up when valueChangedFromScript is set, so the selection follows at the
 * next drawing. Painting and pointer handling share scrollBar and correctedYOffset, which keeps
 * what is hit in step with what is seen. Coordinates are y-up, with row 0 at the top and a growing
 * offset moving the rows upwards.
 */
#include <Python.h>

#include "VXLCtrlListbox.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "VXLCtrlSupport.h"
#include "VXLFrameViews.h"
#include "VXLModuleControl.h"
#include "VXLViewGeometry.h"
#include "VXLViewRefresher.h"

using namespace VXLCtrlSupport;

namespace {

// Both the height a small thumb is raised to and the limit below which scrollBar and paintEvent
// correct the scrolling, so the two stay in step.
constexpr double minimumThumb = 10;

// trunc(v) as an index; -1 for what no index can be.
int truncatedIndex(double v)
{
    // The range is tested before the cast because converting a double that does not fit into an
    // int is undefined. NaN and infinities end here too.
    if (!std::isfinite(v) || v <= INT_MIN || v >= INT_MAX)
        return -1;
    // Truncation goes towards zero: 2.9 gives 2, and -0.5 gives 0 rather than -1.
    return static_cast<int>(std::trunc(v));
}

QFont listFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(9);
    return font;
}

}  // namespace

VXLCtrlListbox::VXLCtrlListbox(const QRectF& frame, VXLModuleControl* description, QWidget* parent)
    : VXLCtrl(frame, description, parent), font(listFont())
{
    // Height of a text line plus 2 points. The content height is the number of texts times this,
    // and mousePressEvent divides by it to find the row.
    ydelta = QFontMetricsF(font).size(Qt::TextSingleLine, QStringLiteral("Wp|")).height() + 2;
    refill();
}

std::vector<PexaUniString> VXLCtrlListbox::splitStringList(const PexaUniString& list)
{
    const QString whole = toQString(list);
    std::vector<PexaUniString> pieces;
    for (QString piece : whole.split(QLatin1Char(','))) {
        // The length is tested before each cut, so a piece of blanks never becomes empty: two
        // blanks lose one and keep the other. "A , B" gives "A" and "B".
        if (piece.size() > 1 && piece.endsWith(QLatin1Char(' ')))
            piece.chop(1);
        if (piece.size() > 1 && piece.startsWith(QLatin1Char(' ')))
            piece.remove(0, 1);
        pieces.push_back(fromQString(piece));
    }
    return pieces;
}

// Works out the bar from sizes alone, without touching the list's fields. For h = 102 and total =
// 400 the usable height is 100, the factor 0.25 and the thumb 25 high; at offset 40 its lower edge
// is at 102 - 1 - 10 - 25 = 66. A list exactly as high as the usable height still gets a bar, with
// a thumb that fills it.
VXLCtrlListbox::ScrollBar VXLCtrlListbox::scrollBar(double w, double h, double total, double yoffset,
                                                    bool minimumThumbSize)
{
    ScrollBar bar;
    // One point at the top and one at the bottom belong to the frame.
    const double avail = h - 2;
    // No bar when the list fits, and none for a view or a list of no height
    // (its factor would be no number).
    if (avail > total || avail <= 0 || total <= 0)
        return bar;
    bar.exists = true;
    bar.factor = avail / total;
    bar.rawThumbHeight = avail * bar.factor;
    double th = bar.rawThumbHeight;
    // With total = 2000 the raw thumb is 5 high and the corrector (100 - 5 + 10) / 100 = 1.05. The
    // corrector is set whether or not the raised thumb was asked for, so callers can pass false
    // and still scroll correctly.
    if (bar.rawThumbHeight < minimumThumb) {
        bar.corrector = (avail - bar.rawThumbHeight + minimumThumb) / avail;
        if (minimumThumbSize)
            th = minimumThumb;
    }
    bar.thumb = QRectF(w - 12, h - 1 - bar.factor * yoffset - th, 10, th);
    return bar;
}

double VXLCtrlListbox::correctedYOffset(double yoffset, double h, double total)
{
    // Written as a negation so that NaN also ends up at 0.
    if (!(yoffset >= 0))
        return 0;
    const double avail = h - 2;
    // Width and offset may be 0 here because the corrector depends on the two heights alone.
    const double corrector = scrollBar(0, h, total, 0, false).corrector;
    // The limit is where the corrected offset shows the last page. For h = 102 and total = 2000 it
    // is 1900 / 1.05, about 1809.5, which the drawing multiplies back to 1900. For a list that
    // fits, the offset passes unchanged and paintEvent sets it to 0.
    if (total > avail && corrector * yoffset + avail > total)
        return std::max(0.0, (total - avail) / corrector);
    return yoffset;
}

int VXLCtrlListbox::valueMode()
{
    return described(control, &VXLModuleControl::listBoxValueMode, 0);
}

// Mode 1 lists the font families; any other value falls back to the description's string list.
void VXLCtrlListbox::refill()
{
    if (described(control, &VXLModuleControl::listBoxInitMode, 0) == 1)
        setTextsToFontList();
    else
        setTextsToStringList();
}

void VXLCtrlListbox::setTextsToStringList()
{
    // The pieces are made before the lock is taken, which keeps the locked part to a move.
    // Selection and offset are left alone, so the selected index now refers to the new texts.
    std::vector<PexaUniString> pieces = splitStringList(described(control, &VXLModuleControl::listBoxStringList));
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        items = std::move(pieces);
    }
    VXLViewRefresher::refreshView(this);
}

void VXLCtrlListbox::setTextsToFontList()
{
    QStringList families = QFontDatabase::families();
    // Sorted without regard to case; names that differ only in case keep the order Qt gave them.
    std::stable_sort(families.begin(), families.end(),
                     [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    std::vector<PexaUniString> names;
    names.reserve(families.size());
    for (const QString& family : families)
        names.push_back(fromQString(family));
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        items = std::move(names);
    }
    VXLViewRefresher::refreshView(this);
}

std::vector<PexaUniString> VXLCtrlListbox::texts()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return items;
}

int VXLCtrlListbox::selection()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return selected;
}

double VXLCtrlListbox::yoffset()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    return offset;
}

// --- Publishing ---------------------------------------------------------------------------------

VXLCtrlListbox::Published VXLCtrlListbox::publication(bool asIs)
{
    // Starts with send off, so a mode that finds no valid selection publishes nothing.
    Published p;
    const int n = static_cast<int>(items.size());
    const bool inside = selected >= 0 && selected < n;
    switch (valueMode()) {
    case ProportionalPosition:
        // A single text is the whole list: 0.
        p.send = inside;
        // With 5 texts, row 3 gives 3 / 4 = 0.75. The test on n also avoids dividing by zero for a
        // single text.
        p.value = n > 1 ? static_cast<double>(selected) / (n - 1) : 0.0;
        break;
    case TextValue:
        p.send = inside;
        p.text = true;
        // The text is read only for a selection inside the list, as the index may be -1 or beyond
        // the end.
        if (inside)
            p.string = items[selected];
        break;
    default:
        // With asIs even -1 is sent, which tells the module that nothing is selected.
        p.send = inside || asIs;
        p.value = selected;
        break;
    }
    return p;
}

// Called after the list's lock is released, with a snapshot that later changes to the list cannot
// alter.
void VXLCtrlListbox::publish(const Published& p, int index, bool sendToScript)
{
    if (!p.send)
        return;
    if (p.text)
        setTextValue(p.string, index, sendToScript);
    else
        setFloatValue(p.value, index, sendToScript, true);
}

// Sends the current selection as value or text 0 without passing it on to the script. A selection
// outside the list sends nothing.
void VXLCtrlListbox::flushValues()
{
    Published p;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        p = publication(false);
    }
    publish(p, 0, false);
}

void VXLCtrlListbox::resetToDefaults()
{
    {
        // The fields are cleared in a block of their own, so the lock is free again before refill
        // and the script message.
        std::lock_guard<std::recursive_mutex> hold(lock);
        offset = 0;
        selected = -1;
        dragSliderMode = false;
    }
    refill();
    scriptMessageChanged();
    VXLViewRefresher::refreshView(this);
}

// --- Learnt input -------------------------------------------------------------------------------

void VXLCtrlListbox::keyboardModified(bool down, int index)
{
    // Only the press steps the selection; letting the key go just redraws.
    if (down) {
        Published p;
        {
            std::lock_guard<std::recursive_mutex> hold(lock);
            const int n = static_cast<int>(items.size());
            if (n > 0) {
                // From no selection (-1) the first press lands on row 0. With 4 texts, a press on
                // row 3 gives 4, which wraps to 0.
                selected = selected + 1;
                if (selected < 0 || selected >= n)
                    selected = 0;
                p = publication(false);
            }
        }
        publish(p, index, true);
    }
    VXLViewRefresher::refreshView(this);
}

void VXLCtrlListbox::midiModified(uint8_t, float value, int index)
{
    Published p;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        const int n = static_cast<int>(items.size());
        if (n > 0) {
            // With 5 texts, 0.6 gives trunc(2.4) = 2, and the last row needs the full 1.0. A
            // result outside the list falls back to row 0.
            selected = truncatedIndex((n - 1) * static_cast<double>(value));
            if (selected < 0 || selected >= n)
                selected = 0;
            p = publication(false);
        }
    }
    publish(p, index, true);
    VXLViewRefresher::refreshView(this);
}

// --- Script attributes and serialization ----------------------------------------------------

void VXLCtrlListbox::pySetAttribute(const PexaUniString& name, PyObject* param)
{
    if (!isAttribute(name, "TEXTLIST"))
        return VXLCtrl::pySetAttribute(name, param);
    bool isList = false;
    std::vector<PexaUniString> replacement;
    {
        // Python's lock is held just while the objects are read. It ends with this block, before
        // the list's lock is taken, so the two are not held together here.
        Ky3PurePythonLock python;
        isList = param != nullptr && PyList_Check(param);
        if (isList) {
            const Py_ssize_t count = PyList_Size(param);
            for (Py_ssize_t i = 0; i < count; ++i) {
                // PyList_GetItem returns a borrowed reference, so nothing is released here.
                PyObject* item = PyList_GetItem(param, i);
                // Entries that are neither str nor bytes are left out and the later ones move up:
                // ["a", 3, "b"] becomes two texts.
                if (PyUnicode_Check(item) || PyBytes_Check(item))
                    replacement.push_back(Ky3PlayerTools::pyToUniString(item));
            }
        }
    }
    if (isList) {
        std::lock_guard<std::recursive_mutex> hold(lock);
        items = std::move(replacement);
    } else {
        std::fprintf(stderr, "Vexalo - \"TEXTLIST\" of a list box wants a list of texts; nothing changed\n");
    }
    VXLViewRefresher::refreshView(this);
}

PyObject* VXLCtrlListbox::pyGetAttribute(const PexaUniString& name)
{
    if (!isAttribute(name, "TEXTLIST"))
        return VXLCtrl::pyGetAttribute(name);
    // The copy is taken first, so the list's lock is already free when Python's lock is taken.
    const std::vector<PexaUniString> copy = texts();
    Ky3PurePythonLock python;
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(copy.size()));
    if (list == nullptr)
        return nullptr;
    // PyList_SET_ITEM takes over the reference it is given, so the new strings are not released
    // here.
    for (std::size_t i = 0; i < copy.size(); ++i)
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), Ky3PlayerTools::uniToPyString(copy[i]));
    return list;
}

void VXLCtrlListbox::pyAutoserialize(PyObject* dict)
{
    // In text mode the selected text is stored instead of the number. pyAutodeserialize makes the
    // same choice, so a state has to be read back in the kind of mode it was written in.
    if (valueMode() == TextValue)
        autoserializeText(this, dict);
    else
        VXLCtrl::pyAutoserialize(dict);
}

void VXLCtrlListbox::pyAutodeserialize(PyObject* dict)
{
    if (valueMode() == TextValue)
        autodeserializeText(this, dict);
    else
        VXLCtrl::pyAutodeserialize(dict);
}

void VXLCtrlListbox::applyScriptValue()
{
    const int n = static_cast<int>(items.size());
    if (valueMode() == ProportionalPosition) {
        // Reverses the proportional value of publication: with 5 texts, 0.75 gives row 3. An empty
        // list has no selection.
        selected = n > 0 ? truncatedIndex((n - 1) * floatValue[0].load()) : -1;
        // A value above the range deselects here, whereas midiModified falls back to row 0.
        if (selected >= n)
            selected = -1;
    } else {
        // An index beyond the list is kept as it is; the drawing then highlights no row.
        selected = truncatedIndex(floatValue[0].load());
    }
}

// --- Input --------------------------------------------------------------------------------------

void VXLCtrlListbox::mousePressEvent(QMouseEvent* e)
{
    if (learnBlocksInput(this))
        return;
    if (!playsOutsideEditMode(this))
        return VXLCtrl::mousePressEvent(e);
    const QPointF p = VXLViewGeometry::toYUp(this, e->position());
    Published published;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        const int n = static_cast<int>(items.size());
        const double h = height();
        // Asks for the raised thumb, so that a small one can be grabbed over the full height at
        // which it is drawn.
        const ScrollBar bar = scrollBar(width(), h, n * ydelta, offset, true);
        bool inList = true;
        if (bar.exists) {
            // In y-up coordinates t.top() is the lower edge of the thumb and t.bottom() the upper
            // one.
            const QRectF& t = bar.thumb;
            const bool inThumb = p.x() >= t.left() && p.x() < t.right() && p.y() >= t.top() && p.y() < t.bottom();
            if (inThumb) {
                dragSliderMode = true;
                dragStartY = p.y();
                inList = false;
            } else if (p.x() >= t.left()) {
                // One page up or down.
                offset += (p.y() >= t.top() ? -1 : 1) * t.height() / bar.factor;
                // Thumb height over factor is a distance in the content: 25 / 0.25 = 100, one view
                // height. The correction stops the step at the first or last page.
                offset = correctedYOffset(offset, h, n * ydelta);
                inList = false;
            }
        }
        if (inList && n > 0 && !dragSliderMode) {
            // Inverse of the row position in paintEvent. With h = 102, rows 13 high and no offset,
            // a click at y = 80 gives 21 / 13 = 1.6, so row 1.
            const double row = (h - 1 - p.y() + bar.corrector * offset) / ydelta;
            // The sign is tested before the cast, which would otherwise turn -0.5 into row 0. A
            // click below the last text keeps the former selection.
            if (row >= 0 && row < n)
                selected = static_cast<int>(row);
            published = publication(valueMode() == AbsolutePosition);
        }
    }
    publish(published, 0, true);
    update();
}

bool VXLCtrlListbox::thumbDrag(QMouseEvent* e, bool ends)
{
    if (learnBlocksInput(this))
        return true;
    if (!playsOutsideEditMode(this))
        return false;
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (!dragSliderMode)
        return true;
    const double y = VXLViewGeometry::toYUp(this, e->position()).y();
    const double total = items.size() * ydelta;
    // Dividing by the factor turns thumb movement into content movement: 10 points down at factor
    // 0.25 scroll by 40.
    offset += (dragStartY - y) / scrollBar(width(), height(), total, offset, false).factor;
    // The start moves along with the pointer even if the offset is then held at an end, so turning
    // back scrolls at once.
    dragStartY = y;
    offset = correctedYOffset(offset, height(), total);
    // The release applies its own last movement first and ends the drag afterwards.
    dragSliderMode = !ends;
    update();
    return true;
}

void VXLCtrlListbox::mouseMoveEvent(QMouseEvent* e)
{
    if (!thumbDrag(e, false))
        VXLCtrl::mouseMoveEvent(e);
}

void VXLCtrlListbox::mouseReleaseEvent(QMouseEvent* e)
{
    if (!thumbDrag(e, true))
        VXLCtrl::mouseReleaseEvent(e);
}

void VXLCtrlListbox::wheelEvent(QWheelEvent* e)
{
    if (learnBlocksInput(this) || !playsOutsideEditMode(this))
        return;
    // A usual wheel notch reports 120, so one notch is one step. It moves the thumb by one point,
    // which at factor 0.25 is 4 points of content, and a positive step goes back towards the top.
    const double steps = e->angleDelta().y() / 120.0;
    std::lock_guard<std::recursive_mutex> hold(lock);
    const double total = items.size() * ydelta;
    offset -= steps / scrollBar(width(), height(), total, offset, false).factor;
    offset = correctedYOffset(offset, height(), total);
    update();
}

void VXLCtrlListbox::keyPressEvent(QKeyEvent* e)
{
    // Outside edit mode the key is neither handled here nor handed to the base class.
    if (editMode)
        return VXLCtrl::keyPressEvent(e);
}

// --- Drawing ------------------------------------------------------------------------------------

void VXLCtrlListbox::paintEvent(QPaintEvent*)
{
    // Text 0 is read before the list's lock is taken: that lock is always
    // the innermost.
    const bool fromScript = valueChangedFromScript.exchange(false);
    const bool textMode = valueMode() == TextValue;
    const PexaUniString scriptText = fromScript && textMode ? getTextValueAt(0) : PexaUniString();
    bool emptyText = false;

    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(font);
    const int w = width(), h = height();
    const double a = dimAlpha(this);
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        // A script's text selects the first equal entry, so duplicates resolve to the topmost.
        // Without a match the selection is cleared and text 0 is emptied further down.
        if (fromScript && textMode) {
            const auto found = std::find(items.begin(), items.end(), scriptText);
            selected = found != items.end() ? static_cast<int>(found - items.begin()) : -1;
            emptyText = found == items.end();
        } else if (fromScript) {
            applyScriptValue();
        }
        const QRectF inside(1, 1, w - 2, h - 2);
        paintTranslucent(painter, inside, colour(52.8, 75.2, 102.4, a),
                         [&](QPainter& p, const QColor& c) { p.fillRect(inside, c); });
        const int n = static_cast<int>(items.size());
        const double avail = h - 2;
        ScrollBar bar = scrollBar(w, h, n * ydelta, offset, false);
        double off = 0;
        if (bar.exists) {
            off = offset;
            if (bar.rawThumbHeight < minimumThumb) {
                bar = scrollBar(w, h, n * ydelta, offset, true);
                // The same as corrector * offset, the shift mousePressEvent uses: with a raw thumb
                // of 5 in 100 points, an offset of 1000 draws as 1050.
                off = (avail - bar.rawThumbHeight + minimumThumb) * offset / avail;
            }
        } else {
            // A list that fits is not scrolled; an offset left from a longer list is dropped here.
            offset = 0;
        }
        const QColor stripe = colour(42.9, 61.1, 83.2, a);
        const QColor highlight = colour(255, 78, 0, a);
        const QColor plain = colour(144, 151, 160, 1), chosen = colour(39, 58, 83, 1);
        for (int i = 0; i < n; ++i) {
            // Lower edge of the row; row 0 ends one point below the top of the view.
            const double y = h - 1 - (i + 1) * ydelta + off;
            if (y >= h || y + ydelta <= 0)
                continue;
            // Stripes follow the index, not the screen position, so they scroll along with the
            // texts.
            if (i % 2 == 1)
                painter.fillRect(QRectF(0, y, w, ydelta), stripe);
            if (i == selected) {
                painter.setRenderHint(QPainter::Antialiasing, true);
                painter.fillPath(roundedPath(QRectF(2, y, bar.exists ? w - 14 : w - 4, ydelta), 4), highlight);
                painter.setRenderHint(QPainter::Antialiasing, false);
            }
            painter.setPen(i == selected ? chosen : plain);
            VXLViewGeometry::drawText(painter, QPointF(3, y), toQString(items[i]));
        }
        if (bar.exists) {
            // Painted after the rows because the stripes run over the full width and would
            // otherwise cover the bar.
            painter.fillRect(QRectF(bar.thumb.x() - 1, 1, 13, h - 2), Qt::black);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.fillPath(roundedPath(bar.thumb, 4), colour(145, 145, 145, a));
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
    }
    VXLPixelLines::frame(painter, 0, 0, w, h, colour(144, 151, 160, a));
    // Waits until the list's lock is free, since setting a text must not happen under it.
    if (emptyText)
        setTextValue(PexaUniString(), 0, false);
    finishDrawing(painter);
}
