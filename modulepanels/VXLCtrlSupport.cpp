/*
 * Small stateless helpers that controls call with their view, description or painter. The view's
 * edit mode and its panel's play mode decide input and brightness; description values are copied
 * out under its lock, so callers work on a snapshot. Text moves between engine strings, Qt strings
 * and Python objects, and the two autoserialize functions join these steps to carry a control's
 * text 0 through a Python dict. The drawing half builds rounded outlines and composites
 * translucent shapes from a coverage image.
 */
#include <Python.h>

#include "VXLCtrlSupport.h"

#include <QImage>
#include <QPaintEngine>
#include <QString>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "Ky3PlayerTools.h"
#include "Ky3PurePythonRuntime.h"
#include "VXLCtrl.h"
#include "VXLModuleControl.h"
#include "VXLUIInstance.h"
#include "VXLViewRefresher.h"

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
    // Only alpha is clamped here; the three components must already lie in 0-255.
    c.setRgbF(static_cast<float>(r / 255.0), static_cast<float>(g / 255.0), static_cast<float>(b / 255.0),
              static_cast<float>(std::clamp(alpha, 0.0, 1.0)));
    return c;
}

void paintTranslucent(QPainter& painter, const QRectF& bounds, const QColor& colour,
                      const std::function<void(QPainter&, const QColor&)>& draw)
{
    const QPaintEngine* engine = painter.paintEngine();
    if (colour.alpha() == 255 || engine == nullptr || engine->type() != QPaintEngine::Raster ||
        painter.opacity() != 1.0 || painter.compositionMode() != QPainter::CompositionMode_SourceOver) {
        draw(painter, colour);
        return;
    }
    // The painter's coordinates before its transform: the image composited
    // there needs no transform of its own, and a whole-pixel move keeps the
    // shape's coverage.
    const QTransform world = painter.worldTransform();
    // Rounded outwards, so partly covered edge pixels are kept. Whatever draw paints outside
    // bounds is cut off, so bounds must include pen width.
    const QRect area = world.mapRect(bounds).toAlignedRect();
    if (area.isEmpty())
        return;
    QImage shape(area.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, and coverage has to start from nothing.
    shape.fill(0);
    {
        // This painter must end before the pixels are rewritten below, hence the inner scope. It
        // takes over the caller's render hints, as a fresh painter would not smooth edges the same
        // way.
        QPainter coverage(&shape);
        coverage.setRenderHints(painter.renderHints());
        // The caller's transform applies first, then the shift that puts area's top-left corner on
        // pixel (0, 0) of the image.
        coverage.setTransform(world * QTransform::fromTranslate(-area.x(), -area.y()));
        draw(coverage, QColor(Qt::white));
    }
    // Each pixel as the engine blends a solid colour: the premultiplied
    // colour scaled by the pixel's coverage (Qt's rounding), then source
    // over the destination.
    const QRgb tint = qPremultiply(colour.rgba64()).toArgb32();
    for (int y = 0; y < shape.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(shape.scanLine(y));
        for (int x = 0; x < shape.width(); ++x) {
            const uint cover = qAlpha(line[x]);
            if (cover == 0)
                continue;
            if (cover == 255) {
                line[x] = tint;
                continue;
            }
            // Two channels are scaled per multiplication, each with 16 bits of room, and the
            // shifts stand in for a division by 255. A channel of 200 at cover 128 gives 25600,
            // plus 100 and 128 is 25828, and its high byte is 100. Alpha and green (u) already end
            // in their final bytes, so only t is shifted down.
            uint t = (tint & 0xff00ff) * cover;
            t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
            uint u = ((tint >> 8) & 0xff00ff) * cover;
            u = (u + ((u >> 8) & 0xff00ff) + 0x800080);
            line[x] = (u & 0xff00ff00) | (t & 0xff00ff);
        }
    }
    // In bands: under a clip that is not one rectangle the engine blends an
    // image span by span, and as many spans as a tall image gives would go
    // to the thread pool again.
    constexpr int band = 32;
    painter.save();
    // The image is already in transformed coordinates; without the reset the transform would apply
    // twice.
    painter.resetTransform();
    // Qt cuts the last band to the rows that are left: 70 rows go out as 32, 32 and 6.
    for (int y = 0; y < shape.height(); y += band)
        painter.drawImage(QPoint(area.x(), area.y() + y), shape, QRect(0, y, shape.width(), band));
    painter.restore();
}

Range range(VXLModuleControl* description, int index)
{
    Range r;
    // Without a description, or outside slots 0 to 5, the caller gets the range 0 to 1 with
    // default 0.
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
    // A reversed range works too: 7.5 between min 10 and max 0 is -2.5 / -10 = 0.25. Equal bounds
    // divide by zero and end in the check below.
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
    // The value is narrowed to float first, so whole numbers beyond 16777216 may lose their last
    // digits.
    const std::optional<std::string> text = Ky3PlayerTools::floatToStringRound(static_cast<float>(value), 4);
    return QString::fromStdString(text.value_or("0"));
}

QString toQString(const PexaUniString& text)
{
    return QString::fromStdString(Ky3PlayerTools::convertUniString(text));
}

PexaUniString fromQString(const QString& text)
{
    // The characters as they are (UTF-16), up to a first U+0000 as the
    // engine's texts from C strings end there.
    const qsizetype end = text.indexOf(QChar(0));
    const qsizetype size = end < 0 ? text.size() : end;
    PexaUniString units;
    units.set_length(static_cast<int>(size));
    if (size > 0)
        std::memcpy(units.ustring, text.utf16(), static_cast<std::size_t>(size) * sizeof(uint16_t));
    return units;
}

PexaUniString caption(VXLModuleControl* description)
{
    return described(description, &VXLModuleControl::caption);
}

std::optional<PexaUniString> scriptText(PyObject* object)
{
    if (object == nullptr)
        return std::nullopt;
    // The type checks and the conversion both need the interpreter lock, which is held until the
    // return.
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

void autoserializeText(VXLCtrl* view, PyObject* dict)
{
    VXLModuleControl* description = view->control;
    if (dict == nullptr || description == nullptr || !description->getAutoSerialize())
        return;
    const std::string key = std::to_string(description->uniqueID);
    const PexaUniString text = view->getTextValueAt(0);
    Ky3PurePythonLock python;
    PyObject* value = Ky3PlayerTools::uniToPyString(text);
    // The dict takes its own reference to the value, so ours is dropped afterwards; Py_XDECREF
    // also accepts the null of a failed conversion.
    if (value != nullptr && PyDict_Check(dict))
        PyDict_SetItemString(dict, key.c_str(), value);
    Py_XDECREF(value);
}

void autodeserializeText(VXLCtrl* view, PyObject* dict)
{
    VXLModuleControl* description = view->control;
    if (dict == nullptr || description == nullptr || !description->getAutoSerialize())
        return;
    PexaUniString text;
    {
        Ky3PurePythonLock python;
        if (!PyDict_Check(dict))
            return;
        // A borrowed reference, valid only while the dict keeps the entry, so the text is copied
        // out before the interpreter lock is released.
        PyObject* value = PyDict_GetItemString(dict, std::to_string(description->uniqueID).c_str());
        if (value == nullptr)
            return;
        text = Ky3PlayerTools::pyToUniString(value);
    }
    view->setTextValue(text, 0, true);
    // The flag makes a text field's next paint load value 0 into its editor; setting the value
    // alone would leave the old text on screen.
    view->setValueChangedFromScript();
    VXLViewRefresher::refreshView(view);
}

namespace {

// Angle of a vector in the degrees QPainterPath::arcTo counts.
double pathAngle(const QPointF& v)
{
    return std::atan2(-v.y(), v.x()) * 180.0 / 3.14159265358979323846;
}

// From the current point towards corner, a quarter circle of radius r
// tangent to both sides, ending towards next.
void cornerTo(QPainterPath& path, const QPointF& corner, const QPointF& next, double r)
{
    if (r <= 0) {
        path.lineTo(corner);
        return;
    }
    auto unit = [](const QPointF& v) {
        const double length = std::hypot(v.x(), v.y());
        return length > 0 ? v / length : QPointF();
    };
    const QPointF in = unit(path.currentPosition() - corner) * r;
    const QPointF out = unit(next - corner) * r;
    // The sum is the centre only because the two sides meet at a right angle. For corner (0, 40)
    // reached from (50, 40) with next (0, 0) and r 10, in is (10, 0), out is (0, -10) and the
    // centre (10, 30).
    const QPointF centre = corner + in + out;
    path.lineTo(corner + in);
    const double start = pathAngle(corner + in - centre);
    // Angles jump at 180 degrees, so the difference may go the long way round: from -180 to 90 is
    // 270, which becomes the quarter turn -90.
    double sweep = pathAngle(corner + out - centre) - start;
    if (sweep > 180)
        sweep -= 360;
    if (sweep < -180)
        sweep += 360;
    path.arcTo(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), start, sweep);
}

}  // namespace

QPainterPath roundedPath(const QRectF& rect, double topLeft, double bottomLeft, double bottomRight, double topRight)
{
    const double x = rect.x(), y = rect.y(), w = rect.width(), h = rect.height();
    const double most = std::max(0.0, std::min(w, h) / 2);
    // A 20 by 10 rectangle allows radii up to 5; negative and non-finite ones become sharp
    // corners.
    auto limited = [most](double r) { return std::isfinite(r) ? std::clamp(r, 0.0, most) : 0.0; };
    const QPointF tl(x, y + h), bl(x, y), br(x + w, y), tr(x + w, y + h);
    QPainterPath path;
    // Starting mid-edge gives the first corner a straight side to arrive on, from which cornerTo
    // takes its direction.
    path.moveTo(x + w / 2, y + h);
    cornerTo(path, tl, bl, limited(topLeft));
    cornerTo(path, bl, br, limited(bottomLeft));
    cornerTo(path, br, tr, limited(bottomRight));
    cornerTo(path, tr, tl, limited(topRight));
    path.closeSubpath();
    return path;
}

}  // namespace VXLCtrlSupport
