/*
 * Gives scripts their calls onto the player's media cache, and onto the running document for
 * detaching a media or searching for files. A call enters through a row of the method tables; its
 * body runs under ky3_py_method, parses the arguments and gets the manager from the instance
 * through native(). Bodies return null both for a refused argument and for an action with nothing
 * to report. No state is kept here between calls: a body that needs the document reads
 * Ky3PurePlayDocDirector::currentProcessingDocument afresh.
 */
#include "Ky3PyMediaManagerClass.h"

#include <string>
#include <vector>

#include "Ky3PlayerTools.h"
#include "Ky3PureMediaSet.h"
#include "Ky3PurePlayDocDirector.h"
#include "Ky3PurePlayDocument.h"
#include "Ky3PurePlayMediaExt.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PyMediaClass.h"
#include "Ky3PyMethodSupport.h"
#include "Ky3Utility.h"
#include "PexaStringTools.h"

namespace {

using ManagerClass = Ky3PyMediaManagerClass;

// Ties a body to this script class, so that the entry points below pass only their name and a
// lambda.
template <class Body>
PyObject* method(const char* name, Body&& body)
{
    return ky3_py_method(ManagerClass::thisClass, name, std::forward<Body>(body));
}

// Null stands for a failed parse as well as for an instance without a manager, so callers need a
// single test.
Ky3PlayerMediaManagerBase* alone(PyObject* args)
{
    PyObject* instance = nullptr;
    if (!ky3_py_parse(args, "O:Ky3MediaManager", &instance))
        return nullptr;
    return ManagerClass::thisClass->native(instance);
}

// The methods that call the manager alone.
template <void (*act)(Ky3PlayerMediaManagerBase&)>
PyObject* onManager(PyObject*, PyObject* args)
{
    // The action is a template argument because a table row holds a plain function pointer and
    // can't carry captured state; each action thus gets its own entry point. All of them pass the
    // same name, "cache", to ky3_py_method.
    return method("cache", [&]() -> PyObject* {
        if (Ky3PlayerMediaManagerBase* manager = alone(args))
            act(*manager);
        return nullptr;
    });
}

void flushCache(Ky3PlayerMediaManagerBase& manager)
{
    manager.flushCache();
}
// Scripts say updateCache, the manager's own call is checkCache.
void updateCache(Ky3PlayerMediaManagerBase& manager)
{
    manager.checkCache();
}
void lockCache(Ky3PlayerMediaManagerBase& manager)
{
    manager.setCacheLocked(true);
}
void unlockCache(Ky3PlayerMediaManagerBase& manager)
{
    manager.setCacheLocked(false);
}

PyObject* isCacheLocked(PyObject*, PyObject* args)
{
    return method("isCacheLocked", [&]() -> PyObject* {
        Ky3PlayerMediaManagerBase* manager = alone(args);
        // Scripts get the integer 1 or 0, not a Python bool; a missing manager gives null instead
        // of 0.
        return manager != nullptr ? PyLong_FromLong(manager->isCacheLocked() ? 1 : 0) : nullptr;
    });
}

// Detaches the media through the document's own structure update and gives the script a list of
// wrappers of the objects that update reported.
PyObject* removeMediaEverywhere(PyObject*, PyObject* args)
{
    return method("removeMediaEverywhere", [&]() -> PyObject* {
        PyObject *instance = nullptr, *mediaObject = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Document", &instance, &mediaObject))
            return nullptr;
        Ky3PurePlayDocument* document = Ky3PurePlayDocDirector::currentProcessingDocument;
        Ky3PurePlayMediaExt* extension = Ky3PyMediaClass::argument(mediaObject);
        // The manager is only tested for presence, as the work is the document's. The media and
        // its set's state must both be there, since the update below is addressed by the pair of
        // set and media.
        if (ManagerClass::thisClass->native(instance) == nullptr || document == nullptr || extension == nullptr ||
            extension->media == nullptr || extension->mediaSetExtension == nullptr)
            return nullptr;
        std::vector<Ky3PureWorldObject*> found;
        document->updateMediaInStructure(extension->mediaSetExtension->mediaSet, extension->media,
                                         ky3_UpdateMediaDetach, found);
        // Wrappers are made from the play type only, so objects that fail the cast are left out:
        // three found with one of another type give a list of two.
        std::vector<Ky3PurePlayWorldObject*> objects;
        for (Ky3PureWorldObject* object : found)
            if (auto* playObject = dynamic_cast<Ky3PurePlayWorldObject*>(object))
                objects.push_back(playObject);
        return ky3_py_wrapper_list(objects);
    });
}

// Every item of a list (or subtype) as an engine string; false for
// anything else.
bool textList(PyObject* list, std::vector<PexaUniString>& texts)
{
    // Only the container's type can cause a refusal here; the items aren't checked by type. An
    // empty list passes and leaves texts empty.
    if (!PyList_Check(list))
        return false;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i)
        texts.push_back(Ky3PlayerTools::pyToUniString(PyList_GET_ITEM(list, i)));
    return true;
}

