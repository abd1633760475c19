/*
 * Draws the clips of a setup and turns mouse and key input into changes of the current clip. A
 * press picks the drag mode, each move writes the clip's own rectangle and then asks the setup
 * controller for a snapped one, and the release makes the snapped one final and stores the setup.
 * The view holds no clip data: it edits the controller's dictionaries in place, so each edit is
 * followed by dictToUI and setDirty to bring the fields and the scripts' copy up to date. Geometry
 * is y-up throughout, so mouse points are converted before they are compared with clipRect.
 */
#include "VXLMultiProjClipView.h"

#include <QComboBox>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "VXLFrameViews.h"
#include "VXLMultiProjSetup.h"
#include "VXLMultiProjValues.h"
#include "VXLViewGeometry.h"
#include "VexaloUserDefaults.h"

using namespace VXLMultiProjValues;

namespace {

// Half-open: the left and lower edges belong to the rectangle.
bool inside(const QRectF& r, const QPointF& p)
{
    // Two rectangles that share an edge do not both claim a point on it, and one of zero or
    // negative size contains nothing.
    return r.x() <= p.x() && p.x() < r.x() + r.width() && r.y() <= p.y() && p.y() < r.y() + r.height();
}

QColor colourOf(plist_t clip)
{
    QColor c;
    // Values from a setup file may lie outside 0 to 1, which setRgbF does not take as a plain
    // colour, hence the clamps. A clip without colours shows white at 0.6 alpha, as a new one
    // does.
    c.setRgbF(static_cast<float>(std::clamp(number(clip, "COLOR_RED", 1), 0.0, 1.0)),
              static_cast<float>(std::clamp(number(clip, "COLOR_GREEN", 1), 0.0, 1.0)),
              static_cast<float>(std::clamp(number(clip, "COLOR_BLUE", 1), 0.0, 1.0)),
              static_cast<float>(std::clamp(number(clip, "COLOR_ALPHA", 0.6), 0.0, 1.0)));
    return c;
}

QFont labelFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(9);
    return font;
}

// A one-point outline of the pixels a rectangle covers.
void outline(QPainter& painter, const QRectF& r, const QColor& colour)
{
    // The corner is floored and the size rounded separately, so the size does not depend on the
    // position: x 10.7 with width 20.4 starts at pixel 10 and is 20 wide.
    const int x = static_cast<int>(std::floor(r.x())), y = static_cast<int>(std::floor(r.y()));
    VXLPixelLines::frame(painter, x, y, static_cast<int>(std::lround(r.width())), static_cast<int>(std::lround(r.height())),
                         colour);
}

// A square of side around a centre, outlined, with its two diagonals
// antialiased.
void crossedSquare(QPainter& painter, const QPointF& centre, double side, const QColor& colour)
{
    const QRectF square(centre.x() - side / 2, centre.y() - side / 2, side, side);
    outline(painter, square, colour);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(colour, 1));
    painter.drawLine(square.topLeft(), square.bottomRight());
    painter.drawLine(square.bottomLeft(), square.topRight());
    // Switched off again because paintEvent draws its other rectangles without antialiasing.
    painter.setRenderHint(QPainter::Antialiasing, false);
}

}  // namespace

VXLMultiProjClipView::VXLMultiProjClipView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setObjectName(QStringLiteral("clipPosView"));
}

void VXLMultiProjClipView::viewScaleChanged()
{
    if (viewPercent == nullptr)
        return;
    const QVariant tag = viewPercent->currentData();
    static const double scales[] = {0.25, 0.5, 1.0, 1.5, 2.0};
    // The tag is an index into scales, so tag 1 gives 0.5. An item without a tag, or with one out
    // of range, leaves the zoom as it is.
    if (tag.isValid() && tag.toInt() >= 0 && tag.toInt() < 5)
        viewScale = scales[tag.toInt()];
    update();
}

void VXLMultiProjClipView::recenter()
{
    // The pan offset is in view points, not in composition units, so a change of zoom does not
    // alter it.
    viewDeltaX = viewDeltaY = 0;
    update();
}

