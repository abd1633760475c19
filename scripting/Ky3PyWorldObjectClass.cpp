/*
 * Lets scripts place, turn, scale, hide, relink, order and animate world objects. A call's
 * instance is turned into the native object by native() or alone(); the method then acts on it
 * and, after a change of placement, visibility or linking, refreshes the panel. One table of
 * number attributes serves both the attribute hooks and the descriptors, and angles are converted
 * between the engine's radians and the scripts' degrees on the way through. Methods for media,
 * surface, text and playback are only listed here and come from ky3_world_object_look. When the
 * arguments do not parse or there is no native object, a method ends with null and changes
 * nothing.
 */
#include "Ky3PyWorldObjectClass.h"

#include <algorithm>
#include <cstdint>

#include "Ky3PlayerPanel.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayLayer.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PureWORAbstractMedia.h"
#include "Ky3PyInit.h"
#include "Ky3PyMethodSupport.h"
#include "Ky3PyWorldObjectLook.h"
#include "PexaLayer.h"
#include "PexaStringTools.h"
#include "PexaWorld.h"

namespace {

using WorldObjectClass = Ky3PyWorldObjectClass;

// The three-component fields scripts reach.
enum class Field { Position, Angle, Scale, LocalPosition, LocalAngle, LocalScale };

// Decides for readers and writers alike which fields are converted, so a new angle field has to be
// added here or scripts would see it in radians.
bool inDegrees(Field field)
{
    return field == Field::Angle || field == Field::LocalAngle;
}

// Returns a reference into the object, so the same function serves reading, setting and adding. i
// must be 0, 1 or 2: the local fields index their arrays with it directly, while the other fields
// would take any other value for z.
float& component(Ky3PureWorldObject& object, Field field, int i)
{
    switch (field) {
    case Field::Position:
        return i == 0 ? object.position().x : i == 1 ? object.position().y : object.position().z;
    case Field::Angle:
        return i == 0 ? object.angles().x : i == 1 ? object.angles().y : object.angles().z;
    case Field::Scale:
        return i == 0 ? object.scale.x : i == 1 ? object.scale.y : object.scale.z;
    case Field::LocalPosition:
        return object.localPosition[i];
    case Field::LocalAngle:
        return object.localAngle[i];
    case Field::LocalScale:
        return object.localScale[i];
    }
    // Reached only with a value outside the enumeration; it gives every path a return.
    return object.localScale[i];
}

// A component as scripts see it (degrees for angles).
float scriptValue(Ky3PureWorldObject& object, Field field, int i)
{
    const float value = component(object, field, i);
    return inDegrees(field) ? value * ky3_RadiansToDegrees : value;
}

// The inverse of scriptValue: 180 given for an angle is stored as about 3.14159 and reads back as
// about 180. It does not refresh the panel; the callers do that once the value is stored.
void setScriptValue(Ky3PureWorldObject& object, Field field, int i, float value)
{
    component(object, field, i) = inDegrees(field) ? value * ky3_DegreesToRadians : value;
}

// The attributes of the hooks: the number attributes, each under its names.
struct NumberAttribute {
    // The main spelling, which matches the label that describe prints for the same component.
    const char* name;
    const char* otherName;  // the second spelling, or null
    Field field;
    // The axis within field: 0 for x, 1 for y, 2 for z, as component() expects it.
    int index;
};

// The order matters: worldObjectAttributes refers to these rows by position, for example row 6 for
// "anglex" and row 15 for "localScalex". A row inserted in the middle would shift the descriptors
// after it onto the wrong component.
constexpr NumberAttribute numberAttributes[] = {
    {"x", nullptr, Field::Position, 0},
    {"y", nullptr, Field::Position, 1},
    {"z", nullptr, Field::Position, 2},
    {"scalex", "scaleX", Field::Scale, 0},
    {"scaley", "scaleY", Field::Scale, 1},
    {"scalez", "scaleZ", Field::Scale, 2},
    {"anglex", "angleX", Field::Angle, 0},
    {"angley", "angleY", Field::Angle, 1},
    {"anglez", "angleZ", Field::Angle, 2},
    {"localx", "localX", Field::LocalPosition, 0},
    {"localy", "localY", Field::LocalPosition, 1},
    {"localz", "localZ", Field::LocalPosition, 2},
    {"localAnglex", "localAngleX", Field::LocalAngle, 0},
    {"localAngley", "localAngleY", Field::LocalAngle, 1},
    {"localAnglez", "localAngleZ", Field::LocalAngle, 2},
    {"localScalex", "localScaleX", Field::LocalScale, 0},
    {"localScaley", "localScaleY", Field::LocalScale, 1},
    {"localScalez", "localScaleZ", Field::LocalScale, 2},
};

// Returns a pointer into the static table, so the caller has nothing to free. Null means that the
// name is not a number attribute, and both hooks rely on that to go on or to stop.
const NumberAttribute* findNumberAttribute(PyObject* name)
{
    for (const NumberAttribute& attribute : numberAttributes)
        if (ky3_py_name_is(name, attribute.name) ||
            (attribute.otherName != nullptr && ky3_py_name_is(name, attribute.otherName)))
            return &attribute;
    return nullptr;
}

// The media representation of an object's own, or null.
Ky3PureWORAbstractMedia* mediaRepresentation(Ky3PureWorldObject& object)
{
    // The type tag is tested first and the cast second, so a representation that fails either test
    // counts as having no media.
    if (object.representation == nullptr || object.representation->type != ky3_RepresentationMedia)
        return nullptr;
    return dynamic_cast<Ky3PureWORAbstractMedia*>(object.representation);
}

PyObject* getAttr(PyObject*, PyObject* args)
{
    return ky3_py_method(WorldObjectClass::thisClass, "__getattr__", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        PyObject* name = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3WorldObject", &instance, &name))
            return nullptr;
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance);
        if (object == nullptr)
            return nullptr;
        // The names are tried one after another, and the first match returns. A name that matches
        // none ends with null at the bottom.
        if (ky3_py_name_is(name, "name"))
            return Ky3PlayerTools::uniToPyString(object->name);
        if (const NumberAttribute* attribute = findNumberAttribute(name))
            return PyFloat_FromDouble(scriptValue(*object, attribute->field, attribute->index));
        if (ky3_py_name_is(name, "width"))
            return PyFloat_FromDouble(object->getWidth());
        if (ky3_py_name_is(name, "height"))
            return PyFloat_FromDouble(object->getHeight());
        if (ky3_py_name_is(name, "depth"))
            return PyFloat_FromDouble(object->getDepth());
        if (ky3_py_name_is(name, "type"))
            return Ky3PlayerTools::uniToPyString(object->getTypeDescString());
        if (ky3_py_name_is(name, "mediaName") || ky3_py_name_is(name, "mediaSetName")) {
            Ky3PureWORAbstractMedia* media = mediaRepresentation(*object);
            // The media names exist only with a media representation; for an object that shows
            // something else the attribute has no value.
            if (media == nullptr)
                return nullptr;
            return Ky3PlayerTools::uniToPyString(ky3_py_name_is(name, "mediaName") ? media->mediaName
                                                                                    : media->mediaSetName);
        }
        return nullptr;
    });
}

