/*
 * Implements the text-bearing controls: a caption rendered to an image, a caption shown by a
 * label, and number and text fields wrapped around a Qt editor. The captions share a pattern: a
 * script's text is only stored under the control's lock, a refresh is requested, and the next
 * paint turns it into an image or label text. The fields run an edit cycle in which focus or
 * typing begins an edit, the panel is put into text field mode, and the end of the edit stores the
 * value and leaves that mode. In the other direction, painting copies values changed elsewhere
 * back into the editor. Edit mode overrides the play and pause look until it is left.
 */
#include <Python.h>

#include "VXLCtrlText.h"

#include <QEvent>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>

#include <charconv>
#include <cmath>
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

namespace {

// A text widget that draws nothing while a learn mode is on.
template <typename Base>
class QuietInLearnMode : public Base {
public:
    using Base::Base;

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (VXLCtrl::mapMode() != 0)
            return;
        Base::paintEvent(e);
    }
};

// The size is in pixels, so the text keeps its height whatever the screen's DPI.
QFont fieldFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(9);
    return font;
}

QColor textColourOfType(int type)
{
    switch (type) {
    case vxl_CtrlCaptionW:
    case vxl_CtrlTextCaptionW:
        return QColor(255, 255, 255);
    case vxl_CtrlCaptionB:
    case vxl_CtrlTextCaptionB:
        return QColor(47, 75, 112);
    default:
        return QColor(144, 151, 160);
    }
}

int typeOf(VXLModuleControl* description)
{
    // The template deduces its type from both the field and the fallback, so the enum constant has
    // to be cast to the field's int32_t.
    return described(description, &VXLModuleControl::type, static_cast<int32_t>(vxl_CtrlNone));
}

int alignmentOf(VXLModuleControl* description)
{
    return described(description, &VXLModuleControl::textAlignment);
}

// The 1-point inset of a field inside its control (the same in y-up and
// Qt coordinates).
QRect insetGeometry(const QWidget* control)
{
    // Controls narrower or lower than 2 points give an empty rectangle, not a negative size.
    return QRect(1, 1, std::max(0, control->width() - 2), std::max(0, control->height() - 2));
}

}  // namespace

// --- Caption ----------------------------------------------------------------------------------

VXLCtrlCaption::VXLCtrlCaption(const QRectF& frame, VXLModuleControl* description, QWidget* parent)
    : VXLCtrl(frame, description, parent), textColour(textColourOfType(typeOf(description)))
{
    minHeight = 5;
}

// Alignment 1 centres, 2 aligns right and any other value aligns left. The half point rounds to a
// whole pixel: an image 31 wide in a view of 100 is centred at 34.5 and drawn at 35.
int VXLCtrlCaption::alignedX(int alignment, double viewWidth, double imageWidth)
{
    double x = 0;
    if (alignment == 1)
        x = viewWidth / 2 - imageWidth / 2;
    else if (alignment == 2)
        x = viewWidth - imageWidth;
    return static_cast<int>(std::trunc(x + 0.5));
}

void VXLCtrlCaption::setTitle(const PexaUniString& text)
{
    // paintEvent calls this with the lock already held, which works because the mutex is
    // recursive.
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Stored before the check for empty text, so that paintEvent finds its wanted text here next
    // time and does not render again on every paint.
    titleText = text;
    titleTextImage = QImage();
    if (text.length == 0)
        return;
    PexaCanvas canvas;
    const PexaFARGBColor c{static_cast<float>(textColour.redF()), static_cast<float>(textColour.greenF()),
                           static_cast<float>(textColour.blueF()), 1.0f};
    VXLModuleManager::stringToCanvas(text, &canvas, &c);
    titleTextImage = Ky3Utility::generateNSImageFromCanvas(&canvas);
    VXLViewRefresher::refreshView(this);
}

QImage VXLCtrlCaption::titleImage()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    // The returned QImage shares its pixels by reference count, so it stays valid after setTitle
    // replaces the member.
    return titleTextImage;
}

