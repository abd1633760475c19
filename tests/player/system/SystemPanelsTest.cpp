// Script dialogs on the player's QFileDialog, answered by a test timer while
// they run modally, the request queue of the render thread, the
// Ky3SysModalPanel script objects, and the text box window.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "SystemTestSupport.h"

#include <gtest/gtest-spi.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QResizeEvent>
#include <QScreen>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTimer>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FileDialogListing.h"
#include "Ky3PlayerDirectEvents.h"
#include "Ky3PlayerSystemDialogs.h"
#include "Ky3PlayerSystemPanels.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PyInit.h"
#include "ModalDialogs.h"
#include "PexaFilePath.h"
#include "TestFiles.h"
#include "Ky3Window.h"
#include "VexaloUserDefaults.h"

// Xlib last: its macros clash with Qt names.
#include <X11/Xlib.h>
#include <X11/Xatom.h>

using namespace systemtest;

namespace {

// What the test timer does with each dialog it finds, in order: a path to
// select and accept, or "" to cancel.
struct Answers {
    std::vector<std::string> answers;
    std::vector<QFileDialog::AcceptMode> modes;  // of the dialogs answered
    std::vector<QFileDialog::FileMode> fileModes;
    std::vector<QStringList> filters;
    bool modalFlagSeen = true;
};

class SystemPanelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Ky3PlayerSystemPanels::init();
        Ky3PlayerSystemPanels::installBackend(&dialogs);
        folder = std::filesystem::temp_directory_path() / ("vexalo-dialogs-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "sub");
        std::ofstream(folder / "one.txt") << "1";
        std::ofstream(folder / "two.mov") << "2";
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this] { answer(); });
        timer.start();
    }
    void TearDown() override
    {
        timer.stop();
        // Every request answered leaves the queue.
        for (int i = 0; i < 10; ++i)
            Ky3PlayerSystemPanels::process_PythonThread();
        Ky3PlayerSystemPanels::installBackend(nullptr);
        std::filesystem::remove_all(folder);
    }

    void answer()
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr && !steps.empty()) {
            if (step >= steps.size()) {
                ++leftOpen;
                dialog->reject();
            } else if (steps[step](*dialog)) {
                ++step;
            }
            return;
        }
        if (dialog == nullptr || next >= answers.answers.size())
            return;
        answers.modalFlagSeen = answers.modalFlagSeen && Ky3PlayerDirectEvents::modalDialogBox.load();
        answers.modes.push_back(dialog->acceptMode());
        answers.fileModes.push_back(dialog->fileMode());
        answers.filters.push_back(dialog->nameFilters());
        const std::string path = answers.answers[next++];
        if (path.empty()) {
            dialog->reject();
            return;
        }
        modaldialogs::typeAnswer(dialog, QString::fromStdString(path));
    }

    // A request of a dictionary written in script source, queued.
    PyObject* request(int type, const std::string& source)
    {
        Ky3PurePythonLock python;
        PyObject* globals = PyDict_New();
        PyObject* dict = PyRun_String(source.c_str(), Py_eval_input, globals, globals);
        Py_DECREF(globals);
        EXPECT_NE(dict, nullptr) << source;
        PyObject* object = Ky3PlayerSystemPanels::openModal(type, dict);
        Py_XDECREF(dict);
        return object;
    }

    // The repr of a script call on the object, e.g. "getResult()".
    static std::string call(PyObject* object, const char* method)
    {
        Ky3PurePythonLock python;
        PyObject* result = PyObject_CallMethod(object, method, nullptr);
        EXPECT_NE(result, nullptr) << method;
        if (result == nullptr) {
            PyErr_Clear();
            return "<error>";
        }
        PyObject* text = PyObject_Repr(result);
        std::string repr = PyUnicode_AsUTF8(text);
        Py_DECREF(text);
        Py_DECREF(result);
        return repr;
    }

    static void release(PyObject* object)
    {
        Ky3PurePythonLock python;
        Py_XDECREF(object);
    }

    // The chosen paths of an answered request, sorted.
    static std::string sortedFiles(PyObject* object)
    {
        Ky3PurePythonLock python;
        PyObject* result = PyObject_CallMethod(object, "getResult", nullptr);
        PyObject* files = result != nullptr && PyDict_Check(result) ? PyDict_GetItemString(result, "FILES") : nullptr;
        std::string text = "<no files>";
        if (files != nullptr && PyList_Check(files) && PyList_Sort(files) == 0) {
            PyObject* repr = PyObject_Repr(files);
            text = PyUnicode_AsUTF8(repr);
            Py_DECREF(repr);
        }
        PyErr_Clear();
        Py_XDECREF(result);
        return text;
    }

    Ky3PlayerSystemDialogs dialogs;
    std::filesystem::path folder;
    QTimer timer;
    Answers answers;
    size_t next = 0;
    // Driven dialogs, in place of answers: at each tick of the timer the
    // running dialog gets the next step, which answers true once it is done;
    // a dialog still open when no step is left is cancelled and counted.
    std::vector<std::function<bool(QFileDialog&)>> steps;
    size_t step = 0;
    int leftOpen = 0;
};