PyObject* setAttr(PyObject*, PyObject* args)
{
    return ky3_py_method(WorldObjectClass::thisClass, "__setattr__", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr, *value = nullptr;
        if (!ky3_py_parse(args, "OOO:Ky3WorldObject", &instance, &name, &value))
            return nullptr;
        // The name is the one text attribute that can be written, so it is handled before the
        // number conversion. Unlike the numbers, it is stored without a panel refresh.
        if (ky3_py_name_is(name, "name")) {
            const PexaUniString text = Ky3PlayerTools::pyToUniString(value);
            if (Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance))
                object->name = text;
            return nullptr;
        }
        const NumberAttribute* attribute = findNumberAttribute(name);
        // Attributes that can only be read, such as "width" or "type", end here as well, so
        // assigning to them has no effect.
        if (attribute == nullptr)
            return nullptr;
        // The conversion may run a script's own __float__, so the native object is fetched only
        // afterwards and no pointer to it is held across script code.
        const double number = PyFloat_AsDouble(value);
        // -1.0 is both a legal value and PyFloat_AsDouble's error mark. Only a pending Python
        // error tells them apart, so assigning -1 still works.
        if (number == -1.0 && PyErr_Occurred() != nullptr)
            return nullptr;
        if (Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance)) {
            setScriptValue(*object, attribute->field, attribute->index, static_cast<float>(number));
            object->panelRefresh();
        }
        return nullptr;
    });
}

// The methods that move, turn and size: the given coordinates set or are
// added to a field; nothing (and no refresh) without a coordinate.
template <Field field, bool add>
PyObject* changeField(PyObject*, PyObject* args)
{
    // Every instantiation reports itself under this one name, whichever script method was called.
    return ky3_py_method(WorldObjectClass::thisClass, "coordinates", [&]() -> PyObject* {
        float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        // The reader takes up to four coordinates but a field has three, so a fourth is dropped.
        // Without the cap, component() would be asked for index 3.
        const int count = std::min(Ky3PyAbstractClass::args_extract_first_4_coords(args, values), 3);
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(ky3_py_instance(args));
        if (object == nullptr || count <= 0)
            return nullptr;
        for (int i = 0; i < count; ++i) {
            // Only the given axes change: setPosition with 5 and 6 leaves z alone, and setScale
            // with one number changes the x scale only. For rotate, 90 becomes about 1.5708 and is
            // added to the stored angle.
            const float value = inDegrees(field) ? values[i] * ky3_DegreesToRadians : values[i];
            float& target = component(*object, field, i);
            target = add ? target + value : value;
        }
        // One refresh after the loop covers all the axes.
        object->panelRefresh();
        return nullptr;
    });
}

