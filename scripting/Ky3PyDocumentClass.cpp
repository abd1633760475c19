/*
 * Carries out the calls scripts make on a document: panels, scenes, media, files and preferences,
 * sound, system dialogs, screens and the mouse. The script functions run their bodies through
 * method, directly or by way of withTwo, onDocument, onTextPanel or noValue, which also share the
 * parsing and the check of the instance. A body that returns null gives the script None; noValue
 * works around this where a missing answer must be an error. Wrappers hold the document's
 * Ky3PyHandlerSupervisor part, so create_object, describe and native have to agree on the casts.
 * The flag changingScene is shared by all documents and blocks nested scene changes.
 */
#include "Ky3PyDocumentClass.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Ky3PlayerFont.h"
#include "Ky3PlayerHost.h"
#include "Ky3PlayerPanel.h"
#include "Ky3PlayerSystemPanels.h"
#include "Ky3PlayerThreadRates.h"
#include "Ky3PlayerTools.h"
#include "Ky3PlayerVideoCaptureManager.h"
#include "Ky3PureDocument.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayMediaExt.h"
#include "Ky3PureScene.h"
#include "Ky3PyDMXManagerClass.h"
#include "Ky3PyMediaManagerClass.h"
#include "Ky3PyMethodSupport.h"
#include "Ky3PyMidiManagerClass.h"
#include "Ky3PyMovieCompressorClass.h"
#include "Ky3PyRectClass.h"
#include "Ky3PyScreenClass.h"
#include "Ky3PyTextArgument.h"
#include "Ky3SoundAnalysis.h"

namespace {

using DocumentClass = Ky3PyDocumentClass;

// Set while setCurrentScene changes the scene (its exit and enter handlers
// included): calls made meanwhile do nothing.
bool changingScene = false;

// Unwraps the first argument only and does not look at the others. It serves the functions that
// read the rest of the tuple themselves, with textArgument or nameArgument.
Ky3PurePlayDocument* documentOf(PyObject* args)
{
    return DocumentClass::thisClass->native(ky3_py_instance(args));
}

// The document of (instance) alone ("O:").
Ky3PurePlayDocument* alone(PyObject* args)
{
    PyObject* instance = nullptr;
    if (!ky3_py_parse(args, "O:Ky3Document", &instance))
        return nullptr;
    return DocumentClass::thisClass->native(instance);
}

// Runs body under ky3_py_method with this class and the script-visible name. A body can give up at
// any point by returning null, which the script sees as None.
template <class Body>
PyObject* method(const char* name, Body&& body)
{
    return ky3_py_method(DocumentClass::thisClass, name, std::forward<Body>(body));
}

// A text argument: a str, or bytes read as 8-bit text.
bool textArgument(PyObject* args, PexaUniString& text)
{
    return ky3_py_text_argument(args, "Oy:Ky3Document", text) != nullptr;
}

// A str or bytes: its engine string.
bool nameArgument(PyObject* object, PexaUniString& text)
{
    // Other types are refused before the conversion, and text then keeps what it held.
    if (!PyUnicode_Check(object) && !PyBytes_Check(object))
        return false;
    text = Ky3PlayerTools::pyToUniString(object);
    return true;
}

// Gives null both when the inner document is missing and when no scene is current, so callers need
// only one test.
Ky3PureScene* currentScene(Ky3PurePlayDocument& document)
{
    return document.document != nullptr ? document.document->currentScene : nullptr;
}

// The document's name, each byte one unit.
PyObject* documentName(const Ky3PurePlayDocument& document)
{
    PexaUniString name;
    name.set_length(static_cast<int>(document.name.size()));
    // The cast to unsigned char keeps bytes above 127 positive: 0xE9 becomes unit 233 and is not
    // sign-extended where char is signed.
    for (std::size_t i = 0; i < document.name.size(); ++i)
        name.ustring[i] = static_cast<unsigned char>(document.name[i]);
    return Ky3PlayerTools::uniToPyString(name);
}

// A new list of new wrappers of the document's panels, in their order.
PyObject* panelList(Ky3PurePlayDocument& document)
{
    // Works on a copy, because making wrappers can run script code, and a change to
    // document.panels would break a loop over the original.
    const std::vector<Ky3PlayerPanel*> panels = document.panels;
    PyObject* list = PyList_New(0);
    for (Ky3PlayerPanel* panel : panels) {
        PyObject* wrapper = panel->create_handle_instance();
        if (list != nullptr && wrapper != nullptr)
            PyList_Append(list, wrapper);
        // The list holds its own reference after the append, so this one is dropped. It is also
        // dropped when the list could not be made.
        Py_XDECREF(wrapper);
    }
    return list;
}

// The integer of a dictionary entry, or fallback when absent or no integer.
long dictInteger(PyObject* dict, const char* key, long fallback, bool* present = nullptr)
{
    // The entry is a borrowed reference, so it is not released. A dict argument of another type
    // counts as one without the key.
    PyObject* value = PyDict_Check(dict) ? PyDict_GetItemString(dict, key) : nullptr;
    if (present != nullptr)
        *present = false;
    if (value == nullptr)
        return fallback;
    const long number = PyLong_AsLong(value);
    // PyLong_AsLong returns -1 for a failure and also for a real -1, and only the pending
    // exception tells them apart. An integer too large for long ends here too and gives the
    // fallback. True and False pass as 1 and 0.
    if (number == -1 && PyErr_Occurred() != nullptr) {
        PyErr_Clear();
        return fallback;
    }
    if (present != nullptr)
        *present = true;
    return number;
}

// The "ANTIALIASING" keyword of the attributes, or fallback.
ky3_AntiAliasing antialiasing(PyObject* attributes, ky3_AntiAliasing fallback)
{
    PyObject* value = PyDict_Check(attributes) ? PyDict_GetItemString(attributes, "ANTIALIASING") : nullptr;
    if (value == nullptr)
        return fallback;
    // The match is exact, capitals included. A word outside the four gives the caller's fallback,
    // which is the panel default in createPanel and no antialiasing in createFullScreenPanel.
    const std::string word = Ky3PlayerTools::convertUniString(Ky3PlayerTools::pyToUniString(value));
    if (word == "NONE")
        return ky3_AntiAliasingNone;
    if (word == "MULTISAMPLE_2")
        return ky3_AntiAliasingMultisample2;
    if (word == "MULTISAMPLE_4")
        return ky3_AntiAliasingMultisample4;
    if (word == "MULTISAMPLE_6")
        return ky3_AntiAliasingMultisample6;
    return fallback;
}

// Reads and checks all arguments first and unwraps the document last, so a bad argument leaves the
// document untouched. The script gets a wrapper of the new panel, or None when the document made
// none.
PyObject* createPanel(PyObject*, PyObject* args)
{
    return method("createPanel", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr, *type = nullptr, *attributes = nullptr, *frame = nullptr;
        int screen = 0;
        if (!ky3_py_parse(args, "OOOOOi:Ky3Document", &instance, &name, &type, &attributes, &frame, &screen))
            return nullptr;
        if (!PyUnicode_Check(type) || !PyDict_Check(attributes))
            return nullptr;
        const PexaUniString panelName = Ky3PlayerTools::pyToUniString(name);
        // The pointer is to the PexaFloatRect inside the script's rectangle object, which keeps
        // owning it. Anything that does not unwrap as a rectangle gives None.
        const auto* rect = static_cast<const PexaFloatRect*>(
            Ky3PyAbstractClass::args_extract_cppobject(frame, Ky3PyRectClass::thisClass));
        if (rect == nullptr)
            return nullptr;
        // PyUnicode_AsUTF8 fails on a string that has no UTF-8 form, such as one with a lone
        // surrogate. The keyword is then empty, the exception is cleared, and the panel gets the
        // default type.
        const std::string keyword = PyUnicode_AsUTF8(type) != nullptr ? PyUnicode_AsUTF8(type) : "";
        PyErr_Clear();
        // An unknown keyword keeps this value, so it acts like "BORDERLESS" and is not an error.
        ky3_PanelType panelType = ky3_PanelDefault;
        if (keyword == "BORDERLESS")
            panelType = ky3_PanelDefault;
        else if (keyword == "WINDOW_NORESIZE")
            panelType = ky3_PanelWindowNoResize;
        else if (keyword == "WINDOW")
            panelType = ky3_PanelWindow;
        const ky3_PanelBackType back = dictInteger(attributes, "METAL", 0) != 0 ? ky3_PanelBackMetal : ky3_PanelBackPlain;
        // Starts with the shadow bit set, so a panel has shadows unless the script turns them off.
        // With {"SHADOWS": 0, "FRONT": 1} the word goes from 1 to 0 and then to 4; with no flag
        // keys it stays 1.
        unsigned long flags = 1;
        const struct {
            const char* key;
            unsigned long bit;
        } flagKeys[] = {{"SHADOWS", 1}, {"FLOATING", 2}, {"FRONT", 4}, {"HIDDEN", 8}};
        for (const auto& flag : flagKeys) {
            bool present = false;
            // The present flag separates a key set to 0, which clears its bit, from a missing or
            // non-integer entry, which leaves the bit as it was.
            const long on = dictInteger(attributes, flag.key, 0, &present);
            if (present)
                flags = on != 0 ? flags | flag.bit : flags & ~flag.bit;
        }
        const bool sync = dictInteger(attributes, "SYNC", 0) != 0;
        const ky3_AntiAliasing antiAliasing = antialiasing(attributes, Ky3PlayerPanel::defaultAntialiasing);
        // Copied by value, so the panel's creation does not depend on the script's rectangle
        // object.
        const PexaFloatRect panelFrame = *rect;
        Ky3PurePlayDocument* document = DocumentClass::thisClass->native(instance);
        if (document == nullptr)
            return nullptr;
        Ky3PlayerPanel* panel =
            document->createPanel(panelName, panelType, back, panelFrame, screen, flags, antiAliasing, sync);
        return panel != nullptr ? panel->create_handle_instance() : nullptr;
    });
}