// As the user does it: names in the dialog's name field, then a click on its
// Open button. A button left disabled (names the dialog does not find)
// fails and cancels the dialog.
bool typeAndOpen(QFileDialog& dialog, const QString& names)
{
    auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
    auto* buttons = dialog.findChild<QDialogButtonBox*>("buttonBox");
    QPushButton* open = buttons != nullptr ? buttons->button(QDialogButtonBox::Open) : nullptr;
    if (field == nullptr || open == nullptr) {
        ADD_FAILURE() << "the dialog has no name field or Open button";
        dialog.reject();
        return true;
    }
    field->setText(names);
    if (!open->isEnabled()) {
        ADD_FAILURE() << "Open is disabled for " << names.toStdString() << " in "
                      << dialog.directory().absolutePath().toStdString();
        dialog.reject();
        return true;
    }
    open->click();
    return true;
}

TEST_F(SystemPanelsTest, OpenDialogsAnswerWithTheChosenPathsOrCancel)
{
    const std::string dir = folder.string();
    PyObject* folders = request(1, "{'CAN_CHOOSE_DIRECTORIES': 1, 'CAN_CHOOSE_FILES': 0, 'DIRECTORY': '" + dir + "'}");
    PyObject* files = request(1, "{'FILE_TYPES': ['txt', 'mov', 3], 'DIRECTORY': '" + dir + "'}");
    PyObject* cancelled = request(1, "{'FILE_TYPES': ('txt',)}");
    EXPECT_EQ(call(folders, "getResult"), "None");
    EXPECT_EQ(call(folders, "isDone"), "0");
    EXPECT_EQ(Ky3PlayerSystemPanels::queuedCount(), 3u);

    answers.answers = {(folder / "sub").string(), (folder / "one.txt").string(), ""};
    Ky3PlayerSystemPanels::process_OSThread();
    EXPECT_FALSE(Ky3PlayerDirectEvents::modalDialogBox.load());
    EXPECT_TRUE(answers.modalFlagSeen) << "the poller ignores the mouse while a dialog runs";
    ASSERT_EQ(next, 3u) << "the three dialogs ran one after the other";
    EXPECT_EQ(answers.fileModes, (std::vector<QFileDialog::FileMode>{QFileDialog::Directory, QFileDialog::ExistingFile,
                                                                     QFileDialog::ExistingFile}));
    EXPECT_EQ(answers.filters[1], QStringList{"*.txt *.mov"});
    EXPECT_NE(answers.filters[2], QStringList{"*.txt"}) << "a tuple of types is ignored";

    EXPECT_EQ(call(folders, "isDone"), "1");
    EXPECT_EQ(call(folders, "getResult"), "{'RESULT': 'OK', 'FILES': ['" + (folder / "sub").string() + "']}");
    EXPECT_EQ(call(files, "getResult"), "{'RESULT': 'OK', 'FILES': ['" + (folder / "one.txt").string() + "']}");
    EXPECT_EQ(call(files, "getResult"), call(files, "getResult")) << "asked twice, the same answer";
    EXPECT_EQ(call(cancelled, "getResult"), "{'RESULT': 'CANCEL', 'FILES': []}");

    // The render thread takes one answered request out per pass.
    Ky3PlayerSystemPanels::process_PythonThread();
    EXPECT_EQ(Ky3PlayerSystemPanels::queuedCount(), 2u);
    Ky3PlayerSystemPanels::process_PythonThread();
    Ky3PlayerSystemPanels::process_PythonThread();
    EXPECT_EQ(Ky3PlayerSystemPanels::queuedCount(), 0u);
    for (PyObject* object : {folders, files, cancelled})
        release(object);
}