// For methods that take nothing but the instance. Null covers both arguments that do not parse and
// an instance without a native object, so the callers need a single test.
Ky3PureWorldObject* alone(PyObject* args)
{
    return WorldObjectClass::thisClass->alone(args);
}

// Saves the methods below from repeating the class in each call to ky3_py_method.
template <class Body>
PyObject* method(const char* name, Body&& body)
{
    return ky3_py_method(WorldObjectClass::thisClass, name, std::forward<Body>(body));
}

PyObject* release(PyObject*, PyObject* args)
{
    return method("release", [&]() -> PyObject* {
        // panel is reached through the play type, so an object of another kind gives null from the
        // cast and is left alone. The panel does the releasing, and object is not used after that
        // call.
        auto* object = dynamic_cast<Ky3PurePlayWorldObject*>(alone(args));
        if (object != nullptr && object->panel != nullptr)
            object->panel->releaseWorldObject(object);
        return nullptr;
    });
}

PyObject* show(PyObject*, PyObject* args)
{
    return method("show", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        if (object != nullptr && object->hide_count != 0) {
            // One show undoes any number of hides: a count of 3 is first cut to 1, so that a
            // single hide(false) is enough. An object that is not hidden is skipped, which also
            // spares the refresh.
            object->hide_count = 1;
            object->hide(false);
            object->panelRefresh();
        }
        return nullptr;
    });
}

PyObject* hide(PyObject*, PyObject* args)
{
    return method("hide", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        // Hides from scripts do not stack: once the count is above 0, another call does nothing.
        if (object != nullptr && object->hide_count == 0) {
            object->hide(true);
            object->panelRefresh();
        }
        return nullptr;
    });
}

PyObject* visible(PyObject*, PyObject* args)
{
    return method("visible", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        int extended = 0;
        if (!ky3_py_parse(args, "Oi:Ky3WorldObject", &instance, &extended))
            return nullptr;
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance);
        if (object == nullptr)
            return nullptr;
        // With 0 the answer depends on the object's own hide count alone; with any other number it
        // is left to getvisible_extend().
        const bool shows = extended != 0 ? object->getvisible_extend() : object->hide_count == 0;
        return PyLong_FromLong(shows ? 1 : 0);
    });
}

// Whether element is container itself or lies below it.
bool isWithin(const PexaElement* element, const PexaElement* container)
{
    // Climbs from element to the root, starting with element itself, so an element lies within
    // itself. A null element gives false. The climb ends only because the parent chain has no
    // loop, which linkToWorldObject preserves.
    for (const PexaElement* e = element; e != nullptr; e = e->parent)
        if (e == container)
            return true;
    return false;
}

PyObject* linkToWorldObject(PyObject*, PyObject* args)
{
    return method("linkToWorldObject", [&]() -> PyObject* {
        PyObject *instance = nullptr, *other = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3WorldObject", &instance, &other))
            return nullptr;
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance);
        // The second argument is extracted against the world object class. The cast names
        // Ky3PureWorldObject because that is the type in which these wrappers hold their pointer.
        // The test below turns down the object itself and anything beneath it: if B lies under A,
        // A cannot be linked to B.
        auto* container = static_cast<Ky3PureWorldObject*>(
            Ky3PyAbstractClass::args_extract_cppobject(other, WorldObjectClass::thisClass));
        // The element tree stays a tree, inside one world.
        if (object == nullptr || container == nullptr || isWithin(container, object) ||
            container->world != object->world)
            return nullptr;
        // The layer is given up before the new parent is set, because a sub-object belongs to its
        // container and has no layer of its own.
        object->unlink_layer();
        object->link(container);
        object->panelRefresh();
        return nullptr;
    });
}

PyObject* linkToRoot(PyObject*, PyObject* args)
{
    return method("linkToRoot", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        // An object without a parent is already at the top, so there is nothing to do and its
        // layer stays as it is.
        if (object == nullptr || object->parent == nullptr || object->world == nullptr)
            return nullptr;
        // Must be read before link(), which replaces the parent that the layer is taken from.
        PexaLayer* layer = object->parent->layer;
        object->link(object->world);
        object->link_layer(layer);
        object->panelRefresh();
        return nullptr;
    });
}

// The play layer an instance of the layer class wraps, or null.
Ky3PurePlayLayer* playLayerOf(PyObject* instance)
{
    // The layer class is looked up by name at each call; until it is registered, no instance
    // counts as a layer.
    Ky3PyAbstractClass* layerClass = Ky3PyInit::findClass(Ky3PurePlayLayer::scriptClassName);
    if (layerClass == nullptr)
        return nullptr;
    // Layer wrappers point at the layer's supervisor part.
    void* native = Ky3PyAbstractClass::args_extract_cppobject(instance, layerClass);
    // The casts go in two steps because a void pointer has to return to the type it was stored
    // from. Only the second step can adjust the address from the supervisor part to the whole
    // layer. Null stays null through both.
    return static_cast<Ky3PurePlayLayer*>(static_cast<Ky3PyHandlerSupervisor*>(native));
}