// Accepts three argument counts, the instance included: name and attributes alone (3), with one
// integer (4) or with five (8). Integers that are not given stay 0.
PyObject* createFullScreenPanel(PyObject*, PyObject* args)
{
    return method("createFullScreenPanel", [&]() -> PyObject* {
        PyObject *instance = nullptr, *attributes = nullptr;
        const char* name = nullptr;
        int numbers[5] = {0, 0, 0, 0, 0};
        // The count picks the format string before any parsing. With another count parsed stays
        // false and the script gets None.
        const Py_ssize_t count = PyTuple_Check(args) ? PyTuple_GET_SIZE(args) : 0;
        bool parsed = false;
        if (count == 8)
            parsed = ky3_py_parse(args, "OsOiiiii:Ky3Document", &instance, &name, &attributes, &numbers[0],
                                  &numbers[1], &numbers[2], &numbers[3], &numbers[4]);
        else if (count == 4)
            parsed = ky3_py_parse(args, "OsOi:Ky3Document", &instance, &name, &attributes, &numbers[0]);
        else if (count == 3)
            parsed = ky3_py_parse(args, "OsO:Ky3Document", &instance, &name, &attributes);
        if (!parsed)
            return nullptr;
        const ky3_AntiAliasing antiAliasing = antialiasing(attributes, ky3_AntiAliasingNone);
        const bool sync = dictInteger(attributes, "SYNC", 0) != 0;
        // The 8-bit name, each byte widened.
        PexaUniString panelName;
        // The "s" format lends a pointer into the Python string, so the bytes are copied before
        // they are used.
        const std::string text = name;
        panelName.set_length(static_cast<int>(text.size()));
        for (std::size_t i = 0; i < text.size(); ++i)
            panelName.ustring[i] = static_cast<unsigned char>(text[i]);
        Ky3PurePlayDocument* document = DocumentClass::thisClass->native(instance);
        if (document == nullptr)
            return nullptr;
        Ky3PlayerPanel* panel = document->createPanelFullscreen(panelName, numbers[0], numbers[1], numbers[2],
                                                                numbers[3], numbers[4], 0, antiAliasing, sync);
        if (panel == nullptr)
            return nullptr;
        // A panel object can come back even though its creation failed. It is then given back to
        // the document, and the script gets None instead of a wrapper of it.
        if (panel->creationFailed) {
            document->releasePanel(panel);
            return nullptr;
        }
        return panel->create_handle_instance();
    });
}

// (instance, a, b) with "OOO:": runs body(a, b) for a live document.
template <class Body>
PyObject* withTwo(PyObject* args, const char* name, Body body)
{
    return method(name, [&]() -> PyObject* {
        PyObject *instance = nullptr, *a = nullptr, *b = nullptr;
        // The document is unwrapped only to prove that it is live; the body does not receive it.
        // Both values are borrowed from args, so a body that keeps one needs its own reference.
        if (!ky3_py_parse(args, "OOO:Ky3Document", &instance, &a, &b) ||
            DocumentClass::thisClass->native(instance) == nullptr)
            return nullptr;
        return body(a, b);
    });
}

PyObject* deepCopy(PyObject*, PyObject* args)
{
    return withTwo(args, "deepCopy", [](PyObject* value, PyObject* overrides) {
        // None from the script stands for no overrides and is passed on as a null pointer.
        return Ky3PlayerTools::deepCopy(value, overrides == Py_None ? nullptr : overrides);
    });
}

PyObject* deepBuildDelta(PyObject*, PyObject* args)
{
    return withTwo(args, "deepBuildDelta",
                   [](PyObject* before, PyObject* after) { return Ky3PlayerTools::buildDelta(before, after); });
}

PyObject* deepApplyDelta(PyObject*, PyObject* args)
{
    return withTwo(args, "deepApplyDelta",
                   [](PyObject* value, PyObject* delta) { return Ky3PlayerTools::applyDelta(value, delta); });
}