// An open dialog for files and folders takes a selected folder on Open (a
// folder of images is a media), alone or with files, whatever its file types;
// a typed ".." still goes up. A dialog for files only goes into the folder.
TEST_F(SystemPanelsTest, AnOpenDialogForFilesAndFoldersTakesFolders)
{
    std::filesystem::create_directories(folder / "images");
    std::ofstream(folder / "images" / "a.png") << "a";
    std::ofstream(folder / "sub" / "inner.txt") << "i";
    const std::string dir = folder.string();
    struct Case {
        const char* name;
        std::string request;
        std::vector<std::function<bool(QFileDialog&)>> steps;
        std::vector<std::filesystem::path> chosen;  // sorted
    };
    const auto typed = [](const char* names) {
        return [names](QFileDialog& dialog) { return typeAndOpen(dialog, names); };
    };
    const auto in = [](std::filesystem::path expected) {
        return [expected](QFileDialog& dialog) {
            EXPECT_EQ(dialog.directory().absolutePath().toStdString(), expected.string());
            return true;
        };
    };
    const std::vector<Case> cases = {
        {"several, a folder and a file", "{'MULTIPLE_SELECTION': 1, 'CAN_CHOOSE_DIRECTORIES': 1, 'DIRECTORY': '" + dir + "'}",
         {typed("\"sub\" \"one.txt\"")}, {folder / "one.txt", folder / "sub"}},
        {"one folder of images, png files shown",
         "{'CAN_CHOOSE_DIRECTORIES': 1, 'FILE_TYPES': ['png'], 'DIRECTORY': '" + dir + "'}", {typed("images")},
         {folder / "images"}},
        {"going up", "{'CAN_CHOOSE_DIRECTORIES': 1, 'DIRECTORY': '" + (folder / "images").string() + "'}",
         {typed(".."), in(folder), typed("one.txt")}, {folder / "one.txt"}},
        {"files only", "{'MULTIPLE_SELECTION': 1, 'DIRECTORY': '" + dir + "'}",
         {typed("sub"), in(folder / "sub"), typed("inner.txt")}, {folder / "sub" / "inner.txt"}},
    };
    std::vector<PyObject*> requests;
    for (const Case& c : cases) {
        requests.push_back(request(1, c.request));
        steps.insert(steps.end(), c.steps.begin(), c.steps.end());
    }
    Ky3PlayerSystemPanels::process_OSThread();
    EXPECT_EQ(leftOpen, 0) << "a dialog did not take its choice";
    EXPECT_EQ(step, steps.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::string expected;
        for (const std::filesystem::path& path : cases[i].chosen)
            expected += (expected.empty() ? "'" : ", '") + path.string() + "'";
        EXPECT_EQ(sortedFiles(requests[i]), "[" + expected + "]");
        release(requests[i]);
    }
}

