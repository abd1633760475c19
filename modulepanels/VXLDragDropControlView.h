// One cell of the control palette of the module editor: it shows the
// picture of one kind of control, and dragging it starts a copy drag that
// carries the kind (text/plain), the cell's size and the press point
// (cellMimeType: "width height x y", the drop target cannot see the drag
// image) and, when asked, the picture as TIFF and the cell as PDF.
#pragma once

#include <QImage>
#include <QMimeData>
#include <QPointer>
#include <QString>
#include <QWidget>

class VXLDragDropControlView : public QWidget {
    Q_OBJECT
public:
    static const char* const cellMimeType;

    // kind: the palette kind ("slider", "knob", ...), the picture's name.
    VXLDragDropControlView(const QImage& picture, const QString& kind, QWidget* parent = nullptr);

    const QString& kind() const { return pictureName; }
    const QImage& image() const { return picture; }
    // The data of a drag pressed at that point of the cell (Qt coordinates).
    QMimeData* makeMimeData(const QPoint& pressed);
    // The drag picture: the cell's picture half transparent, at the cell's
    // size.
    QPixmap dragPixmap() const;

    // The picture as an uncompressed TIFF file; and the cell as PDF.
    static QByteArray tiffData(const QImage& picture);
    QByteArray pdfData();

    bool highlight = false;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage picture;
    QString pictureName;
};

// The drag's data: the kind and the cell at once, TIFF and PDF made only
// when a drop target asks for them.
class VXLPaletteMimeData : public QMimeData {
    Q_OBJECT
public:
    explicit VXLPaletteMimeData(VXLDragDropControlView* cell) : cell(cell) {}
    QStringList formats() const override;
    bool hasFormat(const QString& mimeType) const override;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override;

private:
    QPointer<VXLDragDropControlView> cell;
};