void VXLCtrlCaption::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        // A script's text wins over the description's CAPTION. The image is rendered again only
        // when the wanted text differs from the one last rendered.
        if (dynamicText) {
            if (titleText != dynamicText)
                setTitle(*dynamicText);
        } else {
            const PexaUniString wanted = caption(control);
            if (!titleText || *titleText != wanted)
                setTitle(wanted);
        }
        if (!titleTextImage.isNull()) {
            const int x = alignedX(alignmentOf(control), width(), titleTextImage.width());
            VXLViewGeometry::drawImage(painter, QPointF(x, 0), titleTextImage);
        }
    }
    finishDrawing(painter);
}

void VXLCtrlCaption::resetToDefaults()
{
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        const PexaUniString wanted = caption(control);
        if ((titleText && *titleText != wanted) || (!titleText && (!titleTextImage.isNull() || dynamicText))) {
            // With no title and no script text left, the next paint takes the description's
            // CAPTION and renders it anew.
            titleText.reset();
            titleTextImage = QImage();
            dynamicText.reset();
            changed = true;
        }
    }
    if (changed)
        VXLViewRefresher::refreshView(this);
}

void VXLCtrlCaption::pySetAttribute(const PexaUniString& name, PyObject* param)
{
    if (!isAttribute(name, "CAPTION"))
        return VXLCtrl::pySetAttribute(name, param);
    // Only a text changes the caption; a number or anything else is ignored.
    if (const std::optional<PexaUniString> text = scriptText(param)) {
        std::lock_guard<std::recursive_mutex> hold(lock);
        dynamicText = *text;
        VXLViewRefresher::refreshView(this);
    }
}

PyObject* VXLCtrlCaption::pyGetAttribute(const PexaUniString& name)
{
    if (!isAttribute(name, "CAPTION"))
        return VXLCtrl::pyGetAttribute(name);
    PexaUniString text;
    {
        // A script reads back its own text even before a paint has rendered it. The text is copied
        // so that this lock is released before scriptString takes the interpreter lock; holding
        // both could deadlock with a thread that takes them in the other order.
        std::lock_guard<std::recursive_mutex> hold(lock);
        text = dynamicText ? *dynamicText : titleText ? *titleText : caption(control);
    }
    // A failed conversion returns null, and the base class answers instead.
    if (PyObject* result = scriptString(text))
        return result;
    return VXLCtrl::pyGetAttribute(name);
}

// --- Field holder --------------------------------------------------------------------------------

VXLCtrlFieldHolder::VXLCtrlFieldHolder(const QRectF& frame, VXLModuleControl* description, bool lineFeeds,
                                       QWidget* parent)
    : VXLCtrl(frame, description, parent), multiLine(lineFeeds)
{
    minHeight = 13;
    if (multiLine) {
        auto* block = new QuietInLearnMode<QPlainTextEdit>(this);
        block->setFrameShape(QFrame::NoFrame);
        block->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        block->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        block->document()->setDocumentMargin(0);
        // textChanged also fires when the program sets the text, so settingText tells the user's
        // typing from setFieldText.
        connect(block, &QPlainTextEdit::textChanged, this, [this] {
            if (!settingText)
                userTyped();
        });
        editor = block;
    } else {
        auto* line = new QuietInLearnMode<QLineEdit>(this);
        line->setFrame(false);
        line->setTextMargins(0, 0, 0, 0);
        // textEdited fires for the user's changes only, so the line editor needs no such guard.
        connect(line, &QLineEdit::textEdited, this, [this] { userTyped(); });
        // Qt can report the end twice, on Return and again when focus leaves. The editing flag
        // lets only the first one through, so the value is not stored a second time.
        connect(line, &QLineEdit::editingFinished, this, [this] {
            if (editing) {
                editing = false;
                endEditing();
            }
        });
        editor = line;
    }
    editor->setFont(fieldFont());
    editor->setAutoFillBackground(true);
    editor->setGeometry(insetGeometry(this));
    editor->installEventFilter(this);
    editor->setAttribute(Qt::WA_TransparentForMouseEvents, editMode.load());
}

