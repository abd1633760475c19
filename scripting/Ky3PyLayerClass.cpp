/*
 * Gives scripts access to the engine layer behind a Ky3PurePlayLayer. Small functions that read or
 * change one PexaLayer field are plugged as template arguments into shared handlers (simple,
 * getter, setColour, keywordSetter, numberSetter, setRect), which do the parsing, the lookup of
 * the layer and the redraw. native is the common gate: it yields null for a wrapper whose layer is
 * gone, and the handlers then do nothing. Setters store the value first and refresh the panel
 * afterwards. layerMethods binds script names to these instantiations, so a new setting usually
 * needs one small function and one row.
 */
#include "Ky3PyLayerClass.h"

#include <cmath>
#include <string>
#include <vector>

#include "Ky3PlayerPanel.h"
#include "Ky3PlayerTools.h"
#include "Ky3PurePlayLayer.h"
#include "Ky3PurePlayWorldObject.h"
#include "Ky3PyInit.h"
#include "Ky3PyMethodSupport.h"
#include "Ky3PyRectClass.h"
#include "PexaLayer.h"

namespace {

using LayerClass = Ky3PyLayerClass;

// The name given here is not always the script's method name: shared handlers pass a general label
// such as "layer setting" or "number".
template <class Body>
PyObject* method(const char* name, Body&& body)
{
    return ky3_py_method(LayerClass::thisClass, name, std::forward<Body>(body));
}

// The play layer of (instance) alone ("O:").
Ky3PurePlayLayer* alone(PyObject* args)
{
    // The result comes from native, so a non-null play layer also has its engine layer, and
    // callers use playLayer->layer without testing it again.
    PyObject* instance = nullptr;
    if (!ky3_py_parse(args, "O:Ky3Layer", &instance))
        return nullptr;
    return LayerClass::thisClass->native(instance);
}

// The panel of a play layer is drawn again.
void refresh(Ky3PurePlayLayer* playLayer)
{
    // A layer may have no panel; the new setting is then stored and no redraw is asked for. The
    // play layer itself must not be null.
    if (playLayer->panel != nullptr)
        playLayer->panel->refresh();
}

PyObject* colourList(const PexaFARGBColor& colour)
{
    // The order is red, green, blue, alpha, the same order in which setColour reads its
    // components, so a list read here can be compared item by item with what was set.
    return Py_BuildValue("[dddd]", static_cast<double>(colour.red), static_cast<double>(colour.green),
                         static_cast<double>(colour.blue), static_cast<double>(colour.alpha));
}

PyObject* getAttr(PyObject*, PyObject* args)
{
    return method("__getattr__", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr;
        // The name is compared only after the parse has filled it; the order of the two tests
        // matters. An attribute other than "name" gives null.
        if (!ky3_py_parse(args, "OO:Ky3Layer", &instance, &name) || !ky3_py_name_is(name, "name"))
            return nullptr;
        Ky3PurePlayLayer* playLayer = LayerClass::thisClass->native(instance);
        if (playLayer == nullptr)
            return nullptr;
        // The engine keeps the name as a std::string, so it is converted to a PexaUniString first
        // and then to a Python string.
        return Ky3PlayerTools::uniToPyString(Ky3PlayerTools::convertToUniString(playLayer->layer->name.c_str()));
    });
}

PyObject* setAttr(PyObject*, PyObject* args)
{
    return method("__setattr__", [&]() -> PyObject* {
        PyObject *instance = nullptr, *name = nullptr, *value = nullptr;
        std::string text;
        // The value must be convertible to text; otherwise the old name stays. Another attribute
        // name is ignored in the same way.
        if (!ky3_py_parse(args, "OOO:Ky3Layer", &instance, &name, &value) || !ky3_py_name_is(name, "name") ||
            !ky3_py_text(value, text))
            return nullptr;
        if (Ky3PurePlayLayer* playLayer = LayerClass::thisClass->native(instance))
            playLayer->layer->name = text;
        return nullptr;
    });
}