// Stores value under name in the global dictionary of each scene in the flat scene list. A scene
// that has no dictionary at the time of the call is passed over and does not get the variable
// later from here.
PyObject* defineGlobalVariable(PyObject*, PyObject* args)
{
    return method("defineGlobalVariable", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr, *value = nullptr;
        if (!ky3_py_parse(args, "OOO:Ky3Document", &instance, &name, &value) || !PyUnicode_Check(name))
            return nullptr;
        Ky3PurePlayDocument* document = DocumentClass::thisClass->native(instance);
        if (document == nullptr || document->document == nullptr)
            return nullptr;
        // The returned vector belongs to this function and the unique_ptr frees it on each way
        // out. The scenes it points to are not freed with it.
        std::unique_ptr<std::vector<Ky3PureScene*>> scenes(document->document->generateFlatSceneList());
        if (scenes == nullptr)
            return nullptr;
        // Collect the dictionaries first: storing may run script code.
        std::vector<PyObject*> dictionaries;
        // The new references keep each dictionary alive until its turn, even if script code run by
        // an earlier store makes a scene drop its own.
        for (Ky3PureScene* scene : *scenes)
            if (scene != nullptr && scene->pyGlobalDictionary != nullptr)
                dictionaries.push_back(Py_NewRef(scene->pyGlobalDictionary));
        for (PyObject* dictionary : dictionaries) {
            // An error in one dictionary, for example from an unhashable key, is cleared so that
            // the remaining ones still get the value. The script is not told.
            if (PyDict_SetItem(dictionary, name, value) != 0)
                PyErr_Clear();
            Py_DECREF(dictionary);
        }
        return nullptr;
    });
}

// Looks the scene up before anything changes, so an unknown name leaves the current scene in place
// and runs no handler. Naming the scene that is already current still runs its exit and enter
// steps.
PyObject* setCurrentScene(PyObject*, PyObject* args)
{
    return method("setCurrentScene", [&]() -> PyObject* {
        // An exit or enter handler that calls setCurrentScene comes back here while the outer call
        // is still running. Without this test the two changes would nest.
        if (changingScene)
            return nullptr;
        PexaUniString name;
        if (!textArgument(args, name))
            return nullptr;
        Ky3PurePlayDocument* document = documentOf(args);
        if (document == nullptr || document->document == nullptr)
            return nullptr;
        Ky3PureScene* scene = document->document->findSceneByName(name);
        if (scene == nullptr)
            return nullptr;
        changingScene = true;
        // The destructor clears the flag on each way out, an exception included. A flag left set
        // would block scene changes for good.
        struct Reset {
            ~Reset() { changingScene = false; }
        } reset;
        // The order matters: the exit step runs while the old scene is still current, and the
        // enter step runs once the new one is. Each therefore works on the scene it belongs to.
        document->exitCurrentScene();
        document->document->currentScene = scene;
        document->enterCurrentScene();
        return nullptr;
    });
}

PyObject* getCurrentSceneName(PyObject*, PyObject* args)
{
    return method("getCurrentSceneName", [&]() -> PyObject* {
        Ky3PurePlayDocument* document = alone(args);
        Ky3PureScene* scene = document != nullptr ? currentScene(*document) : nullptr;
        // The script gets None when there is no current scene, which differs from a scene whose
        // name is empty.
        return scene != nullptr ? Ky3PlayerTools::uniToPyString(scene->name) : nullptr;
    });
}

PyObject* dictionaryToFile(PyObject*, PyObject* args)
{
    return withTwo(args, "dictionaryToFile", [](PyObject* path, PyObject* dictionary) -> PyObject* {
        PexaUniString file;
        if (!nameArgument(path, file))
            return nullptr;
        // Answers 1 or 0 for the writing itself. A path that is neither str nor bytes gives None
        // instead.
        return PyLong_FromLong(Ky3PlayerTools::pyDictionaryToXMLFile(file, dictionary) ? 1 : 0);
    });
}

// The functions whose missing answer the interpreter reports: with no
// value they return null, which the call turns into a SystemError scripts
// can catch; its text is why, when read said why in its second argument.
PyObject* noValue(PyObject* args, const char* name,
                  const std::function<PyObject*(const PexaUniString&, std::string&)>& read)
{
    std::string why;
    PyObject* result = method(name, [&]() -> PyObject* {
        PexaUniString text;
        // Bad arguments take the ordinary path and give None; the SystemError is kept for a read
        // that found nothing.
        if (!textArgument(args, text) || documentOf(args) == nullptr)
            return nullptr;
        PyObject* value = read(text, why);
        // A null returned here would turn into None inside method, so Ellipsis carries "no value"
        // out of it. This works as long as read does not return Ellipsis as a real answer.
        return value != nullptr ? value : Py_NewRef(Py_Ellipsis);
    });
    if (result == Py_Ellipsis) {
        // The marker is released and replaced by null only after method has returned. With a
        // reason the exception is set here; without one, the interpreter raises its own
        // SystemError for a null result that has no exception set.
        Py_DECREF(result);
        if (!why.empty())
            PyErr_SetString(PyExc_SystemError, why.c_str());
        return nullptr;
    }
    return result;
}

// With no dictionary, the SystemError says why for the user ("it cannot be
// read (Permission denied)").
PyObject* fileToDictionary(PyObject*, PyObject* args)
{
    return noValue(args, "fileToDictionary", [](const PexaUniString& path, std::string& why) {
        return Ky3PlayerTools::XMLFileToPyDictionary(path, &why);
    });
}

PyObject* dictionaryToPrefs(PyObject*, PyObject* args)
{
    // The answer is None whether or not the dictionary was stored, so the script cannot tell a
    // refused key from a stored one.
    return withTwo(args, "dictionaryToPrefs", [](PyObject* key, PyObject* dictionary) -> PyObject* {
        PexaUniString name;
        if (nameArgument(key, name))
            Ky3PlayerTools::pyDictionaryToPrefs(name, dictionary);
        return nullptr;
    });
}

// The reader leaves the reason empty, so a key without a dictionary gives the interpreter's
// general SystemError text.
PyObject* prefsToDictionary(PyObject*, PyObject* args)
{
    return noValue(args, "prefsToDictionary",
                   [](const PexaUniString& key, std::string&) { return Ky3PlayerTools::prefsToPyDictionary(key); });
}

// ---------------------------------------------------------------- media sets and media

PyObject* getMediaSetList(PyObject*, PyObject* args)
{
    return method("getMediaSetList", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        int recursive = 0;
        if (!ky3_py_parse(args, "Oi:Ky3Document", &instance, &recursive))
            return nullptr;
        Ky3PurePlayDocument* document = DocumentClass::thisClass->native(instance);
        if (document == nullptr)
            return nullptr;
        // Collect first: making wrappers runs script code.
        std::vector<Ky3PurePlayMediaSetExt*> sets;
        // With recursive 0 the walk stops after the current scene; otherwise it climbs the parents
        // to the root. For a scene C inside B inside A the list holds the sets of C first, then
        // those of B, then those of A.
        for (Ky3PureScene* scene = currentScene(*document); scene != nullptr;
             scene = recursive != 0 ? scene->parent : nullptr)
            for (Ky3PureMediaSet* set : scene->mediaSets)
                sets.push_back(Ky3PurePlayMediaSetExt::of(set, scene));
        return ky3_py_wrapper_list(sets);
    });
}

PyObject* createMediaSet(PyObject*, PyObject* args)
{
    return method("createMediaSet", [&]() -> PyObject* {
        PexaUniString name;
        if (!textArgument(args, name))
            return nullptr;
        Ky3PurePlayDocument* document = documentOf(args);
        Ky3PureScene* scene = document != nullptr ? currentScene(*document) : nullptr;
        if (scene == nullptr)
            return nullptr;
        // The set is made in the current scene and named before the wrapper exists, so script code
        // run by the wrapping already sees the name. No search is made here for a set that already
        // has this name.
        Ky3PureMediaSet* set = scene->createNewMediaSet();
        set->name = name;
        return Ky3PurePlayMediaSetExt::of(set, scene)->create_handle_instance();
    });
}