QString VXLCtrlFieldHolder::fieldText() const
{
    // The casts here and in the methods below rely on multiLine matching the editor type the
    // constructor created.
    if (multiLine)
        return static_cast<QPlainTextEdit*>(editor)->toPlainText();
    return static_cast<QLineEdit*>(editor)->text();
}

void VXLCtrlFieldHolder::setFieldText(const QString& text)
{
    // Setting an equal text again would needlessly move the cursor and drop the editor's undo
    // history.
    if (text == fieldText())
        return;
    settingText = true;
    if (multiLine)
        static_cast<QPlainTextEdit*>(editor)->setPlainText(text);
    else
        static_cast<QLineEdit*>(editor)->setText(text);
    settingText = false;
}

void VXLCtrlFieldHolder::setFieldStringValue(const PexaUniString& text)
{
    setFieldText(toQString(text));
}

// Sets whether the field can be used as well as its look: while the panel is paused the editor is
// read-only, takes no focus and is drawn darker.
void VXLCtrlFieldHolder::setPlayMode(bool playing)
{
    if (multiLine)
        static_cast<QPlainTextEdit*>(editor)->setReadOnly(!playing);
    else
        static_cast<QLineEdit*>(editor)->setReadOnly(!playing);
    editor->setFocusPolicy(playing ? Qt::StrongFocus : Qt::NoFocus);
    QPalette palette = editor->palette();
    palette.setColor(QPalette::Base, playing ? colour(49.5, 70.5, 96, 1) : colour(16.5, 23.5, 32, 1));
    // The automatic background fill uses the Window role while the editor's own drawing uses Base,
    // so both need the same colour.
    palette.setColor(QPalette::Window, palette.color(QPalette::Base));
    palette.setColor(QPalette::Text, playing ? colour(144, 151, 160, 1) : colour(72, 75.5, 80, 1));
    editor->setPalette(palette);
    editor->update();
}

void VXLCtrlFieldHolder::setEditMode(bool on)
{
    VXLCtrl::setEditMode(on);
    // In edit mode the control, not the field, takes the clicks.
    editor->setAttribute(Qt::WA_TransparentForMouseEvents, on);
    if (on) {
        // Gives the bright look of a playing panel, but also makes the field writable and
        // focusable. The calls that follow undo that part and so must come after it.
        setPlayMode(true);
        if (multiLine)
            static_cast<QPlainTextEdit*>(editor)->setReadOnly(true);
        else
            static_cast<QLineEdit*>(editor)->setReadOnly(true);
        editor->setFocusPolicy(Qt::NoFocus);
    } else {
        // Back from edit mode: the look of the panel's state.
        setPlayMode(itsInstance != nullptr && itsInstance->playMode);
    }
}

// Tells the panel whether one of its fields is being edited; listeners are called only on a real
// change. When focus moves between two fields, Qt delivers the loss before the gain, so the mode
// goes off and then on again.
void VXLCtrlFieldHolder::setTextFieldMode(bool on)
{
    if (itsInstance == nullptr || itsInstance->textFieldMode == on)
        return;
    itsInstance->textFieldMode = on;
    if (VXLUIInstance::textFieldModeChanged)
        VXLUIInstance::textFieldModeChanged();
}

void VXLCtrlFieldHolder::userTyped()
{
    // Typing again after Return, the focus kept, is a new edit.
    if (!editing && !editMode) {
        editing = true;
        beginEditing();
    }
    // Runs in edit mode too, although no edit begins there, so overrides must check editMode
    // themselves.
    textEdited();
}

void VXLCtrlFieldHolder::beginEditing()
{
    setFocusBox(true);
    setTextFieldMode(true);
}

