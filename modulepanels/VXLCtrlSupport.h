// What the control kinds share: the input routing rules, the dimming of a
// paused panel, ranges read from the description and fractions of them.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <functional>
#include <optional>

#include "PexaUniString.h"
#include "VXLModuleControl.h"

typedef struct _object PyObject;

class VXLCtrl;

namespace VXLCtrlSupport {

// Out of edit mode, while a learn mode is on, controls take no input.
bool learnBlocksInput(const VXLCtrl* view);
// Out of edit mode with a playing panel: the control's own mouse handling.
bool playsOutsideEditMode(const VXLCtrl* view);
// 1 while the panel plays or the view is in edit mode, 0.4 otherwise.
double dimAlpha(const VXLCtrl* view);
// A colour of 0-255 components with that alpha (0-1).
QColor colour(double r, double g, double b, double alpha);
// Paints what draw paints in colour, with the pixels a direct drawing in
// that colour gives, but cheaply when the colour is translucent: Qt's raster
// engine hands the anti-aliased spans of a translucent shape to its thread
// pool, far dearer than the blending on a control's small shapes. Here draw
// paints opaque white into a coverage image of the shape's bounds (in the
// painter's coordinates), which is tinted and composited once. draw gets the
// painter and the colour to paint with; it must not overlap itself (a fill,
// a wide pen), as a direct drawing would blend the overlap twice. Opaque
// colours, other engines and painter opacity or modes draw directly.
void paintTranslucent(QPainter& painter, const QRectF& bounds, const QColor& colour,
                      const std::function<void(QPainter&, const QColor&)>& draw);

// Value slot i of a description, read under its lock.
struct Range {
    double min = 0, max = 1, def = 0;
};
Range range(VXLModuleControl* description, int index = 0);

// (v - min) / (max - min): 0 for an empty range or when the quotient is no
// finite number; clamped to [0, 1] unless clamp is false.
double fraction(double v, const Range& range, bool clamp = true);
// a / b clamped to [0, 1]; 0 when b <= 0 or the quotient is no finite number.
double clampedRatio(double a, double b);
// The value shown: the default in edit mode, else value 0.
double shownValue(VXLCtrl* view, const Range& range);

// A number as the fields show it: 4 decimals at most, "0" when it is no
// number.
QString numberText(double value);

// Engine text and Qt text: characters as UTF-16 units both ways (a byte of
// text that is not UTF-8, escaped in engine text, shows as U+FFFD).
QString toQString(const PexaUniString& text);
PexaUniString fromQString(const QString& text);
// The description's "CAPTION", read under its lock (empty without one).
PexaUniString caption(VXLModuleControl* description);
// The text of a script str or bytes object (or of a subtype), nothing for
// any other object; takes the interpreter lock.
std::optional<PexaUniString> scriptText(PyObject* object);
// A new script string of the text; takes the interpreter lock.
PyObject* scriptString(const PexaUniString& text);
// A field of a description, read under its lock (fallback without one).
template <typename T>
T described(VXLModuleControl* description, T VXLModuleControl::*field, T fallback = T())
{
    if (description == nullptr)
        return fallback;
    description->lock();
    const T value = description->*field;
    description->unlock();
    return value;
}
// Attribute names match in any letter case.
bool isAttribute(const PexaUniString& name, const char* attribute);

// Text 0 kept under the description's "UNIQUE_ID" alone, when it serializes
// automatically; read back, it is set, sent to the script and drawn.
void autoserializeText(VXLCtrl* view, PyObject* dict);
void autodeserializeText(VXLCtrl* view, PyObject* dict);

// A closed y-up path around rect that starts at the middle of its top edge
// and turns each corner on a quarter circle of its own radius (0: a sharp
// corner), tangent to both sides; radii are limited to half the shorter
// side so that the arcs never cross.
QPainterPath roundedPath(const QRectF& rect, double topLeft, double bottomLeft, double bottomRight, double topRight);
inline QPainterPath roundedPath(const QRectF& rect, double radius)
{
    return roundedPath(rect, radius, radius, radius, radius);
}

}  // namespace VXLCtrlSupport
