/*
 * Carries out the script calls that choose what a world object draws and tune how it looks, sounds
 * and plays. A call parses its Python arguments, turns the wrapper into a native object through
 * Ky3PyWorldObjectClass::thisClass, acts on the object or its representation and often ends with a
 * panel refresh. Templates bind one body to several member functions, so the method table holds
 * plain C functions. The functions keep no state between calls. Where a step may run script code,
 * the wrapper is looked up afterwards, because its object may have died meanwhile. Other code gets
 * single table rows by name.
 */
#include "Ky3PyWorldObjectLook.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "Ky3PlayerMediaManagerBase.h"
#include "Ky3PlayerPanel.h"
#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3PureDocument.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayMediaExt.h"
#include "Ky3PureScene.h"
#include "Ky3PureWORAbstractMedia.h"
#include "Ky3PureWORCamera.h"
#include "Ky3PureWORCanvas.h"
#include "Ky3PureWORCaption.h"
#include "Ky3PureWORSimpleShape.h"
#include "Ky3PureWORVideoCapture.h"
#include "Ky3PureWorldObject.h"
#include "Ky3PureWorldObjectTransformer.h"
#include "Ky3PyInit.h"
#include "Ky3PyMediaClass.h"
#include "Ky3PyMethodSupport.h"
#include "Ky3PyPanelClass.h"
#include "Ky3PyWorldObjectClass.h"

