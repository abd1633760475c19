/*
 * Turns a script's filter dictionary into a drawable GPU filter in stages. The constructor reads
 * the dictionary into plain C++ values, so building, preparing and drawing touch no Python
 * objects. buidCI maps those values into the catalogue entry's parameters, sends single numbers
 * and booleans straight to the filter, and notes the first index of each grouped input in
 * dirtyGroups. prepareParams assembles those groups, because positions and rectangles depend on
 * the image size. The calls must therefore run as buildGPU, prepareParams, drawGPU.
 */
#include "Ky3PureFPixCoreImage.h"

#include <Python.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Ky3GLSLFilter.h"
#include "Ky3PlayerHost.h"
#include "Ky3PlayerUniversalFilterManager.h"
#include "Ky3PurePythonRuntime.h"
#include "PexaGLRenderTarget.h"

namespace {

// The UTF-8 of a text or the bytes of a byte string; false for anything else.
bool readText(PyObject* object, std::string& text)
{
    if (PyUnicode_Check(object)) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
        if (utf8 == nullptr) {
            // A string with lone surrogates has no UTF-8 form and raises here; left set, the error
            // would surface in some later, unrelated Python call.
            PyErr_Clear();
            return false;
        }
        text.assign(utf8, static_cast<size_t>(size));
        return true;
    }
    if (PyBytes_Check(object)) {
        text.assign(PyBytes_AS_STRING(object), static_cast<size_t>(PyBytes_GET_SIZE(object)));
        return true;
    }
    return false;
}

// A finite number (booleans and integers included); false for anything else.
bool readNumber(PyObject* object, double& number)
{
    if (PyFloat_Check(object))
        number = PyFloat_AS_DOUBLE(object);
    else if (PyLong_Check(object))
        number = PyLong_AsDouble(object);
    else
        return false;
    // An integer beyond the range of a double, such as 10**400, raises OverflowError and yields
    // -1.0; only the error flag tells that from a real -1.
    if (PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return std::isfinite(number);
}

float mapped(const Ky3PlayerUniversalFilterParam& param, double given)
{
    return static_cast<float>(param.minValue + (static_cast<double>(param.maxValue) - param.minValue) * given);
}

}  // namespace

Ky3PureFPixCoreImage::Ky3PureFPixCoreImage(PyObject* dict)
{
    if (dict == nullptr || !PyDict_Check(dict))
        return;
    // PyDict_Copy is shallow: the nested PARAMETERS dictionary is still the caller's object, but
    // later changes to it do not reach given, which is filled below.
    description = PyDict_Copy(dict);
    if (description == nullptr) {
        PyErr_Clear();
        return;
    }
    // The copy is the filter's own and never changes: read it once here.
    PyObject* name = PyDict_GetItemString(description, "FILTER");
    named = name != nullptr && readText(name, filterName);
    PyObject* parameters = PyDict_GetItemString(description, "PARAMETERS");
    hasParameters = parameters != nullptr && PyDict_Check(parameters);
    if (!hasParameters)
        return;
    Py_ssize_t position = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    // PyDict_Next lends key and value without new references, and the dictionary must not gain or
    // lose keys during the walk.
    while (PyDict_Next(parameters, &position, &key, &value)) {
        Given one;
        if (!readText(key, one.key))
            continue;
        one.isText = readText(value, one.text);
        if (!one.isText && !readNumber(value, one.number))
            continue;  // neither a text nor a finite number
        given.push_back(std::move(one));
    }
}

Ky3PureFPixCoreImage::~Ky3PureFPixCoreImage()
{
    Ky3PurePythonRuntime::release(description);
    dirtyGroups.clear();
}

