/*
 * Script text travels from addString through waitingStrings, the one member guarded by the lock,
 * to processWaitingStrings, which joins it to kept and has showKept bring the view along. kept is
 * the real text and the view only a copy; viewInStep tells whether that copy can be extended or
 * must be set anew. kept, viewInStep and the view carry no lock and belong to the main thread.
 */
#include "VXLScriptOutputController.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

#include <atomic>

namespace {

std::atomic<VXLScriptOutputController*> shared{nullptr};

}  // namespace

VXLScriptOutputController::VXLScriptOutputController(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle("Script Output");
    resize(480, 320);
    view = new QPlainTextEdit(this);
    view->setReadOnly(true);
    // With undo on, the document would also remember the pieces appended and cut.
    view->setUndoRedoEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    timer.setInterval(500);
    connect(&timer, &QTimer::timeout, this, &VXLScriptOutputController::processWaitingStrings);
    startProcess();
    // The first window made becomes the shared one; if another is registered, the exchange fails
    // and leaves it in place.
    VXLScriptOutputController* none = nullptr;
    shared.compare_exchange_strong(none, this);
}

VXLScriptOutputController::~VXLScriptOutputController()
{
    stopProcess();
    VXLScriptOutputController* self = this;
    shared.compare_exchange_strong(self, nullptr);
}

VXLScriptOutputController* VXLScriptOutputController::sharedScriptOutputController() { return shared.load(); }

void VXLScriptOutputController::addString(const QString& text)
{
    if (text.isEmpty())
        return;
    std::lock_guard<std::mutex> hold(lock);
    waitingStrings.push_back(text);
}

void VXLScriptOutputController::addString(const std::string& utf8)
{
    addString(QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

void VXLScriptOutputController::startProcess() { timer.start(); }

void VXLScriptOutputController::stopProcess() { timer.stop(); }

QString VXLScriptOutputController::lastUnits(const QString& text, int units)
{
    if (text.size() <= units)
        return text;
    // For a letter followed by a surrogate pair (3 units) and units 1, from is 2, the pair's
    // second half, so it moves to 3 and the result is empty.
    qsizetype from = text.size() - units;
    if (text.at(from).isLowSurrogate())
        ++from;
    return text.mid(from);
}

void VXLScriptOutputController::processWaitingStrings()
{
    std::vector<QString> taken;
    {
        std::lock_guard<std::mutex> hold(lock);
        taken.swap(waitingStrings);
    }
    if (taken.empty())
        return;
    QString added;
    for (const QString& text : taken)
        added += text;
    const qsizetype before = kept.size();
    kept += added;
    kept = lastUnits(kept, keptUnits);
    // Units dropped from the front of old and new text together: 30000 kept plus 1000 added leaves
    // 30720, so cut is 280, or 281 when a surrogate pair straddles the boundary.
    const int cut = static_cast<int>(before + added.size() - kept.size());
    if (isVisible())
        showKept(added, cut);
    else
        viewInStep = false;
}

void VXLScriptOutputController::showKept(const QString& added, int cutAtStart)
{
    // Appending keeps the view's layout of what it shows; a carriage return
    // (which the view may join with a line feed) sets the whole text again.
    const bool append = viewInStep && !added.contains(QChar('\r'));
    if (append) {
        QTextCursor cursor(view->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(added);
        if (cutAtStart > 0) {
            cursor.setPosition(0);
            cursor.setPosition(cutAtStart, QTextCursor::KeepAnchor);
            cursor.removeSelectedText();
        }
    } else {
        view->setPlainText(kept);
    }
    // characterCount includes the closing paragraph separator, so an empty document counts 1. A
    // different length means the view altered the text, and the next visible pass sets it whole.
    viewInStep = view->document()->characterCount() - 1 == kept.size();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
}

void VXLScriptOutputController::show()
{
    view->setPlainText(kept);
    viewInStep = view->document()->characterCount() - 1 == kept.size();
    view->moveCursor(QTextCursor::End);
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QWidget::show();
    raise();
    activateWindow();
}

void VXLScriptOutputController::clear()
{
    // Texts still in waitingStrings are left alone and appear with the next pass.
    kept.clear();
    view->clear();
    viewInStep = true;
    view->verticalScrollBar()->setValue(0);
    view->repaint();
}