namespace ky3_world_object_look {

namespace {

namespace {

using WorldObjectClass = Ky3PyWorldObjectClass;

// Script calls here run their body through this helper, which adds the class to ky3_py_method. The
// name is a label for the call, and templates that serve several rows pass one common label, such
// as "number setter". thisClass is used without a null test, so the class object must exist before
// the first call arrives.
template <class Body>
PyObject* method(const char* name, Body&& body)
{
    return ky3_py_method(WorldObjectClass::thisClass, name, std::forward<Body>(body));
}

// Null stands for wrong arguments as well as for a dead wrapper, so callers need one test for
// both.
Ky3PureWorldObject* alone(PyObject* args)
{
    return WorldObjectClass::thisClass->alone(args);
}

// The object's own representation, or null (also for a dead wrapper).
Ky3PureWorldObjectRepresentation* ownRepresentation(Ky3PureWorldObject* object)
{
    return object != nullptr ? object->representation : nullptr;
}

// Ends mirroring and deletes the representation: the object draws nothing.
void drawNothing(Ky3PureWorldObject& object)
{
    // Both steps are needed: a detach alone would leave the mirroring mode set, and clearing the
    // mode alone would leave the representation in place.
    object.setMirroringMode(nullptr);
    object.detachRepresentation();
}

// (instance, str): the text of the keyword, false when it is no str.
Ky3PureWorldObject* withKeyword(PyObject* args, std::string& keyword)
{
    PyObject *instance = nullptr, *word = nullptr;
    // The type check stands before the text conversion, so bytes or a number are turned down
    // instead of converted. The keyword counts only when the result is not null.
    if (!ky3_py_parse(args, "OO:Ky3WorldObject", &instance, &word) || !PyUnicode_Check(word) ||
        !ky3_py_text(word, keyword))
        return nullptr;
    // The wrapper is resolved last, after the work on the arguments, so the caller gets a current
    // pointer.
    return WorldObjectClass::thisClass->native(instance);
}

// (instance, number): `Real` parsed by `format` ("Od:" or "Of:"), else "Oi:";
// passed on as a double. Null when neither parses or the number is not
// finite (times, rates and volumes that are not finite are ignored).
template <class Real>
Ky3PureWorldObject* withReal(PyObject* args, const char* format, double& number)
{
    PyObject* instance = nullptr;
    Real real = 0;
    int whole = 0;
    // The format must fit Real, since the parse writes through the pointer: "Od:" stores a double
    // and "Of:" a float. A wrong pairing would write the wrong number of bytes.
    if (ky3_py_parse(args, format, &instance, &real)) {
        number = real;
    } else if (ky3_py_parse(args, "Oi:Ky3WorldObject", &instance, &whole)) {
        number = whole;
    } else {
        return nullptr;
    }
    if (!std::isfinite(number))
        return nullptr;
    return WorldObjectClass::thisClass->native(instance);
}

// Keeps the full double for setTimePosition, the row that uses it. A float would be too coarse for
// large positions: 16777217.0 would come out as 16777216.
Ky3PureWorldObject* withNumber(PyObject* args, double& number)
{
    return withReal<double>(args, "Od:Ky3WorldObject", number);
}

// A single-precision number, passed on as a double.
Ky3PureWorldObject* withSingle(PyObject* args, double& number)
{
    // Widening does not bring lost digits back: a script's 0.1 is read as a float and goes on as
    // about 0.10000000149.
    return withReal<float>(args, "Of:Ky3WorldObject", number);
}

// Whole numbers serve as flags: 0 is false and any other value, such as 2 or -1, is true. The flag
// keeps the caller's value when the parse fails.
Ky3PureWorldObject* withFlag(PyObject* args, bool& flag)
{
    PyObject* instance = nullptr;
    int value = 0;
    if (!ky3_py_parse(args, "Oi:Ky3WorldObject", &instance, &value))
        return nullptr;
    flag = value != 0;
    return WorldObjectClass::thisClass->native(instance);
}

// (instance, object): the object as given.
Ky3PureWorldObject* withObject(PyObject* args, PyObject*& other)
{
    // The second object still belongs to args and its type is not checked here, so callers test it
    // themselves. They start it at null, because a failed parse may leave it unset.
    PyObject* instance = nullptr;
    if (!ky3_py_parse(args, "OO:Ky3WorldObject", &instance, &other))
        return nullptr;
    return WorldObjectClass::thisClass->native(instance);
}

PyObject* newFloat(double value)
{
    return PyFloat_FromDouble(value);
}

// Flags reach scripts as the ints 1 and 0 and not as True and False, in line with zeroFlag.
PyObject* newFlag(bool value)
{
    return PyLong_FromLong(value ? 1 : 0);
}

// PyUnicode_FromString expects UTF-8 and stops at the first zero byte, which fits the short
// keywords returned through here. Free text takes another way: getText uses uniToPyString.
PyObject* newText(const std::string& text)
{
    return PyUnicode_FromString(text.c_str());
}

// A getter of the own representation: answer(representation), or neutral
// without one.
template <class Answer>
PyObject* representationGetter(const char* name, PyObject* args, PyObject* (*neutral)(), Answer&& answer)
{
    // Three outcomes: null for a bad call or a dead wrapper, neutral() for a live object without a
    // representation, and the answer otherwise. neutral is a function and not a ready object, so
    // the fallback is created only when it is needed.
    return method(name, [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        if (object == nullptr)
            return nullptr;
        if (object->representation == nullptr)
            return neutral();
        return answer(*object->representation);
    });
}

// The fallback of the number getters, such as getTimeLength. It makes a new object at each call,
// since the result is given away to the caller.
PyObject* zeroFloat()
{
    return PyFloat_FromDouble(0.0);
}

PyObject* zeroFlag()
{
    return PyLong_FromLong(0);
}

// The fallback where no neutral value fits: text, text attributes and filtering keywords. Its null
// goes back the same way as the one for a dead wrapper.
PyObject* none()
{
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- representations

namespace {

// Attaches a new representation of the stored media (none when it has no
// path or cannot be loaded).
void showMedia(Ky3PureWorldObject& object, Ky3PureAbstractMedia* media, const PexaUniString& setName)
{
    Ky3PlayerMediaManagerBase* manager = Ky3PlayerMediaManagerBase::getMediaManager();
    // Leaves the object as the caller left it. Both callers detach the old representation first,
    // so a return here ends with an object that has none.
    if (media == nullptr || media->path.length == 0 || manager == nullptr)
        return;
    if (Ky3PureWORAbstractMedia* made = manager->createWorldRepresentation(media, setName, media->name))
        object.attachRepresentation(made);
}

} // namespace

// Has two forms, told apart by the size of the tuple: two items are the instance and a Ky3Media,
// anything else is parsed as instance, set name and media name. It serves the setMedia and
// representMedia rows alike. The wrapper and the argument types are settled before the detach, so
// a rejected call keeps the old representation, while media that cannot be found clears it.
PyObject* setMedia(PyObject*, PyObject* args)
{
    return method("setMedia", [&]() -> PyObject* {
        if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 2) {
            // (instance, Ky3Media)
            Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(PyTuple_GET_ITEM(args, 0));
            Ky3PurePlayMediaExt* extension = Ky3PyMediaClass::argument(PyTuple_GET_ITEM(args, 1));
            if (object == nullptr || extension == nullptr)
                return nullptr;
            object->detachRepresentation();
            // The links from the extension to its media and its set are tested after the detach.
            // If one is null, the object stays without a representation, and the refresh below
            // still takes place.
            if (extension->media != nullptr && extension->mediaSetExtension != nullptr &&
                extension->mediaSetExtension->mediaSet != nullptr)
                showMedia(*object, extension->media, extension->mediaSetExtension->mediaSet->name);
            object->panelRefresh();
            return nullptr;
        }
        // (instance, media set name, media name), searched from the root scene.
        PyObject *instance = nullptr, *setNameObject = nullptr, *mediaNameObject = nullptr;
        if (!ky3_py_parse(args, "OOO:Ky3WorldObject", &instance, &setNameObject, &mediaNameObject))
            return nullptr;
        // Both names are converted before the wrapper is resolved, so no native pointer is held
        // across the conversion.
        const PexaUniString setName = Ky3PlayerTools::pyToUniString(setNameObject);
        const PexaUniString mediaName = Ky3PlayerTools::pyToUniString(mediaNameObject);
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance);
        if (object == nullptr)
            return nullptr;
        Ky3PureAbstractMedia* found = nullptr;
        // The search depends on the document being processed at the moment of the call and not on
        // the object. Without such a document, or without a global scene in it, found stays null
        // and the object ends up without a representation.
        Ky3PurePlayDocument* document = Ky3PurePlayDocDirector::currentProcessingDocument;
        if (document != nullptr && document->document != nullptr && document->document->globalScene != nullptr)
            found = document->document->globalScene->searchMedia(setName, mediaName, nullptr, nullptr);
        object->detachRepresentation();
        showMedia(*object, found, setName);
        object->panelRefresh();
        return nullptr;
    });
}

PyObject* representMirror(PyObject*, PyObject* args)
{
    return method("representMirror", [&]() -> PyObject* {
        PyObject* otherInstance = nullptr;
        Ky3PureWorldObject* object = withObject(args, otherInstance);
        // The cast relies on wrappers of this class pointing at the Ky3PureWorldObject part of
        // their object. A pointer to the full derived object would not fit here.
        auto* source = static_cast<Ky3PureWorldObject*>(
            Ky3PyAbstractClass::args_extract_cppobject(otherInstance, WorldObjectClass::thisClass));
        // Both sides must be live world objects. Otherwise the present mirroring mode stays as it
        // is and nothing is refreshed.
        if (object == nullptr || source == nullptr)
            return nullptr;
        object->setMirroringMode(source);
        object->panelRefresh();
        return nullptr;
    });
}

PyObject* representText(PyObject*, PyObject* args)
{
    return method("representText", [&]() -> PyObject* {
        if (Ky3PureWorldObject* object = alone(args)) {
            // The caption is built without a text argument. A setText call works on the
            // representation present at that time, so scripts call representText first and setText
            // after it.
            object->attachRepresentation(new Ky3PureWORCaption());
            object->panelRefresh();
        }
        return nullptr;
    });
}

PyObject* representNull(PyObject*, PyObject* args)
{
    return method("representNull", [&]() -> PyObject* {
        if (Ky3PureWorldObject* object = alone(args)) {
            drawNothing(*object);
            object->panelRefresh();
        }
        return nullptr;
    });
}

PyObject* representCanvas(PyObject*, PyObject* args)
{
    return method("representCanvas", [&]() -> PyObject* {
        PyObject* canvasObject = nullptr;
        Ky3PureWorldObject* object = withObject(args, canvasObject);
        // The canvas class is looked up by name at each call. args_extract_cppobject serves as a
        // type check here: its result is compared with null and then dropped, since the
        // representation is given the Python canvas object itself.
        Ky3PyAbstractClass* canvasClass = Ky3PyInit::findClass("Ky3Canvas");
        if (object == nullptr || canvasClass == nullptr ||
            Ky3PyAbstractClass::args_extract_cppobject(canvasObject, canvasClass) == nullptr)
            return nullptr;
        // A canvas representation keeps its settings and shows the new canvas.
        auto* current = dynamic_cast<Ky3PureWORCanvas*>(object->representation);
        // The cast also accepts classes derived from Ky3PureWORCanvas, so the description is
        // compared as well. A derived kind that describes itself in another way is replaced by a
        // plain canvas representation. Without a representation the cast gives null and the other
        // branch runs.
        if (current != nullptr && current->getTypeDescString() == PexaUniString("CANVAS")) {
            current->setExternalCanvas(canvasObject);
        } else {
            // The canvas is set before the attach, so the object receives a representation that
            // already has its source.
            auto* made = new Ky3PureWORCanvas();
            made->setExternalCanvas(canvasObject);
            object->attachRepresentation(made);
        }
        object->panelRefresh();
        return nullptr;
    });
}

PyObject* representCamera(PyObject*, PyObject* args)
{
    return method("representCamera", [&]() -> PyObject* {
        PyObject* panelInstance = nullptr;
        Ky3PureWorldObject* object = withObject(args, panelInstance);
        Ky3PyPanelClass* panelClass = Ky3PyPanelClass::thisClass;
        if (object == nullptr || panelClass == nullptr)
            return nullptr;
        // The panel comes from its own wrapper, which can be dead just like the object's. In that
        // case the call ends before the old representation is touched.
        Ky3PlayerPanel* panel = panelClass->native(panelInstance);
        if (panel == nullptr)
            return nullptr;
        object->attachRepresentation(new Ky3PureWORCamera(panel, object));
        object->panelRefresh();
        // Two refreshes are made: panelRefresh for the panel of the object, and this one for the
        // panel given by the script, which can be a different one.
        panel->refresh();
        return nullptr;
    });
}

PyObject* representVideoCapture(PyObject*, PyObject* args)
{
    return method("representVideoCapture", [&]() -> PyObject* {
        int number = 0;
        PyObject* instance = nullptr;
        if (!ky3_py_parse(args, "Oi:Ky3WorldObject", &instance, &number))
            return nullptr;
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance);
        if (object == nullptr)
            return nullptr;
        // A number without a channel clears the object, mirroring included, so the former
        // representation does not outlive the call. A failed parse or a dead wrapper, by contrast,
        // changes nothing.
        if (Ky3PureWORVideoCapture* capture = Ky3PureWORVideoCapture::createForChannel(number))
            object->attachRepresentation(capture);
        else
            drawNothing(*object);  // no such channel
        object->panelRefresh();
        return nullptr;
    });
}

PyObject* representSimpleShape(PyObject*, PyObject* args)
{
    return method("representSimpleShape", [&]() -> PyObject* {
        PyObject *instance = nullptr, *shapeName = nullptr, *attributes = nullptr;
        std::string name;
        // Only the shape name has its type checked here. The attributes go to the shape as the
        // script gave them.
        if (!ky3_py_parse(args, "OOO:Ky3WorldObject", &instance, &shapeName, &attributes) ||
            !PyUnicode_Check(shapeName) || !ky3_py_text(shapeName, name))
            return nullptr;
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance);
        if (object == nullptr)
            return nullptr;
        // The shape reads the attributes (which may run script code) before
        // the object is touched again.
        auto* shape = new Ky3PureWORSimpleShape(name, attributes);
        // The first lookup spares building a shape for a wrapper that is already dead; this one
        // catches an object that died while the shape was built. The shape has no owner until the
        // attach, so it must be deleted on this path or it would leak.
        object = WorldObjectClass::thisClass->native(instance);
        if (object == nullptr) {
            delete shape;
            return nullptr;
        }
        object->attachRepresentation(shape);
        object->panelRefresh();
        return nullptr;
    });
}