// Hands the layer back to its panel; without a panel nothing happens. playLayer is not touched
// after releaseLayer, which may have ended its life, and for that reason there is no refresh here.
PyObject* release(PyObject*, PyObject* args)
{
    return method("release", [&]() -> PyObject* {
        Ky3PurePlayLayer* playLayer = alone(args);
        if (playLayer != nullptr && playLayer->panel != nullptr)
            playLayer->panel->releaseLayer(playLayer);
        return nullptr;
    });
}

// The methods of the instance alone that change the engine layer: change,
// then a refresh when refreshes is true.
template <void (*change)(PexaLayer&), bool refreshes>
PyObject* simple(PyObject*, PyObject* args)
{
    // One body serves all the on/off methods; change and refreshes are fixed at compile time, so
    // each row of the table gets its own function with the signature Python expects.
    return method("layer setting", [&]() -> PyObject* {
        Ky3PurePlayLayer* playLayer = alone(args);
        if (playLayer == nullptr)
            return nullptr;
        change(*playLayer->layer);
        // With refreshes false, as for disableClippingRect and disableFog, the flag is stored and
        // the panel is not asked to redraw.
        if (refreshes)
            refresh(playLayer);
        return nullptr;
    });
}

// The engine flag is negative: enabling clears pxlayerf_NoSubClipping and disabling sets it.
void enableSubClipping(PexaLayer& layer)
{
    // The flag is widened to uint32_t before the complement, so ~ gives an unsigned 32-bit mask
    // that clears one flag and keeps the others. If the flag were 4, attributes of 6 would become
    // 2.
    layer.attributes &= ~uint32_t{pxlayerf_NoSubClipping};
}
void disableSubClipping(PexaLayer& layer)
{
    layer.attributes |= pxlayerf_NoSubClipping;
}
// The viewport switch is a bit of attributes, the same word that setAttributes rewrites, whereas
// the clipping and fog switches are separate bools.
void enableViewportRect(PexaLayer& layer)
{
    layer.attributes |= pxlayerf_OwnViewportRect;
}
void disableViewportRect(PexaLayer& layer)
{
    layer.attributes &= ~uint32_t{pxlayerf_OwnViewportRect};
}
// Switches the use of the stored rectangle; clipping_rect keeps its value, so it can be set before
// or after enabling.
void enableClippingRect(PexaLayer& layer)
{
    layer.clipping_rect_enabled = true;
}
void disableClippingRect(PexaLayer& layer)
{
    layer.clipping_rect_enabled = false;
}
void enableFog(PexaLayer& layer)
{
    layer.fog_enabled = true;
}
void disableFog(PexaLayer& layer)
{
    layer.fog_enabled = false;
}

// The methods of the instance alone that read the engine layer.
template <PyObject* (*read)(PexaLayer&)>
PyObject* getter(PyObject*, PyObject* args)
{
    // The test for a dead layer is made once here, so each read function can take a reference and
    // assume a live engine layer.
    return method("layer query", [&]() -> PyObject* {
        Ky3PurePlayLayer* playLayer = alone(args);
        return playLayer != nullptr ? read(*playLayer->layer) : nullptr;
    });
}

