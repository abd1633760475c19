/*
 * Edits one handler script of the selected module as plain text, with Python colours, line
 * commands and automatic indentation. The module holds the script and the editor a working copy:
 * scriptToUI loads it and UItoScript stores it, both under the current scriptType, so a store has
 * to come before the type or the selected module changes. A text change scans the whole document
 * again and keeps the runs; scrolling and resizing only pick the visible ones from them. Colours
 * are laid on as extra selections, which leave the document and its undo history alone.
 */
#include "VXLScriptEditController.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "VXLModule.h"

VXLScriptEditController::VXLScriptEditController(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(this, &QPlainTextEdit::textChanged, this, &VXLScriptEditController::textDidChange);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &VXLScriptEditController::showVisibleRuns);
    popup = new QComboBox();
    for (int index = 0; index < vxl_ScriptTypeCount; ++index)
        popup->addItem(QString::fromLatin1(VXLModule::kindName(handlerOfPopupIndex(index))));
    // activated comes only from a choice by the user, not from setCurrentIndex, so showScriptError
    // can move the pop-up without starting a switch here.
    connect(popup, &QComboBox::activated, this, &VXLScriptEditController::currentScriptChanged);
    const auto command = [this](const QString& title, auto act) {
        auto* action = new QAction(title, this);
        connect(action, &QAction::triggered, this, act);
        return action;
    };
    indentRight = command(tr("Shift Right"), [this] { blockIndent(true); });
    indentLeft = command(tr("Shift Left"), [this] { blockIndent(false); });
    comment = command(tr("Comment"), [this] { blockComment(true); });
    uncomment = command(tr("Uncomment"), [this] { blockComment(false); });
    updateSynthaxColoring();
}

VXLScriptEditController::~VXLScriptEditController()
{
    // The pop-up is ours until the editor lays it out elsewhere.
    if (popup != nullptr && popup->parent() == nullptr)
        delete popup.data();
}

// --- The handler shown ------------------------------------------------------------------------

void VXLScriptEditController::scriptToUI()
{
    VXLModule* module = modeditorController != nullptr ? modeditorController->selectionToModule() : nullptr;
    if (module == nullptr)
        return;
    const PexaUniString& script = module->scripts[scriptType];
    // Replacing the text emits textChanged at once; the flag tells textDidChange that this is a
    // load, so the module is not marked dirty.
    settingText = true;
    setPlainText(QString(reinterpret_cast<const QChar*>(script.ustring), script.length));
    settingText = false;
    updateSynthaxColoring();
}

// Writes to the module selected at the time of the call, under the present scriptType. Called
// after either has moved on, it would put this text over another script.
void VXLScriptEditController::UItoScript()
{
    VXLModule* module = modeditorController != nullptr ? modeditorController->selectionToModule() : nullptr;
    if (module == nullptr)
        return;
    const QString text = toPlainText();
    PexaUniString& script = module->scripts[scriptType];
    script.set_length(0);
    script.set_length(static_cast<int>(text.size()));
    if (!text.isEmpty())
        std::memcpy(script.ustring, text.utf16(), sizeof(uint16_t) * static_cast<size_t>(text.size()));
}

void VXLScriptEditController::currentScriptChanged(int index)
{
    // Stored first, while scriptType still names the handler being left. An index outside the
    // table stops after this store with the view unchanged.
    UItoScript();
    const int kind = handlerOfPopupIndex(index);
    if (kind < 0)
        return;
    scriptType = kind;
    scriptToUI();
}

// Shows the handler of the given kind with the given line selected, lines counting from 1. Edits
// on screen are stored first, even when the kind has no place in the pop-up.
void VXLScriptEditController::showScriptError(int kind, int line)
{
    UItoScript();
    const int index = popupIndexOfHandler(kind);
    if (index < 0)
        return;
    {
        const QSignalBlocker quiet(popup);
        popup->setCurrentIndex(index);
    }
    scriptType = kind;
    scriptToUI();
    scrollToLine(line, true);
}

void VXLScriptEditController::textDidChange()
{
    // Loads need new colours as much as edits do, so this runs ahead of the settingText test. It
    // does not lead back here, because extra selections emit no textChanged.
    updateSynthaxColoring();
    if (settingText || modeditorController == nullptr)
        return;
    if (VXLModule* module = modeditorController->selectionToModule()) {
        module->dirty = true;
        module->noteDirty();
    }
}

bool VXLScriptEditController::validateMenuItem(const QAction* item) const
{
    if (item != indentRight && item != indentLeft && item != comment && item != uncomment)
        return true;
    return modeditorController != nullptr && modeditorController->isScriptPageKey();
}