PyObject* representationModified(PyObject*, PyObject* args)
{
    return method("representationModified", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        // Without a representation nothing happens, not even a refresh. Otherwise the notice goes
        // on in a fixed order: first the representation, then the transformer if there is one, and
        // the panel last, when both have been told.
        if (object == nullptr || object->representation == nullptr)
            return nullptr;
        object->representation->representationModified();
        if (object->transformer != nullptr)
            object->transformer->sourceChanged();
        object->panelRefresh();
        return nullptr;
    });
}

// ---------------------------------------------------------------- surface

PyObject* setSurfaceTransparency(PyObject*, PyObject* args)
{
    return method("setSurfaceTransparency", [&]() -> PyObject* {
        PyObject* flag = nullptr;
        Ky3PureWorldObject* object = withObject(args, flag);
        // PyLong_Check accepts True and False too, because bool is a subclass of int in Python. A
        // float, None or a str does nothing.
        if (object == nullptr || !PyLong_Check(flag))
            return nullptr;
        const bool transparent = ky3_py_integer(flag) != 0;
        // The pointer from the first lookup is older than the conversion, so it is replaced by a
        // current one before it is used.
        object = WorldObjectClass::thisClass->native(ky3_py_instance(args));
        if (object == nullptr)
            return nullptr;
        object->setSurfaceTransparency(transparent);
        object->panelRefresh();
        return nullptr;
    });
}

