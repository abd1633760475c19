/*
 * Lets scripts read and rename a media set, list its media, add a media or remove the whole set.
 * Each call turns the instance into the set's runtime state through native(), and from there
 * reaches the stored set and, where needed, its scene. A wrapper can outlive what it points at, so
 * the bodies test both the state and its mediaSet before use and return null if either is gone.
 * Names and paths are converted to engine strings before the state is looked up.
 */
#include "Ky3PyMediaSetClass.h"

#include <vector>

#include "Ky3PlayerTools.h"
#include "Ky3PureAbstractMedia.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePlayMediaExt.h"
#include "Ky3PureScene.h"
#include "Ky3PyMethodSupport.h"

namespace {

using SetClass = Ky3PyMediaSetClass;

// Supplies this script class to ky3_py_method for the bodies below.
template <class Body>
PyObject* method(const char* name, Body&& body)
{
    return ky3_py_method(SetClass::thisClass, name, std::forward<Body>(body));
}

// Stricter than native(): a state whose mediaSet is null is refused too, so the caller may follow
// set->mediaSet without a test.
Ky3PurePlayMediaSetExt* alone(PyObject* args)
{
    PyObject* instance = nullptr;
    if (!ky3_py_parse(args, "O:Ky3MediaSet", &instance))
        return nullptr;
    Ky3PurePlayMediaSetExt* set = SetClass::thisClass->native(instance);
    return set != nullptr && set->mediaSet != nullptr ? set : nullptr;
}

PyObject* getAttr(PyObject*, PyObject* args)
{
    return method("__getattr__", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3MediaSet", &instance, &name))
            return nullptr;
        Ky3PurePlayMediaSetExt* set = SetClass::thisClass->native(instance);
        if (set == nullptr || set->mediaSet == nullptr)
            return nullptr;
        if (ky3_py_name_is(name, "name"))
            return Ky3PlayerTools::uniToPyString(set->mediaSet->name);
        // A set without a scene still answers "name"; its "sceneName" falls through to the null
        // below, like an unknown attribute.
        if (ky3_py_name_is(name, "sceneName") && set->scene != nullptr)
            return Ky3PlayerTools::uniToPyString(set->scene->name);
        return nullptr;
    });
}

PyObject* setAttr(PyObject*, PyObject* args)
{
    return method("__setattr__", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr, *value = nullptr;
        // An attribute other than "name" stops here, before its value is converted.
        if (!ky3_py_parse(args, "OOO:Ky3MediaSet", &instance, &name, &value) || !ky3_py_name_is(name, "name"))
            return nullptr;
        const PexaUniString text = Ky3PlayerTools::pyToUniString(value);
        // The state is fetched after the conversion and used at once, so no pointer to it is held
        // while the value is being converted.
        Ky3PurePlayMediaSetExt* set = SetClass::thisClass->native(instance);
        if (set != nullptr && set->mediaSet != nullptr)
            set->mediaSet->name = text;
        return nullptr;
    });
}

// Removal goes through the scene, so a set without one is left as it is. The stored set owns the
// runtime state, so set must not be touched once removeMediaSet has returned.
PyObject* release(PyObject*, PyObject* args)
{
    return method("release", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        if (!ky3_py_parse(args, "O:Ky3MediaSet", &instance))
            return nullptr;
        Ky3PurePlayMediaSetExt* set = SetClass::thisClass->native(instance);
        // The set, its media and their runtime states go: every wrapper dies.
        if (set != nullptr && set->scene != nullptr && set->mediaSet != nullptr)
            set->scene->removeMediaSet(set->mediaSet);
        return nullptr;
    });
}

PyObject* getMediaList(PyObject*, PyObject* args)
{
    return method("getMediaList", [&]() -> PyObject* {
        Ky3PurePlayMediaSetExt* set = alone(args);
        if (set == nullptr)
            return nullptr;
        // Collect first: making wrappers runs script code.
        std::vector<Ky3PurePlayMediaExt*> media;
        // The order of medias becomes the order of the script's list; a set without media passes
        // on an empty vector.
        for (Ky3PureAbstractMedia* stored : set->mediaSet->medias)
            media.push_back(Ky3PurePlayMediaExt::of(stored, set));
        return ky3_py_wrapper_list(media);
    });
}