QPointF VXLMultiProjClipView::centre() const
{
    return QPointF(width() * 0.5 + viewDeltaX, height() * 0.5 + viewDeltaY);
}

QRectF VXLMultiProjClipView::clipRect(plist_t clip, bool snapped) const
{
    // TX alone decides for all four keys, since snapToGrid writes and removes them together.
    // Unpanned in a 480 x 360 view at scale 0.5, a clip at (-320, -240) of 640 x 480 starts at
    // (240 - 160, 180 - 120) = (80, 60) and measures 320 x 240.
    const bool dragged = snapped && plist_dict_get_item(clip, "TX") != nullptr;
    const double x = number(clip, dragged ? "TX" : "X", 0), y = number(clip, dragged ? "TY" : "Y", 0);
    const double w = number(clip, dragged ? "TW" : "WIDTH", 0), h = number(clip, dragged ? "TH" : "HEIGHT", 0);
    const QPointF c = centre();
    return QRectF(c.x() + x * viewScale, c.y() + y * viewScale, w * viewScale, h * viewScale);
}

double VXLMultiProjClipView::outputFrameWidth()
{
    VexaloPlist preferences = VexaloUserDefaults::standardUserDefaults().objectForKey("VXL_PREFERENCES");
    plist_t node = preferences && plist_get_node_type(preferences.get()) == PLIST_DICT
                       ? plist_dict_get_item(preferences.get(), "PREVIEW_RATIO")
                       : nullptr;
    char* text = nullptr;
    // The type is checked first, and the text is a copy that has to be freed here; the node itself
    // belongs to preferences.
    if (node != nullptr && plist_get_node_type(node) == PLIST_STRING)
        plist_get_string_val(node, &text);
    const std::string ratio = text != nullptr ? text : "";
    std::free(text);
    // The widths belong to a frame 480 units high, the height paintEvent uses: 480 x 16 / 9 =
    // 853.333. Any other or missing preference gives the 4/3 width, 640.
    if (ratio == "16/9")
        return 853.333;
    if (ratio == "8/3")
        return 1280;
    if (ratio == "4/1")
        return 1920;
    return 640;
}

void VXLMultiProjClipView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (setupController == nullptr)
        return;
    VXLViewGeometry::beginYUp(painter, height());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(labelFont());
    const QFontMetricsF metrics(painter.font());
    const double s = viewScale;
    const QPointF c = centre();
    QColor blue;
    blue.setRgbF(0, 0.137f, 0.298f, 1);

    crossedSquare(painter, c, 64 * s, blue);
    const QString centreText = QStringLiteral("Comp. Center");
    painter.setPen(blue);
    VXLViewGeometry::drawText(painter, QPointF(c.x() - metrics.horizontalAdvance(centreText) / 2, c.y() - 64 * s),
                              centreText);
    const double frameWidth = outputFrameWidth() * s, frameHeight = 480 * s;
    outline(painter, QRectF(c.x() - frameWidth / 2, c.y() - frameHeight / 2, frameWidth, frameHeight), blue);

    const int count = setupController->clipCount();
    const int current = setupController->currentClipIndex();
    QColor orange;
    orange.setRgbF(1, 0.306f, 0, 1);
    // The first pass draws the other clips and the second the current one, which so lies on top of
    // them all.
    for (int pass = 0; pass < 2; ++pass) {
        // Counting down puts the clip of the lowest index uppermost, in step with press, which
        // searches upwards and takes the first hit.
        for (int i = count - 1; i >= 0; --i) {
            if ((i == current) != (pass == 1))
                continue;
            plist_t clip = setupController->clipDict(i);
            const QRectF r = clipRect(clip, true);
            const QColor colour = pass == 1 ? orange : colourOf(clip);
            if (pass == 1)
                painter.fillRect(r, QColor::fromRgbF(0.2f, 0.2f, 0.2f, 0.2f));
            outline(painter, r, colour);
            if (pass == 1) {
                // These squares mark the handles that press tests; they stay 10 points wide at
                // every zoom.
                for (const QPointF corner : {QPointF(r.x(), r.y()), QPointF(r.right() - 10, r.y()),
                                             QPointF(r.right() - 10, r.bottom() - 10), QPointF(r.x(), r.bottom() - 10)})
                    painter.fillRect(QRectF(corner, QSizeF(10, 10)), colour);
                crossedSquare(painter, r.center(), 30 * s, colour);
            }
            const QString label = QStringLiteral("Clip %1").arg(i + 1);
            const double labelWidth = metrics.horizontalAdvance(label), labelHeight = metrics.height();
            // With y upwards, bottom() is y + height and thus the edge shown on top: the label
            // hangs 2 points below it.
            const QPointF origin(r.center().x() - labelWidth / 2, r.bottom() - 2 - labelHeight);
            painter.fillRect(QRectF(origin.x() - 8, origin.y(), labelWidth + 16, labelHeight),
                             QColor::fromRgbF(0, 0, 0, 0.7f));
            painter.setPen(colour);
            VXLViewGeometry::drawText(painter, origin, label);
        }
    }
}