// Drops the previous result first, so each early return leaves ciFilter null, which buildGPU,
// prepareParams and drawGPU test.
void Ky3PureFPixCoreImage::buidCI()
{
    ciFilter.reset();
    entry = nullptr;
    dirtyGroups.clear();
    values.clear();
    if (!named)
        return;
    entry = Ky3PlayerUniversalFilterManager::getFreeFrameByName(filterName);
    if (entry == nullptr)
        return;
    // When this finds no filter, entry stays set, so isSource can still answer for a filter that
    // draws nothing.
    ciFilter = Ky3GLSLFilterCatalogue::filterWithName(entry->coreImageName);
    if (ciFilter == nullptr)
        return;
    ciFilter->setDefaults();
    // A group given in part takes the defaults for the rest, whatever another
    // filter of this kind left in the entry.
    for (Ky3PlayerUniversalFilterParam& param : entry->params)
        param.value = param.defaultValue;
    const int count = static_cast<int>(entry->params.size());
    for (const Given& one : given) {
        const auto found = entry->paramIndexByName.find(one.key);
        if (found == entry->paramIndexByName.end())
            continue;
        const int i = found->second;
        if (i < 0 || i >= count)
            continue;
        Ky3PlayerUniversalFilterParam& p = entry->params[static_cast<size_t>(i)];
        if (one.isText) {
            if (p.type != ky3_ParamText || p.componentIndex == -1)
                continue;
            // A text that is no number reads as 0; one that reads as an
            // infinity or NaN is ignored.
            const double number = std::strtod(one.text.c_str(), nullptr);
            if (!std::isfinite(number))
                continue;
            p.value = mapped(p, number);
            // Stepping back by the component index gives the group's first parameter: component 2
            // at index 7 marks group 5.
            dirtyGroups.insert(i - p.componentIndex);
            continue;
        }
        switch (p.type) {
        case ky3_ParamStandard:
            p.value = mapped(p, one.number);
            // The depth of a three-part position comes after its X and Y, so the group starts two
            // places back and is sent as a whole.
            if (p.isPosition3Z)
                dirtyGroups.insert(i - 2);
            else
                ciFilter->setNumber(p.inputKey, p.value);
            break;
        case ky3_ParamBoolean: {
            // The fraction is dropped before the test, so 0.9 and -0.5 count as false and 1.2 as
            // true.
            const double whole = std::trunc(std::clamp(one.number, -2147483648.0, 2147483647.0));
            p.value = static_cast<float>(whole);
            ciFilter->setBoolean(p.inputKey, whole != 0);
            break;
        }
        case ky3_ParamXPosition:
            p.value = mapped(p, one.number);
            // A rectangle lies in the list as X, Y, end X, end Y. With its start at 4, end X at 6
            // gives 6 - 2 = 4 and end Y at 7 gives 7 - 3 = 4, so all four mark the same group.
            dirtyGroups.insert(p.isRectEnd ? i - 2 : i);
            break;
        case ky3_ParamYPosition:
            p.value = mapped(p, one.number);
            dirtyGroups.insert(p.isRectEnd ? i - 3 : i - 1);
            break;
        case ky3_ParamRed:
        case ky3_ParamGreen:
        case ky3_ParamBlue:
            p.value = mapped(p, one.number);
            // Relies on red, green and blue being consecutive both as type values and in the list:
            // blue at index 9 gives 9 - 2 = 7, the red one.
            dirtyGroups.insert(i - (p.type - ky3_ParamRed));
            break;
        case ky3_ParamAlpha:
            p.value = mapped(p, one.number);
            dirtyGroups.insert(i - 3);
            break;
        default:
            break;  // events and texts take no numbers
        }
    }
    for (const Ky3PlayerUniversalFilterParam& param : entry->params)
        values.push_back(param.value);
}

bool Ky3PureFPixCoreImage::buildGPU()
{
    buidCI();
    if (ciFilter == nullptr)
        return false;
    Ky3PlayerHost* host = Ky3PlayerHost::get();
    PexaGLRenderTarget* shared = host != nullptr ? host->sharedGLTarget() : nullptr;
    return shared != nullptr && ciFilter->build(shared->gl_context);
}

void Ky3PureFPixCoreImage::prepareParams(int width, int height)
{
    if (ciFilter == nullptr || entry == nullptr) {
        dirtyGroups.clear();
        return;
    }
    const float W = static_cast<float>(width);
    const float H = static_cast<float>(height);
    const int count = static_cast<int>(std::min(values.size(), entry->params.size()));
    for (int g : dirtyGroups) {
        // Only the components the group has, and only when all are there.
        auto has = [&](int components) { return g >= 0 && g + components <= count; };
        if (!has(1))
            continue;
        const Ky3PlayerUniversalFilterParam& p0 = entry->params[static_cast<size_t>(g)];
        const float* u = values.data() + g;
        const std::string& key = p0.inputKey;
        if (p0.type == ky3_ParamText) {
            if (p0.isVectorStart && has(4)) {
                ciFilter->setVector(key, u, 4);
            } else if (p0.isTransformStart && has(5)) {
                // The components are x and y offset, x and y scale, then the angle in degrees.
                // These operations do not commute in general, so their order matters; the offset
                // is not multiplied by the image size.
                Ky3GPUTransform transform;
                transform.rotateByDegrees(u[4]);
                transform.scale(u[2], u[3]);
                transform.translate(u[0], u[1]);
                ciFilter->setTransform(key, transform);
            }
        } else if (p0.type == ky3_ParamXPosition) {
            if (p0.isRectStart && has(4)) {
                // Flipping y makes the end's Y the lower edge. For a 200 x 100 image, 0.1, 0.2,
                // 0.6, 0.7 gives x = 20, y = 100 - 70 = 30, width 120 - 20 = 100 and height 80 -
                // 30 = 50. An end that lies before the start gives size 0, not a negative one.
                const float rect[4] = {W * u[0], H - H * u[3], std::max(W * u[2] - W * u[0], 0.0f),
                                       std::max((H - H * u[1]) - (H - H * u[3]), 0.0f)};
                ciFilter->setVector(key, rect, 4);
            } else if (p0.isVectorStart && has(3)) {
                const float point[3] = {W * u[0], H - H * u[1], 2000 * u[2]};
                ciFilter->setVector(key, point, 3);
            } else if (!p0.isRectStart && !p0.isVectorStart && has(2)) {
                const float point[2] = {W * u[0], H - H * u[1]};
                ciFilter->setVector(key, point, 2);
            }
        } else if (p0.type == ky3_ParamRed && has(4)) {
            ciFilter->setColour(key, u[0], u[1], u[2], u[3]);
        }
    }
    dirtyGroups.clear();
}

// Answers from the entry the last buidCI found, so it is false until a build has run.
bool Ky3PureFPixCoreImage::isSource()
{
    return entry != nullptr && entry->pluginType == 1;
}

bool Ky3PureFPixCoreImage::drawGPU(const Ky3GPUImage& input, int width, int height)
{
    return ciFilter != nullptr && ciFilter->draw(input, width, height);
}