PyObject* getSurfaceTransparency(PyObject*, PyObject* args)
{
    return method("getSurfaceTransparency", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        // Asks the object and not the representation, so there is no neutral value to choose for
        // an object that has none.
        return object != nullptr ? newFlag(object->getSurfaceTransparency()) : nullptr;
    });
}

namespace {

// The colour setters: the given components (at most count of them) replace
// those of the current colour, the others keep their values, as does a
// component given as NaN or an infinity.
template <int count, int (Ky3PureWorldObject::*get)(float*), void (Ky3PureWorldObject::*set)(int, const float*)>
PyObject* setColour(PyObject*, PyObject* args)
{
    return method("setSurfaceColor", [&]() -> PyObject* {
        float given[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The cap keeps surplus components out: four numbers given to the additive setter, where
        // count is 3, are used as three. The wrapper is resolved after the numbers are read, so
        // the pointer is current.
        const int read = std::min(Ky3PyAbstractClass::args_extract_first_4_coords(args, given), count);
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(ky3_py_instance(args));
        if (object == nullptr || read <= 0)
            return nullptr;
        float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        if (count == 3)
            std::fill(colour, colour + 4, 0.0f);
        // The getter writes into a copy, which is taken over only if it reports more than 0
        // components. A getter that returns 0 therefore cannot disturb the neutral base in colour.
        float current[4] = {colour[0], colour[1], colour[2], colour[3]};
        if ((object->*get)(current) > 0)
            std::copy(current, current + 4, colour);
        // Example with count 4: the current colour is 0.2, 0.4, 0.6, 1 and the script gives 0.5
        // and NaN, so read is 2. Index 0 becomes 0.5, index 1 keeps 0.4, and the setter receives
        // 0.5, 0.4, 0.6, 1.
        for (int i = 0; i < read; ++i)
            if (std::isfinite(given[i]))
                colour[i] = given[i];
        (object->*set)(count, colour);
        object->panelRefresh();
        return nullptr;
    });
}

// The colour getters: neutral values (1, 1, 1, 1 and 0, 0, 0) where nothing
// keeps a colour.
template <int count, int (Ky3PureWorldObject::*get)(float*)>
PyObject* getColour(PyObject*, PyObject* args)
{
    return method("getSurfaceColor", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        if (object == nullptr)
            return nullptr;
        float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        if (count == 3)
            std::fill(colour, colour + 4, 0.0f);
        // The same base and the same test as in setColour, so the values a script reads are those
        // that a partial colour change would build on. Change both places together.
        float current[4] = {colour[0], colour[1], colour[2], colour[3]};
        if ((object->*get)(current) > 0)
            std::copy(current, current + 4, colour);
        // PyList_SET_ITEM takes over the reference of each new float, so nothing is released here.
        // If the list cannot be created, the loop does not run and null is returned.
        PyObject* list = PyList_New(count);
        for (int i = 0; list != nullptr && i < count; ++i)
            PyList_SET_ITEM(list, i, newFloat(colour[i]));
        return list;
    });
}

// Up to four keywords after the instance, each a str; false when one is not.
bool readKeywords(PyObject* args, const char* format, PyObject*& instance, std::string* words, int count)
{
    // count must equal the number of objects the format names after the instance, and can be 4 at
    // most. Four slots are passed in any case, but the parse fills just those named in the format,
    // so a larger count would test a null item.
    PyObject* items[4] = {nullptr, nullptr, nullptr, nullptr};
    if (!ky3_py_parse(args, format, &instance, &items[0], &items[1], &items[2], &items[3]))
        return false;
    // The first words may already be filled when a later one fails, so callers must not use them
    // after false.
    for (int i = 0; i < count; ++i)
        if (!PyUnicode_Check(items[i]) || !ky3_py_text(items[i], words[i]))
            return false;
    return true;
}

// The treatment of an unknown word is left to stringToBlend; its result is passed on as the enum
// value.
pxt_BlendFunc blendOf(const std::string& word)
{
    return static_cast<pxt_BlendFunc>(Ky3PlayerTools::stringToBlend(word));
}

template <pxt_BlendFunc (Ky3PureWorldObject::*get)()>
PyObject* getBlend(PyObject*, PyObject* args)
{
    // The member function is a template argument, so each of the four table rows gets a plain
    // function of its own without extra data. They share this label.
    return method("getSurfaceBlendFunc", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        return object != nullptr ? newText(Ky3PlayerTools::blendToString((object->*get)())) : nullptr;
    });
}

} // namespace

PyObject* setSurfaceBlendFunc(PyObject*, PyObject* args)
{
    return method("setSurfaceBlendFunc", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        std::string words[2];
        // Both keywords are checked before the object is looked up, so one that is no str leaves
        // the blend function as it was.
        if (!readKeywords(args, "OOO:Ky3WorldObject", instance, words, 2))
            return nullptr;
        if (Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance)) {
            object->setSurfaceBlendFunc(blendOf(words[0]), blendOf(words[1]));
            object->panelRefresh();
        }
        return nullptr;
    });
}