// Without a folder of their own, the program's dialogs start in the folder
// a dialog was last answered in while it exists, else in the home folder,
// never in the working directory; a request's folder still wins.
TEST_F(SystemPanelsTest, DialogsStartInTheLastFolderUsedElseTheHomeFolder)
{
    VexaloUserDefaults& defaults = VexaloUserDefaults::standardUserDefaults();
    defaults.removeObjectForKey(Ky3PlayerSystemDialogs::lastFolderKey);
    ScopedEnvironment home("HOME", (folder / "home").string());
    std::filesystem::create_directories(folder / "home");
    std::filesystem::create_directories(folder / "sub" / "deeper");
    const auto startsIn = [](QFileDialog* dialog) {
        std::unique_ptr<QFileDialog> made(dialog);
        return made->directory().absolutePath().toStdString();
    };
    Ky3PlayerSysModalPanel open;
    open.type = ky3_SystemModalPanelOpen;
    Ky3PlayerSysModalPanel save;
    save.type = ky3_SystemModalPanelSave;
    PexaAskUserRequest engine;
    ASSERT_NE(std::filesystem::current_path(), folder / "home");
    EXPECT_EQ(startsIn(Ky3PlayerSystemDialogs::makeDialog(open)), (folder / "home").string());
    EXPECT_EQ(startsIn(Ky3PlayerSystemDialogs::makeDialog(engine)), (folder / "home").string());

    // A file chosen in sub: every dialog starts there from now on.
    {
        std::unique_ptr<QFileDialog> dialog(Ky3PlayerSystemDialogs::makeDialog(save));
        dialog->selectFile(QString::fromStdString((folder / "sub" / "project.vxl").string()));
        QMetaObject::invokeMethod(dialog.get(), "accept");
    }
    for (QFileDialog* dialog : {Ky3PlayerSystemDialogs::makeDialog(open), Ky3PlayerSystemDialogs::makeDialog(save),
                                Ky3PlayerSystemDialogs::makeDialog(engine)})
        EXPECT_EQ(startsIn(dialog), (folder / "sub").string());
    // A request's own folder wins.
    Ky3PlayerSysModalPanel inDeeper;
    inDeeper.type = ky3_SystemModalPanelOpen;
    inDeeper.directory = PexaUniString((folder / "sub" / "deeper").string());
    EXPECT_EQ(startsIn(Ky3PlayerSystemDialogs::makeDialog(inDeeper)), (folder / "sub" / "deeper").string());
    // A cancelled dialog changes nothing; a folder that went is forgotten.
    {
        std::unique_ptr<QFileDialog> dialog(Ky3PlayerSystemDialogs::makeDialog(inDeeper));
        dialog->selectFile(QString::fromStdString((folder / "sub" / "deeper").string()));
        dialog->reject();
    }
    EXPECT_EQ(startsIn(Ky3PlayerSystemDialogs::makeDialog(open)), (folder / "sub").string());
    std::filesystem::rename(folder / "sub", folder / "moved");
    EXPECT_EQ(startsIn(Ky3PlayerSystemDialogs::makeDialog(open)), (folder / "home").string());
    std::filesystem::rename(folder / "moved", folder / "sub");
    defaults.removeObjectForKey(Ky3PlayerSystemDialogs::lastFolderKey);
}

// Every dialog lists a folder, and completes a path typed into it, by the
// names of what the folder holds, opening none of its files: a file whose
// name does not tell its type would be read for it, and a file that does not
// answer a read (/proc/kmsg to root) held the main thread, and every window,
// for good. A FIFO without a writer is listed like any other entry.
TEST_F(SystemPanelsTest, TheDialogsListAFolderWithoutOpeningItsFiles)
{
    const std::filesystem::path listed = folder / "listed";
    filedialogs::fillFolder(listed);
    const struct {
        const char* name;
        int type;
        bool files;
        bool folders;
    } cases[] = {
        {"save", ky3_SystemModalPanelSave, true, false},
        {"open files", ky3_SystemModalPanelOpen, true, false},
        {"open files and folders", ky3_SystemModalPanelOpen, true, true},
        {"open folders", ky3_SystemModalPanelOpen, false, true},
    };
    const auto lists = [&](QFileDialog* made) {
        std::unique_ptr<QFileDialog> dialog(made);
        dialog->show();
        EXPECT_TRUE(filedialogs::listsWithoutOpening(dialog.get(), listed));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ky3PlayerSysModalPanel request;
        request.type = c.type;
        request.canChooseFiles = c.files;
        request.canChooseDirectories = c.folders;
        request.directory = PexaUniString(folder.string());
        lists(Ky3PlayerSystemDialogs::makeDialog(request));
    }
    SCOPED_TRACE("the engine's dialog");
    lists(Ky3PlayerSystemDialogs::makeDialog(PexaAskUserRequest{}));
}

