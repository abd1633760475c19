// Open and save dialogs that scripts ask for, and the floating text box they
// drive.
//
// Scripts run on the render thread, dialogs and windows belong to the main
// thread. A script's request (Ky3PlayerSysModalPanel, the native object of a
// "Ky3SysModalPanel" script object) is queued by openModal; the main thread's
// dialog pass (process_OSThread, every 0.1 s) runs each waiting request's
// dialog modally in queue order and answers it; the render thread's pass
// (process_PythonThread, every tenth tick) drops the queue's reference to one
// answered request per pass. The queue holds one reference to each script
// object, so a request the script dropped is still answered.
//
// The text box (panel type 1) is set, read, shown and hidden through
// attribute dictionaries; its window is the player's. Every call a script
// makes runs on the main thread while the render thread waits in a busy
// wait, exchanging plain values (Ky3TextBoxValues): the script values are
// made and read on the render thread.
//
// The windows themselves are the player's (Ky3PlayerSystemPanelsBackend,
// installed at start); without one no dialog is ever run (requests stay
// unanswered) and the text box reads as empty. Requests are answered as
// cancelled without a dialog once the program ends (refuseDialogs), and
// those of a module that asks again within 2 s of the user cancelling one
// of its dialogs (a module asking at every step would otherwise keep a
// dialog in front for good).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "PexaUniString.h"

struct _object;
typedef struct _object PyObject;

enum ky3_SystemModalPanelType : int {
    ky3_SystemModalPanelOpen = 1,
    ky3_SystemModalPanelSave = 2,
};

enum ky3_SystemPanelType : int {
    ky3_SystemPanelText = 1,
};

// One dialog request and its answer.
class Ky3PlayerSysModalPanel {
public:
    int type = 0;  // ky3_SystemModalPanelType; other types are never answered
    // Set once by the main thread after the answer is complete.
    std::atomic<bool> done{false};
    bool cancelled = false;
    PexaUniString directory;  // empty: the system's choice
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool multipleSelection = false;
    PexaUniString requiredFileType;       // save: the extension the name gets
    std::vector<PexaUniString> fileTypes;  // open: the extensions allowed; empty for all
    std::vector<PexaUniString> files;      // the answer, in the dialog's order
    PexaUniString title;                   // empty: the dialog's own ("Open", "Save As")
    // The request was queued (openModal): only then will it be answered.
    std::atomic<bool> queued{false};
    // Who asked ("module Blink"); empty for a document's own script.
    std::string asker;

    // Reads the request dictionary: "DIRECTORY", "REQUIRED_FILE_TYPE",
    // "TITLE" (str), "CAN_CHOOSE_FILES", "CAN_CHOOSE_DIRECTORIES",
    // "MULTIPLE_SELECTION" (int, non-zero for true), "FILE_TYPES" (a list of
    // str, appended; any other value ignored). Other keys and values of the
    // wrong kind are ignored. Interpreter lock held.
    void setFromDictionary(PyObject* dict);
    bool isDone() const { return done.load(); }
    // Busy wait (the render thread gives its locks up meanwhile) until the
    // request is answered; at once for a request that was never queued. The
    // render thread draws nothing meanwhile: a script that keeps the output
    // going polls isDone in its later steps instead.
    void waitDone();
    // A new dictionary: "RESULT" "OK" or "CANCEL"; an open dialog adds
    // "FILES" (list of str), a save dialog "FILE" when a file was chosen.
    // None (a new reference) while not done. Interpreter lock held.
    PyObject* getResult() const;
};

