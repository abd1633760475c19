/*
 * Carries file dialog requests from scripts on the render thread to the main thread and their
 * answers back, and moves text box attributes between script dictionaries and the installed
 * backend. openModal queues a request, process_OSThread runs its dialog and sets done, and
 * process_PythonThread then drops the queue's reference. The queue, the refusals, refusing and
 * showing are shared under dialogsLock, while the backend pointer, the asker function and a
 * request's done flag are atomics. The lock is not held while a dialog runs, so scripts can go on
 * queuing and refuseDialogs can answer requests meanwhile.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PlayerSystemPanels.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <utility>

#include "Ky3Lock.h"
#include "Ky3PlayerTools.h"
#include "Ky3ScriptValueClasses.h"
#include "PexaMemStream.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PyAbstractClass.h"
#include "Ky3PyInit.h"
#include "PexaRect.h"

namespace {

// request points to the native object behind scriptObject, so it may be used only while the
// queue's reference is held.
struct QueuedDialog {
    PyObject* scriptObject = nullptr;  // one reference of the queue's
    Ky3PlayerSysModalPanel* request = nullptr;
};

// Built on first use; C++ guards the initialisation of a local static, so any thread may be the
// first to call this.
Ky3Lock& dialogsLock()
{
    static Ky3Lock lock(true);
    return lock;
}

std::vector<QueuedDialog>& dialogs()
{
    static std::vector<QueuedDialog> queue;
    return queue;
}

std::atomic<Ky3PlayerSystemPanelsBackend*> backend{nullptr};
// Needs no lock because only process_OSThread reads and writes it.
bool passRunning = false;  // main thread
// Guarded by dialogsLock: every request is refused (the program ends); the
// request whose dialog runs now (the render thread leaves it queued until
// it is cleared).
bool refusing = false;
// Compared by address only and never followed, so it says which request is showing without keeping
// it alive.
const Ky3PlayerSysModalPanel* showing = nullptr;

std::atomic<std::string (*)()> askerName{nullptr};

// An asker whose dialog the user cancelled, guarded by dialogsLock: its
// requests are refused until then; told once the line about it was written.
struct Refusal {
    // An expired entry stays in the map and just stops matching in refusalOf, until a new cancel
    // overwrites it or init or cleanup clears the map.
    std::chrono::steady_clock::time_point until;
    // A new cancel starts again with false, so the line is written at most once for each stretch
    // of refusals.
    bool told = false;
};

std::map<std::string, Refusal>& refusals()
{
    static std::map<std::string, Refusal> byAsker;
    return byAsker;
}

// Holding dialogsLock: the asker's requests are refused now.
Refusal* refusalOf(const std::string& asker)
{
    // Without a name there is nothing to hold a refusal against, so such requests are not held
    // back by an earlier cancel.
    if (asker.empty())
        return nullptr;
    const auto found = refusals().find(asker);
    // The end itself no longer refuses: after a cancel at 10.0 s, a request at 11.9 s is refused
    // and one at 12.0 s is not.
    if (found == refusals().end() || std::chrono::steady_clock::now() >= found->second.until)
        return nullptr;
    // The pointer leads into the map, which init and cleanup clear, so it must not outlive the
    // caller's hold of dialogsLock.
    return &found->second;
}

// Uses the steady clock, so setting the system time neither shortens nor prolongs a refusal.
std::chrono::steady_clock::time_point refusalEnd()
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(Ky3PlayerSystemPanels::askAgainRefusalMs);
}

// done is written last because other threads test it without the lock: once they read true, the
// atomic store also lets them see cancelled. The callers hold dialogsLock.
void answerCancelled(Ky3PlayerSysModalPanel& request)
{
    request.cancelled = true;
    request.done = true;
}

// Holds dialogsLock for a scope. If the lock is taken, a thread that has the interpreter lock
// gives it up while it waits, so other script code may run before the constructor returns.
class DialogsHold {
public:
    DialogsHold() { Ky3PlayerTools::lockReleasingInterpreter(dialogsLock()); }
    ~DialogsHold() { dialogsLock().unlock(); }
    DialogsHold(const DialogsHold&) = delete;
    DialogsHold& operator=(const DialogsHold&) = delete;
};

// Leaves text as it was when value is not a str, so a field keeps its default.
bool readText(PyObject* value, PexaUniString& text)
{
    if (!PyUnicode_Check(value))
        return false;
    text = Ky3PlayerTools::pyToUniString(value);
    return true;
}

// Python's bool is a subclass of int, so True and False pass as well. A float such as 1.0 does
// not, and flag then keeps its value.
bool readFlag(PyObject* value, bool& flag)
{
    if (!PyLong_Check(value))
        return false;
    const int truth = PyObject_IsTrue(value);
    if (truth < 0) {
        PyErr_Clear();
        return false;
    }
    flag = truth != 0;
    return true;
}

PyObject* pyString(const std::string& utf8)
{
    // Bytes that are not valid UTF-8 become replacement characters instead of failing the whole
    // text.
    return PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace");
}

// Takes over the caller's reference: the dictionary adds one of its own, so the caller's is
// dropped here. A null value, from a constructor that failed, leaves the key out, and the callers
// clear the pending exception at their end.
void setStolen(PyObject* dict, const char* key, PyObject* value)
{
    if (value == nullptr)
        return;
    PyDict_SetItemString(dict, key, value);
    Py_DECREF(value);
}

// The first message of the text box's function.
void textModifiedMessage(void*, PyObject*& message, PyObject*&)
{
    message = PyUnicode_FromString("SYSPANEL_TEXT_MODIFIED");
}

// Runs task on the main thread through the backend.
void onMainThread(const std::function<void()>& task)
{
    // Without a backend the task is dropped and the caller's values stay as they were. With one
    // the call returns only after the task ran, which is why tasks may capture the caller's locals
    // by reference.
    if (Ky3PlayerSystemPanelsBackend* installed = backend.load())
        installed->runOnMainThread(task);
}

// A rectangle's left, top, right and bottom from a "Ky3Rect".
bool readRect(PyObject* value, float rect[4])
{
    // On false rect has not been written, so the caller must not read it then.
    const Ky3PyAbstractClass* rectClass = Ky3PyInit::findClass("Ky3Rect");
    if (rectClass == nullptr)
        return false;
    const auto* found = static_cast<const PexaFloatRect*>(Ky3PyAbstractClass::args_extract_cppobject(value, rectClass));
    if (found == nullptr)
        return false;
    rect[0] = found->left;
    rect[1] = found->top;
    rect[2] = found->right;
    rect[3] = found->bottom;
    return true;
}

}  // namespace

// --- Requests ------------------------------------------------------------------------------------------

void Ky3PlayerSysModalPanel::setFromDictionary(PyObject* dict)
{
    if (dict == nullptr || !PyDict_Check(dict))
        return;
    // The reference is borrowed from the dictionary, so no entry is released below; null means the
    // key is absent.
    auto entry = [dict](const char* key) { return PyDict_GetItemString(dict, key); };
    if (PyObject* value = entry("DIRECTORY"))
        readText(value, directory);
    if (PyObject* value = entry("REQUIRED_FILE_TYPE"))
        readText(value, requiredFileType);
    if (PyObject* value = entry("TITLE"))
        readText(value, title);
    if (PyObject* value = entry("CAN_CHOOSE_FILES"))
        readFlag(value, canChooseFiles);
    if (PyObject* value = entry("CAN_CHOOSE_DIRECTORIES"))
        readFlag(value, canChooseDirectories);
    if (PyObject* value = entry("MULTIPLE_SELECTION"))
        readFlag(value, multipleSelection);
    if (PyObject* value = entry("FILE_TYPES"); value != nullptr && PyList_Check(value)) {
        for (Py_ssize_t i = 0; i < PyList_GET_SIZE(value); ++i) {
            PexaUniString type;
            // An entry that is not a str is skipped and the others are kept: ["png", 3, "jpg"]
            // adds png and jpg.
            if (readText(PyList_GET_ITEM(value, i), type))
                fileTypes.push_back(type);
        }
    }
    // The caller is told of no error, so an exception left by a conversion must not stay pending
    // and surface in some later call.
    PyErr_Clear();
}

void Ky3PlayerSysModalPanel::waitDone()
{
    // Nobody sets done for a request outside the queue, so waiting for it would never end. Testing
    // done here also skips the lock check that busyWaitUntil makes even when its condition already
    // holds.
    if (!queued.load() || done.load())
        return;
    Ky3PlayerTools::busyWaitUntil(done);
}

PyObject* Ky3PlayerSysModalPanel::getResult() const
{
    // Tested before any other part of the answer, since files and cancelled may still change until
    // done is set.
    if (!done.load())
        return Py_NewRef(Py_None);
    PyObject* dict = PyDict_New();
    if (dict == nullptr) {
        PyErr_Clear();
        return Py_NewRef(Py_None);
    }
    setStolen(dict, "RESULT", PyUnicode_FromString(cancelled ? "CANCEL" : "OK"));
    if (type == ky3_SystemModalPanelOpen) {
        // A cancelled open dialog still gets FILES, as an empty list, whereas a cancelled save
        // dialog gets no FILE key.
        PyObject* list = PyList_New(0);
        if (list != nullptr && !cancelled)
            for (const PexaUniString& file : files)
                if (PyObject* path = Ky3PlayerTools::uniToPyString(file)) {
                    // The list takes a reference of its own, so the one made by uniToPyString is
                    // dropped after it.
                    PyList_Append(list, path);
                    Py_DECREF(path);
                }
        setStolen(dict, "FILES", list);
    } else if (type == ky3_SystemModalPanelSave && !cancelled && !files.empty()) {
        setStolen(dict, "FILE", Ky3PlayerTools::uniToPyString(files.front()));
    }
    PyErr_Clear();
    return dict;
}

// --- The queue -----------------------------------------------------------------------------------------

void Ky3PlayerSystemPanels::init()
{
    // Resets the refusals only; requests that are already queued stay in the queue.
    DialogsHold hold;
    refusing = false;
    refusals().clear();
}

void Ky3PlayerSystemPanels::cleanup()
{
    // Entries are moved out under dialogsLock and released after it, because dropping a last
    // reference runs Python's deallocation, which should not happen inside this lock.
    std::vector<QueuedDialog> dropped;
    {
        DialogsHold hold;
        dropped.swap(dialogs());
        refusing = false;
        refusals().clear();
    }
    // Once the interpreter is finalised its objects must not be touched, so the references are
    // then left alone.
    if (dropped.empty() || !Py_IsInitialized())
        return;
    Ky3PurePythonLock python;
    for (QueuedDialog& entry : dropped)
        Py_XDECREF(entry.scriptObject);
}

void Ky3PlayerSystemPanels::installBackend(Ky3PlayerSystemPanelsBackend* installed)
{
    backend = installed;
}

void Ky3PlayerSystemPanels::installAskerName(std::string (*name)())
{
    askerName = name;
}

PyObject* Ky3PlayerSystemPanels::openModal(int type, PyObject* dict)
{
    Ky3PyAbstractClass* bindingClass = Ky3PyInit::findClass("Ky3SysModalPanel");
    if (bindingClass == nullptr)
        return Py_NewRef(Py_None);
    PyObject* object = bindingClass->newInstance();
    auto* request = static_cast<Ky3PlayerSysModalPanel*>(bindingClass->py2cpp_object(object));
    if (request == nullptr)
        return object;
    request->type = type;
    request->setFromDictionary(dict);
    // The dictionary's conversions may have run script code: the request
    // is looked up again.
    request = static_cast<Ky3PlayerSysModalPanel*>(bindingClass->py2cpp_object(object));
    if (request == nullptr)
        return object;
    // Called before dialogsLock is taken, so the installed function never runs under it.
    if (std::string (*name)() = askerName.load())
        request->asker = name();
    DialogsHold hold;
    // Answered at once and never queued: waitDone returns at once.
    if (refusing) {
        answerCancelled(*request);
        return object;
    }
    // Asked again soon after the user cancelled one of the asker's dialogs:
    // the user keeps the program (its menus, Quit) while the asker goes on.
    if (Refusal* refusal = refusalOf(request->asker)) {
        // Each refused request moves the end on: requests 0.5, 1.0 and 1.5 s after a cancel keep
        // the refusal going until 3.5 s.
        refusal->until = refusalEnd();
        if (!std::exchange(refusal->told, true)) {
            std::fprintf(stderr,
                         "Vexalo - %s asks for a file dialog again within %d s of the user cancelling one: its "
                         "requests are answered as cancelled until it asks for none for %d s\n",
                         request->asker.c_str(), askAgainRefusalMs / 1000, askAgainRefusalMs / 1000);
            std::fflush(stderr);
        }
        answerCancelled(*request);
        return object;
    }
    // Set before the script receives the object, so a waitDone straight after openModal really
    // waits.
    request->queued = true;
    // The queue gets a reference of its own; the one from newInstance goes to the caller.
    dialogs().push_back({Py_NewRef(object), request});
    return object;
}

// Answered requests count too, until process_PythonThread has removed them.
size_t Ky3PlayerSystemPanels::queuedCount()
{
    DialogsHold hold;
    return dialogs().size();
}

void Ky3PlayerSystemPanels::process_OSThread()
{
    Ky3PlayerSystemPanelsBackend* installed = backend.load();
    if (installed == nullptr || passRunning)
        return;
    passRunning = true;
    installed->beginModal();
    std::vector<QueuedDialog> waiting;
    {
        DialogsHold hold;
        // A copy, because openModal and process_PythonThread change the queue while dialogs run.
        // It adds no references, and requests queued from now on wait for the next pass.
        waiting = dialogs();
    }
    // The queue's references keep every request alive until the render
    // thread removes it, which it does only once the request is done (the
    // end may answer those waiting while a dialog shows): each is looked at
    // while it is still queued.
    for (const QueuedDialog& entry : waiting) {
        {
            DialogsHold hold;
            const std::vector<QueuedDialog>& queue = dialogs();
            // Compares addresses only: until the entry is found in the queue, its request may
            // already be gone and must not be read.
            if (std::none_of(queue.begin(), queue.end(),
                             [&entry](const QueuedDialog& queued) { return queued.request == entry.request; }))
                continue;
            Ky3PlayerSysModalPanel& request = *entry.request;
            if (request.done.load() ||
                (request.type != ky3_SystemModalPanelOpen && request.type != ky3_SystemModalPanelSave))
                continue;
            // Those waiting when the user cancelled one of their asker's
            // dialogs are answered so too.
            if (refusing || refusalOf(request.asker) != nullptr) {
                answerCancelled(request);
                continue;
            }
            // Set in the same hold as the checks above. Otherwise refuseDialogs could answer the
            // request in between and the render thread could free it before its dialog opens.
            showing = &request;
        }
        Ky3PlayerSysModalPanel& request = *entry.request;
        std::vector<std::string> chosen;
        const bool ok = installed->runDialog(request, chosen);
        DialogsHold hold;
        // The render thread may remove the request once this is cleared, but only after this hold
        // ends, so the rest of the round can still use it.
        showing = nullptr;
        // Answered already: the program began to end while it showed.
        if (request.done.load())
            continue;
        request.cancelled = !ok;
        // The refusal counts from the end of the dialog, and later rounds of this same pass
        // already see it.
        if (!ok && !request.asker.empty())
            refusals()[request.asker] = Refusal{refusalEnd(), false};
        if (ok) {
            for (const std::string& path : chosen) {
                request.files.push_back(Ky3PlayerTools::convertToUniString(path.c_str()));
                if (request.type == ky3_SystemModalPanelSave)
                    break;
            }
        }
        // Comes last, since getResult reads files and cancelled without the lock as soon as this
        // is true.
        request.done = true;
    }
    installed->endModal();
    passRunning = false;
}

void Ky3PlayerSystemPanels::process_PythonThread()
{
    PyObject* removed = nullptr;
    {
        DialogsHold hold;
        auto& queue = dialogs();
        const auto answered = std::find_if(queue.begin(), queue.end(), [](const QueuedDialog& entry) {
            return entry.request->done.load() && entry.request != showing;
        });
        if (answered != queue.end()) {
            // Only the pointer is taken out here. The reference is dropped after dialogsLock is
            // released, so this thread does not hold up the queue while it waits for the
            // interpreter.
            removed = answered->scriptObject;
            queue.erase(answered);
        }
    }
    if (removed != nullptr) {
        Ky3PurePythonLock python;
        Py_DECREF(removed);
    }
}

void Ky3PlayerSystemPanels::refuseDialogs(bool closeShowing)
{
    {
        // One hold covers both steps, so no request slips between them: openModal either queued it
        // before and it is answered here, or it finds refusing set.
        DialogsHold hold;
        refusing = true;
        for (QueuedDialog& entry : dialogs())
            if (!entry.request->done.load())
                answerCancelled(*entry.request);
    }
    // Called without dialogsLock, like the other backend calls; process_OSThread needs that lock
    // itself when the dialog returns.
    if (Ky3PlayerSystemPanelsBackend* installed = backend.load(); installed != nullptr && closeShowing)
        installed->closeDialog();
}

bool Ky3PlayerSystemPanels::refusingDialogs()
{
    DialogsHold hold;
    return refusing;
}

void Ky3PlayerSystemPanels::bringToFront(const Ky3PlayerSysModalPanel& request)
{
    Ky3PlayerSystemPanelsBackend* installed = backend.load();
    // Both flags are atomics, so no lock is taken; the request can still be answered just after
    // this test.
    if (installed != nullptr && request.queued.load() && !request.done.load())
        installed->bringToFront(request);
}

// --- The text box ------------------------------------------------------------------------------------

void Ky3PlayerSystemPanels::setPanelAttributes(int panelType, PyObject* dict)
{
    if (panelType != ky3_SystemPanelText || dict == nullptr || !PyDict_Check(dict))
        return;
    Ky3TextBoxValues values;
    if (PyObject* text = PyDict_GetItemString(dict, "TEXT"); text != nullptr) {
        if (PyUnicode_Check(text)) {
            Py_ssize_t size = 0;
            if (const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size)) {
                // Copied because the buffer belongs to the str object, and by size so that a zero
                // character inside the text does not cut it short.
                values.text.assign(utf8, static_cast<size_t>(size));
                values.hasText = true;
            }
        } else if (PyBytes_Check(text)) {
            // Bytes go through pyToUniString, which reads them up to the first zero byte.
            values.text = Ky3PlayerTools::convertUniString(Ky3PlayerTools::pyToUniString(text));
            values.hasText = true;
        }
    }
    if (PyObject* color = PyDict_GetItemString(dict, "BACKGROUND_COLOR"); color != nullptr) {
        float channels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        // The finite test has to come before the clamp, because std::clamp returns NaN unchanged.
        // Finite values outside the range are pulled in: 1.5 becomes 1 and -0.2 becomes 0.
        if (Ky3PlayerTools::pyToFourCoord(color, channels) > 0 &&
            std::all_of(channels, channels + 4, [](float c) { return std::isfinite(c); })) {
            for (int i = 0; i < 4; ++i)
                values.background[i] = std::clamp(channels[i], 0.0f, 1.0f);
            values.hasBackground = true;
        }
    }
    if (PyObject* frame = PyDict_GetItemString(dict, "FRAME"); frame != nullptr) {
        float rect[4];
        // When readRect fails the && stops before the unset rect is read. Equal edges pass, so a
        // frame of zero size is accepted.
        if (readRect(frame, rect) && std::all_of(rect, rect + 4, [](float c) { return std::isfinite(c); }) &&
            rect[2] >= rect[0] && rect[3] >= rect[1]) {
            std::copy(rect, rect + 4, values.frame);
            values.hasFrame = true;
        }
    }
    // Goes to the document and not into values: textDidChange later marks the same key.
    if (PyObject* function = PyDict_GetItemString(dict, "TEXT_MODIFIED_FUNCTION"); function != nullptr) {
        Ky3PurePlayDocument* document = Ky3PurePlayDocDirector::currentProcessingDocument;
        if (document != nullptr && PyUnicode_Check(function))
            document->registerFonctionToCall(textModifiedKey, Ky3PlayerTools::pyToUniString(function),
                                             &textModifiedMessage, nullptr);
    }
    if (PyObject* font = PyDict_GetItemString(dict, "FONT"); font != nullptr) {
        PexaMemStream record;
        if (Ky3ScriptValueClasses::shared().font.write && Ky3ScriptValueClasses::shared().font.write(font, record)) {
            values.font.assign(static_cast<const char*>(record.lock()), static_cast<size_t>(record.getsize()));
            record.unlock();
            values.hasFont = true;
        }
    }
    PyErr_Clear();
    // A dictionary that gives only TEXT_MODIFIED_FUNCTION needs nothing from the main thread, so
    // the wait is spared.
    if (!values.hasText && !values.hasBackground && !values.hasFrame && !values.hasFont)
        return;
    onMainThread([&values] { backend.load()->setTextBox(values); });
}

PyObject* Ky3PlayerSystemPanels::getPanelAttributes(int panelType)
{
    PyObject* dict = PyDict_New();
    if (dict == nullptr) {
        PyErr_Clear();
        return Py_NewRef(Py_None);
    }
    if (panelType != ky3_SystemPanelText || backend.load() == nullptr)
        return dict;
    Ky3TextBoxValues values;
    onMainThread([&values] { backend.load()->getTextBox(values); });
    setStolen(dict, "TEXT", pyString(values.text));
    setStolen(dict, "BACKGROUND_COLOR",
              Py_BuildValue("[dddd]", static_cast<double>(values.background[0]),
                            static_cast<double>(values.background[1]), static_cast<double>(values.background[2]),
                            static_cast<double>(values.background[3])));
    if (Ky3PyAbstractClass* rectClass = Ky3PyInit::findClass("Ky3Rect")) {
        PyObject* rect = rectClass->newInstance();
        if (auto* value = static_cast<PexaFloatRect*>(rectClass->py2cpp_object(rect))) {
            // Drops the fraction towards zero: 10.7 becomes 10 and -10.7 becomes -10.
            value->left = std::trunc(values.frame[0]);
            value->top = std::trunc(values.frame[1]);
            value->right = std::trunc(values.frame[2]);
            value->bottom = std::trunc(values.frame[3]);
        }
        setStolen(dict, "FRAME", rect);
    }
    if (values.hasFont && Ky3ScriptValueClasses::shared().font.read) {
        if (PyObject* font = Ky3ScriptValueClasses::shared().font.read(values.font))
            setStolen(dict, "FONT", font);
    }
    PyErr_Clear();
    return dict;
}

void Ky3PlayerSystemPanels::showPanel(int panelType)
{
    if (panelType == ky3_SystemPanelText)
        onMainThread([] { backend.load()->showTextBox(); });
}

void Ky3PlayerSystemPanels::hidePanel(int panelType)
{
    if (panelType == ky3_SystemPanelText)
        onMainThread([] { backend.load()->hideTextBox(); });
}

// Runs no script itself: it marks the key under which setPanelAttributes registered the function,
// and does nothing when there is no director.
void Ky3PlayerSystemPanels::textDidChange()
{
    if (Ky3PurePlayDocDirector* director = Ky3PurePlayDocDirector::sharedDirector)
        director->markFonctionToCallRequiredAll(textModifiedKey);
}