// Scripts get the integer 1 or 0, not True or False.
PyObject* flagAnswer(bool on)
{
    return PyLong_FromLong(on ? 1 : 0);
}
PyObject* readClearColor(PexaLayer& layer)
{
    return colourList(layer.clear_color);
}
PyObject* readAmbient(PexaLayer& layer)
{
    return colourList(layer.light_global_ambient);
}
PyObject* readFogColor(PexaLayer& layer)
{
    return colourList(layer.fog_color);
}
PyObject* readZBufferFunc(PexaLayer& layer)
{
    return PyUnicode_FromString(Ky3PlayerTools::zbufferFuncToString(layer.zbuffer_func).c_str());
}
PyObject* readFarClip(PexaLayer& layer)
{
    return PyFloat_FromDouble(layer.far_clip);
}
PyObject* readNearClip(PexaLayer& layer)
{
    return PyFloat_FromDouble(layer.near_clip);
}
// A projection type other than orthographic is reported as "PERSPECTIVE". This matches
// setProjection, which stores the field-of-view type for a word other than "ORTHO".
PyObject* readProjection(PexaLayer& layer)
{
    return PyUnicode_FromString(layer.projection_type == pxproj_Orthographic ? "ORTHO" : "PERSPECTIVE");
}
PyObject* readFieldOfView(PexaLayer& layer)
{
    return PyFloat_FromDouble(layer.field_of_view);
}
// The dictionary is built from the whole flag word, with layerFlagToString supplying the names;
// readSecondPass uses the same names for its own word.
PyObject* readAttributes(PexaLayer& layer)
{
    return ky3_py_flag_dictionary(layer.attributes, &Ky3PlayerTools::layerFlagToString);
}
PyObject* readSecondPass(PexaLayer& layer)
{
    return ky3_py_flag_dictionary(layer.second_pass_attributes, &Ky3PlayerTools::layerFlagToString);
}
// The stored fill_mode counts only while the override is on, so "DEFAULT" is answered first and a
// mode left from an earlier override is not shown.
PyObject* readFillMode(PexaLayer& layer)
{
    if (!layer.override_fill_mode)
        return PyUnicode_FromString("DEFAULT");
    return PyUnicode_FromString(Ky3PlayerTools::fillmodeToString(layer.fill_mode).c_str());
}
PyObject* readClippingEnabled(PexaLayer& layer)
{
    return flagAnswer(layer.clipping_rect_enabled);
}
// Reads the bit that enableViewportRect sets; the comparison with 0 turns the masked value into a
// plain yes or no.
PyObject* readViewportEnabled(PexaLayer& layer)
{
    return flagAnswer((layer.attributes & pxlayerf_OwnViewportRect) != 0);
}
PyObject* readFogEnabled(PexaLayer& layer)
{
    return flagAnswer(layer.fog_enabled);
}
PyObject* readFogDensity(PexaLayer& layer)
{
    return PyFloat_FromDouble(layer.fog_density);
}
PyObject* readFogRange(PexaLayer& layer)
{
    return Py_BuildValue("[dd]", static_cast<double>(layer.fog_start), static_cast<double>(layer.fog_end));
}
// Asks the engine layer itself, whether the position was set through a panel or directly.
PyObject* readListPosition(PexaLayer& layer)
{
    return PyLong_FromLong(layer.getDrawPosition());
}
// Builds a new Ky3Rect holding a copy, so changing it in a script does not change the layer until
// it is passed to a setter. The integer edges become floats, which are exact up to 16777216;
// 16777217 would come back as 16777216.
PyObject* rectOf(const PexaRect& rect)
{
    if (Ky3PyRectClass::thisClass == nullptr)
        return nullptr;
    PyObject* instance = Ky3PyRectClass::thisClass->newInstance();
    // If no instance or no native rectangle could be made, the copy is skipped and instance is
    // returned as it is.
    if (PexaFloatRect* made = Ky3PyRectClass::thisClass->native(instance))
        *made = PexaFloatRect{static_cast<float>(rect.left), static_cast<float>(rect.top),
                              static_cast<float>(rect.right), static_cast<float>(rect.bottom)};
    return instance;
}
PyObject* readClippingRect(PexaLayer& layer)
{
    return rectOf(layer.clipping_rect);
}
PyObject* readViewportRect(PexaLayer& layer)
{
    return rectOf(layer.viewport_rect);
}

// Colour setters: the leading components given change.
template <PexaFARGBColor PexaLayer::*colour>
PyObject* setColour(PyObject*, PyObject* args)
{
    // With two components given, say 1 and 0.5, count is 2: red becomes 1, green 0.5, and blue and
    // alpha keep their old values. With none given nothing changes and no redraw is asked for.
    return method("colour", [&]() -> PyObject* {
        float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const int count = Ky3PyAbstractClass::args_extract_first_4_coords(args, values);
        Ky3PurePlayLayer* playLayer = LayerClass::thisClass->native(ky3_py_instance(args));
        if (playLayer == nullptr || count <= 0)
            return nullptr;
        // The template argument is a pointer to member, so the same body writes clear_color,
        // light_global_ambient or fog_color.
        PexaFARGBColor& target = playLayer->layer->*colour;
        // The array must keep the order red, green, blue, alpha, because values[i] goes to
        // components[i].
        float* components[4] = {&target.red, &target.green, &target.blue, &target.alpha};
        for (int i = 0; i < count; ++i)
            *components[i] = values[i];
        refresh(playLayer);
        return nullptr;
    });
}

