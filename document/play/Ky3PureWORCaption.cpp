/*
 * Turns a text and a font into a canvas through the asynchronous text renderer, and answers size
 * and readiness questions while a result is on its way. A change of text, font or attributes
 * raises textDirty and textPending. checkCaptionDirty then trades textDirty for a request under
 * the caption's client slot, and checkCanvasReady later adopts the finished canvas and drops
 * textPending. Frame updates, readiness questions and the blocking wait run the arrival check
 * first and the request second, so adopting an earlier canvas cannot clear the pending mark of a
 * request just made. Font objects are counted Python references, so their handling follows the
 * interpreter's ownership rules.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PureWORCaption.h"

#include <cstring>

#include "Ky3PlayerFontBase.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureCanvasElement.h"
#include "Ky3PurePixelFilterCanvasBase.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PyAbstractClass.h"
#include "Ky3PyInit.h"

namespace {
const char* const fontClassName = "Ky3Font";
const char* const imageFontClassName = "Ky3FontImage";
// The position of a word is the numeric value stored in alignment, so this order must match
// ky3_TextAlignement, and alignmentCount must match the length of the list.
const char* const alignmentKeywords[] = {"LEFT", "RIGHT", "CENTER", "NATURAL", "JUSTIFIED"};
constexpr int32_t alignmentCount = 5;

// The native object of object as an instance of the named class, or null.
void* nativeOf(const char* className, PyObject* object)
{
    // A null object skips the class lookup, so callers can pass a font member that was never set.
    // The pointer returned is borrowed from the script object and must not be kept beyond it.
    Ky3PyAbstractClass* bindingClass = object != nullptr ? Ky3PyInit::findClass(className) : nullptr;
    return bindingClass != nullptr ? bindingClass->py2cpp_object(object) : nullptr;
}

// A new "Ky3Font" object, or null when the class is missing or made none.
PyObject* newFontObject()
{
    Ky3PyAbstractClass* fontClass = Ky3PyInit::findClass(fontClassName);
    if (fontClass == nullptr)
        return nullptr;
    // The new reference passes to the caller. An instance without a native object is released
    // here, so a non-null answer can always be resolved by nativeOf.
    PyObject* made = fontClass->newInstance();
    if (fontClass->py2cpp_object(made) == nullptr) {
        Py_XDECREF(made);
        return nullptr;
    }
    return made;
}
}  // namespace

Ky3PureWORCaption::Ky3PureWORCaption()
{
    type = ky3_RepresentationCaption;
    // Without a running interpreter no lock can be taken and no font made. fontObject then stays
    // null, which the later code treats as having no font.
    if (Py_IsInitialized()) {
        Ky3PurePythonLock hold;
        fontObject = newFontObject();
    }
    if (Ky3PlayerASyncTextBase* renderer = Ky3PlayerASyncTextBase::get())
        textClient = renderer->newClientIdentifier();
    setSurfaceTransparency(true);
}

Ky3PureWORCaption::~Ky3PureWORCaption()
{
    // The lock is taken only when there is a reference to drop, so a caption that never got a font
    // object can be destroyed without touching the interpreter.
    if (fontObject != nullptr || imageFontObject != nullptr) {
        Ky3PurePythonLock hold;
        Py_XDECREF(fontObject);
        Py_XDECREF(imageFontObject);
    }
    fontObject = nullptr;
    imageFontObject = nullptr;
    // A negative textClient means that no slot was obtained, so there is nothing to give back.
    if (Ky3PlayerASyncTextBase* renderer = Ky3PlayerASyncTextBase::get(); renderer != nullptr && textClient >= 0)
        renderer->deleteClientIdentifier(textClient);
    textClient = -1;
}

const char* Ky3PureWORCaption::alignmentKeyword(int32_t value)
{
    // Values outside 0 to 4 fall back to the natural keyword instead of reading past the table: 1
    // gives "RIGHT", 7 gives "NATURAL".
    return value >= 0 && value < alignmentCount ? alignmentKeywords[value] : alignmentKeywords[ky3_TextAlignNatural];
}

PexaUniString Ky3PureWORCaption::getTypeDescString()
{
    return PexaUniString("CAPTION");
}

Ky3PlayerFontBase* Ky3PureWORCaption::ownFont()
{
    return static_cast<Ky3PlayerFontBase*>(nativeOf(fontClassName, fontObject));
}

void Ky3PureWORCaption::markTextDirty()
{
    // textPending goes up together with textDirty, before any request exists, so the caption
    // already counts as not ready between the change and the request.
    textDirty = true;
    textPending = true;
}

// ---------------------------------------------------------------- text pipeline

void Ky3PureWORCaption::checkCaptionDirty()
{
    if (!textDirty)
        return;
    // Cleared before the checks below, so a request that cannot be made is not tried again on each
    // frame; the next markTextDirty starts a new attempt.
    textDirty = false;
    Ky3PlayerASyncTextBase* renderer = Ky3PlayerASyncTextBase::get();
    // A held bitmap font takes precedence over the caption's own font. The comparison in the
    // request below tells the renderer which of the two kinds it receives.
    PyObject* font = imageFontObject != nullptr ? imageFontObject : fontObject;
    if (renderer == nullptr || textClient < 0 || font == nullptr) {
        // Nothing could ever arrive: nothing is pending.
        textPending = false;
        return;
    }
    renderer->newTextCanvas(textClient, text, font, font == imageFontObject, antialiasing, alignment);
    textPending = true;
}

void Ky3PureWORCaption::checkCanvasReady()
{
    if (!textPending)
        return;
    Ky3PlayerASyncTextBase* renderer = Ky3PlayerASyncTextBase::get();
    if (renderer == nullptr || textClient < 0)
        return;
    PexaCanvas* arrived = renderer->lockAndReturnCanvas(textClient);
    if (arrived == nullptr)
        return;
    // The canvas is swapped in between the renderer's lock and unlock. textPending falls only
    // after the swap, so readiness is never reported while the old canvas is still in place.
    replaceCanvasBuffer(arrived);
    canvasChanged = false;
    modified = true;
    textPending = false;
    renderer->unlock(textClient, true);
}

void Ky3PureWORCaption::update_logic(float elapsed)
{
    Ky3PureWORCanvas::update_logic(elapsed);
    // Several changes made between two frames lead to a single request here, because each of them
    // only raises the same flags.
    checkCanvasReady();
    checkCaptionDirty();
}

bool Ky3PureWORCaption::isReady()
{
    checkCanvasReady();
    checkCaptionDirty();
    // A pending filter makes this call answer false even if asking for the filtered canvas
    // completes it; the next call sees the new state.
    if (filterPending()) {
        filteredCanvas();
        return false;
    }
    return !textPending;
}

void Ky3PureWORCaption::waitReady()
{
    checkCanvasReady();
    // The request must go out before the loop, which itself only looks for arrivals; otherwise a
    // text changed just before this call would be waited for without having been requested.
    checkCaptionDirty();
    if (!textPending && !filterPending())
        return;
    Ky3PlayerTools::startBusyWait();
    // The busy wait is started and stopped once around the whole loop, and not at all when nothing
    // was pending.
    while (textPending || filterPending()) {
        Ky3PlayerTools::busyWait();
        checkCanvasReady();
    }
    Ky3PlayerTools::stopBusyWait();
}

// ---------------------------------------------------------------- sizes

void Ky3PureWORCaption::measure(float& width, float& height)
{
    width = 0.0f;
    height = 0.0f;
    if (text.length == 0)
        return;
    // The bitmap font is asked first, in the same precedence as the request. With neither font the
    // size stays 0 x 0.
    if (auto* image = static_cast<Ky3PlayerFontImageBase*>(nativeOf(imageFontClassName, imageFontObject)))
        image->stringPixFrame(text, width, height);
    else if (Ky3PlayerFontBase* font = ownFont())
        font->stringPixFrame(text, width, height);
}

float Ky3PureWORCaption::getWidth()
{
    checkCanvasReady();
    // Once a canvas exists its size is used even while a newer text is pending, so the answer
    // matches what is shown and not the text last set.
    if (element != nullptr && canvas != nullptr)
        return static_cast<float>(canvas->width);
    float width = 0.0f, height = 0.0f;
    measure(width, height);
    return width;
}

float Ky3PureWORCaption::getHeight()
{
    checkCanvasReady();
    if (element != nullptr && canvas != nullptr)
        return static_cast<float>(canvas->height);
    float width = 0.0f, height = 0.0f;
    measure(width, height);
    return height;
}

// ---------------------------------------------------------------- text and font

void Ky3PureWORCaption::setText(const PexaUniString& newText)
{
    if (newText == text)
        return;
    text = newText;
    markTextDirty();
}

PexaUniString Ky3PureWORCaption::getText()
{
    return text;
}

void Ky3PureWORCaption::setFont(PyObject* font)
{
    // The bitmap font is dropped before the argument is examined, so an object of neither font
    // class also returns the caption to its own font. The caller must hold its own reference to
    // the argument, since this may release the caption's.
    Py_CLEAR(imageFontObject);
    if (nativeOf(imageFontClassName, font) != nullptr) {
        imageFontObject = font;
        Py_INCREF(imageFontObject);
    } else if (auto* given = static_cast<Ky3PlayerFontBase*>(nativeOf(fontClassName, font))) {
        // Copying is skipped when the caption's own font object is passed in, as source and target
        // would be the same.
        if (Ky3PlayerFontBase* own = ownFont(); own != nullptr && own != given)
            given->copyTo(own);
    }
    markTextDirty();
}

PyObject* Ky3PureWORCaption::getTextAttributes()
{
    PyObject* attributes = PyDict_New();
    if (attributes == nullptr) {
        PyErr_Clear();
        return nullptr;
    }
    PyObject* font = nullptr;
    if (imageFontObject != nullptr) {
        font = Py_NewRef(imageFontObject);
    } else if (Ky3PlayerFontBase* own = ownFont()) {
        // A fresh object is handed out so that a script editing the returned font does not alter
        // the caption's own font behind its dirty flag.
        font = newFontObject();
        if (auto* copy = static_cast<Ky3PlayerFontBase*>(nativeOf(fontClassName, font)))
            own->copyTo(copy);
    }
    // Covers both a caption without a font and a copy that could not be made, so that "FONT" is
    // present with None.
    if (font == nullptr)
        font = Py_NewRef(Py_None);
    PyObject* antialias = PyLong_FromLong(antialiasing ? 1 : 0);
    PyObject* keyword = PyUnicode_FromString(alignmentKeyword(alignment));
    if (antialias != nullptr && keyword != nullptr) {
        PyDict_SetItemString(attributes, "FONT", font);
        PyDict_SetItemString(attributes, "ANTIALIASING", antialias);
        PyDict_SetItemString(attributes, "ALIGNMENT", keyword);
    }
    // PyDict_SetItemString takes its own references, so the local ones are released whether or not
    // the entries were stored.
    Py_DECREF(font);
    Py_XDECREF(antialias);
    Py_XDECREF(keyword);
    if (PyErr_Occurred() != nullptr)
        PyErr_Clear();
    return attributes;
}

void Ky3PureWORCaption::setTextAttributes(PyObject* attributes)
{
    if (attributes == nullptr || !PyDict_Check(attributes))
        return;
    // setFont may drop references: hold the dictionary's entries meanwhile.
    PyObject* items = PyDict_Items(attributes);
    if (items == nullptr) {
        PyErr_Clear();
        return;
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items); ++i) {
        PyObject* item = PyList_GET_ITEM(items, i);
        PyObject* key = PyTuple_GET_ITEM(item, 0);
        PyObject* value = PyTuple_GET_ITEM(item, 1);
        if (!PyUnicode_Check(key))
            continue;
        const char* name = PyUnicode_AsUTF8(key);
        if (name == nullptr) {
            PyErr_Clear();
            continue;
        }
        if (std::strcmp(name, "FONT") == 0) {
            setFont(value);
        } else if (std::strcmp(name, "ANTIALIASING") == 0) {
            // Only integers count, and a Python bool is one: True and 2 turn antialiasing on,
            // while 0, 1.0 and "1" turn it off.
            antialiasing = PyLong_Check(value) && PyObject_IsTrue(value) == 1;
        } else if (std::strcmp(name, "ALIGNMENT") == 0 && PyUnicode_Check(value)) {
            const char* word = PyUnicode_AsUTF8(value);
            // The index of the matching word becomes the value, so "CENTER" stores 2. An unknown
            // word, or one in lower case, matches nothing and keeps the current alignment.
            for (int32_t a = 0; word != nullptr && a < alignmentCount; ++a)
                if (std::strcmp(word, alignmentKeywords[a]) == 0)
                    alignment = static_cast<ky3_TextAlignement>(a);
        }
        // Errors are cleared for each entry, so one bad value neither stops the remaining entries
        // nor leaks an exception to the caller.
        if (PyErr_Occurred() != nullptr)
            PyErr_Clear();
    }
    Py_DECREF(items);
    // Marks the text even when no entry was recognised, so passing any dictionary leads to a new
    // request.
    markTextDirty();
}
