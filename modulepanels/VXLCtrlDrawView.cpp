/*
 * Replays queued drawing commands onto named raster layers, composes the layers by priority into
 * one image, and hands pictures of it to the script as Python canvases. Commands wait until a
 * finish command makes them ready; a paint, or the periodical tick of an area that is not visible,
 * then replays them. Replay leaves its capture, sends and frame commands to the script pass, which
 * calls the script once it has let go of the area's locks. Imports are parked by the reader and
 * taken up at the next paint or tick. Where the area's locks nest, drawBuffersLock comes before
 * lock, and lock before currentBitmapLock.
 */
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "VXLCtrlDrawView.h"

#include <QBuffer>
#include <QImageWriter>
#include <QMouseEvent>
#include <QPainter>
#include <QTabletEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Ky3PlayerTools.h"
#include "Ky3PureAutomaticChange.h"
#include "Ky3PurePythonRuntime.h"
#include "Ky3PyCanvasClass.h"
#include "Ky3Utility.h"
#include "PexaCanvas.h"
#include "PexaCanvasDrawScope.h"
#include "PexaError.h"
#include "PexaMemStream.h"
#include "VXLModule.h"
#include "VXLModuleControl.h"
#include "VXLModuleInstance.h"
#include "VXLModuleManager.h"
#include "VXLScriptArguments.h"
#include "VXLScriptInterfaceCallFunction.h"
#include "VXLUIInstance.h"
#include "VXLViewGeometry.h"
#include "VXLViewRefresher.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr pxt_ErrorId badFormat = 4;  // the engine's "Bad format"

// Layers and the composition are painted in the raster engine's own format;
// the capture is kept as 8-bit R, G, B, A bytes, premultiplied.
constexpr QImage::Format layerFormat = QImage::Format_ARGB32_Premultiplied;
constexpr QImage::Format captureFormat = QImage::Format_RGBA8888_Premultiplied;

// Every area's new layers take the next of these (main thread).
double priorityCount = 0;
// The one composition image of every replay (main thread).
QImage& sharedComposition()
{
    // Null until an area with a size replays. Each composing replay of any area overwrites it, so
    // its content belongs to an area only until the next one replays; paintEvent therefore replays
    // just before it draws from it.
    static QImage image;
    return image;
}

// The result belongs to the Python object: callers never free it, and must hold a reference to the
// object for as long as they use the canvas.
PexaCanvas* canvasOf(PyObject* object)
{
    return object != nullptr && Ky3PyCanvasClass::thisClass != nullptr
               ? static_cast<PexaCanvas*>(Ky3PyCanvasClass::thisClass->py2cpp_object(object))
               : nullptr;
}

// A new script canvas, or null (interpreter lock held).
PyObject* newScriptCanvas()
{
    if (Ky3PyCanvasClass::thisClass == nullptr)
        return nullptr;
    PyObject* made = Ky3PyCanvasClass::thisClass->newInstance();
    // A failed creation leaves a Python exception set; it is cleared so that it does not surface
    // in an unrelated later call.
    if (made == nullptr)
        PyErr_Clear();
    // An object without a canvas behind it is dropped here, so a non-null result always has one
    // and callers use canvasOf(made) without a test.
    if (made != nullptr && canvasOf(made) == nullptr) {
        Py_DECREF(made);
        made = nullptr;
    }
    return made;
}

void releaseAll(std::vector<PyObject*>& objects)
{
    // The list is emptied after its entries are given up, so a second call on the same list finds
    // nothing to release twice.
    for (PyObject* object : objects)
        VXLModuleManager::deletePyObject(object);
    objects.clear();
}

QColor colourOf(const VXLDrawViewCmd& c)
{
    auto unit = [](float v) { return std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 0.0; };
    return QColor::fromRgbF(unit(c.word(12)), unit(c.word(13)), unit(c.word(14)), unit(c.word(11)));
}

// A pen of the command's colour; width 0 is the thinnest line the device
// shows.
QPen penOf(const VXLDrawViewCmd& c, float width, Qt::PenCapStyle cap = Qt::FlatCap)
{
    QPen pen(colourOf(c));
    pen.setWidthF(std::isfinite(width) && width > 0 ? width : 0.0);
    // NaN, infinite, zero and negative widths all end up here as a cosmetic pen of width 0, which
    // Qt draws one pixel wide whatever the painter's transform.
    pen.setCosmetic(!(std::isfinite(width) && width > 0));
    pen.setCapStyle(cap);
    pen.setJoinStyle(Qt::MiterJoin);
    return pen;
}

// Words 1 to 4 are x, y, width and height. Replay paints in y-up coordinates, so y is the lower
// edge of the rectangle.
QRectF rectOf(const VXLDrawViewCmd& c)
{
    return QRectF(c.word(1), c.word(2), c.word(3), c.word(4));
}

Qt::PenCapStyle capOf(const PexaUniString& text)
{
    if (text == PexaUniString("BUTTLINE"))
        return Qt::FlatCap;
    if (text == PexaUniString("SQUARELINE"))
        return Qt::SquareCap;
    // Any other text, the empty one included, gives round ends.
    return Qt::RoundCap;
}

// The arc of centre (word 1, word 2), radius word 17, counter-clockwise
// from word 15 to word 16 degrees, as a new path in y-up coordinates.
QPainterPath arcOf(const VXLDrawViewCmd& c)
{
    const double r = c.word(17);
    const QRectF box(c.word(1) - r, c.word(2) - r, 2 * r, 2 * r);
    const double start = c.word(15), end = c.word(16);
    // Brings the turn into 0 to 360 degrees. From 350 to 10, fmod gives -340, and adding 360 makes
    // it 20. From 0 to 360 the remainder is 0 although the angles differ, so it becomes a full
    // circle; equal angles stay at 0.
    double sweep = std::fmod(end - start, 360.0);
    if (sweep < 0)
        sweep += 360.0;
    if (sweep == 0 && end != start)
        sweep = 360.0;
    QPainterPath path;
    // fmod of an infinite difference is NaN, so an unusable end angle is caught through sweep. The
    // empty path returned then strokes and fills nothing.
    if (!std::isfinite(r) || !std::isfinite(start) || !std::isfinite(sweep))
        return path;
    // Qt's angles turn clockwise in y-up coordinates.
    path.arcMoveTo(box, -start);
    path.arcTo(box, -start, -sweep);
    return path;
}

