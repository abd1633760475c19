// The script output window: what the scripts print, the last 30720 UTF-16
// units of it.
//
// Texts arrive from any thread (addString) into a waiting list under a lock;
// a main-thread timer pass every 0.5 s moves them into the kept text, cut to
// its last 30720 units on a code-point boundary, and shows it when the
// window is visible (a hidden window catches up when shown). The pass holds
// the lock only while it takes the waiting texts.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <mutex>
#include <string>
#include <vector>

class VXLScriptOutputController : public QWidget {
    Q_OBJECT
public:
    static constexpr int keptUnits = 30720;

    explicit VXLScriptOutputController(QWidget* parent = nullptr);
    ~VXLScriptOutputController() override;

    // The process's window, or null while none was made.
    static VXLScriptOutputController* sharedScriptOutputController();

    // Any thread.
    void addString(const QString& text);
    void addString(const std::string& utf8);

    // Main thread.
    void show();
    void clear();
    void startProcess();
    void stopProcess();
    // The timer pass: the waiting texts join the kept text.
    void processWaitingStrings();

    const QString& currentText() const { return kept; }
    QPlainTextEdit* textView() const { return view; }

    // The last `units` units of text, less one when that would begin with
    // the second half of a surrogate pair.
    static QString lastUnits(const QString& text, int units);

private:
    void showKept(const QString& added, int cutAtStart);

    QPlainTextEdit* view;
    QTimer timer;
    std::mutex lock;
    std::vector<QString> waitingStrings;  // lock
    QString kept;
    // The view shows exactly `kept`: new text can be appended to it.
    bool viewInStep = false;
};