void VXLMultiProjClipView::press(const QPointF& p, bool again)
{
    // dragStartPoint follows the mouse from move to move, while initialDragPoint and the initial X
    // and Y stay for the whole drag and serve the Shift key.
    dragStartPoint = initialDragPoint = p;
    plist_t clip = setupController->currentClipDict();
    initialDragX = static_cast<float>(number(clip, "X", 0));
    initialDragY = static_cast<float>(number(clip, "Y", 0));
    QRectF r = clipRect(clip, false);
    // The current clip has precedence where clips overlap. Only a press outside it looks for
    // another clip, and after selecting one starts over, so that the initial values and handles
    // are those of the new clip. The flag again limits this to one repeat.
    if (!inside(r, p) && !again) {
        for (int i = 0; i < setupController->clipCount(); ++i) {
            if (inside(clipRect(setupController->clipDict(i), false), p)) {
                setupController->selectClip(i);
                return press(p, true);
            }
        }
    }
    // The handles lie inside the rectangle and must be tested before it. In a clip under 20 points
    // in size they overlap, and the first match in the order 0, 1, 3, 2 wins.
    const QRectF handle(0, 0, 10, 10);
    if (inside(handle.translated(r.x(), r.y()), p))
        dragMode = 0;
    else if (inside(handle.translated(r.right() - 10, r.y()), p))
        dragMode = 1;
    else if (inside(handle.translated(r.x(), r.bottom() - 10), p))
        dragMode = 3;
    else if (inside(handle.translated(r.right() - 10, r.bottom() - 10), p))
        dragMode = 2;
    else if (inside(r, p))
        dragMode = 4;
    else
        dragMode = 5;
}

