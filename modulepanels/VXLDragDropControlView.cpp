/*
 * Draws a picture cell and turns a left press on it into a drag. The press builds the mime data
 * and a faded pixmap, then hands both to a QDrag. Text and cell geometry are stored at once, while
 * TIFF and PDF are only announced by the mime object, which calls back into the cell when a target
 * requests them. The TIFF comes from the stored picture, the PDF from rendering the widget itself.
 */
#include "VXLDragDropControlView.h"

#include <QBuffer>
#include <QDrag>
#include <QMouseEvent>
#include <QPainter>
#include <QPdfWriter>
#include <QPixmap>

#include <cstdint>

const char* const VXLDragDropControlView::cellMimeType = "application/x-vexalo-palette-cell";

namespace {

const QString tiffType = QStringLiteral("image/tiff");
const QString pdfType = QStringLiteral("application/pdf");

// Shifts and masks fix the low byte first whatever the host's byte order, so 42 becomes 2A 00.
void put16(QByteArray& out, uint16_t v)
{
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>(v >> 8));
}

void put32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

VXLDragDropControlView::VXLDragDropControlView(const QImage& image, const QString& name, QWidget* parent)
    : QWidget(parent), picture(image), pictureName(name)
{
}

void VXLDragDropControlView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.drawImage(QRect(QPoint(0, 0), picture.size()), picture);
}

QPixmap VXLDragDropControlView::dragPixmap() const
{
    QImage faded(picture.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before the half-opaque picture is
    // blended in.
    faded.fill(Qt::transparent);
    {
        QPainter painter(&faded);
        painter.setOpacity(0.5);
        painter.drawImage(0, 0, picture);
    }
    return QPixmap::fromImage(faded.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QMimeData* VXLDragDropControlView::makeMimeData(const QPoint& pressed)
{
    auto* data = new VXLPaletteMimeData(this);
    data->setText(pictureName);
    // A cell of 60 by 40 pressed at (12, 7) gives "60 40 12 7".
    data->setData(cellMimeType, QStringLiteral("%1 %2 %3 %4")
                                    .arg(width())
                                    .arg(height())
                                    .arg(pressed.x())
                                    .arg(pressed.y())
                                    .toLatin1());
    return data;
}

void VXLDragDropControlView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(makeMimeData(e->position().toPoint()));
    drag->setPixmap(dragPixmap());
    // The pixmap has the cell's size, so the press point serves unchanged as the hot spot.
    drag->setHotSpot(e->position().toPoint());
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

QByteArray VXLDragDropControlView::tiffData(const QImage& source)
{
    // Baseline TIFF: little-endian, one strip of 8-bit RGBA with
    // unassociated alpha.
    const QImage image = source.convertToFormat(QImage::Format_RGBA8888);
    const uint32_t w = static_cast<uint32_t>(image.width()), h = static_cast<uint32_t>(image.height());
    const uint32_t pixels = w * h * 4;
    const uint16_t entries = 11;
    const uint32_t ifd = 8;
    // Entry count (2 bytes), eleven entries of 12 bytes and the next-directory offset (4 bytes)
    // make 138. The bit depths therefore start at 146 and the pixels at 154. A changed number of
    // entry calls needs the same change in entries, or both offsets point wrong.
    const uint32_t ifdSize = 2 + entries * 12 + 4;
    const uint32_t bitsAt = ifd + ifdSize;
    const uint32_t dataAt = bitsAt + 8;
    QByteArray out;
    out.append("II", 2);
    put16(out, 42);
    put32(out, ifd);
    put16(out, entries);
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        put16(out, tag);
        put16(out, type);
        put32(out, count);
        // A single 16-bit value sits in the first half of the four-byte field, padded with zeros.
        // Four of them need eight bytes, so there the field holds a file offset instead.
        if (type == 3 && count == 1) {
            put16(out, static_cast<uint16_t>(value));
            put16(out, 0);
        } else {
            put32(out, value);
        }
    };
    // TIFF requires the entries in ascending tag order.
    entry(256, 4, 1, w);           // width
    entry(257, 4, 1, h);           // height
    entry(258, 3, 4, bitsAt);      // bits per sample
    entry(259, 3, 1, 1);           // no compression
    entry(262, 3, 1, 2);           // RGB
    entry(273, 4, 1, dataAt);      // strip offset
    entry(277, 3, 1, 4);           // samples per pixel
    entry(278, 4, 1, h);           // rows per strip
    entry(279, 4, 1, pixels);      // strip bytes
    entry(284, 3, 1, 1);           // chunky
    entry(338, 3, 1, 2);           // unassociated alpha
    // A zero offset ends the directory chain; the four bit depths then fill the eight bytes up to
    // dataAt.
    put32(out, 0);
    for (int i = 0; i < 4; ++i)
        put16(out, 8);
    for (uint32_t y = 0; y < h; ++y)
        out.append(reinterpret_cast<const char*>(image.constScanLine(static_cast<int>(y))), static_cast<int>(w * 4));
    return out;
}

QByteArray VXLDragDropControlView::pdfData()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // At 72 dots per inch one painter unit is one point, so the widget's units match the page
        // size.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QSizeF(width(), height()), QPageSize::Point));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        render(&painter);
    }
    return bytes;
}

QStringList VXLPaletteMimeData::formats() const
{
    QStringList list = QMimeData::formats();
    list << tiffType << pdfType;
    return list;
}

bool VXLPaletteMimeData::hasFormat(const QString& mimeType) const
{
    return mimeType == tiffType || mimeType == pdfType || QMimeData::hasFormat(mimeType);
}

QVariant VXLPaletteMimeData::retrieveData(const QString& mimeType, QMetaType type) const
{
    // The QPointer turns null when the cell is destroyed, so a late request goes to the base class
    // instead of a dead widget.
    if (cell != nullptr && mimeType == tiffType)
        return VXLDragDropControlView::tiffData(cell->image());
    if (cell != nullptr && mimeType == pdfType)
        return cell->pdfData();
    return QMimeData::retrieveData(mimeType, type);
}