PyObject* setSurfaceBlendFuncSeparate(PyObject*, PyObject* args)
{
    return method("setSurfaceBlendFuncSeparate", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        std::string words[4];
        if (!readKeywords(args, "OOOOO:Ky3WorldObject", instance, words, 4))
            return nullptr;
        if (Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance)) {
            // The words go to the setter in the order the script gave them. The conversions do not
            // depend on each other, so the unspecified order in which C++ evaluates the arguments
            // does no harm.
            object->setSurfaceBlendFuncSeparate(blendOf(words[0]), blendOf(words[1]), blendOf(words[2]),
                                                blendOf(words[3]));
            object->panelRefresh();
        }
        return nullptr;
    });
}

PyObject* setSurfaceBlendEquation(PyObject*, PyObject* args)
{
    return method("setSurfaceBlendEquation", [&]() -> PyObject* {
        std::string word;
        // A null result covers a failed parse, a keyword that is no str and a dead wrapper; none
        // of them changes the equation or refreshes the panel.
        if (Ky3PureWorldObject* object = withKeyword(args, word)) {
            object->setSurfaceBlendEquation(
                static_cast<pxt_BlendEquation>(Ky3PlayerTools::stringToBlendEquation(word)));
            object->panelRefresh();
        }
        return nullptr;
    });
}

PyObject* getSurfaceBlendEquation(PyObject*, PyObject* args)
{
    return method("getSurfaceBlendEquation", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        return object != nullptr ? newText(Ky3PlayerTools::blendEquationToString(object->getSurfaceBlendEquation()))
                                 : nullptr;
    });
}

PyObject* setSurfaceFiltering(PyObject*, PyObject* args)
{
    return method("setSurfaceFiltering", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        const char* magnification = nullptr;
        const char* minification = nullptr;
        // The two texts are pointers into the str objects held by args. They are valid during this
        // call and must be neither freed nor stored.
        if (!ky3_py_parse(args, "Oss:Ky3WorldObject", &instance, &magnification, &minification))
            return nullptr;
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance);
        // Filtering belongs to the representation, unlike blending, which is set on the object.
        // Without a representation the call neither stores the keywords nor refreshes.
        if (Ky3PureWorldObjectRepresentation* representation = ownRepresentation(object)) {
            representation->setSurfaceFiltering(
                static_cast<pxt_CanvasFiltering>(Ky3PlayerTools::stringToFiltering(magnification)),
                static_cast<pxt_CanvasFiltering>(Ky3PlayerTools::stringToFiltering(minification)));
            object->panelRefresh();
        }
        return nullptr;
    });
}

// The flag sets read and written as dictionaries of keywords: the
// attribute flags (element-flag table) and the mirror flags (mirror-flag
// table). A second argument that is not a dict does nothing.
template <uint32_t Ky3PureWorldObject::*flags, unsigned long (*bitOf)(const std::string&)>
PyObject* setFlags(PyObject*, PyObject* args)
{
    return method("setAttributes", [&]() -> PyObject* {
        PyObject *instance = nullptr, *dict = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3WorldObject", &instance, &dict) || !PyDict_Check(dict))
            return nullptr;
        // The dict is turned into a set of changes before the wrapper is looked up. Script code
        // that runs while its entries are read could end the object, and a pointer fetched earlier
        // would then be stale.
        const Ky3PyFlagChanges changes = ky3_py_flag_changes(dict, bitOf);
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance);
        if (object == nullptr)
            return nullptr;
        // The flags are read only now, after the dict has been worked through, so a flag changed
        // in the meantime is taken into account.
        object->*flags = ky3_py_apply_flag_changes(object->*flags, changes);
        object->panelRefresh();
        return nullptr;
    });
}

template <uint32_t Ky3PureWorldObject::*flags, std::string (*wordOf)(unsigned long)>
PyObject* getFlags(PyObject*, PyObject* args)
{
    // flags and wordOf must be paired as in the matching setter row: mirrorFlags with the
    // mirror-flag table, localFlags with the element-flag table. With a mixed pair a script could
    // not write back the dictionary it has read.
    return method("getAttributes", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        return object != nullptr ? ky3_py_flag_dictionary(object->*flags, wordOf) : nullptr;
    });
}

PyObject* setSurfacePixelFilters(PyObject*, PyObject* args)
{
    return method("setSurfacePixelFilters", [&]() -> PyObject* {
        PyObject* description = nullptr;
        Ky3PureWorldObject* object = withObject(args, description);
        // ownRepresentation accepts the null object of a failed parse, so this one test covers
        // wrong arguments, a dead wrapper and an object without a representation. The description
        // is passed on without a type check.
        if (Ky3PureWorldObjectRepresentation* representation = ownRepresentation(object)) {
            representation->setSurfacePixelFilters(description);
            // Building the chain may run script code: look again.
            if ((object = WorldObjectClass::thisClass->native(ky3_py_instance(args))) != nullptr)
                object->panelRefresh();
        }
        return nullptr;
    });
}

PyObject* removeSurfacePixelFilters(PyObject*, PyObject* args)
{
    return method("removeSurfacePixelFilters", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        if (Ky3PureWorldObjectRepresentation* representation = ownRepresentation(object)) {
            representation->removeSurfacePixelFilters();
            object->panelRefresh();
        }
        return nullptr;
    });
}

// ---------------------------------------------------------------- media time and sound