// (instance, keyword) with "Os:": set(layer, keyword), then a refresh.
template <void (*set)(PexaLayer&, const std::string&)>
PyObject* keywordSetter(PyObject*, PyObject* args)
{
    return method("keyword", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        const char* word = nullptr;
        if (!ky3_py_parse(args, "Os:Ky3Layer", &instance, &word))
            return nullptr;
        // The "s" format yields a pointer into the Python string's own buffer; the copy gives set
        // a std::string that does not depend on it.
        const std::string text = word;
        Ky3PurePlayLayer* playLayer = LayerClass::thisClass->native(instance);
        if (playLayer == nullptr)
            return nullptr;
        set(*playLayer->layer, text);
        refresh(playLayer);
        return nullptr;
    });
}

// The word is translated by the same tool class that readZBufferFunc uses for the way back.
void setZBufferFunc(PexaLayer& layer, const std::string& word)
{
    layer.zbuffer_func = Ky3PlayerTools::stringToZBufferFunc(word);
}
void setProjection(PexaLayer& layer, const std::string& word)
{
    // The match is exact and case-sensitive: "ORTHO" selects the orthographic type, while "ortho"
    // or "PERSPECTIVE" selects field of view.
    layer.projection_type = word == "ORTHO" ? pxproj_Orthographic : pxproj_FieldOfView;
}
void setFillMode(PexaLayer& layer, const std::string& word)
{
    // "DEFAULT" only switches the override off and leaves fill_mode alone; another word switches
    // it on and is then translated. The flag is set first because the next test reads it.
    layer.override_fill_mode = word != "DEFAULT";
    if (layer.override_fill_mode)
        layer.fill_mode = Ky3PlayerTools::stringToFillmode(word);
}

// (instance, number) with "Of:", else "Oi:": set(layer, number), then a
// refresh.
template <void (*set)(PexaLayer&, float)>
PyObject* numberSetter(PyObject*, PyObject* args)
{
    return method("number", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        float number = 0.0f;
        int whole = 0;
        // The branch is empty because a successful parse has already filled number. The integer
        // form is tried second, and its value is converted so that set sees a float either way; if
        // both parses fail, nothing changes.
        if (ky3_py_parse(args, "Of:Ky3Layer", &instance, &number)) {
        } else if (ky3_py_parse(args, "Oi:Ky3Layer", &instance, &whole)) {
            number = static_cast<float>(whole);
        } else {
            return nullptr;
        }
        Ky3PurePlayLayer* playLayer = LayerClass::thisClass->native(instance);
        if (playLayer == nullptr)
            return nullptr;
        set(*playLayer->layer, number);
        refresh(playLayer);
        return nullptr;
    });
}

void setFarClip(PexaLayer& layer, float value)
{
    layer.far_clip = value;
}
void setNearClip(PexaLayer& layer, float value)
{
    layer.near_clip = value;
}
void setFieldOfView(PexaLayer& layer, float degrees)
{
    // Scripts give degrees and the engine field holds radians: 90 is stored as about 1.571.
    layer.field_of_view = degrees * ky3_DegreesToRadians;
}
void setFogDensity(PexaLayer& layer, float value)
{
    layer.fog_density = value;
}

// One body for both flag words; secondPass picks the word that is written and the name passed to
// method.
template <bool secondPass>
PyObject* setAttributes(PyObject*, PyObject* args)
{
    return method(secondPass ? "setAttributesSecondPass" : "setAttributes", [&]() -> PyObject* {
        PyObject *instance = nullptr, *dict = nullptr;
        // PyDict_Check runs only after a successful parse, when dict has been filled. An argument
        // that is not a dictionary changes nothing.
        if (!ky3_py_parse(args, "OO:Ky3Layer", &instance, &dict) || !PyDict_Check(dict))
            return nullptr;
        // The dictionary is read completely before the layer is looked up, so the pointer from
        // native is fresh when the flags are written.
        const Ky3PyFlagChanges changes = ky3_py_flag_changes(dict, &Ky3PlayerTools::stringToLayerFlag);
        Ky3PurePlayLayer* playLayer = LayerClass::thisClass->native(instance);
        if (playLayer == nullptr)
            return nullptr;
        // A reference, so the assignment below writes into the chosen word of the engine layer.
        // The old word is passed in along with the changes.
        uint32_t& flags = secondPass ? playLayer->layer->second_pass_attributes : playLayer->layer->attributes;
        flags = ky3_py_apply_flag_changes(flags, changes);
        refresh(playLayer);
        return nullptr;
    });
}