QColor VXLScriptEditController::colourOf(VXLScriptColour colour, bool editable)
{
    const auto rgb = VXLScriptColoring::colourOf(colour, editable);
    return QColor::fromRgbF(static_cast<float>(rgb[0]), static_cast<float>(rgb[1]), static_cast<float>(rgb[2]), 1.0f);
}

void VXLScriptEditController::setEditable(bool editable)
{
    setReadOnly(!editable);
    updateSynthaxColoring();
}

void VXLScriptEditController::updateSynthaxColoring()
{
    QPalette colours = palette();
    const QColor plain = colourOf(VXLScriptColour::plain, !isReadOnly());
    // Plain text has no runs and takes its colour from the palette. The palette is set only when
    // that colour differs, which spares the widget a palette change at each key press.
    if (colours.color(QPalette::Text) != plain) {
        colours.setColor(QPalette::Text, plain);
        setPalette(colours);
    }
    // The raw text keeps every unit as stored (blocks end in U+2029), so its
    // positions are the document's.
    const QString text = document()->toRawText();
    runs = VXLScriptColoring::scan(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                                       static_cast<std::size_t>(text.size())));
    showVisibleRuns();
}

// Replaces the extra selections with those of the runs on screen. Keeping to the view spares a
// long script a cursor for each of its runs; with no runs the empty list clears the old colours.
void VXLScriptEditController::showVisibleRuns()
{
    QList<QTextEdit::ExtraSelection> selections;
    QTextBlock block = firstVisibleBlock();
    if (block.isValid() && !runs.empty()) {
        const int from = block.position();
        int to = from;
        const QPointF offset = contentOffset();
        const int bottom = viewport()->height();
        for (; block.isValid(); block = block.next()) {
            if (blockBoundingGeometry(block).translated(offset).top() > bottom)
                break;
            to = block.position() + block.length();
        }
        // Runs are in order and apart: the first that ends after the top.
        auto run = std::upper_bound(runs.begin(), runs.end(), static_cast<std::size_t>(from),
                                    [](std::size_t at, const VXLColourRun& r) { return at < r.start + r.length; });
        const bool editable = !isReadOnly();
        // A string that began above the view is included, since it ends after from. With runs {0,
        // 3} and {10, 5} and from at 3, the search passes over the first, as 3 < 3 is false.
        for (; run != runs.end() && run->start < static_cast<std::size_t>(to); ++run) {
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(document());
            selection.cursor.setPosition(static_cast<int>(run->start));
            selection.cursor.setPosition(static_cast<int>(run->start + run->length), QTextCursor::KeepAnchor);
            selection.format.setForeground(colourOf(run->colour, editable));
            selections.append(selection);
        }
    }
    setExtraSelections(selections);
}

QColor VXLScriptEditController::colourAt(int position) const
{
    // Only the first run that ends after the position can hold it, and its start decides. For a
    // run at 4 of length 3, position 6 is inside and 7 is not.
    auto run = std::upper_bound(runs.begin(), runs.end(), static_cast<std::size_t>(position),
                                [](std::size_t at, const VXLColourRun& r) { return at < r.start + r.length; });
    const bool inside = run != runs.end() && run->start <= static_cast<std::size_t>(position);
    return colourOf(inside ? run->colour : VXLScriptColour::plain, !isReadOnly());
}

void VXLScriptEditController::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    showVisibleRuns();
}

namespace {

// The handler kind at each index of the pop-up.
constexpr int popupHandlers[9] = {0, 1, 4, 5, 2, 6, 7, 8, 3};

}  // namespace

// Index 2 gives kind 4 and index 8 gives kind 3; anything outside 0 to 8 gives -1.
// popupIndexOfHandler is the reverse, which holds only while the table names each kind once.
int VXLScriptEditController::handlerOfPopupIndex(int index)
{
    return index >= 0 && index < 9 ? popupHandlers[index] : -1;
}

int VXLScriptEditController::popupIndexOfHandler(int kind)
{
    for (int index = 0; index < 9; ++index)
        if (popupHandlers[index] == kind)
            return index;
    return -1;
}