void VXLMultiProjClipView::mousePressEvent(QMouseEvent* e)
{
    if (setupController == nullptr || e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    setFocus(Qt::MouseFocusReason);
    press(VXLViewGeometry::toYUp(this, e->position()), false);
}

void VXLMultiProjClipView::mouseMoveEvent(QMouseEvent* e)
{
    if (setupController == nullptr || dragMode == 6 || !(e->buttons() & Qt::LeftButton))
        return;
    const QPointF p = VXLViewGeometry::toYUp(this, e->position());
    if (dragMode == 5)
        setCursor(Qt::OpenHandCursor);
    const double s = viewScale;
    // View points become composition units: 10 points at 50 % are 20 units. The start point then
    // moves along, so each event carries only the step since the last one.
    double dx = (p.x() - dragStartPoint.x()) / s, dy = (p.y() - dragStartPoint.y()) / s;
    dragStartPoint = p;
    if (dragMode == 5) {
        viewDeltaX += dx * s;
        viewDeltaY += dy * s;
        update();
        return;
    }
    plist_t clip = setupController->currentClipDict();
    double x = number(clip, "X", 0), y = number(clip, "Y", 0);
    double w = number(clip, "WIDTH", 0), h = number(clip, "HEIGHT", 0);
    if (dragMode == 4) {
        x += dx;
        y += dy;
        // The axis with the longer way since the press stays free and the other returns to its
        // value at the press: 30 right and 10 up restores y. Equal distances restore x.
        if (e->modifiers() & Qt::ShiftModifier) {
            if (std::fabs(p.x() - initialDragPoint.x()) > std::fabs(p.y() - initialDragPoint.y()))
                y = initialDragY;
            else
                x = initialDragX;
        }
        setReal(clip, "X", x);
        setReal(clip, "Y", y);
    } else {
        // With a fixed ratio the height follows from the width, so only the horizontal movement
        // counts.
        const bool fixedRatio = setupController->currentRatio() > 0;
        if (fixedRatio)
            dy = 0;
        // A corner on the left or lower side moves the origin and takes the same amount off the
        // size, which holds the opposite edge in place.
        switch (dragMode) {
        case 0:
            x += dx, y += dy, w -= dx, h -= dy;
            break;
        case 1:
            y += dy, w += dx, h -= dy;
            break;
        case 2:
            w += dx, h += dy;
            break;
        default:
            x += dx, w -= dx, h += dy;
            break;
        }
        setReal(clip, "X", x);
        setReal(clip, "Y", y);
        setReal(clip, "WIDTH", w);
        setReal(clip, "HEIGHT", h);
        setupController->applyCurrentClipRatio();
        // The ratio changed the height after Y was set. Dragging corner 0 of a 4/3 clip at (-320,
        // -240), 640 x 480, by 40 gives width 600 and height 450, so Y becomes -240 + 480 - 450 =
        // -210 and the top stays at 240.
        if (fixedRatio && (dragMode == 0 || dragMode == 1)) {
            // The far edges stay where they were.
            setReal(clip, "X", x + w - number(clip, "WIDTH", 0));
            setReal(clip, "Y", y + h - number(clip, "HEIGHT", 0));
        }
    }
    setupController->dictToUI();
    setupController->setDirty();
    // The snapped rectangle goes into the T keys only, so the next move continues from the mouse's
    // position and not from a snapped edge. The ratio is applied afterwards because it has to fit
    // TW and TH as well.
    setupController->snapToGrid(true, dragMode == 4);
    setupController->applyCurrentClipRatio();
    update();
}

void VXLMultiProjClipView::mouseReleaseEvent(QMouseEvent* e)
{
    if (setupController == nullptr || e->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(e);
    if (dragMode == 5) {
        unsetCursor();
        setupController->saveToPrefs();
    } else if (dragMode >= 0 && dragMode <= 4) {
        // The final snap starts from the clip's own rectangle and removes the T keys, so it must
        // come before saveToPrefs, or the drag's leftovers would be stored.
        setupController->snapToGrid(false, dragMode == 4);
        setupController->applyCurrentClipRatio();
        setupController->saveToPrefs();
    }
    dragMode = 6;
    update();
}

void VXLMultiProjClipView::keyPressEvent(QKeyEvent* e)
{
    if (setupController == nullptr)
        return QWidget::keyPressEvent(e);
    int dx = 0, dy = 0;
    switch (e->key()) {
    case Qt::Key_Up:
        dy = 1;
        break;
    case Qt::Key_Down:
        dy = -1;
        break;
    case Qt::Key_Right:
        dx = 1;
        break;
    case Qt::Key_Left:
        dx = -1;
        break;
    default:
        return QWidget::keyPressEvent(e);
    }
    // A nudge is one composition unit at any zoom and does not snap, so a clip can be set just
    // beside another's edge.
    plist_t clip = setupController->currentClipDict();
    setReal(clip, "X", number(clip, "X", 0) + dx);
    setReal(clip, "Y", number(clip, "Y", 0) + dy);
    setupController->dictToUI();
    setupController->setDirty();
    update();
}
