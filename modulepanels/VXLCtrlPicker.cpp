/*
 * Paints colour pictures into a canvas and turns the pixel under the pointer into control values,
 * and couples one shared colour dialog to the wells that show a colour. A picture is built while
 * painting; press, move and release read the canvas the last painting left, so nothing can be
 * picked before the first one. Dialog changes reach a well through the static active pointer, then
 * its controller, which writes the values. Script values and defaults travel the other way, with
 * active cleared while the dialog follows.
 */
#include "VXLCtrlPicker.h"

#include <QColorDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Ky3Utility.h"
#include "PexaCanvas.h"
#include "VXLCtrlSupport.h"
#include "VXLFrameViews.h"
#include "VXLModuleControl.h"
#include "VXLViewGeometry.h"
#include "VXLViewRefresher.h"

using namespace VXLCtrlSupport;

namespace {

// Cuts off rather than rounds: 0.5 gives 127.5 and so 127. Components outside 0 to 1 end at 0 or
// 255.
unsigned char channelByte(double c)
{
    return static_cast<unsigned char>(std::min(255.0, std::trunc(std::max(c * 255, 0.0))));
}

// The canvas made width x height and locked for writing while fill runs
// with a setter of one pixel's red, green and blue (alpha 255).
template <typename Fill>
void paintCanvas(PexaCanvas& canvas, int width, int height, Fill fill)
{
    canvas.create(width, height);
    // A canvas that did not get the wanted size stays unpainted; the loops below could otherwise
    // write past its pixels.
    if (canvas.width != width || canvas.height != height)
        return;
    canvas.lock(2);
    // Canvas words 0xRRGGBBAA.
    for (int y = 0; y < height; ++y) {
        uint32_t* row = canvas.pixels + static_cast<std::size_t>(y) * canvas.row_pixels;
        for (int x = 0; x < width; ++x) {
            const VXLCtrlPicturePicker::RGB c = fill(x, y);
            row[x] = static_cast<uint32_t>(channelByte(c.r)) << 24 | static_cast<uint32_t>(channelByte(c.g)) << 16 |
                     static_cast<uint32_t>(channelByte(c.b)) << 8 | 255u;
        }
    }
    canvas.unlock();
}

}  // namespace

VXLCtrlPicturePicker::VXLCtrlPicturePicker(const QRectF& frame, VXLModuleControl* description, Kind pickerKind,
                                           QWidget* parent)
    : VXLCtrl(frame, description, parent), kind(pickerKind)
{
}

VXLCtrlPicturePicker::~VXLCtrlPicturePicker() = default;

// Six stretches of 0.5, in which one channel moves linearly while the other two stand at 0 or 1.
// For u = 0.75 the second stretch gives 1 - 2 * 0.25 = 0.5 red with full green. Both ends are red,
// so the wheel closes without a seam.
VXLCtrlPicturePicker::RGB VXLCtrlPicturePicker::hue(double u)
{
    if (u <= 0.5)
        return {1, 2 * u, 0};
    if (u <= 1)
        return {1 - 2 * (u - 0.5), 1, 0};
    if (u <= 1.5)
        return {0, 1, 2 * (u - 1)};
    if (u <= 2)
        return {0, 1 - 2 * (u - 1.5), 1};
    if (u <= 2.5)
        return {2 * (u - 2), 0, 1};
    return {1, 0, 1 - 2 * (u - 2.5)};
}

void VXLCtrlPicturePicker::buildField(PexaCanvas& canvas, int width, int height)
{
    // The divisors below are width - 9 and height - 1; the 8 columns at the right are the black
    // and white strip.
    if (width <= 9 || height <= 1) {
        canvas.purge();
        return;
    }
    paintCanvas(canvas, width, height, [width, height](int x, int y) {
        // s runs from 0 in the top row to 2 in the bottom one: white turns into the pure hue at 1,
        // and that into black. A channel of 0 becomes 0.5 at s = 0.5, a channel of 1 becomes 0.5
        // at s = 1.5.
        const double s = 2.0 * y / (height - 1);
        if (x >= width - 8)
            return s <= 1 ? RGB{1, 1, 1} : RGB{0, 0, 0};
        RGB c = hue(x * 3.0 / (width - 9));
        for (double* v : {&c.r, &c.g, &c.b})
            *v = s > 1 ? *v * (2 - s) : *v * s + (1 - s);
        return c;
    });
}