// The number of tabs for the new line when a line is split at p. A tab and "if x:" split at the
// end give 1 + 1 - 0 = 2; two tabs and "foo" split after the first give 2 + 0 - 1 = 1, and the tab
// that moves down makes it two again. The result can be below zero, so newLineIndentAt clamps it.
int VXLScriptEditController::indentationAt(const QString& text, int p)
{
    const int n = static_cast<int>(text.size());
    p = std::clamp(p, 0, n);
    const int lineStart = static_cast<int>(text.lastIndexOf(QChar('\n'), p - 1)) + 1;
    // Leading tabs; spaces are passed over.
    int leading = 0;
    for (int i = lineStart; i < n && text[i] != QChar('\n'); ++i) {
        if (text[i] == QChar('\t'))
            ++leading;
        else if (text[i] != QChar(' '))
            break;
    }
    // The tail that moves to the new line takes its tabs along when it holds
    // text.
    int tailTabs = 0;
    bool tailIsText = false;
    for (int i = p; i < n && text[i] != QChar('\n'); ++i) {
        if (text[i] == QChar('\t'))
            ++tailTabs;
        else if (text[i] != QChar(' '))
            tailIsText = true;
    }
    // A colon before p, a trailing comment left out, adds a tab.
    const int colon = colonBefore(text, lineStart, p) ? 1 : 0;
    return leading + colon - (tailIsText ? tailTabs : 0);
}

// In "if x: # go" the "#" at 6 moves the start back to 5, the blank there is skipped and the colon
// at 4 answers true. The second loop does not search the line above, because a line break is
// neither blank nor colon and ends it with false.
bool VXLScriptEditController::colonBefore(const QString& text, int lineStart, int p)
{
    int from = p - 1;
    for (int i = p - 1; i >= lineStart; --i)
        if (text[i] == QChar('#')) {
            from = std::max(i - 1, 0);
            break;
        }
    for (int i = from; i >= 0; --i) {
        if (text[i] == QChar(' ') || text[i] == QChar('\t'))
            continue;
        return text[i] == QChar(':');
    }
    return false;
}

// The script's indent width in spaces, taken from the first line that shows one: "def f():"
// followed by a line of two blanks and "x" gives 2. The result is 0 when a line starting with a
// tab comes earlier, or when no line is indented.
int VXLScriptEditController::spaceStepOf(const QString& text)
{
    const int n = static_cast<int>(text.size());
    for (int start = 0; start < n;) {
        int end = static_cast<int>(text.indexOf(QChar('\n'), start));
        if (end < 0)
            end = n;
        if (start < end && text[start] == QChar('\t'))
            return 0;
        int spaces = start;
        while (spaces < end && text[spaces] == QChar(' '))
            ++spaces;
        // A line of blanks alone says nothing.
        if (spaces > start && spaces < end && text[spaces] != QChar('\t'))
            return spaces - start;
        start = end + 1;
    }
    return 0;
}

// The line's own first character chooses tabs or spaces; a line without indent follows the
// script's first indented line, and gets tabs when there is none.
QString VXLScriptEditController::newLineIndentAt(const QString& text, int p)
{
    const int n = static_cast<int>(text.size());
    p = std::clamp(p, 0, n);
    const int lineStart = static_cast<int>(text.lastIndexOf(QChar('\n'), p - 1)) + 1;
    const bool lineUsesSpaces = lineStart < n && text[lineStart] == QChar(' ');
    const bool lineUsesTabs = lineStart < n && text[lineStart] == QChar('\t');
    int step = lineUsesTabs ? 0 : spaceStepOf(text);
    if (lineUsesTabs || (!lineUsesSpaces && step == 0))
        return QString(std::max(indentationAt(text, p), 0), QChar('\t'));
    // Step is still 0 here only when the line starts with a space but spaceStepOf found no width,
    // for instance because a tab line comes first.
    if (step == 0)
        step = 4;
    // The line's own leading blanks (a tab as one step), one step more after
    // a colon, less the blanks that move to the new line ahead of text.
    int leading = 0;
    for (int i = lineStart; i < n && (text[i] == QChar(' ') || text[i] == QChar('\t')); ++i)
        leading += text[i] == QChar('\t') ? step : 1;
    int tailBlanks = 0;
    bool tailIsText = false;
    for (int i = p; i < n && text[i] != QChar('\n') && !tailIsText; ++i) {
        if (text[i] == QChar(' ') || text[i] == QChar('\t'))
            tailBlanks += text[i] == QChar('\t') ? step : 1;
        else
            tailIsText = true;
    }
    // With step 2, two blanks and "if b:" split at the end give 2 + 2 - 0 = 4.
    const int spaces = leading + (colonBefore(text, lineStart, p) ? step : 0) - (tailIsText ? tailBlanks : 0);
    return QString(std::max(spaces, 0), QChar(' '));
}

