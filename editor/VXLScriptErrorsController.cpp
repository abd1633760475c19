/*
 * Builds the script error window and carries error records from the thread that reports them to
 * the widgets. A batch enters pending under the lock, a timer pass moves it to current, and update
 * rebuilds the list from current. Selecting a row runs updateCurrentError, which fills the labels
 * and the traceback pop-up, and gotoError sends the chosen traceback entry to the module editor.
 * List rows and pop-up entries are used directly as indices into current and its traceback, so
 * they must stay in the same order.
 */
#include "VXLScriptErrorsController.h"

#include <QComboBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "Ky3Window.h"

namespace {

// The first window constructed registers itself here; a later one finds the slot taken and leaves
// it alone.
std::atomic<VXLScriptErrorsController*> shared{nullptr};

QString qt(const std::u16string& text) { return QString::fromStdU16String(text); }

}  // namespace

VXLScriptErrorsController::VXLScriptErrorsController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle("Script Errors");
    resize(520, 360);
    tabs = new QStackedWidget(this);
    auto* errors = new QWidget;
    list = new QListWidget;
    QFont font = list->font();
    font.setPointSize(12);
    list->setFont(font);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    message = new QLabel;
    source = new QLabel;
    caret = new QLabel;
    // Messages and source lines are the scripts' own text ("if a<b and c>d:"),
    // shown as they are, never taken for markup.
    for (QLabel* label : {message, source, caret}) {
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    // A long message wraps and is read whole; a long source line keeps its
    // caret under it and is cut at the window's edge rather than widening
    // the window past its screen.
    message->setWordWrap(true);
    for (QLabel* label : {source, caret})
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The caret line marks a place in the source line above it only if both use the same
    // fixed-width font.
    QFont fixed("Monospace");
    fixed.setStyleHint(QFont::TypeWriter);
    source->setFont(fixed);
    caret->setFont(fixed);
    previous = new QPushButton("Previous");
    next = new QPushButton("Next");
    go = new QPushButton("Go to Error");
    // As wide as its entries, which come after the window first showed.
    traceback = new QComboBox;
    traceback->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(previous);
    buttons->addWidget(next);
    buttons->addStretch();
    buttons->addWidget(traceback);
    buttons->addWidget(go);
    auto* column = new QVBoxLayout(errors);
    column->addWidget(list, 1);
    column->addWidget(message);
    column->addWidget(source);
    column->addWidget(caret);
    column->addLayout(buttons);
    // The order of these two pages matters: update selects index 0 for errors and 1 for none, and
    // showsErrors tests for 0.
    tabs->addWidget(errors);
    tabs->addWidget(new QLabel("No errors", nullptr));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);

    // The selection, not the current row: a press makes its row current
    // before it selects it.
    connect(list, &QListWidget::itemSelectionChanged, this, [this] { updateCurrentError(); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { gotoError(); });
    connect(previous, &QPushButton::clicked, this, [this] { previousError(); });
    connect(next, &QPushButton::clicked, this, [this] { nextError(); });
    connect(go, &QPushButton::clicked, this, [this] { gotoError(); });
    // activated is emitted only for a choice the user makes, so refilling the pop-up in
    // updateCurrentError never jumps to the editor.
    connect(traceback, &QComboBox::activated, this, [this] { gotoError(); });
    timer.setInterval(200);
    connect(&timer, &QTimer::timeout, this, &VXLScriptErrorsController::periodical);
    timer.start();
    VXLScriptErrorsController* none = nullptr;
    shared.compare_exchange_strong(none, this);
    update();
}

VXLScriptErrorsController::~VXLScriptErrorsController()
{
    timer.stop();
    VXLScriptErrorsController* self = this;
    // The exchange clears the slot only if it holds this window, so destroying a second window
    // leaves the registered one reachable.
    shared.compare_exchange_strong(self, nullptr);
}

VXLScriptErrorsController* VXLScriptErrorsController::sharedScriptErrorsController() { return shared.load(); }

// With an area 0 to 1440 wide and a window 520 wide, an editor from 100 to 900 puts it at 916,
// since 916 + 520 fits. An editor from 600 to 1400 puts it on the left at 600 - 16 - 520 = 64. An
// editor from 300 to 1200 leaves too little on both sides; 300 on the left beats 240 on the right,
// so it goes to 0 and overlaps.
QPoint VXLScriptErrorsController::besideEditor(const QSize& size, const QRect& editor, const QRect& area)
{
    const int gap = 16;
    const int areaRight = area.x() + area.width();
    const int editorRight = editor.x() + editor.width();
    int x = editorRight + gap;
    if (x + size.width() > areaRight) {
        const int left = editor.x() - gap - size.width();
        if (left >= area.x())
            x = left;
        else
            x = areaRight - editorRight >= editor.x() - area.x() ? areaRight - size.width() : area.x();
    }
    const int y = std::min(editor.y(), area.y() + area.height() - size.height());
    // The lower bounds are applied last, so a window larger than the area keeps its top left
    // corner inside and runs over at the far edges.
    return QPoint(std::max(x, area.x()), std::max(y, area.y()));
}

void VXLScriptErrorsController::keepOffEditor()
{
    QWidget* editor = errorTarget != nullptr ? errorTarget->editorWindow() : nullptr;
    if (isVisible() || editor == nullptr || !editor->isVisible())
        return;
    // A window not shown yet has no frame of its own: it takes the editor's
    // margins.
    const QRect editorFrame = editor->frameGeometry();
    // An editor of 800 by 600 in a frame of 808 by 630 gives margins of 8 by 30, so a 520 by 360
    // window is placed as 528 by 390.
    const QSize margins = editorFrame.size() - editor->size();
    const QRect frame(pos(), size() + margins);
    if (!frame.intersects(editorFrame))
        return;
    move(besideEditor(frame.size(), editorFrame, Ky3Window::usableArea(editor->screen())));
}