// Both arguments must be lists, even for a single folder or name. The call hands the search to the
// document and returns no result to the script.
PyObject* searchMediaFiles(PyObject*, PyObject* args)
{
    return method("searchMediaFiles", [&]() -> PyObject* {
        PyObject *instance = nullptr, *folderList = nullptr, *nameList = nullptr;
        if (!ky3_py_parse(args, "OOO:Ky3MediaManager", &instance, &folderList, &nameList))
            return nullptr;
        std::vector<PexaUniString> folderTexts, names;
        if (!textList(folderList, folderTexts) || !textList(nameList, names))
            return nullptr;
        Ky3PurePlayDocument* document = Ky3PurePlayDocDirector::currentProcessingDocument;
        if (ManagerClass::thisClass->native(instance) == nullptr || document == nullptr)
            return nullptr;
        std::vector<std::string> folders;
        for (const PexaUniString& folder : folderTexts)
            folders.push_back(Ky3PlayerTools::convertUniString(folder));
        // An empty name list is passed as a null pointer, not as an empty vector, so "no names
        // given" reaches the document as a case of its own.
        document->searchMediaFiles(folders, names.empty() ? nullptr : &names);
        return nullptr;
    });
}

// Works from the given folder and paths alone, so unlike the search above it needs no running
// document.
PyObject* findMovedFiles(PyObject*, PyObject* args)
{
    return method("findMovedFiles", [&]() -> PyObject* {
        PyObject *instance = nullptr, *folder = nullptr, *pathList = nullptr;
        if (!ky3_py_parse(args, "OOO:Ky3MediaManager", &instance, &folder, &pathList))
            return nullptr;
        std::vector<PexaUniString> pathTexts;
        // The folder must be a str; bytes are refused. This is tested before any path is
        // converted.
        if (ManagerClass::thisClass->native(instance) == nullptr || !PyUnicode_Check(folder) ||
            !textList(pathList, pathTexts))
            return nullptr;
        std::vector<std::string> paths;
        for (const PexaUniString& path : pathTexts)
            paths.push_back(Ky3Utility::uniStringToPath(path));
        const std::vector<std::string> found =
            Ky3Utility::findMovedFiles(Ky3Utility::uniStringToPath(Ky3PlayerTools::pyToUniString(folder)), paths);
        PyObject* list = PyList_New(static_cast<Py_ssize_t>(found.size()));
        for (std::size_t i = 0; list != nullptr && i < found.size(); ++i) {
            // Positions are kept: if found[1] is empty, the list has None at index 1 and found[2]
            // still lands at index 2.
            PyObject* item = found[i].empty() ? Py_NewRef(Py_None)
                                              : Ky3PlayerTools::uniToPyString(Ky3Utility::pathToUniString(found[i]));
            // PyList_SET_ITEM takes over the reference, so nothing is released here. A new list's
            // slots start out null, and None stands in for a failed conversion so that no slot
            // stays that way.
            PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item != nullptr ? item : Py_NewRef(Py_None));
        }
        return list;
    });
}

PyObject* getAttr(PyObject*, PyObject* args)
{
    return method("__getattr__", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3MediaManager", &instance, &name))
            return nullptr;
        Ky3PlayerMediaManagerBase* manager = ManagerClass::thisClass->native(instance);
        // A name other than this one falls through to null, the same result as for a missing
        // manager.
        if (manager != nullptr && ky3_py_name_is(name, "nMediasLoaded"))
            return PyLong_FromLong(manager->getNMediasLoaded());
        return nullptr;
    });
}

// Every assignment is ignored (the value must still be a number).
PyObject* setAttr(PyObject*, PyObject* args)
{
    return method("__setattr__", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr;
        float value = 0.0f;
        ky3_py_parse(args, "OOf:Ky3MediaManager", &instance, &name, &value);
        return nullptr;
    });
}

// The closing row marks the end of the table, so new methods go above it.
PyMethodDef managerMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyMediaManagerClass),
    KY3_PY_METHOD_ROW("flushCache", &onManager<&flushCache>),
    KY3_PY_METHOD_ROW("updateCache", &onManager<&updateCache>),
    KY3_PY_METHOD_ROW("lockCache", &onManager<&lockCache>),
    KY3_PY_METHOD_ROW("unlockCache", &onManager<&unlockCache>),
    KY3_PY_METHOD_ROW("isCacheLocked", &isCacheLocked),
    KY3_PY_METHOD_ROW("removeMediaEverywhere", &removeMediaEverywhere),
    KY3_PY_METHOD_ROW("searchMediaFiles", &searchMediaFiles),
    KY3_PY_METHOD_ROW("findMovedFiles", &findMovedFiles),
    KY3_PY_END_OF_TABLE,
};

// The attribute hooks have a table of their own, passed separately to the base constructor.
PyMethodDef managerAttrMethods[] = {
    KY3_PY_METHOD_ROW("__setattr__", &setAttr),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr),
    KY3_PY_END_OF_TABLE,
};

// The attributes, read and written through the hooks.
PyGetSetDef managerAttributeNames[] = {
    KY3_PY_HOOK_ATTRIBUTE("nMediasLoaded"),
    KY3_PY_END_OF_ATTRIBUTES,
};

} // namespace

Ky3PyMediaManagerClass::Ky3PyMediaManagerClass()
    : Ky3PyClassTail(managerMethods, managerAttrMethods, "Ky3MediaManager")
{
    // The base constructor isn't given the attribute names; they are set here through the
    // inherited member.
    attributes = managerAttributeNames;
}

std::string Ky3PyMediaManagerClass::describe(const void* object) const
{
    // The pointer is cast straight to the manager type, so object must be exactly such a pointer
    // and not null. The const is dropped to call getNMediasLoaded on it.
    auto* manager = static_cast<Ky3PlayerMediaManagerBase*>(const_cast<void*>(object));
    return ")\n\tnMediasLoaded = " + PexaStringTools::long2string(manager->getNMediasLoaded()) + "\n";
}

std::string Ky3PyMediaManagerClass::represent(PyObject*) const
{
    return "<Ky3MediaManager>";
}