PyObject* getMedia(PyObject*, PyObject* args)
{
    return method("getMedia", [&]() -> PyObject* {
        PexaUniString setName, mediaName;
        // The tuple is checked by hand so that each name can be str or bytes on its own. Arguments
        // after the third are ignored.
        if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) < 3 || !nameArgument(PyTuple_GET_ITEM(args, 1), setName) ||
            !nameArgument(PyTuple_GET_ITEM(args, 2), mediaName))
            return nullptr;
        Ky3PurePlayDocument* document = documentOf(args);
        Ky3PureScene* scene = document != nullptr ? currentScene(*document) : nullptr;
        if (scene == nullptr)
            return nullptr;
        Ky3PureMediaSet* set = nullptr;
        Ky3PureScene* holder = nullptr;
        // The search also reports the set and the scene in which it found the media. The wrapper
        // is built from that holder, which need not be the current scene.
        Ky3PureAbstractMedia* media = scene->searchMedia(setName, mediaName, &set, &holder);
        if (media == nullptr)
            return nullptr;
        return Ky3PurePlayMediaExt::of(media, Ky3PurePlayMediaSetExt::of(set, holder))->create_handle_instance();
    });
}

// Calls a script function of the document by name, with an optional message and attributes. The
// handler's own result is not passed back; the caller gets None.
PyObject* callFunction(PyObject*, PyObject* args)
{
    return method("callFunction", [&]() -> PyObject* {
        const Py_ssize_t count = PyTuple_Check(args) ? PyTuple_GET_SIZE(args) : 0;
        if (count < 2)
            return nullptr;
        PexaUniString name;
        if (!nameArgument(PyTuple_GET_ITEM(args, 1), name))
            return nullptr;
        // A missing message or attributes argument becomes None, so the handler receives both
        // values in any case. Arguments after the fourth are ignored.
        PyObject* message = count > 2 ? PyTuple_GET_ITEM(args, 2) : Py_None;
        PyObject* attributes = count > 3 ? PyTuple_GET_ITEM(args, 3) : Py_None;
        Ky3PurePlayDocument* document = documentOf(args);
        if (document == nullptr || currentScene(*document) == nullptr)
            return nullptr;
        // The arguments stay alive while the handler runs.
        Py_INCREF(message);
        Py_INCREF(attributes);
        document->callFunction(name, message, attributes);
        Py_DECREF(message);
        Py_DECREF(attributes);
        return nullptr;
    });
}

PyObject* quit(PyObject*, PyObject* args)
{
    return method("quit", [&]() -> PyObject* {
        if (Ky3PurePlayDocument* document = alone(args))
            document->quit();
        return nullptr;
    });
}

// A wrong instance gives None and not False; a script that only tests the truth of the answer sees
// no difference.
PyObject* hasSyphon(PyObject*, PyObject* args)
{
    // No Syphon server directory exists on this platform.
    return method("hasSyphon", [&]() -> PyObject* { return alone(args) != nullptr ? Py_NewRef(Py_False) : nullptr; });
}

// The list is new on each call, so a script may change it freely. It is empty to match the False
// of hasSyphon.
PyObject* getSyphonServers(PyObject*, PyObject* args)
{
    return method("getSyphonServers", [&]() -> PyObject* { return alone(args) != nullptr ? PyList_New(0) : nullptr; });
}

PyObject* getPanels(PyObject*, PyObject* args)
{
    return method("getPanels", [&]() -> PyObject* {
        Ky3PurePlayDocument* document = alone(args);
        return document != nullptr ? panelList(*document) : nullptr;
    });
}

PyObject* bringAllPanelsToFront(PyObject*, PyObject* args)
{
    return method("bringAllPanelsToFront", [&]() -> PyObject* {
        // The host does the work for the whole player; the document only proves that the call came
        // through a live instance.
        if (alone(args) != nullptr)
            Ky3PlayerHost::get()->bringAllPanelsToFront();
        return nullptr;
    });
}

// (instance) alone, running act with the document.
template <class Act>
PyObject* onDocument(PyObject* args, const char* name, Act act)
{
    return method(name, [&]() -> PyObject* {
        // Act takes a reference, so it runs only for a document that could be unwrapped. Otherwise
        // the script gets None and nothing happens.
        Ky3PurePlayDocument* document = alone(args);
        return document != nullptr ? act(*document) : nullptr;
    });
}

PyObject* startSoundLevelCapture(PyObject*, PyObject* args)
{
    return onDocument(args, "startSoundLevelCapture", [](Ky3PurePlayDocument& document) -> PyObject* {
        document.startSoundLevelCapture();
        return nullptr;
    });
}

PyObject* stopSoundLevelCapture(PyObject*, PyObject* args)
{
    return onDocument(args, "stopSoundLevelCapture", [](Ky3PurePlayDocument& document) -> PyObject* {
        document.stopSoundLevelCapture();
        return nullptr;
    });
}

// The level comes from the player-wide Ky3PlayerTools and not from this document, which is only
// checked.
PyObject* captureSoundLevel(PyObject*, PyObject* args)
{
    return onDocument(args, "captureSoundLevel",
                      [](Ky3PurePlayDocument&) { return PyFloat_FromDouble(Ky3PlayerTools::getSoundLevel()); });
}

// The capture channel of (instance, channel index) ("Oi:"), or null.
Ky3PlayerVideoCapture* captureChannelOf(PyObject* args, const char* name)
{
    PyObject* instance = nullptr;
    int index = 0;
    // The parameter called name is the parse format, with the class name after the colon. It is
    // not the name of the calling method.
    if (!ky3_py_parse(args, name, &instance, &index) || DocumentClass::thisClass->native(instance) == nullptr)
        return nullptr;
    // Both a missing manager and a channel the manager does not have can end in null, so a caller
    // cannot tell which it was.
    Ky3PlayerVideoCaptureManager* manager = Ky3PlayerVideoCaptureManager::global();
    return manager != nullptr ? manager->getVideoCapture(index) : nullptr;
}

// Capture channels cannot be paused: both only look the channel up.
PyObject* pauseVideoCapture(PyObject*, PyObject* args)
{
    return method("pauseVideoCapture", [&]() -> PyObject* {
        captureChannelOf(args, "Oi:Ky3Document");
        return nullptr;
    });
}

PyObject* unpauseVideoCapture(PyObject*, PyObject* args)
{
    return method("unpauseVideoCapture", [&]() -> PyObject* {
        captureChannelOf(args, "Oi:Ky3Document");
        return nullptr;
    });
}

PyObject* setVideoCaptureScale(PyObject*, PyObject* args)
{
    return method("setVideoCaptureScale", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        int index = 0;
        float scale = 0.0f;
        int whole = 0;
        // The scale is first read as a float and, if that parse is refused, as a whole number that
        // is then widened, so 2 becomes 2.0.
        if (!ky3_py_parse(args, "Oif:Ky3Document", &instance, &index, &scale)) {
            if (!ky3_py_parse(args, "Oii:Ky3Document", &instance, &index, &whole))
                return nullptr;
            scale = static_cast<float>(whole);
        }
        Ky3PlayerVideoCaptureManager* manager = Ky3PlayerVideoCaptureManager::global();
        if (DocumentClass::thisClass->native(instance) != nullptr && manager != nullptr)
            manager->setScale(index, scale);
        return nullptr;
    });
}

