/*
 * Gives a plain representation its neutral behaviour: the setters drop their arguments and the
 * getters answer constants, so a value set here is never read back. The only state the code works
 * with is the type number, which read_class restores, write_class stores, clone passes on and
 * getTypeDescString turns into a word. The owner and the modified flag are not touched, and the
 * calls need no particular order. The define stands before Python.h because that header looks at
 * it while it is being included.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "Ky3PureWorldObjectRepresentation.h"

#include <algorithm>

#include "PexaStreamOperators.h"

// The number is taken as it comes, without a check against the enum; one that matches no case, say
// 12, is kept and getTypeDescString answers "null" for it.
void Ky3PureWorldObjectRepresentation::read_class(PexaStreamOperators& stream)
{
    int stored = 0;
    stream >> stored;
    type = stored;
}

// Writes the single integer that read_class takes back. A field added here must be read there at
// the same place, or everything after it in the stream is misread.
void Ky3PureWorldObjectRepresentation::write_class(PexaStreamOperators& stream)
{
    stream << static_cast<int>(type);
}

// Only the type passes to the copy, which starts with modified false and no owner whatever this
// object holds. Nothing here keeps the pointer, so the object belongs to the caller.
Ky3PureWorldObjectRepresentation* Ky3PureWorldObjectRepresentation::clone()
{
    return new Ky3PureWorldObjectRepresentation(type);
}

void Ky3PureWorldObjectRepresentation::representationModified() {}

// Can return at once because isReady is true from the start; a kind that overrides one of the two
// has to keep the other in step.
void Ky3PureWorldObjectRepresentation::waitReady() {}

bool Ky3PureWorldObjectRepresentation::isReady()
{
    return true;
}

// Canvas (2), caption (3) and simple shape (9) have no case of their own and fall through to
// "null".
PexaUniString Ky3PureWorldObjectRepresentation::getTypeDescString()
{
    const char* text = "null";
    switch (type) {
    case ky3_RepresentationMedia: text = "MEDIA"; break;
    case ky3_RepresentationGeometry: text = "GEOMETRY"; break;
    case ky3_RepresentationLight: text = "LIGHT"; break;
    case ky3_RepresentationCube: text = "CUBE"; break;
    case ky3_RepresentationSphere: text = "SPHERE"; break;
    case ky3_RepresentationCamera: text = "CAMERA"; break;
    default: break;
    }
    return PexaUniString(text);
}

float Ky3PureWorldObjectRepresentation::getWidth()
{
    return 0.0f;
}

float Ky3PureWorldObjectRepresentation::getHeight()
{
    return 0.0f;
}

float Ky3PureWorldObjectRepresentation::getDepth()
{
    return 0.0f;
}

PexaElement* Ky3PureWorldObjectRepresentation::getElement()
{
    return nullptr;
}

void Ky3PureWorldObjectRepresentation::setSurfaceColorModulate(int, const float*) {}

// The array needs room for four floats: all are written although the answer is 0.
int Ky3PureWorldObjectRepresentation::getSurfaceColorModulate(float* rgba)
{
    std::fill(rgba, rgba + 4, 0.0f);
    return 0;
}

void Ky3PureWorldObjectRepresentation::setSurfaceColorAdditive(int, const float*) {}

// Writes three floats only, so a fourth element of a longer array keeps its old value.
int Ky3PureWorldObjectRepresentation::getSurfaceColorAdditive(float* rgb)
{
    std::fill(rgb, rgb + 3, 0.0f);
    return 0;
}

void Ky3PureWorldObjectRepresentation::setSurfaceTransparency(bool) {}

bool Ky3PureWorldObjectRepresentation::getSurfaceTransparency()
{
    return false;
}

void Ky3PureWorldObjectRepresentation::setSurfaceBlendFunc(pxt_BlendFunc, pxt_BlendFunc) {}

void Ky3PureWorldObjectRepresentation::setSurfaceBlendFuncSeparate(pxt_BlendFunc, pxt_BlendFunc, pxt_BlendFunc,
                                                                   pxt_BlendFunc)
{
}

void Ky3PureWorldObjectRepresentation::setSurfaceBlendEquation(pxt_BlendEquation) {}

// The four factor getters all answer zero, which is neither the opaque nor the transparent pair.
pxt_BlendFunc Ky3PureWorldObjectRepresentation::getSurfaceBlendFuncSrc()
{
    return pxt_Zero;
}

pxt_BlendFunc Ky3PureWorldObjectRepresentation::getSurfaceBlendFuncDest()
{
    return pxt_Zero;
}

pxt_BlendFunc Ky3PureWorldObjectRepresentation::getSurfaceBlendFuncSrcAlpha()
{
    return pxt_Zero;
}

pxt_BlendFunc Ky3PureWorldObjectRepresentation::getSurfaceBlendFuncDestAlpha()
{
    return pxt_Zero;
}

pxt_BlendEquation Ky3PureWorldObjectRepresentation::getSurfaceBlendEquation()
{
    return pxbleq_Add;
}

void Ky3PureWorldObjectRepresentation::setSurfaceFiltering(pxt_CanvasFiltering, pxt_CanvasFiltering) {}

pxt_CanvasFiltering Ky3PureWorldObjectRepresentation::getSurfaceFilteringMag()
{
    return pxt_Filter_Nearest;
}

pxt_CanvasFiltering Ky3PureWorldObjectRepresentation::getSurfaceFilteringMin()
{
    return pxt_Filter_Nearest;
}

void Ky3PureWorldObjectRepresentation::willRender(PexaRenderHTransform&, PexaMatrix_4x4&, PexaMatrix_4x4&) {}

void Ky3PureWorldObjectRepresentation::update_logic(float) {}

void Ky3PureWorldObjectRepresentation::informFromWOBJ_PanelRefresh() {}

PexaCanvas* Ky3PureWorldObjectRepresentation::getRenderSurface(bool)
{
    return nullptr;
}

void Ky3PureWorldObjectRepresentation::setSoundVolume(double) {}

double Ky3PureWorldObjectRepresentation::getSoundVolume()
{
    return 1.0;
}

void Ky3PureWorldObjectRepresentation::setSoundBalance(double) {}

double Ky3PureWorldObjectRepresentation::getSoundBalance()
{
    return 0.0;
}

double Ky3PureWorldObjectRepresentation::getTimeLength()
{
    return 0.0;
}

void Ky3PureWorldObjectRepresentation::setTimePosition(double) {}

double Ky3PureWorldObjectRepresentation::getTimePosition()
{
    return 0.0;
}

void Ky3PureWorldObjectRepresentation::setTimeRate(double) {}

double Ky3PureWorldObjectRepresentation::getTimeRate()
{
    return 0.0;
}

void Ky3PureWorldObjectRepresentation::setTimeRateAutoReverse(bool) {}

bool Ky3PureWorldObjectRepresentation::getTimeRateAutoReverse()
{
    return false;
}

void Ky3PureWorldObjectRepresentation::setTimeLoop(bool) {}

bool Ky3PureWorldObjectRepresentation::getTimeLoop()
{
    return false;
}

void Ky3PureWorldObjectRepresentation::setTimeSelection(double, double, bool) {}

// Both references are written on every call, so the caller need not initialise them.
void Ky3PureWorldObjectRepresentation::getTimeSelection(double& start, double& end)
{
    start = 0.0;
    end = 1.0;
}

void Ky3PureWorldObjectRepresentation::setText(const PexaUniString&) {}

PexaUniString Ky3PureWorldObjectRepresentation::getText()
{
    return PexaUniString();
}

// Takes no reference to the object, so the caller's reference count stays as it was.
void Ky3PureWorldObjectRepresentation::setTextAttributes(PyObject*) {}

// The caller owns the new reference and must release it; it is null, with a Python error set, when
// the dictionary cannot be created.
PyObject* Ky3PureWorldObjectRepresentation::getTextAttributes()
{
    return PyDict_New();
}

void Ky3PureWorldObjectRepresentation::setSurfacePixelFilters(PyObject*) {}

void Ky3PureWorldObjectRepresentation::removeSurfacePixelFilters() {}

void Ky3PureWorldObjectRepresentation::recordKeyframes(Ky3PureTimeLine*, double, bool) {}

void Ky3PureWorldObjectRepresentation::applyKeyframes(Ky3PureTimeLine*, double) {}