namespace {

using Representation = Ky3PureWorldObjectRepresentation;

// A setter of the own representation with a number read by read; refresh
// after it (with or without a representation) when asked.
template <void (Representation::*set)(double), Ky3PureWorldObject* (*read)(PyObject*, double&), bool refresh>
PyObject* numberSetter(PyObject*, PyObject* args)
{
    // read is withNumber or withSingle and so decides the precision. refresh is fixed at compile
    // time: the setTimePosition row asks for it, the rows for rate, volume and balance do not.
    return method("number setter", [&]() -> PyObject* {
        double number = 0.0;
        Ky3PureWorldObject* object = read(args, number);
        if (object == nullptr)
            return nullptr;
        if (object->representation != nullptr)
            (object->representation->*set)(number);
        if (refresh)
            object->panelRefresh();
        return nullptr;
    });
}

template <void (Representation::*set)(bool)>
PyObject* flagSetter(PyObject*, PyObject* args)
{
    return method("flag setter", [&]() -> PyObject* {
        bool flag = false;
        // The result may be null, which ownRepresentation accepts. This setter serves loop and
        // auto reverse and does not refresh the panel.
        Ky3PureWorldObject* object = withFlag(args, flag);
        if (Representation* representation = ownRepresentation(object))
            (representation->*set)(flag);
        return nullptr;
    });
}

template <double (Representation::*get)()>
PyObject* numberGetter(PyObject*, PyObject* args)
{
    // An object without a representation answers 0.0, since zeroFloat is the fallback for all rows
    // built from this template.
    return representationGetter("number getter", args, &zeroFloat,
                                [](Representation& r) { return newFloat((r.*get)()); });
}

template <bool (Representation::*get)()>
PyObject* flagGetter(PyObject*, PyObject* args)
{
    return representationGetter("flag getter", args, &zeroFlag, [](Representation& r) { return newFlag((r.*get)()); });
}

template <pxt_CanvasFiltering (Representation::*get)()>
PyObject* filteringGetter(PyObject*, PyObject* args)
{
    // A filtering keyword has no zero value, so the fallback is null here, unlike in the number
    // and flag getters.
    return representationGetter("getSurfaceFiltering", args, &none, [](Representation& r) {
        return newText(Ky3PlayerTools::filteringToString((r.*get)()));
    });
}

// (instance, start, end): "Odd:", else "Oii:"; both finite.
template <bool keepTime>
PyObject* selection(PyObject*, PyObject* args)
{
    return method("setTimeSelection", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        double start = 0.0, end = 0.0;
        int wholeStart = 0, wholeEnd = 0;
        // Nothing is left to do in the first branch, because the successful parse has already
        // stored both bounds as doubles. The whole-number form is tried only after that parse
        // fails, and its values are copied over.
        if (ky3_py_parse(args, "Odd:Ky3WorldObject", &instance, &start, &end)) {
        } else if (ky3_py_parse(args, "Oii:Ky3WorldObject", &instance, &wholeStart, &wholeEnd)) {
            start = wholeStart;
            end = wholeEnd;
        } else {
            return nullptr;
        }
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance);
        // One bound that is not finite rejects the whole call, so a selection is never half set:
        // 1.0 with an infinite end leaves the old selection in place and skips the refresh. The
        // order of the bounds is left to setTimeSelection.
        if (object == nullptr || !std::isfinite(start) || !std::isfinite(end))
            return nullptr;
        // keepTime is true for the setTimeSelectionNoTimeChange row and false for the
        // setTimeSelection row. The refresh below takes place even without a representation.
        if (object->representation != nullptr)
            object->representation->setTimeSelection(start, end, keepTime);
        object->panelRefresh();
        return nullptr;
    });
}

template <bool end>
PyObject* selectionBound(PyObject*, PyObject* args)
{
    return representationGetter("getTimeSelection", args, &zeroFloat, [](Representation& r) {
        // Both bounds are fetched and one is returned. For a selection from 2.0 to 5.0, the
        // instance with end false gives 2.0 and the one with end true gives 5.0.
        double start = 0.0, stop = 0.0;
        r.getTimeSelection(start, stop);
        return newFloat(end ? stop : start);
    });
}

template <float (Ky3PureWorldObject::*get)()>
PyObject* sizeGetter(PyObject*, PyObject* args)
{
    return method("getPostTransformerSize", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        // The size comes from the object as a float and is widened to a Python float. It is asked
        // for whether or not a transformer is attached.
        return object != nullptr ? newFloat((object->*get)()) : nullptr;
    });
}

} // namespace

// ---------------------------------------------------------------- text

PyObject* setText(PyObject*, PyObject* args)
{
    return method("setText", [&]() -> PyObject* {
        // A str or bytes text as item 1, without a parse.
        if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) < 2)
            return nullptr;
        // Item 1 is borrowed from the tuple and needs no release. Since the size check sets a
        // minimum only, further items are ignored.
        PyObject* text = PyTuple_GET_ITEM(args, 1);
        if (!PyUnicode_Check(text) && !PyBytes_Check(text))
            return nullptr;
        const PexaUniString converted = Ky3PlayerTools::pyToUniString(text);
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(PyTuple_GET_ITEM(args, 0));
        // The text goes to the representation and not to the object, so a call on an object
        // without one has no effect, and a representation attached later does not receive it from
        // here.
        if (Ky3PureWorldObjectRepresentation* representation = ownRepresentation(object))
            representation->setText(converted);
        return nullptr;
    });
}

PyObject* getText(PyObject*, PyObject* args)
{
    return representationGetter("getText", args, &none, [](Ky3PureWorldObjectRepresentation& r) {
        return Ky3PlayerTools::uniToPyString(r.getText());
    });
}