PyObject* setSoundInputVolume(PyObject*, PyObject* args)
{
    return method("setSoundInputVolume", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        double volume = 0.0;
        if (!ky3_py_parse(args, "Od:Ky3Document", &instance, &volume))
            return nullptr;
        if (Ky3PurePlayDocument* document = DocumentClass::thisClass->native(instance))
            document->setSoundInputVolume(static_cast<float>(volume));
        return nullptr;
    });
}

PyObject* getSoundInputVolume(PyObject*, PyObject* args)
{
    return onDocument(args, "getSoundInputVolume",
                      [](Ky3PurePlayDocument& document) { return PyFloat_FromDouble(document.getSoundInputVolume()); });
}

// Sets one of four program-wide thread rates, picked by keyword. The document is only checked, so
// a change made through one document holds for all.
PyObject* setThreadExecutionPeriodicalSleep(PyObject*, PyObject* args)
{
    return method("setThreadExecutionPeriodicalSleep", [&]() -> PyObject* {
        PyObject *instance = nullptr, *keyword = nullptr, *rate = nullptr;
        if (!ky3_py_parse(args, "OOO:Ky3Document", &instance, &keyword, &rate) || !PyUnicode_Check(keyword))
            return nullptr;
        const double hertz = PyFloat_AsDouble(rate);
        // -1.0 is both the error mark of PyFloat_AsDouble and a possible number, so the pending
        // exception decides. Whole numbers are accepted as well as floats.
        if (hertz == -1.0 && PyErr_Occurred() != nullptr)
            return nullptr;
        if (DocumentClass::thisClass->native(instance) == nullptr)
            return nullptr;
        const char* text = PyUnicode_AsUTF8(keyword);
        const std::string word = text != nullptr ? text : "";
        // Each row holds a reference to the shared atomic, not a copy, so ky3SetThreadValue
        // changes the rate itself.
        const struct {
            const char* keyword;
            std::atomic<double>& rate;
        } rates[] = {{"APPLICATION", Ky3_MAIN_THREAD_WAIT_TIME},
                     {"SCRIPT_RENDER", Ky3_RENDER_THREAD_WAIT_TIME},
                     {"DIRECT_EVENTS", Ky3_DIRECTEVENTS_THREAD_WAIT_TIME},
                     {"MOVIE_STREAM", Ky3_QUICKTIME_THREAD_WAIT_TIME}};
        for (const auto& entry : rates)
            if (word == entry.keyword)
                ky3SetThreadValue(entry.rate, hertz);
        // Called after the loop, so that the new rate is already stored. An unknown keyword
        // changes no rate but still gets here.
        Ky3PlayerTools::threadBalanceChanged();
        return nullptr;
    });
}

PyObject* getMovieCodecList(PyObject*, PyObject* args)
{
    return method("getMovieCodecList", [&]() -> PyObject* {
        return alone(args) != nullptr ? Ky3PlayerTools::buildCodecList() : nullptr;
    });
}

PyObject* createMovieCompressor(PyObject*, PyObject* args)
{
    return method("createMovieCompressor", [&]() -> PyObject* {
        // Only the instance is checked here. The whole tuple, instance included, goes on to
        // createMovieCompressor, which reads the remaining arguments.
        PyObject* instance = ky3_py_instance(args);
        if (instance == nullptr || DocumentClass::thisClass->native(instance) == nullptr)
            return nullptr;
        return Ky3PyMovieCompressorClass::createMovieCompressor(args);
    });
}

// --- Managers ---------------------------------------------------------------

PyObject* getMidiManager(PyObject*, PyObject* args)
{
    return onDocument(args, "getMidiManager", [](Ky3PurePlayDocument&) -> PyObject* {
        // The class object is tested first, so the script gets None if it does not exist. The same
        // test guards the two manager getters below.
        return Ky3PyMidiManagerClass::thisClass != nullptr ? Ky3PyMidiManagerClass::thisClass->newInstance()
                                                           : nullptr;
    });
}

PyObject* getDMXManager(PyObject*, PyObject* args)
{
    return onDocument(args, "getDMXManager", [](Ky3PurePlayDocument&) -> PyObject* {
        // Each call makes a new wrapper, but the wrappers all stand for the player's single DMX
        // manager.
        return Ky3PyDMXManagerClass::thisClass != nullptr ? Ky3PyDMXManagerClass::thisClass->newInstance()
                                                          : nullptr;
    });
}

PyObject* getMediaManager(PyObject*, PyObject* args)
{
    return onDocument(args, "getMediaManager", [](Ky3PurePlayDocument&) -> PyObject* {
        return Ky3PyMediaManagerClass::thisClass != nullptr ? Ky3PyMediaManagerClass::thisClass->newInstance()
                                                            : nullptr;
    });
}

// --- Fonts ------------------------------------------------------------------

PyObject* getAvailableFonts(PyObject*, PyObject* args)
{
    return onDocument(args, "getAvailableFonts", [](Ky3PurePlayDocument&) -> PyObject* {
        const std::vector<std::string> names = Ky3PlayerFontManager::getAvailableFonts();
        PyObject* list = PyList_New(0);
        for (const std::string& name : names) {
            PyObject* item = list != nullptr ? PyUnicode_FromString(name.c_str()) : nullptr;
            // A name that is not UTF-8 is left out.
            if (item == nullptr) {
                // The exception has to be cleared before the next Python call, which must not
                // start with one pending. If the list itself could not be made, each name is
                // skipped this way and null is returned.
                PyErr_Clear();
                continue;
            }
            PyList_Append(list, item);
            Py_DECREF(item);
        }
        return list;
    });
}

// --- Sound analysis -------------------------------------------------------

PyObject* getSoundBands(PyObject*, PyObject* args)
{
    return onDocument(args, "getSoundBands", [](Ky3PurePlayDocument& document) -> PyObject* {
        std::vector<float> bands;
        if (Ky3SoundAnalysis* analysis = document.getSoundAnalysis())
            bands = analysis->getBands();
        // Pads with zeros or cuts to numBands, so the tuple has the same length in each case. A
        // document without sound analysis gives zeros throughout.
        bands.resize(Ky3SoundAnalysis::numBands, 0.0f);
        PyObject* tuple = PyTuple_New(Ky3SoundAnalysis::numBands);
        // PyTuple_SET_ITEM takes over the reference to each new float, so none is released here.
        for (int i = 0; tuple != nullptr && i < Ky3SoundAnalysis::numBands; ++i)
            PyTuple_SET_ITEM(tuple, i, PyFloat_FromDouble(bands[static_cast<std::size_t>(i)]));
        return tuple;
    });
}

// The keys of the three aggregates, low, middle and high.
struct AggregateKeys {
    const char* gain;
    const char* damping;
    const char* bands;
};
// The row number is the aggregate number given to the analysis, so the order of the rows is part
// of the meaning. Getter and setter share the table and so cannot drift apart in their key names.
constexpr AggregateKeys aggregateKeys[Ky3SoundAnalysis::numAggregates] = {
    {"LOW_GAIN", "LOW_DAMPING", "LOW_BANDS"},
    {"MID_GAIN", "MID_DAMPING", "MID_BANDS"},
    {"HIGH_GAIN", "HIGH_DAMPING", "HIGH_BANDS"},
};

// Stores a new value under key (the reference is given up).
void putItem(PyObject* dict, const char* key, PyObject* value)
{
    // The dictionary takes its own reference, so the caller's is dropped in each case. A null
    // value, left by a failed constructor, just leaves the key out.
    if (value != nullptr && PyDict_SetItemString(dict, key, value) != 0)
        PyErr_Clear();
    Py_XDECREF(value);
}

