// Key and MIDI learning: the map mode, learnt input, the mapping
// descriptions per mapping context and the learn overlay.
#include "VXLCtrl.h"

#include <QApplication>
#include <QFont>
#include <QPainter>
#include <QWidget>

#include <algorithm>

#include "Ky3PlayerTools.h"
#include "VXLModuleControl.h"
#include "VXLUIInstance.h"
#include "VXLViewRefresher.h"

// Stores the mode, which drawMapMode paints for 1 (keys) and 2 (MIDI), and then moves the focus,
// so that the panel rather than a single control receives the keys to be learnt.
void VXLCtrl::setMapMode(int mode)
{
    curMapMode = mode;
    // No control keeps the key focus while learning: every module window's
    // current panel instance takes it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // The class is tested by its name at run time because the application's top-level widgets
        // can be of other kinds. The static_cast below relies on this test.
        if (!window->inherits("VXLModuleWindow"))
            continue;
        // A window without a current instance is passed over, and the focus is not changed for it.
        if (VXLUIInstance* instance = static_cast<VXLModuleWindow*>(window)->currentInstance())
            instance->setFocus(Qt::OtherFocusReason);
    }
}

// A learnt key works as a switch between the two ends of the range: pressing it sets value index
// to its maximum, letting go sets it to its minimum. Indexes run from 0 to 5, and others are
// ignored.
void VXLCtrl::keyboardModified(bool down, int index)
{
    if (control == nullptr || index < 0 || index > 5)
        return;
    // The control's lock covers just the reading of the limit and is let go before setFloatValue
    // runs.
    control->lock();
    const double value = down ? control->maxValue[index] : control->minValue[index];
    control->unlock();
    setFloatValue(value, index);
    VXLViewRefresher::refreshView(this);
}

// Scales the incoming value linearly onto the range of value index, so 0 gives the minimum and 1
// the maximum. With a range of -12 to 12, an input of 0.75 gives -12 + 24 * 0.75 = 6. The input is
// not clamped here.
void VXLCtrl::midiModified(uint8_t, float value, int index)
{
    if (control == nullptr || index < 0 || index > 5)
        return;
    control->lock();
    const double minimum = control->minValue[index];
    const double maximum = control->maxValue[index];
    control->unlock();
    const float scaled = static_cast<float>(minimum + (maximum - minimum) * static_cast<double>(value));
    setFloatValue(scaled, index);
    VXLViewRefresher::refreshView(this);
}

// Common setter behind setKeyMapDesc and setMidiMapDesc; it writes into the mapping context that
// is current at the time of the call.
void VXLCtrl::setMapDesc(bool midi, const PexaUniString& text, int index)
{
    bool* exists = midi ? doesMidiMapDescExist : doesKeyMapDescExist;
    // An empty text is dropped while this index has not had a description yet. Once one was set,
    // the flag lets an empty text through, which is how a description is cleared.
    if (index < 0 || index > 5 || (text.length == 0 && !exists[index]))
        return;
    exists[index] = true;
    {
        // The controls' lock is taken before the context lock, in the same order as in mapDesc and
        // mapModeLabel. Reversing it in one place could deadlock two threads.
        std::lock_guard<std::recursive_mutex> holdControls(ctrlLock());
        std::lock_guard<std::recursive_mutex> holdContext(mappingContextLock);
        // The pointer leads into descContextMap, so it is used only while the context lock is
        // held.
        VXLMapDescContext* context = getCurrentMapDescContext();
        (midi ? context->midiMapDesc : context->keyMapDesc)[index] = text;
    }
    VXLViewRefresher::refreshView(this);
}

void VXLCtrl::setKeyMapDesc(const PexaUniString& text, int index)
{
    setMapDesc(false, text, index);
}

void VXLCtrl::setMidiMapDesc(const PexaUniString& text, int index)
{
    setMapDesc(true, text, index);
}