// Watches the editor to find where an edit begins and ends. Only the mouse cases can swallow an
// event; focus events are noted and still reach the editor.
bool VXLCtrlFieldHolder::eventFilter(QObject* watched, QEvent* e)
{
    if (watched != editor)
        return VXLCtrl::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
        // A learn mode leaves the mouse to nobody.
        return mapMode() != 0 && !editMode;
    case QEvent::FocusIn:
        if (!editMode && !editing) {
            // Set before beginEditing so that the first typed character does not begin the same
            // edit again.
            editing = true;
            beginEditing();
        }
        break;
    case QEvent::FocusOut:
        // The line field ends its editing through editingFinished.
        if (multiLine && editing) {
            editing = false;
            endEditing();
        }
        break;
    default:
        break;
    }
    return false;
}

void VXLCtrlFieldHolder::resizeEvent(QResizeEvent* e)
{
    VXLCtrl::resizeEvent(e);
    editor->setGeometry(insetGeometry(this));
}

void VXLCtrlFieldHolder::paintBorder(QPainter& painter)
{
    // Without smoothing the frame stays one crisp pixel wide. The editor is a child and paints
    // over its control, so the frame shows only in the margin insetGeometry leaves.
    painter.setRenderHint(QPainter::Antialiasing, false);
    VXLPixelLines::frame(painter, 0, 0, width(), height(), colour(144, 151, 160, dimAlpha(this)));
    if (mapMode() != 0 && !editMode)
        drawMapMode(painter);
}

// --- Numeric field ---------------------------------------------------------------------------------

VXLCtrlNumfield::VXLCtrlNumfield(const QRectF& frame, VXLModuleControl* description, QWidget* parent)
    : VXLCtrlFieldHolder(frame, description, false, parent)
{
    static_cast<QLineEdit*>(editor)->setAlignment(Qt::AlignLeft);
    const Range r = range(control);
    // std::clamp is undefined when its low bound exceeds its high one, so the bounds are sorted
    // first. A range from 10 to 0 with default 5 is clamped between 0 and 10.
    setFieldText(numberText(std::clamp(r.def, std::min(r.min, r.max), std::max(r.min, r.max))));
    // Remembers the value the text stands for; paintEvent rewrites the text once the control's
    // value differs from it.
    shownValue = floatValueAtIndex(0);
    setPlayMode(false);
}