// Builds a dictionary of the current settings under the keys that setSoundAnalysisParameters
// reads. Without an analysis it is empty, and None comes back only if the call or the dictionary
// itself failed.
PyObject* getSoundAnalysisParameters(PyObject*, PyObject* args)
{
    return onDocument(args, "getSoundAnalysisParameters", [](Ky3PurePlayDocument& document) -> PyObject* {
        PyObject* parameters = PyDict_New();
        Ky3SoundAnalysis* analysis = document.getSoundAnalysis();
        if (parameters == nullptr || analysis == nullptr)
            return parameters;
        // "GAIN" stands for the member bandOffset and "DAMPING" for magnitudeWeight. The setter
        // uses the same pairing, and a change to one must be made in the other.
        putItem(parameters, "GAIN", PyFloat_FromDouble(analysis->bandOffset.load()));
        putItem(parameters, "DAMPING", PyFloat_FromDouble(analysis->magnitudeWeight.load()));
        for (int aggregate = 0; aggregate < Ky3SoundAnalysis::numAggregates; ++aggregate) {
            const AggregateKeys& keys = aggregateKeys[aggregate];
            putItem(parameters, keys.gain, PyFloat_FromDouble(analysis->getAggregateGain(aggregate)));
            putItem(parameters, keys.damping, PyFloat_FromDouble(analysis->getAggregateDamping(aggregate)));
            // Collected first because a tuple needs its size when it is made. The bands come out
            // in rising order: if 0, 1 and 4 are in the set, the tuple is (0, 1, 4).
            std::vector<long> included;
            for (int band = 0; band < Ky3SoundAnalysis::numAggregateBands; ++band)
                if (analysis->getAggregateSet(aggregate, band))
                    included.push_back(band);
            PyObject* bands = PyTuple_New(static_cast<Py_ssize_t>(included.size()));
            for (std::size_t i = 0; bands != nullptr && i < included.size(); ++i)
                PyTuple_SET_ITEM(bands, static_cast<Py_ssize_t>(i), PyLong_FromLong(included[i]));
            putItem(parameters, keys.bands, bands);
        }
        return parameters;
    });
}

// The float under key: only a float (or a subtype) counts.
bool floatItem(PyObject* dict, const char* key, float& value)
{
    PyObject* item = PyDict_GetItemString(dict, key);
    // A whole number does not count, so {"GAIN": 1} changes nothing while {"GAIN": 1.0} does. On
    // false, value keeps its old content, and callers must not use it.
    if (item == nullptr || !PyFloat_Check(item))
        return false;
    value = static_cast<float>(PyFloat_AsDouble(item));
    return true;
}

// Changes only the settings whose keys are there with the right type and leaves the others alone,
// so a script may pass just one key. Wrong types are passed over without an error.
PyObject* setSoundAnalysisParameters(PyObject*, PyObject* args)
{
    return method("setSoundAnalysisParameters", [&]() -> PyObject* {
        PyObject *instance = nullptr, *parameters = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Document", &instance, &parameters) || !PyDict_Check(parameters))
            return nullptr;
        Ky3PurePlayDocument* document = DocumentClass::thisClass->native(instance);
        Ky3SoundAnalysis* analysis = document != nullptr ? document->getSoundAnalysis() : nullptr;
        if (analysis == nullptr)
            return nullptr;
        float value = 0.0f;
        if (floatItem(parameters, "GAIN", value))
            analysis->bandOffset = value;
        if (floatItem(parameters, "DAMPING", value))
            analysis->magnitudeWeight = value;
        for (int aggregate = 0; aggregate < Ky3SoundAnalysis::numAggregates; ++aggregate) {
            const AggregateKeys& keys = aggregateKeys[aggregate];
            if (floatItem(parameters, keys.gain, value))
                analysis->setAggregateGain(aggregate, value);
            if (floatItem(parameters, keys.damping, value))
                analysis->setAggregateDamping(aggregate, value);
            // Without the key, or with something other than a tuple (a list, for example), the
            // aggregate keeps the bands it has.
            PyObject* bands = PyDict_GetItemString(parameters, keys.bands);
            if (bands == nullptr || !PyTuple_Check(bands))
                continue;
            // The tuple replaces the whole set, so all bands are switched off before the listed
            // ones are switched on. An empty tuple therefore leaves the aggregate with no bands.
            for (int band = 0; band < Ky3SoundAnalysis::numAggregateBands; ++band)
                analysis->setAggregateSet(aggregate, band, false);
            for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(bands); ++i) {
                PyObject* item = PyTuple_GET_ITEM(bands, i);
                // An item that is no integer is skipped and the others still count. True and False
                // are integers in Python and select bands 1 and 0.
                if (!PyLong_Check(item))
                    continue;
                int overflow = 0;
                // Reports a number too large for long through the flag and not by an exception, so
                // there is nothing to clear. The range test after it protects the cast: with a
                // 64-bit long, 4294967297 would otherwise turn into band 1.
                const long band = PyLong_AsLongAndOverflow(item, &overflow);
                // Bands outside 0-19 are ignored by the analysis.
                if (overflow == 0 && band >= INT32_MIN && band <= INT32_MAX)
                    analysis->setAggregateSet(aggregate, static_cast<int>(band), true);
            }
        }
        return nullptr;
    });
}

// --- System dialogs and the text box ---------------------------------------

PyObject* runModalSystemPanel(PyObject*, PyObject* args)
{
    return withTwo(args, "runModalSystemPanel", [](PyObject* kind, PyObject* attributes) -> PyObject* {
        if (!PyUnicode_Check(kind))
            return nullptr;
        // The comparison is exact and raises no exception. The attributes go on unchecked by this
        // function, and the answer of openModal is returned to the script as it is.
        if (PyUnicode_CompareWithASCIIString(kind, "OPEN") == 0)
            return Ky3PlayerSystemPanels::openModal(ky3_SystemModalPanelOpen, attributes);
        if (PyUnicode_CompareWithASCIIString(kind, "SAVE") == 0)
            return Ky3PlayerSystemPanels::openModal(ky3_SystemModalPanelSave, attributes);
        return nullptr;
    });
}

// Whether a kind names the text box, the only system panel.
bool isTextPanel(PyObject* kind)
{
    // The type test has to come first, as the comparison works on str objects only.
    return PyUnicode_Check(kind) && PyUnicode_CompareWithASCIIString(kind, "TEXT") == 0;
}

// (instance, kind) with "Os:": runs act for the text box of a live document;
// other kinds give None.
template <class Act>
PyObject* onTextPanel(PyObject* args, const char* name, Act act)
{
    return method(name, [&]() -> PyObject* {
        PyObject* instance = nullptr;
        const char* kind = nullptr;
        if (!ky3_py_parse(args, "Os:Ky3Document", &instance, &kind) ||
            DocumentClass::thisClass->native(instance) == nullptr)
            return nullptr;
        // The "s" format gives a C string, hence strcmp here, where isTextPanel compares a Python
        // object.
        return std::strcmp(kind, "TEXT") == 0 ? act() : nullptr;
    });
}

PyObject* showSystemPanel(PyObject*, PyObject* args)
{
    return onTextPanel(args, "showSystemPanel", []() -> PyObject* {
        Ky3PlayerSystemPanels::showPanel(ky3_SystemPanelText);
        return nullptr;
    });
}