void VXLCtrlPicturePicker::buildGrey(PexaCanvas& canvas, int width, int height)
{
    if (width <= 9 || height <= 1) {
        canvas.purge();
        return;
    }
    paintCanvas(canvas, width, height, [width, height](int x, int y) {
        const double t = static_cast<double>(y) / (height - 1);
        double level = 1 - t;
        if (x >= width - 8)
            level = t <= 0.5 ? 1 : 0;
        return RGB{level, level, level};
    });
}

void VXLCtrlPicturePicker::buildWheel(PexaCanvas& canvas, double r)
{
    if (!(r >= 1)) {
        canvas.purge();
        return;
    }
    const int side = 2 * static_cast<int>(std::trunc(std::min(r, 4096.0)));
    paintCanvas(canvas, side, side, [r](int j, int i) {
        const double a = i - r, b = j - r;
        const double d = std::sqrt(a * a + b * b);
        if (d > r)
            return RGB{0, 0, 0};
        // a points down and b to the right, so t counts turns clockwise on screen from straight
        // below the centre. The left edge has an atan2 of -pi/2 and t = 0.25, hence hue(0.75); the
        // right edge first gets -0.25, which becomes 0.75.
        double t = std::atan2(b, a) / (-2 * std::numbers::pi);
        if (t < 0)
            t += 1;
        RGB c = hue(3 * t);
        const double k = d / r;
        for (double* v : {&c.r, &c.g, &c.b})
            *v = *v * k + (1 - k);
        return c;
    });
}

void VXLCtrlPicturePicker::prepare()
{
    const int w = width(), h = height();
    const int wantW = kind == Wheel ? std::min(w, h) : w - 2;
    const int wantH = kind == Wheel ? std::min(w, h) : h - 2;
    // The wanted size is compared, not the canvas's own: a view too small for a picture keeps an
    // empty canvas and would otherwise rebuild it at each drawing.
    if (canvas && wantW == wantedWidth && wantH == wantedHeight)
        return;
    wantedWidth = wantW;
    wantedHeight = wantH;
    canvas = std::make_unique<PexaCanvas>();
    if (kind == Field)
        buildField(*canvas, wantW, wantH);
    else if (kind == Grey)
        buildGrey(*canvas, wantW, wantH);
    else
        buildWheel(*canvas, std::min(w, h) / 2.0);
    image = canvas->width > 0 ? Ky3Utility::generateNSImageFromCanvas(canvas.get()) : QImage();
    ++buildCount;
}

bool VXLCtrlPicturePicker::pick(const QPointF& position)
{
    const double w = width(), h = height();
    const QPointF p = VXLViewGeometry::toYUp(this, position);
    // With y turned upwards the open and closed ends swap: a widget y of 1 is inside and one of h
    // - 1 outside, just as for x.
    if (!(p.x() >= 1 && p.x() < w - 1 && p.y() > 1 && p.y() <= h - 1) || !canvas || canvas->width <= 0)
        return false;
    // The picture's pixel drawn under the pointer: the field and the ramp
    // from (1, 1), the wheel from (0, 0), both y-up; picture rows run down.
    const int pictureTop = kind == Wheel ? static_cast<int>(h) - canvas->height : 1;
    // A wheel in a view 200 wide and 300 high has pictureTop 100, so a widget y of 100.5 falls in
    // row 0.
    const int column = static_cast<int>(std::floor(position.x())) - (kind == Wheel ? 0 : 1);
    const int row = static_cast<int>(std::floor(position.y())) - pictureTop;
    // The view may have been resized since the last drawing, so the place is checked against the
    // canvas as it stands.
    if (column < 0 || column >= canvas->width || row < 0 || row >= canvas->height)
        return false;
    canvas->lock(1);
    const uint32_t word = canvas->pixels[static_cast<std::size_t>(row) * canvas->row_pixels + column];
    const unsigned red = word >> 24, green = (word >> 16) & 0xffu, blue = (word >> 8) & 0xffu;
    canvas->unlock();
    if (kind == Grey) {
        setFloatValue(red / 255.0, 0);
    } else {
        setFloatValue(red / 255.0, 0);
        setFloatValue(green / 255.0, 1);
        setFloatValue(blue / 255.0, 2);
    }
    return true;
}