// Reads the longest number at the start of the text and ignores the rest: " +3.5 dB" gives 3.5 and
// "1,5" gives 1, as from_chars knows only the decimal point whatever the locale. Text without a
// number, or one too large for a double such as "1e999", gives 0.
double VXLCtrlNumfield::typedNumber(const QString& typed)
{
    std::string text = typed.trimmed().toStdString();
    // from_chars accepts a minus sign but no plus sign.
    if (!text.empty() && text[0] == '+')
        text.erase(0, 1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // A NaN would pass both range comparisons in endEditing and be stored.
    if (error != std::errc() || std::isnan(value))
        return 0;
    return value;
}

void VXLCtrlNumfield::endEditing()
{
    setFocusBox(false);
    const Range r = range(control);
    // A number outside the range is replaced by the nearer bound, in the field as well: 250 in a
    // range of 0 to 100 becomes 100.
    double v = typedNumber(fieldText());
    if (v < r.min) {
        v = r.min;
        setFieldText(numberText(v));
    } else if (v > r.max) {
        v = r.max;
        setFieldText(numberText(v));
    }
    setFloatValue(v, 0);
    // Read back from the control, not taken from v, because the stored value may be rounded; a
    // mismatch would make the next paint rewrite the text.
    shownValue = floatValueAtIndex(0);
    setTextFieldMode(false);
}

void VXLCtrlNumfield::paintEvent(QPaintEvent*)
{
    // The field shows the value however it changed (a script, a key or MIDI
    // map, a project's state), but leaves what the user is typing.
    const double value = floatValueAtIndex(0);
    // The exchange reads and clears the flag in one step, so a script change that arrives during
    // the paint is kept for the next one. A flagged change replaces the text even during an edit;
    // an unflagged one is shown only when no edit is running.
    if (valueChangedFromScript.exchange(false) || (!editing && value != shownValue)) {
        setFieldText(numberText(value));
        shownValue = value;
    }
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    paintBorder(painter);
}

void VXLCtrlNumfield::resetToDefaults()
{
    const Range r = range(control);
    if (floatValueAtIndex(0) != r.def) {
        const double v = std::clamp(r.def, std::min(r.min, r.max), std::max(r.min, r.max));
        setFieldText(numberText(v));
        setFloatValue(v, 0, false, false);
        shownValue = floatValueAtIndex(0);
        VXLViewRefresher::refreshView(this);
    }
    scriptMessageChanged();
}

void VXLCtrlNumfield::enterPlay()
{
    // Edit mode keeps its own look; when it ends, setEditMode reads the panel's state and catches
    // up.
    if (editMode)
        return;
    VXLCtrl::enterPlay();
    setPlayMode(true);
}

void VXLCtrlNumfield::exitPlay()
{
    if (editMode)
        return;
    // The reverse of enterPlay: the field is locked first and the base class leaves play last.
    setPlayMode(false);
    VXLCtrl::exitPlay();
}

// --- Text field ---------------------------------------------------------------------------------------

namespace {

bool lineFeedMode(VXLModuleControl* description)
{
    return described(description, &VXLModuleControl::lineFeedMode);
}

bool liveMode(VXLModuleControl* description)
{
    return described(description, &VXLModuleControl::liveMode);
}

}  // namespace

// lineFeedMode is read once, here, and decides between the one-line and the block editor, so a
// later change to it does not swap the editor.
VXLCtrlTextfield::VXLCtrlTextfield(const QRectF& frame, VXLModuleControl* description, QWidget* parent)
    : VXLCtrlFieldHolder(frame, description, lineFeedMode(description), parent)
{
    const PexaUniString text = caption(control);
    setFieldText(toQString(text));
    // Value 0 is given the same text as the field, without sending it to the script.
    setTextValue(text, 0, false);
    setPlayMode(false);
}

// In live mode each change is stored and sent at once. Otherwise the typed text stays in the
// editor until endEditing sends it, so one change is not sent by both.
void VXLCtrlTextfield::textEdited()
{
    if (!editMode && liveMode(control))
        setTextValue(fromQString(fieldText()), 0, true);
}

void VXLCtrlTextfield::endEditing()
{
    setFocusBox(false);
    if (!liveMode(control))
        setTextValue(fromQString(fieldText()), 0, true);
    setTextFieldMode(false);
}

void VXLCtrlTextfield::flushValues()
{
    // Outside live mode, text still being typed is not in value 0 yet; this stores it without
    // telling the script.
    setTextValue(fromQString(fieldText()), 0, false);
}

void VXLCtrlTextfield::paintEvent(QPaintEvent*)
{
    if (valueChangedFromScript.exchange(false)) {
        // A script's text ends the user's edit.
        if (editor->hasFocus() && itsInstance != nullptr && window() != this)
            itsInstance->setFocus(Qt::OtherFocusReason);
        // setFieldText raises settingText, so a block editor does not take this for typing and
        // send the text back to the script.
        setFieldText(toQString(getTextValueAt(0)));
    }
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    paintBorder(painter);
}

void VXLCtrlTextfield::resetToDefaults()
{
    const PexaUniString text = caption(control);
    // Compares the field, not value 0, so typed text that was never stored is reset as well.
    if (fieldText() != toQString(text)) {
        setFieldText(toQString(text));
        setTextValue(text, 0, false);
        VXLViewRefresher::refreshView(this);
    }
    scriptMessageChanged();
}

void VXLCtrlTextfield::enterPlay()
{
    if (editMode)
        return;
    VXLCtrl::enterPlay();
    setPlayMode(true);
}

void VXLCtrlTextfield::exitPlay()
{
    if (editMode)
        return;
    setPlayMode(false);
    VXLCtrl::exitPlay();
}

void VXLCtrlTextfield::pyAutoserialize(PyObject* dict)
{
    autoserializeText(this, dict);
}

void VXLCtrlTextfield::pyAutodeserialize(PyObject* dict)
{
    autodeserializeText(this, dict);
}

// --- Text caption -----------------------------------------------------------------------------------------

VXLCtrlTextCaption::VXLCtrlTextCaption(const QRectF& frame, VXLModuleControl* description, QWidget* parent)
    : VXLCtrl(frame, description, parent)
{
    minHeight = 13;
    label = new QuietInLearnMode<QLabel>(this);
    // The module's or a script's text, shown as it is, never taken for markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(fieldFont());
    // Clicks pass through the label to the control beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, textColourOfType(typeOf(description)));
    label->setPalette(palette);
    label->setGeometry(insetGeometry(this));
    // This is the class's own show, which takes a text and hides QWidget::show within the class.
    show(caption(control));
    applyAlignment();
}

void VXLCtrlTextCaption::show(const PexaUniString& text)
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    // Keeps the engine text beside the label's Qt text, so comparisons and script reads need no
    // conversion back.
    shown = text;
    label->setText(toQString(text));
}