PyObject* linkToLayer(PyObject*, PyObject* args)
{
    return method("linkToLayer", [&]() -> PyObject* {
        PyObject *instance = nullptr, *layerInstance = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3WorldObject", &instance, &layerInstance))
            return nullptr;
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance);
        Ky3PurePlayLayer* target = playLayerOf(layerInstance);
        if (object == nullptr || target == nullptr || target->layer == nullptr)
            return nullptr;
        // A sub-object has no layer: its own world is the one compared.
        PexaWorld* world = object->layer != nullptr ? object->layer->world : object->world;
        if (world == nullptr || world != target->layer->world)
            return nullptr;
        // Linking to the world first takes the object out of any container; after that it can join
        // the layer as a top-level object.
        object->link(world);
        object->link_layer(target->layer);
        object->panelRefresh();
        return nullptr;
    });
}

// A new wrapper of element when it is a play world object, else null.
PyObject* wrap(PexaElement* element)
{
    // dynamic_cast passes null through, so getSuperWorldObject can hand over a null parent without
    // a test of its own.
    auto* object = dynamic_cast<Ky3PurePlayWorldObject*>(element);
    return object != nullptr ? object->create_handle_instance() : nullptr;
}

PyObject* getSuperWorldObject(PyObject*, PyObject* args)
{
    return method("getSuperWorldObject", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        return object != nullptr ? wrap(object->parent) : nullptr;
    });
}

PyObject* getLayer(PyObject*, PyObject* args)
{
    return method("getLayer", [&]() -> PyObject* {
        auto* object = dynamic_cast<Ky3PurePlayWorldObject*>(alone(args));
        // A sub-object has no layer and so gets no answer here, even when its container is in one.
        if (object == nullptr || object->layer == nullptr || object->panel == nullptr)
            return nullptr;
        // The object knows only the engine's layer; the panel finds the play layer that goes with
        // it, and only that one can make a wrapper.
        Ky3PurePlayLayer* layer = object->panel->findLayer(object->layer);
        return layer != nullptr ? layer->create_handle_instance() : nullptr;
    });
}

PyObject* getSubWorldObjects(PyObject*, PyObject* args)
{
    return method("getSubWorldObjects", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        if (object == nullptr)
            return nullptr;
        // Collect first: making wrappers runs script code.
        std::vector<Ky3PurePlayWorldObject*> subObjects;
        // Looks at direct children only and keeps their order. Elements that are not play world
        // objects are left out.
        for (PexaElement* element : object->elements)
            if (auto* sub = dynamic_cast<Ky3PurePlayWorldObject*>(element))
                subObjects.push_back(sub);
        return ky3_py_wrapper_list(subObjects);
    });
}

// (instance, int) for the list positions.
Ky3PureWorldObject* withInteger(PyObject* args, int& value)
{
    // When the parse fails, value may not have been set, so callers may use it only if the
    // returned object is not null.
    PyObject* instance = nullptr;
    if (!ky3_py_parse(args, "Oi:Ky3WorldObject", &instance, &value))
        return nullptr;
    return WorldObjectClass::thisClass->native(instance);
}

PyObject* setListPositionInLayer(PyObject*, PyObject* args)
{
    return method("setListPositionInLayer", [&]() -> PyObject* {
        int position = 0;
        if (Ky3PureWorldObject* object = withInteger(args, position))
            object->setPositionInLayer(position);
        return nullptr;
    });
}

PyObject* getListPositionInLayer(PyObject*, PyObject* args)
{
    return method("getListPositionInLayer", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        return object != nullptr ? PyLong_FromLong(object->getPositionInLayer()) : nullptr;
    });
}

PyObject* setListPositionInSuperObject(PyObject*, PyObject* args)
{
    return method("setListPositionInSuperObject", [&]() -> PyObject* {
        int position = 0;
        Ky3PureWorldObject* object = withInteger(args, position);
        // The position counts within the container when there is one. A top-level object has none,
        // so the call then acts like setListPositionInLayer; the getter below makes the same
        // choice, which keeps the two in step.
        if (object != nullptr && object->parent != nullptr)
            object->setPositionInContainer(position);
        else if (object != nullptr)
            object->setPositionInLayer(position);
        return nullptr;
    });
}

PyObject* getListPositionInSuperObject(PyObject*, PyObject* args)
{
    return method("getListPositionInSuperObject", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        if (object == nullptr)
            return nullptr;
        return PyLong_FromLong(object->parent != nullptr ? object->getPositionInContainer()
                                                         : object->getPositionInLayer());
    });
}