// True ends the matter for the caller even when nothing was picked: a press on the border is
// swallowed, and a learn mode takes the event without touching a value. Releases come through here
// too, so the place of the release is picked as well.
bool VXLCtrlPicturePicker::takes(QMouseEvent* e)
{
    if (learnBlocksInput(this))
        return true;
    if (!playsOutsideEditMode(this))
        return false;
    if (pick(e->position()))
        update();
    return true;
}

void VXLCtrlPicturePicker::mousePressEvent(QMouseEvent* e)
{
    if (!takes(e))
        VXLCtrl::mousePressEvent(e);
}

void VXLCtrlPicturePicker::mouseMoveEvent(QMouseEvent* e)
{
    if (!takes(e))
        VXLCtrl::mouseMoveEvent(e);
}

void VXLCtrlPicturePicker::mouseReleaseEvent(QMouseEvent* e)
{
    if (!takes(e))
        VXLCtrl::mouseReleaseEvent(e);
}

void VXLCtrlPicturePicker::keyPressEvent(QKeyEvent* e)
{
    if (editMode)
        VXLCtrl::keyPressEvent(e);
}

void VXLCtrlPicturePicker::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const double a = dimAlpha(this);
    VXLPixelLines::frame(painter, 0, 0, width(), height(), colour(111, 127, 161, a));
    prepare();
    if (!image.isNull()) {
        painter.save();
        if (a == 1)
            painter.setCompositionMode(QPainter::CompositionMode_Source);
        else
            painter.setOpacity(a);
        VXLViewGeometry::drawImage(painter, kind == Wheel ? QPointF(0, 0) : QPointF(1, 1), image);
        painter.restore();
    }
    finishDrawing(painter);
}

// --- System colour picker ---------------------------------------------------------------------------

VXLModColorWell* VXLModColorWell::active = nullptr;

VXLModColorWell::VXLModColorWell(const QRectF& frame, VXLCtrlSysColorPicker* controller)
    : QWidget(controller), superCtrl(controller), shown(Qt::white)
{
    setGeometry(frame.toRect());
}

VXLModColorWell::~VXLModColorWell()
{
    // The dialog outlives the wells, and its handlers would otherwise follow active to a deleted
    // one.
    if (active == this)
        deactivate();
}

QColorDialog* VXLModColorWell::sharedDialog()
{
    // Connected once for all wells: the handlers capture nothing and look up active when they run,
    // so a change without an active well goes nowhere.
    static QColorDialog* dialog = nullptr;
    if (dialog == nullptr) {
        dialog = new QColorDialog();
        dialog->setOption(QColorDialog::ShowAlphaChannel, true);
        dialog->setOption(QColorDialog::NoButtons, true);
        dialog->setModal(false);
        QObject::connect(dialog, &QColorDialog::currentColorChanged, [](const QColor& color) {
            if (active != nullptr && active->superCtrl != nullptr) {
                active->shown = color;
                active->update();
                active->superCtrl->valueChanged(color);
            }
        });
        QObject::connect(dialog, &QDialog::finished, [](int) {
            if (active != nullptr)
                active->deactivate();
        });
    }
    return dialog;
}

void VXLModColorWell::setColor(const QColor& color)
{
    shown = color;
    if (active == this) {
        // The dialog follows without sending the colour back.
        VXLModColorWell* keep = active;
        // setCurrentColor emits currentColorChanged before it returns. With active still set, the
        // handler would pass the colour to valueChanged and overwrite a script's values with
        // mapped ones.
        active = nullptr;
        sharedDialog()->setCurrentColor(color);
        active = keep;
    }
    update();
}

void VXLModColorWell::activate()
{
    if (active != nullptr && active != this)
        active->deactivate();
    QColorDialog* dialog = sharedDialog();
    // Loading this well's colour into the dialog is not a choice by the user, so no well is active
    // meanwhile.
    active = nullptr;
    dialog->setCurrentColor(shown);
    active = this;
    dialog->show();
    dialog->raise();
    update();
}

void VXLModColorWell::deactivate()
{
    if (active == this)
        active = nullptr;
    update();
}

bool VXLModColorWell::leavesClicks() const
{
    return superCtrl == nullptr || superCtrl->editMode || VXLCtrl::mapMode() != 0;
}

void VXLModColorWell::mousePressEvent(QMouseEvent* e)
{
    if (leavesClicks())
        return e->ignore();
    activate();
}

// Qt sends moves and releases to the widget that was pressed, so they have to be passed on to the
// control just as the press was.
void VXLModColorWell::mouseMoveEvent(QMouseEvent* e)
{
    if (leavesClicks())
        e->ignore();
}