// The text box's attributes as plain values; each has* says whether it is
// given.
struct Ky3TextBoxValues {
    bool hasText = false;
    std::string text;  // UTF-8
    bool hasBackground = false;
    float background[4] = {1.0f, 1.0f, 1.0f, 1.0f};  // red, green, blue, alpha
    bool hasFrame = false;
    // The window's frame in global screen points (y upwards from the bottom
    // left of the main screen): left, bottom, left + width, bottom + height.
    float frame[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The font and text colour, as the stored record of a system font
    // ("Ky3Font", Ky3PlayerFontBase::write_class).
    bool hasFont = false;
    std::string font;
};

// The player's windows for the system panels (main-thread work; each call
// is made on the main thread).
class Ky3PlayerSystemPanelsBackend {
public:
    virtual ~Ky3PlayerSystemPanelsBackend() = default;
    // Around the dialogs of one pass.
    virtual void beginModal() {}
    virtual void endModal() {}
    // Runs the request's dialog modally: true when it ended with OK, the
    // chosen paths (UTF-8) then in chosen.
    virtual bool runDialog(const Ky3PlayerSysModalPanel& request, std::vector<std::string>& chosen) = 0;
    // Any thread, without waiting for the main thread: the request's dialog,
    // if it runs when the main thread gets to it, comes to the front and
    // becomes the active window.
    virtual void bringToFront(const Ky3PlayerSysModalPanel& request) { (void)request; }
    // The dialog that runs now, if any, ends as cancelled.
    virtual void closeDialog() {}
    // The text box. set applies the values given; get fills every value.
    virtual void setTextBox(const Ky3TextBoxValues& values) = 0;
    virtual void getTextBox(Ky3TextBoxValues& values) = 0;
    virtual void showTextBox() = 0;
    virtual void hideTextBox() = 0;
    // Runs task on the main thread and returns when it ran (a busy wait on
    // the render thread).
    virtual void runOnMainThread(const std::function<void()>& task) = 0;
};

class Ky3PlayerSystemPanels {
public:
    // The queue's lock (also made on first use); the player host calls init
    // when launching has finished and cleanup at termination, which drops
    // the queue's references.
    static void init();
    static void cleanup();
    // Installs the player's windows (not owned; null removes them).
    static void installBackend(Ky3PlayerSystemPanelsBackend* backend);
    // Installs what names the script that asks for a dialog (openModal,
    // render thread, interpreter lock held): the module whose handler runs
    // ("module Blink"), empty for none. Null removes it.
    static void installAskerName(std::string (*name)());

    // How long after the user cancelled a dialog its asker's requests are
    // answered as cancelled without a dialog; each refused request makes
    // it last that long again, so an asker that asks again and again is
    // refused until it stops asking for that long. One line on standard
    // error names it.
    static constexpr int askAgainRefusalMs = 2000;

    // A new Ky3SysModalPanel script object whose request has type and the
    // dictionary's fields, queued with one reference of the queue's. None
    // when the class is missing. Interpreter lock held.
    static PyObject* openModal(int type, PyObject* dict);
    // Main thread, from the dialog timer: runs the dialogs of the requests
    // waiting, in queue order. Returns at once while a pass runs (a modal
    // dialog's event loop fires the timer again) and without a backend.
    static void process_OSThread();
    // Render thread: removes the first answered request from the queue.
    static void process_PythonThread();
    // The request's dialog to the front while it shows; nothing for a
    // request not queued, answered, or whose dialog has not shown yet (it
    // shows in front). Any thread; it does not wait.
    static void bringToFront(const Ky3PlayerSysModalPanel& request);
    // How many requests the queue holds.
    static size_t queuedCount();

    // The program is ending (main thread): from now on every request is
    // answered as cancelled without a dialog, those waiting and the one whose
    // dialog shows included, which the backend closes when closeShowing is
    // set. init and cleanup end it.
    static void refuseDialogs(bool closeShowing);
    static bool refusingDialogs();

    // The text box (type 1); other types: the setters do nothing, the
    // getter gives an empty dictionary. Interpreter lock held; the calls
    // wait for the main thread.
    //
    // "TEXT" (str), "BACKGROUND_COLOR" (a list, tuple, Ky3Vector or Ky3Point
    // of red, green, blue, alpha from 0 to 1; missing ones 1.0), "FRAME" (a
    // Ky3Rect: origin x, y, origin plus width and height; a negative size is
    // ignored), "TEXT_MODIFIED_FUNCTION" (the name of a function script of
    // the document whose play step runs now: called with the message
    // "SYSPANEL_TEXT_MODIFIED" at the next play step after the user edits
    // the text; outside a play step ignored), "FONT" (a Ky3Font: the box's
    // font, its colour the text colour). Values of the wrong kind are
    // ignored.
    static void setPanelAttributes(int panelType, PyObject* dict);
    // A new dictionary: "TEXT", "BACKGROUND_COLOR" (list of 4 floats),
    // "FRAME" (a Ky3Rect, whole numbers), "FONT" (a new Ky3Font of the box's
    // font and text colour, when the class exists).
    static PyObject* getPanelAttributes(int panelType);
    static void showPanel(int panelType);
    static void hidePanel(int panelType);
    // The user edited the text box's text (main thread): every running
    // document that registered a function calls it at its next play step.
    static void textDidChange();
    // The key of the text box's function in the documents.
    static constexpr const char* textModifiedKey = "Ky3PlayerTextDBoxController_TEXT_MODIFIED_FUNC";
};
