// The player's windows for the script system panels (Ky3PlayerSystemPanels):
// open and save dialogs (non-native QFileDialog, run modally from the dialog
// timer, the keyboard and mouse poller told meanwhile through
// Ky3PlayerDirectEvents::modalDialogBox), and the floating text box
// (Ky3PlayerTextDBoxController), and the program's alerts (showAlert).
// Main thread, except install and showAlert.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <memory>

#include "Ky3PlayerSystemPanels.h"

class QScreen;

class QFileDialog;
class QMessageBox;
struct PexaAskUserRequest;

// The floating text box: a tool window holding one plain text editor. An
// edit by the user (not a change made through setValues) tells the running
// documents (Ky3PlayerSystemPanels::textDidChange).
class Ky3PlayerTextDBoxController : public QWidget {
public:
    Ky3PlayerTextDBoxController();
    ~Ky3PlayerTextDBoxController() override;

    static Ky3PlayerTextDBoxController* sharedPlayerTextDBoxController();
    // Brings the window to the front and makes it the active one.
    void showBox();
    void hideBox();
    void setValues(const Ky3TextBoxValues& values);
    void getValues(Ky3TextBoxValues& values) const;
    QPlainTextEdit* textView() { return editor; }

private:
    void textDidChange();

    QPlainTextEdit* editor = nullptr;
    bool settingText = false;
};

class Ky3PlayerSystemDialogs : public Ky3PlayerSystemPanelsBackend {
public:
    Ky3PlayerSystemDialogs();
    ~Ky3PlayerSystemDialogs() override;

    void beginModal() override;
    void endModal() override;
    bool runDialog(const Ky3PlayerSysModalPanel& request, std::vector<std::string>& chosen) override;
    // Queued for the main thread: the dialog raised and activated when it is
    // the request's and still runs.
    void bringToFront(const Ky3PlayerSysModalPanel& request) override;
    // The request's dialog that runs now, if any, is rejected.
    void closeDialog() override;
    void setTextBox(const Ky3TextBoxValues& values) override;
    void getTextBox(Ky3TextBoxValues& values) override;
    void showTextBox() override;
    void hideTextBox() override;
    void runOnMainThread(const std::function<void()>& task) override;

    // The dialog of a request, set up but not run (the caller owns it). An
    // open request for files and folders takes a selected folder on Open;
    // one for folders only shows folders.
    static QFileDialog* makeDialog(const Ky3PlayerSysModalPanel& request);
    // The engine's file dialog (PexaFilePath::ask_user), set up but not run: non-native, one file,
    // its title and default name; type codes mean nothing here, so every file is shown.
    static QFileDialog* makeDialog(const PexaAskUserRequest& request);
    // Runs the engine's file dialog modally on the GUI thread; another thread waits for it through
    // the player host's run on the main thread (no host: false at once). True and the chosen path
    // when the user confirmed. Once the program ends (Ky3PlayerSystemPanels::refuseDialogs) no
    // dialog runs: false.
    static bool askUser(const PexaAskUserRequest& request, std::string& chosen);

    // The folder an open or save dialog of the program starts in when it is
    // given none: the one a dialog was last answered in (kept in the user
    // defaults as "VXL_LAST_DIALOG_FOLDER") while it exists, else the home
    // folder; never the working directory. Main thread.
    static QString startFolder();
    // Starts dialog in startFolder and notes, once it is accepted, the
    // folder of what was chosen.
    static void startInLastFolder(QFileDialog* dialog);
    static constexpr const char* lastFolderKey = "VXL_LAST_DIALOG_FOLDER";

    // A message to the user (any thread): a message box titled with the
    // program's name, the text and an OK button, centred on the screen the
    // main document's output shows on and above the other windows; it does
    // not wait for the answer. Made on the main thread; nothing without a
    // widget application.
    static void showAlert(const std::string& text);
    // The same on the main thread: the box shown (it deletes itself once
    // answered).
    static QMessageBox* alertBox(const QString& text);
    // Such a box, not shown (the caller owns it): it shows centred on the
    // screen an alert shows on (main thread).
    static QMessageBox* makeAlertBox(const QString& text);
    // A new text for such a box while it shows (main thread): it grows, or
    // once it scrolls its text, the text goes on wrapping in it.
    static void setAlertText(QMessageBox* box, const QString& text);
    // Moves a window being shown to the middle of the usable area of the
    // screen, kept inside that area (one larger than it at its top left)
    // (main thread, from its show event, once its size is known): where the
    // alerts and the program's questions show.
    static void centreOn(QWidget* window, QScreen* screen);
    // Takes down the alerts not yet answered (main thread); the dialogs'
    // end does it.
    static void closeAlerts();

    // Fills the service table's entries of the system panels (init, the two
    // passes, cleanup) and installs an instance as the backend when init
    // runs, and installs askUser as the engine's file dialog; the program
    // does it before launch.
    static void install();

private:
    Ky3PlayerTextDBoxController& textBox();
    std::unique_ptr<Ky3PlayerTextDBoxController> box;
};