// A dialog takes the answer typed into it however late the answer comes,
// after the dialog was activated and its name field took the keyboard focus
// too (QFileDialog's own file selection leaves a focused field as it is: on
// a busy machine such answers were lost and the dialog waited for ever).
TEST_F(SystemPanelsTest, ADialogTakesAnAnswerTypedWhileItsNameFieldHasTheFocus)
{
    PyObject* saved = request(2, "{'DIRECTORY': '" + folder.string() + "'}");
    const std::string path = (folder / "late.vxl").string();
    bool activated = false;
    steps = {[&](QFileDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
        if (!activated) {
            dialog.activateWindow();
            activated = true;
        }
        if (field == nullptr || !field->hasFocus())
            return false;
        modaldialogs::typeAnswer(&dialog, QString::fromStdString(path));
        return true;
    }};
    Ky3PlayerSystemPanels::process_OSThread();
    EXPECT_EQ(step, 1u);
    EXPECT_EQ(call(saved, "getResult"), "{'RESULT': 'OK', 'FILE': '" + path + "'}");
    release(saved);
}

// A dialog nobody answers fails the running test, naming the dialog, and is
// closed once the wait limit has passed, so it never holds the test binary.
TEST_F(SystemPanelsTest, ADialogNobodyAnswersFailsTheTestNamingIt)
{
    modaldialogs::ModalWatch watch(std::chrono::milliseconds(300));
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowTitle("Left Open");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(dialog.exec(), QDialog::Rejected), "titled \"Left Open\"");
}

TEST_F(SystemPanelsTest, SaveDialogsGiveOneFileWithTheRequiredType)
{
    PyObject* saved = request(2, "{'REQUIRED_FILE_TYPE': 'vxl', 'DIRECTORY': '" + folder.string() + "'}");
    PyObject* cancelled = request(2, "{}");
    answers.answers = {(folder / "project").string(), ""};
    Ky3PlayerSystemPanels::process_OSThread();
    ASSERT_EQ(next, 2u);
    EXPECT_EQ(answers.modes[0], QFileDialog::AcceptSave);
    EXPECT_EQ(call(saved, "getResult"), "{'RESULT': 'OK', 'FILE': '" + (folder / "project.vxl").string() + "'}");
    EXPECT_EQ(call(cancelled, "getResult"), "{'RESULT': 'CANCEL'}");
    for (PyObject* object : {saved, cancelled})
        release(object);
}

TEST_F(SystemPanelsTest, ADroppedRequestIsStillAnsweredAndAScriptCanWaitForIt)
{
    PyObject* dropped = request(1, "{'DIRECTORY': '" + folder.string() + "'}");
    release(dropped);  // the queue keeps it alive
    PyObject* waited = request(1, "{'DIRECTORY': '" + folder.string() + "'}");
    answers.answers = {"", (folder / "two.mov").string()};

    // A script thread waits (giving its locks up) while the main thread's
    // dialog timer runs the dialogs.
    std::atomic<bool> finished{false};
    std::thread script([&] {
        Ky3PurePythonLock python;
        PyObject* result = PyObject_CallMethod(waited, "waitDone", nullptr);
        Py_XDECREF(result);
        finished = true;
    });
    QTimer dialogTimer;
    QObject::connect(&dialogTimer, &QTimer::timeout, [] { Ky3PlayerSystemPanels::process_OSThread(); });
    dialogTimer.start(100);
    EXPECT_TRUE(serveUntil([&] { return finished.load(); }));
    dialogTimer.stop();
    script.join();
    EXPECT_EQ(call(waited, "getResult"), "{'RESULT': 'OK', 'FILES': ['" + (folder / "two.mov").string() + "']}");
    Ky3PlayerSystemPanels::process_PythonThread();
    Ky3PlayerSystemPanels::process_PythonThread();
    EXPECT_EQ(Ky3PlayerSystemPanels::queuedCount(), 0u);
    release(waited);
}