PyObject* waitReady(PyObject*, PyObject* args)
{
    return method("waitReady", [&]() -> PyObject* {
        if (Ky3PureWorldObject* object = alone(args))
            object->waitReady();
        return nullptr;
    });
}

PyObject* isReady(PyObject*, PyObject* args)
{
    return method("isReady", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        // Readiness is given as the number 1 or 0, as visible does, and not as a Python bool.
        return object != nullptr ? PyLong_FromLong(object->isReady() ? 1 : 0) : nullptr;
    });
}

PyObject* recordKeyFramesAtTime(PyObject*, PyObject* args)
{
    return method("recordKeyFramesAtTime", [&]() -> PyObject* {
        // The tuple is read by hand so that the time can be a float or an integer. The size must
        // be checked first, because PyTuple_GET_ITEM tests no bounds. The items are borrowed
        // references and are not released here.
        if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) != 3)
            return nullptr;
        PyObject* timeItem = PyTuple_GET_ITEM(args, 1);
        double time = 0.0;
        if (PyFloat_Check(timeItem)) {
            time = PyFloat_AS_DOUBLE(timeItem);
        } else {
            // -1 is a legal time as well as the error mark of PyLong_AsLong, so the pending error
            // decides. The flag below is checked in the same way.
            const long whole = PyLong_AsLong(timeItem);
            if (whole == -1 && PyErr_Occurred() != nullptr)
                return nullptr;
            time = static_cast<double>(whole);
        }
        const long flag = PyLong_AsLong(PyTuple_GET_ITEM(args, 2));
        if (flag == -1 && PyErr_Occurred() != nullptr)
            return nullptr;
        // The object is fetched last, after the conversions, which can run script code. Any flag
        // other than 0 counts as true.
        if (Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(PyTuple_GET_ITEM(args, 0)))
            object->recordKeyframes(time, flag != 0);
        return nullptr;
    });
}

PyObject* applyKeyFramesAtTime(PyObject*, PyObject* args)
{
    return method("applyKeyFramesAtTime", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        double time = 0.0;
        // "d" accepts integers as well as floats, so no reading by hand is needed here.
        if (!ky3_py_parse(args, "Od:Ky3WorldObject", &instance, &time))
            return nullptr;
        if (Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance))
            object->applyKeyframes(time);
        return nullptr;
    });
}

PyObject* getTimeLine(PyObject*, PyObject* args)
{
    return method("getTimeLine", [&]() -> PyObject* {
        Ky3PureWorldObject* object = alone(args);
        // The caller needs a reference of its own. Without Py_NewRef, the script dropping its
        // result would use up a reference that it was never given.
        return object != nullptr ? Py_NewRef(object->getTimeLineAsPy()) : nullptr;
    });
}