PyObject* hideSystemPanel(PyObject*, PyObject* args)
{
    return onTextPanel(args, "hideSystemPanel", []() -> PyObject* {
        Ky3PlayerSystemPanels::hidePanel(ky3_SystemPanelText);
        return nullptr;
    });
}

PyObject* setSystemPanelAttributes(PyObject*, PyObject* args)
{
    // Uses withTwo because the attributes are a second object, while onTextPanel parses the kind
    // alone. A kind other than "TEXT" is ignored.
    return withTwo(args, "setSystemPanelAttributes", [](PyObject* kind, PyObject* attributes) -> PyObject* {
        if (isTextPanel(kind))
            Ky3PlayerSystemPanels::setPanelAttributes(ky3_SystemPanelText, attributes);
        return nullptr;
    });
}

PyObject* getSystemPanelAttributes(PyObject*, PyObject* args)
{
    return onTextPanel(args, "getSystemPanelAttributes",
                       [] { return Ky3PlayerSystemPanels::getPanelAttributes(ky3_SystemPanelText); });
}

// --- Screens, mouse, cursor and files ---------------------------------------

PyObject* getScreenList(PyObject*, PyObject* args)
{
    return onDocument(args, "getScreenList", [](Ky3PurePlayDocument&) -> PyObject* {
        std::vector<Ky3ScreenDesc> screens;
        // Asks for the screens anew on each call, so a list that a script kept does not follow
        // later changes.
        Ky3PlayerTools::findScreenList(screens);
        PyObject* list = PyList_New(0);
        for (const Ky3ScreenDesc& desc : screens) {
            // Each Ky3Screen holds a copy of its screen's description.
            PyObject* screen = Ky3PyScreenClass::newScreen(desc);
            // A screen that came back as null or None is left out, so the list can be shorter than
            // the set of screens found. A failed append is cleared for the same reason: the other
            // screens still get in.
            if (list != nullptr && screen != nullptr && screen != Py_None && PyList_Append(list, screen) != 0)
                PyErr_Clear();
            // Drops the reference from newScreen; a screen that was appended lives on through the
            // list.
            Py_XDECREF(screen);
        }
        return list;
    });
}

PyObject* getMouseScreenCoordinates(PyObject*, PyObject* args)
{
    return onDocument(args, "getMouseScreenCoordinates", [](Ky3PurePlayDocument&) -> PyObject* {
        int x = 0, y = 0;
        Ky3PlayerTools::getMouseScreenCoords(x, y);
        // The answer is a new list of two floats, although the position is whole: 100 and 250 give
        // [100.0, 250.0].
        return Py_BuildValue("[dd]", static_cast<double>(x), static_cast<double>(y));
    });
}

PyObject* setMouseScreenCoordinates(PyObject*, PyObject* args)
{
    return method("setMouseScreenCoordinates", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        int x = 0, y = 0;
        // Parsing and the check of the instance stand in one condition, in this order, because
        // instance is only set once the parse has succeeded.
        if (ky3_py_parse(args, "Oii:Ky3Document", &instance, &x, &y) &&
            DocumentClass::thisClass->native(instance) != nullptr)
            Ky3PlayerTools::setMouseScreenCoords(x, y);
        return nullptr;
    });
}

PyObject* hideMouseCursor(PyObject*, PyObject* args)
{
    return onDocument(args, "hideMouseCursor", [](Ky3PurePlayDocument&) -> PyObject* {
        Ky3PlayerTools::hideMouseCursor();
        return nullptr;
    });
}

PyObject* showMouseCursor(PyObject*, PyObject* args)
{
    return onDocument(args, "showMouseCursor", [](Ky3PurePlayDocument&) -> PyObject* {
        Ky3PlayerTools::showMouseCursor();
        return nullptr;
    });
}

PyObject* setMouseCursor(PyObject*, PyObject* args)
{
    return method("setMouseCursor", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        const char* keyword = nullptr;
        if (ky3_py_parse(args, "Os:Ky3Document", &instance, &keyword) &&
            DocumentClass::thisClass->native(instance) != nullptr)
            Ky3PlayerTools::setMouseCursor(Ky3PlayerTools::convertToUniString(keyword));
        return nullptr;
    });
}

PyObject* getMouseCursor(PyObject*, PyObject* args)
{
    return onDocument(args, "getMouseCursor", [](Ky3PurePlayDocument&) {
        return Ky3PlayerTools::uniToPyString(Ky3PlayerTools::getMouseCursor());
    });
}

PyObject* revealInFinder(PyObject*, PyObject* args)
{
    return method("revealInFinder", [&]() -> PyObject* {
        PexaUniString path;
        // Textual check first, instance second: nothing is opened unless both hold, and the script
        // gets None either way.
        if (textArgument(args, path) && documentOf(args) != nullptr)
            Ky3PlayerTools::revealInFinder(path);
        return nullptr;
    });
}

PyObject* getScreenshotPath(PyObject*, PyObject* args)
{
    return onDocument(args, "getScreenshotPath", [](Ky3PurePlayDocument&) {
        return Ky3PlayerTools::uniToPyString(Ky3PlayerTools::getScreenshotPath());
    });
}

// Works out the value on each read and stores nothing. The names tested here match the rows of
// documentAttributeNames, and a new attribute needs an entry in both.
PyObject* getAttr(PyObject*, PyObject* args)
{
    return method("__getattr__", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Document", &instance, &name))
            return nullptr;
        Ky3PurePlayDocument* document = DocumentClass::thisClass->native(instance);
        if (document == nullptr)
            return nullptr;
        if (ky3_py_name_is(name, "name"))
            return documentName(*document);
        if (ky3_py_name_is(name, "currentScene")) {
            Ky3PureScene* scene = currentScene(*document);
            // The same answer as getCurrentSceneName, with None when no scene is current.
            return scene != nullptr ? Ky3PlayerTools::uniToPyString(scene->name) : nullptr;
        }
        if (ky3_py_name_is(name, "panels"))
            return panelList(*document);
        return nullptr;
    });
}