// Lists the layer's elements that are play world objects; other kinds of element fail the
// dynamic_cast and are left out. A layer without such objects gives ky3_py_wrapper_list an empty
// vector.
PyObject* getWorldObjects(PyObject*, PyObject* args)
{
    return method("getWorldObjects", [&]() -> PyObject* {
        Ky3PurePlayLayer* playLayer = alone(args);
        if (playLayer == nullptr)
            return nullptr;
        // Collect first: making wrappers runs script code.
        std::vector<Ky3PurePlayWorldObject*> objects;
        for (PexaElement* element : playLayer->layer->elements)
            if (auto* object = dynamic_cast<Ky3PurePlayWorldObject*>(element))
                objects.push_back(object);
        return ky3_py_wrapper_list(objects);
    });
}

// A rectangle coordinate that fits an integer once truncated toward zero.
bool truncates(float value, int32_t& out)
{
    // The test is written as a negated "inside" so that NaN, which fails both comparisons, is
    // rejected too. Converting a float outside the int32_t range is undefined, so it has to come
    // before the cast. Both bounds are exclusive: 2147483520, the largest float below the upper
    // one, passes, and -2147483648 itself is refused.
    if (!(value > -2147483648.0f && value < 2147483648.0f))
        return false;
    // The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    out = static_cast<int32_t>(value);
    return true;
}

// setClippingRect and setViewportRect: a live Ky3Rect, truncated toward
// zero; a rectangle whose values are not finite integers changes nothing.
template <PexaRect PexaLayer::*target>
PyObject* setRect(PyObject*, PyObject* args)
{
    // Storing a rectangle does not switch it on: enableClippingRect or enableViewportRect does
    // that. The order of the edges is not checked, so left may be greater than right.
    return method("rectangle", [&]() -> PyObject* {
        PyObject *instance = nullptr, *rectObject = nullptr;
        if (!ky3_py_parse(args, "OO:Ky3Layer", &instance, &rectObject))
            return nullptr;
        const auto* given = static_cast<const PexaFloatRect*>(
            Ky3PyAbstractClass::args_extract_cppobject(rectObject, Ky3PyRectClass::thisClass));
        // The four edges are collected in a local rectangle, so when a later one is refused the
        // layer does not end up with a half-changed rectangle.
        PexaRect rect;
        if (given == nullptr || !truncates(given->left, rect.left) || !truncates(given->top, rect.top) ||
            !truncates(given->right, rect.right) || !truncates(given->bottom, rect.bottom))
            return nullptr;
        Ky3PurePlayLayer* playLayer = LayerClass::thisClass->native(instance);
        if (playLayer == nullptr)
            return nullptr;
        playLayer->layer->*target = rect;
        refresh(playLayer);
        return nullptr;
    });
}

PyObject* setFogRange(PyObject*, PyObject* args)
{
    return method("setFogRange", [&]() -> PyObject* {
        float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const int count = Ky3PyAbstractClass::args_extract_first_4_coords(args, values);
        Ky3PurePlayLayer* playLayer = LayerClass::thisClass->native(ky3_py_instance(args));
        // Unlike the colour setters, this takes exactly two numbers, start and end; with one or
        // three the range stays as it was. Their order is not checked.
        if (playLayer == nullptr || count != 2)
            return nullptr;
        playLayer->layer->fog_start = values[0];
        playLayer->layer->fog_end = values[1];
        refresh(playLayer);
        return nullptr;
    });
}