PyObject* setTextAttributes(PyObject*, PyObject* args)
{
    return method("setTextAttributes", [&]() -> PyObject* {
        PyObject* attributes = nullptr;
        Ky3PureWorldObject* object = withObject(args, attributes);
        // The null test must stand first: a failed parse may leave attributes unset, and
        // PyDict_Check cannot take null. The object needs no test here, as ownRepresentation deals
        // with a null one.
        if (attributes == nullptr || !PyDict_Check(attributes))
            return nullptr;
        if (Ky3PureWorldObjectRepresentation* representation = ownRepresentation(object))
            representation->setTextAttributes(attributes);
        return nullptr;
    });
}

PyObject* getTextAttributes(PyObject*, PyObject* args)
{
    return representationGetter("getTextAttributes", args, &none,
                                [](Ky3PureWorldObjectRepresentation& r) { return r.getTextAttributes(); });
}

// ---------------------------------------------------------------- transformers

PyObject* attachTransformer(PyObject*, PyObject* args)
{
    return method("attachTransformer", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        const char* name = nullptr;
        if (!ky3_py_parse(args, "Os:Ky3WorldObject", &instance, &name))
            return nullptr;
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance);
        if (object == nullptr)
            return nullptr;
        // The new transformer is created before the present one is touched. A name that yields
        // none leaves the old transformer attached and skips the refresh.
        Ky3PureWorldObjectTransformer* made = Ky3PureWorldObjectTransformer::createTransformerByName(name);
        if (made == nullptr)
            return nullptr;
        // The object takes the new transformer over; nothing here deletes it.
        object->attachTransformer(made);
        object->panelRefresh();
        return nullptr;
    });
}

PyObject* removeTransformer(PyObject*, PyObject* args)
{
    return method("removeTransformer", [&]() -> PyObject* {
        if (Ky3PureWorldObject* object = alone(args)) {
            object->detachTransformer();
            object->panelRefresh();
        }
        return nullptr;
    });
}

PyObject* getTransformer(PyObject*, PyObject* args)
{
    return method("getTransformer", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        if (object == nullptr)
            return nullptr;
        // A live object without a transformer answers "NONE", which a script can tell apart from
        // the result for a dead wrapper.
        return newText(object->transformer != nullptr ? object->transformer->get_name() : "NONE");
    });
}

PyObject* updateTransformer(PyObject*, PyObject* args)
{
    return method("updateTransformer", [&]() -> PyObject* {
        PyObject* parameters = nullptr;
        Ky3PureWorldObject* object = withObject(args, parameters);
        if (object == nullptr)
            return nullptr;
        // The parameters are passed on as given, together with the object. Without a transformer
        // they are ignored, but the panel is still refreshed. After this call the old pointer must
        // not be used.
        if (object->transformer != nullptr)
            object->transformer->setPyParameters(parameters, object);
        // Reading the parameters may run script code: look again.
        if ((object = WorldObjectClass::thisClass->native(ky3_py_instance(args))) != nullptr)
            object->panelRefresh();
        return nullptr;
    });
}