// Rows made by row() take their function from ky3_world_object_look by name; the others point to
// functions above. Some names share one function: setRotate and setAngle are the same, and so are
// setLocalRotate and setLocalAngle. The parentheses around changeField keep its template comma
// from splitting the macro's arguments.
PyMethodDef worldObjectMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyWorldObjectClass),
    KY3_PY_METHOD_ROW("release", &release),
    ky3_world_object_look::row("setMedia"),
    ky3_world_object_look::row("representMedia"),
    ky3_world_object_look::row("representMirror"),
    ky3_world_object_look::row("representText"),
    ky3_world_object_look::row("representNull"),
    ky3_world_object_look::row("representCanvas"),
    ky3_world_object_look::row("representCamera"),
    ky3_world_object_look::row("representVideoCapture"),
    ky3_world_object_look::row("representSimpleShape"),
    ky3_world_object_look::row("setSurfaceTransparency"),
    ky3_world_object_look::row("getSurfaceTransparency"),
    ky3_world_object_look::row("setSurfaceColorModulate"),
    ky3_world_object_look::row("getSurfaceColorModulate"),
    ky3_world_object_look::row("setSurfaceColorAdditive"),
    ky3_world_object_look::row("getSurfaceColorAdditive"),
    ky3_world_object_look::row("setSurfaceBlendFunc"),
    ky3_world_object_look::row("setSurfaceBlendFuncSeparate"),
    ky3_world_object_look::row("setSurfaceBlendEquation"),
    ky3_world_object_look::row("getSurfaceBlendFuncSrc"),
    ky3_world_object_look::row("getSurfaceBlendFuncDest"),
    ky3_world_object_look::row("getSurfaceBlendFuncSrcAlpha"),
    ky3_world_object_look::row("getSurfaceBlendFuncDestAlpha"),
    ky3_world_object_look::row("getSurfaceBlendEquation"),
    ky3_world_object_look::row("representationModified"),
    KY3_PY_METHOD_ROW("translate", (&changeField<Field::Position, true>)),
    KY3_PY_METHOD_ROW("rotate", (&changeField<Field::Angle, true>)),
    KY3_PY_METHOD_ROW("setPosition", (&changeField<Field::Position, false>)),
    KY3_PY_METHOD_ROW("setRotate", (&changeField<Field::Angle, false>)),
    KY3_PY_METHOD_ROW("setAngle", (&changeField<Field::Angle, false>)),
    KY3_PY_METHOD_ROW("localTranslate", (&changeField<Field::LocalPosition, true>)),
    KY3_PY_METHOD_ROW("localRotate", (&changeField<Field::LocalAngle, true>)),
    KY3_PY_METHOD_ROW("setLocalPosition", (&changeField<Field::LocalPosition, false>)),
    KY3_PY_METHOD_ROW("setLocalRotate", (&changeField<Field::LocalAngle, false>)),
    KY3_PY_METHOD_ROW("setLocalAngle", (&changeField<Field::LocalAngle, false>)),
    KY3_PY_METHOD_ROW("show", &show),
    KY3_PY_METHOD_ROW("hide", &hide),
    KY3_PY_METHOD_ROW("visible", &visible),
    KY3_PY_METHOD_ROW("linkToWorldObject", &linkToWorldObject),
    KY3_PY_METHOD_ROW("linkToRoot", &linkToRoot),
    KY3_PY_METHOD_ROW("linkToLayer", &linkToLayer),
    KY3_PY_METHOD_ROW("getSuperWorldObject", &getSuperWorldObject),
    KY3_PY_METHOD_ROW("getLayer", &getLayer),
    KY3_PY_METHOD_ROW("setScale", (&changeField<Field::Scale, false>)),
    KY3_PY_METHOD_ROW("setLocalScale", (&changeField<Field::LocalScale, false>)),
    ky3_world_object_look::row("setAttributes"),
    ky3_world_object_look::row("getAttributes"),
    KY3_PY_METHOD_ROW("getSubWorldObjects", &getSubWorldObjects),
    ky3_world_object_look::row("setTimeRate"),
    ky3_world_object_look::row("getTimeRate"),
    ky3_world_object_look::row("setTimeSelectionNoTimeChange"),
    ky3_world_object_look::row("setTimeSelection"),
    ky3_world_object_look::row("getTimeSelectionStart"),
    ky3_world_object_look::row("getTimeSelectionEnd"),
    ky3_world_object_look::row("setSoundVolume"),
    ky3_world_object_look::row("getSoundVolume"),
    ky3_world_object_look::row("setSoundBalance"),
    ky3_world_object_look::row("getSoundBalance"),
    ky3_world_object_look::row("setTimeRateAutoReverse"),
    ky3_world_object_look::row("getTimeRateAutoReverse"),
    ky3_world_object_look::row("setTimeLoop"),
    ky3_world_object_look::row("getTimeLoop"),
    ky3_world_object_look::row("setTimePosition"),
    ky3_world_object_look::row("getTimePosition"),
    ky3_world_object_look::row("getTimeLength"),
    KY3_PY_METHOD_ROW("waitReady", &waitReady),
    KY3_PY_METHOD_ROW("isReady", &isReady),
    ky3_world_object_look::row("setSurfacePixelFilters"),
    ky3_world_object_look::row("removeSurfacePixelFilters"),
    KY3_PY_METHOD_ROW("setListPositionInLayer", &setListPositionInLayer),
    KY3_PY_METHOD_ROW("getListPositionInLayer", &getListPositionInLayer),
    KY3_PY_METHOD_ROW("setListPositionInSuperObject", &setListPositionInSuperObject),
    KY3_PY_METHOD_ROW("getListPositionInSuperObject", &getListPositionInSuperObject),
    ky3_world_object_look::row("setText"),
    ky3_world_object_look::row("getText"),
    ky3_world_object_look::row("setTextAttributes"),
    ky3_world_object_look::row("getTextAttributes"),
    KY3_PY_METHOD_ROW("recordKeyFramesAtTime", &recordKeyFramesAtTime),
    KY3_PY_METHOD_ROW("applyKeyFramesAtTime", &applyKeyFramesAtTime),
    KY3_PY_METHOD_ROW("getTimeLine", &getTimeLine),
    ky3_world_object_look::row("setSurfaceFiltering"),
    ky3_world_object_look::row("getSurfaceFilteringMag"),
    ky3_world_object_look::row("getSurfaceFilteringMin"),
    ky3_world_object_look::row("setMirrorAttributes"),
    ky3_world_object_look::row("getMirrorAttributes"),
    ky3_world_object_look::row("attachTransformer"),
    ky3_world_object_look::row("removeTransformer"),
    ky3_world_object_look::row("getTransformer"),
    ky3_world_object_look::row("updateTransformer"),
    ky3_world_object_look::row("getPostTransformerWidth"),
    ky3_world_object_look::row("getPostTransformerHeight"),
    ky3_world_object_look::row("getPostTransformerDepth"),
    KY3_PY_END_OF_TABLE,
};