// Accepts str and bytes, subclasses included; createMedia uses it to refuse other objects, which
// setAttr doesn't do.
bool isText(PyObject* object)
{
    return PyUnicode_Check(object) || PyBytes_Check(object);
}

// Appends a media, fills in its name, path and kind, and returns a wrapper of its runtime state.
PyObject* createMedia(PyObject*, PyObject* args)
{
    return method("createMedia", [&]() -> PyObject* {
        // The tuple is read directly, with the instance at index 0. The size test must come first
        // because PyTuple_GET_ITEM checks no bounds; arguments after the third are ignored.
        if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) < 3)
            return nullptr;
        PyObject* nameObject = PyTuple_GET_ITEM(args, 1);
        PyObject* pathObject = PyTuple_GET_ITEM(args, 2);
        if (!isText(nameObject) || !isText(pathObject))
            return nullptr;
        const PexaUniString name = Ky3PlayerTools::pyToUniString(nameObject);
        const PexaUniString path = Ky3PlayerTools::pyToUniString(pathObject);
        Ky3PurePlayMediaSetExt* set = SetClass::thisClass->native(PyTuple_GET_ITEM(args, 0));
        if (set == nullptr || set->mediaSet == nullptr)
            return nullptr;
        // The media is created only after every check has passed, so a refused call leaves no
        // half-filled media in the set.
        Ky3PureAbstractMedia* media = set->mediaSet->createNewMedia();
        media->name = name;
        media->path = path;
        // The kind is derived from the path given, not asked from the script.
        media->type = Ky3PlayerTools::findMediaFileType(path);
        return Ky3PurePlayMediaExt::of(media, set)->create_handle_instance();
    });
}

PyMethodDef setMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyMediaSetClass),
    KY3_PY_METHOD_ROW("release", &release),
    KY3_PY_METHOD_ROW("getMediaList", &getMediaList),
    KY3_PY_METHOD_ROW("createMedia", &createMedia),
    KY3_PY_END_OF_TABLE,
};

PyMethodDef setAttrMethods[] = {
    KY3_PY_METHOD_ROW("__setattr__", &setAttr),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr),
    KY3_PY_END_OF_TABLE,
};

// The attributes, read and written through the hooks.
PyGetSetDef setAttributeNames[] = {
    KY3_PY_HOOK_ATTRIBUTE("name"),
    KY3_PY_HOOK_ATTRIBUTE("sceneName"),
    KY3_PY_END_OF_ATTRIBUTES,
};

} // namespace

// The class name comes from the runtime state's type, which keeps the two in step.
Ky3PyMediaSetClass::Ky3PyMediaSetClass()
    : Ky3PyClassTail(setMethods, setAttrMethods, Ky3PurePlayMediaSetExt::scriptClassName, true)
{
    attributes = setAttributeNames;
}

std::string Ky3PyMediaSetClass::describe(const void* object) const
{
    // A void pointer must go back to the type it was stored as, here the supervisor, before the
    // cast to the set's state. A null object stays null and gives an empty name.
    const auto* set = dynamic_cast<const Ky3PurePlayMediaSetExt*>(static_cast<const Ky3PyHandlerSupervisor*>(object));
    const std::string name =
        set != nullptr && set->mediaSet != nullptr ? Ky3PlayerTools::convertUniString(set->mediaSet->name) : "";
    return "):\n\tname = " + name + "\n";
}

// Unlike native(), this takes a null instance; that, a dead wrapper and a state without a set all
// give the bare form.
std::string Ky3PyMediaSetClass::represent(PyObject* instance) const
{
    const Ky3PurePlayMediaSetExt* set = instance != nullptr ? native(instance) : nullptr;
    if (set == nullptr || set->mediaSet == nullptr)
        return "<Ky3MediaSet>";
    return "<Ky3MediaSet: " + Ky3PlayerTools::convertUniString(set->mediaSet->name) + ">";
}

Ky3PurePlayMediaSetExt* Ky3PyMediaSetClass::native(PyObject* instance) const
{
    // The wrappers point at the supervisor part of the runtime state.
    return dynamic_cast<Ky3PurePlayMediaSetExt*>(static_cast<Ky3PyHandlerSupervisor*>(py2cpp_object(instance)));
}
