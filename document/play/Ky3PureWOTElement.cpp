/*
 * Supplies the drawing and parameter plumbing that the transformer kinds build on. For drawing, a
 * kind gets its source through getElement, opens the surface state with beginSurfaceDrawing,
 * draws, and hands the returned pick request to reportPick, which closes the picking. For
 * parameters, walkParameters feeds entries one by one to a visitor, and convertParameter turns
 * each value into a typed one. Conversion failures are answered as false with the Python error
 * cleared, so a bad entry cannot disturb those after it.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PureWOTElement.h"

#include <climits>

#include "Ky3PureWorldObjectRepresentation.h"
#include "PexaCanvasElement.h"
#include "PexaRendererInterface.h"
#include "PexaViewPort.h"

PexaElement* Ky3PureWOTElement::getElement(Ky3PureWorldObjectRepresentation* representation)
{
    // The pointer is borrowed and replaced on each call, so the representation must outlive its
    // use by the drawing and size methods.
    source = representation;
    return this;
}

bool Ky3PureWOTElement::render_reject(PexaMatrix_4x4&, PexaMatrix_4x4&, PexaRendererInterface* renderer)
{
    if (hide_count != 0 || source == nullptr)
        return true;
    // The flag matters only while the renderer has a pick request; in a normal pass the element is
    // drawn even with picking disabled.
    return renderer->get_pick_mode() != nullptr && (flags & pxelemf_DisablePicking) != 0;
}

PexaPickRequest* Ky3PureWOTElement::beginSurfaceDrawing(PexaRendererInterface* renderer, PexaMatrix_4x4& model,
                                                        PexaFARGBColor& modulate, PexaFARGBColor& additive)
{
    const pxt_BlendFunc src = source->getSurfaceBlendFuncSrc();
    const pxt_BlendFunc dest = source->getSurfaceBlendFuncDest();
    const pxt_BlendFunc srcAlpha = source->getSurfaceBlendFuncSrcAlpha();
    const pxt_BlendFunc destAlpha = source->getSurfaceBlendFuncDestAlpha();
    const pxt_BlendEquation equation = source->getSurfaceBlendEquation();
    // White and zero are set beforehand because a representation without a surface element leaves
    // the arrays unchanged; the image is then drawn untinted instead of with undefined colours.
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    source->getSurfaceColorModulate(colour);
    modulate = PexaFARGBColor{colour[0], colour[1], colour[2], colour[3]};
    float added[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    source->getSurfaceColorAdditive(added);
    additive = PexaFARGBColor{added[0], added[1], added[2], 0.0f};

    PexaPickRequest* pick = renderer->get_pick_mode();
    // A started pick stays open until reportPick ends it, so a kind must not return between the
    // two calls.
    if (pick != nullptr) {
        renderer->start_picking(1);
        renderer->set_picking_id(1);
    }
    renderer->set_model_view(model);
    renderer->disable_lighting();
    pexa_apply_blend(renderer, src, dest, srcAlpha, destAlpha, equation);
    renderer->set_shade_mode(pxshade_Flat);
    renderer->set_fill_mode(pxt_FillSolid);
    renderer->disable_faceculling();
    return pick;
}

void Ky3PureWOTElement::reportPick(PexaRendererInterface* renderer, PexaPickRequest* pick)
{
    if (pick == nullptr)
        return;
    // Picking is ended before the hits are looked at, so the renderer leaves pick mode even when
    // nothing was hit.
    std::vector<PexaPickHit>* hits = renderer->end_picking();
    if (hits == nullptr || hits->empty())
        return;
    PexaPickResult result;
    result.type = 1;
    result.element = meta_owner != nullptr ? meta_owner : this;
    PexaPickSubResult sub;
    sub.z_min = hits->front().z_min;
    sub.z_max = hits->front().z_max;
    sub.polygon = -1;
    sub.surface_hit = 0;
    result.sub_info.push_back(sub);
    pick->results.push_back(result);
}

// ---------------------------------------------------------------- parameters

namespace {

// The text of a dictionary key: a str (as UTF-8) or bytes; false for
// anything else.
bool keyText(PyObject* key, std::string& text)
{
    if (PyUnicode_Check(key)) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(key, &size);
        if (utf8 == nullptr) {
            PyErr_Clear();
            return false;
        }
        // The explicit size keeps zero bytes inside the key, so a key such as "A\0B" does not pass
        // for "A".
        text.assign(utf8, static_cast<std::size_t>(size));
        return true;
    }
    if (PyBytes_Check(key)) {
        text.assign(PyBytes_AS_STRING(key), static_cast<std::size_t>(PyBytes_GET_SIZE(key)));
        return true;
    }
    return false;
}

// int() of a number (never of a text), saturated to 32 bits.
bool integerOf(PyObject* value, int32_t& out)
{
    // PyNumber_Long would parse a string such as "12"; this check keeps text out.
    if (!PyNumber_Check(value))
        return false;
    PyObject* whole = PyNumber_Long(value);
    if (whole == nullptr) {
        PyErr_Clear();
        return false;
    }
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(whole, &overflow);
    Py_DECREF(whole);
    // -1 is also a valid number, so only a set exception marks failure. An overflow returns -1
    // without an exception and is handled below.
    if (n == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    // Two stages of saturation: 2**100 exceeds 64 bits and is caught by the overflow sign, while
    // 2**40 fits 64 bits and is caught by the range test. Both give INT32_MAX.
    if (overflow != 0)
        out = overflow > 0 ? INT32_MAX : INT32_MIN;
    else
        out = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<int32_t>(n);
    return true;
}

}  // namespace

void Ky3PureWOTElement::walkParameters(PyObject* dictionary,
                                       const std::function<void(const std::string&, PyObject*)>& visit)
{
    if (dictionary == nullptr || !PyDict_Check(dictionary))
        return;
    // A snapshot of the entries: a value's conversion may run script code
    // that changes the dictionary.
    PyObject* items = PyDict_Items(dictionary);
    if (items == nullptr) {
        PyErr_Clear();
        return;
    }
    const Py_ssize_t count = PyList_GET_SIZE(items);
    for (Py_ssize_t i = 0; i < count; ++i) {
        // Entry, key and value are borrowed from the snapshot list, which keeps them alive until
        // it is released after the loop.
        PyObject* entry = PyList_GET_ITEM(items, i);
        std::string key;
        if (!keyText(PyTuple_GET_ITEM(entry, 0), key))
            continue;
        visit(key, PyTuple_GET_ITEM(entry, 1));
    }
    Py_DECREF(items);
}

bool Ky3PureWOTElement::convertParameter(PyObject* value, Ky3WOTParameterKind kind,
                                         const std::vector<std::string>& keywords, Ky3WOTParameterValue& out)
{
    switch (kind) {
    case Ky3WOTParameterKind::integer:
        return integerOf(value, out.integer);
    case Ky3WOTParameterKind::flag:
        if (!integerOf(value, out.integer))
            return false;
        // The flag is taken after the conversion to an integer, so 0.5 becomes 0 and reads as
        // false, while -1 reads as true.
        out.flag = out.integer != 0;
        return true;
    case Ky3WOTParameterKind::real: {
        if (!PyNumber_Check(value))
            return false;
        const double number = PyFloat_AsDouble(value);
        // -1.0 is a legal value as well as the error mark, hence the second test.
        if (number == -1.0 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        out.real = number;
        return true;
    }
    case Ky3WOTParameterKind::keyword: {
        std::string word;
        if (!keyText(value, word))
            return false;
        for (std::size_t i = 0; i < keywords.size(); ++i)
            if (keywords[i] == word) {
                // The match is exact and case-sensitive, and the answer is the position in the
                // list: with "SOLID", "POINTS", "LINES" the word "LINES" gives 2.
                out.keyword = static_cast<int>(i);
                return true;
            }
        return false;
    }
    }
    return false;
}