// Ties the script-visible names to the functions above. Apart from the common methods, a function
// without a row here cannot be called by scripts as a method of the document.
PyMethodDef documentMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyDocumentClass),
    KY3_PY_METHOD_ROW("createPanel", &createPanel),
    KY3_PY_METHOD_ROW("createFullScreenPanel", &createFullScreenPanel),
    KY3_PY_METHOD_ROW("runModalSystemPanel", &runModalSystemPanel),
    KY3_PY_METHOD_ROW("deepCopy", &deepCopy),
    KY3_PY_METHOD_ROW("deepBuildDelta", &deepBuildDelta),
    KY3_PY_METHOD_ROW("deepApplyDelta", &deepApplyDelta),
    KY3_PY_METHOD_ROW("defineGlobalVariable", &defineGlobalVariable),
    KY3_PY_METHOD_ROW("setCurrentScene", &setCurrentScene),
    KY3_PY_METHOD_ROW("getCurrentSceneName", &getCurrentSceneName),
    KY3_PY_METHOD_ROW("showSystemPanel", &showSystemPanel),
    KY3_PY_METHOD_ROW("hideSystemPanel", &hideSystemPanel),
    KY3_PY_METHOD_ROW("setSystemPanelAttributes", &setSystemPanelAttributes),
    KY3_PY_METHOD_ROW("getSystemPanelAttributes", &getSystemPanelAttributes),
    KY3_PY_METHOD_ROW("dictionaryToFile", &dictionaryToFile),
    KY3_PY_METHOD_ROW("fileToDictionary", &fileToDictionary),
    KY3_PY_METHOD_ROW("dictionaryToPrefs", &dictionaryToPrefs),
    KY3_PY_METHOD_ROW("prefsToDictionary", &prefsToDictionary),
    KY3_PY_METHOD_ROW("getMediaSetList", &getMediaSetList),
    KY3_PY_METHOD_ROW("createMediaSet", &createMediaSet),
    KY3_PY_METHOD_ROW("callFunction", &callFunction),
    KY3_PY_METHOD_ROW("getScreenList", &getScreenList),
    KY3_PY_METHOD_ROW("quit", &quit),
    KY3_PY_METHOD_ROW("hasSyphon", &hasSyphon),
    KY3_PY_METHOD_ROW("getSyphonServers", &getSyphonServers),
    KY3_PY_METHOD_ROW("getPanels", &getPanels),
    KY3_PY_METHOD_ROW("getMedia", &getMedia),
    KY3_PY_METHOD_ROW("bringAllPanelsToFront", &bringAllPanelsToFront),
    KY3_PY_METHOD_ROW("getMediaManager", &getMediaManager),
    KY3_PY_METHOD_ROW("getMidiManager", &getMidiManager),
    KY3_PY_METHOD_ROW("getDMXManager", &getDMXManager),
    KY3_PY_METHOD_ROW("getAvailableFonts", &getAvailableFonts),
    KY3_PY_METHOD_ROW("pauseVideoCapture", &pauseVideoCapture),
    KY3_PY_METHOD_ROW("unpauseVideoCapture", &unpauseVideoCapture),
    KY3_PY_METHOD_ROW("setVideoCaptureScale", &setVideoCaptureScale),
    KY3_PY_METHOD_ROW("startSoundLevelCapture", &startSoundLevelCapture),
    KY3_PY_METHOD_ROW("stopSoundLevelCapture", &stopSoundLevelCapture),
    KY3_PY_METHOD_ROW("captureSoundLevel", &captureSoundLevel),
    KY3_PY_METHOD_ROW("setSoundInputVolume", &setSoundInputVolume),
    KY3_PY_METHOD_ROW("getSoundInputVolume", &getSoundInputVolume),
    KY3_PY_METHOD_ROW("getSoundBands", &getSoundBands),
    KY3_PY_METHOD_ROW("getSoundAnalysisParameters", &getSoundAnalysisParameters),
    KY3_PY_METHOD_ROW("setSoundAnalysisParameters", &setSoundAnalysisParameters),
    KY3_PY_METHOD_ROW("setThreadExecutionPeriodicalSleep", &setThreadExecutionPeriodicalSleep),
    KY3_PY_METHOD_ROW("getMovieCodecList", &getMovieCodecList),
    KY3_PY_METHOD_ROW("createMovieCompressor", &createMovieCompressor),
    KY3_PY_METHOD_ROW("getMouseScreenCoordinates", &getMouseScreenCoordinates),
    KY3_PY_METHOD_ROW("setMouseScreenCoordinates", &setMouseScreenCoordinates),
    KY3_PY_METHOD_ROW("hideMouseCursor", &hideMouseCursor),
    KY3_PY_METHOD_ROW("showMouseCursor", &showMouseCursor),
    KY3_PY_METHOD_ROW("setMouseCursor", &setMouseCursor),
    KY3_PY_METHOD_ROW("getMouseCursor", &getMouseCursor),
    KY3_PY_METHOD_ROW("revealInFinder", &revealInFinder),
    KY3_PY_METHOD_ROW("getScreenshotPath", &getScreenshotPath),
    KY3_PY_END_OF_TABLE,
};

// Reads go to getAttr, while writes go to the shared noAttribute, so this class has no setting
// code of its own for its three attributes.
PyMethodDef documentAttrMethods[] = {
    KY3_PY_METHOD_ROW("__setattr__", &Ky3PyCommonMethods<Ky3PyDocumentClass>::noAttribute),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr),
    KY3_PY_END_OF_TABLE,
};

// The attributes, read and written through the hooks.
PyGetSetDef documentAttributeNames[] = {
    KY3_PY_HOOK_ATTRIBUTE("name"),
    KY3_PY_HOOK_ATTRIBUTE("currentScene"),
    KY3_PY_HOOK_ATTRIBUTE("panels"),
    KY3_PY_END_OF_ATTRIBUTES,
};

} // namespace

// Takes the script name from Ky3PurePlayDocument::scriptClassName, so wrapper class and native
// class share one definition of it.
Ky3PyDocumentClass::Ky3PyDocumentClass()
    : Ky3PyClassTail(documentMethods, documentAttrMethods, Ky3PurePlayDocument::scriptClassName, true)
{
    // Set in the body because attributes is an inherited member, which a constructor's initialiser
    // list cannot name.
    attributes = documentAttributeNames;
}

// Calling the class from a script makes no new document: it yields the one being processed at that
// moment, or null when there is none. The cast to the supervisor part must come before the pointer
// becomes void*, since native and describe read it back as that type.
void* Ky3PyDocumentClass::create_object()
{
    Ky3PurePlayDocument* document = Ky3PurePlayDocDirector::currentProcessingDocument;
    return document != nullptr ? static_cast<Ky3PyHandlerSupervisor*>(document) : nullptr;
}

std::string Ky3PyDocumentClass::describe(const void* object) const
{
    // Undoes the casts of create_object in reverse: first back to the supervisor part, then to the
    // document. Going from void* straight to the document would give a wrong address wherever the
    // two parts do not start at the same place.
    auto& document = *static_cast<Ky3PurePlayDocument*>(
        static_cast<Ky3PyHandlerSupervisor*>(const_cast<void*>(object)));
    Ky3PureScene* scene = currentScene(document);
    // The text starts with a closing bracket because it continues a line already begun. A document
    // "show" in scene "Intro" gives the lines "name = show" and "currentScene = Intro", each after
    // a tab.
    return "):\n\tname = " + document.name + "\n\tcurrentScene = " +
           (scene != nullptr ? Ky3PlayerTools::convertUniString(scene->name) : std::string("None")) + "\n";
}

// Gives the short form with the scene's name, such as "<Ky3Document: Intro>". A null instance, a
// document that cannot be unwrapped and a missing scene all give the plain "<Ky3Document>".
std::string Ky3PyDocumentClass::represent(PyObject* instance) const
{
    Ky3PurePlayDocument* document = instance != nullptr ? native(instance) : nullptr;
    Ky3PureScene* scene = document != nullptr ? currentScene(*document) : nullptr;
    if (scene == nullptr)
        return "<Ky3Document>";
    return "<Ky3Document: " + Ky3PlayerTools::convertUniString(scene->name) + ">";
}

Ky3PurePlayDocument* Ky3PyDocumentClass::native(PyObject* instance) const
{
    // Wrappers point at the document's supervisor part.
    auto* supervisor = static_cast<Ky3PyHandlerSupervisor*>(py2cpp_object(instance));
    // The cast shifts the pointer from the supervisor part to the whole document and leaves null
    // as null, so the callers' null tests still work.
    return static_cast<Ky3PurePlayDocument*>(supervisor);
}