// Layer image as uncompressed TIFF bytes; empty when it gives none.
std::string tiffOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.setCompression(0);
    // Layers are premultiplied; they are written with plain alpha, and checkForPendingImports
    // converts them back to layerFormat after decoding.
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
        std::fprintf(stderr, "Vexalo - DrawView: a layer image gives no TIFF (%s)\n",
                     writer.errorString().toUtf8().constData());
        return {};
    }
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

// What a drawing stream held: its layers (pending TIFF bytes, no images) and
// its frames (one reference each).
struct VXLCtrlDrawView::Imported {
    Layers layers;
    std::vector<PyObject*> frames;
};

VXLCtrlDrawView::VXLCtrlDrawView(const QRectF& frame, VXLModuleControl* description, QWidget* parent)
    : VXLCtrl(frame, description, parent)
{
    setAttribute(Qt::WA_TabletTracking, false);
    // Makes the first layer, so that currentDrawLayer names an existing one before any command is
    // replayed.
    enterDrawLayer(PexaUniString("DEFAULT"));
    setNeedPeriodical(true);
}

VXLCtrlDrawView::~VXLCtrlDrawView()
{
    // Both periodicals are turned off before the area's locks are taken, because the periodical's
    // own lock comes before them (see processCommands).
    setNeedPeriodical(false);
    setNeedPyPeriodical(false);
    Guard b(drawBuffersLock);
    Guard l(lock);
    releaseAll(canvasStack);
    if (importThisCanvasStack)
        releaseAll(*importThisCanvasStack);
    VXLModuleManager::deletePyObject(pyCanvas);
    pyCanvas = nullptr;
}

QSize VXLCtrlDrawView::areaSize() const
{
    const QRectF f = frame();
    // Fractions are cut off (100.7 gives 100), sizes stop at 16384, and NaN, infinite, zero or
    // negative sizes give 0, for which no layer image is made.
    auto whole = [](double v) { return std::isfinite(v) && v > 0 ? static_cast<int>(std::min(v, 16384.0)) : 0; };
    return QSize(whole(f.width()), whole(f.height()));
}

// Only reads the counter: this is the priority the next new layer of any area will get.
double VXLCtrlDrawView::nextPriority() { return priorityCount; }

QImage VXLCtrlDrawView::composition() { return sharedComposition(); }

// --------------------------------------------------------------- queue

void VXLCtrlDrawView::addCommand(const VXLDrawViewCmd& command)
{
    Guard l(lock);
    switch (command.code) {
    case vxl_DrawFinish:
        // Appended, not assigned: commands committed earlier may still wait for a replay and must
        // be drawn first.
        readyCommands.insert(readyCommands.end(), waitingCommands.begin(), waitingCommands.end());
        waitingCommands.clear();
        VXLViewRefresher::refreshView(this);
        break;
    case vxl_DrawSendToLayer:
    case vxl_DrawAddFrame:
    case vxl_DrawRemoveFrame:
    case vxl_DrawRemoveAllFrames:
    case vxl_DrawSendFrameToLayer: {
        // Sends and frame commands commit themselves. After line, line, send, all three are ready
        // at once; a line queued after that waits for the next finish. The nested addCommand call
        // takes lock again, which works because it is recursive.
        waitingCommands.push_back(command);
        // Recorded now, because the script is called later from pySpendTime, when the state active
        // here no longer applies; pySpendTime sets it again around the call.
        waitingCommands.back().automatic = Ky3PureAutomaticChange::active();
        VXLDrawViewCmd commit;
        commit.code = vxl_DrawFinish;
        addCommand(commit);
        break;
    }
    default:
        waitingCommands.push_back(command);
    }
}

void VXLCtrlDrawView::pySendCanvasToLayer(int layer, PyObject* caption)
{
    VXLDrawViewCmd command;
    command.code = vxl_DrawSendToLayer;
    command.word(1) = static_cast<float>(layer);
    {
        // The interpreter lock is held for the conversion alone and let go before addCommand takes
        // the area's lock.
        Ky3PurePythonLock python;
        command.text = Ky3PlayerTools::pyToUniString(caption);
    }
    addCommand(command);
}

void VXLCtrlDrawView::resetPendingCommands()
{
    // A replay holds drawBuffersLock from taking the ready commands until it has handed over its
    // frame commands. Waiting for it here keeps a running replay from adding to pyCommands after
    // they are cleared.
    Guard b(drawBuffersLock);
    Guard l(lock);
    waitingCommands.clear();
    readyCommands.clear();
    pyCommands.clear();
}

// --------------------------------------------------------------- replay

void VXLCtrlDrawView::enterDrawLayer(const PexaUniString& name)
{
    Guard b(drawBuffersLock);
    // Only a new name takes a priority; going back to an existing layer does not raise it. The
    // counter is shared by all areas, so later layers of one area get higher numbers, though not
    // always consecutive ones.
    if (drawBuffers.find(name) == drawBuffers.end()) {
        VXLDrawBuffer& layer = drawBuffers[name];
        layer.priority = priorityCount;
        priorityCount += 1;
    }
    currentDrawLayer = name;
}

void VXLCtrlDrawView::processCommands(bool display)
{
    // The script thread's periodical is asked for once the area's locks are
    // let go: its lock comes before them (a periodical pass holds it while
    // it replays areas).
    if (replayCommands(display))
        setNeedPyPeriodical(true);
}