TEST_F(SystemPanelsTest, RequestsMadeByCallingTheClassAreNeverQueued)
{
    Ky3PurePythonLock python;
    PyRun_SimpleString("import orbisel\n"
                       "made = orbisel.Ky3SysModalPanel()\n"
                       "made.waitDone()\n"
                       "madeAnswers = (made.isDone(), made.getResult(), made.anything, repr(made), made == made,\n"
                       "               made.bringToFront())\n"
                       "dead = orbisel.Ky3SysModalPanel.__new__(orbisel.Ky3SysModalPanel)\n"
                       "deadAnswers = (dead.waitDone(), dead.isDone(), dead.getResult(), dead == dead, dead.bringToFront())\n");
    PyObject* main = PyImport_AddModule("__main__");
    PyObject* madeAnswers = PyObject_GetAttrString(main, "madeAnswers");
    PyObject* deadAnswers = PyObject_GetAttrString(main, "deadAnswers");
    ASSERT_NE(madeAnswers, nullptr);
    PyObject* madeRepr = PyObject_Repr(madeAnswers);
    PyObject* deadRepr = PyObject_Repr(deadAnswers);
    EXPECT_STREQ(PyUnicode_AsUTF8(madeRepr), "(0, None, None, '<Ky3SysModalPanel>', 1, None)");
    EXPECT_STREQ(PyUnicode_AsUTF8(deadRepr), "(None, None, None, 0, None)");
    for (PyObject* object : {madeAnswers, deadAnswers, madeRepr, deadRepr})
        Py_DECREF(object);
    EXPECT_EQ(Ky3PlayerSystemPanels::queuedCount(), 0u);
}

TEST_F(SystemPanelsTest, TheTextBoxWindowFromAnotherThread)
{
    // A script thread sets and reads; the main thread serves the window.
    const std::string attributes = onOtherThread([] {
        Ky3PurePythonLock python;
        PyRun_SimpleString("import orbisel\n"
                           "frame = orbisel.Ky3Rect()\n"
                           "frame.set(100, 200, 300, 150)\n"
                           "negative = orbisel.Ky3Rect()\n"
                           "negative.set(5, 5, -10, 10)\n"
                           "textAttributes = {'TEXT': 'first line\\nsecond', 'BACKGROUND_COLOR': [0.0, 1.0, 0.0],"
                           " 'FRAME': frame}\n");
        PyObject* main = PyImport_AddModule("__main__");
        PyObject* dict = PyObject_GetAttrString(main, "textAttributes");
        Ky3PlayerSystemPanels::setPanelAttributes(1, dict);
        Py_DECREF(dict);
        Ky3PlayerSystemPanels::showPanel(1);
        PyRun_SimpleString("textAttributes = {'FRAME': negative}\n");
        dict = PyObject_GetAttrString(main, "textAttributes");
        Ky3PlayerSystemPanels::setPanelAttributes(1, dict);
        Py_DECREF(dict);
        PyObject* read = Ky3PlayerSystemPanels::getPanelAttributes(1);
        PyObject* frame = PyDict_GetItemString(read, "FRAME");
        std::string text = PyUnicode_AsUTF8(PyDict_GetItemString(read, "TEXT"));
        text += "|";
        PyObject* color = PyObject_Repr(PyDict_GetItemString(read, "BACKGROUND_COLOR"));
        text += PyUnicode_AsUTF8(color);
        text += "|";
        PyObject* left = frame != nullptr ? PyObject_GetAttrString(frame, "left") : nullptr;
        PyObject* bottom = frame != nullptr ? PyObject_GetAttrString(frame, "bottom") : nullptr;
        text += std::to_string(left != nullptr ? PyFloat_AsDouble(left) : -1.0) + "," +
                std::to_string(bottom != nullptr ? PyFloat_AsDouble(bottom) : -1.0);
        for (PyObject* object : {read, color, left, bottom})
            Py_XDECREF(object);
        PyErr_Clear();
        return text;
    });
    EXPECT_EQ(attributes, "first line\nsecond|[0.0, 1.0, 0.0, 1.0]|100.000000,350.000000");
    Ky3PlayerTextDBoxController* box = Ky3PlayerTextDBoxController::sharedPlayerTextDBoxController();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->textView()->toPlainText(), "first line\nsecond");
    onOtherThread([] {
        Ky3PurePythonLock python;
        Ky3PlayerSystemPanels::hidePanel(1);
        return 0;
    });
    EXPECT_FALSE(box->isVisible());
}

