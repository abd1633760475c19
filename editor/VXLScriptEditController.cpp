#include "VXLScriptEditController.h"

#include <QScrollBar>
#include <QTextBlock>

#include <algorithm>
#include <string_view>

VXLScriptEditController::VXLScriptEditController(QWidget* parent) : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(this, &QPlainTextEdit::textChanged, this, &VXLScriptEditController::updateSynthaxColoring);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &VXLScriptEditController::showVisibleRuns);
    updateSynthaxColoring();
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