// Paints the ready commands onto their layers, composes all layers anew and stores what the script
// pass needs. With display set it composes even when no command waits, since the shared image may
// hold another area's picture. Returns true when there are sends or frame commands for
// pySpendTime.
bool VXLCtrlDrawView::replayCommands(bool display)
{
    if (editMode)
        return false;
    const QSize size = areaSize();
    const int W = size.width(), H = size.height();
    Guard b(drawBuffersLock);
    std::vector<VXLDrawViewCmd> commands;
    {
        Guard l(lock);
        if (readyCommands.empty() && !display)
            return false;
        // The swap empties the ready list in one step, so commands can go on being queued under
        // lock while this batch is painted.
        commands.swap(readyCommands);
    }
    std::map<int32_t, Send> sends;
    std::vector<VXLDrawViewCmd> frameCommands;
    bool snapshot = false;

    // The lookup makes the layer again when a reset or an import has replaced the map while
    // currentDrawLayer kept its name.
    VXLDrawBuffer* current = &drawBuffers[currentDrawLayer];
    std::unique_ptr<QPainter> painter;
    // A QPainter is bound to one image. It must be ended before that image is dropped, before
    // another layer is painted and before the layers are composed.
    auto giveUpFocus = [&painter]() { painter.reset(); };
    for (const VXLDrawViewCmd& c : commands) {
        switch (c.code) {
        case vxl_DrawClear:
            giveUpFocus();
            if (!current->image.isNull()) {
                // The image is dropped, not erased: the next drawing command makes a transparent
                // one. A layer without an image has nothing to clear and does not make the area
                // dirty.
                current->image = QImage();
                dirty = true;
            }
            continue;
        case vxl_DrawSendToLayer:
            // One entry is kept for each target layer. Two sends to layer 3 in one replay make a
            // single call with the later caption, and both stand for the composition after the
            // last command, not for the moment of the send.
            addSend(sends, vxlscript::clampedInt(c.word(1)), Send{true, c.text, c.automatic});
            continue;
        case vxl_DrawSetLayer:
            if (!(c.text == currentDrawLayer)) {
                giveUpFocus();
                enterDrawLayer(c.text);
                current = &drawBuffers[currentDrawLayer];
            }
            continue;
        default:
            break;
        }
        // An image is made at the area's current size and keeps that size until the layer is
        // cleared or replaced, so after a resize layers of different heights can coexist; the
        // composition allows for this.
        if (current->image.isNull() && W > 0 && H > 0) {
            current->image = QImage(W, H, layerFormat);
            current->image.fill(Qt::transparent);
        }
        if (!painter) {
            if (current->image.isNull()) {
                std::fprintf(stderr, "DrawView: image is invalid while processing commands\n");
            } else {
                painter = std::make_unique<QPainter>(&current->image);
                VXLViewGeometry::beginYUp(*painter, current->image.height());
            }
        }
        if (painter) {
            painter->setRenderHint(QPainter::Antialiasing, true);
            // Clear mode turns the painted pixels transparent whatever the pen's colour. eraseMode
            // is a member, so it stays on over later replays until a command or a reset turns it
            // off.
            painter->setCompositionMode(eraseMode ? QPainter::CompositionMode_Clear
                                                  : QPainter::CompositionMode_SourceOver);
            painter->setBrush(Qt::NoBrush);
        }
        QPainter* p = painter.get();
        bool drew = p != nullptr;
        switch (c.code) {
        case vxl_DrawLine:
            if (p) {
                p->setPen(penOf(c, c.word(18)));
                p->drawLine(QPointF(c.word(1), c.word(2)), QPointF(c.word(5), c.word(6)));
            }
            break;
        case vxl_DrawFrameRect:
        case vxl_DrawPaintRect:
            if (p) {
                // Without antialiasing the rectangle's edges fall on whole pixels instead of
                // blending into their neighbours.
                p->setRenderHint(QPainter::Antialiasing, false);
                if (c.code == vxl_DrawFrameRect) {
                    p->setPen(penOf(c, 0));
                    p->drawRect(rectOf(c));
                } else {
                    p->fillRect(rectOf(c), colourOf(c));
                }
                p->setRenderHint(QPainter::Antialiasing, true);
            }
            break;
        case vxl_DrawFrameOval:
        case vxl_DrawPaintOval:
            if (p) {
                QPainterPath oval;
                oval.addEllipse(rectOf(c));
                if (c.code == vxl_DrawFrameOval)
                    p->strokePath(oval, penOf(c, 0));
                else
                    p->fillPath(oval, colourOf(c));
            }
            break;
        case vxl_DrawCurve:
            if (p) {
                // The curve runs from words 1 and 2 to words 5 and 6, as a line does; words 7, 8
                // and 9, 10 are its control points.
                QPainterPath curve(QPointF(c.word(1), c.word(2)));
                curve.cubicTo(QPointF(c.word(7), c.word(8)), QPointF(c.word(9), c.word(10)),
                              QPointF(c.word(5), c.word(6)));
                p->strokePath(curve, penOf(c, c.word(18)));
            }
            break;
        case vxl_DrawString:
            if (p && c.text.length > 0) {
                const PexaFARGBColor colour{c.word(12), c.word(13), c.word(14), c.word(11)};
                PexaCanvas text;
                VXLModuleManager::stringToCanvas(c.text, &text, &colour);
                const QImage image = Ky3Utility::generateNSImageFromCanvas(&text);
                if (!image.isNull())
                    VXLViewGeometry::drawImage(*p, QPointF(c.word(1), c.word(2)), image);
            }
            break;
        case vxl_DrawFrameArc:
        case vxl_DrawPaintArc:
            if (p) {
                const QPainterPath arc = arcOf(c);
                if (c.code == vxl_DrawFrameArc)
                    p->strokePath(arc, penOf(c, 0));
                else
                    p->fillPath(arc, colourOf(c));
            }
            break;
        case vxl_DrawBezierNew:
            // The path is a member, so it can be built over several commits. Drawing strokes it
            // without emptying it, so it can be stroked again or extended until this command
            // starts a new one. Building it paints nothing and leaves the area clean.
            bezierPath = QPainterPath();
            drew = false;
            break;
        case vxl_DrawBezierDraw:
            drew = drew && bezierPath.has_value();
            if (drew)
                p->strokePath(*bezierPath, penOf(c, c.word(18), capOf(c.text)));
            break;
        case vxl_DrawBezierMoveTo:
        case vxl_DrawBezierLineTo: {
            if (!bezierPath)
                bezierPath = QPainterPath();
            const QPointF to(c.word(1), c.word(2));
            // A segment without a current point starts its subpath there.
            if (c.code == vxl_DrawBezierMoveTo || bezierPath->elementCount() == 0)
                bezierPath->moveTo(to);
            else
                bezierPath->lineTo(to);
            drew = false;
            break;
        }
        case vxl_DrawAddFrame:
            // An added frame needs a capture even when nothing is sent. The capture is taken once,
            // after the last command, so two frames added in one replay hold the same picture.
            snapshot = true;
            [[fallthrough]];
        case vxl_DrawRemoveFrame:
        case vxl_DrawRemoveAllFrames:
        case vxl_DrawSendFrameToLayer:
            // Frames are Python objects, so these commands are passed on in their order and
            // carried out by pySpendTime.
            frameCommands.push_back(c);
            drew = false;
            break;
        case vxl_DrawEraseMode:
            eraseMode = c.word(1) != 0;
            drew = false;
            break;
        default:
            drew = false;
            break;
        }
        if (drew)
            dirty = true;
    }
    giveUpFocus();

    // Composition: every layer by ascending priority, each at the lower
    // left corner.
    std::vector<const VXLDrawBuffer*> ordered;
    for (const auto& [name, layer] : drawBuffers)
        if (!layer.image.isNull())
            ordered.push_back(&layer);
    // Lower priorities are painted first, so higher ones lie on top. The stable sort keeps layers
    // of equal priority, which an import can bring, in the map's order.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const VXLDrawBuffer* a, const VXLDrawBuffer* b) { return a->priority < b->priority; });
    QImage& composed = sharedComposition();
    if (composed.size() != QSize(W, H))
        composed = W > 0 && H > 0 ? QImage(W, H, layerFormat) : QImage();
    if (!composed.isNull()) {
        // A new QImage is uninitialised and a reused one still holds the last replayed area's
        // picture, so it must be cleared before layers are blended onto it.
        composed.fill(Qt::transparent);
        QPainter p(&composed);
        // This painter is y-down, so the offset aligns the lower edges: a layer 80 high in an area
        // 100 high is drawn at y 20.
        for (const VXLDrawBuffer* layer : ordered)
            p.drawImage(QPointF(0, H - layer->image.height()), layer->image);
    }

    if (!sends.empty() || snapshot) {
        // The capture is stored before the sends that rely on it, and within one hold of lock, so
        // the script pass cannot find a send whose picture is still the old one. A null
        // composition gives a null capture, which later clears the canvas.
        Guard l(lock);
        {
            Guard c(currentBitmapLock);
            currentBitmap = composed.convertToFormat(captureFormat);
        }
        for (const auto& [layer, send] : sends)
            addSend(layerToSend, layer, send);
        // Set for sends alone: a frame that is only added does not refresh the script's canvas but
        // takes its picture from the capture.
        if (!sends.empty())
            pySendToLayerNow = true;
    }
    if (!frameCommands.empty()) {
        Guard l(lock);
        pyCommands.insert(pyCommands.end(), frameCommands.begin(), frameCommands.end());
    }
    return !sends.empty() || !frameCommands.empty();
}