void VXLScriptEditController::keyPressEvent(QKeyEvent* event)
{
    // Keypad Enter carries KeypadModifier, so that flag is masked out; Return with Shift or
    // another modifier goes to the base class.
    const bool typedReturn = (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                             (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (!typedReturn || isReadOnly() || textCursor().hasSelection()) {
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    QTextCursor cursor = textCursor();
    // Break and indent go in as one insertion, so a single undo takes both back.
    cursor.insertText(QString("\n") + newLineIndentAt(toPlainText(), cursor.position()));
    setTextCursor(cursor);
    ensureCursorVisible();
}

void VXLScriptEditController::blockIndent(bool right) { modifyStartLine(right, QChar('\t')); }

void VXLScriptEditController::blockComment(bool comment) { modifyStartLine(comment, QChar('#')); }

// Puts c at the start of the lines the selection touches, or removes it from those that start with
// it. The local text changes in step with the document, so l, s and e are positions in both. A
// line starting exactly at the selection's end is left alone: with "ab", a break and "cd",
// selecting 0 to 3 changes only "ab".
void VXLScriptEditController::modifyStartLine(bool add, QChar c)
{
    QString text = toPlainText();
    if (isReadOnly() || text.isEmpty())
        return;
    const auto isBreak = [](QChar u) { return u == QChar('\n') || u == QChar('\r'); };
    const QTextCursor selection = textCursor();
    int s = selection.selectionStart();
    const int length = selection.selectionEnd() - s;
    int e = s + length;
    // The first line: the one holding s, or the one a break at s ends.
    int k = s < text.size() && isBreak(text[s]) ? s - 1 : std::min(s, static_cast<int>(text.size()) - 1);
    while (k >= 0 && !isBreak(text[k]))
        --k;
    int l = k + 1;
    // Every change goes into the document as one step of undo.
    QTextCursor edit(document());
    edit.beginEditBlock();
    bool first = true;
    // first lets the caret's line through when nothing is selected, where l < e can fail at once.
    while (first || (l < text.size() && l < e)) {
        first = false;
        if (add) {
            text.insert(l, c);
            edit.setPosition(l);
            edit.insertText(QString(c));
            ++e;
            // A mark put in at the selection's start pushes the start along, so the same text
            // stays selected. With "ab", a break and "cd", selecting 0 to 4 and adding gives 1 to
            // 6.
            if (l <= s)
                ++s;
            ++l;
        } else if (l < text.size() && text[l] == c) {
            text.remove(l, 1);
            edit.setPosition(l);
            edit.deleteChar();
            --e;
            if (l < s)
                --s;
        }
        while (l < text.size() && !isBreak(text[l]))
            ++l;
        if (l >= text.size())
            break;
        ++l;
    }
    edit.endEditBlock();
    QTextCursor after(document());
    after.setPosition(s);
    // For a bare caret e is not used: removing a mark at position 0 with the caret there has made
    // it -1.
    if (length != 0)
        after.setPosition(e, QTextCursor::KeepAnchor);
    setTextCursor(after);
}

std::pair<uint32_t, uint32_t> VXLScriptEditController::lineToRange(const QString& text, int line)
{
    constexpr std::pair<uint32_t, uint32_t> none{0xFFFFFFFFu, 0xFFFFFFFFu};
    const qsizetype n = text.size();
    const auto isBreak = [](QChar c) {
        return c == QChar('\n') || c == QChar('\r') || c == QChar(0x2028) || c == QChar(0x2029);
    };
    // Just past the line break at i (CRLF is one).
    const auto pastBreak = [&](qsizetype i) {
        return i + (text[i] == QChar('\r') && i + 1 < n && text[i + 1] == QChar('\n') ? 2 : 1);
    };
    qsizetype start = 0;
    for (int i = 1; i < line; ++i) {
        qsizetype j = start;
        while (j < n && !isBreak(text[j]))
            ++j;
        if (j >= n)
            return none;
        start = pastBreak(j);
    }
    // This also catches an empty text and the empty line after a final break, so scrollToLine does
    // not move the cursor for them.
    if (start >= n)
        return none;
    qsizetype end = start;
    while (end < n && !isBreak(text[end]))
        ++end;
    if (end < n)
        end = pastBreak(end);
    return {static_cast<uint32_t>(start), static_cast<uint32_t>(end - start)};
}

void VXLScriptEditController::scrollToLine(int line, bool select)
{
    const auto [location, length] = lineToRange(document()->toRawText(), line);
    if (location == 0xFFFFFFFFu)
        return;
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(location));
    if (select)
        cursor.setPosition(static_cast<int>(location + length), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
    ensureCursorVisible();
}
