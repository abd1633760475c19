// The script error window: the errors of module handlers, the message and
// source lines of the selected one, the module handlers of its traceback,
// and a way to the handler and line of a traceback entry.
//
// Errors arrive on the script thread (addContextErrors) as plain records
// into the pending list, under the lock; a main-thread timer pass every 0.2 s
// moves them into the list the window shows. Both lists are bounded: a batch
// is dropped while 100 or more records wait, and pending records are
// dropped while 100 or more are shown. The window opens by itself at the
// first errors after it was made or reset; later ones only refresh it. It
// opens beside the module editor rather than over it.
#pragma once

#include <QTimer>
#include <QWidget>

#include <mutex>
#include <string>
#include <vector>

#include "VXLErrorDesc.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QStackedWidget;
class Ky3PureCompileScriptContext;

// Where the window's "go to" leads: the module editor, which selects the
// module, its script page, the handler and the line. Until an editor is
// installed there is none, and going to an error says so.
class VXLScriptErrorTarget {
public:
    virtual ~VXLScriptErrorTarget() = default;
    virtual void showScriptError(const std::u16string& module, int scriptType, int line) = 0;
    // The editor's window, which the error window opens beside, or null.
    virtual QWidget* editorWindow() { return nullptr; }
};

class VXLScriptErrorsController : public QWidget {
    Q_OBJECT
public:
    static constexpr std::size_t listBound = 100;

    explicit VXLScriptErrorsController(QWidget* parent = nullptr);
    ~VXLScriptErrorsController() override;

    static VXLScriptErrorsController* sharedScriptErrorsController();
    // Where a window of that size (its frame) opens beside the editor's
    // frame inside area (Qt's coordinates): right of it, else left of it,
    // else at the area's edge on the side with more room; level with its
    // top, kept inside the area.
    static QPoint besideEditor(const QSize& size, const QRect& editor, const QRect& area);
    // The editor (not owned), or null.
    void setTarget(VXLScriptErrorTarget* target) { errorTarget = target; }

    // Script thread: the errors a context collected, as listed ones.
    void addContextErrors(Ky3PureCompileScriptContext& context);
    // Any thread: one batch of records.
    void addErrors(const std::vector<VXLErrorDescC>& errors);

    // Main thread. show opens the window beside the editor's window when
    // it would open over it.
    void reset();
    void show();
    void periodical();
    void previousError();
    void nextError();
    void gotoError();

    // The records shown, and the parts of the window tests look at.
    const std::vector<VXLErrorDescC>& currentErrors() const { return current; }
    QListWidget* table() const { return list; }
    QPushButton* gotoButton() const { return go; }
    QComboBox* popup() const { return traceback; }
    QLabel* titleField() const { return message; }
    QLabel* textField() const { return source; }
    QLabel* textField2() const { return caret; }
    QPushButton* previousButton() const { return previous; }
    QPushButton* nextButton() const { return next; }
    bool showsErrors() const;

private:
    // Moves the window, not shown, beside the editor's window shown when
    // its frame lies over it.
    void keepOffEditor();
    void update();
    void updateCurrentError();
    // The row of the selected error, or -1.
    int selectedRow() const;

    QStackedWidget* tabs;
    QListWidget* list;
    QLabel *message, *source, *caret;
    QPushButton *previous, *next, *go;
    QComboBox* traceback;
    QTimer timer;
    VXLScriptErrorTarget* errorTarget = nullptr;

    std::mutex lock;
    std::vector<VXLErrorDescC> pending;  // lock
    bool autoShowWhenNextError = true;   // main thread
    std::vector<VXLErrorDescC> current;  // main thread
};