// Returns a copy taken under both locks, so the caller may keep it after the context changes. An
// index outside 0 to 5 gives an empty text.
PexaUniString VXLCtrl::mapDesc(bool midi, int index)
{
    if (index < 0 || index > 5)
        return PexaUniString();
    std::lock_guard<std::recursive_mutex> holdControls(ctrlLock());
    std::lock_guard<std::recursive_mutex> holdContext(mappingContextLock);
    VXLMapDescContext* context = getCurrentMapDescContext();
    return (midi ? context->midiMapDesc : context->keyMapDesc)[index];
}

PexaUniString VXLCtrl::keyMapDescValueIndex(int index)
{
    return mapDesc(false, index);
}

PexaUniString VXLCtrl::midiMapDescValueIndex(int index)
{
    return mapDesc(true, index);
}

// The callers in this code already hold mappingContextLock; taking it again works because the
// mutex is recursive.
VXLMapDescContext* VXLCtrl::getCurrentMapDescContext()
{
    std::lock_guard<std::recursive_mutex> hold(mappingContextLock);
    return &descContextMap[currentMappingContext];
}

// Changes just the name that selects the context. The descriptions stored under the former name
// stay and show again when it is set back.
void VXLCtrl::setCurrentMappingContext(const PexaUniString& name)
{
    std::lock_guard<std::recursive_mutex> hold(mappingContextLock);
    currentMappingContext = name;
}

void VXLCtrl::getCurrentMappingContext(PexaUniString& out)
{
    std::lock_guard<std::recursive_mutex> hold(mappingContextLock);
    out = currentMappingContext;
}

bool VXLCtrl::checkMappingContext(const PexaUniString& name)
{
    std::lock_guard<std::recursive_mutex> hold(mappingContextLock);
    return name == currentMappingContext;
}

// Joins the descriptions of the mapped values with commas, or returns an empty label if none has
// text. Once one has text, the empty ones keep their place: "A", "" and "C" give "A, , C".
QString VXLCtrl::mapModeLabel(int mode)
{
    // Capped at 6 because the description arrays are indexed from 0 to 5.
    const int n = control != nullptr ? std::min(control->getNValuesInputMapping(), 6) : 0;
    QString label;
    std::lock_guard<std::recursive_mutex> holdControls(ctrlLock());
    std::lock_guard<std::recursive_mutex> holdContext(mappingContextLock);
    const VXLMapDescContext* context = getCurrentMapDescContext();
    const PexaUniString* texts = mode == 1 ? context->keyMapDesc : context->midiMapDesc;
    bool any = false;
    for (int i = 0; i < n; ++i)
        any = any || texts[i].length > 0;
    if (!any)
        return label;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            label += QStringLiteral(", ");
        label += QString::fromUtf8(Ky3PlayerTools::convertUniString(texts[i]).c_str());
    }
    return label;
}

// Lays a half-transparent tint over the whole view, blue for key and green for MIDI learning, with
// the learnt descriptions on top. Nothing is drawn in edit mode or for a control without values to
// map.
void VXLCtrl::drawMapMode(QPainter& painter)
{
    const int n = control != nullptr ? control->getNValuesInputMapping() : 0;
    const int mode = mapMode();
    if (n == 0 || editMode || (mode != 1 && mode != 2))
        return;
    const int w = width(), h = height();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF(0, 0, w, h), mode == 1 ? QColor(0, 127, 255, 128) : QColor(0, 255, 0, 128));
    const QString label = mapModeLabel(mode);
    if (!label.isEmpty()) {
        // Back to y-down for the text, which stands upright from the top.
        painter.translate(0, h);
        painter.scale(1, -1);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        QFont font = QApplication::font();
        font.setBold(true);
        font.setPixelSize(11);
        painter.setFont(font);
        const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
        // A dark shadow 3 points right and below.
        painter.setPen(QColor(0, 0, 0, 170));
        painter.drawText(QRectF(3, 3, w, h), flags, label);
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(QRectF(0, 0, w, h), flags, label);
    }
    painter.restore();
}