// The hooks stand in a table of their own because the constructor passes them separately from the
// ordinary methods.
PyMethodDef worldObjectAttrMethods[] = {
    KY3_PY_METHOD_ROW("__setattr__", &setAttr),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr),
    KY3_PY_END_OF_TABLE,
};

// The number attributes as descriptors, each spelling of its own, with the
// hook's conversion: a float in degrees for angles; an assignment converts as
// PyFloat_AsDouble does, ignores anything else and refreshes the panel.
PyObject* getNumber(PyObject* instance, void* closure)
{
    return ky3_py_method(WorldObjectClass::thisClass, "__getattr__", [&]() -> PyObject* {
        // closure is the table row that NUMBER_ATTRIBUTE stored in the descriptor, so no name has
        // to be searched for as in getAttr.
        const auto* attribute = static_cast<const NumberAttribute*>(closure);
        Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance);
        return object != nullptr ? PyFloat_FromDouble(scriptValue(*object, attribute->field, attribute->index))
                                 : nullptr;
    });
}

int setNumber(PyObject* instance, PyObject* value, void* closure)
{
    // A descriptor's setter returns an int, so the object that ky3_py_method returns has no taker
    // and is released here. Py_DECREF does not accept null, so this relies on getting an object
    // back even when the body returns null.
    Py_DECREF(ky3_py_method(WorldObjectClass::thisClass, "__setattr__", [&]() -> PyObject* {
        const auto* attribute = static_cast<const NumberAttribute*>(closure);
        float number = 0.0f;
        if (!ky3_py_float_value(value, number))
            return nullptr;
        if (Ky3PureWorldObject* object = WorldObjectClass::thisClass->native(instance)) {
            setScriptValue(*object, attribute->field, attribute->index, number);
            object->panelRefresh();
        }
        return nullptr;
    }));
    // Success is reported in every case, so a value that does not convert leaves the attribute
    // unchanged without failing the assignment.
    return 0;
}

// index is a position in numberAttributes, and name must be one of the two spellings in that row;
// the compiler does not check that they match. The const_cast is needed because closure is a plain
// void pointer, and both functions only read through it.
#define NUMBER_ATTRIBUTE(name, index)                                                                               \
    {name, &getNumber, &setNumber, nullptr, const_cast<NumberAttribute*>(&numberAttributes[index])}

// Both spellings of a number point to the same row, so "scalex" and "scaleX" read and write the
// same float. The hook entries are for attributes that are not a component of a Field and so have
// no row to point to.
PyGetSetDef worldObjectAttributes[] = {
    KY3_PY_HOOK_ATTRIBUTE("name"),
    NUMBER_ATTRIBUTE("x", 0),
    NUMBER_ATTRIBUTE("y", 1),
    NUMBER_ATTRIBUTE("z", 2),
    NUMBER_ATTRIBUTE("scalex", 3),
    NUMBER_ATTRIBUTE("scaleX", 3),
    NUMBER_ATTRIBUTE("scaley", 4),
    NUMBER_ATTRIBUTE("scaleY", 4),
    NUMBER_ATTRIBUTE("scalez", 5),
    NUMBER_ATTRIBUTE("scaleZ", 5),
    NUMBER_ATTRIBUTE("anglex", 6),
    NUMBER_ATTRIBUTE("angleX", 6),
    NUMBER_ATTRIBUTE("angley", 7),
    NUMBER_ATTRIBUTE("angleY", 7),
    NUMBER_ATTRIBUTE("anglez", 8),
    NUMBER_ATTRIBUTE("angleZ", 8),
    NUMBER_ATTRIBUTE("localx", 9),
    NUMBER_ATTRIBUTE("localX", 9),
    NUMBER_ATTRIBUTE("localy", 10),
    NUMBER_ATTRIBUTE("localY", 10),
    NUMBER_ATTRIBUTE("localz", 11),
    NUMBER_ATTRIBUTE("localZ", 11),
    NUMBER_ATTRIBUTE("localAnglex", 12),
    NUMBER_ATTRIBUTE("localAngleX", 12),
    NUMBER_ATTRIBUTE("localAngley", 13),
    NUMBER_ATTRIBUTE("localAngleY", 13),
    NUMBER_ATTRIBUTE("localAnglez", 14),
    NUMBER_ATTRIBUTE("localAngleZ", 14),
    NUMBER_ATTRIBUTE("localScalex", 15),
    NUMBER_ATTRIBUTE("localScaleX", 15),
    NUMBER_ATTRIBUTE("localScaley", 16),
    NUMBER_ATTRIBUTE("localScaleY", 16),
    NUMBER_ATTRIBUTE("localScalez", 17),
    NUMBER_ATTRIBUTE("localScaleZ", 17),
    KY3_PY_HOOK_ATTRIBUTE("width"),
    KY3_PY_HOOK_ATTRIBUTE("height"),
    KY3_PY_HOOK_ATTRIBUTE("depth"),
    KY3_PY_HOOK_ATTRIBUTE("type"),
    KY3_PY_HOOK_ATTRIBUTE("mediaName"),
    KY3_PY_HOOK_ATTRIBUTE("mediaSetName"),
    KY3_PY_END_OF_ATTRIBUTES,
};