void VXLCtrlTextCaption::applyAlignment()
{
    // Uses the same codes as VXLCtrlCaption::alignedX: 1 centres, 2 aligns right, the rest align
    // left.
    const int alignment = alignmentOf(control);
    const Qt::Alignment horizontal = alignment == 1 ? Qt::AlignHCenter : alignment == 2 ? Qt::AlignRight : Qt::AlignLeft;
    label->setAlignment(horizontal | Qt::AlignTop);
}

void VXLCtrlTextCaption::editorChangedAValue()
{
    std::lock_guard<std::recursive_mutex> hold(lock);
    // The label keeps its alignment between paints, so an edited description has to be applied
    // here; VXLCtrlCaption reads it on each paint instead.
    applyAlignment();
    VXLCtrl::editorChangedAValue();
}

void VXLCtrlTextCaption::setFieldStringValue(const PexaUniString& text)
{
    show(text);
    VXLViewRefresher::refreshView(label);
}

QString VXLCtrlTextCaption::shownText() const
{
    return label->text();
}


void VXLCtrlTextCaption::paintEvent(QPaintEvent*)
{
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        // Texts from scripts and resets wait until this point, so the label is changed during
        // painting and not inside the script's call.
        if (waitingText) {
            show(*waitingText);
            waitingText.reset();
        }
    }
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    finishDrawing(painter);
}

void VXLCtrlTextCaption::resizeEvent(QResizeEvent* e)
{
    VXLCtrl::resizeEvent(e);
    label->setGeometry(insetGeometry(this));
}

void VXLCtrlTextCaption::resetToDefaults()
{
    const PexaUniString wanted = caption(control);
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        if (shown != wanted) {
            // Handed over like a script's text and shown by the next paint.
            waitingText = wanted;
            changed = true;
        }
    }
    if (changed)
        VXLViewRefresher::refreshView(this);
    scriptMessageChanged();
}

void VXLCtrlTextCaption::pySetAttribute(const PexaUniString& name, PyObject* param)
{
    if (!isAttribute(name, "CAPTION"))
        return VXLCtrl::pySetAttribute(name, param);
    // Objects other than str or bytes are ignored without an error. Of several texts set before a
    // paint, only the last is shown.
    if (const std::optional<PexaUniString> text = scriptText(param)) {
        std::lock_guard<std::recursive_mutex> hold(lock);
        waitingText = *text;
        VXLViewRefresher::refreshView(this);
    }
}

PyObject* VXLCtrlTextCaption::pyGetAttribute(const PexaUniString& name)
{
    if (!isAttribute(name, "CAPTION"))
        return VXLCtrl::pyGetAttribute(name);
    PexaUniString text;
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        // The waiting text comes first, so a script reads back what it has just set.
        text = waitingText ? *waitingText : shown;
    }
    return scriptString(text);
}
