// The program's modal dialogs as a test answers them, and a watch that keeps any dialog from holding
// a test binary.
//
// A modal dialog runs a nested event loop of its own (QDialog::exec) inside whatever the test was
// doing: while it is open, only the test's timers run, and a wait of the test cannot end. So every
// answer checks that the dialog took it, and the watch closes a dialog nobody answers, failing the
// running test with the dialog's name, once the wait helper's limit has passed.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>

#include "WaitFor.h"

namespace modaldialogs {

// A dialog as a failure names it: its class, object name and title.
inline std::string describe(const QWidget* dialog)
{
    if (dialog == nullptr)
        return "(none)";
    std::string name = dialog->metaObject()->className();
    if (!dialog->objectName().isEmpty())
        name += " \"" + dialog->objectName().toStdString() + "\"";
    return name + " titled \"" + dialog->windowTitle().toStdString() + "\"";
}

// Answers a file dialog as a user does: text typed into the name field (a whole path, or several
// quoted names of the folder shown), then Open or Save. QFileDialog::selectFile is no answer on a
// dialog that shows: it leaves the name field as it is once the field has the keyboard focus (the
// user may be typing there), and when the window is activated depends on how busy the machine is.
// Returns whether the dialog closed on the answer; if it did not, the running test fails naming
// the dialog, and the dialog is cancelled so the test goes on.
inline bool typeAnswer(QFileDialog* dialog, const QString& text)
{
    auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
    if (field == nullptr) {
        ADD_FAILURE() << describe(dialog) << " has no name field for the answer " << text.toStdString();
        dialog->reject();
        return false;
    }
    field->setText(text);
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
    if (dialog->isVisible()) {
        ADD_FAILURE() << describe(dialog) << " did not take the answer \"" << text.toStdString() << "\" in "
                      << dialog->directory().absolutePath().toStdString();
        dialog->reject();
        return false;
    }
    return true;
}

// Watches the application's modal dialogs: one that stays the active modal widget past the limit
// fails the running test, naming it, and is closed, so that the nested event loop it runs
// returns. Lives on the main thread, with the application.
class ModalWatch {
public:
    explicit ModalWatch(std::chrono::milliseconds limit = testwait::patience) : limit(limit)
    {
        timer = std::make_unique<QTimer>();
        timer->setInterval(250);
        QObject::connect(timer.get(), &QTimer::timeout, [this] { look(); });
        timer->start();
    }

private:
    void look()
    {
        QWidget* now = QApplication::activeModalWidget();
        const auto time = std::chrono::steady_clock::now();
        if (now != watched.data() || now == nullptr) {
            watched = now;
            since = time;
            return;
        }
        if (time - since < limit)
            return;
        ADD_FAILURE() << "a modal dialog stayed open unanswered for "
                      << std::chrono::duration_cast<std::chrono::seconds>(time - since).count()
                      << " s and was closed: " << describe(now);
        watched = nullptr;
        if (auto* dialog = qobject_cast<QDialog*>(now))
            dialog->reject();
        else
            now->close();
    }

    std::chrono::milliseconds limit;
    std::unique_ptr<QTimer> timer;
    QPointer<QWidget> watched;
    std::chrono::steady_clock::time_point since;
};

}  // namespace modaldialogs