void VXLScriptErrorsController::addContextErrors(Ky3PureCompileScriptContext& context)
{
    addErrors(VXLErrorDesc::buildErrorArrayFromContext(context));
}

void VXLScriptErrorsController::addErrors(const std::vector<VXLErrorDescC>& errors)
{
    if (errors.empty())
        return;
    std::lock_guard<std::mutex> hold(lock);
    // The bound is tested before a batch, not for each record: with 99 waiting, a batch of 50
    // still enters whole and leaves 149.
    if (pending.size() < listBound)
        pending.insert(pending.end(), errors.begin(), errors.end());
}

void VXLScriptErrorsController::periodical()
{
    bool appended = false;
    {
        // The lock covers only the move between the lists. The widgets are updated after it is
        // released, so a thread adding errors does not wait for them.
        std::lock_guard<std::mutex> hold(lock);
        if (pending.empty())
            return;
        if (current.size() < listBound) {
            current.insert(current.end(), pending.begin(), pending.end());
            appended = true;
        }
        pending.clear();
    }
    if (autoShowWhenNextError) {
        // Once cleared, the flag stays off until reset, so a window the user closed is not
        // reopened by later errors. show refreshes the list itself, which is why update is needed
        // only in the other branch.
        autoShowWhenNextError = false;
        show();
    } else if (appended) {
        update();
    }
}

void VXLScriptErrorsController::reset()
{
    autoShowWhenNextError = true;
    {
        std::lock_guard<std::mutex> hold(lock);
        pending.clear();
    }
    current.clear();
    update();
}

void VXLScriptErrorsController::show()
{
    // keepOffEditor must run before QWidget::show, because it leaves a visible window where it is.
    update();
    keepOffEditor();
    QWidget::show();
    raise();
    activateWindow();
}

bool VXLScriptErrorsController::showsErrors() const { return tabs->currentIndex() == 0; }

int VXLScriptErrorsController::selectedRow() const
{
    const QList<QListWidgetItem*> selected = list->selectedItems();
    return selected.isEmpty() ? -1 : list->row(selected.front());
}

void VXLScriptErrorsController::update()
{
    // Clearing the list loses the selection. Records are only appended between resets, so the
    // saved row still names the same error afterwards.
    const int selected = selectedRow();
    // With signals on, the clearing and reselecting would run updateCurrentError midway; it is
    // called once at the end instead.
    list->blockSignals(true);
    list->clear();
    for (const VXLErrorDescC& error : current)
        list->addItem(qt(error.title));
    if (selected >= 0 && selected < list->count())
        list->setCurrentRow(selected);
    list->blockSignals(false);
    tabs->setCurrentIndex(current.empty() ? 1 : 0);
    updateCurrentError();
}

void VXLScriptErrorsController::updateCurrentError()
{
    previous->setEnabled(false);
    next->setEnabled(false);
    const int row = selectedRow();
    // No selection comes as -1, and the labels and pop-up are emptied so that nothing of an
    // earlier error remains.
    if (row < 0 || row >= static_cast<int>(current.size())) {
        for (QLabel* label : {message, source, caret})
            label->clear();
        traceback->clear();
        return;
    }
    const VXLErrorDescC& error = current[static_cast<std::size_t>(row)];
    message->setText(qt(error.desc));
    source->setText(qt(error.line1));
    caret->setText(qt(error.line2));
    if (current.size() > 1) {
        previous->setEnabled(row > 0);
        next->setEnabled(row + 1 < static_cast<int>(current.size()));
    }
    traceback->clear();
    // The first entry added to an empty pop-up becomes its current one, so gotoError has a target
    // before the user chooses any.
    for (const VXLErrorDescLocationC& location : error.traceback)
        traceback->addItem(qt(VXLErrorDesc::menuItem(location)));
}

void VXLScriptErrorsController::previousError()
{
    const int row = selectedRow();
    if (row > 0) {
        // The selection signal is delivered during this call, so the pop-up already holds the new
        // row's traceback when gotoError reads it.
        list->setCurrentRow(row - 1);
        gotoError();
    }
}

void VXLScriptErrorsController::nextError()
{
    const int row = selectedRow();
    if (row >= 0 && row + 1 < list->count()) {
        list->setCurrentRow(row + 1);
        gotoError();
    }
}

void VXLScriptErrorsController::gotoError()
{
    const int row = selectedRow();
    if (row < 0 || row >= static_cast<int>(current.size()))
        return;
    const VXLErrorDescC& error = current[static_cast<std::size_t>(row)];
    const int entry = traceback->currentIndex();
    // An error without traceback entries leaves the pop-up's index at -1, and there is nowhere to
    // go.
    if (entry < 0 || entry >= static_cast<int>(error.traceback.size()))
        return;
    const VXLErrorDescLocationC& location = error.traceback[static_cast<std::size_t>(entry)];
    if (errorTarget == nullptr) {
        std::fprintf(stderr, "Vexalo - no module editor to show %s\n",
                     qt(VXLErrorDesc::menuItem(location)).toUtf8().constData());
        return;
    }
    errorTarget->showScriptError(location.module, location.scriptType, location.line);
}