void VXLModColorWell::mouseReleaseEvent(QMouseEvent* e)
{
    if (leavesClicks())
        e->ignore();
}

void VXLModColorWell::paintEvent(QPaintEvent*)
{
    if (VXLCtrl::mapMode() != 0 || superCtrl == nullptr)
        return;
    QPainter painter(this);
    VXLViewGeometry::beginYUp(painter, height());
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int w = width(), h = height();
    const double a = dimAlpha(superCtrl);
    QColor opaque = shown;
    opaque.setAlphaF(1);
    painter.fillRect(QRectF(3, 3, w - 6, h - 6), opaque);
    // An alpha below 1 shows as a small square at the lower left whose grey level is the alpha: 0
    // is black, 0.5 a mid grey.
    if (shown.alphaF() != 1) {
        QColor grey;
        grey.setRgbF(shown.alphaF(), shown.alphaF(), shown.alphaF());
        painter.fillRect(QRectF(6, 6, 6, 6), grey);
    }
    const QColor border = isActive() ? colour(255, 78, 0, a) : colour(111, 127, 161, a);
    VXLPixelLines::frame(painter, 0, 0, w, h, border);
    VXLPixelLines::frame(painter, 1, 1, w - 2, h - 2, border);
    VXLPixelLines::frame(painter, 2, 2, w - 4, h - 4, colour(0, 35, 76, a));
    // The well covers its control: it draws the control's marks itself.
    if (superCtrl->editMode && superCtrl->isSelected())
        superCtrl->drawEditSelection(painter, QRectF(0, 0, w, h));
}

namespace {

// Values 0 to 3 of a description's defaults, or of a view, as a colour.
QColor colourOf(const double (&v)[4])
{
    QColor c;
    // Defaults and script values may lie outside 0 to 1, which setRgbF does not accept for alpha.
    c.setRgbF(static_cast<float>(std::clamp(v[0], 0.0, 1.0)), static_cast<float>(std::clamp(v[1], 0.0, 1.0)),
              static_cast<float>(std::clamp(v[2], 0.0, 1.0)), static_cast<float>(std::clamp(v[3], 0.0, 1.0)));
    return c;
}

QColor defaultColour(VXLModuleControl* description)
{
    double v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = range(description, i).def;
    return colourOf(v);
}

}  // namespace

VXLCtrlSysColorPicker::VXLCtrlSysColorPicker(const QRectF& frame, VXLModuleControl* description, QWidget* parent)
    : VXLCtrl(frame, description, parent)
{
    field = new VXLModColorWell(QRectF(0, 0, width(), height()), this);
    field->setColor(defaultColour(control));
    setNeedPeriodical(true);
}

void VXLCtrlSysColorPicker::valueChanged(const QColor& color)
{
    const QColor rgb = color.toRgb();
    const double components[4] = {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
    for (int i = 0; i < 4; ++i) {
        // A range of -1 to 1 turns a component of 0.75 into -1 + 0.75 * 2 = 0.5.
        const Range r = range(control, i);
        setFloatValue(static_cast<float>(r.min + components[i] * (r.max - r.min)), i);
    }
}

void VXLCtrlSysColorPicker::spendTime()
{
    // Defaults go first, so script values waiting in the same round win.
    if (defaultsWanted.exchange(false))
        field->setColor(defaultColour(control));
    // The flag is cleared before the values are read, so a change flagged during the reading is
    // kept for the next round.
    if (!valueChangedFromScript.exchange(false))
        return;
    double v[4];
    for (int i = 0; i < 4; ++i)
        v[i] = floatValueAtIndex(i);
    field->setColor(colourOf(v));
}

void VXLCtrlSysColorPicker::resetToDefaults()
{
    // The well belongs to the GUI thread: from elsewhere its periodical
    // takes the defaults.
    if (QThread::currentThread() == thread())
        field->setColor(defaultColour(control));
    else
        defaultsWanted = true;
    scriptMessageChanged();
}

// The well paints instead, over the whole control; while mapMode is not 0 it returns early and
// neither draws.
void VXLCtrlSysColorPicker::paintEvent(QPaintEvent*) {}

void VXLCtrlSysColorPicker::resizeEvent(QResizeEvent* e)
{
    VXLCtrl::resizeEvent(e);
    field->setGeometry(rect());
}