void VXLCtrlDrawView::paintEvent(QPaintEvent*)
{
    const QSize size = areaSize();
    if (editMode) {
        QPainter painter(this);
        VXLViewGeometry::beginYUp(painter, height());
        const double w = width(), h = height();
        painter.fillRect(QRectF(0, 0, w, h), Qt::darkGray);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::red);
        painter.drawEllipse(QRectF(0, 0, w, h));
        painter.fillRect(QRectF(0.1 * w, 0.1 * h, 0.4 * w, 0.4 * h), Qt::yellow);
        finishDrawing(painter);
        return;
    }
    // Imports come first, so that waiting commands are drawn onto the imported layers instead of
    // being wiped by them. The replay then fills the shared image that is drawn below.
    checkForPendingImports();
    processCommands(true);
    QPainter painter(this);
    const QImage& composed = sharedComposition();
    if (!composed.isNull())
        painter.drawImage(QPointF(0, height() - size.height()), composed);
    VXLViewGeometry::beginYUp(painter, height());
    finishDrawing(painter);
}

void VXLCtrlDrawView::spendTime()
{
    if (editMode)
        return;
    checkForPendingImports();
    // An area on screen replays when it is drawn; any other (hidden, or a
    // panel instance its window does not show) replays here so that its
    // sends and frames still happen.
    if (!isVisible())
        processCommands(false);
}

// --------------------------------------------------------------- script thread