PyObject* setListPosition(PyObject*, PyObject* args)
{
    return method("setListPosition", [&]() -> PyObject* {
        PyObject* instance = nullptr;
        int position = 0;
        if (!ky3_py_parse(args, "Oi:Ky3Layer", &instance, &position))
            return nullptr;
        Ky3PurePlayLayer* playLayer = LayerClass::thisClass->native(instance);
        if (playLayer == nullptr)
            return nullptr;
        // A layer in a panel is moved through the panel, which is given the play layer along with
        // the position; a layer without one sets the position on its engine layer directly, and
        // the refresh below then does nothing.
        if (playLayer->panel != nullptr)
            playLayer->panel->setLayerDrawPosition(playLayer, position);
        else
            playLayer->layer->setDrawPosition(position);
        refresh(playLayer);
        return nullptr;
    });
}

// The rows with simple are wrapped in extra parentheses because the comma between its two template
// arguments would otherwise split the macro argument. Handlers with a single template argument do
// not need them.
PyMethodDef layerMethods[] = {
    KY3_PY_COMMON_METHODS(Ky3PyLayerClass),
    KY3_PY_METHOD_ROW("release", &release),
    KY3_PY_METHOD_ROW("enableSubClipping", (&simple<&enableSubClipping, true>)),
    KY3_PY_METHOD_ROW("disableSubClipping", (&simple<&disableSubClipping, true>)),
    KY3_PY_METHOD_ROW("setClearColor", &setColour<&PexaLayer::clear_color>),
    KY3_PY_METHOD_ROW("getClearColor", &getter<&readClearColor>),
    KY3_PY_METHOD_ROW("setZBufferFunc", &keywordSetter<&setZBufferFunc>),
    KY3_PY_METHOD_ROW("getZBufferFunc", &getter<&readZBufferFunc>),
    KY3_PY_METHOD_ROW("setFarClip", &numberSetter<&setFarClip>),
    KY3_PY_METHOD_ROW("getFarClip", &getter<&readFarClip>),
    KY3_PY_METHOD_ROW("setNearClip", &numberSetter<&setNearClip>),
    KY3_PY_METHOD_ROW("getNearClip", &getter<&readNearClip>),
    KY3_PY_METHOD_ROW("setProjectionType", &keywordSetter<&setProjection>),
    KY3_PY_METHOD_ROW("getProjectionType", &getter<&readProjection>),
    KY3_PY_METHOD_ROW("setFieldOfView", &numberSetter<&setFieldOfView>),
    KY3_PY_METHOD_ROW("getFieldOfView", &getter<&readFieldOfView>),
    KY3_PY_METHOD_ROW("setAttributes", &setAttributes<false>),
    KY3_PY_METHOD_ROW("getAttributes", &getter<&readAttributes>),
    KY3_PY_METHOD_ROW("setAttributesSecondPass", &setAttributes<true>),
    KY3_PY_METHOD_ROW("getAttributesSecondPass", &getter<&readSecondPass>),
    KY3_PY_METHOD_ROW("setOverrideFillMode", &keywordSetter<&setFillMode>),
    KY3_PY_METHOD_ROW("getOverrideFillMode", &getter<&readFillMode>),
    KY3_PY_METHOD_ROW("setLightGlobalAmbient", &setColour<&PexaLayer::light_global_ambient>),
    KY3_PY_METHOD_ROW("getLightGlobalAmbient", &getter<&readAmbient>),
    KY3_PY_METHOD_ROW("getWorldObjects", &getWorldObjects),
    KY3_PY_METHOD_ROW("enableClippingRect", (&simple<&enableClippingRect, true>)),
    KY3_PY_METHOD_ROW("disableClippingRect", (&simple<&disableClippingRect, false>)),
    KY3_PY_METHOD_ROW("isClippingRectEnabled", &getter<&readClippingEnabled>),
    KY3_PY_METHOD_ROW("setClippingRect", &setRect<&PexaLayer::clipping_rect>),
    KY3_PY_METHOD_ROW("getClippingRect", &getter<&readClippingRect>),
    KY3_PY_METHOD_ROW("enableViewportRect", (&simple<&enableViewportRect, true>)),
    KY3_PY_METHOD_ROW("disableViewportRect", (&simple<&disableViewportRect, true>)),
    KY3_PY_METHOD_ROW("isViewportRectEnabled", &getter<&readViewportEnabled>),
    KY3_PY_METHOD_ROW("setViewportRect", &setRect<&PexaLayer::viewport_rect>),
    KY3_PY_METHOD_ROW("getViewportRect", &getter<&readViewportRect>),
    KY3_PY_METHOD_ROW("enableFog", (&simple<&enableFog, true>)),
    KY3_PY_METHOD_ROW("disableFog", (&simple<&disableFog, false>)),
    KY3_PY_METHOD_ROW("isFogEnabled", &getter<&readFogEnabled>),
    KY3_PY_METHOD_ROW("setFogDensity", &numberSetter<&setFogDensity>),
    KY3_PY_METHOD_ROW("getFogDensity", &getter<&readFogDensity>),
    KY3_PY_METHOD_ROW("setFogColor", &setColour<&PexaLayer::fog_color>),
    KY3_PY_METHOD_ROW("getFogColor", &getter<&readFogColor>),
    KY3_PY_METHOD_ROW("setFogRange", &setFogRange),
    KY3_PY_METHOD_ROW("getFogRange", &getter<&readFogRange>),
    KY3_PY_METHOD_ROW("setListPosition", &setListPosition),
    KY3_PY_METHOD_ROW("getListPosition", &getter<&readListPosition>),
    KY3_PY_END_OF_TABLE,
};