TEST_F(SystemPanelsTest, TheTextBoxTakesAFontAndItsColourAndGivesThemBack)
{
    const std::string read = onOtherThread([] {
        Ky3PurePythonLock python;
        PyRun_SimpleString("import orbisel\n"
                           "boxFont = orbisel.Ky3Font()\n"
                           "boxFont.convertToName('DejaVuSerif-Bold')\n"
                           "boxFont.setSize(20)\n"
                           "boxFont.setColor(1, 0, 0, 1)\n"
                           "textAttributes = {'FONT': boxFont}\n");
        PyObject* main = PyImport_AddModule("__main__");
        PyObject* dict = PyObject_GetAttrString(main, "textAttributes");
        Ky3PlayerSystemPanels::setPanelAttributes(1, dict);
        Py_DECREF(dict);
        PyObject* attributes = Ky3PlayerSystemPanels::getPanelAttributes(1);
        PyDict_SetItemString(PyModule_GetDict(main), "readBack", attributes);
        Py_DECREF(attributes);
        PyRun_SimpleString("f = readBack['FONT']\n"
                           "readText = '%s|%g|%s' % (f.getName(), f.getSize(), f.getColor())\n");
        PyObject* text = PyObject_GetAttrString(main, "readText");
        std::string result = text != nullptr && PyUnicode_Check(text) ? PyUnicode_AsUTF8(text) : "";
        Py_XDECREF(text);
        PyErr_Clear();
        return result;
    });
    EXPECT_EQ(read, "DejaVuSerif-Bold|20|[1.0, 0.0, 0.0, 1.0]");
    Ky3PlayerTextDBoxController* box = Ky3PlayerTextDBoxController::sharedPlayerTextDBoxController();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->textView()->font().family(), "DejaVu Serif");
    EXPECT_EQ(box->textView()->palette().color(QPalette::Text), QColor(255, 0, 0));
}

// An alert opens in the middle of the usable area of its screen also when
// Qt reads the box's frame margins while its X window still has another
// size than the box (as under a window manager that announces a frame for a
// window it has not framed yet, and has not yet carried out its last
// resize): the margins Qt then takes from the X window's size are none the
// box will have, a frame narrower, even lower, than the box, and the box
// centred with them opened off the middle, to its right and below.
TEST(Alerts, AnAlertOpensInTheMiddleWhateverSizeItsXWindowStillHas)
{
    QPointer<QMessageBox> box =
        Ky3PlayerSystemDialogs::makeAlertBox("These modules of show.vxl are not installed; the project keeps their "
                                             "state: Elsewhere");
    box->setAttribute(Qt::WA_DeleteOnClose);
    ASSERT_NE(box->screen(), nullptr);
    const QRect area = Ky3Window::usableArea(box->screen());
    Display* display = XOpenDisplay(qgetenv("DISPLAY").constData());
    ASSERT_NE(display, nullptr);
    const ::Window window = static_cast<::Window>(box->winId());
    // A frame announced for the box: Qt reads its margins again when next
    // asked.
    const long extents[4] = {0, 0, 0, 0};
    XChangeProperty(display, window, XInternAtom(display, "_NET_FRAME_EXTENTS", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(extents), 4);
    XSync(display, False);
    QCoreApplication::processEvents();
    // Each size the box takes as it shows, its X window takes another one
    // behind Qt's back.
    struct Behind : QObject {
        Display* display;
        ::Window window;
        Behind(Display* display, ::Window window) : display(display), window(window) {}
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Resize) {
                const QSize size = static_cast<QResizeEvent*>(event)->size();
                XResizeWindow(display, window, static_cast<unsigned>(std::max(1, size.width() / 2)),
                              static_cast<unsigned>(std::max(1, size.height() / 2)));
                XSync(display, False);
            }
            return false;
        }
    } behind(display, window);
    box->installEventFilter(&behind);
    box->show();
    box->removeEventFilter(&behind);
    const QRect placed = box->geometry();
    box->close();
    XCloseDisplay(display);
    const QPoint off = placed.center() - area.center();
    EXPECT_TRUE(std::abs(off.x()) <= 1 && std::abs(off.y()) <= 1)
        << "the box at " << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height()
        << " in the area " << area.x() << "," << area.y() << " " << area.width() << "x" << area.height();
}

}  // namespace