// The table has no empty end row, so it cannot be given to Python as a method list itself; row()
// walks it by its array bounds. Names should stay unique, because the first match wins. In the
// template rows the getter, setter and conversion function must belong to the same property, since
// the compiler checks their types but not their meaning.
const PyMethodDef lookRows[] = {
    KY3_PY_METHOD_ROW("setMedia", (&setMedia)),
    KY3_PY_METHOD_ROW("representMedia", (&setMedia)),
    KY3_PY_METHOD_ROW("representMirror", (&representMirror)),
    KY3_PY_METHOD_ROW("representText", (&representText)),
    KY3_PY_METHOD_ROW("representNull", (&representNull)),
    KY3_PY_METHOD_ROW("representCanvas", (&representCanvas)),
    KY3_PY_METHOD_ROW("representCamera", (&representCamera)),
    KY3_PY_METHOD_ROW("representVideoCapture", (&representVideoCapture)),
    KY3_PY_METHOD_ROW("representSimpleShape", (&representSimpleShape)),
    KY3_PY_METHOD_ROW("representationModified", (&representationModified)),
    KY3_PY_METHOD_ROW("setSurfaceTransparency", (&setSurfaceTransparency)),
    KY3_PY_METHOD_ROW("getSurfaceTransparency", (&getSurfaceTransparency)),
    KY3_PY_METHOD_ROW("setSurfaceColorModulate", (&setColour<4, &Ky3PureWorldObject::getSurfaceColorModulate, &Ky3PureWorldObject::setSurfaceColorModulate>)),
    KY3_PY_METHOD_ROW("getSurfaceColorModulate", (&getColour<4, &Ky3PureWorldObject::getSurfaceColorModulate>)),
    KY3_PY_METHOD_ROW("setSurfaceColorAdditive", (&setColour<3, &Ky3PureWorldObject::getSurfaceColorAdditive, &Ky3PureWorldObject::setSurfaceColorAdditive>)),
    KY3_PY_METHOD_ROW("getSurfaceColorAdditive", (&getColour<3, &Ky3PureWorldObject::getSurfaceColorAdditive>)),
    KY3_PY_METHOD_ROW("setSurfaceBlendFunc", (&setSurfaceBlendFunc)),
    KY3_PY_METHOD_ROW("setSurfaceBlendFuncSeparate", (&setSurfaceBlendFuncSeparate)),
    KY3_PY_METHOD_ROW("setSurfaceBlendEquation", (&setSurfaceBlendEquation)),
    KY3_PY_METHOD_ROW("getSurfaceBlendFuncSrc", (&getBlend<&Ky3PureWorldObject::getSurfaceBlendFuncSrc>)),
    KY3_PY_METHOD_ROW("getSurfaceBlendFuncDest", (&getBlend<&Ky3PureWorldObject::getSurfaceBlendFuncDest>)),
    KY3_PY_METHOD_ROW("getSurfaceBlendFuncSrcAlpha", (&getBlend<&Ky3PureWorldObject::getSurfaceBlendFuncSrcAlpha>)),
    KY3_PY_METHOD_ROW("getSurfaceBlendFuncDestAlpha", (&getBlend<&Ky3PureWorldObject::getSurfaceBlendFuncDestAlpha>)),
    KY3_PY_METHOD_ROW("getSurfaceBlendEquation", (&getSurfaceBlendEquation)),
    KY3_PY_METHOD_ROW("setTimeRate", (&numberSetter<&Representation::setTimeRate, &withSingle, false>)),
    KY3_PY_METHOD_ROW("getTimeRate", (&numberGetter<&Representation::getTimeRate>)),
    KY3_PY_METHOD_ROW("setTimeSelectionNoTimeChange", (&selection<true>)),
    KY3_PY_METHOD_ROW("setTimeSelection", (&selection<false>)),
    KY3_PY_METHOD_ROW("getTimeSelectionStart", (&selectionBound<false>)),
    KY3_PY_METHOD_ROW("getTimeSelectionEnd", (&selectionBound<true>)),
    KY3_PY_METHOD_ROW("setSoundVolume", (&numberSetter<&Representation::setSoundVolume, &withSingle, false>)),
    KY3_PY_METHOD_ROW("getSoundVolume", (&numberGetter<&Representation::getSoundVolume>)),
    KY3_PY_METHOD_ROW("setSoundBalance", (&numberSetter<&Representation::setSoundBalance, &withSingle, false>)),
    KY3_PY_METHOD_ROW("getSoundBalance", (&numberGetter<&Representation::getSoundBalance>)),
    KY3_PY_METHOD_ROW("setTimeRateAutoReverse", (&flagSetter<&Representation::setTimeRateAutoReverse>)),
    KY3_PY_METHOD_ROW("getTimeRateAutoReverse", (&flagGetter<&Representation::getTimeRateAutoReverse>)),
    KY3_PY_METHOD_ROW("setTimeLoop", (&flagSetter<&Representation::setTimeLoop>)),
    KY3_PY_METHOD_ROW("getTimeLoop", (&flagGetter<&Representation::getTimeLoop>)),
    KY3_PY_METHOD_ROW("setTimePosition", (&numberSetter<&Representation::setTimePosition, &withNumber, true>)),
    KY3_PY_METHOD_ROW("getTimePosition", (&numberGetter<&Representation::getTimePosition>)),
    KY3_PY_METHOD_ROW("getTimeLength", (&numberGetter<&Representation::getTimeLength>)),
    KY3_PY_METHOD_ROW("setSurfacePixelFilters", (&setSurfacePixelFilters)),
    KY3_PY_METHOD_ROW("removeSurfacePixelFilters", (&removeSurfacePixelFilters)),
    KY3_PY_METHOD_ROW("setText", (&setText)),
    KY3_PY_METHOD_ROW("getText", (&getText)),
    KY3_PY_METHOD_ROW("setTextAttributes", (&setTextAttributes)),
    KY3_PY_METHOD_ROW("getTextAttributes", (&getTextAttributes)),
    KY3_PY_METHOD_ROW("setSurfaceFiltering", (&setSurfaceFiltering)),
    KY3_PY_METHOD_ROW("getSurfaceFilteringMag", (&filteringGetter<&Representation::getSurfaceFilteringMag>)),
    KY3_PY_METHOD_ROW("getSurfaceFilteringMin", (&filteringGetter<&Representation::getSurfaceFilteringMin>)),
    KY3_PY_METHOD_ROW("setMirrorAttributes",
                      (&setFlags<&Ky3PureWorldObject::mirrorFlags, &Ky3PlayerTools::stringToMirrorFlag>)),
    KY3_PY_METHOD_ROW("getMirrorAttributes",
                      (&getFlags<&Ky3PureWorldObject::mirrorFlags, &Ky3PlayerTools::mirrorFlagToString>)),
    KY3_PY_METHOD_ROW("setAttributes",
                      (&setFlags<&Ky3PureWorldObject::localFlags, &Ky3PlayerTools::stringToElementFlag>)),
    KY3_PY_METHOD_ROW("getAttributes",
                      (&getFlags<&Ky3PureWorldObject::localFlags, &Ky3PlayerTools::elementFlagToString>)),
    KY3_PY_METHOD_ROW("attachTransformer", (&attachTransformer)),
    KY3_PY_METHOD_ROW("removeTransformer", (&removeTransformer)),
    KY3_PY_METHOD_ROW("getTransformer", (&getTransformer)),
    KY3_PY_METHOD_ROW("updateTransformer", (&updateTransformer)),
    KY3_PY_METHOD_ROW("getPostTransformerWidth", (&sizeGetter<&Ky3PureWorldObject::getPostTransformerWidth>)),
    KY3_PY_METHOD_ROW("getPostTransformerHeight", (&sizeGetter<&Ky3PureWorldObject::getPostTransformerHeight>)),
    KY3_PY_METHOD_ROW("getPostTransformerDepth", (&sizeGetter<&Ky3PureWorldObject::getPostTransformerDepth>)),
};

} // namespace

// Compares the names one by one and returns a copy of the matching row. Python keeps pointers to
// method definitions, so the caller must store the copy for as long as the type uses it. An
// unknown name throws, so a misspelt one shows up at the lookup and not as a method missing from
// scripts.
PyMethodDef row(const char* name)
{
    for (const PyMethodDef& candidate : lookRows)
        if (std::strcmp(candidate.ml_name, name) == 0)
            return candidate;
    throw std::logic_error(std::string("no world object method ") + name);
}

} // namespace ky3_world_object_look