// The attribute hooks stand in a table of their own, which the constructor passes separately from
// the ordinary methods. An attribute handled in getAttr and setAttr also needs a row in
// layerAttributeNames.
PyMethodDef layerAttrMethods[] = {
    KY3_PY_METHOD_ROW("__setattr__", &setAttr),
    KY3_PY_METHOD_ROW("__getattr__", &getAttr),
    KY3_PY_END_OF_TABLE,
};

// The attributes, read and written through the hooks.
PyGetSetDef layerAttributeNames[] = {
    KY3_PY_HOOK_ATTRIBUTE("name"),
    KY3_PY_END_OF_ATTRIBUTES,
};

} // namespace

// The class name is taken from Ky3PurePlayLayer, so the native side and the script side cannot
// drift apart.
Ky3PyLayerClass::Ky3PyLayerClass()
    : Ky3PyClassTail(layerMethods, layerAttrMethods, Ky3PurePlayLayer::scriptClassName, true)
{
    // attributes is an inherited member, so it is assigned in the body and cannot stand in the
    // initializer list.
    attributes = layerAttributeNames;
}

// object must be the non-null supervisor pointer that a wrapper holds. The cast goes through
// Ky3PyHandlerSupervisor, as in native, because casting the void pointer straight to the play
// layer would skip any offset between the two. A missing engine layer gives an empty name.
std::string Ky3PyLayerClass::describe(const void* object) const
{
    auto* playLayer = static_cast<Ky3PurePlayLayer*>(static_cast<Ky3PyHandlerSupervisor*>(const_cast<void*>(object)));
    const std::string name = playLayer->layer != nullptr ? playLayer->layer->name : std::string();
    return "):\n\tname = " + name + "\n";
}

// Works for dead wrappers too: native answers null for them, and the short form is returned
// without touching a layer.
std::string Ky3PyLayerClass::represent(PyObject* instance) const
{
    Ky3PurePlayLayer* playLayer = instance != nullptr ? native(instance) : nullptr;
    if (playLayer == nullptr)
        return "<Ky3Layer>";
    return "<Ky3Layer: " + playLayer->layer->name + ">";
}

// Each step keeps null as null: a static_cast of a null pointer stays null, so an empty wrapper
// needs no test before the casts.
Ky3PurePlayLayer* Ky3PyLayerClass::native(PyObject* instance) const
{
    // Wrappers point at the layer's supervisor part.
    auto* playLayer = static_cast<Ky3PurePlayLayer*>(static_cast<Ky3PyHandlerSupervisor*>(py2cpp_object(instance)));
    // A play layer that has lost its engine layer counts as dead. The handlers above rely on this
    // when they use playLayer->layer unchecked.
    return playLayer != nullptr && playLayer->layer != nullptr ? playLayer : nullptr;
}