#undef NUMBER_ATTRIBUTE

// Gives all the numbers in describe the same format.
std::string number(double value)
{
    return PexaStringTools::double2string(value);
}

} // namespace

// The script name is taken from Ky3PurePlayWorldObject, so class and object share one definition
// of it.
Ky3PyWorldObjectClass::Ky3PyWorldObjectClass()
    : Ky3PyClassTail(worldObjectMethods, worldObjectAttrMethods, Ky3PurePlayWorldObject::scriptClassName, true)
{
    attributes = worldObjectAttributes;
}

Ky3PyHandlerSupervisor* Ky3PyWorldObjectClass::find_handle_supervisor(Ky3_CPP_PyObject* holder)
{
    if (holder == nullptr || holder->cppObject == nullptr)
        return nullptr;
    // The pointer was stored as a Ky3PureWorldObject, so it must return to that type before the
    // dynamic_cast. An object that is not a play world object has no supervisor and gives null.
    // The return converts to the supervisor base and adjusts the address if needed.
    auto* object = static_cast<Ky3PureWorldObject*>(holder->cppObject);
    return dynamic_cast<Ky3PurePlayWorldObject*>(object);
}

std::string Ky3PyWorldObjectClass::describe(const void* native) const
{
    // The getters are not const: describe reads through them.
    auto& object = *static_cast<Ky3PureWorldObject*>(const_cast<void*>(native));
    std::string text = "):\n\ttype = " + Ky3PlayerTools::convertUniString(object.getTypeDescString());
    text += "\n\tname = " + Ky3PlayerTools::convertUniString(object.name);
    // Label and axis together give the attribute's main spelling: "" with "x" gives "x", and
    // "localAngle" with "y" gives "localAngley".
    const struct {
        const char* label;
        Field field;
    } lines[] = {{"", Field::Position},       {"angle", Field::Angle},           {"scale", Field::Scale},
                 {"local", Field::LocalPosition}, {"localAngle", Field::LocalAngle}, {"localScale", Field::LocalScale}};
    const char* axes[] = {"x", "y", "z"};
    // Values go through scriptValue, so angles are printed in degrees, just as the attributes
    // return them.
    for (const auto& line : lines)
        for (int i = 0; i < 3; ++i)
            text += std::string("\n\t") + line.label + axes[i] + " = " + number(scriptValue(object, line.field, i));
    text += "\n\twidth = " + number(object.getWidth());
    text += "\n\theight = " + number(object.getHeight());
    text += "\n\tdepth = " + number(object.getDepth());
    // The surface lines are left out for an object without a representation.
    if (Ky3PureWorldObjectRepresentation* representation = object.representation) {
        text += "\n\tsurface blend func = (" + Ky3PlayerTools::blendToString(representation->getSurfaceBlendFuncSrc()) +
                "," + Ky3PlayerTools::blendToString(representation->getSurfaceBlendFuncDest()) + ")";
        // Starts as all ones, so a component that the call does not fill is printed as 1.
        float modulate[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        representation->getSurfaceColorModulate(modulate);
        text += "\n\tsurface color modulate = (" + number(modulate[0]) + "," + number(modulate[1]) + "," +
                number(modulate[2]) + "," + number(modulate[3]) + ")";
    }
    // Each entry begins with its own line break, so only the last line still needs one.
    return text + "\n";
}

std::string Ky3PyWorldObjectClass::represent(PyObject* instance) const
{
    // A null instance is not passed on to native(); it gets the same short text as an instance
    // without an object.
    const Ky3PureWorldObject* object = instance != nullptr ? native(instance) : nullptr;
    if (object == nullptr)
        return "<Ky3WorldObject>";
    return "<Ky3WorldObject: " + Ky3PlayerTools::convertUniString(object->name) + ">";
}

Ky3PureWorldObject* Ky3PyWorldObjectClass::native(PyObject* instance) const
{
    // py2cpp_object is cast straight to Ky3PureWorldObject, so wrappers of this class must be made
    // with a pointer of exactly that type; a pointer to a derived object stored as such could give
    // a wrong address.
    return static_cast<Ky3PureWorldObject*>(py2cpp_object(instance));
}

Ky3PureWorldObject* Ky3PyWorldObjectClass::alone(PyObject* args) const
{
    PyObject* instance = nullptr;
    // The format allows the instance and nothing else, so a call with an extra argument fails the
    // parse and the method does nothing.
    if (!ky3_py_parse(args, "O:Ky3WorldObject", &instance))
        return nullptr;
    return native(instance);
}
