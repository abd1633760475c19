#include <Python.h>

#include "VXLCtrlSupport.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "VXLCtrl.h"
#include "VXLModuleControl.h"
#include "VXLUIInstance.h"

namespace VXLCtrlSupport {

bool learnBlocksInput(const VXLCtrl* view)
{
    return !view->editMode && VXLCtrl::mapMode() != 0;
}

bool playsOutsideEditMode(const VXLCtrl* view)
{
    return !view->editMode && view->itsInstance != nullptr && view->itsInstance->playMode;
}

double dimAlpha(const VXLCtrl* view)
{
    const bool plays = view->itsInstance != nullptr && view->itsInstance->playMode;
    return plays || view->editMode ? 1.0 : 0.4;
}

QColor colour(double r, double g, double b, double alpha)
{
    QColor c;
    c.setRgbF(static_cast<float>(r / 255.0), static_cast<float>(g / 255.0), static_cast<float>(b / 255.0),
              static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

Range range(VXLModuleControl* description, int index)
{
    Range r;
    if (description == nullptr || index < 0 || index > 5)
        return r;
    description->lock();
    r.min = description->minValue[index];
    r.max = description->maxValue[index];
    r.def = description->defaultValue[index];
    description->unlock();
    return r;
}

double fraction(double v, const Range& range, bool clamp)
{
    const double f = (v - range.min) / (range.max - range.min);
    if (!std::isfinite(f))
        return 0.0;
    return clamp ? std::clamp(f, 0.0, 1.0) : f;
}

double clampedRatio(double a, double b)
{
    if (b <= 0)
        return 0.0;
    const double f = a / b;
    return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0;
}

double shownValue(VXLCtrl* view, const Range& range)
{
    return view->editMode ? range.def : view->floatValueAtIndex(0);
}

QString numberText(double value)
{
    const std::optional<std::string> text = Ky3PlayerTools::floatToStringRound(static_cast<float>(value), 4);
    return QString::fromStdString(text.value_or("0"));
}

QString toQString(const PexaUniString& text)
{
    return QString::fromStdString(Ky3PlayerTools::convertUniString(text));
}

PexaUniString fromQString(const QString& text)
{
    return PexaUniString(text.toStdString());
}

PexaUniString caption(VXLModuleControl* description)
{
    return described(description, &VXLModuleControl::caption);
}

std::optional<PexaUniString> scriptText(PyObject* object)
{
    if (object == nullptr)
        return std::nullopt;
    Ky3PurePythonLock python;
    if (!PyUnicode_Check(object) && !PyBytes_Check(object))
        return std::nullopt;
    return Ky3PlayerTools::pyToUniString(object);
}

PyObject* scriptString(const PexaUniString& text)
{
    Ky3PurePythonLock python;
    return Ky3PlayerTools::uniToPyString(text);
}

bool isAttribute(const PexaUniString& name, const char* attribute)
{
    return toQString(name).compare(QLatin1String(attribute), Qt::CaseInsensitive) == 0;
}

}  // namespace VXLCtrlSupport