void VXLCtrlDrawView::bitmapToCanvas(const uchar* bits, int bitsPerPixel, int bytesPerRow, int w, int h,
                                     PexaCanvas& canvas)
{
    // Copies only the part that bitmap and canvas have in common; the rest of a larger canvas
    // keeps its pixels. Rows are addressed through bytesPerRow and row_pixels, since either side
    // may pad its rows.
    if (canvas.pixels == nullptr || canvas.width <= 0 || canvas.height <= 0)
        return;
    // No bitmap means an empty picture: the visible part of each row becomes transparent.
    if (bits == nullptr) {
        for (int y = 0; y < canvas.height; ++y)
            std::fill_n(canvas.pixels + static_cast<std::size_t>(y) * canvas.row_pixels, canvas.width, 0u);
        return;
    }
    const int rows = std::min(h, canvas.height), columns = std::min(w, canvas.width);
    for (int y = 0; y < rows; ++y) {
        const uchar* s = bits + static_cast<std::size_t>(y) * bytesPerRow;
        uint32_t* d = canvas.pixels + static_cast<std::size_t>(y) * canvas.row_pixels;
        for (int x = 0; x < columns; ++x) {
            uint32_t r = 0, g = 0, b = 0, a = 255;
            switch (bitsPerPixel) {
            case 32:
                r = s[4 * x], g = s[4 * x + 1], b = s[4 * x + 2], a = s[4 * x + 3];
                // Undoes the premultiplication: red 64 at alpha 128 becomes 64 * 255 / 128 = 127.
                // Alpha 255 needs no change, and alpha 0 is left out to avoid dividing by zero.
                // The minimum keeps a channel larger than its alpha from spilling into the next
                // byte.
                if (a != 0 && a != 255) {
                    r = std::min(255u, r * 255 / a);
                    g = std::min(255u, g * 255 / a);
                    b = std::min(255u, b * 255 / a);
                }
                break;
            case 24:
                r = s[3 * x], g = s[3 * x + 1], b = s[3 * x + 2];
                break;
            case 16: {
                uint16_t v;
                std::memcpy(&v, s + 2 * x, 2);
                // Five, six and five bits are stretched to 0 to 255: a red of 31 gives 255, one of
                // 16 gives 16 * 255 / 31 = 131.
                r = ((v >> 11) & 31) * 255 / 31, g = ((v >> 5) & 63) * 255 / 63, b = (v & 31) * 255 / 31;
                break;
            }
            case 8:
                r = g = b = s[x];
                break;
            default:
                return;
            }
            d[x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
}

int VXLCtrlDrawView::clampedFrame(double index, int n)
{
    // With 3 frames, 7.9 gives 2, while -1 and NaN give 0. Without frames there is no valid index,
    // and callers must test for -1.
    if (n <= 0)
        return -1;
    // Clamped before it is made an int: any number of a script is an index.
    return static_cast<int>(std::clamp(std::isnan(index) ? 0.0 : index, 0.0, static_cast<double>(n - 1)));
}

void VXLCtrlDrawView::currentBitmapToCanvas(PexaCanvas& canvas)
{
    // The canvas may be a layer's, read by the pixel filters meanwhile.
    PexaCanvasDrawScope drawing(canvas);
    canvas.lock(3);
    {
        // Held for the whole copy, because constBits points into the bitmap that a replay may
        // replace. The lock is recursive, so pySpendTime may already hold it when it fills a
        // frame.
        Guard c(currentBitmapLock);
        if (currentBitmap.isNull())
            bitmapToCanvas(nullptr, 32, 0, 0, 0, canvas);
        else
            bitmapToCanvas(currentBitmap.constBits(), currentBitmap.depth(),
                           static_cast<int>(currentBitmap.bytesPerLine()), currentBitmap.width(),
                           currentBitmap.height(), canvas);
    }
    canvas.unlock();
}

void VXLCtrlDrawView::purgePyCanvas()
{
    Guard l(lock);
    VXLModuleManager::deletePyObject(pyCanvas);
    pyCanvas = nullptr;
}

void VXLCtrlDrawView::killNow()
{
    purgePyCanvas();
    VXLCtrl::killNow();
}

bool VXLCtrlDrawView::sendLayer(int given, int& layer)
{
    VXLModuleInstance* instance = itsInstance != nullptr ? itsInstance->moduleInstance : nullptr;
    return vxlscript::drawingLayerFor(instance, given, layer);
}

void VXLCtrlDrawView::addSend(std::map<int32_t, Send>& sends, int32_t layer, const Send& send)
{
    // A layer's entry stays in the map after its send is done; pending tells whether it still
    // counts. If a user's send waits and an automatic one follows, the later caption wins but the
    // send stays the user's. The flag has to be worked out before the entry is overwritten.
    Send& queued = sends[layer];
    // A send of the user's among automatic ones makes the drawing the user's.
    const bool automatic = send.automatic && (!queued.pending || queued.automatic);
    queued = send;
    queued.automatic = automatic;
}

void VXLCtrlDrawView::callSetLayerToCanvas(PyObject* canvas, const PexaUniString& caption, int layer)
{
    // One call object serves all areas and is prepared at the first use. pySpendTime holds the
    // interpreter lock around it, which keeps two areas from filling its parameters at once.
    static VXLScriptInterfaceCallFunction call;
    if (!call.prepared)
        call.init(PexaUniString("setLayerToCanvas"), {vxl_ParamObject, vxl_ParamString, vxl_ParamInt});
    call.params[0].objectValue = canvas;
    call.params[1].stringValue = caption;
    call.params[2].intValue = layer;
    call.callFunction();
    // The static object must not keep the pointer, since the caller gives up its reference right
    // after this.
    call.params[0].objectValue = nullptr;
}

void VXLCtrlDrawView::pySpendTime()
{
    // Withdrawn before the queues are read: a replay that asks for another pass meanwhile sets it
    // again, and its request is not lost.
    setNeedPyPeriodical(false);
    Ky3PurePythonLock python;
    // True once this pass has copied the latest capture into pyCanvas, so that an added frame can
    // copy that canvas instead of the bitmap.
    bool fresh = false;
    const QSize size = areaSize();
    if (pySendToLayerNow.exchange(false)) {
        Guard l(lock);
        PexaCanvas* current = canvasOf(pyCanvas);
        // A missing canvas or one of another size is replaced by a new object, not resized, so a
        // canvas the script already holds keeps its size and picture.
        if (current == nullptr || current->width != size.width() || current->height != size.height()) {
            PyObject* made = newScriptCanvas();
            if (made != nullptr) {
                PexaCanvas* canvas = canvasOf(made);
                if (size.width() > 0 && size.height() > 0)
                    canvas->create(size.width(), size.height(),
                                   current != nullptr && current->width > 0 && current->height > 0 ? current : nullptr);
                // Only now may the old canvas go: current points into it, and create has just been
                // given it.
                purgePyCanvas();
                pyCanvas = made;
                currentBitmapToCanvas(*canvas);
                dirty = false;
                fresh = true;
            }
        } else if (dirty.exchange(false)) {
            // At an unchanged size the pixels are copied only if something was painted since the
            // last copy; otherwise the canvas already shows the picture.
            currentBitmapToCanvas(*current);
            fresh = true;
        }
    }

    // The sends, made with no lock of the area held.
    struct Call {
        PyObject* canvas;
        PexaUniString caption;
        int layer;
        bool automatic;
    };
    std::vector<Call> calls;
    std::vector<VXLDrawViewCmd> frameCommands;
    {
        Guard l(lock);
        if (pyCanvas != nullptr)
            for (auto& [given, send] : layerToSend) {
                if (!send.pending)
                    continue;
                // Cleared before the layer is looked up, so a send whose layer does not resolve is
                // dropped and not tried again at each pass.
                send.pending = false;
                int layer = 0;
                // The call holds its own reference, because the script may reset or kill the area
                // and so release pyCanvas while the calls are still being made.
                if (sendLayer(given, layer))
                    calls.push_back({Py_NewRef(pyCanvas), send.caption, layer, send.automatic});
            }
        frameCommands.swap(pyCommands);
        for (const VXLDrawViewCmd& c : frameCommands) {
            // Counted again for each command, as the adds and removes before it in the same batch
            // change the number of frames.
            const int n = static_cast<int>(canvasStack.size());
            switch (c.code) {
            case vxl_DrawAddFrame: {
                PexaCanvas* layerCanvas = canvasOf(pyCanvas);
                PyObject* made = layerCanvas != nullptr ? newScriptCanvas() : nullptr;
                if (made == nullptr)
                    break;
                PexaCanvas* canvas = canvasOf(made);
                // A canvas refreshed in this pass already holds the capture and is copied whole.
                // Otherwise it may be older than the frame asked for, so the frame is made from
                // the bitmap itself.
                if (fresh) {
                    if (layerCanvas->width > 0 && layerCanvas->height > 0)
                        canvas->create(layerCanvas->width, layerCanvas->height, layerCanvas);
                } else {
                    Guard b(currentBitmapLock);
                    if (currentBitmap.width() >= 1 && currentBitmap.height() >= 1) {
                        canvas->create(currentBitmap.width(), currentBitmap.height());
                        currentBitmapToCanvas(*canvas);
                    }
                }
                canvasStack.push_back(made);
                break;
            }
            case vxl_DrawRemoveFrame: {
                // An index out of range removes the nearest frame. Later frames move down by one,
                // which the next commands of the batch must reckon with.
                const int i = clampedFrame(c.word(1), n);
                if (i >= 0) {
                    VXLModuleManager::deletePyObject(canvasStack[static_cast<std::size_t>(i)]);
                    canvasStack.erase(canvasStack.begin() + i);
                }
                break;
            }
            case vxl_DrawRemoveAllFrames:
                releaseAll(canvasStack);
                break;
            case vxl_DrawSendFrameToLayer: {
                // Here word 1 is the target layer and word 2 the frame, whereas the remove command
                // has its frame in word 1.
                const int i = clampedFrame(c.word(2), n);
                int layer = 0;
                if (i >= 0 && sendLayer(vxlscript::clampedInt(c.word(1)), layer))
                    calls.push_back({Py_NewRef(canvasStack[static_cast<std::size_t>(i)]), c.text, layer, c.automatic});
                break;
            }
            default:
                break;
            }
        }
    }
    // The area's own canvas goes out first, by ascending layer number, then the frames in the
    // order of their commands. Each call runs under the automatic state recorded for it and then
    // gives back the reference taken for it.
    for (Call& call : calls) {
        const Ky3PureAutomaticChange::Scope automatic(call.automatic);
        callSetLayerToCanvas(call.canvas, call.caption, call.layer);
        Py_DECREF(call.canvas);
    }
}

// --------------------------------------------------------------- reset

void VXLCtrlDrawView::resetToDefaults() { resetToDefaultsAndCommand(true); }

// Drops layers, capture, path and frames. An import passes false, so that commands already queued
// survive and are drawn onto the imported layers.
void VXLCtrlDrawView::resetToDefaultsAndCommand(bool clearQueues)
{
    {
        Guard b(drawBuffersLock);
        Guard l(lock);
        if (clearQueues) {
            waitingCommands.clear();
            readyCommands.clear();
        }
        // Even the current layer goes, while currentDrawLayer keeps its name; the next replay
        // makes that layer again.
        drawBuffers.clear();
        {
            Guard c(currentBitmapLock);
            currentBitmap = QImage();
        }
        bezierPath.reset();
        releaseAll(canvasStack);
        eraseMode = false;
    }
    if (scriptMessage().length > 0)
        scriptMessageChanged();
    VXLViewRefresher::refreshView(this);
}

// --------------------------------------------------------------- streams

void VXLCtrlDrawView::exportToMemStream(PexaMemStream& stream)
{
    Ky3PurePythonLock python;
    Guard b(drawBuffersLock);
    Guard l(lock);
    // The order is tag, layer count, then for each layer name, priority, image flag and, with an
    // image, length and TIFF bytes; after them the frame count and the canvases. readDrawing reads
    // exactly this order, so both must change together.
    stream << static_cast<uint32_t>(streamTag) << static_cast<uint32_t>(drawBuffers.size());
    for (const auto& [name, layer] : drawBuffers) {
        stream << name << layer.priority << static_cast<uint32_t>(layer.image.isNull() ? 0 : 1);
        if (layer.image.isNull())
            continue;
        // If encoding fails, a length of 0 is written. The stream stays readable, and the layer
        // comes back without an image.
        const std::string tiff = tiffOf(layer.image);
        stream << static_cast<uint32_t>(tiff.size());
        stream.write(tiff.data(), tiff.size());
    }
    // Collected before the count is written, so the count matches the canvases that follow even if
    // an object has none.
    std::vector<PexaCanvas*> frames;
    for (PyObject* object : canvasStack)
        if (PexaCanvas* canvas = canvasOf(object))
            frames.push_back(canvas);
    stream << static_cast<uint32_t>(frames.size());
    for (PexaCanvas* canvas : frames)
        stream << *canvas;
}

// On failure out keeps what was read so far, and the caller must release the frames in it.
bool VXLCtrlDrawView::readDrawing(PexaStreamOperators& stream, Imported& out)
{
    // Every count and length is checked against the bytes left before
    // anything is made for it (the typed reads check their own).
    try {
        uint32_t tag = 0, count = 0;
        stream >> tag;
        if (tag != streamTag) {
            std::fprintf(stderr, "Vexalo - DrawView: stored drawing of an unknown kind (tag 0x%08x)\n", tag);
            return false;
        }
        // The 16 bytes are 4 for the name's count, 8 for the priority and 4 for the flag. With 40
        // bytes left, a count above 2 is refused before the loop starts.
        stream >> count;
        // A layer takes at least its name's count, its priority and its flag.
        if (count > static_cast<uint64_t>(std::max<long>(stream.bytes_left(), 0)) / 16)
            throw PexaError(badFormat);
        for (uint32_t i = 0; i < count; ++i) {
            PexaUniString name;
            double priority = 0;
            uint32_t hasImage = 0;
            stream >> name >> priority >> hasImage;
            VXLDrawBuffer layer;
            layer.priority = priority;
            if (hasImage != 0) {
                uint32_t length = 0;
                stream >> length;
                if (length > static_cast<uint64_t>(std::max<long>(stream.bytes_left(), 0)))
                    throw PexaError(badFormat);
                // Only the raw bytes are kept here; checkForPendingImports decodes them later,
                // outside the area's locks.
                layer.pendingData.resize(length);
                if (length > 0)
                    stream.read(layer.pendingData.data(), length);
            }
            out.layers[name] = std::move(layer);
        }
        stream >> count;
        if (count > static_cast<uint64_t>(std::max<long>(stream.bytes_left(), 0)) / 4)
            throw PexaError(badFormat);
        for (uint32_t i = 0; i < count; ++i) {
            PyObject* frame = newScriptCanvas();
            if (frame == nullptr)
                throw PexaError(badFormat);
            // Listed before it is read, so that if the read throws, the caller still finds the
            // frame and releases it.
            out.frames.push_back(frame);
            stream >> *canvasOf(frame);
        }
        return true;
    } catch (const PexaError& error) {
        std::fprintf(stderr, "Vexalo - DrawView: a stored drawing does not read (%s); the drawing is kept\n",
                     PexaError::errortype_to_string(error.id));
    }
    return false;
}

void VXLCtrlDrawView::importFromStoredData(int storeNumber)
{
    std::unique_ptr<PexaMemStream> stream = getStoredTemporaryData(storeNumber);
    if (!stream)
        return;
    Ky3PurePythonLock python;
    // Everything is read into a local first, so a stream that does not read leaves the area and
    // any import already waiting untouched.
    Imported read;
    stream->setposition(0, 0);
    if (!readDrawing(*stream, read)) {
        for (PyObject* frame : read.frames)
            Py_DECREF(frame);
        return;
    }
    Guard b(drawBuffersLock);
    Guard l(lock);
    // Parks the request for checkForPendingImports. A newer import replaces one not yet taken up,
    // whose frames are released. The null importThisView says that the layers come from
    // newDrawBuffers and not from another area.
    newDrawBuffers = std::move(read.layers);
    if (importThisCanvasStack)
        releaseAll(*importThisCanvasStack);
    importThisCanvasStack = std::move(read.frames);
    importThisView = nullptr;
}

void VXLCtrlDrawView::importCtrl(VXLCtrl* view)
{
    auto* other = dynamic_cast<VXLCtrlDrawView*>(view);
    if (other == nullptr || other == this)
        return;
    Ky3PurePythonLock python;
    // Two areas' locks, always in the order of their addresses.
    std::recursive_mutex& first = std::less<VXLCtrlDrawView*>()(this, other) ? lock : other->lock;
    std::recursive_mutex& second = &first == &lock ? other->lock : lock;
    Guard a(first);
    Guard b(second);
    // The frames are shared by reference as they are now. The layers are not read here but when
    // the request is taken up, so they show the other area's state at that later time.
    std::vector<PyObject*> frames;
    for (PyObject* frame : other->canvasStack)
        frames.push_back(Py_NewRef(frame));
    if (importThisCanvasStack)
        releaseAll(*importThisCanvasStack);
    importThisCanvasStack = std::move(frames);
    importThisView = other;
}

void VXLCtrlDrawView::checkForPendingImports()
{
    if (editMode)
        return;
    QPointer<VXLCtrlDrawView> source;
    bool copy = false;
    std::optional<Layers> imported;
    std::vector<PyObject*> frames;
    {
        Guard b(drawBuffersLock);
        Guard l(lock);
        // A present list, even an empty one, marks a waiting import.
        if (!importThisCanvasStack)
            return;
        copy = !importThisView.isNull();
        if (!copy && !newDrawBuffers) {
            return;
        }
        // The request is moved out whole and the locks are let go, so the slow decoding below
        // holds nobody up and the same import is not taken twice.
        source = importThisView;
        imported = std::move(newDrawBuffers);
        frames = std::move(*importThisCanvasStack);
        importThisCanvasStack.reset();
        newDrawBuffers.reset();
        importThisView = nullptr;
    }
    if (copy) {
        // The other area's layers, read under its own lock alone.
        imported.emplace();
        if (source) {
            // This area's own locks were released above, so two areas importing from each other do
            // not block one another.
            Guard other(source->drawBuffersLock);
            for (const auto& [name, layer] : source->drawBuffers)
                (*imported)[name] = VXLDrawBuffer{layer.image.copy(), layer.priority, {}};
        }
    }
    for (auto& [name, layer] : *imported) {
        // Layers copied from another area have no pending bytes and already hold their image;
        // neither do layers that were stored without one.
        if (layer.pendingData.empty())
            continue;
        layer.image = QImage::fromData(reinterpret_cast<const uchar*>(layer.pendingData.data()),
                                       static_cast<int>(layer.pendingData.size()), "TIFF");
        if (layer.image.isNull())
            std::fprintf(stderr, "Vexalo - DrawView: the image of layer \"%s\" does not decode; the layer is empty\n",
                         Ky3PlayerTools::convertUniString(name).c_str());
        else
            layer.image = layer.image.convertToFormat(layerFormat);
        // One image pixel must count as one unit, as in layers made by a replay; another ratio
        // would change the size at which the layer is drawn.
        layer.image.setDevicePixelRatio(1);
        std::string().swap(layer.pendingData);
    }
    {
        Guard b(drawBuffersLock);
        Guard l(lock);
        // The reset comes first, since it would wipe what is installed next. Reset and
        // installation share one hold of the locks, so a replay sees either the old drawing or the
        // new one.
        resetToDefaultsAndCommand(false);
        canvasStack = std::move(frames);
        drawBuffers = std::move(*imported);
    }
    // Makes the next send copy the imported picture even if no command has painted since.
    dirty = true;
    update();
}

// --------------------------------------------------------------- automatic state

void VXLCtrlDrawView::pyAutoserialize(PyObject* dict)
{
    if (dict == nullptr || control == nullptr || !control->getAutoSerialize())
        return;
    const std::string key = std::to_string(control->uniqueID);
    PyObject* reference = pySerializeContent();
    Ky3PurePythonLock python;
    // The dictionary takes its own reference, so the one from pySerializeContent is given up below
    // whether or not it was stored.
    if (reference != nullptr && PyDict_Check(dict))
        PyDict_SetItemString(dict, key.c_str(), reference);
    Py_XDECREF(reference);
}

void VXLCtrlDrawView::pyAutodeserialize(PyObject* dict)
{
    if (dict == nullptr || control == nullptr || !control->getAutoSerialize())
        return;
    const std::string key = std::to_string(control->uniqueID);
    PyObject* value = nullptr;
    {
        Ky3PurePythonLock python;
        // PyDict_GetItemString only lends its result; the added reference keeps the value alive
        // after the interpreter lock is released. A missing key gives null, and the drawing stays
        // as it is.
        value = PyDict_Check(dict) ? Py_XNewRef(PyDict_GetItemString(dict, key.c_str())) : nullptr;
    }
    if (value == nullptr)
        return;
    pyDeserializeContent(value);
    {
        Ky3PurePythonLock python;
        Py_DECREF(value);
    }
    VXLViewRefresher::refreshView(this);
}

// --------------------------------------------------------------- reading

std::vector<std::pair<PexaUniString, double>> VXLCtrlDrawView::layers()
{
    Guard b(drawBuffersLock);
    std::vector<std::pair<PexaUniString, double>> out;
    for (const auto& [name, layer] : drawBuffers)
        out.emplace_back(name, layer.priority);
    return out;
}

QImage VXLCtrlDrawView::layerImage(const PexaUniString& name)
{
    Guard b(drawBuffersLock);
    auto found = drawBuffers.find(name);
    // The returned image shares its pixels with the layer until one of them is changed; Qt then
    // separates them, so later painting does not alter the caller's picture. An unknown name gives
    // a null image.
    return found != drawBuffers.end() ? found->second.image : QImage();
}

QImage VXLCtrlDrawView::capturedPicture()
{
    Guard c(currentBitmapLock);
    return currentBitmap;
}

int VXLCtrlDrawView::frameCount()
{
    Guard l(lock);
    return static_cast<int>(canvasStack.size());
}

PyObject* VXLCtrlDrawView::frameAt(int index)
{
    Guard l(lock);
    // Unlike the script's frame commands, an index out of range is refused, not clamped. A frame
    // comes with a new reference that the caller must release.
    if (index < 0 || index >= static_cast<int>(canvasStack.size()))
        return nullptr;
    Ky3PurePythonLock python;
    return Py_NewRef(canvasStack[static_cast<std::size_t>(index)]);
}

// --------------------------------------------------------------- input

void VXLCtrlDrawView::report(const char* action, const QPointF& position, float pressure, float tiltX, float tiltY,
                             float rotation)
{
    // An area without a script message has nobody to tell, so the event ends here. Otherwise the
    // position is sent in y-up coordinates, matching those of the drawing commands.
    const PexaUniString message = scriptMessage();
    if (message.length == 0 || module == nullptr || control == nullptr)
        return;
    const QPointF at = VXLViewGeometry::toYUp(this, position);
    module->indirect_listen_mousecontrol(message, control->name, PexaUniString(action), static_cast<float>(at.x()),
                                         static_cast<float>(at.y()), pressure, tiltX, tiltY, rotation,
                                         itsInstance != nullptr ? itsInstance->moduleInstance : nullptr);
}

void VXLCtrlDrawView::mousePressEvent(QMouseEvent* event)
{
    if (editMode)
        return VXLCtrl::mousePressEvent(event);
    report("MOUSEDOWN", event->position(), static_cast<float>(event->points().value(0).pressure()), 0, 0, 0);
}

void VXLCtrlDrawView::mouseMoveEvent(QMouseEvent* event)
{
    if (editMode)
        return VXLCtrl::mouseMoveEvent(event);
    // Moves without a pressed button are not reported.
    if (event->buttons() != Qt::NoButton)
        report("MOUSEDRAGGED", event->position(), static_cast<float>(event->points().value(0).pressure()), 0, 0, 0);
}

void VXLCtrlDrawView::mouseReleaseEvent(QMouseEvent* event)
{
    if (editMode)
        return VXLCtrl::mouseReleaseEvent(event);
    report("MOUSEUP", event->position(), static_cast<float>(event->points().value(0).pressure()), 0, 0, 0);
}

void VXLCtrlDrawView::tabletEvent(QTabletEvent* event)
{
    if (editMode) {
        event->ignore();  // the mouse event Qt makes of it goes to the base
        return;
    }
    const char* action = nullptr;
    switch (event->type()) {
    case QEvent::TabletPress:
        tabletDown = true;
        action = "MOUSEDOWN";
        break;
    case QEvent::TabletMove:
        // Gives the pen the mouse's rule: hovering is not reported, only moves between press and
        // release.
        action = tabletDown ? "MOUSEDRAGGED" : nullptr;
        break;
    case QEvent::TabletRelease:
        tabletDown = false;
        action = "MOUSEUP";
        break;
    default:
        break;
    }
    if (action != nullptr)
        report(action, event->position(), static_cast<float>(event->pressure()), static_cast<float>(event->xTilt()),
               static_cast<float>(event->yTilt()), static_cast<float>(event->rotation()));
    // Qt makes a mouse event of a tablet event that is ignored; accepting it keeps each action
    // from being reported a second time by the mouse handlers.
    event->accept();
}

void VXLCtrlDrawView::keyPressEvent(QKeyEvent* event)
{
    if (editMode)
        return VXLCtrl::keyPressEvent(event);
    // Accepted without further action, so that the key does not go on to the parent widget.
    event->accept();
}
